#include "platform/display/Display.h"

#include <SDL.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/display/KeyMap.h"
#include "platform/display/MessageBoxForm.h"
#include "platform/display/SharedSurface.h"
#include "platform/display/WindowManager.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/MessageBoxes.h"

namespace display {
using namespace vcl;

namespace {
uint64_t gUploaded = 0;
int gWindows = 0;

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.Width() <= 0 || r.Height() <= 0) return {};
  return r;
}

// Whether a window manager draws the frames; without one the windows show the
// frames the forms paint, and a drag on a caption moves its form.
bool gManagerFrames = true;

bool Framed(const TForm& f) { return gManagerFrames && f.BorderStyle() != bsNone; }

// What of a form's surface the real window shows: where the window manager
// draws the frame and caption, the menu bar and the client area.
TRect ContentRect(const TForm& f) {
  if (!Framed(f)) return {0, 0, f.Width(), f.Height()};
  int fw = f.FrameWidth(), top = fw + f.CaptionHeight();
  return {fw, top, std::max(fw, f.Width() - fw), std::max(top, f.Height() - fw)};
}

// A copy of the pixels between the class library's surfaces and SDL's. Ours
// are stored as an X server's visual and SDL's XRGB8888 hold them, so rows go
// across as they are.
void Blit(const TBitmap& from, const TRect& src, SDL_Surface* to, int dx, int dy) {
  if (src.Width() <= 0 || src.Height() <= 0 || from.Empty()) return;
  const Uint32 format = to->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (direct && dx >= 0 && dy >= 0 && dx + src.Width() <= to->w && dy + src.Height() <= to->h &&
      src.Left >= 0 && src.Top >= 0 && src.Right <= from.Width() && src.Bottom <= from.Height()) {
    if (SDL_MUSTLOCK(to) && SDL_LockSurface(to) != 0) return;
    for (int y = 0; y < src.Height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to->pixels) + static_cast<ptrdiff_t>(dy + y) * to->pitch);
      std::copy_n(from.Scanline(src.Top + y) + src.Left, src.Width(), row + dx);
    }
    if (SDL_MUSTLOCK(to)) SDL_UnlockSurface(to);
    gUploaded += static_cast<uint64_t>(src.Width()) * static_cast<uint64_t>(src.Height());
    return;
  }
  SDL_Surface* wrap = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(from.Scanline(0)), from.Width(), from.Height(), 32, from.Width() * 4,
      SDL_PIXELFORMAT_RGB888);
  if (!wrap) return;
  SDL_Rect s{src.Left, src.Top, src.Width(), src.Height()};
  SDL_Rect d{dx, dy, src.Width(), src.Height()};
  SDL_BlitSurface(wrap, &s, to, &d);
  SDL_FreeSurface(wrap);
  gUploaded += static_cast<uint64_t>(src.Width()) * static_cast<uint64_t>(src.Height());
}

TShiftState ModShift(Uint16 mod) {
  TShiftState s;
  if (mod & KMOD_SHIFT) s.Include(ssShift);
  if (mod & KMOD_CTRL) s.Include(ssCtrl);
  if (mod & KMOD_ALT) s.Include(ssAlt);
  return s;
}

TShiftState MouseShift() {
  TShiftState s = ModShift(static_cast<Uint16>(SDL_GetModState()));
  Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  if (buttons & SDL_BUTTON_LMASK) s.Include(ssLeft);
  if (buttons & SDL_BUTTON_RMASK) s.Include(ssRight);
  if (buttons & SDL_BUTTON_MMASK) s.Include(ssMiddle);
  return s;
}

std::optional<TMouseButton> Button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return mbLeft;
    case SDL_BUTTON_RIGHT: return mbRight;
    case SDL_BUTTON_MIDDLE: return mbMiddle;
    default: return std::nullopt;
  }
}

// A real window of one top-level form.
struct FormWindow {
  HWND handle = nullptr;  // the form, found again through FindControl
  SDL_Window* window = nullptr;
  TRect placed;  // the content's screen rectangle as last set or reported
  AnsiString caption;
  bool shown = false;
  bool full = true;  // the whole content to upload next
  TFormBorderStyle border = bsSizeable;
  bool onTop = false;
  bool minimized = false;  // as last told to the window manager
  // The form's surface painted in the server's shared memory, where it can be.
  std::unique_ptr<TSharedWindow> shared;
  TBitmap* surface = nullptr;  // the one given the shared memory
  // Places and sizes asked of the window system whose reports are still to
  // come: such a report is an echo, not a move by the user.
  std::vector<std::pair<int, int>> movesAsked, sizesAsked;
};

// Whether a report is the echo of something asked; the older asks go with it.
bool Echo(std::vector<std::pair<int, int>>& asked, std::pair<int, int> value) {
  auto it = std::find(asked.begin(), asked.end(), value);
  if (it == asked.end()) return false;
  asked.erase(asked.begin(), it + 1);
  return true;
}

void Ask(std::vector<std::pair<int, int>>& asked, std::pair<int, int> value) {
  if (asked.size() >= 16) asked.erase(asked.begin());
  asked.push_back(value);
}

// One level of an open menu: a popup's or a menu-bar item's children.
struct MenuLevel {
  TMenu* menu = nullptr;
  TMenuItem* parent = nullptr;  // null: the menu's root
  TPoint at;                    // top-left on the screen
  TPoint asked;                 // where it was asked to be, before kept on the screen
  TMenuItem* hot = nullptr;
  TMenuSurface surface;
  SDL_Window* window = nullptr;
  bool shown = false;
};

// The open list of a combo box.
struct DropDown {
  HWND combo = nullptr;
  SDL_Window* window = nullptr;
  TPoint at;
  int itemHeight = 16;
  int hot = -1;
  int count = 0;
  int width = 0;
};

constexpr int kMenuBorder = 1;

// The X connection's descriptor, for a wait beside other descriptors; -1 on another display.
int ConnectionDescriptor();
// Sends what the X connection holds and answers whether events wait in it
// that SDL has not taken yet (read meanwhile by a round trip).
bool ConnectionHasEvents();

class SdlDisplay final : public TDisplayBackend {
 public:
  SdlDisplay() {
    wakeEvent_ = SDL_RegisterEvents(1);
    ReadScreen();
    win::SetMessageBoxPresenter([this](const win::TMessageBoxRequest& box) { return ShowBox(box); });
  }

