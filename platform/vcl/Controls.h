#pragma once
// The class library's controls: bounds, parent (layout) apart from owner
// (ownership), alignment and anchors, input events, painting into the
// software surface of the top-level window, and the screen.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/WinTypes.h"

namespace vcl {
class TWinControl;
class TPopupMenu;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftKind { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

// A small set over one of the enumerations above.
template <class E>
class TEnumSet {
 public:
  TEnumSet() = default;
  TEnumSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  bool Contains(E e) const { return bits_ & (1u << e); }
  TEnumSet& Include(E e) {
    bits_ |= 1u << e;
    return *this;
  }
  TEnumSet& Exclude(E e) {
    bits_ &= ~(1u << e);
    return *this;
  }
  bool Empty() const { return bits_ == 0; }
  bool operator==(const TEnumSet&) const = default;

 private:
  uint32_t bits_ = 0;
};
using TAnchors = TEnumSet<TAnchorKind>;
using TShiftState = TEnumSet<TShiftKind>;
// How an owner-drawn item (of a menu, a list) is to look.
enum TOwnerDrawStateKind { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight };
using TOwnerDrawState = TEnumSet<TOwnerDrawStateKind>;

// Virtual key codes.
constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                   VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                   VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70;

// Cursors: negative values are the stock shapes, positive ones a program's own.
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;
// A cursor shape of the window system: headless, only its name is kept.
struct TCursorShape {
  AnsiString Name;
};
using HCURSOR = const TCursorShape*;
// The shape of that name (one per name, alive for the process); the stock
// shapes are named "IDC_ARROW", "IDC_CROSS", ...; null for an empty name.
HCURSOR LoadCursor(HINSTANCE module, std::string_view name);

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// WheelDelta: 120 a notch, positive away from the user; MousePos on the screen.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;

// Positions and sizes of controls are held within -kMaxCoordinate..kMaxCoordinate.
constexpr int kMaxCoordinate = 1 << 24;
int ClampCoordinate(int64_t v);

// Limits of a control's size; 0 is no limit.
struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // In the parent's client coordinates (screen coordinates for a top-level window).
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area inside the control's own bounds (borders and caption outside it).
  virtual TRect ClientArea() const { return {0, 0, width_, height_}; }
  TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Right; }
  int ClientHeight() const { return ClientRect().Bottom; }
  void SetClientWidth(int w);
  void SetClientHeight(int h);
  TSizeConstraints& Constraints() { return constraints_; }
  void SetConstraints(const TSizeConstraints& c);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible with every parent, and the top-level window shown.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool e);
  // With ParentColor on, the parent's colour (setting a colour turns it off).
  TColor Color() const;
  void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool on);
  TFont& Font() { return font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool on);

  const AnsiString& Caption() const { return text_; }
  void SetCaption(const AnsiString& s) { SetText(s); }
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& s);
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& s) { hint_ = s; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool on) { showHint_ = on; }
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }

  // Stacking among the siblings of the same kind (windowed or not).
  void BringToFront();
  void SendToBack();

  void Invalidate();
  // Paints every invalidated part of the window now.
  void Update();
  void Repaint();
  void Refresh() { Repaint(); }

  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // The screen position of the client area's top-left.
  TPoint ClientOrigin() const;
  // The control whose parent chain ends here (itself when it has no parent).
  TWinControl* TopLevel();

  bool MouseCapture() const;
  void SetMouseCapture(bool on);

  // While the control paints: bound to the window's surface for the paint.
  // Outside painting: bound to the window's surface as it stands, at the
  // control's client area, so that what is drawn shows at once (until the
  // next paint of that part, as on a screen).
  TCanvas& Canvas();

  // Handlers. A click comes before a double-click; code that changes a state raises none.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnPaint;
  TNotifyEvent OnResize;
  TMouseWheelEvent OnMouseWheel;

  // What the window system calls; a control overrides them to act on input.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  // OnMouseWheel; true when the wheel was taken (else the parent is asked).
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);

  // Whether the control sits in its own window (above every plain one of its parent).
  virtual bool Windowed() const { return false; }
  // Enter or Escape that the focused control left: a default or cancel button takes it.
  virtual bool DialogKey(uint16_t /*Key*/, TShiftState /*Shift*/) { return false; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The client area; the default fills nothing.
  virtual void Paint();
  // Outside the client area (borders, caption); in the control's own coordinates.
  virtual void PaintNonClient(TCanvas&) {}
  virtual void Resize();
  virtual void TextChanged() { Invalidate(); }
  virtual void VisibleChanged();
  virtual void EnabledChanged() { Invalidate(); }
  // The mouse came over the control (or left it): controls with a hot look repaint.
  virtual void MouseHoverChanged(bool /*inside*/) {}
  void FontChanged();
  void ParentFontChanged();

 private:
  friend class TWinControl;
  friend struct ControlAccess;
  TSize Constrain(int w, int h) const;

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TWinControl* parent_ = nullptr;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  TSizeConstraints constraints_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  TFont font_;
  bool parentFont_ = true;
  bool takingParentFont_ = false;
  AnsiString text_;
  AnsiString hint_;
  bool showHint_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  TCursor cursor_ = crDefault;
  std::unique_ptr<TCanvas> canvas_;
  bool painting_ = false;
  gdi::HDC windowDC_ = nullptr;
  const TBitmap* windowDCSurface_ = nullptr;
  void BindWindowCanvas();
  void ReleaseWindowCanvas();
};

