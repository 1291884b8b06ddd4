// CTest resource lock: nuvo_blob_ports
// The real program, started as a user starts it: registration switches,
// "-script", the document-type probe, schemes opened by the script and by the
// menu, their events, pooled windows, blobs over HTTP, hostile schemes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "examples/ExampleProjects.h"
#include "platform/win/Registry.h"
#include "tests/shell/NuvoProcess.h"
#include "tests/support/Support.h"

namespace {
using namespace std::chrono_literals;
using shelltest::HasBox;
using shelltest::JournalText;
using shelltest::NuvoProcess;

// The key starts with a backslash and has none at its end, so the tests add subkeys such as
// "\\ProgID" directly and pass the root separately.
constexpr char kClassKey[] = "\\CLSID\\{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}";

// Binary mode keeps each byte as given, which the damaged schemes and the CRLF checks depend on.
// An existing file is replaced, but the folder must already be there, because a stream doesn't
// create it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The registry file as another program reads it.
class RegistryReader {
 public:
  // Points this test process at the given registry file through NUVO_REGISTRY, which stays changed
  // for the object's whole lifetime. Keep the object in a narrow scope when the program is to be
  // started afterwards.
  explicit RegistryReader(const std::string& file) {
    const char* old = std::getenv("NUVO_REGISTRY");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    saved_ = old ? old : "";
    // An unset variable and one set to an empty text both leave saved_ empty, so this flag decides
    // whether the destructor sets the variable again or removes it.
    had_ = old != nullptr;
    setenv("NUVO_REGISTRY", file.c_str(), 1);
  }
  ~RegistryReader() {
    if (had_)
      setenv("NUVO_REGISTRY", saved_.c_str(), 1);
    else
      unsetenv("NUVO_REGISTRY");
  }
  bool Exists(win::HKEY root, const std::string& key) {
    win::TRegistry reg(root);
    return reg.KeyExists(key);
  }
  std::string Default(win::HKEY root, const std::string& key) {
    win::TRegistry reg(root);
    // A key that can't be opened gives a marker text instead of a value, so a failed comparison
    // shows whether the key was absent or held something else.
    if (!reg.OpenKeyReadOnly(key)) return "<missing>";
    return reg.ReadString("");
  }
  // ASSERT_TRUE returns from this helper only. After a failed OpenKey nothing is written, the test
  // is marked as failed, and its body still goes on.
  void Write(win::HKEY root, const std::string& key, const std::string& value) {
    win::TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("", value);
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Each test gets a new fixture object, and so its own folder and process object. What one test
// writes to the registry file or the journal isn't there for the next.
class NuvoProgram : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_.Path().string() + "/"; }
  // The example project and its schemes in the test's folder.
  std::string WriteExample(bool vbscript = false) {
    WriteFile(Folder() + "example.vek", examples::ExampleScheme());
    WriteFile(Folder() + "second.vek", examples::SecondScheme());
    WriteFile(Folder() + "logo.txt", "blob bytes of the example\n");
    std::string path = Folder() + "Example.zsm";
    // EXPECT is used because the function returns a value, and a fatal assertion compiles only in
    // a function returning void. The path is therefore returned even when writing failed.
    EXPECT_TRUE(examples::WriteNuvoProject(
        path, vbscript ? examples::VBScriptExample(Folder()) : examples::JScriptExample(Folder())));
    return path;
  }

