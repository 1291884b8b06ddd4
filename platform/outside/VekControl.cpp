#include "platform/outside/VekControl.h"

#include "platform/com/ComObject.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Variant.h"
#include "platform/outside/VekScheme.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/win/Paths.h"

namespace outside {
namespace {
// ----- a hand-written dispatch face -----

struct TMember {
  // The pointer is stored without a copy, so the name must outlive the table; the tables here use
  // string literals.
  const char* Name;
  DISPID Id;
};

// Reference counting and name lookup shared by the control's objects.
// Members are looked up exactly (case-sensitively); no type information.
template <class Interface>
class TDispatchObject : public Interface {
 public:
  TDispatchObject(const IID& iid, std::vector<TMember> members) : iid_(iid), members_(std::move(members)) {}
  TDispatchObject(const TDispatchObject&) = delete;
  TDispatchObject& operator=(const TDispatchObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo) *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  // An unknown name is no error: it gets DISPID_UNKNOWN and S_OK, and a later Invoke with that id
  // answers VT_NULL. Only names[0] is a member name; the others would name arguments, which are
  // not supported, so they get DISPID_UNKNOWN too.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    AnsiString name = text::WideToAnsi(names[0] ? std::u16string_view(names[0]) : std::u16string_view());
    ids[0] = DISPID_UNKNOWN;
    for (const TMember& m : members_)
      if (name == m.Name) ids[0] = m.Id;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    UINT count = params ? params->cArgs : 0;
    // DISPPARAMS holds the arguments last first, and this turns them round: with three arguments
    // arg(0) is rgvarg[2]. The index is not checked, so Call must compare count before it uses
    // arg.
    auto arg = [&](UINT i) -> const VARIANT& { return com::Deref(params->rgvarg[count - 1 - i]); };
    HRESULT hr = Call(id, flags, count, arg, result);
    if (FAILED(hr) && argErr) *argErr = count;
    return hr;
  }

 protected:
  // Virtual, so that the delete in Release destroys the derived object as well.
  virtual ~TDispatchObject() = default;
  using TArg = std::function<const VARIANT&(UINT)>;
  // A DISPID of no member answers VT_NULL and S_OK.
  virtual HRESULT Call(DISPID id, WORD flags, UINT count, const TArg& arg, VARIANT* result) = 0;

 private:
  // The one interface that QueryInterface answers besides IUnknown and IDispatch.
  IID iid_;
  std::vector<TMember> members_;
  // An object is born with one reference that belongs to its maker, which is why new objects go
  // into ComPtr::Adopt.
  ULONG refs_ = 1;
};

// A null target means that the caller does not want the value. The old content is cleared first,
// so the target must be an initialised VARIANT; the same holds for the other setters.
void SetText(VARIANT* v, const AnsiString& s) {
  if (!v) return;
  VariantClear(v);
  v->vt = VT_BSTR;
  v->bstrVal = text::AnsiToBstr(s);
}
void SetInt(VARIANT* v, int32_t i) {
  if (!v) return;
  VariantClear(v);
  v->vt = VT_I4;
  v->lVal = i;
}
void SetBool(VARIANT* v, bool b) {
  if (!v) return;
  VariantClear(v);
  v->vt = VT_BOOL;
  v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}
// Hands over one new reference; VT_NULL for none.
void SetDispatch(VARIANT* v, IDispatch* d) {
  if (!v) return;
  VariantClear(v);
  if (!d) {
    v->vt = VT_NULL;
    return;
  }
  // The variant owns this reference, and whoever clears the variant releases it.
  d->AddRef();
  v->vt = VT_DISPATCH;
  v->pdispVal = d;
}
void SetNull(VARIANT* v) {
  if (!v) return;
  VariantClear(v);
  v->vt = VT_NULL;
}

// On false, out is left as it was and the caller reports a type mismatch. Strings and other types
// are not converted.
bool ArgInt(const VARIANT& v, int32_t& out) {
  switch (v.vt) {
    case VT_I2: out = v.iVal; return true;
    case VT_I4: out = v.lVal; return true;
    case VT_R8:
      // Written as a negation so that NaN, for which both comparisons fail, is refused too.
      // Casting a double outside the range of int32_t is undefined; inside it the fraction is
      // dropped, so 2.9 gives 2.
      if (!(v.dblVal > -2147483648.0 && v.dblVal < 2147483648.0)) return false;
      out = static_cast<int32_t>(v.dblVal);
      return true;
    default: return false;
  }
}
bool ArgText(const VARIANT& v, AnsiString& out) {
  if (v.vt != VT_BSTR) return false;
  out = text::BstrToAnsi(v.bstrVal);
  return true;
}

// An Automation caller may flag a plain read as a property get, a method call or both, so either
// flag counts as a read.
constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

class TVekControl;
class TVekDocument;

// ----- scheme objects, pages, event records -----

class TVekObject final : public TDispatchObject<IVEKObject2> {
 public:
  TVekObject(TVekSchemeObject data, int page)
      : TDispatchObject(IID_IVEKObject2, {{"Name", 1}, {"Text", 2}, {"Left", 3}, {"Top", 4}, {"Right", 5},
                                           {"Bottom", 6}, {"Link", 7}, {"PageIndex", 8}}),
        Data(std::move(data)), Page(page) {}
  // A script can change the Text in here; the other members are read-only through Call.
  TVekSchemeObject Data;
  int Page;
  // Cleared when the document goes.
  TVekDocument* Owner = nullptr;

