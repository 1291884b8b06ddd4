// The coordinate navigators: texts, ranges, the "-0" degrees and navigation.
#include <gtest/gtest.h>

#include "mapui/MapNavigate.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapuitest {
namespace {
// Both navigators are created unlinked. The tests link them to the view themselves, so each can
// show what happens with none, one or two linked.
class MapNavigateTest : public MapViewTest {
 protected:
  MapNavigateTest() {
    x_ = vcl::NewComponent<TMapNavigate>(form_);
    x_->SetParent(form_);
    x_->SetTop(310);
    y_ = vcl::NewComponent<TMapNavigate>(form_);
    y_->SetParent(form_);
    y_->SetTop(340);
  }
  TMapNavigate* x_ = nullptr;
  TMapNavigate* y_ = nullptr;
};

TEST_F(MapNavigateTest, TypesSetTheLabelAndTheDegreesRange) {
  EXPECT_EQ(x_->NavigatorTyp(), 1);
  EXPECT_EQ(x_->Label().Caption(), " X=");
  struct Case {
    int typ;
    int expectTyp;
    const char* label;
    int min, max;
  };
  // The rows run in order on the same navigator, so the 1 after the 3 also shows the range
  // widening again from 89 to 179. Typ 3 is stored as 2 and typ 0 as 1.
  const Case cases[] = {{2, 2, " Y=", -89, 89}, {3, 2, " Y=", -89, 89}, {1, 1, " X=", -179, 179}, {0, 1, " X=", -179, 179}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    x_->set_Typ(c.typ);
    EXPECT_EQ(x_->NavigatorTyp(), c.expectTyp);
    EXPECT_EQ(x_->Label().Caption(), c.label);
    EXPECT_EQ(x_->Degrees().MinValue(), c.min);
    EXPECT_EQ(x_->Degrees().MaxValue(), c.max);
  }
  EXPECT_EQ(x_->Minutes().MaxValue(), 59);
  EXPECT_EQ(x_->Seconds().MaxValue(), 59);
}

TEST_F(MapNavigateTest, MinusZeroDegreesShowAndTravelBackThroughNavigate) {
  LoadHitDocument();
  view_->set_XNavigator(x_);
  view_->set_YNavigator(y_);
  // y_ was never given a type: becoming the view's Y navigator is what makes it type 2.
  EXPECT_EQ(y_->NavigatorTyp(), 2);
  int32_t west = 0, south = 0;
  // An integer zero has no sign, so half a degree west goes in as 0 degrees and -30 minutes.
  Page().GeoDMSToLinear(0, -30, 0, 0, -20, 0, west, south);
  ASSERT_LT(west, 0);
  ASSERT_LT(south, 0);
  Page().SetViewCoord(west, south);
  x_->ShowCoord();
  y_->ShowCoord();
  EXPECT_EQ(x_->Degrees().Text(), "-0");
  EXPECT_EQ(y_->Degrees().Text(), "-0");
  // d starts at 1 so that the 0 checked below must have been written by GetCoord. The sign is in
  // the degrees' text, not in d.
  int d = 1, m = 0, s = 0;
  x_->GetCoord(&d, &m, &s);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(m, 29);
  // Showing moved nothing; navigating back keeps the side of the meridian.
  EXPECT_EQ(Page().ViewX, west);
  view_->Navigate();
  EXPECT_LT(Page().ViewX, 0);
  EXPECT_LT(Page().ViewY, 0);
  // The numbers hold whole seconds, so the way back is not exact. A west of -1000 would allow 1000
  // / 20 + 2 = 52 units.
  EXPECT_NEAR(Page().ViewX, west, std::abs(west) / 20 + 2);
}

TEST_F(MapNavigateTest, AUsersChangeNavigatesOnlyWithBothLinked) {
  LoadHitDocument();
  int changes = 0;
  x_->OnNavigateChange = [&](vcl::TObject* s) {
    EXPECT_EQ(s, x_);
    ++changes;
  };
  // Unlinked: only its own event.
  x_->Degrees().SetFocus();
  driver_.KeyDown(vcl::VK_UP);
  EXPECT_EQ(changes, 1);
  // One linked navigator: no Navigate.
  view_->set_XNavigator(x_);
  driver_.KeyDown(vcl::VK_UP);
  EXPECT_EQ(Page().ViewX, 0);
  // A linked navigator no longer raises its own event, even while the other one is missing.
  EXPECT_EQ(changes, 1);
  view_->set_YNavigator(y_);
  driver_.KeyDown(vcl::VK_UP);
  int32_t ex = 0, ey = 0;
  // Three key presses make 3 degrees: the two before both links were set moved the number but not
  // the view.
  Page().GeoDMSToLinear(3, 0, 0, 0, 0, 0, ex, ey);
  EXPECT_EQ(Page().ViewX, ex);
  // Code that sets the numbers moves nothing.
  x_->SetCoord(10, 0, 0);
  EXPECT_EQ(Page().ViewX, ex);
}

TEST_F(MapNavigateTest, APanShowsTheNewOriginInBothNavigators) {
  LoadHitDocument();
  view_->set_XNavigator(x_);
  view_->set_YNavigator(y_);
  driver_.MouseDown(*view_, vcl::mbRight, vcl::TPoint{100, 100});
  driver_.MoveMouse(*view_, vcl::TPoint{150, 130}, {vcl::ssRight});
  driver_.MouseUp(*view_, vcl::mbRight, vcl::TPoint{150, 130});
  // The pan of (50, 30) pixels puts the origin at (-50, -30). The expected texts are worked out
  // from the page, so they follow its own rounding.
  const TDMS lon = Page().GetLongitudeDMS(Page().ViewX, Page().ViewY), lat = Page().GetLatitudeDMS(Page().ViewY);
  EXPECT_EQ(x_->Minutes().Value(), lon.Minutes);
  EXPECT_EQ(x_->Seconds().Value(), lon.Seconds);
  EXPECT_EQ(y_->Seconds().Value(), lat.Seconds);
  EXPECT_EQ(Page().ViewX, -50);
}

TEST_F(MapNavigateTest, UnlinkingGoesBothWays) {
  view_->set_XNavigator(x_);
  view_->set_YNavigator(y_);
  // A navigator the view no longer points at leaves the view alone when it goes.
  auto* other = vcl::NewComponent<TMapNavigate>(form_);
  view_->set_XNavigator(other);
  EXPECT_EQ(x_->LinkedView(), nullptr);
  x_->Free();
  EXPECT_EQ(view_->XNavigator(), other);
  other->Free();
  EXPECT_EQ(view_->XNavigator(), nullptr);
  // A view that goes unlinks its navigators.
  view_->Free();
  view_ = nullptr;
  EXPECT_EQ(y_->LinkedView(), nullptr);
  // These calls have no expectation after them: they must simply not reach the view that is gone.
  y_->SetCoord(1, 2, 3);
  y_->Degrees().SetFocus();
  driver_.KeyDown(vcl::VK_UP);
}

TEST_F(MapNavigateTest, AViewWithoutPagesShowsNothing) {
  auto empty = MakeMap<TMapDocument>();
  view_->set_FileName(Write(*empty));
  view_->set_XNavigator(x_);
  // The numbers 5, 6, 7 serve as a mark: with no page to read from, ShowCoord must leave them as
  // they are.
  x_->SetCoord(5, 6, 7);
  x_->ShowCoord();
  EXPECT_EQ(x_->Degrees().Value(), 5);
  view_->Navigate();
}
}  // namespace
}  // namespace mapuitest
