#pragma once
// Which installed font files stand in for a Windows face name.
#include <string>
#include <string_view>

namespace gdi {
struct TFaceFiles {
  const char* Regular;
  const char* Bold;
  const char* Italic;
  const char* BoldItalic;
};

// Unknown names get the sans-serif family, as Windows falls back to its
// default face. Names compare without regard to case.
const TFaceFiles& FaceFilesFor(std::string_view face);
}  // namespace gdi
