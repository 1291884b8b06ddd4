/*
 * Drives the map editor with simulated mouse input and checks the resulting objects, lines,
 * selection, cursor, hover kind and recorded event numbers. A typical test loads a document, often
 * through a callback that fills its page, picks a tool by number with SetMode, and then feeds it
 * presses, moves and releases. Tests that grab an edge, a top or a node first move the pointer
 * there, because the hover kind found by the move decides what the press takes. Choosing a mode
 * can itself record events, so events_ is cleared between SetMode and a press whose own events are
 * compared. Dialogs are stood in for by callbacks in EditorDialogs() or by an answer queued in
 * driver_, and these must be in place before the step that asks.
 */
#include <gtest/gtest.h>

#include "mapmodel/MapMarks.h"
#include "mapui/NodeEdit.h"
#include "platform/vcl/ImageCodecs.h"
#include "tests/mapui/EditorFixture.h"

namespace {
using namespace mapuitest;
using vcl::mbLeft;
using vcl::mbRight;
const vcl::TShiftState kShift{vcl::ssShift};

// Two 30 x 30 cell areas of content at (100, 100) and (200, 100).
void TwoAreas(TMapDocument&, TMapPage& page) {
  TMapObjects& l = *page.GetLayer(0);
  // The areas cover x 100 to 129 and 200 to 229, so the gap between them and the space around them
  // serve as empty ground for frames.
  for (int x : {100, 200}) {
    TMapObject& o = *l.GetObject(l.Add(otCells));
    o.SetPosition(x, 100);
    o.SetCellSize(30, 30);
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j < 30; ++j) o.SetCell(i, j, true);
  }
}

// With no layer to take the new object, the press must leave the adding mode armed and record no
// event. The press point is still stored as the anchor.
TEST_F(EditorTest, APressOnAPageWithoutLayersChangesNothing) {
  auto doc = MakeMap<TMapDocument>();
  doc->GetPages().Add();
  ed_->set_FileName(Write(*doc));
  ed_->SetMode(1);
  events_.clear();
  Click(10, 10);
  EXPECT_TRUE(ed_->AddCellObject);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ed_->AnchorX, 10);
}

TEST_F(EditorTest, AddingModesAreOneShotAndWantTheLeftButton) {
  Load();
  ed_->NewObjectColor = 0x123456;
  ed_->SetMode(1);
  events_.clear();
  // A right press neither adds an object nor uses up the mode, so the left press after it still
  // finds AddCellObject set.
  Click(40, 50, mbRight);
  EXPECT_EQ(Layer().GetCount(), 0);
  EXPECT_TRUE(ed_->AddCellObject);
  Click(40, 50);
  ASSERT_EQ(Layer().GetCount(), 1);
  TMapObject& cells = *Layer().GetObject(0);
  EXPECT_EQ(cells.Type(), otCells);
  EXPECT_EQ(cells.X, 40);
  EXPECT_EQ(cells.Y, 50);
  // No size was given by the test: 65 x 65 is what a new cell area gets from the press alone.
  EXPECT_EQ(cells.Width, 65);
  EXPECT_EQ(cells.Height, 65);
  EXPECT_TRUE(cells.Selected);
  EXPECT_EQ(cells.GetColor(), 0x123456);
  // One press ends the mode: the flag drops and the cursor returns to 0, so a second press would
  // not add another area.
  EXPECT_FALSE(ed_->AddCellObject);
  EXPECT_EQ(ed_->Cursor(), 0);
  EXPECT_EQ(events_, std::vector<int>{1});

  // A symbol needs a type object.
  ed_->SetMode(4);
  // TypeIndex names no usable type yet, so the press adds nothing, and the mode stays on for the
  // later press that succeeds.
  Click(10, 10);
  EXPECT_EQ(Layer().GetCount(), 1);
  EXPECT_TRUE(ed_->AddSymbolObject);
  ed_->Document()->GetObjectTypes().Add(otCells);
  // The index of the type object ends up in the new symbol's MarkIndex, which is why 0 is expected
  // there.
  ed_->TypeIndex = 0;
  events_.clear();
  Click(10, 10);
  ASSERT_EQ(Layer().GetCount(), 2);
  EXPECT_EQ(Layer().GetObject(1)->Type(), otSymbol);
  EXPECT_EQ(Layer().GetObject(1)->MarkIndex, 0);
  EXPECT_EQ(events_, std::vector<int>{4});
}

