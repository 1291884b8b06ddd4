/*
 * Shows a map document in a control and passes mouse, layer, search and navigator events between
 * the document and its host. set_FileName reads a document from disk, or first fetches it over
 * HTTP through THTTPEX, and ReplaceDocument swaps it in after cutting the links into the old one.
 * Paint keeps the page's content in one bitmap and the finished picture in another, so a pan can
 * re-use the content. The search window and the line state selector are shared between views, so a
 * view takes them over and hands them back with care. Pointer pixels become map units in MapPoint.
 */
#include "mapui/ZarnMelvan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapui/MapFind.h"
#include "mapui/MapLayerInspectorLink.h"
#include "mapui/MapNavigate.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/MapStateSelector.h"
#include "mapui/MapTexts.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"

namespace {
int Half(int v) { return v / 2; }

// Sums are formed in 64 bits and held at the 32-bit limits here, so a far coordinate sticks at the
// edge instead of wrapping round.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A scale of 0 or less counts as 100, which keeps the divisions by the result valid.
int ScaleOf(const TMapPage& page) { return page.GetScale() > 0 ? page.GetScale() : 100; }

// Every live view, oldest first: the shared search window reports to the newest.
std::vector<TZarnMelvan*>& LiveViews() {
  static std::vector<TZarnMelvan*> views;
  return views;
}

bool StartsWithHttp(const AnsiString& v) { return text::AnsiLowerCase(v).rfind("http:", 0) == 0; }

// Counts what the transfer writes, for the loading box.
class TCountingStream : public vcl::TStream {
 public:
  static constexpr int64_t kWakeStep = 16384;
  // Holds plain references: the inner stream and the counter have to outlive this object.
  TCountingStream(vcl::TStream& inner, std::atomic<int64_t>& count) : inner_(inner), count_(count) {}
  int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = inner_.Write(buffer, count);
    // fetch_add gives the count before this write. From 16000, a write of 1000 goes from step 0 to
    // step 1 and posts a wake; the next 1000 stays in step 1 and posts none.
    const int64_t before = count_.fetch_add(n);
    // The GUI thread's loop wakes to show the bar a step further.
    if (before / kWakeStep != (before + n) / kWakeStep) vcl::PostMessageProc([] {});
    return n;
  }
  int64_t Seek(int64_t offset, vcl::TSeekOrigin origin) override { return inner_.Seek(offset, origin); }

 private:
  vcl::TStream& inner_;
  std::atomic<int64_t>& count_;
};

bool HoldsMapMagic(const std::string& nativePath) {
  FILE* f = std::fopen(nativePath.c_str(), "rb");
  if (!f) return false;
  unsigned char b[4] = {};
  const size_t n = std::fread(b, 1, 4, f);
  std::fclose(f);
  // Put together byte by byte, low byte first, so the result does not depend on the machine's byte
  // order. A file shorter than 4 bytes fails the count test below.
  const uint32_t magic = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return n == 4 && magic == kMapFileMagic;
}
}  // namespace

// ---- THTTPEX

THTTPEX::THTTPEX(const AnsiString& proxy, int proxyPort, const AnsiString& proxyUser,
                 const AnsiString& proxyPassword)
    : proxy_(proxy), proxyUser_(proxyUser), proxyPassword_(proxyPassword), proxyPort_(proxyPort) {}

