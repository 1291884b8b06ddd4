/*
 * Converts pictures between the BMP bytes of a value and the script's bitmap objects. Both script
 * directions go through the byte-level pair: ToScript decodes its bytes before it makes an object,
 * and FromScript encodes the bitmap held by the object it is given.
 */
#include "mapmodel/MapPicture.h"

#include <exception>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"
#include "runtime/objects/QORABitmap.h"

namespace mappicture {
bool Decode(const std::vector<uint8_t>& bytes, vcl::TBitmap& out) {
  if (bytes.empty()) return false;
  vcl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing left the position behind the last byte; the loader has to start at the first.
  s.SetPosition(0);
  try {
    vcl::LoadBmp(s, out);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<uint8_t> Encode(const vcl::TBitmap& bitmap) {
  // An empty picture is stored as no bytes, which reads back as no picture.
  if (bitmap.Empty()) return {};
  vcl::TMemoryStream s;
  vcl::SaveBmp(bitmap, s);
  return s.Bytes();
}

IDispatch* ToScript(const std::vector<uint8_t>& bytes) {
  vcl::TBitmap decoded;
  // Decoding into a local first means that unreadable bytes never create an object.
  if (!Decode(bytes, decoded)) return nullptr;
  auto object = com::MakeCom<TQORABitmap>(nullptr);
  vcl::TBitmap* own = object->Bitmap();
  if (!own) return nullptr;
  *own = std::move(decoded);
  return static_cast<IDispatch*>(object.Detach());
}

bool FromScript(IDispatch* object, std::vector<uint8_t>& bytes) {
  auto* bitmap = static_cast<TQORABitmap*>(OwnObjectOf(object, "TQORABitmap"));
  if (!bitmap || !bitmap->Bitmap()) return false;
  bytes = Encode(*bitmap->Bitmap());
  // An empty bitmap also ends here: the result is true and bytes becomes empty.
  return true;
}
}  // namespace mappicture
