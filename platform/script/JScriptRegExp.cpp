// JScript's regular expressions: patterns rewritten for PCRE2, compiled once
// per source and flags, matched under the run's time limit. The language's
// regular-expression methods are replaced at engine start: exec and test,
// which loops call, by native ones; the rest by script code that calls one
// native match.
#include "platform/script/JScriptRegExp.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/script/JScriptImpl.h"

namespace script {

namespace {

using Ranges = std::vector<std::pair<char16_t, char16_t>>;

const Ranges kDigit = {{u'0', u'9'}};
const Ranges kWord = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
const Ranges kSpace = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
                       {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                       {0xFEFF, 0xFEFF}};
const Ranges kLineBreak = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// Every unit the sorted, disjoint ranges leave out.
Ranges Complement(const Ranges& in) {
  Ranges out;
  uint32_t next = 0;
  for (auto [a, b] : in) {
    if (a > next) out.emplace_back(static_cast<char16_t>(next), static_cast<char16_t>(a - 1));
    next = static_cast<uint32_t>(b) + 1;
  }
  if (next <= 0xFFFF) out.emplace_back(static_cast<char16_t>(next), char16_t{0xFFFF});
  return out;
}

void AppendUnit(std::u16string& out, uint32_t c) {
  static const char kHex[] = "0123456789abcdef";
  out += u"\\x{";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned d = (c >> shift) & 0xF;
    if (d || started || shift == 0) {
      out += static_cast<char16_t>(kHex[d]);
      started = true;
    }
  }
  out += u'}';
}

void AppendRanges(std::u16string& out, const Ranges& ranges) {
  for (auto [a, b] : ranges) {
    AppendUnit(out, a);
    if (b != a) {
      out += u'-';
      AppendUnit(out, b);
    }
  }
}

// A set spelled out in full, never widened by case folding (the language's
// \w never takes in the Kelvin sign).
void AppendSet(std::u16string& out, const Ranges& ranges) {
  out += u"(?-i:[";
  AppendRanges(out, ranges);
  out += u"])";
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

class Translator {
 public:
  Translator(std::u16string_view src, bool multiline) : src_(src), multiline_(multiline) {}

  bool Run(std::u16string& out, std::string& error) {
    CountGroups();
    while (pos_ < src_.size() && error_.empty()) Term();
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    out = std::move(out_);
    return true;
  }

 private:
  // Capturing groups decide whether \N is a back reference or an octal escape.
  void CountGroups() {
    bool inClass = false;
    for (size_t i = 0; i < src_.size(); ++i) {
      char16_t c = src_[i];
      if (c == u'\\') {
        ++i;
      } else if (inClass) {
        if (c == u']') inClass = false;
      } else if (c == u'[') {
        inClass = true;
      } else if (c == u'(') {
        if (i + 1 >= src_.size() || src_[i + 1] != u'?') {
          ++groups_;
        } else if (i + 3 < src_.size() && src_[i + 2] == u'<' && src_[i + 3] != u'=' && src_[i + 3] != u'!') {
          ++groups_;
        }
      }
    }
  }

  bool More() const { return pos_ < src_.size(); }
  char16_t Peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : 0; }

  void Term() {
    char16_t c = src_[pos_++];
    switch (c) {
      case u'\\': Escape(); break;
      case u'[': Class(); break;
      case u'.': {
        out_ += u'[';
        AppendRanges(out_, Complement(kLineBreak));
        out_ += u']';
        break;
      }
      case u'^':
        if (multiline_) {
          out_ += u"(?<![";
          AppendRanges(out_, Complement(kLineBreak));
          out_ += u"])";
        } else {
          out_ += u'^';
        }
        break;
      case u'$':
        if (multiline_) {
          out_ += u"(?![";
          AppendRanges(out_, Complement(kLineBreak));
          out_ += u"])";
        } else {
          out_ += u"\\z";
        }
        break;
      case u'(': Group(); break;
      case u')': case u'|': case u'*': case u'+': case u'?': out_ += c; break;
      case u'{':
        if (!Quantifier()) out_ += u"\\{";
        break;
      case u'}': out_ += u"\\}"; break;
      case u']': out_ += u"\\]"; break;
      default: out_ += c; break;
    }
  }

  void Group() {
    out_ += u'(';
    if (Peek() != u'?') return;
    char16_t kind = Peek(1);
    if (kind == u':' || kind == u'=' || kind == u'!') {
      out_ += u'?';
      out_ += kind;
      pos_ += 2;
      return;
    }
    if (kind == u'<') {
      char16_t next = Peek(2);
      out_ += u"?<";
      pos_ += 2;
      if (next == u'=' || next == u'!') {
        out_ += next;
        ++pos_;
        return;
      }
      // A named group: its name as written, up to the closing '>'.
      while (More() && Peek() != u'>') {
        char16_t n = src_[pos_++];
        if (!(IsLetter(n) || IsDigit(n) || n == u'_' || n == u'$')) {
          error_ = "invalid group name";
          return;
        }
        out_ += n;
      }
      if (!More()) {
        error_ = "invalid group name";
        return;
      }
      out_ += u'>';
      ++pos_;
      return;
    }
    error_ = "invalid group";
  }

  // {n}, {n,} or {n,m} after the '{' just read; false (nothing read) when it is a plain '{'.
  bool Quantifier() {
    size_t i = pos_;
    auto digits = [&] {
      size_t from = i;
      while (i < src_.size() && IsDigit(src_[i])) ++i;
      return i > from;
    };
    if (!digits()) return false;
    if (i < src_.size() && src_[i] == u',') {
      ++i;
      digits();
    }
    if (i >= src_.size() || src_[i] != u'}') return false;
    out_ += u'{';
    out_.append(src_.substr(pos_, i + 1 - pos_));
    pos_ = i + 1;
    return true;
  }

  // \xHH and \uHHHH; false (nothing read) when the digits are not there.
  bool HexEscape(char16_t kind, uint32_t& value) {
    size_t n = kind == u'x' ? 2 : 4;
    value = 0;
    for (size_t k = 0; k < n; ++k) {
      int d = HexValue(Peek(k));
      if (d < 0) return false;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    pos_ += n;
    return true;
  }

  // Up to three octal digits, at most 0377, the first already read.
  uint32_t Octal(char16_t first) {
    uint32_t value = static_cast<uint32_t>(first - u'0');
    for (int k = 0; k < 2 && Peek() >= u'0' && Peek() <= u'7'; ++k) {
      uint32_t next = value * 8 + static_cast<uint32_t>(Peek() - u'0');
      if (next > 0377) break;
      value = next;
      ++pos_;
    }
    return value;
  }

  void Escape() {
    if (!More()) {
      error_ = "\\ at end of pattern";
      return;
    }
    char16_t c = src_[pos_++];
    switch (c) {
      case u'd': AppendSet(out_, kDigit); return;
      case u'D': AppendSet(out_, Complement(kDigit)); return;
      case u'w': AppendSet(out_, kWord); return;
      case u'W': AppendSet(out_, Complement(kWord)); return;
      case u's': AppendSet(out_, kSpace); return;
      case u'S': AppendSet(out_, Complement(kSpace)); return;
      case u'b': case u'B': {
        std::u16string w = u"[";
        AppendRanges(w, kWord);
        w += u']';
        if (c == u'b')
          out_ += u"(?-i:(?<=" + w + u")(?!" + w + u")|(?<!" + w + u")(?=" + w + u"))";
        else
          out_ += u"(?-i:(?<=" + w + u")(?=" + w + u")|(?<!" + w + u")(?!" + w + u"))";
        return;
      }
      default: break;
    }
    if (c >= u'1' && c <= u'9') {
      // A back reference when that group exists, otherwise an old-style octal escape.
      size_t start = pos_ - 1;
      uint64_t n = static_cast<uint64_t>(c - u'0');
      size_t i = pos_;
      while (i < src_.size() && IsDigit(src_[i]) && n <= groups_) n = n * 10 + static_cast<uint64_t>(src_[i++] - u'0');
      if (n > groups_) {
        // The longest prefix that names a group.
        n = static_cast<uint64_t>(c - u'0');
        i = pos_;
        while (i < src_.size() && IsDigit(src_[i]) && n * 10 + static_cast<uint64_t>(src_[i] - u'0') <= groups_)
          n = n * 10 + static_cast<uint64_t>(src_[i++] - u'0');
      }
      if (n <= groups_) {
        pos_ = i;
        out_ += u"(?:\\g{";
        for (char16_t d : std::to_string(n)) out_ += d;
        out_ += u"})";
        return;
      }
      pos_ = start + 1;
      if (c >= u'8') {
        AppendUnit(out_, c);
        return;
      }
      AppendUnit(out_, Octal(c));
      return;
    }
    AppendUnit(out_, CharEscape(c));
  }

  // The unit a character escape stands for (anything but classes and references).
  uint32_t CharEscape(char16_t c) {
    uint32_t value = 0;
    switch (c) {
      case u'f': return 0x0C;
      case u'n': return 0x0A;
      case u'r': return 0x0D;
      case u't': return 0x09;
      case u'v': return 0x0B;
      case u'0':
        if (Peek() >= u'0' && Peek() <= u'7') return Octal(c);
        return 0;
      case u'c':
        if (IsLetter(Peek())) return static_cast<uint32_t>(src_[pos_++] % 32);
        // Not a control escape: the backslash stands for itself.
        --pos_;
        return u'\\';
      case u'x': case u'u':
        if (HexEscape(c, value)) return value;
        return c;
      default: return c;
    }
  }

  void Class() {
    bool negated = Peek() == u'^';
    if (negated) ++pos_;
    Ranges lits, sets;
    for (;;) {
      if (!More()) {
        error_ = "unterminated character class";
        return;
      }
      if (Peek() == u']') {
        ++pos_;
        break;
      }
      int32_t a = ClassAtom(sets);
      if (!error_.empty()) return;
      if (Peek() == u'-' && Peek(1) != u']' && Peek(1) != 0) {
        ++pos_;
        int32_t b = ClassAtom(sets);
        if (!error_.empty()) return;
        if (a >= 0 && b >= 0) {
          if (a > b) {
            error_ = "range out of order in character class";
            return;
          }
          lits.emplace_back(static_cast<char16_t>(a), static_cast<char16_t>(b));
          continue;
        }
        // A class escape at either end: the dash is just itself.
        if (a >= 0) lits.emplace_back(static_cast<char16_t>(a), static_cast<char16_t>(a));
        if (b >= 0) lits.emplace_back(static_cast<char16_t>(b), static_cast<char16_t>(b));
        lits.emplace_back(u'-', u'-');
        continue;
      }
      if (a >= 0) lits.emplace_back(static_cast<char16_t>(a), static_cast<char16_t>(a));
    }
    std::u16string litText, setText;
    AppendRanges(litText, lits);
    AppendRanges(setText, sets);
    std::u16string any = u"[\\x{0}-\\x{ffff}]";
    if (lits.empty() && sets.empty()) {
      out_ += negated ? any : u"(?!)";
      return;
    }
    std::u16string inner;
    if (sets.empty()) {
      out_ += (negated ? u"[^" : u"[") + litText + u"]";
      return;
    }
    if (lits.empty())
      inner = u"(?-i:[" + setText + u"])";
    else
      inner = u"(?:[" + litText + u"]|(?-i:[" + setText + u"]))";
    out_ += negated ? u"(?:(?!" + inner + u")" + any + u")" : inner;
  }

  // One unit of a class, or -1 after adding a class escape's ranges to sets.
  int32_t ClassAtom(Ranges& sets) {
    char16_t c = src_[pos_++];
    if (c != u'\\') return c;
    if (!More()) {
      error_ = "\\ at end of pattern";
      return -1;
    }
    c = src_[pos_++];
    const Ranges* set = nullptr;
    Ranges complement;
    switch (c) {
      case u'd': set = &kDigit; break;
      case u'w': set = &kWord; break;
      case u's': set = &kSpace; break;
      case u'D': complement = Complement(kDigit); set = &complement; break;
      case u'W': complement = Complement(kWord); set = &complement; break;
      case u'S': complement = Complement(kSpace); set = &complement; break;
      case u'b': return 0x08;
      case u'c':
        // Inside a class digits and '_' also make control escapes.
        if (IsDigit(Peek()) || Peek() == u'_') return src_[pos_++] % 32;
        break;
      default:
        if (c >= u'1' && c <= u'9') return c >= u'8' ? c : static_cast<int32_t>(Octal(c));
        break;
    }
    if (set) {
      sets.insert(sets.end(), set->begin(), set->end());
      return -1;
    }
    return static_cast<int32_t>(CharEscape(c));
  }

  std::u16string_view src_;
  bool multiline_ = false;
  size_t pos_ = 0;
  uint64_t groups_ = 0;
  std::u16string out_;
  std::string error_;
};

}  // namespace

bool TranslateJsPattern(std::u16string_view source, bool multiline, std::u16string& out, std::string& error) {
  Translator t(source, multiline);
  return t.Run(out, error);
}

// ---- compiled patterns ------------------------------------------------------------

JsRegexCache::~JsRegexCache() {
  for (auto& [key, e] : order_) Free(e);
}

void JsRegexCache::Free(Entry& e) {
  if (e.Data) pcre2_match_data_free(e.Data);
  if (e.Code) pcre2_code_free(e.Code);
  e = Entry{};
}

const JsRegexCache::Entry* JsRegexCache::Get(std::u16string_view source, bool ignoreCase, bool multiline,
                                              std::string& error) {
  std::u16string key;
  key += ignoreCase ? u'i' : u'-';
  key += multiline ? u'm' : u'-';
  key.append(source);
  auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->second;
  }
  std::u16string pattern;
  if (!TranslateJsPattern(source, multiline, pattern, error)) return nullptr;
  int code = 0;
  Entry e;
  e.Code = regex::Compile(pattern, regex::Dialect::CodeUnits, ignoreCase, false, code);
  if (!e.Code) {
    PCRE2_UCHAR16 text[256] = {};
    int n = pcre2_get_error_message(code, text, 256);
    error.clear();
    for (int k = 0; k < n; ++k) error += static_cast<char>(text[k] < 0x80 ? text[k] : '?');
    return nullptr;
  }
  e.Data = pcre2_match_data_create_from_pattern(e.Code, nullptr);
  if (!e.Data) {
    Free(e);
    error = "out of memory";
    return nullptr;
  }
  pcre2_pattern_info(e.Code, PCRE2_INFO_CAPTURECOUNT, &e.Groups);
  if (order_.size() >= kMaxEntries) {
    Last = nullptr;
    LastSource = nullptr;
    byKey_.erase(order_.back().first);
    Free(order_.back().second);
    order_.pop_back();
  }
  order_.emplace_front(key, e);
  byKey_[std::move(key)] = order_.begin();
  return &order_.front().second;
}

