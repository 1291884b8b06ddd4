#pragma once
// The host's views of the plug-in: its info object and its menu entries over
// the menu tree. Each holds a module lock, so the host's outstanding objects
// keep the library loaded; each reads the runtime at call time and answers
// nothing once the runtime it was made for has ended.
#include <cstdint>

#include "common/imports/PalixPlugin.h"
#include "platform/com/ComObject.h"
#include "runtime/project/MapMenus.h"

class TPSPluginInfo final
    : public com::TDispatchObject<com::TPlainCount, com::Answers<IPluginInfo, IID_IUnknown, IID_IDispatch, IID_IPluginInfo>> {
 public:
  TPSPluginInfo();

  HRESULT get_Value1(LONG* Value) override;
  HRESULT get_Value2(LONG* Value) override;
  HRESULT get_Value3(LONG* Value) override;

 private:
  ~TPSPluginInfo() override;
};

class TPSPluginMenu final
    : public com::TDispatchObject<com::TPlainCount, com::Answers<IPluginMenu, IID_IUnknown, IID_IDispatch, IID_IPluginMenu>> {
 public:
  static constexpr LONG kTopEntry = 1, kSubEntry = 2;
  // item may be null (an index outside the list it came from).
  TPSPluginMenu(TMapMenuItem* item, LONG kind);

  HRESULT get_Kind(LONG* Value) override;
  HRESULT get_Caption(BSTR* Value) override;
  HRESULT Execute(LONG Param1, LONG Param2) override;
  HRESULT get_Items(IPluginMenus** Value) override;
  HRESULT get_Flag5(int16_t* Value) override { return Flag(Value, 1); }
  HRESULT Call6(LONG) override { return S_OK; }
  HRESULT get_Flag7(int16_t* Value) override { return Flag(Value, 1); }
  HRESULT Call8(LONG) override { return S_OK; }
  HRESULT Call9(LONG) override { return S_OK; }
  HRESULT Call10(LONG) override { return S_OK; }
  HRESULT get_Flag11(int16_t* Value) override { return Flag(Value, 1); }
  HRESULT Call12(LONG) override { return S_OK; }
  HRESULT Call13(LONG) override { return S_OK; }
  HRESULT Call14(LONG) override { return S_OK; }
  HRESULT Call15(LONG) override { return S_OK; }
  HRESULT Call16(LONG) override { return S_OK; }
  HRESULT Call17(LONG) override { return S_OK; }
  HRESULT Call18(LONG) override { return S_OK; }
  HRESULT Call19(LONG) override { return S_OK; }
  HRESULT Call20(LONG) override { return S_OK; }
  HRESULT Call21(LONG) override { return S_OK; }
  HRESULT get_Flag22(int16_t* Value) override { return Flag(Value, 0); }
  HRESULT Call23(LONG) override { return S_OK; }
  HRESULT Call24(LONG) override { return S_OK; }
  HRESULT Call25(LONG) override { return S_OK; }

 private:
  ~TPSPluginMenu() override;
  static HRESULT Flag(int16_t* Value, int16_t v);
  // The item while the runtime it was made for lasts, else null.
  TMapMenuItem* Item() const;

  com::ComPtr<TMapMenuItem> item_;
  LONG kind_ = kTopEntry;
  uint64_t serial_ = 0;
};

class TPSPluginMenus final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<IPluginMenus, IID_IUnknown, IID_IDispatch, IID_IPluginMenus>> {
 public:
  explicit TPSPluginMenus(TMapMenuItem* item);

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Item(LONG Index, IPluginMenu** Value) override;
  HRESULT Get_Item_ByID(LONG ID, IPluginMenu** Value) override;
  HRESULT Call4(LONG) override { return S_OK; }

 private:
  ~TPSPluginMenus() override;
  TMapMenuItem* Item() const;

  com::ComPtr<TMapMenuItem> item_;
  uint64_t serial_ = 0;
};
