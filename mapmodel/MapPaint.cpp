// Page painting: the off-screen bitmap, the background, layers, line levels,
// the selection frame, the paint hook, the grid and the compass; and the
// figures of vector marks.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <sched.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapDraw.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

namespace {
using mapdraw::TSelected;

// Saturates instead of wrapping, so a sum such as ViewX plus a width near the 32-bit limit stays
// at that limit and does not turn negative.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// NaN becomes 0; other values are cut toward zero after clamping to 4e18, which lies below the
// int64_t maximum of about 9.2e18, so the cast is defined and a few pixels can still be added.
int64_t Trunc64(double v) {
  if (!(v == v)) return 0;
  constexpr double kLimit = 4e18;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

gdi::COLORREF Rgb(int32_t c) { return gdi::COLORREF(c) & 0xFFFFFF; }

// ---- banded painting

constexpr unsigned kMaxPaintThreads = 16;
constexpr unsigned kMaxPanThreads = 8;
// A paint is cut in more parts than it has threads: a thread the machine
// leaves waiting holds up less of it.
constexpr int kPartsPerThread = 2;

// The device pixels an item may write, [l, r) x [t, b); all when not known cheaply.
// Kept in 32 bits (a page holds a hundred thousand of them); what lies
// further out than 2^30 pixels meets no view either way.
struct TExtent {
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  bool all = false;
  // Drawn relative to the view rather than the map (hatches keep to the
  // device's grid, marks along a line to where it enters the view): such an
  // item does not move with the pixels of a pan.
  bool anchored = false;
  bool Empty() const { return !all && (l >= r || t >= b); }
  void Add(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t pad) {
    l = std::min(l, Far(std::min(x0, x1) - pad));
    t = std::min(t, Far(std::min(y0, y1) - pad));
    r = std::max(r, Far(std::max(x0, x1) + pad + 1));
    b = std::max(b, Far(std::max(y0, y1) + pad + 1));
  }
  static int32_t Far(int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }
};

enum class TExam { Culled, Drawn, Unsplittable };

// The view's size in map units, as the culling by the view reckons it; made
// once a paint rather than once an object.
struct TViewSize {
  TPixelPoint units;
  TViewSize(int32_t width, int32_t height, float scale)
      : units{Trunc64(double(width) * 100 / scale), Trunc64(double(height) * 100 / scale)} {}
};

// The map units the culling by the view lets through at a view, grown a unit
// each way against rounding.
TMapBox ViewBox(int64_t ox, int64_t oy, const TViewSize& view) {
  return {ox - 1, oy - 1, ox + view.units.X + 1, oy + view.units.Y + 1};
}

// A caption's cell turned about its corner by any angle stays within this.
void AddCaption(TExtent& e, int64_t x, int64_t y, int64_t height, size_t length) {
  const int64_t reach = height * (2 * int64_t(std::min<size_t>(length, size_t(1) << 20)) + 4) + 2;
  e.Add(x, y, x, y, reach);
}

// What an object's Draw would do at this view: culled (returns 0 and draws
// nothing), drawn within the extent, or not to be drawn on several threads
// (a symbol instance lends its symbol this object's colour and size while it draws).
// Without full, only the verdict and what decides it (all, anchored): the
// extent itself is left empty.
TExam Examine(TMapObject& o, int32_t ox, int32_t oy, const TViewSize& view, float scale, TExtent& e,
              bool full = true) {
  if (!(scale > 0)) return TExam::Culled;
  const double f = double(scale) * 0.01;
  auto sc = [&](int64_t v) { return Trunc64(double(v) * f); };
  const int64_t vw = view.units.X, vh = view.units.Y;
  const int64_t dx = int64_t(o.X) - ox, dy = int64_t(o.Y) - oy;
  if (dx > vw || dy > vh || dx + o.Width < 0 || dy + o.Height < 0) return TExam::Culled;
  const TMapObjects* types = o.TypeLayer();
  const TMapObject* symbol = types && o.MarkIndex >= 0 ? types->GetObject(o.MarkIndex) : nullptr;
  const bool captionOnly = o.Type() == otSymbol && !symbol;
  if (!captionOnly && double(o.Width) * f < 2 && double(o.Height) * f < 2) return TExam::Culled;
  switch (o.Type()) {
    case otCells:
      if (full) e.Add(sc(dx), sc(dy), sc(dx) + sc(o.Width), sc(dy) + sc(o.Height), 2);
      break;
    case otPolyline: {
      if (o.GetTopsCount() < 2) return TExam::Culled;
      const int32_t lw = o.LineWidth();
      if (lw != 0 && symbol && symbol->Type() == otPictures) {
        e.all = true;  // marks laid along it reach as far as their figures
        e.anchored = true;
        break;
      }
      e.anchored = lw == 0 && o.Selected;
      if (!full) break;
      const int64_t pen = mapdraw::ClampPenWidth(std::trunc(lw * f), nullptr);
      const int64_t pad = std::max<int64_t>(pen / 2 + 2, o.Selected ? 5 : 0);
      for (const mapgeo::TPoint& t : o.Tops()) {
        const int64_t px = Trunc64(double(int64_t(t.X) - ox) * f), py = Trunc64(double(int64_t(t.Y) - oy) * f);
        e.Add(px, py, px, py, pad);
      }
      break;
    }
    case otSymbol:
      if (!captionOnly) return TExam::Unsplittable;
      break;
    case otPictures:
      e.all = true;
      break;
    default:
      return TExam::Culled;
  }
  const int64_t th = o.ConstSize ? int64_t(o.CaptionSize) : Trunc64(double(o.CaptionSize) * f);
  if (full && !e.all && th >= 5 && th <= kMaxTextHeight) {
    const AnsiString caption = o.Values().GetValue(2);
    if (!caption.empty()) {
      const int64_t cx = Trunc64(double(dx + o.Width / 2) * f - o.Width / 2);
      const int64_t cy = Trunc64(double(dy + o.Height / 2) * f - o.Height / 2);
      if (o.ConstSize)
        AddCaption(e, cx + o.CaptionX, cy + o.CaptionY, th, caption.size());
      else
        AddCaption(e, sc(dx + o.CaptionX), sc(dy + o.CaptionY), th, caption.size());
    }
  }
  return TExam::Drawn;
}

// The same for a line: whether its Draw draws anything, and where.
bool Examine(TMapComm& c, int32_t ox, int32_t oy, const TViewSize& view, float scale, TExtent& e,
             bool full = true) {
  const int n = c.GetNodesCount();
  if (!(scale > 0) || n == 0) return false;
  const double f = double(scale) * 0.01;
  const int64_t vw = view.units.X, vh = view.units.Y;
  const int64_t bx = int64_t(c.X) - ox, by = int64_t(c.Y) - oy;
  if (bx > vw || by > vh || bx + c.Width < 0 || by + c.Height < 0) return false;
  if (c.IsSymbol()) {
    if (!c.Mark()) return false;
    e.all = true;
    return true;
  }
  if (n < 2) return false;
  const TMapMarks* marks = c.Marks();
  const TMapMark* fill = marks ? marks->GetMark(c.FillMarkIndex) : nullptr;
  int32_t fw = 0, fh = 0;
  if (fill) fill->GetSize(fw, fh);
  const int64_t th = Trunc64(c.TextAttrs().Size * f);
  e.anchored = fill && double(fh) * f > 4;
  if (!full) return true;
  if (e.anchored || (th >= 5 && !c.Values().GetValue(2).empty())) {
    e.all = true;
    return true;
  }
  const int64_t pen = mapdraw::ClampPenWidth(std::trunc(c.GetWidth() * f), nullptr);
  const int64_t pad = std::max<int64_t>(pen / 2 + 2, 7);  // node circles of radius 5
  for (int i = 0; i < n; ++i) {
    const TMapCommNode& node = *c.GetNode(i);
    const int64_t px = Trunc64(double(int64_t(node.X) - ox) * f), py = Trunc64(double(int64_t(node.Y) - oy) * f);
    e.Add(px, py, px, py, pad);
  }
  return true;
}

// A box the item's extent surely lies in, from the bounds the model keeps
// (what the culling by the view goes by too); all where a caption, a picture
// or a mark may reach further.
TExtent QuickBox(const TMapObject& o, int32_t ox, int32_t oy, float scale) {
  TExtent e;
  const double f = double(scale) * 0.01;
  const int64_t th = o.ConstSize ? int64_t(o.CaptionSize) : Trunc64(double(o.CaptionSize) * f);
  if ((o.Type() != otPolyline && o.Type() != otCells) || (th >= 5 && th <= kMaxTextHeight)) {
    e.all = true;
    return e;
  }
  const int64_t dx = int64_t(o.X) - ox, dy = int64_t(o.Y) - oy;
  const int64_t pen = mapdraw::ClampPenWidth(std::trunc(o.LineWidth() * f), nullptr);
  e.Add(Trunc64(double(dx) * f), Trunc64(double(dy) * f), Trunc64(double(dx + o.Width) * f),
        Trunc64(double(dy + o.Height) * f), pen / 2 + 8);
  return e;
}

TExtent QuickBox(const TMapComm& c, int32_t ox, int32_t oy, float scale) {
  TExtent e;
  const double f = double(scale) * 0.01;
  const int64_t dx = int64_t(c.X) - ox, dy = int64_t(c.Y) - oy;
  const int64_t pen = mapdraw::ClampPenWidth(std::trunc(c.GetWidth() * f), nullptr);
  e.Add(Trunc64(double(dx) * f), Trunc64(double(dy) * f), Trunc64(double(dx + c.Width) * f),
        Trunc64(double(dy + c.Height) * f), std::max<int64_t>(pen / 2 + 2, 7) + 2);
  return e;
}

struct TPaintItem {
  TMapObject* object = nullptr;
  TMapComm* comm = nullptr;
};

// How many items ahead of the one drawn their memory is asked for.
constexpr size_t kAhead = 8;

void Prefetch(const TPaintItem& item) {
  const char* p = item.object ? reinterpret_cast<const char*>(item.object) : reinterpret_cast<const char*>(item.comm);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
  __builtin_prefetch(p + 128);
}

void PrefetchPoints(const TPaintItem& item) {
  if (item.object) __builtin_prefetch(item.object->Tops().data());
}

struct TCandidate {
  TPaintItem item;
  size_t layer = 0;
};

// The per-item arrays of a paint, kept for the next one on this thread: a
// page's worth is megabytes, which would be mapped and faulted in afresh.
struct TPaintScratch {
  std::vector<TCandidate> all;
  std::vector<TExam> exams;
  std::vector<TExtent> extents, before, quick;
  std::vector<uint8_t> changed, exact;
  std::vector<std::vector<uint32_t>> picks;
  std::vector<std::vector<std::vector<TPaintItem>>> bins;  // by chunk, then part
  bool busy = false;
};

class TScratchLease {
 public:
  TScratchLease() : mine_(Shared().busy ? &own_ : &Shared()) { mine_->busy = true; }
  ~TScratchLease() { mine_->busy = false; }
  TScratchLease(const TScratchLease&) = delete;
  TScratchLease& operator=(const TScratchLease&) = delete;
  TPaintScratch& operator*() const { return *mine_; }

 private:
  static TPaintScratch& Shared() {
    thread_local TPaintScratch scratch;
    return scratch;
  }
  TPaintScratch own_;
  TPaintScratch* mine_;
};

// One step of a paint: count() pieces of work (asked once the step before is
// done), run(i) does piece i.
struct TStep {
  std::function<size_t()> count;
  std::function<void(size_t)> run;
};

// Threads kept for the paints of every page: starting a dozen threads per
// paint costs more than a zoomed-in paint itself. A paint hands each worker
// it wants a task; tasks no worker has begun by the time the paint is done
// are taken back, so a paint never waits for a worker busy elsewhere.
class TPaintPool {
 public:
  struct TTask {
    std::function<void()> work;
    const void* owner = nullptr;
  };
  static TPaintPool& Get() {
    static TPaintPool pool;
    return pool;
  }
  // Once the program's statics are being destroyed the pool may be gone; a
  // paint then (a window painted as it closes) runs on its own thread.
  static bool Gone() { return gone.load(); }
  ~TPaintPool() {
    gone.store(true);
    {
      std::lock_guard g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  // Hands out n tasks of owner; answers how many workers there are to take them.
  size_t Post(const void* owner, size_t n, const std::function<void()>& work) {
    std::lock_guard g(lock_);
    while (workers_.size() < n) {
      try {
        workers_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    n = std::min(n, workers_.size());
    for (size_t i = 0; i < n; ++i) queue_.push_back({work, owner});
    if (n > 0) wake_.notify_all();
    return n;
  }
  // Takes back owner's tasks not yet begun and waits for those begun.
  void Finish(const void* owner) {
    std::unique_lock g(lock_);
    std::erase_if(queue_, [&](const TTask& t) { return t.owner == owner; });
    done_.wait(g, [&] { return std::count(running_.begin(), running_.end(), owner) == 0; });
  }

 private:
  TPaintPool() = default;
  void Serve() {
    std::unique_lock g(lock_);
    for (;;) {
      wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      TTask task = std::move(queue_.front());
      queue_.erase(queue_.begin());
      running_.push_back(task.owner);
      g.unlock();
      task.work();  // never throws: the steps keep their errors
      g.lock();
      running_.erase(std::find(running_.begin(), running_.end(), task.owner));
      done_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  std::vector<TTask> queue_;
  std::vector<const void*> running_;
  bool stop_ = false;
  static inline std::atomic<bool> gone{false};
};

// Runs the steps in turn on `threads` threads (the first is this one). The
// pieces of a step go to whichever thread asks next, and a step starts once
// every piece of the one before is done, not once every thread has come by:
// on a machine whose processors are busy a thread that is not given one for
// a while only delays the pieces it holds. settle() runs after the first
// step, before the second. Pieces are skipped once one has raised; the first
// error is raised again here. Workers the pool cannot start leave their
// pieces to the threads there are.
template <class Settle>
bool RunSteps(size_t threads, const std::vector<TStep>& steps, Settle&& settle) {
  struct TProgress {
    std::atomic<size_t> next{0}, done{0};
    size_t count = 0;
    bool open = false;  // count known and the pieces up for taking
  };
  std::vector<TProgress> progress(steps.size());
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  auto fail = [&](std::exception_ptr e) {
    std::lock_guard g(lock);
    if (!error) error = e;
    failed.store(true);
  };
  // Makes step k's pieces available; called with the lock held.
  auto open = [&](size_t k) {
    for (; k < steps.size(); ++k) {
      TProgress& p = progress[k];
      if (k == 1 && !failed.load()) {
        try {
          settle();
        } catch (...) {
          if (!error) error = std::current_exception();
          failed.store(true);
        }
      }
      p.count = failed.load() ? 0 : steps[k].count();
      p.open = true;
      if (p.count > 0) break;  // an empty step is done at once
    }
    changed.notify_all();
  };
  {
    std::lock_guard g(lock);
    open(0);
  }
  auto run = [&] {
    for (size_t k = 0; k < steps.size(); ++k) {
      TProgress& p = progress[k];
      {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return p.open; });
      }
      for (size_t i; (i = p.next.fetch_add(1)) < p.count;) {
        if (!failed.load()) {
          try {
            steps[k].run(i);
          } catch (...) {
            fail(std::current_exception());
          }
        }
        if (p.done.fetch_add(1) + 1 == p.count) {
          std::lock_guard g(lock);
          open(k + 1);
        }
      }
    }
  };
  if (threads > 1 && !TPaintPool::Gone()) {
    TPaintPool& pool = TPaintPool::Get();
    pool.Post(&progress, threads - 1, run);
    run();
    pool.Finish(&progress);
  } else {
    run();
  }
  if (error) std::rethrow_exception(error);
  return true;
}

// The processors this process may run on (fewer than the machine's where
// it is pinned to some).
unsigned Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return unsigned(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// The compass: five polylines drawn at the view's bottom-right corner.
struct TCompassLine {
  // Entries of points beyond count are zero-filled and must not be drawn. DrawCompass copies into
  // a buffer of 13 as well, so a longer polyline needs both sizes raised.
  int count;
  gdi::POINT points[13];
};
constexpr TCompassLine kCompass[] = {
    {13,
     {{23, 8}, {20, 20}, {8, 23}, {20, 26}, {23, 38}, {26, 26}, {38, 23}, {26, 20}, {23, 8}, {23, 38}, {23, 23},
      {8, 23}, {38, 23}}},
    {4, {{21, 5}, {21, 0}, {25, 5}, {25, -1}}},
    {12,
     {{26, 42}, {25, 41}, {23, 41}, {22, 42}, {22, 43}, {23, 44}, {25, 44}, {26, 45}, {26, 46}, {25, 47}, {23, 47},
      {22, 45}}},
    {5, {{0, 21}, {2, 27}, {3, 23}, {4, 27}, {6, 20}}},
    {8, {{42, 20}, {42, 25}, {43, 26}, {45, 26}, {46, 25}, {46, 20}, {45, 19}, {42, 19}}},
};
}  // namespace

// ---- marks

void TMapMark::DrawEx(gdi::HDC dc, int64_t ox, int64_t oy, float scale, int lineFlag) const {
  if (!(scale > 0)) return;
  const double f = double(scale) * 0.01;
  // The offset is added in map units before scaling, and scale is a percentage: offset 100, point
  // 50 and scale 200 give (100 + 50) * 2 = 300.
  auto mx = [&](int32_t px) { return Trunc64((double(ox) + px) * f); };
  auto my = [&](int32_t py) { return Trunc64((double(oy) + py) * f); };
  for (size_t i = 0; i < figures_.size(); ++i) {
    const TMapFigure& fig = figures_[i];
    const int32_t w = mapdraw::ClampPenWidth(std::trunc(double(fig.PenWidth) * f), dc);
    gdi::HPEN pen = nullptr;
    // GDI draws a pen of width 0 one pixel wide, so a line that has shrunk to nothing needs the
    // null pen to vanish when lineFlag is 1. With another flag, or for other figure types, it
    // stays as a hairline.
    if (fig.PenColor == -1 || (w <= 0 && fig.Type == ftLine && lineFlag == 1))
      pen = gdi::GetStockObject(gdi::NULL_PEN);
    else
      pen = gdi::CreatePen(gdi::PS_SOLID, w, Rgb(fig.PenColor));
    gdi::HBRUSH brush = fig.FillColor == -1 ? gdi::GetStockObject(gdi::NULL_BRUSH)
                                            : gdi::CreateSolidBrush(Rgb(fig.FillColor));
    TSelected p(dc, pen), b(dc, brush);
    const int64_t x1 = mx(fig.X1), y1 = my(fig.Y1), x2 = mx(fig.X2), y2 = my(fig.Y2);
    const int64_t x3 = mx(fig.X3), y3 = my(fig.Y3), x4 = mx(fig.X4), y4 = my(fig.Y4);
    switch (fig.Type) {
      case ftLine:
        mapdraw::Line(dc, double(x1), double(y1), double(x2), double(y2));
        break;
      case ftRectangle:
        mapdraw::Rectangle(dc, x1, y1, x2, y2);
        break;
      case ftEllipse:
        mapdraw::Ellipse(dc, x1, y1, x2, y2);
        break;
      case ftQuad: {
        const TPixelPoint q[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
        mapdraw::Polygon(dc, q);
        break;
      }
      case ftTriangle: {
        const TPixelPoint t[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
        mapdraw::Polygon(dc, t);
        break;
      }
      case ftArc:
        mapdraw::Arc(dc, x1, y1, x2, y2, x3, y3, x4, y4);
        break;
      default:
        break;
    }
    // Handles are drawn right after their own figure, so figures later in the list can cover them.
    // A SelectedFigure that matches no index gives none.
    if (int(i) != SelectedFigure) continue;
    // COLORREF keeps red in the low byte, so this is a blue outline with a red fill.
    TSelected hp(dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0xFF0000)), hb(dc, gdi::CreateSolidBrush(0x0000FF));
    auto handle = [&](int64_t x, int64_t y) { mapdraw::Rectangle(dc, x - 3, y - 3, x + 3, y + 3); };
    handle(x1, y1);
    handle(x2, y2);
    if (fig.Type == ftQuad || fig.Type == ftTriangle || fig.Type == ftArc) handle(x3, y3);
    if (fig.Type == ftQuad || fig.Type == ftArc) handle(x4, y4);
  }
}

// ---- line levels

void TMapCommLevels::Draw(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height, int32_t scale) const {
  for (const auto& level : levels_) {
    if (!level->Visible || level->Hidden) continue;
    for (int i = 0; i < level->GetCount(); ++i) level->GetComm(i)->Draw(dc, ox, oy, width, height, float(scale));
  }
}

// ---- pages

void TMapPage::Paint() {
  if (!window_ || viewPixelWidth_ <= 0 || viewPixelHeight_ <= 0) return;
  // A view larger than any bitmap can hold shows nothing rather than failing.
  if (int64_t(viewPixelWidth_) * viewPixelHeight_ > vcl::TBitmap::kMaxPixels) return;
  vcl::TWinControl* control = vcl::FindControl(window_);
  if (!control) return;
  gdi::HDC windowDC = control->Canvas().Handle();
  if (!windowDC) return;
  gdi::HDC mem = gdi::CreateCompatibleDC(windowDC);
  // Made to match the window's DC: a new memory DC holds a one-pixel monochrome bitmap, and
  // matching that would lose the colours.
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(windowDC, viewPixelWidth_, viewPixelHeight_);
  gdi::HGDIOBJ old = gdi::SelectObject(mem, bitmap);
  PaintInto(mem);
  gdi::BitBlt(windowDC, viewLeft_, viewTop_, viewPixelWidth_, viewPixelHeight_, mem, 0, 0, gdi::SRCCOPY);
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a DC.
  gdi::SelectObject(mem, old);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(mem);
}

void TMapPage::PaintInto(gdi::HDC dc) {
  PaintContent(dc);
  PaintOverlays(dc);
}

void TMapPage::PaintContent(gdi::HDC content) { DrawContent(content, ViewX, ViewY, viewPixelWidth_, viewPixelHeight_); }

void TMapPage::PaintOverlays(gdi::HDC dc) {
  if (document_ && document_->PaintHook) {
    // The hook gets the origin in map units and the size in pixels, as it always did.
    const TMapRect view{ViewX, ViewY, Clamp32(int64_t(ViewX) + viewPixelWidth_),
                        Clamp32(int64_t(ViewY) + viewPixelHeight_)};
    document_->PaintHook(dc, this, view);
  }
  if (GridStep > 0) DrawGrid(dc);
  DrawCompass(dc);
}

namespace {
// Row y of the content moved to where the view's move by (dx, dy) puts it.
void MoveRow(gdi::TPixmap& bits, int32_t y, int32_t dx, int32_t dy) {
  const int32_t cols = bits.Width() - std::abs(dx);
  uint32_t* dst = bits.Scanline(y - dy);
  const uint32_t* src = bits.Scanline(y);
  std::memmove(dst + std::max(0, -dx), src + std::max(0, dx), size_t(cols) * sizeof(uint32_t));
}
}  // namespace

void TMapPage::PaintPanned(gdi::HDC dc, gdi::HDC content, int32_t dx, int32_t dy) {
  const int32_t w = viewPixelWidth_, h = viewPixelHeight_;
  gdi::TPixmap* bits = gdi::SurfaceOf(content);
  const bool whole = scale_ > 0 && (int64_t(dx) * 100) % scale_ == 0 && (int64_t(dy) * 100) % scale_ == 0;
  const int64_t ux = scale_ > 0 ? int64_t(dx) * 100 / scale_ : 0, uy = scale_ > 0 ? int64_t(dy) * 100 / scale_ : 0;
  const int64_t nx = int64_t(ViewX) + ux, ny = int64_t(ViewY) + uy;
  const bool fits = nx >= std::numeric_limits<int32_t>::min() && nx <= std::numeric_limits<int32_t>::max() &&
                    ny >= std::numeric_limits<int32_t>::min() && ny <= std::numeric_limits<int32_t>::max();
  const int32_t fromX = ViewX, fromY = ViewY;
  if (fits) {
    ViewX = int32_t(nx);
    ViewY = int32_t(ny);
  }
  const int parts = BandsFor(content, w, h);
  const bool shiftable = whole && fits && parts > 0 && bits && std::abs(dx) < w && std::abs(dy) < h;
  if (!shiftable) {
    PaintContent(content);
  } else if (dx != 0 || dy != 0) {
    // The pixels that stay in view move by (-dx, -dy); rows are walked so that
    // none is overwritten before it has been read. A move along the rows
    // alone is left to the painting threads, a row each.
    if (dy != 0)
      for (int32_t i = 0; i < h - std::abs(dy); ++i) MoveRow(*bits, dy >= 0 ? dy + i : h - 1 + dy - i, dx, dy);
    // The strips the move exposed: the rows across the whole width, then the
    // columns beside what stayed.
    std::vector<gdi::RECT> strips;
    const int32_t rowsTop = dy > 0 ? h - dy : 0, rowsBottom = dy > 0 ? h : -dy;
    const int32_t keepTop = dy > 0 ? 0 : -dy, keepBottom = dy > 0 ? h - dy : h;
    const int32_t colsLeft = dx > 0 ? w - dx : 0, colsRight = dx > 0 ? w : -dx;
    auto split = [&](gdi::RECT r) {
      if (r.right <= r.left || r.bottom <= r.top) return;
      const bool across = r.right - r.left >= r.bottom - r.top;
      const int32_t n = std::min<int32_t>(parts, across ? r.right - r.left : r.bottom - r.top);
      for (int32_t i = 0; i < n; ++i) {
        gdi::RECT p = r;
        if (across) {
          p.left = r.left + int32_t(int64_t(r.right - r.left) * i / n);
          p.right = r.left + int32_t(int64_t(r.right - r.left) * (i + 1) / n);
        } else {
          p.top = r.top + int32_t(int64_t(r.bottom - r.top) * i / n);
          p.bottom = r.top + int32_t(int64_t(r.bottom - r.top) * (i + 1) / n);
        }
        strips.push_back(p);
      }
    };
    if (dy != 0) split({0, rowsTop, w, rowsBottom});
    if (dx != 0) split({colsLeft, keepTop, colsRight, keepBottom});
    // Where dc is a plain surface of the view's size the threads copy the
    // content into it too, once painted.
    gdi::TPixmap* shown = dc != content && BandsFor(dc, w, h) > 0 ? gdi::SurfaceOf(dc) : nullptr;
    if (shown && shown->Monochrome()) shown = nullptr;
    const TPaintShift shift{fromX, fromY, dx, dy, dy == 0 ? bits : nullptr, shown};
    if (DrawContentIn(content, ViewX, ViewY, w, h, std::move(strips), &shift)) {
      if (shown) {
        PaintOverlays(dc);
        return;
      }
    } else {
      PaintContent(content);
    }
  }
  if (dc != content) gdi::BitBlt(dc, 0, 0, w, h, content, 0, 0, gdi::SRCCOPY);
  PaintOverlays(dc);
}

void TMapPage::DrawBackground(gdi::HDC dc, gdi::HDC imageDC, int32_t ox, int32_t oy, int32_t width, int32_t height) {
  {
    gdi::HBRUSH bg = gdi::CreateSolidBrush(Rgb(bgColor_));
    gdi::FillRect(dc, gdi::RECT{0, 0, width, height}, bg);
    gdi::DeleteObject(bg);
  }
  if (!imageDC) return;
  vcl::TBitmap& image = bmp_->Bitmap();
  // The part of the map the view shows, in image pixels; only the part the
  // image covers is copied, the rest keeps the background colour.
  const double sx = double(int64_t(ox) - bmp_->X) * bmp_->Scale / 100;
  const double sy = double(int64_t(oy) - bmp_->Y) * bmp_->Scale / 100;
  const double sw = double(int64_t(bmp_->Scale) * width / scale_);
  const double sh = double(int64_t(bmp_->Scale) * height / scale_);
  const double ix0 = std::max(sx, 0.0), iy0 = std::max(sy, 0.0);
  const double ix1 = std::min(sx + sw, double(image.Width())), iy1 = std::min(sy + sh, double(image.Height()));
  if (sw > 0 && sh > 0 && ix1 > ix0 && iy1 > iy0) {
    const int32_t dx0 = int32_t(std::lround((ix0 - sx) * width / sw));
    const int32_t dy0 = int32_t(std::lround((iy0 - sy) * height / sh));
    const int32_t dx1 = int32_t(std::lround((ix1 - sx) * width / sw));
    const int32_t dy1 = int32_t(std::lround((iy1 - sy) * height / sh));
    const int32_t srcX = int32_t(std::floor(ix0)), srcY = int32_t(std::floor(iy0));
    const int32_t srcW = std::max(1, int32_t(std::ceil(ix1)) - srcX);
    const int32_t srcH = std::max(1, int32_t(std::ceil(iy1)) - srcY);
    if (dx1 > dx0 && dy1 > dy0)
      gdi::StretchBlt(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, imageDC, srcX, srcY, srcW, srcH, gdi::SRCCOPY);
  }
}

void TMapPage::DrawContent(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height) {
  const int bands = BandsFor(dc, width, height);
  if (bands > 1) {
    std::vector<gdi::RECT> parts;
    const int n = std::min(bands * kPartsPerThread, int(height));
    for (int i = 0; i < n; ++i)
      parts.push_back({0, int32_t(int64_t(height) * i / n), width, int32_t(int64_t(height) * (i + 1) / n)});
    if (DrawContentIn(dc, ox, oy, width, height, std::move(parts), nullptr)) return;
  }
  vcl::TBitmap& image = bmp_->Bitmap();
  const bool withImage = !image.Empty() && bmp_->Visible && bmp_->Scale > 0 && scale_ > 0 && width > 0 && height > 0;
  DrawBackground(dc, withImage ? bmp_->GetCanvasHandle() : nullptr, ox, oy, width, height);
  TScratchLease lease;
  TPicks picks;
  if (scale_ > 0) PickItems(ViewBox(ox, oy, TViewSize(width, height, float(scale_))), (*lease).picks, picks, 1);
  for (size_t l = 0; l < layers_.size(); ++l) {
    TMapObjects& layer = *layers_[l];
    if (!layer.Visible) continue;
    std::vector<TMapObject*>& drawn = layer.DrawnObjects();
    drawn.clear();
    const std::vector<uint32_t>* some = l < picks.layers.size() ? picks.layers[l] : nullptr;
    const size_t n = some ? some->size() : size_t(layer.GetCount());
    auto at = [&](size_t i) { return i < n ? layer.GetObject(some ? int((*some)[i]) : int(i)) : nullptr; };
    // The objects lie scattered over memory: what the next ones read is
    // asked for while this one draws. The ones ahead are looked up once, kept
    // in a ring.
    TMapObject* ahead[kAhead] = {};
    for (size_t i = 0; i < kAhead; ++i) ahead[i] = at(i);
    for (size_t i = 0; i < n; ++i) {
      TMapObject* o = ahead[i % kAhead];
      ahead[i % kAhead] = at(i + kAhead);
      Prefetch({ahead[i % kAhead], nullptr});
      PrefetchPoints({ahead[(i + kAhead / 2) % kAhead], nullptr});
      if (o->Draw(dc, ox, oy, width, height, float(scale_))) drawn.push_back(o);
    }
  }
  for (int k = 0; k < levels_->GetCount(); ++k) {
    const TMapComms& level = *levels_->GetLevel(k);
    if (!level.Visible || level.Hidden) continue;
    const std::vector<uint32_t>* some = size_t(k) < picks.levels.size() ? picks.levels[size_t(k)] : nullptr;
    const size_t n = some ? some->size() : size_t(level.GetCount());
    auto at = [&](size_t i) { return level.GetComm(some ? int((*some)[i]) : int(i)); };
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) Prefetch({nullptr, at(i + kAhead)});
      at(i)->Draw(dc, ox, oy, width, height, float(scale_));
    }
  }
  DrawSelectionFrame(dc, ox, oy);
}

void TMapPage::DrawSelectionFrame(gdi::HDC dc, int32_t ox, int32_t oy) {
  const TMapRect& fr = SelectionFrame;
  if (fr.Left == fr.Right || fr.Top == fr.Bottom) return;
  auto sx = [&](int32_t x) { return int64_t(scale_) * (int64_t(x) - ox) / 100; };
  auto sy = [&](int32_t y) { return int64_t(scale_) * (int64_t(y) - oy) / 100; };
  const int64_t l = sx(fr.Left), t = sy(fr.Top), r = sx(fr.Right), b = sy(fr.Bottom);
  TSelected pen(dc, gdi::CreatePen(gdi::PS_DASH, 1, 0xCFCFCF));
  TSelected brush(dc, gdi::CreateSolidBrush(Rgb(bgColor_)));
  const int oldMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const TPixelPoint outline[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  mapdraw::Polyline(dc, outline);
  if (!RubberBand) {
    for (int k = 0; k < 4; ++k) {
      const TPixelPoint& c = outline[k];
      mapdraw::Rectangle(dc, c.X - 3, c.Y - 3, c.X + 3, c.Y + 3);
    }
  }
  gdi::SetBkMode(dc, oldMode);
}

void TMapPage::PickItems(const TMapBox& box, std::vector<std::vector<uint32_t>>& store, TPicks& picks,
                         size_t threads) {
  TPageExtentIndex::TRunner run;
  if (threads > 1)
    run = [threads](size_t n, const std::function<void(size_t)>& work) {
      const std::vector<TStep> steps{{[n] { return n; }, work}};
      RunSteps(threads, steps, [] {});
    };
  extentIndex_.Update(*this, run);
  const size_t layers = layers_.size(), levels = size_t(levels_->GetCount());
  store.resize(layers + levels);
  picks.layers.assign(layers, nullptr);
  picks.levels.assign(levels, nullptr);
  for (size_t l = 0; l < layers; ++l)
    if (layers_[l]->Visible && extentIndex_.Layer(l).Query(box, store[l])) picks.layers[l] = &store[l];
  for (size_t k = 0; k < levels; ++k) {
    const TMapComms& level = *levels_->GetLevel(int(k));
    if (level.Visible && !level.Hidden && extentIndex_.Level(k).Query(box, store[layers + k]))
      picks.levels[k] = &store[layers + k];
  }
}

int TMapPage::BandsFor(gdi::HDC dc, int32_t width, int32_t height) const {
  if (width <= 0 || height <= 0) return 0;
  const gdi::TPixmap* surface = gdi::SurfaceOf(dc);
  if (!surface || surface->Width() != width || surface->Height() != height) return 0;
  // Band contexts start from this one's state; one with a transform, a clip
  // or a text log paints as it always did.
  if (gdi::TextLogged(dc) || gdi::GetGraphicsMode(dc) == gdi::GM_ADVANCED) return 0;
  gdi::RECT box;
  if (gdi::GetClipBox(dc, &box) != gdi::SIMPLEREGION || box.left != 0 || box.top != 0 || box.right != width ||
      box.bottom != height)
    return 0;
  int bands = paintBands_;
  if (bands == 0) bands = int(std::clamp(Processors(), 1u, kMaxPaintThreads));
  return std::clamp(bands, 1, std::min(int(kMaxPaintThreads), int(height)));
}

bool TMapPage::DrawContentIn(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height,
                             std::vector<gdi::RECT> parts, const TPaintShift* shift) {
  // A pan's strips are little work: more threads would mostly wait for each other.
  const size_t threads = std::min<size_t>(shift ? kMaxPanThreads : kMaxPaintThreads,
                                          size_t(std::max(1, BandsFor(dc, width, height))));
  if (!(scale_ > 0) || (parts.empty() && !shift)) return false;
  const float scale = float(scale_);
  TScratchLease lease;
  TPaintScratch& scratch = *lease;
  // Everything that may be drawn, in paint order: objects of the visible
  // layers, then lines of the visible levels. Listed here by layer and level;
  // each chunk's items are looked up by the thread that examines it.
  struct TSegment {
    size_t begin = 0, count = 0;
    const TMapObjects* layer = nullptr;
    const TMapComms* level = nullptr;
    size_t index = 0;  // of the layer
    const std::vector<uint32_t>* picks = nullptr;  // the items that may be in view; all without
  };
  // After a pan what was in view at the old view counts too.
  const TViewSize view(width, height, scale);
  TMapBox box = ViewBox(ox, oy, view);
  if (shift) {
    const TMapBox from = ViewBox(shift->fromX, shift->fromY, view);
    box = {std::min(box.l, from.l), std::min(box.t, from.t), std::max(box.r, from.r), std::max(box.b, from.b)};
  }
  TPicks picks;
  PickItems(box, scratch.picks, picks, threads);
  std::vector<TSegment> segments;
  size_t total = 0;
  for (size_t l = 0; l < layers_.size(); ++l) {
    const std::vector<uint32_t>* some = picks.layers[l];
    const size_t n = some ? some->size() : size_t(layers_[l]->GetCount());
    if (!layers_[l]->Visible || n == 0) continue;
    segments.push_back({total, n, layers_[l].Get(), nullptr, l, some});
    total += n;
  }
  for (int l = 0; l < levels_->GetCount(); ++l) {
    const TMapComms& level = *levels_->GetLevel(l);
    const std::vector<uint32_t>* some = picks.levels[size_t(l)];
    const size_t n = some ? some->size() : size_t(level.GetCount());
    if (!level.Visible || level.Hidden || n == 0) continue;
    segments.push_back({total, n, nullptr, &level, 0, some});
    total += n;
  }
  std::vector<TCandidate>& all = scratch.all;
  all.resize(total);
  auto list = [&](size_t from, size_t to) {
    auto seg = std::upper_bound(segments.begin(), segments.end(), from,
                                [](size_t i, const TSegment& g) { return i < g.begin; });
    --seg;
    for (size_t i = from; i < to; ++i) {
      while (i >= seg->begin + seg->count) ++seg;
      const size_t j = i - seg->begin;
      const int k = seg->picks ? int((*seg->picks)[j]) : int(j);
      all[i] = seg->layer ? TCandidate{{seg->layer->GetObject(k), nullptr}, seg->index}
                          : TCandidate{{nullptr, seg->level->GetComm(k)}, 0};
    }
  };
  std::vector<TExam>& exams = scratch.exams;
  exams.assign(all.size(), TExam::Culled);
  std::vector<TExtent>& extents = scratch.extents;
  extents.assign(all.size(), TExtent{});
  // After a pan: whether each was drawn at the old view, and where it is now.
  std::vector<uint8_t>& changed = scratch.changed;
  changed.assign(shift ? all.size() : 0, 0);
  std::vector<TExtent>& before = scratch.before;
  before.assign(shift ? all.size() : 0, TExtent{});

  vcl::TBitmap& image = bmp_->Bitmap();
  const bool withImage = !image.Empty() && bmp_->Visible && bmp_->Scale > 0 && width > 0 && height > 0;
  // Made here: the image's context is made on first use, and only read by the bands.
  gdi::HDC imageDC = withImage ? bmp_->GetCanvasHandle() : nullptr;

  auto examine = [&](size_t i, int32_t x, int32_t y, TExtent& e, bool full) {
    const TPaintItem& item = all[i].item;
    if (item.object) return Examine(*item.object, x, y, view, scale, e, full);
    return Examine(*item.comm, x, y, view, scale, e, full) ? TExam::Drawn : TExam::Culled;
  };
  // After a pan most of the view stays: extents are made only for what came
  // into or went out of view here, and later for what may meet a part.
  std::vector<uint8_t>& exact = scratch.exact;
  exact.assign(all.size(), shift ? 0 : 1);
  // The candidates are examined a chunk at a time (chunks follow the paint
  // order); then the drawn lists are built and, after a pan, what came into
  // or went out of view is added to the parts; each chunk is binned by the
  // parts its items' extents cross, so a part's bins taken chunk by chunk keep
  // the order; then the parts are painted.
  constexpr size_t kChunk = 2048;
  const size_t chunks = (all.size() + kChunk - 1) / kChunk;
  // Bins hold the items themselves: a part reads its bin in turn, not the
  // candidates scattered over megabytes.
  std::vector<std::vector<std::vector<TPaintItem>>>& bins = scratch.bins;
  if (bins.size() < chunks) bins.resize(chunks);
  std::vector<std::vector<TMapObject*>> drawn(layers_.size());
  bool splittable = true;
  auto share = [&](size_t c, size_t& from, size_t& to) {
    from = c * kChunk;
    to = std::min(all.size(), from + kChunk);
  };
  // Rows of the view in groups, for the pieces of work done row by row.
  const size_t rowGroups = size_t(std::min<int32_t>(height, 32));
  auto rowsOf = [&](size_t g, int32_t& from, int32_t& to) {
    from = int32_t(int64_t(height) * int64_t(g) / int64_t(rowGroups));
    to = int32_t(int64_t(height) * int64_t(g + 1) / int64_t(rowGroups));
  };
  // Pixel positions are truncated toward zero: where a map unit is not a
  // whole number of pixels, one that changes sign with the move lands a pixel
  // off from where the shifted one is. What lies there at the old view (the
  // columns and rows between the old edge and the new) is painted again.
  const bool fractional = shift && scale_ % 100 != 0;
  // Quick boxes at the new view, made once a pan: a box at the old view is
  // the same moved by the shift, give or take the pixel truncation may move.
  std::vector<TExtent>& quick = scratch.quick;
  quick.assign(shift ? all.size() : 0, TExtent{});
  auto nearZero = [&](size_t i) {
    TExtent q = quick[i];
    if (!q.all) {
      q.l += shift->dx - 1, q.r += shift->dx + 1, q.t += shift->dy - 1, q.b += shift->dy + 1;
    } else {
      q = {};
      examine(i, shift->fromX, shift->fromY, q, true);
    }
    if (q.all) return true;
    if (q.Empty()) return false;
    const bool across = shift->dx != 0 && q.l <= std::max(0, shift->dx) + 1 && q.r >= std::min(0, shift->dx) - 1;
    const bool down = shift->dy != 0 && q.t <= std::max(0, shift->dy) + 1 && q.b >= std::min(0, shift->dy) - 1;
    return across || down;
  };
  auto first = [&](size_t c) {
    if (c >= chunks) {
      int32_t y0 = 0, y1 = 0;
      rowsOf(c - chunks, y0, y1);
      for (int32_t y = y0; y < y1; ++y) MoveRow(*shift->rows, y, shift->dx, 0);
      return;
    }
    size_t from = 0, to = 0;
    share(c, from, to);
    list(from, to);
    for (size_t i = from; i < to; ++i) {
      exams[i] = examine(i, ox, oy, extents[i], !shift);
      if (!shift) continue;
      const TExam old = examine(i, shift->fromX, shift->fromY, before[i], false);
      // What moved with the pixels is right where it is; anything else is painted again.
      changed[i] = (old == TExam::Drawn) != (exams[i] == TExam::Drawn);
      if (exams[i] == TExam::Drawn) {
        const TPaintItem& item = all[i].item;
        quick[i] = item.object ? QuickBox(*item.object, ox, oy, scale) : QuickBox(*item.comm, ox, oy, scale);
      }
      if (!changed[i] && old == TExam::Drawn && fractional) changed[i] = nearZero(i);
      if (!changed[i]) continue;
      if (exams[i] == TExam::Drawn) {
        extents[i] = {};
        examine(i, ox, oy, extents[i], true);
        exact[i] = 1;
      }
      before[i] = {};
      if (old != TExam::Drawn) continue;
      examine(i, shift->fromX, shift->fromY, before[i], true);
      if (before[i].all) continue;
      before[i].l -= shift->dx, before[i].r -= shift->dx, before[i].t -= shift->dy, before[i].b -= shift->dy;
    }
  };
  // Parts of one round never overlap: the strips are round 0, each box of
  // what came into or went out of view a round of its own.
  std::vector<size_t> rounds(parts.size(), 0);
  std::vector<gdi::RECT> outlines;  // the bounds of each round's parts, for quick rejection
  auto between = [&] {
    // What changed lies along the view's edges: one box per edge keeps the
    // repainted area narrow where a single box would span the view.
    TExtent dirty[4];
    auto nearest = [&](const TExtent& e) {
      const int64_t d[4] = {std::max<int64_t>(0, e.l), std::max<int64_t>(0, width - e.r), std::max<int64_t>(0, e.t),
                            std::max<int64_t>(0, height - e.b)};
      return size_t(std::min_element(d, d + 4) - d);
    };
    for (size_t i = 0; i < all.size(); ++i) {
      if (exams[i] == TExam::Unsplittable || (shift && exams[i] == TExam::Drawn && extents[i].anchored)) {
        splittable = false;
        return;
      }
      if (exams[i] == TExam::Drawn && all[i].item.object) drawn[all[i].layer].push_back(all[i].item.object);
      if (!shift || !changed[i]) continue;
      for (const TExtent* e : {&extents[i], &before[i]}) {
        if (e->Empty()) continue;
        if (e->all) {
          dirty[0].all = true;
          continue;
        }
        if (e->r <= 0 || e->b <= 0 || e->l >= width || e->t >= height) continue;
        dirty[nearest(*e)].Add(e->l, e->t, e->r - 1, e->b - 1, 0);
      }
    }
    if (!shift) return;
    auto outline = [&](size_t round) {
      gdi::RECT b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (size_t p = 0; p < parts.size(); ++p) {
        if (rounds[p] != round) continue;
        b = {std::min(b.left, parts[p].left), std::min(b.top, parts[p].top), std::max(b.right, parts[p].right),
             std::max(b.bottom, parts[p].bottom)};
      }
      if (b.left < b.right && b.top < b.bottom) outlines.push_back(b);
    };
    struct TOutlines {
      decltype(outline)& add;
      ~TOutlines() {
        for (size_t r = 0; r <= 4; ++r) add(r);
      }
    } outlined{outline};
    // Pieces of one box go to the threads side by side; boxes may overlap
    // each other, so each box is a round of its own.
    for (size_t k = 0; k < 4; ++k) {
      const TExtent& d = dirty[k];
      if (d.Empty()) continue;
      gdi::RECT r{0, 0, width, height};
      if (!d.all)
        r = {int32_t(std::clamp<int64_t>(d.l, 0, width)), int32_t(std::clamp<int64_t>(d.t, 0, height)),
             int32_t(std::clamp<int64_t>(d.r, 0, width)), int32_t(std::clamp<int64_t>(d.b, 0, height))};
      if (r.right <= r.left || r.bottom <= r.top) continue;
      const bool across = r.right - r.left > r.bottom - r.top;
      const int64_t span = across ? r.right - r.left : r.bottom - r.top;
      const size_t pieces = size_t(std::min<int64_t>(int64_t(threads) * kPartsPerThread, span));
      for (size_t p = 0; p < pieces; ++p) {
        gdi::RECT piece = r;
        if (across) {
          piece.left = r.left + int32_t(span * int64_t(p) / int64_t(pieces));
          piece.right = r.left + int32_t(span * int64_t(p + 1) / int64_t(pieces));
        } else {
          piece.top = r.top + int32_t(span * int64_t(p) / int64_t(pieces));
          piece.bottom = r.top + int32_t(span * int64_t(p + 1) / int64_t(pieces));
        }
        parts.push_back(piece);
        rounds.push_back(k + 1);
      }
      if (d.all) break;
    }
  };
  auto bin = [&](size_t c) {
    size_t from = 0, to = 0;
    share(c, from, to);
    std::vector<std::vector<TPaintItem>>& mine = bins[c];
    mine.resize(parts.size());
    for (std::vector<TPaintItem>& b : mine) b.clear();
    auto meets = [&](const TExtent& e) {
      for (const gdi::RECT& r : outlines)
        if (e.all || (e.r > r.left && e.l < r.right && e.b > r.top && e.t < r.bottom)) return true;
      return false;
    };
    for (size_t i = from; i < to; ++i) {
      if (exams[i] != TExam::Drawn) continue;
      if (!exact[i]) {
        if (!meets(quick[i])) continue;
        examine(i, ox, oy, extents[i], true);
        exact[i] = 1;
      }
      const TExtent& e = extents[i];
      if (e.Empty()) continue;
      for (size_t p = 0; p < parts.size(); ++p) {
        const gdi::RECT& r = parts[p];
        if (e.all || (e.r > r.left && e.l < r.right && e.b > r.top && e.t < r.bottom)) mine[p].push_back(all[i].item);
      }
    }
  };
  auto paint = [&](size_t part) {
    gdi::HDC band = gdi::CreateBandDC(dc, parts[part]);
    if (!band) return;
    try {
      DrawBackground(band, imageDC, ox, oy, width, height);
      for (size_t c = 0; c < chunks; ++c) {
        const std::vector<TPaintItem>& bin = bins[c][part];
        for (size_t k = 0; k < bin.size(); ++k) {
          // A part's items lie scattered over memory: what the next ones
          // read is asked for while this one draws.
          if (k + kAhead < bin.size()) Prefetch(bin[k + kAhead]);
          if (k + kAhead / 2 < bin.size()) PrefetchPoints(bin[k + kAhead / 2]);
          const TPaintItem& item = bin[k];
          if (item.object)
            item.object->Draw(band, ox, oy, width, height, scale);
          else
            item.comm->Draw(band, ox, oy, width, height, scale);
        }
      }
      DrawSelectionFrame(band, ox, oy);
    } catch (...) {
      gdi::DeleteDC(band);
      throw;
    }
    gdi::DeleteDC(band);
  };
  // Each round's parts, listed once the parts are known.
  std::vector<size_t> order[5];
  auto settle = [&] {
    between();
    for (size_t p = 0; p < parts.size(); ++p) order[rounds[p]].push_back(p);
  };
  auto copy = [&](size_t g) {
    const gdi::TPixmap& from = *gdi::SurfaceOf(dc);
    int32_t y0 = 0, y1 = 0;
    rowsOf(g, y0, y1);
    for (int32_t y = y0; y < y1; ++y) {
      const uint32_t* src = from.Scanline(y);
      uint32_t* dst = shift->copyTo->Scanline(y);
      for (int32_t x = 0; x < width; ++x) dst[x] = src[x] & 0x00FFFFFF;
    }
  };
  std::vector<TStep> steps;
  // Without a pan the parts are known from the start: a chunk is binned by
  // the thread that examined it, one wait fewer for threads a busy machine
  // keeps from running.
  steps.push_back({[&] { return chunks + (shift && shift->rows ? rowGroups : 0); },
                   [&](size_t c) {
                     first(c);
                     if (!shift && c < chunks) bin(c);
                   }});
  steps.push_back({[&] { return splittable && shift ? chunks : 0; }, bin});
  for (size_t r = 0; r < 5; ++r)
    steps.push_back({[&, r] { return splittable ? order[r].size() : 0; }, [&, r](size_t k) { paint(order[r][k]); }});
  steps.push_back({[&] { return splittable && shift && shift->copyTo ? rowGroups : 0; }, copy});
  if (!RunSteps(threads, steps, settle)) return false;
  if (!splittable) return false;
  for (size_t l = 0; l < layers_.size(); ++l)
    if (layers_[l]->Visible) layers_[l]->DrawnObjects() = std::move(drawn[l]);
  return true;
}

void TMapPage::DrawGrid(gdi::HDC dc) {
  if (scale_ <= 0) return;
  TSelected pen(dc, gdi::CreatePen(gdi::PS_DOT, 1, 0));
  // With a black background colour, opaque mode fills the gaps between the dots, so each tenth
  // line looks solid while the others stay dotted.
  gdi::SetBkColor(dc, 0);
  // The low byte switches the labels on; the next byte picks their text: 0x100 for longitude and
  // latitude, 0 for distances, anything else an empty label.
  const int32_t kind = GridFlags & 0xFF00;
  const bool labels = (GridFlags & 0xFF) != 0;
  const int64_t step = GridStep, step10 = int64_t(GridStep) * 10;
  const int32_t w = viewPixelWidth_, h = viewPixelHeight_;
  auto label = [&](int64_t x, int64_t y, const AnsiString& text) {
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    // Tested in 64 bits before the coordinates are narrowed. Text that begins left of or above the
    // view can still reach into it, so the lower bounds lie well outside.
    if (x > w || y > h || x < -int64_t(w) * 4 - 4096 || y < -int64_t(h) * 4 - 4096) return;
    gdi::TextOut(dc, int32_t(x), int32_t(y), text);
  };
  // Vertical lines.
  for (int64_t x = ViewX; x < int64_t(ViewX) + ViewWidth + step; x += step) {
    // Snaps x to a multiple of the step and makes it relative to the view: ViewX 250 and step 100
    // turn x = 1050 into g = 750. g10 is 750 too, so this is a tenth line.
    const int64_t g = x / step * step - ViewX, g10 = x / step10 * step10 - ViewX;
    gdi::SetBkMode(dc, g != g10 ? gdi::TRANSPARENT : gdi::OPAQUE);
    if (scale_ < 100 && g != g10) continue;
    const int64_t px = int64_t(scale_) * g / 100;
    mapdraw::Line(dc, double(px), 0, double(px), double(h));
    if (!labels) continue;
    const int32_t mx = Clamp32(int64_t(ViewX) + g);
    label(px + 3, 3, kind == 0x100 ? LongitudeText(*this, mx, ViewY) : kind == 0 ? DistanceText(*this, mx) : "");
  }
  // Horizontal lines.
  for (int64_t y = ViewY; y < int64_t(ViewY) + ViewHeight + step; y += step) {
    const int64_t g = y / step * step - ViewY, g10 = y / step10 * step10 - ViewY;
    // Set again for each line, because label leaves the mode transparent.
    gdi::SetBkMode(dc, g != g10 ? gdi::TRANSPARENT : gdi::OPAQUE);
    if (scale_ < 100 && g != g10) continue;
    const int64_t py = int64_t(scale_) * g / 100;
    mapdraw::Line(dc, 0, double(py), double(w), double(py));
    if (!labels) continue;
    const int32_t my = Clamp32(int64_t(ViewY) + g);
    label(3, py + 3, kind == 0x100 ? LatitudeText(*this, my) : kind == 0 ? DistanceText(*this, my) : "");
  }
}

void TMapPage::DrawCompass(gdi::HDC dc) {
  double lon = 0, lat = 0;
  // The latitude of the view's bottom edge picks the colour: red from the equator northwards, blue
  // south of it.
  LinearToGeo(0, Clamp32(int64_t(ViewY) + ViewHeight), 1.0, 1.0, lon, lat);
  TSelected pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, lat >= 0 ? 0x0000FF : 0xFF0000));
  // The points run from -1 to 47, so a view of at least 53 pixels each way holds the whole figure.
  // Its size ignores the page scale.
  const int32_t bx = viewPixelWidth_ - 52, by = viewPixelHeight_ - 52;
  for (const TCompassLine& line : kCompass) {
    gdi::POINT pts[13];
    for (int i = 0; i < line.count; ++i) pts[i] = {line.points[i].x + bx, line.points[i].y + by};
    gdi::Polyline(dc, pts, line.count);
  }
}
