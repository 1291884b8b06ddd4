#pragma once
// The host application's objects as the program implements them over its own
// scheme windows: the application (for the data module's wrapper) and the
// documents collection with its script face.
#include "common/imports/VEKApp.h"
#include "common/imports/VEKAppInert.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

// The wrapper asks for IVEKApplication only; the object answers no IDispatch of its own.
class TNUVOAppImpl final
    : public TInertVEKApplication<
          com::TDispatchObject<com::TPlainCount, com::Answers<IVEKApplication, IID_IUnknown, IID_IVEKApplication>>> {
 public:
  TNUVOAppImpl() = default;

  HRESULT get_ActiveDocument(IDispatch** Value) override;
  HRESULT get_Documents(IVEKDocuments** Value) override;
  HRESULT get_FullName(BSTR* Value) override;

 private:
  ~TNUVOAppImpl() override = default;
};

class TNUVODocuments final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<IVEKDocuments, IID_IUnknown, IID_IDispatch, IID_IVEKDocuments>> {
 public:
  // These ids are tied to the order of the name table in GetIDsOfNames; a new member needs its id,
  // its name at the matching place, the loop bound there and a case in Invoke.
  static constexpr DISPID kCount = 1, kItem = 2, kAdd = 3, kClose = 4;

  TNUVODocuments() = default;

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Item(VARIANT Index, IVEKDocument** Value) override;
  HRESULT get__NewEnum(IUnknown** Value) override;
  HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** Value) override;
  // Saving and loading a configuration report success without touching the file named.
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument* Document) override;
  HRESULT get_ItemByRTID(LONG, IVEKDocument** Value) override;


 private:
  ~TNUVODocuments() override = default;
};
