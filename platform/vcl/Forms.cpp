#include "platform/vcl/Forms.h"

#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/Menus.h"

namespace vcl {
namespace {
// Answers a reference, so callers assign the main form through it as well as read it.
TForm*& TheMainForm() {
  static TForm* form = nullptr;
  return form;
}

// Built in static storage and never destroyed, so the handler can still be reached while other
// static objects are torn down at exit.
TModalFormHandler& TheModalHandler() {
  alignas(TModalFormHandler) static unsigned char storage[sizeof(TModalFormHandler)];
  static auto* h = ::new (storage) TModalFormHandler();
  return *h;
}

// The main form has precedence; after it the search follows Screen's list, where BecomeActive puts
// the latest active form first.
TForm* FindMDIForm() {
  TForm* main = MainForm();
  if (main && main->FormStyle() == fsMDIForm) return main;
  for (int i = 0; i < Screen()->FormCount(); ++i)
    if (Screen()->Forms(i)->FormStyle() == fsMDIForm) return Screen()->Forms(i);
  return nullptr;
}

void CenterOver(TControl& form, const TRect& area) {
  form.SetBounds(area.Left + (area.Width() - form.Width()) / 2, area.Top + (area.Height() - form.Height()) / 2,
                 form.Width(), form.Height());
}

// What an MDI form leaves its children: its client rectangle less the bars
// aligned to its edges (tool bars, status bars), as a separate client window would.
TRect MDIChildArea(const TWinControl& mdi) {
  TRect area = mdi.ClientRect();
  for (int i = 0; i < mdi.ControlCount(); ++i) {
    TControl* c = mdi.Controls(i);
    if (!c->Visible() || dynamic_cast<TForm*>(c)) continue;
    switch (c->Align()) {
      case alTop: area.Top = std::max(area.Top, c->Top() + c->Height()); break;
      case alBottom: area.Bottom = std::min(area.Bottom, c->Top()); break;
      case alLeft: area.Left = std::max(area.Left, c->Left() + c->Width()); break;
      case alRight: area.Right = std::min(area.Right, c->Left()); break;
      default: break;
    }
  }
  area.Right = std::max(area.Right, area.Left);
  area.Bottom = std::max(area.Bottom, area.Top);
  return area;
}
}  // namespace

// Screen's list of forms and its active form.
struct FormAccess {
  static std::vector<TForm*>& Forms() { return Screen()->forms_; }
  static TForm*& Active() { return Screen()->activeForm_; }
};

TForm* MainForm() { return TheMainForm(); }
void SetMainForm(TForm* form) { TheMainForm() = form; }
void RegisterMainFormIfNone(TForm* form) {
  if (!TheMainForm()) TheMainForm() = form;
}
TComponent* ApplicationComponent() { return Application(); }

TModalFormHandler SetModalFormHandler(TModalFormHandler handler) {
  TModalFormHandler old = std::move(TheModalHandler());
  TheModalHandler() = std::move(handler);
  return old;
}
bool HasModalFormHandler() { return static_cast<bool>(TheModalHandler()); }

// ----- TControlScrollBar -----

int TControlScrollBar::Extent() const {
  return kind_ == sbHorizontal ? control_.ClientWidth() : control_.ClientHeight();
}

// The range has to exceed the extent: 240 in a client height of 240 needs no bar.
bool TControlScrollBar::IsScrollBarVisible() const { return visible_ && range_ > Extent(); }

void TControlScrollBar::SetRange(int r) {
  range_ = std::max(0, r);
  // Clamps the old position to the new range: with an extent of 240, cutting the range from 500 to
  // 300 takes position 200 back to 60.
  SetPosition(position_);
}

// Scrolling from 0 to 30 gives a delta of -30, so a child at top 100 moves to 70. Child positions
// therefore include the scroll offset.
void TControlScrollBar::SetPosition(int p) {
  p = std::clamp(p, 0, std::max(0, range_ - Extent()));
  int delta = position_ - p;
  if (delta == 0) return;
  position_ = p;
  for (int i = 0; i < control_.ControlCount(); ++i) {
    TControl* c = control_.Controls(i);
    // Aligned children get their place from the layout, not from scrolling.
    if (c->Align() != alNone) continue;
    if (kind_ == sbHorizontal) c->SetLeft(c->Left() + delta); else c->SetTop(c->Top() + delta);
  }
  control_.Invalidate();
}

// ----- TForm -----

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  // Calls the base version, so the form's own showing logic in SetVisible is not involved.
  TControl::SetVisible(false);
  SetBounds(0, 0, 320, 240);
  FormAccess::Forms().push_back(this);
}

