/*
 * Allocates BSTRs as one malloc block: a 32-bit byte count, the text, then zero bytes. Callers
 * hold a pointer to the text, so the length and free functions step back over the prefix to reach
 * the count or the block's start. The allocating functions all end in AllocBytes, which keeps that
 * layout in one place.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR b) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - kPrefix); }

BSTR AllocBytes(const void* src, size_t bytes) {
  // Keeps the count within its 32-bit prefix and the sum below from wrapping where size_t has 32
  // bits.
  if (bytes > std::numeric_limits<uint32_t>::max() - 16) return nullptr;
  // Room for the prefix, the bytes and a two-byte terminator (plus one for odd byte lengths).
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + 3));
  if (!block) return nullptr;
  uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(block, &len, kPrefix);
  if (src) std::memcpy(block + kPrefix, src, bytes);
  else std::memset(block + kPrefix, 0, bytes);
  // Two characters take 4 + 4 + 3 = 11 bytes. After 3 data bytes the zeros fill offsets 3 to 5, so
  // the aligned character at offset 4 is zero.
  std::memset(block + kPrefix + bytes, 0, 3);
  return reinterpret_cast<BSTR>(block + kPrefix);
}
}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t n = 0;
  while (psz[n]) ++n;
  return AllocBytes(psz, n * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  return AllocBytes(pch, static_cast<size_t>(cch) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

bool SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return false;
  // Copied before the old string is freed: psz may point into it, and a failed allocation leaves
  // it untouched. A null psz succeeds and stores null.
  BSTR fresh = SysAllocString(psz);
  if (psz && !fresh) return false;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return true;
}

bool SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (!pbstr) return false;
  BSTR fresh = SysAllocStringLen(psz, cch);
  if (!fresh) return false;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return true;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(PrefixOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

namespace com {
BSTR AllocBstr(std::u16string_view text) {
  // Checked before the cast to UINT, which would otherwise cut a length of 2^32 + 1 down to 1.
  if (text.size() > std::numeric_limits<uint32_t>::max() / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}
}  // namespace com
