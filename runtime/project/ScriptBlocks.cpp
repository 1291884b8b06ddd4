/*
 * Reads tagged, length-prefixed blocks through a cursor that stops at the block's declared end or
 * the enclosing limit, whichever comes first. The constructor reads the header and sets that
 * bound, the field readers all go through ReadUpTo, and Finish moves the stream to the declared
 * end. ScrambleText stands apart and changes bytes in memory in place.
 */
#include "runtime/project/ScriptBlocks.h"

#include <algorithm>
#include <cstring>

namespace scriptblocks {
namespace {
uint32_t LittleU32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
}  // namespace

int64_t StreamEnd(vcl::TStream& s) { return s.Size(); }

// These starting values describe an unreadable block: the cursor sits on the bound, so field reads
// fail, while the end is still 8 past start and a walk moves on.
TBlockReader::TBlockReader(vcl::TStream& s, int64_t start, int64_t limit)
    : s_(s), end_(start + kHeaderSize), bound_(start), pos_(start) {
  uint8_t header[kHeaderSize];
  if (start < 0 || limit - start < kHeaderSize) return;
  s_.SetPosition(start);
  if (s_.Read(header, kHeaderSize) != kHeaderSize) return;
  tag_ = LittleU32(header);
  // 64-bit: a size near 4 GiB cannot wrap the end back into the file.
  end_ = start + kHeaderSize + static_cast<int64_t>(LittleU32(header + 4));
  // With start 100, size 50 and limit 120, the end is 158 but reading stops at 120.
  bound_ = std::min(end_, limit);
  pos_ = start + kHeaderSize;
}

int64_t TBlockReader::ReadUpTo(void* buffer, int64_t n) {
  int64_t room = std::max<int64_t>(0, bound_ - pos_);
  n = std::min(n, room);
  if (n <= 0) return 0;
  // Seeks on each read because nested readers share the stream and move its position.
  s_.SetPosition(pos_);
  int64_t got = std::max<int64_t>(0, s_.Read(buffer, n));
  pos_ += got;
  return got;
}

bool TBlockReader::U8(uint8_t& v) {
  uint8_t b = 0;
  if (ReadUpTo(&b, 1) != 1) return false;
  v = b;
  return true;
}

bool TBlockReader::U32(uint32_t& v) {
  uint8_t b[4];
  if (ReadUpTo(b, 4) != 4) {
    // A partial field uses up the block, so later fields fail too instead of being decoded from
    // the leftover bytes.
    pos_ = bound_;
    return false;
  }
  v = LittleU32(b);
  return true;
}

bool TBlockReader::I32(int32_t& v) {
  uint32_t u = 0;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool TBlockReader::StoredBytes(std::string& v) {
  uint32_t n = 0;
  if (!U32(n)) return false;
  // Never allocate more than the block can still hold.
  int64_t want = std::min<int64_t>(n, std::max<int64_t>(0, bound_ - pos_));
  std::string bytes(static_cast<size_t>(want), '\0');
  // A count of 10 with 4 bytes left yields those 4 and still succeeds.
  bytes.resize(static_cast<size_t>(ReadUpTo(bytes.data(), want)));
  v = std::move(bytes);
  return true;
}

bool TBlockReader::String(AnsiString& v) {
  std::string bytes;
  if (!StoredBytes(bytes)) return false;
  v = CutAtZero(std::move(bytes));
  return true;
}

int64_t TBlockReader::Finish() {
  s_.SetPosition(end_);
  return end_;
}

AnsiString TBlockReader::CutAtZero(std::string bytes) {
  size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}
}  // namespace scriptblocks

// The shift wraps both ways: 255 at position 1 scrambles to 0 and comes back as 255. Position 256
// shifts by 0 again.
void ScrambleText(uint8_t* bytes, size_t length, TScrambleDirection direction) {
  for (size_t i = 0; i < length; ++i) {
    auto shift = static_cast<uint8_t>(i & 0xFF);
    bytes[i] = direction == TScrambleDirection::Scramble ? static_cast<uint8_t>(bytes[i] + shift)
                                                         : static_cast<uint8_t>(bytes[i] - shift);
  }
}