// A control without a window of its own, painted on its parent.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  bool Windowed() const override { return true; }
  // A top-level window the mouse passes through (hints).
  virtual bool MouseTransparent() const { return false; }
  // An opaque handle of the window; FindControl answers the control back.
  HWND Handle() const { return reinterpret_cast<HWND>(const_cast<TWinControl*>(this)); }

  // Children, painted plain ones first, then windowed ones, each in stacking order.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;
  // The topmost visible child at a client point (windowed ones first), or nullptr.
  TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = true) const;
  bool ContainsControl(const TControl* c) const;

  // Places the aligned children: top, bottom, left, right, then client.
  void Realign();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();

  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on) { tabStop_ = on; }
  // The place among the parent's windowed children that Tab goes through,
  // from 0 (in the order they came unless set); -1 without a parent. Setting
  // it moves the others up or down.
  int TabOrder() const;
  void SetTabOrder(int order);
  // The windowed children in tab order.
  int TabChildCount() const { return static_cast<int>(tabList_.size()); }
  TWinControl* TabChild(int index) const;

  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();

  // Top-level windows: the surface they are painted into, brought up to date.
  TBitmap& Surface();
  // The surface as it is, unpainted; null before the first paint.
  TBitmap* SurfaceIfMade() { return surface_.get(); }
  bool NeedsPaint() const { return dirty_; }
  // Top-level windows: the part of the surface painted or drawn on since the
  // last call (in the window's own coordinates), for a display to upload.
  TRect TakeDamage();

 protected:
  // A default window fills its client area with its colour.
  void Paint() override;
  // A top-level window is about to take input (a click inside it).
  virtual void ActivateFromInput() {}
  // A top-level window sees a key before the focused control; true when it took it.
  virtual bool PreviewKeyDown(uint16_t& /*Key*/, TShiftState /*Shift*/) { return false; }
  virtual bool PreviewKeyPress(char& /*Key*/) { return false; }
  virtual bool PreviewKeyUp(uint16_t& /*Key*/, TShiftState /*Shift*/) { return false; }
  // A top-level window hears that focus moved to a control inside it.
  virtual void ChildFocused(TWinControl* /*control*/) {}
  // Top-level windows of a higher band stay in front of lower ones.
  virtual int ZBand() const { return 0; }
  // What part of the window a point is (in the window's own coordinates):
  // HTCLIENT, or a part of a form's frame (HTCAPTION, HTCLOSE, ...).
  virtual UINT NonClientHit(TPoint /*p*/) const { return HTCLIENT; }
  // The close box of the frame was clicked.
  virtual void CloseBoxClicked() {}
  // The left button went down on the window's menu bar, at p of the window.
  virtual void MenuBarPressed(TPoint /*p*/) {}
  // Client size change of this control, from old to new: anchors move the children.
  void AnchorChildren(TSize from, TSize to);
  // A child came, went or changed its bounds (auto-sizing containers follow).
  virtual void ChildrenChanged() {}

 private:
  friend class TControl;
  friend struct ControlAccess;
  void InsertChild(TControl* c);
  void RemoveChild(TControl* c);
  void PaintSurface();

  std::vector<TControl*> controls_;  // stacking order, bottom first
  std::vector<TWinControl*> tabList_;  // the windowed children in tab order
  int alignDisabled_ = 0;
  bool aligning_ = false;
  bool freeingChildren_ = false;  // in the destructor: children leave without repaints
  bool tabStop_ = false;
  bool dirty_ = true;
  TRect invalid_;  // the part of a top-level window to paint again, in its own coordinates
  TRect damage_;   // the part changed on the surface since a display took it
  std::unique_ptr<TBitmap> surface_;
  gdi::HDC dc_ = nullptr;
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

