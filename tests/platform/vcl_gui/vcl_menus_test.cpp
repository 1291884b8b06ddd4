#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
using MenusTest = GuiTest;

TEST(ShortCutText, RoundTrips) {
  struct Case {
    TShortCut shortCut;
    const char* text;
  } cases[] = {
      {ShortCut('S', {ssCtrl}), "Ctrl+S"},
      {ShortCut(VK_F1 + 4, {ssShift, ssCtrl}), "Shift+Ctrl+F5"},
      {ShortCut(VK_DELETE, {}), "Del"},
      {ShortCut('0', {ssAlt}), "Alt+0"},
      {ShortCut(VK_RETURN, {ssCtrl, ssAlt}), "Ctrl+Alt+Enter"},
      {ShortCut(VK_MENU, {}), "Alt"},  // the key alone: it selects the menu bar
      {ShortCut(VK_F1 + 9, {}), "F10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << c.text;
  }
  EXPECT_EQ(TextToShortCut("ctrl+s"), ShortCut('S', {ssCtrl})) << "case does not matter";
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+S"), 0);
  EXPECT_EQ(TextToShortCut(""), 0);
  EXPECT_EQ(ShortCutToText(0), "");
}

TEST(MenuCaptions, HotKeyMarksAreTakenOut) {
  // A doubled mark stands for a literal one and a single mark is dropped, even at the end. In
  // "&&&X" the first two give "&" and the third marks the X, leaving "&X".
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "File"}, {"Save &As", "Save As"}, {"R&&D", "R&D"}, {"&&&X", "&X"}, {"End&", "End"}, {"-", "-"}};
  for (auto [in, out] : cases) EXPECT_EQ(StripHotkey(in), out) << in;
}

TEST(MenuItems, ListOperations) {
  TComponent owner(nullptr);
  TPopupMenu* menu = NewComponent<TPopupMenu>(&owner);
  TMenuItem* root = menu->Items();
  auto item = [&](const char* caption) {
    auto* i = NewComponent<TMenuItem>(&owner);
    i->SetCaption(caption);
    return i;
  };
  TMenuItem* a = item("A");
  TMenuItem* b = item("B");
  TMenuItem* c = item("C");
  root->Add(a);
  root->Add(c);
  root->Insert(1, b);
  auto captions = [&] {
    std::string s;
    for (int i = 0; i < root->Count(); ++i) s += root->Items(i)->Caption();
    return s;
  };
  EXPECT_EQ(captions(), "ABC");
  EXPECT_EQ(b->MenuIndex(), 1);
  EXPECT_EQ(b->GetParentMenu(), menu);
  EXPECT_THROW(root->Add(a), EMenuError) << "an item has one parent";
  // The list holds three items, so index 9 is out of range for an insert, as index 3 is for a
  // read.
  EXPECT_THROW(root->Insert(9, item("X")), EMenuError);
  EXPECT_THROW(root->Items(3), EMenuError);
  // Delete takes the item off the list but leaves it with its owner, which is why a can be added
  // again further down.
  root->Delete(0);
  EXPECT_EQ(captions(), "BC");
  EXPECT_EQ(a->Parent(), nullptr) << "deleted, not freed";
  root->Remove(c);
  EXPECT_EQ(captions(), "B");
  // An item passed as a unique_ptr comes to be owned by the item it is added to, so it does not
  // count among the owner's components.
  TMenuItem* sub = b->Add(std::make_unique<TMenuItem>(nullptr));
  EXPECT_EQ(sub->Owner(), b);
  // The count is taken with a, b and the detached c still alive. Clear then frees a and b, and sub
  // goes with b, so the owner loses two. The pointers to those three must not be used afterwards.
  int before = owner.ComponentCount();
  root->Add(a);
  root->Clear();
  EXPECT_EQ(root->Count(), 0);
  EXPECT_EQ(owner.ComponentCount(), before - 2) << "cleared items are freed with their children";
}