TEST_F(EditorTest, APictureObjectTakesThePictureChosenInTheMarkList) {
  Load();
  ed_->NewObjectColor = 0x00ABCDEF;
  // Without the mark list, as when cancelled: no picture.
  ed_->SetMode(7);
  Click(30, 30);
  ASSERT_EQ(Layer().GetCount(), 1);
  // The top byte of the stored colour holds the picture index and the lower 24 bits the colour.
  // 255 in that byte means no picture.
  EXPECT_EQ(uint32_t(Layer().GetObject(0)->StoredColor()) >> 24, 255u);
  EXPECT_EQ(Layer().GetObject(0)->StoredColor() & 0xFFFFFF, 0xABCDEF);
  int asked = 0;
  mapui::EditorDialogs().RunMarksList = [&](TMapMarks* marks, int selected, const mapui::TMarkHooks& hooks) {
    ++asked;
    // The object is already in the layer when the list opens, so the last object's own pictures
    // are the ones offered.
    EXPECT_EQ(marks, Layer().GetObject(Layer().GetCount() - 1)->Pictures());
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(hooks.BeforeInsert && hooks.BeforeDelete && hooks.BeforeMove);
    // 300 does not fit in one byte. Cut to eight bits it would become 44 and name a wrong picture,
    // so the object has to keep 255.
    return 300;
  };
  events_.clear();
  ed_->SetMode(7);
  Click(60, 30);
  EXPECT_EQ(asked, 1);
  // An index beyond the picture byte is refused.
  EXPECT_EQ(uint32_t(Layer().GetObject(1)->StoredColor()) >> 24, 255u);
  // The event for the changed content, 9, comes before the mode's own event, 7.
  EXPECT_EQ(events_, (std::vector<int>{9, 7}));
}

