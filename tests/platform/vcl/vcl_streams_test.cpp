/*
 * Checks memory and file streams against one set of rules for seeking, reading, writing and
 * resizing. Read and Write report how many bytes they moved, while ReadBuffer and WriteBuffer
 * throw when they cannot move them all. Positions are 64-bit, may lie past the end and stop at
 * zero when a seek goes below it. The failure cases also check that old contents survive, and the
 * file tests close one stream before reopening its path, so that they read what reached the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/vcl/Classes.h"
#include "tests/support/Support.h"

namespace {
using vcl::TSeekOrigin;

// Rewinds first, so the caller's position does not matter, and leaves the stream at its end. Later
// writes therefore append unless the position is set again.
std::string ReadAll(vcl::TStream& s) {
  s.SetPosition(0);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// Goes through WriteBuffer, so a short write throws instead of passing unnoticed.
void WriteText(vcl::TStream& s, const std::string& text) {
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

TEST(TMemoryStream, SeekFromEveryOriginAndClampAtTheStart) {
  vcl::TMemoryStream m;
  WriteText(m, "0123456789");
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t from;
    int64_t expected;
  } cases[] = {
      {3, TSeekOrigin::soBeginning, 0, 3},
      {2, TSeekOrigin::soCurrent, 5, 7},
      {-2, TSeekOrigin::soCurrent, 5, 3},
      {-3, TSeekOrigin::soEnd, 0, 7},
      {5, TSeekOrigin::soEnd, 0, 15},  // past the end is allowed
      {-20, TSeekOrigin::soCurrent, 5, 0},
      {-1, TSeekOrigin::soBeginning, 5, 0},
      {int64_t{1} << 40, TSeekOrigin::soBeginning, 0, int64_t{1} << 40},
      {std::numeric_limits<int64_t>::max(), TSeekOrigin::soEnd, 0,
       std::numeric_limits<int64_t>::max()},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    // The starting position matters to the soCurrent cases: 5 - 20 would be -15 and is clamped to
    // 0. For the other origins it must have no effect.
    m.SetPosition(c.from);
    EXPECT_EQ(m.Seek(c.offset, c.origin), c.expected) << c.offset;
    EXPECT_EQ(m.Position(), c.expected);
  }
  // Seeking far beyond the end does not grow the stream; a write does.
  EXPECT_EQ(m.Size(), 10);
}

TEST(TMemoryStream, ReadingPastTheEnd) {
  vcl::TMemoryStream m;
  WriteText(m, "abc");
  char buf[8] = {};
  m.SetPosition(1);
  // Two bytes remain after position 1, so Read delivers those and returns 2 rather than failing.
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(m.Read(buf, 8), 0);
  m.SetPosition(int64_t{1} << 40);
  EXPECT_EQ(m.Read(buf, 1), 0);
  // A negative count reads nothing here, whereas ReadBuffer below treats it as an error.
  EXPECT_EQ(m.Read(buf, -1), 0);

  m.SetPosition(1);
  EXPECT_THROW(m.ReadBuffer(buf, 3), vcl::EReadError);
  m.SetPosition(0);
  EXPECT_NO_THROW(m.ReadBuffer(buf, 3));
  EXPECT_NO_THROW(m.ReadBuffer(buf, 0));
  EXPECT_THROW(m.ReadBuffer(buf, -1), vcl::EReadError);
}

TEST(TMemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
  vcl::TMemoryStream m;
  WriteText(m, "ab");
  // The size is 2, so this moves to 4 and the z lands there, leaving bytes 2 and 3 as the gap.
  m.Seek(2, TSeekOrigin::soEnd);
  WriteText(m, "z");
  // The length is passed because the literal contains zeros that would otherwise end the string.
  EXPECT_EQ(ReadAll(m), std::string("ab\0\0z", 5));
  m.SetPosition(1);
  WriteText(m, "XY");  // overwrites in the middle
  EXPECT_EQ(ReadAll(m), std::string("aXY\0z", 5));
}

TEST(TMemoryStream, WritesBeyondWhatMemoryHoldsFailCleanly) {
  vcl::TMemoryStream m;
  WriteText(m, "keep");
  // Moving here is allowed; the write fails because the buffer would have to cover a terabyte.
  m.SetPosition(int64_t{1} << 40);
  EXPECT_THROW(WriteText(m, "x"), vcl::EWriteError);
  m.SetPosition(std::numeric_limits<int64_t>::max());
  // The end position would exceed the largest int64_t, so nothing is written. Write reports that
  // as 0 instead of throwing.
  EXPECT_EQ(m.Write("x", 1), 0);
  EXPECT_THROW(m.SetSize(int64_t{1} << 40), vcl::EStreamError);
  EXPECT_EQ(ReadAll(m), "keep");
}

TEST(TMemoryStream, SetSizeAndClear) {
  vcl::TMemoryStream m;
  WriteText(m, "abcdef");
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);  // the position moves back to the new end
  EXPECT_EQ(ReadAll(m), "abc");
  // Growing again must give zeros, not the d and e that may still lie in the buffer from before
  // the cut.
  m.SetSize(5);
  EXPECT_EQ(ReadAll(m), std::string("abc\0\0", 5));
  // A negative size counts as zero.
  m.SetSize(-4);
  EXPECT_EQ(m.Size(), 0);
  WriteText(m, "x");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(TMemoryStream, CopyFrom) {
  vcl::TMemoryStream src;
  WriteText(src, "0123456789");
  vcl::TMemoryStream dst;
  src.SetPosition(7);
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0: all of the source from its start
  EXPECT_EQ(ReadAll(dst), "0123456789");
  // With a count other than 0 the copy begins at the current position of the source, so 2 and a
  // count of 3 give "234".
  src.SetPosition(2);
  dst.Clear();
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(ReadAll(dst), "234");
  src.SetPosition(8);
  // Two bytes are left after position 8, fewer than the 5 requested.
  EXPECT_THROW(dst.CopyFrom(src, 5), vcl::EReadError);
}

TEST(TMemoryStream, LoadFromAShortStreamKeepsTheOldContents) {
  // A stream that claims more than it delivers.
  class Liar : public vcl::TMemoryStream {
   public:
    // LoadFromStream is told 100 bytes and gets 5. To pass, it must not give up the old contents
    // until the read has succeeded.
    int64_t Size() override { return 100; }
  };
  Liar liar;
  WriteText(liar, "short");
  vcl::TMemoryStream m;
  WriteText(m, "old");
  EXPECT_THROW(m.LoadFromStream(liar), vcl::EReadError);
  EXPECT_EQ(ReadAll(m), "old");
}

TEST(TFileStream, WriteThenReadBackWithBackslashPaths) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "data");
  const std::string path = dir.Path().string() + "\\data\\file.bin";
  {
    vcl::TFileStream f(path, vcl::fmCreate);
    WriteText(f, "hello world");
    // FileName returns the path as it was given, backslashes included, although the file lies
    // under the native path.
    EXPECT_EQ(f.FileName(), path);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "data" / "file.bin"));
  {
    vcl::TFileStream f(path, vcl::fmOpenReadWrite);
    f.SetPosition(6);
    WriteText(f, "WORLD");
  }
  vcl::TFileStream f(path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  EXPECT_EQ(f.Size(), 11);
  EXPECT_EQ(ReadAll(f), "hello WORLD");
  char buf[4];
  f.Seek(-2, TSeekOrigin::soEnd);
  EXPECT_EQ(f.Read(buf, 4), 2);
  EXPECT_EQ(f.Read(buf, 4), 0);
  f.Seek(-2, TSeekOrigin::soEnd);
  EXPECT_THROW(f.ReadBuffer(buf, 4), vcl::EReadError);
  // The clamp at zero holds for files as well; a bare lseek to a negative offset would fail
  // instead.
  EXPECT_EQ(f.Seek(-100, TSeekOrigin::soCurrent), 0);
  // Opened for reading only: writes fail.
  EXPECT_THROW(WriteText(f, "x"), vcl::EWriteError);
}

TEST(TFileStream, PositionsBeyondFourGigabytes) {
  testsupport::TempDir dir;
  vcl::TFileStream f(dir.File("big.bin"), vcl::fmCreate);
  // This is 5368709123, above the 32-bit limit of 4294967295. An offset cut to 32 bits would end
  // up at 1073741827.
  const int64_t far = (int64_t{5} << 30) + 3;  // a sparse file, nothing is really written
  EXPECT_EQ(f.Seek(far, TSeekOrigin::soBeginning), far);
  WriteText(f, "Z");
  EXPECT_EQ(f.Size(), far + 1);
  EXPECT_EQ(f.Position(), far + 1);
  f.SetPosition(far);
  char c = 0;
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'Z');
  EXPECT_EQ(f.Seek(-1, TSeekOrigin::soEnd), far);
  // Shrinking the file pulls the position back from far + 1 to the new end.
  f.SetSize(10);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Position(), 10);
}

TEST(TFileStream, CreateEmptiesAnExistingFileWhateverTheShareFlags) {
  testsupport::TempDir dir;
  const std::string path = dir.File("f.txt");
  { std::ofstream(path) << "old contents"; }
  {
    // The stream must recognise the create mode even with share flags combined into it.
    vcl::TFileStream f(path, vcl::fmCreate | vcl::fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 0);
    WriteText(f, "new");
  }
  vcl::TFileStream f(path, vcl::fmOpenRead);
  EXPECT_EQ(ReadAll(f), "new");
}

// The create flag selects the expected exception: EFCreateError when making a file fails,
// EFOpenError when opening one does.
TEST(TFileStream, OpenErrors) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    uint16_t mode;
    bool create;
  } cases[] = {
      {"missing file", dir.File("missing.bin"), vcl::fmOpenRead, false},
      {"missing file for writing", dir.File("missing.bin"), vcl::fmOpenWrite, false},
      {"a folder", dir.Path().string(), vcl::fmOpenRead, false},
      {"a folder for writing", dir.Path().string(), vcl::fmOpenReadWrite, false},
      {"missing folder", dir.File("none") + "\\x.bin", vcl::fmOpenRead, false},
      {"create in a missing folder", dir.File("none") + "\\x.bin", vcl::fmCreate, true},
      {"create over a folder", dir.Path().string(), vcl::fmCreate, true},
      {"empty name", "", vcl::fmOpenRead, false},
      {"a pipe", dir.File("pipe"), vcl::fmOpenRead, false},  // must not wait for a writer
      {"zero byte in the name", dir.File("a") + std::string("\0b", 2), vcl::fmOpenRead, false},
      {"zero byte in a new name", dir.File("a") + std::string("\0b", 2), vcl::fmCreate, true},
  };
  { std::ofstream(dir.File("a")) << "x"; }  // what a cut-short name would reach
  // The pipe must exist before the loop. On POSIX a plain open for reading blocks until a writer
  // appears, so a stream that does not guard against this would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  for (const auto& c : cases) {
    if (c.create) {
      EXPECT_THROW(vcl::TFileStream(c.path, c.mode), vcl::EFCreateError) << c.name;
    } else {
      EXPECT_THROW(vcl::TFileStream(c.path, c.mode), vcl::EFOpenError) << c.name;
    }
  }
  try {
    vcl::TFileStream f("C:\\nowhere\\x.txt", vcl::fmOpenRead);
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"C:\\nowhere\\x.txt\"");
  }
}

TEST(TFileStream, MemoryStreamFilesRoundTrip) {
  testsupport::TempDir dir;
  // "файл.bin" in Windows-1251.
  const std::string path = dir.Path().string() + "\\\xF4\xE0\xE9\xEB.bin";
  vcl::TMemoryStream m;
  std::string bytes;
  // Covers all byte values, including zero and line ends, which a text-mode or zero-terminated
  // path would damage.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  WriteText(m, bytes);
  m.SaveToFile(path);
  // The path is given in the ANSI code page, but the name on disk must be UTF-8.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "файл.bin"));
  vcl::TMemoryStream back;
  back.LoadFromFile(path);
  // Loading leaves the position at the start, ready for reading.
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(ReadAll(back), bytes);
  EXPECT_THROW(back.LoadFromFile(dir.File("nothing")), vcl::EFOpenError);
  // A failed open must leave the loaded contents as they were.
  EXPECT_EQ(ReadAll(back), bytes);
}
}  // namespace
