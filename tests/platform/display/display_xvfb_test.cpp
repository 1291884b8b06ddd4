// The display backend in real windows: the demo program runs on a private
// Xvfb; the screen is read back with ImageMagick's import, input comes from
// xdotool, and the close request is the window manager's WM_DELETE_WINDOW.
// No window manager runs there, so the forms show the frames they paint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/vcl/Graphics.h"
#include "tests/support/Support.h"
#include "tests/platform/display/XSession.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr vcl::TColor kFormColor = 0x00C08040;  // as the demo paints them
constexpr vcl::TColor kPanelColor = 0x000000C0;
constexpr milliseconds kStep{15000};  // generous: the machine may be loaded

struct Point {
  int x = 0, y = 0;
};

class DisplayDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps installs it)";
    x_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(x_->Running()) << "Xvfb did not start";
    client_ = std::make_unique<XClient>(*x_);
    ASSERT_TRUE(client_->Open());
    if (Managed()) client_->PretendWindowManager();
    journal_ = dir_.File("journal.jsonl");
    demo_ = std::make_unique<Process>(std::vector<std::string>{NUVO_DISPLAY_DEMO},
                                      std::vector<std::string>{x_->Env(), "NUVO_DISPLAY=sdl",
                                                               "NUVO_MSGBOX_JOURNAL=" + journal_},
                                      true);
    ASSERT_TRUE(demo_->Started());
    ASSERT_TRUE(demo_->WaitLine("ready", kStep)) << "the demo did not start";
    for (const std::string& line : demo_->Seen()) {
      std::istringstream in(line);
      std::string at, name;
      Point p;
      if (in >> at >> name >> p.x >> p.y && at == "at") places_[name] = p;
    }
    ASSERT_TRUE(Eventually([&] { return (main_ = client_->Find("Nuvo display demo")) != 0; }))
        << "no main window on the display";
    // The first paint has reached the screen once the panel shows in its colour.
    ASSERT_TRUE(ScreenShows(places_["Panel1"], kPanelColor)) << "the main window was never painted: " << shot_;
  }

  // Whether the display announces a window manager (which then draws the frames).
  virtual bool Managed() const { return false; }

  void TearDown() override {
    if (demo_ && HasFailure()) {
      if (auto code = demo_->Wait(milliseconds(0))) std::fprintf(stderr, "the demo had ended, exit code %d\n", *code);
      std::string said;
      for (const std::string& line : demo_->Seen()) said += "  " + line + "\n";
      std::fprintf(stderr, "the demo said:\n%s", said.c_str());
    }
    if (demo_) demo_->Stop();
    client_.reset();
    // The last screenshot of a failed test outlives the test's folder.
    if (HasFailure() && !shot_.empty() && std::filesystem::exists(shot_)) {
      auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      auto kept = std::filesystem::temp_directory_path() / (std::string("nuvo-display-") + info->name() + ".png");
      std::error_code ec;
      std::filesystem::copy_file(shot_, kept, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::fprintf(stderr, "last screenshot kept: %s\n", kept.c_str());
    }
  }

  bool Shoot() {
    shot_ = dir_.File("screen" + std::to_string(++shots_) + ".png");
    return Screenshot(*x_, shot_, screen_);
  }

  // Polls screenshots until the pixel has the colour.
  bool ScreenShows(Point p, vcl::TColor color) {
    return Eventually([&] { return Shoot() && Near(screen_.Pixel(p.x, p.y), color); });
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto [code, out] = xsession::Run(*x_, args);
    ASSERT_EQ(code, 0) << out;
  }

  // A Russian layout's letters that the tests type, on keys of their own.
  void AddCyrillicKeys() {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const char* l : {"pe", "er", "i", "ve", "ie", "te", "ka", "es"}) {
      std::string lower = l, upper;
      for (char c : lower) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      keys.emplace_back("Cyrillic_" + lower, "Cyrillic_" + upper);
    }
    ASSERT_TRUE(client_->AddKeys(keys));
  }

  void Click(Point p) { Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }

  std::string Journal() {
    std::ifstream in(journal_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Waits until a message box named caption is on the screen.
  void WaitForBox(const std::string& caption) {
    Window box = 0;
    ASSERT_TRUE(Eventually([&] { return (box = client_->Find(caption)) != 0; })) << "no message box";
    auto g = client_->GeometryOf(box);
    ASSERT_TRUE(g);
    Point inside{g->x + 6, g->y + 3 + 19 + 4};
    ASSERT_TRUE(ScreenShows(inside, vcl::ColorToRGB(vcl::clBtnFace))) << "the box is not on the screen: " << shot_;
  }

  // Enter on the lit menu item runs it: its box comes, Enter answers it, and
  // the journal has the item's box answered with 1.
  void EnterRunsTheItemAndEnterAnswersItsBox() {
    Xdotool({"key", "Return"});
    WaitForBox("Nuvo demo");
    Xdotool({"key", "Return"});
    EXPECT_TRUE(Eventually([&] {
      std::string j = Journal();
      return j.find("\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E") != std::string::npos && j.find("\"result\":1") != std::string::npos;
    })) << Journal();  // "меню"
  }

  // Clicks the one button of an open message box named caption.
  void ClickBoxButton(const std::string& caption) {
    Window box = 0;
    ASSERT_TRUE(Eventually([&] { return (box = client_->Find(caption)) != 0; })) << "no message box";
    auto g = client_->GeometryOf(box);
    ASSERT_TRUE(g);
    // A dialog's frame is 3 pixels wide under a caption of 19.
    Point inside{g->x + 6, g->y + 3 + 19 + 4};
    ASSERT_TRUE(ScreenShows(inside, vcl::ColorToRGB(vcl::clBtnFace))) << "the box is not on the screen: " << shot_;
    // The box's buttons sit centred, 16 pixels above its client area's bottom.
    Click({g->x + g->width / 2, g->y + g->height - 3 - 16 - 11});
  }

  testsupport::TempDir dir_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Process> demo_;
  std::unique_ptr<XClient> client_;
  std::map<std::string, Point> places_;
  std::string journal_;
  Window main_ = 0;
  vcl::TBitmap screen_;
  std::string shot_;
  int shots_ = 0;
};

TEST_F(DisplayDemo, TheMainWindowShowsItsMenuControlsAndCaption) {
  Point edit = places_["Edit1"], menu = places_["Menu"];
  ASSERT_TRUE(Shoot());
  EXPECT_TRUE(Near(screen_.Pixel(edit.x, edit.y), vcl::ColorToRGB(vcl::clWindow))) << shot_;
  // The form's own colour between the controls, the menu bar's above them.
  EXPECT_TRUE(Near(screen_.Pixel(edit.x, edit.y + 20), kFormColor)) << shot_;
  EXPECT_TRUE(Near(screen_.Pixel(menu.x + 300, menu.y), vcl::ColorToRGB(vcl::clMenu))) << shot_;
  // The menu's caption is drawn in the bar: some dark pixels where "Файл" stands.
  int dark = 0;
  for (int dx = -10; dx < 20; ++dx)
    for (int dy = -5; dy <= 5; ++dy)
      if ((screen_.Pixel(menu.x + dx, menu.y + dy) & 0xFFFFFF) < 0x404040) ++dark;
  EXPECT_GT(dark, 5) << shot_;
  // The caption the form paints, active.
  Point caption = places_["Caption"];
  EXPECT_TRUE(Near(screen_.Pixel(caption.x + 200, caption.y), vcl::ColorToRGB(vcl::clActiveCaption))) << shot_;
  // The screen's size comes from the display (Xvfb has no panels: the work area is all of it).
  bool screenLine = false;
  for (const std::string& line : demo_->Seen()) screenLine = screenLine || line == "screen 800 600 work 800 600";
  EXPECT_TRUE(screenLine);
  // The caption reaches the window system in UTF-8, Cyrillic included.
  EXPECT_NE(client_->Find("Nuvo display demo \xE2\x80\x94 \xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE"), 0u);
}

TEST_F(DisplayDemo, AClickReachesTheButtonAndItsMessageBoxShows) {
  Click(places_["Button1"]);
  ASSERT_TRUE(demo_->WaitLine("click Button1", kStep));
  ClickBoxButton("Nuvo demo");
  ASSERT_TRUE(demo_->WaitLine("box closed", kStep));
  std::string journal = Journal();
  EXPECT_NE(journal.find("\"caption\":\"Nuvo demo\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("\xD0\x9A\xD0\xBD\xD0\xBE\xD0\xBF\xD0\xBA\xD0\xB0"), std::string::npos) << journal;  // "Кнопка"
  EXPECT_NE(journal.find("\"result\":1"), std::string::npos) << journal;
}

// Two quick presses 25 pixels apart are two clicks, not a double-click (SDL
// would count them as one); two on one spot are a double-click.
TEST_F(DisplayDemo, QuickPressesApartAreTwoClicksAndOnOneSpotADoubleClick) {
  Point memo = places_["Memo1"];
  Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y - 30), "click", "1", "mousemove",
           std::to_string(memo.x), std::to_string(memo.y - 5), "click", "1"});
  Click(places_["Button1"]);
  ASSERT_TRUE(demo_->WaitLine("click Button1", kStep));
  ClickBoxButton("Nuvo demo");
  ASSERT_TRUE(demo_->WaitLine("box closed", kStep));
  for (const std::string& line : demo_->Seen()) EXPECT_NE(line, "dblclick Memo1") << "presses apart made one";
  Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y), "click", "--repeat", "2", "1"});
  EXPECT_TRUE(demo_->WaitLine("dblclick Memo1", kStep));
}

