// The JScript objects for automation: ActiveXObject, Enumerator, VBArray.
#include <algorithm>
#include <cstring>

#include "platform/com/Activation.h"
#include "platform/script/JScriptImpl.h"

namespace script {
namespace {

using Impl = JScriptEngine::Impl;

// The codes handed to Fail. The low 16 bits hold the script error number, so 0x01AD is 429 and
// 0x0009 is 9.
constexpr HRESULT kCannotCreate = MakeHResult(0x800A01ADu);
constexpr HRESULT kNotCollection = MakeHResult(0x800A01C3u);
constexpr HRESULT kVBArrayExpected = MakeHResult(0x800A138Eu);
constexpr HRESULT kOutOfRange = MakeHResult(0x800A0009u);

// Every helper answers 1 with its value pushed or -1 with an error pushed;
// the entry points throw after the helper has returned.
using Helper = int (*)(duk_context*);

template <Helper H>
duk_ret_t Entry(duk_context* ctx) {
  // duk_throw does not return, and by default Duktape unwinds with longjmp, which runs no C++
  // destructors. By now H has returned, so its ComPtr, Variant and string locals are already
  // released. Throwing inside a helper instead would skip them.
  if (H(ctx) < 0) (void)duk_throw(ctx);
  return 1;
}

// The -1 result lets a caller leave with return Fail(...), and Entry then throws the error pushed
// here.
int Fail(duk_context* ctx, HRESULT code, const char16_t* text) {
  Impl::Of(ctx).PushHostError(HostCallError{code, text}, -1);
  return -1;
}

// A missing key and a cleared pointer both read as null, since duk_get_pointer gives null for a
// value that is no pointer. The finalizers and the test for an "enum" rely on this. The stack is
// left as it was.
void* HiddenPointer(duk_context* ctx, duk_idx_t index, const char* key) {
  duk_get_prop_string(ctx, index, key);
  void* p = duk_get_pointer(ctx, -1);
  duk_pop(ctx);
  return p;
}

// ---- ActiveXObject ---------------------------------------------------------------

int CreateActiveX(duk_context* ctx) {
  // Other types are refused rather than coerced, so a number fails with the same error as an
  // unknown ProgID.
  if (!duk_is_string(ctx, 0)) return Fail(ctx, kCannotCreate, u"Automation server can't create object");
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx, 0, &len);
  std::u16string progId = FromDukString(s, len);
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)))
    return Fail(ctx, kCannotCreate, u"Automation server can't create object");
  com::ComPtr<IDispatch> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  if (FAILED(hr) || !object) return Fail(ctx, kCannotCreate, u"Automation server can't create object");
  Impl::Of(ctx).PushDispatch(object.Get());
  return 1;
}

// ---- Enumerator ------------------------------------------------------------------
// State on the enumerator object: either "enum" (an IEnumVARIANT) with the
// current item in "cur", or "coll" (a collection read by Count and Item)
// with the position in "idx"; "end" in both.

duk_ret_t EnumeratorFinalizer(duk_context* ctx) {
  // The object being finalized is at index 0. Its pointer is cleared before Release, because
  // Duktape may run a finalizer again on the same object, and the second run must find null
  // instead of releasing twice.
  auto* e = static_cast<IEnumVARIANT*>(HiddenPointer(ctx, 0, NUVO_HIDDEN("enum")));
  if (!e) return 0;
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, NUVO_HIDDEN("enum"));
  e->Release();
  return 0;
}

// self must be an absolute index. With -1, the boolean just pushed would itself become the target
// of the put.
void SetEnd(duk_context* ctx, duk_idx_t self, bool end) {
  duk_push_boolean(ctx, end);
  duk_put_prop_string(ctx, self, NUVO_HIDDEN("end"));
}

