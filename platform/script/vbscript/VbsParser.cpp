// Lexer and parser of VBScript: the whole text becomes a tree before any of
// it runs, so a syntax error anywhere stops the text with its line and column.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/script/vbscript/VbsNodes.h"
#include "platform/script/vbscript/VbsRuntime.h"

namespace script::vbs {

// Turns the number a CompileError carries into its message. A number without a case falls to the
// default and reads "Syntax error", the same as 1002, so a new number passed to Error needs its
// own line here to be told apart.
std::u16string CompileDescription(int number) {
  switch (number) {
    case 28: return u"Out of stack space";
    case 1002: return u"Syntax error";
    case 1005: return u"Expected '('";
    case 1006: return u"Expected ')'";
    case 1010: return u"Expected identifier";
    case 1011: return u"Expected '='";
    case 1012: return u"Expected 'If'";
    case 1013: return u"Expected 'To'";
    case 1014: return u"Expected 'End'";
    case 1015: return u"Expected 'Function'";
    case 1016: return u"Expected 'Sub'";
    case 1017: return u"Expected 'Then'";
    case 1018: return u"Expected 'Wend'";
    case 1019: return u"Expected 'Loop'";
    case 1020: return u"Expected 'Next'";
    case 1021: return u"Expected 'Case'";
    case 1022: return u"Expected 'Select'";
    case 1023: return u"Expected expression";
    case 1024: return u"Expected statement";
    case 1025: return u"Expected end of statement";
    case 1026: return u"Expected integer constant";
    case 1027: return u"Expected 'While', 'Until' or end of statement";
    case 1029: return u"Expected 'With'";
    case 1030: return u"Identifier too long";
    case 1031: return u"Invalid number";
    case 1032: return u"Invalid character";
    case 1033: return u"Unterminated string constant";
    case 1039: return u"Invalid 'exit' statement";
    case 1041: return u"Name redefined";
    case 1044: return u"Cannot use parentheses when calling a Sub";
    case 1045: return u"Expected literal constant";
    case 1046: return u"Expected 'In'";
    case 1047: return u"Expected 'Class'";
    case 1037: return u"Invalid use of 'Me' keyword";
    case 1049: return u"Expected Let or Set or Get in property declaration";
    case 1050: return u"Expected 'Property'";
    case 1052: return u"Cannot have multiple default property/method in a Class";
    case 1053: return u"Class initialize or terminate do not have arguments";
    case 1054: return u"Property set or let must have at least one argument";
    case 1058: return u"'Default' specification can only be on Property Get";
    case 1056: return u"Unknown runtime error";
    default: return u"Syntax error";
  }
}

namespace {

// Line and Colon are kept apart because a block If is told from a single-line one by whether Then
// is followed by a line end; most other places accept either as the end of a statement.
enum class Tok { End, Line, Colon, Ident, Number, String, Date, Symbol };

// Text is set for identifiers and symbols and Lower for identifiers only. Numbers, strings and
// dates carry their value in Literal and leave Text empty. Line counts from 1, Column from 0.
struct Token {
  Tok Kind = Tok::End;
  std::u16string Text;  // identifier as written, symbol, string contents
  std::u16string Lower;
  Value Literal;
  int Line = 1;
  int Column = 0;
  bool Spaced = false;  // blanks stand before it
};

// Bounds the recursion counted by DepthGuard. One level of parentheses costs two, one in ParseExpr
// and one in ParsePostfix: in a top-level x = (((1))) the innermost operand sits at 1 + 2 * (3 +
// 1) = 9. So 98 nested parentheses reach 199 and pass, while 99 reach 201 and give error 28.
constexpr int kMaxDepth = 200;
constexpr size_t kMaxIdentifier = 255;

// Every character from 0xC0 up counts as a letter, with no table behind it. The underscore does
// not count, so a name can hold one but not start with one: _x ends in error 1032.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Goes over the text once, and the first bad character throws, so the parser gets either a full
// list of tokens or none. Each token owns its strings; the text is needed only while Run is
// working.
class Lexer {
 public:
  explicit Lexer(std::u16string_view text) : s_(text) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    while (true) {
      Token t = Next();
      // Tells the next call whether it stands at the start of a statement, the one place where Rem
      // opens a comment. It has to be set before the token is moved into the list.
      statementStart_ = t.Kind == Tok::Line || t.Kind == Tok::Colon;
      bool end = t.Kind == Tok::End;
      // The End token goes into the list too, so the list is never empty. Peek and Take rely on
      // this to stay on a valid last token.
      out.push_back(std::move(t));
      if (end) break;
    }
    return out;
  }

 private:
  [[noreturn]] void Error(int number, int line, int column) { throw CompileError{number, line, column}; }

  // Reading past the end gives 0, which lets the scanners look ahead without a bounds test. A zero
  // character in the text looks the same, so the real end is tested with pos_ against the size.
  char16_t At(size_t i) const { return i < s_.size() ? s_[i] : 0; }

  // Must run after pos_ has moved past the line break, because the columns of the next line are
  // counted from there.
  void NewLine() {
    ++line_;
    lineStart_ = pos_;
  }

  // Takes the line and column as they stand now, so it has to be called before NewLine. That is
  // why a Line token belongs to the line it ends.
  Token Make(Tok kind, size_t start) {
    Token t;
    t.Kind = kind;
    t.Line = line_;
    t.Column = static_cast<int>(start - lineStart_);
    return t;
  }

  Token Next() {
    size_t from = pos_;
    Token t = Scan();
    // Looks at the character right after the previous token: in f (a) the parenthesis is Spaced,
    // in f(a) it is not. ParsePostfix and SpacedGroupsFollow decide on this. The test pos_ > from
    // comes first, since at the end of the text s_[from] would lie outside it.
    t.Spaced = pos_ > from && t.Column > 0 && (s_[from] == u' ' || s_[from] == u'\t' || s_[from] == 0xA0);
    return t;
  }

  // Blanks, continuations and apostrophe comments are dropped in the loop and make no token. A
  // comment stops in front of its line end, so the Line token that closes the statement still
  // comes.
  Token Scan() {
    while (true) {
      char16_t c = At(pos_);
      if (c == u' ' || c == u'\t' || c == 0xA0) {
        ++pos_;
        continue;
      }
      // An underscore followed by a letter, a digit or another underscore is no continuation; it
      // falls through to the symbols and is refused there.
      if (c == u'_' && !IsLetter(At(pos_ + 1)) && !IsDigit(At(pos_ + 1)) && At(pos_ + 1) != u'_') {
        // A continuation: blanks may follow it, then the line end.
        size_t p = pos_ + 1;
        while (At(p) == u' ' || At(p) == u'\t') ++p;
        // No Line token is made here, so the statement runs on, but the line is still counted to
        // keep later positions right. CR LF is one line end. Anything else after the underscore, a
        // comment included, is error 1032.
        if (At(p) == u'\r' || At(p) == u'\n') {
          if (At(p) == u'\r' && At(p + 1) == u'\n') ++p;
          pos_ = p + 1;
          NewLine();
          continue;
        }
        Error(1032, line_, static_cast<int>(pos_ - lineStart_));
      }
      if (c == u'\'') {
        while (pos_ < s_.size() && At(pos_) != u'\r' && At(pos_) != u'\n') ++pos_;
        continue;
      }
      break;
    }
    size_t start = pos_;
    if (pos_ >= s_.size()) return Make(Tok::End, start);
    char16_t c = s_[pos_];
    if (c == u'\r' || c == u'\n') {
      Token t = Make(Tok::Line, start);
      if (c == u'\r' && At(pos_ + 1) == u'\n') ++pos_;
      ++pos_;
      NewLine();
      return t;
    }
    if (c == u':') {
      ++pos_;
      return Make(Tok::Colon, start);
    }
    if (IsLetter(c) || c == u'[') return Identifier(start);
    // A point followed by a digit starts a number, so .5 is a literal, while .name stays a point
    // and an identifier for a With member.
    if (IsDigit(c) || (c == u'.' && IsDigit(At(pos_ + 1)))) return Number(start);
    if (c == u'&' && RadixFollows()) return Radix(start);
    if (c == u'"') return String(start);
    if (c == u'#') return DateLiteral(start);
    Token t = Make(Tok::Symbol, start);
    // Pairs are tried before single characters, or <= would become < and =. The reversed spellings
    // are turned into the usual ones, so the parser has to know only <=, >= and <>. A blank
    // between the two characters keeps them apart as two symbols.
    static const char16_t* two[] = {u"<=", u">=", u"<>", u"=<", u"=>", u"><"};
    for (const char16_t* op : two)
      if (c == op[0] && At(pos_ + 1) == op[1]) {
        t.Text = op;
        if (t.Text == u"=<") t.Text = u"<=";
        if (t.Text == u"=>") t.Text = u">=";
        if (t.Text == u"><") t.Text = u"<>";
        pos_ += 2;
        return t;
      }
    if (std::u16string_view(u"+-*/\\^&=<>(),.").find(c) == std::u16string_view::npos)
      Error(1032, line_, static_cast<int>(start - lineStart_));
    t.Text = std::u16string(1, c);
    ++pos_;
    return t;
  }

