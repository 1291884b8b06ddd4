// A loaded document's elements share the load's storage: written back they
// give the file's bytes, they take edits of every size, and an element still
// held keeps working after its document is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "runtime/objects/QORABitmap.h"
#include "tests/support/MapFixtures.h"

using testsupport::WriteDocument;

namespace {
void Load(TMapDocument& doc, const std::vector<uint8_t>& bytes) {
  vcl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  ASSERT_EQ(doc.LoadFromStream(s, 0), int64_t(bytes.size()));
  ASSERT_EQ(doc.GetStatus(), lsLoaded);
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (diff.first == a.end() && diff.second == b.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                       << (diff.first - a.begin());
}

int32_t IdOf(TParams& schema, const char* name) { return schema.GetParam(schema.IndexOfName(name))->Id(); }

// Texts around the length a value keeps inside its record, and far past it.
const std::string kTexts[] = {"", "x", std::string(15, 'a'), std::string(16, 'b'), std::string(17, 'c'),
                              std::string(1000, 'd')};

// The sample document with values of every type and length on many elements,
// and a picture value.
TMapPtr<TMapDocument> RichDocument() {
  auto doc = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*doc);
  TMapObjects& layer = *doc->GetPages().GetPage(0)->GetLayer(0);
  layer.AddUserParam("Note", ptString);
  layer.AddUserParam("Count", ptInteger);
  layer.AddUserParam("Tint", ptColor);
  layer.AddUserParam("Photo", ptPicture);
  const int32_t note = IdOf(layer.ObjectSchema(), "Note"), count = IdOf(layer.ObjectSchema(), "Count");
  for (int i = 0; i < 60; ++i) {
    TMapObject& o = *layer.GetObject(layer.Add(i % 4));
    o.SetPosition(i * 10, -i * 10);
    if (o.Type() == otPolyline)
      for (int t = 0; t < i % 7; ++t) o.AddTop(t, t * i);
    if (o.Type() == otPictures) {
      TMapMark& mark = *o.Pictures()->GetMark(o.Pictures()->Add());
      mark.AddFigure(ftEllipse, 0, 0, i, i, 0, 0, 0, 0, 0, 0, 1);
      mark.Values().SetValue(1, "Picture of " + std::to_string(i));  // unnamed ones get a name when read
    }
    o.Values().SetValue(note, kTexts[size_t(i) % std::size(kTexts)]);
    o.Values().SetValue(count, std::to_string(i * 1000 - 7));
    o.Values().SetValue(1, "Object " + std::to_string(i) + std::string(size_t(i), '#'));
  }
  auto bitmap = com::MakeCom<TQORABitmap>(nullptr);
  bitmap->Bitmap()->SetSize(5, 4);
  bitmap->Bitmap()->SetPixel(4, 0, 0x00FF00);
  VARIANT v;
  InitVariant(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = bitmap.Get();  // borrowed
  layer.GetObject(0)->Values().SetVariant(IdOf(layer.ObjectSchema(), "Photo"), v);
  return doc;
}
}  // namespace

TEST(LoadedStorage, RichDocumentWritesBackItsBytes) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 4);
  auto doc = MakeMap<TMapDocument>();
  Load(*doc, bytes);
  EXPECT_TRUE(SameBytes(WriteDocument(*doc, 4), bytes));
  // A second load replaces the first one's elements.
  Load(*doc, bytes);
  EXPECT_TRUE(SameBytes(WriteDocument(*doc, 4), bytes));

  TMapObjects& layer = *doc->GetPages().GetPage(0)->GetLayer(0);
  const int32_t note = IdOf(layer.ObjectSchema(), "Note");
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(layer.GetObject(4 + i)->Values().GetValue(note), kTexts[size_t(i) % std::size(kTexts)]) << i;
  EXPECT_EQ(layer.GetObject(0)->Values().GetValue(IdOf(layer.ObjectSchema(), "Photo")), "[BITMAP]");
}

