#pragma once
// What every target does first with the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vcl/Classes.h"

namespace fuzz {
inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A memory stream holding the bytes, positioned at 0.
inline void Fill(vcl::TMemoryStream& s, const uint8_t* data, size_t size) {
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
}
}  // namespace fuzz
