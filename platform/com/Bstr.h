#pragma once
// BSTR: UTF-16 text with a 32-bit byte-length prefix and a terminating zero.
// A null BSTR is a valid empty string.
#include <string_view>

#include "platform/com/Types.h"

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(const char* psz, UINT len);
bool SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
bool SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

namespace com {
// Null when the text is too long for a BSTR.
BSTR AllocBstr(std::u16string_view text);
inline std::u16string_view BstrView(BSTR b) {
  return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}
}  // namespace com
