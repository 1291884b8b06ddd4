/*
 * Checks the editor's commands without going through a menu: SetMode and the modes it combines,
 * the resets that end a half-made drawing, template selection, the mouse wheel, the hooks that
 * keep mark indices in step, and the static geometry helpers. Most behaviour is observed through
 * public flags, the cursor number and events_, the list of event numbers raised. Tests clear that
 * list just before the action they examine and compare it whole, so an additional event fails as
 * surely as an absent one.
 */
#include <gtest/gtest.h>

#include "mapmodel/MapMarks.h"
#include "mapui/GoogleLink.h"
#include "tests/mapui/EditorFixture.h"

namespace {
using namespace mapuitest;

TEST_F(EditorTest, ConstructionSetsTheModesTheCursorsAndTheMouse) {
  EXPECT_TRUE(ed_->SelectObjects);
  EXPECT_TRUE(ed_->SelectLines);
  EXPECT_EQ(ed_->DragMode, 13);
  EXPECT_EQ(ed_->PanMode, 11);
  EXPECT_EQ(ed_->TypeIndex, -1);
  EXPECT_EQ(ed_->NewObjectColor, vcl::TColor(0xFFFFFF));
  EXPECT_EQ(ed_->TileProxyPort, 80);
  ASSERT_NE(ed_->TileLink, nullptr);
  EXPECT_NE(ed_->SrcDocument.Get(), nullptr);
  const char* names[] = {"ADDMARK", "ADDBGIMAGE", "ADDOBJECT", "MOVENODE", "RESIZE", "EDIT", "ADDMARK1", "DIVOBJECT"};
  // Cursor numbers start at 1, so names[0] is cursor 1. The numbers in the mode table below refer
  // to this list: 3 is ADDOBJECT and 8 is DIVOBJECT.
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(vcl::Screen()->Cursors(i + 1), nullptr);
    EXPECT_EQ(vcl::Screen()->Cursors(i + 1)->Name, names[i]);
  }
  EXPECT_TRUE(ed_->OnMapMouseDown && ed_->OnMapMouseMove && ed_->OnMapMouseUp && ed_->OnLayersChange);
}

