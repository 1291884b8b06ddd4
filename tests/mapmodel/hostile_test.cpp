// Damaged and lying blocks: every reader ends inside its parent and the
// stream, allocates no more than the bytes promise, and never hangs.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;

namespace {
// Feeds the block readers bytes that lie about their sizes and counts, then checks the offset each
// reader returns and how much it built. One group of tests puts hand-built blocks, and then
// randomly damaged ones, through single LoadFromStream methods on a fixture page. The other group
// damages or hand-builds whole documents: LoadBytes reads them, Count walks and uses the result,
// and ExpectBounded holds the totals to what the length of the input can pay for. The arithmetic
// rests on a header of 8 bytes, a mark word and a size word, so n bytes hold at most n / 8 blocks.
constexpr uint32_t kHuge = 0xFFFFFFFF;

// Members initialise in the order they are declared, so doc has to come first: page and layer are
// references into it. The tests keep both references while they add more layers and objects, so
// they rely on existing elements staying where they are.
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

// Writes a mark block whose count word says claimed while the payload carries real figures. A
// figure is twelve 32-bit words, 48 bytes, so Figures(kHuge, 2) puts 96 bytes of figures behind a
// count of about four billion.
BlockBuilder Figures(uint32_t claimed, int real) {
  BlockBuilder b;
  b.Begin(kMarkBlock).U32(claimed);
  for (int i = 0; i < real * 12; ++i) b.I32(i);
  return b.End();
}
}  // namespace

