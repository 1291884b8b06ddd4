#pragma once
// Picture values between their stored bytes (a BMP file) and the script's
// bitmap objects.
#include <cstdint>
#include <vector>

#include "platform/com/Com.h"
#include "platform/vcl/Bitmap.h"

namespace mappicture {
// False when the bytes are no readable picture.
bool Decode(const std::vector<uint8_t>& bytes, vcl::TBitmap& out);
// A complete BMP file of the bitmap.
std::vector<uint8_t> Encode(const vcl::TBitmap& bitmap);

// A new bitmap object of the stored picture with its only reference for the
// caller; null when the bytes are no readable picture.
IDispatch* ToScript(const std::vector<uint8_t>& bytes);
// The BMP bytes of a bitmap object a script handed in; false when it is none.
bool FromScript(IDispatch* object, std::vector<uint8_t>& bytes);
}  // namespace mappicture
