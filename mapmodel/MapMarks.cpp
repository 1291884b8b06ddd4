/*
 * Keeps small vector pictures as lists of twelve-integer figures, measures, hit-tests and turns
 * them, and moves them to and from nested tagged blocks. A library holds one parameter schema and
 * hands it to each mark it makes, while the mark has its own values; a mark that outlives its
 * place in the library is therefore detached from the schema. Loading goes from the library down:
 * the schema where the block has one, then the marks in turn, then missing values and names.
 * Savers return the length they add, loaders the position where reading goes on.
 */
#include "mapmodel/MapMarks.h"

#include <algorithm>

#include "mapmodel/MapGeometry.h"
#include "platform/vcl/SysUtils.h"

using namespace mapio;
using mapgeo::TPoint;

namespace {
int32_t OneForZero(int32_t v) { return v == 0 ? 1 : v; }

void ReadFigure(vcl::TStream& s, TMapFigure& f) {
  int32_t fields[12];
  ReadI32s(s, fields, 12);
  // The stored order is the member order of TMapFigure: type, four points, two colours, pen width.
  // Moving a member would change the meaning of blocks already written.
  f = TMapFigure{fields[0], fields[1], fields[2], fields[3], fields[4],  fields[5],
                 fields[6], fields[7], fields[8], fields[9], fields[10], fields[11]};
}

#ifndef NUVO_MAPMODEL_READONLY
void WriteFigure(vcl::TStream& s, const TMapFigure& f) {
  // Walks the members as an array from Type on, which holds only while the struct is twelve 32-bit
  // integers without gaps.
  const int32_t* fields = &f.Type;
  for (int i = 0; i < 12; ++i) WriteI32(s, fields[i]);
}
#endif
}  // namespace

// ---- TMapMark

TMapMark::TMapMark(TParams* schema) : schema_(schema), values_(MakeMap<TObjectParam>(schema)) {
  values_->EnsureParams();
}

// The pointer leads into figures_, so adding or deleting figures may leave it dangling; fetch it
// again after such a change.
TMapFigure* TMapMark::GetFigure(int index) {
  if (index < 0 || index >= GetFiguresCount()) return nullptr;
  return &figures_[static_cast<size_t>(index)];
}

int TMapMark::AddFigure(int32_t type, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                        int32_t x4, int32_t y4, int32_t penColor, int32_t fillColor, int32_t penWidth) {
  return AddFigureCopy(TMapFigure{type, x1, y1, x2, y2, x3, y3, x4, y4, penColor, fillColor, penWidth});
}

int TMapMark::AddFigureCopy(const TMapFigure& figure) {
  // Adding drops the selection just as deleting does, so SelectedFigure has to be set after the
  // call if the new figure is to be selected.
  SelectedFigure = -1;
  figures_.push_back(figure);
  return GetFiguresCount() - 1;
}

void TMapMark::DeleteFigure(int index) {
  // An index out of range returns before the selection is touched, so a failed delete keeps it.
  if (index < 0 || index >= GetFiguresCount()) return;
  SelectedFigure = -1;
  figures_.erase(figures_.begin() + index);
}

void TMapMark::DeleteAllFigures() {
  SelectedFigure = -1;
  figures_.clear();
}

TMarkBounds TMapMark::GetBounds() const {
  // No figure to start from: a box of one unit.
  if (figures_.empty()) return TMarkBounds{0, 0, 1, 1};
  TMarkBounds b{figures_[0].X1, figures_[0].Y1, 0, 0};
  auto take = [&b](int32_t x, int32_t y) {
    b.MinX = std::min(b.MinX, x);
    b.MinY = std::min(b.MinY, y);
    b.MaxX = std::max(b.MaxX, x);
    b.MaxY = std::max(b.MaxY, y);
  };
  for (const TMapFigure& f : figures_) {
    take(f.X1, f.Y1);
    take(f.X2, f.Y2);
    // Only these types have corners in the third and fourth points. An arc's later points do not
    // widen the bounds.
    if (f.Type == ftQuad || f.Type == ftTriangle) {
      take(f.X3, f.Y3);
      take(f.X4, f.Y4);
    }
  }
  return b;
}

// The sum of the smallest and largest coordinate, not their distance: a mark from 2 to 10 has
// extent 12 but size 8. Rotate90 relies on this sum to mirror the mark within its own range.
void TMapMark::GetExtent(int32_t& w, int32_t& h) const {
  if (figures_.empty()) {
    w = h = 1;
    return;
  }
  const TMarkBounds b = GetBounds();
  w = OneForZero(Wrap(int64_t(b.MaxX) + b.MinX));
  h = OneForZero(Wrap(int64_t(b.MaxY) + b.MinY));
}

