// The WebBrowser control class: the view, its automation object and its
// document, registered in the process class table as an ActiveX control.
#include "platform/web/WebBrowser.h"

#include <cstring>
#include <memory>
#include <span>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/OleCtrls.h"

namespace web {
const CLSID CLSID_WebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
const IID DIID_DWebBrowserEvents2 = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

namespace {
constexpr DISPID kNavigate = 104, kDocument = 203, kLocationURL = 211, kBusy = 212;
constexpr DISPID kClear = 1, kWrite = 2, kClose = 3, kWriteln = 4;
constexpr int64_t kMaxPageBytes = int64_t(16) << 20;
constexpr const char* kFormType = "application/x-www-form-urlencoded";

std::string Utf8OfBstr(BSTR b) { return text::AnsiToUtf8(text::BstrToAnsi(b)); }

// A hand-written IDispatch over a small name table; the controls below share it.
template <class T>
class TSimpleDispatch : public IDispatch {
 public:
  struct Name {
    const char16_t* Text;
    DISPID Id;
  };
  ULONG AddRef() override { return ++refs_; }
  // The count is copied before the delete because refs_ goes with the object. The cast to T makes
  // the delete run as T, whose destructor must be reachable from here.
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete static_cast<T*>(this);
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
    if (p) *p = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!ids) return E_POINTER;
    // Set before any lookup, so a caller that ignores the error still finds a defined id.
    ids[0] = DISPID_UNKNOWN;
    if (!names || count == 0 || !names[0]) return DISP_E_UNKNOWNNAME;
    std::u16string_view wanted(reinterpret_cast<const char16_t*>(names[0]));
    for (const Name& n : static_cast<T*>(this)->Names())
      if (wanted == n.Text) {
        ids[0] = n.Id;
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }

 protected:
  virtual ~TSimpleDispatch() = default;
  // A new object already carries its creator's reference; whoever takes the raw pointer adopts it
  // rather than adding another.
  ULONG refs_ = 1;
};

// The text of argument i (script order) when it is a string.
bool StringArg(DISPPARAMS* p, UINT i, std::string& out) {
  // Besides a missing argument, this rules out cArgs == 0, so the unsigned subtraction below
  // cannot wrap. On false, out keeps its old value.
  if (!p || i >= p->cArgs) return false;
  // COM passes arguments last first: with three arguments, script argument 0 is rgvarg[2].
  const VARIANT& v = com::Deref(p->rgvarg[p->cArgs - 1 - i]);
  if (v.vt != VT_BSTR) return false;
  out = Utf8OfBstr(v.bstrVal);
  return true;
}

class TBrowserObject;

// The page's document: clear, write and close replace what the view shows.
class THtmlDocument final : public TSimpleDispatch<THtmlDocument> {
 public:
  explicit THtmlDocument(TBrowserObject* browser) : browser_(browser) {}
  static std::span<const Name> Names() {
    static const Name names[] = {{u"clear", kClear}, {u"write", kWrite}, {u"close", kClose}, {u"writeln", kWriteln}};
    return names;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override;
  // Called from the browser object's destructor, since a script may hold the document longer.
  // Afterwards write, clear and close still succeed but only change pending_.
  void Forget() { browser_ = nullptr; }

 private:
  // Not counted: the browser object holds a counted reference to its document, and one back would
  // keep both alive for good.
  TBrowserObject* browser_;
  // Collects text across write and writeln calls; nothing reaches the view until close.
  std::string pending_;
};

// The control's automation object and event source. It outlives the view
// when a script keeps it; from then on it answers without touching the view.
class TBrowserObject final : public TSimpleDispatch<TBrowserObject>, public IConnectionPointContainer {
 public:
  explicit TBrowserObject(THtmlView* view)
      : view_(view), events_(com::MakeCom<com::TConnectionPoint>(this, DIID_DWebBrowserEvents2)) {}

