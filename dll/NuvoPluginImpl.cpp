#include "dll/NuvoPluginImpl.h"

#include <algorithm>

#include "common/imports/VEKApp.h"
#include "dll/PSPluginMenu.h"
#include "mapui/EditorDialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Environment.h"
#include "runtime/datamodule/MDServices.h"
#include "runtime/datamodule/UMDData.h"
#include "runtime/settings/USettings.h"

TMDData* PluginMDData = nullptr;
com::ComPtr<TMapMenuItem> PluginMenuRoot;
AnsiString PluginDefaultScript;
TSettings* PluginSettingsForm = nullptr;
uint64_t PluginRuntimeSerial = 0;

namespace {
using nuvoplug::ReportExceptions;

// Whether PluginDefaultScript holds a path that was loaded or applied: a
// save before either would erase the path the stand-alone program shares.
bool scriptPathKnown = false;

const AnsiString& CaptionText() {
  static const AnsiString s = text::Utf8ToAnsi("Поддержка скриптов");
  return s;
}
const AnsiString& DescriptionText() {
  static const AnsiString s = text::Utf8ToAnsi("Поддержка скриптов в приложениях Паликс");
  return s;
}

HRESULT Text(BSTR* out, const AnsiString& value) {
  return ReportExceptions([&] {
    if (!out) return E_POINTER;
    *out = text::AnsiToBstr(value);
    return S_OK;
  });
}

HRESULT Zero(LONG* out) {
  if (!out) return E_POINTER;
  *out = 0;
  return S_OK;
}

// The runtime's services inside a host: no script IDE, so no "debug" object.
TMDServices PluginServices() {
  TMDServices s = FullMDServices();
  std::erase_if(s.NamedObjects, [](const TMDNamedObject& o) { return o.Name == "debug"; });
  return s;
}

// A handle the host passes is used only when it names a live window.
vcl::TWinControl* LiveWindow(PLUGIN_HWND handle) {
  return handle ? vcl::FindControl(reinterpret_cast<HWND>(handle)) : nullptr;
}
}  // namespace

void TerminatePluginRuntime() {
  if (TMDData* data = PluginMDData) {
    PluginMDData = nullptr;
    data->Free();
  }
  // Menu objects the host still holds keep their items; they answer nothing now.
  PluginMenuRoot = nullptr;
  ++PluginRuntimeSerial;
}

TNuvoPluginImpl::TNuvoPluginImpl() { nuvoplug::LockModule(); }

TNuvoPluginImpl::~TNuvoPluginImpl() { nuvoplug::UnlockModule(); }

HRESULT TNuvoPluginImpl::Initialize(PLUGIN_HWND HostWindow, IDispatch* HostApplication) {
  return ReportExceptions([&] {
    LoadSettings(0);
    // The map editor this library carries opens the mark dialogs it carries too
    // (the settings live in the library's own memory, gone with it).
    mapui::ConnectMarkDialogs();
    // One data module per process: a live one ends before the next starts.
    if (PluginMDData) TerminatePluginRuntime();
    nuvoplug::TPluginApplication* app = nuvoplug::PluginApplication();
    PluginMDData = vcl::NewComponent<TMDData>(app, AnsiString(), TMDProfile::Plugin(app), PluginServices());
    com::ComPtr<IVEKApplication> host;
    if (HostApplication)
      HostApplication->QueryInterface(IID_IVEKApplication, reinterpret_cast<void**>(host.ReleaseAndGetAddressOf()));
    vcl::TWinControl* window = LiveWindow(HostWindow);
    app->SetHandle(window ? window->Handle() : nullptr);
    PluginMDData->_VEKApp->ConnectTo(host.Get());
    PluginMDData->LoadAndRun(PluginDefaultScript);
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::get_Caption(BSTR* Value) { return Text(Value, CaptionText()); }

HRESULT TNuvoPluginImpl::get_Menu(IPluginMenu** Value) {
  return ReportExceptions([&] {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    if (!PluginMenuRoot) {
      PluginMenuRoot = com::MakeCom<TMapMenuItem>(CaptionText());
      PluginMenuRoot->AddItem(text::Utf8ToAnsi("Главное меню"));
    }
    auto menu = com::MakeCom<TPSPluginMenu>(PluginMenuRoot.Get(), TPSPluginMenu::kTopEntry);
    return menu->QueryInterface(IID_IPluginMenu, reinterpret_cast<void**>(Value));
  });
}

HRESULT TNuvoPluginImpl::get_Description(BSTR* Value) { return Text(Value, DescriptionText()); }

HRESULT TNuvoPluginImpl::get_Details(BSTR* Value) { return Text(Value, DescriptionText()); }

HRESULT TNuvoPluginImpl::get_Info(IPluginInfo** Value) {
  return ReportExceptions([&] {
    if (!Value) return E_POINTER;
    *Value = nullptr;
    auto info = com::MakeCom<TPSPluginInfo>();
    return info->QueryInterface(IID_IPluginInfo, reinterpret_cast<void**>(Value));
  });
}

HRESULT TNuvoPluginImpl::SaveSettings(LONG) {
  return ReportExceptions([&] {
    if (scriptPathKnown) WriteDefaultScriptPath(PluginDefaultScript);
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::LoadSettings(LONG) {
  return ReportExceptions([&] {
    AnsiString path = ReadDefaultScriptPath();
    if (path.empty()) {
      path = win::ProgramFolder() + "default.zss";
      WriteDefaultScriptPath(path);
    }
    PluginDefaultScript = path;
    scriptPathKnown = true;
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::CreateSettingsPage(PLUGIN_HWND ParentWindow, PLUGIN_HWND* PageWindow) {
  return ReportExceptions([&] {
    if (!PageWindow) return E_POINTER;
    *PageWindow = 0;
    // A page whose host window went has gone with it: the next one is new.
    if (!PluginSettingsForm) PluginSettingsForm = vcl::NewComponent<TSettings>(nuvoplug::PluginApplication());
    TSettings* form = PluginSettingsForm;
    if (ParentWindow) {
      form->SetBorderStyle(vcl::bsNone);
      if (vcl::TWinControl* parent = LiveWindow(ParentWindow)) form->SetParent(parent);
    }
    *PageWindow = reinterpret_cast<PLUGIN_HWND>(form->Handle());
    form->Label2->SetCaption(PluginDefaultScript);
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::Terminate() {
  return ReportExceptions([&] {
    TerminatePluginRuntime();
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::get_Value17(LONG* Value) { return Zero(Value); }

HRESULT TNuvoPluginImpl::Notify18(LONG) { return S_OK; }

HRESULT TNuvoPluginImpl::get_Text19(BSTR* Value) { return Text(Value, {}); }

HRESULT TNuvoPluginImpl::ApplySettings() {
  return ReportExceptions([&] {
    if (PluginSettingsForm) {
      PluginDefaultScript = PluginSettingsForm->Label2->Caption();
      scriptPathKnown = true;
    }
    return S_OK;
  });
}

HRESULT TNuvoPluginImpl::get_Title(BSTR* Value) { return Text(Value, CaptionText()); }

HRESULT TNuvoPluginImpl::get_Text22(BSTR* Value) { return Text(Value, {}); }

HRESULT TNuvoPluginImpl::get_Value23(LONG* Value) { return Zero(Value); }
