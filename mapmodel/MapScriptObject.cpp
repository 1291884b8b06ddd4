/*
 * Resolves names and calls of a script against the rows that the virtual Face supplies, so a
 * derived class adds members by overriding Face alone. The number that FindName gives is the one
 * DoInvoke looks up.
 */
#include "mapmodel/MapScriptObject.h"

const TMapFace& TMapScriptObject::Face() const {
  static const TMapFace kNone{};
  return kNone;
}

DISPID TMapScriptObject::FindName(const AnsiString& name) { return FindMemberName(Face().Rows, name, 1); }

HRESULT TMapScriptObject::DoInvoke(TCallContext& call) {
  const TMapFace& face = Face();
  const TMapFaceRow* row = MemberOfId(face.Rows, call.Id, 1);
  if (!row || !row->Name || !row->Run) {
    if (face.NullForUnknown)
      ClearVariant(call.Result);
    else
      SetVariantInt(call.Result, 0);
    return S_OK;
  }
  if (row->Read.Fits(call)) return row->Run(*this, call, false);
  if (row->Writable && row->Write.Fits(call)) return row->Run(*this, call, true);
  return call.BadParamCount();
}
