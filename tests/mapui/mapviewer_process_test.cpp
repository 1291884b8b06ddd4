// The viewer program on a private Xvfb: a generated map document opened from
// the command line, panned with the right button through xdotool, and the
// screen read back: the map moved by the pixels the mouse moved.
#include <gtest/gtest.h>

#include <fstream>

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
constexpr int kFrame = 3, kCaption = 19, kMenu = 19, kNavigators = 30;

// Blocks of cells in a few colours spread over the page, so any shift shows.
std::vector<uint8_t> PatternDocument() {
  auto doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  const int32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};
  for (int i = 0; i < 40; ++i) {
    TMapObject& o = *layer.GetObject(layer.Add(otCells));
    o.SetPosition((i * 137) % 900, (i * 71) % 700);
    o.SetCellSize(20 + (i % 4) * 15, 10 + (i % 3) * 20);
    o.SetCellRect(0, 0, o.Width - 1, o.Height - 1);
    o.FloodFillCells(1, 1);
    o.SetColor(colours[i % 5]);
  }
  return testsupport::WriteDocument(*doc);
}

TEST(MapViewerOnADisplay, ARightButtonDragPansTheMapByTheMousesPixels) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  testsupport::TempDir dir;
  const std::string map = dir.File("pattern.zsm");
  const auto bytes = PatternDocument();
  std::ofstream(map, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Xvfb x("1024x768x24");
  ASSERT_TRUE(x.Running());
  XClient client(x);
  ASSERT_TRUE(client.Open());
  Process viewer({MAPVIEWER_BINARY, map},
                 {x.Env(), "NUVO_DISPLAY=sdl", "NUVO_REGISTRY=" + dir.File("registry.reg"),
                  "NUVO_MSGBOX_JOURNAL=" + dir.File("journal.jsonl"), "APPDATA=" + dir.File("appdata")},
                 false);
  ASSERT_TRUE(viewer.Started());
  Window main = 0;
  ASSERT_TRUE(Eventually([&] { return (main = client.Find("MapViewer")) != 0; }, kStep)) << "no main window";
  std::optional<XClient::Geometry> g;
  ASSERT_TRUE(Eventually([&] { return (g = client.GeometryOf(main)).has_value() && g->width > 400; }, kStep));
  // The view's client area on the screen, and a probe square in its middle.
  const int left = g->x + kFrame, top = g->y + kFrame + kCaption + kMenu + kNavigators;
  const int cx = left + 300, cy = top + 220;
  vcl::TBitmap before, after;
  const std::string shot1 = dir.File("before.png"), shot2 = dir.File("after.png");
  // Wait until the map shows: blocks and grid lines on the page's grey in the probe area.
  auto patterned = [&](vcl::TBitmap& b) {
    int page = 0, drawn = 0;
    for (int y = cy - 100; y < cy + 100; y += 2)
      for (int xx = cx - 150; xx < cx + 150; xx += 2) {
        const vcl::TColor c = b.Pixel(xx, y);
        if (Near(c, 0x7F7F7F))
          ++page;
        else if (!Near(c, 0x000000))
          ++drawn;
      }
    return page > 2000 && drawn > 200;
  };
  const bool shows = Eventually([&] { return Screenshot(x, shot1, before) && patterned(before); }, kStep);
  EXPECT_TRUE(shows) << "the map does not show";
  if (!shows) {
    std::error_code ec;
    std::filesystem::copy_file(shot1, std::filesystem::temp_directory_path() / "mapviewer-before.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
    client.SendDeleteWindow(main);
    viewer.Wait(kStep);
    return;
  }
  const int dx = 37, dy = -23;
  auto [code, out] = xsession::Run(x, {"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "mousedown", "3",
                             "sleep", "0.1", "mousemove", std::to_string(cx + dx / 2), std::to_string(cy + dy / 2),
                             "sleep", "0.1", "mousemove", std::to_string(cx + dx), std::to_string(cy + dy), "sleep",
                             "0.1", "mouseup", "3"});
  ASSERT_EQ(code, 0) << out;
  // Every probe pixel shows what was dx, dy away before.
  auto shifted = [&] {
    int same = 0, total = 0;
    for (int y = cy - 80; y < cy + 80; y += 3)
      for (int xx = cx - 120; xx < cx + 120; xx += 3) {
        ++total;
        if (Near(after.Pixel(xx + dx, y + dy), before.Pixel(xx, y), 16)) ++same;
      }
    return same == total;
  };
  EXPECT_TRUE(Eventually([&] { return Screenshot(x, shot2, after) && shifted(); }, kStep))
      << "the map did not move by (" << dx << ", " << dy << "): " << shot1 << " " << shot2;
  // A notch of the wheel towards the user scrolls the map up by 40 pixels.
  vcl::TBitmap wheeled;
  const std::string shot3 = dir.File("wheel.png");
  auto [wcode, wout] = xsession::Run(x, {"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "5"});
  ASSERT_EQ(wcode, 0) << wout;
  auto scrolled = [&] {
    for (int y = cy - 60; y < cy + 60; y += 3)
      for (int xx = cx - 120; xx < cx + 120; xx += 3)
        if (!Near(wheeled.Pixel(xx, y - 40), after.Pixel(xx, y), 16)) return false;
    return true;
  };
  EXPECT_TRUE(Eventually([&] { return Screenshot(x, shot3, wheeled) && scrolled(); }, kStep))
      << "the wheel did not scroll: " << shot3;
  // And the drag did move: the unshifted picture differs.
  int differ = 0;
  for (int y = cy - 80; y < cy + 80; y += 3)
    for (int xx = cx - 120; xx < cx + 120; xx += 3)
      if (!Near(after.Pixel(xx, y), before.Pixel(xx, y), 16)) ++differ;
  EXPECT_GT(differ, 50);
  if (::testing::Test::HasFailure()) {
    std::error_code ec;
    for (const std::string& shot : {shot1, shot2}) {
      const auto kept = std::filesystem::temp_directory_path() / ("mapviewer-" + std::filesystem::path(shot).filename().string());
      std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::fprintf(stderr, "screenshot kept: %s\n", kept.c_str());
    }
  }
  client.SendDeleteWindow(main);
  EXPECT_TRUE(viewer.Wait(kStep).has_value());
}
}  // namespace
