#include "shell/UVekApp.h"

#include <memory>

#include "platform/com/Activation.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/win/Environment.h"
#include "platform/win/Hooks.h"
#include "platform/win/Paths.h"
#include "runtime/datamodule/MDServices.h"
#include "runtime/project/MapForms.h"
#include "runtime/project/MapScriptData.h"
#include "runtime/settings/USettings.h"
#include "runtime/window/HRCheck.h"
#include "shell/NUVOApp.h"
#include "shell/NuvoServer.h"
#include "shell/UInfoBox.h"
#include "shell/UVekForm.h"
#include "shell/ZarnMelvanNV.h"

TVEKApp* VEKApp = nullptr;
HHOOK MouseHook = nullptr;

namespace {
AnsiString Ru(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// Gives null before FormCreate has made the data module, so callers test the result.
TVEKApplication* Wrapper(TMDData* data) { return data ? data->_VEKApp : nullptr; }
}  // namespace

AnsiString StripAmpersands(const AnsiString& caption) {
  AnsiString s = caption;
  // At each "&" the character is cut out and the scan goes on after the one
  // that moved into its place: "&&" leaves "&".
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '&') s.erase(i, 1);
  return s;
}

bool IsNuvoScript(const AnsiString& path, vcl::TComponent* owner) {
  return ReadDocumentType(path, owner) == "NUVO";
}

