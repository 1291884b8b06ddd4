/*
 * Checks menu short-cuts, captions, item lists, owner drawing and popups. The plain tests need no
 * window and work on text or on items held by a local owner component, while the MenusTest ones
 * use the driver or render menus to a bitmap. Handlers record what they were given in locals,
 * which the test then compares with pixels, entry rectangles and counts. The popup history and the
 * open popup are shared by the whole program, so a test that counts popups clears the history
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Menus.h"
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut) << c.text;
  }
  EXPECT_EQ(TextToShortCut("ctrl+s"), ShortCut('S', {ssCtrl})) << "case does not matter";
  // Text without a key or with an unknown modifier gives 0, the value for no short-cut, which
  // turns back into an empty string.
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
