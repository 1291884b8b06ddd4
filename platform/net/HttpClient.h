#pragma once
// The HTTP client component: one GET at a time into a stream, request
// settings that stay for later transfers, the status of the last response.
#include <cstdint>

#include "platform/net/Errors.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"

namespace net {
// Raised by Get for an answer of 400 or above; the body has been received.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(int code, const AnsiString& message) : EIdException(message), ErrorCode(code) {}
  const int ErrorCode;
};

// A text that goes into a request line or header. CR, LF or NUL would let a
// value start a header or a request of its own, so assigning one raises
// EIdException and leaves the old value.
class THeaderText {
 public:
  THeaderText() = default;
  THeaderText(const char* value) { *this = AnsiString(value); }
  THeaderText& operator=(const AnsiString& value);
  THeaderText& operator=(const char* value) { return *this = AnsiString(value); }
  const AnsiString& Text() const { return value_; }
  bool IsEmpty() const { return value_.empty(); }

 private:
  AnsiString value_;
};

struct TIdHTTPRequest {
  THeaderText Username;
  THeaderText Password;
  THeaderText Referer;
  THeaderText UserAgent = "Mozilla/3.0 (compatible; Nuvo)";
  THeaderText ContentType;
  // Local date and time (days since 30 December 1899); sent as Last-Modified when above 0.
  double LastModified = 0;
  // Sends the user name and password at once, without waiting for a challenge.
  bool BasicAuthentication = false;
};

struct TIdProxyConnectionInfo {
  THeaderText ProxyServer;  // empty: no proxy, whatever the environment says
  int ProxyPort = 0;
  THeaderText ProxyUsername;
  THeaderText ProxyPassword;
};

// TLS through OpenSSL. Peers are always verified: the certificate chain
// against the system's trusted store (or the files named here) and the host
// name against the certificate.
class TIdSSLIOHandlerSocketOpenSSL {
 public:
  AnsiString CAFile;  // empty: the system store
  AnsiString CAPath;
};

class TIdHTTP {
 public:
  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  TIdHTTPRequest Request;
  TIdProxyConnectionInfo ProxyParams;
  // Not owned. Without one, https URLs are refused.
  TIdSSLIOHandlerSocketOpenSSL* IOHandler = nullptr;
  // Milliseconds; a stalled peer never holds the caller longer than these.
  int ConnectTimeout = 15000;
  int TransferTimeout = 120000;
  // Bodies above this many bytes end the transfer with an error.
  int64_t MaxContentSize = int64_t(512) << 20;

  // Fetches an http or https URL (Windows-1251 text) into dest from its
  // position. Each Get opens its own connection and closes it; redirects are
  // not followed. Raises EIdHTTPProtocolException for a status of 400 or
  // above and EIdException when no answer came.
  void Get(const AnsiString& url, vcl::TStream& dest);

  // Of the last Get: the status code and status line, 0 and empty when no answer came.
  int ResponseCode() const { return responseCode_; }
  const AnsiString& ResponseText() const { return responseText_; }

 private:
  int responseCode_ = 0;
  AnsiString responseText_;
};
}  // namespace net
