/*
 * Shows the node properties window over a small map and checks its place, its drawing and its
 * reaction to clicks. The window edits the node it is given directly, so tests read flags, colours
 * and links back from the same TMapCommNode after a click. Click and pixel positions are client
 * coordinates of the window. The node's kind decides what the lower part of the picture does, so
 * the steps of the long click test depend on their order.
 */
#include <gtest/gtest.h>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "mapui/NodeEdit.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
using mapuitest::A;

constexpr TColor kGreen = 0x00FF00, kRed = 0x0000FF, kGrey = 0x7F7F7F;

// A line of three nodes, a second line through its middle node's point that
// the middle node links to (and a link that names nothing), and a symbol
// object under the first node.
class NodeEditTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    layer_ = page_->GetLayer(page_->AddLayer());
    object_ = layer_->GetObject(layer_->Add(otCells));
    object_->SetPosition(90, 90);
    object_->SetCellSize(20, 20);
    for (int y = 0; y < 20; ++y) object_->SetCell(0, y, true);
    TMapComms& level = *page_->GetLevels().GetLevel(page_->GetLevels().Add());
    line_ = level.GetComm(level.Add(0));
    for (int i = 0; i < 3; ++i) line_->AddNode(100 + i * 100, 100);
    other_ = level.GetComm(level.Add(0));
    other_->AddNode(200, 0);
    other_->AddNode(200, 200);
    line_->GetNode(1)->AddLink(0, 1, 0, 0);
    line_->GetNode(1)->AddLink(5, 9, 9, 2);
    edit_ = std::make_unique<TNodeEdit>(nullptr);
  }
  void TearDown() override {
    // The window is destroyed before the base class cleans up, not later with the fixture's
    // members.
    edit_.reset();
    GuiTest::TearDown();
  }
  TMapCommNode* Node(int i) { return line_->GetNode(i); }
  void ClickAt(int x, int y) {
    // Time passes between clicks so that two on one spot count as two single clicks, which the
    // toggling tests rely on.
    driver_.Advance(1000);
    driver_.Click(*edit_->Window(), TPoint{x, y});
  }
  TColor Pixel(int x, int y) { return driver_.Pixel(*edit_->Window(), x, y); }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapObjects* layer_ = nullptr;
  TMapObject* object_ = nullptr;
  TMapComm* line_ = nullptr;
  TMapComm* other_ = nullptr;
  std::unique_ptr<TNodeEdit> edit_;
};

TEST_F(NodeEditTest, ShowPlacesTheWindowBesideThePoint) {
  struct Case {
    int node, x, y;
    TRect bounds;
    AnsiString caption;
  } cases[] = {
      {0, 100, 100, {100, 100, 240, 270}, A("Свойства узла 0")},
      {1, 100, 100, {100, 100, 420, 270}, A("Свойства узла 1")},
      {1, 1000, 100, {680, 100, 1000, 270}, A("Свойства узла 1")},
      {2, 900, 700, {760, 530, 900, 700}, A("Свойства узла 2")},
  };
  // A node with links gets a window 320 wide for the merge panel, one without gets 140. The window
  // opens right of and below the point and flips where it wouldn't fit: at x = 1000 it spans 680
  // to 1000, and at (900, 700) it moves both left and up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    edit_->Show(Node(c.node), c.x, c.y);
    EXPECT_TRUE(edit_->Window()->Visible());
    EXPECT_EQ(edit_->Window()->BoundsRect(), c.bounds);
    EXPECT_EQ(edit_->Window()->Caption(), c.caption);
  }
  EXPECT_EQ(edit_->Window()->FormStyle(), fsStayOnTop);
}

TEST_F(NodeEditTest, TheLampAndThePanelShowTheLinks) {
  edit_->Show(Node(0), 10, 10);
  EXPECT_EQ(Pixel(95, 25), kRed) << "no links";
  edit_->Show(Node(1), 10, 10);
  EXPECT_EQ(Pixel(95, 25), kGreen);
  // The panel leaves 5 pixels above and below, so its middle, where the node is drawn, is at (ch -
  // 10) / 2 + 5.
  int ch = edit_->Window()->ClientHeight();
  EXPECT_EQ(Pixel(160, 40), kGrey) << "inside the merge panel";
  EXPECT_EQ(Pixel(220, (ch - 10) / 2 + 5), TColor(0x3F3F3F)) << "the node's dot";
}

