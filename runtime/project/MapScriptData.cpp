/*
 * Loads a script project from a container file into three long-lived holders: menus, functions and
 * forms. LoadProjectFile checks the 12-byte file header, then walks the top-level blocks until one
 * is of the project kind and hands it to ReadBlock, which LoadFromStream also uses for a block at
 * a known position. ReadBlock empties the holders and refills them in stored order, each section
 * starting where the previous one ended. The diagnostic switch and the message hook are shared by
 * the whole process, not kept per project.
 */
#include "runtime/project/MapScriptData.h"

#include <algorithm>

#include "platform/vcl/Application.h"
#include "platform/vcl/SysUtils.h"
#include "runtime/project/ScriptBlocks.h"

using scriptblocks::TBlockReader;

namespace {
constexpr uint32_t kContainerMagic = 0x7A736D20;
constexpr int32_t kFirstScriptVersion = 3;
constexpr int64_t kFileHeaderSize = 12;

bool diagnostics = false;

void ShowDiagnostic(const AnsiString& text) { vcl::ShowMessage(text); }

// A local static is built on first use, so the hook is ready even when another file's static
// initializer asks for it.
TScriptDataMessageHook& MessageHook() {
  static TScriptDataMessageHook hook = ShowDiagnostic;
  return hook;
}

const char* StatusMessage(int status) {
  switch (status) {
    case TMapScriptData::kCannotOpen:  // "Ошибка открытия файла"
      return "\xCE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xF4\xE0\xE9\xEB\xE0";
    case TMapScriptData::kUnknownFormat:  // "Неизвестный формат файла"
      return "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0";
    case TMapScriptData::kUnsupportedVersion:  // "Неподдерживаемая версия файла"
      return "\xCD\xE5\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xEC\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF "
             "\xF4\xE0\xE9\xEB\xE0";
    default: return "";
  }
}

// A file too short for a field leaves it 0, which no check accepts.
struct TFileHeader {
  uint32_t Magic = 0;
  int32_t Version = 0;
};

// Assembles both fields from little-endian bytes, whatever the host's byte order. A 6-byte file
// yields its Magic but keeps Version 0, so a matching magic then ends as an unsupported version.
TFileHeader ReadFileHeader(vcl::TStream& s, int64_t size) {
  TFileHeader h;
  uint8_t b[8] = {};
  s.SetPosition(0);
  int64_t got = s.Read(b, std::min<int64_t>(size, 8));
  auto u32 = [&](int i) {
    return static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8 |
           static_cast<uint32_t>(b[i + 2]) << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
  };
  if (got >= 4) h.Magic = u32(0);
  if (got >= 8) h.Version = static_cast<int32_t>(u32(4));
  return h;
}
}  // namespace

void SetScriptDataDiagnostics(bool on) { diagnostics = on; }
bool ScriptDataDiagnostics() { return diagnostics; }
void SetScriptDataMessageHook(TScriptDataMessageHook hook) {
  MessageHook() = hook ? std::move(hook) : TScriptDataMessageHook(ShowDiagnostic);
}

TMapScriptData::TMapScriptData()
    : menus_(com::MakeCom<TMapMenus>()),
      functions_(std::make_unique<TMapFunctions>()),
      forms_(com::MakeCom<TMapForms>()) {}

// Releases in declaration order; without these lines the members would go in reverse, forms first.
TMapScriptData::~TMapScriptData() {
  menus_.Reset();
  functions_.reset();
  forms_.Reset();
}

int TMapScriptData::Fail(int status) const {
  if (diagnostics && MessageHook()) MessageHook()(StatusMessage(status));
  return status;
}

int TMapScriptData::LoadProjectFile(const AnsiString& path) {
  std::unique_ptr<vcl::TFileStream> file;
  try {
    file = std::make_unique<vcl::TFileStream>(path, vcl::fmOpenRead);
  } catch (const vcl::Exception&) {
    return Fail(kCannotOpen);
  }
  int64_t size = scriptblocks::StreamEnd(*file);
  TFileHeader header = ReadFileHeader(*file, size);
  if (header.Magic != kContainerMagic) return Fail(kUnknownFormat);
  if (header.Version < kFirstScriptVersion) return Fail(kUnsupportedVersion);
  // Every block moves the walk on by at least its header, and the walk ends
  // where a whole header no longer fits, so it always comes to an end.
  for (int64_t pos = kFileHeaderSize; pos <= size - scriptblocks::kHeaderSize;) {
    TBlockReader block(*file, pos, size);
    // The mask drops the version half: 0x80060001 and 0x80060002 both give 0x80060000. ReadBlock
    // then decides whether it knows the version.
    if ((block.Tag() & scriptblocks::kKindMask) == scriptblocks::kProjectKind) {
      ReadBlock(*file, pos, size);
      break;
    }
    // Skips a foreign block by its declared size alone: one at 12 with size 20 puts the next at
    // 40.
    pos = block.End();
  }
  return kLoaded;
}

int64_t TMapScriptData::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapScriptData::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  TBlockReader block(s, start, limit);
  bool withForms = block.Tag() == scriptblocks::kProjectV2;
  if (block.Tag() != scriptblocks::kProjectV1 && !withForms) return block.Finish();
  // Clearing waits until the tag is accepted, so an unknown block leaves the project untouched. A
  // V1 block has no forms section and so leaves the forms empty.
  menus_->Clear();
  functions_->Clear();
  forms_->Clear();
  block.SetPosition(menus_->ReadBlock(s, block.Position(), block.Bound()));
  block.SetPosition(functions_->ReadBlock(s, block.Position(), block.Bound()));
  // The forms come last, so their end position is not needed: Finish seeks to the end of the whole
  // block.
  if (withForms) forms_->ReadBlock(s, block.Position(), block.Bound());
  return block.Finish();
}
