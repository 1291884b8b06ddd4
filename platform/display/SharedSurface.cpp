#include "platform/display/SharedSurface.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <bit>
#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace display {
struct TSharedConnection {
#if defined(SDL_VIDEO_DRIVER_X11)
  ::Display* display = nullptr;
#endif
  bool open = true;
  bool refused = false;  // the server could not attach a segment once: no more tries
};

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
std::shared_ptr<TSharedConnection> gConnection;

bool gTrapped = false;
int Trap(::Display*, XErrorEvent*) {
  gTrapped = true;
  return 0;
}

// Shared memory only works with a server on this machine.
bool Local(::Display* d) {
  const char* name = XDisplayString(d);
  return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

// One segment the server has attached, as an image of one pixmap's size.
class SharedStore final : public gdi::TPixelStore {
 public:
  static std::unique_ptr<SharedStore> Make(const std::shared_ptr<TSharedConnection>& c, Visual* visual, int depth,
                                           int width, int height) {
    if (!c->open || c->refused) return nullptr;
    auto s = std::unique_ptr<SharedStore>(new SharedStore(c));
    ::Display* d = c->display;
    s->image_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s->info_,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The pixmap's rows are width pixels of 32 bits, one after another.
    if (!s->image_ || s->image_->bits_per_pixel != 32 || s->image_->bytes_per_line != width * 4) return nullptr;
    const size_t bytes = static_cast<size_t>(s->image_->bytes_per_line) * static_cast<size_t>(height);
    // Only this user (and a server with the rights to) may map the window's pixels.
    s->info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->info_.shmid < 0) return nullptr;
    void* at = shmat(s->info_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(s->info_.shmid, IPC_RMID, nullptr);
      return nullptr;
    }
    s->info_.shmaddr = static_cast<char*>(at);
    s->info_.readOnly = True;
    s->image_->data = s->info_.shmaddr;
    // Errors of earlier requests reach their own handler first.
    XSync(d, False);
    gTrapped = false;
    int (*before)(::Display*, XErrorEvent*) = XSetErrorHandler(Trap);
    Status sent = XShmAttach(d, &s->info_);
    XSync(d, False);
    XSetErrorHandler(before);
    // Gone from the system once both sides let go of it, a crash included.
    shmctl(s->info_.shmid, IPC_RMID, nullptr);
    if (!sent || gTrapped) {
      c->refused = true;
      return nullptr;
    }
    s->attached_ = true;
    return s;
  }

  ~SharedStore() override {
    if (attached_ && connection_->open) XShmDetach(connection_->display, &info_);
    if (info_.shmaddr) shmdt(info_.shmaddr);
    if (image_) {
      // The image's data and its segment record are not the image's to free.
      image_->data = nullptr;
      image_->obdata = nullptr;
      XDestroyImage(image_);
    }
  }

  uint32_t* Pixels() override { return reinterpret_cast<uint32_t*>(info_.shmaddr); }
  const TSharedConnection* Connection() const { return connection_.get(); }
  XImage* Image() const { return image_; }

 private:
  explicit SharedStore(std::shared_ptr<TSharedConnection> c) : connection_(std::move(c)) {
    info_.shmid = -1;
    info_.shmaddr = nullptr;
  }
  std::shared_ptr<TSharedConnection> connection_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

const SharedStore* StoreOf(const gdi::TPixmap& p, const TSharedConnection* c) {
  auto* s = dynamic_cast<const SharedStore*>(p.Store());
  return s && s->Connection() == c && s->Image() && s->Image()->width == p.Width() && s->Image()->height == p.Height()
             ? s
             : nullptr;
}
}  // namespace

std::unique_ptr<TSharedWindow> TSharedWindow::For(SDL_Window* window) {
  if (std::endian::native != std::endian::little) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  ::Display* d = info.info.x11.display;
  if (!d) return nullptr;
  if (!gConnection || gConnection->display != d || !gConnection->open) {
    gConnection = std::make_shared<TSharedConnection>();
    gConnection->display = d;
    gConnection->refused = !Local(d) || !XShmQueryExtension(d) || ImageByteOrder(d) != LSBFirst;
  }
  if (gConnection->refused) return nullptr;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, info.info.x11.window, &a) || !a.visual) return nullptr;
  // Xvfb's default visual is DirectColor, with colour maps that pass pixels
  // through. Depth 32 would take our unused top byte for alpha.
  if ((a.visual->c_class != TrueColor && a.visual->c_class != DirectColor) || a.depth != 24 || a.visual->red_mask != 0xFF0000 ||
      a.visual->green_mask != 0x00FF00 || a.visual->blue_mask != 0x0000FF)
    return nullptr;
  auto w = std::unique_ptr<TSharedWindow>(new TSharedWindow());
  w->connection_ = gConnection;
  w->window_ = info.info.x11.window;
  w->visual_ = a.visual;
  w->depth_ = a.depth;
  w->gc_ = XCreateGC(d, info.info.x11.window, 0, nullptr);
  if (!w->gc_) return nullptr;
  return w;
}

TSharedWindow::~TSharedWindow() {
  if (gc_ && connection_->open) XFreeGC(connection_->display, static_cast<GC>(gc_));
}

gdi::TPixelStoreMaker TSharedWindow::Maker() const {
  return [c = connection_, visual = static_cast<Visual*>(visual_), depth = depth_](int width, int height) {
    return std::unique_ptr<gdi::TPixelStore>(SharedStore::Make(c, visual, depth, width, height));
  };
}

bool TSharedWindow::Holds(const gdi::TPixmap& pixmap) const { return StoreOf(pixmap, connection_.get()) != nullptr; }

bool TSharedWindow::Put(const gdi::TPixmap& pixmap, int x, int y, int w, int h, int dx, int dy) {
  const SharedStore* s = StoreOf(pixmap, connection_.get());
  if (!s || !connection_->open) return false;
  // A rectangle outside the image is an error the server would end us for.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > pixmap.Width() - w || y > pixmap.Height() - h) return false;
  ::Display* d = connection_->display;
  XShmPutImage(d, window_, static_cast<GC>(gc_), s->Image(), x, y, dx, dy, static_cast<unsigned>(w),
               static_cast<unsigned>(h), False);
  // The server reads the segment while it handles the request: painting waits for that.
  XSync(d, False);
  return true;
}

void TSharedWindow::ConnectionClosing() {
  if (gConnection) gConnection->open = false;
  gConnection.reset();
}
#else
std::unique_ptr<TSharedWindow> TSharedWindow::For(SDL_Window*) { return nullptr; }
TSharedWindow::~TSharedWindow() = default;
gdi::TPixelStoreMaker TSharedWindow::Maker() const { return {}; }
bool TSharedWindow::Holds(const gdi::TPixmap&) const { return false; }
bool TSharedWindow::Put(const gdi::TPixmap&, int, int, int, int, int, int) { return false; }
void TSharedWindow::ConnectionClosing() {}
#endif
}  // namespace display