 protected:
  HRESULT Call(DISPID id, WORD flags, UINT count, const TArg& arg, VARIANT* result) override;
};

// A copy of a page's name and index with no pointer to the document, so a script may keep it after
// the scheme has been replaced.
class TVekPage final : public TDispatchObject<VEKPage> {
 public:
  TVekPage(AnsiString name, int index)
      : TDispatchObject(IID_VEKPage, {{"Name", 1}, {"Index", 2}}), Name(std::move(name)), Index(index) {}
  AnsiString Name;
  int Index;

 protected:
  HRESULT Call(DISPID id, WORD flags, UINT count, const TArg&, VARIANT* result) override {
    // For an unknown id the comma expression sets the null result and then yields S_OK, so such an
    // id succeeds even with arguments or with a put.
    if (count != 0 || !(flags & kGet)) return id == 1 || id == 2 ? DISP_E_BADPARAMCOUNT : (SetNull(result), S_OK);
    if (id == 1) SetText(result, Name);
    else if (id == 2) SetInt(result, Index);
    else SetNull(result);
    return S_OK;
  }
};

// The record of one mouse or key event, fixed when it is made. It holds a reference to the object
// concerned, or none, so a handler may keep the record after the event.
class TVekEventInfo final : public TDispatchObject<IUIEventInfo> {
 public:
  TVekEventInfo(int x, int y, int button, int key, IDispatch* object)
      : TDispatchObject(IID_IUIEventInfo, {{"X", 1}, {"Y", 2}, {"Button", 3}, {"Key", 4}, {"Object", 5}}),
        x_(x), y_(y), button_(button), key_(key), object_(object) {}

 protected:
  HRESULT Call(DISPID id, WORD flags, UINT count, const TArg&, VARIANT* result) override {
    // Tested before the argument count, so that an unknown member answers null however it is
    // called.
    if (id < 1 || id > 5) {
      SetNull(result);
      return S_OK;
    }
    if (count != 0 || !(flags & kGet)) return DISP_E_BADPARAMCOUNT;
    switch (id) {
      case 1: SetInt(result, x_); break;
      case 2: SetInt(result, y_); break;
      case 3: SetInt(result, button_); break;
      case 4: SetInt(result, key_); break;
      default: SetDispatch(result, object_.Get()); break;
    }
    return S_OK;
  }

 private:
  int x_, y_, button_, key_;
  com::ComPtr<IDispatch> object_;
};

// One loaded scheme. Its objects keep their identity as long as it lives.
class TVekDocument final : public TDispatchObject<IVEKDocument> {
 public:
  // Takes the scheme by value because the constructor moves the objects out of it.
  TVekDocument(TVekControl* control, const AnsiString& path, TVekScheme scheme);
  // The control drops its document: calls that would reach it do nothing.
  void Detach() { control_ = nullptr; }

  const AnsiString& Name() const { return name_; }
  const AnsiString& Path() const { return path_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Gives null for an index out of range, which lets SetPage and the script calls pass in
  // unchecked numbers.
  TVekPage* PageAt(int i) const { return i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)].Get() : nullptr; }
  // Takes the first page with exactly this name, or gives -1.
  int PageIndexOf(const AnsiString& name) const {
    for (int i = 0; i < PageCount(); ++i)
      if (pages_[static_cast<size_t>(i)]->Name == name) return i;
    return -1;
  }
  // Objects of a page, front (last drawn) last.
  const std::vector<com::ComPtr<TVekObject>>& Objects() const { return objects_; }
  // Searches backwards, so where objects overlap the one drawn last, and thus seen on top, is hit.
  // Right and Bottom lie outside: with Left 10 and Right 20, x from 10 to 19 hits, and of two
  // objects that touch at 20 only the second is hit there.
  TVekObject* ObjectAt(int page, int x, int y) const {
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
      const TVekSchemeObject& d = (*it)->Data;
      if ((*it)->Page == page && x >= d.Left && x < d.Right && y >= d.Top && y < d.Bottom) return it->Get();
    }
    return nullptr;
  }
  // Searches the objects of all pages; if a name occurs twice, the one on the earlier page, or
  // drawn earlier on the same page, is found.
  TVekObject* ObjectNamed(const AnsiString& name) const {
    for (const auto& o : objects_)
      if (o->Data.Name == name) return o.Get();
    return nullptr;
  }
  // A script changed an object's text: the control redraws and reports it.
  void TextChanged(TVekObject* object);

  // The document names no application or parent: it answers null with S_OK, so that asking is not
  // an error.
  HRESULT get_Application(IVEKApplication** Value) override { return Null(Value); }
  HRESULT get_Parent(IDispatch** Value) override { return Null(Value); }
  HRESULT get_FullName(BSTR* Value) override { return Text(Value, path_); }
  HRESULT get_Path(BSTR* Value) override { return Text(Value, win::ExtractFilePath(path_)); }
  HRESULT get_ReadOnly(VARIANT_BOOL* Value) override { return Bool(Value, true); }
  // Constant, so a text changed by a script does not mark the document as unsaved; put_Saved
  // accepts a value and ignores it.
  HRESULT get_Saved(VARIANT_BOOL* Value) override { return Bool(Value, true); }
  HRESULT put_Saved(VARIANT_BOOL) override { return S_OK; }
  HRESULT Activate() override { return S_OK; }
  // Closing belongs to the window that hosts the control.
  HRESULT Close(VARIANT_BOOL) override { return S_OK; }
  // The stand-in shows schemes; it never writes them.
  HRESULT Save() override { return E_NOTIMPL; }
  HRESULT SaveAs(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR* Value) override { return Text(Value, name_); }

 protected:
  HRESULT Call(DISPID id, WORD flags, UINT count, const TArg& arg, VARIANT* result) override;

 private:
  template <class T>
  static HRESULT Null(T** v) {
    if (!v) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }
  // Hands over a new string, which the caller must free.
  static HRESULT Text(BSTR* v, const AnsiString& s) {
    if (!v) return E_POINTER;
    *v = text::AnsiToBstr(s);
    return S_OK;
  }
  static HRESULT Bool(VARIANT_BOOL* v, bool b) {
    if (!v) return E_POINTER;
    *v = b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // Not counted, since the control already owns the document and a reference back would keep both
  // alive for good. It is null after Detach, so test it before each use.
  TVekControl* control_;
  AnsiString path_;
  AnsiString name_;
  // A page's position here equals its Index.
  std::vector<com::ComPtr<TVekPage>> pages_;
  // The objects of all pages in one list, page after page and in drawing order within a page.
  // Drawing, hit testing and the script's object index all depend on this order.
  std::vector<com::ComPtr<TVekObject>> objects_;
};

