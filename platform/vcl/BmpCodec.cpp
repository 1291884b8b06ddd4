// Windows BMP files. The reader trusts nothing in the headers: every offset,
// count and size is checked against what the stream really holds before any
// allocation or read.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/vcl/ImageCodecs.h"

namespace vcl {
namespace {
// Reads BMP streams into a TBitmap and writes bitmaps back as 24-bit BMP. Loading runs in a fixed
// order: the header is parsed, then validated, then the palette and the pixel offset are read,
// because each step relies on limits the one before has checked. Source bounds the reads, and
// PixelSink turns file rows and palette indexes into target rows and stored colours for both the
// uncompressed and the RLE decoder. Bad input leaves through Fail as EInvalidGraphic, before the
// caller's bitmap is touched.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr int64_t kFileHeaderSize = 14;
// 268435456 pixels. With both sides above zero this also keeps each of them small enough for the
// casts to int that the bitmap calls need.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// RLE images up to this size are taken whatever their data holds.
constexpr int64_t kRlePixelsWithoutData = int64_t{1} << 22;

[[noreturn]] void Fail(const char* why) { throw EInvalidGraphic(AnsiString("Bitmap image is not valid: ") + why); }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// A stored pixel (0x00RRGGBB) of three channels.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// A bounded view of the stream from where the file starts.
class Source {
 public:
  // size_ is computed from start_, so start_ must stay declared before it. A stream positioned
  // past its end counts as empty.
  explicit Source(vcl::TStream& s) : stream_(s), start_(s.Position()), size_(std::max<int64_t>(0, s.Size() - start_)) {}
  int64_t Size() const { return size_; }
  // Reads exactly count bytes at offset (from the file start) or fails.
  std::vector<uint8_t> Read(int64_t offset, int64_t count, const char* what) {
    // Compares count with what is left instead of adding it to offset, so huge values from a
    // header cannot overflow. The check comes before the allocation, which therefore never exceeds
    // the stream's size.
    if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset) Fail(what);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    stream_.SetPosition(start_ + offset);
    if (count > 0 && stream_.Read(bytes.data(), count) != count) Fail(what);
    return bytes;
  }
  void SeekTo(int64_t offset) { stream_.SetPosition(start_ + offset); }

 private:
  vcl::TStream& stream_;
  int64_t start_;
  int64_t size_;
};

// The header fields in one form for every header size. Widths and heights are 64-bit so that
// negating and multiplying them cannot overflow.
struct Header {
  int64_t width = 0;
  int64_t height = 0;  // always positive; topDown carries the sign
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t sizeImage = 0;
  uint32_t colorsUsed = 0;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  // The 12-byte header: 16-bit unsigned sizes and palette entries of three bytes instead of four.
  bool core = false;
  int64_t end = 0;  // file offset after the header and its masks
};

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    // An absent channel stays at max 0, which Get answers with 0. Going on would shift by 32, the
    // count of trailing zeros in 0, which is undefined.
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint32_t Get(uint32_t v) const {
    if (max == 0) return 0;
    // 64 bits, because a mask may be up to 32 bits wide and the product with 255 would overflow.
    // Adding max / 2 rounds to nearest: for mask 0x7C00 shift is 10 and max 31, so a channel value
    // of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
    uint64_t x = (v & mask) >> shift;
    return static_cast<uint32_t>((x * 255 + max / 2) / max);
  }
};

Header ReadHeader(Source& src) {
  // Four bytes more than the file header, to get the info header's size, which decides how the
  // rest is read.
  auto fileHeader = src.Read(0, kFileHeaderSize + 4, "file is too short");
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Fail("no BM signature");
  uint32_t infoSize = Le32(&fileHeader[14]);
  // Accepting just these sizes also guarantees that the fixed offsets read below lie inside info:
  // up to byte 11 for 12, up to byte 35 for 40 and more, up to byte 51 for 52 and more.
  if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    Fail("unknown header size");
  auto info = src.Read(kFileHeaderSize, infoSize, "header runs past the file");
  Header h;
  h.end = kFileHeaderSize + infoSize;
  if (infoSize == 12) {
    h.core = true;
    h.width = Le16(&info[4]);
    h.height = Le16(&info[6]);
    h.bitCount = Le16(&info[10]);
    // Compression and colorsUsed keep their defaults: uncompressed, with a full palette.
    return h;
  }
  h.width = static_cast<int32_t>(Le32(&info[4]));
  // Goes through int32_t to recover the sign, then into 64 bits, so that even -2147483648 can be
  // negated.
  int64_t height = static_cast<int32_t>(Le32(&info[8]));
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  h.bitCount = Le16(&info[14]);
  h.compression = Le32(&info[16]);
  h.sizeImage = Le32(&info[20]);
  h.colorsUsed = Le32(&info[32]);
  if (h.compression != kBiBitfields) return h;
  if (infoSize >= 52) {
    h.masks = {Le32(&info[40]), Le32(&info[44]), Le32(&info[48])};
    return h;
  }
  // The plain info header keeps its three masks right after itself.
  auto masks = src.Read(h.end, 12, "colour masks run past the file");
  h.masks = {Le32(&masks[0]), Le32(&masks[4]), Le32(&masks[8])};
  // The palette is looked for at end, so it has to move past the masks just read.
  h.end += 12;
  return h;
}

