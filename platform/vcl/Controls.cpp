#include "platform/vcl/Controls.h"

#include "platform/vcl/HintWindow.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Hooks.h"

namespace vcl {
namespace {
constexpr UINT kMButtonDown = 0x0207, kMButtonUp = 0x0208, kNcRButtonDown = 0x00A4, kMouseWheel = 0x020A;

// The state of the window system: one per process.
struct WindowSystem {
  std::vector<TWinControl*> topLevels;  // front first
  std::set<const TWinControl*> live;
  TControl* capture = nullptr;
  TControl* downTarget = nullptr;
  bool doubleClickUp = false;
  TWinControl* focused = nullptr;
  TControl* hover = nullptr;
  TWinControl* modal = nullptr;
  // When each top-level window was last shown: one shown after the modal
  // window (a tool window the modal dialog opens) takes input beside it.
  std::map<const TWinControl*, uint64_t> shownAt;
  uint64_t shows = 0;
  TWinControl* closeBoxDown = nullptr;  // the window whose close box is held down
  bool paintPosted = false;
};

// Never destroyed: controls freed at exit still unlink themselves.
WindowSystem& WS() {
  alignas(WindowSystem) static unsigned char storage[sizeof(WindowSystem)];
  static WindowSystem* ws = ::new (storage) WindowSystem();
  return *ws;
}

// The right and bottom edges are outside: a rectangle 0,0,10,10 holds 9,9 but not 10,10, and an
// empty one holds no point. Neighbours that share an edge therefore never both claim a point.
bool Contains(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.Y >= r.Top && p.X < r.Right && p.Y < r.Bottom;
}

// An empty rectangle adds nothing. Without the two tests, an unset 0,0,0,0 would stretch the
// result to the window's corner.
TRect Union(const TRect& a, const TRect& b) {
  if (a.Width() <= 0 || a.Height() <= 0) return b;
  if (b.Width() <= 0 || b.Height() <= 0) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

void Erase(std::vector<TWinControl*>& list, const TWinControl* w) {
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}
}  // namespace

// The window system's way into the protected parts of controls.
struct ControlAccess {
  static UINT NonClientHit(TWinControl* w, TPoint p) { return w->NonClientHit(p); }
  static void CloseBox(TWinControl* w) { w->CloseBoxClicked(); }
  static void MenuBar(TWinControl* w, TPoint p) { w->MenuBarPressed(p); }
  static void SetPainting(TControl* c, bool on) { c->painting_ = on; }
  static void MouseHover(TControl* c, bool inside) { c->MouseHoverChanged(inside); }
  static void Paint(TControl* c) { c->Paint(); }
  static void PaintNonClient(TControl* c, TCanvas& cv) { c->PaintNonClient(cv); }
  static void Activate(TWinControl* w) { w->ActivateFromInput(); }
  static bool PreviewKeyDown(TWinControl* w, uint16_t& k, TShiftState s) { return w->PreviewKeyDown(k, s); }
  static bool PreviewKeyPress(TWinControl* w, char& k) { return w->PreviewKeyPress(k); }
  static bool PreviewKeyUp(TWinControl* w, uint16_t& k, TShiftState s) { return w->PreviewKeyUp(k, s); }
  static void ChildFocused(TWinControl* top, TWinControl* c) { top->ChildFocused(c); }
  static int ZBand(const TWinControl* w) { return w->ZBand(); }
  static const std::vector<TControl*>& Children(const TWinControl* w) { return w->controls_; }
  static void PlaceTopLevel(TWinControl* w, bool front);
};

namespace {
// Replaces the transform instead of adding to it, so callers pass the full offset on the surface,
// not one relative to the parent.
void SetOrigin(gdi::HDC dc, int x, int y) {
  gdi::XFORM xf;
  xf.eDx = static_cast<float>(x);
  xf.eDy = static_cast<float>(y);
  gdi::SetWorldTransform(dc, xf);
}

void PrepareCanvas(TControl* c, TCanvas& cv) {
  cv.Font().Assign(c->Font());
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(c->Color());
  cv.Pen().SetColor(clBlack);
  cv.Pen().SetStyle(psSolid);
  cv.Pen().SetWidth(1);
  cv.Pen().SetMode(pmCopy);
}

// Plain children are painted on their parent first; windowed ones lie above them.
void PaintTree(gdi::HDC dc, TControl* c, int x, int y) {
  // x and y are the control's outer corner on the surface. Saving here and restoring at the end
  // keeps this control's clipping from cutting off its siblings.
  gdi::SaveDC(dc);
  SetOrigin(dc, x, y);
  gdi::IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
  // While this is set, Canvas() leaves the handle alone. Otherwise a call from Paint or OnPaint
  // would bind the canvas to the control's window DC in the middle of the paint.
  ControlAccess::SetPainting(c, true);
  TCanvas& cv = c->Canvas();
  cv.SetHandle(dc);
  PrepareCanvas(c, cv);
  ControlAccess::PaintNonClient(c, cv);
  TRect ca = c->ClientArea();
  // From here on, 0,0 is the corner of the client area. With x 10 and a client area starting at 2,
  // drawing starts at 12, and a child with Left 5 gets x 17.
  SetOrigin(dc, x + ca.Left, y + ca.Top);
  gdi::IntersectClipRect(dc, 0, 0, ca.Width(), ca.Height());
  // Set up again because PaintNonClient may have left other colours or pens on the canvas.
  PrepareCanvas(c, cv);
  ControlAccess::Paint(c);
  if (c->OnPaint) DispatchEvent(c, [c] { if (c->OnPaint) c->OnPaint(c); });
  // The canvas outlives this paint, so it must not keep a DC that belongs to the window.
  cv.SetHandle(nullptr);
  ControlAccess::SetPainting(c, false);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // Within each pass the list runs from back to front, so a later child covers an earlier one.
    // ControlAtPos searches in exactly the opposite order; change both together.
    for (bool windowed : {false, true}) {
      std::vector<TControl*> children = ControlAccess::Children(w);
      for (TControl* child : children)
        if (child->Visible() && child->Windowed() == windowed && w->ContainsControl(child))
          PaintTree(dc, child, x + ca.Left + child->Left(), y + ca.Top + child->Top());
    }
  }
  // -1 names the state saved last, which is the one from the top of this call since the nested
  // calls have restored their own.
  gdi::RestoreDC(dc, -1);
}

// Where a screen point falls: a control (client area) or the frame of a window.
struct Hit {
  TControl* control = nullptr;
  UINT code = HTCLIENT;
};

// Screen position of the outer corner, frame included, got by taking the client offset back off
// ClientOrigin.
TPoint WindowOrigin(const TControl* c) {
  TPoint o = c->ClientOrigin();
  TRect ca = c->ClientArea();
  return {o.X - ca.Left, o.Y - ca.Top};
}

// The deepest control at a screen point inside w; nothing when a disabled
// window is hit.
Hit Deepest(TWinControl* w, TPoint screen) {
  TPoint origin = WindowOrigin(w);
  // NonClientHit expects a point relative to the outer corner, while ControlAtPos below expects
  // one relative to the client area.
  UINT code = ControlAccess::NonClientHit(w, {screen.X - origin.X, screen.Y - origin.Y});
  if (code != HTCLIENT) return {w, code};
  TPoint local = w->ScreenToClient(screen);
  // Disabled controls are included in the search so that they cover what lies behind them; the
  // line after next decides what a hit on one means.
  TControl* c = Contains(w->ClientRect(), local) ? w->ControlAtPos(local, true) : nullptr;
  if (!c) return {w, HTCLIENT};
  // A disabled plain control lets the input through to the window it is drawn on; a disabled
  // windowed one swallows it.
  if (!c->Enabled()) return c->Windowed() ? Hit{} : Hit{w, HTCLIENT};
  // Goes down into the inner window, whose own frame is tested first, so a press on the frame of a
  // nested window is reported with that window and its code.
  if (auto* child = dynamic_cast<TWinControl*>(c)) return Deepest(child, screen);
  return {c, HTCLIENT};
}

bool ShownDuringModal(const TWinControl* top) {
  const WindowSystem& ws = WS();
  auto it = ws.shownAt.find(top), modal = ws.shownAt.find(ws.modal);
  return it != ws.shownAt.end() && modal != ws.shownAt.end() && it->second > modal->second;
}

Hit HitAt(TPoint screen) {
  for (TWinControl* top : WS().topLevels) {
    if (!top->Showing() || !Contains(top->BoundsRect(), screen) || top->MouseTransparent()) continue;
    if (!TakesInputBesideModal(top)) return {};
    if (!top->Enabled()) return {};
    return Deepest(top, screen);
  }
  return {};
}

// The control that takes client input at a point, or nullptr.
TControl* HitTest(TPoint screen) {
  Hit h = HitAt(screen);
  return h.code == HTCLIENT ? h.control : nullptr;
}

// The nearest windowed control, starting with c itself, or nullptr. The cast relies on each
// control that answers Windowed() being a TWinControl.
TWinControl* WindowOf(TControl* c) {
  while (c && !c->Windowed()) c = c->Parent();
  return static_cast<TWinControl*>(c);
}

// Runs the mouse hooks; true when one swallowed the message.
bool Hooked(UINT message, TPoint screen, TControl* target, UINT hitCode = HTCLIENT) {
  win::MOUSEHOOKSTRUCT data;
  data.pt.x = screen.X;
  data.pt.y = screen.Y;
  // A plain control has no handle, so the hooks are given that of the window it lies on, or
  // nullptr when there is none.
  TWinControl* w = WindowOf(target);
  data.hwnd = w ? w->Handle() : nullptr;
  data.wHitTestCode = hitCode;
  return win::CallMouseHooks(message, data);
}

UINT DownMessage(TMouseButton b, bool dbl) {
  // Only the left button has a double-click message here; a double click of another button is
  // reported to the hooks as an ordinary press.
  if (b == mbLeft) return dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
  return b == mbRight ? WM_RBUTTONDOWN : kMButtonDown;
}
UINT UpMessage(TMouseButton b) {
  if (b == mbLeft) return WM_LBUTTONUP;
  return b == mbRight ? WM_RBUTTONUP : kMButtonUp;
}

TShiftKind ButtonShift(TMouseButton b) {
  if (b == mbLeft) return ssLeft;
  return b == mbRight ? ssRight : ssMiddle;
}

void SchedulePaint() {
  // Many changes in a row share one posted paint.
  if (WS().paintPosted) return;
  WS().paintPosted = true;
  PostMessageProc([] {
    // Cleared before painting, so that an Invalidate made by a paint handler posts a new paint
    // instead of being lost.
    WS().paintPosted = false;
    PaintPendingWindows();
  });
}

// The popup menu of the control or of the nearest parent that has one.
void ContextPopup(TControl* c, TPoint screen) {
  for (; c; c = c->Parent()) {
    TPopupMenu* menu = c->PopupMenu();
    // A menu with AutoPopup off does not end the search; the parent's menu may still appear.
    if (!menu || !menu->AutoPopup()) continue;
    // The menu is told the control that holds it, which may be a parent of the one clicked.
    menu->SetPopupComponent(c);
    menu->Popup(screen.X, screen.Y);
    return;
  }
}
}  // namespace

void ControlAccess::PlaceTopLevel(TWinControl* w, bool front) {
  auto& list = WS().topLevels;
  // Taken out first, so a window is listed once however often it is placed.
  Erase(list, w);
  if (!front) {
    list.push_back(w);
    return;
  }
  int band = w->ZBand();
  // Goes in front of the first window of the same or a lower band, and so stays behind higher
  // ones. With bands 2, 1, 0 in the list, a window of band 1 lands at index 1.
  auto it = std::find_if(list.begin(), list.end(), [band](TWinControl* o) { return o->ZBand() <= band; });
  list.insert(it, w);
}

// ----- cursors -----

HCURSOR LoadCursor(HINSTANCE, std::string_view name) {
  if (name.empty()) return nullptr;
  // Holds one shape per name, without regard to case, and is never destroyed. A map does not move
  // its entries when others are added, so the returned handles stay valid.
  alignas(std::map<std::string, TCursorShape>) static unsigned char storage[sizeof(std::map<std::string, TCursorShape>)];
  static auto* shapes = ::new (storage) std::map<std::string, TCursorShape>();
  std::string key = text::AnsiUpperCase(AnsiString(name));
  auto [it, added] = shapes->try_emplace(key);
  // Keeps the spelling of the first request; later ones with other case get the same entry.
  if (added) it->second.Name = AnsiString(name);
  return &it->second;
}

// ----- TControl -----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // The callback holds this control's address, so the destructor clears it before the members go.
  font_.OnChange = [this] { FontChanged(); };
}

