/*
 * Docks a layers window into a host control and keeps the remembered parent valid. SetParent
 * withdraws from the old control's free notification before it registers with the new one,
 * Notification undocks the window when that control is freed, and the destructor withdraws the
 * last registration. Register offers both inspectors to the component palette.
 */
#include "mapui/MapLayerInspector.h"

#include "mapui/MapObjEdit.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

TMapLayerInspector::TMapLayerInspector(vcl::TComponent* AOwner) : vcl::TComponent(AOwner), parent_(nullptr) {}

TMapLayerInspector::~TMapLayerInspector() {
  if (parent_) parent_->RemoveFreeNotification(this);
  parent_ = nullptr;
}

void TMapLayerInspector::SetBounds(int ALeft, int ATop, int, int) { Window->SetBounds(ALeft, ATop); }

void TMapLayerInspector::SetParent(vcl::TWinControl* AParent) {
  if (parent_) parent_->RemoveFreeNotification(this);
  parent_ = AParent;
  // A parent freed first must not leave the window docked in nothing.
  if (parent_) parent_->FreeNotification(this);
  Window->SetParent(AParent);
}

void TMapLayerInspector::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TComponent::Notification(AComponent, Operation);
  if (Operation == vcl::TOperation::opRemove && AComponent == parent_) {
    parent_ = nullptr;
    // Hidden before it is undocked: a null parent makes the window float again, so a visible one
    // would pop up on the screen when its host is freed.
    Window->SetVisible(false);
    Window->SetParent(nullptr);
  }
}

namespace MapObjectEdit {
void Register() {
  vcl::RegisterComponents("ZarnMelvan", {{"TMapLayerInspector",
                                          [](vcl::TComponent* owner) -> vcl::TComponent* {
                                            return vcl::NewComponent<TMapLayerInspector>(owner);
                                          }},
                                         {"TMapPropertyInspector", [](vcl::TComponent* owner) -> vcl::TComponent* {
                                            return vcl::NewComponent<TMapPropertyInspector>(owner);
                                          }}});
}
}  // namespace MapObjectEdit
