// The blob collection and its stores through their script faces: indexes,
// file reads, argument checks, and who frees what.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/net/MapBlobs.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

namespace {
using testsupport::Call;
using testsupport::CallStatement;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::ScriptArg;
using testsupport::Shape;

std::string StreamBytes(const vcl::TMemoryStream* s) {
  if (!s) return "<none>";
  return std::string(reinterpret_cast<const char*>(s->Memory()), s->Bytes().size());
}

// Gives 512 bytes, 0 to 255 twice over. That includes the zero and line-end bytes at which a C
// string would stop or a text-mode read might change something; the second half shows that reading
// goes on after them.
std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends as given. The unnamed stream closes at the end of the statement,
  // so the file is complete when the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MapBlobs, CollectionFaceAddsFindsAndClears) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  EXPECT_EQ(Describe(*Call(blobs.Get(), "Add").Result), "0");
  EXPECT_EQ(Describe(*Call(blobs.Get(), "Add").Result), "1");
  EXPECT_EQ(blobs->Count(), 2);
  struct {
    ScriptArg index;
    const char* answer;
  } items[] = {{0, "<dispatch>"}, {1, "<dispatch>"}, {5, "<null>"}, {2, "<null>"}, {-1, "<null>"}, {1.7, "<dispatch>"}};
  // An index outside the collection is no error: the call still answers S_OK, and only the null
  // result tells. The row 1.7 separates cutting off from rounding: stores 0 and 1 exist and 2 does
  // not, so "<dispatch>" means that 1.7 was not rounded up to 2.
  for (const auto& c : items) {
    SCOPED_TRACE(Describe(c.index.Value()));
    auto out = Call(blobs.Get(), "Items", {c.index});
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(Describe(*out.Result), c.answer);
  }
  auto item = Call(blobs.Get(), "Items", {1});
  // The script gets the stored object itself. The cast is needed for a like comparison, since the
  // result holds an IDispatch pointer.
  EXPECT_EQ(item.Result->pdispVal, static_cast<IDispatch*>(blobs->GetItem(1)));
  EXPECT_EQ(blobs->IndexOf(blobs->GetItem(1)), 1);
  EXPECT_EQ(blobs->IndexOf(nullptr), -1);

  auto cleared = Call(blobs.Get(), "Clear");
  EXPECT_EQ(cleared.Hr, S_OK);
  EXPECT_EQ(Describe(*cleared.Result), "<null>");
  EXPECT_EQ(blobs->Count(), 0);
  EXPECT_EQ(Describe(*Call(blobs.Get(), "Items", {0}).Result), "<null>");
}

// For a wrong argument count, argErr carries the number of arguments passed: 1 for Add with one
// argument, 2 for Items assigned with an index and a value. For a wrong type it is 1 in both rows
// here.
TEST(MapBlobs, FacesCheckNamesCountsKindsAndTypes) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  blobs->Add();
  IDispatch* store = blobs->GetItem(0);
  struct {
    const char* label;
    IDispatch* target;
    Shape shape;
    const char* member;
    std::vector<ScriptArg> args;
    HRESULT hr;
    UINT argErr;
  } cases[] = {
      {"Add with an argument", blobs.Get(), Shape::JsCall, "Add", {1}, DISP_E_BADPARAMCOUNT, 1},
      {"Add read as a property", blobs.Get(), Shape::JsGet, "Add", {}, DISP_E_BADPARAMCOUNT, 0},
      {"Items without an index", blobs.Get(), Shape::JsCall, "Items", {}, DISP_E_BADPARAMCOUNT, 0},
      {"Items assigned", blobs.Get(), Shape::JsCallPut, "Items", {0, 1}, DISP_E_BADPARAMCOUNT, 2},
      {"Items of a text", blobs.Get(), Shape::JsCall, "Items", {"0"}, DISP_E_TYPEMISMATCH, 1},
      {"name in other case", blobs.Get(), Shape::JsCall, "add", {}, S_OK, testsupport::kArgErrUntouched},
      {"AddFromFile of a number", store, Shape::JsCall, "AddFromFile", {5}, DISP_E_TYPEMISMATCH, 1},
      {"AddFromFile without a path", store, Shape::JsCall, "AddFromFile", {}, DISP_E_BADPARAMCOUNT, 0},
      {"store Clear with an argument", store, Shape::JsStatement, "Clear", {1}, DISP_E_BADPARAMCOUNT, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = InvokeAs(c.target, c.shape, c.member, c.args);
    EXPECT_EQ(out.Hr, c.hr);
    EXPECT_EQ(out.ArgErr, c.argErr);
  }
  // Still only the store added before the table. The row "add" answered S_OK without adding
  // anything, so member names are case-sensitive and an unknown name is not reported as an error.
  EXPECT_EQ(blobs->Count(), 1);
  EXPECT_EQ(blobs->GetItem(0)->Count(), 0);
}

