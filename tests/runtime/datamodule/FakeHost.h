#pragma once
// The data module's tests use the shared host fake: a host that offers its
// events and whose documents collection hands out no documents.
#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"
#include "tests/support/FakeHost.h"

namespace dmtest {
using FakeHostObject = testsupport::NamedObject;
using FakeDocuments = testsupport::FakeDocuments;

class FakeHostApp final : public testsupport::FakeHostApp {
 public:
  explicit FakeHostApp(bool offerEvents = true) : testsupport::FakeHostApp(offerEvents) {
    docs->makeDocuments = false;
  }
};
}  // namespace dmtest
