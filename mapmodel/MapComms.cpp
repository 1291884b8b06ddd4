/*
 * Keeps a three-deep tree of levels, lines and nodes, and spreads an active state from source
 * nodes through the links between them. A link is a triple of plain indexes (level, line, node),
 * not a pointer, so each insert or delete in the tree also has to drop or renumber links held
 * anywhere in it: links to the removed item go first, then higher indexes shift. Nodes can also
 * name a page object by layer and index and paint it in their colour. The back pointers to line,
 * level, list and page are not counted references, so an item that outlives its owner is detached.
 * Loading puts nodes back as stored, while adding and moving them merges and links them.
 */
#include "mapmodel/MapComms.h"

#include <algorithm>
#include <unordered_set>

#include "mapmodel/MapLayersEdit.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/SysUtils.h"

using namespace mapio;

namespace {
// Bits of a node's flags that line states compare and apply.
constexpr uint32_t kStateBits = nfSource | nfBound | nfConducting;

// The cast comes before the shift so that a negative colour is not sign-extended: 0x80FF0000 gives
// 0x80, not 0xFFFFFF80.
uint32_t TopByte(int32_t c) { return static_cast<uint32_t>(c) >> 24; }

// The range test that decides between a real mark and none: -1, an index past the end and an
// absent library all answer false.
bool NamesMark(const TMapMarks* marks, int32_t i) { return marks && i >= 0 && i < marks->GetCount(); }

// A line or level that has been detached has no list, so a null list counts as one with nothing to
// visit.
template <class Op>
void EachLevel(TMapCommLevels* levels, Op op) {
  if (!levels) return;
  for (int i = 0; i < levels->GetCount(); ++i) op(*levels->GetLevel(i));
}

// Follows a layer that moved or went. With old 1, now 3, delta -1, first 2 and last 3, a link to
// layer 1 becomes 3, 2 becomes 1, 3 becomes 2, and 0 stays. The else matters: the moved layer may
// lie in the shifted range and must not be changed twice.
void RemapLayer(TObjectLink& link, int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first) {
  if (link.Layer == old) {
    link.Layer = now;
    // Both halves of a link are -1 together, so a deleted layer takes the object index with it.
    if (now == -1) link.Object = -1;
  } else if (first <= link.Layer && link.Layer <= last) {
    link.Layer += delta;
  }
}

// The same renumbering for objects inside one layer; links into other layers are left alone. Mind
// the argument order: here the new index comes last.
void RemapObject(TObjectLink& link, int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first,
                 int32_t now) {
  if (link.Layer != layer) return;
  if (link.Object == old) {
    link.Object = now;
    if (now == -1) link.Layer = -1;
  } else if (first <= link.Object && link.Object <= last) {
    link.Object += delta;
  }
}
}  // namespace

// ---- TMapCommNode

TMapCommNode::TMapCommNode(int32_t x, int32_t y, TMapCommLevels* levels, TMapComm* line, TMapPage* page)
    : X(x), Y(y), levels_(levels), line_(line), page_(page) {}

// The pointer leads into the node's own link array, so adding or deleting a link can leave it
// dangling. The loops below copy the link before they act on it.
TMapCommLink* TMapCommNode::GetLink(int index) {
  if (index < 0 || index >= GetLinksCount()) return nullptr;
  return &links_[static_cast<size_t>(index)];
}

// Adds one direction only and looks for neither duplicates nor a valid target; AutoLink calls it
// once on each of the two nodes.
void TMapCommNode::AddLink(int32_t level, int32_t line, int32_t node, int32_t condition) {
  links_.push_back({level, line, node, condition});
}

void TMapCommNode::DeleteLink(int index) {
  if (index < 0 || index >= GetLinksCount()) return;
  links_.erase(links_.begin() + index);
}

void TMapCommNode::DeleteLinksToLevel(int32_t level) {
  std::erase_if(links_, [&](const TMapCommLink& l) { return l.Level == level; });
}

void TMapCommNode::DeleteLinksToLine(int32_t level, int32_t line) {
  std::erase_if(links_, [&](const TMapCommLink& l) { return l.Level == level && l.Line == line; });
}

void TMapCommNode::DeleteLinksToNode(int32_t level, int32_t line, int32_t node) {
  std::erase_if(links_,
                [&](const TMapCommLink& l) { return l.Level == level && l.Line == line && l.Node == node; });
}

// Deleting level 2 calls this with from 2 and delta -1, so 3 becomes 2. Links to level 2 itself
// must be gone by then, or they would turn into links to level 1.
void TMapCommNode::ShiftLevelLinks(int32_t from, int32_t delta) {
  for (TMapCommLink& l : links_)
    if (l.Level >= from) l.Level += delta;
}

void TMapCommNode::ShiftLineLinks(int32_t level, int32_t from, int32_t delta) {
  for (TMapCommLink& l : links_)
    if (l.Level == level && l.Line >= from) l.Line += delta;
}

// Takes delta before from, the reverse of the two shifts above; both are int32_t, so a swapped
// call would still compile.
void TMapCommNode::ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from) {
  for (TMapCommLink& l : links_)
    if (l.Level == level && l.Line == line && l.Node >= from) l.Node += delta;
}

// Rebinds at once, so SetX followed by SetY also tests the point in between and can lose the
// object there. SetXY tests the final point alone.
void TMapCommNode::SetX(int32_t x) {
  X = x;
  Rebind();
}

void TMapCommNode::SetY(int32_t y) {
  Y = y;
  Rebind();
}

// The stored link is a pair of indexes looked up afresh on each call, so the answer can be null
// even when neither index is -1.
TMapObject* TMapCommNode::GetMapObject() const {
  if (!page_ || objectLink_.Layer == -1 || objectLink_.Object == -1) return nullptr;
  const TMapObjects* layer = page_->GetLayer(objectLink_.Layer);
  return layer ? layer->GetObject(objectLink_.Object) : nullptr;
}

void TMapCommNode::BindToObject() {
  objectLink_ = TObjectLink{};
  if (!(flags_ & nfBound) || !page_) return;
  // Searches from the last layer down, so where objects of several layers cover the point, the one
  // in the highest layer index is taken.
  for (int i = page_->GetLayersCount() - 1; i >= 0; --i) {
    const int found = page_->GetLayer(i)->FindObject(X, Y);
    if (found >= 0) {
      objectLink_ = TObjectLink{i, found};
      return;
    }
  }
}

// A move can keep or lose an object but not gain one. A node linked to layer 2, object 5 that now
// finds object 6 ends with no link, and so does an unlinked node moved onto an object. Only
// BindToObject itself makes a new link.
void TMapCommNode::Rebind() {
  const TObjectLink before = objectLink_;
  BindToObject();
  if (!(objectLink_ == before)) objectLink_ = TObjectLink{};
}

