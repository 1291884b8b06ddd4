/*
 * Builds scheme text with a small seeded generator, so one shape gives the same text on every run.
 * Each object draws its jitter first and its caption words after, so a changed order of draws
 * alters what follows.
 */
#include "tests/support/VekFixtures.h"

namespace testsupport {
std::string VekSchemeText(const VekSchemeShape& s) {
  static const char* const kWords[] = {"Q", "Выкл", "ТП-", "line ", "Шина ", "10кВ ", "W", "j(", " "};
  uint32_t state = s.Seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::string out = "VEK 1\nNAME fixture\n";
  for (int p = 0; p < s.Pages; ++p) {
    out += "PAGE p" + std::to_string(p) + "\n";
    for (int i = 0; i < s.ObjectsPerPage; ++i) {
      int64_t left = int64_t{i % s.Columns} * s.PitchX + 8;
      int64_t top = int64_t{i / s.Columns} * s.PitchY + 20;
      if (s.Jitter > 0) {
        // With a Jitter of 5 the draw is 0 to 9 and the shift -5 to 4; the cast to a signed type
        // lets it go below zero.
        left += static_cast<int64_t>(next() % (2u * s.Jitter)) - s.Jitter;
        top += static_cast<int64_t>(next() % (2u * s.Jitter)) - s.Jitter;
      }
      std::string text;
      while (static_cast<int>(text.size()) < s.TextLength) text += kWords[next() % 9];
      // Cut on a character, never inside a UTF-8 sequence.
      size_t cut = static_cast<size_t>(s.TextLength);
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
      out += "OBJECT " + std::to_string(left) + ";" + std::to_string(top) + ";" + std::to_string(left + s.Width) +
             ";" + std::to_string(top + s.Height) + ";o" + std::to_string(p) + "_" + std::to_string(i) + ";" + text;
      // Objects 0, 3, 6 and so on get a link; the last page links back to p0.
      if (s.Links && i % 3 == 0) out += ";#p" + std::to_string((p + 1) % s.Pages);
      out += "\n";
    }
  }
  return out;
}
}  // namespace testsupport
