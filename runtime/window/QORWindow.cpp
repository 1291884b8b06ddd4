/*
 * Answers the script's calls on "window" by passing them on to the data module, the project or the
 * host application. A table ties each script name to a handler; a handler asks Data() for the
 * module first and, where it needs one that is gone, leaves a null result and still returns S_OK.
 * Calls to the host go through HRCheck, which may throw, so raw strings are freed before it and
 * other resources sit in objects that clean up themselves. Open is the longest path: a blob is
 * copied to memory, written to a temporary file, opened by the host and the file removed again.
 */
#include "runtime/window/QORWindow.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/vcl/Controls.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#include "runtime/database/QORIBDataBase.h"
#include "runtime/window/HRCheck.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/project/MapMenus.h"
#include "runtime/project/MapScriptData.h"
#include "runtime/objects/MapStructure.h"
#include "runtime/datamodule/UMDData.h"

namespace {

// A new reference to o's IDispatch, or null.
IDispatch* QueryDispatch(IUnknown* o) {
  // Null is let through, so a host getter that succeeds without an object ends as a null result
  // and not as a crash.
  if (!o) return nullptr;
  IDispatch* d = nullptr;
  if (FAILED(o->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) return nullptr;
  return d;
}

// Takes over d's reference; no object is VT_NULL.
void SetObjectOrNull(VARIANT* v, IDispatch* d) {
  // The variant keeps d's one reference, so callers pass a detached or freshly queried pointer and
  // must not release it afterwards.
  if (d)
    SetVariantDispatch(v, d);
  else
    ClearVariant(v);
}

// The temporary document: made by us alone (never through a link, never over
// a file that is there already) and removed when done, written or not.
class TTempDocument {
 public:
  TTempDocument() = default;
  // Not copyable: two objects holding the same path would both unlink it, the first while the
  // other still needs the file.
  TTempDocument(const TTempDocument&) = delete;
  TTempDocument& operator=(const TTempDocument&) = delete;
  ~TTempDocument() {
    if (!native_.empty()) ::unlink(native_.c_str());
  }

  // False when the file cannot be made or written whole.
  bool Write(const AnsiString& path, const vcl::TMemoryStream& bytes) {
    std::string native = win::ToNativePath(path);
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The path is remembered only once open has succeeded. Set earlier, the destructor would
    // delete a file that was already there and made O_EXCL fail.
    native_ = native;
    bool ok = WriteAll(fd, bytes.Memory(), bytes.Bytes().size());
    // The descriptor is closed even after a failed write, and before the host opens the file. An
    // error from close counts too, since some file systems report a failed write only then.
    if (::close(fd) != 0) ok = false;
    return ok;
  }

 private:
  // write may take less than it is given: with 10000 bytes and 4096 taken, p moves on by 4096 and
  // 5904 remain for the next round. An interrupted call is repeated; a result of 0 counts as
  // failure, as the loop might otherwise never end. With n = 0 nothing is written and the answer
  // is true.
  static bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t done = ::write(fd, p, n);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      p += done;
      n -= static_cast<size_t>(done);
    }
    return true;
  }

  std::string native_;
};

}  // namespace

// Watches the data module: the window may be held past the module's end.
class TQORWindow::TDataLink final : public vcl::TComponent {
 public:
  explicit TDataLink(TMDData* data) : vcl::TComponent(nullptr), data_(data) {
    if (data_) data_->FreeNotification(this);
  }
  ~TDataLink() override {
    // Without this the module would later notify a link that no longer exists. After the module's
    // own end data_ is null, so the freed module is not touched.
    if (data_) data_->RemoveFreeNotification(this);
  }
  TMDData* Data() const { return data_; }

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override {
    vcl::TComponent::Notification(AComponent, Operation);
    // Notifications may concern other components too, hence the comparison before the pointer is
    // dropped.
    if (Operation == vcl::TOperation::opRemove && AComponent == data_) data_ = nullptr;
  }

 private:
  TMDData* data_;
};

