// The window object's members through the data module's runs and the real
// JScript engine, and through the exact Invoke shapes the engines make.
#include "platform/vcl/Controls.h"
#include "runtime/objects/MapStructure.h"
#include "tests/runtime/window/WindowFixture.h"

namespace {
using namespace wintest;
using testsupport::InvokeAs;
using testsupport::InvokeRaw;
using testsupport::Shape;

// Box captions are ANSI while this source is UTF-8, so the text is converted once before it is
// compared.
const AnsiString kRunErrorCaption = text::Utf8ToAnsi("Ошибка выполнения скрипта");

// The numbers are part of the contract: callers may keep a number and invoke by it, so a member
// must not move.
TEST_F(WindowTest, NamesAreExactWithFixedNumbers) {
  RunMain("");
  com::ComPtr<IDispatch> w = Window();
  ASSERT_TRUE(w);
  const char* names[] = {"Blobs",        "IBDataBase",     "Forms",          "Menus",      "Screen",
                         "Timers",       "Version",        "AddVariable",    "alert",      "ShowAboutBox",
                         "ActiveDocument", "ApplicationName", "GlobalData", "Open",       "Exit"};
  // A member's number is its place in the array plus one: Blobs at index 0 is 1, Exit at index 14
  // is 15. Reordering the array breaks the check.
  for (int i = 0; i < 15; ++i) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(testsupport::NameToId(w.Get(), names[i], &hr), i + 1) << names[i];
    EXPECT_EQ(hr, S_OK);
  }
  // Lookup minds case, so "version" does not find Version. An unknown name is told by
  // DISPID_UNKNOWN, while the call itself still succeeds.
  for (const char* other : {"version", "Alert", "open", "Document", ""}) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(testsupport::NameToId(w.Get(), other, &hr), DISPID_UNKNOWN) << other;
    EXPECT_EQ(hr, S_OK);
  }
  // A number of no member answers null.
  auto out = InvokeAs(w.Get(), Shape::JsCall, DISPID(99), {1, 2});
  EXPECT_EQ(out.Hr, S_OK);
  EXPECT_EQ(out.Result->vt, VT_NULL);
}

// Covers wrong call kinds and wrong argument counts together, because the window answers both with
// the same code, kBadParamCount.
TEST_F(WindowTest, CallKindsAndArgumentCountsAreTested) {
  RunMain("");
  com::ComPtr<IDispatch> w = Window();
  struct Case {
    const char* Member;
    Shape Form;
    std::vector<testsupport::ScriptArg> Args;
    HRESULT Expected;
  };
  // The two AddVariable rows show the order of the tests: one number passes the count and fails on
  // its type, while two strings fail on the count although their type is right.
  const Case cases[] = {
      {"Version", Shape::JsGet, {}, S_OK},
      {"Version", Shape::JsPut, {3}, kBadParamCount},
      {"Version", Shape::JsStatement, {}, kBadParamCount},
      {"Version", Shape::JsCall, {1}, kBadParamCount},
      {"Screen", Shape::JsPut, {1}, kBadParamCount},
      {"alert", Shape::JsStatement, {"a", "b"}, kBadParamCount},
      {"alert", Shape::JsStatement, {}, kBadParamCount},
      {"alert", Shape::JsGet, {}, kBadParamCount},
      {"ShowAboutBox", Shape::JsStatement, {1}, kBadParamCount},
      {"AddVariable", Shape::JsStatement, {5}, kTypeMismatch},
      {"AddVariable", Shape::JsStatement, {"a", "b"}, kBadParamCount},
      {"Open", Shape::JsStatement, {}, kBadParamCount},
      {"Exit", Shape::JsGet, {}, kBadParamCount},
      {"Exit", Shape::JsStatement, {1}, kBadParamCount},
  };
  for (const Case& c : cases) {
    auto out = InvokeAs(w.Get(), c.Form, c.Member, c.Args);
    EXPECT_EQ(out.Hr, c.Expected) << c.Member << " " << testsupport::ShapeName(c.Form);
    // A refused call reports the number of arguments it was given as the argument error: alert
    // with "a" and "b" gives 2, alert with none gives 0.
    if (FAILED(c.Expected)) {
      EXPECT_EQ(out.ArgErr, c.Args.size()) << c.Member;
    }
  }
  // Refusal comes before any effect: the bad alert and ShowAboutBox calls must not have shown a
  // box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, VersionIsTwoAndCannotBeAssigned) {
  RunMain(
      "log.Add(window.Version);\r\n"
      "try { window.Version = 3; log.Add('assigned'); } catch (e) { log.Add(e.number); }\r\n"
      "log.Add(window.Version);");
  // The refused assignment throws into the script, so 'assigned' is never logged, and the value
  // read afterwards is still 2.
  EXPECT_EQ(log, (std::vector<std::string>{"2", ErrorNumber(kBadParamCount), "2"}));
}

