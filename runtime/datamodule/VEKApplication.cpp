/*
 * Turns the events a host application fires over COM into calls of closures. ConnectTo finds the
 * host's connection point and advises a sink there; each Invoke then passes through the sink to
 * InvokeEvent, which checks the parameter count, reads the parameters through TEventArgs and
 * raises the closure of that event. The sink points back at the wrapper without owning it, so
 * Disconnect has to detach it before the wrapper goes. The getters ask the host anew at each call.
 */
#include "runtime/datamodule/VEKApplication.h"

#include <deque>

#include "platform/com/ComObject.h"
#include "runtime/objects/VariantRoutines.h"

// The sink the wrapper advises on the host's connection point. It outlives
// the wrapper when the host keeps it: then it answers every call with S_OK.
class TVEKAppEventSink final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<IDispatch, IID_IUnknown, IID_IDispatch, DIID_IVEKAppEvents>> {
 public:
  explicit TVEKAppEventSink(TVEKApplication* owner) : owner_(owner) {}

  // Cuts the back pointer and leaves the reference count alone, since the host may still hold the
  // sink.
  void Detach() { owner_ = nullptr; }

  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO*, UINT*) override {
    // The result is emptied before the first return, so it is a valid VARIANT on every path.
    if (pVarResult) VariantInit(pVarResult);
    if (!owner_) return S_OK;
    DISPPARAMS none;
    if (!pDispParams) pDispParams = &none;
    // A count without an array would make TEventArgs index a null pointer.
    if (pDispParams->cArgs && !pDispParams->rgvarg) return E_INVALIDARG;
    // The handlers swallow script failures; nothing else may reach the host.
    try {
      return owner_->InvokeEvent(dispIdMember, pDispParams);
    } catch (...) {
      return DISP_E_EXCEPTION;
    }
  }

 private:
  ~TVEKAppEventSink() override = default;
  // Not owned; null after Detach.
  TVEKApplication* owner_;
};

namespace {

// The parameters of one event in the host's order, and the places var
// parameters are written to. A value where a reference was expected is
// written to a local copy the host never sees.
class TEventArgs {
 public:
  explicit TEventArgs(DISPPARAMS* params) : params_(params) {}

  UINT Count() const { return params_->cArgs; }

  // The pointer is borrowed. A VT_DISPATCH value is lent as it is; a VT_UNKNOWN is queried for
  // IDispatch and the new reference is parked in a local that lives as long as the event. Other
  // types, and objects without IDispatch, give null.
  IDispatch* Object(UINT i) {
    const VARIANT& v = Value(i);
    if (v.vt == VT_DISPATCH) return v.pdispVal;
    if (v.vt != VT_UNKNOWN || !v.punkVal) return nullptr;
    VARIANT& local = Local();
    IDispatch* d = nullptr;
    if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) return nullptr;
    local.vt = VT_DISPATCH;
    local.pdispVal = d;
    return d;
  }

  // A BSTR is lent without a copy; another type is converted into a local, so the handler must not
  // keep the pointer after the event.
  BSTR Text(UINT i) {
    const VARIANT& v = Value(i);
    if (v.vt == VT_BSTR) return v.bstrVal;
    return *TextIn(Local(), v);
  }

  LONG Long(UINT i) {
    int32_t out = 0;
    VariantToInt(Value(i), out);
    return out;
  }

