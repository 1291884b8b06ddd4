// JScript's regular expressions: the language's results for exec, test,
// match, replace, search and split, and patterns that backtrack without end
// stopped by the run's time limit.
#include <gtest/gtest.h>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {
using scripttest::TextOf;

// Shows a value with undefined, null and an array's index apart.
const char16_t kShow[] =
    u"function show(v) {\r\n"
    u"  if (v === null) return 'null';\r\n"
    u"  if (v === undefined) return 'u';\r\n"
    u"  if (v instanceof Array) {\r\n"
    u"    var p = [];\r\n"
    u"    for (var i = 0; i < v.length; i++) p.push(v[i] === undefined ? 'u' : '\"' + v[i] + '\"');\r\n"
    u"    return '[' + p.join(',') + ']' + (typeof v.index === 'number' ? '@' + v.index : '');\r\n"
    u"  }\r\n"
    u"  return String(v);\r\n"
    u"}";

// Each test gets an engine of its own, but within a test every evaluation shares it, so globals
// and the show function stay from one call to the next.
class JsRegExpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler copies the description and the number when the error is raised, so a test can
    // count errors and not just see the last one.
    control.OnError = [this](script::ScriptControl& c) {
      errors.push_back(c.Error().Description());
      numbers.push_back(c.Error().Number());
    };
    ASSERT_EQ(control.SetLanguage(u"JScript"), S_OK);
    // No time limit by default, so a slow machine cannot fail the tests on results. Tests of the
    // limit set their own.
    control.SetTimeout(-1);
    // Needs the language set first. From here on expressions can call show, which keeps undefined,
    // null and an array's index apart where plain text would blur them.
    ASSERT_EQ(control.AddCode(kShow), S_OK);
  }
  // The error handler points at this fixture, and its two vectors are destroyed before the control
  // because they are declared after it. Resetting here ends the script's state while they still
  // exist.
  void TearDown() override { control.Reset(); }

  std::u16string EvalText(std::u16string_view expression) {
    com::Variant result;
    // The status is dropped. A failed expression shows as a text that does not match, with its
    // reason in errors.
    control.Eval(expression, result.get());
    return TextOf(*result);
  }
  std::string Utf8(const std::u16string& s) {
    std::string out;
    // Only for failure messages. Each UTF-16 unit from 0x80 up becomes one '?', so a character
    // beyond U+FFFF prints as two.
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

  script::ScriptControl control;
  std::vector<std::u16string> errors;
  // Filled together with errors, so the same index in both means the same error.
  std::vector<LONG> numbers;
};

// Both texts are literals read up to their first zero unit, so a zero character in a script has to
// be written as an escape of the script.
struct Case {
  const char16_t* Expression;
  const char16_t* Expected;
};

