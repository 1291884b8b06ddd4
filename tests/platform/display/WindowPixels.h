#pragma once
// Real windows on a private Xvfb in this process, read back through a client
// of our own: the pixel the screen shows, and each word of a form's window
// against the form's surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display/Display.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/display/XSession.h"

namespace xsession {
// A borderless form of one colour with a box of another, painted by a paint
// box of the form (so that a change of the box repaints only its part).
struct BoxedForm {
  BoxedForm(const vcl::TRect& bounds, vcl::TColor back, const vcl::TRect& boxAt, vcl::TColor boxColour)
      : colour(boxColour) {
    form.SetBorderStyle(vcl::bsNone);
    form.SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    form.SetColor(back);
    box = vcl::NewComponent<vcl::TPaintBox>(&form);
    box->SetParent(&form);
    box->SetBounds(boxAt.Left, boxAt.Top, boxAt.Width(), boxAt.Height());
    box->OnPaint = [this](vcl::TObject*) {
      box->Canvas().Brush().SetColor(colour);
      box->Canvas().FillRect(box->ClientRect());
    };
  }
  vcl::TForm form{nullptr};
  vcl::TPaintBox* box = nullptr;
  vcl::TColor colour;
};

class WindowPixels : public ::testing::Test {
 protected:
  // extra: more arguments for the server.
  static void Start(const std::vector<std::string>& extra) {
    if (!OnPath("Xvfb")) return;
    server_ = new Xvfb("1280x1024x24", extra);
    if (!server_->Running()) return;
    ::setenv("DISPLAY", server_->Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NUVO_DISPLAY", "sdl", 1);
    vcl::UseRealClock();
    backend_ = vcl::StartDisplayBackend();
    peer_ = XOpenDisplay(server_->Display().c_str());
  }

  void SetUp() override {
    if (!backend_ || !peer_) GTEST_SKIP() << "no private Xvfb (scripts/setup-deps installs it)";
  }

  static void Turns(int n = 3) {
    for (int i = 0; i < n; ++i) {
      vcl::Application()->ProcessMessages();
      backend_->Sync();
    }
  }

  // The screen's pixel, as 0x00RRGGBB.
  static uint32_t Shown(int x, int y) {
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFFu;
    XDestroyImage(image);
    return p;
  }
  static uint32_t Rgb(vcl::TColor c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }

  // Each word of the window on the screen against the form's surface; the first that differs.
  static std::string Differences(vcl::TForm& f) {
    vcl::TBitmap* s = f.SurfaceIfMade();
    if (!s) return "no surface";
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), f.Left(), f.Top(), static_cast<unsigned>(s->Width()),
                              static_cast<unsigned>(s->Height()), AllPlanes, ZPixmap);
    if (!image) return "no image";
    std::string out;
    for (int y = 0; y < s->Height() && out.empty(); ++y)
      for (int x = 0; x < s->Width(); ++x) {
        uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu;
        uint32_t painted = s->Scanline(y)[x] & 0x00FFFFFFu;
        if (shown != painted) {
          out = "at " + std::to_string(x) + "," + std::to_string(y) + " shown " + std::to_string(shown) +
                " painted " + std::to_string(painted);
          break;
        }
      }
    XDestroyImage(image);
    return out;
  }

  static inline Xvfb* server_ = nullptr;
  static inline vcl::TDisplayBackend* backend_ = nullptr;
  static inline ::Display* peer_ = nullptr;
};
}  // namespace xsession
