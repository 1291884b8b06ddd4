/*
 * Shows one communication line enlarged and turns mouse actions into changes of its nodes and
 * states. Execute sets the line, the library and the mark dialog that the handlers share, then
 * runs the form modally. AreaPaint and MapPoint use the same origin, pan offset and zoom, so a
 * click meets the node drawn under it. A press picks a node, moves drag it or pan the view, and
 * the release may open the node window and ends the pick. The list and its menu choose, add and
 * delete states of the same line.
 */
#include "mapui/UCommEdit.h"

#include <algorithm>
#include <cstdint>

#include "mapui/MapObjectEdit.h"
#include "mapui/MapTexts.h"
#include "mapui/MarkCell.h"
#include "mapui/UMarksList.h"
#include "mapui/UVMarkEdit.h"
#include "platform/vcl/Bitmap.h"

namespace {
// Node coordinates read from a file may lie anywhere in 32 bits.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

TCommEdit::TCommEdit(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner),
      Bevel1(nullptr),
      SpeedButton5(nullptr),
      SpeedButton6(nullptr),
      TBSelect(nullptr),
      TBNode(nullptr),
      StatusList(nullptr),
      StatusBar1(nullptr),
      PopupMenu1(nullptr),
      N1(nullptr),
      N3(nullptr),
      area_(nullptr),
      line_(nullptr),
      marks_(nullptr),
      zoom_(1),
      offsetX_(0),
      offsetY_(0),
      lastX_(0),
      lastY_(0),
      picked_(-1),
      nodeEdit_(std::make_unique<TNodeEdit>(nullptr)),
      marksDialog_(nullptr) {
  SetCaption(MapText("Редактор объекта"));
  SetBorderStyle(vcl::bsSingle);
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poScreenCenter);
  SetClientWidth(242);
  SetClientHeight(213);

  Bevel1 = vcl::NewComponent<vcl::TBevel>(this);
  Bevel1->SetParent(this);
  Bevel1->SetBounds(7, 34, 156, 156);
  auto tool = [this](int left, const char* hint, int glyph) {
    auto* b = vcl::NewComponent<vcl::TSpeedButton>(this);
    b->SetParent(this);
    b->SetBounds(left, 2, 24, 24);
    b->SetHint(MapText(hint));
    b->SetShowHint(true);
    markedit::PaintToolGlyph(b->Glyph(), glyph);
    return b;
  };
  SpeedButton5 = tool(7, "Уменьшить масштаб отображения", 0);
  SpeedButton5->OnClick = [this](vcl::TObject* s) { ZoomOutClick(s); };
  SpeedButton6 = tool(31, "Увеличить масштаб отображения", 1);
  SpeedButton6->OnClick = [this](vcl::TObject* s) { ZoomInClick(s); };
  // Both buttons are in group 1, so pressing one releases the other. Selection starts pressed, so
  // the first click picks a node and adds none.
  TBSelect = tool(111, "", 2);
  TBSelect->SetGroupIndex(1);
  TBSelect->SetDown(true);
  TBNode = tool(135, "Добавить узел", 11);
  TBNode->SetGroupIndex(1);

  PopupMenu1 = vcl::NewComponent<vcl::TPopupMenu>(this);
  PopupMenu1->SetOwnerDraw(true);
  auto item = [this](const char* caption, vcl::TNotifyEvent onClick) {
    auto* i = PopupMenu1->Items()->Add(std::make_unique<vcl::TMenuItem>(nullptr));
    i->SetCaption(MapText(caption));
    i->OnClick = std::move(onClick);
    // The menu is owner-drawn, so an item needs both handlers: one gives its size, the other
    // paints it.
    i->OnMeasureItem = MapMenuMeasureItem;
    i->OnDrawItem = MapMenuDrawItem;
    return i;
  };
  N1 = item("Новое состояние", [this](vcl::TObject* s) { N1Click(s); });
  N3 = item("Удалить состояние", [this](vcl::TObject* s) { N3Click(s); });

  StatusBar1 = vcl::NewComponent<vcl::TStatusBar>(this);
  StatusBar1->SetParent(this);
  StatusBar1->SetBounds(0, 194, 242, 19);
  StatusBar1->SetAlign(vcl::alBottom);
  StatusBar1->Panels() = {vcl::TStatusPanel{"", 150, vcl::taLeftJustify}, vcl::TStatusPanel{"", 50, vcl::taLeftJustify}};
  StatusBar1->PanelsChanged();

  StatusList = vcl::NewComponent<vcl::TDrawGrid>(this);
  StatusList->SetParent(this);
  StatusList->SetBounds(170, 0, 72, 194);
  StatusList->SetAlign(vcl::alRight);
  StatusList->SetColCount(1);
  StatusList->SetRowCount(1);
  StatusList->SetFixedCols(0);
  StatusList->SetFixedRows(0);
  StatusList->SetDefaultColWidth(48);
  StatusList->SetDefaultRowHeight(48);
  StatusList->SetScrollBars(vcl::ssVertical);
  StatusList->SetPopupMenu(PopupMenu1);
  StatusList->OnClick = [this](vcl::TObject* s) { StatusListClick(s); };
  StatusList->OnDrawCell = [this](vcl::TObject*, int, int r, vcl::TRect rect, vcl::TGridDrawState) {
    StatusListDrawCell(r, rect);
  };

