#pragma once
// Menus: the item tree, short-cuts, owner drawing into a menu surface, the
// main menu of a form and popup menus. Headless, a popup is recorded and
// stays open until an item is picked or it is closed.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

namespace vcl {
// A key code with scShift, scCtrl and scAlt.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(uint16_t key, TShiftState shift);
// "Ctrl+S", "Shift+Ctrl+F1", "Del"; "" for none.
AnsiString ShortCutToText(TShortCut shortCut);
// The reverse, without regard to case; 0 for a text that names no short-cut.
TShortCut TextToShortCut(const AnsiString& text);
// A caption with its "&" marks taken out ("&&" leaves one "&").
AnsiString StripHotkey(const AnsiString& caption);

using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;
using TMenuDrawItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;

class TMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& c) { caption_ = c; }
  // A caption of "-" makes the item a separator.
  bool IsLine() const { return caption_ == "-"; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s) { shortCut_ = s; }
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& h) { hint_ = h; }
  // The glyph; empty until drawn on or assigned.
  TBitmap& Bitmap();
  bool HasBitmap() const { return bitmap_ && !bitmap_->Empty(); }
  bool Checked() const { return checked_; }
  // Checking a radio item unchecks the radio items of its group among its siblings.
  void SetChecked(bool on);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool on) { radioItem_ = on; }
  uint8_t GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(uint8_t g) { groupIndex_ = g; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  bool Default() const { return default_; }
  void SetDefault(bool on) { default_ = on; }

  TMenuItem* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // EMenuError outside 0..Count-1.
  TMenuItem* Items(int index) const;
  int IndexOf(const TMenuItem* item) const;
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  // The child of that caption (hot-key marks and case ignored), or nullptr.
  TMenuItem* Find(const AnsiString& caption) const;
  // An item has one parent: one that has one elsewhere is refused.
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // A new item owned by this one (freed with it).
  TMenuItem* Add(std::unique_ptr<TMenuItem> item);
  // Take the item out of the list without freeing it.
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every child.
  void Clear();

  // The menu this item belongs to, or nullptr.
  TMenu* GetParentMenu() const;

  TNotifyEvent OnClick;
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;

  // What a pick of the item does: OnClick when enabled.
  virtual void Click();
  // The size the menu computes for the item, then OnMeasureItem's say.
  virtual void MeasureItem(TCanvas& ACanvas, int& Width, int& Height);
  // OnAdvancedDrawItem, else OnDrawItem, else the standard look.
  virtual void DrawItem(TCanvas& ACanvas, TRect ARect, TOwnerDrawState State);

 private:
  friend class TMenu;
  void DefaultDraw(TCanvas& ACanvas, TRect ARect, TOwnerDrawState State);

  AnsiString caption_;
  TShortCut shortCut_ = 0;
  AnsiString hint_;
  std::unique_ptr<TBitmap> bitmap_;
  bool checked_ = false;
  bool radioItem_ = false;
  uint8_t groupIndex_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  TMenu* menu_ = nullptr;  // set on the root item only
};

class EMenuError : public Exception {
  using Exception::Exception;
};

// What a menu looks like when it drops down: the items painted one under the other.
struct TMenuSurface {
  struct Entry {
    TMenuItem* Item = nullptr;
    TRect Rect;
  };
  TBitmap Bitmap;
  std::vector<Entry> Entries;
  // The item at a point of the surface, or nullptr.
  TMenuItem* ItemAt(TPoint p) const;
  const Entry* Find(const TMenuItem* item) const;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;

  TMenuItem* Items() const { return items_; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool on) { ownerDraw_ = on; }
  // Clicks the enabled, visible item with that short-cut; true when one was found.
  bool IsShortCut(uint16_t key, TShiftState shift);
  // The children of parent (the root when null) as they drop down; selected is drawn selected and hot.
  TMenuSurface Render(TMenuItem* parent = nullptr, const TMenuItem* selected = nullptr);

 private:
  TMenuItem* items_ = nullptr;  // owned through the component list
  bool ownerDraw_ = false;
};

class TMainMenu : public TMenu {
 public:
  using TMenu::TMenu;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // OnPopup, then the menu opens at the screen point (headless: it is recorded
  // and stays open until an item is picked or another popup opens).
  virtual void Popup(int X, int Y);
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
  TPoint PopupPoint() const { return popupPoint_; }
  // Whether a right click on a control opens it.
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool on) { autoPopup_ = on; }
  TNotifyEvent OnPopup;

 private:
  TComponent* popupComponent_ = nullptr;
  TPoint popupPoint_;
  bool autoPopup_ = true;
};

// The popups opened so far in this process, oldest first.
struct TPopupRecord {
  TPopupMenu* Menu = nullptr;  // null once the menu is freed
  int X = 0;
  int Y = 0;
};
const std::vector<TPopupRecord>& PopupHistory();
void ClearPopupHistory();
// The popup that is open now, or nullptr.
TPopupMenu* OpenPopupMenu();
// What the open popup shows (its items measured and drawn as it opened), or nullptr.
const TMenuSurface* OpenPopupSurface();
// Draws the open popup again with that item selected, as the mouse over it does.
void HighlightPopupItem(TMenuItem* item);
void ClosePopupMenu();
// Closes any open popup and runs the item's click as the window system does:
// one dispatched event. False (nothing run) for a disabled, hidden or
// separator item, or one with children.
bool PickMenuItem(TMenuItem* item);
}  // namespace vcl

namespace vcl {
// The keyboard in a form's menu bar: Alt or F10 selects the bar's first item,
// Alt+letter drops down the item of that "&" letter; then the arrows move in
// the bar and the drop-downs, Enter runs an item, Esc closes one level. A
// press on the bar drops down its item the same way. A display draws what
// this holds; headless, it is the state tests read.
struct TMenuBarLevel {
  TMenuItem* Parent = nullptr;  // the item whose children drop down
  TMenuItem* Hot = nullptr;     // the highlighted one, or nullptr
};
struct TMenuBarTrack {
  TWinControl* Form = nullptr;
  TMenu* Menu = nullptr;
  TMenuItem* BarItem = nullptr;       // selected in the bar
  std::vector<TMenuBarLevel> Levels;  // the open drop-downs, the bar item's first
};
// The bar in use, or nullptr.
const TMenuBarTrack* MenuBarTrack();
// Grows with every change of the track: a display draws it anew then.
uint64_t MenuBarSerial();
// Selects the bar item (the first visible one when null); drop: its children
// drop down, with the first one highlighted when firstHot.
void EnterMenuBar(TWinControl& form, TMenu& menu, TMenuItem* item, bool drop, bool firstHot);
// The mouse over an item of an open level: it is highlighted, and the
// children of one that has them drop down.
void HotMenuBarItem(size_t level, TMenuItem* item);
void CloseMenuBar();
// Keys for the menu bar of a form: true when they were taken (while the bar
// is in use every key is).
bool MenuBarKeyDown(TWinControl& form, TMenu* menu, uint16_t key, TShiftState shift);
bool MenuBarKeyUp(TWinControl& form, TMenu* menu, uint16_t key, TShiftState shift);
// Whether the character of a key belongs to the bar: while it is in use, and
// the one that comes with a key it took (the Enter that ran an item).
bool MenuBarKeyPress();
// The key of a caption's "&" letter as a keyboard gives it (a Cyrillic letter
// by its place on a Russian keyboard), or 0.
uint16_t HotkeyOf(const AnsiString& caption);
}  // namespace vcl
