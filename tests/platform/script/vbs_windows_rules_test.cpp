// VBScript rules that scripts written for Windows rely on, through the Script
// Control as a project runs them: tables of small programs and the output
// each must print, grouped by the rule they exercise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/script/ScriptControl.h"
#include "platform/vcl/InputBox.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/RecordingObject.h"
#include "tests/support/gui/GuiDriver.h"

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


// ---- procedures closed on the line of their last statement ----

const Case kOneLineProcedures[] = {
    {"Sub", u"Sub S() out.Print \"a\" End Sub\nS", "a"},
    {"Function after a colon", u"Function F(x): F = x * 2: End Function\nout.Print F(4)", "8"},
    {"Function after a statement", u"Function F(x)\nF = x + 1 End Function\nout.Print F(4)", "5"},
    {"Property and Class", u"Class C\nPrivate v\nPublic Property Get P: P = 3: End Property\n"
     u"Public Sub S() v = 1 End Sub\nEnd Class\nSet o = New C\no.S\nout.Print o.P", "3"},
    {"a class ended after a colon", u"Class D: Public x: End Class\nSet o = New D\no.x = 2\nout.Print o.x", "2"},
    {"a class ended after a member", u"Class E: Public x End Class\nSet o = New E\no.x = 4\nout.Print o.x", "4"},
    {"a single-line If before End Sub", u"Sub S(x) If x Then out.Print \"yes\" End Sub\nS True\nS False", "yes"},
};

TEST_F(VbsRules, ProceduresClosedOnTheirLastLine) { Table(kOneLineProcedures); }

// ---- &h needs a hex digit ----

const Case kRadix[] = {
    {"&hi joins the name hi", u"hi = \"there\"\nx = \"x\" &hi\nout.Print x", "xthere"},
    {"&o joins a name too", u"ok = 1\nout.Print \"a\" &ok", "a1"},
    {"literals stay literals", u"out.Print &h1F, &o17, &hA", "31,15,10"},
};

TEST_F(VbsRules, HexNeedsADigit) { Table(kRadix); }

// ---- redefinition ----

const Case kRedefinition[] = {
    {"the last procedure wins", u"Sub S\nout.Print 1\nEnd Sub\nSub S\nout.Print 2\nEnd Sub\nS", "2"},
    {"the last function wins", u"Function F\nF = 1\nEnd Function\nFunction F\nF = 2\nEnd Function\nout.Print F", "2"},
    {"a variable twice is still refused", u"Dim a\nDim a", "!1041 Name redefined"},
    {"a local twice is refused", u"Sub S\nDim a, a\nEnd Sub", "!1041 Name redefined"},
};

TEST_F(VbsRules, Redefinition) { Table(kRedefinition); }

// ---- With ----

const Case kWith[] = {
    {"a spaced dot is a member of the With object",
     u"Class P\nPublic Name\nEnd Class\nSet o = New P\no.Name = \"n\"\nWith o\nout.Print .Name\nout.Print .Name, .Name & \"!\"\nEnd With",
     "n|n,n!"},
    {"a dot without a space goes on with the chain", u"With out\n.Print \"x\"\nEnd With", "x"},
    {"With Nothing until a member is used", u"With Nothing\nout.Print \"in\"\nEnd With\nOn Error Resume Next\n"
     u"With Nothing\nx = .Foo\nEnd With\nout.Print Err.Number <> 0", "in|True"},
};

TEST_F(VbsRules, With) { Table(kWith); }

// ---- argument errors of built-ins ----

const Case kArgumentErrors[] = {
    {"Join(Null)", u"On Error Resume Next\nx = Join(Null)\nout.Print Err.Number", "94"},
    {"Mid with a Null length", u"On Error Resume Next\nx = Mid(\"test\", 0, Null)\nout.Print Err.Number", "94"},
    {"InStrRev from past the end", u"out.Print InStrRev(\"abcd\", \"bc\", 5), InStrRev(\"abcd\", \"bc\", 4)", "0,2"},
    {"Call CByte", u"On Error Resume Next\nCall CByte(1)\nout.Print Err.Number", "458"},
    {"ranges", u"On Error Resume Next\nFor Each e In Array(\"Left(\"\"a\"\", -1)\", \"Mid(\"\"a\"\", 0)\", \"Space(-1)\", "
     u"\"InStr(0, \"\"a\"\", \"\"a\"\")\", \"Replace(\"\"a\"\", \"\"a\"\", \"\"b\"\", 0)\", \"Split(\"\"a\"\", \"\",\"\", -2)\")\n"
     u"Err.Clear\nx = Eval(e)\nout.Print Err.Number\nNext", "5|5|5|5|5|5"},
};

