#pragma once
// Grids: the draw grid (cells painted by OnDrawCell) and the string grid
// (a text per cell). Moving the current cell in code raises no click; the
// user's move does.
#include <functional>
#include <vector>

#include "platform/vcl/Controls.h"

namespace vcl {
enum TGridDrawStateKind { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateKind>;
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

class TDrawGrid : public TCustomControl {
 public:
  explicit TDrawGrid(TComponent* AOwner);

  int ColCount() const { return colCount_; }
  void SetColCount(int n);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int n);
  // Fixed columns and rows must leave one scrolling column or row.
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int col) const;
  void SetColWidths(int col, int w);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int h);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int w);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s) { scrollBars_ = s; }
  // The size that shows every cell (for containers that size themselves to the grid).
  TSize GridExtent() const;

  // The current cell. In code: no click; a cell outside the scrolling part
  // raises EInvalidGridOperation.
  int Col() const { return col_; }
  void SetCol(int c);
  int Row() const { return row_; }
  void SetRow(int r);
  int TopRow() const { return topRow_; }
  void SetTopRow(int r);
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int c);

  // In client coordinates; an empty rectangle for a cell scrolled away.
  TRect CellRect(int ACol, int ARow) const;
  // False outside every cell.
  bool MouseToCell(int X, int Y, int& ACol, int& ARow) const;

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void Click() override;

 protected:
  void Paint() override;
  virtual void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState);
  // The user moves to a cell: OnSelectCell may refuse; then the click.
  void UserSelect(int ACol, int ARow);
  virtual void SizeChanged(int /*oldCols*/, int /*oldRows*/) {}

 private:
  int ColumnX(int col) const;
  int RowY(int row) const;
  void ClampCurrent();

  int colCount_ = 5, rowCount_ = 5;
  int fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  std::vector<int> colWidths_, rowHeights_;
  int gridLineWidth_ = 1;
  bool defaultDrawing_ = true;
  TScrollStyle scrollBars_ = ssBoth;
  int col_ = 1, row_ = 1;
  int topRow_ = 1, leftCol_ = 1;
};

class EInvalidGridOperation : public Exception {
  using Exception::Exception;
};

class TStringGrid : public TDrawGrid {
 public:
  explicit TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}
  // "" outside the grid; writes outside it are ignored.
  AnsiString Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const AnsiString& text);

 protected:
  void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;

 private:
  std::vector<std::vector<AnsiString>> cells_;  // [row][col], grown on demand
};
}  // namespace vcl
