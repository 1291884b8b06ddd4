/*
 * Turns script text into text in which member calls, loop tests, function starts, eval arguments
 * and, on request, undeclared names go through __j... run-time functions. The parser asks the
 * lexer for tokens as it goes and, instead of building a tree, passes around token ranges and
 * hangs prefixes, replacements and suffixes on the tokens themselves. What a name needs is settled
 * only when its function has been read to the end, because a later var still declares it. So the
 * order is fixed: parse to the end, close the outermost scope, then write the output by copying
 * the source with the edits put in. A syntax error throws out of the whole run, so there is no
 * partial result.
 */
#include "platform/script/JScriptRewriter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace script {
namespace {

// Regex never comes from Scan, which reports a slash as Punct; ParsePrimary rescans it when an
// operand is due, since only the parser knows whether a slash divides or opens a pattern.
enum class TokKind { Eof, Ident, Number, String, Regex, Punct };

struct Token {
  TokKind Kind = TokKind::Eof;
  size_t Start = 0;
  size_t End = 0;
  // Set by a line break in the blanks or comments before the token; semicolon insertion, postfix
  // ++ and jump labels depend on it.
  bool NewlineBefore = false;
  // Rewrite edits, applied when the output is written.
  std::vector<int> Prefix;  // edit ids, innermost first (written in reverse)
  // Unset keeps the source text, while an empty string deletes the token from the output.
  std::optional<std::u16string> Replace;
  std::u16string Suffix;
};

bool IsLineBreak(char16_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
bool IsSpace(char16_t c) {
  return c == ' ' || c == '\t' || c == 0x0B || c == 0x0C || c == 0xA0 || c == 0xFEFF ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x3000 || c == 0x1680 || c == 0x202F || c == 0x205F;
}
bool IsIdentStart(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || c == '\\' ||
         (c >= 0x80 && !IsSpace(c) && !IsLineBreak(c));
}
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsIdentPart(char16_t c) { return IsIdentStart(c) || IsDigit(c); }
bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The first match wins in Scan, so a longer operator must stand before its own beginnings: with
// ">" ahead of ">>>=", that operator would come out as pieces. A lone "/" is handled after this
// table.
constexpr std::array<std::u16string_view, 47> kPunctuators = {
    u">>>=", u"===", u"!==", u">>>", u"<<=", u">>=", u"<=", u">=", u"==", u"!=", u"++", u"--",
    u"<<",   u">>",  u"&&",  u"||",  u"+=",  u"-=",  u"*=", u"%=", u"&=", u"|=", u"^=", u"/=",
    u"{",    u"}",   u"(",   u")",   u"[",   u"]",   u".",  u";",  u",",  u"<",  u">",  u"+",
    u"-",    u"*",   u"%",   u"&",   u"|",   u"^",   u"!",  u"~",  u"?",  u":",  u"="};

constexpr std::array<std::u16string_view, 33> kReserved = {
    u"break",  u"case",   u"catch",  u"continue", u"default", u"delete", u"do",
    u"else",   u"finally", u"for",   u"function", u"if",      u"in",     u"instanceof",
    u"new",    u"return", u"switch", u"this",     u"throw",   u"try",    u"typeof",
    u"var",    u"void",   u"while",  u"with",     u"null",    u"true",   u"false",
    u"class",  u"enum",   u"export", u"import",   u"super"};

// For error messages only: anything outside ASCII becomes "?".
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class Lexer {
 public:
  // Keeps a view, so the source text must outlive the lexer and every token text taken from it.
  explicit Lexer(std::u16string_view src) : src_(src) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < src_.size(); ++i) {
      char16_t c = src_[i];
      // In "\r\n" only the "\n" starts a new line, so the pair counts once.
      if (c == '\r' && i + 1 < src_.size() && src_[i + 1] == '\n') continue;
      if (IsLineBreak(c)) lineStarts_.push_back(i + 1);
    }
  }

  SourceSite PositionOf(size_t offset) const {
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    size_t line = static_cast<size_t>(it - lineStarts_.begin());
    return SourceSite{static_cast<int>(line), static_cast<int>(offset - lineStarts_[line - 1])};
  }

  [[noreturn]] void Fail(const std::string& what, size_t offset) const {
    SourceSite s = PositionOf(offset);
    throw JScriptSyntaxError(what, s.Line, s.Column);
  }

  // Scans the token starting at or after pos (skipping blanks and comments).
  Token Scan(size_t pos) const {
    Token t;
    // SkipTrivia also sets NewlineBefore. At the end of the text the Eof token then starts after
    // trailing blanks and comments, and that is how Write comes to copy them.
    pos = SkipTrivia(pos, t.NewlineBefore);
    t.Start = pos;
    if (pos >= src_.size()) {
      t.Kind = TokKind::Eof;
      t.End = pos;
      return t;
    }
    char16_t c = src_[pos];
    if (IsIdentStart(c)) return ScanIdent(t);
    // Tested before the punctuators, or ".5" would be read as "." followed by 5.
    if (IsDigit(c) || (c == '.' && pos + 1 < src_.size() && IsDigit(src_[pos + 1])))
      return ScanNumber(t);
    if (c == '"' || c == '\'') return ScanString(t);
    for (std::u16string_view p : kPunctuators) {
      if (src_.substr(pos, p.size()) == p) {
        t.Kind = TokKind::Punct;
        t.End = pos + p.size();
        return t;
      }
    }
    if (c == '/') {
      t.Kind = TokKind::Punct;
      t.End = pos + 1;
      return t;
    }
    Fail("Invalid character", pos);
  }

  // Takes a token that Scan returned as "/" or "/=" and stretches it over the whole literal,
  // starting again right after the slash so that the "=" becomes part of the pattern. The copy
  // keeps NewlineBefore and any edits.
  Token ScanRegex(Token t) const {
    size_t i = t.Start + 1;
    bool inClass = false;
    for (;; ++i) {
      if (i >= src_.size() || IsLineBreak(src_[i])) Fail("Unterminated regular expression literal", t.Start);
      char16_t c = src_[i];
      if (c == '\\') {
        ++i;
        if (i >= src_.size() || IsLineBreak(src_[i]))
          Fail("Unterminated regular expression literal", t.Start);
        continue;
      }
      if (c == '[') inClass = true;
      if (c == ']') inClass = false;
      // A slash inside a class does not end the literal. In "/[/]/g" the slash at 2 is skipped,
      // the one at 4 ends the pattern, and the flag brings the token's length to 6.
      if (c == '/' && !inClass) break;
    }
    ++i;
    while (i < src_.size() && IsIdentPart(src_[i])) ++i;
    t.Kind = TokKind::Regex;
    t.End = i;
    return t;
  }

  std::u16string_view Text(const Token& t) const { return src_.substr(t.Start, t.End - t.Start); }
  std::u16string_view Source() const { return src_; }

