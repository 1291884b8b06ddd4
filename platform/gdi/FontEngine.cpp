// Text through FreeType. Glyphs are loaded unhinted and rendered as 8-bit
// coverage, and advances are whole pixels, so a text measures and draws the
// same on every run. Missing styles are synthesised (embolden, shear).
#include "platform/gdi/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/FontFaces.h"
#include "platform/text/Ansi.h"
#include "platform/text/Exception.h"

namespace gdi {
namespace {
#ifndef NUVO_FONT_DIR
#define NUVO_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

constexpr int kDefaultEm = 11;  // a zero height means the default 8-point size
constexpr double kMaxEm = 1000;
constexpr FT_Fixed kItalicShear = 0x3333;  // 0.2, close to what Windows slants by
constexpr size_t kMaxCachedGlyphBytes = size_t{16} << 20;
constexpr size_t kMaxSizedFonts = 128;
// Keeps every pixel position of a run far inside int.
constexpr int kMaxCoordinate = 1 << 29;

// A coverage image placed relative to an origin: columns from left, rows down from top.
struct Image {
  int left = 0;  // of the first column, from the origin
  int top = 0;   // of the first row, upwards from the origin
  int width = 0;
  int rows = 0;
  // Rows are kept 16 bytes apart at least and padded with blank coverage, so
  // they can be added in whole vector words.
  int stride = 0;
  std::vector<uint8_t> bits;
  const uint8_t* Row(int r) const { return bits.data() + static_cast<size_t>(r) * stride; }
};

constexpr int kPad = 16;
int StrideOf(int width) { return (width + kPad - 1) / kPad * kPad; }

struct Glyph {
  int advance = 0;
  std::shared_ptr<const Image> image;  // null for blank glyphs
};

// An image at a pixel position of the target. Images of upright glyphs stay
// owned by the glyph cache (the stamp is only used under the engine's lock);
// turned glyphs and lines are made for the run and owned by the stamp.
struct Stamp {
  int x = 0;
  int y = 0;
  const Image* image = nullptr;
  std::shared_ptr<const Image> owned;
  int Top() const { return y - image->top; }
  int Bottom() const { return Top() + image->rows; }
  int Left() const { return x + image->left; }
};

// Rotation (and shear) of a text run; identity when unrotated.
struct Direction {
  double cos = 1;
  double sin = 0;
  bool Rotated() const { return sin != 0 || cos != 1; }
};

Direction DirectionOf(int escapement) {
  int tenths = ((escapement % 3600) + 3600) % 3600;
  switch (tenths) {
    case 0: return {1, 0};
    case 900: return {0, 1};
    case 1800: return {-1, 0};
    case 2700: return {0, -1};
    default: break;
  }
  double a = tenths / 10.0 * std::numbers::pi / 180.0;
  return {std::cos(a), std::sin(a)};
}

FT_Fixed Fixed(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

int RoundPixels(double units, double scale) { return static_cast<int>(std::lround(units * scale)); }

int FloorDiv64(long v) { return static_cast<int>(v >= 0 ? v / 64 : -((-v + 63) / 64)); }

struct FaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct SizeDeleter {
  void operator()(FT_Size s) const { FT_Done_Size(s); }
};
using SizePtr = std::unique_ptr<std::remove_pointer_t<FT_Size>, SizeDeleter>;

// One face file at one pixel size with the metrics GDI would report.
struct SizedFont {
  FT_Face face = nullptr;  // borrowed from the face table
  SizePtr size;
  bool fakeBold = false;
  bool fakeItalic = false;
  FT_Pos emboldenStrength = 0;
  int boldExtra = 0;
  TFontMetrics metrics;
  int underlineOffset = 0;  // pixels below the baseline to the line's top
  int underlineThickness = 1;
  int strikeOffset = 0;  // pixels above the baseline to the line's bottom
  int strikeThickness = 1;
  std::unordered_map<FT_UInt, Glyph> glyphs;
  // Glyph index of each ANSI character, -1 until asked.
  std::array<int64_t, 256> charIndex = MakeUnknownIndex();
  // The upright glyph of each ANSI character once loaded: runs of text find
  // their glyphs without a hash lookup. Cleared with glyphs.
  std::array<const Glyph*, 256> ansiGlyph{};

  static std::array<int64_t, 256> MakeUnknownIndex() {
    std::array<int64_t, 256> a;
    a.fill(-1);
    return a;
  }
};

struct Resolved {
  std::string file;
  bool fakeBold = false;
  bool fakeItalic = false;
};
}  // namespace

struct FontEngine::Impl {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::string folder = NUVO_FONT_DIR;
  std::map<std::string, FacePtr> faces;
  // Which files the folder has, asked once per file name.
  std::map<std::string, bool, std::less<>> present;
  std::map<std::tuple<std::string, bool, bool, int>, std::unique_ptr<SizedFont>> fonts;
  size_t glyphBytes = 0;
  bool overBudget = false;

