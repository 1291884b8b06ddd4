/*
 * Builds script menus into popup menus and checks the resulting item tree, its clicks, its
 * lifetimes and its pixels. Each built item points back to its script item through Tag, and the
 * click handler follows that pointer to learn which function to record. A built item also holds a
 * reference to its script item, so the two trees may be dropped in either order. The drawing tests
 * render a menu to a bitmap and probe pixels relative to each entry's rectangle, whose right and
 * bottom edges are exclusive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"
#include "tests/runtime/menus_ui/MenusUi.h"

namespace menusui {
namespace {
using testsupport::MenuBlock;
using testsupport::MenuItemBlock;
using vcl::TColor;

// TColor keeps red in the low byte and blue in the high one, so 0x0000FF is red and 0xFF7070 is a
// light blue.
constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00;
constexpr TColor kFace = 0xFFFFFF, kSelectedFace = 0xFF7070, kSelectedFrame = 0xFF0000, kBand = 0xFFE0E0;

// Three top-level items and two nested ones make the five that the component counts expect. The
// glyph is red with a green first column, which shows where its left edge lands.
MenuBlock SampleMenu() {
  MenuItemBlock open{"&Open", "Ctrl+O", "OnOpen", "open", Glyph(kRed, kGreen)};
  MenuItemBlock tools{"Tools", "", "OnTools", "tools", {}, {{"Deep", "", "OnDeep"}, {"More", "", "OnMore"}}};
  return {"Main", {open, {"-"}, tools}};
}

// The cast from Tag is unchecked, so pass only items that Build made, or components whose Tag is
// zero. A sender that is not a component gives null.
TMapMenuItem* SourceOf(vcl::TObject* sender) {
  auto* c = dynamic_cast<vcl::TComponent*>(sender);
  return c ? reinterpret_cast<TMapMenuItem*>(c->Tag()) : nullptr;
}

class ScriptMenus : public MenusUiTest {
 protected:
  // Declared before target_, which is created with it as owner; menus made with this owner are
  // freed along with it.
  vcl::TComponent owner_{nullptr};
  vcl::TPopupMenu* target_ = vcl::NewComponent<vcl::TPopupMenu>(&owner_);
  std::vector<AnsiString> clicked_;
  TMenuClickEvent onClick_ = [this](vcl::TObject* sender) {
    TMapMenuItem* item = SourceOf(sender);
    clicked_.push_back(item ? item->Function : "?");
  };
};

TEST_F(ScriptMenus, BuildFillsTheTargetWithOwnerDrawnItemsOfTheTree) {
  auto menu = MakeMenu(SampleMenu());
  menu->Build(target_, onClick_);
  EXPECT_TRUE(target_->OwnerDraw());
  vcl::TMenuItem* root = target_->Items();
  ASSERT_EQ(root->Count(), 3);
  const char* captions[] = {"&Open", "-", "Tools"};
  for (int i = 0; i < 3; ++i) {
    vcl::TMenuItem* built = root->Items(i);
    EXPECT_EQ(built->Caption(), captions[i]);
    EXPECT_EQ(SourceOf(built), menu->GetItem(i));
    EXPECT_EQ(built->Owner(), target_);
    EXPECT_TRUE(built->OnClick && built->OnMeasureItem && built->OnDrawItem);
  }
  EXPECT_TRUE(root->Items(1)->IsLine());
  EXPECT_EQ(root->Items(0)->ShortCut(), 0) << "short-cuts are not applied";
  ASSERT_TRUE(root->Items(0)->HasBitmap());
  // The glyph is stored column by column. Were rows and columns swapped, the green would fill row
  // 0 and pixel (0, 5) would be red.
  EXPECT_EQ(root->Items(0)->Bitmap().Pixel(0, 5), kGreen);
  EXPECT_EQ(root->Items(0)->Bitmap().Pixel(9, 5), kRed);
  EXPECT_FALSE(root->Items(2)->HasBitmap());

  vcl::TMenuItem* tools = root->Items(2);
  ASSERT_EQ(tools->Count(), 2);
  EXPECT_EQ(tools->Items(1)->Caption(), "More");
  EXPECT_EQ(SourceOf(tools->Items(1)), menu->GetItem(2)->GetItem(1));
  EXPECT_EQ(tools->Items(1)->Owner(), target_) << "every level is owned by the target";
  // The 1 is the popup's own root item, which it owns too; the other five are the built items of
  // both levels.
  EXPECT_EQ(target_->ComponentCount(), 1 + 5);
}

TEST_F(ScriptMenus, BuildingAgainLeavesOnlyTheNewItems) {
  auto first = MakeMenu(SampleMenu());
  auto second = MakeMenu({"Other", {{"One"}, {"Two", "", "", "", {}, {{"Inner"}}}}});
  first->Build(target_, onClick_);
  second->Build(target_, onClick_);
  ASSERT_EQ(target_->Items()->Count(), 2);
  EXPECT_EQ(target_->Items()->Items(0)->Caption(), "One");
  // The first build's five items are gone, leaving the root plus One, Two and Inner.
  EXPECT_EQ(target_->ComponentCount(), 1 + 3);
  second->Build(target_, onClick_);
  EXPECT_EQ(target_->ComponentCount(), 1 + 3);

  // Building from a menu without items still clears the target, down to its root item.
  auto empty = com::MakeCom<TMapMenu>();
  empty->Build(target_, onClick_);
  EXPECT_EQ(target_->Items()->Count(), 0);
  EXPECT_EQ(target_->ComponentCount(), 1);
}

TEST_F(ScriptMenus, PicksReachTheClickHandlerWithTheBuiltItem) {
  auto menu = MakeMenu(SampleMenu());
  menu->Build(target_, onClick_);
  // The path gives the caption without its hot-key mark: "Open" finds "&Open".
  EXPECT_TRUE(driver_.PickMenuPath(*target_, "Open"));
  EXPECT_TRUE(driver_.PickMenuPath(*target_, "Tools|More"));
  EXPECT_FALSE(driver_.PickMenuPath(*target_, "Tools")) << "an item with children only opens";
  EXPECT_EQ(clicked_, (std::vector<AnsiString>{"OnOpen", "OnMore"}));

  auto* silent = vcl::NewComponent<vcl::TPopupMenu>(&owner_);
  menu->Build(silent, {});
  EXPECT_TRUE(driver_.PickMenuPath(*silent, "Open")) << "no handler: nothing runs";
  EXPECT_EQ(clicked_.size(), 2u);
}

TEST_F(ScriptMenus, BuiltItemsKeepTheirItemAliveUntilTheyAreFreed) {
  auto menus = com::MakeCom<TMapMenus>();
  menus->Add();
  TMapMenu* menu = menus->GetMenu(0);
  menu->AddItem("Kept");
  menu->GetItem(0)->Function = "OnKept";
  // This extra reference lets the count be read after everyone else lets go. It starts at 2, the
  // tree and watch. Two builds make it 4, clearing the tree 3, emptying the first popup 2 and
  // freeing the second 1.
  com::ComPtr<TMapMenuItem> watch(menu->GetItem(0));
  ASSERT_EQ(watch->RefCount(), 2);

  menu->Build(target_, onClick_);
  auto* other = vcl::NewComponent<vcl::TPopupMenu>(&owner_);
  menu->Build(other, onClick_);
  EXPECT_EQ(watch->RefCount(), 4) << "one reference per built item";

  // A project reload drops the whole tree; the built items still name a live item.
  menus->Clear();
  EXPECT_EQ(watch->RefCount(), 3);
  EXPECT_TRUE(driver_.PickMenuPath(*target_, "Kept"));
  EXPECT_EQ(clicked_, std::vector<AnsiString>{"OnKept"});

  target_->Items()->Clear();
  EXPECT_EQ(watch->RefCount(), 2);
  other->Free();
  EXPECT_EQ(watch->RefCount(), 1);
}

TEST_F(ScriptMenus, AClickThatRebuildsItsOwnMenuFreesTheClickedItemAfterItsClick) {
  auto menu = MakeMenu(SampleMenu());
  com::ComPtr<TMapMenuItem> watch(menu->GetItem(2)->GetItem(0));
  int duringClick = 0;
  AnsiString captionAfterRebuild;
  // The lambda captures itself by reference so that the items built inside the click get the same
  // handler; rebuild must therefore outlive those clicks.
  TMenuClickEvent rebuild = [&](vcl::TObject* sender) {
    menu->Build(target_, rebuild);
    // Counted inside the click: watch, the tree, the clicked item and its replacement make 4.
    // Freeing the clicked item early would give 3 and leave sender dangling for the next read.
    duringClick = watch->RefCount();
    // The sender is still whole: what a handler reads after its own rebuild.
    captionAfterRebuild = static_cast<vcl::TMenuItem*>(sender)->Caption() + "/" + SourceOf(sender)->Function;
  };
  menu->Build(target_, rebuild);
  ASSERT_EQ(watch->RefCount(), 3);
  EXPECT_TRUE(driver_.PickMenuPath(*target_, "Tools|Deep"));
  EXPECT_EQ(captionAfterRebuild, "Deep/OnDeep");
  EXPECT_EQ(duringClick, 4) << "old and new built item both alive inside the click";
  EXPECT_EQ(watch->RefCount(), 3) << "the clicked item is gone once its click returned";
  EXPECT_EQ(target_->ComponentCount(), 1 + 5);
  EXPECT_TRUE(driver_.PickMenuPath(*target_, "Tools|Deep")) << "the new items work";
}

// ----- measuring and drawing, on the menu's surface -----

TEST_F(ScriptMenus, ItemsAreThirtyPixelsWiderThanTheLibraryMeasures) {
  auto menu = MakeMenu(SampleMenu());
  menu->Build(target_, onClick_);
  vcl::TMenuSurface drawn = target_->Render();
  // Turning owner drawing off makes the second render use the library's own measurements of the
  // same items, so the widths differ by exactly what the measure handler adds.
  target_->SetOwnerDraw(false);
  vcl::TMenuSurface plain = target_->Render();
  EXPECT_EQ(drawn.Bitmap.Width(), plain.Bitmap.Width() + 30);
  ASSERT_EQ(drawn.Entries.size(), plain.Entries.size());
  for (size_t i = 0; i < drawn.Entries.size(); ++i)
    EXPECT_EQ(drawn.Entries[i].Rect.Height(), plain.Entries[i].Rect.Height()) << i;
}

TEST_F(ScriptMenus, ItemFaceBandAndGlyph) {
  auto menu = MakeMenu(SampleMenu());
  menu->Build(target_, onClick_);
  vcl::TMenuItem* open = target_->Items()->Items(0);
  vcl::TMenuItem* tools = target_->Items()->Items(2);
  struct Case {
    bool selected;
    TColor face;
  } cases[] = {{false, kFace}, {true, kSelectedFace}};
  for (const Case& c : cases) {
    vcl::TMenuSurface s = target_->Render(nullptr, c.selected ? tools : nullptr);
    vcl::TRect r = s.Find(tools)->Rect;
    // The band covers x 0 to 19 and the face starts at 20, so the probes sit on both sides of that
    // border.
    int mid = r.Top + r.Height() / 2;
    // No glyph: the band alone.
    EXPECT_EQ(s.Bitmap.Pixel(0, r.Top), kBand);
    EXPECT_EQ(s.Bitmap.Pixel(19, r.Bottom - 1), kBand);
    EXPECT_EQ(s.Bitmap.Pixel(20, mid), c.face) << c.selected;
    EXPECT_EQ(s.Bitmap.Pixel(27, r.Top), c.face);
    EXPECT_EQ(s.Bitmap.Pixel(r.Right - 1, r.Bottom - 1), c.face);
    EXPECT_EQ(s.Bitmap.Pixel(r.Right - 1, r.Top), c.face) << "the frame colour is not used for text items";

    // A glyph sits at the item's top-left, over the band.
    vcl::TRect g = s.Find(open)->Rect;
    EXPECT_EQ(s.Bitmap.Pixel(0, g.Top), kGreen);
    EXPECT_EQ(s.Bitmap.Pixel(0, g.Top + 15), kGreen);
    EXPECT_EQ(s.Bitmap.Pixel(15, g.Top + 8), kRed);
    // The 16-pixel glyph ends at x = 15, so the band shows again from 16 to 19.
    EXPECT_EQ(s.Bitmap.Pixel(16, g.Top + 8), kBand);
    // In an item exactly 16 pixels high, row 16 already belongs to the next entry, so the band
    // below the glyph is checked just for taller ones.
    if (g.Height() > 16) {
      EXPECT_EQ(s.Bitmap.Pixel(0, g.Top + 16), kBand);
    }
  }
}

TEST_F(ScriptMenus, SeparatorsAreAOnePixelLineFromXTwentyEight) {
  auto menu = MakeMenu(SampleMenu());
  menu->Build(target_, onClick_);
  vcl::TMenuItem* line = target_->Items()->Items(1);
  struct Case {
    // Unselected, the outline has the face's colour and cannot be told apart; the selected case is
    // the one that proves it is drawn.
    bool selected;
    TColor frame, face;
  } cases[] = {{false, kFace, kFace}, {true, kSelectedFrame, kSelectedFace}};
  for (const Case& c : cases) {
    vcl::TMenuSurface s = target_->Render(nullptr, c.selected ? line : nullptr);
    vcl::TRect r = s.Find(line)->Rect;
    int y = r.Top + 1;
    EXPECT_EQ(s.Bitmap.Pixel(27, y), c.face) << c.selected;
    EXPECT_EQ(s.Bitmap.Pixel(28, y), vcl::clBlack);
    // The line's last black pixel is at Right - 6: in an item 100 wide it runs from x = 28 to 94,
    // and 95 is face again.
    EXPECT_EQ(s.Bitmap.Pixel(r.Right - 6, y), vcl::clBlack);
    EXPECT_EQ(s.Bitmap.Pixel(r.Right - 5, y), c.face);
    EXPECT_EQ(s.Bitmap.Pixel(40, r.Top + 2), c.face) << "one pixel high";
    EXPECT_EQ(s.Bitmap.Pixel(40, r.Top), c.frame) << "the rectangle's outline";
    EXPECT_EQ(s.Bitmap.Pixel(r.Right - 1, r.Top + 4), c.frame);
    EXPECT_EQ(s.Bitmap.Pixel(5, y), kBand);
    EXPECT_EQ(s.Bitmap.Pixel(19, r.Bottom - 1), kBand);
  }
}

// The text is the caption without its marks, in black at x = 28 on the item's top.
TEST_F(ScriptMenus, CaptionsDrawWithoutTheirHotKeyMarks) {
  // A single mark is dropped, even at the very end, and a doubled one draws as one ampersand.
  const std::pair<const char*, const char*> cases[] = {
      {"&Save As", "Save As"}, {"R&&D", "R&D"}, {"Plain", "Plain"}, {"Tail&", "Tail"}};
  for (auto [caption, shown] : cases) {
    auto menu = MakeMenu({"M", {{caption}}});
    menu->Build(target_, onClick_);
    vcl::TMenuSurface s = target_->Render();
    vcl::TRect r = s.Entries.at(0).Rect;

    // The expected picture is drawn with the same canvas class, so the comparison does not depend
    // on how the font renders.
    vcl::TBitmap expected(s.Bitmap.Width(), s.Bitmap.Height());
    vcl::TCanvas& cv = expected.Canvas();
    cv.Brush().SetColor(kFace);
    cv.Font().SetColor(vcl::clBlack);
    cv.TextRect(r, 28, r.Top, shown);
    int inked = 0, differing = 0;
    // Starting at x = 20 leaves out the band, which the expected picture lacks. The inked count
    // guards against a match between two blank areas.
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = 20; x < r.Right; ++x) {
        if (s.Bitmap.Pixel(x, y) != expected.Pixel(x, y)) ++differing;
        if (s.Bitmap.Pixel(x, y) != kFace) ++inked;
      }
    EXPECT_EQ(differing, 0) << caption;
    EXPECT_GT(inked, 0) << caption;
  }
}
}  // namespace
}  // namespace menusui
