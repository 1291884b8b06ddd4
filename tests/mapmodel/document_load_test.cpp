// Whole documents written by the fixture writer and read back: every field as
// written, the version rules, the status and the messages of a file load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/win/MessageBoxes.h"
#include "runtime/project/MapScriptData.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/MapFixtures.h"

using testsupport::WriteDocument;

namespace {
// "Неизвестный формат файла", "Неподдерживаемая версия файла", "Ошибка открытия файла"
const AnsiString kUnknownFormat = text::Utf8ToAnsi("Неизвестный формат файла");
const AnsiString kUnsupportedVersion = text::Utf8ToAnsi("Неподдерживаемая версия файла");
const AnsiString kCannotOpen = text::Utf8ToAnsi("Ошибка открытия файла");

// Puts the bytes into a memory stream and reads from offset 0. The start is passed explicitly
// because writing leaves the stream positioned at its end. The tests expect the byte count back
// after a full read and 0 for a rejected file.
int64_t Load(TMapDocument& doc, const std::vector<uint8_t>& bytes) {
  vcl::TMemoryStream s;
  // An empty vector may return a null data pointer, so nothing is written and the stream stays at
  // length zero.
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  return doc.LoadFromStream(s, 0);
}

// GoogleTest builds the fixture anew for each test, so a test can change source without affecting
// the next one.
struct Sample : ::testing::Test {
  TMapPtr<TMapDocument> source = MakeMap<TMapDocument>();
  void SetUp() override { testsupport::FillSampleDocument(*source); }
};

// Only reserves a name; the test creates the file itself. The destructor ignores the result of
// remove, so a path that was never written does no harm.
struct TempFile {
  // The process id keeps parallel test runs apart, and the counter separates several files within
  // one run.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("mapdoc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".zmd"))
                         .string();
  ~TempFile() { std::remove(path.c_str()); }
  static inline int counter = 0;
};
}  // namespace

// Checks the reader twice: the whole document through a second write, then single fields against
// known sample values, so that a failure points to the field concerned.
TEST_F(Sample, EveryFieldReadsAsWritten) {
  const std::vector<uint8_t> bytes = WriteDocument(*source, 4);
  auto doc = MakeMap<TMapDocument>();
  EXPECT_EQ(Load(*doc, bytes), int64_t(bytes.size()));
  EXPECT_EQ(doc->GetStatus(), lsLoaded);
  // Written again, the document gives the same bytes: every stored field came back.
  const std::vector<uint8_t> again = WriteDocument(*doc, 4);
  // Needed beside the comparison below: std::mismatch stops at the end of the shorter range, so an
  // output cut short but otherwise equal would pass there.
  EXPECT_EQ(again.size(), bytes.size());
  const auto diff = std::mismatch(again.begin(), again.end(), bytes.begin(), bytes.end());
  // The distance is the index of the first differing byte, and equals the full size when there is
  // none.
  EXPECT_EQ(diff.first - again.begin(), int64_t(again.size())) << "first difference";

  EXPECT_EQ(doc->Values().GetValue(1), "Sample map");
  EXPECT_EQ(doc->Values().GetValue(100000), "42");
  // An assertion that ends the test, since pages 0 and 1 are dereferenced below.
  ASSERT_EQ(doc->GetPages().GetCount(), 2);
  EXPECT_EQ(doc->GetPages().GetCurrentPage(), 0);
  TMapPage& page = *doc->GetPages().GetPage(0);
  EXPECT_FLOAT_EQ(page.Lat0, 10.5f);
  EXPECT_EQ(page.Radius(), kDefaultRadius);
  EXPECT_EQ(page.CurrentLayer, 1);  // the last layer read
  EXPECT_EQ(doc->GetPages().GetPage(1)->Radius(), kFallbackRadius);
  EXPECT_EQ(doc->GetPages().GetPage(1)->Discret(), kDefaultDiscret);
  ASSERT_EQ(page.GetLayersCount(), 2);
  EXPECT_EQ(page.GetLayer(1)->Visible, 0);
  EXPECT_EQ(page.GetLayer(0)->GetCount(), 4);
  // The sample layer holds one object of each type in type order, so the type constant also serves
  // as the index.
  for (int t = otCells; t <= otPictures; ++t) EXPECT_EQ(page.GetLayer(0)->GetObject(t)->Type(), t);

  TMapCommLevels& levels = page.GetLevels();
  ASSERT_EQ(levels.GetCount(), 2);
  EXPECT_EQ(levels.GetLevel(1)->Visible, 0);
  EXPECT_EQ(levels.GetLevel(1)->Hidden, 1);
  TMapComm& a = *levels.GetLevel(0)->GetComm(0);
  EXPECT_EQ(a.GetNodesCount(), 3);
  EXPECT_EQ(a.GetWidth(), 5);
  EXPECT_EQ(a.FillMarkIndex, 1);
  EXPECT_TRUE(a.GetOneWay());
  EXPECT_EQ(a.TextAttrs(), (TMapComm::TTextAttrs{0x00330033, 1, 0x06, 20}));
  EXPECT_EQ(a.Values().GetValue(2), "Feeder");
  EXPECT_EQ(a.GetNode(2)->ObjectLink(), (TObjectLink{0, 2}));
  // The stored pair {0, 2} must resolve to the loaded page's own object, layer 0, object 2.
  // Pointers are compared, so an equal copy would not do.
  EXPECT_EQ(a.GetNode(2)->GetMapObject(), page.GetLayer(0)->GetObject(2));
  TMapComm& b = *levels.GetLevel(0)->GetComm(1);
  EXPECT_EQ(b.MarkIndex, 2);
  ASSERT_EQ(b.States().GetCount(), 2);
  EXPECT_EQ(b.States().GetMarkIndex(1), 1);
  EXPECT_EQ(b.States().GetCurrentState(), 0);
  EXPECT_EQ(*b.GetNode(1)->GetLink(0), (TMapCommLink{0, 0, 2, lcAnd}));
  // Reading must keep this field's value too, whatever its name says.
  EXPECT_EQ(levels.GetLevel(1)->GetComm(0)->GetNode(1)->Unused, 77u);
  EXPECT_TRUE(testsupport::LinksValid(page));

  EXPECT_EQ(doc->GetMarks().GetCount(), 3);
  EXPECT_EQ(doc->GetMarks().GetMark(2)->Values().GetValue(kGuidParam), "{00000000-0000-0000-0000-000000000002}");
  EXPECT_EQ(doc->GetLineTypes().GetLevel(0)->GetComm(0)->Color, 0x123456);
  ASSERT_EQ(doc->GetScriptData().Functions()->GetCount(), 1);
}