TControl::~TControl() {
  WindowSystem& ws = WS();
  if (ws.capture == this) ws.capture = nullptr;
  if (ws.downTarget == this) ws.downTarget = nullptr;
  if (ws.hover == this) ws.hover = nullptr;
  font_.OnChange = nullptr;
  ReleaseWindowCanvas();
  if (parent_) {
    if (!parent_->freeingChildren_) parent_->Invalidate();
    parent_->RemoveChild(this);
    parent_ = nullptr;
  }
}

TRect TControl::ClientRect() const {
  TRect ca = ClientArea();
  return {0, 0, std::max(0, ca.Width()), std::max(0, ca.Height())};
}

// The minimum is applied after the maximum and wins when they conflict: with maximum 50 and
// minimum 80, a width of 60 becomes 50 and then 80. A limit of 0 or less means no limit, and a
// negative size ends as 0.
TSize TControl::Constrain(int w, int h) const {
  const TSizeConstraints& c = constraints_;
  if (c.MaxWidth > 0) w = std::min(w, c.MaxWidth);
  if (c.MaxHeight > 0) h = std::min(h, c.MaxHeight);
  if (c.MinWidth > 0) w = std::max(w, c.MinWidth);
  if (c.MinHeight > 0) h = std::max(h, c.MinHeight);
  return {std::max(0, w), std::max(0, h)};
}