  void TrimGlyphs() {
    if (!overBudget) return;
    for (auto& [key, f] : fonts) {
      f->glyphs.clear();
      f->ansiGlyph.fill(nullptr);
    }
    glyphBytes = 0;
    overBudget = false;
  }

  Impl() {
    if (FT_Init_FreeType(&library) != 0) throw vcl::Exception("The font engine cannot start");
  }
  ~Impl() {
    DropAll();
    FT_Done_FreeType(library);
  }

  void DropAll() {
    last.font = nullptr;
    fonts.clear();  // sizes go before their faces
    faces.clear();
    present.clear();
    glyphBytes = 0;
  }

  bool Exists(const char* name) {
    auto it = present.find(std::string_view(name));
    if (it != present.end()) return it->second;
    std::error_code ec;
    bool found = std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ec);
    present.emplace(name, found);
    return found;
  }

  Resolved Resolve(const TFontSpec& spec) {
    const TFaceFiles& files = FaceFilesFor(spec.Face);
    const bool bold = spec.Weight >= 600;
    const bool italic = spec.Italic;
    const char* wanted = bold ? (italic ? files.BoldItalic : files.Bold) : (italic ? files.Italic : files.Regular);
    auto path = [&](const char* name) { return (std::filesystem::path(folder) / name).string(); };
    if (Exists(wanted)) return {path(wanted), false, false};
    // Keep whichever of the two styles the folder has and synthesise the other.
    if (bold && italic && Exists(files.Bold)) return {path(files.Bold), false, true};
    if (bold && italic && Exists(files.Italic)) return {path(files.Italic), true, false};
    return {path(files.Regular), bold, italic};
  }

  FT_Face Face(const std::string& file) {
    auto it = faces.find(file);
    if (it != faces.end()) return it->second.get();
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0) throw vcl::Exception("Cannot open the font file " + file);
    FacePtr owned(face);
    if (!FT_IS_SCALABLE(face)) throw vcl::Exception("The font file is not scalable: " + file);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    faces.emplace(file, std::move(owned));
    return face;
  }

  // The spec asked for last and what it resolved to: texts come in runs of one font.
  struct LastFont {
    std::string face;
    bool bold = false;
    bool italic = false;
    int height = 0;
    SizedFont* font = nullptr;
  } last;

  SizedFont& Font(const TFontSpec& spec) {
    const bool bold = spec.Weight >= 600;
    if (last.font && last.height == spec.Height && last.bold == bold && last.italic == spec.Italic &&
        last.face == spec.Face)
      return *last.font;
    SizedFont& font = FindFont(spec);
    last = {spec.Face, bold, spec.Italic, spec.Height, &font};
    return font;
  }

