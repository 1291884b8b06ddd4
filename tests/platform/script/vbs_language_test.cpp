// VBScript through the Script Control: small programs printing through a
// recording host object, each with the output it must give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::RecordingObject;

// Units outside ASCII become '?', so expected results can be written as ordinary narrow literals.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Turns a printed value into the text used in the tables. Bare variables reach Print by reference,
// so the value behind the reference is looked up first; otherwise "out.Print v" would show a
// reference type instead of its content.
std::string Show(const VARIANT& raw) {
  const VARIANT& v = com::Deref(raw);
  char buf[64];
  switch (v.vt) {
    // Marks in angle brackets keep Empty and Null apart from an empty text, which prints as
    // nothing.
    case VT_EMPTY: return "<empty>";
    case VT_NULL: return "<null>";
    case VT_BSTR: return Narrow(com::BstrView(v.bstrVal));
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI1: return std::to_string(v.bVal);
    // Written out as words, so a Boolean cannot be mistaken for the number -1 that stands for True
    // in VBScript.
    case VT_BOOL: return v.boolVal ? "True" : "False";
    // Fifteen significant digits hide binary rounding noise, and "%g" drops trailing zeros, so a
    // Double 4 prints as "4" and 2.5 as "2.5".
    case VT_R8: std::snprintf(buf, sizeof buf, "%.15g", v.dblVal); return buf;
    case VT_R4: std::snprintf(buf, sizeof buf, "%.7g", v.fltVal); return buf;
    // Nothing is an object type with a null pointer, so the pointer decides which mark is shown.
    case VT_DISPATCH: return v.pdispVal ? "<object>" : "<nothing>";
    // Types without a case show their number. A Date would print as "<vt 7>", which is why the
    // tables take dates apart with Year or Day, or convert them with CStr.
    default: return "<vt " + std::to_string(v.vt) + ">";
  }
}

// Scripts print through the host object "out", whose Print method gathers the values into one
// string. An error that the script does not trap is kept as a second string, and Run joins the two
// for comparison with the table.
class VbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packs the report into one line of source, number, description and position, in the form
    // "source|11|Division by zero|1:0". A case that fails unexpectedly then shows the reason in
    // the mismatch itself.
    control.OnError = [this](script::ScriptControl& c) {
      const script::ScriptError& e = c.Error();
      error = Narrow(e.Source()) + "|" + std::to_string(e.Number()) + "|" + Narrow(e.Description()) + "|" +
              std::to_string(e.Line()) + ":" + std::to_string(e.Column());
      errorText = Narrow(e.Text());
    };
    ASSERT_EQ(control.SetLanguage(u"VBScript"), S_OK);
    // No time limit, so results do not depend on the speed of the machine.
    control.SetTimeout(-1);
    out = RecordingObject::Create();
    out->members[u"Print"] = [this](DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
      std::string line;
      // Arguments are stored last first, so counting down restores the written order. Testing
      // before the decrement lets the unsigned index stop cleanly at 0, also when Print has no
      // arguments. "out.Print 1, 2" gives "1,2".
      for (UINT i = p->cArgs; i-- > 0;) line += (line.empty() ? "" : ",") + Show(p->rgvarg[i]);
      // A bar separates the Print calls, so a loop that prints 10, 7, 4 and 1 in turn gives
      // "10|7|4|1".
      printed += (printed.empty() ? "" : "|") + line;
      return S_OK;
    };
    ASSERT_EQ(control.AddObject(u"out", out), S_OK);
  }
  void TearDown() override {
    // Reset must come before the count, because script variables and the engine's table of host
    // objects may still refer to "out". One reference has to remain, the fixture's own.
    EXPECT_EQ(control.Reset(), S_OK);
    EXPECT_EQ(out->refs, 1u);
    out->Release();
  }
  // Gives the next case an empty engine. Reset also drops the host objects, so "out" has to be
  // added again or every Print would fail.
  void Fresh() {
    ASSERT_EQ(control.Reset(), S_OK);
    ASSERT_EQ(control.AddObject(u"out", out), S_OK);
  }
  // Runs one program and returns what it printed. After an untrapped error the report follows a
  // "!", so the output up to the failure stays visible. The HRESULT is not needed, as a filled
  // error string already marks the failure.
  std::string Run(const std::u16string& code) {
    // Clearing at the start, not the end, also throws away anything printed while the previous
    // engine was being reset.
    printed.clear();
    error.clear();
    control.AddCode(code);
    return error.empty() ? printed : printed + "!" + error;
  }

  script::ScriptControl control;
  // The fixture owns one reference, from Create in SetUp to Release in TearDown. The handlers
  // capture the fixture itself, so they stay valid for as long as the control can call them.
  RecordingObject* out = nullptr;
  std::string printed, error, errorText;
};

