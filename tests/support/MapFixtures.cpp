/*
 * Supplies map data for tests, both as raw bytes and as a live document. BlockBuilder assembles
 * bytes by hand, including deliberately odd ones, while FillSampleDocument populates a document
 * through the model's own methods. WriteDocument serialises such a document by nesting the smaller
 * writers: pages hold layers and a level list, and levels hold lines. Those writers open a block
 * at the current position, append the contents in a fixed order and close the block from the
 * remembered start. LinksValid walks a page and reports the first node whose object or link target
 * is missing.
 */
#include "tests/support/MapFixtures.h"

#include <cstring>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/ContainerWriter.h"

namespace testsupport {
BlockBuilder& BlockBuilder::U32(uint32_t v) {
  // Low byte first, whatever the host's byte order: 0x10001 becomes 01 00 01 00.
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

BlockBuilder& BlockBuilder::U8(uint8_t v) {
  data_.push_back(v);
  return *this;
}

BlockBuilder& BlockBuilder::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern instead of converting the number, so 1.0f goes out as 0x3F800000.
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}

BlockBuilder& BlockBuilder::Bytes(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

BlockBuilder& BlockBuilder::Str(const std::string& text) {
  // "Main" is written as count 5, four characters and a zero; an empty text still gives count 1
  // and a zero.
  U32(static_cast<uint32_t>(text.size() + 1));
  data_.insert(data_.end(), text.begin(), text.end());
  return U8(0);
}

BlockBuilder& BlockBuilder::Header(uint32_t tag, uint32_t size) { return U32(tag).U32(size); }

BlockBuilder& BlockBuilder::Begin(uint32_t tag) {
  // Remembers where the header starts, so that End can overwrite the zero size; the stack lets
  // blocks nest.
  open_.push_back(data_.size());
  return Header(tag, 0);
}

BlockBuilder& BlockBuilder::End() {
  // Closes the innermost open block, so there must be a Begin still waiting for its End.
  const size_t at = open_.back();
  open_.pop_back();
  // The size leaves out the 8 header bytes: a block begun at offset 0 that holds one U32 ends at
  // 12 and gets size 4, stored at offset 4.
  const uint32_t size = static_cast<uint32_t>(data_.size() - at - 8);
  for (int i = 0; i < 4; ++i) data_[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  return *this;
}

BlockBuilder& BlockBuilder::Param(int32_t id, uint32_t type, const std::string& name, const std::string& def) {
  Begin(0x10001).I32(id).U32(type).U8(0).Str(name);
  // An absent default is a bare zero count with no terminator, unlike Str(""), which writes count
  // 1 and a zero byte.
  if (def.empty()) return U32(0).End();
  return Str(def).End();
}

void BlockBuilder::Into(vcl::TMemoryStream& s) const {
  s.Clear();
  if (!data_.empty()) s.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
  s.SetPosition(0);
}

::testing::AssertionResult LinksValid(TMapPage& page) {
  TMapCommLevels& levels = page.GetLevels();
  for (int l = 0; l < levels.GetCount(); ++l) {
    TMapComms* level = levels.GetLevel(l);
    for (int c = 0; c < level->GetCount(); ++c) {
      TMapComm* line = level->GetComm(c);
      for (int n = 0; n < line->GetNodesCount(); ++n) {
        TMapCommNode* node = line->GetNode(n);
        const std::string where = std::to_string(l) + "/" + std::to_string(c) + "/" + std::to_string(n);
        const TObjectLink link = node->ObjectLink();
        // Both halves must be -1 for a node to count as unbound; a half-set link such as {-1, 3}
        // still has to resolve to an object.
        const bool none = link.Layer == -1 && link.Object == -1;
        if (!none && !node->GetMapObject())
          return ::testing::AssertionFailure() << "node " << where << " bound to missing object {" << link.Layer
                                               << ", " << link.Object << "}";
        for (int k = 0; k < node->GetLinksCount(); ++k) {
          const TMapCommLink* to = node->GetLink(k);
          const TMapComms* tl = levels.GetLevel(to->Level);
          // Targets are looked up from the page's level list, not the current level, so links may
          // cross levels. A missing level must not be dereferenced on the way to the line.
          const TMapComm* tc = tl ? tl->GetComm(to->Line) : nullptr;
          if (!tc || !tc->GetNode(to->Node))
            return ::testing::AssertionFailure() << "node " << where << " linked to missing node " << to->Level
                                                 << "/" << to->Line << "/" << to->Node;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void WriteLayer(vcl::TStream& s, TMapObjects& layer) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kLayerBlock);
  mapio::WriteU32(s, layer.Visible);
  layer.ObjectSchema().SaveToStream(s, s.Position());
  layer.LayerSchema().SaveToStream(s, s.Position());
  layer.LayerValues().SaveToStream(s, s.Position());
  // Objects follow without a count, so the enclosing block's size is what marks their end.
  for (int i = 0; i < layer.GetCount(); ++i) layer.GetObject(i)->SaveToStream(s, s.Position());
  mapio::EndBlock(s, pos);
}

void WriteLevel(vcl::TStream& s, TMapComms& level) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kLevelBlock);
  // Visible goes into bit 0 and Hidden into bit 1: a level that is hidden and not visible writes
  // 2. WriteLayer, by contrast, stores its Visible value as it is.
  mapio::WriteU32(s, (level.Visible ? 1u : 0u) | (level.Hidden ? 2u : 0u));
  // The order differs from WriteLayer: here the level's own schema and values come first and the
  // schema of its lines last.
  level.LevelSchema().SaveToStream(s, s.Position());
  level.LevelValues().SaveToStream(s, s.Position());
  level.LineSchema().SaveToStream(s, s.Position());
  for (int i = 0; i < level.GetCount(); ++i) level.GetComm(i)->SaveToStream(s, s.Position());
  mapio::EndBlock(s, pos);
}

void WriteLevels(vcl::TStream& s, TMapCommLevels& levels) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kLevelsBlock);
  for (int i = 0; i < levels.GetCount(); ++i) WriteLevel(s, *levels.GetLevel(i));
  mapio::EndBlock(s, pos);
}

void WritePage(vcl::TStream& s, TMapPage& page) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kPageBlock);
  mapio::WriteI32(s, page.Radius());
  mapio::WriteI32(s, page.Discret());
  mapio::WriteF32(s, page.Lat0);
  mapio::WriteF32(s, page.Lon0);
  page.Schema().SaveToStream(s, s.Position());
  page.Values().SaveToStream(s, s.Position());
  // Layers need this count because they sit directly in the page block with the level list after
  // them; the levels have a block of their own.
  mapio::WriteU32(s, static_cast<uint32_t>(page.GetLayersCount()));
  for (int i = 0; i < page.GetLayersCount(); ++i) WriteLayer(s, *page.GetLayer(i));
  WriteLevels(s, page.GetLevels());
  mapio::EndBlock(s, pos);
}