void TMapCommNode::SetXY(int32_t x, int32_t y) {
  X = x;
  Y = y;
  Rebind();
}

// Sources keep their own colours and paint no object. With a null argument the node uses the
// colours it already has, which is how ClearActive repaints in the passive colour.
void TMapCommNode::ApplyColors(const TMapCommNode* from) {
  if (flags_ & nfSource) return;
  if (from) {
    ActiveColor = from->ActiveColor;
    PassiveColor = from->PassiveColor;
  }
  // The colours were copied before this test on purpose of the walk: an unbound node has nothing
  // to paint, yet the next node takes its colours from it.
  if (!(flags_ & nfBound)) return;
  TMapObject* object = GetMapObject();
  if (!object) return;
  const uint32_t t = TopByte(object->GetColor());
  // The low 24 bits come from the node's colour, the top byte is combined with the object's:
  // active sets bits, passive keeps just the shared ones. An object of 0x02112233 with active
  // colour 0x010000FF becomes 0x030000FF; with passive colour 0x010000FF it becomes 0x000000FF.
  const uint32_t color = (flags_ & nfActive)
                             ? ((t | TopByte(ActiveColor)) << 24) | (static_cast<uint32_t>(ActiveColor) & 0xFFFFFF)
                             : ((t & TopByte(PassiveColor)) << 24) | (static_cast<uint32_t>(PassiveColor) & 0xFFFFFF);
  object->SetColor(static_cast<int32_t>(color));
}

// Cuts the uncounted back pointers for a node that someone still holds. Position, flags and links
// stay readable, and GetMapObject answers null from then on.
void TMapCommNode::Detach() {
  levels_ = nullptr;
  line_ = nullptr;
  page_ = nullptr;
}

#ifndef NUVO_MAPMODEL_READONLY
// Nine 32-bit words (36 bytes) and then 16 bytes for each link; LoadFromStream counts on exactly
// this order and these sizes.
int64_t TMapCommNode::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kNodeBlock);
  WriteI32(s, X);
  WriteI32(s, Y);
  WriteU32(s, flags_);
  WriteI32(s, objectLink_.Layer);
  WriteI32(s, objectLink_.Object);
  WriteU32(s, Unused);
  WriteI32(s, ActiveColor);
  WriteI32(s, PassiveColor);
  WriteU32(s, static_cast<uint32_t>(links_.size()));
  for (const TMapCommLink& l : links_) {
    WriteI32(s, l.Level);
    WriteI32(s, l.Line);
    WriteI32(s, l.Node);
    WriteI32(s, l.Condition);
  }
  return EndBlock(s, pos);
}
#endif

int64_t TMapCommNode::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  const TBlock b = ReadBlock(s, pos, limit);
  // A block with another tag is stepped over and the node keeps the values it had.
  if (b.Tag != kNodeBlock) return Finish(s, b);
  int32_t f[9];
  ReadI32s(s, f, 9);
  X = f[0];
  Y = f[1];
  // Flags take 32 bits in the stream but 8 in memory, so the upper 24 are dropped here.
  flags_ = static_cast<uint8_t>(f[2]);
  objectLink_.Layer = f[3];
  objectLink_.Object = f[4];
  Unused = static_cast<uint32_t>(f[5]);
  ActiveColor = f[6];
  PassiveColor = f[7];
  const uint32_t stored = static_cast<uint32_t>(f[8]);
  // The stored count is not relied on. Links start 36 bytes into the payload and take 16 bytes
  // each, so a count of 1000 with 40 bytes left gives 2 links, and a damaged count cannot cause a
  // huge allocation.
  const int64_t count = std::min<int64_t>(stored, b.Left(b.Payload + 36) / 16);
  links_.assign(static_cast<size_t>(count), TMapCommLink{});
  for (TMapCommLink& l : links_) {
    int32_t w[4];
    ReadI32s(s, w, 4);
    l = TMapCommLink{w[0], w[1], w[2], w[3]};
  }
  return Finish(s, b);
}

// ---- TMapCommStatus

void TMapCommStatus::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  states_.erase(states_.begin() + index);
}

// The pointer goes into the table and lasts only until a state is added, deleted or cleared.
const TMapCommStatus::TState* TMapCommStatus::GetState(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return &states_[static_cast<size_t>(index)];
}

// -1 has two meanings here: no such state, or a state recorded without a mark.
int32_t TMapCommStatus::GetMarkIndex(int index) const {
  if (index < 0 || index >= GetCount()) return -1;
  return states_[static_cast<size_t>(index)].MarkIndex;
}

#ifndef NUVO_MAPMODEL_READONLY
// Stores the index as given, without the check against the library that TMapComm::SetMarkIndex
// makes.
void TMapCommStatus::SetMarkIndex(int index, int32_t mark) {
  if (index < 0 || index >= GetCount()) return;
  states_[static_cast<size_t>(index)].MarkIndex = mark;
}
#endif

// Finds the first state whose source, bound and conducting bits equal those of the nodes now. The
// mark is not compared, so of two states that differ in the mark alone the earlier one is
// returned, and activation flags do not disturb the match.
int TMapCommStatus::GetCurrentState() const {
  if (!line_) return -1;
  const int nodes = line_->GetNodesCount();
  for (int i = 0; i < GetCount(); ++i) {
    const auto& words = states_[static_cast<size_t>(i)].Nodes;
    bool same = true;
    for (int k = 0; k < nodes && same; ++k) {
      // A state may hold fewer words than the line has nodes. With 3 words and 4 nodes, the fourth
      // node is compared with 0 and matches only if none of the three bits is set.
      const uint32_t word = k < static_cast<int>(words.size()) ? words[static_cast<size_t>(k)] : 0;
      same = ((word ^ line_->GetNode(k)->Flags()) & kStateBits) == 0;
    }
    if (same) return i;
  }
  return -1;
}

// Unless forced, a state equal to a recorded one is not added again: its index is returned and the
// line takes over that state's mark.
int TMapCommStatus::AddState(bool force) {
  if (!line_) return -1;
  if (!force) {
    const int current = GetCurrentState();
    if (current >= 0) {
      // Written directly and not through SetMarkIndex, which would clear this very table if the
      // library lacks the mark. The bounds depend on the mark and so have to be recomputed by
      // hand.
      line_->MarkIndex = states_[static_cast<size_t>(current)].MarkIndex;
      line_->RecomputeBounds();
      return current;
    }
  }
  TState state;
  state.MarkIndex = line_->MarkIndex;
  // The whole flags go in, activation bits too; the readers of these words mask them with
  // kStateBits.
  for (int k = 0; k < line_->GetNodesCount(); ++k) state.Nodes.push_back(line_->GetNode(k)->Flags());
  states_.push_back(std::move(state));
  return GetCount() - 1;
}

