#pragma once
// Text through FreeType from installed fonts; Windows face names map to them
// by a table. Text is Windows-1251 and is rendered as Unicode. Metrics are
// deterministic (no hinting differences between runs).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace gdi {
struct TFontSpec {
  std::string Face = "MS Sans Serif";
  // GDI convention: > 0 cell height, < 0 character height (em), 0 default.
  int Height = -11;
  int Weight = 400;  // 700 = bold
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  int Charset = 1;      // DEFAULT_CHARSET
  int Escapement = 0;   // tenths of a degree, counter-clockwise
};

struct TTextExtent {
  int cx = 0;
  int cy = 0;
};

struct TFontMetrics {
  int Height = 0;  // ascent + descent
  int Ascent = 0;
  int Descent = 0;
  int InternalLeading = 0;
  int AveCharWidth = 0;
  int MaxCharWidth = 0;
};

class FontEngine {
 public:
  static FontEngine& Instance();

  TFontMetrics Metrics(const TFontSpec& font);
  // Advance width of the unrotated text.
  int TextWidth(const TFontSpec& font, std::string_view ansiText);
  // Width and cell height together, as a text extent query answers them.
  TTextExtent TextExtent(const TFontSpec& font, std::string_view ansiText);
  // Coverage of pixels px0 .. px0 + count - 1 of row py, 0..255 each.
  using TCoverageRow = std::function<void(int py, int px0, const uint8_t* coverage, int count)>;
  // Rasterises the text with the top-left of its cell at (x, y) (GDI's TA_TOP|TA_LEFT),
  // rotated by the escapement about that point. row gets each covered row once,
  // top to bottom; underline and strike-out are included.
  void Render(const TFontSpec& font, std::string_view ansiText, int x, int y, const TCoverageRow& row);
  // The same pixel by pixel: plot gets each covered pixel once, coverage 1..255.
  void Render(const TFontSpec& font, std::string_view ansiText, int x, int y,
              const std::function<void(int px, int py, uint8_t coverage)>& plot);
  // The font file a face name resolves to (for tests).
  std::string ResolveFace(const TFontSpec& font);
  // Where the font files are looked up (default: the installed DejaVu folder).
  // Drops every cached face; for tests that need a folder lacking styles.
  void SetFontFolder(const std::string& folder);

 private:
  FontEngine();
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace gdi