  // Must stay declared before nuvo_, whose initializer reads dir_.Path(). Members are destroyed in
  // reverse order, so the process object also goes before the folder.
  testsupport::TempDir dir_;
  NuvoProcess nuvo_{dir_.Path()};
};

TEST_F(NuvoProgram, RegserverWritesTheClassKeysAndEnds) {
  auto r = nuvo_.Run({"-regserver"}, 20s);
  // The check is fatal because the exit code and the registry say nothing useful about a program
  // that was still running when the time ran out.
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_EQ(r.ExitCode, 0);
  RegistryReader reg(nuvo_.RegistryFile());
  const std::string key = kClassKey;
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, key), "Zarn VEK Runtime enveronment");
  // The path is expected in canonical form and without quotes, as fits a path with no blank. The
  // quoted form has its own test with a copied binary.
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, key + "\\LocalServer32"),
            std::filesystem::canonical(NUVO_BINARY).string() + " /Automation");
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, key + "\\ProgID"), "Nuvo.ZarnNuvo");
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, key + "\\Version"), "1.1");
  EXPECT_FALSE(reg.Exists(win::HKEY_CLASSES_ROOT, "\\Nuvo.ZarnNuvo")) << "no top-level ProgID key";
  EXPECT_FALSE(reg.Exists(win::HKEY_CURRENT_USER, "\\Software\\zarn")) << "no window, no default script";
  EXPECT_TRUE(nuvo_.Journal().empty()) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, UnregserverDeletesOnlyTheClassKey) {
  {
    RegistryReader reg(nuvo_.RegistryFile());
    // Only a subkey is written, and the class key exists as its parent. The deletion must
    // therefore remove a key that still has something below it.
    reg.Write(win::HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\LocalServer32", "old");
    reg.Write(win::HKEY_CLASSES_ROOT, "\\CLSID\\{00000000-0000-0000-0000-000000000001}", "other");
  }
  auto r = nuvo_.Run({"-unregserver"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  // A second reader is made after the run. The first ended with its block, so the environment was
  // back to its former state before the program started.
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_FALSE(reg.Exists(win::HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, "\\CLSID\\{00000000-0000-0000-0000-000000000001}"), "other");
  EXPECT_TRUE(nuvo_.Journal().empty()) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, UnregserverWithoutTheKeySaysSo) {
  auto r = nuvo_.Run({"/unregserver"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  // The failure is told by the message box alone; the exit code stays 0 as after a successful run.
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(HasBox(nuvo_.Journal(), "Ошибка удаления сервера из реестра!")) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, ARegistryThatCannotBeWrittenFailsTheRegistration) {
  WriteFile(Folder() + "plain", "a file, not a folder");
  // "plain" is a regular file, so no path below it can be created. This makes the write fail
  // whatever rights the test's user has, which removing permissions would not do for a superuser.
  nuvo_.SetRegistryFile(Folder() + "plain/registry.reg");
  auto r = nuvo_.Run({"-regserver"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_EQ(r.ExitCode, 0);
  auto boxes = nuvo_.Journal();
  // The exact count also guards the access to boxes[0] below, which would be out of range with an
  // empty journal.
  ASSERT_EQ(boxes.size(), 1u) << JournalText(boxes);
  EXPECT_EQ(boxes[0].Text, "Ошибка регистрации сервера в реестре!");
}

TEST_F(NuvoProgram, BothSwitchesWriteThenDelete) {
  auto r = nuvo_.Run({"-regserver", "-unregserver"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_FALSE(reg.Exists(win::HKEY_CLASSES_ROOT, kClassKey));
  // The empty journal proves the order. Deleting first would find no key and show the removal
  // error, and the later write would leave the class key behind.
  EXPECT_TRUE(nuvo_.Journal().empty()) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, APathWithABlankIsQuotedInLocalServer32) {
  std::filesystem::path copyDir = dir_.Path() / "with blank";
  std::filesystem::create_directories(copyDir);
  std::filesystem::path copy = copyDir / "Nuvo";
  // copy_file doesn't create folders, so the one with the blank is made first.
  std::filesystem::copy_file(NUVO_BINARY, copy);
  // Start is used here because it takes the path of the binary to launch; Wait then collects the
  // result that Run would have returned.
  ASSERT_TRUE(nuvo_.Start({"-regserver"}, copy.string()));
  auto r = nuvo_.Wait(20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_EQ(reg.Default(win::HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\LocalServer32"),
            "\"" + copy.string() + "\" /Automation");
}

TEST_F(NuvoProgram, SwitchesDifferingInCaseOrTextStartTheProgram) {
  // Not a switch: the program starts, never touching HKEY_CLASSES_ROOT.
  nuvo_.SetCommands({"quit"});
  for (const char* arg : {"-RegServer", "-regserverx"}) {
    auto r = nuvo_.Run({"x", arg}, 20s);
    ASSERT_TRUE(r.Exited) << arg << r.Stderr;
    RegistryReader reg(nuvo_.RegistryFile());
    EXPECT_FALSE(reg.Exists(win::HKEY_CLASSES_ROOT, kClassKey)) << arg;
  }
  // A switch after an empty parameter is never seen.
  auto r = nuvo_.Run({"", "-regserver"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_FALSE(reg.Exists(win::HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(NuvoProgram, ScriptSwitchStoresThePathAndRunsMain) {
  std::string project = WriteExample();
  nuvo_.SetCommands({"wait 300", "quit"});
  // The path follows the switch within the same parameter, with no blank between them; given as a
  // separate parameter it isn't taken as the script.
  auto r = nuvo_.Run({"-script" + project}, 30s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_EQ(r.ExitCode, 0);
  auto boxes = nuvo_.Journal();
  EXPECT_TRUE(HasBox(boxes, "Main: пример на JScript запущен")) << JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "OnDocOpened: Пример схемы")) << JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "Открыта схема: Пример схемы, страниц: 2")) << JournalText(boxes);
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_EQ(reg.Default(win::HKEY_CURRENT_USER, "\\Software\\zarn\\PalixScript\\DefaultScript"), project);

  // A later start without the switch runs the stored default script.
  NuvoProcess again(dir_.Path());
  // Without this removal the box left by the first run would satisfy the check below even if the
  // second start ran no script.
  std::filesystem::remove(nuvo_.JournalFile());
  again.SetCommands({"quit"});
  ASSERT_TRUE(again.Run({}, 30s).Exited);
  EXPECT_TRUE(HasBox(again.Journal(), "Main: пример на JScript запущен")) << JournalText(again.Journal());
}

TEST_F(NuvoProgram, TheSlashFormOfTheScriptSwitch) {
  std::string project = WriteExample();
  nuvo_.SetCommands({"quit"});
  ASSERT_TRUE(nuvo_.Run({"/script" + project}, 30s).Exited);
  EXPECT_TRUE(HasBox(nuvo_.Journal(), "Main: пример на JScript запущен")) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, ScriptSwitchAloneStoresAnEmptyPath) {
  {
    RegistryReader reg(nuvo_.RegistryFile());
    // An older path is stored first, so the test shows that the switch replaces a stored value and
    // doesn't merely leave a fresh registry as it was.
    reg.Write(win::HKEY_CURRENT_USER, "\\Software\\zarn\\PalixScript\\DefaultScript", "/some/old.zsm");
  }
  nuvo_.SetCommands({"quit"});
  auto r = nuvo_.Run({"-script"}, 20s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  RegistryReader reg(nuvo_.RegistryFile());
  EXPECT_EQ(reg.Default(win::HKEY_CURRENT_USER, "\\Software\\zarn\\PalixScript\\DefaultScript"), "");
  EXPECT_TRUE(nuvo_.Journal().empty()) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, ScriptAsASecondParameterIsNoPath) {
  std::string project = WriteExample();
  nuvo_.SetCommands({"quit"});
  ASSERT_TRUE(nuvo_.Run({"-script", project}, 20s).Exited);
  EXPECT_FALSE(HasBox(nuvo_.Journal(), "Main: пример на JScript запущен")) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, AForeignFileShowsTheReaderMessageAndRunsNothing) {
  std::string foreign = Folder() + "foreign.zsm";
  WriteFile(foreign, "this is no container file at all");
  nuvo_.SetCommands({"quit"});
  ASSERT_TRUE(nuvo_.Run({"-script" + foreign}, 20s).Exited);
  auto boxes = nuvo_.Journal();
  // Exactly one box means that the reader's message was shown and that no script added a box of
  // its own.
  ASSERT_EQ(boxes.size(), 1u) << JournalText(boxes);
  EXPECT_EQ(boxes[0].Text, "Неизвестный формат файла");
}

TEST_F(NuvoProgram, AnotherDocumentTypeRunsNothingSilently) {
  std::string other = Folder() + "map.zsm";
  // The last argument, left at its default in the other tests, gives the project another document
  // type. The file is otherwise a valid container, so unlike a foreign file it brings up no
  // message.
  ASSERT_TRUE(examples::WriteNuvoProject(other, examples::JScriptExample(Folder()), "nuvo"));
  nuvo_.SetCommands({"quit"});
  ASSERT_TRUE(nuvo_.Run({"-script" + other}, 20s).Exited);
  EXPECT_TRUE(nuvo_.Journal().empty()) << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, SchemeEventsReachTheScript) {
  // The same project in both languages.
  for (bool vbscript : {false, true}) {
    // Adds the language to each failure message, since both passes run the same checks.
    SCOPED_TRACE(vbscript ? "VBScript" : "JScript");
    std::string project = WriteExample(vbscript);
    nuvo_.SetCommands({
        "wait 200",
        "click VekForm1.DocControl 50 60",   // T1
        "click VekForm1.DocControl 5 200",   // no object
        "rclick VekForm1.DocControl 50 60",  // the popup answer comes back false
        "dblclick VekForm1.DocControl 220 43",  // Q1, above the centred script form
        "wait 100",
        "quit",
    });
    ASSERT_TRUE(nuvo_.Run({"-script" + project}, 30s).Exited);
    // The boxes are looked up by text, so these checks prove that each event arrived but not in
    // which order.
    auto boxes = nuvo_.Journal();
    EXPECT_TRUE(HasBox(boxes, "OnDocClick: Пример схемы / T1")) << JournalText(boxes);
    EXPECT_TRUE(HasBox(boxes, "OnDocClick: Пример схемы / пусто")) << JournalText(boxes);
    EXPECT_TRUE(HasBox(boxes, "OnDocPopup: меню схемы не показано")) << JournalText(boxes);
    EXPECT_TRUE(HasBox(boxes, "OnDocDblClick: Q1")) << JournalText(boxes);
    EXPECT_TRUE(HasBox(boxes, "OnDocNavigate: #Линия")) << JournalText(boxes);
    EXPECT_TRUE(HasBox(boxes, "OnDocPageChange: Линия")) << JournalText(boxes);
  }
}

// A command file reaches the project's own windows: the script form by its
// project name or its caption, a tool-bar button by its menu item's name.
TEST_F(NuvoProgram, TheDriverAddressesScriptFormsAndToolBarButtonsByTheProjectsNames) {
  std::string project = WriteExample();
  // The order matters: "Hello.Who" is clicked first so that the typed text goes there, and both
  // greeting clicks then use that text.
  nuvo_.SetCommands({
      "wait 200",
      "click Hello.Who",
      "type Мир",
      "click Hello.Greet",
      "click \"Приветствие\".\"Привет\"",
      "click VEKApp.ToolBar.Tools.Second",
      "wait 100",
      "quit",
  });
  ASSERT_TRUE(nuvo_.Run({"-script" + project}, 30s).Exited);
  auto boxes = nuvo_.Journal();
  int greetings = 0;
  // Each comparison adds 0 or 1. One click addresses the button by project names and the other by
  // captions, so the sum is 2 only if both forms work; HasBox would be content with one.
  for (const auto& b : boxes) greetings += b.Text == "Привет, Мир!";
  EXPECT_EQ(greetings, 2) << JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "OnDocOpened: Вторая схема")) << JournalText(boxes);
}

// File > Open on a file that is no scheme: the user is told, and no empty
// window is left (the window menu lists no scheme, and a save of VekForm1 fails).
TEST_F(NuvoProgram, AnUnreadableSchemeOpenedFromTheMenuIsReported) {
  WriteFile(Folder() + "bad.vek", "no scheme here\n");
  // The dialog's answer is queued before the menu command that opens the dialog. The full path is
  // given there, while the expected message names just the file.
  nuvo_.SetCommands({
      "wait 100",
      "answer-dialog " + Folder() + "bad.vek",
      "menu VEKApp Файл|Открыть схему",
      "wait 100",
      "quit",
  });
  auto r = nuvo_.Run({}, 30s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_TRUE(HasBox(nuvo_.Journal(), "Не удалось открыть схему \"bad.vek\": это не схема"))
      << JournalText(nuvo_.Journal());
}

TEST_F(NuvoProgram, TheMenuOpensASchemeAndTheCloseBoxPoolsIt) {
  std::string project = WriteExample();
  // The file dialog is answered ahead of its menu command, but the popup choice follows the menu
  // that shows it. The second click uses the name VekForm2 again and finds its target only if that
  // window came back.
  nuvo_.SetCommands({
      "wait 200",
      "answer-dialog " + Folder() + "second.vek",
      "menu VEKApp Файл|Открыть схему",
      "wait 100",
      "click VekForm2.DocControl 60 60",
      "closebox VekForm2",
      "wait 100",
      // The script's own menu opens it again: the pooled window comes back.
      "menu VEKApp Скрипт",
      "popup Открыть вторую схему",
      "wait 100",
      "click VekForm2.DocControl 60 60",
      "quit",
  });
  auto r = nuvo_.Run({"-script" + project}, 30s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  auto boxes = nuvo_.Journal();
  std::string all = JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "OnDocOpened: Вторая схема")) << all;
  EXPECT_TRUE(HasBox(boxes, "OnDocClick: Вторая схема / R1")) << all;
  EXPECT_TRUE(HasBox(boxes, "OnBeforeDocDestroy: Вторая схема")) << all;
  // HasBox is already true after the first opening and the first click, so the boxes are counted
  // to prove that both happened again after the close.
  int clicks = 0, opened = 0;
  for (const auto& b : boxes) {
    clicks += b.Text == "OnDocClick: Вторая схема / R1";
    opened += b.Text == "OnDocOpened: Вторая схема";
  }
  EXPECT_EQ(opened, 2) << all;
  // Both clicks reached VekForm2: the second open reused the pooled window.
  EXPECT_EQ(clicks, 2) << all;
  // With VekForm1 and VekForm2 taken, a newly made window would be expected to be VekForm3, so its
  // name must not turn up in the error output.
  EXPECT_EQ(r.Stderr.find("VekForm3"), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.Stderr.find("line "), std::string::npos) << r.Stderr;
}

// The user closes the main window with scheme windows shown and pooled: the
// close goes through the guard and the program frees everything and ends.
TEST_F(NuvoProgram, ClosingTheMainWindowEndsTheProgramCleanly) {
  std::string project = WriteExample();
  // The exit command comes before "wait 5000" and "quit". If the close failed, the program would
  // live on through that wait and the script's timer could show its box, which the last check
  // rules out.
  nuvo_.SetCommands({"wait 200", "menu VEKApp Скрипт", "popup Открыть вторую схему", "closebox VekForm1",
                     "wait 100", "menu VEKApp Файл|Выход", "wait 5000", "quit"});
  auto r = nuvo_.Run({"-script" + project}, 30s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_EQ(r.ExitCode, 0);
  auto boxes = nuvo_.Journal();
  EXPECT_TRUE(HasBox(boxes, "OnBeforeDocDestroy: Пример схемы")) << JournalText(boxes);
  EXPECT_FALSE(HasBox(boxes, "Таймер: открыто схем 1")) << "ended by the close, before the timer: " << JournalText(boxes);
}

TEST_F(NuvoProgram, BlobsFilledByTheScriptAreServedWhileItRuns) {
  std::string project = WriteExample();
  nuvo_.SetCommands({"wait 3000", "quit"});
  // Start returns while the program runs, which the request below needs; Run would come back only
  // after the end. The script's "wait 3000" command keeps the program alive in the meantime.
  ASSERT_TRUE(nuvo_.Start({"-script" + project}));
  std::string text;
  ASSERT_TRUE(nuvo_.WaitForBox("Blob: ", &text, 15s)) << JournalText(nuvo_.Journal());
  const std::string prefix = "Blob: http://127.0.0.1:";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  size_t slash = text.find('/', prefix.size());
  ASSERT_NE(slash, std::string::npos) << text;
  int port = std::stoi(text.substr(prefix.size(), slash - prefix.size()));
  bool ok = false;
  std::string body = shelltest::HttpGet(port, text.substr(slash), &ok);
  EXPECT_TRUE(ok) << text;
  // This is the text WriteExample put into logo.txt, so the bytes went from the file through the
  // script and the server unchanged.
  EXPECT_EQ(body, "blob bytes of the example\n");
  auto r = nuvo_.Wait(30s);
  EXPECT_TRUE(r.Exited) << r.Stderr;
}

// Schemes no one should write, opened by a script: the program answers each
// with no document (or what it could read) and ends normally.
TEST_F(NuvoProgram, HostileSchemesNeverCrashTheProgram) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // 5 << 20 is 5242880 bytes, meant to exceed the size limit for a scheme.
  std::string huge(5u << 20, 'x');
  std::string longLine = "VEK 1\nNAME " + std::string(100000, 'N') + "\nOBJECT 1;2;3;4;" + std::string(50000, 'a') + "\n";
  std::string many = "VEK 1\nPAGE p\n";
  // All 70000 objects follow a single PAGE line, so they count against the limit of one page.
  for (int i = 0; i < 70000; ++i) many += "OBJECT 0;0;10;10;o;t\n";
  std::string pages = "VEK 1\n";
  for (int i = 0; i < 1000; ++i) pages += "PAGE " + std::to_string(i) + "\n";
  // The order is part of the test: the script reports each file by its index, so "open 3" is
  // huge.vek and "open 5" is many.vek. A new case shifts the later numbers and may change the
  // final count. The garbage text is given its length of 12 because it begins with a zero byte, at
  // which a plain C string would end.
  std::vector<Case> cases = {
      {"empty.vek", ""},
      {"garbage.vek", std::string("\x00\xFF\xFE\x01VEK 1\n\x80\x81", 12)},
      {"header.vek", "VEK 1"},
      {"huge.vek", huge},
      {"long.vek", longLine},
      {"many.vek", many},
      {"pages.vek", pages},
      {"coords.vek", "VEK 1\nOBJECT 99999999999999999999;-99999999999999;x;4;a;b\nOBJECT 9223372036854775807;-9223372036854775808;1;1;n;t\nOBJECT ;;;;;\nOBJECT\n"},
      {"badutf8.vek", "VEK 1\nNAME \xC3\x28\xE2\x82\nOBJECT 0;0;50;50;\xF0\x90;\xFF\n"},
  };
  std::string body = "var names = [";
  for (const Case& c : cases) {
    WriteFile(Folder() + c.name, c.bytes);
    // The paths go into script string literals without escaping, so the folder must contain no
    // quotation mark or backslash. The comma left after each entry separates the last one from
    // missing.vek.
    body += "\"" + Folder() + c.name + "\",";
  }
  // The missing file becomes index 9 after the nine written cases. For each name the script shows
  // either "none" or the object count, so a box for a later index also proves that the earlier
  // files didn't stop the loop.
  body += "\"" + Folder() + "missing.vek\"];\r\n"
          "for (var i = 0; i < names.length; i++) {\r\n"
          "  var d = Documents.Add(names[i], 0);\r\n"
          "  window.alert(\"open \" + i + \": \" + (d == null ? \"none\" : d.ObjectCount));\r\n"
          "}\r\n"
          "window.alert(\"count \" + Documents.Count);";
  testsupport::ProjectBlock p;
  // The last value is the function's version: 1 stores the body as plain text, 2 would store it
  // scrambled.
  p.Functions.Functions.push_back({"Main", "", body, 1});
  std::string project = Folder() + "Hostile.zsm";
  ASSERT_TRUE(examples::WriteNuvoProject(project, p));
  // Two of the opened windows also receive mouse events, so the test covers more than loading.
  nuvo_.SetCommands({"wait 200", "click VekForm3.DocControl 5 5", "dblclick VekForm6.DocControl 5 5", "quit"});
  auto r = nuvo_.Run({"-script" + project}, 60s);
  ASSERT_TRUE(r.Exited) << r.Stderr;
  EXPECT_EQ(r.ExitCode, 0);
  auto boxes = nuvo_.Journal();
  EXPECT_TRUE(HasBox(boxes, "open 0: none")) << JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "open 3: none")) << "over the size bound: " << JournalText(boxes);
  // Of the 70000 objects 4096 are kept, and the document still opens instead of being refused.
  EXPECT_TRUE(HasBox(boxes, "open 5: 4096")) << "objects of a page are bounded: " << JournalText(boxes);
  EXPECT_TRUE(HasBox(boxes, "open 9: none")) << "a missing file opens nothing: " << JournalText(boxes);
  // A file the control cannot read (empty, no scheme, too large) is reported
  // and leaves no window; every other existing file got one, whatever it held.
  EXPECT_TRUE(HasBox(boxes, "Не удалось открыть схему \"garbage.vek\": это не схема")) << JournalText(boxes);
  // Ten names less empty, garbage, huge and missing leave six: header, long, many, pages, coords
  // and badutf8.
  EXPECT_TRUE(HasBox(boxes, "count 6")) << JournalText(boxes);
}
}  // namespace
