// Faces of line levels, lines, their state tables and their nodes.
#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/faces/MapFace.h"

using namespace mapface;

namespace {
// The four arguments are not read.
HRESULT Clone(TMapComms&, TCallContext& call) {
  ClearVariant(call.Result);
  return S_OK;
}

// The line and node that a link leads to, found among the node's own levels.
HRESULT GetLink(TMapCommNode& n, TCallContext& call) {
  int32_t i = 0;
  // The index is converted before any lookup, so a refused argument leaves the output slots and
  // the result untouched.
  if (!call.Int(0, i)) return call.TypeMismatch();
  const TMapCommLink* link = n.GetLink(i);
  // Every step may yield null: the link, the node's levels, the level and the line. Each null is
  // carried on to the single test of line below, which is why link can be dereferenced after it.
  TMapComms* level = link && n.Levels() ? n.Levels()->GetLevel(link->Level) : nullptr;
  TMapComm* line = level ? level->GetComm(link->Line) : nullptr;
  if (!line) {
    // Slots 1 and 2 are still overwritten, with VT_NULL and -1, so a script that reuses its
    // variables does not mistake an earlier link's values for this one's. The result is VT_NULL
    // here, not a record with empty fields.
    WriteSlots(call, 1, {static_cast<IDispatch*>(nullptr), int32_t(-1)});
    ClearVariant(call.Result);
    return S_OK;
  }
  // Slot 0 holds the script's index, so the outputs start at slot 1: the line goes there and the
  // node index into slot 2.
  AnswerStructure(call, 1, {"CommObject", "NodeIndex"}, {line, link->Node});
  return S_OK;
}

// A row's place is its DISPID, so Count is 1 and Insert is 6. Adding a row anywhere but at the end
// renumbers the ones behind it, and scripts that kept an earlier number would reach another
// member.
const TMapFaceRow kLevelsRows[] = {
    Get<[](TMapCommLevels& l) { return l.GetCount(); }>("Count"),
    Get<[](TMapCommLevels& l, int32_t i) { return l.GetLevel(i); }>("Layer"),
    Method<[](TMapCommLevels& l) { return l.Add(); }>("Add"),
    Method<[](TMapCommLevels& l) { l.BuildModel(); }>("BuildModel"),
    Method<[](TMapCommLevels& l, int32_t i) { l.Delete(i); }>("Delete"),
    Method<[](TMapCommLevels& l, int32_t i) { l.Insert(i); }>("Insert"),
};

// Visible is an integer in the model and a boolean for scripts: a stored 5 reads as true, and a
// put stores exactly 1 or 0. Add and Insert supply the model's last argument as a fixed 0, which
// scripts cannot change. Params returns an address, so the script gets the level's own object.
const TMapFaceRow kLevelRows[] = {
    Get<[](TMapComms& c, int32_t i) { return c.GetComm(i); }>("CommObject"),
    Get<[](TMapComms& c) { return c.GetCount(); }>("Count"),
    Get<[](TMapComms& c) { return &c.LevelValues(); }>("Params"),
    Property<[](TMapComms& c) { return c.Visible != 0; }, [](TMapComms& c, bool v) { c.Visible = v ? 1 : 0; }>(
        "Visible"),
    Method<[](TMapComms& c) { return c.Add(0); }>("Add"),
    Special<&Clone>("Clone", MethodForm(4)),
    Method<[](TMapComms& c, int32_t i) { c.Delete(i); }>("Delete"),
    Method<[](TMapComms& c, int32_t i) { c.Insert(i, 0); }>("Insert"),
};

// HSize and VSize read the fields Width and Height, while the member called Width goes through
// GetWidth and SetWidth; the two must not be swapped because of their names. Color is stored
// directly, but both mark indexes are written through their setters, so any work done there also
// happens for scripts.
const TMapFaceRow kLineRows[] = {
    Property<[](TMapComm& c) { return c.Color; }, [](TMapComm& c, int32_t v) { c.Color = v; }>("Color"),
    Property<[](TMapComm& c) { return c.FillMarkIndex; }, [](TMapComm& c, int32_t i) { c.SetFillMarkIndex(i); }>(
        "FillMarkIndex"),
    Property<[](TMapComm& c) { return c.MarkIndex; }, [](TMapComm& c, int32_t i) { c.SetMarkIndex(i); }>(
        "MarkIndex"),
    Get<[](TMapComm& c, int32_t i) { return c.GetNode(i); }>("Node"),
    Get<[](TMapComm& c) { return c.GetNodesCount(); }>("NodesCount"),
    Get<[](TMapComm& c) { return &c.Values(); }>("Params"),
    Get<[](TMapComm& c) { return &c.States(); }>("State"),
    Get<[](TMapComm& c) { return c.Width; }>("HSize"),
    Get<[](TMapComm& c) { return c.Height; }>("VSize"),
    Property<[](TMapComm& c) { return c.GetWidth(); }, [](TMapComm& c, int32_t w) { c.SetWidth(w); }>("Width"),
    Method<[](TMapComm& c, int32_t x, int32_t y) { c.AddNode(x, y); }>("AddNode"),
    Method<[](TMapComm& c, int32_t i) { c.DeleteNode(i); }>("DeleteNode"),
    Method<[](TMapComm& c, int32_t i, int32_t x, int32_t y) { c.InsertNode(i, x, y); }>("InsertNode"),
    Method<[](TMapComm& c, int32_t i) { c.SetStatus(i); }>("SetStatus"),
    Get<[](TMapComm& c) { return c.GetTextID(); }>("TextID"),
};

// MarkIndex takes no argument: it asks for the current state first and then for that state's mark,
// so its answer follows CurrentState. No row here accepts a put.
const TMapFaceRow kStatusRows[] = {
    Get<[](TMapCommStatus& s) { return s.GetCount(); }>("Count"),
    Get<[](TMapCommStatus& s) { return s.GetCurrentState(); }>("CurrentState"),
    Get<[](TMapCommStatus& s) { return s.GetMarkIndex(s.GetCurrentState()); }>("MarkIndex"),
};

// GetLink is declared with three arguments, one index in and two slots out, to match what its
// function reads and writes.
const TMapFaceRow kNodeRows[] = {
    Property<[](TMapCommNode& n) { return n.ActiveColor; }, [](TMapCommNode& n, int32_t c) { n.ActiveColor = c; }>(
        "ActiveColor"),
    Get<[](TMapCommNode& n) { return n.GetLinksCount(); }>("LinksCount"),
    Get<[](TMapCommNode& n) { return n.GetMapObject(); }>("MapObject"),
    Property<[](TMapCommNode& n) { return n.PassiveColor; },
             [](TMapCommNode& n, int32_t c) { n.PassiveColor = c; }>("PassiveColor"),
    Get<[](TMapCommNode& n) { return n.X; }>("X"),
    Get<[](TMapCommNode& n) { return n.Y; }>("Y"),
    Special<&GetLink>("GetLink", MethodForm(3)),
};
}  // namespace

// The face is built on the first call and shared by all objects of the class. It holds a span over
// the rows, not a copy, so the table must have static lifetime too.
const TMapFace& TMapCommLevels::Face() const {
  static const TMapFace face{kLevelsRows};
  return face;
}

const TMapFace& TMapComms::Face() const {
  static const TMapFace face{kLevelRows};
  return face;
}

const TMapFace& TMapComm::Face() const {
  static const TMapFace face{kLineRows};
  return face;
}

const TMapFace& TMapCommStatus::Face() const {
  static const TMapFace face{kStatusRows};
  return face;
}

const TMapFace& TMapCommNode::Face() const {
  static const TMapFace face{kNodeRows};
  return face;
}
