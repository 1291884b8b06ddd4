/*
 * Converts between geographic angles and flat map units, and keeps the ordered layers of a page
 * and the ordered pages of a list. Conversions rest on h_, the map length of 180 degrees of
 * latitude; a row at a given latitude reaches h_ times its cosine to either side. Links in levels_
 * name layers by index, so edits that renumber layers remap the links before changing layers_. A
 * new page gets the view and the editor before it becomes current and is painted. Layers and pages
 * are reference counted and can outlive their owner, which is why owners detach them.
 */
#include "mapmodel/MapPages.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapLayersEdit.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"

using namespace mapio;

namespace {
constexpr double kPi = std::numbers::pi;

// One step back into -half..half, as the projection wraps its angles.
template <class F>
F WrapAngle(F d, F half) {
  // One step only, so the input must lie within three halves: with half 90, 100 becomes -80, but
  // 300 becomes 120.
  if (d > half) return d - 2 * half;
  if (d < -half) return d + 2 * half;
  return d;
}

// Splits the absolute value and keeps the sign apart, so -0.5 still reads as negative although its
// Degrees are 0. Parts are truncated, not rounded: -2.5078125 gives Sign -1, 2 degrees, 30 minutes
// (30.46875) and 28 seconds (28.125).
TDMS ToDMS(double v) {
  TDMS r;
  r.Sign = v < 0 ? -1 : 1;
  const double a = std::fabs(v);
  // Infinity or NaN would turn the subtraction below into NaN; only Sign is set then.
  if (!std::isfinite(a)) return r;
  const double minutes = (a - std::trunc(a)) * 60;
  r.Degrees = TruncToInt(a);
  r.Minutes = TruncToInt(minutes);
  r.Seconds = TruncToInt((minutes - std::trunc(minutes)) * 60);
  return r;
}

int32_t Clamp32(int64_t v) { return TruncToInt(static_cast<double>(v)); }

// Single precision without undefined conversions: beyond its range is infinity.
float Single(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// A map coordinate shifted by a whole circumference when it lies beyond the edge.
int64_t WrapEdge(int64_t v, int64_t edge, int64_t lowEdge, int64_t span) {
  // At a pole (a rounding below zero included) there is no edge to cross.
  if (span <= 0) return v;
  // The range is open below and closed above, so the two names of one edge meet in one value: with
  // edges 100 and -100 and span 200, -100 becomes 100 and 100 stays.
  if (v > edge) return v - span;
  if (v <= lowEdge) return v + span;
  return v;
}
}  // namespace

// ---- TMapPage

TMapPage::TMapPage(TMapDocument* document) : TMapPage(document, kDefaultRadius, kDefaultDiscret) {}

TMapPage::TMapPage(TMapDocument* document, int64_t radius, int32_t discret)
    : levels_(MakeMap<TMapCommLevels>(document ? &document->GetMarks() : nullptr, this)),
      schema_(MakeMap<TParams>()),
      values_(MakeMap<TObjectParam>(schema_.Get())),
      document_(document) {
  // Declares parameter 1, the page name, which the next line fills.
  AddDefaults();
  values_->SetValue(1, "New page");
  SetRadius(radius, discret);
}

// Takes the radius as 64 bits so that an unsigned value from a stream can be checked before it is
// narrowed. The limit keeps h_ within int32_t: radius 1000 gives h_ 3141, while anything from
// about 683.5 million up, or zero and below, falls back together with its discret.
void TMapPage::SetRadius(int64_t radius, int32_t discret) {
  if (radius <= 0 || double(radius) * kPi >= 2147483648.0) {
    radius = kFallbackRadius;
    discret = kDefaultDiscret;
  }
  radius_ = static_cast<int32_t>(radius);
  discret_ = discret;
  h_ = TruncToInt(double(radius_) * kPi);
}

void TMapPage::SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height) {
  window_ = window;
  viewTop_ = top;
  viewLeft_ = left;
  viewPixelWidth_ = width;
  viewPixelHeight_ = height;
  // ViewWidth and ViewHeight depend on both pixels and scale, so they are worked out again with
  // the current scale.
  SetScale(scale_);
}

