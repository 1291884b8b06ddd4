#pragma once
// The layers window of the map components, as the model sees it: it is told
// which page to show, and asked again for the page it shows after the model
// changed that page's layers or levels.
#include "mapmodel/MapModel.h"

class TMapLayersEdit {
 public:
  virtual void SetPage(TMapPage* page) = 0;
  virtual TMapPage* GetPage() const = 0;

 protected:
  ~TMapLayersEdit() = default;
};
