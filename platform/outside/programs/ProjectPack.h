#pragma once
// The script IDE's project files as a folder a user can write by hand: one
// text file per function, the form texts and HTML pages as files, menu glyphs
// as PNG, and a manifest "project.txt" for the rest. The IDE writes project
// files, the programs only read them, so this is a writer and reader of its
// own, not the runtime's.
//
// Folder layout (text files in UTF-8, the project file holds Windows-1251):
//   project.txt            the manifest (see ProjectPack.cpp for its grammar)
//   functions/<name>.js    (or .vbs) a first comment line "Params: a, b", then the body
//   forms/<name>.txt       form text (kind 2) or plain text; forms/<name>.html for kind 1
//   glyphs/<menu>-<n>.png  16 x 16 menu item pictures
//   document.bin           only for a document part other than the plain one of "DocType"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace projectpack {
// Texts below are Windows-1251, as they are stored.
struct MenuItem {
  uint32_t Reserved = 0;
  std::string Caption{};
  std::string ShortCut{};
  std::string Function{};
  std::string Name{};
  // 256 colours (0x00BBGGRR) in file order, x outer and y inner; empty: no glyph.
  std::vector<uint32_t> Glyph{};
  std::vector<MenuItem> Children{};
};

struct Menu {
  std::string Name{};
  std::vector<MenuItem> Items{};
};

struct Function {
  std::string Name{};
  std::string Params{};
  std::string Body{};
  bool Scrambled = false;
};

struct Form {
  uint32_t Kind = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Name{};
  std::string Caption{};
  std::string Code{};
  bool Scrambled = false;
};

struct Project {
  uint32_t ContainerVersion = 3;
  uint32_t HeaderWord = 0;
  // The document in front of the script block: the plain one that only says
  // its type, or (KeepDocument) the raw blocks of Document as they were.
  std::string DocType = "NUVO";
  bool KeepDocument = false;
  std::string Document{};
  // Bytes after the script block, kept as they were.
  std::string Tail{};
  int Version = 2;  // 1: a project without forms
  uint32_t Language = 0;  // 0 JScript, 1 VBScript
  std::vector<Menu> Menus{};
  std::vector<Function> Functions{};
  std::vector<Form> Forms{};
};

// The whole project file.
std::string WriteProjectFile(const Project& project);
// Reads a project file; false with the reason when it is none, or when it
// holds what the writer above would not write again byte for byte.
bool ReadProjectFile(std::string_view bytes, Project& out, std::string& why);

// Folder -> project; false with the reason ("project.txt:12: ...").
bool ReadFolder(const std::string& folder, Project& out, std::string& why);
// Project -> folder (created; files of an earlier unpack are replaced).
bool WriteFolder(const Project& project, const std::string& folder, std::string& why);

// The IDE's two commands. Unpack checks that packing the folder again gives
// the same bytes, and says so when it cannot.
bool PackFolder(const std::string& folder, const std::string& file, std::string& why);
bool UnpackFile(const std::string& file, const std::string& folder, std::string& why);
}  // namespace projectpack
