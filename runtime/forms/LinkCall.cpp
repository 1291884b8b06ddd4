/*
 * Turns a link's text into a script call, or rejects it. The text is decoded first and its quotes
 * unified, then the part before the first parenthesis is looked up among the project's functions
 * and the rest is scanned as a list of plain values. The scanner only checks the form and
 * evaluates nothing; on success the decoded text itself is returned.
 */
#include "runtime/forms/LinkCall.h"

#include "runtime/project/MapFunctions.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// Reads one argument of the call from at; false when it is no plain value.
class TArgumentScanner {
 public:
  TArgumentScanner(const AnsiString& text, size_t at, bool vbscript) : s_(text), at_(at), vb_(vbscript) {}

  // True when the text from here is "(" values ")" and nothing after.
  bool Arguments() {
    if (!Take('(')) return false;
    SkipBlanks();
    // An empty list is accepted only here; after a comma a value must follow, so "(1,)" fails.
    if (Take(')')) return AtEnd();
    for (;;) {
      SkipBlanks();
      if (!Value()) return false;
      SkipBlanks();
      if (Take(')')) return AtEnd();
      if (!Take(',')) return false;
    }
  }

 private:
  bool AtEnd() const { return at_ == s_.size(); }
  bool Take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  void SkipBlanks() {
    while (at_ < s_.size() && IsBlank(s_[at_])) ++at_;
  }
  bool Value() {
    if (at_ >= s_.size()) return false;
    char c = s_[at_];
    if (c == '"') return String();
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') return Number();
    // Just the name is consumed. In "(g(1))" the next character is then "(", neither a comma nor
    // the closing parenthesis, so a nested call is refused.
    if (IsNameStart(c)) {
      while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
      return true;
    }
    return false;
  }
  bool String() {
    ++at_;
    while (at_ < s_.size()) {
      char c = s_[at_++];
      if (c == '\r' || c == '\n') return false;
      // Outside VBScript a backslash takes the next character with it, so \" does not end the
      // string.
      if (!vb_ && c == '\\') {
        if (at_ >= s_.size()) return false;
        ++at_;
        continue;
      }
      if (c != '"') continue;
      // VBScript writes a quote inside a string as two.
      if (vb_ && at_ < s_.size() && s_[at_] == '"') {
        ++at_;
        continue;
      }
      return true;
    }
    return false;
  }
  bool Number() {
    if (s_[at_] == '-' || s_[at_] == '+') ++at_;
    // Digits on both sides of the point count together: "-.5" passes with one, while "-" or "."
    // alone has none and fails.
    size_t digits = 0;
    while (at_ < s_.size() && (IsDigit(s_[at_]) || s_[at_] == '.')) {
      digits += IsDigit(s_[at_]);
      ++at_;
    }
    if (digits == 0) return false;
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '-' || s_[at_] == '+')) ++at_;
      size_t exponent = 0;
      while (at_ < s_.size() && IsDigit(s_[at_])) ++at_, ++exponent;
      // An exponent needs a digit of its own: "2e-3" passes, "2e" does not.
      if (exponent == 0) return false;
    }
    return true;
  }

  const AnsiString& s_;
  size_t at_;
  bool vb_;
};

}  // namespace

AnsiString DecodeLinkEscapes(const AnsiString& text) {
  // Linear form of "decode the first % again and again": what is already
  // written holds no "%", so a decoded "%" takes the characters after it.
  AnsiString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    // Loops while the result is itself a "%": in "%2541" the first pass takes "25" and gives "%",
    // the second takes "41" and gives "A". At the end of the text fewer than two digits are used,
    // so a lone final "%" becomes character 0.
    while (c == '%') {
      int value = 0;
      for (int k = 0; k < 2 && i < text.size(); ++k) value = value * 16 + HexDigit(text[i++]);
      c = static_cast<char>(value);
    }
    out.push_back(c);
  }
  return out;
}

std::optional<AnsiString> LinkCallText(const AnsiString& linkText, const TMapFunctions& functions) {
  AnsiString text = DecodeLinkEscapes(linkText);
  // Done after decoding, so a quote written as %27 is turned too, and before the scan, which knows
  // only double quotes as string delimiters.
  for (char& c : text)
    if (c == '\'') c = '"';
  size_t open = text.find('(');
  if (open == AnsiString::npos) return std::nullopt;
  if (functions.IndexOf(text.substr(0, open)) < 0) return std::nullopt;
  // Scanning starts at the parenthesis itself; language 1 selects the VBScript rule for quotes
  // inside strings.
  if (!TArgumentScanner(text, open, functions.Language == 1).Arguments()) return std::nullopt;
  return text;
}
