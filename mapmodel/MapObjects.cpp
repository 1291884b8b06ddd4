/*
 * Keeps a layer's map objects (cell grids, polylines, symbol instances and picture sets), with
 * their editing, hit tests and block storage. A symbol instance finds its symbol by index in the
 * document's type layer and takes its size and picture from there. Moving or resizing an object
 * bumps the geometry stamp, except when a colour is only lent for drawing. A layer remaps the
 * links in its page's levels before it inserts or deletes, while the old indexes still hold.
 * Loading picks a reader by object type, and each reader takes the fields in exactly the order
 * SaveToStream writes them.
 */
#include "mapmodel/MapObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapPages.h"

using namespace mapio;

namespace {
// Cell grids larger than this are refused as memory the system does not have.
constexpr int64_t kMaxCellBytes = int64_t(1) << 27;
// Pixels of a cell bitmap.
constexpr int64_t kMaxCellPixels = int64_t(1) << 24;

// Reads the picture index kept in a colour's top byte: 0x03000000 gives 3. The value 255 stands
// for no picture and becomes -1, so a colour of -1 picks none.
int32_t TopByteIndex(int32_t c) {
  const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(c) >> 24);
  return p == 255 ? -1 : p;
}

// Callers pass 64-bit differences of 32-bit coordinates, which cannot overflow here.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// An object something else still holds (or whose values it holds) outlives
// its layer and must let go of it; the others go with the layer untouched.
bool HeldElsewhere(TMapObject& o) { return o.RefCount() > 1 || o.Values().RefCount() > 1; }
}  // namespace

// ---- TMapObject

TMapObject::TMapObject(TMapPage* page, TParams* schema, int32_t type, TMapObjects* typeLayer)
    : type_(type), typeLayer_(typeLayer), schema_(schema), values_(MakeMap<TObjectParam>(schema)), page_(page) {
  // The picture list has to exist before SetColor, which reads its count for this type.
  if (type_ == otPictures) pictures_ = MakeMap<TMapMarks>();
  SetColor(-1);
}

// Null without a type layer, for a negative index, or for one past the layer's end, which
// GetObject turns down. Callers must be ready for null.
TMapObject* TMapObject::Symbol() const {
  if (!typeLayer_ || MarkIndex < 0) return nullptr;
  return typeLayer_->GetObject(MarkIndex);
}

// Makes picture p the current one and gives the object that picture's extent. A negative p, or one
// that names no mark, changes PictIndex only and keeps the size.
void TMapObject::TakePictureSize(const TMapMarks* pictures, int32_t p, bool notify) {
  PictIndex = p;
  if (p < 0) return;
  const TMapMark* mark = pictures->GetMark(p);
  if (!mark) return;
  int32_t w = Width, h = Height;
  mark->GetExtent(w, h);
  // Announced only when the size really differs, so a mere change of colour does not force kept
  // extents to be made again.
  if (notify && (w != Width || h != Height)) mapmodel::GeometryChanged();
  Width = w;
  Height = h;
}

void TMapObject::SetColor(int32_t c) { ApplyColor(c, true); }

// A symbol instance lends its colour to the symbol while it draws and puts
// every field back after: nothing moves for good, so nothing is announced.
void TMapObject::LendColor(int32_t c) { ApplyColor(c, false); }

// The colour's top byte also chooses a picture: 0x02000000 selects picture 2 of a picture set or
// of the symbol behind an instance. An index beyond a picture set's count leaves its current
// picture, while a symbol instance falls back to -1.
void TMapObject::ApplyColor(int32_t c, bool notify) {
  color_ = c;
  const int32_t p = TopByteIndex(c);
  if (type_ == otPictures) {
    if (p < pictures_->GetCount()) TakePictureSize(pictures_.Get(), p, notify);
    return;
  }
  if (type_ != otSymbol) return;
  const TMapObject* symbol = Symbol();
  if (symbol && symbol->Type() == otPictures && p < symbol->Pictures()->GetCount())
    TakePictureSize(symbol->Pictures(), p, notify);
  else
    PictIndex = -1;
}

int32_t TMapObject::GetColor() const {
  if (type_ != otPictures) return color_;
  // A picture set reports its current index in the top byte and no colour below it. No picture,
  // -1, comes out as 0xFF000000.
  return static_cast<int32_t>(static_cast<uint32_t>(PictIndex) << 24);
}

void TMapObject::SetPosition(int32_t x, int32_t y) {
  // A polyline's X and Y are derived from its tops, so it is shifted with Move instead.
  if (type_ == otPolyline) return;
  mapmodel::GeometryChanged();
  X = x;
  Y = y;
}

