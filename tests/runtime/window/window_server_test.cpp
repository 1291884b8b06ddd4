// CTest resource lock: nuvo_blob_ports
// Blobs a script adds through window.Blobs, served by the data module's own
// server on the first free port of its range and fetched by real clients:
// the HTTP client component here, and the script's own HTTP object whose copy
// window.Open then opens.
#include <fstream>

#include "platform/net/HttpClient.h"
#include "tests/runtime/window/WindowFixture.h"

namespace {
using namespace wintest;

std::string Bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

std::string ForScript(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

class WindowServerTest : public WindowTest {
 protected:
  std::string Source(const std::string& name, const std::string& bytes) {
    std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The HTTP client component's answer: status and body.
  std::pair<int, std::string> Fetch(const std::string& url) {
    net::TIdHTTP http;
    vcl::TMemoryStream body;
    try {
      http.Get(url, body);
    } catch (const std::exception&) {
      // A status of 400 or above; its code is kept.
    }
    return {http.ResponseCode(), std::string(body.Bytes().begin(), body.Bytes().end())};
  }
};

TEST_F(WindowServerTest, BlobsAddedByAScriptAreServedByteForByte) {
  Create(TMDProfile::Plugin(), true);
  ASSERT_GE(data->HttpPort, TMDData::kFirstPort);
  ASSERT_LE(data->HttpPort, TMDData::kLastPort);
  const std::string contents[] = {Bytes(70000, 1), std::string("a\0b\r\n\0", 6), std::string()};
  std::string body = "var first = window.Blobs.Items(window.Blobs.Add());\r\n"
                     "var second = window.Blobs.Items(window.Blobs.Add());\r\n";
  body += "log.Add(first.AddFromFile('" + ForScript(Source("one.bin", contents[0])) + "'));\r\n";
  body += "log.Add(second.AddFromFile('" + ForScript(Source("two.bin", contents[1])) + "'));\r\n";
  body += "log.Add(second.AddFromFile('" + ForScript(Source("three.bin", contents[2])) + "'));\r\n";
  RunMain(body);

  std::string port = std::to_string(data->HttpPort);
  const std::string urls[] = {"http://127.0.0.1:" + port + "/blob?0&0", "http://127.0.0.1:" + port + "/blob?1&0",
                              "http://127.0.0.1:" + port + "/blob?1&1"};
  ASSERT_EQ(log, (std::vector<std::string>(std::begin(urls), std::end(urls))));
  for (size_t i = 0; i < std::size(urls); ++i) {
    auto [status, bytes] = Fetch(urls[i]);
    EXPECT_EQ(status, 200) << urls[i];
    EXPECT_EQ(bytes, contents[i]) << urls[i];
  }
  // A stream of no store is not served.
  EXPECT_EQ(Fetch("http://127.0.0.1:" + port + "/blob?2&0").first, 404);

  // A new run starts without blobs.
  RunMain("");
  EXPECT_EQ(Fetch(urls[0]).first, 404);
}

TEST_F(WindowServerTest, AScriptFetchesItsOwnBlobAndOpensTheCopy) {
  Create(TMDProfile::Plugin(), true);
  ASSERT_GT(data->HttpPort, 0);
  std::string content = Bytes(4096, 7) + std::string(3, '\0');
  std::string body = "var store = window.Blobs.Add();\r\n";
  body += "var url = window.Blobs.Items(store).AddFromFile('" + ForScript(Source("doc.bin", content)) + "');\r\n";
  body +=
      "var http = IO.HTTPConnection;\r\n"
      "log.Add(http.Get(url));\r\n"
      "var copy = http.ReadBlob(store);\r\n"
      "log.Add(copy);\r\n"
      "window.Open(copy);";
  RunMain(body);
  std::string port = std::to_string(data->HttpPort);
  EXPECT_EQ(log, (std::vector<std::string>{"200", "http://127.0.0.1:" + port + "/blob?0&1"}));
  ASSERT_EQ(host->docs->opened.size(), 1u);
  EXPECT_EQ(host->docs->opened[0].FileName, TempFile());
  EXPECT_EQ(host->docs->opened[0].Bytes, content);
}

}  // namespace
