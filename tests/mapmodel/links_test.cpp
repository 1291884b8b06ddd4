// Links name existing elements after every insert, delete and move of layers,
// objects, levels, lines and nodes, and still name the same elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapLayersEdit.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

namespace {
// Edits a page in many ways and checks that links held as index numbers still lead to the same
// elements. The fixture builds three layers of four symbols and two levels of two lines, with a
// node bound to each symbol in each line and one link from each node to the next line. Snapshot
// turns the indices into pointers. After an edit, ExpectSameTargets resolves the new indices and
// compares them with those pointers, and a fresh Snapshot must follow before the next edit. The
// later tests check exact index values and when the layers editor is told of a change.
class CountingEditor : public TMapLayersEdit {
 public:
  // Counts calls even when the page is the same as before, which lets a test tell a repeated
  // notice from none.
  void SetPage(TMapPage* p) override {
    page = p;
    ++calls;
  }
  TMapPage* GetPage() const override { return page; }
  TMapPage* page = nullptr;
  int calls = 0;
};

// The snapshot holds its elements through TMapPtr, so an object or node that an edit removes can
// still be asked where it belongs. The nodes list also keeps the raw pointers used as map keys
// from being reused for new nodes.
struct LinkedPage : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  std::map<TMapCommNode*, TMapPtr<TMapObject>> boundTo;
  std::map<TMapCommNode*, std::vector<TMapPtr<TMapCommNode>>> linkedTo;
  std::vector<TMapPtr<TMapCommNode>> nodes;

  // Gives each symbol its own x position: layer 1, object 1 stands at 1100. Symbols are 10 wide
  // and at least 100 apart, so a point lies on one of them at most.
  static int32_t Place(int layer, int object) { return 1000 * layer + 100 * object; }

  void SetUp() override {
    for (int l = 0; l < 3; ++l) {
      TMapObjects& layer = *page.GetLayer(page.AddLayer());
      for (int o = 0; o < 4; ++o) {
        TMapObject& s = *layer.GetObject(layer.Add(otSymbol));
        s.SetPosition(Place(l, o), 0);
        s.Width = s.Height = 10;
      }
    }
    TMapCommLevels& levels = page.GetLevels();
    for (int v = 0; v < 2; ++v) {
      TMapComms& level = *levels.GetLevel(levels.Add());
      // Switched off so that nodes placed here are neither joined nor merged, and the links added
      // below are the only ones.
      level.AutoLink = 0;
      for (int c = 0; c < 2; ++c) {
        TMapComm& line = *level.GetComm(level.Add(0));
        for (int l = 0; l < 3; ++l)
          for (int o = 0; o < 4; ++o) {
            // The y offset comes to 5, 6, 7 and 8 for the four lines, so nodes of different lines
            // do not meet, yet all lie inside symbols that are 10 high.
            TMapCommNode& n = *line.GetNode(line.AddNode(Place(l, o) + 5, 5 + v * 2 + c));
            n.Flags() |= nfBound;
            n.BindToObject();
          }
      }
    }
    // Every node links to the node of the same place in the next line round.
    std::vector<TMapCommNode*> all = AllNodes();
    // A line has 12 nodes, so adding 12 lands on the same place in the next line: node 5 of the
    // list links to node 17. The 48 nodes form a ring, and node 40 wraps round to 52 % 48 = 4 in
    // the first line.
    for (size_t i = 0; i < all.size(); ++i) {
      int32_t l, c, n;
      TMapCommNode* target = all[(i + 12) % all.size()];
      target->Line()->GetNodePosition(target, l, c, n);
      all[i]->AddLink(l, c, n, lcOr);
    }
    Snapshot();
  }

  // Lists nodes by level, then line, then position. SetUp counts on this order when it steps 12
  // ahead to reach the next line.
  std::vector<TMapCommNode*> AllNodes() {
    std::vector<TMapCommNode*> all;
    TMapCommLevels& levels = page.GetLevels();
    for (int l = 0; l < levels.GetCount(); ++l)
      for (int c = 0; c < levels.GetLevel(l)->GetCount(); ++c) {
        TMapComm* line = levels.GetLevel(l)->GetComm(c);
        for (int n = 0; n < line->GetNodesCount(); ++n) all.push_back(line->GetNode(n));
      }
    return all;
  }