TForm::~TForm() {
  if (OnDestroy) {
    try {
      TNotifyEvent handler = OnDestroy;
      handler(this);
    } catch (...) {
      Application()->HandleException(this);
    }
  }
  if (const TMenuBarTrack* t = MenuBarTrack(); t && t->Form == this) CloseMenuBar();
  auto& forms = FormAccess::Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (FormAccess::Active() == this) FormAccess::Active() = nullptr;
  if (TheMainForm() == this) TheMainForm() = nullptr;
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

int TForm::FrameWidth() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsSizeable:
    case bsSizeToolWin: return 4;
    default: return 3;
  }
}

int TForm::CaptionHeight() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsToolWindow:
    case bsSizeToolWin: return 16;
    default: return kCaptionHeight;
  }
}

// A sizeable form 320 wide has its box at {298, 6, 314, 20}. Without a caption or system menu the
// rectangle is empty, and NonClientHit then finds no point inside it.
TRect TForm::CloseBoxRect() const {
  int f = FrameWidth(), ch = CaptionHeight();
  if (ch == 0 || !borderIcons_.Contains(biSystemMenu)) return {};
  return {Width() - f - 18, f + 2, Width() - f - 2, f + ch - 3};
}

UINT TForm::NonClientHit(TPoint p) const {
  constexpr UINT kBorder = 18, kMenu = HTMENU;
  TRect ca = ClientArea();
  if (p.X >= ca.Left && p.X < ca.Right && p.Y >= ca.Top && p.Y < ca.Bottom) return HTCLIENT;
  TRect box = CloseBoxRect();
  if (p.X >= box.Left && p.X < box.Right && p.Y >= box.Top && p.Y < box.Bottom) return HTCLOSE;
  int f = FrameWidth(), ch = CaptionHeight();
  if (p.Y >= f && p.Y < f + ch && p.X >= f && p.X < Width() - f) return HTCAPTION;
  if (p.Y >= f + ch && p.Y < ca.Top && p.X >= f && p.X < Width() - f) return kMenu;
  return kBorder;
}

namespace {
// The bar's items side by side, each as wide as its caption in the menu font and a margin.
template <class F>
void ForEachBarItem(const TForm& form, TMainMenu* menu, F&& f) {
  if (!menu || form.MenuHeight() == 0) return;
  TBitmap scratch(1, 1);
  TCanvas& cv = scratch.Canvas();
  cv.Font().Assign(TFont());
  int top = form.FrameWidth() + form.CaptionHeight(), x = form.FrameWidth();
  TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    int w = cv.TextWidth(StripHotkey(item->Caption())) + 12;
    if (f(item, TRect{x, top, x + w, top + form.MenuHeight()})) return;
    x += w;
  }
}
}  // namespace

TMenuItem* TForm::MenuBarItemAt(TPoint p) const {
  TMenuItem* found = nullptr;
  ForEachBarItem(*this, menu_, [&](TMenuItem* item, const TRect& r) {
    if (p.X < r.Left || p.X >= r.Right || p.Y < r.Top || p.Y >= r.Bottom) return false;
    found = item;
    return true;
  });
  return found;
}

TRect TForm::MenuBarItemRect(const TMenuItem* want) const {
  TRect out;
  ForEachBarItem(*this, menu_, [&](TMenuItem* item, const TRect& r) {
    if (item != want) return false;
    out = r;
    return true;
  });
  return out;
}

// A press on a bar item drops it down (a press on the one dropped down closes
// it); an item without children runs.
void TForm::MenuBarPressed(TPoint p) {
  TMenuItem* item = MenuBarItemAt(p);
  const TMenuBarTrack* t = MenuBarTrack();
  bool wasOpen = t && t->Form == this && t->BarItem == item && !t->Levels.empty();
  CloseMenuBar();
  if (!item || !item->Enabled() || wasOpen) return;
  if (item->Count() == 0) {
    PickMenuItem(item);
    return;
  }
  EnterMenuBar(*this, *menu_, item, true, false);
}

