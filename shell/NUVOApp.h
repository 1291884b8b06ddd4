#pragma once
// The host application's objects as the program implements them over its own
// scheme windows: the application (for the data module's wrapper) and the
// documents collection with its script face.
#include "common/imports/VEKApp.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

// The wrapper asks for IVEKApplication only; the object answers no IDispatch of its own.
class TNUVOAppImpl final
    : public com::TDispatchObject<com::TPlainCount, com::Answers<IVEKApplication, IID_IUnknown, IID_IVEKApplication>> {
 public:
  TNUVOAppImpl() = default;

  HRESULT get_ActiveDocument(IDispatch** Value) override;
  HRESULT get_Application(IVEKApplication** Value) override { return Null(Value); }
  HRESULT get_Caption(BSTR* Value) override { return Null(Value); }
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_DefaultFilePath(BSTR* Value) override { return Null(Value); }
  HRESULT put_DefaultFilePath(BSTR) override { return S_OK; }
  HRESULT get_Documents(IVEKDocuments** Value) override;
  HRESULT get_FullName(BSTR* Value) override;
  HRESULT get_Height(LONG* Value) override { return Zero(Value); }
  HRESULT put_Height(LONG) override { return S_OK; }
  HRESULT get_Interactive(VARIANT_BOOL* Value) override { return Zero(Value); }
  HRESULT put_Interactive(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Left(LONG* Value) override { return Zero(Value); }
  HRESULT put_Left(LONG) override { return S_OK; }
  HRESULT get_Name(BSTR* Value) override { return Null(Value); }
  HRESULT get_Parent(IDispatch** Value) override { return Null(Value); }
  HRESULT get_Path(BSTR* Value) override { return Null(Value); }
  HRESULT get_StatusBar(BSTR* Value) override { return Null(Value); }
  HRESULT put_StatusBar(BSTR) override { return S_OK; }
  HRESULT get_Top(LONG* Value) override { return Zero(Value); }
  HRESULT put_Top(LONG) override { return S_OK; }
  HRESULT get_Visible(VARIANT_BOOL* Value) override { return Zero(Value); }
  HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Width(LONG* Value) override { return Zero(Value); }
  HRESULT put_Width(LONG) override { return S_OK; }
  HRESULT Help(BSTR, LONG) override { return S_OK; }
  HRESULT Quit() override { return S_OK; }
  HRESULT Undo() override { return S_OK; }
  HRESULT ActivateDocument(IDispatch*) override { return S_OK; }
  HRESULT Error(BSTR) override { return S_OK; }
  HRESULT SetProgress(LONG, LONG) override { return S_OK; }
  HRESULT Progress(BSTR) override { return S_OK; }
  HRESULT get_GlobalData(IDispatch** Value) override { return Null(Value); }
  HRESULT get_ProjectData(IDispatch** Value) override { return Null(Value); }
  HRESULT get_CurrentParamSet(BSTR* Value) override { return Null(Value); }
  HRESULT put_CurrentParamSet(BSTR) override { return S_OK; }
  HRESULT get_ElectricModel(IDispatch** Value) override { return Null(Value); }
  HRESULT get_Plugins(IDispatch** Value) override { return Null(Value); }
  HRESULT get_ObjectChangeParamFilter(IDispatch** Value) override { return Null(Value); }
  HRESULT get_TechSpaces(IDispatch** Value) override { return Null(Value); }
  HRESULT get_SnapShots(IDispatch** Value) override { return Null(Value); }
  HRESULT get_PBChangeParamFilter(BSTR* Value) override { return Null(Value); }
  HRESULT put_PBChangeParamFilter(BSTR) override { return S_OK; }

 private:
  ~TNUVOAppImpl() override = default;
  // The getters of no effect still write a defined value: the caller may not
  // have set it.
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

class TNUVODocuments final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<IVEKDocuments, IID_IUnknown, IID_IDispatch, IID_IVEKDocuments>> {
 public:
  static constexpr DISPID kCount = 1, kItem = 2, kAdd = 3, kClose = 4;

  TNUVODocuments() = default;

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Item(VARIANT Index, IVEKDocument** Value) override;
  HRESULT get__NewEnum(IUnknown** Value) override;
  HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** Value) override;
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument* Document) override;
  HRESULT get_ItemByRTID(LONG, IVEKDocument** Value) override;


 private:
  ~TNUVODocuments() override = default;
};
