/*
 * Turns a script-style call into an IDispatch::Invoke and gathers what the callee answered into an
 * InvokeOutcome. InvokeAs chooses flags and argument handling for a syntactic form, and InvokeRaw
 * then resolves the member, reverses the arguments, makes the call and clears its copies.
 * ScriptArg builds the variants that go in, and Describe turns a variant that came out into text.
 * CountingProbe is the object to pass in when a test needs to see the references taken and the
 * last call received.
 */
#include "tests/support/Invoke.h"

#include <cstdio>

namespace testsupport {

ScriptArg::ScriptArg(int value) {
  value_->vt = VT_I4;
  value_->lVal = value;
}

ScriptArg::ScriptArg(double value) {
  value_->vt = VT_R8;
  value_->dblVal = value;
}

ScriptArg::ScriptArg(bool value) {
  value_->vt = VT_BOOL;
  // VARIANT_TRUE is -1, so storing the C++ bool directly would give 1, which Describe reports as
  // "bool 1".
  value_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// A null pointer becomes an empty string, not script null; that takes the nullptr_t constructor.
ScriptArg::ScriptArg(const char* ansi) : ScriptArg(std::string(ansi ? ansi : "")) {}

ScriptArg::ScriptArg(const std::string& ansi) {
  value_->vt = VT_BSTR;
  value_->bstrVal = text::AnsiToBstr(ansi);
}

ScriptArg::ScriptArg(IDispatch* object) {
  if (object) object->AddRef();
  // A null object still travels as VT_DISPATCH, so it stays distinct from VT_NULL.
  value_->vt = VT_DISPATCH;
  value_->pdispVal = object;
}

ScriptArg::ScriptArg(std::nullptr_t) { value_->vt = VT_NULL; }

ScriptArg ScriptArg::Empty() { return ScriptArg(); }

ScriptArg ScriptArg::Raw(const VARIANT& value) {
  ScriptArg a;
  VariantCopy(a.value_.get(), &value);
  return a;
}

ScriptArg ScriptArg::ByRef(VARIANT& variable) {
  ScriptArg a;
  // Just the address is stored: the variable must outlive the argument, and what the callee
  // assigns through it lands there.
  a.value_->vt = VT_BYREF | VT_VARIANT;
  a.value_->pvarVal = &variable;
  return a;
}

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::JsGet: return "JsGet";
    case Shape::JsCall: return "JsCall";
    case Shape::JsStatement: return "JsStatement";
    case Shape::JsPut: return "JsPut";
    case Shape::JsCallPut: return "JsCallPut";
    case Shape::VbCall: return "VbCall";
    case Shape::VbStatement: return "VbStatement";
  }
  return "?";
}

bool ShapeHasResult(Shape shape) {
  return shape == Shape::JsGet || shape == Shape::JsCall || shape == Shape::VbCall;
}

DISPID NameToId(IDispatch* target, const std::string& ansiName, HRESULT* hr) {
  std::u16string wide = text::AnsiToWide(ansiName);
  // The array points into wide's buffer, so wide has to live until GetIDsOfNames returns.
  LPOLESTR names[1] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT r = target->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (hr) *hr = r;
  return FAILED(r) ? DISPID_UNKNOWN : id;
}

