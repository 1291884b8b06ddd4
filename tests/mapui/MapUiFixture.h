#pragma once
// The map view on a shown form, driven through the GUI test driver, with map
// documents built in code and written to a private folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapui/MapDialogs.h"
#include "mapui/ZarnMelvan.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "tests/support/MapFixtures.h"
#include "tests/support/Support.h"
#include "tests/support/gui/GuiDriver.h"

namespace mapuitest {
inline AnsiString Ru(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// A page with two layers and one level: 30 x 30 cell areas at (100, 100) in both layers,
// a line across them from (0, 100) to (300, 100) and one far away at y 250.
inline void FillHitDocument(TMapDocument& doc) {
  TMapMarks& marks = doc.GetMarks();
  for (int m = 0; m < 3; ++m) {
    TMapMark& mark = *marks.GetMark(marks.Add());
    mark.AddFigure(ftRectangle, 0, 0, 20 + 10 * m, 20, 0, 0, 0, 0, 0x000000, 0x00FF00, 1);
  }
  TMapPage& page = *doc.GetPages().GetPage(doc.GetPages().Add());
  for (int l = 0; l < 2; ++l) {
    TMapObjects& layer = *page.GetLayer(page.AddLayer());
    layer.LayerValues().SetValue(1, "Layer " + std::to_string(l));
    TMapObject& o = *layer.GetObject(layer.Add(otCells));
    o.SetPosition(100, 100);
    o.SetCellSize(30, 30);
    o.Values().SetValue(1, "Object" + std::to_string(l));
  }
  TMapCommLevels& levels = page.GetLevels();
  TMapComms& level = *levels.GetLevel(levels.Add());
  level.LevelValues().SetValue(1, "Power");
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(0, 100);
  line.AddNode(300, 100);
  line.SetWidth(5);
  TMapComm& far = *level.GetComm(level.Add(0));
  far.AddNode(0, 250);
  far.AddNode(300, 250);
  far.SetWidth(5);
}

class MapViewTest : public ::testing::Test {
 protected:
  MapViewTest() {
    vcl::Screen()->SetSize(1024, 768);
    SetMapDialogsModule(nullptr);
    form_ = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
    form_->SetBounds(0, 0, 640, 480);
    view_ = vcl::NewComponent<TZarnMelvan>(form_);
    view_->SetParent(form_);
    view_->SetBounds(0, 0, 400, 300);
    form_->Show();
    driver_.ProcessMessages();
  }
  ~MapViewTest() override {
    driver_.ProcessMessages();
    form_->Free();
    SetMapDialogsModule(nullptr);
  }

  std::string Write(TMapDocument& doc, const std::string& name = "map.zsm") {
    const std::string path = dir_.File(name);
    const std::vector<uint8_t> bytes = testsupport::WriteDocument(doc);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Loads the hit document and puts the origin at (0, 0) with the given scale.
  void LoadHitDocument(int scale = 100) {
    auto doc = MakeMap<TMapDocument>();
    FillHitDocument(*doc);
    view_->set_FileName(Write(*doc));
    Page().SetScale(scale);
    Page().SetViewCoord(0, 0);
  }

  TMapPage& Page() { return *view_->CurrentPage(); }

  testsupport::TempDir dir_;
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  vcl::TForm* form_ = nullptr;
  TZarnMelvan* view_ = nullptr;
};
}  // namespace mapuitest