  Token Identifier(size_t start) {
    Token t = Make(Tok::Ident, start);
    if (s_[pos_] == u'[') {
      size_t end = s_.find(u']', pos_);
      // With no line break left in the text nl is npos, the largest value, and end > nl is false.
      // A bracket that closes only on a later line gives error 1010.
      size_t nl = s_.find_first_of(u"\r\n", pos_);
      if (end == std::u16string_view::npos || end > nl) Error(1010, t.Line, t.Column);
      t.Text = std::u16string(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
    } else {
      while (pos_ < s_.size() && (IsLetter(s_[pos_]) || IsDigit(s_[pos_]) || s_[pos_] == u'_')) ++pos_;
      t.Text = std::u16string(s_.substr(start, pos_ - start));
    }
    if (t.Text.size() > kMaxIdentifier) Error(1030, t.Line, t.Column);
    t.Lower = Lower(t.Text);
    // Rem counts as a comment only at the start of a statement and only when a blank, a line end
    // or the end of the text follows; in rem = 1 it needs the blank, and in rem.x it stays a name.
    // The recursion is one step deep, as the skip stops at a line end or at the end of the text.
    if (t.Lower == u"rem" && statementStart_ && (At(pos_) == u' ' || At(pos_) == u'\t' || At(pos_) == u'\r' || At(pos_) == u'\n' ||
                             pos_ >= s_.size())) {
      while (pos_ < s_.size() && At(pos_) != u'\r' && At(pos_) != u'\n') ++pos_;
      return Next();
    }
    return t;
  }

  // Reads 12, 1.5, .5, 1. and 1e3. An exponent needs a digit, after a sign if there is one, so in
  // 1e the letter is left over and reported below.
  Token Number(size_t start) {
    Token t = Make(Tok::Number, start);
    bool real = false;
    while (IsDigit(At(pos_))) ++pos_;
    if (At(pos_) == u'.') {
      real = true;
      ++pos_;
      while (IsDigit(At(pos_))) ++pos_;
    }
    if ((At(pos_) == u'e' || At(pos_) == u'E') &&
        (IsDigit(At(pos_ + 1)) || ((At(pos_ + 1) == u'+' || At(pos_ + 1) == u'-') && IsDigit(At(pos_ + 2))))) {
      real = true;
      // Skips the e together with the sign or first digit after it: in 3e+5 the loop still reads
      // the 5, and in 3e5 it finds nothing more to read.
      pos_ += 2;
      while (IsDigit(At(pos_))) ++pos_;
    }
    std::u16string_view digits = s_.substr(start, pos_ - start);
    // A letter straight after the digits is no new token: 12abc gives error 1025 at the column of
    // the a.
    if (IsLetter(At(pos_))) Error(1025, line_, static_cast<int>(pos_ - lineStart_));
    std::string ascii(digits.begin(), digits.end());
    if (ascii.size() > 400) Error(1031, t.Line, t.Column);
    double d = std::strtod(ascii.c_str(), nullptr);
    if (!std::isfinite(d)) Error(1031, t.Line, t.Column);
    // Only a whole number without a point or exponent, up to 2147483647, becomes an integer.
    // 2147483648 and 1.0 both become a Double.
    if (!real && d <= 2147483647.0) t.Literal = MakeInt(static_cast<int64_t>(d));
    else t.Literal = MakeDouble(d);
    return t;
  }

  // &H needs a hex digit after it (&O an octal one): "x" &hi joins the name hi.
  bool RadixFollows() const {
    char16_t kind = At(pos_ + 1), d = At(pos_ + 2);
    if (kind == u'H' || kind == u'h') return IsDigit(d) || (d >= u'a' && d <= u'f') || (d >= u'A' && d <= u'F');
    if (kind == u'O' || kind == u'o') return d >= u'0' && d <= u'7';
    return false;
  }

  // Scan calls this only when RadixFollows has seen a valid first digit, so at least one digit is
  // read.
  Token Radix(size_t start) {
    Token t = Make(Tok::Number, start);
    bool hex = s_[pos_ + 1] == u'H' || s_[pos_ + 1] == u'h';
    pos_ += 2;
    uint64_t v = 0;
    size_t count = 0;
    while (true) {
      char16_t c = At(pos_);
      int digit = IsDigit(c) ? c - u'0' : !hex ? -1 : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (digit < 0 || (!hex && digit > 7)) break;
      v = v * (hex ? 16 : 8) + static_cast<uint64_t>(digit);
      // Tested after each digit, so v never passes 32 bits before the next step; multiplied by 16
      // with 15 added it still fits in 64, and the product can't wrap.
      if (v > 0xFFFFFFFFull) Error(1031, t.Line, t.Column);
      ++pos_;
      ++count;
    }
    if (!count) Error(1031, t.Line, t.Column);
    // An & right behind the digits belongs to the number and is not a join. &HFFFF is -1, but
    // &HFFFF& is 65535; so is &H0FFFF, because five hex digits already rule out the Integer form.
    bool asLong = At(pos_) == u'&';
    if (asLong) ++pos_;
    // Up to four hex digits (six octal) make an Integer, so &HFFFF is -1; a trailing & makes it a Long.
    if (!asLong && v <= 0xFFFF && (hex ? count <= 4 : v <= 0177777))
      t.Literal = MakeInt(static_cast<int16_t>(static_cast<uint16_t>(v)));
    else
      t.Literal = MakeLong(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return t;
  }

  // A doubled quote stands for one quote: "a""b" holds a"b. There are no other escapes. A string
  // that meets a line end or the end of the text is reported at its opening quote.
  Token String(size_t start) {
    Token t = Make(Tok::String, start);
    ++pos_;
    std::u16string out;
    while (true) {
      if (pos_ >= s_.size() || s_[pos_] == u'\r' || s_[pos_] == u'\n') Error(1033, t.Line, t.Column);
      if (s_[pos_] == u'"') {
        if (At(pos_ + 1) == u'"') {
          out += u'"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      out += s_[pos_++];
    }
    t.Literal = MakeString(out);
    return t;
  }

  // The literal ends at the next # on the same line. A missing # and contents that
  // ParseDateLiteral refuses give the same error, 1032, at the opening #.
  Token DateLiteral(size_t start) {
    Token t = Make(Tok::Date, start);
    size_t end = pos_ + 1;
    while (end < s_.size() && s_[end] != u'#' && s_[end] != u'\r' && s_[end] != u'\n') ++end;
    if (At(end) != u'#') Error(1032, t.Line, t.Column);
    double d = 0;
    if (!ParseDateLiteral(s_.substr(pos_ + 1, end - pos_ - 1), d)) Error(1032, t.Line, t.Column);
    t.Literal = MakeDate(d);
    pos_ = end + 1;
    return t;
  }

  std::u16string_view s_;
  bool statementStart_ = true;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
  int line_ = 1;
};

// Words TakeIdentifier refuses as names and ParsePrimary refuses as operands, apart from those it
// handles itself, such as true or new. Words with a meaning in one place only, such as property,
// get, default, step, error and explicit, are left out and stay usable as names. After a point a
// reserved word is accepted as a member name.
const std::unordered_set<std::u16string>& Reserved() {
  static const std::unordered_set<std::u16string> words = {
      u"and", u"byref", u"byval", u"call", u"case", u"class", u"const", u"dim", u"do", u"each", u"else",
      u"elseif", u"empty", u"end", u"eqv", u"erase", u"exit", u"false", u"for", u"function", u"if", u"imp",
      u"in", u"is", u"loop", u"mod", u"new", u"next", u"not", u"nothing", u"null", u"on", u"option", u"or",
      u"preserve", u"private", u"public", u"redim", u"select", u"set", u"sub", u"then", u"to", u"true",
      u"until", u"wend", u"while", u"with", u"xor", u"let", u"me", u"goto"};
  return words;
}

// A procedure's names while its body is parsed.
struct Scope {
  Proc* P = nullptr;
  ClassDef* Class = nullptr;
  // Lower-case name to slot number in the procedure's frame: parameters, the result, declared
  // locals and, from BindAll on, the implicit ones.
  std::unordered_map<std::u16string, int> Slots;
  std::unordered_set<std::u16string> Consts;
  // Names that got a slot only because the procedure writes them. Bind gives these a Shadow, so
  // that a global declared later can take over.
  std::unordered_set<std::u16string> Implicit;
  std::vector<NameExpr*> Names;
  // Asking again for a known name returns its slot. SlotNames grows in step with SlotCount, so a
  // name's position there is its slot number; Bind relies on this when a later text runs inside
  // the procedure. For Function F(a, b) the slots are a 0, b 1 and f 2.
  int AddSlot(const std::u16string& lower) {
    auto it = Slots.find(lower);
    if (it != Slots.end()) return it->second;
    int slot = P->SlotCount++;
    P->SlotNames.push_back(lower);
    Slots.emplace(lower, slot);
    return slot;
  }
};

// Works in two phases. The Parse methods build nodes and collect every NameExpr with the scope it
// stood in; BindAll then decides what each name means, once the whole text has been read, because
// a Dim or Sub further down can change the meaning of a name above it. All tokens exist up front,
// so the parser can look ahead by index and go back by resetting pos_.
class Parser {
 public:
  Parser(Runtime& rt, std::u16string_view text, uint32_t chunk, Proc* enclosing, Frame* frame)
      : rt_(rt), chunk_(chunk), enclosing_(enclosing), frame_(frame), toks_(Lexer(text).Run()) {}

  std::unique_ptr<Unit> Program() {
    auto unit = std::make_unique<Unit>();
    unit_ = unit.get();
    SkipLines();
    // Option Explicit is accepted only as the first statement; anywhere later ParseStatement meets
    // the word and raises 1024.
    if (IsWord(u"option")) {
      Take();
      ExpectWord(u"explicit", 1002);
      explicit_ = true;
      EndOfStatement();
    }
    // With nested false a stray Loop or Next does not end the block quietly: ParseStatement
    // refuses it as a reserved word. The test after this line catches an End Sub left on the line
    // of a top-level statement, where ParseBlock returns early.
    ParseBlock(unit->Top, {}, false);
    if (Peek().Kind != Tok::End) Error(1024, Peek());
    BindAll();
    return unit;
  }

  std::unique_ptr<Unit> Expression() {
    auto unit = std::make_unique<Unit>();
    unit_ = unit.get();
    unit->Expression = ParseExpr();
    while (Peek().Kind == Tok::Line || Peek().Kind == Tok::Colon) Take();
    if (Peek().Kind != Tok::End) Error(1025, Peek());
    BindAll();
    return unit;
  }

 private:
  [[noreturn]] void Error(int number, const Token& at) { throw CompileError{number, at.Line, at.Column}; }

  // Any distance is cut to the last token, which is End, so callers can look ahead without
  // checking the size.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(pos_ + ahead, toks_.size() - 1);
    return toks_[i];
  }
  // Stays on End once it is reached. toks_ does not change after construction, so a returned
  // reference remains valid while parsing goes on; many methods hold one to place their node or
  // error.
  const Token& Take() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool IsWord(std::u16string_view w, size_t ahead = 0) const {
    return Peek(ahead).Kind == Tok::Ident && Peek(ahead).Lower == w;
  }
  bool IsSymbol(std::u16string_view s) const { return Peek().Kind == Tok::Symbol && Peek().Text == s; }
  bool TakeWord(std::u16string_view w) {
    if (!IsWord(w)) return false;
    Take();
    return true;
  }
  bool TakeSymbol(std::u16string_view s) {
    if (!IsSymbol(s)) return false;
    Take();
    return true;
  }
  void ExpectWord(std::u16string_view w, int number) {
    if (!TakeWord(w)) Error(number, Peek());
  }
  void ExpectSymbol(std::u16string_view s, int number) {
    if (!TakeSymbol(s)) Error(number, Peek());
  }
  // "End Sub" (Function, Property, Class) may close a procedure on the line of its last statement.
  bool ClosesProcedure() const {
    if (!IsWord(u"end")) return false;
    return IsWord(u"sub", 1) || IsWord(u"function", 1) || IsWord(u"property", 1) || IsWord(u"class", 1);
  }
  bool AtEndOfStatement() const {
    Tok k = Peek().Kind;
    // In a single-line If an Else ends the statement before it as well. Without this the call b in
    // If a Then b Else c would try to read Else as its argument.
    return k == Tok::Line || k == Tok::Colon || k == Tok::End || (singleLineIf_ > 0 && IsWord(u"else"));
  }
  void EndOfStatement() {
    if (!AtEndOfStatement()) Error(1025, Peek());
  }
  void SkipLines() {
    while (Peek().Kind == Tok::Line || Peek().Kind == Tok::Colon) Take();
  }
  Where At(const Token& t) const { return Where{chunk_, t.Line, t.Column}; }

  std::u16string TakeIdentifier() {
    const Token& t = Peek();
    if (t.Kind != Tok::Ident || Reserved().count(t.Lower)) Error(1010, t);
    Take();
    return t.Text;
  }

  // Stands in the methods that can recurse with the nesting of the text, and turns too deep a
  // nesting, or a stack running low, into error 28 instead of a crash. If the constructor throws,
  // the count is not taken back, which does not matter as the throw ends the whole parse.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth || p_.rt_.StackLow()) p_.Error(28, p_.Peek());
    }
    ~DepthGuard() { --p_.depth_; }
    Parser& p_;
  };

  // ---- names ----
  std::unique_ptr<NameExpr> Name(const std::u16string& text, const Token& at) {
    auto n = std::make_unique<NameExpr>();
    n->At = At(at);
    n->Name = text;
    n->Lower = Lower(text);
    // The scope is stored now because scope_ is null again by the time BindAll runs. The raw
    // pointer requires the node to live until then; ParseSimple, which throws nodes away, has to
    // cut this list back.
    names_.push_back({n.get(), scope_});
    return n;
  }

  // In a procedure the name gets its slot at once. At the top level it is only noted; BindAll
  // turns it into a global, or DeclareInFrame into a variable of the running procedure.
  void Declare(const std::u16string& lower, bool isConst = false) {
    if (scope_) {
      scope_->AddSlot(lower);
      if (isConst) scope_->Consts.insert(lower);
    } else {
      declared_.insert(lower);
      if (isConst) globalConsts_.insert(lower);
    }
  }

  bool DeclaredHere(const std::u16string& lower) const {
    return scope_ ? scope_->Slots.count(lower) > 0 : declared_.count(lower) > 0;
  }

  // Asked by ReDim, which declares a name only if nothing has so far: no slot of the procedure, no
  // declaration above in this text and no global of an earlier one.
  bool Known(const std::u16string& lower) const {
    if (scope_ && scope_->Slots.count(lower)) return true;
    if (declared_.count(lower)) return true;
    Global* g = rt_.FindGlobal(lower);
    return g && g->Kind != Global::Kind::Unbound;
  }

  // A ReDim in an Execute text can put a local of the running procedure into declared_, since
  // Known does not look there. DeclareInFrame uses this test to leave such a name to its existing
  // slot.
  bool EnclosingSlot(const std::u16string& lower) const {
    if (!enclosing_) return false;
    for (const std::u16string& n : enclosing_->SlotNames)
      if (n == lower) return true;
    return false;
  }

  // An Execute text run inside a procedure: what it declares, or writes
  // without any declaration, is a variable of that procedure's frame.
  void DeclareInFrame() {
    auto local = [&](const std::u16string& lower) {
      if (EnclosingSlot(lower)) return;
      if (!frame_->Extra) frame_->Extra = std::make_unique<std::unordered_map<std::u16string, Value>>();
      // try_emplace leaves a variable that is already there alone, so running the same text again
      // in one call does not empty it.
      frame_->Extra->try_emplace(lower);
    };
    for (const std::u16string& name : declared_) local(name);
    for (auto& [n, scope] : names_) {
      // Only names written at the top level of this text count. Those inside its own procedures
      // have a scope and are handled in BindAll, and under Option Explicit no undeclared name
      // becomes a variable.
      if (scope || !n->Assigned || explicit_) continue;
      Global* g = rt_.FindGlobal(n->Lower);
      if (g && g->Kind != Global::Kind::Unbound) continue;
      if (!rt_.MemberObjects.empty() && rt_.MemberOwner(n->Name)) continue;
      local(n->Lower);
    }
    // What went into the frame must not become a global as well, so the lists are emptied before
    // BindAll walks them.
    declared_.clear();
    knownConsts_.clear();
  }

  // The order matters: variables, constants, procedures and classes are entered first, then
  // implicit locals are found, and only then are names bound. Bound earlier, a call to a Sub
  // further down would look undeclared.
  void BindAll() {
    if (frame_ && enclosing_) DeclareInFrame();
    // Procedures and variables of this text are known before any name binds.
    for (const std::u16string& name : declared_) {
      Global& g = rt_.GlobalFor(name);
      // Only an unbound global takes a new kind. One that an earlier text already declared, or a
      // procedure of that name, is left as it is.
      if (g.Kind == Global::Kind::Unbound) g.Kind = globalConsts_.count(name) ? Global::Kind::Const
                                                                                : Global::Kind::Variable;
    }
    // Gives literal constants their value before any statement runs, so a procedure called above
    // the Const line already sees it.
    for (auto& [name, value] : knownConsts_) {
      Global& g = rt_.GlobalFor(name);
      if (g.Kind == Global::Kind::Const) g.Slot = value;
    }
    for (auto& proc : unit_->Procs) {
      Global& g = rt_.GlobalFor(proc->Name);
      g.Kind = Global::Kind::Procedure;
      // The global points into the Unit without owning it, so the Unit has to live as long as this
      // binding is in use. Procs is walked in text order, so the last procedure of a name is the
      // one that stays.
      g.Procedure = proc.get();
    }
    for (auto& cls : unit_->Classes) {
      Global& g = rt_.GlobalFor(cls->Name);
      g.Kind = Global::Kind::Class;
      g.Class = cls.get();
      g.Procedure = nullptr;
    }
    // Stores the address of the Global and not of a class, so New can name a class that does not
    // exist yet.
    for (NewExpr* e : news_) e->G = &rt_.GlobalFor(e->Name);
    // Implicit locals: a name a procedure writes that nothing global declares.
    for (auto& [n, scope] : names_) {
      // Slots for all implicit locals are added before the first Bind, because a read may stand
      // above the write: in y = x followed by x = 1 both uses of x must reach the same slot. Class
      // members and anything declared globally come first and rule out a local.
      if (!scope || scope->Slots.count(n->Lower) || !n->Assigned || explicit_) continue;
      if (scope->Class && scope->Class->ByName.count(n->Lower)) continue;
      Global* g = rt_.FindGlobal(n->Lower);
      if (g && g->Kind != Global::Kind::Unbound) continue;
      scope->AddSlot(n->Lower);
      scope->Implicit.insert(n->Lower);
    }
    for (auto& [n, scope] : names_) {
      n->Explicit = explicit_;
      Bind(*n, scope);
    }
  }

  // Looks from the inside out: slots of the procedure, members of its class, slots of the running
  // procedure for an Execute or Eval text, then globals the script or host has bound, then
  // built-in functions and constants.
  void Bind(NameExpr& n, Scope* scope) {
    if (scope) {
      auto it = scope->Slots.find(n.Lower);
      if (it != scope->Slots.end()) {
        n.Binding = NameExpr::Bind::Local;
        n.Slot = it->second;
        n.IsConst = scope->Consts.count(n.Lower) > 0;
        // Inside a function its own name is both the result variable and, with arguments, a
        // recursive call. Self lets the node tell which is meant.
        if (scope->P->IsFunction && n.Slot == scope->P->ResultSlot) n.Self = scope->P;
        // Globals of every text are one scope: a later Dim of this name wins over the local.
        if (scope->Implicit.count(n.Lower)) n.Shadow = &rt_.GlobalFor(n.Name);
        return;
      }
      if (scope->Class) {
        auto member = scope->Class->ByName.find(n.Lower);
        if (member != scope->Class->ByName.end()) {
          const ClassMember& m = scope->Class->Members[static_cast<size_t>(member->second)];
          n.Binding = m.Field >= 0 ? NameExpr::Bind::Field : NameExpr::Bind::Member;
          // Slot has two meanings here: the field index for a Field, the index into Members for a
          // Member. ByName is complete at this point, so a method can use a field declared below
          // it.
          n.Slot = m.Field >= 0 ? m.Field : member->second;
          n.G = &rt_.GlobalFor(n.Name);
          return;
        }
      }
    } else if (enclosing_) {
      // An Eval or Execute inside a running procedure sees its slots.
      for (size_t i = 0; i < enclosing_->SlotNames.size(); ++i)
        if (enclosing_->SlotNames[i] == n.Lower) {
          n.Binding = NameExpr::Bind::Local;
          n.Slot = static_cast<int>(i);
          return;
        }
    }
    Global* g = rt_.FindGlobal(n.Lower);
    bool user = g && g->Kind != Global::Kind::Unbound;
    // A named object or procedure that comes later still wins over a built-in.
    n.G = g ? g : &rt_.GlobalFor(n.Name);
    // A bound global hides a built-in of the same name. G was set above even for built-ins because
    // NameExpr::Refresh reads G->Kind to notice a global that is bound later.
    if (!user) {
      if (const Builtin* b = FindBuiltin(n.Lower)) {
        n.Binding = NameExpr::Bind::Builtin;
        n.Fn = b;
        return;
      }
      Value constant;
      if (FindConstant(n.Lower, constant)) {
        n.Binding = NameExpr::Bind::Constant;
        n.Constant = std::move(constant);
        return;
      }
    }
    // A name nothing declares ends here too, tied to an unbound Global that a later text can still
    // fill.
    n.Binding = NameExpr::Bind::Global;
    n.G = g ? g : &rt_.GlobalFor(n.Name);
  }

  // ---- statements ----
  // Parses statements until one of the words in stop starts a line (not taken).
  void ParseBlock(Block& out, std::initializer_list<std::u16string_view> stop, bool nested = true) {
    DepthGuard guard(*this);
    while (true) {
      SkipLines();
      if (Peek().Kind == Tok::End) return;
      for (std::u16string_view w : stop) {
        if (IsWord(w)) return;
      }
      if (nested && Peek().Kind == Tok::Ident) {
        // A closing word of another block ends this one; its owner reports the mismatch.
        static const std::u16string_view closers[] = {u"end", u"loop", u"wend", u"next", u"else", u"elseif", u"case"};
        for (std::u16string_view w : closers)
          if (Peek().Lower == w) return;
      }
      StmtPtr s = ParseStatement();
      // Procedures, classes and Stop return null: they leave nothing to run at this place in the
      // block.
      if (s) out.push_back(std::move(s));
      if (Peek().Kind == Tok::End) return;
      // Lets End Sub follow the last statement without a line end or colon. The words are not
      // taken; the caller expects them.
      if (ClosesProcedure()) return;
      if (Peek().Kind != Tok::Line && Peek().Kind != Tok::Colon) Error(1025, Peek());
    }
  }

  template <class T>
  std::unique_ptr<T> Node(const Token& at) {
    auto n = std::make_unique<T>();
    n->At = At(at);
    return n;
  }

  StmtPtr ParseStatement() {
    const Token& t = Peek();
    if (t.Kind != Tok::Ident && !(t.Kind == Tok::Symbol && t.Text == u".")) Error(1024, t);
    std::u16string_view w = t.Lower;
    // At script level the modifier only leads to the declaration behind it; nothing is stored
    // about it. A name without Const, Sub or Function is declared as by Dim.
    if (w == u"private" || w == u"public") {
      Take();
      if (IsWord(u"sub") || IsWord(u"function")) return ParseProc();
      if (IsWord(u"const")) return ParseConst();
      return ParseDim(t, false);
    }
    if (w == u"dim") return Take(), ParseDim(t, false);
    if (w == u"redim") return Take(), ParseDim(t, true);
    if (w == u"const") return ParseConst();
    if (w == u"sub" || w == u"function") return ParseProc();
    if (w == u"if") return ParseIf();
    if (w == u"for") return ParseFor();
    if (w == u"do") return ParseDo();
    if (w == u"while") return ParseWhile();
    if (w == u"select") return ParseSelect();
    if (w == u"with") return ParseWith();
    if (w == u"exit") return ParseExit();
    if (w == u"on") return ParseOnError();
    if (w == u"erase") {
      Take();
      auto s = Node<EraseStmt>(t);
      s->Target = ParsePostfix();
      return s;
    }
    // Call f(a) keeps the argument as written, so it can still be passed by reference, unlike the
    // statement f(a), where ParseSimple wraps it in parentheses.
    if (w == u"call") {
      Take();
      auto s = Node<CallStmt>(t);
      ExprPtr target = ParsePostfix();
      s->Call = AsCall(std::move(target), t);
      return s;
    }
    if (w == u"set") {
      Take();
      auto s = Node<AssignStmt>(t);
      s->Set = true;
      s->Target = ParseTarget();
      ExpectSymbol(u"=", 1011);
      s->Source = ParseExpr();
      return s;
    }
    // Taking the word moves the parser on, but w still refers to the Let token. That is why the
    // test for reserved words below has to let it pass.
    if (w == u"let") Take();
    if (w == u"class") return ParseClass();
    if (w == u"option") Error(1024, t);
    // Only a Stop that stands alone is the statement, so stop = 1 goes on as an ordinary name.
    if (w == u"stop" && (Peek(1).Kind == Tok::Line || Peek(1).Kind == Tok::Colon || Peek(1).Kind == Tok::End)) {
      // Without a debugger Stop does nothing.
      Take();
      return nullptr;
    }
    if (t.Kind == Tok::Ident && Reserved().count(t.Lower) && w != u"let" && w != u"me") Error(1024, t);
    return ParseSimple();
  }

  ExprPtr ParseTarget() {
    ExprPtr target = ParsePostfix();
    // Only a plain name is marked as written. In a(1) = 2 or a.b = 3 the variable a is merely
    // read, so it must not turn into an implicit local.
    if (auto* n = dynamic_cast<NameExpr*>(target.get())) n->Assigned = true;
    return target;
  }

  // A target that is already a call is returned as it is; wrapping f(a) once more would call the
  // result of f.
  ExprPtr AsCall(ExprPtr target, const Token& at) {
    if (dynamic_cast<CallExpr*>(target.get())) return target;
    auto call = Node<CallExpr>(at);
    call->Target = std::move(target);
    return call;
  }

  // An assignment or a call written as a statement.
  // After a statement's callee, a blank and two or more parenthesised groups
  // are one argument: out.Print (a)(1) prints a(1).
  bool SpacedGroupsFollow() const {
    // Looks ahead without taking anything. For out.Print (a)(1) it counts three tokens per group,
    // finds two groups and then the line end, and returns true. In a (1)(2) = 3 an = follows, so
    // the text stays an assignment; f (a) has one group and is left to the usual path.
    if (!IsSymbol(u"(") || !Peek().Spaced) return false;
    size_t k = 0;
    int groups = 0;
    while (Peek(k).Kind == Tok::Symbol && Peek(k).Text == u"(") {
      int depth = 0;
      do {
        const Token& t = Peek(k);
        if (t.Kind == Tok::End || t.Kind == Tok::Line) return false;
        if (t.Kind == Tok::Symbol && t.Text == u"(") ++depth;
        if (t.Kind == Tok::Symbol && t.Text == u")") --depth;
        ++k;
      } while (depth > 0);
      ++groups;
    }
    Tok after = Peek(k).Kind;
    bool ends = after == Tok::Line || after == Tok::Colon || after == Tok::End ||
                (Peek(k).Kind == Tok::Symbol && Peek(k).Text == u",");
    return groups >= 2 && ends;
  }

  StmtPtr ParseSimple() {
    const Token& start = Peek();
    // Marks for going back. The callee is first parsed up to a parenthesis with a blank before it,
    // to see whether the groups after it form one argument; if not, parsing starts again from
    // here.
    size_t mark = pos_, names = names_.size(), news = news_.size();
    stopAtSpacedParen_ = true;
    ExprPtr callee = ParsePostfix();
    stopAtSpacedParen_ = false;
    if (SpacedGroupsFollow()) {
      std::vector<ExprPtr> args;
      ParseArgList(args, false);
      auto call = Node<CallExpr>(start);
      call->Target = std::move(callee);
      call->Arguments = std::move(args);
      auto s = Node<CallStmt>(start);
      s->Call = std::move(call);
      return s;
    }
    // Otherwise the parentheses belong to the callee: parse it again whole.
    names_.resize(names);
    // names_ and news_ hold raw pointers to the nodes of the first attempt, which the next line
    // frees. Without cutting both lists back, BindAll would follow dangling pointers.
    news_.resize(news);
    callee.reset();
    pos_ = mark;
    ExprPtr target = ParsePostfix();
    if (IsSymbol(u"=")) {
      Take();
      if (auto* n = dynamic_cast<NameExpr*>(target.get())) n->Assigned = true;
      auto s = Node<AssignStmt>(start);
      s->Target = std::move(target);
      s->Source = ParseExpr();
      return s;
    }
    auto s = Node<CallStmt>(start);
    auto* asCall = dynamic_cast<CallExpr*>(target.get());
    if (AtEndOfStatement()) {
      // lastWasParens_ describes the outermost suffix of the target just parsed, so it has to be
      // read before any other expression is parsed. It separates foo(a), which ends in
      // parentheses, from foo(a).b, which does not.
      if (asCall && lastWasParens_) {
        // As a statement foo(a, b) needs Call before it. foo() and foo(a) are fine.
        if (asCall->Arguments.size() > 1) Error(1044, start);
        // foo(a) passes a by value: the parentheses belong to the argument.
        if (asCall->Arguments.size() == 1) asCall->Arguments[0] = Parenthesize(std::move(asCall->Arguments[0]));
      }
      s->Call = AsCall(std::move(target), start);
      return s;
    }
    std::vector<ExprPtr> args;
    // In foo (a), b ParsePostfix has already read foo (a) as a call. Its single argument is moved
    // into the new list, the inner target becomes the callee again, and the rest of the list is
    // read after the comma. Two arguments in the parentheses, as in foo (a, b), c, are refused
    // below with 1025.
    if (asCall && lastWasParens_ && IsSymbol(u",") && asCall->Arguments.size() == 1) {
      // foo (a), b: the first argument was in parentheses.
      args.push_back(Parenthesize(std::move(asCall->Arguments[0])));
      target = std::move(asCall->Target);
      Take();
    } else if (asCall && lastWasParens_) {
      Error(1025, Peek());
    }
    ParseArgList(args, false);
    auto call = Node<CallExpr>(start);
    call->Target = std::move(target);
    call->Arguments = std::move(args);
    s->Call = std::move(call);
    return s;
  }

  ExprPtr Parenthesize(ExprPtr e) {
    // An argument already in parentheses needs no second pair, and an omitted one must stay a
    // MissingExpr for the call to see that it was left out.
    if (e->IsParenthesized() || dynamic_cast<MissingExpr*>(e.get())) return e;
    auto p = std::make_unique<ParenExpr>();
    p->At = e->At;
    p->Inner = std::move(e);
    return p;
  }

  // Omitted arguments get a MissingExpr. (a,,b) gives three entries, with the middle one missing;
  // (a,) gives two, as a comma promises one more; () gives none. The closing parenthesis or
  // statement end is left for the caller.
  void ParseArgList(std::vector<ExprPtr>& args, bool parens) {
    while (true) {
      if ((parens && IsSymbol(u")")) || (!parens && AtEndOfStatement()) || IsSymbol(u",")) {
        auto m = Node<MissingExpr>(Peek());
        if (IsSymbol(u",")) {
          args.push_back(std::move(m));
          Take();
          continue;
        }
        if (!args.empty()) args.push_back(std::move(m));
        return;
      }
      args.push_back(ParseExpr());
      if (!TakeSymbol(u",")) return;
    }
  }

  StmtPtr ParseDim(const Token& at, bool redim) {
    auto s = Node<DimStmt>(at);
    s->IsReDim = redim;
    if (redim && TakeWord(u"preserve")) s->Preserve = true;
    do {
      const Token& nameTok = Peek();
      std::u16string name = TakeIdentifier();
      DimStmt::Item item;
      // Applies to Dim within one scope of this text. Parameters and a function's own name already
      // have slots, so Dim a in Sub s(a) is error 1041 too, while a global from an earlier text
      // may be declared again.
      if (!redim && DeclaredHere(Lower(name))) Error(1041, nameTok);
      if (!redim || !Known(Lower(name))) {
        // ReDim of an unknown name declares it, as Dim does.
        Declare(Lower(name));
      }
      item.Target = Name(name, nameTok);
      item.Target->Assigned = true;
      if (TakeSymbol(u"(")) {
        // An array with no bounds, as in Dim a(), is marked by IsArray with Bounds empty. ReDim
        // must give at least one bound, so both ReDim a and ReDim a() end in error 1005.
        item.IsArray = true;
        if (!IsSymbol(u")")) {
          do {
            item.Bounds.push_back(ParseExpr());
          } while (TakeSymbol(u","));
        }
        ExpectSymbol(u")", 1006);
        if (item.Bounds.size() > 60) Error(1002, nameTok);
      }
      if (redim && item.Bounds.empty()) Error(1005, Peek());
      s->Items.push_back(std::move(item));
    } while (TakeSymbol(u","));
    return s;
  }

  // The value of a literal constant (a sign allowed), known before the text runs.
  static bool LiteralValue(Expr& e, Value& out) {
    // Sees through parentheses and minus signs, so -(3) yields -3. A plus leaves no node behind
    // and needs no case. Names are not followed: in Const b = a the value is known only when the
    // statement runs.
    if (auto* l = dynamic_cast<LiteralExpr*>(&e)) {
      out = l->V;
      return true;
    }
    if (auto* p = dynamic_cast<ParenExpr*>(&e)) return LiteralValue(*p->Inner, out);
    if (auto* u = dynamic_cast<UnaryExpr*>(&e); u && !u->IsNot) {
      Value inner;
      if (!LiteralValue(*u->Inner, inner)) return false;
      try {
        out = Negate(*inner);
      } catch (const VbsError&) {
        return false;
      }
      return true;
    }
    return false;
  }

  StmtPtr ParseConst() {
    const Token& at = Take();
    std::unique_ptr<Stmt> first;
    auto block = std::make_unique<IfStmt>();  // a plain holder when several constants share a line
    block->At = At(at);
    Block items;
    do {
      const Token& nameTok = Peek();
      std::u16string name = TakeIdentifier();
      Declare(Lower(name), true);
      ExpectSymbol(u"=", 1011);
      auto s = Node<ConstStmt>(nameTok);
      s->Target = Name(name, nameTok);
      s->Source = ParseExpr();
      // A constant is there even when the statement that declares it never runs.
      Value known;
      if (LiteralValue(*s->Source, known)) {
        // Inside a procedure the value is stored with the slot, which Declare has just made, so
        // the lookup can't fail. At the top level it waits for BindAll.
        if (scope_) scope_->P->ConstInits.emplace_back(scope_->Slots.at(Lower(name)), known);
        else knownConsts_.emplace_back(Lower(name), known);
      }
      items.push_back(std::move(s));
    } while (TakeSymbol(u","));
    // The caller takes one statement, so several constants on a line are put into an If whose
    // condition is the literal True; a single one is returned directly.
    if (items.size() == 1) return std::move(items[0]);
    auto always = Node<LiteralExpr>(at);
    always->V = MakeBool(true);
    block->Branches.emplace_back(std::move(always), std::move(items));
    return block;
  }

  StmtPtr ParseProc() {
    const Token& at = Take();
    if (scope_ || class_) Error(1024, at);
    bool isFunction = at.Lower == u"function";
    std::unique_ptr<Proc> proc = ParseProcedure(at, isFunction, isFunction ? u"function" : u"sub", nullptr);
    // Of two procedures of one name the last one counts.
    if (declared_.count(Lower(proc->Name))) Error(1041, at);
    // Nothing is returned to run in place. The procedure is entered by BindAll before the first
    // line runs, so it can be called above its text.
    unit_->Procs.push_back(std::move(proc));
    return nullptr;
  }

  // Shared by script-level procedures and class members. The closing End and its word are taken
  // here too, and endWord also picks the error number when the word is a different one.
  std::unique_ptr<Proc> ParseProcedure(const Token& at, bool isFunction, std::u16string_view endWord, ClassDef* cls) {
    auto proc = std::make_unique<Proc>();
    proc->IsFunction = isFunction;
    proc->At = At(at);
    proc->Name = TakeIdentifier();
    scopes_.push_back(std::make_unique<Scope>());
    Scope& scope = *scopes_.back();
    scope.P = proc.get();
    scope.Class = cls;
    if (TakeSymbol(u"(")) {
      if (!IsSymbol(u")")) {
        do {
          Param p;
          if (TakeWord(u"byval")) p.ByVal = true;
          else TakeWord(u"byref");
          p.Name = TakeIdentifier();
          if (TakeSymbol(u"(")) ExpectSymbol(u")", 1006);
          // Parameters are the first names to get slots, so a name found here can only be an
          // earlier parameter.
          if (scope.Slots.count(Lower(p.Name))) Error(1041, Peek());
          scope.AddSlot(Lower(p.Name));
          proc->Params.push_back(p);
        } while (TakeSymbol(u","));
      }
      ExpectSymbol(u")", 1006);
    }
    // Done after the parameters, so their slots start at 0 in the order written. A Property Get
    // comes in as a function and gets a result slot as well.
    if (isFunction) proc->ResultSlot = scope.AddSlot(Lower(proc->Name));
    // The body may start on the header's line.
    if (!AtEndOfStatement() && Peek().Kind != Tok::Ident) Error(1025, Peek());
    // scope_ is set for the body only. Names and declarations go to this procedure while it is
    // set, and Exit Sub or a nested Sub is judged by it.
    scope_ = &scope;
    ParseBlock(proc->Body, {});
    scope_ = nullptr;
    ExpectWord(u"end", 1014);
    int expected = endWord == u"function" ? 1015 : endWord == u"sub" ? 1016 : 1050;
    ExpectWord(endWord, expected);
    return proc;
  }

  StmtPtr ParseClass() {
    const Token& at = Take();
    if (scope_ || class_) Error(1024, at);
    auto def = std::make_unique<ClassDef>();
    def->Name = TakeIdentifier();
    EndOfStatement();
    // Marks an open class until End Class, so a procedure or another class cannot be opened in the
    // middle of it by the statement parser.
    class_ = def.get();
    while (true) {
      SkipLines();
      if (IsWord(u"end")) break;
      if (Peek().Kind == Tok::End) Error(1014, Peek());
      bool isPublic = true, isDefault = false, modifier = false;
      const Token& first = Peek();
      if (TakeWord(u"public")) {
        modifier = true;
        isDefault = TakeWord(u"default");
      } else if (TakeWord(u"private")) {
        modifier = true;
        isPublic = false;
      }
      if (IsWord(u"sub") || IsWord(u"function") || IsWord(u"property")) {
        const Token& kw = Take();
        int kind = 0;  // 0 Sub, 1 Function, 2 Get, 3 Let, 4 Set
        if (kw.Lower == u"function") kind = 1;
        if (kw.Lower == u"property") {
          if (TakeWord(u"get")) kind = 2;
          else if (TakeWord(u"let")) kind = 3;
          else if (TakeWord(u"set")) kind = 4;
          else Error(1049, Peek());
        }
        if (isDefault && kind != 1 && kind != 2 && kind != 0) Error(1058, kw);
        std::unique_ptr<Proc> proc = ParseProcedure(kw, kind == 1 || kind == 2,
                                                    kind >= 2 ? u"property" : kind == 1 ? u"function" : u"sub",
                                                    def.get());
        std::u16string lower = Lower(proc->Name);
        if ((kind == 3 || kind == 4) && proc->Params.empty()) Error(1054, kw);
        if (lower == u"class_initialize" || lower == u"class_terminate") {
          // Initialize and Terminate are kept as plain pointers as well as members; ClassProcs
          // owns the procedure.
          if (!proc->Params.empty()) Error(1053, kw);
          (lower == u"class_initialize" ? def->Initialize : def->Terminate) = proc.get();
        }
        // Get, Let and Set of one name share one ClassMember, each filling its own pointer.
        int index = def->MemberFor(lower, proc->Name);
        ClassMember& m = def->Members[static_cast<size_t>(index)];
        Proc** slot = kind <= 1 ? &m.Method : kind == 2 ? &m.Get : kind == 3 ? &m.Let : &m.Set;
        // Property Get x next to Property Let x is fine. A second Get x, a Sub x beside a property
        // x, or a procedure named like a field is error 1041.
        if (*slot || m.Field >= 0 || (kind <= 1 && (m.Get || m.Let || m.Set)) || (kind > 1 && m.Method))
          Error(1041, kw);
        *slot = proc.get();
        m.Public = isPublic;
        if (isDefault) {
          // A second default member is refused, but the same index may come again.
          if (def->Default >= 0 && def->Default != index) Error(1052, kw);
          def->Default = index;
        }
        unit_->ClassProcs.push_back(std::move(proc));
      } else {
        if (TakeWord(u"const")) {
          if (isDefault) Error(1058, first);
          ParseClassConst(*def, isPublic);
          if (!ClosesProcedure()) EndOfStatement();
          continue;
        }
        // Without Public or Private a field has to start with Dim, so any other statement in a
        // class body is error 1024.
        if (!modifier) ExpectWord(u"dim", 1024);
        if (isDefault) Error(1058, first);
        do {
          const Token& nameTok = Peek();
          std::u16string name = TakeIdentifier();
          std::u16string lower = Lower(name);
          if (def->ByName.count(lower)) Error(1041, nameTok);
          int index = def->MemberFor(lower, name);
          ClassMember& m = def->Members[static_cast<size_t>(index)];
          m.Field = def->FieldCount++;
          m.Public = isPublic;
          if (TakeSymbol(u"(")) {
            m.IsArray = true;
            if (!IsSymbol(u")")) {
              do {
                const Token& b = Peek();
                // The size must be a whole-number literal, because nothing is evaluated while the
                // class is read; a name, a sign or 2.5 gives error 1026.
                if (b.Kind != Tok::Number || (b.Literal->vt != VT_I2 && b.Literal->vt != VT_I4)) Error(1026, b);
                Take();
                int32_t upper = b.Literal->vt == VT_I2 ? b.Literal->iVal : b.Literal->lVal;
                if (upper < 0 || upper > 1000000) Error(1026, b);
                // Stores the number of elements and not the upper bound: Dim a(3) has the indexes
                // 0 to 3 and is kept as 4.
                m.Bounds.push_back(static_cast<ULONG>(upper) + 1);
              } while (TakeSymbol(u","));
            }
            ExpectSymbol(u")", 1006);
          }
        } while (TakeSymbol(u","));
      }
      if (!ClosesProcedure()) EndOfStatement();
    }
    ExpectWord(u"end", 1014);
    ExpectWord(u"class", 1047);
    class_ = nullptr;
    for (auto& other : unit_->Classes)
      if (Lower(other->Name) == Lower(def->Name)) Error(1041, at);
    unit_->Classes.push_back(std::move(def));
    return nullptr;
  }

  // Const in a class body: a field every instance starts with the value in.
  void ParseClassConst(ClassDef& def, bool isPublic) {
    do {
      const Token& nameTok = Peek();
      std::u16string name = TakeIdentifier();
      std::u16string lower = Lower(name);
      if (def.ByName.count(lower)) Error(1041, nameTok);
      ExpectSymbol(u"=", 1011);
      ExprPtr source = ParseExpr();
      Value v;
      // No statement runs to set the value later, so unlike a Const elsewhere it has to be a
      // literal; anything else is error 1045.
      if (!LiteralValue(*source, v)) Error(1045, nameTok);
      int index = def.MemberFor(lower, name);
      ClassMember& m = def.Members[static_cast<size_t>(index)];
      m.Field = def.FieldCount++;
      m.Public = isPublic;
      m.Init = std::move(v);
    } while (TakeSymbol(u","));
  }

  Block ParseBody(std::initializer_list<std::u16string_view> stop) {
    Block b;
    ParseBlock(b, stop);
    return b;
  }

  StmtPtr ParseIf() {
    const Token& at = Take();
    auto s = Node<IfStmt>(at);
    ExprPtr cond = ParseExpr();
    ExpectWord(u"then", 1017);
    // Anything on the same line after Then, a colon included, makes the single-line form, which
    // needs no End If.
    if (Peek().Kind != Tok::Line && Peek().Kind != Tok::End) {
      // The single-line form: statements up to the line end, an optional Else.
      if (Peek().Kind == Tok::Colon) SkipColons();
      ++singleLineIf_;
      Block then = ParseLineStatements();
      Block otherwise;
      // The nearest open If takes the Else: in If a Then If b Then c Else d the inner call of
      // ParseIf reads it before the outer one gets to look.
      if (TakeWord(u"else")) otherwise = ParseLineStatements();
      --singleLineIf_;
      // An End If on the same line is optional here and is taken if present.
      if (IsWord(u"end") && IsWord(u"if", 1)) {
        Take();
        Take();
      }
      s->Branches.emplace_back(std::move(cond), std::move(then));
      s->Else = std::move(otherwise);
      return s;
    }
    s->Branches.emplace_back(std::move(cond), ParseBody({u"elseif", u"else"}));
    while (true) {
      if (TakeWord(u"elseif")) {
        ExprPtr c = ParseExpr();
        ExpectWord(u"then", 1017);
        s->Branches.emplace_back(std::move(c), ParseBody({u"elseif", u"else"}));
        continue;
      }
      if (TakeWord(u"else")) {
        s->Else = ParseBody({});
        continue;
      }
      break;
    }
    ExpectWord(u"end", 1014);
    ExpectWord(u"if", 1012);
    return s;
  }

  void SkipColons() {
    while (Peek().Kind == Tok::Colon) Take();
  }

  // Stops in front of the line end, Else, End If or a closing End Sub and takes none of them, as
  // they belong to the callers.
  Block ParseLineStatements() {
    Block b;
    DepthGuard guard(*this);
    SkipColons();
    while (!(Peek().Kind == Tok::Line || Peek().Kind == Tok::End || IsWord(u"else") ||
             (IsWord(u"end") && IsWord(u"if", 1)) || ClosesProcedure())) {
      StmtPtr st = ParseStatement();
      if (st) b.push_back(std::move(st));
      if (Peek().Kind == Tok::Colon) {
        SkipColons();
        continue;
      }
      if (!(Peek().Kind == Tok::Line || Peek().Kind == Tok::End || IsWord(u"else") || IsWord(u"end")))
        Error(1025, Peek());
    }
    return b;
  }

  // A For or For Each body up to its Next, which may name the counter again.
  Block ParseForBody() {
    EndOfStatement();
    // Counted only while the body is parsed, so that ParseExit accepts Exit For in it and refuses
    // it after Next.
    ++loops_;
    Block body = ParseBody({u"next"});
    --loops_;
    ExpectWord(u"next", 1020);
    if (Peek().Kind == Tok::Ident && !Reserved().count(Peek().Lower)) Take();
    return body;
  }
  StmtPtr ParseFor() {
    const Token& at = Take();
    if (TakeWord(u"each")) {
      auto s = Node<ForEachStmt>(at);
      s->Element = ParseLoopVariable();
      ExpectWord(u"in", 1046);
      s->Group = ParseExpr();
      s->Body = ParseForBody();
      return s;
    }
    auto s = Node<ForStmt>(at);
    s->Counter = ParseLoopVariable();
    ExpectSymbol(u"=", 1011);
    s->From = ParseExpr();
    ExpectWord(u"to", 1013);
    s->To = ParseExpr();
    // Step stays null when the word is missing; no literal 1 is put in its place.
    if (TakeWord(u"step")) s->Step = ParseExpr();
    s->Body = ParseForBody();
    return s;
  }

  // A loop variable is a plain name. It counts as written, so an undeclared one in a procedure
  // becomes an implicit local.
  ExprPtr ParseLoopVariable() {
    const Token& t = Peek();
    std::u16string name = TakeIdentifier();
    auto n = Name(name, t);
    n->Assigned = true;
    return n;
  }

  StmtPtr ParseDo() {
    const Token& at = Take();
    auto s = Node<DoStmt>(at);
    if (IsWord(u"while") || IsWord(u"until")) {
      s->Until = Take().Lower == u"until";
      s->Condition = ParseExpr();
    }
    EndOfStatement();
    ++loops_;
    s->Body = ParseBody({u"loop"});
    --loops_;
    ExpectWord(u"loop", 1019);
    if (IsWord(u"while") || IsWord(u"until")) {
      // The condition may stand at Do or at Loop but not at both. With none at all Condition stays
      // null.
      if (s->Condition) Error(1025, Peek());
      s->Until = Take().Lower == u"until";
      s->Condition = ParseExpr();
      s->AtTop = false;
    }
    return s;
  }

  // Becomes a Do While with its test at the top. loops_ is not raised, so Exit Do in a While
  // outside any other loop is error 1039.
  StmtPtr ParseWhile() {
    const Token& at = Take();
    auto s = Node<DoStmt>(at);
    s->Condition = ParseExpr();
    EndOfStatement();
    s->Body = ParseBody({u"wend"});
    ExpectWord(u"wend", 1018);
    return s;
  }

  StmtPtr ParseSelect() {
    const Token& at = Take();
    ExpectWord(u"case", 1021);
    auto s = Node<SelectStmt>(at);
    s->Subject = ParseExpr();
    EndOfStatement();
    SkipLines();
    while (TakeWord(u"case")) {
      SelectStmt::Case c;
      if (TakeWord(u"else")) {
        c.IsElse = true;
      } else {
        do {
          SelectStmt::Test test;
          if (TakeWord(u"is")) {
            test.Kind = SelectStmt::Test::Kind::Is;
            test.Relation = RelationOf(Peek());
            Take();
            // Reads an operand from above the comparison level, so the relation after Is is the
            // only one in the test. The value and To forms take a full expression.
            test.A = ParseConcat();
          } else {
            test.A = ParseExpr();
            if (TakeWord(u"to")) {
              test.Kind = SelectStmt::Test::Kind::Range;
              test.B = ParseExpr();
            }
          }
          c.Tests.push_back(std::move(test));
        } while (TakeSymbol(u","));
      }
      // Lets a body start on the Case line, as in Case 1: x = 2.
      if (Peek().Kind == Tok::Colon) Take();
      c.Body = ParseBody({u"case"});
      s->Cases.push_back(std::move(c));
    }
    ExpectWord(u"end", 1014);
    ExpectWord(u"select", 1022);
    return s;
  }

  Rel RelationOf(const Token& t) {
    if (t.Kind == Tok::Symbol) {
      if (t.Text == u"=") return Rel::Eq;
      if (t.Text == u"<>") return Rel::Ne;
      if (t.Text == u"<") return Rel::Lt;
      if (t.Text == u"<=") return Rel::Le;
      if (t.Text == u">") return Rel::Gt;
      if (t.Text == u">=") return Rel::Ge;
    }
    Error(1002, t);
  }

  StmtPtr ParseWith() {
    const Token& at = Take();
    auto s = Node<WithStmt>(at);
    s->Object = ParseExpr();
    EndOfStatement();
    // The leading blank keeps the hidden name apart from any name written without brackets. The
    // counter gives each With of the text its own variable, so a nested one does not overwrite the
    // object of the outer one.
    std::u16string hidden = u" with";
    for (char c : std::to_string(withCount_++)) hidden += static_cast<char16_t>(c);
    Declare(hidden);
    s->Slot = Name(hidden, at);
    s->Slot->Assigned = true;
    // Pushed after the object has been parsed, so in With .Child the point still refers to the
    // With around it.
    withSlots_.push_back(hidden);
    s->Body = ParseBody({});
    withSlots_.pop_back();
    ExpectWord(u"end", 1014);
    ExpectWord(u"with", 1029);
    return s;
  }

  StmtPtr ParseExit() {
    const Token& at = Take();
    auto s = Node<ExitStmt>(at);
    const Token& what = Peek();
    if (TakeWord(u"for") || TakeWord(u"do")) {
      if (!loops_) Error(1039, at);
      s->Kind = what.Lower == u"for" ? Flow::ExitFor : Flow::ExitDo;
      return s;
    }
    // All three words give the same Flow, and all need an open procedure; at the top level they
    // are error 1039.
    if (TakeWord(u"sub") || TakeWord(u"function") || TakeWord(u"property")) {
      if (!scope_) Error(1039, at);
      s->Kind = Flow::ExitProc;
      return s;
    }
    Error(1039, at);
  }

  StmtPtr ParseOnError() {
    const Token& at = Take();
    ExpectWord(u"error", 1002);
    auto s = Node<OnErrorStmt>(at);
    if (TakeWord(u"resume")) {
      ExpectWord(u"next", 1020);
      s->ResumeNext = true;
      return s;
    }
    ExpectWord(u"goto", 1002);
    const Token& zero = Peek();
    // Only a literal 0 may follow GoTo. ResumeNext then keeps its default, false.
    if (zero.Kind != Tok::Number || zero.Literal->vt != VT_I2 || zero.Literal->iVal != 0) Error(1026, zero);
    Take();
    return s;
  }

  // ---- expressions ----
  ExprPtr Binary(Op op, ExprPtr l, ExprPtr r, const Token& at) {
    auto b = Node<BinaryExpr>(at);
    b->Operator = op;
    b->Left = std::move(l);
    b->Right = std::move(r);
    return b;
  }

  // One level of left-associative operators over the next level's operands;
  // a word operator ("mod") is matched as written in any case.
  struct OperatorToken {
    std::u16string_view Text;
    bool Word;
    Op Operator;
  };
  // Each new operator takes the tree so far as its left side, so a - b - c becomes (a - b) - c.
  // The operand pointer names the next tighter level, which is how the chain of Parse methods sets
  // precedence.
  ExprPtr LeftAssociative(std::initializer_list<OperatorToken> ops, ExprPtr (Parser::*operand)()) {
    ExprPtr l = (this->*operand)();
    for (;;) {
      const OperatorToken* hit = nullptr;
      for (const OperatorToken& o : ops)
        if (o.Word ? IsWord(o.Text) : IsSymbol(o.Text)) {
          hit = &o;
          break;
        }
      if (!hit) return l;
      const Token& at = Take();
      l = Binary(hit->Operator, std::move(l), (this->*operand)(), at);
    }
  }

  // Starts at the loosest operator, Imp, and goes down through Eqv, Xor, Or, And, Not,
  // comparisons, &, + and -, Mod, \, * and /, then ^. So 7 Mod 4 * 2 is 7 Mod 8, and 1 + 2 & "x"
  // joins 3 and x.
  ExprPtr ParseExpr() {
    DepthGuard guard(*this);
    return LeftAssociative({{u"imp", true, Op::Imp}}, &Parser::ParseEqv);
  }
  ExprPtr ParseEqv() { return LeftAssociative({{u"eqv", true, Op::Eqv}}, &Parser::ParseXor); }
  ExprPtr ParseXor() { return LeftAssociative({{u"xor", true, Op::Xor}}, &Parser::ParseOr); }
  ExprPtr ParseOr() { return LeftAssociative({{u"or", true, Op::Or}}, &Parser::ParseAnd); }
  ExprPtr ParseAnd() { return LeftAssociative({{u"and", true, Op::And}}, &Parser::ParseNot); }
  ExprPtr ParseNot() {
    // Not is looser than a comparison: Not a = b negates the result of a = b. It calls itself for
    // Not Not a, hence its own guard.
    if (IsWord(u"not")) {
      DepthGuard guard(*this);
      const Token& at = Take();
      auto u = Node<UnaryExpr>(at);
      u->IsNot = true;
      u->Inner = ParseNot();
      return u;
    }
    return ParseCompare();
  }
  // Is and the relations share one level and go from left to right: a = b = c compares the result
  // of a = b with c. An = seen here is always a comparison, because ParseSimple has already taken
  // the one that assigns.
  ExprPtr ParseCompare() {
    ExprPtr l = ParseConcat();
    while (true) {
      const Token& t = Peek();
      if (IsWord(u"is")) {
        Take();
        auto e = Node<IsExpr>(t);
        e->Left = std::move(l);
        e->Right = ParseConcat();
        l = std::move(e);
        continue;
      }
      if (t.Kind != Tok::Symbol) return l;
      Rel rel;
      if (t.Text == u"=") rel = Rel::Eq;
      else if (t.Text == u"<>") rel = Rel::Ne;
      else if (t.Text == u"<") rel = Rel::Lt;
      else if (t.Text == u"<=") rel = Rel::Le;
      else if (t.Text == u">") rel = Rel::Gt;
      else if (t.Text == u">=") rel = Rel::Ge;
      else return l;
      Take();
      auto e = Node<RelExpr>(t);
      e->Relation = rel;
      e->Left = std::move(l);
      e->Right = ParseConcat();
      l = std::move(e);
    }
  }
  ExprPtr ParseConcat() { return LeftAssociative({{u"&", false, Op::Concat}}, &Parser::ParseAdd); }
  ExprPtr ParseAdd() {
    return LeftAssociative({{u"+", false, Op::Add}, {u"-", false, Op::Sub}}, &Parser::ParseMod);
  }
  ExprPtr ParseMod() { return LeftAssociative({{u"mod", true, Op::Mod}}, &Parser::ParseIntDiv); }
  ExprPtr ParseIntDiv() { return LeftAssociative({{u"\\", false, Op::IntDiv}}, &Parser::ParseMul); }
  ExprPtr ParseMul() {
    return LeftAssociative({{u"*", false, Op::Mul}, {u"/", false, Op::Div}}, &Parser::ParseNeg);
  }
  ExprPtr ParseNeg() { return ParsePow(); }
  // A sign binds to its operand before ^ does: -3 ^ 2 is 9.
  ExprPtr ParseSigned() {
    if (IsSymbol(u"-") || IsSymbol(u"+")) {
      DepthGuard guard(*this);
      const Token& at = Take();
      ExprPtr inner = ParseSigned();
      // A plus is dropped without a node, so +x is the same tree as x.
      if (at.Text == u"+") return inner;
      auto u = Node<UnaryExpr>(at);
      u->Inner = std::move(inner);
      return u;
    }
    return ParsePostfix();
  }
  // Goes from left to right: 2 ^ 3 ^ 2 is 8 ^ 2, or 64. The right side is read with its sign, so 2
  // ^ -1 needs no parentheses.
  ExprPtr ParsePow() {
    ExprPtr l = ParseSigned();
    while (IsSymbol(u"^")) {
      const Token& at = Take();
      l = Binary(Op::Pow, std::move(l), ParseSigned(), at);
    }
    return l;
  }

  ExprPtr ParsePostfix() {
    DepthGuard guard(*this);
    // The flag is copied and cleared at once, so it holds for this chain only; expressions inside
    // its parentheses are parsed as usual.
    bool stopAtSpaced = stopAtSpacedParen_;
    stopAtSpacedParen_ = false;
    ExprPtr e = ParsePrimary();
    // Set after ParsePrimary because a parenthesised expression there runs this method again and
    // leaves its own value behind.
    lastWasParens_ = false;
    while (true) {
      // Inside With, " .name" after a blank is a member of the With object, not of what precedes it.
      if (IsSymbol(u".") && !(Peek().Spaced && !withSlots_.empty())) {
        const Token& at = Take();
        auto m = Node<MemberExpr>(at);
        const Token& nameTok = Peek();
        if (nameTok.Kind != Tok::Ident) Error(1010, nameTok);
        Take();
        m->Name = nameTok.Text;
        m->At = e->At;  // a call is placed where its chain starts
        m->Object = std::move(e);
        e = std::move(m);
        lastWasParens_ = false;
        continue;
      }
      if (IsSymbol(u"(")) {
        // Leaves the parenthesis to ParseSimple, which decides whether it opens an argument or
        // belongs to the callee.
        if (stopAtSpaced && Peek().Spaced) return e;
        const Token& at = Take();
        auto c = Node<CallExpr>(at);
        c->At = e->At;
        ParseArgList(c->Arguments, true);
        ExpectSymbol(u")", 1006);
        c->Parens = true;
        c->Target = std::move(e);
        e = std::move(c);
        lastWasParens_ = true;
        continue;
      }
      return e;
    }
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.Kind) {
      case Tok::Number: case Tok::String: case Tok::Date: {
        Take();
        auto l = Node<LiteralExpr>(t);
        l->V = t.Literal;
        return l;
      }
      case Tok::Symbol:
        if (t.Text == u"(") {
          Take();
          auto p = Node<ParenExpr>(t);
          p->Inner = ParseExpr();
          ExpectSymbol(u")", 1006);
          return p;
        }
        if (t.Text == u".") {
          if (withSlots_.empty()) Error(1002, t);
          Take();
          const Token& nameTok = Peek();
          if (nameTok.Kind != Tok::Ident) Error(1010, nameTok);
          Take();
          auto m = Node<MemberExpr>(t);
          m->Name = nameTok.Text;
          // Each .name reads the hidden variable of the innermost With, so the object expression
          // itself is not evaluated again.
          m->Object = Name(withSlots_.back(), t);
          return m;
        }
        Error(1023, t);
      case Tok::Ident: {
        std::u16string_view w = t.Lower;
        Value v;
        if (w == u"true") v = MakeBool(true);
        else if (w == u"false") v = MakeBool(false);
        else if (w == u"empty") v = Value();
        else if (w == u"null") v = MakeNull();
        else if (w == u"nothing") v = MakeDispatch(nullptr);
        else if (w == u"me") {
          Take();
          return Node<MeExpr>(t);
        } else if (w == u"new") {
          Take();
          auto e = Node<NewExpr>(t);
          e->Name = TakeIdentifier();
          // Only noted here, since the class may be declared further down; BindAll fills in its
          // Global.
          news_.push_back(e.get());
          return e;
        } else {
          if (Reserved().count(t.Lower)) Error(1023, t);
          Take();
          return Name(t.Text, t);
        }
        Take();
        auto l = Node<LiteralExpr>(t);
        l->V = std::move(v);
        return l;
      }
      default:
        Error(1023, t);
    }
  }

