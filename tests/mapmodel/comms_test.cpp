// Lines, nodes and line states: blocks, moves, merging, hit tests and states.
#include <gtest/gtest.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;
using testsupport::ReadInto;
using testsupport::Written;

namespace {
// Gives each test one page with one level and a library of three marks, so the valid mark indices
// are 0 to 2 and a line's address starts with level 0. The members are initialised in the order
// they are declared: doc has to stand first, because page, levels and level are taken from it.
struct Lines : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapCommLevels& levels = page.GetLevels();
  TMapComms& level = *levels.GetLevel(levels.Add());

  void SetUp() override {
    TMapMarks& marks = doc->GetMarks();
    for (int i = 0; i < 3; ++i)
      marks.GetMark(marks.Add())->AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0xFF, 1);
  }
  // Builds the line through AddNode, so repeated points merge and nodes link to lines already in
  // the level while it is being built. The order in which a test creates its lines therefore
  // decides their indices and which of them find something to link to.
  TMapComm& NewLine(std::initializer_list<std::pair<int32_t, int32_t>> points) {
    TMapComm& line = *level.GetComm(level.Add(0));
    for (auto [x, y] : points) line.AddNode(x, y);
    return line;
  }
  std::vector<std::pair<int32_t, int32_t>> Points(const TMapComm& line) {
    std::vector<std::pair<int32_t, int32_t>> p;
    for (int i = 0; i < line.GetNodesCount(); ++i) p.push_back({line.GetNode(i)->X, line.GetNode(i)->Y});
    return p;
  }
};
}  // namespace