TEST_F(EditorTest, ABitmapObjectSetsTheCellsThatDifferFromTheCornerPixel) {
  Load();
  vcl::TBitmap bmp(3, 2);
  const int32_t white = 0xFFFFFF;
  // Both top corners are coloured and both bottom corners are white, so the expected cells come
  // out right only if the background is read from a bottom corner. The set cells are then (0, 0),
  // (2, 0) and (1, 1).
  int32_t pixels[2][3] = {{0x0000FF, white, 0x00FF00}, {white, 0x000000, white}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bmp.SetPixel(x, y, pixels[y][x]);
  const std::string file = dir_.File("pic.bmp");
  bmp.SaveToFile(file);
  ed_->SetMode(2);
  events_.clear();
  // The file is asked for during the press, so the answer has to be queued before Click. The
  // background picture differs: there SetMode itself asks.
  driver_.AnswerOpenDialog(file);
  Click(5, 6);
  ASSERT_EQ(Layer().GetCount(), 1);
  TMapObject& o = *Layer().GetObject(0);
  EXPECT_EQ(o.Width, 3);
  EXPECT_EQ(o.Height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(o.GetCell(x, y), pixels[y][x] != white) << x << "," << y;
  EXPECT_EQ(events_, std::vector<int>{2});
  EXPECT_FALSE(ed_->AddBitmapObject);
}

TEST_F(EditorTest, PlacingTheBackgroundPicture) {
  Load();
  vcl::TBitmap bmp(4, 4);
  const std::string file = dir_.File("bg.bmp");
  bmp.SaveToFile(file);
  // Queued before SetMode, because choosing this mode opens the file dialog at once and the later
  // press only sets the position.
  driver_.AnswerOpenDialog(file);
  ed_->SetMode(3);
  EXPECT_EQ(events_, (std::vector<int>{28, 29}));
  EXPECT_TRUE(ed_->PlaceBackground);
  EXPECT_EQ(ed_->Cursor(), 2);
  // The picture is loaded but stays hidden until a press gives it a place, which also ends the
  // mode.
  EXPECT_FALSE(Page().BackgroundImage().Visible);
  events_.clear();
  Click(70, 80);
  EXPECT_EQ(events_, (std::vector<int>{3, 28}));
  EXPECT_EQ(Page().BackgroundImage().X, 70);
  EXPECT_EQ(Page().BackgroundImage().Y, 80);
  EXPECT_TRUE(Page().BackgroundImage().Visible);
  EXPECT_FALSE(ed_->PlaceBackground);
}

TEST_F(EditorTest, SelectingObjectsAndTheStrictFrame) {
  Load(TwoAreas);
  TMapObject& a = *Layer().GetObject(0);
  TMapObject& b = *Layer().GetObject(1);
  Click(110, 110);
  EXPECT_TRUE(a.Selected);
  Click(210, 110);
  EXPECT_FALSE(a.Selected);
  EXPECT_TRUE(b.Selected);
  // Shift adds to the selection instead of replacing it, as the plain press on the second area did
  // just before.
  Click(110, 110, mbLeft, kShift);
  EXPECT_TRUE(a.Selected);
  EXPECT_TRUE(b.Selected);
  // Empty space: everything deselected, a frame from the point.
  Down(50, 50);
  EXPECT_FALSE(a.Selected);
  EXPECT_TRUE(Page().RubberBand);
  EXPECT_EQ(Page().SelectionFrame, (TMapRect{50, 50, 50, 50}));
  vcl::TShiftState held{vcl::ssLeft};
  // At this point the frame reaches x 180 and encloses the first area. It then shrinks to 130,
  // which shows that the frame at release decides and not one passed on the way.
  Move(180, 140, held);
  // A frame that only touches the box (right edge at 130 = 100 + 30) does not take it.
  Move(130, 140, held);
  Up(130, 140);
  EXPECT_FALSE(a.Selected);
  EXPECT_FALSE(Page().RubberBand);
  // Dragged from bottom right to top left, so the frame's corners have to be put in order before
  // the test. It spans 50 to 140 by 50 to 160 and holds only the first area.
  Drag(140, 160, 50, 50);
  EXPECT_TRUE(a.Selected);
  EXPECT_FALSE(b.Selected);
}

TEST_F(EditorTest, DraggingSelectedObjectsAndCaptions) {
  Load(TwoAreas);
  TMapObject& a = *Layer().GetObject(0);
  TMapObject& b = *Layer().GetObject(1);
  Click(110, 110);
  Click(210, 110, mbLeft, kShift);
  // With Shift the press keeps the other selected object.
  Drag(210, 110, 223, 95, kShift);
  EXPECT_EQ(a.X, 113);
  EXPECT_EQ(a.Y, 85);
  EXPECT_EQ(b.X, 213);
  EXPECT_EQ(b.Y, 85);
  ed_->SetMode(14);
  // In this mode the drag of +5, +10 goes to the caption offset, while the object keeps its X of
  // 113.
  Drag(120, 100, 125, 110, kShift);
  EXPECT_EQ(a.X, 113);
  EXPECT_EQ(a.CaptionX, 5);
  EXPECT_EQ(a.CaptionY, 10);
}

TEST_F(EditorTest, HoverAndResizeOnTheExactEdge) {
  Load(TwoAreas);
  TMapObject& a = *Layer().GetObject(0);
  Move(110, 110);
  EXPECT_EQ(ed_->HoverKind, 2);
  EXPECT_EQ(ed_->Cursor(), vcl::crHandPoint);
  Move(128, 110);
  EXPECT_EQ(ed_->HoverKind, 2);
  // The edge is the last column inside the area: 100 + 30 - 1 = 129. At 128 the pointer still
  // counts as inside, and at 130 it would have left the area.
  Move(129, 110);
  EXPECT_EQ(ed_->HoverKind, 1);
  EXPECT_EQ(ed_->Cursor(), 5);
  Move(110, 129);
  EXPECT_EQ(ed_->Cursor(), 5);
  Move(50, 50);
  EXPECT_EQ(ed_->HoverKind, 0);
  EXPECT_EQ(ed_->Cursor(), 0);
  // A resize needs the area selected; it never goes below one cell.
  a.Selected = 1;
  // Size follows the pointer in both axes, even when the right edge is held: the width is 30 + 10
  // = 40 and the height 30 - 20 = 10. Cells that still fit keep their value.
  Drag(129, 110, 139, 90);
  EXPECT_EQ(a.Width, 40);
  EXPECT_EQ(a.Height, 10);
  EXPECT_TRUE(a.GetCell(5, 5));
  Move(139, 110);
  // The area is now 10 high, so its bottom edge lies at 100 + 10 - 1 = 109.
  Move(100, 109);
  ASSERT_EQ(ed_->HoverKind, 1);
  // The drag asks for a size far below zero, and both sides stop at 1.
  Drag(100, 109, 0, 0);
  EXPECT_EQ(a.Width, 1);
  EXPECT_EQ(a.Height, 1);
}

TEST_F(EditorTest, DuringALeftDragTheHoverStays) {
  Load(TwoAreas);
  Down(50, 50);
  const int kind = ed_->HoverKind;
  const int cursor = ed_->Cursor();
  // Without the button held, this point inside the first area would give hover kind 2 and the hand
  // cursor. A drag in progress must keep what it started with.
  Move(110, 110, vcl::TShiftState{vcl::ssLeft});
  EXPECT_EQ(ed_->HoverKind, kind);
  EXPECT_EQ(ed_->Cursor(), cursor);
  Up(110, 110);
}

class EditorPolylineTest : public EditorTest {
 protected:
  // Looks up the last object on every call, so it needs at least one object in the layer and gives
  // a different one once another has been added.
  TMapObject& Drawn() { return *Layer().GetObject(Layer().GetCount() - 1); }
};

TEST_F(EditorPolylineTest, VectorToolsTable) {
  // Modes 16, 17 and 18 go on drawing after the last press, and in 16 and 18 the extra top that
  // follows the mouse shows as a repeated last point. Modes 19 and 20 finish by themselves after
  // two and three presses, switch to selecting and record 9 last. In mode 20 the fourth top is
  // first + third - second: (10 + 70 - 50, 10 + 40 - 10) = (30, 40). In mode 18 the press at (90,
  // 70) keeps x 50, because the segment before it was horizontal.
  struct Case {
    int mode;
    std::vector<vcl::TPoint> presses;
    Pts tops;
    bool selectAfter;
  } cases[] = {
      {16, {{10, 10}, {50, 10}, {50, 60}}, {{10, 10}, {50, 10}, {50, 60}, {50, 60}}, false},
      {19, {{10, 10}, {60, 40}}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}, true},
      {20, {{10, 10}, {50, 10}, {70, 40}}, {{10, 10}, {50, 10}, {70, 40}, {30, 40}}, true},
      // After a horizontal segment ending at B the next top is below B.
      {18, {{10, 10}, {50, 10}, {90, 70}}, {{10, 10}, {50, 10}, {50, 70}, {50, 70}}, false},
      // A corner that makes the segment vertical, then the top that follows the mouse.
      {17, {{10, 10}, {50, 30}}, {{10, 10}, {50, 10}, {50, 30}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh document for each case, so exactly one object is expected and no drawing is carried
    // over from the case before.
    Load();
    ed_->SetMode(c.mode);
    events_.clear();
    for (vcl::TPoint p : c.presses) {
      // The move comes first, as with a real mouse, so that the following top is already at the
      // point when the press fixes it.
      Move(p.X, p.Y);
      Click(p.X, p.Y);
    }
    ASSERT_EQ(Layer().GetCount(), 1);
    EXPECT_EQ(Tops(Drawn()), c.tops);
    EXPECT_EQ(ed_->SelectObjects != 0, c.selectAfter);
    EXPECT_EQ(!events_.empty() && events_.back() == 9, c.selectAfter);
  }
}

TEST_F(EditorPolylineTest, AttractionNeedsLessThanTwoUnitsInBothAxesAndSkipsTheFollowingTop) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapObject& o = *page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otPolyline));
    o.AddTop(100, 100);
    o.AddTop(200, 200);
  });
  ed_->AttractTops = 1;
  ed_->SetMode(16);
  // One unit off in each axis, so the press is pulled onto the top at (100, 100). The press at
  // (102, 100) further down is two units off in x and stays where it is.
  Click(101, 99);
  EXPECT_EQ(Tops(Drawn())[0], (mapgeo::TPoint{100, 100}));
  // The mouse-following top sits at the press point: it must not pull the next press.
  Move(150, 150);
  Click(151, 150);
  // Index 0 is the first press, 1 the second, and 2 the top that follows the mouse. A pull from
  // the following top would have given x 150.
  EXPECT_EQ(Tops(Drawn())[2], (mapgeo::TPoint{151, 150}));
  // Leaving mode 16 ends the running polyline, so the next press starts a new one and its first
  // top can be checked.
  ed_->SetMode(9);
  ed_->SetMode(16);
  Click(102, 100);
  EXPECT_EQ(Tops(Drawn())[0], (mapgeo::TPoint{102, 100}));
}

