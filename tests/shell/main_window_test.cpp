// CTest resource lock: nuvo_blob_ports
// The main window: pooled scheme windows, the window menu, the close box,
// the close guard, the default script's registry value, the menus' drawing,
// and the order in which the destructor lets things go.
#include <algorithm>
#include <fstream>

#include "platform/win/Hooks.h"
#include "runtime/project/MapForms.h"
#include "runtime/settings/USettings.h"
#include "shell/UInfoBox.h"
#include "tests/shell/ShellFixture.h"

namespace {
using shelltest::ShellTest;
using testsupport::FunctionBlock;

// Drives the main window as a user, a script and the system would, and checks that the open scheme
// windows, WindowPool and the window menu N5 agree. OpenScheme takes a window from the pool or
// makes one, and closing hides it and puts it back instead of freeing it. The driver_ object
// stands for the user's clicks and dialog answers. Message boxes are recorded, and TakeBoxes hands
// over those shown since it was last called, so tests call it to drop boxes of the preparation.
// Functions loaded with Run make document events visible as boxes.
class MainWindow : public ShellTest {
 protected:
  MainWindow() { CreateApp(); }
};

TEST_F(MainWindow, AClosedWindowIsPooledAndTheNextOpenReusesIt) {
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  ASSERT_NE(a, nullptr);
  // Tag tells the two states apart: 0 for a window in use, 1 for one in the pool.
  EXPECT_EQ(a->Tag(), 0);
  EXPECT_EQ(app_->MDIChildCount(), 1);
  app_->CloseScheme(0);
  // A pooled window still exists but no longer counts as an MDI child, so indexes run over the
  // open windows only.
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_EQ(a->Tag(), 1);
  EXPECT_FALSE(a->Visible());
  ASSERT_EQ(app_->WindowPool.size(), 1u);

  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  EXPECT_EQ(b, a) << "the pooled window comes back";
  EXPECT_TRUE(app_->WindowPool.empty());
  EXPECT_EQ(b->Tag(), 0);
  EXPECT_EQ(b->WindowState(), vcl::wsMaximized);
  // One scheme, the separator and the closing command. A fourth entry would mean that the closed
  // scheme A was still listed.
  ASSERT_EQ(app_->N5->Count(), 3);
  EXPECT_EQ(app_->N5->Items(0)->Caption(), "B");
}

TEST_F(MainWindow, TheOldestPooledWindowIsReusedFirst) {
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  // The position is looked up anew for each close, because opening b moved a back and closing a
  // moves b again.
  app_->CloseScheme(app_->IndexOfScheme(a));
  app_->CloseScheme(app_->IndexOfScheme(b));
  // The pool works first in, first out: a went in before b, so C gets a and D gets b.
  EXPECT_EQ(app_->OpenScheme(Scheme("c.vek", "C")), a);
  EXPECT_EQ(app_->OpenScheme(Scheme("d.vek", "D")), b);
}

TEST_F(MainWindow, AMissingFileOpensNothingAndRaisesNothing) {
  Run({{"OnDocOpened", "Doc", "window.alert('opened');", 1}});
  EXPECT_EQ(app_->OpenScheme(text::Utf8ToAnsi(dir_.File("missing.vek"))), nullptr);
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_TRUE(TakeBoxes().empty());
  // With no scheme window open neither 0 nor -1 is a valid index; a close with such an index has
  // to change nothing.
  app_->CloseScheme(0);
  app_->CloseScheme(-1);
}

// A file the scheme control cannot read: the control says so, no empty
// window stays, no open event; a window taken from the pool goes back to it.
TEST_F(MainWindow, AnUnreadableSchemeIsReportedAndLeavesNoWindow) {
  // If the failed open still raised the event, its "opened" box would show up in the comparison
  // below.
  Run({{"OnDocOpened", "Doc", "window.alert('opened');", 1}});
  std::ofstream(dir_.File("bad.vek")) << "not a scheme\n";
  AnsiString bad = text::Utf8ToAnsi(dir_.File("bad.vek"));
  EXPECT_EQ(app_->OpenScheme(bad), nullptr);
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Не удалось открыть схему \"bad.vek\": это не схема"});
  ASSERT_EQ(app_->WindowPool.size(), 1u) << "the new window waits in the pool";

  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "Схема А"));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(app_->WindowPool.empty()) << "the pooled window is used";
  EXPECT_EQ(text::AnsiToUtf8(a->Caption()), "Схема А") << "captioned with the document's name";
  // The successful open raises the event once and leaves no second error box behind.
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"opened"});
  app_->CloseScheme(0);
  EXPECT_EQ(app_->OpenScheme(bad), nullptr);
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_EQ(app_->WindowPool.size(), 1u) << "a pooled window goes back";
  // One box is the error message again; a second one would be the open event.
  EXPECT_EQ(TakeBoxes().size(), 1u);
}

