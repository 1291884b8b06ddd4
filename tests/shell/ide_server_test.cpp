// CTest resource lock: nuvo_blob_ports
// The script IDE's debug start in the process: a recording callback class
// stands in for the IDE's, registered as the IDE registers it.
#include "platform/com/Activation.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Menus.h"
#include "runtime/datamodule/UMDData.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/ContainerWriter.h"

namespace {
using shelltest::ShellTest;

// Plays the IDE's part inside the test process: Debug calls DebugScript on an object got from the
// program's class factory, and script errors come back through a sink the program asks SinkFactory
// for. All sinks write into the one reports list of the factory, which therefore has to outlive
// them. The fixture creates the application, registers the factory and only then creates ide_. The
// destructor releases ide_ first, then revokes the factory and deletes the application.
const CLSID kClsid = *com::ParseGuid(kNuvoClassId);

// Holds one reported error. The texts are copied as UTF-8 because the BSTRs of a call belong to
// the caller and are good only until it returns.
struct TReport {
  std::string Source, Description, Text, Context;
  LONG Line = 0, Column = 0;
};

// Lives on the heap with one reference for its creator and deletes itself at the last Release. The
// reports pointer must be set before the first ReportError, as it is not checked there.
class RecordingSink final : public IScriptDebugSink {
 public:
  std::vector<TReport>* reports = nullptr;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // A query for IDispatch is refused too, so errors can arrive only through the direct
    // ReportError call. The pointer was cleared first and stays null on refusal.
    if (riid != IID_IUnknown && riid != IID_IScriptDebugSink) return E_NOINTERFACE;
    *ppv = static_cast<IScriptDebugSink*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The count is copied first because refs no longer exists after the delete.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // The dispatch methods only complete the interface: they offer no type information and no names,
  // and every Invoke fails.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT ReportError(BSTR Source, BSTR Description, BSTR Text, LONG Line, LONG Column, BSTR Context) override {
    auto utf8 = [](BSTR b) { return text::Utf16ToUtf8(com::BstrView(b)); };
    // The order follows TReport, not the parameters: Context comes before the two numbers.
    reports->push_back({utf8(Source), utf8(Description), utf8(Text), utf8(Context), Line, Column});
    return S_OK;
  }
};

