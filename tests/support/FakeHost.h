#pragma once
// A host application for the tests of everything that talks to one: the
// application answers the getters the runtime calls (any of them can be made
// to fail), can offer the events' connection point, and its documents
// collection records what it was asked to open (the file's bytes too, read
// while Add runs) and hands out documents it keeps.
#include <map>
#include <string>
#include <vector>

#include "common/imports/VEKApp.h"
#include "common/imports/VEKAppInert.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"

namespace testsupport {

// Every IDispatch method of the fakes: no type information, no members.
template <class Base>
class FakeDispatch : public Base {
 public:
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    LONG n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result) VariantInit(result);
    return DISP_E_MEMBERNOTFOUND;
  }
  LONG Refs() const { return refs_; }

 protected:
  virtual ~FakeDispatch() = default;
  HRESULT Answer(REFIID riid, const IID& own, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != own) return E_NOINTERFACE;
    *ppv = static_cast<Base*>(this);
    AddRef();
    return S_OK;
  }

 private:
  LONG refs_ = 1;
};

// An object the host hands out (active document, global data): no members.
class HostObject final : public FakeDispatch<IDispatch> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IDispatch, ppv); }
};

// A document, event info, object or page whose "Name" (DISPID 1) scripts read
// to tell the objects apart.
class NamedObject final : public FakeDispatch<IDispatch> {
 public:
  explicit NamedObject(std::string name) : name_(std::move(name)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IDispatch, ppv); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  std::string name_;
};

class HostDocument final : public FakeDispatch<IVEKDocument> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IVEKDocument, ppv); }
  HRESULT get_Application(IVEKApplication** v) override;
  HRESULT get_Parent(IDispatch** v) override;
  HRESULT get_FullName(BSTR* v) override;
  HRESULT get_Path(BSTR* v) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* v) override;
  HRESULT get_Saved(VARIANT_BOOL* v) override;
  HRESULT put_Saved(VARIANT_BOOL) override { return S_OK; }
  HRESULT Activate() override { return S_OK; }
  HRESULT Close(VARIANT_BOOL) override { return S_OK; }
  HRESULT Save() override { return S_OK; }
  HRESULT SaveAs(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* v) override;
};

// What one Add was given.
struct OpenedDocument {
  std::string FileName;  // Windows-1251, as passed
  int16_t ReadOnly = -1;
  bool FileExisted = false;
  std::string Bytes;  // the file's content while Add ran
};

class FakeDocuments final : public FakeDispatch<IVEKDocuments> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IVEKDocuments, ppv); }
  HRESULT get_Count(LONG* v) override;
  HRESULT get_Item(VARIANT, IVEKDocument** v) override;
  HRESULT get__NewEnum(IUnknown** v) override;
  HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** v) override;
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument*) override { return S_OK; }
  HRESULT get_ItemByRTID(LONG, IVEKDocument** v) override;

  // What Add answers after recording the call.
  HRESULT addResult = S_OK;
  // Whether a successful Add hands out a document (else null).
  bool makeDocuments = true;
  std::vector<OpenedDocument> opened;
  // The documents Add made; the collection holds one reference to each.
  std::vector<com::ComPtr<HostDocument>> documents;
};

class FakeHostApp : public TInertVEKApplication<FakeDispatch<IVEKApplication>>, public IConnectionPointContainer {
 public:
  // With events offered the application is a connection point container for
  // the host's event interface.
  explicit FakeHostApp(bool offerEvents);

  // IUnknown once for both bases.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return FakeDispatch<IVEKApplication>::AddRef(); }
  ULONG Release() override { return FakeDispatch<IVEKApplication>::Release(); }

  // Host getters that fail, by name ("get_Name", "get_Documents", ...).
  std::map<std::string, HRESULT> failures;
  com::ComPtr<FakeDocuments> docs;
  com::ComPtr<IDispatch> active;
  com::ComPtr<IDispatch> global;
  std::string name = "FakeHost";

  void SetActiveDocument(IDispatch* doc) { active = doc; }
  // The file names Add was given, in order.
  std::vector<std::string> Opened() const;
  // Raises an event on every advised sink; args in array order (last parameter first).
  void Fire(DISPID dispid, std::vector<VARIANT> args);
  size_t Sinks() const;

  HRESULT get_ActiveDocument(IDispatch** v) override { return Give("get_ActiveDocument", active.Get(), v); }
  HRESULT get_Documents(IVEKDocuments** v) override;
  HRESULT get_GlobalData(IDispatch** v) override { return Give("get_GlobalData", global.Get(), v); }
  HRESULT get_Name(BSTR* v) override;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override;

 protected:
  ~FakeHostApp() override;

 private:
  HRESULT Failure(const std::string& call) const;
  template <class T>
  HRESULT Give(const std::string& call, T* object, T** v) {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (HRESULT hr = Failure(call); FAILED(hr)) return hr;
    if (object) object->AddRef();
    *v = object;
    return S_OK;
  }
  com::ComPtr<com::TConnectionPoint> point_;
};

}  // namespace testsupport
