#pragma once
// Spin buttons (an up and a down half) and spin edits (a number with limits).
#include "platform/vcl/StdCtrls.h"

namespace vcl {
class TSpinButton : public TWinControl {
 public:
  explicit TSpinButton(TComponent* AOwner);
  TNotifyEvent OnUpClick;
  TNotifyEvent OnDownClick;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint() override;
};

// Value stays within MinValue..MaxValue unless both are 0; the arrows and the
// Up and Down keys step it by Increment; typing is taken as the number.
class TSpinEdit : public TEdit {
 public:
  explicit TSpinEdit(TComponent* AOwner);
  int Value() const;
  void SetValue(int v);
  int MinValue() const { return minValue_; }
  void SetMinValue(int v);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v);
  int Increment() const { return increment_; }
  void SetIncrement(int i) { increment_ = i; }
  TSpinButton& Button() { return *button_; }
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  int Clamp(int v) const;
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
  TSpinButton* button_ = nullptr;
};
}  // namespace vcl
