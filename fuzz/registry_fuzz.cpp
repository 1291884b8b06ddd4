// Registry files from anywhere (the .reg text the registry is kept in): any
// text parses without a crash or hang, and a saved registry reads back as
// itself, so a save never turns one value into another.
#include <cstdlib>
#include <cstdio>

#include "fuzz/FuzzInput.h"
#include "platform/win/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win::TRegTree tree;
  win::ParseRegText(fuzz::Text(data, size), tree);
  std::string saved = win::FormatRegText(tree);
  win::TRegTree again;
  win::ParseRegText(saved, again);
  std::string resaved = win::FormatRegText(again);
  if (resaved != saved) {
    fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", saved.c_str(), resaved.c_str());
    abort();
  }
  return 0;
}