const Case kCases[] = {
    // exec: groups, index, input, groups that took no part
    {u"show(/(a)(b)?(c)/.exec('xacz'))", u"[\"ac\",\"a\",u,\"c\"]@1"},
    {u"/(\\d+)-(\\d+)/.exec('tel 12-345').input", u"tel 12-345"},
    {u"show(/x/.exec('abc'))", u"null"},
    {u"show(/(a|b)*c/.exec('abc'))", u"[\"abc\",\"b\"]@0"},
    // lastIndex: global loops, non-global ignores it, past the end resets it
    {u"(function () { var r = /o/g, s = 'foo boo', out = [], m; while ((m = r.exec(s))) "
     u"out.push(m.index + ':' + r.lastIndex); return out.join(' ') + '|' + r.lastIndex; })()",
     u"1:2 2:3 5:6 6:7|0"},
    {u"(function () { var r = /o/; r.lastIndex = 5; return r.exec('foo').index + ',' + r.lastIndex; })()", u"1,5"},
    {u"(function () { var r = /a/g; return [r.test('aa'), r.test('aa'), r.test('aa'), r.lastIndex].join(); })()",
     u"true,true,false,0"},
    {u"(function () { var r = /a/g; r.lastIndex = 9; return r.test('aaa') + ',' + r.lastIndex; })()", u"false,0"},
    {u"(function () { var r = /a/g; r.lastIndex = 2; return String(r.exec('aaa').index); })()", u"2"},
    // lastIndex read as an integer, never below 0; left alone without the global flag
    {u"(function () { var r = /a/g, out = []; ['1', -5, 1.7, NaN, { valueOf: function () { return 2; } }, Infinity]"
     u".forEach(function (v) { r.lastIndex = v; var m = r.exec('aaaa'); "
     u"out.push((m ? m.index : 'null') + ':' + r.lastIndex); }); return out.join(' '); })()",
     u"1:2 0:1 1:2 0:1 2:3 null:0"},
    {u"(function () { var r = /a/; r.lastIndex = 'x'; return [r.test('ba'), r.exec('ba').index, r.lastIndex].join(); })()",
     u"true,1,x"},
    {u"(function () { var r = /a/g; Object.defineProperty(r, 'lastIndex', { writable: false }); "
     u"try { r.exec('a'); return 'no'; } catch (e) { return e.name; } })()",
     u"TypeError"},
    {u"(function () { var r = /a/g, out = [r.test('ab')]; Object.defineProperty(r, 'lastIndex', { writable: false }); "
     u"try { r.test('ab'); out.push('no'); } catch (e) { out.push(e.name); } out.push(r.lastIndex); "
     u"return out.join(); })()",
     u"true,TypeError,1"},
    // several expressions in turn, each with its own flags and lastIndex
    {u"(function () { var a = /o/g, b = /O/gi, c = /o/g, s = 'foo', out = []; for (var k = 0; k < 2; k++) "
     u"out.push(a.test(s) + ':' + a.lastIndex, b.exec(s).index + ':' + b.lastIndex, String(c.exec('x')) + ':' + "
     u"c.lastIndex); return out.join(' '); })()",
     u"true:2 1:2 null:0 true:3 2:3 null:0"},
    {u"(function () { var r = /y/g, s = 'x\U0001F600yy', out = []; while (r.exec(s)) out.push(r.lastIndex); "
     u"return out.join(); })()",
     u"4,5"},
    {u"[RegExp.prototype.exec.name, RegExp.prototype.test.name, RegExp.prototype.exec.length, /undefined/.test(), "
     u"typeof /1/.exec(12).input].join()",
     u"exec,test,1,true,string"},
    // match, global and not; empty matches step on
    {u"show('a1b22c333'.match(/\\d+/g))", u"[\"1\",\"22\",\"333\"]"},
    {u"show('xyz'.match(/q/g))", u"null"},
    {u"show('John Smith'.match(/(\\w+)\\s(\\w+)/))", u"[\"John Smith\",\"John\",\"Smith\"]@0"},
    {u"show('abc'.match(/x*/g))", u"[\"\",\"\",\"\",\"\"]"},
    {u"(function () { var r = /b/g; r.lastIndex = 2; 'abcb'.match(r); return String(r.lastIndex); })()", u"0"},
    {u"show('a.b'.match('.'))", u"[\"a\"]@0"},
    // replace with a string: $$ $& $` $' $n $nn
    {u"'John Smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1')", u"Smith, John"},
    {u"'abc'.replace(/b/, \"[$$|$&|$`|$']\")", u"a[$|b|a|c]c"},
    {u"'abc'.replace(/(b)/, '$2$0$1$01$10$')", u"a$2$0bbb0$c"},
    {u"'abcdefghijkl'.replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)/, '$12$11$1$010')", u"lkaa0"},
    {u"'ac'.replace(/a(b)?c/, '[$1]')", u"[]"},
    {u"'abc'.replace(/x*/g, '-')", u"-a-b-c-"},
    {u"'abc'.replace(/b*/g, '-')", u"-a--c-"},
    {u"'aaa'.replace(/a*?/g, '-')", u"-a-a-a-"},
    {u"'aXbX'.replace(/x/gi, '.')", u"a.b."},
    {u"'a.b.c'.replace('.', '-')", u"a-b.c"},
    // replace with a function: (match, groups..., offset, string), its result taken as it is
    {u"'x1y22'.replace(/(\\d)(\\d)?/g, function (m, a, b, off, s) { "
     u"return '<' + [m, a, typeof b, off, s].join('|') + '>'; })",
     u"x<1|1|undefined|1|x1y22>y<22|2|string|3|x1y22>"},
    {u"'aaa'.replace(/a/g, function () { return '$&'; })", u"$&$&$&"},
    {u"'ab'.replace(/(?:)/g, function (m, off) { return off; })", u"0a1b2"},
    // search ignores global and lastIndex
    {u"(function () { var r = /c/g; r.lastIndex = 5; return 'abcabc'.search(r) + ',' + r.lastIndex; })()", u"2,5"},
    {u"String('abc'.search(/x/)) + String('a+b'.search('\\\\+'))", u"-11"},
    // split: captures spliced in, limit, empty matches
    {u"show('a1b2c3'.split(/\\d/))", u"[\"a\",\"b\",\"c\",\"\"]"},
    {u"show('a1b2c3'.split(/(\\d)/))", u"[\"a\",\"1\",\"b\",\"2\",\"c\",\"3\",\"\"]"},
    {u"show('a1b2c3'.split(/(\\d)/, 3))", u"[\"a\",\"1\",\"b\"]"},
    {u"show('a,b'.split(/,/, 0))", u"[]"},
    {u"show('abc'.split(/(?:)/))", u"[\"a\",\"b\",\"c\"]"},
    {u"show('ab'.split(/a*?/))", u"[\"a\",\"b\"]"},
    {u"show('ab'.split(/a*/))", u"[\"\",\"b\"]"},
    {u"show(''.split(/x/))", u"[\"\"]"},
    {u"show(''.split(/(?:)/))", u"[]"},
    {u"show('A<B>bold</B>and<CODE>coded</CODE>'.split(/<(\\/)?([^<>]+)>/))",
     u"[\"A\",u,\"B\",\"bold\",\"/\",\"B\",\"and\",u,\"CODE\",\"coded\",\"/\",\"CODE\",\"\"]"},
    {u"show('a, b ,c'.split(/\\s*,\\s*/))", u"[\"a\",\"b\",\"c\"]"},
    // case-insensitive, Cyrillic too; \w keeps to ASCII
    {u"String(/\u041F\u0420\u0418\u0412\u0415\u0422/i.test('\u043F\u0440\u0438\u0432\u0435\u0442'))", u"true"},
    {u"String(/[\u0430-\u044F]+/i.exec('\u0414\u041E\u041C!')[0].length)", u"3"},
    {u"String(/straße/i.test('STRASSE'))", u"false"},
    {u"[/\\w/i.test('\\u212a'), /\\W/i.test('s'), /[^a]/i.test('A'), /(a)\\1/i.test('aA')].join()",
     u"false,false,false,true"},
    // multiline ^ and $ at every line break the language knows, and only there
    {u"show('a\\nb\\r\\nc\\u2028d'.match(/^\\w$/gm))", u"[\"a\",\"b\",\"c\",\"d\"]"},
    {u"String('x\\r\\ny'.match(/^/gm).length)", u"3"},
    {u"[/^b/.test('a\\nb'), /a$/.test('a\\n'), /a$/m.test('a\\u2029'), /a$/m.test('a\\u0085')].join()",
     u"false,false,true,false"},
    {u"[/a.b/.test('a\\u2028b'), /a.b/.test('a\\rb'), /a.b/.test('a\\u0085b')].join()", u"false,false,true"},
    // text beyond U+FFFF is two units, as the language counts it
    {u"[/^.$/.test('\\ud83d\\ude00'), /^..$/.test('\\ud83d\\ude00'), /[\\ud800-\\udbff]/.test('\\ud83d')].join()",
     u"false,true,true"},
    {u"'a\U0001F600b'.replace(/\\ud83d\\ude00/, '-')", u"a-b"},
    {u"'x\U0001F600y'.search(/y/) + ',' + 'x\U0001F600y'.match(/\U0001F600/).index", u"3,1"},
    {u"String('\U0001F600'.replace(/(?:)/g, '-').length)", u"5"},
    // back references to groups that took no part match the empty text
    {u"show(/(a)|\\1b/.exec('b'))", u"[\"b\",u]@0"},
    {u"show(/\\1(a)/.exec('aa'))", u"[\"a\",\"a\"]@0"},
    {u"show(/(a)?b\\1/.exec('b'))", u"[\"b\",u]@0"},
    // classes: [^] and [], \s with the no-break space and BOM, ASCII \d \w \b
    {u"[/[^]/.test('\\n'), /[]/.test('a'), 'a\\nb'.match(/[^]+/)[0].length].join()", u"true,false,3"},
    {u"[/\\s/.test('\\u00a0'), /\\s/.test('\\ufeff'), /\\s/.test('\\u0085'), /\\S/.test('\\u00a0'), "
     u"/[\\s]/.test('\\u2028'), /[^\\s]/.test('\\u3000'), /[\\S]/.test(' '), /[x\\S]/.test(' ')].join()",
     u"true,true,false,false,true,false,false,false"},
    {u"[/\\d/.test('\\u0661'), /\\w/.test('\\u00e9'), /\\b\\u00e9/.test(' \\u00e9'), /\\w\\b/.test('a\\u00e9')].join()",
     u"false,false,false,true"},
    {u"[/[\\d-z]/.test('-'), /[\\b]/.test('\\b'), /\\v/.test('\\u000b'), /\\v/.test('\\n'), /[a-c]/.test('B')].join()",
     u"true,true,true,false,false"},
    {u"[/\\x41\\u0042/.test('AB'), /\\cJ/.test('\\n'), /a{,2}/.test('a{,2}'), /x{/.test('x{'), "
     u"/\\//.test('/')].join()",
     u"true,true,true,true,true"},
    // receivers the methods refuse
    {u"(function () { var out = []; try { RegExp.prototype.exec.call({}, 'a'); } catch (e) { out.push(e.name); } "
     u"try { String.prototype.replace.call(null, /a/, ''); } catch (e) { out.push(e.name); } "
     u"try { String.prototype.split.call(undefined, /a/); } catch (e) { out.push(e.name); } return out.join(); })()",
     u"TypeError,TypeError,TypeError"},
    // an object made from a RegExp is no RegExp, even right after its prototype matched
    {u"(function () { var out = [], re = /a/; re.test('a'); [Object.create(re), 'a', function () {}, null]"
     u".forEach(function (v) { try { RegExp.prototype.test.call(v, 'a'); out.push('ok'); } catch (e) { "
     u"out.push(e.name); } }); try { re.exec.call({}, 'a'); } catch (e) { out.push(e.message); } "
     u"return out.join(); })()",
     u"TypeError,TypeError,TypeError,TypeError,RegExp.prototype.exec called on incompatible receiver"},
    {u"[String.prototype.match.call(12321, /2/g).length, String.prototype.search.call(true, /u/)].join()", u"2,2"},
    {u"'a-b'.replace(/-/, { toString: function () { return '+'; } }) + 'x'.replace(/x/, function () { return 5; })",
     u"a+b5"},
    {u"[new RegExp('a|').test(''), new RegExp('').exec('x').index, RegExp('\\\\d').test('5')].join()", u"true,0,true"},
};