// The view's pixel size is kept and its map size derived: 800 pixels at 200 percent show 400 map
// units, at 50 percent 1600. Zero counts as 100, which also keeps the divisions valid.
void TMapPage::SetScale(int32_t percent) {
  scale_ = percent == 0 ? 100 : percent;
  ViewWidth = Clamp32(int64_t(viewPixelWidth_) * 100 / scale_);
  ViewHeight = Clamp32(int64_t(viewPixelHeight_) * 100 / scale_);
}

// Wraps y first, because the width of the row that x wraps in depends on it. With h_ 1000, y 700
// becomes -300; that row reaches 587 to either side, so x 600 becomes -574.
void TMapPage::SetViewCoord(int32_t x, int32_t y) {
  const int64_t h = h_, half = h_ / 2;
  const int64_t y1 = WrapEdge(y, half, -half, h);
  const int64_t c = h > 0 ? TruncToInt(std::cos(double(y1) * kPi / double(h)) * double(h)) : 0;
  ViewX = Clamp32(WrapEdge(x, c, -c, 2 * c));
  ViewY = Clamp32(y1);
}

// The row width uses the cosine of the true latitude, not of its distance from Lat0. With h_ 3141
// and both origins 0, latitude 60 gives y 1047 and longitude 90 gives x 785, half of the row's
// half width of 1570.5.
void TMapPage::GeoToLinear(double lon, double lat, int32_t& x, int32_t& y) const {
  const float dlat = WrapAngle(Single(lat) - Lat0, 90.0f);
  y = TruncToInt(double(dlat) / 180.0 * h_);
  const float dlon = WrapAngle(Single(lon) - Lon0, 180.0f);
  x = TruncToInt(std::cos(double(Single(lat)) * kPi / 180.0) * h_ * double(dlon) / 180.0);
}

void TMapPage::GeoDMSToLinear(double lonDeg, double lonMin, double lonSec, double latDeg, double latMin,
                              double latSec, int32_t& x, int32_t& y) const {
  // The sign comes from the degrees alone.
  auto angle = [](double d, double m, double s) { return (d < 0 ? -1 : 1) * (std::fabs(d) + m / 60 + s / 3600); };
  GeoToLinear(angle(lonDeg, lonMin, lonSec), angle(latDeg, latMin, latSec), x, y);
}

// Reverses GeoToLinear, with kx and ky scaling the angular offsets before Lon0 and Lat0 are added.
// Latitude comes first, since the row width c needed for the longitude follows from it. Truncated
// map units don't come back exactly: x 785 on the row at latitude 60 with h_ 3141 gives about
// 89.97, not 90.
void TMapPage::LinearToGeo(int32_t x, int32_t y, double kx, double ky, double& lon, double& lat) const {
  // A page with h_ 0 would otherwise divide by zero.
  const double h = h_ > 0 ? h_ : 1;
  const int64_t y1 = WrapEdge(y, h_ / 2, -(h_ / 2), h_);
  const float la = WrapAngle(Single(double(y1) * 180.0 / h * ky + Lat0), 90.0f);
  const double c = std::cos(double(la) * kPi / 180.0) * h;
  int64_t x1 = x;
  // At a pole (c rounded to zero or below) there is no edge to cross.
  if (c > 0 && x > c)
    x1 = TruncToInt(x - 2 * c);
  else if (c > 0 && x <= -c)
    x1 = TruncToInt(x + 2 * c);
  // Below one map unit the circle of latitude is a point (the poles).
  const double l = std::fabs(c) >= 1 ? double(x1) * 180.0 / c : 180.0;
  const float lo = WrapAngle(Single(l * kx + Lon0), 180.0f);
  lon = lo;
  lat = la;
}

// Wraps y over the full circumference of 2 * h_, then the angle into -90..90. With h_ 3141 and
// Lat0 0, y 4000 becomes -2282, about -130.8 degrees, and ends near 49.2.
TDMS TMapPage::GetLatitudeDMS(int32_t y) const {
  const double h = h_ > 0 ? h_ : 1;
  const int64_t y1 = WrapEdge(y, h_, -int64_t(h_), 2 * int64_t(h_));
  return ToDMS(WrapAngle(double(y1) * 180.0 / h + Lat0, 90.0));
}

