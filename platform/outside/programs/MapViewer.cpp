// A small viewer of map documents: the map view with its two navigators on
// the main window and, beside the view, the property window and the layers
// window docked in their inspectors. File > Open (or a file named on the
// command line) loads a document; the right button pans, the wheel scrolls
// (with Shift sideways), a click on an object or a line shows it in the status
// bar and in the property window, where its values are edited; View toggles
// the property, layers and search windows.
//   MapViewer [--export-selected <file>] [map document]
// With --export-selected, the block of the object or line the property window
// shows at the end is written to the file (none shown: the file is not written).
// File > Browse lists the map documents under the first document's folder (else
// the home folder); the one chosen opens in the view.
#include <cstdio>
#include <filesystem>
#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapui/MapDialogs.h"
#include "mapui/MapLayerInspector.h"
#include "mapui/MapNavigate.h"
#include "mapui/MapObjEdit.h"
#include "mapui/MapTexts.h"
#include "mapui/Tzarndialogs.h"
#include "mapui/ZarnFileExplorer.h"
#include "mapui/ZarnMelvan.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#ifdef NUVO_WITH_GUI_DRIVER
#include "tests/support/gui/GuiDriver.h"
#endif

namespace {
// Pixels a notch of the wheel scrolls.
constexpr int kWheelStep = 40;
// The column of the inspectors beside the view, and the layers window's share of it.
constexpr int kInspectorWidth = 220;
constexpr int kLayersHeight = 240;

// The map tool windows reach the dialogs module through this component.
TZarnDialogs* g_dialogs = nullptr;

AnsiString Text(const char* s) { return s ? AnsiString(s) : AnsiString(); }

int DialogsParamDialog(const char* caption, const char* layout, void* data, int width, int height) {
  return g_dialogs ? g_dialogs->FreeDialog(Text(caption), Text(layout), data, width, height) : -1;
}

int DialogsDlgBox(const char* caption, const char* text, const char* button1, const char* button2, int32_t textColor,
                  int32_t backColor, const char* icon) {
  return g_dialogs ? g_dialogs->MsgBox(Text(caption), Text(text), Text(button1), Text(button2), textColor, backColor,
                                       Text(icon))
                   : -1;
}

const TMapDialogsModule kDialogsModule{DialogsParamDialog, DialogsDlgBox};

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
    BuildInspectors();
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
    view_->SetLayerInspector(layers_);
    view_->OnMapObjectClick = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapObject* o) {
      ReportObject(o);
      properties_->SetMapObject(o);
    };
    view_->OnCommObjectClick = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm* l) {
      ReportLine(l);
      properties_->SetMapComm(l);
    };
    view_->OnMouseWheel = [this](vcl::TObject*, vcl::TShiftState shift, int delta, vcl::TPoint, bool& handled) {
      Scroll(shift, delta);
      handled = true;
    };
  }

  ~TMapViewerForm() override {
    // The inspectors' events reach this form's members: silenced before they go.
    properties_->SetOnVisibleChange(nullptr);
    properties_->SetOnPropertyChange(nullptr);
    SetMapDialogsModule(nullptr);
    g_dialogs = nullptr;
  }

  void Open(const AnsiString& fileName) {
    const TMapDocument* before = view_->Document();
    view_->set_FileName(fileName);
    // Nothing of a document that went stays on show; a failed load keeps both.
    if (view_->Document() != before) properties_->SetMapObject(nullptr);
    Status(view_->FileName().empty() ? AnsiString() : "Opened " + view_->FileName());
    ShowOrigin();
  }
  TZarnMelvan& View() { return *view_; }

  // The block of the object or line on show, false when none is.
  bool ExportShown(const AnsiString& path) {
    vcl::TMemoryStream block;
    TMapObjEdit& edit = properties_->Editor();
    if (TMapObject* o = edit.MapObject()) {
      o->SaveToStream(block, 0);
    } else if (TMapComm* l = edit.MapComm()) {
      l->SaveToStream(block, 0);
    } else {
      std::fprintf(stderr, "MapViewer: no object or line on show, nothing exported\n");
      return false;
    }
    try {
      block.SaveToFile(path);
    } catch (const vcl::Exception& e) {
      std::fprintf(stderr, "MapViewer: %s\n", e.Message().c_str());
      return false;
    }
    return true;
  }

 private:
  // The property window above the layers window, both docked in a column
  // right of the view; the column goes when neither shows.
  void BuildInspectors() {
    dialogs_ = vcl::NewComponent<TZarnDialogs>(this);
    dialogs_->SetName("Dialogs");
    g_dialogs = dialogs_;
    SetMapDialogsModule(&kDialogsModule);
    side_ = vcl::NewComponent<vcl::TPanel>(this);
    side_->SetName("Inspectors");
    side_->SetParent(this);
    side_->SetAlign(vcl::alRight);
    side_->SetWidth(kInspectorWidth);
    side_->SetBevelOuter(vcl::bvNone);
    side_->SetCaption("");
    layersDock_ = vcl::NewComponent<vcl::TPanel>(this);
    layersDock_->SetName("LayersDock");
    layersDock_->SetParent(side_);
    layersDock_->SetAlign(vcl::alBottom);
    layersDock_->SetHeight(kLayersHeight);
    layersDock_->SetBevelOuter(vcl::bvNone);
    layersDock_->SetCaption("");
    propertiesDock_ = vcl::NewComponent<vcl::TPanel>(this);
    propertiesDock_->SetName("PropertiesDock");
    propertiesDock_->SetParent(side_);
    propertiesDock_->SetAlign(vcl::alClient);
    propertiesDock_->SetBevelOuter(vcl::bvNone);
    propertiesDock_->SetCaption("");

    properties_ = vcl::NewComponent<TMapPropertyInspector>(this);
    properties_->SetName("PropertyInspector");
    // Parent first: a new parent makes a new window.
    properties_->SetParent(propertiesDock_);
    properties_->Editor().Window()->SetAlign(vcl::alClient);
    properties_->SetOnVisibleChange([this](vcl::TObject*) { Arrange(); });
    properties_->SetOnPropertyChange([this](vcl::TObject*) { view_->Paint(); });
    layers_ = vcl::NewComponent<TMapLayerInspector>(this);
    layers_->SetName("LayerInspector");
    layers_->SetParent(layersDock_);
    layers_->Editor().Window().SetAlign(vcl::alClient);
    properties_->Show();
    Arrange();
  }

  void Arrange() {
    const bool properties = properties_->Visible(), layers = layers_->Visible();
    propertiesDock_->SetVisible(properties);
    layersDock_->SetVisible(layers);
    // Alone, the layers window takes the whole column.
    layersDock_->SetAlign(properties ? vcl::alBottom : vcl::alClient);
    side_->SetVisible(properties || layers);
    if (propertiesItem_) propertiesItem_->SetChecked(properties);
    if (layersItem_) layersItem_->SetChecked(layers);
  }

  void ToggleLayers() {
    layers_->SetVisible(!layers_->Visible());
    Arrange();
  }

  void ToggleProperties() {
    properties_->SetVisible(!properties_->Visible());
    Arrange();
  }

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
    add(file, "&Browse...", [this](vcl::TObject*) { BrowseClick(); });
    add(file, "-");
    add(file, "E&xit", [this](vcl::TObject*) { Close(); });
    vcl::TMenuItem* view = add(menu->Items(), "&View");
    propertiesItem_ = add(view, "&Properties", [this](vcl::TObject*) { ToggleProperties(); });
    layersItem_ = add(view, "&Layers", [this](vcl::TObject*) { ToggleLayers(); });
    add(view, "&Search", [this](vcl::TObject*) { view_->ShowFindDialog(); });
    SetMenu(menu);
  }

  void OpenClick() {
    vcl::TOpenDialog dialog(this);
    dialog.SetFilter("Map documents|*.zsm;*.zmp|All files|*.*");
    if (dialog.Execute()) Open(dialog.FileName());
  }

  void BrowseClick() {
    if (!browseWindow_) BuildBrowser();
    browseWindow_->Show();
  }

  void BuildBrowser() {
    browseWindow_ = vcl::NewComponent<vcl::TForm>(this);
    browseWindow_->SetName("Browse");
    browseWindow_->SetCaption("Browse");
    browseWindow_->SetBounds(Left() + 60, Top() + 80, 260, 360);
    browser_ = vcl::NewComponent<TZarnFileExplorer>(browseWindow_);
    browser_->SetName("Documents");
    browser_->SetParent(browseWindow_);
    browser_->SetAlign(vcl::alClient);
    vcl::TStringList extensions;
    extensions.Add(".zsm");
    extensions.Add(".zmp");
    browser_->SetExtList(extensions);
    AnsiString root = view_->FileName().empty() ? AnsiString() : win::ExtractFilePath(view_->FileName());
    if (root.empty()) root = win::GetEnvironmentVariable("HOME");
    if (!root.empty()) browser_->SetRootDir(root);
    // A document opens in the view; folders and ".." stay the list's own.
    vcl::TNotifyEvent ownDblClick = browser_->OnDblClick;
    browser_->OnDblClick = [this, ownDblClick](vcl::TObject* sender) {
      if (!OpenBrowsed() && ownDblClick) ownDblClick(sender);
    };
    vcl::TKeyPressEvent ownKeyPress = browser_->OnKeyPress;
    browser_->OnKeyPress = [this, ownKeyPress](vcl::TObject* sender, char& key) {
      if (key == '\r' && OpenBrowsed()) return;
      if (ownKeyPress) ownKeyPress(sender, key);
    };
  }

  // Opens the document of the chosen row; false for folders, "..", and
  // anything that now leads out of the list's root.
  bool OpenBrowsed() {
    const std::string name = browser_->EntryName(browser_->ItemIndex());
    if (name.empty() || name == "..") return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::canonical(fs::path(browser_->CurrentDir()) / name, ec);
    if (ec || !fs::is_regular_file(file, ec)) return false;
    const fs::path root = fs::canonical(win::ToNativePath(browser_->RootDir()), ec);
    if (ec) return false;
    const std::string f = file.string(), r = root.string();
    const bool inside = r == "/" || (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/');
    if (!inside) return false;
    Open(text::Utf8ToAnsi(f));
    return true;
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
  TZarnDialogs* dialogs_ = nullptr;
  vcl::TPanel* side_ = nullptr;
  vcl::TPanel* propertiesDock_ = nullptr;
  vcl::TPanel* layersDock_ = nullptr;
  TMapPropertyInspector* properties_ = nullptr;
  TMapLayerInspector* layers_ = nullptr;
  vcl::TMenuItem* propertiesItem_ = nullptr;
  vcl::TMenuItem* layersItem_ = nullptr;
  vcl::TForm* browseWindow_ = nullptr;
  TZarnFileExplorer* browser_ = nullptr;
};

// The command line: an optional export file, then the document.
struct TCommandLine {
  AnsiString ExportFile;
  AnsiString Document;
  bool Valid = true;
};

TCommandLine ReadCommandLine() {
  TCommandLine line;
  for (int i = 1; i <= win::ParamCount(); ++i) {
    const AnsiString arg = win::ParamStr(i);
    if (arg == "--export-selected") {
      if (i == win::ParamCount()) line.Valid = false;
      line.ExportFile = win::ParamStr(++i);
    } else if (line.Document.empty()) {
      line.Document = arg;
    } else {
      line.Valid = false;
    }
  }
  return line;
}
}  // namespace

int main() {
  const TCommandLine line = ReadCommandLine();
  if (!line.Valid) {
    std::fprintf(stderr, "usage: MapViewer [--export-selected <file>] [map document]\n");
    return 2;
  }
  vcl::TApplication* app = vcl::Application();
  int code = 0;
  try {
    app->Initialize();
    app->SetTitle("MapViewer");
    ZarnMelvan::Register();
    MapNavigate::Register();
    MapObjectEdit::Register();
    Tzarndialogs::Register();
    ZarnFileExplorer::Register();
    auto* form = vcl::CreateForm<TMapViewerForm>();
    form->Show();
    if (!line.Document.empty()) form->Open(line.Document);
#ifdef NUVO_WITH_GUI_DRIVER
    testsupport::gui::StartDriverFromEnvironment();
#endif
    app->Run();
    if (!line.ExportFile.empty() && !form->ExportShown(line.ExportFile)) code = 1;
    // Freed here, while the platform's services still stand.
    form->Free();
  } catch (const vcl::Exception& e) {
    app->ShowException(e);
  }
  return code;
}
