// Calls from other processes are messages of the GUI thread's loop, and a
// caller waiting for an answer keeps the loop turning.
#include "platform/com/Remoting.h"
#include "platform/vcl/Application.h"

namespace {
const bool kInstalled = [] {
  com::SetCallPump({[](std::function<void()> f) { vcl::PostMessageProc(std::move(f)); },
                    [] { vcl::Application()->HandleMessage(true); }});
  return true;
}();
}  // namespace
