#pragma once
// Vector marks: small pictures made of simple figures, and their libraries.
#include <cstdint>
#include <vector>

#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"

namespace gdi {
class TDeviceContext;
}

constexpr uint32_t kMarkBlock = 0x120001;
// Both library tags are accepted when loading; saving writes kMarksBlock.
constexpr uint32_t kMarksBlockV1 = 0x130001;
constexpr uint32_t kMarksBlock = 0x130002;

// Figure types.
enum : int32_t { ftLine = 1, ftRectangle = 2, ftEllipse = 3, ftQuad = 4, ftTriangle = 5, ftArc = 6 };

// 48 bytes, the same in memory and in the block.
struct TMapFigure {
  int32_t Type = 0;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
  int32_t PenColor = -1;   // -1: no outline
  int32_t FillColor = -1;  // -1: hollow
  int32_t PenWidth = 0;
  friend bool operator==(const TMapFigure&, const TMapFigure&) = default;
};
// Loading computes offsets with 48 bytes a figure and copies twelve fields, so a new member would
// change the stored format as well as this size.
static_assert(sizeof(TMapFigure) == 48);

struct TMarkBounds {
  int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

class TMapMark : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  explicit TMapMark(TParams* schema);
  // Without values yet: a reader fills them from the block.
  struct TUnfilled {};
  TMapMark(TParams* schema, TUnfilled) : schema_(schema), values_(MakeMap<TObjectParam>(schema)) {}

  // The pointer leads into the figure vector: adding or deleting figures can leave it dangling, so
  // fetch it again afterwards.
  TMapFigure* GetFigure(int index);
  const TMapFigure* GetFigure(int index) const {
    return index >= 0 && index < GetFiguresCount() ? &figures_[size_t(index)] : nullptr;
  }
  int GetFiguresCount() const { return static_cast<int>(figures_.size()); }
  int AddFigure(int32_t type, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                int32_t y4, int32_t penColor, int32_t fillColor, int32_t penWidth);
  int AddFigureCopy(const TMapFigure& figure);
  void DeleteFigure(int index);
  void DeleteAllFigures();

  TMarkBounds GetBounds() const;
  // (maxX + minX, maxY + minY), a 0 replaced by 1.
  void GetExtent(int32_t& w, int32_t& h) const;
  // Max minus min of the bounds, without the margin that GetExtent counts in; here too a 0 becomes
  // 1.
  void GetSize(int32_t& w, int32_t& h) const;

  // Figures at scale percent, offset in mark units; without the line flag
  // thin line figures are drawn too.
  void Draw(gdi::TDeviceContext* dc, int64_t ox, int64_t oy, float scale) const { DrawEx(dc, ox, oy, scale, 1); }
  void DrawEx(gdi::TDeviceContext* dc, int64_t ox, int64_t oy, float scale, int lineFlag) const;

  int FigureAt(int32_t x, int32_t y) const;
  int FigureHandleAt(int32_t x, int32_t y) const;
  void Rotate90();

  // Index into the figures, or -1 for none. Adding, deleting and loading figures reset it.
  int SelectedFigure = -1;

  TParams* Schema() const { return schema_.Get(); }
  TObjectParam& Values() { return *values_; }
  const TObjectParam& Values() const { return *values_; }
  void EnsureParams() { values_->EnsureParams(); }
  // Its library let go of it.
  void Detach();

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  maparena::TVector<TMapFigure> figures_;
  // The library's schema, shared by its marks; null once the mark is detached.
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
};

class TMapMarks : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  TMapMarks();
  ~TMapMarks() override;

  TMapMark* GetMark(int index) const;
  int GetCount() const { return static_cast<int>(marks_.size()); }
  int Add();
  int Insert(int index);
  void Delete(int index);
  void Clear();
  void MoveDown(int index);
  void MoveUp(int index);
  int IndexOfGUID(const AnsiString& guid) const;
  void AddDefaults();
  void AddParam(int32_t id, const AnsiString& name, uint32_t type);
  TParams& Schema() { return *schema_; }
  const TParams& Schema() const { return *schema_; }
  // The document whose mark library this is (its lines refer to the marks by
  // index); null for an object's picture list.
  TMapDocument* Document() const { return document_; }
  void SetDocument(TMapDocument* document) { document_ = document; }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  maparena::TVector<TMapPtr<TMapMark>> marks_;
  TMapPtr<TParams> schema_;
  TMapDocument* document_ = nullptr;
};