TEST_F(Sample, VersionsDecideTheTrailingBlocks) {
  struct Case {
    uint32_t version;
    int32_t status;
    bool read;
    int functions;
  };
  // Versions 2 to 4 are read and functions appear from 3 on; 1 and 5 lie just outside the range on
  // either side.
  const Case cases[] = {{1, lsUnsupportedVersion, false, 0}, {2, lsLoaded, true, 0},
                        {3, lsLoaded, true, 1},            {4, lsLoaded, true, 1},
                        {5, lsUnsupportedVersion, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto doc = MakeMap<TMapDocument>();
    // Taken before the load, to show below that a rejected file leaves the document's own GUID in
    // place.
    const AnsiString guid = doc->Values().GetValue(kGuidParam);
    std::vector<uint8_t> bytes = WriteDocument(*source, c.version);
    if (c.version == 2) {  // with a script block that a version 2 reader must not see
      bytes = WriteDocument(*source, 3);
      // Byte 4 is the lowest byte of the version number. Changing 3 to 2 leaves the script block
      // in the data, so a count of 0 functions shows that the version decides, not the presence of
      // the block.
      bytes[4] = 2;
    }
    // Compares two truth values: the load returns 0 exactly when the version is not read.
    EXPECT_EQ(Load(*doc, bytes) == 0, !c.read);
    EXPECT_EQ(doc->GetStatus(), c.status);
    EXPECT_EQ(doc->GetPages().GetCount(), c.read ? 2 : 0);
    EXPECT_EQ(doc->GetScriptData().Functions()->GetCount(), c.functions);
    if (!c.read) {
      EXPECT_EQ(doc->Values().GetValue(kGuidParam), guid);
    }
  }
}

TEST(DocumentLoad, NoContainerFileLeavesTheDocumentAlone) {
  // No bytes, two bytes, eight bytes that stop before offset 12 where the first block would start,
  // and 64 bytes of filler.
  const std::vector<std::vector<uint8_t>> files = {
      {}, {'M', 'Z'}, {0x20, 0x6D, 0x73, 0x7A, 3, 0, 0, 0}, std::vector<uint8_t>(64, 'x')};
  for (const auto& bytes : files) {
    auto doc = MakeMap<TMapDocument>();
    // A new document has no pages, so one is added to tell an untouched document from a cleared
    // one.
    doc->GetPages().Add();
    const AnsiString guid = doc->Values().GetValue(kGuidParam);
    EXPECT_EQ(Load(*doc, bytes), 0);
    EXPECT_EQ(doc->GetStatus(), lsUnknownFormat);
    EXPECT_EQ(doc->GetPages().GetCount(), 1);
    EXPECT_EQ(doc->Values().GetValue(kGuidParam), guid);
  }
}

TEST(DocumentLoad, GuidsAndDefaultsAfterReading) {
  auto source = MakeMap<TMapDocument>();
  TMapObjects& types = source->GetObjectTypes();
  types.Add(otSymbol);
  types.Add(otSymbol);
  source->GetMarks().Add();
  source->Values().DeleteValueAt(0);  // value 1 "Map name" missing in the file
  // The file carries the name "Ident", yet the loaded schema must call this parameter "GUID"
  // again.
  source->Schema().GetParamById(kGuidParam)->SetName("Ident");
  source->Values().SetValue(kGuidParam, "");
  const std::vector<uint8_t> bytes = WriteDocument(*source, 3);
  auto doc = MakeMap<TMapDocument>();
  Load(*doc, bytes);
  EXPECT_EQ(doc->Values().GetValue(1), "");
  EXPECT_EQ(doc->Schema().GetParamById(kGuidParam)->GetName(), "GUID");
  // 38 characters are the 36 of a GUID with its hyphens plus two braces; the empty value in the
  // file was replaced.
  EXPECT_EQ(doc->Values().GetValue(kGuidParam).size(), 38u);
  const AnsiString g0 = doc->GetObjectTypes().GetObject(0)->Values().GetValue(kGuidParam);
  const AnsiString g1 = doc->GetObjectTypes().GetObject(1)->Values().GetValue(kGuidParam);
  EXPECT_EQ(g0.size(), 38u);
  EXPECT_NE(g0, g1);
  EXPECT_EQ(doc->GetMarks().GetMark(0)->Values().GetValue(kGuidParam).size(), 38u);
  EXPECT_EQ(doc->GetObjectTypes().IndexOfGUID(""), -1);
  EXPECT_EQ(doc->GetObjectTypes().IndexOfGUID(g1), 1);
  // Read again: the new GUIDs were not stored, so new ones again.
  Load(*doc, bytes);
  // g0 is a copy held by value, so it still has the first load's GUID after the same document is
  // read again.
  EXPECT_NE(doc->GetObjectTypes().GetObject(0)->Values().GetValue(kGuidParam), g0);
}

TEST(DocumentLoad, UnexpectedBlocksArePassedOver) {
  auto source = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*source);
  std::vector<uint8_t> bytes = WriteDocument(*source, 3);
  // A foreign block in place of the object-type layer: the rest still reads.
  vcl::TMemoryStream probe;
  probe.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // The blocks follow one another from offset 12: schema, values, then the object-type layer. Each
  // End is the start of the next block, so values.End is the position of the layer's tag.
  const mapio::TBlock schema = mapio::ReadBlock(probe, 12, int64_t(bytes.size()));
  const mapio::TBlock values = mapio::ReadBlock(probe, schema.End, int64_t(bytes.size()));
  // Only the tag changes; the block keeps its length. The probe has its own copy of the bytes and
  // is not affected.
  bytes[values.End] = 0x99;  // layer tag becomes unknown
  auto doc = MakeMap<TMapDocument>();
  Load(*doc, bytes);
  EXPECT_EQ(doc->GetObjectTypes().GetCount(), 0);
  EXPECT_EQ(doc->GetMarks().GetCount(), 3);
  EXPECT_EQ(doc->GetPages().GetCount(), 2);
}