void TMapObject::Move(int32_t dx, int32_t dy) {
  if (type_ != otPolyline) {
    mapmodel::GeometryChanged();
    X = Wrap(int64_t(X) + dx);
    Y = Wrap(int64_t(Y) + dy);
    return;
  }
  for (mapgeo::TPoint& p : tops_) {
    p.X = Wrap(int64_t(p.X) + dx);
    p.Y = Wrap(int64_t(p.Y) + dy);
  }
  // The box follows the shifted tops, and this call also announces the change.
  RecomputeTopBounds();
}

// Stores the index for any type, but only a symbol instance takes over the symbol's size. An index
// that names no symbol gives it a size of zero. SetColor has to come after this if the colour is
// to pick one of the new symbol's pictures.
void TMapObject::SetMarkIndex(int32_t i) {
  MarkIndex = i;
  if (type_ != otSymbol) return;
  mapmodel::GeometryChanged();
  const TMapObject* symbol = Symbol();
  Width = symbol ? symbol->Width : 0;
  Height = symbol ? symbol->Height : 0;
}

// Tells whether there is anything to show: one set cell, two tops, or one picture is enough. For a
// symbol instance any index but -1 counts, whether or not a symbol is found under it.
bool TMapObject::HasContent() const {
  switch (type_) {
    case otCells:
      return std::any_of(cells_.begin(), cells_.end(), [](uint8_t b) { return b != 0; });
    case otPolyline:
      return tops_.size() >= 2;
    case otSymbol:
      return MarkIndex != -1;
    case otPictures:
      return pictures_->GetCount() > 0;
    default:
      return false;
  }
}

void TMapObject::ClearContent() {
  switch (type_) {
    case otCells:
      // The grid keeps its size and only its cells are unset.
      std::fill(cells_.begin(), cells_.end(), uint8_t(0));
      break;
    case otPolyline:
      tops_.clear();
      RecomputeTopBounds();
      break;
    case otSymbol:
      MarkIndex = -1;
      break;
    case otPictures:
      PictIndex = -1;
      pictures_->Clear();
      break;
    default:
      break;
  }
}

// Packs the caption size into the low 16 bits and the constant-size flag into the top bit: size 12
// with the flag gives 0x8000000C. SetCaptionSizeWord undoes this and drops the bits between.
uint32_t TMapObject::GetCaptionSizeWord() const {
  return (static_cast<uint32_t>(CaptionSize) & 0xFFFF) | (ConstSize ? 0x80000000u : 0);
}

void TMapObject::SetCaptionSizeWord(uint32_t w) {
  CaptionSize = static_cast<int32_t>(w & 0xFFFF);
  ConstSize = static_cast<uint8_t>(w >> 31);
}

// ---- cells