TEST_F(EditorTest, SetModeTable) {
  Load();
  // The rows run in order on one editor, and each starts from the state the row before left. Mode
  // 15 expects cursor 0 the first time and 6 the second, because it leaves the cursor as it finds
  // it. Moving or inserting a row can therefore change what later rows must expect.
  struct Case {
    int n;
    std::function<bool(TZarnMelvanED&)> holds;
    int cursor;
    // The exact events of this one call; an empty list means that none may be raised.
    std::vector<int> events;
  } cases[] = {
      {1, [](TZarnMelvanED& e) { return e.AddCellObject && e.SelectObjects; }, 3, {9}},
      {2, [](TZarnMelvanED& e) { return e.AddBitmapObject; }, 3, {9}},
      {4, [](TZarnMelvanED& e) { return e.AddSymbolObject; }, 1, {9}},
      {7, [](TZarnMelvanED& e) { return e.AddPictureObject; }, 7, {9}},
      {9, [](TZarnMelvanED& e) { return e.SelectObjects && !e.AddCellObject; }, 0, {9}},
      {11, [](TZarnMelvanED& e) { return e.PanMode == 1; }, 0, {}},
      {12, [](TZarnMelvanED& e) { return e.PanMode == 0; }, 0, {}},
      {14, [](TZarnMelvanED& e) { return e.DragMode == 14; }, 0, {}},
      {13, [](TZarnMelvanED& e) { return e.DragMode == 13; }, 0, {}},
      {15, [](TZarnMelvanED& e) { return e.PaintCells && !e.SelectObjects; }, 0, {}},
      {16, [](TZarnMelvanED& e) { return e.ToolPolyline && !e.PaintCells && !e.SelectObjects; }, 6, {9}},
      {19, [](TZarnMelvanED& e) { return e.ToolRectangle && !e.ToolPolyline; }, 6, {9}},
      // Switching to a fill or to cell painting leaves no vector tool on.
      {23, [](TZarnMelvanED& e) { return e.ToolFill && !e.ToolRectangle && !e.SelectObjects; }, 6, {}},
      {24, [](TZarnMelvanED& e) { return e.ToolFillClipped && !e.ToolFill; }, 6, {}},
      {21, [](TZarnMelvanED& e) { return e.ToolSideRectangle && !e.ToolFillClipped; }, 6, {9}},
      {15, [](TZarnMelvanED& e) { return e.PaintCells && !e.ToolSideRectangle; }, 6, {}},
      // No selected polyline: back to select mode, but the divide cursor.
      {22, [](TZarnMelvanED& e) { return !e.ToolDivide && e.SelectObjects && !e.PaintCells; }, 8, {9}},
      {0, [](TZarnMelvanED& e) { return e.SelectObjects; }, 8, {}},
      {26, [](TZarnMelvanED&) { return true; }, 8, {}},
      {27, [](TZarnMelvanED&) { return true; }, 8, {}},
      {-1, [](TZarnMelvanED&) { return true; }, 8, {}},
      {28, [](TZarnMelvanED&) { return true; }, 8, {28}},
      {1, [](TZarnMelvanED& e) { return e.AddCellObject; }, 3, {9}},
      // The line modes leave the object modes and the cursor alone.
      {5, [](TZarnMelvanED& e) { return e.AddStateLine && e.AddCellObject; }, 3, {}},
      {6, [](TZarnMelvanED& e) { return e.AddLineCopy && e.AddCellObject; }, 3, {}},
      {10, [](TZarnMelvanED& e) { return !e.AddStateLine && !e.AddLineCopy && e.AddCellObject; }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    events_.clear();
    ed_->SetMode(c.n);
    EXPECT_TRUE(c.holds(*ed_));
    EXPECT_EQ(ed_->Cursor(), c.cursor);
    EXPECT_EQ(events_, c.events);
  }
}

TEST_F(EditorTest, SelectResetsEndTheDrawings) {
  Load();
  ed_->SetMode(16);
  Click(10, 10);
  Click(50, 10);
  Move(80, 40);
  ASSERT_NE(ed_->NewPolyline.Get(), nullptr);
  // The two clicked tops and a third that follows the pointer.
  EXPECT_EQ(ed_->NewPolyline->GetTopsCount(), 3);
  // Kept apart because the reset clears NewPolyline, and the test must still show that the same
  // object survived.
  TMapObject* drawn = ed_->NewPolyline.Get();
  // An object without content somewhere else in the layer goes too.
  Layer().Add(otPolyline);
  events_.clear();
  // Ends the drawing: the top under the pointer is dropped and the two clicked ones stay. The
  // object without tops is removed from the layer, which leaves one object.
  ed_->SetMode(9);
  EXPECT_EQ(events_, std::vector<int>{9});
  EXPECT_EQ(ed_->NewPolyline.Get(), nullptr);
  ASSERT_EQ(Layer().GetCount(), 1);
  EXPECT_EQ(Layer().GetObject(0), drawn);
  EXPECT_EQ(Tops(*drawn), (Pts{{10, 10}, {50, 10}}));
  // Without the template of a polyline the line attribute byte is cleared.
  EXPECT_EQ(drawn->LineAttrs()[0], 0);

  // A line of one node is dropped by the line reset; with none drawn nothing is raised.
  Tab(1);
  ed_->SetMode(25);
  Click(20, 20);
  ASSERT_NE(ed_->NewLineLevel.Get(), nullptr);
  EXPECT_EQ(Level().GetComm(ed_->NewLineIndex)->GetNodesCount(), 1);
  events_.clear();
  // The line has a single node, so it is deleted and event 9 is raised. The second call finds
  // nothing being drawn and stays silent.
  ed_->SetMode(10);
  EXPECT_EQ(events_, std::vector<int>{9});
  EXPECT_EQ(Level().GetCount(), 0);
  events_.clear();
  ed_->SetMode(10);
  EXPECT_TRUE(events_.empty());
}

TEST_F(EditorTest, TemplatesOutOfRangeFallBackToSelectMode) {
  Load();
  // The template document gets one page, one layer with one object and one level with one line, so
  // 0 is the only valid index at each step.
  TMapPage& src = *ed_->SrcDocument->GetPages().GetPage(ed_->SrcDocument->GetPages().Add());
  TMapObjects& layer = *src.GetLayer(src.AddLayer());
  layer.Add(otCells);
  src.GetLevels().GetLevel(src.GetLevels().Add())->Add(0);
  ed_->SetSrcObject(0, 0, 0);
  EXPECT_NE(ed_->SrcObject.Get(), nullptr);
  for (auto [p, l, i] : {std::array<int, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}}) {
    // A valid template is set again before each bad index; otherwise the null check would pass on
    // what the previous round had left.
    ed_->SetSrcObject(0, 0, 0);
    events_.clear();
    ed_->SetSrcObject(p, l, i);
    EXPECT_EQ(ed_->SrcObject.Get(), nullptr);
    EXPECT_EQ(events_, std::vector<int>{9});
  }
  ed_->SetSrcComm(0, 0, 0);
  EXPECT_NE(ed_->SrcComm.Get(), nullptr);
  // Copying lines needs a line template, so the failed choice below has to end this mode as well.
  ed_->SetMode(6);
  ed_->SetSrcComm(0, 0, 1);
  EXPECT_EQ(ed_->SrcComm.Get(), nullptr);
  EXPECT_FALSE(ed_->AddLineCopy);
  // Loading the template document lets go of the templates of the old one.
  ed_->SetSrcObject(0, 0, 0);
  auto other = MakeMap<TMapDocument>();
  other->GetPages().Add();
  EXPECT_EQ(ed_->LoadSrcDocument(Write(*other, "src.zsm")), 0);
  EXPECT_EQ(ed_->SrcObject.Get(), nullptr);
}

