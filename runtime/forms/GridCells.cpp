/*
 * Keeps a grid's cells as one row-after-row array, resizes it when either count changes, paints
 * single cells and lets scripts read and write them by column and row. Painting and script calls
 * both find their cell through the same bounds-checked lookup, and each has its own answer for a
 * cell that is not held. Font styles travel as a bit mask inside and as a comma-separated list of
 * names towards scripts.
 */
#include "runtime/forms/GridCells.h"

#include <algorithm>
#include <array>

#include "platform/vcl/Graphics.h"

namespace {
// The position plus one is the dispatch id that FindName hands out and DoInvoke switches on, so
// "FontSize" is 3. Reordering this list means renumbering those cases.
constexpr std::array<const char*, 5> kNames = {"Text", "FontColor", "FontSize", "FontStyle", "FonColor"};
// Position i names bit i, in step with the bits FontStylesOf tests: style 5 reads as
// "Bold,Underline".
constexpr std::array<const char*, 4> kStyleNames = {"Bold", "Italic", "Underline", "StrikeOut"};

std::unique_ptr<GRIDCELLINFO> NewCell() { return std::make_unique<GRIDCELLINFO>(); }

vcl::TFontStyles FontStylesOf(uint8_t style) {
  vcl::TFontStyles s;
  if (style & 1) s.Include(vcl::fsBold);
  if (style & 2) s.Include(vcl::fsItalic);
  if (style & 4) s.Include(vcl::fsUnderline);
  if (style & 8) s.Include(vcl::fsStrikeOut);
  return s;
}
}  // namespace

AnsiString GridStyleText(uint8_t style) {
  AnsiString out;
  for (size_t i = 0; i < kStyleNames.size(); ++i) {
    if (!(style & (1u << i))) continue;
    if (!out.empty()) out += ',';
    out += kStyleNames[i];
  }
  return out;
}

// Looks for each name anywhere in the text, so order and separators do not matter:
// "Underline,Bold" gives 4 | 1 = 5, and text with no known name gives 0.
uint8_t GridStyleFromText(const AnsiString& text) {
  uint8_t style = 0;
  for (size_t i = 0; i < kStyleNames.size(); ++i)
    if (text.find(kStyleNames[i]) != AnsiString::npos) style |= static_cast<uint8_t>(1u << i);
  return style;
}

void TGridCells::ClearIfEmpty() {
  if (colCount_ <= 0 || rowCount_ <= 0) cells_.clear();
}

void TGridCells::SetColCount(int n) {
  n = std::max(n, 0);
  int old = colCount_;
  if (rowCount_ > 0) {
    if (n > old) {
      std::vector<std::unique_ptr<GRIDCELLINFO>> grown;
      grown.reserve(static_cast<size_t>(n) * static_cast<size_t>(rowCount_));
      // The column count is the row stride, so every row has to be laid out anew. From 2 to 3
      // columns, a b | c d becomes a b new | c d new. The cells themselves are moved by pointer
      // and keep their contents.
      for (int r = 0; r < rowCount_; ++r) {
        for (int c = 0; c < old; ++c) grown.push_back(std::move(cells_[static_cast<size_t>(r) * old + c]));
        for (int c = old; c < n; ++c) grown.push_back(NewCell());
      }
      cells_ = std::move(grown);
    } else if (n < old) {
      std::vector<std::unique_ptr<GRIDCELLINFO>> kept;
      kept.reserve(static_cast<size_t>(n) * static_cast<size_t>(rowCount_));
      for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < n; ++c) kept.push_back(std::move(cells_[static_cast<size_t>(r) * old + c]));
      cells_ = std::move(kept);
    }
  }
  // Set even when there are no rows: the cells are then made by SetRowCount once it gets a
  // positive count.
  colCount_ = n;
  ClearIfEmpty();
}

void TGridCells::SetRowCount(int n) {
  n = std::max(n, 0);
  if (colCount_ > 0) {
    // Cells exist only while both counts are positive, so count from what is held.
    size_t want = static_cast<size_t>(n) * static_cast<size_t>(colCount_);
    // Rows lie one after another, so a new row count touches just the tail: with 3 columns, going
    // from 2 to 4 rows appends 6 cells to the 6 held.
    if (want > cells_.size()) {
      cells_.reserve(want);
      while (cells_.size() < want) cells_.push_back(NewCell());
    } else {
      cells_.resize(want);
    }
  }
  rowCount_ = n;
  ClearIfEmpty();
}

GRIDCELLINFO* TGridCells::Cell(int col, int row) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return nullptr;
  size_t index = static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col);
  return index < cells_.size() ? cells_[index].get() : nullptr;
}

void TGridCells::PaintCell(vcl::TCanvas& canvas, int col, int row, const vcl::TRect& rect) {
  GRIDCELLINFO* cell = Cell(col, row);
  // A cell the store does not hold paints as a fresh one would.
  GRIDCELLINFO blank;
  if (!cell) cell = &blank;
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(cell->FonColor);
  canvas.Pen().SetColor(cell->FonColor);
  canvas.FillRect(rect);
  canvas.Font().SetSize(cell->FontSize);
  canvas.Font().SetColor(cell->FontColor);
  canvas.Font().SetStyle(FontStylesOf(cell->FontStyle));
  canvas.TextRect(rect, rect.Left + 5, rect.Top + 5, cell->Text);
}

DISPID TGridCells::FindName(const AnsiString& name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<DISPID>(i + 1);
  return DISPID_UNKNOWN;
}

HRESULT TGridCells::DoInvoke(TCallContext& call) {
  // An id outside 1..5 succeeds with a cleared result.
  if (call.Id < 1 || call.Id > static_cast<DISPID>(kNames.size())) {
    ClearVariant(call.Result);
    return S_OK;
  }
  // Arguments are column, row and, for a write, the new value.
  bool read = call.Count() == 2 && (call.Flags & DISPATCH_PROPERTYGET);
  bool write = call.Count() == 3 && (call.Flags & DISPATCH_PROPERTYPUT);
  if (!read && !write) return call.BadParamCount();
  int32_t col = 0, row = 0;
  if (!call.Int(0, col) || !call.Int(1, row)) return call.TypeMismatch();
  GRIDCELLINFO* cell = Cell(col, row);

  if (read) {
    switch (call.Id) {
      case 1: SetVariantString(call.Result, cell ? cell->Text : AnsiString()); break;
      case 2: SetVariantInt(call.Result, cell ? cell->FontColor : 0); break;
      case 3: SetVariantInt(call.Result, cell ? cell->FontSize : 0); break;
      case 4:
        if (cell)
          SetVariantString(call.Result, GridStyleText(cell->FontStyle));
        else
          SetVariantInt(call.Result, 0);
        break;
      case 5: SetVariantInt(call.Result, cell ? cell->FonColor : 0); break;
    }
    return S_OK;
  }

  int32_t number = 0;
  bool textMember = call.Id == 1 || call.Id == 4;
  // The value's type is checked before the missing cell is considered, so a wrong type is reported
  // even outside the store, while a well-typed write there is dropped with success.
  if (textMember ? !call.IsString(2) : !call.Int(2, number)) return call.TypeMismatch();
  if (!cell) return S_OK;
  switch (call.Id) {
    case 1: cell->Text = call.Text(2); break;
    case 2: cell->FontColor = number; break;
    case 3: cell->FontSize = number; break;
    case 4: cell->FontStyle = GridStyleFromText(call.Text(2)); break;
    case 5: cell->FonColor = number; break;
  }
  return S_OK;
}
