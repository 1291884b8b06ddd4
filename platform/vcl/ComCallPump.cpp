// Calls from other processes are served from the GUI thread's own wait, and
// a caller waiting for an answer keeps the loop turning.
#include "platform/com/Remoting.h"
#include "platform/vcl/Application.h"

namespace {
const bool kInstalled = [] {
  vcl::SetWaitSource({[] { return com::remoting::ServeDescriptor(); }, [] { return com::remoting::Serve(); }});
  com::SetCallPump({[] { vcl::Application()->HandleMessage(true); }});
  return true;
}();
}  // namespace