TEST_F(NodeEditTest, ClicksOnThePictureChangeTheNode) {
  TMapCommNode& n = *Node(0);
  edit_->Show(&n, 10, 10);
  // The starting state is read, not assumed; the first click must flip the bit and the second
  // restore it.
  const uint8_t conducting = n.Flags() & TNodeEdit::kConducting;
  ClickAt(65, 25);
  EXPECT_EQ(n.Flags() & TNodeEdit::kConducting, conducting ^ TNodeEdit::kConducting);
  ClickAt(65, 25);
  EXPECT_EQ(n.Flags() & TNodeEdit::kConducting, conducting);

  struct Step {
    int x, y;
    // One spot clicked three times walks the kind from source to bound to neither, with never both
    // bits set.
    uint8_t kind;  // flags 8 and 16 after the click
  } kinds[] = {{65, 47, TNodeEdit::kSource}, {65, 47, TNodeEdit::kBound}, {65, 47, 0}};
  for (const auto& s : kinds) {
    ClickAt(s.x, s.y);
    EXPECT_EQ(n.Flags() & (TNodeEdit::kSource | TNodeEdit::kBound), s.kind);
  }

  // A source: a mask cell toggles one bit.
  ClickAt(65, 47);
  // The top byte holds eight mask bits and the lower three the colour. Cell 0 is the highest bit,
  // so 0x00112233 becomes 0x80112233; cell 7 is the lowest, giving 0x01 in that byte.
  n.ActiveColor = 0x00112233;
  ClickAt(10, 75);  // cell 0: bit 7
  EXPECT_EQ(static_cast<uint32_t>(n.ActiveColor), 0x80112233u);
  ClickAt(80, 100);  // passive cell 7: bit 0
  EXPECT_EQ(static_cast<uint32_t>(n.PassiveColor), 0x01000000u);
  EXPECT_EQ(Pixel(10, 70), kGreen) << "a set bit is drawn high";
  EXPECT_NE(Pixel(20, 70), kGreen);

  // Colours: OK takes the RGB part and keeps the mask, Cancel changes nothing.
  driver_.OnDialog([](TCommonDialog& d) {
    dynamic_cast<TColorDialog&>(d).SetColor(0x00ABCDEF);
    return true;
  });
  // The chosen 0xABCDEF replaces the lower three bytes and the mask byte 0x80 stays.
  ClickAt(110, 75);
  EXPECT_EQ(static_cast<uint32_t>(n.ActiveColor), 0x80ABCDEFu);
  driver_.OnDialog([](TCommonDialog& d) {
    dynamic_cast<TColorDialog&>(d).SetColor(0x00FFFFFF);
    return false;
  });
  ClickAt(110, 100);
  EXPECT_EQ(static_cast<uint32_t>(n.PassiveColor), 0x01000000u);
  EXPECT_EQ(Pixel(110, 75), TColor(0xABCDEF));

  // Bound: a click in the frame binds the object under the node, a second unlinks it.
  ClickAt(65, 47);
  // The node was a source, so one more click on the kind makes it bound. It starts with no object,
  // which is the pair -1, -1.
  ASSERT_EQ(n.Flags() & TNodeEdit::kBound, TNodeEdit::kBound);
  EXPECT_EQ(n.ObjectLink(), (TObjectLink{-1, -1}));
  ClickAt(65, 80);
  // First layer, first object: the one SetUp placed around the node's point.
  EXPECT_EQ(n.ObjectLink(), (TObjectLink{0, 0}));
  ClickAt(65, 80);
  EXPECT_EQ(n.ObjectLink(), (TObjectLink{-1, -1}));
}

TEST_F(NodeEditTest, TheLockBoxSetsItsFlag) {
  TMapCommNode& n = *Node(0);
  // Set before Show, since the box takes its state from the node when the window is shown.
  n.Flags() |= TNodeEdit::kLocked;
  edit_->Show(&n, 10, 10);
  EXPECT_TRUE(edit_->LockedBox()->Checked());
  driver_.Click(*edit_->LockedBox());
  EXPECT_EQ(n.Flags() & TNodeEdit::kLocked, 0);
  driver_.Advance(1000);
  driver_.Click(*edit_->LockedBox());
  EXPECT_EQ(n.Flags() & TNodeEdit::kLocked, TNodeEdit::kLocked);
}

TEST_F(NodeEditTest, AClickOnALinkedLineSetsItsCondition) {
  TMapCommNode& n = *Node(1);
  edit_->Show(&n, 10, 10);
  int ch = edit_->Window()->ClientHeight();
  ClearPopupHistory();
  // The other line runs vertically through the node, so a point 30 pixels below the node's dot
  // lies on it and away from the edited line.
  ClickAt(220, 5 + (ch - 10) / 2 + 30);  // on the other line, below the node
  ASSERT_EQ(OpenPopupMenu(), edit_->ConditionMenu());
  EXPECT_TRUE(edit_->ConditionMenu()->Items()->Items(0)->Checked()) << "the link's condition";
  TPoint expected = edit_->Window()->ClientToScreen({220, 5 + (ch - 10) / 2 + 30});
  EXPECT_EQ(driver_.Popups().back().X, expected.X);
  EXPECT_EQ(driver_.Popups().back().Y, expected.Y);
  ASSERT_TRUE(driver_.PickPopupItem("OR"));
  EXPECT_EQ(n.GetLink(0)->Condition, 2);
  EXPECT_EQ(n.GetLink(1)->Condition, 2) << "the link that names nothing is left alone";
}

TEST_F(NodeEditTest, LosingActivationHidesItButItsOwnDialogDoesNot) {
  auto other = MakeForm(600, 400, 100, 100);
  other->Show();
  TMapCommNode& n = *Node(0);
  // The colour boxes answer clicks only in a source node, and this test needs one to open the
  // dialog.
  n.Flags() |= TNodeEdit::kSource;
  edit_->Show(&n, 10, 10);
  edit_->Window()->SetFocus();
  ASSERT_TRUE(edit_->Window()->Active());
  driver_.OnDialog([&](TCommonDialog&) {
    other->SetFocus();  // the dialog takes the activation
    return false;
  });
  // While the colour dialog is up, activation moves to the other form, yet the window must stay,
  // because it waits for that dialog's result.
  ClickAt(110, 75);
  EXPECT_TRUE(edit_->Window()->Visible());
  // The other form took the focus during the dialog, so the window takes it back first; only then
  // is the next loss a real one.
  edit_->Window()->SetFocus();
  other->SetFocus();
  EXPECT_FALSE(edit_->Window()->Visible());
}
}  // namespace