TEST_F(DisplayDemo, CyrillicTypedIntoTheEditArrivesAsItsText) {
  AddCyrillicKeys();
  Click(places_["Edit1"]);
  Xdotool({"type", "--delay", "20", "Abc \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"});  // "Привет"
  EXPECT_TRUE(demo_->WaitLine("edit Abc \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", kStep));
}

TEST_F(DisplayDemo, DoubleClicksAndTheWheelReachTheMemo) {
  Point memo = places_["Memo1"];
  Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y), "click", "--repeat", "2", "--delay", "40", "1"});
  EXPECT_TRUE(demo_->WaitLine("dblclick Memo1", kStep));
  Xdotool({"click", "5"});  // a notch towards the user
  EXPECT_TRUE(demo_->WaitLine("wheel -120", kStep));
  Xdotool({"click", "4"});
  EXPECT_TRUE(demo_->WaitLine("wheel 120", kStep));
}

TEST_F(DisplayDemo, ShiftSelectsInTheEditAndTheClipboardCarriesTheSelection) {
  AddCyrillicKeys();
  Click(places_["Edit1"]);
  Xdotool({"type", "--delay", "20", "\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82"});  // "Текст"
  ASSERT_TRUE(demo_->WaitLine("edit \xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82", kStep));
  // The last two letters, cut.
  Xdotool({"key", "--delay", "30", "shift+Left", "shift+Left", "ctrl+x"});
  ASSERT_TRUE(demo_->WaitLine("edit \xD0\xA2\xD0\xB5\xD0\xBA", kStep));  // "Тек"
  Click(places_["Memo1"]);
  Xdotool({"key", "ctrl+v"});
  ASSERT_TRUE(demo_->WaitLine("memo \xD1\x81\xD1\x82", kStep));  // "ст"
  // What is left of the edit, taken from its end back to its start, goes after it.
  Click(places_["Edit1"]);
  Xdotool({"key", "--delay", "30", "End", "shift+Home", "ctrl+c"});
  Click(places_["Memo1"]);
  Xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(demo_->WaitLine("memo \xD1\x81\xD1\x82\xD0\xA2\xD0\xB5\xD0\xBA", kStep));  // "стТек"
}

