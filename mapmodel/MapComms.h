#pragma once
// Communication lines of a page: levels of lines, lines of nodes, node links
// and line states. Links name their targets by index; every insert, delete or
// move of a level, line, node, layer or object renumbers or removes them.
#include <cstdint>
#include <vector>

#include "mapmodel/MapModel.h"
#include "mapmodel/MapParams.h"

namespace gdi {
class TDeviceContext;
}

constexpr uint32_t kLineBlockV1 = 0x80001;
constexpr uint32_t kLineBlockV2 = 0x80002;
constexpr uint32_t kLineBlock = 0x80003;
constexpr uint32_t kLevelBlock = 0x90001;
constexpr uint32_t kLevelsBlock = 0x100001;
constexpr uint32_t kNodeBlock = 0x110001;
constexpr uint32_t kStatesBlock = 0x140001;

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
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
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
  // Both coordinates, then one rebinding: a diagonal move keeps its object.
  void SetXY(int32_t x, int32_t y);
  TMapObject* GetMapObject() const;
  void BindToObject();
  void Rebind();
  // Takes the colours of the activating node (when given) and colours the
  // bound object by the node's activity. Sources keep their own.
  void ApplyColors(const TMapCommNode* from);
  TMapCommLevels* Levels() const { return levels_; }

  // Its line let go of it.
  void Detach();
  // Its line left its level: the node stays with the line.
  void DetachLevels() {
    levels_ = nullptr;
    page_ = nullptr;
  }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  TMapCommLevels* levels_;
  TMapComm* line_;
  TMapPage* page_;
  uint8_t flags_ = nfConducting | nfLocked;
  TObjectLink objectLink_;
  maparena::TVector<TMapCommLink> links_;
};

class TMapCommStatus : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  struct TState {
    int32_t MarkIndex = -1;
    maparena::TVector<uint32_t> Nodes;
    friend bool operator==(const TState&, const TState&) = default;
  };
  explicit TMapCommStatus(TMapComm* line) : line_(line) {}

  int GetCount() const { return static_cast<int>(states_.size()); }
  const TState* GetState(int index) const;
  void Delete(int index);
  void Clear() { states_.clear(); }
  int GetCurrentState() const;
  int AddState(bool force);
  void Apply(int index);
  int32_t GetMarkIndex(int index) const;
#ifndef NUVO_MAPMODEL_READONLY
  void SetMarkIndex(int index, int32_t mark);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void ShiftMarkIndices(int32_t from, int32_t delta);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void SwapMarkIndices(int32_t a, int32_t b);
#endif
  void Detach() { line_ = nullptr; }

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  maparena::TVector<TState> states_;
  TMapComm* line_;
};

class TMapComm : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  // The caption attributes, 8 bytes in the line block.
  struct TTextAttrs {
    int32_t Color = 0;
    uint16_t Node = 0;
    uint8_t Align = 0;
    uint8_t Size = 16;
    friend bool operator==(const TTextAttrs&, const TTextAttrs&) = default;
  };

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
  void SetFillMarkIndex(int32_t i);
  TTextAttrs& TextAttrs() { return textAttrs_; }
  const TTextAttrs& TextAttrs() const { return textAttrs_; }
  AnsiString GetTextID() const;
  // A line with a mark index is a symbol line. Whether it has a picture is the
  // one test below: an index read from a file may name no mark of the library,
  // and such a line has no box, no hit and no drawing.
  bool IsSymbol() const { return MarkIndex != -1; }
  const TMapMark* Mark() const;
  TMapMarks* Marks() const;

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
  // Moves the whole line by (dx, dy); with follow, linked polyline ends of the
  // same level come along.
#ifndef NUVO_MAPMODEL_READONLY
  void CopyNodeLinks(int32_t dx, int32_t dy, bool follow);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  bool GetNodeCoord(int index, int32_t& x, int32_t& y) const;
#endif
  void SetMarkIndex(int32_t i);
  void RecomputeBounds();
#ifndef NUVO_MAPMODEL_READONLY
  void ShiftMarkIndices(int32_t from, int32_t delta);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  void SwapMarkIndices(int32_t a, int32_t b);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  int AddState() { return states_->AddState(false); }
#endif
  void SetStatus(int index) { states_->Apply(index); }
  void ClearActive();
  bool HitTest(int32_t x, int32_t y) const;
  void Draw(gdi::TDeviceContext* dc, int32_t ox, int32_t oy, int32_t width, int32_t height, float scale) const;
#ifndef NUVO_MAPMODEL_READONLY
  int NodeAt(int32_t x, int32_t y) const;
#endif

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

#ifndef NUVO_MAPMODEL_READONLY
  int64_t SaveToStream(vcl::TStream& s, int64_t pos) const;
