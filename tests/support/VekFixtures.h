#pragma once
// ".vek" scheme texts built in code: ordinary schemes and the costly kind a
// hostile file may be (thousands of objects with long captions, most of them
// outside the window or longer than their rectangles).
#include <cstdint>
#include <string>

namespace testsupport {
struct VekSchemeShape {
  int Pages = 1;
  int ObjectsPerPage = 8;
  int TextLength = 12;
  // Objects sit on a grid of this pitch; a wide grid puts most of them
  // outside a window of a few hundred pixels.
  int Columns = 4;
  int PitchX = 96;
  int PitchY = 40;
  int Width = 80;
  int Height = 30;
  // Scatters the objects by up to this many pixels, some to negative places.
  int Jitter = 0;
  // Every third object links to the next page.
  bool Links = true;
  uint32_t Seed = 1;
};

// The text of a scheme of that shape; captions mix Latin and Cyrillic letters
// (UTF-8) and spaces.
std::string VekSchemeText(const VekSchemeShape& shape);
}  // namespace testsupport
