#include "platform/win/Paths.h"

namespace win {
std::string ToNativePath(std::string_view ansiPath) {
  std::string p(ansiPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return text::AnsiToUtf8(p);
}
}  // namespace win
