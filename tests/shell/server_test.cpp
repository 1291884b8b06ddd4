// CTest resource lock: nuvo_blob_ports
// The class object of the local server and the automation object the script
// IDE uses, as they live in the process; the document-type probe; the
// command-line switch scan.
#include "mapmodel/MapDocument.h"
#include "platform/com/Activation.h"
#include "platform/vcl/Application.h"
#include "shell/ZarnMelvanNV.h"
#include "tests/shell/ShellFixture.h"

namespace {
using shelltest::ShellTest;

const CLSID kClsid = *com::ParseGuid(kNuvoClassId);

// The fixture creates the main window, which registers the class factory. The tests then reach the
// factory through COM, as a client would.
class Server : public ShellTest {
 protected:
  Server() { CreateApp(); }
  // The lookup succeeds just as long as the main window's registration stands. A failure is
  // recorded here, and callers that need the factory go on with whatever pointer came back.
  com::ComPtr<IClassFactory> Factory() {
    com::ComPtr<IClassFactory> f;
    EXPECT_EQ(CoGetClassObject(kClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(f.ReleaseAndGetAddressOf())),
              S_OK);
    return f;
  }
};

TEST_F(Server, TheMainWindowRegistersTheFactoryForLocalServing) {
  ASSERT_TRUE(Factory());
  EXPECT_NE(app_->FactoryCookie, 0u);
  // The factory obtained above was a temporary and has already been released, so this test holds
  // no reference to it when the main window is destroyed.
  DeleteApp();
  com::ComPtr<IClassFactory> gone;
  EXPECT_NE(CoGetClassObject(kClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(gone.ReleaseAndGetAddressOf())),
            S_OK)
      << "revoked by the destructor";
}

TEST_F(Server, EveryClientGetsTheOneObjectAndIDispatchIsRefused) {
  com::ComPtr<IClassFactory> factory = Factory();
  // Starts as a non-null value so that the check below proves the refused call wrote null.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The refused request still created the object: it stays cached with a count of 0 and adds
  // nothing to the server lock count.
  ASSERT_NE(app_->ClassFactory->Cached(), nullptr) << "cached with no reference";
  EXPECT_EQ(app_->ClassFactory->Cached()->RefCount(), 0);
  EXPECT_EQ(ServerLockCount, 0);

  IQORApplication* first = nullptr;
  IQORApplication* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQORApplication, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQORApplication, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first, second);
  // Each successful CreateInstance adds one to the lock count, although both calls return the same
  // object.
  EXPECT_EQ(ServerLockCount, 2);
  // Starts as true so that the handler itself must have refused the close.
  bool canClose = true;
  app_->FormCloseQuery(app_, canClose);
  EXPECT_FALSE(canClose) << "debug mode";
  // LockServer is accepted but does not hold the server. It is never undone here, yet the count
  // falls from 2 to 0 with the two releases below.
  EXPECT_EQ(factory->LockServer(1), S_OK);

  first->Release();
  EXPECT_FALSE(vcl::Application()->Terminated());
  second->Release();
  EXPECT_EQ(ServerLockCount, 0);
  EXPECT_EQ(app_->ClassFactory->Cached(), nullptr);
  EXPECT_TRUE(vcl::Application()->Terminated()) << "the last release ends the program";
}

// The three calls share one client object and build on each other. DebugScript returns S_OK in
// each case and reports a failure in a message box. A missing file leaves N9 enabled, while a file
// that exists but cannot be loaded disables it.
TEST_F(Server, DebugScriptOfAMissingFileLeavesOpenScriptEnabled) {
  com::ComPtr<IClassFactory> factory = Factory();
  IQORApplication* ide = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQORApplication, reinterpret_cast<void**>(&ide)), S_OK);
  VARIANT unused;
  VariantInit(&unused);
  BSTR missing = text::AnsiToBstr(dir_.File("missing.zsm"));
  EXPECT_EQ(ide->DebugScript(missing, unused), S_OK);
  SysFreeString(missing);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Не найден файл скрипта!"});
  EXPECT_TRUE(app_->N9->Enabled());

  // The temporary stream closes at the end of this statement, so the text is on disk before
  // DebugScript opens the file.
  std::ofstream(dir_.File("bad.zsm")) << "garbage";
  BSTR bad = text::AnsiToBstr(dir_.File("bad.zsm"));
  EXPECT_EQ(ide->DebugScript(bad, unused), S_OK);
  // An input BSTR stays the caller's in COM, so the test frees it after each call.
  SysFreeString(bad);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Ошибка загрузки скрипта!"});
  EXPECT_FALSE(app_->N9->Enabled());
  EXPECT_FALSE(app_->MDData->ScriptControl) << "nothing runs";

  // The other fields keep their defaults, which gives a version 2 project with empty menu and form
  // lists. Main is run by loading alone; nothing here calls it.
  testsupport::ProjectBlock p;
  p.Functions.Functions.push_back({"Main", "", "window.alert('debug main');", 1});
  ASSERT_TRUE(examples::WriteNuvoProject(dir_.File("ok.zsm"), p));
  BSTR ok = text::AnsiToBstr(dir_.File("ok.zsm"));
  EXPECT_EQ(ide->DebugScript(ok, unused), S_OK);
  SysFreeString(ok);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"debug main"});
  EXPECT_EQ(app_->MDData->DebugMode, 1);
  ide->Release();
}