void TMapCommStatus::Apply(int index) {
  if (!line_ || index < 0 || index >= GetCount()) return;
  // A copy: setting a mark the library lacks deletes the table it came from.
  const TState state = states_[static_cast<size_t>(index)];
  TMapComm* line = line_;
  line->SetMarkIndex(state.MarkIndex);
  // Words beyond the last node are ignored, and nodes beyond the last word keep their flags.
  const int count = std::min(line->GetNodesCount(), static_cast<int>(state.Nodes.size()));
  for (int k = 0; k < count; ++k) {
    uint8_t& flags = line->GetNode(k)->Flags();
    // Replaces the three state bits only. The activation bits belong to BuildModel and stay until
    // its next run.
    flags = static_cast<uint8_t>((flags & ~kStateBits) | (state.Nodes[static_cast<size_t>(k)] & kStateBits));
  }
}

#ifndef NUVO_MAPMODEL_READONLY
// For a from of 0 or more, -1 (no mark) is left alone. The sum is taken in 64 bits so that it
// cannot overflow before Wrap brings it back to 32.
void TMapCommStatus::ShiftMarkIndices(int32_t from, int32_t delta) {
  for (TState& state : states_)
    if (state.MarkIndex >= from) state.MarkIndex = Wrap(int64_t(state.MarkIndex) + delta);
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
// Does nothing unless both indexes name marks, so a swap cannot bring an index into the table that
// the library lacks.
void TMapCommStatus::SwapMarkIndices(int32_t a, int32_t b) {
  const TMapMarks* marks = line_ ? line_->Marks() : nullptr;
  if (!NamesMark(marks, a) || !NamesMark(marks, b)) return;
  for (TState& state : states_) {
    if (state.MarkIndex == a)
      state.MarkIndex = b;
    else if (state.MarkIndex == b)
      state.MarkIndex = a;
  }
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
int64_t TMapCommStatus::SaveToStream(vcl::TStream& s, int64_t pos) const {
  // A state block does not say how many words a state has; the reader takes the line's node count.
  // So exactly that many are written: short states are filled with 0, surplus words dropped.
  const size_t nodes = line_ ? static_cast<size_t>(line_->GetNodesCount()) : 0;
  BeginBlock(s, pos, kStatesBlock);
  WriteU32(s, static_cast<uint32_t>(states_.size()));
  for (const TState& state : states_) {
    WriteI32(s, state.MarkIndex);
    for (size_t k = 0; k < nodes; ++k) WriteU32(s, k < state.Nodes.size() ? state.Nodes[k] : 0);
  }
  return EndBlock(s, pos);
}
#endif

int64_t TMapCommStatus::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  Clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kStatesBlock) return Finish(s, b);
  const uint32_t stored = ReadU32(s);
  // The line's nodes must already be loaded, because their number gives the size of each record.
  const int64_t nodes = line_ ? line_->GetNodesCount() : 0;
  // A record is one mark and one word per node. With 3 nodes that is 16 bytes, so 40 bytes left
  // allow 2 states whatever count is stored. The divisor is at least 4, even without nodes.
  const int64_t count = std::min<int64_t>(stored, b.Left(b.Payload + 4) / (4 + 4 * nodes));
  states_.resize(static_cast<size_t>(count));
  for (TState& state : states_) {
    state.MarkIndex = ReadI32(s);
    state.Nodes.resize(static_cast<size_t>(nodes));
    for (uint32_t& word : state.Nodes) word = ReadU32(s);
  }
  return Finish(s, b);
}

// ---- TMapComm

TMapComm::TMapComm(TParams* schema, TMapCommLevels* levels, TMapComms* level, TMapPage* page, int32_t value)
    : value_(value),
      levels_(levels),
      level_(level),
      page_(page),
      states_(MakeMap<TMapCommStatus>(this)),
      schema_(schema),
      values_(MakeMap<TObjectParam>(schema)) {}

TMapComm::~TMapComm() {
  // Links held by other lines stay as they are: the line is going away, not its
  // neighbours. Only nodes and states held elsewhere outlive it.
  for (auto& n : nodes_) {
    // The array holds one reference itself, so a count above 1 means another holder, whose node
    // would otherwise keep pointers to a line that is gone.
    if (n->RefCount() > 1) n->Detach();
    n = nullptr;
  }
  if (states_->RefCount() > 1) states_->Detach();
}

TMapCommNode* TMapComm::GetNode(int index) const {
  if (index < 0 || index >= GetNodesCount()) return nullptr;
  return nodes_[static_cast<size_t>(index)].Get();
}

int TMapComm::IndexOfNode(const TMapCommNode* node) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].Get() == node) return static_cast<int>(i);
  return -1;
}

// Several callers pass a null node because they want only the level and line; index is then -1. A
// line without a level reports -1 for both.
void TMapComm::GetNodePosition(const TMapCommNode* node, int32_t& level, int32_t& line, int32_t& index) const {
  level = line = -1;
  if (level_) level_->GetCommPosition(this, level, line);
  index = IndexOfNode(node);
}

TMapMarks* TMapComm::Marks() const { return levels_ ? levels_->GetMarks() : nullptr; }

const TMapMark* TMapComm::Mark() const {
  const TMapMarks* marks = Marks();
  return marks ? marks->GetMark(MarkIndex) : nullptr;
}

// Gives the box for three cases: no nodes, a line with a mark, and a plain line. It has to run
// after each change of nodes or mark, as HitTest and CopyLine read the stored box.
void TMapComm::RecomputeBounds() {
  mapmodel::GeometryChanged();
  // Zeroed first, so a line without nodes, or one whose mark the library lacks, is left with an
  // empty box.
  X = Y = Width = Height = 0;
  if (nodes_.empty()) return;
  if (MarkIndex != -1) {
    const TMapMark* mark = Mark();
    if (!mark) return;
    // With a mark the box has the mark's size and sits at node 0; the other nodes do not count.
    mark->GetExtent(Width, Height);
    X = nodes_[0]->X;
    Y = nodes_[0]->Y;
    return;
  }
  // Nodes at (10,40) and (30,20) give X 10, Y 20, Width 20 and Height 20.
  int32_t minX = nodes_[0]->X, maxX = minX, minY = nodes_[0]->Y, maxY = minY;
  for (const auto& n : nodes_) {
    minX = std::min(minX, n->X);
    maxX = std::max(maxX, n->X);
    minY = std::min(minY, n->Y);
    maxY = std::max(maxY, n->Y);
  }
  X = minX;
  Y = minY;
  Width = Wrap(int64_t(maxX) - minX);
  Height = Wrap(int64_t(maxY) - minY);
}

// An index the library lacks means no mark, and it also discards the recorded states. Code that
// must keep the states, such as AddState, CopyLine and LoadFromStream, writes MarkIndex itself and
// then recomputes the bounds.
void TMapComm::SetMarkIndex(int32_t i) {
  if (NamesMark(Marks(), i)) {
    MarkIndex = i;
  } else {
    MarkIndex = -1;
    states_->Clear();
  }
  RecomputeBounds();
}

