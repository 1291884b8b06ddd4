// Project folders and project files: the IDE stand-in's pack and unpack,
// checked against the fixtures' own block writer and the runtime's reader.
#include "platform/outside/programs/ProjectPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "examples/ExampleProjects.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/ImageCodecs.h"
#include "runtime/project/MapScriptData.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {
// Project blocks hold ANSI text and this source is UTF-8, so texts beyond ASCII are converted
// before they go into a block.
std::string A(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// Binary mode keeps carriage returns and zero bytes, which the byte comparisons depend on. A file
// that cannot be opened reads as an empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first. The stream is a temporary, so the file is closed and complete
// when the statement ends.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every file of a folder by its relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // The map sorts by path, so two trees compare equal whatever order the directory iterator gives.
  // Empty folders do not show up in it.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Read(e.path());
  return out;
}

// Makes the 256 pixels of a 16 x 16 picture, repeatable for a seed and different between seeds.
// The mask clears the high byte, because unpacking refuses a glyph that has one.
std::vector<uint32_t> Glyph(uint32_t seed) {
  std::vector<uint32_t> g(256);
  for (size_t i = 0; i < g.size(); ++i) g[i] = (seed * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0xFFFFFF;
  return g;
}

// A project with everything a folder keeps, written by the fixtures' writer.
testsupport::ProjectBlock RichProject(uint32_t language) {
  testsupport::ProjectBlock p;
  p.Functions.Language = language;
  // The entries are chosen for what is hard to keep in a folder: a body with and without a final
  // line break, an empty name, a name used twice, a slash in a name, and tabs, backslashes and
  // quotes in a body. The 2 on Click is what the manifest later shows as "scrambled".
  p.Functions.Functions = {
      {"Main", "", A("window.alert(\"Привет\");\r\nvar x = 1;"), 1},
      {"Click", "form, obj", A("// скрыто\r\nreturn obj;\r\n"), 2},
      {"", "a", "", 1},
      {"Main", "", "x = 2", 1},  // a second of the same name gets a file of its own
      {"a/b", "", "\ttab\\ \"q\"", 1},
  };
  testsupport::MenuItemBlock open{A("Открыть"), "Ctrl+O", "Main", "Open"};
  open.Glyph = Glyph(1);
  open.Reserved = 7;
  testsupport::MenuItemBlock sub{A("Ещё"), "", "", "More"};
  // A caption with quotes and a tab has to be escaped in the manifest. Its child makes the menu
  // three levels deep, with a glyph at the deepest one.
  sub.Children.push_back({A("Глубже \"в\"\tтаб"), "", "Click", "Deeper"});
  sub.Children[0].Children.push_back({"x", "", "", ""});
  sub.Children[0].Children[0].Glyph = Glyph(2);
  sub.Children.push_back({"-", "", "", ""});
  // Ends with a menu that has neither a name nor items.
  p.Menus = {{"Main", {open, sub}}, {A("Панель"), {{"B", "", "Main", "B"}}}, {"", {}}};
  // Kind 1 is unpacked to an .html file, kinds 2 and 9 to .txt files. Two forms are called Hello,
  // so their file names would clash, and one has a negative left edge.
  testsupport::FormBlock html{1, 10, 20, 300, 200, "Page", A("Страница"), "<html><body>hi</body></html>", 1};
  testsupport::FormBlock text{2, -5, 0, 260, 120, "Hello", A("Приветствие"),
                              "FORM Hello {\r\n  TZDLABEL(Name=\"L\")\r\n}", 2};
  testsupport::FormBlock plain{9, 0, 0, 1, 1, "Hello", "", "", 1};
  p.Forms = {html, text, plain};
  return p;
}

std::string ProjectBytes(const testsupport::ProjectBlock& p, const std::string& docType = "NUVO") {
  std::vector<uint8_t> b = examples::NuvoProjectFile(p, docType);
  return std::string(b.begin(), b.end());
}
}  // namespace

