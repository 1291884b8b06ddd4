#pragma once
// What the map view needs of a layer inspector component: its layers window
// and the component itself, so the view hears when it goes.
namespace vcl {
class TComponent;
}
namespace mapui {
class TMapLayersEdit;
}

class IMapLayerInspector {
 public:
  // Null when the inspector has no window.
  virtual mapui::TMapLayersEdit* LayersWindow() = 0;
  virtual vcl::TComponent* InspectorComponent() = 0;

 protected:
  ~IMapLayerInspector() = default;
};