// Fetches the next item of an IEnumVARIANT into "cur".
void FetchNext(duk_context* ctx, duk_idx_t self, IEnumVARIANT* e) {
  // The enumerator is read one item ahead, so atEnd and item answer from stored values. With two
  // items, the constructor stores the first, one moveNext stores the second, and the next one gets
  // S_FALSE, which sets "cur" to undefined and "end" to true.
  com::Variant item;
  ULONG fetched = 0;
  HRESULT hr = e->Next(1, item.get(), &fetched);
  // S_FALSE is a success code, so SUCCEEDED would not tell the end of the items apart. A failing
  // Next ends the walk without a script error.
  bool got = hr == S_OK && fetched == 1;
  if (got)
    Impl::Of(ctx).PushVariant(*item);
  else
    duk_push_undefined(ctx);
  duk_put_prop_string(ctx, self, NUVO_HIDDEN("cur"));
  SetEnd(ctx, self, !got);
}

// Re-reads Count and sets "end" for the position in "idx".
int UpdateIndexedEnd(duk_context* ctx, duk_idx_t self) {
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("coll"));
  // The pointer stays usable after the pop because "coll" on self still keeps the proxy reachable.
  IDispatch* coll = Impl::Of(ctx).HostOf(-1);
  duk_pop(ctx);
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("idx"));
  double index = duk_get_number(ctx, -1);
  duk_pop(ctx);
  // An Enumerator made without an argument has no "coll". moveFirst and moveNext come here and
  // leave it at its end, with no host call.
  if (!coll) {
    SetEnd(ctx, self, true);
    return 1;
  }
  // Count is asked again on each move, so a collection that grows or shrinks during the walk moves
  // the end with it.
  com::Variant count;
  HostCallError error;
  if (FAILED(InvokeHost(coll, u"Count", CallShape::Get, {}, count.get(), &error))) {
    Impl::Of(ctx).PushHostError(error, -1);
    return -1;
  }
  double n = 0;
  const VARIANT& c = com::Deref(*count);
  if (c.vt == VT_I4) n = c.lVal;
  else if (c.vt == VT_R8) n = c.dblVal;
  else if (c.vt == VT_I2) n = c.iVal;
  // With a Count of 3, position 2 is still an item and position 3 is the end. An empty collection
  // is at its end from position 0.
  SetEnd(ctx, self, index >= n);
  return 1;
}

// Shared by the constructor and moveFirst. The presence of "enum" picks the path, and both paths
// finish by setting "end". Success returns 1 but pushes no value, unlike the entry helpers, so
// callers push their own result.
int EnumMoveFirst(duk_context* ctx, duk_idx_t self) {
  if (auto* e = static_cast<IEnumVARIANT*>(HiddenPointer(ctx, self, NUVO_HIDDEN("enum")))) {
    e->Reset();
    FetchNext(ctx, self, e);
    return 1;
  }
  duk_push_int(ctx, 0);
  duk_put_prop_string(ctx, self, NUVO_HIDDEN("idx"));
  return UpdateIndexedEnd(ctx, self);
}

int CreateEnumerator(duk_context* ctx) {
  Impl& impl = Impl::Of(ctx);
  duk_push_object(ctx);
  duk_idx_t self = duk_get_top_index(ctx);
  duk_push_global_stash(ctx);
  // The prototype comes from the stash, which scripts cannot reach, so assigning a new
  // Enumerator.prototype does not change what later enumerators inherit.
  duk_get_prop_string(ctx, -1, "enumproto");
  duk_set_prototype(ctx, self);
  duk_pop(ctx);
  // Set before the argument is looked at, so that new Enumerator() yields a valid object that is
  // already at its end.
  SetEnd(ctx, self, true);
  if (duk_is_undefined(ctx, 0)) return 1;
  IDispatch* coll = impl.HostOf(0);
  if (!coll) return Fail(ctx, kNotCollection, u"Object is not a collection");
  com::Variant enumerator;
  // No error record is requested, because a failure here only selects the Count and Item walk.
  HRESULT hr = InvokeHostId(coll, DISPID_NEWENUM, CallShape::NewEnum, {}, enumerator.get(), nullptr);
  com::ComPtr<IEnumVARIANT> e;
  const VARIANT& v = com::Deref(*enumerator);
  // punkVal can be read for VT_DISPATCH too, as the pointers share the union and IDispatch derives
  // from IUnknown.
  if (SUCCEEDED(hr) && (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal)
    v.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(e.ReleaseAndGetAddressOf()));
  if (e) {
    // Detach hands the reference to the script object, and EnumeratorFinalizer gives it back. The
    // indexed path needs no finalizer, since it stores only script values.
    duk_push_pointer(ctx, e.Detach());
    duk_put_prop_string(ctx, self, NUVO_HIDDEN("enum"));
    duk_push_c_function(ctx, EnumeratorFinalizer, 2);
    duk_set_finalizer(ctx, self);
  } else {
    // No enumerator: walk Item(0) .. Item(Count - 1).
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, self, NUVO_HIDDEN("coll"));
  }
  if (EnumMoveFirst(ctx, self) < 0) return -1;
  duk_dup(ctx, self);
  return 1;
}