// The sizes follow from an 8-byte block header and 4-byte words. A node has nine words and four
// more per link: 8 + 36 + 2 * 16 = 76. A bare line has ten words, then a states block with just
// its count and an empty values block: 8 + 40 + 12 + 8 = 68.
TEST_F(Lines, BlockSizes) {
  TMapCommNode node(1, 2, nullptr, nullptr, nullptr);
  node.AddLink(0, 1, 2, lcOr);
  node.AddLink(3, 4, 5, lcAnd);
  EXPECT_EQ(Written(node).size(), 76u);
  TMapComm bare(nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<uint8_t> bytes = Written(bare);
  ASSERT_EQ(bytes.size(), 68u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16, 0x80003);
}

TEST_F(Lines, NodesAndLinesReadAsWritten) {
  TMapComm& line = NewLine({{0, 0}, {10, 0}, {10, 10}});
  line.GetNode(1)->Flags() = nfSource | nfBound | 0x80;
  line.GetNode(1)->ObjectLink() = {4, 5};
  line.GetNode(2)->AddLink(0, 0, 0, lcOr);
  line.GetNode(0)->Unused = 9;
  line.Color = 0x00ABCDEF;
  line.SetWidth(0x1FF);
  line.SetMarkIndex(1);
  line.FillMarkIndex = 2;
  line.Unused = 3;
  line.Unused2 = 4;
  line.SetOneWay(true);
  line.TextAttrs() = {0x0102, 0x0304, 0x05, 0x06};
  line.Values().SetValue(2, "Caption text");
  line.States().AddState(true);
  line.GetNode(0)->Flags() |= nfSource;
  line.States().AddState(true);

  const std::vector<uint8_t> bytes = Written(line);
  TMapComm& copy = *level.GetComm(level.Add(0));
  EXPECT_EQ(ReadInto(copy, bytes), int64_t(bytes.size()));
  EXPECT_EQ(Written(copy), bytes);
  EXPECT_EQ(copy.GetWidth(), 0xFF);
  EXPECT_EQ(copy.GetNode(1)->ObjectLink(), (TObjectLink{4, 5}));  // as stored, not rebound
  EXPECT_EQ(copy.States().GetCount(), 2);
  EXPECT_EQ(copy.Values().GetValue(2), "Caption text");
}

// A version 1 block goes from the mark index straight to the node count; version 2 puts the fill
// mark between them, and neither has the two further words of version 3. What a block lacks must
// not be touched: for version 1 the fill mark stays -1, and for both LineFlags stays at the 0 set
// before reading.
TEST_F(Lines, OlderLineBlocksKeepTheNewerFields) {
  for (uint32_t version : {1u, 2u}) {
    BlockBuilder b;
    b.Begin(0x80000 | version).U32(0).U32(0x123).U32(4).U32(0).U32(0).I32(-1);
    if (version == 2) b.I32(1);
    b.U32(1).Begin(kNodeBlock).I32(7).I32(8).U32(0xFFFFFF00 | nfConducting).I32(-1).I32(-1).U32(0).U32(0).U32(0)
        .U32(0).End();
    b.Header(kStatesBlock, 4).U32(0).Header(kValuesBlock, 0).End();
    TMapComm& line = *level.GetComm(level.Add(0));
    line.LineFlags = 0;
    ReadInto(line, b.Data());
    EXPECT_EQ(line.FillMarkIndex, version == 2 ? 1 : -1);
    EXPECT_EQ(line.LineFlags, 0u);
    EXPECT_EQ(line.Color, 0x123);
    ASSERT_EQ(line.GetNodesCount(), 1);
    EXPECT_EQ(line.GetNode(0)->Flags(), nfConducting);  // only the low byte of the word
  }
}

// Reading takes nodes as stored and skips what AddNode does: both nodes lie at (3, 3), where
// AddNode would have merged them, and node 0 keeps its one stored link. The old nodes are
// replaced, and the link another line had to them is removed.
TEST_F(Lines, ReadNodesAreNeitherMergedNorLinked) {
  TMapComm& line = NewLine({{0, 0}, {5, 5}});
  TMapComm& other = NewLine({{0, 0}, {9, 9}});
  EXPECT_EQ(other.GetNode(0)->GetLinksCount(), 1);  // auto-linked to line's node 0
  BlockBuilder b;
  b.Begin(kLineBlock).U32(0).U32(0).U32(1).U32(0).U32(0).I32(7).I32(-1).U32(0).U32(0).U32(2);
  for (int i = 0; i < 2; ++i)
    b.Begin(kNodeBlock).I32(3).I32(3).U32(32).I32(-1).I32(-1).U32(0).U32(0).U32(0).U32(1).I32(0).I32(0).I32(0).I32(0)
        .End();
  b.Header(kStatesBlock, 4).U32(0).Header(kValuesBlock, 0).End();
  ReadInto(line, b.Data());
  EXPECT_EQ(line.GetNodesCount(), 2);
  EXPECT_EQ(line.MarkIndex, 7);  // as stored, though the library has 3 marks
  EXPECT_EQ(line.Width, 0);      // no such mark: no box
  EXPECT_FALSE(line.HitTest(3, 3));
  EXPECT_EQ(other.GetNode(0)->GetLinksCount(), 0);  // the old nodes' links went with them
  EXPECT_EQ(line.GetNode(0)->GetLinksCount(), 1);
}

TEST_F(Lines, MergingAndAutomaticLinking) {
  TMapComm& poly = NewLine({{0, 0}, {10, 0}, {20, 0}});
  // Node 2 lands on its neighbour at (10, 0) and the two merge, leaving indices 0 and 1. The index
  // AddNode returns next is 2, so it names no node when the point merges.
  poly.MoveNode(2, 10, 0);
  EXPECT_EQ(poly.GetNodesCount(), 2);
  EXPECT_EQ(poly.AddNode(10, 0), 2);  // merged away: the returned index is the count
  EXPECT_EQ(poly.GetNodesCount(), 2);

  TMapComm& symbol = NewLine({{100, 100}, {110, 100}});
  symbol.SetMarkIndex(0);
  symbol.MoveNode(1, 100, 100);
  EXPECT_EQ(symbol.GetNodesCount(), 2);  // symbol lines never merge

  TMapComm& target = NewLine({{200, 0}, {300, 0}});
  symbol.MoveNode(0, 200, 0);  // the anchor gets no link
  EXPECT_EQ(symbol.GetNode(0)->GetLinksCount(), 0);
  symbol.MoveNode(1, 300, 0);
  ASSERT_EQ(symbol.GetNode(1)->GetLinksCount(), 1);
  EXPECT_EQ(*symbol.GetNode(1)->GetLink(0), (TMapCommLink{0, 2, 1, lcNop}));
  EXPECT_EQ(*target.GetNode(1)->GetLink(0), (TMapCommLink{0, 1, 1, lcNop}));
  symbol.MoveNode(1, 400, 0);  // away again: both links go
  EXPECT_EQ(symbol.GetNode(1)->GetLinksCount(), 0);
  EXPECT_EQ(target.GetNode(1)->GetLinksCount(), 0);
  EXPECT_TRUE(testsupport::LinksValid(page));
}

TEST_F(Lines, WholeLineMovesKeepTheirShape) {
  TMapComm& line = NewLine({{0, 0}, {10, 0}, {20, 0}, {20, 10}});
  TMapComm& branch = NewLine({{50, 50}, {20, 10}});  // its end linked to line's last node
  ASSERT_EQ(branch.GetNode(1)->GetLinksCount(), 1);
  // CopyNodeLinks takes an offset and shifts the nodes together, so landing on a neighbour's old
  // place merges nothing, unlike MoveNode. The last argument decides whether the ends of other
  // lines linked to this one come along.
  line.CopyNodeLinks(10, 0, false);  // node 0 lands where node 1 was: no merging
  EXPECT_EQ(Points(line), (std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {20, 0}, {30, 0}, {30, 10}}));
  EXPECT_EQ(branch.GetNode(1)->GetLinksCount(), 0);  // left behind
  EXPECT_EQ(Points(branch)[1], std::make_pair(20, 10));

  line.CopyNodeLinks(-10, 0, false);
  ASSERT_EQ(branch.GetNode(1)->GetLinksCount(), 1);  // met again: linked again
  line.CopyNodeLinks(5, 5, true);  // the linked end follows and is linked again
  EXPECT_EQ(Points(branch)[1], std::make_pair(25, 15));
  ASSERT_EQ(branch.GetNode(1)->GetLinksCount(), 1);
  EXPECT_EQ(*branch.GetNode(1)->GetLink(0), (TMapCommLink{0, 0, 3, lcNop}));
  EXPECT_EQ(line.GetNode(3)->GetLinksCount(), 1);
  EXPECT_EQ(line.GetNodesCount(), 4);
  EXPECT_TRUE(testsupport::LinksValid(page));
}

