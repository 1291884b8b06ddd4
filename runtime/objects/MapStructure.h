#pragma once
// The record object: named fields, each one VARIANT, through which several
// values at once travel to and from scripts. The creator defines the fields;
// a script reads and writes them but cannot add any.
#include <memory>
#include <vector>

#include "runtime/objects/ScriptObject.h"

class TMapStructure : public TScriptObject {
 public:
  TMapStructure() = default;

  // Index of the new field (VT_EMPTY), or -1 when a field of that name exists
  // without regard to case.
  int AddField(const AnsiString& name);
  // The field's value, or null outside 0..Count()-1. Stays valid while the
  // record lives.
  VARIANT* GetField(int index);
  int Count() const { return static_cast<int>(names_.size()); }
  const AnsiString& FieldName(int index) const { return names_.at(static_cast<size_t>(index)); }

 protected:
  ~TMapStructure() override;

  DISPID FindName(const AnsiString& name) override;
  // Result-directed: with a result variant the field is read, without one it
  // is written from the last argument; no flag or count test.
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  std::vector<AnsiString> names_;
  // Each value on its own, so GetField pointers survive later AddField calls.
  std::vector<std::unique_ptr<VARIANT>> values_;
};