// Fetches on a worker thread into a ".part" file while this thread keeps handling messages. The
// file takes its final name after the status and the first bytes have been checked, so a failed
// transfer leaves an earlier file of that name alone.
bool THTTPEX::Download(const AnsiString& address, const std::function<void(int)>& progress) {
  error_.clear();
  // The process id keeps two programs apart, the serial two downloads in one program.
  static std::atomic<int> serial{0};
  const AnsiString part = fileName_ + "." + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".part";
  const std::string nativePart = win::ToNativePath(part);

  // status and error are plain fields: the worker writes them before it sets done, and this thread
  // reads them after seeing done and joining.
  struct TShared {
    std::atomic<int64_t> received{0};
    std::atomic<bool> done{false};
    int status = 0;
    AnsiString error;
  };
  auto shared = std::make_shared<TShared>();
  auto http = std::make_shared<net::TIdHTTP>();
  try {
    http->ProxyParams.ProxyServer = proxy_;
    http->ProxyParams.ProxyPort = proxyPort_;
    http->ProxyParams.ProxyUsername = proxyUser_;
    http->ProxyParams.ProxyPassword = proxyPassword_;
  } catch (const std::exception&) {
    error_ = "bad proxy settings";
    return false;
  }
  // Exceptions are turned into error text here, since one that leaves a thread's function ends the
  // program.
  std::thread worker([shared, http, address, part] {
    try {
      // Closed at the end of the try block, so the file is complete on disk before done is set.
      vcl::TFileStream file(part, vcl::fmCreate);
      TCountingStream counted(file, shared->received);
      http->Get(address, counted);
      shared->status = http->ResponseCode();
    } catch (const std::exception& e) {
      shared->status = http->ResponseCode();
      shared->error = e.what();
    }
    shared->done = true;
    // Wakes the GUI thread's loop.
    vcl::PostMessageProc([] {});
  });
  // The loop goes on meanwhile; the bar advances a step per 16 KiB received.
  int64_t shown = -1;
  while (!shared->done) {
    vcl::Application()->HandleMessage(true);
    const int64_t got = shared->received;
    if (got != shown && progress) {
      shown = got;
      // One step per 16 KiB, not a real percentage: 163840 bytes show as 10. The cap of 99 leaves
      // 100, the value that hides the loading box, for the finished file.
      progress(static_cast<int>(std::min<int64_t>(99, got / 16384)));
    }
  }
  worker.join();
  std::error_code ec;
  if (!shared->error.empty() || shared->status != 200) {
    error_ = shared->error.empty() ? "HTTP status " + std::to_string(shared->status) : shared->error;
    std::filesystem::remove(nativePart, ec);
    return false;
  }
  // A server may answer 200 with an error page; such a file must not take the map's place.
  if (!HoldsMapMagic(nativePart)) {
    error_ = "not a map document";
    std::filesystem::remove(nativePart, ec);
    return false;
  }
  // On POSIX systems the rename replaces an existing file in one step, so a reader finds either
  // the old file or the new one.
  std::filesystem::rename(nativePart, win::ToNativePath(fileName_), ec);
  if (ec) {
    error_ = ec.message();
    std::filesystem::remove(nativePart, ec);
    return false;
  }
  if (progress) progress(100);
  return true;
}

// ---- TZarnMelvan

TZarnMelvan::TZarnMelvan(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {
  layersEdit_ = std::make_unique<mapui::TMapLayersEdit>(nullptr);
  layersEdit_->SetReadOnly(true);
  ConnectLayersWindow(layersEdit_.get());
  selector_ = SharedMapStateSelector();
  find_ = SharedMapFind();
  find_->OnFindFocused = [this](vcl::TObject* s, int x, int y) { OnFindFocused(s, x, y); };
  find_->FocusOwner = this;
  LiveViews().push_back(this);
  OnResize = [this](vcl::TObject* s) { FormResize(s); };
  OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    FormMouseDown(s, b, sh, x, y);
  };
  OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    FormMouseUp(s, b, sh, x, y);
  };
  OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
  NewEmptyDocument();
}