std::vector<uint8_t> WriteDocument(TMapDocument& doc, uint32_t version, const std::vector<uint8_t>& scriptBlock) {
  vcl::TMemoryStream s;
  mapio::WriteU32(s, kMapFileMagic);
  mapio::WriteU32(s, version);
  mapio::WriteU32(s, 0);
  doc.Schema().SaveToStream(s, s.Position());
  doc.Values().SaveToStream(s, s.Position());
  // Object types share the layer format and line types the level list format, so a change to
  // either writer also changes the document's head.
  WriteLayer(s, doc.GetObjectTypes());
  doc.GetMarks().SaveToStream(s, s.Position());
  WriteLevels(s, doc.GetLineTypes());
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kPagesBlock);
  for (int i = 0; i < doc.GetPages().GetCount(); ++i) WritePage(s, *doc.GetPages().GetPage(i));
  mapio::EndBlock(s, pos);
  // A block made by hand: tag, size 4, then four bytes of payload. It stands between the pages and
  // the script block.
  if (version >= 4) {
    mapio::WriteU32(s, 0x150001);
    mapio::WriteU32(s, 4);
    mapio::WriteU32(s, 0xDEADBEEF);
  }
  // Below version 3 the scriptBlock argument is ignored.
  if (version >= 3) {
    std::vector<uint8_t> script = scriptBlock;
    // An empty vector means "use the default", a project with a single function, so a document
    // from version 3 on cannot be written here without script bytes.
    if (script.empty()) {
      ContainerWriter w;
      ProjectBlock project;
      project.Functions.Functions.push_back({"Main", "", "window.Caption = 1;", 1});
      WriteProject(w, project);
      script = w.Bytes();
    }
    s.WriteBuffer(script.data(), static_cast<int64_t>(script.size()));
  }
  return s.Bytes();
}