  ~SdlDisplay() override {
    win::SetMessageBoxPresenter({});
    CloseMenus();
    CloseDropDown();
    for (auto& [h, fw] : forms_) {
      ReleaseShared(fw);
      SDL_DestroyWindow(fw.window);
    }
    forms_.clear();
    TSharedWindow::ConnectionClosing();
    gWindows = 0;
    for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
    SDL_Quit();
  }

  bool Pump() override {
    ValidateMenus();
    bool any = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      any = true;
      // Handlers the display calls itself (a menu's measuring, a list's
      // pick) may raise: their errors go to the exception box, as in the loop.
      DispatchEvent(nullptr, [&] { Handle(e); });
    }
    return any;
  }

  void Sync() override {
    // A paint handler that runs a nested loop (a message box) meets a Sync
    // already under way: the outer one finishes the job.
    if (syncing_) return;
    syncing_ = true;
    // A paint that raises goes to the exception box; the windows are still brought up to date.
    DispatchEvent(nullptr, [] { PaintPendingWindows(); });
    DispatchEvent(nullptr, [this] {
      SyncForms();
      SyncPopup();
      SyncMenuBar();
      SyncDropDown();
      UpdateCursor();
    });
    syncing_ = false;
  }

  void Wait(int timeoutMs) override {
    if (timeoutMs < 0) SDL_WaitEvent(nullptr); else SDL_WaitEventTimeout(nullptr, timeoutMs);
  }

  void Wake() override {
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  int WaitDescriptor(bool& ready) override {
    if (connection_ == kUnknown) connection_ = ConnectionDescriptor();
    ready = false;
    if (connection_ < 0) return -1;
    // Drains what the connection's library has read already and sends what it holds.
    SDL_PumpEvents();
    ready = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || ConnectionHasEvents();
    return connection_;
  }

  std::string ClipboardText() override {
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return {};
    std::string out = text::Utf8ToAnsi(utf8);
    SDL_free(utf8);
    return out;
  }

  void SetClipboardText(const std::string& text) override { SDL_SetClipboardText(text::AnsiToUtf8(text).c_str()); }

 private:
  // ----- forms -----

  static TForm* FormOf(HWND h) { return dynamic_cast<TForm*>(FindControl(h)); }

  FormWindow* ByWindowId(Uint32 id) {
    for (auto& [h, fw] : forms_)
      if (SDL_GetWindowID(fw.window) == id) return &fw;
    return nullptr;
  }

  static TRect ScreenContent(const TForm& f) {
    TRect c = ContentRect(f);
    return {f.Left() + c.Left, f.Top() + c.Top, f.Left() + c.Right, f.Top() + c.Bottom};
  }

  Uint32 Flags(const TForm& f) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!Framed(f)) flags |= SDL_WINDOW_BORDERLESS;
    if (f.BorderStyle() == bsSizeable || f.BorderStyle() == bsSizeToolWin) flags |= SDL_WINDOW_RESIZABLE;
    if (f.BorderStyle() == bsToolWindow || f.BorderStyle() == bsSizeToolWin) flags |= SDL_WINDOW_UTILITY;
    if (f.FormStyle() == fsStayOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // A hint is no window of the window manager's: it never takes the keyboard.
    if (f.ShowWithoutActivation()) flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_BORDERLESS;
    return flags;
  }

  FormWindow* Create(TForm& f) {
    TRect r = ScreenContent(f);
    SDL_Window* w = SDL_CreateWindow(text::AnsiToUtf8(f.Caption()).c_str(), r.Left, r.Top, std::max(1, r.Width()),
                                     std::max(1, r.Height()), Flags(f));
    if (!w) {
      std::fprintf(stderr, "[display] cannot create a window: %s\n", SDL_GetError());
      return nullptr;
    }
    FormWindow& fw = forms_[f.Handle()];
    fw.handle = f.Handle();
    fw.window = w;
    fw.shared = TSharedWindow::For(w);
    fw.placed = r;
    fw.caption = f.Caption();
    fw.border = f.BorderStyle();
    fw.onTop = f.FormStyle() == fsStayOnTop;
    ++gWindows;
    return &fw;
  }

  void Destroy(HWND h) {
    auto it = forms_.find(h);
    if (it == forms_.end()) return;
    ReleaseShared(it->second);
    SDL_DestroyWindow(it->second.window);
    forms_.erase(it);
    if (h == keyboard_) keyboard_ = nullptr;
    --gWindows;
  }

  // A form that outlives its window keeps its pixels, on the heap.
  static void ReleaseShared(FormWindow& fw) {
    TForm* f = FormOf(fw.handle);
    if (f && fw.surface && f->SurfaceIfMade() == fw.surface) fw.surface->SetStoreMaker({});
    fw.surface = nullptr;
    fw.shared.reset();
  }

  // The top-level forms that show as real windows.
  static std::vector<TForm*> ShownForms() {
    std::vector<TForm*> out;
    for (TWinControl* w : TopLevelWindows()) {
      auto* f = dynamic_cast<TForm*>(w);
      if (f && !f->Parent() && f->Visible()) out.push_back(f);
    }
    return out;
  }

  void SyncForms() {
    std::vector<TForm*> shown = ShownForms();
    // Windows of forms freed, hidden or re-parented go first.
    std::vector<HWND> gone;
    for (auto& [h, fw] : forms_) {
      TForm* f = FormOf(h);
      bool keep = f && std::find(shown.begin(), shown.end(), f) != shown.end();
      if (!f || f->Parent()) gone.push_back(h);
      else if (!keep && fw.shown) {
        SDL_HideWindow(fw.window);
        fw.shown = false;
        if (h == keyboard_) keyboard_ = nullptr;
      }
    }
    for (HWND h : gone) Destroy(h);
    // Back to front, so that the front form is raised last.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) SyncForm(**it);
    if (!gManagerFrames) {
      Restack(shown);
      // Nobody else hands out the keyboard: a new modal form, else a new active
      // one, takes it, and the front form when the window holding it went.
      TForm* front = dynamic_cast<TForm*>(ModalWindow());
      if (!front || std::find(shown.begin(), shown.end(), front) == shown.end()) front = Screen()->ActiveForm();
      if (front && std::find(shown.begin(), shown.end(), front) == shown.end()) front = nullptr;
      HWND frontHandle = front ? front->Handle() : nullptr;
      if (front && (frontHandle != keyboardFront_ || !keyboard_)) TakeKeyboard(frontHandle);
      keyboardFront_ = frontHandle;
      return;
    }
    TForm* front = nullptr;
    for (TForm* f : shown)
      if (!f->ShowWithoutActivation()) {
        front = f;
        break;
      }
    if (TWinControl* modal = ModalWindow()) {
      if (auto* m = dynamic_cast<TForm*>(modal); m && forms_.count(m->Handle())) front = m;
    }
    if (front && front->Handle() != front_) {
      front_ = front->Handle();
      if (FormWindow* fw = Find(front_)) SDL_RaiseWindow(fw->window);
    }
    if (!front) front_ = nullptr;
  }

  // With no window manager the keyboard goes where we say: to the front form
  // (so a closed box gives it back) and to a form pressed with the mouse.
  void TakeKeyboard(HWND h) {
    if (gManagerFrames || !menus_.empty() || dropDown_.window) return;
    FormWindow* fw = Find(h);
    TForm* f = FormOf(h);
    if (!fw || !fw->shown || !f || f->ShowWithoutActivation()) return;
    SDL_SetWindowInputFocus(fw->window);
    keyboard_ = h;
  }

  // With no window manager the windows lie on the screen in the order the
  // class library keeps (stay-on-top forms above the rest), menus above all.
  void Restack(const std::vector<TForm*>& shown) {
    // An open menu or list stays above everything until it closes: raising a
    // window would also hand it the keyboard, which a menu must never hold.
    if (!menus_.empty() || dropDown_.window) return;
    std::vector<HWND> order;
    for (TForm* f : shown) order.push_back(f->Handle());
    if (order == stack_) return;
    stack_ = order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (FormWindow* fw = Find(*it)) SDL_RaiseWindow(fw->window);
  }

  FormWindow* Find(HWND h) {
    auto it = forms_.find(h);
    return it == forms_.end() ? nullptr : &it->second;
  }

  void SyncForm(TForm& f) {
    FormWindow* fw = Find(f.Handle());
    // Frame kinds a window manager cannot change on a live window make a new one.
    if (fw && (fw->border != f.BorderStyle() || fw->onTop != (f.FormStyle() == fsStayOnTop))) {
      Destroy(f.Handle());
      fw = nullptr;
    }
    if (!fw) fw = Create(f);
    if (!fw) return;
    TRect r = ScreenContent(f);
    if (r.Left != fw->placed.Left || r.Top != fw->placed.Top) {
      SDL_SetWindowPosition(fw->window, r.Left, r.Top);
      Ask(fw->movesAsked, {r.Left, r.Top});
    }
    if (r.Width() != fw->placed.Width() || r.Height() != fw->placed.Height()) {
      SDL_SetWindowSize(fw->window, std::max(1, r.Width()), std::max(1, r.Height()));
      Ask(fw->sizesAsked, {std::max(1, r.Width()), std::max(1, r.Height())});
      fw->full = true;
    }
    fw->placed = r;
    if (f.Caption() != fw->caption) {
      fw->caption = f.Caption();
      SDL_SetWindowTitle(fw->window, text::AnsiToUtf8(fw->caption).c_str());
    }
    if (TWinControl* modal = ModalWindow(); modal == &f) {
      if (FormWindow* owner = OwnerWindow(f)) SDL_SetWindowModalFor(fw->window, owner->window);
    }
    if (!fw->shown) {
      if (f.ShowWithoutActivation()) ShowWithoutFocus(fw->window); else SDL_ShowWindow(fw->window);
      fw->shown = true;
      fw->full = true;
    }
    // A minimized form is an icon of the window manager's, restored by it or by code.
    bool minimized = f.WindowState() == wsMinimized;
    if (minimized != fw->minimized) {
      fw->minimized = minimized;
      if (minimized) SDL_MinimizeWindow(fw->window); else SDL_RestoreWindow(fw->window);
      fw->full = true;
    }
    Upload(f, *fw);
  }

  // The real window of the form a modal form belongs to.
  FormWindow* OwnerWindow(TForm& f) {
    auto* owner = dynamic_cast<TForm*>(f.Owner());
    if (!owner || owner == &f) owner = MainForm();
    if (!owner || owner == &f) return nullptr;
    return Find(owner->Handle());
  }

  void Upload(TForm& f, FormWindow& fw) {
    TBitmap& surface = f.Surface();
    TRect damage = f.TakeDamage();
    TRect content = ContentRect(f);
    // A form freed and another made at its address before a turn meet the
    // same window: the surface itself says whether it has the memory.
    if (fw.shared && !surface.HasStoreMaker()) {
      // Painted from now on where the server reads it (one copy, now).
      surface.SetStoreMaker(fw.shared->Maker());
      fw.surface = &surface;
    }
    const bool shared = fw.shared && fw.shared->Holds(surface);
    SDL_Surface* target = shared ? nullptr : SDL_GetWindowSurface(fw.window);
    if (!shared && !target) return;
    int w = 0, h = 0;
    if (shared) SDL_GetWindowSize(fw.window, &w, &h);
    else w = target->w, h = target->h;
    if (fw.full) damage = {0, 0, surface.Width(), surface.Height()};
    fw.full = false;
    TRect src = Intersect(damage, content);
    src = Intersect(src, {content.Left, content.Top, content.Left + w, content.Top + h});
    src = Intersect(src, {0, 0, surface.Width(), surface.Height()});
    if (src.Width() <= 0) return;
    const int dx = src.Left - content.Left, dy = src.Top - content.Top;
    if (shared) {
      if (fw.shared->Put(surface, src.Left, src.Top, src.Width(), src.Height(), dx, dy))
        gUploaded += static_cast<uint64_t>(src.Width()) * static_cast<uint64_t>(src.Height());
      return;
    }
    Blit(surface, src, target, dx, dy);
    SDL_Rect d{dx, dy, src.Width(), src.Height()};
    SDL_UpdateWindowSurfaceRects(fw.window, &d, 1);
  }

  // ----- menus -----

  void OpenMenuLevel(TMenu* menu, TMenuItem* parent, TPoint at, TMenuItem* hot = nullptr) {
    MenuLevel level;
    level.menu = menu;
    level.parent = parent;
    level.hot = hot;
    level.surface = menu->Render(parent, hot);
    int w = level.surface.Bitmap.Width() + 2 * kMenuBorder, h = level.surface.Bitmap.Height() + 2 * kMenuBorder;
    if (level.surface.Entries.empty()) return;
    level.asked = at;
    // Kept on the screen: moved left of its place, or above it, when it would leave it.
    int sw = Screen()->Width(), sh = Screen()->Height();
    if (at.X + w > sw) at.X = std::max(0, sw - w);
    if (at.Y + h > sh) at.Y = std::max(0, at.Y - h);
    level.at = at;
    // Made hidden: SDL would show it at once, handing it the keyboard.
    level.window = SDL_CreateWindow("", at.X, at.Y, w, h,
                                    SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!level.window) return;
    ++gWindows;
    menus_.push_back(std::move(level));
    PaintMenu(menus_.back());
  }

  void PaintMenu(MenuLevel& level) {
    SDL_Surface* target = SDL_GetWindowSurface(level.window);
    if (!target) return;
    const TBitmap& b = level.surface.Bitmap;
    int w = b.Width() + 2 * kMenuBorder, h = b.Height() + 2 * kMenuBorder;
    if (target->w != w || target->h != h) {
      SDL_SetWindowSize(level.window, w, h);
      target = SDL_GetWindowSurface(level.window);
      if (!target) return;
    }
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0x40, 0x40, 0x40));
    Blit(b, {0, 0, b.Width(), b.Height()}, target, kMenuBorder, kMenuBorder);
    // Mapped before its pixels go up: a window not on the screen keeps none.
    if (!level.shown) {
      ShowWithoutFocus(level.window);
      level.shown = true;
    }
    SDL_UpdateWindowSurface(level.window);
  }

  void CloseMenusFrom(size_t depth) {
    bool closed = menus_.size() > depth;
    while (menus_.size() > depth) {
      SDL_DestroyWindow(menus_.back().window);
      menus_.pop_back();
      --gWindows;
    }
    // A menu window shown may have held the keyboard: without a window
    // manager nobody else gives it back to the form that had it.
    if (closed && menus_.empty() && keyboard_) TakeKeyboard(keyboard_);
  }

  void CloseMenus() {
    CloseMenusFrom(0);
    popup_ = nullptr;
    barForm_ = nullptr;
  }

  // Every level closed, and the class library's popup or menu bar with them.
  void DismissMenus() {
    bool popup = popup_ != nullptr, bar = barForm_ != nullptr;
    CloseMenus();
    if (popup && OpenPopupMenu()) ClosePopupMenu();
    if (bar) CloseMenuBar();
  }

  // The class library's menu bar in use, drawn anew whenever it changed: its
  // drop-downs one beside the other, each under its bar item or beside the
  // item it belongs to.
  void SyncMenuBar() {
    uint64_t serial = MenuBarSerial();
    if (serial == barSerial_) return;
    barSerial_ = serial;
    const TMenuBarTrack* t = vcl::MenuBarTrack();
    auto* f = t ? dynamic_cast<TForm*>(t->Form) : nullptr;
    if (!t || !f || f->Menu() != t->Menu || !forms_.count(f->Handle())) {
      if (barForm_) CloseMenus();
      return;
    }
    if (popup_ || barForm_ != f->Handle() || barMenu_ != f->Menu()) CloseMenus();
    barForm_ = f->Handle();
    barMenu_ = f->Menu();
    barItem_ = t->BarItem;
    size_t i = 0;
    for (; i < t->Levels.size(); ++i) {
      const TMenuBarLevel& l = t->Levels[i];
      TPoint at;
      if (i == 0) {
        at = {f->Left() + f->MenuBarItemRect(l.Parent).Left,
              f->Top() + f->FrameWidth() + f->CaptionHeight() + f->MenuHeight()};
      } else {
        if (menus_.size() < i) break;
        const MenuLevel& prev = menus_[i - 1];
        const TMenuSurface::Entry* e = prev.surface.Find(l.Parent);
        if (!e) break;
        at = {prev.at.X + prev.surface.Bitmap.Width() + 2 * kMenuBorder - 2, prev.at.Y + e->Rect.Top};
      }
      // A level that stays (the same item's children in the same place) keeps
      // its window and is drawn anew: a press or release on its way to the
      // window is never lost to one made in its stead.
      if (i < menus_.size() && menus_[i].menu == f->Menu() && menus_[i].parent == l.Parent &&
          menus_[i].asked.X == at.X && menus_[i].asked.Y == at.Y) {
        MenuLevel& level = menus_[i];
        TMenuSurface again = level.menu->Render(level.parent, l.Hot);
        if (!again.Entries.empty()) {
          level.hot = l.Hot;
          level.surface = std::move(again);
          PaintMenu(level);
          continue;
        }
      }
      CloseMenusFrom(i);
      OpenMenuLevel(f->Menu(), l.Parent, at, l.Hot);
      if (menus_.size() != i + 1) break;
    }
    CloseMenusFrom(i);
  }

  static void Reachable(TMenuItem* item, std::set<const TMenuItem*>& out) {
    out.insert(item);
    for (int i = 0; i < item->Count(); ++i) Reachable(item->Items(i), out);
  }

  // Menus change under an open drop-down (handlers rebuild them, free items):
  // a level whose item went closes, a level whose items changed is drawn anew,
  // so that no freed item is ever touched.
  void ValidateMenus() {
    if (menus_.empty()) return;
    if (popup_ && OpenPopupMenu() != popup_) CloseMenus();
    if (barForm_) {
      TForm* f = FormOf(barForm_);
      if (!f || f->Menu() != barMenu_) CloseMenus();
    }
    if (menus_.empty()) return;
    std::set<const TMenuItem*> live;
    Reachable(menus_.front().menu->Items(), live);
    for (size_t i = 0; i < menus_.size(); ++i) {
      MenuLevel& level = menus_[i];
      if (level.parent && !live.count(level.parent)) {
        CloseMenusFrom(i);
        return;
      }
      bool same = !level.hot || live.count(level.hot);
      for (const auto& e : level.surface.Entries) same = same && live.count(e.Item) > 0;
      if (same) continue;
      CloseMenusFrom(i + 1);
      MenuLevel& again = menus_[i];
      again.hot = nullptr;
      again.surface = again.menu->Render(again.parent);
      if (again.surface.Entries.empty()) {
        CloseMenusFrom(i);
        if (menus_.empty()) DismissMenus();
        return;
      }
      PaintMenu(again);
      return;
    }
  }

  void SyncPopup() {
    TPopupMenu* open = OpenPopupMenu();
    if (popup_ && open != popup_) CloseMenus();
    ValidateMenus();
    if (open && !popup_ && menus_.empty()) {
      popup_ = open;
      OpenMenuLevel(open, nullptr, open->PopupPoint());
      if (menus_.empty()) popup_ = nullptr;
    }
  }

  MenuLevel* MenuByWindowId(Uint32 id, size_t* depth = nullptr) {
    for (size_t i = 0; i < menus_.size(); ++i) {
      if (SDL_GetWindowID(menus_[i].window) != id) continue;
      if (depth) *depth = i;
      return &menus_[i];
    }
    return nullptr;
  }

  void MenuHover(size_t depth, TPoint p) {
    MenuLevel& level = menus_[depth];
    TMenuItem* item = level.surface.ItemAt({p.X - kMenuBorder, p.Y - kMenuBorder});
    if (item == level.hot) return;
    if (barForm_ && !popup_) {
      // The bar's drop-downs are the class library's: it hears of the move.
      DispatchEvent(nullptr, [depth, item] { HotMenuBarItem(depth, item); });
      return;
    }
    level.hot = item;
    CloseMenusFrom(depth + 1);
    MenuLevel& again = menus_[depth];
    again.surface = again.menu->Render(again.parent, item);
    PaintMenu(again);
    if (!item || item->Count() == 0 || !item->Enabled()) return;
    if (const TMenuSurface::Entry* e = again.surface.Find(item)) {
      TPoint at{again.at.X + again.surface.Bitmap.Width() + 2 * kMenuBorder - 2, again.at.Y + e->Rect.Top};
      OpenMenuLevel(again.menu, item, at);
    }
  }

  void MenuRelease(size_t depth, TPoint p) {
    TMenuItem* item = menus_[depth].surface.ItemAt({p.X - kMenuBorder, p.Y - kMenuBorder});
    if (!item || item->Count() > 0 || item->IsLine() || !item->Enabled()) return;
    CloseMenus();
    PickMenuItem(item);  // closes the class library's popup too
  }

  // The item of a form's menu bar under a screen point (the form lays the bar out).
  static TMenuItem* BarItemAt(TForm& f, TPoint screen) {
    return f.MenuBarItemAt({screen.X - f.Left(), screen.Y - f.Top()});
  }

  // With a bar item's drop-down open, the mouse over another item of the bar opens that one.
  bool MenuBarTrack(Uint32 windowId, int x, int y) {
    FormWindow* fw = ByWindowId(windowId);
    TForm* f = fw ? FormOf(fw->handle) : nullptr;
    if (!f || f->Handle() != barForm_) return false;
    std::optional<TPoint> p = ScreenPoint(windowId, x, y);
    TMenuItem* item = p ? BarItemAt(*f, *p) : nullptr;
    if (!item || item == barItem_ || !item->Enabled() || item->Count() == 0) return item != nullptr;
    DispatchEvent(f, [f, item] {
      if (f->Menu()) EnterMenuBar(*f, *f->Menu(), item, true, false);
    });
    return true;
  }

  // Keys while a popup menu is open: Up and Down move in the deepest level, Right
  // and Enter open an item's children, Enter picks a plain item, Left and
  // Escape close a level.
  void MenuKey(uint16_t vk) {
    size_t depth = menus_.size() - 1;
    MenuLevel& level = menus_[depth];
    std::vector<TMenuItem*> items;
    for (const auto& e : level.surface.Entries)
      if (!e.Item->IsLine() && e.Item->Enabled()) items.push_back(e.Item);
    auto at = std::find(items.begin(), items.end(), level.hot);
    switch (vk) {
      case VK_DOWN:
      case VK_UP: {
        if (items.empty()) return;
        size_t n = items.size(), i = at == items.end() ? (vk == VK_DOWN ? n - 1 : 0) : static_cast<size_t>(at - items.begin());
        Highlight(depth, items[vk == VK_DOWN ? (i + 1) % n : (i + n - 1) % n]);
        return;
      }
      case VK_RIGHT:
      case VK_RETURN: {
        TMenuItem* hot = level.hot;
        if (!hot) return;
        if (hot->Count() > 0) {
          if (const TMenuSurface::Entry* e = level.surface.Find(hot))
            OpenMenuLevel(level.menu, hot,
                          {level.at.X + level.surface.Bitmap.Width() + 2 * kMenuBorder - 2, level.at.Y + e->Rect.Top});
          return;
        }
        if (vk == VK_RETURN) {
          CloseMenus();
          PickMenuItem(hot);
        }
        return;
      }
      case VK_LEFT:
      case VK_ESCAPE:
        if (depth == 0) {
          if (vk == VK_ESCAPE) DismissMenus();
        } else {
          CloseMenusFrom(depth);
        }
        return;
      default: return;
    }
  }

  void Highlight(size_t depth, TMenuItem* item) {
    CloseMenusFrom(depth + 1);
    MenuLevel& level = menus_[depth];
    level.hot = item;
    level.surface = level.menu->Render(level.parent, item);
    PaintMenu(level);
  }

  // Keys while a combo box's list is open: Up and Down move, Enter picks, Escape closes.
  void DropDownKey(uint16_t vk) {
    auto* combo = dynamic_cast<TComboBox*>(FindControl(dropDown_.combo));
    if (!combo) {
      CloseDropDown();
      return;
    }
    DropDown& d = dropDown_;
    switch (vk) {
      case VK_DOWN:
      case VK_UP:
        if (d.count == 0) return;
        d.hot = vk == VK_DOWN ? std::min(d.count - 1, d.hot + 1) : std::max(0, d.hot - 1);
        PaintDropDown();
        return;
      case VK_RETURN: {
        int pick = d.hot;
        CloseDropDown();
        DispatchEvent(combo, [combo, pick] {
          if (pick >= 0) combo->SelectByUser(pick); else combo->SetDroppedDown(false);
        });
        return;
      }
      case VK_ESCAPE:
        CloseDropDown();
        DispatchEvent(combo, [combo] { combo->SetDroppedDown(false); });
        return;
      default: return;
    }
  }

  // With no window manager, a press on the caption a form paints moves the form.
  void StartCaptionDrag(TForm& f, TPoint screen) {
    if (gManagerFrames || f.BorderStyle() == bsNone || !f.Enabled() || (ModalWindow() && ModalWindow() != &f)) return;
    TPoint p{screen.X - f.Left(), screen.Y - f.Top()};
    int fw = f.FrameWidth(), ch = f.CaptionHeight();
    TRect caption{fw, fw, f.Width() - fw, fw + ch}, box = f.CloseBoxRect();
    auto inside = [](const TRect& r, TPoint q) { return q.X >= r.Left && q.Y >= r.Top && q.X < r.Right && q.Y < r.Bottom; };
    if (!inside(caption, p) || inside(box, p)) return;
    drag_ = f.Handle();
    grab_ = p;
  }

  // ----- combo-box lists -----

  void SyncDropDown() {
    auto* combo = dynamic_cast<TComboBox*>(FindControl(dropDown_.combo));
    if (dropDown_.window && (!combo || !combo->DroppedDown() || !combo->Showing())) CloseDropDown();
    if (dropDown_.window) return;
    auto* focused = dynamic_cast<TComboBox*>(FocusedControl());
    if (focused && focused->DroppedDown() && focused->Showing() && focused->Items().Count() > 0) OpenDropDown(*focused);
  }

  void OpenDropDown(TComboBox& combo) {
    DropDown& d = dropDown_;
    d.combo = combo.Handle();
    d.count = std::min(combo.Items().Count(), 12);
    d.itemHeight = std::max(16, MeasureText(combo.Font(), "Wg").cy + 2);
    d.width = std::max(combo.Width(), 40);
    d.hot = combo.ItemIndex();
    TPoint at = combo.ClientToScreen({0, combo.Height()});
    int h = d.count * d.itemHeight + 2;
    if (at.Y + h > Screen()->Height()) at.Y = std::max(0, combo.ClientToScreen({0, 0}).Y - h);
    d.at = at;
    d.window = SDL_CreateWindow("", at.X, at.Y, d.width, h,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!d.window) return;
    ++gWindows;
    ShowWithoutFocus(d.window);
    PaintDropDown();
  }

  void PaintDropDown() {
    auto* combo = dynamic_cast<TComboBox*>(FindControl(dropDown_.combo));
    SDL_Surface* target = dropDown_.window ? SDL_GetWindowSurface(dropDown_.window) : nullptr;
    if (!combo || !target) return;
    DropDown& d = dropDown_;
    TBitmap b(d.width, d.count * d.itemHeight + 2);
    TCanvas& cv = b.Canvas();
    cv.Brush().SetColor(clWindow);
    cv.FillRect({0, 0, b.Width(), b.Height()});
    cv.Pen().SetColor(clBlack);
    cv.Brush().SetStyle(bsClear);
    cv.Rectangle(0, 0, b.Width(), b.Height());
    cv.Font().Assign(combo->Font());
    for (int i = 0; i < d.count; ++i) {
      TRect r{1, 1 + i * d.itemHeight, d.width - 1, 1 + (i + 1) * d.itemHeight};
      cv.Brush().SetStyle(bsSolid);
      cv.Brush().SetColor(i == d.hot ? clHighlight : clWindow);
      cv.FillRect(r);
      cv.Font().SetColor(i == d.hot ? clHighlightText : clWindowText);
      cv.Brush().SetStyle(bsClear);
      cv.TextOut(r.Left + 2, r.Top + 1, combo->Items()[i]);
    }
    Blit(b, {0, 0, b.Width(), b.Height()}, target, 0, 0);
    SDL_UpdateWindowSurface(d.window);
  }

  void CloseDropDown() {
    bool closed = dropDown_.window != nullptr;
    if (dropDown_.window) {
      SDL_DestroyWindow(dropDown_.window);
      --gWindows;
    }
    dropDown_ = {};
    if (closed && menus_.empty() && keyboard_) TakeKeyboard(keyboard_);
  }

  int DropDownItemAt(TPoint p) const {
    if (p.X < 0 || p.X >= dropDown_.width || p.Y < 1) return -1;
    int i = (p.Y - 1) / dropDown_.itemHeight;
    return i < dropDown_.count ? i : -1;
  }

  // ----- input -----

  // The screen point of a position in a real window, or nothing for a window not ours.
  std::optional<TPoint> ScreenPoint(Uint32 windowId, int x, int y) {
    if (FormWindow* fw = ByWindowId(windowId)) {
      TForm* f = FormOf(fw->handle);
      if (!f) return std::nullopt;
      TRect c = ContentRect(*f);
      return TPoint{f->Left() + c.Left + x, f->Top() + c.Top + y};
    }
    if (MenuLevel* m = MenuByWindowId(windowId)) return TPoint{m->at.X + x, m->at.Y + y};
    if (dropDown_.window && SDL_GetWindowID(dropDown_.window) == windowId)
      return TPoint{dropDown_.at.X + x, dropDown_.at.Y + y};
    return std::nullopt;
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION: OnMotion(e.motion); break;
      case SDL_MOUSEBUTTONDOWN: OnButton(e.button, true); break;
      case SDL_MOUSEBUTTONUP: OnButton(e.button, false); break;
      case SDL_MOUSEWHEEL: OnWheel(e.wheel); break;
      case SDL_KEYDOWN: OnKey(e.key, true); break;
      case SDL_KEYUP: OnKey(e.key, false); break;
      case SDL_TEXTINPUT: OnText(e.text.text); break;
      case SDL_WINDOWEVENT: OnWindow(e.window); break;
      case SDL_DISPLAYEVENT: ReadScreen(); break;
      default: break;
    }
  }

  void OnMotion(const SDL_MouseMotionEvent& m) {
    if (TForm* f = FormOf(drag_)) {
      int gx = 0, gy = 0;
      if (!PointerOnScreen(gx, gy)) SDL_GetGlobalMouseState(&gx, &gy);
      DispatchEvent(f, [&] { f->SetBounds(gx - grab_.X, gy - grab_.Y, f->Width(), f->Height()); });
      return;
    }
    size_t depth = 0;
    if (MenuLevel* level = MenuByWindowId(m.windowID, &depth)) {
      // The cursor stays known over a menu: a picked item may ask where it is.
      Screen()->SetCursorPos({level->at.X + m.x, level->at.Y + m.y});
      MenuHover(depth, {m.x, m.y});
      return;
    }
    if (dropDown_.window && SDL_GetWindowID(dropDown_.window) == m.windowID) {
      int i = DropDownItemAt({m.x, m.y});
      if (i >= 0 && i != dropDown_.hot) {
        dropDown_.hot = i;
        PaintDropDown();
      }
      return;
    }
    if (barForm_ && !menus_.empty() && MenuBarTrack(m.windowID, m.x, m.y)) return;
    std::optional<TPoint> p = ScreenPoint(m.windowID, m.x, m.y);
    if (!p) return;
    InputMouseMove(*p, MouseShift());
    UpdateCursor();
  }

  void OnButton(const SDL_MouseButtonEvent& b, bool down) {
    std::optional<TMouseButton> button = Button(b.button);
    if (!button) return;
    size_t depth = 0;
    if (MenuLevel* level = MenuByWindowId(b.windowID, &depth)) {
      Screen()->SetCursorPos({level->at.X + b.x, level->at.Y + b.y});
      if (!down) MenuRelease(depth, {b.x, b.y});
      return;
    }
    if (dropDown_.window && SDL_GetWindowID(dropDown_.window) == b.windowID) {
      if (down) return;
      int i = DropDownItemAt({b.x, b.y});
      auto* combo = dynamic_cast<TComboBox*>(FindControl(dropDown_.combo));
      CloseDropDown();
      if (combo && i >= 0) DispatchEvent(combo, [combo, i] { combo->SelectByUser(i); });
      return;
    }
    std::optional<TPoint> p = ScreenPoint(b.windowID, b.x, b.y);
    if (!p) return;
    TShiftState shift = ModShift(static_cast<Uint16>(SDL_GetModState()));
    if (down) {
      // A press outside an open menu or list closes it and goes no further.
      if (!menus_.empty()) {
        DismissMenus();
        return;
      }
      if (dropDown_.window) {
        auto* combo = dynamic_cast<TComboBox*>(FindControl(dropDown_.combo));
        CloseDropDown();
        if (combo) DispatchEvent(combo, [combo] { combo->SetDroppedDown(false); });
        return;
      }
      SDL_CaptureMouse(SDL_TRUE);
      // SDL counts presses up to 32 pixels apart as one double-click; the
      // system's rectangle is a few pixels, so a quick click on the next
      // control is a click of its own.
      bool near = std::abs(p->X - lastPress_.X) <= kDoubleClickSlop && std::abs(p->Y - lastPress_.Y) <= kDoubleClickSlop;
      bool dbl = b.clicks >= 2 && b.clicks % 2 == 0 && near && lastPressButton_ == b.button;
      lastPress_ = *p;
      lastPressButton_ = b.button;
      // The pressed window takes the keyboard first, as a window manager gives it.
      if (FormWindow* fw = ByWindowId(b.windowID)) {
        TForm* f = FormOf(fw->handle);
        if (f && TakesInputBesideModal(f)) TakeKeyboard(fw->handle);
      }
      InputMouseMove(*p, MouseShift());
      InputMouseDown(*button, *p, shift, dbl);
      if (FormWindow* fw = ByWindowId(b.windowID); fw && *button == mbLeft) {
        if (TForm* f = FormOf(fw->handle)) {
          StartCaptionDrag(*f, *p);
        }
      }
    } else {
      if (*button == mbLeft) drag_ = nullptr;
      InputMouseUp(*button, *p, shift);
      if (!(SDL_GetMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)))
        SDL_CaptureMouse(SDL_FALSE);
    }
    UpdateCursor();
  }

  void OnWheel(const SDL_MouseWheelEvent& w) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    std::optional<TPoint> p = ScreenPoint(w.windowID, x, y);
    if (!p || w.y == 0) return;
    int delta = (w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y) * 120;
    InputMouseWheel(delta, *p, MouseShift());
  }

  void OnKey(const SDL_KeyboardEvent& k, bool down) {
    uint16_t vk = VirtualKey(k.keysym.scancode, k.keysym.sym);
    if (!vk) return;
    TShiftState shift = ModShift(k.keysym.mod);
    // A popup's keys are the display's; the menu bar's go to the class library.
    if (!menus_.empty() && popup_) {
      if (down) MenuKey(vk);
      return;
    }
    if (dropDown_.window) {
      if (down) DropDownKey(vk);
      return;
    }
    if (!down) {
      InputKeyUp(vk, shift);
      return;
    }
    InputKeyDown(vk, shift);
    // Characters that come with no text input event, as the keyboard gives them.
    char ch = ControlCharacter(vk, shift);
    if (ch) InputKeyPress(ch);
  }

  void OnText(const char* utf8) {
    if (!menus_.empty() || dropDown_.window) return;
    for (char c : text::Utf8ToAnsi(utf8))
      if (static_cast<unsigned char>(c) >= ' ') InputKeyPress(c);
  }

  void OnWindow(const SDL_WindowEvent& w) {
    FormWindow* fw = ByWindowId(w.windowID);
    if (!fw) {
      // An open menu or list keeps its pixels in its surface: they go up again.
      if (w.event != SDL_WINDOWEVENT_EXPOSED) return;
      if (MenuLevel* m = MenuByWindowId(w.windowID)) SDL_UpdateWindowSurface(m->window);
      else if (dropDown_.window && SDL_GetWindowID(dropDown_.window) == w.windowID) SDL_UpdateWindowSurface(dropDown_.window);
      return;
    }
    TForm* f = FormOf(fw->handle);
    if (!f) return;
    switch (w.event) {
      case SDL_WINDOWEVENT_CLOSE:
        if (ModalWindow() && ModalWindow() != f) return;  // the owners of a modal form take nothing
        DispatchEvent(f, [f] { f->Close(); });
        break;
      case SDL_WINDOWEVENT_MOVED: {
        if (Echo(fw->movesAsked, {w.data1, w.data2})) break;
        TRect c = ContentRect(*f);
        fw->placed = {w.data1, w.data2, w.data1 + fw->placed.Width(), w.data2 + fw->placed.Height()};
        DispatchEvent(f, [&] { f->SetBounds(w.data1 - c.Left, w.data2 - c.Top, f->Width(), f->Height()); });
        break;
      }
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        fw->full = true;
        if (Echo(fw->sizesAsked, {w.data1, w.data2})) break;
        TRect c = ContentRect(*f);
        int extraW = f->Width() - c.Width(), extraH = f->Height() - c.Height();
        fw->placed = {fw->placed.Left, fw->placed.Top, fw->placed.Left + w.data1, fw->placed.Top + w.data2};
        fw->full = true;
        // Align and anchors follow through the form's own bounds.
        DispatchEvent(f, [&] { f->SetBounds(f->Left(), f->Top(), w.data1 + extraW, w.data2 + extraH); });
        break;
      }
      case SDL_WINDOWEVENT_MINIMIZED:
        fw->minimized = true;
        DispatchEvent(f, [f] { f->SetWindowState(wsMinimized); });
        break;
      case SDL_WINDOWEVENT_RESTORED:
        fw->minimized = false;
        fw->full = true;
        DispatchEvent(f, [f] {
          if (f->WindowState() == wsMinimized) f->SetWindowState(wsNormal);
        });
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        fw->full = true;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: {
        if (f->ShowWithoutActivation()) break;
        TWinControl* modal = ModalWindow();
        // A window opened over the modal one (its tool windows) may have the keyboard.
        if (modal && !TakesInputBesideModal(f)) {
          if (FormWindow* m = Find(modal->Handle())) SDL_RaiseWindow(m->window);
          return;
        }
        if (Screen()->ActiveForm() != f && f->Enabled())
          DispatchEvent(f, [f] {
            if (f->Visible()) f->SetFocus();
          });
        break;
      }
      case SDL_WINDOWEVENT_LEAVE:
        // The mouse left for another program: nothing is under it any more.
        if (!CaptureControl()) InputMouseMove({-32000, -32000}, MouseShift());
        break;
      default: break;
    }
  }

  // ----- screen and cursors -----

  void ReadScreen() {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0) Screen()->SetSize(r.w, r.h);
    if (SDL_GetDisplayUsableBounds(0, &r) == 0) Screen()->SetWorkArea({r.x, r.y, r.x + r.w, r.y + r.h});
  }

  void UpdateCursor() {
    TCursor c = Screen()->CurrentCursor();
    if (c == shownCursor_) return;
    shownCursor_ = c;
    if (c == crNone) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SystemCursor id = SystemCursor(c);
    auto it = cursors_.find(id);
    if (it == cursors_.end()) it = cursors_.emplace(id, SDL_CreateSystemCursor(id)).first;
    if (it->second) SDL_SetCursor(it->second);
  }

  // ----- message boxes -----

  int ShowBox(const win::TMessageBoxRequest& box) { return ShowMessageBoxForm(box); }

  Uint32 wakeEvent_ = 0;
  static constexpr int kUnknown = -2;
  int connection_ = kUnknown;
  std::map<HWND, FormWindow> forms_;
  HWND front_ = nullptr;
  HWND keyboard_ = nullptr;  // where the keyboard went last, without a window manager
  // The last press, for the double-click's rectangle.
  static constexpr int kDoubleClickSlop = 4;
  TPoint lastPress_{-32000, -32000};
  Uint8 lastPressButton_ = 0;
  HWND keyboardFront_ = nullptr;  // the front form when it did
  std::vector<HWND> stack_;  // front first, as last laid on the screen
  std::vector<MenuLevel> menus_;
  TPopupMenu* popup_ = nullptr;
  HWND barForm_ = nullptr;
  uint64_t barSerial_ = 0;
  TMenu* barMenu_ = nullptr;
  TMenuItem* barItem_ = nullptr;  // the bar item whose drop-down is open
  DropDown dropDown_;
  bool syncing_ = false;
  HWND drag_ = nullptr;  // the form whose caption is dragged
  TPoint grab_;          // where in it
  TCursor shownCursor_ = 1;  // none shown yet
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};

