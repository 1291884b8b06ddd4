#pragma once
// A host application for the window object's tests: the documents collection
// records what it was asked to open (the file's bytes too, read while Add
// runs), hands out a document it keeps, and any host call can be made to fail.
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/imports/VEKApp.h"
#include "platform/com/ComPtr.h"
#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"

namespace wintest {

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

// An object the host hands out (active document, global data).
class HostObject final : public FakeDispatch<IDispatch> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IDispatch, ppv); }
};

class HostDocument final : public FakeDispatch<IVEKDocument> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IVEKDocument, ppv); }
  HRESULT get_Application(IVEKApplication** v) override { return Null(v); }
  HRESULT get_Parent(IDispatch** v) override { return Null(v); }
  HRESULT get_FullName(BSTR* v) override { return Null(v); }
  HRESULT get_Path(BSTR* v) override { return Null(v); }
  HRESULT get_ReadOnly(VARIANT_BOOL* v) override { return Zero(v); }
  HRESULT get_Saved(VARIANT_BOOL* v) override { return Zero(v); }
  HRESULT put_Saved(VARIANT_BOOL) override { return S_OK; }
  HRESULT Activate() override { return S_OK; }
  HRESULT Close(VARIANT_BOOL) override { return S_OK; }
  HRESULT Save() override { return S_OK; }
  HRESULT SaveAs(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* v) override { return Null(v); }

 private:
  template <class T>
  static HRESULT Null(T** v) {
    if (v) *v = nullptr;
    return S_OK;
  }
  template <class T>
  static HRESULT Zero(T* v) {
    if (v) *v = 0;
    return S_OK;
  }
};

// What one Add was given.
struct OpenedDocument {
  std::string FileName;  // Windows-1251, as passed
  int16_t ReadOnly = -1;
  bool FileExisted = false;
  std::string Bytes;  // the file's content while Add ran
};

class HostDocuments final : public FakeDispatch<IVEKDocuments> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IVEKDocuments, ppv); }
  HRESULT get_Count(LONG* v) override {
    if (v) *v = static_cast<LONG>(opened.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT, IVEKDocument** v) override {
    if (v) *v = nullptr;
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** v) override {
    if (v) *v = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** v) override {
    if (v) *v = nullptr;
    OpenedDocument d;
    d.FileName = text::BstrToAnsi(FileName);
    d.ReadOnly = ReadOnly;
    std::ifstream in(win::ToNativePath(d.FileName), std::ios::binary);
    d.FileExisted = static_cast<bool>(in);
    if (in) d.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    opened.push_back(d);
    if (FAILED(addResult)) return addResult;
    auto doc = com::MakeCom<HostDocument>();
    documents.push_back(doc);
    if (v) *v = doc.CopyOut();
    return S_OK;
  }
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument*) override { return S_OK; }
  HRESULT get_ItemByRTID(LONG, IVEKDocument** v) override {
    if (v) *v = nullptr;
    return S_OK;
  }

  HRESULT addResult = S_OK;
  std::vector<OpenedDocument> opened;
  // The documents Add made; the collection holds one reference to each.
  std::vector<com::ComPtr<HostDocument>> documents;
};

class HostApp final : public FakeDispatch<IVEKApplication> {
 public:
  HostApp() : docs(com::MakeCom<HostDocuments>()) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, IID_IVEKApplication, ppv); }

  // Host getters that fail, by name ("get_Name", "get_Documents", ...).
  std::map<std::string, HRESULT> failures;
  com::ComPtr<HostDocuments> docs;
  com::ComPtr<IDispatch> active;
  com::ComPtr<IDispatch> global;
  std::string name = "VEK Host";

  HRESULT get_ActiveDocument(IDispatch** v) override { return Give("get_ActiveDocument", active.Get(), v); }
  HRESULT get_Documents(IVEKDocuments** v) override {
    return Give<IVEKDocuments>("get_Documents", docs.Get(), v);
  }
  HRESULT get_GlobalData(IDispatch** v) override { return Give("get_GlobalData", global.Get(), v); }
  HRESULT get_Name(BSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (HRESULT hr = Failure("get_Name"); FAILED(hr)) return hr;
    *v = text::AnsiToBstr(name);
    return S_OK;
  }

  HRESULT get_Application(IVEKApplication** v) override { return Null(v); }
  HRESULT get_Caption(BSTR* v) override { return Null(v); }
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_DefaultFilePath(BSTR* v) override { return Null(v); }
  HRESULT put_DefaultFilePath(BSTR) override { return S_OK; }
  HRESULT get_FullName(BSTR* v) override { return Null(v); }
  HRESULT get_Height(LONG* v) override { return Zero(v); }
  HRESULT put_Height(LONG) override { return S_OK; }
  HRESULT get_Interactive(VARIANT_BOOL* v) override { return Zero(v); }
  HRESULT put_Interactive(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Left(LONG* v) override { return Zero(v); }
  HRESULT put_Left(LONG) override { return S_OK; }
  HRESULT get_Parent(IDispatch** v) override { return Null(v); }
  HRESULT get_Path(BSTR* v) override { return Null(v); }
  HRESULT get_StatusBar(BSTR* v) override { return Null(v); }
  HRESULT put_StatusBar(BSTR) override { return S_OK; }
  HRESULT get_Top(LONG* v) override { return Zero(v); }
  HRESULT put_Top(LONG) override { return S_OK; }
  HRESULT get_Visible(VARIANT_BOOL* v) override { return Zero(v); }
  HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Width(LONG* v) override { return Zero(v); }
  HRESULT put_Width(LONG) override { return S_OK; }
  HRESULT Help(BSTR, LONG) override { return S_OK; }
  HRESULT Quit() override { return S_OK; }
  HRESULT Undo() override { return S_OK; }
  HRESULT ActivateDocument(IDispatch*) override { return S_OK; }
  HRESULT Error(BSTR) override { return S_OK; }
  HRESULT SetProgress(LONG, LONG) override { return S_OK; }
  HRESULT Progress(BSTR) override { return S_OK; }
  HRESULT get_ProjectData(IDispatch** v) override { return Null(v); }
  HRESULT get_CurrentParamSet(BSTR* v) override { return Null(v); }
  HRESULT put_CurrentParamSet(BSTR) override { return S_OK; }
  HRESULT get_ElectricModel(IDispatch** v) override { return Null(v); }
  HRESULT get_Plugins(IDispatch** v) override { return Null(v); }
  HRESULT get_ObjectChangeParamFilter(IDispatch** v) override { return Null(v); }
  HRESULT get_TechSpaces(IDispatch** v) override { return Null(v); }
  HRESULT get_SnapShots(IDispatch** v) override { return Null(v); }
  HRESULT get_PBChangeParamFilter(BSTR* v) override { return Null(v); }
  HRESULT put_PBChangeParamFilter(BSTR) override { return S_OK; }

 private:
  HRESULT Failure(const std::string& call) const {
    auto it = failures.find(call);
    return it == failures.end() ? S_OK : it->second;
  }
  template <class T>
  HRESULT Give(const std::string& call, T* object, T** v) {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (HRESULT hr = Failure(call); FAILED(hr)) return hr;
    if (object) object->AddRef();
    *v = object;
    return S_OK;
  }
  template <class T>
  static HRESULT Null(T** v) {
    if (v) *v = nullptr;
    return S_OK;
  }
  template <class T>
  static HRESULT Zero(T* v) {
    if (v) *v = 0;
    return S_OK;
  }
};

}  // namespace wintest
