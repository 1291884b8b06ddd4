// The property window over the read-only model (Nuvo's build): it shows, but
// nothing it does writes. Not a *_test.cpp: those link the full model; the
// target that links mapui_readonly is named in tests/CMakeLists.txt.
#include <gtest/gtest.h>

#include "tests/mapui/MapObjEditFixture.h"

#ifndef NUVO_MAPMODEL_READONLY
#error "built against the read-only model only"
#endif

namespace {
using namespace vcl;
using namespace mapuitest;

TEST_F(MapObjEditTest, TheReadOnlyBuildShowsButNeverWrites) {
  edit_->SetReadOnly(false);
  EXPECT_TRUE(edit_->ReadOnly()) << "this build's model cannot change";
  edit_->SetMapObject(objects_[otCells]);
  EXPECT_EQ(RowsOf(Props()).size(), 4u);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  Put(Props(), A("Размер подписи"), "30");
  Put(Params(), A("Высота"), "99");
  Enter(Props());
  EXPECT_EQ(objects_[otCells]->CaptionSize, 12);
  EXPECT_EQ(objects_[otCells]->Values().GetValue(kFirstUserParam), "7");
  EXPECT_EQ(changes_, 0);
  edit_->AddParamClick(nullptr);
  edit_->DeleteParamClick(nullptr);

  // The colour editor opens for a look and stores nothing.
  edit_->SetBounds(10, 50, 300, 300);
  objects_[otCells]->Values().SetValue(kFirstUserParam + 1, "255");
  edit_->SetMapObject(objects_[otCells]);
  driver_.OnDialog([](TCommonDialog& d) {
    dynamic_cast<TColorDialog&>(d).SetColor(0x10);
    return true;
  });
  TRect b = Params().EditButtonRect(RowOf(Params(), A("Фон")));
  driver_.Click(Params(), TPoint{b.Left + 2, b.Top + 2});
  EXPECT_EQ(objects_[otCells]->Values().GetValue(kFirstUserParam + 1), "255");
}
}  // namespace
