// TLS peers are verified: the certificate chain against the trusted store and
// the host name against the certificate. The peer is an openssl test server
// on loopback with certificates made for the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/net/HttpClient.h"
#include "tests/platform/net/RawHttp.h"
#include "tests/support/Support.h"

// POSIX leaves it to the program to declare this variable. It is passed to posix_spawn so that the
// child gets the test's own environment.
extern char** environ;

namespace {
constexpr const char* kOpenssl = "/usr/bin/openssl";

// Runs a program to its end and returns its exit code, or -1 if it could not be started or was
// ended by a signal. The arguments are taken by value because argv needs writable strings, and
// `args` must not change while argv points into it. The first argument has to be a path, as
// posix_spawn does not search PATH.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate whose subject names the given address or host.
bool MakeCertificate(const testsupport::TempDir& dir, const std::string& name, const std::string& altName) {
  // The key is written without a passphrase (-nodes), so the server can load it unattended. The
  // file names are built from `name`, and TlsPeer and the CAFile setting below build them the same
  // way.
  return Run({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", dir.File(name + ".key"), "-out", dir.File(name + ".pem"), "-days", "2", "-subj",
              "/CN=" + name, "-addext", "subjectAltName=" + altName, "-batch"}) == 0;
}

// openssl's test web server on 127.0.0.1 with one certificate.
class TlsPeer {
 public:
  TlsPeer(const testsupport::TempDir& dir, const std::string& name) {
    {
      // Port 0 lets the system pick a free port. The inner block ends the hold before openssl
      // starts, which could not bind the port otherwise.
      nettest::HeldPort free(0);
      port_ = free.Port();
    }
    std::vector<std::string> args = {kOpenssl, "s_server", "-quiet", "-www", "-accept",
                                     "127.0.0.1:" + std::to_string(port_), "-cert", dir.File(name + ".pem"),
                                     "-key", dir.File(name + ".key")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The pid is not defined after a failed spawn, so it is set back to 0, the value that
    // Running() and the destructor take as "no process".
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // The server needs a moment before it listens, so the port is tried up to 100 times with 20 ms
    // between tries, about two seconds of waiting.
    for (int i = 0; i < 100 && pid_; ++i) {
      if (nettest::CanConnect(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~TlsPeer() {
    // Without this check, kill would be called with pid 0, which signals the whole process group
    // and so the test itself.
    if (!pid_) return;
    kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie is left.
    waitpid(pid_, nullptr, 0);
  }
  // A copy would stop and reap the same process a second time.
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;
  bool Running() const { return pid_ != 0; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST(HttpTls, PeersAreVerifiedByChainAndName) {
  if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "no openssl program";
  testsupport::TempDir dir;
  ASSERT_TRUE(MakeCertificate(dir, "loopback", "IP:127.0.0.1"));
  ASSERT_TRUE(MakeCertificate(dir, "elsewhere", "DNS:elsewhere.example"));
  struct {
    const char* label;
    const char* peerCertificate;
    const char* trusted;  // "" = the system store
    // 0 stands for no HTTP answer at all, because the connection was refused during the handshake.
    int code;
  } cases[] = {
      {"self-signed, not in the system store", "loopback", "", 0},
      {"trusted, name matches", "loopback", "loopback", 200},
      {"trusted, made out to another name", "elsewhere", "elsewhere", 0},
      {"trust in another certificate", "loopback", "elsewhere", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TlsPeer peer(dir, c.peerCertificate);
    ASSERT_TRUE(peer.Running());
    net::TIdSSLIOHandlerSocketOpenSSL tls;
    // The certificates are self-signed, so naming one as the CA file completes its own chain. The
    // "elsewhere" peer with its own file therefore passes the chain check and fails on the name
    // alone.
    if (*c.trusted) tls.CAFile = dir.File(std::string(c.trusted) + ".pem");
    net::TIdHTTP client;
    client.IOHandler = &tls;
    client.ReadTimeout = 10000;
    vcl::TMemoryStream body;
    // Three of the four rows are meant to fail, so the exception is swallowed and the row is
    // judged by the response code and the body.
    try {
      client.Get(peer.Url(), body);
    } catch (const net::EIdException&) {
    }
    EXPECT_EQ(client.ResponseCode(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(body.Size(), 0);
    }
  }
}
}  // namespace
