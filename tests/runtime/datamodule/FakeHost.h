#pragma once
// A host application object for the data module's tests: answers the getters
// the runtime calls, offers the events' connection point and records what
// the documents collection was asked to open.
#include <string>
#include <string_view>
#include <vector>

#include "common/imports/VEKApp.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/text/Ansi.h"

namespace dmtest {

// A document, event info, object or page: a probe that also answers the
// interfaces the host hands out.
class FakeHostObject final : public IDispatch {
 public:
  explicit FakeHostObject(std::string name) : name_(std::move(name)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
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
  // "Name" is DISPID 1: scripts read it to tell the objects apart.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!ids || count == 0) return E_INVALIDARG;
    bool known = names && names[0] && std::u16string_view(names[0]) == u"Name";
    ids[0] = known ? 1 : DISPID_UNKNOWN;
    return known ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = text::AnsiToBstr(name_);
    }
    return S_OK;
  }
  LONG Refs() const { return refs_; }

 private:
  ~FakeHostObject() = default;
  LONG refs_ = 1;
  std::string name_;
};

// The documents collection: Add records the file names it was given.
class FakeDocuments final : public IVEKDocuments {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IVEKDocuments) return E_NOINTERFACE;
    *ppv = static_cast<IVEKDocuments*>(this);
    AddRef();
    return S_OK;
  }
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
  HRESULT get_Count(LONG* v) override {
    if (v) *v = static_cast<LONG>(opened_.size());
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
  HRESULT Add(BSTR FileName, int16_t, IVEKDocument** v) override {
    opened_.push_back(text::BstrToAnsi(FileName));
    if (v) *v = nullptr;
    return S_OK;
  }
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument*) override { return S_OK; }
  HRESULT get_ItemByRTID(LONG, IVEKDocument** v) override {
    if (v) *v = nullptr;
    return S_OK;
  }
  const std::vector<std::string>& Opened() const { return opened_; }
  LONG Refs() const { return refs_; }

 private:
  ~FakeDocuments() = default;
  LONG refs_ = 1;
  std::vector<std::string> opened_;
};

class FakeHostApp final : public IVEKApplication, public IConnectionPointContainer {
 public:
  explicit FakeHostApp(bool offerEvents = true) : documents_(com::MakeCom<FakeDocuments>()) {
    if (offerEvents)
      point_ = com::ComPtr<com::TConnectionPoint>::Adopt(
          new com::TConnectionPoint(static_cast<IConnectionPointContainer*>(this), DIID_IVEKAppEvents));
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVEKApplication)
      *ppv = static_cast<IVEKApplication*>(this);
    else if (riid == IID_IConnectionPointContainer && point_)
      *ppv = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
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
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT get_ActiveDocument(IDispatch** v) override {
    if (!v) return E_POINTER;
    *v = active_.CopyOut();
    return S_OK;
  }
  HRESULT get_Application(IVEKApplication** v) override { return Null(v); }
  HRESULT get_Caption(BSTR* v) override { return Null(v); }
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_DefaultFilePath(BSTR* v) override { return Null(v); }
  HRESULT put_DefaultFilePath(BSTR) override { return S_OK; }
  HRESULT get_Documents(IVEKDocuments** v) override {
    if (!v) return E_POINTER;
    *v = documents_.CopyOut();
    return S_OK;
  }
  HRESULT get_FullName(BSTR* v) override { return Null(v); }
  HRESULT get_Height(LONG* v) override { return Zero(v); }
  HRESULT put_Height(LONG) override { return S_OK; }
  HRESULT get_Interactive(VARIANT_BOOL* v) override { return Zero(v); }
  HRESULT put_Interactive(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Left(LONG* v) override { return Zero(v); }
  HRESULT put_Left(LONG) override { return S_OK; }
  HRESULT get_Name(BSTR* v) override {
    if (!v) return E_POINTER;
    *v = text::AnsiToBstr("FakeHost");
    return S_OK;
  }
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
  HRESULT get_GlobalData(IDispatch** v) override { return Null(v); }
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

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
    if (!cp) return E_POINTER;
    *cp = nullptr;
    if (!point_ || riid != DIID_IVEKAppEvents) return CONNECT_E_NOCONNECTION;
    *cp = point_.CopyOut();
    return S_OK;
  }

  // Raises an event on every advised sink; args in array order (last parameter first).
  void Fire(DISPID dispid, std::vector<VARIANT> args) {
    if (point_) point_->Fire(dispid, args.data(), static_cast<UINT>(args.size()));
  }
  size_t Sinks() const { return point_ ? point_->SinkCount() : 0; }
  LONG Refs() const { return refs_; }
  const std::vector<std::string>& Opened() const { return documents_->Opened(); }
  void SetActiveDocument(IDispatch* doc) { active_ = doc; }

 private:
  ~FakeHostApp() {
    if (point_) point_->Detach();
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

  LONG refs_ = 1;
  com::ComPtr<com::TConnectionPoint> point_;
  com::ComPtr<FakeDocuments> documents_;
  com::ComPtr<IDispatch> active_;
};

}  // namespace dmtest
