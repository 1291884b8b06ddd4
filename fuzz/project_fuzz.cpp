// Script project files from anywhere, through the loader's own path: the file
// is opened and walked block by block, then every function's source is built
// in both languages as a script run would. Nothing may crash, hang or take
// more memory than the file promises.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/project/MapScriptData.h"

namespace {
std::string& ProjectDir() {
  static std::string dir;
  return dir;
}

std::string& ProjectPath() {
  static std::string path;
  return path;
}

void RemoveFiles() {
  unlink(ProjectPath().c_str());
  rmdir(ProjectDir().c_str());
}

void Walk(const TMapMenuItem* item, int depth) {
  if (!item || depth > 100000) return;
  for (int i = 0; i < item->GetCount(); ++i) Walk(item->GetItem(i), depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/nuvo-fuzz-project-XXXXXX";
  if (!mkdtemp(dir)) abort();
  ProjectDir() = dir;
  ProjectPath() = ProjectDir() + "/project.zss";
  atexit(RemoveFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(ProjectPath().c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  TMapScriptData project;
  int status = project.LoadProjectFile(ProjectPath());
  if (status < TMapScriptData::kLoaded || status > TMapScriptData::kUnsupportedVersion) abort();
  TMapFunctions& functions = *project.Functions();
  (void)functions.LanguageName();
  for (int i = 0; i < functions.GetCount(); ++i)
    for (int32_t language : {0, 1, functions.Language}) (void)functions.GetFunction(i)->BuildSource(language);
  TMapMenus& menus = *project.Menus();
  for (int m = 0; m < menus.GetCount(); ++m)
    for (int i = 0; i < menus.GetMenu(m)->GetCount(); ++i) Walk(menus.GetMenu(m)->GetItem(i), 0);
  return 0;
}
