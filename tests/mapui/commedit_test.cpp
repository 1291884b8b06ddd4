/*
 * Drives the line editor dialog with simulated mouse and menu input and checks the line, its
 * states and the painted pixels. Each test hands its steps to Run, which plays them while Execute
 * holds the dialog open and then closes it. Points in the drawing area are relative to the line's
 * first node, so with that node at (120, 100) the pixel (30, 30) stands for the map point (150,
 * 130). The mark list opens as a second modal form and needs its answer queued beforehand.
 */
#include <gtest/gtest.h>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapPages.h"
#include "mapui/UCommEdit.h"
#include "mapui/UMarksList.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
using mapuitest::A;

constexpr TColor kMagenta = 0xFF00FF, kGrey = 0x7F7F7F;

// A polyline whose first node is not its box's corner: (120, 100), (100, 140), (150, 130);
// three marks in the document's library.
class CommEditTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    TMapMarks& marks = doc_->GetMarks();
    for (int m = 0; m < 3; ++m)
      marks.GetMark(marks.Add())->AddFigure(ftRectangle, 0, 0, 10 + 5 * m, 10, 0, 0, 0, 0, 0, 0x00FF00, 1);
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    TMapComms& level = *page_->GetLevels().GetLevel(page_->GetLevels().Add());
    line_ = level.GetComm(level.Add(0));
    line_->AddNode(120, 100);
    line_->AddNode(100, 140);
    line_->AddNode(150, 130);
    edit_ = NewComponent<TCommEdit>(ApplicationComponent());
    list_ = NewComponent<TMarksList>(ApplicationComponent());
  }
  void TearDown() override {
    // The dialog was given list_ in Execute, so it is freed before the list.
    edit_->Free();
    list_->Free();
    GuiTest::TearDown();
  }
  TMapMarks* Marks() { return page_->GetLevels().GetMarks(); }
  // The handler has to be registered before Execute, which does not return until the form closes.
  // A failed ASSERT inside play leaves only play, so form.Close() still runs and the test cannot
  // hang in the modal loop.
  void Run(std::function<void()> play) {
    driver_.OnModalForm([this, play](TForm& form) {
      EXPECT_EQ(&form, edit_);
      play();
      form.Close();
    });
    edit_->Execute(line_, Marks(), list_);
  }
  void Press(TSpeedButton* b) {
    // Moves the driver's clock on first, so that two presses in a row are separate clicks in time.
    driver_.Advance(1000);
    driver_.Click(*b);
  }
  void ClickArea(int x, int y, TMouseButton b = mbLeft) {
    driver_.Advance(1000);
    driver_.MouseDown(edit_->Area(), b, TPoint{x, y});
    driver_.MouseUp(edit_->Area(), b, TPoint{x, y});
  }
  void DragArea(TPoint from, TPoint to) {
    driver_.Advance(1000);
    driver_.MouseDown(edit_->Area(), mbLeft, from);
    // Four moves with the left button held, the last one exactly on the target. From (30, 30) to
    // (40, 35) integer division gives (32, 31), (35, 32), (37, 33) and (40, 35).
    for (int i = 1; i <= 4; ++i)
      driver_.MoveMouse(edit_->Area(), TPoint{from.X + (to.X - from.X) * i / 4, from.Y + (to.Y - from.Y) * i / 4},
                        TShiftState{ssLeft});
    driver_.MouseUp(edit_->Area(), mbLeft, to);
  }
  TPoint NodeAt(int i) { return {line_->GetNode(i)->X, line_->GetNode(i)->Y}; }
  void Row(int r) {
    driver_.Advance(1000);
    TRect cell = edit_->StatusList->CellRect(0, r);
    driver_.Click(*edit_->StatusList, TPoint{cell.Left + 10, cell.Top + 10});
  }
  void Command(const char* item) {
    driver_.Advance(1000);
    driver_.RightClick(*edit_->StatusList, TPoint{20, 20});
    ASSERT_TRUE(driver_.PickPopupItem(A(item))) << item;
  }
  // The mark collection as the user answers it: a cell, then Ok; -1: Cancel.
  void AnswerMarks(int cell) {
    // Only queues the answer, so it must be called before the Command that opens the list.
    driver_.OnModalForm([this, cell](TForm& form) {
      EXPECT_EQ(&form, list_);
      EXPECT_EQ(list_->SelectedIndex(), 0) << "the first cell at start";
      if (cell < 0) {
        driver_.Click(*list_->CancelButton);
        return;
      }
      // The grid has seven cells in a row: cell 2 is column 2 of row 0, and cell 8 would be column
      // 1 of row 1.
      TRect r = list_->List->CellRect(cell % 7, cell / 7);
      driver_.Advance(1000);
      driver_.Click(*list_->List, TPoint{r.Left + 5, r.Top + 5});
      driver_.Click(*list_->OkButton);
    });
  }
  // Two states: mark 0 with the nodes as made, mark 1 with node 1 a source.
  void TwoStates() {
    // AddState records the mark and node flags of the moment. The source flag is therefore set
    // only after the first call, or state 0 would carry it too.
    line_->SetMarkIndex(0);
    line_->AddState();
    line_->GetNode(1)->Flags() |= nfSource;
    line_->SetMarkIndex(1);
    line_->AddState();
    ASSERT_EQ(line_->States().GetCount(), 2);
  }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapComm* line_ = nullptr;
  TCommEdit* edit_ = nullptr;
  TMarksList* list_ = nullptr;
};