TDMS TMapPage::GetLongitudeDMS(int32_t x, int32_t y) const {
  const double h = h_ > 0 ? h_ : 1;
  const int64_t y1 = WrapEdge(y, h_, -int64_t(h_), 2 * int64_t(h_));
  const double lat = WrapAngle(double(y1) * 180.0 / h + Lat0, 90.0);
  // Truncated to whole units, so a row narrower than one unit gives 0; the wrap then leaves x
  // alone and the division below is skipped.
  const int64_t c = TruncToInt(std::cos(lat * kPi / 180.0) * h);
  const int64_t x1 = WrapEdge(x, c, -c, 2 * c);
  const double lon = c != 0 ? double(x1) * 180.0 / double(c) + Lon0 : 180.0 + Lon0;
  return ToDMS(WrapAngle(lon, 180.0));
}

TMapPage::~TMapPage() {
  // Only what is held elsewhere outlives the page and must let go of it.
  if (levels_->RefCount() > 1) levels_->Detach();
  for (const auto& layer : layers_)
    if (layer->RefCount() > 1) layer->Detach();
}

// Adds only ids that are not there yet, so definitions read from a stream stay as they are. It
// runs again after loading to fill in what the stream lacked.
void TMapPage::AddDefaults() {
  if (!schema_->GetParamById(0)) schema_->Add(0, "PageKey", ptString);
  if (!schema_->GetParamById(1)) schema_->Add(1, "PageName", ptString);
  if (!schema_->GetParamById(2)) schema_->Add(2, "Adjustment X", ptInteger);
  if (!schema_->GetParamById(3)) schema_->Add(3, "Adjustment Y", ptInteger);
  values_->EnsureParams();
}

TMapObjects* TMapPage::GetLayer(int index) const {
  if (index < 0 || index >= GetLayersCount()) return nullptr;
  return layers_[static_cast<size_t>(index)].Get();
}

TMapObjects* TMapPage::GetCurrentLayer() const { return GetLayer(CurrentLayer); }

int TMapPage::IndexOfLayer(const TMapObjects* layer) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i].Get() == layer) return static_cast<int>(i);
  return -1;
}

// Appending shifts no existing index, so no links need remapping.
int TMapPage::AddLayer() {
  mapmodel::GeometryChanged();
  layers_.push_back(MakeMap<TMapObjects>(document_, this));
  NotifyLayersEditor();
  return GetLayersCount() - 1;
}

int TMapPage::InsertLayer(int index) {
  const int count = GetLayersCount();
  if (index < 0 || index > count) return -1;
  // Arguments are the old index, its new index, the shift, and the last and first index shifted.
  // Inserting at 1 among three layers moves links to 1 and 2 on to 2 and 3; no single layer is
  // renumbered apart, hence the -1 pair.
  levels_->RemapLayerLinks(-1, -1, +1, count - 1, index);
  mapmodel::GeometryChanged();
  layers_.insert(layers_.begin() + index, MakeMap<TMapObjects>(document_, this));
  NotifyLayersEditor();
  return index;
}

void TMapPage::DeleteLayer(int index) {
  const int count = GetLayersCount();
  if (index < 0 || index >= count) return;
  // Links to the deleted layer become -1, and those to later layers drop by one.
  levels_->RemapLayerLinks(index, -1, -1, count - 1, index + 1);
  // Others may still hold the layer after the erase, so it must stop reaching this page first.
  layers_[static_cast<size_t>(index)]->Detach();
  mapmodel::GeometryChanged();
  layers_.erase(layers_.begin() + index);
  NotifyLayersEditor();
}

int TMapPage::MoveLayerUp(int index) {
  if (index < 0 || index >= GetLayersCount() - 1) return index;
  // A swap renumbers two layers: index becomes index + 1, and its neighbour, the whole shifted
  // range, drops by one.
  levels_->RemapLayerLinks(index, index + 1, -1, index + 1, index + 1);
  mapmodel::GeometryChanged();
  std::swap(layers_[static_cast<size_t>(index)], layers_[static_cast<size_t>(index) + 1]);
  NotifyLayersEditor();
  return index + 1;
}

