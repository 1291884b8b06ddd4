/*
 * Checks the behaviour of forms: frame sizes, placement, closing, activation, modal loops, MDI
 * children, docking, scrolling and automatic sizing. Most tests build forms on the spot, act on
 * them through setters or the driver's clicks, and then compare bounds, event logs or the screen's
 * lists. The main form, the active form and the modal window are state shared by the whole
 * program, so the order of Show, Hide and SetMainForm calls decides many of the results. Tables of
 * cases are used where one rule has several variants.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Hooks.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class FormsTest : public GuiTest {
 protected:
  // The main form is global, so it is cleared after each test to keep the next one from centring
  // on, or parenting to, a form of the last.
  ~FormsTest() override { SetMainForm(nullptr); }
};

TEST_F(FormsTest, TheFrameSurroundsTheClientArea) {
  // Expected outer sizes are the client area plus the frame. bsDialog adds 6 x 25, giving 320 x
  // 136; bsSizeable adds 8 x 27, giving 322 x 138; a menu adds its bar to the height alone.
  struct Case {
    TFormBorderStyle border;
    bool menu;
    int width, height;  // for a client area of 314 x 111
  } cases[] = {
      {bsNone, false, 314, 111},      {bsDialog, false, 320, 136}, {bsSingle, false, 320, 136},
      {bsSizeable, false, 322, 138},  {bsToolWindow, false, 320, 133},
      {bsSizeable, true, 322, 138 + TForm::kMenuBarHeight},
  };
  for (const Case& c : cases) {
    auto form = MakeForm(0, 0, 314, 111, c.border);
    TMainMenu menu(nullptr);
    if (c.menu) form->SetMenu(&menu);
    EXPECT_EQ(form->Width(), c.width) << c.border;
    EXPECT_EQ(form->Height(), c.height) << c.border;
    EXPECT_EQ(form->ClientRect(), (TRect{0, 0, 314, 111}));
    // The menu is declared after the form and so is destroyed first; detaching it keeps the form
    // from holding a pointer to a dead menu.
    form->SetMenu(nullptr);
  }
  // Changing the border keeps the client size.
  auto form = MakeForm(0, 0, 314, 111, bsDialog);
  // The outer width shrinks from 320 to 314 because the frame goes while the client area stays.
  form->SetBorderStyle(bsNone);
  EXPECT_EQ(form->Width(), 314);
  EXPECT_EQ(form->ClientHeight(), 111);
}

TEST_F(FormsTest, PositionPlacesTheFormAtItsFirstShow) {
  auto main = MakeForm(100, 100, 10, 10, bsNone);
  main->SetBounds(100, 100, 400, 300);
  SetMainForm(main.get());
  auto owner = std::make_unique<TForm>(nullptr);
  owner->SetBounds(500, 400, 200, 100);
  struct Case {
    TPosition position;
    TComponent* owner;
    TPoint expected;
  } cases[] = {
      {poDesigned, nullptr, {7, 8}},
      {poScreenCenter, nullptr, {(1024 - 100) / 2, (768 - 60) / 2}},
      {poMainFormCenter, nullptr, {250, 220}},
      {poOwnerFormCenter, owner.get(), {550, 420}},
      {poOwnerFormCenter, nullptr, {250, 220}},  // no owner form: over the main form
  };
  for (const Case& c : cases) {
    auto* form = c.owner ? NewComponent<TForm>(c.owner) : new TForm(nullptr);
    // Exactly one side owns the form: the holder when there is no owner, otherwise the owner
    // component. Giving the holder an owned form as well would delete it twice.
    std::unique_ptr<TForm> holder(c.owner ? nullptr : form);
    form->SetBounds(7, 8, 100, 60);
    form->SetPosition(c.position);
    form->Show();
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), c.expected) << c.position;
    form->Hide();
    form->SetLeft(3);
    form->Show();
    EXPECT_EQ(form->Left(), 3) << "only the first show places it";
    // Frees the owned form within its own round, which also takes it off the owner's list.
    if (c.owner) form->Free();
  }
}

TEST_F(FormsTest, CloseActions) {
  // The close query comes first and can veto; only then does OnClose choose the action. The
  // visibleAfter value of the "free" row is not checked, because that form no longer exists.
  struct Case {
    const char* name;
    bool allowClose;
    TCloseAction action;
    bool visibleAfter;
    bool freed;
    TWindowState state;
  } cases[] = {
      {"hide", true, caHide, false, false, wsNormal},
      {"none", true, caNone, true, false, wsNormal},
      {"free", true, caFree, true, true, wsNormal},
      {"minimize", true, caMinimize, true, false, wsMinimized},
      {"refused", false, caHide, true, false, wsNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComponent owner(nullptr);
    auto* form = NewComponent<TForm>(&owner);
    form->Show();
    std::string log;
    form->OnCloseQuery = [&](TObject*, bool& canClose) {
      log += "query ";
      canClose = c.allowClose;
    };
    form->OnClose = [&](TObject*, TCloseAction& action) {
      // The action arrives preset to caHide, and whatever the handler leaves in it is carried out.
      log += action == caHide ? "close(hide) " : "close(?) ";
      action = c.action;
    };
    auto* box = NewComponent<TBox>(form, form, TRect{0, 0, 20, 20});
    // Close is called from the click handler of the form's own child, so a form released on the
    // spot would take the box away while it is still handling the click.
    box->OnClick = [form](TObject*) { form->Close(); };
    driver_.Click(*box);
    EXPECT_EQ(log, c.allowClose ? "query close(hide) " : "query ");
    // Messages are run before counting so that a release left for later has taken place. The
    // owner's count then tells whether the form is gone without touching its pointer.
    driver_.ProcessMessages();
    EXPECT_EQ(owner.ComponentCount(), c.freed ? 0 : 1);
    if (c.freed) continue;
    EXPECT_EQ(form->Visible(), c.visibleAfter);
    EXPECT_EQ(form->WindowState(), c.state);
  }
}

TEST_F(FormsTest, ActivationShowAndHideEventsInOrder) {
  std::string log;
  auto make = [&](const char* name) {
    // The name is copied into each handler so that every form logs under its own prefix, while the
    // log is shared by reference.
    auto f = std::make_unique<TForm>(nullptr);
    std::string n = name;
    f->OnActivate = [&log, n](TObject*) { log += n + "+ "; };
    f->OnDeactivate = [&log, n](TObject*) { log += n + "- "; };
    f->OnShow = [&log, n](TObject*) { log += n + "show "; };
    f->OnHide = [&log, n](TObject*) { log += n + "hide "; };
    return f;
  };
  auto a = make("a");
  auto b = make("b");
  // Moved aside so that the first form stays uncovered and can be clicked.
  b->SetLeft(400);
  a->Show();
  EXPECT_EQ(Screen()->ActiveForm(), a.get());
  b->Show();
  EXPECT_EQ(Screen()->ActiveForm(), b.get());
  driver_.Click(*a);
  b->Hide();
  // Showing raises OnShow before OnActivate, and the old form is deactivated before the new one is
  // activated. The click on a gives "b- a+"; hiding b afterwards logs only "bhide", since b was no
  // longer active.
  EXPECT_EQ(log, "ashow a+ bshow a- b+ b- a+ bhide ");
  EXPECT_EQ(Screen()->Forms(0), a.get()) << "the active form leads the list";
}

TEST_F(FormsTest, StayOnTopFormsStayInFront) {
  auto top = std::make_unique<TForm>(nullptr);
  top->SetFormStyle(fsStayOnTop);
  top->Show();
  auto normal = std::make_unique<TForm>(nullptr);
  normal->Show();
  auto windows = TopLevelWindows();
  auto pos = [&](TWinControl* w) { return std::find(windows.begin(), windows.end(), w) - windows.begin(); };
  // The list runs from front to back, so a smaller index means nearer the front. The normal form
  // was shown last and would otherwise lead.
  EXPECT_LT(pos(top.get()), pos(normal.get()));
}

TEST_F(FormsTest, ShowModalRunsUntilTheResponderSetsAResult) {
  auto other = MakeForm(600, 0, 100, 100);
  other->Show();
  auto* otherBox = NewComponent<TBox>(other.get(), other.get(), TRect{0, 0, 50, 50});
  int otherClicks = 0;
  otherBox->OnClick = [&](TObject*) { ++otherClicks; };

  auto dialog = MakeForm(0, 0, 200, 100, bsDialog);
  dialog->SetCaption("Question");
  auto* ok = NewComponent<TBox>(dialog.get(), dialog.get(), TRect{10, 10, 60, 30});
  // A non-zero modal result is what ends the modal loop; the handler does not close the form
  // itself.
  ok->OnClick = [&](TObject*) { dialog->SetModalResult(mrOk); };
  bool sawModal = false;
  // The responder must be registered before ShowModal, which does not return until a result is
  // set. It runs inside that call, when the form is already visible, active and modal.
  driver_.OnModalForm([&](TForm& f) {
    sawModal = f.Visible() && f.Modal() && ModalWindow() == &f && Screen()->ActiveForm() == &f;
    driver_.Click(*otherBox);  // other windows take no input meanwhile
    driver_.Click(*ok);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(otherClicks, 0);
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(ModalWindow(), nullptr);
  // Once the dialog ends, activation goes back to the form that was active before it.
  EXPECT_EQ(Screen()->ActiveForm(), other.get());
  EXPECT_THROW({ other->ShowModal(); }, EInvalidOperation) << "a visible form cannot become modal";
}

TEST_F(FormsTest, ModalLoopHandlesPostedMessagesAndCloseQuery) {
  auto dialog = MakeForm(0, 0, 200, 100);
  int queries = 0;
  // Refuses the first query (1 > 1 is false) and accepts from the second on (2 > 1).
  dialog->OnCloseQuery = [&](TObject*, bool& can) { can = ++queries > 1; };
  driver_.OnModalForm([&](TForm& f) {
    f.SetModalResult(mrOk);  // refused by the first query
    // Posted, so it runs only after the responder has returned and the first result was refused.
    // That the call ends with mrYes shows the loop went on and still handled messages.
    PostMessageProc([&f] { f.SetModalResult(mrYes); });
  });
  EXPECT_EQ(dialog->ShowModal(), mrYes);
  EXPECT_EQ(queries, 2);

  // Nested: a modal form opens another.
  auto inner = MakeForm(0, 0, 50, 50);
  driver_.OnModalForm([&](TForm& f) {
    // This call starts a second modal loop inside the first. Responders are taken in order: the
    // outer form has used this one, so the inner form gets the mrNo queued after it.
    EXPECT_EQ(inner->ShowModal(), mrNo);
    // With the inner form closed, the outer one is the modal window again.
    EXPECT_EQ(ModalWindow(), &f);
    f.Close();  // a modal form's close is a cancel
  });
  driver_.AnswerModalForm(mrNo);
  queries = 5;
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

TEST_F(FormsTest, AnUnexpectedModalFormIsAFailureAndCancels) {
  std::vector<std::string> failures;
  {
    // Leaving the block destroys this driver, and that is when an unused answer is reported. Hence
    // the second failure can be checked only after the block.
    testsupport::gui::GuiDriver local([&](const std::string& m) { failures.push_back(m); });
    auto dialog = MakeForm(0, 0, 100, 100);
    dialog->SetCaption("Surprise");
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    local.AnswerMessageBox(IDOK);  // never used
  }
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], "unexpected modal form: Surprise");
  EXPECT_EQ(failures[1], "1 responder(s) never used");
}

// Bars aligned to the MDI form's edges are no place for its children: the
// default place and a maximized child stay between them.
TEST_F(FormsTest, MDIChildrenStayOffTheAlignedBars) {
  auto main = std::make_unique<TForm>(nullptr);
  main->SetFormStyle(fsMDIForm);
  main->SetBounds(0, 0, 600, 400);
  SetMainForm(main.get());
  auto* bar = NewComponent<TToolBar>(main.get());
  bar->SetParent(main.get());
  bar->SetHeight(30);
  auto* status = NewComponent<TStatusBar>(main.get());
  status->SetParent(main.get());
  status->SetAlign(alBottom);
  status->SetHeight(20);
  main->Show();
  std::vector<std::unique_ptr<TForm>> children;
  for (int i = 0; i < 2; ++i) {
    auto child = std::make_unique<TForm>(nullptr);
    child->SetFormStyle(fsMDIChild);
    // With poDefault the first show picks the position, so the 0, 0 given next is dropped and only
    // the size 200 x 150 is kept.
    child->SetPosition(poDefault);
    child->SetBounds(0, 0, 200, 150);
    child->Show();
    children.push_back(std::move(child));
  }
  // The cascade offset is measured, not assumed. It applies equally to both axes, and the first
  // child starts at y = 30, just below the tool bar.
  const int step = children[1]->Left() - children[0]->Left();
  EXPECT_GT(step, 0);
  EXPECT_EQ(children[0]->BoundsRect(), (TRect{0, 30, 200, 180}));
  EXPECT_EQ(children[1]->BoundsRect(), (TRect{step, 30 + step, step + 200, 30 + step + 150}));
  children[1]->SetWindowState(wsMaximized);
  // Maximized, the child fills the client area less the bars: it begins at 30 and ends 20 above
  // the bottom, where the status bar sits.
  EXPECT_EQ(children[1]->BoundsRect(), (TRect{0, 30, main->ClientWidth(), main->ClientHeight() - 20}));
  children[1]->SetWindowState(wsNormal);
  // The restored place is the cascaded one from before maximizing.
  EXPECT_EQ(children[1]->Top(), 30 + step);
}

TEST_F(FormsTest, MDIChildrenListFrontFirst) {
  auto main = std::make_unique<TForm>(nullptr);
  main->SetFormStyle(fsMDIForm);
  main->SetBounds(0, 0, 600, 400);
  SetMainForm(main.get());
  main->Show();
  // Declared after the main form, so the children are destroyed before their parent.
  std::vector<std::unique_ptr<TForm>> children;
  for (int i = 0; i < 3; ++i) {
    auto child = std::make_unique<TForm>(nullptr);
    child->SetFormStyle(fsMDIChild);
    child->SetName("Child" + std::to_string(i));
    // Each child is 200 wide but starts only 150 after the last, so neighbours overlap by 50 and
    // the left part of Child0 stays free for the click.
    child->SetBounds(i * 150, 0, 200, 150);
    child->Show();
    children.push_back(std::move(child));
  }
  auto order = [&] {
    std::string s;
    for (int i = 0; i < main->MDIChildCount(); ++i) s += main->MDIChildren(i)->Name() + " ";
    return s;
  };
  EXPECT_EQ(order(), "Child2 Child1 Child0 ");
  EXPECT_EQ(children[0]->Parent(), main.get());
  EXPECT_TRUE(children[2]->Active());
  driver_.Click(*children[0], TPoint{10, 10});  // its part that no other covers
  // Clicking moves Child0 to the front; the others keep their relative order.
  EXPECT_EQ(order(), "Child0 Child2 Child1 ");
  EXPECT_EQ(main->ActiveMDIChild(), children[0].get());
  children[0]->Close();
  EXPECT_EQ(children[0]->WindowState(), wsMinimized) << "an MDI child minimizes when closed";
  children[1]->Hide();
  // Hidden children leave the list, minimized ones stay in it.
  EXPECT_EQ(order(), "Child0 Child2 ");

  // Children placed by the window system cascade from the corner.
  std::vector<std::unique_ptr<TForm>> placed;
  for (int i = 0; i < 2; ++i) {
    auto child = std::make_unique<TForm>(nullptr);
    child->SetFormStyle(fsMDIChild);
    child->SetPosition(poDefault);
    child->SetBounds(300, 300, 100, 80);
    child->Show();
    placed.push_back(std::move(child));
  }
  int visibleBefore = 2;  // Child0 and Child2
  // One cascade step is the caption height plus 5, both across and down. Counting starts at the
  // number of visible children, minimized ones included: the first new child sits at 2 steps and
  // the second at 3.
  int step = TForm::kCaptionHeight + 5;
  EXPECT_EQ(placed[0]->Left(), visibleBefore * step);
  EXPECT_EQ(placed[1]->Top(), (visibleBefore + 1) * step);

  auto orphan = std::make_unique<TForm>(nullptr);
  orphan->SetFormStyle(fsMDIChild);
  // Takes away the MDI main form, so an MDI child has no parent to be shown in and Show throws.
  main->SetFormStyle(fsNormal);
  EXPECT_THROW(orphan->Show(), EInvalidOperation);
}

// Kept at namespace scope because the hook is a plain function and cannot capture locals of the
// test.
HHOOK closeHook = nullptr;
std::vector<HWND> closeBoxClicks;
// For a mouse hook, lParam points to a MOUSEHOOKSTRUCT. Each press on a close box is recorded; for
// an MDI child the non-zero return swallows the message, and everything else goes on down the hook
// chain.
LRESULT PoolInsteadOfClose(int code, WPARAM message, LPARAM lParam) {
  auto* data = reinterpret_cast<win::MOUSEHOOKSTRUCT*>(lParam);
  if (message == WM_NCLBUTTONDOWN && data->wHitTestCode == HTCLOSE) {
    closeBoxClicks.push_back(data->hwnd);
    if (auto* f = dynamic_cast<TForm*>(FindControl(data->hwnd)); f && f->FormStyle() == fsMDIChild) return 1;
  }
  return win::CallNextHookEx(closeHook, code, message, lParam);
}

TEST_F(FormsTest, TheCloseBoxGoesThroughTheMouseHooks) {
  auto main = std::make_unique<TForm>(nullptr);
  main->SetFormStyle(fsMDIForm);
  main->SetBounds(0, 0, 600, 400);
  main->Show();
  auto child = std::make_unique<TForm>(nullptr);
  child->SetFormStyle(fsMDIChild);
  child->SetBounds(10, 10, 200, 150);
  child->Show();
  auto other = std::make_unique<TForm>(nullptr);
  other->SetBounds(700, 0, 200, 150);
  other->Show();
  closeHook = win::SetWindowsHookEx(win::WH_MOUSE, PoolInsteadOfClose, nullptr, 0);
  int downs = 0;
  child->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
  driver_.ClickCloseBox(*child);
  EXPECT_TRUE(child->Visible()) << "the hook swallowed the close";
  driver_.ClickCloseBox(*other);
  win::UnhookWindowsHookEx(closeHook);
  EXPECT_FALSE(other->Visible()) << "a close box left alone closes its form";
  // Both presses reached the hook, though only the second was let through to close its form.
  EXPECT_EQ(closeBoxClicks, (std::vector<HWND>{child->Handle(), other->Handle()}));
  EXPECT_EQ(downs, 0) << "the frame is no client area";

  // Leaving the MDI style makes it a window of its own; taking it up again puts it back.
  child->SetFormStyle(fsNormal);
  child->Hide();
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(main->MDIChildCount(), 0);
  child->SetFormStyle(fsMDIChild);
  child->Show();
  child->SetWindowState(wsMaximized);
  EXPECT_EQ(child->Parent(), main.get());
  // No bars are aligned here, so the maximized child covers the whole client area.
  EXPECT_EQ(child->BoundsRect(), main->ClientRect());
}

TEST_F(FormsTest, ADockedFormIsAnAlignedChild) {
  auto host = MakeForm(0, 0, 300, 200, bsNone);
  host->Show();
  auto docked = std::make_unique<TForm>(nullptr);
  docked->SetBorderStyle(bsNone);
  docked->SetBounds(0, 0, 80, 10);
  docked->SetParent(host.get());
  docked->SetAlign(alLeft);
  docked->Show();
  // alLeft keeps the width of 80 and stretches the height from 10 to the host's 200.
  EXPECT_EQ(docked->BoundsRect(), (TRect{0, 0, 80, 200}));
  EXPECT_EQ(Screen()->ActiveForm(), host.get()) << "a child window does not take the activation";
  auto windows = TopLevelWindows();
  EXPECT_EQ(std::count(windows.begin(), windows.end(), docked.get()), 0);
  docked->SetColor(clRed);
  // Point (40, 100) of the host lies inside the 80 wide docked form, so its colour proves that the
  // child is painted as part of the host's window.
  EXPECT_EQ(driver_.WindowPixel(*host, 40, 100), clRed);
}

TEST_F(FormsTest, WindowStateConstraintsAndScrollBars) {
  auto form = MakeForm(10, 20, 200, 100, bsNone);
  form->SetWindowState(wsMaximized);
  EXPECT_EQ(form->BoundsRect(), (TRect{0, 0, 1024, 768}));
  form->SetWindowState(wsNormal);
  // Maximizing must remember the normal bounds: left 10 plus width 200 gives 210, top 20 plus
  // height 100 gives 120.
  EXPECT_EQ(form->BoundsRect(), (TRect{10, 20, 210, 120}));

  // Minimum width and height of 50, maximum width of 300; the final 0 means the height has no
  // upper limit.
  form->SetConstraints({50, 50, 300, 0});
  form->SetBounds(10, 20, 20, 20);
  EXPECT_EQ(form->Width(), 50);
  EXPECT_EQ(form->Height(), 50);
  form->SetWidth(1000);
  EXPECT_EQ(form->Width(), 300);

  form->SetConstraints({});
  form->SetBounds(0, 0, 200, 100);
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{400, 0, 450, 10});
  form->HorzScrollBar().SetRange(500);
  EXPECT_TRUE(form->HorzScrollBar().IsScrollBarVisible());
  // The position is clamped to the range less the client width, 500 - 200 = 300. Children move
  // with it, so the box goes from 400 to 100 and returns when the position is reset.
  form->HorzScrollBar().SetPosition(1000);
  EXPECT_EQ(form->HorzScrollBar().Position(), 300);
  EXPECT_EQ(box->Left(), 100);
  form->HorzScrollBar().SetPosition(0);
  EXPECT_EQ(box->Left(), 400);
  EXPECT_FALSE(form->VertScrollBar().IsScrollBarVisible());
}

TEST_F(FormsTest, AnAutoSizedFormHoldsItsChildren) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetFormStyle(fsStayOnTop);
  form->SetAutoSize(true);
  auto* panel = NewComponent<TPanel>(form.get());
  panel->SetParent(form.get());
  panel->SetAutoSize(true);
  panel->SetBorderWidth(5);
  // Without a bevel only the border width counts: 32 + 2 * 5 = 42. The form has no frame, so its
  // outer and client sizes agree.
  panel->SetBevelOuter(bvNone);
  auto* inner = NewComponent<TBox>(form.get(), panel, TRect{0, 0, 32, 32});
  EXPECT_EQ(panel->Width(), 42);
  EXPECT_EQ(form->ClientWidth(), 42);
  EXPECT_EQ(form->Height(), 42);
  inner->SetWidth(64);
  // Growth travels outwards from the box through the panel to the form: 64 + 2 * 5 = 74.
  EXPECT_EQ(form->Width(), 74);
}

class TCountedForm : public TForm {
 public:
  explicit TCountedForm(TComponent* owner) : TForm(owner) {
    // The handler is attached in the constructor, so it is seen only if the event is raised once
    // construction has got this far; CreateForm does so.
    OnCreate = [this](TObject*) { created = true; };
  }
  bool created = false;
};

TEST_F(FormsTest, CreateFormMakesTheMainFormAndRaisesOnCreate) {
  TComponent owner(nullptr);
  // CreateForm makes a form the main form only while there is none, so the slot is emptied first.
  SetMainForm(nullptr);
  auto* first = CreateForm<TCountedForm>(&owner);
  auto* second = CreateForm<TCountedForm>(&owner);
  EXPECT_TRUE(first->created);
  EXPECT_EQ(MainForm(), first);
  bool destroyed = false;
  second->OnDestroy = [&](TObject*) { destroyed = true; };
  // Compared with a count taken beforehand, so the check does not depend on how many forms exist.
  int before = Screen()->FormCount();
  second->Free();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Screen()->FormCount(), before - 1);
  first->Free();
  // Freeing the main form also clears the global pointer to it.
  EXPECT_EQ(MainForm(), nullptr);
}
}  // namespace
}  // namespace guitest
