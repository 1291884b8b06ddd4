// Faces of the document, its page list, a page and a page's layer view.
#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "mapmodel/faces/MapFace.h"
#include "mapmodel/faces/MapLevels.h"

using namespace mapface;

TMapLevels::TMapLevels(TMapPage* page) : page_(page) {}
// Defined here rather than in the header, which only forward-declares TMapPage: releasing page_
// needs the complete type.
TMapLevels::~TMapLevels() = default;

namespace {
// Anything but a string does nothing, not even answer.
HRESULT Open(TMapDocument& d, TCallContext& call) {
  if (!call.IsString(0)) return S_OK;
  // The number from LoadFromFile is the script's answer; the HRESULT is S_OK whatever that number
  // is.
  SetVariantInt(call.Result, d.LoadFromFile(call.Text(0)));
  return S_OK;
}

// A new view for every read.
HRESULT Map(TMapPage& p, TCallContext& call) {
  // The temporary pointer lives until the end of this statement. By then SetVariantObject has
  // obtained a reference for the variant, so the view outlives the temporary.
  if (call.Result) SetVariantObject(call.Result, MakeMap<TMapLevels>(&p).Get());
  return S_OK;
}

HRESULT GetSize(TMapPage& p, TCallContext& call) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  p.GetSize(x, y, w, h);
  // This method has no inputs, so the outputs start at slot 0: X, Y, Width and Height land in the
  // script's four arguments in that order.
  AnswerStructure(call, 0, {"X", "Y", "Width", "Height"}, {x, y, w, h});
  return S_OK;
}

HRESULT GetViewCoord(TMapPage& p, TCallContext& call) {
  int32_t x = 0, y = 0;
  p.GetViewCoord(x, y);
  AnswerStructure(call, 0, {"XCoord", "YCoord"}, {x, y});
  return S_OK;
}

// Carries both coordinates out of one projection, so the pair method and the single-coordinate
// queries share ToLinear.
struct TLinear {
  int32_t X = 0, Y = 0;
};
// The projection takes the longitude first.
TLinear ToLinear(const TMapPage& p, double latitude, double longitude) {
  TLinear r;
  p.GeoToLinear(longitude, latitude, r.X, r.Y);
  return r;
}

struct TGeo {
  double Lat = 0, Lon = 0;
};
TGeo ToGeo(const TMapPage& p, int32_t x, int32_t y) {
  TGeo r;
  // The outputs are longitude first as well, so r.Lon is passed before r.Lat although the struct
  // declares them the other way round.
  p.LinearToGeo(x, y, 1.0, 1.0, r.Lon, r.Lat);
  return r;
}

HRESULT GeoToLinearCoord(TMapPage& p, TCallContext& call) {
  double lat = 0, lon = 0;
  // Scripts pass latitude in slot 0 and longitude in slot 1. Both must convert before the
  // projection runs; on a mismatch the output slots 2 and 3 keep their contents.
  if (!call.Double(0, lat) || !call.Double(1, lon)) return call.TypeMismatch();
  const TLinear r = ToLinear(p, lat, lon);
  AnswerStructure(call, 2, {"X", "Y"}, {r.X, r.Y});
  return S_OK;
}

HRESULT LinearToGeoCoord(TMapPage& p, TCallContext& call) {
  int32_t x = 0, y = 0;
  // Slots 0 and 1 are integer coordinates here, and the answer in slots 2 and 3 is a pair of
  // doubles, latitude first.
  if (!call.Int(0, x) || !call.Int(1, y)) return call.TypeMismatch();
  const TGeo r = ToGeo(p, x, y);
  AnswerStructure(call, 2, {"Lat", "Lon"}, {r.Lat, r.Lon});
  return S_OK;
}

const TMapFaceRow kDocumentRows[] = {
    Get<[](TMapDocument& d) { return &d.GetMarks(); }>("CommMarks"),
    Get<[](TMapDocument& d) { return &d.GetObjectTypes(); }>("MapMarks"),
    Get<[](TMapDocument& d) { return &d.GetPages(); }>("Pages"),
    Get<[](TMapDocument& d) { return &d.Values(); }>("Params"),
    Special<&Open>("Open", MethodForm(1)),
};

