#include "platform/script/RegexMatch.h"

#include <algorithm>

namespace script::regex {

namespace {

constexpr uint32_t kDepthLimit = 200000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr uint32_t kParensNestLimit = 250;

PCRE2_SPTR Units(std::u16string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

// One match context a thread, kept: making one a match was a twentieth of a
// short exec. The limits are set again for every match.
struct KeptContext {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  ~KeptContext() { pcre2_match_context_free(context); }
};

}  // namespace

pcre2_code* Compile(std::u16string_view pattern, Dialect dialect, bool ignoreCase, bool multiline, int& error) {
  uint32_t options = PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
  uint32_t extra = 0;
  if (dialect == Dialect::Utf) {
    // UTF for case folding beyond ASCII; lone surrogates in a subject simply do not match.
    options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX;
    extra = PCRE2_EXTRA_ALT_BSUX | PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL;
  } else {
    // Unicode case folding over code units; the rewritten pattern spells out
    // every class, so UCP changes nothing else.
    options |= PCRE2_UCP;
  }
  if (ignoreCase) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;
  error = 0;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (!cc) {
    error = PCRE2_ERROR_NOMEMORY;
    return nullptr;
  }
  // The rewritten patterns spell out their line breaks; with no CRLF
  // convention a search may also start between CR and LF.
  pcre2_set_newline(cc, dialect == Dialect::Utf ? PCRE2_NEWLINE_ANYCRLF : PCRE2_NEWLINE_LF);
  pcre2_set_compile_extra_options(cc, extra);
  pcre2_set_parens_nest_limit(cc, kParensNestLimit);
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(Units(pattern), pattern.size(), options, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  return code;
}

uint32_t StepBudget(bool hasDeadline, int64_t msLeft) {
  if (!hasDeadline) return kStepsUnbounded;
  if (msLeft <= 0) return 1;
  return static_cast<uint32_t>(std::min<int64_t>(msLeft * kStepsPerMs, UINT32_MAX));
}

int Match(const pcre2_code* code, std::u16string_view subject, size_t start, pcre2_match_data* data,
          uint32_t steps) {
  thread_local KeptContext kept;
  pcre2_match_context* mc = kept.context;
  if (!mc) return PCRE2_ERROR_NOMEMORY;
  pcre2_set_match_limit(mc, steps);
  pcre2_set_depth_limit(mc, kDepthLimit);
  pcre2_set_heap_limit(mc, kHeapLimitKiB);
  return pcre2_match(code, Units(subject), subject.size(), start, 0, data, mc);
}

Limit LimitOf(int rc) {
  if (rc == PCRE2_ERROR_MATCHLIMIT) return Limit::Steps;
  if (rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY) return Limit::Stack;
  return Limit::None;
}

}  // namespace script::regex