  SizedFont& FindFont(const TFontSpec& spec) {
    Resolved r = Resolve(spec);
    auto key = std::make_tuple(r.file, r.fakeBold, r.fakeItalic, spec.Height);
    auto it = fonts.find(key);
    if (it != fonts.end()) return *it->second;
    if (fonts.size() >= kMaxSizedFonts) {
      fonts.clear();
      glyphBytes = 0;
      last.font = nullptr;
    }
    auto font = MakeFont(r, spec.Height);
    return *fonts.emplace(key, std::move(font)).first->second;
  }

  std::unique_ptr<SizedFont> MakeFont(const Resolved& r, int height) {
    FT_Face face = Face(r.file);
    auto font = std::make_unique<SizedFont>();
    font->face = face;
    font->fakeBold = r.fakeBold;
    font->fakeItalic = r.fakeItalic;

    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double upem = face->units_per_EM;
    double ascender = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
    double descender = os2 && os2->usWinDescent ? os2->usWinDescent : -face->descender;
    if (ascender + descender <= 0) ascender = upem;

    // GDI: a positive height is the cell (ascent + descent), a negative one the em.
    double em = height < 0 ? -static_cast<double>(height) : height == 0 ? kDefaultEm : height * upem / (ascender + descender);
    em = std::clamp(em, 1.0, kMaxEm);
    const double scale = em / upem;
    TFontMetrics& m = font->metrics;
    if (height > 0 && height <= kMaxEm) {
      m.Ascent = static_cast<int>(std::lround(height * ascender / (ascender + descender)));
      m.Descent = height - m.Ascent;
    } else {
      m.Ascent = RoundPixels(ascender, scale);
      m.Descent = RoundPixels(descender, scale);
    }
    m.Height = m.Ascent + m.Descent;
    m.InternalLeading = std::max(0, m.Height - static_cast<int>(std::lround(em)));

    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0) throw vcl::Exception("The font engine cannot size a face");
    font->size.reset(size);
    FT_Activate_Size(size);
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0)
      throw vcl::Exception("The font engine cannot size a face");

    if (r.fakeBold) {
      font->emboldenStrength = std::max<FT_Pos>(64, std::lround(em * 64 / 24));
      font->boldExtra = static_cast<int>((font->emboldenStrength + 32) / 64);
    }
    // The advance already carries the bold extra; the table value does not.
    m.AveCharWidth = os2 && os2->xAvgCharWidth > 0 ? RoundPixels(os2->xAvgCharWidth, scale) + font->boldExtra
                                                   : Advance(*font, 'x');
    m.MaxCharWidth = RoundPixels(face->max_advance_width, scale) + font->boldExtra;

    font->underlineThickness = std::max(1, RoundPixels(face->underline_thickness, scale));
    font->underlineOffset = std::max(1, RoundPixels(-face->underline_position, scale) - font->underlineThickness / 2);
    font->underlineOffset = std::max(0, std::min(font->underlineOffset, m.Descent - font->underlineThickness));
    font->strikeThickness = os2 && os2->yStrikeoutSize > 0 ? std::max(1, RoundPixels(os2->yStrikeoutSize, scale))
                                                           : font->underlineThickness;
    font->strikeOffset = os2 && os2->yStrikeoutPosition > 0 ? RoundPixels(os2->yStrikeoutPosition, scale)
                                                            : m.Ascent / 3;
    return font;
  }

  // Loads a glyph into the face's slot under the given transform; false when the font lacks it.
  bool Load(SizedFont& font, FT_UInt index, const Direction& dir, FT_Vector delta) {
    FT_Activate_Size(font.size.get());
    const double shear = font.fakeItalic ? kItalicShear / 65536.0 : 0;
    // Rotation after shear: [cos -sin; sin cos] * [1 shear; 0 1].
    FT_Matrix m{Fixed(dir.cos), Fixed(dir.cos * shear - dir.sin), Fixed(dir.sin), Fixed(dir.sin * shear + dir.cos)};
    FT_Set_Transform(font.face, &m, &delta);
    if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (font.fakeBold) FT_Outline_Embolden(&slot->outline, font.emboldenStrength);
    return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0;
  }

  static std::shared_ptr<const Image> SlotImage(FT_GlyphSlot slot) {
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return nullptr;
    auto image = std::make_shared<Image>();
    image->left = slot->bitmap_left;
    image->top = slot->bitmap_top;
    image->width = static_cast<int>(bm.width);
    image->rows = static_cast<int>(bm.rows);
    image->stride = StrideOf(image->width);
    image->bits.assign(static_cast<size_t>(image->stride) * image->rows, 0);
    for (int row = 0; row < image->rows; ++row) {
      const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      std::copy_n(src, image->width, image->bits.data() + static_cast<size_t>(row) * image->stride);
    }
    return image;
  }

  const Glyph& Upright(SizedFont& font, FT_UInt index) {
    auto it = font.glyphs.find(index);
    if (it != font.glyphs.end()) return it->second;
    Glyph g;
    if (Load(font, index, Direction{}, FT_Vector{0, 0})) {
      FT_GlyphSlot slot = font.face->glyph;
      g.advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16) + font.boldExtra;
      g.image = SlotImage(slot);
    }
    size_t bytes = g.image ? g.image->bits.size() + sizeof(Image) : 0;
    // A full cache is emptied before the next run, never during one: the
    // stamps of the run point into it.
    if (glyphBytes + bytes > kMaxCachedGlyphBytes) overBudget = true;
    glyphBytes += bytes;
    return font.glyphs.emplace(index, std::move(g)).first->second;
  }

  FT_UInt IndexOf(SizedFont& font, unsigned char c) {
    int64_t& known = font.charIndex[c];
    if (known < 0) known = FT_Get_Char_Index(font.face, text::AnsiCharToWide(c));
    return static_cast<FT_UInt>(known);
  }

  const Glyph& UprightOf(SizedFont& font, unsigned char c) {
    if (const Glyph* g = font.ansiGlyph[c]) return *g;
    const Glyph& g = Upright(font, IndexOf(font, c));
    font.ansiGlyph[c] = &g;
    return g;
  }

  int Advance(SizedFont& font, unsigned char c) { return UprightOf(font, c).advance; }

  int Width(SizedFont& font, std::string_view text) {
    TrimGlyphs();
    long total = 0;
    for (unsigned char c : text) total += Advance(font, c);
    return static_cast<int>(std::min<long>(total, INT32_MAX));
  }

  // A filled rectangle in text space (x along the baseline, y up from it),
  // turned by dir about the anchor, as a coverage image.
  std::shared_ptr<const Image> Bar(const Direction& dir, double x0, double x1, double y0, double y1, double ascent) {
    FT_Outline outline;
    if (FT_Outline_New(library, 4, 1, &outline) != 0) return nullptr;
    const double xs[4] = {x0, x1, x1, x0};
    const double ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      // Baseline origin sits ascent below the anchor before turning.
      double px = xs[i], py = ys[i] - ascent;
      outline.points[i].x = std::lround((px * dir.cos - py * dir.sin) * 64);
      outline.points[i].y = std::lround((px * dir.sin + py * dir.cos) * 64);
      outline.tags[i] = FT_CURVE_TAG_ON;
    }
    outline.contours[0] = 3;
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    box.xMin &= ~63;
    box.yMin &= ~63;
    box.xMax = (box.xMax + 63) & ~63;
    box.yMax = (box.yMax + 63) & ~63;
    auto image = std::make_shared<Image>();
    image->left = static_cast<int>(box.xMin / 64);
    image->top = static_cast<int>(box.yMax / 64);
    image->width = static_cast<int>((box.xMax - box.xMin) / 64);
    image->rows = static_cast<int>((box.yMax - box.yMin) / 64);
    std::shared_ptr<const Image> result;
    image->stride = image->width;  // padded below, once drawn
    if (image->width > 0 && image->rows > 0) {
      image->bits.assign(static_cast<size_t>(image->width) * image->rows, 0);
      FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
      FT_Bitmap bm;
      FT_Bitmap_Init(&bm);
      bm.width = static_cast<unsigned>(image->width);
      bm.rows = static_cast<unsigned>(image->rows);
      bm.pitch = image->width;
      bm.buffer = image->bits.data();
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      bm.num_grays = 256;
      if (FT_Outline_Get_Bitmap(library, &outline, &bm) == 0) {
        const int stride = StrideOf(image->width);
        std::vector<uint8_t> padded(static_cast<size_t>(stride) * image->rows, 0);
        for (int row = 0; row < image->rows; ++row)
          std::copy_n(image->bits.data() + static_cast<size_t>(row) * image->width, image->width,
                      padded.data() + static_cast<size_t>(row) * stride);
        image->bits = std::move(padded);
        image->stride = stride;
        result = image;
      }
    }
    FT_Outline_Done(library, &outline);
    return result;
  }

  std::vector<Stamp> Stamps(const TFontSpec& spec, std::string_view text, int x, int y) {
    TrimGlyphs();
    SizedFont& font = Font(spec);
    const Direction dir = DirectionOf(spec.Escapement);
    const int ascent = font.metrics.Ascent;
    std::vector<Stamp> stamps;
    stamps.reserve(text.size());
    std::vector<std::pair<int, int>> spans;  // pen range of each glyph, for the lines
    if (spec.Underline || spec.StrikeOut) spans.reserve(text.size());
    int pen = 0;
    for (unsigned char c : text) {
      if (pen > kMaxCoordinate) break;  // nothing past here lands on any surface
      const Glyph& upright = UprightOf(font, c);
      const int advance = upright.advance;
      if (!dir.Rotated()) {
        if (upright.image) stamps.push_back({x + pen, y + ascent, upright.image.get(), nullptr});
      } else {
        FT_UInt index = IndexOf(font, c);
        // Glyph origin in 26.6 target pixels; its fraction goes to FreeType.
        long ox = std::lround((x + pen * dir.cos + ascent * dir.sin) * 64);
        long oy = std::lround((y + ascent * dir.cos - pen * dir.sin) * 64);
        int ix = FloorDiv64(ox), iy = FloorDiv64(oy);
        FT_Vector delta{ox - ix * 64L, -(oy - iy * 64L)};
        if (Load(font, index, dir, delta)) {
          auto image = SlotImage(font.face->glyph);
          if (image) stamps.push_back({ix, iy, image.get(), image});
        }
      }
      if (spec.Underline || spec.StrikeOut) spans.emplace_back(pen, pen + advance);
      pen += advance;
    }
    AddLines(font, spec, dir, spans, x, y, stamps);
    return stamps;
  }

  // One bar per glyph keeps each image small however the run is turned.
  void AddLines(const SizedFont& font, const TFontSpec& spec, const Direction& dir,
                const std::vector<std::pair<int, int>>& spans, int x, int y, std::vector<Stamp>& stamps) {
    const double ascent = font.metrics.Ascent;
    auto addBar = [&](double bottom, double top) {
      for (auto [from, to] : spans) {
        if (to <= from) continue;
        auto bar = Bar(dir, from, to, bottom, top, ascent);
        if (bar) stamps.push_back({x, y, bar.get(), bar});
      }
    };
    if (spec.Underline) {
      double top = -font.underlineOffset;
      addBar(top - font.underlineThickness, top);
    }
    if (spec.StrikeOut) addBar(font.strikeOffset, font.strikeOffset + font.strikeThickness);
  }
};

