/*
 * Checks the form control that hosts a registered COM class, using fake classes instead of real
 * ones. The fixture points the registry at a temporary file and registers two control factories,
 * which hand out THosted windows and one shared automation probe. Tests create the host from form
 * text, change its GUID through the form object and read the two counters, alive_ for windows and
 * the probe's outstanding references, to see what was made and released. The destructor expects
 * both to be back at zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/Activation.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Registry.h"
#include "runtime/forms/FormObject.h"
#include "tests/runtime/forms/FormsFixture.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

using namespace formstest;
using namespace testsupport;

namespace {
const char* kClassText = "{5A0E9B11-2C4D-4E6F-8A1B-3C5D7E9F0A21}";
// Registered like kClassText but given no ProgID key, so its ProgID reads as empty.
const char* kOtherText = "{5A0E9B11-2C4D-4E6F-8A1B-3C5D7E9F0A22}";
// Well formed, but no factory is registered for it.
const char* kMissingText = "{5A0E9B11-2C4D-4E6F-8A1B-3C5D7E9F0AFF}";

// Counts its live instances through a pointer into the fixture, so the fixture's counter must
// outlive each window.
struct THosted : vcl::TCustomControl {
  THosted(vcl::TComponent* owner, int* alive) : vcl::TCustomControl(owner), alive_(alive) { ++*alive_; }
  ~THosted() override { --*alive_; }
  int* alive_;
};

class ActiveX : public FormsTest {
 protected:
  ActiveX() {
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    EXPECT_TRUE(reg.OpenKey(std::string("\\CLSID\\") + kClassText + "\\ProgID", true));
    reg.WriteString("", "Test.Control.1");
    for (const char* text : {kClassText, kOtherText}) {
      cookies_.push_back(vcl::RegisterControlClass(com::GuidOf(text), [this](vcl::TWinControl* host, IDispatch** a) {
        // The reference added here goes to the receiver of the pointer; the host must release it
        // or the check in the destructor fails.
        probe_.AddRef();
        *a = &probe_;
        return vcl::NewComponent<THosted>(host, &alive_);
      }));
    }
  }
  ~ActiveX() override {
    // The form goes first: it frees the hosted windows and their references before the classes are
    // revoked and the counters compared. Left to the base class, it would be destroyed only after
    // those checks.
    form_.reset();
    for (DWORD c : cookies_) CoRevokeClassObject(c);
    EXPECT_EQ(probe_.Outstanding(), 0);
    EXPECT_EQ(alive_, 0);
    ::unsetenv("NUVO_REGISTRY");
  }
  TZDActiveX* Make(const std::string& params, bool design = false) {
    // Replaces the form, so a control returned by an earlier call is freed.
    form_ = std::make_unique<vcl::TForm>(nullptr);
    EXPECT_EQ(Parse("FORM { TZDACTIVEX(Name=\"X\" " + params + ") }", design), "");
    return Find<TZDActiveX>("X");
  }

  TempDir dir_;
  CountingProbe probe_;
  std::vector<DWORD> cookies_;
  int alive_ = 0;
};

TEST_F(ActiveX, HostsARegisteredClassByGuidAndHandsOutItsAutomationObject) {
  TZDActiveX* ax = Make(std::string("GUID=\"") + kClassText + "\"");
  ASSERT_NE(ax->Hosted(), nullptr);
  EXPECT_EQ(alive_, 1);
  EXPECT_EQ(ax->ProgID(), "Test.Control.1");
  EXPECT_EQ(ax->GUIDText(), kClassText);
  EXPECT_TRUE(ax->Hosted()->Visible());
  EXPECT_EQ(ax->Hosted()->Align(), vcl::alClient);
  auto face = com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(ax)));
  InvokeOutcome o = Get(face.Get(), "Interface");
  ASSERT_EQ(o.Result->vt, VT_DISPATCH);
  EXPECT_EQ(o.Result->pdispVal, &probe_);
  EXPECT_EQ(Describe(*Get(face.Get(), "GUID").Result), std::string("'") + kClassText + "'");
}

TEST_F(ActiveX, ASecondGuidFreesTheFirstControlBeforeMakingTheNext) {
  TZDActiveX* ax = Make(std::string("GUID=\"") + kClassText + "\"");
  auto face = com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(ax)));
  Put(face.Get(), "GUID", kOtherText);
  // One window and one reference after two creations show that the first pair was released.
  EXPECT_EQ(alive_, 1);
  EXPECT_EQ(probe_.Outstanding(), 1);
  EXPECT_EQ(ax->ProgID(), "");  // no ProgID key for that class
  EXPECT_EQ(ax->GUIDText(), kOtherText);
}

TEST_F(ActiveX, AnUnregisteredOrMalformedGuidLeavesNothingHosted) {
  TZDActiveX* ax = Make(std::string("GUID=\"") + kClassText + "\"");
  auto face = com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(ax)));
  EXPECT_EQ(Put(face.Get(), "GUID", kMissingText).Hr, S_OK);
  EXPECT_EQ(ax->Hosted(), nullptr);
  EXPECT_EQ(alive_, 0);
  EXPECT_EQ(Describe(*Get(face.Get(), "Interface").Result), "<empty>");
  EXPECT_EQ(Put(face.Get(), "GUID", "5A0E9B11-2C4D").Hr, S_OK);
  // The malformed text is ignored, so the GUID of the previous put remains.
  EXPECT_EQ(ax->GUIDText(), kMissingText);
  EXPECT_EQ(Put(face.Get(), "GUID", 12).Hr, S_OK);
  EXPECT_EQ(ax->Hosted(), nullptr);
}

TEST_F(ActiveX, DesignModeHidesTheHostedControlAndPaintsAPlaceholder) {
  TZDActiveX* ax = Make(std::string("GUID=\"") + kClassText + "\" Left=\"0\" Top=\"0\" Width=\"120\" Height=\"60\"", true);
  ASSERT_NE(ax->Hosted(), nullptr);
  EXPECT_FALSE(ax->Hosted()->Visible());
  gdi::TTextLog log;
  gdi::SetGlobalTextLog(&log);
  form_->Show();
  vcl::TBitmap& surface = form_->Surface();
  // The log is a local, so the global pointer to it is cleared before the function can return.
  gdi::SetGlobalTextLog(nullptr);
  bool placeholder = false, progId = false;
  int x = 0, y = 0;
  for (const auto& r : log) {
    if (r.Text == Ansi("ActiveX компонент")) {
      placeholder = true;
      // Steps back from the text position by its 5 pixel inset to the placeholder's corner. The
      // sample at 100, 50 from there lies inside the 120 by 60 control.
      x = r.X - 5;
      y = r.Y - 5;
    }
    if (r.Text == "Test.Control.1") progId = true;
  }
  EXPECT_TRUE(placeholder);
  EXPECT_TRUE(progId);
  EXPECT_EQ(surface.Pixel(x + 100, y + 50), 0x7F7FFF);
  // Leaving design mode shows the same hosted control again without a new parse.
  ax->SetDesignMode(false);
  EXPECT_TRUE(ax->Hosted()->Visible());
}
}  // namespace