bool Registered() {
  RegisterDisplayBackendFactory([]() -> std::unique_ptr<TDisplayBackend> {
    if (!DisplayWanted()) return nullptr;
    return OpenDisplay();
  });
  return true;
}
const bool kRegistered = Registered();
}  // namespace

bool DisplayWanted() {
  const char* mode = std::getenv("NUVO_DISPLAY");
  if (mode && std::string_view(mode) == "headless") return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

std::unique_ptr<TDisplayBackend> OpenDisplay() {
  (void)kRegistered;
  // Windows are placed on the screen by their forms: X11 (or XWayland) allows
  // that, a Wayland compositor places windows itself, so X11 goes first.
  const char* x = std::getenv("DISPLAY");
  if (x && *x && !std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Window surfaces go up as shared-memory images of the damaged rectangles;
  // SDL would otherwise stage them through a GL texture, which on a server
  // without a GPU (Xvfb, remote X) is a software renderer and several times
  // slower. SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "[display] no display, running headless: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_StartTextInput();
  gManagerFrames = WindowManagerDrawsFrames();
  EndProgramWhenTheDisplayGoes();
  OutliveStrayXErrors();
  return std::make_unique<SdlDisplay>();
}

int NativeWindowCount() { return gWindows; }
uint64_t UploadedPixels() { return gUploaded; }
}  // namespace display

// Last in the file: the X headers' macros stay out of the code above.
#include <SDL_syswm.h>

namespace display {
namespace {
#if defined(SDL_VIDEO_DRIVER_X11)
::Display* gConnection = nullptr;
#endif

bool ConnectionHasEvents() {
#if defined(SDL_VIDEO_DRIVER_X11)
  return gConnection && XEventsQueued(gConnection, QueuedAfterFlush) > 0;
#else
  return false;
#endif
}

int ConnectionDescriptor() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // The connection is the video driver's own; a window, never shown, tells it.
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!probe) return -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  int fd = -1;
  if (SDL_GetWindowWMInfo(probe, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    gConnection = info.info.x11.display;
    fd = ConnectionNumber(gConnection);
  }
  SDL_DestroyWindow(probe);
  return fd;
#else
  return -1;
#endif
}
}  // namespace
}  // namespace display