TEST_F(VbsRules, ArgumentErrors) { Table(kArgumentErrors); }

// ---- result subtypes ----

const Case kSubtypes[] = {
    {"hex literals", u"out.Print &hffff&, TypeName(&hffff&), &hffff, TypeName(&hffff)", "65535,Long,-1,Integer"},
    {"Round, Abs and Fix keep the subtype", u"out.Print TypeName(Round(True)), TypeName(Abs(CByte(1))), "
     u"TypeName(Fix(CCur(-.99))), Fix(CCur(-.99)), TypeName(Int(CSng(1.5))), TypeName(Abs(-32768))",
     "Boolean,Byte,Currency,0.0000,Single,Long"},
    {"constants are Longs", u"out.Print TypeName(vbRed), TypeName(vbOKCancel), TypeName(vbString), TypeName(vbCrLf)",
     "Long,Long,Long,String"},
};

TEST_F(VbsRules, ResultSubtypes) { Table(kSubtypes); }

// ---- TypeName and VarType ----

const Case kTypeNames[] = {
    {"a class instance", u"Class Pt\nEnd Class\nSet p = New Pt\nout.Print TypeName(p), VarType(p)", "Pt,9"},
    {"RegExp and Match", u"Set re = New RegExp\nre.Pattern = \".\"\nout.Print TypeName(re), TypeName(re.Execute(\"a\")(0)), VarType(re)",
     "IRegExp2,IMatch2,9"},
};

TEST_F(VbsRules, TypeNames) { Table(kTypeNames); }

// ---- strings and Booleans ----

const Case kStringsAndBooleans[] = {
    {"a Boolean against text compares as text", u"out.Print \"true\" <> True, \"True\" = True, s = True\ns = \"False\"\nout.Print s = False",
     "True,True,False|True"},
    {"#TRUE# and #FALSE#", u"out.Print CBool(\"#TRUE#\"), CBool(\"#false#\")\nIf \"#TRUE#\" Then out.Print \"yes\"\n"
     u"If Not CBool(\"#FALSE#\") Then out.Print \"no\"", "True,False|yes|no"},
};

TEST_F(VbsRules, StringsAndBooleans) { Table(kStringsAndBooleans); }

// ---- what was missing ----

const Case kMissing[] = {
    {"RGB", u"out.Print RGB(1, 2, 3), TypeName(RGB(0, 0, 0)), RGB(300, 0, 0)", "197121,Long,255"},
    {"Timer", u"t = Timer\nout.Print TypeName(t), t >= 0 And t < 86400", "Single,True"},
    {"constants", u"out.Print vbMsgBoxHelpButton, vbMsgBoxSetForeground, vbMsgBoxRight, vbMsgBoxRtlReading, vbDatabaseCompare",
     "16384,65536,524288,1048576,2"},
    {"Stop", u"out.Print 1\nStop\nout.Print 2", "1|2"},
};

TEST_F(VbsRules, MissingNames) { Table(kMissing); }

// ---- Err.Raise ----

const Case kRaise[] = {
    {"0", u"On Error Resume Next\nErr.Raise 0\nout.Print Err.Number, Err.Description", "5,Invalid procedure call or argument"},
    {"past 65535", u"On Error Resume Next\nErr.Raise 70000\nout.Print Err.Number", "5"},
    {"a Win32 HRESULT", u"On Error Resume Next\nErr.Raise &h8007000E\nout.Print Err.Number, Err.Description", "7,Out of memory"},
    {"a control HRESULT", u"On Error Resume Next\nErr.Raise &h800A000B\nout.Print Err.Number, Err.Description", "11,Division by zero"},
    {"other HRESULTs stay", u"On Error Resume Next\nErr.Raise vbObjectError + 1\nout.Print Err.Number = vbObjectError + 1", "True"},
};

