/*
 * Lays out, paints and navigates a grid whose fixed columns and rows stay in place while the rest
 * scroll from leftCol_ and topRow_. Painting and mouse hits share one walk over the shown columns
 * and rows, so what is drawn and what is clicked agree. Mouse and keyboard input end in
 * UserSelect, which may be vetoed by a handler before the current cell moves. The size arrays must
 * match the counts, and each fixed count must stay below its total, since the clamping depends on
 * it. The string grid adds cell texts on top.
 */
#include "platform/vcl/Grids.h"

#include <algorithm>
#include <functional>

#include "platform/vcl/StdCtrls.h"

namespace vcl {
TDrawGrid::TDrawGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
  colWidths_.assign(colCount_, defaultColWidth_);
  rowHeights_.assign(rowCount_, defaultRowHeight_);
}

// Keeps the widths of surviving columns and gives new ones the default. The fixed count is cut
// before ClampCurrent so that at least one column can scroll: with 2 fixed columns and n = 2, one
// stays fixed. SizeChanged receives the old counts once the new state is consistent.
void TDrawGrid::SetColCount(int n) {
  n = std::max(n, 1);
  if (n == colCount_) return;
  int old = colCount_;
  colCount_ = n;
  colWidths_.resize(n, defaultColWidth_);
  if (fixedCols_ >= n) fixedCols_ = n - 1;
  ClampCurrent();
  SizeChanged(old, rowCount_);
  Invalidate();
}

void TDrawGrid::SetRowCount(int n) {
  n = std::max(n, 1);
  if (n == rowCount_) return;
  int old = rowCount_;
  rowCount_ = n;
  rowHeights_.resize(n, defaultRowHeight_);
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  ClampCurrent();
  SizeChanged(colCount_, old);
  Invalidate();
}

void TDrawGrid::SetFixedCols(int n) {
  if (n < 0 || n >= colCount_) throw EInvalidGridOperation("Fixed column count must be less than column count");
  fixedCols_ = n;
  // Scrolls back to the first column that is not fixed. The field is set directly, so
  // OnTopLeftChanged does not fire as it would through SetLeftCol.
  leftCol_ = n;
  ClampCurrent();
  Invalidate();
}

void TDrawGrid::SetFixedRows(int n) {
  if (n < 0 || n >= rowCount_) throw EInvalidGridOperation("Fixed row count must be less than row count");
  fixedRows_ = n;
  topRow_ = n;
  ClampCurrent();
  Invalidate();
}

// Relies on fixed counts being smaller than the totals; std::clamp has undefined behaviour when
// its lower bound exceeds the upper.
void TDrawGrid::ClampCurrent() {
  col_ = std::clamp(col_, fixedCols_, colCount_ - 1);
  row_ = std::clamp(row_, fixedRows_, rowCount_ - 1);
  leftCol_ = std::clamp(leftCol_, fixedCols_, colCount_ - 1);
  topRow_ = std::clamp(topRow_, fixedRows_, rowCount_ - 1);
}

// Overwrites widths set one by one through SetColWidths, not just those still at the old default.
void TDrawGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = std::max(0, w);
  colWidths_.assign(colCount_, defaultColWidth_);
  Invalidate();
}

void TDrawGrid::SetDefaultRowHeight(int h) {
  defaultRowHeight_ = std::max(0, h);
  rowHeights_.assign(rowCount_, defaultRowHeight_);
  Invalidate();
}

int TDrawGrid::ColWidths(int col) const {
  return col >= 0 && col < colCount_ ? colWidths_[static_cast<size_t>(col)] : defaultColWidth_;
}
void TDrawGrid::SetColWidths(int col, int w) {
  if (col < 0 || col >= colCount_) return;
  colWidths_[static_cast<size_t>(col)] = std::max(0, w);
  Invalidate();
}
int TDrawGrid::RowHeights(int row) const {
  return row >= 0 && row < rowCount_ ? rowHeights_[static_cast<size_t>(row)] : defaultRowHeight_;
}
void TDrawGrid::SetRowHeights(int row, int h) {
  if (row < 0 || row >= rowCount_) return;
  rowHeights_[static_cast<size_t>(row)] = std::max(0, h);
  Invalidate();
}
void TDrawGrid::SetGridLineWidth(int w) {
  gridLineWidth_ = std::max(0, w);
  Invalidate();
}

// A move from code: it throws when out of range, where UserSelect ignores the request, and it
// neither asks OnSelectCell nor clicks.
void TDrawGrid::SetCol(int c) {
  if (c < fixedCols_ || c >= colCount_) throw EInvalidGridOperation("Grid index out of range");
  col_ = c;
  Invalidate();
}

