// The editor program on a private Xvfb: an object and a line added with real
// mouse clicks and keys through xdotool, File > Save by its key, and the saved
// file read back by a reader of its own that knows only the file layout.
#include <gtest/gtest.h>

#include <fstream>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "tests/platform/display/XSession.h"
#include "tests/support/MapFixtures.h"
#include "tests/support/Support.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr milliseconds kStep{20000};
// Forms paint their own frames where no window manager runs.
constexpr int kFrame = 3, kCaption = 19, kMenu = 19;

// What a saved file holds of the first page: cell objects and line nodes.
struct TSaved {
  struct TObject {
    uint32_t type;
    int32_t x, y, w, h;
  };
  std::vector<TObject> objects;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> lines;
  std::string error;
};

class TReader {
 public:
  explicit TReader(std::vector<uint8_t> b) : b_(std::move(b)) {}
  TSaved Read() {
    TSaved out;
    if (b_.size() < 12 || U32(0) != 0x7A736D20) return Fail(out, "no map file");
    for (size_t at = 12; at + 8 <= b_.size(); at = End(at)) {
      if (U32(at) != 0x70001) continue;
      const size_t page = at + 8;
      if (page + 8 > b_.size() || U32(page) != 0x60002) return Fail(out, "no page");
      size_t p = page + 8 + 16;
      p = End(p);  // schema
      p = End(p);  // values
      const uint32_t layers = U32(p);
      p += 4;
      for (uint32_t l = 0; l < layers && p + 8 <= b_.size(); ++l, p = End(p)) {
        if (U32(p) != 0x50001) return Fail(out, "no layer");
        size_t q = p + 8 + 4;
        for (int k = 0; k < 3; ++k) q = End(q);
        for (; q + 8 <= End(p); q = End(q)) {
          const uint32_t tag = U32(q);
          if ((tag >> 16) != 4) continue;
          const size_t f = q + 8;
          if ((tag & 0xFFFF) == 1) out.objects.push_back({0, I32(f + 4), I32(f + 8), I32(f + 12), I32(f + 16)});
        }
      }
      if (U32(p) != 0x100001) return Fail(out, "no levels");
      for (size_t lv = p + 8; lv + 8 <= End(p); lv = End(lv)) {
        size_t q = lv + 8 + 4;
        for (int k = 0; k < 3; ++k) q = End(q);
        for (; q + 8 <= End(lv); q = End(q)) {
          if (U32(q) != 0x80003) continue;
          const size_t f = q + 8;
          const uint32_t n = U32(f + 36);
          std::vector<std::pair<int32_t, int32_t>> nodes;
          size_t node = f + 40;
          for (uint32_t i = 0; i < n && node + 16 <= b_.size(); ++i, node = End(node))
            if (U32(node) == 0x110001) nodes.push_back({I32(node + 8), I32(node + 12)});
          out.lines.push_back(nodes);
        }
      }
      return out;
    }
    return Fail(out, "no pages");
  }

 private:
  static TSaved Fail(TSaved& s, const char* why) {
    s.error = why;
    return s;
  }
  uint32_t U32(size_t at) const {
    if (at + 4 > b_.size()) return 0;
    return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24;
  }
  int32_t I32(size_t at) const { return int32_t(U32(at)); }
  size_t End(size_t block) const { return std::min(b_.size(), block + 8 + size_t(U32(block + 4))); }
  std::vector<uint8_t> b_;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MapEditorOnADisplay, AnObjectAndALineAddedWithTheMouseAreSavedWithSnappedNodes) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  testsupport::TempDir dir;
  const std::string map = dir.File("edited.zsm");
  {
    auto doc = MakeMap<TMapDocument>();
    TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
    page.AddLayer();
    page.GetLevels().Add();
    page.GetLevels().CurrentLevel = 0;
    const auto bytes = testsupport::WriteDocument(*doc);
    std::ofstream(map, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const auto before = ReadFile(map);
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Running());
  XClient client(x);
  ASSERT_TRUE(client.Open());
  Process editor({MAPEDITOR_BINARY, map},
                 {x.Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + dir.File("registry.reg"),
                  "NUVO_MSGBOX_JOURNAL=" + dir.File("journal.jsonl"), "APPDATA=" + dir.File("appdata"),
                  "NUVO_MODULE_DIR=" + dir.File("modules")},
                 false);
  ASSERT_TRUE(editor.Started());
  Window main = 0;
  ASSERT_TRUE(Eventually([&] { return (main = client.Find("MapEditor")) != 0; }, kStep)) << "no main window";
  std::optional<XClient::Geometry> g;
  ASSERT_TRUE(Eventually([&] { return (g = client.GeometryOf(main)).has_value() && g->width > 400; }, kStep));
  // The empty page is shown from (0, 0) at 100 %: a pixel of the view is a map unit.
  // The view's first pixel lies one further in than the frame, caption and menu.
  const int left = g->x + kFrame + 1, top = g->y + kFrame + kCaption + kMenu + 1;
  auto at = [&](int mx, int my) { return std::vector<std::string>{std::to_string(left + mx), std::to_string(top + my)}; };
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto [code, out] = xsession::Run(x, args);
    EXPECT_EQ(code, 0) << out;
  };
  auto click = [&](int mx, int my) {
    auto p = at(mx, my);
    xdo({"mousemove", p[0], p[1], "sleep", "0.2", "click", "1", "sleep", "0.3"});
  };
  // Focus, then: add object (F2) and a click; snap (F9), add line (F3), two clicks, select lines (F5).
  click(400, 400);
  xdo({"key", "--delay", "100", "F2"});
  click(103, 57);
  xdo({"key", "--delay", "100", "F9", "F3"});
  click(201, 119);
  click(299, 161);
  xdo({"key", "--delay", "100", "F5", "ctrl+s"});
  ASSERT_TRUE(Eventually([&] { return ReadFile(map) != before; }, kStep)) << "the file was not saved";
  TSaved saved;
  ASSERT_TRUE(Eventually([&] {
    saved = TReader(ReadFile(map)).Read();
    return saved.error.empty() && !saved.objects.empty() && !saved.lines.empty();
  }, kStep)) << saved.error << " objects " << saved.objects.size() << " lines " << saved.lines.size();
  ASSERT_EQ(saved.objects.size(), 1u);
  EXPECT_EQ(saved.objects[0].x, 103);
  EXPECT_EQ(saved.objects[0].y, 57);
  EXPECT_EQ(saved.objects[0].w, 65);
  EXPECT_EQ(saved.objects[0].h, 65);
  ASSERT_EQ(saved.lines.size(), 1u);
  EXPECT_EQ(saved.lines[0], (std::vector<std::pair<int32_t, int32_t>>{{200, 116}, {296, 160}}));
  client.SendDeleteWindow(main);
  EXPECT_TRUE(editor.Wait(kStep).has_value());
}
}  // namespace
