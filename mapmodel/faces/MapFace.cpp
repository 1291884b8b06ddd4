/*
 * Carries model values back to a script, into its argument slots and into the result variant.
 * AnswerStructure fills the slots through WriteSlots and then puts the same values into a new
 * record. Objects are borrowed on the way in, and each place that stores one gets a reference of
 * its own.
 */
#include "mapmodel/faces/MapFace.h"

#include "runtime/objects/MapStructure.h"

namespace mapface {
namespace {
// What the caller frees through the slot itself; a by-reference slot only
// points at the caller's variable.
bool HoldsCallersValue(const VARIANT& v) {
  // This test comes first because the base type of a by-reference string is still VT_BSTR. Arrays
  // come next: an array of integers has base type VT_I4 and would otherwise pass as a plain
  // number.
  if (v.vt & VT_BYREF) return false;
  if (v.vt & VT_ARRAY) return true;
  switch (v.vt & VT_TYPEMASK) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_VARIANT:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

void Store(VARIANT& slot, const TSlotValue& value) {
  switch (value.Kind) {
    case TSlotValue::Int:
      slot.vt = VT_I4;
      slot.lVal = value.I;
      break;
    case TSlotValue::Double:
      slot.vt = VT_R8;
      slot.dblVal = value.D;
      break;
    case TSlotValue::Object:
      if (!value.O) {
        slot.vt = VT_NULL;
        break;
      }
      // The slot's own reference: the caller releases it with its arguments.
      value.O->AddRef();
      slot.vt = VT_DISPATCH;
      slot.pdispVal = value.O;
      break;
  }
}

void Put(VARIANT* field, const TSlotValue& value) {
  switch (value.Kind) {
    case TSlotValue::Int:
      SetVariantInt(field, value.I);
      break;
    case TSlotValue::Double:
      SetVariantDouble(field, value.D);
      break;
    case TSlotValue::Object:
      SetVariantObject(field, value.O);
      break;
  }
}
}  // namespace

void SetVariantObject(VARIANT* result, IDispatch* element) {
  if (!result) return;
  IDispatch* d = nullptr;
  if (element && SUCCEEDED(element->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
    // The reference that QueryInterface added passes to the variant, so it is not released here.
    SetVariantDispatch(result, d);
    return;
  }
  ClearVariant(result);
}

void WriteSlots(TCallContext& call, UINT firstSlot, std::initializer_list<TSlotValue> values) {
  UINT k = firstSlot;
  for (const TSlotValue& value : values) {
    if (k < call.Count() && !HoldsCallersValue(call.Arg(k))) Store(call.Arg(k), value);
    // The slot advances even when one is skipped or absent, so later values keep their places.
    ++k;
  }
}

void AnswerStructure(TCallContext& call, UINT firstSlot, std::initializer_list<const char*> names,
                     std::initializer_list<TSlotValue> values) {
  WriteSlots(call, firstSlot, values);
  if (!call.Result) return;
  TMapPtr<TMapStructure> record = MakeMap<TMapStructure>();
  auto value = values.begin();
  for (const char* name : names) {
    const int field = record->AddField(name);
    // Names and values advance together, so values needs at least as many entries as names.
    Put(record->GetField(field), *value++);
  }
  SetVariantDispatch(call.Result, record.Detach());
}
}  // namespace mapface
