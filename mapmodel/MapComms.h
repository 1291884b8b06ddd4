#pragma once
// Communication lines of a page: levels of lines, lines of nodes, node links
// and line states. Links name their targets by index; every insert, delete or
// move of a level, line, node, layer or object renumbers or removes them.
#include <cstdint>
#include <vector>

#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"

// Node flags.
enum : uint8_t {
  nfActive = 1,
  nfOwnLine = 2,
  nfLinked = 4,
  nfSource = 8,
  nfBound = 16,
  nfConducting = 32,
  nfLocked = 64
};

// Link conditions.
enum : int32_t { lcNop = 0, lcAnd = 1, lcOr = 2 };

// 16 bytes, the same in memory and in the node block.
struct TMapCommLink {
  int32_t Level = -1, Line = -1, Node = -1, Condition = lcNop;
  friend bool operator==(const TMapCommLink&, const TMapCommLink&) = default;
};

struct TObjectLink {
  int32_t Layer = -1, Object = -1;
  friend bool operator==(const TObjectLink&, const TObjectLink&) = default;
};

class TMapCommNode : public TMapScriptObject {
 public:
  TMapCommNode(int32_t x, int32_t y, TMapCommLevels* levels, TMapComm* line, TMapPage* page);

  int32_t X = 0, Y = 0;
  uint32_t Unused = 0;
  int32_t ActiveColor = 0x00FFFFFF;
  int32_t PassiveColor = 0;

  uint8_t& Flags() { return flags_; }
  uint8_t Flags() const { return flags_; }
  TObjectLink& ObjectLink() { return objectLink_; }
  const TObjectLink& ObjectLink() const { return objectLink_; }
  TMapComm* Line() const { return line_; }

  int GetLinksCount() const { return static_cast<int>(links_.size()); }
  TMapCommLink* GetLink(int index);
  void AddLink(int32_t level, int32_t line, int32_t node, int32_t condition);
  void DeleteLink(int index);
  void DeleteAllLinks() { links_.clear(); }
  void DeleteLinksToLevel(int32_t level);
  void DeleteLinksToLine(int32_t level, int32_t line);
  void DeleteLinksToNode(int32_t level, int32_t line, int32_t node);
  void ShiftLevelLinks(int32_t from, int32_t delta);
  void ShiftLineLinks(int32_t level, int32_t from, int32_t delta);
  void ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from);

  void SetX(int32_t x);
  void SetY(int32_t y);
  TMapObject* GetMapObject() const;
  void BindToObject();
  void Rebind();

  // Its line let go of it, or the line left its level.
  void Detach();

 private:
  TMapCommLevels* levels_;
  TMapComm* line_;
  TMapPage* page_;
  uint8_t flags_ = nfConducting | nfLocked;
  TObjectLink objectLink_;
  std::vector<TMapCommLink> links_;
};

class TMapCommStatus : public TMapScriptObject {
 public:
  struct TState {
    int32_t MarkIndex = -1;
    std::vector<uint32_t> Nodes;
  };
  explicit TMapCommStatus(TMapComm* line) : line_(line) {}

  int GetCount() const { return static_cast<int>(states_.size()); }
  void Delete(int index);
  void Clear() { states_.clear(); }
  int32_t GetMarkIndex(int index) const;
  void Detach() { line_ = nullptr; }

 private:
  std::vector<TState> states_;
  TMapComm* line_;
};

class TMapComm : public TMapScriptObject {
 public:
  TMapComm(TParams* schema, TMapCommLevels* levels, TMapComms* level, TMapPage* page, int32_t value);
  ~TMapComm() override;

  uint32_t Unused = 0;
  uint32_t Unused2 = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t MarkIndex = -1;
  int32_t FillMarkIndex = -1;
  int32_t Color = 0x00FFFFFF;
  uint32_t LineFlags = 0;
  uint8_t Selected = 0;

  int32_t GetWidth() const { return width_; }
  void SetWidth(int32_t w) { width_ = w & 0xFF; }
  bool GetOneWay() const { return (LineFlags & 1) != 0; }
  void SetOneWay(bool on) { LineFlags = on ? (LineFlags | 1) : (LineFlags & ~1u); }

