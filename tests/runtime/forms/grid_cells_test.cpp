/*
 * Checks the cell store of a grid: cells addressed by column and row, resized through two separate
 * counts, read and written by scripts through IDispatch, and painted onto a canvas. The early
 * tests use a bare store and look at cells directly, the middle ones go through script calls, and
 * the last two follow a cell's text and colours to pixels and logged text. The final test reaches
 * the store through a grid on a form, where the same store serves both the script and the
 * painting.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"
#include "runtime/forms/FormObject.h"
#include "runtime/forms/GridCells.h"
#include "tests/runtime/forms/FormsFixture.h"
#include "tests/support/Invoke.h"

using namespace formstest;
using namespace testsupport;

namespace {
// After both setters the store has cols * rows cells, whatever counts a new one starts with.
com::ComPtr<TGridCells> NewStore(int cols, int rows) {
  auto store = com::ComPtr<TGridCells>::Adopt(new TGridCells);
  store->SetRowCount(rows);
  store->SetColCount(cols);
  return store;
}

// Marks every cell with its column and row.
void Mark(TGridCells& s) {
  // A text such as "2:3" names its own column and row, so a cell that ends up elsewhere after a
  // resize gives itself away.
  for (int r = 0; r < s.RowCount(); ++r)
    for (int c = 0; c < s.ColCount(); ++c) s.Cell(c, r)->Text = std::to_string(c) + ":" + std::to_string(r);
}

// The value goes last, after column and row, which makes three arguments.
InvokeOutcome PutCell(IDispatch* d, const char* member, int col, int row, const ScriptArg& v) {
  return InvokeAs(d, Shape::JsCallPut, member, {col, row, v});
}
// Describe shows strings in single quotes, numbers bare and a null string as <null bstr>, so the
// expected texts also check the result's type.
std::string GetCell(IDispatch* d, const char* member, int col, int row) {
  return Describe(*Call(d, member, {col, row}).Result);
}

TEST(GridCells, ANewStoreHoldsDefaultCells) {
  auto s = NewStore(5, 5);
  EXPECT_EQ(s->Size(), 25u);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      GRIDCELLINFO* cell = s->Cell(c, r);
      // Stops here on a null cell, because the lines below dereference it.
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->Text, "");
      EXPECT_EQ(cell->FontColor, 0);
      EXPECT_EQ(cell->FonColor, 0xFFFFFF);
      EXPECT_EQ(cell->FontSize, 8);
      EXPECT_EQ(cell->FontStyle, 0);
    }
}

TEST(GridCells, ResizingKeepsCellsAtTheirColumnAndRow) {
  auto s = NewStore(3, 4);
  Mark(*s);
  // With rows laid end to end, row 1 would move from index 3 to index 5 here, so keeping flat
  // indexes would put texts in the wrong cells.
  s->SetColCount(5);
  ASSERT_EQ(s->Size(), 20u);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s->Cell(c, r)->Text, std::to_string(c) + ":" + std::to_string(r));
    EXPECT_EQ(s->Cell(4, r)->Text, "");
  }
  // Marks the two new columns as well, so narrowing must drop columns 3 and 4 and leave the first
  // three unshifted.
  Mark(*s);
  s->SetColCount(3);
  ASSERT_EQ(s->Size(), 12u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s->Cell(c, r)->Text, std::to_string(c) + ":" + std::to_string(r));
  s->SetRowCount(6);
  EXPECT_EQ(s->Cell(2, 3)->Text, "2:3");
  EXPECT_EQ(s->Cell(2, 5)->Text, "");
  // Leaves 3 * 2 = 6 cells; row 2 is now the first one outside and has no cell.
  s->SetRowCount(2);
  EXPECT_EQ(s->Size(), 6u);
  EXPECT_EQ(s->Cell(0, 2), nullptr);
}

TEST(GridCells, ZeroAndNegativeCountsEmptyTheStore) {
  auto s = NewStore(3, 3);
  Mark(*s);
  // No columns means no cells, but the row count of 3 stays: 4 columns then give 4 * 3 = 12 new,
  // blank cells.
  s->SetColCount(0);
  EXPECT_EQ(s->Size(), 0u);
  s->SetColCount(4);
  EXPECT_EQ(s->Size(), 12u);
  EXPECT_EQ(s->Cell(0, 0)->Text, "");
  s->SetRowCount(-7);
  EXPECT_EQ(s->RowCount(), 0);
  EXPECT_EQ(s->Size(), 0u);
  // A negative count acts as 0 and is not carried as a debt: two rows still give no cells, and two
  // columns then give 4.
  s->SetColCount(-1);
  s->SetRowCount(2);
  EXPECT_EQ(s->Size(), 0u);
  s->SetColCount(2);
  EXPECT_EQ(s->Size(), 4u);
}

TEST(GridCells, ColumnAndRowAreLookedUpSeparately) {
  auto s = NewStore(3, 2);
  Mark(*s);
  EXPECT_EQ(s->Cell(3, 0), nullptr);  // not the first cell of row 1
  // Computed flat, -1 + 1 * 3 = 2 would land on the last cell of row 0.
  EXPECT_EQ(s->Cell(-1, 1), nullptr);
  EXPECT_EQ(s->Cell(0, 2), nullptr);
  // Outside the grid a script gets a null string for Text and the number 0 for the colour and the
  // style.
  EXPECT_EQ(GetCell(s.Get(), "Text", 3, 0), "<null bstr>");
  EXPECT_EQ(GetCell(s.Get(), "FontColor", 99, 99), "0");
  EXPECT_EQ(GetCell(s.Get(), "FontStyle", 99, 99), "0");
  EXPECT_EQ(PutCell(s.Get(), "Text", 3, 0, "x").Hr, S_OK);  // nothing to write
  EXPECT_EQ(s->Cell(0, 1)->Text, "0:1");
}

TEST(GridCells, MembersReadAndWriteByColumnAndRow) {
  auto s = NewStore(2, 2);
  EXPECT_EQ(NameToId(s.Get(), "Text"), 1);
  EXPECT_EQ(NameToId(s.Get(), "FontColor"), 2);
  EXPECT_EQ(NameToId(s.Get(), "FontSize"), 3);
  EXPECT_EQ(NameToId(s.Get(), "FontStyle"), 4);
  EXPECT_EQ(NameToId(s.Get(), "FonColor"), 5);
  EXPECT_EQ(NameToId(s.Get(), "text"), DISPID_UNKNOWN);

  // Three bytes above 0x7F have to come back unchanged.
  EXPECT_EQ(PutCell(s.Get(), "Text", 1, 0, "\xCF\xF0\xE8").Hr, S_OK);
  EXPECT_EQ(GetCell(s.Get(), "Text", 1, 0), "'\xCF\xF0\xE8'");
  EXPECT_EQ(PutCell(s.Get(), "FontColor", 1, 1, 0x0000FF).Hr, S_OK);
  EXPECT_EQ(GetCell(s.Get(), "FontColor", 1, 1), "255");
  EXPECT_EQ(PutCell(s.Get(), "FontSize", 0, 1, 12.7).Hr, S_OK);
  EXPECT_EQ(GetCell(s.Get(), "FontSize", 0, 1), "12");
  EXPECT_EQ(PutCell(s.Get(), "FonColor", 0, 0, 0x00FF00).Hr, S_OK);
  EXPECT_EQ(GetCell(s.Get(), "FonColor", 0, 0), "65280");

  // Style names are found inside the written text, whatever separates them, so "Boldly" counts as
  // Bold; case matters. Reading lists them in a fixed order, Underline before StrikeOut, and gives
  // a null string when no style is set.
  struct StyleCase {
    const char* written;
    const char* read;
  } styles[] = {
      {"Bold,Italic", "'Bold,Italic'"},
      {"StrikeOut Underline", "'Underline,StrikeOut'"},
      {"Boldly", "'Bold'"},
      {"bold", "<null bstr>"},
      {"", "<null bstr>"},
  };
  // The cases share one cell, so each write must replace the style before it: "bold" after
  // "Boldly" reads back as none.
  for (const StyleCase& c : styles) {
    EXPECT_EQ(PutCell(s.Get(), "FontStyle", 0, 0, c.written).Hr, S_OK);
    EXPECT_EQ(GetCell(s.Get(), "FontStyle", 0, 0), c.read) << c.written;
  }
}

TEST(GridCells, ArgumentFaults) {
  auto s = NewStore(2, 2);
  // Values are not converted: Text and FontStyle refuse a number, FontSize refuses a string.
  InvokeOutcome o = PutCell(s.Get(), "Text", 0, 0, 5);
  EXPECT_EQ(o.Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(o.ArgErr, 3u);
  EXPECT_EQ(PutCell(s.Get(), "FontStyle", 0, 0, 1).Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(PutCell(s.Get(), "FontSize", 0, 0, "9").Hr, DISP_E_TYPEMISMATCH);
  o = Call(s.Get(), "Text", {"a", 0});
  EXPECT_EQ(o.Hr, DISP_E_TYPEMISMATCH);
  // ArgErr is the number of arguments passed, not the position of the bad one: here the first of
  // two is wrong and it is 2.
  EXPECT_EQ(o.ArgErr, 2u);
  o = Call(s.Get(), "Text", {0});
  EXPECT_EQ(o.Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(o.ArgErr, 1u);
  EXPECT_EQ(Get(s.Get(), "Text").Hr, DISP_E_BADPARAMCOUNT);
  // Two arguments need the get bit, three the put bit.
  EXPECT_EQ(InvokeAs(s.Get(), Shape::JsStatement, "Text", {0, 0}).Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(InvokeAs(s.Get(), Shape::JsStatement, "Text", {0, 0, "x"}).Hr, DISP_E_BADPARAMCOUNT);
  // An id that belongs to no member succeeds with null, even with arguments.
  InvokeOutcome unknown = Call(s.Get(), DISPID(9), {0, 0});
  EXPECT_EQ(unknown.Hr, S_OK);
  EXPECT_EQ(Describe(*unknown.Result), "<null>");
}

TEST(GridCells, ThePainterFillsTheBackgroundAndDrawsTheTextFivePixelsIn) {
  auto s = NewStore(1, 1);
  GRIDCELLINFO* cell = s->Cell(0, 0);
  cell->Text = "Ab";
  cell->FonColor = 0x00FFFF;
  cell->FontColor = 0xFF0000;
  cell->FontSize = 14;
  // In a cell's mask 1 is bold and 4 underline, as the canvas font shows below.
  cell->FontStyle = 1 | 4;
  vcl::TBitmap bitmap(60, 40);
  vcl::TCanvas& canvas = bitmap.Canvas();
  // The log has to be started before painting, or the drawn text would not be recorded.
  canvas.StartTextLog();
  s->PaintCell(canvas, 0, 0, {10, 10, 50, 30});
  // One pixel in from the left and bottom edges of the cell, which spans 10 to 50 across and 10 to
  // 30 down.
  EXPECT_EQ(bitmap.Pixel(11, 29), 0x00FFFF);
  EXPECT_EQ(bitmap.Pixel(9, 9), 0x000000);  // outside the cell
  ASSERT_EQ(canvas.TextLog().size(), 1u);
  const gdi::TTextRecord& r = canvas.TextLog()[0];
  EXPECT_EQ(r.Text, "Ab");
  // The cell's left edge at 10 plus the 5 pixels in.
  EXPECT_EQ(r.X, 15);
  EXPECT_EQ(r.Y, 15);
  EXPECT_EQ(r.Color, 0xFF0000u);
  EXPECT_EQ(canvas.Font().Size(), 14);
  EXPECT_EQ(canvas.Font().Style(), (vcl::TFontStyles{vcl::fsBold, vcl::fsUnderline}));
  // Text stays inside the cell.
  for (int y = 0; y < 40; ++y)
    for (int x = 50; x < 60; ++x) EXPECT_EQ(bitmap.Pixel(x, y), 0) << x << "," << y;
}

class GridOnForm : public FormsTest {};

TEST_F(GridOnForm, TheGridPaintsItsCellsFromTheStore) {
  ASSERT_EQ(Parse("FORM { TZDGRID(Name=\"G\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"150\" ColCount=\"3\" "
                  "RowCount=\"3\") }"),
            "");
  auto* grid = Find<TZDGrid>("G");
  auto face = com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(grid)));
  InvokeOutcome cells = Get(face.Get(), "Cells");
  ASSERT_EQ(cells.Result->vt, VT_DISPATCH);
  // A borrowed pointer, kept alive by the result held in cells.
  IDispatch* store = cells.Result->pdispVal;
  EXPECT_EQ(Get(face.Get(), "Cells").Result->pdispVal, store);  // the same store every time
  PutCell(store, "Text", 1, 1, "Hi");
  PutCell(store, "FonColor", 1, 1, 0x0000FF);
  PutCell(store, "FontColor", 1, 1, 0x00FF00);
  PutCell(store, "FontSize", 1, 1, 11);

  gdi::TTextLog log;
  // Set before the form is shown and taken off only after the surface is fetched, so text drawn by
  // either call is caught; log is a local and must not stay registered.
  gdi::SetGlobalTextLog(&log);
  form_->Show();
  vcl::TBitmap& surface = form_->Surface();
  gdi::SetGlobalTextLog(nullptr);
  vcl::TRect r = grid->CellRect(1, 1);
  const gdi::TTextRecord* hi = nullptr;
  for (const auto& rec : log)
    if (rec.Text == "Hi") hi = &rec;
  ASSERT_NE(hi, nullptr);
  EXPECT_EQ(hi->Color, 0x00FF00u);
  // 11 * 96 / 72 = 14.67, rounded to 15; the minus sign marks a character height in GDI.
  EXPECT_EQ(hi->Height, -15);  // 11 points at 96 pixels per inch
  // The cell's background, found at the text's own position less the 5 pixels in.
  int cellLeft = hi->X - 5, cellTop = hi->Y - 5;
  // Two pixels in from the right and bottom edges, far from the short text near the top left.
  EXPECT_EQ(surface.Pixel(cellLeft + r.Width() - 2, cellTop + r.Height() - 2), 0x0000FF);
  EXPECT_EQ(surface.Pixel(cellLeft + 1, cellTop + 1), 0x0000FF);

  // The store outlives its grid.
  store->AddRef();
  form_.reset();
  EXPECT_EQ(GetCell(store, "Text", 1, 1), "'Hi'");
  // Gives back the reference taken before the form was freed.
  store->Release();
}
}  // namespace
