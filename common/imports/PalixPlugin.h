#pragma once
// The host application's plug-in library ("PalixPlugin.tlb" 4.2): the
// interfaces a host calls on a plug-in by their tables of methods. Members
// whose meaning the host keeps to itself carry their table position in
// their names. Window handles are pointer-sized here, as handles are.
#include <cstdint>

#include "platform/com/Com.h"

inline constexpr GUID LIBID_PalixPlugin = {0xBE9E65FF, 0xB22D, 0x4BD6, {0xB4, 0xA5, 0xAC, 0xB0, 0xA3, 0x32, 0x3E, 0xCC}};
inline constexpr IID IID_IPlugin = {0x9F4AD48B, 0x8105, 0x4418, {0x93, 0x8A, 0x9C, 0x7F, 0x18, 0x5C, 0x85, 0x43}};
inline constexpr IID IID_IPluginInfo = {0x4C7C3B98, 0x3858, 0x403B, {0xB1, 0x99, 0x8E, 0x22, 0x3C, 0xEA, 0xF0, 0x67}};
inline constexpr IID IID_IPluginMenu = {0x3FBB16DC, 0xE89D, 0x4217, {0x96, 0x10, 0xD3, 0x3E, 0x5B, 0xE1, 0xAF, 0x3D}};
inline constexpr IID IID_IPluginMenus = {0x41F7B106, 0x0DD3, 0x43BC, {0x86, 0xE6, 0x9B, 0x84, 0x80, 0xB0, 0x65, 0x42}};

// A window handle as the plug-in interfaces pass it.
using PLUGIN_HWND = intptr_t;

struct IPluginMenus;

struct IPluginInfo : IDispatch {
  virtual HRESULT get_Value1(LONG* Value) = 0;
  virtual HRESULT get_Value2(LONG* Value) = 0;
  virtual HRESULT get_Value3(LONG* Value) = 0;

 protected:
  ~IPluginInfo() = default;
};

// One menu entry of a plug-in: 1 the plug-in's top entry, 2 an entry below it.
struct IPluginMenu : IDispatch {
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT Execute(LONG Param1, LONG Param2) = 0;
  virtual HRESULT get_Items(IPluginMenus** Value) = 0;
  virtual HRESULT get_Flag5(int16_t* Value) = 0;
  virtual HRESULT Call6(LONG Param) = 0;
  virtual HRESULT get_Flag7(int16_t* Value) = 0;
  virtual HRESULT Call8(LONG Param) = 0;
  virtual HRESULT Call9(LONG Param) = 0;
  virtual HRESULT Call10(LONG Param) = 0;
  virtual HRESULT get_Flag11(int16_t* Value) = 0;
  virtual HRESULT Call12(LONG Param) = 0;
  virtual HRESULT Call13(LONG Param) = 0;
  virtual HRESULT Call14(LONG Param) = 0;
  virtual HRESULT Call15(LONG Param) = 0;
  virtual HRESULT Call16(LONG Param) = 0;
  virtual HRESULT Call17(LONG Param) = 0;
  virtual HRESULT Call18(LONG Param) = 0;
  virtual HRESULT Call19(LONG Param) = 0;
  virtual HRESULT Call20(LONG Param) = 0;
  virtual HRESULT Call21(LONG Param) = 0;
  virtual HRESULT get_Flag22(int16_t* Value) = 0;
  virtual HRESULT Call23(LONG Param) = 0;
  virtual HRESULT Call24(LONG Param) = 0;
  virtual HRESULT Call25(LONG Param) = 0;

 protected:
  ~IPluginMenu() = default;
};

// The entries below a menu entry.
struct IPluginMenus : IDispatch {
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT get_Item(LONG Index, IPluginMenu** Value) = 0;
  virtual HRESULT Get_Item_ByID(LONG ID, IPluginMenu** Value) = 0;
  virtual HRESULT Call4(LONG Param) = 0;

 protected:
  ~IPluginMenus() = default;
};

// The plug-in as the host drives it: Initialize first, Terminate last.
struct IPlugin : IDispatch {
  virtual HRESULT Initialize(PLUGIN_HWND HostWindow, IDispatch* HostApplication) = 0;
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT get_Menu(IPluginMenu** Value) = 0;
  virtual HRESULT get_Description(BSTR* Value) = 0;
  virtual HRESULT get_Details(BSTR* Value) = 0;
  virtual HRESULT get_Info(IPluginInfo** Value) = 0;
  virtual HRESULT SaveSettings(LONG Param) = 0;
  virtual HRESULT LoadSettings(LONG Param) = 0;
  virtual HRESULT CreateSettingsPage(PLUGIN_HWND ParentWindow, PLUGIN_HWND* PageWindow) = 0;
  virtual HRESULT Terminate() = 0;
  virtual HRESULT get_Value17(LONG* Value) = 0;
  virtual HRESULT Notify18(LONG Param) = 0;
  virtual HRESULT get_Text19(BSTR* Value) = 0;
  virtual HRESULT ApplySettings() = 0;
  virtual HRESULT get_Title(BSTR* Value) = 0;
  virtual HRESULT get_Text22(BSTR* Value) = 0;
  virtual HRESULT get_Value23(LONG* Value) = 0;

 protected:
  ~IPlugin() = default;
};
