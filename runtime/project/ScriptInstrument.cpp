/*
 * Copies generated source line by line and adds a debug.TraceLine call after the lines where a
 * statement can end. InstrumentSource splits the text at CR LF, then asks the rule of the given
 * language about each line; the rules see the whole line list because a closing brace depends on
 * what follows it.
 */
#include "runtime/project/ScriptInstrument.h"

#include <string_view>
#include <vector>

namespace {

// The views point into source, which must outlive the returned list.
std::vector<std::string_view> CrLfLines(std::string_view source) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at = source.find("\r\n"); at != std::string_view::npos; at = source.find("\r\n", start)) {
    lines.push_back(source.substr(start, at - start));
    start = at + 2;
  }
  // Text after the last CR LF is dropped: generated source never has any.
  return lines;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// The character after the word must not carry on an identifier, so "else{" matches and "elsewhere"
// does not.
bool StartsWithWord(std::string_view s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  return s.size() == word.size() || !IsIdentChar(s[word.size()]);
}

// A statement after the closing brace that carries on the statement the brace
// belongs to: a trace between them would split it.
bool ContinuesBlock(const std::vector<std::string_view>& lines, size_t next) {
  for (; next < lines.size(); ++next) {
    std::string_view line = TrimLeft(lines[next]);
    if (line.empty()) continue;
    return StartsWithWord(line, "else") || StartsWithWord(line, "catch") || StartsWithWord(line, "finally") ||
           StartsWithWord(line, "while");
  }
  return false;
}

// The first and last lines never get a trace. For "function f(){", "a=1;", "}" only the middle
// line does, as debug.TraceLine("f",1);
bool JScriptTraceAfter(const std::vector<std::string_view>& lines, size_t index) {
  size_t n = index + 1;
  if (n <= 1 || n >= lines.size()) return false;
  std::string_view line = lines[index];
  // A brace followed by blank lines and then "else" gets no trace, since a call there would cut
  // the "if" from its "else".
  if (EndsWith(line, "}")) return !ContinuesBlock(lines, index + 1);
  return EndsWith(line, ";") || EndsWith(line, "{") || EndsWith(line, "*/");
}

// Unlike in JScript, the first line is always traced. Later lines need a closing ":", and the last
// of several gets none.
bool VBScriptTraceAfter(const std::vector<std::string_view>& lines, size_t index) {
  size_t n = index + 1;
  if (n == 1) return true;
  return n < lines.size() && EndsWith(lines[index], ":");
}

}  // namespace

AnsiString InstrumentSource(const AnsiString& source, const AnsiString& functionName, int32_t language) {
  std::vector<std::string_view> lines = CrLfLines(source);
  AnsiString out;
  out.reserve(source.size() + lines.size() * (functionName.size() + 24));
  for (size_t i = 0; i < lines.size(); ++i) {
    out.append(lines[i]).append("\r\n");
    // Counts source lines only, so the inserted calls do not shift the numbers.
    AnsiString number = std::to_string(i);  // the line number n - 1
    if (language == 0 && JScriptTraceAfter(lines, i))
      out += "debug.TraceLine(\"" + functionName + "\"," + number + ");\r\n";
    else if (language == 1 && VBScriptTraceAfter(lines, i))
      out += "debug.TraceLine \"" + functionName + "\"," + number + ":\r\n";
  }
  return out;
}
