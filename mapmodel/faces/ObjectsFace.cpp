// Faces of a layer of map objects and of a map object.
#include <algorithm>

#include "mapmodel/MapDraw.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/faces/MapFace.h"

using namespace mapface;

namespace {
// No top at the index (or no polyline): no coordinates to give.
HRESULT GetTopCoord(TMapObject& o, TCallContext& call) {
  int32_t i = 0;
  if (!call.Int(0, i)) return call.TypeMismatch();
  int32_t x = 0, y = 0;
  // Without a top the slots for X and Y keep what the script had in them, so a script has to test
  // the result for VT_NULL before it uses its variables.
  if (!o.GetTopCoord(i, x, y)) {
    ClearVariant(call.Result);
    return S_OK;
  }
  // Slot 0 is the top's index; X goes into slot 1 and Y into slot 2, which makes up the three
  // arguments the row declares.
  AnswerStructure(call, 1, {"X", "Y"}, {x, y});
  return S_OK;
}

// FindObject joins two model calls: the index found for the point goes straight into GetObject, so
// the script receives the object and not its index, or VT_NULL when GetObject yields null. Delete
// and Insert return nothing from their lambdas, so they answer VT_NULL. Visible reads any nonzero
// value as true and stores 1 or 0.
const TMapFaceRow kLayerRows[] = {
    Get<[](TMapObjects& l) { return l.GetCount(); }>("Count"),
    Get<[](TMapObjects& l, int32_t i) { return l.GetObject(i); }>("MapObject"),
    Get<[](TMapObjects& l) { return &l.LayerValues(); }>("Params"),
    Property<[](TMapObjects& l) { return l.Visible != 0; },
             [](TMapObjects& l, bool v) { l.Visible = v ? 1 : 0; }>("Visible"),
    Method<[](TMapObjects& l, int32_t type) { return l.Add(type); }>("Add"),
    Method<[](TMapObjects& l, int32_t i) { l.Delete(i); }>("Delete"),
    Method<[](TMapObjects& l, int32_t i, int32_t type) { l.Insert(i, type); }>("Insert"),
    Method<[](TMapObjects& l, int32_t x, int32_t y) { return l.GetObject(l.FindObject(x, y)); }>("FindObject"),
};

// Some properties go through setters (Color, CaptionColor, MarkIndex) and others write the field
// directly (ColorA, CaptionX, CaptionY); replacing a setter with a field write would skip whatever
// it does. LineWidth is the first byte of the line attributes and keeps the low eight bits of a
// put: 300 is stored and read back as 44, and -1 as 255. X, Y, Width and Height can only be read
// here.
const TMapFaceRow kObjectRows[] = {
    Property<[](TMapObject& o) { return o.GetColor(); }, [](TMapObject& o, int32_t c) { o.SetColor(c); }>("Color"),
    Property<[](TMapObject& o) { return o.ColorA; }, [](TMapObject& o, int32_t c) { o.ColorA = c; }>("ColorA"),
    Property<[](TMapObject& o) { return o.CaptionX; }, [](TMapObject& o, int32_t v) { o.CaptionX = v; }>(
        "CaptionX"),
    Property<[](TMapObject& o) { return o.CaptionY; }, [](TMapObject& o, int32_t v) { o.CaptionY = v; }>(
        "CaptionY"),
    Property<[](TMapObject& o) { return o.GetCaptionColor(); },
             [](TMapObject& o, int32_t c) { o.SetCaptionColor(c); }>("CaptionColor"),
    // Kept within what the raster draws, which the block's 16 bits also hold.
    Property<[](TMapObject& o) { return o.CaptionSize; },
             [](TMapObject& o, int32_t v) {
               // A put of -5 stores 0, and anything above kMaxTextHeight stores that maximum. The
               // property then answers the stored value, so a script can see that its number was
               // changed. The explicit int64_t gives the value and both bounds one type, which
               // std::clamp requires.
               o.CaptionSize = static_cast<int32_t>(std::clamp<int64_t>(v, 0, kMaxTextHeight));
             }>("CaptionSize"),
    Property<[](TMapObject& o) { return int32_t(o.LineAttrs()[0]); },
             [](TMapObject& o, int32_t w) { o.LineAttrs()[0] = static_cast<uint8_t>(w & 0xFF); }>("LineWidth"),
    Property<[](TMapObject& o) { return o.MarkIndex; }, [](TMapObject& o, int32_t i) { o.SetMarkIndex(i); }>(
        "MarkIndex"),
    Get<[](TMapObject& o) { return &o.Values(); }>("Params"),
    Get<[](TMapObject& o) { return o.Pictures(); }>("PictList"),
    Get<[](TMapObject& o) { return o.PictIndex; }>("PictIndex"),
    Get<[](TMapObject& o) { return o.GetTopsCount(); }>("TopsCount"),
    Get<[](TMapObject& o) { return o.Type(); }>("Type"),
    Get<[](TMapObject& o) { return o.X; }>("X"),
    Get<[](TMapObject& o) { return o.Y; }>("Y"),
    Get<[](TMapObject& o) { return o.Width; }>("Width"),
    Get<[](TMapObject& o) { return o.Height; }>("Height"),
    Method<[](TMapObject& o, int32_t x, int32_t y) { return o.AddTop(x, y); }>("AddTop"),
    Method<[](TMapObject& o, int32_t i, int32_t x, int32_t y) { o.InsertTop(i, x, y); }>("InsertTop"),
    Special<&GetTopCoord>("GetTopCoord", MethodForm(3)),
    Method<[](TMapObject& o, int32_t dx, int32_t dy) { o.Move(dx, dy); }>("Move"),
    Method<[](TMapObject& o, int32_t i, int32_t x, int32_t y) { o.SetTopCoord(i, x, y); }>("SetTopCoord"),
    Property<[](TMapObject& o) { return o.ConstSize != 0; },
             [](TMapObject& o, bool v) { o.ConstSize = v ? 1 : 0; }>("ConstSize"),
};
}  // namespace

const TMapFace& TMapObjects::Face() const {
  static const TMapFace face{kLayerRows};
  return face;
}

// The table is shared by objects of every Type, so a member that does not apply to one, such as
// GetTopCoord without a polyline, has to deal with that when it is called.
const TMapFace& TMapObject::Face() const {
  static const TMapFace face{kObjectRows};
  return face;
}