TEST_F(MainWindow, TheWindowMenuListsTheSchemesAndClosesTheActiveOne) {
  EXPECT_EQ(app_->N5->Count(), 1) << "\"Закрыть окно\" until the first rebuild";
  app_->OpenScheme(Scheme("a.vek", "A"));
  app_->OpenScheme(Scheme("b.vek", "B"));
  // Two schemes, the separator and the closing command make four entries, with the front window
  // first.
  ASSERT_EQ(app_->N5->Count(), 4);
  EXPECT_EQ(app_->N5->Items(0)->Caption(), "B");
  EXPECT_TRUE(app_->N5->Items(0)->Checked());
  EXPECT_FALSE(app_->N5->Items(1)->Checked());
  EXPECT_TRUE(app_->N5->Items(2)->IsLine());
  EXPECT_EQ(text::AnsiToUtf8(app_->N5->Items(3)->Caption()), "Закрыть схему");
  // The command acts on the window in front, which is B, so A remains.
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N5->Items(3)));
  ASSERT_EQ(app_->MDIChildCount(), 1);
  EXPECT_EQ(app_->N5->Items(0)->Caption(), "A");
  app_->CloseScheme(0);
  app_->RebuildWindowMenu();
  // The separator and the closing command go as well, so the count is 0 and not the single entry
  // the menu started with.
  EXPECT_EQ(app_->N5->Count(), 0) << "no scheme window: an empty menu";
}

// An item keeps the window it was made for, even after another came in front.
TEST_F(MainWindow, AWindowMenuItemBringsItsOwnWindowForward) {
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  // b was opened last and is entry 0, so a's entry is 1.
  vcl::TMenuItem* itemA = app_->N5->Items(1);
  ASSERT_EQ(itemA->Caption(), "A");
  // b comes in front without a rebuild of the menu.
  b->BringToFront();
  EXPECT_TRUE(driver_.PickMenuItem(*itemA));
  EXPECT_EQ(app_->ActiveMDIChild(), a);
  // The pick reordered the list, so the entry is read again through N5 and not through itemA.
  EXPECT_EQ(app_->N5->Items(0)->Caption(), "A");
  EXPECT_TRUE(app_->N5->Items(0)->Checked());
}

TEST_F(MainWindow, TheCloseBoxPoolsTheWindowEvenMaximised) {
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  driver_.ClickCloseBox(*a);
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_EQ(app_->WindowPool.size(), 1u);
  EXPECT_EQ(app_->N5->Count(), 0);

  TVekForm* again = app_->OpenScheme(Scheme("b.vek", "B"));
  ASSERT_EQ(again, a);
  // The first pass used a new window; this one makes sure the reused window is really maximised
  // before its close box is clicked.
  ASSERT_EQ(again->WindowState(), vcl::wsMaximized);
  driver_.ClickCloseBox(*again);
  EXPECT_EQ(app_->MDIChildCount(), 0);
  EXPECT_EQ(app_->WindowPool.size(), 1u);
}