 private:
  size_t SkipTrivia(size_t pos, bool& newline) const {
    while (pos < src_.size()) {
      char16_t c = src_[pos];
      if (IsLineBreak(c)) {
        newline = true;
        ++pos;
      } else if (IsSpace(c)) {
        ++pos;
      } else if (c == '/' && pos + 1 < src_.size() && src_[pos + 1] == '/') {
        while (pos < src_.size() && !IsLineBreak(src_[pos])) ++pos;
      } else if (c == '/' && pos + 1 < src_.size() && src_[pos + 1] == '*') {
        size_t end = src_.find(u"*/", pos + 2);
        if (end == std::u16string_view::npos) Fail("Unterminated comment", pos);
        // A block comment that spans lines counts as a line break, just as a bare one does. A //
        // comment stops before its line break, so the next turn of the loop records it.
        for (size_t i = pos; i < end; ++i)
          if (IsLineBreak(src_[i])) newline = true;
        pos = end + 2;
      } else {
        break;
      }
    }
    return pos;
  }

  Token ScanIdent(Token t) const {
    size_t i = t.Start;
    while (i < src_.size() && IsIdentPart(src_[i])) {
      if (src_[i] == '\\') {
        // An escape takes six units, a backslash, "u" and four hex digits, so index i + 5 has to
        // exist.
        if (i + 5 >= src_.size() || src_[i + 1] != 'u') Fail("Invalid character", i);
        for (size_t k = 2; k < 6; ++k)
          if (!IsHexDigit(src_[i + k])) Fail("Invalid character", i);
        i += 6;
        continue;
      }
      ++i;
    }
    t.Kind = TokKind::Ident;
    t.End = i;
    return t;
  }

  Token ScanNumber(Token t) const {
    size_t i = t.Start;
    if (src_[i] == '0' && i + 1 < src_.size() && (src_[i + 1] == 'x' || src_[i + 1] == 'X')) {
      i += 2;
      if (i >= src_.size() || !IsHexDigit(src_[i])) Fail("Invalid number", t.Start);
      while (i < src_.size() && IsHexDigit(src_[i])) ++i;
    } else {
      while (i < src_.size() && IsDigit(src_[i])) ++i;
      if (i < src_.size() && src_[i] == '.') {
        ++i;
        while (i < src_.size() && IsDigit(src_[i])) ++i;
      }
      if (i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
        size_t j = i + 1;
        if (j < src_.size() && (src_[j] == '+' || src_[j] == '-')) ++j;
        if (j >= src_.size() || !IsDigit(src_[j])) Fail("Invalid number", t.Start);
        while (j < src_.size() && IsDigit(src_[j])) ++j;
        i = j;
      }
    }
    // A name may not follow a number directly: "3in" and "1.x" are errors here rather than two
    // tokens.
    if (i < src_.size() && IsIdentStart(src_[i])) Fail("Invalid number", t.Start);
    t.Kind = TokKind::Number;
    t.End = i;
    return t;
  }

  Token ScanString(Token t) const {
    char16_t quote = src_[t.Start];
    size_t i = t.Start + 1;
    for (;; ++i) {
      if (i >= src_.size()) Fail("Unterminated string constant", t.Start);
      char16_t c = src_[i];
      if (c == quote) break;
      if (c == '\\') {
        ++i;
        // A backslash before a line break continues the string on the next line. For "\r\n" both
        // units have to be passed, or the "\n" would be taken as an unescaped break and fail.
        if (i < src_.size() && src_[i] == '\r' && i + 1 < src_.size() && src_[i + 1] == '\n') ++i;
        continue;
      }
      if (IsLineBreak(c)) Fail("Unterminated string constant", t.Start);
    }
    t.Kind = TokKind::String;
    t.End = i + 1;
    return t;
  }

  std::u16string_view src_;
  std::vector<size_t> lineStarts_;
};

enum class ExprKind { Other, Ident, Member, MemberCall };

// A range of tokens, both ends included. Wrapping an expression means a prefix on First and a
// suffix on Last. Kind, Free and CallEdit survive only while the expression is still just that
// name, member or call; any operator around it yields a fresh Other.
struct Expr {
  size_t First = 0;
  size_t Last = 0;
  ExprKind Kind = ExprKind::Other;
  int CallEdit = -1;         // the edit holding the intrinsic's name, for member calls
  size_t CloseParen = 0;     // member calls: the ")" of the arguments
  int Free = -1;             // an undeclared name (its read, call or write), when tracked
  bool Paren = false;        // the above, in parentheses
};

// A use of a name no enclosing function declares. When the engine has
// objects whose members are globals, such uses are resolved at run time.
enum class FreeUse { Read, Call, Write, Compound, Step, TypeOf, Cancelled };
// Filled in step by step as the parser learns how the name is used. Nothing in the output changes
// until CloseScope finds the name undeclared and hands the record to ApplyFree.
struct FreeRef {
  size_t Name = 0;
  FreeUse Use = FreeUse::Read;
  size_t Open = 0;  // calls: "(" and the argument count; ++ and --: the operator
  size_t Args = 0;
  bool Statement = false;
  bool Postfix = false;  // x++ rather than ++x
  size_t AssignOp = 0;  // writes: "=" and the value's last token
  size_t ValueLast = 0;
  // The matching ")" are the tokens right after the name, Name + 1 to Name + Parens, which lets a
  // write blank them by index.
  int Parens = 0;        // parentheses around the name itself: "((x)) = v"
  bool InNew = false;    // the operand of new: its replacement needs parentheses
  // Declared names may hide it at run time (inside with, or where eval may
  // declare names): the scope chain is asked first, through a closure.
  bool Dynamic = false;
};

// One for each function and one for the outermost code; blocks have none, so a var anywhere in a
// function declares its name for all of it.
struct Scope {
  std::vector<std::u16string_view> Declared;
  // Indices rather than pointers, as free_ may move its elements when it grows.
  std::vector<size_t> Pending;  // FreeRef indices not yet resolved
  bool Eval = false;            // holds a direct eval, which may declare names
};

class Parser {
 public:
  Parser(std::u16string_view src, RewriteMode mode, uint32_t firstSite, bool globalMembers)
      : lex_(src), mode_(mode), firstSite_(firstSite), globalMembers_(globalMembers) {
    // The outermost scope has to exist before the first statement, since Declare and TrackFree use
    // the last one without a check.
    scopes_.emplace_back();
  }

  RewriteResult Run() {
    while (!AtEof()) ParseStatement();
    // Resolves the names still open, which adds edits and sites, so it must come before Write and
    // before sites_ is moved out.
    CloseScope();
    RewriteResult out;
    out.Code = Write();
    out.Sites = std::move(sites_);
    return out;
  }