int TMapObject::SetCellSize(int32_t w, int32_t h) {
  if (type_ != otCells) return 0;
  mapmodel::GeometryChanged();
  // The old grid goes first, so a refused size leaves the object with an empty grid and not with
  // the former one.
  cells_.clear();
  words_ = rows_ = 0;
  Width = Height = 0;
  if (w < 0 || h < 0) return 1;
  // Each row is padded to whole 32-bit words: 33 cells take 2 words, or 8 bytes.
  const int64_t words = (int64_t(w) + 31) / 32;
  const int64_t bytes = words * 4 * h;
  if (bytes > kMaxCellBytes) return 1;
  try {
    cells_.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // Set only once the memory is there, so words_ and rows_ never describe more than cells_ holds.
  // The bounds checks in SetCell and GetCell depend on that.
  words_ = static_cast<int32_t>(words);
  rows_ = h;
  Width = w;
  Height = h;
  return 0;
}

// Rows are stored bottom up: with 10 rows, y 0 starts at stored row 9. The caller has to keep y
// within 0 and rows_ - 1, as nothing is checked here.
uint8_t* TMapObject::CellRow(int32_t y) {
  return cells_.data() + static_cast<size_t>(rows_ - y - 1) * static_cast<size_t>(words_) * 4;
}

#ifndef NUVO_MAPMODEL_READONLY
void TMapObject::ResizeCells(int32_t w, int32_t h) {
  if (type_ != otCells) return;
  // A copy is needed because SetCellSize empties the grid before it makes the new one.
  const std::vector<uint8_t> old = cells_;
  const int32_t oldWords = words_, oldRows = rows_;
  if (SetCellSize(w, h) != 0) return;
  const size_t keep = static_cast<size_t>(std::min(oldWords, words_)) * 4;
  for (int32_t y = 0; y < std::min(oldRows, rows_); ++y) {
    const uint8_t* from = old.data() + static_cast<size_t>(oldRows - y - 1) * static_cast<size_t>(oldWords) * 4;
    // Rows are matched by y and not by storage place, so the top left part of the picture stays
    // where it was when the height changes.
    std::memcpy(CellRow(y), from, keep);
  }
  // Kept words may carry cells beyond the new width: they are no cells any more.
  for (int32_t y = 0; y < rows_; ++y)
    for (int32_t x = w; x < words_ * 32; ++x) SetCell(x, y, false);
}
#endif

// Sets or clears one cell and ignores places outside the stored grid. The leftmost cell is the
// highest bit of its byte: x 10 is bit 0x20 of byte 1. The limit is the padded row, not Width.
void TMapObject::SetCell(int32_t x, int32_t y, bool on) {
  if (x < 0 || y < 0 || int64_t(x) >= int64_t(words_) * 32 || y >= rows_) return;
  uint8_t& byte = CellRow(y)[x / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  byte = on ? (byte | bit) : (byte & ~bit);
}

// Anything outside the stored grid reads as unset, so callers need no bounds check of their own.
bool TMapObject::GetCell(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || int64_t(x) >= int64_t(words_) * 32 || y >= rows_) return false;
  const uint8_t* row = cells_.data() + static_cast<size_t>(rows_ - y - 1) * static_cast<size_t>(words_) * 4;
  return (row[x / 8] & (0x80 >> (x % 8))) != 0;
}

#ifndef NUVO_MAPMODEL_READONLY
// Walks the longer axis one cell at a time and computes the other coordinate, so the line has no
// gaps. From (0,0) to (10,4) it steps through x, and x 5 sets y 2.
void TMapObject::SetCellLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (type_ != otCells) return;
  const int64_t minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const int64_t minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (maxY - minY >= maxX - minX) {
    // The height is at least the width here, so equal y values mean equal x values too. Leaving
    // now avoids a division by zero in the slope.
    if (y1 == y2) {  // both ends in one cell
      SetCell(x1, y1, true);
      return;
    }
    const float k = (float(x2) - float(x1)) / (float(y2) - float(y1));
    // Cells outside the grid are never set, so the walk stays inside it.
    for (int64_t y = std::max<int64_t>(minY, 0); y <= std::min<int64_t>(maxY, rows_ - 1); ++y)
      SetCell(TruncToInt(double(y) * k + (double(x1) - double(y1) * k)), static_cast<int32_t>(y), true);
    return;
  }
  const float k = (float(y2) - float(y1)) / (float(x2) - float(x1));
  for (int64_t x = std::max<int64_t>(minX, 0); x <= std::min<int64_t>(maxX, int64_t(words_) * 32 - 1); ++x)
    SetCell(static_cast<int32_t>(x), TruncToInt(double(x) * k + (double(y1) - double(x1) * k)), true);
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
// Draws the four sides only, each starting where the last one ended. The corners are set twice,
// which changes nothing.
void TMapObject::SetCellRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SetCellLine(x1, y1, x2, y1);
  SetCellLine(x2, y1, x2, y2);
  SetCellLine(x2, y2, x1, y2);
  SetCellLine(x1, y2, x1, y1);
}
#endif

// Spreads from the start to the four neighbours of each cell, stopping at set cells and at the
// grid's Width and Height. With a page given, a visible object found there other than this one is
// a border as well.
void TMapObject::FloodFill(int32_t x, int32_t y, TMapPage* clip) {
  if (type_ != otCells || x < 0 || y < 0 || x >= Width || y >= Height) return;
  auto enter = [&](int32_t nx, int32_t ny) {
    if (GetCell(nx, ny)) return false;
    // The area being filled is no border of itself.
    if (clip && clip->FindVisibleObject(Wrap(int64_t(X) + nx), Wrap(int64_t(Y) + ny), this)) return false;
    // The cell is set when it is queued and not when it is taken out, so two neighbours cannot
    // both queue it and the fill comes to an end.
    SetCell(nx, ny, true);
    return true;
  };
  std::deque<mapgeo::TPoint> queue{{x, y}};
  while (!queue.empty()) {
    const mapgeo::TPoint c = queue.front();
    queue.pop_front();
    if (c.X + 1 < Width && enter(c.X + 1, c.Y)) queue.push_back({c.X + 1, c.Y});
    if (c.X - 1 >= 0 && enter(c.X - 1, c.Y)) queue.push_back({c.X - 1, c.Y});
    if (c.Y + 1 < Height && enter(c.X, c.Y + 1)) queue.push_back({c.X, c.Y + 1});
    if (c.Y - 1 >= 0 && enter(c.X, c.Y - 1)) queue.push_back({c.X, c.Y - 1});
  }
}

#ifndef NUVO_MAPMODEL_READONLY
void TMapObject::FloodFillCells(int32_t x, int32_t y) { FloodFill(x, y, nullptr); }

void TMapObject::FloodFillCellsClipped(int32_t x, int32_t y, TMapPage* page) {
  // Without a page nothing is filled, because a null clip would mean a fill without borders from
  // other objects.
  if (page) FloodFill(x, y, page);
}
#endif