// Inside the call's parentheses {} is an object literal, not a block, so it reaches alert as an
// object and shows as "[object]", just like window itself.
TEST_F(WindowTest, AlertShowsTheValueAsText) {
  struct Case {
    const char* Expression;
    const char* Text;
  };
  const Case cases[] = {
      {"'hello'", "hello"}, {"42", "42"}, {"-7", "-7"}, {"true", "true"}, {"null", "null"}, {"{}", "[object]"},
      {"window", "[object]"},
  };
  std::string body;
  for (const Case& c : cases) {
    body += std::string("window.alert(") + c.Expression + ");\r\n";
    // One answer is queued for each good alert. The two bad calls added below fail before a box
    // appears and so need none.
    Expect(IDOK);
  }
  body += "try { window.alert('a', 'b'); } catch (e) { log.Add(e.number); }\r\n";
  body += "try { window.alert(); } catch (e) { log.Add(e.number); }\r\n";
  RunMain(body);
  // Equal sizes let boxes[i] be matched with cases[i]; the boxes come in the order of the script's
  // lines.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(boxes[i].Text, cases[i].Text) << cases[i].Expression;
    EXPECT_EQ(boxes[i].Caption, "PalixScript");
    EXPECT_EQ(boxes[i].Flags, 0x40u);
  }
  // Two arguments and none fail alike, and each error is caught by the script, so the run reaches
  // its end.
  EXPECT_EQ(log, (std::vector<std::string>{ErrorNumber(kBadParamCount), ErrorNumber(kBadParamCount)}));
}

TEST_F(WindowTest, AboutBoxNamesTheRuntimeVersion) {
  Expect(IDOK);
  RunMain("window.ShowAboutBox();");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, text::Utf8ToAnsi("Поддержка скриптов в приложениях PALIX\r\n\r\n"
                                            "Версия исполняющей среды :2"));
  EXPECT_EQ(boxes[0].Caption, "PalixScript");
  EXPECT_EQ(boxes[0].Flags, 0x40u);
}

TEST_F(WindowTest, ScreenIsANewRecordOfThePrimaryScreenSize) {
  vcl::Screen()->SetSize(1280, 1024);
  RunMain("var s = window.Screen; log.Add(s.Width); log.Add(s.Height); log.Add(s.width);");
  // The record's fields are found without regard to case.
  EXPECT_EQ(log, (std::vector<std::string>{"1280", "1024", "1280"}));

  com::ComPtr<IDispatch> w = Window();
  auto first = testsupport::Get(w.Get(), "Screen");
  auto second = testsupport::Get(w.Get(), "Screen");
  ASSERT_EQ(first.Result->vt, VT_DISPATCH);
  ASSERT_EQ(second.Result->vt, VT_DISPATCH);
  // Both results are still held here, so the second record cannot have been given the address of a
  // freed first one.
  EXPECT_NE(first.Result->pdispVal, second.Result->pdispVal);
  auto width = testsupport::Get(first.Result->pdispVal, "Width");
  EXPECT_EQ(width.Result->vt, VT_I4);
  EXPECT_EQ(width.Result->lVal, 1280);
  // The size is set on vcl::Screen(), not on the fixture, and would outlast this test; later tests
  // find 1024 by 768.
  vcl::Screen()->SetSize(1024, 768);
}

