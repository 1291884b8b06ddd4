// The windows of script forms: built from a form's texts when a script shows
// it (or asks for its controls), shown in one of nine modes, freed keeping the
// bounds that the user gave them.
#include <algorithm>
#include <cctype>

#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/web/WebBrowser.h"
#include "runtime/forms/FormControls.h"
#include "runtime/forms/FormParser.h"
#include "runtime/project/MapForms.h"

namespace {
constexpr int kHtml = 1;
constexpr int kFormText = 2;
const char kBlank[] = "about:blank";
constexpr size_t kBlankLength = sizeof kBlank - 1;

// A method or property of an automation object, by name; S_OK when it ran.
HRESULT CallByName(IDispatch* target, const char* name, WORD flags, VARIANT* args, UINT count,
                   VARIANT* result = nullptr) {
  if (!target) return E_POINTER;
  std::u16string wide = text::AnsiToWide(name);
  LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(wide.c_str()))};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr) || id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  DISPPARAMS params{args, nullptr, count, 0};
  return target->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

// A form submitted to about:blank followed by a procedure name arrives as
// Name?fields: the procedure is called with the fields' query text as its one
// string argument. The browser escapes every quote in the fields, and the
// call is checked as any link's call is.
AnsiString SubmissionCall(const AnsiString& text) {
  size_t mark = text.find('?');
  if (mark == std::string::npos || mark == 0 || text.find('(') != std::string::npos) return text;
  for (size_t i = 0; i < mark; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = c == '_' || (c < 128 && (std::isalpha(c) || (i > 0 && std::isdigit(c))));
    if (!ok) return text;
  }
  return text.substr(0, mark) + "('" + text.substr(mark + 1) + "')";
}

// The border changes, the bounds stay: the form keeps the size it was given
// however often it is rebuilt in another mode.
void SetBorder(vcl::TForm& window, vcl::TFormBorderStyle style) {
  vcl::TRect bounds = window.BoundsRect();
  window.SetBorderStyle(style);
  window.SetBoundsRect(bounds);
}

// The browser's events as a form hears them: BeforeNavigate2 asks the form
// whether to cancel. The form is held weakly: it detaches before it goes.
class TBrowserSink final
    : public com::TDispatchObject<com::TPlainCount,
                                  com::Answers<IDispatch, IID_IUnknown, IID_IDispatch, web::DIID_DWebBrowserEvents2>> {
 public:
  explicit TBrowserSink(TMapForm* form) : form_(form) {}
  void Forget() { form_ = nullptr; }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel: the last first.
    if (id != web::DISPID_BEFORENAVIGATE2 || !p || p->cArgs != 7 || !form_) return S_OK;
    const VARIANT& url = com::Deref(p->rgvarg[5]);
    VARIANT& cancel = p->rgvarg[0];
    AnsiString address = url.vt == VT_BSTR ? text::BstrToAnsi(url.bstrVal) : AnsiString();
    com::ComPtr<TMapForm> form(form_);
    bool cancelled = form->BeforeNavigate(address);
    if (cancel.vt == (VT_BYREF | VT_BOOL) && cancel.pboolVal)
      *cancel.pboolVal = cancelled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  ~TBrowserSink() override = default;
  TMapForm* form_;
};

vcl::TComponent* FindDeep(vcl::TComponent* owner, const AnsiString& name) {
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    vcl::TComponent* c = owner->Components(i);
    if (c->Name() == name) return c;
    if (vcl::TComponent* inner = FindDeep(c, name)) return inner;
  }
  return nullptr;
}

// What a docked form attaches to: the host when it is a window, else the
// program's main form.
vcl::TWinControl* DockSite(vcl::TComponent* host, vcl::TForm* self) {
  if (auto* w = dynamic_cast<vcl::TWinControl*>(host)) return w;
  vcl::TForm* main = vcl::MainForm();
  return main != self ? main : nullptr;
}
}  // namespace

TMapForm::~TMapForm() { FreeForm(); }

void TMapForm::Detach() {
  detached_ = true;
  FreeForm();
}

void TMapForm::FreeForm() {
  DisconnectBrowser();
  vcl::TForm* window = std::exchange(window_, nullptr);
  browser_ = nullptr;
  label_ = nullptr;
  if (!window) return;
  Width = window->Width();
  Height = window->Height();
  Left = window->Left();
  Top = window->Top();
  if (window->Visible()) placed_ = true;
  // Its handlers point here; none may run once it has left this form.
  window->OnDestroy = nullptr;
  window->OnResize = nullptr;
  window->OnDeactivate = nullptr;
  window->Hide();
  if (window->Modal()) {
    // Its modal loop is on the stack: it ends, and the window goes once
    // ShowModal has returned (see Show).
    window->SetModalResult(vcl::mrCancel);
    modalOrphans_.push_back(window);
    return;
  }
  // A control of this window may be raising the event that got us here.
  window->Free();
}

