#pragma once
// The map editor on a shown form, driven with pixel mouse events; at scale
// 100 and view origin (ox, oy) a pixel (x, y) is the map point (x + ox, y + oy).
#include <gtest/gtest.h>

#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapui/EditorDialogs.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/ZarnMelvanED.h"
#include "platform/vcl/ComCtrls.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapgeo {
inline bool operator==(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
inline std::ostream& operator<<(std::ostream& o, const TPoint& p) { return o << "(" << p.X << ", " << p.Y << ")"; }
}  // namespace mapgeo

namespace mapuitest {
class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    vcl::Screen()->SetSize(1024, 768);
    SetMapDialogsModule(nullptr);
    mapui::EditorDialogs() = {};
    form_ = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
    form_->SetBounds(0, 0, 640, 480);
    ed_ = vcl::NewComponent<TZarnMelvanED>(form_);
    ed_->SetParent(form_);
    ed_->SetBounds(0, 0, 400, 300);
    ed_->OnEditorEvent = [this](vcl::TObject* s, int e) {
      EXPECT_EQ(s, ed_);
      events_.push_back(e);
    };
    form_->Show();
    driver_.ProcessMessages();
  }
  ~EditorTest() override {
    driver_.ProcessMessages();
    form_->Free();
    mapui::EditorDialogs() = {};
  }

  std::string Write(TMapDocument& doc, const std::string& name = "map.zsm") {
    const std::string path = dir_.File(name);
    const std::vector<uint8_t> bytes = testsupport::WriteDocument(doc);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A page with one empty layer and one empty level, shown at (ox, oy).
  void Load(const std::function<void(TMapDocument&, TMapPage&)>& fill = {}, int32_t ox = 0, int32_t oy = 0) {
    auto doc = MakeMap<TMapDocument>();
    TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
    page.AddLayer();
    page.GetLevels().Add();
    if (fill) fill(*doc, page);
    ed_->set_FileName(Write(*doc));
    Page().SetScale(100);
    Page().SetViewCoord(ox, oy);
    Page().GetLevels().CurrentLevel = Page().GetLevels().GetCount() - 1;
    origin_ = {ox, oy};
    // Hit tests inside the view go by what the last painting drew.
    ed_->Paint();
    events_.clear();
  }
  TMapPage& Page() { return *ed_->CurrentPage(); }
  TMapObjects& Layer() { return *Page().GetCurrentLayer(); }
  TMapComms& Level() { return *Page().GetLevels().GetCurrentLevel(); }
  void Tab(int t) { ed_->OwnLayersEdit().Tabs().SetActivePageIndex(t); }

  // Mouse at map points.
  vcl::TPoint Px(int32_t x, int32_t y) const { return {x - origin_.X, y - origin_.Y}; }
  void Down(int32_t x, int32_t y, vcl::TMouseButton b = vcl::mbLeft, vcl::TShiftState s = {}) {
    driver_.MouseDown(*ed_, b, Px(x, y), s);
  }
  void Move(int32_t x, int32_t y, vcl::TShiftState s = {}) { driver_.MoveMouse(*ed_, Px(x, y), s); }
  void Up(int32_t x, int32_t y, vcl::TMouseButton b = vcl::mbLeft, vcl::TShiftState s = {}) {
    driver_.MouseUp(*ed_, b, Px(x, y), s);
  }
  void Click(int32_t x, int32_t y, vcl::TMouseButton b = vcl::mbLeft, vcl::TShiftState s = {}) {
    Down(x, y, b, s);
    Up(x, y, b, s);
  }
  // Left drag in steps, with the button held on every move.
  void Drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vcl::TShiftState s = {}, int steps = 4) {
    Down(x1, y1, vcl::mbLeft, s);
    vcl::TShiftState held = s;
    held.Include(vcl::ssLeft);
    for (int i = 1; i <= steps; ++i) Move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, held);
    Up(x2, y2, vcl::mbLeft, s);
  }
  static std::vector<mapgeo::TPoint> Tops(const TMapObject& o) { return o.Tops(); }

  testsupport::TempDir dir_;
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  vcl::TForm* form_ = nullptr;
  TZarnMelvanED* ed_ = nullptr;
  std::vector<int> events_;
  vcl::TPoint origin_{0, 0};
};

using Pts = std::vector<mapgeo::TPoint>;
}  // namespace mapuitest