TEST_F(EditorTest, WheelTurnsTheFirstSelectedCaptionInCaptionMode) {
  Load([](TMapDocument&, TMapPage& page) {
    TMapObjects& l = *page.GetLayer(0);
    l.Add(otCells);
    l.Add(otCells);
  });
  TMapObject& second = *Layer().GetObject(1);
  second.Selected = 1;
  // Outside caption mode the wheel leaves the angle alone.
  ed_->MouseWheel(120);
  EXPECT_EQ(second.CaptionAngle, 0);
  ed_->SetMode(14);
  // A turn of 120 adds 12, -5 is too small to change anything, and -240 takes away 24. The angle
  // goes 0, 12, 12, -12.
  ed_->MouseWheel(120);
  EXPECT_EQ(second.CaptionAngle, 12);
  ed_->MouseWheel(-5);
  EXPECT_EQ(second.CaptionAngle, 12);
  ed_->MouseWheel(-240);
  EXPECT_EQ(second.CaptionAngle, -12);
  EXPECT_EQ(Layer().GetObject(0)->CaptionAngle, 0);
}

TEST_F(EditorTest, LayersWindowChangesAreEvents30And31) {
  Load();
  for (auto [tab, want] : {std::pair{0, std::vector<int>{30}}, {1, {31}}, {2, {}}}) {
    events_.clear();
    ed_->LayerInspectorEvent(ed_, tab);
    EXPECT_EQ(events_, want);
  }
  // Through the window itself.
  events_.clear();
  // The same event must arrive when the click happens in the editor's own layers window, not only
  // when the handler is called directly.
  ed_->OwnLayersEdit().LayersVisibleClick(nullptr);
  EXPECT_EQ(events_, std::vector<int>{30});
}

