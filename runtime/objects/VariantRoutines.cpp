/*
 * Converts between script VARIANTs and C++ values, and keeps clear who owns the strings and
 * interfaces inside them. The setters clear the target before writing, so it must already hold a
 * valid value. The converters first look through a by-reference variable, then choose by type and
 * return false for a type they refuse, leaving the output untouched.
 */
#include "runtime/objects/VariantRoutines.h"

#include <cmath>
#include <cstring>

#include "platform/vcl/SysUtils.h"

const VARIANT& ScriptValue(const VARIANT& v) { return com::Deref(v); }

// For memory that holds no value yet: ClearVariant would take stray bytes for a pointer to free.
void InitVariant(VARIANT* v) {
  if (v) v->vt = VT_EMPTY;
}

void ClearVariant(VARIANT* v) {
  if (!v) return;
  if (v->vt == VT_DISPATCH) {
    if (v->pdispVal) v->pdispVal->Release();
    v->pdispVal = nullptr;
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
    v->bstrVal = nullptr;
  } else if (v->vt == VT_UNKNOWN || (v->vt & VT_ARRAY)) {
    // Only CopyValueToVariant makes such values here, and it owns what they hold.
    VariantClear(v);
  }
  // Leaving VT_NULL makes a second clear harmless.
  v->vt = VT_NULL;
}

void SetVariantString(VARIANT* v, const AnsiString& s) {
  if (!v) return;
  ClearVariant(v);
  v->vt = VT_BSTR;
  v->bstrVal = s.empty() ? nullptr : text::AnsiToBstr(s);
}

void SetVariantInt(VARIANT* v, int32_t i) {
  if (!v) return;
  ClearVariant(v);
  v->vt = VT_I4;
  v->lVal = i;
}

