// Form windows on a server without shared memory: the form's pixels are
// copied into SDL's window surface, and the screen shows them in their
// colours after a whole paint, a paint of a small part and a resize.
#include <gtest/gtest.h>

#include "tests/platform/display/WindowPixels.h"

namespace {
using namespace vcl;

class CopiedSurfaces : public xsession::WindowPixels {
 protected:
  static void SetUpTestSuite() { Start({"-extension", "MIT-SHM"}); }
};

TEST_F(CopiedSurfaces, TheWindowShowsTheFormsColoursAfterWholePartlyAndResizedPaints) {
  constexpr TColor kBack = 0x00F03412, kBox = 0x001080F0, kNext = 0x0000FF00;
  xsession::BoxedForm boxed({40, 30, 241, 151}, kBack, {20, 10, 61, 41}, kBox);
  TForm& form = boxed.form;
  TPaintBox* box = boxed.box;
  form.Show();
  Turns();
  ASSERT_NE(form.SurfaceIfMade(), nullptr);
  EXPECT_EQ(form.SurfaceIfMade()->Store(), nullptr) << "no shared memory on this server";
  EXPECT_EQ(Differences(form), "");
  EXPECT_EQ(Shown(40 + 100, 30 + 100), Rgb(kBack));
  EXPECT_EQ(Shown(40 + 30, 30 + 20), Rgb(kBox));

  uint64_t before = display::UploadedPixels();
  boxed.colour = kNext;
  box->Invalidate();
  Turns();
  EXPECT_LT(display::UploadedPixels() - before, 201u * 121u);
  EXPECT_EQ(Shown(40 + 30, 30 + 20), Rgb(kNext));
  EXPECT_EQ(Differences(form), "");

  form.SetBounds(40, 30, 603, 405);
  box->SetBounds(560, 370, 30, 30);
  Turns();
  EXPECT_EQ(Differences(form), "");
  EXPECT_EQ(Shown(40 + 570, 30 + 380), Rgb(kNext));
  EXPECT_EQ(Shown(40 + 602, 30 + 404), Rgb(kBack));
  form.Hide();
  Turns();
}
}  // namespace