// An MDI child shows no menu bar of its own; its shortcuts are reached through PreviewKeyDown of
// the MDI form.
int TForm::MenuHeight() const { return menu_ && formStyle_ != fsMDIChild ? kMenuBarHeight : 0; }

// A sizeable 320 x 240 form without a menu has the client area {4, 23, 316, 236}; a menu bar moves
// the top to 42. A window smaller than its frame gets an empty area.
TRect TForm::ClientArea() const {
  int f = FrameWidth();
  int top = f + CaptionHeight() + MenuHeight();
  TRect r{f, top, Width() - f, Height() - f};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TForm::SetBorderStyle(TFormBorderStyle s) {
  if (s == borderStyle_) return;
  // The client area keeps its size; the frame grows or shrinks around it.
  int cw = ClientWidth(), ch = ClientHeight();
  // The client size has to be read before this line, because the frame measures depend on the
  // style.
  borderStyle_ = s;
  SetClientWidth(cw);
  SetClientHeight(ch);
  Invalidate();
}

void TForm::SetFormStyle(TFormStyle s) {
  if (s == formStyle_) return;
  TFormStyle old = formStyle_;
  formStyle_ = s;
  // An MDI child lives inside its MDI form; any other style makes it a window of its own again.
  if (old == fsMDIChild && Parent()) {
    SetParent(nullptr);
  } else if (s == fsMDIChild && Visible() && !Parent()) {
    // Only a form already showing moves in here; a hidden one gets its parent in SetVisible.
    if (TForm* mdi = FindMDIForm()) SetParent(mdi);
  }
  // ZBand depends on the style, so a visible top-level form is stacked anew.
  if (!Parent() && Visible()) BringToFront();
}

void TForm::SetWindowState(TWindowState s) {
  if (s == windowState_) return;
  TWindowState old = windowState_;
  windowState_ = s;
  if (s == wsMaximized) {
    if (old == wsNormal) restoreBounds_ = BoundsRect();
    // A maximized window leaves the desktop's panels free.
    TRect area = !Parent() ? Screen()->WorkAreaRect()
                 : formStyle_ == fsMDIChild ? MDIChildArea(*Parent()) : Parent()->ClientRect();
    SetBoundsRect(area);
  } else if (s == wsNormal && old == wsMaximized) {
    SetBoundsRect(restoreBounds_);
  } else if (s == wsMinimized && old == wsNormal) {
    restoreBounds_ = BoundsRect();
  }
  Invalidate();
}

// The client height is read before the menu changes and set again afterwards, so the window grows
// or shrinks by the bar. The free notification lets Notification clear menu_ when the menu is
// destroyed first.
void TForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  int ch = ClientHeight();
  if (menu_) RemoveFreeNotification(menu_);
  menu_ = menu;
  if (menu_) FreeNotification(menu_);
  SetClientHeight(ch);
  Invalidate();
}

void TForm::SetAutoSize(bool on) {
  autoSize_ = on;
  ChildrenChanged();
}

void TForm::ChildrenChanged() {
  if (!autoSize_ || sizing_ || ControlCount() == 0) return;
  int right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // A client-aligned child takes its size from the form, so counting it would keep the form from
    // ever shrinking.
    if (!c->Visible() || c->Align() == alClient) continue;
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  // Both size changes below can lead back here; the flag ends such a nested call before it
  // measures a half-changed form.
  sizing_ = true;
  SetClientWidth(right);
  SetClientHeight(bottom);
  sizing_ = false;
}

void TForm::SetActiveControl(TWinControl* c) {
  if (c == activeControl_) return;
  if (activeControl_) RemoveFreeNotification(activeControl_);
  // Stored before SetFocus below: when that reports back through ChildFocused, the control is
  // already the current one and the call ends. An inactive form only remembers the control, and
  // BecomeActive focuses it later.
  activeControl_ = c;
  if (c) FreeNotification(c);
  if (c && Active() && c->CanFocus()) c->SetFocus();
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == menu_) menu_ = nullptr;
  if (AComponent == activeControl_) activeControl_ = nullptr;
}

// An MDI child counts as active when it is the front visible child of its parent, whether or not
// the parent itself is active.
bool TForm::Active() const {
  if (formStyle_ == fsMDIChild) {
    TForm* parent = MDIParent();
    return parent && parent->ActiveMDIChild() == this;
  }
  return FormAccess::Active() == this;
}