void TDrawGrid::SetRow(int r) {
  if (r < fixedRows_ || r >= rowCount_) throw EInvalidGridOperation("Grid index out of range");
  row_ = r;
  Invalidate();
}

void TDrawGrid::SetTopRow(int r) {
  r = std::clamp(r, fixedRows_, rowCount_ - 1);
  if (r == topRow_) return;
  topRow_ = r;
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TDrawGrid::SetLeftCol(int c) {
  c = std::clamp(c, fixedCols_, colCount_ - 1);
  if (c == leftCol_) return;
  leftCol_ = c;
  Invalidate();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// Left edge of a column: fixed columns first, then the scrolling ones from LeftCol.
int TDrawGrid::ColumnX(int col) const {
  int x = 0;
  for (int c = 0; c < fixedCols_ && c < col; ++c) x += ColWidths(c) + gridLineWidth_;
  if (col < fixedCols_) return x;
  // A column scrolled out of view has no position, and -1 says so. With widths of 64, a line of 1,
  // one fixed column and leftCol_ 3, column 2 gives -1 and column 4 gives 65 + 65 = 130.
  if (col < leftCol_) return -1;
  for (int c = leftCol_; c < col; ++c) x += ColWidths(c) + gridLineWidth_;
  return x;
}

int TDrawGrid::RowY(int row) const {
  int y = 0;
  for (int r = 0; r < fixedRows_ && r < row; ++r) y += RowHeights(r) + gridLineWidth_;
  if (row < fixedRows_) return y;
  if (row < topRow_) return -1;
  for (int r = topRow_; r < row; ++r) y += RowHeights(r) + gridLineWidth_;
  return y;
}

TSize TDrawGrid::GridExtent() const {
  int w = 0, h = 0;
  for (int c = 0; c < colCount_; ++c) w += ColWidths(c) + gridLineWidth_;
  for (int r = 0; r < rowCount_; ++r) h += RowHeights(r) + gridLineWidth_;
  return {w, h};
}

// An empty rectangle means the cell does not exist or is scrolled off before the first shown one.
// Cells past the right or bottom edge still get their full rectangle.
TRect TDrawGrid::CellRect(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_) return {};
  int x = ColumnX(ACol), y = RowY(ARow);
  if (x < 0 || y < 0) return {};
  return {x, y, x + ColWidths(ACol), y + RowHeights(ARow)};
}

namespace {
// Walks the shown columns (or rows): the fixed ones, then the scrolling ones
// from the first shown, until the visible extent is passed.
template <class F>
void ForShown(int fixed, int first, int count, int extent, int line, const std::function<int(int)>& size, F each) {
  int pos = 0;
  for (int i = 0; i < count && pos < extent; ++i) {
    // Jumps over the columns scrolled away: with 1 fixed and first 3, the walk visits 0, 3, 4 and
    // so on.
    if (i == fixed && first > fixed) i = first;
    if (i >= count) break;
    int s = size(i);
    if (!each(i, pos, s)) return;
    pos += s + line;
  }
}
}  // namespace

// The extent is X + 1 so that a column starting exactly at X is still visited; a negative X visits
// none. Grid lines belong to no cell: with a width of 64 and a line of 1, X = 64 misses column 0,
// and column 1 starts at 65. One output may be set even when the result is false.
bool TDrawGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  ACol = ARow = -1;
  auto width = [this](int c) { return ColWidths(c); };
  auto height = [this](int r) { return RowHeights(r); };
  ForShown(fixedCols_, leftCol_, colCount_, std::max(X + 1, 0), gridLineWidth_, width, [&](int c, int x, int w) {
    if (X >= x && X < x + w) ACol = c;
    return ACol < 0;
  });
  ForShown(fixedRows_, topRow_, rowCount_, std::max(Y + 1, 0), gridLineWidth_, height, [&](int r, int y, int h) {
    if (Y >= y && Y < y + h) ARow = r;
    return ARow < 0;
  });
  return ACol >= 0 && ARow >= 0;
}

void TDrawGrid::UserSelect(int ACol, int ARow) {
  if (ACol < fixedCols_ || ARow < fixedRows_ || ACol >= colCount_ || ARow >= rowCount_) return;
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  if (!can) return;
  col_ = ACol;
  row_ = ARow;
  Invalidate();
  // Calls the base directly because this class's own Click is empty. The cell has already moved,
  // so a click handler sees the new position.
  TCustomControl::Click();
}

void TDrawGrid::Click() {
  // The grid clicks when the user moves the current cell, on the button's way down.
}

void TDrawGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  int c = 0, r = 0;
  if (Button == mbLeft && MouseToCell(X, Y, c, r)) UserSelect(c, r);
}

// The target may lie outside the grid or in the fixed part; UserSelect refuses it, so a key at the
// edge does nothing. Key is read only after the base call, which can change it.
void TDrawGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int c = col_, r = row_;
  switch (Key) {
    case VK_LEFT: --c; break;
    case VK_RIGHT: ++c; break;
    case VK_UP: --r; break;
    case VK_DOWN: ++r; break;
    case VK_HOME: c = fixedCols_; break;
    case VK_END: c = colCount_ - 1; break;
    default: return;
  }
  if (c != col_ || r != row_) UserSelect(c, r);
}

void TDrawGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TDrawGrid::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  auto width = [this](int c) { return ColWidths(c); };
  auto height = [this](int r) { return RowHeights(r); };
  // Only the cells that show are visited, however large the grid; a grid
  // larger than its window paints only what the window's clip lets through.
  const TRect clip = cv.ClipRect();
  std::vector<std::pair<int, std::pair<int, int>>> cols, rows;
  ForShown(fixedCols_, leftCol_, colCount_, std::min(ClientWidth(), clip.Right), gridLineWidth_, width,
           [&](int c, int x, int w) {
             if (x + w + gridLineWidth_ > clip.Left) cols.push_back({c, {x, w}});
             return true;
           });
  ForShown(fixedRows_, topRow_, rowCount_, std::min(ClientHeight(), clip.Bottom), gridLineWidth_, height,
           [&](int r, int y, int h) {
             if (y + h + gridLineWidth_ > clip.Top) rows.push_back({r, {y, h}});
             return true;
           });
  if (cols.empty() || rows.empty()) return;
  // Fills the whole block of shown cells with the line colour; cells painted over it leave the
  // gaps as grid lines.
  cv.Brush().SetColor(clBtnShadow);
  cv.FillRect({0, 0, cols.back().second.first + cols.back().second.second + gridLineWidth_,
               rows.back().second.first + rows.back().second.second + gridLineWidth_});
  for (auto& [r, ry] : rows) {
    for (auto& [c, cx] : cols) {
      TRect rect{cx.first, ry.first, cx.first + cx.second, ry.first + ry.second};
      TGridDrawState state;
      bool fixed = c < fixedCols_ || r < fixedRows_;
      if (fixed) state.Include(gdFixed);
      if (c == col_ && r == row_) state.Include(gdSelected).Include(gdFocused);
      // Font and brush are reset for each cell, since the highlight colour or an OnDrawCell
      // handler may have changed them for the previous one.
      cv.Font().Assign(Font());
      cv.Brush().SetStyle(bsSolid);
      if (defaultDrawing_) {
        cv.Brush().SetColor(fixed ? clBtnFace : state.Contains(gdSelected) ? clHighlight : Color());
        cv.FillRect(rect);
        if (fixed) Frame3D(cv, rect, clBtnHighlight, clBtnShadow);
        if (state.Contains(gdSelected)) cv.Font().SetColor(clHighlightText);
      }
      DrawCell(c, r, rect, state);
    }
  }
}

AnsiString TStringGrid::Cells(int ACol, int ARow) const {
  if (ARow < 0 || ACol < 0 || static_cast<size_t>(ARow) >= cells_.size()) return {};
  const auto& row = cells_[static_cast<size_t>(ARow)];
  return static_cast<size_t>(ACol) < row.size() ? row[static_cast<size_t>(ACol)] : AnsiString();
}

// Storage grows only as far as needed: on an empty grid, column 3 of row 5 creates six rows, of
// which only the last holds strings, four of them. Cells() reads the gaps as empty text.
void TStringGrid::SetCells(int ACol, int ARow, const AnsiString& text) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  if (cells_.size() <= static_cast<size_t>(ARow)) cells_.resize(static_cast<size_t>(ARow) + 1);
  auto& row = cells_[static_cast<size_t>(ARow)];
  if (row.size() <= static_cast<size_t>(ACol)) row.resize(static_cast<size_t>(ACol) + 1);
  row[static_cast<size_t>(ACol)] = text;
  Invalidate();
}

void TStringGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    TCanvas& cv = Canvas();
    // A clear brush keeps TextRect from filling over the background Paint has drawn. Solid is
    // restored before the base call, so an OnDrawCell handler starts with it.
    cv.Brush().SetStyle(bsClear);
    cv.TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
    cv.Brush().SetStyle(bsSolid);
  }
  TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}
}  // namespace vcl