// ---- the native match and the language's methods over it ---------------------------

namespace {

constexpr HRESULT kTimeLimit = MakeHResult(0x800A01C2u);
constexpr HRESULT kOutOfStack = MakeHResult(0x800A001Cu);
constexpr HRESULT kRuntimeErrorNumber = MakeHResult(0x800A01B6u);
constexpr HRESULT kOutOfMemory = MakeHResult(0x800A0007u);
// The longest text a replace makes (the engine's strings hold under 2 GiB).
constexpr size_t kMaxResult = size_t{1} << 28;

// What the native match answers (its fifth argument).
enum MatchMode : int {
  kPositions = 0,   // [start, end, then each group's start and end, -1 for none]
  kExecResult = 1,  // the result exec answers
  kEveryMatch = 2,  // the texts of every match, as a global match answers them
  kReplace = 3,     // the text with every match (one unless global) replaced by the sixth argument
  // exec and test themselves: the answer of exec (or whether there is a
  // match), the lastIndex to store (undefined for none) left in place of
  // from; the sixth argument is the RegExp, the flags may hold 'g'.
  kExec = 4,
  kTest = 5,
  // exec and test again on the expression they last ran on (stack: text,
  // RegExp): answered as above, or 0 with nothing done when that takes
  // more than the matcher does without running script code.
  kExecAgain = 6,
  kTestAgain = 7,
};

// One match's replacement text; groups past the ones PCRE2 set did not take part.
void ExpandReplacement(std::u16string& out, std::u16string_view with, std::u16string_view subject,
                       const PCRE2_SIZE* ov, uint32_t set, uint32_t groups) {
  regex::ExpandReplacement(out, with, subject, ov[0], std::max(ov[0], ov[1]), groups, kMaxResult,
                           [&](size_t n, std::u16string& to) {
                             if (n < set && ov[2 * n] != PCRE2_UNSET)
                               to.append(subject.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]));
                           });
}

