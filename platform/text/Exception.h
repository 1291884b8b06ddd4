#pragma once
// The class library's root exception. It stands at the bottom of the platform
// so that the registry and the graphics layer raise what the class library
// and its programs catch, without reaching up into the class library.
#include <stdexcept>

#include "platform/text/Ansi.h"

namespace vcl {
// Message is Windows-1251 text; what() gives the same bytes.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
  AnsiString Message() const { return what(); }
};
}  // namespace vcl