// The order matters: the view leaves the list first, so the search window cannot be handed back to
// it, and doc_ is released after the windows are detached, since they compare their page's
// document with it.
TZarnMelvan::~TZarnMelvan() {
  auto& views = LiveViews();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  if (find_ && find_->FocusOwner == this) {
    // The search window goes on reporting to a view that is still alive.
    find_->OnFindFocused = nullptr;
    find_->FocusOwner = nullptr;
    if (!views.empty()) {
      TZarnMelvan* next = views.back();
      find_->OnFindFocused = [next](vcl::TObject* s, int x, int y) { next->OnFindFocused(s, x, y); };
      find_->FocusOwner = next;
    }
  }
  // The shared window can outlive this view, so it must not keep a page of the document released
  // below.
  if (find_ && find_->Page() && find_->Page()->GetDocument() == doc_.Get()) find_->SetPage(nullptr);
  if (selector_ && selector_->Line() && selector_->Line()->Page() &&
      selector_->Line()->Page()->GetDocument() == doc_.Get())
    selector_->Close();
  // A navigator may have moved on to another view meanwhile; such a link is left alone.
  for (TMapNavigate* n : {xNavigator_, yNavigator_})
    if (n && n->LinkedView() == this) n->LinkView(nullptr);
  if (inspector_ && inspector_->InspectorComponent())
    inspector_->InspectorComponent()->RemoveFreeNotification(this);
  if (doc_) {
    SetDocumentLayersEdit(doc_.Get(), nullptr);
    doc_->PaintHook = nullptr;
  }
  DetachLayersWindow(attached_);
  DetachLayersWindow(layersEdit_.get());
  doc_ = nullptr;
  layersEdit_.reset();
  selector_.reset();
  find_.reset();
}

TMapPage* TZarnMelvan::CurrentPage() const {
  if (!doc_) return nullptr;
  TMapPages& pages = doc_->GetPages();
  return pages.GetPage(pages.GetCurrentPage());
}

// Pixels are scaled by 100 / scale and added to the view's corner: at scale 200 with ViewX 1000,
// pixel 50 is 25 + 1000 = 1025. Without a page the pixels pass through unchanged.
void TZarnMelvan::MapPoint(int X, int Y, int32_t& mx, int32_t& my) const {
  TMapPage* page = CurrentPage();
  if (!page) {
    mx = X;
    my = Y;
    return;
  }
  const int s = ScaleOf(*page);
  mx = Clamp32(int64_t(X) * 100 / s + page->ViewX);
  my = Clamp32(int64_t(Y) * 100 / s + page->ViewY);
}

// The handlers capture this view, so DetachLayersWindow has to run before the view or the link
// goes.
void TZarnMelvan::ConnectLayersWindow(mapui::TMapLayersEdit* window) {
  window->OnMapVisibleChange = [this](vcl::TObject* s) { LayersVisibleChange(s); };
  window->OnCommsVisibleChange = [this](vcl::TObject* s) { LayersVisibleChange(s); };
  window->OnEditChange = [this](vcl::TObject* s) { LayersInspectorPageChange(s); };
}

void TZarnMelvan::DetachLayersWindow(mapui::TMapLayersEdit* window) {
  if (!window) return;
  window->OnMapVisibleChange = nullptr;
  window->OnCommsVisibleChange = nullptr;
  window->OnEditChange = nullptr;
  // The page is cleared if it belongs to this view's document; another document's page stays.
  if (window->GetPage() && window->GetPage()->GetDocument() == doc_.Get()) window->SetPage(nullptr);
}

void TZarnMelvan::NewEmptyDocument() {
  // The page comes after the window is attached and before the document has a
  // view, so the new document paints nothing yet.
  auto doc = MakeMap<TMapDocument>();
  doc->GetPages().SetLayersEditor(attached_ ? attached_ : layersEdit_.get());
  ReplaceDocument(doc);
  doc->GetPages().Add();
}

void TZarnMelvan::ReplaceDocument(TMapPtr<TMapDocument> doc) {
  // A second reference keeps the old document alive while the windows below compare their pages
  // with it.
  TMapPtr<TMapDocument> old = doc_;
  if (old) {
    SetDocumentLayersEdit(old.Get(), nullptr);
    old->PaintHook = nullptr;
    // Nothing may point into the document that goes.
    for (mapui::TMapLayersEdit* w : {layersEdit_.get(), attached_})
      if (w && w->GetPage() && w->GetPage()->GetDocument() == old.Get()) w->SetPage(nullptr);
    if (find_ && find_->Page() && find_->Page()->GetDocument() == old.Get()) SetFindPage(nullptr);
    if (selector_ && selector_->Line() && selector_->Line()->Page() &&
        selector_->Line()->Page()->GetDocument() == old.Get())
      selector_->Close();
  }
  doc_ = std::move(doc);
  doc_->PaintHook = [this](void* dc, TMapPage* page, const TMapRect& view) { _OnPaint(dc, page, view); };
  // Scripts may still hold the old document through its faces: it goes with its last reference.
  old = nullptr;
}

