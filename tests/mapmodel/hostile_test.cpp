// Damaged and lying blocks: every reader ends inside its parent and the
// stream, allocates no more than the bytes promise, and never hangs.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;

namespace {
constexpr uint32_t kHuge = 0xFFFFFFFF;

struct Hostile : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());

  int64_t Read(const std::function<int64_t(vcl::TStream&)>& reader, const BlockBuilder& b) {
    vcl::TMemoryStream s;
    b.Into(s);
    return reader(s);
  }
};

BlockBuilder Figures(uint32_t claimed, int real) {
  BlockBuilder b;
  b.Begin(kMarkBlock).U32(claimed);
  for (int i = 0; i < real * 12; ++i) b.I32(i);
  return b.End();
}
}  // namespace

TEST_F(Hostile, LyingSizesAndCounts) {
  TParams schema;
  TMapPtr<TParams> objectSchema = &layer.ObjectSchema();
  TObjectParam values(objectSchema.Get());
  TMapMarks marks;
  TMapMark& mark = *marks.GetMark(marks.Add());
  TMapObject& cells = *layer.GetObject(layer.Add(otCells));
  TMapObject& line = *layer.GetObject(layer.Add(otPolyline));
  TMapObject& pictures = *layer.GetObject(layer.Add(otPictures));
  TMapObjects& other = *page.GetLayer(page.AddLayer());

  struct Case {
    const char* name;
    BlockBuilder block;
    std::function<int64_t(vcl::TStream&)> read;
    std::function<void()> check;
  };
  std::vector<Case> cases;
  cases.push_back({"schema size past the stream",
                   BlockBuilder().Header(kSchemaBlock, kHuge).Param(1, ptString, "a"),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetCount(), 1); }});
  cases.push_back({"definition size past its schema",
                   BlockBuilder().Begin(kSchemaBlock).Header(kParamBlock, 1000).I32(5).End().Param(9, 3, "x"),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_LE(schema.GetCount(), 1); }});
  cases.push_back({"name count past the block",
                   BlockBuilder().Begin(kSchemaBlock).Begin(kParamBlock).I32(4).U32(3).U8(0).U32(kHuge).U8('n').End()
                       .End(),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetParamById(4)->GetName(), "n"); }});
  cases.push_back({"name without its zero byte",
                   BlockBuilder().Begin(kSchemaBlock).Begin(kParamBlock).I32(4).U32(3).U8(0).U32(2).U8('a').U8('b')
                       .U32(kHuge).End().End(),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetParamById(4)->GetName(), "ab"); }});
  cases.push_back({"value length past the block",
                   BlockBuilder().Begin(kValuesBlock).U32(2).U32(kHuge).U32(7).End().U32(2).U32(4).Str("z"),
                   [&](vcl::TStream& s) { return values.LoadFromStream(s, 0); },
                   [&] { EXPECT_LE(values.GetCount(), 1); }});
  cases.push_back({"non-finite decimals",
                   BlockBuilder().Begin(kValuesBlock).U32(100500).U32(4).U32(0x7FC00000).End(),
                   [&](vcl::TStream& s) {
                     objectSchema->Add(100500, "Ratio", ptDecimal);
                     return values.LoadFromStream(s, 0);
                   },
                   [&] { EXPECT_EQ(values.GetValue(100500), "NAN"); }});
  cases.push_back({"figure count past the payload", Figures(kHuge, 2),
                   [&](vcl::TStream& s) { return mark.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(mark.GetFiguresCount(), 2); }});
  cases.push_back({"library with a truncated mark header",
                   BlockBuilder().Begin(kMarksBlockV1).Bytes(Figures(1, 1).Data()).U32(kMarkBlock).End(),
                   [&](vcl::TStream& s) { return marks.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(marks.GetCount(), 1); }});
  cases.push_back({"cell grid of the largest size",
                   BlockBuilder().Begin(0x40001).U32(0).I32(0).I32(0).I32(0x7FFFFFFF).I32(0x7FFFFFFF).U32(kHuge)
                       .U32(kHuge).I32(0).I32(0).I32(0).I32(0).U32(16).I32(0).U32(0).End(),
                   [&](vcl::TStream& s) { return cells.LoadFromStream(s, 0); },
                   [&] { EXPECT_TRUE(cells.CellBytes().empty()); }});
  cases.push_back({"negative cell grid",
                   BlockBuilder().Begin(0x40001).U32(0).I32(0).I32(0).I32(-5).I32(3).U32(1).U32(3).End(),
                   [&](vcl::TStream& s) { return cells.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(cells.Width, 0); }});
  cases.push_back({"top count past the payload",
                   BlockBuilder().Begin(0x40002).U32(0).I32(0).I32(0).I32(0).I32(0).U32(16).I32(0).I32(0).I32(-1)
                       .U32(0).U32(kHuge).I32(1).I32(2).I32(3).I32(4).End(),
                   [&](vcl::TStream& s) { return line.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(line.GetTopsCount(), 2); }});
  cases.push_back({"pictures block past the object",
                   BlockBuilder().Begin(0x40004).U32(0).I32(0).I32(0).U32(0x00FFFFFF).I32(0).I32(0).I32(0).U32(16)
                       .I32(0).Header(kMarksBlock, kHuge).End(),
                   [&](vcl::TStream& s) { return pictures.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(pictures.Pictures()->GetCount(), 0); }});
  cases.push_back({"layer of empty headers and a trailing half header",
                   [] {
                     BlockBuilder b;
                     b.Begin(kLayerBlock).U32(1).Header(kSchemaBlock, 0).Header(kSchemaBlock, 0).Header(kValuesBlock, 0);
                     for (int i = 0; i < 1000; ++i) b.Header(0x40003, 0);
                     return b.U32(0x40001).End();
                   }(),
                   [&](vcl::TStream& s) { return other.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(other.GetCount(), 1000); }});
  cases.push_back({"header cut short",
                   BlockBuilder().U32(kLayerBlock).U8(1),
                   [&](vcl::TStream& s) { return other.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(other.GetCount(), 0); }});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TMemoryStream s;
    c.block.Into(s);
    const int64_t end = c.read(s);
    EXPECT_GE(end, 8);
    EXPECT_LE(end, std::max<int64_t>(s.Size(), 8));
    c.check();
  }
}