TEST_F(MainWindow, TheMouseHookPassesOtherMessagesOn) {
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  win::MOUSEHOOKSTRUCT data;
  data.hwnd = a->Handle();
  data.wHitTestCode = HTCLOSE;
  // The hook gets a pointer to data, so each change to the structure below is seen by the next
  // call.
  auto l = reinterpret_cast<LPARAM>(&data);
  // A click is acted on only if code, message, hit test and window all fit. Each call up to the
  // count check breaks one of these conditions and gets 0, which lets the message pass.
  EXPECT_EQ(MouseHookProc(-1, WM_NCLBUTTONDOWN, l), 0) << "a negative code is not acted on";
  EXPECT_EQ(MouseHookProc(win::HC_ACTION, WM_LBUTTONDOWN, l), 0);
  data.wHitTestCode = HTCLIENT;
  EXPECT_EQ(MouseHookProc(win::HC_ACTION, WM_NCLBUTTONDOWN, l), 0);
  data.hwnd = app_->Handle();
  data.wHitTestCode = HTCLOSE;
  EXPECT_EQ(MouseHookProc(win::HC_ACTION, WM_NCLBUTTONDOWN, l), 0) << "the main window's own close box";
  // None of the refused calls closed the scheme, so the next close is the work of the last call
  // alone.
  EXPECT_EQ(app_->MDIChildCount(), 1);
  data.hwnd = a->Handle();
  // All conditions hold now. A nonzero answer from a mouse hook keeps the message from the window,
  // so the click is not handled a second time.
  EXPECT_EQ(MouseHookProc(win::HC_ACTION, WM_NCLBUTTONDOWN, l), 1);
  EXPECT_EQ(app_->MDIChildCount(), 0);
}

TEST_F(MainWindow, PoolingRaisesBeforeDocDestroyButNoDeactivation) {
  Run({{"OnBeforeDocDestroy", "Doc", "window.alert('destroy ' + Doc.Name);", 1},
       {"OnDocDeactivate", "Doc", "window.alert('deactivate ' + Doc.Name);", 1}});
  app_->OpenScheme(Scheme("a.vek", "A"));
  // Drops whatever the open showed, so only boxes of the close are compared.
  TakeBoxes();
  app_->CloseScheme(0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"destroy A"});
}

// The script closes the same document again from OnBeforeDocDestroy.
TEST_F(MainWindow, ACloseFromTheCloseEventPoolsOnce) {
  // CloseScheme raises the event, and the script closes the same document while that close is
  // still under way. The inner close must neither raise the event again nor pool the window twice:
  // one "destroy" box and one pooled window.
  Run({{"OnBeforeDocDestroy", "Doc", "Documents.Close(Doc); window.alert('destroy');", 1}});
  app_->OpenScheme(Scheme("a.vek", "A"));
  app_->CloseScheme(0);
  EXPECT_EQ(app_->WindowPool.size(), 1u);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"destroy"});
}

// An event raised while a pooled window loads opens another scheme: it must
// get a window of its own, not the one being loaded.
TEST_F(MainWindow, AnOpenFromAnEventOfTheOpenGetsItsOwnWindow) {
  std::string other = dir_.File("other.vek");
  Run({{"OnDocActivate", "Doc",
        "if (Doc.Name == 'B') Documents.Add('" + other + "', 0); window.alert('activate ' + Doc.Name);", 1}});
  Scheme("other.vek", "O");
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  // Puts a into the pool, so that the next open reuses it and does not make a new window.
  app_->CloseScheme(0);
  TakeBoxes();
  // B takes the pooled window, and its activation makes the script open other.vek before this call
  // is done. The window must have left the pool by then, or O would load into it and only one
  // child would exist.
  TVekForm* b = app_->OpenScheme(Scheme("b.vek", "B"));
  EXPECT_EQ(b, a);
  ASSERT_EQ(app_->MDIChildCount(), 2);
  EXPECT_NE(Child(0), Child(1));
  EXPECT_TRUE(app_->WindowPool.empty());
}

