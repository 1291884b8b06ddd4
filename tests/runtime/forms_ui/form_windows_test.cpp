// Script form windows through the real JScript engine: every kind shown in
// every mode, control events reaching their procedures, rebuilding and
// deleting a form from inside its own event, bounds and placement.
#include "platform/vcl/Buttons.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/runtime/forms_ui/FormsUiFixture.h"

namespace formsui {
namespace {

// Names the form, the control and its caption, so a click on B1 of Dlg logs "Dlg:B1:Go".
const char* kClicked = "log.Add(form.Name + ':' + obj.Name + ':' + obj.Caption);";

TEST_F(FormsUiTest, EveryKindShowsInTheModelessAndDockedModes) {
  Run({});
  // Modes 3 to 5 differ in the border alone; 6 to 9 are borderless and docked left, right, top and
  // bottom. Modes 1 and 2 are left out because they are modal: Show would not return until
  // something closed the form.
  struct Case {
    int mode;
    vcl::TFormBorderStyle border;
    vcl::TAlign align;
  } cases[] = {{3, vcl::bsDialog, vcl::alNone}, {4, vcl::bsSizeable, vcl::alNone}, {5, vcl::bsNone, vcl::alNone},
               {6, vcl::bsNone, vcl::alLeft},   {7, vcl::bsNone, vcl::alRight},    {8, vcl::bsNone, vcl::alTop},
               {9, vcl::bsNone, vcl::alBottom}};
  for (const char* name : {"Dlg", "Text", "Page"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(c.mode));
      Exec("window.Forms.Form('" + std::string(name) + "').Show(" + std::to_string(c.mode) + ")");
      // Looked up again after each Show: without a second argument Show builds a new window, so a
      // pointer kept from the previous mode would be stale.
      vcl::TForm* w = Window(name);
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->Visible());
      EXPECT_EQ(w->BorderStyle(), c.border);
      EXPECT_EQ(w->FormStyle(), vcl::fsStayOnTop);
      EXPECT_EQ(w->Align(), c.align);
    }
  }
  // Any other mode builds the window and leaves it hidden.
  Exec("window.Forms.Form('Text').Show(0)");
  ASSERT_NE(Window("Text"), nullptr);
  EXPECT_FALSE(Window("Text")->Visible());
}

TEST_F(FormsUiTest, ANewFormShowsAtItsSizeInTheMiddle) {
  Run({});
  Exec("window.Forms.Form('Text').Show(4)");
  vcl::TForm* w = Window("Text");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "Plain");
  EXPECT_EQ(w->Width(), 100);
  EXPECT_EQ(w->Height(), 100);
  // The fixture sets the screen to 1024 x 768, so a 100 x 100 form lands at (462, 334).
  EXPECT_EQ(w->Left(), (1024 - 100) / 2);
  EXPECT_EQ(w->Top(), (768 - 100) / 2);
}

// The handler runs while the script is still inside Show, so the log proves the order: "modal"
// from the handler, the click's line, and "back" once Show has returned.
TEST_F(FormsUiTest, ModalModesReturnWhenTheFormCloses) {
  Run({Fn("Clicked", "form, obj", kClicked),
       Fn("Modal", "mode", "window.Forms.Form('Dlg').Show(mode); log.Add('back');")});
  for (int mode : {1, 2}) {
    // The log is a member of the fixture and keeps growing, so the second mode would otherwise see
    // the first one's lines.
    log.clear();
    // Starts as bsNone, which neither mode expects, so a handler that never ran fails the border
    // check.
    vcl::TFormBorderStyle border = vcl::bsNone;
    // Set before the script runs: Exec does not come back until the modal form has closed, so
    // nothing after it could answer the form.
    driver.OnModalForm([&](vcl::TForm& form) {
      border = form.BorderStyle();
      log.push_back("modal");
      driver.Click(*Control("Dlg", "B1"));
      // Ends the modal loop. Without a result the script would stay inside Show and "back" would
      // never be logged.
      form.SetModalResult(vcl::mrOk);
    });
    Exec("Modal(" + std::to_string(mode) + ")");
    EXPECT_EQ(log, (std::vector<std::string>{"modal", "Dlg:B1:Go", "back"}));
    EXPECT_EQ(border, mode == 1 ? vcl::bsDialog : vcl::bsSizeable);
    // Closing hides the window but does not free it; the form still has it.
    EXPECT_FALSE(Window("Dlg")->Visible());
  }
}