int TMapPage::MoveLayerDown(int index) {
  if (index < 1 || index >= GetLayersCount()) return index;
  levels_->RemapLayerLinks(index, index - 1, +1, index - 1, index - 1);
  mapmodel::GeometryChanged();
  std::swap(layers_[static_cast<size_t>(index)], layers_[static_cast<size_t>(index) - 1]);
  NotifyLayersEditor();
  return index - 1;
}

int TMapPage::GetObjectsCount() const {
  int count = 0;
  for (const auto& layer : layers_) count += layer->GetCount();
  return count;
}

// Searches backwards, so the object drawn last wins. Inside the view only the objects of the last
// painting are tried, with no fallback to the full list; elsewhere every object of the layer is.
template <class Test>
TMapObject* TMapPage::FindInCurrentLayer(int32_t x, int32_t y, Test test) const {
  const TMapObjects* layer = GetCurrentLayer();
  if (!layer || !layer->Visible) return nullptr;
  const bool inView = ViewX < x && int64_t(x) < int64_t(ViewX) + ViewWidth && ViewY < y &&
                      int64_t(y) < int64_t(ViewY) + ViewHeight;
  if (inView) {
    const auto& drawn = layer->DrawnObjects();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
      if (test(*it)) return *it;
    return nullptr;
  }
  for (int i = layer->GetCount() - 1; i >= 0; --i) {
    TMapObject* object = layer->GetObject(i);
    if (test(object)) return object;
  }
  return nullptr;
}

TMapObject* TMapPage::FindVisibleObject(int32_t x, int32_t y, const TMapObject* except) const {
  return FindInCurrentLayer(x, y, [&](TMapObject* o) { return o != except && o->HitTest(x, y); });
}

TMapObject* TMapPage::FindTop(int32_t x, int32_t y, int& top) const {
  top = -1;
  TMapObject* found = FindInCurrentLayer(x, y, [&](TMapObject* o) {
    // The test writes top as it goes; the type check comes first so that other objects leave it
    // alone.
    return o->Type() == otPolyline && (top = o->TopAt(x, y)) >= 0;
  });
  if (!found) top = -1;
  return found;
}

// Bounding box of objects and lines, in 64 bits because position plus size can overflow. The first
// extent replaces the zeros, so the origin isn't drawn in: 100..120 with -30..20 gives x -30 and w
// 150. An empty page gives all zeros.
void TMapPage::GetSize(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  bool any = false;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  auto take = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    if (!any) {
      left = l, top = t, right = r, bottom = b;
      any = true;
      return;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  };
  for (const auto& layer : layers_)
    for (int i = 0; i < layer->GetCount(); ++i) {
      const TMapObject* o = layer->GetObject(i);
      // A polyline without tops has no place yet.
      if (o->Type() == otPolyline && o->GetTopsCount() == 0) continue;
      take(o->X, o->Y, int64_t(o->X) + o->Width, int64_t(o->Y) + o->Height);
    }
  for (int l = 0; l < levels_->GetCount(); ++l) {
    const TMapComms* level = levels_->GetLevel(l);
    for (int c = 0; c < level->GetCount(); ++c) {
      const TMapComm* line = level->GetComm(c);
      if (line->GetNodesCount() == 0) continue;
      take(line->X, line->Y, int64_t(line->X) + line->Width, int64_t(line->Y) + line->Height);
    }
  }
  x = Clamp32(left);
  y = Clamp32(top);
  w = Clamp32(right - left);
  h = Clamp32(bottom - top);
}

void TMapPage::ClearLayers() {
  mapmodel::GeometryChanged();
  for (const auto& layer : layers_) layer->Detach();
  layers_.clear();
  CurrentLayer = -1;
}

