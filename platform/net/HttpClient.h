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

// Raised by Get when an answer came but its body did not arrive whole: a
// read timeout, the size limit (refused before reading when the answer says
// its size), or a connection closed early. The status is then reported as 0
// and the status text says the body was cut off; dest holds what came.
class EIdBodyCut : public EIdException {
  using EIdException::EIdException;
};

// The timeouts every new client starts with, in milliseconds: the platform
// settings NUVO_HTTP_CONNECT_TIMEOUT and NUVO_HTTP_READ_TIMEOUT (seconds),
// 10 s and 30 s when unset or not a positive number.
int DefaultConnectTimeout();
int DefaultReadTimeout();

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
  // Milliseconds: the connection must stand within ConnectTimeout, and a
  // peer that sends nothing for ReadTimeout ends the transfer; a stalled
  // peer never holds the caller longer. Zero or less takes the default.
  int ConnectTimeout = DefaultConnectTimeout();
  int ReadTimeout = DefaultReadTimeout();
  // Bodies above this many bytes end the transfer with an error.
  int64_t MaxContentSize = int64_t(512) << 20;

  // Fetches an http or https URL (Windows-1251 text) into dest from its
  // position. Each Get opens its own connection and closes it; redirects are
  // not followed. Raises EIdHTTPProtocolException for a status of 400 or
  // above, EIdBodyCut for a body that did not arrive whole and EIdException
  // when no answer came.
  void Get(const AnsiString& url, vcl::TStream& dest);
  // Sends the bytes of body as a POST (Request.ContentType says what they
  // are) and takes the answer as Get does.
  void Post(const AnsiString& url, const std::string& body, vcl::TStream& dest);

  // Of the last Get: the status code and status line; 0 and empty when no
  // answer came, 0 and the line with the reason when the body was cut off.
  int ResponseCode() const { return responseCode_; }
  const AnsiString& ResponseText() const { return responseText_; }

 private:
  void Perform(const AnsiString& url, const std::string* body, vcl::TStream& dest);

  int responseCode_ = 0;
  AnsiString responseText_;
};
}  // namespace net