// Each row gives the script name, the kind of access, the number of arguments and the handler.
// Handlers with one argument read call.Arg(0) without checking the count themselves, so the number
// here must match what the handler reads.
const TQORWindow::Member TQORWindow::kMembers[] = {
    {"Blobs", DISPATCH_PROPERTYGET, 0, &TQORWindow::Blobs},
    {"IBDataBase", DISPATCH_PROPERTYGET, 0, &TQORWindow::IBDataBase},
    {"Forms", DISPATCH_PROPERTYGET, 0, &TQORWindow::Forms},
    {"Menus", DISPATCH_PROPERTYGET, 0, &TQORWindow::Menus},
    {"Screen", DISPATCH_PROPERTYGET, 0, &TQORWindow::Screen},
    {"Timers", DISPATCH_PROPERTYGET, 0, &TQORWindow::Timers},
    {"Version", DISPATCH_PROPERTYGET, 0, &TQORWindow::Version},
    {"AddVariable", DISPATCH_METHOD, 1, &TQORWindow::AddVariable},
    {"alert", DISPATCH_METHOD, 1, &TQORWindow::alert},
    {"ShowAboutBox", DISPATCH_METHOD, 0, &TQORWindow::ShowAboutBox},
    {"ActiveDocument", DISPATCH_PROPERTYGET, 0, &TQORWindow::ActiveDocument},
    {"ApplicationName", DISPATCH_PROPERTYGET, 0, &TQORWindow::ApplicationName},
    {"GlobalData", DISPATCH_PROPERTYGET, 0, &TQORWindow::GlobalData},
    {"Open", DISPATCH_METHOD, 1, &TQORWindow::Open},
    {"Exit", DISPATCH_METHOD, 0, &TQORWindow::Exit},
};

// The module is watched through link_, the project is not: project_ stays a plain pointer, used by
// handlers only while Data() answers. The project must therefore live as long as the module does
// while a script can hold this object.
TQORWindow::TQORWindow(TMDData* data, TMapScriptData* project, TFormEventHook formEvent)
    : TStrictObject(kMembers), link_(std::make_unique<TDataLink>(data)), project_(project) {
  if (project_) project_->Forms()->SetEventHook(std::move(formEvent));
}

TQORWindow::~TQORWindow() = default;

AnsiString TQORWindow::VariableDeclaration(int32_t language, const AnsiString& name) {
  return (language == 1 ? "Dim " : "var ") + name;
}

AnsiString TQORWindow::AboutText() {
  // The text is converted from UTF-8 once, at the first call. The version follows the colon
  // directly, so the last line ends in ":2".
  static const AnsiString intro =
      text::Utf8ToAnsi("Поддержка скриптов в приложениях PALIX\r\n\r\nВерсия исполняющей среды :");
  return intro + std::to_string(kVersion);
}

AnsiString TQORWindow::TempDocumentPath() {
  AnsiString appData = win::GetEnvironmentVariable("APPDATA");
  // No separator is put in between, so ProgramFolder has to end in one.
  if (appData.empty()) return win::ProgramFolder() + AnsiString(kTempDocumentName);
  AnsiString folder = appData + "\\Nuvo\\Data";
  if (!win::DirectoryExists(folder) && !win::ForceDirectories(folder)) return {};
  return folder + "\\" + AnsiString(kTempDocumentName);
}

bool TQORWindow::IsBlobAddress(std::string_view text) {
  constexpr std::string_view kHost = "http://127.0.0.1";
  // The search for "blob?" starts behind the host, so a port and a path may stand between them.
  // This only picks the branch in Open; the two numbers are read by ParseBlobAddress.
  return text.substr(0, kHost.size()) == kHost && text.find("blob?", kHost.size()) != std::string_view::npos;
}

TMDData* TQORWindow::Data() const {
  TMDData* data = link_->Data();
  // A module being destroyed has let go of its collection first.
  return data && data->Blobs() ? data : nullptr;
}

HRESULT TQORWindow::Blobs(TCallContext& call) {
  // Without a place for the result the getter leaves before it takes a reference, which nobody
  // would release.
  if (!call.Result) return S_OK;
  TMDData* data = Data();
  SetObjectOrNull(call.Result, data ? QueryDispatch(data->Blobs()) : nullptr);
  return S_OK;
}