  // The parameter's type decides where the handler's answer lands. A by-reference BSTR, or a BSTR
  // inside a by-reference VARIANT, is the host's own slot. A by-reference VARIANT of another type
  // is converted in place: one holding the integer 5 holds text once this returns, even if the
  // handler writes nothing.
  BSTR* TextRef(UINT i) {
    VARIANT& v = At(i);
    if (v.vt == (VT_BYREF | VT_BSTR)) return v.pbstrVal;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
      VARIANT& target = *v.pvarVal;
      if (target.vt == VT_BSTR) return &target.bstrVal;
      // The host's variable becomes a string so the answer can be written back.
      com::Variant old(target);
      // The old value was copied first because the clear destroys it, and TextIn needs an empty
      // slot to write to.
      VariantClear(&target);
      return TextIn(target, *old);
    }
    return TextIn(Local(), com::Deref(v));
  }

  // Works as TextRef does: the host's own VARIANT_BOOL where there is one, a by-reference VARIANT
  // turned into a boolean in place, otherwise a local.
  VARIANT_BOOL* BoolRef(UINT i) {
    VARIANT& v = At(i);
    if (v.vt == (VT_BYREF | VT_BOOL)) return v.pboolVal;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
      VARIANT& target = *v.pvarVal;
      if (target.vt == VT_BOOL) return &target.boolVal;
      bool b = false;
      VariantToBool(target, b);
      VariantClear(&target);
      target.vt = VT_BOOL;
      // VARIANT_TRUE is -1, so the C++ truth value is mapped and not simply assigned, which would
      // store 1.
      target.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      return &target.boolVal;
    }
    bool b = false;
    VariantToBool(com::Deref(v), b);
    VARIANT& local = Local();
    local.vt = VT_BOOL;
    local.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return &local.boolVal;
  }

 private:
  // Parameter i in the host's order: the first is the last array element.
  VARIANT& At(UINT i) { return params_->rgvarg[params_->cArgs - 1 - i]; }
  // An in-parameter's value; one passed by reference is followed (a copy
  // that lives as long as the event).
  const VARIANT& Value(UINT i) {
    VARIANT& v = At(i);
    if (!(v.vt & VT_BYREF)) return v;
    VARIANT& local = Local();
    // A reference that cannot be followed counts as an empty parameter; the event still goes on.
    if (FAILED(VariantCopyInd(&local, &v))) VariantInit(&local);
    return local;
  }
  VARIANT& Local() {
    locals_.emplace_back();
    return *locals_.back().get();
  }
  // Writes over slot without freeing what it held, so callers pass a fresh local or a cleared
  // target. Empty and null values become a null BSTR, which COM takes as empty text.
  static BSTR* TextIn(VARIANT& slot, const VARIANT& from) {
    AnsiString text;
    if (from.vt != VT_EMPTY && from.vt != VT_NULL) text = VariantToText(from);
    slot.vt = VT_BSTR;
    slot.bstrVal = text.empty() ? nullptr : text::AnsiToBstr(text);
    return &slot.bstrVal;
  }

  DISPPARAMS* params_;
  // A deque, because emplace_back leaves references to earlier elements valid: Object and Text
  // still hold the one from Value when they ask for another local.
  std::deque<com::Variant> locals_;
};

// Calling an unset std::function would throw, so it is skipped. The arguments are evaluated before
// the check, so TextRef and BoolRef convert the host's variables even when no handler is set.
template <class F, class... A>
void Raise(const F& closure, A&&... args) {
  if (closure) closure(std::forward<A>(args)...);
}

}  // namespace

TVEKApplication::TVEKApplication(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {}

// The host may keep the sink longer than this object lives, so the sink must lose its pointer
// here.
TVEKApplication::~TVEKApplication() { Disconnect(); }

void TVEKApplication::ConnectTo(IVEKApplication* app) {
  Disconnect();
  if (!app) return;
  // Held before the events are tried: a host without the connection point still serves the
  // getters, with EventsConnected false.
  app_ = app;
  com::ComPtr<IConnectionPointContainer> container;
  if (FAILED(app->QueryInterface(IID_IConnectionPointContainer,
                                 reinterpret_cast<void**>(container.ReleaseAndGetAddressOf()))) ||
      !container)
    return;
  com::ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(DIID_IVEKAppEvents, point.ReleaseAndGetAddressOf())) || !point)
    return;
  auto sink = com::MakeCom<TVEKAppEventSink>(this);
  DWORD cookie = 0;
  // Zero stands for "not advised" in EventsConnected and Disconnect, so a zero cookie counts as a
  // failure even when Advise succeeds.
  if (FAILED(point->Advise(sink.Get(), &cookie)) || cookie == 0) {
    sink->Detach();
    return;
  }
  // Point, sink and cookie are stored together, after Advise has succeeded.
  point_ = point;
  sink_ = sink;
  cookie_ = cookie;
}

void TVEKApplication::Disconnect() {
  // Detached before Unadvise, so an event fired meanwhile ends in the sink. With nothing
  // connected, the whole call has no effect.
  if (sink_) sink_->Detach();
  if (point_ && cookie_) point_->Unadvise(cookie_);
  cookie_ = 0;
  point_ = nullptr;
  sink_ = nullptr;
  app_ = nullptr;
}

com::ComPtr<IDispatch> TVEKApplication::ActiveDocument() const {
  com::ComPtr<IDispatch> doc;
  if (!app_ || FAILED(app_->get_ActiveDocument(doc.ReleaseAndGetAddressOf()))) return nullptr;
  return doc;
}

