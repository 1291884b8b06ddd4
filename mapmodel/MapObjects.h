#pragma once
// Layers of map objects and the objects: cell areas, polylines and polygons,
// symbol instances and symbols with pictures.
#include <array>
#include <cstdint>
#include <vector>

#include "mapmodel/MapGeometry.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"
#include "platform/vcl/Bitmap.h"

namespace gdi {
class TDeviceContext;
}

constexpr uint32_t kLayerBlock = 0x50001;
constexpr uint32_t kObjectBlockKind = 4;  // tags 0x40001 + type

// Object types.
enum : int32_t { otCells = 0, otPolyline = 1, otSymbol = 2, otPictures = 3 };

class TMapObject : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  TMapObject(TMapPage* page, TParams* schema, int32_t type, TMapObjects* typeLayer);

  uint32_t Unused = 0;
  int32_t X = 0, Y = 0;
  int32_t CaptionX = 0, CaptionY = 0;
  int32_t CaptionAngle = 0;
  // Kept whole; the blocks carry its low 16 bits.
  int32_t CaptionSize = 16;
  int32_t Width = 0, Height = 0;
  int32_t MarkIndex = -1;
  uint8_t ConstSize = 0;
  int32_t PictIndex = -1;
  int32_t ColorA = 0;
  uint8_t Selected = 0;

  int32_t Type() const { return type_; }
  TMapPage* Page() const { return page_; }
  TMapObjects* TypeLayer() const { return typeLayer_; }
  TParams* Schema() const { return schema_.Get(); }
  TObjectParam& Values() { return *values_; }
  const TObjectParam& Values() const { return *values_; }
  // Type 3 only; null otherwise.
  TMapMarks* Pictures() const { return pictures_.Get(); }

  void SetColor(int32_t c);
  int32_t GetColor() const;
  // The colour as stored (type 3 keeps its own low 24 bits there).
  int32_t StoredColor() const { return color_; }
  void SetCaptionColor(int32_t c) { captionColor_ = c; }
  int32_t GetCaptionColor() const { return captionColor_; }
  void SetPosition(int32_t x, int32_t y);
  void Move(int32_t dx, int32_t dy);
  void SetMarkIndex(int32_t i);
  std::array<uint8_t, 4>& LineAttrs() { return lineAttrs_; }
  const std::array<uint8_t, 4>& LineAttrs() const { return lineAttrs_; }
  uint8_t LineWidth() const { return lineAttrs_[0]; }
  bool HasContent() const;
  void ClearContent();
  void EnsureParams() { values_->EnsureParams(); }
  uint32_t GetCaptionSizeWord() const;
  void SetCaptionSizeWord(uint32_t w);

  // Cells (type 0).
  int SetCellSize(int32_t w, int32_t h);
#ifndef NUVO_MAPMODEL_READONLY
  void ResizeCells(int32_t w, int32_t h);
#endif
  void SetCell(int32_t x, int32_t y, bool on);
  bool GetCell(int32_t x, int32_t y) const;
#ifndef NUVO_MAPMODEL_READONLY
  void SetCellLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void SetCellRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void FloodFillCells(int32_t x, int32_t y);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void FloodFillCellsClipped(int32_t x, int32_t y, TMapPage* page);
#endif
  // The grid as pixels, one per cell, in the two colours.
  vcl::TBitmap CreateCellBitmap(vcl::TColor clearColor, vcl::TColor setColor) const;
  int32_t CellWords() const { return words_; }
  int32_t CellRows() const { return rows_; }
  const std::vector<uint8_t>& CellBytes() const { return cells_; }

  // Tops (type 1).
  int GetTopsCount() const { return static_cast<int>(tops_.size()); }
  int AddTop(int32_t x, int32_t y);
  int InsertTop(int i, int32_t x, int32_t y);
  void DeleteTop(int i);
  void SetTopCoord(int i, int32_t x, int32_t y);
  bool GetTopCoord(int i, int32_t& x, int32_t& y) const;
  int TopAt(int32_t x, int32_t y) const;
#ifndef NUVO_MAPMODEL_READONLY
  void CompleteRectangle(int32_t px, int32_t py);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void AddTopOrthogonal(int32_t px, int32_t py);
