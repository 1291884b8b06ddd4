/*
 * Gives memory buffers and files one interface for reading, writing and seeking. Read and Write
 * report how many bytes moved, and ReadBuffer and WriteBuffer turn a short count into an
 * exception; copying, loading and saving are built on those two. The memory stream keeps its
 * position in pos_, which may lie beyond the end of the data, while the file stream leaves it to
 * the descriptor.
 */
#include "platform/vcl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/win/Paths.h"

namespace vcl {
int64_t TStream::Size() {
  // The size is found by seeking to the end, so the old position is noted first and restored
  // afterwards.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) return 0;
  if (count == 0) {
    // Only a count of 0 rewinds the source; a positive count copies from where the source stands.
    source.SetPosition(0);
    count = source.Size();
  }
  uint8_t buf[65536];
  int64_t left = count;
  while (left > 0) {
    // 150000 bytes go as 65536, 65536 and 18928. When a later block fails, the earlier ones are
    // already in the target.
    int64_t n = std::min<int64_t>(left, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadHere(buffer, count); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Beyond the limit nothing is written, so WriteBuffer reports the failure.
  if (pos_ > kMaxSize || count > kMaxSize - pos_) return 0;
  // After a seek past the end the gap is filled with zeros: with 10 bytes held and the position at
  // 20, writing 5 grows the buffer to 25 and bytes 10 to 19 are zero.
  if (pos_ + count > Held()) {
    try {
      data_.resize(static_cast<size_t>(pos_ + count));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The base is at least 0 in each case, so only a positive offset can overflow the sum.
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Held();
  // Saturate instead of overflowing on hostile offsets.
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) pos_ = std::numeric_limits<int64_t>::max();
  else pos_ = std::max<int64_t>(0, base + offset);
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  size = std::max<int64_t>(0, size);
  if (size > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
  try {
    data_.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  // Shrinking pulls the position back to the new end; growing leaves it where it was, unless it
  // lay past the new end.
  pos_ = std::min(pos_, Held());
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const AnsiString& path) {
  TFileStream f(path, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const AnsiString& path) {
  TFileStream f(path, fmCreate);
  SaveToStream(f);
}

void TMemoryStream::LoadFromStream(TStream& s) {
  // All of the source is loaded, wherever it stood, and it is left at its end.
  s.SetPosition(0);
  int64_t n = s.Size();
  if (n > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
  // Read into a fresh buffer: a failed read leaves the old contents.
  std::vector<uint8_t> fresh(static_cast<size_t>(std::max<int64_t>(0, n)));
  s.ReadBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
  data_.swap(fresh);
  pos_ = 0;
}

// Writes the whole buffer whatever pos_ is, at the target's current position, and leaves pos_
// alone.
void TMemoryStream::SaveToStream(TStream& s) { s.WriteBuffer(data_.data(), Held()); }

TFileStream::TFileStream(const AnsiString& path, uint16_t mode) : fileName_(path) {
  std::string native = win::ToNativePath(path);
  // A zero byte would cut the name short and open some other file.
  bool badName = native.find('\0') != std::string::npos;
  // All eight high bits must be set, so share flags in the low byte do not matter: 0xFF20 still
  // creates, while 0x0020 opens for reading.
  if ((mode & fmCreate) == fmCreate) {
    if (badName) throw EFCreateError("Cannot create file \"" + path + "\"");
    fd_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + path + "\"");
    return;
  }
  int flags = O_CLOEXEC;
  switch (mode & 0x3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (badName) throw EFOpenError("Cannot open file \"" + path + "\"");
  // Not blocking on a pipe: a name of one must fail, not hang the program.
  fd_ = ::open(native.c_str(), flags | O_NONBLOCK);
  if (fd_ >= 0) {
    struct stat st;
    // The check asks the open descriptor, not the name, so it judges the very file that later
    // reads will use. O_NONBLOCK was wanted only for the open and is taken off again. The
    // descriptor has to be closed here, because a constructor that throws does not run the
    // destructor.
    bool usable = fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISFIFO(st.st_mode) &&
                  !S_ISSOCK(st.st_mode);
    if (!usable || ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + path + "\"");
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    // One call may move fewer bytes than asked, so the loop goes on until count is reached. An
    // interrupted call is repeated; end of file or an error ends the loop, and the caller gets the
    // bytes read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // A failed lseek leaves the old offset in place, so going to 0 takes a second call.
  if (r < 0) {
    // Before the start: stay at 0, like the memory stream.
    r = ::lseek(fd_, 0, SEEK_SET);
  }
  return static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t size) {
  size = std::max<int64_t>(0, size);
  // ftruncate needs a descriptor open for writing, so a stream opened with fmOpenRead raises here.
  // It does not move the file offset either, which is why the position is checked afterwards.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EStreamError("Stream size cannot be changed");
  // As the memory stream: a position past the new end moves to it.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}
}  // namespace vcl