 private:
  // ---- tokens -------------------------------------------------------------
  Token& Tok(size_t i) {
    // Scans only as far as asked. A call that scans further may move the tokens, so a reference
    // from an earlier call must not be used after it; indices stay good.
    while (toks_.size() <= i) {
      size_t from = toks_.empty() ? 0 : toks_.back().End;
      // An index past the end gives the Eof token, so looking ahead needs no bounds check.
      if (!toks_.empty() && toks_.back().Kind == TokKind::Eof) return toks_.back();
      toks_.push_back(lex_.Scan(from));
    }
    return toks_[i];
  }
  Token& Cur() { return Tok(pos_); }
  std::u16string_view Text(size_t i) { return lex_.Text(Tok(i)); }
  std::u16string_view CurText() { return Text(pos_); }
  bool AtEof() { return Cur().Kind == TokKind::Eof; }
  bool IsPunct(std::u16string_view p) { return Cur().Kind == TokKind::Punct && CurText() == p; }
  bool IsWord(std::u16string_view w) { return Cur().Kind == TokKind::Ident && CurText() == w; }
  size_t Advance() { return pos_++; }

  [[noreturn]] void Fail(const std::string& what) { lex_.Fail(what, Cur().Start); }
  [[noreturn]] void Unexpected() { Fail("Syntax error"); }
  size_t Expect(std::u16string_view p) {
    if (!IsPunct(p)) Fail("Expected '" + Narrow(p) + "'");
    return Advance();
  }
  void ExpectWord(std::u16string_view w) {
    if (!IsWord(w)) Fail("Expected '" + Narrow(w) + "'");
    Advance();
  }
  bool IsReserved(std::u16string_view w) const {
    return std::find(kReserved.begin(), kReserved.end(), w) != kReserved.end();
  }
  size_t ExpectIdentifier() {
    if (Cur().Kind != TokKind::Ident || IsReserved(CurText())) Fail("Expected identifier");
    return Advance();
  }
  // Accepts an omitted semicolon before "}", at the end or after a line break, and adds nothing to
  // the output, where the break is still present. "a = 1 b = 2" on one line fails.
  void ConsumeSemicolon() {
    if (IsPunct(u";")) {
      Advance();
      return;
    }
    if (IsPunct(u"}") || AtEof() || Cur().NewlineBefore) return;
    Fail("Expected ';'");
  }

  // ---- edits --------------------------------------------------------------
  int AddEdit(size_t tok, std::u16string text) {
    // Edits are only ever appended, so an id stays valid and the text behind it can still be
    // changed, as replaceCallName does. A later edit on the same token ends up outside the earlier
    // ones.
    edits_.push_back(std::move(text));
    int id = static_cast<int>(edits_.size() - 1);
    Tok(tok).Prefix.push_back(id);
    return id;
  }
  // Site n of this run is entry n - firstSite_ of the returned list: with firstSite_ 10, the third
  // site is number 12. Numbers follow the order of rewriting, not of the source, since free names
  // get theirs when the outermost scope closes.
  uint32_t AddSite(size_t tok) {
    sites_.push_back(lex_.PositionOf(Tok(tok).Start));
    return firstSite_ + static_cast<uint32_t>(sites_.size() - 1);
  }
  static std::u16string Num(uint32_t n) {
    std::u16string s;
    do {
      s.insert(s.begin(), static_cast<char16_t>('0' + n % 10));
      n /= 10;
    } while (n);
    return s;
  }

  std::u16string Write() {
    std::u16string out;
    std::u16string_view src = lex_.Source();
    size_t prevEnd = 0;
    for (size_t i = 0;; ++i) {
      Token& t = Tok(i);
      // Copies the blanks and comments between tokens as they are. No edit contains a line break,
      // so each token stays on its line and only columns shift.
      out.append(src.substr(prevEnd, t.Start - prevEnd));
      // Backwards, so the newest prefix comes first. For "a.b(1).c(2)" the token "a" has the
      // prefixes of both calls, and the result is __jsc(1,__jsc(0,a,"b",1),"c",2).
      for (auto id = t.Prefix.rbegin(); id != t.Prefix.rend(); ++id) out += edits_[static_cast<size_t>(*id)];
      if (t.Replace)
        out += *t.Replace;
      else
        out.append(src.substr(t.Start, t.End - t.Start));
      // Directly after the token, hence before a following // comment that would swallow it.
      out += t.Suffix;
      prevEnd = t.End;
      if (t.Kind == TokKind::Eof) break;
    }
    return out;
  }

  // Loop conditions call the run-time limit check before each test.
  void GuardCondition(const Expr& cond) {
    // "while (a, b)" becomes "while (__jst()&&(a, b))". Without the inner parentheses a comma or
    // || in the condition would escape the &&. A falsy result from __jst ends the loop.
    AddEdit(cond.First, u"__jst()&&(");
    Tok(cond.Last).Suffix += u")";
  }

