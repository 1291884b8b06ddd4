// The faces over the read-only model of the stand-alone program: the same
// members, but the document's mark library keeps its marks where its lines
// know them, since renumbering the lines is the editor's.
#include <gtest/gtest.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/Invoke.h"

using namespace testsupport;

#ifndef NUVO_MAPMODEL_READONLY
#error "built against the read-only model only"
#endif

TEST(ReadOnlyFaces, TheLibraryKeepsItsMarksAndPictureListsChange) {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  for (int i = 0; i < 3; ++i) doc->GetMarks().Add();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapComms& level = *page.GetLevels().GetLevel(page.GetLevels().Add());
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(0, 0);
  line.SetMarkIndex(1);

  IDispatch* marks = &doc->GetMarks();
  EXPECT_EQ(NameToId(marks, "Insert"), 5);
  EXPECT_EQ(CallStatement(marks, "Insert", {0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(marks, "Delete", {2}).Hr, S_OK);
  EXPECT_EQ(doc->GetMarks().GetCount(), 3);
  EXPECT_EQ(line.MarkIndex, 1);
  EXPECT_EQ(Describe(*InvokeRaw(marks, "Add", DISPATCH_METHOD, {}, true).Result), "3");

  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapObject& pictures = *layer.GetObject(layer.Add(otPictures));
  IDispatch* list = pictures.Pictures();
  EXPECT_EQ(CallStatement(list, "Insert", {0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(list, "Insert", {0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(list, "Delete", {1}).Hr, S_OK);
  EXPECT_EQ(pictures.Pictures()->GetCount(), 1);

  EXPECT_EQ(Describe(*Get(&doc->GetPages(), "Count").Result), "1");
  EXPECT_EQ(Describe(*Call(&line, "TextID").Result), "'0/0'");
}