TEST(MapBlobs, AddFromFileReadsEveryByteAndAnswersTheAddress) {
  testsupport::TempDir dir;
  WriteFile(dir.File("a.bin"), AllByteValues());
  WriteFile(dir.File("empty.bin"), "");
  auto blobs = com::MakeCom<TMapBlobCollection>();
  // No server runs in this test. The port in the expected addresses is just this number.
  blobs->SetHttpPort(7790);
  blobs->Add();
  blobs->Add();
  // Store 1 rather than 0, so that the first number of "blob?1&0" is seen to be the index of the
  // store within its collection.
  TMapBlobData* store = blobs->GetItem(1);
  struct {
    std::string path;
    const char* answer;
    std::string bytes;
  } cases[] = {
      {dir.File("a.bin"), "'http://127.0.0.1:7790/blob?1&0'", AllByteValues()},
      {dir.File("missing.bin"), "<null bstr>", "<none>"},
      {dir.Path().string(), "<null bstr>", "<none>"},  // a folder reads as nothing
      {dir.File("empty.bin"), "'http://127.0.0.1:7790/blob?1&1'", ""},
      {dir.File("a.bin"), "'http://127.0.0.1:7790/blob?1&2'", AllByteValues()},
  };
  // Counts the rows that should have stored something. Failed reads use up no index: a.bin gets 0,
  // the missing file and the folder get none, empty.bin gets 1 and the second a.bin gets 2.
  int streams = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto out = Call(store, "AddFromFile", {c.path});
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(Describe(*out.Result), c.answer);
    if (c.bytes != "<none>") ++streams;
    EXPECT_EQ(store->Count(), streams);
    // The empty string cannot stand for failure here, because an empty file is stored as a real
    // stream of no bytes.
    if (c.bytes != "<none>") {
      EXPECT_TRUE(StreamBytes(store->GetStream(streams - 1)) == c.bytes);
    }
  }
  // Three streams were stored, so 3 is the first index past the end. Both bad indexes give a null
  // pointer, which callers must check for.
  EXPECT_EQ(store->GetStream(3), nullptr);
  EXPECT_EQ(store->GetStream(-1), nullptr);

  // Clearing a store drops its streams only; the store itself stays in the collection, which still
  // counts two.
  auto cleared = CallStatement(store, "Clear");
  EXPECT_EQ(cleared.Hr, S_OK);
  EXPECT_EQ(store->Count(), 0);
  EXPECT_EQ(blobs->Count(), 2);
}

TEST(MapBlobs, CopyStreamCopiesWhatExistsOnly) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  blobs->Add();
  auto s = std::make_unique<vcl::TMemoryStream>();
  // The explicit length 4 takes in the zero byte and the "c" after it, but not the terminator of
  // the literal.
  s->WriteBuffer("ab\0c", 4);
  blobs->GetItem(0)->AppendStream(std::move(s));
  vcl::TMemoryStream out;
  EXPECT_TRUE(blobs->CopyStream(0, 0, out));
  EXPECT_EQ(StreamBytes(&out), std::string("ab\0c", 4));
  // The copy comes back rewound, so a reader can start at the first byte without seeking.
  EXPECT_EQ(out.Position(), 0);
  // The pairs miss in turn by a stream past the end, a store past the end, a negative store and a
  // negative stream.
  for (auto [a, b] : {std::pair{0, 1}, {1, 0}, {-1, 0}, {0, -1}}) {
    SCOPED_TRACE(std::to_string(a) + "&" + std::to_string(b));
    EXPECT_FALSE(blobs->CopyStream(a, b, out));
  }
}

