#pragma once
// Inside the graphics layer: the objects behind the handles and the state of
// a device context. Only the layer's own sources include this header.
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Pixmap.h"

namespace gdi {
class TGdiObject {
 public:
  explicit TGdiObject(int kind) : Kind(kind) {}
  virtual ~TGdiObject() = default;
  const int Kind;  // OBJ_PEN, OBJ_BRUSH, ...
  bool Stock = false;
};

class TPenObject : public TGdiObject {
 public:
  TPenObject() : TGdiObject(OBJ_PEN) {}
  int Style = PS_SOLID;
  int Width = 0;
  COLORREF Color = 0;
  bool DcColour = false;  // the stock pen that draws in its context's pen colour
};

class TBrushObject : public TGdiObject {
 public:
  TBrushObject() : TGdiObject(OBJ_BRUSH) {}
  int Style = BS_SOLID;
  COLORREF Color = 0;
  int Hatch = 0;
  std::shared_ptr<TPixmap> Pattern;
  bool DcColour = false;  // the stock brush that fills with its context's brush colour
};

class TFontObject : public TGdiObject {
 public:
  TFontObject() : TGdiObject(OBJ_FONT) {}
  TFontSpec Spec;
};

class TBitmapObject : public TGdiObject {
 public:
  TBitmapObject() : TGdiObject(OBJ_BITMAP) {}
  std::unique_ptr<TPixmap> Owned;
  TPixmap* Bits = nullptr;  // null once a borrowed bitmap is let go
};

class TRegionObject : public TGdiObject {
 public:
  TRegionObject() : TGdiObject(OBJ_REGION) {}
  TRegion Region;
};

// The live object behind a handle, or null for a deleted or foreign handle.
std::shared_ptr<TGdiObject> Lookup(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle, int kind) {
  std::shared_ptr<TGdiObject> o = Lookup(handle);
  if (!o || o->Kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
HGDIOBJ Register(std::shared_ptr<TGdiObject> object);

struct TDcState {
  std::shared_ptr<TPenObject> Pen;
  std::shared_ptr<TBrushObject> Brush;
  std::shared_ptr<TFontObject> Font;
  std::shared_ptr<TBitmapObject> Bitmap;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  COLORREF DcPenColor = 0;
  COLORREF DcBrushColor = 0xFFFFFF;
  int BkMode = OPAQUE;
  int Rop2 = R2_COPYPEN;
  int FillMode = ALTERNATE;
  int GraphicsMode = GM_COMPATIBLE;
  XFORM Xform;
  POINT Position;
  POINT BrushOrg;
  std::optional<TRegion> Clip;  // device coordinates; none = whole surface

  COLORREF PenColor() const { return Pen->DcColour ? DcPenColor : Pen->Color; }
  COLORREF BrushColor(const TBrushObject& b) const { return b.DcColour ? DcBrushColor : b.Color; }
};

class TDeviceContext {
 public:
  TDcState State;
  std::vector<TDcState> Saved;
  TPixmap* FixedSurface = nullptr;  // surface contexts
  std::optional<TRect32> Band;      // device pixels a band context may write
  TTextLog* Log = nullptr;
  int64_t StyleStep = 0;  // dash position carried from one LineTo to the next

  TPixmap* Surface() const {
    if (FixedSurface) return FixedSurface;
    return State.Bitmap ? State.Bitmap->Bits : nullptr;
  }
  const TRect32* Limit() const { return Band ? &*Band : nullptr; }
};

// The context behind a handle, or null.
TDeviceContext* LookupDC(HDC dc);
TTextLog* GlobalTextLog();
}  // namespace gdi