TEST_F(MainWindow, TheCloseGuardRefusesInDebugModeAndMinimises) {
  // A nonzero lock count is what the guard takes for debug mode; the test sets it directly and
  // needs no IDE.
  ServerLockCount = 1;
  // Starts as true, so the false below must come from the guard.
  bool canClose = true;
  app_->FormCloseQuery(app_, canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(app_->WindowState(), vcl::wsMinimized);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(text::AnsiToUtf8(boxes_.Shown()[0].Caption), "Режим отладки");
  EXPECT_EQ(text::AnsiToUtf8(boxes_.Shown()[0].Text),
            "Программа запущена в режиме отладки скриптов. Закрыть программу можно только из среды разработки.");
  EXPECT_EQ(boxes_.Shown()[0].Flags, 0x40u);
  // A refused close must leave the application object connected, since the program goes on
  // running.
  EXPECT_TRUE(app_->MDData->_VEKApp->DefaultInterface()) << "still connected";
  ServerLockCount = 0;
  app_->FormCloseQuery(app_, canClose);
  // canClose was still false from the refused attempt, so an accepting close has to write true
  // itself.
  EXPECT_TRUE(canClose);
  EXPECT_FALSE(app_->MDData->_VEKApp->DefaultInterface());
}

// The plug-in's settings page may change the value while the program runs.
TEST_F(MainWindow, ClosingKeepsAChangeMadeElsewhereAndWritesItsOwn) {
  // Written after the main window exists, so the window does not know of this value.
  ASSERT_TRUE(WriteDefaultScriptPath("/from/the/plugin.zss"));
  bool canClose = false;
  app_->FormCloseQuery(app_, canClose);
  // The window has no choice of its own to save yet, so closing must not put its older value over
  // this one.
  EXPECT_EQ(ReadDefaultScriptPath(), "/from/the/plugin.zss");

  driver_.OnModalForm([](vcl::TForm& form) {
    // The cast to a reference throws if some other form is shown, so the test cannot change the
    // wrong dialog.
    auto& settings = dynamic_cast<TSettings&>(form);
    // The settings form keeps the chosen path in this label, and mrOk makes the main window take
    // it over into DefaultScript.
    settings.Label2->SetCaption("/chosen/here.zsm");
    form.SetModalResult(vcl::mrOk);
  });
  app_->N3Click(app_);
  EXPECT_EQ(app_->DefaultScript, "/chosen/here.zsm");
  app_->FormCloseQuery(app_, canClose);
  EXPECT_EQ(ReadDefaultScriptPath(), "/chosen/here.zsm");
}

TEST_F(MainWindow, OpenScriptRefusesAFileOfAnotherKind) {
  std::string other = dir_.File("map.zsm");
  // The file has the script extension but is marked as another kind, so the refusal must rest on
  // its content.
  ASSERT_TRUE(examples::WriteNuvoProject(other, {}, "MAP"));
  driver_.AnswerOpenDialog(text::Utf8ToAnsi(other));
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N9));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Выбранный файл не является скриптом для исполняющей среды Nuvo!"});
  EXPECT_FALSE(app_->MDData->ScriptControl) << "nothing runs";
}

TEST_F(MainWindow, OpenScriptRunsAProjectAndTheScriptMenuPopsUp) {
  // The popup history is shared by the whole process and may hold entries of earlier tests.
  vcl::ClearPopupHistory();
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N4));
  EXPECT_TRUE(vcl::PopupHistory().empty()) << "no run: no script menu";
  std::string project = dir_.File("s.zsm");
  testsupport::ProjectBlock p;
  p.Functions.Functions.push_back({"Main", "", "window.alert('main');", 1});
  ASSERT_TRUE(examples::WriteNuvoProject(project, p));
  driver_.AnswerOpenDialog(text::Utf8ToAnsi(project));
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N9));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"main"});
  // The cursor gets a known place because the menu's height on the screen depends on it.
  vcl::Screen()->SetCursorPos({300, 200});
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N4));
  ASSERT_EQ(vcl::PopupHistory().size(), 1u);
  EXPECT_EQ(vcl::PopupHistory()[0].Menu, app_->MDData->MMenu);
  // Only Y follows the cursor: 200 + 5 = 205. X comes from the window's left edge plus 40, so the
  // cursor's 300 plays no part.
  EXPECT_EQ(vcl::PopupHistory()[0].X, app_->Left() + 40);
  EXPECT_EQ(vcl::PopupHistory()[0].Y, 205);
  vcl::ClosePopupMenu();
}

TEST_F(MainWindow, TheAboutBoxShowsTheVersionLines) {
  // The menu command uses this global, so the form must exist before the pick. It belongs to app_
  // and is not deleted here; the global is only cleared at the end.
  InfoBox = vcl::NewComponent<TInfoBox>(app_);
  bool shown = false;
  driver_.OnModalForm([&](vcl::TForm& form) {
    shown = &form == InfoBox;
    EXPECT_EQ(InfoBox->Label4->Caption(), "Version 1.02 (build 20080623)");
    EXPECT_EQ(InfoBox->Label9->Caption(), "Environment version 2");
    // The box is centred on a screen 1024 wide; a box 400 wide would start at 312.
    EXPECT_EQ(InfoBox->Left(), (1024 - InfoBox->Width()) / 2);
    // The modal loop runs until the form is closed, so without this click the pick below would not
    // return.
    driver_.Click(*InfoBox->Button1);
  });
  EXPECT_TRUE(driver_.PickMenuItem(*app_->N10));
  EXPECT_TRUE(shown);
  InfoBox = nullptr;
}