int EnumeratorAtEnd(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, NUVO_HIDDEN("end"));
  // An object without a boolean "end" counts as finished, so a loop on atEnd stops.
  duk_push_boolean(ctx, duk_is_boolean(ctx, -1) ? duk_get_boolean(ctx, -1) : true);
  return 1;
}

int EnumeratorItem(duk_context* ctx) {
  duk_push_this(ctx);
  duk_idx_t self = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("end"));
  bool end = !duk_is_boolean(ctx, -1) || duk_get_boolean(ctx, -1);
  duk_pop(ctx);
  if (end) {
    duk_push_undefined(ctx);
    return 1;
  }
  // Here repeated item() calls return the stored value without touching the host. On the indexed
  // path each call invokes Item again.
  if (HiddenPointer(ctx, self, NUVO_HIDDEN("enum"))) {
    duk_get_prop_string(ctx, self, NUVO_HIDDEN("cur"));
    return 1;
  }
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("coll"));
  IDispatch* coll = Impl::Of(ctx).HostOf(-1);
  duk_pop(ctx);
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("idx"));
  com::Variant index;
  Impl::Of(ctx).ToVariant(-1, index.get());
  duk_pop(ctx);
  if (!coll) {
    duk_push_undefined(ctx);
    return 1;
  }
  com::Variant item;
  HostCallError error;
  // Item receives the zero-based position as its single argument, so the first element is Item(0).
  if (FAILED(InvokeHost(coll, u"Item", CallShape::CallUsed, std::span<const VARIANT>(index.get(), 1),
                        item.get(), &error))) {
    Impl::Of(ctx).PushHostError(error, -1);
    return -1;
  }
  Impl::Of(ctx).PushVariant(*item);
  return 1;
}

int EnumeratorMoveFirst(duk_context* ctx) {
  duk_push_this(ctx);
  if (EnumMoveFirst(ctx, duk_get_top_index(ctx)) < 0) return -1;
  // EnumMoveFirst pushed nothing, so without this the method would return the enumerator itself.
  duk_push_undefined(ctx);
  return 1;
}

int EnumeratorMoveNext(duk_context* ctx) {
  duk_push_this(ctx);
  duk_idx_t self = duk_get_top_index(ctx);
  if (auto* e = static_cast<IEnumVARIANT*>(HiddenPointer(ctx, self, NUVO_HIDDEN("enum")))) {
    FetchNext(ctx, self, e);
    duk_push_undefined(ctx);
    return 1;
  }
  duk_get_prop_string(ctx, self, NUVO_HIDDEN("idx"));
  double index = duk_get_number(ctx, -1) + 1;
  duk_pop(ctx);
  duk_push_number(ctx, index);
  duk_put_prop_string(ctx, self, NUVO_HIDDEN("idx"));
  if (UpdateIndexedEnd(ctx, self) < 0) return -1;
  duk_push_undefined(ctx);
  return 1;
}

// ---- VBArray ------------------------------------------------------------------------