TEST(MenuItems, RadioItemsOfAGroupExcludeEachOther) {
  TComponent owner(nullptr);
  TMainMenu* menu = NewComponent<TMainMenu>(&owner);
  std::vector<TMenuItem*> items;
  for (int group : {1, 1, 2, 1}) {
    auto* i = NewComponent<TMenuItem>(&owner);
    i->SetRadioItem(true);
    i->SetGroupIndex(static_cast<uint8_t>(group));
    menu->Items()->Add(i);
    items.push_back(i);
  }
  // The groups are 1, 1, 2, 1. Checking item 3 clears item 0 in its own group and leaves item 2
  // alone.
  items[0]->SetChecked(true);
  items[2]->SetChecked(true);
  items[3]->SetChecked(true);
  EXPECT_FALSE(items[0]->Checked());
  EXPECT_FALSE(items[1]->Checked());
  EXPECT_TRUE(items[2]->Checked()) << "another group";
  EXPECT_TRUE(items[3]->Checked());
}

TEST_F(MenusTest, ShortCutsOfTheFormMenuClickTheirItem) {
  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* menu = NewComponent<TMainMenu>(form.get());
  auto* file = NewComponent<TMenuItem>(form.get());
  file->SetCaption("&File");
  auto* save = NewComponent<TMenuItem>(form.get());
  save->SetCaption("&Save");
  save->SetShortCut(TextToShortCut("Ctrl+S"));
  int saves = 0;
  save->OnClick = [&](TObject*) { ++saves; };
  menu->Items()->Add(file);
  file->Add(save);
  form->SetMenu(menu);
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  std::string keys;
  box->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { keys += std::to_string(k) + " "; };
  // The click gives the box the focus, so a key that the menu does not take ends up in its
  // OnKeyDown.
  driver_.Click(*box);
  driver_.PressKey(TextToShortCut("Ctrl+S"));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(keys, "") << "a short-cut is taken before the control sees it";
  // A disabled item does not take its short-cut, so the key goes on to the box as 83, the code of
  // 'S'.
  save->SetEnabled(false);
  driver_.PressKey(TextToShortCut("Ctrl+S"));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(keys, "83 ");
  save->SetEnabled(true);
  // Path parts are matched without regard to case or hot key marks.
  EXPECT_TRUE(driver_.PickMenuPath(*menu, "file|save"));
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(driver_.PickMenuPath(*menu, "File")) << "an item with children is no command";
  EXPECT_FALSE(driver_.PickMenuPath(*menu, "File|Nothing"));
}

