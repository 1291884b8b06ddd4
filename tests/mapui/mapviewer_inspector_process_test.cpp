// The viewer program on a private Xvfb with its property window beside the
// view: a click on an object shows it there, its caption is typed into the
// value list with xdotool (Cyrillic through keys of a Russian layout) and
// Enter writes it into the live document. The viewer writes the shown
// object's block when it ends; a reader of this test's own checks the bytes.
// The View menu docks the layers window in the same column; the layer's name
// dialog and the property window's parameter dialog come from the dialogs
// module beside the program; File > Browse opens another document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "platform/vcl/Graphics.h"
#include "tests/platform/display/XSession.h"
#include "tests/support/MapFixtures.h"
#include "tests/support/Support.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr milliseconds kStep{20000};
// Forms paint their own frames where no window manager runs.
constexpr int kFrame = 3, kCaption = 19, kMenu = 19, kNavigators = 30;
constexpr int kStatus = 19;
// The inspector column right of the view, the layers window's share of it;
// in the tool windows, the tabs above the sheet, the sheet's inset, and the
// value list's rows and columns.
constexpr int kInspectorWidth = 220, kLayersHeight = 240, kTabs = 24, kSheetInset = 4, kRow = 18 + 1,
              kKeyColumn = 100;
// Menu items below the bar, and popup menu items below the mouse.
constexpr int kMenuItem = 19, kPopupItem = 19;

constexpr const char* kOldCaption = "Old caption";
constexpr const char* kName = "Pump house";

// One large cells object, all cells set, on the only page.
std::vector<uint8_t> OneObjectDocument(int& captionRow, vcl::TColor colour = 0x0000FF) {
  auto doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapObject& o = *layer.GetObject(layer.Add(otCells));
  o.SetPosition(0, 0);
  o.SetCellSize(600, 400);
  o.SetCellRect(0, 0, o.Width - 1, o.Height - 1);
  o.FloodFillCells(1, 1);
  o.SetColor(colour);
  o.Values().SetValue(1, kName);
  o.Values().SetValue(2, kOldCaption);
  // The list shows one row per value below the reserved ids, in their order.
  captionRow = 0;
  for (int i = 0, row = 0; i < o.Values().GetCount(); ++i) {
    if (o.Values().GetID(i) >= kGuidParam) continue;
    ++row;
    if (o.Values().GetID(i) == 2) captionRow = row;
  }
  return testsupport::WriteDocument(*doc);
}