TEST_F(FormsUiTest, EveryKindShowsModally) {
  Run({Fn("Modal", "name, mode", "window.Forms.Form(name).Show(mode); log.Add('back ' + name);")});
  for (const char* name : {"Dlg", "Text", "Page"}) {
    for (int mode : {1, 2}) {
      log.clear();
      vcl::TForm* shown = nullptr;
      // One handler answers one modal form, so a new one is set for each of the six shows. The
      // window it saw must still be the form's window after Show has returned.
      driver.OnModalForm([&](vcl::TForm& form) {
        shown = &form;
        EXPECT_TRUE(form.Visible());
        form.SetModalResult(vcl::mrOk);
      });
      Exec("Modal('" + std::string(name) + "', " + std::to_string(mode) + ")");
      EXPECT_EQ(shown, Window(name)) << name;
      EXPECT_EQ(log, std::vector<std::string>{"back " + std::string(name)});
    }
  }
}

// Two modal loops are nested here. Modal() shows Dlg, the first handler clicks B1, and Clicked
// calls Show(1) again, which builds a second window answered by the second handler. The inner Show
// returns first, then the click, then the outer Show, which gives "click", "inner back", "outer
// back".
TEST_F(FormsUiTest, AModalFormMayRebuildItselfFromItsOwnEvent) {
  Run({Fn("Clicked", "form, obj", "log.Add('click'); form.Show(1); log.Add('inner back');"),
       Fn("Modal", "", "window.Forms.Form('Dlg').Show(1); log.Add('outer back');")});
  vcl::TForm* first = nullptr;
  // Sets no modal result: the outer Show has to end because its window was replaced, not because
  // someone closed it.
  driver.OnModalForm([&](vcl::TForm& form) {
    first = &form;
    driver.Click(*Control("Dlg", "B1"));
  });
  driver.OnModalForm([&](vcl::TForm& form) {
    // Comparing addresses tells the windows apart because the first one is still alive while its
    // click runs, so its memory cannot have been reused.
    EXPECT_NE(&form, first);
    form.SetModalResult(vcl::mrOk);
  });
  Exec("Modal()");
  // Handles what the click left in the message queue before the final state is checked. From here
  // on the first pointer is compared but not followed.
  driver.ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"click", "inner back", "outer back"}));
  ASSERT_NE(Window("Dlg"), nullptr);
  EXPECT_NE(Window("Dlg"), first);
}

// The VCL's ShowModal raises an error for a window that is already visible. With false as its
// second argument Show reuses the window that Show(4) opened, so it has to be hidden before it can
// go modal.
TEST_F(FormsUiTest, AModalShowOfAVisibleFormHidesItFirst) {
  Run({});
  Exec("window.Forms.Form('Text').Show(4)");
  bool shown = false;
  driver.OnModalForm([&](vcl::TForm& form) {
    shown = true;
    form.SetModalResult(vcl::mrOk);
  });
  Exec("window.Forms.Form('Text').Show(1, false)");
  EXPECT_TRUE(shown);
}

TEST_F(FormsUiTest, AControlClickCallsItsProcedureWithTheFormAndTheControl) {
  Run({Fn("Clicked", "form, obj", kClicked)});
  Exec("window.Forms.Form('Dlg').Show(4)");
  // FindObject looks through the form's objects by name, and the cast gives null for a missing
  // name or another type.
  auto* button = Control("Dlg", "B1");
  ASSERT_NE(button, nullptr);
  driver.Click(*button);
  // A label without onClick and a label in a group box call nothing.
  driver.Click(*Control("Dlg", "L1"));
  EXPECT_EQ(log, std::vector<std::string>{"Dlg:B1:Go"});
}

// Show 4 without parentheses is a VBScript statement, not an expression that Eval could take, so
// ShowIt wraps it. The last argument of Run, 1, is the language number stored in the project; the
// other tests leave it at 0 and write JScript.
TEST_F(FormsUiTest, VBScriptProceduresAnswerControlsAndLinksToo) {
  Run({Fn("Clicked", "form, obj", "log.Add form.Name & \":\" & obj.Name"),
       Fn("GoOn", "a", "log.Add \"next \" & a"),
       Fn("ShowIt", "", "window.Forms.Form(\"Dlg\").Show 4")},
      {}, false, 1);
  Exec("ShowIt()");
  driver.Click(*Control("Dlg", "B1"));
  // %27 is an encoded single quote, which starts a comment in VBScript. The call GoOn('v') would
  // not run as it stands, yet the procedure must receive v. True means that the navigation itself
  // is cancelled.
  EXPECT_TRUE(Form("Page")->BeforeNavigate("about:blankGoOn(%27v%27)"));
  EXPECT_EQ(log, (std::vector<std::string>{"Dlg:B1", "next v"}));
}

