/*
 * Lets the host walk the menu tree one level at a time through COM wrappers made on demand. An
 * entry's get_Items wraps its node in a list, and the list's get_Item wraps a child node in a new
 * entry. Entries and lists copy PluginRuntimeSerial when built and compare it again on use, so
 * TerminatePluginRuntime disables those already handed out just by raising the counter.
 */
#include "dll/PSPluginMenu.h"

#include "dll/NuvoPlugModule.h"
#include "dll/NuvoPluginImpl.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Menus.h"
#include "runtime/datamodule/UMDData.h"

using nuvoplug::ReportExceptions;

namespace {
HRESULT Long(LONG* out, LONG value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}
}  // namespace

TPSPluginInfo::TPSPluginInfo() { nuvoplug::LockModule(); }
TPSPluginInfo::~TPSPluginInfo() { nuvoplug::UnlockModule(); }
HRESULT TPSPluginInfo::get_Value1(LONG* Value) { return Long(Value, 0); }
HRESULT TPSPluginInfo::get_Value2(LONG* Value) { return Long(Value, 2); }
HRESULT TPSPluginInfo::get_Value3(LONG* Value) { return Long(Value, 0); }

TPSPluginMenu::TPSPluginMenu(TMapMenuItem* item, LONG kind)
    : item_(item), kind_(kind), serial_(PluginRuntimeSerial) {
  nuvoplug::LockModule();
}

TPSPluginMenu::~TPSPluginMenu() { nuvoplug::UnlockModule(); }

HRESULT TPSPluginMenu::Flag(int16_t* Value, int16_t v) {
  if (!Value) return E_POINTER;
  *Value = v;
  return S_OK;
}

// An entry made at serial 0 yields null once a Terminate has moved the counter to 1, though item_
// still keeps the node alive.
TMapMenuItem* TPSPluginMenu::Item() const { return serial_ == PluginRuntimeSerial ? item_.Get() : nullptr; }

HRESULT TPSPluginMenu::get_Kind(LONG* Value) { return Long(Value, kind_); }

HRESULT TPSPluginMenu::get_Caption(BSTR* Value) {
  return ReportExceptions([&] {
    if (!Value) return E_POINTER;
    TMapMenuItem* item = Item();
    *Value = text::AnsiToBstr(item ? item->Caption : AnsiString());
    return S_OK;
  });
}

HRESULT TPSPluginMenu::Execute(LONG, LONG) {
  // The entry's own item is not consulted: every current sub entry opens the same main menu, and a
  // refused call still returns S_OK.
  return ReportExceptions([&] {
    // The script main menu exists only while the runtime this entry belongs to runs.
    if (kind_ != kSubEntry || serial_ != PluginRuntimeSerial || !PluginMDData || !PluginMDData->MMenu) return S_OK;
    vcl::TPoint at = vcl::Screen()->CursorPos();
    // With the cursor at (400, 300) the menu is placed at (370, 295).
    PluginMDData->MMenu->Popup(at.X - 30, at.Y - 5);
    return S_OK;
  });
}

HRESULT TPSPluginMenu::get_Items(IPluginMenus** Value) {
  return ReportExceptions([&] {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    // A stale entry passes null here, so the host gets an empty list, not an error.
    auto list = com::MakeCom<TPSPluginMenus>(Item());
    return list->QueryInterface(IID_IPluginMenus, reinterpret_cast<void**>(Value));
  });
}

TPSPluginMenus::TPSPluginMenus(TMapMenuItem* item) : item_(item), serial_(PluginRuntimeSerial) {
  nuvoplug::LockModule();
}

TPSPluginMenus::~TPSPluginMenus() { nuvoplug::UnlockModule(); }

TMapMenuItem* TPSPluginMenus::Item() const { return serial_ == PluginRuntimeSerial ? item_.Get() : nullptr; }

HRESULT TPSPluginMenus::get_Count(LONG* Value) {
  TMapMenuItem* item = Item();
  return Long(Value, item ? item->GetCount() : 0);
}

HRESULT TPSPluginMenus::get_Item(LONG Index, IPluginMenu** Value) {
  return ReportExceptions([&] {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    TMapMenuItem* item = Item();
    // With three children, indexes 0 to 2 reach GetItem; -1 or 3 gives an entry without an item,
    // whose caption is empty.
    TMapMenuItem* child = item && Index >= 0 && Index < item->GetCount() ? item->GetItem(Index) : nullptr;
    auto entry = com::MakeCom<TPSPluginMenu>(child, TPSPluginMenu::kSubEntry);
    return entry->QueryInterface(IID_IPluginMenu, reinterpret_cast<void**>(Value));
  });
}

HRESULT TPSPluginMenus::Get_Item_ByID(LONG, IPluginMenu** Value) {
  return ReportExceptions([&] {
    // A host must never go on with a pointer nobody wrote.
    if (Value) *Value = nullptr;
    vcl::ShowMessage("Get_Item_ByID");
    return E_NOTIMPL;
  });
}
