// The document's built-in parameters after a read: every definition has one
// value record, however the file names it, so a save read back is the same.
#include <gtest/gtest.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;

namespace {
// Counts the records themselves, since GetValue gives one value however many records share an id
// and would hide a duplicate.
int RecordsOf(const TObjectParam& values, int32_t id) {
  int n = 0;
  for (int i = 0; i < values.GetCount(); ++i) n += values.GetID(i) == id;
  return n;
}

struct NamedCase {
  const char* name;
  const char* paramName;
};
}  // namespace

TEST(DocumentDefaults, EveryDefinitionHasOneValueRecord) {
  const NamedCase cases[] = {{"named as built in", "Map name"}, {"renamed", "Other"}, {"without a name", ""}};
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockBuilder b;
    b.U32(kMapFileMagic).U32(2).U32(0);
    b.Begin(kSchemaBlock).Param(1, ptString, c.paramName).Param(2, ptString, "Autor").End();
    // The one record is id 1, length 2, then the letter a with its closing zero. The file defines
    // parameter 2 without a value and does not mention 3, the GUID or the document type, so their
    // records must come from the document.
    b.Begin(kValuesBlock).U32(1).U32(2).Bytes({'a', 0}).End();
    b.Header(kLayerBlock, 0).Header(kMarksBlock, 0).Header(kLevelsBlock, 0).Header(kPagesBlock, 0);
    vcl::TMemoryStream s;
    b.Into(s);
    TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
    doc->LoadFromStream(s, 0);
    ASSERT_EQ(doc->GetStatus(), lsLoaded);
    EXPECT_EQ(doc->Values().GetValue(1), "a");
    for (int32_t id : {1, 2, 3, kGuidParam, kDocTypeParam}) EXPECT_EQ(RecordsOf(doc->Values(), id), 1) << id;

    std::vector<uint8_t> saved = testsupport::WriteDocument(*doc, 2);
    vcl::TMemoryStream again;
    again.WriteBuffer(saved.data(), static_cast<int64_t>(saved.size()));
    TMapPtr<TMapDocument> copy = MakeMap<TMapDocument>();
    copy->LoadFromStream(again, 0);
    // Saving, reading and saving again gives the same bytes only if the second read adds no record
    // and makes no new GUID.
    EXPECT_EQ(testsupport::WriteDocument(*copy, 2), saved);
  }
}