TEST(MapBlobs, ReleasingTheCollectionFreesItsStoresAndLeavesHeldOnesInert) {
  auto blobs = com::MakeCom<TMapBlobCollection>();
  blobs->Add();
  blobs->Add();
  // Stores hold no reference back: the owner's one reference is all there is.
  EXPECT_EQ(blobs->RefCount(), 1);
  com::ComPtr<TMapBlobData> held(blobs->GetItem(1));
  // One reference belongs to the collection and one to the ComPtr above.
  EXPECT_EQ(held->RefCount(), 2);
  EXPECT_EQ(held->Owner(), blobs.Get());

  blobs->Clear();
  // Clear gives up the collection's reference, 2 down to 1, and also resets the owner pointer. As
  // that pointer is not counted, a held store would otherwise keep pointing to a collection that
  // may be gone.
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(held->Owner(), nullptr);

  blobs->Add();
  com::ComPtr<TMapBlobData> second(blobs->GetItem(0));
  // This drops the only reference and destroys the collection. The store lives on through its own
  // ComPtr, and destruction has to detach it just as Clear does.
  blobs = nullptr;
  EXPECT_EQ(second->Owner(), nullptr);
  EXPECT_EQ(second->RefCount(), 1);

  // A store that left its collection has no address: its face answers null
  // and takes no stream.
  testsupport::TempDir dir;
  WriteFile(dir.File("x"), "x");
  // The file exists, so the refusal comes from the missing owner. The answer differs too: "<null>"
  // here, against "<null bstr>" for a file that cannot be read.
  EXPECT_EQ(Describe(*Call(second.Get(), "AddFromFile", {dir.File("x")}).Result), "<null>");
  EXPECT_EQ(second->Count(), 0);
}
}  // namespace

namespace {
TEST(MapBlobs, AddressesAreBuiltAndRecognised) {
  EXPECT_EQ(BlobAddress(7781, 0, 12), "http://127.0.0.1:7781/blob?0&12");
  struct {
    const char* text;
    bool blob;
    int store, stream;
  } cases[] = {
      {"http://127.0.0.1:7781/blob?0&1", true, 0, 1},
      {"http://127.0.0.1:9/other/blob?3&4", true, 3, 4},  // port and path are not looked at
      {"http://127.0.0.1blob?x&-2z", true, 0, -2},
      {"http://127.0.0.1:7781/blob?0&1&2", true, 0, 1},
      {"http://127.0.0.1:7781/blob?0", false, 0, 0},
      {" http://127.0.0.1:7781/blob?0&1", false, 0, 0},
      {"http://localhost:7781/blob?0&1", false, 0, 0},
      {"HTTP://127.0.0.1:7781/blob?0&1", false, 0, 0},
      {"http://127.0.0.1:7781/Blob?0&1", false, 0, 0},
      {"C:\\maps\\scheme.vek", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int a = -7, b = -7;
    EXPECT_EQ(ParseBlobAddress(c.text, a, b), c.blob);
    if (c.blob) {
      EXPECT_EQ(a, c.store);
      EXPECT_EQ(b, c.stream);
    }
  }
}

TEST(MapBlobs, IndexesReadLeniently) {
  struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12}, {"  7x", 7}, {"\t+3", 3}, {"-4", -4}, {"x", 0}, {"", 0}, {"- 5", 0}, {"%35", 0},
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"2147483647", 2147483647},
  };
  // Leading blanks are skipped, one sign is accepted, and digits are taken up to the first other
  // character, so "  7x" is 7. Without a digit right after the sign the result is 0, as for "- 5".
  // Values too large for an int stop at its limits instead of wrapping.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LenientInt(c.text), c.value);
  }
}
}  // namespace
