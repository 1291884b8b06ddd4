#pragma once
// The members of the host application's interface that an implementation
// answers without effect: setters and commands do nothing, getters give a
// null or 0. An application object derives from it over its COM base and
// overrides what it really answers. NullOut is what a getter answers for a
// null out-pointer.
#include "common/imports/VEKApp.h"

template <class Base, HRESULT NullOut = S_OK>
class TInertVEKApplication : public Base {
 public:
  HRESULT get_ActiveDocument(IDispatch** Value) override { return Null(Value); }
  HRESULT get_Application(IVEKApplication** Value) override { return Null(Value); }
  HRESULT get_Caption(BSTR* Value) override { return Null(Value); }
  HRESULT put_Caption(BSTR) override { return S_OK; }
  HRESULT get_DefaultFilePath(BSTR* Value) override { return Null(Value); }
  HRESULT put_DefaultFilePath(BSTR) override { return S_OK; }
  HRESULT get_Documents(IVEKDocuments** Value) override { return Null(Value); }
  HRESULT get_FullName(BSTR* Value) override { return Null(Value); }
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

 protected:
  TInertVEKApplication() = default;
  ~TInertVEKApplication() override = default;

  // The getters of no effect still write a defined value: the caller may not have set it.
  template <class T>
  static HRESULT Null(T** v) {
    if (!v) return NullOut;
    *v = nullptr;
    return S_OK;
  }
  template <class T>
  static HRESULT Zero(T* v) {
    if (!v) return NullOut;
    *v = 0;
    return S_OK;
  }
};
