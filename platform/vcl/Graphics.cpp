/*
 * Draws shapes, text and bitmaps into a device context, using pens, brushes and fonts that hold
 * plain values and build their GDI objects on demand. A changed tool fires OnChange, dropping its
 * cached handle first if the object depends on the change, and the canvas then clears that tool's
 * validity flag. The next drawing call that needs the tool passes through a Require method, which
 * selects it again and sets the context state that goes with it. Without a context, drawing calls
 * do nothing. Picture files are read and written by extension.
 */
#include "platform/vcl/Graphics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"

namespace vcl {
// Only the low byte of a negative value counts: clBtnFace is 0x8000000F, so index 15 is looked up.
// clNone and clDefault are positive and come back unchanged.
TColor ColorToRGB(TColor color) {
  if (color < 0) return static_cast<TColor>(gdi::GetSysColor(color & 0xFF));
  return color;
}

namespace {
// The mask drops the top byte, so clNone (0x1FFFFFFF) ends up as white, 0xFFFFFF, and clDefault
// (0x20000000) as black, 0.
gdi::COLORREF Ref(TColor c) { return static_cast<gdi::COLORREF>(ColorToRGB(c)) & 0x00FFFFFF; }

void Drop(gdi::HGDIOBJ& handle) {
  if (handle) gdi::DeleteObject(handle);
  handle = nullptr;
}

// Works in double so that the product cannot overflow an int, and rounds halves away from zero.
// The lower bound is INT_MIN + 1 because the font methods negate the result. The divisor must not
// be zero.
int MulDiv(int a, int b, int c) {
  const double v = std::round(static_cast<double>(a) * b / c);
  return static_cast<int>(std::clamp(v, double(INT_MIN + 1), double(INT_MAX)));
}
}  // namespace

// ----- TPen -----

TPen::~TPen() { Drop(handle_); }

void TPen::Changed() {
  Drop(handle_);
  if (OnChange) OnChange();
}
void TPen::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}
void TPen::SetWidth(int w) {
  if (w == width_) return;
  width_ = w;
  Changed();
}
void TPen::SetStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}
// The mode is not part of the GDI pen, so the handle is kept; the notification alone makes
// RequirePen set the raster operation again.
void TPen::SetMode(TPenMode m) {
  if (m == mode_) return;
  mode_ = m;
  if (OnChange) OnChange();
}
// Copies neither the handle nor OnChange, so each pen keeps its own object and listener. Even
// identical values cause a rebuild and a notification.
void TPen::Assign(const TPen& other) {
  color_ = other.color_;
  width_ = other.width_;
  style_ = other.style_;
  mode_ = other.mode_;
  Changed();
}
// The style is passed by its position in TPenStyle, which follows the GDI pen style numbers, so
// the enum's order must stay. Negative widths become 0 only here.
gdi::HPEN TPen::Handle() {
  if (!handle_) handle_ = gdi::CreatePen(static_cast<int>(style_), std::max(0, width_), Ref(color_));
  return handle_;
}

// ----- TBrush -----

TBrush::~TBrush() { Drop(handle_); }

void TBrush::Changed() {
  Drop(handle_);
  if (OnChange) OnChange();
}
void TBrush::SetColor(TColor c) {
  // A colour given to a clear brush makes it solid, as the class library does.
  if (c == color_ && style_ != bsClear) return;
  color_ = c;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}
TBitmap* TBrush::Bitmap() const {
  std::shared_ptr<TBitmap*> b = bitmap_.lock();
  return b ? *b : nullptr;
}
void TBrush::SetBitmap(TBitmap* bitmap) {
  bitmap_ = bitmap ? bitmap->Link() : std::weak_ptr<TBitmap*>();
  Changed();
}
void TBrush::Assign(const TBrush& other) {
  color_ = other.color_;
  style_ = other.style_;
  bitmap_ = other.bitmap_;
  Changed();
}
// A pattern bitmap that is alive and not empty wins over style and colour; an empty one falls
// through to them.
gdi::HBRUSH TBrush::Handle() {
  if (handle_) return handle_;
  TBitmap* pattern = Bitmap();
  if (pattern && !pattern->Empty()) {
    handle_ = gdi::CreatePatternBrush(pattern->Handle());
  } else if (style_ == bsSolid) {
    handle_ = gdi::CreateSolidBrush(Ref(color_));
  } else if (style_ == bsClear) {
    handle_ = gdi::GetStockObject(gdi::NULL_BRUSH);
  } else {
    // GDI hatch numbers start at 0, while two styles come before the hatches in the enum:
    // bsHorizontal (2) gives 0 and bsDiagCross (7) gives 5.
    handle_ = gdi::CreateHatchBrush(static_cast<int>(style_) - bsHorizontal, Ref(color_));
  }
  return handle_;
}

