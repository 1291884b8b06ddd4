// A stand-in of the family's map application: the host program that loads
// plug-ins. Its main window has a menu bar and shows the open documents; it
// keeps the host's application object, creates the script plug-in by its
// ProgID through COM, initialises it with its window and application, puts
// the plug-in's menu entry into its menu bar and its settings page into a
// settings window, raises the document events into it and, on exit,
// terminates, releases and unloads it.
//
//   MapHost [--register <plug-in library>] [document ...]
//
// --register registers the library first (its DllRegisterServer), as an
// installer does. The program reports on stdout (UTF-8, one line each):
// where its menus are on the screen, what the plug-in answered, what came
// back from each event, and its end.
#include <cstdio>
#include <string>
#include <vector>

#include "common/imports/PalixPlugin.h"
#include "platform/com/Activation.h"
#include "platform/outside/programs/MapHostApp.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Modules.h"
#include "platform/win/Paths.h"
#include "platform/win/Registry.h"
#ifdef NUVO_WITH_GUI_DRIVER
#include "tests/support/gui/GuiDriver.h"
#endif

using namespace vcl;
using maphost::THostApplication;
namespace ev = vekapp_events;

namespace {
// UTF-16, as CLSIDFromProgID takes it; LoadPlugin turns it into the class id.
constexpr char16_t kPluginProgID[] = u"nuvoplug.NuvoPlugin";
// Drop-downs have a border of one pixel around their items.
constexpr int kMenuBorder = 1;

// Flushed line by line: stdout into a pipe is normally block-buffered, and a program waiting for
// "ready" would otherwise not see it in time.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Eight digits with leading zeros, so S_OK reads 0x00000000. With the prefix and the NUL that
// takes 11 of the 16 bytes.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

std::string Utf8(BSTR b) { return text::Utf16ToUtf8(com::BstrView(b)); }

// A text the plug-in answers, freed here as a host frees it.
template <class F>
std::string AskText(F&& ask) {
  // Starts as null so that a call which fails without writing leaves something SysFreeString
  // accepts. A failure comes back as its code in brackets, such as (0x80004001), and so still
  // appears in the report line.
  BSTR b = nullptr;
  HRESULT hr = ask(&b);
  std::string out = SUCCEEDED(hr) ? Utf8(b) : "(" + Hex(hr) + ")";
  SysFreeString(b);
  return out;
}

// Captions arrive as UTF-8, like the literals in this source, and are converted to the ANSI text
// that the controls use. The result is borrowed; the menu keeps the item.
TMenuItem* AddItem(TMenuItem* parent, const std::string& utf8, TNotifyEvent onClick = {}) {
  auto* item = NewComponent<TMenuItem>(parent);
  item->SetCaption(text::Utf8ToAnsi(utf8));
  item->OnClick = std::move(onClick);
  parent->Add(item);
  return item;
}

// As a registration tool does: the library's own DllRegisterServer.
HRESULT RegisterLibrary(const std::string& file) {
  // The library is held just for the one call and freed whether or not the export exists. A
  // library that does not load and one without the export give different error codes.
  HMODULE module = win::LoadLibrary(win::FromNativePath(file));
  if (!module) return CO_E_DLLNOTFOUND;
  auto reg = reinterpret_cast<HRESULT (*)()>(win::GetProcAddress(module, "DllRegisterServer"));
  HRESULT hr = reg ? reg() : CO_E_ERRORINDLL;
  win::FreeLibrary(module);
  return hr;
}

// The file that serves the plug-in's class, as the registry names it.
std::string PluginFile(const CLSID& clsid) {
  // Every failure, a missing key or a registry exception alike, ends in an empty name. Shutdown
  // then leaves out its line about unloading.
  try {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly("\\CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32")) return {};
    return win::ToNativePath(reg.ReadString(""));
  } catch (...) {
    return {};
  }
}

