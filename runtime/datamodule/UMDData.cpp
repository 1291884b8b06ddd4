/*
 * Runs a project's scripts and connects them to documents, menus, timers and forms. LoadAndRun
 * loads and hooks up the project; StartRun then builds a fresh engine, adds the functions and
 * named objects, and calls Main if there is one. Later events check that the project has the
 * procedure and then enter the engine. The call depth is shared by all these paths: a run asked
 * for while a script is on the stack is remembered and started once the depth is back at zero.
 * After DataModuleDestroy the events and run requests are turned away.
 */
#include "runtime/datamodule/UMDData.h"

#include <cmath>

#include "platform/com/SafeArray.h"
#include "platform/net/PortProbe.h"
#include "platform/vcl/Controls.h"
#include "runtime/net/BlobServer.h"
#include "platform/win/WinTypes.h"
#include "runtime/forms/FormControls.h"
#include "runtime/forms/FormObject.h"
#include "runtime/forms/LinkCall.h"
#include "runtime/objects/MapStructure.h"
#include "runtime/objects/QORDebug.h"
#include "runtime/net/QORIO.h"
#include "runtime/project/ScriptInstrument.h"
#include "runtime/objects/VariantRoutines.h"

namespace {

// Converted from UTF-8 on first use and kept for later messages.
const AnsiString& ErrorCaption() {
  static const AnsiString caption = text::Utf8ToAnsi("Ошибка выполнения скрипта");
  return caption;
}

const AnsiString& ErrorIntro() {
  static const AnsiString intro = text::Utf8ToAnsi("Во время выполнения скрипта обнаружена ошибка:\r\n");
  return intro;
}

std::u16string Wide(const AnsiString& s) { return text::AnsiToWide(s); }

// The variant takes a reference of its own, so the caller's count is untouched. A null pointer
// still gives an object variant, holding nothing.
com::Variant DispatchArg(IDispatch* d) {
  com::Variant v;
  v->vt = VT_DISPATCH;
  v->pdispVal = d;
  if (d) d->AddRef();
  return v;
}

// The text is copied, so the BSTR of the event stays with whoever raised it.
com::Variant TextArg(BSTR b) {
  com::Variant v;
  v->vt = VT_BSTR;
  v->bstrVal = com::AllocBstr(com::BstrView(b));
  return v;
}

com::Variant LongArg(LONG l) {
  com::Variant v;
  v->vt = VT_I4;
  v->lVal = l;
  return v;
}

// A script's answer as a truth value, by its type: a number is true when not
// zero, empty and null are false, a text when it is not empty, an object true.
bool TruthOf(const VARIANT& value) {
  // A variant that refers to another is followed first, so the switch sees the type of the value
  // itself.
  const VARIANT& v = com::Deref(value);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return false;
    case VT_BOOL:
      return v.boolVal != 0;
    case VT_R4:
      // NaN compares unequal to zero and would count as true without the first test.
      return !std::isnan(v.fltVal) && v.fltVal != 0;
    case VT_R8:
    case VT_DATE:
      return !std::isnan(v.dblVal) && v.dblVal != 0;
    case VT_UI1:
      return v.bVal != 0;
    case VT_I1:
      return v.cVal != 0;
    case VT_I2:
    case VT_UI2:
      return v.iVal != 0;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return v.lVal != 0;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
      // Currency is a 64-bit integer scaled by 10000, so the raw value is enough: 0.0001 is stored
      // as 1 and is true.
      return v.llVal != 0;
    case VT_BSTR:
      return SysStringLen(v.bstrVal) != 0;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return v.punkVal != nullptr;
    default:
      return false;
  }
}

// A script's answer as text: a string as it is, anything else as its text.
AnsiString TextOf(const VARIANT& value) {
  const VARIANT& v = com::Deref(value);
  // Empty and null become no text here, before the general conversion sees them.
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return {};
  return VariantToText(v);
}

// Searches depth first and compares addresses without following the item pointer, so MenuItemOf
// can ask about an item that may no longer exist.
bool HoldsItem(TMapMenuItem* parent, const TMapMenuItem* item) {
  for (int i = 0; i < parent->GetCount(); ++i) {
    TMapMenuItem* child = parent->GetItem(i);
    if (child == item || HoldsItem(child, item)) return true;
  }
  return false;
}

