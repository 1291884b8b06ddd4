#pragma once
// Hints: a small window with a control's Hint, shown when the mouse rests
// over a control that shows hints, following it from control to control,
// gone on a press, a key, a move to where no hint is, or after a while.
#include <memory>

#include "platform/vcl/Forms.h"

namespace vcl {
class THintWindow : public TForm {
 public:
  explicit THintWindow(TComponent* AOwner);
  // Room for the text, lines broken at line ends.
  TRect CalcHintRect(const AnsiString& text);
  // Shows the text at rect (screen) without taking the activation.
  void ActivateHint(const TRect& rect, const AnsiString& text);
  bool MouseTransparent() const override { return true; }

 protected:
  void Paint() override;
};

// The application's hint settings, and what shows now.
struct THintSettings {
  bool ShowHint = true;
  uint32_t HintPause = 500;       // ms the mouse rests before the first hint
  uint32_t HintShortPause = 50;   // ms before the next one while hints show
  uint32_t HintHidePause = 2500;  // ms a hint shows
};
THintSettings& HintSettings();
// The window showing a hint now, or null.
THintWindow* ShownHintWindow();

// Called by the input path: the mouse moved (after the control under it had
// its move), and something that ends a hint happened (a press, a key).
void HintMouseMoved(TPoint screen);
void CancelHint();
}  // namespace vcl
