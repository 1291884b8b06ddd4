#include "platform/vcl/OleCtrls.h"

#include "platform/com/ComObject.h"

#include <utility>

#include "platform/com/Activation.h"

namespace vcl {
const IID IID_IOleControlClass = com::GuidOf("{6B1C2F0E-3D4A-4E57-9A61-2F8C0D7B5E13}");

namespace {
// The class object of one registered control class.
class TControlClass final
    : public com::TComObject<com::TPlainCount, com::Answers<IClassFactory, IID_IUnknown, IID_IClassFactory>,
                             com::Answers<IOleControlClass, IID_IOleControlClass>> {
 public:
  explicit TControlClass(TControlFactory factory) : factory_(std::move(factory)) {}

  // A control needs a window to live on: without a host none is made.
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  HRESULT CreateControl(TWinControl* host, TWinControl** control, IDispatch** automation) override {
    if (!host || !control || !automation) return E_POINTER;
    *control = nullptr;
    *automation = nullptr;
    // C++ exceptions must not cross a COM call. The factory may have stored its automation object
    // before it threw, so that reference is released here.
    try {
      *control = factory_(host, automation);
    } catch (...) {
      if (*automation) (*automation)->Release();
      *automation = nullptr;
      return E_FAIL;
    }
    // A null control counts as failure, though *automation may still hold a reference; the
    // TOleControl constructor releases it.
    return *control ? S_OK : E_FAIL;
  }

 private:
  ~TControlClass() override = default;
  TControlFactory factory_;
};
}  // namespace

DWORD RegisterControlClass(const CLSID& clsid, TControlFactory factory) {
  // The new object starts with one reference, for this function. If registration fails, the
  // Release below drops the count to 0 and deletes it.
  auto* object = new TControlClass(std::move(factory));
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(clsid, static_cast<IClassFactory*>(object), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie);
  object->Release();  // the table holds its own reference
  return SUCCEEDED(hr) ? cookie : 0;
}

TOleControl::TOleControl(TComponent* AOwner, const CLSID& clsid) : TWinControl(AOwner), clsid_(clsid) {
  SetBounds(0, 0, 100, 50);
  com::ComPtr<IOleControlClass> cls;
  createResult_ = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IOleControlClass,
                                   reinterpret_cast<void**>(cls.ReleaseAndGetAddressOf()));
  if (FAILED(createResult_)) return;
  // A success code without an object is treated as a class that is not registered.
  if (!cls) {
    createResult_ = REGDB_E_CLASSNOTREG;
    return;
  }
  TWinControl* made = nullptr;
  IDispatch* automation = nullptr;
  createResult_ = cls->CreateControl(this, &made, &automation);
  if (FAILED(createResult_)) {
    if (automation) automation->Release();
    return;
  }
  // The fields are set only after full success. The automation reference is taken over without
  // AddRef and is released once, in the destructor or in Notification.
  control_ = made;
  automation_ = automation;
  if (control_->Parent() != this) control_->SetParent(this);
  control_->SetAlign(alClient);
}

TOleControl::~TOleControl() {
  // The automation object goes before the control it may stand for.
  if (IDispatch* a = std::exchange(automation_, nullptr)) a->Release();
}

void TOleControl::CheckCreated() const {
  if (SUCCEEDED(createResult_)) return;
  if (createResult_ == REGDB_E_CLASSNOTREG) throw EOleSysError("Class not registered", createResult_);
  throw EOleSysError("Cannot create the control of class " + com::FormatGuid(clsid_), createResult_);
}

void TOleControl::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // A hosted control freed on its own leaves nothing to hand out.
  if (Operation == TOperation::opRemove && AComponent == control_) {
    // Both fields are emptied before Release, so a call back into this host finds nothing stale.
    // createResult_ keeps its success, so CheckCreated still passes while Control is null.
    control_ = nullptr;
    if (IDispatch* a = std::exchange(automation_, nullptr)) a->Release();
  }
}
}  // namespace vcl