TEST_F(Hostile, ChildBlocksNeverPassTheirParent) {
  // A definition that claims more than its schema holds ends where the schema ends.
  BlockBuilder b;
  b.Begin(kSchemaBlock).Header(kParamBlock, 100).I32(1).End().Param(2, ptString, "after");
  TParams schema;
  vcl::TMemoryStream s;
  b.Into(s);
  EXPECT_EQ(schema.LoadFromStream(s, 0), 8 + 12);
}

TEST_F(Hostile, MutatedBlocksOfEveryKindReadSafely) {
  // Valid blocks of each kind, then bytes flipped, sizes lied about and tails cut.
  TMapObjects& source = layer;
  TMapObject& cells = *source.GetObject(source.Add(otCells));
  cells.SetCellSize(40, 6);
  cells.SetCellLine(0, 0, 39, 5);
  TMapObject& line = *source.GetObject(source.Add(otPolyline));
  for (int i = 0; i < 6; ++i) line.AddTop(i * 10, i * i);
  TMapObject& symbol = *source.GetObject(source.Add(otSymbol));
  symbol.SetMarkIndex(0);
  TMapObject& pictures = *source.GetObject(source.Add(otPictures));
  for (int i = 0; i < 3; ++i)
    pictures.Pictures()->GetMark(pictures.Pictures()->Add())->AddFigure(ftQuad, 0, 0, i, 5, 6, 7, 8, 9, 0, 0, 1);
  source.AddUserParam("Extra", ptDecimal);
  for (int i = 0; i < source.GetCount(); ++i) source.GetObject(i)->Values().SetValue(2, "caption");

  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 0; i < source.GetCount(); ++i) seeds.push_back(testsupport::Written(*source.GetObject(i)));
  seeds.push_back(testsupport::Written(*pictures.Pictures()));
  seeds.push_back(testsupport::Written(source.ObjectSchema()));
  // A layer block made of the above.
  BlockBuilder layerBlock;
  layerBlock.Begin(kLayerBlock).U32(1).Bytes(testsupport::Written(source.ObjectSchema()))
      .Bytes(testsupport::Written(source.LayerSchema())).Bytes(testsupport::Written(source.LayerValues()));
  for (int i = 0; i < source.GetCount(); ++i) layerBlock.Bytes(testsupport::Written(*source.GetObject(i)));
  seeds.push_back(layerBlock.End().Data());

  std::mt19937 rng(20261221);
  TMapObjects& target = *page.GetLayer(page.AddLayer());
  for (int round = 0; round < 300; ++round) {
    for (const auto& seed : seeds) {
      std::vector<uint8_t> bytes = seed;
      const int kind = round % 3;
      if (kind == 0) {
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
      } else if (kind == 1) {
        const size_t at = (rng() % (bytes.size() / 4)) * 4;
        for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = 0xFF;
      } else {
        bytes.resize(rng() % bytes.size());
      }
      vcl::TMemoryStream s;
      if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      for (int type = otCells; type <= otPictures; ++type) {
        TMapObject& o = *target.GetObject(target.Add(type));
        EXPECT_LE(o.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
        EXPECT_LE(int64_t(o.CellBytes().size()), s.Size());
      }
      TMapMarks marks;
      EXPECT_LE(marks.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      TParams schema;
      EXPECT_LE(schema.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      TMapObjects& reread = *page.GetLayer(page.AddLayer());
      EXPECT_LE(reread.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      EXPECT_LE(reread.GetCount(), s.Size() / 8);
      page.DeleteLayer(page.GetLayersCount() - 1);
      target.Clear();
    }
  }
}
