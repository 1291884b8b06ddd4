#pragma once
// The host application's automation objects as the map host program keeps
// them: the application with its documents collection and the connection
// point of its document events, and the documents it opened. Scripts reach
// them by name; the plug-in's runtime through their tables.
#include <functional>
#include <string>
#include <vector>

#include "common/imports/VEKApp.h"
#include "common/imports/VEKAppInert.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/text/Ansi.h"

namespace maphost {
// A member a script reaches by name: its DISPID is its place in the table + 1.
struct THostMember {
  const char* Name;
  WORD Kinds;
  int MinArgs, MaxArgs;
};

// The IDispatch of the host's objects over a member table; names compare
// without regard to case, as the host's automation does.
HRESULT LookUpMembers(const std::vector<THostMember>& members, LPOLESTR* names, UINT count, DISPID* ids);
using THostCall = std::function<HRESULT(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result)>;
HRESULT InvokeMember(const std::vector<THostMember>& members, DISPID id, WORD flags, DISPPARAMS* params,
                     VARIANT* result, UINT* argErr, const THostCall& call);

template <class Count, class... Faces>
class THostDispatch : public com::TDispatchObject<Count, Faces...> {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return LookUpMembers(Members(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    return InvokeMember(Members(), id, flags, params, result, argErr,
                        [this](DISPID d, const std::vector<VARIANT*>& a, VARIANT* r) { return Call(d, a, r); });
  }

 protected:
  virtual const std::vector<THostMember>& Members() const = 0;
  // Member id (1-based) with its arguments in call order.
  virtual HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) = 0;
};

// An object an event hands over (event info, map object, page): a name and
// a few values scripts read.
class THostObject final : public THostDispatch<com::TPlainCount, com::Answers<IDispatch, IID_IUnknown, IID_IDispatch>> {
 public:
  THostObject(AnsiString name, LONG key, LONG x, LONG y) : name_(std::move(name)), key_(key), x_(x), y_(y) {}

 protected:
  const std::vector<THostMember>& Members() const override;
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override;

 private:
  AnsiString name_;
  LONG key_ = 0, x_ = 0, y_ = 0;
};

class THostApplication;

class THostDocument final
    : public THostDispatch<com::TPlainCount, com::Answers<IVEKDocument, IID_IUnknown, IID_IDispatch, IID_IVEKDocument>> {
 public:
  THostDocument(THostApplication* app, AnsiString fileName, bool readOnly);

  const AnsiString& FileName() const { return fileName_; }
  AnsiString Name() const;
  // The application is going: the document no longer reaches it.
  void Detach() { app_ = nullptr; }

  HRESULT get_Application(IVEKApplication** Value) override;
  HRESULT get_Parent(IDispatch** Value) override;
  HRESULT get_FullName(BSTR* Value) override;
  HRESULT get_Path(BSTR* Value) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* Value) override;
  HRESULT get_Saved(VARIANT_BOOL* Value) override;
  HRESULT put_Saved(VARIANT_BOOL Value) override;
  HRESULT Activate() override;
  HRESULT Close(VARIANT_BOOL SaveChanges) override;
  HRESULT Save() override { return S_OK; }
  HRESULT SaveAs(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* Value) override;

 protected:
  const std::vector<THostMember>& Members() const override;
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override;

 private:
  THostApplication* app_;
  AnsiString fileName_;
  bool readOnly_ = false;
  bool saved_ = true;
};

class THostDocuments final
    : public THostDispatch<com::TPlainCount, com::Answers<IVEKDocuments, IID_IUnknown, IID_IDispatch, IID_IVEKDocuments>> {
 public:
  explicit THostDocuments(THostApplication* app) : app_(app) {}
  void Detach() { app_ = nullptr; }

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Item(VARIANT Index, IVEKDocument** Value) override;
  HRESULT get__NewEnum(IUnknown** Value) override;
  HRESULT Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** Value) override;
  HRESULT SaveConfig(BSTR) override { return S_OK; }
  HRESULT LoadConfig(BSTR) override { return S_OK; }
  HRESULT Close(IVEKDocument* Document) override;
  HRESULT get_ItemByRTID(LONG RTID, IVEKDocument** Value) override;

 protected:
  const std::vector<THostMember>& Members() const override;
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override;

 private:
  THostApplication* app_;
};