TEST_F(FormsUiTest, OnlyAnExactProcedureNameIsCalled) {
  // Four near misses for the procedure Clicked: with parentheses, in another case, a name that
  // does not exist, and no name at all.
  const char* text =
      "FORM F { TZDBUTTON(Name=\"P\" onClick=\"Clicked()\") TZDBUTTON(Name=\"C\" onClick=\"clicked\") "
      "TZDBUTTON(Name=\"N\" onClick=\"Nobody\") TZDBUTTON(Name=\"E\" onClick=\"\") }";
  // Run puts extra forms after its own three, so "Exact" does not disturb the indexes of Dlg, Text
  // and Page.
  Run({Fn("Clicked", "form, obj", kClicked)}, {{2, 0, 0, 200, 200, "Exact", "", text}});
  Exec("window.Forms.Form('Exact').Show(4)");
  for (const char* name : {"P", "C", "N", "E"}) driver.Click(*Control("Exact", name));
  EXPECT_TRUE(log.empty());
}

// Delete(0) hits Dlg because Run puts it first. The procedure goes on using obj after Show(4) has
// replaced the window that obj belongs to, and form after the form itself has been deleted.
TEST_F(FormsUiTest, AnEventMayRebuildOrDeleteItsOwnForm) {
  Run({Fn("Clicked", "form, obj",
          "log.Add(obj.Name); form.Show(4); log.Add(obj.Name); window.Forms.Delete(0); log.Add(form.Name);")});
  Exec("window.Forms.Form('Dlg').Show(4)");
  vcl::TForm* old = Window("Dlg");
  driver.Click(*Control("Dlg", "B1"));
  // Lets the work put off during the click finish, so a window freed too early or twice would show
  // up inside this test.
  driver.ProcessMessages();
  // The old window and its button lived until the click returned; a deleted
  // form answers null (JScript makes "null" of it).
  EXPECT_EQ(log, (std::vector<std::string>{"B1", "B1", "null"}));
  EXPECT_EQ(data->Project().Forms()->IndexOf("Dlg"), -1);
  (void)old;
}

TEST_F(FormsUiTest, AFormTextFaultKeepsThePartialFormAndIsReported) {
  // The unknown word comes after label A, so A has been created by the time reading stops.
  const char* text = "FORM F { TZDLABEL(Name=\"A\" Caption=\"a\") TZDWHAT(Name=\"B\") }";
  Run({}, {{2, 0, 0, 200, 200, "Broken", "", text}});
  // Queued beforehand, because the box opens while Show is still running.
  driver.AnswerMessageBox(IDOK);
  Exec("window.Forms.Form('Broken').Show(4)");
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
  // The program's texts are ANSI while this source is UTF-8, so the expected text is converted
  // before the search.
  EXPECT_NE(driver.MessageBoxes()[0].Text.find(text::Utf8ToAnsi("Неизвестное ключевое слово TZDWHAT")),
            std::string::npos);
  EXPECT_NE(Control("Broken", "A"), nullptr);
}

// The value -1 has three meanings. For both Left and Top it centres the form: (1024 - 300) / 2 =
// 362 and (768 - 200) / 2 = 284. For Left alone it is an ordinary coordinate. For Width or Height
// it keeps the size the form already has.
TEST_F(FormsUiTest, SetBoundsSizesAndPlacesTheForm) {
  Run({});
  TMapForm* text = Form("Text");
  Exec("window.Forms.Form('Text').SetBounds(-1, -1, 300, 200)");
  EXPECT_EQ(text->Left, (1024 - 300) / 2);
  EXPECT_EQ(text->Top, (768 - 200) / 2);
  EXPECT_EQ(Window("Text"), nullptr);  // only a form-text form is built by SetBounds
  Exec("window.Forms.Form('Text').SetBounds(-1, 10, -1, -1)");
  EXPECT_EQ(text->Left, -1);
  EXPECT_EQ(text->Top, 10);
  EXPECT_EQ(text->Width, 300);
  EXPECT_EQ(text->Height, 200);
  Exec("window.Forms.Form('Text').Show(4)");
  // Right and bottom are position plus size: -1 + 300 = 299 and 10 + 200 = 210.
  EXPECT_EQ(Window("Text")->BoundsRect(), (vcl::TRect{-1, 10, 299, 210}));

  Exec("window.Forms.Form('Dlg').SetBounds(5, 6, 250, 150)");
  // A form-text form gets its window from SetBounds, but the window stays hidden until a Show.
  ASSERT_NE(Window("Dlg"), nullptr);
  EXPECT_FALSE(Window("Dlg")->Visible());
  EXPECT_EQ(Window("Dlg")->BoundsRect(), (vcl::TRect{5, 6, 255, 156}));
}