  Runtime& rt_;
  uint32_t chunk_;
  Proc* enclosing_;
  Frame* frame_ = nullptr;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  Unit* unit_ = nullptr;
  Scope* scope_ = nullptr;
  // Held by pointer, so a Scope keeps its address as the list grows, and kept until the end
  // because names_ refers to them in BindAll.
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<std::pair<NameExpr*, Scope*>> names_;
  std::unordered_set<std::u16string> declared_;
  std::unordered_set<std::u16string> globalConsts_;
  std::vector<std::pair<std::u16string, Value>> knownConsts_;
  // The innermost With is last; an empty list makes a leading point a syntax error.
  std::vector<std::u16string> withSlots_;
  std::vector<NewExpr*> news_;
  ClassDef* class_ = nullptr;
  int withCount_ = 0;
  int depth_ = 0;
  int loops_ = 0;
  int singleLineIf_ = 0;
  bool explicit_ = false;
  bool lastWasParens_ = false;
  bool stopAtSpacedParen_ = false;
};

}  // namespace

// Globals are changed only in BindAll, after the last token has been accepted, so a text with a
// syntax error throws CompileError and declares nothing. The result owns the tree, procedures and
// classes that the bindings point to.
std::unique_ptr<Unit> Parse(Runtime& rt, std::u16string_view text, uint32_t chunk, ParseMode mode,
                            Proc* enclosing, Frame* frame) {
  Parser parser(rt, text, chunk, enclosing, frame);
  return mode == ParseMode::Program ? parser.Program() : parser.Expression();
}

}  // namespace script::vbs