TEST(LoadedStorage, ValuesTakeEditsOfEverySize) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 3);
  auto doc = MakeMap<TMapDocument>();
  Load(*doc, bytes);
  TMapObjects& layer = *doc->GetPages().GetPage(0)->GetLayer(0);
  const int32_t note = IdOf(layer.ObjectSchema(), "Note");
  // Every value goes through every length, short to long and back.
  for (int i = 0; i < layer.GetCount(); ++i) {
    TObjectParam& values = layer.GetObject(i)->Values();
    for (const std::string& text : kTexts) {
      values.SetValue(note, text);
      ASSERT_EQ(values.GetValue(note), text);
    }
    values.SetValue(note, std::string(40, char('A' + i % 26)));
    values.SetValue(1, "");
  }
  layer.AddUserParam("Later", ptString);
  const int32_t later = IdOf(layer.ObjectSchema(), "Later");
  layer.GetObject(4)->Values().SetValue(later, std::string(300, 'z'));
  layer.DeleteUserParam("Count");
  for (int i = layer.GetCount() - 1; i >= 0; i -= 3) layer.Delete(i);

  // The edited document reads back as it was written.
  const std::vector<uint8_t> edited = WriteDocument(*doc, 3);
  auto again = MakeMap<TMapDocument>();
  Load(*again, edited);
  EXPECT_TRUE(SameBytes(WriteDocument(*again, 3), edited));
  TMapObjects& back = *again->GetPages().GetPage(0)->GetLayer(0);
  ASSERT_EQ(back.GetCount(), layer.GetCount());
  for (int i = 0; i < back.GetCount(); ++i) {
    EXPECT_EQ(back.GetObject(i)->Values().GetValue(note), layer.GetObject(i)->Values().GetValue(note)) << i;
    EXPECT_EQ(back.GetObject(i)->Values().GetValue(later), layer.GetObject(i)->Values().GetValue(later)) << i;
  }
  EXPECT_EQ(back.GetObject(2)->Values().GetValue(later), std::string(300, 'z'));  // the fifth, after two before it went
  EXPECT_EQ(back.ObjectSchema().IndexOfName("Count"), -1);
}

TEST(LoadedStorage, HeldElementsOutliveTheirDocument) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 3);
  TMapPtr<TMapObject> object;
  TMapPtr<TMapMark> picture;
  TMapPtr<TMapComm> line;
  std::vector<uint8_t> objectBytes;
  {
    auto doc = MakeMap<TMapDocument>();
    Load(*doc, bytes);
    TMapPage& page = *doc->GetPages().GetPage(0);
    object = page.GetLayer(0)->GetObject(7);  // a pictures object
    ASSERT_EQ(object->Type(), otPictures);
    picture = object->Pictures()->GetMark(0);
    line = page.GetLevels().GetLevel(0)->GetComm(0);
    objectBytes = testsupport::Written(*object);
  }
  // What a script still holds reads and takes edits after the document went.
  EXPECT_EQ(testsupport::Written(*object), objectBytes);
  object->Values().SetValue(1, std::string(500, 'q'));
  EXPECT_EQ(object->Values().GetValue(1), std::string(500, 'q'));
  EXPECT_GT(picture->GetFiguresCount(), 0);
  picture->Values().SetValue(1, std::string(64, 'p'));
  EXPECT_EQ(picture->Values().GetValue(1), std::string(64, 'p'));
  line->AddNode(1, 2);
  EXPECT_GT(line->GetNodesCount(), 1);
  object = nullptr;
  picture = nullptr;
  line = nullptr;
}