// Builds one pixel per cell, with row 0 at the top. The result is an empty bitmap for other types,
// for an empty grid and for more than kMaxCellPixels cells, so 4096 by 4096 is the largest square.
// Callers must test for Empty.
vcl::TBitmap TMapObject::CreateCellBitmap(vcl::TColor clearColor, vcl::TColor setColor) const {
  vcl::TBitmap bitmap;
  if (type_ != otCells || Width <= 0 || Height <= 0 || int64_t(Width) * Height > kMaxCellPixels) return bitmap;
  bitmap.SetSize(Width, Height);
  const uint32_t clear = gdi::ToStored(static_cast<uint32_t>(clearColor));
  const uint32_t set = gdi::ToStored(static_cast<uint32_t>(setColor));
  for (int32_t y = 0; y < Height; ++y) {
    uint32_t* line = bitmap.Scanline(y);
    for (int32_t x = 0; x < Width; ++x) line[x] = GetCell(x, y) ? set : clear;
  }
  return bitmap;
}

// ---- tops

void TMapObject::RecomputeTopBounds() {
  mapmodel::GeometryChanged();
  if (tops_.empty()) {
    // Without tops the box shrinks to nothing at the origin, so no old extent is left behind.
    X = Y = Width = Height = 0;
    return;
  }
  int32_t minX = tops_[0].X, maxX = tops_[0].X, minY = tops_[0].Y, maxY = tops_[0].Y;
  for (const mapgeo::TPoint& p : tops_) {
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  X = minX;
  Y = minY;
  // Two 32-bit coordinates can lie further apart than an int32_t holds, so the difference is taken
  // in 64 bits first.
  Width = Wrap(int64_t(maxX) - minX);
  Height = Wrap(int64_t(maxY) - minY);
}

int TMapObject::AddTop(int32_t x, int32_t y) {
  if (type_ != otPolyline) return -1;
  tops_.push_back({x, y});
  RecomputeTopBounds();
  return GetTopsCount() - 1;
}

int TMapObject::InsertTop(int i, int32_t x, int32_t y) {
  // An index equal to the count is accepted and appends the top.
  if (type_ != otPolyline || i < 0 || i > GetTopsCount()) return -1;
  tops_.insert(tops_.begin() + i, mapgeo::TPoint{x, y});
  RecomputeTopBounds();
  return i;
}

void TMapObject::DeleteTop(int i) {
  if (type_ != otPolyline || i < 0 || i >= GetTopsCount()) return;
  tops_.erase(tops_.begin() + i);
  RecomputeTopBounds();
}

void TMapObject::SetTopCoord(int i, int32_t x, int32_t y) {
  if (type_ != otPolyline || i < 0 || i >= GetTopsCount()) return;
  tops_[static_cast<size_t>(i)] = {x, y};
  RecomputeTopBounds();
}

// On false x and y are left as they were.
bool TMapObject::GetTopCoord(int i, int32_t& x, int32_t& y) const {
  if (type_ != otPolyline || i < 0 || i >= GetTopsCount()) return false;
  x = tops_[static_cast<size_t>(i)].X;
  y = tops_[static_cast<size_t>(i)].Y;
  return true;
}

// Finds the first top within 2 units of the point on both axes, or -1. Where tops lie close
// together the lower index wins.
int TMapObject::TopAt(int32_t x, int32_t y) const {
  if (type_ != otPolyline) return -1;
  for (size_t i = 0; i < tops_.size(); ++i)
    if (Abs64(int64_t(x) - tops_[i].X) < 3 && Abs64(int64_t(y) - tops_[i].Y) < 3) return static_cast<int>(i);
  return -1;
}

#ifndef NUVO_MAPMODEL_READONLY
// Turns a two-top line into a rectangle whose depth is the distance of (px, py) from that line.
// Tops (0,0) and (10,0) with the point (4,5) give d 5 and add (10,5) and (0,5). The sign of d
// decides on which side the rectangle lies.
void TMapObject::CompleteRectangle(int32_t px, int32_t py) {
  if (type_ != otPolyline || tops_.size() != 2) return;
  const mapgeo::TPoint p1 = tops_[0], p2 = tops_[1];
  const float dx = float(int64_t(p2.X) - p1.X), dy = float(int64_t(p2.Y) - p1.Y);
  const float len = std::sqrt(dx * dx + dy * dy);
  // Two equal tops give no side to build on.
  if (!(len > 0) || !std::isfinite(len)) return;
  const float d = ((float(py) - float(p2.Y)) * dx + (float(p2.X) - float(px)) * dy) / len;
  const int32_t x3 = TruncToInt(double(p2.X) - double(TruncToInt(dy * d)) / len);
  const int32_t y3 = TruncToInt(double(TruncToInt(dx * d)) / len + double(p2.Y));
  AddTop(x3, y3);
  // The last top is the third less the first side, which keeps opposite sides parallel.
  AddTop(TruncToInt(double(x3) - dx), TruncToInt(double(y3) - dy));
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
void TMapObject::AddTopOrthogonal(int32_t px, int32_t py) {
  if (type_ != otPolyline) return;
  if (tops_.empty()) {
    AddTop(px, py);
    return;
  }
  const mapgeo::TPoint last = tops_.back();
  // The axis with the larger offset wins, and a tie runs horizontally: from (0,0) a point at
  // (10,4) adds (10,0).
  if (Abs64(int64_t(px) - last.X) >= Abs64(int64_t(py) - last.Y))
    AddTop(px, last.Y);
  else
    AddTop(last.X, py);
}
#endif

// ---- hit test

bool TMapObject::HitTest(int32_t x, int32_t y) const {
  // Both edges count as inside, so X 10 with Width 5 takes in 10 to 15. The sums are made in 64
  // bits because X + Width may pass the 32-bit range.
  const bool inBox = X <= x && int64_t(x) <= int64_t(X) + Width && Y <= y && int64_t(y) <= int64_t(Y) + Height;
  switch (type_) {
    case otCells:
    case otSymbol:
      return inBox;
    case otPolyline: {
      const int32_t lw = LineWidth();
      // Lines up to 6 wide can be hit within 3 units, so that thin ones can still be picked. Wider
      // ones use half their width.
      const int32_t hw = lw > 6 ? lw / 2 : 3;
      // Width 0 with three tops or more is a filled area and is hit anywhere inside. Everything
      // else is hit near its segments, without the box test, since the band reaches beyond the
      // box.
      if (lw != 0 || tops_.size() < 3) return mapgeo::InSegmentBands(tops_, hw, x, y);
      return inBox && mapgeo::InPolygon(tops_, x, y);
    }
    case otPictures: {
      // The box is not enough for a picture: the point, taken relative to the object's corner, has
      // to fall on one of its figures.
      const TMapMark* picture = pictures_->GetMark(PictIndex);
      return inBox && picture && picture->FigureAt(Wrap(int64_t(x) - X), Wrap(int64_t(y) - Y)) >= 0;
    }
    default:
      return false;
  }
}

// For an object that may outlive its layer: it lets go of the page, the type layer and the schema,
// and its values let go of the schema as well.
void TMapObject::Detach() {
  DetachPage();
  schema_ = nullptr;
  values_->DetachSchema();
}

// Keeps the schema, which is what a layer needs when it leaves its page but still holds its
// objects.
void TMapObject::DetachPage() {
  page_ = nullptr;
  typeLayer_ = nullptr;
}

// ---- blocks

#ifndef NUVO_MAPMODEL_READONLY
int64_t TMapObject::SaveToStream(vcl::TStream& s, int64_t pos) const {
  // The tag carries the block kind in its upper 16 bits and the type plus one in the lower.
  // LoadFromStream accepts only the tag that fits its own type.
  BeginBlock(s, pos, (kObjectBlockKind << 16) | static_cast<uint32_t>(type_ + 1));
  WriteU32(s, Unused);
  // Five fields that each type writes alike. ReadCaption takes them back in this order, so the two
  // have to change together.
  auto caption = [&] {
    WriteI32(s, CaptionX);
    WriteI32(s, CaptionY);
    WriteI32(s, CaptionAngle);
    WriteU32(s, GetCaptionSizeWord());
    WriteI32(s, captionColor_);
  };
  switch (type_) {
    case otCells:
      WriteI32(s, X);
      WriteI32(s, Y);
      WriteI32(s, Width);
      WriteI32(s, Height);
      // The stored grid's dimensions are written as well as Width and Height, because the reader
      // works out from them where the values begin.
      WriteI32(s, words_);
      WriteI32(s, rows_);
      WriteI32(s, color_);
      caption();
      if (!cells_.empty()) s.WriteBuffer(cells_.data(), static_cast<int64_t>(cells_.size()));
      break;
    case otPolyline:
      WriteI32(s, color_);
      caption();
      WriteI32(s, ColorA);
      WriteI32(s, MarkIndex);
      s.WriteBuffer(lineAttrs_.data(), 4);
      WriteU32(s, static_cast<uint32_t>(tops_.size()));
      for (const mapgeo::TPoint& p : tops_) {
        WriteI32(s, p.X);
        WriteI32(s, p.Y);
      }
      break;
    case otSymbol:
      // Width and Height are not written for an instance: SetMarkIndex takes them from the symbol
      // on loading.
      WriteI32(s, X);
      WriteI32(s, Y);
      WriteI32(s, color_);
      caption();
      WriteI32(s, MarkIndex);
      break;
    case otPictures:
      WriteI32(s, X);
      WriteI32(s, Y);
      // The picture index replaces the colour's top byte. An index of -1 becomes 255, which
      // TopByteIndex reads back as -1.
      WriteU32(s, (static_cast<uint32_t>(color_) & 0xFFFFFF) | (static_cast<uint32_t>(PictIndex) << 24));
      caption();
      pictures_->SaveToStream(s, s.Position());
      break;
    default:
      break;
  }
  values_->SaveToStream(s, s.Position());
  return EndBlock(s, pos);
}
#endif

// Fills in the caption fields but hands the size word back, and the readers apply it as their last
// step.
uint32_t TMapObject::ReadCaption(vcl::TStream& s) {
  int32_t f[5];
  ReadI32s(s, f, 5);
  CaptionX = f[0];
  CaptionY = f[1];
  CaptionAngle = f[2];
  captionColor_ = f[4];
  return static_cast<uint32_t>(f[3]);
}

void TMapObject::ReadCells(vcl::TStream& s, const TBlock& b) {
  X = ReadI32(s);
  Y = ReadI32(s);
  const int32_t w = ReadI32(s), h = ReadI32(s);
  const uint64_t words = ReadU32(s), rows = ReadU32(s);
  const int32_t color = ReadI32(s);
  const uint32_t sizeWord = ReadCaption(s);
  // The fixed part takes 52 bytes: Unused 4, position and size 16, words and rows 8, colour 4 and
  // caption 20.
  const int64_t cellsAt = b.Payload + 52;
  const int64_t room = b.Left(cellsAt);
  // The grid comes from Width and Height; a grid the block cannot hold is refused.
  const int64_t gridBytes = w < 0 || h < 0 ? -1 : ((int64_t(w) + 31) / 32) * 4 * int64_t(h);
  if (gridBytes < 0 || gridBytes > room || SetCellSize(w, h) != 0) SetCellSize(0, 0);
  SetColor(color);
  // Bytes of the grid as stored. Dividing the room avoids an overflow in words * rows * 4, and
  // room + 1 marks a grid that does not fit: with room 100 and 5 rows, 10 words exceed 5 and give
  // 101.
  const uint64_t stored = rows != 0 && words > uint64_t(room) / 4 / rows ? uint64_t(room) + 1 : words * rows * 4;
  // Copies no more than was stored, than the block holds and than the new grid takes. Cells not
  // covered stay unset.
  const int64_t copy = std::min<int64_t>({int64_t(std::min<uint64_t>(stored, uint64_t(room))),
                                          static_cast<int64_t>(cells_.size())});
  s.SetPosition(cellsAt);
  ReadBytes(s, cells_.data(), copy);
  // The values follow the grid as stored, which may be larger than what was copied. If that grid
  // overruns the block there is no place to read them from, and EnsureParams supplies them.
  if (stored <= uint64_t(room)) values_->LoadFromStream(s, cellsAt + int64_t(stored), b.End);
  values_->EnsureParams();
  SetCaptionSizeWord(sizeWord);
}

void TMapObject::ReadTops(vcl::TStream& s, const TBlock& b) {
  SetColor(ReadI32(s));
  const uint32_t sizeWord = ReadCaption(s);
  ColorA = ReadI32(s);
  MarkIndex = ReadI32(s);
  ReadBytes(s, lineAttrs_.data(), 4);
  const uint32_t stored = ReadU32(s);
  // The count is held to what the block can contain at 8 bytes a top, so a huge stored count
  // cannot ask for huge memory. The 44 bytes before the tops are the fixed fields, the count
  // included.
  const int64_t count = std::min<int64_t>(stored, b.Left(b.Payload + 44) / 8);
  tops_.assign(static_cast<size_t>(count), mapgeo::TPoint{});
  for (mapgeo::TPoint& p : tops_) {
    int32_t xy[2];
    ReadI32s(s, xy, 2);
    p.X = xy[0];
    p.Y = xy[1];
  }
  RecomputeTopBounds();
  // The place of the values follows from the count as stored, not from the count that was read.
  values_->LoadFromStream(s, b.Payload + 44 + 8 * int64_t(stored), b.End);
  values_->EnsureParams();
  SetCaptionSizeWord(sizeWord);
}

void TMapObject::ReadSymbol(vcl::TStream& s, const TBlock& b) {
  X = ReadI32(s);
  Y = ReadI32(s);
  const int32_t color = ReadI32(s);
  const uint32_t sizeWord = ReadCaption(s);
  // The mark first, so that the colour's top byte picks the symbol's picture.
  SetMarkIndex(ReadI32(s));
  SetColor(color);
  values_->LoadFromStream(s, b.Payload + 40, b.End);
  values_->EnsureParams();
  SetCaptionSizeWord(sizeWord);
}

void TMapObject::ReadPictures(vcl::TStream& s, const TBlock& b) {
  X = ReadI32(s);
  Y = ReadI32(s);
  const int32_t color = ReadI32(s);
  const uint32_t sizeWord = ReadCaption(s);
  const int64_t next = pictures_->LoadFromStream(s, b.Payload + 36, b.End);
  values_->LoadFromStream(s, next, b.End);
  values_->EnsureParams();
  // Comes after the pictures are loaded, since the colour's top byte is checked against their
  // count.
  SetColor(color);
  SetCaptionSizeWord(sizeWord);
}

int64_t TMapObject::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  const TBlock b = ReadBlock(s, pos, limit);
  // A block with another tag leaves the object as it was, and its contents are passed over.
  if (b.Tag != ((kObjectBlockKind << 16) | static_cast<uint32_t>(type_ + 1))) return Finish(s, b);
  mapmodel::GeometryChanged();
  Unused = ReadU32(s);
  switch (type_) {
    case otCells:
      ReadCells(s, b);
      break;
    case otPolyline:
      ReadTops(s, b);
      break;
    case otSymbol:
      ReadSymbol(s, b);
      break;
    case otPictures:
      ReadPictures(s, b);
      break;
    default:
      break;
  }
  return Finish(s, b);
}

// ---- TMapObjects

TMapObjects::TMapObjects(TMapDocument* document, TMapPage* page)
    : objectSchema_(MakeMap<TParams>()),
      layerSchema_(MakeMap<TParams>()),
      layerValues_(MakeMap<TObjectParam>(layerSchema_.Get())),
      document_(document),
      page_(page) {
  AddBuiltIns();
  layerValues_->SetValue(1, "New layer");
}

TMapObjects::~TMapObjects() {
  // Nothing holds the layer any more, so no link can name its objects. Each
  // goes while it is at hand.
  for (auto& o : objects_) {
    if (HeldElsewhere(*o)) o->Detach();
    o = nullptr;
  }
}

// Adds only the ids that are not there yet, so it can run again after a load without disturbing
// the parameters read from the stream.
void TMapObjects::AddBuiltIns() {
  static const char* const kObjectNames[] = {"ObjectKey", "ObjectName", "Caption", "Owner"};
  static const char* const kLayerNames[] = {"LayerKey", "LayerName"};
  for (int32_t id = 0; id < 4; ++id)
    if (!objectSchema_->GetParamById(id)) objectSchema_->Add(id, kObjectNames[id], ptString);
  for (int32_t id = 0; id < 2; ++id)
    if (!layerSchema_->GetParamById(id)) layerSchema_->Add(id, kLayerNames[id], ptString);
  layerValues_->EnsureParams();
}

TMapObject* TMapObjects::GetObject(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return objects_[static_cast<size_t>(index)].Get();
}

int TMapObjects::IndexOf(const TMapObject* object) const {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i].Get() == object) return static_cast<int>(i);
  return -1;
}