class EditorMarkHooksTest : public EditorTest {
 protected:
  void SetUp() override {
    Load([](TMapDocument& doc, TMapPage& page) {
      for (int i = 0; i < 4; ++i) doc.GetMarks().Add();
      TMapComms& level = *page.GetLevels().GetLevel(0);
      for (int i = 0; i < 3; ++i) level.Add(0);
      level.GetComm(0)->MarkIndex = 1;
      level.GetComm(1)->MarkIndex = 1;
      level.GetComm(2)->FillMarkIndex = 1;
      // A line of the line-type library counts as well.
      TMapCommLevels& types = doc.GetLineTypes();
      types.GetLevel(types.Add())->Add(0);
      types.GetLevel(0)->GetComm(0)->MarkIndex = 3;
    });
  }
  std::vector<int32_t> Marks() {
    std::vector<int32_t> out;
    for (int i = 0; i < 3; ++i) out.push_back(Level().GetComm(i)->MarkIndex);
    out.push_back(Level().GetComm(2)->FillMarkIndex);
    out.push_back(ed_->Document()->GetLineTypes().GetLevel(0)->GetComm(0)->MarkIndex);
    return out;
  }
};

TEST_F(EditorMarkHooksTest, InsertShiftsMoveSwapsDeleteRefusesAMarkInUse) {
  void* library = &ed_->Document()->GetMarks();
  bool allow = false;
  // An insertion at 0 moves each index up by one, 1 to 2 and 3 to 4, while -1 is no index and
  // stays.
  ed_->BeforeInsertMark(library, 0, &allow);
  EXPECT_TRUE(allow);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{2, 2, -1, 2, 4}));
  // Marks 2 and 3 change places, so references to 2 become 3. Index 4 is outside the exchange.
  ed_->BeforeMoveMark(library, 2, 3, &allow);
  EXPECT_TRUE(allow);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{3, 3, -1, 3, 4}));
  // Used by the fill of one line and the mark of two others: refused.
  ed_->BeforeDeleteMark(library, 3, &allow);
  EXPECT_FALSE(allow);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{3, 3, -1, 3, 4}));
  // A mark only a line state uses is in use too.
  Level().GetComm(0)->States().AddState(true);
  // Clears the library line's mark, which is why the last list of this test ends in -1.
  ed_->Document()->GetLineTypes().GetLevel(0)->GetComm(0)->MarkIndex = -1;
  // The line itself still has mark 3, so this state is the only user of mark 0.
  Level().GetComm(0)->States().SetMarkIndex(0, 0);
  ed_->BeforeDeleteMark(library, 0, &allow);
  EXPECT_FALSE(allow);
  // A free mark goes and the indices above it close up.
  ed_->BeforeDeleteMark(library, 1, &allow);
  EXPECT_TRUE(allow);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{2, 2, -1, 2, -1}));
}

TEST_F(EditorMarkHooksTest, APictureListOfAnObjectIsNotTheLibrary) {
  TMapObject& o = *Layer().GetObject(Layer().Add(otPictures));
  bool allow = false;
  // The hooks compare the list they are given with the document's library. Here it is the object's
  // own picture list, so the line indices must not move, and deleting index 1 is allowed although
  // lines use mark 1 of the library.
  ed_->BeforeInsertMark(o.Pictures(), 0, &allow);
  EXPECT_TRUE(allow);
  ed_->BeforeMoveMark(o.Pictures(), 1, 2, &allow);
  ed_->BeforeDeleteMark(o.Pictures(), 1, &allow);
  EXPECT_TRUE(allow);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 1, -1, 1, 3}));
}