TEST(DocumentLoad, FileMessages) {
  TempFile good, foreign, old, empty;
  auto source = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*source);
  const auto bytes = WriteDocument(*source, 3);
  {
    vcl::TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SaveToFile(good.path);
    vcl::TMemoryStream f;
    // The length 15 leaves out the terminating zero of the literal.
    f.WriteBuffer("GIF89a and more", 15);
    f.SaveToFile(foreign.path);
    vcl::TMemoryStream o;
    auto oldBytes = bytes;
    oldBytes[4] = 1;
    o.WriteBuffer(oldBytes.data(), int64_t(oldBytes.size()));
    o.SaveToFile(old.path);
    // Creates a file of zero length, which must give the unknown-format message and not the one
    // for a failed open.
    vcl::TMemoryStream().SaveToFile(empty.path);
  }
  struct Case {
    std::string path;
    int32_t result;
    int32_t status;
    AnsiString message;
  };
  // For the directory and the missing file, result and status differ: the call returns
  // lsCannotOpen, while the new document keeps its lsLoaded status because nothing was read.
  const Case cases[] = {{good.path, lsLoaded, lsLoaded, ""},
                        {foreign.path, lsUnknownFormat, lsUnknownFormat, kUnknownFormat},
                        {old.path, lsUnsupportedVersion, lsUnsupportedVersion, kUnsupportedVersion},
                        {empty.path, lsUnknownFormat, lsUnknownFormat, kUnknownFormat},
                        {std::filesystem::temp_directory_path().string(), lsCannotOpen, lsLoaded, kCannotOpen},
                        {good.path + ".missing", lsCannotOpen, lsLoaded, kCannotOpen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Set up before the load and anew for each case, so Shown() holds only the boxes of this one
    // call.
    win::TMessageBoxResponders boxes([](const win::TMessageBoxRequest&) {});
    auto doc = MakeMap<TMapDocument>();
    EXPECT_EQ(doc->LoadFromFile(c.path), c.result);
    EXPECT_EQ(doc->GetStatus(), c.status);
    // An empty message marks the case that loads.
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.Shown().empty());
      EXPECT_EQ(doc->GetPages().GetCount(), 2);
      EXPECT_EQ(WriteDocument(*doc, 3), bytes);  // every byte of the file was read
    } else {
      // Ends the test if no box was shown, since element 0 is read next.
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, c.message);
    }
  }
}