TMapObjects* TMapObjects::TypeLayer() const { return document_ ? &document_->GetObjectTypes() : nullptr; }

// Makes an empty cell object without a type layer, which cells have no use for, and returns its
// index.
int TMapObjects::AddDefault() {
  auto object = MakeMap<TMapObject>(page_, objectSchema_.Get(), otCells, nullptr);
  object->EnsureParams();
  mapmodel::GeometryChanged();
  objects_.push_back(object);
  return GetCount() - 1;
}

int TMapObjects::Add(int32_t type) {
  if (type < otCells || type > otPictures) return 0;
  auto object = MakeMap<TMapObject>(page_, objectSchema_.Get(), type, TypeLayer());
  object->EnsureParams();
  mapmodel::GeometryChanged();
  objects_.push_back(object);
  return GetCount() - 1;
}

// Passes a shift of object indexes on to the page's levels, whose links name objects by layer and
// index. A layer without a page, or not found in it, is left alone.
void TMapObjects::RemapLinks(int32_t old, int32_t delta, int32_t last, int32_t first) {
  if (!page_) return;
  const int layer = page_->IndexOfLayer(this);
  if (layer >= 0) page_->GetLevels().RemapObjectLinks(layer, old, delta, last, first, -1);
}

int TMapObjects::Insert(int index, int32_t type) {
  // Checked first: a refused insert leaves the links as they are.
  if (type < otCells || type > otPictures || index < 0 || index > GetCount()) return -1;
  // Asks for links from index to the last object to move up by one: inserting at 2 among 5 objects
  // covers 2 to 4. It has to run while GetCount still gives the old count.
  RemapLinks(-1, +1, GetCount() - 1, index);
  auto object = MakeMap<TMapObject>(page_, objectSchema_.Get(), type, TypeLayer());
  object->EnsureParams();
  mapmodel::GeometryChanged();
  objects_.insert(objects_.begin() + index, object);
  return index;
}

