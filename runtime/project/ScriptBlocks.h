#pragma once
// Reading the script blocks of the container file. A block may only be read
// up to its own end, never past the end of the block that holds it nor past
// the end of the stream, so that a damaged or hostile file cannot make a
// reader allocate or loop beyond what the file really holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"

namespace scriptblocks {
constexpr uint32_t kFunctionV1 = 0x80010001;
constexpr uint32_t kFunctionV2 = 0x80010002;
constexpr uint32_t kFunctionList = 0x80020001;
constexpr uint32_t kMenuItem = 0x80030001;
constexpr uint32_t kMenu = 0x80040001;
constexpr uint32_t kMenuList = 0x80050001;
constexpr uint32_t kProjectV1 = 0x80060001;
constexpr uint32_t kProjectV2 = 0x80060002;
constexpr uint32_t kFormV1 = 0x80070001;
constexpr uint32_t kFormV2 = 0x80070002;
constexpr uint32_t kFormList = 0x80080001;

constexpr uint32_t kKindMask = 0xFFFF0000;
constexpr uint32_t kProjectKind = 0x80060000;

constexpr int64_t kHeaderSize = 8;
// Menu items deeper than this are dropped: nesting has no end in a hostile file.
constexpr int kMaxMenuDepth = 64;

// The position the stream ends at.
int64_t StreamEnd(vcl::TStream& s);

// One block: its header, read at construction, and a cursor over its fields.
class TBlockReader {
 public:
  // limit: the end of the enclosing block, or of the stream at the top.
  TBlockReader(vcl::TStream& s, int64_t start, int64_t limit);

  // 0 when not a whole header could be read.
  uint32_t Tag() const { return tag_; }
  // start + 8 + size: where the next block begins.
  int64_t End() const { return end_; }
  // How far the fields and nested blocks of this block may be read.
  int64_t Bound() const { return bound_; }
  int64_t Position() const { return pos_; }
  // Continues after a nested block, which ends where its reader says.
  void SetPosition(int64_t pos) { pos_ = pos; }
  // True when another nested block's header fits before the bound.
  bool RoomForBlock() const { return pos_ <= bound_ - kHeaderSize; }

  // Each leaves the value as it was when the field cannot be read whole.
  bool U8(uint8_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  // A string as stored: u32 byte count, then the bytes that could be read.
  // Without a whole count the value is left as it was.
  bool StoredBytes(std::string& v);
  // A string's text: the stored bytes up to the first zero byte.
  bool String(AnsiString& v);
  // Reads up to n bytes; answers how many were read.
  int64_t ReadUpTo(void* buffer, int64_t n);

  // Seeks to and answers the block end, as every reader must.
  int64_t Finish();

  static AnsiString CutAtZero(std::string bytes);

 private:
  vcl::TStream& s_;
  uint32_t tag_ = 0;
  int64_t end_ = 0;
  int64_t bound_ = 0;
  int64_t pos_ = 0;
};
}  // namespace scriptblocks

enum class TScrambleDirection { Scramble, Unscramble };

// The reversible scrambler of stored function bodies and form code: each byte
// moves by its position modulo 256.
void ScrambleText(uint8_t* bytes, size_t length, TScrambleDirection direction);