void TForm::ChildFocused(TWinControl* control) {
  // Focus on the form itself does not replace the remembered control.
  if (control != this) SetActiveControl(control);
}

void TForm::SetFocus() {
  // BecomeActive returns at once for a form that is already active, so the focus still has to be
  // set below.
  if (!Parent()) BecomeActive();
  if (activeControl_ && activeControl_->CanFocus()) {
    activeControl_->SetFocus();
    return;
  }
  if (CanFocus()) TWinControl::SetFocus();
}

// A docked form keeps the place its parent gave it. Centering over another form falls back to the
// screen when there is no such form or it is this one; poOwnerFormCenter tries the main form
// first.
void TForm::ApplyPosition() {
  if (Parent() && formStyle_ != fsMDIChild) return;
  TRect screen{0, 0, Screen()->Width(), Screen()->Height()};
  auto overForm = [&](TForm* other) {
    if (other && other != this) CenterOver(*this, other->BoundsRect()); else CenterOver(*this, screen);
  };
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter: CenterOver(*this, screen); break;
    case poMainFormCenter: overForm(MainForm()); break;
    case poOwnerFormCenter: {
      auto* owner = dynamic_cast<TForm*>(Owner());
      overForm(owner ? owner : MainForm());
      break;
    }
    case poDefault:
    case poDefaultPosOnly: Cascade(); break;
    default: break;
  }
}

// The window system's own choice of place: each new window a step right and
// down of the one before, back to the corner once it would leave the area.
void TForm::Cascade() {
  constexpr int kStep = kCaptionHeight + 5;
  int shown = 0;
  if (Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* f = dynamic_cast<TForm*>(Parent()->Controls(i));
      if (f && f != this && f->Visible() && f->FormStyle() == fsMDIChild) ++shown;
    }
  } else {
    for (TWinControl* w : TopLevelWindows()) {
      auto* f = dynamic_cast<TForm*>(w);
      if (f && f != this && f->Visible()) ++shown;
    }
  }
  TRect area = Parent() ? (formStyle_ == fsMDIChild ? MDIChildArea(*Parent()) : Parent()->ClientRect())
                       : TRect{0, 0, Screen()->Width(), Screen()->Height()};
  int steps = std::max(1, std::min((area.Width() - Width()) / kStep, (area.Height() - Height()) / kStep) + 1);
  int offset = (shown % steps) * kStep;
  SetBounds(area.Left + offset, area.Top + offset, Width(), Height());
}

void TForm::SetVisible(bool v) {
  if (v == Visible()) {
    // Showing a top-level form that is already visible brings it to activation.
    if (v && !Parent()) BecomeActive();
    return;
  }
  if (v && formStyle_ == fsMDIChild && !Parent()) {
    TForm* mdi = FindMDIForm();
    // Thrown before anything changes, so the form stays hidden and may be shown later.
    if (!mdi) throw EInvalidOperation("Cannot create form. No MDI forms are currently active");
    SetParent(mdi);
  }
  // Placement happens on the first showing only, and before the form becomes visible; later
  // showings keep the place it had.
  if (v && !shownOnce_) {
    shownOnce_ = true;
    ApplyPosition();
  }
  TControl::SetVisible(v);
}

void TForm::VisibleChanged() {
  TWinControl::VisibleChanged();
  if (Visible()) {
    if (!Parent() || formStyle_ == fsMDIChild) BringToFront();
    if (OnShow) OnShow(this);
    if (!Visible()) return;  // OnShow hid it again
    if (formStyle_ == fsMDIChild) {
      Activate();
    } else if (!Parent() && !showWithoutActivation_) {
      BecomeActive();
    }
    return;
  }
  if (const TMenuBarTrack* t = MenuBarTrack(); t && t->Form == this) CloseMenuBar();
  if (OnHide) OnHide(this);
  if (FormAccess::Active() != this) return;
  FormAccess::Active() = nullptr;
  Deactivate();
  // The next shown form takes over.
  for (TWinControl* w : TopLevelWindows()) {
    auto* f = dynamic_cast<TForm*>(w);
    if (f && f != this && f->Visible() && !f->ShowWithoutActivation() && (!ModalWindow() || ModalWindow() == f)) {
      f->BecomeActive();
      break;
    }
  }
}

