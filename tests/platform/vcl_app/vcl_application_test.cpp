/*
 * Drives the message loop, the timers and the application objects, mostly on a virtual clock that
 * moves when a test calls AdvanceClock, so tick times can be compared exactly. Posted procedures
 * and due timers run from the loop on the calling thread, and exceptions that escape them end up
 * in a message box or in OnException. The fixture sets the virtual clock and empties the queue
 * before each test, and any message box a test did not announce is a failure. Tests that need real
 * waiting switch to the real clock and back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/win/MessageBoxes.h"

namespace {
using vcl::Application;
using vcl::TTimer;
using win::TMessageBoxRequest;

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::UseVirtualClock();
    Application()->ProcessMessages();
  }
  // Runs what a test left queued while boxes_ still exists, so a message box from a leftover
  // message is caught and nothing leaks into the next test.
  void TearDown() override { Application()->ProcessMessages(); }

  // An unexpected message box fails the test.
  win::TMessageBoxResponders boxes_{
      [](const TMessageBoxRequest& box) { ADD_FAILURE() << "unexpected message box: " << box.Text; }};
};

// A timer that counts its ticks at their times.
std::unique_ptr<TTimer> MakeTimer(uint32_t interval, std::vector<uint64_t>& ticks) {
  auto t = std::make_unique<TTimer>(nullptr);
  t->SetInterval(interval);
  // The handler keeps a reference to ticks, so the vector has to outlive the timer; callers
  // declare it first.
  t->OnTimer = [&ticks](vcl::TObject*) { ticks.push_back(vcl::ClockNow()); };
  return t;
}

// A procedure posted from a running one joins the end of the queue, so c comes after b. One
// ProcessMessages call also runs what was posted meanwhile.
TEST_F(LoopTest, PostedMessagesRunInOrder) {
  std::string order;
  vcl::PostMessageProc([&] {
    order += "a";
    vcl::PostMessageProc([&] { order += "c"; });
  });
  vcl::PostMessageProc([&] { order += "b"; });
  EXPECT_EQ(order, "");
  Application()->ProcessMessages();
  EXPECT_EQ(order, "abc");
  EXPECT_FALSE(Application()->HandleMessage(false)) << "nothing left";
}

TEST_F(LoopTest, RunEndsAfterTerminate) {
  vcl::TApplication app;
  std::string order;
  vcl::PostMessageProc([&] {
    order += "1";
    app.Terminate();
  });
  vcl::PostMessageProc([&] { order += "2"; });  // already queued before the quit
  app.Run();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(order, "12");

  // A later turn of the loop goes on normally.
  vcl::PostMessageProc([&] { order += "3"; });
  Application()->ProcessMessages();
  EXPECT_EQ(order, "123");
}

// The nested ProcessMessages removes the quit message, so Run cannot depend on seeing it and has
// to look at the terminated state as well. The procedure posted last stays queued when Run
// returns; it must be run before the test ends, because it refers to the local variable after.
TEST_F(LoopTest, RunEndsEvenWhenANestedLoopTookTheQuit) {
  vcl::TApplication app;
  bool after = false;
  vcl::PostMessageProc([&] {
    app.Terminate();
    app.ProcessMessages();  // a handler that lets the loop run meanwhile
    vcl::PostMessageProc([&] { after = true; });
  });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(after) << "Run ended after the message that terminated it";
  Application()->ProcessMessages();
  EXPECT_TRUE(after);
}

// The pause gives Run time to start waiting, so the post has to wake it. The posted procedure runs
// on the loop's thread, so ran needs no lock.
TEST_F(LoopTest, AnotherThreadWakesTheLoop) {
  vcl::UseRealClock();
  vcl::TApplication app;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vcl::PostMessageProc([&] {
      ran = true;
      app.Terminate();
    });
  });
  app.Run();
  poster.join();
  EXPECT_TRUE(ran);
  vcl::UseVirtualClock();
}

TEST_F(LoopTest, RunWaitsForRealTimers) {
  vcl::UseRealClock();
  vcl::TApplication app;
  TTimer t(nullptr);
  t.SetInterval(5);
  std::vector<uint64_t> ticks;
  uint64_t start = vcl::ClockNow();
  t.OnTimer = [&](vcl::TObject*) {
    ticks.push_back(vcl::ClockNow());
    if (ticks.size() == 3) app.Terminate();
  };
  app.Run();
  vcl::UseVirtualClock();
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_GE(ticks[0], start + 5) << "never before its interval";
}

// One long advance stops at each due time on the way: moving from 99 to 550 runs the handlers at
// 100, 200, 250 and so on, and ClockNow inside them shows that time, not 550.
TEST_F(LoopTest, TimersFireAtEveryIntervalOfVirtualTime) {
  std::vector<uint64_t> fast, slow;
  auto a = MakeTimer(100, fast);
  auto b = MakeTimer(250, slow);
  vcl::AdvanceClock(99);
  EXPECT_TRUE(fast.empty());
  vcl::AdvanceClock(451);
  EXPECT_EQ(fast, (std::vector<uint64_t>{100, 200, 300, 400, 500}));
  EXPECT_EQ(slow, (std::vector<uint64_t>{250, 500}));
  EXPECT_EQ(vcl::ClockNow(), 550u);

  a->SetInterval(1000);  // a new interval starts from now
  vcl::AdvanceClock(999);
  EXPECT_EQ(fast.size(), 5u);
  vcl::AdvanceClock(1);
  EXPECT_EQ(fast.back(), 1550u);
}

TEST_F(LoopTest, TimersThatNeverFire) {
  std::vector<uint64_t> zero, disabled, noHandler;
  auto a = MakeTimer(0, zero);
  auto b = MakeTimer(10, disabled);
  b->SetEnabled(false);
  auto c = std::make_unique<TTimer>(nullptr);
  c->SetInterval(10);
  vcl::AdvanceClock(10000);
  EXPECT_TRUE(zero.empty()) << "an interval of 0 never fires";
  EXPECT_TRUE(disabled.empty());
  EXPECT_TRUE(a->Enabled()) << "a new timer is enabled";
  EXPECT_EQ(TTimer(nullptr).Interval(), 1000u);
}

TEST_F(LoopTest, DisablingInsideTheHandlerStopsTheTimer) {
  int ticks = 0;
  TTimer t(nullptr);
  t.SetInterval(50);
  t.OnTimer = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, &t);
    if (++ticks == 2) t.SetEnabled(false);
  };
  vcl::AdvanceClock(1000);
  EXPECT_EQ(ticks, 2);
  t.SetEnabled(true);
  vcl::AdvanceClock(50);
  EXPECT_EQ(ticks, 3) << "enabled again, it fires one interval later";
}

// The first call starts at 100 and moves the clock to 450, past several of its own due times.
// Those are dropped, not queued, and the next interval counts from the handler's end: 450 + 100 =
// 550. The other timer, enabled at 100, ticks from 130 to 430 meanwhile. A depth of 2 would mean
// the handler was entered again.
TEST_F(LoopTest, ATimerNeverFiresWhileItsHandlerRuns) {
  std::vector<std::string> trace;
  std::vector<uint64_t> other;
  auto busy = std::make_unique<TTimer>(nullptr);
  busy->SetInterval(100);
  auto bystander = MakeTimer(30, other);
  bystander->SetEnabled(false);
  int depth = 0;
  busy->OnTimer = [&](vcl::TObject*) {
    ++depth;
    trace.push_back("busy at " + std::to_string(vcl::ClockNow()) + " depth " + std::to_string(depth));
    if (trace.size() == 1) {
      bystander->SetEnabled(true);
      vcl::AdvanceClock(350);  // the handler takes longer than its interval
      Application()->ProcessMessages();
    }
    --depth;
  };
  vcl::AdvanceClock(100);
  EXPECT_EQ(trace, std::vector<std::string>{"busy at 100 depth 1"});
  EXPECT_EQ(other, (std::vector<uint64_t>{130, 160, 190, 220, 250, 280, 310, 340, 370, 400, 430}))
      << "other timers go on meanwhile";
  vcl::AdvanceClock(99);
  EXPECT_EQ(trace.size(), 1u);
  vcl::AdvanceClock(1);
  EXPECT_EQ(trace.back(), "busy at 550 depth 1") << "no queued calls, one interval after";
}

// The outer advance aims at 100, but the handler moves the clock on to 350, and it must not be set
// back afterwards. Enabling the timer at 350 starts a fresh interval, so the second call comes at
// 450.
TEST_F(LoopTest, AScriptTimerPatternDisablesAndEnablesAroundItsProcedure) {
  int calls = 0;
  auto t = std::make_unique<TTimer>(nullptr);
  t->SetInterval(100);
  t->OnTimer = [&](vcl::TObject* sender) {
    auto* timer = static_cast<TTimer*>(sender);
    timer->SetEnabled(false);
    ++calls;
    vcl::AdvanceClock(250);
    timer->SetEnabled(true);
  };
  vcl::AdvanceClock(100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vcl::ClockNow(), 350u);
  vcl::AdvanceClock(100);
  EXPECT_EQ(calls, 2);
}

// Freeing the timer also destroys its OnTimer, and with it the captured string, unless the caller
// holds its own copy during the call. Reading captured after the reset checks this. The loop must
// not touch the freed timer afterwards either, while the second timer still ticks at 10, 20 and
// 30.
TEST_F(LoopTest, AHandlerMayFreeItsOwnTimer) {
  auto t = std::make_unique<TTimer>(nullptr);
  int calls = 0;
  t->SetInterval(10);
  t->OnTimer = [&, captured = std::string("kept alive")](vcl::TObject*) {
    ++calls;
    t.reset();
    EXPECT_EQ(captured, "kept alive");
  };
  std::vector<uint64_t> ticks;
  auto after = MakeTimer(10, ticks);  // created later at the same interval: fires after it
  vcl::AdvanceClock(30);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(ticks.size(), 3u);
}

// The owner destroys the timer, so t must not be used after the reset; a tick after 10 would mean
// the timer was still registered.
TEST_F(LoopTest, ATimerOwnedByAComponentGoesWithIt) {
  std::vector<uint64_t> ticks;
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  auto* t = vcl::NewComponent<TTimer>(owner.get());
  t->SetInterval(10);
  t->OnTimer = [&](vcl::TObject*) { ticks.push_back(vcl::ClockNow()); };
  vcl::AdvanceClock(10);
  owner.reset();
  vcl::AdvanceClock(100);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(LoopTest, AdvancingARealClockIsAMistake) {
  vcl::UseRealClock();
  EXPECT_FALSE(vcl::IsVirtualClock());
  EXPECT_THROW(vcl::AdvanceClock(1), std::logic_error);
  uint64_t before = vcl::ClockNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(vcl::ClockNow(), before + 5);
  vcl::UseVirtualClock();
  EXPECT_EQ(vcl::ClockNow(), 0u);
}

// A dot is added unless the text already ends in a dot or an exclamation mark; a question mark
// does get one. Something thrown that is no exception object, such as 42, gives an empty text.
TEST_F(LoopTest, AnEscapingExceptionGoesToTheExceptionBox) {
  struct Case {
    std::function<void()> raise;
    AnsiString shown;
  };
  const Case cases[] = {
      {[] { throw vcl::Exception("Boom"); }, "Boom."},
      {[] { throw vcl::EConvertError("Done."); }, "Done."},
      {[] { throw vcl::Exception("Stop!"); }, "Stop!"},
      {[] { throw vcl::Exception("Why?"); }, "Why?."},
      {[] { throw vcl::Exception(text::Utf8ToAnsi("Ошибка")); }, text::Utf8ToAnsi("Ошибка.")},
      {[] { throw std::runtime_error("plain"); }, "plain."},
      {[] { throw 42; }, ""},
  };
  for (const auto& c : cases) {
    boxes_.Push([&](const TMessageBoxRequest& box) {
      EXPECT_EQ(box.Text, c.shown);
      EXPECT_EQ(box.Caption, Application()->Title());
      EXPECT_EQ(box.Flags, MB_OK | MB_ICONSTOP);
      return IDOK;
    });
    vcl::PostMessageProc(c.raise);
    Application()->ProcessMessages();
  }
  EXPECT_EQ(boxes_.Pending(), 0u);
  EXPECT_EQ(Application()->Title(), "platform_vcl_application_test");
}

TEST_F(LoopTest, OnExceptionReplacesTheBox) {
  std::vector<AnsiString> seen;
  vcl::TObject* from = nullptr;
  Application()->OnException = [&](vcl::TObject* sender, const vcl::Exception& e) {
    from = sender;
    seen.push_back(e.Message());
  };
  TTimer t(nullptr);
  t.SetInterval(5);
  t.OnTimer = [](vcl::TObject*) { throw vcl::Exception("tick failed"); };
  vcl::AdvanceClock(10);
  // Cleared before the checks because the application object is shared between tests and the
  // handler refers to local variables of this one.
  Application()->OnException = nullptr;
  EXPECT_EQ(seen, (std::vector<AnsiString>{"tick failed", "tick failed"})) << "the timer keeps going";
  EXPECT_EQ(from, &t);
}

TEST_F(LoopTest, MessageBoxesOfEachApplicationAreOwnedByItsWindow) {
  vcl::TApplication plugin;
  auto host = reinterpret_cast<HWND>(0x4242);
  plugin.SetHandle(host);
  plugin.SetTitle("nuvoplug");
  boxes_.Push([&](const TMessageBoxRequest& box) {
    EXPECT_EQ(box.Owner, host);
    EXPECT_EQ(box.Caption, "Nuvo");
    EXPECT_EQ(box.Flags, MB_ICONINFORMATION);
    return IDOK;
  });
  EXPECT_EQ(plugin.MessageBox("text", "Nuvo", MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(Application()->Handle(), nullptr) << "the program's application is another object";

  boxes_.Push([](const TMessageBoxRequest& box) {
    EXPECT_EQ(box.Text, "Factory register FAILED.");
    EXPECT_EQ(box.Caption, Application()->Title());
    EXPECT_EQ(box.Flags, MB_OK);
    return IDOK;
  });
  vcl::ShowMessage("Factory register FAILED.");
  EXPECT_EQ(boxes_.Pending(), 0u);
}

TEST_F(LoopTest, TheApplicationOwnsComponents) {
  auto* form = vcl::NewComponent<vcl::TComponent>(Application());
  form->SetName("TestForm");
  EXPECT_EQ(Application()->FindComponent("testform"), form);
  // Release leaves the freeing to the message loop, so a component can ask for it from its own
  // handler. After the loop has run, form points to nothing valid.
  form->Release();
  Application()->ProcessMessages();
  EXPECT_EQ(Application()->FindComponent("TestForm"), nullptr);
}
}  // namespace
