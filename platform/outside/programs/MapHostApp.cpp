/*
 * Implements the object model a plug-in sees: an application that owns a list of documents, and
 * the events raised about them. Documents and the collection point back at the application without
 * owning it, so closing or shutting down detaches them, and one still held outside then answers
 * with empty values. Late-bound calls go through member tables: LookUpMembers turns a name into
 * its table position, InvokeMember checks the call against that row, and the object's Call
 * switches on the same number. Events start in the Raise methods, which build the arguments for
 * Fire; Fire sends them to the connected sinks and frees them.
 */
#include "platform/outside/programs/MapHostApp.h"

#include <algorithm>

#include "platform/com/Variant.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"

namespace maphost {
namespace ev = vekapp_events;

namespace {
// Includes the method flag because late-bound callers often read a property with DISPATCH_METHOD;
// InvokeMember accepts a call when any flag overlaps.
constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
constexpr WORD kMethod = DISPATCH_METHOD;

// A null result means the caller does not want the value, which is no error. The old content is
// not cleared here: InvokeMember has already initialised the VARIANT. The string passes to the
// caller.
HRESULT SetText(VARIANT* result, const AnsiString& value) {
  if (!result) return S_OK;
  result->vt = VT_BSTR;
  result->bstrVal = text::AnsiToBstr(value);
  return S_OK;
}
HRESULT SetLong(VARIANT* result, LONG value) {
  if (!result) return S_OK;
  result->vt = VT_I4;
  result->lVal = value;
  return S_OK;
}
HRESULT SetBool(VARIANT* result, bool value) {
  if (!result) return S_OK;
  result->vt = VT_BOOL;
  // VARIANT_TRUE is -1, so a C++ true must be translated and not assigned.
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
// Hands out one reference; null becomes VT_NULL.
HRESULT SetObject(VARIANT* result, IDispatch* value) {
  if (!result) return S_OK;
  if (!value) {
    result->vt = VT_NULL;
    return S_OK;
  }
  // The receiver's VariantClear will release once, and this is the reference it releases.
  value->AddRef();
  result->vt = VT_DISPATCH;
  result->pdispVal = value;
  return S_OK;
}
// Typed getters treat a null pointer as an error, unlike the Set helpers above, where the result
// is optional.
HRESULT OutText(BSTR* out, const AnsiString& value) {
  if (!out) return E_POINTER;
  *out = text::AnsiToBstr(value);
  return S_OK;
}

// Accepts the numeric types listed and leaves out untouched on failure. A Boolean true becomes 1,
// not the -1 it is stored as, and strings are refused.
bool ToLong(const VARIANT& in, LONG& out) {
  const VARIANT& v = com::Deref(in);
  switch (v.vt) {
    case VT_I4: out = v.lVal; return true;
    case VT_I2: out = v.iVal; return true;
    case VT_UI1: out = v.bVal; return true;
    case VT_BOOL: out = v.boolVal ? 1 : 0; return true;
    case VT_R8:
      // Written as a negation so that NaN, which fails every comparison, is refused too. The range
      // is checked first because converting a double outside it is undefined; 2.9 becomes 2.
      if (!(v.dblVal >= -2147483648.0 && v.dblVal <= 2147483647.0)) return false;
      out = static_cast<LONG>(v.dblVal);
      return true;
    default: return false;
  }
}
// Strict on purpose of type: a number is refused and not turned into text, and callers answer with
// a type mismatch.
bool ToText(const VARIANT& in, AnsiString& out) {
  const VARIANT& v = com::Deref(in);
  if (v.vt != VT_BSTR) return false;
  out = text::BstrToAnsi(v.bstrVal);
  return true;
}

// The VARIANT holds a reference of its own, which Fire's VariantClear gives back. That lets the
// Raise methods pass a temporary object: it is referenced here before the temporary pointer lets
// go.
VARIANT ObjectArg(IDispatch* d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = d;
  if (d) d->AddRef();
  return v;
}
// The new string belongs to the VARIANT and is freed by Fire.
VARIANT TextArg(const AnsiString& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text::AnsiToBstr(s);
  return v;
}
VARIANT LongArg(LONG l) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = l;
  return v;
}
// Lends the address of the raiser's variable so that a sink can replace the string. Nothing is
// owned here: the variable must outlive Fire, and the raiser frees whatever string it holds
// afterwards.
VARIANT TextRefArg(BSTR* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = s;
  return v;
}
VARIANT BoolRefArg(VARIANT_BOOL* b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = b;
  return v;
}
std::string Utf8(const AnsiString& s) { return text::AnsiToUtf8(s); }
const char* YesNo(bool b) { return b ? "true" : "false"; }

com::ComPtr<IDispatch> NewObject(const char* name, LONG key = 0, LONG x = 0, LONG y = 0) {
  return com::ComPtr<IDispatch>::Adopt(new THostObject(text::Utf8ToAnsi(name), key, x, y));
}
}  // namespace

// An id is the member's table position plus one, found without regard to case: in the documents
// table Count is 1 and Item is 2. Reordering a table therefore means renumbering the switch in the
// matching Call.
HRESULT LookUpMembers(const std::vector<THostMember>& members, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!ids || (count && !names)) return E_POINTER;
  // Every slot is filled first, so names that are not resolved read as unknown even on an early
  // return.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0 || !names[0]) return DISP_E_UNKNOWNNAME;
  AnsiString name = text::WideToAnsi(names[0]);
  for (size_t m = 0; m < members.size(); ++m)
    if (text::AnsiSameText(name, members[m].Name)) {
      ids[0] = static_cast<DISPID>(m + 1);
      // Further names would be named arguments, which are not supported: the member's id is still
      // filled in, but the call reports an unknown name.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  return DISP_E_UNKNOWNNAME;
}

// Does the checks the Call methods rely on: a valid id, a fitting kind of call and an argument
// count inside the row's limits. Call can then index args up to MinArgs without testing.
HRESULT InvokeMember(const std::vector<THostMember>& members, DISPID id, WORD flags, DISPPARAMS* params,
                     VARIANT* result, UINT* argErr, const THostCall& call) {
  if (result) VariantInit(result);
  // Also turns away the standard negative ids and 0, since the tables start at 1.
  if (id < 1 || static_cast<size_t>(id) > members.size()) return DISP_E_MEMBERNOTFOUND;
  const THostMember& m = members[static_cast<size_t>(id - 1)];
  if (!(flags & m.Kinds)) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none;
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  int n = static_cast<int>(params->cArgs);
  if (n < m.MinArgs || n > m.MaxArgs) {
    if (argErr) *argErr = params->cArgs;
    return DISP_E_BADPARAMCOUNT;
  }
  std::vector<VARIANT*> args;
  // COM passes arguments last first; this puts them in reading order. For Add(file, readOnly)
  // rgvarg[0] is readOnly, yet args[0] becomes file. The pointers are borrowed from the caller.
  for (int i = n - 1; i >= 0; --i) args.push_back(&params->rgvarg[i]);
  // A C++ exception must not cross the COM boundary, so it becomes an error code.
  try {
    return call(id, args, result);
  } catch (...) {
    return DISP_E_EXCEPTION;
  }
}

// ---- event objects

const std::vector<THostMember>& THostObject::Members() const {
  static const std::vector<THostMember> members = {
      {"Name", kGet, 0, 0}, {"Key", kGet, 0, 0}, {"X", kGet, 0, 0},
      {"Y", kGet, 0, 0},    {"Text", kGet, 0, 0}, {"Object", kGet, 0, 0}};
  return members;
}

// Name and Text give the same string. The default branch is reached by id 6, Object, as
// InvokeMember lets no higher id through.
HRESULT THostObject::Call(DISPID id, const std::vector<VARIANT*>&, VARIANT* result) {
  switch (id) {
    case 1:
    case 5: return SetText(result, name_);
    case 2: return SetLong(result, key_);
    case 3: return SetLong(result, x_);
    case 4: return SetLong(result, y_);
    // The host's documents show no map objects yet: nothing is under the mouse.
    default: return SetObject(result, nullptr);
  }
}

// ---- documents

THostDocument::THostDocument(THostApplication* app, AnsiString fileName, bool readOnly)
    : app_(app), fileName_(std::move(fileName)), readOnly_(readOnly) {}

AnsiString THostDocument::Name() const { return win::ExtractFileName(fileName_); }

// Once the document is detached this still succeeds but hands out null, so a script holding a
// closed document gets an empty answer and not an error.
HRESULT THostDocument::get_Application(IVEKApplication** Value) {
  if (!Value) return E_POINTER;
  *Value = app_;
  if (app_) app_->AddRef();
  return S_OK;
}
HRESULT THostDocument::get_Parent(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = app_ ? static_cast<IVEKApplication*>(app_) : nullptr;
  if (*Value) (*Value)->AddRef();
  return S_OK;
}
HRESULT THostDocument::get_FullName(BSTR* Value) { return OutText(Value, fileName_); }
HRESULT THostDocument::get_Path(BSTR* Value) {
  return OutText(Value, win::ExcludeTrailingPathDelimiter(win::ExtractFilePath(fileName_)));
}
HRESULT THostDocument::get_ReadOnly(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = readOnly_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT THostDocument::get_Saved(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = saved_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT THostDocument::put_Saved(VARIANT_BOOL Value) {
  saved_ = Value != VARIANT_FALSE;
  return S_OK;
}
// On a detached document there is no application left to ask, so nothing happens.
HRESULT THostDocument::Activate() {
  if (app_) app_->ActivateDocument(this);
  return S_OK;
}
// The argument is ignored. The call goes back to the application, which removes this very document
// from its list and holds a reference while doing so.
HRESULT THostDocument::Close(VARIANT_BOOL) {
  if (app_) app_->CloseDocument(this);
  return S_OK;
}
HRESULT THostDocument::get_Name(BSTR* Value) { return OutText(Value, Name()); }

const std::vector<THostMember>& THostDocument::Members() const {
  // Positions match the case numbers in Call below. Close takes an optional argument so that
  // scripts may pass one, though its value is not used.
  static const std::vector<THostMember> members = {
      {"Name", kGet, 0, 0},     {"FullName", kGet, 0, 0},   {"Path", kGet, 0, 0},  {"ReadOnly", kGet, 0, 0},
      {"Saved", kGet, 0, 0},    {"PageCount", kGet, 0, 0},  {"Activate", kMethod, 0, 0},
      {"Close", kMethod, 0, 1}, {"Application", kGet, 0, 0}};
  return members;
}

// The same answers as the typed getters, for late-bound callers. The page count is a fixed 1, and
// Application becomes VT_NULL after detaching.
HRESULT THostDocument::Call(DISPID id, const std::vector<VARIANT*>&, VARIANT* result) {
  switch (id) {
    case 1: return SetText(result, Name());
    case 2: return SetText(result, fileName_);
    case 3: return SetText(result, win::ExcludeTrailingPathDelimiter(win::ExtractFilePath(fileName_)));
    case 4: return SetBool(result, readOnly_);
    case 5: return SetBool(result, saved_);
    case 6: return SetLong(result, 1);
    case 7: return Activate();
    case 8: return Close(VARIANT_FALSE);
    default: return SetObject(result, app_ ? static_cast<IVEKApplication*>(app_) : nullptr);
  }
}

HRESULT THostDocuments::get_Count(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = app_ ? static_cast<LONG>(app_->Documents().size()) : 0;
  return S_OK;
}
// Indexes start at 0. With two documents 0 and 1 are valid; 2, -1 or a text give a null document
// together with S_OK, so callers must test the pointer.
HRESULT THostDocuments::get_Item(VARIANT Index, IVEKDocument** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  LONG i = 0;
  if (!app_ || !ToLong(Index, i) || i < 0 || i >= static_cast<LONG>(app_->Documents().size())) return S_OK;
  *Value = app_->Documents()[static_cast<size_t>(i)].CopyOut();
  return S_OK;
}
// There is no enumerator; callers loop with Count and Item.
HRESULT THostDocuments::get__NewEnum(IUnknown** Value) {
  if (Value) *Value = nullptr;
  return E_NOTIMPL;
}
// A missing file or a detached collection gives null with S_OK. On success, the reference returned
// by Open passes to the caller without another AddRef. Any non-zero ReadOnly counts as true.
HRESULT THostDocuments::Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  if (!app_) return S_OK;
  AnsiString file = text::BstrToAnsi(FileName);
  // A file that is not there opens nothing.
  if (file.empty() || !win::FileExists(file)) return S_OK;
  *Value = app_->Open(file, ReadOnly != 0).Detach();
  return S_OK;
}
// The pointer is looked up among the application's own documents, so a foreign, null or already
// closed one is ignored.
HRESULT THostDocuments::Close(IVEKDocument* Document) {
  if (!app_) return S_OK;
  int i = app_->IndexOf(Document);
  if (i >= 0) app_->CloseDocument(app_->Documents()[static_cast<size_t>(i)].Get());
  return S_OK;
}
HRESULT THostDocuments::get_ItemByRTID(LONG, IVEKDocument** Value) {
  if (Value) *Value = nullptr;
  return S_OK;
}

const std::vector<THostMember>& THostDocuments::Members() const {
  // Add is also reachable as a property read, for callers that use that flag for a call with a
  // result. Its second argument is optional.
  static const std::vector<THostMember> members = {
      {"Count", kGet, 0, 0}, {"Item", kGet, 1, 1}, {"Add", kMethod | DISPATCH_PROPERTYGET, 1, 2}, {"Close", kMethod, 1, 1}};
  return members;
}

// Routes late-bound calls to the typed methods above. The limits in the table guarantee that
// args[0] exists in every case except Count, which does not use it.
HRESULT THostDocuments::Call(DISPID id, const std::vector<VARIANT*>& args, VARIANT* result) {
  switch (id) {
    case 1: {
      LONG n = 0;
      get_Count(&n);
      return SetLong(result, n);
    }
    case 2: {
      com::ComPtr<IVEKDocument> doc;
      get_Item(*args[0], doc.ReleaseAndGetAddressOf());
      return SetObject(result, doc.Get());
    }
    case 3: {
      AnsiString file;
      if (!ToText(*args[0], file)) return DISP_E_TYPEMISMATCH;
      // Stays 0, not read-only, when the second argument is left out. One that is present must be
      // convertible.
      LONG readOnly = 0;
      if (args.size() > 1 && !ToLong(*args[1], readOnly)) return DISP_E_TYPEMISMATCH;
      // Add borrows the string, so it is made and freed here.
      BSTR name = text::AnsiToBstr(file);
      com::ComPtr<IVEKDocument> doc;
      Add(name, static_cast<int16_t>(readOnly), doc.ReleaseAndGetAddressOf());
      SysFreeString(name);
      return SetObject(result, doc.Get());
    }
    // Id 4, Close. Asking for IVEKDocument rejects objects of another kind with a type mismatch
    // before they get near the document list.
    default: {
      const VARIANT& v = com::Deref(*args[0]);
      if (v.vt != VT_DISPATCH || !v.pdispVal) return DISP_E_TYPEMISMATCH;
      com::ComPtr<IVEKDocument> doc;
      if (FAILED(v.pdispVal->QueryInterface(IID_IVEKDocument, reinterpret_cast<void**>(doc.ReleaseAndGetAddressOf()))))
        return DISP_E_TYPEMISMATCH;
      return Close(doc.Get());
    }
  }
}

// ---- the application

THostApplication::THostApplication(THostWindowHooks hooks) : hooks_(std::move(hooks)) {
  // The connection point and the documents object both receive a raw pointer to this object, which
  // is why Shutdown detaches them.
  point_ = com::ComPtr<com::TConnectionPoint>::Adopt(
      new com::TConnectionPoint(static_cast<IConnectionPointContainer*>(this), DIID_IVEKAppEvents));
  documentsObject_ = com::MakeCom<THostDocuments>(this);
}

THostApplication::~THostApplication() { Shutdown(); }

// Runs from the window's shutdown and again from the destructor, so it must stand being repeated.
// It cuts every pointer back to this object, because a script may still hold a document or the
// collection. No events are raised here; CloseAll does that beforehand.
void THostApplication::Shutdown() {
  if (point_) point_->Detach();
  point_ = nullptr;
  if (documentsObject_) documentsObject_->Detach();
  for (auto& d : documents_) d->Detach();
  documents_.clear();
  active_ = nullptr;
}

void THostApplication::Changed() {
  if (hooks_.DocumentsChanged) hooks_.DocumentsChanged();
}

// The document is in the list before its event, so a sink finds it in Documents. With A active,
// opening B raises OnDocOpened for B, OnDocDeactivate for A and OnDocActivate for B. If a sink
// closes B during the first event, the activation finds it missing and does nothing.
com::ComPtr<THostDocument> THostApplication::Open(const AnsiString& fileName, bool readOnly) {
  auto doc = com::MakeCom<THostDocument>(this, fileName, readOnly);
  documents_.push_back(doc);
  Changed();
  RaisePlain(ev::OnDocOpened, doc.Get());
  ActivateDocument(doc.Get());
  return doc;
}

// Compares addresses of the same interface, so an object that belongs to someone else is not
// dereferenced. Not found, null included, is -1.
int THostApplication::IndexOf(const IVEKDocument* doc) const {
  for (size_t i = 0; i < documents_.size(); ++i)
    if (static_cast<const IVEKDocument*>(documents_[i].Get()) == doc) return static_cast<int>(i);
  return -1;
}

// A document that is already active or not in the list is ignored, which spares the sinks repeated
// events.
void THostApplication::ActivateDocument(THostDocument* doc) {
  if (doc == active_ || IndexOf(doc) < 0) return;
  // Sent while active_ is still the old document, so a sink asking for the active one during the
  // event gets the one being left.
  if (THostDocument* old = active_) RaisePlain(ev::OnDocDeactivate, old);
  active_ = doc;
  Changed();
  RaisePlain(ev::OnDocActivate, doc);
}

void THostApplication::CloseDocument(THostDocument* doc) {
  int i = IndexOf(doc);
  if (i < 0) return;
  // Kept alive until the event has been heard.
  com::ComPtr<THostDocument> keep(doc);
  RaisePlain(ev::OnBeforeDocDestroy, doc);
  // Looked up again because a sink may have closed documents meanwhile: an index of 2 is 1 once
  // document 0 has gone. A result of -1 means a nested call has already finished this close.
  i = IndexOf(doc);
  if (i < 0) return;
  documents_.erase(documents_.begin() + i);
  doc->Detach();
  if (active_ == doc) {
    // Cleared before the next activation, so that no deactivate event goes out for a document
    // already removed. The last one in the list takes over.
    active_ = nullptr;
    if (!documents_.empty()) ActivateDocument(documents_.back().Get());
  }
  Changed();
}

// Goes from the back. With A, B and C open and C active, B and then A become active for a moment,
// each with its events, before being closed.
void THostApplication::CloseAll() {
  while (!documents_.empty()) CloseDocument(documents_.back().Get());
}

// Takes arguments in reading order and reverses them to the order COM expects. It also uses them
// up: values are cleared here, while by-reference ones are left to the raiser, who still has to
// read the answer.
void THostApplication::Fire(DISPID event, std::vector<VARIANT>& args) {
  std::reverse(args.begin(), args.end());
  // The point may go while the sinks run (the host closing under a script).
  com::ComPtr<com::TConnectionPoint> point = point_;
  if (point) point->Fire(event, args.data(), static_cast<UINT>(args.size()));
  for (VARIANT& v : args)
    if (!(v.vt & VT_BYREF)) VariantClear(&v);
}

// The text becomes the name of the event object in the second argument, which also carries the key
// and the position. The returned string is for the host's report: empty when there is nothing to
// tell.
std::string THostApplication::RaiseUI(DISPID event, const char* info, LONG key, LONG x, LONG y) {
  if (!active_) return "no document";
  std::vector<VARIANT> args = {ObjectArg(active_), ObjectArg(NewObject(info, key, x, y).Get())};
  Fire(event, args);
  return "";
}

std::string THostApplication::RaisePopup(bool& popup) {
  if (!active_) return "no document";
  // The sinks write into this local through the by-reference argument; the answer is read once
  // Fire has returned.
  VARIANT_BOOL p = popup ? VARIANT_TRUE : VARIANT_FALSE;
  std::vector<VARIANT> args = {ObjectArg(active_), BoolRefArg(&p)};
  Fire(ev::OnDocPopup, args);
  popup = p != VARIANT_FALSE;
  return std::string("Popup=") + YesNo(popup);
}

std::string THostApplication::RaiseObjectShowHint(AnsiString& hint, bool& canShow) {
  if (!active_) return "no document";
  BSTR h = text::AnsiToBstr(hint);
  VARIANT_BOOL c = canShow ? VARIANT_TRUE : VARIANT_FALSE;
  std::vector<VARIANT> args = {ObjectArg(active_), ObjectArg(NewObject("Объект 1").Get()), TextRefArg(&h),
                               BoolRefArg(&c)};
  Fire(ev::OnDocObjectShowHint, args);
  // Read before freeing, and freed through the same variable, since a sink may have put another
  // string there. A sink that sets "abc" and refuses the hint gives "HintStr=abc CanShow=false".
  hint = text::BstrToAnsi(h);
  SysFreeString(h);
  canShow = c != VARIANT_FALSE;
  return "HintStr=" + Utf8(hint) + " CanShow=" + YesNo(canShow);
}

std::string THostApplication::RaiseNavigate(AnsiString& fileName, const AnsiString& pageName,
                                            const AnsiString& viewIdent, bool& perform) {
  if (!active_) return "no document";
  BSTR f = text::AnsiToBstr(fileName);
  VARIANT_BOOL p = perform ? VARIANT_TRUE : VARIANT_FALSE;
  // The order is the event's parameter order: document, file name, page, view, permission. The
  // first text and the last flag can be changed by a sink; page and view are plain values.
  std::vector<VARIANT> args = {ObjectArg(active_), TextRefArg(&f), TextArg(pageName), TextArg(viewIdent),
                               BoolRefArg(&p)};
  Fire(ev::OnDocNavigate, args);
  fileName = text::BstrToAnsi(f);
  SysFreeString(f);
  perform = p != VARIANT_FALSE;
  return "FileName=" + Utf8(fileName) + " Perform=" + YesNo(perform);
}

std::string THostApplication::RaiseObject(DISPID event, const char* objectName) {
  if (!active_) return "no document";
  // The object carries just its name; key and position stay 0.
  std::vector<VARIANT> args = {ObjectArg(active_), ObjectArg(NewObject(objectName).Get())};
  Fire(event, args);
  return "";
}

std::string THostApplication::RaiseObjectChangeParam(const AnsiString& paramName, LONG paramIndex,
                                                     const AnsiString& paramValue) {
  if (!active_) return "no document";
  std::vector<VARIANT> args = {ObjectArg(active_), ObjectArg(NewObject("Объект 1").Get()), TextArg(paramName),
                               LongArg(paramIndex), TextArg(paramValue)};
  Fire(ev::OnDocObjectChangeParam, args);
  return "";
}

std::string THostApplication::RaisePageChange(const char* pageName) {
  if (!active_) return "no document";
  std::vector<VARIANT> args = {ObjectArg(active_), ObjectArg(NewObject(pageName).Get())};
  Fire(ev::OnDocPageChange, args);
  return "";
}

// Without a document given, the active one is meant. Opening and closing pass theirs explicitly,
// because the document concerned need not be the active one.
std::string THostApplication::RaisePlain(DISPID event, THostDocument* doc) {
  if (!doc) doc = active_;
  if (!doc) return "no document";
  std::vector<VARIANT> args = {ObjectArg(doc)};
  Fire(event, args);
  return "";
}

HRESULT THostApplication::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

// The one way to connect, as the enumeration above is not offered. After Shutdown the point is
// gone and a late caller is told there is no connection.
HRESULT THostApplication::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (riid != DIID_IVEKAppEvents || !point_) return CONNECT_E_NOCONNECTION;
  *ppCP = point_.CopyOut();
  return S_OK;
}

// No active document is a normal state: null with S_OK.
HRESULT THostApplication::get_ActiveDocument(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = active_;
  if (active_) active_->AddRef();
  return S_OK;
}
HRESULT THostApplication::get_Application(IVEKApplication** Value) {
  if (!Value) return E_POINTER;
  *Value = this;
  AddRef();
  return S_OK;
}
HRESULT THostApplication::get_Caption(BSTR* Value) { return OutText(Value, hooks_.Caption ? hooks_.Caption() : ""); }
HRESULT THostApplication::get_Documents(IVEKDocuments** Value) {
  if (!Value) return E_POINTER;
  *Value = documentsObject_.CopyOut();
  return S_OK;
}
HRESULT THostApplication::get_FullName(BSTR* Value) { return OutText(Value, win::ProgramPath()); }
HRESULT THostApplication::get_Name(BSTR* Value) { return OutText(Value, "MapHost"); }
HRESULT THostApplication::get_Path(BSTR* Value) {
  return OutText(Value, win::ExcludeTrailingPathDelimiter(win::ProgramFolder()));
}
HRESULT THostApplication::get_Visible(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = VARIANT_TRUE;
  return S_OK;
}
// The version for outside callers. It accepts any dispatch object, asks it for IVEKDocument and
// then uses the application's own entry for that address, so an object of another kind is never
// treated as a THostDocument. Null or an unlisted document is ignored with S_OK.
HRESULT THostApplication::ActivateDocument(IDispatch* Document) {
  if (!Document) return S_OK;
  com::ComPtr<IVEKDocument> doc;
  if (FAILED(Document->QueryInterface(IID_IVEKDocument, reinterpret_cast<void**>(doc.ReleaseAndGetAddressOf()))))
    return E_INVALIDARG;
  int i = IndexOf(doc.Get());
  if (i >= 0) ActivateDocument(documents_[static_cast<size_t>(i)].Get());
  return S_OK;
}

const std::vector<THostMember>& THostApplication::Members() const {
  static const std::vector<THostMember> members = {
      {"ActiveDocument", kGet, 0, 0}, {"Documents", kGet, 0, 0}, {"Name", kGet, 0, 0},   {"Caption", kGet, 0, 0},
      {"FullName", kGet, 0, 0},       {"Path", kGet, 0, 0},      {"Visible", kGet, 0, 0}};
  return members;
}

// Case numbers follow the table above. The caption is fetched through the hook at every call, so a
// changed window title shows at once; the default branch is Visible, a constant true.
HRESULT THostApplication::Call(DISPID id, const std::vector<VARIANT*>&, VARIANT* result) {
  switch (id) {
    case 1: return SetObject(result, active_);
    case 2: return SetObject(result, documentsObject_.Get());
    case 3: return SetText(result, "MapHost");
    case 4: return SetText(result, hooks_.Caption ? hooks_.Caption() : "");
    case 5: return SetText(result, win::ProgramPath());
    case 6: return SetText(result, win::ExcludeTrailingPathDelimiter(win::ProgramFolder()));
    default: return SetBool(result, true);
  }
}
}  // namespace maphost
