#pragma once
// The registry's tree of keys and values and its text form, the .reg file of
// the registry editor (version 5 header, [key] sections, "name"=value lines).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"

namespace win {
// Value types, numbered as the registry numbers them.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

struct TRegValue {
  AnsiString Name;  // "" is the key's default value
  uint32_t Type = REG_SZ;
  AnsiString Text;             // REG_SZ
  uint32_t Number = 0;         // REG_DWORD
  std::vector<uint8_t> Bytes;  // every other type, raw
};

// Orders key names without regard to case (Windows-1251 folding).
struct TRegNameLess {
  bool operator()(const AnsiString& a, const AnsiString& b) const {
    return text::AnsiCompareText(a, b) < 0;
  }
};

class TRegKey {
 public:
  // A subkey by one name (no "\"), or nullptr.
  TRegKey* Find(std::string_view name) const;
  // The subkey, created with this spelling when missing.
  TRegKey& Ensure(std::string_view name);
  bool Erase(std::string_view name);

  TRegValue* FindValue(std::string_view name);
  const TRegValue* FindValue(std::string_view name) const;
  // Replaces a value of the same name (keeping the old spelling) or appends it.
  void SetValue(TRegValue value);
  bool EraseValue(std::string_view name);

  // Subkeys in name order; values in the order they were first written.
  const std::map<AnsiString, std::unique_ptr<TRegKey>, TRegNameLess>& Keys() const { return keys_; }
  const std::vector<TRegValue>& Values() const { return values_; }

 private:
  std::map<AnsiString, std::unique_ptr<TRegKey>, TRegNameLess> keys_;
  std::vector<TRegValue> values_;
};

// The root keys that the file holds, by their full names.
struct TRegTree {
  TRegKey CurrentUser;   // HKEY_CURRENT_USER
  TRegKey ClassesRoot;   // HKEY_CLASSES_ROOT
  // The root of that name ("HKEY_CURRENT_USER", "HKCU", ...), or nullptr.
  TRegKey* Root(std::string_view name);
};

// Splits "a\b\\c" into its names, skipping empty ones.
std::vector<AnsiString> SplitKeyPath(std::string_view path);

// Reads the text (UTF-8) into tree. A line that does not parse, a section of
// an unknown root and anything before the first section are skipped.
void ParseRegText(std::string_view text, TRegTree& tree);
// The whole tree as .reg text (UTF-8), keys without values or subkeys included.
std::string FormatRegText(const TRegTree& tree);
}  // namespace win