void TMapForm::CreateForm() {
  FreeForm();
  vcl::TComponent* owner = vcl::ApplicationComponent();
  auto* window = vcl::NewComponent<vcl::TForm>(owner);
  window_ = window;
  // The project's name of the form names its window too (tests address it so).
  vcl::NameIfFree(*window, Name);
  window->OnDestroy = [this](vcl::TObject*) {
    DisconnectBrowser();
    window_ = nullptr;
    browser_ = nullptr;
    label_ = nullptr;
  };
  window->SetPosition(placed_ ? vcl::poDesigned : vcl::poMainFormCenter);
  window->SetCaption(Caption);
  if (Kind == kHtml) {
    window->HorzScrollBar().SetVisible(false);
    window->VertScrollBar().SetVisible(false);
    web::RegisterWebBrowser();
    browser_ = vcl::NewComponent<vcl::TOleControl>(window, web::CLSID_WebBrowser);
    browser_->SetParent(window);
    browser_->SetBounds(0, 0, browser_->Width(), browser_->Height());
    ConnectBrowser();
    if (IDispatch* web = browser_->OleObject()) {
      com::Variant url;
      url->vt = VT_BSTR;
      url->bstrVal = text::AnsiToBstr(kBlank);
      CallByName(web, "Navigate", DISPATCH_METHOD, url.get(), 1);
    }
  } else if (Kind == kFormText) {
    AnsiString error = ParseFormText(Code, window, false, [this](vcl::TObject* Sender) { ControlClick(Sender); });
    // The controls made before the fault stay; the author hears of it.
    if (!error.empty() && errorHook_) errorHook_(Name, error);
  } else {
    label_ = vcl::NewComponent<vcl::TLabel>(window);
    label_->SetParent(window);
    label_->SetAlign(vcl::alClient);
    label_->SetWordWrap(true);
    label_->SetAlignment(vcl::taCenter);
  }
  window->OnResize = [this](vcl::TObject*) { Resized(); };
  window->SetBounds(Left, Top, Width, Height);
  SetCode(Code);
}

void TMapForm::ConnectBrowser() {
  IDispatch* web = browser_ ? browser_->OleObject() : nullptr;
  if (!web) return;
  com::ComPtr<IConnectionPointContainer> container;
  if (FAILED(web->QueryInterface(IID_IConnectionPointContainer,
                                 reinterpret_cast<void**>(container.ReleaseAndGetAddressOf()))) ||
      !container)
    return;
  com::ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(web::DIID_DWebBrowserEvents2, point.ReleaseAndGetAddressOf())) || !point)
    return;
  auto* sink = new TBrowserSink(this);
  browserSink_ = com::ComPtr<IDispatch>::Adopt(sink);
  if (FAILED(point->Advise(browserSink_.Get(), &browserCookie_))) {
    sink->Forget();
    browserSink_ = nullptr;
    return;
  }
  browserEvents_ = point;
}

void TMapForm::DisconnectBrowser() {
  if (browserSink_) static_cast<TBrowserSink*>(browserSink_.Get())->Forget();
  if (browserEvents_) browserEvents_->Unadvise(browserCookie_);
  browserEvents_ = nullptr;
  browserSink_ = nullptr;
  browserCookie_ = 0;
}

void TMapForm::Resized() {
  if (!window_ || !browser_) return;
  browser_->SetBounds(browser_->Left(), browser_->Top(), window_->ClientWidth() + 20, window_->ClientHeight());
}

void TMapForm::SetCode(const AnsiString& text) {
  Code = text;
  if (!window_) return;
  if (Kind == kHtml)
    WriteBrowserPage();
  else if (Kind != kFormText && label_)
    label_->SetCaption(text);
}

void TMapForm::WriteBrowserPage() {
  IDispatch* web = browser_ ? browser_->OleObject() : nullptr;
  if (!web) return;
  com::Variant doc;
  if (FAILED(CallByName(web, "Document", DISPATCH_PROPERTYGET, nullptr, 0, doc.get())) || doc->vt != VT_DISPATCH ||
      !doc->pdispVal)
    return;
  IDispatch* document = doc->pdispVal;
  CallByName(document, "clear", DISPATCH_METHOD, nullptr, 0);
  SAFEARRAY* lines = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  if (lines) {
    com::Variant page;
    page->vt = VT_BSTR;
    page->bstrVal = text::AnsiToBstr(Code);
    LONG at = 0;
    SafeArrayPutElement(lines, &at, page.get());
    com::Variant arg;
    arg->vt = VT_ARRAY | VT_VARIANT;
    arg->parray = lines;  // freed with arg
    CallByName(document, "write", DISPATCH_METHOD, arg.get(), 1);
  }
  CallByName(document, "close", DISPATCH_METHOD, nullptr, 0);
}