void TZarnMelvan::SetDocumentLayersEdit(TMapDocument* doc, mapui::TMapLayersEdit* window) {
  if (!doc) return;
  TMapPages& pages = doc->GetPages();
  pages.SetLayersEditor(window);
  if (!window) return;
  // A document without pages never tells the window: it shows nothing.
  if (pages.GetCurrentPage() < 0) window->SetPage(nullptr);
  // Sets the current page to itself: no page changes, but the window just attached hears of it.
  pages.SetCurrentPage(pages.GetCurrentPage());
}

void TZarnMelvan::setdoclayersedit() {
  SetDocumentLayersEdit(doc_.Get(), attached_ ? attached_ : layersEdit_.get());
}

// An empty name gives a new empty document. Otherwise the name is fetched if it is an address and
// read into a separate document; the shown one and fileName_ change after the read has succeeded.
// For an address, fileName_ ends up as the local path.
void TZarnMelvan::set_FileName(const AnsiString& value) {
  // One download at a time; the loop runs meanwhile, so a second name may come.
  if (downloading_) return;
  if (value.empty()) {
    fileName_.clear();
    NewEmptyDocument();
    return;
  }
  AnsiString path = value;
  if (StartsWithHttp(value) && !FetchHttp(value, path)) return;
  auto doc = MakeMap<TMapDocument>();
  doc->SetView(Handle(), 0, 0, Width(), Height());
  // Read into a fresh document: a failed read keeps the one shown.
  if (doc->LoadFromFile(path) != lsLoaded) return;
  TMapPages& pages = doc->GetPages();
  for (int i = 0; i < pages.GetCount(); ++i) {
    TMapPage* page = pages.GetPage(i);
    int32_t x = 0, y = 0, w = 0, h = 0;
    page->GetSize(x, y, w, h);
    // The view coordinate becomes the middle of the page's extent: x = 100 with w = 300 gives 250.
    page->SetViewCoord(Clamp32(int64_t(x) + w / 2), Clamp32(int64_t(y) + h / 2));
  }
  fileName_ = path;
  ReplaceDocument(std::move(doc));
  doc_->SetView(Handle(), 0, 0, Width(), Height());
  setdoclayersedit();
}

AnsiString TZarnMelvan::CachePath(const AnsiString& address) {
  AnsiString local = text::AnsiLowerCase(address);
  std::replace(local.begin(), local.end(), '/', '\\');
  const size_t cut = local.find_last_of("\\:");
  const AnsiString name = cut == AnsiString::npos ? local : local.substr(cut + 1);
  // "." and ".." would name a folder instead of a file in it.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != AnsiString::npos) return "";
  AnsiString folder = win::GetEnvironmentVariable("APPDATA");
  if (!folder.empty()) {
    folder = win::IncludeTrailingPathDelimiter(folder) + "ZarnMelvan/Data";
    // The folder has to exist before the download opens its ".part" file next to the final name.
    if (!win::ForceDirectories(folder)) return "";
    folder += "/";
  } else {
    folder = win::ProgramFolder();
  }
  return folder + name;
}

bool TZarnMelvan::FetchHttp(const AnsiString& address, AnsiString& path) {
  const AnsiString cache = CachePath(address);
  if (cache.empty()) {
    vcl::ShowMessage("Error loading map!");
    return false;
  }
  // With caching on, a file already there is used without asking the server. With it off, the
  // download replaces that file.
  if (HTTPCaching && win::FileExists(cache)) {
    path = cache;
    return true;
  }
  AnsiString url = address;
  std::replace(url.begin(), url.end(), '\\', '/');
  THTTPEX downloader(Proxy, ProxyPort, ProxyUser, ProxyPassword);
  downloader.SetFileName(cache);
  // Download handles messages while it waits, so set_FileName can be entered again; this flag
  // turns such a call away.
  downloading_ = true;
  SetProgress(0);
  bool ok = false;
  try {
    ok = downloader.Download(url, [this](int p) { SetProgress(p); });
  } catch (const std::exception&) {
    ok = false;
  }
  downloading_ = false;
  // Sent after a failure as well, or the loading box would stay on the view.
  SetProgress(100);
  if (!ok) {
    vcl::ShowMessage("Error loading map!");
    return false;
  }
  path = downloader.FileName();
  return true;
}

