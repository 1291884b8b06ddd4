#include "mapmodel/MapComms.h"

#include <algorithm>

#include "mapmodel/MapLayersEdit.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

namespace {
template <class Op>
void EachLevel(TMapCommLevels* levels, Op op) {
  if (!levels) return;
  for (int i = 0; i < levels->GetCount(); ++i) op(*levels->GetLevel(i));
}

void RemapLayer(TObjectLink& link, int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first) {
  if (link.Layer == old) {
    link.Layer = now;
    if (now == -1) link.Object = -1;
  } else if (first <= link.Layer && link.Layer <= last) {
    link.Layer += delta;
  }
}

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

TMapCommLink* TMapCommNode::GetLink(int index) {
  if (index < 0 || index >= GetLinksCount()) return nullptr;
  return &links_[static_cast<size_t>(index)];
}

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

void TMapCommNode::ShiftLevelLinks(int32_t from, int32_t delta) {
  for (TMapCommLink& l : links_)
    if (l.Level >= from) l.Level += delta;
}

void TMapCommNode::ShiftLineLinks(int32_t level, int32_t from, int32_t delta) {
  for (TMapCommLink& l : links_)
    if (l.Level == level && l.Line >= from) l.Line += delta;
}

void TMapCommNode::ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from) {
  for (TMapCommLink& l : links_)
    if (l.Level == level && l.Line == line && l.Node >= from) l.Node += delta;
}

void TMapCommNode::SetX(int32_t x) {
  X = x;
  Rebind();
}

void TMapCommNode::SetY(int32_t y) {
  Y = y;
  Rebind();
}

TMapObject* TMapCommNode::GetMapObject() const {
  if (!page_ || objectLink_.Layer == -1 || objectLink_.Object == -1) return nullptr;
  const TMapObjects* layer = page_->GetLayer(objectLink_.Layer);
  return layer ? layer->GetObject(objectLink_.Object) : nullptr;
}

void TMapCommNode::BindToObject() {
  objectLink_ = TObjectLink{};
  if (!(flags_ & nfBound) || !page_) return;
  for (int i = page_->GetLayersCount() - 1; i >= 0; --i) {
    const int found = page_->GetLayer(i)->FindObject(X, Y);
    if (found >= 0) {
      objectLink_ = TObjectLink{i, found};
      return;
    }
  }
}

void TMapCommNode::Rebind() {
  const TObjectLink before = objectLink_;
  BindToObject();
  if (!(objectLink_ == before)) objectLink_ = TObjectLink{};
}

void TMapCommNode::Detach() {
  levels_ = nullptr;
  line_ = nullptr;
  page_ = nullptr;
}

// ---- TMapCommStatus

void TMapCommStatus::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  states_.erase(states_.begin() + index);
}

int32_t TMapCommStatus::GetMarkIndex(int index) const {
  if (index < 0 || index >= GetCount()) return -1;
  return states_[static_cast<size_t>(index)].MarkIndex;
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
  // Links held by other lines stay as they are: the line is going away, not its neighbours.
  for (const auto& n : nodes_) n->Detach();
  states_->Detach();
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

void TMapComm::GetNodePosition(const TMapCommNode* node, int32_t& level, int32_t& line, int32_t& index) const {
  level = line = -1;
  if (level_) level_->GetCommPosition(this, level, line);
  index = IndexOfNode(node);
}

void TMapComm::RecomputeBounds() {
  X = Y = Width = Height = 0;
  if (nodes_.empty()) return;
  if (MarkIndex != -1) {
    const TMapMark* mark = levels_ && levels_->GetMarks() ? levels_->GetMarks()->GetMark(MarkIndex) : nullptr;
    if (!mark) return;
    mark->GetExtent(Width, Height);
    X = nodes_[0]->X;
    Y = nodes_[0]->Y;
    return;
  }
  int32_t minX = nodes_[0]->X, maxX = minX, minY = nodes_[0]->Y, maxY = minY;
  for (const auto& n : nodes_) {
    minX = std::min(minX, n->X);
    maxX = std::max(maxX, n->X);
    minY = std::min(minY, n->Y);
    maxY = std::max(maxY, n->Y);
  }
  X = minX;
  Y = minY;
  Width = mapio::Wrap(int64_t(maxX) - minX);
  Height = mapio::Wrap(int64_t(maxY) - minY);
}

void TMapComm::SetMarkIndex(int32_t i) {
  const TMapMarks* marks = levels_ ? levels_->GetMarks() : nullptr;
  if (marks && i >= 0 && i < marks->GetCount()) {
    MarkIndex = i;
  } else {
    MarkIndex = -1;
    states_->Clear();
  }
  RecomputeBounds();
}

int TMapComm::AddNode(int32_t x, int32_t y) {
  nodes_.push_back(MakeMap<TMapCommNode>(x, y, levels_, this, page_));
  const int index = GetNodesCount() - 1;
  RecomputeBounds();
  MoveNode(index, x, y);
  states_->Clear();
  return index;
}

int TMapComm::InsertNode(int index, int32_t x, int32_t y) {
  if (index < 0 || index > GetNodesCount()) return -1;
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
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
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftNodeLinks(l, c, -1, index); });
  nodes_[static_cast<size_t>(index)]->Detach();
  nodes_.erase(nodes_.begin() + index);
  RecomputeBounds();
  states_->Clear();
}

void TMapComm::DeleteAllNodes() {
  while (GetNodesCount() > 0) DeleteNode(GetNodesCount() - 1);
  MarkIndex = -1;
}

