// VBScript rules that scripts written for Windows rely on, through the Script
// Control as a project runs them: tables of small programs and the output
// each must print, grouped by the rule they exercise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::RecordingObject;

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

std::string Show(const VARIANT& raw) {
  const VARIANT& v = com::Deref(raw);
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: return "<empty>";
    case VT_NULL: return "<null>";
    case VT_BSTR: return Narrow(com::BstrView(v.bstrVal));
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_BOOL: return v.boolVal ? "True" : "False";
    case VT_R8: std::snprintf(buf, sizeof buf, "%.15g", v.dblVal); return buf;
    case VT_CY: std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v.cyVal.int64) / 10000.0); return buf;
    case VT_DISPATCH: return v.pdispVal ? "<object>" : "<nothing>";
    default: return "<vt " + std::to_string(v.vt) + ">";
  }
}

struct Case {
  const char* Name;
  const char16_t* Code;
  const char* Expected;
};

class VbsRules : public ::testing::Test {
 protected:
  void SetUp() override {
    control.OnError = [this](script::ScriptControl& c) {
      const script::ScriptError& e = c.Error();
      error = std::to_string(e.Number()) + " " + Narrow(e.Description());
    };
    ASSERT_EQ(control.SetLanguage(u"VBScript"), S_OK);
    control.SetTimeout(-1);
    out = RecordingObject::Create();
    out->members[u"Print"] = [this](DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
      std::string line;
      for (UINT i = p->cArgs; i-- > 0;) line += (line.empty() ? "" : ",") + Show(p->rgvarg[i]);
      printed += (printed.empty() ? "" : "|") + line;
      return S_OK;
    };
    // What the window object's AddVariable does: a Dim added to the running engine.
    window = RecordingObject::Create();
    window->members[u"AddVariable"] = [this](DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
      std::u16string name(com::BstrView(p->rgvarg[0].bstrVal));
      return control.AddCode(u"Dim " + name);
    };
    Fresh();
  }
  void TearDown() override {
    EXPECT_EQ(control.Reset(), S_OK);
    EXPECT_EQ(out->refs, 1u);
    out->Release();
    window->Release();
  }
  void Fresh() {
    ASSERT_EQ(control.Reset(), S_OK);
    ASSERT_EQ(control.AddObject(u"out", out), S_OK);
    ASSERT_EQ(control.AddObject(u"window", window), S_OK);
  }
  std::string Run(const std::u16string& code) {
    printed.clear();
    error.clear();
    control.AddCode(code);
    return error.empty() ? printed : printed + "!" + error;
  }
  void Table(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(Run(cases[i].Code), cases[i].Expected) << cases[i].Name;
      Fresh();
    }
  }
  template <size_t N>
  void Table(const Case (&cases)[N]) {
    Table(cases, N);
  }

  script::ScriptControl control;
  RecordingObject* out = nullptr;
  RecordingObject* window = nullptr;
  std::string printed, error;
};

// ---- globals of every text are one scope ----

const Case kOneGlobalScope[] = {
    {"AddVariable during the run reaches earlier procedures",
     u"Sub SetVbg\nvbg = 5\nEnd Sub\nFunction GetVbg\nGetVbg = vbg\nEnd Function\n"
     u"window.AddVariable \"vbg\"\nSetVbg\nout.Print GetVbg(), vbg", "5,5"},
    {"a Dim in a later text reaches earlier procedures",
     u"Sub SetX\nx = 7\nEnd Sub\nExecuteGlobal \"Dim x\"\nSetX\nout.Print x", "7"},
    {"without a global the write stays local",
     u"Sub SetY\ny = 7\nEnd Sub\nSetY\nout.Print IsEmpty(y)", "True"},
    {"a local first, the global once declared",
     u"Sub SetZ\nz = z + 1\nout.Print z\nEnd Sub\nSetZ\nSetZ\nwindow.AddVariable \"z\"\nSetZ\nSetZ\nout.Print z",
     "1|1|1|2|2"},
    {"a ByRef argument of an implicit name", u"Sub Inc(n)\nn = n + 1\nEnd Sub\nSub UseW\nInc w\nInc w\nEnd Sub\n"
     u"window.AddVariable \"w\"\nUseW\nout.Print w", "2"},
};

TEST_F(VbsRules, GlobalsOfEveryTextAreOneScope) { Table(kOneGlobalScope); }

TEST_F(VbsRules, AddVariableBetweenTextsOfOneRun) {
  // The project's order: procedures first, the variable added later, then the calls.
  ASSERT_EQ(control.AddCode(u"Sub SetVbg()\n vbg = 5\nEnd Sub\nFunction GetVbg()\n GetVbg = vbg\nEnd Function"), S_OK);
  ASSERT_EQ(control.AddCode(u"Dim vbg"), S_OK);
  com::Variant result;
  ASSERT_EQ(control.Run(u"SetVbg", nullptr, result.get()), S_OK);
  ASSERT_EQ(control.Run(u"GetVbg", nullptr, result.get()), S_OK);
  EXPECT_EQ(Show(*result.get()), "5");
}