struct ProbeCase {
  const char* what;
  std::string docType;
  bool nuvo;
};

// The type must match NUVO in full and in letter case. The same path is rewritten for each case. A
// container of another type is refused without a message, which the empty box list after the loop
// proves, while a file that is no container brings up a box.
TEST_F(Server, TheProbeReadsTheDocumentTypeExactly) {
  const ProbeCase cases[] = {
      {"a script project", "NUVO", true},
      {"another letter case", "nuvo", false},
      {"another type", "MAP", false},
      {"no type", "", false},
      {"a longer text", "NUVO2", false},
  };
  for (const ProbeCase& c : cases) {
    std::string path = dir_.File("probe.zsm");
    ASSERT_TRUE(examples::WriteNuvoProject(path, {}, c.docType));
    EXPECT_EQ(IsNuvoScript(text::Utf8ToAnsi(path), app_), c.nuvo) << c.what;
  }
  EXPECT_TRUE(TakeBoxes().empty());
  std::ofstream(dir_.File("foreign.zsm")) << "no container";
  EXPECT_FALSE(IsNuvoScript(text::Utf8ToAnsi(dir_.File("foreign.zsm")), app_));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Неизвестный формат файла"});
}

// Setting an empty name replaces the loaded document with a new one of a single page. The type
// parameter reads as empty there, so such a document would not count as a script project.
TEST_F(Server, AnEmptyFileNameGivesAFreshDocument) {
  TZarnMelvanNV holder(app_);
  ASSERT_TRUE(examples::WriteNuvoProject(dir_.File("p.zsm"), {}));
  holder.SetFileName(text::Utf8ToAnsi(dir_.File("p.zsm")));
  EXPECT_EQ(holder.FileName(), text::Utf8ToAnsi(dir_.File("p.zsm")));
  TMapDocument* before = holder.Document();
  holder.SetFileName("");
  EXPECT_EQ(holder.FileName(), "");
  EXPECT_NE(holder.Document(), nullptr);
  EXPECT_EQ(holder.Document()->GetPages().GetCount(), 1);
  EXPECT_EQ(holder.Document()->Values().GetValue(kDocTypeParam), "");
  (void)before;
  holder.SetFileName(text::Utf8ToAnsi(dir_.File("missing.zsm")));
  EXPECT_EQ(holder.FileName(), "") << "a failed load keeps no name";
  TakeBoxes();
}

// Without the quotes a blank in the path would end the program name early. The switch stays
// outside the quotes, and a path without a blank is left as it is.
TEST(LocalServer, TheCommandQuotesAPathWithABlank) {
  EXPECT_EQ(LocalServerCommand("/opt/nuvo/Nuvo"), "/opt/nuvo/Nuvo /Automation");
  EXPECT_EQ(LocalServerCommand("/opt/my nuvo/Nuvo"), "\"/opt/my nuvo/Nuvo\" /Automation");
}
}  // namespace

// The program's map model is the read-only build: no block writer and no
// editing operation is there to call.
#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
namespace {
// The concept turns a missing member into false; outside a template the same expression would stop
// the compilation. It tests this one call form, on a const object with a stream and a number.
template <class T>
concept Writes = requires(const T& t, vcl::TStream& s) { t.SaveToStream(s, 0); };
static_assert(!Writes<TParams> && !Writes<TObjectParam> && !Writes<TMapObject> && !Writes<TMapComm> &&
              !Writes<TMapMarks>);
template <class T>
concept CopiesLinks = requires(T& c) { c.CopyNodeLinks(0, 0, false); };
template <class T>
concept DrawsCells = requires(T& o) { o.SetCellLine(0, 0, 1, 1); };
template <class T>
concept MovesNodes = requires(T& c) { c.MoveNode(0, 0, 0); };
static_assert(!CopiesLinks<TMapComm> && !DrawsCells<TMapObject>);
// The one positive check also shows that such a concept does find a member that exists, which
// gives the negated checks above their meaning.
static_assert(MovesNodes<TMapComm>, "moving a node is also how nodes are added");
// The static_asserts do the checking during the build; this test just makes them appear in the
// test report.
TEST(ReadOnlyModel, IsCheckedWhenThisFileCompiles) { SUCCEED(); }
}  // namespace