int64_t TMapPage::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  const TBlock b = ReadBlock(s, pos, limit);
  // A foreign tag leaves the page unchanged.
  if (b.Tag != kPageBlockV1 && b.Tag != kPageBlock) return Finish(s, b);
  const int64_t radius = ReadU32(s);
  const int32_t discret = ReadI32(s);
  SetRadius(radius, discret);
  int64_t next = b.Payload + 8;
  if (b.Tag == kPageBlock) {
    // An angle that is no number would spoil every position on the page.
    const float lat0 = ReadF32(s), lon0 = ReadF32(s);
    Lat0 = std::isfinite(lat0) ? lat0 : 0;
    Lon0 = std::isfinite(lon0) ? lon0 : 0;
    next += 8;
  }
  // Values are read against the schema, so the schema must be loaded first.
  next = schema_->LoadFromStream(s, next, b.End);
  next = values_->LoadFromStream(s, next, b.End);
  AddDefaults();
  ClearLayers();
  s.SetPosition(next);
  // The stored count is only an upper bound: the loop also stops when no further block fits.
  const uint32_t count = b.Left(next) >= 4 ? ReadU32(s) : 0;
  next = std::min(next + 4, b.End);
  for (uint32_t i = 0; i < count && HasBlock(next, b.End); ++i) {
    CurrentLayer = AddLayer();
    next = GetLayer(CurrentLayer)->LoadFromStream(s, next, b.End);
  }
  levels_->LoadFromStream(s, next, b.End);
  return Finish(s, b);
}

void TMapPage::SetLayersEditor(TMapLayersEdit* editor) {
  layersEdit_ = editor;
  levels_->SetLayersEditor(editor);
}

void TMapPage::NotifyLayersEditor() {
  // The editor may be showing another page, so it is given its own page again rather than this
  // one.
  if (layersEdit_) layersEdit_->SetPage(layersEdit_->GetPage());
}

void TMapPage::Detach() {
  SetLayersEditor(nullptr);
  document_ = nullptr;
  levels_->DetachMarks();
  // Layers keep their page pointer here, because the page itself lives on.
  for (const auto& layer : layers_) layer->DetachDocument();
}

// ---- TMapPages

TMapPages::~TMapPages() {
  for (const auto& page : pages_)
    if (page->RefCount() > 1) page->Detach();
}

TMapPage* TMapPages::GetPage(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return pages_[static_cast<size_t>(index)].Get();
}

int TMapPages::Append(TMapPtr<TMapPage> page) {
  page->SetView(window_, viewTop_, viewLeft_, viewWidth_, viewHeight_);
  page->SetLayersEditor(layersEdit_);
  pages_.push_back(page);
  SetCurrentPage(GetCount() - 1);
  return current_;
}

int TMapPages::Add() { return Append(MakeMap<TMapPage>(document_)); }

int TMapPages::AddPage(int64_t radius, int32_t discret) {
  return Append(MakeMap<TMapPage>(document_, radius, discret));
}

// Deleting from the end shifts no remaining page; current_ ends at -1.
void TMapPages::Clear() {
  while (GetCount() > 0) Delete(GetCount() - 1);
}

void TMapPages::SetView(HWND window, int32_t top, int32_t left, int32_t width, int32_t height) {
  window_ = window;
  viewTop_ = top;
  viewLeft_ = left;
  viewWidth_ = width;
  viewHeight_ = height;
  for (const auto& page : pages_) page->SetView(window, top, left, width, height);
}

int64_t TMapPages::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  // Runs before the tag check, so a foreign block leaves the list empty.
  Clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kPagesBlock) return Finish(s, b);
  int64_t next = b.Payload;
  while (HasBlock(next, b.End)) next = GetPage(Add())->LoadFromStream(s, next, b.End);
  return Finish(s, b);
}

void TMapPages::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  pages_[static_cast<size_t>(index)]->Detach();
  pages_.erase(pages_.begin() + index);
  // The last remaining page becomes current, or -1 when none is left.
  SetCurrentPage(GetCount() - 1);
}

void TMapPages::SetCurrentPage(int index) {
  if (index < -1 || index >= GetCount()) return;
  current_ = index;
  if (index == -1) return;
  GetPage(index)->Paint();
  if (layersEdit_) layersEdit_->SetPage(GetPage(index));
}

void TMapPages::SetLayersEditor(TMapLayersEdit* editor) {
  layersEdit_ = editor;
  for (const auto& page : pages_) page->SetLayersEditor(editor);
}

void TMapPages::Detach() {
  layersEdit_ = nullptr;
  document_ = nullptr;
  for (const auto& page : pages_) page->Detach();
}
