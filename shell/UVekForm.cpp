/*
 * Shows one document control in an MDI child window and passes its events to closures held by the
 * application wrapper. The constructor ties the control's events to lambdas that go through
 * Forward, which looks the wrapper up anew for each event, so an event without a wrapper or
 * without a closure is dropped. Activating and deactivating the window takes the same path, but
 * fetches the document first and stays silent when there is none.
 */
#include "shell/UVekForm.h"

#include "platform/text/Ansi.h"
#include "shell/UVekApp.h"

namespace {
// The wrapper of the data module, while the main window still holds one:
// events that come in once it is going reach no one.
TVEKApplication* Wrapper() {
  if (!VEKApp || !VEKApp->MDData) return nullptr;
  return VEKApp->MDData->_VEKApp;
}

// Calls the wrapper's closure of that name with the caller's own arguments,
// so out-parameters written by the script reach the control.
template <class Closure, class... Args>
void Forward(Closure TVEKApplication::*closure, vcl::TObject* Sender, Args... args) {
  TVEKApplication* wrapper = Wrapper();
  if (!wrapper) return;
  // Works on a copy of the closure, so a handler that replaces or clears the wrapper's closure
  // does not destroy the one that is running.
  Closure handler = wrapper->*closure;
  if (handler) handler(Sender, args...);
}
}  // namespace

TVekForm::TVekForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("New Document");
  SetPosition(vcl::poDefault);
  SetClientWidth(340);
  SetClientHeight(218);
  SetFormStyle(vcl::fsMDIChild);
  OnActivate = [this](vcl::TObject* s) { FormActivate(s); };
  OnDeactivate = [this](vcl::TObject* s) { FormDeactivate(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& c) { FormCloseQuery(s, c); };

  // The window is passed as owner, which frees the control with it, and below as parent, which
  // places the control inside it.
  DocControl = vcl::NewComponent<outside::THTVEKForm2>(this);
  DocControl->SetName("DocControl");
  DocControl->SetParent(this);
  DocControl->SetAlign(vcl::alClient);
  DocControl->SetToolbarVisible(false);
  using A = TVEKApplication;
  DocControl->OnDocClick = [](vcl::TObject* s, IDispatch* d, IDispatch* i) { Forward(&A::OnDocClick, s, d, i); };
  DocControl->OnDocRightClick = [](vcl::TObject* s, IDispatch* d, IDispatch* i) {
    Forward(&A::OnDocRightClick, s, d, i);
  };
  DocControl->OnDocDblClick = [](vcl::TObject* s, IDispatch* d, IDispatch* i) { Forward(&A::OnDocDblClick, s, d, i); };
  DocControl->OnDocKeyPress = [](vcl::TObject* s, IDispatch* d, IDispatch* i) { Forward(&A::OnDocKeyPress, s, d, i); };
  DocControl->OnDocPopup = [](vcl::TObject* s, IDispatch* d, VARIANT_BOOL* p) { Forward(&A::OnDocPopup, s, d, p); };
  DocControl->OnDocNavigate = [](vcl::TObject* s, IDispatch* d, BSTR* f, BSTR p, BSTR v, VARIANT_BOOL* perform) {
    Forward(&A::OnDocNavigate, s, d, f, p, v, perform);
  };
  DocControl->OnDocObjectEnter = [](vcl::TObject* s, IDispatch* d, IDispatch* o) {
    Forward(&A::OnDocObjectEnter, s, d, o);
  };
  DocControl->OnDocObjectLeave = [](vcl::TObject* s, IDispatch* d, IDispatch* o) {
    Forward(&A::OnDocObjectLeave, s, d, o);
  };
  DocControl->OnDocObjectShowHint = [](vcl::TObject* s, IDispatch* d, IDispatch* o, BSTR* h, VARIANT_BOOL* c) {
    Forward(&A::OnDocObjectShowHint, s, d, o, h, c);
  };
  DocControl->OnDocSelectViews = [](vcl::TObject* s, IDispatch* d) { Forward(&A::OnDocSelectViews, s, d); };
  DocControl->OnDocObjectChangeParam = [](vcl::TObject* s, IDispatch* d, IDispatch* o, BSTR n, LONG i, BSTR v) {
    Forward(&A::OnDocObjectChangeParam, s, d, o, n, i, v);
  };
  DocControl->OnDocPageChange = [](vcl::TObject* s, IDispatch* d, IDispatch* p) {
    Forward(&A::OnDocPageChange, s, d, p);
  };
}

// Clears the activation handlers because the base class is torn down after this body: a change of
// activation raised then would call members of a window already destroyed.
TVekForm::~TVekForm() {
  OnActivate = nullptr;
  OnDeactivate = nullptr;
}

// The result holds a reference of its own, which keeps the document alive while FormActivate and
// FormDeactivate hand its raw pointer to a handler.
com::ComPtr<IDispatch> TVekForm::DocumentDispatch() const {
  if (!DocControl) return nullptr;
  com::ComPtr<IVEKDocument> doc = DocControl->Document();
  com::ComPtr<IDispatch> d;
  if (doc) doc.As(IID_IDispatch, &d);
  return d;
}

void TVekForm::FormActivate(vcl::TObject* Sender) {
  if (FormStyle() != vcl::fsMDIChild || !DocControl) return;
  com::ComPtr<IDispatch> doc = DocumentDispatch();
  if (doc) Forward(&TVEKApplication::OnDocActivate, Sender, doc.Get());
}

void TVekForm::FormDeactivate(vcl::TObject* Sender) {
  // A window being pooled carries Tag 1 before its style changes.
  if (FormStyle() != vcl::fsMDIChild || !DocControl || Tag() == 1) return;
  com::ComPtr<IDispatch> doc = DocumentDispatch();
  if (doc) Forward(&TVEKApplication::OnDocDeactivate, Sender, doc.Get());
}

// Leaves CanClose as it came, so this handler never refuses a close.
void TVekForm::FormCloseQuery(vcl::TObject*, bool&) {}
