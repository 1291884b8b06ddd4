#include "platform/vcl/Menus.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/vcl/Application.h"

namespace vcl {
namespace {
struct KeyName {
  uint16_t key;
  const char* name;
};
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
    {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},   {VK_END, "End"},
    {VK_HOME, "Home"}, {VK_LEFT, "Left"},   {VK_UP, "Up"},        {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"}, {VK_INSERT, "Ins"},  {VK_DELETE, "Del"}, {VK_MENU, "Alt"}};

// Digits and capital letters are their own key codes, so they need no table entry. VK_F1 + 4 gives
// "F5"; a key without a name gives an empty text.
AnsiString KeyToText(uint16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return AnsiString(1, static_cast<char>(key));
  if (key >= VK_F1 && key < VK_F1 + 12) return "F" + std::to_string(key - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.key == key) return k.name;
  return {};
}

// Works on the upper-cased text, so "f5" matches at i = 5 and gives VK_F1 + 4. 0 means that no key
// has this name.
uint16_t TextToKey(const AnsiString& text) {
  AnsiString up = text::AnsiUpperCase(text);
  if (up.size() == 1 && ((up[0] >= '0' && up[0] <= '9') || (up[0] >= 'A' && up[0] <= 'Z')))
    return static_cast<uint16_t>(up[0]);
  for (int i = 1; i <= 12; ++i)
    if (up == "F" + std::to_string(i)) return static_cast<uint16_t>(VK_F1 + i - 1);
  for (const KeyName& k : kKeyNames)
    if (text::AnsiSameText(up, k.name)) return k.key;
  return 0;
}

struct PopupState {
  std::vector<TPopupRecord> history;
  TPopupMenu* open = nullptr;
  std::unique_ptr<TMenuSurface> surface;
};
PopupState& Popups() {
  // The state is built in raw static storage and never destroyed, so menus and items freed while
  // the process exits can still reach it from their destructors.
  alignas(PopupState) static unsigned char storage[sizeof(PopupState)];
  static PopupState* p = ::new (storage) PopupState();
  return *p;
}

// The menu bar in use lets go of an item or menu that goes.
void ForgetInMenuBar(const TMenuItem* item, const TMenu* menu);

constexpr int kTextLeft = 24;
constexpr int kGlyphLeft = 2;
}  // namespace

// The key takes the low byte and the modifiers the top three bits: 'S' (0x53) with Ctrl gives
// 0x4053. Key bits above 0xFF are cut off.
TShortCut ShortCut(uint16_t key, TShiftState shift) {
  TShortCut s = key & 0xFF;
  if (shift.Contains(ssShift)) s |= scShift;
  if (shift.Contains(ssCtrl)) s |= scCtrl;
  if (shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

AnsiString ShortCutToText(TShortCut shortCut) {
  AnsiString name = KeyToText(shortCut & 0xFF);
  if (name.empty()) return {};
  AnsiString out;
  if (shortCut & scShift) out += "Shift+";
  if (shortCut & scCtrl) out += "Ctrl+";
  if (shortCut & scAlt) out += "Alt+";
  return out + name;
}

TShortCut TextToShortCut(const AnsiString& text) {
  TShortCut mods = 0;
  std::string_view rest = text;
  const std::pair<const char*, TShortCut> kMods[] = {{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}};
  // Passes repeat until one finds no prefix, so the modifiers may come in any order. "Alt+Ctrl+s"
  // yields Alt in the first pass and Ctrl in the second, leaving "s": 0xC053.
  for (bool found = true; found;) {
    found = false;
    for (auto [prefix, bit] : kMods) {
      std::string_view p = prefix;
      // The prefix must be followed by something. "Ctrl+" alone therefore stays whole, names no
      // key and gives 0.
      if (rest.size() > p.size() && text::AnsiSameText(rest.substr(0, p.size()), p)) {
        mods |= bit;
        rest.remove_prefix(p.size());
        found = true;
      }
    }
  }
  uint16_t key = TextToKey(AnsiString(rest));
  return key ? static_cast<TShortCut>(mods | key) : 0;
}

// "&Save" gives "Save" and "A&&B" gives "A&B"; a single mark at the very end is dropped.
AnsiString StripHotkey(const AnsiString& caption) {
  AnsiString out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out += caption[i];
      continue;
    }
    // The character after the mark is kept as it is, even another "&".
    if (i + 1 < caption.size()) out += caption[++i];
  }
  return out;
}

// ----- TMenuItem -----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // The open popup's picture must not point at a freed item.
  if (Popups().surface && Popups().surface->Find(this)) Popups().surface.reset();
  ForgetInMenuBar(this, nullptr);
  if (parent_) parent_->Remove(this);
  std::vector<TMenuItem*> children = std::move(items_);
  items_.clear();
  for (TMenuItem* c : children) c->parent_ = nullptr;
  // Children go with their parent item, wherever they are owned.
  for (TMenuItem* c : children)
    if (c->Owner() && c->Owner() != this) c->Free();
}

TBitmap& TMenuItem::Bitmap() {
  if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
  return *bitmap_;
}

void TMenuItem::SetChecked(bool on) {
  checked_ = on;
  // An item checked before it has a parent unchecks nobody, and Insert does not repeat the test
  // later. Unchecking leaves the siblings alone, so a group may have no checked item.
  if (!on || !radioItem_ || !parent_) return;
  for (TMenuItem* s : parent_->items_)
    if (s != this && s->radioItem_ && s->groupIndex_ == groupIndex_) s->checked_ = false;
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
  return items_[static_cast<size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Looks at direct children only and returns the first match; "save" finds "&Save".
TMenuItem* TMenuItem::Find(const AnsiString& caption) const {
  AnsiString want = StripHotkey(caption);
  for (TMenuItem* c : items_)
    if (text::AnsiSameText(StripHotkey(c->caption_), want)) return c;
  return nullptr;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) throw EMenuError("Menu index out of range");
  // An item without a parent may still be the root above this one. Linking it here would close a
  // circle, and GetParentMenu would then climb forever.
  for (TMenuItem* p = this; p; p = p->parent_)
    if (p == item) throw EMenuError("Menu inserted twice");
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
  TMenuItem* raw = item.get();
  if (!raw) return nullptr;
  if (raw->Owner()) throw EMenuError("The item already has an owner");
  // The component list takes ownership before the item is linked, so the item has an owner even if
  // Add throws.
  InsertComponent(std::move(item));
  Add(raw);
  return raw;
}

void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
  TMenuItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
}

void TMenuItem::Remove(TMenuItem* item) {
  int i = IndexOf(item);
  if (i >= 0) Delete(i);
}

// Each item is unlinked before it is freed, so its destructor finds no parent to call back. An
// item without an owner is unlinked but not freed.
void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* last = items_.back();
    Delete(Count() - 1);
    if (last->Owner()) last->Free();
  }
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->menu_;
}