// Owner drawing as a program does it: a wider measure, its own colours.
TEST_F(MenusTest, OwnerDrawnItemsAreMeasuredAndDrawnIntoTheMenuSurface) {
  TComponent owner(nullptr);
  auto* menu = NewComponent<TPopupMenu>(&owner);
  menu->SetOwnerDraw(true);
  std::vector<int> computed;
  std::vector<std::pair<AnsiString, bool>> drawn;
  auto add = [&](const char* caption) {
    auto* i = NewComponent<TMenuItem>(&owner);
    i->SetCaption(caption);
    i->OnMeasureItem = [&](TObject*, TCanvas*, int& w, int&) {
      // On entry w holds the width computed from the caption; what the handler leaves in it is the
      // width the menu uses.
      computed.push_back(w);
      w += 30;
    };
    i->OnDrawItem = [&](TObject* sender, TCanvas* cv, TRect r, bool selected) {
      auto* item = static_cast<TMenuItem*>(sender);
      drawn.emplace_back(item->Caption(), selected);
      cv->Brush().SetColor(selected ? 0xFF7070 : 0xFFFFFF);
      cv->Pen().SetColor(selected ? 0xFF0000 : 0xFFFFFF);
      cv->Rectangle(0, r.Top, r.Right, r.Bottom);
      cv->Brush().SetColor(0xFFE0E0);
      cv->Pen().SetColor(0xFFE0E0);
      // The first 20 pixels are painted again as a glyph column, so the checks below sample x 5
      // for the column and x 25 for the item's own fill.
      cv->Rectangle(0, r.Top, 20, r.Bottom);
      if (item->IsLine()) {
        cv->Pen().SetColor(clBlack);
        // Bottom is one more than top, so the rectangle is a line one pixel high.
        cv->Rectangle(28, r.Top + 1, r.Right - 5, r.Top + 2);
      }
    };
    menu->Items()->Add(i);
    return i;
  };
  TMenuItem* open = add("&Open");
  add("-");
  TMenuItem* longer = add("A much longer caption");
  TMenuItem* hidden = add("Hidden");
  hidden->SetVisible(false);

  // The second argument is the item to draw as selected.
  TMenuSurface s = menu->Render(nullptr, open);
  ASSERT_EQ(s.Entries.size(), 3u) << "hidden items are left out";
  ASSERT_EQ(computed.size(), 3u);
  EXPECT_LT(computed[0], computed[2]) << "the computed width follows the text";
  // The longest caption has the greatest computed width and all the handlers add the same 30, so
  // its result is the widest.
  EXPECT_EQ(s.Bitmap.Width(), computed[2] + 30) << "the widest measure sets the menu's width";
  // Entries are stacked without gaps, and the bitmap ends where the last one does.
  EXPECT_EQ(s.Entries[1].Rect.Top, s.Entries[0].Rect.Bottom);
  EXPECT_EQ(s.Bitmap.Height(), s.Entries[2].Rect.Bottom);
  EXPECT_EQ(drawn, (std::vector<std::pair<AnsiString, bool>>{
                       {"&Open", true}, {"-", false}, {"A much longer caption", false}}));
  const TRect sep = s.Entries[1].Rect;
  EXPECT_EQ(s.Bitmap.Pixel(25, s.Entries[0].Rect.Top + 3), 0xFF7070) << "selected fill";
  EXPECT_EQ(s.Bitmap.Pixel(5, s.Entries[2].Rect.Top + 3), 0xFFE0E0) << "glyph column";
  EXPECT_EQ(s.Bitmap.Pixel(40, sep.Top + 1), clBlack) << "the separator's one-pixel line";
  EXPECT_EQ(s.Bitmap.Pixel(40, sep.Top + 2), 0xFFFFFF);
  EXPECT_EQ(s.ItemAt({5, s.Entries[2].Rect.Top}), longer);

  // Without owner drawing the handlers are not asked.
  menu->SetOwnerDraw(false);
  computed.clear();
  drawn.clear();
  TMenuSurface plain = menu->Render();
  EXPECT_TRUE(computed.empty());
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(plain.Bitmap.Pixel(1, plain.Entries[0].Rect.Top + 1), ColorToRGB(clMenu));
}