void TZarnMelvan::SetProgress(int percent) {
  progress_ = std::clamp(percent, 0, 100);
  Paint();
}

// content_ holds the page without overlays, frame_ the picture that goes to the window. A new size
// empties both, so the kept content no longer counts.
void TZarnMelvan::KeepBitmaps() {
  for (auto* b : {&content_, &frame_}) {
    if (!*b) *b = std::make_unique<vcl::TBitmap>();
    if ((*b)->Width() != Width() || (*b)->Height() != Height()) {
      (*b)->SetSize(Width(), Height());
      contentValid_ = false;
    }
  }
}

void TZarnMelvan::Paint() {
  TMapPage* page = CurrentPage();
  if (!doc_ || !page) return;
  doc_->SetView(Handle(), 0, 0, Width(), Height());
  // Stays false until the new content is complete, so an exception or the direct path below leaves
  // nothing stale marked as valid.
  contentValid_ = false;
  gdi::HDC window = Canvas().Handle();
  // The product is formed in 64 bits, so a huge control cannot overflow it and slip under the
  // pixel limit.
  if (window && int64_t(Width()) * Height() <= vcl::TBitmap::kMaxPixels && Width() > 0 && Height() > 0) {
    // The page painted as the page would paint itself, with its content kept.
    KeepBitmaps();
    // Tells _OnPaint that this paint is the view's own and must not drop the kept content.
    painting_ = true;
    page->PaintContent(content_->Canvas().Handle());
    // The overlays go onto a copy; content_ stays without them, so PaintPanned can shift it.
    gdi::BitBlt(frame_->Canvas().Handle(), 0, 0, Width(), Height(), content_->Canvas().Handle(), 0, 0, gdi::SRCCOPY);
    page->PaintOverlays(frame_->Canvas().Handle());
    painting_ = false;
    gdi::BitBlt(window, 0, 0, Width(), Height(), frame_->Canvas().Handle(), 0, 0, gdi::SRCCOPY);
    contentPage_ = page;
    contentValid_ = true;
  } else {
    page->Paint();
  }
  // Drawn straight onto the window, so the box does not get into the kept bitmaps.
  if (progress_ != 100) DrawLoadingBox();
}

// Works from the content of the last full paint and answers false if that is missing, of another
// page or size, or the loading box is up. The caller then has to paint the view in full.
bool TZarnMelvan::PaintPanned(TMapPage& page, int32_t dx, int32_t dy) {
  if (!contentValid_ || contentPage_ != &page || !content_ || content_->Width() != Width() ||
      content_->Height() != Height() || progress_ != 100)
    return false;
  gdi::HDC window = Canvas().Handle();
  if (!window) return false;
  doc_->SetView(Handle(), 0, 0, Width(), Height());
  painting_ = true;
  page.PaintPanned(frame_->Canvas().Handle(), content_->Canvas().Handle(), dx, dy);
  painting_ = false;
  gdi::BitBlt(window, 0, 0, Width(), Height(), frame_->Canvas().Handle(), 0, 0, gdi::SRCCOPY);
  return true;
}