void TForm::BecomeActive() {
  if (showWithoutActivation_) return;
  TForm*& active = FormAccess::Active();
  if (active == this) return;
  TForm* old = active;
  active = this;
  auto& forms = FormAccess::Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  forms.insert(forms.begin(), this);
  if (!Parent()) BringToFront();
  if (old) old->Deactivate();
  if (active != this) return;
  Activate();
  if (active != this) return;
  if (activeControl_ && activeControl_->CanFocus()) {
    activeControl_->SetFocus();
  } else if (CanFocus()) {
    TWinControl* f = FocusedControl();
    bool inside = false;
    for (TControl* c = f; c; c = c->Parent())
      if (c == this) inside = true;
    if (!inside) TWinControl::SetFocus();
  }
}

void TForm::Activate() {
  // The caption colour depends on Active, so the frame has to be painted again.
  Invalidate();
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivate() {
  Invalidate();
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::ActivateFromInput() {
  if (formStyle_ == fsMDIChild) {
    TForm* parent = MDIParent();
    // The front child is read before BringToFront, because the stacking order itself decides which
    // child is active.
    TForm* front = parent ? parent->ActiveMDIChild() : nullptr;
    if (front == this) return;
    BringToFront();
    if (front) front->Deactivate();
    Activate();
    return;
  }
  if (!Parent()) BecomeActive();
}

namespace {
// Offers Enter or Escape to the controls of a window, deepest last.
bool OfferDialogKey(TWinControl* w, uint16_t key, TShiftState shift) {
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    // Skips the whole branch, so a button in a hidden or disabled container gets no Enter or
    // Escape.
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->DialogKey(key, shift)) return true;
    if (auto* child = dynamic_cast<TWinControl*>(c); child && OfferDialogKey(child, key, shift)) return true;
  }
  return false;
}
}  // namespace

namespace {
// The focusable controls of a window in tab order, depth first.
void TabStops(TWinControl* w, std::vector<TWinControl*>& out) {
  for (int i = 0; i < w->TabChildCount(); ++i) {
    TWinControl* c = w->TabChild(i);
    // Forms docked inside are windows of their own: Tab stays out of them.
    if (!c->Visible() || !c->Enabled() || dynamic_cast<TForm*>(c)) continue;
    if (c->TabStop()) out.push_back(c);
    TabStops(c, out);
  }
}
}  // namespace

void TForm::SelectNext(bool forward) {
  std::vector<TWinControl*> stops;
  TabStops(this, stops);
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), FocusedControl());
  size_t n = stops.size();
  // Without a focused stop the start is chosen so that one step reaches the right end. With 3
  // stops, forward goes from 2 to (2 + 1) % 3 = 0 and backward from 0 to (0 + 3 - 1) % 3 = 2.
  size_t at = it == stops.end() ? (forward ? n - 1 : 0) : static_cast<size_t>(it - stops.begin());
  stops[forward ? (at + 1) % n : (at + n - 1) % n]->SetFocus();
}

bool TForm::PreviewKeyDown(uint16_t& Key, TShiftState Shift) {
  TMainMenu* bar = MenuHeight() > 0 ? menu_ : nullptr;
  if (MenuBarKeyDown(*this, bar, Key, Shift)) return true;
  if (menu_ && menu_ != bar && menu_->IsShortCut(Key, Shift)) return true;
  if (Key == VK_TAB && !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
    // Tab goes round the form that holds the focus (an MDI child's own controls).
    TForm* holder = this;
    for (TControl* c = FocusedControl(); c && c != this; c = c->Parent())
      if (auto* f = dynamic_cast<TForm*>(c)) {
        holder = f;
        break;
      }
    holder->SelectNext(!Shift.Contains(ssShift));
    return true;
  }
  if (Key == VK_RETURN || Key == VK_ESCAPE) {
    TWinControl* focused = FocusedControl();
    // A focused control that takes the key itself (a button, a memo) is asked first.
    if (focused && focused != this && focused->DialogKey(Key, Shift)) return true;
    if (OfferDialogKey(this, Key, Shift)) return true;
  }
  if (TForm* child = ActiveMDIChild(); child && child->menu_ && child->menu_->IsShortCut(Key, Shift)) return true;
  if (keyPreview_ && FocusedControl() != this && OnKeyDown) {
    OnKeyDown(this, Key, Shift);
    if (Key == 0) return true;
  }
  return false;
}

