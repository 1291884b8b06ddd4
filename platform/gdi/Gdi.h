#pragma once
// Device contexts and drawing objects of the window system's graphics layer,
// drawn in software into 32-bit surfaces (TPixmap, pixels 0x00RRGGBB);
// colours in and out are COLORREF (0x00BBGGRR).
// Handles are pointers the layer hands out; every call checks them, so a
// stale or foreign handle makes the call fail instead of crashing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/FontEngine.h"

namespace gdi {
class TPixmap;
}

namespace gdi {
class TGdiObject;
class TDeviceContext;
using HGDIOBJ = TGdiObject*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using HDC = TDeviceContext*;
using COLORREF = uint32_t;

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};
struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};
struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct XFORM {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Pen styles (the class library's TPenStyle follows the same order).
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6;
// Brush styles and hatches.
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// Background modes, fill modes, graphics modes.
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
constexpr int MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3;
// Binary raster operations (pen and interiors): 1..16, a truth table of pen and destination.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Ternary raster operations of the blits: bits 16..23 are the truth table of pattern, source, destination.
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                   MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
                   PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009,
                   BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
// Region combination and complexity.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr int DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204;

// Device contexts. A surface context draws straight into a bitmap that the
// caller keeps alive (a window's back buffer); a memory context draws into the
// bitmap selected into it.
HDC CreateSurfaceDC(TPixmap* surface);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// A context that draws into the surface of source with source's state (objects,
// modes, transform, clip) and never outside the device rectangle band, whatever
// clip is selected into it later. Contexts of disjoint bands of one surface may
// draw from different threads at once; they keep no text log. Null when source
// has no surface.
HDC CreateBandDC(HDC source, const RECT& band);
// The bitmap a context draws into (null when none).
TPixmap* SurfaceOf(HDC dc);
int SaveDC(HDC dc);
// level > 0: back to that level; < 0: that many levels back.
bool RestoreDC(HDC dc, int level);

// Objects. Every object is deleted by DeleteObject; one still selected into a
// context lives on until the context lets it go.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps its own copy of the bitmap.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// Always 32 bits, also for a fresh memory context (whose own bitmap is monochrome).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bitsPerPixel 1 gives a two-colour bitmap (black and white palette), anything else 32 bits.
HBITMAP CreateBitmap(int width, int height, int bitsPerPixel);
// A handle over a bitmap that stays the caller's; DeleteObject only lets go of it.
HBITMAP BitmapHandle(TPixmap* bitmap);
TPixmap* BitmapOf(HBITMAP bitmap);
HFONT CreateFontIndirect(const TFontSpec& spec);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic,
                 bool underline, bool strikeOut, int charset, int outPrecision, int clipPrecision,
                 int quality, int pitchAndFamily, const std::string& face);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, int kind);  // kind: OBJ_PEN, ...
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8;
int GetObjectType(HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);

// State.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
// The colours the stock DC_PEN (solid, one pixel) and DC_BRUSH (solid) draw
// with in this context: a drawing that changes colour for every figure
// selects them once instead of making a pen and a brush per figure.
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF GetDCBrushColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool GetCurrentPositionEx(HDC dc, POINT* position);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
// Refused outside the advanced graphics mode, as the window system does.
bool SetWorldTransform(HDC dc, const XFORM& xform);
bool ModifyWorldTransform(HDC dc, const XFORM* xform, int mode);
bool GetWorldTransform(HDC dc, XFORM* xform);

// Primitives. Coordinates are logical; the world transform maps them to device pixels.
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const POINT* points, int count);
bool Polygon(HDC dc, const POINT* points, int count);
bool PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
int FillRect(HDC dc, const RECT& rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT& rect, HBRUSH brush);
bool FillRgn(HDC dc, HRGN region, HBRUSH brush);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Regions, in device coordinates.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
bool PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
bool EqualRgn(HRGN a, HRGN b);
// Null resets the clip to the whole surface. The context keeps a copy.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// In logical coordinates: the world transform is undone.
int GetClipBox(HDC dc, RECT* box);

// Blits: the world transform's translation moves the destination.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, uint32_t rop);
// Nearest neighbour; a negative width or height mirrors.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, uint32_t rop);
bool PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop);
// Source pixels of the transparent colour leave the destination as it is.
bool TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                    int hSrc, COLORREF transparent);

// Text: the top-left of the text cell at (x, y); escapement rotates about it.
// An opaque background mode fills the cell with the background colour first.
bool TextOut(HDC dc, int x, int y, const std::string& ansiText);
constexpr unsigned ETO_OPAQUE = 2, ETO_CLIPPED = 4;
// With ETO_OPAQUE the rectangle is filled with the background colour; with
// ETO_CLIPPED the text is cut to it.
bool ExtTextOut(HDC dc, int x, int y, unsigned options, const RECT* rect, const std::string& ansiText);
bool GetTextExtentPoint32(HDC dc, const std::string& ansiText, SIZE* size);
bool GetTextMetrics(HDC dc, TFontMetrics* metrics);
TFontSpec FontSpecOf(HFONT font);

// What text calls drew, for tests that check captions without glyph pixels.
struct TTextRecord {
  std::string Text;
  int X = 0, Y = 0;     // device position of the cell's top-left
  int Angle = 0;        // tenths of a degree, counter-clockwise
  int Height = 0;       // the font's height as it was asked for
  COLORREF Color = 0;
  std::string Face;
};
using TTextLog = std::vector<TTextRecord>;
// Records this context's text calls into log (null stops).
void SetTextLog(HDC dc, TTextLog* log);
// Records every context's text calls (null stops); for tests of code that makes its own contexts.
void SetGlobalTextLog(TTextLog* log);
// Whether text drawn through the context would be recorded in a log.
bool TextLogged(HDC dc);


// System colours of the classic scheme by index (COLOR_BTNFACE = 15, ...).
COLORREF GetSysColor(int index);
}  // namespace gdi