void TControl::SetConstraints(const TSizeConstraints& c) {
  constraints_ = c;
  // Sends the present bounds through Constrain again; nothing more happens when they already fit.
  SetBounds(left_, top_, width_, height_);
}

int ClampCoordinate(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate)); }

void TControl::SetClientWidth(int w) { SetWidth(ClampCoordinate(int64_t{w} + width_ - ClientWidth())); }
void TControl::SetClientHeight(int h) { SetHeight(ClampCoordinate(int64_t{h} + height_ - ClientHeight())); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Bounds come from form texts and scripts: held to a range in which sums
  // of nested positions and sizes stay inside an int.
  ALeft = ClampCoordinate(ALeft);
  ATop = ClampCoordinate(ATop);
  TSize size = Constrain(ClampCoordinate(AWidth), ClampCoordinate(AHeight));
  if (ALeft == left_ && ATop == top_ && size.cx == width_ && size.cy == height_) return;
  bool resized = size.cx != width_ || size.cy != height_;
  TSize oldClient{ClientWidth(), ClientHeight()};
  if (parent_) parent_->Invalidate();
  left_ = ALeft;
  top_ = ATop;
  width_ = size.cx;
  height_ = size.cy;
  Invalidate();
  if (resized) {
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      w->AnchorChildren(oldClient, {ClientWidth(), ClientHeight()});
      w->Realign();
    }
  }
  if (parent_ && align_ != alNone && !parent_->aligning_) parent_->Realign();
  if (parent_) parent_->ChildrenChanged();
  if (resized) Resize();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  // Refuses this control and its descendants before anything has been changed. A loop of parents
  // would keep walks such as TopLevel from ending.
  for (TWinControl* p = AParent; p; p = p->Parent())
    if (p == this) throw EComponentError("A control cannot be its own parent");
  auto* self = dynamic_cast<TWinControl*>(this);
  // The window DC draws on the surface of the old top-level window, so it cannot be kept after the
  // move.
  ReleaseWindowCanvas();
  if (parent_) {
    parent_->Invalidate();
    TWinControl* old = parent_;
    old->RemoveChild(this);
    parent_ = nullptr;
    // Lets the siblings take the space this control leaves.
    if (align_ != alNone) old->Realign();
  } else if (self) {
    Erase(WS().topLevels, self);
  }
  if (!AParent) {
    // A windowed control without parent becomes a top-level window in front of its band. A plain
    // one then belongs to no window, and Invalidate has no effect on it.
    if (self) ControlAccess::PlaceTopLevel(self, true);
    Invalidate();
    return;
  }
  parent_ = AParent;
  // The child must be in the parent's list before Realign, which places only what it finds there.
  AParent->InsertChild(this);
  if (parentFont_) ParentFontChanged();
  if (align_ != alNone) AParent->Realign();
  Invalidate();
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  // Needed for a change to alNone too, since the siblings may then fill the space given up.
  if (parent_) parent_->Realign();
}

// Moves nothing now; AnchorChildren reads the anchors when the parent's client size next changes,
// and only for controls with alNone.
void TControl::SetAnchors(TAnchors a) { anchors_ = a; }

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  if (v && !parent_)
    if (auto* w = dynamic_cast<TWinControl*>(this)) WS().shownAt[w] = ++WS().shows;
  VisibleChanged();
}

