#pragma once
// The line-state editor "Редактор объекта": one communication line drawn
// enlarged from its first node; nodes are added and dragged, a right click
// opens the node window, and the list on the right keeps the line's states
// (a mark of the library with the node flags of that moment).
#include <memory>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapui/NodeEdit.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Menus.h"

class TMarksList;

class TCommEdit : public vcl::TForm {
 public:
  static constexpr vcl::TColor kAreaColor = 0x7F7F7F;
  static constexpr vcl::TColor kSelectedColor = 0xCFFFCF;

  explicit TCommEdit(vcl::TComponent* AOwner);
  ~TCommEdit() override;

  // Shows the line modally; marksDialog chooses the mark of a new state. The
  // line shows its nodes only while the dialog is open.
  void Execute(TMapComm* line, TMapMarks* marks, TMarksList* marksDialog);

  vcl::TBevel* Bevel1;
  vcl::TSpeedButton* SpeedButton5;
  vcl::TSpeedButton* SpeedButton6;
  vcl::TSpeedButton* TBSelect;
  vcl::TSpeedButton* TBNode;
  vcl::TDrawGrid* StatusList;
  vcl::TStatusBar* StatusBar1;
  vcl::TPopupMenu* PopupMenu1;
  vcl::TMenuItem* N1;
  vcl::TMenuItem* N3;

  vcl::TForm& Area() const { return *area_; }
  TNodeEdit& NodeEditor() const { return *nodeEdit_; }
  TMapComm* Line() const { return line_.Get(); }
  int Zoom() const { return zoom_; }
  int OffsetX() const { return offsetX_; }
  int OffsetY() const { return offsetY_; }
  int PickedNode() const { return picked_; }

  void ZoomOutClick(vcl::TObject* Sender);
  void ZoomInClick(vcl::TObject* Sender);
  void StatusListClick(vcl::TObject* Sender);
  void N1Click(vcl::TObject* Sender);
  void N3Click(vcl::TObject* Sender);

 private:
  void AreaPaint();
  void AreaMouseDown(vcl::TMouseButton Button, int X, int Y);
  void AreaMouseMove(vcl::TShiftState Shift, int X, int Y);
  void AreaMouseUp(vcl::TMouseButton Button, int X, int Y);
  void StatusListDrawCell(int ARow, vcl::TRect Rect);
  // The view's origin: the first node (the box corner of a line without nodes).
  void Origin(int32_t& x, int32_t& y) const;
  void MapPoint(int X, int Y, int32_t& mx, int32_t& my) const;
  int StateCount() const;
  void StatesChanged();

  vcl::TForm* area_;
  TMapPtr<TMapComm> line_;
  TMapPtr<TMapMarks> marks_;
  int zoom_;
  int offsetX_, offsetY_;
  int lastX_, lastY_;
  int picked_;
  std::unique_ptr<TNodeEdit> nodeEdit_;
  TMarksList* marksDialog_;
};