TEST_F(CommEditTest, TheLineShowsItsNodesOnlyWhileTheDialogIsOpen) {
  // Both starting values are tried because the dialog has to put back the old value, not simply
  // clear it.
  for (uint8_t before : {uint8_t(0), uint8_t(1)}) {
    line_->Selected = before;
    Run([&] {
      EXPECT_EQ(line_->Selected, 1);
      EXPECT_EQ(edit_->Caption(), A("Редактор объекта (100%)"));
      EXPECT_EQ(edit_->ClientWidth(), 242);
      // The area is 150 x 150 pixels with its corner at (10, 37) in the dialog. The node window
      // test builds on this offset.
      EXPECT_EQ(edit_->Area().BoundsRect(), (TRect{10, 37, 160, 187}));
    });
    EXPECT_EQ(line_->Selected, before);
  }
}

TEST_F(CommEditTest, ZoomStopsAt100And400Percent) {
  Run([&] {
    Press(edit_->SpeedButton5);
    EXPECT_EQ(edit_->Caption(), A("Редактор объекта (100%)"));
    // Four presses end at 400%; the fifth one below changes nothing.
    for (int i = 0; i < 4; ++i) Press(edit_->SpeedButton6);
    EXPECT_EQ(edit_->Zoom(), 4);
    EXPECT_EQ(edit_->Caption(), A("Редактор объекта (400%)"));
    Press(edit_->SpeedButton6);
    EXPECT_EQ(edit_->Caption(), A("Редактор объекта (400%)"));
  });
}

TEST_F(CommEditTest, PictureAndClicksBothStartAtTheFirstNode) {
  Run([&] {
    // Node 2 lies (30, 30) from node 0; the box's corner is (100, 100).
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 30, 30), kMagenta);
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 0, 0), kMagenta);
    // Node 2 would be painted here if the picture started at the box's corner: (150, 130) less
    // (100, 100).
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 50, 30), kGrey);
    driver_.MoveMouse(edit_->Area(), TPoint{30, 30});
    EXPECT_EQ(edit_->StatusBar1->Panels()[0].Text, "   X= 30   Y= 30");
    DragArea({30, 30}, {40, 35});
    // The drop point (40, 35) added to the first node (120, 100).
    EXPECT_EQ(NodeAt(2), (TPoint{160, 135}));
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 40, 35), kMagenta);
  });
}

TEST_F(CommEditTest, TheFirstNodeIsNeitherDraggedNorEdited) {
  Run([&] {
    DragArea({0, 0}, {20, 20});
    EXPECT_EQ(NodeAt(0), (TPoint{120, 100}));
    ClickArea(0, 0, mbRight);
    EXPECT_FALSE(edit_->NodeEditor().Window()->Visible());
    ClickArea(30, 30, mbRight);
    ASSERT_TRUE(edit_->NodeEditor().Window()->Visible());
    EXPECT_EQ(edit_->NodeEditor().Node(), line_->GetNode(2));
    // The window opens at the click: the dialog's left edge, the area's offset of 10 and the
    // click's 30. The top is built the same way from 37 and 30, with 36 more.
    EXPECT_EQ(edit_->NodeEditor().Window()->Left(), edit_->Left() + 10 + 30);
    EXPECT_EQ(edit_->NodeEditor().Window()->Top(), edit_->Top() + 37 + 30 + 36);
    EXPECT_EQ(edit_->PickedNode(), -1);
    // Shown over the modal dialog, the node window takes the clicks.
    const uint8_t conducting = line_->GetNode(2)->Flags() & nfConducting;
    driver_.Advance(1000);
    driver_.Click(*edit_->NodeEditor().Window(), TPoint{65, 25});
    EXPECT_EQ(line_->GetNode(2)->Flags() & nfConducting, conducting ^ nfConducting);
  });
}

TEST_F(CommEditTest, ADragThatMergesNodesEndsThere) {
  line_->DeleteAllNodes();
  // Nodes at x 100, 120, 140 and 160. Once the second one merges into the third, 100, 140 and 160
  // remain, and the later move to (40, 30) must leave all of them on y 100.
  for (int i = 0; i < 4; ++i) line_->AddNode(100 + 20 * i, 100);
  Run([&] {
    // Node 1 onto node 2 (40, 0): it merges away, and the node now at index 1 is not dragged on.
    driver_.Advance(1000);
    driver_.MouseDown(edit_->Area(), mbLeft, TPoint{20, 0});
    driver_.MoveMouse(edit_->Area(), TPoint{40, 0}, TShiftState{ssLeft});
    ASSERT_EQ(line_->GetNodesCount(), 3);
    driver_.MoveMouse(edit_->Area(), TPoint{40, 30}, TShiftState{ssLeft});
    driver_.MouseUp(edit_->Area(), mbLeft, TPoint{40, 30});
    EXPECT_EQ(NodeAt(1), (TPoint{140, 100}));
    EXPECT_EQ(NodeAt(2), (TPoint{160, 100}));
  });
}