// ----- the control object -----

class TVekControl final
    : public com::TDispatchObject<com::TPlainCount, com::Answers<IDispatch, IID_IUnknown, IID_IDispatch, IID_IHTVEKForm2>,
                                  com::Answers<IVekControlSite, IID_IVekControlSite>> {
 public:
  TVekControl() = default;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    std::u16string_view n = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
    ids[0] = n == u"FileName" ? kDispFileName
             : n == u"ToolbarVisible" ? kDispToolbarVisible
             : n == u"Document" ? kDispDocument
                                : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    UINT count = params ? params->cArgs : 0;
    bool put = flags & DISPATCH_PROPERTYPUT;
    auto fail = [&](HRESULT hr) {
      if (argErr) *argErr = count;
      return hr;
    };
    switch (id) {
      case kDispFileName:
        if (put) {
          if (count != 1) return fail(DISP_E_BADPARAMCOUNT);
          AnsiString path;
          if (!ArgText(com::Deref(params->rgvarg[0]), path)) return fail(DISP_E_TYPEMISMATCH);
          Load(path);
          return S_OK;
        }
        SetText(result, fileName_);
        return S_OK;
      case kDispToolbarVisible:
        if (put) {
          if (count != 1) return fail(DISP_E_BADPARAMCOUNT);
          const VARIANT& v = com::Deref(params->rgvarg[0]);
          if (v.vt != VT_BOOL && v.vt != VT_I4) return fail(DISP_E_TYPEMISMATCH);
          toolbarVisible_ = v.vt == VT_BOOL ? v.boolVal != 0 : v.lVal != 0;
          return S_OK;
        }
        SetBool(result, toolbarVisible_);
        return S_OK;
      case kDispDocument:
        if (put) return fail(DISP_E_BADPARAMCOUNT);
        SetDispatch(result, document_.Get());
        return S_OK;
      default:
        SetNull(result);
        return S_OK;
    }
  }

  // There is room for one sink: a new one replaces the old, and null ends the reports.
  void Advise(IHTVEKForm2Events* sink) override { sink_ = sink; }
  void Draw(vcl::TCanvas& canvas, int width, int height) override;
  void MouseDown(vcl::TMouseButton button, bool doubleClick, int x, int y) override;
  void MouseMove(int x, int y) override;
  void KeyDown(uint16_t key) override;
  void KeyPress(char key) override;
  AnsiString ShownHint() override { return shownHint_; }
  int PopupsShown() override { return popups_; }
  int ActivePageIndex() override { return page_; }

  // The page shown; the event follows a change.
  void SetPage(int index);
  void ObjectTextChanged(TVekObject* object);
  void Invalidate() {
    if (view_) view_->Invalidate();
  }
  // The window that shows the control; null once it is gone.
  void SetView(vcl::TControl* view) { view_ = view; }

 private:
  // Private, so that the control goes by way of Release. A script may still hold the document,
  // which must then lose its pointer to this control.
  ~TVekControl() {
    if (document_) document_->Detach();
  }
  // Replaces the document; a file that does not read leaves none.
  void Load(const AnsiString& path);
  // Returns a counted reference, empty without a document, so the caller's copy keeps the document
  // alive while a handler runs.
  com::ComPtr<IDispatch> DocDispatch() const { return com::ComPtr<IDispatch>(document_.Get()); }
  com::ComPtr<IDispatch> Info(int x, int y, int button, int key, TVekObject* object) const {
    return com::ComPtr<IDispatch>::Adopt(new TVekEventInfo(x, y, button, key, object));
  }
  void Navigate(TVekObject* object);

  AnsiString fileName_;
  // Kept so that it can be read back; drawing takes no account of it.
  bool toolbarVisible_ = true;
  com::ComPtr<TVekDocument> document_;
  com::ComPtr<IHTVEKForm2Events> sink_;
  int page_ = 0;
  // The object under the mouse on the page shown, or null. Whatever changes it also clears
  // shownHint_, which belongs to it.
  com::ComPtr<TVekObject> hover_;
  AnsiString shownHint_;
  // Counts the right clicks whose popup was not refused, over the control's whole life; loading
  // another file does not reset it.
  int popups_ = 0;
  // Not owned. The window sets it and clears it in its destructor, as the control can outlive the
  // window.
  vcl::TControl* view_ = nullptr;
};

