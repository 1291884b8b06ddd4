#pragma once
// The wrapper of the host application object: holds the connected
// application, answers the few properties the runtime reads, and carries the
// sixteen document events on closures. Connected to a host object that offers
// the events' connection point, its sink turns the host's Invoke calls into
// closure calls; a host without one (the stand-alone program) calls the
// closures itself.
#include <functional>

#include "common/imports/VEKApp.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/vcl/Components.h"

using TVEKDocEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc)>;
using TVEKDocUIEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* DocEventInfo)>;
using TVEKDocPopupEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, VARIANT_BOOL* Popup)>;
using TVEKDocObjectShowHintEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject,
                                                      BSTR* HintStr, VARIANT_BOOL* CanShow)>;
using TVEKDocNavigateEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, BSTR* FileName, BSTR PageName,
                                                BSTR ViewIdent, VARIANT_BOOL* Perform)>;
using TVEKDocObjectEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject)>;
using TVEKDocObjectChangeParamEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* VEKObject,
                                                         BSTR ParamName, LONG ParamIndex, BSTR ParamValue)>;
using TVEKDocPageChangeEvent = std::function<void(vcl::TObject* Sender, IDispatch* Doc, IDispatch* Page)>;

class TVEKAppEventSink;

class TVEKApplication : public vcl::TComponent {
 public:
  explicit TVEKApplication(vcl::TComponent* AOwner);
  ~TVEKApplication() override;

  // The wrapper connects only when told to.
  bool AutoConnect() const { return false; }

  // Disconnects first, then holds its own reference to app and, when app
  // offers the events' connection point, advises its sink there. A caller
  // handing over its creation reference releases it afterwards.
  void ConnectTo(IVEKApplication* app);
  // Unadvises the sink and releases the application.
  void Disconnect();
  IVEKApplication* DefaultInterface() const { return app_.Get(); }
  // Whether the sink is advised on the application's connection point.
  bool EventsConnected() const { return cookie_ != 0; }

  // Each answers null (or the empty text) without an application or when
  // the host's getter fails.
  com::ComPtr<IDispatch> ActiveDocument() const;
  com::ComPtr<IVEKDocuments> Documents() const;
  AnsiString Name() const;
  com::ComPtr<IDispatch> GlobalData() const;

  // The events. Sender is whoever raises them (this wrapper for the host's
  // events); var parameters are pointers the handler may write through.
  TVEKDocUIEvent OnDocClick;
  TVEKDocUIEvent OnDocRightClick;
  TVEKDocUIEvent OnDocDblClick;
  TVEKDocUIEvent OnDocKeyPress;
  TVEKDocPopupEvent OnDocPopup;
  TVEKDocObjectShowHintEvent OnDocObjectShowHint;
  TVEKDocNavigateEvent OnDocNavigate;
  TVEKDocObjectEvent OnDocObjectEnter;
  TVEKDocObjectEvent OnDocObjectLeave;
  TVEKDocEvent OnDocSelectViews;
  TVEKDocObjectChangeParamEvent OnDocObjectChangeParam;
  TVEKDocEvent OnDocOpened;
  TVEKDocEvent OnBeforeDocDestroy;
  TVEKDocEvent OnDocActivate;
  TVEKDocEvent OnDocDeactivate;
  TVEKDocPageChangeEvent OnDocPageChange;

  // The host's Invoke on the events' dispinterface; the sink hands it here.
  HRESULT InvokeEvent(DISPID dispid, DISPPARAMS* params);

 private:
  com::ComPtr<IVEKApplication> app_;
  com::ComPtr<IConnectionPoint> point_;
  com::ComPtr<TVEKAppEventSink> sink_;
  DWORD cookie_ = 0;
};