// area covers (0, 0) to (100, 100) on the lower layer, small covers (40, 0) to (60, 20) on the
// upper one. The node is bound to area at (10, 10), where small does not reach.
TEST_F(Lines, DiagonalMovesKeepTheBinding) {
  TMapObjects& below = *page.GetLayer(page.AddLayer());
  TMapObject& area = *below.GetObject(below.Add(otSymbol));
  area.SetPosition(0, 0);
  area.Width = area.Height = 100;
  TMapObjects& above = *page.GetLayer(page.AddLayer());
  TMapObject& small = *above.GetObject(above.Add(otSymbol));
  small.SetPosition(40, 0);
  small.Width = small.Height = 20;
  TMapComm& line = NewLine({{10, 10}, {90, 90}});
  line.GetNode(0)->Flags() |= nfBound;
  line.GetNode(0)->BindToObject();
  ASSERT_EQ(line.GetNode(0)->GetMapObject(), &area);
  // On the way, (50, 10) lies on the small object above: only the end point counts.
  line.MoveNode(0, 50, 50);
  EXPECT_EQ(line.GetNode(0)->GetMapObject(), &area);
  // Now the move ends on small, which lies over area. The node loses its link and is not bound to
  // small in its place.
  line.MoveNode(0, 50, 10);
  EXPECT_EQ(line.GetNode(0)->ObjectLink(), TObjectLink{});
}

