#pragma once
// Windows-style paths on Linux: "\" and "/" both separate, text is Windows-1251.
#include <string>
#include <string_view>

#include "platform/text/Ansi.h"

namespace win {
// The UTF-8 path with "/" separators that the Linux calls take.
std::string ToNativePath(std::string_view ansiPath);
}  // namespace win
