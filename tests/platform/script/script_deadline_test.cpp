// A run's time limit stops loops whose turns each take long (a slow host
// call), not only loops of many quick turns: both languages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/com/Variant.h"
#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {

TEST(ScriptDeadline, SlowTurnsStopSoonAfterTheLimit) {
  const struct {
    const char16_t* Language;
    const char16_t* Code;
  } cases[] = {
      {u"JScript", u"for (var i = 0; i < 100000; i++) o.slow();"},
      {u"VBScript", u"For i = 1 To 100000\r\no.slow\r\nNext"},
  };
  for (const auto& c : cases) {
    script::ScriptControl control;
    ASSERT_EQ(control.SetLanguage(c.Language), S_OK);
    auto* host = scripttest::RecordingObject::Create();
    int calls = 0;
    host->members[u"slow"] = [&calls](DISPPARAMS*, VARIANT*, EXCEPINFO*) {
      ++calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return S_OK;
    };
    ASSERT_EQ(control.AddObject(u"o", host), S_OK);
    control.SetTimeout(200);
    EXPECT_NE(control.AddCode(c.Code), S_OK);
    EXPECT_EQ(control.Error().Description(), u"Script execution exceeded the time limit") << static_cast<char>(c.Language[0]);
    // At 5 ms a call the limit allows about forty; the clock used to be read
    // only every thousand turns.
    EXPECT_LT(calls, 200) << static_cast<char>(c.Language[0]);
    control.Reset();
    host->Release();
  }
}

}  // namespace