TVEKApp::TVEKApp(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  // Set before the rest, so that code reached while the window is being built already finds it.
  VEKApp = this;
  SetName("VEKApp");
  SetCaption("Nuvo");
  SetClientWidth(452);
  SetClientHeight(357);
  SetFormStyle(vcl::fsMDIForm);

  StatusBar1 = vcl::NewComponent<vcl::TStatusBar>(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(vcl::alBottom);
  ToolBar = vcl::NewComponent<vcl::TToolBar>(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(vcl::alTop);
  ToolBar->SetHeight(30);

  MainMenu1 = vcl::NewComponent<vcl::TMainMenu>(this);
  MainMenu1->SetName("MainMenu1");
  MainMenu1->SetOwnerDraw(true);
  // Items of a drop-down get DrawItem and MeasureItem, while those on the menu bar get
  // AdvancedDrawItem. A null handler leaves an item without a click action, as for the separator
  // and the entries that only open a submenu.
  auto item = [this](vcl::TMenuItem* parent, const char* name, const char* caption,
                     void (TVEKApp::*handler)(vcl::TObject*)) {
    auto* i = vcl::NewComponent<vcl::TMenuItem>(this);
    i->SetName(name);
    i->SetCaption(Ru(caption));
    if (handler) i->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
    if (parent) {
      parent->Add(i);
      i->OnDrawItem = [this](vcl::TObject* s, vcl::TCanvas* c, vcl::TRect r, bool sel) { DrawItem(s, c, r, sel); };
      i->OnMeasureItem = [this](vcl::TObject* s, vcl::TCanvas* c, int& w, int& h) { MeasureItem(s, c, w, h); };
    } else {
      MainMenu1->Items()->Add(i);
      i->OnAdvancedDrawItem = [this](vcl::TObject* s, vcl::TCanvas* c, vcl::TRect r, vcl::TOwnerDrawState st) {
        AdvancedDrawItem(s, c, r, st);
      };
    }
    return i;
  };
  N1 = item(nullptr, "N1", "Файл", nullptr);
  N2 = item(N1, "N2", "Открыть схему", &TVEKApp::N2Click);
  N9 = item(N1, "N9", "Открыть скрипт", &TVEKApp::N9Click);
  N7 = item(N1, "N7", "-", nullptr);
  N8 = item(N1, "N8", "Выход", &TVEKApp::N8Click);
  N4 = item(nullptr, "N4", "Скрипт", &TVEKApp::N4Click);
  N3 = item(nullptr, "N3", "Настройки", &TVEKApp::N3Click);
  N3->SetVisible(false);
  N5 = item(nullptr, "N5", "Окна", nullptr);
  N6 = item(N5, "N6", "Закрыть окно", &TVEKApp::N6Click);
  N10 = item(nullptr, "N10", "?", &TVEKApp::N10Click);
  SetMenu(MainMenu1);

  OpenDialog1 = vcl::NewComponent<vcl::TOpenDialog>(this);
  OpenDialog1->SetName("OpenDialog1");
  OpenDialog1->SetFilter(Ru("Файлы схем (*.vek)|*.vek"));
  OpenDialog2 = vcl::NewComponent<vcl::TOpenDialog>(this);
  OpenDialog2->SetName("OpenDialog2");
  OpenDialog2->SetFilter(Ru("Файлы скриптов(*.zsm)|*.zsm"));

  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& c) { FormCloseQuery(s, c); };

  DefaultScript.clear();
  // Reset before the class object is registered, because clients can add references from then on.
  ServerLockCount = 0;
  // The platform's COM needs no apartment set-up: every call is on this thread.
  CLSID clsid = *com::ParseGuid(kNuvoClassId);
  // The factory is born with one reference; it belongs to ClassFactory and is released by the
  // destructor.
  ClassFactory = new TNuvoClassFactory();
  if (FAILED(CoRegisterClassObject(clsid, ClassFactory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &FactoryCookie))) {
    // Zero tells the destructor that there is nothing to revoke. The program goes on without its
    // COM server.
    FactoryCookie = 0;
    vcl::ShowMessage("Factory register FAILED.");
  }
}

TVEKApp::~TVEKApp() {
  // The handlers come off first, so that nothing during the teardown can call back into a
  // half-destroyed form.
  OnCloseQuery = nullptr;
  OnShow = nullptr;
  if (Documents) {
    Documents->Release();
    Documents = nullptr;
  }
  if (MDData && MDData->ScriptControl) {
    // Script code is stopped before the forms and windows it may use are freed. An exception must
    // not leave a destructor, so failures are swallowed.
    try {
      MDData->ScriptControl->Reset();
      MDData->ScriptControl.reset();
    } catch (...) {
    }
  }
  // Script forms go before the windows they may sit on.
  if (MDData && MDData->Project().Forms()) {
    TMapForms* forms = MDData->Project().Forms();
    for (int i = 0; i < forms->GetCount(); ++i)
      if (TMapForm* form = forms->GetForm(i)) form->FreeForm();
  }
  // Shown windows, then pooled ones: none may outlive the data module its
  // forwarders reach.
  auto freeWindow = [](TVekForm* w) {
    // The control is deleted while its window still exists, and the pointer is cleared so that the
    // window's own destruction finds no dangling one.
    delete w->DocControl;
    w->DocControl = nullptr;
    delete w;
  };
  // Index 0 is taken each time because every delete shortens the list.
  while (MDIChildCount() > 0) {
    auto* child = dynamic_cast<TVekForm*>(MDIChildren(0));
    if (!child) {
      delete MDIChildren(0);
      continue;
    }
    // Taken out of the pool as well, or the loop over the pool below would free it a second time.
    std::erase(WindowPool, child);
    freeWindow(child);
  }
  // The pool is emptied before the deletes, so code reached from them finds no window that is
  // about to go.
  std::vector<TVekForm*> pool = std::move(WindowPool);
  WindowPool.clear();
  for (TVekForm* w : pool) freeWindow(w);
  if (MouseHook) {
    win::UnhookWindowsHookEx(MouseHook);
    MouseHook = nullptr;
  }
  delete MDData;
  MDData = nullptr;
  // Revoked before the own reference is given up, so that COM hands the factory to no new client
  // while it goes away.
  if (FactoryCookie) CoRevokeClassObject(FactoryCookie);
  FactoryCookie = 0;
  if (ClassFactory) ClassFactory->Release();
  ClassFactory = nullptr;
  if (VEKApp == this) VEKApp = nullptr;
}

void TVEKApp::FormCreate(vcl::TObject*) {
  MouseHook = nullptr;
  MouseHook = win::SetWindowsHookEx(win::WH_MOUSE, MouseHookProc, nullptr, 0);
  WindowPool.clear();
  // The two callbacks minimise and close this window. Close passes through FormCloseQuery, so the
  // second cannot end the program while an automation client is attached.
  TMDProfile profile = TMDProfile::Nuvo(
      ToolBar, {}, [this] { SetWindowState(vcl::wsMinimized); }, [this] { Close(); });
  MDData = new TMDData(nullptr, "", std::move(profile), FullMDServices());
  Documents = new TNUVODocuments();
  auto* app = new TNUVOAppImpl();
  MDData->_VEKApp->ConnectTo(app);
  // The wrapper holds its own reference now.
  app->Release();

  AnsiString first = win::ParamStr(1);
  // The path follows the switch without a blank: both prefixes are 7 characters long, so
  // -scriptC:\a.zsm stores C:\a.zsm. A bare -script stores an empty path.
  if (first.rfind("-script", 0) == 0 || first.rfind("/script", 0) == 0) WriteDefaultScriptPath(first.substr(7));
  // Read back after the possible write, so a path from the command line takes effect in this same
  // start.
  DefaultScript = ReadDefaultScriptPath();
}

// The result tells whether the file is a Nuvo script, not whether it ran: it is true even without
// a data module.
bool TVEKApp::RunIfNuvoScript(const AnsiString& path) {
  if (!IsNuvoScript(path, this)) return false;
  if (MDData) MDData->LoadAndRun(path);
  return true;
}

void TVEKApp::FormShow(vcl::TObject*) {
  if (shown_) return;
  // Set before the run, so that a show event raised while the script is working does not start it
  // again.
  shown_ = true;
  if (win::FileExists(DefaultScript)) RunIfNuvoScript(DefaultScript);
}

void TVEKApp::FormCloseQuery(vcl::TObject*, bool& CanClose) {
  // A change made meanwhile by the plug-in's settings page stays.
  if (defaultScriptChanged_) WriteDefaultScriptPath(DefaultScript);
  // From 1 upwards a client still holds the automation object: the close is refused and the window
  // minimised. The program then ends from TZarnNuvoAutoObject::Release when the last reference
  // goes. A changed default script has been saved by now in either case.
  if (ServerLockCount < 1) {
    if (TVEKApplication* w = Wrapper(MDData)) w->Disconnect();
    CanClose = true;
    return;
  }
  vcl::Application()->MessageBox(
      Ru("Программа запущена в режиме отладки скриптов. Закрыть программу можно только из среды разработки."),
      Ru("Режим отладки"), 0x40);
  CanClose = false;
  SetWindowState(vcl::wsMinimized);
}

bool TVEKApp::IsPooled(const TVekForm* form) const {
  for (const TVekForm* w : WindowPool)
    if (w == form) return true;
  return false;
}

int TVEKApp::IndexOfScheme(const TVekForm* form) const {
  for (int i = 0; i < MDIChildCount(); ++i)
    if (MDIChildren(i) == form) return i;
  return -1;
}

TVekForm* TVEKApp::OpenScheme(const AnsiString& path) {
  if (!win::FileExists(path)) return nullptr;
  TVekForm* w = nullptr;
  // A scheme the control could not read leaves no empty window behind (the
  // control has said why): the window goes (back) to the pool.
  auto pool = [&] {
    if (w->Visible()) w->SetVisible(false);
    w->SetTag(1);
    if (!IsPooled(w)) WindowPool.push_back(w);
    w = nullptr;
  };
  try {
    if (!WindowPool.empty()) {
      // Out of the pool before the load: an event during it cannot take it again.
      w = WindowPool.front();
      WindowPool.erase(WindowPool.begin());
      w->DocControl->SetFileName(path);
      if (!w->DocControl->Document()) {
        pool();
      } else {
        w->SetFormStyle(vcl::fsMDIChild);
        w->SetVisible(true);
        w->SetWindowState(vcl::wsMaximized);
        w->SetTag(0);
      }
    } else {
      w = vcl::CreateForm<TVekForm>(vcl::Application());
      // Names for the test driver's paths: VekForm1, VekForm2, ... in creation order.
      static int created = 0;
      w->SetName("VekForm" + std::to_string(++created));
      w->SetTag(0);
      w->DocControl->SetFileName(path);
      if (!w->DocControl->Document()) pool();
      else w->Show();
    }
    if (w) CaptionWithDocumentName(*w);
    RebuildWindowMenu();
  } catch (...) {
    // The control's failures are the control's: the program goes on. A
    // window that did not come up goes (back) to the pool.
    if (w && !w->Visible()) pool();
  }
  if (!w) return nullptr;
  com::ComPtr<IDispatch> doc = w->DocumentDispatch();
  TVEKApplication* wrapper = Wrapper(MDData);
  if (wrapper && wrapper->OnDocOpened) {
    TVEKDocEvent handler = wrapper->OnDocOpened;
    handler(nullptr, doc.Get());
  }
  return w;
}

void TVEKApp::CaptionWithDocumentName(TVekForm& w) {
  com::ComPtr<IVEKDocument> doc = w.DocControl->Document();
  BSTR name = nullptr;
  if (!doc || FAILED(doc->get_Name(&name))) return;
  AnsiString caption = text::BstrToAnsi(name);
  SysFreeString(name);
  w.SetCaption(caption.empty() ? AnsiString("New Document") : caption);
}

// Callers must rebuild the window menu afterwards, as N6Click and MouseHookProc do. An index out
// of range, or a child that is no scheme window, is ignored.
void TVEKApp::CloseScheme(int index) {
  if (index < 0 || index >= MDIChildCount()) return;
  auto* c = dynamic_cast<TVekForm*>(MDIChildren(index));
  // A window already on its way to the pool is not pooled twice.
  if (!c || c->Tag() == 1 || IsPooled(c)) return;
  // Marked before the script handler runs: if that handler closes the same window again, the check
  // above turns the call away.
  c->SetTag(1);
  // A failing script handler must not keep the window from being pooled.
  try {
    com::ComPtr<IDispatch> doc = c->DocumentDispatch();
    TVEKApplication* wrapper = Wrapper(MDData);
    if (wrapper && wrapper->OnBeforeDocDestroy) {
      TVEKDocEvent handler = wrapper->OnBeforeDocDestroy;
      handler(nullptr, doc.Get());
    }
  } catch (...) {
  }
  try {
    // This takes the window out of the MDI children, so later indexes move down: after closing 1
    // of 0 to 2, the former 2 is 1. From here on only the pointer is used.
    c->SetFormStyle(vcl::fsNormal);
    c->SetVisible(false);
  } catch (...) {
  }
  // Added at the back while OpenScheme takes from the front, so the window that has waited longest
  // is used first.
  WindowPool.push_back(c);
}

// Builds the list anew in MDI order and checks the active window. The close item made by the
// constructor goes with the first rebuild; later ones get the same handler but are not kept in N6.
void TVEKApp::RebuildWindowMenu() {
  N5->Clear();
  N6 = nullptr;  // it lived under N5 until now
  auto addItem = [this](const AnsiString& caption) {
    auto* i = vcl::NewComponent<vcl::TMenuItem>(N5);
    i->SetCaption(caption);
    i->OnDrawItem = [this](vcl::TObject* s, vcl::TCanvas* c, vcl::TRect r, bool sel) { DrawItem(s, c, r, sel); };
    i->OnMeasureItem = [this](vcl::TObject* s, vcl::TCanvas* c, int& w, int& h) { MeasureItem(s, c, w, h); };
    N5->Add(i);
    return i;
  };
  vcl::TForm* active = ActiveMDIChild();
  for (int i = 0; i < MDIChildCount(); ++i) {
    auto* child = dynamic_cast<TVekForm*>(MDIChildren(i));
    // Stays empty if there is no control or document, or if the name cannot be read; the window
    // still gets its item.
    AnsiString name;
    if (child && child->DocControl) {
      if (com::ComPtr<IVEKDocument> doc = child->DocControl->Document()) {
        BSTR b = nullptr;
        HRESULT hr = doc->get_Name(&b);
        if (HRCheck(hr, "Doc->get_Name", vcl::Application())) name = text::BstrToAnsi(b);
        // Freed on failure too; SysFreeString accepts null.
        SysFreeString(b);
      }
    }
    vcl::TMenuItem* item = addItem(name);
    // Tagged with its window: an index would go stale once another child is in front.
    item->SetTag(reinterpret_cast<intptr_t>(MDIChildren(i)));
    item->OnClick = [this](vcl::TObject* s) { WindowItemClick(s); };
    item->SetChecked(MDIChildren(i) == active);
  }
  // With no windows left the menu stays empty, without separator or close item.
  if (N5->Count() == 0) return;
  addItem("-");
  vcl::TMenuItem* close = addItem(Ru("Закрыть схему"));
  close->OnClick = [this](vcl::TObject* s) { N6Click(s); };
}

void TVEKApp::N2Click(vcl::TObject*) {
  if (OpenDialog1->Execute()) OpenScheme(OpenDialog1->FileName());
}

void TVEKApp::N9Click(vcl::TObject*) {
  if (!OpenDialog2->Execute()) return;
  // While a script call is on the stack the data module defers the run.
  if (!RunIfNuvoScript(OpenDialog2->FileName()))
    vcl::Application()->MessageBox(Ru("Выбранный файл не является скриптом для исполняющей среды Nuvo!"), "Nuvo",
                                   0x40);
}

void TVEKApp::N8Click(vcl::TObject*) { Close(); }

void TVEKApp::N4Click(vcl::TObject*) {
  if (!MDData || !MDData->ScriptControl || !MDData->MMenu) return;
  vcl::TPoint p = vcl::Screen()->CursorPos();
  // Placed across from the window's left edge but down from the cursor: with the window at 100 and
  // the cursor at height 50, the menu opens at 140, 55.
  MDData->MMenu->Popup(Left() + 40, p.Y + 5);
}

void TVEKApp::N3Click(vcl::TObject*) {
  std::unique_ptr<TSettings> dialog(vcl::NewComponent<TSettings>(this));
  // Label2 carries the path both ways: the present one goes in, and its caption after the dialog
  // is the choice.
  dialog->Label2->SetCaption(DefaultScript);
  dialog->ShowModal();
  AnsiString chosen = dialog->Label2->Caption();
  // The flag is not taken back, so changing the path and then restoring it still makes
  // FormCloseQuery write it.
  if (chosen != DefaultScript) defaultScriptChanged_ = true;
  DefaultScript = chosen;
}

void TVEKApp::N6Click(vcl::TObject*) {
  vcl::TForm* active = ActiveMDIChild();
  if (!active) return;
  int found = -1;
  // CloseScheme wants an index, so the active window is looked up among the children.
  for (int k = 0; k < MDIChildCount() && found < 0; ++k)
    if (MDIChildren(k) == active) found = k;
  if (found < 0) return;
  CloseScheme(found);
  RebuildWindowMenu();
}

void TVEKApp::N10Click(vcl::TObject*) {
  if (!InfoBox) return;
  // Worked out at each showing, so the box is centred on the present screen size: a width of 344
  // on 1024 gives (1024 - 344) / 2 = 340.
  InfoBox->SetLeft((vcl::Screen()->Width() - InfoBox->Width()) / 2);
  InfoBox->SetTop((vcl::Screen()->Height() - InfoBox->Height()) / 2);
  InfoBox->Label4->SetCaption("Version 1.02 (build 20080623)");
  InfoBox->Label9->SetCaption("Environment version " + std::to_string(2));
  InfoBox->ShowModal();
}

void TVEKApp::WindowItemClick(vcl::TObject* Sender) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item) return;
  // The tag is only compared with the present children, never followed as a pointer, so an item
  // whose window has gone finds nothing.
  vcl::TForm* child = nullptr;
  for (int i = 0; i < MDIChildCount(); ++i)
    if (reinterpret_cast<intptr_t>(MDIChildren(i)) == item->Tag()) child = MDIChildren(i);
  if (!child) return;
  // Switching the style away and back makes the window leave the MDI children and join them again.
  // Their order and the active one may differ afterwards, hence the rebuild.
  child->SetFormStyle(vcl::fsNormal);
  child->SetFormStyle(vcl::fsMDIChild);
  child->BringToFront();
  RebuildWindowMenu();
}

