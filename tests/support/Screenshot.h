#pragma once
// Screenshot tests: a picture compared with a reviewed PNG kept under tests/,
// with a small tolerance. On a mismatch the picture and a difference image
// are written beside the build and named in the failure. With
// NUVO_UPDATE_SCREENSHOTS set, the picture becomes the new reference.
#include <string>

#include "platform/vcl/Bitmap.h"

namespace testsupport {
struct ScreenshotTolerance {
  int Channel = 24;          // the most a colour channel may differ and still match
  double Fraction = 0.005;   // the share of pixels that may differ by more
};

// reference is a path below tests/ ("runtime/forms/screenshots/x.png").
// Empty when the picture matches, else what went wrong.
std::string CompareScreenshot(const vcl::TBitmap& picture, const std::string& reference,
                              ScreenshotTolerance tolerance = {});
}  // namespace testsupport
