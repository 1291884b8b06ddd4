// CTest resource lock: nuvo_blob_ports
// The local application and documents objects over the scheme windows, as
// the runtime and the scripts call them.
#include "platform/win/Environment.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/Invoke.h"

namespace {
using shelltest::ShellTest;
using testsupport::Call;
using testsupport::Describe;
using testsupport::Get;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

// Calls the application object and the Documents object directly through COM and through the
// dispatch shapes a script uses, and compares the answers with the scheme windows open at that
// moment. The constructor makes the main window, so a test begins with no scheme open. Scheme
// writes a scheme file, OpenScheme or Documents.Add turns it into a window, and DocOf gives the
// document pointer used for identity checks. Documents number the windows from the back, while the
// MDI list numbers them from the front.
class HostObjects : public ShellTest {
 protected:
  HostObjects() { CreateApp(); }
  // The tests use this pointer without releasing it; only pointers obtained through QueryInterface
  // or an out parameter are given back.
  IVEKApplication* App() const { return app_->MDData->_VEKApp->DefaultInterface(); }
  com::ComPtr<IDispatch> DocOf(TVekForm* form) const { return form->DocumentDispatch(); }
};

TEST_F(HostObjects, TheApplicationAnswersOnlyItsOwnInterface) {
  // The nonzero start value makes the null check below meaningful: a refused query has to clear
  // the pointer, not just return an error.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(App()->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(App()->QueryInterface(IID_IVEKApplication, &p), S_OK);
  // The successful query handed out a reference of its own, which is dropped here.
  static_cast<IVEKApplication*>(p)->Release();
  BSTR full = nullptr;
  ASSERT_EQ(App()->get_FullName(&full), S_OK);
  EXPECT_EQ(text::BstrToAnsi(full), win::ProgramPath());
  SysFreeString(full);
}

// A getter of no effect still writes a defined value over whatever the caller left.
TEST_F(HostObjects, GettersOfNoEffectWriteNullOrZero) {
  // The address is never a real object, so a getter that tried to release the old value before
  // writing would fault here.
  IDispatch* d = reinterpret_cast<IDispatch*>(0x10);
  EXPECT_EQ(App()->get_GlobalData(&d), S_OK);
  EXPECT_EQ(d, nullptr);
  BSTR b = reinterpret_cast<BSTR>(0x10);
  EXPECT_EQ(App()->get_Name(&b), S_OK);
  EXPECT_EQ(b, nullptr);
  LONG l = 77;
  EXPECT_EQ(App()->get_Width(&l), S_OK);
  EXPECT_EQ(l, 0);
  VARIANT_BOOL v = VARIANT_TRUE;
  EXPECT_EQ(App()->get_Visible(&v), S_OK);
  EXPECT_EQ(v, 0);
  IVEKApplication* a = reinterpret_cast<IVEKApplication*>(0x10);
  EXPECT_EQ(App()->get_Application(&a), S_OK);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(app_->MDData->_VEKApp->Name(), "") << "window.ApplicationName reads empty";
}

TEST_F(HostObjects, ActiveDocumentIsTheFrontWindowsDocument) {
  // With no scheme window open the property yields an empty pointer, not an error.
  EXPECT_FALSE(app_->MDData->_VEKApp->ActiveDocument());
  app_->OpenScheme(Scheme("a.vek", "A"));
  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  // The scheme opened last is in front, so b is expected. Comparing raw pointers proves it is the
  // same object, not a second wrapper for the same document.
  EXPECT_EQ(app_->MDData->_VEKApp->ActiveDocument().Get(), DocOf(b).Get());
}

TEST_F(HostObjects, TheDocumentsFaceTable) {
  com::ComPtr<IDispatch> docs = DocumentsFace();
  EXPECT_EQ(Describe(*Get(docs.Get(), "Count").Result), "0");
  EXPECT_EQ(Describe(*Call(docs.Get(), "Item", {ScriptArg(0)}).Result), "<null>");

  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  auto item = [&](ScriptArg index) { return Call(docs.Get(), "Item", {index}); };
  EXPECT_EQ(Describe(*Get(docs.Get(), "Count").Result), "2");
  // Entry 0 of the MDI list (the front window) is the last item.
  EXPECT_EQ(item(1).Result->pdispVal, DocOf(b).Get());
  // The first scheme opened sits behind b at MDI entry 1, and with two windows that is item 2 - 1
  // - 1 = 0.
  EXPECT_EQ(item(0).Result->pdispVal, DocOf(a).Get());
  // The usual Automation conversion would round 0.9 to 1 and give b, so getting a proves the
  // truncation.
  EXPECT_EQ(item(0.9).Result->pdispVal, DocOf(a).Get()) << "a decimal index is truncated";
  // Two windows make 0 and 1 the valid indexes. One step outside at either end gives a null object
  // and no error, so a script can test the result.
  EXPECT_EQ(Describe(*item(2).Result), "<null>");
  EXPECT_EQ(Describe(*item(-1).Result), "<null>");
  EXPECT_EQ(item("1").Hr, DISP_E_TYPEMISMATCH) << "text is not converted";
  EXPECT_EQ(item("1").ArgErr, 1u);

  // Each row gives a call shape, its arguments and the expected HRESULT. A wrong number of
  // arguments is told apart from a right number with a wrong type, and a put on Item is answered
  // as a bad count.
  struct Case {
    const char* what;
    const char* member;
    Shape shape;
    std::vector<ScriptArg> args;
    HRESULT hr;
  } cases[] = {
      {"Add with one argument", "Add", Shape::JsCall, {ScriptArg(dir_.File("a.vek"))}, DISP_E_BADPARAMCOUNT},
      {"Add with a number", "Add", Shape::JsCall, {ScriptArg(5), ScriptArg(0)}, DISP_E_TYPEMISMATCH},
      {"Close with a text", "Close", Shape::JsStatement, {ScriptArg("x")}, DISP_E_TYPEMISMATCH},
      {"Close with no argument", "Close", Shape::JsStatement, {}, DISP_E_BADPARAMCOUNT},
      {"Count with an argument", "Count", Shape::JsCall, {ScriptArg(1)}, DISP_E_BADPARAMCOUNT},
      {"Item put", "Item", Shape::JsPut, {ScriptArg(1)}, DISP_E_BADPARAMCOUNT},
  };
  for (const Case& c : cases) EXPECT_EQ(InvokeAs(docs.Get(), c.shape, c.member, c.args).Hr, c.hr) << c.what;

  // Count was read successfully above, so only the capital letter differs.
  EXPECT_EQ(testsupport::NameToId(docs.Get(), "count"), DISPID_UNKNOWN) << "names are case-sensitive";
  // Here an unknown number succeeds with 0 where a dispatch object would usually answer
  // DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(Describe(*Call(docs.Get(), DISPID(9)).Result), "0") << "another DISPID answers 0";
}

// Add answers the document of the window it opened, not whatever is first.
TEST_F(HostObjects, AddAnswersTheDocumentItOpened) {
  com::ComPtr<IDispatch> docs = DocumentsFace();
  std::string other = dir_.File("other.vek");
  // Called only to put the file in place; the script below opens it by the path kept in other.
  Scheme("other.vek", "O");
  // Another scheme comes in front while the first opens.
  Run({{"OnDocOpened", "Doc", "if (Doc.Name == 'A') Documents.Add('" + other + "', 0);", 1}});
  Scheme("a.vek", "A");
  // Opening A raises OnDocOpened, whose script adds other.vek, and that window comes in front
  // before this call returns. The event for O fails the name test, so the nesting stops after one
  // level.
  auto added = Call(docs.Get(), "Add", {ScriptArg(dir_.File("a.vek")), ScriptArg(0)});
  ASSERT_EQ(added.Result->vt, VT_DISPATCH);
  com::ComPtr<IVEKDocument> doc;
  added.Result->pdispVal->QueryInterface(IID_IVEKDocument, reinterpret_cast<void**>(doc.ReleaseAndGetAddressOf()));
  BSTR name = nullptr;
  doc->get_Name(&name);
  EXPECT_EQ(text::BstrToAnsi(name), "A");
  SysFreeString(name);
  // A file that does not exist gives a null object, so the script sees no exception.
  EXPECT_EQ(Describe(*Call(docs.Get(), "Add", {ScriptArg(dir_.File("none.vek")), ScriptArg(0)}).Result), "<null>");
  // A scheme that does not read opens a window without a document.
  std::ofstream(dir_.File("bad.vek")) << "garbage";
  // The second argument is a boolean here and 0 in the other calls; neither is refused as a type
  // mismatch.
  EXPECT_EQ(Describe(*Call(docs.Get(), "Add", {ScriptArg(dir_.File("bad.vek")), ScriptArg(true)}).Result), "<null>");
}

TEST_F(HostObjects, CloseTakesOnlyADocumentOfAWindow) {
  com::ComPtr<IDispatch> docs = DocumentsFace();
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  app_->OpenScheme(Scheme("b.vek", "B"));
  // A dispatch object that belongs to no window. It counts its references for the last check of
  // the test.
  testsupport::CountingProbe stranger;
  EXPECT_EQ(testsupport::CallStatement(docs.Get(), "Close", {ScriptArg(&stranger)}).Hr, S_OK);
  EXPECT_EQ(app_->MDIChildCount(), 2);
  // This reference keeps the document alive after its window has gone to the pool, as a script
  // variable would.
  com::ComPtr<IDispatch> doc = DocOf(a);
  EXPECT_EQ(testsupport::CallStatement(docs.Get(), "Close", {ScriptArg(doc.Get())}).Hr, S_OK);
  EXPECT_EQ(app_->MDIChildCount(), 1);
  EXPECT_TRUE(app_->IsPooled(a));
  // One scheme, the separator and the closing command make three entries.
  ASSERT_EQ(app_->N5->Count(), 3);
  EXPECT_EQ(app_->N5->Items(0)->Caption(), "B");
  // A document held by the script after its window was pooled closes nothing.
  EXPECT_EQ(testsupport::CallStatement(docs.Get(), "Close", {ScriptArg(doc.Get())}).Hr, S_OK);
  EXPECT_EQ(app_->MDIChildCount(), 1);
  // Close looked at the foreign object but kept no reference to it.
  EXPECT_EQ(stranger.Outstanding(), 0);
}

TEST_F(HostObjects, ScriptsSeeTheSameDocumentsThroughEveryPath) {
  Scheme("a.vek", "A");
  // After the Add Count is 1, so Item(0) must carry the name of the document just returned, and
  // the alert reads "true true 1".
  Run({{"Main", "",
        "var d = Documents.Add('" + dir_.File("a.vek") + "', 0);\n"
        "window.alert((d.Name == Documents.Item(Documents.Count - 1).Name) + ' ' + (window.ActiveDocument != null) + ' ' + Documents.Count);",
        1}});
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"true true 1"});
}
}  // namespace