#endif
  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

 private:
  // Links that other nodes hold to this node go, then its own.
  void UnlinkNode(int index);
  // Links the node both ways to every node at its place; nodes of this line
  // below ownFrom were linked already.
  void AutoLink(int index, int ownFrom);

  int32_t value_;
  TMapCommLevels* levels_;
  TMapComms* level_;
  TMapPage* page_;
  TMapPtr<TMapCommStatus> states_;
  maparena::TVector<TMapPtr<TMapCommNode>> nodes_;
  int32_t width_ = 1;
  TTextAttrs textAttrs_;
  TMapPtr<TParams> schema_;
  TMapPtr<TObjectParam> values_;
};

class TMapComms : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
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
  // Every line goes; links of other levels into this one go with them.
  void Clear();

  void DeleteLinksToLevel(int32_t level);
  void DeleteLinksToLine(int32_t level, int32_t line);
  void DeleteLinksToNode(int32_t level, int32_t line, int32_t node);
  void ShiftLevelLinks(int32_t from, int32_t delta);
  void ShiftLineLinks(int32_t level, int32_t from, int32_t delta);
  void ShiftNodeLinks(int32_t level, int32_t line, int32_t delta, int32_t from);
  void RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first);
  void RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first, int32_t now);
  void ClearActive();

#ifndef NUVO_MAPMODEL_READONLY
  void CopyLine(TMapComm* target, TMapComm* source, int32_t x, int32_t y);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  int AddCopy(TMapComm* source, int32_t x, int32_t y);
#endif
#ifndef NUVO_MAPMODEL_READONLY
  TMapComm* FindByNode(int32_t x, int32_t y) const;
#endif
  TMapComm* FindComm(int32_t x, int32_t y) const;
  bool AddUserParam(const AnsiString& name, uint32_t type);
  bool DeleteUserParam(const AnsiString& name);

  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

  TParams& LevelSchema() { return *levelSchema_; }
  TObjectParam& LevelValues() { return *levelValues_; }
  TParams& LineSchema() { return *lineSchema_; }
  TMapCommLevels* Levels() const { return levels_; }
  TMapPage* Page() const { return page_; }
  void Detach();

 private:
  void AddBuiltIns();
  std::vector<TObjectParam*> AllValues() const;

  TMapCommLevels* levels_;
  TMapPage* page_;
  maparena::TVector<TMapPtr<TMapComm>> lines_;
  TMapPtr<TParams> levelSchema_;
  TMapPtr<TObjectParam> levelValues_;
  TMapPtr<TParams> lineSchema_;
};

class TMapCommLevels : public TMapScriptObject {
 public:
  // Its script face (mapmodel/faces).
  const TMapFace& Face() const override;
  TMapCommLevels(TMapMarks* marks, TMapPage* page);
  ~TMapCommLevels() override;

  int CurrentLevel = -1;

  TMapComms* GetLevel(int index) const;
#ifndef NUVO_MAPMODEL_READONLY
  TMapComms* GetCurrentLevel() const { return GetLevel(CurrentLevel); }
#endif
  int GetCount() const { return static_cast<int>(levels_.size()); }
  int IndexOf(const TMapComms* level) const;
  TMapMarks* GetMarks() const { return marks_; }
  TMapPage* Page() const { return page_; }
  int Add();
  // -1 and no link changed for an index outside 0..Count.
  int Insert(int index);
  void Delete(int index);
  void Clear();

  void RemapLayerLinks(int32_t old, int32_t now, int32_t delta, int32_t last, int32_t first);
  void RemapObjectLinks(int32_t layer, int32_t old, int32_t delta, int32_t last, int32_t first, int32_t now);

  // The node a link names, or null when it names none (a damaged file).
  TMapCommNode* Resolve(const TMapCommLink& link) const;
  // Recomputes the activity of every node from the sources and colours the
  // objects bound to the nodes.
  void BuildModel();
#ifndef NUVO_MAPMODEL_READONLY
  TMapComms* FindCommByNode(int32_t x, int32_t y) const;
#endif
  // Every line of every shown level.
  void Draw(gdi::TDeviceContext* dc, int32_t ox, int32_t oy, int32_t width, int32_t height, int32_t scale) const;
#ifndef NUVO_MAPMODEL_READONLY
  TMapComms* FindComm(int32_t x, int32_t y) const;
#endif

  int64_t LoadFromStream(vcl::TStream& s, int64_t pos, int64_t limit = mapio::kNoLimit);

  void SetLayersEditor(TMapLayersEdit* editor) { layersEdit_ = editor; }
  void NotifyLayersEditor();
  // The page or document let go of the list.
  void Detach();
  // The document let go of the page: its mark library is no longer reached.
  void DetachMarks() { marks_ = nullptr; }

 private:
  void ActivateFromSource(TMapCommNode* source);
  std::vector<TMapPtr<TMapComms>> levels_;
  TMapLayersEdit* layersEdit_ = nullptr;
  TMapMarks* marks_;
  TMapPage* page_;
};
