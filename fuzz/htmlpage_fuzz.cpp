// HTML pages from anywhere in the web view: laid out, painted, scrolled by
// keys, the wheel and the bar, clicked, and laid out again at another width.
// Nothing may crash or hang. The run has no network: connections to the
// internet fail at once and no name resolves, so a page's pictures and style
// sheets are fetched through the real path and fail as offline.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/web/WebBrowser.h"

// The process's own connect and getaddrinfo stand before the C library's
// for every module, the HTTP client's included.
extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
  if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
    errno = ECONNREFUSED;
    return -1;
  }
  return static_cast<int>(syscall(SYS_connect, fd, address, length));
}

extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result) {
  if (result) *result = nullptr;
  return EAI_NONAME;
}

namespace {
std::string& RegistryPath() {
  static std::string path;
  return path;
}

void RemoveRegistry() { unlink(RegistryPath().c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/nuvo-fuzz-htmlpage-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) abort();
  close(fd);
  RegistryPath() = path;
  atexit(RemoveRegistry);
  setenv("NUVO_REGISTRY", path, 1);
  vcl::Screen()->SetSize(1024, 768);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBorderStyle(vcl::bsNone);
  form->SetBounds(0, 0, 320, 200);
  auto* view = vcl::NewComponent<web::THtmlView>(form.get());
  view->SetParent(form.get());
  view->SetAlign(vcl::alClient);
  int links = 0;
  view->OnLink = [&links](const std::string&) { ++links; };
  form->Show();
  view->SetPage(std::string(fuzz::Text(data, size)), "http://127.0.0.1:1/dir/page.html");
  (void)form->Surface();

  const vcl::TPoint centre = view->ClientToScreen(vcl::TPoint{view->ClientWidth() / 2, view->ClientHeight() / 2});
  vcl::InputMouseDown(vcl::mbLeft, centre);
  vcl::InputMouseUp(vcl::mbLeft, centre);
  view->SetFocus();
  for (uint16_t key : {vcl::VK_NEXT, vcl::VK_DOWN, vcl::VK_END, vcl::VK_UP, vcl::VK_HOME}) {
    vcl::InputKeyDown(key);
    vcl::InputKeyUp(key);
    (void)form->Surface();
  }
  vcl::InputMouseWheel(-120, centre);
  vcl::InputMouseWheel(120 * 1000, centre);
  // The bar: below the thumb, then the thumb dragged down.
  if (view->Scrollable()) {
    vcl::TRect thumb = view->ScrollThumb();
    vcl::TPoint below = view->ClientToScreen(vcl::TPoint{thumb.Left + 2, view->ClientHeight() - 2});
    vcl::InputMouseDown(vcl::mbLeft, below);
    vcl::InputMouseUp(vcl::mbLeft, below);
    thumb = view->ScrollThumb();
    vcl::TPoint grip = view->ClientToScreen(vcl::TPoint{thumb.Left + 2, thumb.Top + 1});
    vcl::InputMouseDown(vcl::mbLeft, grip);
    vcl::InputMouseMove(vcl::TPoint{grip.X, grip.Y + 50});
    vcl::InputMouseUp(vcl::mbLeft, vcl::TPoint{grip.X, grip.Y + 50});
  }
  view->SetScrollTop(1 << 30);
  (void)form->Surface();
  form->SetBounds(0, 0, 97, 450);
  (void)form->Surface();
  view->SetScrollTop(view->PageHeight() / 2);
  (void)form->Surface();
  form.reset();
  vcl::Application()->ProcessMessages();
  return 0;
}