void SetVariantBool(VARIANT* v, bool b) {
  if (!v) return;
  ClearVariant(v);
  v->vt = VT_BOOL;
  v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetVariantDispatch(VARIANT* v, IDispatch* d) {
  if (!v) return;
  ClearVariant(v);
  v->vt = VT_DISPATCH;
  // The caller's reference moves in, so an object that is also kept elsewhere needs an AddRef
  // before this call.
  v->pdispVal = d;
}

void SetVariantDouble(VARIANT* v, double d) {
  if (!v) return;
  ClearVariant(v);
  v->vt = VT_R8;
  v->dblVal = d;
}

void CopyValueToVariant(VARIANT* dest, const VARIANT& source) {
  if (!dest) return;
  // Copy before clearing: the source may be what dest holds.
  VARIANT copy;
  // The local starts empty so that VariantCopyInd below does not try to free stray bytes in it.
  VariantInit(&copy);
  const VARIANT& src = ScriptValue(source);
  switch (src.vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_INT: case VT_R4: case VT_R8:
    case VT_DATE: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_I8: case VT_UI8:
    case VT_CY: case VT_ERROR: case VT_DECIMAL:
      // Plain values: the 16 bytes are the whole value.
      copy = src;
      break;
    case VT_UI4: case VT_UINT:
      copy.vt = VT_UI4;
      copy.ulVal = src.ulVal;
      break;
    case VT_BSTR: {
      // The text goes through the ANSI form, so an empty string arrives as a null BSTR.
      AnsiString t = VariantToText(src);
      copy.vt = VT_BSTR;
      copy.bstrVal = t.empty() ? nullptr : text::AnsiToBstr(t);
      break;
    }
    case VT_DISPATCH: {
      IDispatch* d = nullptr;
      // QueryInterface gives the copy its own reference; if it fails, the copy is a null
      // VT_DISPATCH.
      if (src.pdispVal && FAILED(src.pdispVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
        d = nullptr;
      copy.vt = VT_DISPATCH;
      copy.pdispVal = d;
      break;
    }
    default:
      // Unknowns, arrays and other by-reference values: an owning copy.
      if (FAILED(VariantCopyInd(&copy, &src))) VariantInit(&copy);
      break;
  }
  // The old value goes only now, when the copy stands by itself. The assignment after it hands
  // over ownership, so the local is not cleared.
  ClearVariant(dest);
  *dest = copy;
}

AnsiString VariantToText(const VARIANT& value) {
  const VARIANT& v = ScriptValue(value);
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: return "null";
    case VT_I2: return vcl::IntToStr(v.iVal);
    case VT_I4: case VT_INT: return vcl::IntToStr(v.lVal);
    case VT_R4: return vcl::FloatToStr(v.fltVal);
    case VT_R8: return vcl::FloatToStr(v.dblVal);
    case VT_DATE: return vcl::DateTimeToStr(v.date);
    case VT_BSTR: return text::BstrToAnsi(v.bstrVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    // Read as unsigned: a VT_I1 of -1 gives "255".
    case VT_I1: return vcl::IntToStr(static_cast<uint8_t>(v.cVal));
    case VT_UI1: return vcl::IntToStr(v.bVal);
    case VT_UI2: return vcl::IntToStr(v.uiVal);
    // Read as signed: 4294967295 gives "-1".
    case VT_UI4: case VT_UINT: return vcl::IntToStr(static_cast<int32_t>(v.ulVal));
    case VT_I8: case VT_UI8: return vcl::IntToStr(v.llVal);
    default: return "[object]";
  }
}

// Strings, booleans, dates and null are refused, not converted, so a member can tell an index from
// a name: the string "3" is no integer here.
bool VariantToInt(const VARIANT& value, int32_t& out) {
  const VARIANT& v = ScriptValue(value);
  switch (v.vt) {
    case VT_I2: out = v.iVal; return true;
    case VT_I4: case VT_INT: out = v.lVal; return true;
    case VT_R4: case VT_R8: {
      double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
      // Out of range or NaN has no integer value: refuse it.
      if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
      // The fraction is cut toward zero, 2.9 to 2 and -2.9 to -2. The bounds above lie one beyond
      // the integer range for that reason: 2147483647.9 still fits after the cut.
      out = static_cast<int32_t>(std::trunc(d));
      return true;
    }
    case VT_I1: out = static_cast<uint8_t>(v.cVal); return true;
    // Taken as signed 16 bits: 65535 gives -1, although VariantToText writes 65535.
    case VT_UI2: out = static_cast<int16_t>(v.uiVal); return true;
    case VT_UI4: case VT_UINT: out = static_cast<int32_t>(v.ulVal); return true;
    // Only the low 32 bits are kept: 4294967297 gives 1.
    case VT_I8: case VT_UI8: out = static_cast<int32_t>(static_cast<uint32_t>(v.ullVal)); return true;
    default: return false;
  }
}

bool VariantToDouble(const VARIANT& value, double& out) {
  const VARIANT& v = ScriptValue(value);
  switch (v.vt) {
    case VT_I2: out = v.iVal; return true;
    case VT_I4: case VT_INT: out = v.lVal; return true;
    case VT_R4: out = v.fltVal; return true;
    case VT_R8: out = v.dblVal; return true;
    case VT_I1: out = static_cast<uint8_t>(v.cVal); return true;
    case VT_UI2: out = static_cast<int16_t>(v.uiVal); return true;
    case VT_UI4: case VT_UINT: out = static_cast<int32_t>(v.ulVal); return true;
    // An unsigned 64-bit value is read as signed too, so one from 2^63 up comes out negative.
    case VT_I8: case VT_UI8: out = static_cast<double>(v.llVal); return true;
    default: return false;
  }
}

bool VariantToBool(const VARIANT& value, bool& out) {
  const VARIANT& v = ScriptValue(value);
  // Any non-zero value is true (256 included).
  switch (v.vt) {
    case VT_I2: out = v.iVal != 0; return true;
    case VT_I4: case VT_INT: out = v.lVal != 0; return true;
    case VT_R4: case VT_R8: {
      double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
      if (std::isnan(d)) return false;
      // The fraction is cut before the test, so 0.5 is false and 1.5 is true.
      out = std::trunc(d) != 0;
      return true;
    }
    case VT_BOOL: out = v.boolVal != 0; return true;
    case VT_I1: out = v.cVal != 0; return true;
    case VT_UI2: out = v.uiVal != 0; return true;
    case VT_UI4: case VT_UINT: out = v.ulVal != 0; return true;
    case VT_I8: case VT_UI8: out = v.ullVal != 0; return true;
    default: return false;
  }
}