TEST_F(JsRegExpTest, MethodsGiveTheLanguagesResults) {
  for (const Case& c : kCases) {
    // Cleared for each row, so the error printed with a mismatch belongs to that row and not to an
    // earlier one.
    errors.clear();
    EXPECT_EQ(EvalText(c.Expression), c.Expected) << Utf8(c.Expression) << " " << (errors.empty() ? "" : Utf8(errors[0]));
  }
}

// The value of a try statement is that of the last expression it ran, so the result is 'no' when
// nothing was thrown and the error's name otherwise.
TEST_F(JsRegExpTest, PatternsTheMatcherRefusesAreSyntaxErrors) {
  // The engine's own parser refuses the first; the matcher the second (its repeat count is too big).
  EXPECT_EQ(EvalText(u"try { new RegExp('('); 'no' } catch (e) { e.name }"), u"SyntaxError");
  // Construction and first use both stand inside the try, so the test does not depend on which of
  // them refuses the pattern.
  EXPECT_EQ(EvalText(u"try { new RegExp('a{0,70000}').test('a'); 'no' } catch (e) { e.name }"), u"SyntaxError");
  // A refused pattern must leave the engine fit for the next evaluation.
  EXPECT_EQ(EvalText(u"'still' + ' works'"), u"still works");
}