  // Gives null when the level or line is not found, so a stale index shows up as a wrong target in
  // the comparison instead of a crash.
  TMapCommNode* Resolve(const TMapCommLink& link) {
    TMapComms* level = page.GetLevels().GetLevel(link.Level);
    TMapComm* line = level ? level->GetComm(link.Line) : nullptr;
    return line ? line->GetNode(link.Node) : nullptr;
  }

  // Must run after each checked edit, otherwise the next check compares against a state from
  // before the previous one.
  void Snapshot() {
    boundTo.clear();
    linkedTo.clear();
    nodes.clear();
    for (TMapCommNode* n : AllNodes()) {
      nodes.push_back(n);
      boundTo[n] = n->GetMapObject();
      for (int k = 0; k < n->GetLinksCount(); ++k) linkedTo[n].push_back(Resolve(*n->GetLink(k)));
    }
  }

  // The same objects and nodes as before, unless they left the page. An
  // operation that moves nodes may also drop links and bindings, never add or
  // bend them.
  void ExpectSameTargets(const std::string& step, bool moves = false) {
    // A fatal check leaves only this function, so the caller goes on to its next step. It comes
    // first because the comparisons below resolve the indices it vouches for.
    ASSERT_TRUE(testsupport::LinksValid(page)) << step;
    for (TMapCommNode* n : AllNodes()) {
      // A node that the edit created is not in the map, so this yields null, and the node is
      // expected to have no binding. The lookup in linkedTo likewise expects no links, which is
      // why a copied line has to start without either.
      const TMapPtr<TMapObject>& before = boundTo[n];
      // The old object must still be named if it is on this page. If it has left, the link must be
      // empty. After a move an empty link is accepted as well, but a link to another object is
      // not.
      if (before && before->Page() == &page && !(moves && n->ObjectLink() == TObjectLink{}))
        EXPECT_EQ(n->GetMapObject(), before.Get()) << step;
      else
        EXPECT_EQ(n->ObjectLink(), TObjectLink{}) << step;
      std::vector<TMapCommNode*> expected, actual;
      // A target without a line has been deleted, and a link to it should be gone. The remaining
      // targets keep their order.
      for (const auto& t : linkedTo[n])
        if (t && t->Line()) expected.push_back(t.Get());
      for (int k = 0; k < n->GetLinksCount(); ++k) actual.push_back(Resolve(*n->GetLink(k)));
      if (!moves) {
        EXPECT_EQ(actual, expected) << step;
        continue;
      }
      // Checks that what is left is a subsequence of the old links. From {A, B, C}, {A, C} passes,
      // but {C, A} fails, because the search for A starts after C.
      auto from = expected.begin();
      for (TMapCommNode* a : actual) {
        from = std::find(from, expected.end(), a);
        ASSERT_NE(from, expected.end()) << step << ": a link that was not there before";
        ++from;
      }
    }
  }
};

using Links = LinkedPage;
}  // namespace

TEST_F(Links, BindingFindsTheObjectUnderTheNode) {
  // Nodes run through four objects per layer, so node 5 belongs to layer 5 / 4 = 1 and object 5 %
  // 4 = 1.
  TMapCommNode& n = *page.GetLevels().GetLevel(0)->GetComm(0)->GetNode(5);
  EXPECT_EQ(n.ObjectLink(), (TObjectLink{1, 1}));
  EXPECT_EQ(n.GetMapObject(), page.GetLayer(1)->GetObject(1));
}