void TZarnMelvan::DrawLoadingBox() {
  vcl::TCanvas& c = Canvas();
  const int W = Width(), H = Height();
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(0xAFAFAF);
  c.Rectangle(Half(W - 140), Half(H - 50) - 30, Half(W - 140) + 140, Half(H - 20) + 50);
  const int left = Half(W - 104), top = Half(H - 20);
  c.Rectangle(left, top, left + 104, top + 20);
  c.Brush().SetColor(0x0000FF);
  // The bar is one pixel per percent: the frame is 104 wide with 2 left free on each side. At 30
  // it runs from left + 2 to left + 32.
  c.Rectangle(left + 2, top + 2, left + progress_ + 2, top + 18);
  c.Brush().SetStyle(vcl::bsClear);
  const vcl::TColor oldColor = c.Font().Color();
  c.Font().SetColor(0xFFFFFF);
  c.TextOut(Half(W - 100) - 5, Half(H - 20) - 20, MapText("Загрузка карты"));
  c.Font().SetColor(oldColor);
  c.Brush().SetStyle(vcl::bsSolid);
}

void TZarnMelvan::FormResize(vcl::TObject*) {
  if (Width() < 300) SetWidth(300);
  if (Height() < 200) SetHeight(200);
  if (doc_) doc_->SetView(Handle(), 0, 0, Width(), Height());
}

void TZarnMelvan::FormMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  lastX_ = X;
  lastY_ = Y;
  // Cleared on each press; a right drag sets it, and FormMouseUp then reports no click on an
  // object.
  dragged_ = false;
  if (OnMapMouseDown && CurrentPage()) {
    int32_t mx = 0, my = 0;
    MapPoint(X, Y, mx, my);
    OnMapMouseDown(this, Button, Shift, mx, my);
  }
  mouseDown_ = true;
}

void TZarnMelvan::FormMouseMove(vcl::TObject*, vcl::TShiftState Shift, int X, int Y) {
  TMapPage* page = CurrentPage();
  if (!page) return;
  if (Shift.Contains(vcl::ssRight) && mouseDown_) {
    dragged_ = true;
    const int s = ScaleOf(*page);
    // The step in map units, cut toward zero: at scale 200, 3 pixels make 1 unit.
    const int32_t dx = Clamp32((int64_t(X) - lastX_) * 100 / s), dy = Clamp32((int64_t(Y) - lastY_) * 100 / s);
    bool panned = false;
    if (PanMode) {
      const int32_t fromX = page->ViewX, fromY = page->ViewY;
      // The map follows the pointer, so the view's corner moves the opposite way.
      const int32_t toX = Clamp32(int64_t(fromX) - dx), toY = Clamp32(int64_t(fromY) - dy);
      page->SetViewCoord(toX, toY);
      // A move of whole pixels that the projection did not wrap re-uses the
      // content painted before; anything else paints the view anew.
      const int64_t px = -int64_t(dx) * s, py = -int64_t(dy) * s;
      // px and py are hundredths of a pixel. At scale 150 a step of 1 unit gives -150, no whole
      // pixel, and the view is painted anew; 2 units give -300, a shift of -3 pixels.
      if (page->ViewX == toX && page->ViewY == toY && px % 100 == 0 && py % 100 == 0 && (dx != 0 || dy != 0)) {
        // PaintPanned gets the old corner together with the step. If it declines, the new corner
        // is set again before the full paint.
        page->ViewX = fromX;
        page->ViewY = fromY;
        panned = PaintPanned(*page, int32_t(px / 100), int32_t(py / 100));
        if (!panned) page->SetViewCoord(toX, toY);
      }
    } else {
      // Outside PanMode the same drag moves the background picture under a view that stays put.
      TBMP& bmp = page->BackgroundImage();
      bmp.X = Clamp32(int64_t(bmp.X) + dx);
      bmp.Y = Clamp32(int64_t(bmp.Y) + dy);
    }
    // Movements under one map unit add up until they make one.
    if (dx != 0) lastX_ = X;
    if (dy != 0) lastY_ = Y;
    if (!panned) Paint();
    if (xNavigator_) xNavigator_->ShowCoord();
    if (yNavigator_) yNavigator_->ShowCoord();
    if (OnMapMove) OnMapMove(this, CurrentPage());
    return;
  }
  if (OnMapMouseMove) {
    int32_t mx = 0, my = 0;
    MapPoint(X, Y, mx, my);
    OnMapMouseMove(this, Shift, mx, my);
  }
}

