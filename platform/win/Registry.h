#pragma once
// The registry: one tree per process, kept in a .reg text file (NUVO_REGISTRY,
// else <config folder>/nuvo/registry.reg), read on first use, re-read when the
// file changes under us and rewritten whole (temporary file + rename) after
// every change. TRegistry is the class library's face of it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/text/Exception.h"

namespace win {
struct TRegValue;

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;

class ERegistryException : public vcl::Exception {
  using vcl::Exception::Exception;
};

// The file the registry lives in, as chosen by the environment now (native path).
std::string RegistryFileName();

class TRegistry {
 public:
  TRegistry() = default;
  explicit TRegistry(HKEY root) : root_(root) {}

  HKEY RootKey() const { return root_; }
  // Closes the current key.
  void SetRootKey(HKEY root);

  // A path beginning with "\" starts at the root key, any other continues from
  // the current key. True when the key is (now) open; false also when a new
  // key cannot be saved.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  // Path of the current key below the root, without a leading "\".
  AnsiString CurrentPath() const;

  bool KeyExists(std::string_view key) const;
  // Deletes the key with every subkey below it; false when it is missing or
  // the change cannot be saved.
  bool DeleteKey(std::string_view key);
  bool HasSubKeys() const;
  std::vector<AnsiString> GetKeyNames() const;

  // Value operations work on the current key (the root key when none is open);
  // "" names the default value.
  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);
  std::vector<AnsiString> GetValueNames() const;
  // "" for a missing value; ERegistryException for a value that is no text.
  AnsiString ReadString(std::string_view name) const;
  // ERegistryException for a missing value or one that is no number.
  int32_t ReadInteger(std::string_view name) const;
  bool ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
  // ERegistryException when the key is gone or the file cannot be written.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

 private:
  std::vector<AnsiString> Resolve(std::string_view key) const;
  void WriteValue(TRegValue value);

  HKEY root_ = HKEY_CURRENT_USER;
  std::vector<AnsiString> path_;
  bool open_ = false;
  bool readOnly_ = false;
};
}  // namespace win
