#pragma once
// The class library's graphics: colours, pens, brushes, fonts, the canvas over
// a device context, and pictures.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"

namespace vcl {
struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TSize&) const = default;
};
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TPoint Point(int x, int y) { return {x, y}; }
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// Colours are 0x00BBGGRR; negative values name system colours by their low byte.
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clNone = 0x1FFFFFFF, clDefault = 0x20000000;
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10),
                 clInactiveBorder = SystemColor(11), clAppWorkSpace = SystemColor(12),
                 clHighlight = SystemColor(13), clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                 clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                 clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24);
// A system colour becomes its colour in the scheme; other values are returned as they are.
TColor ColorToRGB(TColor color);

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

class TFontStyles {
 public:
  TFontStyles() = default;
  TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) Include(s);
  }
  bool Contains(TFontStyle s) const { return bits_ & (1u << s); }
  void Include(TFontStyle s) { bits_ |= static_cast<uint8_t>(1u << s); }
  void Exclude(TFontStyle s) { bits_ &= static_cast<uint8_t>(~(1u << s)); }
  bool Empty() const { return bits_ == 0; }
  bool operator==(const TFontStyles&) const = default;

 private:
  uint8_t bits_ = 0;
};

// Pen, brush and font make their graphics-layer object on first use and again after a change.
class TPen {
 public:
  TPen() = default;
  ~TPen();
  TPen(const TPen&) = delete;
  TPen& operator=(const TPen&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  int Width() const { return width_; }
  void SetWidth(int w);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m);
  void Assign(const TPen& other);
  gdi::HPEN Handle();
  std::function<void()> OnChange;

 private:
  void Changed();
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  gdi::HPEN handle_ = nullptr;
};

class TBrush {
 public:
  TBrush() = default;
  ~TBrush();
  TBrush(const TBrush&) = delete;
  TBrush& operator=(const TBrush&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  // A pattern bitmap (not owned) overrides the style while it lives; null clears it.
  TBitmap* Bitmap() const;
  void SetBitmap(TBitmap* bitmap);
  void Assign(const TBrush& other);
  gdi::HBRUSH Handle();
  std::function<void()> OnChange;

 private:
  void Changed();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  std::weak_ptr<TBitmap*> bitmap_;
  gdi::HBRUSH handle_ = nullptr;
};

class TFont {
 public:
  static constexpr int PixelsPerInch = 96;
  TFont() = default;
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name);
  // Height in pixels, negative for the character height without leading.
  int Height() const { return height_; }
  void SetHeight(int h);
  // Size in points; setting it gives a negative height.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles s);
  int Charset() const { return charset_; }
  void SetCharset(int c);
  void Assign(const TFont& other);
  gdi::TFontSpec Spec() const;
  gdi::HFONT Handle();
  std::function<void()> OnChange;

 private:
  void Changed();
  AnsiString name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
  int charset_ = gdi::DEFAULT_CHARSET;
  gdi::HFONT handle_ = nullptr;
};

class TCanvas {
 public:
  TCanvas();
  // owns: the canvas deletes the context when it goes.
  explicit TCanvas(gdi::HDC dc, bool owns = false);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  gdi::HDC Handle() const { return dc_; }
  // Also when the context is the same one: the tools are selected into it again on next use.
  void SetHandle(gdi::HDC dc, bool owns = false);

  // The tools' OnChange belongs to the canvas.
  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  uint32_t CopyMode() const { return copyMode_; }
  void SetCopyMode(uint32_t rop) { copyMode_ = rop; }
  TPoint PenPos() const;
  void SetPenPos(TPoint p) { MoveTo(p.X, p.Y); }
  TRect ClipRect() const;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polyline(std::span<const TPoint> points);
  void Polygon(std::span<const TPoint> points);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  // A transparent bitmap leaves out its transparent colour.
  void Draw(int x, int y, TBitmap& bitmap);
  void StretchDraw(const TRect& dest, TBitmap& bitmap);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);

  // Text through the font engine, the top-left of the text cell at (x, y). The
  // brush decides the background: clear draws only the glyphs.
  void TextOut(int x, int y, const AnsiString& text);
  // Cut to the rectangle; a brush that is not clear fills it first.
  void TextRect(const TRect& r, int x, int y, const AnsiString& text);
  TSize TextExtent(const AnsiString& text);
  int TextWidth(const AnsiString& text) { return TextExtent(text).cx; }
  int TextHeight(const AnsiString& text) { return TextExtent(text).cy; }

  // Keeps what the text calls of this canvas drew (see gdi::TTextRecord).
  void StartTextLog();
  void StopTextLog();
  const gdi::TTextLog& TextLog() const { return log_; }
  void ClearTextLog() { log_.clear(); }

 private:
  void ReleaseHandle();
  bool RequirePen();
  bool RequireBrush();
  bool RequireFont();
  bool RequireAll() { return RequirePen() && RequireBrush(); }

  gdi::HDC dc_ = nullptr;
  bool ownsDC_ = false;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  uint32_t copyMode_ = gdi::SRCCOPY;
  bool logging_ = false;
  // Tools are selected into the context again only after they change, so
  // modes set on the handle directly stay until then.
  bool penValid_ = false, brushValid_ = false, fontValid_ = false;
  gdi::TTextLog log_;
};

// A picture: the class library's holder of an image, here always a bitmap.
class TPicture {
 public:
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }
  bool Empty() const { return bitmap_.Empty(); }
  void Assign(const TPicture& other) { bitmap_.Assign(other.bitmap_); }
  void Assign(const TBitmap& bitmap) { bitmap_.Assign(bitmap); }
  void Clear() { bitmap_.Assign(TBitmap()); }
  // By extension, in any letter case: ".bmp" or ".png"; any other raises
  // vcl::EInvalidGraphic. A failed load keeps the picture as it was.
  void LoadFromFile(const AnsiString& path);
  void SaveToFile(const AnsiString& path) const;

 private:
  TBitmap bitmap_;
};
}  // namespace vcl