void TZarnMelvan::FormMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  lastX_ = X;
  lastY_ = Y;
  int32_t mx = 0, my = 0;
  MapPoint(X, Y, mx, my);
  if (OnMapMouseUp && CurrentPage()) OnMapMouseUp(this, Button, Shift, mx, my);
  mouseDown_ = false;
  // Without a taker for clicks the search is skipped. After a drag the release is no click.
  if (!(OnMapObjectClick || OnCommObjectClick || CommStateSelector) || dragged_) return;
  // A handler may have loaded another document: the page is asked for again.
  TMapPage* page = CurrentPage();
  if (!page) return;
  MapPoint(X, Y, mx, my);
  TMapCommLevels& levels = page->GetLevels();
  // Searches from the last level to the first, so the higher index wins where lines overlap. Lines
  // come before objects, and the first hit ends the search.
  for (int l = levels.GetCount() - 1; l >= 0; --l) {
    TMapComms* level = levels.GetLevel(l);
    if (!level->Visible || level->Hidden) continue;
    TMapComm* line = level->FindComm(mx, my);
    if (!line) continue;
    // Keeps the line alive while the popup and the handler run, as either may change the document.
    TMapPtr<TMapComm> held(line);
    if (CommStateSelector && Button == vcl::mbRight) {
      const vcl::TPoint cursor = vcl::Screen()->CursorPos();
      selector_->Popup(line, cursor.X, cursor.Y);
    }
    if (OnCommObjectClick) OnCommObjectClick(this, Button, Shift, line);
    return;
  }
  for (int l = page->GetLayersCount() - 1; l >= 0; --l) {
    TMapObjects* layer = page->GetLayer(l);
    if (!layer->Visible) continue;
    const int index = layer->FindObject(mx, my);
    if (index < 0) continue;
    if (OnMapObjectClick) OnMapObjectClick(this, Button, Shift, layer->GetObject(index));
    return;
  }
}

// Lets go of the navigator used so far, then takes n away from any view that holds it, on either
// axis, before linking it here. Null just unlinks.
void TZarnMelvan::set_XNavigator(TMapNavigate* n) {
  if (xNavigator_ && xNavigator_ != n && xNavigator_->LinkedView() == this) xNavigator_->LinkView(nullptr);
  xNavigator_ = n;
  if (!n) return;
  if (n->LinkedView() && n->LinkedView() != this) {
    // A navigator serves one view: the other one lets go of it.
    TZarnMelvan* other = n->LinkedView();
    if (other->xNavigator_ == n) other->xNavigator_ = nullptr;
    if (other->yNavigator_ == n) other->yNavigator_ = nullptr;
  }
  n->set_Typ(1);
  n->LinkView(this);
}

void TZarnMelvan::set_YNavigator(TMapNavigate* n) {
  if (yNavigator_ && yNavigator_ != n && yNavigator_->LinkedView() == this) yNavigator_->LinkView(nullptr);
  yNavigator_ = n;
  if (!n) return;
  if (n->LinkedView() && n->LinkedView() != this) {
    TZarnMelvan* other = n->LinkedView();
    if (other->xNavigator_ == n) other->xNavigator_ = nullptr;
    if (other->yNavigator_ == n) other->yNavigator_ = nullptr;
  }
  // Type 2 makes it the latitude side that Navigate reads from yNavigator_; set_XNavigator gives
  // 1.
  n->set_Typ(2);
  n->LinkView(this);
}

// Does nothing until both navigators and a page are there, since one position needs both
// coordinates.
void TZarnMelvan::Navigate() {
  TMapPage* page = CurrentPage();
  if (!xNavigator_ || !yNavigator_ || !page) return;
  int ld = 0, lm = 0, ls = 0, bd = 0, bm = 0, bs = 0;
  xNavigator_->GetCoord(&ld, &lm, &ls);
  yNavigator_->GetCoord(&bd, &bm, &bs);
  // "-0" degrees: the minus travels on the minutes and seconds.
  if (ld == 0 && xNavigator_->NegativeZero()) lm = -lm, ls = -ls;
  if (bd == 0 && yNavigator_->NegativeZero()) bm = -bm, bs = -bs;
  int32_t x = 0, y = 0;
  page->GeoDMSToLinear(ld, lm, ls, bd, bm, bs, x, y);
  page->SetViewCoord(x, y);
  Paint();
}

