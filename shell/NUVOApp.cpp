/*
 * Answers automation calls about the running program: its path, its active document and the
 * collection of open documents. Nothing is cached here: the collection reads the main window's MDI
 * children on each call, so an index holds only until a window opens or closes. Late-bound script
 * calls enter through GetIDsOfNames and Invoke, which checks the arguments and then forwards to
 * the typed methods. Those methods answer S_OK with a null result when there is nothing to give,
 * and keep E_POINTER for a null result pointer.
 */
#include "shell/NUVOApp.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#include "runtime/objects/ScriptObject.h"
#include "runtime/objects/VariantRoutines.h"
#include "shell/UVekApp.h"
#include "shell/UVekForm.h"

namespace {
// Scheme windows in the main window's MDI order; none without a main window.
int SchemeCount() { return VEKApp ? VEKApp->MDIChildCount() : 0; }
// Null also for an MDI child of another class, so callers test the result even when the index is
// within SchemeCount.
TVekForm* SchemeAt(int i) { return VEKApp ? dynamic_cast<TVekForm*>(VEKApp->MDIChildren(i)) : nullptr; }

// COM guarantees a stable pointer only for IUnknown: two interfaces of one object may have
// different addresses, so objects are compared through this.
com::ComPtr<IUnknown> Identity(IUnknown* p) {
  com::ComPtr<IUnknown> id;
  if (p) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(id.ReleaseAndGetAddressOf()));
  return id;
}

com::ComPtr<IVEKDocument> AsDocument(IDispatch* d) {
  com::ComPtr<IVEKDocument> doc;
  if (d) d->QueryInterface(IID_IVEKDocument, reinterpret_cast<void**>(doc.ReleaseAndGetAddressOf()));
  return doc;
}

// A document as a script gets it: its dispatch face, or an empty answer for none.
void AnswerDocument(VARIANT* result, IVEKDocument* doc) {
  if (!result) return;
  com::ComPtr<IDispatch> d(doc);
  // Detach gives up d's reference, so leaving the function does not release it.
  if (d)
    SetVariantDispatch(result, d.Detach());
  else
    ClearVariant(result);
}
}  // namespace

// ----- TNUVOAppImpl -----


HRESULT TNUVOAppImpl::get_ActiveDocument(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  if (!VEKApp || VEKApp->MDIChildCount() == 0) return S_OK;
  if (auto* form = dynamic_cast<TVekForm*>(VEKApp->ActiveMDIChild())) *Value = form->DocumentDispatch().Detach();
  return S_OK;
}

HRESULT TNUVOAppImpl::get_Documents(IVEKDocuments** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  if (!VEKApp || !VEKApp->Documents) return S_OK;
  // The comma drops the QueryInterface result: a failure shows only as a null Value beside S_OK.
  return VEKApp->Documents->QueryInterface(IID_IVEKDocuments, reinterpret_cast<void**>(Value)), S_OK;
}

HRESULT TNUVOAppImpl::get_FullName(BSTR* Value) {
  if (!Value) return E_POINTER;
  *Value = text::AnsiToBstr(win::ProgramPath());
  return S_OK;
}

// ----- TNUVODocuments -----


HRESULT TNUVODocuments::get_Count(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = SchemeCount();
  return S_OK;
}

HRESULT TNUVODocuments::get_Item(VARIANT Index, IVEKDocument** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  int32_t i = 0;
  if (!VariantToInt(Index, i)) return S_OK;
  int count = SchemeCount();
  if (i < 0 || i >= count) return S_OK;
  // Items count from the far end of the MDI order: with three windows, Item 0 is MDI child 2 and
  // Item 2 is MDI child 0.
  if (TVekForm* form = SchemeAt(count - 1 - i)) *Value = AsDocument(form->DocumentDispatch().Get()).Detach();
  return S_OK;
}

HRESULT TNUVODocuments::get__NewEnum(IUnknown** Value) {
  if (Value) *Value = nullptr;
  return S_OK;
}

HRESULT TNUVODocuments::get_ItemByRTID(LONG, IVEKDocument** Value) {
  if (Value) *Value = nullptr;
  return S_OK;
}