duk_ret_t VBArrayFinalizer(duk_context* ctx) {
  auto* array = static_cast<SAFEARRAY*>(HiddenPointer(ctx, 0, NUVO_HIDDEN("sa")));
  if (!array) return 0;
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, NUVO_HIDDEN("sa"));
  // This is the private copy made by CreateVBArray, so no host array is freed here.
  SafeArrayDestroy(array);
  return 0;
}

void PushElement(duk_context* ctx, SAFEARRAY* array, void* slot) {
  VARTYPE vt = VT_VARIANT;
  SafeArrayGetVartype(array, &vt);
  if (vt == VT_VARIANT) {
    Impl::Of(ctx).PushVariant(*static_cast<VARIANT*>(slot));
    return;
  }
  // Elements wider than a VARIANT's value (DECIMAL, records) are not read.
  VARIANT borrowed;
  // The bits copied in below still belong to the array, for instance a BSTR or an interface
  // pointer. This VARIANT must therefore not be cleared, or the array would later free them a
  // second time.
  VariantInit(&borrowed);
  if (vt == VT_DECIMAL || SafeArrayGetElemsize(array) > 8) {
    Impl::Of(ctx).PushVariant(borrowed);
    return;
  }
  borrowed.vt = vt;
  // The members of the value union all start at the same offset. A VT_I2 element copies two bytes,
  // which are then read back as iVal.
  std::memcpy(&borrowed.llVal, slot, std::min<size_t>(SafeArrayGetElemsize(array), 8));
  Impl::Of(ctx).PushVariant(borrowed);
}

// The result is borrowed from the script object, and null means that this is no VBArray.
SAFEARRAY* ThisArray(duk_context* ctx) {
  duk_push_this(ctx);
  auto* array = static_cast<SAFEARRAY*>(HiddenPointer(ctx, -1, NUVO_HIDDEN("sa")));
  duk_pop(ctx);
  return array;
}

int CreateVBArray(duk_context* ctx) {
  SAFEARRAY* source = Impl::Of(ctx).SafeArrayOf(0);
  if (!source) return Fail(ctx, kVBArrayExpected, u"VBArray expected");
  SAFEARRAY* copy = nullptr;
  // Copying separates the VBArray from its source, so either can be changed or destroyed without
  // affecting the other.
  if (FAILED(SafeArrayCopy(source, &copy))) return Fail(ctx, E_OUTOFMEMORY, u"Out of memory");
  duk_push_object(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "vbproto");
  duk_set_prototype(ctx, -3);
  duk_pop(ctx);
  duk_push_pointer(ctx, copy);
  duk_put_prop_string(ctx, -2, NUVO_HIDDEN("sa"));
  duk_push_c_function(ctx, VBArrayFinalizer, 2);
  duk_set_finalizer(ctx, -2);
  return 1;
}

int VBArrayDimensions(duk_context* ctx) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, kVBArrayExpected, u"VBArray expected");
  duk_push_uint(ctx, SafeArrayGetDim(array));
  return 1;
}

int VBArrayBound(duk_context* ctx, bool upper) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, kVBArrayExpected, u"VBArray expected");
  // Dimensions count from 1, and a missing argument means the first.
  double dim = duk_is_undefined(ctx, 0) ? 1 : duk_to_number(ctx, 0);
  LONG bound = 0;
  // The range is tested on the double, before the cast to UINT drops the fraction. With two
  // dimensions, 1.5 reads dimension 1 while 2.5 is refused.
  if (dim < 1 || dim > SafeArrayGetDim(array) ||
      FAILED(upper ? SafeArrayGetUBound(array, static_cast<UINT>(dim), &bound)
                   : SafeArrayGetLBound(array, static_cast<UINT>(dim), &bound)))
    return Fail(ctx, kOutOfRange, u"Subscript out of range");
  duk_push_int(ctx, bound);
  return 1;
}

int VBArrayLBound(duk_context* ctx) { return VBArrayBound(ctx, false); }
int VBArrayUBound(duk_context* ctx) { return VBArrayBound(ctx, true); }

