/*
 * Resolves a Windows face name to one of three DejaVu families, each a set of file names for
 * regular, bold, italic and bold italic. FaceFilesFor walks a constant table in order and hands
 * back the family of the first name that matches, or the sans family. The result refers to
 * constants that live for the whole run, so callers may keep the reference.
 */
#include "platform/gdi/FontFaces.h"

#include <array>

#include "platform/text/Ansi.h"

namespace gdi {
namespace {
constexpr TFaceFiles kSans{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf"};
constexpr TFaceFiles kSerif{"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
                            "DejaVuSerif-BoldItalic.ttf"};
constexpr TFaceFiles kMono{"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                           "DejaVuSansMono-BoldOblique.ttf"};

// Many names share a family, so an entry points at it rather than holding a copy.
struct FaceName {
  const char* Name;
  const TFaceFiles* Files;
};

// Names match as a whole, so a variant such as Arial Cyr needs its own entry beside Arial.
constexpr std::array kFaces{
    FaceName{"MS Sans Serif", &kSans},      FaceName{"Microsoft Sans Serif", &kSans},
    FaceName{"MS Shell Dlg", &kSans},       FaceName{"MS Shell Dlg 2", &kSans},
    FaceName{"System", &kSans},             FaceName{"Small Fonts", &kSans},
    FaceName{"Arial", &kSans},              FaceName{"Arial Cyr", &kSans},
    FaceName{"Tahoma", &kSans},             FaceName{"Verdana", &kSans},
    FaceName{"Segoe UI", &kSans},           FaceName{"Calibri", &kSans},
    FaceName{"Trebuchet MS", &kSans},       FaceName{"Helvetica", &kSans},
    FaceName{"DejaVu Sans", &kSans},        FaceName{"Times New Roman", &kSerif},
    FaceName{"Times New Roman Cyr", &kSerif}, FaceName{"Times", &kSerif},
    FaceName{"MS Serif", &kSerif},          FaceName{"Georgia", &kSerif},
    FaceName{"Cambria", &kSerif},           FaceName{"Garamond", &kSerif},
    FaceName{"Book Antiqua", &kSerif},      FaceName{"Palatino Linotype", &kSerif},
    FaceName{"DejaVu Serif", &kSerif},      FaceName{"Courier New", &kMono},
    FaceName{"Courier New Cyr", &kMono},    FaceName{"Courier", &kMono},
    FaceName{"Lucida Console", &kMono},     FaceName{"Consolas", &kMono},
    FaceName{"Fixedsys", &kMono},           FaceName{"Terminal", &kMono},
    FaceName{"DejaVu Sans Mono", &kMono},
};
}  // namespace

const TFaceFiles& FaceFilesFor(std::string_view face) {
  for (const auto& f : kFaces)
    if (text::AnsiSameText(face, f.Name)) return *f.Files;
  // An empty name ends here too, so the caller gets a family in every case.
  return kSans;
}
}  // namespace gdi