// Ties the window, the host's application object and the plug-in together. The constructor builds
// the window and application; LoadPlugin runs later, since it hands the plug-in the form's handle
// and adds to the menu; Shutdown, run by the form's close, takes it apart in reverse.
class THostWindow {
 public:
  THostWindow() {
    form_ = CreateForm<TForm>();
    form_->SetName("MapHost");
    form_->SetCaption("MapHost");
    form_->SetBounds(40, 40, 640, 420);
    form_->SetKeyPreview(true);

    maphost::THostWindowHooks hooks;
    // The application object calls back into the window whenever its documents change.
    // ShowDocuments uses list_ and view_, so no document may be opened before the constructor has
    // created both.
    hooks.DocumentsChanged = [this] { ShowDocuments(); };
    hooks.Caption = [this] { return form_->Caption(); };
    app_ = com::MakeCom<THostApplication>(std::move(hooks));

    menu_ = NewComponent<TMainMenu>(form_);
    TMenuItem* file = AddItem(menu_->Items(), "&Файл");
    AddItem(file, "&Открыть...", [this](TObject*) { OpenByDialog(); });
    AddItem(file, "&Закрыть", [this](TObject*) {
      if (app_->Active()) app_->CloseDocument(app_->Active());
    });
    AddItem(file, "&Настройки...", [this](TObject*) { ShowSettings(); });
    AddItem(file, "-");
    AddItem(file, "&Выход", [this](TObject*) { form_->Close(); });
    TMenuItem* doc = AddItem(menu_->Items(), "&Документ");
    // Needs app_ to exist already, because the handlers made there take its raw pointer.
    AddEventItems(doc);
    form_->SetMenu(menu_);

    list_ = NewComponent<TListBox>(form_);
    list_->SetName("Documents");
    list_->SetParent(form_);
    list_->SetAlign(alLeft);
    list_->SetWidth(160);
    // List rows stand in the same order as Documents(), so the row number serves as the document's
    // index. With nothing selected the index is -1 and the click is ignored.
    list_->OnClick = [this](TObject*) {
      int i = list_->ItemIndex();
      if (i >= 0 && i < static_cast<int>(app_->Documents().size()))
        app_->ActivateDocument(app_->Documents()[static_cast<size_t>(i)].Get());
    };

    status_ = NewComponent<TPanel>(form_);
    status_->SetName("Status");
    status_->SetParent(form_);
    status_->SetAlign(alBottom);
    status_->SetHeight(22);
    status_->SetAlignment(taLeftJustify);
    status_->SetCaption("");

    view_ = NewComponent<TPanel>(form_);
    view_->SetName("DocView");
    view_->SetParent(form_);
    view_->SetAlign(alClient);
    view_->SetColor(clWhite);
    view_->OnClick = [this](TObject*) { Report("OnDocClick", app_->RaiseUI(ev::OnDocClick, "Щелчок")); };
    view_->OnDblClick = [this](TObject*) { Report("OnDocDblClick", app_->RaiseUI(ev::OnDocDblClick, "Двойной щелчок")); };
    // A right press raises two events in a fixed order, the click and then the popup question.
    // Other buttons return here and reach the plug-in through OnClick and OnDblClick.
    view_->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
      if (button != mbRight) return;
      Report("OnDocRightClick", app_->RaiseUI(ev::OnDocRightClick, "Правый щелчок", 0, x, y));
      bool popup = true;
      Report("OnDocPopup", app_->RaisePopup(popup));
    };
    // The cast keeps Windows-1251 letters positive: a key of 0xC0 goes out as 192, where a signed
    // char would give -64. The form's key preview lets it hear keys while a control has the focus.
    form_->OnKeyPress = [this](TObject*, char& key) {
      Report("OnDocKeyPress", app_->RaiseUI(ev::OnDocKeyPress, "Клавиша", static_cast<unsigned char>(key)));
    };
    form_->OnClose = [this](TObject*, TCloseAction&) { Shutdown(); };
    ShowDocuments();
  }

  TForm* Form() const { return form_; }

  // Each early return leaves plugin_ null; the host then goes on without a plug-in, and the
  // settings command does nothing.
  void LoadPlugin() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kPluginProgID, &clsid);
    if (FAILED(hr)) {
      Say("plugin not registered " + Hex(hr));
      return;
    }
    // Looked up now because both the "loaded" line below and the unload check in Shutdown ask by
    // file name.
    pluginFile_ = PluginFile(clsid);
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPlugin,
                          reinterpret_cast<void**>(plugin_.ReleaseAndGetAddressOf()));
    // A success code with a null pointer counts as a failure too, so the calls below can rely on
    // plugin_.
    if (FAILED(hr) || !plugin_) {
      Say("plugin not created " + Hex(hr));
      plugin_ = nullptr;
      return;
    }
    Say("plugin loaded " + std::string(com::inproc::IsLoaded(pluginFile_) ? "yes" : "no"));
    hr = plugin_->Initialize(reinterpret_cast<PLUGIN_HWND>(form_->Handle()), static_cast<IVEKApplication*>(app_.Get()));
    // The sink count is read after Initialize to show whether the plug-in connected to the
    // application's events during that call.
    Say("plugin initialized " + Hex(hr) + " sinks " + std::to_string(app_->SinkCount()));
    Say("plugin caption " + AskText([&](BSTR* b) { return plugin_->get_Caption(b); }));
    Say("plugin description " + AskText([&](BSTR* b) { return plugin_->get_Description(b); }));
    AddPluginMenu();
  }

  // Takes a native path and checks it first, because the application's own Open does not look
  // whether the file exists.
  void Open(const std::string& file) {
    AnsiString name = win::FromNativePath(file);
    if (!win::FileExists(name)) {
      Say("no such document " + file);
      return;
    }
    app_->Open(name, false);
    Say("opened " + file);
  }

  // Works out screen positions from the layout, without opening a menu, so that a driver outside
  // can click there. It has to run after the plug-in's menu is in the bar, or that menu is missing
  // from the report.
  void SayPlaces() {
    // A one-pixel bitmap, there just to lend a canvas for measuring text in the default font.
    TBitmap scratch(1, 1);
    scratch.Canvas().Font().Assign(TFont());
    int fw = form_->FrameWidth();
    int x = fw;
    TMenuItem* root = menu_->Items();
    for (int i = 0; i < root->Count(); ++i) {
      TMenuItem* bar = root->Items(i);
      // A bar entry is its text without the hotkey mark plus 12 pixels. Texts 40 and 60 wide give
      // entries of 52 and 72; the first centre lies 26 pixels behind the frame and the second
      // entry starts at 52.
      int w = scratch.Canvas().TextWidth(StripHotkey(bar->Caption())) + 12;
      int barY = form_->Top() + fw + form_->CaptionHeight();
      Say("at menu " + std::to_string(i) + " " + std::to_string(form_->Left() + x + w / 2) + " " +
          std::to_string(barY + TForm::kMenuBarHeight / 2));
      TMenuSurface s = menu_->Render(bar);
      for (const TMenuSurface::Entry& e : s.Entries) {
        // Separators get no line but still count in the index printed below: in the file menu the
        // exit entry is 0.4, with the separator holding 0.3.
        if (e.Item->IsLine()) continue;
        int ex = form_->Left() + x + kMenuBorder + e.Rect.Left + 20;
        int ey = barY + form_->MenuHeight() + kMenuBorder + (e.Rect.Top + e.Rect.Bottom) / 2;
        Say("at item " + std::to_string(i) + "." + std::to_string(bar->IndexOf(e.Item)) + " " + std::to_string(ex) +
            " " + std::to_string(ey) + " " + text::AnsiToUtf8(StripHotkey(e.Item->Caption())));
      }
      x += w;
    }
    TPoint view = view_->ClientToScreen({view_->ClientWidth() / 2, view_->ClientHeight() / 2});
    Say("at view " + std::to_string(view.X) + " " + std::to_string(view.Y));
  }

 private:
  // An event with nothing to tell gives "event OnDocClick"; one with an answer gives, for example,
  // "event OnDocPopup Popup=true". The status panel shows the same answer converted to ANSI.
  void Report(const char* event, const std::string& back) {
    Say("event " + std::string(event) + (back.empty() ? "" : " " + back));
    status_->SetCaption(text::Utf8ToAnsi(event + (back.empty() ? std::string() : ": " + back)));
  }

  // Lets every event in the table be raised from the menu with fixed sample arguments, without
  // needing the mouse or a real map object.
  void AddEventItems(TMenuItem* doc) {
    struct Item {
      const char* Caption;
      std::function<void()> Raise;
    };
    THostApplication* a = app_.Get();
    const std::vector<Item> items = {
        {"OnDocClick", [this, a] { Report("OnDocClick", a->RaiseUI(ev::OnDocClick, "Щелчок")); }},
        {"OnDocRightClick", [this, a] { Report("OnDocRightClick", a->RaiseUI(ev::OnDocRightClick, "Правый щелчок")); }},
        {"OnDocDblClick", [this, a] { Report("OnDocDblClick", a->RaiseUI(ev::OnDocDblClick, "Двойной щелчок")); }},
        {"OnDocKeyPress", [this, a] { Report("OnDocKeyPress", a->RaiseUI(ev::OnDocKeyPress, "Клавиша", 'A')); }},
        {"OnDocPopup",
         [this, a] {
           // A fresh local per click, since the raiser writes the sinks' answer back into it; the
           // next click starts from true again.
           bool popup = true;
           Report("OnDocPopup", a->RaisePopup(popup));
         }},
        {"OnDocObjectShowHint",
         [this, a] {
           AnsiString hint = text::Utf8ToAnsi("Подсказка хоста");
           bool canShow = true;
           Report("OnDocObjectShowHint", a->RaiseObjectShowHint(hint, canShow));
         }},
        {"OnDocNavigate",
         [this, a] {
           // Passed by reference because a sink may replace the target. The text reported is the
           // one found after the event.
           AnsiString file = "target.vek";
           bool perform = true;
           Report("OnDocNavigate", a->RaiseNavigate(file, text::Utf8ToAnsi("Страница 2"), "View1", perform));
         }},
        {"OnDocObjectEnter", [this, a] { Report("OnDocObjectEnter", a->RaiseObject(ev::OnDocObjectEnter, "Объект 1")); }},
        {"OnDocObjectLeave", [this, a] { Report("OnDocObjectLeave", a->RaiseObject(ev::OnDocObjectLeave, "Объект 1")); }},
        {"OnDocSelectViews", [this, a] { Report("OnDocSelectViews", a->RaisePlain(ev::OnDocSelectViews)); }},
        {"OnDocObjectChangeParam",
         [this, a] {
           Report("OnDocObjectChangeParam",
                  a->RaiseObjectChangeParam(text::Utf8ToAnsi("Высота"), 3, "12"));
         }},
        {"OnDocOpened", [this, a] { Report("OnDocOpened", a->RaisePlain(ev::OnDocOpened)); }},
        {"OnBeforeDocDestroy", [this, a] { Report("OnBeforeDocDestroy", a->RaisePlain(ev::OnBeforeDocDestroy)); }},
        {"OnDocActivate", [this, a] { Report("OnDocActivate", a->RaisePlain(ev::OnDocActivate)); }},
        {"OnDocDeactivate", [this, a] { Report("OnDocDeactivate", a->RaisePlain(ev::OnDocDeactivate)); }},
        {"OnDocPageChange", [this, a] { Report("OnDocPageChange", a->RaisePageChange("Страница 2")); }},
    };
    for (const Item& item : items) {
      // The handler gets its own copy: items is a local table and is gone by the time someone
      // clicks.
      std::function<void()> raise = item.Raise;
      AddItem(doc, item.Caption, [raise](TObject*) { raise(); });
    }
  }

  // The plug-in's entry in the menu bar, walked as a host walks it.
  void AddPluginMenu() {
    // Walks from the top entry to its collection and from there to the single entries, counted
    // from 0. An entry that cannot be fetched is skipped and the rest are still added.
    HRESULT hr = plugin_->get_Menu(top_.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !top_) {
      Say("plugin menu " + Hex(hr));
      top_ = nullptr;
      return;
    }
    std::string caption = AskText([&](BSTR* b) { return top_->get_Caption(b); });
    TMenuItem* bar = AddItem(menu_->Items(), caption);
    com::ComPtr<IPluginMenus> items;
    LONG count = 0;
    if (SUCCEEDED(top_->get_Items(items.ReleaseAndGetAddressOf())) && items) items->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<IPluginMenu> entry;
      if (FAILED(items->get_Item(i, entry.ReleaseAndGetAddressOf())) || !entry) continue;
      // The reference held here keeps the entry alive for its handler. The index counts the
      // entries kept, not the plug-in's own numbering: if items 0 and 2 arrive, the second gets
      // index 1.
      entries_.push_back(entry);
      size_t index = entries_.size() - 1;
      std::string text = AskText([&](BSTR* b) { return entry->get_Caption(b); });
      AddItem(bar, text, [this, index](TObject*) {
        // Shutdown empties entries_ while the menu items remain, so a click after that must find
        // nothing to run.
        if (index >= entries_.size()) return;
        HRESULT r = entries_[index]->Execute(0, 0);
        Say("executed " + std::to_string(index) + " " + Hex(r));
      });
    }
    // A plug-in without sub-entries gets its bar entry wired as the command itself. top_ is tested
    // at click time because Shutdown clears it.
    if (count == 0) bar->OnClick = [this](TObject*) {
      if (top_) top_->Execute(0, 0);
    };
    Say("plugin menu " + caption + " items " + std::to_string(count));
  }

  void OpenByDialog() {
    auto* dialog = NewComponent<TOpenDialog>(form_);
    if (dialog->Execute()) Open(win::ToNativePath(dialog->FileName()));
    dialog->Free();
  }

  void ShowSettings() {
    if (!plugin_) return;
    // Lives on the stack and goes when the method returns. The handler below may therefore capture
    // locals by reference: ShowModal comes back before any of them ends.
    TForm dialog(form_);
    dialog.SetName("HostSettings");
    dialog.SetCaption(text::Utf8ToAnsi("Настройки"));
    dialog.SetBorderStyle(bsDialog);
    dialog.SetBounds(form_->Left() + 60, form_->Top() + 60, 360, 200);
    auto* page = NewComponent<TPanel>(&dialog);
    page->SetParent(&dialog);
    page->SetBevelOuter(bvNone);
    page->SetBounds(8, 8, 330, 120);
    auto* ok = NewComponent<TButton>(&dialog);
    ok->SetParent(&dialog);
    ok->SetCaption("OK");
    ok->SetBounds(180, 136, 75, 25);
    ok->SetModalResult(mrOk);
    auto* cancel = NewComponent<TButton>(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetCaption(text::Utf8ToAnsi("Отмена"));
    cancel->SetBounds(262, 136, 75, 25);
    cancel->SetModalResult(mrCancel);

    PLUGIN_HWND handle = 0;
    // The plug-in builds its page inside the panel's window and answers with its own handle.
    // FindControl turns that handle into a control, or null, in which case nothing is sized or
    // shown.
    HRESULT hr = plugin_->CreateSettingsPage(reinterpret_cast<PLUGIN_HWND>(page->Handle()), &handle);
    TWinControl* window = handle ? FindControl(reinterpret_cast<HWND>(handle)) : nullptr;
    if (window) {
      window->SetBounds(0, 0, page->ClientWidth(), page->ClientHeight());
      window->SetVisible(true);
    }
    Say("settings page " + Hex(hr) + " embedded " + (window && window->Parent() == page ? "yes" : "no"));
    // Reported from OnShow, when the dialog is on the screen and the button's position there is
    // real.
    dialog.OnShow = [&](TObject*) {
      TPoint at = ok->ClientToScreen({ok->Width() / 2, ok->Height() / 2});
      Say("at settings-ok " + std::to_string(at.X) + " " + std::to_string(at.Y));
    };
    // Any close other than OK leaves the plug-in's settings untouched; on OK they are applied
    // first and then saved.
    if (dialog.ShowModal() != mrOk) {
      Say("settings cancelled");
      return;
    }
    plugin_->ApplySettings();
    plugin_->SaveSettings(0);
    Say("settings applied");
  }

  // Rebuilds the whole list instead of patching it, so it can be called after any change. With no
  // active document the selection becomes -1 and the view shows its placeholder text.
  void ShowDocuments() {
    list_->Items().Clear();
    int active = -1;
    for (size_t i = 0; i < app_->Documents().size(); ++i) {
      list_->Items().Add(app_->Documents()[i]->Name());
      if (app_->Documents()[i].Get() == app_->Active()) active = static_cast<int>(i);
    }
    list_->SetItemIndex(active);
    view_->SetCaption(app_->Active() ? app_->Active()->Name() : text::Utf8ToAnsi("Нет документа"));
  }

  // The order matters. Documents close first, while the plug-in is still connected and can hear
  // the events; then it is terminated; then its entries, top menu and the plug-in itself are
  // released, since an object still held would keep the library in use.
  void Shutdown() {
    // The guard makes a second close harmless: Terminate must not be called twice, nor the unload
    // step posted twice.
    if (shutDown_) return;
    shutDown_ = true;
    app_->CloseAll();
    if (plugin_) Say("plugin terminated " + Hex(plugin_->Terminate()));
    entries_.clear();
    top_ = nullptr;
    plugin_ = nullptr;
    // Outstanding menu entries are gone: the library may go too, once what
    // the close released after its event has been freed (code of the library).
    PostMessageProc([this] {
      // Asks COM to drop libraries that report no live objects; the check below then tells whether
      // the plug-in's file has really gone.
      CoFreeUnusedLibraries();
      if (!pluginFile_.empty())
        Say(std::string("plugin unloaded ") + (com::inproc::IsLoaded(pluginFile_) ? "no" : "yes"));
      app_->Shutdown();
    });
  }

  TForm* form_ = nullptr;
  TMainMenu* menu_ = nullptr;
  TListBox* list_ = nullptr;
  TPanel* status_ = nullptr;
  TPanel* view_ = nullptr;
  com::ComPtr<THostApplication> app_;
  com::ComPtr<IPlugin> plugin_;
  com::ComPtr<IPluginMenu> top_;
  // Grows in AddPluginMenu and is emptied in Shutdown alone, which keeps the indexes stored in the
  // click handlers valid in between.
  std::vector<com::ComPtr<IPluginMenu>> entries_;
  // Native path from the registry; empty when none was found.
  std::string pluginFile_;
  bool shutDown_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> documents;
  std::string registerFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The switch needs a value behind it: as the last argument, "--register" fails this test and
    // is taken for a document name.
    if (a == "--register" && i + 1 < argc)
      registerFile = argv[++i];
    else
      documents.push_back(a);
  }
  Application()->Initialize();
  Application()->SetTitle("MapHost");
  // Comes ahead of LoadPlugin so that a library registered in this run can be found by its ProgID.
  if (!registerFile.empty()) Say("registered " + Hex(RegisterLibrary(registerFile)));

  THostWindow host;
#ifdef NUVO_WITH_GUI_DRIVER
  // Runs without a user are driven by a command file (NUVO_GUI_DRIVER), when named.
  testsupport::gui::StartDriverFromEnvironment();
#endif
  // The window is up before the plug-in receives its handle, and documents open after the plug-in
  // is loaded so that it can hear their events.
  host.Form()->Show();
  host.LoadPlugin();
  for (const std::string& d : documents) host.Open(d);
  host.SayPlaces();
  // Tells a reader of the output that the places above are complete.
  Say("ready");
  Application()->Run();
  Say("ended");
  return 0;
}