TEST_F(EditorPolylineTest, TopDragsMergeAndShiftDragsInsertOnce) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapObject& o = *page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otPolyline));
    for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {90, 10}}) o.AddTop(x, y);
    o.LineAttrs()[0] = 3;
  });
  TMapObject& o = *Layer().GetObject(0);
  Move(50, 10);
  ASSERT_EQ(ed_->HoverKind, 4);
  EXPECT_EQ(ed_->Cursor(), 4);
  // The inserted top takes the dragged position and goes in before the old one, which stays at
  // (50, 10). However many moves the drag has, only one top is added.
  Drag(50, 10, 60, 30, kShift);
  EXPECT_EQ(Tops(o), (Pts{{10, 10}, {60, 30}, {50, 10}, {90, 10}}));
  // Onto its neighbour: merged, and the drag of that top ends.
  Move(60, 30);
  ASSERT_EQ(ed_->HoverKind, 4);
  Drag(60, 30, 10, 10);
  EXPECT_EQ(Tops(o), (Pts{{10, 10}, {50, 10}, {90, 10}}));
  // -1 means no top is being dragged. Were the old index kept, further moves would pull the top
  // that slid into its place.
  EXPECT_EQ(ed_->DragTopIndex, -1);
}

TEST_F(EditorPolylineTest, DivideASelectedRectangle) {
  Load();
  ed_->NewObjectColor = 0x0000FF;
  ed_->SetMode(19);
  Click(10, 10);
  Click(110, 110);
  TMapObject& rect = Drawn();
  rect.Selected = 1;
  // The value, the colours and the line attribute are set on the rectangle so that the loop below
  // can tell whether both pieces inherit them.
  rect.Values().SetValue(1, "Field");
  rect.ColorA = 0x777777;
  rect.LineAttrs()[0] = 0;
  ed_->SetMode(22);
  ASSERT_TRUE(ed_->ToolDivide);
  EXPECT_EQ(ed_->Cursor(), 8);
  events_.clear();
  // The cutting line runs from (1, 50) to (120, 70), from outside the rectangle to outside it
  // again. It meets x 10 at 50 + 20 * 9 / 119 = 51.5, rounded to 52, and x 110 at 50 + 20 * 109 /
  // 119 = 68.3, rounded to 68. Both pieces must own both cut points.
  Click(1, 50);
  Click(120, 70);
  EXPECT_EQ(events_, std::vector<int>{9});
  ASSERT_EQ(Layer().GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    TMapObject& piece = *Layer().GetObject(i);
    EXPECT_EQ(piece.GetColor(), 0x0000FF);
    EXPECT_EQ(piece.ColorA, 0x777777);
    EXPECT_EQ(piece.Values().GetValue(1), "Field");
    EXPECT_EQ(piece.LineAttrs()[0], 0);
    const Pts t = Tops(piece);
    EXPECT_NE(std::find(t.begin(), t.end(), mapgeo::TPoint{10, 52}), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), mapgeo::TPoint{110, 68}), t.end());
  }
  // A line that misses leaves the polyline as it is.
  Layer().GetObject(0)->Selected = 1;
  const Pts before = Tops(*Layer().GetObject(0));
  ed_->SetMode(22);
  Click(1, 250);
  Click(120, 260);
  ASSERT_EQ(Layer().GetCount(), 2);
  EXPECT_EQ(Tops(*Layer().GetObject(0)), before);
}

