// "http:" file names: the download through the platform's HTTP client from a
// loopback server into the cache folder, and every way it can go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/net/HttpServer.h"
#include "platform/win/Paths.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapuitest {
namespace {
// The layer count tells the tests which document was loaded: the server's copy has 2 layers, a
// cache file put there by a test has 3.
std::vector<uint8_t> DocumentBytes(int layers) {
  auto doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  for (int i = 0; i < layers; ++i) page.AddLayer();
  return testsupport::WriteDocument(*doc);
}

class MapViewHttpTest : public MapViewTest {
 protected:
  MapViewHttpTest() {
    appData_ = dir_.File("appdata");
    // The cache folder is looked up under APPDATA, so this must be set before a view downloads.
    // The last argument replaces a value that is already there.
    setenv("APPDATA", appData_.c_str(), 1);
    good_ = DocumentBytes(2);
    // The handler runs on a server thread while the test runs on the GUI thread, which is why
    // requests_ and released_ are guarded by mutex_.
    server_.OnCommandGet = [this](const net::TIdHTTPRequestInfo& request, net::TIdHTTPResponseInfo& response) {
      std::string path = request.Document;
      std::transform(path.begin(), path.end(), path.begin(), ::tolower);
      {
        // The lock ends with this block. Hold takes the same mutex, and a std::mutex must not be
        // locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
      }
      auto body = std::make_unique<vcl::TMemoryStream>();
      if (path == "/maps/good.zsm" || path == "/maps/slow.zsm") {
        if (path == "/maps/slow.zsm") Hold();
        body->WriteBuffer(good_.data(), static_cast<int64_t>(good_.size()));
        response.ResponseNo = 200;
      } else if (path == "/maps/large.zsm") {
        // Readers skip what follows the blocks: a large document that loads.
        body->WriteBuffer(good_.data(), static_cast<int64_t>(good_.size()));
        // One megabyte (1 << 20 = 1048576 bytes) of zeros makes the body too long to arrive in one
        // piece, so progress values between 0 and 100 can be seen.
        const std::vector<uint8_t> tail(1 << 20, 0);
        body->WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
        response.ResponseNo = 200;
      } else if (path == "/maps/text.zsm") {
        // The 19 bytes are the text without its closing zero. The status is still 200, so a
        // refusal has to come from the content.
        body->WriteBuffer("<html>no map</html>", 19);
        response.ResponseNo = 200;
      } else {
        response.ResponseNo = 404;
      }
      response.ContentStream = std::move(body);
    };
    // The handler is in place before the server starts, and the port is read after it.
    server_.SetActive(true);
    base_ = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/maps/";
  }
  ~MapViewHttpTest() override {
    // A handler still waiting in Hold has to return before the server is stopped.
    Release();
    server_.SetActive(false);
  }

