// CTest resource lock: nuvo_blob_ports
// Nuvo on the example project in real windows on a private Xvfb, used as a
// person would: the screen read back with ImageMagick's import, the script's
// boxes answered and its form filled in with xdotool (Cyrillic typed through
// the keyboard), and the program closed by the window manager's
// WM_DELETE_WINDOW.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "examples/ExampleProjects.h"
#include "platform/vcl/Graphics.h"
#include "tests/platform/display/XSession.h"
#include "tests/support/Support.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr milliseconds kStep{20000};  // generous: the machine may be loaded
// Forms paint their own frames where no window manager runs.
constexpr int kFrame = 3, kCaption = 19;

struct Point {
  int x = 0, y = 0;
};

class NuvoOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps installs it)";
    x_ = std::make_unique<Xvfb>("1024x768x24");
    ASSERT_TRUE(x_->Running()) << "Xvfb did not start";
    client_ = std::make_unique<XClient>(*x_);
    ASSERT_TRUE(client_->Open());
    std::string folder = dir_.Path().string() + "/";
    for (auto [name, text] : {std::pair<const char*, std::string>{"example.vek", examples::ExampleScheme()},
                              {"second.vek", examples::SecondScheme()},
                              {"logo.txt", "blob bytes of the example\n"}})
      std::ofstream(folder + name, std::ios::binary) << text;
    project_ = folder + "Example.zsm";
    ASSERT_TRUE(examples::WriteNuvoProject(project_, examples::JScriptExample(folder)));
    journal_ = dir_.File("journal.jsonl");
  }

  void TearDown() override {
    if (nuvo_) nuvo_->Stop();
    if (HasFailure() && !shot_.empty()) {
      auto kept = std::filesystem::temp_directory_path() / "nuvo-on-a-display.png";
      std::error_code ec;
      std::filesystem::copy_file(shot_, kept, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::fprintf(stderr, "last screenshot kept: %s\njournal:\n%s\n", kept.c_str(), Journal().c_str());
    }
  }

  void Start() {
    nuvo_ = std::make_unique<Process>(
        std::vector<std::string>{NUVO_BINARY, "-script" + project_},
        std::vector<std::string>{x_->Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + dir_.File("registry.reg"),
                                 "NUVO_MSGBOX_JOURNAL=" + journal_, "APPDATA=" + dir_.File("appdata")},
        false);
    ASSERT_TRUE(nuvo_->Started());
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

  // A point of a top-level form's client area on the screen.
  Point ClientPoint(Window w, int x, int y) {
    auto g = client_->GeometryOf(w);
    return g ? Point{g->x + kFrame + x, g->y + kFrame + kCaption + y} : Point{};
  }

  // Answers the script's open box (its one button) once it shows on the screen.
  bool AnswerBox() {
    Window box = client_->Find("PalixScript");
    if (!box) return false;
    auto g = client_->GeometryOf(box);
    if (!g) return false;
    // The box's OK button sits centred, 16 pixels above its client area's bottom.
    Point button{g->x + g->width / 2, g->y + g->height - kFrame - 16 - 11};
    if (!Shoot() || !Near(screen_.Pixel(button.x, button.y), vcl::ColorToRGB(vcl::clBtnFace), 24)) return false;
    Click(button);
    return true;
  }

  // Answers boxes until the journal holds the text.
  bool AnswerUntil(const std::string& text) {
    return Eventually(
        [&] {
          if (Journal().find(text) != std::string::npos) return true;
          AnswerBox();
          return false;
        },
        kStep);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<Process> nuvo_;
  std::string project_, journal_, shot_;
  vcl::TBitmap screen_;
  int shots_ = 0;
};

TEST_F(NuvoOnADisplay, TheExampleRunsInRealWindowsAndEndsOnTheCloseRequest) {
  Start();
  // Main's boxes, the scheme's opening and the timer's one tick, each answered by a click.
  ASSERT_TRUE(AnswerUntil("Main: пример на JScript запущен")) << Journal();
  ASSERT_TRUE(AnswerUntil("Открыта схема: Пример схемы, страниц: 2")) << Journal();
  ASSERT_TRUE(AnswerUntil("Таймер: открыто схем 1")) << Journal();

  Window main = 0, form = 0;
  ASSERT_TRUE(Eventually([&] { return (main = client_->Find("Nuvo")) != 0; }, kStep)) << "no main window";
  ASSERT_TRUE(Eventually([&] { return (form = client_->Find("Приветствие")) != 0; }, kStep)) << "no script form";
  // The main window shows its menu bar and, below the tool bar, the scheme on its white page.
  Point menu = ClientPoint(main, 4, 4), scheme = ClientPoint(main, 12, 110);
  ASSERT_TRUE(Eventually([&] { return Shoot() && Near(screen_.Pixel(scheme.x, scheme.y), 0xFFFFFF); }, kStep))
      << "no scheme in the main window: " << shot_;
  EXPECT_TRUE(Near(screen_.Pixel(menu.x, menu.y), vcl::ColorToRGB(vcl::clBtnFace), 24)) << shot_;
  // The tool bar's row above the scheme shows the example's two glyphs.
  int inked = 0;
  for (int y = 30; y < 50; ++y)
    for (int x = 4; x < 50; ++x) {
      Point p = ClientPoint(main, x, y);
      inked += !Near(screen_.Pixel(p.x, p.y), vcl::ColorToRGB(vcl::clBtnFace), 24);
    }
  EXPECT_GT(inked, 40) << "no tool bar glyphs: " << shot_;

  // A Russian layout's letters on keys of their own: п р и в е т.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* l : {"pe", "er", "i", "ve", "ie", "te"}) {
    std::string lower = l, upper;
    for (char c : lower) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    keys.emplace_back("Cyrillic_" + lower, "Cyrillic_" + upper);
  }
  ASSERT_TRUE(client_->AddKeys(keys));
  // No window manager runs: the click alone gives the form the keyboard.
  Click(ClientPoint(form, 70 + 20, 8 + 11));  // the edit
  Xdotool({"type", "--delay", "30", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"});  // "привет"
  Click(ClientPoint(form, 70 + 50, 40 + 13));  // the button

  // The script's greeting shows on the screen before it is answered, and is journaled after.
  ASSERT_TRUE(Eventually([&] { return client_->Find("PalixScript") != 0; }, kStep)) << "no greeting box";
  ASSERT_TRUE(AnswerUntil("Привет, привет!")) << Journal();

  // After the box the keyboard is back: the edit takes more letters.
  Click(ClientPoint(form, 70 + 150, 8 + 11));  // the edit's end
  Xdotool({"key", "--delay", "30", "End", "exclam"});
  Click(ClientPoint(form, 70 + 50, 40 + 13));
  ASSERT_TRUE(AnswerUntil("Привет, привет!!")) << Journal();

  // The mouse resting on an object shows the hint the script gave it.
  Point t1 = ClientPoint(main, 57, 138);
  Xdotool({"mousemove", std::to_string(t1.x), std::to_string(t1.y)});
  ASSERT_TRUE(Eventually(
      [&] {
        return Shoot() && Near(screen_.Pixel(t1.x + 2, t1.y + 21), vcl::ColorToRGB(vcl::clInfoBk), 8);
      },
      kStep))
      << "no hint window under the mouse: " << shot_;

  // The owner-drawn menu bar by mouse and keys: a click drops "Файл" down,
  // Down lights its first item, Escape closes the drop-down and then lets go
  // of the bar; F10 selects the bar again.
  Point barItem = ClientPoint(main, 3, 9), firstItem = ClientPoint(main, 24, 23);
  auto shows = [&](Point p, vcl::TColor c) {
    return Eventually([&] { return Shoot() && Near(screen_.Pixel(p.x, p.y), c, 24); }, kStep);
  };
  const vcl::TColor litBar = 0xFFE0E0, litItem = 0xFF7070;
  Click(ClientPoint(main, 12, 9));
  ASSERT_TRUE(shows(firstItem, 0xFFFFFF)) << "no drop-down: " << shot_;
  Xdotool({"key", "Down"});
  ASSERT_TRUE(shows(firstItem, litItem)) << "Down lit no item: " << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(shows(barItem, litBar)) << "the bar item is not lit: " << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(shows(barItem, vcl::ColorToRGB(vcl::clBtnFace))) << "the bar stayed lit: " << shot_;
  Xdotool({"key", "F10"});
  ASSERT_TRUE(shows(barItem, litBar)) << "F10 lit nothing: " << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(shows(barItem, vcl::ColorToRGB(vcl::clBtnFace))) << shot_;

  ASSERT_TRUE(client_->SendDeleteWindow(main));
  std::optional<int> code;
  ASSERT_TRUE(Eventually(
      [&] {
        AnswerBox();  // a box the close may raise
        return (code = nuvo_->Wait(milliseconds(0))).has_value();
      },
      kStep))
      << "Nuvo did not end on the close request";
  EXPECT_EQ(*code, 0);
}

// Hints and drop-downs are windows of their own: none of them takes the X
// keyboard from the window that has it, even with a key held as it opens.
TEST_F(NuvoOnADisplay, HintsAndDropDownsLeaveTheKeyboardWhereItWas) {
  Start();
  ASSERT_TRUE(AnswerUntil("Main: пример на JScript запущен")) << Journal();
  ASSERT_TRUE(AnswerUntil("Открыта схема: Пример схемы, страниц: 2")) << Journal();
  ASSERT_TRUE(AnswerUntil("Таймер: открыто схем 1")) << Journal();
  Window main = 0;
  ASSERT_TRUE(Eventually([&] { return (main = client_->Find("Nuvo")) != 0; }, kStep)) << "no main window";
  Point scheme = ClientPoint(main, 12, 110);
  ASSERT_TRUE(Eventually([&] { return Shoot() && Near(screen_.Pixel(scheme.x, scheme.y), 0xFFFFFF); }, kStep))
      << "no scheme in the main window: " << shot_;
  // No window manager runs: a press on the tool bar's empty end gives the window the keyboard.
  Click(ClientPoint(main, 300, 45));
  ASSERT_TRUE(Eventually([&] { return client_->Focus() == main; }, kStep)) << "the main window never had the keyboard";

  Point t1 = ClientPoint(main, 57, 138);
  Xdotool({"mousemove", std::to_string(t1.x), std::to_string(t1.y)});
  ASSERT_TRUE(Eventually(
      [&] { return Shoot() && Near(screen_.Pixel(t1.x + 2, t1.y + 21), vcl::ColorToRGB(vcl::clInfoBk), 8); }, kStep))
      << "no hint window under the mouse: " << shot_;
  EXPECT_EQ(client_->Focus(), main) << "the hint took the keyboard";

  Point barItem = ClientPoint(main, 3, 9), firstItem = ClientPoint(main, 24, 23);
  auto shows = [&](Point p, vcl::TColor c) {
    return Eventually([&] { return Shoot() && Near(screen_.Pixel(p.x, p.y), c, 24); }, kStep);
  };
  const vcl::TColor litBar = 0xFFE0E0, litItem = 0xFF7070;
  Xdotool({"keydown", "shift"});
  Click(ClientPoint(main, 12, 9));
  ASSERT_TRUE(shows(firstItem, 0xFFFFFF)) << "no drop-down: " << shot_;
  EXPECT_EQ(client_->Focus(), main) << "the drop-down took the keyboard";
  Xdotool({"keyup", "shift"});
  // The drop-down still answers the keys after the held one went.
  Xdotool({"key", "Down"});
  ASSERT_TRUE(shows(firstItem, litItem)) << "Down lit no item: " << shot_;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(shows(barItem, litBar)) << "the bar item is not lit: " << shot_;
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(shows(barItem, vcl::ColorToRGB(vcl::clBtnFace))) << "the bar stayed lit: " << shot_;
}
}  // namespace
