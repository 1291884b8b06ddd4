// CTest resource lock: nuvo_blob_ports
// The script IDE stand-in and the real program, two processes: the IDE
// starts Nuvo through activation, starts a debug run, hears its errors and
// lets it go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "examples/ExampleProjects.h"
#include "platform/text/Ansi.h"
#include "tests/shell/NuvoProcess.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

// Spawns the IDE as a child process and judges the debug session from outside, by the IDE's exit
// code, its output file and the program's message box journal. The fixture registers the program
// first, then StartIde passes the same registry and journal files and a private runtime directory
// on to the IDE. WaitIde is used when the IDE ends by itself, WaitForOutput when a test must act
// while it still runs. The member ide_ holds a pid only while that child still has to be reaped.
extern char** environ;

namespace {
using namespace std::chrono_literals;

class IdeProcess : public ::testing::Test {
 protected:
  IdeProcess() : nuvo_(dir_.Path()) {
    // Orphaned programs come back to us, so that their end can be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // mkdtemp writes the final name over the six X characters, so it needs a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/nip-XXXXXX";
    runtime_ = mkdtemp(tmpl);
    // Registration has to finish before a test starts the IDE, which looks the program up in this
    // registry file.
    EXPECT_TRUE(nuvo_.Run({"-regserver"}).Exited);
  }
  ~IdeProcess() override {
    // The test for a positive pid matters: kill with -1 would signal every process the user may
    // signal. The wait after the kill keeps the child from staying behind as a zombie.
    if (ide_ > 0) {
      kill(ide_, SIGKILL);
      waitpid(ide_, nullptr, 0);
    }
    std::filesystem::remove_all(runtime_);
  }

  std::string Project(const std::string& name, const std::vector<testsupport::FunctionBlock>& functions) {
    testsupport::ProjectBlock p;
    // The loop copies each block, so converting the body from UTF-8 to the ANSI text of the
    // container leaves the caller's list alone.
    for (auto f : functions) {
      f.Body = text::Utf8ToAnsi(f.Body);
      p.Functions.Functions.push_back(f);
    }
    std::string path = dir_.File(name);
    EXPECT_TRUE(examples::WriteNuvoProject(path, p));
    return path;
  }

