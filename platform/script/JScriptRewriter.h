#pragma once
// The JScript front end: parses a chunk of JScript and rewrites the forms a
// stock engine cannot tell apart into calls of the bridge intrinsics:
//   o.m(a)        value used   -> __jsc(site, o, "m", a)
//   o.m(a);       statement    -> __jss(site, o, "m", a)
//   o.m(a) = v                 -> __jsp(site, o, "m", a, v)
//   loop conditions            -> __jst() && (cond)   (the run-time limit)
//   eval(text)                 -> eval(__jsr(text))   (rewritten when it runs)
// With globalMembers, names no enclosing function declares are looked up
// when they are used, among the globals and then the members of the objects
// added with AddMembers:
//   x                          -> __jgv(site, "x")
//   f(a)  (value used / not)   -> __jgc(site, "f", a) / __jgs(site, "f", a)
//   x = v                      -> __jgw(site, "x", v)
// Where declarations may hide a name (inside with, in a function that calls
// eval, in eval text) closures defined at the use ask the scope chain first:
//   x                          -> __jdv(site, "x", function(){return x})
// Every token keeps its line; no line break is added or removed, so the
// engine's line numbers are those of the original source.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace script {

// Where a bridge call sits in the original source (line from 1, column from 0).
struct SourceSite {
  int Line = 0;
  int Column = 0;
};

struct RewriteResult {
  std::u16string Code;
  std::vector<SourceSite> Sites;  // indexed by the site number passed to the intrinsics
};

class JScriptSyntaxError : public std::runtime_error {
 public:
  JScriptSyntaxError(const std::string& what, int line, int column)
      : std::runtime_error(what), Line(line), Column(column) {}
  int Line;
  int Column;
};

// EvalText: text handed to eval, which runs inside its caller's scope, so
// that the names it does not declare are the caller's before the members.
enum class RewriteMode { Program, Expression, EvalText };

// firstSite numbers the sites of this chunk after those of earlier chunks.
// Throws JScriptSyntaxError with the original position.
RewriteResult RewriteJScript(std::u16string_view source, RewriteMode mode, uint32_t firstSite,
                             bool globalMembers = false);

}  // namespace script