// Puts TBlobServer behind the interface the module drives, so that other services can supply a
// different server.
class TDefaultBlobServer final : public TMDBlobServer {
 public:
  explicit TDefaultBlobServer(TMapBlobCollection* blobs) : server_(blobs) {}
  bool Start(int port) override { return server_.Start(port); }
  void Stop() override { server_.Stop(); }

 private:
  TBlobServer server_;
};

}  // namespace

// Counts the script calls on the stack, so that a run asked for meanwhile
// waits for them to return.
class TMDData::TCallScope {
 public:
  explicit TCallScope(TMDData& data) : data_(data) { ++data_.callDepth_; }
  // This also runs when a script call throws; a depth left above zero would hold back later runs
  // for good.
  ~TCallScope() { --data_.callDepth_; }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

 private:
  TMDData& data_;
};

TMDProfile TMDProfile::Nuvo(vcl::TWinControl* toolBarHost, std::function<void()> freeToolBarPanels,
                            std::function<void()> minimizeMainWindow, std::function<void()> closeMainWindow,
                            vcl::TApplication* application) {
  TMDProfile p;
  p.Deliverable = TDeliverable::Nuvo;
  p.Application = application;
  p.ToolBarHost = toolBarHost;
  // With neither a callback nor a host this stays empty, and StartRun tests it before calling.
  p.FreeToolBarPanels = std::move(freeToolBarPanels);
  // The panels of a run are the components the tool bar owns.
  if (!p.FreeToolBarPanels && toolBarHost) p.FreeToolBarPanels = [toolBarHost] { toolBarHost->DestroyComponents(); };
  p.MinimizeMainWindow = std::move(minimizeMainWindow);
  p.CloseMainWindow = std::move(closeMainWindow);
  return p;
}

// The tool bar host and the window callbacks stay empty, so code using a profile has to test them
// first.
TMDProfile TMDProfile::Plugin(vcl::TApplication* application) {
  TMDProfile p;
  p.Deliverable = TDeliverable::Plugin;
  p.Application = application;
  return p;
}

// The first entry of that name wins. The pointer leads into the vector, so adding named objects
// afterwards can make it invalid.
TMDNamedObject* TMDServices::Find(const AnsiString& name) {
  for (TMDNamedObject& o : NamedObjects)
    if (o.Name == name) return &o;
  return nullptr;
}

TMDServices DefaultMDServices() {
  TMDServices s;
  s.ProbePort = [](int port) { return net::ProbeListenPort(port); };
  s.CreateBlobServer = [](TMDData& data) -> std::unique_ptr<TMDBlobServer> {
    return std::make_unique<TDefaultBlobServer>(data.Blobs());
  };
  s.BuildMainMenu = [](TMDData& data, TMapMenu* menu) {
    if (!data.MMenu) return;
    if (!menu) {
      // A project without menus must not keep showing the items of the one before.
      data.MMenu->Items()->Clear();
      return;
    }
    menu->Build(data.MMenu, [&data](vcl::TObject* Sender) { data.MenuItemClick(Sender); });
  };
  // This entry has no creator yet, and AddNamedObjects passes over it until one is set.
  s.NamedObjects.push_back({"window", {}});
  s.NamedObjects.push_back({"Documents", [](TMDData& data) -> com::ComPtr<IDispatch> {
                              com::ComPtr<IVEKDocuments> docs = data._VEKApp->Documents();
                              com::ComPtr<IDispatch> d;
                              // Without documents the pointer stays null, and the name is then not
                              // added to the engine.
                              if (docs) docs.As(IID_IDispatch, &d);
                              return d;
                            }});
  s.NamedObjects.push_back({"IO", [](TMDData& data) -> com::ComPtr<IDispatch> {
                              return com::MakeCom<TQORIO>(data.Blobs(), data.HttpPort);
                            }});
  s.NamedObjects.push_back({"debug", [](TMDData& data) -> com::ComPtr<IDispatch> {
                              // Outside a debug run the name "debug" does not exist for scripts at
                              // all.
                              if (!data.DebugMode) return nullptr;
                              return com::MakeCom<TQORDebug>(data.ScriptContext);
                            }});
  return s;
}

