#pragma once
// Reading and writing map blocks. Readers trust nothing in the file: every
// block end is clamped to its parent and to the stream, short reads give
// zeros, and no count may promise more than the bytes that hold it.
#include <atomic>
#include <cstdint>
#include <limits>
#include <typeinfo>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"

namespace mapio {
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

namespace detail {
extern std::atomic<const std::type_info*> memoryStreamType;
vcl::TMemoryStream* DirectSlow(vcl::TStream& s);
}  // namespace detail

// Documents are read from memory: a plain memory stream is read directly,
// without a virtual call for every field. Once a type record is known to be
// the memory stream's, its address alone answers.
inline vcl::TMemoryStream* Direct(vcl::TStream& s) {
  if (&typeid(s) == detail::memoryStreamType.load(std::memory_order_relaxed))
    return static_cast<vcl::TMemoryStream*>(&s);
  return detail::DirectSlow(s);
}

// Moves to pos. Blocks are mostly read in order: a memory stream already
// there is not asked again (its place is where its next bytes start).
inline void SeekTo(vcl::TStream& s, int64_t pos) {
  vcl::TMemoryStream* m = Direct(s);
  if (!m) {
    s.SetPosition(pos);
    return;
  }
  const uint8_t* here = m->Take(0);
  if (!here || here - m->Memory() != pos) m->vcl::TMemoryStream::Seek(pos, vcl::TSeekOrigin::soBeginning);
}

// Short reads leave zeros.
void ReadBytes(vcl::TStream& s, void* buffer, int64_t count);
uint32_t ReadU32Slow(vcl::TStream& s);
inline uint32_t ReadU32(vcl::TStream& s) {
  if (vcl::TMemoryStream* m = Direct(s))
    if (const uint8_t* b = m->Take(4))
      return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return ReadU32Slow(s);
}
inline int32_t ReadI32(vcl::TStream& s) { return static_cast<int32_t>(ReadU32(s)); }
// count words in a row, as count ReadI32 calls would give them.
inline void ReadI32s(vcl::TStream& s, int32_t* to, size_t count) {
  if (vcl::TMemoryStream* m = Direct(s))
    if (count <= size_t(kNoLimit) / 4)
      if (const uint8_t* b = m->Take(static_cast<int64_t>(count * 4))) {
        for (size_t i = 0; i < count; ++i, b += 4)
          to[i] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                       uint32_t(b[3]) << 24);
        return;
      }
  for (size_t i = 0; i < count; ++i) to[i] = ReadI32(s);
}
uint8_t ReadU8(vcl::TStream& s);
float ReadF32(vcl::TStream& s);

// One block header. End is the clamped end of the payload; the reader always
// goes on at End, so a lying size can never move it backwards or past its parent.
struct TBlock {
  int64_t Pos = 0;
  uint32_t Tag = 0;
  uint32_t Size = 0;
  int64_t Payload = 0;  // Pos + 8 (past End when no full header fits)
  int64_t End = 0;
  int64_t Left(int64_t at) const { return at < End ? End - at : 0; }
};
// Seeks to pos and reads the header; limit is the parent's end.
TBlock ReadBlock(vcl::TStream& s, int64_t pos, int64_t limit);
// True when a full header starts at pos before limit: list loops stop otherwise.
inline bool HasBlock(int64_t pos, int64_t limit) { return pos >= 0 && limit - pos >= 8; }
// Seeks to the block's end and returns it.
int64_t Finish(vcl::TStream& s, const TBlock& b);

// A map string: u32 count with the zero byte, then the bytes. The text ends at
// its first zero byte or at the count, whichever comes first; the count is
// bounded by limit.
AnsiString ReadString(vcl::TStream& s, int64_t limit);
// Text of a byte buffer up to its first zero byte.
AnsiString TextOf(const std::vector<uint8_t>& bytes);
// Reads count bytes, at most what lies before limit (the rest stays unread).
std::vector<uint8_t> ReadBounded(vcl::TStream& s, int64_t count, int64_t limit);

void WriteU32(vcl::TStream& s, uint32_t v);
inline void WriteI32(vcl::TStream& s, int32_t v) { WriteU32(s, static_cast<uint32_t>(v)); }
void WriteU8(vcl::TStream& s, uint8_t v);
void WriteF32(vcl::TStream& s, float v);
void WriteString(vcl::TStream& s, const AnsiString& text);

// Writers of nested payloads write a size of 0 first and patch it afterwards.
void BeginBlock(vcl::TStream& s, int64_t pos, uint32_t tag);
// Patches the size of the block at pos from the current position, seeks to the
// block's end and returns its length (8 + payload).
int64_t EndBlock(vcl::TStream& s, int64_t pos);

// Conversions that never meet undefined behaviour: NaN gives 0, values beyond
// the range give the nearest end.
int32_t TruncToInt(double v);
// Wrapping 32-bit arithmetic, as the stored words behave.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace mapio