// A file from another writer unpacks and packs again to the same bytes, and a
// folder the unpack made packs and unpacks again to the same files.
TEST(ProjectPack, FilesAndFoldersComeBackAsTheyWere) {
  // A project of version 1 has no forms, and the packer refuses a manifest that gives it any, so
  // they are cleared.
  testsupport::ProjectBlock v1 = RichProject(0);
  v1.Version = 1;
  v1.Forms.clear();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"jscript", ProjectBytes(RichProject(0))},
      {"vbscript", ProjectBytes(RichProject(1))},
      {"other language", ProjectBytes(RichProject(5))},
      {"version 1", ProjectBytes(v1)},
      {"other doctype", ProjectBytes(RichProject(0), A("Схема"))},
      {"empty", ProjectBytes({})},
      {"bare project block", testsupport::ProjectFile(RichProject(0), 4).Text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Write(dir.Path() / "in.zsm", c.bytes);
    std::string why;
    ASSERT_TRUE(projectpack::UnpackFile(dir.File("in.zsm"), dir.File("src"), why)) << why;
    ASSERT_TRUE(projectpack::PackFolder(dir.File("src"), dir.File("out.zsm"), why)) << why;
    // Comparing whole files catches anything lost on the way, including fields that no single
    // check here names.
    EXPECT_EQ(Read(dir.Path() / "out.zsm"), c.bytes);
    ASSERT_TRUE(projectpack::UnpackFile(dir.File("out.zsm"), dir.File("again"), why)) << why;
    // Unpacking the packed file into a second folder shows that the file names and the manifest
    // come out the same again.
    EXPECT_EQ(Tree(dir.Path() / "again"), Tree(dir.Path() / "src"));
  }
}

TEST(ProjectPack, TheFolderReadsAsAUserExpects) {
  TempDir dir;
  std::string why;
  Write(dir.Path() / "in.zsm", ProjectBytes(RichProject(1)));
  ASSERT_TRUE(projectpack::UnpackFile(dir.File("in.zsm"), dir.File("src"), why)) << why;
  fs::path src = dir.Path() / "src";
  // The ANSI body becomes UTF-8, its CR LF pairs become line feeds, and one line feed is added at
  // the end. The parameter line is written as a comment of the script language, here with an
  // apostrophe.
  EXPECT_EQ(Read(src / "functions/Main.vbs"), "' Params:\nwindow.alert(\"Привет\");\nvar x = 1;\n");
  // The body already ended in a line break, so with the added line feed there are two. Packing can
  // thus tell it from a body without a final break.
  EXPECT_EQ(Read(src / "functions/Click.vbs"), "' Params: form, obj\n// скрыто\nreturn obj;\n\n");
  // Name clashes get a number, an empty name becomes "unnamed", and the slash in "a/b" becomes an
  // underscore, as it would otherwise name a subfolder.
  EXPECT_TRUE(fs::exists(src / "functions/Main~2.vbs"));
  EXPECT_TRUE(fs::exists(src / "functions/unnamed.vbs"));
  EXPECT_TRUE(fs::exists(src / "functions/a_b.vbs"));
  EXPECT_EQ(Read(src / "forms/Page.html"), "<html><body>hi</body></html>\n");
  EXPECT_TRUE(fs::exists(src / "forms/Hello.txt"));
  EXPECT_TRUE(fs::exists(src / "forms/Hello~2.txt"));
  std::string manifest = Read(src / "project.txt");
  EXPECT_NE(manifest.find("language VBScript\n"), std::string::npos);
  EXPECT_NE(manifest.find("function \"Click\" functions/Click.vbs scrambled\n"), std::string::npos);
  // Four spaces stand for the second menu level. Quotes and the tab are written as escapes, and
  // the empty shortcut is left out.
  EXPECT_NE(manifest.find("    item caption=\"Глубже \\\"в\\\"\\tтаб\" function=\"Click\" name=\"Deeper\"\n"),
            std::string::npos);
  EXPECT_NE(manifest.find("glyph=glyphs/Main-1.png"), std::string::npos);
  EXPECT_NE(manifest.find("form \"Hello\" kind=2 left=-5 top=0 width=260 height=120 caption=\"Приветствие\" "
                          "file=forms/Hello.txt scrambled\n"),
            std::string::npos);
}