// The lambdas capture the targets by reference and run in table order on shared state. The schema,
// for example, is loaded by the first four cases in turn, so moving or adding a case changes what
// the following ones start from.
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
  // The definition inside is complete, so cutting the claimed size down to the stream still yields
  // one parameter. A reader that refused the whole block would leave none.
  cases.push_back({"schema size past the stream",
                   BlockBuilder().Header(kSchemaBlock, kHuge).Param(1, ptString, "a"),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetCount(), 1); }});
  // The inner header claims 1000 bytes but its schema ends after 4 of them. Parameter 9 follows
  // outside the schema, within reach of a reader that trusts the inner size.
  cases.push_back({"definition size past its schema",
                   BlockBuilder().Begin(kSchemaBlock).Header(kParamBlock, 1000).I32(5).End().Param(9, 3, "x"),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_LE(schema.GetCount(), 1); }});
  // One byte is left in the block when the name's count claims four billion, so the name is that
  // single byte.
  cases.push_back({"name count past the block",
                   BlockBuilder().Begin(kSchemaBlock).Begin(kParamBlock).I32(4).U32(3).U8(0).U32(kHuge).U8('n').End()
                       .End(),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetParamById(4)->GetName(), "n"); }});
  // The count of 2 has to end the name. With no zero byte behind "ab", a reader that looked for
  // one would run on into the 0xFF bytes that follow.
  cases.push_back({"name without its zero byte",
                   BlockBuilder().Begin(kSchemaBlock).Begin(kParamBlock).I32(4).U32(3).U8(0).U32(2).U8('a').U8('b')
                       .U32(kHuge).End().End(),
                   [&](vcl::TStream& s) { return schema.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(schema.GetParamById(4)->GetName(), "ab"); }});
  cases.push_back({"value length past the block",
                   BlockBuilder().Begin(kValuesBlock).U32(2).U32(kHuge).U32(7).End().U32(2).U32(4).Str("z"),
                   [&](vcl::TStream& s) { return values.LoadFromStream(s, 0); },
                   [&] { EXPECT_LE(values.GetCount(), 1); }});
  // The bits 0x7FC00000 are a quiet NaN in IEEE single precision, which has to come out as text
  // and not upset the conversion.
  cases.push_back({"non-finite decimals",
                   BlockBuilder().Begin(kValuesBlock).U32(100500).U32(4).U32(0x7FC00000).End(),
                   [&](vcl::TStream& s) {
                     // Added when the case runs, not while the table is built, so that the earlier
                     // values case loads without this definition. Values loads against the layer's
                     // object schema, so the definition must exist before the load for the four
                     // bytes to be taken as a decimal.
                     objectSchema->Add(100500, "Ratio", ptDecimal);
                     return values.LoadFromStream(s, 0);
                   },
                   [&] { EXPECT_EQ(values.GetValue(100500), "NAN"); }});
  cases.push_back({"figure count past the payload", Figures(kHuge, 2),
                   [&](vcl::TStream& s) { return mark.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(mark.GetFiguresCount(), 2); }});
  // One whole mark is followed by a lone mark word with no size after it. Those 4 bytes are half a
  // header and must not count as a second mark.
  cases.push_back({"library with a truncated mark header",
                   BlockBuilder().Begin(kMarksBlockV1).Bytes(Figures(1, 1).Data()).U32(kMarkBlock).End(),
                   [&](vcl::TStream& s) { return marks.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(marks.GetCount(), 1); }});
  // Width times height is close to 2^62, which overflows 32-bit arithmetic. The buffer has to stay
  // empty: sizing it from the claimed dimensions would ask for far more memory than the block
  // holds.
  cases.push_back({"cell grid of the largest size",
                   BlockBuilder().Begin(0x40001).U32(0).I32(0).I32(0).I32(0x7FFFFFFF).I32(0x7FFFFFFF).U32(kHuge)
                       .U32(kHuge).I32(0).I32(0).I32(0).I32(0).U32(16).I32(0).U32(0).End(),
                   [&](vcl::TStream& s) { return cells.LoadFromStream(s, 0); },
                   [&] { EXPECT_TRUE(cells.CellBytes().empty()); }});
  cases.push_back({"negative cell grid",
                   BlockBuilder().Begin(0x40001).U32(0).I32(0).I32(0).I32(-5).I32(3).U32(1).U32(3).End(),
                   [&](vcl::TStream& s) { return cells.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(cells.Width, 0); }});
  // Behind the huge count lie 16 bytes, and a top takes two 32-bit words, so exactly two tops can
  // be read.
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
  // An empty header is enough to make an object, so the 1000 of them give 1000 objects, while the
  // last 4 bytes are only half a header and give none. The lambda is called on the spot because
  // the block needs a loop to build.
  cases.push_back({"layer of empty headers and a trailing half header",
                   [] {
                     BlockBuilder b;
                     b.Begin(kLayerBlock).U32(1).Header(kSchemaBlock, 0).Header(kSchemaBlock, 0).Header(kValuesBlock, 0);
                     for (int i = 0; i < 1000; ++i) b.Header(0x40003, 0);
                     return b.U32(0x40001).End();
                   }(),
                   [&](vcl::TStream& s) { return other.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(other.GetCount(), 1000); }});
  // With 5 bytes in the stream, both bounds in the loop below become 5, so the returned end is
  // fixed exactly. The layer still holds the 1000 objects of the case before, and the expected
  // count of 0 shows that even a failed load drops them.
  cases.push_back({"header cut short",
                   BlockBuilder().U32(kLayerBlock).U8(1),
                   [&](vcl::TStream& s) { return other.LoadFromStream(s, 0); },
                   [&] { EXPECT_EQ(other.GetCount(), 0); }});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TMemoryStream s;
    c.block.Into(s);
    const int64_t end = c.read(s);
    // Never behind the start, never past the stream (a cut header ends at the stream's end).
    EXPECT_GE(end, std::min<int64_t>(s.Size(), 8));
    EXPECT_LE(end, s.Size());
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
  // The schema's payload is the inner header of 8 bytes plus one 4-byte word, so the end is 20.
  // Following the inner size instead would give 16 + 100 = 116.
  EXPECT_EQ(schema.LoadFromStream(s, 0), 8 + 12);
}