namespace {
// Coverage of overlapping images adds up, never past full.
inline void AddCoverage(uint8_t* dst, const uint8_t* src, int n) {
  int i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(d, v));
  }
#endif
  for (; i < n; ++i) {
    unsigned sum = unsigned{dst[i]} + src[i];
    dst[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  }
}

// The same over a padded image row: dst has room for the padding, and the
// padding's blank coverage leaves what it covers as it is.
inline void AddPadded(uint8_t* dst, const uint8_t* src, int stride) {
#ifdef __SSE2__
  for (int i = 0; i < stride; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(d, v));
  }
#else
  AddCoverage(dst, src, stride);
#endif
}

// A run of text usually fits a small box: compose it there in one pass per image.
constexpr int64_t kMaxBoxBytes = int64_t{1} << 20;

// The composed coverage of a run: rows top..bottom, columns left..left + width.
struct Box {
  int64_t top = 0, bottom = 0, left = 0, width = 0;
  int64_t stride = 0;  // width and room for the last image's padding
  std::vector<uint8_t> bits;  // kept per thread between runs
};

// A box per nesting level of this thread: whoever takes the rows may render
// text itself while its own run's rows are still going out.
class ThreadBox {
 public:
  ThreadBox() : box_(Take()) {}
  ~ThreadBox() { --Levels().depth; }
  ThreadBox(const ThreadBox&) = delete;
  ThreadBox& operator=(const ThreadBox&) = delete;
  Box& operator*() const { return box_; }

