#include "runtime/net/BlobServer.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/PortProbe.h"

namespace {
// The query split at each "&" exactly as written, before anything decodes or
// reorders it: "0&0" is two parameters, "0&&0" three, a final "&" adds none.
std::vector<std::string_view> SplitParams(std::string_view query) {
  std::vector<std::string_view> params;
  size_t i = 0;
  while (i < query.size()) {
    size_t j = query.find('&', i);
    if (j == std::string_view::npos) j = query.size();
    params.push_back(query.substr(i, j - i));
    i = j + 1;
  }
  return params;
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
  if (request.RemoteIP != "127.0.0.1") {
    response.ResponseNo = 403;
    return;
  }
  // A page from elsewhere that renamed itself to 127.0.0.1 still sends its own
  // host name: only this server's own address is answered.
  if (request.Command != "GET" || !blobs_) return;
  if (request.Header("Host") != "127.0.0.1:" + std::to_string(port_.load())) return;
  if (request.Document != "/blob") return;
  std::vector<std::string_view> params = SplitParams(request.QueryParams);
  if (params.size() != 2) return;
  auto copy = std::make_unique<vcl::TMemoryStream>();
  try {
    if (!blobs_->CopyStream(LenientInt(params[0]), LenientInt(params[1]), *copy)) return;
  } catch (...) {
    return;
  }
  response.ContentStream = std::move(copy);
  response.ResponseNo = 200;
}

int StartOnFirstFreePort(TBlobServer& server, int first, int last) {
  for (int port = first; port <= last; ++port)
    if (net::ProbeListenPort(port) && server.Start(port)) return port;
  return 0;
}
