// VBScript against host objects: the Invoke each syntactic form makes,
// by-reference arguments, errors with their numbers and positions, and the
// Script Control's members (Run, Eval, Reset, Timeout) on this engine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/com/Activation.h"
#include "platform/script/ScriptControl.h"
#include "platform/win/MessageBoxes.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::IntVariant;
using scripttest::RecordingObject;
using scripttest::VectorEnum;
using scripttest::TextOf;
using scripttest::TextVariant;

// Lossy on purpose: a unit from 128 up becomes '?', which is enough because the texts compared in
// these tests are plain ASCII.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Holds copies, not a pointer to the control's error object, so an entry stays readable after a
// later error or a Reset.
struct Reported {
  std::string Source, Description, Text;
  LONG Number = 0, Line = 0, Column = 0;
};

// Each test gets a fresh VBScript control with one recording host object known to scripts as `o`.
// The fixture owns one reference to that object and checks at the end that it is the last one
// left.
class VbsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the language is chosen, so a failure in any later step lands in `errors`. A
    // test that expects one error checks for a size of exactly 1, which also catches double
    // reporting.
    control.OnError = [this](script::ScriptControl& c) {
      const script::ScriptError& e = c.Error();
      errors.push_back({Narrow(e.Source()), Narrow(e.Description()), Narrow(e.Text()), e.Number(), e.Line(),
                        e.Column()});
    };
    ASSERT_EQ(control.SetLanguage(u"VBScript"), S_OK);
    // The Script Control's value for no time limit. The timeout test sets a limit of its own; the
    // others must not fail because a machine is slow.
    control.SetTimeout(-1);
    obj = RecordingObject::Create();
    ASSERT_EQ(control.AddObject(u"o", obj), S_OK);
  }
  void TearDown() override {
    // The order matters: Reset makes the engine drop its references, then clearing `props` drops
    // those the object holds on itself after `Set o.p = o`. Only then does a count of 1 prove that
    // nothing leaked.
    EXPECT_EQ(control.Reset(), S_OK);
    obj->props.clear();  // a put of the object itself holds it
    EXPECT_EQ(obj->refs, 1u) << "the engine keeps no reference after Reset";
    obj->Release();
  }
  void Add(std::u16string_view code) {
    // A failed ASSERT here returns from this helper only; the calling test goes on. The streamed
    // text names the script error behind the failure.
    ASSERT_EQ(control.AddCode(code), S_OK) << (errors.empty() ? "" : errors.back().Description);
  }
  // The HRESULT is dropped, so a failed expression shows only through `errors` or through an
  // unexpected value in the caller's comparison.
  com::Variant Eval(std::u16string_view e) {
    com::Variant r;
    control.Eval(e, r.get());
    return r;
  }

  script::ScriptControl control;
  // A raw pointer with one counted reference, given back in TearDown.
  RecordingObject* obj = nullptr;
  std::vector<Reported> errors;
};

// One statement and the single Invoke it must cause. `Member` may also be a marker the recorder
// writes for a name it doesn't know or for the default member.
struct ShapeCase {
  const char16_t* Script;
  const char16_t* Member;
  WORD Flags;
  // COM stores arguments last first, so `o.m(1, "a")` is listed as {VT_BSTR, VT_I2}. For a
  // property put the new value comes first, ahead of the indexes.
  std::vector<VARTYPE> ArgTypes;  // rgvarg order
  bool HasResult;
  UINT Named;
};

