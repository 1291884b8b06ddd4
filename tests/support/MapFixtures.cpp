#include "tests/support/MapFixtures.h"

#include <cstring>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

namespace testsupport {
BlockBuilder& BlockBuilder::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

BlockBuilder& BlockBuilder::U8(uint8_t v) {
  data_.push_back(v);
  return *this;
}

BlockBuilder& BlockBuilder::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}

BlockBuilder& BlockBuilder::Bytes(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

BlockBuilder& BlockBuilder::Str(const std::string& text) {
  U32(static_cast<uint32_t>(text.size() + 1));
  data_.insert(data_.end(), text.begin(), text.end());
  return U8(0);
}

BlockBuilder& BlockBuilder::Header(uint32_t tag, uint32_t size) { return U32(tag).U32(size); }

BlockBuilder& BlockBuilder::Begin(uint32_t tag) {
  open_.push_back(data_.size());
  return Header(tag, 0);
}

BlockBuilder& BlockBuilder::End() {
  const size_t at = open_.back();
  open_.pop_back();
  const uint32_t size = static_cast<uint32_t>(data_.size() - at - 8);
  for (int i = 0; i < 4; ++i) data_[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  return *this;
}

BlockBuilder& BlockBuilder::Param(int32_t id, uint32_t type, const std::string& name, const std::string& def) {
  Begin(0x10001).I32(id).U32(type).U8(0).Str(name);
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
        const bool none = link.Layer == -1 && link.Object == -1;
        if (!none && !node->GetMapObject())
          return ::testing::AssertionFailure() << "node " << where << " bound to missing object {" << link.Layer
                                               << ", " << link.Object << "}";
        for (int k = 0; k < node->GetLinksCount(); ++k) {
          const TMapCommLink* to = node->GetLink(k);
          const TMapComms* tl = levels.GetLevel(to->Level);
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
}  // namespace testsupport