TEST_F(VbsRules, ErrRaise) { Table(kRaise); }

// ---- the smaller rules ----

const Case kSmallerRules[] = {
    {"For Each leaves its variable Empty", u"For Each x In Array(1, 2)\nNext\nout.Print IsEmpty(x)\n"
     u"For Each y In Array(1, 2)\nExit For\nNext\nout.Print y", "True|1"},
    {"For converts texts once", u"For x = \"1\" To \"2\" Step \"1\"\nout.Print x\nNext", "1|2"},
    {"Const in a branch that never runs", u"If False Then\nConst K = 4\nEnd If\nout.Print K\n"
     u"Sub S\nIf False Then Const L = \"l\"\nout.Print L\nEnd Sub\nS", "4|l"},
    {"the sign binds before ^", u"out.Print -3 ^ 2, 2 ^ -1, -2 ^ 3", "9,0.5,-8"},
    {"a member holding an array is indexed", u"Class C\nPublic arr\nPublic Property Get List: List = Array(7, 8): End Property\n"
     u"End Class\nSet o = New C\no.arr = Array(4, 5)\nout.Print o.arr(1), o.List(0)", "5,7"},
    {"a parenthesised callee", u"a = Array(3, 4)\nout.Print (a)(1)\ny = (a)(0)\nout.Print y", "4|3"},
    {"ReDim of a fixed array", u"Dim a(2)\nOn Error Resume Next\nReDim a(5)\nout.Print Err.Number, UBound(a)", "10,2"},
    {"Erase of a fixed array empties it", u"Dim a(2)\na(1) = 5\nErase a\nout.Print UBound(a), IsEmpty(a(1))", "2,True"},
    {"property as a variable", u"property = 3\nout.Print property + 1", "4"},
    {"Me at the top level", u"out.Print TypeName(Me)", "Nothing"},
    {"Execute in a procedure declares locals", u"Sub S\nExecute \"Dim q: q = 5\"\nout.Print q\nEnd Sub\nS\nout.Print IsEmpty(q)",
     "5|True"},
    {"Execute's locals are the procedure's, for every later text of the call",
     u"g = \"global\"\nSub S\nExecute \"Dim g: g = 1\"\nExecute \"g = g + 1\"\nout.Print g, Eval(\"g * 10\")\nEnd Sub\nS\nout.Print g",
     "2,20|global"},
    {"an implicit write in Execute stays in the procedure", u"Sub S\nExecute \"w = 3\"\nout.Print w\nEnd Sub\nS\nS\nout.Print IsEmpty(w)",
     "3|3|True"},
    {"Option Explicit stays with its text", u"ExecuteGlobal \"Option Explicit\" & vbCrLf & \"Dim a\"\nb = 2\nout.Print b", "2"},
    {"Const in a class body", u"Class C\nPrivate Const K = 5\nPublic Const N = \"n\"\nFunction F\nF = K * 2\nEnd Function\nEnd Class\n"
     u"Set o = New C\nout.Print o.F(), o.N", "10,n"},
};

TEST_F(VbsRules, SmallerRules) { Table(kSmallerRules); }


// ---- appends ----