TEST_F(EditorTest, CellPaintingAndFillsNeedASelectedArea) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapObject& o = *page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otCells));
    o.SetPosition(100, 100);
    o.SetCellSize(10, 10);
    o.SetCell(9, 9, true);
  });
  TMapObject& o = *Layer().GetObject(0);
  ed_->SetMode(15);
  // Nothing is selected, so the drag paints no cell and the editor ends up in selecting mode.
  Drag(102, 102, 105, 102);
  EXPECT_FALSE(o.GetCell(2, 2));
  EXPECT_TRUE(ed_->SelectObjects);
  o.Selected = 1;
  ed_->SetMode(15);
  // Cells are counted from the area's corner: x 102 to 105 at y 102 gives columns 2 to 5 of row 2.
  Drag(102, 102, 105, 102);
  EXPECT_TRUE(o.GetCell(2, 2));
  EXPECT_TRUE(o.GetCell(5, 2));
  ed_->SetMode(23);
  // The fill starts at cell (1, 8). The short painted run in row 2 does not cut the area in two,
  // so the fill gets round it to both far corners.
  Click(101, 108);
  EXPECT_TRUE(o.GetCell(0, 9));
  EXPECT_TRUE(o.GetCell(9, 0));
}

class EditorLinesTest : public EditorTest {
 protected:
  // A line of two nodes (0, 100) - (300, 100) and a marked line at y 150, shown from (-100, -100).
  void LoadLines() {
    // The view starts at (-100, -100) so that points with negative coordinates can be pressed,
    // which the snapping tests need.
    Load(
        [](TMapDocument& doc, TMapPage& page) {
          TMapMarks& marks = doc.GetMarks();
          TMapMark& mark = *marks.GetMark(marks.Add());
          mark.AddFigure(ftRectangle, 0, 0, 20, 20, 0, 0, 0, 0, 0x000000, 0x00FF00, 1);
          TMapComms& level = *page.GetLevels().GetLevel(0);
          TMapComm& line = *level.GetComm(level.Add(0));
          line.AddNode(0, 100);
          line.AddNode(300, 100);
          line.SetWidth(5);
          TMapComm& marked = *level.GetComm(level.Add(0));
          marked.AddNode(50, 150);
          marked.AddNode(150, 150);
          marked.SetMarkIndex(0);
        },
        -100, -100);
    // On this tab presses and frames act on the lines of the level and not on the objects of the
    // layer.
    Tab(1);
  }
  TMapComm& Line(int i) { return *Level().GetComm(i); }
};

TEST_F(EditorLinesTest, AStateLineSnapsItsNodeAndOpensTheStateEditor) {
  LoadLines();
  int opened = 0;
  mapui::EditorDialogs().RunCommEdit = [&](vcl::TComponent* owner, TMapComm* line, TMapMarks* marks,
                                           const mapui::TMarkHooks& hooks) {
    ++opened;
    EXPECT_EQ(owner, ed_);
    // The new line already has its node when the state editor opens.
    EXPECT_EQ(line->GetNodesCount(), 1);
    EXPECT_EQ(marks, &ed_->Document()->GetMarks());
    EXPECT_TRUE(hooks.BeforeDelete);
  };
  ed_->SnapToGrid = 1;
  ed_->SetMode(5);
  events_.clear();
  Click(-5, 7, mbRight);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(Level().GetCount(), 3);
  // With a grid of 4 the node goes to the multiple nearer zero: -5 becomes -4, not -8, and 7
  // becomes 4. A dragged line rounds differently, as the line drag test shows.
  EXPECT_EQ(Line(2).GetNode(0)->X, -4);
  EXPECT_EQ(Line(2).GetNode(0)->Y, 4);
  EXPECT_FALSE(ed_->AddStateLine);
  EXPECT_EQ(events_, std::vector<int>{10});
}

TEST_F(EditorLinesTest, NodeDragsSnapInsertAndOpenTheNodeWindow) {
  LoadLines();
  // A node is taken only on a selected line.
  Move(0, 100);
  EXPECT_EQ(ed_->HoverKind, 5);
  // The first press only selects the line, since the hover kind was 5. The same point then gives
  // kind 3, and the node can be dragged.
  Click(0, 100);
  ASSERT_TRUE(Line(0).Selected);
  Move(0, 100);
  ASSERT_EQ(ed_->HoverKind, 3);
  EXPECT_EQ(ed_->Cursor(), 4);
  ed_->SnapToGrid = 1;
  Drag(0, 100, -5, 7);
  EXPECT_EQ(Line(0).GetNode(0)->X, -4);
  EXPECT_EQ(Line(0).GetNode(0)->Y, 4);
  // One Shift-drag inserts one node, one unit right and down of the dragged place.
  ed_->SnapToGrid = 0;
  Move(-4, 4);
  ASSERT_EQ(ed_->HoverKind, 3);
  Drag(-4, 4, 6, 24, kShift, 1);
  ASSERT_EQ(Line(0).GetNodesCount(), 3);
  EXPECT_EQ(Line(0).GetNode(0)->X, 7);
  EXPECT_EQ(Line(0).GetNode(0)->Y, 25);
  // The inserted node became node 0, and the node that was pressed moved up to index 1 without
  // changing place.
  EXPECT_EQ(Line(0).GetNode(1)->X, -4);
  // Every Shift-drag inserts one node again.
  Move(7, 25);
  Drag(7, 25, 9, 30, kShift, 1);
  EXPECT_EQ(Line(0).GetNodesCount(), 4);
  Move(10, 31);
  ASSERT_EQ(ed_->HoverKind, 3);
  Click(10, 31, mbRight);
  // After the second insertion node 0 lies at (9 + 1, 30 + 1) = (10, 31), and a right click there
  // shows that node in the node window.
  EXPECT_EQ(ed_->NodeEditor->Node(), Line(0).GetNode(0));
}

