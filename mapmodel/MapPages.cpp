#include "mapmodel/MapPages.h"

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapLayersEdit.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"

// ---- TMapPage

TMapPage::TMapPage(TMapDocument* document)
    : levels_(MakeMap<TMapCommLevels>(document ? &document->GetMarks() : nullptr, this)),
      schema_(MakeMap<TParams>()),
      values_(MakeMap<TObjectParam>(schema_.Get())),
      document_(document) {
  AddDefaults();
  values_->SetValue(1, "New page");
}

TMapPage::~TMapPage() {
  levels_->Detach();
  for (const auto& layer : layers_) layer->Detach();
}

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

int TMapPage::AddLayer() {
  layers_.push_back(MakeMap<TMapObjects>(document_, this));
  NotifyLayersEditor();
  return GetLayersCount() - 1;
}

int TMapPage::InsertLayer(int index) {
  const int count = GetLayersCount();
  if (index < 0 || index > count) return -1;
  levels_->RemapLayerLinks(-1, -1, +1, count - 1, index);
  layers_.insert(layers_.begin() + index, MakeMap<TMapObjects>(document_, this));
  NotifyLayersEditor();
  return index;
}

void TMapPage::DeleteLayer(int index) {
  const int count = GetLayersCount();
  if (index < 0 || index >= count) return;
  levels_->RemapLayerLinks(index, -1, -1, count - 1, index + 1);
  layers_[static_cast<size_t>(index)]->Detach();
  layers_.erase(layers_.begin() + index);
  NotifyLayersEditor();
}

int TMapPage::MoveLayerUp(int index) {
  if (index < 0 || index >= GetLayersCount() - 1) return index;
  levels_->RemapLayerLinks(index, index + 1, -1, index + 1, index + 1);
  std::swap(layers_[static_cast<size_t>(index)], layers_[static_cast<size_t>(index) + 1]);
  NotifyLayersEditor();
  return index + 1;
}

int TMapPage::MoveLayerDown(int index) {
  if (index < 1 || index >= GetLayersCount()) return index;
  levels_->RemapLayerLinks(index, index - 1, +1, index - 1, index - 1);
  std::swap(layers_[static_cast<size_t>(index)], layers_[static_cast<size_t>(index) - 1]);
  NotifyLayersEditor();
  return index - 1;
}

int TMapPage::GetObjectsCount() const {
  int count = 0;
  for (const auto& layer : layers_) count += layer->GetCount();
  return count;
}

TMapObject* TMapPage::FindVisibleObject(int32_t x, int32_t y, const TMapObject* except) const {
  const TMapObjects* layer = GetCurrentLayer();
  if (!layer || !layer->Visible) return nullptr;
  const bool inView = ViewX < x && int64_t(x) < int64_t(ViewX) + ViewWidth && ViewY < y &&
                      int64_t(y) < int64_t(ViewY) + ViewHeight;
  if (inView) {
    const auto& drawn = layer->DrawnObjects();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
      if (*it != except && (*it)->HitTest(x, y)) return *it;
    return nullptr;
  }
  for (int i = layer->GetCount() - 1; i >= 0; --i) {
    TMapObject* object = layer->GetObject(i);
    if (object != except && object->HitTest(x, y)) return object;
  }
  return nullptr;
}

void TMapPage::SetLayersEditor(TMapLayersEdit* editor) {
  layersEdit_ = editor;
  levels_->SetLayersEditor(editor);
}

void TMapPage::NotifyLayersEditor() {
  if (layersEdit_) layersEdit_->SetPage(layersEdit_->GetPage());
}

void TMapPage::Detach() {
  SetLayersEditor(nullptr);
  document_ = nullptr;
  levels_->DetachMarks();
  for (const auto& layer : layers_) layer->DetachDocument();
}

// ---- TMapPages

TMapPages::~TMapPages() { Detach(); }

TMapPage* TMapPages::GetPage(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return pages_[static_cast<size_t>(index)].Get();
}

int TMapPages::Add() {
  auto page = MakeMap<TMapPage>(document_);
  page->SetLayersEditor(layersEdit_);
  pages_.push_back(page);
  SetCurrentPage(GetCount() - 1);
  return current_;
}

void TMapPages::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  pages_[static_cast<size_t>(index)]->Detach();
  pages_.erase(pages_.begin() + index);
  SetCurrentPage(GetCount() - 1);
}

void TMapPages::SetCurrentPage(int index) {
  if (index < -1 || index >= GetCount()) return;
  current_ = index;
  if (index != -1 && layersEdit_) layersEdit_->SetPage(GetPage(index));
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
