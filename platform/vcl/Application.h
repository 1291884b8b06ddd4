#pragma once
// The application object, the message loop of the GUI thread, its clock and
// the timer component. The loop, the clock and the timers are one per
// process; application objects are one per module (the program's is
// Application(); a plug-in keeps its own).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/vcl/Components.h"
#include "platform/win/WinTypes.h"

namespace vcl {
// Posts a message (a closure) to the GUI thread's loop; any thread may post.
void PostMessageProc(std::function<void()> message);

// Work beside posted messages, timers and the display that the loop's wait
// watches (the COM runtime's sockets): Descriptor answers one that becomes
// readable when Serve has work (-1: none). Serve does the work without
// waiting and answers whether there was any; told that the loop waits next,
// it may leave news to that wait. Wait waits for the source's work or for
// the loop's own descriptor given, at most timeoutMs, and answers whether
// that descriptor was ready; the loop uses it when no display is watched.
struct TWaitSource {
  std::function<int()> Descriptor;
  std::function<bool(bool waitFollows)> Serve;
  std::function<bool(int own, int timeoutMs)> Wait;
};
void SetWaitSource(TWaitSource source);

// Milliseconds on the loop's clock: real (monotonic) in programs, virtual in
// tests, where time moves only through AdvanceClock.
uint64_t ClockNow();
// Switches to virtual time starting at 0; running timers start their interval anew.
void UseVirtualClock();
void UseRealClock();
bool IsVirtualClock();
// Virtual time only: moves the clock forward by ms, firing every timer that
// falls due on the way at its moment, in time order, with the posted messages
// handled between them, as an idle loop would.
void AdvanceClock(uint64_t ms);

// Runs one event handler as the loop runs its own: inside a dispatch scope,
// with an escaping exception handed to Application()->HandleException(Sender).
void DispatchEvent(TObject* Sender, const std::function<void()>& handler);

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner = nullptr);
  ~TApplication() override;

  // The window that owns this module's windows and message boxes.
  HWND Handle() const { return handle_; }
  void SetHandle(HWND handle) { handle_ = handle; }
  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& title) { title_ = title; }

  // The loop and the clock are ready at first use; a program on the real
  // clock gets the display here (or at Run) when there is one.
  void Initialize();

  // Handles the posted messages and due timers until none is left (or until
  // the loop is told to end).
  void ProcessMessages();
  // Handles one message or timer, waiting for one when wait is set; false when
  // there was nothing (or the loop ends).
  bool HandleMessage(bool wait = true);
  // Runs the loop until Terminate (starting the display, as Initialize).
  void Run();
  // Ends Run once the messages posted before this call have been handled.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // For an exception escaping an event handler; call from inside the catch.
  // OnException when assigned, else the exception box (ShowException).
  void HandleException(TObject* Sender);
  // The exception box: the message (a "." added unless it ends in a
  // punctuation mark), the title as caption, a stop icon.
  void ShowException(const Exception& E);
  TExceptionEvent OnException;

  // The application's message box: owned by Handle().
  int MessageBox(std::string_view text, std::string_view caption, UINT flags);

 private:
  HWND handle_ = nullptr;
  AnsiString title_;
  bool terminated_ = false;
};

// The program's application object.
TApplication* Application();
// True once the application object is being freed (at the process's exit):
// the forms it owns go then, after the text engine and other statics.
bool ApplicationClosing();

// The class library's plain message: the application's title as caption, an OK button.
void ShowMessage(std::string_view text);

// Fires OnTimer every Interval milliseconds on the loop's clock while enabled.
// An interval of 0 never fires; a timer never fires again while its own
// handler runs (a handler may free the timer).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  TNotifyEvent OnTimer;

 protected:
  virtual void Timer();

 private:
  friend class TimerList;
  void Restart();

  uint64_t serial_ = 0;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
};
}  // namespace vcl
