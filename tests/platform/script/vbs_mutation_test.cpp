// Texts cut, spliced and garbled from real programs: each is a compile or
// run-time error or a run, never a crash or a hang, and the engine answers
// sanely after it.
#include <gtest/gtest.h>

#include <random>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {

TEST(VbsMutations, GarbledProgramsNeverBreakTheEngine) {
  const char16_t* seeds[] = {
    u"Class C\nPrivate n\nPublic Property Get V\nV = n\nEnd Property\nPublic Property Let V(x)\nn = x\nEnd Property\nEnd Class\nSet c = New C\nc.V = 5\nFor i = 1 To 10 Step 2\nIf i Mod 3 = 0 Then\nc.V = c.V + i\nElseIf i = 5 Then\nExit For\nEnd If\nNext\n",
    u"Dim a(3, 4)\nReDim Preserve b(2)\nSelect Case x\nCase 1, 2 To 5, Is > 7\ny = \"s\" & #1/2/2000#\nCase Else\nOn Error Resume Next\nErr.Raise 5\nEnd Select\nDo While i < 5\ni = i + 1\nLoop\nWith o\n.m 1, (2), a(1, 1)\nEnd With\n",
    u"Function F(ByVal a, ByRef b)\nF = a ^ 2 \\ 3 Mod 4 & b\nExecute \"b = 1\"\nF = Eval(\"a + b\")\nEnd Function\nx = F(1, y)\nSet re = New RegExp\nre.Pattern = \"(a+)+b\"\nre.Global = True\nz = re.Replace(\"aaab\", \"$1\")\nFor Each e In Array(1, 2)\nz = z & e\nNext\n",
  };
  // The fixed seed gives mt19937 the same sequence on each run, so the round number printed on
  // failure leads back to the same garbled text.
  std::mt19937 rng(12345);
  const char16_t alphabet[] = u"()\".,:=<>+-*/\\^&#' _\nabcXYZ019EndIfForNextSubClass";
  for (int round = 0; round < 3000; ++round) {
    std::u16string s = seeds[round % 3];
    int edits = 1 + rng() % 6;
    // An erase can empty the text, and the modulo by s.size() would then divide by zero.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s.erase(at, 1 + rng() % 5); break;
        // Half the byte size is the number of two-byte units, and taking one more off leaves out
        // the terminating zero.
        case 1: s.insert(at, 1, alphabet[rng() % (sizeof(alphabet) / 2 - 1)]); break;
        // substr returns a copy, so splicing the text into itself is well defined.
        case 2: s.insert(at, s.substr(rng() % s.size(), rng() % 20)); break;
        case 3: s[at] = alphabet[rng() % (sizeof(alphabet) / 2 - 1)]; break;
      }
    }
    script::ScriptControl control;
    control.SetLanguage(u"VBScript");
    // A garbled loop may never reach its end, for instance when the edit hits i = i + 1, so the
    // run needs a limit.
    control.SetTimeout(200);
    auto* o = scripttest::RecordingObject::Create();
    control.AddObject(u"o", o);
    control.AddCode(s);
    // The result is ignored because F may be missing or broken by now; what counts is that the
    // Eval below still works.
    control.Run(u"F", nullptr, nullptr);
    com::Variant two;
    ASSERT_EQ(control.Eval(u"1 + 1", two.get()), S_OK) << round;
    ASSERT_EQ(two->iVal, 2) << round;
    control.Reset();
    // Stored values could themselves refer to o, so they go before the count is checked. After
    // Reset and this, the test's own reference must be the last one.
    o->props.clear();
    ASSERT_EQ(o->refs, 1u) << round;
    o->Release();
  }
}

}  // namespace