com::ComPtr<IVEKDocuments> TVEKApplication::Documents() const {
  com::ComPtr<IVEKDocuments> docs;
  if (!app_ || FAILED(app_->get_Documents(docs.ReleaseAndGetAddressOf()))) return nullptr;
  return docs;
}

AnsiString TVEKApplication::Name() const {
  BSTR name = nullptr;
  if (!app_ || FAILED(app_->get_Name(&name))) return {};
  AnsiString out = text::BstrToAnsi(name);
  // The getter's string belongs to the caller and is freed once its text is copied.
  SysFreeString(name);
  return out;
}

com::ComPtr<IDispatch> TVEKApplication::GlobalData() const {
  com::ComPtr<IDispatch> data;
  if (!app_ || FAILED(app_->get_GlobalData(data.ReleaseAndGetAddressOf()))) return nullptr;
  return data;
}

HRESULT TVEKApplication::InvokeEvent(DISPID dispid, DISPPARAMS* params) {
  namespace ev = vekapp_events;
  TEventArgs a(params);
  // Each case compares the count before it reads a parameter. The index is computed unsigned as
  // cArgs - 1 - i, so asking for parameter 1 of a one-parameter event would wrap around and read
  // far outside the array.
  auto want = [&](UINT n) { return a.Count() == n; };
  switch (dispid) {
    case ev::OnDocClick:
    case ev::OnDocRightClick:
    case ev::OnDocDblClick:
    case ev::OnDocKeyPress: {
      if (!want(2)) return DISP_E_BADPARAMCOUNT;
      const TVEKDocUIEvent& e = dispid == ev::OnDocClick        ? OnDocClick
                                : dispid == ev::OnDocRightClick ? OnDocRightClick
                                : dispid == ev::OnDocDblClick   ? OnDocDblClick
                                                                : OnDocKeyPress;
      Raise(e, this, a.Object(0), a.Object(1));
      return S_OK;
    }
    case ev::OnDocPopup:
      if (!want(2)) return DISP_E_BADPARAMCOUNT;
      Raise(OnDocPopup, this, a.Object(0), a.BoolRef(1));
      return S_OK;
    case ev::OnDocObjectShowHint:
      if (!want(4)) return DISP_E_BADPARAMCOUNT;
      Raise(OnDocObjectShowHint, this, a.Object(0), a.Object(1), a.TextRef(2), a.BoolRef(3));
      return S_OK;
    case ev::OnDocNavigate:
      if (!want(5)) return DISP_E_BADPARAMCOUNT;
      // The handler can answer through parameters 1 and 4, the file name and the permission; the
      // page and view names are read only.
      Raise(OnDocNavigate, this, a.Object(0), a.TextRef(1), a.Text(2), a.Text(3), a.BoolRef(4));
      return S_OK;
    case ev::OnDocObjectEnter:
    case ev::OnDocObjectLeave:
      if (!want(2)) return DISP_E_BADPARAMCOUNT;
      Raise(dispid == ev::OnDocObjectEnter ? OnDocObjectEnter : OnDocObjectLeave, this, a.Object(0), a.Object(1));
      return S_OK;
    case ev::OnDocObjectChangeParam:
      if (!want(5)) return DISP_E_BADPARAMCOUNT;
      Raise(OnDocObjectChangeParam, this, a.Object(0), a.Object(1), a.Text(2), a.Long(3), a.Text(4));
      return S_OK;
    case ev::OnDocPageChange:
      if (!want(2)) return DISP_E_BADPARAMCOUNT;
      Raise(OnDocPageChange, this, a.Object(0), a.Object(1));
      return S_OK;
    case ev::OnDocSelectViews:
    case ev::OnDocOpened:
    case ev::OnBeforeDocDestroy:
    case ev::OnDocActivate:
    case ev::OnDocDeactivate: {
      if (!want(1)) return DISP_E_BADPARAMCOUNT;
      const TVEKDocEvent& e = dispid == ev::OnDocSelectViews     ? OnDocSelectViews
                              : dispid == ev::OnDocOpened        ? OnDocOpened
                              : dispid == ev::OnBeforeDocDestroy ? OnBeforeDocDestroy
                              : dispid == ev::OnDocActivate      ? OnDocActivate
                                                                 : OnDocDeactivate;
      Raise(e, this, a.Object(0));
      return S_OK;
    }
    default:
      // Events the runtime does not consume.
      return S_OK;
  }
}
