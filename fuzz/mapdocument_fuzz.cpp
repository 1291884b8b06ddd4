// Map documents from anywhere, through the document reader: nothing may
// crash, hang or take more memory than the file promises. A document that
// loads is written back; reading that file and writing it again must give the
// same bytes (what was read is what is kept).
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "mapmodel/MapDocument.h"
#include "tests/support/MapFixtures.h"

namespace {
std::vector<uint8_t> Saved(TMapDocument& doc, uint32_t version) { return testsupport::WriteDocument(doc, version); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in;
  fuzz::Fill(in, data, size);
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  int64_t end = doc->LoadFromStream(in, 0);
  if (end < 0 || end > static_cast<int64_t>(size)) abort();
  if (doc->GetStatus() != lsLoaded) return 0;
  uint32_t version = data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
  std::vector<uint8_t> first = Saved(*doc, version);

  vcl::TMemoryStream again;
  fuzz::Fill(again, first.data(), first.size());
  TMapPtr<TMapDocument> copy = MakeMap<TMapDocument>();
  copy->LoadFromStream(again, 0);
  if (copy->GetStatus() != lsLoaded || Saved(*copy, version) != first) abort();
  return 0;
}