TMDData::TMDData(vcl::TComponent* AOwner, const AnsiString&, TMDProfile profile, TMDServices services)
    : vcl::TComponent(AOwner), profile_(std::move(profile)), services_(std::move(services)) {
  MMenu = vcl::NewComponent<vcl::TPopupMenu>(this);
  PMenu = vcl::NewComponent<vcl::TPopupMenu>(this);
  // Shared because the debug object of a run is given the same text that the module keeps up to
  // date.
  ScriptContext = std::make_shared<AnsiString>();
  // The server serves the collection, so the collection comes first.
  blobs_ = com::MakeCom<TMapBlobCollection>();
  if (services_.CreateBlobServer) blobServer_ = services_.CreateBlobServer(*this);
  _VEKApp = vcl::NewComponent<TVEKApplication>(this);
  // The handlers hold this module's pointer; the component raising them is created with the module
  // as its owner.
  _VEKApp->OnDocClick = [this](vcl::TObject* s, IDispatch* d, IDispatch* e) { _VEKAppDocClick(s, d, e); };
  _VEKApp->OnDocRightClick = [this](vcl::TObject* s, IDispatch* d, IDispatch* e) { _VEKAppDocRightClick(s, d, e); };
  _VEKApp->OnDocDblClick = [this](vcl::TObject* s, IDispatch* d, IDispatch* e) { _VEKAppDocDblClick(s, d, e); };
  _VEKApp->OnDocKeyPress = [this](vcl::TObject* s, IDispatch* d, IDispatch* e) { _VEKAppDocKeyPress(s, d, e); };
  _VEKApp->OnDocPopup = [this](vcl::TObject* s, IDispatch* d, VARIANT_BOOL* p) { _VEKAppDocPopup(s, d, p); };
  _VEKApp->OnDocObjectShowHint = [this](vcl::TObject* s, IDispatch* d, IDispatch* o, BSTR* h, VARIANT_BOOL* c) {
    _VEKAppDocObjectShowHint(s, d, o, h, c);
  };
  _VEKApp->OnDocNavigate = [this](vcl::TObject* s, IDispatch* d, BSTR* f, BSTR p, BSTR v, VARIANT_BOOL* perform) {
    _VEKAppDocNavigate(s, d, f, p, v, perform);
  };
  _VEKApp->OnDocObjectEnter = [this](vcl::TObject* s, IDispatch* d, IDispatch* o) { _VEKAppDocObjectEnter(s, d, o); };
  _VEKApp->OnDocObjectLeave = [this](vcl::TObject* s, IDispatch* d, IDispatch* o) { _VEKAppDocObjectLeave(s, d, o); };
  _VEKApp->OnDocSelectViews = [this](vcl::TObject* s, IDispatch* d) { _VEKAppDocSelectViews(s, d); };
  _VEKApp->OnDocObjectChangeParam = [this](vcl::TObject* s, IDispatch* d, IDispatch* o, BSTR n, LONG i, BSTR v) {
    _VEKAppDocObjectChangeParam(s, d, o, n, i, v);
  };
  _VEKApp->OnDocOpened = [this](vcl::TObject* s, IDispatch* d) { _VEKAppDocOpened(s, d); };
  _VEKApp->OnBeforeDocDestroy = [this](vcl::TObject* s, IDispatch* d) { _VEKAppBeforeDocDestroy(s, d); };
  _VEKApp->OnDocActivate = [this](vcl::TObject* s, IDispatch* d) { _VEKAppDocActivate(s, d); };
  _VEKApp->OnDocDeactivate = [this](vcl::TObject* s, IDispatch* d) { _VEKAppDocDeactivate(s, d); };
  _VEKApp->OnDocPageChange = [this](vcl::TObject* s, IDispatch* d, IDispatch* p) { _VEKAppDocPageChange(s, d, p); };
  // The handlers are already set by now, but HasProcedure answers false until a project and an
  // engine exist, so an early event does nothing.
  project_ = std::make_unique<TMapScriptData>();
  // Shared with the timers objects handed out by NewTimersObject, which may hold the list longer
  // than the module does.
  timers_ = std::make_shared<TTimerList>();
  // The class library's creation order: OnCreate once construction is done.
  DataModuleCreate();
}

TMDData::~TMDData() { DataModuleDestroy(); }

void TMDData::DataModuleCreate() {
  IdeCallback = nullptr;
  ProbePorts();
}

