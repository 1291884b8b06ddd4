#pragma once
// The layers window as a component a host places on its forms: it owns one
// mapui::TMapLayersEdit and forwards its settings and events. A map view
// given the inspector lets its document be shown there, and hears of the
// inspector's end through a free notification.
#include <memory>

#include "mapui/MapLayerInspectorLink.h"
#include "mapui/MapObjectEdit.h"
#include "platform/vcl/Components.h"

namespace mapui {
// Holds the window for the component below. As its first base it is
// destroyed last: views that point at the window hear of the component's end
// while the window still stands.
struct TLayersWindowHolder {
  TLayersWindowHolder() : Window(std::make_unique<TMapLayersEdit>(nullptr)) {}
  std::unique_ptr<TMapLayersEdit> Window;
};
}  // namespace mapui

class TMapLayerInspector : private mapui::TLayersWindowHolder, public vcl::TComponent, public IMapLayerInspector {
 public:
  explicit TMapLayerInspector(vcl::TComponent* AOwner);
  ~TMapLayerInspector() override;

  bool ReadOnly() const { return Window->ReadOnly(); }
  void SetReadOnly(bool readOnly) { Window->SetReadOnly(readOnly); }
  const vcl::TNotifyEvent& OnMapVisibleChange() const { return Window->OnMapVisibleChange; }
  void SetOnMapVisibleChange(vcl::TNotifyEvent event) { Window->OnMapVisibleChange = std::move(event); }
  const vcl::TNotifyEvent& OnCommsVisibleChange() const { return Window->OnCommsVisibleChange; }
  void SetOnCommsVisibleChange(vcl::TNotifyEvent event) { Window->OnCommsVisibleChange = std::move(event); }
  const vcl::TNotifyEvent& OnEditChange() const { return Window->OnEditChange; }
  void SetOnEditChange(vcl::TNotifyEvent event) { Window->OnEditChange = std::move(event); }

  bool Visible() const { return Window->GetVisible(); }
  void SetVisible(bool visible) { Window->SetVisible(visible); }
  // The window keeps its size.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetMapPage(TMapPage* page) { Window->SetPage(page); }
  // Docks the window into the control without a border; null floats it again.
  void SetParent(vcl::TWinControl* AParent);

  mapui::TMapLayersEdit& Editor() const { return *Window; }
  mapui::TMapLayersEdit* LayersWindow() override { return Window.get(); }
  vcl::TComponent* InspectorComponent() override { return this; }

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  vcl::TWinControl* parent_;
};

namespace MapObjectEdit {
// Puts the layer inspector and the property inspector, in this order, on the
// palette page "ZarnMelvan".
void Register();
}  // namespace MapObjectEdit
