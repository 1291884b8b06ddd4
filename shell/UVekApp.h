#pragma once
// The MDI main window of the program: owns the data module, starts the
// default script when first shown, opens schemes in pooled scheme windows,
// keeps the window menu, draws its menus itself, and refuses to close while
// the script IDE holds the automation object.
#include <memory>
#include <vector>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/WinTypes.h"
#include "runtime/datamodule/UMDData.h"

class TVekForm;
class TNUVODocuments;
class TNuvoClassFactory;

class TVEKApp : public vcl::TForm {
 public:
  // Registers the class object of the local server.
  explicit TVEKApp(vcl::TComponent* AOwner);
  ~TVEKApp() override;

  vcl::TStatusBar* StatusBar1 = nullptr;
  vcl::TToolBar* ToolBar = nullptr;
  vcl::TMainMenu* MainMenu1 = nullptr;
  vcl::TOpenDialog* OpenDialog1 = nullptr;
  vcl::TOpenDialog* OpenDialog2 = nullptr;
  vcl::TMenuItem *N1 = nullptr, *N2 = nullptr, *N9 = nullptr, *N7 = nullptr, *N8 = nullptr, *N4 = nullptr,
                 *N3 = nullptr, *N5 = nullptr, *N6 = nullptr, *N10 = nullptr;

  DWORD FactoryCookie = 0;
  TNuvoClassFactory* ClassFactory = nullptr;
  AnsiString DefaultScript;
  // Created without owner by FormCreate, freed by the destructor.
  TMDData* MDData = nullptr;
  // Hidden scheme windows kept for re-use, oldest first. Used on the GUI
  // thread only, so no lock: code under it may run a script's modal loop.
  std::vector<TVekForm*> WindowPool;
  TNUVODocuments* Documents = nullptr;

  void FormCreate(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);

  // Opens the file in a scheme window (a pooled one first); the window, or
  // null when the file does not exist or no window could be had.
  TVekForm* OpenScheme(const AnsiString& path);
  // Pools the scheme window at that MDI index.
  void CloseScheme(int index);
  void RebuildWindowMenu();
  // The scheme window's index among the MDI children, or -1.
  int IndexOfScheme(const TVekForm* form) const;
  bool IsPooled(const TVekForm* form) const;
  // A scheme window shows its document's name, where the document has one.
  void CaptionWithDocumentName(TVekForm& w);

  void N2Click(vcl::TObject* Sender);
  void N9Click(vcl::TObject* Sender);
  void N8Click(vcl::TObject* Sender);
  void N4Click(vcl::TObject* Sender);
  void N3Click(vcl::TObject* Sender);
  void N6Click(vcl::TObject* Sender);
  void N10Click(vcl::TObject* Sender);
  void WindowItemClick(vcl::TObject* Sender);

  void AdvancedDrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, vcl::TOwnerDrawState State);
  void DrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, bool Selected);
  void MeasureItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, int& Width, int& Height);

 private:
  // The default script only when Nuvo itself changed it since the start.
  bool defaultScriptChanged_ = false;
  // The default script starts when the window is first shown, not on every show.
  bool shown_ = false;
  // Runs the probe and, for a script project of this runtime, LoadAndRun.
  bool RunIfNuvoScript(const AnsiString& path);
};

// The one main window.
extern TVEKApp* VEKApp;
extern HHOOK MouseHook;
LRESULT MouseHookProc(int code, WPARAM wParam, LPARAM lParam);

// "&" marks cut out as the drop-down items draw them ("&&" leaves "&").
AnsiString StripAmpersands(const AnsiString& caption);
// The probe of the program's start: "NUVO" in document parameter 1000001.
bool IsNuvoScript(const AnsiString& path, vcl::TComponent* owner);