void TMDData::ProbePorts() {
  HttpPort = 0;
  if (!blobServer_ || !services_.ProbePort) return;
  // The first port that passes the probe and lets the server start is taken. Both tests are
  // needed, since another process can take the port between them.
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    try {
      if (!services_.ProbePort(port)) continue;
      blobServer_->Stop();
      HttpPort = port;
      if (blobServer_->Start(port)) {
        // The collection learns the port once the server is listening, so blob addresses do not
        // name a port that failed to start.
        blobs_->SetHttpPort(port);
        return;
      }
    } catch (...) {
      // Any failure moves on to the next port.
    }
  }
  // No port worked: addresses carry 0 rather than a port nobody listens on.
  HttpPort = 0;
  blobs_->SetHttpPort(0);
}

void TMDData::DataModuleDestroy() {
  if (destroyed_) return;
  // Set before anything is taken down, so events raised during the teardown find the module
  // closed. It also makes a second call harmless, as the destructor calls this again.
  destroyed_ = true;
  pendingRun_.reset();
  if (blobServer_) blobServer_->Stop();
  // The engine lets go of its objects while the project and the blobs they may use still exist.
  if (ScriptControl) {
    ScriptControl->Reset();
    ScriptControl.reset();
  }
  project_.reset();
  // The list can outlive the module through script objects, and a timer left in it would tick into
  // a module that is gone.
  timers_->Clear();
  // The server goes before the collection it reads from.
  blobServer_.reset();
  blobs_ = nullptr;
  IdeCallback = nullptr;
}

// Run after a successful load and before the first script, so that forms and menus can already
// report here when Main uses them. The hooks hold this module's pointer.
void TMDData::HookProject() {
  project_->Forms()->SetEventHook(
      [this](vcl::TComponent* c, const AnsiString& form, const AnsiString& text) { FormControlEvent(c, form, text); });
  project_->Forms()->SetOwner(profile_.App());
  project_->Forms()->SetErrorHook(
      [this](const AnsiString& form, const AnsiString& text) { ReportFormError(form, text); });
  TMapMenus* menus = project_->Menus();
  menus->SetClickHandler([this](vcl::TObject* Sender) { MenuItemClick(Sender); });
  menus->SetMainMenu(MMenu);
  menus->SetPopupMenu(PMenu);
  menus->SetToolBarHost(profile_.IsNuvo() ? profile_.ToolBarHost : nullptr);
}

// Answers 1 when the module is closed or the project does not load, otherwise 0. Errors in the
// script itself do not change the answer; they are reported through ScriptError.
int TMDData::LoadAndRun(const AnsiString& path) {
  if (destroyed_) return 1;
  if (project_->LoadProjectFile(path) != TMapScriptData::kLoaded) return 1;
  HookProject();
  RunScript(false);
  return 0;
}

void TMDData::RunScript(bool debug) {
  if (destroyed_) return;
  // A single request is kept: if a script asks for a plain run and then a debug run, just the
  // debug run follows.
  if (callDepth_ > 0 || (ScriptControl && ScriptControl->Busy())) {
    // The running engine must not go while its call is on the stack.
    pendingRun_ = debug;
    return;
  }
  StartRun(debug);
  // Main may itself have asked for another run, which could not start while it was on the stack.
  RunPending();
}

void TMDData::RunPending() {
  // A loop, because the run started here can ask for the next one. The request is cleared before
  // StartRun, so that a new one made during it is not lost, and the closed flag is tested again
  // because a script may have closed the module.
  while (!destroyed_ && callDepth_ == 0 && pendingRun_) {
    bool debug = *pendingRun_;
    pendingRun_.reset();
    StartRun(debug);
  }
}

void TMDData::StartRun(bool debug) {
  // A profile without debugging turns a debug request into a plain run.
  DebugMode = debug && profile_.HasDebug();
  if (profile_.IsNuvo() && profile_.FreeToolBarPanels) profile_.FreeToolBarPanels();
  // Blobs stored by the last run are dropped before the new scripts can store theirs.
  blobs_->Clear();
  if (services_.BuildMainMenu) {
    TMapMenus* menus = project_->Menus();
    // The first menu of the project becomes the main menu; with no menus, null asks for it to be
    // emptied.
    services_.BuildMainMenu(*this, menus->GetCount() > 0 ? menus->GetMenu(0) : nullptr);
  }
  // Timers of the last run would call procedures of this one.
  timers_->Clear();

  // Dropped first so that two engines do not exist at once; assigning the new one directly would
  // build it before the old one went.
  ScriptControl.reset();
  ScriptControl = std::make_unique<script::ScriptControl>();
  ScriptControl->Reset();
  // Set before any code is added, so that errors in the source itself are reported too.
  ScriptControl->OnError = [this](script::ScriptControl& control) { ScriptError(control); };
  // Code may already run while functions are added. Counting the whole start as a call makes a
  // RunScript from there wait instead of replacing the engine in use.
  TCallScope scope(*this);
  ScriptControl->SetLanguage(Wide(project_->Functions()->LanguageName()));
  ScriptControl->SetTimeout(-1);
  AddFunctions(DebugMode != 0);
  AddNamedObjects();
  // A project without Main still starts and waits for events. A run asked for in Main is left to
  // the caller of StartRun, as the scope here still counts.
  if (project_->Functions()->IndexOf("Main") >= 0) RunProcedure("Main", {});
}

