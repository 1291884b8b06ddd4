// The network model: activity walks from the sources through links and along
// conducting lines, and bound objects take their nodes' colours.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

namespace {
using TWhere = std::tuple<int, int, int>;  // level, line, node

// Builds small networks of lines, nodes and links in a new document, runs BuildModel on them and
// reads back the activity bits or the colours of bound objects. A test adds lines first, because
// Source and Link look up existing nodes, and calls BuildModel last. The members initialise in the
// order declared: levels needs page, and page needs doc. It does not derive from the test class,
// so the scenario table can make a fresh one for each case.
struct Net {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapCommLevels& levels = page.GetLevels();

  // A line of n nodes in the level (created as needed), far from the others.
  TMapComm& Line(int level, int n) {
    while (levels.GetCount() <= level) levels.GetLevel(levels.Add())->AutoLink = 0;
    TMapComms& l = *levels.GetLevel(level);
    TMapComm& line = *l.GetComm(l.Add(0));
    // The count already includes the new line, so the first line of level 0 lies at y = 1010, the
    // second at 1020, and the first of level 1 at 2010. No two nodes share a position.
    const int32_t y = 1000 * (level + 1) + 10 * l.GetCount();
    for (int i = 0; i < n; ++i) line.AddNode(i * 10, y);
    return line;
  }
  // Nothing is checked here, so the level, line and node must already exist.
  TMapCommNode& Node(int level, int line, int node) {
    return *levels.GetLevel(level)->GetComm(line)->GetNode(node);
  }
  void Source(int level, int line, int node) { Node(level, line, node).Flags() |= nfSource; }
  void Link(TWhere from, TWhere to, int32_t condition) {
    auto [l, c, n] = to;
    // The link is stored at the node it starts from, and its target is only three indexes. They
    // may name a node that does not exist, which one of the scenarios relies on.
    Node(std::get<0>(from), std::get<1>(from), std::get<2>(from)).AddLink(l, c, n, condition);
  }
  // The walk bits of every node, in order.
  std::map<TWhere, int> Walked() {
    // Other flags, such as source, conducting and bound, are masked out, so the comparison sees
    // only what the walk set.
    std::map<TWhere, int> bits;
    for (int l = 0; l < levels.GetCount(); ++l)
      for (int c = 0; c < levels.GetLevel(l)->GetCount(); ++c)
        for (int n = 0; n < levels.GetLevel(l)->GetComm(c)->GetNodesCount(); ++n)
          bits[{l, c, n}] = Node(l, c, n).Flags() & (nfActive | nfOwnLine | nfLinked);
    return bits;
  }
  // A symbol object under the node, the node bound to it.
  TMapObject& BindObject(TMapCommNode& node, int32_t color) {
    // The first call makes the layer and later calls share it.
    if (page.GetLayersCount() == 0) page.AddLayer();
    TMapObjects& layer = *page.GetLayer(0);
    TMapObject& o = *layer.GetObject(layer.Add(otSymbol));
    // A 4 by 4 box centred on the node. BindToObject is given no object, so the symbol has to lie
    // over the node before the call, and the bound flag is set before it as well.
    o.SetPosition(node.X - 2, node.Y - 2);
    o.Width = o.Height = 4;
    o.SetColor(color);
    node.Flags() |= nfBound;
    node.BindToObject();
    return o;
  }
};

struct Network : ::testing::Test, Net {};

// A is a source that nothing else reached, OWN a node reached along its line, and LINKED one
// reached through a link.
constexpr int A = nfActive, OWN = nfActive | nfOwnLine, LINKED = nfActive | nfLinked;
}  // namespace