// Each explodes on a subject that almost matches.
const char16_t* const kCatastrophic[] = {
    u"/^(a|aa)+$/.test(s)",
    u"/(a+)+$/.exec(s)",
    u"s.replace(/(a|aa)+[xy]/g, '')",
    u"s.match(/^(\\w+\\s?)*$/)",
    u"s.split(/(?:a|aa)+[cd]/)",
    u"s.search(/(aa|a)+\\d/)",
};

TEST_F(JsRegExpTest, BacktrackingStopsAtTheTimeLimit) {
  control.SetTimeout(300);
  for (const char16_t* expression : kCatastrophic) {
    errors.clear();
    numbers.clear();
    com::Variant result;
    // Joining 60 empty elements puts 59 letters between them, and the final '!' spoils the match
    // at its very end. For (a|aa)+ there are over a trillion ways to split 59 letters into ones
    // and twos, so trying them all would far outlast 300 milliseconds.
    std::u16string code = u"var s = new Array(60).join('a') + '!'; ";
    EXPECT_NE(control.Eval(code + expression, result.get()), S_OK) << Utf8(expression);
    // Exactly one report for each run. It is an ASSERT because the lines after it index the
    // vectors.
    ASSERT_EQ(errors.size(), 1u) << Utf8(expression);
    EXPECT_EQ(errors[0], u"Script execution exceeded the time limit");
    // LONG is signed and this number has its top bit set, so it is negative until cast.
    EXPECT_EQ(static_cast<uint32_t>(numbers[0]), 0x800A01C2u);
  }
  // A catch in the script does not let the run go on past its time.
  errors.clear();
  com::Variant result;
  // If the catch ended the matter, the loop after it would never finish and the test would hang.
  // That the call returns at all shows the limit covers the rest of the run as well.
  EXPECT_NE(control.Eval(u"var n = 0; try { /^(a|aa)+$/.test(new Array(60).join('a') + '!'); } catch (e) { n = 1; } "
                         u"while (true) { n++; }",
                         result.get()),
            S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"Script execution exceeded the time limit");
  // The next run has its time again.
  EXPECT_EQ(EvalText(u"'aaa'.replace(/a/g, 'b')"), u"bbb");
}

