#include "platform/vcl/Application.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/vcl/DisplayBackend.h"
#include "platform/win/Environment.h"
#include "platform/win/MessageBoxes.h"
#include "platform/win/Paths.h"

namespace vcl {
// The loop's way into a timer's private parts.
class TimerList {
 public:
  static uint64_t Register(TTimer* t);
  static void Unregister(TTimer* t);
  static void Restart(TTimer* t);
  static uint64_t Serial(const TTimer* t) { return t->serial_; }
  static void Call(TTimer* t) { t->Timer(); }
};

namespace {
struct TimerEntry {
  TTimer* timer = nullptr;
  bool scheduled = false;
  // Set while the handler runs, so a nested loop inside that handler passes this timer over.
  bool firing = false;
  uint64_t due = 0;
};

// A quit travels in the same queue as the closures and carries no proc, so quit must be tested
// before proc is called.
struct Message {
  std::function<void()> proc;
  bool quit = false;
};

enum class Step { Handled, Quit, Nothing };

// How the loop waits now: a poster wakes it through the loop's own
// descriptor, or through the display when the display waits by itself.
enum Sleep : int { kAwake = 0, kPolling = 1, kDisplayWaits = 2 };
// A display that offers no descriptor waits in slices while a wait source needs watching.
constexpr int kDisplaySliceMs = 5;

// The one loop of the process: posted messages, timers, clock.
class Loop {
 public:
  Loop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  uint64_t Now() {
    if (virtual_) return virtualNow_;
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  void Post(Message m) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(m));
    }
    // Read after the push: a waiter says it sleeps under the lock, after it saw the queue empty.
    int sleep = sleeping_.load();
    if (sleep == kPolling) {
      uint64_t one = 1;
      while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    } else if (sleep == kDisplayWaits) {
      if (TDisplayBackend* b = DisplayBackend()) b->Wake();
    }
  }

  void SetSource(TWaitSource source) {
    auto made = std::make_shared<const TWaitSource>(std::move(source));
    std::lock_guard lock(sourceLock_);
    source_ = std::move(made);
  }

  // One posted message, or else one due timer. waitFollows: the caller
  // waits next when there is nothing, and that wait looks at every source.
  Step HandleOne(bool waitFollows, bool timers = true) {
    // The display's input first, without starving what was posted meanwhile.
    bool pumped = false;
    if (TDisplayBackend* b = virtual_ ? nullptr : DisplayBackend()) pumped = b->Pump();
    // The wait source's work and the posted messages take turns, so that
    // neither a busy peer nor a busy poster holds the other back.
    std::shared_ptr<const TWaitSource> source = Source();
    if (source && source->Serve && source->Descriptor() >= 0 && !(servedLast_ && Posted())) {
      bool served = false;
      DispatchEvent(nullptr, [&] { served = source->Serve(waitFollows); });
      servedLast_ = served;
      if (served) return Step::Handled;
    }
    servedLast_ = false;
    if (auto m = PopMessage(false)) {
      if (m->quit) return Step::Quit;
      DispatchEvent(nullptr, m->proc);
      return Step::Handled;
    }
    Step idle = pumped ? Step::Handled : Step::Nothing;
    if (!timers) return idle;
    TimerEntry* due = NextTimer(Now());
    if (!due) return idle;
    Fire(*due);
    return Step::Handled;
  }

  bool QuitPending() {
    std::lock_guard lock(mutex_);
    return std::any_of(queue_.begin(), queue_.end(), [](const Message& m) { return m.quit; });
  }

