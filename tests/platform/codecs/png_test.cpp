/*
 * Builds small PNG files byte by byte, feeds them to LoadPng and SavePng through memory streams,
 * and compares the resulting pixels or the exception. The helpers stack: Zlib packs filtered
 * scanlines, Ihdr and SimplePng arrange the chunks, Png adds the signature, lengths and checksums,
 * and StreamOf hands the bytes over rewound. Because lengths and checksums are computed here, a
 * test can spoil one single thing and know that the rest of the file is valid. RowsOf turns a
 * bitmap into nested rows so that one comparison covers size and colours.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/ImageCodecs.h"
#include "tests/support/Support.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<vcl::TColor>>;  // top row first, 0x00BBGGRR

// PNG stores its integers with the high byte first, so 0x00000102 goes out as 00 00 01 02.
void PutBe32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// The register starts as all ones and is complemented at the end, as the PNG checksum requires;
// leaving out either step gives different bytes and an invalid chunk.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in just for set bits, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
  }
  return ~c;
}

// zlib stream of stored (uncompressed) deflate blocks.
Bytes Zlib(const Bytes& raw) {
  // The two header bytes read as one number must be a multiple of 31: 0x7801 is 30721, or 31 *
  // 991.
  Bytes z{0x78, 0x01};
  size_t pos = 0;
  // The loop body runs once even for empty input, because a deflate stream needs a final block. A
  // stored block holds at most 65535 bytes, so longer input is split.
  do {
    size_t n = std::min<size_t>(raw.size() - pos, 65535);
    // 1 marks the last block; the type bits beside it stay zero, which means stored.
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // A stored block repeats its length complemented. For n = 7 the four bytes are 07 00 F8 FF.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the uncompressed bytes: a starts at 1 and sums the bytes, b sums the successive
  // values of a, both modulo 65521. It closes the stream, high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(z, (b << 16) | a);
  return z;
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The length counts the data alone, while the checksum covers type and data. That is why start is
// taken after the length has been written.
Bytes Png(const std::vector<Chunk>& chunks) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) {
    PutBe32(png, static_cast<uint32_t>(c.data.size()));
    size_t start = png.size();
    png.insert(png.end(), c.type.begin(), c.type.end());
    png.insert(png.end(), c.data.begin(), c.data.end());
    PutBe32(png, Crc32(&png[start], png.size() - start));
  }
  return png;
}

// The header data has 13 bytes: width, height, depth, colour type, then zero for the compression
// and filter methods, then the interlace flag.
Chunk Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
  Bytes d;
  PutBe32(d, w);
  PutBe32(d, h);
  d.insert(d.end(), {depth, colourType, 0, 0, interlace});
  return {"IHDR", d};
}

// scanlines: each already starts with its filter byte.
Bytes SimplePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, const Bytes& scanlines,
                std::vector<Chunk> before = {}, uint8_t interlace = 0) {
  // The extra chunks go between IHDR and IDAT, the place where a palette and its transparency have
  // to stand.
  std::vector<Chunk> chunks{Ihdr(w, h, depth, colourType, interlace)};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back({"IDAT", Zlib(scanlines)});
  chunks.push_back({"IEND", {}});
  return Png(chunks);
}

vcl::TMemoryStream StreamOf(const Bytes& bytes) {
  vcl::TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, so the reader would find nothing without this.
  m.SetPosition(0);
  return m;
}

Rows RowsOf(const vcl::TBitmap& b) {
  Rows rows(b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) rows[y].push_back(b.Pixel(x, y));
  return rows;
}

// Red sits in the low byte, so R is 0x0000FF, the reverse of the usual web notation.
constexpr vcl::TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0x000000, W = 0xFFFFFF;

// One file and its two expected pictures: overWhite for the default alpha handling, ignored for
// TPngAlpha::Ignore. They differ just where the file carries transparency.
struct DecodeCase {
  std::string name;
  Bytes png;
  Rows overWhite;
  Rows ignored;
};

// Traces: red at alpha 0x80 over white keeps red at 255 and leaves 255 * 127 / 255 = 127 of green
// and blue, giving 0x7F7FFF. The Gray4 byte 0x4F holds samples 4 and 15, which scale by 17 to 0x44
// and 0xFF. The two-bit palette byte 00 01 10 00 selects entries 0, 1 and 2; tRNS makes entry 1
// transparent, and entry 2, having no tRNS byte, stays opaque.
std::vector<DecodeCase> DecodeCases() {
  const Chunk plte{"PLTE", {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}};
  return {
      {"Rgb8", SimplePng(2, 1, 8, 2, {0, 0xFF, 0, 0, 0, 0, 0xFF}), {{R, B}}, {{R, B}}},
      // Half-transparent red over white; fully transparent green.
      {"Rgba8", SimplePng(2, 1, 8, 6, {0, 0xFF, 0, 0, 0x80, 0, 0xFF, 0, 0}),
       {{0x7F7FFF, W}}, {{R, G}}},
      {"Rgb16", SimplePng(1, 1, 16, 2, {0, 0xFF, 0xFF, 0x40, 0x40, 0, 0}), {{0x0040FF}}, {{0x0040FF}}},
      {"Gray1", SimplePng(3, 1, 1, 0, {0, 0b10100000}), {{W, K, W}}, {{W, K, W}}},
      {"Gray4", SimplePng(2, 1, 4, 0, {0, 0x4F}), {{0x444444, W}}, {{0x444444, W}}},
      {"Gray16", SimplePng(1, 1, 16, 0, {0, 0x40, 0x40}), {{0x404040}}, {{0x404040}}},
      {"GrayAlpha8", SimplePng(1, 1, 8, 4, {0, 0x00, 0x00}), {{W}}, {{K}}},
      {"Palette2WithTransparency", SimplePng(3, 1, 2, 3, {0, 0b00011000}, {plte, {"tRNS", {0xFF, 0x00}}}),
       {{R, W, B}}, {{R, G, B}}},
      {"Palette8", SimplePng(2, 1, 8, 3, {0, 2, 1}, {plte}), {{B, G}}, {{B, G}}},
      // Adam7 2x2: pass 1 holds (0,0), pass 6 holds (1,0), pass 7 the second row.
      {"Interlaced", SimplePng(2, 2, 8, 0, {0, 0x00, 0, 0xFF, 0, 0xFF, 0x00}, {}, 1),
       {{K, W}, {W, K}}, {{K, W}, {W, K}}},
  };
}

TEST(Png, ConvertsEveryColourTypeToRgbAndCompositesAlpha) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    auto in = StreamOf(c.png);
    vcl::TBitmap bitmap;
    ASSERT_NO_THROW(vcl::LoadPng(in, bitmap));
    EXPECT_EQ(RowsOf(bitmap), c.overWhite);
    // The reader stops right after the image.
    EXPECT_EQ(in.Position(), static_cast<int64_t>(c.png.size()));
    // The second load goes into the same bitmap, so it must also replace what the first one left
    // there.
    in.SetPosition(0);
    ASSERT_NO_THROW(vcl::LoadPng(in, bitmap, vcl::TPngAlpha::Ignore));
    EXPECT_EQ(RowsOf(bitmap), c.ignored);
  }
}

TEST(Png, RoundTripWritesEightBitRgb) {
  vcl::TBitmap bitmap(5, 3);
  // The largest channel values are 4 * 50 = 200, 2 * 80 = 160 and 6 * 20 = 120. All fit in a byte,
  // so no channel spills into its neighbour.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) bitmap.SetPixel(x, y, (x * 50) | ((y * 80) << 8) | ((x + y) * 20 << 16));
  vcl::TMemoryStream out;
  vcl::SavePng(bitmap, out);
  const Bytes& b = out.Bytes();
  // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so the indexes read below
  // lie inside these 33.
  ASSERT_GT(b.size(), 33u);
  EXPECT_EQ((Bytes{b.begin() + 12, b.begin() + 16}), (Bytes{'I', 'H', 'D', 'R'}));
  // The header data begins at offset 16; width and height fill 8 bytes, which puts the depth at 24
  // and the colour type at 25.
  EXPECT_EQ(b[24], 8);  // bit depth
  EXPECT_EQ(b[25], 2);  // RGB
  out.SetPosition(0);
  vcl::TBitmap again;
  vcl::LoadPng(out, again);
  EXPECT_EQ(RowsOf(again), RowsOf(bitmap));
}

TEST(Png, SavesToAFileAndRefusesAnEmptyImage) {
  testsupport::TempDir dir;
  vcl::TBitmap bitmap(2, 2);
  bitmap.SetPixel(1, 1, R);
  vcl::SavePngFile(bitmap, dir.File("picture.png"));
  vcl::TFileStream in(dir.File("picture.png"), vcl::fmOpenRead);
  vcl::TBitmap again;
  vcl::LoadPng(in, again);
  // Just one pixel was set; the other three are expected to be black, the content of a new bitmap.
  EXPECT_EQ(RowsOf(again), (Rows{{K, K}, {K, R}}));

  vcl::TMemoryStream out;
  EXPECT_THROW(vcl::SavePng(vcl::TBitmap(), out), vcl::EInvalidGraphic);
}

// The bytes come by value, so each damaged case gets its own copy and good stays intact.
Bytes WithByte(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

TEST(Png, DamagedFilesRaiseInvalidGraphic) {
  // Two rows of one filter byte and two RGB pixels: 2 * (1 + 2 * 3) = 14 bytes. Offset 29, used
  // for the checksum case, is 8 + 4 + 4 + 13, the first checksum byte of IHDR. Cutting 20 bytes
  // removes the 12 of IEND and the last 8 of IDAT.
  const Bytes good = SimplePng(2, 2, 8, 2, Bytes(14, 0));
  const struct {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"Empty", {}},
      {"SignatureOnly", Cut(good, 8)},
      {"WrongSignature", WithByte(good, 1, 'Q')},
      {"BadHeaderCrc", WithByte(good, 29, good[29] ^ 1)},
      {"CutInsideImageData", Cut(good, good.size() - 20)},
      {"NoImageData", Png({Ihdr(2, 2, 8, 2), {"IEND", {}}})},
      {"ZeroWidth", SimplePng(0, 2, 8, 2, Bytes(2, 0))},
      {"WiderThanTheLimit", SimplePng((1u << 20) + 1, 1, 8, 0, Bytes(2, 0))},
      {"HugeImageTinyData", SimplePng(100000, 100000, 8, 6, Bytes(2, 0))},
      {"LargerThanItsDataCouldHold", SimplePng(16000, 16000, 8, 6, Bytes(2, 0))},
      {"BadDepthForColourType", SimplePng(1, 1, 4, 2, Bytes(2, 0))},
      {"PaletteImageWithoutPalette", SimplePng(1, 1, 8, 3, Bytes(2, 0))},
      {"UnknownFilter", SimplePng(1, 1, 8, 0, {9, 0})},
      {"TooFewScanlines", SimplePng(1, 4, 8, 0, {0, 0})},
      {"BrokenDeflate", Png({Ihdr(1, 1, 8, 0), {"IDAT", {0x78, 0x01, 0x07, 0xFF, 0xFF}}, {"IEND", {}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = StreamOf(c.bytes);
    // The 3 by 3 size is a marker: a failed load must leave the caller's bitmap as it was.
    vcl::TBitmap bitmap(3, 3);
    EXPECT_THROW(vcl::LoadPng(in, bitmap), vcl::EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 3);
  }
}
// ru_maxrss is a high-water mark in KiB on Linux and does not fall again, so the caller compares
// two readings.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A chunk whose length field claims far more than the file holds: refused
// without reserving what it claims.
TEST(Png, HugeChunkLengthsAreRefusedWithoutTheirMemory) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "eXIf", "pCAL", "prVt"}) {
    SCOPED_TRACE(type);
    Bytes bytes = Png({Ihdr(1, 1, 8, 0)});
    // Just below the format's limit of 2^31 - 1, so the length is legal in itself and only the end
    // of the file contradicts it. It is appended by hand because Png writes true lengths.
    PutBe32(bytes, 0x7FFFFFF0u);
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), {'k', 0, 'x', 'y', 0});
    const long before = PeakKiB();
    auto in = StreamOf(bytes);
    vcl::TBitmap bitmap(3, 3);
    EXPECT_THROW(vcl::LoadPng(in, bitmap), vcl::EInvalidGraphic);
    // The limit is 256 MiB, against a claim of almost 2 GiB.
    EXPECT_LT(PeakKiB() - before, 256L * 1024);
  }
}

// Ancillary chunks that the picture does not need are passed over, damaged or not.
TEST(Png, FilesWithAncillaryChunksStillLoad) {
  const Bytes scan{0, 0xFF, 0, 0, 0, 0, 0xFF};
  Bytes badCrc = SimplePng(2, 1, 8, 2, scan, {{"tEXt", {'k', 0, 'v'}}});
  // 33 is where the first chunk after IHDR starts, 8 skips its length and type, and 3 skips its
  // data.
  badCrc[33 + 8 + 3] ^= 1;  // the tEXt chunk's CRC
  const struct {
    std::string name;
    Bytes png;
  } cases[] = {
      {"Text", SimplePng(2, 1, 8, 2, scan, {{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}}})},
      {"GammaAndBackground", SimplePng(2, 1, 8, 2, scan, {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"bKGD", {0, 1, 0, 2, 0, 3}}})},
      {"PrivateChunk", SimplePng(2, 1, 8, 2, scan, {{"prVt", {1, 2, 3}}})},
      {"TextWithBadCrc", badCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = StreamOf(c.png);
    vcl::TBitmap bitmap;
    ASSERT_NO_THROW(vcl::LoadPng(in, bitmap, vcl::TPngAlpha::Ignore));
    EXPECT_EQ(RowsOf(bitmap), (Rows{{R, B}}));
  }
}
}  // namespace