TEST_F(DisplayDemo, AltSelectsTheMenuBarTheArrowsOpenItAndEnterAnswersTheBox) {
  Point menu = places_["Menu"];
  Point barItem{menu.x - 10, menu.y}, firstItem{menu.x - 8, menu.y + 20};
  Xdotool({"key", "alt"});
  ASSERT_TRUE(ScreenShows(barItem, vcl::ColorToRGB(vcl::clHighlight))) << "the first bar item is not lit: " << shot_;
  Xdotool({"key", "Down"});
  ASSERT_TRUE(ScreenShows(firstItem, vcl::ColorToRGB(vcl::clHighlight))) << "no drop-down lit at its first item: " << shot_;
  EnterRunsTheItemAndEnterAnswersItsBox();
  EXPECT_TRUE(Eventually([&] { return client_->Find("Nuvo demo") == 0; })) << "the box stayed";
}

TEST_F(DisplayDemo, EscapeClosesAClickedDropDownALevelAtATime) {
  Point menu = places_["Menu"];
  Point barItem{menu.x - 10, menu.y}, firstItem{menu.x - 8, menu.y + 20};
  Click(menu);
  ASSERT_TRUE(ScreenShows(firstItem, vcl::ColorToRGB(vcl::clMenu))) << "no drop-down: " << shot_;
  Xdotool({"key", "Down"});
  ASSERT_TRUE(ScreenShows(firstItem, vcl::ColorToRGB(vcl::clHighlight))) << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(ScreenShows(firstItem, kFormColor)) << "the drop-down stayed: " << shot_;
  ASSERT_TRUE(ScreenShows(barItem, vcl::ColorToRGB(vcl::clHighlight))) << "the bar item is not lit: " << shot_;
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(ScreenShows(barItem, vcl::ColorToRGB(vcl::clMenu))) << "the bar stayed lit: " << shot_;
}

