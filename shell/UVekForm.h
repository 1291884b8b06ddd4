#pragma once
// The MDI child window that shows one scheme in the document control and
// hands its document events to the data module's application wrapper.
#include "platform/outside/VekControl.h"
#include "platform/vcl/Forms.h"

class TVekForm : public vcl::TForm {
 public:
  explicit TVekForm(vcl::TComponent* AOwner);
  ~TVekForm() override;

  // Owned by the window; null only once the main window has deleted it.
  outside::THTVEKForm2* DocControl = nullptr;

  void FormActivate(vcl::TObject* Sender);
  void FormDeactivate(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);

  // The control's document as IDispatch, or null.
  com::ComPtr<IDispatch> DocumentDispatch() const;
};
