#pragma once
// Base of every element of the map model: a counted script object whose
// members come from its face, a table of rows (faces/). An element without a
// face answers no names, and a call of a member it does not have gets the
// integer 0, as the model's faces do.
#include <cstddef>
#include <span>

#include "mapmodel/MapArena.h"
#include "platform/com/ComPtr.h"
#include "runtime/objects/ScriptObject.h"

class TMapScriptObject;

// One member of a model face, numbered by its place in the table from 1.
struct TMapFaceRow {
  // Null: the member is not in this build; its DISPID stays taken.
  const char* Name = nullptr;
  // Tested first; then, for a property that can be written, the put form.
  TCallForm Read;
  TCallForm Write;
  bool Writable = false;
  HRESULT (*Run)(TMapScriptObject& self, TCallContext& call, bool write) = nullptr;
};

struct TMapFace {
  std::span<const TMapFaceRow> Rows;
  // A DISPID of no member clears the result to VT_NULL instead of answering 0.
  bool NullForUnknown = false;
};

class TMapScriptObject : public TScriptObject {
 public:
  virtual const TMapFace& Face() const;

  // Elements made while a document loads share that load's arena (MapArena.h).
  static void* operator new(std::size_t size) { return maparena::Allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { maparena::Free(p, size); }

 protected:
  TMapScriptObject() = default;
  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;
};

template <class T>
using TMapPtr = com::ComPtr<T>;

template <class T, class... Args>
TMapPtr<T> MakeMap(Args&&... args) {
  return com::MakeCom<T>(std::forward<Args>(args)...);
}
