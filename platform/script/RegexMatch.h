#pragma once
// PCRE2 set up for the scripting languages' regular expressions: the compile
// options that make PCRE2 read patterns as JavaScript does, and matches whose
// backtracking is bounded by the time the run has left.
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <cstdint>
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

}  // namespace script::regex