void TControl::VisibleChanged() {
  if (!visible_) {
    WindowSystem& ws = WS();
    // Capture and focus are dropped also when a control nested inside this one holds them. The
    // focus is cleared directly, so no OnExit is raised.
    auto inside = [this](const TControl* c) {
      for (; c; c = c->Parent())
        if (c == this) return true;
      return false;
    };
    if (inside(ws.capture)) ws.capture = nullptr;
    if (inside(ws.focused)) ws.focused = nullptr;
  }
  if (parent_) {
    parent_->Invalidate();
    // Realign skips invisible controls, so hiding frees this control's space and showing claims it
    // again.
    if (align_ != alNone) parent_->Realign();
  }
  Invalidate();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  if (!e) {
    // Otherwise the capture would go on bringing mouse input here, past the hit test.
    if (WS().capture == this) WS().capture = nullptr;
  }
  EnabledChanged();
}

// Looked up through the parents at each call, so a change of the parent's colour needs no message
// to the children. color_ is kept meanwhile and counts again once following ends.
TColor TControl::Color() const { return parentColor_ && parent_ ? parent_->Color() : color_; }

void TControl::SetColor(TColor c) {
  parentColor_ = false;
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void TControl::SetParentColor(bool on) {
  parentColor_ = on;
  Invalidate();
}

void TControl::FontChanged() {
  // A font set from outside ends the following of the parent's font; a copy made by
  // ParentFontChanged is marked by takingParentFont_ and does not.
  if (!takingParentFont_) parentFont_ = false;
  Invalidate();
  auto* w = dynamic_cast<TWinControl*>(this);
  if (!w) return;
  // Passes the font down: each follower copies it, and its own OnChange brings it back here for
  // its children. A child with a font of its own stops the chain on its branch.
  for (TControl* c : w->controls_)
    if (c->parentFont_) c->ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parent_) return;
  takingParentFont_ = true;
  font_.Assign(parent_->font_);
  takingParentFont_ = false;
}

void TControl::SetParentFont(bool on) {
  // Turning it off keeps the font as it is now.
  parentFont_ = on;
  if (on) ParentFontChanged();
}

void TControl::SetText(const AnsiString& s) {
  if (s == text_) return;
  text_ = s;
  TextChanged();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (menu == popupMenu_) return;
  // The menu is borrowed. Free notification is what lets Notification clear the pointer when the
  // menu goes, so it has to move along with the pointer.
  if (popupMenu_) RemoveFreeNotification(popupMenu_);
  popupMenu_ = menu;
  if (menu) FreeNotification(menu);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == popupMenu_) popupMenu_ = nullptr;
}

void TControl::BringToFront() {
  if (!parent_) {
    if (auto* self = dynamic_cast<TWinControl*>(this)) ControlAccess::PlaceTopLevel(self, true);
    Invalidate();
    return;
  }
  // Among children the last in the list is in front, whereas in topLevels the first is.
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  // The order of the list settles ties between aligned children at the same position, so the
  // layout may change with it.
  parent_->Realign();
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) {
    if (auto* self = dynamic_cast<TWinControl*>(this)) ControlAccess::PlaceTopLevel(self, false);
    return;
  }
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  parent_->Realign();
  parent_->Invalidate();
}

TWinControl* TControl::TopLevel() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  // nullptr when the outermost parent is a plain control, one that has not been put on a window
  // yet.
  return dynamic_cast<TWinControl*>(c);
}

void TControl::Invalidate() {
  TWinControl* top = TopLevel();
  if (!top) return;
  // Only this control's part of the window is painted again, as on a screen:
  // what was drawn on the rest stays.
  TRect ca = ClientArea();
  // Gives the outer corner relative to that of the window, frame included. For a window at 100
  // with a client offset of 4 and a frameless child at Left 10, the origin is 114 and x is 14.
  TPoint o = ClientOrigin();
  int x = o.X - ca.Left - top->Left(), y = o.Y - ca.Top - top->Top();
  TRect mine{x, y, x + width_, y + height_};
  TRect& box = top->invalid_;
  // An empty box is replaced, not joined. Otherwise one box is kept that encloses everything, so
  // parts at 0..10 and 90..100 repaint 0..100.
  if (box.Width() <= 0 || box.Height() <= 0) {
    box = mine;
  } else {
    box = {std::min(box.Left, mine.Left), std::min(box.Top, mine.Top), std::max(box.Right, mine.Right),
           std::max(box.Bottom, mine.Bottom)};
  }
  top->dirty_ = true;
  SchedulePaint();
}