HRESULT TQORWindow::IBDataBase(TCallContext& call) {
  if (!call.Result) return S_OK;
  TMDData* data = Data();
  // A fresh, unconnected database every read.
  SetObjectOrNull(call.Result, data ? com::MakeCom<TQORIBDataBase>(data->Blobs(), data->Blobs()->HttpPort()).Detach()
                                    : nullptr);
  return S_OK;
}

HRESULT TQORWindow::Forms(TCallContext& call) {
  if (!call.Result) return S_OK;
  // Data() is asked before project_ is touched; the order keeps a script that outlives the module
  // away from the project.
  SetObjectOrNull(call.Result, Data() && project_ ? QueryDispatch(project_->Forms()) : nullptr);
  return S_OK;
}

HRESULT TQORWindow::Menus(TCallContext& call) {
  if (!call.Result) return S_OK;
  SetObjectOrNull(call.Result, Data() && project_ ? QueryDispatch(project_->Menus()) : nullptr);
  return S_OK;
}

HRESULT TQORWindow::Screen(TCallContext& call) {
  if (!call.Result) return S_OK;
  // Built anew at each read, so the numbers are those of the moment and a kept record does not
  // follow later changes. The data module is not needed here.
  auto record = com::MakeCom<TMapStructure>();
  SetVariantInt(record->GetField(record->AddField("Width")), vcl::Screen()->Width());
  SetVariantInt(record->GetField(record->AddField("Height")), vcl::Screen()->Height());
  SetObjectOrNull(call.Result, record.Detach());
  return S_OK;
}

HRESULT TQORWindow::Timers(TCallContext& call) {
  if (!call.Result) return S_OK;
  TMDData* data = Data();
  SetObjectOrNull(call.Result, data ? data->NewTimersObject().Detach() : nullptr);
  return S_OK;
}

HRESULT TQORWindow::Version(TCallContext& call) {
  if (call.Result) SetVariantInt(call.Result, kVersion);
  return S_OK;
}

HRESULT TQORWindow::AddVariable(TCallContext& call) {
  if (!call.IsString(0)) return call.TypeMismatch();
  ClearVariant(call.Result);
  TMDData* data = Data();
  if (!data || !data->ScriptControl || !project_) return S_OK;
  // With Language 1 the argument "x" becomes "Dim x", otherwise "var x". It is compiled into the
  // running script control, which makes the name known to the script from then on.
  AnsiString code = VariableDeclaration(project_->Functions()->Language, call.Text(0));
  // A name that is no identifier fails to compile and reaches the error handler.
  data->ScriptControl->AddCode(text::AnsiToWide(code));
  return S_OK;
}

void TQORWindow::ShowBox(const AnsiString& text) {
  TMDData* data = Data();
  // The message still appears when the module is gone, through the global application object.
  vcl::TApplication* app = data ? data->Profile().App() : vcl::Application();
  app->MessageBox(text, kCaption, MB_ICONINFORMATION);
}

HRESULT TQORWindow::alert(TCallContext& call) {
  AnsiString text = VariantToText(call.Arg(0));
  ClearVariant(call.Result);
  ShowBox(text);
  return S_OK;
}

HRESULT TQORWindow::ShowAboutBox(TCallContext& call) {
  ClearVariant(call.Result);
  ShowBox(AboutText());
  return S_OK;
}

HRESULT TQORWindow::ActiveDocument(TCallContext& call) {
  if (!call.Result) return S_OK;
  // Null is set before the host is asked, so every early way out below, also the user's "No" in
  // HRCheck, leaves a defined result.
  ClearVariant(call.Result);
  TMDData* data = Data();
  IVEKApplication* app = data ? data->_VEKApp->DefaultInterface() : nullptr;
  if (!app) return S_OK;
  com::ComPtr<IDispatch> doc;
  if (!HRCheck(app->get_ActiveDocument(doc.ReleaseAndGetAddressOf()), "get_ActiveDocument",
               data->Profile().App()))
    return S_OK;
  SetObjectOrNull(call.Result, doc.Detach());
  return S_OK;
}

