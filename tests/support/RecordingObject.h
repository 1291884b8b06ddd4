#pragma once
// A host object for the script tests and benchmarks: records every Invoke
// (flags, argument types, whether a result was asked for), keeps put values as
// properties and lets a test give members their own behaviour. A benchmark
// turns the records off so that only the call itself is measured.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace scripttest {

struct InvokeRecord {
  std::u16string Name;
  DISPID Id = 0;
  WORD Flags = 0;
  std::vector<VARTYPE> ArgTypes;  // rgvarg order (last argument first)
  std::vector<com::Variant> Args;
  UINT NamedCount = 0;
  DISPID NamedId = 0;
  bool HasResult = false;
  bool ResultWasEmpty = false;
};

class RecordingObject : public IDispatch {
 public:
  using Member = std::function<HRESULT(DISPPARAMS*, VARIANT*, EXCEPINFO*)>;

  static RecordingObject* Create() { return new RecordingObject(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Every name gets a DISPID, except "unknown", which gets DISPID_UNKNOWN.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    std::u16string name(names[0]);
    if (name == u"unknown") {
      ids[0] = DISPID_UNKNOWN;
      return S_OK;
    }
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(names_.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    if (!record) {
      // Only the members' own behaviour, looked up by the name's number.
      if (id >= 1 && static_cast<size_t>(id) <= names_.size()) {
        auto member = members.find(names_[static_cast<size_t>(id) - 1]);
        if (member != members.end()) return member->second(params, result, info);
      }
      return S_OK;
    }
    InvokeRecord r;
    r.Id = id;
    r.Name = id >= 1 && static_cast<size_t>(id) <= names_.size() ? names_[static_cast<size_t>(id) - 1]
             : id == DISPID_VALUE                                   ? u"<value>"
             : id == DISPID_NEWENUM                                 ? u"<newenum>"
                                                                    : u"<unknown>";
    r.Flags = flags;
    for (UINT i = 0; i < params->cArgs; ++i) {
      r.ArgTypes.push_back(params->rgvarg[i].vt);
      r.Args.emplace_back(params->rgvarg[i]);
    }
    r.NamedCount = params->cNamedArgs;
    r.NamedId = params->cNamedArgs ? params->rgdispidNamedArgs[0] : 0;
    r.HasResult = result != nullptr;
    r.ResultWasEmpty = result && result->vt == VT_EMPTY;
    if (record) calls.push_back(r);
    auto member = members.find(r.Name);
    if (member != members.end()) return member->second(params, result, info);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      props[r.Name] = com::Variant(params->rgvarg[0]);
      return S_OK;
    }
    auto prop = props.find(r.Name);
    if (result && prop != props.end()) VariantCopy(result, prop->second.get());
    return S_OK;
  }

  const InvokeRecord& Last() const { return calls.back(); }

  ULONG refs = 1;
  // False: no records are kept and members without a behaviour do nothing.
  bool record = true;
  std::vector<InvokeRecord> calls;
  std::map<std::u16string, Member> members;
  std::map<std::u16string, com::Variant> props;

 private:
  RecordingObject() = default;
  virtual ~RecordingObject() = default;
  std::vector<std::u16string> names_;
};

// An enumerator over a fixed list of values, as collections hand them out.
class VectorEnum : public IEnumVARIANT {
 public:
  explicit VectorEnum(std::vector<com::Variant> items) : items_(std::move(items)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
      AddRef();
      *ppv = static_cast<IEnumVARIANT*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && pos_ < items_.size(); ++n, ++pos_) VariantCopy(&out[n], items_[pos_].get());
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  virtual ~VectorEnum() = default;
  ULONG refs_ = 1;
  size_t pos_ = 0;
  std::vector<com::Variant> items_;
};

// One method, "m", answering its (integer) argument plus one, with no records
// kept: the host object the benchmarks call.
inline RecordingObject* MakeAdder() {
  RecordingObject* adder = RecordingObject::Create();
  adder->record = false;
  adder->members[u"m"] = [](DISPPARAMS* p, VARIANT* result, EXCEPINFO*) -> HRESULT {
    if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (result) {
      result->vt = VT_I4;
      result->lVal = p->rgvarg[0].lVal + 1;
    }
    return S_OK;
  };
  return adder;
}

inline com::Variant IntVariant(LONG v) {
  com::Variant out;
  out->vt = VT_I4;
  out->lVal = v;
  return out;
}

inline com::Variant TextVariant(std::u16string_view s) {
  com::Variant out;
  out->vt = VT_BSTR;
  out->bstrVal = com::AllocBstr(s);
  return out;
}

inline com::Variant DispatchVariant(IDispatch* d) {
  com::Variant out;
  out->vt = VT_DISPATCH;
  out->pdispVal = d;
  if (d) d->AddRef();
  return out;
}

inline std::u16string TextOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::u16string(com::BstrView(v.bstrVal)) : u"<not text>";
}

}  // namespace scripttest