// The old inspector's window is detached while attached_ still names it. Null brings the view's
// own layers window back through setdoclayersedit.
void TZarnMelvan::SetLayerInspector(IMapLayerInspector* inspector) {
  if (inspector_ && inspector_->InspectorComponent())
    inspector_->InspectorComponent()->RemoveFreeNotification(this);
  DetachLayersWindow(attached_);
  inspector_ = inspector;
  attached_ = inspector ? inspector->LayersWindow() : nullptr;
  if (inspector && inspector->InspectorComponent()) inspector->InspectorComponent()->FreeNotification(this);
  if (attached_) ConnectLayersWindow(attached_);
  setdoclayersedit();
}

void TZarnMelvan::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TCustomControl::Notification(AComponent, Operation);
  if (Operation == vcl::TOperation::opRemove && inspector_ && AComponent == inspector_->InspectorComponent()) {
    // The inspector goes with its window: the own window serves the document again.
    if (doc_) doc_->GetPages().SetLayersEditor(nullptr);
    attached_ = nullptr;
    inspector_ = nullptr;
    setdoclayersedit();
  }
}

void TZarnMelvan::LayersVisibleChange(vcl::TObject*) {
  // Visibility changes the picture, so it is painted before the host hears of it; a change of tab
  // below is just reported.
  Paint();
  if (OnLayersChange) OnLayersChange(this, (attached_ ? attached_ : layersEdit_.get())->GetActiveTab());
}

void TZarnMelvan::LayersInspectorPageChange(vcl::TObject*) {
  if (OnLayersChange) OnLayersChange(this, (attached_ ? attached_ : layersEdit_.get())->GetActiveTab());
}

void TZarnMelvan::_OnPaint(void* hdc, TMapPage* page, const TMapRect& rect) {
  // The page painted by someone else (the model after a change): what is kept is old.
  if (!painting_) contentValid_ = false;
  if (OnMapPaint) OnMapPaint(this, hdc, page, vcl::TRect{rect.Left, rect.Top, rect.Right, rect.Bottom});
}

// Moves the view so that the map point lands in the control's middle: at width 400 and scale 200,
// half the width is 100 units, so X = 1000 puts the left edge at 900.
void TZarnMelvan::OnFindFocused(vcl::TObject*, int X, int Y) {
  TMapPage* page = CurrentPage();
  if (!page) return;
  const int s = ScaleOf(*page);
  page->SetViewCoord(Clamp32(int64_t(X) - int64_t(Half(Width())) * 100 / s),
                     Clamp32(int64_t(Y) - int64_t(Half(Height())) * 100 / s));
  Paint();
}

// Takes the shared search window over from whichever view had it, so its finds move this view.
void TZarnMelvan::ShowFindDialog(TMapPage* page, int x, int y) {
  find_->OnFindFocused = [this](vcl::TObject* s, int fx, int fy) { OnFindFocused(s, fx, fy); };
  find_->FocusOwner = this;
  find_->Show(page, x, y);
}

void TZarnMelvan::ShowFindDialog() {
  if (TMapPage* page = CurrentPage()) ShowFindDialog(page, -1, -1);
}

void TZarnMelvan::SetFindPage(TMapPage* page) { find_->SetPage(page); }

bool TZarnMelvan::get_LayersEdit() const { return layersEdit_->GetVisible(); }
void TZarnMelvan::set_LayersEdit(bool visible) { layersEdit_->SetVisible(visible); }
bool TZarnMelvan::get_FindDialog() const { return find_->Visible(); }

namespace ZarnMelvan {
void Register() {
  vcl::RegisterComponents(
      "ZarnMelvan", {{"TZarnMelvan", [](vcl::TComponent* owner) -> vcl::TComponent* {
                        return vcl::NewComponent<TZarnMelvan>(owner);
                      }}});
}
}  // namespace ZarnMelvan