const char* const kIndexKeys[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                  "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};

// Decodes the engine's text; index gets the engine's character index of
// every unit when a character beyond U+FFFF is kept as one (else it stays empty).
void DecodeSubject(const char* s, size_t len, std::u16string& out, std::vector<uint32_t>& index) {
  out = FromDukString(s, len);
  index.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  bool wide = false;
  for (size_t i = 0; i < len && !wide; ++i) wide = (p[i] & 0xF8) == 0xF0;
  if (!wide) return;
  // The same walk as the decoder: one engine character per sequence.
  index.reserve(out.size() + 1);
  uint32_t chr = 0;
  size_t i = 0;
  while (i < len) {
    unsigned c = p[i];
    size_t step = 1, units = 1;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0 && i + 1 < len) step = 2;
      else if ((c & 0xF0) == 0xE0 && i + 2 < len) step = 3;
      else if ((c & 0xF8) == 0xF0 && i + 3 < len) step = 4, units = 2;
    }
    for (size_t u = 0; u < units; ++u) index.push_back(chr);
    ++chr;
    i += step;
  }
  index.push_back(chr);
  index.resize(out.size() + 1, chr);
}

duk_ret_t RegexMatchIntrinsic(duk_context* ctx) {
  if (JScriptEngine::Impl::Of(ctx).RegexMatch() < 0) (void)duk_throw(ctx);
  return 1;
}