void TMapComm::SetFillMarkIndex(int32_t i) { FillMarkIndex = NamesMark(Marks(), i) ? i : -1; }

// Zero-based "level/line", such as "0/3", or "-1/-1" for a line without a level. It is built from
// current positions, so inserting or deleting an earlier line changes it.
AnsiString TMapComm::GetTextID() const {
  int32_t l = -1, c = -1;
  if (level_) level_->GetCommPosition(this, l, c);
  return vcl::IntToStr(l) + "/" + vcl::IntToStr(c);
}

#ifndef NUVO_MAPMODEL_READONLY
bool TMapComm::GetNodeCoord(int index, int32_t& x, int32_t& y) const {
  const TMapCommNode* node = GetNode(index);
  if (!node) return false;
  x = node->X;
  y = node->Y;
  return true;
}
#endif

// Appending renumbers nothing, so no links have to shift.
int TMapComm::AddNode(int32_t x, int32_t y) {
  nodes_.push_back(MakeMap<TMapCommNode>(x, y, levels_, this, page_));
  const int index = GetNodesCount() - 1;
  RecomputeBounds();
  // Moving the node to where it already is runs the merge and link steps. On a plain line a node
  // placed on the previous one is deleted again: with 2 nodes before, the method still returns 2
  // and there is no node 2.
  MoveNode(index, x, y);
  // States store their words by node position, so a changed set of nodes makes them meaningless.
  states_->Clear();
  return index;
}

int TMapComm::InsertNode(int index, int32_t x, int32_t y) {
  if (index < 0 || index > GetNodesCount()) return -1;
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  // Makes room in the numbering: for an insert at 1, links to nodes 1 and 2 of this line become 2
  // and 3. The new node has to enter after this, or its index would be shifted along with the
  // rest.
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftNodeLinks(l, c, +1, index); });
  nodes_.insert(nodes_.begin() + index, MakeMap<TMapCommNode>(x, y, levels_, this, page_));
  RecomputeBounds();
  MoveNode(index, x, y);
  states_->Clear();
  return index;
}

void TMapComm::DeleteNode(int index) {
  if (index < 0 || index >= GetNodesCount()) return;
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  EachLevel(levels_, [&](TMapComms& level) { level.DeleteLinksToNode(l, c, index); });
  // Must follow the deletion above. In the other order, links to the next node would take this
  // index and be deleted as well, and links to this node would move to the one before.
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftNodeLinks(l, c, -1, index); });
  // Another holder may keep the node, so its pointers to the line are cut before the array lets go
  // of it.
  nodes_[static_cast<size_t>(index)]->Detach();
  nodes_.erase(nodes_.begin() + index);
  RecomputeBounds();
  states_->Clear();
}

// Works from the last node back, so no remaining node changes its index. The mark is reset too,
// which is why LoadFromStream keeps the mark it read in a local until this is done.
void TMapComm::DeleteAllNodes() {
  while (GetNodesCount() > 0) DeleteNode(GetNodesCount() - 1);
  MarkIndex = -1;
}

// Removes both directions: links to the node from the whole tree and the node's own. The index is
// used unchecked, so it must name an existing node.
void TMapComm::UnlinkNode(int index) {
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  EachLevel(levels_, [&](TMapComms& level) { level.DeleteLinksToNode(l, c, index); });
  nodes_[static_cast<size_t>(index)]->DeleteAllLinks();
}

// Links the node both ways with each other node at exactly the same point, on all levels, if its
// own level has AutoLink set. ownFrom is the first node to look at within its own line.
void TMapComm::AutoLink(int index, int ownFrom) {
  if (!level_ || !level_->AutoLink || !levels_) return;
  if (IsSymbol() && index < 1) return;  // the anchor of a symbol line
  TMapCommNode* node = GetNode(index);
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  for (int i = 0; i < levels_->GetCount(); ++i) {
    const TMapComms* level = levels_->GetLevel(i);
    for (int j = 0; j < level->GetCount(); ++j) {
      TMapComm* line = level->GetComm(j);
      // MoveNode passes 0 to compare with the whole line. CopyNodeLinks passes i + 1 so that a
      // pair is linked once: if nodes 0 and 2 coincide, the call for 0 links them and the call for
      // 2 starts at 3.
      const int first = line == this ? ownFrom : 0;
      for (int k = first; k < line->GetNodesCount(); ++k) {
        TMapCommNode* other = line->GetNode(k);
        if (other == node || other->X != node->X || other->Y != node->Y) continue;
        // The anchor of another line with a mark takes no links either; both sides follow the same
        // rule.
        if (line->IsSymbol() && k < 1) continue;
        node->AddLink(i, j, k, lcNop);
        other->AddLink(l, c, index, lcNop);
      }
    }
  }
}

// Links made by position are wrong once the node leaves, so they go first. Then the node moves,
// may merge with a neighbour, and is linked at its new place. The node may no longer exist on
// return.
void TMapComm::MoveNode(int index, int32_t x, int32_t y) {
  TMapCommNode* node = GetNode(index);
  if (!node) return;
  UnlinkNode(index);
  node->SetXY(x, y);
  RecomputeBounds();
  if (!IsSymbol()) {
    const TMapCommNode* before = GetNode(index - 1);
    const TMapCommNode* after = GetNode(index + 1);
    // On a plain line two neighbours may not share a point. With nodes at 0, 10 and 20 on one row,
    // moving the middle one to 20 deletes it; the neighbour stays and keeps its links.
    if ((before && before->X == x && before->Y == y) || (after && after->X == x && after->Y == y)) {
      DeleteNode(index);
      return;
    }
  }
  AutoLink(index, 0);
}