// A caller may ask for a property and pass no result variant. The getter must then succeed without
// writing anywhere and without taking a reference nobody could release.
TEST_F(WindowTest, GetsWithoutAResultVariantProduceNothing) {
  host->active = com::MakeCom<HostObject>();
  RunMain("");
  com::ComPtr<IDispatch> w = Window();
  // Counted after the run and after the window was fetched, so that only the reads in the loop can
  // change the number.
  LONG activeRefs = static_cast<HostObject*>(host->active.Get())->Refs();
  for (const char* name : {"Blobs", "IBDataBase", "Forms", "Menus", "Screen", "Timers", "Version",
                           "ActiveDocument", "ApplicationName", "GlobalData"}) {
    auto out = InvokeRaw(w.Get(), name, DISPATCH_PROPERTYGET, {}, false);
    EXPECT_EQ(out.Hr, S_OK) << name;
  }
  // A getter that added a reference before noticing the missing result would leave this count
  // higher.
  EXPECT_EQ(static_cast<HostObject*>(host->active.Get())->Refs(), activeRefs);
  EXPECT_EQ(data->Timers()->Count(), 0);
}

// Pointers are compared, so a wrapper or a copy would fail. This is the opposite of Screen and
// Timers, which hand out a new object for each read.
TEST_F(WindowTest, BlobsFormsAndMenusAreTheModulesOwnObjects) {
  RunMain("");
  com::ComPtr<IDispatch> w = Window();
  struct Case {
    const char* Member;
    IDispatch* Object;
  };
  const Case cases[] = {
      {"Blobs", data->Blobs()},
      {"Forms", data->Project().Forms()},
      {"Menus", data->Project().Menus()},
  };
  for (const Case& c : cases) {
    auto out = testsupport::Get(w.Get(), c.Member);
    ASSERT_EQ(out.Result->vt, VT_DISPATCH) << c.Member;
    EXPECT_EQ(out.Result->pdispVal, c.Object) << c.Member;
  }
}

// In JScript == on two objects compares identity, hence "false". The list behind them is shared: a
// adds index 0, b gets 1, and a.Delete(0) leaves only the timer that b added, whose id is 1.
TEST_F(WindowTest, EveryTimersReadIsANewObjectOverTheSameList) {
  RunMain(
      "var a = window.Timers; var b = window.Timers;\r\n"
      "log.Add(a == b);\r\n"
      "log.Add(a.Add('Tick', 100)); log.Add(b.Add('Tick', 100));\r\n"
      "a.Delete(0);");
  EXPECT_EQ(log, (std::vector<std::string>{"false", "0", "1"}));
  ASSERT_EQ(data->Timers()->Count(), 1);
  EXPECT_EQ(data->Timers()->Get(0)->id, 1);
}

// Reading an undeclared name throws, which logs 'missing'. After AddVariable the same read works
// and gives undefined, so the name exists before anything is assigned to it.
TEST_F(WindowTest, AddVariableDeclaresAGlobalOfTheRun) {
  RunMain(
      "try { var before = counter; log.Add('declared'); } catch (e) { log.Add('missing'); }\r\n"
      "window.AddVariable('counter');\r\n"
      "try { var after = counter; log.Add(typeof after); } catch (e) { log.Add('missing'); }\r\n"
      "counter = 5;\r\n"
      "try { window.AddVariable(5); } catch (e) { log.Add(e.number); }");
  EXPECT_EQ(log, (std::vector<std::string>{"missing", "undefined", ErrorNumber(kTypeMismatch)}));
  // The variable lives in the global scope of the run.
  com::Variant value;
  // Main has already returned here. A variable local to it would be gone, so finding 5 proves the
  // global scope.
  EXPECT_EQ(data->ScriptControl->Eval(u"counter", value.get()), S_OK);
  EXPECT_EQ(testsupport::Describe(*value), "5");
}

// The script has no try block of its own, so an exception thrown by AddVariable would end it
// before 'went on'. The bad name shows in the one box instead.
TEST_F(WindowTest, AddVariableOfANameThatIsNoIdentifierReachesTheErrorHandler) {
  Expect(IDOK);
  RunMain("window.AddVariable('not a name'); log.Add('went on');");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, kRunErrorCaption);
  EXPECT_EQ(log, (std::vector<std::string>{"went on"}));
}