TEST_F(DisplayDemo, F10AndAltLetterOpenTheBarAndEscapeAnswersTheBox) {
  Point menu = places_["Menu"], help = places_["Menu2"];
  Point barItem{menu.x - 10, menu.y};
  Xdotool({"key", "F10"});
  ASSERT_TRUE(ScreenShows(barItem, vcl::ColorToRGB(vcl::clHighlight))) << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(ScreenShows(barItem, vcl::ColorToRGB(vcl::clMenu))) << "Escape left the bar lit: " << shot_;
  // "&Справка": С lies on the C key of a Russian keyboard.
  Xdotool({"key", "alt+c"});
  ASSERT_TRUE(ScreenShows({help.x - 8, help.y + 20}, vcl::ColorToRGB(vcl::clHighlight))) << shot_;
  Xdotool({"key", "Return"});
  WaitForBox("Nuvo demo");
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(Eventually([&] {
    std::string j = Journal();
    return j.find("\xD0\x9E \xD0\xBF\xD1\x80\xD0\xBE") != std::string::npos && j.find("\"result\":1") != std::string::npos;
  })) << Journal();  // "О про", answered OK: the only button
  EXPECT_TRUE(Eventually([&] { return client_->Find("Nuvo demo") == 0; })) << "the box stayed";
}

// A menu opened while Alt and the letter are still held: no window of a menu
// may take the keyboard from the form, else the held keys are replayed on the
// way (released, pressed again) and the Alt let go afterwards closes the menu.
class HeldAltMenu : public DisplayDemo {
 protected:
  // "&Файл": Ф lies on the A key of a Russian keyboard; its first item is lit.
  void OpenFileMenuHoldingAlt() {
    ASSERT_TRUE(Eventually([&] { return client_->Focus() == main_; })) << "the form never had the keyboard";
    Xdotool({"keydown", "alt"});
    Xdotool({"keydown", "a"});
    ASSERT_TRUE(ScreenShows(FirstItem(), vcl::ColorToRGB(vcl::clHighlight))) << "no drop-down by Alt+A: " << shot_;
    EXPECT_EQ(client_->Focus(), main_) << "the drop-down's window took the keyboard";
    Xdotool({"keyup", "a"});
    Xdotool({"keyup", "alt"});
  }
  Point BarItem() { return {places_["Menu"].x - 10, places_["Menu"].y}; }
  Point FirstItem() { return {places_["Menu"].x - 8, places_["Menu"].y + 20}; }
};

TEST_F(HeldAltMenu, ItStaysOpenAndTheArrowsAndEnterPick) {
  OpenFileMenuHoldingAlt();
  // Down moves the light off the first item inside the drop-down still open,
  // Up brings it back, Enter runs "Привет", whose box Enter answers.
  Xdotool({"key", "Down"});
  ASSERT_TRUE(ScreenShows(FirstItem(), vcl::ColorToRGB(vcl::clMenu))) << "the drop-down closed: " << shot_;
  Xdotool({"key", "Up"});
  ASSERT_TRUE(ScreenShows(FirstItem(), vcl::ColorToRGB(vcl::clHighlight))) << shot_;
  EXPECT_EQ(client_->Focus(), main_);
  EnterRunsTheItemAndEnterAnswersItsBox();
  // The keyboard is the form's again once the box went: Alt lights the bar.
  EXPECT_TRUE(Eventually([&] { return client_->Find("Nuvo demo") == 0; })) << "the box stayed";
  EXPECT_TRUE(Eventually([&] { return client_->Focus() == main_; })) << "the keyboard did not come back";
  Xdotool({"key", "alt"});
  EXPECT_TRUE(ScreenShows(BarItem(), vcl::ColorToRGB(vcl::clHighlight))) << shot_;
}

