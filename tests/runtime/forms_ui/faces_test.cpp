// The script faces of forms, menus and blobs, member by member as the engines
// call them: a table per class of shapes, refused arguments and null answers.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/project/MapForms.h"
#include "runtime/project/MapMenus.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

// One script call and what it must give. An empty result means the row does not check it, so a row
// expecting an empty string has to spell out its described form.
struct Row {
  const char* member;
  Shape shape;
  std::vector<ScriptArg> args;
  HRESULT hr;
  std::string result;  // Describe of the result; "" when not looked at
};

// Runs the rows in order against one object, so a row sees the effects of those above it; moving a
// row can change what later ones should expect.
void RunTable(IDispatch* target, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // Names the member and call shape in a failure, since all rows fail on the same few lines.
    SCOPED_TRACE(std::string(r.member) + " as " + testsupport::ShapeName(r.shape));
    auto out = InvokeAs(target, r.shape, r.member, r.args);
    EXPECT_EQ(out.Hr, r.hr);
    // A refused call reports how many arguments were passed: 1 for Add with only "C", 4 for
    // SetBounds with a string as its fourth.
    if (FAILED(r.hr)) {
      EXPECT_EQ(out.ArgErr, r.args.size());
    }
    // The result is dereferenced only where a row expects one.
    if (!r.result.empty()) {
      EXPECT_EQ(Describe(*out.Result), r.result);
    }
  }
}

// Stands for a wrong number of arguments and also for a wrong way of calling: putting a read-only
// Name or calling Form as a statement gives it too.
constexpr HRESULT kCount = DISP_E_BADPARAMCOUNT;
// The count was right but an argument has the wrong type; strings are not turned into numbers, nor
// numbers into strings.
constexpr HRESULT kType = DISP_E_TYPEMISMATCH;