TEST(LoadedStorage, ObjectsCopiedBetweenDocumentsThroughTheirBlocks) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 3);
  auto target = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*target);
  TMapObjects& into = *target->GetPages().GetPage(0)->GetLayer(0);
  std::vector<std::vector<uint8_t>> copied;
  {
    auto source = MakeMap<TMapDocument>();
    Load(*source, bytes);
    TMapObjects& from = *source->GetPages().GetPage(0)->GetLayer(0);
    for (int i = 0; i < from.GetCount(); ++i) {
      const std::vector<uint8_t> block = testsupport::Written(*from.GetObject(i));
      TMapObject& copy = *into.GetObject(into.Add(from.GetObject(i)->Type()));
      testsupport::ReadInto(copy, block);
      copied.push_back(testsupport::Written(copy));
      EXPECT_EQ(copy.Values().GetValue(1), from.GetObject(i)->Values().GetValue(1)) << i;
    }
    // A whole layer read into the target through the layer's block.
    vcl::TMemoryStream layerBlock;
    testsupport::WriteLayer(layerBlock, from);
    TMapPage& page = *target->GetPages().GetPage(0);
    TMapObjects& whole = *page.GetLayer(page.AddLayer());
    ASSERT_EQ(whole.LoadFromStream(layerBlock, 0), layerBlock.Size());
    EXPECT_EQ(whole.GetCount(), from.GetCount());
  }
  // The source is gone: the copies are the target's own.
  const int first = into.GetCount() - int(copied.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    TMapObject& copy = *into.GetObject(first + int(i));
    EXPECT_EQ(testsupport::Written(copy), copied[i]) << i;
    copy.Values().SetValue(1, std::string(100, 'r'));
  }
  const std::vector<uint8_t> saved = WriteDocument(*target, 3);
  auto back = MakeMap<TMapDocument>();
  Load(*back, saved);
  EXPECT_TRUE(SameBytes(WriteDocument(*back, 3), saved));
}

TEST(LoadedStorage, ADefinitionStillHeldIsNotReadOver) {
  auto schema = MakeMap<TParams>();
  schema->Add(1, "Held", ptString);
  schema->Add(2, "Free", ptInteger);
  TMapPtr<TParam> held(schema->GetParam(0));
  const auto block = testsupport::BlockBuilder()
                         .Begin(kSchemaBlock)
                         .Param(7, ptDecimal, "Seven", "1.5")
                         .Param(8, ptString, "Eight")
                         .Param(7, ptString, "Again")
                         .End();
  EXPECT_EQ(testsupport::ReadInto(*schema, block.Data()), int64_t(block.Size()));
  ASSERT_EQ(schema->GetCount(), 2);
  EXPECT_NE(schema->GetParam(0), held.Get());
  EXPECT_EQ(held->GetName(), "Held");
  EXPECT_EQ(held->Id(), 1);
  EXPECT_EQ(schema->GetParam(0)->GetName(), "Seven");
  EXPECT_EQ(schema->GetParam(0)->GetDefault(), "1.5");
  EXPECT_EQ(schema->GetParam(1)->GetName(), "Eight");
  EXPECT_EQ(schema->GetParam(1)->GetDefault(), "");
  EXPECT_EQ(schema->GetParam(1)->Type(), uint32_t(ptString));
}