void TMDData::AddFunctions(bool debug) {
  TMapFunctions& functions = *project_->Functions();
  for (int i = 0; i < functions.GetCount(); ++i) {
    const TMapFunction& f = *functions.GetFunction(i);
    AnsiString source = f.BuildSource(functions.Language);
    if (debug) {
      // The context names the function while its code is added, so that ScriptError can tell the
      // IDE where an error belongs.
      source = InstrumentSource(source, f.Name, functions.Language);
      *ScriptContext = f.Name;
    }
    ScriptControl->AddCode(Wide(source));
    // Cleared so that a later error is not put down to the function added last.
    ScriptContext->clear();
  }
}

void TMDData::AddNamedObjects() {
  // What creating the window object does: forms report to this module.
  project_->Forms()->SetEventHook(
      [this](vcl::TComponent* c, const AnsiString& form, const AnsiString& text) { FormControlEvent(c, form, text); });
  for (const TMDNamedObject& named : services_.NamedObjects) {
    // An entry without a creator, or whose creator gives null, is left out, and the others are
    // still added.
    if (!named.Create) continue;
    com::ComPtr<IDispatch> object = named.Create(*this);
    if (!object) continue;
    // The control keeps its own reference; ours goes at the end of the scope.
    ScriptControl->AddObject(Wide(named.Name), object.Get(), false);
  }
}

// The guard before entering the engine: RunProcedure uses the engine without a test of its own. It
// looks in the project's functions, not in the engine, so a procedure known just to the engine is
// not found.
bool TMDData::HasProcedure(const AnsiString& name) const {
  return !destroyed_ && ScriptControl && project_ && project_->Functions()->IndexOf(name) >= 0;
}

bool TMDData::RunProcedure(const AnsiString& name, const std::vector<com::Variant>& args, VARIANT* result) {
  // The array starts at 1, so three arguments take the indexes 1, 2 and 3; no arguments give an
  // empty array, not a null one.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(args.size()));
  if (!array) return false;
  for (size_t i = 0; i < args.size(); ++i) {
    LONG index = static_cast<LONG>(i) + 1;
    // The array receives a copy, so destroying it later does not touch the caller's arguments.
    SafeArrayPutElement(array, &index, const_cast<VARIANT*>(&*args[i]));
  }
  // This value stands if Run throws, so an exception is answered with false like any other
  // failure.
  HRESULT hr = E_FAIL;
  {
    TCallScope scope(*this);
    try {
      hr = ScriptControl->Run(Wide(name), array, result);
    } catch (...) {
      // The raiser never sees a script failure.
    }
  }
  SafeArrayDestroy(array);
  return SUCCEEDED(hr);
}

// For callers outside the engine: a waiting run starts here, after the result is written. It can
// replace the engine, the blobs and the timers, so pointers to them taken before the call must not
// be used after it.
bool TMDData::CallProcedure(const AnsiString& name, const std::vector<com::Variant>& args, VARIANT* result) {
  bool ok = RunProcedure(name, args, result);
  RunPending();
  return ok;
}

void TMDData::PlainEvent(const char* procedure, std::initializer_list<IDispatch*> objects) {
  // Tested before the arguments are built, so an event the project does not handle costs no
  // references.
  if (!HasProcedure(procedure)) return;
  std::vector<com::Variant> args;
  for (IDispatch* d : objects) args.push_back(DispatchArg(d));
  CallProcedure(procedure, args);
}