TEST_F(VbsBridgeTest, EachFormIsOneInvokeWithTheEngineFlags) {
  // Inside an expression the engine can't tell a method from a property, so it asks for both at
  // once. A call written as a statement asks for a method alone and passes no result pointer.
  constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // A bare variable or array element goes by reference, so the host can write to it. Brackets
  // around it, as in `o.m (v)`, or an operator, as in `v + 1`, make it a value, here VT_I2.
  constexpr VARTYPE kRef = VT_BYREF | VT_VARIANT;
  const ShapeCase cases[] = {
      {u"x = o.p", u"p", kGet, {}, true, 0},
      {u"x = o.m(1, \"a\")", u"m", kGet, {VT_BSTR, VT_I2}, true, 0},
      {u"o.m 1, 2", u"m", DISPATCH_METHOD, {VT_I2, VT_I2}, false, 0},
      {u"Call o.m(1)", u"m", DISPATCH_METHOD, {VT_I2}, false, 0},
      {u"o.m", u"m", DISPATCH_METHOD, {}, false, 0},
      {u"o.p = 5", u"p", DISPATCH_PROPERTYPUT, {VT_I2}, false, 1},
      {u"o.p(1) = \"v\"", u"p", DISPATCH_PROPERTYPUT, {VT_BSTR, VT_I2}, false, 1},
      {u"Set o.p = o", u"p", DISPATCH_PROPERTYPUTREF, {VT_DISPATCH}, false, 1},
      {u"v = 1 : o.m v", u"m", DISPATCH_METHOD, {kRef}, false, 0},
      {u"v = 1 : o.m (v)", u"m", DISPATCH_METHOD, {VT_I2}, false, 0},
      {u"v = 1 : o.m v + 1", u"m", DISPATCH_METHOD, {VT_I2}, false, 0},
      {u"v = 1 : x = o.m(v, (v))", u"m", kGet, {VT_I2, kRef}, true, 0},
      {u"Dim a(2) : o.m a(1)", u"m", DISPATCH_METHOD, {kRef}, false, 0},
      {u"o.m 40000, 1.5, -5", u"m", DISPATCH_METHOD, {VT_I2, VT_R8, VT_I4}, false, 0},
      {u"o.m True, Null, Empty, Nothing", u"m", DISPATCH_METHOD, {VT_DISPATCH, VT_EMPTY, VT_NULL, VT_BOOL}, false, 0},
      {u"o.unknown 1", u"<unknown>", DISPATCH_METHOD, {VT_I2}, false, 0},
      {u"x = o(3)", u"<value>", kGet, {VT_I2}, true, 0},
      {u"With o : .m 1 : End With", u"m", DISPATCH_METHOD, {VT_I2}, false, 0},
  };
  for (const ShapeCase& c : cases) {
    // The recorder adds up calls, so it is emptied for each case; a size of 1 then means this
    // statement made exactly one Invoke. The control itself is not reset, so variables carry over
    // between cases.
    obj->calls.clear();
    ASSERT_EQ(control.AddCode(c.Script), S_OK) << Narrow(c.Script);
    ASSERT_EQ(obj->calls.size(), 1u) << Narrow(c.Script);
    const scripttest::InvokeRecord& r = obj->Last();
    EXPECT_EQ(r.Name, c.Member) << Narrow(c.Script);
    EXPECT_EQ(r.Flags, c.Flags) << Narrow(c.Script);
    EXPECT_EQ(r.ArgTypes, c.ArgTypes) << Narrow(c.Script);
    EXPECT_EQ(r.HasResult, c.HasResult) << Narrow(c.Script);
    EXPECT_EQ(r.NamedCount, c.Named) << Narrow(c.Script);
    // A put carries the new value as its one named argument, and `Set` uses the same
    // DISPID_PROPERTYPUT even though its flag is PROPERTYPUTREF.
    if (c.Named) {
      EXPECT_EQ(r.NamedId, DISPID_PROPERTYPUT) << Narrow(c.Script);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// VBScript ignores case in its own names, but a host may not, so the engine must hand over each
// spelling unchanged and not fold the two into one.
TEST_F(VbsBridgeTest, NamesGoToTheObjectAsWritten) {
  Add(u"x = o.Width : x = o.WIDTH");
  ASSERT_EQ(obj->calls.size(), 2u);
  EXPECT_EQ(obj->calls[0].Name, u"Width");
  EXPECT_EQ(obj->calls[1].Name, u"WIDTH");
}

TEST_F(VbsBridgeTest, HostWritesBackIntoVariablesElementsAndParameters) {
  obj->members[u"Fill"] = [](DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
    // The first argument as written sits at the highest index, since `rgvarg` is reversed.
    VARIANT& a = p->rgvarg[p->cArgs - 1];
    // An argument passed by value fails the call, so the test can't pass unless a real reference
    // arrives.
    if (a.vt != (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    // Frees what the variable held before the type is overwritten; a string there would otherwise
    // leak.
    VariantClear(a.pvarVal);
    a.pvarVal->vt = VT_I4;
    a.pvarVal->lVal = 77;
    return S_OK;
  };
  // Covers three targets: a variable, an array element and a parameter. The last is a chain: `x`
  // in S refers to the caller's `w`, so 77 must pass through the parameter and replace the 0 in
  // `w`.
  Add(u"Dim v, a(1)\no.Fill v\no.Fill a(1)\nSub S(x)\no.Fill x\nEnd Sub\nw = 0\nS w\n"
      u"Function Res()\nRes = v & \",\" & a(1) & \",\" & w\nEnd Function");
  EXPECT_EQ(TextOf(*Eval(u"Res()")), u"77,77,77");
}

// The reverse direction: a script assigns to its parameters and the host's own storage changes. `a
// = a + 1` turns 41 into 42 before `b = "out"` fails, and that first write stays although the run
// fails as a whole.
TEST_F(VbsBridgeTest, ScriptParametersWriteThroughTheHostsReferences) {
  Add(u"Sub Ev(a, b)\na = a + 1\nb = \"out\"\nEnd Sub");
  VARIANT first, second;
  VariantInit(&first);
  VariantInit(&second);
  first.vt = VT_I4;
  first.lVal = 41;
  LONG typed = 0;
  // Run takes its array in written order, element 0 for `a` and element 1 for `b`, unlike
  // `rgvarg`.
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  auto* data = static_cast<VARIANT*>(args->pvData);
  data[0].vt = VT_BYREF | VT_VARIANT;
  data[0].pvarVal = &first;
  data[1].vt = VT_BYREF | VT_I4;
  data[1].plVal = &typed;
  EXPECT_NE(control.Run(u"Ev", args, nullptr), S_OK) << "a text into a Long reference is a type mismatch";
  EXPECT_EQ(first.lVal, 42);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 13);
  // Destroying the array leaves the targets of its by-reference elements alone, so `first` is
  // still cleared separately.
  SafeArrayDestroy(args);
  VariantClear(&first);
  VariantClear(&second);
}

TEST_F(VbsBridgeTest, RunPassesTheArrayInOrderAndAnswersTheResult) {
  Add(u"Function Cat(a, b, c)\nCat = a & b & c\nEnd Function");
  // The array's lower bound is 1, not 0, so Run must take its range from the array. Starting at 0
  // would miss or shift elements, and the result would not be "123".
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  for (LONG i = 1; i <= 3; ++i) {
    com::Variant v = IntVariant(i);
    // SafeArrayPutElement stores a copy, so `v` may go out of scope on each turn.
    SafeArrayPutElement(args, &i, v.get());
  }
  com::Variant result;
  // The function is declared as `Cat` and called as `cat`: Run finds names without regard to case.
  EXPECT_EQ(control.Run(u"cat", args, result.get()), S_OK);
  EXPECT_EQ(TextOf(*result), u"123");
  SafeArrayDestroy(args);
  EXPECT_NE(control.Run(u"Missing", nullptr, nullptr), S_OK);
}

TEST_F(VbsBridgeTest, HostErrorsAreRunTimeErrorsScriptsCanTrap) {
  obj->members[u"Fail"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO* info) {
    // With DISP_E_EXCEPTION the script sees the `scode` unchanged as Err.Number, and the
    // description with it. A plain failure such as DISP_E_MEMBERNOTFOUND is translated instead,
    // here to 438.
    info->scode = MakeHResult(0x80040123u);
    info->bstrDescription = com::AllocBstr(u"host says no");
    return DISP_E_EXCEPTION;
  };
  obj->members[u"Gone"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; };
  Add(u"On Error Resume Next\no.Fail\nn = Err.Number : d = Err.Description\nErr.Clear\no.Gone\nm = Err.Number");
  EXPECT_EQ(Eval(u"n")->lVal, static_cast<LONG>(0x80040123u));
  EXPECT_EQ(TextOf(*Eval(u"d")), u"host says no");
  EXPECT_EQ(Eval(u"m")->lVal, 438);
  // Errors trapped by On Error Resume Next must not reach the host's OnError.
  EXPECT_TRUE(errors.empty());
  // Lines count from 1 and columns from 0, so `o.Fail` after two blanks on the second line is
  // reported at 2, 2. The reported text keeps the indent.
  EXPECT_NE(control.AddCode(u"x = 1\n  o.Fail"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Description, "host says no");
  EXPECT_EQ(errors[0].Line, 2);
  EXPECT_EQ(errors[0].Column, 2);
  EXPECT_EQ(errors[0].Text, "  o.Fail");
  errors.clear();
  // The `o` is the ninth character, hence column 8. Engine errors such as the division by zero in
  // the next test are placed at the start of the statement instead.
  EXPECT_NE(control.AddCode(u"x = 1 + o.Fail()"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Column, 8) << "a host call's failure is placed at the call";
}

struct ErrorCase {
  const char16_t* Code;
  const char* Source;
  LONG Number;
  const char* Description;
  LONG Line, Column;
};

// Run-time errors here point to the start of the failing statement; many compile errors point into
// it, so `x = (1 + 2` is reported at column 10, just past its end. An error inside a class method
// belongs to the line in the method (3), not to the calling line (7).
TEST_F(VbsBridgeTest, ErrorsCarryTheirNumbersLinesAndColumns) {
  // The source tells the two phases apart, except that Err.Raise puts in the source the script
  // gives it.
  const char* rt = "Microsoft VBScript runtime error";
  const char* ce = "Microsoft VBScript compilation error";
  const ErrorCase cases[] = {
      {u"x = 1\ny = \"a\" * 2", rt, 13, "Type mismatch", 2, 0},
      {u"Dim a(2)\n  a(5) = 1", rt, 9, "Subscript out of range", 2, 2},
      {u"x = 1 / 0", rt, 11, "Division by zero", 1, 0},
      {u"x = 5\nx.Foo", rt, 424, "Object required", 2, 0},
      {u"Option Explicit\nDim a\nb = 1", rt, 500, "Variable is undefined: 'b'", 3, 0},
      {u"Sub S(a)\nEnd Sub\nS 1, 2", rt, 450, "Wrong number of arguments or invalid property assignment: 'S'", 3, 0},
      {u"Nope 1", rt, 13, "Type mismatch: 'Nope'", 1, 0},
      {u"x = CInt(\"99999\")", rt, 6, "Overflow", 1, 0},
      {u"x = Mid(\"a\", 0)", rt, 5, "Invalid procedure call or argument", 1, 0},
      {u"x = DateAdd(\"m\", 2.2E+112, #1/2/2000#)", rt, 5, "Invalid procedure call or argument", 1, 0},
      {u"x = DateAdd(\"yyyy\", -1E+300, #1/2/2000#)", rt, 5, "Invalid procedure call or argument", 1, 0},
      {u"Err.Raise 1234, \"src\", \"why\"", "src", 1234, "why", 1, 0},
      {u"x = (1 + 2", ce, 1006, "Expected ')'", 1, 10},
      {u"If x Then\nx = 1\n", ce, 1014, "Expected 'End'", 3, 0},
      {u"For i = 1 To\nNext", ce, 1023, "Expected expression", 1, 12},
      {u"x = \"open", ce, 1033, "Unterminated string constant", 1, 4},
      {u"x = 1 2", ce, 1025, "Expected end of statement", 1, 6},
      {u"Do\nx = 1\nWend", ce, 1019, "Expected 'Loop'", 3, 0},
      {u"x = 1 $ 2", ce, 1032, "Invalid character", 1, 6},
      {u"Exit For", ce, 1039, "Invalid 'exit' statement", 1, 0},
      {u"o.m(1, 2)", ce, 1044, "Cannot use parentheses when calling a Sub", 1, 0},
      {u"Dim a\nDim a", ce, 1041, "Name redefined", 2, 4},
      {u"Set x = New Nowhere", rt, 506, "Class not defined: 'Nowhere'", 1, 0},
      {u"Class C\nPublic Sub M\nx = 1 / 0\nEnd Sub\nEnd Class\nSet obj = New C\nobj.M", rt, 11, "Division by zero", 3, 0},
      {u"Class C\nPublic Sub M\nEnd Sub", ce, 1014, "Expected 'End'", 3, 7},
  };
  for (const ErrorCase& c : cases) {
    // Names defined by one case must not reach the next. Reset also drops the host objects, so `o`
    // is added again, while the language stays set.
    ASSERT_EQ(control.Reset(), S_OK);
    ASSERT_EQ(control.AddObject(u"o", obj), S_OK);
    errors.clear();
    EXPECT_NE(control.AddCode(c.Code), S_OK) << Narrow(c.Code);
    ASSERT_EQ(errors.size(), 1u) << Narrow(c.Code);
    const Reported& e = errors[0];
    EXPECT_EQ(e.Source, c.Source) << Narrow(c.Code);
    EXPECT_EQ(e.Number, c.Number) << Narrow(c.Code);
    EXPECT_EQ(e.Description, c.Description) << Narrow(c.Code);
    EXPECT_EQ(e.Line, c.Line) << Narrow(c.Code);
    EXPECT_EQ(e.Column, c.Column) << Narrow(c.Code);
  }
}

// The whole text is compiled before its first statement runs, so the valid `o.m 1` on the first
// line must leave no recorded call.
TEST_F(VbsBridgeTest, ASyntaxErrorStopsTheWholeTextBeforeAnyOfItRuns) {
  EXPECT_NE(control.AddCode(u"o.m 1\nx = (\n"), S_OK);
  EXPECT_TRUE(obj->calls.empty());
  EXPECT_EQ(control.Run(u"Later", nullptr, nullptr), DISP_E_UNKNOWNNAME);
}

// Each AddCode is compiled by itself, yet sees the variables and procedures of the earlier ones: 1
// plus two calls of Bump gives 3.
TEST_F(VbsBridgeTest, ChunksShareOneGlobalScope) {
  Add(u"Dim total\ntotal = 1");
  Add(u"Sub Bump\ntotal = total + 1\nEnd Sub");
  Add(u"Bump : Bump");
  EXPECT_EQ(Eval(u"total")->iVal, 3);
  // In Eval an `=` compares and doesn't assign, so this yields True and leaves `total` alone.
  EXPECT_EQ(Eval(u"total * 2 = 6")->boolVal, VARIANT_TRUE);
}


TEST_F(VbsBridgeTest, ForEachWalksAHostCollection) {
  obj->members[u"<newenum>"] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    // The enumerator is handed over as a bare IUnknown, so the engine has to ask it for the
    // enumeration interface itself. The reference made by `new` passes to the result.
    result->vt = VT_UNKNOWN;
    result->punkVal = new VectorEnum({IntVariant(1), TextVariant(u"two"), IntVariant(3)});
    return S_OK;
  };
  Add(u"s = \"\"\nFor Each e In o\ns = s & e & \";\"\nNext");
  EXPECT_EQ(TextOf(*Eval(u"s")), u"1;two;3;");
  EXPECT_EQ(obj->calls[0].Flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  // An object without an enumerator must give error 451 at the loop, not the 438 that a missing
  // member gives elsewhere.
  obj->members[u"<newenum>"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; };
  errors.clear();
  EXPECT_NE(control.AddCode(u"For Each e In o\nNext"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 451);
}

TEST_F(VbsBridgeTest, AHostsTypedArrayIsIndexedAndWalked) {
  obj->members[u"Names"] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    // The elements are BSTRs, not VARIANTs, so the engine must wrap each one when it indexes or
    // walks the array.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
      BSTR b = com::AllocBstr(i ? u"two" : u"one");
      SafeArrayPutElement(sa, &i, b);
      // The array took its own copy of the string, so the local one is freed here.
      SysFreeString(b);
    }
    result->vt = VT_ARRAY | VT_BSTR;
    result->parray = sa;
    return S_OK;
  };
  // `n(1)` gives "two", the walk then adds "one" and "two" in order, and UBound is 1 for two
  // elements counted from 0.
  Add(u"n = o.Names\ns = n(1) & \":\"\nFor Each x In o.Names\ns = s & x\nNext\nu = UBound(n)");
  EXPECT_EQ(TextOf(*Eval(u"s")), u"two:onetwo");
  EXPECT_EQ(Eval(u"u")->lVal, 1);
}

TEST_F(VbsBridgeTest, TimeoutInterruptsLongLoopsAndOnErrorDoesNotCatchIt) {
  // If the time limit were an ordinary error, On Error Resume Next would swallow it and SpinCaught
  // would simply carry on with its loop.
  Add(u"Sub Spin\nDo\nLoop\nEnd Sub\nSub SpinCaught\nOn Error Resume Next\nFor i = 1 To 2000000000\nNext\nEnd Sub");
  control.SetTimeout(100);
  for (const char16_t* name : {u"Spin", u"SpinCaught"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(control.Run(name, nullptr, nullptr), S_OK);
    // Five seconds leaves a wide margin over the 100 ms limit, so a busy machine doesn't fail the
    // test, while a loop that is never stopped would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(errors.size(), 2u);
}

// The engine is entered again while an outer Eval is still waiting for the host: the inner call
// gives 42, and the outer one must still be able to add its 1.
TEST_F(VbsBridgeTest, HostCallsBackIntoTheEngine) {
  obj->members[u"Again"] = [this](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    com::Variant r;
    control.Eval(u"Twice(21)", r.get());
    // The result pointer is null when a script calls the member as a statement.
    if (result) VariantCopy(result, r.get());
    return S_OK;
  };
  Add(u"Function Twice(x)\nTwice = x * 2\nEnd Function");
  com::Variant r = Eval(u"o.Again() + 1");
  EXPECT_EQ(r->vt, VT_I2);
  EXPECT_EQ(r->iVal, 43);
}

TEST_F(VbsBridgeTest, HostileTextsAreCompileErrorsNeverACrash) {
  // Nesting this deep would exhaust the native stack in a parser that recurses without a limit, so
  // it must be refused by depth. The open Ifs and the chain of Nots test the same for statements
  // and operators.
  std::u16string deep(100000, u'(');
  std::u16string deepIf;
  for (int i = 0; i < 5000; ++i) deepIf += u"If x Then\n";
  // A 1 followed by 5000 zeros is beyond the range of a Double.
  std::u16string huge = u"x = 1" + std::u16string(5000, u'0');
  std::u16string longName = u"x" + std::u16string(300, u'a') + u" = 1";
  std::u16string nots;
  for (int i = 0; i < 100000; ++i) nots += u"Not ";
  // The blanks contain no syntax that could fail, so only their length can be refused. The ReDim
  // asks for 2^31 elements in each of two dimensions, 2^62 in all; at 16 bytes or more each, the
  // byte count no longer fits 64 bits.
  const std::u16string texts[] = {u"x = " + deep, deepIf, huge, longName, u"x = " + nots + u"1",
                                  u"x = #99/99/9999#", u"x = &HFFFFFFFFF", std::u16string(17 * 1024 * 1024, u' '),
                                  u"ReDim a(2147483647, 2147483647)"};
  for (const std::u16string& t : texts) {
    errors.clear();
    EXPECT_NE(control.AddCode(t), S_OK) << Narrow(t.substr(0, 40));
    // One failure gives one report, however many Ifs were left open.
    EXPECT_EQ(errors.size(), 1u);
  }
  // Recursion through deep expressions runs out of its stack budget first.
  std::u16string open(90, u'('), close(90, u')');
  errors.clear();
  // Each level of recursion also carries 90 nested brackets, so the stack is used up after far
  // fewer calls than in the plain recursion of Deeper below. Both must end in error 28.
  Add(u"Function Nest(n)\nNest = " + open + u"Nest(n + 1)" + close + u"\nEnd Function");
  EXPECT_NE(control.Run(u"Nest", nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 28);
  errors.clear();
  // Forty doublings of two characters would make 2^41 characters, so the engine has to give up on
  // the way with error 14, out of memory.
  EXPECT_NE(control.AddCode(u"s = \"ab\"\nFor i = 1 To 40\ns = s & s\nNext"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 14);
  errors.clear();
  Add(u"Function Deeper(n)\nDeeper = Deeper(n + 1)\nEnd Function");
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  EXPECT_NE(control.Run(u"Deeper", args, nullptr), S_OK);
  SafeArrayDestroy(args);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 28);
  errors.clear();
  // While Keep runs, `x` refers to an element of the global array `a`. Assigning 1 to `a` would
  // free that storage under the reference, so the assignment is refused with error 10.
  EXPECT_NE(control.AddCode(u"Sub Keep(x)\na = 1\nEnd Sub\nDim a(2)\nKeep a(1)"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 10) << "an array an argument points into stays";
}

// A host may drop its last hold on the control from inside a call the control is making. The
// running AddCode must still return normally, and the engine must have let go of the host object
// by then.
TEST(VbsControl, DestroyedDuringACallFinishesThatCallSafely) {
  auto control = std::make_unique<script::ScriptControl>();
  control->SetLanguage(u"VBScript");
  RecordingObject* host = RecordingObject::Create();
  // The handler lives in the host object, which the test keeps alive, so destroying the control
  // doesn't destroy the function that is running.
  host->members[u"Kill"] = [&control](DISPPARAMS*, VARIANT*, EXCEPINFO*) {
    control.reset();
    return S_OK;
  };
  control->AddObject(u"host", host);
  // The smart pointer is already empty when AddCode returns, so the call is made through a plain
  // pointer taken beforehand.
  script::ScriptControl* raw = control.get();
  EXPECT_EQ(raw->AddCode(u"host.Kill\nx = 1 + 1"), S_OK);
  EXPECT_FALSE(control);
  EXPECT_EQ(host->refs, 1u);
  host->Release();
}

TEST_F(VbsBridgeTest, ScriptObjectsCrossTheBridgeAndHostsCallThem) {
  // A script object is stored in the host through `Set o.Keep` and then used like any COM object:
  // its name lookup ignores case, and Sum sees the field X of its own instance.
  Add(u"Class Pt\nPublic X\nPublic Function Sum(a, b)\nSum = a + b + X\nEnd Function\nEnd Class\n"
      u"Set p = New Pt\np.X = 1\nSet o.Keep = p");
  com::Variant kept = obj->props[u"Keep"];
  ASSERT_EQ(kept->vt, VT_DISPATCH);
  IDispatch* p = kept->pdispVal;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(u"sum")};
  DISPID id = 0;
  ASSERT_EQ(p->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  // Reversed as COM requires, so `b` is at index 0. The result is 20 + 10 + 1 = 31.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 10;  // b
  args[1].vt = VT_I4;
  args[1].lVal = 20;  // a
  DISPPARAMS params;
  params.rgvarg = args;
  params.cArgs = 2;
  com::Variant result;
  EXCEPINFO info;
  ASSERT_EQ(p->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, result.get(), &info, nullptr),
            S_OK);
  EXPECT_EQ(result->lVal, 31);
  // The host's references go first, so that `held`, fetched anew, is the one that keeps the object
  // alive past the Reset.
  obj->props.clear();
  kept = com::Variant();
  // Once the engine is gone the object answers nothing, and is still released safely.
  com::Variant held(*Eval(u"p"));
  control.Reset();
  IDispatch* orphan = held->pdispVal;
  EXPECT_EQ(orphan->GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_UNEXPECTED);
}

// A class factory that counts its references, so the test can show that both the class table and
// the engine gave theirs back. It starts with the creator's reference.
class MakingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      AddRef();
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The count is copied first because `refs` no longer exists after `delete this`.
    ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    RecordingObject* made = RecordingObject::Create();
    made->props[u"Name"] = TextVariant(u"made");
    // QueryInterface takes the caller's reference and the Release after it drops the one from
    // Create. If the interface is refused, that same Release frees the object.
    HRESULT hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
};

TEST_F(VbsBridgeTest, CreateObjectAndGetObjectUseTheClassTableOnly) {
  const CLSID kClass = com::GuidOf("{7A1C2E3D-4B5F-4A6E-8C7D-9E0F1A2B3C4D}");
  auto* factory = new MakingFactory();
  DWORD cookie = 0;
  // The table holds its own reference to the factory until the cookie is revoked.
  ASSERT_EQ(CoRegisterClassObject(kClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  com::RegisterProgID(u"Nuvo.VbsTest", kClass);
  // The ProgID is found whatever its case. GetObject with its first argument left out also obtains
  // an object through the factory, so each call adds one "made".
  EXPECT_EQ(TextOf(*Eval(u"CreateObject(\"nuvo.vbstest\").Name & GetObject(, \"Nuvo.VbsTest\").Name")), u"mademade");
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(control.AddCode(u"Set x = CreateObject(\"No.Such.Thing\")"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Number, 429);
  // Revoking drops the table's reference, which must happen before the count is compared with 1.
  // Removing the ProgID keeps the name from being seen by later tests.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  com::UnregisterProgID(u"Nuvo.VbsTest");
  EXPECT_EQ(factory->refs, 1u);
  factory->Release();
}

TEST_F(VbsBridgeTest, MsgBoxGoesThroughTheClassLibrarysBoxes) {
  std::vector<win::TMessageBoxRequest> shown;
  win::TMessageBoxResponders responders([&](const win::TMessageBoxRequest& r) { shown.push_back(r); });
  // This responder answers in place of a user, so no box waits for a click; 6 is the Windows code
  // for Yes. `shown` stays empty because the request never gets past it.
  responders.Push([](const win::TMessageBoxRequest&) { return 6; });
  com::Variant answer = Eval(u"MsgBox(\"Sure?\", vbYesNo + vbQuestion, \"Title\")");
  EXPECT_EQ(answer->iVal, 6);
  ASSERT_EQ(responders.Shown().size(), 1u);
  EXPECT_EQ(responders.Shown()[0].Text, "Sure?");
  EXPECT_EQ(responders.Shown()[0].Caption, "Title");
  // vbYesNo is 4 and vbQuestion is 32, so their sum reaches the box unchanged as 36.
  EXPECT_EQ(responders.Shown()[0].Flags, 36u);
  EXPECT_TRUE(shown.empty());
}

TEST_F(VbsBridgeTest, MembersOfAnObjectAddedWithThemAreNamesOfTheirOwn) {
  RecordingObject* app = RecordingObject::Create();
  app->props[u"Title"] = TextVariant(u"app");
  // The third argument makes the object's members usable without a prefix: `Title` reads, `Caption
  // =` puts and `Show 1` calls a method on `app`.
  ASSERT_EQ(control.AddObject(u"app", app, true), S_OK);
  Add(u"Dim t, Local\nt = Title\nCaption = \"c\"\nShow 1\nLocal = 2");
  EXPECT_EQ(TextOf(*Eval(u"t")), u"app");
  EXPECT_EQ(TextOf(*app->props[u"Caption"]), u"c");
  bool shown = false;
  for (const auto& c : app->calls) shown |= c.Name == u"Show" && c.Flags == DISPATCH_METHOD;
  EXPECT_TRUE(shown);
  // A variable the script declares itself wins over the object's members, so assigning to `Local`
  // must not cause any Invoke.
  for (const auto& c : app->calls) EXPECT_NE(c.Name, u"Local");
  control.Reset();
  app->props.clear();
  EXPECT_EQ(app->refs, 1u);
  app->Release();
}

// Err and the function reference from GetRef are objects of the engine that a host can keep. After
// Reset they must still exist as COM objects but fail each call, as the state they would use is
// gone.
TEST_F(VbsBridgeTest, EngineObjectsAHostKeepsAnswerNothingOnceTheEngineIsGone) {
  Add(u"Function F()\nF = 1\nEnd Function\nSet o.E = Err\nSet o.F = GetRef(\"F\")");
  com::Variant err = obj->props[u"E"], fn = obj->props[u"F"];
  obj->props.clear();
  control.Reset();
  for (const com::Variant& kept : {err, fn}) {
    ASSERT_EQ(kept->vt, VT_DISPATCH);
    DISPPARAMS none;
    com::Variant out;
    EXCEPINFO info;
    EXPECT_NE(kept->pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                     out.get(), &info, nullptr),
              S_OK);
    // Frees any strings that the failed call left in the structure.
    ClearExcepInfo(&info);
  }
}

TEST(VbsControl, ResetKeepsTheLanguage) {
  script::ScriptControl control;
  ASSERT_EQ(control.SetLanguage(u"vbscript"), S_OK);
  ASSERT_EQ(control.AddCode(u"Dim x : x = 2"), S_OK);
  ASSERT_EQ(control.Reset(), S_OK);
  com::Variant r;
  // After Reset the undeclared `x` reads as Empty, not 2, which shows the old variable is gone.
  // TypeName is a VBScript function, so the second half proves the language is still set.
  ASSERT_EQ(control.Eval(u"IsEmpty(x) And TypeName(1) = \"Integer\"", r.get()), S_OK);
  EXPECT_EQ(r->boolVal, VARIANT_TRUE);
}

}  // namespace
