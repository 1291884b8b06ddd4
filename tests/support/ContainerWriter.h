#pragma once
// Builds container files in memory for the tests: the 12-byte header, blocks
// whose payload size is patched in when the block is closed, nested blocks,
// and raw bytes for damaged or hostile files. The script block writers below
// sit on the generic block API; map blocks can be added the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Classes.h"

namespace testsupport {
constexpr uint32_t kContainerMagic = 0x7A736D20;

class ContainerWriter {
 public:
  // An empty writer: no header (for files that are no container file).
  ContainerWriter() = default;

  // The file header: magic, version and a value that readers ignore.
  ContainerWriter& Header(uint32_t version = 3, uint32_t magic = kContainerMagic, uint32_t ignored = 0);

  ContainerWriter& U8(uint8_t v);
  ContainerWriter& U32(uint32_t v);
  ContainerWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ContainerWriter& Raw(std::string_view bytes);
  ContainerWriter& Raw(const std::vector<uint8_t>& bytes);
  // Script-block string: u32 byte count, then the bytes.
  ContainerWriter& String(std::string_view bytes) { return U32(static_cast<uint32_t>(bytes.size())).Raw(bytes); }
  // Map-block string: u32 count including a terminating zero, then the bytes and the zero.
  ContainerWriter& ZString(std::string_view bytes);

  // Opens a block: its tag and a size to be patched by End.
  ContainerWriter& Begin(uint32_t tag);
  // Closes the innermost block, patching its size to what was written.
  ContainerWriter& End();
  // Closes the innermost block with a declared size of the caller's choice.
  ContainerWriter& EndWithSize(uint32_t size);
  // Closes every open block, as End or with one declared size.
  ContainerWriter& EndAll();
  ContainerWriter& EndAllWithSize(uint32_t size);
  // A whole block with a header and a given payload.
  ContainerWriter& Block(uint32_t tag, std::string_view payload);

  // Position where the next byte goes.
  size_t Size() const { return bytes_.size(); }
  // Overwrites a u32 already written (for hand-made damage).
  ContainerWriter& PatchU32(size_t at, uint32_t v);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }
  void CopyTo(vcl::TMemoryStream& s) const;
  void SaveToFile(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> open_;
};

// Script block tags.
namespace tags {
constexpr uint32_t kFunctionV1 = 0x80010001;
constexpr uint32_t kFunctionV2 = 0x80010002;
constexpr uint32_t kFunctionList = 0x80020001;
constexpr uint32_t kMenuItem = 0x80030001;
constexpr uint32_t kMenu = 0x80040001;
constexpr uint32_t kMenuList = 0x80050001;
constexpr uint32_t kProjectV1 = 0x80060001;
constexpr uint32_t kProjectV2 = 0x80060002;
constexpr uint32_t kFormV1 = 0x80070001;
constexpr uint32_t kFormV2 = 0x80070002;
constexpr uint32_t kFormList = 0x80080001;
}  // namespace tags

// The byte scrambling of stored bodies and form code, written independently
// of the runtime's so that the tests check one against the other.
std::string ScrambleForFile(std::string_view text);

struct MenuItemBlock {
  std::string Caption{};
  std::string ShortCut{};
  std::string Function{};
  std::string Name{};
  // 256 colours in file order (x outer, y inner), or empty for no glyph.
  std::vector<uint32_t> Glyph{};
  std::vector<MenuItemBlock> Children{};
  uint32_t Reserved = 0;
  // Extra bytes after the fields, inside the block.
  std::string Trailing{};
};

struct MenuBlock {
  std::string Name{};
  std::vector<MenuItemBlock> Items{};
};

struct FunctionBlock {
  std::string Name{};
  std::string Params{};
  std::string Body{};
  int Version = 1;  // 2: Body stored scrambled
};

struct FunctionListBlock {
  uint32_t Language = 0;
  std::vector<FunctionBlock> Functions{};
};

struct FormBlock {
  uint32_t Kind = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 100;
  int32_t Height = 100;
  std::string Name{};
  std::string Caption{};
  std::string Code{};
  int Version = 1;  // 2: Code stored scrambled
};

struct ProjectBlock {
  int Version = 2;  // 1: no form list is written
  std::vector<MenuBlock> Menus{};
  FunctionListBlock Functions;
  std::vector<FormBlock> Forms{};
};

void WriteMenuItem(ContainerWriter& w, const MenuItemBlock& item);
void WriteMenu(ContainerWriter& w, const MenuBlock& menu);
void WriteMenuList(ContainerWriter& w, const std::vector<MenuBlock>& menus);
void WriteFunction(ContainerWriter& w, const FunctionBlock& f);
void WriteFunctionList(ContainerWriter& w, const FunctionListBlock& list);
void WriteForm(ContainerWriter& w, const FormBlock& form);
void WriteFormList(ContainerWriter& w, const std::vector<FormBlock>& forms);
void WriteProject(ContainerWriter& w, const ProjectBlock& project);

// A whole container file (version 3) holding only the project block.
ContainerWriter ProjectFile(const ProjectBlock& project, uint32_t version = 3);
}  // namespace testsupport
