// The program entry of Nuvo.
#include "platform/com/Types.h"
#include "platform/outside/VekControl.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "shell/NuvoServer.h"
#include "shell/UInfoBox.h"
#include "shell/UVekApp.h"
#ifdef NUVO_WITH_GUI_DRIVER
#include "tests/support/gui/GuiDriver.h"
#endif

namespace {
int WinMain() {
  vcl::TApplication* app = vcl::Application();
  try {
    CLSID clsid = *com::ParseGuid(kNuvoClassId);
    RegisterServer(clsid, kNuvoDescription, kNuvoProgId, kNuvoVersion);
    UnregisterServer(clsid);
    if (FindCmdSwitch("/regserver") || FindCmdSwitch("-regserver") || FindCmdSwitch("/unregserver") ||
        FindCmdSwitch("-unregserver")) {
      app->Terminate();
      return 0;
    }
    app->Initialize();
    app->SetTitle("Nuvo");
    outside::RegisterHTVEKForm2();
    vcl::CreateForm<TVEKApp>();
    InfoBox = vcl::CreateForm<TInfoBox>();
#ifdef NUVO_WITH_GUI_DRIVER
    // Headless runs are driven by a command file (NUVO_GUI_DRIVER), when named.
    testsupport::gui::StartDriverFromEnvironment();
#endif
    if (VEKApp) VEKApp->Show();
    app->Run();
  } catch (const vcl::Exception& e) {
    app->ShowException(e);
  } catch (...) {
    app->ShowException(vcl::Exception(""));
  }
  // The main window's destructor frees what it owns in its own order.
  delete VEKApp;
  delete InfoBox;
  InfoBox = nullptr;
  return 0;
}
}  // namespace

int main() { return WinMain(); }
