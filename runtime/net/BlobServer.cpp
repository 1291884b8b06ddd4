#include "runtime/net/BlobServer.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/net/PortProbe.h"

namespace {
// The query split at each "&" exactly as written, before anything decodes or
// reorders it: "0&0" is two parameters, "0&&0" three, a final "&" adds none.
// True when there are exactly two.
bool TwoParams(std::string_view query, std::string_view& first, std::string_view& second) {
  size_t count = 0, i = 0;
  while (i < query.size()) {
    size_t j = query.find('&', i);
    if (j == std::string_view::npos) j = query.size();
    if (count == 0) first = query.substr(i, j - i);
    if (count == 1) second = query.substr(i, j - i);
    if (++count > 2) return false;
    i = j + 1;
  }
  return count == 2;
}

// A page from elsewhere that renamed itself to 127.0.0.1 still sends its own
// host name: only this server's own address, "127.0.0.1:" and the port as
// the addresses are built, is answered.
bool IsOwnHost(const std::string* host, int port) {
  constexpr std::string_view kPrefix = "127.0.0.1:";
  if (!host || port <= 0) return false;
  std::string_view h(*host);
  if (h.substr(0, kPrefix.size()) != kPrefix) return false;
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  return ec == std::errc() && h.substr(kPrefix.size()) == std::string_view(digits, static_cast<size_t>(end - digits));
}
}  // namespace

TBlobServer::TBlobServer(TMapBlobCollection* blobs) : blobs_(blobs) {
  IMGSrv.BindAddress = "127.0.0.1";
  IMGSrv.OnCommandGet = [this](const net::TIdHTTPRequestInfo& request, net::TIdHTTPResponseInfo& response) {
    IMGSrvCommandGet(request, response);
  };
}

TBlobServer::~TBlobServer() { Stop(); }

bool TBlobServer::Start(int port) {
  Stop();
  IMGSrv.DefaultPort = port;
  try {
    IMGSrv.SetActive(true);
  } catch (const net::EIdException&) {
    return false;
  }
  port_ = IMGSrv.Port();
  if (blobs_) blobs_->SetHttpPort(port_);
  return true;
}

void TBlobServer::Stop() {
  IMGSrv.SetActive(false);
  port_ = 0;
  if (blobs_) blobs_->SetHttpPort(0);
}

void TBlobServer::IMGSrvCommandGet(const net::TIdHTTPRequestInfo& request,
                                   net::TIdHTTPResponseInfo& response) const {
  response.ResponseNo = 404;
  response.ContentStream.reset();
  response.Content.reset();
  if (request.RemoteIP != "127.0.0.1") {
    response.ResponseNo = 403;
    return;
  }
  // HEAD is answered as GET is; the server leaves the body out. A Range is
  // never honoured: an answer is the whole blob and nothing else.
  if ((request.Command != "GET" && request.Command != "HEAD") || !blobs_) return;
  if (!IsOwnHost(request.FindHeader("Host"), port_.load())) return;
  if (request.Document != "/blob") return;
  std::string_view a, b;
  if (!TwoParams(request.QueryParams, a, b)) return;
  // The stream's own bytes, which never change: freed only once the answer
  // has been sent, whatever the GUI thread does to the collection meanwhile.
  std::shared_ptr<const net::TIdHTTPContent> content = blobs_->ShareStream(LenientInt(a), LenientInt(b));
  if (!content) return;
  response.Content = std::move(content);
  response.ResponseNo = 200;
}

int StartOnFirstFreePort(TBlobServer& server, int first, int last) {
  for (int port = first; port <= last; ++port)
    if (net::ProbeListenPort(port) && server.Start(port)) return port;
  return 0;
}
