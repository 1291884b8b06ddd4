/*
 * Checks the shared font engine by what it reports: glyph pixels, text widths and cell metrics.
 * The Render helper gathers the coverage callback into a Drawn, and the tests compare its pixel
 * map, bounding box or summed coverage with TextWidth, TextExtent and Metrics for the same
 * TFontSpec. Most expectations are relations between two results rather than stored images, so
 * they depend on order, ratio or equality. The engine is a single instance used throughout, so a
 * changed font folder stays in force until it is set again, and the test that changes it has to
 * undo that itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/text/Ansi.h"
#include "tests/support/Support.h"

namespace {
using gdi::FontEngine;
using gdi::TFontSpec;

// Keeps a run both as a map and as a raw callback count. A position reported twice overwrites its
// map entry but still raises plots, so the two numbers differ exactly when there was a repeat.
struct Drawn {
  std::map<std::pair<int, int>, int> pixels;  // (x, y) -> coverage
  int plots = 0;
  // The box starts inside out, so the first pixel sets all four edges through min and max.
  int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  // The empty check must come first: with no pixels, maxX - minX would be INT_MIN - INT_MAX, which
  // overflows int.
  int Width() const { return pixels.empty() ? 0 : maxX - minX + 1; }
  int Height() const { return pixels.empty() ? 0 : maxY - minY + 1; }
  // Pixels of one row at full coverage.
  int SolidInRow(int y) const {
    int n = 0;
    for (const auto& [p, c] : pixels)
      if (p.second == y && c == 255) ++n;
    return n;
  }
};

// The default anchor (100, 100) is the top left corner of the text cell. Several tests write 100
// directly in their bounds, so changing the default means changing those too.
Drawn Render(const TFontSpec& font, const std::string& ansi, int x = 100, int y = 100) {
  Drawn run;
  FontEngine::Instance().Render(font, ansi, x, y, [&](int px, int py, uint8_t coverage) {
    ++run.plots;
    EXPECT_GT(coverage, 0);
    run.pixels[{px, py}] = coverage;
    run.minX = std::min(run.minX, px);
    run.maxX = std::max(run.maxX, px);
    run.minY = std::min(run.minY, py);
    run.maxY = std::max(run.maxY, py);
  });
  return run;
}

// A positive height asks for the whole cell, a negative one for the em size. Escapement, Underline
// and StrikeOut keep the TFontSpec defaults unless a test sets them.
TFontSpec Font(const std::string& face, int height, int weight = 400, bool italic = false) {
  TFontSpec f;
  f.Face = face;
  f.Height = height;
  f.Weight = weight;
  f.Italic = italic;
  return f;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

TEST(FontEngine, WindowsFacesResolveToDejaVuFilesByTable) {
  // Besides the plain mappings, the rows fix three rules: face names match regardless of case,
  // weight 600 already selects the bold file, and an unknown face falls back to DejaVuSans.ttf.
  const struct {
    std::string face;
    int weight;
    bool italic;
    std::string file;
  } cases[] = {
      {"MS Sans Serif", 400, false, "DejaVuSans.ttf"},
      {"arial", 700, false, "DejaVuSans-Bold.ttf"},
      {"Tahoma", 400, true, "DejaVuSans-Oblique.ttf"},
      {"Verdana", 700, true, "DejaVuSans-BoldOblique.ttf"},
      {"System", 400, false, "DejaVuSans.ttf"},
      {"Times New Roman", 400, false, "DejaVuSerif.ttf"},
      {"Times New Roman", 700, true, "DejaVuSerif-BoldItalic.ttf"},
      {"Courier New", 400, true, "DejaVuSansMono-Oblique.ttf"},
      {"COURIER NEW", 600, false, "DejaVuSansMono-Bold.ttf"},
      {"No Such Face", 400, false, "DejaVuSans.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(FileName(FontEngine::Instance().ResolveFace(Font(c.face, -11, c.weight, c.italic))), c.file);
  }
}

TEST(FontEngine, HeightsFollowTheCellAndEmConventions) {
  auto& engine = FontEngine::Instance();
  // Positive heights are cell heights, so the metric must return the number unchanged, with ascent
  // and descent splitting it without a lost pixel.
  for (int cell : {8, 13, 20, 37}) {
    SCOPED_TRACE(cell);
    auto m = engine.Metrics(Font("Arial", cell));
    EXPECT_EQ(m.Height, cell);
    EXPECT_EQ(m.Ascent + m.Descent, m.Height);
  }
  // Negative heights give the em size, and the cell comes out taller by the internal leading. If
  // em 20 gave a cell of 24, the leading would have to be 4.
  for (int em : {8, 11, 20, 37}) {
    SCOPED_TRACE(em);
    auto m = engine.Metrics(Font("Arial", -em));
    EXPECT_GT(m.Height, em);
    EXPECT_EQ(m.InternalLeading, m.Height - em);
    EXPECT_GT(m.Ascent, m.Descent);
    EXPECT_GT(m.AveCharWidth, 0);
    EXPECT_GE(m.MaxCharWidth, m.AveCharWidth);
  }
  // Height 0 means the default size, so it must agree with a spec in which nothing was set.
  auto zero = engine.Metrics(Font("Arial", 0));
  auto byDefault = engine.Metrics(TFontSpec{});
  EXPECT_EQ(zero.Height, byDefault.Height);
  EXPECT_EQ(engine.TextExtent(Font("Arial", 20), "Wg").cy, 20);
}

TEST(FontEngine, CyrillicTextRendersItsOwnGlyphsInsideTheCell) {
  const TFontSpec font = Font("MS Sans Serif", -16);
  const std::string text = text::Utf8ToAnsi("Привет, мир");
  Drawn run = Render(font, text);
  ASSERT_FALSE(run.pixels.empty());
  // The map has one entry per position, so equal counts prove that overlapping glyph boxes did not
  // report a pixel twice.
  EXPECT_EQ(run.plots, static_cast<int>(run.pixels.size())) << "a pixel was reported twice";
  auto extent = FontEngine::Instance().TextExtent(font, text);
  // Horizontally one pixel of overhang is allowed at both ends: column 99 on the left and column
  // 100 + cx on the right, one past the last advance column. Vertically the cell is strict, with
  // 100 + cy already outside.
  EXPECT_GE(run.minX, 99);
  EXPECT_LE(run.maxX, 100 + extent.cx);
  EXPECT_GE(run.minY, 100);
  EXPECT_LT(run.maxY, 100 + extent.cy);
  // A missing glyph would draw the same box for every letter.
  Drawn be = Render(font, text::Utf8ToAnsi("Б"));
  Drawn zhe = Render(font, text::Utf8ToAnsi("Ж"));
  EXPECT_NE(be.pixels, zhe.pixels);
  EXPECT_GT(zhe.Width(), be.Width());
}

TEST(FontEngine, WidthGrowsWithTheTextAndAddsUpWithoutKerning) {
  auto& engine = FontEngine::Instance();
  const TFontSpec font = Font("Tahoma", -12);
  EXPECT_EQ(engine.TextWidth(font, ""), 0);
  // Starting at 0 makes the first string prove a positive width as well.
  int previous = 0;
  for (const std::string text : {"A", "AV", "AVA", "AVAV wide"}) {
    SCOPED_TRACE(text);
    int w = engine.TextWidth(font, text);
    EXPECT_GT(w, previous);
    previous = w;
  }
  // "AV" is a pair that kerning would pull together, so an exact sum shows that advances are added
  // without pair adjustment.
  EXPECT_EQ(engine.TextWidth(font, "AV"), engine.TextWidth(font, "A") + engine.TextWidth(font, "V"));
  EXPECT_GT(Render(font, "AVAV wide").Width(), Render(font, "AV").Width());
}

// Sums coverage instead of counting pixels, so that partly covered edge pixels weigh in by their
// strength when two weights are compared.
long Ink(const Drawn& run) {
  long sum = 0;
  for (const auto& [p, c] : run.pixels) sum += c;
  return sum;
}

TEST(FontEngine, BoldIsWiderAndHeavierAndItalicDrawsDifferently) {
  auto& engine = FontEngine::Instance();
  const std::string text = "Schematic 123";
  const struct {
    std::string face;
    bool monospaced;
  } cases[] = {{"Arial", false}, {"Times New Roman", false}, {"Courier New", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    const int regular = engine.TextWidth(Font(c.face, -14), text);
    const int bold = engine.TextWidth(Font(c.face, -14, 700), text);
    // A fixed-pitch bold keeps its pitch, as it does on Windows.
    if (c.monospaced)
      EXPECT_EQ(bold, regular);
    else
      EXPECT_GT(bold, regular);
    // The product is formed before the integer division, so bold needs more than a quarter extra
    // ink: a regular run of 1000 requires over 1250.
    EXPECT_GT(Ink(Render(Font(c.face, -14, 700), text)), Ink(Render(Font(c.face, -14), text)) * 5 / 4);
    EXPECT_NE(Render(Font(c.face, -14, 400, true), text).pixels, Render(Font(c.face, -14), text).pixels);
  }
}

// A folder with only the regular face: bold and italic are synthesised.
TEST(FontEngine, MissingStylesAreSynthesised) {
  testsupport::TempDir dir;
  auto& engine = FontEngine::Instance();
  // The source path has to be resolved before the folder is switched, while the engine still looks
  // where the regular file really is.
  std::filesystem::copy_file(engine.ResolveFace(Font("Arial", -14)), dir.Path() / "DejaVuSans.ttf");
  engine.SetFontFolder(dir.Path().string());
  const std::string text = "Synthetic";
  // Even a bold italic request must land on the one file present, which shows that the differences
  // measured below do not come from another font file.
  EXPECT_EQ(FileName(engine.ResolveFace(Font("Arial", -14, 700, true))), "DejaVuSans.ttf");
  int regular = engine.TextWidth(Font("Arial", -14), text);
  int bold = engine.TextWidth(Font("Arial", -14, 700), text);
  Drawn upright = Render(Font("Arial", -14), text);
  Drawn italic = Render(Font("Arial", -14, 400, true), text);
  Drawn heavy = Render(Font("Arial", -14, 700), text);
  // Everything that depends on the temporary folder is measured before this call. The last
  // expectation finds the separate bold file again, which shows that the switch was undone and
  // that no earlier lookup stuck.
  engine.SetFontFolder("");

  EXPECT_GT(bold, regular);
  EXPECT_NE(italic.pixels, upright.pixels);
  EXPECT_GT(Ink(heavy), Ink(upright) * 5 / 4);
  EXPECT_EQ(FileName(engine.ResolveFace(Font("Arial", -14, 700))), "DejaVuSans-Bold.ttf");
}

TEST(FontEngine, EscapementTurnsTheRunCounterClockwiseAboutTheCellCorner) {
  const std::string text = "Rotated text";
  const int x = 300, y = 300;
  const int width = FontEngine::Instance().TextWidth(Font("Arial", -14), text);
  // Escapement counts tenths of a degree, counter-clockwise. Since y grows downwards, 900 makes
  // the run climb from the anchor, hence dy = -1, and -900 must match 2700.
  const struct {
    int escapement;
    bool tall;
    int dx, dy;  // which way the run leaves the anchor
  } cases[] = {{0, false, 1, 0}, {900, true, 0, -1}, {1800, false, -1, 0}, {2700, true, 0, 1}, {-900, true, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escapement);
    TFontSpec font = Font("Arial", -14);
    font.Escapement = c.escapement;
    Drawn run = Render(font, text, x, y);
    ASSERT_FALSE(run.pixels.empty());
    // The factor 3 separates lying from standing runs clearly; a square-looking result fails one
    // of the two checks.
    EXPECT_EQ(c.tall, run.Height() > 3 * run.Width()) << run.Width() << "x" << run.Height();
    EXPECT_EQ(!c.tall, run.Width() > 3 * run.Height());
    const int length = std::max(run.Width(), run.Height());
    // The box measures ink while TextWidth measures advances, so side bearings and rounding get
    // three pixels of slack.
    EXPECT_NEAR(length, width, 3);
    // The centre of the box relative to the anchor tells the direction. Just the axis along the
    // run is checked, because the thickness of the line shifts the centre on the other axis as
    // well.
    int cx = (run.minX + run.maxX) / 2 - x, cy = (run.minY + run.maxY) / 2 - y;
    if (c.dx != 0) {
      EXPECT_EQ(cx > 0, c.dx > 0) << cx;
    }
    if (c.dy != 0) {
      EXPECT_EQ(cy > 0, c.dy > 0) << cy;
    }
  }
  // An odd angle still draws the whole run.
  TFontSpec slanted = Font("Arial", -14);
  // 300 is 30 degrees. A run of 100 pixels then spans about 87 across and 50 up, comfortably over
  // the limits of 75 and 33.
  slanted.Escapement = 300;
  Drawn run = Render(slanted, text, x, y);
  EXPECT_GT(run.Width(), width * 3 / 4);
  EXPECT_GT(run.Height(), width / 3);
}

TEST(FontEngine, UnderlineAndStrikeOutDrawFullLines) {
  TFontSpec font = Font("Arial", -20);
  const std::string text = "lines";
  const auto m = FontEngine::Instance().Metrics(font);
  const int width = FontEngine::Instance().TextWidth(font, text);
  // The anchor is the top of the cell, so the baseline lies one ascent below it.
  const int baseline = 100 + m.Ascent;
  Drawn plain = Render(font, text);
  font.Underline = true;
  Drawn under = Render(font, text);
  font.Underline = false;
  font.StrikeOut = true;
  Drawn strike = Render(font, text);

  // Returns the first row in [from, to) with at least width pixels at full coverage, or -1. Gaps
  // between letters keep plain text below that count, so a hit means a drawn line.
  auto fullRow = [&](const Drawn& run, int from, int to) {
    for (int y = from; y < to; ++y)
      if (run.SolidInRow(y) >= width) return y;
    return -1;
  };
  int underRow = fullRow(under, baseline, 100 + m.Height);
  EXPECT_GE(underRow, baseline);
  EXPECT_EQ(fullRow(plain, baseline, 100 + m.Height), -1);
  int strikeRow = fullRow(strike, 100, baseline);
  // The strike line has to cross the letters: above the baseline, yet below the leading at the top
  // of the cell.
  EXPECT_GT(strikeRow, 100 + m.InternalLeading);
  EXPECT_EQ(fullRow(plain, 100, baseline), -1);

  // Turned by 90 degrees the underline is a column, which fullRow cannot find, so pixel counts are
  // compared instead. Escapement stays 900 for both renders, and the line must add more than half
  // the text width in new pixels.
  font.StrikeOut = false;
  font.Underline = true;
  font.Escapement = 900;
  Drawn turned = Render(font, text);
  font.Underline = false;
  EXPECT_GT(turned.pixels.size(), Render(font, text).pixels.size() + width / 2);
}

TEST(FontEngine, SameTextGivesTheSameMetricsAndPixelsEveryTime) {
  auto& engine = FontEngine::Instance();
  TFontSpec font = Font("Verdana", -13);
  const std::string text = text::Utf8ToAnsi("Схема №5 — ok");
  auto first = Render(font, text);
  auto metrics = engine.Metrics(font);
  int width = engine.TextWidth(font, text);
  // Other fonts in between must not disturb the cached ones.
  Render(Font("Courier New", 30, 700), text);
  Render(Font("Times New Roman", -9, 400, true), text);
  EXPECT_EQ(Render(font, text).pixels, first.pixels);
  EXPECT_EQ(engine.TextWidth(font, text), width);
  auto again = engine.Metrics(font);
  EXPECT_EQ(again.Height, metrics.Height);
  EXPECT_EQ(again.Ascent, metrics.Ascent);
  EXPECT_EQ(again.AveCharWidth, metrics.AveCharWidth);
  // Moving the anchor moves the pixels and nothing else.
  auto moved = Render(font, text, 137, 58);
  ASSERT_EQ(moved.pixels.size(), first.pixels.size());
  // The anchor moved from (100, 100) to (137, 58), so the box must shift by 37 and -42.
  EXPECT_EQ(moved.minX - first.minX, 37);
  EXPECT_EQ(moved.minY - first.minY, -42);
}

TEST(FontEngine, ConcurrentCallersGetTheSameResults) {
  const TFontSpec font = Font("Arial", -15);
  const std::string text = "threads";
  // The reference is drawn before any worker starts, so it cannot be affected by them.
  const auto expected = Render(font, text).pixels;
  std::vector<std::thread> threads;
  // One int per thread: the workers write to separate elements and need no lock for the tally.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::map<std::pair<int, int>, int> pixels;
        // Heights cycle through -15, -16 and -17, so while one thread draws the compared font,
        // others may be asking the engine for different sizes.
        FontEngine::Instance().Render(Font("Arial", -15 - (i % 3)), text, 100, 100, [](int, int, uint8_t) {});
        FontEngine::Instance().Render(font, text, 100, 100,
                                      [&](int px, int py, uint8_t c) { pixels[{px, py}] = c; });
        same[t] += pixels == expected;
      }
    });
  // The counters may be read once the joins have finished; each must show 20 matching rounds.
  for (auto& th : threads) th.join();
  EXPECT_EQ(same, std::vector<int>(4, 20));
}

TEST(FontEngine, HostileSizesAnglesAndPositionsStayBounded) {
  auto& engine = FontEngine::Instance();
  // INT_MIN has no positive counterpart in int, so turning it into an em size by plain negation
  // would overflow. The other values cover huge and tiny requests of both signs; the resulting
  // cell must stay within 1 to 2000.
  for (int height : {INT_MIN, -100000, 100000, INT_MAX, 1, -1}) {
    SCOPED_TRACE(height);
    auto m = engine.Metrics(Font("Arial", height));
    EXPECT_GT(m.Height, 0);
    EXPECT_LE(m.Height, 2000);
  }
  TFontSpec font = Font("Arial", -12);
  font.Escapement = INT_MIN;
  EXPECT_FALSE(Render(font, "angle").pixels.empty());
  font.Escapement = 0;
  // Adding glyph offsets to INT_MAX would overflow, so a run anchored out there must report
  // nothing.
  EXPECT_TRUE(Render(font, "far away", INT_MAX, INT_MIN).pixels.empty());
  EXPECT_TRUE(Render(font, "").pixels.empty());
}
}  // namespace
