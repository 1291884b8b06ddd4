/*
 * Keeps named script functions, turns one into source text for its language and restores the list
 * from tagged blocks in a stream. The list's ReadBlock walks nested blocks and gives each new
 * function the current position and bound. The position that function returns is where the next
 * one starts. Names are kept unique by Add alone; reading does not compare them.
 */
#include "runtime/project/MapFunctions.h"

#include "runtime/project/ScriptBlocks.h"

using scriptblocks::TBlockReader;

AnsiString TMapFunction::BuildSource(int32_t language) const {
  switch (language) {
    case 0: return "function " + Name + "(" + Params + ")\r\n{\r\n" + Body + "\r\n}\r\n";
    case 1: return "Function " + Name + "(" + Params + ")\r\n \r\n" + Body + "\r\nEnd Function\r\n";
    default: return {};
  }
}

int64_t TMapFunction::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapFunction::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  TBlockReader block(s, start, limit);
  bool scrambled = block.Tag() == scriptblocks::kFunctionV2;
  // A block with any other tag leaves all three fields as they were.
  if (block.Tag() != scriptblocks::kFunctionV1 && !scrambled) return block.Finish();
  block.String(Name);
  block.String(Params);
  std::string body;
  if (!block.StoredBytes(body)) return block.Finish();
  if (scrambled)
    ScrambleText(reinterpret_cast<uint8_t*>(body.data()), body.size(), TScrambleDirection::Unscramble);
  // The cut comes after unscrambling, because a zero among scrambled bytes says nothing about
  // where the text ends.
  Body = TBlockReader::CutAtZero(std::move(body));
  return block.Finish();
}

int TMapFunctions::Add(const AnsiString& name) {
  if (IndexOf(name) >= 0) return -1;
  functions_.push_back(std::make_unique<TMapFunction>(name));
  return GetCount() - 1;
}

TMapFunction* TMapFunctions::GetFunction(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return functions_[static_cast<size_t>(index)].get();
}

void TMapFunctions::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  functions_.erase(functions_.begin() + index);
}

int TMapFunctions::IndexOf(const AnsiString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (functions_[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

AnsiString TMapFunctions::LanguageName() const { return Language == 1 ? "VBScript" : "JScript"; }

int64_t TMapFunctions::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapFunctions::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  Clear();
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kFunctionList) return block.Finish();
  uint32_t language = static_cast<uint32_t>(Language);
  // Language changes only when the number could be read, so a block cut short keeps the former
  // value.
  if (block.U32(language)) Language = static_cast<int32_t>(language);
  uint32_t count = 0;
  block.U32(count);
  // The count is only believed as far as whole block headers follow.
  for (uint32_t i = 0; i < count && block.RoomForBlock(); ++i) {
    auto& f = functions_.emplace_back(std::make_unique<TMapFunction>());
    // The child may read up to this block's bound and no further; its answer becomes the start of
    // the next child.
    block.SetPosition(f->ReadBlock(s, block.Position(), block.Bound()));
  }
  return block.Finish();
}
