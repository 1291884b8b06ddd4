#pragma once
// The runtime's data module: owns the script project, the Script Control of
// the current run, the host-application wrapper through which document
// events arrive, the script timers and the local blob server, and routes
// every outside event into the script procedure of its name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/imports/ScriptIde.h"
#include "platform/com/ComPtr.h"
#include "platform/script/ScriptControl.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Menus.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/project/MapScriptData.h"
#include "runtime/objects/QORTimers.h"
#include "runtime/datamodule/VEKApplication.h"

namespace vcl {
class TWinControl;
}  // namespace vcl

class TMDData;

// What tells the stand-alone program from the plug-in inside the data module.
struct TMDProfile {
  enum class TDeliverable { Nuvo, Plugin };

  // The stand-alone program: a tool bar for the script panels, the script
  // IDE's debug runs, a main window to minimise and to close. Without
  // freeToolBarPanels a run frees every component the tool bar owns.
  static TMDProfile Nuvo(vcl::TWinControl* toolBarHost, std::function<void()> freeToolBarPanels,
                         std::function<void()> minimizeMainWindow, std::function<void()> closeMainWindow,
                         vcl::TApplication* application = nullptr);
  // The plug-in: no tool bar, no debug runs, window.Exit does nothing.
  static TMDProfile Plugin(vcl::TApplication* application = nullptr);

  bool IsNuvo() const { return Deliverable == TDeliverable::Nuvo; }
  // Whether runs started by the script IDE exist here.
  bool HasDebug() const { return IsNuvo(); }
  vcl::TApplication* App() const { return Application ? Application : vcl::Application(); }

  TDeliverable Deliverable = TDeliverable::Plugin;
  // Owner of the script forms and of message boxes; null: the program's.
  vcl::TApplication* Application = nullptr;
  vcl::TWinControl* ToolBarHost = nullptr;
  // Frees every component the tool bar owns (the panels of the last run).
  std::function<void()> FreeToolBarPanels;
  // Brings the script IDE to the front after an error report.
  std::function<void()> MinimizeMainWindow;
  // The program's normal close (window.Exit).
  std::function<void()> CloseMainWindow;
};

// The local blob server as the data module drives it.
class TMDBlobServer {
 public:
  virtual ~TMDBlobServer() = default;
  // Stops first; false when it cannot listen on the port.
  virtual bool Start(int port) = 0;
  virtual void Stop() = 0;
};

// A named object of every run: created for the run, added with AddMembers
// off, released by the data module once the Script Control holds it.
struct TMDNamedObject {
  AnsiString Name;
  // Null: the name is not added to this run.
  std::function<com::ComPtr<IDispatch>(TMDData& data)> Create;
};

// The pieces the data module plugs in: the port probe, the blob server,
// the menus it builds into, and the named objects in the order a run adds
// them. Work that brings one of them fills its slot; the order stays here.
struct TMDServices {
  // A throw-away listening socket opens and closes on the port.
  std::function<bool(int port)> ProbePort;
  std::function<std::unique_ptr<TMDBlobServer>(TMDData& data)> CreateBlobServer;
  // The script main menu at every run: rebuilt from the project's first
  // menu, or emptied when it has none.
  std::function<void(TMDData& data, TMapMenu* menu)> BuildMainMenu;
  std::vector<TMDNamedObject> NamedObjects;

  TMDNamedObject* Find(const AnsiString& name);
};

// The loopback probe, the blob server over the module's collection, and the
// named objects "window", "Documents", "IO" and, in debug runs, "debug";
// "window" is left for the window object to fill.
TMDServices DefaultMDServices();

class TMDData final : public vcl::TComponent {
 public:
  static constexpr int kFirstPort = 7781;
  static constexpr int kLastPort = 7999;

  // Creation runs DataModuleCreate once the members are built.
  TMDData(vcl::TComponent* AOwner, const AnsiString& text, TMDProfile profile,
          TMDServices services = DefaultMDServices());
  ~TMDData() override;

  // 0 when the project was loaded and a run started (or, with a script call
  // on the stack, will start once it returns); 1 when the file did not load.
  int LoadAndRun(const AnsiString& path);
  // Starts a run of the current project. While a script call is on the
  // stack the run waits for it to return.
  void RunScript(bool debug);
  void ScriptError(script::ScriptControl& control);
  void DataModuleCreate();
  void DataModuleDestroy();