// The control of a handle, or nullptr when none lives.
TWinControl* FindControl(HWND handle);
// Top-level windows, front first.
std::vector<TWinControl*> TopLevelWindows();
// Paints every window that waits for it.
void PaintPendingWindows();

// The window system's input, in screen coordinates: what a display or the test
// driver feeds in. Each is one dispatched event: an exception escaping a
// handler goes to the exception box, and a control freed by its own handler is
// freed after it returns. A mouse hook may swallow the event.
void InputMouseMove(TPoint screen, TShiftState shift = {});
void InputMouseDown(TMouseButton button, TPoint screen, TShiftState shift = {}, bool doubleClick = false);
void InputMouseUp(TMouseButton button, TPoint screen, TShiftState shift = {});
void InputKeyDown(uint16_t key, TShiftState shift = {});
void InputKeyPress(char key);
void InputKeyUp(uint16_t key, TShiftState shift = {});
// The wheel over the control under the point (or the captured one).
void InputMouseWheel(int wheelDelta, TPoint screen, TShiftState shift = {});
// The focused control (keys go to it), or nullptr.
TWinControl* FocusedControl();
// The control the mouse is captured by, or nullptr.
TControl* CaptureControl();
// The top-level windows that take no input while a modal form is up count on it.
void SetModalWindow(TWinControl* window);
TWinControl* ModalWindow();
// Whether a top-level window takes input while a modal window is up: the
// modal window itself and the windows shown after it (its tool windows).
bool TakesInputBesideModal(const TWinControl* window);

class TScreen {
 public:
  TScreen();
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Tests and the display set the size of the desktop.
  void SetSize(int width, int height);
  // The desktop without the panels of the desktop environment; the whole screen unless set.
  TRect WorkAreaRect() const;
  void SetWorkArea(const TRect& area) { workArea_ = area; }
  TPoint CursorPos() const { return cursorPos_; }
  void SetCursorPos(TPoint p) { cursorPos_ = p; }
  // The shape shown everywhere while not crDefault.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }
  // The cursor table: stock shapes and a program's own (LoadCursor) by index.
  HCURSOR Cursors(TCursor index) const;
  void SetCursors(TCursor index, HCURSOR shape);
  // What the mouse shows now: Cursor, else the cursor of the control under it.
  TCursor CurrentCursor() const;
  // The control under the mouse, or nullptr.
  TControl* ControlUnderMouse() const;
  // The hint of the control under the mouse when it shows hints, else "".
  AnsiString CurrentHint() const;

  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int index) const;
  TForm* ActiveForm() const { return activeForm_; }

 private:
  friend struct FormAccess;
  int width_ = 1024;
  int height_ = 768;
  TRect workArea_;
  TPoint cursorPos_;
  TCursor cursor_ = crDefault;
  std::vector<std::pair<TCursor, HCURSOR>> cursors_;
  std::vector<TForm*> forms_;
  TForm* activeForm_ = nullptr;
};

TScreen* Screen();
}  // namespace vcl
