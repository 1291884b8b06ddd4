// A small viewer of map documents: the map view with its two navigators on
// the main window. File > Open (or a file named on the command line) loads a
// document; the right button pans, the wheel scrolls (with Shift sideways), a
// click on an object or a line shows in the status bar; the layers and search
// windows come from the View menu.
#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapui/MapNavigate.h"
#include "mapui/MapTexts.h"
#include "mapui/ZarnMelvan.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Environment.h"
#ifdef NUVO_WITH_GUI_DRIVER
#include "tests/support/gui/GuiDriver.h"
#endif

namespace {
// Pixels a notch of the wheel scrolls.
constexpr int kWheelStep = 40;

class TMapViewerForm : public vcl::TForm {
 public:
  explicit TMapViewerForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetName("MapViewer");
    SetCaption("MapViewer");
    SetBounds(40, 40, 800, 600);
    BuildMenu();
    top_ = vcl::NewComponent<vcl::TPanel>(this);
    top_->SetName("Navigators");
    top_->SetParent(this);
    top_->SetAlign(vcl::alTop);
    top_->SetHeight(30);
    top_->SetCaption("");
    status_ = vcl::NewComponent<vcl::TStatusBar>(this);
    status_->SetName("Status");
    status_->SetParent(this);
    status_->SetAlign(vcl::alBottom);
    status_->SetSimplePanel(true);
    view_ = vcl::NewComponent<TZarnMelvan>(this);
    view_->SetName("View");
    view_->SetParent(this);
    view_->SetAlign(vcl::alClient);
    x_ = vcl::NewComponent<TMapNavigate>(this);
    x_->SetName("XNavigator");
    x_->SetParent(top_);
    x_->SetBounds(4, 2, 240, 26);
    y_ = vcl::NewComponent<TMapNavigate>(this);
    y_->SetName("YNavigator");
    y_->SetParent(top_);
    y_->SetBounds(260, 2, 240, 26);
    view_->set_XNavigator(x_);
    view_->set_YNavigator(y_);
    view_->OnMapObjectClick = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapObject* o) {
      ReportObject(o);
    };
    view_->OnCommObjectClick = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm* l) {
      ReportLine(l);
    };
    view_->OnMouseWheel = [this](vcl::TObject*, vcl::TShiftState shift, int delta, vcl::TPoint, bool& handled) {
      Scroll(shift, delta);
      handled = true;
    };
  }

  void Open(const AnsiString& fileName) {
    view_->set_FileName(fileName);
    Status(view_->FileName().empty() ? AnsiString() : "Opened " + view_->FileName());
    ShowOrigin();
  }
  TZarnMelvan& View() { return *view_; }

 private:
  void BuildMenu() {
    auto* menu = vcl::NewComponent<vcl::TMainMenu>(this);
    auto add = [](vcl::TMenuItem* parent, const char* caption, vcl::TNotifyEvent click = {}) {
      auto* item = parent->Add(std::make_unique<vcl::TMenuItem>(nullptr));
      item->SetCaption(caption);
      item->OnClick = std::move(click);
      return item;
    };
    vcl::TMenuItem* file = add(menu->Items(), "&File");
    add(file, "&Open...", [this](vcl::TObject*) { OpenClick(); });
    add(file, "-");
    add(file, "E&xit", [this](vcl::TObject*) { Close(); });
    vcl::TMenuItem* view = add(menu->Items(), "&View");
    add(view, "&Layers", [this](vcl::TObject*) { view_->set_LayersEdit(!view_->get_LayersEdit()); });
    add(view, "&Search", [this](vcl::TObject*) { view_->ShowFindDialog(); });
    SetMenu(menu);
  }

  void OpenClick() {
    vcl::TOpenDialog dialog(this);
    dialog.SetFilter("Map documents|*.zsm;*.zmp|All files|*.*");
    if (dialog.Execute()) Open(dialog.FileName());
  }

  void Scroll(vcl::TShiftState shift, int delta) {
    TMapPage* page = view_->CurrentPage();
    if (!page) return;
    const int scale = page->GetScale() > 0 ? page->GetScale() : 100;
    const int64_t units = int64_t(delta) / 120 * kWheelStep * 100 / scale;
    if (shift.Contains(vcl::ssShift))
      page->SetViewCoord(static_cast<int32_t>(page->ViewX - units), page->ViewY);
    else
      page->SetViewCoord(page->ViewX, static_cast<int32_t>(page->ViewY - units));
    view_->Paint();
    x_->ShowCoord();
    y_->ShowCoord();
  }

  void ShowOrigin() {
    x_->ShowCoord();
    y_->ShowCoord();
  }

  void ReportObject(TMapObject* o) {
    AnsiString name = o->Values().GetValue(1);
    if (name.empty()) name = o->Values().GetValue(2);
    Status("Object " + (name.empty() ? AnsiString("(unnamed)") : name) + " at " + std::to_string(o->X) + ", " +
           std::to_string(o->Y));
  }

  void ReportLine(TMapComm* l) {
    AnsiString name = l->Values().GetValue(1);
    if (name.empty()) name = l->Values().GetValue(2);
    Status("Line " + (name.empty() ? AnsiString("(unnamed)") : name) + " with " +
           std::to_string(l->GetNodesCount()) + " nodes");
  }

  void Status(const AnsiString& text) { status_->SetSimpleText(text); }

  vcl::TPanel* top_ = nullptr;
  vcl::TStatusBar* status_ = nullptr;
  TZarnMelvan* view_ = nullptr;
  TMapNavigate* x_ = nullptr;
  TMapNavigate* y_ = nullptr;
};
}  // namespace

int main() {
  vcl::TApplication* app = vcl::Application();
  try {
    app->Initialize();
    app->SetTitle("MapViewer");
    ZarnMelvan::Register();
    MapNavigate::Register();
    auto* form = vcl::CreateForm<TMapViewerForm>();
    form->Show();
    if (win::ParamCount() >= 1) form->Open(win::ParamStr(1));
#ifdef NUVO_WITH_GUI_DRIVER
    testsupport::gui::StartDriverFromEnvironment();
#endif
    app->Run();
    // Freed here, while the platform's services still stand.
    form->Free();
  } catch (const vcl::Exception& e) {
    app->ShowException(e);
  }
  return 0;
}
