#pragma once
// A private Firebird SuperServer for one test or benchmark: Debian's server
// binary run as a plain process with a root folder, configuration, lock
// folder and security database of its own, listening on a free loopback
// port, with a SYSDBA password made for the run. The server is stopped (and
// its folder removed) when the object goes; a test that dies takes it along.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/Support.h"

namespace testsupport {
class FirebirdServer {
 public:
  FirebirdServer();
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // Why the server is not running (no package, a start that failed).
  const std::string& Why() const { return why_; }
  // CI must run the server tests: there a server that cannot start fails them.
  static bool Required();

  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // "127.0.0.1/port:/folder/file", the way clients name a database on the server.
  std::string Path(const std::string& file) const;
  // The folder on the server that holds the databases.
  std::string File(const std::string& file) const { return dir_.File("data/" + file); }
  // Makes a new database on the server; false with the reason in Why().
  bool CreateDatabase(const std::string& file, const std::string& charset);

  // The server goes away at once (SIGKILL), as a crash would.
  void Kill();
  // The server stops answering but keeps its connections open (SIGSTOP), as
  // a host lost from the network would seem to its clients.
  void Freeze();
  // Starts again on the same port with the same files.
  bool Restart();

  // Environment for a child (isql-fb) that logs in on this server without
  // putting the password on its command line.
  std::vector<std::string> ClientEnv() const;
  // Runs isql-fb with SQL on standard input; its exit code, its output in out.
  int Isql(const std::vector<std::string>& args, const std::string& sql, std::string* out = nullptr) const;

 private:
  bool Prepare();
  bool Start();
  void Stop();

  TempDir dir_;
  std::string binary_;
  std::string engine_;  // the installed engine's folder (plugins, messages, character sets)
  std::string user_ = "SYSDBA";
  std::string password_;
  std::string why_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Runs a program with extra environment and standard input, bounded in time
// (killed after limitMs); its exit code (-1 when killed or not started).
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
               std::string* out, int limitMs);
}  // namespace testsupport