// This and the plain handlers down to the page change drop the sender and pass the other objects
// on in the order of the event. The procedure has the fixed name given here.
void TMDData::_VEKAppDocClick(vcl::TObject*, IDispatch* Doc, IDispatch* DocEventInfo) {
  PlainEvent("OnDocClick", {Doc, DocEventInfo});
}
void TMDData::_VEKAppDocRightClick(vcl::TObject*, IDispatch* Doc, IDispatch* DocEventInfo) {
  PlainEvent("OnDocRightClick", {Doc, DocEventInfo});
}
void TMDData::_VEKAppDocDblClick(vcl::TObject*, IDispatch* Doc, IDispatch* DocEventInfo) {
  PlainEvent("OnDocDblClick", {Doc, DocEventInfo});
}
void TMDData::_VEKAppDocKeyPress(vcl::TObject*, IDispatch* Doc, IDispatch* DocEventInfo) {
  PlainEvent("OnDocKeyPress", {Doc, DocEventInfo});
}
void TMDData::_VEKAppDocObjectEnter(vcl::TObject*, IDispatch* Doc, IDispatch* VEKObject) {
  PlainEvent("OnDocObjectEnter", {Doc, VEKObject});
}
void TMDData::_VEKAppDocObjectLeave(vcl::TObject*, IDispatch* Doc, IDispatch* VEKObject) {
  PlainEvent("OnDocObjectLeave", {Doc, VEKObject});
}
void TMDData::_VEKAppDocSelectViews(vcl::TObject*, IDispatch* Doc) { PlainEvent("OnDocSelectViews", {Doc}); }
void TMDData::_VEKAppDocOpened(vcl::TObject*, IDispatch* Doc) { PlainEvent("OnDocOpened", {Doc}); }
void TMDData::_VEKAppBeforeDocDestroy(vcl::TObject*, IDispatch* Doc) { PlainEvent("OnBeforeDocDestroy", {Doc}); }
void TMDData::_VEKAppDocActivate(vcl::TObject*, IDispatch* Doc) { PlainEvent("OnDocActivate", {Doc}); }
void TMDData::_VEKAppDocDeactivate(vcl::TObject*, IDispatch* Doc) { PlainEvent("OnDocDeactivate", {Doc}); }
void TMDData::_VEKAppDocPageChange(vcl::TObject*, IDispatch* Doc, IDispatch* Page) {
  PlainEvent("OnDocPageChange", {Doc, Page});
}

void TMDData::_VEKAppDocObjectChangeParam(vcl::TObject*, IDispatch* Doc, IDispatch* VEKObject, BSTR ParamName,
                                          LONG ParamIndex, BSTR ParamValue) {
  if (!HasProcedure("OnDocObjectChangeParam")) return;
  // The parameter name and value reach the script as copies, so it cannot change them for the
  // raiser.
  CallProcedure("OnDocObjectChangeParam", {DispatchArg(Doc), DispatchArg(VEKObject), TextArg(ParamName),
                                           LongArg(ParamIndex), TextArg(ParamValue)});
}

void TMDData::_VEKAppDocPopup(vcl::TObject*, IDispatch* Doc, VARIANT_BOOL* Popup) {
  // Without a procedure the raiser's value stays as it was.
  if (!HasProcedure("OnDocPopup")) return;
  auto record = com::MakeCom<TMapStructure>();
  SetVariantBool(record->GetField(record->AddField("Popup")), false);
  com::Variant result;
  // A procedure that returns nothing leaves the result empty, which counts as false and refuses
  // the popup.
  CallProcedure("OnDocPopup", {DispatchArg(Doc), DispatchArg(record.Get())}, result.get());
  // The answer is what the procedure returns; the record is not read back.
  if (Popup) *Popup = TruthOf(*result) ? VARIANT_TRUE : VARIANT_FALSE;
}

void TMDData::_VEKAppDocObjectShowHint(vcl::TObject*, IDispatch* Doc, IDispatch* VEKObject, BSTR* HintStr,
                                       VARIANT_BOOL* CanShow) {
  if (!HasProcedure("OnDocObjectShowHint")) return;
  auto record = com::MakeCom<TMapStructure>();
  VARIANT* hint = record->GetField(record->AddField("HintStr"));
  VARIANT* canShow = record->GetField(record->AddField("CanShow"));
  // The fields start with the raiser's values, so a script that changes nothing gives the same
  // hint back.
  SetVariantString(hint, HintStr ? text::BstrToAnsi(*HintStr) : AnsiString());
  // A given flag goes in as a number, so VARIANT_TRUE is seen as -1. TruthOf accepts a number or a
  // Boolean on the way back.
  if (CanShow)
    SetVariantInt(canShow, *CanShow);
  else
    SetVariantBool(canShow, false);
  // The script answers by changing the record, whose fields are read back below; the reference
  // held here keeps them alive after the arguments are gone.
  CallProcedure("OnDocObjectShowHint", {DispatchArg(Doc), DispatchArg(VEKObject), DispatchArg(record.Get())});
  if (HintStr) {
    // The raiser's string is freed before its pointer is replaced, and the raiser then owns the
    // new one.
    SysFreeString(*HintStr);
    *HintStr = text::AnsiToBstr(TextOf(*hint));
  }
  if (CanShow) *CanShow = TruthOf(*canShow) ? VARIANT_TRUE : VARIANT_FALSE;
}

