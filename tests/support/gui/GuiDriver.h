#pragma once
// Drives the class library's windows as a user would: mouse and keys on
// controls, menu picks, answers to message boxes, modal forms and dialogs
// (queues of responders; one nobody expected is a failure), popups, the
// virtual clock and the pixels of windows. The same driver runs a command
// file inside a program (NUVO_GUI_DRIVER names it), one command a line.
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/MessageBoxes.h"

namespace testsupport::gui {
using TFailure = std::function<void(const std::string& message)>;

class GuiDriver {
 public:
  // Failures (an unexpected box, modal form or dialog; a responder left
  // unused) go to onFailure; by default they are printed to stderr.
  // virtualClock: switch the loop to virtual time (tests).
  explicit GuiDriver(TFailure onFailure = {}, bool virtualClock = true);
  ~GuiDriver();
  GuiDriver(const GuiDriver&) = delete;
  GuiDriver& operator=(const GuiDriver&) = delete;

  // Mouse, in the control's client coordinates; without a point, its centre.
  void MoveMouse(vcl::TControl& c, std::optional<vcl::TPoint> at = {}, vcl::TShiftState shift = {});
  void MouseDown(vcl::TControl& c, vcl::TMouseButton b, std::optional<vcl::TPoint> at = {},
                 vcl::TShiftState shift = {});
  void MouseUp(vcl::TControl& c, vcl::TMouseButton b, std::optional<vcl::TPoint> at = {},
               vcl::TShiftState shift = {});
  void Click(vcl::TControl& c, std::optional<vcl::TPoint> at = {}, vcl::TShiftState shift = {});
  // Down, up, the second down as a double-click, up.
  void DoubleClick(vcl::TControl& c, std::optional<vcl::TPoint> at = {});
  void RightClick(vcl::TControl& c, std::optional<vcl::TPoint> at = {});
  // A click on the close box of a form's frame (the mouse hooks see it first).
  void ClickCloseBox(vcl::TForm& form);
  // Left button down at from, moves in steps, up at to.
  void Drag(vcl::TControl& c, vcl::TPoint from, vcl::TPoint to, int steps = 4);

  // Keys to the focused control; with a control, it is focused first.
  void KeyDown(uint16_t key, vcl::TShiftState shift = {});
  void KeyUp(uint16_t key, vcl::TShiftState shift = {});
  // Down and up; a short-cut's modifiers are held meanwhile.
  void PressKey(vcl::TShortCut shortCut);
  // Every character as key down, key press, key up.
  void Type(const AnsiString& text);
  void Type(vcl::TWinControl& c, const AnsiString& text);

  // Picks an item (closing an open popup); false when it cannot be picked.
  bool PickMenuItem(vcl::TMenuItem& item);
  // "File|Open": captions from the menu's root, hot-key marks and case ignored.
  bool PickMenuPath(vcl::TMenu& menu, const AnsiString& path);
  // An item of the popup that is open now.
  bool PickPopupItem(const AnsiString& path);
  const std::vector<vcl::TPopupRecord>& Popups() const { return vcl::PopupHistory(); }

  // Responders, used in the order they were queued.
  void AnswerMessageBox(int result);
  void OnMessageBox(win::TMessageBoxResponder responder);
  const std::vector<win::TMessageBoxRequest>& MessageBoxes() const { return boxes_.Shown(); }
  // The responder plays the user of the modal form (clicks, types, sets ModalResult).
  void OnModalForm(std::function<void(vcl::TForm&)> responder);
  void AnswerModalForm(vcl::TModalResult result);
  // The responder fills the dialog's fields and answers Execute.
  void OnDialog(std::function<bool(vcl::TCommonDialog&)> responder);
  void AnswerOpenDialog(const AnsiString& fileName);
  void CancelDialog();
  // Responders of any kind not used yet.
  size_t PendingResponders() const;

  // Moves the virtual clock (timers fire on the way), or with the real clock
  // handles messages for that long.
  void Advance(uint64_t ms);
  void ProcessMessages();

  // A window's pixels (0x00BBGGRR) in its own coordinates, painted up to date.
  vcl::TColor WindowPixel(vcl::TWinControl& window, int x, int y);
  // A pixel in a control's client coordinates.
  vcl::TColor Pixel(vcl::TControl& c, int x, int y);
  void SaveWindowPng(vcl::TWinControl& window, const AnsiString& path);

  // Command files: one command a line, "#" starts a comment. Controls are
  // named by paths "Form.Panel1.Button1" (form names, then component or child
  // names, any case); a segment in double quotes is a caption instead: a
  // form's caption first, then the first control below whose caption or hint
  // it is ("Приветствие".Who, VEKApp."Вторая схема"). Commands:
  //   click|dblclick|rclick PATH [X Y]    move PATH X Y    drag PATH X1 Y1 X2 Y2
  //   type TEXT    key SHORTCUT (as "Ctrl+S", "Enter")    menu FORM ITEM|ITEM    popup ITEM|ITEM
  //   answer-box RESULT (number or ok, cancel, yes, no, ...)    answer-modal RESULT
  //   answer-dialog FILE    cancel-dialog    wait MS    save FORM PNGFILE    close FORM
  //   closebox FORM (a click on its close box)    quit
  // Runs every line now; false with *error set at the first failing line.
  bool RunCommands(std::istream& in, std::string* error = nullptr);
  bool RunCommand(const std::string& line, std::string* error = nullptr);
  // The control at a path, or nullptr.
  static vcl::TControl* FindControlByPath(const std::string& path);

 private:
  vcl::TPoint ScreenPoint(vcl::TControl& c, std::optional<vcl::TPoint> at) const;
  void Fail(const std::string& message);

  TFailure onFailure_;
  win::TMessageBoxResponders boxes_;
  std::deque<std::function<void(vcl::TForm&)>> modals_;
  std::deque<std::function<bool(vcl::TCommonDialog&)>> dialogs_;
  vcl::TModalFormHandler previousModal_;
  vcl::TDialogHandler previousDialog_;
  bool virtualClock_ = true;
};

// In a program: when NUVO_GUI_DRIVER names a command file, runs it on the
// loop, one command per turn (a modal form's nested loop runs the commands
// that follow the one that opened it). Failures go to stderr. True when a
// file was named and read.
bool StartDriverFromEnvironment();
}  // namespace testsupport::gui
