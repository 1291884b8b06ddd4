/*
 * Saves a small bitmap to disk as BMP and PNG, loads it back and checks that its pixels survive.
 * Sample builds the picture and ExpectSample reads back its size, both coloured pixels and one
 * left untouched, which must be black. Each test works in its own temporary directory.
 */
#include <gtest/gtest.h>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/Support.h"

using namespace vcl;

namespace {
TBitmap Sample() {
  TBitmap b(3, 2);
  b.SetPixel(0, 0, clRed);
  b.SetPixel(2, 1, clBlue);
  return b;
}

void ExpectSample(const TBitmap& b) {
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel(0, 0), clRed);
  EXPECT_EQ(b.Pixel(2, 1), clBlue);
  EXPECT_EQ(b.Pixel(1, 1), clBlack);
}

TEST(BitmapFiles, BmpRoundTripAndFailuresKeepThePixels) {
  testsupport::TempDir dir;
  Sample().SaveToFile(dir.File("s.bmp"));
  TBitmap b(1, 1);
  b.LoadFromFile(dir.File("s.bmp"));
  ExpectSample(b);
  EXPECT_THROW(b.LoadFromFile(dir.File("none.bmp")), EFOpenError);
  {
    TFileStream junk(dir.File("junk.bmp"), fmCreate);
    // The bytes carry the BMP signature but stop short of a full header, so the file opens and the
    // load fails while being parsed.
    junk.WriteBuffer("BM\x10\x00", 4);
  }
  EXPECT_THROW(b.LoadFromFile(dir.File("junk.bmp")), vcl::EInvalidGraphic);
  ExpectSample(b);
}

TEST(PictureFiles, ChooseTheCodecByExtensionInAnyCase) {
  testsupport::TempDir dir;
  TPicture p;
  p.Assign(Sample());
  for (const char* name : {"a.png", "b.PNG", "c.Bmp", "d.bmp"}) {
    p.SaveToFile(dir.File(name));
    TPicture q;
    q.LoadFromFile(dir.File(name));
    ExpectSample(q.Bitmap());
  }
  EXPECT_THROW(p.SaveToFile(dir.File("e.jpg")), vcl::EInvalidGraphic);
  // The only dot is in the directory name, so this path has no extension.
  EXPECT_THROW(p.LoadFromFile(dir.File("x.y/plain")), vcl::EInvalidGraphic);
}

TEST(SurfaceFiles, AContextSavesWhatItsSurfaceShows) {
  testsupport::TempDir dir;
  TBitmap b = Sample();
  EXPECT_TRUE(vcl::SaveSurfacePng(b.Canvas().Handle(), dir.File("surface.png")));
  TPicture p;
  p.LoadFromFile(dir.File("surface.png"));
  ExpectSample(p.Bitmap());
  EXPECT_FALSE(vcl::SaveSurfacePng(nullptr, dir.File("none.png")));
}
}  // namespace