void TMenuItem::Click() {
  if (!enabled_ || !OnClick) return;
  // A copy: the handler may free the item.
  TNotifyEvent handler = OnClick;
  // Nothing of this item may be read after the call, since the handler may have freed it.
  handler(this);
}

void TMenuItem::MeasureItem(TCanvas& ACanvas, int& Width, int& Height) {
  if (IsLine()) {
    Width = 10;
    Height = 9;
  } else {
    // A caption 40 wide and 13 high gives 24 + 40 + 8 = 72 by 19. A short-cut text 30 wide adds
    // 46, making 118.
    TSize text = ACanvas.TextExtent(StripHotkey(caption_));
    Width = kTextLeft + text.cx + 8;
    if (shortCut_) Width += ACanvas.TextWidth(ShortCutToText(shortCut_)) + 16;
    Height = std::max(text.cy + 6, 18);
  }
  TMenu* menu = GetParentMenu();
  if (menu && menu->OwnerDraw() && OnMeasureItem) OnMeasureItem(this, &ACanvas, Width, Height);
}

// The handlers count only while the menu is owner-drawn, and whichever runs replaces the standard
// look completely.
void TMenuItem::DrawItem(TCanvas& ACanvas, TRect ARect, TOwnerDrawState State) {
  TMenu* menu = GetParentMenu();
  bool ownerDraw = menu && menu->OwnerDraw();
  if (ownerDraw && OnAdvancedDrawItem) {
    OnAdvancedDrawItem(this, &ACanvas, ARect, State);
    return;
  }
  if (ownerDraw && OnDrawItem) {
    OnDrawItem(this, &ACanvas, ARect, State.Contains(odSelected));
    return;
  }
  DefaultDraw(ACanvas, ARect, State);
}

