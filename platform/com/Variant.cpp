/*
 * Manages what a VARIANT owns: clearing releases it, copying duplicates strings and arrays and
 * adds a reference to interfaces. The VT_BYREF bit marks borrowed storage, which is neither freed
 * nor duplicated here. Both public copy routines end in CopyOwned, and VariantCopyInd first turns
 * a reference into a plain value that borrows its contents.
 */
#include "platform/com/Variant.h"

#include <cstring>

#include "platform/com/SafeArray.h"

const IID IID_NULL = {};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Resetting the structure after the frees leaves null strings, so a second call does no harm.
void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  // Overwrites without releasing, so it suits new or already emptied storage; on an owning variant
  // it would leak.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // If the array cannot be destroyed, the variant keeps its type and pointer so that the
        // caller still holds it.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR:
          SysFreeString(v->bstrVal);
          break;
        case VT_DISPATCH:
          if (v->pdispVal) v->pdispVal->Release();
          break;
        case VT_UNKNOWN:
          if (v->punkVal) v->punkVal->Release();
          break;
        default:
          break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {
// Starts from a bitwise copy, then replaces or references the part that needs its own ownership.
// On failure dest is untouched.
HRESULT CopyOwned(VARIANT* dest, const VARIANT* src) {
  // dest is empty and distinct from src here.
  VARIANT out = *src;
  if (src->vt & VT_BYREF) {
    *dest = out;
    return S_OK;
  }
  if (src->vt & VT_ARRAY) {
    if (src->parray) {
      HRESULT hr = SafeArrayCopy(src->parray, &out.parray);
      if (FAILED(hr)) return hr;
    }
  } else if (src->vt == VT_BSTR) {
    if (src->bstrVal) {
      // Copying by byte length preserves embedded zeros and odd byte counts.
      out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                          SysStringByteLen(src->bstrVal));
      if (!out.bstrVal) return E_OUTOFMEMORY;
    }
  } else if (src->vt == VT_DISPATCH) {
    if (src->pdispVal) src->pdispVal->AddRef();
  } else if (src->vt == VT_UNKNOWN) {
    if (src->punkVal) src->punkVal->AddRef();
  }
  *dest = out;
  return S_OK;
}
}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // Copy first: src may live inside what dest owns.
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = CopyOwned(&tmp, src);
  if (FAILED(hr)) return hr;
  // The old contents go after the copy has succeeded, so a failed copy leaves dest as it was.
  VariantClear(dest);
  *dest = tmp;
  return S_OK;
}

namespace com {
const VARIANT& Deref(const VARIANT& v) {
  // Matches the exact type, so a reference to a plain value, such as VT_BYREF | VT_I4, comes back
  // unchanged.
  if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return *v.pvarVal;
  return v;
}
}  // namespace com

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!src->byref) return E_INVALIDARG;
  // Drops the reference bit: 0x4003 becomes 3, VT_I4.
  VARTYPE base = src->vt & static_cast<VARTYPE>(~VT_BYREF);
  if (base == VT_VARIANT) {
    // One level only: a reference to a reference (or to itself) is refused, not followed.
    if (src->pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    // The target may itself refer to a plain value, which the next call follows; the check above
    // stops further nesting.
    return VariantCopyInd(dest, src->pvarVal);
  }
  VARIANT val;
  VariantInit(&val);
  val.vt = base;
  if (base & VT_ARRAY) {
    val.parray = *src->pparray;
  } else {
    switch (base) {
      case VT_I1: case VT_UI1: val.bVal = *src->pbVal; break;
      case VT_I2: case VT_UI2: case VT_BOOL: val.iVal = *src->piVal; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
        std::memcpy(&val.lVal, src->byref, 4);
        break;
      case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
        std::memcpy(&val.llVal, src->byref, 8);
        break;
      case VT_BSTR: val.bstrVal = *src->pbstrVal; break;
      case VT_DISPATCH: val.pdispVal = *src->ppdispVal; break;
      case VT_UNKNOWN: val.punkVal = *src->ppunkVal; break;
      case VT_DECIMAL: {
        DECIMAL d = *src->pdecVal;
        val.decVal = d;
        // The DECIMAL covers the whole variant, and its reserved word has just overwritten vt, so
        // the type is set again.
        val.vt = VT_DECIMAL;
        break;
      }
      default:
        return DISP_E_BADVARTYPE;
    }
  }
  // val borrows the source's pointers. VariantCopy gives dest its own share, and val must not be
  // cleared.
  return VariantCopy(dest, &val);
}