void TMapObjects::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  // Done before the erase, while the indexes still match the links: deleting 2 of 5 moves links to
  // 3 and 4 down by one.
  RemapLinks(index, -1, GetCount() - 1, index + 1);
  TMapObject* object = objects_[static_cast<size_t>(index)].Get();
  // The list names objects by pointer, so the entry has to go before the object may be freed.
  drawn_.erase(std::remove(drawn_.begin(), drawn_.end(), object), drawn_.end());
  // Others may still hold the object after the erase, so it must not keep pointing at this layer's
  // page and schema.
  object->Detach();
  mapmodel::GeometryChanged();
  objects_.erase(objects_.begin() + index);
}

// Deletes from the end, so no remaining object changes its index on the way.
void TMapObjects::Clear() {
  while (GetCount() > 0) Delete(GetCount() - 1);
}

int TMapObjects::IndexOfGUID(const AnsiString& guid) const {
  // An empty text is no GUID: elements without one never match.
  if (guid.empty()) return -1;
  for (int i = 0; i < GetCount(); ++i)
    if (objects_[static_cast<size_t>(i)]->Values().GetValue(kGuidParam) == guid) return i;
  return -1;
}

// Goes from the last object to the first, so where objects overlap the higher index wins.
int TMapObjects::FindObject(int32_t x, int32_t y) const {
  for (int i = GetCount() - 1; i >= 0; --i)
    if (objects_[static_cast<size_t>(i)]->HitTest(x, y)) return i;
  return -1;
}