// ----- TFont -----

TFont::~TFont() { Drop(handle_); }

void TFont::Changed() {
  Drop(handle_);
  if (OnChange) OnChange();
}
void TFont::SetName(const AnsiString& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}
void TFont::SetHeight(int h) {
  if (h == height_) return;
  height_ = h;
  Changed();
}
// At 96 pixels per inch the default height of -11 gives -8.25, rounded to -8 and negated to 8
// points. SetSize(8) goes back: 10.67 rounds to 11, so the height is -11. A positive height reads
// as a negative size.
int TFont::Size() const { return -MulDiv(height_, 72, PixelsPerInch); }
// Sizes come from form texts and scripts: far past any font, but never past an int.
void TFont::SetSize(int points) { SetHeight(-MulDiv(std::clamp(points, -1000000, 1000000), PixelsPerInch, 72)); }
void TFont::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  if (OnChange) OnChange();
}
void TFont::SetStyle(TFontStyles s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}
void TFont::SetCharset(int c) {
  if (c == charset_) return;
  charset_ = c;
  Changed();
}
void TFont::Assign(const TFont& other) {
  name_ = other.name_;
  height_ = other.height_;
  color_ = other.color_;
  style_ = other.style_;
  charset_ = other.charset_;
  Changed();
}
gdi::TFontSpec TFont::Spec() const {
  gdi::TFontSpec s;
  s.Face = name_;
  s.Height = height_;
  s.Weight = style_.Contains(fsBold) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  s.Italic = style_.Contains(fsItalic);
  s.Underline = style_.Contains(fsUnderline);
  s.StrikeOut = style_.Contains(fsStrikeOut);
  s.Charset = charset_;
  return s;
}
gdi::HFONT TFont::Handle() {
  if (!handle_) handle_ = gdi::CreateFontIndirect(Spec());
  return handle_;
}

// ----- TCanvas -----

TCanvas::TCanvas() {
  // These callbacks are how a changed tool gets selected again; replacing one would leave the
  // canvas drawing with stale context state.
  pen_.OnChange = [this] { penValid_ = false; };
  brush_.OnChange = [this] { brushValid_ = false; };
  font_.OnChange = [this] { fontValid_ = false; };
}

TCanvas::TCanvas(gdi::HDC dc, bool owns) : TCanvas() {
  dc_ = dc;
  ownsDC_ = owns;
}

TCanvas::~TCanvas() { ReleaseHandle(); }

void TCanvas::ReleaseHandle() {
  // The log is detached first because log_ is a member: a context the canvas does not own lives on
  // and would keep pointing into it.
  if (dc_ && logging_) gdi::SetTextLog(dc_, nullptr);
  if (dc_ && ownsDC_) gdi::DeleteDC(dc_);
  dc_ = nullptr;
  ownsDC_ = false;
}

void TCanvas::SetHandle(gdi::HDC dc, bool owns) {
  // Whoever hands the context over may have selected other tools into it.
  penValid_ = brushValid_ = fontValid_ = false;
  // The same context must not reach ReleaseHandle, which would delete an owned one just as it is
  // handed back.
  if (dc == dc_) {
    ownsDC_ = owns;
    return;
  }
  ReleaseHandle();
  dc_ = dc;
  ownsDC_ = owns;
  penValid_ = brushValid_ = fontValid_ = false;
  if (dc_ && logging_) gdi::SetTextLog(dc_, &log_);
}

bool TCanvas::RequirePen() {
  if (!dc_) return false;
  if (penValid_) return true;
  penValid_ = true;
  gdi::SelectObject(dc_, pen_.Handle());
  // Indexed by TPenMode, so the entries must follow the enum's order: pmCopy (4) finds R2_COPYPEN
  // and pmXor (14) finds R2_XORPEN. The mask keeps the index within the table.
  static constexpr int kRop2[] = {gdi::R2_BLACK,       gdi::R2_WHITE,       gdi::R2_NOP,         gdi::R2_NOT,
                                  gdi::R2_COPYPEN,     gdi::R2_NOTCOPYPEN,  gdi::R2_MERGEPENNOT, gdi::R2_MASKPENNOT,
                                  gdi::R2_MERGENOTPEN, gdi::R2_MASKNOTPEN,  gdi::R2_MERGEPEN,    gdi::R2_NOTMERGEPEN,
                                  gdi::R2_MASKPEN,     gdi::R2_NOTMASKPEN,  gdi::R2_XORPEN,      gdi::R2_NOTXORPEN};
  gdi::SetROP2(dc_, kRop2[static_cast<int>(pen_.Mode()) & 15]);
  return true;
}

