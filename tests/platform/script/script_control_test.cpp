/*
 * Runs scripts through ScriptControl and checks both directions of the bridge between the script
 * engine and COM objects of the host. Scripts see a RecordingObject as o; it records the Invoke
 * calls it gets, and its props and members decide what it answers. Failures arrive through OnError
 * and are copied into a list, so a test can compare the returned HRESULT, the report and the
 * recorded calls. Where references are counted, the order matters: empty the recorder, Reset the
 * control, check for one reference, then Release.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::DispatchVariant;
using scripttest::IntVariant;
using scripttest::RecordingObject;
using scripttest::TextOf;
using scripttest::TextVariant;

// A copy taken inside OnError, because the control's own error object can be cleared or
// overwritten while a test still wants to compare what was reported.
struct ReportedError {
  std::u16string Source, Description, Text;
  LONG Line = 0, Column = 0;
};

// TearDown checks the references of obj alone. A test that creates further host objects has to
// count and release them itself, usually after a Reset of its own.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control.OnError = [this](script::ScriptControl& c) {
      const script::ScriptError& e = c.Error();
      errors.push_back({e.Source(), e.Description(), e.Text(), e.Line(), e.Column()});
    };
    ASSERT_EQ(control.SetLanguage(u"JScript"), S_OK);
    // -1 turns the time limit off, so slow runs are not cut short; the timeout tests set a limit
    // themselves.
    control.SetTimeout(-1);
    obj = RecordingObject::Create();
    ASSERT_EQ(control.AddObject(u"o", obj), S_OK);
  }
  void TearDown() override {
    // Reset is refused while a script runs, so S_OK also shows that no run was left open. The one
    // reference expected next is the one from Create.
    EXPECT_EQ(control.Reset(), S_OK);
    EXPECT_EQ(obj->refs, 1u) << "the engine keeps no reference after Reset";
    obj->Release();
  }

  // The HRESULT is dropped, so a failure shows in the value and in errors. The text may hold
  // several statements; the value is then that of the last expression evaluated, as in unknown =
  // 5; unknown.
  com::Variant Eval(std::u16string_view expression) {
    com::Variant result;
    control.Eval(expression, result.get());
    return result;
  }
  std::u16string EvalText(std::u16string_view expression) { return TextOf(*Eval(expression)); }
  // A failed ASSERT_EQ leaves this helper but not the test that called it, so the test runs on
  // without the code.
  void Add(std::u16string_view code) { ASSERT_EQ(control.AddCode(code), S_OK) << ErrorText(); }
  std::string ErrorText() const {
    if (errors.empty()) return "";
    std::string s;
    for (char16_t c : errors.back().Description) s += static_cast<char>(c);
    return s;
  }

  script::ScriptControl control;
  RecordingObject* obj = nullptr;
  std::vector<ReportedError> errors;
};

// ---- the Invoke shapes ----------------------------------------------------------

struct ShapeCase {
  const char16_t* Script;
  WORD Flags;
  // COM passes arguments last to first, and the value of a put comes before them: o.m(1, 'b') =
  // 2.5 gives VT_R8, VT_BSTR, VT_I4.
  std::vector<VARTYPE> ArgTypes;  // rgvarg order
  bool HasResult;
  bool NamedPut;
};

class InvokeShapes : public ScriptTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(InvokeShapes, EachAccessIsOneInvoke) {
  const ShapeCase& c = GetParam();
  RecordingObject* other = RecordingObject::Create();
  control.AddObject(u"other", other);
  Add(c.Script);
  // Last() needs a recorded call, so the test stops here if there is none. The exact count also
  // rules out a get followed by a separate call, or an access made twice.
  ASSERT_EQ(obj->calls.size(), 1u);
  const scripttest::InvokeRecord& r = obj->Last();
  EXPECT_EQ(r.Flags, c.Flags);
  EXPECT_EQ(r.ArgTypes, c.ArgTypes);
  EXPECT_EQ(r.HasResult, c.HasResult);
  // The state on entry has a meaning only if the engine passed a result pointer; it must then
  // point to an empty VARIANT.
  if (c.HasResult) {
    EXPECT_TRUE(r.ResultWasEmpty);
  }
  // A property put marks its new value as the single named argument with the id
  // DISPID_PROPERTYPUT; other kinds of access name none.
  EXPECT_EQ(r.NamedCount, c.NamedPut ? 1u : 0u);
  if (c.NamedPut) {
    EXPECT_EQ(r.NamedId, DISPID_PROPERTYPUT);
  }
  other->Release();
}

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kPutRef = DISPATCH_PROPERTYPUTREF;

// Three rules explain the rows. A call whose value is used gets METHOD with GET if it has
// arguments, since the host may treat it as a method or an indexed property; without arguments it
// gets METHOD alone. A call whose value is thrown away gets METHOD and no result pointer, also
// inside parentheses, after void or left of a comma. A put adds PUTREF when the value is an
// object.
INSTANTIATE_TEST_SUITE_P(
    Table, InvokeShapes,
    ::testing::Values(ShapeCase{u"var x = o.p;", kGet, {}, true, false},
                      ShapeCase{u"var x = o.m(1, 'b');", kMethod | kGet, {VT_BSTR, VT_I4}, true, false},
                      ShapeCase{u"var x = o.m();", kMethod, {}, true, false},
                      ShapeCase{u"o.m(1);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"o.m(1)\r\n", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"o.p = 5;", kPut, {VT_I4}, false, true},
                      ShapeCase{u"o.p = other;", kPut | kPutRef, {VT_DISPATCH}, false, true},
                      ShapeCase{u"o.m(1, 'b') = 2.5;", kPut, {VT_R8, VT_BSTR, VT_I4}, false, true},
                      ShapeCase{u"o.m() = 1;", kPut, {VT_I4}, false, true},
                      ShapeCase{u"o['m'](1);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"var x = o['m'](1);", kMethod | kGet, {VT_I4}, true, false},
                      ShapeCase{u"if (o.m(1)) {}", kMethod | kGet, {VT_I4}, true, false},
                      ShapeCase{u"var f = function () { return o.m(1); }; f();", kMethod | kGet, {VT_I4}, true,
                                false},
                      ShapeCase{u"o.unknown(1);", kMethod, {VT_I4}, false, false},
                      // Values thrown away: the call is a statement call.
                      ShapeCase{u"(o.m(1), 2);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"var x = (o.m(1), 2);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"var f = function () { return o.m(1), 2; }; f();", kMethod, {VT_I4}, false,
                                false},
                      ShapeCase{u"void o.m(1);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"var x = void o.m(1);", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"(o.m(1));", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"((o.m(1)))\r\n", kMethod, {VT_I4}, false, false},
                      ShapeCase{u"(o.p) = 5;", kPut, {VT_I4}, false, true}));

TEST_F(ScriptTest, CommaOperandsOfAStatementAreStatements) {
  // The whole comma expression is a statement, so its last operand is thrown away too. In x =
  // (o.a(1), o.b(2)) the second call would be a value call instead.
  Add(u"o.a(1), o.b(2);");
  ASSERT_EQ(obj->calls.size(), 2u);
  EXPECT_EQ(obj->calls[0].Flags, kMethod);
  EXPECT_FALSE(obj->calls[0].HasResult);
  EXPECT_EQ(obj->calls[1].Flags, kMethod);
}

TEST_F(ScriptTest, NamesGoToTheObjectAsWrittenAndUnknownIdsAreInvoked) {
  // The capital letters must reach GetIDsOfNames unchanged. For a name the object answers with
  // DISPID_UNKNOWN, the engine still calls Invoke with that id and leaves the refusal to the host.
  Add(u"o.SomeName(1); o.unknown;");
  ASSERT_EQ(obj->calls.size(), 2u);
  EXPECT_EQ(obj->calls[0].Name, u"SomeName");
  EXPECT_EQ(obj->calls[1].Id, DISPID_UNKNOWN);
}

TEST_F(ScriptTest, EvaluatedTextGoesThroughTheSameRewrite) {
  // The value of eval is that of its last expression, so o.m(1); in the text is a value call and
  // gets METHOD with GET, although the same line in AddCode is a statement call. The text in f
  // must also see the local: 2 + 1 gives 3.
  Add(u"function f() { var local = 2; return eval('local + 1'); }\r\neval('o.m(1);');");
  ASSERT_EQ(obj->calls.size(), 1u);
  EXPECT_EQ(obj->calls[0].Flags, kMethod | kGet);
  com::Variant result;
  ASSERT_EQ(control.Run(u"f", nullptr, result.get()), S_OK);
  EXPECT_EQ(result->lVal, 3);
  // Text that cannot be parsed has to raise a SyntaxError inside the script, where catch can take
  // it, and not end the run.
  EXPECT_EQ(EvalText(u"try { eval('a ='); 'no' } catch (e) { e.name }"), u"SyntaxError");
}

TEST_F(ScriptTest, ChainedCallsInvokeInSourceOrder) {
  RecordingObject* inner = RecordingObject::Create();
  obj->props[u"child"] = DispatchVariant(inner);
  // The value of o.child() is needed to go on, so that call gets a result pointer; the m call at
  // the end of the chain is a statement and gets none.
  Add(u"o.child().m(1, 2);");
  ASSERT_EQ(obj->calls.size(), 1u);
  EXPECT_EQ(obj->calls[0].Flags, kMethod);
  EXPECT_TRUE(obj->calls[0].HasResult);
  ASSERT_EQ(inner->calls.size(), 1u);
  EXPECT_EQ(inner->calls[0].Flags, kMethod);
  EXPECT_FALSE(inner->calls[0].HasResult);
  // Both the props entry and the engine can hold inner, so both let go before the count. Reset
  // also removes o, which is why the usual setup is repeated afterwards.
  obj->props.clear();
  control.Reset();
  EXPECT_EQ(inner->refs, 1u);
  inner->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, ScriptFunctionsAndMethodsStayPlain) {
  // The rewriter cannot tell script objects from host objects, so counter.next(2) goes through the
  // same helper and must still set this. 1 + 2 plus 2 * 3 is 9, and joining 'b' makes it text.
  Add(u"var counter = { n: 1, next: function (k) { return this.n + k; } };\r\n"
      u"function twice(x) { return 2 * x; }");
  EXPECT_EQ(Eval(u"counter.next(2) + twice(3) + 'abc'.charAt(1)")->vt, VT_BSTR);
  EXPECT_EQ(EvalText(u"counter.next(2) + twice(3) + 'abc'.charAt(1)"), u"9b");
  EXPECT_TRUE(obj->calls.empty());
}

TEST_F(ScriptTest, AddMembersMakesTheMembersGlobals) {
  RecordingObject* app = RecordingObject::Create();
  app->props[u"Name"] = TextVariant(u"app");
  ASSERT_EQ(control.AddObject(u"app", app, true), S_OK);
  // The four uses cover a read, a statement call, a write and a value call. f names helper before
  // any chunk defines it, which works because free names are looked up when the function runs.
  Add(u"var n = Name; DoIt(1); Title = 'x'; var k = Compute(2);\r\n"
      u"function f(p) { var local = p; return local + helper(); }");
  Add(u"function helper() { return Name; }");
  // Counted before f runs, since helper then reads Name once more.
  ASSERT_EQ(app->calls.size(), 4u);
  EXPECT_EQ(app->calls[0].Name, u"Name");
  EXPECT_EQ(app->calls[0].Flags, kGet);
  EXPECT_EQ(app->calls[1].Name, u"DoIt");
  EXPECT_EQ(app->calls[1].Flags, kMethod);
  EXPECT_FALSE(app->calls[1].HasResult);
  EXPECT_EQ(app->calls[2].Name, u"Title");
  EXPECT_EQ(app->calls[2].Flags, kPut);
  EXPECT_EQ(app->calls[2].NamedId, DISPID_PROPERTYPUT);
  EXPECT_EQ(app->calls[3].Flags, kMethod | kGet);
  EXPECT_EQ(app->calls[3].ArgTypes, std::vector<VARTYPE>{VT_I4});

  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG index = 0;
  com::Variant one = IntVariant(1);
  // SafeArrayPutElement stores a copy, so the local variant and the array are freed separately;
  // the array stays the caller's after Run.
  SafeArrayPutElement(args, &index, one.get());
  com::Variant result;
  ASSERT_EQ(control.Run(u"f", args, result.get()), S_OK);
  SafeArrayDestroy(args);
  EXPECT_EQ(TextOf(*result), u"1app");
  // Names no one has: read is an error, write makes a global.
  EXPECT_EQ(EvalText(u"try { unknown; 'no' } catch (e) { e.message }"), u"'unknown' is undefined");
  // A write to a name that neither the script nor a member has creates a script global, which the
  // second statement reads back.
  EXPECT_EQ(Eval(u"unknown = 5; unknown")->lVal, 5);
  EXPECT_EQ(EvalText(u"Math.max(1, 2) + typeof JSON"), u"2object");
  EXPECT_TRUE(obj->calls.empty());
  app->calls.clear();
  app->props.clear();
  control.Reset();
  EXPECT_EQ(app->refs, 1u);
  app->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

// With an AddMembers object present, free names are looked up at run time;
// the language around them works as without one.
TEST_F(ScriptTest, FreeNamesLookedUpAtRunTimeKeepTheLanguage) {
  RecordingObject* app = RecordingObject::Create();
  app->props[u"Name"] = TextVariant(u"app");
  ASSERT_EQ(control.AddObject(u"app", app, true), S_OK);
  // inner comes into being only when eval runs, so the rewriter cannot know it as declared; the
  // run-time lookup has to find the local.
  Add(u"function declaredByEval() { eval('var inner = 3'); return inner; }");
  const struct {
    const char16_t* Expression;
    const char16_t* Expected;
  } cases[] = {
      {u"typeof new Date(0)", u"object"},
      {u"new Date(0).getTime() + ''", u"0"},
      {u"typeof new String('a') + (new String('a') instanceof String)", u"objecttrue"},
      {u"typeof new Number(1)", u"object"},
      {u"new Boolean(false) ? 'truthy' : 'falsy'", u"truthy"},
      {u"typeof new Object", u"object"},
      {u"(new Object) instanceof Object ? 'yes' : 'no'", u"yes"},
      {u"typeof(unknown)", u"undefined"},
      {u"typeof Compute(1) + typeof !Compute(2)", u"undefinedboolean"},
      // typeof of a member is the type of its value; of a global, the global's.
      {u"typeof Name + typeof (Name) + typeof Math + typeof\r\nName", u"stringstringobjectstring"},
      {u"with ({}) { typeof Name + typeof unknown }", u"stringundefined"},
      // Steps and compound assignments read and write the member.
      {u"Count = 5; Count++; ++Count; (Count) += 10; Count -= 1; var r = Count--; '' + r + ',' + Count", u"16,15"},
      {u"Label = 'a'; Label += 'b'; Label", u"ab"},
      {u"typeof ((unknown)) + typeof unknown", u"undefinedundefined"},
      {u"var y; (y) = 'p'; y", u"p"},
      {u"((z)) = 'q'; z", u"q"},
      {u"(Title) = 't'; 'ok'", u"ok"},
      {u"undefined = 6; NaN = 1; Infinity = 2; typeof undefined + isNaN(NaN)", u"undefinedtrue"},
      {u"declaredByEval() + ''", u"3"},
      {u"with ({ a: 'with' }) { a + Name }", u"withapp"},
      {u"with ({ Name: 'own' }) { Name }", u"own"},
      {u"var wo = { k: 1 }; with (wo) { k = 2; Title = 'w2'; } wo.k + Title + (wo.Title === undefined)",
       u"2w2true"},
      {u"with ({}) { undefined = 5; } typeof undefined", u"undefined"},
      {u"var calls = { n: 1, get: function () { return this.n; } }; with (calls) { get() + String(Name) }",
       u"1app"},
  };
  // The cases share one engine and run in order, so globals and members set by one are still there
  // for the next. In the Count case the values are 5, 6, 7, 17 and 16; r takes 16 and Count ends
  // at 15. Errors are cleared for each case so that a message belongs to its own expression.
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(EvalText(c.Expression), c.Expected) << ::testing::PrintToString(std::u16string(c.Expression))
                                                  << ErrorText();
  }
  // The with object had no Title, so the assignment had to go past it to the member; this is the
  // value left by that case.
  EXPECT_EQ(TextOf(*app->props[u"Title"]), u"w2");
  // A host object's property set inside with is still one put.
  obj->calls.clear();
  Add(u"with (o) { p = 5; }");
  ASSERT_EQ(obj->calls.size(), 1u);
  EXPECT_EQ(obj->calls[0].Flags, kPut);
  obj->calls.clear();
  obj->props.clear();
  app->calls.clear();
  app->props.clear();
  control.Reset();
  EXPECT_EQ(app->refs, 1u);
  app->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

// Text handed to eval runs in its caller's scope: the names it does not
// declare are the caller's (locals, with objects) before the members.
TEST_F(ScriptTest, EvalTextSeesTheScopeAroundItBeforeTheMembers) {
  RecordingObject* app = RecordingObject::Create();
  app->props[u"Name"] = TextVariant(u"app");
  ASSERT_EQ(control.AddObject(u"app", app, true), S_OK);
  // Eval text is rewritten apart from the function around it, so locals such as a or w look
  // undeclared there and must be found through the scope chain. steps goes from 1 over 2 and 12 to
  // 13; old gets the value before the step, 4, while v is left at 3. In hides the local Name wins
  // over the member.
  Add(u"function local() { var a = 5; return eval('a'); }\r\n"
      u"function hides() { var Name = 'local'; return eval('Name'); }\r\n"
      u"function steps() { var c = 1; eval('c++; c += 10; ++c'); return c; }\r\n"
      u"function old() { var v = 4; var was = eval('v--'); return was + ',' + v; }\r\n"
      u"function writes() { var w; eval('w = 7'); return w; }\r\n"
      u"function nested() { var d = 'deep'; return eval('(function () { return d; })()'); }\r\n"
      u"function calls() { var sq = function (x) { return x * x; }; return eval('sq(3)'); }\r\n"
      u"function kinds() { var q = 1; return eval('typeof q + typeof Name + typeof nothing'); }\r\n"
      u"function missing() { try { return eval('unknown'); } catch (e) { return e.message; } }\r\n"
      u"function outer() { var o1 = 'o'; return (function () { return eval('o1 + Name'); })(); }");
  const struct {
    const char16_t* Expression;
    const char16_t* Expected;
  } cases[] = {
      {u"local() + ''", u"5"},
      {u"with ({ b: 2 }) { eval('b') + '' }", u"2"},
      {u"with ({ b: 2 }) { eval('b = 3; b++; b') + '' }", u"4"},
      {u"var wo = { t: 1 }; with (wo) { eval('t++; t *= 3'); } wo.t + ''", u"6"},
      {u"eval('Name')", u"app"},
      {u"hides()", u"local"},
      {u"steps() + ''", u"13"},
      {u"old()", u"4,3"},
      {u"writes() + ''", u"7"},
      {u"nested()", u"deep"},
      {u"calls() + ''", u"9"},
      {u"kinds()", u"numberstringundefined"},
      {u"missing()", u"'unknown' is undefined"},
      {u"outer()", u"oapp"},
      // A member is still read, stepped and written from eval text.
      {u"eval('Count = 1; Count++; Count += 2; ++Count') + ',' + Count", u"5,5"},
      {u"eval('var g1 = 8'); g1 + ''", u"8"},
      {u"with ({}) { Steps = 1; Steps++; Steps += 2; --Steps; } Steps + ''", u"3"},
  };
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(EvalText(c.Expression), c.Expected) << ::testing::PrintToString(std::u16string(c.Expression))
                                                  << ErrorText();
  }
  // Read from the host's side: 1, stepped to 2, plus 2, stepped again gives 5, so the eval text
  // wrote to the member and made no script variable beside it.
  EXPECT_EQ(app->props[u"Count"]->lVal, 5);
  control.Reset();
  EXPECT_EQ(app->refs, 1u);
  app->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, AssigningToAParenthesisedNameWorks) {
  // No object with global members is present here, so this covers the plain path. Writing to
  // undefined has no effect, since the global is read-only in the language.
  EXPECT_EQ(EvalText(u"var y; (y) = 'a'; ((w)) = 'b'; y + w"), u"ab");
  EXPECT_EQ(EvalText(u"undefined = 6; typeof undefined"), u"undefined");
}

TEST_F(ScriptTest, DirectivesStayDirectivesUnderTheTimeCheck) {
  // this is undefined only in a strict function, so it tells whether the inserted time check left
  // the directive in first place. In the second case the line break alone ends the directive. In
  // the last one 'a' is the start of an expression that goes on in the next line.
  EXPECT_EQ(Eval(u"(function () { 'use strict'; return this === undefined; })()")->boolVal, VARIANT_TRUE);
  EXPECT_EQ(Eval(u"(function () { 'use strict'\r\n return this === undefined; })()")->boolVal, VARIANT_TRUE);
  EXPECT_EQ(Eval(u"(function () { return this === undefined; })()")->boolVal, VARIANT_FALSE);
  EXPECT_EQ(Eval(u"(function () { 'a'\r\n.length })() === undefined")->boolVal, VARIANT_TRUE);
}

TEST_F(ScriptTest, NewNestedBeyondTheLimitIsACompileErrorNotACrash) {
  std::u16string deep = u"x = ";
  // A parser that follows each new by recursion would use up the stack here, so depth has to be
  // limited and reported.
  for (int i = 0; i < 40000; ++i) deep += u"new ";
  deep += u"Object;";
  EXPECT_NE(control.AddCode(deep), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Description, u"Expression too complex");
  // Joining 40001 empty elements puts 40000 separators between them, which gives the same nesting
  // depth as the loop above. Through eval the refusal is an exception the script can catch.
  EXPECT_EQ(EvalText(u"try { eval(new Array(40001).join('new ') + 'Object'); 'no' } catch (e) { e.name }"),
            u"SyntaxError");
}

// ---- values ----------------------------------------------------------------------

TEST_F(ScriptTest, ScriptValuesReachTheHostAsVariants) {
  // The expected types read from the end, as in rgvarg, so Args[12] is the 7 and Args[0] the Date.
  // 3000000000 does not fit VT_I4, whose top value is 2147483647, and -0 stays VT_R8 because an
  // integer has no negative zero. undefined becomes VT_EMPTY and null VT_NULL.
  Add(u"o.m(7, -2147483648, 2.5, 3000000000, -0, 's', true, null, undefined, {}, [1], function () {}, new Date());");
  ASSERT_EQ(obj->calls.size(), 1u);
  const std::vector<VARTYPE> expected = {VT_DISPATCH, VT_DISPATCH, VT_DISPATCH, VT_DISPATCH, VT_EMPTY,
                                         VT_NULL,     VT_BOOL,     VT_BSTR,     VT_R8,       VT_R8,
                                         VT_R8,       VT_I4,       VT_I4};
  EXPECT_EQ(obj->Last().ArgTypes, expected);
  EXPECT_EQ(TextOf(*obj->Last().Args[7]), u"s");
  EXPECT_EQ(obj->Last().Args[6]->boolVal, VARIANT_TRUE);
  EXPECT_EQ(obj->Last().Args[12]->lVal, 7);
}

// Make builds the value when its case runs; Label only names the case in a failure message.
struct BackCase {
  const char* Label;
  std::function<com::Variant()> Make;
  const char16_t* Expected;  // the script's description of the value
};

TEST_F(ScriptTest, HostValuesReachTheScript) {
  Add(u"function describe(v) { if (v instanceof Date) return 'date ' + v.getFullYear() + '-' + (v.getMonth() + 1) + '-' + v.getDate() + ' ' + v.getHours() + ':' + v.getMinutes();\r\n"
      u"  return (v === null ? 'null' : typeof v) + ' ' + v; }");
  // Static, so the lambda without captures can use it and the pointer in the variant stays valid
  // after the lambda returns.
  static LONG byRefTarget = 12;
  const BackCase cases[] = {
      {"empty", [] { return com::Variant(); }, u"undefined undefined"},
      {"null",
       [] {
         com::Variant v;
         v->vt = VT_NULL;
         return v;
       },
       u"null null"},
      {"null bstr",
       [] {
         com::Variant v;
         v->vt = VT_BSTR;
         return v;
       },
       u"string "},
      {"i4", [] { return IntVariant(-5); }, u"number -5"},
      {"i2",
       [] {
         com::Variant v;
         v->vt = VT_I2;
         v->iVal = 300;
         return v;
       },
       u"number 300"},
      {"r8",
       [] {
         com::Variant v;
         v->vt = VT_R8;
         v->dblVal = 0.25;
         return v;
       },
       u"number 0.25"},
      {"bool",
       [] {
         com::Variant v;
         v->vt = VT_BOOL;
         v->boolVal = VARIANT_TRUE;
         return v;
       },
       u"boolean true"},
      {"byref i4",
       [] {
         com::Variant v;
         v->vt = VT_BYREF | VT_I4;
         v->plVal = &byRefTarget;
         return v;
       },
       u"number 12"},
      {"date",
       [] {
         com::Variant v;
         v->vt = VT_DATE;
         // The whole part counts days from 30 December 1899, and 0.75 of a day is 18 hours.
         // getMonth starts at 0, which describe corrects by adding 1.
         v->date = 45000.75;  // 2023-03-15 18:00
         return v;
       },
       u"date 2023-3-15 18:0"},
      {"null dispatch", [] { return DispatchVariant(nullptr); }, u"null null"},
      {"date beyond the calendar",
       [] {
         com::Variant v;
         v->vt = VT_DATE;
         // Too far out for a script Date, so the script must get an invalid one whose parts are
         // NaN.
         v->date = 1e300;
         return v;
       },
       u"date NaN-NaN-NaN NaN:NaN"},
      {"date that is no number",
       [] {
         com::Variant v;
         v->vt = VT_DATE;
         v->date = std::nan("");
         return v;
       },
       u"date NaN-NaN-NaN NaN:NaN"},
      {"text", [] { return TextVariant(u"\u0416x"); }, u"string \u0416x"},
  };
  for (const BackCase& c : cases) {
    obj->props[u"v"] = c.Make();
    EXPECT_EQ(EvalText(u"describe(o.v)"), c.Expected) << c.Label << ": " << ErrorText();
  }
  obj->props.clear();
}

// Values the script only passes on come back as the types they came in.
TEST_F(ScriptTest, HostValuesPassedBackKeepTheirTypes) {
  com::Variant date;
  date->vt = VT_DATE;
  date->date = 45000.75;
  com::Variant early;
  early->vt = VT_DATE;
  // Before the day zero the fraction still counts forward: -1.25 is one day back and then 06:00,
  // not 18:00 two days back. A plain multiplication into milliseconds would get this wrong.
  early->date = -1.25;
  com::Variant money;
  money->vt = VT_CY;
  money->cyVal.int64 = 123456789012345;  // 12345678901.2345
  com::Variant nullText;
  nullText->vt = VT_BSTR;
  const com::Variant* values[] = {&date, &early, &money, &nullText};
  for (const com::Variant* v : values) {
    SCOPED_TRACE((*v)->vt);
    obj->props[u"v"] = *v;
    obj->calls.clear();
    // This makes four calls: get, take, get, take. The two take calls are at indexes 1 and 3; the
    // second passes the value through a script variable first.
    Add(u"o.take(o.v); var kept = o.v; o.take(kept);");
    ASSERT_EQ(obj->calls.size(), 4u);
    for (size_t k : {size_t(1), size_t(3)}) {
      const VARIANT& got = *obj->calls[k].Args.at(0);
      ASSERT_EQ(got.vt, (*v)->vt);
      if (got.vt == VT_DATE) {
        EXPECT_DOUBLE_EQ(got.date, (*v)->date);
      } else if (got.vt == VT_CY) {
        EXPECT_EQ(got.cyVal.int64, (*v)->cyVal.int64);
      } else {
        // A null BSTR counts as empty text, but it must come back as null and not as a newly
        // allocated empty string.
        EXPECT_EQ(got.bstrVal, nullptr);
      }
    }
  }
  // The values still work as the script's own.
  obj->props[u"v"] = money;
  // Currency holds ten-thousandths in an integer, so times 10000 the script must arrive at the
  // stored number; the comparisons check that it acts as a number in arithmetic.
  EXPECT_EQ(Eval(u"Math.round(o.v * 10000) === 123456789012345 && o.v > 1 && o.v + 1 > o.v")->boolVal, VARIANT_TRUE);
  obj->props[u"v"] = date;
  EXPECT_EQ(Eval(u"o.v.getFullYear()")->lVal, 2023);
  obj->props.clear();
  obj->calls.clear();
}

TEST_F(ScriptTest, TheSameHostObjectIsTheSameScriptObject) {
  RecordingObject* inner = RecordingObject::Create();
  obj->props[u"child"] = DispatchVariant(inner);
  // === compares identity, so both reads must yield one script object for the same COM pointer,
  // and not a new wrapper each time.
  EXPECT_EQ(Eval(u"o.child === o.child")->boolVal, VARIANT_TRUE);
  // Handed back, a host object is its own pointer.
  Add(u"o.take(o.child);");
  ASSERT_EQ(obj->Last().ArgTypes, std::vector<VARTYPE>{VT_DISPATCH});
  EXPECT_EQ(obj->Last().Args[0]->pdispVal, static_cast<IDispatch*>(inner));
  // The recorded call keeps a copy of its argument, and props holds the object as well; both must
  // go before the count can fall to one.
  obj->props.clear();
  obj->calls.clear();
  control.Reset();
  EXPECT_EQ(inner->refs, 1u);
  inner->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, ScriptObjectsComeBackAsThemselvesAndAnswerTheHost) {
  Add(u"var a = { n: 5, add: function (x, y) { return this.n + x + y; } };\r\n"
      u"o.keep = a;\r\n"
      u"function isSame() { return o.keep === a; }");
  EXPECT_EQ(Eval(u"isSame()")->boolVal, VARIANT_TRUE);
  // Borrowed from props, which keeps the reference; a must not be used once props is cleared.
  IDispatch* a = obj->props[u"keep"]->pdispVal;
  ASSERT_NE(a, nullptr);
  // LPOLESTR is not const, so the name needs a writable buffer.
  std::u16string name = u"add";
  LPOLESTR names[1] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // Filled in reverse, so x is 10 and y is 2. With this bound to the script object the sum is 5 +
  // 10 + 2 = 17; a lost this would not give a number.
  args[0].vt = VT_I4;  // y
  args[0].lVal = 2;
  args[1].vt = VT_I4;  // x
  args[1].lVal = 10;
  DISPPARAMS params{args, nullptr, 2, 0};
  com::Variant result;
  ASSERT_EQ(a->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(result->vt, VT_I4);
  EXPECT_EQ(result->lVal, 17);
  // Lets go of the script object while the engine is still there, before TearDown calls Reset.
  obj->props.clear();
}

TEST_F(ScriptTest, HostCallsAScriptFunctionThroughItsValue) {
  obj->members[u"callBack"] = [](DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
    IDispatch* f = p->rgvarg[0].pdispVal;
    // A bitwise copy out of a temporary, which works because an integer variant owns nothing; text
    // or an object would be freed with the temporary.
    VARIANT arg = *IntVariant(20).get();
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // A script function is called through its default member, DISPID_VALUE, and its result goes
    // straight into the outer result: 20 + 1 = 21.
    return f->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  };
  EXPECT_EQ(Eval(u"o.callBack(function (x) { return x + 1; })")->lVal, 21);
}

TEST_F(ScriptTest, ArgumentCopiesAreFreedWhateverTheCalleeLeftInThem) {
  RecordingObject* arg = RecordingObject::Create();
  control.AddObject(u"arg", arg);
  obj->members[u"scribble"] = [](DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
    // The callee releases the object and leaves its own text in the slot, so the engine has to
    // clear what the variant holds after the call, not what it put there before.
    VariantClear(&p->rgvarg[0]);
    p->rgvarg[0].vt = VT_BSTR;
    p->rgvarg[0].bstrVal = com::AllocBstr(u"callee's own");
    return S_OK;
  };
  // Taken after AddObject, so the engine's own hold on arg is part of the number.
  ULONG before = arg->refs;
  Add(u"o.scribble(arg); o.m(arg); var x = o.m(arg);");
  obj->calls.clear();  // the recorder's own copies
  EXPECT_EQ(arg->refs, before);
  control.Reset();
  EXPECT_EQ(arg->refs, 1u);
  arg->Release();
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, HostResultsAreReleasedWhenTheScriptDropsThem) {
  std::vector<RecordingObject*> made;
  obj->members[u"make"] = [&made](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    RecordingObject* m = RecordingObject::Create();
    made.push_back(m);
    // Two references: one from Create that made keeps for the check, and one that passes to the
    // caller with the result.
    m->AddRef();
    result->vt = VT_DISPATCH;
    result->pdispVal = m;
    return S_OK;
  };
  Add(u"for (var i = 0; i < 20000; i++) { var t = o.make(); t.p = i; }");
  // An object whose count is back at 1 has been dropped by the engine. Each pass of the loop
  // overwrites t, so most could go early; a quarter is enough to show collection before Reset,
  // without fixing when it happens.
  size_t released = 0;
  for (RecordingObject* m : made) released += m->refs == 1;
  EXPECT_GT(released, made.size() / 4) << "the collector runs during a run";
  // The lambda refers to the local vector made, so it is removed before that vector goes out of
  // scope.
  obj->members.clear();
  control.Reset();
  for (RecordingObject* m : made) {
    EXPECT_EQ(m->refs, 1u);
    m->Release();
  }
  control.SetLanguage(u"JScript");
  control.AddObject(u"o", obj);
}

// ---- errors ---------------------------------------------------------------------

TEST_F(ScriptTest, CompileErrorReportsOriginalLineAndColumn) {
  // The first line holds a call that grows when rewritten, yet the report must give the position
  // and text as typed. Columns count from 0: the unexpected semicolon in the second line stands at
  // 9.
  EXPECT_NE(control.AddCode(u"var a = o.m(1);\r\nvar b = (;\r\n"), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 2);
  EXPECT_EQ(errors[0].Column, 9);
  EXPECT_EQ(errors[0].Text, u"var b = (;");
  EXPECT_EQ(errors[0].Source, u"JScript compilation error");
  EXPECT_FALSE(errors[0].Description.empty());
  EXPECT_EQ(control.Error().Line(), 2);
  control.Error().Clear();
  EXPECT_EQ(control.Error().Line(), 0);
  EXPECT_TRUE(control.Error().Description().empty());
}

TEST_F(ScriptTest, SyntaxErrorsTable) {
  struct Case {
    const char16_t* Code;
    LONG Line, Column;
  };
  // An open string or comment is reported where it starts, an unexpected token where it stands,
  // and a missing brace at the end of the text: the third line, column 0. The last row is refused
  // although o.m(1) = 2 is a valid put, because a call cannot take a compound assignment.
  const Case cases[] = {
      {u"x = 'abc", 1, 4},
      {u"a = 1;\nb = 2 +;", 2, 7},
      {u"function f( {\r\n}", 1, 12},
      {u"/* open", 1, 0},
      {u"if (a) {\n  b();\n", 3, 0},
      {u"o.m(1) += 2;", 1, 7},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_NE(control.AddCode(c.Code), S_OK);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, c.Line) << ErrorText();
    EXPECT_EQ(errors[0].Column, c.Column) << ErrorText();
  }
}

TEST_F(ScriptTest, RuntimeErrorReportsLineAndText) {
  // The unknown name compiles and fails only when f runs. The reported text keeps its indent,
  // which makes column 2 match the start of the name.
  Add(u"function f() {\r\n  var x = 1;\r\n  notDefinedAnywhere(x);\r\n}\r\n");
  EXPECT_NE(control.Run(u"f", nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 3);
  EXPECT_EQ(errors[0].Column, 2);
  EXPECT_EQ(errors[0].Text, u"  notDefinedAnywhere(x);");
  EXPECT_EQ(errors[0].Description, u"'notDefinedAnywhere' is undefined");
  EXPECT_EQ(errors[0].Source, u"JScript runtime error");
}

TEST_F(ScriptTest, RuntimeErrorLinesTable) {
  struct Case {
    const char16_t* Body;  // the body of f, from line 2
    LONG Line;
  };
  const Case cases[] = {
      {u"  var a = null;\r\n  a.m();", 3},
      {u"  var a;\r\n  var b = a.p;", 3},
      {u"  var a = {};\r\n\r\n  a.nothing(1);", 4},
      {u"  throw new Error('mine');", 2},
      {u"  var x = 1;\r\n  x.y.z = 2;", 3},
      {u"  var a = {};\r\n  a.m(1) = 2;", 3},
      {u"  new Enumerator(1);", 2},
      {u"  var v = 1;\r\n  o.missing = 1; v = o.failGet;", 3},
  };
  obj->members[u"failGet"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return E_FAIL; };
  for (const Case& c : cases) {
    errors.clear();
    control.Reset();
    std::u16string code = u"function f() {\r\n" + std::u16string(c.Body) + u"\r\n}";
    Add(code);
    EXPECT_NE(control.Run(u"f", nullptr, nullptr), S_OK);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, c.Line) << ErrorText();
  }
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, DeeplyNestedSourceIsACompileErrorNotACrash) {
  std::u16string deep(100000, u'(');
  EXPECT_NE(control.AddCode(deep), S_OK);
  std::u16string chain = u"x = o";
  for (int i = 0; i < 20000; ++i) chain += u".m()";
  // The result is left unchecked because the nesting of 20000 calls may be accepted or refused.
  // The error counted below is already there from the parentheses.
  control.AddCode(chain);  // either runs or reports; it must not hang or crash
  EXPECT_EQ(errors.size() >= 1, true);
}

TEST_F(ScriptTest, HostErrorCarriesItsDescriptionAndCallSite) {
  obj->members[u"fail"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO* info) {
    // DISP_E_EXCEPTION tells the caller to look in EXCEPINFO, so the script error takes this text
    // instead of a general message; the caller frees the BSTR.
    info->bstrDescription = com::AllocBstr(u"boom");
    info->scode = E_FAIL;
    return DISP_E_EXCEPTION;
  };
  Add(u"function f() {\r\n  var a = 1; a = o.fail(a);\r\n}");
  EXPECT_NE(control.Run(u"f", nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Description, u"boom");
  EXPECT_EQ(errors[0].Line, 2);
  // The column is that of o in o.fail, not the start of the statement at 13: the call site
  // decides.
  EXPECT_EQ(errors[0].Column, 17);
  EXPECT_EQ(errors[0].Text, u"  var a = 1; a = o.fail(a);");
}

TEST_F(ScriptTest, ScriptsCatchHostErrors) {
  obj->members[u"fail"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO* info) {
    info->bstrDescription = com::AllocBstr(u"boom");
    return DISP_E_EXCEPTION;
  };
  obj->members[u"missing"] = [](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return DISP_E_MEMBERNOTFOUND; };
  EXPECT_EQ(EvalText(u"var r; try { o.fail(); } catch (e) { r = e.description + '/' + e.message; } r"),
            u"boom/boom");
  // e.number is the HRESULT as a signed 32-bit number: DISP_E_MEMBERNOTFOUND, 0x80020003, reads as
  // -2147352573.
  EXPECT_EQ(EvalText(u"try { o.missing; 'no' } catch (e) { e.number == -2147352573 ? 'caught' : 'other' }"),
            u"caught");
  // An error the script catches is its own affair and must not reach OnError.
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTest, TheErrorStaysUntilCleared) {
  EXPECT_NE(control.Eval(u"nothing.here", nullptr), S_OK);
  // Code that runs well afterwards must not wipe the earlier error; it goes only through Clear.
  Add(u"var fine = 1;");
  EXPECT_EQ(Eval(u"fine")->lVal, 1);
  EXPECT_EQ(control.Error().Line(), 1);
  EXPECT_EQ(control.Error().Text(), u"nothing.here");
  control.Error().Clear();
  EXPECT_EQ(control.Error().Number(), S_OK);
}

TEST_F(ScriptTest, ScriptObjectsArePutByReference) {
  Add(u"o.p = {}; o.q = function () {}; o.r = 'text';");
  ASSERT_EQ(obj->calls.size(), 3u);
  EXPECT_EQ(obj->calls[0].Flags, kPut | kPutRef);
  EXPECT_EQ(obj->calls[1].Flags, kPut | kPutRef);
  EXPECT_EQ(obj->calls[2].Flags, kPut);
  // The recorder holds script objects here, in the recorded arguments and in props, so both are
  // emptied before TearDown resets the engine.
  obj->calls.clear();
  obj->props.clear();
}

TEST_F(ScriptTest, RunTakesArraysOfPlainElements) {
  Add(u"function sum(a, b) { return a + b; }");
  SAFEARRAY* args = SafeArrayCreateVector(VT_I4, 0, 2);
  LONG values[2] = {40, 2};
  // In an array of VT_I4 the element pointer is that of a LONG, not of a VARIANT, so Run has to
  // wrap each element itself.
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(args, &i, &values[i]);
  com::Variant result;
  ASSERT_EQ(control.Run(u"sum", args, result.get()), S_OK);
  EXPECT_EQ(result->lVal, 42);
  SafeArrayDestroy(args);
}

TEST_F(ScriptTest, TimeoutAlsoStopsLoopsThatCallTheHost) {
  control.SetTimeout(50);
  // The loop has no condition of its own, so the limit must be noticed between the host calls.
  Add(u"function busy() { for (var i = 0; ; i++) o.m(i); }");
  EXPECT_NE(control.Run(u"busy", nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 1);
  obj->calls.clear();
}

TEST_F(ScriptTest, UnknownProcedureIsReported) {
  // The caller gets the code for an unknown name, and the failure is reported through OnError as
  // well.
  EXPECT_EQ(control.Run(u"nothing", nullptr, nullptr), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ScriptTest, ThrownValuesAreDescribed) {
  Add(u"function f() { throw 'plain text'; }");
  EXPECT_NE(control.Run(u"f", nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  // Searches for the thrown text instead of comparing, so the wording around it stays open.
  EXPECT_NE(errors[0].Description.find(u"plain text"), std::u16string::npos);
}

// ---- control behaviour ---------------------------------------------------------------

TEST_F(ScriptTest, ChunksShareOneGlobalScope) {
  Add(u"function a() { return 1; }\r\n");
  // Runs at once and needs a from the earlier chunk: g becomes 2, and b gives 20.
  Add(u"var g = a() + 1;\r\n");
  Add(u"function b() { return g * 10; }\r\n");
  EXPECT_EQ(Eval(u"b()")->lVal, 20);
}

TEST_F(ScriptTest, RunPassesTheArrayInOrder) {
  Add(u"function f(a, b, c) { return a + '|' + b + '|' + c; }");
  // The lower bound is 1, so indexes run from 1 to 3. The first element becomes the first
  // parameter, unlike in rgvarg, where the order is reversed.
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  com::Variant values[3] = {IntVariant(1), TextVariant(u"two"), IntVariant(3)};
  for (LONG i = 0; i < 3; ++i) {
    LONG index = i + 1;
    SafeArrayPutElement(args, &index, values[i].get());
  }
  com::Variant result;
  ASSERT_EQ(control.Run(u"f", args, result.get()), S_OK);
  EXPECT_EQ(TextOf(*result), u"1|two|3");
  SafeArrayDestroy(args);

  // An array without elements calls f with no arguments, so its parameters are undefined.
  SAFEARRAY* none = SafeArrayCreateVector(VT_VARIANT, 1, 0);
  ASSERT_EQ(control.Run(u"f", none, result.get()), S_OK);
  EXPECT_EQ(TextOf(*result), u"undefined|undefined|undefined");
  SafeArrayDestroy(none);
}

TEST_F(ScriptTest, EvalGivesTheExpressionValue) {
  // Small whole numbers arrive as VT_I4, fractions as VT_R8, so the test reads lVal here and
  // dblVal in the next line.
  EXPECT_EQ(Eval(u"1 + 2")->lVal, 3);
  EXPECT_EQ(Eval(u"1 / 4")->dblVal, 0.25);
  obj->props[u"m"] = IntVariant(8);
  EXPECT_EQ(Eval(u"o.m(1)")->lVal, 8);
  EXPECT_EQ(obj->Last().Flags, kMethod | kGet);
  EXPECT_EQ(EvalText(u"JSON.stringify({a: [1, 'x'], b: null})"), u"{\"a\":[1,\"x\"],\"b\":null}");
  EXPECT_EQ(EvalText(u"'a,b'.split(',').join('-') + Math.max(2, 3) + (new Date(2020, 0, 2)).getDate()"),
            u"a-b32");
  obj->props.clear();
}

TEST_F(ScriptTest, ResetDiscardsCodeObjectsAndGlobals) {
  Add(u"var g = 5; function f() { return g; }");
  ASSERT_EQ(control.Reset(), S_OK);
  EXPECT_EQ(obj->refs, 1u);
  // The function is gone, so Run must fail, while the control itself still evaluates text without
  // a new SetLanguage.
  EXPECT_NE(control.Run(u"f", nullptr, nullptr), S_OK);
  EXPECT_EQ(EvalText(u"typeof g + typeof o"), u"undefinedundefined");
  control.AddObject(u"o", obj);
}

TEST_F(ScriptTest, HostMayCallBackIntoTheControl) {
  Add(u"function inner(x) { return x * 3; }\r\n"
      u"function outer() { return o.reenter(2) + 1; }");
  obj->members[u"reenter"] = [this](DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
    EXPECT_TRUE(control.Busy());
    // While a script is on the stack Reset would take away the engine under it, so it is refused;
    // nested Run and Eval are allowed.
    EXPECT_EQ(control.Reset(), E_UNEXPECTED);
    SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    LONG index = 0;
    SafeArrayPutElement(args, &index, &p->rgvarg[0]);
    HRESULT hr = control.Run(u"inner", args, result);
    SafeArrayDestroy(args);
    com::Variant evaluated;
    control.Eval(u"inner(1)", evaluated.get());
    EXPECT_EQ(evaluated->lVal, 3);
    return hr;
  };
  com::Variant result;
  ASSERT_EQ(control.Run(u"outer", nullptr, result.get()), S_OK);
  // inner(2) gives 6 and outer adds 1.
  EXPECT_EQ(result->lVal, 7);
  EXPECT_FALSE(control.Busy());
}

TEST_F(ScriptTest, ErrorInNestedRunReachesOnErrorAndTheOuterScript) {
  Add(u"function bad() { null.x; }\r\nfunction outer() { try { o.reenter(); return 'no'; } catch (e) { return 'caught'; } }");
  // The failed HRESULT of the nested Run becomes the host method's own result, so the outer script
  // sees it as an exception. It catches that, which leaves the one report from the nested run.
  obj->members[u"reenter"] = [this](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    return control.Run(u"bad", nullptr, result);
  };
  com::Variant result;
  ASSERT_EQ(control.Run(u"outer", nullptr, result.get()), S_OK);
  EXPECT_EQ(TextOf(*result), u"caught");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ScriptTest, TimeoutStopsALongRun) {
  control.SetTimeout(50);
  Add(u"function spin() { var i = 0; while (true) { i++; } }\r\n"
      u"function spinFor() { for (;;) {} }\r\n"
      u"function spinCaught() { while (true) { try { for (;;) {} } catch (e) {} } }");
  // spinCaught would never end if its catch could take the time-limit error, so that error must
  // pass through script handlers. The five seconds leave ample room for a slow machine.
  for (const char16_t* name : {u"spin", u"spinFor", u"spinCaught"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(control.Run(name, nullptr, nullptr), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(errors.size(), 3u);
  control.SetTimeout(-1);
  // The same control works on after three stopped runs. The sum of 0 to 99999 is 4999950000, too
  // large for VT_I4, so it is read as a double.
  EXPECT_EQ(Eval(u"(function () { var n = 0; for (var i = 0; i < 100000; i++) n += i; return n; })()")->dblVal,
            4999950000.0);
}

// Recursion that never loops: the limit is also checked when a function starts.
TEST_F(ScriptTest, TimeoutStopsRecursionWithoutLoops) {
  control.SetTimeout(200);
  // When the stack runs out, each finally or catch starts another call on the way back, so the
  // work grows exponentially without any loop. The getter needs the check at its start just as a
  // normal function does.
  Add(u"function f() { try { f(); } finally { f(); } }\r\n"
      u"function g() { try { g(); } catch (e) { g(); } }\r\n"
      u"var h = { get x() { try { return this.x; } finally { return this.x; } } };\r\n"
      u"function viaGetter() { return h.x; }");
  for (const char16_t* name : {u"f", u"g", u"viaGetter"}) {
    errors.clear();
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(control.Run(name, nullptr, nullptr), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Description, u"Script execution exceeded the time limit");
  }
  control.SetTimeout(-1);
  EXPECT_EQ(Eval(u"(function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); })(15)")->lVal, 610);
}

TEST_F(ScriptTest, LanguagesOtherThanJScriptAndVBScriptAreRefused) {
  script::ScriptControl other;
  // A refused language leaves the control without an engine, so the AddCode after it must fail
  // too.
  EXPECT_NE(other.SetLanguage(u"PerlScript"), S_OK);
  EXPECT_NE(other.AddCode(u"x = 1"), S_OK);
  script::ScriptControl vb;
  EXPECT_EQ(vb.SetLanguage(u"VBScript"), S_OK);
  EXPECT_EQ(vb.AddCode(u"x = 1"), S_OK);
}

TEST(ScriptControl, DestroyedDuringACallFinishesThatCallSafely) {
  auto control = std::make_unique<script::ScriptControl>();
  control->SetLanguage(u"JScript");
  RecordingObject* host = RecordingObject::Create();
  control->AddObject(u"o", host);
  control->AddCode(u"function f() { o.drop(); return 1 + 1; }");
  // Destroys the control while its own Run is still on the stack; the script must nevertheless go
  // on to its return.
  host->members[u"drop"] = [&control](DISPPARAMS*, VARIANT*, EXCEPINFO*) {
    control.reset();
    return S_OK;
  };
  // Taken beforehand because drop sets control to null during the call. The pointer is stale once
  // Run returns and must not be used again.
  script::ScriptControl* raw = control.get();
  com::Variant result;
  // The call in progress keeps the engine; the control's own object is gone
  // once it returns, so only the engine path is exercised here.
  raw->Run(u"f", nullptr, result.get());
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(host->refs, 1u);
  host->Release();
}

}  // namespace