// horizontal has no width set and still answers 2 units away, but not 4. vertical is 20 wide, half
// on each side, so x = 509 and 491 hit and 511 misses. symbol is hit by the figures of its mark,
// placed at its first node, and not along the line: (1100, 1000) is its second node and misses.
TEST_F(Lines, HitTests) {
  TMapComm& horizontal = NewLine({{0, 100}, {100, 100}});
  TMapComm& vertical = NewLine({{500, 0}, {500, 100}});
  vertical.SetWidth(20);
  TMapComm& symbol = NewLine({{1000, 1000}, {1100, 1000}});
  // Adds a second rectangle beyond the first, leaving a gap from 10 to 20. (1015, 1015) falls into
  // the gap and misses; (1025, 1025) hits the new figure.
  doc->GetMarks().GetMark(0)->AddFigure(ftRectangle, 20, 20, 30, 30, 0, 0, 0, 0, 0, 0, 1);
  symbol.SetMarkIndex(0);
  TMapComm& empty = *level.GetComm(level.Add(0));
  empty.MarkIndex = 0;  // a script may do this
  struct Case {
    TMapComm* line;
    int32_t x, y;
    bool hit;
  };
  const Case cases[] = {{&horizontal, 50, 100, true}, {&horizontal, 50, 102, true}, {&horizontal, 50, 98, true},
                        {&horizontal, 50, 104, false}, {&vertical, 509, 50, true},  {&vertical, 491, 50, true},
                        {&vertical, 511, 50, false},   {&symbol, 1005, 1005, true}, {&symbol, 1015, 1015, false},
                        {&symbol, 1025, 1025, true},   {&symbol, 1100, 1000, false}, {&empty, 0, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(c.line->HitTest(c.x, c.y), c.hit) << c.x << " " << c.y;
  empty.RecomputeBounds();
  EXPECT_EQ(level.FindComm(50, 102), &horizontal);
  level.Visible = 0;
  EXPECT_EQ(level.FindComm(50, 102), nullptr);
}

// On a selected line a node is found at (101, 2), 1 and 2 units away, but not at (103, 0), 3 units
// away. Without Selected even the near point gives -1.
TEST_F(Lines, NodesAnswerOnlyOnSelectedLines) {
  TMapComm& line = NewLine({{0, 0}, {100, 0}});
  EXPECT_EQ(line.NodeAt(101, 2), -1);
  EXPECT_EQ(level.FindByNode(101, 2), nullptr);
  levels.CurrentLevel = 0;
  EXPECT_EQ(levels.FindCommByNode(101, 2), nullptr);
  line.Selected = 1;
  EXPECT_EQ(line.NodeAt(101, 2), 1);
  EXPECT_EQ(line.NodeAt(103, 0), -1);
  EXPECT_EQ(levels.FindCommByNode(101, 2), &level);
  EXPECT_EQ(levels.FindComm(50, 1), &level);
}

TEST_F(Lines, TextIdsAndMarkIndices) {
  for (int i = 0; i < 4; ++i) NewLine({{i, 0}, {i, 10}});
  EXPECT_EQ(level.GetComm(3)->GetTextID(), "0/3");
  TMapComm& line = *level.GetComm(0);
  line.SetFillMarkIndex(2);
  EXPECT_EQ(line.FillMarkIndex, 2);
  line.SetFillMarkIndex(3);
  EXPECT_EQ(line.FillMarkIndex, -1);
  line.SetMarkIndex(1);
  line.SetFillMarkIndex(2);
  line.States().AddState(true);
  // Follows two marks trading places in the library: mark 1 becomes 2, fill mark 2 becomes 1, and
  // the mark kept in the state changes along with them.
  line.SwapMarkIndices(1, 2);
  EXPECT_EQ(line.MarkIndex, 2);
  EXPECT_EQ(line.FillMarkIndex, 1);
  EXPECT_EQ(line.States().GetMarkIndex(0), 2);
  line.SwapMarkIndices(1, 5);  // not both in the library: nothing
  EXPECT_EQ(line.MarkIndex, 2);
  // Adds 1 to indices from 2 upward: mark 2 becomes 3, also in the state, while fill mark 1 lies
  // below and stays. The 3 is not checked against the library, which ends at 2.
  line.ShiftMarkIndices(2, 1);
  EXPECT_EQ(line.MarkIndex, 3);
  EXPECT_EQ(line.FillMarkIndex, 1);
  EXPECT_EQ(line.States().GetMarkIndex(0), 3);
}

// A state records the line's mark and some flag bits of each node. State 0 is taken with mark 0
// and no source, state 1 with mark 1 and node 1 as source. AddState finds a match by the bits and
// not by the mark.
TEST_F(Lines, States) {
  TMapComm& line = NewLine({{0, 0}, {10, 0}, {20, 0}});
  line.SetMarkIndex(0);
  EXPECT_EQ(line.States().AddState(true), 0);
  line.GetNode(1)->Flags() |= nfSource;
  line.SetMarkIndex(1);
  EXPECT_EQ(line.AddState(), 1);
  TMapCommStatus& states = line.States();
  // Only bits 8, 16 and 32 count.
  line.GetNode(0)->Flags() |= nfActive | nfOwnLine | nfLinked;
  line.GetNode(2)->Flags() &= static_cast<uint8_t>(~nfLocked);
  EXPECT_EQ(states.GetCurrentState(), 1);
  line.MarkIndex = 2;
  EXPECT_EQ(line.AddState(), 1);  // matches: takes the state's mark, adds nothing
  EXPECT_EQ(line.MarkIndex, 1);
  EXPECT_EQ(states.GetCount(), 2);

  line.SetStatus(0);
  EXPECT_EQ(line.MarkIndex, 0);
  EXPECT_EQ(line.GetNode(1)->Flags() & nfSource, 0);
  EXPECT_EQ(line.GetNode(0)->Flags() & nfActive, nfActive);  // other bits unchanged

  // A state whose mark is no longer in the library: the table goes, the bits still apply.
  states.SetMarkIndex(1, 9);
  line.SetStatus(1);
  EXPECT_EQ(line.MarkIndex, -1);
  EXPECT_EQ(states.GetCount(), 0);
  EXPECT_EQ(line.GetNode(1)->Flags() & nfSource, nfSource);

  line.SetMarkIndex(0);
  line.AddState();
  // A state holds one flags word per node, so a new node makes the recorded states unfit and the
  // table is dropped.
  line.AddNode(30, 0);
  EXPECT_EQ(states.GetCount(), 0);
  line.AddState();
  // Taking the mark away drops the states too; asking the empty table for a mark gives -1.
  line.SetMarkIndex(-1);
  EXPECT_EQ(states.GetCount(), 0);
  EXPECT_EQ(states.GetMarkIndex(0), -1);
  line.SetStatus(5);  // outside: nothing
}

TEST_F(Lines, CopyLeavesTheSourceAlone) {
  TMapComm& source = NewLine({{100, 100}, {110, 100}, {110, 100}, {120, 120}});
  ASSERT_EQ(source.GetNodesCount(), 3);  // the repeated point merged
  source.SetMarkIndex(0);
  source.AddState();
  source.GetNode(2)->Flags() |= nfSource;
  source.SetMarkIndex(1);
  source.AddState();
  source.GetNode(0)->Flags() |= nfSource;  // the present bits match no state
  source.SetMarkIndex(2);
  const std::vector<uint8_t> before = Written(source);

  TMapComm& copy = *level.GetComm(level.AddCopy(&source, 0, 0));
  // The source's present flags match neither state, so a copy that switched the source through its
  // states could not find the way back. Equal bytes show that the source was left alone.
  EXPECT_EQ(Written(source), before);
  // The target point becomes the first node and the distances stay: (110, 100) and (120, 120),
  // less (100, 100), give (10, 0) and (20, 20).
  EXPECT_EQ(Points(copy), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {10, 0}, {20, 20}}));
  ASSERT_EQ(copy.States().GetCount(), 2);
  EXPECT_EQ(copy.States().GetMarkIndex(1), 1);
  EXPECT_EQ(copy.GetNode(2)->Flags() & nfSource, nfSource);

  // A state whose mark left the library: the copy still gets every state.
  source.States().SetMarkIndex(0, 9);
  TMapComm& second = *level.GetComm(level.AddCopy(&source, 0, 0));
  EXPECT_EQ(second.States().GetCount(), 2);
  EXPECT_EQ(second.States().GetMarkIndex(0), -1);
  EXPECT_EQ(source.States().GetCount(), 2);

  TMapComm& plain = NewLine({{0, 0}, {5, 5}});
  plain.SetMarkIndex(1);
  plain.GetNode(1)->Flags() |= nfBound;
  TMapComm& plainCopy = *level.GetComm(level.AddCopy(&plain, 50, 50));
  EXPECT_EQ(plainCopy.MarkIndex, 1);
  EXPECT_EQ(plainCopy.GetNode(1)->Flags() & nfBound, nfBound);
  EXPECT_EQ(plainCopy.States().GetCount(), 0);
  // Emptying the target before copying would destroy the source here; the two nodes must remain.
  level.CopyLine(&plain, &plain, 0, 0);  // onto itself: nothing
  EXPECT_EQ(plain.GetNodesCount(), 2);
}