// A document going away lets go of what nothing else holds without a walk;
// whatever is still held, however deep, must still let go of it.
TEST(LoadedStorage, AHeldElementLetsGoOfItsGoneDocument) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 3);
  struct TCase {
    const char* Name;
    // Takes a reference to an element of the loaded document.
    std::function<TMapPtr<TMapScriptObject>(TMapDocument&)> Hold;
    // Checks it once the document is gone.
    std::function<void(TMapScriptObject&)> Check;
  };
  auto layerOf = [](TMapDocument& d) { return d.GetPages().GetPage(0)->GetLayer(0); };
  auto lineOf = [](TMapDocument& d) { return d.GetPages().GetPage(0)->GetLevels().GetLevel(0)->GetComm(0); };
  const TCase cases[] = {
      {"object", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return layerOf(d)->GetObject(7); },
       [](TMapScriptObject& e) {
         auto& o = static_cast<TMapObject&>(e);
         EXPECT_EQ(o.Page(), nullptr);
         EXPECT_EQ(o.TypeLayer(), nullptr);
         EXPECT_EQ(o.Schema(), nullptr);
         EXPECT_EQ(o.Values().Schema(), nullptr);
         EXPECT_GT(o.Pictures()->GetCount(), 0);
       }},
      {"object values", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return &layerOf(d)->GetObject(5)->Values(); },
       [](TMapScriptObject& e) {
         auto& v = static_cast<TObjectParam&>(e);
         EXPECT_EQ(v.Schema(), nullptr);
         EXPECT_GT(v.GetCount(), 0);
       }},
      {"layer", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return layerOf(d); },
       [](TMapScriptObject& e) {
         auto& layer = static_cast<TMapObjects&>(e);
         EXPECT_EQ(layer.Page(), nullptr);
         EXPECT_EQ(layer.Document(), nullptr);
         ASSERT_GT(layer.GetCount(), 0);
         for (int i = 0; i < layer.GetCount(); ++i) {
           EXPECT_EQ(layer.GetObject(i)->Page(), nullptr) << i;
           EXPECT_EQ(layer.GetObject(i)->TypeLayer(), nullptr) << i;
         }
         layer.Add(otPolyline);  // an edit after its document went
       }},
      {"picture mark", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> {
         return layerOf(d)->GetObject(7)->Pictures()->GetMark(0);
       },
       [](TMapScriptObject& e) {
         auto& mark = static_cast<TMapMark&>(e);
         EXPECT_EQ(mark.Schema(), nullptr);
         EXPECT_EQ(mark.Values().Schema(), nullptr);
         EXPECT_GT(mark.GetFiguresCount(), 0);
       }},
      {"mark values", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> {
         return &layerOf(d)->GetObject(7)->Pictures()->GetMark(0)->Values();
       },
       [](TMapScriptObject& e) { EXPECT_EQ(static_cast<TObjectParam&>(e).Schema(), nullptr); }},
      {"line", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return lineOf(d); },
       [](TMapScriptObject& e) {
         auto& line = static_cast<TMapComm&>(e);
         EXPECT_EQ(line.Level(), nullptr);
         EXPECT_EQ(line.Levels(), nullptr);
         EXPECT_EQ(line.Page(), nullptr);
         ASSERT_GT(line.GetNodesCount(), 0);
         EXPECT_EQ(line.GetNode(0)->Levels(), nullptr);
         EXPECT_EQ(line.GetNode(0)->Line(), &line);
       }},
      {"line values", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return &lineOf(d)->Values(); },
       [](TMapScriptObject& e) { EXPECT_EQ(static_cast<TObjectParam&>(e).Schema(), nullptr); }},
      {"node", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return lineOf(d)->GetNode(0); },
       [](TMapScriptObject& e) {
         auto& node = static_cast<TMapCommNode&>(e);
         EXPECT_EQ(node.Line(), nullptr);
         EXPECT_EQ(node.Levels(), nullptr);
         EXPECT_EQ(node.GetMapObject(), nullptr);
       }},
      {"line states", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return &lineOf(d)->States(); },
       [](TMapScriptObject& e) { EXPECT_EQ(static_cast<TMapCommStatus&>(e).GetCurrentState(), -1); }},
      {"level", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> {
         return d.GetPages().GetPage(0)->GetLevels().GetLevel(0);
       },
       [](TMapScriptObject& e) {
         auto& level = static_cast<TMapComms&>(e);
         EXPECT_EQ(level.Levels(), nullptr);
         EXPECT_EQ(level.Page(), nullptr);
         ASSERT_GT(level.GetCount(), 0);
         EXPECT_EQ(level.GetComm(0)->Levels(), nullptr);
         EXPECT_EQ(level.GetComm(0)->Page(), nullptr);
         EXPECT_EQ(level.GetComm(0)->Level(), &level);
       }},
      {"levels", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return &d.GetPages().GetPage(0)->GetLevels(); },
       [](TMapScriptObject& e) {
         auto& levels = static_cast<TMapCommLevels&>(e);
         EXPECT_EQ(levels.GetMarks(), nullptr);
         EXPECT_EQ(levels.Page(), nullptr);
         ASSERT_GT(levels.GetCount(), 0);
         EXPECT_EQ(levels.GetLevel(0)->Levels(), nullptr);
       }},
      {"page", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return d.GetPages().GetPage(0); },
       [](TMapScriptObject& e) {
         auto& page = static_cast<TMapPage&>(e);
         EXPECT_EQ(page.GetDocument(), nullptr);
         EXPECT_EQ(page.GetLevels().GetMarks(), nullptr);
         EXPECT_EQ(page.GetLayer(0)->Document(), nullptr);
         EXPECT_EQ(page.GetLayer(0)->GetObject(1)->TypeLayer(), nullptr);
       }},
      {"type object", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return d.GetObjectTypes().GetObject(0); },
       [](TMapScriptObject& e) { EXPECT_EQ(static_cast<TMapObject&>(e).Schema(), nullptr); }},
      {"line type", [&](TMapDocument& d) -> TMapPtr<TMapScriptObject> { return d.GetLineTypes().GetLevel(0); },
       [](TMapScriptObject& e) { EXPECT_EQ(static_cast<TMapComms&>(e).Levels(), nullptr); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMapPtr<TMapScriptObject> held;
    {
      auto doc = MakeMap<TMapDocument>();
      Load(*doc, bytes);
      held = c.Hold(*doc);
      ASSERT_TRUE(held);
    }
    c.Check(*held);
  }
}