// A member of the fixture and not a heap object, so Release counts down but never deletes.
class SinkFactory final : public IClassFactory {
 public:
  std::vector<TReport> reports;
  std::function<void()> onCreate;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    // Runs before the sink exists, which lets a test act in the middle of the program's attempt to
    // connect.
    if (onCreate) onCreate();
    auto* sink = new RecordingSink;
    sink->reports = &reports;
    HRESULT hr = sink->QueryInterface(riid, ppv);
    // The query raised the count from 1 to 2, and this leaves the caller's one reference. After a
    // failed query it takes the count to 0 and frees the sink.
    sink->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

class IdeServer : public ShellTest {
 protected:
  IdeServer() {
    setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
    CreateApp();
    // The interface id of the sink serves as its class id as well. The cookie is needed to revoke
    // the registration before sinks_ is destroyed.
    EXPECT_EQ(CoRegisterClassObject(IID_IScriptDebugSink, &sinks_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    com::ComPtr<IClassFactory> f;
    CoGetClassObject(kClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(f.ReleaseAndGetAddressOf()));
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IQORApplication, reinterpret_cast<void**>(&ide_)), S_OK);
  }
  ~IdeServer() override {
    // The pointer stays null if the creation in the constructor failed, hence the check.
    if (ide_) ide_->Release();
    CoRevokeClassObject(cookie_);
    DeleteApp();
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::string Project(const std::string& name, const std::vector<testsupport::FunctionBlock>& functions,
                      std::vector<testsupport::MenuBlock> menus = {}) {
    testsupport::ProjectBlock p;
    for (auto f : functions) {
      f.Body = text::Utf8ToAnsi(f.Body);
      p.Functions.Functions.push_back(f);
    }
    p.Menus = std::move(menus);
    std::string path = dir_.File(name);
    EXPECT_TRUE(examples::WriteNuvoProject(path, p));
    return path;
  }
  // Turns the UTF-8 path into a BSTR by way of the ANSI code page and passes an empty variant as
  // second argument. The string is an input, so it is freed here after the call.
  HRESULT Debug(const std::string& path) {
    BSTR b = text::AnsiToBstr(text::Utf8ToAnsi(path));
    VARIANT unused;
    VariantInit(&unused);
    HRESULT hr = ide_->DebugScript(b, unused);
    SysFreeString(b);
    return hr;
  }

  SinkFactory sinks_;
  DWORD cookie_ = 0;
  IQORApplication* ide_ = nullptr;
};

TEST_F(IdeServer, AnOuterObjectIsRefused) {
  IUnknown* outer = ide_;
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(app_->ClassFactory->CreateInstance(outer, IID_IQORApplication, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // The one lock belongs to ide_, made by the fixture; the refused creation must not add another.
  EXPECT_EQ(ServerLockCount, 1);
}

TEST_F(IdeServer, AScriptErrorReachesTheIdeWithItsContext) {
  std::string path = Project("err.zsm", {{"Helper", "", "var a = 1;\r\nvar b = nothing.here;\r\n"},
                                         {"Main", "", "window.alert('start');\r\nHelper();\r\n"}});
  EXPECT_EQ(Debug(path), S_OK);
  ASSERT_EQ(sinks_.reports.size(), 1u) << "errors go to the IDE, not into a box";
  const TReport& r = sinks_.reports[0];
  EXPECT_FALSE(r.Description.empty());
  EXPECT_GT(r.Line, 0);
  EXPECT_EQ(r.Context, "Helper") << "the function the trace calls named last";
  // The alert of Main came before the failing call, so it is the only box.
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"start"});
  EXPECT_EQ(app_->WindowState(), vcl::wsMinimized);
  // N9 is the command that opens a script; a debug run leaves it disabled.
  EXPECT_FALSE(app_->N9->Enabled());
}

TEST_F(IdeServer, AContainerWithoutAScriptProjectIsALoadFailure) {
  std::string first = Project("first.zsm", {{"Main", "", "window.alert('first');"}});
  // A good project has to run first, or there would be no earlier script that could wrongly run
  // again.
  ASSERT_EQ(Debug(first), S_OK);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"first"});
  std::string bare = dir_.File("bare.zsm");
  testsupport::ContainerWriter w;
  // The container gets a header and nothing after it, so it can be read but holds no project.
  w.Header(3);
  std::ofstream(bare, std::ios::binary) << std::string(w.Bytes().begin(), w.Bytes().end());
  // The call itself succeeds: the load failure is told in a box and not in the HRESULT.
  EXPECT_EQ(Debug(bare), S_OK);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Ошибка загрузки скрипта!"})
      << "the previous project is not run again";
}

TEST_F(IdeServer, ADebugStartDuringAScriptCallWaitsForItToReturn) {
  // The file is written before the first run starts because the handler below needs it in the
  // middle of an alert.
  std::string second = Project("second.zsm", {{"Main", "", "window.alert('second');"}});
  bool inCall = false;
  boxes_.Push([&](const win::TMessageBoxRequest&) {
    // The first run's alert is on the stack: the IDE starts another run now.
    EXPECT_EQ(Debug(second), S_OK);
    inCall = app_->MDData->InScriptCall();
    return 1;
  });
  std::string first = Project("first.zsm", {{"Main", "", "window.alert('first');\r\nwindow.alert('after');"}});
  ASSERT_EQ(Debug(first), S_OK);
  EXPECT_TRUE(inCall);
  // Debug returned S_OK inside the first alert without running anything. The first script went on
  // to "after", and only then did "second" run.
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"first", "after", "second"}));
}

TEST_F(IdeServer, AMenuClickWhileTheIdeConnectsFindsItsItemsAlive) {
  testsupport::MenuBlock menu;
  menu.Name = "main";
  menu.Items.push_back({"Item", "", "OnItem", "item"});
  std::string first = Project("first.zsm", {{"OnItem", "", "window.alert('item');"}}, {menu});
  ASSERT_EQ(app_->MDData->LoadAndRun(text::Utf8ToAnsi(first)), 0);
  // The click below takes item 0 of this menu, so the menu must really have been built.
  ASSERT_GT(app_->MDData->MMenu->Items()->Count(), 0);
  std::string second = Project("second.zsm", {{"Main", "", "window.alert('second');"}});
  // The project is loaded anew before the connection to the IDE, which may
  // turn the loop: a click on a menu built from the old project lands then.
  sinks_.onCreate = [&] { app_->MDData->MMenu->Items()->Items(0)->Click(); };
  EXPECT_EQ(Debug(second), S_OK);
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_FALSE(boxes.empty());
  // Only the last box is fixed. Whether the click still shows a box of its own is left open, as
  // long as the new project runs after it.
  EXPECT_EQ(boxes.back(), "second");
}
}  // namespace
