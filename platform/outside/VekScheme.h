#pragma once
// The ".vek" scheme file of the document-control stand-in: a text file
// (UTF-8) naming the document and, on pages, objects with their rectangles,
// texts and optional links. Files are hostile input: every size is bounded.
//
//   VEK 1
//   NAME <document name>
//   PAGE <page name>
//   OBJECT <left>;<top>;<right>;<bottom>;<name>;<text>[;<link>]
//
// A link is "file#page", "file" or "#page" (a page of the same scheme).
// Blank lines and lines starting with "#" are skipped; unknown keywords are
// ignored so newer files still open.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"

namespace outside {
struct TVekSchemeObject {
  AnsiString Name;
  AnsiString Text;
  AnsiString Link;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TVekSchemePage {
  AnsiString Name;
  std::vector<TVekSchemeObject> Objects;
};

struct TVekScheme {
  AnsiString Name;
  std::vector<TVekSchemePage> Pages;
};

// Bounds every reader keeps to, whatever the file says.
struct TVekLimits {
  static constexpr uint64_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxPages = 256;
  static constexpr size_t kMaxObjectsPerPage = 4096;
  static constexpr size_t kMaxObjects = 65536;
  static constexpr int32_t kMaxCoord = 1000000;
};

enum class TVekReadStatus { Read, CannotOpen, UnknownFormat, TooLarge };

// Parses the text of a scheme; texts are converted to Windows-1251.
TVekReadStatus ParseVekScheme(std::string_view text, TVekScheme& out);
// Reads the file at a system (Windows-1251) path.
TVekReadStatus ReadVekScheme(const AnsiString& path, TVekScheme& out);
}  // namespace outside
