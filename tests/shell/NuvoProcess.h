#pragma once
// Runs the built program Nuvo as a user would: its own registry file, a
// message-box journal and a GUI-driver command file, every wait bounded.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace shelltest {
struct TJournalBox {
  std::string Caption;
  std::string Text;  // UTF-8
  int Flags = 0;
};

struct TRunResult {
  bool Exited = false;  // false: killed at the time limit
  int ExitCode = -1;
  std::string Stderr;
};

class NuvoProcess {
 public:
  // Files live in folder; the registry file may be shared between runs.
  explicit NuvoProcess(std::filesystem::path folder);

  std::string RegistryFile() const { return registry_.empty() ? (folder_ / "registry.reg").string() : registry_; }
  void SetRegistryFile(const std::string& path) { registry_ = path; }
  std::string JournalFile() const { return (folder_ / "journal.jsonl").string(); }
  // The driver's commands, one a line; none: no driver.
  void SetCommands(const std::vector<std::string>& lines);

  // Starts the program with these parameters (without the program name).
  bool Start(const std::vector<std::string>& args, const std::string& program = NUVO_BINARY);
  // Waits at most limit for the end; kills the program after it.
  TRunResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  TRunResult Run(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return Start(args) ? Wait(limit) : TRunResult{};
  }
  bool Running() const { return pid_ > 0; }

  std::vector<TJournalBox> Journal() const;
  // Waits (bounded) until a box whose text starts with prefix is journaled.
  bool WaitForBox(const std::string& prefix, std::string* text, std::chrono::milliseconds limit);

  ~NuvoProcess();

 private:
  std::filesystem::path folder_;
  std::string registry_;
  bool driver_ = false;
  int pid_ = -1;
};

// "Text" lines of the journal, for messages in assertions.
std::string JournalText(const std::vector<TJournalBox>& boxes);
bool HasBox(const std::vector<TJournalBox>& boxes, const std::string& text);
// A plain HTTP GET on 127.0.0.1; the body, or "" with ok false.
std::string HttpGet(int port, const std::string& target, bool* ok);
}  // namespace shelltest
