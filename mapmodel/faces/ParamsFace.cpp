// Faces of parameter values, vector marks and mark libraries.
#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapPages.h"
#include "mapmodel/MapParams.h"
#include "mapmodel/faces/MapFace.h"
#include "platform/vcl/SysUtils.h"

using namespace mapface;

namespace {
// get 1 reads, put 2 writes; a string key is a name, any other an id.
HRESULT Value(TObjectParam& v, TCallContext& call) {
  const bool write = call.Count() == 2;
  const AnsiString text = write ? VariantToText(call.PutValue()) : AnsiString();
  const bool byName = call.IsString(0);
  int32_t id = 0;
  if (!byName && !call.Int(0, id)) return call.TypeMismatch();
  if (!write) {
    SetVariantString(call.Result, byName ? v.GetValueByName(call.Text(0)) : v.GetValue(id));
    return S_OK;
  }
  try {
    if (byName)
      v.SetValueByName(call.Text(0), text);
    else
      v.SetValue(id, text);
  } catch (const vcl::Exception&) {
    // A text that is no number of the value's type: the value stays as it was.
  }
  ClearVariant(call.Result);
  return S_OK;
}

// Always an empty object reference.
HRESULT Figures(TMapMark&, TCallContext& call) {
  SetVariantDispatch(call.Result, nullptr);
  return S_OK;
}

// A refused argument adds nothing and answers -1 rather than failing.
HRESULT AddFigure(TMapMark& m, TCallContext& call) {
  int32_t f[12];
  for (UINT i = 0; i < 12; ++i)
    if (!call.Int(i, f[i])) {
      SetVariantInt(call.Result, -1);
      return S_OK;
    }
  SetVariantInt(call.Result, m.AddFigure(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]));
  return S_OK;
}

// Lines refer to the marks of their document's library by index: the lines of
// every page and the line types.
template <class Op>
void EachLine(TMapDocument& d, Op op) {
  auto walk = [&op](TMapCommLevels& levels) {
    for (int l = 0; l < levels.GetCount(); ++l) {
      TMapComms* level = levels.GetLevel(l);
      for (int c = 0; c < level->GetCount(); ++c) op(*level->GetComm(c));
    }
  };
  walk(d.GetLineTypes());
  for (int i = 0; i < d.GetPages().GetCount(); ++i) walk(d.GetPages().GetPage(i)->GetLevels());
}

#ifndef NUVO_MAPMODEL_READONLY
bool MarkInUse(TMapDocument& d, int32_t index) {
  bool used = false;
  EachLine(d, [&](TMapComm& c) {
    if (c.MarkIndex == index || c.FillMarkIndex == index) used = true;
    for (int s = 0; s < c.States().GetCount(); ++s)
      if (c.States().GetMarkIndex(s) == index) used = true;
  });
  return used;
}
#endif

// The library of a document moves the lines' mark indices with its marks, as
// the editor does; a mark that a line or a state shows is not deleted. The
// renumbering is the editor's: the read-only build leaves such a library as
// its lines know it.
void InsertMark(TMapMarks& m, int32_t index) {
  TMapDocument* d = m.Document();
  if (!d) {
    m.Insert(index);
    return;
  }
#ifndef NUVO_MAPMODEL_READONLY
  if (index < 0 || index > m.GetCount()) return;
  EachLine(*d, [index](TMapComm& c) { c.ShiftMarkIndices(index, +1); });
  m.Insert(index);
#endif
}

void DeleteMark(TMapMarks& m, int32_t index) {
  TMapDocument* d = m.Document();
  if (!d) {
    m.Delete(index);
    return;
  }
#ifndef NUVO_MAPMODEL_READONLY
  if (index < 0 || index >= m.GetCount() || MarkInUse(*d, index)) return;
  EachLine(*d, [index](TMapComm& c) { c.ShiftMarkIndices(index, -1); });
  m.Delete(index);
#endif
}

const TMapFaceRow kValuesRows[] = {
    Get<[](TObjectParam& v) { return v.GetCount(); }>("Count"),
    Method<[](TObjectParam& v, int32_t index) { return v.GetID(index); }>("ID"),
    Method<[](TObjectParam& v, int32_t id) { return v.GetName(id); }>("Name"),
    Special<&Value>("Value", GetForm(1), PutForm(2)),
};

const TMapFaceRow kMarkRows[] = {
    Special<&Figures>("Figures", GetForm(1)),
    Get<[](TMapMark& m) { return m.GetFiguresCount(); }>("FiguresCount"),
    Get<[](TMapMark& m) { return &m.Values(); }>("Params"),
    Special<&AddFigure>("AddFigure", MethodForm(12)),
    Method<[](TMapMark& m, int32_t i) { m.DeleteFigure(i); }>("DeleteFigure"),
};

const TMapFaceRow kMarksRows[] = {
    Get<[](TMapMarks& m) { return m.GetCount(); }>("Count"),
    Get<[](TMapMarks& m, int32_t i) { return m.GetMark(i); }>("Items"),
    Method<[](TMapMarks& m) { return m.Add(); }>("Add"),
    Method<[](TMapMarks& m, int32_t i) { DeleteMark(m, i); }>("Delete"),
    Method<[](TMapMarks& m, int32_t i) { InsertMark(m, i); }>("Insert"),
};
}  // namespace

const TMapFace& TObjectParam::Face() const {
  static const TMapFace face{kValuesRows};
  return face;
}

const TMapFace& TMapMark::Face() const {
  static const TMapFace face{kMarkRows};
  return face;
}

const TMapFace& TMapMarks::Face() const {
  static const TMapFace face{kMarksRows};
  return face;
}