bool TForm::PreviewKeyPress(char& Key) {
  // The letters of a menu in use are its own.
  if (MenuBarKeyPress()) return true;
  if (keyPreview_ && FocusedControl() != this && OnKeyPress) {
    OnKeyPress(this, Key);
    if (Key == 0) return true;
  }
  return false;
}

bool TForm::PreviewKeyUp(uint16_t& Key, TShiftState Shift) {
  if (MenuBarKeyUp(*this, MenuHeight() > 0 ? menu_ : nullptr, Key, Shift)) return true;
  if (keyPreview_ && FocusedControl() != this && OnKeyUp) {
    OnKeyUp(this, Key, Shift);
    if (Key == 0) return true;
  }
  return false;
}

// An MDI form asks its visible children first. The first refusal ends the query, before the
// remaining children and the form's own OnCloseQuery are asked.
bool TForm::CloseQuery() {
  if (formStyle_ == fsMDIForm) {
    for (int i = 0; i < MDIChildCount(); ++i)
      if (!MDIChildren(i)->CloseQuery()) return false;
  }
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TForm::ReleaseForm() {
  if (Owner()) {
    Release();
    return;
  }
  // An unowned form belongs to whoever holds it; it can only be hidden here.
  Hide();
}

void TForm::Close() {
  if (modal_) {
    // Only marks the result; the loop in ShowModal sees it and calls CloseModal, which asks
    // CloseQuery.
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  // An MDI child without a minimize icon stays open unless OnClose chooses another action.
  if (formStyle_ == fsMDIChild) action = borderIcons_.Contains(biMinimize) ? caMinimize : caNone;
  DoClose(action);
  if (action == caNone) return;
  // For the main form, any action other than caNone ends the application, caMinimize included.
  if (MainForm() == this) {
    Application()->Terminate();
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: ReleaseForm(); break;
    default: break;
  }
}

void TForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  // A refused close resets the result, which keeps the loop in ShowModal running. caHide needs
  // nothing here, since ShowModal hides the form itself.
  if (action == caNone) modalResult_ = mrNone;
  else if (action == caFree) ReleaseForm();
}

// Runs until CloseModal accepts a result, the application terminates or, with a handler, no
// messages remain. The previous modal window is remembered, so modal forms can be nested.
TModalResult TForm::ShowModal() {
  if (Visible() || !Enabled() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  TWinControl* previousModal = ModalWindow();
  SetModalWindow(this);
  // Works on a copy, so a handler installed during the loop affects only modal forms shown later.
  TModalFormHandler handler = TheModalHandler();
  bool handled = false;
  try {
    Show();
    for (;;) {
      // Checked before waiting for a message, so a result set in OnShow or by the handler takes
      // effect at once.
      if (modalResult_ != mrNone) {
        CloseModal();
        if (modalResult_ != mrNone) break;
      }
      if (handler) {
        if (!handled) {
          handled = true;
          handler(*this);
          continue;
        }
        if (!Application()->HandleMessage(false) && modalResult_ == mrNone) {
          // Leaves the loop without CloseModal, so neither OnCloseQuery nor OnClose can keep the
          // form open.
          modalResult_ = mrCancel;  // left open by whoever plays the user
          break;
        }
        continue;
      }
      if (Application()->Terminated()) {
        modalResult_ = mrCancel;
        break;
      }
      Application()->HandleMessage(true);
    }
  } catch (...) {
    // The modal state is undone on an exception too, or the other forms would stay barred from
    // activation.
    SetModalWindow(previousModal);
    modal_ = false;
    Hide();
    throw;
  }
  // Has to come before Hide: VisibleChanged activates a successor only if the modal window allows
  // it.
  SetModalWindow(previousModal);
  modal_ = false;
  Hide();
  return modalResult_;
}

int TForm::MDIChildCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* f = dynamic_cast<TForm*>(Controls(i));
    if (f && f->FormStyle() == fsMDIChild && f->Visible()) ++n;
  }
  return n;
}

// Counts from the end of the control list, where the front child is, so index 0 is the front one.
// Hidden children are skipped, and an index outside the count throws.
TForm* TForm::MDIChildren(int index) const {
  int n = 0;
  for (int i = ControlCount() - 1; i >= 0; --i) {
    auto* f = dynamic_cast<TForm*>(Controls(i));
    if (!f || f->FormStyle() != fsMDIChild || !f->Visible()) continue;
    if (n++ == index) return f;
  }
  throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
}