TEST_F(EditorLinesTest, LineDragsSnapTheFirstNodeAndRebuildTheNetwork) {
  LoadLines();
  Line(0).MoveNode(0, -5, 7);
  Line(0).MoveNode(1, 295, 7);
  Move(100, 7);
  ASSERT_EQ(ed_->HoverKind, 5);
  EXPECT_EQ(ed_->Cursor(), vcl::crHandPoint);
  ed_->SnapToGrid = 1;
  Down(100, 7);
  EXPECT_TRUE(Line(0).Selected);
  Up(100, 7);
  // The first node is snapped downwards, -5 to -8 and 7 to 4, and the whole line shifts by the
  // same -3, -3: the second node goes from 295 to 292. Snapping each node for itself could bend
  // the line. A press and release without a move is enough to snap.
  EXPECT_EQ(Line(0).GetNode(0)->X, -8);
  EXPECT_EQ(Line(0).GetNode(0)->Y, 4);
  EXPECT_EQ(Line(0).GetNode(1)->X, 292);
  EXPECT_EQ(Line(0).GetNode(1)->Y, 4);
  // A marked line: the right button opens the state editor, the left only rebuilds.
  int opened = 0;
  mapui::EditorDialogs().RunCommEdit = [&](vcl::TComponent*, TMapComm* line, TMapMarks*, const mapui::TMarkHooks&) {
    ++opened;
    EXPECT_EQ(line, &Line(1));
  };
  // The marked line is its mark, a 20 x 20 square at its first node.
  Move(55, 155);
  ASSERT_EQ(ed_->HoverKind, 5);
  Click(55, 155);
  EXPECT_EQ(opened, 0);
  Move(55, 155);
  Click(55, 155, mbRight);
  EXPECT_EQ(opened, 1);
}

TEST_F(EditorLinesTest, AFrameOnTheLevelsTabSelectsLinesStrictlyInside) {
  LoadLines();
  // The first line lies at y 100, above the frame. The marked line and its mark lie wholly between
  // -20 and 190 in x and 120 and 190 in y.
  Drag(-20, 120, 190, 190);
  EXPECT_FALSE(Line(0).Selected);
  EXPECT_TRUE(Line(1).Selected);
  // No current level: nothing is selected.
  TMapComm& marked = Line(1);
  marked.Selected = 0;
  Page().GetLevels().CurrentLevel = -1;
  Drag(-20, 120, 190, 190);
  EXPECT_FALSE(marked.Selected);
}

TEST_F(EditorLinesTest, LineCopiesTakeMarksByGuidAndLandOnTheSnappedPoint) {
  LoadLines();
  TMapDocument& src = *ed_->SrcDocument;
  TMapMarks& srcMarks = src.GetMarks();
  // An unused mark comes first, so the template's fill mark has index 1 and not 0.
  srcMarks.Add();
  TMapMark& m = *srcMarks.GetMark(srcMarks.Add());
  m.AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0xFF, 1);
  m.Values().SetValue(1000000, "{00000000-0000-0000-0000-000000000001}");
  TMapPage& sp = *src.GetPages().GetPage(src.GetPages().Add());
  TMapComms& sl = *sp.GetLevels().GetLevel(sp.GetLevels().Add());
  TMapComm& tpl = *sl.GetComm(sl.Add(0));
  tpl.AddNode(1000, 1000);
  tpl.AddNode(1100, 1000);
  tpl.SetFillMarkIndex(1);
  ed_->SnapToGrid = 1;
  ed_->SetMode(6);
  events_.clear();
  // No source line has been chosen yet: the press records 10 but adds no line, as the count of 4
  // below confirms, two loaded lines and two copies.
  Click(-5, 7);
  EXPECT_EQ(events_, std::vector<int>{10});
  ed_->SetSrcComm(0, 0, 0);
  ed_->SetMode(6);
  events_.clear();
  Click(-5, 7);
  // A second press without another SetMode makes a second copy, so this mode stays on, unlike the
  // adding modes for cells or bitmaps.
  Click(41, 41);
  EXPECT_EQ(events_, (std::vector<int>{27, 10, 27, 10}));
  ASSERT_EQ(Level().GetCount(), 4);
  TMapComm& copy = Line(2);
  // The template's first node at (1000, 1000) lands on the snapped press point, here (-4, 4).
  EXPECT_EQ(copy.GetNode(0)->X, -4);
  EXPECT_EQ(copy.GetNode(0)->Y, 4);
  // The fill mark came over once and both copies name it.
  TMapMarks& marks = ed_->Document()->GetMarks();
  ASSERT_EQ(marks.GetCount(), 2);
  EXPECT_EQ(copy.FillMarkIndex, 1);
  EXPECT_EQ(Line(3).FillMarkIndex, 1);
  EXPECT_EQ(marks.GetMark(1)->Values().GetValue(1000000), "{00000000-0000-0000-0000-000000000001}");
}

