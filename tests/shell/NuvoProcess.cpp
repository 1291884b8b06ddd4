/*
 * Runs a program as a child process and reads back what it did from files in one folder. Commands
 * for the child are written before it is started; the environment tells it where to find them and
 * where to keep its registry and its journal of message boxes. While the child runs, the journal
 * can be polled for a box, and waiting for its end collects the exit code and the error output. A
 * small HTTP client on the loopback address serves tests that talk to the running program.
 */
#include "tests/shell/NuvoProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace shelltest {
namespace {
// The value of "key":"..." in one journal line (the journal escapes only
// quotes, backslashes and control characters).
std::string Field(const std::string& line, const std::string& key) {
  // Quotes inside values are escaped in the journal, so this mark with its bare quotes can match
  // only a real key.
  std::string mark = "\"" + key + "\":";
  size_t at = line.find(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  // A value without quotes, such as a number, runs to the next comma or brace: "flags":64} gives
  // 64.
  if (at < line.size() && line[at] != '"') {
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string out;
  for (size_t i = at + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      if (n == 'n') out += '\n';
      else if (n == 'r') out += '\r';
      else if (n == 't') out += '\t';
      else if (n == 'u' && i + 4 < line.size()) {
        out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else out += n;
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

NuvoProcess::NuvoProcess(std::filesystem::path folder) : folder_(std::move(folder)) {}

// A child still running is killed and then waited for; without the wait it would stay behind as a
// zombie.
NuvoProcess::~NuvoProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Must come before Start, which names the command file to the child only if driver_ is set.
// Earlier commands are replaced, not added to.
void NuvoProcess::SetCommands(const std::vector<std::string>& lines) {
  std::ofstream out(folder_ / "driver.txt", std::ios::trunc);
  for (const std::string& l : lines) out << l << "\n";
  driver_ = true;
}

bool NuvoProcess::Start(const std::vector<std::string>& args, const std::string& program) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Settings inherited from the test run are dropped, so the child sees only those added below
    // and none of them twice.
    if (v.rfind("NUVO_", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("NUVO_REGISTRY=" + RegistryFile());
  env.push_back("NUVO_MSGBOX_JOURNAL=" + JournalFile());
  if (driver_) env.push_back("NUVO_GUI_DRIVER=" + (folder_ / "driver.txt").string());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  // These pointers lead into the strings of argv and env, which must not change until the child is
  // spawned. Both lists end with a null, as posix_spawn requires.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err = (folder_ / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno, and pid is of use only when it returns
  // 0.
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

// Polls so that the limit can be kept. With no child running it skips the loop and just reads the
// error output.
TRunResult NuvoProcess::Wait(std::chrono::milliseconds limit) {
  TRunResult r;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (pid_ > 0) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once waited for, the number may be given to another process, so it is forgotten and the
      // destructor cannot kill a stranger.
      pid_ = -1;
      r.Exited = WIFEXITED(status);
      // A child ended by a signal has no exit code and is reported as not exited, with -1.
      r.ExitCode = r.Exited ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Past the limit the child is killed, and Exited and ExitCode keep the values a new
      // TRunResult has.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(folder_ / "stderr.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  r.Stderr = ss.str();
  return r;
}

// Reads the file from the start on each call, so it also works while the child runs; a journal not
// yet made gives an empty list.
std::vector<TJournalBox> NuvoProcess::Journal() const {
  std::vector<TJournalBox> boxes;
  std::ifstream in(JournalFile());
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    TJournalBox b;
    b.Caption = Field(line, "caption");
    b.Text = Field(line, "text");
    std::string flags = Field(line, "flags");
    b.Flags = flags.empty() ? 0 : std::atoi(flags.c_str());
    boxes.push_back(std::move(b));
  }
  return boxes;
}

// A box shown before the call counts too, since the whole journal is searched each time. The text
// is written only on success, and a null pointer for it is allowed.
bool NuvoProcess::WaitForBox(const std::string& prefix, std::string* text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const TJournalBox& b : Journal()) {
      if (b.Text.rfind(prefix, 0) == 0) {
        if (text) *text = b.Text;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string JournalText(const std::vector<TJournalBox>& boxes) {
  std::string s;
  for (const TJournalBox& b : boxes) s += "[" + b.Caption + "] " + b.Text + "\n";
  return s;
}

bool HasBox(const std::vector<TJournalBox>& boxes, const std::string& text) {
  for (const TJournalBox& b : boxes)
    if (b.Text == text) return true;
  return false;
}

// HTTP/1.0 with a closed connection lets the end of the stream mark the end of the body, so no
// length has to be read.
std::string HttpGet(int port, const std::string& target, bool* ok) {
  *ok = false;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval tv{5, 0};
  // The five seconds hold for each recv, not for the whole answer.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return {};
  }
  std::string response;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero means the server closed, a negative number an error or the timeout; what has arrived so
    // far is judged below either way.
    if (n <= 0) break;
    response.append(buf, static_cast<size_t>(n));
    if (response.size() > (1u << 20)) break;
  }
  close(fd);
  size_t body = response.find("\r\n\r\n");
  // In "HTTP/1.1 200 OK" the status starts at index 9. Other statuses still return their body,
  // with ok left false.
  if (response.rfind("HTTP/1.", 0) != 0 || body == std::string::npos) return {};
  *ok = response.compare(9, 3, "200") == 0;
  return response.substr(body + 4);
}
}  // namespace shelltest
