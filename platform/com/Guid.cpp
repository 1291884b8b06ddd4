/*
 * Converts GUIDs to and from their text form and makes random ones. Parsing checks the length and
 * the dashes before it reads digits, so the fixed offsets used after that stay within the text.
 * Malformed text gives an empty optional, except in GuidOf, which throws.
 */
#include "platform/com/Types.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace com {
namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must keep pos + len within s. "1A" gives 1, then 1 * 16 + 10 = 26. On failure, out
// holds the digits read so far.
bool ReadHex(std::string_view s, size_t pos, size_t len, uint64_t& out) {
  out = 0;
  for (size_t i = 0; i < len; ++i) {
    int d = HexDigit(s[pos + i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<uint64_t>(d);
  }
  return true;
}
}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  GUID g;
  uint64_t v = 0;
  if (!ReadHex(text, 0, 8, v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 9, 4, v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 14, 4, v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  // Offsets of the last eight bytes, stepping over the dash at 23. In
  // 00020400-0000-0000-C000-000000000046 offset 19 gives C0 and offset 34 gives 46.
  static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

std::string FormatGuid(const GUID& g) {
  // The text takes 38 characters and a terminator.
  char buf[40];
  snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
           g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
           g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

GUID GuidOf(std::string_view text) {
  auto g = ParseGuid(text);
  if (!g) throw std::invalid_argument("malformed GUID literal");
  return *g;
}
}  // namespace com

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_POINTER;
  // One generator per thread, seeded on its first call, so no lock is needed.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  out->Data1 = static_cast<uint32_t>(a >> 32);
  out->Data2 = static_cast<uint16_t>(a >> 16);
  // Marks the GUID as version 4, random: low bits ABCD become 0BCD, then 4BCD.
  out->Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
  // The top two bits become 10, the standard variant: FF turns into 3F, then BF.
  out->Data4[0] = static_cast<uint8_t>((out->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}
