#pragma once
// Calls an IDispatch exactly as the script engines do, one Invoke per
// syntactic form, so script objects are tested through the shapes they
// really receive.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/text/Ansi.h"

namespace testsupport {

// One argument as a script passes it. Texts are Windows-1251.
class ScriptArg {
 public:
  ScriptArg(int value);
  ScriptArg(double value);
  ScriptArg(bool value);
  ScriptArg(const char* ansi);
  ScriptArg(const std::string& ansi);
  // The script keeps its reference; the argument holds one of its own while it lives.
  ScriptArg(IDispatch* object);
  // Script null (VT_NULL).
  ScriptArg(std::nullptr_t);
  static ScriptArg Empty();
  // Any variant, copied as it stands.
  static ScriptArg Raw(const VARIANT& value);
  // A VBScript variable passed by reference: VT_BYREF|VT_VARIANT pointing at it.
  static ScriptArg ByRef(VARIANT& variable);

  const VARIANT& Value() const { return *value_; }
  // The value itself, a by-reference argument followed.
  const VARIANT& Target() const { return com::Deref(*value_); }

 private:
  ScriptArg() = default;
  com::Variant value_;
};

// The syntactic forms, each with the Invoke the engines make of it.
enum class Shape {
  JsGet,        // o.p                 PROPERTYGET, no args, result
  JsCall,       // x = o.m(a, b)       METHOD|PROPERTYGET, [b, a], result
  JsStatement,  // o.m(a, b);          METHOD, [b, a], no result
  JsPut,        // o.p = v             PROPERTYPUT (+PUTREF for an object), named DISPID_PROPERTYPUT, [v]
  JsCallPut,    // o.m(a, b) = v       PROPERTYPUT as above, [v, b, a]
  VbCall,       // x = o.m(a, b)       METHOD|PROPERTYGET, [b, a], result
  VbStatement,  // o.m a, b            METHOD, [b, a], no result
};
const char* ShapeName(Shape shape);
bool ShapeHasResult(Shape shape);

// A member given by name (looked up through GetIDsOfNames) or by DISPID.
class Member {
 public:
  Member(const char* ansiName) : name_(ansiName), byName_(true) {}
  Member(const std::string& ansiName) : name_(ansiName), byName_(true) {}
  Member(DISPID id) : id_(id) {}
  bool ByName() const { return byName_; }
  const std::string& Name() const { return name_; }
  DISPID Id() const { return id_; }

 private:
  std::string name_;
  DISPID id_ = DISPID_UNKNOWN;
  bool byName_ = false;
};

// puArgErr before the call; a value the callee never writes.
constexpr UINT kArgErrUntouched = 0xFFFFFFFFu;

struct InvokeOutcome {
  HRESULT Hr = E_FAIL;
  DISPID Id = DISPID_UNKNOWN;  // what the call went to
  HRESULT NameHr = S_OK;       // GetIDsOfNames' answer, when looked up by name
  com::Variant Result;         // left VT_EMPTY by shapes without a result
  UINT ArgErr = kArgErrUntouched;
  AnsiString Description;      // EXCEPINFO description, Windows-1251
};

// GetIDsOfNames for one name; DISPID_UNKNOWN when the call fails.
DISPID NameToId(IDispatch* target, const std::string& ansiName, HRESULT* hr = nullptr);

// args are in script order; for the put shapes the last one is the value.
InvokeOutcome InvokeAs(IDispatch* target, Shape shape, const Member& member,
                       const std::vector<ScriptArg>& args = {});
// Any flags, args in script order, with or without a result variant.
InvokeOutcome InvokeRaw(IDispatch* target, const Member& member, WORD flags,
                        const std::vector<ScriptArg>& args, bool withResult,
                        bool namedPut = false);

inline InvokeOutcome Get(IDispatch* t, const Member& m) { return InvokeAs(t, Shape::JsGet, m); }
inline InvokeOutcome Call(IDispatch* t, const Member& m, const std::vector<ScriptArg>& args = {}) {
  return InvokeAs(t, Shape::JsCall, m, args);
}
inline InvokeOutcome CallStatement(IDispatch* t, const Member& m,
                                   const std::vector<ScriptArg>& args = {}) {
  return InvokeAs(t, Shape::JsStatement, m, args);
}
inline InvokeOutcome Put(IDispatch* t, const Member& m, const ScriptArg& value) {
  return InvokeAs(t, Shape::JsPut, m, {value});
}

// Text of a result, for assertions: strings as Windows-1251, numbers in C
// notation, "<empty>", "<null>", "<dispatch>", "<vt N>".
std::string Describe(const VARIANT& v);

// What the probe saw of its last Invoke.
struct SeenCall {
  DISPID Id = DISPID_UNKNOWN;
  WORD Flags = 0;
  bool HadResult = false;
  std::vector<DISPID> Named;
  std::vector<com::Variant> Args;  // in array order (last script argument first)
};

// A tiny IDispatch that counts AddRef and Release and never frees itself, so
// a test can check that every reference taken was given back. Answers every
// name with DISPID -1 and every Invoke with S_OK and VT_EMPTY, and records
// the last Invoke.
class CountingProbe final : public IDispatch {
 public:
  CountingProbe() = default;
  ~CountingProbe() = default;
  CountingProbe(const CountingProbe&) = delete;
  CountingProbe& operator=(const CountingProbe&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  int AddRefs() const { return addRefs_; }
  int Releases() const { return releases_; }
  // References taken and not yet given back (the creator's own not counted).
  int Outstanding() const { return addRefs_ - releases_; }
  // QueryInterface calls for any interface, refused ones included.
  int Queries() const { return queries_; }
  // The probe refuses IDispatch (as an object that is no automation object would).
  void RefuseDispatch(bool refuse) { refuseDispatch_ = refuse; }
  const SeenCall& Last() const { return last_; }
  int Invokes() const { return invokes_; }

 private:
  int addRefs_ = 0;
  int releases_ = 0;
  int queries_ = 0;
  int invokes_ = 0;
  bool refuseDispatch_ = false;
  SeenCall last_;
};

}  // namespace testsupport