HRESULT TVekObject::Call(DISPID id, WORD flags, UINT count, const TArg& arg, VARIANT* result) {
  if (id < 1 || id > 8) {
    SetNull(result);
    return S_OK;
  }
  // Text is the one member that can be written, so its put is handled before the read test below,
  // which refuses other puts. The old text is not compared: writing the same text again is
  // reported as a change too.
  if (id == 2 && (flags & DISPATCH_PROPERTYPUT)) {
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    AnsiString text;
    if (!ArgText(arg(0), text)) return DISP_E_TYPEMISMATCH;
    // Longer text is cut to the limit without an error.
    Data.Text = text.substr(0, TVekLimits::kMaxLineBytes);
    if (Owner) Owner->TextChanged(this);
    return S_OK;
  }
  if (count != 0 || !(flags & kGet)) return DISP_E_BADPARAMCOUNT;
  switch (id) {
    case 1: SetText(result, Data.Name); break;
    case 2: SetText(result, Data.Text); break;
    case 3: SetInt(result, Data.Left); break;
    case 4: SetInt(result, Data.Top); break;
    case 5: SetInt(result, Data.Right); break;
    case 6: SetInt(result, Data.Bottom); break;
    case 7: SetText(result, Data.Link); break;
    default: SetInt(result, Page); break;
  }
  return S_OK;
}
TVekDocument::TVekDocument(TVekControl* control, const AnsiString& path, TVekScheme scheme)
    : TDispatchObject(IID_IVEKDocument, {{"Name", 1},      {"FullName", 2},     {"Path", 3},
                                         {"PageCount", 4}, {"ActivePage", 5},   {"Page", 6},
                                         {"ObjectByName", 7}, {"ObjectCount", 8}, {"Object", 9},
                                         {"ReadOnly", 10}}),
      control_(control), path_(path) {
  // A scheme without a name of its own goes by its file name.
  name_ = scheme.Name.empty() ? win::ExtractFileName(path) : scheme.Name;
  // The objects of all pages end up in one list. If page 0 has two objects and page 1 has three,
  // index 2 is the first object of page 1.
  for (size_t p = 0; p < scheme.Pages.size(); ++p) {
    pages_.push_back(com::ComPtr<TVekPage>::Adopt(new TVekPage(scheme.Pages[p].Name, static_cast<int>(p))));
    for (TVekSchemeObject& o : scheme.Pages[p].Objects) {
      // Adopt takes over the reference the object is born with; the plain ComPtr constructor would
      // add a second one that nobody releases.
      auto object = com::ComPtr<TVekObject>::Adopt(new TVekObject(std::move(o), static_cast<int>(p)));
      object->Owner = this;
      objects_.push_back(std::move(object));
    }
  }
}

void TVekDocument::TextChanged(TVekObject* object) {
  if (control_) control_->ObjectTextChanged(object);
}

HRESULT TVekDocument::Call(DISPID id, WORD flags, UINT count, const TArg& arg, VARIANT* result) {
  if (id < 1 || id > 10) {
    SetNull(result);
    return S_OK;
  }
  // Writing ActivePage takes a page index, while reading it gives the page object. An index out of
  // range, or a document the control has dropped, changes nothing and still returns S_OK.
  if (id == 5 && (flags & DISPATCH_PROPERTYPUT)) {
    int32_t index = 0;
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    if (!ArgInt(arg(0), index)) return DISP_E_TYPEMISMATCH;
    if (control_ && index >= 0 && index < PageCount()) control_->SetPage(index);
    return S_OK;
  }
  if (!(flags & kGet)) return DISP_E_BADPARAMCOUNT;
  // Page, ObjectByName and Object need exactly one argument and the others none. This check makes
  // arg(0) valid in the cases below.
  UINT wanted = id == 6 || id == 7 || id == 9 ? 1 : 0;
  if (count != wanted) return DISP_E_BADPARAMCOUNT;
  switch (id) {
    case 1: SetText(result, name_); break;
    case 2: SetText(result, path_); break;
    case 3: SetText(result, win::ExtractFilePath(path_)); break;
    case 4: SetInt(result, PageCount()); break;
    // A document without its control has no active page and answers with its first.
    case 5: SetDispatch(result, PageAt(control_ ? control_->ActivePageIndex() : 0)); break;
    case 6: {
      int32_t index = 0;
      if (!ArgInt(arg(0), index)) return DISP_E_TYPEMISMATCH;
      SetDispatch(result, PageAt(index));
      break;
    }
    case 7: {
      AnsiString name;
      if (!ArgText(arg(0), name)) return DISP_E_TYPEMISMATCH;
      SetDispatch(result, ObjectNamed(name));
      break;
    }
    case 8: SetInt(result, static_cast<int32_t>(objects_.size())); break;
    case 9: {
      int32_t index = 0;
      if (!ArgInt(arg(0), index)) return DISP_E_TYPEMISMATCH;
      // An index outside the list gives VT_NULL and not an error, as with an unknown page or
      // object name.
      bool in = index >= 0 && static_cast<size_t>(index) < objects_.size();
      SetDispatch(result, in ? objects_[static_cast<size_t>(index)].Get() : nullptr);
      break;
    }
    default: SetBool(result, true); break;
  }
  return S_OK;
}