int VBArrayGetItem(duk_context* ctx) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, kVBArrayExpected, u"VBArray expected");
  UINT dims = SafeArrayGetDim(array);
  // The function is registered with DUK_VARARGS, so the stack top is the number of arguments
  // passed. Extra arguments are ignored.
  if (static_cast<UINT>(duk_get_top(ctx)) < dims) return Fail(ctx, kOutOfRange, u"Subscript out of range");
  std::vector<LONG> indices(dims);
  for (UINT d = 0; d < dims; ++d) indices[d] = static_cast<LONG>(duk_to_number(ctx, static_cast<duk_idx_t>(d)));
  void* slot = nullptr;
  // This call checks each index against its bounds, lower bound included: in an array running from
  // 1 to 3, getItem(0) fails. The slot points into the array's own data.
  if (FAILED(SafeArrayPtrOfIndex(array, indices.data(), &slot)))
    return Fail(ctx, kOutOfRange, u"Subscript out of range");
  PushElement(ctx, array, slot);
  return 1;
}

// All elements in storage order: the first dimension varies fastest.
int VBArrayToArray(duk_context* ctx) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, kVBArrayExpected, u"VBArray expected");
  UINT dims = SafeArrayGetDim(array);
  uint64_t total = dims ? 1 : 0;
  // The product is kept in 64 bits because each count is a 32-bit value. An array without
  // dimensions gives 0 and so an empty result.
  for (UINT d = 0; d < dims; ++d) total *= array->rgsabound[d].cElements;
  duk_push_array(ctx);
  char* data = static_cast<char*>(array->pvData);
  for (uint64_t i = 0; i < total; ++i) {
    // Lower bounds play no part, as the result counts from 0. In a 2 by 3 array, the element at
    // offsets (1, 0) lands at index 1 and the one at (0, 1) at index 2.
    PushElement(ctx, array, data + i * array->cbElements);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
  }
  return 1;
}

void DefineConstructor(duk_context* ctx, const char* name, duk_c_function constructor, const char* protoKey,
                       const duk_function_list_entry* methods) {
  // One declared argument means index 0 exists even when the script passes none; it is then
  // undefined.
  duk_push_c_function(ctx, constructor, 1);
  if (protoKey) {
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, methods);
    duk_push_global_stash(ctx);
    // The stash and the "prototype" property share one object, so methods a script adds to
    // Enumerator.prototype reach existing instances.
    duk_dup(ctx, -2);
    duk_put_prop_string(ctx, -2, protoKey);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, "prototype");
  }
  duk_put_global_string(ctx, name);
}

}  // namespace

void InstallJScriptLibrary(duk_context* ctx) {
  DefineConstructor(ctx, "ActiveXObject", Entry<CreateActiveX>, nullptr, nullptr);
  const duk_function_list_entry enumerator[] = {{"atEnd", Entry<EnumeratorAtEnd>, 0},
                                                {"item", Entry<EnumeratorItem>, 0},
                                                {"moveFirst", Entry<EnumeratorMoveFirst>, 0},
                                                {"moveNext", Entry<EnumeratorMoveNext>, 0},
                                                {nullptr, nullptr, 0}};
  // The key must match the one CreateEnumerator looks up, as "vbproto" must match CreateVBArray.
  // The method table is read during this call, so it can be a local.
  DefineConstructor(ctx, "Enumerator", Entry<CreateEnumerator>, "enumproto", enumerator);
  const duk_function_list_entry vbarray[] = {{"dimensions", Entry<VBArrayDimensions>, 0},
                                             {"lbound", Entry<VBArrayLBound>, 1},
                                             {"ubound", Entry<VBArrayUBound>, 1},
                                             {"getItem", Entry<VBArrayGetItem>, DUK_VARARGS},
                                             {"toArray", Entry<VBArrayToArray>, 0},
                                             {nullptr, nullptr, 0}};
  DefineConstructor(ctx, "VBArray", Entry<CreateVBArray>, "vbproto", vbarray);
}

}  // namespace script