 private:
  struct TLevels {
    std::vector<std::unique_ptr<Box>> boxes;
    size_t depth = 0;
  };
  static TLevels& Levels() {
    thread_local TLevels levels;
    return levels;
  }
  static Box& Take() {
    TLevels& l = Levels();
    if (l.depth == l.boxes.size()) l.boxes.push_back(std::make_unique<Box>());
    return *l.boxes[l.depth++];
  }
  Box& box_;
};

// Composes the stamps into box; false (box untouched) for a run too large for one.
bool ComposeBox(const std::vector<Stamp>& stamps, Box& box) {
  if (stamps.empty()) return false;
  int64_t top = INT64_MAX, bottom = INT64_MIN, left = INT64_MAX, right = INT64_MIN;
  for (const Stamp& s : stamps) {
    top = std::min<int64_t>(top, s.Top());
    bottom = std::max<int64_t>(bottom, s.Bottom());
    left = std::min<int64_t>(left, s.Left());
    right = std::max<int64_t>(right, int64_t{s.Left()} + s.image->width);
  }
  const int64_t boxWidth = right - left;
  if (boxWidth * (bottom - top) > kMaxBoxBytes) return false;
  box.top = top;
  box.bottom = bottom;
  box.left = left;
  box.width = boxWidth;
  box.stride = boxWidth + kPad;
  box.bits.assign(static_cast<size_t>(box.stride * (bottom - top)), 0);
  for (const Stamp& s : stamps)
    for (int r = 0; r < s.image->rows; ++r)
      AddPadded(box.bits.data() + (s.Top() - top + r) * box.stride + (s.Left() - left), s.image->Row(r),
                s.image->stride);
  return true;
}