  // Document events, with the wrapper's closure parameters.
  void _VEKAppDocClick(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo);
  void _VEKAppDocRightClick(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo);
  void _VEKAppDocDblClick(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo);
  void _VEKAppDocKeyPress(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo);
  void _VEKAppDocPopup(vcl::TObject* Sender, IDispatch* Doc, VARIANT_BOOL* Popup);
  void _VEKAppDocObjectShowHint(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject, BSTR* HintStr,
                                VARIANT_BOOL* CanShow);
  void _VEKAppDocNavigate(vcl::TObject* Sender, IDispatch* Doc, BSTR* FileName, BSTR PageName, BSTR ViewIdent,
                          VARIANT_BOOL* Perform);
  void _VEKAppDocObjectEnter(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject);
  void _VEKAppDocObjectLeave(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject);
  void _VEKAppDocSelectViews(vcl::TObject* Sender, IDispatch* Doc);
  void _VEKAppDocObjectChangeParam(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject, BSTR ParamName,
                                   LONG ParamIndex, BSTR ParamValue);
  void _VEKAppDocOpened(vcl::TObject* Sender, IDispatch* Doc);
  void _VEKAppBeforeDocDestroy(vcl::TObject* Sender, IDispatch* Doc);
  void _VEKAppDocActivate(vcl::TObject* Sender, IDispatch* Doc);
  void _VEKAppDocDeactivate(vcl::TObject* Sender, IDispatch* Doc);
  void _VEKAppDocPageChange(vcl::TObject* Sender, IDispatch* Doc, IDispatch* Page);

  void MenuItemClick(vcl::TObject* Sender);
  void FormControlEvent(vcl::TComponent* control, const AnsiString& formName, const AnsiString& text);
  void TimerTick(vcl::TObject* Sender);
  // A form text that stopped in a fault, reported as a script error is.
  void ReportFormError(const AnsiString& formName, const AnsiString& text);

  // What a load does before its run: the forms report to FormControlEvent,
  // the menus click into MenuItemClick and build into MMenu, PMenu and the
  // tool bar. The script IDE's debug start calls it after its own load.
  void HookProject();
  // The IDE's callback for debug runs; the one held before is released.
  void SetIdeCallback(IScriptDebugSink* callback) { IdeCallback = callback; }

  const TMDProfile& Profile() const { return profile_; }
  TMapScriptData& Project() const { return *project_; }
  TMDBlobServer* BlobServer() const { return blobServer_.get(); }
  // The module's blob collection; null once the module is destroyed.
  TMapBlobCollection* Blobs() const { return blobs_.Get(); }
  const std::shared_ptr<TTimerList>& Timers() const { return timers_; }
  // A timers object over this module's list, ticking into TimerTick.
  com::ComPtr<IDispatch> NewTimersObject();
  // True while a script procedure, code or expression is being run.
  bool InScriptCall() const { return callDepth_ > 0; }
  const AnsiString& ScriptContextText() const { return *ScriptContext; }

  // The script main menu and the script popup menu, owned by the module.
  vcl::TPopupMenu* MMenu = nullptr;
  vcl::TPopupMenu* PMenu = nullptr;
  uint8_t DebugMode = 0;
  TVEKApplication* _VEKApp = nullptr;
  int32_t HttpPort = 0;
  std::unique_ptr<script::ScriptControl> ScriptControl;
  // Shared with the "debug" object, which may outlive a run.
  std::shared_ptr<AnsiString> ScriptContext;
  com::ComPtr<IScriptDebugSink> IdeCallback;

 private:
  class TCallScope;

  void StartRun(bool debug);
  void RunPending();
  void AddFunctions(bool debug);
  void AddNamedObjects();
  bool HasProcedure(const AnsiString& name) const;
  // Runs the procedure with args in order (no Sender); false when the run
  // failed. The result goes to result when given.
  bool RunProcedure(const AnsiString& name, const std::vector<com::Variant>& args, VARIANT* result = nullptr);
  // As RunProcedure, then starts a run that was asked for meanwhile.
  bool CallProcedure(const AnsiString& name, const std::vector<com::Variant>& args, VARIANT* result = nullptr);
  void PlainEvent(const char* procedure, std::initializer_list<IDispatch*> objects);
  void ProbePorts();
  TMapMenuItem* MenuItemOf(vcl::TObject* Sender) const;

  TMDProfile profile_;
  TMDServices services_;
  com::ComPtr<TMapBlobCollection> blobs_;
  std::unique_ptr<TMDBlobServer> blobServer_;
  std::shared_ptr<TTimerList> timers_;
  std::unique_ptr<TMapScriptData> project_;
  int callDepth_ = 0;
  std::optional<bool> pendingRun_;
  bool destroyed_ = false;
};