TEST_F(MainWindow, MenuItemsDrawAndMeasureTheirOwnWay) {
  // A single ampersand disappears and a pair becomes one. In "&&&x" the first two give "&" and the
  // third is dropped, which leaves "&x"; one at the end is dropped as well.
  struct Case {
    const char* caption;
    const char* drawn;
  } cases[] = {{"&Файл", "Файл"}, {"a&&b", "a&b"}, {"&&&x", "&x"}, {"-", "-"}, {"end&", "end"}};
  for (const Case& c : cases)
    EXPECT_EQ(StripAmpersands(text::Utf8ToAnsi(c.caption)), text::Utf8ToAnsi(c.drawn)) << c.caption;
  int w = 50, h = 17;
  // Only the width grows, by 20 from 50 to 70; the height that was passed in stays. The item is
  // measured without a canvas.
  app_->MeasureItem(app_->N2, nullptr, w, h);
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 17);
  EXPECT_TRUE(app_->MainMenu1->OwnerDraw());
  // The menus render through the window's own painters without failing.
  app_->MainMenu1->Render(app_->N1, app_->N2);
  app_->MainMenu1->Render();
}

// Scheme windows, shown and pooled, go before the data module: none can
// forward an event into a module that is gone.
TEST_F(MainWindow, TheDestructorFreesEveryWindowBeforeTheDataModule) {
  Run({{"OnDocActivate", "Doc", "window.alert('activate');", 1}});
  TVekForm* a = app_->OpenScheme(Scheme("a.vek", "A"));
  app_->OpenScheme(Scheme("b.vek", "B"));
  // Leaves a in the pool and b open, so the destructor meets a window of each sort.
  app_->CloseScheme(app_->IndexOfScheme(a));
  // FreeNotification makes a component tell this watcher when it is destroyed, and each such
  // notice adds one to gone.
  struct Watch : vcl::TComponent {
    using vcl::TComponent::TComponent;
    int gone = 0;
    void Notification(vcl::TComponent*, vcl::TOperation op) override {
      if (op == vcl::TOperation::opRemove) ++gone;
    }
  };
  // Created without an owner, so the application's destructor cannot free it and the count can be
  // read afterwards.
  auto watch = std::make_unique<Watch>(nullptr);
  a->FreeNotification(watch.get());
  // After a was pooled b is the only child, so entry 0 is b.
  Child(0)->FreeNotification(watch.get());
  DeleteApp();
  // One notice from the pooled window and one from the open window.
  EXPECT_EQ(watch->gone, 2);
  EXPECT_EQ(VEKApp, nullptr);
}
}  // namespace

namespace {
using namespace shelltest;

// Script forms go with the program, before the data module that runs their events.
TEST_F(MainWindow, TheDestructorFreesTheScriptForms) {
  testsupport::ProjectBlock p;
  p.Forms.push_back({2, 10, 10, 200, 100, "Panel", "Panel", "FORM Panel { TZDBUTTON(Name=\"B\" Caption=\"b\") }"});
  // Main shows the form because its window is needed below; the watcher is registered on that
  // window and not on the form's description.
  p.Functions.Functions.push_back({"Main", "", "window.Forms.Form('Panel').Show(4);", 1});
  std::string path = dir_.File("forms.zsm");
  ASSERT_TRUE(examples::WriteNuvoProject(path, p));
  // The call answers 0 when the project was loaded and run.
  ASSERT_EQ(app_->MDData->LoadAndRun(text::Utf8ToAnsi(path)), 0);
  TMapForm* form = app_->MDData->Project().Forms()->FindByName("Panel");
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->Window(), nullptr);
  struct Watch : vcl::TComponent {
    using vcl::TComponent::TComponent;
    int gone = 0;
    void Notification(vcl::TComponent*, vcl::TOperation op) override {
      if (op == vcl::TOperation::opRemove) ++gone;
    }
  };
  auto watch = std::make_unique<Watch>(nullptr);
  form->Window()->FreeNotification(watch.get());
  DeleteApp();
  // Exactly one notice: the window was freed, and not announced twice.
  EXPECT_EQ(watch->gone, 1);
}
}  // namespace
