#pragma once
// The generated page the paint and pan benchmarks share: 100,000 objects in
// 10 layers and 10,000 lines in 10 levels over a map of 4 x 4 views of
// 1920 x 1080 at scale 25, and the views they paint it at.
#include <random>
#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

namespace mapbench {
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kObjects = 100000, kLayers = 10, kLines = 10000, kLevels = 10;
constexpr int kMapW = kWidth * 4, kMapH = kHeight * 4;

// Fills an empty page: six in ten objects filled quadrilaterals, four in ten
// open polylines, one in a hundred with a caption; lines of three nodes.
inline void FillPage(TMapPage& page) {
  page.GridStep = 0;
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> x(0, kMapW), y(0, kMapH), r(8, 40), c(0, 0xFFFFFF), kind(0, 9);
  for (int l = 0; l < kLayers; ++l) page.AddLayer();
  for (int i = 0; i < kObjects; ++i) {
    TMapObjects& layer = *page.GetLayer(i % kLayers);
    TMapObject& o = *layer.GetObject(layer.Add(otPolyline));
    const int cx = x(rng), cy = y(rng), radius = r(rng), k = kind(rng);
    if (k < 6) {
      o.AddTop(cx - radius, cy);
      o.AddTop(cx, cy - radius);
      o.AddTop(cx + radius, cy);
      o.AddTop(cx, cy + radius);
    } else {
      o.LineAttrs()[0] = 4;
      o.AddTop(cx - radius, cy - radius);
      o.AddTop(cx, cy + radius);
      o.AddTop(cx + radius, cy - radius);
    }
    o.SetColor(c(rng));
    if (i % 100 == 0) o.Values().SetValue(2, "Object " + std::to_string(i));
  }
  TMapCommLevels& levels = page.GetLevels();
  // Nodes of generated lines need no links; linking would dominate the set-up.
  for (int l = 0; l < kLevels; ++l) levels.GetLevel(levels.Add())->AutoLink = 0;
  for (int i = 0; i < kLines; ++i) {
    TMapComms& level = *levels.GetLevel(i % kLevels);
    TMapComm& line = *level.GetComm(level.Add(0));
    line.Color = c(rng);
    line.SetWidth(8);
    const int x0 = x(rng), y0 = y(rng);
    line.AddNode(x0, y0);
    line.AddNode(x0 + r(rng) * 4, y0);
    line.AddNode(x0 + r(rng) * 4, y0 + r(rng) * 4);
  }
}

// Full view: scale 25 shows the whole map; zoomed: scale 400 around its centre.
inline void SetView(TMapPage& page, bool zoomed) {
  page.SetScale(zoomed ? 400 : 25);
  page.SetViewCoord(zoomed ? kMapW / 2 : 0, zoomed ? kMapH / 2 : 0);
}
}  // namespace mapbench