// Base for the tests below: a fixed screen size, and a GUI driver whose reported messages fail the
// test.
class FacesTest : public ::testing::Test {
 protected:
  FacesTest() { vcl::Screen()->SetSize(1024, 768); }
  // TearDown runs before the destructors, so queued messages are handled while the driver, and in
  // MenusFaceTest the host form, still exist.
  void TearDown() override { driver.ProcessMessages(); }
  testsupport::gui::GuiDriver driver{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(FacesTest, Forms) {
  auto forms = com::MakeCom<TMapForms>();
  forms->Add("A", 0);
  // Add returns the new index, or -1 for a name already taken. Form takes an index or a
  // case-sensitive name and gives null when nothing matches, but a null argument is a type error.
  // Delete takes only an index and ignores one out of range. An unknown member such as "count"
  // reads as null.
  RunTable(forms.Get(), {
      {"Count", Shape::JsGet, {}, S_OK, "1"},
      {"Count", Shape::JsCall, {}, S_OK, "1"},
      {"Count", Shape::JsGet, {}, S_OK, "1"},
      {"Add", Shape::JsCall, {"B", 2}, S_OK, "1"},
      {"Add", Shape::JsCall, {"B", 1}, S_OK, "-1"},
      {"Add", Shape::JsCall, {"C"}, kCount, ""},
      {"Add", Shape::JsCall, {5, 2}, kType, ""},
      {"Add", Shape::JsCall, {"C", "x"}, kType, ""},
      {"Form", Shape::JsCall, {0}, S_OK, "<dispatch>"},
      {"Form", Shape::JsCall, {"B"}, S_OK, "<dispatch>"},
      {"Form", Shape::JsCall, {"b"}, S_OK, "<null>"},
      {"Form", Shape::JsCall, {7}, S_OK, "<null>"},
      {"Form", Shape::JsCall, {-1}, S_OK, "<null>"},
      {"Form", Shape::JsCall, {nullptr}, kType, ""},
      {"Form", Shape::JsStatement, {0}, kCount, ""},
      {"Delete", Shape::JsStatement, {9}, S_OK, ""},
      {"Delete", Shape::JsCall, {"A"}, kType, ""},
      {"Delete", Shape::JsGet, {}, kCount, ""},
      {"count", Shape::JsGet, {}, S_OK, "<null>"},
  });
  // "A" and the first "B"; the duplicate and the refused calls added nothing.
  EXPECT_EQ(forms->GetCount(), 2);
  // A form deleted while a script holds it answers null to everything.
  com::ComPtr<TMapForm> held(forms->GetForm(0));
  // Removing index 0 leaves "B" as the only form, while held still refers to the deleted one.
  RunTable(forms.Get(), {{"Delete", Shape::JsStatement, {0}, S_OK, ""}, {"Count", Shape::JsGet, {}, S_OK, "1"}});
  RunTable(held.Get(), {{"Name", Shape::JsGet, {}, S_OK, "<null>"},
                        {"Show", Shape::JsStatement, {4}, S_OK, ""},
                        {"Type", Shape::JsGet, {}, S_OK, "<null>"}});
  // The Show in the table above succeeded but opened no window.
  EXPECT_EQ(held->Window(), nullptr);
}

TEST_F(FacesTest, Form) {
  auto forms = com::MakeCom<TMapForms>();
  forms->Add("F", 0);
  // A plain pointer; the form belongs to the collection, which lives to the end of the test.
  TMapForm* form = forms->GetForm(0);
  form->Caption = "Cap";
  form->Code = "code";
  // The order matters. Before the first Show there is no window, so putting Visible to true is
  // accepted and still reads false, and Objects finds nothing. Caption and SetBounds are kept for
  // the window to come. After Show with 4, Visible follows the window in both directions.
  RunTable(form, {
      {"Caption", Shape::JsGet, {}, S_OK, "'Cap'"},
      {"Caption", Shape::JsPut, {"New"}, S_OK, ""},
      {"Caption", Shape::JsGet, {}, S_OK, "'New'"},
      {"Caption", Shape::JsPut, {5}, kType, ""},
      {"Caption", Shape::JsStatement, {}, kCount, ""},
      {"Code", Shape::JsGet, {}, S_OK, "'code'"},
      {"Code", Shape::JsPut, {"other"}, S_OK, ""},
      {"Code", Shape::JsPut, {true}, kType, ""},
      {"Name", Shape::JsGet, {}, S_OK, "'F'"},
      {"Name", Shape::JsPut, {"G"}, kCount, ""},
      {"Type", Shape::JsGet, {}, S_OK, "0"},
      {"Objects", Shape::JsCall, {0}, S_OK, "<null>"},
      {"Objects", Shape::JsCall, {"x"}, S_OK, "<null>"},
      {"Objects", Shape::JsCall, {1.5}, S_OK, "<null>"},
      {"Objects", Shape::JsCall, {nullptr}, kType, ""},
      {"Objects", Shape::JsGet, {}, kCount, ""},
      {"Visible", Shape::JsGet, {}, S_OK, "false"},
      {"Visible", Shape::JsPut, {1}, kType, ""},
      {"Visible", Shape::JsPut, {true}, S_OK, ""},
      {"Visible", Shape::JsGet, {}, S_OK, "false"},
      {"Hide", Shape::JsStatement, {}, S_OK, ""},
      {"Hide", Shape::JsGet, {}, kCount, ""},
      {"SetBounds", Shape::JsStatement, {1, 2, 3}, kCount, ""},
      {"SetBounds", Shape::JsStatement, {1, 2, 3, "x"}, kType, ""},
      {"SetBounds", Shape::JsStatement, {1, 2, 150, 120}, S_OK, ""},
      {"Show", Shape::JsStatement, {}, kCount, ""},
      {"Show", Shape::JsStatement, {4, true, 1}, kCount, ""},
      {"Show", Shape::JsStatement, {"4"}, kType, ""},
      {"Show", Shape::JsStatement, {4, "yes"}, kType, ""},
      {"Show", Shape::JsGet, {}, kCount, ""},
      {"Show", Shape::JsStatement, {4}, S_OK, ""},
      {"Visible", Shape::JsGet, {}, S_OK, "true"},
      {"Caption", Shape::JsGet, {}, S_OK, "'New'"},
      {"ShowContext", Shape::JsStatement, {false}, S_OK, ""},
      {"ShowContext", Shape::JsStatement, {1, 2}, kCount, ""},
      {"ShowContext", Shape::JsStatement, {"x"}, kType, ""},
      {"Visible", Shape::JsPut, {false}, S_OK, ""},
      {"Visible", Shape::JsGet, {}, S_OK, "false"},
  });
  ASSERT_NE(form->Window(), nullptr);
  // The caption was put before the window existed and was carried over when it was built.
  EXPECT_EQ(form->Window()->Caption(), "New");
  // The third argument of SetBounds is the width: 1, 2, 150, 120.
  EXPECT_EQ(form->Window()->Width(), 150);
  // Show (4, false) shows the same window; Show (4) builds a new one.
  vcl::TForm* built = form->Window();
  // The window was hidden by the table's last rows; with false as the second argument it is shown
  // again, not rebuilt.
  RunTable(form, {{"Show", Shape::JsStatement, {4, false}, S_OK, ""}});
  EXPECT_EQ(form->Window(), built);
  RunTable(form, {{"Show", Shape::JsStatement, {4}, S_OK, ""}});
  // Comparing with built would prove nothing, since a new window may get the address of a freed
  // one.
  EXPECT_NE(form->Window(), nullptr);
}

TEST_F(FacesTest, FormTextObjects) {
  auto forms = com::MakeCom<TMapForms>();
  forms->Add("F", 2);
  TMapForm* form = forms->GetForm(0);
  // Nothing is shown in this test, so Objects has to work from the form text without a Show.
  form->Code = "FORM { TZDEDIT(Name=\"E\" Text=\"t\") TZDGROUPBOX(Name=\"G\") { TZDLABEL(Name=\"L\") } }";
  // Indexes count only the top level: the edit is 0, the group box 1, and 2 gives null although
  // the box holds a label. A name reaches nested controls, so "L" is found; "l" is not.
  RunTable(form, {
      {"Objects", Shape::JsCall, {0}, S_OK, "<dispatch>"},
      {"Objects", Shape::JsCall, {1}, S_OK, "<dispatch>"},
      {"Objects", Shape::JsCall, {2}, S_OK, "<null>"},
      {"Objects", Shape::JsCall, {"L"}, S_OK, "<dispatch>"},
      {"Objects", Shape::JsCall, {"l"}, S_OK, "<null>"},
      {"Type", Shape::JsGet, {}, S_OK, "2"},
  });
  // The object found by name answers for its own control, here the text written in the form.
  auto out = InvokeAs(form, Shape::JsCall, "Objects", {"E"});
  ASSERT_EQ(out.Result->vt, VT_DISPATCH);
  EXPECT_EQ(Describe(*testsupport::Get(out.Result->pdispVal, "Text").Result), "'t'");
}

// Sets up a host form with a panel and two popup menus, and a menu collection that builds into
// them. The menu "Main" has the items "One" and "Two", and "Two" has one item, "Child".
class MenusFaceTest : public FacesTest {
 protected:
  MenusFaceTest() {
    host = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
    bar = vcl::NewComponent<vcl::TPanel>(host);
    bar->SetParent(host);
    // Owned by the panel, not by the host, so it shows whether rebuilding the panel removes what
    // was there.
    other = vcl::NewComponent<vcl::TTimer>(bar);
    mainMenu = vcl::NewComponent<vcl::TPopupMenu>(host);
    popupMenu = vcl::NewComponent<vcl::TPopupMenu>(host);
    menus = com::MakeCom<TMapMenus>();
    // These calls hand over the menus to build into; the script members with similar names take
    // the name of a menu to build from.
    menus->SetMainMenu(mainMenu);
    menus->SetPopupMenu(popupMenu);
    menus->SetClickHandler([this](vcl::TObject*) { ++clicks; });
    // The first menu, so its index is 0.
    int m = menus->Add();
    menus->GetMenu(m)->Name = "Main";
    menus->GetMenu(m)->AddItem("One");
    menus->GetMenu(m)->AddItem("Two");
    menus->GetMenu(m)->GetItem(1)->AddItem("Child");
  }
  // Frees the host with the components it owns. This body runs before the members are destroyed,
  // so menus goes after them. A test that frees host itself must put another form in its place.
  ~MenusFaceTest() override { host->Free(); }

  vcl::TForm* host;
  vcl::TPanel* bar;
  vcl::TComponent* other;
  vcl::TPopupMenu* mainMenu;
  vcl::TPopupMenu* popupMenu;
  com::ComPtr<TMapMenus> menus;
  int clicks = 0;
};

TEST_F(MenusFaceTest, Menus) {
  // Add returns the new index, or -1 for a name that is taken, empty or contains a space;
  // "Second_2" passes and becomes 1. No tool bar host is set in this test, so ClearToolBar and
  // SetToolBar answer false even for a menu that exists.
  RunTable(menus.Get(), {
      {"Count", Shape::JsGet, {}, S_OK, "1"},
      {"Count", Shape::JsStatement, {}, kCount, ""},
      {"Menu", Shape::JsCall, {0}, S_OK, "<dispatch>"},
      {"Menu", Shape::JsCall, {"Main"}, S_OK, "<dispatch>"},
      {"Menu", Shape::JsCall, {"main"}, S_OK, "<null>"},
      {"Menu", Shape::JsCall, {3}, S_OK, "<null>"},
      {"Menu", Shape::JsCall, {nullptr}, kType, ""},
      {"Add", Shape::JsCall, {"Main"}, S_OK, "-1"},
      {"Add", Shape::JsCall, {"has space"}, S_OK, "-1"},
      {"Add", Shape::JsCall, {""}, S_OK, "-1"},
      {"Add", Shape::JsCall, {"Second_2"}, S_OK, "1"},
      {"Add", Shape::JsCall, {7}, kType, ""},
      {"Menu", Shape::JsCall, {"Second_2"}, S_OK, "<dispatch>"},
      {"SetMainMenu", Shape::JsCall, {"Nope"}, S_OK, "false"},
      {"SetMainMenu", Shape::JsCall, {"Main"}, S_OK, "true"},
      {"SetMainMenu", Shape::JsCall, {1}, kType, ""},
      {"SetPopUpMenu", Shape::JsCall, {"Main"}, S_OK, "true"},
      {"PopUp", Shape::JsStatement, {0}, kCount, ""},
      {"PopUp", Shape::JsStatement, {0, "y"}, kType, ""},
      {"ClearToolBar", Shape::JsCall, {}, S_OK, "false"},
      {"SetToolBar", Shape::JsCall, {"Main", -1}, S_OK, "false"},
      {"Delete", Shape::JsStatement, {5}, S_OK, ""},
      {"Delete", Shape::JsStatement, {1}, S_OK, ""},
      {"Count", Shape::JsGet, {}, S_OK, "1"},
  });
  // Only "One" and "Two" count here; "Child" hangs below "Two".
  EXPECT_EQ(mainMenu->Items()->Count(), 2);
  EXPECT_EQ(popupMenu->Items()->Count(), 2);
  // SetMainMenu of a name no menu has leaves the built menu as it was.
  RunTable(menus.Get(), {{"SetMainMenu", Shape::JsCall, {"Gone"}, S_OK, "false"}});
  EXPECT_EQ(mainMenu->Items()->Count(), 2);
}

TEST_F(MenusFaceTest, PopUpAtAPointOrAtTheCursor) {
  vcl::Screen()->SetCursorPos({33, 44});
  struct {
    int x, y;
    // The point 0,0 and a negative x fall back to the cursor at 33,44. A single zero does not: 0,5
    // is used as given.
    vcl::TPoint at;
  } cases[] = {{0, 0, {33, 44}}, {0, 5, {0, 5}}, {-1, 9, {33, 44}}, {10, 20, {10, 20}}};
  for (const auto& c : cases) {
    size_t before = driver.Popups().size();
    RunTable(menus.Get(), {{"PopUp", Shape::JsStatement, {c.x, c.y}, S_OK, ""}});
    // Must hold before back() is used, and shows that the call opened exactly one popup.
    ASSERT_EQ(driver.Popups().size(), before + 1);
    EXPECT_EQ(driver.Popups().back().X, c.at.X);
    EXPECT_EQ(driver.Popups().back().Y, c.at.Y);
    driver.ProcessMessages();
  }
}

TEST_F(MenusFaceTest, ToolBarsOnTheHost) {
  // With a host set, the SetToolBar call that failed in the test above succeeds.
  menus->SetToolBarHost(host);
  // The host already owns the fixture's components, so the checks below count from here.
  int before = host->ComponentCount();
  RunTable(menus.Get(), {
      {"SetToolBar", Shape::JsCall, {"Main", -1}, S_OK, "true"},
      {"SetToolBar", Shape::JsCall, {"Nope", -1}, S_OK, "false"},
      {"SetToolBar", Shape::JsCall, {"Main"}, kCount, ""},
      {"SetToolBar", Shape::JsCall, {"Main", "x"}, kType, ""},
  });
  // Index -1 adds one new component to the host; the three refused calls add none.
  EXPECT_EQ(host->ComponentCount(), before + 1);
  // A panel of the host is rebuilt in place; any other component is refused.
  int bar_index = 0;
  // Finds the panel's index by pointer, so the test does not rely on the order in which components
  // were created.
  for (int i = 0; i < host->ComponentCount(); ++i)
    if (host->Components(i) == bar) bar_index = i;
  // A popup menu is a component of the host but no panel, so its index is valid and still refused.
  int menuIndex = 0;
  for (int i = 0; i < host->ComponentCount(); ++i)
    if (host->Components(i) == mainMenu) menuIndex = i;
  RunTable(menus.Get(), {
      {"SetToolBar", Shape::JsCall, {"Main", bar_index}, S_OK, "true"},
      {"SetToolBar", Shape::JsCall, {"Main", menuIndex}, S_OK, "false"},
  });
  EXPECT_EQ(host->ComponentCount(), before + 1);
  // The timer the fixture put on the panel is gone, otherwise there would be four.
  EXPECT_EQ(bar->ComponentCount(), 3);  // two buttons and the arrow of "Two"
  // With a host the answer is null, not the false given without one.
  RunTable(menus.Get(), {{"ClearToolBar", Shape::JsCall, {}, S_OK, "<null>"}});
  driver.ProcessMessages();
  // Clearing takes every component off the host, the fixture's own menus included; the count is
  // read only after the queued messages have run.
  EXPECT_EQ(host->ComponentCount(), 0);
  host->Free();
  // The destructor frees host, so it needs a live form in place of the one freed above.
  host = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
}

TEST_F(MenusFaceTest, MenuAndItems) {
  TMapMenu* menu = menus->GetMenu(0);
  // Insert takes a position from 0 up to the count: with two items, 2 appends and makes three,
  // while 4 and -1 succeed without effect. The count of 3 further down confirms that only one
  // insert took hold. Delete ignores an index out of range in the same way.
  RunTable(menu, {
      {"Count", Shape::JsGet, {}, S_OK, "2"},
      {"Name", Shape::JsGet, {}, S_OK, "'Main'"},
      {"Name", Shape::JsPut, {"x"}, kCount, ""},
      {"Items", Shape::JsCall, {1}, S_OK, "<dispatch>"},
      {"Items", Shape::JsCall, {2}, S_OK, "<null>"},
      {"Items", Shape::JsCall, {"missing"}, S_OK, "<null>"},
      {"Items", Shape::JsCall, {nullptr}, kType, ""},
      {"Insert", Shape::JsStatement, {2, "n", "c", "s", "f"}, S_OK, ""},
      {"Insert", Shape::JsStatement, {4, "n", "c", "s", "f"}, S_OK, ""},
      {"Insert", Shape::JsStatement, {-1, "n", "c", "s", "f"}, S_OK, ""},
      {"Insert", Shape::JsStatement, {0, "n", "c", "s"}, kCount, ""},
      {"Insert", Shape::JsStatement, {0, "n", "c", "s", 5}, kType, ""},
      {"Count", Shape::JsGet, {}, S_OK, "3"},
      {"Items", Shape::JsCall, {"n"}, S_OK, "<dispatch>"},
      {"Delete", Shape::JsStatement, {2}, S_OK, ""},
      {"Delete", Shape::JsStatement, {7}, S_OK, ""},
      {"Count", Shape::JsGet, {}, S_OK, "2"},
  });
  TMapMenuItem* item = menu->GetItem(1);
  // Unlike a menu's, an item's Name can be written. Insert follows the same rule as on a menu: 1
  // appends after "Child", and 3 is past the end and ignored. Deleting 0 then removes "Child"; the
  // string "0" is a type error, not an index.
  RunTable(item, {
      {"Caption", Shape::JsGet, {}, S_OK, "'Two'"},
      {"Caption", Shape::JsPut, {"Deux"}, S_OK, ""},
      {"Caption", Shape::JsPut, {2}, kType, ""},
      {"Function", Shape::JsPut, {"Go"}, S_OK, ""},
      {"Function", Shape::JsGet, {}, S_OK, "'Go'"},
      {"Name", Shape::JsPut, {"two"}, S_OK, ""},
      {"Name", Shape::JsGet, {}, S_OK, "'two'"},
      {"ShortCut", Shape::JsPut, {"Ctrl+T"}, S_OK, ""},
      {"ShortCut", Shape::JsGet, {}, S_OK, "'Ctrl+T'"},
      {"ShortCut", Shape::JsPut, {nullptr}, kType, ""},
      {"Count", Shape::JsGet, {}, S_OK, "1"},
      {"Items", Shape::JsCall, {0}, S_OK, "<dispatch>"},
      {"Items", Shape::JsCall, {1}, S_OK, "<null>"},
      {"Insert", Shape::JsStatement, {1, "k", "Kid", "", "Run"}, S_OK, ""},
      {"Insert", Shape::JsStatement, {3, "k", "Kid", "", "Run"}, S_OK, ""},
      {"Count", Shape::JsGet, {}, S_OK, "2"},
      {"Delete", Shape::JsStatement, {0}, S_OK, ""},
      {"Delete", Shape::JsStatement, {"0"}, kType, ""},
      {"Count", Shape::JsGet, {}, S_OK, "1"},
  });
  // With "Child" deleted, "Kid" has moved up to index 0. The values show the argument order of
  // Insert: the caption comes third and the function last.
  EXPECT_EQ(item->GetItem(0)->Caption, "Kid");
  EXPECT_EQ(item->GetItem(0)->Function, "Run");
  // A menu deleted while a script holds it answers null.
  com::ComPtr<TMapMenu> held(menu);
  // Removes the menu from the collection; held keeps the object itself alive for the calls below.
  menus->Delete(0);
  RunTable(held.Get(), {{"Count", Shape::JsGet, {}, S_OK, "<null>"}, {"Name", Shape::JsGet, {}, S_OK, "<null>"}});
}

TEST_F(FacesTest, Blobs) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  // The port turns up in the address that AddFromFile returns.
  blobs->SetHttpPort(7781);
  testsupport::TempDir dir;
  // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
  // before the file is read.
  std::ofstream(dir.File("b.bin"), std::ios::binary) << "bytes";
  // Add takes no arguments and returns the new store's index. Items accepts only a number, so "0"
  // is a type error here, unlike the lookups by name on forms and menus.
  RunTable(blobs.Get(), {
      {"Add", Shape::JsCall, {}, S_OK, "0"},
      {"Add", Shape::JsCall, {}, S_OK, "1"},
      {"Add", Shape::JsCall, {1}, kCount, ""},
      {"Items", Shape::JsCall, {1}, S_OK, "<dispatch>"},
      {"Items", Shape::JsCall, {5}, S_OK, "<null>"},
      {"Items", Shape::JsCall, {"0"}, kType, ""},
      {"Items", Shape::JsStatement, {0}, kCount, ""},
  });
  TMapBlobData* store = blobs->GetItem(1);
  // The address ends in 1&0, which matches this store's index and the first blob in it. A file
  // that cannot be found gives a null string, not an error.
  RunTable(store, {
      {"AddFromFile", Shape::JsCall, {dir.File("b.bin")}, S_OK, "'http://127.0.0.1:7781/blob?1&0'"},
      {"AddFromFile", Shape::JsCall, {dir.File("missing")}, S_OK, "<null bstr>"},
      {"AddFromFile", Shape::JsCall, {3}, kType, ""},
      {"AddFromFile", Shape::JsCall, {}, kCount, ""},
  });
  // Only the file that exists was added.
  EXPECT_EQ(store->Count(), 1);
  RunTable(store, {{"Clear", Shape::JsStatement, {}, S_OK, ""}});
  EXPECT_EQ(store->Count(), 0);
  // Taken before the collection is cleared, so the store object outlives its place in it.
  com::ComPtr<TMapBlobData> held(store);
  RunTable(blobs.Get(), {{"Clear", Shape::JsStatement, {}, S_OK, ""}, {"Items", Shape::JsCall, {0}, S_OK, "<null>"}});
  // The file exists, yet a removed store answers plain null, distinct from the null string for a
  // missing file, and takes nothing in.
  RunTable(held.Get(), {{"AddFromFile", Shape::JsCall, {dir.File("b.bin")}, S_OK, "<null>"}});
  EXPECT_EQ(held->Count(), 0);
}

}  // namespace