TEST_F(Hostile, MutatedBlocksOfEveryKindReadSafely) {
  // Valid blocks of each kind, then bytes flipped, sizes lied about and tails cut.
  TMapObjects& source = layer;
  TMapObject& cells = *source.GetObject(source.Add(otCells));
  // Each object gets content of variable length, such as cells, tops or figures, so that its
  // written block has inner counts and sizes for the damage to hit.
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

  // Taken after all the edits above, so the seeds carry the user parameter and the captions too.
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 0; i < source.GetCount(); ++i) seeds.push_back(testsupport::Written(*source.GetObject(i)));
  seeds.push_back(testsupport::Written(*pictures.Pictures()));
  seeds.push_back(testsupport::Written(source.ObjectSchema()));
  // A layer block made of the above.
  BlockBuilder layerBlock;
  // The parts follow the order of the hand-built layer in LyingSizesAndCounts: a count word,
  // object schema, layer schema, layer values, then the objects.
  layerBlock.Begin(kLayerBlock).U32(1).Bytes(testsupport::Written(source.ObjectSchema()))
      .Bytes(testsupport::Written(source.LayerSchema())).Bytes(testsupport::Written(source.LayerValues()));
  for (int i = 0; i < source.GetCount(); ++i) layerBlock.Bytes(testsupport::Written(*source.GetObject(i)));
  seeds.push_back(layerBlock.End().Data());

  // The seed is fixed and the raw generator output is used without a distribution, so the same
  // damage comes up on each run and a failure can be repeated.
  std::mt19937 rng(20261221);
  TMapObjects& target = *page.GetLayer(page.AddLayer());
  for (int round = 0; round < 300; ++round) {
    for (const auto& seed : seeds) {
      std::vector<uint8_t> bytes = seed;
      // The three kinds of damage take turns, which gives each seed 100 rounds of each: four
      // random bytes, one word of 0xFF, or a cut tail.
      const int kind = round % 3;
      if (kind == 0) {
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
      } else if (kind == 1) {
        // Picks a whole word on a 4-byte boundary, so that a size or count stored there becomes
        // 0xFFFFFFFF. A block of 30 bytes has 7 such words, the last at offset 24. The division
        // needs a seed of at least 4 bytes.
        const size_t at = (rng() % (bytes.size() / 4)) * 4;
        for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = 0xFF;
      } else {
        bytes.resize(rng() % bytes.size());
      }
      vcl::TMemoryStream s;
      // The cut can leave nothing at all, and the data pointer of an empty vector may be null, so
      // the write is skipped and the readers get an empty stream.
      if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      // Each damaged block is offered to an object of each type, whatever kind of block it came
      // from, so a reader also meets blocks written by the others. The loop needs the type
      // constants from otCells to otPictures to be consecutive.
      for (int type = otCells; type <= otPictures; ++type) {
        TMapObject& o = *target.GetObject(target.Add(type));
        // The limit is 8 for streams too short to hold one header, and the stream's size
        // otherwise.
        EXPECT_LE(o.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
        EXPECT_LE(int64_t(o.CellBytes().size()), s.Size());
      }
      TMapMarks marks;
      EXPECT_LE(marks.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      TParams schema;
      EXPECT_LE(schema.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      TMapObjects& reread = *page.GetLayer(page.AddLayer());
      EXPECT_LE(reread.LoadFromStream(s, 0), std::max<int64_t>(s.Size(), 8));
      // An object costs at least its header of 8 bytes, so a stream of 100 bytes can give 12
      // objects at most.
      EXPECT_LE(reread.GetCount(), s.Size() / 8);
      // AddLayer appended reread, so the last index is the right one and target keeps its place.
      // The reference is dead after this line. Without the two cleanups the page would grow with
      // each seed of each round.
      page.DeleteLayer(page.GetLayersCount() - 1);
      target.Clear();
    }
  }
}

namespace {
// Counts of everything a read document holds, to bound it by the file.
struct Census {
  int64_t pages = 0, layers = 0, objects = 0, levels = 0, lines = 0, nodes = 0, links = 0, states = 0;
};

// Adds to the census instead of resetting it, because it runs once for the document's line types
// and once more for each page.
void CountLevels(TMapCommLevels& levels, Census& c) {
  c.levels += levels.GetCount();
  for (int l = 0; l < levels.GetCount(); ++l)
    for (int i = 0; i < levels.GetLevel(l)->GetCount(); ++i) {
      TMapComm& line = *levels.GetLevel(l)->GetComm(i);
      ++c.lines;
      c.states += line.States().GetCount();
      c.nodes += line.GetNodesCount();
      for (int n = 0; n < line.GetNodesCount(); ++n) c.links += line.GetNode(n)->GetLinksCount();
    }
}

// Does more than count: it also builds the model and calls the position and search methods on each
// page, discarding their results. Those calls pass by returning at all.
Census Count(TMapDocument& doc) {
  Census c;
  c.pages = doc.GetPages().GetCount();
  CountLevels(doc.GetLineTypes(), c);
  c.objects += doc.GetObjectTypes().GetCount();
  for (int p = 0; p < c.pages; ++p) {
    TMapPage& page = *doc.GetPages().GetPage(p);
    c.layers += page.GetLayersCount();
    c.objects += page.GetObjectsCount();
    // The counts are taken before BuildModel runs, so they describe what was read and not what
    // building may change.
    CountLevels(page.GetLevels(), c);
    // Whatever was read is safe to use.
    page.GetLevels().BuildModel();
    int32_t x, y, w, h;
    page.GetSize(x, y, w, h);
    page.GetLatitudeDMS(y);
    page.GetLongitudeDMS(x, y);
    for (int l = 0; l < page.GetLevels().GetCount(); ++l) page.GetLevels().GetLevel(l)->FindComm(x, y);
  }
  return c;
}

void ExpectBounded(TMapDocument& doc, int64_t size, const std::string& what) {
  const Census c = Count(doc);
  const int64_t blocks = size / 8;
  // The counts are added up before the comparison because each element needs a block of its own. A
  // file of 100 bytes allows 12 of them together, not 12 of each kind.
  EXPECT_LE(c.pages + c.layers + c.objects + c.levels + c.lines + c.nodes, blocks) << what;
  // Links and states are stored without a header, so they are bounded by their own width: 16 bytes
  // for a link and 4 for a state. In 100 bytes that is 6 links and 25 states.
  EXPECT_LE(c.links, size / 16) << what;
  EXPECT_LE(c.states, size / 4) << what;
}

std::vector<uint8_t> SampleFile() {
  auto doc = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*doc);
  return testsupport::WriteDocument(*doc, 4);
}

// Loads from offset 0 and checks the returned end against the stream. There is no allowance of 8
// bytes here as there is for single blocks: a short file must end within its own length.
int64_t LoadBytes(TMapDocument& doc, const std::vector<uint8_t>& bytes) {
  vcl::TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  const int64_t end = doc.LoadFromStream(s, 0);
  EXPECT_LE(end, std::max<int64_t>(s.Size(), 0));
  return end;
}
}  // namespace

TEST(HostileDocument, TruncatedAtEveryByte) {
  const std::vector<uint8_t> file = SampleFile();
  for (size_t cut = 0; cut < file.size(); ++cut) {
    auto doc = MakeMap<TMapDocument>();
    LoadBytes(*doc, std::vector<uint8_t>(file.begin(), file.begin() + int64_t(cut)));
    // The file header takes 12 bytes. Anything shorter is not recognised, while a cut at any later
    // byte, even in the middle of a block, still counts as loaded and keeps what could be read.
    EXPECT_EQ(doc->GetStatus(), cut < 12 ? lsUnknownFormat : lsLoaded) << cut;
    ExpectBounded(*doc, int64_t(cut), "cut at " + std::to_string(cut));
  }
}

TEST(HostileDocument, EveryWordReplacedByHugeValues) {
  const std::vector<uint8_t> file = SampleFile();
  // These are edge values for both signed and unsigned readings. 0xFFFFFFF8, for instance, wraps
  // to 0 in 32 bits once the 8 bytes of a header are added, and 0x80000000 is the lowest signed
  // number.
  const uint32_t values[] = {0xFFFFFFFF, 0xFFFFFFF8, 0x80000000, 0x7FFFFFFF, 0x00010000};
  // Starts behind the 12-byte file header, so the document is still recognised and the damage
  // reaches the block readers.
  for (size_t at = 12; at + 4 <= file.size(); at += 4)
    for (uint32_t v : values) {
      std::vector<uint8_t> bytes = file;
      // Words are stored with the low byte first, so 0xFFFFFFF8 is written as F8 FF FF FF.
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
      auto doc = MakeMap<TMapDocument>();
      LoadBytes(*doc, bytes);
      ExpectBounded(*doc, int64_t(bytes.size()), "word at " + std::to_string(at));
      // Stops at the first bad word, so the log names one offset instead of repeating itself
      // through the rest of the file.
      if (::testing::Test::HasFailure()) return;
    }
}

TEST(HostileDocument, NonContainerFilesAndOddHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t status;
  };
  const std::vector<uint8_t> file = SampleFile();
  std::vector<uint8_t> wrongMagic = file;
  wrongMagic[0] ^= 1;
  std::vector<uint8_t> version0 = file;
  version0[4] = 0;
  std::vector<uint8_t> hugeVersion = file;
  // Byte 7 is the high byte of the version word at offset 4, so 0x80 sets the sign bit and the
  // version reads as negative.
  hugeVersion[7] = 0x80;
  const std::string bmp = "BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00";
  const Case cases[] = {{"empty", {}, lsUnknownFormat},
                        {"eleven bytes of header", std::vector<uint8_t>(file.begin(), file.begin() + 11),
                         lsUnknownFormat},
                        {"a picture", std::vector<uint8_t>(bmp.begin(), bmp.end()), lsUnknownFormat},
                        {"wrong magic", wrongMagic, lsUnknownFormat},
                        {"version 0", version0, lsUnsupportedVersion},
                        {"negative version", hugeVersion, lsUnsupportedVersion},
                        {"header only", std::vector<uint8_t>(file.begin(), file.begin() + 12), lsLoaded}};
  for (const Case& c : cases) {
    auto doc = MakeMap<TMapDocument>();
    // Gives the document something to lose. A refused file must leave this page alone, so the
    // count stays 1, while an accepted file with nothing but a header replaces it and leaves 0.
    doc->GetPages().Add();
    LoadBytes(*doc, c.bytes);
    EXPECT_EQ(doc->GetStatus(), c.status) << c.name;
    EXPECT_EQ(doc->GetPages().GetCount(), c.status == lsLoaded ? 0 : 1) << c.name;
  }
}

