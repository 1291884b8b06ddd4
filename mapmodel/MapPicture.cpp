#include "mapmodel/MapPicture.h"

#include <exception>

#include "platform/gdi/ImageCodecs.h"
#include "platform/vcl/Classes.h"

namespace mappicture {
bool Decode(const std::vector<uint8_t>& bytes, vcl::TBitmap& out) {
  if (bytes.empty()) return false;
  vcl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  try {
    gdi::LoadBmp(s, out);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<uint8_t> Encode(const vcl::TBitmap& bitmap) {
  vcl::TMemoryStream s;
  gdi::SaveBmp(bitmap, s);
  return s.Bytes();
}

// The script bitmap object is not part of the runtime yet: no picture travels
// to or from a script until it is.
IDispatch* ToScript(const std::vector<uint8_t>&) { return nullptr; }

bool FromScript(IDispatch*, std::vector<uint8_t>&) { return false; }
}  // namespace mappicture