void TVEKApp::AdvancedDrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect,
                               vcl::TOwnerDrawState State) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item || !ACanvas) return;
  const AnsiString& caption = item->Caption();
  if (State.Contains(vcl::odSelected)) {
    ACanvas->Brush().SetColor(0xFFE0E0);
    ACanvas->Font().SetColor(0xFF0000);
  }
  ACanvas->TextRect(ARect, ARect.Left + 5, ARect.Top + 1, caption);
  if (State.Contains(vcl::odHotLight)) {
    ACanvas->Pen().SetColor(0xFF0000);
    ACanvas->Brush().SetColor(0xFFE0E0);
    // Rectangle fills as well as frames and so covers the caption drawn above, which is why the
    // text is written once more.
    ACanvas->Rectangle(ARect);
    ACanvas->TextOut(ARect.Left + 5, ARect.Top + 1, caption);
  }
}

// Paints in layers: row background with text, shortcut, the 20-pixel strip at the left, then
// bitmap or separator line, and the check mark last. A later layer covers an earlier one, so the
// order matters; captions start at 28, clear of the strip.
void TVEKApp::DrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, bool Selected) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item || !ACanvas) return;
  vcl::TCanvas& c = *ACanvas;
  AnsiString caption = StripAmpersands(item->Caption());
  bool line = caption == "-";
  c.Brush().SetColor(Selected ? 0xFF7070 : 0xFFFFFF);
  c.Pen().SetColor(Selected ? 0xFF0000 : 0xFFFFFF);
  vcl::TColor textColor = item->Enabled() ? 0 : 0x9F9F9F;
  if (!line) {
    c.Font().SetColor(textColor);
    c.TextRect(ARect, 28, ARect.Top, caption);
  } else {
    // A separator has no text to fill its row, so the background is painted here.
    c.Rectangle(0, ARect.Top, ARect.Right, ARect.Bottom);
  }
  AnsiString shortcut = vcl::ShortCutToText(item->ShortCut());
  c.Font().SetColor(textColor);
  // Aligned to the right with a margin of 5: with the right edge at 200 and a shortcut 40 wide,
  // the text starts at 155.
  c.TextOut(ARect.Right - 5 - c.TextWidth(shortcut), ARect.Top, shortcut);
  c.Brush().SetColor(0xFFE0E0);
  c.Pen().SetColor(0xFFE0E0);
  c.Rectangle(0, ARect.Top, 20, ARect.Bottom);
  if (!line) {
    if (item->HasBitmap()) c.Draw(0, ARect.Top, item->Bitmap());
  } else {
    c.Pen().SetColor(0);
    // One pixel high, so the rectangle shows as a line from the caption's left edge to 5 short of
    // the right.
    c.Rectangle(28, ARect.Top + 1, ARect.Right - 5, ARect.Top + 2);
  }
  if (item->Checked()) {
    c.Pen().SetColor(0);
    c.Pen().SetWidth(2);
    c.Brush().SetColor(0);
    // Radio items get a filled dot, others a tick of two strokes; both lie within the left strip.
    if (item->RadioItem()) {
      c.Ellipse(ARect.Left + 3, ARect.Top + 3, ARect.Left + 12, ARect.Top + 12);
    } else {
      c.MoveTo(ARect.Left + 4, ARect.Top + 7);
      c.LineTo(ARect.Left + 6, ARect.Top + 13);
      c.LineTo(ARect.Left + 10, ARect.Top + 2);
    }
    // The pen goes back to 1, so that the wide stroke does not carry over to later drawing on this
    // canvas.
    c.Pen().SetWidth(1);
  }
}

// Makes room for the left strip: a width of 100 becomes 120. The height is left as it came.
void TVEKApp::MeasureItem(vcl::TObject*, vcl::TCanvas*, int& Width, int&) { Width += 20; }

// Catches a press on a scheme window's close button, so that the window is pooled and not
// destroyed.
LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == win::HC_ACTION && wParam == WM_NCLBUTTONDOWN && VEKApp && lParam) {
    const auto* data = reinterpret_cast<const win::MOUSEHOOKSTRUCT*>(lParam);
    // The main window's own close button is let through and leads to FormCloseQuery.
    if (data->hwnd != VEKApp->Handle() && data->wHitTestCode == HTCLOSE) {
      for (int i = 0; i < VEKApp->MDIChildCount(); ++i) {
        if (VEKApp->MDIChildren(i)->Handle() != data->hwnd) continue;
        VEKApp->CloseScheme(i);
        VEKApp->RebuildWindowMenu();
        // A nonzero result swallows the click, so the child never starts its own closing.
        // Returning at once also ends the walk over a list that CloseScheme has just changed.
        return 1;
      }
    }
  }
  // Negative codes and every other message go on down the chain.
  return win::CallNextHookEx(MouseHook, code, wParam, lParam);
}
