#pragma once
// The common dialogs. They never block: whoever plays the user (the test
// driver's responders) answers Execute; in a program with no display and no
// one to answer, Execute answers false.
#include <functional>
#include <vector>

#include "platform/vcl/Application.h"  // ShowMessage and the application's message box
#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"

namespace vcl {
class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  // True when the user confirmed; the dialog's fields hold the answer.
  virtual bool Execute();
  // For the messages and the responders: "Open", "Save", "Color".
  virtual AnsiString Kind() const = 0;
  TNotifyEvent OnShow;
  TNotifyEvent OnClose;
};

enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofAllowMultiSelect,
                   ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofNoReadOnlyReturn,
                   ofEnableSizing };

class TOpenDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  AnsiString Kind() const override { return "Open"; }
  const AnsiString& FileName() const { return fileName_; }
  void SetFileName(const AnsiString& f) { fileName_ = f; }
  // Every chosen file (one unless multi-select); the first is FileName.
  std::vector<AnsiString>& Files() { return files_; }
  // "Description|*.ext|Other|*.a;*.b"
  const AnsiString& Filter() const { return filter_; }
  void SetFilter(const AnsiString& f) { filter_ = f; }
  // 1-based, as the user last chose it.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int i) { filterIndex_ = i; }
  const AnsiString& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const AnsiString& e) { defaultExt_ = e; }
  const AnsiString& InitialDir() const { return initialDir_; }
  void SetInitialDir(const AnsiString& d) { initialDir_ = d; }
  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& t) { title_ = t; }
  uint32_t Options() const { return options_; }
  bool HasOption(TOpenOption o) const { return options_ & (1u << o); }
  void SetOption(TOpenOption o, bool on);

 private:
  AnsiString fileName_;
  std::vector<AnsiString> files_;
  AnsiString filter_;
  int filterIndex_ = 1;
  AnsiString defaultExt_;
  AnsiString initialDir_;
  AnsiString title_;
  uint32_t options_ = 1u << ofHideReadOnly | 1u << ofEnableSizing;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  AnsiString Kind() const override { return "Save"; }
};

class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(TComponent* AOwner);
  AnsiString Kind() const override { return "OpenPicture"; }
};

class TColorDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  AnsiString Kind() const override { return "Color"; }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }

 private:
  TColor color_ = clBlack;
};

// Plays the user of the common dialogs: answers Execute (after setting the
// dialog's fields). Answers the handler installed before.
using TDialogHandler = std::function<bool(TCommonDialog& dialog)>;
TDialogHandler SetDialogHandler(TDialogHandler handler);
}  // namespace vcl
