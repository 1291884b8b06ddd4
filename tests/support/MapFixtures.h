#pragma once
// Map blocks built in code, element round trips and the link invariant.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"

class TMapPage;
class TMapDocument;
class TMapObjects;
class TMapComms;
class TMapCommLevels;

namespace testsupport {
// Little-endian bytes of hand-made map blocks. Begin/End nest blocks and patch
// their sizes; Header writes a block header with any size, true or not.
class BlockBuilder {
 public:
  BlockBuilder& U32(uint32_t v);
  BlockBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  BlockBuilder& U8(uint8_t v);
  BlockBuilder& F32(float v);
  BlockBuilder& Bytes(const std::vector<uint8_t>& bytes);
  // A map string: count with the zero byte, the bytes, the zero.
  BlockBuilder& Str(const std::string& text);
  BlockBuilder& Header(uint32_t tag, uint32_t size);
  BlockBuilder& Begin(uint32_t tag);
  BlockBuilder& End();
  // One parameter definition block.
  BlockBuilder& Param(int32_t id, uint32_t type, const std::string& name, const std::string& def = "");

  const std::vector<uint8_t>& Data() const { return data_; }
  size_t Size() const { return data_.size(); }
  // A memory stream holding the bytes, positioned at 0.
  void Into(vcl::TMemoryStream& s) const;

 private:
  std::vector<uint8_t> data_;
  std::vector<size_t> open_;
};

// The bytes an element writes at position 0 of a fresh stream.
template <class T>
std::vector<uint8_t> Written(const T& element) {
  vcl::TMemoryStream s;
  element.SaveToStream(s, 0);
  return s.Bytes();
}

// Reads bytes into an element at position 0; returns the position it ended at.
template <class T>
int64_t ReadInto(T& element, const std::vector<uint8_t>& bytes) {
  vcl::TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return element.LoadFromStream(s, 0);
}

// Every node link of the page names an existing node, and every object link
// of a node names an existing object or is {-1, -1}.
::testing::AssertionResult LinksValid(TMapPage& page);

// Writers of the blocks the model only reads, over the model's own element
// writers: a layer, a line level, a level list, a page and a whole document.
void WriteLayer(vcl::TStream& s, TMapObjects& layer);
void WriteLevel(vcl::TStream& s, TMapComms& level);
void WriteLevels(vcl::TStream& s, TMapCommLevels& levels);
void WritePage(vcl::TStream& s, TMapPage& page);
// A container file of the document: header, the document's blocks in reading
// order, the block that version 4 adds and, from version 3, a script block
// (a small project when none is given).
std::vector<uint8_t> WriteDocument(TMapDocument& doc, uint32_t version = 3,
                                   const std::vector<uint8_t>& scriptBlock = {});
// Fills a new document with pages, layers, objects of every kind, marks,
// object and line types, levels, lines, nodes, links and states.
void FillSampleDocument(TMapDocument& doc);
}  // namespace testsupport
