/*
 * Reads and writes the little-endian fields and the tagged, sized blocks of a map stream. A reader
 * takes a header with ReadBlock, reads fields up to the block's End and leaves through Finish,
 * which skips whatever it did not read. A writer brackets its payload with BeginBlock and
 * EndBlock, so sizes need not be known beforehand. Reads go straight to a plain memory stream when
 * there is one and through the virtual calls otherwise, with the same bytes as result.
 */
#include "mapmodel/MapStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace mapio {
namespace detail {
std::atomic<const std::type_info*> memoryStreamType{nullptr};

// The names are compared only when the records differ, as they may across
// shared libraries.
vcl::TMemoryStream* DirectSlow(vcl::TStream& s) {
  const std::type_info& type = typeid(s);
  // Only the exact type passes: the direct calls would bypass the overrides of a derived stream.
  if (type != typeid(vcl::TMemoryStream)) return nullptr;
  // Relaxed order is enough, since the inline test compares the address alone.
  memoryStreamType.store(&type, std::memory_order_relaxed);
  return static_cast<vcl::TMemoryStream*>(&s);
}
}  // namespace detail

namespace {
int64_t ReadSome(vcl::TStream& s, void* buffer, int64_t count) {
  if (vcl::TMemoryStream* m = Direct(s)) return m->ReadHere(buffer, count);
  return s.Read(buffer, count);
}
}  // namespace

void ReadBytes(vcl::TStream& s, void* buffer, int64_t count) {
  if (count <= 0) return;
  int64_t got = ReadSome(s, buffer, count);
  // A negative result counts as nothing read, so the whole buffer is zeroed below.
  if (got < 0) got = 0;
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
}

uint32_t ReadU32Slow(vcl::TStream& s) {
  uint8_t b[4];
  ReadBytes(s, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint8_t ReadU8(vcl::TStream& s) {
  uint8_t b = 0;
  ReadBytes(s, &b, 1);
  return b;
}

float ReadF32(vcl::TStream& s) {
  uint32_t bits = ReadU32(s);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TBlock ReadBlock(vcl::TStream& s, int64_t pos, int64_t limit) {
  TBlock b;
  b.Pos = pos < 0 ? 0 : pos;
  vcl::TMemoryStream* m = Direct(s);
  // The memory stream's own members, without a virtual call each.
  const int64_t streamEnd = m ? m->vcl::TMemoryStream::Size() : s.Size();
  // From here limit is finite, even when the caller passed kNoLimit.
  limit = std::min(limit, streamEnd);
  b.Payload = b.Pos + 8;
  // No full header before the limit: nothing is read, and the rest of the
  // parent is passed over, never more.
  if (limit - b.Pos < 8) {
    // With Pos 100 and limit 104, End is 104 and Payload 108, so Left(108) gives 0; Tag and Size
    // stay 0.
    b.End = std::max(b.Pos, limit);
    return b;
  }
  SeekTo(s, b.Pos);
  if (const uint8_t* h = m ? m->Take(8) : nullptr) {
    b.Tag = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    b.Size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
  } else {
    b.Tag = ReadU32(s);
    b.Size = ReadU32(s);
  }
  // Never behind the header, never past the parent or the stream.
  b.End = std::min(b.Payload + static_cast<int64_t>(b.Size), limit);
  return b;
}

int64_t Finish(vcl::TStream& s, const TBlock& b) {
  SeekTo(s, b.End);
  return b.End;
}

std::vector<uint8_t> ReadBounded(vcl::TStream& s, int64_t count, int64_t limit) {
  const int64_t at = s.Position();
  const int64_t room = limit > at ? limit - at : 0;
  const int64_t n = std::max<int64_t>(0, std::min(count, room));
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  ReadBytes(s, bytes.data(), n);
  return bytes;
}

AnsiString TextOf(const std::vector<uint8_t>& bytes) {
  auto zero = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  return AnsiString(bytes.begin(), zero);
}

AnsiString ReadString(vcl::TStream& s, int64_t limit) {
  const uint32_t count = ReadU32(s);
  vcl::TMemoryStream* m = Direct(s);
  // A memory stream's place is where its next bytes start.
  const uint8_t* here = m ? m->Take(0) : nullptr;
  const int64_t at = here ? here - m->Memory() : s.Position();
  // The count comes from the file: 50 with 12 bytes left before limit gives 12.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, limit > at ? limit - at : 0));
  if (m)
    if (const uint8_t* bytes = m->Take(n)) {
      size_t length = 0;
      if (n > 32) {
        const void* zero = std::memchr(bytes, 0, static_cast<size_t>(n));
        length = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : size_t(n);
      } else {  // the usual short name: no library call
        while (length < size_t(n) && bytes[length] != 0) ++length;
      }
      return AnsiString(reinterpret_cast<const char*>(bytes), length);
    }
  // Read in place: a short name then needs no block of its own.
  AnsiString text(static_cast<size_t>(n), '\0');
  ReadBytes(s, text.data(), n);
  // The string's own terminator stops strlen at n when the bytes hold no zero.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void WriteU32(vcl::TStream& s, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  s.WriteBuffer(b, 4);
}

void WriteU8(vcl::TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

void WriteF32(vcl::TStream& s, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  WriteU32(s, bits);
}

void WriteString(vcl::TStream& s, const AnsiString& text) {
  // The count includes the zero byte: "abc" is stored as 4 and four bytes, an empty text as 1 and
  // one zero.
  WriteU32(s, static_cast<uint32_t>(text.size() + 1));
  s.WriteBuffer(text.c_str(), static_cast<int64_t>(text.size() + 1));
}

void BeginBlock(vcl::TStream& s, int64_t pos, uint32_t tag) {
  s.SetPosition(pos);
  WriteU32(s, tag);
  WriteU32(s, 0);
}

int64_t EndBlock(vcl::TStream& s, int64_t pos) {
  const int64_t end = s.Position();
  // A block begun at 100 with 20 payload bytes ends at 128: the size stored is 20, the length
  // returned 28.
  const int64_t size = end - pos - 8;
  s.SetPosition(pos + 4);
  WriteU32(s, static_cast<uint32_t>(size));
  // Back to the end, or the next write would overwrite the payload just finished.
  s.SetPosition(end);
  return end - pos;
}

int32_t TruncToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
}  // namespace mapio