TEST_F(MenusTest, AdvancedDrawGetsTheStatesAndAFreedMenuLeavesTheHistory) {
  TComponent owner(nullptr);
  auto* menu = NewComponent<TPopupMenu>(&owner);
  menu->SetOwnerDraw(true);
  auto* item = NewComponent<TMenuItem>(&owner);
  item->SetCaption("Go");
  item->SetChecked(true);
  TOwnerDrawState seen;
  item->OnAdvancedDrawItem = [&](TObject*, TCanvas*, TRect, TOwnerDrawState st) { seen = st; };
  // Both handlers are set on purpose: once the advanced one exists, this one must not be called.
  item->OnDrawItem = [&](TObject*, TCanvas*, TRect, bool) { ADD_FAILURE() << "the advanced handler wins"; };
  menu->Items()->Add(item);
  menu->Render(nullptr, item);
  EXPECT_TRUE(seen.Contains(odSelected));
  EXPECT_TRUE(seen.Contains(odHotLight));
  EXPECT_TRUE(seen.Contains(odChecked));
  EXPECT_FALSE(seen.Contains(odDisabled));

  bool popped = false;
  menu->OnPopup = [&](TObject*) { popped = true; };
  ClearPopupHistory();
  // Clearing the states left by Render makes sure that the next checks see what Popup itself drew.
  seen = {};
  menu->Popup(30, 40);
  EXPECT_TRUE(popped);
  ASSERT_NE(OpenPopupSurface(), nullptr) << "the items are drawn as the popup opens";
  EXPECT_TRUE(seen.Contains(odChecked));
  EXPECT_FALSE(seen.Contains(odSelected)) << "nothing under the mouse yet";
  // Moving the highlight draws the item again, this time as selected.
  HighlightPopupItem(item);
  EXPECT_TRUE(seen.Contains(odSelected));
  EXPECT_EQ(menu->PopupPoint(), (TPoint{30, 40}));
  // The history entry outlives the menu: its pointer is cleared while the position stays, and the
  // popup no longer counts as open.
  menu->Free();
  ASSERT_EQ(PopupHistory().size(), 1u);
  EXPECT_EQ(PopupHistory()[0].Menu, nullptr);
  EXPECT_EQ(PopupHistory()[0].X, 30);
  EXPECT_EQ(OpenPopupMenu(), nullptr);
}

TEST_F(MenusTest, AnOwnerDrawnMenuBarDrawsItsItemsThroughTheirHandlers) {
  auto form = MakeForm(0, 0, 300, 100);
  form->Show();
  auto* menu = NewComponent<TMainMenu>(form.get());
  menu->SetOwnerDraw(true);
  std::vector<AnsiString> drawn;
  for (const char* caption : {"&File", "Hidden", "?"}) {
    auto* i = NewComponent<TMenuItem>(form.get());
    i->SetCaption(caption);
    i->SetVisible(std::string(caption) != "Hidden");
    // Only drawn is captured, since caption and i end with each pass of the loop; the handler
    // finds its item through the sender.
    i->OnAdvancedDrawItem = [&drawn](TObject* s, TCanvas* cv, TRect r, TOwnerDrawState) {
      drawn.push_back(static_cast<TMenuItem*>(s)->Caption());
      cv->Brush().SetColor(0xFFE0E0);
      cv->FillRect(r);
    };
    menu->Items()->Add(i);
  }
  form->SetMenu(menu);
  form->Repaint();
  EXPECT_EQ(drawn, (std::vector<AnsiString>{"&File", "?"}));
  // WindowPixel counts from the window's outer corner, so the frame and caption are added to reach
  // five pixels into the menu bar.
  int barY = form->FrameWidth() + form->CaptionHeight() + 5;
  EXPECT_EQ(driver_.WindowPixel(*form, form->FrameWidth() + 2, barY), 0xFFE0E0);
}

// A form with a menu bar worked by the keyboard: File (Open, Save, a disabled
// Print, Recent with One and Two, a line, Exit), Edit (Copy) and About
// (a bar item without children).
class MenuBarKeys : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 300, 100);
    form_->Show();
    menu_ = NewComponent<TMainMenu>(form_.get());
    TMenuItem* file = Add(menu_->Items(), "&File");
    for (const char* c : {"&Open", "&Save", "&Print", "&Recent", "-", "E&xit"}) Add(file, c);
    file->Find("Print")->SetEnabled(false);
    Add(file->Find("Recent"), "&One");
    Add(file->Find("Recent"), "&Two");
    Add(Add(menu_->Items(), "&Edit"), "&Copy");
    Add(menu_->Items(), "&About");
    form_->SetMenu(menu_);
    box_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{0, 0, 50, 50});
    box_->OnKeyPress = [this](TObject*, char& k) { pressed_ += k; };
    driver_.Click(*box_);
  }
  void TearDown() override {
    CloseMenuBar();
    form_.reset();
    GuiTest::TearDown();
  }
  TMenuItem* Add(TMenuItem* parent, const char* caption) {
    auto* item = NewComponent<TMenuItem>(form_.get());
    item->SetCaption(caption);
    item->OnClick = [this](TObject* s) { clicked_ += StripHotkey(static_cast<TMenuItem*>(s)->Caption()) + " "; };
    parent->Add(item);
    return item;
  }
  // "-" when no bar is in use; else the bar item, then each open level's hot item.
  static std::string State() {
    const TMenuBarTrack* t = MenuBarTrack();
    if (!t) return "-";
    std::string s = StripHotkey(t->BarItem->Caption());
    for (const TMenuBarLevel& l : t->Levels) s += ">" + (l.Hot ? StripHotkey(l.Hot->Caption()) : AnsiString("()"));
    return s;
  }
  std::unique_ptr<TForm> form_;
  TMainMenu* menu_ = nullptr;
  TBox* box_ = nullptr;
  std::string clicked_, pressed_;
};

