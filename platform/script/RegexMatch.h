#pragma once
// PCRE2 set up for the scripting languages' regular expressions: the compile
// options that make PCRE2 read patterns as JavaScript does, and matches whose
// backtracking is bounded by the time the run has left.
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace script::regex {

// How a pattern reaches PCRE2.
enum class Dialect {
  // JavaScript syntax read by PCRE2 itself, over whole code points.
  Utf,
  // Already written in PCRE2 syntax; one UTF-16 unit is one character, as in
  // JavaScript without the unicode flag.
  CodeUnits,
};

// Backtracking steps a match may take per millisecond the run has left, and
// the budget of a run without a time limit (a few seconds on a slow machine).
constexpr int64_t kStepsPerMs = 20000;
constexpr uint32_t kStepsUnbounded = 50000000;

// Null when the pattern does not compile; error is then PCRE2's error code.
pcre2_code* Compile(std::u16string_view pattern, Dialect dialect, bool ignoreCase, bool multiline, int& error);

// The steps one match may take; msLeft counts only with a deadline.
uint32_t StepBudget(bool hasDeadline, int64_t msLeft);

// pcre2_match under the step budget and the depth and heap limits.
int Match(const pcre2_code* code, std::u16string_view subject, size_t start, pcre2_match_data* data,
          uint32_t steps);

enum class Limit { None, Steps, Stack };
// Which limit a result of Match hit, if any.
Limit LimitOf(int rc);

// Appends a replacement text for one match as JavaScript reads it: $$, $&,
// $`, $', $n and $nn (the longer group number when it exists); a reference to
// a group that does not exist stays as written. group(n, out) appends group
// n (1-based) when it took part; the match is subject[start, end). Stops
// once out is longer than maxOut (the caller refuses the result then).
template <class Group>
void ExpandReplacement(std::u16string& out, std::u16string_view with, std::u16string_view subject, size_t start,
                       size_t end, size_t groups, size_t maxOut, Group&& group) {
  if (with.find(u'$') == std::u16string_view::npos) {
    out.append(with);
    return;
  }
  for (size_t i = 0; i < with.size(); ++i) {
    const char16_t c = with[i];
    if (c != u'$' || i + 1 >= with.size()) {
      out += c;
      continue;
    }
    const char16_t n = with[i + 1];
    if (n == u'$') {
      out += u'$';
      ++i;
    } else if (n == u'&') {
      out.append(subject.substr(start, end - start));
      ++i;
    } else if (n == u'`') {
      out.append(subject.substr(0, start));
      ++i;
    } else if (n == u'\'') {
      out.append(subject.substr(end));
      ++i;
    } else if (n >= u'0' && n <= u'9') {
      const size_t one = static_cast<size_t>(n - u'0');
      const char16_t m = i + 2 < with.size() ? with[i + 2] : 0;
      const size_t two = m >= u'0' && m <= u'9' ? one * 10 + static_cast<size_t>(m - u'0') : 0;
      if (two >= 1 && two <= groups) {
        group(two, out);
        i += 2;
      } else if (one >= 1 && one <= groups) {
        group(one, out);
        ++i;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
    if (out.size() > maxOut) return;
  }
}

}  // namespace script::regex
