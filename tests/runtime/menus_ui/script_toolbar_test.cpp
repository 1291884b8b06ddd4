/*
 * Turns script menus into tool bars on a host window and checks them through clicks, pixels and
 * reference counts. The Tag of a button carries a pointer: to the menu item on a main button, to
 * the popup menu on an arrow. A click passes its sender to the handler, which goes back through
 * the Tag to the item and records the item's function name. Tests address the buttons by their
 * index in the panel, so the order of the sample menu matters. The last tests free or rebuild a
 * panel, even from inside a click, and watch when the item is released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "tests/runtime/menus_ui/MenusUi.h"

namespace menusui {
namespace {
using testsupport::MenuBlock;
using testsupport::MenuItemBlock;
using vcl::TColor;

// TColor keeps red in its low byte, so these values read backwards compared with web colours.
constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00;

// Four items make six buttons: 0 "&Save", 1 "Tools" and its arrow 2, 3 "Print", 4 "Last" and its
// arrow 5. "&Save" alone has a picture, and "-" is a separator that counts as a child item.
MenuBlock SampleBar() {
  MenuItemBlock plain{"&Save", "", "OnSave", "", Glyph(kRed, kGreen)};
  MenuItemBlock tools{"Tools", "", "OnTools", "", {}, {{"Deep", "", "OnDeep"}, {"-"}, {"More", "", "OnMore"}}};
  MenuItemBlock last{"Last", "", "OnLast", "", {}, {{"Only", "", "OnOnly"}}};
  return {"Bar", {plain, tools, {"Print", "", "OnPrint"}, last}};
}

// Valid for main buttons and for the entries of a popup. An arrow's Tag is a popup menu, so
// passing an arrow here would misread it. A sender that is no component gives null.
TMapMenuItem* SourceOf(vcl::TObject* sender) {
  auto* c = dynamic_cast<vcl::TComponent*>(sender);
  return c ? reinterpret_cast<TMapMenuItem*>(c->Tag()) : nullptr;
}

class ScriptToolBar : public MenusUiTest {
 protected:
  ScriptToolBar() {
    // Without a border the client area starts exactly at the window's corner, so a point in the
    // host is (100, 50) plus its offset.
    host_->SetBorderStyle(vcl::bsNone);
    host_->SetBounds(100, 50, 400, 60);
    host_->Show();
    // The popup history is shared by the whole process, so one test would see the popups of
    // another.
    vcl::ClearPopupHistory();
  }
  vcl::TSpeedButton* Button(vcl::TPanel* panel, int index) {
    return dynamic_cast<vcl::TSpeedButton*>(panel->Controls(index));
  }

  // TearDown handles pending messages before the members are destroyed, so the host is still there
  // for them.
  std::unique_ptr<vcl::TForm> host_ = std::make_unique<vcl::TForm>(nullptr);
  std::vector<AnsiString> clicked_;
  TMenuClickEvent onClick_ = [this](vcl::TObject* sender) {
    TMapMenuItem* item = SourceOf(sender);
    clicked_.push_back(item ? item->Function : "?");
  };
};

// A main button is 22 pixels wide and an arrow 10, each starting where the one before ends: 22 +
// 22 + 10 + 22 + 22 + 10 = 108. The hint is the item's caption as written, with its "&".
TEST_F(ScriptToolBar, ButtonsLineUpWithAnArrowBesideEachItemWithChildren) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Owner(), host_.get());
  EXPECT_EQ(panel->Parent(), host_.get());
  EXPECT_EQ(panel->BevelOuter(), vcl::bvNone);
  EXPECT_EQ(panel->Caption(), "");
  EXPECT_TRUE(panel->AutoSize());

  struct Expected {
    vcl::TRect bounds;
    const char* hint;
    int item;  // index of the menu item it stands for
    bool arrow;
  } expected[] = {
      {{0, 0, 22, 22}, "&Save", 0, false},  {{22, 0, 44, 22}, "Tools", 1, false},
      {{44, 0, 54, 22}, "Tools", 1, true},  {{54, 0, 76, 22}, "Print", 2, false},
      {{76, 0, 98, 22}, "Last", 3, false},  {{98, 0, 108, 22}, "Last", 3, true},
  };
  ASSERT_EQ(panel->ControlCount(), 6);
  for (int i = 0; i < 6; ++i) {
    const Expected& e = expected[i];
    vcl::TSpeedButton* b = Button(panel, i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BoundsRect(), e.bounds) << i;
    EXPECT_TRUE(b->Flat()) << i;
    EXPECT_EQ(b->Hint(), e.hint) << i;
    EXPECT_EQ(b->Owner(), panel) << i;
    if (!e.arrow) {
      EXPECT_TRUE(b->ShowHint()) << i;
      EXPECT_EQ(SourceOf(b), menu->GetItem(e.item)) << i;
    } else {
      auto* popup = reinterpret_cast<vcl::TPopupMenu*>(b->Tag());
      ASSERT_NE(popup, nullptr);
      EXPECT_EQ(popup->Owner(), b) << "the arrow owns its popup";
      EXPECT_TRUE(popup->OwnerDraw());
      ASSERT_EQ(popup->Items()->Count(), menu->GetItem(e.item)->GetCount());
      // Entries of the popup carry their item in the Tag just as main buttons do, so one handler
      // serves both.
      EXPECT_EQ(SourceOf(popup->Items()->Items(0)), menu->GetItem(e.item)->GetItem(0));
    }
  }
  EXPECT_EQ(panel->Width(), 108);
  EXPECT_EQ(panel->Height(), 22);
  EXPECT_EQ(Button(panel, 0)->Glyph().Pixel(5, 5), kRed) << "a copy of the item's glyph";
  EXPECT_TRUE(Button(panel, 3)->Glyph().Empty());
}

TEST_F(ScriptToolBar, MainButtonsShowTheirHintAndClickIntoTheHandler) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  driver_.MoveMouse(*Button(panel, 3));
  EXPECT_EQ(vcl::Screen()->CurrentHint(), "Print");
  driver_.Click(*Button(panel, 0));
  // "Tools" has children, yet its main button calls its own function; the empty history below
  // proves that no popup was opened.
  driver_.Click(*Button(panel, 1));
  driver_.Click(*Button(panel, 3));
  EXPECT_EQ(clicked_, (std::vector<AnsiString>{"OnSave", "OnTools", "OnPrint"}));
  EXPECT_TRUE(vcl::PopupHistory().empty());
}

TEST_F(ScriptToolBar, AnArrowOpensItsPopupUnderTheMainButton) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  // Moves the panel off the host's corner, so a popup position that forgot the panel's offset
  // would be wrong.
  panel->SetLeft(30);
  panel->SetTop(5);
  struct Case {
    int arrow;
    int mainLeft;
    const char* pick;
    const char* function;
  } cases[] = {{2, 22, "More", "OnMore"}, {5, 76, "Only", "OnOnly"}};
  for (const Case& c : cases) {
    vcl::ClearPopupHistory();
    vcl::TSpeedButton* arrow = Button(panel, c.arrow);
    driver_.Click(*arrow);
    ASSERT_EQ(driver_.Popups().size(), 1u);
    EXPECT_EQ(driver_.Popups()[0].Menu, reinterpret_cast<vcl::TPopupMenu*>(arrow->Tag()));
    // The popup is aligned with the main button's left edge, not the arrow's. For "Tools" that is
    // 22 rather than 44, so X is 100 + 30 + 22 = 152 and Y is 50 + 5 + 22 = 77.
    vcl::TPoint below = panel->ClientToScreen({c.mainLeft, 22});
    EXPECT_EQ(driver_.Popups()[0].X, below.X) << c.pick;
    EXPECT_EQ(driver_.Popups()[0].Y, below.Y);
    EXPECT_EQ(below.X, 100 + 30 + c.mainLeft) << "host without frame at (100, 50)";
    EXPECT_EQ(below.Y, 50 + 5 + 22);
    EXPECT_TRUE(driver_.PickPopupItem(c.pick));
    EXPECT_EQ(clicked_.back(), c.function);
  }
}

TEST_F(ScriptToolBar, ArrowPopupsAreDrawnLikeTheMenus) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  auto* popup = reinterpret_cast<vcl::TPopupMenu*>(Button(panel, 2)->Tag());
  vcl::TMenuSurface drawn = popup->Render();
  // The same popup is rendered a second time without owner drawing, as a measure for the width:
  // the owner-drawn one is 30 pixels wider.
  popup->SetOwnerDraw(false);
  vcl::TMenuSurface plain = popup->Render();
  EXPECT_EQ(drawn.Bitmap.Width(), plain.Bitmap.Width() + 30);
  // Entry 1 is the separator. Its line is black at x = 28, while x = 10 still shows the coloured
  // strip at the left; in the entry above, x = 25 is already white.
  vcl::TRect line = drawn.Entries.at(1).Rect;
  EXPECT_EQ(drawn.Bitmap.Pixel(28, line.Top + 1), vcl::clBlack);
  EXPECT_EQ(drawn.Bitmap.Pixel(10, line.Top + 1), 0xFFE0E0);
  EXPECT_EQ(drawn.Bitmap.Pixel(25, drawn.Entries.at(0).Rect.Top + 1), 0xFFFFFF);
}

// The arrow: a black triangle, rows of 7, 5, 3 and 1 pixels, on a face that
// shows through (the glyph's white is transparent).
TEST_F(ScriptToolBar, TheArrowGlyphIsABlackTriangleOnTheButtonFace) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  vcl::TSpeedButton* arrow = Button(panel, 2);
  vcl::TBitmap& glyph = arrow->Glyph();
  ASSERT_EQ(glyph.Width(), 8);
  ASSERT_EQ(glyph.Height(), 8);
  EXPECT_TRUE(glyph.Transparent());
  EXPECT_EQ(glyph.TransparentColor(), vcl::clWhite);

  // Moves the mouse off the buttons, since a flat button under the mouse draws a frame that would
  // disturb the pixels.
  driver_.MoveMouse(*host_, vcl::TPoint{300, 50});
  TColor face = vcl::ColorToRGB(panel->Color());
  // On a white face a transparent white pixel and a painted one would look the same, and the test
  // would prove nothing.
  ASSERT_NE(face, vcl::clWhite);
  // The glyph is centred: its top-left at (1, 7) in the 10 x 22 button.
  const int gx = 1, gy = 7;
  for (int y = 0; y < 8; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) {
      TColor p = driver_.Pixel(*arrow, gx + x, gy + y);
      // Any colour that is neither black nor the face becomes "?" and shows in the failed row.
      row += p == vcl::clBlack ? '#' : p == face ? '.' : '?';
    }
    const char* want[] = {"........", "........", "........", "#######.",
                          ".#####..", "..###...", "...#....", "........"};
    EXPECT_EQ(row, want[y]) << "row " << y;
  }
}

// A flat button without a picture still shows: as much of its caption as its
// face holds, inside the button; a button with a picture shows the picture only.
TEST_F(ScriptToolBar, AButtonWithoutAGlyphShowsItsCaption) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  driver_.MoveMouse(*host_, vcl::TPoint{300, 50});
  // Counts the pixels of one exact colour on a button, which shows whether text was drawn without
  // depending on the letters' shapes.
  auto inked = [&](vcl::TSpeedButton* b, TColor ink) {
    int n = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) n += driver_.Pixel(*b, x, y) == ink;
    return n;
  };
  vcl::TSpeedButton* print = Button(panel, 3);
  ASSERT_TRUE(print->Glyph().Empty());
  EXPECT_GT(inked(print, vcl::ColorToRGB(vcl::clBtnText)), 10) << "caption text on the face";
  EXPECT_EQ(print->Caption(), "") << "the button itself keeps no caption";
  EXPECT_EQ(print->Width(), 22);
  vcl::TSpeedButton* save = Button(panel, 0);
  EXPECT_EQ(inked(save, vcl::ColorToRGB(vcl::clBtnText)), 0) << "a glyph button draws no text";
  EXPECT_GT(inked(save, kRed), 0);
  // The text stays inside its own button: the arrow beside "Tools" is untouched.
  EXPECT_EQ(inked(Button(panel, 2), vcl::ColorToRGB(vcl::clBtnText)), 16) << "the arrow's triangle alone";
}

TEST_F(ScriptToolBar, RebuildingAPanelReplacesItsButtons) {
  auto menu = MakeMenu(SampleBar());
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  auto small = MakeMenu({"Small", {{"One", "", "OnOne"}}});
  EXPECT_EQ(small->BuildToolBar(host_.get(), panel, onClick_), panel);
  ASSERT_EQ(panel->ControlCount(), 1);
  // The panel owns its buttons and an arrow owns its popup, so freeing the buttons takes the
  // popups along and one component remains.
  EXPECT_EQ(panel->ComponentCount(), 1) << "old buttons and their popups are freed";
  EXPECT_EQ(panel->Width(), 22);
  driver_.Click(*Button(panel, 0));
  EXPECT_EQ(clicked_, std::vector<AnsiString>{"OnOne"});

  // Without a host the given panel is rebuilt where it is; with neither, nothing.
  EXPECT_EQ(menu->BuildToolBar(nullptr, panel, onClick_), panel);
  EXPECT_EQ(panel->Parent(), host_.get());
  EXPECT_EQ(panel->ControlCount(), 6);
  EXPECT_EQ(menu->BuildToolBar(nullptr, nullptr, onClick_), nullptr);

  int panels = host_->ComponentCount();
  menu->BuildToolBar(host_.get(), nullptr, onClick_);
  EXPECT_EQ(host_->ComponentCount(), panels + 1) << "no panel given: a new one";
}

TEST_F(ScriptToolBar, ButtonsKeepTheirItemAliveUntilTheyAreFreed) {
  auto menus = com::MakeCom<TMapMenus>();
  menus->Add();
  TMapMenu* menu = menus->GetMenu(0);
  menu->AddItem("Kept");
  menu->GetItem(0)->Function = "OnKept";
  // This extra reference keeps the item readable to the end, so its count can be checked after the
  // menu and the buttons have let go.
  com::ComPtr<TMapMenuItem> watch(menu->GetItem(0));
  vcl::TPanel* panel = menu->BuildToolBar(host_.get(), nullptr, onClick_);
  // Three holders: watch, the menu and the button.
  EXPECT_EQ(watch->RefCount(), 3);
  // Takes the menu's reference away; the raw menu pointer must not be used after this. The
  // button's own reference keeps the item alive for the click below.
  menus->Delete(0);  // as a project reload does
  EXPECT_EQ(watch->RefCount(), 2);
  driver_.Click(*Button(panel, 0));
  EXPECT_EQ(clicked_, std::vector<AnsiString>{"OnKept"});
  host_->DestroyComponents();
  EXPECT_EQ(watch->RefCount(), 1);
}

// A click whose procedure rebuilds the tool bar, or frees every panel of the
// host as a new script run does, frees its own button: only after the click.
TEST_F(ScriptToolBar, AClickThatRebuildsItsOwnToolBarFreesTheButtonAfterwards) {
  auto menu = MakeMenu(SampleBar());
  // Item 2 is "Print", which stands at index 3 of the panel because the arrow of "Tools" comes
  // before it.
  com::ComPtr<TMapMenuItem> watch(menu->GetItem(2));
  vcl::TPanel* panel = nullptr;
  struct Case {
    const char* what;
    bool freeHost;
  } cases[] = {{"rebuild into the panel", false}, {"free the host's panels", true}};
  for (const Case& c : cases) {
    int during = 0;
    AnsiString seen;
    // The handler hands itself to the new tool bar, so it captures by reference and must outlive
    // the clicks.
    TMenuClickEvent handler = [&](vcl::TObject* sender) {
      if (c.freeHost) host_->DestroyComponents();
      // Once the host's components are destroyed the old panel pointer is dead, so null is passed
      // and a new panel is built.
      panel = menu->BuildToolBar(host_.get(), c.freeHost ? nullptr : panel, handler);
      during = watch->RefCount();
      // Reads the sender after its panel was rebuilt or freed, which works as long as the clicked
      // button lasts until the click is over.
      seen = SourceOf(sender)->Function + "/" + static_cast<vcl::TControl*>(sender)->Hint();
    };
    // Clears the panel of the previous case, whose button would otherwise still hold a reference
    // and spoil the count of 3.
    host_->DestroyComponents();
    panel = menu->BuildToolBar(host_.get(), nullptr, handler);
    ASSERT_EQ(watch->RefCount(), 3) << c.what;
    driver_.Click(*Button(panel, 3));
    EXPECT_EQ(seen, "OnPrint/Print") << c.what;
    // During the click the holders are watch, the menu, the new button and the old one still
    // waiting to be freed. Afterwards the old one is gone and the count is back to 3.
    EXPECT_EQ(during, 4) << c.what;
    EXPECT_EQ(watch->RefCount(), 3) << c.what;
    EXPECT_EQ(host_->ComponentCount(), 1) << c.what;
    EXPECT_EQ(panel->ControlCount(), 6) << c.what;
  }
}
}  // namespace
}  // namespace menusui