bool TCanvas::RequireBrush() {
  if (!dc_) return false;
  if (brushValid_) return true;
  brushValid_ = true;
  gdi::SelectObject(dc_, brush_.Handle());
  // A solid brush paints the background of hatches and text; any other lets it through.
  if (brush_.Style() == bsSolid) {
    gdi::SetBkColor(dc_, Ref(brush_.Color()));
    gdi::SetBkMode(dc_, gdi::OPAQUE);
  } else {
    // The complement of the brush colour, so black gives white. In transparent mode it shows only
    // where a call fills the background explicitly, as TextRect does for a hatched brush.
    gdi::SetBkColor(dc_, ~Ref(brush_.Color()) & 0x00FFFFFF);
    gdi::SetBkMode(dc_, gdi::TRANSPARENT);
  }
  return true;
}

bool TCanvas::RequireFont() {
  if (!dc_) return false;
  if (fontValid_) return true;
  fontValid_ = true;
  gdi::SelectObject(dc_, font_.Handle());
  gdi::SetTextColor(dc_, Ref(font_.Color()));
  return true;
}

TPoint TCanvas::PenPos() const {
  gdi::POINT p;
  if (dc_) gdi::GetCurrentPositionEx(dc_, &p);
  return {p.x, p.y};
}

TRect TCanvas::ClipRect() const {
  gdi::RECT r;
  if (dc_) gdi::GetClipBox(dc_, &r);
  return {r.left, r.top, r.right, r.bottom};
}

void TCanvas::MoveTo(int x, int y) {
  if (dc_) gdi::MoveToEx(dc_, x, y, nullptr);
}

// Lines need the brush too: GDI treats the gaps of a dashed pen by the background mode and colour
// that RequireBrush sets.
void TCanvas::LineTo(int x, int y) {
  if (RequireAll()) gdi::LineTo(dc_, x, y);
}

