// Calls from other processes are served from the GUI thread's own wait, and
// a caller waiting for an answer keeps the loop turning.
#include "platform/com/Remoting.h"
#include "platform/vcl/Application.h"

namespace {
const bool kInstalled = [] {
  vcl::SetWaitSource({[] { return com::remoting::ServeDescriptor(); },
                      [](bool waitFollows) { return com::remoting::Serve(waitFollows); },
                      [](int own, int timeoutMs) { return com::remoting::Wait(own, timeoutMs); }});
  com::SetCallPump({[] { vcl::Application()->HandleMessage(true); }});
  return true;
}();
}  // namespace
