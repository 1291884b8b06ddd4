#pragma once
// The window system's way to a real display. Headless (no backend) by
// default: windows live in memory only. A display layer registers a factory;
// the application starts it once a program's loop is about to run on the real
// clock, so tests on the virtual clock never see it.
#include <functional>
#include <memory>
#include <string>

namespace vcl {
class TDisplayBackend {
 public:
  virtual ~TDisplayBackend() = default;
  // Takes the display's pending input into the class library's events; true
  // when there was any.
  virtual bool Pump() = 0;
  // Brings the real windows up to date with the class library's (places,
  // captions, the invalidated parts of their surfaces).
  virtual void Sync() = 0;
  // Waits for input or a Wake, at most timeoutMs (negative: no limit).
  virtual void Wait(int timeoutMs) = 0;
  // Any thread: ends a Wait.
  virtual void Wake() = 0;
  // For a wait of the loop's own beside other descriptors: takes the input
  // already read, sets ready when some waits, and answers a descriptor that
  // becomes readable with more; -1 when there is none (Wait serves then).
  virtual int WaitDescriptor(bool& ready) {
    ready = false;
    return -1;
  }
  // The clipboard's text (Windows-1251).
  virtual std::string ClipboardText() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
};

using TDisplayBackendFactory = std::function<std::unique_ptr<TDisplayBackend>()>;
// The display layer's factory; it answers null when no display is to be used.
void RegisterDisplayBackendFactory(TDisplayBackendFactory factory);
// Starts the display once (real clock only); answers the backend or null.
TDisplayBackend* StartDisplayBackend();
// The running backend, or null (headless).
TDisplayBackend* DisplayBackend();
// Ends the display: the real windows go, the library stays headless.
void StopDisplayBackend();

// Clipboard text for edits and memos: the display's, or the process's own when headless.
std::string ClipboardText();
void SetClipboardText(const std::string& text);
}  // namespace vcl