// Whether the value is what Object.prototype.toString (as it was at engine
// start) calls a RegExp; a function is never one.
bool IsRegExp(duk_context* ctx, duk_idx_t index) {
  if (!duk_is_object(ctx, index) || duk_is_function(ctx, index)) return false;
  duk_push_global_stash(ctx);
  duk_get_prop_literal(ctx, -1, "rxtostring");
  duk_dup(ctx, index);
  duk_call_method(ctx, 0);
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx, -1, &len);
  bool is = s && std::string_view(s, len) == "[object RegExp]";
  duk_pop_2(ctx);
  return is;
}

// RegExp.prototype.exec and test the first time on an expression (or with
// a text or lastIndex still to convert). Everything that can run script
// code (coercions, the store of lastIndex) happens here, outside the matcher.
duk_ret_t FirstRegExpMethod(duk_context* ctx, int mode) {
  // [string]
  duk_push_this(ctx);
  if (!IsRegExp(ctx, 1)) {
    duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "RegExp.prototype.%s called on incompatible receiver",
                          mode == kExec ? "exec" : "test");
    JScriptEngine::Impl::Of(ctx).BlameCaller();
    return duk_throw(ctx);
  }
  if (!duk_is_string(ctx, 0)) {
    if (duk_is_symbol(ctx, 0)) {
      // String() names a symbol where ToString refuses it.
      duk_get_global_literal(ctx, "String");
      duk_dup(ctx, 0);
      duk_call(ctx, 1);
      duk_replace(ctx, 0);
    }
    duk_to_string(ctx, 0);
  }
  duk_get_prop_literal(ctx, 1, "global");
  bool global = duk_to_boolean(ctx, -1);
  duk_pop(ctx);
  duk_get_prop_literal(ctx, 1, "lastIndex");  // [string, re, lastIndex]
  double from = 0;
  if (global) {
    from = duk_is_number(ctx, 2) ? duk_get_number(ctx, 2) : duk_to_number(ctx, 2);
    // ToInteger, with every negative count taken as 0.
    if (std::isnan(from) || from < 0) from = 0;
    else from = std::floor(from);
  }
  if (from > static_cast<double>(duk_get_length(ctx, 0))) {
    if (global) {
      duk_push_int(ctx, 0);
      duk_put_prop_literal(ctx, 1, "lastIndex");
    }
    if (mode == kExec) duk_push_null(ctx);
    else duk_push_false(ctx);
    return 1;
  }
  duk_get_prop_literal(ctx, 1, "source");  // 3
  duk_get_prop_literal(ctx, 1, "ignoreCase");
  bool ignoreCase = duk_to_boolean(ctx, -1);
  duk_pop(ctx);
  duk_get_prop_literal(ctx, 1, "multiline");
  bool multiline = duk_to_boolean(ctx, -1);
  duk_pop(ctx);
  // The matcher's arguments: [source, flags, string, from, mode, re].
  duk_dup(ctx, 1);
  duk_copy(ctx, 0, 2);
  duk_copy(ctx, 3, 0);
  duk_push_number(ctx, from);
  duk_replace(ctx, 3);
  static const char* const kFlags[] = {"", "m", "i", "im", "g", "gm", "gi", "gim"};
  duk_push_string(ctx, kFlags[(global ? 4 : 0) + (ignoreCase ? 2 : 0) + (multiline ? 1 : 0)]);
  duk_replace(ctx, 1);
  duk_push_int(ctx, mode);
  duk_swap(ctx, 4, 5);
  if (JScriptEngine::Impl::Of(ctx).RegexMatch() < 0) return duk_throw(ctx);
  if (!duk_is_undefined(ctx, 3)) {
    duk_dup(ctx, 3);
    duk_put_prop_literal(ctx, 5, "lastIndex");
  }
  return 1;
}