// What a user writes by hand on Linux (line feeds, no parameter line, a
// picture of their own) is what the runtime reads from the packed file.
TEST(ProjectPack, AHandWrittenFolderIsWhatTheRuntimeReads) {
  TempDir dir;
  fs::path src = dir.Path() / "mine";
  // Leaves out much that unpacking would write: there is no project version, no parameter line for
  // Main, no left or top for the form, and most items lack some keys. Folder names such as code
  // and pics are the writer's own choice.
  Write(src / "project.txt",
        "# my project\n"
        "nuvo-project 1\n"
        "language JScript\n"
        "function \"Main\" code/main.js\n"
        "function \"Greet\" code/greet.js\n"
        "menu \"Main\"\n"
        "  item caption=\"Файл\"\n"
        "    item caption=\"Привет\" function=\"Greet\" shortcut=\"Ctrl+G\" glyph=pics/hi.png\n"
        "  item caption=\"Выход\" name=\"Quit\"\n"
        "form \"F\" kind=2 width=200 height=100 caption=\"Форма\" file=forms/f.txt\n");
  Write(src / "code/main.js", "var a = 1;\nwindow.alert(\"Запуск\");\n");
  Write(src / "code/greet.js", "// Params: who\nwindow.alert(who);\n");
  Write(src / "forms/f.txt", "FORM F {\n}\n");
  fs::create_directories(src / "pics");
  vcl::TBitmap hi(16, 16);
  // One coloured pixel off the diagonal would show swapped coordinates, and its three different
  // bytes would show swapped channels.
  hi.SetPixel(3, 5, 0x00112233);
  vcl::SavePngFile(hi, (src / "pics/hi.png").string());
  std::string why;
  ASSERT_TRUE(projectpack::PackFolder(src.string(), dir.File("p.zsm"), why)) << why;

  TMapScriptData data;
  // Reads with the runtime's loader and not with the packing code, so a mistake made alike in
  // packing and unpacking would still show.
  ASSERT_EQ(data.LoadProjectFile(dir.File("p.zsm")), TMapScriptData::kLoaded);
  TMapFunctions* f = data.Functions();
  ASSERT_EQ(f->GetCount(), 2);
  EXPECT_EQ(f->Language, 0);
  // main.js has no parameter line, so the parameters are empty and its first line remains part of
  // the body.
  EXPECT_EQ(f->GetFunction(0)->Params, "");
  // Line feeds become CR LF and the file's last line feed is dropped, the reverse of what
  // unpacking does.
  EXPECT_EQ(f->GetFunction(0)->Body, A("var a = 1;\r\nwindow.alert(\"Запуск\");"));
  EXPECT_EQ(f->GetFunction(1)->Name, "Greet");
  EXPECT_EQ(f->GetFunction(1)->Params, "who");
  // The "// Params:" line was taken as the parameters and is no longer in the body.
  EXPECT_EQ(f->GetFunction(1)->Body, "window.alert(who);");
  ASSERT_EQ(data.Menus()->GetCount(), 1);
  TMapMenu* menu = data.Menus()->GetMenu(0);
  // Two items and not three: the one indented by four spaces belongs to the item above it.
  ASSERT_EQ(menu->GetCount(), 2);
  TMapMenuItem* file = menu->GetItem(0);
  EXPECT_EQ(file->Caption, A("Файл"));
  ASSERT_EQ(file->GetCount(), 1);
  TMapMenuItem* greet = file->GetItem(0);
  EXPECT_EQ(greet->Function, "Greet");
  EXPECT_EQ(greet->ShortCut, "Ctrl+G");
  // Has to hold before the next lines use the pointer.
  ASSERT_NE(greet->GetGlyph(), nullptr);
  EXPECT_EQ(greet->GetGlyph()->Pixel(3, 5), 0x00112233);
  EXPECT_EQ(greet->GetGlyph()->Pixel(0, 0), 0);
  EXPECT_EQ(menu->GetItem(1)->Name, "Quit");
  ASSERT_EQ(data.Forms()->GetCount(), 1);
}