// A named program with its full expected output: commas stand between the values of one Print,
// bars between separate Print calls. An expected text without "!" also demands that no untrapped
// error occurred.
struct Case {
  const char* Name;
  const char16_t* Code;
  const char* Expected;
};

const Case kStatements[] = {
    {"Sub and Function", u"Function Sq(x)\nSq = x * x\nEnd Function\nSub Show(a)\nout.Print a\nEnd Sub\nShow Sq(7)",
     "49"},
    {"ByRef default writes back", u"Sub Inc(n)\nn = n + 1\nEnd Sub\nDim v: v = 1\nInc v\nInc v\nout.Print v", "3"},
    {"ByVal keeps the caller's", u"Sub Inc(ByVal n)\nn = n + 1\nEnd Sub\nv = 1\nInc v\nout.Print v", "1"},
    {"parentheses pass a copy", u"Sub Inc(n)\nn = n + 1\nEnd Sub\nv = 1\nInc (v)\nCall Inc(v)\nout.Print v", "2"},
    {"ByRef into an array element", u"Sub Inc(n)\nn = n + 1\nEnd Sub\nDim a(2)\na(1) = 5\nInc a(1)\nout.Print a(1)", "6"},
    {"Exit Sub and Function", u"Function F(x)\nF = 1\nIf x Then Exit Function\nF = 2\nEnd Function\nout.Print F(True), F(False)",
     "1,2"},
    {"recursion", u"Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\nEnd If\nEnd Function\nout.Print Fact(10)",
     "3628800"},
    {"Dim arrays of two ranks", u"Dim m(2, 3)\nm(1, 2) = \"x\"\nout.Print UBound(m, 1), UBound(m, 2), m(1, 2)", "2,3,x"},
    {"ReDim Preserve", u"Dim a()\nReDim a(1)\na(0) = 7\nReDim Preserve a(3)\nout.Print UBound(a), a(0)", "3,7"},
    {"ReDim drops", u"ReDim a(2)\na(0) = 1\nReDim a(4)\nout.Print IsEmpty(a(0)), UBound(a)", "True,4"},
    {"Erase", u"Dim a(3)\nErase a\nout.Print IsArray(a)", "True"},
    {"Const", u"Const Pi = 3.5, Name = \"n\"\nout.Print Pi, Name", "3.5,n"},
    {"Option Explicit allows declared names", u"Option Explicit\nDim x\nx = 4\nout.Print x", "4"},
    {"If ElseIf Else", u"For i = 1 To 3\nIf i = 1 Then\nout.Print \"one\"\nElseIf i = 2 Then\nout.Print \"two\"\nElse\nout.Print \"many\"\nEnd If\nNext",
     "one|two|many"},
    {"single-line If with Else", u"x = 5\nIf x > 3 Then out.Print \"big\" : out.Print \"!\" Else out.Print \"small\"",
     "big|!"},
    {"single-line If takes Else", u"x = 1\nIf x > 3 Then out.Print \"big\" Else out.Print \"small\"", "small"},
    {"Select Case", u"For Each v In Array(1, 5, 12, 40, -7)\nSelect Case v\nCase 1, 2\nout.Print \"a\"\nCase 3 To 10\nout.Print \"b\"\nCase Is > 30\nout.Print \"d\"\nCase 11, 12\nout.Print \"c\"\nCase Else\nout.Print \"e\"\nEnd Select\nNext",
     "a|b|c|d|e"},
    {"For Step", u"For i = 10 To 1 Step -3\nout.Print i\nNext", "10|7|4|1"},
    {"For with a fractional step", u"For x = 0 To 1 Step 0.5\nout.Print x\nNext", "0|0.5|1"},
    {"For Each over an array", u"s = 0\nFor Each x In Array(1, 2, 3)\ns = s + x\nNext\nout.Print s", "6"},
    {"Do While and Until", u"i = 0\nDo While i < 3\ni = i + 1\nLoop\nDo Until i = 0\ni = i - 1\nLoop\nout.Print i", "0"},
    {"Loop While runs once", u"i = 10\nDo\ni = i + 1\nLoop While i < 5\nout.Print i", "11"},
    {"Loop Until", u"i = 0\nDo\ni = i + 2\nLoop Until i >= 5\nout.Print i", "6"},
    {"While Wend", u"i = 0\nWhile i < 4\ni = i + 1\nWend\nout.Print i", "4"},
    {"Exit For and Do", u"For i = 1 To 10\nIf i = 3 Then Exit For\nNext\nDo\nj = j + 1\nIf j = 4 Then Exit Do\nLoop\nout.Print i, j",
     "3,4"},
    {"With", u"With out\n.Print \"in\"\n.Print 2\nEnd With", "in|2"},
    {"Set and Nothing and Is", u"Set a = out\nSet b = out\nout.Print a Is b, a Is Nothing\nSet a = Nothing\nout.Print a Is Nothing",
     "True,False|True"},
    {"colons and continuations", u"a = 1 : b = 2\nc = a + _\n  b\nout.Print c", "3"},
    {"comments", u"' a comment\nRem another\nx = 1 ' trailing\nout.Print x : Rem a comment too", "1"},
    {"strings with doubled quotes", u"out.Print \"say \"\"hi\"\"\"", "say \"hi\""},
    {"date literal", u"d = #12/25/2026#\nout.Print Year(d), Month(d), Day(d)", "2026,12,25"},
    {"date and time literal", u"d = #1/2/2000 13:45:10#\nout.Print Hour(d), Minute(d), Second(d)", "13,45,10"},
    {"hex and octal", u"out.Print &HFF, &H10&, &O17, &HFFFF, &HFFFFFFFF", "255,16,15,-1,-1"},
    {"precedence", u"out.Print 2 + 3 * 4, -2 ^ 2, 7 \\ 2 * 2, 7 Mod 3 + 1, 1 + 2 & 3, 10 / 4", "14,4,1,2,33,2.5"},
    {"integer division and Mod", u"out.Print 9 \\ 2, -9 \\ 2, 9 Mod 4, -9 Mod 4, 7.6 \\ 2", "4,-4,1,-1,4"},
    {"logic", u"out.Print Not True, True And False, True Or False, True Xor True, False Eqv False, True Imp False",
     "False,False,True,False,True,False"},
    {"bitwise", u"out.Print 12 And 10, 12 Or 3, Not 0, 5 Xor 1", "8,15,-1,4"},
    {"comparisons of mixed types", u"out.Print 1 < \"a\", \"10\" < \"9\", 10 < 9, Empty = 0, Empty = \"\", \"abc\" = \"ABC\"",
     "True,True,False,True,True,False"},
    {"a literal gives its kind to the other side", u"s = \"10\" : n = 10\nout.Print s = 10, n = \"10\", s = n, s > 9",
     "True,True,False,True"},
    {"Null propagates", u"x = Null + 1\nout.Print IsNull(x), IsNull(Null & Null), Null & \"a\"", "True,True,a"},
    {"string plus string joins", u"out.Print \"1\" + \"2\", \"1\" + 2, \"a\" & 1", "12,3,a1"},
    {"integer overflow widens", u"x = 32767 + 1\ny = 2147483647 + 1\nout.Print TypeName(x), TypeName(y), TypeName(1), TypeName(40000)",
     "Long,Double,Integer,Long"},
    {"On Error Resume Next and Err", u"On Error Resume Next\nx = 1 / 0\nout.Print Err.Number, Err.Description\nErr.Clear\nout.Print Err.Number",
     "11,Division by zero|0"},
    {"Err.Raise", u"On Error Resume Next\nErr.Raise 1000, \"me\", \"custom\"\nout.Print Err.Number, Err.Source, Err.Description", "1000,me,custom"},
    {"On Error GoTo 0 clears", u"On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nout.Print Err.Number", "0"},
    {"an error in a callee resumes in the caller", u"Sub Bad\nx = 1 / 0\nout.Print \"not here\"\nEnd Sub\nOn Error Resume Next\nBad\nout.Print \"after\", Err.Number",
     "after,11"},
    {"Execute, ExecuteGlobal and Eval", u"ExecuteGlobal \"Function G: G = 9: End Function\"\nExecute \"y = G() + 1\"\nout.Print Eval(\"y * 2\")",
     "20"},
    {"Eval sees locals", u"Function F(a)\nF = Eval(\"a + 1\")\nEnd Function\nout.Print F(4)", "5"},
    {"implicit locals stay local", u"Sub S\nk = 5\nEnd Sub\nS\nout.Print IsEmpty(k)", "True"},
    {"globals are seen in procedures", u"Dim g\ng = 1\nSub S\ng = g + 1\nEnd Sub\nS\nout.Print g", "2"},
    {"a function calls itself with empty parentheses",
     u"Dim depth\nFunction F()\ndepth = depth + 1\nIf depth < 3 Then\nF = F() + 1\nElse\nF = 0\nEnd If\nEnd Function\nout.Print F()",
     "2"},
    {"function name as a variable", u"Function F()\nF = 1\nF = F + 1\nEnd Function\nout.Print F()", "2"},
    {"Class with fields, methods, properties and a default",
     u"Class Counter\nPrivate n\nPublic Name\nPrivate Sub Class_Initialize\nn = 10\nEnd Sub\n"
     u"Public Sub Add(k)\nn = n + k\nEnd Sub\nPublic Property Get Value\nValue = n\nEnd Property\n"
     u"Public Property Let Value(v)\nn = v\nEnd Property\nPublic Default Function Twice()\nTwice = n * 2\nEnd Function\n"
     u"End Class\nSet c = New Counter\nc.Add 5\nout.Print c.Value\nc.Value = 3\nc.Name = \"x\"\nout.Print c.Value, c.Name, c()",
     "15|3,x,6"},
    {"Class_Terminate on the last reference",
     u"Class T\nPublic Tag\nPrivate Sub Class_Terminate\nout.Print \"bye \" & Tag\nEnd Sub\nEnd Class\n"
     u"Set a = New T\na.Tag = \"a\"\nSet b = a\nSet a = Nothing\nout.Print \"still\"\nSet b = Nothing\nout.Print \"gone\"",
     "still|bye a|gone"},
    {"Property Set, Me and private members",
     u"Class Box\nPrivate inner\nPublic Property Set Item(o)\nSet inner = o\nEnd Property\n"
     u"Public Property Get Item\nSet Item = inner\nEnd Property\nPublic Function Self\nSet Self = Me\nEnd Function\n"
     u"Private Sub Hidden\nEnd Sub\nEnd Class\nSet b = New Box\nSet b.Item = out\nb.Item.Print \"via\"\n"
     u"out.Print b.Self Is b, TypeName(b)\nOn Error Resume Next\nb.Hidden\nout.Print Err.Number",
     "via|True,Box|438"},
    {"class methods take arguments by reference and recurse",
     u"Class M\nPublic Sub Inc(n)\nn = n + 1\nEnd Sub\nPublic Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\nEnd If\nEnd Function\n"
     u"Public Function Use()\nDim v\nv = 1\nInc v\nUse = v\nEnd Function\nEnd Class\n"
     u"Set mm = New M\nx = 4\nmm.Inc x\nout.Print x, mm.Fact(5), mm.Use()",
     "5,120,2"},
    {"GetRef", u"Function Twice(x)\nTwice = x * 2\nEnd Function\nSet f = GetRef(\"Twice\")\nout.Print f(21)", "42"},
};