const TMapFaceRow kPagesRows[] = {
    Get<[](TMapPages& p) { return p.GetCount(); }>("Count"),
    Property<[](TMapPages& p) { return p.GetCurrentPage(); },
             [](TMapPages& p, int32_t i) { p.SetCurrentPage(i); }>("CurrentPage"),
    Get<[](TMapPages& p, int32_t i) { return p.GetPage(i); }>("Page"),
    Method<[](TMapPages& p, int32_t radius, int32_t discret) {
      // The script's answer is the page index that is current after the addition, read in a second
      // step, and not anything AddPage itself returns.
      p.AddPage(radius, discret);
      return p.GetCurrentPage();
    }>("Add"),
    Method<[](TMapPages& p, int32_t i) { p.Delete(i); }>("Delete"),
};

// GetXCoord, GetYCoord, GetLatitude and GetLongitude each run a whole conversion and keep one
// half, so a script that needs both halves saves a projection with the pair methods. As queries
// they do nothing when no result is wanted, whereas the pair methods still fill their slots.
// GetSize and GetViewCoord need functions of their own because they write into their arguments.
const TMapFaceRow kPageRows[] = {
    Property<[](TMapPage& p) { return p.GetBGColor(); }, [](TMapPage& p, int32_t c) { p.SetBGColor(c); }>(
        "BGColor"),
    Get<[](TMapPage& p) { return &p.GetLevels(); }>("Communications"),
    Get<[](TMapPage& p) { return p.Discret(); }>("Discret"),
    Special<&Map>("Map", GetForm(0)),
    Get<[](TMapPage& p) { return &p.Values(); }>("Params"),
    Get<[](TMapPage& p) { return p.Radius(); }>("Radius"),
    Property<[](TMapPage& p) { return p.GetScale(); }, [](TMapPage& p, int32_t s) { p.SetScale(s); }>("Scale"),
    Special<&GetSize>("GetSize", MethodForm(4)),
    Special<&GetViewCoord>("GetViewCoord", MethodForm(2)),
    Method<[](TMapPage& p, int32_t x, int32_t y) { p.SetViewCoord(x, y); }>("SetViewCoord"),
    Special<&GeoToLinearCoord>("GeoToLinearCoord", MethodForm(4)),
    Special<&LinearToGeoCoord>("LinearToGeoCoord", MethodForm(4)),
    Query<[](TMapPage& p, double lat, double lon) { return ToLinear(p, lat, lon).X; }>("GetXCoord"),
    Query<[](TMapPage& p, double lat, double lon) { return ToLinear(p, lat, lon).Y; }>("GetYCoord"),
    Query<[](TMapPage& p, int32_t x, int32_t y) { return ToGeo(p, x, y).Lat; }>("GetLatitude"),
    Query<[](TMapPage& p, int32_t x, int32_t y) { return ToGeo(p, x, y).Lon; }>("GetLongitude"),
};

// The view has no list of its own: each row forwards to the page, so two views of the same page
// show the same layers, and a change through one is seen through the other.
const TMapFaceRow kLevelsRows[] = {
    Get<[](TMapLevels& l) { return l.Page().GetLayersCount(); }>("Count"),
    Get<[](TMapLevels& l, int32_t i) { return l.Page().GetLayer(i); }>("Layer"),
    Method<[](TMapLevels& l) { return l.Page().AddLayer(); }>("Add"),
    Method<[](TMapLevels& l, int32_t i) { l.Page().DeleteLayer(i); }>("Delete"),
    Method<[](TMapLevels& l, int32_t i) { l.Page().InsertLayer(i); }>("Insert"),
};
}  // namespace

const TMapFace& TMapDocument::Face() const {
  // The second value selects VT_NULL for unknown members. With five rows, DISPID 6 clears the
  // result here, while the other faces in this file answer 0.
  static const TMapFace face{kDocumentRows, true};
  return face;
}

const TMapFace& TMapPages::Face() const {
  static const TMapFace face{kPagesRows};
  return face;
}

const TMapFace& TMapPage::Face() const {
  static const TMapFace face{kPageRows};
  return face;
}

// The anonymous namespace keeps this kLevelsRows apart from the table of the same name behind
// TMapCommLevels.
const TMapFace& TMapLevels::Face() const {
  static const TMapFace face{kLevelsRows};
  return face;
}
