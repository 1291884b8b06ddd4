#pragma once
// Base of every element of the map model: a counted script object. Until an
// element gets its script face it answers no names, and a call of a member it
// does not have gets the integer 0, as the model's faces do.
#include "platform/com/ComPtr.h"
#include "runtime/objects/ScriptObject.h"

class TMapScriptObject : public TScriptObject {
 protected:
  TMapScriptObject() = default;
  DISPID FindName(const AnsiString&) override { return DISPID_UNKNOWN; }
  HRESULT DoInvoke(TCallContext& call) override {
    SetVariantInt(call.Result, 0);
    return S_OK;
  }
};

template <class T>
using TMapPtr = com::ComPtr<T>;

template <class T, class... Args>
TMapPtr<T> MakeMap(Args&&... args) {
  return com::MakeCom<T>(std::forward<Args>(args)...);
}