void TMenuItem::DefaultDraw(TCanvas& ACanvas, TRect ARect, TOwnerDrawState State) {
  bool selected = State.Contains(odSelected);
  ACanvas.Brush().SetStyle(bsSolid);
  ACanvas.Brush().SetColor(selected ? clHighlight : clMenu);
  ACanvas.FillRect(ARect);
  if (IsLine()) {
    int y = ARect.Top + ARect.Height() / 2;
    ACanvas.Pen().SetColor(clBtnShadow);
    ACanvas.MoveTo(ARect.Left + 1, y);
    ACanvas.LineTo(ARect.Right - 1, y);
    return;
  }
  if (HasBitmap()) ACanvas.Draw(ARect.Left + kGlyphLeft, ARect.Top + 1, *bitmap_);
  // The tick and the glyph share the left column, so a checked item with a picture shows just the
  // picture.
  if (checked_ && !HasBitmap()) {
    // A check mark: a short tick in the glyph column.
    int x = ARect.Left + 6, y = ARect.Top + ARect.Height() / 2;
    ACanvas.Pen().SetColor(selected ? clHighlightText : clMenuText);
    ACanvas.MoveTo(x, y);
    ACanvas.LineTo(x + 2, y + 2);
    ACanvas.LineTo(x + 7, y - 3);
  }
  // Disabled wins over selected: such an item keeps its grey text even on the highlight colour.
  TColor textColor = !enabled_ ? clGrayText : selected ? clHighlightText : clMenuText;
  ACanvas.Font().SetColor(textColor);
  ACanvas.Brush().SetStyle(bsClear);
  // A fixed sample text gives the height, so the caption and its short-cut sit on the same line
  // whatever letters they hold.
  int ty = ARect.Top + (ARect.Height() - ACanvas.TextHeight("Wg")) / 2;
  ACanvas.TextOut(ARect.Left + kTextLeft, ty, StripHotkey(caption_));
  if (shortCut_) {
    AnsiString s = ShortCutToText(shortCut_);
    ACanvas.TextOut(ARect.Right - 8 - ACanvas.TextWidth(s), ty, s);
  }
}

// ----- TMenuSurface -----

TMenuItem* TMenuSurface::ItemAt(TPoint p) const {
  // Right and bottom edges are outside. With rows 0..19 and 19..28, y = 19 belongs to the second
  // row alone.
  for (const Entry& e : Entries)
    if (p.X >= e.Rect.Left && p.X < e.Rect.Right && p.Y >= e.Rect.Top && p.Y < e.Rect.Bottom) return e.Item;
  return nullptr;
}

// The answer points into Entries and lasts only as long as that list is unchanged. Hidden items
// have no entry.
const TMenuSurface::Entry* TMenuSurface::Find(const TMenuItem* item) const {
  for (const Entry& e : Entries)
    if (e.Item == item) return &e;
  return nullptr;
}

// ----- TMenu -----

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner) {
  items_ = NewComponent<TMenuItem>(this);
  items_->menu_ = this;
}

TMenu::~TMenu() {
  if (Popups().open == this) ClosePopupMenu();
  ForgetInMenuBar(nullptr, this);
  for (auto& r : Popups().history)
    if (r.Menu == this) r.Menu = nullptr;
}

namespace {
// Searches depth first, and the first match wins. A hidden or disabled item shuts off its whole
// subtree; an item with children is searched through but never matches itself.
TMenuItem* FindShortCut(TMenuItem* parent, TShortCut s) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* c = parent->Items(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->ShortCut() == s && c->Count() == 0) return c;
    if (TMenuItem* deeper = FindShortCut(c, s)) return deeper;
  }
  return nullptr;
}
}  // namespace

bool TMenu::IsShortCut(uint16_t key, TShiftState shift) {
  TShortCut s = ShortCut(key, shift);
  // Items without a short-cut hold 0, so a zero key without modifiers would otherwise click the
  // first of them.
  if ((s & 0xFF) == 0) return false;
  TMenuItem* item = FindShortCut(items_, s);
  if (!item) return false;
  item->Click();
  return true;
}