// exec and test: loops on one expression take the matcher's short way.
duk_ret_t RegExpMethod(duk_context* ctx, int mode) {
  // [string]
  duk_push_this(ctx);
  duk_set_top(ctx, 4);
  duk_push_int(ctx, mode == kExec ? kExecAgain : kTestAgain);
  int rc = JScriptEngine::Impl::Of(ctx).RegexMatch();
  if (rc == 0) {
    duk_set_top(ctx, 1);
    return FirstRegExpMethod(ctx, mode);
  }
  if (rc < 0) return duk_throw(ctx);
  if (!duk_is_undefined(ctx, 3)) {
    duk_dup(ctx, 3);
    duk_put_prop_literal(ctx, 5, "lastIndex");
  }
  return 1;
}

duk_ret_t RegExpExec(duk_context* ctx) { return RegExpMethod(ctx, kExec); }
duk_ret_t RegExpTest(duk_context* ctx) { return RegExpMethod(ctx, kTest); }

// The language's methods, written once over the native match rx(source,
// flags, text, from, mode[, replacement]) (the modes above; null for no
// match); exec and test come in native.
const char kRegExpMethods[] = R"JS(function (rx, exec, test) {
  'use strict';  // this stays what the caller gave, null included
  var RP = RegExp.prototype, SP = String.prototype, toStr = Object.prototype.toString;
  var oldReplace = SP.replace, oldSplit = SP.split, NewRegExp = RegExp, floor = Math.floor;
  function isRe(x) { return x !== null && typeof x === 'object' && toStr.call(x) === '[object RegExp]'; }
  function flags(re) { return (re.ignoreCase ? 'i' : '') + (re.multiline ? 'm' : ''); }
  function text(self, name) {
    if (self === null || self === undefined) throw new TypeError('String.prototype.' + name + ' called on null or undefined');
    return String(self);
  }
  function toInteger(v) {
    v = +v;
    if (v !== v) return 0;
    if (v === 0 || v === Infinity || v === -Infinity) return v;
    return v < 0 ? -floor(-v) : floor(v);
  }
  function next(i, m) { return m[1] === m[0] ? m[1] + 1 : m[1]; }
  function run(re, s, mode) {
    var g = re.global, i = re.lastIndex;
    if (!g) i = 0;
    else if ((i | 0) !== i || i < 0) i = i < 0 ? 0 : toInteger(i);
    var m = i > s.length ? null : rx(re.source, re.ignoreCase ? (re.multiline ? 'im' : 'i') : (re.multiline ? 'm' : ''),
                                     s, i, mode);
    if (g) re.lastIndex = m === null ? 0 : mode ? m.index + m[0].length : m[1];
    return m;
  }
  function all(re, s) {
    var list = [], src = re.source, f = flags(re), i = 0, m;
    re.lastIndex = 0;
    while (i <= s.length && (m = rx(src, f, s, i)) !== null) {
      list.push(m);
      i = next(i, m);
    }
    re.lastIndex = 0;
    return list;
  }
  function define(o, name, f) {
    Object.defineProperty(o, name, { value: f, writable: true, enumerable: false, configurable: true });
  }
  define(RP, 'exec', exec);
  define(RP, 'test', test);
  define(SP, 'match', function match(regexp) {
    var s = text(this, 'match'), re = isRe(regexp) ? regexp : new NewRegExp(regexp);
    if (!re.global) return run(re, s, 1);
    re.lastIndex = 0;
    var found = rx(re.source, flags(re), s, 0, 2);
    re.lastIndex = 0;
    return found;
  });
  define(SP, 'replace', function replace(searchValue, replaceValue) {
    if (!isRe(searchValue)) return oldReplace.call(this, searchValue, replaceValue);
    var s = text(this, 'replace'), re = searchValue, fn = typeof replaceValue === 'function';
    if (!fn) {
      var with_ = String(replaceValue), g = re.global;
      if (g) re.lastIndex = 0;
      var replaced = rx(re.source, (g ? 'g' : '') + flags(re), s, 0, 3, with_);
      if (g) re.lastIndex = 0;
      return replaced;
    }
    var list;
    if (re.global) list = all(re, s);
    else { var one = rx(re.source, flags(re), s, 0); list = one === null ? [] : [one]; }
    var parts = [], pos = 0;
    for (var k = 0; k < list.length; k++) {
      var m = list[k];
      var args = [];
      for (var k2 = 0; k2 < m.length; k2 += 2) args.push(m[k2] < 0 ? undefined : s.substring(m[k2], m[k2 + 1]));
      args.push(m[0], s);
      parts.push(s.substring(pos, m[0]), String(replaceValue.apply(undefined, args)));
      pos = m[1];
    }
    parts.push(s.substring(pos));
    return parts.join('');
  });
  define(SP, 'search', function search(regexp) {
    var s = text(this, 'search'), re = isRe(regexp) ? regexp : new NewRegExp(regexp);
    var m = rx(re.source, flags(re), s, 0);
    return m === null ? -1 : m[0];
  });
  define(SP, 'split', function split(separator, limit) {
    if (!isRe(separator)) return oldSplit.call(this, separator, limit);
    var s = text(this, 'split'), out = [], lim = limit === undefined ? 4294967295 : limit >>> 0;
    if (lim === 0) return out;
    var src = separator.source, f = flags(separator), size = s.length, p = 0, q = 0, m;
    if (size === 0) {
      if (rx(src, f, s, 0) === null) out.push(s);
      return out;
    }
    while (q < size) {
      m = rx(src, f, s, q);
      if (m === null || m[0] >= size) break;
      if (m[1] === p) { q = m[0] + 1; continue; }
      out.push(s.substring(p, m[0]));
      if (out.length === lim) return out;
      p = m[1];
      for (var g = 2; g < m.length; g += 2) {
        out.push(m[g] < 0 ? undefined : s.substring(m[g], m[g + 1]));
        if (out.length === lim) return out;
      }
      q = p;
    }
    out.push(s.substring(p));
    return out;
  });
})JS";

}  // namespace

