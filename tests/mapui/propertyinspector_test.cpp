/*
 * Drives a TMapPropertyInspector through its own methods and checks the result on the editor and
 * window behind it. The first test follows events, bounds, map objects and the read-only flag
 * through to them; the second follows what a new parent does to that state and to the window. Map
 * objects, the line and the forms come from the fixture, while owner_ is the inspector's owner.
 */
#include <gtest/gtest.h>

#include "tests/mapui/MapObjEditFixture.h"

namespace {
using namespace vcl;
using namespace mapuitest;

class PropertyInspectorTest : public MapObjEditTest {
 protected:
  TComponent owner_{nullptr};
  TMapPropertyInspector* inspector_ = NewComponent<TMapPropertyInspector>(&owner_);
};

TEST_F(PropertyInspectorTest, ForwardsToItsWindow) {
  int visible = 0, changed = 0;
  inspector_->SetOnVisibleChange([&](TObject*) { ++visible; });
  inspector_->SetOnPropertyChange([&](TObject*) { ++changed; });
  EXPECT_TRUE(static_cast<bool>(inspector_->OnVisibleChange()));
  inspector_->Show();
  EXPECT_TRUE(inspector_->Visible());
  inspector_->SetVisible(false);
  // Show and SetVisible(false) each raise the event once, hence 2.
  EXPECT_EQ(visible, 2);
  inspector_->SetBounds(10, 20, 500, 500);
  // TRect holds edges, not sizes: 10 + 500 = 510 and 20 + 500 = 520.
  EXPECT_EQ(inspector_->Editor().Window()->BoundsRect(), (TRect{10, 20, 510, 520})) << "resized too";

  inspector_->SetMapObject(objects_[otCells]);
  EXPECT_EQ(inspector_->Editor().MapObject(), objects_[otCells]);
  Put(*inspector_->Editor().PropList(), A("Размер подписи"), "30");
  char key = '\r';
  inspector_->Editor().ApplyValue(nullptr, key);
  EXPECT_EQ(objects_[otCells]->CaptionSize, 30);
  EXPECT_EQ(changed, 1);
  inspector_->SetMapComm(line_);
  EXPECT_EQ(inspector_->Editor().MapComm(), line_);
  inspector_->SetReadOnly(true);
  EXPECT_TRUE(inspector_->ReadOnly());
}

TEST_F(PropertyInspectorTest, ANewParentReplacesTheWindow) {
  auto first = MakeForm(0, 0, 300, 300);
  auto second = MakeForm(400, 0, 300, 300);
  inspector_->SetReadOnly(true);
  inspector_->SetOnPropertyChange([](TObject*) {});
  inspector_->SetParent(first.get());
  // State set before SetParent is lost with the old window, so a caller has to set flags and
  // handlers after giving the parent.
  EXPECT_FALSE(inspector_->ReadOnly()) << "not carried over";
  EXPECT_FALSE(static_cast<bool>(inspector_->OnPropertyChange()));
  inspector_->SetParent(second.get());
  EXPECT_EQ(first->ControlCount(), 0);
  ASSERT_EQ(second->ControlCount(), 1);
  EXPECT_EQ(second->Controls(0), inspector_->Editor().Window());
  EXPECT_EQ(inspector_->Editor().Window()->BorderStyle(), bsNone);
  inspector_->Free();
  EXPECT_EQ(second->ControlCount(), 0) << "its window goes with it";
}
}  // namespace