void TControl::Update() {
  if (ApplicationClosing()) return;
  TWinControl* top = TopLevel();
  if (top && top->dirty_) top->PaintSurface();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

TPoint TControl::ClientOrigin() const {
  TRect ca = ClientArea();
  // Adds up positions and client offsets along the parents; for the outermost control left_ and
  // top_ are screen coordinates.
  TPoint base = parent_ ? parent_->ClientOrigin() : TPoint{};
  return {base.X + left_ + ca.Left, base.Y + top_ + ca.Top};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

bool TControl::MouseCapture() const { return WS().capture == this; }

void TControl::SetMouseCapture(bool on) {
  if (on) {
    // Takes the capture from whichever control had it, without telling that one; a release by a
    // control that does not hold it does nothing.
    WS().capture = this;
  } else if (WS().capture == this) {
    WS().capture = nullptr;
  }
}

TCanvas& TControl::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  // Outside a paint, each call sets clip and origin afresh, since the control or a parent may have
  // moved since the last one. During a paint the handle set by PaintTree is used.
  if (!painting_) BindWindowCanvas();
  return *canvas_;
}

void TControl::ReleaseWindowCanvas() {
  if (!windowDC_) return;
  // Detached before the DC is deleted, and only when the canvas holds this very DC; during a paint
  // it may hold another.
  if (canvas_ && canvas_->Handle() == windowDC_) canvas_->SetHandle(nullptr);
  gdi::DeleteDC(windowDC_);
  windowDC_ = nullptr;
  windowDCSurface_ = nullptr;
}

void TControl::BindWindowCanvas() {
  TWinControl* top = TopLevel();
  if (!top) return;
  // What is pending is painted first, so that it does not wipe the drawing out later.
  TBitmap& surface = top->Surface();
  // The DC is kept between calls and remade only for another surface, as after a move to a
  // different top-level window.
  if (windowDCSurface_ != &surface) {
    ReleaseWindowCanvas();
    windowDC_ = gdi::CreateSurfaceDC(&surface);
    gdi::SetGraphicsMode(windowDC_, gdi::GM_ADVANCED);
    windowDCSurface_ = &surface;
  }
  // Clipping can only shrink from here, so the region left by the last call has to go first.
  gdi::SelectClipRgn(windowDC_, nullptr);
  // The visible part: the client area of this control and of every parent.
  TPoint base{top->Left(), top->Top()};
  for (const TControl* c = this; c; c = c->Parent()) {
    TPoint o = c->ClientOrigin();
    // The clip rectangle below is given in coordinates of c, so the origin has to be moved to c
    // before it.
    SetOrigin(windowDC_, o.X - base.X, o.Y - base.Y);
    gdi::IntersectClipRect(windowDC_, 0, 0, c->ClientWidth(), c->ClientHeight());
  }
  TPoint o = ClientOrigin();
  // The loop ended with the origin of the outermost control; drawing needs this control's own.
  SetOrigin(windowDC_, o.X - base.X, o.Y - base.Y);
  // PaintTree leaves the handle at nullptr, so it may have to be put back although the DC is the
  // same.
  if (canvas_->Handle() != windowDC_) canvas_->SetHandle(windowDC_);
  // Whatever is drawn now shows on a display as well.
  TRect mine{o.X - base.X, o.Y - base.Y, o.X - base.X + ClientWidth(), o.Y - base.Y + ClientHeight()};
  // Such drawing does not pass through PaintSurface, so the changed area is recorded here for
  // TakeDamage.
  top->damage_ = Union(top->damage_, mine);
}

void TControl::Paint() {}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  // Stays false without a handler, which sends the wheel on to the parent.
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}

// ----- TWinControl -----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  WS().live.insert(this);
  // Without a parent yet, a new window is listed as top-level, behind the others. InsertChild
  // takes it off the list when it gets a parent.
  ControlAccess::PlaceTopLevel(this, false);
}

TWinControl::~TWinControl() {
  WindowSystem& ws = WS();
  if (ws.focused == this) ws.focused = nullptr;
  if (ws.modal == this) ws.modal = nullptr;
  ws.shownAt.erase(this);
  if (ws.closeBoxDown == this) ws.closeBoxDown = nullptr;
  ws.live.erase(this);
  Erase(ws.topLevels, this);
  // Children go with their parent: those owned elsewhere are freed through
  // their owner, unowned ones and those owned here (freed with the owned
  // components) are only let go. Freeing one child can free others through
  // their owner, so the live list is walked, never a copy of it.
  freeingChildren_ = true;
  auto letGo = [](TControl* c) {
    c->parent_ = nullptr;
    c->ReleaseWindowCanvas();
  };
  std::vector<TControl*> stay;
  for (TControl* c : controls_)
    if (!c->Owner() || c->Owner() == this) stay.push_back(c);
  for (TControl* c : stay) {
    letGo(c);
    controls_.erase(std::find(controls_.begin(), controls_.end(), c));
  }
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    controls_.pop_back();
    letGo(c);
    // One whose owner went while it was busy has no owner now: it is freed
    // once its event returns.
    if (c->Owner() && c->Owner() != this) c->Free();
  }
  ReleaseWindowCanvas();
  if (dc_) gdi::DeleteDC(dc_);
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
  return controls_[static_cast<size_t>(index)];
}

bool TWinControl::ContainsControl(const TControl* c) const {
  return std::find(controls_.begin(), controls_.end(), c) != controls_.end();
}

void TWinControl::InsertChild(TControl* c) {
  controls_.push_back(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    Erase(WS().topLevels, w);
    tabList_.push_back(w);
  }
  ChildrenChanged();
}

void TWinControl::RemoveChild(TControl* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), c), tabList_.end());
  if (!Destroying() && !freeingChildren_) ChildrenChanged();
}

int TWinControl::TabOrder() const {
  TWinControl* p = Parent();
  if (!p) return -1;
  auto it = std::find(p->tabList_.begin(), p->tabList_.end(), this);
  return it == p->tabList_.end() ? -1 : static_cast<int>(it - p->tabList_.begin());
}

void TWinControl::SetTabOrder(int order) {
  TWinControl* p = Parent();
  if (!p) return;
  auto& list = p->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  size_t at = order < 0 ? list.size() : std::min(static_cast<size_t>(order), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

TWinControl* TWinControl::TabChild(int index) const {
  return index >= 0 && index < static_cast<int>(tabList_.size()) ? tabList_[static_cast<size_t>(index)] : nullptr;
}

TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  // Windowed children come first because they lie above the plain ones, and each group is searched
  // from the front. p is in client coordinates, and a child's frame counts as part of it.
  for (bool windowed : {true, false}) {
    if (windowed && !allowWinControls) continue;
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
      TControl* c = *it;
      if (c->Windowed() != windowed || !c->Visible()) continue;
      if (!allowDisabled && !c->Enabled()) continue;
      if (Contains(c->BoundsRect(), p)) return c;
    }
  }
  return nullptr;
}

