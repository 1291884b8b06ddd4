// Stored pictures: BMP bytes to bitmaps and back.
#include <gtest/gtest.h>

#include "mapmodel/MapPicture.h"
#include "runtime/objects/QORABitmap.h"
#include "runtime/objects/ScriptObject.h"

TEST(Picture, BitmapSurvivesEncodeAndDecode) {
  vcl::TBitmap bmp(3, 2);
  // The marks sit in opposite corners, and the second has three different channel bytes, so
  // flipped rows or swapped channels would show.
  bmp.SetPixel(0, 0, 0x0000FF);
  bmp.SetPixel(2, 1, 0x123456);
  const auto bytes = mappicture::Encode(bmp);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 'B');
  vcl::TBitmap back;
  ASSERT_TRUE(mappicture::Decode(bytes, back));
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.Pixel(0, 0), 0x0000FF);
  EXPECT_EQ(back.Pixel(2, 1), 0x123456);
}

TEST(Picture, AnEmptyPictureIsStoredAsNoBytes) {
  // One side of 0 is enough to make a picture empty.
  for (vcl::TBitmap empty : {vcl::TBitmap(), vcl::TBitmap(0, 5), vcl::TBitmap(5, 0)})
    EXPECT_TRUE(mappicture::Encode(empty).empty()) << empty.Width() << "x" << empty.Height();
  // An empty picture gives no object at all, so the test starts from a 1 x 1 one and clears it
  // afterwards.
  IDispatch* object = mappicture::ToScript(mappicture::Encode(vcl::TBitmap(1, 1)));
  ASSERT_NE(object, nullptr);
  // Filled beforehand, so that finding it empty later proves FromScript replaced the content.
  std::vector<uint8_t> bytes{1, 2, 3};
  auto* wrapper = static_cast<TQORABitmap*>(OwnObjectOf(object, "TQORABitmap"));
  ASSERT_NE(wrapper, nullptr);
  wrapper->Bitmap()->SetSize(0, 0);
  EXPECT_TRUE(mappicture::FromScript(object, bytes));
  EXPECT_TRUE(bytes.empty()) << "a cleared bitmap object stores nothing";
  EXPECT_EQ(mappicture::ToScript(bytes), nullptr) << "and reads back as no picture";
  // ToScript hands its reference to the caller. The wrapper is the same object and must not be
  // used after this.
  object->Release();
}

TEST(Picture, DamagedBytesAreNoPicture) {
  vcl::TBitmap out;
  // No bytes, a bare signature, a cut-off header and a wrong signature.
  const std::vector<std::vector<uint8_t>> damaged = {{}, {'B', 'M'}, {'B', 'M', 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3}};
  for (const auto& bytes : damaged) EXPECT_FALSE(mappicture::Decode(bytes, out)) << bytes.size();
  EXPECT_EQ(mappicture::ToScript({'B', 'M'}), nullptr);
}

TEST(Picture, ScriptObjectsCarryTheBitmap) {
  vcl::TBitmap bmp(2, 2);
  bmp.SetPixel(1, 1, 0xABCDEF);
  IDispatch* object = mappicture::ToScript(mappicture::Encode(bmp));
  ASSERT_NE(object, nullptr);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(mappicture::FromScript(object, bytes));
  vcl::TBitmap back;
  ASSERT_TRUE(mappicture::Decode(bytes, back));
  EXPECT_EQ(back.Pixel(1, 1), 0xABCDEF);
  object->Release();
  // No object is a failure, unlike a cleared one, which succeeds with no bytes.
  EXPECT_FALSE(mappicture::FromScript(nullptr, bytes));
}