TEST_F(FormsUiTest, ARebuildKeepsTheBoundsTheUserGave) {
  Run({});
  Exec("window.Forms.Form('Text').Show(4)");
  // Moves the window behind the form's back, as a user dragging it would. The rebuild must read
  // the bounds from the old window before replacing it: 40 + 321 = 361 and 50 + 123 = 173.
  Window("Text")->SetBounds(40, 50, 321, 123);
  Exec("window.Forms.Form('Text').Show(4)");
  EXPECT_EQ(Window("Text")->BoundsRect(), (vcl::TRect{40, 50, 361, 173}));
  // Show(4) twice rebuilds; Show(4, false) shows the same window again.
  vcl::TForm* built = Window("Text");
  Exec("window.Forms.Form('Text').Show(4, false)");
  EXPECT_EQ(Window("Text"), built);
}

TEST_F(FormsUiTest, APlainFormShowsNewCodeAtOnce) {
  Run({});
  Exec("window.Forms.Form('Text').Show(4)");
  // A plain form shows its code in a label that fills the window and is its first component.
  auto* label = dynamic_cast<vcl::TLabel*>(Window("Text")->Components(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), "hello");
  EXPECT_EQ(label->Align(), vcl::alClient);
  EXPECT_TRUE(label->WordWrap());
  // There is no Show after this: the label fetched above must take the new text itself, so setting
  // Code does not rebuild the window.
  Exec("window.Forms.Form('Text').Code = 'changed'");
  EXPECT_EQ(label->Caption(), "changed");
}

// Asking a form-text form for its objects builds its window without showing it. L1 is found by
// name although it sits inside the group box. An index past the end, an unknown name and forms of
// the other two kinds give null rather than an error, and asking Page builds no window.
TEST_F(FormsUiTest, ObjectsOfFormsByIndexAndName) {
  Run({Fn("Probe", "",
          "var f = window.Forms.Form('Dlg'); log.Add(f.Visible); log.Add(f.Objects(0).Name);"
          "log.Add(f.Objects('L1').Caption); log.Add(f.Objects(5)); log.Add(f.Objects('None'));"
          "log.Add(window.Forms.Form('Page').Objects(0)); log.Add(window.Forms.Form('Text').Objects('x'));")});
  Exec("Probe()");
  EXPECT_EQ(log, (std::vector<std::string>{"false", "B1", "inner", "null", "null", "null", "null"}));
  ASSERT_NE(Window("Dlg"), nullptr);
  EXPECT_FALSE(Window("Dlg")->Visible());
  EXPECT_EQ(Window("Page"), nullptr);
}

// At (1000, 750) a 100 x 100 form would reach (1100, 850), beyond the 1024 x 768 screen, so it
// opens to the left of and above the cursor, at (900, 650). At (20, 30) it fits and opens to the
// right and below.
TEST_F(FormsUiTest, TheContextFormOpensBesideTheCursorInsideTheScreen) {
  Run({});
  vcl::Screen()->SetCursorPos({1000, 750});
  Exec("window.Forms.Form('Text').ShowContext()");
  EXPECT_EQ(Window("Text")->BoundsRect(), (vcl::TRect{900, 650, 1000, 750}));
  vcl::Screen()->SetCursorPos({20, 30});
  Exec("window.Forms.Form('Text').ShowContext()");
  EXPECT_EQ(Window("Text")->BoundsRect(), (vcl::TRect{20, 30, 120, 130}));
}

// Setting Visible before there is a window does nothing, hence the first "false". After Show the
// property hides and shows the window that exists.
TEST_F(FormsUiTest, HideAndVisibleTouchOnlyABuiltWindow) {
  Run({Fn("Probe", "",
          "var f = window.Forms.Form('Text'); f.Visible = true; log.Add(f.Visible); f.Show(4);"
          "log.Add(f.Visible); f.Hide(); log.Add(f.Visible); f.Visible = true; log.Add(f.Visible);")});
  Exec("Probe()");
  EXPECT_EQ(log, (std::vector<std::string>{"false", "true", "false", "true"}));
}