// ---- RegExp ----

const Case kRegExp[] = {
    {"the pattern of the slow replace is refused at once",
     u"Set re = New RegExp\nre.Pattern = \"(\\d{0})-(\\d{2}********)-(\\d{2})\"\nOn Error Resume Next\n"
     u"s = re.Replace(\"on 2024-03-\", \"$1\")\nout.Print Err.Number", "5018"},
    {"CreateObject gives the same RegExp", u"Set re = CreateObject(\"VBScript.RegExp\")\nre.Pattern = \"b+\"\n"
     u"out.Print re.Test(\"abbc\"), TypeName(re), re.Replace(\"abbc\", \"-\")", "True,IRegExp2,a-c"},
    {"type names of the results", u"Set re = New RegExp\nre.Pattern = \"(a)\"\nSet ms = re.Execute(\"a\")\n"
     u"out.Print TypeName(ms), TypeName(ms(0)), TypeName(ms(0).SubMatches)", "IMatchCollection2,IMatch2,ISubMatches"},
    {"replacement templates", u"Set re = New RegExp\nre.Pattern = \"(b)(c)\"\n"
     u"out.Print re.Replace(\"abcd\", \"[$2$1]\"), re.Replace(\"abcd\", \"[$&]\"), re.Replace(\"abcd\", \"[$`|$']\"), "
     u"re.Replace(\"abcd\", \"$$\"), re.Replace(\"abcd\", \"$3\"), re.Replace(\"abcd\", \"$12\")",
     "a[cb]d,a[bc]d,a[a|d]d,a$d,a$3d,ab2d"},
    {"a Boolean replacement is a number", u"Set re = New RegExp\nre.Pattern = \"b\"\n"
     u"out.Print re.Replace(\"abc\", True), re.Replace(\"abc\", False)", "a-1c,a0c"},
    {"global empty matches step on", u"Set re = New RegExp\nre.Pattern = \"x*\"\nre.Global = True\n"
     u"out.Print re.Replace(\"abc\", \"-\"), re.Execute(\"axxb\").Count", "-a-b-c-,4"},
    {"JavaScript flavour", u"Set re = New RegExp\nre.Pattern = \"^\\u0041\\x42[^]\\q$\"\n"
     u"out.Print re.Test(\"AB\" & vbLf & \"q\"), re.Test(\"AB\" & vbLf & \"q\" & vbLf)", "True,False"},
    {"Multiline and IgnoreCase", u"Set re = New RegExp\nre.Pattern = \"^b$\"\nout.Print re.Test(\"a\" & vbCrLf & \"B\")\n"
     u"re.Multiline = True\nre.IgnoreCase = True\nout.Print re.Test(\"a\" & vbCrLf & \"B\")", "False|True"},
    {"case folds beyond ASCII", u"Set re = New RegExp\nre.Pattern = ChrW(1071)\nre.IgnoreCase = True\nout.Print re.Test(ChrW(1103))",
     "True"},
    {"unset groups are Empty and match nothing", u"Set re = New RegExp\nre.Pattern = \"(x)?\\1b\"\nSet m = re.Execute(\"ab\")(0)\n"
     u"out.Print m.FirstIndex, IsEmpty(m.SubMatches(0))", "1,True"},
    {"pattern errors", u"Set re = New RegExp\nOn Error Resume Next\nFor Each p In Array(\"(\", \"[a\", \"*\", \"[z-a]\", \"a{3,1}\")\n"
     u"re.Pattern = p\nErr.Clear\nx = re.Test(\"a\")\nout.Print Err.Number\nNext", "5020|5019|5018|5021|5018"},
    {"huge counts are refused", u"Set re = New RegExp\nre.Pattern = \"a{99999999}\"\nOn Error Resume Next\nx = re.Test(\"a\")\n"
     u"out.Print Err.Number", "5018"},
    {"a lone surrogate in the subject does not stop a match", u"Set re = New RegExp\nre.Pattern = \"b\"\n"
     u"out.Print re.Execute(ChrW(&HD800) & \"b\")(0).FirstIndex", "1"},
};

TEST_F(VbsRules, RegExp) { Table(kRegExp); }

TEST_F(VbsRules, RegExpBacktrackingEndsWithinTheTimeout) {
  control.SetTimeout(300);
  auto start = std::chrono::steady_clock::now();
  std::string got = Run(
      u"Set re = New RegExp\nre.Pattern = \"^(a|aa)+$\"\nout.Print re.Test(String(60, \"a\") & \"c\")");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(got.find("time limit"), std::string::npos) << got;
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(VbsRules, RegExpWithoutTimeoutStillEnds) {
  std::string got = Run(u"Set re = New RegExp\nre.Pattern = \"^(a|aa)+$\"\nOn Error Resume Next\n"
                        u"x = re.Test(String(60, \"a\") & \"c\")\nout.Print Err.Number <> 0, IsEmpty(x)");
  EXPECT_EQ(got, "True,True");
}

}  // namespace