// The node words of a loaded line's states take edits, travel into a line of
// another document, and stay readable once their document is gone.
TEST(LoadedStorage, LoadedStatesTakeEditsAndCopies) {
  const std::vector<uint8_t> bytes = WriteDocument(*RichDocument(), 3);
  auto target = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*target);
  TMapComms& into = *target->GetPages().GetPage(0)->GetLevels().GetLevel(0);
  TMapPtr<TMapComm> held;
  int copy = -1;
  {
    auto doc = MakeMap<TMapDocument>();
    Load(*doc, bytes);
    TMapComms& level = *doc->GetPages().GetPage(0)->GetLevels().GetLevel(0);
    held = level.GetComm(1);
    ASSERT_EQ(held->States().GetCount(), 2);
    const TMapCommStatus::TState first = *held->States().GetState(0);
    EXPECT_EQ(first.Nodes.size(), size_t(held->GetNodesCount()));
    held->SetStatus(1);
    EXPECT_EQ(held->States().GetCurrentState(), 1);
    // Flags of no recorded state make a third one.
    held->GetNode(0)->Flags() ^= nfActive | nfSource;
    EXPECT_EQ(held->States().GetCurrentState(), -1);
    held->AddState();
    ASSERT_EQ(held->States().GetCount(), 3);
    EXPECT_EQ(held->States().GetState(2)->Nodes.size(), size_t(held->GetNodesCount()));
    EXPECT_EQ(held->States().GetState(2)->Nodes[0] & (nfActive | nfSource),
              uint32_t(held->GetNode(0)->Flags() & (nfActive | nfSource)));
    EXPECT_EQ(*held->States().GetState(0), first);
    copy = into.AddCopy(held.Get(), 5, 5);
    ASSERT_GE(copy, 0);
  }
  // The copy is the target's own; the held line still reads its states.
  EXPECT_EQ(into.GetComm(copy)->States().GetCount(), 3);
  const uint32_t kept = nfSource | nfBound | nfConducting;  // what a copy's states record
  for (int i = 0; i < 3; ++i) {
    const auto& from = held->States().GetState(i)->Nodes;
    const auto& to = into.GetComm(copy)->States().GetState(i)->Nodes;
    ASSERT_EQ(to.size(), from.size()) << i;
    for (size_t k = 0; k < from.size(); ++k) EXPECT_EQ(to[k] & kept, from[k] & kept) << i << " " << k;
  }
  held->States().Delete(0);
  EXPECT_EQ(held->States().GetCount(), 2);
  const std::vector<uint8_t> saved = WriteDocument(*target, 3);
  auto back = MakeMap<TMapDocument>();
  Load(*back, saved);
  EXPECT_TRUE(SameBytes(WriteDocument(*back, 3), saved));
}
