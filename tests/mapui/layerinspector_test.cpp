/*
 * Checks a component that fronts a layers window: what is set on the component must show in the
 * window, and the reverse. The tests then follow the lifetimes of the component, its parent panel
 * and the map view that uses it, freeing them in different orders. Whichever goes first, the
 * others must hold no pointer to it and must go on working.
 */
#include <gtest/gtest.h>

#include "mapui/MapLayerInspector.h"
#include "mapui/MapObjEdit.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/vcl/ExtCtrls.h"
#include "tests/mapui/MapUiFixture.h"

namespace {
using namespace mapuitest;

class LayerInspectorTest : public MapViewTest {
 protected:
  // Created after the base fixture's constructor has run, so the form that owns it already exists.
  TMapLayerInspector* inspector_ = vcl::NewComponent<TMapLayerInspector>(form_);
};

TEST_F(LayerInspectorTest, SettingsAndEventsAreTheWindows) {
  mapui::TMapLayersEdit& w = inspector_->Editor();
  EXPECT_EQ(inspector_->LayersWindow(), &w);
  const vcl::TRect before = w.Window().BoundsRect();
  inspector_->SetBounds(10, 20, 500, 500);
  // Only the position is taken over: the window keeps its own size and ignores the 500 x 500.
  EXPECT_EQ(w.Window().BoundsRect(), (vcl::TRect{10, 20, 10 + before.Width(), 20 + before.Height()}));

  inspector_->SetReadOnly(true);
  EXPECT_TRUE(w.ReadOnly());
  EXPECT_TRUE(inspector_->ReadOnly());
  inspector_->SetVisible(true);
  EXPECT_TRUE(w.GetVisible());
  inspector_->SetVisible(false);
  EXPECT_FALSE(inspector_->Visible());

  int edits = 0, maps = 0, comms = 0;
  inspector_->SetOnEditChange([&](vcl::TObject*) { ++edits; });
  inspector_->SetOnMapVisibleChange([&](vcl::TObject*) { ++maps; });
  inspector_->SetOnCommsVisibleChange([&](vcl::TObject*) { ++comms; });
  ASSERT_TRUE(inspector_->OnEditChange());
  // One handler is fired through the component and the next through the window itself, which shows
  // that both reach the same event and not a copy kept on one side.
  inspector_->OnEditChange()(nullptr);
  w.OnMapVisibleChange(nullptr);
  inspector_->OnCommsVisibleChange()(nullptr);
  EXPECT_EQ((std::vector<int>{edits, maps, comms}), (std::vector<int>{1, 1, 1}));

  LoadHitDocument();
  inspector_->SetMapPage(&Page());
  EXPECT_EQ(w.GetPage(), &Page());
  EXPECT_EQ(w.LayerList().Items().Count(), 2);
}

TEST_F(LayerInspectorTest, ItDocksIntoAParentAndFloatsAgain) {
  auto* panel = vcl::NewComponent<vcl::TPanel>(form_);
  panel->SetParent(form_);
  panel->SetBounds(400, 0, 200, 300);
  vcl::TForm& w = inspector_->Editor().Window();
  inspector_->SetParent(panel);
  // Docking makes the panel the window's parent and takes its border away; without a parent it
  // gets the sizeable border back.
  EXPECT_EQ(w.Parent(), panel);
  EXPECT_EQ(w.BorderStyle(), vcl::bsNone);
  inspector_->SetParent(nullptr);
  EXPECT_EQ(w.Parent(), nullptr);
  EXPECT_EQ(w.BorderStyle(), vcl::bsSizeable);
  // A parent that goes first leaves the window floating, not docked in nothing.
  inspector_->SetParent(panel);
  panel->Free();
  EXPECT_EQ(w.Parent(), nullptr);
  inspector_->SetVisible(true);
  driver_.ProcessMessages();
  inspector_->SetVisible(false);
}

TEST_F(LayerInspectorTest, TheViewUsesItsWindowUntilTheInspectorGoes) {
  LoadHitDocument();
  view_->SetLayerInspector(inspector_);
  EXPECT_EQ(Page().LayersEditor(), &inspector_->Editor());
  EXPECT_EQ(inspector_->Editor().LayerList().Items().Count(), 2);
  inspector_->Free();
  inspector_ = nullptr;
  EXPECT_EQ(view_->AttachedLayersEdit(), nullptr);
  // The page must be moved back to the view's own window as the inspector goes, or its next notice
  // would reach a freed one.
  EXPECT_EQ(Page().LayersEditor(), &view_->OwnLayersEdit());
  // The document goes on telling its window, which is the view's own now.
  Page().AddLayer();
  EXPECT_EQ(view_->OwnLayersEdit().LayerList().Items().Count(), 3);
}

TEST_F(LayerInspectorTest, AViewThatGoesFirstLeavesTheInspectorWhole) {
  LoadHitDocument();
  view_->SetLayerInspector(inspector_);
  view_->Free();
  view_ = nullptr;
  // The view clears the page from the inspector's window when it is freed, so showing the window
  // afterwards finds no page to list.
  EXPECT_EQ(inspector_->Editor().GetPage(), nullptr);
  inspector_->SetVisible(true);
  driver_.ProcessMessages();
  inspector_->SetVisible(false);
}

TEST_F(LayerInspectorTest, BothInspectorsAreOnThePaletteInOrder) {
  MapObjectEdit::Register();
  std::vector<AnsiString> names;
  for (const auto& c : vcl::PaletteClasses("ZarnMelvan")) names.push_back(c.Name);
  auto layer = std::find(names.begin(), names.end(), "TMapLayerInspector");
  auto property = std::find(names.begin(), names.end(), "TMapPropertyInspector");
  ASSERT_NE(layer, names.end());
  ASSERT_NE(property, names.end());
  // A difference of 1 means that the property inspector follows the layer inspector directly on
  // the palette.
  EXPECT_EQ(property - layer, 1);
  auto made = vcl::FindComponentClass("TMapLayerInspector");
  ASSERT_TRUE(made.has_value());
  vcl::TComponent* c = made->Create(form_);
  EXPECT_NE(dynamic_cast<TMapLayerInspector*>(c), nullptr);
  EXPECT_NE(dynamic_cast<TMapPropertyInspector*>(vcl::FindComponentClass("TMapPropertyInspector")->Create(form_)),
            nullptr);
}
}  // namespace