// Little-endian fields of a block, every read bounded by the bytes there are.
class BlockReader {
 public:
  BlockReader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
      : bytes_(bytes), at_(begin), end_(std::min(end, bytes.size())) {}
  bool U32(uint32_t& v) {
    if (end_ - at_ < 4) return false;
    v = uint32_t(bytes_[at_]) | uint32_t(bytes_[at_ + 1]) << 8 | uint32_t(bytes_[at_ + 2]) << 16 |
        uint32_t(bytes_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  bool Skip(uint64_t n) {
    if (end_ - at_ < n) return false;
    at_ += static_cast<size_t>(n);
    return true;
  }
  size_t At() const { return at_; }
  size_t Left() const { return end_ - at_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_;
  size_t end_;
};

// The values of a cells object's block by parameter id: header, fixed fields,
// caption fields, the cell grid, then the values block of (id, length, bytes).
::testing::AssertionResult ReadCellsValues(const std::vector<uint8_t>& bytes, std::map<uint32_t, std::string>& values) {
  BlockReader block(bytes, 0, bytes.size());
  uint32_t tag = 0, size = 0;
  if (!block.U32(tag) || !block.U32(size)) return ::testing::AssertionFailure() << "no block header";
  if (tag != 0x40001) return ::testing::AssertionFailure() << "tag " << std::hex << tag << " is no cells object";
  if (size != block.Left()) return ::testing::AssertionFailure() << "size " << size << " of " << block.Left();
  uint32_t field = 0, words = 0, rows = 0;
  // Unused, X, Y, width, height.
  for (int i = 0; i < 5; ++i)
    if (!block.U32(field)) return ::testing::AssertionFailure() << "cut in the fields";
  if (!block.U32(words) || !block.U32(rows) || !block.Skip(4 + 5 * 4) || !block.Skip(uint64_t(words) * rows * 4))
    return ::testing::AssertionFailure() << "cut in the cells";
  uint32_t valuesTag = 0, valuesSize = 0;
  if (!block.U32(valuesTag) || !block.U32(valuesSize) || valuesTag != 0x30001 || valuesSize != block.Left())
    return ::testing::AssertionFailure() << "no values block where it ends";
  while (block.Left() > 0) {
    uint32_t id = 0, length = 0;
    if (!block.U32(id) || !block.U32(length)) return ::testing::AssertionFailure() << "cut in a value";
    const size_t at = block.At();
    if (!block.Skip(length)) return ::testing::AssertionFailure() << "value " << id << " runs out";
    values[id] = std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  return ::testing::AssertionSuccess();
}

struct Point {
  int x = 0, y = 0;
};

class MapViewerInspectorOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    // The documents in a folder of their own, for the browser list.
    std::filesystem::create_directory(dir_.Path() / "docs");
    map_ = dir_.File("docs/one.zsm");
    block_ = dir_.File("shown.bin");
    int row = 0;
    const std::pair<std::string, std::vector<uint8_t>> files[] = {
        {map_, OneObjectDocument(captionRow_)}, {dir_.File("docs/two.zsm"), OneObjectDocument(row, 0x00FF00)}};
    ASSERT_GT(captionRow_, 0);
    for (const auto& [file, bytes] : files)
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    x_ = std::make_unique<Xvfb>("1024x768x24");
    ASSERT_TRUE(x_->Running());
    client_ = std::make_unique<XClient>(*x_);
    ASSERT_TRUE(client_->Open());
    viewer_ = std::make_unique<Process>(
        std::vector<std::string>{MAPVIEWER_BINARY, "--export-selected", block_, map_},
        std::vector<std::string>{x_->Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + dir_.File("registry.reg"),
                                 "NUVO_MSGBOX_JOURNAL=" + dir_.File("journal.jsonl"),
                                 "APPDATA=" + dir_.File("appdata")},
        false);
    ASSERT_TRUE(viewer_->Started());
    ASSERT_TRUE(Eventually([&] { return (main_ = client_->Find("MapViewer")) != 0; }, kStep)) << "no main window";
    std::optional<XClient::Geometry> g;
    ASSERT_TRUE(Eventually([&] { return (g = client_->GeometryOf(main_)).has_value() && g->width > 400; }, kStep));
    const int top = g->y + kFrame + kCaption + kMenu + kNavigators;
    view_ = {g->x + kFrame, top};
    menuBar_ = {g->x + kFrame, g->y + kFrame + kCaption};
    column_ = {g->x + g->width - kFrame - kInspectorWidth, top};
    grid_ = {column_.x + kSheetInset, top + kTabs};
    layersTop_ = g->y + g->height - kFrame - kStatus - kLayersHeight;
  }

  void TearDown() override {
    if (::testing::Test::HasFailure() && !shot_.empty()) {
      std::error_code ec;
      const auto kept = std::filesystem::temp_directory_path() / "mapviewer-inspector.png";
      std::filesystem::copy_file(shot_, kept, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::fprintf(stderr, "screenshot kept: %s\n", kept.c_str());
    }
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto [code, out] = xsession::Run(*x_, args);
    ASSERT_EQ(code, 0) << out;
  }

  void Click(Point p) { Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }

  bool Shoot() {
    shot_ = dir_.File("screen" + std::to_string(++shots_) + ".png");
    return Screenshot(*x_, shot_, screen_);
  }

  // The middle of a value cell of the property window's list.
  Point ValueCell(int row) const { return {grid_.x + kKeyColumn + 50, grid_.y + 1 + row * kRow + 9}; }

  // Dark text pixels inside a value cell.
  int Inked(int row) {
    const Point c = ValueCell(row);
    int dark = 0;
    for (int y = c.y - 7; y <= c.y + 7; ++y)
      for (int x = c.x - 46; x <= c.x + 46; ++x) dark += Near(screen_.Pixel(x, y), 0x000000, 60);
    return dark;
  }

  bool ScreenShows(Point p, vcl::TColor colour) {
    return Eventually([&] { return Shoot() && Near(screen_.Pixel(p.x, p.y), colour, 16); }, kStep);
  }

  // An item of a menu of the bar: File (Open, Browse, -, Exit) at 14, View (Properties, Layers, Search) at 52.
  void Menu(int at, int item) {
    Click({menuBar_.x + at, menuBar_.y + 9});
    ASSERT_TRUE(ScreenShows({menuBar_.x + at + 8, menuBar_.y + kMenuItem + 2}, vcl::ColorToRGB(vcl::clMenu))) << shot_;
    Click({menuBar_.x + at + 8, menuBar_.y + kMenuItem + 10 + item * kMenuItem});
  }
  void ViewMenu(int item) { Menu(52, item); }

  // Closes the viewer as a window manager would; the viewer's exit code.
  std::optional<int> Close() {
    client_->SendDeleteWindow(main_);
    return viewer_->Wait(kStep);
  }

  testsupport::TempDir dir_;
  std::string map_, block_, shot_;
  int captionRow_ = 0;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<Process> viewer_;
  Window main_ = 0;
  Point view_, grid_, menuBar_, column_;
  int layersTop_ = 0;
  vcl::TBitmap screen_;
  int shots_ = 0;
};

TEST_F(MapViewerInspectorOnADisplay, ACaptionTypedIntoThePropertyWindowReachesTheLiveObject) {
  // The object covers the view's top-left corner once the document shows.
  const Point object{view_.x + 100, view_.y + 100};
  ASSERT_TRUE(Eventually([&] { return Shoot() && Near(screen_.Pixel(object.x, object.y), 0x0000FF, 24); }, kStep))
      << "the map does not show: " << shot_;
  // Nothing is on show before the click: the caption cell is empty.
  EXPECT_EQ(Inked(captionRow_), 0) << shot_;
  Click(object);
  ASSERT_TRUE(Eventually([&] { return Shoot() && Inked(captionRow_) > 20; }, kStep))
      << "the clicked object's caption does not show in the property window: " << shot_;

  // A Russian layout's letters on keys of their own: м о с т.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* l : {"em", "o", "es", "te"}) {
    std::string lower = l, upper;
    for (char c : lower) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    keys.emplace_back("Cyrillic_" + lower, "Cyrillic_" + upper);
  }
  ASSERT_TRUE(client_->AddKeys(keys));
  Click(ValueCell(captionRow_));
  Xdotool({"type", "--delay", "30", "\xD0\x9C\xD0\xBE\xD1\x81\xD1\x82 7 Bridge"});  // "Мост 7 Bridge"
  Xdotool({"key", "Return"});

  const std::optional<int> code = Close();
  ASSERT_TRUE(code.has_value()) << "the viewer did not end on the close request";
  EXPECT_EQ(*code, 0) << "nothing was on show at the end";
  std::ifstream in(block_, std::ios::binary);
  ASSERT_TRUE(in) << "no block written";
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<uint32_t, std::string> values;
  ASSERT_TRUE(ReadCellsValues(bytes, values));
  // Windows-1251, ended by a zero; the untouched name keeps its bytes.
  EXPECT_EQ(values[2], std::string("\xCC\xEE\xF1\xF2 7 Bridge", 13) + '\0');
  EXPECT_EQ(values[1], std::string(kName) + '\0');
}

TEST_F(MapViewerInspectorOnADisplay, WithNothingOnShowNothingIsExported) {
  const Point object{view_.x + 100, view_.y + 100};
  ASSERT_TRUE(Eventually([&] { return Shoot() && Near(screen_.Pixel(object.x, object.y), 0x0000FF, 24); }, kStep))
      << "the map does not show: " << shot_;
  const std::optional<int> code = Close();
  ASSERT_TRUE(code.has_value()) << "the viewer did not end on the close request";
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(std::filesystem::exists(block_));
}

TEST_F(MapViewerInspectorOnADisplay, TheViewMenuDocksTheLayersWindowAndItsNameDialogComesFromTheModule) {
  const vcl::TColor face = vcl::ColorToRGB(vcl::clBtnFace), selected = vcl::ColorToRGB(vcl::clHighlight);
  ASSERT_TRUE(ScreenShows({view_.x + 100, view_.y + 100}, 0x0000FF)) << "the map does not show: " << shot_;
  // The property window alone fills the column; its list's white reaches down.
  const Point dockTabs{column_.x + 100, layersTop_ + 10}, dockedLayer{column_.x + 100, layersTop_ + kTabs + 10};
  ASSERT_TRUE(ScreenShows(dockTabs, 0xFFFFFF)) << shot_;

  ViewMenu(1);
  EXPECT_TRUE(ScreenShows(dockTabs, face)) << "no layers window below the property window: " << shot_;
  EXPECT_TRUE(ScreenShows(dockedLayer, selected)) << "the current layer is not listed: " << shot_;

  // Without the property window the layers window takes the whole column.
  ViewMenu(0);
  const Point layer{column_.x + 100, column_.y + kTabs + 10};
  ASSERT_TRUE(ScreenShows(layer, selected)) << "the layers window did not move up: " << shot_;
  const vcl::TBitmap before = screen_;

  // The layer's popup menu, its third item: the key and name dialog of the dialogs module.
  Xdotool({"mousemove", std::to_string(layer.x), std::to_string(layer.y), "click", "3"});
  // The map tool windows draw their popup menus on white.
  ASSERT_TRUE(ScreenShows({layer.x + 40, layer.y + 9 + 2 * kPopupItem + 8}, 0xFFFFFF)) << shot_;
  Click({layer.x + 40, layer.y + 9 + 2 * kPopupItem});
  Window dialog = 0;
  ASSERT_TRUE(Eventually([&] { return (dialog = client_->Find("Параметры нового слоя")) != 0; }, kStep))
      << "no dialog from the module";
  std::optional<XClient::Geometry> d;
  ASSERT_TRUE(Eventually([&] { return (d = client_->GeometryOf(dialog)).has_value() && d->width > 100; }, kStep));
  auto inDialog = [&](int x, int y) { return Point{d->x + kFrame + x, d->y + kFrame + kCaption + y}; };
  // The name's edit: its text goes, Cyrillic comes.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* l : {"er", "ie", "ka", "i"}) {
    std::string lower = l, upper;
    for (char c : lower) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    keys.emplace_back("Cyrillic_" + lower, "Cyrillic_" + upper);
  }
  ASSERT_TRUE(client_->AddKeys(keys));
  Click(inDialog(100 + 160, 30 + 8));
  Xdotool({"key", "--delay", "20", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
           "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  Xdotool({"type", "--delay", "30", "\xD0\xA0\xD0\xB5\xD0\xBA\xD0\xB8"});  // "Реки"
  Click(inDialog(115 + 35, 60 + 10));
  ASSERT_TRUE(Eventually([&] { return client_->Find("Параметры нового слоя") == 0; }, kStep)) << "the dialog stays";
  // The list shows the new name: the row's text changed.
  auto changed = [&] {
    int differ = 0;
    for (int y = layer.y - 6; y <= layer.y + 6; ++y)
      for (int x = column_.x + 30; x < column_.x + 200; ++x)
        differ += !Near(screen_.Pixel(x, y), before.Pixel(x, y), 24);
    return differ > 20;
  };
  EXPECT_TRUE(Eventually([&] { return Shoot() && changed(); }, kStep)) << "the layer's name did not change: " << shot_;
  EXPECT_TRUE(Close().has_value());
}

TEST_F(MapViewerInspectorOnADisplay, TheBrowserListOpensTheChosenDocumentInTheView) {
  // Left of where the browser window shows.
  const Point object{view_.x + 20, view_.y + 150};
  ASSERT_TRUE(ScreenShows(object, 0x0000FF)) << "the map does not show: " << shot_;
  Click(object);
  ASSERT_TRUE(Eventually([&] { return Shoot() && Inked(captionRow_) > 20; }, kStep)) << shot_;
  Menu(14, 1);
  Window browse = 0;
  ASSERT_TRUE(Eventually([&] { return (browse = client_->Find("Browse")) != 0; }, kStep)) << "no browser window";
  std::optional<XClient::Geometry> b;
  ASSERT_TRUE(Eventually([&] { return (b = client_->GeometryOf(browse)).has_value() && b->width > 100; }, kStep));
  // Rows of 13 pixels: "..", then the documents of the first document's folder.
  const Point two{b->x + kFrame + 40, b->y + kFrame + kCaption + 2 * 13 + 6};
  Xdotool({"mousemove", std::to_string(two.x), std::to_string(two.y), "click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(ScreenShows(object, 0x00FF00)) << "the chosen document does not show: " << shot_;
  // The object of the document that went is no longer on show.
  EXPECT_TRUE(Eventually([&] { return Shoot() && Inked(captionRow_) == 0; }, kStep)) << shot_;
  EXPECT_EQ(Close(), std::optional<int>(1));
  EXPECT_FALSE(std::filesystem::exists(block_));
}

TEST_F(MapViewerInspectorOnADisplay, ThePropertyWindowAddsAParameterThroughTheModulesDialog) {
  const Point object{view_.x + 100, view_.y + 100};
  ASSERT_TRUE(ScreenShows(object, 0x0000FF)) << "the map does not show: " << shot_;
  Click(object);
  ASSERT_TRUE(Eventually([&] { return Shoot() && Inked(captionRow_) > 20; }, kStep)) << shot_;
  // The parameter list's popup menu, its first item.
  const Point list = ValueCell(captionRow_);
  Xdotool({"mousemove", std::to_string(list.x), std::to_string(list.y), "click", "3"});
  ASSERT_TRUE(ScreenShows({list.x + 40, list.y + 9 + 8}, 0xFFFFFF)) << shot_;
  Click({list.x + 40, list.y + 9});
  Window dialog = 0;
  ASSERT_TRUE(Eventually([&] { return (dialog = client_->Find("Добавление нового параметра")) != 0; }, kStep))
      << "no dialog from the module";
  std::optional<XClient::Geometry> d;
  ASSERT_TRUE(Eventually([&] { return (d = client_->GeometryOf(dialog)).has_value() && d->width > 100; }, kStep));
  auto inDialog = [&](int x, int y) { return Point{d->x + kFrame + x, d->y + kFrame + kCaption + y}; };
  // The first type (whole numbers) stays; the name goes into the edit, clicked
  // far enough from Ok that the two clicks make no double click.
  Click(inDialog(100 + 150, 30 + 8));
  Xdotool({"type", "--delay", "30", "Pressure"});
  Click(inDialog(115 + 35, 60 + 10));
  ASSERT_TRUE(Eventually([&] { return client_->Find("Добавление нового параметра") == 0; }, kStep)) << "the dialog stays";
  // A row more in the list, below Owner, which follows the caption; the new value shows as 0.
  const int added = captionRow_ + 2;
  EXPECT_TRUE(Eventually([&] { return Shoot() && Inked(added) > 0; }, kStep)) << "no new row: " << shot_;

  EXPECT_EQ(Close(), std::optional<int>(0));
  std::ifstream in(block_, std::ios::binary);
  ASSERT_TRUE(in) << "no block written";
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<uint32_t, std::string> values;
  ASSERT_TRUE(ReadCellsValues(bytes, values));
  // The object's own four and the new one: a whole number, zero to begin with.
  ASSERT_EQ(values.size(), 5u);
  int fresh = 0;
  for (const auto& [id, data] : values) {
    if (id <= 3) continue;
    ++fresh;
    EXPECT_EQ(data, std::string(4, '\0'));
  }
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(values[2], std::string(kOldCaption) + '\0');
}
}  // namespace