HRESULT TNUVODocuments::Add(BSTR FileName, int16_t, IVEKDocument** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  AnsiString path = text::BstrToAnsi(FileName);
  if (!VEKApp || !win::FileExists(path)) return S_OK;
  // The document of the window this call opened, not whatever is first now.
  com::ComPtr<IUnknown> guard(static_cast<IVEKDocuments*>(this));
  if (TVekForm* form = VEKApp->OpenScheme(path)) *Value = AsDocument(form->DocumentDispatch().Get()).Detach();
  return S_OK;
}

HRESULT TNUVODocuments::Close(IVEKDocument* Document) {
  if (!VEKApp || !Document) return S_OK;
  com::ComPtr<IUnknown> wanted = Identity(Document);
  bool closed = false;
  for (int i = 0; i < SchemeCount(); ++i) {
    TVekForm* form = SchemeAt(i);
    if (!form) continue;
    com::ComPtr<IDispatch> doc = form->DocumentDispatch();
    if (doc && Identity(doc.Get()) == wanted) {
      // Here i is the MDI index, not the reversed one get_Item takes. The loop stops after the
      // close because the list it walks has changed.
      VEKApp->CloseScheme(i);
      closed = true;
      break;
    }
  }
  // VEKApp is tested again since the close ran in between; the menu is left alone when no window
  // matched.
  if (closed && VEKApp) VEKApp->RebuildWindowMenu();
  return S_OK;
}


HRESULT TNUVODocuments::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
  AnsiString name = text::WideToAnsi(rgszNames[0] ? std::u16string_view(rgszNames[0]) : std::u16string_view());
  // The order fixes the ids, position plus one: "Add" at 2 gives 3. It must agree with the
  // constants Invoke switches on.
  static const char* const names[] = {"Count", "Item", "Add", "Close"};
  rgDispId[0] = DISPID_UNKNOWN;
  for (DISPID i = 0; i < 4; ++i)
    if (name == names[i]) rgDispId[0] = i + 1;
  // Names after the first would be argument names, and none are supported.
  for (UINT i = 1; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  return S_OK;
}

HRESULT TNUVODocuments::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT* argErr) {
  TCallContext call(id, flags, params, result, argErr);
  // Script calls may close the window whose document they hold: stay alive.
  com::ComPtr<IUnknown> guard(static_cast<IVEKDocuments*>(this));
  try {
    switch (id) {
      case kCount: {
        if (call.Count() != 0 || !(flags & DISPATCH_PROPERTYGET)) return call.BadParamCount();
        LONG n = 0;
        get_Count(&n);
        SetVariantInt(result, n);
        return S_OK;
      }
      case kItem: {
        if (call.Count() != 1 || !(flags & DISPATCH_PROPERTYGET)) return call.BadParamCount();
        int32_t i = 0;
        // Checked here so that a script gets a type mismatch, where get_Item alone would answer
        // null.
        if (!call.Int(0, i)) return call.TypeMismatch();
        com::ComPtr<IVEKDocument> doc;
        get_Item(call.Arg(0), doc.ReleaseAndGetAddressOf());
        AnswerDocument(result, doc.Get());
        return S_OK;
      }
      case kAdd: {
        // Both arguments are required, though the second is never read.
        if (call.Count() != 2 || !(flags & DISPATCH_METHOD)) return call.BadParamCount();
        if (!call.IsString(0)) return call.TypeMismatch();
        BSTR name = ScriptValue(call.Arg(0)).bstrVal;
        com::ComPtr<IVEKDocument> doc;
        Add(name, 0, doc.ReleaseAndGetAddressOf());
        AnswerDocument(result, doc.Get());
        return S_OK;
      }
      case kClose: {
        if (call.Count() != 1 || !(flags & DISPATCH_METHOD)) return call.BadParamCount();
        if (!call.IsDispatch(0)) return call.TypeMismatch();
        // The temporary holds its reference until Close returns. An object that is no document
        // becomes null, which Close ignores.
        Close(AsDocument(call.Dispatch(0)).Get());
        ClearVariant(result);
        return S_OK;
      }
      default:
        SetVariantInt(result, 0);
        return S_OK;
    }
  } catch (...) {
    // C++ exceptions must not cross the COM boundary, so they end here as an HRESULT.
    return DISP_E_EXCEPTION;
  }
}
