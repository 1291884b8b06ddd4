/*
 * Carries the details of a failed call from the method that failed to its caller, through one slot
 * per thread. An object from CreateErrorInfo is filled through ICreateErrorInfo, queried for
 * IErrorInfo and placed in the slot by SetErrorInfo; GetErrorInfo then takes it out. The slot
 * belongs to the thread, so both calls must run on the same one. Remoting uses this to rebuild a
 * peer's error on the calling side.
 */
#include "platform/com/ErrorInfo.h"

#include "platform/com/ComObject.h"

#include <atomic>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"

const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {
// Constructing a u16string from null is undefined, so a null text is stored as an empty one.
std::u16string TextOf(LPCOLESTR s) { return s ? std::u16string(s) : std::u16string(); }

// Each getter call allocates a new string, which the caller must free; a null result is reported
// as E_OUTOFMEMORY.
HRESULT Out(const std::u16string& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = com::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

class ErrorObject final
    : public com::TComObject<com::TPlainCount, com::Answers<IErrorInfo, IID_IUnknown, IID_IErrorInfo>,
                             com::Answers<ICreateErrorInfo, IID_ICreateErrorInfo>> {
 public:
  ErrorObject() = default;

  HRESULT GetGUID(GUID* g) override {
    if (!g) return E_INVALIDARG;
    *g = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Out(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Out(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Out(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    *out = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFIID g) override {
    guid_ = g;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR s) override {
    source_ = TextOf(s);
    return S_OK;
  }
  HRESULT SetDescription(LPCOLESTR s) override {
    description_ = TextOf(s);
    return S_OK;
  }
  HRESULT SetHelpFile(LPCOLESTR s) override {
    helpFile_ = TextOf(s);
    return S_OK;
  }
  HRESULT SetHelpContext(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  ~ErrorObject() = default;
  std::atomic<ULONG> refs_{1};
  GUID guid_{};
  std::u16string source_;
  std::u16string description_;
  std::u16string helpFile_;
  DWORD helpContext_ = 0;
};

// Each thread builds its own slot on first use, and an error still in it is released when the
// thread ends.
com::ComPtr<IErrorInfo>& ThreadError() {
  static thread_local com::ComPtr<IErrorInfo> current;
  return current;
}
}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = new ErrorObject;
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  // The slot takes its own reference, so the caller still releases the one it holds.
  ThreadError() = perrinfo;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  // Returning here leaves a pending error in the slot.
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = ThreadError().Detach();
  // Detach moved the slot's reference to the caller, so a second call in a row gives S_FALSE and
  // null.
  return *pperrinfo ? S_OK : S_FALSE;
}