void TMDData::_VEKAppDocNavigate(vcl::TObject*, IDispatch* Doc, BSTR* FileName, BSTR PageName, BSTR ViewIdent,
                                 VARIANT_BOOL* Perform) {
  if (!HasProcedure("OnDocNavigate")) return;
  auto record = com::MakeCom<TMapStructure>();
  VARIANT* file = record->GetField(record->AddField("FileName"));
  VARIANT* perform = record->GetField(record->AddField("Perform"));
  SetVariantString(file, FileName ? text::BstrToAnsi(*FileName) : AnsiString());
  SetVariantBool(perform, Perform ? *Perform != 0 : false);
  // The file name and the permission travel in the record because the script may change them; page
  // and view are passed as plain copies. The record comes last, unlike the order of the event.
  CallProcedure("OnDocNavigate",
                {DispatchArg(Doc), TextArg(PageName), TextArg(ViewIdent), DispatchArg(record.Get())});
  if (FileName) {
    SysFreeString(*FileName);
    *FileName = text::AnsiToBstr(TextOf(*file));
  }
  // Read by the rules of TruthOf, so a script may answer 1, True or a text that is not empty.
  if (Perform) *Perform = TruthOf(*perform) ? VARIANT_TRUE : VARIANT_FALSE;
}

TMapMenuItem* TMDData::MenuItemOf(vcl::TObject* Sender) const {
  auto* component = dynamic_cast<vcl::TComponent*>(Sender);
  if (!component || !component->Tag()) return nullptr;
  // Tags hold no reference: only an item still in the project is followed.
  auto* tagged = reinterpret_cast<const TMapMenuItem*>(component->Tag());
  // Until the walk finds it, the tag serves just as an address to compare. The first level is
  // tested here and the deeper ones by HoldsItem.
  TMapMenus* menus = project_->Menus();
  for (int m = 0; m < menus->GetCount(); ++m) {
    TMapMenu* menu = menus->GetMenu(m);
    for (int i = 0; i < menu->GetCount(); ++i) {
      TMapMenuItem* item = menu->GetItem(i);
      if (item == tagged) return item;
      if (HoldsItem(item, tagged)) return const_cast<TMapMenuItem*>(tagged);
    }
  }
  return nullptr;
}

void TMDData::MenuItemClick(vcl::TObject* Sender) {
  if (destroyed_ || !ScriptControl) return;
  TMapMenuItem* item = MenuItemOf(Sender);
  if (!item) return;
  // Copied, because the procedure may lead to a change of the menus and the item must not be
  // needed after the call.
  AnsiString procedure = item->Function;
  if (!HasProcedure(procedure)) return;
  CallProcedure(procedure, {});
}

void TMDData::TimerTick(vcl::TObject* Sender) {
  if (destroyed_ || !ScriptControl) return;
  TTimerRecord* record = timers_->FindByTimer(Sender);
  if (!record) return;
  // Off while the procedure runs, so a tick that falls due during a slow procedure or an open
  // message box does not enter it again.
  record->timer->SetEnabled(false);
  // The procedure may delete this timer or start a new run: the record is
  // found again by its serial, never through the pointer held now.
  uint64_t serial = record->serial;
  AnsiString procedure = record->name;
  // A timer naming an unknown procedure does nothing but is switched on again below.
  if (HasProcedure(procedure)) CallProcedure(procedure, {});
  if (TTimerRecord* again = timers_->FindBySerial(serial)) again->timer->SetEnabled(true);
}

