#pragma once
// A private X server (Xvfb on a display it picks itself), programs run on it
// with a bounded wait for each thing they are to do, screenshots of the whole
// screen taken with ImageMagick's import, and the close request a window
// manager sends (WM_DELETE_WINDOW). Every child is ended by its own process id.
#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"
// After the class library: Xlib's macros (None, Success, ...) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xsession {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string file = p.substr(start, end - start) + "/" + tool;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A child process: argv, extra environment, stdout kept in a pipe when asked.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool captureStdout,
          int keepFd = -1, bool quiet = false) {
    int out[2] = {-1, -1};
    if (captureStdout && ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // A test that dies leaves no server or program behind (holding its output open).
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (quiet) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
      }
      if (captureStdout) ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull >= 0) ::dup2(devnull, 0);
      if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (captureStdout) {
      ::close(out[1]);
      out_ = out[0];
    }
  }
  ~Process() {
    Stop();
    if (out_ >= 0) ::close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The exit code, or nothing when the process did not end in time (it is then left running).
  std::optional<int> Wait(milliseconds limit) {
    if (exited_) return code_;
    auto end = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (Clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
  }

  void Stop() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    if (!Wait(milliseconds(2000))) {
      ::kill(pid_, SIGKILL);
      Wait(milliseconds(2000));
    }
  }

  // The next line of stdout starting with prefix (lines before it are kept in Seen).
  std::optional<std::string> WaitLine(const std::string& prefix, milliseconds limit) {
    auto end = Clock::now() + limit;
    for (;;) {
      for (size_t i = next_; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) {
          next_ = i + 1;
          return lines_[i];
        }
      }
      auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
      if (left <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        continue;
      }
      partial_.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
      }
    }
  }
  const std::vector<std::string>& Seen() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

// Xvfb on the first free display, found by the server itself (-displayfd).
class Xvfb {
 public:
  // extra: more arguments for the server (e.g. "-extension", "MIT-SHM" to turn one off).
  explicit Xvfb(const std::string& screen = "800x600x24", const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-br", "-noreset"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<Process>(argv, std::vector<std::string>{}, false, fds[1], true);
    ::close(fds[1]);
    std::string number;
    auto end = Clock::now() + milliseconds(10000);
    while (Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  std::string Env() const { return "DISPLAY=" + display_; }

 private:
  std::unique_ptr<Process> server_;
  std::string display_;
};

// Runs a tool on the display to its end (bounded); answers its exit code and output.
inline std::pair<int, std::string> Run(const Xvfb& x, const std::vector<std::string>& argv,
                                       milliseconds limit = milliseconds(10000)) {
  Process p(argv, {x.Env()}, true);
  std::string out;
  std::optional<std::string> line;
  auto end = Clock::now() + limit;
  while ((line = p.WaitLine("", std::chrono::duration_cast<milliseconds>(end - Clock::now())))) out += *line + "\n";
  std::optional<int> code = p.Wait(std::chrono::duration_cast<milliseconds>(std::max(end - Clock::now(), Clock::duration{})));
  return {code.value_or(-1), out};
}

// The whole screen as the X server shows it, through ImageMagick's import.
inline bool Screenshot(const Xvfb& x, const std::string& png, vcl::TBitmap& out) {
  auto [code, text] = Run(x, {"import", "-display", x.Display(), "-window", "root", "PNG24:" + png});
  if (code != 0) return false;
  try {
    vcl::TFileStream in(png, vcl::fmOpenRead);
    vcl::LoadPng(in, out);
  } catch (const std::exception&) {
    return false;
  }
  return !out.Empty();
}

inline bool Near(vcl::TColor a, vcl::TColor b, int tolerance = 8) {
  for (int shift : {0, 8, 16}) {
    int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// Polls until the condition holds or the time is up.
inline bool Eventually(const std::function<bool()>& condition, milliseconds limit = milliseconds(15000)) {
  auto end = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// A client of our own on the display: finds windows by name and asks them to close.
class XClient {
 public:
  explicit XClient(const Xvfb& x) : display_(XOpenDisplay(x.Display().c_str())) {
    // Windows come and go while they are looked at: an error is an answer, not the end.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool Open() const { return display_ != nullptr; }

  // The first mapped window whose name (UTF-8, _NET_WM_NAME or WM_NAME) contains the text.
  Window Find(const std::string& name) {
    if (!display_) return 0;
    return FindBelow(DefaultRootWindow(display_), name, 0);
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> GeometryOf(Window w) {
    XWindowAttributes a;
    if (!display_ || !XGetWindowAttributes(display_, w, &a)) return std::nullopt;
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{x, y, a.width, a.height};
  }

  // The window that holds the keyboard (X's input focus).
  Window Focus() {
    Window w = 0;
    int revert = 0;
    if (display_) XGetInputFocus(display_, &w, &revert);
    return w;
  }

  // Puts keys for the given keysym names (lower and upper case) on free
  // keycodes, as a keyboard layout would, so that xdotool types them with
  // keys of the map instead of remapping a key for each character (which
  // races with a client that reads the map late).
  bool AddKeys(const std::vector<std::pair<std::string, std::string>>& names) {
    if (!display_) return false;
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &per);
    if (!map || per < 2) return false;
    size_t next = 0;
    bool ok = true;
    for (int code = high; code >= low && next < names.size(); --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
      if (!empty) continue;
      std::vector<KeySym> syms(static_cast<size_t>(per), NoSymbol);
      syms[0] = XStringToKeysym(names[next].first.c_str());
      syms[1] = XStringToKeysym(names[next].second.c_str());
      ok = ok && syms[0] != NoSymbol && syms[1] != NoSymbol;
      XChangeKeyboardMapping(display_, code, per, syms.data(), 1);
      ++next;
    }
    XFree(map);
    XSync(display_, False);
    return ok && next == names.size();
  }

  // Announces a window manager (EWMH's check window on the root) without
  // being one: programs then leave frames and captions to it.
  void PretendWindowManager() {
    if (!display_) return;
    Window root = DefaultRootWindow(display_);
    Window check = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    Atom atom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check})
      XChangeProperty(display_, w, atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    XSync(display_, False);
  }

  // What a window manager sends when the user clicks the close button.
  bool SendDeleteWindow(Window w) {
    if (!display_ || !w) return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    bool ok = XSendEvent(display_, w, False, NoEventMask, &e) != 0;
    XFlush(display_);
    return ok;
  }

 private:
  std::string NameOf(Window w) {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      name.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    if (name.empty()) {
      char* plain = nullptr;
      if (XFetchName(display_, w, &plain) && plain) {
        name = plain;
        XFree(plain);
      }
    }
    return name;
  }

  Window FindBelow(Window w, const std::string& name, int depth) {
    if (depth > 4) return 0;
    XWindowAttributes a;
    if (depth > 0 && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable &&
        NameOf(w).find(name) != std::string::npos)
      return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = FindBelow(children[i], name, depth + 1);
    if (children) XFree(children);
    return found;
  }

  Display* display_ = nullptr;
};
}  // namespace xsession
