// The IDE stand-in's readers of outside input: a project file to unpack
// (first byte even) and a project folder's manifest to pack (first byte odd).
// A file the reader takes must come out again byte for byte.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/outside/programs/ProjectPack.h"

namespace {
std::string& Folder() {
  static std::string dir;
  return dir;
}

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/nuvo-fuzz-pack-XXXXXX";
  if (!mkdtemp(dir)) abort();
  Folder() = dir;
  atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest = fuzz::Text(data + 1, size - 1);
  projectpack::Project p;
  std::string why;
  if (data[0] % 2 == 0) {
    if (projectpack::ReadProjectFile(rest, p, why) && projectpack::WriteProjectFile(p) != rest) abort();
    return 0;
  }
  std::string manifest = Folder() + "/project.txt";
  FILE* f = fopen(manifest.c_str(), "wb");
  if (!f || fwrite(rest.data(), 1, rest.size(), f) != rest.size() || fclose(f) != 0) abort();
  if (projectpack::ReadFolder(Folder(), p, why)) (void)projectpack::WriteProjectFile(p);
  return 0;
}