TEST(HostileDocument, DeepAndWideBlocksEndFast) {
  // A page list of many empty page headers, a level list of many empty level
  // headers and a line that claims four billion nodes.
  BlockBuilder b;
  // The 12-byte file header: the magic, version 3 and one more word. The empty blocks after it
  // stand in front of the level list so that the reader reaches the levels in its usual order.
  b.U32(kMapFileMagic).U32(3).U32(0);
  b.Header(kSchemaBlock, 0).Header(kValuesBlock, 0).Header(kLayerBlock, 0).Header(kMarksBlock, 0);
  b.Begin(kLevelsBlock);
  for (int i = 0; i < 2000; ++i) b.Header(kLevelBlock, 0);
  // The level at index 2000 is the only one with content, and its single line carries the false
  // node count as its last word.
  b.Begin(kLevelBlock).U32(1).Header(kSchemaBlock, 0).Header(kValuesBlock, 0).Header(kSchemaBlock, 0);
  b.Begin(kLineBlock).U32(0).U32(0).U32(1).U32(0).U32(0).I32(-1).I32(-1).U32(0).U32(0).U32(0xFFFFFFFF);
  // Each node ends on the same huge word with no bytes after it, so nothing may be created on its
  // account.
  for (int i = 0; i < 100; ++i) b.Begin(kNodeBlock).I32(i).I32(i).U32(0).I32(-1).I32(-1).U32(0).U32(0).U32(0)
      .U32(0xFFFFFFFF).End();
  b.Header(kStatesBlock, 4).U32(0xFFFFFFFF);
  b.End().End().End();
  b.Begin(kPagesBlock);
  for (int i = 0; i < 2000; ++i) b.Header(kPageBlock, 0);
  b.End();
  auto doc = MakeMap<TMapDocument>();
  LoadBytes(*doc, b.Data());
  EXPECT_EQ(doc->GetStatus(), lsLoaded);
  EXPECT_EQ(doc->GetPages().GetCount(), 2000);
  // Fatal on failure, because the next check reaches into level 2000, which exists only if the
  // 2000 empty levels and the filled one were all read.
  ASSERT_EQ(doc->GetLineTypes().GetCount(), 2001);
  // The lying count takes the state block for one more node, then the line ends.
  EXPECT_EQ(doc->GetLineTypes().GetLevel(2000)->GetComm(0)->GetNodesCount(), 101);
  ExpectBounded(*doc, int64_t(b.Size()), "wide");
}
