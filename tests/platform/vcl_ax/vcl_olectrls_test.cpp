/*
 * Checks how TOleControl creates, hosts and lets go of a control made by a registered class. Each
 * host is built from a class id, the factory registered under that id makes the child and hands
 * over an automation object, and the host keeps the outcome as a result code. The fixture counts
 * the references to that object, and every test must end with none outstanding.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/com/Activation.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/OleCtrls.h"
#include "tests/support/Invoke.h"

using namespace vcl;

namespace {
const CLSID kTestClass = com::GuidOf("{0C7D2A61-5B3E-4F10-8E2D-7A1B9C3D4E01}");
const CLSID kThrowingClass = com::GuidOf("{0C7D2A61-5B3E-4F10-8E2D-7A1B9C3D4E02}");
// Not registered by the fixture, so creation has to fail with a class-not-registered result.
const CLSID kMissingClass = com::GuidOf("{0C7D2A61-5B3E-4F10-8E2D-7A1B9C3D4EFF}");

class OleControlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    cookie_ = RegisterControlClass(kTestClass, [this](TWinControl* host, IDispatch** automation) {
      ++made_;
      auto* c = NewComponent<TPanelProbe>(host);
      c->SetParent(host);
      // The reference handed out belongs to the receiver, so it is counted before the pointer is
      // passed on. The host's release later balances it.
      probe_.AddRef();
      *automation = &probe_;
      return c;
    });
    // The return type is spelled out because the body only throws, and the lambda would otherwise
    // be deduced to return void.
    throwing_ = RegisterControlClass(kThrowingClass, [](TWinControl*, IDispatch**) -> TWinControl* {
      throw std::runtime_error("cannot");
    });
  }
  void TearDown() override {
    // The form goes first: its hosts drop their references then, and the count below is taken
    // after that.
    form_.reset();
    CoRevokeClassObject(cookie_);
    CoRevokeClassObject(throwing_);
    EXPECT_EQ(probe_.Outstanding(), 0);
  }
  struct TPanelProbe : TCustomControl {
    using TCustomControl::TCustomControl;
  };

  std::unique_ptr<TForm> form_;
  testsupport::CountingProbe probe_;
  DWORD cookie_ = 0, throwing_ = 0;
  int made_ = 0;
};

TEST_F(OleControlHost, HostsARegisteredControlAndHandsOutItsAutomationObject) {
  ASSERT_NE(cookie_, 0u);
  auto* host = NewComponent<TOleControl>(form_.get(), kTestClass);
  host->SetParent(form_.get());
  EXPECT_EQ(host->CreateResult(), S_OK);
  ASSERT_NE(host->Control(), nullptr);
  EXPECT_EQ(host->Control()->Parent(), host);
  EXPECT_EQ(host->Control()->Owner(), host);
  EXPECT_EQ(host->Control()->Align(), alClient);
  EXPECT_EQ(host->OleObject(), &probe_);
  // Still one after OleObject() was called, so that call lends the pointer without adding a
  // reference.
  EXPECT_EQ(probe_.Outstanding(), 1);
  EXPECT_NO_THROW(host->CheckCreated());
  host->Free();
  EXPECT_EQ(probe_.Outstanding(), 0);
}

TEST_F(OleControlHost, AnUnregisteredClassLeavesTheHostEmpty) {
  auto* host = NewComponent<TOleControl>(form_.get(), kMissingClass);
  // Construction does not throw on failure. The code is kept, and CheckCreated turns it into an
  // exception for callers who want one.
  EXPECT_EQ(host->CreateResult(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(host->Control(), nullptr);
  EXPECT_EQ(host->OleObject(), nullptr);
  EXPECT_THROW(host->CheckCreated(), EOleSysError);
}

TEST_F(OleControlHost, AFactoryThatFailsLeavesTheHostEmpty) {
  auto* host = NewComponent<TOleControl>(form_.get(), kThrowingClass);
  EXPECT_TRUE(FAILED(host->CreateResult()));
  EXPECT_EQ(host->Control(), nullptr);
  EXPECT_EQ(host->ComponentCount(), 0);
}

TEST_F(OleControlHost, TheHostedControlFreedOnItsOwnLeavesNothingToHandOut) {
  auto* host = NewComponent<TOleControl>(form_.get(), kTestClass);
  // The host must drop both its pointer to the child and its reference to the automation object
  // when the child goes first.
  host->Control()->Free();
  EXPECT_EQ(host->Control(), nullptr);
  EXPECT_EQ(host->OleObject(), nullptr);
  EXPECT_EQ(probe_.Outstanding(), 0);
}

TEST_F(OleControlHost, AControlClassNeedsAHostWindow) {
  IDispatch* d = nullptr;
  // The class is registered, but a plain activation brings no host window, so it is refused and
  // the output pointer stays null.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(d, nullptr);
}
}  // namespace
