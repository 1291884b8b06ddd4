// CTest resource lock: nuvo_blob_ports
// The host program on a private Xvfb, used as a person would: it registers
// and loads the plug-in through COM, the default script next to the host
// runs, the plug-in's entry in the menu bar pops up the script's main menu,
// whose item runs a script procedure, the settings page shows embedded in
// the host's settings window, document events reach the script and their
// out-values come back, and on the close request the plug-in is terminated
// and unloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/vcl/Graphics.h"
#include "platform/win/Paths.h"
#include "platform/win/Registry.h"
#include "runtime/settings/USettings.h"
#include "tests/dll/PluginHost.h"
#include "tests/platform/display/XSession.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr milliseconds kStep{20000};  // generous: the machine may be loaded
constexpr vcl::TColor kMenuFrame = 0x404040;

struct Point {
  int x = 0, y = 0;
};

class MapHostOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps installs it)";
    x_ = std::make_unique<Xvfb>("1024x768x24");
    ASSERT_TRUE(x_->Running()) << "Xvfb did not start";
    client_ = std::make_unique<XClient>(*x_);
    ASSERT_TRUE(client_->Open());
    // The host runs from a folder of its own: the default script is found next to it.
    host_ = dir_.File("MapHost");
    std::filesystem::copy_file(NUVO_MAPHOST_BINARY, host_);
    plugintest::WriteProject(
        dir_.File("default.zss"),
        {{"Main", "", "window.alert(\"Main: скрипт в хосте запущен\");"},
         {"Hello", "", "window.alert(\"Привет из главного меню\");"},
         {"OnDocOpened", "Doc", "window.alert(\"OnDocOpened: \" + Doc.Name);"},
         {"OnDocObjectShowHint", "Doc, Obj, Rec",
          "Rec.HintStr = \"Подсказка скрипта: \" + Rec.HintStr; Rec.CanShow = false;"},
         {"OnDocNavigate", "Doc, PageName, ViewIdent, Rec", "Rec.FileName = PageName + \".vek\"; Rec.Perform = false;"},
         {"OnDocPopup", "Doc, Rec", "return false;"}},
        {{"Привет", "Hello"}});
    std::ofstream(dir_.File("plan.vek")) << "a document\n";
    journal_ = dir_.File("journal.jsonl");
    registry_ = dir_.File("registry.reg");
  }

  void TearDown() override {
    if (host_process_) host_process_->Stop();
    if (HasFailure() && !shot_.empty()) {
      auto kept = std::filesystem::temp_directory_path() / "maphost-on-a-display.png";
      std::error_code ec;
      std::filesystem::copy_file(shot_, kept, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::fprintf(stderr, "last screenshot kept: %s\njournal:\n%s\n", kept.c_str(), Journal().c_str());
    }
  }

  std::string Journal() {
    std::ifstream in(journal_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Shoot() {
    shot_ = dir_.File("screen" + std::to_string(++shots_) + ".png");
    return Screenshot(*x_, shot_, screen_);
  }
  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto [code, out] = xsession::Run(*x_, args);
    ASSERT_EQ(code, 0) << out;
  }
  void Click(Point p) { Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }

  // Answers the script's open box (its one button) once it shows on the screen.
  bool AnswerBox() {
    Window box = client_->Find("PalixScript");
    if (!box) return false;
    auto g = client_->GeometryOf(box);
    if (!g) return false;
    Point button{g->x + g->width / 2, g->y + g->height - 3 - 16 - 11};
    if (!Shoot() || !Near(screen_.Pixel(button.x, button.y), vcl::ColorToRGB(vcl::clBtnFace), 24)) return false;
    Click(button);
    return true;
  }
  // Answers boxes until the journal holds the text.
  bool AnswerUntil(const std::string& text) {
    bool heard = Eventually(
        [&] {
          if (Journal().find(text) != std::string::npos) return true;
          AnswerBox();
          return false;
        },
        kStep);
    std::this_thread::sleep_for(milliseconds(500));
    return heard;
  }
  // The next report of the host beginning with prefix.
  std::string Line(const std::string& prefix) {
    std::optional<std::string> line = host_process_->WaitLine(prefix, kStep);
    return line ? *line : "<no line " + prefix + ">";
  }
  // The host's "at <what> <x> <y> ..." reports up to "ready": points on the screen.
  bool ReadPlaces() {
    for (;;) {
      std::optional<std::string> line = host_process_->WaitLine("", kStep);
      if (!line) return false;
      if (*line == "ready") return true;
      if (line->rfind("at ", 0) != 0) continue;
      std::istringstream in(line->substr(3));
      std::string kind, what;
      Point p;
      in >> kind;
      if (kind == "menu" || kind == "item") in >> what;
      in >> p.x >> p.y;
      places_[what.empty() ? kind : kind + " " + what] = p;
    }
  }
  Point At(const std::string& what) {
    auto it = places_.find(what);
    EXPECT_NE(it, places_.end()) << what;
    return it == places_.end() ? Point{} : it->second;
  }
  // Clicks a menu-bar item until its drop-down shows (its frame left of the
  // item's point, reported 21 pixels in): a click may meet a box just closing.
  bool DropDown(Point bar, Point item) {
    return Eventually(
        [&] {
          Click(bar);
          for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(milliseconds(200));
            if (Shoot() && Near(screen_.Pixel(item.x - 21, item.y), kMenuFrame, 16)) return true;
          }
          return false;
        },
        kStep);
  }
  std::string RegistryValue() {
    ::setenv("NUVO_REGISTRY", registry_.c_str(), 1);
    std::string v = text::AnsiToUtf8(ReadDefaultScriptPath());
    ::unsetenv("NUVO_REGISTRY");
    return v;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<Process> host_process_;
  std::string host_, journal_, registry_, shot_;
  vcl::TBitmap screen_;
  int shots_ = 0;
  std::map<std::string, Point> places_;
};

TEST_F(MapHostOnADisplay, LoadsThePluginRunsItsScriptAndUnloadsItOnClose) {
  host_process_ = std::make_unique<Process>(
      std::vector<std::string>{host_, "--register", NUVO_PLUGIN_FILE, dir_.File("plan.vek")},
      std::vector<std::string>{x_->Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + registry_,
                               "NUVO_MSGBOX_JOURNAL=" + journal_, "APPDATA=" + dir_.File("appdata")},
      true);
  ASSERT_TRUE(host_process_->Started());
  EXPECT_EQ(Line("registered"), "registered 0x00000000");
  EXPECT_EQ(Line("plugin loaded"), "plugin loaded yes");

  // The default script: the fallback next to the host, written back to the registry.
  ASSERT_TRUE(AnswerUntil("Main: скрипт в хосте запущен")) << Journal();
  EXPECT_EQ(Line("plugin initialized"), "plugin initialized 0x00000000 sinks 1");
  EXPECT_EQ(RegistryValue(), dir_.File("default.zss"));
  EXPECT_EQ(Line("plugin caption"), "plugin caption Поддержка скриптов");
  EXPECT_EQ(Line("plugin menu"), "plugin menu Поддержка скриптов items 1");
  // The document opened at the start reaches the script.
  ASSERT_TRUE(AnswerUntil("OnDocOpened: plan.vek")) << Journal();

  ASSERT_TRUE(ReadPlaces());
  Point pluginBar = At("menu 2");
  Point mainMenu = At("item 2.0");
  Point hintItem = At("item 1.5"), navigateItem = At("item 1.6"), popupItem = At("item 1.4");
  Point documentBar = At("menu 1"), fileBar = At("menu 0"), settingsItem = At("item 0.2");

  // The plug-in's entry in the menu bar, its item pops up the script main menu at the cursor.
  ASSERT_TRUE(DropDown(pluginBar, mainMenu)) << shot_;
  Click(mainMenu);
  EXPECT_EQ(Line("executed"), "executed 0 0x00000000");
  Point popup{mainMenu.x - 30, mainMenu.y - 5};
  ASSERT_TRUE(Eventually([&] { return Shoot() && Near(screen_.Pixel(popup.x, popup.y), kMenuFrame, 16); }, kStep))
      << "no script menu at the cursor: " << shot_;
  Click({popup.x + 20, popup.y + 9});
  ASSERT_TRUE(AnswerUntil("Привет из главного меню")) << Journal();
  ASSERT_TRUE(Eventually([&] { return client_->Find("PalixScript") == 0; }, kStep)) << "the box stays";

  // Document events with out-values: the script's answers come back to the host.
  ASSERT_TRUE(DropDown(documentBar, hintItem)) << shot_;
  Click(hintItem);
  EXPECT_EQ(Line("event OnDocObjectShowHint"),
            "event OnDocObjectShowHint HintStr=Подсказка скрипта: Подсказка хоста CanShow=false");
  ASSERT_TRUE(DropDown(documentBar, navigateItem)) << shot_;
  Click(navigateItem);
  EXPECT_EQ(Line("event OnDocNavigate"), "event OnDocNavigate FileName=Страница 2.vek Perform=false");
  ASSERT_TRUE(DropDown(documentBar, popupItem)) << shot_;
  Click(popupItem);
  EXPECT_EQ(Line("event OnDocPopup"), "event OnDocPopup Popup=false");

  // The settings page, embedded into the host's settings window.
  ASSERT_TRUE(DropDown(fileBar, settingsItem)) << shot_;
  Click(settingsItem);
  EXPECT_EQ(Line("settings page"), "settings page 0x00000000 embedded yes");
  Point ok;
  {
    std::istringstream in(Line("at settings-ok ").substr(15));
    in >> ok.x >> ok.y;
  }
  Window settings = 0;
  ASSERT_TRUE(Eventually([&] { return (settings = client_->Find("Настройки")) != 0; }, kStep)) << "no settings window";
  // The page's texts show inside the window's page area, above its buttons
  // (the area is an empty panel of the host's otherwise).
  auto pageInk = [&] {
    int dark = 0;
    for (int y = ok.y - 140; y < ok.y - 20; ++y)
      for (int x = ok.x - 209; x < ok.x + 113; ++x) dark += Near(screen_.Pixel(x, y), vcl::clBlack, 100) ? 1 : 0;
    return dark;
  };
  ASSERT_TRUE(Eventually([&] { return Shoot() && pageInk() > 30; }, kStep)) << "no page in the window: " << shot_;
  Click(ok);
  EXPECT_EQ(Line("settings applied"), "settings applied");
  EXPECT_EQ(RegistryValue(), dir_.File("default.zss"));

  // The close request: the plug-in is terminated, released and unloaded.
  Window main = client_->Find("MapHost");
  ASSERT_TRUE(main);
  ASSERT_TRUE(client_->SendDeleteWindow(main));
  EXPECT_EQ(Line("plugin terminated"), "plugin terminated 0x00000000");
  EXPECT_EQ(Line("plugin unloaded"), "plugin unloaded yes");
  EXPECT_EQ(Line("ended"), "ended");
  std::optional<int> code = host_process_->Wait(kStep);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}
}  // namespace