namespace {
std::vector<gdi::POINT> Points(std::span<const TPoint> pts) {
  std::vector<gdi::POINT> out;
  out.reserve(pts.size());
  for (const TPoint& p : pts) out.push_back({p.X, p.Y});
  return out;
}
}  // namespace

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (!RequireAll()) return;
  std::vector<gdi::POINT> p = Points(points);
  gdi::Polyline(dc_, p.data(), static_cast<int>(p.size()));
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (!RequireAll()) return;
  std::vector<gdi::POINT> p = Points(points);
  gdi::Polygon(dc_, p.data(), static_cast<int>(p.size()));
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (RequireAll()) gdi::Rectangle(dc_, x1, y1, x2, y2);
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  if (RequireAll()) gdi::RoundRect(dc_, x1, y1, x2, y2, x3, y3);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (RequireAll()) gdi::Ellipse(dc_, x1, y1, x2, y2);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (RequirePen()) gdi::Arc(dc_, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (RequireAll()) gdi::Pie(dc_, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::FillRect(const TRect& r) {
  if (RequireBrush()) gdi::FillRect(dc_, {r.Left, r.Top, r.Right, r.Bottom}, brush_.Handle());
}

void TCanvas::FrameRect(const TRect& r) {
  if (RequireBrush()) gdi::FrameRect(dc_, {r.Left, r.Top, r.Right, r.Bottom}, brush_.Handle());
}

// Returns -1 without a context or when GDI reports no colour for the point. Test for it before
// using the result: ColorToRGB would look it up as system colour 255.
TColor TCanvas::Pixel(int x, int y) const {
  if (!dc_) return -1;
  gdi::COLORREF c = gdi::GetPixel(dc_, x, y);
  return c == gdi::CLR_INVALID ? -1 : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (dc_) gdi::SetPixel(dc_, x, y, Ref(c));
}

namespace {
// A context over a bitmap for the length of one draw.
class TSourceDC {
 public:
  explicit TSourceDC(TBitmap& bitmap) : dc_(gdi::CreateSurfaceDC(&bitmap)) {}
  ~TSourceDC() { gdi::DeleteDC(dc_); }
  TSourceDC(const TSourceDC&) = delete;
  TSourceDC& operator=(const TSourceDC&) = delete;
  gdi::HDC Get() const { return dc_; }

 private:
  gdi::HDC dc_;
};
}  // namespace

void TCanvas::StretchDraw(const TRect& dest, TBitmap& bitmap) {
  if (!dc_ || bitmap.Empty()) return;
  TSourceDC src(bitmap);
  if (bitmap.Transparent()) {
    gdi::TransparentBlt(dc_, dest.Left, dest.Top, dest.Width(), dest.Height(), src.Get(), 0, 0, bitmap.Width(),
                        bitmap.Height(), static_cast<gdi::COLORREF>(bitmap.TransparentColor()));
    return;
  }
  gdi::StretchBlt(dc_, dest.Left, dest.Top, dest.Width(), dest.Height(), src.Get(), 0, 0, bitmap.Width(),
                  bitmap.Height(), copyMode_);
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  StretchDraw({x, y, x + bitmap.Width(), y + bitmap.Height()}, bitmap);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  if (!dc_ || !source.dc_) return;
  // The copy mode may be a raster operation that mixes in the selected brush.
  RequireBrush();
  gdi::StretchBlt(dc_, dest.Left, dest.Top, dest.Width(), dest.Height(), source.dc_, src.Left, src.Top, src.Width(),
                  src.Height(), copyMode_);
}

void TCanvas::StartTextLog() {
  logging_ = true;
  if (dc_) gdi::SetTextLog(dc_, &log_);
}

void TCanvas::StopTextLog() {
  logging_ = false;
  if (dc_) gdi::SetTextLog(dc_, nullptr);
}
}  // namespace vcl

namespace vcl {
void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  if (!RequireFont() || !RequireBrush()) return;
  gdi::TextOut(dc_, x, y, text);
  // Leaves the pen position at the end of the text: 35 pixels of text starting at x = 10 leave it
  // at 45.
  MoveTo(x + TextWidth(text), y);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
  if (!RequireFont() || !RequireBrush()) return;
  unsigned options = gdi::ETO_CLIPPED;
  if (brush_.Style() != bsClear) options |= gdi::ETO_OPAQUE;
  gdi::RECT rect{r.Left, r.Top, r.Right, r.Bottom};
  gdi::ExtTextOut(dc_, x, y, options, &rect, text);
}

TSize TCanvas::TextExtent(const AnsiString& text) {
  if (!RequireFont()) return {};
  gdi::SIZE s;
  gdi::GetTextExtentPoint32(dc_, text, &s);
  return {s.cx, s.cy};
}
}  // namespace vcl

namespace vcl {
namespace {
// The dot counts only after the last separator: "Map.PNG" gives ".png", while "C:\a.b\pic" gives
// an empty string, because its dot belongs to the folder.
AnsiString PictureExtension(const AnsiString& path) {
  size_t sep = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  if (dot == AnsiString::npos || (sep != AnsiString::npos && dot < sep)) return {};
  return text::AnsiLowerCase(path.substr(dot));
}

[[noreturn]] void UnknownExtension(const AnsiString& ext) {
  throw vcl::EInvalidGraphic("Unknown picture file extension (" + ext + ")");
}
}  // namespace

void TPicture::LoadFromFile(const AnsiString& path) {
  AnsiString ext = PictureExtension(path);
  if (ext != ".bmp" && ext != ".png") UnknownExtension(ext);
  if (ext == ".bmp") {
    bitmap_.LoadFromFile(path);
    return;
  }
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  // Decoding into a local bitmap leaves bitmap_ untouched if LoadPng throws.
  TBitmap loaded;
  vcl::LoadPng(stream, loaded);
  bitmap_.Assign(loaded);
}

void TPicture::SaveToFile(const AnsiString& path) const {
  AnsiString ext = PictureExtension(path);
  // Must come before the stream is opened: fmCreate would empty an existing file even though the
  // extension is then refused.
  if (ext != ".bmp" && ext != ".png") UnknownExtension(ext);
  if (ext == ".bmp") {
    bitmap_.SaveToFile(path);
    return;
  }
  TFileStream stream(path, fmCreate);
  vcl::SavePng(bitmap_, stream);
}
}  // namespace vcl