const Case kBuiltins[] = {
    {"conversions", u"out.Print CBool(1), CByte(200), CDbl(\"1.5\"), CInt(2.5), CInt(3.5), CLng(\"12\"), CStr(12.25)",
     "True,200,1.5,2,4,12,12.25"},
    {"CCur and CSng", u"out.Print TypeName(CCur(1.5)), TypeName(CSng(1.5)), TypeName(CDate(1))", "Currency,Single,Date"},
    {"Is functions", u"Dim a(1)\nout.Print IsArray(a), IsDate(\"1/2/2000\"), IsEmpty(e), IsNull(Null), IsNumeric(\"12\"), IsNumeric(\"x\"), IsObject(out)",
     "True,True,True,True,True,False,True"},
    {"TypeName and VarType", u"out.Print TypeName(\"\"), TypeName(1.5), TypeName(True), TypeName(Nothing), TypeName(out), VarType(\"\"), VarType(Array())",
     "String,Double,Boolean,Nothing,Object,8,8204"},
    {"characters", u"out.Print Asc(\"A\"), AscW(\"a\"), Chr(66), ChrW(67)", "65,97,B,C"},
    {"InStr", u"out.Print InStr(\"hello\", \"l\"), InStr(3, \"hello\", \"l\"), InStr(5, \"hello\", \"l\"), InStr(1, \"ABC\", \"b\", 1), InStrRev(\"hello\", \"l\")",
     "3,3,0,2,4"},
    {"case and slices", u"out.Print LCase(\"AbC\"), UCase(\"aBc\"), Left(\"abcd\", 2), Right(\"abcd\", 2), Mid(\"abcdef\", 2, 3), Mid(\"abc\", 2), Len(\"abc\")",
     "abc,ABC,ab,cd,bcd,bc,3"},
    {"trimming", u"out.Print \"[\" & LTrim(\"  a \") & \"]\", \"[\" & RTrim(\" a  \") & \"]\", \"[\" & Trim(\"  a  \") & \"]\"",
     "[a ],[ a],[a]"},
    {"Replace", u"out.Print Replace(\"a-b-c\", \"-\", \"+\"), Replace(\"aAa\", \"a\", \"x\", 1, -1, 1), Replace(\"a-b-c\", \"-\", \"\", 1, 1)",
     "a+b+c,xxx,ab-c"},
    {"Space String StrComp StrReverse", u"out.Print \"[\" & Space(2) & \"]\", String(3, \"z\"), StrComp(\"a\", \"b\"), StrComp(\"A\", \"a\", 1), StrReverse(\"abc\")",
     "[  ],zzz,-1,0,cba"},
    {"Split and Join", u"p = Split(\"a,b,c\", \",\")\nout.Print UBound(p), p(1), Join(p, \"-\"), UBound(Split(\"\"))", "2,b,a-b-c,-1"},
    {"Filter", u"out.Print Join(Filter(Array(\"ab\", \"cd\", \"xb\"), \"b\"), \",\"), Join(Filter(Array(\"ab\", \"cd\"), \"b\", False), \",\")",
     "ab,xb,cd"},
    {"Escape and Unescape", u"out.Print Escape(\"a b&c\"), Unescape(\"a%20b%26c\")", "a%20b%26c,a b&c"},
    {"maths", u"out.Print Abs(-3), Fix(-2.5), Int(-2.5), Sgn(-4), Sqr(16), Round(2.5), Round(3.14159, 2), Exp(0), Log(1)",
     "3,-2,-3,-1,4,2,3.14,1,0"},
    {"trigonometry", u"out.Print Sin(0), Cos(0), Tan(0), Atn(0)", "0,1,0,0"},
    {"Hex and Oct", u"out.Print Hex(255), Hex(-1), Oct(8)", "FF,FFFF,10"},
    {"Rnd stays in range", u"Randomize 1\nx = Rnd\nout.Print x >= 0 And x < 1", "True"},
    {"date parts", u"d = DateSerial(2024, 2, 29)\nout.Print Year(d), Month(d), Day(d), Weekday(d), MonthName(2), WeekdayName(1)",
     "2024,2,29,5,February,Sunday"},
    {"DateSerial rolls over", u"d = DateSerial(2023, 13, 1)\nout.Print Year(d), Month(d)", "2024,1"},
    {"DateAdd and DateDiff", u"d = DateSerial(2024, 1, 31)\nout.Print Month(DateAdd(\"m\", 1, d)), Day(DateAdd(\"m\", 1, d)), DateDiff(\"d\", d, DateAdd(\"d\", 10, d)), DateDiff(\"yyyy\", #1/1/2000#, #1/1/2010#)",
     "2,29,10,10"},
    {"DatePart", u"d = #3/15/2024 10:20:30#\nout.Print DatePart(\"q\", d), DatePart(\"y\", d), DatePart(\"h\", d)", "1,75,10"},
    {"dates as texts follow the pinned format", u"out.Print CStr(DateSerial(2026, 12, 25)), CStr(#1/2/2000 13:45:10#), FormatDateTime(#1/2/2000#, vbShortDate), CDate(\"25.12.2026\") = DateSerial(2026, 12, 25)",
     "25.12.2026,02.01.2000 13:45:10,02.01.2000,True"},
    {"numbers as texts", u"out.Print CStr(1 / 3), CStr(1E+20), CStr(0.000015), CStr(-2.5), 1.5 & \"\"", "0.333333333333333,1E+20,1.5E-05,-2.5,1.5"},
    {"TimeSerial", u"t = TimeSerial(1, 30, 0)\nout.Print Hour(t), Minute(t)", "1,30"},
    {"Array LBound UBound", u"a = Array(1, 2, 3)\nout.Print LBound(a), UBound(a), a(2)", "0,2,3"},
    {"ScriptEngine", u"out.Print ScriptEngine, ScriptEngineMajorVersion >= 5", "VBScript,True"},
    {"vb constants", u"out.Print Len(vbCrLf), vbTextCompare, vbString, vbYesNo", "2,1,8,4"},
    {"RegExp Test and Replace", u"Set re = New RegExp\nre.Pattern = \"(\\d+)-(\\d+)\"\nout.Print re.Test(\"a 12-34\"), re.Replace(\"1-2 3-4\", \"$2+$1\")\n"
     u"re.Global = True\nout.Print re.Replace(\"1-2 3-4\", \"$2+$1\")\nre.Pattern = \"abc\"\nre.IgnoreCase = True\nout.Print re.Test(\"xABCx\")",
     "True,2+1 3-4|2+1 4+3|True"},
    {"RegExp Execute and SubMatches", u"Set re = New RegExp\nre.Pattern = \"(\\w)(\\d)\"\nre.Global = True\nSet ms = re.Execute(\"a1 b2 c3\")\n"
     u"out.Print ms.Count, ms(1).Value, ms(1).FirstIndex, ms.Item(2).SubMatches(0)\ns = \"\"\nFor Each m In ms\ns = s & m & \";\"\nNext\nout.Print s",
     "3,b2,3,c|a1;b2;c3;"},
    {"RegExp refuses an unclosed group", u"Set re = New RegExp\nre.Pattern = \"(\"\nOn Error Resume Next\nx = re.Test(\"a\")\nout.Print Err.Number",
     "5020"},
    {"GetObject is refused for what is not registered", u"On Error Resume Next\nSet x = GetObject(\"c:\\a.txt\")\nout.Print Err.Number", "429"},
    {"FormatNumber", u"out.Print FormatNumber(1234.5, 2), FormatNumber(0.5, 0), FormatPercent(0.25, 0)", "1 234.50,0,25%"},
};

// SetUp has prepared the engine for the first case, so Fresh comes after each run. Without it,
// procedures, constants, classes and variables of one case would be visible to the next; several
// cases define Inc or F, for instance.
TEST_F(VbsTest, Statements) {
  for (const Case& c : kStatements) {
    // EXPECT rather than ASSERT, so one wrong case does not hide the others; the case's name tells
    // which one failed.
    EXPECT_EQ(Run(c.Code), c.Expected) << c.Name;
    Fresh();
  }
}

// Works like the statement table. Fresh matters here because many cases reuse short names such as
// d, x and re, and a value left over could mask a failed assignment.
TEST_F(VbsTest, Builtins) {
  for (const Case& c : kBuiltins) {
    EXPECT_EQ(Run(c.Code), c.Expected) << c.Name;
    Fresh();
  }
}

}  // namespace