TEST(ProjectPack, AFolderThatDoesNotReadSaysWhereAndWhy) {
  // Pairs a manifest with the beginning of the expected message, which carries the file and,
  // except for the empty manifest, the line number counted from 1. The last case checks just the
  // place, not the wording.
  struct Case {
    const char* manifest;
    const char* says;
  } cases[] = {
      {"", "project.txt: the manifest begins"},
      {"project 2\n", "project.txt:1: the manifest begins"},
      {"nuvo-project 1\nfrobnicate\n", "project.txt:2: unknown statement \"frobnicate\""},
      {"nuvo-project 1\n  item caption=\"x\"\n", "project.txt:2: an item outside a menu"},
      {"nuvo-project 1\nmenu \"M\"\n      item caption=\"x\"\n", "project.txt:3: an item indented deeper"},
      {"nuvo-project 1\nmenu \"M\"\n   item caption=\"x\"\n", "project.txt:3: items are indented by two"},
      {"nuvo-project 1\nmenu \"M\"\n  item caption=\"x\" colour=\"red\"\n", "project.txt:3: unknown key \"colour\""},
      {"nuvo-project 1\nmenu \"M\"\n  item caption=\"x\" caption=\"y\"\n", "project.txt:3: \"caption\" given twice"},
      {"nuvo-project 1\nmenu \"M\n", "project.txt:2: an unfinished or bad quoted text"},
      {"nuvo-project 1\nmenu \"\\q\"\n", "project.txt:2: an unfinished or bad quoted text"},
      {"nuvo-project 1\nfunction \"F\" ../outside.js\n", "project.txt:2: a file inside the folder is wanted"},
      {"nuvo-project 1\nfunction \"F\" /etc/passwd\n", "project.txt:2: a file inside the folder is wanted"},
      {"nuvo-project 1\nfunction \"F\" missing.js\n", "project.txt:2: cannot read missing.js"},
      {"nuvo-project 1\nform \"F\" left=1\n", "project.txt:2: \"kind\" is missing"},
      {"nuvo-project 1\nform \"F\" kind=2 left=99999999999\n", "project.txt:2: \"left\" is no fitting number"},
      {"nuvo-project 1\nproject 1\nform \"F\" kind=2\n", "project.txt:3: a project of version 1 has no forms"},
      {"nuvo-project 1\nproject 3\n", "project.txt:2: \"project\" is 1 or 2"},
      {"nuvo-project 1\nlanguage Perl\n", "project.txt:2: the language is JScript"},
      {"nuvo-project 1\nmenu \"M\"\n  item caption=\"x\" glyph=big.png\n", "project.txt:3: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    TempDir dir;
    Write(dir.Path() / "project.txt", c.manifest);
    // One row taller than the 16 x 16 of a glyph. It is written for every case, though just the
    // last manifest names it.
    vcl::SavePngFile(vcl::TBitmap(16, 17), (dir.Path() / "big.png").string());
    std::string why;
    EXPECT_FALSE(projectpack::PackFolder(dir.Path().string(), dir.File("out.zsm"), why));
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with the expected text.
    EXPECT_EQ(why.rfind(std::string(c.says), 0), 0u) << why;
    // A refused folder must not leave a partly written project file.
    EXPECT_FALSE(fs::exists(dir.Path() / "out.zsm"));
  }
}

// Unpack keeps nothing back: what a folder cannot keep is refused, and the
// folder it began is gone again.
TEST(ProjectPack, UnpackRefusesWhatWouldNotComeBack) {
  testsupport::ProjectBlock trailing = RichProject(0);
  // Adds two bytes after the fields of a menu item. A folder has no place for them, so the file is
  // reported as damaged instead of losing them.
  trailing.Menus[0].Items[0].Trailing = "xx";
  testsupport::ProjectBlock loneFeed;
  // Packing turns line feeds into CR LF, so "a\nb" would come back as "a\r\nb", one byte longer.
  loneFeed.Functions.Functions = {{"F", "", "a\nb", 1}};
  testsupport::ProjectBlock highByte;
  highByte.Menus = {{"M", {{"i", "", "", ""}}}};
  // The pixels differ from plain black in the high byte alone, which the folder's picture does not
  // bring back.
  highByte.Menus[0].Items[0].Glyph = std::vector<uint32_t>(256, 0xFF000000u);
  std::string cut = ProjectBytes(RichProject(0));
  // Takes three bytes off the end, so the container still begins correctly and the damage shows
  // further on.
  cut.resize(cut.size() - 3);
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"no container", "hello", "not a project file"},
      {"no script block", testsupport::ContainerWriter().Header(3).Text(), "the file holds no script project"},
      {"cut short", cut, "the script project is damaged"},
      {"bytes past a block's fields", ProjectBytes(trailing), "the script project is damaged"},
      {"a lone line feed", ProjectBytes(loneFeed), "the folder would not pack to the same file"},
      {"a glyph's high byte", ProjectBytes(highByte), "the folder would not pack to the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Write(dir.Path() / "in.zsm", c.bytes);
    std::string why;
    EXPECT_FALSE(projectpack::UnpackFile(dir.File("in.zsm"), dir.File("out"), why));
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    // The refusal may come after files were written, so the output folder itself has to be gone.
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
  }
  // Never into a folder that holds something of the user's.
  TempDir dir;
  // An empty project unpacks without trouble in the round-trip test above, so here the occupied
  // target folder is the reason for the refusal.
  Write(dir.Path() / "in.zsm", ProjectBytes({}));
  Write(dir.Path() / "mine/keep.txt", "mine");
  std::string why;
  EXPECT_FALSE(projectpack::UnpackFile(dir.File("in.zsm"), dir.File("mine"), why));
  EXPECT_EQ(Read(dir.Path() / "mine/keep.txt"), "mine");
  // The count shows that nothing was added beside the user's file.
  EXPECT_EQ(Tree(dir.Path() / "mine").size(), 1u);
}