// SetUp has turned the time limit off, so what ends this match is a bound on the matching itself.
// The error has the same number and text as the timed one, but here the script can catch it and
// carry on.
TEST_F(JsRegExpTest, WithoutATimeLimitTheBudgetStillEndsAMatch) {
  // The script sees the number as negative; the shift by >>> 0 makes it unsigned, so that it
  // prints as 800a01c2 and not with a minus sign.
  EXPECT_EQ(EvalText(u"try { /^(a|aa)+$/.test(new Array(80).join('a') + '!'); 'no' } "
                     u"catch (e) { (e.number >>> 0).toString(16) + ' ' + e.message }"),
            u"800a01c2 Script execution exceeded the time limit");
  // The same pattern on four letters still matches, so the spent budget of the match before does
  // not count against this one.
  EXPECT_EQ(EvalText(u"String(/^(a|aa)+$/.test('aaaa'))"), u"true");
}

TEST_F(JsRegExpTest, DeepBacktrackingIsOutOfStackSpace) {
  // The subject is 400000 copies of "ab" and a '!'. Each letter fits only one branch, so there is
  // no explosion of choices, but the star can give back each of its 800000 rounds. The depth of
  // that backtracking is what runs out, and it is reported as its own error, apart from the time
  // limit.
  EXPECT_EQ(EvalText(u"try { /^(?:a|b)*$/.test(new Array(400001).join('ab') + '!'); 'no' } "
                     u"catch (e) { e.name + ' ' + e.message }"),
            u"RangeError Out of stack space");
}

TEST_F(JsRegExpTest, ErrorsPointAtTheScriptLine) {
  control.SetTimeout(300);
  // The expression that runs too long stands on the third line of this code, and the \r\n pairs
  // are what separates the lines.
  ASSERT_EQ(control.AddCode(u"function f(s) {\r\n  var x = 1;\r\n  return /^(a|aa)+$/.test(s);\r\n}"), S_OK);
  errors.clear();
  EXPECT_NE(control.Eval(u"f(new Array(60).join('a') + '!')", nullptr), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  // The call itself is a single line, so 3 can only be a line of the added code: the error is
  // placed where the match ran, not where f was called.
  EXPECT_EQ(control.Error().Line(), 3);
}

}  // namespace