TEST(EditorGeometry, SnapFloorPerpendicularAngle) {
  // Both helpers go to multiples of 4. Snap cuts towards zero, so -5 becomes -4 and -1 becomes 0;
  // Floor4 goes downwards, so they become -8 and -4. For positive values the two agree.
  struct {
    int32_t v, snap, floor4;
  } values[] = {{-5, -4, -8}, {7, 4, 4}, {0, 0, 0}, {-4, -4, -4}, {3, 0, 0}, {-1, 0, -4}, {8, 8, 8}};
  for (auto c : values) {
    EXPECT_EQ(TZarnMelvanED::Snap(c.v), c.snap) << c.v;
    EXPECT_EQ(TZarnMelvanED::Floor4(c.v), c.floor4) << c.v;
  }
  int32_t qx = 0, qy = 0;
  // After a horizontal segment ending at B the next top is straight below or above B.
  ASSERT_TRUE(TZarnMelvanED::Perpendicular(0, 0, 100, 0, 130, 70, qx, qy));
  EXPECT_EQ(qx, 100);
  EXPECT_EQ(qy, 70);
  // The right angle at (10, 10) runs along x + y = 20. The point (0, 20) already lies on it and
  // comes back unchanged.
  ASSERT_TRUE(TZarnMelvanED::Perpendicular(0, 0, 10, 10, 0, 20, qx, qy));
  EXPECT_EQ(qx, 0);
  EXPECT_EQ(qy, 20);
  // A segment of no length has no direction, so the call is refused.
  EXPECT_FALSE(TZarnMelvanED::Perpendicular(5, 5, 5, 5, 1, 1, qx, qy));
  int32_t a = 0;
  // Angles are in tenths of a degree and y grows downwards: a point straight above, at y -10,
  // gives 900 and one straight below gives -900.
  struct {
    int32_t x, y, angle;
  } angles[] = {{10, 0, 0}, {0, -10, 900}, {0, 10, -900}, {-10, 3, -160}};
  for (auto c : angles) {
    ASSERT_TRUE(TZarnMelvanED::CaptionAngleTo(0, 0, c.x, c.y, a));
    EXPECT_EQ(a, c.angle) << c.x << "," << c.y;
  }
  EXPECT_FALSE(TZarnMelvanED::CaptionAngleTo(3, 3, 3, 3, a));
}

TEST(EditorGeometry, DivideTable) {
  const Pts square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  // The slanted line rises by 20 over 120. It meets x 100 at 58.3 and x 0 at 41.7, so the cuts are
  // rounded to the nearest unit, 58 and 42. In the open shape the side from the last top back to
  // the first does not exist, which leaves only the cut at (100, 58).
  struct Case {
    const char* what;
    Pts tops;
    bool closed;
    // The dividing line as x1, y1, x2, y2.
    std::array<int32_t, 4> line;
    bool divides;
    Pts a, b;
  } cases[] = {
      {"a closed square by a slanted line through two sides", square, true, {-10, 40, 110, 60}, true,
       {{0, 0}, {100, 0}, {100, 58}, {0, 42}}, {{100, 58}, {100, 100}, {0, 100}, {0, 42}}},
      {"the same square open: the last side is not cut", square, false, {-10, 40, 110, 60}, true,
       {{0, 0}, {100, 0}, {100, 58}}, {{100, 58}, {100, 100}, {0, 100}}},
      {"a line that misses leaves it whole", square, true, {-10, 200, 110, 210}, false, {}, {}},
      {"a vertical line", square, true, {50, -5, 50, 200}, true, {{0, 0}, {50, 0}, {50, 100}, {0, 100}},
       {{50, 0}, {100, 0}, {100, 100}, {50, 100}}},
      {"a top on the line is in each piece once", Pts{{0, 0}, {50, 50}, {100, 100}, {100, 0}}, true,
       {0, 100, 100, 0}, true, {{0, 0}, {50, 50}, {100, 0}}, {{50, 50}, {100, 100}, {100, 0}}},
      {"only touching a corner divides nothing", square, true, {-100, 100, 100, -100}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lists start with a marker top. A refused division must leave it in place, and a
    // successful one must replace it, not append to it.
    Pts a{{7, 7}}, b{{7, 7}};
    EXPECT_EQ(TZarnMelvanED::DivideTops(c.tops, c.closed, c.line[0], c.line[1], c.line[2], c.line[3], a, b),
              c.divides);
    if (!c.divides) {
      EXPECT_EQ(a, (Pts{{7, 7}}));
      continue;
    }
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}
}  // namespace
