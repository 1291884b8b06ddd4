/*
 * Completes the default services with a creator for "window", whose form events go to the data
 * module; the hook holds the module by reference, so the module must outlive it.
 */
#include "runtime/datamodule/MDServices.h"

#include "runtime/window/QORWindow.h"

TMDServices FullMDServices() {
  TMDServices s = DefaultMDServices();
  if (TMDNamedObject* window = s.Find("window")) {
    window->Create = [](TMDData& data) -> com::ComPtr<IDispatch> {
      TFormEventHook hook = [&data](vcl::TComponent* control, const AnsiString& form, const AnsiString& text) {
        data.FormControlEvent(control, form, text);
      };
      return com::MakeCom<TQORWindow>(&data, &data.Project(), std::move(hook));
    };
  }
  return s;
}
