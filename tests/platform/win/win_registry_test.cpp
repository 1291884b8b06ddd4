/*
 * Checks a registry that is kept in a text file in the .reg format. TRegistry finds the file
 * through NUVO_REGISTRY, which the fixture points into a temporary folder, so each test begins
 * without a file. Changes reach the file as they are made, and tests either inspect its text or
 * switch to a copy to prove that the values can be read back. Further tests cover damaged,
 * unreadable and foreign input, the default file name, and the text format on its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"
#include "tests/support/Support.h"

namespace {
using win::HKEY_CLASSES_ROOT;
using win::HKEY_CURRENT_USER;
using win::TRegistry;

// Binary mode keeps the CR LF line ends, which the tests compare.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Russian texts as the system holds them (Windows-1251).
const AnsiString kRussianKey = text::Utf8ToAnsi("Настройки");
// The same word in capitals, to show that names match without regard to case beyond ASCII.
const AnsiString kRussianKeyUpper = text::Utf8ToAnsi("НАСТРОЙКИ");
const AnsiString kRussianValue = text::Utf8ToAnsi("Файл скрипта по умолчанию: C:\\Скрипты\\main.zss");

// Gives each test its own registry file, chosen through the environment. TRegistry objects follow
// a change of that variable even when they already exist.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFile(dir_.File("registry.reg")); }
  void TearDown() override { ::unsetenv("NUVO_REGISTRY"); }
  void UseFile(const std::string& file) {
    file_ = file;
    ::setenv("NUVO_REGISTRY", file.c_str(), 1);
  }
  // Points the registry at a copy of its file, so that what follows is read from disk.
  void ReopenFromCopy() {
    // The counter gives each copy a new name, so one test may reopen several times.
    std::string copy = dir_.File("copy" + std::to_string(++copies_) + ".reg");
    WriteFile(copy, ReadFile(file_));
    UseFile(copy);
  }

  testsupport::TempDir dir_;
  std::string file_;
  int copies_ = 0;
};

// Writes each kind of value, checks the file's text, then reads everything back from a copy.
TEST_F(RegistryTest, ValuesSurviveTheFileRoundTrip) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\zarn\\PalixScript\\DefaultScript", true));
    // The empty name is the key's default value, which the file spells "@".
    reg.WriteString("", "C:\\Scripts\\default.zss");
    reg.WriteString("Quoted", "say \"hi\" \\ bye");
    reg.WriteString("Lines", "one\r\ntwo");
    reg.WriteInteger("Count", -5);
    reg.WriteBool("Flag", true);
    // The leading backslash starts from the root; without it the path would continue below
    // DefaultScript.
    ASSERT_TRUE(reg.OpenKey("\\Software\\" + kRussianKey, true));
    reg.WriteString(kRussianKey, kRussianValue);
  }
  std::string fileText = ReadFile(file_);
  // A search backwards from position 0 can match only at the very start of the file.
  EXPECT_EQ(fileText.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
  EXPECT_NE(fileText.find("[HKEY_CURRENT_USER\\Software\\zarn\\PalixScript\\DefaultScript]"),
            std::string::npos);
  EXPECT_NE(fileText.find("@=\"C:\\\\Scripts\\\\default.zss\""), std::string::npos);
  // A negative number is stored as its 32-bit pattern: 2^32 - 5 is fffffffb.
  EXPECT_NE(fileText.find("\"Count\"=dword:fffffffb"), std::string::npos);
  EXPECT_NE(fileText.find(text::AnsiToUtf8(kRussianKey)), std::string::npos) << "file is UTF-8";

  ReopenFromCopy();
  TRegistry reg;
  // With false the key is only opened, so success means it came from the file.
  ASSERT_TRUE(reg.OpenKey("Software\\zarn\\PalixScript\\DefaultScript", false));
  EXPECT_EQ(reg.ReadString(""), "C:\\Scripts\\default.zss");
  EXPECT_EQ(reg.ReadString("Quoted"), "say \"hi\" \\ bye");
  EXPECT_EQ(reg.ReadString("Lines"), "one\r\ntwo");
  EXPECT_EQ(reg.ReadInteger("Count"), -5);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\" + kRussianKey, false));
  EXPECT_EQ(reg.ReadString(kRussianKey), kRussianValue);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Zarn\\" + kRussianKey, true));
  reg.WriteString("Path", "a");
  // Returns to the root, so the next relative path starts there again.
  reg.CloseKey();

  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\zarn\\" + kRussianKeyUpper, false));
  EXPECT_EQ(reg.ReadString("PATH"), "a");
  EXPECT_TRUE(reg.ValueExists("path"));
  reg.WriteString("pATH", "b");  // replaces, keeping the first spelling
  EXPECT_EQ(reg.GetValueNames(), std::vector<AnsiString>{"Path"});
  EXPECT_EQ(reg.ReadString("Path"), "b");

  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("software", false));
  // The key was opened in three spellings, yet the one it was created with is reported.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<AnsiString>{"Zarn"});
}

TEST_F(RegistryTest, DefaultValueIsTheUnnamedOne) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\k", true));
  EXPECT_FALSE(reg.ValueExists(""));
  EXPECT_EQ(reg.ReadString(""), "") << "a missing default value reads as empty";
  reg.WriteString("", "path");
  reg.WriteString("named", "x");
  EXPECT_TRUE(reg.ValueExists(""));
  EXPECT_EQ(reg.ReadString(""), "path");
  // Removes only the unnamed value; the key and its named value stay.
  EXPECT_TRUE(reg.DeleteValue(""));
  EXPECT_FALSE(reg.ValueExists(""));
  EXPECT_EQ(reg.ReadString("named"), "x");
}

TEST_F(RegistryTest, KeysOpenRelativeToTheCurrentKeyUnlessRooted) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
  EXPECT_FALSE(reg.KeyExists("Software\\Missing"));
  ASSERT_TRUE(reg.OpenKey("Software", true));
  // Continues from the open key, so the current path becomes Software\A\B.
  ASSERT_TRUE(reg.OpenKey("A\\B", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  // Rooted, so it replaces the current path instead of adding to it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A");
  EXPECT_TRUE(reg.KeyExists("B"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\A\\B"));
  EXPECT_TRUE(reg.HasSubKeys());
}

TEST_F(RegistryTest, RootsAreSeparate) {
  TRegistry user;
  // The same path is created below both roots to show that neither sees the other's keys or
  // values.
  ASSERT_TRUE(user.OpenKey("CLSID\\{X}", true));
  user.WriteString("", "user");
  TRegistry classes(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(classes.KeyExists("CLSID\\{X}"));
  ASSERT_TRUE(classes.OpenKey("CLSID\\{X}\\LocalServer32", true));
  classes.WriteString("", "/usr/bin/Nuvo");
  EXPECT_EQ(user.ReadString(""), "user");
  // Switching the root moves the lookup to the user's tree, where LocalServer32 was never created.
  classes.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(classes.KeyExists("CLSID\\{X}\\LocalServer32"));

  ReopenFromCopy();
  TRegistry again(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(again.OpenKey("CLSID\\{X}\\LocalServer32", false));
  EXPECT_EQ(again.ReadString(""), "/usr/bin/Nuvo");
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree) {
  TRegistry reg;
  // Creating a leaf also creates each missing key above it.
  ASSERT_TRUE(reg.OpenKey("Software\\Top\\Mid\\Leaf", true));
  reg.WriteString("v", "1");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Top\\Other", true));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Keep", true));
  reg.CloseKey();

  // Keys below the deleted one go with it, and the name matches in any case.
  EXPECT_TRUE(reg.DeleteKey("software\\TOP"));
  EXPECT_FALSE(reg.KeyExists("Software\\Top"));
  EXPECT_FALSE(reg.KeyExists("Software\\Top\\Mid\\Leaf"));
  EXPECT_TRUE(reg.KeyExists("Software\\Keep"));
  EXPECT_FALSE(reg.DeleteKey("Software\\Top")) << "already gone";
  EXPECT_FALSE(reg.DeleteKey("")) << "the root itself stays";

  ReopenFromCopy();
  // The same object now reads the copy, so the deletion is known to have reached the file.
  EXPECT_FALSE(reg.KeyExists("Software\\Top\\Mid"));
  EXPECT_TRUE(reg.KeyExists("Software\\Keep"));
}

TEST_F(RegistryTest, EnumeratesSubkeysByNameAndValuesInWritingOrder) {
  TRegistry reg;
  for (const char* k : {"b", "C", "a"}) ASSERT_TRUE(reg.OpenKey(std::string("\\Root\\") + k, true));
  ASSERT_TRUE(reg.OpenKey("\\Root", false));
  // Subkeys are sorted without regard to case. Plain byte order would put "C" before "a".
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<AnsiString>{"a", "b", "C"}));
  reg.WriteString("z", "1");
  reg.WriteInteger("y", 2);
  reg.WriteString("", "3");
  // Values are not sorted, and the default one gets no special place.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<AnsiString>{"z", "y", ""}));
}

TEST_F(RegistryTest, ReadingTheWrongTypeRaises) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\T", true));
  reg.WriteString("s", "12");
  reg.WriteInteger("n", 12);
  // The text "12" is not converted to a number, nor the number to text.
  EXPECT_THROW(reg.ReadInteger("s"), win::ERegistryException);
  EXPECT_THROW(reg.ReadString("n"), win::ERegistryException);
  // Unlike ReadString, which gives an empty text for a missing value, reading a number has no
  // neutral result to return.
  EXPECT_THROW(reg.ReadInteger("missing"), win::ERegistryException);
  try {
    reg.ReadInteger("s");
  } catch (const win::ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 's'");
  }
}

TEST_F(RegistryTest, HandWrittenFileSkipsWhatItCannotRead) {
  // A line that cannot be read is dropped alone, and reading goes on after it. "orphan" has no key
  // yet, "toolong" has nine hex digits where a dword holds eight, and in "unterminated" the name's
  // quote closes just before "no", so no equals sign follows it.
  WriteFile(file_,
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
            "\"orphan\"=\"before any key\"\r\n"
            "\r\n"
            "; a comment\r\n"
            "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
            "@=\"default\"\r\n"
            "\"good\"=\"yes\"\r\n"
            "\"unterminated=\"no\r\n"
            "this line means nothing\r\n"
            "\"badnum\"=dword:xyz\r\n"
            "\"toolong\"=dword:123456789\r\n"
            "\"num\"=DWORD:0000002a\r\n"
            "\"bin\"=hex:01,02,\\\r\n"
            "  ff\r\n"
            "\"badhex\"=hex:1,2\r\n"
            "\"exp\"=hex(2):41,00,42,00,00,00\r\n"
            "\"after\"=\"still read\"\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n"
            "\"lost\"=\"unknown root\"\r\n"
            "[HKEY_CURRENT_USER\\Software\\Gone]\r\n"
            "\"x\"=\"1\"\r\n"
            "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
            "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
            "\"good\"=-\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Hand", false));
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_FALSE(reg.ValueExists("good")) << "deleted by a later \"=-\" line";
  // 0x2a is 42, and the type word is accepted in capitals.
  EXPECT_EQ(reg.ReadInteger("num"), 42);
  // The bytes are UTF-16 with the low byte first: 41 00 is A, 42 00 is B, and 00 00 ends the text.
  EXPECT_EQ(reg.ReadString("exp"), "AB");
  EXPECT_EQ(reg.ReadString("after"), "still read");
  for (const char* bad : {"unterminated", "badnum", "toolong", "badhex", "orphan"})
    EXPECT_FALSE(reg.ValueExists(bad)) << bad;
  // Its bytes run over two lines, joined by the backslash at the end of the first.
  EXPECT_TRUE(reg.ValueExists("bin"));
  // A header starting with a minus deletes the key that the lines before it created.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Gone"));

  // Writing keeps the values it could read, raw ones included.
  reg.WriteString("new", "1");
  std::string out = ReadFile(file_);
  // The continued value is saved on a single line.
  EXPECT_NE(out.find("\"bin\"=hex:01,02,ff"), std::string::npos) << out;
  EXPECT_NE(out.find("\"exp\"=hex(2):41,00,42,00,00,00"), std::string::npos) << out;
}

TEST_F(RegistryTest, ChangesMadeByAnotherWriterAreSeen) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Shared", true));
  reg.WriteString("v", "mine");
  // Replaces the file behind the open object's back, so the next read must look at the file again
  // instead of relying on what it holds in memory.
  WriteFile(file_,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Shared]\r\n\"v\"=\"theirs, and longer\"\r\n");
  EXPECT_EQ(reg.ReadString("v"), "theirs, and longer");
}

TEST_F(RegistryTest, AFileThatCannotBeWrittenIsReported) {
  // No folder can be created below /proc, so saving fails even for root.
  UseFile("/proc/self/nuvo-no-such-folder/registry.reg");
  TRegistry reg;
  // Creating a key saves at once, so the failure shows here and the new key is dropped again.
  EXPECT_FALSE(reg.OpenKey("Software\\X", true));
  EXPECT_FALSE(reg.KeyExists("Software\\X")) << "the unsaved change is not kept";
  EXPECT_THROW(reg.WriteString("v", "x"), win::ERegistryException) << "values go on the root key";
  EXPECT_FALSE(reg.ValueExists("v"));
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverOverwritten) {
  // This differs from a missing file, which counts as an empty registry and may be created.
  std::filesystem::create_directories(file_);  // a folder where the file should be
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_FALSE(reg.OpenKey("Software\\X", true));
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

TEST_F(RegistryTest, AnUnreadableFileKeepsItsContent) {
  // Permissions do not stop root, so the file could not be made unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string content = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Kept]\r\n";
  WriteFile(file_, content);
  ::chmod(file_.c_str(), 0);
  TRegistry reg;
  // Saving a tree that was never loaded would wipe what the file holds, so the change is refused.
  EXPECT_FALSE(reg.OpenKey("Software\\X", true));
  ::chmod(file_.c_str(), 0644);
  EXPECT_EQ(ReadFile(file_), content);
}

TEST_F(RegistryTest, KeyNamesWithControlCharactersAreRefused) {
  TRegistry reg;
  // A key is written as one header line, which a line break would split in two.
  EXPECT_FALSE(reg.OpenKey("Software\\bad\nname", true));
  EXPECT_FALSE(reg.KeyExists("Software\\bad\nname"));
}

// A value name holding a NUL cannot be saved as written: it is refused, and
// no other value (the default one above all) is written or read in its place.
TEST_F(RegistryTest, ValueNamesHoldingANulAreRefused) {
  using namespace std::string_view_literals;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Nul", true));
  reg.WriteString("", "default");
  reg.WriteString("a", "plain");
  // The NUL stands alone, first, last and in the middle. Cut at the NUL, these names would become
  // "" or "a", both of which exist, so a mix-up would show.
  for (std::string_view name : {"\0"sv, "\0x"sv, "a\0"sv, "a\0b"sv}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    EXPECT_THROW(reg.WriteString(name, "other"), win::ERegistryException);
    EXPECT_THROW(reg.WriteInteger(name, 5), win::ERegistryException);
    EXPECT_FALSE(reg.ValueExists(name));
    // Counts as missing, and so does not return "default" or "plain".
    EXPECT_EQ(reg.ReadString(name), "");
    EXPECT_THROW(reg.ReadInteger(name), win::ERegistryException);
    EXPECT_FALSE(reg.DeleteValue(name));
  }
  // A text ends at its first NUL, now as after the file is read again.
  reg.WriteString("cut", std::string_view("ab\0cd", 5));
  EXPECT_EQ(reg.ReadString("cut"), "ab");
  ReopenFromCopy();
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Software\\Nul", false));
  EXPECT_EQ(again.ReadString(""), "default");
  EXPECT_EQ(again.ReadString("a"), "plain");
  EXPECT_EQ(again.ReadString("cut"), "ab");
  // Just the three proper names are in the file; none of the refused writes left a trace.
  EXPECT_EQ(again.GetValueNames(), (std::vector<AnsiString>{"", "a", "cut"}));
}

// A file naming a value with a NUL byte: the line is passed over, so a save
// cannot turn it into the value its name starts with.
TEST_F(RegistryTest, AFileValueNameHoldingANulIsPassedOver) {
  // An array, so that its size counts the bytes behind the NULs; a plain C string would end at the
  // first one.
  static const char kText[] = "Windows Registry Editor Version 5.00\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Nul]\r\n"
                              "@=\"default\"\r\n"
                              "\"\0hidden\"=\"other\"\r\n"
                              "\"a\0b\"=\"other\"\r\n";
  // The subtraction leaves out the literal's own terminator.
  WriteFile(file_, std::string(kText, sizeof kText - 1));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Nul", false));
  EXPECT_EQ(reg.GetValueNames(), std::vector<AnsiString>{""});
  // Writing saves the whole tree, so a name misread earlier would now land in the new file.
  reg.WriteString("new", "1");
  ReopenFromCopy();
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Software\\Nul", false));
  EXPECT_EQ(again.ReadString(""), "default");
  EXPECT_FALSE(again.ValueExists("a"));
}

TEST(RegistryFileName, ComesFromTheEnvironment) {
  testsupport::TempDir dir;
  std::string config = dir.Path().string();
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::unsetenv("NUVO_REGISTRY");
  // The configuration folder is used only while NUVO_REGISTRY is unset; once set, that variable
  // names the file itself.
  EXPECT_EQ(win::RegistryFileName(), config + "/nuvo/registry.reg");
  ::setenv("NUVO_REGISTRY", "/tmp/other.reg", 1);
  EXPECT_EQ(win::RegistryFileName(), "/tmp/other.reg");
  ::unsetenv("NUVO_REGISTRY");
  ::unsetenv("XDG_CONFIG_HOME");
  // With both variables gone the path falls back to .config under the home folder, if there is
  // one.
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(win::RegistryFileName(), std::string(home) + "/.config/nuvo/registry.reg");
  }
}

// Formats a tree built in memory and parses it again, without any file.
TEST(RegistryText, FormatThenParseGivesTheSameTree) {
  win::TRegTree tree;
  // Ensure creates what is missing. This key holds no values, so only its own header line can
  // carry it through the text.
  auto& key = tree.CurrentUser.Ensure("Software").Ensure("Empty");
  (void)key;
  win::TRegValue bin;
  bin.Name = "bin";
  bin.Type = win::REG_BINARY;
  // Includes both ends of the byte range, 0 and 255.
  bin.Bytes = {0, 1, 254, 255};
  tree.ClassesRoot.Ensure(".zss").SetValue(bin);

  win::TRegTree back;
  win::ParseRegText(win::FormatRegText(tree), back);
  // Lookups use another case than the one stored, for keys as for value names.
  ASSERT_NE(back.CurrentUser.Find("software"), nullptr);
  EXPECT_NE(back.CurrentUser.Find("software")->Find("EMPTY"), nullptr) << "empty keys are kept";
  const win::TRegValue* v = back.ClassesRoot.Find(".ZSS")->FindValue("BIN");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Bytes, bin.Bytes);
}
}  // namespace