// The count is checked first, because MDIChildren throws when there is no child.
TForm* TForm::ActiveMDIChild() const { return MDIChildCount() > 0 ? MDIChildren(0) : nullptr; }

TForm* TForm::MDIParent() const {
  return formStyle_ == fsMDIChild ? dynamic_cast<TForm*>(Parent()) : nullptr;
}

void TForm::PaintNonClient(TCanvas& cv) {
  int w = Width(), h = Height(), f = FrameWidth();
  if (f == 0 && CaptionHeight() == 0 && MenuHeight() == 0) return;
  cv.Brush().SetColor(clBtnFace);
  cv.FillRect({0, 0, w, h});
  if (f > 0) {
    cv.Pen().SetColor(clBtnHighlight);
    cv.MoveTo(0, h - 1);
    cv.LineTo(0, 0);
    cv.LineTo(w - 1, 0);
    cv.Pen().SetColor(cl3DDkShadow);
    cv.LineTo(w - 1, h - 1);
    cv.LineTo(-1, h - 1);
  }
  int ch = CaptionHeight();
  if (ch > 0) {
    TRect bar{f, f, w - f, f + ch - 1};
    cv.Brush().SetColor(Active() ? clActiveCaption : clInactiveCaption);
    cv.FillRect(bar);
    cv.Font().SetStyle({fsBold});
    cv.Font().SetColor(clCaptionText);
    cv.Brush().SetStyle(bsClear);
    cv.TextRect(bar, bar.Left + 4, bar.Top + (bar.Height() - cv.TextHeight("Wg")) / 2, Caption());
    cv.Brush().SetStyle(bsSolid);
    if (borderIcons_.Contains(biSystemMenu)) {
      TRect box = CloseBoxRect();
      cv.Brush().SetColor(clBtnFace);
      cv.FillRect(box);
      cv.Pen().SetColor(clBlack);
      cv.MoveTo(box.Left + 4, box.Top + 3);
      cv.LineTo(box.Right - 4, box.Bottom - 3);
      cv.MoveTo(box.Right - 5, box.Top + 3);
      cv.LineTo(box.Left + 3, box.Bottom - 3);
    }
  }
  int mh = MenuHeight();
  if (mh > 0) {
    TRect bar{f, f + ch, w - f, f + ch + mh};
    cv.Brush().SetColor(clMenu);
    cv.FillRect(bar);
    cv.Font().Assign(TFont());
    cv.Font().SetColor(clMenuText);
    cv.Brush().SetStyle(bsClear);
    int x = bar.Left + 6;
    TMenuItem* root = menu_->Items();
    const TMenuBarTrack* track = MenuBarTrack();
    TMenuItem* selected = track && track->Form == this ? track->BarItem : nullptr;
    for (int i = 0; i < root->Count(); ++i) {
      TMenuItem* item = root->Items(i);
      if (!item->Visible()) continue;
      AnsiString text = StripHotkey(item->Caption());
      int w = cv.TextWidth(text) + 12;
      TRect r{x - 6, bar.Top, x - 6 + w, bar.Bottom};
      if (menu_->OwnerDraw()) {
        // The bar's items are drawn by their owner like the drop-down ones,
        // each on the canvas as the bar left it, whatever the one before did.
        cv.Font().Assign(TFont());
        cv.Font().SetColor(clMenuText);
        cv.Brush().SetColor(clMenu);
        cv.Brush().SetStyle(bsClear);
        cv.Pen().SetColor(clBlack);
        TOwnerDrawState state;
        if (!item->Enabled()) state.Include(odDisabled).Include(odGrayed);
        if (item == selected) state.Include(odSelected).Include(odHotLight);
        DispatchEvent(item, [&, item] { item->DrawItem(cv, r, state); });
      } else {
        if (item == selected) {
          cv.Brush().SetStyle(bsSolid);
          cv.Brush().SetColor(clHighlight);
          cv.FillRect(r);
          cv.Brush().SetStyle(bsClear);
        }
        cv.Font().SetColor(item == selected ? clHighlightText : item->Enabled() ? clMenuText : clGrayText);
        cv.TextOut(x, bar.Top + (mh - cv.TextHeight("Wg")) / 2, text);
      }
      x += w;
    }
  }
}
}  // namespace vcl
