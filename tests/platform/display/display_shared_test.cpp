// Form windows painted in the X server's shared memory: what the server shows
// is what the form painted, word for word and in its colours, after a whole
// paint, a paint of a small part, a resize, and with forms freed and made anew.
#include <gtest/gtest.h>

#include "tests/platform/display/WindowPixels.h"

namespace {
using namespace vcl;

class SharedSurfaces : public xsession::WindowPixels {
 protected:
  static void SetUpTestSuite() { Start({}); }
};

constexpr TColor kBack = 0x00F03412;  // red 0x12, green 0x34, blue 0xF0
constexpr TColor kBox = 0x001080F0;

TEST_F(SharedSurfaces, TheWindowShowsWhatTheFormPaintedAfterWholePartlyAndResizedPaints) {
  xsession::BoxedForm boxed({40, 30, 240, 150}, kBack, {20, 10, 60, 40}, kBox);
  TForm& form = boxed.form;
  TPaintBox* box = boxed.box;
  form.Show();
  Turns();
  ASSERT_NE(form.SurfaceIfMade(), nullptr);
  EXPECT_NE(form.SurfaceIfMade()->Store(), nullptr) << "the surface is not in shared memory";
  EXPECT_EQ(Differences(form), "");
  EXPECT_EQ(Shown(40 + 100, 30 + 100), Rgb(kBack));
  EXPECT_EQ(Shown(40 + 30, 30 + 20), Rgb(kBox));

  // Only the box's part is painted and sent; the rest stays as it was.
  uint64_t before = display::UploadedPixels();
  boxed.colour = 0x0000FF00;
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