#ifndef NUVO_MAPMODEL_READONLY
// Moves the whole line by (dx, dy). With follow set, nodes of other plain lines on the same level
// that are linked to this line are first moved to the points where this line's nodes will land.
void TMapComm::CopyNodeLinks(int32_t dx, int32_t dy, bool follow) {
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  if (follow && levels_ && l >= 0) {
    for (int i = 0; i < GetNodesCount(); ++i) {
      // Targets first: moving a linked node deletes the link it was found by.
      std::vector<TMapPtr<TMapCommNode>> targets;
      TMapCommNode* node = GetNode(i);
      for (int k = 0; k < node->GetLinksCount(); ++k) {
        const TMapCommLink link = *node->GetLink(k);
        if (link.Level != l) continue;
        // Links are indexes and may name nothing, in which case Resolve gives null.
        TMapCommNode* target = levels_->Resolve(link);
        // Nodes of this line move with it below.
        if (target && target->Line() != this && !target->Line()->IsSymbol()) targets.push_back(target);
      }
      const int32_t nx = Wrap(int64_t(node->X) + dx), ny = Wrap(int64_t(node->Y) + dy);
      for (const auto& target : targets) {
        // Asked again for each target: an earlier move in this loop may have merged this node
        // away. The counted pointer keeps such a node alive, and its line is then null.
        TMapComm* line = target->Line();
        if (line) line->MoveNode(line->IndexOfNode(target.Get()), nx, ny);
      }
    }
  }
  // The line keeps its shape: no node merges with its neighbour or is lost.
  for (int i = 0; i < GetNodesCount(); ++i) UnlinkNode(i);
  // All nodes are unlinked, then all moved, then all linked. Using MoveNode one at a time would go
  // wrong: with nodes at 0 and 10 and a dx of 10, the first would land on the second and be
  // deleted.
  for (const auto& n : nodes_) n->SetXY(Wrap(int64_t(n->X) + dx), Wrap(int64_t(n->Y) + dy));
  RecomputeBounds();
  for (int i = 0; i < GetNodesCount(); ++i) AutoLink(i, i + 1);
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
void TMapComm::ShiftMarkIndices(int32_t from, int32_t delta) {
  if (MarkIndex >= from) MarkIndex = Wrap(int64_t(MarkIndex) + delta);
  states_->ShiftMarkIndices(from, delta);
  if (FillMarkIndex >= from) FillMarkIndex = Wrap(int64_t(FillMarkIndex) + delta);
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
// The line's mark, the marks in its states and the fill mark change together, so a recorded state
// keeps agreeing with the line.
void TMapComm::SwapMarkIndices(int32_t a, int32_t b) {
  const TMapMarks* marks = Marks();
  if (!NamesMark(marks, a) || !NamesMark(marks, b)) return;
  auto swap = [a, b](int32_t& i) {
    if (i == a)
      i = b;
    else if (i == b)
      i = a;
  };
  swap(MarkIndex);
  states_->SwapMarkIndices(a, b);
  swap(FillMarkIndex);
}
#endif

void TMapComm::ClearActive() {
  for (const auto& n : nodes_) {
    // The flags go first because ApplyColors picks the active or passive colour from them.
    n->Flags() &= static_cast<uint8_t>(~(nfActive | nfOwnLine | nfLinked));
    n->ApplyColors(nullptr);
  }
}

bool TMapComm::HitTest(int32_t x, int32_t y) const {
  if (nodes_.empty()) return false;
  // Edges count as inside, and the sums are in 64 bits so that a box near the ends of the 32-bit
  // range does not overflow.
  auto inBox = [&](int64_t band) {
    return int64_t(X) - band <= x && x <= int64_t(X) + Width + band && int64_t(Y) - band <= y &&
           y <= int64_t(Y) + Height + band;
  };
  if (MarkIndex != -1) {
    const TMapMark* mark = Mark();
    if (!mark) return false;
    // The figures of a mark have coordinates relative to node 0, so the point is shifted there
    // before the test.
    return inBox(0) && mark->FigureAt(Wrap(int64_t(x) - nodes_[0]->X), Wrap(int64_t(y) - nodes_[0]->Y)) >= 0;
  }
  if (nodes_.size() < 2) return false;
  // Half the width, but at least 3, so thin lines can still be hit: width 10 gives 5, while 7 and
  // 6 both give 3.
  const int32_t hw = width_ > 6 ? width_ / 2 : 3;
  // The band reaches beyond the box of the nodes: a straight line has a box of no height.
  if (!inBox(hw)) return false;
  std::vector<mapgeo::TPoint> points;
  points.reserve(nodes_.size());
  for (const auto& n : nodes_) points.push_back({n->X, n->Y});
  return mapgeo::InSegmentBands(points, hw, x, y);
}

#ifndef NUVO_MAPMODEL_READONLY
// Only a selected line offers its nodes. The limits are exclusive, so a node at 100 is hit from 98
// to 102 on each axis, and the first such node is returned.
int TMapComm::NodeAt(int32_t x, int32_t y) const {
  if (!Selected) return -1;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const int64_t dx = int64_t(x) - nodes_[i]->X, dy = int64_t(y) - nodes_[i]->Y;
    if (-3 < dx && dx < 3 && -3 < dy && dy < 3) return static_cast<int>(i);
  }
  return -1;
}
#endif

void TMapComm::DeleteLinksToLevel(int32_t level) {
  for (const auto& n : nodes_) n->DeleteLinksToLevel(level);
}

void TMapComm::DeleteLinksToLine(int32_t level, int32_t line) {
  for (const auto& n : nodes_) n->DeleteLinksToLine(level, line);
}

void TMapComm::DeleteLinksToNode(int32_t level, int32_t line, int32_t node) {
  for (const auto& n : nodes_) n->DeleteLinksToNode(level, line, node);
}

void TMapComm::ShiftLevelLinks(int32_t from, int32_t delta) {
  for (const auto& n : nodes_) n->ShiftLevelLinks(from, delta);
}

void TMapComm::ShiftLineLinks(int32_t level, int32_t from, int32_t delta) {
  for (const auto& n : nodes_) n->ShiftLineLinks(level, from, delta);
}

void TMapComm::ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from) {
  for (const auto& n : nodes_) n->ShiftNodeLinks(level, line, delta, from);
}

void TMapComm::RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first) {
  for (const auto& n : nodes_) RemapLayer(n->ObjectLink(), old, now, delta, last, first);
}

void TMapComm::RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first,
                                int32_t now) {
  for (const auto& n : nodes_) RemapObject(n->ObjectLink(), layer, old, delta, last, first, now);
}

// For a line taken out of its level. It loses the level and the schema as well; the values are
// told separately because they may be held on their own.
void TMapComm::Detach() {
  DetachLevels();
  level_ = nullptr;
  schema_ = nullptr;
  values_->DetachSchema();
}

// For a line whose level has itself been cut from the list: the line stays in that level, so it
// keeps its level and schema.
void TMapComm::DetachLevels() {
  levels_ = nullptr;
  page_ = nullptr;
  for (const auto& n : nodes_) n->DetachLevels();
}

#ifndef NUVO_MAPMODEL_READONLY
int64_t TMapComm::SaveToStream(vcl::TStream& s, int64_t pos) const {
  BeginBlock(s, pos, kLineBlock);
  WriteU32(s, Unused);
  WriteI32(s, Color);
  WriteI32(s, width_);
  WriteI32(s, textAttrs_.Color);
  // The 16-bit field is written byte by byte, low byte first, so 0x1234 becomes 0x34, 0x12 on any
  // machine.
  const uint8_t attrs[4] = {uint8_t(textAttrs_.Node), uint8_t(textAttrs_.Node >> 8), textAttrs_.Align,
                            textAttrs_.Size};
  s.WriteBuffer(attrs, 4);
  WriteI32(s, MarkIndex);
  WriteI32(s, FillMarkIndex);
  WriteU32(s, Unused2);
  WriteU32(s, LineFlags);
  WriteU32(s, static_cast<uint32_t>(nodes_.size()));
  for (const auto& n : nodes_) n->SaveToStream(s, s.Position());
  // States follow the nodes because reading them needs the node count.
  states_->SaveToStream(s, s.Position());
  values_->SaveToStream(s, s.Position());
  return EndBlock(s, pos);
}
#endif