TEST_F(FormsUiTest, AnHtmlFormsBrowserFollowsItsClientArea) {
  Run({});
  Exec("window.Forms.Form('Page').Show(4)");
  vcl::TForm* w = Window("Page");
  ASSERT_NE(w, nullptr);
  auto* browser = dynamic_cast<vcl::TOleControl*>(w->Components(0));
  ASSERT_NE(browser, nullptr);
  // The browser is 20 pixels wider than the client area, so its right edge lies outside the
  // visible part of the window.
  EXPECT_EQ(browser->Width(), w->ClientWidth() + 20);
  EXPECT_EQ(browser->Height(), w->ClientHeight());
  // A plain resize without another Show: the browser has to follow the window by itself.
  w->SetBounds(w->Left(), w->Top(), 500, 420);
  EXPECT_EQ(browser->Width(), w->ClientWidth() + 20);
  EXPECT_EQ(browser->Height(), w->ClientHeight());
}

// BeforeNavigate returns true to cancel. The blank page alone is let through; text after that
// prefix is run as a call and the navigation cancelled. The third address holds the prefix in its
// query and the last one is a letter short of it, so both are cancelled without a call. The single
// log line proves that.
TEST_F(FormsUiTest, NavigationOnlyCallsForAddressesThatStartWithTheBlankPage) {
  Run({Fn("Next", "a", "log.Add('next ' + a);")});
  TMapForm* page = Form("Page");
  struct Case {
    const char* url;
    bool cancel;
  } cases[] = {
      {"about:blank", false},
      {"about:blankNext(%27x%27)", true},
      {"http://example.com/?q=about:blankNext(1)", true},
      {"http://example.com/", true},
      {"about:blan", true},
  };
  for (const Case& c : cases) EXPECT_EQ(page->BeforeNavigate(c.url), c.cancel) << c.url;
  EXPECT_EQ(log, std::vector<std::string>{"next x"});
}

TEST_F(FormsUiTest, FreedWindowsKeepTheirBoundsInTheForm) {
  Run({});
  Exec("window.Forms.Form('Text').Show(4)");
  Window("Text")->SetBounds(1, 2, 150, 160);
  // Frees the window but not the form, which must first copy the window's bounds into its own
  // fields.
  Form("Text")->FreeForm();
  EXPECT_EQ(Window("Text"), nullptr);
  EXPECT_EQ(Form("Text")->Left, 1);
  EXPECT_EQ(Form("Text")->Top, 2);
  EXPECT_EQ(Form("Text")->Width, 150);
  EXPECT_EQ(Form("Text")->Height, 160);
}

// Tab goes through a form text's controls in the order the text gives them,
// into a group box and out again, past labels.
TEST_F(FormsUiTest, TabGoesThroughAFormTextsControlsInTheirOrder) {
  // E1 stands first in the text but lowest on the form, and B1 last but near the top, so an order
  // taken from positions would give a different result.
  const char* text =
      "FORM Tabs {\r\n"
      " TZDEDIT(Name=\"E1\" Left=\"10\" Top=\"100\" Width=\"80\" Height=\"21\")\r\n"
      " TZDLABEL(Name=\"L1\" Left=\"10\" Top=\"5\" Caption=\"label\")\r\n"
      " TZDGROUPBOX(Name=\"G1\" Left=\"100\" Top=\"10\" Width=\"150\" Height=\"80\") {\r\n"
      "  TZDCHECKBOX(Name=\"C1\" Left=\"5\" Top=\"15\" Caption=\"check\")\r\n"
      "  TZDMEMO(Name=\"M1\" Left=\"5\" Top=\"35\" Width=\"100\" Height=\"30\")\r\n"
      " }\r\n"
      " TZDBUTTON(Name=\"B1\" Left=\"10\" Top=\"10\" Width=\"80\" Height=\"25\" Caption=\"Go\")\r\n"
      "}";
  Run({}, {{2, 0, 0, 300, 200, "Tabs", "Tabs", text}});
  Exec("window.Forms.Form('Tabs').Show(4)");
  std::string order;
  for (const char* name : {"E1", "C1", "M1", "B1"}) {
    auto* c = Control<vcl::TWinControl>("Tabs", name);
    ASSERT_NE(c, nullptr) << name;
    // The name is captured by value because the handler runs after this loop has ended; order
    // outlives the key presses and can be a reference.
    c->OnEnter = [&order, name](vcl::TObject*) { order += std::string(name) + " "; };
  }
  driver.Click(*Control("Tabs", "E1"));
  // The click has already entered E1. Four tabs go to C1, M1, B1 and round to E1 again, and
  // Shift+Tab then steps back over the end to B1.
  for (int i = 0; i < 4; ++i) driver.PressKey(vcl::VK_TAB);
  driver.PressKey(static_cast<vcl::TShortCut>(vcl::VK_TAB | vcl::scShift));
  EXPECT_EQ(order, "E1 C1 M1 B1 E1 B1 ");
}
}  // namespace
}  // namespace formsui