namespace {
// The part of a caption that can show between two edges and inside the
// window. Text widths add up character by character, so the characters
// wholly outside are left out and the rest drawn where they stood, pixel
// for pixel as the whole caption; a caption thousands of pixels long costs
// what its visible part does.
class TShownText {
 public:
  TShownText(vcl::TCanvas& canvas, int width) : canvas_(canvas), width_(width) {
    // Glyphs overhang their cells by less than a character's height.
    margin_ = 2 * std::max(1, canvas.TextHeight("Wg"));
  }
  // The characters of text drawn at x that may reach into left..right; x
  // moves past those left out before.
  AnsiString Cut(const AnsiString& text, int& x, int left, int right) {
    int64_t from = std::max(left, 0) - int64_t{margin_};
    int64_t to = std::min(right, width_) + int64_t{margin_};
    int64_t pen = x;
    size_t first = 0;
    while (first < text.size() && pen + Advance(text[first]) <= from) pen += Advance(text[first++]);
    int64_t start = pen;
    size_t last = first;
    while (last < text.size() && pen < to) pen += Advance(text[last++]);
    x = static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    return text.substr(first, last - first);
  }

 private:
  int Advance(char c) {
    int& a = advances_[static_cast<unsigned char>(c)];
    if (a < 0) a = canvas_.TextWidth(AnsiString(1, c));
    return a;
  }
  vcl::TCanvas& canvas_;
  int width_;
  int margin_ = 0;
  std::array<int, 256> advances_ = MakeUnknown();
  static std::array<int, 256> MakeUnknown() {
    std::array<int, 256> a;
    a.fill(-1);
    return a;
  }
};
}  // namespace

void TVekControl::Load(const AnsiString& path) {
  if (document_) document_->Detach();
  document_ = nullptr;
  hover_ = nullptr;
  shownHint_.clear();
  page_ = 0;
  fileName_ = path;
  Invalidate();
  TVekScheme scheme;
  TVekReadStatus status = ReadVekScheme(path, scheme);
  if (status != TVekReadStatus::Read) {
    // The control tells its user, as the real one does; its host sees no document.
    const char* why = status == TVekReadStatus::CannotOpen ? "файл не открывается"
                      : status == TVekReadStatus::TooLarge ? "файл слишком велик"
                                                           : "это не схема";
    vcl::Application()->MessageBox(text::Utf8ToAnsi("Не удалось открыть схему \"") + win::ExtractFileName(path) +
                                       text::Utf8ToAnsi(std::string("\": ") + why),
                                   text::Utf8ToAnsi("Ошибка"), MB_OK | MB_ICONERROR);
    return;
  }
  document_ = com::ComPtr<TVekDocument>::Adopt(new TVekDocument(this, path, std::move(scheme)));
  Invalidate();
}

void TVekControl::Draw(vcl::TCanvas& canvas, int width, int height) {
  canvas.Brush().SetColor(0xFFFFFF);
  canvas.FillRect({0, 0, width, height});
  if (!document_) return;
  TVekPage* page = document_->PageAt(page_);
  canvas.Font().SetColor(0x606060);
  if (page) canvas.TextOut(4, 2, page->Name);
  TShownText shown(canvas, width);
  for (const auto& o : document_->Objects()) {
    if (o->Page != page_) continue;
    const TVekSchemeObject& d = o->Data;
    // An object wholly outside the window leaves no pixel in it.
    if (d.Right <= 0 || d.Left >= width || d.Bottom <= 0 || d.Top >= height) continue;
    canvas.Pen().SetColor(0x000000);
    canvas.Brush().SetStyle(vcl::bsSolid);
    canvas.Brush().SetColor(o == hover_ ? 0xFFE8C8 : 0xF4F4F4);
    canvas.Rectangle(d.Left, d.Top, d.Right, d.Bottom);
    canvas.Font().SetColor(d.Link.empty() ? 0x000000 : 0xC00000);
    // A caption longer than its rectangle is cut at the rectangle's edge.
    // Its background is the rectangle's, just filled: it is not filled again.
    vcl::TRect box{d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1};
    int x = d.Left + 4;
    AnsiString text = shown.Cut(d.Text, x, box.Left, box.Right);
    canvas.Brush().SetStyle(vcl::bsClear);
    canvas.TextRect(box, x, d.Top + 3, text);
  }
  canvas.Brush().SetStyle(vcl::bsSolid);
}

void TVekControl::MouseDown(vcl::TMouseButton button, bool doubleClick, int x, int y) {
  // Handlers may drop the wrapper and with it this control.
  com::ComPtr<TVekControl> self(this);
  if (!document_) return;
  // Sink, object and document are held before the first event, since a handler may unadvise, load
  // another file or change the page. Later steps of this click still work with what was hit.
  com::ComPtr<IHTVEKForm2Events> sink = sink_;
  com::ComPtr<TVekObject> object(document_->ObjectAt(page_, x, y));
  com::ComPtr<IDispatch> doc = DocDispatch();
  int code = button == vcl::mbLeft ? 1 : button == vcl::mbRight ? 2 : 4;
  com::ComPtr<IDispatch> info = Info(x, y, code, 0, object.Get());
  if (button == vcl::mbRight) {
    if (sink) sink->OnDocRightClick(doc.Get(), info.Get());
    // Starts as true, so the popup counts unless a handler refuses it, and also when there is no
    // sink.
    VARIANT_BOOL popup = VARIANT_TRUE;
    if (sink) sink->OnDocPopup(doc.Get(), &popup);
    if (popup) ++popups_;
    return;
  }
  // Buttons other than left and right raise no event.
  if (button != vcl::mbLeft) return;
  if (!doubleClick) {
    if (sink) sink->OnDocClick(doc.Get(), info.Get());
    return;
  }
  if (sink) sink->OnDocDblClick(doc.Get(), info.Get());
  // The double-click handler may have loaded another scheme, and then the link of the old one is
  // not followed. Comparing addresses is enough, because doc keeps the old document alive and a
  // new one cannot take its place in memory.
  if (object && !object->Data.Link.empty() && document_ && doc.Get() == DocDispatch().Get()) Navigate(object.Get());
}