int64_t TMapComm::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kLineBlockV1 && b.Tag != kLineBlockV2 && b.Tag != kLineBlock) return Finish(s, b);
  // The low 16 bits of the tag are the version. Version 2 added the fill mark and version 3 the
  // two words after it; for older blocks those fields keep their present values.
  const uint32_t version = b.Tag & 0xFFFF;
  Unused = ReadU32(s);
  Color = ReadI32(s);
  SetWidth(ReadI32(s));
  textAttrs_.Color = ReadI32(s);
  uint8_t attrs[4];
  ReadBytes(s, attrs, 4);
  textAttrs_.Node = static_cast<uint16_t>(attrs[0] | attrs[1] << 8);
  textAttrs_.Align = attrs[2];
  textAttrs_.Size = attrs[3];
  const int32_t mark = ReadI32(s);
  if (version >= 2) FillMarkIndex = ReadI32(s);
  if (version >= 3) {
    Unused2 = ReadU32(s);
    LineFlags = ReadU32(s);
  }
  const uint32_t count = ReadU32(s);
  int64_t next = s.Position();
  DeleteAllNodes();
  // Every node takes a header at least.
  nodes_.reserve(static_cast<size_t>(std::min<int64_t>(count, b.Left(next) / 8)));
  // As stored: no merging, linking or rebinding.
  for (uint32_t i = 0; i < count && HasBlock(next, b.End); ++i) {
    // The stored count is only an upper limit: the loop also ends when no further block fits. Each
    // node's load returns where the next block starts.
    nodes_.push_back(MakeMap<TMapCommNode>(0, 0, levels_, this, page_));
    next = nodes_.back()->LoadFromStream(s, next, b.End);
  }
  states_->Clear();
  // Set directly, so an index the library lacks stays as stored instead of turning into -1.
  MarkIndex = mark;
  RecomputeBounds();
  next = states_->LoadFromStream(s, next, b.End);
  values_->LoadFromStream(s, next, b.End);
  EnsureParams();
  return Finish(s, b);
}

// ---- TMapComms

TMapComms::TMapComms(TMapCommLevels* levels, TMapPage* page)
    : levels_(levels),
      page_(page),
      levelSchema_(MakeMap<TParams>()),
      levelValues_(MakeMap<TObjectParam>(levelSchema_.Get())),
      lineSchema_(MakeMap<TParams>()) {
  AddBuiltIns();
}

// Adds what is missing by id, so it can run again. It is called once more after a load, since the
// schemas read from the stream may lack these parameters.
void TMapComms::AddBuiltIns() {
  static const char* const kLevelNames[] = {"LevelKey", "LevelName"};
  static const char* const kLineNames[] = {"ObjectKey", "ObjectName", "Caption"};
  for (int32_t id = 0; id < 2; ++id)
    if (!levelSchema_->GetParamById(id)) levelSchema_->Add(id, kLevelNames[id], ptString);
  levelValues_->EnsureParams();
  for (int32_t id = 0; id < 3; ++id)
    if (!lineSchema_->GetParamById(id)) lineSchema_->Add(id, kLineNames[id], ptString);
}

// Plain pointers that last only as long as the lines do; use them at once and do not store them.
std::vector<TObjectParam*> TMapComms::AllValues() const {
  std::vector<TObjectParam*> values;
  for (const auto& c : lines_) values.push_back(&c->Values());
  return values;
}

TMapComms::~TMapComms() {
  // A line held elsewhere (or whose values are) outlives the level.
  for (auto& line : lines_) {
    if (line->RefCount() > 1 || line->Values().RefCount() > 1) line->Detach();
    line = nullptr;
  }
}

TMapComm* TMapComms::GetComm(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return lines_[static_cast<size_t>(index)].Get();
}

// Positions are searched for on each call and not stored, so they are right after any insert or
// delete. The level is -1 once it is out of its list, the index -1 for a line not held here.
void TMapComms::GetCommPosition(const TMapComm* line, int32_t& level, int32_t& index) const {
  level = levels_ ? levels_->IndexOf(this) : -1;
  index = -1;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].Get() == line) {
      index = static_cast<int32_t>(i);
      return;
    }
}

int TMapComms::Add(int32_t value) {
  auto line = MakeMap<TMapComm>(lineSchema_.Get(), levels_, this, page_, value);
  line->EnsureParams();
  mapmodel::GeometryChanged();
  lines_.push_back(line);
  return GetCount() - 1;
}

int TMapComms::Insert(int index, int32_t value) {
  if (index < 0 || index > GetCount()) return -1;
  const int32_t l = levels_ ? levels_->IndexOf(this) : -1;
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftLineLinks(l, index, +1); });
  auto line = MakeMap<TMapComm>(lineSchema_.Get(), levels_, this, page_, value);
  line->EnsureParams();
  mapmodel::GeometryChanged();
  lines_.insert(lines_.begin() + index, line);
  return index;
}

void TMapComms::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  const int32_t l = levels_ ? levels_->IndexOf(this) : -1;
  EachLevel(levels_, [&](TMapComms& level) { level.DeleteLinksToLine(l, index); });
  // Comes after the deletion for the same reason as with nodes: shifting first would mix links to
  // this line with links to its neighbours.
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftLineLinks(l, index, -1); });
  lines_[static_cast<size_t>(index)]->Detach();
  mapmodel::GeometryChanged();
  lines_.erase(lines_.begin() + index);
}

void TMapComms::Clear() {
  // As deleting line 0 until none is left, in one pass: links into the lines
  // held go, links past them move down. A level being read has no lines yet,
  // and earlier levels already hold their links into it: those stay.
  const int32_t count = GetCount();
  if (count == 0) return;
  const int32_t l = levels_ ? levels_->IndexOf(this) : -1;
  // A level already cut from its list has index -1, and nobody's links can be matched to it.
  if (l >= 0)
    EachLevel(levels_, [&](TMapComms& level) {
      for (int32_t line = 0; line < count; ++line) level.DeleteLinksToLine(l, line);
      level.ShiftLineLinks(l, count, -count);
    });
  mapmodel::GeometryChanged();
  for (const auto& line : lines_) line->Detach();
  lines_.clear();
}

void TMapComms::ClearActive() {
  for (const auto& c : lines_) c->ClearActive();
}