TMenuSurface TMenu::Render(TMenuItem* parent, const TMenuItem* selected) {
  if (!parent) parent = items_;
  TMenuSurface out;
  // The final size is unknown until every item is measured, so a one-pixel bitmap lends its canvas
  // for the text measurements.
  TBitmap scratch(1, 1);
  TCanvas& measure = scratch.Canvas();
  std::vector<std::pair<TMenuItem*, TSize>> sizes;
  int width = 0, height = 0;
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    int w = 0, h = 0;
    measure.Font().Assign(TFont());
    item->MeasureItem(measure, w, h);
    // A handler may answer a negative size, which counts as 0. Heights 19, 9 and 19 give rows
    // starting at 0, 19 and 28 in a bitmap 47 high.
    sizes.push_back({item, {std::max(0, w), std::max(0, h)}});
    width = std::max(width, w);
    height += std::max(0, h);
  }
  out.Bitmap.SetSize(width, height);
  TCanvas& cv = out.Bitmap.Canvas();
  int y = 0;
  for (auto& [item, size] : sizes) {
    TRect r{0, y, width, y + size.cy};
    out.Entries.push_back({item, r});
    TOwnerDrawState state;
    if (item == selected) state.Include(odSelected).Include(odHotLight);
    if (!item->Enabled()) state.Include(odDisabled).Include(odGrayed);
    if (item->Checked()) state.Include(odChecked);
    if (item->Default()) state.Include(odDefault);
    // Font, brush and pen are set anew for each item, so what one draw handler changes does not
    // carry over to the next row.
    cv.Font().Assign(TFont());
    cv.Brush().SetStyle(bsSolid);
    cv.Brush().SetColor(clMenu);
    cv.Pen().SetColor(clBlack);
    DispatchEvent(item, [&, item = item, r] { item->DrawItem(cv, r, state); });
    y += size.cy;
  }
  return out;
}

// ----- TPopupMenu -----

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int X, int Y) {
  popupPoint_ = {X, Y};
  // The handler runs before Render, so items it adds, hides or checks appear in this opening. It
  // can already read PopupPoint.
  if (OnPopup) OnPopup(this);
  Popups().history.push_back({this, X, Y});
  Popups().open = this;
  // The window system measures and draws the items as the menu opens.
  Popups().surface = std::make_unique<TMenuSurface>(Render());
}

// This is the live list, so references to its records may dangle after the next Popup or a clear.
const std::vector<TPopupRecord>& PopupHistory() { return Popups().history; }
void ClearPopupHistory() { Popups().history.clear(); }
TPopupMenu* OpenPopupMenu() { return Popups().open; }
const TMenuSurface* OpenPopupSurface() { return Popups().open ? Popups().surface.get() : nullptr; }

void HighlightPopupItem(TMenuItem* item) {
  TPopupMenu* open = Popups().open;
  if (!open || !item) return;
  // The level that holds the item is drawn, so an item of a submenu replaces the surface with that
  // submenu. Pointers obtained earlier from OpenPopupSurface become invalid.
  TMenuItem* parent = item->Parent() ? item->Parent() : open->Items();
  Popups().surface = std::make_unique<TMenuSurface>(open->Render(parent, item));
}

void ClosePopupMenu() {
  Popups().open = nullptr;
  Popups().surface.reset();
}

bool PickMenuItem(TMenuItem* item) {
  ClosePopupMenu();
  CloseMenuBar();
  if (!item || !item->Enabled() || !item->Visible() || item->IsLine() || item->Count() > 0) return false;
  DispatchEvent(item, [item] { item->Click(); });
  return true;
}
}  // namespace vcl

