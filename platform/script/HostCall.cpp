/*
 * Makes one IDispatch::Invoke out of one script access. The entry points check the object and the
 * arguments, find the DISPID through IdOfName when only a name is given, and put the arguments in
 * the reversed order COM expects. InvokePrepared then does the call for them all, with flags from
 * FlagsOf, and clears the argument array whatever happens. A failure ends up in FillError, which
 * leaves one code and one text for the script.
 */
#include "platform/script/HostCall.h"

#include <algorithm>
#include <vector>

namespace script {
namespace {

// rgvarg: the arguments last to first (the put value first).
WORD FlagsOf(CallShape shape, std::span<const VARIANT> rgvarg) {
  switch (shape) {
    case CallShape::Get:
      return DISPATCH_PROPERTYGET;
    case CallShape::CallUsed:
      // Without arguments x = o.m() is a plain method call; with them x = o.m(a) may as well be an
      // indexed property, so both flags go out.
      return rgvarg.empty() ? DISPATCH_METHOD : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    case CallShape::CallStatement:
      return DISPATCH_METHOD;
    case CallShape::Put: {
      // The put value is at the front because rgvarg is reversed. An object may be assigned by
      // value or by reference, so the callee is offered both; a null object pointer counts as a
      // plain value.
      const VARIANT& v = com::Deref(rgvarg.front());
      bool object = v.vt == VT_DISPATCH && v.pdispVal;
      return object ? DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    }
    case CallShape::PutWithArgs:
      return DISPATCH_PROPERTYPUT;
    case CallShape::NewEnum:
      return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    case CallShape::GetOrCall:
      return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    case CallShape::PutRef:
      return DISPATCH_PROPERTYPUTREF;
  }
  return DISPATCH_METHOD;
}

bool IsPut(CallShape shape) {
  return shape == CallShape::Put || shape == CallShape::PutWithArgs || shape == CallShape::PutRef;
}
bool WantsResult(CallShape shape) {
  return shape == CallShape::Get || shape == CallShape::CallUsed || shape == CallShape::NewEnum ||
         shape == CallShape::GetOrCall;
}

void FillError(HostCallError* error, HRESULT hr, EXCEPINFO& info) {
  // The callee may delay filling in its texts and code until asked, so this has to run before
  // either is read.
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  if (error) {
    // DISP_E_EXCEPTION only says that details follow, so the callee's own scode replaces it when
    // there is one.
    error->Code = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    std::u16string_view text = com::BstrView(info.bstrDescription);
    error->Description = text.empty() ? DescribeHResult(error->Code) : std::u16string(text);
  }
  ClearExcepInfo(&info);
}

void ClearAll(std::span<VARIANT> values) {
  for (VARIANT& v : values) VariantClear(&v);
}

// The Invoke itself. rgvarg is the bridge's own: cleared afterwards, whatever
// the callee left in it.
HRESULT InvokePrepared(IDispatch* object, DISPID id, CallShape shape, std::span<VARIANT> rgvarg,
                       VARIANT* result, HostCallError* error) {
  // COM marks the value of a property put by naming rgvarg[0] DISPID_PROPERTYPUT; other calls have
  // no named arguments.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
  params.cArgs = static_cast<UINT>(rgvarg.size());
  if (IsPut(shape)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT local;
  VariantInit(&local);
  VARIANT* out = nullptr;
  if (WantsResult(shape)) {
    // A caller that ignores the result still gives the callee a place to write it, and local is
    // cleared after the call.
    out = result ? result : &local;
    VariantClear(out);
  }
  EXCEPINFO info;
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, 0, FlagsOf(shape, rgvarg), &params, out, &info, &argErr);
  ClearAll(rgvarg);
  VariantClear(&local);
  if (FAILED(hr)) {
    // A failed call must not leave a half-written result with the caller.
    if (out) VariantClear(out);
    FillError(error, hr, info);
    return hr;
  }
  ClearExcepInfo(&info);
  return hr;
}

// An object may answer an unknown name with DISPID_UNKNOWN and still expect
// the Invoke: it decides itself what an unknown member does.
HRESULT IdOfName(IDispatch* object, std::u16string_view name, DISPID& id, HostCallError* error) {
  std::u16string text(name);
  LPOLESTR names[1] = {text.data()};
  id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr) && hr != DISP_E_UNKNOWNNAME) {
    if (error) {
      error->Code = hr;
      error->Description = DescribeHResult(hr);
    }
    return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT InvokeHostId(IDispatch* object, DISPID id, CallShape shape, std::span<const VARIANT> args,
                     VARIANT* result, HostCallError* error) {
  if (!object) return E_POINTER;
  if (IsPut(shape) && args.empty()) return E_INVALIDARG;
  std::vector<VARIANT> rgvarg(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    VariantInit(&rgvarg[i]);
    // For m(a, b) the copies are stored as b, a. A put value, last in script order, thereby lands
    // in rgvarg[0].
    VariantCopy(&rgvarg[i], &args[args.size() - 1 - i]);
  }
  return InvokePrepared(object, id, shape, rgvarg, result, error);
}

HRESULT InvokeHost(IDispatch* object, std::u16string_view name, CallShape shape,
                   std::span<const VARIANT> args, VARIANT* result, HostCallError* error) {
  if (!object) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = IdOfName(object, name, id, error);
  if (FAILED(hr)) return hr;
  return InvokeHostId(object, id, shape, args, result, error);
}

HRESULT InvokeHostOwned(IDispatch* object, std::u16string_view name, CallShape shape,
                        std::span<VARIANT> args, VARIANT* result, HostCallError* error) {
  HRESULT hr = E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  if (object && !(IsPut(shape) && args.empty())) hr = IdOfName(object, name, id, error);
  else if (object) hr = E_INVALIDARG;
  if (FAILED(hr)) {
    // The arguments belong to this function from the start, so they are cleared on the early
    // failures too and the caller never clears them.
    ClearAll(args);
    return hr;
  }
  std::reverse(args.begin(), args.end());
  return InvokePrepared(object, id, shape, args, result, error);
}

std::u16string DescribeHResult(HRESULT hr) {
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return u"Object doesn't support this property or method";
    case DISP_E_TYPEMISMATCH:
      return u"Type mismatch";
    case DISP_E_BADPARAMCOUNT:
      return u"Wrong number of arguments or invalid property assignment";
    case DISP_E_PARAMNOTOPTIONAL:
      return u"Argument not optional";
    case DISP_E_OVERFLOW:
      return u"Overflow";
    case DISP_E_BADINDEX:
      return u"Subscript out of range";
    case E_OUTOFMEMORY:
      return u"Out of memory";
    case E_INVALIDARG:
      return u"Invalid procedure call or argument";
    case E_NOTIMPL:
      return u"Not implemented";
    case E_ACCESSDENIED:
      return u"Permission denied";
    case E_NOINTERFACE:
      return u"No such interface supported";
    default:
      break;
  }
  static const char digits[] = "0123456789ABCDEF";
  std::u16string text = u"Unspecified error (0x";
  auto code = static_cast<uint32_t>(hr);
  // Takes the code four bits at a time from the top, so the text always has eight digits, as in
  // "Unspecified error (0x80004005)".
  for (int shift = 28; shift >= 0; shift -= 4) text += static_cast<char16_t>(digits[(code >> shift) & 0xF]);
  text += u")";
  return text;
}

}  // namespace script