TEST_F(HeldAltMenu, EscapeClosesItALevelAtATime) {
  OpenFileMenuHoldingAlt();
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(ScreenShows(FirstItem(), kFormColor)) << "the drop-down stayed: " << shot_;
  ASSERT_TRUE(ScreenShows(BarItem(), vcl::ColorToRGB(vcl::clHighlight))) << "the bar item is not lit: " << shot_;
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(ScreenShows(BarItem(), vcl::ColorToRGB(vcl::clMenu))) << "the bar stayed lit: " << shot_;
  EXPECT_EQ(client_->Focus(), main_);
}

TEST_F(DisplayDemo, ListsAndPopupsLeaveTheKeyboardWithTheirForm) {
  // A combo box's list, then the memo's popup menu, each with a key held down
  // (Shift) across its opening; the window that shows never takes the keyboard.
  Point combo = places_["Combo1"];
  ASSERT_TRUE(Eventually([&] { return client_->Focus() == main_; }));
  Xdotool({"keydown", "shift"});
  Click(combo);
  ASSERT_TRUE(ScreenShows({combo.x, combo.y + 30}, vcl::ColorToRGB(vcl::clWindow))) << shot_;
  EXPECT_EQ(client_->Focus(), main_) << "the list's window took the keyboard";
  Xdotool({"keyup", "shift"});
  Xdotool({"key", "--delay", "30", "Down", "Down", "Return"});
  EXPECT_TRUE(demo_->WaitLine("combo \xD0\x94\xD0\xB2\xD0\xB0", kStep));  // "Два"
  Point memo = places_["Memo1"];
  Xdotool({"keydown", "shift"});
  Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y), "click", "3"});
  ASSERT_TRUE(ScreenShows({memo.x + 10, memo.y + 8}, vcl::ColorToRGB(vcl::clMenu))) << "no popup: " << shot_;
  EXPECT_EQ(client_->Focus(), main_) << "the popup's window took the keyboard";
  Xdotool({"keyup", "shift"});
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(ScreenShows({memo.x + 10, memo.y + 8}, vcl::ColorToRGB(vcl::clWindow))) << "the popup stayed: " << shot_;
}

TEST_F(DisplayDemo, AnIdleProgramUsesNoProcessorTime) {
  // CPU time (clock ticks) over half a second of doing nothing: a loop that
  // polls would burn it all; waiting on the display's events spends none.
  auto ticks = [&] {
    std::ifstream in("/proc/" + std::to_string(demo_->Pid()) + "/stat");
    std::string field;
    long total = 0;
    for (int i = 1; i <= 15 && in >> field; ++i)
      if (i == 14 || i == 15) total += std::atol(field.c_str());
    return total;
  };
  std::this_thread::sleep_for(milliseconds(200));
  long before = ticks();
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_LE(ticks() - before, 2);
}

TEST_F(DisplayDemo, AMessagePostedFromAnotherThreadWakesTheIdleLoop) {
  Click(places_["Menu"]);
  Xdotool({"key", "--delay", "30", "Down", "Down", "Down", "Down", "Return"});
  EXPECT_TRUE(demo_->WaitLine("posted from a thread", kStep));
}

