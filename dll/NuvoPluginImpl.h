#pragma once
// The plug-in object: the host drives the runtime through it. It holds no
// state of its own; the runtime lives in the module globals below, shared by
// every instance.
#include <cstdint>

#include "common/imports/PalixPlugin.h"
#include "dll/NuvoPlugModule.h"
#include "platform/com/ComObject.h"
#include "platform/text/Ansi.h"
#include "runtime/project/MapMenus.h"

class TMDData;
class TSettings;

// The coclass's own dual interface: no members of its own.
struct INuvoPlugin : IDispatch {
 protected:
  ~INuvoPlugin() = default;
};

// Created by Initialize, freed by Terminate; null otherwise.
extern TMDData* PluginMDData;
// Root of the menu tree; built by the first get_Menu, released by Terminate.
extern com::ComPtr<TMapMenuItem> PluginMenuRoot;
extern AnsiString PluginDefaultScript;
// Owned by the library's application object; null once it is gone.
extern TSettings* PluginSettingsForm;
// Counts the runtimes ended: menu objects of an earlier one answer nothing.
extern uint64_t PluginRuntimeSerial;

class TNuvoPluginImpl final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<INuvoPlugin, IID_IUnknown, IID_IDispatch, nuvoplug::IID_INuvoPlugin>,
                                  com::Answers<IPlugin, IID_IPlugin>> {
 public:
  TNuvoPluginImpl();

  HRESULT Initialize(PLUGIN_HWND HostWindow, IDispatch* HostApplication) override;
  HRESULT get_Caption(BSTR* Value) override;
  HRESULT get_Menu(IPluginMenu** Value) override;
  HRESULT get_Description(BSTR* Value) override;
  HRESULT get_Details(BSTR* Value) override;
  HRESULT get_Info(IPluginInfo** Value) override;
  HRESULT SaveSettings(LONG Param) override;
  HRESULT LoadSettings(LONG Param) override;
  HRESULT CreateSettingsPage(PLUGIN_HWND ParentWindow, PLUGIN_HWND* PageWindow) override;
  HRESULT Terminate() override;
  HRESULT get_Value17(LONG* Value) override;
  HRESULT Notify18(LONG Param) override;
  HRESULT get_Text19(BSTR* Value) override;
  HRESULT ApplySettings() override;
  HRESULT get_Title(BSTR* Value) override;
  HRESULT get_Text22(BSTR* Value) override;
  HRESULT get_Value23(LONG* Value) override;

 private:
  ~TNuvoPluginImpl() override;
};

// Frees the runtime: the data module and the menu tree.
void TerminatePluginRuntime();