// Only language 1 gives Dim; 0, 2 and -1 all give var. The name is joined on unchecked, so "a b"
// and the empty name pass through unchanged.
TEST(WindowVariableDeclaration, TheLanguageChoosesTheWord) {
  struct Case {
    int32_t Language;
    const char* Name;
    const char* Source;
  };
  const Case cases[] = {
      {0, "counter", "var counter"}, {1, "counter", "Dim counter"}, {2, "x", "var x"},
      {-1, "x", "var x"},            {1, "a b", "Dim a b"},         {0, "", "var "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TQORWindow::VariableDeclaration(c.Language, c.Name), c.Source) << c.Language << " " << c.Name;
}

// Checks both the values and the reference counts: the window passes on the host's own objects and
// must give back each reference it took for them.
TEST_F(WindowTest, HostAnswersReachTheScript) {
  auto active = com::MakeCom<HostObject>();
  auto global = com::MakeCom<HostObject>();
  host->active = active;
  host->global = global;
  RunMain("log.Add(window.ApplicationName); log.Add(window.ActiveDocument != null);");
  EXPECT_EQ(log, (std::vector<std::string>{"VEK Host", "true"}));

  com::ComPtr<IDispatch> w = Window();
  auto doc = testsupport::Get(w.Get(), "ActiveDocument");
  ASSERT_EQ(doc.Result->vt, VT_DISPATCH);
  EXPECT_EQ(doc.Result->pdispVal, active.Get());
  auto data2 = testsupport::Get(w.Get(), "GlobalData");
  ASSERT_EQ(data2.Result->vt, VT_DISPATCH);
  EXPECT_EQ(data2.Result->pdispVal, global.Get());
  // The two results hold references of their own and must be cleared by hand, or the counts at the
  // end would include them.
  VariantClear(doc.Result.get());
  VariantClear(data2.Result.get());
  // The host is asked again at each read: once it has no active document, the same window answers
  // null.
  host->active = nullptr;
  EXPECT_EQ(testsupport::Get(w.Get(), "ActiveDocument").Result->vt, VT_NULL);

  // Every reference handed out came back once the run is gone.
  w = nullptr;
  // The window goes first, then the module, so that nothing of the run holds a host object when
  // the counts are read.
  data.reset();
  // Only the local pointer is left for active, because host->active was set to null above. For
  // global both the local pointer and host->global remain, hence 2.
  EXPECT_EQ(active->Refs(), 1);
  EXPECT_EQ(global->Refs(), 2);
}

// The script has no try block, so the three nulls also show that no host member throws when there
// is no host.
TEST_F(WindowTest, WithoutAHostTheHostMembersAnswerNull) {
  Create(TMDProfile::Plugin(), false, false);
  RunMain("log.Add(window.ActiveDocument); log.Add(window.ApplicationName); log.Add(window.GlobalData);"
          "window.Open('C:\\\\a.vek');");
  EXPECT_EQ(log, (std::vector<std::string>{"null", "null", "null"}));
  EXPECT_TRUE(host->docs->opened.empty());
}

// Each member is read twice in one run, once outside and once inside a try block, so that both
// answers to the box are seen in one log.
TEST_F(WindowTest, AFailingHostCallAsksWhetherToEndTheOperation) {
  struct Case {
    const char* Call;
    const char* Script;
  };
  const Case cases[] = {
      {"get_ActiveDocument", "window.ActiveDocument"},
      {"get_Name", "window.ApplicationName"},
      {"get_GlobalData", "window.GlobalData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    // Module, log and boxes are emptied for each case, since the checks below count from zero;
    // assigning the failures drops the call of the case before.
    data.reset();
    log.clear();
    boxes.clear();
    host->failures = {{c.Call, E_FAIL}};
    // "No" goes on with null; "Yes" ends the member with an error the script sees.
    Expect(IDNO);
    Expect(IDYES);
    RunMain(std::string("log.Add(") + c.Script + ");\r\n" + "try { log.Add(" + c.Script +
            "); } catch (e) { log.Add(e.number); }");
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.Caption, "HRCHECK: ");
      EXPECT_NE(box.Text.find(c.Call), std::string::npos) << box.Text;
      EXPECT_EQ(box.Flags & MB_TYPEMASK, MB_YESNO);
    }
    // The script sees DISP_E_EXCEPTION, not the host's own E_FAIL: the code of the failed call
    // appears only as text in the box.
    EXPECT_EQ(log, (std::vector<std::string>{"null", ErrorNumber(DISP_E_EXCEPTION)}));
  }
}

