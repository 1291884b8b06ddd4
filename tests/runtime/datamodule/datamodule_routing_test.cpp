// Timers, the debug object, menu clicks and HTML form calls routed into
// script procedures.
#include "platform/vcl/Menus.h"
#include "runtime/objects/QORDebug.h"
#include "tests/runtime/datamodule/DataModuleFixture.h"
#include "tests/support/Invoke.h"

namespace {
using dmtest::DataModuleTest;
using dmtest::Fn;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::InvokeRaw;
using testsupport::Shape;

// A new id is the largest one in use plus one, not the lowest free one. With 0 and 1 taken,
// deleting 1 leaves 0 as the largest, so 1 is given out again. Deleting 0 then leaves 1 as the
// largest, so the next id is 2 and 0 stays unused.
TEST(QORTimers, IdsAreOneAboveTheLargestAndComeBackWhenFreed) {
  auto list = std::make_shared<TTimerList>();
  auto timers = com::MakeCom<TQORTimers>(list, vcl::TNotifyEvent{});
  auto add = [&] { return Describe(*testsupport::Call(timers.Get(), "Add", {"Tick", 1000}).Result); };
  auto del = [&](int id) { return testsupport::CallStatement(timers.Get(), "Delete", {id}).Hr; };
  EXPECT_EQ(add(), "0");
  EXPECT_EQ(add(), "1");
  EXPECT_EQ(del(1), S_OK);
  EXPECT_EQ(add(), "1");
  EXPECT_EQ(del(0), S_OK);
  EXPECT_EQ(add(), "2");
  // Deleting an id that is not there answers null.
  auto gone = testsupport::Call(timers.Get(), "Delete", {42});
  EXPECT_EQ(gone.Hr, S_OK);
  EXPECT_EQ(Describe(*gone.Result), "<null>");
  // Timers 1 and 2 remain, so the delete of 42 removed nothing.
  EXPECT_EQ(list->Count(), 2);
}

TEST(QORTimers, ArgumentsAreCheckedInCountKindAndType) {
  auto list = std::make_shared<TTimerList>();
  auto timers = com::MakeCom<TQORTimers>(list, vcl::TNotifyEvent{});
  struct Row {
    Shape How;
    const char* Member;
    std::vector<testsupport::ScriptArg> Args;
    HRESULT Hr;
  };
  // Each row must fail before it touches the list. The rows cover swapped arguments, too few of
  // them, a value of the wrong type, and a method used as a property.
  const std::vector<Row> rows = {
      {Shape::JsCall, "Add", {1000, "Tick"}, DISP_E_TYPEMISMATCH},  // interval first
      {Shape::JsCall, "Add", {"Tick"}, DISP_E_BADPARAMCOUNT},
      {Shape::JsCall, "Add", {"Tick", "x"}, DISP_E_TYPEMISMATCH},
      {Shape::JsGet, "Add", {}, DISP_E_BADPARAMCOUNT},
      {Shape::JsCall, "Delete", {}, DISP_E_BADPARAMCOUNT},
      {Shape::JsCall, "Delete", {"x"}, DISP_E_TYPEMISMATCH},
      {Shape::JsPut, "Delete", {1}, DISP_E_BADPARAMCOUNT},  // a method only
  };
  for (const Row& row : rows) {
    auto out = InvokeAs(timers.Get(), row.How, row.Member, row.Args);
    EXPECT_EQ(out.Hr, row.Hr) << row.Member << " " << testsupport::ShapeName(row.How);
    // ArgErr equals the number of arguments passed, also on a type mismatch: Add('Tick', 'x')
    // gives 2. It therefore does not point at the faulty argument.
    EXPECT_EQ(out.ArgErr, row.Args.size()) << row.Member;
  }
  EXPECT_EQ(list->Count(), 0);
  // Add and Delete have the fixed ids 1 and 2, and names are matched by case, so "add" is unknown.
  EXPECT_EQ(testsupport::NameToId(timers.Get(), "Add"), 1);
  EXPECT_EQ(testsupport::NameToId(timers.Get(), "Delete"), 2);
  EXPECT_EQ(testsupport::NameToId(timers.Get(), "add"), DISPID_UNKNOWN);
}

TEST(QORTimers, LongNamesAreCutAndAGoneListIsQuiet) {
  auto list = std::make_shared<TTimerList>();
  auto timers = com::MakeCom<TQORTimers>(list, vcl::TNotifyEvent{});
  testsupport::Call(timers.Get(), "Add", {std::string(300, 'n'), 10});
  ASSERT_EQ(list->Count(), 1);
  // A name of 300 characters is stored as 254: a long name is shortened, not refused.
  EXPECT_EQ(std::string(list->Get(0)->name), std::string(254, 'n'));
  // Dropping the test's pointer ends the list, although the timers object still exists. Add then
  // succeeds with an empty result where an id would otherwise come back, so a script that kept the
  // object gets no error.
  list.reset();
  auto out = testsupport::Call(timers.Get(), "Add", {"Tick", 10});
  EXPECT_EQ(out.Hr, S_OK);
  EXPECT_EQ(Describe(*out.Result), "<empty>");
}

TEST(QORDebug, TraceLineSetsTheContextToTheFunctionName) {
  // The context string is shared with the debug object, so the test can read what TraceLine
  // writes.
  auto context = std::make_shared<AnsiString>("before");
  auto debug = com::MakeCom<TQORDebug>(context);
  EXPECT_EQ(testsupport::CallStatement(debug.Get(), "TraceLine", {"Work", 12}).Hr, S_OK);
  // The function name replaces the old text, and the line number 12 leaves no trace in the
  // context.
  EXPECT_EQ(*context, "Work");
  auto swapped = testsupport::CallStatement(debug.Get(), "TraceLine", {12, "Work"});
  EXPECT_EQ(swapped.Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(swapped.ArgErr, 2u);
  EXPECT_EQ(testsupport::CallStatement(debug.Get(), "TraceLine", {"Work"}).Hr, DISP_E_BADPARAMCOUNT);
  // An id other than the 1 of TraceLine is answered with null.
  auto other = testsupport::Call(debug.Get(), 7);
  EXPECT_EQ(Describe(*other.Result), "<null>");
  EXPECT_EQ(testsupport::NameToId(debug.Get(), "TraceLine"), 1);
}

class TimersTest : public DataModuleTest {
 protected:
  TimersTest() { Create(); }
  void Load(const std::string& file, std::vector<testsupport::FunctionBlock> functions) {
    ASSERT_EQ(data->LoadAndRun(Write(file, std::move(functions))), 0);
  }
  size_t Count(const std::string& line) const { return static_cast<size_t>(std::count(log.begin(), log.end(), line)); }
};

TEST_F(TimersTest, ATimerCallsItsProcedureAtEveryInterval) {
  Load("a.zsm", {Fn("Main", "", "log.Add('id ' + window.Timers.Add('Tick', 100)); window.Timers.Add('Never', 0);"),
                 Fn("Tick", "", "log.Add('tick');"), Fn("Never", "", "log.Add('never');")});
  EXPECT_EQ(log, std::vector<std::string>({"id 0"}));
  // Ticks fall at 100, 200 and 300, and the fourth would come at 400. The timer with interval 0 is
  // accepted but does not fire.
  vcl::AdvanceClock(350);
  EXPECT_EQ(Count("tick"), 3u);
  EXPECT_EQ(Count("never"), 0u);
}

TEST_F(TimersTest, ASlowProcedureQueuesNoTicks) {
  Load("a.zsm", {Fn("Main", "", "window.Timers.Add('Tick', 100);"), Fn("Tick", "", "log.Add('tick'); log.Wait(250);")});
  // The first tick at 100 waits 250, so the procedure returns at 350 and the next turn comes at
  // 450. That one returns at 700, which gives 800, and a fourth would come at 1150, past the end.
  // The turns that would have fallen at 200 and 300 are dropped, not made up for.
  vcl::AdvanceClock(1000);
  // At 100, 450 and 800: each turn starts anew once the procedure is back.
  EXPECT_EQ(Count("tick"), 3u);
}

TEST_F(TimersTest, AProcedureMayDeleteItsOwnTimerOrStartAnother) {
  // The variables t and id are assigned without var, which makes them global, so Once can reach
  // them after Main has ended.
  Load("a.zsm", {Fn("Main", "", "t = window.Timers; id = t.Add('Once', 100);"),
                 Fn("Once", "", "log.Add('once'); t.Delete(id); t.Add('Other', 100);"),
                 Fn("Other", "", "log.Add('other');")});
  // Once runs at 100, removes its own timer while that timer is firing, and starts Other, which
  // then runs at 200, 300 and 400.
  vcl::AdvanceClock(450);
  EXPECT_EQ(Count("once"), 1u);
  EXPECT_EQ(Count("other"), 3u);
  EXPECT_EQ(data->Timers()->Count(), 1);
}

TEST_F(TimersTest, TimersOfAnEarlierRunStopAtTheNextRun) {
  Load("a.zsm", {Fn("Main", "", "window.Timers.Add('Tick', 100);"), Fn("Tick", "", "log.Add('a tick');")});
  vcl::AdvanceClock(150);
  // The second project has a Tick as well. A timer that survived the load would find it and log "b
  // tick", so the name is shared on purpose.
  Load("b.zsm", {Fn("Tick", "", "log.Add('b tick');")});
  vcl::AdvanceClock(500);
  EXPECT_EQ(log, std::vector<std::string>({"a tick"}));
  EXPECT_EQ(data->Timers()->Count(), 0);
}

TEST_F(TimersTest, ARunStartedFromATickStopsThatTimerSafely) {
  std::string next = Write("b.zsm", {Fn("Main", "", "log.Add('b main');")});
  Load("a.zsm", {Fn("Main", "", "window.Timers.Add('Tick', 100);"), Fn("Tick", "", "log.Add('tick'); log.Hook('');")});
  // The load is asked for inside Tick, so the timer now firing is among those the new run has to
  // drop. The clock goes on to 1000, yet a single tick is logged before "b main".
  onHook = [&](const AnsiString&) { data->LoadAndRun(next); };
  vcl::AdvanceClock(1000);
  EXPECT_EQ(log, std::vector<std::string>({"tick", "b main"}));
}

TEST_F(TimersTest, TimersObjectsShareTheModulesList) {
  // Each read of window.Timers makes a new object, so a == b is false. The ids come from the one
  // shared list: the first Add takes 0, and the Add through b gets 1.
  Load("a.zsm", {Fn("Main", "", "a = window.Timers; b = window.Timers; log.Add(a == b); a.Add('X', 50); "
                                "log.Add(b.Add('X', 50));")});
  EXPECT_EQ(log, std::vector<std::string>({"false", "1"}));
}

class MenuClickTest : public DataModuleTest {
 protected:
  MenuClickTest() {
    Create();
    testsupport::MenuItemBlock child{"Child", "", "ChildProc", "child"};
    testsupport::MenuItemBlock open{"Open", "", "OpenProc", "open", {}, {child}};
    // Names a procedure that the project does not contain, for the click that must pass without
    // effect.
    testsupport::MenuItemBlock stray{"Stray", "", "Missing", "stray"};
    // A constructor cannot use the fatal ASSERT macros, because they return a value, so a failed
    // load is recorded with EXPECT and the test still runs.
    EXPECT_EQ(data->LoadAndRun(Write("m.zsm", {Fn("OpenProc", "", "log.Add('open');"),
                                               Fn("ChildProc", "", "log.Add('child');")},
                                     {{"Main", {open, stray}}})),
              0);
  }
  // A class-library component standing for the built menu item or button.
  std::unique_ptr<vcl::TComponent> SenderFor(const void* item) {
    auto c = std::make_unique<vcl::TComponent>(nullptr);
    // The tag carries the item's bare address and no reference, so the sender does not keep the
    // item alive.
    c->SetTag(reinterpret_cast<intptr_t>(item));
    return c;
  }
};

TEST_F(MenuClickTest, AClickRunsTheItemsFunction) {
  TMapMenu* menu = data->Project().Menus()->GetMenu(0);
  auto open = SenderFor(menu->GetItem(0));
  auto child = SenderFor(menu->GetItem(0)->GetItem(0));
  auto stray = SenderFor(menu->GetItem(1));
  data->MenuItemClick(open.get());
  data->MenuItemClick(child.get());
  data->MenuItemClick(stray.get());  // no such procedure
  EXPECT_EQ(log, std::vector<std::string>({"open", "child"}));
}

TEST_F(MenuClickTest, AClassLibraryMenuItemClicksThroughTheProjectsHandler) {
  // What the menus' build makes of an item: Tag and OnClick.
  vcl::TMenuItem built(nullptr);
  built.SetTag(reinterpret_cast<intptr_t>(data->Project().Menus()->GetMenu(0)->GetItem(0)));
  // The handler comes from the project's menus, so this click takes the route of a real menu item
  // instead of calling MenuItemClick directly.
  built.OnClick = data->Project().Menus()->ClickHandler();
  ASSERT_TRUE(built.OnClick);
  built.Click();
  EXPECT_EQ(log, std::vector<std::string>({"open"}));
}

TEST_F(MenuClickTest, SendersThatHoldNoItemOfTheProjectDoNothing) {
  // Keeps the old item alive across the load below. Its address can then not be reused by an item
  // of the new project, which would make the stale tag look valid.
  com::ComPtr<TMapMenuItem> old(data->Project().Menus()->GetMenu(0)->GetItem(0));
  auto foreign = com::MakeCom<TMapMenuItem>("x");
  // Uses the name of an existing procedure, so the click is refused because the item belongs to no
  // menu of the project and not for lack of a procedure.
  foreign->Function = "OpenProc";
  auto noTag = SenderFor(nullptr);
  auto foreignSender = SenderFor(foreign.Get());
  vcl::TObject plain;
  data->MenuItemClick(noTag.get());
  data->MenuItemClick(foreignSender.get());
  data->MenuItemClick(&plain);
  data->MenuItemClick(nullptr);
  // Items of a project that was loaded over are no longer followed.
  data->LoadAndRun(Write("n.zsm", {Fn("OpenProc", "", "log.Add('new open');")}));
  auto stale = SenderFor(old.Get());
  // The new project has an OpenProc too, so following the old item would show up as "new open".
  data->MenuItemClick(stale.get());
  EXPECT_TRUE(log.empty());
}

class HtmlFormTest : public DataModuleTest {
 protected:
  HtmlFormTest() {
    Create();
    // The leading 1 makes this an HTML form, and the 0 below makes a plain one, whose events must
    // be ignored.
    testsupport::FormBlock html{1, 0, 0, 100, 100, "Page", "", "<a href='about:blankShow(1)'>x</a>"};
    testsupport::FormBlock plain{0, 0, 0, 100, 100, "Text", "", "text"};
    EXPECT_EQ(data->LoadAndRun(Write("f.zsm", {Fn("Show", "x", "log.Add('show ' + x); log.Hook('');")}, {},
                                     {html, plain})),
              0);
    // Reads the context while Show is still running. By the time the event returns the earlier
    // text is back, so a later look would miss it.
    onHook = [this](const AnsiString&) { contexts.push_back(data->ScriptContextText()); };
  }
  std::vector<std::string> contexts;
};

TEST_F(HtmlFormTest, ALinkCallsItsProcedureUnderTheFormsContext) {
  *data->ScriptContext = "outer";
  // The escapes are decoded before the call is read: %27 is a single quote, so the script runs
  // Show('a').
  data->FormControlEvent(nullptr, "Page", "Show(%27a%27)");
  data->FormControlEvent(nullptr, "Page", "Show(2)");
  EXPECT_EQ(log, std::vector<std::string>({"show a", "show 2"}));
  EXPECT_EQ(contexts, std::vector<std::string>(2, "Form \"Page\" event"));
  EXPECT_EQ(data->ScriptContextText(), "outer");
}

TEST_F(HtmlFormTest, TheFormsHookLeadsHere) {
  TMapForm* page = data->Project().Forms()->FindByName("Page");
  ASSERT_TRUE(page && page->EventHook());
  page->EventHook()(nullptr, "Page", "Show(%22hooked%22)");
  EXPECT_EQ(log, std::vector<std::string>({"show hooked"}));
}

TEST_F(HtmlFormTest, AnythingButOneCallOfAProjectFunctionIsRefused) {
  // The second text holds no plain semicolon, but %3B decodes to one, so the check must look at
  // the decoded text. The others call something that is no project function, nest a call in an
  // argument, lack a bracket or the whole argument list, or end in an incomplete escape.
  const char* refused[] = {"Show(1);log.Add('injected')", "Show(1)%3Blog.Add(%27x%27)", "log.Add('x')",
                           "Show(log.Add('x'))", "Show(1", "Show", "%", "Show(1)%"};
  for (const char* text : refused) data->FormControlEvent(nullptr, "Page", text);
  data->FormControlEvent(nullptr, "Text", "Show(1)");     // not an HTML form
  data->FormControlEvent(nullptr, "Missing", "Show(1)");  // no such form
  data->FormControlEvent(nullptr, "page", "Show(1)");     // names are exact
  EXPECT_TRUE(log.empty());
  // A refusal is silent: it neither runs script nor shows a box.
  EXPECT_TRUE(boxes.empty());
}
}  // namespace