void TVekControl::Navigate(TVekObject* object) {
  const AnsiString& link = object->Data.Link;
  // A link reads file#page. For "b#Main" hash is 1, the file is "b" and the page "Main". Without
  // '#' the whole link is the file, and "#Main" leaves the file empty and stays in the current
  // scheme.
  size_t hash = link.find('#');
  AnsiString file = link.substr(0, hash);
  AnsiString pageName = hash == AnsiString::npos ? AnsiString() : link.substr(hash + 1);
  BSTR fileName = text::AnsiToBstr(file);
  BSTR page = text::AnsiToBstr(pageName);
  BSTR view = text::AnsiToBstr("");
  VARIANT_BOOL perform = VARIANT_TRUE;
  com::ComPtr<IDispatch> doc = DocDispatch();
  // The file name goes by address, so the handler may put another string in its place, and the
  // result is read back below. The page name is passed by value; the one used later comes from the
  // link.
  if (com::ComPtr<IHTVEKForm2Events> sink = sink_) sink->OnDocNavigate(doc.Get(), &fileName, page, view, &perform);
  file = text::BstrToAnsi(fileName);
  // Frees whatever string the handler left in fileName. All three strings are freed before the
  // refusal test, so a cancelled jump leaks nothing.
  SysFreeString(fileName);
  SysFreeString(page);
  SysFreeString(view);
  if (!perform) return;
  if (!file.empty()) {
    // A relative name is taken from the folder of the scheme shown now.
    bool relative = file[0] != '/' && file[0] != '\\' && !(file.size() > 1 && file[1] == ':');
    // The folder and the name are joined without a separator, so this relies on ExtractFilePath
    // keeping the trailing one. A leading slash or backslash, or a colon as second character,
    // marks a name as absolute.
    Load(relative ? win::ExtractFilePath(fileName_) + file : file);
  }
  // The load may have failed and left no document. A page name that is not found leaves the page
  // as it is, which after a load is the first.
  if (document_ && !pageName.empty()) {
    int index = document_->PageIndexOf(pageName);
    if (index >= 0) SetPage(index);
  }
}

void TVekControl::SetPage(int index) {
  // The handler of the page event may drop the last outside reference to the control.
  com::ComPtr<TVekControl> self(this);
  // An index out of range or equal to the current one does nothing and raises no event, so callers
  // need not check it.
  if (!document_ || index == page_ || !document_->PageAt(index)) return;
  // The state is complete before the event goes out: a handler that asks for ActivePage gets the
  // new page, and one that sets a page again starts from a consistent control.
  page_ = index;
  hover_ = nullptr;
  shownHint_.clear();
  Invalidate();
  com::ComPtr<IDispatch> page(document_->PageAt(index));
  if (com::ComPtr<IHTVEKForm2Events> sink = sink_) sink->OnDocPageChange(DocDispatch().Get(), page.Get());
}

void TVekControl::ObjectTextChanged(TVekObject* object) {
  com::ComPtr<TVekControl> self(this);
  com::ComPtr<IDispatch> o(object);
  Invalidate();
  // Tells the handler which member changed, by the name scripts use for it.
  BSTR name = text::AnsiToBstr("Text");
  BSTR value = text::AnsiToBstr(object->Data.Text);
  if (com::ComPtr<IHTVEKForm2Events> sink = sink_) sink->OnDocObjectChangeParam(DocDispatch().Get(), o.Get(), name, 0, value);
  // Both strings are freed as soon as the sink returns, so a handler that needs them later must
  // copy them.
  SysFreeString(name);
  SysFreeString(value);
}

void TVekControl::MouseMove(int x, int y) {
  com::ComPtr<TVekControl> self(this);
  if (!document_) return;
  com::ComPtr<TVekObject> object(document_->ObjectAt(page_, x, y));
  // Moves within one object, or over empty ground, end here; events come only when the object
  // under the mouse changes.
  if (object == hover_) return;
  com::ComPtr<TVekObject> left = hover_;
  // The new object is stored before the events, so that a handler which causes another move or a
  // page change meets the current state. From A to B the order is leave A, enter B, hint for B;
  // from A to empty ground it is just leave A.
  hover_ = object;
  shownHint_.clear();
  Invalidate();
  com::ComPtr<IDispatch> doc = DocDispatch();
  com::ComPtr<IHTVEKForm2Events> sink = sink_;
  if (left && sink) sink->OnDocObjectLeave(doc.Get(), left.Get());
  if (!object) return;
  if (sink) sink->OnDocObjectEnter(doc.Get(), object.Get());
  // The object's text is the proposed hint. The handler may replace the string or refuse it
  // through canShow; without a sink the text is shown as it is.
  BSTR hint = text::AnsiToBstr(object->Data.Text);
  VARIANT_BOOL canShow = VARIANT_TRUE;
  if (sink) sink->OnDocObjectShowHint(doc.Get(), object.Get(), &hint, &canShow);
  AnsiString shown = text::BstrToAnsi(hint);
  SysFreeString(hint);
  // A handler may have changed the page or the file meanwhile, which clears hover_; the hint of an
  // object no longer hovered must not appear.
  if (canShow && hover_ == object) shownHint_ = shown;
}

