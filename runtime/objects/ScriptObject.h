#pragma once
// The base every script object of the system stands on: IDispatch by hand,
// no type information, a plain reference count starting at 1, members looked
// up through a table, and one guard around Invoke.
#include <span>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/text/Ansi.h"
#include "runtime/objects/VariantRoutines.h"

// The system's own interface by which an IDispatch handed back by a script is
// recognised. Not an IUnknown: the pointer carries no reference.
struct IQORAClassInfo {
  virtual AnsiString ClassName() = 0;
  virtual void* Instance() = 0;

 protected:
  ~IQORAClassInfo() = default;
};
extern const IID IID_IQORAClassInfo;

// The object behind an IDispatch that a script handed back, when it is one of
// the system's own objects of that class; null otherwise. The caller keeps its
// IDispatch reference while it uses the object.
void* OwnObjectOf(IDispatch* d, std::string_view className);

// What a member sees of one Invoke. Arguments are numbered in script order.
class TCallContext {
 public:
  TCallContext(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argErr)
      : Id(id), Flags(flags), Result(result), params_(params), argErr_(argErr) {}

  const DISPID Id;
  const WORD Flags;
  VARIANT* const Result;

  UINT Count() const { return params_ ? params_->cArgs : 0; }
  // Argument i in script order (the first argument is the last array element).
  // Throws std::out_of_range past the count (the Invoke guard turns it into an error).
  VARIANT& Arg(UINT i) const;
  // The property-put value: the last argument in script order.
  VARIANT& PutValue() const;
  DISPPARAMS* Params() const { return params_; }

  bool Int(UINT i, int32_t& out) const { return i < Count() && VariantToInt(Arg(i), out); }
  bool Double(UINT i, double& out) const { return i < Count() && VariantToDouble(Arg(i), out); }
  bool Bool(UINT i, bool& out) const { return i < Count() && VariantToBool(Arg(i), out); }
  bool IsString(UINT i) const { return i < Count() && ScriptValue(Arg(i)).vt == VT_BSTR; }
  bool IsDispatch(UINT i) const { return i < Count() && ScriptValue(Arg(i)).vt == VT_DISPATCH; }
  AnsiString Text(UINT i) const { return i < Count() ? VariantToText(Arg(i)) : AnsiString(); }
  IDispatch* Dispatch(UINT i) const { return IsDispatch(i) ? ScriptValue(Arg(i)).pdispVal : nullptr; }

  // Both write cArgs to puArgErr, when given.
  HRESULT BadParamCount() const;
  HRESULT TypeMismatch() const;
  void SetArgErr(UINT value) const {
    if (argErr_) *argErr_ = value;
  }

 private:
  DISPPARAMS* params_;
  UINT* argErr_;
};

// One call form of a member: the call-kind bits of which one must be set
// (0: not tested) and the argument count (-1: not tested).
struct TCallForm {
  WORD Kinds = 0;
  int ArgCount = -1;
  bool Fits(const TCallContext& call) const {
    return (ArgCount < 0 || call.Count() == static_cast<UINT>(ArgCount)) && (!Kinds || (call.Flags & Kinds));
  }
};

// Member tables: rows with a Name, numbered in order from a first DISPID.
template <class Row>
DISPID FindMemberName(std::span<const Row> rows, const AnsiString& name, DISPID first) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Name && name == rows[i].Name) return first + static_cast<DISPID>(i);
  return DISPID_UNKNOWN;
}
// The row of a DISPID; null when no row has it.
template <class Row>
const Row* MemberOfId(std::span<const Row> rows, DISPID id, DISPID first) {
  int64_t index = static_cast<int64_t>(id) - first;
  if (index < 0 || index >= static_cast<int64_t>(rows.size())) return nullptr;
  return &rows[static_cast<size_t>(index)];
}

class TScriptObject : public IDispatch {
 public:
  TScriptObject(const TScriptObject&) = delete;
  TScriptObject& operator=(const TScriptObject&) = delete;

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

  LONG RefCount() const { return refCount_; }

 protected:
  TScriptObject() = default;
  virtual ~TScriptObject() = default;

  // The name is already in the ANSI code page. -1 when no member has it.
  virtual DISPID FindName(const AnsiString& name) = 0;
  virtual HRESULT DoInvoke(TCallContext& call) = 0;
  // Interfaces beyond IUnknown/IDispatch; the implementer decides on references.
  virtual HRESULT QueryOther(REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  static HRESULT Failed(EXCEPINFO* info, const char* message);

  LONG refCount_ = 1;
};

// Strict style: a table of members numbered in order from a first DISPID, each
// with the call kinds it accepts and its argument count, tested before the
// handler runs.
template <class T>
class TStrictObject : public TScriptObject {
 public:
  struct Member {
    const char* Name;
    WORD Kinds;    // call-kind bits of which one must be set; 0 = not tested
    int ArgCount;  // -1 = the handler tests it
    HRESULT (T::*Handler)(TCallContext&);
  };

 protected:
  explicit TStrictObject(std::span<const Member> members, DISPID first = 1)
      : members_(members), first_(first) {}

  DISPID FindName(const AnsiString& name) override { return FindMemberName(members_, name, first_); }

  HRESULT DoInvoke(TCallContext& call) override {
    const Member* m = MemberOfId(members_, call.Id, first_);
    if (!m) return UnknownMember(call);
    if (!TCallForm{m->Kinds, m->ArgCount}.Fits(call)) return call.BadParamCount();
    return (static_cast<T*>(this)->*m->Handler)(call);
  }

  // A DISPID of no member: VT_NULL and S_OK.
  virtual HRESULT UnknownMember(TCallContext& call) {
    ClearVariant(call.Result);
    return S_OK;
  }

 private:
  std::span<const Member> members_;
  DISPID first_;
};