TEST_F(Links, TableOfLayerObjectLevelLineAndNodeOperations) {
  using Op = std::function<void(TMapPage&)>;
  // The edits build on each other, so each index refers to the page as the rows before left it.
  // After a level is inserted at 0, level 1 is the original level 0. The two deletions of level 0
  // then remove the inserted level first and that original one second. Refused edits are listed
  // because they must change no link.
  const std::pair<const char*, Op> ops[] = {
      {"insert object at 0", [](TMapPage& p) { p.GetLayer(1)->Insert(0, otSymbol); }},
      {"insert object at the end", [](TMapPage& p) { p.GetLayer(0)->Insert(p.GetLayer(0)->GetCount(), otCells); }},
      {"refused insert of a bad type", [](TMapPage& p) { p.GetLayer(0)->Insert(0, 9); }},
      {"refused insert past the end", [](TMapPage& p) { p.GetLayer(0)->Insert(99, otCells); }},
      {"delete object 0", [](TMapPage& p) { p.GetLayer(0)->Delete(0); }},
      {"delete a middle object", [](TMapPage& p) { p.GetLayer(2)->Delete(2); }},
      {"delete out of range", [](TMapPage& p) { p.GetLayer(2)->Delete(40); }},
      {"insert layer at 0", [](TMapPage& p) { p.InsertLayer(0); }},
      {"insert layer at the end", [](TMapPage& p) { p.InsertLayer(p.GetLayersCount()); }},
      {"refused layer insert", [](TMapPage& p) { p.InsertLayer(-1); }},
      {"move layer 1 up", [](TMapPage& p) { p.MoveLayerUp(1); }},
      {"move the last layer down", [](TMapPage& p) { p.MoveLayerDown(p.GetLayersCount() - 1); }},
      {"move the first layer down: nothing", [](TMapPage& p) { p.MoveLayerDown(0); }},
      {"delete layer 2", [](TMapPage& p) { p.DeleteLayer(2); }},
      {"clear a layer", [](TMapPage& p) { p.GetLayer(1)->Clear(); }},
      {"insert level at 0", [](TMapPage& p) { p.GetLevels().Insert(0); }},
      {"insert a line", [](TMapPage& p) { p.GetLevels().GetLevel(1)->Insert(0, 0); }},
      {"insert a node", [](TMapPage& p) { p.GetLevels().GetLevel(2)->GetComm(0)->InsertNode(0, -50, -50); }},
      {"delete a node", [](TMapPage& p) { p.GetLevels().GetLevel(1)->GetComm(1)->DeleteNode(3); }},
      {"delete the inserted line", [](TMapPage& p) { p.GetLevels().GetLevel(1)->Delete(0); }},
      {"delete the empty level 0", [](TMapPage& p) { p.GetLevels().Delete(0); }},
      {"delete level 0", [](TMapPage& p) { p.GetLevels().Delete(0); }},
      {"delete line 0", [](TMapPage& p) { p.GetLevels().GetLevel(0)->Delete(0); }},
      {"delete the last layer", [](TMapPage& p) { p.DeleteLayer(p.GetLayersCount() - 1); }},
  };
  for (const auto& [name, op] : ops) {
    op(page);
    ExpectSameTargets(name);
    Snapshot();
  }
}