namespace vcl {
namespace {
constexpr uint16_t kF10 = VK_F1 + 9;

struct BarState {
  TMenuBarTrack track;
  bool open = false;
  uint64_t serial = 0;
  bool altAlone = false;  // Alt went down and no other key since
  bool eatPress = false;  // the bar took the last key: its character is the bar's too
};
BarState& Bar() {
  alignas(BarState) static unsigned char storage[sizeof(BarState)];
  static BarState* p = ::new (storage) BarState();
  return *p;
}

void BarChanged() {
  BarState& b = Bar();
  ++b.serial;
  if (b.track.Form) b.track.Form->Invalidate();
}

bool Selectable(const TMenuItem* item) { return item->Visible() && item->Enabled() && !item->IsLine(); }

std::vector<TMenuItem*> SelectableChildren(TMenuItem* parent) {
  std::vector<TMenuItem*> out;
  for (int i = 0; i < parent->Count(); ++i)
    if (Selectable(parent->Items(i))) out.push_back(parent->Items(i));
  return out;
}

std::vector<TMenuItem*> BarItems(TMenu* menu) {
  std::vector<TMenuItem*> out;
  for (int i = 0; i < menu->Items()->Count(); ++i)
    if (menu->Items()->Items(i)->Visible()) out.push_back(menu->Items()->Items(i));
  return out;
}

TMenuItem* Step(const std::vector<TMenuItem*>& items, TMenuItem* from, bool forward) {
  if (items.empty()) return nullptr;
  auto it = std::find(items.begin(), items.end(), from);
  size_t n = items.size();
  if (it == items.end()) return forward ? items.front() : items.back();
  size_t i = static_cast<size_t>(it - items.begin());
  return items[forward ? (i + 1) % n : (i + n - 1) % n];
}

// The Russian keyboard's letters on the keys of the Latin ones, А to Я.
constexpr char kCyrillicKeys[33] = "F\0DULT\0PBQRKVYJGHCNEA\0WXIO\0SM\0\0Z";

void Drop(TMenuItem* item, bool firstHot) {
  std::vector<TMenuItem*> children = SelectableChildren(item);
  Bar().track.Levels.push_back({item, firstHot && !children.empty() ? children.front() : nullptr});
}

// Runs an item picked from the bar: the bar goes first.
void Pick(TMenuItem* item) {
  CloseMenuBar();
  PickMenuItem(item);
}

// The item of a level (or the bar) whose letter the key is: one with children
// drops down, another runs.
bool LetterKey(TMenuItem* parent, uint16_t key, bool inBar) {
  for (TMenuItem* item : SelectableChildren(parent)) {
    if (HotkeyOf(item->Caption()) != key) continue;
    TMenuBarTrack& t = Bar().track;
    if (inBar) {
      t.BarItem = item;
      t.Levels.clear();
    } else {
      t.Levels.back().Hot = item;
    }
    if (item->Count() > 0) {
      Drop(item, true);
      BarChanged();
    } else {
      Pick(item);
    }
    return true;
  }
  return false;
}

// The bar's neighbour of the selected item, dropped down when a level was open.
void NextBarItem(bool forward) {
  TMenuBarTrack& t = Bar().track;
  bool dropped = !t.Levels.empty();
  t.BarItem = Step(BarItems(t.Menu), t.BarItem, forward);
  t.Levels.clear();
  if (dropped && t.BarItem && t.BarItem->Enabled() && t.BarItem->Count() > 0) Drop(t.BarItem, true);
  BarChanged();
}

void TrackKey(uint16_t key) {
  TMenuBarTrack& t = Bar().track;
  if (t.Levels.empty()) {
    switch (key) {
      case VK_LEFT:
      case VK_RIGHT: NextBarItem(key == VK_RIGHT); return;
      case VK_DOWN:
      case VK_UP:
      case VK_RETURN:
        if (!t.BarItem || !t.BarItem->Enabled()) return;
        if (t.BarItem->Count() == 0) {
          if (key == VK_RETURN) Pick(t.BarItem);
          return;
        }
        Drop(t.BarItem, true);
        BarChanged();
        return;
      case VK_ESCAPE:
      case VK_MENU:
      case kF10: CloseMenuBar(); return;
      default: LetterKey(t.Menu->Items(), key, true); return;
    }
  }
  TMenuBarLevel& level = t.Levels.back();
  switch (key) {
    case VK_UP:
    case VK_DOWN:
      level.Hot = Step(SelectableChildren(level.Parent), level.Hot, key == VK_DOWN);
      BarChanged();
      return;
    case VK_RIGHT:
      if (level.Hot && level.Hot->Count() > 0) {
        Drop(level.Hot, true);
        BarChanged();
      } else {
        NextBarItem(true);
      }
      return;
    case VK_LEFT:
      if (t.Levels.size() > 1) {
        t.Levels.pop_back();
        BarChanged();
      } else {
        NextBarItem(false);
      }
      return;
    case VK_RETURN:
      if (!level.Hot) return;
      if (level.Hot->Count() > 0) {
        Drop(level.Hot, true);
        BarChanged();
      } else {
        Pick(level.Hot);
      }
      return;
    case VK_ESCAPE:
      t.Levels.pop_back();
      BarChanged();
      return;
    case VK_MENU:
    case kF10: CloseMenuBar(); return;
    default: LetterKey(level.Parent, key, false); return;
  }
}

bool Mentions(const TMenuBarTrack& t, const TMenuItem* item) {
  if (t.BarItem == item) return true;
  for (const TMenuBarLevel& l : t.Levels)
    if (l.Parent == item || l.Hot == item) return true;
  return false;
}

void ForgetInMenuBar(const TMenuItem* item, const TMenu* menu) {
  BarState& b = Bar();
  if (b.open && ((item && Mentions(b.track, item)) || (menu && b.track.Menu == menu))) CloseMenuBar();
}
}  // namespace

uint16_t HotkeyOf(const AnsiString& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    auto c = static_cast<unsigned char>(text::AnsiUpperCase(AnsiString(1, caption[i + 1]))[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    if (c >= 0xC0 && c <= 0xDF) return static_cast<uint16_t>(static_cast<unsigned char>(kCyrillicKeys[c - 0xC0]));
    return 0;
  }
  return 0;
}

const TMenuBarTrack* MenuBarTrack() { return Bar().open ? &Bar().track : nullptr; }
uint64_t MenuBarSerial() { return Bar().serial; }

void EnterMenuBar(TWinControl& form, TMenu& menu, TMenuItem* item, bool drop, bool firstHot) {
  std::vector<TMenuItem*> bar = BarItems(&menu);
  if (!item) item = bar.empty() ? nullptr : bar.front();
  if (!item) return;
  ClosePopupMenu();
  BarState& b = Bar();
  if (b.open && b.track.Form != &form) CloseMenuBar();
  b.open = true;
  b.track.Form = &form;
  b.track.Menu = &menu;
  b.track.BarItem = item;
  b.track.Levels.clear();
  if (drop && item->Enabled() && item->Count() > 0) Drop(item, firstHot);
  BarChanged();
}

void HotMenuBarItem(size_t level, TMenuItem* item) {
  TMenuBarTrack& t = Bar().track;
  if (!Bar().open || level >= t.Levels.size()) return;
  if (t.Levels[level].Hot == item) return;
  t.Levels.resize(level + 1);
  t.Levels[level].Hot = item;
  if (item && item->Enabled() && item->Count() > 0) Drop(item, false);
  BarChanged();
}

void CloseMenuBar() {
  BarState& b = Bar();
  if (!b.open) return;
  TWinControl* form = b.track.Form;
  b.open = false;
  b.track = {};
  ++b.serial;
  if (form) form->Invalidate();
}

namespace {
bool BarKeyDown(TWinControl& form, TMenu* menu, uint16_t key, TShiftState shift) {
  BarState& b = Bar();
  b.altAlone = key == VK_MENU && !b.open;
  if (b.open) {
    if (b.track.Form == &form) {
      TrackKey(key);
      return true;
    }
    // A key for another form lets go of the bar.
    CloseMenuBar();
  }
  if (!menu || key == VK_MENU) return false;
  // Short-cuts come before the letters of the bar.
  if (menu->IsShortCut(key, shift)) return true;
  if (key == kF10 && shift.Empty()) {
    EnterMenuBar(form, *menu, nullptr, false, false);
    return MenuBarTrack() != nullptr;
  }
  if (shift == TShiftState{ssAlt} && key != VK_SHIFT && key != VK_CONTROL) {
    for (TMenuItem* item : BarItems(menu)) {
      if (!item->Enabled() || HotkeyOf(item->Caption()) != key) continue;
      if (item->Count() == 0) {
        PickMenuItem(item);
        return true;
      }
      EnterMenuBar(form, *menu, item, true, true);
      return true;
    }
  }
  return false;
}
}  // namespace

bool MenuBarKeyDown(TWinControl& form, TMenu* menu, uint16_t key, TShiftState shift) {
  Bar().eatPress = false;
  bool taken = BarKeyDown(form, menu, key, shift);
  Bar().eatPress = taken;
  return taken;
}

bool MenuBarKeyPress() {
  BarState& b = Bar();
  return b.open || std::exchange(b.eatPress, false);
}

bool MenuBarKeyUp(TWinControl& form, TMenu* menu, uint16_t key, TShiftState) {
  BarState& b = Bar();
  bool alone = b.altAlone && key == VK_MENU;
  if (key == VK_MENU) b.altAlone = false;
  if (alone && menu && !b.open) {
    EnterMenuBar(form, *menu, nullptr, false, false);
    return true;
  }
  return b.open;
}
}  // namespace vcl