// Collects the values of each object, so that a change to the schema reaches them together. The
// pointers own nothing and hold only while the objects stay in the layer.
std::vector<TObjectParam*> TMapObjects::AllValues() const {
  std::vector<TObjectParam*> values;
  for (const auto& o : objects_) values.push_back(&o->Values());
  return values;
}

void TMapObjects::AddParam(int32_t id, const AnsiString& name, uint32_t type) {
  AddParamTo(*objectSchema_, AllValues(), id, name, type);
}

bool TMapObjects::AddUserParam(const AnsiString& name, uint32_t type) {
  return ::AddUserParam(*objectSchema_, AllValues(), name, type);
}

bool TMapObjects::DeleteUserParam(const AnsiString& name) {
  return ::DeleteUserParam(*objectSchema_, AllValues(), name);
}

// Cuts the layer off from its page and document, for instance when something else still holds it.
// The objects keep their schema, because the layer that owns it lives on with them.
void TMapObjects::Detach() {
  document_ = nullptr;
  page_ = nullptr;
  drawn_.clear();
  for (const auto& o : objects_) o->DetachPage();
}

// Drops the document but keeps the page. Without the type layer, Symbol returns null for the
// layer's instances.
void TMapObjects::DetachDocument() {
  document_ = nullptr;
  for (const auto& o : objects_) o->DetachTypeLayer();
}

