/*
 * Pairs a button of two halves with a text edit, so a number can be stepped by mouse or keyboard.
 * The number is stored only as the edit's text: Value parses and clamps it on each read, and
 * SetValue writes a clamped number back. The button knows nothing of numbers; its two events are
 * bound in the edit's constructor to the same step that the arrow keys take.
 */
#include "platform/vcl/Spin.h"

#include <algorithm>

namespace vcl {
TSpinButton::TSpinButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 15, 20); }

void TSpinButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (Y < ClientHeight() / 2) {
    if (OnUpClick) OnUpClick(this);
  } else if (OnDownClick) {
    OnDownClick(this);
  }
}

void TSpinButton::Paint() {
  TCanvas& cv = Canvas();
  int w = ClientWidth(), h = ClientHeight(), mid = h / 2;
  cv.Brush().SetColor(clBtnFace);
  cv.FillRect(ClientRect());
  Frame3D(cv, {0, 0, w, mid}, clBtnHighlight, cl3DDkShadow);
  Frame3D(cv, {0, mid, w, h}, clBtnHighlight, cl3DDkShadow);
  cv.Pen().SetColor(clBtnText);
  int cx = w / 2;
  // Rows are 1, 3 and 5 pixels wide; the upper arrow widens downwards, the lower one upwards.
  for (int i = 0; i < 3; ++i) {
    cv.MoveTo(cx - i, mid / 2 - 1 + i);
    cv.LineTo(cx + i + 1, mid / 2 - 1 + i);
    cv.MoveTo(cx - i, mid + (h - mid) / 2 + 1 - i);
    cv.LineTo(cx + i + 1, mid + (h - mid) / 2 + 1 - i);
  }
}

TSpinEdit::TSpinEdit(TComponent* AOwner) : TEdit(AOwner) {
  button_ = NewComponent<TSpinButton>(this);
  button_->SetBounds(Width() - 17, 0, 15, Height() - 4);
  button_->SetAnchors({akTop, akRight, akBottom});
  button_->SetParent(this);
  button_->OnUpClick = [this](TObject*) { SetValue(Value() + increment_); };
  button_->OnDownClick = [this](TObject*) { SetValue(Value() - increment_); };
  SetText("0");
}

int TSpinEdit::Clamp(int v) const {
  if (minValue_ == 0 && maxValue_ == 0) return v;
  // std::clamp needs ordered bounds: with a minimum of 5 and the maximum still 0, the range
  // becomes 5..5.
  return std::clamp(v, minValue_, std::max(minValue_, maxValue_));
}

// Text that does not parse, such as a lone "-", reads as minValue_.
int TSpinEdit::Value() const { return Clamp(StrToIntDef(Text(), minValue_)); }

void TSpinEdit::SetValue(int v) { SetText(IntToStr(Clamp(v))); }

void TSpinEdit::SetMinValue(int v) {
  minValue_ = v;
  // Rewrites the text so that it obeys the new limit at once.
  SetValue(Value());
}

void TSpinEdit::SetMaxValue(int v) {
  maxValue_ = v;
  SetValue(Value());
}

void TSpinEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TEdit::KeyDown(Key, Shift);
  if (Key == VK_UP) SetValue(Value() + increment_);
  if (Key == VK_DOWN) SetValue(Value() - increment_);
}

void TSpinEdit::KeyPress(char& Key) {
  // Only what can be part of a number gets in.
  bool number = (Key >= '0' && Key <= '9') || Key == '-' || Key == '+' || Key == '\b';
  if (!number && static_cast<unsigned char>(Key) >= ' ') Key = 0;
  TEdit::KeyPress(Key);
}
}  // namespace vcl
