// Writes the example script projects and the schemes they open into a folder:
//   nuvo_examples <folder>
// <folder>/jscript/Example.zsm and <folder>/vbscript/Example.zsm, each beside
// example.vek, second.vek and logo.txt; prints the JScript project's path.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "examples/ExampleProjects.h"

namespace {
// Binary mode keeps the line ends as the single "\n" of the scheme texts; a failed open or write
// gives false.
bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: nuvo_examples <folder>\n";
    return 2;
  }
  std::error_code ec;
  std::string jscript;
  for (const char* language : {"jscript", "vbscript"}) {
    std::filesystem::path folder = std::filesystem::absolute(argv[1], ec) / language;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::cerr << "cannot create " << folder << ": " << ec.message() << "\n";
      return 1;
    }
    std::string prefix = folder.string() + "/";
    // Packed from the example's folder, as a user packs a project of their own.
    std::string project;
    try {
      project = projectpack::WriteProjectFile(examples::ExampleProject(language, prefix));
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    bool ok = WriteText(folder / "example.vek", examples::ExampleScheme()) &&
              WriteText(folder / "second.vek", examples::SecondScheme()) &&
              WriteText(folder / "logo.txt", "Nuvo example blob\n") &&
              WriteText(folder / "Example.zsm", project);
    if (!ok) {
      std::cerr << "cannot write the examples into " << folder << "\n";
      return 1;
    }
    if (jscript.empty()) jscript = prefix + "Example.zsm";
  }
  std::cout << jscript << "\n";
  return 0;
}
