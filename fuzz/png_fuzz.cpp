// PNG files from anywhere, read both ways the system reads them: a damaged
// file raises a class-library exception and nothing else; a file that loads
// saves again and reads back at the same size.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/vcl/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (vcl::TPngAlpha alpha : {vcl::TPngAlpha::CompositeOverWhite, vcl::TPngAlpha::Ignore}) {
    vcl::TMemoryStream in;
    fuzz::Fill(in, data, size);
    vcl::TBitmap picture;
    try {
      vcl::LoadPng(in, picture, alpha);
    } catch (const vcl::Exception&) {
      return 0;
    }
    if (picture.Empty()) continue;
    vcl::TMemoryStream out;
    vcl::SavePng(picture, out);
    out.SetPosition(0);
    vcl::TBitmap again;
    vcl::LoadPng(out, again, alpha);
    if (again.Width() != picture.Width() || again.Height() != picture.Height()) abort();
  }
  return 0;
}
