/*
 * Runs an HTTP server inside the test process, so that the tile module's downloads pass through a
 * socket and the test can foretell the picture. The server's handler records the path, looks up
 * any misbehaviour set for it and builds the body from the numbers in the path. A test constructs
 * the server, writes its address to the registry with Configure, and then lets the module render.
 */
#pragma once
// A loopback tile server for the tile module's tests: every z/x/y answers a
// 256 x 256 PNG of one colour made from the numbers, except the tiles told
// to misbehave; every request is recorded.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpServer.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/win/Registry.h"

namespace tiletest {
// Masking keeps a channel within its byte, red lowest. Tile 2/1/1 gives 80, 100 and 70, so
// 0x466450.
inline vcl::TColor TileColor(int z, int x, int y) {
  return vcl::TColor(((x * 60 + 20) & 0xFF) | (((y * 60 + 40) & 0xFF) << 8) | (((z * 30 + 10) & 0xFF) << 16));
}

inline std::string PngOf(int w, int h, vcl::TColor c) {
  vcl::TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  vcl::TMemoryStream s;
  vcl::SavePng(b, s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

enum class TMisbehave { None, NotFound, NotPng, BrokenPng, Huge };

class TTileServer {
 public:
  TTileServer() {
    // The handler is set before the server goes active, so that no request arrives without one.
    server_.OnCommandGet = [this](const net::TIdHTTPRequestInfo& rq, net::TIdHTTPResponseInfo& rs) { Serve(rq, rs); };
    server_.SetActive(true);
  }
  // m_, bad_ and requests_ are declared after server_ and so are destroyed before it; stopping
  // here ends the serving while they still exist.
  ~TTileServer() { server_.SetActive(false); }
  int Port() const { return server_.Port(); }
  std::string Template() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/{z}/{x}/{y}.png"; }
  // Writes the template into the registry the module reads.
  void Configure(const std::string& tmpl) const {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    reg.OpenKey("Software\\zarn\\PalixScript\\Vorta", true);
    reg.WriteString("TileUrl", tmpl);
  }
  void Configure() const { Configure(Template()); }
  void Misbehave(const std::string& path, TMisbehave how) {
    std::lock_guard<std::mutex> g(m_);
    bad_[path] = how;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> g(m_);
    requests_.clear();
  }
  void Stop() { server_.SetActive(false); }

 private:
  void Serve(const net::TIdHTTPRequestInfo& rq, net::TIdHTTPResponseInfo& rs) {
    TMisbehave how = TMisbehave::None;
    {
      // The lock ends with this block, so making the PNG does not hold up the test's own calls.
      std::lock_guard<std::mutex> g(m_);
      requests_.push_back(rq.Document);
      auto it = bad_.find(rq.Document);
      if (it != bad_.end()) how = it->second;
    }
    int z = 0, x = 0, y = 0;
    // sscanf counts just the three numbers, so the suffix is not checked here.
    if (std::sscanf(rq.Document.c_str(), "/%d/%d/%d.png", &z, &x, &y) != 3) return;
    std::string body;
    switch (how) {
      case TMisbehave::NotFound:
        return;
      case TMisbehave::NotPng:
        body = "<html>not a tile</html>";
        break;
      case TMisbehave::BrokenPng:
        // Sixty bytes keep the 8-byte signature and the 25-byte header chunk, so the signature
        // looks right and the decoding has to fail.
        body = PngOf(256, 256, TileColor(z, x, y)).substr(0, 60);
        break;
      case TMisbehave::Huge:
        // The picture in front is whole; the 2 MiB behind it are what is wrong.
        body = PngOf(256, 256, TileColor(z, x, y)) + std::string(size_t(2) << 20, '\0');
        break;
      case TMisbehave::None:
        body = PngOf(256, 256, TileColor(z, x, y));
        break;
    }
    rs.ResponseNo = 200;
    rs.ContentType = "image/png";
    rs.ContentStream = std::make_unique<vcl::TMemoryStream>();
    rs.ContentStream->Write(body.data(), int64_t(body.size()));
    rs.ContentStream->Seek(0, vcl::TSeekOrigin::soBeginning);
  }

  net::TIdHTTPServer server_;
  std::mutex m_;
  std::map<std::string, TMisbehave> bad_;
  std::vector<std::string> requests_;
};
}  // namespace tiletest
