#include "platform/vcl/HintWindow.h"

#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/StdCtrls.h"

namespace vcl {
namespace {
constexpr int kPad = 3;
// Where the hint sits below the mouse's hot spot, as the system puts it.
constexpr int kBelowCursor = 20;

class THintManager {
 public:
  void Moved(TPoint screen) {
    if (!HintSettings().ShowHint) return;
    TControl* over = Screen()->ControlUnderMouse();
    AnsiString text = over ? Screen()->CurrentHint() : AnsiString();
    at_ = screen;
    if (over == control_ && text == text_) return;
    control_ = over;
    text_ = text;
    bool showing = ShownHintWindow() != nullptr;
    Hide();
    if (text_.empty()) {
      // Hints go on showing at once for a moment after the mouse leaves one.
      if (showing) recent_ = true;
      else StopTimer();
      return;
    }
    Start(recent_ || showing ? HintSettings().HintShortPause : HintSettings().HintPause, false);
  }

  void Cancel() {
    control_ = nullptr;
    text_.clear();
    recent_ = false;
    Hide();
    StopTimer();
  }

  THintWindow* Window() const { return window_ && window_->Visible() ? window_.get() : nullptr; }

 private:
  void Start(uint32_t ms, bool hiding) {
    if (!timer_) {
      timer_ = std::make_unique<TTimer>(nullptr);
      timer_->OnTimer = [this](TObject*) { Tick(); };
    }
    hiding_ = hiding;
    timer_->SetEnabled(false);
    timer_->SetInterval(std::max<uint32_t>(ms, 1));
    timer_->SetEnabled(true);
  }
  void StopTimer() {
    if (timer_) timer_->SetEnabled(false);
  }

  void Tick() {
    StopTimer();
    if (hiding_) {
      Hide();
      recent_ = false;
      return;
    }
    // Still over the same control with the same text?
    if (!control_ || Screen()->ControlUnderMouse() != control_ || Screen()->CurrentHint() != text_) return;
    if (!window_) window_ = std::make_unique<THintWindow>(nullptr);
    TRect r = window_->CalcHintRect(text_);
    int x = at_.X, y = at_.Y + kBelowCursor;
    // Kept on the screen.
    x = std::clamp(x, 0, std::max(0, Screen()->Width() - r.Width()));
    if (y + r.Height() > Screen()->Height()) y = std::max(0, at_.Y - r.Height() - 4);
    window_->ActivateHint({x, y, x + r.Width(), y + r.Height()}, text_);
    recent_ = true;
    Start(HintSettings().HintHidePause, true);
  }

  void Hide() {
    if (window_ && window_->Visible()) window_->Hide();
  }

  std::unique_ptr<THintWindow> window_;
  std::unique_ptr<TTimer> timer_;
  TControl* control_ = nullptr;  // compared, never followed
  AnsiString text_;
  TPoint at_{};
  bool hiding_ = false;
  bool recent_ = false;
};

THintManager& Manager() {
  static THintManager* m = new THintManager();
  return *m;
}
}  // namespace

THintSettings& HintSettings() {
  static THintSettings s;
  return s;
}

THintWindow* ShownHintWindow() { return Manager().Window(); }
void HintMouseMoved(TPoint screen) { Manager().Moved(screen); }
void CancelHint() { Manager().Cancel(); }

THintWindow::THintWindow(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetShowWithoutActivation(true);
  SetColor(clInfoBk);
  Font().SetColor(clInfoText);
}

TRect THintWindow::CalcHintRect(const AnsiString& text) {
  std::vector<AnsiString> lines = WrapText(Font(), text, 1 << 20, false);
  int w = 0, h = 0;
  for (const AnsiString& line : lines) {
    TSize s = MeasureText(Font(), line.empty() ? AnsiString(" ") : line);
    w = std::max(w, s.cx);
    h += s.cy;
  }
  return {0, 0, w + 2 * kPad + 2, h + 2 * kPad};
}

void THintWindow::ActivateHint(const TRect& rect, const AnsiString& text) {
  SetCaption(text);
  SetBoundsRect(rect);
  if (!Visible()) Show();
  Invalidate();
}

void THintWindow::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  cv.Brush().SetColor(Color());
  cv.Brush().SetStyle(bsSolid);
  cv.Pen().SetColor(clBlack);
  cv.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  cv.Brush().SetStyle(bsClear);
  cv.Font().Assign(Font());
  TRect text{r.Left + kPad + 1, r.Top + kPad, r.Right - kPad, r.Bottom - kPad};
  DrawTextIn(cv, text, Caption(), taLeftJustify, tlTop, false);
}
}  // namespace vcl