#ifndef NUVO_MAPMODEL_READONLY
// Appends the source's nodes to the target, shifted so that the corner of the source's box lands
// on (x, y). With source X 10, a node at 15 and x 100, the new node is at 105.
void TMapComms::CopyLine(TMapComm* target, TMapComm* source, int32_t x, int32_t y) {
  if (!target || !source || target == source) return;
  for (int i = 0; i < source->GetNodesCount(); ++i) {
    const TMapCommNode* n = source->GetNode(i);
    target->AddNode(Wrap(int64_t(n->X) - source->X + x), Wrap(int64_t(n->Y) - source->Y + y));
  }
  target->Color = source->Color;
  target->SetWidth(source->GetWidth());
  // Bits from a record of the source; the copy may have fewer nodes (merged ones).
  auto takeBits = [target](const auto& words) {
    const int count = std::min(target->GetNodesCount(), static_cast<int>(words.size()));
    for (int k = 0; k < count; ++k) {
      uint8_t& flags = target->GetNode(k)->Flags();
      flags = static_cast<uint8_t>((flags & ~kStateBits) | (words[static_cast<size_t>(k)] & kStateBits));
    }
  };
  TMapCommStatus& states = source->States();
  if (states.GetCount() == 0) {
    // Without recorded states, the source's current mark and node bits are all there is to carry
    // over.
    std::vector<uint32_t> words;
    for (int k = 0; k < source->GetNodesCount(); ++k) words.push_back(source->GetNode(k)->Flags());
    target->SetMarkIndex(source->MarkIndex);
    takeBits(words);
    return;
  }
  // The source is read, never changed: its states are a snapshot.
  const int current = states.GetCurrentState();
  std::vector<TMapCommStatus::TState> snapshot;
  for (int k = 0; k < states.GetCount(); ++k) snapshot.push_back(*states.GetState(k));
  // Each state is played onto the target and recorded there, because a state is always taken from
  // what the line shows.
  for (const TMapCommStatus::TState& state : snapshot) {
    // A state's mark the library lacks gives no mark, but keeps the states recorded so far.
    if (NamesMark(target->Marks(), state.MarkIndex)) {
      target->SetMarkIndex(state.MarkIndex);
    } else {
      target->MarkIndex = -1;
      target->RecomputeBounds();
    }
    takeBits(state.Nodes);
    target->AddState();
  }
  // Playing the states leaves the target in the last one, so it is put back to the source's
  // current one. The upper test is needed because AddState does not record equal states twice. If
  // the source matched no state, the last one stays.
  if (current >= 0 && current < target->States().GetCount()) target->SetStatus(current);
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
// A null source still adds a line; it is then empty.
int TMapComms::AddCopy(TMapComm* source, int32_t x, int32_t y) {
  const int index = Add(0);
  CopyLine(GetComm(index), source, x, y);
  return index;
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
TMapComm* TMapComms::FindByNode(int32_t x, int32_t y) const {
  if (!Visible) return nullptr;
  for (const auto& c : lines_)
    if (c->NodeAt(x, y) != -1) return c.Get();
  return nullptr;
}
#endif

// Where lines overlap, the one with the lowest index is returned. An invisible level finds
// nothing.
TMapComm* TMapComms::FindComm(int32_t x, int32_t y) const {
  if (!Visible) return nullptr;
  for (const auto& c : lines_)
    if (c->HitTest(x, y)) return c.Get();
  return nullptr;
}

bool TMapComms::AddUserParam(const AnsiString& name, uint32_t type) {
  // The leading :: picks the free function; without it the method would be found first. It gets
  // the values of all lines so that they change together with their shared schema.
  return ::AddUserParam(*lineSchema_, AllValues(), name, type);
}

bool TMapComms::DeleteUserParam(const AnsiString& name) {
  return ::DeleteUserParam(*lineSchema_, AllValues(), name);
}

int64_t TMapComms::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  maparena::TScope arena;  // the elements read share one arena
  Clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kLevelBlock) return Finish(s, b);
  const uint32_t flags = ReadU32(s);
  // Only the two lowest bits are used: a stored 3 sets both fields, and higher bits are dropped.
  Visible = flags & 1 ? 1 : 0;
  Hidden = flags & 2 ? 1 : 0;
  // The order is fixed by the stream and by need: the level's schema before its values, and the
  // line schema before the lines, which are created with it.
  int64_t next = levelSchema_->LoadFromStream(s, b.Payload + 4, b.End);
  next = levelValues_->LoadFromStream(s, next, b.End);
  next = lineSchema_->LoadFromStream(s, next, b.End);
  AddBuiltIns();
  while (HasBlock(next, b.End)) next = GetComm(Add(0))->LoadFromStream(s, next, b.End);
  return Finish(s, b);
}

void TMapComms::DeleteLinksToLevel(int32_t level) {
  for (const auto& line : lines_) line->DeleteLinksToLevel(level);
}

void TMapComms::DeleteLinksToLine(int32_t level, int32_t line) {
  for (const auto& c : lines_) c->DeleteLinksToLine(level, line);
}

void TMapComms::DeleteLinksToNode(int32_t level, int32_t line, int32_t node) {
  for (const auto& c : lines_) c->DeleteLinksToNode(level, line, node);
}

void TMapComms::ShiftLevelLinks(int32_t from, int32_t delta) {
  for (const auto& c : lines_) c->ShiftLevelLinks(from, delta);
}

void TMapComms::ShiftLineLinks(int32_t level, int32_t from, int32_t delta) {
  for (const auto& c : lines_) c->ShiftLineLinks(level, from, delta);
}

void TMapComms::ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from) {
  for (const auto& c : lines_) c->ShiftNodeLinks(level, line, delta, from);
}

void TMapComms::RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first) {
  for (const auto& c : lines_) c->RemapLayerLinks(old, now, delta, last, first);
}

void TMapComms::RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first,
                                 int32_t now) {
  for (const auto& c : lines_) c->RemapObjectLinks(layer, old, delta, last, first, now);
}

// For a level held after leaving the list: it keeps its lines, and these lose just their way to
// the list and page.
void TMapComms::Detach() {
  levels_ = nullptr;
  page_ = nullptr;
  for (const auto& c : lines_) c->DetachLevels();
}

// ---- TMapCommLevels

TMapCommLevels::TMapCommLevels(TMapMarks* marks, TMapPage* page) : marks_(marks), page_(page) {}

TMapCommLevels::~TMapCommLevels() {
  for (const auto& level : levels_)
    if (level->RefCount() > 1) level->Detach();
}

TMapComms* TMapCommLevels::GetLevel(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return levels_[static_cast<size_t>(index)].Get();
}

int TMapCommLevels::IndexOf(const TMapComms* level) const {
  for (size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i].Get() == level) return static_cast<int>(i);
  return -1;
}

int TMapCommLevels::Add() {
  mapmodel::GeometryChanged();
  levels_.push_back(MakeMap<TMapComms>(this, page_));
  NotifyLayersEditor();
  return GetCount() - 1;
}

