// The mark editor program on a private Xvfb: a triangle drawn with xdotool
// clicks in the mark editor, the collection closed with Ok, and the mark's
// block read back from the file by a reader of this test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/platform/display/XSession.h"
#include "tests/support/Support.h"

namespace {
using namespace xsession;
using std::chrono::milliseconds;

constexpr milliseconds kStep{20000};
// Forms paint their own frames where no window manager runs.
constexpr int kFrame = 3, kCaption = 19;

struct TFigureRecord {
  int32_t f[12];
};

// Block 0x120001: tag, payload size, figure count, 48-byte records, then values.
std::optional<std::vector<TFigureRecord>> ReadMarkBlock(const std::vector<uint8_t>& bytes, std::string& why) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + size_t(i)];
    return v;
  };
  if (bytes.size() < 12) return why = "short file", std::nullopt;
  if (u32(0) != 0x120001) return why = "tag " + std::to_string(u32(0)), std::nullopt;
  const uint64_t size = u32(4), n = u32(8);
  if (8 + size != bytes.size()) return why = "size " + std::to_string(size), std::nullopt;
  if (4 + 48 * n > size) return why = "count " + std::to_string(n), std::nullopt;
  std::vector<TFigureRecord> figures(n);
  for (uint64_t k = 0; k < n; ++k)
    for (int i = 0; i < 12; ++i) figures[k].f[i] = int32_t(u32(12 + 48 * k + 4 * size_t(i)));
  return figures;
}

bool Xdo(const Xvfb& x, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  auto [code, out] = xsession::Run(x, args);
  EXPECT_EQ(code, 0) << out;
  return code == 0;
}

std::vector<std::string> ClickAt(int x, int y, int repeat = 1) {
  return {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat", std::to_string(repeat),
          "--delay", "80", "1", "sleep", "0.7"};
}

TEST(MarkEditorOnADisplay, ATriangleDrawnByClicksIsInTheMarksBlock) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  testsupport::TempDir dir;
  const std::string block = dir.File("mark.bin");
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Running());
  XClient client(x);
  ASSERT_TRUE(client.Open());
  Process demo({MARKEDITOR_BINARY, block},
               {x.Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + dir.File("registry.reg"),
                "NUVO_MSGBOX_JOURNAL=" + dir.File("journal.jsonl"), "APPDATA=" + dir.File("appdata")},
               false);
  ASSERT_TRUE(demo.Started());

  Window list = 0;
  ASSERT_TRUE(Eventually([&] { return (list = client.Find("Коллекция векторных значков")) != 0; }, kStep))
      << "no mark collection";
  std::optional<XClient::Geometry> g;
  ASSERT_TRUE(Eventually([&] { return (g = client.GeometryOf(list)).has_value() && g->width > 300; }, kStep));
  const int lx = g->x + kFrame, ly = g->y + kFrame + kCaption;
  // A double click on the first (empty) mark opens the editor.
  ASSERT_TRUE(Xdo(x, ClickAt(lx + 24, ly + 24, 2)));
  Window editor = 0;
  ASSERT_TRUE(Eventually([&] { return (editor = client.Find("Редактор значка")) != 0; }, kStep)) << "no editor";
  std::optional<XClient::Geometry> e;
  ASSERT_TRUE(Eventually([&] { return (e = client.GeometryOf(editor)).has_value() && e->width > 200; }, kStep));
  const int ex = e->x + kFrame, ey = e->y + kFrame + kCaption;
  const int areaX = ex + 10, areaY = ey + 37;
  ASSERT_TRUE(Xdo(x, ClickAt(ex + 167 + 12, ey + 72 + 12)));  // the triangle tool
  ASSERT_TRUE(Xdo(x, ClickAt(areaX + 40, areaY + 20)));
  ASSERT_TRUE(Xdo(x, ClickAt(areaX + 70, areaY + 80)));
  client.SendDeleteWindow(editor);
  ASSERT_TRUE(Eventually([&] { return client.Find("Редактор значка") == 0; }, kStep)) << "the editor stays open";
  ASSERT_TRUE(Xdo(x, ClickAt(lx + 112 + 37, ly + 184 + 12)));  // Ok
  const auto code = demo.Wait(kStep);
  ASSERT_TRUE(code.has_value()) << "the program does not end";
  ASSERT_EQ(*code, 0) << "no mark chosen";

  std::ifstream in(block, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string why;
  const auto figures = ReadMarkBlock(bytes, why);
  ASSERT_TRUE(figures.has_value()) << why;
  ASSERT_EQ(figures->size(), 1u);
  const std::vector<int32_t> got((*figures)[0].f, (*figures)[0].f + 12);
  // Type 5, (40, 20), (70, 80), the third point mirrored, no fourth; black outline, hollow, width 1.
  EXPECT_EQ(got, (std::vector<int32_t>{5, 40, 20, 70, 80, 10, 80, 0, 0, 0, -1, 1}));
}
}  // namespace
