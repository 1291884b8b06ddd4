#pragma once
// The class library's host of ActiveX controls: a windowed control that, given
// a CLSID, takes the in-process control class of the process class table,
// creates that control as its child window and hands out its automation
// object. Control classes (a browser, a map view) register themselves with
// RegisterControlClass.
#include <functional>

#include "platform/com/Com.h"
#include "platform/vcl/Controls.h"

namespace vcl {
// The face of a class object that makes a windowed control; asked of the
// class object beside IClassFactory.
extern const IID IID_IOleControlClass;
struct IOleControlClass : IUnknown {
  // The control is owned by host and placed on it; automation gets one
  // reference for the caller (null when the control has no automation object).
  virtual HRESULT CreateControl(TWinControl* host, TWinControl** control, IDispatch** automation) = 0;

 protected:
  ~IOleControlClass() = default;
};

// Makes the control on host (owning it) and answers it, with its automation
// object's reference in *automation. May throw; the host turns that into a
// failure. A script may keep the automation object after the control is
// freed: the control class ties the object to its control's lifetime.
using TControlFactory = std::function<TWinControl*(TWinControl* host, IDispatch** automation)>;
// Registers an in-process control class; the answer is the cookie for CoRevokeClassObject.
DWORD RegisterControlClass(const CLSID& clsid, TControlFactory factory);

class EOleSysError : public Exception {
 public:
  EOleSysError(const AnsiString& message, HRESULT code) : Exception(message), ErrorCode(code) {}
  HRESULT ErrorCode;
};

class TOleControl : public TWinControl {
 public:
  // Creates the control of that class at once; never throws: a class that is
  // not registered (or fails to make its control) leaves the host empty and
  // the reason in CreateResult.
  TOleControl(TComponent* AOwner, const CLSID& clsid);
  ~TOleControl() override;

  const CLSID& ClassID() const { return clsid_; }
  HRESULT CreateResult() const { return createResult_; }
  // The hosted control, or null; owned by this host.
  TWinControl* Control() const { return control_; }
  // Borrowed; null when nothing is hosted.
  IDispatch* OleObject() const { return automation_; }
  // An EOleSysError for a failed creation ("Class not registered" and the like).
  void CheckCreated() const;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  CLSID clsid_;
  HRESULT createResult_ = E_FAIL;
  TWinControl* control_ = nullptr;
  IDispatch* automation_ = nullptr;
};
}  // namespace vcl