TEST_F(Links, MoreOperationsAndMoves) {
  using Op = std::function<void(TMapPage&)>;
  struct Step {
    const char* name;
    Op op;
    // True where a step may lose links or bindings because nodes change place. With false the
    // comparison is exact, so setting it needlessly weakens the check.
    bool moves;
  };
  // Some rows capture this helper by reference, so it has to outlive the table.
  auto line = [](TMapPage& p, int l, int c) { return p.GetLevels().GetLevel(l)->GetComm(c); };
  const Step steps[] = {
      {"refused level insert before 0", [](TMapPage& p) { p.GetLevels().Insert(-1); }, false},
      {"refused level insert past the end", [](TMapPage& p) { p.GetLevels().Insert(p.GetLevels().GetCount() + 1); },
       false},
      {"refused line insert", [](TMapPage& p) { p.GetLevels().GetLevel(0)->Insert(99, 0); }, false},
      {"insert a level at the end", [](TMapPage& p) { p.GetLevels().Insert(p.GetLevels().GetCount()); }, false},
      {"insert a level in the middle", [](TMapPage& p) { p.GetLevels().Insert(1); }, false},
      {"insert a line at 1", [](TMapPage& p) { p.GetLevels().GetLevel(0)->Insert(1, 0); }, false},
      {"insert a node at the end", [&](TMapPage& p) { line(p, 0, 0)->InsertNode(12, -70, -70); }, false},
      {"insert a node at 0", [&](TMapPage& p) { line(p, 2, 1)->InsertNode(0, -80, -80); }, false},
      {"insert an object in the middle", [](TMapPage& p) { p.GetLayer(1)->Insert(2, otSymbol); }, false},
      {"move layer 0 up", [](TMapPage& p) { p.MoveLayerUp(0); }, false},
      {"move the last layer up: nothing", [](TMapPage& p) { p.MoveLayerUp(p.GetLayersCount() - 1); }, false},
      {"move layer 1 down", [](TMapPage& p) { p.MoveLayerDown(1); }, false},
      {"add a copy of a line", [&](TMapPage& p) { p.GetLevels().GetLevel(2)->AddCopy(line(p, 0, 0), -500, 500); },
       false},
      {"build the model", [](TMapPage& p) { p.GetLevels().BuildModel(); }, false},
      {"move a node off its object", [&](TMapPage& p) { line(p, 0, 0)->MoveNode(3, -900, -900); }, true},
      {"move a node within its object", [&](TMapPage& p) { line(p, 2, 0)->MoveNode(4, 1001, 1); }, true},
      {"move a whole line", [&](TMapPage& p) { line(p, 2, 1)->CopyNodeLinks(1, 1, false); }, true},
      {"move a whole line and what follows it", [&](TMapPage& p) { line(p, 0, 2)->CopyNodeLinks(2, 0, true); },
       true},
      {"delete every node of a line", [&](TMapPage& p) { line(p, 0, 0)->DeleteAllNodes(); }, false},
      {"delete a line with links into it", [](TMapPage& p) { p.GetLevels().GetLevel(2)->Delete(1); }, false},
      {"clear a level", [](TMapPage& p) { p.GetLevels().GetLevel(2)->Clear(); }, false},
      {"delete the middle level", [](TMapPage& p) { p.GetLevels().Delete(1); }, false},
      {"delete layer 0", [](TMapPage& p) { p.DeleteLayer(0); }, false},
      {"delete every object of a layer", [](TMapPage& p) { p.GetLayer(0)->Clear(); }, false},
      {"clear the level list", [](TMapPage& p) { p.GetLevels().Clear(); }, false},
  };
  for (const Step& step : steps) {
    step.op(page);
    ExpectSameTargets(step.name, step.moves);
    Snapshot();
  }
}

TEST_F(Links, DeletingLevelZeroRenumbersTheOthers) {
  TMapCommLevels& levels = page.GetLevels();
  levels.Add();
  TMapComm& last = *levels.GetLevel(2)->GetComm(levels.GetLevel(2)->Add(0));
  last.AddNode(-1, -1);
  last.GetNode(0)->AddLink(0, 0, 0, lcOr);
  last.GetNode(0)->AddLink(1, 1, 2, lcOr);
  levels.CurrentLevel = 2;
  // The link to level 0 loses its target and is dropped, and the link to level 1 now has to say
  // level 0. CurrentLevel is not renumbered along with them and keeps the value set above.
  levels.Delete(0);
  ASSERT_EQ(last.GetNode(0)->GetLinksCount(), 1);
  EXPECT_EQ(*last.GetNode(0)->GetLink(0), (TMapCommLink{0, 1, 2, lcOr}));
  EXPECT_EQ(levels.CurrentLevel, 2);
  EXPECT_TRUE(testsupport::LinksValid(page));
}

TEST_F(Links, DeletingObjectZeroUnlinksAndRenumbers) {
  TMapComm& line = *page.GetLevels().GetLevel(0)->GetComm(0);
  // Only object numbers behind the deleted one in the same layer go down: {0, 1} becomes {0, 0}
  // and {0, 3} becomes {0, 2}.
  page.GetLayer(0)->Delete(0);
  EXPECT_EQ(line.GetNode(0)->ObjectLink(), TObjectLink{});
  EXPECT_EQ(line.GetNode(1)->ObjectLink(), (TObjectLink{0, 0}));
  EXPECT_EQ(line.GetNode(3)->ObjectLink(), (TObjectLink{0, 2}));
  EXPECT_EQ(line.GetNode(4)->ObjectLink(), (TObjectLink{1, 0}));  // other layers untouched
}