TEST_F(Lines, StateBlocksFollowTheNodeCount) {
  TMapComm& line = NewLine({{0, 0}, {10, 0}});
  line.SetMarkIndex(0);
  line.States().AddState(true);
  line.States().AddState(true);
  const std::vector<uint8_t> bytes = Written(line.States());
  // Header, count, and two records of a mark word and a flags word per node make 36 bytes. For
  // three nodes a record takes 16 bytes, so of the 24 bytes of records one fits, and the 8 left
  // over are too few for a second.
  EXPECT_EQ(bytes.size(), 8u + 4 + 2 * (4 + 8));
  TMapComm& other = NewLine({{100, 0}, {110, 0}, {120, 0}});
  ReadInto(other.States(), bytes);  // three nodes: one record fits, read as three words
  ASSERT_EQ(other.States().GetCount(), 1);
  EXPECT_EQ(other.States().GetState(0)->Nodes.size(), 3u);
}

TEST(LineLifetime, ElementsOutliveTheirContainers) {
  // Declared outside the block, so that these references keep the objects alive once the document
  // is released at its end.
  TMapPtr<TMapComms> level;
  TMapPtr<TMapComm> line, deletedLine;
  TMapPtr<TMapCommNode> node, deletedNode;
  TMapPtr<TMapPage> page;
  {
    auto doc = MakeMap<TMapDocument>();
    doc->GetMarks().Add();
    page = doc->GetPages().GetPage(doc->GetPages().Add());
    TMapObjects& layer = *page->GetLayer(page->AddLayer());
    layer.GetObject(layer.Add(otSymbol))->Width = 10;
    TMapCommLevels& levels = page->GetLevels();
    level = levels.GetLevel(levels.Add());
    line = level->GetComm(level->Add(0));
    line->AddNode(1, 1);
    line->AddNode(5, 5);
    node = line->GetNode(1);
    node->Flags() |= nfSource | nfBound;
    deletedLine = level->GetComm(level->Add(0));
    deletedLine->AddNode(5, 5);
    deletedNode = deletedLine->GetNode(0);
    line->DeleteNode(0);
    level->Delete(1);
    // Removal clears the line's way back to its level, but its nodes still know their line, since
    // the line itself is held.
    EXPECT_EQ(deletedLine->Level(), nullptr);
    EXPECT_EQ(deletedNode->Line(), deletedLine.Get());
  }
  // The document is gone; what scripts still hold answers safely.
  for (TMapComm* l : {line.Get(), deletedLine.Get()}) {
    l->AddNode(7, 7);
    l->InsertNode(0, 9, 9);
    l->MoveNode(0, 5, 5);
    l->CopyNodeLinks(1, 1, true);
    l->SetMarkIndex(0);
    // No mark library can be reached any more, so even index 0 counts as invalid and becomes -1.
    EXPECT_EQ(l->MarkIndex, -1);
    l->States().AddState(true);
    l->SetStatus(0);
    l->ClearActive();
    EXPECT_FALSE(l->HitTest(100, 100));
    l->DeleteAllNodes();
  }
  EXPECT_EQ(line->GetTextID(), "0/0");  // the page and its levels are still held
  EXPECT_EQ(deletedLine->GetTextID(), "-1/-1");
  node->BindToObject();
  EXPECT_EQ(node->GetMapObject(), nullptr);
  node->ApplyColors(deletedNode.Get());
  level->Add(0);
  level->Insert(0, 0);
  level->Clear();
  page->GetLevels().BuildModel();
  page->AddLayer();
  page->DeleteLayer(0);
}