InvokeOutcome InvokeRaw(IDispatch* target, const Member& member, WORD flags,
                        const std::vector<ScriptArg>& args, bool withResult, bool namedPut) {
  InvokeOutcome out;
  // A failed lookup does not stop the call: Invoke still runs with DISPID_UNKNOWN, and NameHr
  // keeps the lookup's error.
  out.Id = member.ByName() ? NameToId(target, member.Name(), &out.NameHr) : member.Id();

  // The engines hand the arguments last first; each is a copy the callee must not free.
  std::vector<VARIANT> rgvarg(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    VariantInit(&rgvarg[i]);
    // For script arguments a, b, v the array becomes v, b, a: index 0 takes args[2].
    VariantCopy(&rgvarg[i], &args[args.size() - 1 - i].Value());
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
  params.cArgs = static_cast<UINT>(rgvarg.size());
  if (namedPut) {
    // Named arguments occupy the front of rgvarg, so after the reversal this single name marks the
    // last script argument, the value being put.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info;
  out.Hr = target->Invoke(out.Id, IID_NULL, 0, flags, &params, withResult ? out.Result.get() : nullptr,
                          &info, &out.ArgErr);
  // The text has to be taken before the structure is cleared.
  out.Description = text::BstrToAnsi(info.bstrDescription);
  ClearExcepInfo(&info);
  // Gives back the strings and references VariantCopy took, so a probe's count shows what the
  // callee kept.
  for (VARIANT& v : rgvarg) VariantClear(&v);
  return out;
}

InvokeOutcome InvokeAs(IDispatch* target, Shape shape, const Member& member,
                       const std::vector<ScriptArg>& args) {
  constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  switch (shape) {
    case Shape::JsGet:
      return InvokeRaw(target, member, DISPATCH_PROPERTYGET, {}, true);
    case Shape::JsCall:
    case Shape::VbCall:
      return InvokeRaw(target, member, kCall, args, true);
    case Shape::JsStatement:
    case Shape::VbStatement:
      return InvokeRaw(target, member, DISPATCH_METHOD, args, false);
    case Shape::JsPut:
    case Shape::JsCallPut: {
      WORD flags = DISPATCH_PROPERTYPUT;
      // Tests the argument's own type: a null object gets PUTREF too, while a by-reference
      // variable holding an object does not.
      if (!args.empty() && args.back().Value().vt == VT_DISPATCH) flags |= DISPATCH_PROPERTYPUTREF;
      return InvokeRaw(target, member, flags, args, false, true);
    }
  }
  return InvokeOutcome{};
}

std::string Describe(const VARIANT& value) {
  const VARIANT& v = com::Deref(value);
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: return "<empty>";
    case VT_NULL: return "<null>";
    case VT_I4: return std::to_string(v.lVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_R8:
      // Seventeen significant digits identify a double exactly, so 0.1 reads 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v.dblVal);
      return buf;
    case VT_BOOL:
      if (v.boolVal == VARIANT_TRUE) return "true";
      if (v.boolVal == VARIANT_FALSE) return "false";
      return "bool " + std::to_string(v.boolVal);
    case VT_BSTR: return v.bstrVal ? "'" + text::BstrToAnsi(v.bstrVal) + "'" : "<null bstr>";
    case VT_DISPATCH: return v.pdispVal ? "<dispatch>" : "<null dispatch>";
    default: return "<vt " + std::to_string(v.vt) + ">";
  }
}

HRESULT CountingProbe::QueryInterface(REFIID riid, void** ppv) {
  ++queries_;
  if (!ppv) return E_POINTER;
  bool dispatch = riid == IID_IDispatch && !refuseDispatch_;
  if (riid == IID_IUnknown || dispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CountingProbe::AddRef() {
  ++addRefs_;
  // The 1 is the creator's reference: the first AddRef returns 2 and its matching Release returns
  // 1.
  return static_cast<ULONG>(1 + Outstanding());
}

ULONG CountingProbe::Release() {
  ++releases_;
  return static_cast<ULONG>(1 + Outstanding());
}

HRESULT CountingProbe::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT CountingProbe::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CountingProbe::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* rgDispId) {
  if (rgDispId) rgDispId[0] = DISPID_UNKNOWN;
  return S_OK;
}

HRESULT CountingProbe::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* pVarResult,
                              EXCEPINFO*, UINT*) {
  ++invokes_;
  // Starting afresh keeps the lists from growing across calls.
  last_ = SeenCall{};
  last_.Id = id;
  last_.Flags = flags;
  last_.HadResult = pVarResult != nullptr;
  if (params) {
    for (UINT i = 0; i < params->cNamedArgs; ++i) last_.Named.push_back(params->rgdispidNamedArgs[i]);
    for (UINT i = 0; i < params->cArgs; ++i) last_.Args.emplace_back(params->rgvarg[i]);
  }
  // Leaves VT_EMPTY behind; the caller must pass an initialised variant, since VariantClear frees
  // what it finds there.
  if (pVarResult) VariantClear(pVarResult);
  return S_OK;
}

}  // namespace testsupport