TEST_F(DisplayDemo, AMenuDropsDownAndItsItemRuns) {
  Point menu = places_["Menu"];
  Click(menu);
  // The drop-down lies over the form just under the bar: the form's colour goes.
  Point inDropDown{menu.x, menu.y + 20};
  ASSERT_TRUE(ScreenShows(inDropDown, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  Click(inDropDown);  // the first item
  ClickBoxButton("Nuvo demo");
  EXPECT_TRUE(Eventually([&] { return Journal().find("\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E") != std::string::npos; }))
      << Journal();  // "меню"
}

TEST_F(DisplayDemo, TheMouseOverTheBarMovesTheOpenDropDownToItsItem) {
  Point menu = places_["Menu"], help = places_["Menu2"];
  Click(menu);
  ASSERT_TRUE(ScreenShows({menu.x, menu.y + 20}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  Xdotool({"mousemove", std::to_string(help.x), std::to_string(help.y)});
  ASSERT_TRUE(ScreenShows({help.x, help.y + 20}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  EXPECT_TRUE(ScreenShows({menu.x - 8, menu.y + 20 + 30}, kFormColor)) << shot_;  // the first one went
  Click({help.x, help.y + 20});
  ClickBoxButton("Nuvo demo");
  EXPECT_TRUE(Eventually([&] { return Journal().find("\xD0\x9E \xD0\xBF\xD1\x80\xD0\xBE") != std::string::npos; }))
      << Journal();  // "О про"
}

TEST_F(DisplayDemo, AComboBoxListDropsDownAndAPickArrives) {
  Point combo = places_["Combo1"];
  Click(combo);
  // The list opens under the box; its second item is picked.
  Point second{combo.x, combo.y + 10 + 16 + 8};
  ASSERT_TRUE(ScreenShows({combo.x, combo.y + 30}, vcl::ColorToRGB(vcl::clWindow))) << shot_;
  Click(second);
  EXPECT_TRUE(demo_->WaitLine("combo \xD0\x94\xD0\xB2\xD0\xB0", kStep));  // "Два"
}

TEST_F(DisplayDemo, OpenMenusAndListsAreWorkedByKeys) {
  Point menu = places_["Menu"];
  Click(menu);
  ASSERT_TRUE(ScreenShows({menu.x, menu.y + 20}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  Xdotool({"key", "--delay", "30", "Down", "Return"});
  ClickBoxButton("Nuvo demo");
  EXPECT_TRUE(Eventually([&] { return Journal().find("\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E") != std::string::npos; }))
      << Journal();
  Point combo = places_["Combo1"];
  Click(combo);
  ASSERT_TRUE(ScreenShows({combo.x, combo.y + 30}, vcl::ColorToRGB(vcl::clWindow))) << shot_;
  Xdotool({"key", "--delay", "30", "Down", "Down", "Down", "Up", "Return"});
  EXPECT_TRUE(demo_->WaitLine("combo \xD0\x94\xD0\xB2\xD0\xB0", kStep));  // "Два"
}

TEST_F(DisplayDemo, AWindowComesAndGoesWithItsFormAndStaysOnTop) {
  Click(places_["Menu"]);
  Xdotool({"key", "--delay", "30", "Down", "Down", "Return"});
  ASSERT_TRUE(demo_->WaitLine("second shown", kStep));
  Window second = 0;
  ASSERT_TRUE(Eventually([&] { return (second = client_->Find("\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB5")) != 0; }));
  Point inSecond{300 + 100, 200 + 4 + 19 + 40};
  ASSERT_TRUE(ScreenShows(inSecond, vcl::clYellow)) << shot_;
  // The main form taken to the front stays under the stay-on-top one.
  Click(places_["Edit1"]);
  Xdotool({"type", "x"});
  ASSERT_TRUE(demo_->WaitLine("edit x", kStep));
  ASSERT_TRUE(Shoot());
  EXPECT_TRUE(Near(screen_.Pixel(inSecond.x, inSecond.y), vcl::clYellow)) << shot_;
  // Closed by the window manager's request: the form is freed, its window goes.
  ASSERT_TRUE(client_->SendDeleteWindow(second));
  EXPECT_TRUE(demo_->WaitLine("second freed", kStep));
  EXPECT_TRUE(Eventually([&] { return client_->Find("\xD0\x92\xD1\x82\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB5") == 0; }));
  EXPECT_TRUE(ScreenShows(inSecond, kFormColor)) << shot_;
  EXPECT_FALSE(demo_->Wait(milliseconds(100)));  // the program goes on
}

TEST_F(DisplayDemo, AModalFormDisablesItsOwner) {
  Click(places_["Menu"]);
  Xdotool({"key", "--delay", "30", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(demo_->WaitLine("modal shown", kStep));
  ASSERT_TRUE(ScreenShows({250, 180}, vcl::clLime)) << shot_;
  // The owner takes neither clicks nor the close request meanwhile.
  Click(places_["Button1"]);
  ASSERT_TRUE(client_->SendDeleteWindow(main_));
  EXPECT_FALSE(demo_->WaitLine("click Button1", milliseconds(500)));
  EXPECT_FALSE(demo_->WaitLine("closequery", milliseconds(100)));
  Click({250, 204});  // the modal form's OK
  EXPECT_TRUE(demo_->WaitLine("modal 1", kStep));
  Click(places_["Button1"]);
  EXPECT_TRUE(demo_->WaitLine("click Button1", kStep));
  ClickBoxButton("Nuvo demo");
  EXPECT_TRUE(demo_->WaitLine("box closed", kStep));
}

TEST_F(DisplayDemo, APopupMenuOpensAtTheMouseAndItsItemRuns) {
  Point memo = places_["Memo1"];
  Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y), "click", "3"});
  Point inPopup{memo.x + 10, memo.y + 8};
  ASSERT_TRUE(ScreenShows(inPopup, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  Click(inPopup);
  EXPECT_TRUE(demo_->WaitLine("popup cleared 1", kStep));
  EXPECT_TRUE(ScreenShows(inPopup, vcl::ColorToRGB(vcl::clWindow))) << shot_;
}

TEST_F(DisplayDemo, AnOpenPopupSurvivesItsItemsBeingMadeAnew) {
  int itemHeight = 0;
  for (const std::string& line : demo_->Seen())
    if (line.rfind("popup item ", 0) == 0) itemHeight = std::atoi(line.c_str() + 11);
  ASSERT_GT(itemHeight, 0);
  Point memo = places_["Memo1"];
  auto rclick = [&] { Xdotool({"mousemove", std::to_string(memo.x), std::to_string(memo.y), "click", "3"}); };
  rclick();
  Point third{memo.x + 10, memo.y + 1 + 2 * itemHeight + itemHeight / 2};
  ASSERT_TRUE(ScreenShows({memo.x + 10, memo.y + 8}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  Click(third);
  ASSERT_TRUE(demo_->WaitLine("popup rebuilding", kStep));
  rclick();
  ASSERT_TRUE(ScreenShows({memo.x + 10, memo.y + 8}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
  // The mouse rests on the first item while the items are replaced ten times a second.
  Xdotool({"mousemove", std::to_string(memo.x + 10), std::to_string(memo.y + 1 + 3)});
  std::this_thread::sleep_for(milliseconds(400));
  int seen = 0;
  while (auto line = demo_->WaitLine("popup generation ", milliseconds(30))) seen = std::atoi(line->c_str() + 17);
  ASSERT_GT(seen, 3);
  Click({memo.x + 10, memo.y + 1 + itemHeight / 2});
  auto cleared = demo_->WaitLine("popup cleared ", kStep);
  ASSERT_TRUE(cleared);
  // The item picked is one of the live ones, never one the menu showed before.
  EXPECT_GE(std::atoi(cleared->c_str() + 14), seen);
  EXPECT_FALSE(demo_->Wait(milliseconds(100)));  // still running
}

TEST_F(DisplayDemo, AResizeByTheUserReachesTheAnchors) {
  Xdotool({"windowsize", std::to_string(main_), "600", "400"});
  ASSERT_TRUE(demo_->WaitLine("size 592 354", kStep));
  auto moved = demo_->WaitLine("at Panel1", kStep);
  ASSERT_TRUE(moved);
  std::istringstream in(*moved);
  std::string at, name;
  Point p;
  in >> at >> name >> p.x >> p.y;
  EXPECT_GT(p.x, places_["Panel1"].x + 100);
  EXPECT_TRUE(ScreenShows(p, kPanelColor)) << shot_;
}

TEST_F(DisplayDemo, ADragOnTheCaptionMovesTheForm) {
  Point caption = places_["Caption"], panel = places_["Panel1"];
  // At a hand's pace: the press, two moves, the release.
  Xdotool({"mousemove", std::to_string(caption.x), std::to_string(caption.y), "mousedown", "1"});
  for (Point to : {Point{caption.x + 60, caption.y + 40}, Point{caption.x + 100, caption.y + 80}}) {
    std::this_thread::sleep_for(milliseconds(100));
    Xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)});
  }
  std::this_thread::sleep_for(milliseconds(100));
  Xdotool({"mouseup", "1"});
  EXPECT_TRUE(ScreenShows({panel.x + 100, panel.y + 80}, kPanelColor)) << shot_;
  // The black root shows where its caption was.
  EXPECT_TRUE(Near(screen_.Pixel(caption.x - 50, caption.y), 0)) << shot_;
}

TEST_F(DisplayDemo, TheCloseBoxGoesThroughTheFormsClosePath) {
  Click(places_["CloseBox"]);
  EXPECT_TRUE(demo_->WaitLine("closequery", kStep));
  EXPECT_TRUE(demo_->WaitLine("ended", kStep));
  EXPECT_EQ(demo_->Wait(kStep), std::optional<int>(0));
}

TEST_F(DisplayDemo, AServerThatGoesAwayEndsTheProgramWithoutACrash) {
  client_.reset();
  x_.reset();  // the X server ends
  EXPECT_EQ(demo_->Wait(kStep), std::optional<int>(1));
}

TEST_F(DisplayDemo, TheWindowManagersCloseRequestEndsTheProgramCleanly) {
  ASSERT_TRUE(client_->SendDeleteWindow(main_));
  EXPECT_TRUE(demo_->WaitLine("closequery", kStep));
  EXPECT_TRUE(demo_->WaitLine("ended", kStep));
  EXPECT_EQ(demo_->Wait(kStep), std::optional<int>(0));
}
// Under a window manager the windows show the menu bar and the client area;
// the frame and caption are the manager's. (The one here only says it runs.)
class ManagedDisplayDemo : public DisplayDemo {
 protected:
  bool Managed() const override { return true; }
};

TEST_F(ManagedDisplayDemo, TheWindowShowsTheMenuBarAndClientAreaWhereTheFormSaysTheyAre) {
  Point menu = places_["Menu"], caption = places_["Caption"];
  ASSERT_TRUE(Shoot());
  EXPECT_TRUE(Near(screen_.Pixel(menu.x + 300, menu.y), vcl::ColorToRGB(vcl::clMenu))) << shot_;
  EXPECT_TRUE(Near(screen_.Pixel(caption.x + 200, caption.y), 0)) << shot_;  // no caption of our own
  auto g = client_->GeometryOf(main_);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 40 + 4);  // the form's left plus its frame
  EXPECT_EQ(g->y, 40 + 4 + 19);  // below its frame and caption
  EXPECT_EQ(g->width, 480 - 8);
}

TEST_F(ManagedDisplayDemo, ClicksMenusAndResizesMapToTheForm) {
  Click(places_["Button1"]);
  ASSERT_TRUE(demo_->WaitLine("click Button1", kStep));
  Window box = 0;
  ASSERT_TRUE(Eventually([&] { return (box = client_->Find("Nuvo demo")) != 0; }));
  auto g = client_->GeometryOf(box);
  ASSERT_TRUE(g);
  Click({g->x + g->width / 2, g->y + g->height - 16 - 11});
  ASSERT_TRUE(demo_->WaitLine("box closed", kStep));
  Xdotool({"windowsize", std::to_string(main_), "600", "400"});
  EXPECT_TRUE(demo_->WaitLine("size 600 381", kStep));
  ASSERT_TRUE(client_->SendDeleteWindow(main_));
  EXPECT_TRUE(demo_->WaitLine("ended", kStep));
  EXPECT_EQ(demo_->Wait(kStep), std::optional<int>(0));
}

// scripts/with-display: a private server when asked (or when no display is
// set), the command's exit code, a screenshot of the screen as it ended.
TEST(WithDisplay, RunsTheCommandOnItsOwnServerAndPrintsTheScreenshot) {
  for (const char* tool : {"Xvfb", "import"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> command;
    int exitCode;
  };
  const Case cases[] = {
      {"a command that ends by itself", {"sh", "-c", "exit 3"}, 3},
      {"a program stopped when its time is up", {"--timeout", "2", "--", NUVO_DISPLAY_DEMO}, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string png = dir.File(std::string(c.name).substr(0, 6) + ".png");
    std::vector<std::string> argv{NUVO_SOURCE_DIR "/scripts/with-display", "--xvfb", "--screen", "640x480x24",
                                  "--screenshot", png};
    if (c.command.front() != "--timeout") argv.push_back("--");
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    Process run(argv, {"DISPLAY=", "NUVO_DISPLAY=sdl"}, true);
    ASSERT_TRUE(run.WaitLine(png, milliseconds(15000))) << "no screenshot path printed";
    EXPECT_EQ(run.Wait(milliseconds(10000)), std::optional<int>(c.exitCode));
    vcl::TBitmap shot;
    vcl::TFileStream in(png, vcl::fmOpenRead);
    vcl::LoadPng(in, shot);
    EXPECT_EQ(shot.Width(), 640);
    // The demo was on the screen: its panel shows where it said it was.
    for (const std::string& line : run.Seen()) {
      std::istringstream words(line);
      std::string at, name;
      Point p;
      if (words >> at >> name >> p.x >> p.y && name == "Panel1") {
        EXPECT_TRUE(Near(shot.Pixel(p.x, p.y), kPanelColor));
      }
    }
  }
}
}  // namespace