  // Starts the IDE on a project; its output goes to a file.
  void StartIde(const std::string& project, int stayMs = 0) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      // rfind with position 0 is a prefix test: "NUVO_REGISTRY=x" is dropped, "MY_NUVO_=1" stays.
      // Without it a setting inherited from the surrounding shell could compete with the values
      // added below.
      if (v.rfind("NUVO_", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("NUVO_REGISTRY=" + nuvo_.RegistryFile());
    env.push_back("NUVO_MSGBOX_JOURNAL=" + nuvo_.JournalFile());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    std::vector<std::string> args{NUVO_IDE_BINARY, project, "--stay", std::to_string(stayMs)};
    std::vector<char*> cargs, cenv;
    // The pointers lead into the strings of args and env, so neither vector may change from here
    // until the spawn. Both arrays end with a null pointer, as posix_spawn requires.
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = dir_.File("ide.txt");
    // Only standard output is redirected. The file is truncated, so text from an earlier start
    // cannot satisfy a search.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&ide_, NUVO_IDE_BINARY, &actions, nullptr, cargs.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The IDE's exit code, or -1 when it had to be killed.
  int WaitIde(std::chrono::milliseconds limit = 40s) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(ide_, &status, WNOHANG) == ide_) {
        // Once reaped, the pid may be given to another process, so it is forgotten before the
        // destructor could signal it.
        ide_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    // On a timeout the child still runs and ide_ keeps its pid, so the destructor does the
    // killing.
    return -1;
  }

  std::string Output() const {
    std::ifstream in(dir_.File("ide.txt"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Reads the whole file again every 20 ms. A match says only that this text has arrived; the rest
  // of its line may still be on the way.
  bool WaitForOutput(const std::string& what, std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Output().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  testsupport::TempDir dir_;
  shelltest::NuvoProcess nuvo_;
  std::string runtime_;
  pid_t ide_ = -1;
};

TEST_F(IdeProcess, ADebugRunReportsItsErrorToTheIdeAndEndsWithIt) {
  // The failing statement is on the second line of Helper, which Main calls after its alert, so
  // the line and the context in the report can both be checked.
  std::string project = Project("err.zsm", {{"Helper", "", "var a = 1;\r\nvar b = nothing.here;\r\n"},
                                            {"Main", "", "window.alert('debug start');\r\nHelper();\r\n"}});
  StartIde(project);
  EXPECT_EQ(WaitIde(), 0) << Output();
  std::string out = Output();
  EXPECT_NE(out.find("debug start: 0x00000000"), std::string::npos) << out;
  size_t error = out.find("error: source=");
  ASSERT_NE(error, std::string::npos) << out;
  // Cuts out the one error line. If no newline follows, the length is larger than the text and
  // substr stops at its end.
  std::string line = out.substr(error, out.find('\n', error) - error);
  EXPECT_NE(line.find("; description="), std::string::npos) << line;
  EXPECT_EQ(line.find("; description=;"), std::string::npos) << "a description: " << line;
  EXPECT_EQ(line.find("; line=0;"), std::string::npos) << "a line: " << line;
  EXPECT_NE(line.find("; context=Helper"), std::string::npos) << "the traced function: " << line;
  EXPECT_NE(out.find("server ended"), std::string::npos) << "the last release ends Nuvo: " << out;
  std::vector<shelltest::TJournalBox> boxes = nuvo_.Journal();
  EXPECT_TRUE(shelltest::HasBox(boxes, "debug start")) << shelltest::JournalText(boxes);
  for (const auto& b : boxes)
    EXPECT_EQ(b.Text.find("Во время выполнения скрипта"), std::string::npos) << "no error box in debug mode";
}

TEST_F(IdeProcess, AMissingProjectIsReportedByTheProgram) {
  StartIde(dir_.File("missing.zsm"));
  EXPECT_EQ(WaitIde(), 0) << Output();
  EXPECT_TRUE(shelltest::HasBox(nuvo_.Journal(), "Не найден файл скрипта!")) << shelltest::JournalText(nuvo_.Journal());
  EXPECT_NE(Output().find("server ended"), std::string::npos) << Output();
}

TEST_F(IdeProcess, TheIdesDeathReleasesTheProgram) {
  std::string project = Project("ok.zsm", {{"Main", "", "window.alert('running');"}});
  // The stay of 60 s is longer than the 30 s WaitForOutput may take, so the IDE does not leave by
  // itself before the kill.
  StartIde(project, 60000);
  ASSERT_TRUE(WaitForOutput("debug start:")) << Output();
  std::string out = Output();
  // The 8 is the length of "server: ", so "server: 1234" gives 1234; atoi stops at the first
  // character that is no digit.
  int server = std::atoi(out.substr(out.find("server: ") + 8).c_str());
  // Signalling pid 0 would hit the test's own process group, so the test stops here if no number
  // was read.
  ASSERT_GT(server, 0);
  // SIGKILL cannot be caught, so the IDE has no chance to release the program properly.
  kill(ide_, SIGKILL);
  waitpid(ide_, nullptr, 0);
  ide_ = -1;
  // Nuvo, now ours, ends once it sees the IDE gone.
  int status = 0;
  bool ended = false;
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!ended && std::chrono::steady_clock::now() < end) {
    // waitpid sees the end when the orphan was handed to this process, and ESRCH covers a process
    // already reaped elsewhere. Signal 0 only asks whether the pid exists, and a zombie still
    // counts as existing, so that check alone would not do.
    ended = waitpid(server, &status, WNOHANG) == server || (kill(server, 0) != 0 && errno == ESRCH);
    std::this_thread::sleep_for(20ms);
  }
  if (!ended) kill(server, SIGKILL);
  EXPECT_TRUE(ended);
}
}  // namespace
