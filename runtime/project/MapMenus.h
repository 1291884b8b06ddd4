#pragma once
// The project's menus: named trees of menu items, each item naming the script
// procedure that a click runs. All three classes are script objects; the list
// holds one reference per element.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"
#include "runtime/objects/ScriptObject.h"

namespace vcl {
class TMenu;
class TObject;
class TPanel;
class TPopupMenu;
class TWinControl;
}  // namespace vcl
namespace scriptblocks {
class TBlockReader;
}

class TMapMenuItem;

// Called with the class-library menu item or button that was clicked; its Tag
// is the TMapMenuItem.
using TMenuClickEvent = std::function<void(vcl::TObject* Sender)>;

// Children of an item or the items of a menu.
class TMapMenuItemList {
 public:
  int Add(const AnsiString& caption);
  TMapMenuItem* Get(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOfName(const AnsiString& name) const;
  // 0..Count; adds a reference. Outside, nothing happens.
  void Insert(int index, TMapMenuItem* item);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Reads count item blocks from the block's position on.
  void ReadItems(vcl::TStream& s, scriptblocks::TBlockReader& block, uint32_t count, int depth);

 private:
  std::vector<com::ComPtr<TMapMenuItem>> items_;
};

class TMapMenuItem final : public TStrictObject<TMapMenuItem> {
 public:
  explicit TMapMenuItem(const AnsiString& caption = {});

  int AddItem(const AnsiString& caption) { return children_.Add(caption); }
  TMapMenuItem* GetItem(int index) const { return children_.Get(index); }
  int GetCount() const { return children_.Count(); }
  vcl::TBitmap* GetGlyph() const { return glyph_.get(); }
  int IndexOfName(const AnsiString& name) const { return children_.IndexOfName(name); }
  // Also nothing when the item is this one or holds it: a tree with a loop
  // would never finish building or freeing.
  void Insert(int index, TMapMenuItem* item);
  void Delete(int index) { children_.Delete(index); }
  // True when item is this one or one of its descendants.
  bool Contains(const TMapMenuItem* item) const;

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  // depth: 1 for the items of a menu; children past the deepest level are dropped.
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit, int depth);

  AnsiString Function;
  AnsiString Caption;
  AnsiString ShortCut;
  AnsiString Name;

 private:
  ~TMapMenuItem() override = default;
  static const Member kMembers[];
  HRESULT CaptionMember(TCallContext& call);
  HRESULT CountMember(TCallContext& call);
  HRESULT FunctionMember(TCallContext& call);
  HRESULT NameMember(TCallContext& call);
  HRESULT ShortCutMember(TCallContext& call);
  HRESULT ItemsMember(TCallContext& call);
  HRESULT DeleteMember(TCallContext& call);
  HRESULT InsertMember(TCallContext& call);

  TMapMenuItemList children_;
  std::unique_ptr<vcl::TBitmap> glyph_;
};

class TMapMenu final : public TStrictObject<TMapMenu> {
 public:
  TMapMenu();

  int AddItem(const AnsiString& caption) { return items_.Add(caption); }
  TMapMenuItem* GetItem(int index) const { return items_.Get(index); }
  int GetCount() const { return items_.Count(); }
  int IndexOfName(const AnsiString& name) const { return items_.IndexOfName(name); }
  void Insert(int index, TMapMenuItem* item) { items_.Insert(index, item); }
  void Delete(int index) { items_.Delete(index); }

  // Replaces the target's items with owner-drawn ones made from this menu's
  // tree. Each built item keeps its TMapMenuItem (the Tag) alive while it lives.
  void Build(vcl::TMenu* target, const TMenuClickEvent& onClick) const;
  // Lays the items out as flat buttons on a panel: a new one on the host when
  // none is given, else the given one emptied of what it owned. An item with
  // children gets an arrow button beside it that drops them down. Answers the
  // panel; null when neither host nor panel is given.
  vcl::TPanel* BuildToolBar(vcl::TWinControl* host, vcl::TPanel* panel, const TMenuClickEvent& onClick) const;

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  AnsiString Name;

  // Out of its list: every member of the face answers null from now on.
  bool Detached() const { return detached_; }
  void Detach() { detached_ = true; }

 private:
  ~TMapMenu() override = default;
  static const Member kMembers[];
  HRESULT DoInvoke(TCallContext& call) override;
  HRESULT CountMember(TCallContext& call);
  HRESULT ItemsMember(TCallContext& call);
  HRESULT NameMember(TCallContext& call);
  HRESULT InsertMember(TCallContext& call);
  HRESULT DeleteMember(TCallContext& call);

  TMapMenuItemList items_;
  bool detached_ = false;
};

class TMapMenus final : public TStrictObject<TMapMenus> {
 public:
  TMapMenus();

  // Appends a menu named "New menu"; answers its index.
  int Add();
  void Delete(int index);
  TMapMenu* GetMenu(int index) const;
  int GetCount() const { return static_cast<int>(menus_.size()); }
  int IndexOf(const AnsiString& name) const;
  // ASCII letters, digits and "_" only, not empty and no menu's name yet.
  bool IsValidName(const AnsiString& name) const;
  void Clear();

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  // Where the menus are built; set by the data module, not owned.
  void SetClickHandler(TMenuClickEvent handler) { clickHandler_ = std::move(handler); }
  const TMenuClickEvent& ClickHandler() const { return clickHandler_; }
  void SetMainMenu(vcl::TPopupMenu* target) { mainMenu_ = target; }
  vcl::TPopupMenu* MainMenu() const { return mainMenu_; }
  void SetPopupMenu(vcl::TPopupMenu* target) { popupMenu_ = target; }
  vcl::TPopupMenu* PopupMenu() const { return popupMenu_; }
  // None in the plug-in.
  void SetToolBarHost(vcl::TWinControl* host) { toolBarHost_ = host; }
  vcl::TWinControl* ToolBarHost() const { return toolBarHost_; }

 private:
  ~TMapMenus() override;
  static const Member kMembers[];
  HRESULT CountMember(TCallContext& call);
  HRESULT MenuMember(TCallContext& call);
  HRESULT AddMember(TCallContext& call);
  HRESULT DeleteMember(TCallContext& call);
  HRESULT SetMainMenuMember(TCallContext& call);
  HRESULT SetPopUpMenuMember(TCallContext& call);
  HRESULT PopUpMember(TCallContext& call);
  HRESULT SetToolBarMember(TCallContext& call);
  HRESULT ClearToolBarMember(TCallContext& call);
  // Builds the named menu into target; false when no menu has that name.
  bool BuildInto(TCallContext& call, vcl::TPopupMenu* target);

  std::vector<com::ComPtr<TMapMenu>> menus_;
  TMenuClickEvent clickHandler_;
  vcl::TPopupMenu* mainMenu_ = nullptr;
  vcl::TPopupMenu* popupMenu_ = nullptr;
  vcl::TWinControl* toolBarHost_ = nullptr;
};
