#pragma once
// The window object's tests use the shared host fake: a host without events
// whose documents collection hands out the documents it opens.
#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"
#include "tests/support/FakeHost.h"

namespace wintest {
using testsupport::HostDocument;
using testsupport::HostObject;
using testsupport::OpenedDocument;
using HostDocuments = testsupport::FakeDocuments;

class HostApp final : public testsupport::FakeHostApp {
 public:
  HostApp() : testsupport::FakeHostApp(false) { name = "VEK Host"; }
};
}  // namespace wintest