void EmitBox(const Box& box, const FontEngine::TCoverageRow& emit) {
  for (int64_t y = box.top; y < box.bottom; ++y) {
    const uint8_t* row = box.bits.data() + (y - box.top) * box.stride;
    // Rows of a run are mostly blank at both ends: only the covered middle goes out.
    int64_t a = 0, b = box.width;
    auto blank8 = [row](int64_t at) {
      uint64_t v = 0;
      std::memcpy(&v, row + at, 8);
      return v == 0;
    };
    while (a + 8 <= b && blank8(a)) a += 8;
    while (a < b && row[a] == 0) ++a;
    while (b - 8 >= a && blank8(b - 8)) b -= 8;
    while (b > a && row[b - 1] == 0) --b;
    if (a < b) emit(static_cast<int>(y), static_cast<int>(box.left + a), row + a, static_cast<int>(b - a));
  }
}

// A long turned run: one row at a time over the images that cross it. The
// stamps own their images (the caller made them so).
void ComposeRows(std::vector<Stamp>& stamps, const FontEngine::TCoverageRow& emit) {
  std::stable_sort(stamps.begin(), stamps.end(), [](const Stamp& a, const Stamp& b) { return a.Top() < b.Top(); });
  std::vector<const Stamp*> active;
  std::vector<uint8_t> coverage;
  size_t next = 0;
  int y = stamps.front().Top();
  while (next < stamps.size() || !active.empty()) {
    if (active.empty()) y = std::max(y, stamps[next].Top());
    while (next < stamps.size() && stamps[next].Top() <= y) active.push_back(&stamps[next++]);
    std::erase_if(active, [y](const Stamp* s) { return s->Bottom() <= y; });
    if (active.empty()) continue;
    int rowLeft = INT32_MAX, rowRight = INT32_MIN;
    for (const Stamp* s : active) {
      rowLeft = std::min(rowLeft, s->Left());
      rowRight = std::max(rowRight, s->Left() + s->image->width);
    }
    coverage.assign(static_cast<size_t>(rowRight - rowLeft), 0);
    for (const Stamp* s : active)
      AddCoverage(coverage.data() + (s->Left() - rowLeft),
                  s->image->Row(y - s->Top()), s->image->width);
    emit(y, rowLeft, coverage.data(), static_cast<int>(coverage.size()));
    ++y;
  }
}
}  // namespace

