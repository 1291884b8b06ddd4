// Form windows painted in the X server's shared memory: what the server shows
// is what the form painted, word for word and in its colours, after a whole
// paint, a paint of a small part, a resize, and with forms freed and made anew.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/display/Display.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/display/XSession.h"

namespace {
using namespace vcl;
using xsession::Xvfb;

class SharedSurfaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!xsession::OnPath("Xvfb")) return;
    server_ = new Xvfb("1280x1024x24");
    if (!server_->Running()) return;
    ::setenv("DISPLAY", server_->Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NUVO_DISPLAY", "sdl", 1);
    UseRealClock();
    backend_ = StartDisplayBackend();
    peer_ = XOpenDisplay(server_->Display().c_str());
  }

  void SetUp() override {
    if (!backend_ || !peer_) GTEST_SKIP() << "no private Xvfb (scripts/setup-deps installs it)";
  }

  static void Turns(int n = 3) {
    for (int i = 0; i < n; ++i) {
      Application()->ProcessMessages();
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
  static uint32_t Rgb(TColor c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }

  // Each word of the window on the screen against the form's surface; the first that differs.
  static std::string Differences(TForm& f) {
    TBitmap* s = f.SurfaceIfMade();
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
  static inline TDisplayBackend* backend_ = nullptr;
  static inline ::Display* peer_ = nullptr;
};

constexpr TColor kBack = 0x00F03412;  // red 0x12, green 0x34, blue 0xF0
constexpr TColor kBox = 0x001080F0;

TEST_F(SharedSurfaces, TheWindowShowsWhatTheFormPaintedAfterWholePartlyAndResizedPaints) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 200, 120);
  form.OnPaint = [&](TObject*) {
    form.Canvas().Brush().SetColor(kBack);
    form.Canvas().FillRect(form.ClientRect());
  };
  TPaintBox* box = NewComponent<TPaintBox>(&form);
  box->SetParent(&form);
  box->SetBounds(20, 10, 40, 30);
  TColor boxColour = kBox;
  box->OnPaint = [&](TObject*) {
    box->Canvas().Brush().SetColor(boxColour);
    box->Canvas().FillRect(box->ClientRect());
  };
  form.Show();
  Turns();
  ASSERT_NE(form.SurfaceIfMade(), nullptr);
  EXPECT_NE(form.SurfaceIfMade()->Store(), nullptr) << "the surface is not in shared memory";
  EXPECT_EQ(Differences(form), "");
  EXPECT_EQ(Shown(40 + 100, 30 + 100), Rgb(kBack));
  EXPECT_EQ(Shown(40 + 30, 30 + 20), Rgb(kBox));

  // Only the box's part is painted and sent; the rest stays as it was.
  uint64_t before = display::UploadedPixels();
  boxColour = 0x0000FF00;
  box->Invalidate();
  Turns();
  EXPECT_LT(display::UploadedPixels() - before, 200u * 120u);
  EXPECT_EQ(Shown(40 + 30, 30 + 20), Rgb(0x0000FF00));
  EXPECT_EQ(Shown(40 + 100, 30 + 100), Rgb(kBack));
  EXPECT_EQ(Differences(form), "");

  // A bigger form gets memory of its new size; its background, over a
  // million pixels, is filled past the caches, rows of odd lengths included.
  form.SetBounds(40, 30, 1101, 961);
  box->SetBounds(1001, 901, 33, 31);
  form.Invalidate();
  Turns();
  ASSERT_EQ(form.SurfaceIfMade()->Width(), 1101);
  EXPECT_NE(form.SurfaceIfMade()->Store(), nullptr);
  EXPECT_EQ(Differences(form), "");
  EXPECT_EQ(Shown(40 + 1010, 30 + 910), Rgb(0x0000FF00));
  EXPECT_EQ(Shown(40 + 1100, 30 + 960), Rgb(kBack));
  EXPECT_EQ(Shown(40 + 3, 30 + 950), Rgb(kBack));
  form.Hide();
  Turns();
}

TEST_F(SharedSurfaces, FormsFreedAndMadeAnewBetweenTurnsShowTheirOwnPixels) {
  for (int round = 0; round < 4; ++round) {
    TColor colour = round % 2 ? kBack : kBox;
    {
      // Made where the last one was, often at its address.
      auto form = std::make_unique<TForm>(nullptr);
      form->SetBorderStyle(bsNone);
      form->SetBounds(10, 10, 64 + round * 8, 48);
      form->OnPaint = [&](TObject*) {
        form->Canvas().Brush().SetColor(colour);
        form->Canvas().FillRect(form->ClientRect());
      };
      form->Show();
      Turns();
      EXPECT_EQ(Differences(*form), "") << "round " << round;
      EXPECT_EQ(Shown(20, 20), Rgb(colour)) << "round " << round;
    }
  }
  Turns();
  EXPECT_EQ(display::NativeWindowCount(), 0);
}

// A form whose window goes while the form stays keeps its picture, on the heap.
TEST_F(SharedSurfaces, AFormOutlivingItsWindowKeepsItsPixels) {
  TForm outer(nullptr);
  outer.SetBounds(0, 0, 300, 200);
  TForm inner(nullptr);
  inner.SetBorderStyle(bsNone);
  inner.SetBounds(300, 200, 80, 60);
  inner.OnPaint = [&](TObject*) {
    inner.Canvas().Brush().SetColor(kBox);
    inner.Canvas().FillRect(inner.ClientRect());
  };
  inner.Show();
  Turns();
  ASSERT_NE(inner.SurfaceIfMade(), nullptr);
  ASSERT_NE(inner.SurfaceIfMade()->Store(), nullptr);
  inner.SetParent(&outer);  // no window of its own any more
  Turns();
  EXPECT_EQ(inner.SurfaceIfMade()->Store(), nullptr);
  EXPECT_FALSE(inner.SurfaceIfMade()->HasStoreMaker());
  EXPECT_EQ(static_cast<TColor>(inner.SurfaceIfMade()->Pixel(5, 5)), kBox);
  inner.SetParent(nullptr);
}
}  // namespace