// The callback belongs to the stand-alone profile. Exit only calls it and then returns, so 'after'
// is logged in both programs.
TEST_F(WindowTest, ExitClosesTheProgramOnlyInTheStandAloneProgram) {
  int closes = 0;
  Create(TMDProfile::Nuvo(nullptr, {}, {}, [&closes] { ++closes; }));
  RunMain("window.Exit(); log.Add('after');");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"after"}));

  data.reset();
  log.clear();
  Create(TMDProfile::Plugin());
  RunMain("window.Exit(); log.Add('after');");
  // Still 1 from the first half: under the plug-in profile Exit is accepted and does nothing.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

// The first window is kept while the second is made; otherwise a reused address could make two
// different windows look the same.
TEST_F(WindowTest, EveryRunGetsANewWindow) {
  RunMain("");
  com::ComPtr<IDispatch> first = Window();
  RunMain("");
  com::ComPtr<IDispatch> second = Window();
  EXPECT_NE(first.Get(), second.Get());
}

TEST_F(WindowTest, ConstructingTheWindowHooksEveryFormOfTheProject) {
  testsupport::ProjectBlock p;
  p.Forms = {testsupport::FormBlock{1, 0, 0, 100, 100, "First", "", "", 1},
             testsupport::FormBlock{0, 0, 0, 100, 100, "Second", "", "", 1}};
  std::string path = dir.File("forms.zss");
  testsupport::ProjectFile(p).SaveToFile(path);
  Create();
  // The project is loaded before the window is built, because the constructor hooks the forms it
  // finds at that moment.
  ASSERT_EQ(data->Project().LoadProjectFile(path), TMapScriptData::kLoaded);
  std::vector<std::string> heard;
  // Built directly instead of through a run, so that the test can pass its own listener and see
  // what the hooks report.
  auto w = com::MakeCom<TQORWindow>(data.get(), &data->Project(),
                                    [&heard](vcl::TComponent*, const AnsiString& form, const AnsiString& text) {
                                      heard.push_back(form + ":" + text);
                                    });
  TMapForms& forms = *data->Project().Forms();
  for (int i = 0; i < forms.GetCount(); ++i) {
    ASSERT_TRUE(static_cast<bool>(forms.GetForm(i)->EventHook()));
    // Plays the form's part: the hook is called with the form's name and a text, and the listener
    // must get both unchanged, as in "First:call".
    forms.GetForm(i)->EventHook()(nullptr, forms.GetForm(i)->Name, "call");
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"First:call", "Second:call"}));
}

// A script engine or another holder can keep a window longer than its module. Members that need
// the module must then answer null or do nothing, still with S_OK, instead of reaching into freed
// objects.
TEST_F(WindowTest, AWindowKeptPastItsModuleAnswersNull) {
  RunMain("");
  com::ComPtr<IDispatch> w = Window();
  data.reset();
  for (const char* name : {"Blobs", "Forms", "Menus", "Timers", "ActiveDocument", "ApplicationName"}) {
    auto out = testsupport::Get(w.Get(), name);
    EXPECT_EQ(out.Hr, S_OK) << name;
    EXPECT_EQ(out.Result->vt, VT_NULL) << name;
  }
  EXPECT_EQ(testsupport::CallStatement(w.Get(), "Open", {"C:\\a.vek"}).Hr, S_OK);
  EXPECT_EQ(testsupport::CallStatement(w.Get(), "AddVariable", {"x"}).Hr, S_OK);
  // Version does not depend on the module and keeps its value.
  EXPECT_EQ(testsupport::Get(w.Get(), "Version").Result->lVal, 2);
  EXPECT_TRUE(host->docs->opened.empty());
}

}  // namespace