  // The slow answer waits until the test lets it go.
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait gives the mutex back, so Requests() works meanwhile. With the predicate, a Release
    // that came earlier lets the handler straight through.
    cv_.wait(lock, [this] { return released_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is never reset: after the first Release the slow answer no longer waits in this
    // test.
    released_ = true;
    cv_.notify_all();
  }
  std::string CacheFile(const std::string& name) { return appData_ + "/ZarnMelvan/Data/" + name; }
  size_t Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }
  void PutCache(const std::string& name, int layers) {
    // An ofstream creates no folders, so the folder has to exist first.
    win::ForceDirectories(appData_ + "/ZarnMelvan/Data");
    const auto bytes = DocumentBytes(layers);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // view can open the cache file.
    std::ofstream(CacheFile(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // -1 means no page at all, which keeps it apart from a page with 0 layers.
  int Layers() { return view_->CurrentPage() ? view_->CurrentPage()->GetLayersCount() : -1; }

  std::string appData_;
  std::vector<uint8_t> good_;
  net::TIdHTTPServer server_;
  std::string base_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<std::string> requests_;
};

TEST_F(MapViewHttpTest, FileNameCases) {
  struct Case {
    const char* name;
    std::string address;
    bool caching;
    int cachedLayers;  // a cache file put there first (0: none)
    bool fails;
    int layers;  // of the document shown afterwards (the empty one has none)
    bool downloads;
  };
  // With 3 layers in the cache and 2 on the server, the count names the source: a hit shows 3, and
  // with caching off the download shows 2.
  const Case cases[] = {
      {"a miss downloads into the cache", "good.zsm", true, 0, false, 2, true},
      {"any letter case of the scheme", "GOOD.zsm", true, 0, false, 2, true},
      {"a hit takes the cache file", "good.zsm", true, 3, false, 3, false},
      {"caching off downloads over the cache file", "good.zsm", false, 3, false, 2, true},
      {"a failed download keeps the cache and the document", "missing.zsm", false, 3, true, 0, true},
      {"a download that is no map document is refused", "text.zsm", true, 0, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty name puts back a fresh document, so a failed case shows 0 layers and not those of
    // the case before it.
    view_->set_FileName("");
    std::filesystem::remove_all(appData_);
    std::string lowered = c.address;
    // Cache files have lower case names: GOOD.zsm is expected as good.zsm.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
    if (c.cachedLayers) PutCache(lowered, c.cachedLayers);
    view_->HTTPCaching = c.caching;
    const size_t before = Requests();
    const std::string address = (c.address == "GOOD.zsm" ? "HTTP" + base_.substr(4) : base_) + c.address;
    // The answer must be ready before the load, because the message box comes up inside
    // set_FileName.
    if (c.fails) driver_.AnswerMessageBox(vcl::mrOk);
    view_->set_FileName(address);
    // requests_ grows through all the cases, so the difference is what counts.
    EXPECT_EQ(Requests() - before, c.downloads ? 1u : 0u);
    EXPECT_EQ(Layers(), c.layers);
    EXPECT_EQ(view_->Progress(), 100);
    if (c.fails) {
      ASSERT_FALSE(driver_.MessageBoxes().empty());
      EXPECT_EQ(driver_.MessageBoxes().back().Text, "Error loading map!");
      EXPECT_EQ(view_->FileName(), "");
      // This covers both failures: the 404 leaves the old cache file, and the refused text leaves
      // no file, as none was there before.
      EXPECT_EQ(win::FileExists(CacheFile(lowered)), c.cachedLayers != 0) << "the old cache copy stays";
    } else {
      // After a download or a hit the view's name is the cache path, not the address.
      EXPECT_EQ(view_->FileName(), CacheFile(lowered));
    }
    // Nothing is left of a transfer beside the cache file.
    for (auto& e : std::filesystem::directory_iterator(appData_ + "/ZarnMelvan/Data"))
      EXPECT_EQ(e.path().extension(), ".zsm") << e.path();
  }
}

TEST_F(MapViewHttpTest, NamesWithoutAFileAreRefusedAndHttpInsideANameIsAPlainFile) {
  // The first address ends in a slash, and the other two have nothing but dots after the scheme,
  // so none yields a name for a cache file.
  for (const char* address : {"http://127.0.0.1:1/", "http:..", "http:."}) {
    SCOPED_TRACE(address);
    driver_.AnswerMessageBox(vcl::mrOk);
    view_->set_FileName(address);
    EXPECT_EQ(view_->FileName(), "");
  }
  EXPECT_EQ(Requests(), 0u);
  // Not at the start: an ordinary (missing) file, reported by the reader.
  driver_.AnswerMessageBox(vcl::mrOk);
  view_->set_FileName(dir_.File("xhttp:good.zsm"));
  EXPECT_EQ(Requests(), 0u);
}

TEST_F(MapViewHttpTest, TheLoadingBoxShowsWhileTheDownloadRunsAndTheLoopGoesOn) {
  const int W = view_->Width(), H = view_->Height();
  // For a view of 400 x 300, half(W - 140) is 130 and half(H - 50) is 125. The box then starts at
  // x 130, and its first sample is at (133, 98).
  auto half = [](int v) { return v / 2; };
  bool checked = false, refused = false;
  gdi::TTextLog log;
  gdi::SetGlobalTextLog(&log);
  // Runs on the GUI thread while the transfer waits: the loop is not frozen.
  std::function<void()> check = [&] {
    checked = true;
    EXPECT_TRUE(view_->Downloading());
    EXPECT_EQ(view_->Progress(), 0);
    // The outer box, the bar's frame (grey inside at 0 %), the background outside.
    EXPECT_EQ(driver_.Pixel(*view_, half(W - 140) + 3, half(H - 50) - 30 + 3), 0xAFAFAF);
    // At 400 x 300 this is (267, 187), near the far corner of the box; the next sample, (198,
    // 150), lies inside the bar.
    EXPECT_EQ(driver_.Pixel(*view_, half(W - 140) + 137, half(H - 20) + 47), 0xAFAFAF);
    EXPECT_EQ(driver_.Pixel(*view_, half(W - 104) + 50, half(H - 20) + 10), 0xAFAFAF);
    EXPECT_NE(driver_.Pixel(*view_, half(W - 140) - 3, half(H - 50) - 33), 0xAFAFAF);
    // A second name while one runs is refused.
    view_->set_FileName(base_ + "good.zsm");
    // Still true here: the running transfer goes on. The request count of 1 below shows that the
    // second name never reached the server.
    refused = view_->Downloading();
    // set_FileName below returns after the transfer has ended, so the slow answer must be released
    // from inside this call.
    Release();
  };
  // The watcher waits until the server has noted the request, so the check is posted while the
  // transfer is under way. It leaves the view to the GUI thread.
  std::thread watcher([&] {
    while (Requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vcl::PostMessageProc(check);
  });
  view_->set_FileName(base_ + "slow.zsm");
  watcher.join();
  // The log is a local, so the global pointer to it is cleared before the test ends.
  gdi::SetGlobalTextLog(nullptr);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(refused);
  EXPECT_EQ(Layers(), 2);
  EXPECT_EQ(Requests(), 1u);
  const auto text = std::find_if(log.begin(), log.end(), [](const gdi::TTextRecord& r) {
    return r.Text == Ru("Загрузка карты");
  });
  ASSERT_NE(text, log.end());
  // The log holds positions on the window's surface.
  const vcl::TPoint origin = view_->ClientOrigin();
  // Subtracting the form's position turns the view's screen origin into its place on the window.
  // At a width of 400 the text starts at x 145 within the view.
  EXPECT_EQ(text->X - (origin.X - form_->Left()), half(W - 100) - 5);
  EXPECT_EQ(text->Y - (origin.Y - form_->Top()), half(H - 20) - 20);
  EXPECT_EQ(text->Color, 0xFFFFFFu);
}
TEST_F(MapViewHttpTest, TheBarMovesAsTheBytesCome) {
  std::vector<int> shown;
  // The progress is noted at every paint, so the list shows what the user saw and not just the
  // last value.
  view_->OnMapPaint = [&](vcl::TObject*, void*, TMapPage*, vcl::TRect) { shown.push_back(view_->Progress()); };
  view_->set_FileName(base_ + "large.zsm");
  EXPECT_EQ(Layers(), 2);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int p) { return p > 0 && p < 100; }));
  // Equal neighbours pass: several paints may show the same value, but it must never fall.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}
}  // namespace
}  // namespace mapuitest