void TWinControl::EnableAlign() {
  // Calls to disable nest; only the one that brings the count to 0 lays out, and surplus calls are
  // ignored.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::Realign() {
  if (alignDisabled_ > 0 || aligning_) return;
  aligning_ = true;
  TRect client = ClientRect();
  // Wide enough for many children each of the largest size.
  int64_t rl = client.Left, rt = client.Top, rr = client.Right, rb = client.Bottom;
  auto bottom = [](const TControl* c) { return c->Top() + c->Height(); };
  auto right = [](const TControl* c) { return c->Left() + c->Width(); };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->Visible() && c->Align() == a) list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [&](const TControl* x, const TControl* y) {
      switch (a) {
        case alTop: return x->Top() < y->Top();
        case alBottom: return bottom(x) > bottom(y);
        case alLeft: return x->Left() < y->Left();
        case alRight: return right(x) > right(y);
        default: return false;
      }
    });
    for (TControl* c : list) {
      int w = ClampCoordinate(std::max<int64_t>(0, rr - rl)), h = ClampCoordinate(std::max<int64_t>(0, rb - rt));
      int left = ClampCoordinate(rl), top = ClampCoordinate(rt);
      switch (a) {
        case alTop:
          c->SetBounds(left, top, w, c->Height());
          rt += c->Height();
          break;
        case alBottom:
          c->SetBounds(left, ClampCoordinate(rb - c->Height()), w, c->Height());
          rb -= c->Height();
          break;
        case alLeft:
          c->SetBounds(left, top, c->Width(), h);
          rl += c->Width();
          break;
        case alRight:
          c->SetBounds(ClampCoordinate(rr - c->Width()), top, c->Width(), h);
          rr -= c->Width();
          break;
        default:
          c->SetBounds(left, top, w, h);
          break;
      }
    }
  }
  aligning_ = false;
}

void TWinControl::AnchorChildren(TSize from, TSize to) {
  // When the client width grows from 200 to 230, dx is 30: anchored on both sides a child gets 30
  // wider, on the right alone it moves by 30, on neither by 15, and on the left alone it stays.
  int dx = to.cx - from.cx, dy = to.cy - from.cy;
  if (dx == 0 && dy == 0) return;
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    // Realign, which SetBounds calls next, places the aligned ones.
    if (c->Align() != alNone) continue;
    TAnchors a = c->Anchors();
    int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    if (a.Contains(akRight)) {
      if (a.Contains(akLeft)) w += dx; else l += dx;
    } else if (!a.Contains(akLeft)) {
      // Whole-number division drops the odd pixel: a change of 31 moves the child by 15.
      l += dx / 2;
    }
    if (a.Contains(akBottom)) {
      if (a.Contains(akTop)) h += dy; else t += dy;
    } else if (!a.Contains(akTop)) {
      t += dy / 2;
    }
    c->SetBounds(l, t, w, h);
  }
}

bool TWinControl::CanFocus() const {
  // One hidden or disabled parent is enough to refuse the focus.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return WS().focused == this; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw Exception("Cannot focus a disabled or invisible window");
  WindowSystem& ws = WS();
  if (ws.focused == this) return;
  TWinControl* old = ws.focused;
  // Set before OnExit runs, so that the handler sees the new state and can itself move the focus.
  ws.focused = this;
  if (old) old->DoExit();
  if (ws.focused != this) return;  // an exit handler moved the focus on
  DoEnter();
  if (TWinControl* top = TopLevel()) ControlAccess::ChildFocused(top, this);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
}

namespace {
// A window may be made any size; its surface stops at a size memory can hold.
constexpr int kMaxSurface = 8192;
// A window of 10000 x 300 gets a surface of 8192 x 300; what lies beyond is not drawn.
TSize SurfaceSize(const TControl& c) { return {std::min(c.Width(), kMaxSurface), std::min(c.Height(), kMaxSurface)}; }
}  // namespace

TBitmap& TWinControl::Surface() {
  TSize size = SurfaceSize(*this);
  // Brings the surface up to date before handing it out, so a call can run paint handlers. The
  // bitmap object stays the same when only its size changes.
  if (!surface_ || dirty_ || surface_->Width() != size.cx || surface_->Height() != size.cy) PaintSurface();
  return *surface_;
}

void TWinControl::PaintSurface() {
  // Flag and box are cleared before painting, so that what a paint handler invalidates is kept for
  // the next paint.
  dirty_ = false;
  TRect box = invalid_;
  invalid_ = {};
  bool fresh = !surface_;
  if (!surface_) surface_ = std::make_unique<TBitmap>();
  TSize size = SurfaceSize(*this);
  if (surface_->Width() != size.cx || surface_->Height() != size.cy) {
    surface_->SetSize(size.cx, size.cy);
    fresh = true;
  }
  // A new or resized surface has no content to rely on, so all of it is painted, whatever the box
  // says.
  if (fresh) box = {0, 0, size.cx, size.cy};
  // Grows over several paints until TakeDamage fetches it.
  damage_ = Union(damage_, box);
  if (!dc_) {
    dc_ = gdi::CreateSurfaceDC(surface_.get());
    gdi::SetGraphicsMode(dc_, gdi::GM_ADVANCED);
  }
  // dc_ is kept between paints, so the clip and origin of the last one must be undone before the
  // new box is applied.
  gdi::SelectClipRgn(dc_, nullptr);
  SetOrigin(dc_, 0, 0);
  if (box.Width() <= 0 || box.Height() <= 0) return;
  // The box limits what reaches the surface, not which handlers run: PaintTree still calls Paint
  // and OnPaint for each visible control.
  gdi::IntersectClipRect(dc_, box.Left, box.Top, box.Right, box.Bottom);
  PaintTree(dc_, this, 0, 0);
}

TRect TWinControl::TakeDamage() {
  // Hands the damage over once and starts again from empty.
  TRect d = damage_;
  damage_ = {};
  if (!surface_) return {};
  // The recorded boxes are not clipped. On a surface of 100 x 80, damage of -5,10 to 120,50 comes
  // out as 0,10 to 100,50.
  d = {std::max(0, d.Left), std::max(0, d.Top), std::min(d.Right, surface_->Width()),
       std::min(d.Bottom, surface_->Height())};
  if (d.Width() <= 0 || d.Height() <= 0) return {};
  return d;
}

// ----- window system -----

TWinControl* FindControl(HWND handle) {
  // A handle is the window's address. It is only looked up in live, not followed, so one of a
  // freed window gives nullptr.
  auto* w = reinterpret_cast<TWinControl*>(handle);
  return WS().live.count(w) ? w : nullptr;
}

std::vector<TWinControl*> TopLevelWindows() { return WS().topLevels; }

