/*
 * Creates, copies, indexes, resizes and frees SAFEARRAYs whose elements may own strings, interface
 * references or variants. The element type sits in a hidden header in front of the descriptor; the
 * copy and release helpers switch on it, so a descriptor must come from SafeArrayCreate. Element
 * access turns indices into a linear offset, the offset into a slot, and then copies into or out
 * of that slot with ownership handled per type. The lock count is shared state: while it is above
 * zero, destroying and resizing are refused, which keeps a pointer from SafeArrayAccessData valid
 * until it is given back.
 */
#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The element type lives just before the descriptor, as the system keeps it.
struct Header {
  VARTYPE vt;
  // Pads the header to 8 bytes, so the descriptor behind it stays aligned for its pvData pointer.
  uint16_t pad[3];
};

// Valid just for a descriptor made by SafeArrayCreate: one built elsewhere has no header in front
// of it.
Header* HeaderOf(SAFEARRAY* psa) { return reinterpret_cast<Header*>(psa) - 1; }

// Bytes per element; 0 marks a type that arrays cannot hold, which makes SafeArrayCreate refuse
// it.
size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: case VT_DECIMAL: return 16;
    default: return 0;
  }
}

// SAFEARRAY already contains one bound, so three dimensions add room for two more. cDims must be
// at least 1, or the subtraction wraps.
size_t DescriptorSize(UINT cDims) {
  return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// The product of the dimension sizes, so one empty dimension makes the whole array empty.
uint64_t ElementCount(const SAFEARRAY* psa) {
  uint64_t n = 1;
  for (UINT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  return n;
}

// Frees what the elements in [from, to) own and leaves the slots empty. The resetting matters in
// SafeArrayRedim: if its realloc fails, the old bounds stay and a later destroy visits these slots
// again. Plain numbers need no work.
void ReleaseElements(SAFEARRAY* psa, VARTYPE vt, uint64_t from, uint64_t to) {
  char* base = static_cast<char*>(psa->pvData);
  for (uint64_t i = from; i < to; ++i) {
    void* p = base + i * psa->cbElements;
    switch (vt) {
      case VT_VARIANT: VariantClear(static_cast<VARIANT*>(p)); break;
      case VT_BSTR: SysFreeString(*static_cast<BSTR*>(p)); *static_cast<BSTR*>(p) = nullptr; break;
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        IUnknown*& u = *static_cast<IUnknown**>(p);
        if (u) u->Release();
        u = nullptr;
        break;
      }
      default: break;
    }
  }
}

// Replaces the slot's element with a copy. For strings and interfaces, value is the BSTR or
// interface pointer itself; for other types it points at the value.
HRESULT CopyElementIn(VARTYPE vt, void* slot, const void* value) {
  switch (vt) {
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(value));
    case VT_BSTR: {
      // Put takes the BSTR itself, Get hands out a BSTR.
      BSTR src = static_cast<BSTR>(const_cast<void*>(value));
      // The copy is made before the old string is freed, so a failed allocation leaves the slot
      // intact and a slot's own string may be passed in. The length comes from the BSTR, so
      // embedded zeros survive.
      BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
      if (src && !copy) return E_OUTOFMEMORY;
      SysFreeString(*static_cast<BSTR*>(slot));
      *static_cast<BSTR*>(slot) = copy;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* u = static_cast<IUnknown*>(const_cast<void*>(value));
      // Referencing the new object before releasing the old one keeps it alive when both are the
      // same.
      if (u) u->AddRef();
      IUnknown*& old = *static_cast<IUnknown**>(slot);
      if (old) old->Release();
      old = u;
      return S_OK;
    }
    default:
      std::memcpy(slot, value, ElementSize(vt));
      return S_OK;
  }
}

// Hands the caller an independent copy that it must free or release. What out held before is
// overwritten without being freed.
HRESULT CopyElementOut(VARTYPE vt, const void* slot, void* out) {
  switch (vt) {
    case VT_VARIANT: {
      VARIANT* dst = static_cast<VARIANT*>(out);
      // The destination may be uninitialised memory, and VariantCopy would first clear whatever it
      // seemed to contain.
      VariantInit(dst);
      return VariantCopy(dst, static_cast<const VARIANT*>(slot));
    }
    case VT_BSTR: {
      BSTR src = *static_cast<const BSTR*>(slot);
      BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
      if (src && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(out) = copy;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* u = *static_cast<IUnknown* const*>(slot);
      if (u) u->AddRef();
      *static_cast<IUnknown**>(out) = u;
      return S_OK;
    }
    default:
      std::memcpy(out, slot, ElementSize(vt));
      return S_OK;
  }
}

uint16_t FeaturesFor(VARTYPE vt) {
  uint16_t f = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) f |= FADF_BSTR;
  if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) f |= FADF_DISPATCH;
  if (vt == VT_VARIANT) f |= FADF_VARIANT;
  return f;
}