// Each case builds a net, and the map names the nodes that must end active and how they were
// reached. The condition and the level decide together: NOP passes within one level, OR also
// passes into a higher one, and AND passes nothing but makes its target an input of the node.
TEST_F(Network, ScenarioTable) {
  struct Case {
    const char* name;
    std::function<void(Net&)> build;
    std::map<TWhere, int> expected;  // nodes not named stay inactive
  };
  const Case cases[] = {
      {"NOP in the own level activates the linked line",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(0, 3);
         t.Source(0, 0, 0);
         t.Link({0, 0, 1}, {0, 1, 0}, lcNop);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}, {{0, 1, 0}, LINKED}, {{0, 1, 1}, OWN}, {{0, 1, 2}, OWN}}},
      {"NOP into another level passes nothing",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(1, 2);
         t.Source(0, 0, 0);
         t.Link({0, 0, 1}, {1, 0, 0}, lcNop);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}}},
      {"OR into a higher level passes",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(1, 2);
         t.Source(0, 0, 0);
         t.Link({0, 0, 1}, {1, 0, 0}, lcOr);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}, {{1, 0, 0}, LINKED}, {{1, 0, 1}, OWN}}},
      {"OR into a lower level does not",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(1, 2);
         t.Source(1, 0, 0);
         // The same link as in the case before, but from level 1 down to level 0, so it passes
         // nothing.
         t.Link({1, 0, 1}, {0, 0, 0}, lcOr);
       },
       {{{1, 0, 0}, A}, {{1, 0, 1}, OWN}}},
      {"an inactive AND input stops the line, not the links",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(0, 1);
         t.Line(0, 2);
         t.Source(0, 0, 0);
         // Node (0, 1, 0) is never active, so the walk does not go on to (0, 0, 1). The NOP link
         // from the same node is still followed.
         t.Link({0, 0, 0}, {0, 1, 0}, lcAnd);
         t.Link({0, 0, 0}, {0, 2, 0}, lcNop);
       },
       {{{0, 0, 0}, A}, {{0, 2, 0}, LINKED}, {{0, 2, 1}, OWN}}},
      {"an AND input made active earlier releases the line",
       [](Net& t) {
         t.Line(0, 1);
         t.Line(0, 2);
         t.Source(0, 0, 0);
         t.Source(0, 1, 0);
         // Sources are walked in order of line, so the input (0, 0, 0) is already active when the
         // walk comes to (0, 1, 0).
         t.Link({0, 1, 0}, {0, 0, 0}, lcAnd);
       },
       {{{0, 0, 0}, A}, {{0, 1, 0}, A}, {{0, 1, 1}, OWN}}},
      {"an AND input that becomes active later does not",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(0, 1);
         t.Source(0, 0, 0);
         t.Source(0, 1, 0);
         // The input is now on the second line. It is still inactive when the first source is
         // walked, and the walk does not come back, so (0, 0, 1) stays inactive.
         t.Link({0, 0, 0}, {0, 1, 0}, lcAnd);
       },
       {{{0, 0, 0}, A}, {{0, 1, 0}, A}}},
      {"an AND into a higher level is no input",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(1, 1);
         t.Source(0, 0, 0);
         t.Link({0, 0, 0}, {1, 0, 0}, lcAnd);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}}},
      {"one-way line entered at node 2",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(0, 5).SetOneWay(true);
         t.Source(0, 0, 0);
         // Entry is in the middle of a one-way line, so only the nodes after it, 3 and 4, become
         // active.
         t.Link({0, 0, 1}, {0, 1, 2}, lcNop);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}, {{0, 1, 2}, LINKED}, {{0, 1, 3}, OWN}, {{0, 1, 4}, OWN}}},
      {"a node that does not conduct is passed over along its line",
       [](Net& t) {
         t.Line(0, 3);
         t.Source(0, 0, 0);
         // Only the node itself stays inactive; node 2 beyond it is still reached.
         t.Node(0, 0, 1).Flags() &= ~nfConducting;
       },
       {{{0, 0, 0}, A}, {{0, 0, 2}, OWN}}},
      {"links to nothing are passed over",
       [](Net& t) {
         t.Line(0, 2);
         t.Source(0, 0, 0);
         t.Link({0, 0, 0}, {0, 7, 0}, lcNop);
         t.Link({0, 0, 0}, {-1, 0, 0}, lcOr);
         t.Link({0, 0, 1}, {0, 0, 9}, lcAnd);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN}}},
      {"no source, nothing active",
       [](Net& t) {
         t.Line(0, 3);
         t.Line(1, 2);
         t.Link({0, 0, 1}, {1, 0, 0}, lcOr);
       },
       {}},
      {"a loop of links ends",
       [](Net& t) {
         t.Line(0, 2);
         t.Line(0, 2);
         t.Source(0, 0, 0);
         t.Link({0, 0, 1}, {0, 1, 0}, lcOr);
         // Leads back to a node that is already active. That node gains the linked bit on top of
         // its own-line bit, and the walk must end there.
         t.Link({0, 1, 1}, {0, 0, 1}, lcOr);
       },
       {{{0, 0, 0}, A}, {{0, 0, 1}, OWN | LINKED}, {{0, 1, 0}, LINKED}, {{0, 1, 1}, OWN}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net t;
    c.build(t);
    t.levels.BuildModel();
    // Used only for its keys: the values are cleared and then overlaid with the case's map, so a
    // node that the case leaves out must compare equal to 0.
    std::map<TWhere, int> expected = t.Walked();
    for (auto& [where, bits] : expected) bits = 0;
    for (const auto& [where, bits] : c.expected) expected[where] = bits;
    EXPECT_EQ(t.Walked(), expected);
    // A second build starts afresh and ends the same.
    t.levels.BuildModel();
    EXPECT_EQ(t.Walked(), expected);
  }
}

