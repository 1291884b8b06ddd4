/*
 * Feeds JScript source to RewriteJScript and compares the result character by character with
 * hand-written text; no script is run. The rewriter turns member calls, assignments to calls, loop
 * conditions, function starts and eval arguments into calls of helpers whose names begin with __j.
 * The number handed to a call helper leads to a site record with the original line and column.
 * Later tests pass true as fourth argument, which also sends undeclared names through helpers.
 */
#include <gtest/gtest.h>

#include "platform/script/JScriptRewriter.h"

namespace {
using script::RewriteJScript;
using script::RewriteMode;

// The match is exact, blanks included. In a.b(1) = v the equals sign becomes a comma and the
// blanks around it stay, giving 1 , v.
struct RewriteCase {
  const char16_t* Source;
  const char16_t* Expected;
};

// Keep the cases ASCII: each code unit is cut to one char, so other text would be garbled and
// could compare equal by accident.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// A \r\n pair counts once, through its \n; a lone \r does not count.
size_t LineBreaks(std::u16string_view s) {
  size_t n = 0;
  for (char16_t c : s) n += c == '\n';
  return n;
}

TEST(JScriptRewriter, RewritesMemberCallsOnly) {
  // __jss stands where the value of a call is thrown away, __jsc where it is used. Sites are
  // numbered as calls are completed: in a.b.c(d.e(1)) the inner call gets 0 and the outer 1. A
  // loop condition is put in parentheses after __jst()&&, so that a || inside it still belongs to
  // the condition. In a function __jst() follows the leading directives, because 'use strict' has
  // its effect only there; 'a' + b is no directive, so the check goes before it.
  const RewriteCase cases[] = {
      {u"a.b(1);", u"__jss(0,a,\"b\",1);"},
      {u"x = a.b();", u"x = __jsc(0,a,\"b\");"},
      {u"a[k](1, 2)", u"__jss(0,a,k,1, 2)"},
      {u"a.b(1) = v;", u"__jsp(0,a,\"b\",1 , v);"},
      {u"a.b() = v;", u"__jsp(0,a,\"b\" , v);"},
      {u"a.b.c(d.e(1));", u"__jss(1,a.b,\"c\",__jsc(0,d,\"e\",1));"},
      {u"a.b(1).c(2);", u"__jss(1,__jsc(0,a,\"b\",1),\"c\",2);"},
      {u"f(1); a.b; a.b = 2;", u"f(1); a.b; a.b = 2;"},
      {u"new a.B(1);", u"new a.B(1);"},
      {u"(a.b)(1);", u"(a.b)(1);"},
      {u"var s = 'a.b(1)'; // a.b(2)", u"var s = 'a.b(1)'; // a.b(2)"},
      {u"x = /a.b(1)/g.test(s);", u"x = __jsc(0,/a.b(1)/g,\"test\",s);"},
      {u"x = a / b / c;", u"x = a / b / c;"},
      {u"while (a.ok()) {}", u"while (__jst()&&(__jsc(0,a,\"ok\"))) {}"},
      {u"for (;;) {}", u"for (;__jst();) {}"},
      {u"for (var i = 0; i < n; i++) a.b(i);", u"for (var i = 0; __jst()&&(i < n); i++) __jss(0,a,\"b\",i);"},
      {u"do x++; while (x < 3)", u"do x++; while (__jst()&&(x < 3))"},
      {u"for (var k in o) {}", u"for (var k in o) {}"},
      {u"x = { get: 1, set: function () { return a.b(); } };",
       u"x = { get: 1, set: function () {__jst(); return __jsc(0,a,\"b\"); } };"},
      {u"a.b(1)\nc.d(2)", u"__jss(0,a,\"b\",1)\n__jss(1,c,\"d\",2)"},
      {u"x = eval(s + t, 1);", u"x = eval(__jsr(s + t), 1);"},
      {u"return_ = a\n.b(\n1\n);", u"return_ = __jsc(0,a\n,\"b\",\n1\n);"},
      // Values thrown away: statement calls.
      {u"(a.b(1), 2);", u"(__jss(0,a,\"b\",1), 2);"},
      {u"x = (a.b(1), c.d(2));", u"x = (__jss(0,a,\"b\",1), __jsc(1,c,\"d\",2));"},
      {u"void a.b(1); (a.c());", u"void __jss(0,a,\"b\",1); (__jss(1,a,\"c\"));"},
      {u"(x) = 1; (a.b) = 2;", u"(x) = 1; (a.b) = 2;"},
      {u"function f() { 'use strict'\n return 1; }", u"function f() { 'use strict';__jst();\n return 1; }"},
      {u"function f() { 'a' + b; }", u"function f() {__jst(); 'a' + b; }"},
      {u"function f() { 'a'\n.length }", u"function f() { 'a'\n.length;__jst(); }"},
      {u"function f() { 'x'; \"y\" }", u"function f() { 'x'; \"y\";__jst(); }"},
  };
  for (const RewriteCase& c : cases) {
    script::RewriteResult r = RewriteJScript(c.Source, RewriteMode::Program, 0);
    EXPECT_EQ(Narrow(r.Code), Narrow(c.Expected)) << Narrow(c.Source);
    // With equal line counts, a line number in the rewritten code is also the line in the source.
    // This is why text added after 'use strict' goes before the line break.
    EXPECT_EQ(LineBreaks(r.Code), LineBreaks(c.Source));
  }
}

TEST(JScriptRewriter, ExpressionModeKeepsTopLevelValues) {
  // The call's value is the result of the expression, so __jsc is expected where Program mode
  // would give __jss. Numbering starts at the 7 passed in, while Sites still starts at index 0:
  // site 7 is Sites[0].
  script::RewriteResult r = RewriteJScript(u"a.b(1)", RewriteMode::Expression, 7);
  EXPECT_EQ(Narrow(r.Code), "__jsc(7,a,\"b\",1)");
  ASSERT_EQ(r.Sites.size(), 1u);
  EXPECT_EQ(r.Sites[0].Line, 1);
  EXPECT_EQ(r.Sites[0].Column, 0);
}

TEST(JScriptRewriter, SitesAreOriginalPositions) {
  // Lines count from 1 and columns from 0, and \r\n is one break. In the second line p stands at
  // column 6 and r at 10, so a site marks the start of the object expression, not the dot or the
  // method name.
  script::RewriteResult r = RewriteJScript(u"var x;\r\n  y = p.q(r.s());", RewriteMode::Program, 0);
  ASSERT_EQ(r.Sites.size(), 2u);
  EXPECT_EQ(r.Sites[0].Line, 2);  // r.s(), completed first
  EXPECT_EQ(r.Sites[0].Column, 10);
  EXPECT_EQ(r.Sites[1].Line, 2);
  EXPECT_EQ(r.Sites[1].Column, 6);
}

TEST(JScriptRewriter, UndeclaredNamesGoToTheRunTimeLookupWhenAsked) {
  // A var anywhere in a function declares the name for all of it, so h() before var h stays plain.
  // The lookup after new needs parentheses, or new would construct __jgv itself. Parentheses also
  // keep the right side of a compound assignment whole: m *= a + b must not become m * a + b.
  // typeof gets a separate helper, since an unknown name there yields 'undefined' and no error.
  const RewriteCase cases[] = {
      {u"var x = Name; DoIt(1); Title = 'a'; function f(p) { var q; return p + q + r(); }",
       u"var x = __jgv(0,\"Name\"); __jgs(1,\"DoIt\",1); __jgw(2,\"Title\" , 'a'); "
       u"function f(p) {__jst(); var q; return p + q + __jgc(3,\"r\"); }"},
      {u"function g() { h(); var h = 1; try {} catch (e) { e = 2; } return arguments; }",
       u"function g() {__jst(); h(); var h = 1; try {} catch (e) { e = 2; } return arguments; }"},
      // Inside with, and where eval may declare names, the scope chain is asked first.
      {u"with (w) { a = b; c(1, 2); }",
       u"with (__jgv(0,\"w\")) { __jdw(1,\"a\",function(__jv){'use strict';a=__jv},function(__jv){a=__jv} , "
       u"(__jdv(2,\"b\",function(){return b}))); "
       u"__jds(3,\"c\",function(){c},function(__ja){return c(__ja[0],__ja[1])},1, 2); }"},
      {u"function e() { eval(s); return t; }",
       u"function e() {__jst(); eval(__jsr((__jdv(0,\"s\",function(){return s})))); "
       u"return (__jdv(1,\"t\",function(){return t})); }"},
      {u"x = new Date(0); y = new Thing;", u"__jgw(0,\"x\" , new (__jgv(1,\"Date\"))(0)); __jgw(2,\"y\" , new (__jgv(3,\"Thing\")));"},
      {u"(x) = 1; ((y)) = 2; z = typeof (q);",
       u"(__jgw(0,\"x\" , 1)); ((__jgw(1,\"y\" , 2))); __jgw(2,\"z\" , typeof (__jgt(3,\"q\")));"},
      {u"var t = typeof Name; Count++; Total += 1; eval('1');",
       u"var t = typeof __jgt(0,\"Name\"); __jgi(1,\"Count\",1,true); "
       u"__jgw(2,\"Total\",__jgv(3,\"Total\") +( 1)); eval(__jsr('1'));"},
      {u"--(n); (m) *= a + b; delete d;",
       u"(__jgi(0,\"n\",-1,false)); (__jgw(1,\"m\",__jgv(2,\"m\") *( __jgv(3,\"a\") + __jgv(4,\"b\")))); delete d;"},
      {u"t = typeof (Name) + typeof Name.x; with (w) typeof k;",
       u"__jgw(0,\"t\" , typeof (__jgt(1,\"Name\")) + typeof __jgv(2,\"Name\").x); with (__jgv(3,\"w\")) "
       u"typeof (__jdt(4,\"k\",function(){return k}));"},
      {u"var n = Items().m(1);", u"var n = __jsc(0,__jgc(1,\"Items\"),\"m\",1);"},
      {u"for (k in Bag) ;", u"for (k in __jgv(0,\"Bag\")) ;"},
  };
  // Inside with, the helpers receive small functions around the bare name, as only code in that
  // scope can reach it. Of the two setters, the strict one throws for an undeclared name, while
  // the other would create a global.
  for (const RewriteCase& c : cases) {
    script::RewriteResult r = RewriteJScript(c.Source, RewriteMode::Program, 0, true);
    EXPECT_EQ(Narrow(r.Code), Narrow(c.Expected)) << Narrow(c.Source);
  }
}

// Eval text runs in its caller's scope: every name it does not declare is
// asked of the scope chain first, steps and compound assignments included.
TEST(JScriptRewriter, EvalTextAsksTheScopeChainFirst) {
  // As a value, c++ must yield the old number, so it is read once, converted by unary plus, passed
  // in as __jo and written back as __jo+1. With c holding '5' this stores 6 and yields 5; without
  // the plus, '5'+1 would be '51'.
  const RewriteCase cases[] = {
      {u"a", u"(__jdv(0,\"a\",function(){return a}))"},
      {u"var d; d + e", u"var d; d + (__jdv(0,\"e\",function(){return e}))"},
      {u"c++",
       u"(function(__jo){__jdw(0,\"c\",function(__jv){'use strict';c=__jv},function(__jv){c=__jv},__jo+1);return __jo})(+(__jdv(1,\"c\",function(){return c})))"},
      {u"--c; c -= 2",
       u"(__jdw(0,\"c\",function(__jv){'use strict';c=__jv},function(__jv){c=__jv},+(__jdv(1,\"c\",function(){return c}))-1)); "
       u"__jdw(2,\"c\",function(__jv){'use strict';c=__jv},function(__jv){c=__jv},(__jdv(3,\"c\",function(){return c})) -( 2))"},
      {u"(function () { return f; })()", u"(function () {__jst(); return (__jdv(0,\"f\",function(){return f})); })()"},
  };
  for (const RewriteCase& c : cases) {
    script::RewriteResult r = RewriteJScript(c.Source, RewriteMode::EvalText, 0, true);
    EXPECT_EQ(Narrow(r.Code), Narrow(c.Expected)) << Narrow(c.Source);
  }
  EXPECT_EQ(Narrow(RewriteJScript(u"a", RewriteMode::EvalText, 0, false).Code), "a") << "no members, no lookup";
}

TEST(JScriptRewriter, AcceptsTheLanguageOfTheEra) {
  // The output is not compared, only that no exception escapes. Some entries depend on how a token
  // is read: in x = a\n++b the line break ends the first statement, so ++ steps b, and the slash
  // after if (a) starts a regular expression, not a division.
  const char16_t* sources[] = {
      u"function f(a, b) { if (a) return; else { b = a ? 1 : 2; } }",
      u"switch (x) { case 1: y(); break; default: z(); }",
      u"try { throw new Error('x'); } catch (e) { } finally { }",
      u"label: for (var i = 0, j = 1; i < 3; i++) { continue label; }",
      u"var a = [1, , 3,], o = { 'k': 1, 2: 3, n: function () {} };",
      u"x = typeof y === 'undefined' && !z || void 0 instanceof Object;",
      u"x = a\n++b",
      u"with (o) { p = 1; }",
      u"x = 0x1F + .5e3 + 1.e2;",
      u"if (a) /re/.test(b);",
      u"var f = function g() { return this; }, h = 'it\\'s';",
      u"x = a in b; for (x in y) ;",
      u"delete a.b; a.b++; --a[c];",
  };
  for (const char16_t* s : sources) {
    EXPECT_NO_THROW(RewriteJScript(s, RewriteMode::Program, 0)) << Narrow(s);
  }
}
}  // namespace