void TMapForm::Show(int mode, bool rebuild) {
  if (!window_ || rebuild) CreateForm();
  vcl::TForm* window = window_;
  if (!window) return;
  window->SetCaption(Caption);
  window->SetFormStyle(vcl::fsStayOnTop);
  SetBorder(*window, vcl::bsSizeable);
  Resized();
  if (mode != 5) window->OnDeactivate = nullptr;
  auto modal = [&](vcl::TFormBorderStyle border) {
    SetBorder(*window, border);
    if (window->Modal()) return;
    // A form already up cannot become modal: it is hidden first.
    if (window->Visible()) window->Hide();
    try {
      window->ShowModal();
    } catch (const vcl::Exception&) {
      // The class library refused (a disabled form): nothing is shown.
    }
    // Rebuilt or deleted while it was up: its time has come.
    auto orphan = std::find(modalOrphans_.begin(), modalOrphans_.end(), window);
    if (orphan != modalOrphans_.end()) {
      modalOrphans_.erase(orphan);
      window->Free();
    }
  };
  auto docked = [&](vcl::TAlign align) {
    SetBorder(*window, vcl::bsNone);
    if (vcl::TWinControl* site = DockSite(host_, window)) window->SetParent(site);
    window->SetAlign(align);
    window->Show();
  };
  switch (mode) {
    case 1:
      modal(vcl::bsDialog);
      break;
    case 2:
      modal(vcl::bsSizeable);
      break;
    case 3:
      SetBorder(*window, vcl::bsDialog);
      window->Show();
      break;
    case 4:
      window->Show();
      break;
    case 5: {
      SetBorder(*window, vcl::bsNone);
      vcl::TPoint p = vcl::Screen()->CursorPos();
      int x = p.X, y = p.Y;
      if (x + window->Width() > vcl::Screen()->Width()) x -= window->Width();
      if (y + window->Height() > vcl::Screen()->Height()) y -= window->Height();
      placed_ = true;
      window->SetPosition(vcl::poDesigned);
      window->SetBounds(x, y, window->Width(), window->Height());
      window->OnDeactivate = [window](vcl::TObject*) { window->Close(); };
      window->Show();
      break;
    }
    case 6:
      docked(vcl::alLeft);
      break;
    case 7:
      docked(vcl::alRight);
      break;
    case 8:
      docked(vcl::alTop);
      break;
    case 9:
      docked(vcl::alBottom);
      break;
    default:
      break;
  }
}

void TMapForm::Hide() {
  if (window_ && window_->Visible()) window_->Close();
}

void TMapForm::SetBounds(int left, int top, int width, int height) {
  if (width >= 0) Width = width;
  if (height >= 0) Height = height;
  if (left >= 0 || top >= 0) {
    Left = left;
    Top = top;
  } else {
    Left = (vcl::Screen()->Width() - Width) / 2;
    Top = (vcl::Screen()->Height() - Height) / 2;
  }
  placed_ = true;
  if (!window_ && Kind == kFormText) CreateForm();
  if (window_) {
    window_->SetPosition(vcl::poDesigned);
    window_->SetBounds(Left, Top, Width, Height);
  }
}

bool TMapForm::GetVisible() const { return window_ && window_->Visible(); }

void TMapForm::SetVisible(bool visible) {
  if (window_) window_->SetVisible(visible);
}

vcl::TComponent* TMapForm::GetObject(int index) {
  if (Kind != kFormText) return nullptr;
  if (!window_) CreateForm();
  if (!window_ || index < 0 || index >= window_->ComponentCount()) return nullptr;
  return window_->Components(index);
}

vcl::TComponent* TMapForm::FindObject(const AnsiString& name) {
  if (Kind != kFormText) return nullptr;
  if (!window_) CreateForm();
  return window_ ? FindDeep(window_, name) : nullptr;
}

bool TMapForm::BeforeNavigate(const AnsiString& url) {
  if (url == kBlank) return false;
  // Only an address that starts with the blank page is a call: one that merely
  // holds it (in a query, say) is a page that would smuggle a call in.
  if (eventHook_ && url.compare(0, kBlankLength, kBlank) == 0) {
    com::ComPtr<TMapForm> self(this);  // the script may delete the form meanwhile
    TFormEventHook hook = eventHook_;
    hook(nullptr, Name, SubmissionCall(url.substr(kBlankLength)));
  }
  return true;
}

void TMapForm::ControlClick(vcl::TObject* Sender) {
  if (!eventHook_) return;
  auto* control = dynamic_cast<vcl::TComponent*>(Sender);
  TZarnDesignLib* lib = control ? DesignLibOf(control) : nullptr;
  if (!lib) return;
  AnsiString procedure = lib->OnClickText();
  if (procedure.empty()) return;
  com::ComPtr<TMapForm> self(this);
  TFormEventHook hook = eventHook_;
  hook(control, Name, procedure);
}