void TMapMark::GetSize(int32_t& w, int32_t& h) const {
  if (figures_.empty()) {
    w = h = 1;
    return;
  }
  const TMarkBounds b = GetBounds();
  w = OneForZero(Wrap(int64_t(b.MaxX) - b.MinX));
  h = OneForZero(Wrap(int64_t(b.MaxY) - b.MinY));
}

// Goes from the last figure to the first, so where figures overlap the one added later wins.
// Returns -1 when none is hit, also for figures of an unknown type.
int TMapMark::FigureAt(int32_t x, int32_t y) const {
  for (int i = GetFiguresCount() - 1; i >= 0; --i) {
    const TMapFigure& f = figures_[static_cast<size_t>(i)];
    bool hit = false;
    switch (f.Type) {
      case ftLine:  // only near its ends
        hit = mapgeo::InHandle(f.X1, f.Y1, x, y) || mapgeo::InHandle(f.X2, f.Y2, x, y);
        break;
      case ftRectangle:
        hit = mapgeo::InRect(f.X1, f.Y1, f.X2, f.Y2, x, y);
        break;
      case ftEllipse:
      case ftArc:
        hit = mapgeo::InEllipse(f.X1, f.Y1, f.X2, f.Y2, x, y);
        break;
      case ftQuad: {
        const TPoint p[4] = {{f.X1, f.Y1}, {f.X2, f.Y2}, {f.X3, f.Y3}, {f.X4, f.Y4}};
        hit = mapgeo::InPolygon(p, x, y);
        break;
      }
      case ftTriangle: {
        const TPoint p[3] = {{f.X1, f.Y1}, {f.X2, f.Y2}, {f.X3, f.Y3}};
        hit = mapgeo::InPolygon(p, x, y);
        break;
      }
      default:
        break;
    }
    if (hit) return i;
  }
  return -1;
}

// Tells which figure has a handle at the point, not which of its handles it is. The first two
// points count for every type, the third for quads, arcs and triangles, and the fourth for quads
// and arcs.
int TMapMark::FigureHandleAt(int32_t x, int32_t y) const {
  for (int i = GetFiguresCount() - 1; i >= 0; --i) {
    const TMapFigure& f = figures_[static_cast<size_t>(i)];
    bool hit = mapgeo::InHandle(f.X1, f.Y1, x, y) || mapgeo::InHandle(f.X2, f.Y2, x, y);
    if (f.Type == ftQuad || f.Type == ftArc || f.Type == ftTriangle) hit = hit || mapgeo::InHandle(f.X3, f.Y3, x, y);
    if (f.Type == ftQuad || f.Type == ftArc) hit = hit || mapgeo::InHandle(f.X4, f.Y4, x, y);
    if (hit) return i;
  }
  return -1;
}

void TMapMark::Rotate90() {
  int32_t w, h;
  // Taken once before any point moves, so all figures turn by the same extent.
  GetExtent(w, h);
  auto turn = [w](int32_t& x, int32_t& y) {
    const int32_t oldX = x;
    // For a mark from 2 to 10 across, w is 12: the corners (2, 3) and (10, 7) become (3, 10) and
    // (7, 2), so the old horizontal range 2 to 10 is now the vertical one.
    x = y;
    y = Wrap(int64_t(w) - oldX);
  };
  for (TMapFigure& f : figures_) {
    turn(f.X1, f.Y1);
    turn(f.X2, f.Y2);
    turn(f.X3, f.Y3);
    turn(f.X4, f.Y4);
    // Turning leaves the two corners crossed, as (3, 10) and (7, 2). Sorting them to (3, 2) and
    // (7, 10) restores the left-top, right-bottom order that the hit test by edges needs.
    if (f.Type == ftRectangle || f.Type == ftEllipse) {
      if (f.X1 > f.X2) std::swap(f.X1, f.X2);
      if (f.Y1 > f.Y2) std::swap(f.Y1, f.Y2);
    }
  }
}

// Both references have to go: the mark's own and the one its values hold. Schema() returns null
// afterwards.
void TMapMark::Detach() {
  schema_ = nullptr;
  values_->DetachSchema();
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TMapMark::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kMarkBlock);
  WriteU32(s, static_cast<uint32_t>(figures_.size()));
  for (const TMapFigure& f : figures_) WriteFigure(s, f);
  values_->SaveToStream(s, s.Position());
  return EndBlock(s, pos);
}
#endif

int64_t TMapMark::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  // Done before the block is looked at, so a block with another tag leaves the mark without
  // figures.
  DeleteAllFigures();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kMarkBlock) return Finish(s, b);
  const uint32_t stored = ReadU32(s);
  // The stored count is not relied on for the allocation: if it says 5 but 100 bytes are left, 2
  // whole figures are read.
  const int64_t count = std::min<int64_t>(stored, b.Left(b.Payload + 4) / 48);
  figures_.resize(static_cast<size_t>(count));
  for (TMapFigure& f : figures_) ReadFigure(s, f);
  // Placed by the stored count, not by the figures actually read. When that count runs past the
  // end of the block, the values are not read at all.
  const int64_t valuesAt = b.Payload + 4 + 48 * int64_t(stored);
  if (b.End - b.Payload > 4 + 48 * int64_t(stored)) {
    values_->LoadFromStream(s, valuesAt, b.End);
    values_->EnsureParams();
  }
  return Finish(s, b);
}