// A link into a later level is read before that level exists: reading the
// later level must leave it alone.
TEST(LineLevels, LinkIntoALaterLevelSurvivesTheLoad) {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapCommLevels& levels = page.GetLevels();
  for (int l = 0; l < 2; ++l) {
    TMapComms& level = *levels.GetLevel(levels.Add());
    level.AutoLink = 0;
    TMapComm& line = *level.GetComm(level.Add(0));
    line.AddNode(0, 100 * l);
    line.AddNode(50, 100 * l);
  }
  // The two links form a pair: node 1 of the line in level 0 points to {1, 0, 0}, and that node
  // points back to {0, 0, 1}.
  levels.GetLevel(0)->GetComm(0)->GetNode(1)->AddLink(1, 0, 0, lcOr);
  levels.GetLevel(1)->GetComm(0)->GetNode(0)->AddLink(0, 0, 1, lcAnd);
  vcl::TMemoryStream written;
  testsupport::WriteLevels(written, levels);
  const std::vector<uint8_t> bytes = written.Bytes();

  TMapPtr<TMapDocument> other = MakeMap<TMapDocument>();
  TMapPage& fresh = *other->GetPages().GetPage(other->GetPages().Add());
  EXPECT_EQ(ReadInto(fresh.GetLevels(), bytes), int64_t(bytes.size()));
  ASSERT_EQ(fresh.GetLevels().GetCount(), 2);
  TMapCommNode& from = *fresh.GetLevels().GetLevel(0)->GetComm(0)->GetNode(1);
  ASSERT_EQ(from.GetLinksCount(), 1);
  EXPECT_EQ(*from.GetLink(0), (TMapCommLink{1, 0, 0, lcOr}));
  EXPECT_TRUE(testsupport::LinksValid(fresh));
  vcl::TMemoryStream back;
  testsupport::WriteLevels(back, fresh.GetLevels());
  EXPECT_EQ(back.Bytes(), bytes);
}

