#pragma once
// The script view of the layer list of one page: made afresh for every read
// of the page's Map, it keeps the page alive while a script holds it.
#include "mapmodel/MapScriptObject.h"

class TMapPage;

class TMapLevels final : public TMapScriptObject {
 public:
  explicit TMapLevels(TMapPage* page);
  const TMapFace& Face() const override;
  TMapPage& Page() const { return *page_; }

 private:
  ~TMapLevels() override;
  TMapPtr<TMapPage> page_;
};