  int GetNodesCount() const { return static_cast<int>(nodes_.size()); }
  TMapCommNode* GetNode(int index) const;
  int IndexOfNode(const TMapCommNode* node) const;
  // Level index, line index and node index; -1 for what is not found.
  void GetNodePosition(const TMapCommNode* node, int32_t& level, int32_t& line, int32_t& index) const;
  int AddNode(int32_t x, int32_t y);
  int InsertNode(int index, int32_t x, int32_t y);
  void DeleteNode(int index);
  void DeleteAllNodes();
  void MoveNode(int index, int32_t x, int32_t y);
  void SetMarkIndex(int32_t i);
  void RecomputeBounds();

  void DeleteLinksToLevel(int32_t level);
  void DeleteLinksToLine(int32_t level, int32_t line);
  void DeleteLinksToNode(int32_t level, int32_t line, int32_t node);
  void ShiftLevelLinks(int32_t from, int32_t delta);
  void ShiftLineLinks(int32_t level, int32_t from, int32_t delta);
  void ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from);
  // Object links of the nodes (see TMapCommLevels).
  void RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first);
  void RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first, int32_t now);

  TMapCommStatus& States() { return *states_; }
  TObjectParam& Values() { return *values_; }
  void EnsureParams() { values_->EnsureParams(); }
  TMapComms* Level() const { return level_; }
  TMapCommLevels* Levels() const { return levels_; }
  TMapPage* Page() const { return page_; }
  // Its level let go of it, or the level left its list.
  void Detach();
  void DetachLevels();

 private:

  int32_t value_;
  TMapCommLevels* levels_;
  TMapComms* level_;
  TMapPage* page_;
  TMapPtr<TMapCommStatus> states_;
  std::vector<TMapPtr<TMapCommNode>> nodes_;
  int32_t width_ = 1;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
};

class TMapComms : public TMapScriptObject {
 public:
  TMapComms(TMapCommLevels* levels, TMapPage* page);
  ~TMapComms() override;

  uint8_t Visible = 1;
  uint8_t Hidden = 0;
  uint8_t AutoLink = 1;

  TMapComm* GetComm(int index) const;
  int GetCount() const { return static_cast<int>(lines_.size()); }
  void GetCommPosition(const TMapComm* line, int32_t& level, int32_t& index) const;
  int Add(int32_t value);
  // -1 and no link changed for an index outside 0..Count.
  int Insert(int index, int32_t value);
  void Delete(int index);

  void DeleteLinksToLevel(int32_t level);
  void DeleteLinksToLine(int32_t level, int32_t line);
  void DeleteLinksToNode(int32_t level, int32_t line, int32_t node);
  void ShiftLevelLinks(int32_t from, int32_t delta);
  void ShiftLineLinks(int32_t level, int32_t from, int32_t delta);
  void ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from);
  void RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first);
  void RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first, int32_t now);

  TParams& LevelSchema() { return *levelSchema_; }
  TObjectParam& LevelValues() { return *levelValues_; }
  TParams& LineSchema() { return *lineSchema_; }
  TMapCommLevels* Levels() const { return levels_; }
  TMapPage* Page() const { return page_; }
  void Detach();

 private:
  TMapCommLevels* levels_;
  TMapPage* page_;
  std::vector<TMapPtr<TMapComm>> lines_;
  TMapPtr<TParams> levelSchema_;
  TMapPtr<TObjectParam> levelValues_;
  TMapPtr<TParams> lineSchema_;
};

class TMapCommLevels : public TMapScriptObject {
 public:
  TMapCommLevels(TMapMarks* marks, TMapPage* page);
  ~TMapCommLevels() override;

  int CurrentLevel = -1;

  TMapComms* GetLevel(int index) const;
  int GetCount() const { return static_cast<int>(levels_.size()); }
  int IndexOf(const TMapComms* level) const;
  TMapMarks* GetMarks() const { return marks_; }
  TMapPage* Page() const { return page_; }
  int Add();
  // -1 and no link changed for an index outside 0..Count.
  int Insert(int index);
  void Delete(int index);

  void RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first);
  void RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first, int32_t now);

  void SetLayersEditor(TMapLayersEdit* editor) { layersEdit_ = editor; }
  void NotifyLayersEditor();
  // The page or document let go of the list.
  void Detach();
  // The document let go of the page: its mark library is no longer reached.
  void DetachMarks() { marks_ = nullptr; }

 private:
  std::vector<TMapPtr<TMapComms>> levels_;
  TMapLayersEdit* layersEdit_ = nullptr;
  TMapMarks* marks_;
  TMapPage* page_;
};
