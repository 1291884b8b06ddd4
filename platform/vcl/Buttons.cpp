/*
 * Draws the glyph and caption of two kinds of button and keeps the pressed, held-down and grouped
 * state of the second. Mouse down and up change only pressed_, while a click or SetDown changes
 * down_; Paint shows either one as the same sunken look. A group has no object of its own: its
 * members are found by walking the parent's controls for an equal group index, so a button without
 * a parent has no siblings.
 */
#include "platform/vcl/Buttons.h"

namespace vcl {
void TBitBtn::PaintContent(TCanvas& cv, TRect r) {
  if (glyph_.Empty()) {
    TButton::PaintContent(cv, r);
    return;
  }
  TSize text = Caption().empty() ? TSize{} : MeasureText(cv.Font(), Caption());
  int gap = Caption().empty() ? 0 : 4;
  // Glyph, gap and text are centred as one block. A 16 pixel glyph with a 30 pixel text makes 50,
  // so in a rectangle 75 wide the block starts 12 pixels in and the text 20 further on.
  int total = glyph_.Width() + gap + text.cx;
  int x = r.Left + (r.Width() - total) / 2;
  bool was = glyph_.Transparent();
  // Transparency is switched on for this one draw and then restored, because Glyph() hands out the
  // same bitmap and its users expect their own setting.
  glyph_.SetTransparent(true);
  cv.Draw(x, r.Top + (r.Height() - glyph_.Height()) / 2, glyph_);
  glyph_.SetTransparent(was);
  if (Caption().empty()) return;
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(Enabled() ? clBtnText : clGrayText);
  int tx = x + glyph_.Width() + gap;
  cv.TextRect(r, tx, r.Top + (r.Height() - text.cy) / 2, Caption());
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetFlat(bool on) {
  flat_ = on;
  Invalidate();
}

void TSpeedButton::SetGroupIndex(int g) {
  groupIndex_ = g;
  if (g == 0) SetDown(false);
}

void TSpeedButton::SetAllowAllUp(bool on) {
  allowAllUp_ = on;
  // The setting belongs to the whole group, so it is copied to the siblings; without a parent it
  // stays on this button.
  if (!Parent()) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* s = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); s && s->groupIndex_ == groupIndex_)
      s->allowAllUp_ = on;
}

void TSpeedButton::RaiseSiblings() {
  if (!Parent()) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    auto* s = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
    if (s && s != this && s->groupIndex_ == groupIndex_ && s->down_) {
      // Written directly, since SetDown would refuse to raise a button whose group does not allow
      // all up.
      s->down_ = false;
      s->Invalidate();
    }
  }
}

void TSpeedButton::SetDown(bool on) {
  // Without a group there is nothing to hold down, so a request to go down turns into one to go
  // up.
  if (groupIndex_ == 0) on = false;
  if (on == down_) return;
  // The down button of a group stays down unless the group allows all up.
  if (!on && !allowAllUp_) return;
  down_ = on;
  if (on) RaiseSiblings();
  Invalidate();
}

void TSpeedButton::Click() {
  if (groupIndex_ != 0) {
    if (!down_) {
      down_ = true;
      RaiseSiblings();
    } else if (allowAllUp_) {
      down_ = false;
    }
    Invalidate();
  }
  // Comes last, so whatever the inherited click runs already sees the new Down.
  TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    pressed_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TSpeedButton::MouseHoverChanged(bool) {
  // Only a flat button has a frame that comes and goes with the mouse.
  if (flat_) Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  bool sunk = down_ || pressed_;
  bool hot = Screen()->ControlUnderMouse() == this;
  if (!flat_) {
    cv.Brush().SetColor(clBtnFace);
    cv.FillRect(r);
  }
  if (sunk) Frame3D(cv, r, clBtnShadow, clBtnHighlight);
  else if (!flat_ || hot) Frame3D(cv, r, clBtnHighlight, clBtnShadow);
  int shift = sunk ? 1 : 0;
  if (!glyph_.Empty()) {
    bool was = glyph_.Transparent();
    glyph_.SetTransparent(true);
    int gx = (r.Width() - glyph_.Width()) / 2 + shift, gy = (r.Height() - glyph_.Height()) / 2 + shift;
    // Beside a caption the glyph moves to the left edge: 16 pixels wide, it covers 4 to 20, and
    // the text rectangle starts at 16 + 4 = 20.
    if (!Caption().empty()) gx = 4 + shift;
    cv.Draw(gx, gy, glyph_);
    glyph_.SetTransparent(was);
  }
  if (Caption().empty()) return;
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(Enabled() ? clBtnText : clGrayText);
  // All four sides move by shift, so the centred caption moves a full pixel with the glyph; moving
  // only the left side would move it by half.
  TRect text{r.Left + shift + (glyph_.Empty() ? 0 : glyph_.Width() + 4), r.Top + shift, r.Right + shift,
             r.Bottom + shift};
  DrawTextIn(cv, text, Caption(), taCenter, tlCenter, false);
}
}  // namespace vcl
