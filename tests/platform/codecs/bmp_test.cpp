/*
 * Checks the BMP reader and writer against files assembled field by field, so the two can't hide a
 * shared mistake from each other. A BmpSpec goes through MakeBmp into bytes, StreamOf wraps them
 * in a rewound stream, LoadBmp decodes them and RowsOf turns the bitmap into rows for comparison.
 * Good files must also survive SaveBmp and a second load. Bad files are cut short, patched or
 * given contradictory fields, and must raise EInvalidGraphic.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/ImageCodecs.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<vcl::TColor>>;  // top row first, 0x00BBGGRR

// BMP numbers are little-endian, so the low byte goes first. Bits above 16 are dropped, which lets
// Put32 pass its whole value for the lower half.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3;

// A BMP file written field by field. Palette entries are 0xRRGGBB.
struct BmpSpec {
  // A size of 12 selects the short core header, with 16-bit dimensions and no compression field;
  // other sizes get the info header.
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = kRgb;
  std::vector<uint32_t> palette{};
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks{};  // red, green, blue (alpha)
  Bytes pixels{};
  // Shifts only the pixel offset written into the file header, not the pixels themselves, to make
  // files whose offset is untrue.
  int64_t offsetAdjust = 0;
};

Bytes MakeBmp(const BmpSpec& s) {
  Bytes info;
  Put32(info, s.headerSize);
  if (s.headerSize == 12) {
    Put16(info, static_cast<uint32_t>(s.width));
    Put16(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
  } else {
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
    Put32(info, s.compression);
    Put32(info, static_cast<uint32_t>(s.pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    // Unless told otherwise the header counts the colours it carries.
    Put32(info, s.colorsUsed != 0 ? s.colorsUsed : static_cast<uint32_t>(s.palette.size()));
    Put32(info, 0);
    // Later header versions start with the masks; the rest stays zero.
    for (size_t i = 0; info.size() < s.headerSize; ++i) Put32(info, i < s.masks.size() ? s.masks[i] : 0);
  }
  // With the 40-byte header the masks follow it as separate data ahead of the palette. In longer
  // headers the loop above has already put them at byte 40.
  if (s.headerSize == 40)
    for (uint32_t m : s.masks) Put32(info, m);
  // Entries are stored blue, green, red, so 0xFF0000 becomes 00 00 FF. Info headers add a fourth
  // byte; the core header keeps three.
  for (uint32_t c : s.palette) {
    info.push_back(static_cast<uint8_t>(c));
    info.push_back(static_cast<uint8_t>(c >> 8));
    info.push_back(static_cast<uint8_t>(c >> 16));
    if (s.headerSize != 12) info.push_back(0);
  }
  Bytes file{'B', 'M'};
  const int64_t offset = 14 + static_cast<int64_t>(info.size());
  Put32(file, static_cast<uint32_t>(offset + s.pixels.size()));
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(offset + s.offsetAdjust));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

vcl::TMemoryStream StreamOf(const Bytes& bytes) {
  vcl::TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, and LoadBmp reads from the current position.
  m.SetPosition(0);
  return m;
}

Rows RowsOf(const vcl::TBitmap& b) {
  Rows rows(b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) rows[y].push_back(b.Pixel(x, y));
  return rows;
}

// Palette colours (0xRRGGBB in the file) and the same as pixels (0x00BBGGRR).
constexpr uint32_t kRedRgb = 0xFF0000, kGreenRgb = 0x00FF00, kBlueRgb = 0x0000FF, kGrayRgb = 0x808080;
constexpr vcl::TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0x000000, W = 0xFFFFFF, Y = 0x808080;

struct DecodeCase {
  std::string name;
  BmpSpec spec;
  Rows expected;
};

// Stored rows start at the bottom unless the height is negative. In the Rle8 case 2, 1 gives two
// red pixels, then 0, 3 copies indices 2, 3, 1 and skips a padding byte, which fills the row of
// five. After 0, 0 ends the line, the delta 0, 2, 1, 1 moves one right and one up, and 1, 2 puts
// green at x = 1 of the top row.
std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  // 1 bpp, 3x2 bottom-up: each row padded to 4 bytes; bits from the top.
  cases.push_back({"Mono", {.width = 3, .height = 2, .bitCount = 1, .palette = {0x000000, 0xFFFFFF},
                            .pixels = {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}},
                   {{K, W, K}, {W, K, W}}});
  // Two indices share a byte, high half first: 0x01, 0x20 holds 0, 1, 2 and an unused half. This
  // row is stored first, so it ends up at the bottom as red, green, blue.
  cases.push_back({"FourBit", {.width = 3, .height = 2, .bitCount = 4,
                               .palette = {kRedRgb, kGreenRgb, kBlueRgb, kGrayRgb},
                               .pixels = {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0}},
                   {{Y, B, G}, {R, G, B}}});
  cases.push_back({"EightBitTopDown", {.width = 2, .height = -2, .bitCount = 8,
                                       .palette = {kRedRgb, kGreenRgb, kBlueRgb},
                                       .pixels = {0, 1, 0, 0, 2, 2, 0, 0}},
                   {{R, G}, {B, B}}});
  cases.push_back({"EightBitShortPalette", {.width = 2, .height = 1, .bitCount = 8,
                                            .palette = {kGreenRgb, kBlueRgb}, .colorsUsed = 2,
                                            .pixels = {1, 0, 0, 0}},
                   {{B, G}}});
  // The palette has one entry, so index 7 has no colour; it decodes as black and is not an error.
  cases.push_back({"IndexBeyondPaletteIsBlack", {.width = 2, .height = 1, .bitCount = 8,
                                                 .palette = {kGreenRgb}, .colorsUsed = 1,
                                                 .pixels = {0, 7, 0, 0}},
                   {{G, K}}});
  // 5-5-5: 0x7C00 red, 0x03E0 green, 0x001F blue.
  cases.push_back({"SixteenBit555", {.width = 2, .height = 1, .bitCount = 16,
                                     .pixels = {0x00, 0x7C, 0x1F, 0x00}},
                   {{R, B}}});
  // 0x07E0 fills the green mask. Its six bits must be scaled so that 63 becomes 255, or neither
  // pixel would reach full brightness.
  cases.push_back({"SixteenBit565Bitfields", {.width = 2, .height = 1, .bitCount = 16, .compression = kBitfields,
                                              .masks = {0xF800, 0x07E0, 0x001F},
                                              .pixels = {0xE0, 0x07, 0xFF, 0xFF}},
                   {{G, W}}});
  cases.push_back({"TwentyFourBitPadded", {.width = 1, .height = 2, .bitCount = 24,
                                           .pixels = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}},
                   {{R}, {B}}});
  // Three bytes where a padded row takes four: the reader lets the very last padding go missing.
  cases.push_back({"LastRowWithoutPadding", {.width = 1, .height = 1, .bitCount = 24, .pixels = {0, 0, 0xFF}},
                   {{R}}});
  // The fourth byte of a pixel is ignored here: 00 in the first and FF in the second make no
  // difference.
  cases.push_back({"ThirtyTwoBit", {.width = 2, .height = 1, .bitCount = 32,
                                    .pixels = {0x00, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x80, 0xFF}},
                   {{G, Y}}});
  // Masks inside a v4 header, red and blue swapped against the usual layout.
  cases.push_back({"ThirtyTwoBitBitfieldsV4", {.headerSize = 108, .width = 2, .height = 1, .bitCount = 32,
                                               .compression = kBitfields,
                                               .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
                                               .pixels = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}},
                   {{R, B}}});
  // A core header has no colour count, so at 8 bits the palette is a full 256 entries of three
  // bytes.
  cases.push_back({"CoreHeaderTriplePalette", {.headerSize = 12, .width = 2, .height = 1, .bitCount = 8,
                                               .palette = std::vector<uint32_t>(256, kBlueRgb),
                                               .pixels = {0, 0, 0, 0}},
                   {{B, B}}});
  cases.push_back({"CoreHeaderTwentyFourBit", {.headerSize = 12, .width = 1, .height = 1, .bitCount = 24,
                                               .pixels = {0, 0xFF, 0, 0}},
                   {{G}}});
  for (uint32_t size : {52u, 56u, 108u, 124u})
    cases.push_back({"InfoHeader" + std::to_string(size), {.headerSize = size, .width = 2, .height = 1,
                                                           .bitCount = 24, .pixels = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
                     {{R, B}}});
  // Here the red mask is the low one, so 0x001F is full red; falling back to the usual 5-5-5
  // layout would give blue.
  cases.push_back({"InfoHeader52Bitfields", {.headerSize = 52, .width = 1, .height = 1, .bitCount = 16,
                                             .compression = kBitfields, .masks = {0x001F, 0x03E0, 0x7C00},
                                             .pixels = {0x1F, 0x00, 0, 0}},
                   {{R}}});
  // RLE8: run, absolute run (odd, padded), end of line, delta, end of bitmap.
  // Rows are bottom-up; pixels the coder skips take palette colour 0 (gray).
  cases.push_back({"Rle8", {.width = 5, .height = 3, .bitCount = 8, .compression = kRle8,
                            .palette = {kGrayRgb, kRedRgb, kGreenRgb, kBlueRgb},
                            .pixels = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1}},
                   {{Y, G, Y, Y, Y}, {Y, Y, Y, Y, Y}, {R, R, G, B, R}}});
  // The data stops without the closing 0, 1. That is accepted because the only row is already
  // full; RleEndsBeforeTheImage is the case where it is not.
  cases.push_back({"Rle8WithoutEndOfBitmap", {.width = 1, .height = 1, .bitCount = 8, .compression = kRle8,
                                              .palette = {kGrayRgb, kRedRgb}, .pixels = {1, 1, 0, 0}},
                   {{R}}});
  // RLE4: runs alternate the two nibbles; absolute runs pad to a whole word.
  cases.push_back({"Rle4", {.width = 5, .height = 3, .bitCount = 4, .compression = kRle4,
                            .palette = {kGrayRgb, kRedRgb, kGreenRgb, kBlueRgb},
                            .pixels = {3, 0x12, 2, 0x33, 0, 0, 0, 3, 0x12, 0x30, 0, 0,
                                       0, 5, 0x31, 0x23, 0x10, 0x00, 0, 1}},
                   {{B, R, G, B, R}, {R, G, B, Y, Y}, {R, G, R, B, B}}});
  return cases;
}

TEST(Bmp, DecodesEveryDepthAndHeaderAndSurvivesARoundTrip) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    auto in = StreamOf(MakeBmp(c.spec));
    vcl::TBitmap bitmap;
    ASSERT_NO_THROW(vcl::LoadBmp(in, bitmap));
    EXPECT_EQ(RowsOf(bitmap), c.expected);

    vcl::TMemoryStream saved;
    // The writer uses 24 bits whatever the source depth, so the second pass compares colours, not
    // bytes.
    vcl::SaveBmp(bitmap, saved);
    saved.SetPosition(0);
    vcl::TBitmap again;
    ASSERT_NO_THROW(vcl::LoadBmp(saved, again));
    EXPECT_EQ(RowsOf(again), c.expected);
  }
}

TEST(Bmp, SavesTwentyFourBitBottomUpWithPaddedRows) {
  vcl::TBitmap bitmap(3, 2);
  bitmap.SetPixel(0, 0, 0x030201);  // top-left
  bitmap.SetPixel(2, 1, 0x0C0B0A);  // bottom-right
  vcl::TMemoryStream out;
  vcl::SaveBmp(bitmap, out);
  const Bytes& b = out.Bytes();
  // Three pixels take 9 bytes, padded to 12, so two rows and 54 header bytes make 78. The field
  // checks below look at single low bytes, which is enough for values this small.
  ASSERT_EQ(b.size(), 54u + 2 * 12);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(b[2], 54 + 24);  // file size
  EXPECT_EQ(b[10], 54);      // pixel offset
  EXPECT_EQ(b[14], 40);      // info header
  EXPECT_EQ(b[22], 2);       // positive height: bottom-up
  EXPECT_EQ(b[28], 24);
  // First stored row is the bottom one; pixels are blue, green, red.
  EXPECT_EQ((Bytes{b.begin() + 54 + 6, b.begin() + 54 + 9}), (Bytes{0x0C, 0x0B, 0x0A}));
  EXPECT_EQ((Bytes{b.begin() + 54 + 12, b.begin() + 54 + 15}), (Bytes{0x03, 0x02, 0x01}));
}

TEST(Bmp, ReadsFromTheCurrentPositionAndEmptyImagesRoundTrip) {
  Bytes file{'x', 'y', 'z'};
  Bytes bmp = MakeBmp({.width = 1, .height = 1, .pixels = {0, 0, 0xFF, 0}});
  file.insert(file.end(), bmp.begin(), bmp.end());
  auto in = StreamOf(file);
  // The pixel offset of 54 counts from the signature, so here the pixels start at stream position
  // 57. A reader that counts from the start of the stream would miss them.
  in.SetPosition(3);
  vcl::TBitmap bitmap;
  vcl::LoadBmp(in, bitmap);
  EXPECT_EQ(RowsOf(bitmap), (Rows{{R}}));

  vcl::TMemoryStream empty;
  vcl::SaveBmp(vcl::TBitmap(0, 0), empty);
  empty.SetPosition(0);
  // The bitmap still holds the 1 by 1 image, so loading must shrink it to nothing.
  vcl::LoadBmp(empty, bitmap);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
}

struct BadCase {
  std::string name;
  Bytes bytes;
};

// drop must not exceed the size, or the subtraction wraps to a huge length.
Bytes Truncated(Bytes b, size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

// Overwrites four bytes, little-endian, so at + 4 must lie within the file. Shorter fields take
// their neighbours along: patching the signature also clears half of the file size.
Bytes Patched(Bytes b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}

// Data comes in pairs: a count above 0 repeats an index, and 0 starts an escape. On a 2 by 2 image
// 3, 1 runs past the row and 0, 2, 0, 3 moves three rows up, so both must be refused.
Bytes Rle8(int32_t w, int32_t h, Bytes data) {
  return MakeBmp({.width = w, .height = h, .bitCount = 8, .compression = kRle8, .palette = {0, kRedRgb},
                  .pixels = std::move(data)});
}

std::vector<BadCase> BadCases() {
  // Rows take 6 bytes padded to 8, 16 in all. Dropping 3 bytes therefore reaches past the 2 of
  // padding into the last pixel, unlike in LastRowWithoutPadding.
  const Bytes good24 = MakeBmp({.width = 2, .height = 2, .pixels = Bytes(16, 0x11)});
  const Bytes good8 = MakeBmp({.width = 1, .height = 1, .bitCount = 8, .palette = {0, 0}, .colorsUsed = 2,
                               .pixels = {1, 0, 0, 0}});
  // Byte 14 + 32 is the colour count: 300 is more than 8 bits can index, and 256 would need 1024
  // bytes that the file does not have. INT_MIN has no positive counterpart in 32 bits, so plain
  // negation can't turn it into a row count. The huge images state sizes that their few data bytes
  // cannot fill.
  std::vector<BadCase> cases = {
      {"Empty", {}},
      {"SignatureOnly", {'B', 'M'}},
      {"WrongSignature", Patched(good24, 0, 0x4D42 ^ 0x0101)},
      {"UnknownHeaderSize", Patched(good24, 14, 20)},
      {"HeaderPastTheStream", Truncated(MakeBmp({.headerSize = 124, .pixels = {}}), 60)},
      {"PixelsCutShort", Truncated(good24, 3)},
      {"HugeImageTinyData", MakeBmp({.width = 60000, .height = 60000, .pixels = Bytes(64, 0)})},
      {"HugeRleImage", Rle8(1 << 15, 1 << 14, {0, 1})},
      {"LargeRleImageTinyData", Rle8(1 << 12, 1 << 12, {0, 0, 0, 1})},
      {"HeightOfIntMin", MakeBmp({.width = 1, .height = INT_MIN, .pixels = Bytes(8, 0)})},
      {"NegativeWidth", MakeBmp({.width = -1, .height = 1, .pixels = Bytes(4, 0)})},
      {"PaletteCountBeyondDepth", Patched(good8, 14 + 32, 300)},
      {"PaletteCountBeyondStream", Patched(good8, 14 + 32, 256)},
      {"OffsetBeyondStream", Patched(good24, 10, 100000)},
      {"OffsetInsideHeader", Patched(good24, 10, 20)},
      {"OffsetInsidePalette", MakeBmp({.width = 1, .height = 1, .bitCount = 8, .palette = {0, 0}, .colorsUsed = 2,
                                       .pixels = {1, 0, 0, 0, 0, 0, 0, 0}, .offsetAdjust = -4})},
      {"OffsetHuge", Patched(good24, 10, 0xFFFFFFFF)},
      {"BitCountSeven", MakeBmp({.bitCount = 7, .pixels = Bytes(4, 0)})},
      {"Rle8WithFourBits", MakeBmp({.bitCount = 4, .compression = kRle8, .palette = {0}, .pixels = {0, 1}})},
      {"BitfieldsWithTwentyFourBits", MakeBmp({.compression = kBitfields, .masks = {1, 2, 4}, .pixels = Bytes(4, 0)})},
      {"UnknownCompression", MakeBmp({.compression = 9, .pixels = Bytes(4, 0)})},
      {"TopDownRle", Rle8(2, -2, {0, 1})},
      {"RleRunPastTheRow", Rle8(2, 2, {3, 1, 0, 1})},
      {"RleAbsolutePastTheRow", Rle8(2, 2, {0, 3, 1, 1, 1, 0, 0, 1})},
      {"RleAbsolutePastTheData", Rle8(8, 1, {0, 6, 1, 1})},
      {"RleDeltaPastTheImage", Rle8(2, 2, {0, 2, 0, 3, 0, 1})},
      {"RleDeltaCutShort", Rle8(2, 2, {0, 2, 1})},
      {"RleRowsPastTheImage", Rle8(1, 1, {0, 0, 1, 1, 0, 1})},
      {"RleEndsBeforeTheImage", Rle8(2, 2, {2, 1})},
  };
  return cases;
}

TEST(Bmp, DamagedOrLyingFilesRaiseInvalidGraphic) {
  for (const auto& c : BadCases()) {
    SCOPED_TRACE(c.name);
    auto in = StreamOf(c.bytes);
    // Starts 3 wide, a width that none of the bad files states, so a target resized to a file's
    // width would show.
    vcl::TBitmap bitmap(3, 3);
    EXPECT_THROW(vcl::LoadBmp(in, bitmap), vcl::EInvalidGraphic);
    // A failed load leaves the target as it was.
    EXPECT_EQ(bitmap.Width(), 3);
  }
}
}  // namespace
