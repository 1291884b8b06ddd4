#pragma once
// Pages of a map document and the page list. A page holds the layers of map
// objects and the levels of communication lines.
#include <cstdint>
#include <vector>

#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"

class TMapPage : public TMapScriptObject {
 public:
  explicit TMapPage(TMapDocument* document);
  ~TMapPage() override;

  int CurrentLayer = -1;
  // The view in map units: the origin shown at the top-left pixel and the size.
  int32_t ViewX = 0, ViewY = 0, ViewWidth = 0, ViewHeight = 0;

  TMapDocument* GetDocument() const { return document_; }
  int GetLayersCount() const { return static_cast<int>(layers_.size()); }
  TMapObjects* GetLayer(int index) const;
  TMapObjects* GetCurrentLayer() const;
  int IndexOfLayer(const TMapObjects* layer) const;
  int AddLayer();
  // -1 and no link changed for an index outside 0..Count.
  int InsertLayer(int index);
  void DeleteLayer(int index);
  int MoveLayerUp(int index);
  int MoveLayerDown(int index);
  int GetObjectsCount() const;
  // The topmost object of the visible current layer at a map point; except is
  // passed over (an area looking for the borders around itself).
  TMapObject* FindVisibleObject(int32_t x, int32_t y, const TMapObject* except = nullptr) const;
  TMapObject* FindObjectInCurrentLayer(int32_t x, int32_t y) const { return FindVisibleObject(x, y); }

  TMapCommLevels& GetLevels() { return *levels_; }
  TParams& Schema() { return *schema_; }
  TObjectParam& Values() { return *values_; }
  void AddDefaults();

  void SetLayersEditor(TMapLayersEdit* editor);
  TMapLayersEdit* LayersEditor() const { return layersEdit_; }
  void NotifyLayersEditor();
  // The page list or the document let go of the page.
  void Detach();

 private:
  std::vector<TMapPtr<TMapObjects>> layers_;
  TMapLayersEdit* layersEdit_ = nullptr;
  TMapPtr<TMapCommLevels> levels_;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
  TMapDocument* document_;
};

class TMapPages : public TMapScriptObject {
 public:
  explicit TMapPages(TMapDocument* document) : document_(document) {}
  ~TMapPages() override;

  TMapPage* GetPage(int index) const;
  int GetCount() const { return static_cast<int>(pages_.size()); }
  int GetCurrentPage() const { return current_; }
  int Add();
  void Delete(int index);
  void SetCurrentPage(int index);
  void SetLayersEditor(TMapLayersEdit* editor);
  void Detach();

 private:
  std::vector<TMapPtr<TMapPage>> pages_;
  TMapLayersEdit* layersEdit_ = nullptr;
  int current_ = -1;
  TMapDocument* document_;
};