// Expects a new document: later steps refer to earlier ones by fixed index, and objects must be in
// place before nodes bind to them. Much of the data varies by loop index, so that mixed-up
// elements can be told apart.
void FillSampleDocument(TMapDocument& doc) {
  doc.Values().SetValue(1, "Sample map");
  doc.Values().SetValue(kDocTypeParam, "NUVO");
  // The definition goes into the schema first; the value below refers to it by the same id,
  // 100000.
  doc.Schema().Add(100000, "Owner", ptInteger);
  doc.Values().AddValue(100000, "42");

  TMapMarks& marks = doc.GetMarks();
  for (int m = 0; m < 3; ++m) {
    TMapMark& mark = *marks.GetMark(marks.Add());
    mark.AddFigure(ftRectangle, 0, 0, 10 + m, 8, 0, 0, 0, 0, 0x000000, 0x00FF00, 1);
    mark.AddFigure(ftEllipse, 2, 2, 6, 6, 0, 0, 0, 0, -1, 0x0000FF, 2);
    mark.Values().SetValue(1, "Mark " + std::to_string(m));
    // The digit completes a twelve-digit last group, which works while m stays below 10.
    mark.Values().SetValue(kGuidParam, "{00000000-0000-0000-0000-00000000000" + std::to_string(m) + "}");
  }

  TMapObjects& types = doc.GetObjectTypes();
  TMapObject& type = *types.GetObject(types.Add(otPictures));
  TMapMarks& pictures = *type.Pictures();
  for (int p = 0; p < 2; ++p) {
    TMapMark& picture = *pictures.GetMark(pictures.Add());
    picture.AddFigure(ftRectangle, 0, 0, 20 + p, 20, 0, 0, 0, 0, 0, 0x808080, 1);
    picture.Values().SetValue(1, "Picture " + std::to_string(p));  // unnamed marks get names when read
  }
  type.SetColor(0x01000000);
  type.Values().SetValue(kGuidParam, "{11111111-0000-0000-0000-000000000000}");

  TMapComms& lineType = *doc.GetLineTypes().GetLevel(doc.GetLineTypes().Add());
  TMapComm& typeLine = *lineType.GetComm(lineType.Add(0));
  typeLine.AddNode(0, 0);
  typeLine.AddNode(50, 0);
  typeLine.Color = 0x123456;

  TMapPages& pages = doc.GetPages();
  TMapPage& page = *pages.GetPage(pages.Add());
  page.Lat0 = 10.5f;
  page.Lon0 = -20.25f;
  page.Values().SetValue(0, "P-1");
  page.Values().SetValue(2, "7");

  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  layer.AddUserParam("Ratio", ptDecimal);
  layer.LayerValues().SetValue(1, "Buildings");
  TMapObject& cells = *layer.GetObject(layer.Add(otCells));
  cells.SetPosition(-100, -100);
  cells.SetCellSize(40, 5);
  cells.SetCellLine(0, 0, 39, 4);
  cells.SetColor(0x00AABBCC);
  TMapObject& poly = *layer.GetObject(layer.Add(otPolyline));
  // Gives the zigzag (0,0), (100,50), (200,0), (300,50).
  for (int i = 0; i < 4; ++i) poly.AddTop(i * 100, (i % 2) * 50);
  poly.LineAttrs() = {3, 1, 2, 0};
  poly.ColorA = 0x00112233;
  poly.Values().SetValue(2, "Road");
  TMapObject& symbol = *layer.GetObject(layer.Add(otSymbol));
  symbol.SetMarkIndex(0);
  symbol.SetPosition(200, 200);
  symbol.SetColor(0x01FFFFFF);
  symbol.CaptionX = 3;
  symbol.CaptionAngle = 900;
  // The id that AddUserParam gave "Ratio" is not known here, so it is found through name, index
  // and definition.
  symbol.Values().SetValue(layer.ObjectSchema().GetParam(layer.ObjectSchema().IndexOfName("Ratio"))->Id(), "2.5");
  TMapObject& pics = *layer.GetObject(layer.Add(otPictures));
  TMapMark& picture = *pics.Pictures()->GetMark(pics.Pictures()->Add());
  picture.AddFigure(ftTriangle, 0, 0, 9, 0, 4, 9, 0, 0, 0, 0xFF, 1);
  picture.Values().SetValue(1, "Triangle");
  pics.SetPosition(400, 0);
  pics.SetColor(0x00000000);
  TMapObjects& hidden = *page.GetLayer(page.AddLayer());
  hidden.Visible = 0;
  for (int i = 0; i < 2; ++i) hidden.GetObject(hidden.Add(otSymbol))->SetPosition(1000 + i * 100, 0);

  TMapCommLevels& levels = page.GetLevels();
  TMapComms& level = *levels.GetLevel(levels.Add());
  level.LevelValues().SetValue(1, "Power");
  level.AddUserParam("Voltage", ptInteger);
  TMapComm& a = *level.GetComm(level.Add(0));
  a.AddNode(5, 5);
  a.AddNode(100, 50);
  a.AddNode(200, 200);  // meets the symbol: bound below
  a.Color = 0x00FF0000;
  a.SetWidth(5);
  a.SetFillMarkIndex(1);
  a.SetOneWay(true);
  a.TextAttrs() = {0x00330033, 1, 0x06, 20};
  a.Values().SetValue(2, "Feeder");
  a.GetNode(0)->Flags() |= nfSource;
  a.GetNode(0)->ActiveColor = 0x0200FF00;
  a.GetNode(2)->Flags() |= nfBound;
  // The node at (200, 200) coincides with the symbol's position, so the symbol must already be
  // placed there when this runs.
  a.GetNode(2)->BindToObject();
  a.GetNode(2)->PassiveColor = 0x01000000;
  TMapComm& b = *level.GetComm(level.Add(0));
  b.AddNode(300, 300);
  b.AddNode(310, 300);
  b.SetMarkIndex(2);
  b.GetNode(1)->AddLink(0, 0, 2, lcAnd);
  a.GetNode(2)->AddLink(0, 1, 1, lcNop);
  b.States().AddState(true);
  b.GetNode(1)->Flags() |= nfSource;
  // This and the source flag are set between the two AddState calls, so moving either call changes
  // what the line looks like when that state is added.
  b.MarkIndex = 1;
  b.States().AddState(true);
  b.SetStatus(0);

  TMapComms& second = *levels.GetLevel(levels.Add());
  second.Visible = 0;
  second.Hidden = 1;
  TMapComm& c = *second.GetComm(second.Add(0));
  c.AddNode(-50, -50);
  c.AddNode(-60, -40);
  // A link across levels: from level 1 to node 1 of the first line in level 0.
  c.GetNode(0)->AddLink(0, 0, 1, lcOr);
  // The distinct non-zero values here and below make a dropped or swapped field visible after a
  // round trip.
  c.GetNode(1)->Unused = 77;
  c.Unused = 5;
  c.Unused2 = 6;

  pages.AddPage(700000000, 250);  // falls back to the small radius
  // Index 0 is the page filled above, provided the document started without pages.
  pages.SetCurrentPage(0);
}
}  // namespace testsupport