const Case kAppends[] = {
    {"a loop of appends", u"s = \"\"\nFor i = 1 To 2000\ns = s & Chr(65 + i Mod 26)\nNext\nout.Print Len(s), Left(s, 3), Right(s, 2)",
     "2000,BCD,XY"},
    {"numbers, Null and several parts", u"s = \"a\"\ns = s & 1 & Null & 2.5 & True\nout.Print s", "a12.5True"},
    {"locals, fields and ByRef", u"Class C\nPublic t\nSub Add(x)\nt = t & x\nEnd Sub\nEnd Class\n"
     u"Sub Grow(ByRef r)\nFor k = 1 To 3\nr = r & k\nNext\nEnd Sub\nFunction F\nDim q\nq = \"q\"\nq = q & q & q\nF = q\nEnd Function\n"
     u"Set o = New C\no.t = \"\"\no.Add \"x\"\no.Add \"y\"\ng = \"g\"\nGrow g\nout.Print o.t, g, F()", "xy,g123,qqq"},
    {"the value seen before the append stays", u"a = \"x\"\nb = a\na = a & \"y\"\nout.Print a, b", "xy,x"},
    {"a part that changes the variable sees the old value",
     u"Function Change\ns = \"changed\"\nChange = \"!\"\nEnd Function\ns = \"old\"\ns = s & Change()\nout.Print s", "old!"},
    {"an array element in the parts", u"a = Array(\"p\", \"q\")\ns = \"\"\nFor i = 0 To 1\ns = s & a(i) & \",\"\nNext\nout.Print s", "p,q,"},
    {"the host sees every step", u"s = \"\"\nFor i = 1 To 3\ns = s & i\nout.Print s\nNext", "1|12|123"},
};

TEST_F(VbsRules, Appends) { Table(kAppends); }

// ---- deep recursion ----

TEST_F(VbsRules, RecursionThroughLongExpressionsEndsOutOfStackSpace) {
  // Each call sits under a chain of comparisons: the stack budget, not the
  // call count, ends it, whatever keeps the locals of the frames.
  EXPECT_EQ(Run(u"Function F(n)\nF = F(n + 1) = 0 = 1 = 2 = 3 = 4 = 5 = 6 = 7 = 8 = 9 = 10 = 11 = 12 = 13 = 14 = 15 = 16 = 17 = 18 = 19 = 20 = 21 = 22 = 23 = 24 = 25 = 26 = 27 = 28 = 29\nEnd Function\n"
                u"On Error Resume Next\nx = F(0)\nout.Print Err.Number"),
            "28");
}

// ---- InputBox ----

TEST_F(VbsRules, InputBoxIsAskedThroughTheClassLibrary) {
  vcl::Screen()->SetSize(1024, 768);
  testsupport::gui::GuiDriver driver([](const std::string& m) { ADD_FAILURE() << m; });
  driver.OnModalForm([&](vcl::TForm& form) {
    EXPECT_EQ(form.Caption(), "Form");
    EXPECT_EQ(form.Left(), 100);
    EXPECT_EQ(form.Top(), 50);
    auto* edit = dynamic_cast<vcl::TEdit*>(form.FindComponent(vcl::kInputBoxEdit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->SelText(), "7");
    driver.Type("42");
    driver.Click(*dynamic_cast<vcl::TButton*>(form.FindComponent(vcl::kInputBoxOK)));
  });
  driver.OnModalForm([&](vcl::TForm& form) {
    driver.Click(*dynamic_cast<vcl::TButton*>(form.FindComponent(vcl::kInputBoxCancel)));
  });
  EXPECT_EQ(Run(u"a = InputBox(\"Age?\", \"Form\", \"7\", 1500, 750)\nb = InputBox(\"Again?\")\n"
                u"out.Print a, TypeName(a), \"[\" & b & \"]\""),
            "42,String,[]");
  EXPECT_EQ(driver.PendingResponders(), 0u);
}

TEST_F(VbsRules, InputBoxWithNobodyToAnswerTakesTheDefault) {
  EXPECT_EQ(Run(u"out.Print InputBox(\"Name?\", , \"guest\")"), "guest");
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

namespace {
// The run's time limit ends the run even where errors are resumed, also in a
// loop whose statements each fail slowly (a string doubled past its limit).
TEST_F(VbsRules, TheTimeLimitIsNotResumed) {
  const char16_t* scripts[] = {
      u"On Error Resume Next\nDo\nx = x + 1\nLoop",
      u"On Error Resume Next\ns = \"ab\"\nFor i = 1 To 99\ns = s & s & i\nNext\nout.Print \"went on\"",
  };
  for (const char16_t* code : scripts) {
    control.SetTimeout(300);
    std::string got = Run(code);
    EXPECT_NE(got.find("time limit"), std::string::npos) << got;
  }
}
}  // namespace
