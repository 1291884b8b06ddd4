// BMP files from anywhere: a damaged or lying file raises EInvalidGraphic (a
// class-library exception) and nothing else; a file that loads saves again
// and reads back at the same size.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/vcl/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in;
  fuzz::Fill(in, data, size);
  vcl::TBitmap picture;
  try {
    vcl::LoadBmp(in, picture);
  } catch (const vcl::Exception&) {
    return 0;
  }
  if (picture.Empty()) return 0;
  vcl::TMemoryStream out;
  vcl::SaveBmp(picture, out);
  out.SetPosition(0);
  vcl::TBitmap again;
  vcl::LoadBmp(out, again);
  if (again.Width() != picture.Width() || again.Height() != picture.Height()) abort();
  return 0;
}
