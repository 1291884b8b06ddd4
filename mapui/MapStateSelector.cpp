/*
 * Shows the states of one line as a small borderless grid and applies the one that is clicked.
 * Popup takes the line, sizes the grid to its states and shows the window; DrawCell and GridClick
 * then turn a row and column into a state index as row * kColumns + column. The line is held in
 * line_ until Close, and both check it before use. A choice or a loss of activation closes the
 * window.
 */
#include "mapui/MapStateSelector.h"

#include "mapmodel/MapMarks.h"
#include "mapmodel/MapPages.h"
#include "mapui/MapToolWindow.h"
#include "mapui/MarkCell.h"
#include "platform/vcl/Application.h"

std::shared_ptr<TMapStateSelector> SharedMapStateSelector() { return SharedToolWindow<TMapStateSelector>(); }

TMapStateSelector::TMapStateSelector(vcl::TComponent* owner) {
  window_ = NewToolWindow(owner, ownWindow_);
  window_->SetVisible(false);
  window_->SetBorderStyle(vcl::bsNone);
  window_->SetFormStyle(vcl::fsStayOnTop);
  window_->SetAutoSize(true);
  panel_ = vcl::NewComponent<vcl::TPanel>(window_);
  panel_->SetParent(window_);
  panel_->SetBorderWidth(5);
  panel_->SetAutoSize(true);
  grid_ = vcl::NewComponent<vcl::TDrawGrid>(window_);
  grid_->SetParent(panel_);
  grid_->SetFixedCols(0);
  grid_->SetFixedRows(0);
  grid_->SetDefaultColWidth(kCell);
  grid_->SetDefaultRowHeight(kCell);
  grid_->SetColCount(1);
  grid_->SetRowCount(1);
  grid_->SetScrollBars(vcl::ssNone);
  grid_->OnDrawCell = [this](vcl::TObject*, int c, int r, vcl::TRect rect, vcl::TGridDrawState s) {
    DrawCell(c, r, rect, s);
  };
  grid_->OnClick = [this](vcl::TObject*) { GridClick(); };
  window_->OnDeactivate = [this](vcl::TObject*) { Close(); };
}

TMapStateSelector::~TMapStateSelector() {
  line_ = nullptr;
  // A window kept in ownWindow_ goes with it; one made for an owner is freed here, unless its
  // destruction is already running.
  if (ownWindow_)
    ownWindow_.reset();
  else if (window_ && !window_->Destroying())
    window_->Free();
  window_ = nullptr;
}

void TMapStateSelector::Close() {
  window_->Hide();
  line_ = nullptr;
}

void TMapStateSelector::Popup(TMapComm* line, int x, int y) {
  if (window_->Visible()) Close();
  line_ = TMapPtr<TMapComm>(line);
  if (!line) return;
  const int count = line->States().GetCount();
  if (count <= 0) return;
  // With 10 states this gives 2 rows of 7 columns; DrawCell and GridClick leave the four cells
  // past the last state alone.
  const int rows = count / kColumns + 1;
  const int cols = count <= kColumns ? count : kColumns;
  grid_->SetColCount(cols);
  grid_->SetRowCount(rows);
  const int gw = cols * kCell + 5, gh = rows * kCell + 5;
  grid_->SetBounds(0, 0, gw, gh);
  panel_->SetBounds(0, 0, gw + 12, gh + 12);
  const int current = line->States().GetCurrentState();
  // State 9 selects row 1, column 2; a negative current state selects the first cell.
  grid_->SetRow(current >= 0 ? current / kColumns : 0);
  grid_->SetCol(current >= 0 ? current % kColumns : 0);
  // Near the right or bottom edge the window opens on the other side of the point.
  const int left = x + gw <= vcl::Screen()->Width() ? x : x - window_->Width();
  const int top = y + gh <= vcl::Screen()->Height() ? y : y - window_->Height();
  window_->SetLeft(left);
  window_->SetTop(top);
  window_->Show();
  window_->Repaint();
}

void TMapStateSelector::DrawCell(int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
  vcl::TCanvas& canvas = grid_->Canvas();
  TMapComm* line = line_.Get();
  const int index = row * kColumns + col;
  if (!line || index >= line->States().GetCount()) return;
  const bool selected = col == grid_->Col() && row == grid_->Row();
  TMapCommLevels* levels = line->Levels();
  TMapMarks* marks = levels ? levels->GetMarks() : nullptr;
  // Each state shows its own mark, fitted by that mark's size.
  const TMapMark* mark = marks ? marks->GetMark(line->States().GetMarkIndex(index)) : nullptr;
  DrawMarkCell(canvas, rect, mark, selected ? kSelectedColor : vcl::clWhite);
}

void TMapStateSelector::GridClick() {
  TMapComm* line = line_.Get();
  const int index = grid_->Row() * kColumns + grid_->Col();
  if (!line || index < 0 || index >= line->States().GetCount()) return;
  // The state is set before the model is rebuilt, and the page is painted after both. Close comes
  // last because it drops line_.
  line->SetStatus(index);
  if (TMapCommLevels* levels = line->Levels()) levels->BuildModel();
  // The map shows the line in its new state at once.
  if (TMapPage* page = line->Page()) page->Paint();
  Close();
}