void InstallJScriptRegExp(duk_context* ctx) {
  duk_push_string(ctx, kRegExpMethods);
  duk_push_string(ctx, "regexp");
  duk_compile(ctx, DUK_COMPILE_FUNCTION);
  duk_push_c_function(ctx, RegexMatchIntrinsic, 6);
  struct Native {
    duk_c_function Function;
    const char* Name;
  };
  for (Native method : {Native{RegExpExec, "exec"}, Native{RegExpTest, "test"}}) {
    duk_push_c_function(ctx, method.Function, 1);
    duk_push_literal(ctx, "name");
    duk_push_string(ctx, method.Name);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_CONFIGURABLE);
  }
  duk_call(ctx, 3);
  duk_pop(ctx);
  duk_push_global_stash(ctx);
  duk_get_global_literal(ctx, "Object");
  duk_get_prop_literal(ctx, -1, "prototype");
  duk_get_prop_literal(ctx, -1, "toString");
  duk_put_prop_literal(ctx, -4, "rxtostring");
  duk_pop_3(ctx);
}

// A native error is blamed on the nearest script function, past the methods above.
void JScriptEngine::Impl::BlameScriptCaller() {
  for (duk_int_t level = -2; level >= -32; --level) {
    duk_inspect_callstack_entry(ctx_, level);
    if (!duk_is_object(ctx_, -1)) {
      duk_pop(ctx_);
      return;
    }
    duk_get_prop_string(ctx_, -1, "function");
    duk_get_prop_string(ctx_, -1, "fileName");
    const char* name = duk_is_string(ctx_, -1) ? duk_get_string(ctx_, -1) : nullptr;
    if (name && *name >= '0' && *name <= '9') {
      duk_put_prop_string(ctx_, -4, NUVO_HIDDEN("file"));
      duk_pop(ctx_);
      duk_get_prop_string(ctx_, -1, "lineNumber");
      duk_put_prop_string(ctx_, -3, NUVO_HIDDEN("line"));
      duk_pop(ctx_);
      return;
    }
    duk_pop_3(ctx_);
  }
}

void JScriptEngine::Impl::PushRegexError(duk_errcode_t kind, HRESULT number, const std::string& text) {
  duk_push_error_object(ctx_, kind, "%s", text.c_str());
  // A pattern error stays the kind the engine's own parser raises.
  if (number == 0) {
    BlameScriptCaller();
    return;
  }
  duk_push_int(ctx_, number);
  duk_put_prop_string(ctx_, -2, "number");
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_put_prop_string(ctx_, -2, "description");
  BlameScriptCaller();
}

