/*
 * Looks texts up by content in a static map, whose entries never move, so returned references stay
 * valid.
 */
#include "mapui/MapTexts.h"

#include <map>
#include <string>

const AnsiString& MapText(const char* utf8) {
  static std::map<std::string, AnsiString> cache;
  auto found = cache.find(utf8);
  if (found == cache.end()) found = cache.emplace(utf8, text::Utf8ToAnsi(utf8)).first;
  return found->second;
}