void TMapComm::MoveNode(int index, int32_t x, int32_t y) {
  TMapCommNode* node = GetNode(index);
  if (!node) return;
  int32_t l, c, unused;
  GetNodePosition(nullptr, l, c, unused);
  EachLevel(levels_, [&](TMapComms& level) { level.DeleteLinksToNode(l, c, index); });
  node->DeleteAllLinks();
  node->SetX(x);
  node->SetY(y);
  RecomputeBounds();
  if (MarkIndex == -1) {
    const TMapCommNode* before = GetNode(index - 1);
    const TMapCommNode* after = GetNode(index + 1);
    if ((before && before->X == x && before->Y == y) || (after && after->X == x && after->Y == y)) {
      DeleteNode(index);
      return;
    }
  }
  if (!level_ || !level_->AutoLink || !levels_) return;
  if (MarkIndex != -1 && index < 1) return;  // the anchor of a symbol line
  for (int i = 0; i < levels_->GetCount(); ++i) {
    const TMapComms* level = levels_->GetLevel(i);
    for (int j = 0; j < level->GetCount(); ++j) {
      TMapComm* line = level->GetComm(j);
      for (int k = 0; k < line->GetNodesCount(); ++k) {
        TMapCommNode* other = line->GetNode(k);
        if (other == node || other->X != x || other->Y != y) continue;
        if (line->MarkIndex != -1 && k < 1) continue;
        node->AddLink(i, j, k, lcNop);
        other->AddLink(l, c, index, lcNop);
      }
    }
  }
}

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

void TMapComm::Detach() {
  DetachLevels();
  level_ = nullptr;
  schema_ = nullptr;
  values_->DetachSchema();
}

void TMapComm::DetachLevels() {
  levels_ = nullptr;
  page_ = nullptr;
  for (const auto& n : nodes_) n->Detach();
}

// ---- TMapComms

TMapComms::TMapComms(TMapCommLevels* levels, TMapPage* page)
    : levels_(levels),
      page_(page),
      levelSchema_(MakeMap<TParams>()),
      levelValues_(MakeMap<TObjectParam>(levelSchema_.Get())),
      lineSchema_(MakeMap<TParams>()) {
  levelSchema_->Add(0, "LevelKey", ptString);
  levelSchema_->Add(1, "LevelName", ptString);
  levelValues_->EnsureParams();
  lineSchema_->Add(0, "ObjectKey", ptString);
  lineSchema_->Add(1, "ObjectName", ptString);
  lineSchema_->Add(2, "Caption", ptString);
}

TMapComms::~TMapComms() {
  for (const auto& line : lines_) line->Detach();
}

TMapComm* TMapComms::GetComm(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return lines_[static_cast<size_t>(index)].Get();
}

void TMapComms::GetCommPosition(const TMapComm* line, int32_t& level, int32_t& index) const {
  level = levels_ ? levels_->IndexOf(this) : -1;
  index = -1;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].Get() == line) index = static_cast<int32_t>(i);
}

int TMapComms::Add(int32_t value) {
  auto line = MakeMap<TMapComm>(lineSchema_.Get(), levels_, this, page_, value);
  line->EnsureParams();
  lines_.push_back(line);
  return GetCount() - 1;
}

int TMapComms::Insert(int index, int32_t value) {
  if (index < 0 || index > GetCount()) return -1;
  const int32_t l = levels_ ? levels_->IndexOf(this) : -1;
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftLineLinks(l, index, +1); });
  auto line = MakeMap<TMapComm>(lineSchema_.Get(), levels_, this, page_, value);
  line->EnsureParams();
  lines_.insert(lines_.begin() + index, line);
  return index;
}

void TMapComms::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  const int32_t l = levels_ ? levels_->IndexOf(this) : -1;
  EachLevel(levels_, [&](TMapComms& level) { level.DeleteLinksToLine(l, index); });
  EachLevel(levels_, [&](TMapComms& level) { level.ShiftLineLinks(l, index, -1); });
  lines_[static_cast<size_t>(index)]->Detach();
  lines_.erase(lines_.begin() + index);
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

void TMapComms::Detach() {
  levels_ = nullptr;
  page_ = nullptr;
  for (const auto& c : lines_) c->DetachLevels();
}

// ---- TMapCommLevels

TMapCommLevels::TMapCommLevels(TMapMarks* marks, TMapPage* page) : marks_(marks), page_(page) {}

TMapCommLevels::~TMapCommLevels() {
  for (const auto& level : levels_) level->Detach();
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
  levels_.push_back(MakeMap<TMapComms>(this, page_));
  NotifyLayersEditor();
  return GetCount() - 1;
}

int TMapCommLevels::Insert(int index) {
  if (index < 0 || index > GetCount()) return -1;
  for (const auto& level : levels_) level->ShiftLevelLinks(index, +1);
  levels_.insert(levels_.begin() + index, MakeMap<TMapComms>(this, page_));
  NotifyLayersEditor();
  return index;
}

void TMapCommLevels::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  for (const auto& level : levels_) level->DeleteLinksToLevel(index);
  for (const auto& level : levels_) level->ShiftLevelLinks(index, -1);
  levels_[static_cast<size_t>(index)]->Detach();
  levels_.erase(levels_.begin() + index);
  NotifyLayersEditor();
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
  layersEdit_ = nullptr;
  for (const auto& level : levels_) level->Detach();
}