  static std::span<const Name> Names() {
    static const Name names[] = {
        {u"Navigate", kNavigate}, {u"Document", kDocument}, {u"LocationURL", kLocationURL}, {u"Busy", kBusy}};
    return names;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class inherits IUnknown twice, and COM identity needs the same pointer for every
    // IUnknown query, so it is given by way of IDispatch.
    if (riid == IID_IUnknown || riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IConnectionPointContainer)
      *ppv = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Both bases declare AddRef and Release; these overrides send calls through either interface to
  // the one refs_ counter.
  ULONG AddRef() override { return TSimpleDispatch::AddRef(); }
  ULONG Release() override { return TSimpleDispatch::Release(); }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
    if (!cp) return E_POINTER;
    *cp = nullptr;
    if (riid != DIID_DWebBrowserEvents2 && riid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
    // This reference belongs to the caller; events_ keeps its own.
    events_->AddRef();
    *cp = events_.Get();
    return S_OK;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    switch (id) {
      case kNavigate: {
        std::string url;
        if (!StringArg(p, 0, url)) {
          if (argErr) *argErr = 0;
          return DISP_E_TYPEMISMATCH;
        }
        // Navigate reports nothing back, so the script gets S_OK even when the navigation was
        // cancelled, refused or failed; LocationURL then still holds the old address.
        Navigate(url);
        return S_OK;
      }
      case kDocument:
        if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        result->vt = VT_DISPATCH;
        // Document() has already added the caller's reference, so another AddRef here would leak
        // the document.
        result->pdispVal = Document();
        return S_OK;
      case kLocationURL:
        if (!result) return S_OK;
        VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = text::AnsiToBstr(text::Utf8ToAnsi(location_));
        return S_OK;
      case kBusy:
        if (!result) return S_OK;
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_FALSE;  // every load completes before Navigate returns
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  // BeforeNavigate2, then the page when nobody cancelled: the blank page,
  // an http(s) page; any other scheme is refused.
  void Navigate(const std::string& url, const std::string* post = nullptr) {
    if (Cancelled(url, post) || !view_) return;
    if (url == "about:blank") {
      Show("", url);
      return;
    }
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
    std::string page;
    try {
      net::TIdHTTP http;
      net::TIdSSLIOHandlerSocketOpenSSL tls;
      http.IOHandler = &tls;
      http.ConnectTimeout = 5000;
      http.ReadTimeout = 30000;
      http.MaxContentSize = kMaxPageBytes;
      vcl::TMemoryStream body;
      if (post) {
        http.Request.ContentType = kFormType;
        http.Post(text::Utf8ToAnsi(url), *post, body);
      } else {
        http.Get(text::Utf8ToAnsi(url), body);
      }
      const auto& bytes = body.Bytes();
      page.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (...) {
      return;  // nothing came: the page stays
    }
    if (view_) Show(page, url);
  }

  // The one place that changes location_. It is set before SetPage, so a LocationURL query made
  // during the page change already gets the new address.
  void Show(const std::string& utf8, const std::string& url) {
    location_ = url;
    if (view_) view_->SetPage(utf8, url);
  }

  // Creates the document on first use and then returns the same one, so text written but not yet
  // closed survives between calls. The caller must release the result.
  IDispatch* Document() {
    if (!document_) document_ = com::MakeCom<THtmlDocument>(this);
    document_->AddRef();
    return document_.Get();
  }

  void ViewGone() { view_ = nullptr; }
  THtmlView* View() const { return view_; }
  const std::string& Location() const { return location_; }

 private:
  // Release in the base deletes through TBrowserObject, whose destructor is private.
  friend class TSimpleDispatch<TBrowserObject>;
  ~TBrowserObject() override {
    events_->Detach();
    if (document_) document_->Forget();
  }

  // A submitted form's bytes go to the sinks as PostData (bytes in an array)
  // with the header naming their type, as the real control sends them.
  bool Cancelled(const std::string& url, const std::string* post) {
    if (events_->SinkCount() == 0) return false;
    com::Variant urlValue;
    urlValue->vt = VT_BSTR;
    urlValue->bstrVal = text::AnsiToBstr(text::Utf8ToAnsi(url));
    VARIANT_BOOL cancel = VARIANT_FALSE;
    com::Variant empty, flags, postData, headers;
    if (post) {
      SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(post->size()));
      if (bytes) {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
          if (!post->empty()) std::memcpy(data, post->data(), post->size());
          SafeArrayUnaccessData(bytes);
        }
        postData->vt = VT_ARRAY | VT_UI1;
        postData->parray = bytes;
      }
      headers->vt = VT_BSTR;
      headers->bstrVal = text::AnsiToBstr(std::string("Content-Type: ") + kFormType + "\r\n");
    }
    VARIANT args[7];
    for (VARIANT& a : args) VariantInit(&a);
    // Array order: the last parameter first.
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    args[1].vt = VT_BYREF | VT_VARIANT;  // Headers
    args[1].pvarVal = headers.get();
    args[2].vt = VT_BYREF | VT_VARIANT;  // PostData
    args[2].pvarVal = postData.get();
    args[3].vt = VT_BYREF | VT_VARIANT;  // TargetFrameName
    args[3].pvarVal = empty.get();
    args[4].vt = VT_BYREF | VT_VARIANT;  // Flags
    args[4].pvarVal = flags.get();
    args[5].vt = VT_BYREF | VT_VARIANT;  // URL
    args[5].pvarVal = urlValue.get();
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = static_cast<IDispatch*>(this);
    com::ComPtr<TBrowserObject> self(this);  // a sink may let the control go
    events_->Fire(DISPID_BEFORENAVIGATE2, args, 7);
    return cancel != VARIANT_FALSE;
  }

  // Not owned; null once the view's destructor has called ViewGone, so test it before each use.
  THtmlView* view_;
  com::ComPtr<com::TConnectionPoint> events_;
  com::ComPtr<THtmlDocument> document_;
  std::string location_;
};

HRESULT THtmlDocument::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  switch (id) {
    case kClear:
      pending_.clear();
      // Blanks the page but keeps its address.
      if (browser_) browser_->Show("", browser_->Location());
      return S_OK;
    case kWrite:
    case kWriteln:
      // Strings, or one array of variants holding strings, as MSHTML takes them.
      for (UINT i = 0; p && i < p->cArgs; ++i) {
        // Walks the reversed array from its end: for write("a", "b"), rgvarg[1] is "a" and is read
        // first, giving "ab".
        const VARIANT& v = com::Deref(p->rgvarg[p->cArgs - 1 - i]);
        if (v.vt == VT_BSTR) {
          pending_ += Utf8OfBstr(v.bstrVal);
        } else if (v.vt == (VT_ARRAY | VT_VARIANT) && v.parray) {
          // These starting bounds make an empty range, so the loop does nothing if the bounds
          // cannot be read.
          LONG lo = 0, hi = -1;
          SafeArrayGetLBound(v.parray, 1, &lo);
          SafeArrayGetUBound(v.parray, 1, &hi);
          for (LONG at = lo; at <= hi; ++at) {
            // A fresh variant each round, because SafeArrayGetElement hands out a copy that must
            // be freed. Elements that are not strings are skipped: "a", 5, "b" adds "ab".
            com::Variant item;
            if (SUCCEEDED(SafeArrayGetElement(v.parray, &at, item.get())) && item->vt == VT_BSTR)
              pending_ += Utf8OfBstr(item->bstrVal);
          }
        }
      }
      // One line break per call, after all its arguments, and one even when there are none.
      if (id == kWriteln) pending_ += "\n";
      return S_OK;
    case kClose:
      if (browser_) browser_->Show(pending_, browser_->Location());
      // Emptied after showing, so the next write begins a new page instead of adding to this one.
      pending_.clear();
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// The view as the class table makes it: it tells its automation object when it goes.
class TWebBrowserView final : public THtmlView {
 public:
  explicit TWebBrowserView(vcl::TComponent* AOwner) : THtmlView(AOwner) {
    object_ = com::ComPtr<TBrowserObject>::Adopt(new TBrowserObject(this));
    // A click on a link is a navigation like any other.
    OnLink = [this](const std::string& url) {
      com::ComPtr<TBrowserObject> object = object_;
      object->Navigate(url);
    };
    OnPost = [this](const std::string& url, const std::string& body) {
      com::ComPtr<TBrowserObject> object = object_;
      object->Navigate(url, &body);
    };
  }
  ~TWebBrowserView() override { object_->ViewGone(); }
  TBrowserObject* Object() const { return object_.Get(); }

 private:
  com::ComPtr<TBrowserObject> object_;
};
}  // namespace

void RegisterWebBrowser() {
  // Makes repeated calls harmless: the class is registered once per process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  vcl::RegisterControlClass(CLSID_WebBrowser, [](vcl::TWinControl* host, IDispatch** automation) {
    auto* view = vcl::NewComponent<TWebBrowserView>(host);
    view->SetParent(host);
    view->SetBounds(0, 0, host->ClientWidth(), host->ClientHeight());
    view->SetAlign(vcl::alClient);
    *automation = view->Object();
    // The reference handed out through automation belongs to the caller, apart from the one the
    // view holds.
    view->Object()->AddRef();
    return view;
  });
}
}  // namespace web