// Turns indices into an element offset with the leftmost dimension varying fastest. With 3
// elements from bound 1 and 4 from bound 0, indices (2, 3) become 1 and 3 after subtracting the
// bounds, giving 1 * 1 + 3 * 3 = 10.
HRESULT OffsetOf(SAFEARRAY* psa, const LONG* indices, uint64_t& offset) {
  if (!psa || !indices) return E_INVALIDARG;
  uint64_t stride = 1;
  offset = 0;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[d];
    // Computed in 64 bits, because an index minus a negative lower bound can exceed the range of
    // LONG.
    int64_t rel = static_cast<int64_t>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<uint64_t>(rel) * stride;
    stride *= b.cElements;
  }
  return S_OK;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  size_t elem = ElementSize(vt);
  if (cDims == 0 || cDims > 64 || !bounds || elem == 0) return nullptr;
  uint64_t count = 1;
  for (UINT d = 0; d < cDims; ++d) {
    count *= bounds[d].cElements;
    // Checking after each factor keeps the product from wrapping: at most 2^31 times a 32-bit
    // count still fits in 64 bits.
    if (count > (uint64_t{1} << 31)) return nullptr;
  }
  // Header and descriptor share one block, while the elements get their own, so SafeArrayRedim can
  // move the data without changing the SAFEARRAY pointer callers hold.
  char* block = static_cast<char*>(std::calloc(1, sizeof(Header) + DescriptorSize(cDims)));
  if (!block) return nullptr;
  reinterpret_cast<Header*>(block)->vt = vt;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(Header));
  psa->cDims = static_cast<uint16_t>(cDims);
  psa->fFeatures = FeaturesFor(vt);
  psa->cbElements = static_cast<ULONG>(elem);
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = bounds[d];
  // An empty array still gets one element's space, so a null pvData can mean just a failed
  // allocation. Zeroed slots are valid null strings and interfaces.
  psa->pvData = std::calloc(count ? count : 1, elem);
  if (!psa->pvData) {
    std::free(block);
    return nullptr;
  }
  if (vt == VT_VARIANT) {
    for (uint64_t i = 0; i < count; ++i) VariantInit(static_cast<VARIANT*>(psa->pvData) + i);
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Someone may still hold a pointer into the data; nothing is freed until the locks are gone.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(psa, HeaderOf(psa)->vt, 0, ElementCount(psa));
  std::free(psa->pvData);
  // The allocation starts at the header, so that address has to be freed, not psa.
  std::free(HeaderOf(psa));
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // A null source is no error: the result is a null array and S_OK.
  if (!psa) return S_OK;
  VARTYPE vt = HeaderOf(psa)->vt;
  SAFEARRAY* out = SafeArrayCreate(vt, psa->cDims, psa->rgsabound);
  if (!out) return E_OUTOFMEMORY;
  uint64_t n = ElementCount(psa);
  for (uint64_t i = 0; i < n; ++i) {
    void* from = static_cast<char*>(psa->pvData) + i * psa->cbElements;
    void* to = static_cast<char*>(out->pvData) + i * out->cbElements;
    const void* value = from;
    // CopyElementIn expects the string or interface pointer itself for these types, so the slot is
    // dereferenced first.
    if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN) value = *static_cast<void**>(from);
    HRESULT hr = CopyElementIn(vt, to, value);
    if (FAILED(hr)) {
      // Slots not reached yet are still empty, so the partial copy can be destroyed like a
      // complete array.
      SafeArrayDestroy(out);
      return hr;
    }
  }
  *ppsaOut = out;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = HeaderOf(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[nDim - 1].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 1 with 5 elements gives 5, and an empty dimension gives one
// less than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[nDim - 1];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // An unlock without a matching lock is reported instead of wrapping the count.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Each successful call adds a lock that SafeArrayUnaccessData must take back.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  SafeArrayLock(psa);
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// The result points into the array's own storage and takes no lock, so a resize or destroy can
// invalidate it.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  uint64_t off = 0;
  HRESULT hr = OffsetOf(psa, indices, off);
  if (FAILED(hr)) return hr;
  *ppv = static_cast<char*>(psa->pvData) + off * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  if (!pv) return E_INVALIDARG;
  void* slot = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &slot);
  if (FAILED(hr)) return hr;
  return CopyElementOut(HeaderOf(psa)->vt, slot, pv);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* pv) {
  void* slot = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &slot);
  if (FAILED(hr)) return hr;
  VARTYPE vt = HeaderOf(psa)->vt;
  // Null is a legal string or interface and empties the slot; the other types need a value to read
  // from.
  if (!pv && vt != VT_BSTR && vt != VT_DISPATCH && vt != VT_UNKNOWN) return E_INVALIDARG;
  return CopyElementIn(vt, slot, pv);
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  VARTYPE vt = HeaderOf(psa)->vt;
  // The last dimension is the most significant in memory, so a resize keeps
  // every element that still has an index.
  uint64_t inner = 1;
  for (UINT d = 0; d + 1 < psa->cDims; ++d) inner *= psa->rgsabound[d].cElements;
  uint64_t oldCount = ElementCount(psa);
  // With 3 inner elements, shrinking the last dimension from 4 to 2 takes the count from 12 to 6
  // and releases offsets 6 to 11.
  uint64_t newCount = inner * psaboundNew->cElements;
  if (newCount > (uint64_t{1} << 31)) return E_OUTOFMEMORY;
  // Must come before realloc, which would cut off the slots while they still own strings or
  // references.
  if (newCount < oldCount) ReleaseElements(psa, vt, newCount, oldCount);
  void* data = std::realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
  if (!data) return E_OUTOFMEMORY;
  psa->pvData = data;
  if (newCount > oldCount) {
    std::memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0,
                (newCount - oldCount) * psa->cbElements);
    if (vt == VT_VARIANT)
      for (uint64_t i = oldCount; i < newCount; ++i) VariantInit(static_cast<VARIANT*>(data) + i);
  }
  // Replaces the lower bound too: elements keep their positions, but their last index shifts if
  // that bound changes.
  psa->rgsabound[psa->cDims - 1] = *psaboundNew;
  return S_OK;
}
