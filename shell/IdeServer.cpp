#include "shell/IdeServer.h"

#include <memory>

#include "platform/vcl/Classes.h"
#include "runtime/project/ScriptBlocks.h"

bool HoldsScriptProject(const AnsiString& path) {
  constexpr int64_t kFileHeaderSize = 12;
  std::unique_ptr<vcl::TFileStream> file;
  try {
    file = std::make_unique<vcl::TFileStream>(path, vcl::fmOpenRead);
  } catch (const vcl::Exception&) {
    return false;
  }
  int64_t size = scriptblocks::StreamEnd(*file);
  // The walk moves on by at least a header each step and ends where none fits.
  for (int64_t pos = kFileHeaderSize; pos <= size - scriptblocks::kHeaderSize;) {
    scriptblocks::TBlockReader block(*file, pos, size);
    if (block.Tag() == scriptblocks::kProjectV1 || block.Tag() == scriptblocks::kProjectV2) return true;
    if ((block.Tag() & scriptblocks::kKindMask) == scriptblocks::kProjectKind) return false;
    pos = block.End();
  }
  return false;
}
