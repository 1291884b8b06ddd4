/*
 * Loads the stored PNG, counts the pixels whose worst channel difference exceeds the tolerance,
 * and answers with an empty string or a sentence naming the pictures it wrote. Update mode is
 * checked before anything is loaded, so nothing is compared then. A reference that cannot be
 * loaded, a different size and too many differing pixels all save the actual picture for
 * inspection.
 */
#include "tests/support/Screenshot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"

namespace testsupport {
namespace {
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Keeps just the stem of the reference: "runtime/forms/screenshots/x.png" with ".diff.png" becomes
// "x.diff.png" in a folder under the system temp folder. References with the same file name
// therefore share their output files.
std::string OutputPath(const std::string& reference, const std::string& suffix) {
  std::filesystem::path name = std::filesystem::path(reference).stem();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "nuvo-screenshots";
  std::filesystem::create_directories(dir);
  return (dir / (name.string() + suffix)).string();
}
}  // namespace

std::string CompareScreenshot(const vcl::TBitmap& picture, const std::string& reference,
                              ScreenshotTolerance tolerance) {
  std::string path = std::string(NUVO_TESTS_DIR) + "/" + reference;
  if (std::getenv("NUVO_UPDATE_SCREENSHOTS")) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    vcl::SavePngFile(picture, path);
    return {};
  }
  vcl::TBitmap expected;
  try {
    vcl::TFileStream in(path, vcl::fmOpenRead);
    vcl::LoadPng(in, expected);
  } catch (const std::exception& e) {
    std::string actual = OutputPath(reference, ".actual.png");
    vcl::SavePngFile(picture, actual);
    return "no reference " + path + " (" + e.what() + "); the picture is in " + actual;
  }
  std::ostringstream why;
  if (expected.Width() != picture.Width() || expected.Height() != picture.Height()) {
    why << "size " << picture.Width() << "x" << picture.Height() << ", reference " << expected.Width() << "x"
        << expected.Height();
  } else {
    vcl::TBitmap diff(picture.Width(), picture.Height());
    int64_t off = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        uint32_t a = static_cast<uint32_t>(picture.Pixel(x, y)), b = static_cast<uint32_t>(expected.Pixel(x, y));
        int d = 0;
        // The worst channel decides, not the sum: 0x102030 against 0x102050 gives 32, which is
        // over the default 24. The top byte is not compared.
        for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
        bool bad = d > tolerance.Channel;
        off += bad;
        // Bad pixels become pure red (0x00BBGGRR); the others are halved and lifted to 128 or
        // more, so 0x40 becomes 0xA0. The mask clears each channel's low bit, which the shift
        // would otherwise push into the channel below.
        diff.SetPixel(x, y, bad ? 0x0000FF : static_cast<vcl::TColor>((a & 0xFEFEFE) >> 1 | 0x808080));
      }
    double share = static_cast<double>(off) / (static_cast<double>(picture.Width()) * picture.Height());
    // With the default fraction a 100x100 picture may have 50 bad pixels and still match.
    if (share <= tolerance.Fraction) return {};
    std::string diffPath = OutputPath(reference, ".diff.png");
    vcl::SavePngFile(diff, diffPath);
    why << off << " pixels differ (" << share * 100 << "%); difference image " << diffPath;
  }
  std::string actual = OutputPath(reference, ".actual.png");
  vcl::SavePngFile(picture, actual);
  return why.str() + "; the picture is in " + actual;
}
}  // namespace testsupport