// ---- TMapMarks

TMapMarks::TMapMarks() : schema_(MakeMap<TParams>()) { AddDefaults(); }

TMapMarks::~TMapMarks() {
  // Only a mark held elsewhere (or whose values are) outlives its library.
  for (auto& m : marks_) {
    // The values are counted separately, because someone may hold them without holding the mark.
    if (m->RefCount() > 1 || m->Values().RefCount() > 1) m->Detach();
    m = nullptr;
  }
}

TMapMark* TMapMarks::GetMark(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return marks_[static_cast<size_t>(index)].Get();
}

int TMapMarks::Add() {
  marks_.push_back(MakeMap<TMapMark>(schema_.Get()));
  return GetCount() - 1;
}

int TMapMarks::Insert(int index) {
  if (index < 0 || index > GetCount()) return -1;
  marks_.insert(marks_.begin() + index, MakeMap<TMapMark>(schema_.Get()));
  return index;
}

// Detaches without looking at the reference count, so a mark still held elsewhere loses its schema
// here. The marks behind it move down by one index.
void TMapMarks::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  marks_[static_cast<size_t>(index)]->Detach();
  marks_.erase(marks_.begin() + index);
}

void TMapMarks::Clear() {
  while (GetCount() > 0) Delete(GetCount() - 1);
}

void TMapMarks::MoveDown(int index) {
  if (index < 0 || index > GetCount() - 2) return;
  std::swap(marks_[static_cast<size_t>(index)], marks_[static_cast<size_t>(index) + 1]);
}

void TMapMarks::MoveUp(int index) {
  if (index < 1 || index > GetCount() - 1) return;
  std::swap(marks_[static_cast<size_t>(index)], marks_[static_cast<size_t>(index) - 1]);
}

int TMapMarks::IndexOfGUID(const AnsiString& guid) const {
  // An empty text is no GUID: elements without one never match.
  if (guid.empty()) return -1;
  for (int i = 0; i < GetCount(); ++i)
    if (marks_[static_cast<size_t>(i)]->Values().GetValue(kGuidParam) == guid) return i;
  return -1;
}

void TMapMarks::AddDefaults() {
  static const char* const kNames[] = {"MarkKey", "MarkName", "Caption"};
  // Adds only the ids that are absent, so it can run again after a schema was loaded without
  // replacing what that schema defines.
  for (int32_t id = 0; id < 3; ++id)
    if (!schema_->GetParamById(id)) schema_->Add(id, kNames[id], ptString);
}

void TMapMarks::AddParam(int32_t id, const AnsiString& name, uint32_t type) {
  std::vector<TObjectParam*> values;
  // The value sets are handed over together with the schema, so that the marks already in the
  // library take part in the change and not just those made later.
  for (const auto& m : marks_) values.push_back(&m->Values());
  AddParamTo(*schema_, values, id, name, type);
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TMapMarks::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kMarksBlock);
  // The contents start 8 bytes after pos, behind the block's header. Each saver returns its
  // length, which moves the position on to the next block.
  int64_t at = pos + 8;
  at += schema_->SaveToStream(s, at);
  for (const auto& m : marks_) at += m->SaveToStream(s, at);
  return EndBlock(s, pos);
}
#endif

int64_t TMapMarks::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  maparena::TScope arena;  // the elements read share one arena
  Clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kMarksBlockV1 && b.Tag != kMarksBlock) return Finish(s, b);
  int64_t next = b.Payload;
  // A block of the first version has no schema, and its marks start right at the payload. The
  // schema must be complete before the marks are read, since their values are made against it.
  if (b.Tag == kMarksBlock) next = schema_->LoadFromStream(s, next, b.End);
  AddDefaults();
  while (HasBlock(next, b.End)) {
    // Made without default values because the block is about to fill them. EnsureParams then
    // follows even when the mark's block held no values.
    TMapMark* mark = marks_.emplace_back(MakeMap<TMapMark>(schema_.Get(), TMapMark::TUnfilled{})).Get();
    next = mark->LoadFromStream(s, next, b.End);
    mark->EnsureParams();  // what the block lacked
  }
  for (int i = 0; i < GetCount(); ++i) {
    TObjectParam& values = marks_[static_cast<size_t>(i)]->Values();
    // Names marks that came without one by their place in the list, counted from 0: a nameless
    // third mark becomes Mark_2.
    if (values.GetValue(1).empty()) values.SetValue(1, "Mark_" + vcl::IntToStr(i));
  }
  return Finish(s, b);
}