TEST_F(EditorTest, ADocumentLoadOrALayerDeleteEndsTheDrawing) {
  Load();
  ed_->SetMode(16);
  Click(10, 10);
  ASSERT_NE(ed_->NewPolyline.Get(), nullptr);
  // The polyline belonged to the old document, so the editor must let go of it. Mode 16 itself
  // stays on, and the next press starts a new polyline.
  Load();
  Move(40, 40);
  EXPECT_EQ(ed_->NewPolyline.Get(), nullptr);
  Click(20, 20);
  ASSERT_NE(ed_->NewPolyline.Get(), nullptr);
  Page().DeleteLayer(0);
  // A new layer takes index 0 again, so comparing layer indexes alone would not reveal that the
  // layer being drawn on is gone.
  Page().AddLayer();
  Page().CurrentLayer = 0;
  Move(50, 50);
  EXPECT_EQ(ed_->NewPolyline.Get(), nullptr);
  Click(30, 30);
  ASSERT_EQ(Layer().GetCount(), 1);
  // Two tops, the press and the one that follows the mouse, show that a new polyline was begun and
  // nothing was added to an old one.
  EXPECT_EQ(Tops(*Layer().GetObject(0)).size(), 2u);
}
}  // namespace

namespace {
using namespace mapuitest;

// Fills the source document, which stays apart from the edited one. Tests name a template by its
// place in the layer: 0 is the cell area, 1 the symbol with a type object, 2 the symbol without
// one.
class EditorTemplatesTest : public EditorTest {
 protected:
  // A template page with a cell area, a symbol of a type object with a GUID and a symbol without one.
  void SetUp() override {
    Load();
    TMapDocument& src = *ed_->SrcDocument;
    TMapObjects& types = src.GetObjectTypes();
    TMapObject& type = *types.GetObject(types.Add(otCells));
    type.SetCellSize(12, 8);
    // Key 1000000 holds the GUID by which a later copy recognises a type object that has already
    // been imported.
    type.Values().SetValue(1000000, "{00000000-0000-0000-0000-0000000000AA}");
    TMapPage& page = *src.GetPages().GetPage(src.GetPages().Add());
    TMapObjects& layer = *page.GetLayer(page.AddLayer());
    TMapObject& cells = *layer.GetObject(layer.Add(otCells));
    cells.SetCellSize(5, 5);
    cells.Values().SetValue(1, "Template");
    TMapObject& symbol = *layer.GetObject(layer.Add(otSymbol));
    symbol.SetMarkIndex(0);
    layer.Add(otSymbol);
  }
};

TEST_F(EditorTemplatesTest, CopiesOfTemplateObjectsAreImportedByGuid) {
  // Choosing a source object turns on copying by itself, so no SetMode is needed before the press.
  ed_->SetSrcObject(0, 0, 0);
  events_.clear();
  Click(40, 50);
  ASSERT_EQ(Layer().GetCount(), 1);
  EXPECT_EQ(Layer().GetObject(0)->Values().GetValue(1), "Template");
  EXPECT_EQ(Layer().GetObject(0)->X, 40);
  EXPECT_EQ(events_, std::vector<int>{26});
  // A symbol brings its type object once; the second copy finds it by its GUID.
  ed_->SetSrcObject(0, 0, 1);
  Click(100, 50);
  Click(150, 50);
  TMapObjects& types = ed_->Document()->GetObjectTypes();
  ASSERT_EQ(types.GetCount(), 1);
  EXPECT_EQ(Layer().GetObject(1)->MarkIndex, 0);
  EXPECT_EQ(Layer().GetObject(2)->MarkIndex, 0);
  // The width of 12 comes from the type object, whose cell size was set to 12 x 8.
  EXPECT_EQ(Layer().GetObject(2)->Width, 12);
  // A symbol template without a type object imports nothing and keeps -1.
  ed_->SetSrcObject(0, 0, 2);
  Click(200, 50);
  EXPECT_EQ(types.GetCount(), 1);
  ASSERT_EQ(Layer().GetCount(), 4);
  EXPECT_EQ(Layer().GetObject(3)->MarkIndex, -1);
}

TEST_F(EditorTest, ARightReleaseOnASelectedPictureObjectChoosesItsPicture) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapObject& o = *page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otPictures));
    o.SetPosition(50, 50);
    for (int i = 0; i < 3; ++i) {
      TMapMark& m = *o.Pictures()->GetMark(o.Pictures()->Add());
      m.AddFigure(ftRectangle, 0, 0, 30, 30, 0, 0, 0, 0, 0, 0x00FF00, 1);
    }
    // The top byte is 0, which selects picture 0. That is why the list is later opened with 0 as
    // the selected entry.
    o.SetColor(0x00112233);
  });
  TMapObject& o = *Layer().GetObject(0);
  // -2 is neither a picture index nor the usual -1 for none, so it shows that the list was not
  // opened.
  int asked = -2;
  mapui::EditorDialogs().RunMarksList = [&](TMapMarks* marks, int selected, const mapui::TMarkHooks&) {
    EXPECT_EQ(marks, o.Pictures());
    asked = selected;
    return 2;
  };
  // Not selected: nothing is asked.
  Click(55, 55, vcl::mbRight);
  EXPECT_EQ(asked, -2);
  o.Selected = 1;
  Click(55, 55, vcl::mbRight);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(o.PictIndex, 2);
  // The chosen index must be found both in PictIndex and in the top byte of the colour.
  EXPECT_EQ(uint32_t(o.GetColor()) >> 24, 2u);
}
}  // namespace