  // Waits until a message is posted, (real time) the next timer is due, the
  // display has input or the wait source has work: one poll of them all.
  void Wait() {
    TDisplayBackend* b = virtual_ ? nullptr : DisplayBackend();
    // The real windows are brought up to date first.
    if (b) b->Sync();
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) return;
      std::optional<uint64_t> next;
      if (!virtual_) next = EarliestDue();
      if (next) {
        uint64_t now = Now();
        if (*next <= now) return;
        timeout = static_cast<int>(std::min<uint64_t>(*next - now, 1u << 30));
      }
    }
    std::shared_ptr<const TWaitSource> source = Source();
    int sourceFd = source ? source->Descriptor() : -1;
    bool displayReady = false;
    int displayFd = b ? b->WaitDescriptor(displayReady) : -1;
    if (displayReady) return;
    if (!b && sourceFd >= 0 && source->Wait) {
      // No display: one wait of the source's own takes the loop's descriptor
      // too, and what it found is served without another look.
      if (!Sleeping(kPolling)) return;
      bool woken = source->Wait(wake_, timeout);
      sleeping_.store(kAwake);
      if (woken) Drain();
      return;
    }
    if (b && displayFd < 0) {
      if (sourceFd >= 0) {
        pollfd p{sourceFd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) return;
        if (timeout < 0 || timeout > kDisplaySliceMs) timeout = kDisplaySliceMs;
      }
      if (!Sleeping(kDisplayWaits)) return;
      b->Wait(timeout);
      sleeping_.store(kAwake);
      return;
    }
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{wake_, POLLIN, 0};
    if (displayFd >= 0) fds[n++] = pollfd{displayFd, POLLIN, 0};
    if (sourceFd >= 0) fds[n++] = pollfd{sourceFd, POLLIN, 0};
    if (!Sleeping(kPolling)) return;
    int got = ::poll(fds, n, timeout);
    sleeping_.store(kAwake);
    if (got > 0 && (fds[0].revents & POLLIN)) Drain();
  }

  // From time 0, with one timer of interval 100, Advance(250) fires it at 100 and at 200, then
  // leaves the clock at 250 with the next turn due at 300.
  void Advance(uint64_t ms) {
    if (!virtual_) throw std::logic_error("the clock is not virtual");
    uint64_t target = virtualNow_ + ms;
    for (;;) {
      HandlePosted();
      TimerEntry* due = NextTimer(target);
      if (!due) break;
      // The clock moves to the timer's own moment before it fires, so the handler sees that time
      // in ClockNow. A due time already passed leaves the clock alone.
      if (due->due > virtualNow_) virtualNow_ = due->due;
      Fire(*due);
    }
    // A handler may have moved time further on by itself; time never goes back.
    if (virtualNow_ < target) virtualNow_ = target;
    HandlePosted();
  }

  void SetVirtual(bool on) {
    virtual_ = on;
    virtualNow_ = 0;
    // Old due times mean nothing on the new clock, so each timer gets a full interval from now.
    // This has to follow the two assignments above, as Schedule reads Now.
    for (auto& [serial, entry] : timers_) Schedule(entry);
  }
  bool Virtual() const { return virtual_; }

  uint64_t Register(TTimer* t) {
    // Serials start at 1 and are not reused, so the 0 of an unregistered timer finds no entry. The
    // map's order is therefore also the order of creation, which NextTimer uses to settle ties.
    uint64_t serial = ++lastSerial_;
    timers_[serial].timer = t;
    return serial;
  }
  void Unregister(uint64_t serial) { timers_.erase(serial); }
  TimerEntry* Entry(uint64_t serial) {
    auto it = timers_.find(serial);
    return it == timers_.end() ? nullptr : &it->second;
  }
  void Schedule(TimerEntry& e) {
    e.scheduled = e.timer->Enabled() && e.timer->Interval() > 0;
    e.due = Now() + e.timer->Interval();
  }

 private:
  // Says how the loop sleeps, unless a message came meanwhile.
  bool Sleeping(Sleep how) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return false;
    sleeping_.store(how);
    return true;
  }

  bool Posted() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
  }

  std::shared_ptr<const TWaitSource> Source() {
    std::lock_guard lock(sourceLock_);
    return source_;
  }

  void Drain() {
    uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
  }

  std::optional<Message> PopMessage(bool leaveQuit) {
    std::lock_guard lock(mutex_);
    // With leaveQuit a quit at the front looks like an empty queue, which also holds back whatever
    // was posted after it.
    if (queue_.empty() || (leaveQuit && queue_.front().quit)) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }

  // Posted messages up to (not including) a quit, which is left for the loop.
  void HandlePosted() {
    while (auto m = PopMessage(true)) DispatchEvent(nullptr, m->proc);
  }

  std::optional<uint64_t> EarliestDue() {
    std::optional<uint64_t> best;
    for (auto& [serial, e] : timers_)
      if (e.scheduled && !e.firing && (!best || e.due < *best)) best = e.due;
    return best;
  }

  // The timer due first at or before limit; ties go to the older timer.
  TimerEntry* NextTimer(uint64_t limit) {
    TimerEntry* best = nullptr;
    for (auto& [serial, e] : timers_)
      if (e.scheduled && !e.firing && e.due <= limit && (!best || e.due < best->due)) best = &e;
    return best;
  }

  // With interval 50 and due 100, a turn fired at 230 first gets 150, which has passed, and so
  // becomes 280. If the handler then runs until 330, the next turn moves on to 380.
  void Fire(TimerEntry& e) {
    TTimer* t = e.timer;
    uint64_t serial = TimerList::Serial(t);
    // The next turn is set first, so that whatever the handler changes wins.
    uint64_t now = Now();
    e.due += t->Interval();
    if (e.due <= now) e.due = now + t->Interval();
    e.firing = true;
    DispatchEvent(t, [t] { TimerList::Call(t); });
    // The entry is looked up again by serial because the handler may have erased it; neither e nor
    // t may be touched until that is known.
    TimerEntry* still = Entry(serial);
    if (!still) return;  // the handler freed its timer
    still->firing = false;
    // Turns missed while the handler ran are not made up for.
    now = Now();
    if (still->due <= now) still->due = now + t->Interval();
  }

  std::mutex mutex_;
  std::deque<Message> queue_;
  int wake_;
  std::atomic<int> sleeping_{kAwake};
  std::mutex sourceLock_;
  std::shared_ptr<const TWaitSource> source_;
  bool servedLast_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool virtual_ = false;
  uint64_t virtualNow_ = 0;
  std::map<uint64_t, TimerEntry> timers_;
  uint64_t lastSerial_ = 0;
};

