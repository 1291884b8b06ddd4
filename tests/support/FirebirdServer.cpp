/*
 * Runs a private database server for a test and drives helper programs through pipes. Construction
 * finds the installed pieces, builds a root folder with its own configuration and security
 * database, then tries free loopback ports until a server accepts a connection. Spawn does the
 * forking and WaitExit the reaping, both for the short isql-fb runs of RunProgram and for the
 * server itself. The pid_ field carries the state: it is positive only between a successful Start
 * and the next Stop or Kill. Failures are reported as text in why_ rather than thrown.
 */
#include "tests/support/FirebirdServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/db/IBX.h"

extern char** environ;

namespace testsupport {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The server package's binary: a setting first, then an installed package,
// then the files scripts/setup-deps unpacks.
std::string ServerBinary() {
  // An empty setting counts as unset. A set one is taken without a check, so a wrong path shows up
  // only in Start, as a child that ends with exit code 127.
  if (const char* own = std::getenv("NUVO_FIREBIRD_SERVER_BIN"); own && *own) return own;
  for (const char* p : {"/usr/sbin/firebird", "/opt/nuvo/firebird3.0-server/usr/sbin/firebird"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// The engine's own folder (plugins, messages, character sets) of firebird3.0-server-core.
std::string EngineFolder() {
  std::error_code ec;
  for (const fs::path& lib : {fs::path("/usr/lib/x86_64-linux-gnu"), fs::path("/usr/lib/aarch64-linux-gnu"),
                              fs::path("/usr/lib")}) {
    fs::path root = lib / "firebird" / "3.0";
    // The engine library itself is looked for, since the folder alone does not prove that the
    // engine is installed. The error_code overload turns an unreadable folder into "not found"
    // instead of an exception.
    if (fs::exists(root / "plugins" / "libEngine12.so", ec)) return root.string();
  }
  return {};
}

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin" the entries are 0 to 8 and 9 to 13. The last entry sets end to the size,
  // 13, so start becomes 14 and the loop stops.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (::access((p.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A password for this run only (letters and digits: it goes into SQL text).
std::string NewPassword() {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string s;
  // The size less one leaves out the array's terminating zero, which would otherwise end up inside
  // the password now and then.
  for (int i = 0; i < 20; ++i) s += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return s;
}

// Binding to port 0 lets the kernel choose, and getsockname reads back its choice. The socket is
// closed again before the return, so the number is a hint and not a reservation; 0 means that none
// was found.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A completed connect is enough to show that something listens; nothing is sent, and the
// connection is closed at once.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The environment of a child: ours with these name=value pairs put over it.
std::vector<std::string> ChildEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string line = *e;
    const std::string name = line.substr(0, line.find('='));
    bool replaced = false;
    // Only the names before '=' are compared, so "ISC_USER=" replaces an inherited ISC_USER
    // whatever its value. Leaving both lines in would make it unclear which one the child reads.
    for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(line);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Forks and runs argv; everything the child needs is made before the fork.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int in, int out) {
  std::vector<std::string> envText = ChildEnv(extraEnv);
  std::vector<char*> args, env;
  // The pointers refer to the strings in argv and envText, which must stay unchanged until the
  // exec. The null at the end of each list is what execvpe stops at.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : envText) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const pid_t pid = ::fork();
  // The parent leaves here, also with -1 when the fork failed; the rest runs in the child. Its own
  // process group lets RunProgram kill it together with whatever it started.
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  // A test that dies leaves no server behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The descriptors made by dup2 stay open across the exec, while the originals close by their
  // O_CLOEXEC flag. A negative number leaves the inherited stream in place.
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  ::execvpe(args[0], args.data(), env.data());
  ::_exit(127);
}

// Polls at least once, so a limit of 0 is a plain "has it ended?". True means the child is reaped
// and its pid must not be used again; false leaves it still to be waited for. An end by signal
// gives code -1.
bool WaitExit(pid_t pid, milliseconds limit, int* code) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}
}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
               std::string* out, int limitMs) {
  int in[2], res[2];
  // Close-on-exec keeps the parent's write end out of the child, which would otherwise hold its
  // own input open and never see the end of it.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(res, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  // The parent's copies of the child's ends are closed right after: with res[1] still open here,
  // the read loop would never meet the end of the output.
  const pid_t pid = Spawn(argv, env, in[0], res[1]);
  ::close(in[0]);
  ::close(res[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(res[0]);
    return -1;
  }
  // Fed from its own thread: the program may answer before it has read everything.
  std::thread feeder([fd = in[1], &input] {
    // A program that ends unread gives this thread EPIPE, not the process a signal.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    size_t done = 0;
    // A pipe may take only part of the text in one write, so the rest is sent from where the last
    // write stopped.
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  std::string text;
  const auto end = Clock::now() + milliseconds(limitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{res[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides whether to
    // go on.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(res[0], buf, sizeof buf);
    // Zero comes when the last writer has closed the pipe, which may be a process the program
    // started and not the program itself.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(res[0]);
  int code = -1;
  // Reading and waiting share one limit: with 60000 ms, output that ends after 59000 leaves 1000
  // for the exit. A deadline already passed gives 0, which still checks once.
  const bool ended = WaitExit(pid, milliseconds(std::max<int64_t>(0, std::chrono::duration_cast<milliseconds>(end - Clock::now()).count())), &code);
  // The group is killed first, then the pid alone, in case the child had not yet reached its
  // setpgid call.
  if (!ended) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    WaitExit(pid, milliseconds(5000), nullptr);
    code = -1;
  }
  // The thread uses the caller's input by reference, so it must end before the return. A write
  // still blocked on a killed program fails once the pipe has no reader.
  feeder.join();
  if (out) *out = std::move(text);
  return code;
}


// Unset, empty, "false" and "0" mean no; other values, such as "true" or "1", mean yes. The
// comparison is exact, so case matters.
bool FirebirdServer::Required() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// The password must exist before Prepare, which stores it in the security database. Each failed
// Start leads to a new port, and a successful one sets pid_ and so ends the loop.
FirebirdServer::FirebirdServer() : password_(NewPassword()) {
  if (!Prepare()) return;
  // The port is free when asked for, but another program may take it first.
  for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
    port_ = FreePort();
    if (port_ > 0) Start();
  }
}

FirebirdServer::~FirebirdServer() { Stop(); }

bool FirebirdServer::Prepare() {
  binary_ = ServerBinary();
  engine_ = EngineFolder();
  if (binary_.empty()) {
    why_ = "no Firebird server binary (scripts/setup-deps unpacks firebird3.0-server)";
    return false;
  }
  if (engine_.empty()) {
    why_ = "no Firebird engine (firebird3.0-server-core)";
    return false;
  }
  if (!OnPath("isql-fb")) {
    why_ = "no isql-fb (firebird3.0-utils)";
    return false;
  }
  const fs::path root = dir_.Path() / "root";
  std::error_code ec;
  // The security database and the databases are this user's alone.
  fs::permissions(dir_.Path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  for (const char* sub : {"root", "lock", "data", "tmp"}) fs::create_directories(dir_.Path() / sub, ec);
  for (const char* shared : {"plugins", "UDF", "firebird.msg", "plugins.conf"})
    fs::create_symlink(fs::path(engine_) / shared, root / shared, ec);
  // The engine loads the character sets' module only from a real file under its root.
  fs::create_directories(root / "intl", ec);
  fs::create_symlink(fs::path(engine_) / "intl" / "fbintl.conf", root / "intl" / "fbintl.conf", ec);
  fs::copy_file(fs::path(engine_) / "intl" / "libfbintl.so", root / "intl" / "libfbintl.so", ec);
  if (ec) {
    why_ = "the character sets' module could not be copied: " + ec.message();
    return false;
  }
  {
    // The file is closed at the end of this block, so the settings are complete before isql-fb
    // runs under this root.
    std::ofstream conf(root / "firebird.conf");
    // The loopback address matches the one that Accepts and Path use. Srp is named both for
    // logging in and for managing users, so the user created below is one the server can
    // authenticate.
    conf << "ServerMode = Super\n"
            "RemoteBindAddress = 127.0.0.1\n"
            "RemoteAuxPort = 0\n"
            "SecurityDatabase = " << (root / "security3.fdb").string() << "\n"
            "AuthServer = Srp\n"
            "UserManager = Srp\n"
            "WireCrypt = Enabled\n"
            "TempDirectories = " << (dir_.Path() / "tmp").string() << "\n";
    std::ofstream(root / "databases.conf") << "\n";
  }
  // The security database, made by the embedded engine under this root, and
  // SYSDBA's password for the run (through standard input, never a command line).
  const std::vector<std::string> env = {"FIREBIRD=" + root.string(), "FIREBIRD_LOCK=" + (dir_.Path() / "lock").string(),
                                        "ISC_USER=", "ISC_PASSWORD="};
  const std::string security = (root / "security3.fdb").string();
  std::string out;
  // The first run creates the file and the second opens it to add the user; a failure of the first
  // skips the second. RunProgram replaces out each time, so the reason shows the run that failed.
  if (RunProgram({"isql-fb", "-q"}, env, "CREATE DATABASE '" + security + "';\n", &out, 60000) != 0 ||
      RunProgram({"isql-fb", "-q", "-bail", "-user", "SYSDBA", security}, env,
                 "CREATE OR ALTER USER SYSDBA PASSWORD '" + password_ + "';\nCOMMIT;\n", &out, 60000) != 0) {
    why_ = "the security database could not be made: " + out;
    return false;
  }
  return true;
}

bool FirebirdServer::Start() {
  const fs::path root = dir_.Path() / "root";
  // Appending keeps the output of earlier starts, so the reason given below may include text from
  // previous attempts.
  const int log = ::open(dir_.File("server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = Spawn({binary_, "-p", std::to_string(port_)},
                          {"FIREBIRD=" + root.string(), "FIREBIRD_LOCK=" + (dir_.Path() / "lock").string(),
                           "FIREBIRD_TMP=" + (dir_.Path() / "tmp").string(), "ISC_USER=", "ISC_PASSWORD="},
                          null, log);
  if (log >= 0) ::close(log);
  if (null >= 0) ::close(null);
  if (pid < 0) {
    why_ = "the server could not be started";
    return false;
  }
  // A loaded machine may take a while; a server that ends has lost the port.
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    int code = 0;
    // The exit is checked before the port, because another program that took the port would accept
    // the connection too.
    if (WaitExit(pid, milliseconds(0), &code)) {
      std::ifstream in(dir_.File("server.log"));
      why_ = "the server ended at its start (exit code " + std::to_string(code) + "): " +
             std::string(std::istreambuf_iterator<char>(in), {});
      return false;
    }
    if (Accepts(port_)) {
      // Set only once a connection was accepted, so Running() never reports a server that is still
      // starting.
      pid_ = pid;
      why_.clear();
      return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  WaitExit(pid, milliseconds(5000), nullptr);
  why_ = "the server did not listen on port " + std::to_string(port_) + " in 30 s";
  return false;
}

void FirebirdServer::Stop() {
  // This makes a second call harmless and keeps -1 away from kill, where it would mean every
  // process we may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);  // a frozen one hears it too
  // Its files are the test's own: a server slow to shut down is killed.
  if (!WaitExit(pid_, milliseconds(3000), nullptr)) {
    ::kill(pid_, SIGKILL);
    WaitExit(pid_, milliseconds(5000), nullptr);
  }
  pid_ = -1;
}

// SIGKILL also ends a frozen server. The port and the files are kept, so Restart can bring the
// same databases back.
void FirebirdServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  WaitExit(pid_, milliseconds(5000), nullptr);
  pid_ = -1;
}

// pid_ stays set, so Running() remains true for a frozen server.
void FirebirdServer::Freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

// After Kill, Stop has nothing to do and this is just a start. Unlike the constructor it makes one
// attempt, since clients expect the old port.
bool FirebirdServer::Restart() {
  Stop();
  return Start();
}

std::string FirebirdServer::Path(const std::string& file) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + File(file);
}

// A failure here changes why_ while the server goes on running, so Why() is not only about
// starting.
bool FirebirdServer::CreateDatabase(const std::string& file, const std::string& charset) {
  try {
    db::TIBDatabase database;
    database.DatabaseName = Path(file);
    database.Params = {"user_name=" + user_, "password=" + password_, "lc_ctype=" + charset};
    database.CreateDatabase();
    database.Close();
    return true;
  } catch (const std::exception& e) {
    why_ = e.what();
    return false;
  }
}

std::vector<std::string> FirebirdServer::ClientEnv() const {
  return {"ISC_USER=" + user_, "ISC_PASSWORD=" + password_};
}

// The caller's arguments, such as a database path, follow the fixed ones, and the login comes from
// the environment. The run is limited to 120 seconds, after which the result is -1.
int FirebirdServer::Isql(const std::vector<std::string>& args, const std::string& sql, std::string* out) const {
  std::vector<std::string> argv = {"isql-fb", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, ClientEnv(), sql, out, 120000);
}
}  // namespace testsupport
