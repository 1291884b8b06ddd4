// A user's own project: written as a folder, packed by the IDE stand-in and
// run by the program; the packed file unpacks to the folder again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/shell/NuvoProcess.h"
#include "tests/support/Support.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(IdePack, APackedFolderRunsInTheProgram) {
  testsupport::TempDir dir;
  fs::path src = dir.Path() / "hello";
  Write(src / "project.txt",
        "nuvo-project 1\n"
        "language VBScript\n"
        "function \"Main\" functions/Main.vbs\n"
        "function \"Twice\" functions/Twice.vbs\n");
  Write(src / "functions/Main.vbs", "' Params:\nwindow.alert \"Упаковано: \" & Twice(21)\n");
  Write(src / "functions/Twice.vbs", "' Params: n\nTwice = n * 2\n");

  shelltest::NuvoProcess ide(dir.Path());
  std::string project = dir.File("hello.zsm");
  auto packed = ide.Start({"pack", src.string(), project}, NUVO_IDE_BINARY) ? ide.Wait(20s) : shelltest::TRunResult{};
  ASSERT_TRUE(packed.Exited && packed.ExitCode == 0) << packed.Stderr;

  shelltest::NuvoProcess nuvo(dir.Path());
  nuvo.SetCommands({"wait 300", "quit"});
  auto ran = nuvo.Run({"-script" + project}, 30s);
  ASSERT_TRUE(ran.Exited) << ran.Stderr;
  EXPECT_TRUE(shelltest::HasBox(nuvo.Journal(), "Упаковано: 42")) << shelltest::JournalText(nuvo.Journal());

  // Unpack into a folder of its own gives the files back as they were written.
  shelltest::NuvoProcess back(dir.Path());
  auto unpacked = back.Start({"unpack", project, dir.File("again")}, NUVO_IDE_BINARY) ? back.Wait(20s)
                                                                                        : shelltest::TRunResult{};
  ASSERT_TRUE(unpacked.Exited && unpacked.ExitCode == 0) << unpacked.Stderr;
  EXPECT_EQ(Read(dir.Path() / "again/functions/Twice.vbs"), Read(src / "functions/Twice.vbs"));
  EXPECT_EQ(Read(dir.Path() / "again/functions/Main.vbs"), Read(src / "functions/Main.vbs"));

  // A second unpack into the same folder is refused and says why.
  shelltest::NuvoProcess refused(dir.Path());
  auto r = refused.Start({"unpack", project, dir.File("again")}, NUVO_IDE_BINARY) ? refused.Wait(20s)
                                                                                   : shelltest::TRunResult{};
  ASSERT_TRUE(r.Exited);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_NE(r.Stderr.find("is not empty"), std::string::npos) << r.Stderr;
}
