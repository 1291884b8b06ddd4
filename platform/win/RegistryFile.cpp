/*
 * Turns .reg text into a tree of keys and values and back. Reading converts the input to
 * Windows-1251, joins continued hex lines and hands each logical line to a parser that remembers
 * the current section, so the order of lines matters. Writing walks the tree from both roots and
 * uses the escapes that the reader undoes. Names are matched without regard to case, and an entry
 * keeps the spelling it was first given.
 */
#include "platform/win/RegistryFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace win {
namespace {
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AnsiSameText(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at the start of s; s is left after the closing quote.
std::optional<AnsiString> ReadQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  AnsiString out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    // A backslash with nothing after it is taken as text; the loop then ends without a closing
    // quote and the result is nullopt.
    if (c != '\\' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    char next = s[++i];
    switch (next) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      // An unknown escape keeps its backslash, so "C:\dir" with a single one still reads as
      // C:\dir.
      default: out += '\\'; out += next; break;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> ReadDword(std::string_view s) {
  s = Trim(s);
  // Eight digits fill 32 bits, so the shifts below lose nothing. "1f" gives 1, then 1 * 16 + 15 =
  // 31.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// Reads "0a, ff" as 10 and 255. Each byte needs exactly two digits; blanks around commas are
// allowed, an empty list gives no bytes, and a comma with nothing behind it makes the list
// malformed.
std::optional<std::vector<uint8_t>> ReadHexBytes(std::string_view s) {
  std::vector<uint8_t> bytes;
  s = Trim(s);
  while (!s.empty()) {
    s = TrimLeft(s);
    if (s.size() < 2) return std::nullopt;
    int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    s = TrimLeft(s.substr(2));
    if (s.empty()) break;
    if (s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
    if (Trim(s).empty()) return std::nullopt;
  }
  return bytes;
}

// "hex:..." or "hex(N):..."; type gets N (binary for plain "hex").
std::optional<TRegValue> ReadHexValue(std::string_view s) {
  TRegValue v;
  v.Type = REG_BINARY;
  s.remove_prefix(3);
  if (!s.empty() && s.front() == '(') {
    size_t close = s.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    // The number in brackets is hexadecimal: "hex(b)" is type 11, REG_QWORD.
    auto type = ReadDword(s.substr(1, close - 1));
    if (!type) return std::nullopt;
    v.Type = *type;
    s.remove_prefix(close + 1);
  }
  if (s.empty() || s.front() != ':') return std::nullopt;
  auto bytes = ReadHexBytes(s.substr(1));
  if (!bytes) return std::nullopt;
  v.Bytes = std::move(*bytes);
  // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. Bytes is then cleared, since
  // a REG_DWORD lives in Number.
  if (v.Type == REG_DWORD && v.Bytes.size() == 4) {
    v.Number = static_cast<uint32_t>(v.Bytes[0]) | static_cast<uint32_t>(v.Bytes[1]) << 8 |
               static_cast<uint32_t>(v.Bytes[2]) << 16 | static_cast<uint32_t>(v.Bytes[3]) << 24;
    v.Bytes.clear();
  } else if (v.Type == REG_DWORD || v.Type == REG_SZ) {
    // AppendValue writes these two types from Number or Text, which are unset here, so keeping the
    // type would lose the bytes on the next save.
    v.Type = REG_BINARY;  // a shape we cannot read as its type stays raw
  }
  return v;
}

// The value part after "=" ("-" is handled by the caller); nullopt when malformed.
std::optional<TRegValue> ReadValue(std::string_view s) {
  s = Trim(s);
  TRegValue v;
  if (!s.empty() && s.front() == '"') {
    auto str = ReadQuoted(s);
    if (!str || !Trim(s).empty()) return std::nullopt;
    v.Type = REG_SZ;
    v.Text = std::move(*str);
    return v;
  }
  if (StartsWithText(s, "dword:")) {
    auto n = ReadDword(s.substr(6));
    if (!n) return std::nullopt;
    v.Type = REG_DWORD;
    v.Number = *n;
    return v;
  }
  if (StartsWithText(s, "hex")) return ReadHexValue(s);
  return std::nullopt;
}

// Takes the logical lines in file order. current is the key of the latest section, or nullptr when
// that section was malformed, of an unknown root or a deletion; value lines are then skipped.
struct Parser {
  TRegTree& tree;
  TRegKey* current = nullptr;

  // The first name must be a root, the rest are subkeys. Without create the walk ends in nullptr
  // at the first missing key.
  TRegKey* Walk(std::string_view path, bool create) {
    auto names = SplitKeyPath(path);
    if (names.empty()) return nullptr;
    TRegKey* key = tree.Root(names[0]);
    for (size_t i = 1; key && i < names.size(); ++i)
      key = create ? &key->Ensure(names[i]) : key->Find(names[i]);
    return key;
  }

  void Section(std::string_view line) {
    // The last bracket ends the path, so a key name may hold brackets: "[HKCU\a[1]]" gives
    // "HKCU\a[1]".
    size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 1) {
      current = nullptr;
      return;
    }
    std::string_view path = line.substr(1, close - 1);
    if (!path.empty() && path.front() == '-') {
      current = nullptr;
      auto names = SplitKeyPath(path.substr(1));
      // A root alone has no parent to be erased from, so a request to delete it is ignored.
      if (names.size() < 2) return;
      AnsiString last = names.back();
      names.pop_back();
      AnsiString parentPath;
      // Walk takes a single path, so the names are joined again. The "\" at the end adds no name,
      // because SplitKeyPath skips empty ones.
      for (auto& n : names) parentPath += n + "\\";
      if (TRegKey* parent = Walk(parentPath, false)) parent->Erase(last);
      return;
    }
    current = Walk(path, true);
  }

  void Value(std::string_view line) {
    if (!current) return;
    TRegValue v;
    // "@" leaves v.Name empty, which is the name of the default value.
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      auto name = ReadQuoted(line);
      // Saved again, a name holding a NUL would end there and name another value.
      if (!name || name->find('\0') != AnsiString::npos) return;
      v.Name = std::move(*name);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') return;
    std::string_view data = Trim(line.substr(1));
    // Only a bare "-" deletes. The text "-" still has its quotes here and so goes on to ReadValue.
    if (data == "-") {
      current->EraseValue(v.Name);
      return;
    }
    auto parsed = ReadValue(data);
    if (!parsed) return;
    // ReadValue leaves the name empty, and SetValue needs it to find the value to replace.
    parsed->Name = std::move(v.Name);
    current->SetValue(std::move(*parsed));
  }

  // A line that starts with anything else is ignored, the header among them, so its version is not
  // checked.
  void Line(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') return;
    if (line.front() == '[') return Section(line);
    if (line.front() == '"' || line.front() == '@') return Value(line);
  }
};

// A value line continues on the next one while its hex list ends in "\".
bool ContinuesHex(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.back() != '\\') return false;
  size_t eq = line.rfind("=hex");
  if (eq == std::string_view::npos) eq = line.rfind("=HEX");
  return eq != std::string_view::npos;
}

// An odd last byte is dropped. The casts to uint8_t keep a low byte above 0x7F from being
// sign-extended over the high one.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                  static_cast<uint8_t>(bytes[i + 1]) << 8);
  return text::Utf16ToUtf8(wide);
}

void AppendQuoted(std::string& out, std::string_view ansi) {
  out += '"';
  for (char c : ansi) {
    if (c == '\0') break;  // a string value ends at its first NUL
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // The reader splits the text at line ends before it looks at quotes, so a raw one would cut
      // the value in two.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  out += '"';
}

void AppendHex(std::string& out, const std::vector<uint8_t>& bytes) {
  // Room for a comma, two digits and the closing NUL.
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", bytes[i]);
    out += buf;
  }
}

void AppendValue(std::string& ansi, const TRegValue& v) {
  if (v.Name.empty()) {
    ansi += '@';
  } else {
    AppendQuoted(ansi, v.Name);
  }
  ansi += '=';
  char buf[32];
  switch (v.Type) {
    case REG_SZ:
      AppendQuoted(ansi, v.Text);
      break;
    case REG_DWORD:
      std::snprintf(buf, sizeof buf, "dword:%08x", v.Number);
      ansi += buf;
      break;
    case REG_BINARY:
      ansi += "hex:";
      AppendHex(ansi, v.Bytes);
      break;
    // The type number is written in hex, as ReadHexValue expects it: REG_EXPAND_SZ gives
    // "hex(2):", REG_QWORD "hex(b):".
    default:
      std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
      ansi += buf;
      AppendHex(ansi, v.Bytes);
      break;
  }
  ansi += "\r\n";
}

void AppendKey(std::string& ansi, const AnsiString& path, const TRegKey& key, bool isRoot) {
  // Below the roots even an empty key gets its section, or it would be gone after the next read. A
  // root needs one only for values of its own.
  if (!isRoot || !key.Values().empty()) {
    ansi += "\r\n[" + path + "]\r\n";
    for (const auto& v : key.Values()) AppendValue(ansi, v);
  }
  for (const auto& [name, sub] : key.Keys()) AppendKey(ansi, path + "\\" + name, *sub, false);
}
}  // namespace

TRegKey* TRegKey::Find(std::string_view name) const {
  auto it = keys_.find(AnsiString(name));
  return it == keys_.end() ? nullptr : it->second.get();
}

TRegKey& TRegKey::Ensure(std::string_view name) {
  // The lookup adds an empty pointer for a new name, which the next line fills. Each key is its
  // own heap object, so the returned reference stays valid while other keys are added.
  auto& slot = keys_[AnsiString(name)];
  if (!slot) slot = std::make_unique<TRegKey>();
  return *slot;
}

// The subkeys are owned by the erased key and go with it, so pointers to them must not be used
// afterwards.
bool TRegKey::Erase(std::string_view name) { return keys_.erase(AnsiString(name)) > 0; }

// The pointer leads into a vector and is good only until a value is added or erased.
TRegValue* TRegKey::FindValue(std::string_view name) {
  for (auto& v : values_)
    if (text::AnsiSameText(v.Name, name)) return &v;
  return nullptr;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
  return const_cast<TRegKey*>(this)->FindValue(name);
}

void TRegKey::SetValue(TRegValue value) {
  if (TRegValue* old = FindValue(value.Name)) {
    value.Name = old->Name;
    *old = std::move(value);
    return;
  }
  values_.push_back(std::move(value));
}

bool TRegKey::EraseValue(std::string_view name) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const TRegValue& v) { return text::AnsiSameText(v.Name, name); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

TRegKey* TRegTree::Root(std::string_view name) {
  if (text::AnsiSameText(name, "HKEY_CURRENT_USER") || text::AnsiSameText(name, "HKCU"))
    return &CurrentUser;
  if (text::AnsiSameText(name, "HKEY_CLASSES_ROOT") || text::AnsiSameText(name, "HKCR"))
    return &ClassesRoot;
  return nullptr;
}

std::vector<AnsiString> SplitKeyPath(std::string_view path) {
  std::vector<AnsiString> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void ParseRegText(std::string_view fileText, TRegTree& tree) {
  std::string utf8;
  // FF FE marks UTF-16 with the low byte first, the form in which the Windows registry editor
  // exports version 5 files.
  if (fileText.size() >= 2 && static_cast<uint8_t>(fileText[0]) == 0xFF &&
      static_cast<uint8_t>(fileText[1]) == 0xFE) {
    utf8 = Utf16LeToUtf8(fileText.substr(2));
  } else {
    if (fileText.size() >= 3 && fileText.substr(0, 3) == "\xEF\xBB\xBF") fileText.remove_prefix(3);
    utf8 = std::string(fileText);
  }
  AnsiString ansi = text::Utf8ToAnsi(utf8);
  Parser parser{tree};
  std::string_view rest = ansi;
  std::string logical;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Once a continuation has begun, the following lines belong to it until one does not end in
    // "\": "=hex:01,\" and then "02" become "=hex:01,02".
    if (logical.empty() && !ContinuesHex(line)) {
      parser.Line(line);
      continue;
    }
    std::string_view piece = Trim(line);
    bool more = !piece.empty() && piece.back() == '\\';
    if (more) piece.remove_suffix(1);
    logical += piece;
    if (more) continue;
    parser.Line(logical);
    logical.clear();
  }
  // The text ended right after a "\". What was gathered is still tried, though ReadHexBytes
  // refuses a list that ends in a comma.
  if (!logical.empty()) parser.Line(logical);
}

std::string FormatRegText(const TRegTree& tree) {
  std::string ansi(kHeader);
  ansi += "\r\n";
  AppendKey(ansi, "HKEY_CLASSES_ROOT", tree.ClassesRoot, true);
  AppendKey(ansi, "HKEY_CURRENT_USER", tree.CurrentUser, true);
  // The names and texts in the tree are Windows-1251, so the text is built in that code page and
  // converted once as a whole.
  return text::AnsiToUtf8(ansi);
}
}  // namespace win