// What the host's window does when the documents change.
struct THostWindowHooks {
  std::function<void()> DocumentsChanged;
  std::function<AnsiString()> Caption;
};

// Its out-pointers must be given: a null one is E_POINTER, as COM asks.
class THostApplication final
    : public TInertVEKApplication<
          THostDispatch<com::TPlainCount, com::Answers<IVEKApplication, IID_IUnknown, IID_IDispatch, IID_IVEKApplication>,
                        com::Answers<IConnectionPointContainer, IID_IConnectionPointContainer>>,
          E_POINTER> {
 public:
  explicit THostApplication(THostWindowHooks hooks);

  // Opens a document: it joins the collection, becomes the active one, and
  // OnDocOpened and OnDocActivate are raised.
  com::ComPtr<THostDocument> Open(const AnsiString& fileName, bool readOnly);
  // OnBeforeDocDestroy, then the document leaves; the next one becomes active.
  void CloseDocument(THostDocument* doc);
  void CloseAll();
  // OnDocDeactivate for the old, OnDocActivate for the new.
  void ActivateDocument(THostDocument* doc);
  THostDocument* Active() const { return active_; }
  const std::vector<com::ComPtr<THostDocument>>& Documents() const { return documents_; }
  int IndexOf(const IVEKDocument* doc) const;
  THostDocuments* DocumentsObject() const { return documentsObject_.Get(); }
  // The host is going: sinks are let go and the objects no longer reach it.
  void Shutdown();

  // The document events, raised on every advised sink: arguments in the
  // event's order; by-reference ones are written back by the sinks and read
  // back here. Each answers the text of what came back ("" for none).
  std::string RaiseUI(DISPID event, const char* info, LONG key = 0, LONG x = 0, LONG y = 0);
  std::string RaisePopup(bool& popup);
  std::string RaiseObjectShowHint(AnsiString& hint, bool& canShow);
  std::string RaiseNavigate(AnsiString& fileName, const AnsiString& pageName, const AnsiString& viewIdent,
                            bool& perform);
  std::string RaiseObject(DISPID event, const char* objectName);
  std::string RaiseObjectChangeParam(const AnsiString& paramName, LONG paramIndex, const AnsiString& paramValue);
  std::string RaisePageChange(const char* pageName);
  std::string RaisePlain(DISPID event, THostDocument* doc = nullptr);
  size_t SinkCount() const { return point_ ? point_->SinkCount() : 0; }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  HRESULT get_ActiveDocument(IDispatch** Value) override;
  HRESULT get_Application(IVEKApplication** Value) override;
  HRESULT get_Caption(BSTR* Value) override;
  HRESULT get_Documents(IVEKDocuments** Value) override;
  HRESULT get_FullName(BSTR* Value) override;
  HRESULT get_Name(BSTR* Value) override;
  HRESULT get_Path(BSTR* Value) override;
  HRESULT get_Visible(VARIANT_BOOL* Value) override;
  HRESULT ActivateDocument(IDispatch* Document) override;

 protected:
  const std::vector<THostMember>& Members() const override;
  HRESULT Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) override;

 private:
  ~THostApplication() override;
  // args in the event's order; reversed into the array order here.
  void Fire(DISPID event, std::vector<VARIANT>& args);
  void Changed();

  THostWindowHooks hooks_;
  com::ComPtr<com::TConnectionPoint> point_;
  com::ComPtr<THostDocuments> documentsObject_;
  std::vector<com::ComPtr<THostDocument>> documents_;
  THostDocument* active_ = nullptr;
};
}  // namespace maphost
