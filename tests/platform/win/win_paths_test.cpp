/*
 * Checks path helpers that accept both Windows and Unix delimiters, conversion between ANSI and
 * native file names, environment lookups with their fallbacks, and the program's own parameters.
 * The path helpers work on text alone, while the folder tests use a temporary directory. For the
 * parameter test the program starts itself as a child, which writes down what it sees and exits
 * before any test runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text/Ansi.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#include "tests/support/Support.h"

namespace {
// One input path with the result expected from each helper.
struct PathCase {
  const char* path;
  const char* filePath;
  const char* fileName;
  const char* fileExt;
  const char* withBak;  // ChangeFileExt(path, ".bak")
};

TEST(PathHelpers, SplitPathsOfEitherDelimiter) {
  // The last delimiter of either kind ends the folder part, and so does a drive colon, as in
  // "C:name.txt". The extension starts at the last dot of the file name, so "dir.d\noext" has
  // none, while ".hidden" is nothing but extension and becomes ".bak".
  const PathCase cases[] = {
      {"C:\\dir\\file.zss", "C:\\dir\\", "file.zss", ".zss", "C:\\dir\\file.bak"},
      {"/home/u/doc.vek", "/home/u/", "doc.vek", ".vek", "/home/u/doc.bak"},
      {"mixed/dir\\name.tar.gz", "mixed/dir\\", "name.tar.gz", ".gz", "mixed/dir\\name.tar.bak"},
      {"dir.d\\noext", "dir.d\\", "noext", "", "dir.d\\noext.bak"},
      {"C:name.txt", "C:", "name.txt", ".txt", "C:name.bak"},
      {"name", "", "name", "", "name.bak"},
      {"folder\\", "folder\\", "", "", "folder\\.bak"},
      {".hidden", "", ".hidden", ".hidden", ".bak"},
      {"", "", "", "", ".bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(win::ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(win::ExtractFileName(c.path), c.fileName);
    EXPECT_EQ(win::ExtractFileExt(c.path), c.fileExt);
    EXPECT_EQ(win::ChangeFileExt(c.path, ".bak"), c.withBak);
  }
  // An empty extension removes the old one together with its dot.
  EXPECT_EQ(win::ChangeFileExt("a\\b.zss", ""), "a\\b");
}

TEST(PathHelpers, TrailingDelimiterFollowsThePathsOwnStyle) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\dir", "C:\\dir\\"}, {"C:\\dir\\", "C:\\dir\\"}, {"/home/u", "/home/u/"},
      {"/home/u/", "/home/u/"}, {"/home\\u", "/home\\u\\"}, {"rel", "rel\\"}, {"", "\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(win::IncludeTrailingPathDelimiter(in), out) << in;
  EXPECT_EQ(win::ExcludeTrailingPathDelimiter("C:\\dir\\"), "C:\\dir");
  EXPECT_EQ(win::ExcludeTrailingPathDelimiter("/a/b"), "/a/b");
}

TEST(PathHelpers, FilesAndFoldersWithRussianNames) {
  testsupport::TempDir dir;
  AnsiString root = win::FromNativePath(dir.Path().string());
  // Mixes both delimiters and Cyrillic letters in one ANSI path, which must still name three
  // nested folders on disk.
  AnsiString nested = root + "\\" + text::Utf8ToAnsi("Данные") + "\\Nuvo/Data";
  EXPECT_FALSE(win::DirectoryExists(nested));
  EXPECT_TRUE(win::ForceDirectories(nested));
  EXPECT_TRUE(win::ForceDirectories(nested + "\\")) << "an existing folder is fine";
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "Данные" / "Nuvo" / "Data"));

  AnsiString file = nested + "\\" + text::Utf8ToAnsi("схема.vek");
  EXPECT_FALSE(win::FileExists(file));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next check.
  std::ofstream(win::ToNativePath(file)) << "x";
  EXPECT_TRUE(win::FileExists(file));
  EXPECT_FALSE(win::DirectoryExists(file));
  EXPECT_FALSE(win::FileExists(nested)) << "a folder is no file";
  EXPECT_FALSE(win::FileExists(""));
  EXPECT_FALSE(win::ForceDirectories(""));
  EXPECT_FALSE(win::ForceDirectories(file + "\\below")) << "a file is in the way";
}

TEST(Environment, AppDataFallsBackToTheUsersDataFolder) {
  testsupport::TempDir dir;
  std::string data = dir.Path().string();
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("APPDATA", "/some/where", 1);
  // A variable that is set wins over the fallback, which applies only once APPDATA is removed
  // altogether.
  EXPECT_EQ(win::GetEnvironmentVariable("APPDATA"), "/some/where");
  ::setenv("APPDATA", "", 1);
  EXPECT_EQ(win::GetEnvironmentVariable("APPDATA"), "") << "set but empty stays empty";
  ::unsetenv("APPDATA");
  EXPECT_EQ(win::GetEnvironmentVariable("APPDATA"), data);
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME is passed over in favour of the folder under HOME, which can only be
  // checked when HOME is set.
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(win::GetEnvironmentVariable("APPDATA"), std::string(home) + "/.local/share");
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(win::GetEnvironmentVariable("NUVO_SURELY_UNSET_VARIABLE"), "");
  // An empty string could also mean set but empty; only this lookup tells the two apart.
  EXPECT_FALSE(win::FindEnvironmentVariable("NUVO_SURELY_UNSET_VARIABLE").has_value());
}

TEST(Environment, ProgramPathIsThisTestProgram) {
  AnsiString path = win::ProgramPath();
  EXPECT_EQ(win::ExtractFileName(path), "platform_win_paths_test");
  EXPECT_EQ(win::ProgramFolder(), win::ExtractFilePath(path));
  EXPECT_EQ(win::ProgramFolder().back(), '/');
  EXPECT_TRUE(win::DirectoryExists(win::ProgramFolder()));
}
}  // namespace

namespace {
// Started as a child with NUVO_PARAMS_OUT set, this program only writes down
// what it sees as its parameters and ends before any test runs.
const bool g_isParamsChild = [] {
  // This runs while globals are initialised, before main and so before the test framework sees the
  // command line. Without the variable it returns false and the tests run as usual.
  const char* out = std::getenv("NUVO_PARAMS_OUT");
  if (!out) return false;
  std::ofstream f(out, std::ios::binary);
  f << win::ParamCount() << "\n";
  // Goes one past the last parameter to record what an index out of range gives.
  for (int i = 0; i <= win::ParamCount() + 1; ++i) f << win::ParamStr(i) << "\n";
  // _Exit flushes no streams, so the file must be closed first.
  f.close();
  std::_Exit(0);
}();

TEST(Parameters, ParametersAreTheCommandLine) {
  testsupport::TempDir dir;
  std::string out = dir.File("params.txt");
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  // The shell's single quotes keep the space, the backslashes and the empty parameter intact. The
  // redirection is handled by the shell and is not a parameter.
  std::string cmd = "NUVO_PARAMS_OUT='" + out + "' '" + self +
                    "' '-scriptC:\\Мой путь\\a.zss' '' /regserver "
                    "--gtest_filter=none >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line for the count, then parameters 0 to 5: with four parameters, index 5 is the one past
  // the end.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "4");
  EXPECT_EQ(lines[1], win::ProgramPath()) << "parameter 0 is the program's full path";
  EXPECT_EQ(lines[2], text::Utf8ToAnsi("-scriptC:\\Мой путь\\a.zss"));
  EXPECT_EQ(lines[3], "") << "an empty parameter stays in its place";
  EXPECT_EQ(lines[4], "/regserver");
  EXPECT_EQ(lines[5], "--gtest_filter=none");
  EXPECT_EQ(lines[6], "") << "past the last parameter";
  EXPECT_FALSE(g_isParamsChild);
}
}  // namespace