int TMapCommLevels::Insert(int index) {
  if (index < 0 || index > GetCount()) return -1;
  // Covers the levels already in the list; the new one enters afterwards and has no lines, so it
  // has no links to shift.
  for (const auto& level : levels_) level->ShiftLevelLinks(index, +1);
  mapmodel::GeometryChanged();
  levels_.insert(levels_.begin() + index, MakeMap<TMapComms>(this, page_));
  NotifyLayersEditor();
  return index;
}

void TMapCommLevels::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  for (const auto& level : levels_) level->DeleteLinksToLevel(index);
  // Runs after the links to this level are deleted. Deleting level 1 then turns links to 2 into
  // links to 1 without catching links that were meant for the removed level.
  for (const auto& level : levels_) level->ShiftLevelLinks(index, -1);
  levels_[static_cast<size_t>(index)]->Detach();
  mapmodel::GeometryChanged();
  levels_.erase(levels_.begin() + index);
  // Told last, so that the editor finds the list already changed.
  NotifyLayersEditor();
}

void TMapCommLevels::Clear() {
  // Every link names a node of this list, so none is left to renumber.
  mapmodel::GeometryChanged();
  for (const auto& level : levels_) level->Detach();
  levels_.clear();
  NotifyLayersEditor();
}

// Null as soon as one of the three indexes names nothing, so callers can pass links that have gone
// stale.
TMapCommNode* TMapCommLevels::Resolve(const TMapCommLink& link) const {
  const TMapComms* level = GetLevel(link.Level);
  const TMapComm* line = level ? level->GetComm(link.Line) : nullptr;
  return line ? line->GetNode(link.Node) : nullptr;
}

// Clears the whole tree before the first source is followed; clearing level by level in one pass
// would wipe what an earlier source had lit further on. What one source lights stays lit for the
// walks of the next.
void TMapCommLevels::BuildModel() {
  for (const auto& level : levels_) level->ClearActive();
  for (const auto& level : levels_)
    for (int j = 0; j < level->GetCount(); ++j) {
      TMapComm* line = level->GetComm(j);
      for (int k = 0; k < line->GetNodesCount(); ++k) ActivateFromSource(line->GetNode(k));
    }
}

// Walks breadth first from one source. A node is handled once: its links are looked at first, then
// it may pass the state along its own line.
void TMapCommLevels::ActivateFromSource(TMapCommNode* source) {
  if (!(source->Flags() & nfSource)) return;
  source->Flags() |= nfActive;
  // Every node ever queued in this walk, for the test "already in the queue".
  std::vector<TMapCommNode*> queue{source};
  std::unordered_set<TMapCommNode*> queued{source};
  auto append = [&](TMapCommNode* node) {
    if (queued.insert(node).second) queue.push_back(node);
  };
  // Goes by index because append makes the queue grow during the loop, which would invalidate
  // iterators.
  for (size_t q = 0; q < queue.size(); ++q) {
    TMapCommNode* n = queue[q];
    TMapComm* line = n->Line();
    if (!line) continue;
    int32_t own, c, index;
    line->GetNodePosition(n, own, c, index);
    bool inputsSatisfied = true;
    for (int k = 0; k < n->GetLinksCount(); ++k) {
      const TMapCommLink link = *n->GetLink(k);
      TMapCommNode* t = Resolve(link);
      if (!t) continue;
      // Links made by AutoLink are of this kind. They carry the state only within one level,
      // although AutoLink also joins nodes of different levels.
      if (link.Condition == lcNop && link.Level == own) {
        if (queued.count(t)) continue;
        t->Flags() |= nfActive | nfLinked;
        t->ApplyColors(n);
        append(t);
      } else if (link.Condition == lcAnd && link.Level <= own) {
        // This link names an input, not a target: nothing is lit through it. An inactive input on
        // this level or a lower one stops the node from passing the state along its line, judged
        // at the moment its turn comes.
        if (!(t->Flags() & nfActive)) inputsSatisfied = false;
      } else if (link.Condition == lcOr && link.Level >= own) {
        // Lights the target even if it is already queued, so it can take new colours; append then
        // ignores the repeat. This works on the same level and towards higher ones.
        t->Flags() |= nfActive | nfLinked;
        t->ApplyColors(n);
        append(t);
      }
    }
    // The links above have been followed in any case; a node that does not conduct, or lacks an
    // input, only fails to light its own line.
    if (!(n->Flags() & nfConducting) || !inputsSatisfied) continue;
    // A one-way line passes the state forward only: from node 2 of 5 it reaches 3 and 4. Nodes
    // that do not conduct are skipped and do not stop the loop, so with node 1 not conducting,
    // node 0 still lights node 2.
    for (int m = line->GetOneWay() ? std::max(index, 0) : 0; m < line->GetNodesCount(); ++m) {
      TMapCommNode* other = line->GetNode(m);
      if (other == n || !(other->Flags() & nfConducting) || queued.count(other)) continue;
      other->Flags() |= nfActive | nfOwnLine;
      other->ApplyColors(n);
      append(other);
    }
  }
}

#ifndef NUVO_MAPMODEL_READONLY
// Looks in the current level alone and returns that level, not the line; call FindByNode on it to
// get the line.
TMapComms* TMapCommLevels::FindCommByNode(int32_t x, int32_t y) const {
  TMapComms* level = GetCurrentLevel();
  return level && level->FindByNode(x, y) ? level : nullptr;
}
#endif

#ifndef NUVO_MAPMODEL_READONLY
TMapComms* TMapCommLevels::FindComm(int32_t x, int32_t y) const {
  TMapComms* level = GetCurrentLevel();
  return level && level->FindComm(x, y) ? level : nullptr;
}
#endif

int64_t TMapCommLevels::LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit) {
  Clear();
  const TBlock b = ReadBlock(s, pos, limit);
  if (b.Tag != kLevelsBlock) return Finish(s, b);
  // Each level joins the list before it is read, so that it has its index and its lines get the
  // right list and page. Links to levels still to come are kept as plain numbers until those
  // exist.
  int64_t next = b.Payload;
  while (HasBlock(next, b.End)) next = GetLevel(Add())->LoadFromStream(s, next, b.End);
  return Finish(s, b);
}

void TMapCommLevels::RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first) {
  for (const auto& level : levels_) level->RemapLayerLinks(old, now, delta, last, first);
}

void TMapCommLevels::RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first,
                                      int32_t now) {
  for (const auto& level : levels_) level->RemapObjectLinks(layer, old, delta, last, first, now);
}

void TMapCommLevels::NotifyLayersEditor() {
  if (layersEdit_) layersEdit_->SetPage(layersEdit_->GetPage());
}

void TMapCommLevels::Detach() {
  marks_ = nullptr;
  page_ = nullptr;
  // Cleared with the rest, so that later changes to a list someone still holds do not call the
  // editor.
  layersEdit_ = nullptr;
  for (const auto& level : levels_) level->Detach();
}