HRESULT TQORWindow::ApplicationName(TCallContext& call) {
  if (!call.Result) return S_OK;
  ClearVariant(call.Result);
  TMDData* data = Data();
  IVEKApplication* app = data ? data->_VEKApp->DefaultInterface() : nullptr;
  if (!app) return S_OK;
  BSTR name = nullptr;
  HRESULT hr = app->get_Name(&name);
  AnsiString value = SUCCEEDED(hr) ? text::BstrToAnsi(name) : AnsiString();
  // Freed before HRCheck, because "Yes" there throws and the string would be lost. The text has
  // been copied into value by then.
  SysFreeString(name);
  if (!HRCheck(hr, "get_Name", data->Profile().App())) return S_OK;
  SetVariantString(call.Result, value);
  return S_OK;
}

HRESULT TQORWindow::GlobalData(TCallContext& call) {
  if (!call.Result) return S_OK;
  ClearVariant(call.Result);
  TMDData* data = Data();
  IVEKApplication* app = data ? data->_VEKApp->DefaultInterface() : nullptr;
  if (!app) return S_OK;
  com::ComPtr<IDispatch> global;
  if (!HRCheck(app->get_GlobalData(global.ReleaseAndGetAddressOf()), "get_GlobalData", data->Profile().App()))
    return S_OK;
  // get_GlobalData's own reference stays with global and ends with it; the result gets a second
  // one from QueryDispatch.
  SetObjectOrNull(call.Result, QueryDispatch(global.Get()));
  return S_OK;
}

HRESULT TQORWindow::Open(TCallContext& call) {
  AnsiString target = VariantToText(call.Arg(0));
  ClearVariant(call.Result);
  TMDData* data = Data();
  if (!data) return S_OK;
  if (!IsBlobAddress(target)) {
    AddDocument(*data, target);
    return S_OK;
  }
  int store = 0, stream = 0;
  // Text that looks like a blob address but has no readable numbers opens nothing; it is not tried
  // as a file name.
  if (!ParseBlobAddress(target, store, stream)) return S_OK;
  OpenBlob(*data, store, stream);
  return S_OK;
}

void TQORWindow::OpenBlob(TMDData& data, int store, int stream) {
  vcl::TMemoryStream bytes;
  if (!data.Blobs()->CopyStream(store, stream, bytes)) return;
  AnsiString path = TempDocumentPath();
  if (path.empty()) return;
  // Declared before AddDocument is called, so the file exists while the host opens it and is
  // removed afterwards, also when HRCheck throws or Write stopped halfway.
  TTempDocument file;
  if (!file.Write(path, bytes)) return;
  AddDocument(data, path);
}

void TQORWindow::AddDocument(TMDData& data, const AnsiString& file) {
  IVEKApplication* app = data._VEKApp->DefaultInterface();
  if (!app) return;
  vcl::TApplication* owner = data.Profile().App();
  com::ComPtr<IVEKDocuments> documents;
  // The host may succeed and still hand out no collection, as TNUVOAppImpl does without a main
  // window, so the pointer is tested as well.
  if (!HRCheck(app->get_Documents(documents.ReleaseAndGetAddressOf()), "get_Documents", owner) || !documents)
    return;
  BSTR name = text::AnsiToBstr(file);
  com::ComPtr<IVEKDocument> document;
  HRESULT hr = documents->Add(name, 0, document.ReleaseAndGetAddressOf());
  SysFreeString(name);
  // The script reaches the new document through ActiveDocument or Documents.
  HRCheck(hr, "Add", owner);
}

HRESULT TQORWindow::Exit(TCallContext& call) {
  ClearVariant(call.Result);
  TMDData* data = Data();
  // Acts only where the profile is marked IsNuvo and carries a callback; elsewhere the script goes
  // on as if nothing had been called.
  if (!data || !data->Profile().IsNuvo() || !data->Profile().CloseMainWindow) return S_OK;
  data->Profile().CloseMainWindow();
  return S_OK;
}