void TVekControl::KeyDown(uint16_t key) {
  com::ComPtr<TVekControl> self(this);
  if (!document_) return;
  if (key == vcl::VK_NEXT) {
    // Needs no range check: on the last page, as with -1 on the first, SetPage finds no such page
    // and does nothing.
    SetPage(page_ + 1);
  } else if (key == vcl::VK_PRIOR) {
    SetPage(page_ - 1);
  } else if (key == vcl::VK_F1 + 4) {  // F5: the view selection of the real control
    if (com::ComPtr<IHTVEKForm2Events> sink = sink_) sink->OnDocSelectViews(DocDispatch().Get());
  }
}

void TVekControl::KeyPress(char key) {
  com::ComPtr<TVekControl> self(this);
  if (!document_) return;
  // The cast goes through unsigned char because char may be signed: the byte 0xE9 is reported as
  // 233 and not as -23. A key event carries position 0,0 and the object under the mouse, if there
  // is one.
  com::ComPtr<IDispatch> info = Info(0, 0, 0, static_cast<unsigned char>(key), hover_.Get());
  if (com::ComPtr<IHTVEKForm2Events> sink = sink_) sink->OnDocKeyPress(DocDispatch().Get(), info.Get());
}

// ----- the control's window -----

// The window the host shows: it paints the control and hands it its input.
class TVekView final : public vcl::TCustomControl {
 public:
  explicit TVekView(vcl::TComponent* AOwner)
      : vcl::TCustomControl(AOwner), control_(com::ComPtr<TVekControl>::Adopt(new TVekControl())) {
    SetTabStop(true);
    control_->SetView(this);
  }
  // Automation clients may keep the control after the window is gone; without this its next
  // Invalidate would call a destroyed window.
  ~TVekView() override { control_->SetView(nullptr); }
  // Lends the pointer without a reference; a caller that keeps it must add one.
  IDispatch* Automation() const { return control_.Get(); }

 protected:
  void Paint() override { control_->Draw(Canvas(), ClientWidth(), ClientHeight()); }
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override {
    vcl::TCustomControl::MouseDown(Button, Shift, X, Y);
    if (CanFocus()) SetFocus();
    // A handler may free this window: the control stays for the call.
    com::ComPtr<TVekControl> control = control_;
    control->MouseDown(Button, Shift.Contains(vcl::ssDouble), X, Y);
  }
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override {
    vcl::TCustomControl::MouseMove(Shift, X, Y);
    com::ComPtr<TVekControl> control = control_;
    control->MouseMove(X, Y);
    // The object's hint, as the host's handler left it, is this window's hint.
    SetHint(control->ShownHint());
    SetShowHint(true);
  }
  void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override {
    vcl::TCustomControl::KeyDown(Key, Shift);
    com::ComPtr<TVekControl> control = control_;
    control->KeyDown(Key);
  }
  void KeyPress(char& Key) override {
    vcl::TCustomControl::KeyPress(Key);
    com::ComPtr<TVekControl> control = control_;
    control->KeyPress(Key);
  }

 private:
  com::ComPtr<TVekControl> control_;
};
}  // namespace

void RegisterHTVEKForm2() {
  static bool registered = false;
  if (registered) return;
  // The flag is set from the result, so a failed registration is tried again on the next call and
  // a successful one is not repeated.
  registered = vcl::RegisterControlClass(CLSID_HTVEKForm2, [](vcl::TWinControl* host, IDispatch** automation) {
                 // The host owns the window. The automation pointer goes out with a reference of
                 // its own, since Automation only lends it.
                 auto* view = vcl::NewComponent<TVekView>(host);
                 view->SetParent(host);
                 *automation = view->Automation();
                 (*automation)->AddRef();
                 return view;
               }) != 0;
}

// ----- the control wrapper -----