void TMDData::FormControlEvent(vcl::TComponent* control, const AnsiString& formName, const AnsiString& text) {
  if (destroyed_ || !ScriptControl) return;
  // The reference keeps the form alive even if the script closes it during its own event.
  com::ComPtr<TMapForm> form(project_->Forms()->FindByName(formName));
  if (!form) return;
  if (form->Kind == 1) {
    // For this kind the text is turned into a call and checked against the project's functions; a
    // text that gives no call is ignored.
    std::optional<AnsiString> call = LinkCallText(text, *project_->Functions());
    if (!call) return;
    // Events can nest when a script sets off another form event, so the outer context is put back
    // afterwards, not cleared.
    AnsiString saved = *ScriptContext;
    *ScriptContext = "Form \"" + formName + "\" event";
    {
      // Eval does not pass through RunProcedure, so the call is counted here.
      TCallScope scope(*this);
      com::Variant result;
      try {
        ScriptControl->Eval(Wide(*call), result.get());
      } catch (...) {
      }
    }
    *ScriptContext = saved;
    // Comes after the scope has closed, as a waiting run does not start while the depth is above
    // zero.
    RunPending();
    return;
  }
  if (form->Kind != 2) return;
  // The control's onClick names a procedure exactly: no call text here.
  TZarnDesignLib* lib = control ? DesignLibOf(control) : nullptr;
  // Controls outside a design library and names that are not functions of the project are ignored.
  if (!lib || !HasProcedure(text)) return;
  AnsiString saved = *ScriptContext;
  *ScriptContext = "Form \"" + formName + "\" event";
  auto object = com::MakeCom<TFormObject>(lib);
  com::Variant formArg;
  formArg->vt = VT_DISPATCH;
  // QueryInterface already adds the reference the variant holds, so none is added here, unlike in
  // DispatchArg.
  form->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&formArg->pdispVal));
  com::Variant objectArg = DispatchArg(object.Get());
  // The waiting run is left for the end, so the context is restored before a new run starts to use
  // it.
  RunProcedure(text, {formArg, objectArg});
  *ScriptContext = saved;
  RunPending();
}

void TMDData::ReportFormError(const AnsiString& formName, const AnsiString& text) {
  if (destroyed_) return;
  AnsiString context = "Form \"" + formName + "\"";
  // A debug run reports to the IDE and shows no message box; a plain run shows the box and has no
  // callback.
  if (DebugMode) {
    if (!profile_.HasDebug()) return;
    if (IdeCallback) {
      BSTR source = text::AnsiToBstr(context);
      BSTR description = text::AnsiToBstr(text);
      BSTR line = text::AnsiToBstr(AnsiString());
      BSTR where = text::AnsiToBstr(context);
      // A form error has no place in a script, so line and column are 0 and the form stands as
      // both source and context. The strings are freed right after the call, so the receiver must
      // copy what it keeps.
      IdeCallback->ReportError(source, description, line, 0, 0, where);
      for (BSTR b : {source, description, line, where}) SysFreeString(b);
    }
    if (profile_.MinimizeMainWindow) profile_.MinimizeMainWindow();
    return;
  }
  profile_.App()->MessageBox(ErrorIntro() + text, ErrorCaption(), MB_ICONINFORMATION);
}

com::ComPtr<IDispatch> TMDData::NewTimersObject() {
  // Ticks come back through this module, which is why its teardown clears the shared list.
  return com::MakeCom<TQORTimers>(timers_, [this](vcl::TObject* Sender) { TimerTick(Sender); });
}

void TMDData::ScriptError(script::ScriptControl& control) {
  script::ScriptError& error = control.Error();
  if (DebugMode) {
    if (!profile_.HasDebug()) return;
    if (IdeCallback) {
      BSTR source = com::AllocBstr(error.Source());
      BSTR description = com::AllocBstr(error.Description());
      BSTR line = com::AllocBstr(error.Text());
      BSTR context = text::AnsiToBstr(*ScriptContext);
      // The context is the function being added or the form event being handled, and empty
      // otherwise.
      IdeCallback->ReportError(source, description, line, error.Line(), error.Column(), context);
      for (BSTR b : {source, description, line, context}) SysFreeString(b);
    }
    // The IDE comes to the front; the error stays for it to read.
    if (profile_.MinimizeMainWindow) profile_.MinimizeMainWindow();
    return;
  }
  profile_.App()->MessageBox(ErrorIntro() + text::WideToAnsi(error.Description()), ErrorCaption(),
                             MB_ICONINFORMATION);
  // Cleared after the message, which still reads the description from it.
  error.Clear();
}
