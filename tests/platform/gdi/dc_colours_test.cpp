#include <gtest/gtest.h>

#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;

namespace {
// A filled diamond with its outline, and a short polyline, in the pen and
// brush the context has selected.
void Figures(gdi::HDC dc) {
  const gdi::POINT diamond[] = {{6, 1}, {11, 6}, {6, 11}, {1, 6}};
  gdi::Polygon(dc, diamond, 4);
  const gdi::POINT line[] = {{1, 13}, {7, 15}, {13, 12}};
  gdi::Polyline(dc, line, 3);
  gdi::Rectangle(dc, 9, 9, 14, 14);
}

TEST(DcColours, DrawLikeAPenAndABrushMadeInThatColour) {
  Surface made(16, 16), shared(16, 16);
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 0, kRed);
  gdi::HBRUSH brush = gdi::CreateSolidBrush(kBlue);
  gdi::SelectObject(made.dc(), pen);
  gdi::SelectObject(made.dc(), brush);
  Figures(made.dc());

  EXPECT_EQ(gdi::SetDCPenColor(shared.dc(), kRed), kBlack);  // the defaults
  EXPECT_EQ(gdi::SetDCBrushColor(shared.dc(), kBlue), kWhite);
  gdi::SelectObject(shared.dc(), gdi::GetStockObject(gdi::DC_PEN));
  gdi::SelectObject(shared.dc(), gdi::GetStockObject(gdi::DC_BRUSH));
  Figures(shared.dc());
  EXPECT_EQ(shared.Picture(), made.Picture());
  EXPECT_GT(shared.Count(kBlue), 0);

  // A new colour applies to the next figure without selecting anything again.
  gdi::SetDCPenColor(shared.dc(), kGreen);
  gdi::SetDCBrushColor(shared.dc(), kGreen);
  gdi::Rectangle(shared.dc(), 0, 0, 4, 4);
  EXPECT_EQ(shared.at(0, 0), kGreen);
  EXPECT_EQ(shared.at(2, 2), kGreen);
  EXPECT_EQ(shared.at(6, 6), kBlue);  // what was drawn before stays
  gdi::DeleteObject(pen);
  gdi::DeleteObject(brush);
}

TEST(DcColours, AreStateOfTheContextSavedAndHandedToBands) {
  Surface s(8, 8);
  gdi::SetDCPenColor(s.dc(), kRed);
  gdi::SetDCBrushColor(s.dc(), kBlue);
  const int level = gdi::SaveDC(s.dc());
  gdi::SetDCPenColor(s.dc(), kGreen);
  gdi::SetDCBrushColor(s.dc(), kGreen);
  gdi::RestoreDC(s.dc(), level);
  EXPECT_EQ(gdi::GetDCPenColor(s.dc()), kRed);
  EXPECT_EQ(gdi::GetDCBrushColor(s.dc()), kBlue);

  // A band starts with the colours; its own changes stay its own.
  gdi::HDC band = gdi::CreateBandDC(s.dc(), {0, 0, 8, 4});
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(gdi::GetDCPenColor(band), kRed);
  gdi::SelectObject(band, gdi::GetStockObject(gdi::DC_BRUSH));
  gdi::SelectObject(band, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::Rectangle(band, 0, 0, 9, 9);
  EXPECT_EQ(s.at(3, 3), kBlue);
  EXPECT_EQ(s.at(3, 4), kWhite);  // beyond the band
  gdi::SetDCBrushColor(band, kGreen);
  EXPECT_EQ(gdi::GetDCBrushColor(s.dc()), kBlue);
  gdi::DeleteDC(band);

  // FillRect with the stock DC brush fills in the context's colour.
  gdi::FillRect(s.dc(), {0, 6, 2, 8}, gdi::GetStockObject(gdi::DC_BRUSH));
  EXPECT_EQ(s.at(1, 7), kBlue);
  // The stock objects are never freed; a foreign context answers the invalid colour.
  EXPECT_TRUE(gdi::DeleteObject(gdi::GetStockObject(gdi::DC_PEN)));
  EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::DC_PEN)), gdi::OBJ_PEN);
  EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::DC_BRUSH)), gdi::OBJ_BRUSH);
  EXPECT_EQ(gdi::SetDCPenColor(nullptr, kRed), gdi::CLR_INVALID);
  EXPECT_EQ(gdi::GetDCBrushColor(reinterpret_cast<gdi::HDC>(&s)), gdi::CLR_INVALID);
}
}  // namespace