TEST_F(Links, DeletingALayerUnlinksItsNodesAndLowersLaterLayers) {
  TMapComm& line = *page.GetLevels().GetLevel(0)->GetComm(0);
  // Nodes 4 to 7 were bound to this layer and lose their binding. Node 8 goes from {2, 0} to {1,
  // 0}, with its object number unchanged.
  page.DeleteLayer(1);
  EXPECT_EQ(line.GetNode(4)->ObjectLink(), TObjectLink{});
  EXPECT_EQ(line.GetNode(8)->ObjectLink(), (TObjectLink{1, 0}));
  EXPECT_EQ(line.GetNode(0)->ObjectLink(), (TObjectLink{0, 0}));
}

TEST_F(Links, LayerChangesShowAgainInTheLayersWindow) {
  CountingEditor editor;
  // Set directly and not through SetPage, so the count starts at 0.
  editor.page = &page;
  page.SetLayersEditor(&editor);
  page.AddLayer();
  page.InsertLayer(0);
  page.MoveLayerUp(0);
  page.DeleteLayer(0);
  page.GetLevels().Add();
  // One call for each of the five changes, the added level included. Attaching the editor does not
  // make a call of its own.
  EXPECT_EQ(editor.calls, 5);
  EXPECT_EQ(editor.page, &page);
  page.InsertLayer(-5);
  EXPECT_EQ(editor.calls, 5);
  // The editor is a local, while the page belongs to the fixture and outlives it. Detaching keeps
  // the page from holding a pointer to a destroyed object.
  page.SetLayersEditor(nullptr);
}

TEST_F(Links, MovingANodeOffItsObjectUnbindsIt) {
  TMapComm& line = *page.GetLevels().GetLevel(0)->GetComm(0);
  // The symbol spans x from 100 to 110, so 102 is still on it and the binding holds.
  line.MoveNode(1, Place(0, 1) + 2, 2);  // still on the same object
  EXPECT_EQ(line.GetNode(1)->ObjectLink(), (TObjectLink{0, 1}));
  line.MoveNode(1, -500, -500);
  EXPECT_EQ(line.GetNode(1)->ObjectLink(), TObjectLink{});
  line.MoveNode(1, Place(0, 1) + 2, 2);  // moving never binds
  EXPECT_EQ(line.GetNode(1)->ObjectLink(), TObjectLink{});
  EXPECT_TRUE(testsupport::LinksValid(page));
}

TEST_F(Links, AutomaticLinkingJoinsNodesThatMeet) {
  TMapComms& level = *page.GetLevels().GetLevel(1);
  level.AutoLink = 1;
  // SetUp left two lines in this level, so a gets index 2 and b index 3, the numbers expected in
  // the links below. The negative coordinates keep the new nodes clear of the symbols and of the
  // nodes already there.
  TMapComm& a = *level.GetComm(level.Add(0));
  a.AddNode(-100, -100);
  a.AddNode(-200, -100);
  TMapComm& b = *level.GetComm(level.Add(0));
  b.AddNode(-300, -300);
  b.AddNode(-200, -100);  // lands on a's second node
  // The join is made on both sides: each of the two nodes gets a link that names the other.
  ASSERT_EQ(b.GetNode(1)->GetLinksCount(), 1);
  EXPECT_EQ(*b.GetNode(1)->GetLink(0), (TMapCommLink{1, 2, 1, lcNop}));
  ASSERT_EQ(a.GetNode(1)->GetLinksCount(), 1);
  EXPECT_EQ(*a.GetNode(1)->GetLink(0), (TMapCommLink{1, 3, 1, lcNop}));
  b.AddNode(-200, -100);  // the same place as the node before: merged away
  EXPECT_EQ(b.GetNodesCount(), 2);
  EXPECT_TRUE(testsupport::LinksValid(page));
}