// Never destroyed: components freed at exit may still stop their timers.
Loop& TheLoop() {
  alignas(Loop) static unsigned char storage[sizeof(Loop)];
  static Loop* loop = ::new (storage) Loop();
  return *loop;
}

AnsiString ProgramTitle() {
  return win::ChangeFileExt(win::ExtractFileName(win::ProgramPath()), "");
}
}  // namespace

uint64_t TimerList::Register(TTimer* t) { return TheLoop().Register(t); }
void TimerList::Unregister(TTimer* t) { TheLoop().Unregister(t->serial_); }
void TimerList::Restart(TTimer* t) {
  if (TimerEntry* e = TheLoop().Entry(t->serial_)) TheLoop().Schedule(*e);
}

void PostMessageProc(std::function<void()> message) {
  // An empty closure is dropped here, since calling one would throw in the loop.
  if (message) TheLoop().Post(Message{std::move(message), false});
}

void SetWaitSource(TWaitSource source) { TheLoop().SetSource(std::move(source)); }

uint64_t ClockNow() { return TheLoop().Now(); }
void UseVirtualClock() { TheLoop().SetVirtual(true); }
void UseRealClock() { TheLoop().SetVirtual(false); }
bool IsVirtualClock() { return TheLoop().Virtual(); }
void AdvanceClock(uint64_t ms) { TheLoop().Advance(ms); }

void DispatchEvent(TObject* Sender, const std::function<void()>& handler) {
  // The scope encloses the catch as well, so it is still open while the exception is reported.
  TDispatchScope scope(Sender);
  try {
    handler();
  } catch (...) {
    Application()->HandleException(Sender);
  }
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), title_(ProgramTitle()) {}

namespace {
bool gClosing = false;
}

bool ApplicationClosing() { return gClosing; }

TApplication::~TApplication() = default;

void TApplication::ProcessMessages() {
  Step s;
  while ((s = TheLoop().HandleOne(false)) == Step::Handled) {
  }
  if (s == Step::Quit) terminated_ = true;
}

bool TApplication::HandleMessage(bool wait) {
  Step s = TheLoop().HandleOne(wait);
  if (s == Step::Nothing && wait) {
    TheLoop().Wait();
    s = TheLoop().HandleOne(false);
  }
  if (s == Step::Quit) terminated_ = true;
  return s == Step::Handled;
}

void TApplication::Initialize() { StartDisplayBackend(); }

void TApplication::Run() {
  StartDisplayBackend();
  for (;;) {
    // Told to end, and the quit already taken by a nested ProcessMessages.
    if (terminated_ && !TheLoop().QuitPending()) break;
    Step s = TheLoop().HandleOne(true);
    if (s == Step::Quit) break;
    if (s == Step::Nothing) TheLoop().Wait();
  }
  terminated_ = true;
}

void TApplication::Terminate() {
  terminated_ = true;
  // The quit queues behind earlier messages: with A posted before this call and B after it, Run
  // handles A and leaves B in the queue.
  TheLoop().Post(Message{nullptr, true});
}

void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  auto deliver = [&](const Exception& e) {
    if (OnException) {
      // A copy is called, so a handler that reassigns OnException does not destroy the closure it
      // is running in.
      TExceptionEvent handler = OnException;
      handler(Sender, e);
    } else {
      ShowException(e);
    }
  };
  try {
    // Rethrowing sorts the exception by type. Exception derives from std::exception, so its catch
    // has to come first or its own object would be sliced to a plain message.
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    deliver(e);
  } catch (const std::exception& e) {
    deliver(Exception(e.what()));
  } catch (...) {
    deliver(Exception(""));
  }
}

void TApplication::ShowException(const Exception& E) {
  AnsiString text = E.Message();
  // The comparison is by character code: "Disk full" gains a full stop, "Done!" does not. Without
  // the unsigned cast, Cyrillic letters could be negative and miss theirs.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(std::string_view text, std::string_view caption, UINT flags) {
  return win::MessageBox(handle_, text, caption, flags);
}

TApplication* Application() {
  // The process's application goes at exit with the forms it owns; nothing
  // they do on the way may paint, since the text engine's statics may be
  // gone by then.
  struct Holder {
    std::unique_ptr<TApplication> app = std::make_unique<TApplication>();
    ~Holder() {
      gClosing = true;
      app.reset();
    }
  };
  static Holder holder;
  return holder.app.get();
}

void ShowMessage(std::string_view text) {
  TApplication* app = Application();
  app->MessageBox(text, app->Title(), MB_OK);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // The serial must be stored before Restart, which finds the timer's entry by it.
  serial_ = TimerList::Register(this);
  Restart();
}

TTimer::~TTimer() { TimerList::Unregister(this); }

void TTimer::SetInterval(uint32_t ms) {
  // Setting the same value again does not restart the interval already under way.
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() { TimerList::Restart(this); }

void TTimer::Timer() {
  if (!OnTimer) return;
  // A copy, so that the closure outlives a handler that frees this timer.
  TNotifyEvent handler = OnTimer;
  handler(this);
}
}  // namespace vcl