int64_t TMapObjects::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  maparena::TScope arena;  // the elements read share one arena
  // Runs before the tag is checked, so a block of the wrong kind leaves the layer empty.
  Clear();
  mapmodel::GeometryChanged();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kLayerBlock) return Finish(s, b);
  Visible = ReadU32(s) == 1 ? 1 : 0;
  // The schemas come before any values, and the objects made below take the object schema as it
  // stands after this.
  int64_t next = objectSchema_->LoadFromStream(s, b.Payload + 4, b.End);
  next = layerSchema_->LoadFromStream(s, next, b.End);
  next = layerValues_->LoadFromStream(s, next, b.End);
  // Supplies the built-in parameters that the stored schemas lacked, before any object is made
  // from them.
  AddBuiltIns();
  while (HasBlock(next, b.End)) {
    const TBlock sub = ReadBlock(s, next, b.End);
    if (sub.Tag >> 16 != kObjectBlockKind) {  // not an object: passed over
      next = sub.End;
      continue;
    }
    const uint32_t version = sub.Tag & 0xFFFF;
    // The low half of the tag is the type plus one. An unknown number makes a cell object that
    // turns the block down and stays blank, but still takes its place in the list, so the indexes
    // after it do not shift.
    const int32_t type = version >= 2 && version <= 4 ? static_cast<int32_t>(version - 1) : otCells;
    // The values come from the block; empty ones are added only for what it lacks.
    auto object = MakeMap<TMapObject>(page_, objectSchema_.Get(), type,
                                      version >= 2 && version <= 4 ? TypeLayer() : nullptr);
    objects_.push_back(object);
    next = object->LoadFromStream(s, next, b.End);
    // A block of its own tag gave it every value of the schema already.
    if (version < 1 || version > 4) object->EnsureParams();
  }
  return Finish(s, b);
}
