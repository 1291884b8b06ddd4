/*
 * Implements the parts of the fake host that do more than return a constant. FakeHostApp hands out
 * one FakeDocuments, whose Add records each request and, unless told otherwise, creates a
 * HostDocument. A test sets failures, addResult or makeDocuments beforehand to steer the answers,
 * then reads what was recorded. If events were offered at construction, clients find the
 * connection point through the host and Fire reaches their sinks.
 */
#include "tests/support/FakeHost.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"

namespace testsupport {
namespace {
// A BSTR is itself a pointer, so this also serves the string getters; a null BSTR counts as an
// empty string.
template <class T>
HRESULT Null(T** v) {
  if (v) *v = nullptr;
  return S_OK;
}
template <class T>
HRESULT Zero(T* v) {
  if (v) *v = 0;
  return S_OK;
}
}  // namespace

// Looks at the first name only and compares it exactly, so "name" is refused.
HRESULT NamedObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!ids || count == 0) return E_INVALIDARG;
  bool known = names && names[0] && std::u16string_view(names[0]) == u"Name";
  ids[0] = known ? 1 : DISPID_UNKNOWN;
  return known ? S_OK : DISP_E_UNKNOWNNAME;
}

// The call flags are ignored, so Name answers a property read and a method call alike. Each call
// makes a new string, which belongs to the caller.
HRESULT NamedObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) {
  if (id != 1) return DISP_E_MEMBERNOTFOUND;
  if (result) {
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = text::AnsiToBstr(name_);
  }
  return S_OK;
}

HRESULT HostDocument::get_Application(IVEKApplication** v) { return Null(v); }
HRESULT HostDocument::get_Parent(IDispatch** v) { return Null(v); }
HRESULT HostDocument::get_FullName(BSTR* v) { return Null(v); }
HRESULT HostDocument::get_Path(BSTR* v) { return Null(v); }
HRESULT HostDocument::get_ReadOnly(VARIANT_BOOL* v) { return Zero(v); }
HRESULT HostDocument::get_Saved(VARIANT_BOOL* v) { return Zero(v); }
HRESULT HostDocument::get_Name(BSTR* v) { return Null(v); }

HRESULT FakeDocuments::get_Count(LONG* v) {
  // Counts the requests made to Add, including those it answered with a failure or without a
  // document.
  if (v) *v = static_cast<LONG>(opened.size());
  return S_OK;
}

HRESULT FakeDocuments::get_Item(VARIANT, IVEKDocument** v) { return Null(v); }

HRESULT FakeDocuments::get__NewEnum(IUnknown** v) {
  if (v) *v = nullptr;
  return E_NOTIMPL;
}

HRESULT FakeDocuments::Add(BSTR FileName, int16_t ReadOnly, IVEKDocument** v) {
  if (v) *v = nullptr;
  OpenedDocument d;
  d.FileName = text::BstrToAnsi(FileName);
  d.ReadOnly = ReadOnly;
  // The file is read during the call because the caller may delete it afterwards. A file that
  // cannot be opened leaves FileExisted false and Bytes empty.
  std::ifstream in(win::ToNativePath(d.FileName), std::ios::binary);
  d.FileExisted = static_cast<bool>(in);
  if (in) d.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Recording comes before the exits below, so a test also sees requests that were made to fail.
  opened.push_back(d);
  if (FAILED(addResult)) return addResult;
  if (!makeDocuments) return S_OK;
  auto doc = com::MakeCom<HostDocument>();
  // The collection keeps one reference and the caller gets another, so a test can still inspect
  // the document after the caller has released it.
  documents.push_back(doc);
  if (v) *v = doc.CopyOut();
  return S_OK;
}

HRESULT FakeDocuments::get_ItemByRTID(LONG, IVEKDocument** v) { return Null(v); }

FakeHostApp::FakeHostApp(bool offerEvents) : docs(com::MakeCom<FakeDocuments>()) {
  // Without events point_ stays empty, and that alone makes the host deny being a connection point
  // container.
  if (offerEvents)
    point_ = com::ComPtr<com::TConnectionPoint>::Adopt(
        new com::TConnectionPoint(static_cast<IConnectionPointContainer*>(this), DIID_IVEKAppEvents));
}

FakeHostApp::~FakeHostApp() {
  // Clients can hold their own reference to the point and so outlive the host; it is detached
  // while the host still exists.
  if (point_) point_->Detach();
}

HRESULT FakeHostApp::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered through the same base each time, because COM compares that pointer to
  // tell whether two interfaces belong to one object.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVEKApplication)
    *ppv = static_cast<IVEKApplication*>(this);
  else if (riid == IID_IConnectionPointContainer && point_)
    *ppv = static_cast<IConnectionPointContainer*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

std::vector<std::string> FakeHostApp::Opened() const {
  std::vector<std::string> names;
  for (const OpenedDocument& d : docs->opened) names.push_back(d.FileName);
  return names;
}

void FakeHostApp::Fire(DISPID dispid, std::vector<VARIANT> args) {
  if (point_) point_->Fire(dispid, args.data(), static_cast<UINT>(args.size()));
}

size_t FakeHostApp::Sinks() const { return point_ ? point_->SinkCount() : 0; }

HRESULT FakeHostApp::get_Documents(IVEKDocuments** v) { return Give<IVEKDocuments>("get_Documents", docs.Get(), v); }

HRESULT FakeHostApp::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // The output is cleared before this check, so a forced failure leaves null behind.
  if (HRESULT hr = Failure("get_Name"); FAILED(hr)) return hr;
  *v = text::AnsiToBstr(name);
  return S_OK;
}

HRESULT FakeHostApp::EnumConnectionPoints(IEnumConnectionPoints** e) {
  if (e) *e = nullptr;
  return E_NOTIMPL;
}

HRESULT FakeHostApp::FindConnectionPoint(REFIID riid, IConnectionPoint** cp) {
  if (!cp) return E_POINTER;
  *cp = nullptr;
  if (!point_ || riid != DIID_IVEKAppEvents) return CONNECT_E_NOCONNECTION;
  *cp = point_.CopyOut();
  return S_OK;
}

// Looks the getter up by name: with failures["get_Name"] = E_FAIL, get_Name returns E_FAIL, and a
// name not in the map gives S_OK. Callers stop only on failure codes, so a success code stored
// there changes nothing.
HRESULT FakeHostApp::Failure(const std::string& call) const {
  auto it = failures.find(call);
  return it == failures.end() ? S_OK : it->second;
}
}  // namespace testsupport