// Stack: source, flags, text, from, mode (see MatchMode), for some a sixth
// argument. Answers 1 with the match (or null) pushed, -1 with the error
// pushed, 0 when exec or test again leaves it to the first-time way.
int JScriptEngine::Impl::RegexMatch() {
  if (!regex_) regex_ = std::make_unique<JsRegexCache>();
  JsRegexCache& cache = *regex_;
  int mode = duk_get_int_default(ctx_, 4, kPositions);
  if (mode == kExecAgain || mode == kTestAgain) {
    // A string and a lastIndex that is a number need no conversion.
    if (!cache.MethodReceiver || duk_get_heapptr(ctx_, 1) != cache.MethodReceiver || !duk_is_string(ctx_, 0)) return 0;
    duk_get_prop_literal(ctx_, 1, "lastIndex");  // 5
    double from = 0;
    if (cache.MethodGlobal) {
      if (!duk_is_number(ctx_, 5)) {
        duk_set_top(ctx_, 5);
        return 0;
      }
      from = duk_get_number(ctx_, 5);
      if (std::isnan(from) || from < 0) from = 0;
      else from = std::floor(from);
    }
    mode = mode == kExecAgain ? kExec : kTest;
    // Into the matcher's arguments: [source, flags, string, from, mode, re].
    duk_copy(ctx_, 1, 5);
    duk_copy(ctx_, 0, 2);
    duk_push_int(ctx_, mode);
    duk_replace(ctx_, 4);
    if (from > static_cast<double>(duk_get_length(ctx_, 2))) {
      if (cache.MethodGlobal) duk_push_int(ctx_, 0);
      else duk_push_undefined(ctx_);
      duk_replace(ctx_, 3);
      if (mode == kExec) duk_push_null(ctx_);
      else duk_push_false(ctx_);
      return 1;
    }
    duk_push_heapptr(ctx_, cache.MethodSource);
    duk_replace(ctx_, 0);
    static const char* const kFlags[] = {"", "m", "i", "im", "g", "gm", "gi", "gim"};
    duk_push_string(ctx_, kFlags[(cache.MethodGlobal ? 4 : 0) + (cache.MethodIgnoreCase ? 2 : 0) +
                                 (cache.MethodMultiline ? 1 : 0)]);
    duk_replace(ctx_, 1);
    duk_push_number(ctx_, from);
    duk_replace(ctx_, 3);
  }
  bool limited = timeoutMs_ > 0;
  int64_t msLeft = 0;
  if (limited) {
    msLeft = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
    if (msLeft <= 0) timedOut_ = true;
  }
  if (timedOut_) {
    PushRegexError(DUK_ERR_ERROR, kTimeLimit, "Script execution exceeded the time limit");
    return -1;
  }
  duk_size_t len = 0;
  // A safe coercion costs a protected call: only for what is not text yet.
  if (!duk_is_string(ctx_, 1)) duk_safe_to_string(ctx_, 1);
  const char* s = duk_get_lstring(ctx_, 1, &len);
  std::string_view flags(s, len);
  bool ignoreCase = flags.find('i') != std::string_view::npos;
  bool multiline = flags.find('m') != std::string_view::npos;
  bool global = flags.find('g') != std::string_view::npos;
  if (!duk_is_string(ctx_, 0)) duk_safe_to_string(ctx_, 0);
  void* sourceKey = duk_get_heapptr(ctx_, 0);
  const JsRegexCache::Entry* entry = nullptr;
  if (sourceKey == cache.LastSource && ignoreCase == cache.LastIgnoreCase && multiline == cache.LastMultiline)
    entry = cache.Last;
  if (!duk_is_string(ctx_, 2)) duk_safe_to_string(ctx_, 2);
  void* key = duk_get_heapptr(ctx_, 2);
  if (key != cache.SubjectKey) {
    s = duk_get_lstring(ctx_, 2, &len);
    DecodeSubject(s, len, cache.Subject, cache.EngineIndex);
    cache.SubjectKey = key;
    // Held so that its pointer names no other text while it is the key.
    duk_push_global_stash(ctx_);
    duk_dup(ctx_, 2);
    duk_put_prop_string(ctx_, -2, "rxsubject");
    duk_pop(ctx_);
  }
  const std::u16string& subject = cache.Subject;
  const std::vector<uint32_t>& index = cache.EngineIndex;
  bool method = mode == kExec || mode == kTest;
  if (method && duk_get_heapptr(ctx_, 5) != cache.MethodReceiver) {
    // Held so that the pointers name no other values while they are here.
    duk_push_global_stash(ctx_);
    duk_dup(ctx_, 5);
    duk_put_prop_literal(ctx_, -2, "rxmethodreceiver");
    duk_dup(ctx_, 0);
    duk_put_prop_literal(ctx_, -2, "rxmethodsource");
    duk_pop(ctx_);
    cache.MethodReceiver = duk_get_heapptr(ctx_, 5);
    cache.MethodSource = duk_get_heapptr(ctx_, 0);
    cache.MethodGlobal = global;
    cache.MethodIgnoreCase = ignoreCase;
    cache.MethodMultiline = multiline;
  }
  double from = duk_get_number_default(ctx_, 3, 0);
  size_t start = from > 0 ? static_cast<size_t>(std::min(from, 4294967296.0)) : 0;
  if (!index.empty())
    start = static_cast<size_t>(std::lower_bound(index.begin(), index.end(), start) - index.begin());
  // exec and test store the next lastIndex in place of from.
  auto noMatch = [&] {
    if (method) {
      if (global) duk_push_int(ctx_, 0);
      else duk_push_undefined(ctx_);
      duk_replace(ctx_, 3);
    }
    if (mode == kTest) duk_push_false(ctx_);
    else duk_push_null(ctx_);
    return 1;
  };
  if (start > subject.size()) return noMatch();
  if (!entry) {
    std::string error;
    s = duk_get_lstring(ctx_, 0, &len);
    entry = cache.Get(FromDukString(s, len), ignoreCase, multiline, error);
    if (!entry) {
      cache.LastSource = nullptr;
      PushRegexError(DUK_ERR_SYNTAX_ERROR, 0, "invalid regexp: " + error);
      return -1;
    }
    cache.LastSource = sourceKey;
    cache.LastIgnoreCase = ignoreCase;
    cache.LastMultiline = multiline;
    cache.Last = entry;
    duk_push_global_stash(ctx_);
    duk_dup(ctx_, 0);
    duk_put_prop_string(ctx_, -2, "rxsource");
    duk_pop(ctx_);
  }
  // One match from a position: >0 with the match in the entry's data, 0
  // for none, -1 with the error pushed. Every match has the time left.
  // The first match uses the time read on entry.
  bool firstMatch = true;
  auto matchAt = [&](size_t from) -> int {
    int64_t left = 0;
    if (limited) {
      left = firstMatch ? msLeft
                        : std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
                              .count();
      firstMatch = false;
      if (left <= 0) {
        timedOut_ = true;
        PushRegexError(DUK_ERR_ERROR, kTimeLimit, "Script execution exceeded the time limit");
        return -1;
      }
    }
    int rc = regex::Match(entry->Code, subject, from, entry->Data, regex::StepBudget(limited, left));
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    switch (regex::LimitOf(rc)) {
      case regex::Limit::Steps:
        // Out of time: every later check of this run fails the same way.
        if (limited) timedOut_ = true;
        PushRegexError(DUK_ERR_ERROR, kTimeLimit, "Script execution exceeded the time limit");
        return -1;
      case regex::Limit::Stack:
        PushRegexError(DUK_ERR_RANGE_ERROR, kOutOfStack, "Out of stack space");
        return -1;
      case regex::Limit::None: break;
    }
    if (rc < 0) {
      PushRegexError(DUK_ERR_ERROR, kRuntimeErrorNumber, "regular expression match failed");
      return -1;
    }
    return rc == 0 ? static_cast<int>(entry->Groups) + 1 : rc;
  };
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(entry->Data);
  auto at = [&](PCRE2_SIZE unit) -> duk_size_t {
    return static_cast<duk_size_t>(index.empty() ? unit : index[std::min<size_t>(unit, index.size() - 1)]);
  };
  // Where a global search goes on: past the match, one unit further after an empty one.
  auto after = [&] { return ov[1] > ov[0] ? ov[1] : ov[0] + 1; };
  if (mode == kEveryMatch) {
    duk_push_array(ctx_);
    duk_uarridx_t n = 0;
    for (size_t pos = start; pos <= subject.size();) {
      int rc = matchAt(pos);
      if (rc < 0) return -1;
      if (rc == 0) break;
      duk_dup(ctx_, 2);
      duk_substring(ctx_, -1, at(ov[0]), at(std::max(ov[0], ov[1])));
      duk_put_prop_index(ctx_, -2, n++);
      pos = after();
    }
    if (n == 0) {
      duk_pop(ctx_);
      duk_push_null(ctx_);
    }
    return 1;
  }
  if (mode == kReplace) {
    s = duk_safe_to_lstring(ctx_, 5, &len);
    std::u16string with = FromDukString(s, len);
    std::u16string out;
    size_t copied = 0;
    for (size_t pos = start; pos <= subject.size();) {
      int rc = matchAt(pos);
      if (rc < 0) return -1;
      if (rc == 0) break;
      out.append(subject, copied, ov[0] - copied);
      ExpandReplacement(out, with, subject, ov, static_cast<uint32_t>(rc), entry->Groups);
      if (out.size() > kMaxResult) {
        PushRegexError(DUK_ERR_RANGE_ERROR, kOutOfMemory, "Out of memory");
        return -1;
      }
      copied = std::max(ov[0], ov[1]);
      if (!global) break;
      pos = after();
    }
    out.append(subject, std::min(copied, subject.size()));
    std::string text = ToDukString(out);
    duk_push_lstring(ctx_, text.data(), text.size());
    return 1;
  }
  int rc = matchAt(start);
  if (rc < 0) return -1;
  if (rc == 0) return noMatch();
  if (method) {
    if (global) duk_push_number(ctx_, static_cast<double>(at(std::max(ov[0], ov[1]))));
    else duk_push_undefined(ctx_);
    duk_replace(ctx_, 3);
    if (mode == kTest) {
      duk_push_true(ctx_);
      return 1;
    }
  }
  uint32_t pairs = pcre2_get_ovector_count(entry->Data);
  if (mode == kExecResult || mode == kExec) {
    // The language's match result: the texts, undefined for a group that took no part.
    duk_push_array(ctx_);
    for (uint32_t g = 0; g <= entry->Groups; ++g) {
      if (g < pairs && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) {
        duk_dup(ctx_, 2);
        duk_substring(ctx_, -1, at(ov[2 * g]), at(std::max(ov[2 * g], ov[2 * g + 1])));
      } else {
        duk_push_undefined(ctx_);
      }
      // A fixed text key finds the engine's cached string where a number
      // key is first printed as one.
      if (g < std::size(kIndexKeys)) duk_put_prop_literal_raw(ctx_, -2, kIndexKeys[g], g < 10 ? 1 : 2);
      else duk_put_prop_index(ctx_, -2, g);
    }
    duk_push_number(ctx_, static_cast<double>(at(ov[0])));
    duk_put_prop_literal(ctx_, -2, "index");
    duk_dup(ctx_, 2);
    duk_put_prop_literal(ctx_, -2, "input");
    return 1;
  }
  duk_push_array(ctx_);
  duk_uarridx_t n = 0;
  for (uint32_t g = 0; g <= entry->Groups; ++g) {
    bool set = g < pairs && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET;
    // A \K-free pattern never ends before it starts; keep the order anyway.
    double a = set ? static_cast<double>(at(ov[2 * g])) : -1;
    double b = set ? static_cast<double>(at(std::max(ov[2 * g], ov[2 * g + 1]))) : -1;
    duk_push_number(ctx_, a);
    duk_put_prop_index(ctx_, -2, n++);
    duk_push_number(ctx_, b);
    duk_put_prop_index(ctx_, -2, n++);
  }
  return 1;
}

}  // namespace script