// Reading a level that already holds lines drops the links into those lines
// and keeps the others.
TEST(LineLevels, RereadingALevelDropsOnlyLinksIntoItsOwnLines) {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapCommLevels& levels = page.GetLevels();
  for (int l = 0; l < 2; ++l) {
    TMapComms& level = *levels.GetLevel(levels.Add());
    level.AutoLink = 0;
    for (int c = 0; c < 2; ++c) level.GetComm(level.Add(0))->AddNode(10 * c, 100 * l);
  }
  TMapCommNode& n = *levels.GetLevel(0)->GetComm(0)->GetNode(0);
  n.AddLink(1, 1, 0, lcOr);
  n.AddLink(0, 1, 0, lcNop);
  vcl::TMemoryStream oneLine;
  {
    TMapPtr<TMapDocument> d = MakeMap<TMapDocument>();
    TMapPage& p = *d->GetPages().GetPage(d->GetPages().Add());
    TMapComms& single = *p.GetLevels().GetLevel(p.GetLevels().Add());
    single.GetComm(single.Add(0))->AddNode(0, 0);
    testsupport::WriteLevel(oneLine, single);
  }
  EXPECT_EQ(ReadInto(*levels.GetLevel(1), oneLine.Bytes()), int64_t(oneLine.Size()));
  EXPECT_EQ(levels.GetLevel(1)->GetCount(), 1);
  ASSERT_EQ(n.GetLinksCount(), 1);
  EXPECT_EQ(*n.GetLink(0), (TMapCommLink{0, 1, 0, lcNop}));
}