#endif
  const std::vector<mapgeo::TPoint>& Tops() const { return tops_; }

  bool HitTest(int32_t x, int32_t y) const;
  // Draws into the context for a view at (ox, oy) of width x height pixels;
  // 1 when drawn, 0 when culled.
  int Draw(gdi::TDeviceContext* dc, int32_t ox, int32_t oy, int32_t width, int32_t height, float scale);

  // Its layer let go of it, or the layer itself left its page.
  void Detach();
  void DetachPage();
  void DetachTypeLayer() { typeLayer_ = nullptr; }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  TMapObject* Symbol() const;
  int DrawAt(gdi::TDeviceContext* dc, int64_t ox, int64_t oy, int32_t width, int32_t height, float scale);
  void DrawCells(gdi::TDeviceContext* dc, int64_t left, int64_t top, int64_t w, int64_t h) const;
  // True when marks were laid along it (the clip is then the caller's to reset).
  bool DrawPolyline(gdi::TDeviceContext* dc, int64_t ox, int64_t oy, double f, float scale) const;
  void DrawSymbol(gdi::TDeviceContext* dc, int64_t ox, int64_t oy, int32_t width, int32_t height, float scale);
  void TakePictureSize(const TMapMarks* pictures, int32_t p, bool notify);
  void ApplyColor(int32_t c, bool notify);
  void LendColor(int32_t c);
  void RecomputeTopBounds();
  uint8_t* CellRow(int32_t y);
  void FloodFill(int32_t x, int32_t y, TMapPage* clip);
  // The caption fields every object block stores; answers the stored size word.
  uint32_t ReadCaption(vcl::TStream& s);
  void ReadCells(vcl::TStream& s, const mapio::TBlock& b);
  void ReadTops(vcl::TStream& s, const mapio::TBlock& b);
  void ReadSymbol(vcl::TStream& s, const mapio::TBlock& b);
  void ReadPictures(vcl::TStream& s, const mapio::TBlock& b);

  int32_t type_;
  int32_t words_ = 0, rows_ = 0;
  std::vector<uint8_t> cells_;
  std::vector<mapgeo::TPoint> tops_;
  TMapObjects* typeLayer_;
  TMapPtr<TMapMarks> pictures_;
  std::array<uint8_t, 4> lineAttrs_{};
  int32_t color_ = 0;
  int32_t captionColor_ = 0;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
  TMapPage* page_;
};

class TMapObjects : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  TMapObjects(TMapDocument* document, TMapPage* page);
  ~TMapObjects() override;

  TMapObject* GetObject(int index) const;
  int GetCount() const { return static_cast<int>(objects_.size()); }
  int IndexOf(const TMapObject* object) const;
  int AddDefault();
  // 0 and nothing added for a type outside 0..3.
  int Add(int32_t type);
  // -1 and nothing changed for a type outside 0..3 or an index outside 0..Count.
  int Insert(int index, int32_t type);
  void Delete(int index);
  void Clear();
  int IndexOfGUID(const AnsiString& guid) const;
  int FindObject(int32_t x, int32_t y) const;
  void AddParam(int32_t id, const AnsiString& name, uint32_t type);
  bool AddUserParam(const AnsiString& name, uint32_t type);
  bool DeleteUserParam(const AnsiString& name);

  uint8_t Visible = 1;
  // What the last painting of the page drew, for hit tests inside the view.
  std::vector<TMapObject*>& DrawnObjects() { return drawn_; }
  const std::vector<TMapObject*>& DrawnObjects() const { return drawn_; }

  TParams& ObjectSchema() { return *objectSchema_; }
  TParams& LayerSchema() { return *layerSchema_; }
  TObjectParam& LayerValues() { return *layerValues_; }
  TMapDocument* Document() const { return document_; }
  TMapPage* Page() const { return page_; }
  // The page or document let go of the layer: nothing of theirs is reached any more.
  void Detach();
  // The document let go of the page: the object-type layer is no longer reached.
  void DetachDocument();

  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  TMapObjects* TypeLayer() const;
  void RemapLinks(int32_t old, int32_t delta, int32_t last, int32_t first);
  void AddBuiltIns();
  std::vector<TObjectParam*> AllValues() const;

  maparena::TVector<TMapPtr<TMapObject>> objects_;
  std::vector<TMapObject*> drawn_;
  TMapPtr<TParams> objectSchema_;
  TMapPtr<TParams> layerSchema_;
  TMapPtr<TObjectParam> layerValues_;
  TMapDocument* document_;
  TMapPage* page_;
};
