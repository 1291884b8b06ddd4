// A VBScript project runs where a JScript one does: Main, events with their
// out-values, timers, menu clicks, debug runs with their traces and the
// error box.
#include "tests/runtime/datamodule/DataModuleFixture.h"

namespace {
using dmtest::DataModuleTest;
using dmtest::FakeHostObject;
using dmtest::Fn;
using dmtest::RecordingIde;

// Runs small VBScript projects through the data module and checks what the script leaves behind. A
// test writes a project file with WriteVb, loads it, then starts Main, an event, a timer or a menu
// click, and compares the lines that the script added to log. Errors are read from boxes in a
// normal run and from the IDE's reports in a debug run. Create must come first, because the tests
// reach the data module through data.
constexpr uint32_t kVBScript = 1;

// The expected texts are converted from UTF-8 because the box strings are compared as ANSI bytes.
const std::string kCaption = text::Utf8ToAnsi("Ошибка выполнения скрипта");
const std::string kIntro = text::Utf8ToAnsi("Во время выполнения скрипта обнаружена ошибка:\r\n");

class VBScriptProjectTest : public DataModuleTest {
 protected:
  VBScriptProjectTest() : doc(com::ComPtr<FakeHostObject>::Adopt(new FakeHostObject("doc"))) {}
  // The data module goes first, so whatever it held on doc is released before the count is read. A
  // count of 1 is the fixture's own reference; a higher one means a test leaked one.
  ~VBScriptProjectTest() override {
    data.reset();
    EXPECT_EQ(doc->Refs(), 1);
  }
  std::string WriteVb(std::vector<testsupport::FunctionBlock> functions, std::vector<testsupport::MenuBlock> menus = {}) {
    return Write("vb.zsm", std::move(functions), std::move(menus), {}, kVBScript);
  }
  com::ComPtr<FakeHostObject> doc;
};

TEST_F(VBScriptProjectTest, MainRunsWithTheNamedObjects) {
  Create();
  // Helper(21) gives 42, which shows that one project function can call another. Outside a debug
  // run the name debug is an undeclared variable, so TypeName yields "Empty".
  std::string path = WriteVb({Fn("Helper", "x", "Helper = x * 2"),
                              Fn("Main", "", "Dim s\r\ns = \"main \" & Helper(21)\r\nlog.Add s\r\nlog.Add TypeName(debug)")});
  EXPECT_EQ(data->LoadAndRun(path), 0);
  EXPECT_EQ(log, std::vector<std::string>({"main 42", "Empty"}));
  EXPECT_EQ(data->ScriptControl->Language(), u"VBScript");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(VBScriptProjectTest, EventsGetTheirArgumentsAndGiveBackTheirValues) {
  Create();
  // A VBScript function returns a value by assigning to its own name, and that result becomes
  // popup. The hint event answers through the properties of r instead.
  std::string path = WriteVb({Fn("OnDocPopup", "d, r", "log.Add \"popup \" & d.Name\r\nOnDocPopup = True"),
                              Fn("OnDocObjectShowHint", "d, o, r", "log.Add r.CanShow\r\nr.HintStr = \"new \" & o.Name")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  VARIANT_BOOL popup = VARIANT_FALSE;
  data->_VEKApp->OnDocPopup(nullptr, doc.Get(), &popup);
  EXPECT_EQ(popup, VARIANT_TRUE);
  BSTR hint = text::AnsiToBstr("old");
  VARIANT_BOOL can = VARIANT_TRUE;
  data->_VEKApp->OnDocObjectShowHint(nullptr, doc.Get(), doc.Get(), &hint, &can);
  EXPECT_EQ(text::BstrToAnsi(hint), "new doc");
  // The handler may have replaced the string, so the one now in hint is freed, not the one
  // allocated above.
  SysFreeString(hint);
  // VARIANT_TRUE is logged as its number, -1.
  EXPECT_EQ(log, std::vector<std::string>({"popup doc", "-1"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(VBScriptProjectTest, ATimerCallsItsProcedure) {
  Create();
  std::string path = WriteVb({Fn("Main", "", "window.Timers.Add \"Tick\", 100"), Fn("Tick", "", "log.Add \"tick\"")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  // 350 holds three full intervals of 100, at 100, 200 and 300; the remaining 50 are too short for
  // a fourth tick.
  vcl::AdvanceClock(350);
  EXPECT_EQ(log, std::vector<std::string>({"tick", "tick", "tick"}));
}

TEST_F(VBScriptProjectTest, AMenuClickRunsTheItemsFunction) {
  Create();
  testsupport::MenuItemBlock open{"Open", "", "OpenProc", "open"};
  ASSERT_EQ(data->LoadAndRun(WriteVb({Fn("OpenProc", "", "log.Add \"open\"")}, {{"Main", {open}}})), 0);
  auto sender = std::make_unique<vcl::TComponent>(nullptr);
  // The click handler gets nothing but the sender, so the menu item travels as a pointer in its
  // Tag.
  sender->SetTag(reinterpret_cast<intptr_t>(data->Project().Menus()->GetMenu(0)->GetItem(0)));
  data->MenuItemClick(sender.get());
  EXPECT_EQ(log, std::vector<std::string>({"open"}));
}

TEST_F(VBScriptProjectTest, DebugRunsTraceAndReportErrorsToTheIde) {
  Create(TMDProfile::Nuvo(nullptr, {}, [] {}, {}));
  std::string path = WriteVb({Fn("Work", "", "Dim a\r\na = 1\r\nlog.Add \"work\"\r\nUndefinedThing"),
                              Fn("Main", "", "log.Add TypeName(debug)\r\nWork")});
  // Loading is kept apart from running so that the callback is in place before the script starts.
  ASSERT_EQ(data->Project().LoadProjectFile(path), 0);
  RecordingIde ide;
  data->SetIdeCallback(&ide);
  data->RunScript(true);
  EXPECT_EQ(log, std::vector<std::string>({"Object", "work"}));
  ASSERT_EQ(ide.reports.size(), 1u);
  const RecordingIde::Report& r = ide.reports[0];
  EXPECT_EQ(r.Context, "Work");
  EXPECT_EQ(r.Source, "Microsoft VBScript runtime error");
  // A bare undeclared name is a call on an Empty value, so it compiles and fails when reached,
  // after "work" is logged.
  EXPECT_EQ(r.Description, "Type mismatch: 'UndefinedThing'");
  EXPECT_EQ(r.Text, "UndefinedThing");
  EXPECT_GT(r.Line, 1);
  EXPECT_EQ(r.Column, 0);
  // The local ide is destroyed before the fixture's data, so the pointer must be taken back here.
  data->SetIdeCallback(nullptr);
}

TEST_F(VBScriptProjectTest, ErrorsShowTheBoxWithTheirTexts) {
  Create();
  // Broken fails to compile and Main fails while running. One does not stop the other, so two
  // boxes appear in that order and loading still returns 0.
  std::string path = WriteVb({Fn("Broken", "", "x = "), Fn("Main", "", "x = 1 / 0")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.Caption, kCaption);
    EXPECT_EQ(box.Flags, MB_ICONINFORMATION);
  }
  EXPECT_EQ(boxes[0].Text, kIntro + "Expected expression");
  EXPECT_EQ(boxes[1].Text, kIntro + "Division by zero");
  // The control's error is cleared once it has been shown.
  EXPECT_TRUE(data->ScriptControl->Error().Description().empty());
}

}  // namespace
