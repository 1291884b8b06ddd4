#pragma once
// Buttons with glyphs: the bit button and the speed button (flat, grouped, held down).
#include "platform/vcl/StdCtrls.h"

namespace vcl {
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner) : TButton(AOwner) {}
  // The glyph, drawn transparent left of the caption.
  TBitmap& Glyph() { return glyph_; }

 protected:
  void PaintContent(TCanvas& canvas, TRect r) override;

 private:
  TBitmap glyph_;
};

// Speed buttons of one parent and one group index other than 0 are exclusive:
// one is down at a time, and with AllowAllUp a click on the down one raises it.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  bool Flat() const { return flat_; }
  void SetFlat(bool on);
  TBitmap& Glyph() { return glyph_; }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g);
  bool Down() const { return down_; }
  // In code: no click.
  void SetDown(bool on);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool on);

  void Click() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint() override;
  void MouseHoverChanged(bool inside) override;

 private:
  void RaiseSiblings();
  bool flat_ = false;
  TBitmap glyph_;
  int groupIndex_ = 0;
  bool down_ = false;
  bool allowAllUp_ = false;
  bool pressed_ = false;
};
}  // namespace vcl
