#pragma once
// Errors of the network components.
#include "platform/vcl/SysUtils.h"

namespace net {
class EIdException : public vcl::Exception { using Exception::Exception; };
class EIdSocketError : public EIdException { using EIdException::EIdException; };
}  // namespace net