  // Lies three pixels inside the bevel on each side: the bevel spans 7 to 163 across, the area 10
  // to 160.
  area_ = markedit::NewArea(
      this, vcl::Rect(10, 37, 160, 187), kAreaColor, [this](vcl::TObject*) { AreaPaint(); },
      [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int X, int Y) { AreaMouseDown(b, X, Y); },
      [this](vcl::TObject*, vcl::TShiftState s, int X, int Y) { AreaMouseMove(s, X, Y); },
      [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int X, int Y) { AreaMouseUp(b, X, Y); });
}

TCommEdit::~TCommEdit() {
  // The node window goes with its window before the form's controls.
  nodeEdit_.reset();
}

void TCommEdit::Execute(TMapComm* line, TMapMarks* marks, TMarksList* marksDialog) {
  line_ = line;
  marks_ = marks;
  marksDialog_ = marksDialog;
  zoom_ = 1;
  offsetX_ = offsetY_ = 0;
  picked_ = -1;
  // A null line still clears the view fields above, but no window is shown.
  if (!line) return;
  StatusList->SetRowCount(StateCount());
  const int current = line->States().GetCurrentState();
  // A negative index means that no state is current; the list then keeps its row.
  if (current >= 0) StatusList->SetRow(current);
  // Zoom is already 1 and cannot go lower, so this call only writes the 100% caption and repaints
  // the area.
  ZoomOutClick(SpeedButton5);
  // The destructor puts the old flag back on every way out of ShowModal, an exception included.
  // The old value is read before Selected is set below.
  struct TNodesShown {
    TMapComm* line;
    uint8_t old;
    ~TNodesShown() { line->Selected = old; }
  } restore{line, line->Selected};
  line->Selected = 1;
  ShowModal();
}

int TCommEdit::StateCount() const { return line_ ? line_->States().GetCount() : 0; }

void TCommEdit::StatesChanged() {
  StatusList->SetRowCount(StateCount());
  area_->Repaint();
  StatusList->Repaint();
}

void TCommEdit::Origin(int32_t& x, int32_t& y) const {
  x = y = 0;
  if (!line_) return;
  if (TMapCommNode* first = line_->GetNode(0)) {
    x = first->X;
    y = first->Y;
  } else {
    x = line_->X;
    y = line_->Y;
  }
}

// Area pixels to map coordinates: pixels are divided by the zoom, while the offset is already in
// map units. With the first node at X 100, zoom 2 and offset 10, a click at 31 gives 100 + 15 - 10
// = 105. The sums are made in 64 bits and clamped, since a node near the 32-bit limit would
// otherwise overflow.
void TCommEdit::MapPoint(int X, int Y, int32_t& mx, int32_t& my) const {
  int32_t fx = 0, fy = 0;
  Origin(fx, fy);
  mx = Clamp32(int64_t(fx) + X / zoom_ - offsetX_);
  my = Clamp32(int64_t(fy) + Y / zoom_ - offsetY_);
}

void TCommEdit::AreaPaint() {
  markedit::PaintArea(*area_, kAreaColor, [this](vcl::TCanvas& c, int width, int height) {
    if (!line_) return;
    // Clicks are mapped from the first node: the picture starts there too.
    int32_t fx = 0, fy = 0;
    Origin(fx, fy);
    // The corner passed here is the point MapPoint gives for pixel 0, 0; changing one without the
    // other would make clicks miss the nodes. The zoom goes over as a percentage, so 2 becomes
    // 200.
    line_->Draw(c.Handle(), Clamp32(int64_t(fx) - offsetX_), Clamp32(int64_t(fy) - offsetY_), width, height,
                float(zoom_ * 100));
  });
}

void TCommEdit::AreaMouseDown(vcl::TMouseButton Button, int X, int Y) {
  if (!line_) return;
  int32_t mx = 0, my = 0;
  MapPoint(X, Y, mx, my);
  if (Button == vcl::mbLeft && TBNode->Down()) {
    line_->AddNode(mx, my);
    StatusList->SetRowCount(StateCount());
  }
  if (TBSelect->Down()) {
    // Any button picks here: the left one to drag the node, the right one to open its window on
    // release.
    picked_ = line_->NodeAt(mx, my);
    // The first node anchors the line: it is neither dragged nor edited here.
    if (picked_ == 0) picked_ = -1;
  }
  // The starting point for the dragging or panning that AreaMouseMove may do next.
  lastX_ = X;
  lastY_ = Y;
  area_->Repaint();
}