  // Bounds the recursion on deeply nested (or hostile) input.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      // Statements, assignments, unary operands and new each count one. A pair of parentheses
      // costs two, so a top-level statement can hold 198 pairs (1 + 2 * 199 = 399) and the next
      // one fails. ParseBinary need not count: its own recursion ends with the precedence levels.
      if (++p_.nesting_ > kMaxNesting) p_.Fail("Expression too complex");
    }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    static constexpr int kMaxNesting = 400;
    Parser& p_;
  };

  // ---- statements ---------------------------------------------------------
  void ParseStatement() {
    Nesting nesting(*this);
    Token& t = Cur();
    if (t.Kind == TokKind::Punct) {
      std::u16string_view p = CurText();
      if (p == u"{") return ParseBlock();
      if (p == u";") {
        Advance();
        return;
      }
    }
    if (t.Kind == TokKind::Ident) {
      std::u16string_view w = CurText();
      if (w == u"var" || w == u"const") {
        Advance();
        ParseVarList(false);
        return ConsumeSemicolon();
      }
      if (w == u"function") return ParseFunction(true);
      if (w == u"if") return ParseIf();
      if (w == u"while") return ParseWhile();
      if (w == u"do") return ParseDo();
      if (w == u"for") return ParseFor();
      if (w == u"continue" || w == u"break") return ParseJump();
      if (w == u"return") return ParseReturn();
      if (w == u"throw") return ParseThrow();
      if (w == u"try") return ParseTry();
      if (w == u"switch") return ParseSwitch();
      if (w == u"with") return ParseWith();
      if (w == u"debugger") {
        Advance();
        return ConsumeSemicolon();
      }
      // A label and its colon are passed over unchanged. Reserved words are kept out so that
      // "default:" is not taken for one.
      if (!IsReserved(w) && Tok(pos_ + 1).Kind == TokKind::Punct && Text(pos_ + 1) == u":") {
        pos_ += 2;
        return ParseStatement();
      }
    }
    ParseExpressionStatement();
  }

  void ParseBlock() {
    Expect(u"{");
    ++depth_;
    while (!IsPunct(u"}")) {
      if (AtEof()) Fail("Expected '}'");
      ParseStatement();
    }
    --depth_;
    Advance();
  }

  void ParseExpressionStatement() {
    // Outside Program mode, a statement within no braces may supply the result of the whole text,
    // so its call keeps the form that returns a value: "o.m()" stays __jsc there and becomes __jss
    // in Program mode.
    bool discard = !(mode_ != RewriteMode::Program && depth_ == 0);
    ParseExpression(false, discard);
    ConsumeSemicolon();
  }

  // noIn is for a for header, where "in" must end the initializer instead of being read as an
  // operator.
  void ParseVarList(bool noIn) {
    for (;;) {
      Declare(ExpectIdentifier());
      if (IsPunct(u"=")) {
        Advance();
        ParseAssignment(noIn);
      }
      if (!IsPunct(u",")) return;
      Advance();
    }
  }

  void ParseFunction(bool declaration) {
    ExpectWord(u"function");
    // 0 can stand for "no name", as token 0 is at best the word "function" itself.
    size_t name = 0;
    if (declaration || Cur().Kind == TokKind::Ident) name = ExpectIdentifier();
    // A declaration's name belongs to the enclosing scope, so this comes before the new scope is
    // pushed; the name of a function expression is visible only inside it and is declared after.
    if (declaration) Declare(name);
    scopes_.emplace_back();
    // Every function has its own "arguments", so it must not be looked up as a global.
    scopes_.back().Declared.push_back(u"arguments");
    if (!declaration && name) Declare(name);
    Expect(u"(");
    if (!IsPunct(u")")) {
      for (;;) {
        Declare(ExpectIdentifier());
        if (!IsPunct(u",")) break;
        Advance();
      }
    }
    Expect(u")");
    ++depth_;
    ParseFunctionBody();
    --depth_;
    // Only now are all the function's declarations known, including those that follow a use.
    CloseScope();
  }

  // A function checks the run-time limit when it starts (after its
  // directives), so recursion without loops is stopped too.
  void ParseFunctionBody() {
    size_t tickAfter = Expect(u"{");
    ++depth_;
    while (Cur().Kind == TokKind::String && IsDirectiveEnd(Tok(pos_ + 1))) {
      ParseStatement();
      // The last token of the statement, not the string itself: after a line break the expression
      // may go on, as in a string followed by "+ b" on the next line.
      tickAfter = pos_ - 1;
    }
    const std::u16string_view last = Text(tickAfter);
    // A call ahead of 'use strict' would turn the directive into a plain string, so the check
    // follows it. A directive without its semicolon needs one first: 'use strict' becomes 'use
    // strict';__jst();.
    Tok(tickAfter).Suffix += last == u"{" || last == u";" ? u"__jst();" : u";__jst();";
    while (!IsPunct(u"}")) {
      if (AtEof()) Fail("Expected '}'");
      ParseStatement();
    }
    --depth_;
    Advance();
  }
  bool IsDirectiveEnd(const Token& t) {
    if (t.NewlineBefore || t.Kind == TokKind::Eof) return true;
    std::u16string_view p = lex_.Text(t);
    return t.Kind == TokKind::Punct && (p == u";" || p == u"}");
  }

  // ---- names ----------------------------------------------------------------
  void Declare(size_t tok) { scopes_.back().Declared.push_back(Text(tok)); }

  int TrackFree(size_t tok) {
    // -1 leaves all names as written, and the code that marks uses tests for it. Otherwise every
    // name is recorded as a read, declared or not; the code that parses its surroundings changes
    // the use.
    if (!globalMembers_) return -1;
    free_.push_back(FreeRef{tok});
    free_.back().Dynamic = withDepth_ > 0;
    scopes_.back().Pending.push_back(free_.size() - 1);
    return static_cast<int>(free_.size() - 1);
  }
  // x++, --x: a read and a write of the name in one intrinsic.
  void MarkStep(const Expr& e, size_t op, bool postfix) {
    if (e.Free < 0 || free_[static_cast<size_t>(e.Free)].Use != FreeUse::Read) return CancelFree(e);
    FreeRef& ref = free_[static_cast<size_t>(e.Free)];
    ref.Use = FreeUse::Step;
    ref.Open = op;
    ref.Postfix = postfix;
  }
  void CancelFree(const Expr& e) {
    if (e.Free >= 0) free_[static_cast<size_t>(e.Free)].Use = FreeUse::Cancelled;
  }

  // Names the scope declares stay plain; the others go to the enclosing
  // scope, and from the outermost one to the run-time lookup.
  void CloseScope() {
    Scope scope = std::move(scopes_.back());
    scopes_.pop_back();
    for (size_t index : scope.Pending) {
      FreeRef& ref = free_[index];
      if (ref.Use == FreeUse::Cancelled) continue;
      std::u16string_view name = Text(ref.Name);
      // A declared name stays plain even when marked Dynamic, because the engine's own scope chain
      // finds it, objects of an enclosing with included.
      if (std::find(scope.Declared.begin(), scope.Declared.end(), name) != scope.Declared.end()) continue;
      // A use passing out of a function with a direct eval may mean a name that eval declared
      // there, so it can no longer go straight to the globals.
      if (scope.Eval && !scopes_.empty()) ref.Dynamic = true;
      // Eval text runs where eval was called: what it does not declare may be the caller's.
      if (scopes_.empty() && mode_ == RewriteMode::EvalText) ref.Dynamic = true;
      if (!scopes_.empty())
        scopes_.back().Pending.push_back(index);
      else
        ApplyFree(ref);
    }
  }

  void ApplyFree(const FreeRef& ref) {
    if (ref.Dynamic) return ApplyDynamicFree(ref);
    std::u16string quoted = u"\"";
    quoted += Text(ref.Name);
    quoted += u"\"";
    std::u16string site = Num(AddSite(ref.Name));
    switch (ref.Use) {
      case FreeUse::Read: {
        std::u16string read = u"__jgv(" + site + u"," + quoted + u")";
        // "new X(1)" becomes new (__jgv(0,"X"))(1). Without the parentheses, new would take __jgv
        // itself as the constructor.
        Tok(ref.Name).Replace = ref.InNew ? u"(" + read + u")" : read;
        return;
      }
      case FreeUse::Call: {
        // Innermost of the token's prefixes: written last.
        edits_.push_back((ref.Statement ? u"__jgs(" : u"__jgc(") + site + u",");
        auto& prefix = Tok(ref.Name).Prefix;
        prefix.insert(prefix.begin(), static_cast<int>(edits_.size() - 1));
        Tok(ref.Name).Replace = quoted;
        Tok(ref.Open).Replace = ref.Args ? u"," : u"";
        return;
      }
      case FreeUse::Write:
        Tok(ref.Name).Replace = u"__jgw(" + site + u"," + quoted;
        CloseWrite(ref);
        return;
      case FreeUse::Compound: {
        // x op= v -> __jgw(s, "x", __jgv(s2, "x") op (v))
        std::u16string_view op = Text(ref.AssignOp);
        Tok(ref.Name).Replace = u"__jgw(" + site + u"," + quoted + u",__jgv(" + Num(AddSite(ref.Name)) + u"," + quoted + u")";
        for (int k = 1; k <= ref.Parens; ++k) Tok(ref.Name + static_cast<size_t>(k)).Replace = u"";
        // Drops the "=" from the operator, so ">>>=" leaves ">>>". The parentheses around the
        // value keep "x *= a + b" from multiplying by a alone.
        Tok(ref.AssignOp).Replace = std::u16string(op.substr(0, op.size() - 1)) + u"(";
        Tok(ref.ValueLast).Suffix += std::u16string(static_cast<size_t>(ref.Parens) + 2, u')');
        return;
      }
      case FreeUse::Step: {
        const bool up = Text(ref.Open) == u"++";
        Tok(ref.Open).Replace = u"";
        // "x++" becomes __jgi(0,"x",1,true) and "--x" becomes __jgi(0,"x",-1,false); the operator
        // token is blanked wherever it stood.
        Tok(ref.Name).Replace = u"__jgi(" + site + u"," + quoted + (up ? u",1," : u",-1,") +
                                (ref.Postfix ? u"true)" : u"false)");
        return;
      }
      case FreeUse::TypeOf:
        Tok(ref.Name).Replace = u"__jgt(" + site + u"," + quoted + u")";
        return;
      case FreeUse::Cancelled:
        return;
    }
  }

  // "((x)) = v" -> "((__jgw(s,"x" , v)))": the name's own ")" move after the value.
  void CloseWrite(const FreeRef& ref) {
    for (int k = 1; k <= ref.Parens; ++k) Tok(ref.Name + static_cast<size_t>(k)).Replace = u"";
    Tok(ref.AssignOp).Replace = u",";
    // One ")" closes the intrinsic and the rest are those taken from behind the name: three for
    // "((x)) = v". In "x = y = 1" both writes end on the same token, which simply collects two.
    Tok(ref.ValueLast).Suffix += std::u16string(static_cast<size_t>(ref.Parens) + 1, u')');
  }

  // Closures defined where the name is used see what the scope chain holds
  // there; only a name nothing holds goes on to the AddMembers objects.
  void ApplyDynamicFree(const FreeRef& ref) {
    std::u16string_view name = Text(ref.Name);
    std::u16string head = Num(AddSite(ref.Name)) + u",\"" + std::u16string(name) + u"\",";
    // Running this throws when nothing on the scope chain holds the name, so a lookup can be tried
    // without making the call.
    std::u16string probe = u"function(){" + std::u16string(name) + u"}";
    switch (ref.Use) {
      case FreeUse::Read:
        Tok(ref.Name).Replace = u"(__jdv(" + head + u"function(){return " + std::u16string(name) + u"}))";
        return;
      case FreeUse::Call: {
        // The call itself stays inside a closure, so a function found on a
        // with object is called on that object.
        std::u16string call = u"function(__ja){return " + std::u16string(name) + u"(";
        for (size_t i = 0; i < ref.Args; ++i) call += (i ? u",__ja[" : u"__ja[") + Num(static_cast<uint32_t>(i)) + u"]";
        call += u")}";
        // "f(a)" becomes __jdc(0,"f",function(){f},function(__ja){return f(__ja[0])},a). The
        // arguments stay outside the closures, so "this" and "arguments" in them keep the meaning
        // they have at the call.
        edits_.push_back((ref.Statement ? u"__jds(" : u"__jdc(") + head + probe + u"," + call);
        auto& prefix = Tok(ref.Name).Prefix;
        prefix.insert(prefix.begin(), static_cast<int>(edits_.size() - 1));
        Tok(ref.Name).Replace = u"";
        Tok(ref.Open).Replace = ref.Args ? u"," : u"";
        return;
      }
      case FreeUse::Write: {
        // Strict code cannot assign to these; they stay as written.
        if (name == u"eval" || name == u"arguments") return;
        Tok(ref.Name).Replace = u"__jdw(" + head + DynamicWriters(name);
        CloseWrite(ref);
        return;
      }
      case FreeUse::TypeOf:
        Tok(ref.Name).Replace = u"(__jdt(" + head + u"function(){return " + std::u16string(name) + u"}))";
        return;
      case FreeUse::Compound: {
        // x op= v -> __jdw(s, "x", W, W', (__jdv(s2, "x", R)) op (v))
        if (name == u"eval" || name == u"arguments") return;
        std::u16string_view op = Text(ref.AssignOp);
        Tok(ref.Name).Replace = u"__jdw(" + head + DynamicWriters(name) + u",(" + DynamicRead(ref) + u")";
        for (int k = 1; k <= ref.Parens; ++k) Tok(ref.Name + static_cast<size_t>(k)).Replace = u"";
        Tok(ref.AssignOp).Replace = std::u16string(op.substr(0, op.size() - 1)) + u"(";
        Tok(ref.ValueLast).Suffix += std::u16string(static_cast<size_t>(ref.Parens) + 2, u')');
        return;
      }
      case FreeUse::Step: {
        // ++x -> __jdw(s, "x", W, W', +(__jdv(...)) + 1); x++ returns the number read.
        if (name == u"eval" || name == u"arguments") return;
        const std::u16string step = Text(ref.Open) == u"++" ? u"+1" : u"-1";
        const std::u16string write = u"__jdw(" + head + DynamicWriters(name) + u",";
        Tok(ref.Open).Replace = u"";
        // The unary plus makes the value read a number: a string "5" steps to 6 instead of "51".
        // The postfix form passes that number through a function, so it is read once, written back
        // changed and returned as it was.
        Tok(ref.Name).Replace = ref.Postfix ? u"(function(__jo){" + write + u"__jo" + step + u");return __jo})(+(" +
                                                  DynamicRead(ref) + u"))"
                                            : u"(" + write + u"+(" + DynamicRead(ref) + u")" + step + u"))";
        return;
      }
      case FreeUse::Cancelled:
        return;
    }
  }

  // A strict assignment finds the name without reading it first, and fails
  // where nothing holds it; the plain one is for read-only names.
  static std::u16string DynamicWriters(std::u16string_view name) {
    // The text ends with the closing brace of the function, which is why both forms below seem to
    // lack one.
    const std::u16string assign = std::u16string(name) + u"=__jv}";
    return u"function(__jv){'use strict';" + assign + u",function(__jv){" + assign;
  }
  std::u16string DynamicRead(const FreeRef& ref) {
    std::u16string_view name = Text(ref.Name);
    return u"__jdv(" + Num(AddSite(ref.Name)) + u",\"" + std::u16string(name) + u"\",function(){return " +
           std::u16string(name) + u"})";
  }

  void ParseParenCondition(bool guard) {
    Expect(u"(");
    Expr cond = ParseExpression(false, false);
    if (guard) GuardCondition(cond);
    Expect(u")");
  }

  void ParseIf() {
    Advance();
    ParseParenCondition(false);
    ParseStatement();
    if (IsWord(u"else")) {
      Advance();
      ParseStatement();
    }
  }

  void ParseWhile() {
    Advance();
    ParseParenCondition(true);
    ParseStatement();
  }

  void ParseDo() {
    Advance();
    ParseStatement();
    ExpectWord(u"while");
    ParseParenCondition(true);
    // The semicolon after a do loop is optional even when more code follows on the same line.
    if (IsPunct(u";")) Advance();
  }

  void ParseFor() {
    Advance();
    Expect(u"(");
    if (IsWord(u"var") || IsWord(u"const")) {
      Advance();
      size_t nameTok = ExpectIdentifier();
      Declare(nameTok);
      if (IsWord(u"in")) return FinishForIn();
      // Not a for-in, so the name is read again as the start of a full list. Its second Declare
      // does no harm, as Declared is only searched for presence.
      pos_ = nameTok;
      ParseVarList(true);
    } else if (!IsPunct(u";")) {
      Expr init = ParseExpression(true, true);
      if (IsWord(u"in")) {
        // The target of a for-in must stay a name or a member, since a call to an intrinsic cannot
        // be assigned to.
        CancelFree(init);
        if (init.Kind == ExprKind::Other || init.Kind == ExprKind::MemberCall)
          lex_.Fail("Syntax error", Tok(init.First).Start);
        return FinishForIn();
      }
    }
    Expect(u";");
    if (IsPunct(u";")) {
      // An empty condition is always true, so the check becomes the condition: "for(;;)" turns
      // into "for(;__jst();)".
      AddEdit(pos_, u"__jst()");
    } else {
      GuardCondition(ParseExpression(false, false));
    }
    Expect(u";");
    if (!IsPunct(u")")) ParseExpression(false, true);
    Expect(u")");
    ParseStatement();
  }

  // Begins at the "in" with the target already read. Such a loop has no condition, so it gets no
  // __jst of its own.
  void FinishForIn() {
    Advance();
    ParseExpression(false, false);
    Expect(u")");
    ParseStatement();
  }

  void ParseJump() {
    Advance();
    // A word on the next line is not a label; it starts a new statement.
    if (Cur().Kind == TokKind::Ident && !Cur().NewlineBefore && !IsReserved(CurText())) Advance();
    ConsumeSemicolon();
  }

  void ParseReturn() {
    Advance();
    // After a line break, return stands alone, and what follows is a statement of its own.
    if (!IsPunct(u";") && !IsPunct(u"}") && !AtEof() && !Cur().NewlineBefore)
      ParseExpression(false, false);
    ConsumeSemicolon();
  }

  void ParseThrow() {
    Advance();
    if (Cur().NewlineBefore) Fail("Syntax error");
    ParseExpression(false, false);
    ConsumeSemicolon();
  }

  void ParseTry() {
    Advance();
    ParseBlock();
    bool handled = false;
    if (IsWord(u"catch")) {
      Advance();
      Expect(u"(");
      Declare(ExpectIdentifier());
      Expect(u")");
      ParseBlock();
      handled = true;
    }
    if (IsWord(u"finally")) {
      Advance();
      ParseBlock();
      handled = true;
    }
    if (!handled) Fail("Expected 'catch'");
  }

  void ParseSwitch() {
    Advance();
    ParseParenCondition(false);
    Expect(u"{");
    ++depth_;
    while (!IsPunct(u"}")) {
      if (IsWord(u"case")) {
        Advance();
        ParseExpression(false, false);
      } else if (IsWord(u"default")) {
        Advance();
      } else {
        Fail("Expected '}'");
      }
      Expect(u":");
      while (!IsPunct(u"}") && !IsWord(u"case") && !IsWord(u"default")) {
        if (AtEof()) Fail("Expected '}'");
        ParseStatement();
      }
    }
    --depth_;
    Advance();
  }

  void ParseWith() {
    Advance();
    // Parsed before withDepth_ rises, because the object expression itself is evaluated outside
    // the with.
    ParseParenCondition(false);
    // Names inside may be the object's properties: left to the engine.
    ++withDepth_;
    ParseStatement();
    --withDepth_;
  }

  // ---- expressions --------------------------------------------------------
  // discard: the value of the whole expression (and of each comma operand) is unused.
  Expr ParseExpression(bool noIn, bool discard) {
    const Expr first = ParseAssignment(noIn);
    Expr last = first;
    bool comma = false;
    while (IsPunct(u",")) {
      // A comma's left operand is thrown away whatever happens to the whole.
      MarkStatementCall(last);
      Advance();
      last = ParseAssignment(noIn);
      comma = true;
    }
    if (discard) MarkStatementCall(last);
    // A comma expression loses the kind of its operands, so "(a, b) = 1" is refused, while a
    // single expression passes through with everything known about it.
    return comma ? Expr{first.First, last.Last} : first;
  }

  void MarkStatementCall(const Expr& e) {
    // The result is unused, so "o.m();" becomes __jss(0,o,"m") in place of __jsc.
    if (e.Kind == ExprKind::MemberCall) replaceCallName(e, u"__jss(");
    if (e.Free >= 0 && free_[static_cast<size_t>(e.Free)].Use == FreeUse::Call)
      free_[static_cast<size_t>(e.Free)].Statement = true;
  }
  void replaceCallName(const Expr& e, std::u16string_view name) {
    std::u16string& text = edits_[static_cast<size_t>(e.CallEdit)];
    // Depends on every such name having exactly six characters, its "(" included, as "__jsc(" has.
    // The site number behind it is kept, and a second replacement just overwrites the first. Only
    // for expressions with a CallEdit.
    text.replace(0, 6, name);
  }

  bool IsAssignOp() {
    if (Cur().Kind != TokKind::Punct) return false;
    static constexpr std::array<std::u16string_view, 12> ops = {
        u"=", u"+=", u"-=", u"*=", u"/=", u"%=", u"<<=", u">>=", u">>>=", u"&=", u"|=", u"^="};
    return std::find(ops.begin(), ops.end(), CurText()) != ops.end();
  }

  Expr ParseAssignment(bool noIn) {
    Nesting nesting(*this);
    Expr left = ParseConditional(noIn);
    if (!IsAssignOp()) return left;
    bool plain = CurText() == u"=";
    if (left.Kind == ExprKind::MemberCall && plain && !left.Paren) return ParseCallAssignment(left, noIn);
    // A parenthesised member call also ends here, as do literals and the results of operators.
    if (left.Kind != ExprKind::Ident && left.Kind != ExprKind::Member) Fail("Cannot assign to this expression");
    size_t op = Advance();
    // Recursion on the right makes assignments group from the right, so "x = y = 1" assigns y
    // first.
    Expr right = ParseAssignment(noIn);
    if (left.Free >= 0) {
      FreeRef& ref = free_[static_cast<size_t>(left.Free)];
      ref.Use = plain ? FreeUse::Write : FreeUse::Compound;
      ref.AssignOp = op;
      ref.ValueLast = right.Last;
    }
    return Expr{left.First, right.Last};
  }

  // o.m(a) = v: a property put with arguments.
  Expr ParseCallAssignment(const Expr& left, bool noIn) {
    size_t op = Advance();
    Expr right = ParseAssignment(noIn);
    // With no other sites, "o.m(a) = v" becomes __jsp(0,o,"m",a , v): the call's own ")" goes, "="
    // turns into a comma and the new ")" follows the value.
    replaceCallName(left, u"__jsp(");
    Tok(left.CloseParen).Replace = u"";
    Tok(op).Replace = u",";
    Tok(right.Last).Suffix += u")";
    return Expr{left.First, right.Last};
  }

  Expr ParseConditional(bool noIn) {
    Expr cond = ParseBinary(0, noIn);
    if (!IsPunct(u"?")) return cond;
    Advance();
    // Between "?" and ":" an "in" is always an operator, even in a for header, so noIn is not
    // passed on.
    ParseAssignment(false);
    Expect(u":");
    Expr alt = ParseAssignment(noIn);
    return Expr{cond.First, alt.Last};
  }

  int BinaryPrecedence(bool noIn) {
    Token& t = Cur();
    std::u16string_view s = CurText();
    if (t.Kind == TokKind::Ident) {
      if (s == u"instanceof") return 7;
      if (s == u"in" && !noIn) return 7;
      return -1;
    }
    if (t.Kind != TokKind::Punct) return -1;
    struct Op {
      std::u16string_view Text;
      int Prec;
    };
    static constexpr std::array<Op, 21> ops = {{{u"||", 1},  {u"&&", 2},  {u"|", 3},   {u"^", 4},
                                                {u"&", 5},   {u"==", 6},  {u"!=", 6},  {u"===", 6},
                                                {u"!==", 6}, {u"<", 7},   {u">", 7},   {u"<=", 7},
                                                {u">=", 7},  {u"<<", 8},  {u">>", 8},  {u">>>", 8},
                                                {u"+", 9},   {u"-", 9},   {u"*", 10},  {u"/", 10},
                                                {u"%", 10}}};
    for (const Op& op : ops)
      if (op.Text == s) return op.Prec;
    return -1;
  }

  Expr ParseBinary(int minPrec, bool noIn) {
    Expr left = ParseUnary();
    for (;;) {
      int prec = BinaryPrecedence(noIn);
      if (prec < 0 || prec < minPrec) return left;
      Advance();
      // Asking for one level more makes equal operators group from the left: in "a - b - c" the
      // right side stops after b, as 9 is below 10, and the loop goes on with "a - b" as its left
      // side.
      Expr right = ParseBinary(prec + 1, noIn);
      left = Expr{left.First, right.Last};
    }
  }

  Expr ParseUnary() {
    Nesting nesting(*this);
    Token& t = Cur();
    std::u16string_view s = CurText();
    bool unary = false;
    if (t.Kind == TokKind::Ident)
      unary = s == u"delete" || s == u"void" || s == u"typeof";
    else if (t.Kind == TokKind::Punct)
      unary = s == u"++" || s == u"--" || s == u"+" || s == u"-" || s == u"~" || s == u"!";
    if (!unary) return ParsePostfix();
    size_t first = Advance();
    Expr operand = ParseUnary();
    // typeof reads the name without failing when nobody has it; delete, ++
    // and -- act on the name itself.
    if (s == u"typeof" && operand.Kind == ExprKind::Ident && operand.Free >= 0 &&
        free_[static_cast<size_t>(operand.Free)].Use == FreeUse::Read) {
      free_[static_cast<size_t>(operand.Free)].Use = FreeUse::TypeOf;
    } else if ((s == u"++" || s == u"--") && operand.Kind == ExprKind::Ident) {
      MarkStep(operand, first, false);
    } else if (s != u"void" && s != u"+" && s != u"-" && s != u"~" && s != u"!" &&
               operand.Kind == ExprKind::Ident) {
      CancelFree(operand);
    }
    // void throws its operand's value away, so a call there counts as a statement call.
    if (s == u"void") MarkStatementCall(operand);
    return Expr{first, operand.Last};
  }

  Expr ParsePostfix() {
    Expr e = ParseLeftHandSide();
    // After a line break, ++ or -- belongs to the next statement: "a", a new line and "++b" leave
    // a untouched.
    if ((IsPunct(u"++") || IsPunct(u"--")) && !Cur().NewlineBefore) {
      if (e.Kind != ExprKind::Ident && e.Kind != ExprKind::Member) Fail("Cannot assign to this expression");
      size_t last = Advance();
      MarkStep(e, last, true);
      return Expr{e.First, last};
    }
    return e;
  }

  Expr ParseLeftHandSide() {
    Expr e = IsWord(u"new") ? ParseNew() : ParsePrimary();
    for (;;) {
      if (IsPunct(u".")) {
        e = ParseDot(e);
      } else if (IsPunct(u"[")) {
        e = ParseIndex(e);
      } else if (IsPunct(u"(")) {
        e = ParseCall(e);
      } else {
        return e;
      }
    }
  }

  // Member forms remember their tokens so a following call can rewrite them.
  struct MemberTokens {
    size_t Open = 0;   // "." or "["
    size_t Name = 0;   // identifier after "."
    size_t Close = 0;  // "]" (0 for ".")
    bool Dot = true;
  };

  Expr ParseDot(const Expr& object) {
    size_t dot = Advance();
    // Any word will do after a dot, reserved ones too, as in "o.delete(k)".
    if (Cur().Kind != TokKind::Ident) Fail("Expected identifier");
    size_t name = Advance();
    Expr e{object.First, name, ExprKind::Member};
    lastMember_ = MemberTokens{dot, name, 0, true};
    return e;
  }

  Expr ParseIndex(const Expr& object) {
    size_t open = Advance();
    ParseExpression(false, false);
    size_t close = Expect(u"]");
    Expr e{object.First, close, ExprKind::Member};
    // Set after the index expression is parsed, because members inside the brackets overwrite
    // lastMember_.
    lastMember_ = MemberTokens{open, 0, close, false};
    return e;
  }

  // Arguments; returns the count and leaves the ")" index in close.
  size_t ParseArguments(size_t& close, Expr* first = nullptr) {
    Expect(u"(");
    size_t count = 0;
    if (!IsPunct(u")")) {
      for (;;) {
        Expr arg = ParseAssignment(false);
        if (count == 0 && first) *first = arg;
        ++count;
        if (!IsPunct(u",")) break;
        Advance();
      }
    }
    close = Expect(u")");
    return count;
  }

  Expr ParseCall(const Expr& callee) {
    // Copied before the arguments are parsed, as members among them overwrite lastMember_.
    MemberTokens member = lastMember_;
    size_t open = pos_;
    size_t close = 0;
    Expr firstArg;
    size_t count = ParseArguments(close, &firstArg);
    // Code handed to eval goes through this front end too, when it runs.
    if (callee.Kind == ExprKind::Ident && !callee.Paren && Text(callee.First) == u"eval") {
      CancelFree(callee);  // eval must stay a direct call to see the caller's scope
      scopes_.back().Eval = true;
      if (count > 0) {
        // Only the first argument is wrapped, outside its own edits: "eval(o.m())" becomes
        // eval(__jsr(__jsc(0,o,"m"))).
        AddEdit(firstArg.First, u"__jsr(");
        Tok(firstArg.Last).Suffix += u")";
      }
    }
    if (callee.Kind == ExprKind::Ident && !callee.Paren && callee.Free >= 0 &&
        free_[static_cast<size_t>(callee.Free)].Use != FreeUse::Cancelled) {
      FreeRef& ref = free_[static_cast<size_t>(callee.Free)];
      ref.Use = FreeUse::Call;
      ref.Open = open;
      ref.Args = count;
      // The kind is Other, so a free call cannot be assigned to, but Free goes along for
      // MarkStatementCall to find.
      Expr e{callee.First, close};
      e.Free = callee.Free;
      return e;
    }
    // Calls on other values, such as "(o.m)(1)" or "f()(1)", keep their form; only what is inside
    // them is rewritten.
    if (callee.Kind != ExprKind::Member || callee.Paren) return Expr{callee.First, close};

    uint32_t site = AddSite(callee.First);
    Expr e{callee.First, close, ExprKind::MemberCall};
    e.CallEdit = AddEdit(callee.First, u"__jsc(" + Num(site) + u",");
    e.CloseParen = close;
    // "o.m()" becomes __jsc(0,o,"m") and "o[k](x)" becomes __jsc(0,o,k,x). The closing parenthesis
    // of the arguments now closes the intrinsic, so no suffix is needed.
    Tok(member.Open).Replace = u",";
    if (member.Dot) {
      std::u16string name = u"\"";
      name += Text(member.Name);
      name += u"\"";
      Tok(member.Name).Replace = std::move(name);
    } else {
      Tok(member.Close).Replace = u"";
    }
    Tok(open).Replace = count ? u"," : u"";
    return e;
  }

  Expr ParseNew() {
    Nesting nesting(*this);
    size_t first = Advance();
    Expr callee = IsWord(u"new") ? ParseNew() : ParsePrimary();
    if (callee.Kind == ExprKind::Ident && callee.Free >= 0) free_[static_cast<size_t>(callee.Free)].InNew = true;
    // Takes members but not calls, as the first argument list belongs to new: "new a.b(1)"
    // constructs a.b and is not a member call. In "new new X(1)(2)" the inner new takes the (1).
    for (;;) {
      if (IsPunct(u".")) {
        callee = ParseDot(callee);
      } else if (IsPunct(u"[")) {
        callee = ParseIndex(callee);
      } else {
        break;
      }
    }
    size_t last = callee.Last;
    if (IsPunct(u"(")) ParseArguments(last);
    return Expr{first, last};
  }

  Expr ParsePrimary() {
    Token& t = Cur();
    size_t at = pos_;
    switch (t.Kind) {
      case TokKind::Eof:
        Fail("Syntax error");
      case TokKind::Number:
      case TokKind::String:
      case TokKind::Regex:
        Advance();
        return Expr{at, at};
      case TokKind::Ident:
        return ParseWordPrimary();
      case TokKind::Punct:
        break;
    }
    std::u16string_view s = CurText();
    if (s == u"/" || s == u"/=") {
      // Tokens already scanned beyond the slash were cut from the middle of the pattern, so they
      // are dropped and scanned again from its end.
      toks_.resize(pos_ + 1);
      toks_[pos_] = lex_.ScanRegex(toks_[pos_]);
      Advance();
      return Expr{at, at};
    }
    if (s == u"(") {
      // "(x)" is still x to an assignment, typeof or a statement's call.
      Advance();
      Expr inner = ParseExpression(false, false);
      size_t close = Expect(u")");
      // Keeps the kind and the links to edits, and widens only the range, so that later prefixes
      // and suffixes go outside the parentheses.
      Expr e = inner;
      e.First = at;
      e.Last = close;
      e.Paren = true;
      if (inner.Kind == ExprKind::Ident && inner.Free >= 0) ++free_[static_cast<size_t>(inner.Free)].Parens;
      return e;
    }
    if (s == u"[") return ParseArrayLiteral();
    if (s == u"{") return ParseObjectLiteral();
    Unexpected();
  }

  Expr ParseWordPrimary() {
    size_t at = pos_;
    std::u16string_view w = CurText();
    if (w == u"function") {
      ParseFunction(false);
      return Expr{at, pos_ - 1};
    }
    if (w == u"this" || w == u"null" || w == u"true" || w == u"false") {
      Advance();
      return Expr{at, at};
    }
    if (IsReserved(w)) Fail("Syntax error");
    Advance();
    Expr e{at, at, ExprKind::Ident};
    e.Free = TrackFree(at);
    return e;
  }

  Expr ParseArrayLiteral() {
    size_t at = Advance();
    while (!IsPunct(u"]")) {
      // A comma without an element before it is a hole, so "[,1,,2]" is accepted and kept as
      // written.
      if (IsPunct(u",")) {
        Advance();
        continue;
      }
      ParseAssignment(false);
      if (!IsPunct(u"]")) Expect(u",");
    }
    return Expr{at, Advance()};
  }

  void ParsePropertyName() {
    TokKind k = Cur().Kind;
    if (k != TokKind::Ident && k != TokKind::String && k != TokKind::Number) Fail("Expected identifier");
    Advance();
  }

  Expr ParseObjectLiteral() {
    size_t at = Advance();
    while (!IsPunct(u"}")) {
      // "get" and "set" are ordinary names when punctuation follows, as in "{get: 1}"; in "{get
      // x(){}}" a name follows and makes it an accessor.
      bool accessor = (IsWord(u"get") || IsWord(u"set")) && Tok(pos_ + 1).Kind != TokKind::Punct;
      ParsePropertyName();
      if (accessor) {
        ParsePropertyName();
        Expect(u"(");
        if (!IsPunct(u")")) ExpectIdentifier();
        Expect(u")");
        ++depth_;
        ParseFunctionBody();
        --depth_;
      } else {
        Expect(u":");
        ParseAssignment(false);
      }
      // A "}" may also follow a comma, where the loop condition sees it, so "{a:1,}" is accepted.
      if (IsPunct(u"}")) break;
      Expect(u",");
    }
    return Expr{at, Advance()};
  }

  Lexer lex_;
  RewriteMode mode_;
  uint32_t firstSite_;
  std::vector<Token> toks_;
  std::vector<std::u16string> edits_;
  std::vector<SourceSite> sites_;
  MemberTokens lastMember_;
  size_t pos_ = 0;
  // Braces and function bodies around the current statement; ParseExpressionStatement compares it
  // with 0.
  int depth_ = 0;
  int nesting_ = 0;
  bool globalMembers_;
  int withDepth_ = 0;
  std::vector<FreeRef> free_;
  // Innermost last. It is empty only while the outermost scope is being closed, and CloseScope
  // recognises that scope by this.
  std::vector<Scope> scopes_;
};

}  // namespace

// Throws JScriptSyntaxError on text it cannot parse. The source is only viewed during the call,
// and the result holds its own copy. With globalMembers false, undeclared names stay as written,
// while calls, loops and function starts are still rewritten.
RewriteResult RewriteJScript(std::u16string_view source, RewriteMode mode, uint32_t firstSite,
                             bool globalMembers) {
  return Parser(source, mode, firstSite, globalMembers).Run();
}

}  // namespace script
