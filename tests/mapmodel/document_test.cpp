// A new document's parameters and the libraries every layer and line reach.
#include <gtest/gtest.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

// Checks the state MakeMap gives a document before anything is loaded: the five parameters are
// present, and the string values start with fixed defaults except the GUID.
TEST(Document, NewDocumentParameters) {
  auto doc = MakeMap<TMapDocument>();
  TParams& schema = doc->Schema();
  ASSERT_EQ(schema.GetCount(), 5);
  const std::pair<int32_t, const char*> names[] = {
      {1, "Map name"}, {2, "Autor"}, {3, "Scale"}, {kGuidParam, "GUID"}, {kDocTypeParam, "DocType"}};
  for (auto [id, name] : names) EXPECT_EQ(schema.GetParamById(id)->GetName(), name);
  TObjectParam& v = doc->Values();
  EXPECT_EQ(v.GetValue(1), "New map");
  EXPECT_EQ(v.GetValue(2), "Undefined");
  EXPECT_EQ(v.GetValue(3), "0");
  EXPECT_EQ(v.GetValue(kDocTypeParam), "");
  const AnsiString guid = v.GetValue(kGuidParam);
  // 32 hex digits, 4 hyphens and 2 braces make the 38 characters.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  // A second document must get another value, so the GUID cannot be a shared constant.
  EXPECT_NE(guid, MakeMap<TMapDocument>()->Values().GetValue(kGuidParam));
  EXPECT_NE(doc->GetObjectTypes().ObjectSchema().GetParamById(kGuidParam), nullptr);
  EXPECT_NE(doc->GetMarks().Schema().GetParamById(kGuidParam), nullptr);
}

TEST(Document, PagesReachTheDocumentsLibraries) {
  auto doc = MakeMap<TMapDocument>();
  TMapPages& pages = doc->GetPages();
  EXPECT_EQ(pages.Add(), 0);
  EXPECT_EQ(pages.Add(), 1);
  EXPECT_EQ(pages.GetCurrentPage(), 1);
  TMapPage& page = *pages.GetPage(0);
  EXPECT_EQ(page.Values().GetValue(1), "New page");
  EXPECT_EQ(page.GetLevels().GetMarks(), &doc->GetMarks());
  pages.SetCurrentPage(2);  // Count: ignored
  EXPECT_EQ(pages.GetCurrentPage(), 1);
  // The counted pointer keeps the page alive after Delete. Its link to the document must be
  // cleared, because GetMarks on its levels goes through that link to find the library.
  TMapPtr<TMapPage> held = pages.GetPage(1);
  pages.Delete(1);
  // The current page was the deleted one, so the index falls back to the page that is left.
  EXPECT_EQ(pages.GetCurrentPage(), 0);
  EXPECT_EQ(held->GetDocument(), nullptr);
  EXPECT_EQ(held->GetLevels().GetMarks(), nullptr);
  // A detached page still takes new levels, lines and nodes; just the lookups in the document's
  // libraries come back empty.
  TMapComms& level = *held->GetLevels().GetLevel(held->GetLevels().Add());
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(1, 1);
  line.SetMarkIndex(0);  // no library any more: no mark
  EXPECT_EQ(line.MarkIndex, -1);
}
