/*
 * Loads the built Vorta module with dlopen and drives its exports as a caller would: tile
 * arithmetic, composing pictures from tiles, the tile cache and bookmarks. Tiles come from the
 * loopback server of TileServer.h, whose address reaches the module through a registry file the
 * fixture sets up for the test. Expected pixels are computed with the server's own colour formula.
 * The cache file is also read through SQLite directly, so its contents are checked apart from the
 * module.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/outside/tiles/VortaApi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/win/Environment.h"
#include "tests/platform/outside/TileServer.h"
#include "tests/support/Support.h"

namespace {
namespace fs = std::filesystem;
using tiletest::TileColor;
using tiletest::TMisbehave;

// SQLite opened by hand: the cache file is read the way any other MBTiles
// reader would, not through the module's own code.
class TSqliteReader {
 public:
  // Opens the library at run time, so the test needs neither its header nor linking against it.
  // Loaded() has to be true before Tiles is called.
  TSqliteReader() : lib_(::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL)) {}
  ~TSqliteReader() {
    if (lib_) ::dlclose(lib_);
  }
  bool Loaded() const { return lib_ != nullptr; }
  // "z x row bytes" per tile, ordered.
  std::vector<std::string> Tiles(const std::string& file) {
    std::vector<std::string> out;
    using Open = int (*)(const char*, void**, int, const char*);
    using Prepare = int (*)(void*, const char*, int, void**, const char**);
    using Step = int (*)(void*);
    using ColInt = int (*)(void*, int);
    using Final = int (*)(void*);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(::dlsym(lib_, "sqlite3_open_v2"));
    auto prepare = reinterpret_cast<Prepare>(::dlsym(lib_, "sqlite3_prepare_v2"));
    auto step = reinterpret_cast<Step>(::dlsym(lib_, "sqlite3_step"));
    auto colInt = reinterpret_cast<ColInt>(::dlsym(lib_, "sqlite3_column_int"));
    auto colBytes = reinterpret_cast<ColInt>(::dlsym(lib_, "sqlite3_column_bytes"));
    auto finalize = reinterpret_cast<Final>(::dlsym(lib_, "sqlite3_finalize"));
    auto close = reinterpret_cast<Close>(::dlsym(lib_, "sqlite3_close"));
    void* db = nullptr;
    // Opened read only, a missing file is an error and is not created, so it gives an empty list.
    if (open(file.c_str(), &db, 1 /* read only */, nullptr) != 0) return out;
    void* st = nullptr;
    prepare(db,
            "SELECT zoom_level, tile_column, tile_row, length(tile_data) FROM tiles ORDER BY zoom_level, "
            "tile_column, tile_row",
            -1, &st, nullptr);
    // 100 is SQLITE_ROW; the end of the rows or an error stops the loop. st stays null when the
    // query cannot be prepared, for instance without a tiles table. The last number is 1 for a
    // tile that has data and 0 for an empty one, so "2 0 3 1" is zoom 2, column 0, row 3, with
    // data.
    while (st && step(st) == 100)
      out.push_back(std::to_string(colInt(st, 0)) + " " + std::to_string(colInt(st, 1)) + " " +
                    std::to_string(colInt(st, 2)) + " " + std::to_string(colBytes(st, 3) > 0));
    // SQLite accepts a null statement here and does nothing.
    finalize(st);
    close(db);
    return out;
  }

 private:
  void* lib_;
};

class TilesModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path built = fs::path(std::string(win::ProgramFolder())) / ".." / "dll" / "Vorta.so";
    ASSERT_TRUE(fs::exists(built)) << "build the Vorta target: " << built;
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    module_ = ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // Also reached when SetUp stopped early, with module_ still null.
    if (module_) ::dlclose(module_);
    ::unsetenv("NUVO_REGISTRY");
  }
  template <class F>
  F Export(const char* name) {
    // Reports the name of a missing export itself, so the tests can call the result in the same
    // expression.
    auto f = reinterpret_cast<F>(::dlsym(module_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // The 256 x 256 rectangle at global pixel (128, 128) of zoom 2: a quarter of
  // each of the tiles (0,0), (1,0), (0,1), (1,1).
  int Render(vcl::TBitmap& out, void* cache, const std::string& path, uint8_t useCache) {
    // The result is the number of tiles drawn: 4 when they all arrive, 3 when one is refused. A
    // null cache makes the module open the path for this one call.
    auto render = Export<vorta::TCreateRectangleBitmap>("_CreateRectangleBitmap");
    return render(128, 128, 256, 256, 2, cache, const_cast<char*>(path.c_str()), 9, &out, 0, useCache,
                  const_cast<char*>(":80::"));
  }
  // Gives a picture of one known colour, so pixels the module did not draw can be recognised.
  static vcl::TBitmap Filled(vcl::TColor c) {
    vcl::TBitmap b(256, 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) b.SetPixel(x, y, c);
    return b;
  }
  testsupport::TempDir dir_;
  void* module_ = nullptr;
};

TEST_F(TilesModuleTest, VersionTextAndTileArithmetic) {
  char buffer[vorta::kTextSize];
  // Without zeros in the buffer beforehand, a terminator found below must have been written by the
  // module.
  std::memset(buffer, 'x', sizeof buffer);
  Export<vorta::TVortaDllInfo>("_vortadllinfo")(buffer);
  EXPECT_NE(std::memchr(buffer, 0, sizeof buffer), nullptr);
  EXPECT_NE(std::string(buffer).find("Vorta"), std::string::npos);

  auto discret = Export<vorta::TGetDiscret>("_GetDiscret");
  // The unit is centimetres per pixel, so 156543.03 m gives 15654303.
  EXPECT_EQ(discret(0, 0, 0), 15654303);  // 156543.03 m per pixel
  // 15654303 / 2^20 is 14.93, so the result is rounded and not cut.
  EXPECT_EQ(discret(0, 0, 20), 15);
  EXPECT_EQ(discret(60, 0, 10), 7644);  // half of the equator's 15288 at 60 degrees
  EXPECT_EQ(discret(0, 0, 23), 0);      // beyond the zooms the module serves

  int px = 0, py = 0;
  auto coord = Export<vorta::TGetBitmapCoord>("_GetBitmapCoord");
  // At zoom 1 the world is 2 x 256 = 512 pixels wide, so latitude and longitude 0 lie at pixel
  // 256.
  EXPECT_EQ(coord(&px, &py, 0, 0, 1), 0);
  EXPECT_EQ(px, 256);
  EXPECT_EQ(py, 256);
  // Starting from 1 shows that the zeros below were written by the call.
  float lat = 1, lon = 1;
  EXPECT_EQ(Export<vorta::TGetAngleCoord>("_GetAngleCoord")(&lat, &lon, 256, 256, 1), 0);
  EXPECT_NEAR(lat, 0, 1e-4);
  EXPECT_NEAR(lon, 0, 1e-4);

  int tx, ty, ox, oy;
  // 300 is 1 x 256 + 44 and 520 is 2 x 256 + 8, which gives the tile and the offset within it.
  EXPECT_EQ(Export<vorta::TGetBlockNum>("_GetBlockNum")(&tx, &ty, &ox, &oy, 300, 520, 2), 0);
  EXPECT_EQ(tx, 1);
  EXPECT_EQ(ty, 2);
  EXPECT_EQ(ox, 44);
  EXPECT_EQ(oy, 8);
  auto name = Export<vorta::TGetBlockName>("_GetBlockName");
  // Takes column, row and zoom, but the text puts the zoom first.
  EXPECT_EQ(name(3, 1, 2, buffer), 0);
  EXPECT_STREQ(buffer, "2/3/1");
  // Zoom 2 has columns and rows 0 to 3, so 4 is the first one outside. The rest are a negative
  // row, a negative zoom and a zoom past the served range.
  for (auto bad : {std::array<int, 3>{4, 0, 2}, {0, -1, 2}, {0, 0, -1}, {0, 0, 23}}) {
    EXPECT_EQ(name(bad[0], bad[1], bad[2], buffer), -1);
    // The buffer held "2/3/1" from the good call, so a refusal has to empty it.
    EXPECT_STREQ(buffer, "");
  }
}

TEST_F(TilesModuleTest, ComposesTilesFromTheServerAndKeepsThemInTheCache) {
  tiletest::TTileServer server;
  // The address has to be in the registry before the first rendering.
  server.Configure();
  const std::string file = dir_.File("cache.gvc");
  void* cache = Export<vorta::TConnectToCashe>("_ConnectToCashe")(const_cast<char*>(file.c_str()));
  ASSERT_NE(cache, nullptr);

  vcl::TBitmap out = Filled(vcl::TColor(0x123456));
  EXPECT_EQ(Render(out, cache, file, 1), 4);
  EXPECT_EQ(out.Pixel(0, 0), TileColor(2, 0, 0));
  // The rectangle starts at global pixel 128 and the tiles meet at 256, so output pixel 127 is the
  // last of one tile and 128 the first of the next.
  EXPECT_EQ(out.Pixel(127, 127), TileColor(2, 0, 0));
  EXPECT_EQ(out.Pixel(128, 0), TileColor(2, 1, 0));
  EXPECT_EQ(out.Pixel(0, 128), TileColor(2, 0, 1));
  EXPECT_EQ(out.Pixel(255, 255), TileColor(2, 1, 1));
  // One request for a tile, none repeated.
  EXPECT_EQ(server.Requests().size(), 4u);

  // An independent reader sees four tiles, rows counted from the south.
  TSqliteReader reader;
  ASSERT_TRUE(reader.Loaded());
  // MBTiles counts rows from the south: at zoom 2 the row is 3 - y, so y 0 is stored as 3 and y 1
  // as 2.
  EXPECT_EQ(reader.Tiles(file), (std::vector<std::string>{"2 0 2 1", "2 0 3 1", "2 1 2 1", "2 1 3 1"}));

  // With the server gone the cache alone draws the same picture.
  server.Stop();
  // A fresh background, so the colours below cannot be left over from the first rendering.
  vcl::TBitmap again = Filled(0);
  EXPECT_EQ(Render(again, cache, file, 1), 4);
  EXPECT_EQ(again.Pixel(255, 255), TileColor(2, 1, 1));
  EXPECT_EQ(Export<vorta::TDisconnectCashe>("_DisconnectCashe")(cache), 0);
  // A handle that was closed, a null one or one the module never gave are refused.
  EXPECT_EQ(Export<vorta::TDisconnectCashe>("_DisconnectCashe")(cache), -1);
  EXPECT_EQ(Export<vorta::TDisconnectCashe>("_DisconnectCashe")(nullptr), -1);
  // The address of a local variable is a valid pointer but no handle, so the module has to compare
  // it with the handles it gave out.
  int local = 0;
  EXPECT_EQ(Export<vorta::TDisconnectCashe>("_DisconnectCashe")(&local), -1);
}

TEST_F(TilesModuleTest, ATileThatFailsAnyCheckDrawsNothingAndIsNotKept) {
  struct Case {
    TMisbehave how;
    const char* what;
  } cases[] = {{TMisbehave::NotFound, "404"},
               {TMisbehave::NotPng, "no PNG signature"},
               {TMisbehave::BrokenPng, "cut PNG"},
               {TMisbehave::Huge, "over the size cap"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for the case starts with an empty request list and no misbehaving tiles.
    tiletest::TTileServer server;
    server.Configure();
    server.Misbehave("/2/1/1.png", c.how);
    // A cache file of its own, bad1.gvc to bad4.gvc, so tiles kept in one case cannot serve the
    // next.
    const std::string file = dir_.File(std::string("bad") + std::to_string(int(c.how)) + ".gvc");
    vcl::TBitmap out = Filled(vcl::TColor(0x123456));
    // Without a handle the path is opened for the call.
    EXPECT_EQ(Render(out, nullptr, file, 1), 3);
    EXPECT_EQ(out.Pixel(0, 0), TileColor(2, 0, 0));
    // The refused tile's quarter keeps the background while the other three are drawn.
    EXPECT_EQ(out.Pixel(255, 255), vcl::TColor(0x123456));
    TSqliteReader reader;
    // Had the bad tile been stored, there would be four, and later renderings would take it from
    // the cache.
    EXPECT_EQ(reader.Tiles(file).size(), 3u);
  }
}

TEST_F(TilesModuleTest, NothingIsDownloadedWithoutATemplateOrOutsideTheTileRange) {
  tiletest::TTileServer server;
  vcl::TBitmap out = Filled(vcl::TColor(0x123456));
  // The server is running, but its address was not written to this test's registry, so the module
  // has nothing to fetch from.
  EXPECT_EQ(Render(out, nullptr, "", 0), 0);
  EXPECT_EQ(out.Pixel(10, 10), vcl::TColor(0x123456));

  // A template that is no web address is not fetched either.
  server.Configure("file:///etc/passwd");
  EXPECT_EQ(Render(out, nullptr, "", 0), 0);
  EXPECT_TRUE(server.Requests().empty());

  server.Configure();
  auto block = Export<vorta::TGetBlockImageFromHTTP>("_GetBlockImageFromHTTP");
  // Column 4, and in the next call row 4, lies one past the end at zoom 2; the refusal has to come
  // before any request goes out.
  EXPECT_EQ(block(4, 0, 2, const_cast<char*>(""), 9, 0, 0, const_cast<char*>(""), 0), -1);
  EXPECT_EQ(block(0, 4, 2, const_cast<char*>(""), 9, 0, 0, const_cast<char*>(""), 0), -1);
  EXPECT_TRUE(server.Requests().empty());
  // The last tile of the zoom is still accepted, so the limit is exact. The recorded path shows
  // the order zoom, column, row.
  EXPECT_GT(block(3, 3, 2, const_cast<char*>(""), 9, 0, 0, const_cast<char*>(""), 0), 0);
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/2/3/3.png"});

  void* data = nullptr;
  auto ex = Export<vorta::TGetBlockImageFromHTTPEX>("_GetBlockImageFromHTTPEX");
  int n = ex(&data, 1, 2, 2, const_cast<char*>(""), 9, 0, 0, const_cast<char*>(""), 0);
  ASSERT_GT(n, 0);
  uint32_t held = 0;
  // The block begins with a 4-byte length equal to the returned number, and the PNG follows it.
  // memcpy reads it without assuming how the block is aligned.
  std::memcpy(&held, data, 4);
  EXPECT_EQ(int(held), n);
  EXPECT_EQ(std::memcmp(static_cast<char*>(data) + 4, "\x89PNG", 4), 0);
  auto close = Export<vorta::TCloseHTTP>("_CloseHTTP");
  EXPECT_EQ(close(&data), 0);
  // Closing clears the caller's pointer, so the second call gets null and is refused.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(close(&data), -1);
}

TEST_F(TilesModuleTest, DiscretRectangleStartsAtTheGivenPoint) {
  tiletest::TTileServer server;
  server.Configure();
  auto discret = Export<vorta::TGetDiscret>("_GetDiscret");
  auto render = Export<vorta::TCreateRectangleBitmapDiscret>("_CreateRectangleBitmapDiscret");
  // Left without a size, because the module is expected to size the bitmap to the width and height
  // asked for.
  vcl::TBitmap out;
  // The top-left corner at (0, 0) is the middle of the world: tile (1, 1) of zoom 1.
  EXPECT_EQ(render(0, 0, 64, 32, discret(0, 0, 1), 1, nullptr, const_cast<char*>(""), 9, &out, 0, 0,
                   const_cast<char*>("")),
            1);
  EXPECT_EQ(out.Width(), 64);
  EXPECT_EQ(out.Height(), 32);
  // At the zoom's own resolution one output pixel is one tile pixel, and 64 x 32 from the tile's
  // corner stays inside that tile.
  EXPECT_EQ(out.Pixel(0, 0), TileColor(1, 1, 1));
  // Twice the centimetres per pixel of that latitude: 300 output pixels
  // from the west end span 600 tile pixels, three tiles of the top row.
  vcl::TBitmap wide;
  EXPECT_EQ(render(80, -180, 300, 10, discret(80, -180, 2) * 2, 2, nullptr, const_cast<char*>(""), 9, &wide, 0,
                   0, const_cast<char*>("")),
            3);
  EXPECT_EQ(wide.Pixel(0, 5), TileColor(2, 0, 0));
  // Output pixel 200 is tile pixel 400, which lies in column 1 (256 to 511).
  EXPECT_EQ(wide.Pixel(200, 5), TileColor(2, 1, 0));
}

TEST_F(TilesModuleTest, ForeignCacheFilesServeNoTilesAndNeverFail) {
  // Not a database at all.
  const std::string junk = dir_.File("junk.gvc");
  // The text has no SQLite header, so opening it as a cache has to fail with null.
  std::ofstream(junk) << std::string(5000, 'j');
  EXPECT_EQ(Export<vorta::TConnectToCashe>("_ConnectToCashe")(const_cast<char*>(junk.c_str())), nullptr);
  vcl::TBitmap out = Filled(vcl::TColor(0x123456));
  // No template is set yet either, so no tiles can come from the cache or the network.
  EXPECT_EQ(Render(out, nullptr, junk, 1), 0);
  EXPECT_EQ(out.Pixel(0, 0), vcl::TColor(0x123456));

  // A folder: the tiles go into a file inside it.
  tiletest::TTileServer server;
  server.Configure();
  // With the server configured, a folder in place of a file name still gives the four tiles.
  EXPECT_EQ(Render(out, nullptr, dir_.Path().string(), 1), 4);
  EXPECT_TRUE(fs::exists(dir_.Path() / "tiles.mbtiles"));
}

TEST_F(TilesModuleTest, BookmarksLiveInTheirFile) {
  const std::string file = dir_.File("marks.gvc");
  auto open = Export<vorta::TNavigateOpen>("_NavigateOpen");
  void* nav = open(const_cast<char*>(file.c_str()));
  ASSERT_NE(nav, nullptr);
  auto add = Export<vorta::TAddNavigateBookmark>("_AddNavigateBookmark");
  EXPECT_EQ(add(nav, 5, 55.75f, 37.62f, const_cast<char*>("Moscow")), 0);
  EXPECT_EQ(add(nav, 7, 59.93f, 30.31f, const_cast<char*>("Piter")), 0);
  // Removing entry 0 moves the second bookmark to the front.
  EXPECT_EQ(Export<vorta::TDeleteNavigateBookmark>("_DeleteNavigateBookmark")(nav, 0), 0);
  // One bookmark is left, so index 5 is outside the list.
  EXPECT_EQ(Export<vorta::TDeleteNavigateBookmark>("_DeleteNavigateBookmark")(nav, 5), -1);
  EXPECT_EQ(Export<vorta::TNavigateClose>("_NavigateClose")(nav), 0);
  // Opening the file anew shows that both the additions and the deletion were stored in it.
  nav = open(const_cast<char*>(file.c_str()));
  float lat = 0, lon = 0;
  char name[vorta::kTextSize];
  // The result is the number passed to add before the coordinates, 7 for this bookmark.
  EXPECT_EQ(Export<vorta::TGetNavigateBookmark>("_GetNavigateBookmark")(nav, 0, &lat, &lon, name), 7);
  EXPECT_STREQ(name, "Piter");
  EXPECT_NEAR(lat, 59.93f, 1e-4);
  // Index 1 is refused, which confirms that the deleted bookmark did not come back.
  EXPECT_EQ(Export<vorta::TGetNavigateBookmark>("_GetNavigateBookmark")(nav, 1, &lat, &lon, name), -1);
  EXPECT_EQ(Export<vorta::TNavigateClose>("_NavigateClose")(nav), 0);
  // The handle is already closed, so it is refused as the cache handles are.
  EXPECT_EQ(Export<vorta::TNavigateClose>("_NavigateClose")(nav), -1);
}
}  // namespace
