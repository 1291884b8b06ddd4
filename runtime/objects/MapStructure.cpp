/*
 * Keeps field names and their values in two parallel lists, where a field's position is also its
 * dispatch id. Fields are never removed, so an id stays good.
 */
#include "runtime/objects/MapStructure.h"

TMapStructure::~TMapStructure() {
  // Releases the interfaces and frees the strings that scripts stored.
  for (auto& value : values_) ClearVariant(value.get());
}

int TMapStructure::AddField(const AnsiString& name) {
  if (FindName(name) != DISPID_UNKNOWN) return -1;
  auto value = std::make_unique<VARIANT>();
  VariantInit(value.get());
  // Both lists get their room first. After that only copying the name can fail, and it comes
  // before either list has grown, so the lists cannot end up with different lengths.
  values_.reserve(values_.size() + 1);
  names_.reserve(names_.size() + 1);
  names_.push_back(name);
  values_.push_back(std::move(value));
  return Count() - 1;
}

VARIANT* TMapStructure::GetField(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return values_[static_cast<size_t>(index)].get();
}

DISPID TMapStructure::FindName(const AnsiString& name) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (text::AnsiSameText(names_[i], name)) return static_cast<DISPID>(i);
  return DISPID_UNKNOWN;
}

HRESULT TMapStructure::DoInvoke(TCallContext& call) {
  VARIANT* field = GetField(call.Id);
  if (call.Result) {
    if (field)
      CopyValueToVariant(call.Result, *field);
    else
      ClearVariant(call.Result);
    return S_OK;
  }
  if (field && call.Count() > 0) CopyValueToVariant(field, call.PutValue());
  return S_OK;
}