// Must run before anything uses bitCount or the sizes: ReadPalette shifts by bitCount, and the
// stride and pixel counts are computed without further overflow checks.
void Validate(const Header& h) {
  if (h.width < 0) Fail("negative width");
  switch (h.compression) {
    case kBiRgb:
      if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 &&
          h.bitCount != 32)
        Fail("unsupported bit count");
      break;
    case kBiRle8:
      if (h.bitCount != 8) Fail("RLE8 needs 8 bits per pixel");
      break;
    case kBiRle4:
      if (h.bitCount != 4) Fail("RLE4 needs 4 bits per pixel");
      break;
    case kBiBitfields:
      if (h.bitCount != 16 && h.bitCount != 32) Fail("bit fields need 16 or 32 bits per pixel");
      break;
    default:
      Fail("unsupported compression");
  }
  // RleDecoder counts its lines upwards from the bottom of the image.
  if ((h.compression == kBiRle8 || h.compression == kBiRle4) && h.topDown) Fail("top-down RLE image");
  // Each side is at most 2147483648 in magnitude, so the product fits in 64 bits.
  if (h.width * h.height > kMaxPixels) Fail("image is too large");
}

std::vector<uint32_t> ReadPalette(Source& src, const Header& h) {
  // Deeper pixels carry their own colours. A colorsUsed given for them is ignored, and pixel data
  // may start right at h.end.
  if (h.bitCount > 8) return {};
  uint32_t limit = 1u << h.bitCount;
  // Zero means the full table: 256 entries at 8 bits, which is 768 bytes with a 12-byte header and
  // 1024 otherwise.
  uint32_t count = h.colorsUsed == 0 ? limit : h.colorsUsed;
  if (count > limit) Fail("palette has too many colours");
  int64_t entrySize = h.core ? 3 : 4;
  auto bytes = src.Read(h.end, count * entrySize, "palette runs past the file");
  std::vector<uint32_t> palette(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &bytes[i * entrySize];
    // Entries are stored as B, G, R; the fourth byte, where there is one, is ignored.
    palette[i] = Rgb(e[2], e[1], e[0]);
  }
  return palette;
}

// Holds references, so the bitmap, header and palette must outlive it.
class PixelSink {
 public:
  PixelSink(vcl::TBitmap& out, const Header& h, const std::vector<uint32_t>& palette)
      : out_(out), h_(h), palette_(palette) {}
  // Row index in file order.
  uint32_t* Row(int64_t fileRow) {
    // Files normally run bottom-up: with a height of 10, file row 0 is bitmap row 9.
    int64_t y = h_.topDown ? fileRow : h_.height - 1 - fileRow;
    return out_.Scanline(static_cast<int>(y));
  }
  // The palette may be shorter than the bit depth allows. With 10 colours at 8 bits, index 200
  // gives black instead of reading past the table.
  uint32_t Indexed(uint32_t index) const { return index < palette_.size() ? palette_[index] : 0; }

 private:
  vcl::TBitmap& out_;
  const Header& h_;
  const std::vector<uint32_t>& palette_;
};