namespace {
using namespace mapuitest;

TEST_F(EditorTest, DraggedLinesMoveOnceAndTheirLinkedNeighboursFollow) {
  // Three lines end to end: a and b selected and dragged, c linked to b's end.
  Load([](TMapDocument&, TMapPage& page) {
    TMapComms& level = *page.GetLevels().GetLevel(0);
    for (auto [x0, x1] : {std::pair{20, 100}, {100, 180}, {180, 260}}) {
      TMapComm& line = *level.GetComm(level.Add(0));
      line.AddNode(x0, 50);
      line.AddNode(x1, 50);
      line.SetWidth(5);
    }
  });
  Tab(1);
  TMapComm& a = *Level().GetComm(0);
  TMapComm& b = *Level().GetComm(1);
  TMapComm& c = *Level().GetComm(2);
  // Lines are linked where their ends meet, at x 100 and 180. Without these links the rest of the
  // test would prove nothing.
  ASSERT_GT(b.GetNode(1)->GetLinksCount(), 0) << "the lines are not linked";
  Move(60, 50);
  Click(60, 50);
  Move(140, 50);
  Click(140, 50, vcl::mbLeft, kShift);
  ASSERT_TRUE(a.Selected && b.Selected && !c.Selected);
  // Pressed with Shift to keep both selected, moved without it so the neighbours follow.
  Move(140, 50);
  Down(140, 50, vcl::mbLeft, kShift);
  Move(145, 60, vcl::TShiftState{vcl::ssLeft});
  Move(150, 70, vcl::TShiftState{vcl::ssLeft});
  Up(150, 70);
  EXPECT_EQ(a.GetNode(0)->X, 30);
  // The two moves add up to +10, +20. This end is shared by both dragged lines, and a second shift
  // through its link would give 120 instead of 110.
  EXPECT_EQ(a.GetNode(1)->X, 110);
  EXPECT_EQ(b.GetNode(0)->X, 110);
  EXPECT_EQ(b.GetNode(1)->X, 190);
  EXPECT_EQ(b.GetNode(1)->Y, 70);
  // The unselected neighbour's linked end came along; its far end stayed.
  EXPECT_EQ(c.GetNode(0)->X, 190);
  EXPECT_EQ(c.GetNode(0)->Y, 70);
  EXPECT_EQ(c.GetNode(1)->X, 260);
  EXPECT_TRUE(testsupport::LinksValid(Page()));
}
}  // namespace

namespace {
using namespace mapuitest;

TEST_F(EditorTest, ASideRectangleStandsOnItsFirstSide) {
  Load();
  ed_->SetMode(21);
  // The first two presses fix one side and the third gives only the distance from it: its x of 30
  // is ignored and its y of 40 sets the opposite side.
  for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {30, 40}}) {
    Move(x, y);
    Click(x, y);
  }
  ASSERT_EQ(Layer().GetCount(), 1);
  EXPECT_EQ(Tops(*Layer().GetObject(0)), (Pts{{10, 10}, {50, 10}, {50, 40}, {10, 40}}));
  EXPECT_TRUE(ed_->SelectObjects);
}

TEST_F(EditorTest, ANodeDraggedOntoItsNeighbourMergesAndTheDragEnds) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapComm& line = *page.GetLevels().GetLevel(0)->GetComm(page.GetLevels().GetLevel(0)->Add(0));
    for (int x : {20, 60, 100}) line.AddNode(x, 50);
  });
  Tab(1);
  TMapComm& line = *Level().GetComm(0);
  line.Selected = 1;
  Move(60, 50);
  ASSERT_EQ(ed_->HoverKind, 3);
  Down(60, 50);
  Move(20, 50, vcl::TShiftState{vcl::ssLeft});
  ASSERT_EQ(line.GetNodesCount(), 2);
  EXPECT_EQ(ed_->DragNodeLine.Get(), nullptr);
  // The rest of the drag moves no other node into the gone one's place.
  Move(30, 80, vcl::TShiftState{vcl::ssLeft});
  Up(30, 80);
  EXPECT_EQ(line.GetNode(0)->X, 20);
  EXPECT_EQ(line.GetNode(1)->X, 100);
  EXPECT_EQ(line.GetNode(1)->Y, 50);
}

TEST_F(EditorTest, APageChangeEndsTheDrawingOnTheOldPage) {
  Load([](TMapDocument& doc, TMapPage&) {
    TMapPage& second = *doc.GetPages().GetPage(doc.GetPages().Add());
    second.AddLayer();
  });
  ed_->SetActivePage(0);
  ed_->SetMode(16);
  Click(10, 10);
  ASSERT_NE(ed_->NewPolyline.Get(), nullptr);
  ed_->SetActivePage(1);
  // Changing the page ends the drawing at once, with no mouse move needed in between.
  EXPECT_EQ(ed_->NewPolyline.Get(), nullptr);
  // There is no page 7, so the call is ignored and page 1 stays current.
  ed_->SetActivePage(7);
  EXPECT_EQ(ed_->Document()->GetPages().GetCurrentPage(), 1);
}
}  // namespace