void PaintPendingWindows() {
  // Works on a copy, because paint handlers may close or reorder windows; live tells whether a
  // window in the copy still exists.
  std::vector<TWinControl*> tops = WS().topLevels;
  for (TWinControl* w : tops)
    if (WS().live.count(w) && w->NeedsPaint()) w->Update();
}

TWinControl* FocusedControl() { return WS().focused; }
TControl* CaptureControl() { return WS().capture; }
void SetModalWindow(TWinControl* window) { WS().modal = window; }
TWinControl* ModalWindow() { return WS().modal; }
bool TakesInputBesideModal(const TWinControl* window) {
  return !WS().modal || window == WS().modal || ShownDuringModal(window);
}

void InputMouseMove(TPoint screen, TShiftState shift) {
  WindowSystem& ws = WS();
  Screen()->SetCursorPos(screen);
  TControl* hit = HitTest(screen);
  TControl* before = ws.hover;
  ws.hover = hit;
  if (before != hit) {
    if (before) ControlAccess::MouseHover(before, false);
    if (hit) ControlAccess::MouseHover(hit, true);
  }
  TControl* target = ws.capture ? ws.capture : hit;
  if (target && !Hooked(WM_MOUSEMOVE, screen, target)) {
    DispatchEvent(target, [&] {
      TPoint p = target->ScreenToClient(screen);
      target->MouseMove(shift, p.X, p.Y);
    });
  }
  // After the move: the control may have changed its hint on the way.
  if (ws.capture) CancelHint();
  else HintMouseMoved(screen);
}

namespace {
// The outermost window is activated first, then the windows inside it (MDI children).
void ActivateChain(TControl* target) {
  std::vector<TWinControl*> chain;
  for (TWinControl* w = WindowOf(target); w; w = w->Parent()) chain.push_back(w);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ControlAccess::Activate(*it);
}

// A press on a window's frame: the hooks hear of it as a non-client message;
// the close box closes the window when the button is let go over it.
void NonClientDown(TMouseButton button, TPoint screen, const Hit& hit) {
  UINT message = button == mbLeft ? WM_NCLBUTTONDOWN : kNcRButtonDown;
  if (Hooked(message, screen, hit.control, hit.code)) return;
  DispatchEvent(hit.control, [&] {
    ActivateChain(hit.control);
    if (button == mbLeft && hit.code == HTCLOSE) WS().closeBoxDown = static_cast<TWinControl*>(hit.control);
    if (button == mbLeft && hit.code == HTMENU) {
      auto* w = static_cast<TWinControl*>(hit.control);
      TPoint o = WindowOrigin(w);
      ControlAccess::MenuBar(w, {screen.X - o.X, screen.Y - o.Y});
    }
  });
}
}  // namespace

void InputMouseDown(TMouseButton button, TPoint screen, TShiftState shift, bool doubleClick) {
  CancelHint();
  WindowSystem& ws = WS();
  Screen()->SetCursorPos(screen);
  Hit hit = HitAt(screen);
  // A press anywhere but on a menu bar lets go of the bar in use.
  if (hit.code != HTMENU) CloseMenuBar();
  ws.hover = hit.code == HTCLIENT ? hit.control : nullptr;
  if (!ws.capture && hit.control && hit.code != HTCLIENT) {
    NonClientDown(button, screen, hit);
    return;
  }
  TControl* target = ws.capture ? ws.capture : ws.hover;
  if (!target || Hooked(DownMessage(button, doubleClick), screen, target)) return;
  DispatchEvent(target, [&] {
    ActivateChain(target);
    auto* w = dynamic_cast<TWinControl*>(target);
    if (w && w->TabStop() && w->CanFocus()) w->SetFocus();
    shift.Include(ButtonShift(button));
    if (button == mbLeft) {
      ws.capture = target;
      ws.downTarget = target;
      ws.doubleClickUp = doubleClick;
    }
    if (doubleClick) {
      shift.Include(ssDouble);
      target->DblClick();
    }
    TPoint p = target->ScreenToClient(screen);
    target->MouseDown(button, shift, p.X, p.Y);
  });
}

void InputMouseUp(TMouseButton button, TPoint screen, TShiftState shift) {
  WindowSystem& ws = WS();
  Screen()->SetCursorPos(screen);
  if (TWinControl* box = ws.closeBoxDown; box && button == mbLeft) {
    // A left release after a press on a close box ends here: over the same box it closes the
    // window, elsewhere it does nothing, and no control gets a mouse-up.
    ws.closeBoxDown = nullptr;
    Hit hit = HitAt(screen);
    if (hit.control == box && hit.code == HTCLOSE) DispatchEvent(box, [box] { ControlAccess::CloseBox(box); });
    return;
  }
  TControl* target = ws.capture ? ws.capture : HitTest(screen);
  if (!target || Hooked(UpMessage(button), screen, target)) return;
  DispatchEvent(target, [&] {
    TPoint p = target->ScreenToClient(screen);
    bool click = false;
    if (button == mbLeft) {
      // A click needs the press on the same control, a release inside its client area, and a press
      // that was not a double click.
      click = ws.downTarget == target && !ws.doubleClickUp && Contains(target->ClientRect(), p);
      // Cleared before the handlers run, so that OnClick can open a window or set a capture of its
      // own without this code undoing it.
      ws.capture = nullptr;
      ws.downTarget = nullptr;
      ws.doubleClickUp = false;
    }
    // OnClick comes before OnMouseUp, and not at all when the control has been disabled since the
    // press.
    if (click && target->Enabled()) target->Click();
    target->MouseUp(button, shift, p.X, p.Y);
    // The menu opens on the release of the right button, after OnMouseUp.
    if (button == mbRight) ContextPopup(target, screen);
  });
}

namespace {
TWinControl* KeyTarget() {
  WindowSystem& ws = WS();
  // Without a focused control the active form gets the keys; with neither, the callers drop them.
  if (ws.focused) return ws.focused;
  if (TForm* f = Screen()->ActiveForm()) return f;
  return nullptr;
}
}  // namespace