TEST_F(Network, BoundObjectsSwitchPictures) {
  TMapComm& feed = Line(0, 2);
  TMapComm& load = Line(0, 1);
  Source(0, 0, 0);
  feed.GetNode(0)->ActiveColor = 0x02AABBCC;
  TMapCommNode& end = *load.GetNode(0);
  // This node's own passive colour is used just once, when the picture is cleared: 5 AND 1 leaves
  // 1. The source's colours then overwrite it.
  end.PassiveColor = 0x01102030;
  TMapObject& object = BindObject(end, 0x05000000);
  Link({0, 0, 1}, {0, 1, 0}, lcNop);

  levels.BuildModel();
  // Cleared first (top byte 5 AND 1), then active (1 OR 2).
  EXPECT_EQ(object.GetColor(), int32_t(0x03AABBCC));
  EXPECT_EQ(end.ActiveColor, int32_t(0x02AABBCC));    // the source's colours travel

  feed.GetNode(0)->Flags() &= ~nfSource;
  // Puts the top byte back to 5, so the second build does not start from the first one's result.
  object.SetColor(0x05000000);
  levels.BuildModel();
  EXPECT_EQ(end.Flags() & nfActive, 0);
  // Passive: top byte 5 AND the passive mask (travelled from the source: 0).
  EXPECT_EQ(object.GetColor(), 0);
}

TEST_F(Network, PassiveColourWithoutSources) {
  TMapComm& line = Line(0, 1);
  line.GetNode(0)->PassiveColor = 0x03405060;
  TMapObject& object = BindObject(*line.GetNode(0), 0x07000000);
  levels.BuildModel();
  EXPECT_EQ(object.GetColor(), int32_t(0x03405060));  // 7 AND 3
}

// Both sources link to the same node, and the walk from the second overwrites the colours that the
// first brought there. The last part swaps the two colours, so the result must follow the order of
// the sources and not the size of the values.
TEST_F(Network, TwoSourcesTheLaterColoursWin) {
  Line(0, 1);
  Line(0, 1);
  TMapComm& shared = Line(0, 1);
  Source(0, 0, 0);
  Source(0, 1, 0);
  Node(0, 0, 0).ActiveColor = 0x00110000;
  Node(0, 1, 0).ActiveColor = 0x00220000;
  Link({0, 0, 0}, {0, 2, 0}, lcOr);
  Link({0, 1, 0}, {0, 2, 0}, lcOr);
  TMapObject& object = BindObject(*shared.GetNode(0), 0);
  levels.BuildModel();
  EXPECT_EQ(shared.GetNode(0)->ActiveColor, 0x00220000);
  EXPECT_EQ(object.GetColor(), 0x00220000);
  // With the order of the sources turned round, the other colours win.
  Node(0, 0, 0).ActiveColor = 0x00220000;
  Node(0, 1, 0).ActiveColor = 0x00110000;
  levels.BuildModel();
  EXPECT_EQ(object.GetColor(), 0x00110000);
}

TEST_F(Network, SourcesKeepTheirColours) {
  TMapComm& a = Line(0, 1);
  TMapComm& b = Line(0, 1);
  Source(0, 0, 0);
  Source(0, 1, 0);
  a.GetNode(0)->ActiveColor = 0x00123456;
  b.GetNode(0)->ActiveColor = 0x00654321;
  Link({0, 0, 0}, {0, 1, 0}, lcOr);
  levels.BuildModel();
  // The first source reaches this node and marks it as linked, but a source is not recoloured by
  // another.
  EXPECT_EQ(b.GetNode(0)->ActiveColor, 0x00654321);
  EXPECT_EQ(b.GetNode(0)->Flags() & LINKED, LINKED);
}
