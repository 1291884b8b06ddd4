#pragma once
// JScript's regular expressions over PCRE2. Not for use outside platform/script.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/script/RegexMatch.h"

namespace script {

// Rewrites a pattern in the script language's syntax (as the engine accepted
// it) into PCRE2 syntax with the same meaning over UTF-16 code units. False
// with a message when the pattern is not one the language accepts.
bool TranslateJsPattern(std::u16string_view source, bool multiline, std::u16string& out, std::string& error);

// Compiled patterns by flags and source, the most recently used kept.
class JsRegexCache {
 public:
  struct Entry {
    pcre2_code* Code = nullptr;
    pcre2_match_data* Data = nullptr;
    uint32_t Groups = 0;
  };
  JsRegexCache() = default;
  ~JsRegexCache();
  JsRegexCache(const JsRegexCache&) = delete;
  JsRegexCache& operator=(const JsRegexCache&) = delete;

  // The compiled pattern, or null with a message.
  const Entry* Get(std::u16string_view source, bool ignoreCase, bool multiline, std::string& error);

  // The pattern the last match used, by the heap pointer of its source
  // text (held by the engine, and the engine keeps one copy of each text).
  void* LastSource = nullptr;
  bool LastIgnoreCase = false;
  bool LastMultiline = false;
  const Entry* Last = nullptr;

  // The RegExp the last exec or test ran on, its source and flags (an
  // expression's never change), both held by the engine while they are here.
  void* MethodReceiver = nullptr;
  void* MethodSource = nullptr;
  bool MethodGlobal = false;
  bool MethodIgnoreCase = false;
  bool MethodMultiline = false;

  // The last subject in UTF-16, kept while the engine holds it (by its heap pointer).
  void* SubjectKey = nullptr;
  std::u16string Subject;
  // Engine character index of each UTF-16 unit (and of the end), only when
  // the two differ (text with characters kept as one beyond U+FFFF).
  std::vector<uint32_t> EngineIndex;

 private:
  static constexpr size_t kMaxEntries = 64;
  void Free(Entry& e);
  std::list<std::pair<std::u16string, Entry>> order_;  // most recent first
  std::unordered_map<std::u16string, std::list<std::pair<std::u16string, Entry>>::iterator> byKey_;
};

}  // namespace script