void InputKeyDown(uint16_t key, TShiftState shift) {
  CancelHint();
  TWinControl* target = KeyTarget();
  if (!target) return;
  DispatchEvent(target, [&] {
    uint16_t k = key;
    TWinControl* top = target->TopLevel();
    if (top && ControlAccess::PreviewKeyDown(top, k, shift)) return;
    if (k) target->KeyDown(k, shift);
  });
}

void InputKeyPress(char key) {
  TWinControl* target = KeyTarget();
  if (!target) return;
  DispatchEvent(target, [&] {
    // Goes the same way as InputKeyDown, the preview first, but with a character in place of a key
    // code.
    char k = key;
    TWinControl* top = target->TopLevel();
    if (top && ControlAccess::PreviewKeyPress(top, k)) return;
    if (k) target->KeyPress(k);
  });
}

void InputKeyUp(uint16_t key, TShiftState shift) {
  TWinControl* target = KeyTarget();
  if (!target) return;
  DispatchEvent(target, [&] {
    uint16_t k = key;
    TWinControl* top = target->TopLevel();
    if (top && ControlAccess::PreviewKeyUp(top, k, shift)) return;
    if (k) target->KeyUp(k, shift);
  });
}

void InputMouseWheel(int wheelDelta, TPoint screen, TShiftState shift) {
  WindowSystem& ws = WS();
  Screen()->SetCursorPos(screen);
  TControl* target = ws.capture ? ws.capture : HitTest(screen);
  if (!target || Hooked(kMouseWheel, screen, target)) return;
  DispatchEvent(target, [&] {
    // The control under the mouse first, then each parent in turn; a form
    // with a vertical scroll bar scrolls when nobody took the wheel.
    for (TControl* c = target; c; c = c->Parent()) {
      // The first control whose handler takes the wheel ends the walk.
      if (c->DoMouseWheel(shift, wheelDelta, screen)) return;
      if (auto* form = dynamic_cast<TForm*>(c); form && form->VertScrollBar().IsScrollBarVisible()) {
        TControlScrollBar& bar = form->VertScrollBar();
        // Moves three increments for every 120 units: with Increment 8, a delta of 120 lowers the
        // position by 24 and -240 raises it by 48. The division comes first, so a delta of 60
        // scrolls nothing.
        bar.SetPosition(bar.Position() - wheelDelta / 120 * bar.Increment() * 3);
        // Stops at the innermost form with a visible bar, so the forms around it do not scroll as
        // well.
        return;
      }
    }
  });
}

// ----- TScreen -----

TScreen::TScreen() {
  static constexpr std::pair<TCursor, const char*> kStock[] = {
      {crDefault, "IDC_ARROW"},   {crArrow, "IDC_ARROW"},      {crCross, "IDC_CROSS"},
      {crIBeam, "IDC_IBEAM"},     {crSizeNESW, "IDC_SIZENESW"}, {crSizeNS, "IDC_SIZENS"},
      {crSizeNWSE, "IDC_SIZENWSE"}, {crSizeWE, "IDC_SIZEWE"},  {crUpArrow, "IDC_UPARROW"},
      {crHourGlass, "IDC_WAIT"},  {crNo, "IDC_NO"},            {crAppStart, "IDC_APPSTARTING"},
      {crHelp, "IDC_HELP"},       {crHandPoint, "IDC_HAND"},   {crSizeAll, "IDC_SIZEALL"}};
  // Entries with the same name share one shape, since LoadCursor returns the same handle for both;
  // crDefault and crArrow are such a pair.
  for (auto [index, name] : kStock) cursors_.emplace_back(index, LoadCursor(nullptr, name));
}

void TScreen::SetSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
}

TRect TScreen::WorkAreaRect() const {
  // An empty work area counts as not set, and the whole screen is used.
  if (workArea_.Width() > 0 && workArea_.Height() > 0) return workArea_;
  return {0, 0, width_, height_};
}

HCURSOR TScreen::Cursors(TCursor index) const {
  for (const auto& [i, shape] : cursors_)
    if (i == index) return shape;
  // An unknown cursor falls back to crDefault. The test ends the recursion when crDefault itself
  // is not in the list.
  return index == crDefault ? nullptr : Cursors(crDefault);
}

void TScreen::SetCursors(TCursor index, HCURSOR shape) {
  // An entry for the index is replaced in place, so a cursor is listed once; the shape is kept as
  // a borrowed handle.
  for (auto& [i, s] : cursors_) {
    if (i != index) continue;
    s = shape;
    return;
  }
  cursors_.emplace_back(index, shape);
}

TControl* TScreen::ControlUnderMouse() const { return WS().hover; }

TCursor TScreen::CurrentCursor() const {
  // A cursor set on the screen overrides those of the controls. Otherwise the nearest one other
  // than crDefault counts, from the control under the mouse outwards.
  if (cursor_ != crDefault) return cursor_;
  for (const TControl* c = WS().hover; c; c = c->Parent())
    if (c->Cursor() != crDefault) return c->Cursor();
  return crDefault;
}

AnsiString TScreen::CurrentHint() const {
  // The nearest control with a hint text decides. When its ShowHint is off the result is empty,
  // and the parents' hints are not used instead.
  for (const TControl* c = WS().hover; c; c = c->Parent())
    if (!c->Hint().empty()) return c->ShowHint() ? c->Hint() : AnsiString();
  return {};
}

TForm* TScreen::Forms(int index) const {
  if (index < 0 || index >= FormCount())
    throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
  return forms_[static_cast<size_t>(index)];
}

TScreen* Screen() {
  // Built at the first call and, like the record of WS(), never destroyed, so code that runs at
  // exit can still use it.
  alignas(TScreen) static unsigned char storage[sizeof(TScreen)];
  static TScreen* screen = ::new (storage) TScreen();
  return screen;
}
}  // namespace vcl
