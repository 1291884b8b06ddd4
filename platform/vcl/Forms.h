#pragma once
// Forms: top-level windows with a frame, caption and menu bar, placement,
// activation, close actions, modal showing with a nested loop, MDI, docking
// (a form with a parent is a child window) and scroll bars.
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/Controls.h"

namespace vcl {
class TMainMenu;
class TMenuItem;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TEnumSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class EInvalidOperation : public Exception {
  using Exception::Exception;
};

enum TScrollBarKind { sbHorizontal, sbVertical };

// A form's scroll bar: the extent of the scrolled area and how far it is scrolled.
class TControlScrollBar {
 public:
  TControlScrollBar(TWinControl& control, TScrollBarKind kind) : control_(control), kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  int Range() const { return range_; }
  void SetRange(int r);
  // 0 .. Range - client extent; moving it moves the children the other way.
  int Position() const { return position_; }
  void SetPosition(int p);
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int Increment() const { return increment_; }
  void SetIncrement(int i) { increment_ = i; }
  // Shows when visible and the range exceeds the client extent.
  bool IsScrollBarVisible() const;

 private:
  int Extent() const;
  TWinControl& control_;
  TScrollBarKind kind_;
  int range_ = 0;
  int position_ = 0;
  bool visible_ = true;
  int increment_ = 8;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  TRect ClientArea() const override;

  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons) { borderIcons_ = icons; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  // On: the client area takes the size that holds the children.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  TControlScrollBar& HorzScrollBar() { return horz_; }
  TControlScrollBar& VertScrollBar() { return vert_; }

  // Moves the focus to the next (or previous) control that takes it; Tab does this.
  void SelectNext(bool forward = true);
  // The control inside that has (or last had) the focus.
  TWinControl* ActiveControl() const { return activeControl_; }
  // A form shown without taking the activation (hints): it never becomes the
  // active form and never takes the keyboard.
  bool ShowWithoutActivation() const { return showWithoutActivation_; }
  void SetShowWithoutActivation(bool on) { showWithoutActivation_ = on; }
  void SetActiveControl(TWinControl* c);
  bool Active() const;

  void SetVisible(bool v) override;
  void SetFocus() override;
  // Raises OnCloseQuery; caHide closes a form (caMinimize an MDI child), which
  // OnClose may change; the main form's close ends the application; caFree frees
  // the form once the event being handled returns. A modal form only gets
  // ModalResult mrCancel.
  void Close();
  bool CloseQuery();
  // Shows the form and runs a nested loop until ModalResult is set; answers it.
  // With a modal handler installed (tests), the handler plays the user.
  virtual TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Modal() const { return modal_; }
  // Frees the form once the event being handled returns.
  void ReleaseForm();

  // MDI: the children of an MDI form, front first.
  int MDIChildCount() const;
  TForm* MDIChildren(int index) const;
  TForm* ActiveMDIChild() const;
  // The MDI form that an MDI child lives in.
  TForm* MDIParent() const;

  // OnCreate; called by CreateForm once the form is made.
  void DoCreate();
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // The close box in the window's own coordinates; empty without one.
  TRect CloseBoxRect() const;
  // Frame parts (pixels).
  int FrameWidth() const;
  int CaptionHeight() const;
  int MenuHeight() const;
  // The item of the menu bar at a point of the window, or nullptr; and where
  // a bar item lies (empty for one not shown).
  TMenuItem* MenuBarItemAt(TPoint p) const;
  TRect MenuBarItemRect(const TMenuItem* item) const;
  static constexpr int kCaptionHeight = 19;
  static constexpr int kMenuBarHeight = 19;

 protected:
  void PaintNonClient(TCanvas& canvas) override;
  void VisibleChanged() override;
  void ActivateFromInput() override;
  bool PreviewKeyDown(uint16_t& Key, TShiftState Shift) override;
  bool PreviewKeyPress(char& Key) override;
  bool PreviewKeyUp(uint16_t& Key, TShiftState Shift) override;
  void ChildFocused(TWinControl* control) override;
  int ZBand() const override { return formStyle_ == fsStayOnTop ? 1 : 0; }
  UINT NonClientHit(TPoint p) const override;
  void CloseBoxClicked() override { Close(); }
  void MenuBarPressed(TPoint p) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void ChildrenChanged() override;
  virtual void DoClose(TCloseAction& Action);
  virtual void Activate();
  virtual void Deactivate();

 private:
  friend struct FormAccess;
  void ApplyPosition();
  void Cascade();
  void BecomeActive();
  void CloseModal();

  TPosition position_ = poDesigned;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TFormStyle formStyle_ = fsNormal;
  TWindowState windowState_ = wsNormal;
  TRect restoreBounds_;
  TMainMenu* menu_ = nullptr;
  bool keyPreview_ = false;
  bool autoSize_ = false;
  bool sizing_ = false;
  TWinControl* activeControl_ = nullptr;
  bool showWithoutActivation_ = false;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool shownOnce_ = false;
  TControlScrollBar horz_{*this, sbHorizontal};
  TControlScrollBar vert_{*this, sbVertical};
};

// The program's main form: the first made by CreateForm. Closing it ends the application.
TForm* MainForm();
void SetMainForm(TForm* form);

// Makes a form owned by owner (the application by default), the main form
// when there is none yet, and raises its OnCreate.
template <class T = TForm>
T* CreateForm(TComponent* owner = nullptr);

// Plays the user of modal forms: called once a modal form shows. Should the
// form still have no ModalResult when the handler and the messages it posted
// are done, it closes with mrCancel, so a modal form never blocks a test.
using TModalFormHandler = std::function<void(TForm& form)>;
// Answers the handler that was installed before.
TModalFormHandler SetModalFormHandler(TModalFormHandler handler);
bool HasModalFormHandler();

TComponent* ApplicationComponent();
void RegisterMainFormIfNone(TForm* form);

template <class T>
T* CreateForm(TComponent* owner) {
  T* form = NewComponent<T>(owner ? owner : ApplicationComponent());
  RegisterMainFormIfNone(form);
  form->DoCreate();
  return form;
}
}  // namespace vcl