// A document part other than the plain type-only one, and bytes after the
// project, ride along as they were.
TEST(ProjectPack, AnyDocumentInFrontOfTheProjectIsKept) {
  testsupport::ContainerWriter w;
  // The last header value is unusual on purpose; the manifest has to carry it, in decimal as
  // 3735928559.
  w.Header(3, testsupport::kContainerMagic, 0xDEADBEEF);
  // Nests a second block in the document part, so it is more than a type and is kept as bytes in
  // document.bin.
  w.Begin(0x70001).U32(1).Begin(0x80001).ZString("page").End().End();
  testsupport::WriteProject(w, RichProject(0));
  // Bytes behind the project belong to no block and go to tail.bin.
  w.Raw("tail bytes");
  TempDir dir;
  Write(dir.Path() / "in.zsm", w.Text());
  std::string why;
  ASSERT_TRUE(projectpack::UnpackFile(dir.File("in.zsm"), dir.File("src"), why)) << why;
  EXPECT_TRUE(fs::exists(dir.Path() / "src/document.bin"));
  EXPECT_EQ(Read(dir.Path() / "src/tail.bin"), "tail bytes");
  EXPECT_NE(Read(dir.Path() / "src/project.txt").find("container 3 3735928559\n"), std::string::npos);
  ASSERT_TRUE(projectpack::PackFolder(dir.File("src"), dir.File("out.zsm"), why)) << why;
  // Document, header value and tail have to return in their old places for the bytes to match.
  EXPECT_EQ(Read(dir.Path() / "out.zsm"), w.Text());
}

// The examples are such folders; packed, they are the projects the tests use.
TEST(ProjectPack, TheExamplesArePackedFromTheirFolders) {
  for (const char* language : {"jscript", "vbscript"}) {
    SCOPED_TRACE(language);
    // The second argument takes the place of the @FOLDER@ mark in the example's texts, which the
    // two searches below confirm.
    projectpack::Project p = examples::ExampleProject(language, "/x/");
    std::string packed = projectpack::WriteProjectFile(p);
    std::string viaFixtures = ProjectBytes(std::string(language) == "jscript" ? examples::JScriptExample("/x/")
                                                                                : examples::VBScriptExample("/x/"));
    // Two separate routes lead to these bytes: the example folder through the packer, and the
    // fixtures' own project through their writer.
    EXPECT_EQ(packed, viaFixtures);
    EXPECT_NE(packed.find("/x/example.vek"), std::string::npos);
    EXPECT_EQ(packed.find("@FOLDER@"), std::string::npos);
    // The folders are as unpack writes them, so they pack and unpack unchanged.
    TempDir dir;
    std::string why;
    // Putting the mark in for itself leaves the texts as they stand in the example folders, so the
    // written tree can be compared with them directly.
    ASSERT_TRUE(projectpack::WriteFolder(examples::ExampleProject(language, "@FOLDER@"), dir.File("x"), why)) << why;
    EXPECT_EQ(Tree(dir.Path() / "x"), Tree(fs::path(NUVO_EXAMPLES_DIR) / language));
  }
}
