/*
 * Checks how win::ShellExecute starts an outside opener, using a shell script named by
 * NUVO_SHELL_OPEN that records what it was given. The fixture writes the script and sets the
 * variable; a test then makes its call, and after a successful one reads the record through
 * WaitForRecord. The opener runs on its own, so the record file is the sole link between the call
 * and the check. Refusals are judged by the return value alone, where results above 32 mean
 * success.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"
#include "platform/win/Shell.h"
#include "tests/support/Support.h"

namespace {
// An opener that writes its working folder and then each argument, one a line.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opener_ = dir_.File("opener.sh");
    // The script fills a .tmp file and then renames it, so the wait for the final name cannot meet
    // a half-written record. The stream is a temporary that closes at the end of this statement,
    // before the script can be run.
    std::ofstream(opener_) << "#!/bin/sh\n"
                           << "out=\"" << Record() << "\"\n"
                           << "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                           << "mv \"$out.tmp\" \"$out\"\n";
    ::chmod(opener_.c_str(), 0755);
    ::setenv("NUVO_SHELL_OPEN", opener_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("NUVO_SHELL_OPEN"); }

  std::string Record() const { return dir_.File("record.txt"); }

  // The opener's lines once it has run (it runs on its own).
  std::vector<std::string> WaitForRecord() {
    // At most 500 waits of 10 ms, about five seconds. If the opener does not run, the result is
    // empty and the caller's size check fails instead of hanging.
    for (int i = 0; i < 500 && !std::filesystem::exists(Record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(Record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A record left behind would satisfy the next wait at once with the old answer, which matters
    // where one test opens several files.
    std::filesystem::remove(Record());
    return lines;
  }

  std::string MakeFile(const std::string& utf8Name) {
    std::string path = dir_.File(utf8Name);
    std::ofstream(path) << "doc";
    return path;
  }

  testsupport::TempDir dir_;
  std::string opener_;
};

TEST_F(ShellOpenTest, OpenPassesTheFileAsOneArgument) {
  // The second name would create a file called hacked if it passed through a shell unquoted. The
  // third must survive the trip from UTF-8 to the ANSI code page and back.
  const char* names[] = {"plain.vek", "with space; $(touch hacked) `x` & 'q'.vek", "Схема №1.vek"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string native = MakeFile(name);
    AnsiString ansi = text::Utf8ToAnsi(native);
    ASSERT_GT(win::ShellExecute(nullptr, "open", ansi, "", "", 9), 32);
    auto lines = WaitForRecord();
    // One line for the folder and one for the argument; a path split at its spaces would give
    // more.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], native);
  }
  EXPECT_FALSE(std::filesystem::exists("hacked"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("hacked")));
}

TEST_F(ShellOpenTest, BackslashPathsAndWorkingFolder) {
  MakeFile("-starts-with-dash.vek");
  std::string folder = dir_.Path().string();
  AnsiString windowsStyle = text::Utf8ToAnsi(folder);
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  ASSERT_GT(win::ShellExecute(nullptr, "", "-starts-with-dash.vek", "", windowsStyle, 1), 32);
  auto lines = WaitForRecord();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], folder);
  EXPECT_EQ(lines[1], "./-starts-with-dash.vek") << "never taken for an option";
}

TEST_F(ShellOpenTest, RefusesWhatItCannotOpen) {
  std::string file = MakeFile("doc.vek");
  EXPECT_EQ(win::ShellExecute(nullptr, "open", dir_.File("missing.vek"), "", "", 9), win::SE_ERR_FNF);
  EXPECT_EQ(win::ShellExecute(nullptr, "print", file, "", "", 9), win::SE_ERR_NOASSOC);
  EXPECT_EQ(win::ShellExecute(nullptr, "open", file, "--extra", "", 9), win::SE_ERR_NOASSOC);
  ::setenv("NUVO_SHELL_OPEN", dir_.File("no-such-opener").c_str(), 1);
  // Here the document exists and the opener does not, so any failure code is accepted.
  EXPECT_LE(win::ShellExecute(nullptr, "open", file, "", "", 9), 32);
}

TEST_F(ShellOpenTest, OpensAnAddress) {
  ASSERT_GT(win::ShellExecute(nullptr, "OPEN", "http://127.0.0.1:7781/blob?0&1", "", "", 9), 32);
  auto lines = WaitForRecord();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "http://127.0.0.1:7781/blob?0&1");
}
}  // namespace