TEST_F(CommEditTest, TheNodeToolAddsNodesRightOfAndBelowTheFirst) {
  TwoStates();
  Run([&] {
    Press(edit_->TBNode);
    ClickArea(70, 50);
    ASSERT_EQ(line_->GetNodesCount(), 4);
    // The click at (70, 50) added to the first node (120, 100).
    EXPECT_EQ(NodeAt(3), (TPoint{190, 150}));
    EXPECT_EQ(line_->States().GetCount(), 0) << "a new node ends the states";
    EXPECT_EQ(edit_->StatusList->RowCount(), 1);
    ClickArea(70, 50, mbRight);
    EXPECT_EQ(line_->GetNodesCount(), 4) << "only the left button adds";
    // Back to the select tool, since with the node tool on a press adds a node.
    Press(edit_->TBSelect);
    DragArea({70, 50}, {80, 60});
    EXPECT_EQ(NodeAt(3), (TPoint{200, 160}));
  });
}

TEST_F(CommEditTest, TheStateListAppliesAddsAndDeletesStates) {
  TwoStates();
  Run([&] {
    EXPECT_EQ(edit_->StatusList->RowCount(), 2);
    EXPECT_EQ(edit_->StatusList->Row(), 1) << "the current state";
    TRect r0 = edit_->StatusList->CellRect(0, 0), r1 = edit_->StatusList->CellRect(0, 1);
    EXPECT_EQ(driver_.Pixel(*edit_->StatusList, r1.Left + 1, r1.Top + 1), TColor(0xCFFFCF));
    EXPECT_EQ(driver_.Pixel(*edit_->StatusList, r0.Left + 1, r0.Top + 1), clWhite);
    // Choosing a row applies the state to the line: mark 0 comes back and the source flag of node
    // 1 is cleared.
    Row(0);
    EXPECT_EQ(line_->MarkIndex, 0);
    EXPECT_EQ(line_->GetNode(1)->Flags() & nfSource, 0);

    // Cancel adds nothing; flags of state 0 with mark 2 update that state.
    AnswerMarks(-1);
    Command("Новое состояние");
    EXPECT_EQ(line_->States().GetCount(), 2);
    AnswerMarks(2);
    Command("Новое состояние");
    ASSERT_EQ(line_->States().GetCount(), 2);
    EXPECT_EQ(line_->States().GetMarkIndex(0), 2) << "the choice is kept";
    EXPECT_EQ(line_->MarkIndex, 2);
    // New flags make a new state.
    line_->GetNode(2)->Flags() |= nfBound;
    AnswerMarks(1);
    Command("Новое состояние");
    ASSERT_EQ(line_->States().GetCount(), 3);
    EXPECT_EQ(line_->States().GetMarkIndex(2), 1);
    EXPECT_EQ(edit_->StatusList->RowCount(), 3);

    Row(1);
    Command("Удалить состояние");
    ASSERT_EQ(line_->States().GetCount(), 2);
    EXPECT_EQ(line_->States().GetMarkIndex(1), 1);
    // One deletion more than there are states: the third finds the list empty and must do no harm.
    for (int i = 0; i < 3; ++i) {
      Row(0);
      Command("Удалить состояние");
    }
    EXPECT_EQ(line_->States().GetCount(), 0);
    EXPECT_EQ(edit_->StatusList->RowCount(), 1) << "one empty row stays";
  });
}
}  // namespace

namespace {
TEST_F(CommEditTest, ALineAtTheEdgeOfTheCoordinatesStaysThere) {
  line_->DeleteAllNodes();
  line_->AddNode(INT32_MAX - 10, INT32_MAX - 10);
  Run([&] {
    Press(edit_->TBNode);
    // The offset of (100, 120) from a node 10 below the maximum would overflow in both
    // coordinates, so each one stops at INT32_MAX.
    ClickArea(100, 120);
    ASSERT_EQ(line_->GetNodesCount(), 2);
    EXPECT_EQ(NodeAt(1), (TPoint{INT32_MAX, INT32_MAX})) << "clamped, not wrapped";
    driver_.Advance(1000);
    // A drag with the right button scrolls the view: from x 100 to x 20 the offset becomes -80.
    driver_.MouseDown(edit_->Area(), mbRight, TPoint{100, 100});
    driver_.MoveMouse(edit_->Area(), TPoint{20, 20}, TShiftState{ssRight});
    driver_.MouseUp(edit_->Area(), mbRight, TPoint{20, 20});
    EXPECT_EQ(edit_->OffsetX(), -80);
    // The last pixel of the area now lies well past the largest coordinate and is still painted as
    // empty ground.
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 149, 149), kGrey);
  });
}
}  // namespace
