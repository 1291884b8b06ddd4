#pragma once
// Streams of the class library. Positions and sizes are 64-bit.
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace vcl {
enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position; positions before 0 are clamped to 0.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  // Raise EReadError / EWriteError when not every byte moves.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (count 0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  // The most a memory stream holds; a write past it fails as a full disk would.
  static constexpr int64_t kMaxSize = (int64_t{1} << 32) - 1;

  int64_t Read(void* buffer, int64_t count) override;
  // Read without the virtual call, for readers of many small fields that know
  // they hold a plain memory stream.
  int64_t ReadHere(void* buffer, int64_t count) {
    if (count <= 0 || pos_ >= Held()) return 0;
    const int64_t n = count < Held() - pos_ ? count : Held() - pos_;
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  // The next n bytes, moving past them, or null (and no move) when fewer remain.
  const uint8_t* Take(int64_t n) {
    if (n < 0 || pos_ < 0 || Held() - pos_ < n) return nullptr;
    const uint8_t* at = data_.data() + pos_;
    pos_ += n;
    return at;
  }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  // Path is Windows-1251 with "\" or "/" separators.
  void LoadFromFile(const AnsiString& path);
  void SaveToFile(const AnsiString& path);
  void LoadFromStream(TStream& s);
  void SaveToStream(TStream& s);

 private:
  // Not the virtual Size: a derived stream must not move the bounds of the buffer.
  int64_t Held() const { return static_cast<int64_t>(data_.size()); }
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// Open modes of the class library's file stream.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
// Sharing is not enforced: files here are never locked against other users.
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  // fmCreate (with any share flags) creates or empties the file; otherwise the low
  // two bits choose read, write or both. Raises EFOpenError / EFCreateError when
  // the file cannot be opened (a folder cannot).
  TFileStream(const AnsiString& path, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const AnsiString& FileName() const { return fileName_; }

 private:
  AnsiString fileName_;
  int fd_ = -1;
};
}  // namespace vcl
