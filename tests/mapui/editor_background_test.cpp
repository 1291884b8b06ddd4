/*
 * Switches the online background on and off with mode 8 and checks it from three sides: the
 * editor's state and events, the journal the tile module keeps of its calls, and the requests that
 * reach a local tile server. The module folder is prepared by a base class, either empty or with
 * the built module in it. Reading the journal also empties it, so each read covers only what
 * happened since the one before, and tests read it once to discard the noise of their setup.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "mapui/GoogleLink.h"
#include "tests/mapui/EditorFixture.h"
#include "tests/mapui/TileModule.h"
#include "tests/platform/outside/TileServer.h"

namespace {
using namespace mapuitest;

// The module folder comes before the editor, which binds the module when it is made.
struct TModuleFirst {
  explicit TModuleFirst(bool install) {
    if (install) folder.InstallBuilt();
  }
  TTileModuleFolder folder;
};

// TModuleFirst has to stay the first base. C++ constructs bases from left to right and destroys
// them in reverse, so the folder and its environment variables are there before the editor and
// outlast it.
class EditorNoModuleTest : public TModuleFirst, public EditorTest {
 protected:
  EditorNoModuleTest() : TModuleFirst(false) {}
};

class EditorOnlineTest : public TModuleFirst, public EditorTest {
 protected:
  EditorOnlineTest() : TModuleFirst(true) {}
  void SetUp() override {
    // Stops here if the module could not be installed: a failed assertion in InstallBuilt does not
    // end the test by itself.
    ASSERT_TRUE(ed_->TileLink->Present());
    server_.Configure();
    Load({}, 1000, 2000);
    // Drops the calls made while the editor and the page were set up.
    TTileModuleFolder::Journal();
  }
  // The calls since the last read that start with prefix (reading empties the journal).
  std::vector<std::string> Calls(const char* prefix) { return Calls(TTileModuleFolder::Journal(), prefix); }
  // Works on a journal already read, so one reading can be searched for several prefixes.
  static std::vector<std::string> Calls(const std::string& journal, const char* prefix) {
    std::vector<std::string> out;
    std::istringstream in(journal);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  tiletest::TTileServer server_;
};

TEST_F(EditorNoModuleTest, SwitchingTheOnlineBackgroundOnShowsTheMissingModule) {
  Load();
  EXPECT_EQ(ed_->TileLink->DllVersion(), kVortaInaccessible);
  ed_->GoogleCashe = folder.File("tiles/cache.gvc");
  // The answer is queued first because the message box is modal inside SetMode.
  driver_.AnswerMessageBox(IDOK);
  ed_->SetMode(8);
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver_.MessageBoxes()[0].Text,
            Ru("Не найден модуль связи с Google. Загрузите библиотеку Vorta.dll с сайта разработчика."));
  EXPECT_EQ(driver_.MessageBoxes()[0].Caption, Ru("Компонент недоступен"));
  // The low four bits of the flags hold the set of buttons; icon and default button are kept above
  // them.
  EXPECT_EQ(driver_.MessageBoxes()[0].Flags & 0xF, MB_OKCANCEL);
  EXPECT_FALSE(ed_->OnlineBackground);
  // Both events are raised although the background stayed off.
  EXPECT_EQ(events_, (std::vector<int>{28, 29}));
  // A release asks nothing of a module that is not there.
  Click(10, 10);
  EXPECT_EQ(driver_.MessageBoxes().size(), 1u);
}

TEST_F(EditorNoModuleTest, AnEmptyCachePathSwitchesItOffEvenWhenOff) {
  Load();
  // No cache path has been set, so the mode ends without the message box of the previous test, yet
  // with the same two events.
  ed_->SetMode(8);
  EXPECT_FALSE(ed_->OnlineBackground);
  EXPECT_FALSE(Page().BackgroundImage().Visible);
  EXPECT_EQ(events_, (std::vector<int>{28, 29}));
  EXPECT_TRUE(driver_.MessageBoxes().empty());
}

TEST_F(EditorOnlineTest, TilesAreDrawnThroughTheModuleAndReRenderedOnEveryRelease) {
  const std::string cache = folder.File("made/on/demand/cache.gvc");
  ed_->GoogleCashe = cache;
  ed_->SetMode(8);
  EXPECT_EQ(events_, (std::vector<int>{28, 29}));
  EXPECT_TRUE(ed_->OnlineBackground);
  EXPECT_NE(ed_->CacheHandle, nullptr);
  EXPECT_TRUE(std::filesystem::exists(cache));
  TBMP& bg = Page().BackgroundImage();
  EXPECT_TRUE(bg.Visible);
  EXPECT_EQ(bg.X, 1000);
  EXPECT_EQ(bg.Y, 2000);
  EXPECT_EQ(bg.Scale, 100);
  EXPECT_EQ(bg.Bitmap().Width(), 400);
  EXPECT_EQ(bg.Bitmap().Height(), 300);

  // Zoom 20 first, down to the first that is coarse enough: 17 gives 119 cm per pixel.
  const std::string journal = TTileModuleFolder::Journal();
  std::vector<std::string> discret = Calls(journal, "GetDiscret");
  // Zooms 20, 19, 18 and 17 are asked in turn and 17 is accepted, which makes four calls. The zoom
  // is the last word of each journal line.
  ASSERT_EQ(discret.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(discret[size_t(i)].substr(discret[size_t(i)].rfind(' ') + 1), std::to_string(20 - i));
  const std::vector<std::string> render = Calls(journal, "CreateRectangleBitmapDiscret");
  ASSERT_EQ(render.size(), 1u);
  // The last field joins proxy host, port, user and password with colons; ":80::" is an empty
  // host, port 80 and no login.
  EXPECT_NE(render[0].find(" 400 300 100 17 cache " + cache + " 9 0 1 :80::"), std::string::npos) << render[0];
  // The model's latitudes grow southward: a point below the equator reaches the module negative.
  EXPECT_EQ(render[0].find("CreateRectangleBitmapDiscret -"), 0u) << render[0];
  ASSERT_FALSE(server_.Requests().empty());
  // Request paths have the form /zoom/x/y.png, so this checks that zoom 17 reached the server.
  EXPECT_EQ(server_.Requests()[0].rfind("/17/", 0), 0u);
  int tx = 0, ty = 0, z = 0;
  ASSERT_EQ(std::sscanf(server_.Requests()[0].c_str(), "/%d/%d/%d.png", &z, &tx, &ty), 3);
  bool tilePixel = false;
  // The server paints each tile in a colour derived from its zoom and position. The top left pixel
  // must match one of the requested tiles, whichever was asked for first.
  for (const std::string& r : server_.Requests())
    if (std::sscanf(r.c_str(), "/%d/%d/%d.png", &z, &tx, &ty) == 3 && bg.Bitmap().Pixel(0, 0) == tiletest::TileColor(z, tx, ty))
      tilePixel = true;
  EXPECT_TRUE(tilePixel);

  // Every release, a plain click too, renders again.
  Click(1100, 2100);
  Click(1110, 2100);
  // Two clicks, two renderings. The first rendering is not counted, since its journal was read
  // above.
  EXPECT_EQ(Calls("CreateRectangleBitmapDiscret").size(), 2u);

  // Off: the cache is let go.
  events_.clear();
  ed_->SetMode(8);
  EXPECT_FALSE(ed_->OnlineBackground);
  EXPECT_EQ(ed_->CacheHandle, nullptr);
  EXPECT_FALSE(bg.Visible);
  EXPECT_EQ(events_, (std::vector<int>{28, 29}));
  EXPECT_EQ(Calls("DisconnectCashe").size(), 1u);
}

TEST_F(EditorOnlineTest, TheCompactCacheExtensionIsCaseSensitiveAndTheProxyTextIsJoined) {
  // With the extension in capitals the path is not taken for a compact cache: no connection is
  // made and the handle stays null, but the background is switched on all the same.
  const std::string cache = folder.File("CACHE.GVC");
  ed_->GoogleCashe = cache;
  ed_->TileProxyHost = "127.0.0.1";
  ed_->TileProxyPort = 1;
  ed_->TileProxyUser = "u";
  ed_->TileProxyPassword = "p:w";
  ed_->UseTileCache = 0;
  ed_->SetMode(8);
  EXPECT_TRUE(ed_->OnlineBackground);
  EXPECT_EQ(ed_->CacheHandle, nullptr);
  const std::string journal = TTileModuleFolder::Journal();
  EXPECT_EQ(journal.find("ConnectToCashe"), std::string::npos);
  // The module got host, port, user and password joined; its journal keeps no password.
  EXPECT_NE(journal.find(" null " + cache + " 9 0 0 127.0.0.1:1:u:***"), std::string::npos) << journal;
}

TEST_F(EditorOnlineTest, EveryZoomTooFineEndsAtZoomOne) {
  Load([](TMapDocument& doc, TMapPage&) {
    // A page whose units are ten kilometres: no zoom is coarse enough.
    doc.GetPages().Delete(0);
    TMapPage& page = *doc.GetPages().GetPage(doc.GetPages().AddPage(kDefaultRadius, 1000000000));
    page.AddLayer();
  });
  TTileModuleFolder::Journal();
  ed_->GoogleCashe = folder.File("c.gvc");
  ed_->SetMode(8);
  const std::string journal = TTileModuleFolder::Journal();
  // Zooms 20 down to 2 are each asked and found too fine. Zoom 1 is then used without being asked,
  // hence the check that no such query was logged.
  for (int z = 20; z >= 2; --z)
    EXPECT_NE(journal.find(" " + std::to_string(z) + "\n"), std::string::npos) << z;
  EXPECT_EQ(journal.find("GetDiscret 0.000000 0.000000 1\n"), std::string::npos);
  EXPECT_NE(journal.find(" 1000000000 1 cache"), std::string::npos) << journal;
}

TEST_F(EditorOnlineTest, ARenderingFailureIsReportedAndTheBackgroundStillMoves) {
  // A view of 40000 x 40000 needs a bitmap of 1.6 billion pixels, which makes the rendering fail.
  ed_->SetBounds(0, 0, 40000, 40000);
  ed_->GoogleCashe = folder.File("c.gvc");
  driver_.AnswerMessageBox(IDOK);
  ed_->SetMode(8);
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver_.MessageBoxes()[0].Text, Ru("Не удалось загрузить фон. Вероятнее всего не достаточно памяти для "
                                               "создания изображения при этом масштабе."));
  EXPECT_EQ(driver_.MessageBoxes()[0].Caption, Ru("Ошибка"));
  TBMP& bg = Page().BackgroundImage();
  EXPECT_TRUE(bg.Visible);
  // The background follows the view origin even though no new picture was made.
  EXPECT_EQ(bg.X, Page().ViewX);
  EXPECT_EQ(bg.Y, Page().ViewY);
}
}  // namespace