FontEngine& FontEngine::Instance() {
  static FontEngine engine;
  return engine;
}

FontEngine::FontEngine() : impl_(std::make_unique<Impl>()) {}
FontEngine::~FontEngine() = default;

TFontMetrics FontEngine::Metrics(const TFontSpec& font) {
  std::lock_guard lock(impl_->mutex);
  return impl_->Font(font).metrics;
}

int FontEngine::TextWidth(const TFontSpec& font, std::string_view ansiText) {
  std::lock_guard lock(impl_->mutex);
  return impl_->Width(impl_->Font(font), ansiText);
}

TTextExtent FontEngine::TextExtent(const TFontSpec& font, std::string_view ansiText) {
  std::lock_guard lock(impl_->mutex);
  SizedFont& f = impl_->Font(font);
  return {impl_->Width(f, ansiText), f.metrics.Height};
}

void FontEngine::Render(const TFontSpec& font, std::string_view ansiText, int x, int y, const TCoverageRow& row) {
  if (std::abs(x) > kMaxCoordinate || std::abs(y) > kMaxCoordinate) return;
  std::vector<Stamp> stamps;
  ThreadBox level;
  Box& box = *level;
  {
    std::lock_guard lock(impl_->mutex);
    stamps = impl_->Stamps(font, ansiText, x, y);
    if (stamps.empty()) return;
    if (ComposeBox(stamps, box)) {
      stamps.clear();
    } else {
      // Too large for a box: the images must outlive the lock.
      for (Stamp& s : stamps) {
        if (!s.owned) s.owned = std::make_shared<Image>(*s.image);
        s.image = s.owned.get();
      }
    }
  }
  // Outside the lock: row may measure or draw text itself.
  if (stamps.empty()) {
    EmitBox(box, row);
    return;
  }
  ComposeRows(stamps, row);
}

void FontEngine::Render(const TFontSpec& font, std::string_view ansiText, int x, int y,
                        const std::function<void(int px, int py, uint8_t coverage)>& plot) {
  Render(font, ansiText, x, y, [&](int py, int px0, const uint8_t* coverage, int count) {
    for (int i = 0; i < count; ++i)
      if (coverage[i] != 0) plot(px0 + i, py, coverage[i]);
  });
}

std::string FontEngine::ResolveFace(const TFontSpec& font) {
  std::lock_guard lock(impl_->mutex);
  return impl_->Resolve(font).file;
}

void FontEngine::SetFontFolder(const std::string& folder) {
  std::lock_guard lock(impl_->mutex);
  impl_->DropAll();
  impl_->folder = folder.empty() ? std::string(NUVO_FONT_DIR) : folder;
}
}  // namespace gdi
