// Loading and running projects, named objects, re-entrant runs, script
// errors (message box or the IDE) and the port probe.
#include "platform/vcl/Controls.h"
#include "tests/runtime/datamodule/DataModuleFixture.h"

namespace {
using dmtest::DataModuleTest;
using dmtest::Fn;
using dmtest::RecordingIde;

// Converted to ANSI because the caption and text of the recorded boxes are compared in that
// encoding.
const std::string kCaption = text::Utf8ToAnsi("Ошибка выполнения скрипта");
const std::string kIntro = text::Utf8ToAnsi("Во время выполнения скрипта обнаружена ошибка:\r\n");

TEST_F(DataModuleTest, LoadAndRunRunsMainWithTheNamedObjects) {
  Create();
  std::string path = Write("a.zsm", {Fn("Helper", "x", "return x * 2;"),
                                     Fn("Main", "", "log.Add('main ' + Helper(21) + ' ' + typeof(debug));")});
  EXPECT_EQ(data->LoadAndRun(path), 0);
  // Helper doubles 21 to 42, so one procedure can call another. The debug object is undefined
  // because this is not a debug run.
  EXPECT_EQ(log, std::vector<std::string>({"main 42 undefined"}));
  EXPECT_TRUE(data->ScriptControl);
  EXPECT_EQ(data->DebugMode, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DataModuleTest, AFileThatDoesNotLoadChangesNothing) {
  Create();
  EXPECT_EQ(data->LoadAndRun(dir.File("missing.zsm")), 1);
  // The engine is created by a run, so a load that fails at the start leaves the module without
  // one.
  EXPECT_FALSE(data->ScriptControl);
  std::string path = Write("a.zsm", {Fn("Main", "", "log.Add('a');")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  script::ScriptControl* before = data->ScriptControl.get();
  EXPECT_EQ(data->LoadAndRun(dir.File("missing.zsm")), 1);
  // The same engine object is still there and Main has not logged again, so the failed load left
  // the earlier run in place.
  EXPECT_EQ(data->ScriptControl.get(), before);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(DataModuleTest, ProjectWithoutMainRunsNothingAtStartButAnswersLater) {
  Create();
  std::string path = Write("a.zsm", {Fn("OnDocOpened", "d", "log.Add('opened');")});
  EXPECT_EQ(data->LoadAndRun(path), 0);
  EXPECT_TRUE(log.empty());
  // The null document is fine here because the procedure never touches its parameter.
  data->_VEKApp->OnDocOpened(nullptr, nullptr);
  EXPECT_EQ(log, std::vector<std::string>({"opened"}));
}

TEST_F(DataModuleTest, ASecondLoadReplacesTheRun) {
  Create();
  std::string first = Write("a.zsm", {Fn("Main", "", "g = 1; log.Add('first');"),
                                      Fn("OnDocOpened", "d", "log.Add('first opened ' + g);")});
  // Type "undefined" for g shows that the globals of the first project are gone along with its
  // engine.
  std::string second = Write("b.zsm", {Fn("Main", "", "log.Add('second ' + typeof(g));")});
  ASSERT_EQ(data->LoadAndRun(first), 0);
  ASSERT_EQ(data->LoadAndRun(second), 0);
  // The second project has no such procedure, so the event must log nothing. A line "first opened
  // 1" would mean that the old run still answers.
  data->_VEKApp->OnDocOpened(nullptr, nullptr);
  EXPECT_EQ(log, std::vector<std::string>({"first", "second undefined"}));

  // A container file without a script block runs the project again from scratch.
  testsupport::ContainerWriter empty;
  // Writes the container's header and nothing else. The load accepts such a file and keeps the
  // functions from b.zsm, so its Main runs a second time and adds the third log line.
  empty.Header();
  empty.SaveToFile(dir.File("empty.zsm"));
  script::ScriptControl* before = data->ScriptControl.get();
  ASSERT_EQ(data->LoadAndRun(dir.File("empty.zsm")), 0);
  EXPECT_NE(data->ScriptControl.get(), before);
  EXPECT_EQ(log.back(), "second undefined");
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(DataModuleTest, ARunAskedForDuringAScriptCallWaitsForItToReturn) {
  Create();
  std::string second = Write("b.zsm", {Fn("Main", "", "log.Add('second main');")});
  std::string first = Write("a.zsm", {Fn("Main", "", "log.Hook('reload'); log.Add('first main goes on');")});
  script::ScriptControl* during = nullptr;
  onHook = [&](const AnsiString&) {
    // LoadAndRun reports success at once, although the new run has not started yet.
    EXPECT_EQ(data->LoadAndRun(second), 0);
    // Taken inside the hook, this is still the engine of the first project. It must not be
    // replaced while its own procedure is on the stack, so the comparison below finds a different
    // one.
    during = data->ScriptControl.get();
  };
  ASSERT_EQ(data->LoadAndRun(first), 0);
  // The first Main finishes its last statement before the second Main begins.
  EXPECT_EQ(log, std::vector<std::string>({"first main goes on", "second main"}));
  EXPECT_NE(during, data->ScriptControl.get());
  EXPECT_TRUE(boxes.empty());

  // The same from an event procedure: the new run starts when the event is handled.
  log.clear();
  std::string third = Write("c.zsm", {Fn("OnDocOpened", "d", "log.Hook('x'); log.Add('event goes on');"),
                                      Fn("Main", "", "log.Add('third main');")});
  ASSERT_EQ(data->LoadAndRun(third), 0);
  // Asks for another run of the loaded project without a load. Main therefore logs twice, once at
  // the load and once after the event procedure has returned.
  onHook = [&](const AnsiString&) { data->RunScript(false); };
  data->_VEKApp->OnDocOpened(nullptr, nullptr);
  EXPECT_EQ(log, std::vector<std::string>({"third main", "event goes on", "third main"}));
}

TEST_F(DataModuleTest, ScriptErrorsShowTheMessageBoxAndClearTheError) {
  Create();
  // Gives one error of each kind: Broken does not compile, and Main throws when it runs. The first
  // does not keep Main from running, so two boxes appear, and the load still returns 0.
  std::string path = Write("a.zsm", {Fn("Broken", "", "var = ;"), Fn("Main", "", "throw new Error('boom');")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.Caption, kCaption);
    EXPECT_EQ(box.Flags, MB_ICONINFORMATION);
    // A result of 0 from rfind with start position 0 means that the text begins with the
    // introduction.
    EXPECT_EQ(box.Text.rfind(kIntro, 0), 0u) << box.Text;
  }
  EXPECT_NE(boxes[1].Text.find("boom"), std::string::npos) << boxes[1].Text;
  // Once the box has been shown, the error is cleared. In a debug run with an IDE callback it is
  // kept instead.
  EXPECT_TRUE(data->ScriptControl->Error().Description().empty());
}

TEST_F(DataModuleTest, DebugRunsTraceAndReportErrorsToTheIde) {
  int minimized = 0;
  Create(TMDProfile::Nuvo(nullptr, {}, [&] { ++minimized; }, {}));
  std::string path = Write("a.zsm", {Fn("Work", "", "var a = 1;\r\nlog.Add('work');\r\nundefinedThing();"),
                                     Fn("Main", "", "log.Add(typeof(debug));\r\nWork();")});
  // Loads without running, so that the first run is already the debug run.
  ASSERT_EQ(data->Project().LoadProjectFile(path), 0);
  RecordingIde ide;
  data->SetIdeCallback(&ide);
  data->RunScript(true);
  EXPECT_EQ(data->DebugMode, 1);
  // The debug object exists in this run. Work logs its line and then fails on the unknown
  // function, so the trace has something to name.
  EXPECT_EQ(log, std::vector<std::string>({"object", "work"}));
  // Work fails inside a call from Main, yet the error is reported once and not again for the
  // caller.
  ASSERT_EQ(ide.reports.size(), 1u);
  // The trace before the failing line named the function it is in.
  EXPECT_EQ(ide.reports[0].Context, "Work");
  EXPECT_FALSE(ide.reports[0].Description.empty());
  EXPECT_EQ(minimized, 1);
  EXPECT_TRUE(boxes.empty());
  // The error is left for the IDE.
  EXPECT_FALSE(data->ScriptControl->Error().Description().empty());

  // Without a callback nothing is shown and the window is still minimised.
  data->SetIdeCallback(nullptr);
  EXPECT_EQ(ide.Held(), 0);
  data->RunScript(true);
  EXPECT_EQ(minimized, 2);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DataModuleTest, ThePluginHasNoDebugRuns) {
  Create(TMDProfile::Plugin());
  std::string path = Write("a.zsm", {Fn("Main", "", "log.Add(typeof(debug)); nothing();")});
  ASSERT_EQ(data->Project().LoadProjectFile(path), 0);
  // Debugging is requested, but the plug-in profile does not take it up: DebugMode stays 0, and
  // the error goes to a message box.
  data->RunScript(true);
  EXPECT_EQ(data->DebugMode, 0);
  EXPECT_EQ(log, std::vector<std::string>({"undefined"}));
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DataModuleTest, TheIdeCallbackIsReleasedWhenReplacedAndAtTheEnd) {
  Create(TMDProfile::Nuvo(nullptr, {}, {}, {}));
  RecordingIde first, second;
  data->SetIdeCallback(&first);
  EXPECT_EQ(first.Held(), 1);
  // Replacing the callback takes a reference on the new one and gives back the old one at once.
  data->SetIdeCallback(&second);
  EXPECT_EQ(first.Held(), 0);
  EXPECT_EQ(second.Held(), 1);
  // Destroying the module here, before the two recorders leave scope, makes its last Release reach
  // an object that still exists.
  data.reset();  // never a debug run: still released
  EXPECT_EQ(second.Held(), 0);
}

TEST_F(DataModuleTest, DocumentsIsTheHostCollectionAndAbsentWithoutOne) {
  Create();
  std::string path = Write("a.zsm", {Fn("Main", "", "log.Add(typeof(Documents));")});
  ASSERT_EQ(data->LoadAndRun(path), 0);
  auto host = com::ComPtr<dmtest::FakeHostApp>::Adopt(new dmtest::FakeHostApp());
  data->_VEKApp->ConnectTo(host.Get());
  // A new run is needed to see the collection, so the same file is loaded again after the host has
  // been connected.
  ASSERT_EQ(data->LoadAndRun(path), 0);
  EXPECT_EQ(log, std::vector<std::string>({"undefined", "object"}));
  // The module holds the host through its connection, so it has to go before the count can fall to
  // the test's own 1.
  data.reset();
  EXPECT_EQ(host->Refs(), 1);
}

TEST_F(DataModuleTest, TheToolBarPanelsOfNuvoAreFreedAtEveryRun) {
  int freed = 0;
  Create(TMDProfile::Nuvo(nullptr, [&] { ++freed; }, {}, {}));
  std::string path = Write("a.zsm", {Fn("Main", "", "")});
  data->LoadAndRun(path);
  data->RunScript(false);
  // One call comes from the run that the load starts and one from the plain RunScript.
  EXPECT_EQ(freed, 2);
}

TEST_F(DataModuleTest, ARunFreesWhatTheToolBarOwns) {
  // The tool bar owns the two components made below, and the run has to free them while the tool
  // bar itself stays.
  vcl::TWinControl toolBar(nullptr);
  vcl::NewComponent<vcl::TComponent>(&toolBar);
  vcl::NewComponent<vcl::TComponent>(&toolBar);
  Create(TMDProfile::Nuvo(&toolBar, {}, {}, {}));
  EXPECT_EQ(data->Project().Menus()->ToolBarHost(), nullptr);  // set by a load
  ASSERT_EQ(data->LoadAndRun(Write("a.zsm", {})), 0);
  EXPECT_EQ(toolBar.ComponentCount(), 0);
  EXPECT_EQ(data->Project().Menus()->ToolBarHost(), &toolBar);
  // The tool bar is a local and would be gone before the fixture destroys the module, which still
  // points to it.
  data.reset();
}

TEST_F(DataModuleTest, TheMainMenuIsBuiltFromTheFirstMenuOrEmptied) {
  std::vector<std::string> built;
  Create(TMDProfile::Plugin(), [&](TMDServices& s) {
    s.BuildMainMenu = [&](TMDData&, TMapMenu* menu) { built.push_back(menu ? menu->Name : "<none>"); };
  });
  testsupport::MenuBlock first{"First", {}}, second{"Second", {}};
  data->LoadAndRun(Write("a.zsm", {}, {first, second}));
  data->LoadAndRun(Write("b.zsm", {}, {}));
  EXPECT_EQ(built, std::vector<std::string>({"First", "<none>"}));
}

TEST_F(DataModuleTest, TheModuleOwnsBothPopupMenusAndEmptiesTheMainMenuAtARun) {
  Create();
  ASSERT_TRUE(data->MMenu);
  ASSERT_TRUE(data->PMenu);
  EXPECT_EQ(data->MMenu->Owner(), data.get());
  EXPECT_EQ(data->PMenu->Owner(), data.get());
  // Stands for an item left by an earlier run. Items() takes ownership of it, and the next run has
  // to remove it.
  data->MMenu->Items()->Add(std::make_unique<vcl::TMenuItem>(nullptr));
  ASSERT_EQ(data->LoadAndRun(Write("a.zsm", {})), 0);
  EXPECT_EQ(data->MMenu->Items()->Count(), 0);
  // The project's menus know where they are built.
  EXPECT_EQ(data->Project().Menus()->MainMenu(), data->MMenu);
  EXPECT_EQ(data->Project().Menus()->PopupMenu(), data->PMenu);
  EXPECT_EQ(data->Project().Menus()->ToolBarHost(), nullptr);
}

// A blob server that listens nowhere: records what the module asks of it.
class FakeBlobServer final : public TMDBlobServer {
 public:
  explicit FakeBlobServer(std::vector<std::string>* calls) : calls_(calls) {}
  bool Start(int port) override {
    calls_->push_back("start " + std::to_string(port));
    return port != refuse;
  }
  void Stop() override { calls_->push_back("stop"); }
  // No port is -1, so by default each Start succeeds.
  int refuse = -1;

 private:
  std::vector<std::string>* calls_;
};

TEST_F(DataModuleTest, PortProbeTakesTheFirstPortThatOpensAndZeroWhenNone) {
  struct Row {
    int FirstFree;   // the probe opens this port and every one after it
    int Refused;     // the server cannot start on this one
    int Expected;
  };
  // In the third row the probe accepts 7791 but the server refuses it, so the search goes on to
  // 7792. In the last row no port of the range passes the probe, because 8000 lies beyond it, and
  // the result is 0.
  const Row rows[] = {{7781, -1, 7781}, {7791, -1, 7791}, {7791, 7791, 7792}, {8000, -1, 0}};
  for (const Row& row : rows) {
    std::vector<std::string> calls;
    Create(TMDProfile::Plugin(), [&](TMDServices& s) {
      s.ProbePort = [&](int port) { return port >= row.FirstFree; };
      s.CreateBlobServer = [&](TMDData&) {
        auto server = std::make_unique<FakeBlobServer>(&calls);
        server->refuse = row.Refused;
        return server;
      };
    });
    EXPECT_EQ(data->HttpPort, row.Expected) << row.FirstFree;
    EXPECT_EQ(data->Blobs()->HttpPort(), row.Expected);
    // Destroyed inside the loop because the module's server still writes to calls, which ends with
    // this pass.
    data.reset();
    // Stop is the last call in each row, also in the one where no port could be opened.
    EXPECT_EQ(calls.back(), "stop");
  }
}

TEST_F(DataModuleTest, ANewRunEmptiesTheBlobs) {
  Create();
  std::string path = Write("a.zsm", {Fn("Main", "", "log.Add(typeof(IO.HTTPConnection));")});
  // Blobs added before the run belong to no script of it, and the run clears them before the count
  // is read.
  data->Blobs()->Add();
  data->Blobs()->Add();
  ASSERT_EQ(data->LoadAndRun(path), 0);
  EXPECT_EQ(data->Blobs()->Count(), 0);
  EXPECT_EQ(log, std::vector<std::string>({"object"}));
  EXPECT_TRUE(boxes.empty());
}
}  // namespace