void TCommEdit::AreaMouseMove(vcl::TShiftState Shift, int X, int Y) {
  if (Shift.Contains(vcl::ssRight)) {
    markedit::Pan(X, Y, zoom_, offsetX_, offsetY_, lastX_, lastY_);
    area_->Repaint();
  } else if (line_ && TBSelect->Down() && Shift.Contains(vcl::ssLeft) && picked_ >= 0) {
    if (TMapCommNode* node = line_->GetNode(picked_)) {
      // Whole map units only. A shorter move leaves lastX_ or lastY_ as it was, so slow motion
      // adds up: at zoom 4 a step of 3 pixels gives 0, and a second one gives 6 / 4 = 1. Each axis
      // is kept apart for the same reason.
      const int dx = (X - lastX_) / zoom_, dy = (Y - lastY_) / zoom_;
      if (dx != 0) lastX_ = X;
      if (dy != 0) lastY_ = Y;
      if (dx != 0 || dy != 0) {
        const int count = line_->GetNodesCount();
        line_->MoveNode(picked_, Clamp32(int64_t(node->X) + dx), Clamp32(int64_t(node->Y) + dy));
        // A node dropped on its neighbour merges away: the index would name another.
        if (line_->GetNodesCount() != count) picked_ = -1;
        area_->Repaint();
      }
    } else {
      picked_ = -1;
    }
  }
  // The position is shown relative to the view's origin, not as a map coordinate: MapPoint's sum
  // without the origin.
  StatusBar1->Panels()[0].Text =
      "   X= " + vcl::IntToStr(X / zoom_ - offsetX_) + "   Y= " + vcl::IntToStr(Y / zoom_ - offsetY_);
  StatusBar1->PanelsChanged();
}

void TCommEdit::AreaMouseUp(vcl::TMouseButton Button, int X, int Y) {
  if (Button == vcl::mbRight && line_ && picked_ >= 0)
    if (TMapCommNode* node = line_->GetNode(picked_))
      nodeEdit_->Show(node, Left() + area_->Left() + X, Top() + area_->Top() + Y + 36);
  // Any release ends the pick, so a later move cannot drag a node chosen by an earlier press.
  picked_ = -1;
}

void TCommEdit::StatusListDrawCell(int ARow, vcl::TRect Rect) {
  // The list is created with one row, whether or not the line has a state; a row with no state
  // behind it is left unpainted.
  if (!line_ || ARow >= StateCount()) return;
  const bool selected = ARow == StatusList->Row();
  const TMapMark* mark = marks_ ? marks_->GetMark(line_->States().GetMarkIndex(ARow)) : nullptr;
  DrawMarkCell(StatusList->Canvas(), Rect, mark, selected ? kSelectedColor : vcl::clWhite);
}

void TCommEdit::StatusListClick(vcl::TObject*) {
  const int row = StatusList->Row();
  if (!line_ || row >= StateCount()) return;
  // Makes the clicked state the line's current one; the area is redrawn because the line may now
  // look different.
  line_->SetStatus(row);
  area_->Repaint();
  StatusList->Repaint();
}

void TCommEdit::N1Click(vcl::TObject*) {
  if (!line_ || !marksDialog_) return;
  // The dialog can also change the library itself, so the views are refreshed below even when no
  // mark was chosen.
  const int mark = marksDialog_->Execute(marks_.Get(), 0);
  if (mark >= 0) {
    line_->SetMarkIndex(mark);
    // A mark the line's library lacks leaves the line without one: no state for it.
    if (line_->MarkIndex != mark) {
      StatesChanged();
      return;
    }
    // Flags that a state already has: that state takes the mark chosen now.
    const int current = line_->States().GetCurrentState();
    if (current >= 0)
      line_->States().SetMarkIndex(current, line_->MarkIndex);
    else
      line_->AddState();
  }
  StatesChanged();
}

void TCommEdit::N3Click(vcl::TObject*) {
  const int row = StatusList->Row();
  // The selected row may have no state behind it, so the index is checked before the deletion.
  if (!line_ || row >= StateCount()) return;
  line_->States().Delete(row);
  StatesChanged();
}

// Zoom stays from 1 to 4. The lower bound also keeps the divisions by zoom_ in MapPoint and
// AreaMouseMove from dividing by zero.
void TCommEdit::ZoomOutClick(vcl::TObject*) {
  if (zoom_ > 1) --zoom_;
  SetCaption(MapText("Редактор объекта (") + vcl::IntToStr(zoom_ * 100) + "%)");
  area_->Repaint();
}

void TCommEdit::ZoomInClick(vcl::TObject*) {
  // The offset is in map units, so the point in the area's top left corner stays put while the
  // picture grows.
  if (zoom_ < 4) ++zoom_;
  SetCaption(MapText("Редактор объекта (") + vcl::IntToStr(zoom_ * 100) + "%)");
  area_->Repaint();
}
