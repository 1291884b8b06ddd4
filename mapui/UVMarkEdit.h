#pragma once
// The mark editor "Редактор значка": one vector mark drawn figure by figure
// (two clicks make a figure), figures picked with a click and reshaped by
// their point handles; zoom 100 % to 400 %, the right button pans. Every
// change goes into the mark at once.
#include <functional>

#include "mapmodel/MapMarks.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Spin.h"

class TVMarkEdit : public vcl::TForm {
 public:
  static constexpr vcl::TColor kAreaColor = 0x7F7F7F;

  explicit TVMarkEdit(vcl::TComponent* AOwner);
  ~TVMarkEdit() override;

  // Shows the mark modally; no figure stays selected afterwards.
  void Edit(TMapMark* mark);

  vcl::TSpeedButton* SpeedButton5;
  vcl::TSpeedButton* SpeedButton6;
  vcl::TBevel* Bevel1;
  vcl::TSpeedButton* TBSelect;
  vcl::TSpeedButton* TBLine;
  vcl::TSpeedButton* TBRect;
  vcl::TSpeedButton* TBRect1;
  vcl::TSpeedButton* TBEllipse;
  vcl::TSpeedButton* TBArc;
  vcl::TSpeedButton* TBTriangle;
  vcl::TSpeedButton* TBClear;
  vcl::TSpeedButton* SpeedButton1;
  vcl::TPanel* Color1;
  vcl::TPanel* Color2;
  vcl::TSpinEdit* CSpinEdit1;
  vcl::TStatusBar* StatusBar1;
  vcl::TColorDialog* ColorDialog1;

  vcl::TForm& Area() const { return *area_; }
  TMapMark* Mark() const { return mark_.Get(); }
  int Zoom() const { return zoom_; }
  int OffsetX() const { return offsetX_; }
  int OffsetY() const { return offsetY_; }
  // What a new figure gets; -1 is none (no outline, hollow).
  int32_t PenColor() const { return penColor_; }
  int32_t FillColor() const { return fillColor_; }

  void ToolClick(vcl::TObject* Sender);
  void ZoomOutClick(vcl::TObject* Sender);
  void ZoomInClick(vcl::TObject* Sender);
  void TBClearClick(vcl::TObject* Sender);
  // "Очистить значек": every figure goes.
  void ClearMarkClick(vcl::TObject* Sender);
  void ColorClick(vcl::TObject* Sender);
  void CSpinEdit1Change(vcl::TObject* Sender);

 private:
  void AreaPaint();
  void AreaMouseDown(vcl::TMouseButton Button, int X, int Y);
  void AreaMouseMove(vcl::TShiftState Shift, int X, int Y);
  void AreaMouseUp();
  void MarkPoint(int X, int Y, int32_t& mx, int32_t& my) const;
  void AddFigure(int32_t mx, int32_t my);
  void ShowColors();
  void SetCaptionZoom();
  vcl::TSpeedButton* Tool(int left, int top, const char* hint, int glyph);
  TMapFigure* Selected() const;

  vcl::TForm* area_;
  TMapPtr<TMapMark> mark_;
  int zoom_;
  int offsetX_, offsetY_;
  int lastX_, lastY_;
  // 0 none, 1 to 4 the point dragged, -1 pressed on a handle off every point.
  int drag_;
  int firstX_, firstY_;
  int32_t penColor_;
  int32_t fillColor_;
  // The spin edit shows a figure's width: that is no change of it.
  bool showing_;
};

namespace markedit {
// A figure's point k (1 to 4).
int32_t& PointX(TMapFigure& f, int k);
int32_t& PointY(TMapFigure& f, int k);
// Whether point k is a handle of the figure's type.
bool IsHandle(const TMapFigure& f, int k);
// The area's pan: offsets grow by the pointer step over the zoom, never above
// 0; the last pointer coordinate moves only with a non-zero step.
void Pan(int X, int Y, int zoom, int& offsetX, int& offsetY, int& lastX, int& lastY);
// A tool button's glyph (0 zoom out, 1 zoom in, 2 select, 3 line, ...).
void PaintToolGlyph(vcl::TBitmap& b, int glyph);
// The drawing area of the mark and line-state editors: a borderless child
// form of the dialog at bounds, in colour, whose paint and mouse go to the editor.
vcl::TForm* NewArea(vcl::TWinControl* dialog, vcl::TRect bounds, vcl::TColor colour, vcl::TNotifyEvent paint,
                    vcl::TMouseEvent down, vcl::TMouseMoveEvent move, vcl::TMouseEvent up);
// Paints the area through a picture of its client size filled with colour
// (no flicker while dragging); draw adds the content.
void PaintArea(vcl::TForm& area, vcl::TColor colour,
               const std::function<void(vcl::TCanvas& c, int width, int height)>& draw);
}  // namespace markedit
