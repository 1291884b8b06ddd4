/*
 * Builds container bytes in a growing vector and turns descriptions of script projects into nested
 * blocks. Begin writes a tag and a zero size and remembers the block's start on a stack; End takes
 * the innermost start and patches the real size in, so blocks must close in reverse order of
 * opening. The script writers are layered on this: a project writes its lists, a list writes its
 * count and then its elements. CopyTo and SaveToFile write the bytes as they stand and close no
 * open block.
 */
#include "tests/support/ContainerWriter.h"

#include <stdexcept>

namespace testsupport {
ContainerWriter& ContainerWriter::Header(uint32_t version, uint32_t magic, uint32_t ignored) {
  return U32(magic).U32(version).U32(ignored);
}

ContainerWriter& ContainerWriter::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

// Writes the low byte first whatever the machine's byte order: 0x7A736D20 becomes 20 6D 73 7A.
ContainerWriter& ContainerWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

ContainerWriter& ContainerWriter::Raw(std::string_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ContainerWriter& ContainerWriter::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// "ab" is stored as the count 3, then a, b and a zero; an empty text still has count 1 and its
// zero.
ContainerWriter& ContainerWriter::ZString(std::string_view bytes) {
  return U32(static_cast<uint32_t>(bytes.size() + 1)).Raw(bytes).U8(0);
}

ContainerWriter& ContainerWriter::Begin(uint32_t tag) {
  open_.push_back(bytes_.size());
  return U32(tag).U32(0);
}

ContainerWriter& ContainerWriter::End() {
  if (open_.empty()) throw std::logic_error("End without Begin");
  size_t start = open_.back();
  // The 8 bytes of tag and size do not count. A block opened at 12 with 5 payload bytes ends at
  // 25, and 25 - 12 - 8 = 5. A nested block counts in its parent with its own 8 bytes included.
  return EndWithSize(static_cast<uint32_t>(bytes_.size() - start - 8));
}

// The size is written unchecked, so it may differ from the payload; the size field sits 4 bytes
// after the block's start, behind the tag.
ContainerWriter& ContainerWriter::EndWithSize(uint32_t size) {
  if (open_.empty()) throw std::logic_error("End without Begin");
  size_t start = open_.back();
  open_.pop_back();
  return PatchU32(start + 4, size);
}

ContainerWriter& ContainerWriter::EndAll() {
  while (!open_.empty()) End();
  return *this;
}

ContainerWriter& ContainerWriter::EndAllWithSize(uint32_t size) {
  while (!open_.empty()) EndWithSize(size);
  return *this;
}

ContainerWriter& ContainerWriter::Block(uint32_t tag, std::string_view payload) {
  return Begin(tag).Raw(payload).End();
}

ContainerWriter& ContainerWriter::PatchU32(size_t at, uint32_t v) {
  // The last position accepted is Size() - 4; patching never makes the buffer longer.
  if (at + 4 > bytes_.size()) throw std::out_of_range("patch past the end");
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return *this;
}

void ContainerWriter::CopyTo(vcl::TMemoryStream& s) const {
  s.Clear();
  s.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  // Rewinds the stream so that a reader starts at the first byte and not behind the last.
  s.SetPosition(0);
}

void ContainerWriter::SaveToFile(const std::string& path) const {
  vcl::TMemoryStream s;
  CopyTo(s);
  s.SaveToFile(path);
}

std::string ScrambleForFile(std::string_view text) {
  std::string out(text);
  // Adds each byte's position to it, modulo 256: "aaa" becomes "abc", and the byte at 256 is
  // unchanged again. The sum can wrap to a zero byte, which is harmless because the script strings
  // carry a count.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) + i % 256);
  return out;
}

void WriteMenuItem(ContainerWriter& w, const MenuItemBlock& item) {
  w.Begin(tags::kMenuItem).U32(item.Reserved);
  w.String(item.Caption).String(item.ShortCut).String(item.Function).String(item.Name);
  w.U8(item.Glyph.empty() ? 0 : 1);
  // The colours go out without a count, so the flag before them stands for the full 256 that
  // MenuItemBlock asks for.
  for (uint32_t c : item.Glyph) w.U32(c);
  w.U32(static_cast<uint32_t>(item.Children.size()));
  for (const auto& child : item.Children) WriteMenuItem(w, child);
  // Trailing is written before End and so counts in the block's size; a reader can skip it by that
  // size.
  w.Raw(item.Trailing).End();
}

void WriteMenu(ContainerWriter& w, const MenuBlock& menu) {
  w.Begin(tags::kMenu).String(menu.Name).U32(static_cast<uint32_t>(menu.Items.size()));
  for (const auto& item : menu.Items) WriteMenuItem(w, item);
  w.End();
}

void WriteMenuList(ContainerWriter& w, const std::vector<MenuBlock>& menus) {
  w.Begin(tags::kMenuList).U32(static_cast<uint32_t>(menus.size()));
  for (const auto& menu : menus) WriteMenu(w, menu);
  w.End();
}

void WriteFunction(ContainerWriter& w, const FunctionBlock& f) {
  // Just version 2 selects the other tag and the scrambled body; any other number is written as
  // version 1. Name and parameters stay plain in both.
  bool scrambled = f.Version == 2;
  w.Begin(scrambled ? tags::kFunctionV2 : tags::kFunctionV1).String(f.Name).String(f.Params);
  w.String(scrambled ? ScrambleForFile(f.Body) : f.Body).End();
}

void WriteFunctionList(ContainerWriter& w, const FunctionListBlock& list) {
  w.Begin(tags::kFunctionList).U32(list.Language).U32(static_cast<uint32_t>(list.Functions.size()));
  for (const auto& f : list.Functions) WriteFunction(w, f);
  w.End();
}

void WriteForm(ContainerWriter& w, const FormBlock& form) {
  bool scrambled = form.Version == 2;
  w.Begin(scrambled ? tags::kFormV2 : tags::kFormV1).U32(form.Kind);
  w.I32(form.Left).I32(form.Top).I32(form.Width).I32(form.Height);
  w.String(form.Name).String(form.Caption).String(scrambled ? ScrambleForFile(form.Code) : form.Code).End();
}

void WriteFormList(ContainerWriter& w, const std::vector<FormBlock>& forms) {
  w.Begin(tags::kFormList).U32(static_cast<uint32_t>(forms.size()));
  for (const auto& form : forms) WriteForm(w, form);
  w.End();
}

void WriteProject(ContainerWriter& w, const ProjectBlock& project) {
  bool withForms = project.Version != 1;
  w.Begin(withForms ? tags::kProjectV2 : tags::kProjectV1);
  WriteMenuList(w, project.Menus);
  WriteFunctionList(w, project.Functions);
  // An empty form list is still written, as a block with count 0; only version 1 leaves the block
  // out.
  if (withForms) WriteFormList(w, project.Forms);
  w.End();
}

// The version argument goes into the file header and is independent of project.Version, which
// selects the tag of the project block.
ContainerWriter ProjectFile(const ProjectBlock& project, uint32_t version) {
  ContainerWriter w;
  w.Header(version);
  WriteProject(w, project);
  return w;
}
}  // namespace testsupport
