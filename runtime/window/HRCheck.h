#pragma once
// Failing calls on outside interfaces: the user is asked whether to end the
// operation or to go on without the call's result.
#include <string_view>

#include "platform/com/Types.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {
class TApplication;
}  // namespace vcl

// The OLE error that ends an operation after a failed call.
class EOleSysError : public vcl::Exception {
 public:
  EOleSysError(const AnsiString& message, HRESULT code) : vcl::Exception(message), ErrorCode(code) {}
  const HRESULT ErrorCode;
};

// The system's text for an HRESULT.
AnsiString SysErrorMessage(HRESULT hr);

inline constexpr std::string_view kHRCheckCaption = "HRCHECK: ";

// True when hr succeeded. A failure shows the application's box headed
// "HRCHECK: " with the call text and the system message: "Yes" raises
// EOleSysError, "No" answers false and the caller goes on with a null result.
bool HRCheck(HRESULT hr, std::string_view callText, vcl::TApplication* app);