class TControlEventSink final
    : public com::TComObject<com::TPlainCount, com::Answers<IHTVEKForm2Events, IID_IUnknown, IID_IHTVEKForm2Events>> {
 public:
  // The sink is an object apart from the wrapper because it is reference-counted and whoever holds
  // it may keep it longer than the wrapper lives. The owner pointer is therefore not counted and
  // is cut by Detach.
  explicit TControlEventSink(THTVEKForm2* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  // Each event names the wrapper's handler member and passes its arguments on unchanged. Pointers
  // such as the popup flag go straight through, so what a handler writes reaches the control.
  void OnDocClick(IDispatch* d, IDispatch* i) override { Raise(&THTVEKForm2::OnDocClick, d, i); }
  void OnDocRightClick(IDispatch* d, IDispatch* i) override { Raise(&THTVEKForm2::OnDocRightClick, d, i); }
  void OnDocDblClick(IDispatch* d, IDispatch* i) override { Raise(&THTVEKForm2::OnDocDblClick, d, i); }
  void OnDocKeyPress(IDispatch* d, IDispatch* i) override { Raise(&THTVEKForm2::OnDocKeyPress, d, i); }
  void OnDocPopup(IDispatch* d, VARIANT_BOOL* p) override { Raise(&THTVEKForm2::OnDocPopup, d, p); }
  void OnDocNavigate(IDispatch* d, BSTR* f, BSTR p, BSTR v, VARIANT_BOOL* perform) override {
    Raise(&THTVEKForm2::OnDocNavigate, d, f, p, v, perform);
  }
  void OnDocObjectEnter(IDispatch* d, IDispatch* o) override { Raise(&THTVEKForm2::OnDocObjectEnter, d, o); }
  void OnDocObjectLeave(IDispatch* d, IDispatch* o) override { Raise(&THTVEKForm2::OnDocObjectLeave, d, o); }
  void OnDocObjectShowHint(IDispatch* d, IDispatch* o, BSTR* h, VARIANT_BOOL* c) override {
    Raise(&THTVEKForm2::OnDocObjectShowHint, d, o, h, c);
  }
  void OnDocSelectViews(IDispatch* d) override { Raise(&THTVEKForm2::OnDocSelectViews, d); }
  void OnDocObjectChangeParam(IDispatch* d, IDispatch* o, BSTR n, LONG i, BSTR v) override {
    Raise(&THTVEKForm2::OnDocObjectChangeParam, d, o, n, i, v);
  }
  void OnDocPageChange(IDispatch* d, IDispatch* p) override { Raise(&THTVEKForm2::OnDocPageChange, d, p); }

 private:
  template <class Closure, class... Args>
  void Raise(Closure THTVEKForm2::*closure, Args... args) {
    // Events that arrive after Detach are dropped.
    if (!owner_) return;
    // A copy: the handler may reassign or free what it was called through.
    Closure handler = owner_->*closure;
    // If no handler is set, the output arguments keep the control's defaults: the jump is made,
    // the popup counted and the hint shown.
    if (handler) handler(owner_, args...);
  }

  ~TControlEventSink() override = default;
  THTVEKForm2* owner_;
};

namespace {
// The class is registered before the host looks it up.
const CLSID& RegisteredClass() {
  // Called while the argument for the base constructor is worked out; in the body of the wrapper's
  // constructor it would come too late.
  RegisterHTVEKForm2();
  return CLSID_HTVEKForm2;
}
}  // namespace

THTVEKForm2::THTVEKForm2(vcl::TComponent* AOwner) : vcl::TOleControl(AOwner, RegisteredClass()) {
  control_ = OleObject();
  // Without an automation object site_ stays empty, and the wrapper then works without events.
  if (control_) control_.As(IID_IVekControlSite, &site_);
  // Made whether or not there is a control, so the destructor can detach it without a test.
  sink_ = com::ComPtr<TControlEventSink>::Adopt(new TControlEventSink(this));
  if (site_) site_->Advise(sink_.Get());
}

THTVEKForm2::~THTVEKForm2() {
  // Detached before it is unadvised, so that an event raised in between no longer reaches a
  // wrapper that is being destroyed.
  sink_->Detach();
  if (site_) site_->Advise(nullptr);
}

namespace {
HRESULT PutProperty(IDispatch* d, DISPID id, VARIANT& value) {
  if (!d) return E_POINTER;
  // Automation requires the new value of a property put to be passed as a named argument with this
  // id. The locals need to live only as long as the Invoke call.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = &value;
  params.cArgs = 1;
  params.rgdispidNamedArgs = &named;
  params.cNamedArgs = 1;
  return d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

com::Variant GetProperty(IDispatch* d, DISPID id) {
  com::Variant result;
  DISPPARAMS none;
  // The outcome is not returned; callers look at the type of the variant and fall back to a
  // default if it is not the one they expect.
  if (d) d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr);
  return result;
}
}  // namespace

void THTVEKForm2::SetFileName(const AnsiString& path) {
  com::Variant v;
  v->vt = VT_BSTR;
  v->bstrVal = text::AnsiToBstr(path);
  // The result is not passed on; a caller learns whether the scheme was read by asking for
  // Document.
  PutProperty(control_.Get(), kDispFileName, *v.get());
  Invalidate();
}

AnsiString THTVEKForm2::FileName() const {
  com::Variant v = GetProperty(control_.Get(), kDispFileName);
  return v->vt == VT_BSTR ? text::BstrToAnsi(v->bstrVal) : AnsiString();
}

void THTVEKForm2::SetToolbarVisible(bool visible) {
  com::Variant v;
  v->vt = VT_BOOL;
  v->boolVal = visible ? VARIANT_TRUE : VARIANT_FALSE;
  PutProperty(control_.Get(), kDispToolbarVisible, *v.get());
}

bool THTVEKForm2::ToolbarVisible() const {
  com::Variant v = GetProperty(control_.Get(), kDispToolbarVisible);
  // VARIANT_TRUE is -1, so the value is tested for nonzero and not compared with 1. Without a
  // control the answer is false.
  return v->vt == VT_BOOL && v->boolVal;
}

com::ComPtr<IVEKDocument> THTVEKForm2::Document() const {
  com::Variant v = GetProperty(control_.Get(), kDispDocument);
  com::ComPtr<IVEKDocument> doc;
  if (v->vt == VT_DISPATCH && v->pdispVal)
    v->pdispVal->QueryInterface(IID_IVEKDocument, reinterpret_cast<void**>(doc.ReleaseAndGetAddressOf()));
  return doc;
}

}  // namespace outside