TEST_F(MenuBarKeys, AltF10LettersArrowsEnterAndEscapeWorkTheBar) {
  struct Case {
    const char* name;
    std::vector<TShortCut> keys;
    const char* state;
    const char* clicked;
  };
  const TShortCut Alt = VK_MENU, F10 = VK_F1 + 9, L = VK_LEFT, R = VK_RIGHT, U = VK_UP, D = VK_DOWN,
                  Enter = VK_RETURN, Esc = VK_ESCAPE;
  const Case cases[] = {
      {"Alt selects the first item", {Alt}, "File", ""},
      {"so does F10", {F10}, "File", ""},
      {"Alt again lets go", {Alt, Alt}, "-", ""},
      {"Escape lets go", {Alt, Esc}, "-", ""},
      {"Right moves along the bar", {Alt, R}, "Edit", ""},
      {"Left goes round to the last", {Alt, L}, "About", ""},
      {"Down drops the item down, its first one lit", {Alt, D}, "File>Open", ""},
      {"so does Enter", {F10, Enter}, "File>Open", ""},
      {"a letter in the bar drops its item down", {Alt, 'E'}, "Edit>Copy", ""},
      {"Alt+letter drops the item down", {scAlt | 'F'}, "File>Open", ""},
      {"Down moves past a disabled item", {scAlt | 'F', D, D}, "File>Recent", ""},
      {"Up goes round past the line", {scAlt | 'F', U}, "File>Exit", ""},
      {"Right opens the children", {scAlt | 'F', D, D, R}, "File>Recent>One", ""},
      {"Escape closes one level", {scAlt | 'F', D, D, R, Esc}, "File>Recent", ""},
      {"then the drop-down", {scAlt | 'F', Esc}, "File", ""},
      {"then the bar", {scAlt | 'F', Esc, Esc}, "-", ""},
      {"Right in a drop-down opens the next bar item's", {scAlt | 'F', R}, "Edit>Copy", ""},
      {"Left goes to an item without children", {scAlt | 'F', L}, "About", ""},
      {"Left in a child level closes it", {scAlt | 'F', D, D, R, L}, "File>Recent", ""},
      {"a letter opens an item with children", {scAlt | 'F', 'R'}, "File>Recent>One", ""},
      {"a letter runs an item", {scAlt | 'F', 'S'}, "-", "Save "},
      {"a disabled item's letter does nothing", {scAlt | 'F', 'P'}, "File>Open", ""},
      {"Enter runs the lit item", {scAlt | 'F', Enter}, "-", "Open "},
      {"deep down too", {scAlt | 'F', D, D, R, D, Enter}, "-", "Two "},
      {"Alt+letter of a bar item without children runs it", {scAlt | 'A'}, "-", "About "},
      {"Enter on such an item runs it", {Alt, L, Enter}, "-", "About "},
      {"Alt+letter nobody has does nothing", {scAlt | 'Q'}, "-", ""},
      {"Alt closes an open drop-down", {scAlt | 'F', Alt}, "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicked_.clear();
    for (TShortCut k : c.keys) driver_.PressKey(k);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(clicked_, c.clicked);
    CloseMenuBar();
  }
}

TEST_F(MenuBarKeys, TheBarTakesTheKeysItsControlWouldGetAndShowsItsChoice) {
  driver_.PressKey(VK_MENU);
  driver_.Type("xe");
  EXPECT_EQ(pressed_, "") << "letters go to the bar, not the focused control";
  EXPECT_EQ(State(), "Edit>Copy");
  // The selected bar item is drawn lit.
  int barY = form_->FrameWidth() + form_->CaptionHeight() + 5;
  TBitmap scratch(1, 1);
  int fileW = scratch.Canvas().TextWidth("File") + 12;
  EXPECT_EQ(driver_.WindowPixel(*form_, form_->FrameWidth() + fileW + 3, barY), ColorToRGB(clHighlight));
  EXPECT_NE(driver_.WindowPixel(*form_, form_->FrameWidth() + 3, barY), ColorToRGB(clHighlight));
  // A press anywhere lets go of it.
  driver_.Click(*box_);
  EXPECT_EQ(State(), "-");
  EXPECT_NE(driver_.WindowPixel(*form_, form_->FrameWidth() + fileW + 3, barY), ColorToRGB(clHighlight));
  driver_.Type("x");
  EXPECT_EQ(pressed_, "x");
  // Alt with another key between its press and release leaves the bar alone.
  driver_.KeyDown(VK_MENU, {ssAlt});
  driver_.KeyDown(VK_SHIFT, {ssAlt, ssShift});
  driver_.KeyUp(VK_SHIFT, {ssAlt});
  driver_.KeyUp(VK_MENU, {});
  EXPECT_EQ(State(), "-");
}

TEST_F(MenuBarKeys, APressOnTheBarDropsItsItemDownAndTheKeysGoOnFromThere) {
  // A press at the middle of a bar item, given in the form's client coordinates.
  auto press = [&](const char* caption) {
    TRect r = form_->MenuBarItemRect(menu_->Items()->Find(caption));
    ASSERT_GT(r.Width(), 0) << caption;
    TPoint mid{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    EXPECT_EQ(form_->MenuBarItemAt(mid), menu_->Items()->Find(caption));
    TRect ca = form_->ClientArea();
    driver_.Click(*form_, TPoint{mid.X - ca.Left, mid.Y - ca.Top});
  };
  press("File");
  EXPECT_EQ(State(), "File>()") << "dropped down, nothing lit";
  driver_.PressKey(VK_DOWN);
  EXPECT_EQ(State(), "File>Open");
  press("Edit");
  EXPECT_EQ(State(), "Edit>()");
  press("Edit");
  EXPECT_EQ(State(), "-") << "a press on the item dropped down closes it";
  press("About");
  EXPECT_EQ(clicked_, "About ");
  EXPECT_EQ(State(), "-");
  menu_->Items()->Find("Edit")->SetEnabled(false);
  press("Edit");
  EXPECT_EQ(State(), "-");
  press("File");
  driver_.Click(*box_);
  EXPECT_EQ(State(), "-") << "a press elsewhere closes it";
}

TEST_F(MenuBarKeys, TheEnterThatRunsAnItemMakesNoNewLineInAMemo) {
  auto* memo = NewComponent<TMemo>(form_.get());
  memo->SetParent(form_.get());
  memo->SetBounds(60, 0, 100, 50);
  driver_.Type(*memo, "ab");
  driver_.PressKey(VK_MENU);
  driver_.PressKey(VK_DOWN);
  driver_.PressKey(VK_RETURN);  // its character comes too, as the keyboard gives it
  EXPECT_EQ(clicked_, "Open ");
  EXPECT_EQ(memo->Lines().Count(), 1);
  driver_.PressKey(VK_RETURN);
  EXPECT_EQ(memo->Lines().Count(), 2) << "the next Enter is the memo's again";
}

TEST_F(MenuBarKeys, ItemsThatGoCloseTheBarAndHiddenFormsLetGoOfIt) {
  driver_.PressKey(scAlt | 'F');
  driver_.PressKey('R');
  ASSERT_EQ(State(), "File>Recent>One");
  menu_->Items()->Find("File")->Find("Recent")->Free();
  EXPECT_EQ(State(), "-");
  driver_.PressKey(VK_MENU);
  ASSERT_EQ(State(), "File");
  form_->Hide();
  EXPECT_EQ(State(), "-");
}

TEST_F(MenuBarKeys, OwnerDrawnBarsAndDropDownsHearWhichItemIsLit) {
  menu_->SetOwnerDraw(true);
  std::vector<std::string> lit;
  std::function<void(TMenuItem*)> hook = [&](TMenuItem* item) {
    item->OnAdvancedDrawItem = [&lit](TObject* s, TCanvas* cv, TRect r, TOwnerDrawState st) {
      if (st.Contains(odSelected)) lit.push_back(StripHotkey(static_cast<TMenuItem*>(s)->Caption()));
      cv->FillRect(r);
    };
    for (int i = 0; i < item->Count(); ++i) hook(item->Items(i));
  };
  hook(menu_->Items());
  driver_.PressKey(scAlt | 'E');
  form_->Repaint();
  const TMenuBarTrack* t = MenuBarTrack();
  ASSERT_NE(t, nullptr);
  menu_->Render(t->Levels[0].Parent, t->Levels[0].Hot);
  EXPECT_EQ(lit, (std::vector<std::string>{"Edit", "Copy"}));
}

TEST_F(MenuBarKeys, ACommandFileWorksTheBarByKeys) {
  std::istringstream commands(
      "key Alt\n"
      "key Right\n"
      "key Left\n"
      "key Down\n"
      "key Down\n"
      "key Enter\n"
      "key F10\n"
      "key Esc\n"
      "key Alt+E\n"
      "key Enter\n");
  std::string error;
  EXPECT_TRUE(driver_.RunCommands(commands, &error)) << error;
  EXPECT_EQ(clicked_, "Save Copy ");
  EXPECT_EQ(State(), "-");
}

TEST(MenuHotkeys, TheLetterAfterTheMarkIsItsKey) {
  struct Case {
    const char* caption;
    uint16_t key;
  };
  const Case cases[] = {
      {"&File", 'F'}, {"e&xit", 'X'}, {"No mark", 0}, {"&&Not this &one", 'O'}, {"&1 first", '1'},
      {"&\xD4\xE0\xE9\xEB", 'A'},   // "Файл": Ф lies on A of a Russian keyboard
      {"&\xF1\xEF\xF0\xE0\xE2\xEA\xE0", 'C'},  // "справка", lower case too
      {"&\xC6", 0},  // Ж has a key of punctuation
      {"end&", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HotkeyOf(c.caption), c.key) << c.caption;
}

TEST_F(MenusTest, AnItemFreedByItsOwnClickGoesAfterTheHandler) {
  TComponent owner(nullptr);
  auto* menu = NewComponent<TPopupMenu>(&owner);
  auto* item = NewComponent<TMenuItem>(&owner);
  menu->Items()->Add(item);
  bool stillThere = false;
  item->OnClick = [&](TObject* s) {
    // Free is put off while the item's click is running, so the menu still counts the item here
    // and drops it by the time PickMenuItem returns.
    static_cast<TMenuItem*>(s)->Free();
    stillThere = menu->Items()->Count() == 1;
  };
  EXPECT_TRUE(driver_.PickMenuItem(*item));
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(menu->Items()->Count(), 0);
}
}  // namespace
}  // namespace guitest