// Expects row to hold the unpadded row bytes and dst to hold h.width pixels; ReadPixels and
// SetSize see to both.
void DecodeRow(const uint8_t* row, uint32_t* dst, const Header& h, const PixelSink& sink) {
  const int64_t w = h.width;
  switch (h.bitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
      for (int64_t x = 0; x < w; ++x) dst[x] = sink.Indexed((row[x >> 3] >> (7 - (x & 7))) & 1);
      return;
    case 4:
      // The even pixel is the high half of the byte.
      for (int64_t x = 0; x < w; ++x) dst[x] = sink.Indexed((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
      return;
    case 8:
      for (int64_t x = 0; x < w; ++x) dst[x] = sink.Indexed(row[x]);
      return;
    case 24:
      // B, G, R bytes: a stored pixel's three low bytes.
      for (int64_t x = 0; x < w; ++x) dst[x] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      return;
    default:
      break;
  }
  // Only 16 and 32 bits get here. Without bit fields the header's masks are still zero, so the
  // standard 5-5-5 or 8-8-8 layout takes their place.
  std::array<uint32_t, 3> masks = h.masks;
  if (h.compression == kBiRgb)
    masks = h.bitCount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
  const Channel r(masks[0]), g(masks[1]), b(masks[2]);
  for (int64_t x = 0; x < w; ++x) {
    uint32_t v = h.bitCount == 16 ? Le16(&row[2 * x]) : Le32(&row[4 * x]);
    dst[x] = Rgb(r.Get(v), g.Get(v), b.Get(v));
  }
}

struct PixelData {
  std::vector<uint8_t> bytes;
  int64_t stride = 0;
};

// Needs a height of at least 1 and an offset within the stream; LoadBmp checks both first. Rows
// are padded to four bytes: 5 pixels at 24 bits take 15 bytes and a stride of 16, so two rows need
// at least 31 bytes and at most 32 are read.
PixelData ReadPixels(Source& src, int64_t offset, const Header& h) {
  const int64_t rowBytes = (h.width * h.bitCount + 7) / 8;
  const int64_t stride = (h.width * h.bitCount + 31) / 32 * 4;
  // The last row may lack its padding; anything shorter cannot hold the image.
  const int64_t needed = stride * (h.height - 1) + rowBytes;
  const int64_t present = std::min(stride * h.height, src.Size() - offset);
  if (present < needed) Fail("pixel data runs past the file");
  return {src.Read(offset, present, "pixel data runs past the file"), stride};
}

void DecodeUncompressed(const PixelData& data, const Header& h, PixelSink& sink) {
  for (int64_t y = 0; y < h.height; ++y) DecodeRow(&data.bytes[y * data.stride], sink.Row(y), h, sink);
}

// RLE4 and RLE8: runs, absolute runs, end of line, end of bitmap and delta.
class RleDecoder {
 public:
  RleDecoder(const std::vector<uint8_t>& data, const Header& h, PixelSink& sink)
      : data_(data), h_(h), sink_(sink), four_(h.compression == kBiRle4) {}

  // Reads byte pairs: a nonzero first byte is a run length, a zero makes the second byte an escape
  // code.
  void Run() {
    for (;;) {
      if (pos_ + 2 > data_.size()) {
        // A coder that stops after the last row without an end-of-bitmap is harmless.
        if (y_ >= h_.height) return;
        Fail("RLE data ends before the image");
      }
      uint8_t count = data_[pos_++];
      uint8_t value = data_[pos_++];
      if (count > 0) {
        Repeat(count, value);
        continue;
      }
      switch (value) {
        case 0:  // end of line
          // y_ may move past the last row here; CheckSpan refuses a write there.
          x_ = 0;
          ++y_;
          break;
        case 1:  // end of bitmap
          // May come early; the pixels not reached keep the background.
          return;
        case 2:
          Delta();
          break;
        default:
          Absolute(value);
          break;
      }
    }
  }

 private:
  // Must precede every series of Put calls, since Put itself checks nothing.
  void CheckSpan(int64_t n) {
    if (y_ >= h_.height || x_ + n > h_.width) Fail("RLE run goes past the image");
  }
  void Put(uint32_t index) { sink_.Row(y_)[x_++] = sink_.Indexed(index); }

  void Repeat(int64_t n, uint8_t value) {
    CheckSpan(n);
    // In RLE4 the two halves of the value alternate: 3 times 0x12 gives 1, 2, 1.
    for (int64_t i = 0; i < n; ++i) Put(four_ ? ((i & 1) ? value & 0x0F : value >> 4) : value);
  }

  void Absolute(int64_t n) {
    CheckSpan(n);
    int64_t bytes = four_ ? (n + 1) / 2 : n;
    // Absolute runs fill whole 16-bit words: 5 RLE4 pixels take 3 bytes and are followed by one of
    // padding. pos_ must skip it, or the next pair would be read out of step.
    int64_t padded = (bytes + 1) & ~int64_t{1};
    if (pos_ + padded > data_.size()) Fail("RLE data ends inside an absolute run");
    for (int64_t i = 0; i < n; ++i) {
      uint8_t b = data_[pos_ + (four_ ? i / 2 : i)];
      Put(four_ ? ((i & 1) ? b & 0x0F : b >> 4) : b);
    }
    pos_ += padded;
  }

  void Delta() {
    if (pos_ + 2 > data_.size()) Fail("RLE data ends inside a delta");
    int64_t dx = data_[pos_++];
    int64_t dy = data_[pos_++];
    x_ += dx;
    y_ += dy;
    // Landing just past the last column or row is allowed; writing there is not.
    if (x_ > h_.width || y_ > h_.height) Fail("RLE delta goes past the image");
  }

  const std::vector<uint8_t>& data_;
  const Header& h_;
  PixelSink& sink_;
  bool four_;
  size_t pos_ = 0;
  int64_t x_ = 0;
  int64_t y_ = 0;
};

std::vector<uint8_t> ReadRleData(Source& src, int64_t offset, const Header& h) {
  int64_t available = src.Size() - offset;
  // A size that is missing or larger than the rest of the stream is replaced by that rest. For a
  // 4096 by 4096 image the check below then asks for at least 65536 bytes.
  int64_t length = h.sizeImage != 0 && h.sizeImage <= available ? h.sizeImage : available;
  // A run of two bytes covers at most 255 pixels. Skips can cover more, but
  // a large image whose data could not describe a fraction of it is a lie.
  if (h.width * h.height > kRlePixelsWithoutData && h.width * h.height / 256 > length)
    Fail("RLE data is too short for the image");
  return src.Read(offset, length, "RLE data runs past the file");
}

void DecodeRle(const std::vector<uint8_t>& data, const Header& h, PixelSink& sink, vcl::TBitmap& out) {
  // Pixels the coder skips keep colour 0 of the palette.
  uint32_t background = sink.Indexed(0);
  // A background of 0 needs no fill, which counts on a new bitmap starting out as zeros.
  if (background != 0)
    for (int y = 0; y < out.Height(); ++y) std::fill_n(out.Scanline(y), out.Width(), background);
  RleDecoder(data, h, sink).Run();
}
}  // namespace

void LoadBmp(vcl::TStream& stream, vcl::TBitmap& out) {
  Source src(stream);
  Header h = ReadHeader(src);
  Validate(h);
  auto palette = ReadPalette(src, h);
  int64_t paletteEnd = h.end + static_cast<int64_t>(palette.size()) * (h.core ? 3 : 4);
  auto fileHeader = src.Read(0, kFileHeaderSize, "file is too short");
  // Counted from the start of the file. It may leave a gap after the palette but may not point
  // back into the headers.
  int64_t offset = Le32(&fileHeader[10]);
  if (offset < paletteEnd || offset > src.Size()) Fail("pixel data offset is outside the file");

  // An empty image is valid, but its headers must still have passed the checks above. Returning
  // here keeps a height of 0 away from ReadPixels.
  if (h.width == 0 || h.height == 0) {
    out.SetSize(0, 0);
    return;
  }
  if (h.compression == kBiRle4 || h.compression == kBiRle8) {
    auto data = ReadRleData(src, offset, h);
    // RLE can fail half way; the target changes only on success.
    vcl::TBitmap image(static_cast<int>(h.width), static_cast<int>(h.height));
    PixelSink sink(image, h, palette);
    DecodeRle(data, h, sink, image);
    out = image;
    return;
  }
  // Everything that can reject the file happens in this read, so out is resized only after it and
  // can be decoded into directly.
  auto data = ReadPixels(src, offset, h);
  out.SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
  PixelSink sink(out, h, palette);
  DecodeUncompressed(data, h, sink);
}

void SaveBmp(const vcl::TBitmap& bitmap, vcl::TStream& stream) {
  const int64_t w = bitmap.Width();
  const int64_t h = bitmap.Height();
  // Rounds up to four bytes: 5 pixels give 15, stored as 16.
  const int64_t stride = (w * 3 + 3) & ~int64_t{3};
  const int64_t imageSize = stride * h;
  // 54 bytes, zeroed, so fields not set below, compression among them, stay 0.
  std::vector<uint8_t> head(kFileHeaderSize + 40, 0);
  head[0] = 'B';
  head[1] = 'M';
  Put32(&head[2], static_cast<uint32_t>(head.size() + imageSize));
  Put32(&head[10], static_cast<uint32_t>(head.size()));
  Put32(&head[14], 40);
  Put32(&head[18], static_cast<uint32_t>(w));
  // Positive, which marks the rows as bottom-up and is why the loop below starts at the last one.
  Put32(&head[22], static_cast<uint32_t>(h));
  Put16(&head[26], 1);
  Put16(&head[28], 24);
  Put32(&head[34], static_cast<uint32_t>(imageSize));
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  // One buffer serves all rows. The loop writes just the first 3 * w bytes, so the padding stays
  // zero.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int64_t y = h - 1; y >= 0; --y) {
    const uint32_t* src = bitmap.Scanline(static_cast<int>(y));
    for (int64_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(src[x]);
      row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
    stream.WriteBuffer(row.data(), stride);
  }
}
}  // namespace vcl
