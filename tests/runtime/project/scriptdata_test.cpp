/*
 * Builds project files block by block, loads them into a TMapScriptData and checks the menus,
 * functions and forms that result. Loading answers 0 on success, even when the file has no script
 * block, 1 when it cannot be opened, 2 for a wrong or incomplete magic and 3 for a missing or too
 * low version. The fixture keeps one project for the whole test, so a second load shows what is
 * replaced and what is kept. Other tests change tags, flags, trailing bytes and stored text, and
 * the last two call the stream readers and the scrambling directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "runtime/project/MapScriptData.h"
#include "platform/vcl/Application.h"
#include "platform/win/MessageBoxes.h"
#include "runtime/project/ScriptBlocks.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

using namespace testsupport;

namespace {
// Column-major file order: value i is the pixel (i / 16, i % 16).
std::vector<uint32_t> TestGlyph(uint32_t seed) {
  // Each pixel encodes its seed, column and row, so swapped axes or a glyph attached to the wrong
  // item show up. Seed 2 at column 3, row 5 gives 0x20305, stored at index 3 * 16 + 5 = 53.
  std::vector<uint32_t> g;
  for (uint32_t x = 0; x < 16; ++x)
    for (uint32_t y = 0; y < 16; ++y) g.push_back((seed << 16) | (x << 8) | y);
  return g;
}

// Writes bytes to a temporary file and loads them into a project that lives as long as the test,
// so that consecutive loads act on the same lists.
class ScriptDataFile : public testing::Test {
 protected:
  int Load(const ContainerWriter& w) { return LoadBytes(w.Text()); }
  int LoadBytes(const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it. Opening it also truncates what an earlier load left, and
    // binary mode keeps line breaks as they are.
    std::ofstream(path_, std::ios::binary) << bytes;
    return project_.LoadProjectFile(path_);
  }
  // Puts something into the project that a later load must keep or drop.
  void Preload() {
    ProjectBlock p;
    p.Menus = {{"Old", {{"OldItem"}}}};
    // Differs from the 0 of a new project, so a language that was kept can be told from one that
    // was reset.
    p.Functions.Language = 1;
    p.Functions.Functions = {{"OldFunction", "", "x"}};
    p.Forms = {{.Name = "OldForm"}};
    ASSERT_EQ(Load(ProjectFile(p)), 0);
  }
  void ExpectPreloaded() {
    // The ASSERT checks on the counts come before the element access, so a list that was emptied
    // ends this helper instead of dereferencing a null pointer.
    ASSERT_EQ(project_.Menus()->GetCount(), 1);
    EXPECT_EQ(project_.Menus()->GetMenu(0)->Name, "Old");
    ASSERT_EQ(project_.Functions()->GetCount(), 1);
    EXPECT_EQ(project_.Functions()->GetFunction(0)->Name, "OldFunction");
    EXPECT_EQ(project_.Functions()->Language, 1);
    ASSERT_EQ(project_.Forms()->GetCount(), 1);
    EXPECT_EQ(project_.Forms()->GetForm(0)->Name, "OldForm");
  }

  // Must be declared before path_, whose initializer calls it.
  TempDir dir_;
  std::string path_ = dir_.File("project.zsm");
  TMapScriptData project_;
};

TEST_F(ScriptDataFile, NewProjectIsEmpty) {
  EXPECT_EQ(project_.Menus()->GetCount(), 0);
  EXPECT_EQ(project_.Functions()->GetCount(), 0);
  EXPECT_EQ(project_.Functions()->Language, 0);
  EXPECT_EQ(project_.Forms()->GetCount(), 0);
  // The project itself holds the one reference; the accessors return plain pointers and add none.
  EXPECT_EQ(project_.Menus()->RefCount(), 1);
  EXPECT_EQ(project_.Forms()->RefCount(), 1);
}

struct StatusCase {
  const char* What;
  std::string Bytes;
  int Status;
};

// Gives a file that consists of the header alone, with an optional different magic for the failing
// cases.
std::string Header(uint32_t version, uint32_t magic = kContainerMagic) {
  return ContainerWriter().Header(version, magic).Text();
}

TEST_F(ScriptDataFile, StatusCodesLeaveTheProjectAlone) {
  ContainerWriter mapOnly;
  // Version 7 is accepted just like 3. Neither block is a script block, so the search runs to the
  // end of the file and loading still answers 0.
  mapOnly.Header(7).Block(0x00010001, "map data").Block(0x00020003, "");
  const StatusCase cases[] = {
      {"empty file", "", 2},
      {"three bytes", std::string("\x20\x6D\x73", 3), 2},
      {"other magic", Header(3, 0x7A736D21), 2},
      {"magic, no version", std::string("\x20\x6D\x73\x7A", 4), 3},
      {"version 2", Header(2), 3},
      {"negative version", Header(0xFFFFFFFF), 3},
      {"version 3, no blocks", Header(3), 0},
      {"version 3, header cut short", Header(3).substr(0, 9), 0},
      {"map blocks only", mapOnly.Text(), 0},
  };
  // Loaded once for all cases: since each one must leave the project untouched, the next starts
  // from the same contents.
  Preload();
  for (const auto& c : cases) {
    EXPECT_EQ(LoadBytes(c.Bytes), c.Status) << c.What;
    ExpectPreloaded();
  }
}

TEST_F(ScriptDataFile, FileThatCannotBeOpened) {
  Preload();
  EXPECT_EQ(project_.LoadProjectFile(dir_.File("missing.zsm")), 1);
  // A folder's path gives the same status as a missing file.
  EXPECT_EQ(project_.LoadProjectFile(dir_.Path().string()), 1);
  ExpectPreloaded();
}

TEST_F(ScriptDataFile, DiagnosticMessagesOnlyWhileSwitchedOn) {
  EXPECT_FALSE(ScriptDataDiagnostics());
  std::vector<AnsiString> shown;
  SetScriptDataMessageHook([&](const AnsiString& text) { shown.push_back(text); });
  const std::pair<std::string, const char*> failures[] = {
      {"", "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0"},
      {Header(1),
       "\xCD\xE5\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xEC\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF "
       "\xF4\xE0\xE9\xEB\xE0"},
  };
  // With the switch off, the three kinds of failure must stay silent although a hook is installed.
  for (const auto& [bytes, message] : failures) LoadBytes(bytes);
  project_.LoadProjectFile(dir_.File("missing.zsm"));
  EXPECT_TRUE(shown.empty());

  SetScriptDataDiagnostics(true);
  for (const auto& [bytes, message] : failures) {
    // Cleared before each load so that the size counts the messages of that load alone.
    shown.clear();
    LoadBytes(bytes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], message);
  }
  shown.clear();
  EXPECT_EQ(project_.LoadProjectFile(dir_.File("missing.zsm")), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "\xCE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xF4\xE0\xE9\xEB\xE0");
  shown.clear();
  // A successful load reports nothing even while the switch is on.
  EXPECT_EQ(Load(ProjectFile({})), 0);
  EXPECT_TRUE(shown.empty());

  // The switch and the hook outlive the test, and the hook refers to a local vector, so both must
  // be reset before this function returns.
  SetScriptDataDiagnostics(false);
  SetScriptDataMessageHook(nullptr);
}

// With no hook of its own installed, the switch shows the class library's message box.
TEST_F(ScriptDataFile, DiagnosticMessagesGoToTheMessageBoxByDefault) {
  // Collects boxes for which no answer was queued. It is declared before the responders because
  // their callback refers to it and must not outlive it.
  std::vector<win::TMessageBoxRequest> unexpected;
  win::TMessageBoxResponders boxes([&](const win::TMessageBoxRequest& r) { unexpected.push_back(r); });
  boxes.Answer(IDOK);
  SetScriptDataDiagnostics(true);
  EXPECT_EQ(project_.LoadProjectFile(dir_.File("missing.zsm")), 1);
  // Switched off ahead of the ASSERT below, which could otherwise leave the test with the messages
  // still on for those that follow.
  SetScriptDataDiagnostics(false);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xF4\xE0\xE9\xEB\xE0");
  EXPECT_EQ(boxes.Shown()[0].Caption, vcl::Application()->Title());
  EXPECT_EQ(boxes.Shown()[0].Flags, UINT(MB_OK));
  EXPECT_TRUE(unexpected.empty());
  // Switched off, nothing is shown.
  EXPECT_EQ(project_.LoadProjectFile(dir_.File("missing.zsm")), 1);
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(ScriptDataFile, WholeProjectReadsBackExactly) {
  ProjectBlock p;
  MenuItemBlock open{"&\xCE\xF2\xEA\xF0\xFB\xF2\xFC", "Ctrl+O", "OnOpen", "open", TestGlyph(1)};
  MenuItemBlock deep{"Deep", "", "OnDeep", "deep", TestGlyph(3)};
  // An item without a glyph that has one child with a glyph and one without: a reader that
  // misjudged the optional pixel data at any level would lose its place in the rest of the tree.
  MenuItemBlock sub{"Sub", "", "", "sub", {}, {deep, {"-"}}};
  MenuItemBlock tools{"Tools", "F2", "", "tools", TestGlyph(2), {sub}};
  p.Menus = {{"Main", {open, tools}}, {"Popup", {}}};
  p.Functions.Language = 1;
  p.Functions.Functions = {{"Main", "", "MsgBox \"\xCF\xF0\xE8\xE2\xE5\xF2\"", 1},
                           {"Sum", "a, b", "Sum = a + b\r\n' \xEA\xEE\xEC\xEC\xE5\xED\xF2", 2}};
  // The negative Left and Top of the second form prove that positions are read as signed numbers.
  p.Forms = {{1, 10, 20, 300, 200, "Html", "\xD4\xEE\xF0\xEC\xE0", "<a href='about:blankNext()'>x</a>", 1},
             {2, -5, -6, 640, 480, "Dialog", "Dialog", "FORM\r\nTZDLABEL L1\r\n\xD2\xE5\xEA\xF1\xF2", 2},
             {7, 0, 0, 1, 1, "Plain", "", "", 2}};
  ASSERT_EQ(Load(ProjectFile(p)), 0);

  TMapMenus* menus = project_.Menus();
  ASSERT_EQ(menus->GetCount(), 2);
  EXPECT_EQ(menus->GetMenu(1)->Name, "Popup");
  EXPECT_EQ(menus->GetMenu(1)->GetCount(), 0);
  TMapMenu* main = menus->GetMenu(0);
  EXPECT_EQ(main->Name, "Main");
  ASSERT_EQ(main->GetCount(), 2);

  TMapMenuItem* item = main->GetItem(0);
  EXPECT_EQ(item->Caption, open.Caption);
  EXPECT_EQ(item->ShortCut, "Ctrl+O");
  EXPECT_EQ(item->Function, "OnOpen");
  EXPECT_EQ(item->Name, "open");
  EXPECT_EQ(item->GetCount(), 0);
  // Pairs an item with the seed its pixels were made from.
  struct GlyphCheck {
    TMapMenuItem* Item;
    uint32_t Seed;
  };
  TMapMenuItem* toolsItem = main->GetItem(1);
  ASSERT_EQ(toolsItem->GetCount(), 1);
  TMapMenuItem* subItem = toolsItem->GetItem(0);
  EXPECT_EQ(subItem->Name, "sub");
  EXPECT_EQ(subItem->GetGlyph(), nullptr);
  ASSERT_EQ(subItem->GetCount(), 2);
  TMapMenuItem* deepItem = subItem->GetItem(0);
  EXPECT_EQ(deepItem->Function, "OnDeep");
  EXPECT_EQ(subItem->GetItem(1)->Caption, "-");
  EXPECT_EQ(subItem->GetItem(1)->GetGlyph(), nullptr);
  // The seeds are those passed to TestGlyph above; the three items sit at different depths, with
  // the deepest one below an item that has no glyph.
  for (auto [target, seed] : {GlyphCheck{item, 1}, GlyphCheck{toolsItem, 2}, GlyphCheck{deepItem, 3}}) {
    const vcl::TBitmap* glyph = target->GetGlyph();
    ASSERT_NE(glyph, nullptr) << seed;
    ASSERT_EQ(glyph->Width(), 16);
    ASSERT_EQ(glyph->Height(), 16);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y)
        ASSERT_EQ(static_cast<uint32_t>(glyph->Pixel(x, y)), (seed << 16) | (x << 8) | y) << x << "," << y;
  }

  TMapFunctions* functions = project_.Functions();
  EXPECT_EQ(functions->Language, 1);
  EXPECT_EQ(functions->LanguageName(), "VBScript");
  ASSERT_EQ(functions->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(functions->GetFunction(i)->Name, p.Functions.Functions[i].Name);
    EXPECT_EQ(functions->GetFunction(i)->Params, p.Functions.Functions[i].Params);
    EXPECT_EQ(functions->GetFunction(i)->Body, p.Functions.Functions[i].Body);
  }
  // Language 1 wraps the body in Function and End Function. The signature is followed by a line
  // with a single space, and a line break is added after the body.
  EXPECT_EQ(functions->GetFunction(1)->BuildSource(functions->Language),
            "Function Sum(a, b)\r\n \r\nSum = a + b\r\n' \xEA\xEE\xEC\xEC\xE5\xED\xF2\r\nEnd Function\r\n");

  TMapForms* forms = project_.Forms();
  ASSERT_EQ(forms->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const FormBlock& want = p.Forms[i];
    const TMapForm* form = forms->GetForm(i);
    EXPECT_EQ(form->Kind, static_cast<int32_t>(want.Kind)) << i;
    EXPECT_EQ(form->Left, want.Left) << i;
    EXPECT_EQ(form->Top, want.Top) << i;
    EXPECT_EQ(form->Width, want.Width) << i;
    EXPECT_EQ(form->Height, want.Height) << i;
    EXPECT_EQ(form->Name, want.Name) << i;
    EXPECT_EQ(form->Caption, want.Caption) << i;
    EXPECT_EQ(form->Code, want.Code) << i;
  }
}

TEST_F(ScriptDataFile, JScriptFunctionsOfBothVersions) {
  ProjectBlock p;
  // The version of the project block does not decide that of the functions inside it: this version
  // 1 project holds one function of each kind.
  p.Version = 1;
  p.Functions.Functions = {{"f", "a,b", "return a+b;", 2}, {"Main", "", "f(1,2);\r\n", 1}};
  ASSERT_EQ(Load(ProjectFile(p)), 0);
  TMapFunctions* functions = project_.Functions();
  ASSERT_EQ(functions->GetCount(), 2);
  EXPECT_EQ(functions->LanguageName(), "JScript");
  EXPECT_EQ(functions->GetFunction(0)->BuildSource(0), "function f(a,b)\r\n{\r\nreturn a+b;\r\n}\r\n");
  // The line break after the body is added even if the body already ends in one, which explains
  // the blank line before the closing brace.
  EXPECT_EQ(functions->GetFunction(1)->BuildSource(0), "function Main()\r\n{\r\nf(1,2);\r\n\r\n}\r\n");
}

TEST_F(ScriptDataFile, ReloadReplacesEverything) {
  Preload();
  ProjectBlock p;
  p.Menus = {{"New", {}}};
  p.Functions.Functions = {{"NewFunction"}};
  ASSERT_EQ(Load(ProjectFile(p)), 0);
  ASSERT_EQ(project_.Menus()->GetCount(), 1);
  EXPECT_EQ(project_.Menus()->GetMenu(0)->Name, "New");
  ASSERT_EQ(project_.Functions()->GetCount(), 1);
  EXPECT_EQ(project_.Functions()->GetFunction(0)->Name, "NewFunction");
  // The language comes from the file, so the preloaded 1 gives way to 0.
  EXPECT_EQ(project_.Functions()->Language, 0);
  // The new file has an empty form list, so the old form must be gone too.
  EXPECT_EQ(project_.Forms()->GetCount(), 0);
}

TEST_F(ScriptDataFile, MapBlocksBeforeTheScriptBlockAreSkipped) {
  ProjectBlock p;
  p.Functions.Functions = {{"Main"}};
  ContainerWriter w;
  w.Header(4).Block(0x00010001, std::string(37, '\x80'));
  // A map block whose payload looks like a script block must not be taken for one.
  w.Begin(0x00020001);
  // If the reader looked inside the map block, it would find this complete project first and load
  // "Inner" instead of "Main".
  WriteProject(w, {.Functions = {0, {{"Inner"}}}});
  w.End();
  WriteProject(w, p);
  ASSERT_EQ(Load(w), 0);
  ASSERT_EQ(project_.Functions()->GetCount(), 1);
  EXPECT_EQ(project_.Functions()->GetFunction(0)->Name, "Main");
}

TEST_F(ScriptDataFile, OnlyTheFirstScriptBlockIsRead) {
  ContainerWriter w;
  w.Header(3);
  WriteProject(w, {.Functions = {0, {{"First"}}}});
  // Would replace "First" if the search went on after a script block had been read.
  WriteProject(w, {.Functions = {0, {{"Second"}}}});
  ASSERT_EQ(Load(w), 0);
  ASSERT_EQ(project_.Functions()->GetCount(), 1);
  EXPECT_EQ(project_.Functions()->GetFunction(0)->Name, "First");
}

TEST_F(ScriptDataFile, ScriptBlockOfAnotherVersionEndsTheSearchAndChangesNothing) {
  Preload();
  ContainerWriter w;
  w.Header(3).Begin(0x80060003);
  WriteMenuList(w, {{"Ignored", {}}});
  WriteFunctionList(w, {});
  w.End();
  // This block is readable, but the one before it already ended the search. If it were reached,
  // "Later" would replace the preloaded function.
  WriteProject(w, {.Functions = {0, {{"Later"}}}});
  ASSERT_EQ(Load(w), 0);
  ExpectPreloaded();
}

TEST_F(ScriptDataFile, VersionOneProjectHasNoFormsEvenWhenAFormListFollows) {
  Preload();
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV1);
  WriteMenuList(w, {});
  WriteFunctionList(w, {});
  // Sits inside the version 1 block after the two lists that version has; it is passed over with
  // the rest of the block.
  WriteFormList(w, {{.Name = "Ignored"}});
  w.End();
  ASSERT_EQ(Load(w), 0);
  EXPECT_EQ(project_.Menus()->GetCount(), 0);
  EXPECT_EQ(project_.Functions()->GetCount(), 0);
  // The preloaded form is dropped, not kept: a project block without a form list still empties the
  // forms.
  EXPECT_EQ(project_.Forms()->GetCount(), 0);
}

TEST_F(ScriptDataFile, ListBlockOfAnotherTagLeavesThatListEmpty) {
  Preload();
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV2);
  WriteMenuList(w, {{"Kept", {}}});
  w.Begin(0x80020002).U32(1).U32(1);  // a function list of an unknown version
  WriteFunction(w, {"Lost"});
  w.End();
  // The list before this one is skipped by its block size, so the reader arrives here at the right
  // position and the forms load normally.
  WriteFormList(w, {{.Name = "KeptForm"}});
  w.End();
  ASSERT_EQ(Load(w), 0);
  ASSERT_EQ(project_.Menus()->GetCount(), 1);
  EXPECT_EQ(project_.Functions()->GetCount(), 0);
  EXPECT_EQ(project_.Functions()->Language, 1);  // the list kept its language
  ASSERT_EQ(project_.Forms()->GetCount(), 1);
  EXPECT_EQ(project_.Forms()->GetForm(0)->Name, "KeptForm");
}

TEST_F(ScriptDataFile, ElementBlocksOfAnotherTagGiveFreshElements) {
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV2);
  // The count decides how many menus there are, so an element with an unaccepted tag still yields
  // one. Its four bytes are skipped and the menu keeps the name it was created with.
  w.Begin(tags::kMenuList).U32(2).Block(0x80040002, "xxxx");
  w.Begin(tags::kMenu).String("M").U32(1).Block(0x80030002, "yyyy").End();
  w.End();
  // The first number is the language and the second the count of functions.
  w.Begin(tags::kFunctionList).U32(7).U32(1).Block(0x80010003, "zz").End();
  w.Begin(tags::kFormList).U32(1).Block(0x80070003, "").End();
  w.End();
  ASSERT_EQ(Load(w), 0);
  TMapMenus* menus = project_.Menus();
  ASSERT_EQ(menus->GetCount(), 2);
  EXPECT_EQ(menus->GetMenu(0)->Name, "New menu");
  ASSERT_EQ(menus->GetMenu(1)->GetCount(), 1);
  EXPECT_EQ(menus->GetMenu(1)->GetItem(0)->Caption, "");
  EXPECT_EQ(project_.Functions()->Language, 7);
  // An unfamiliar language number is kept as read, here 7, and is named JScript just like 0.
  EXPECT_EQ(project_.Functions()->LanguageName(), "JScript");
  ASSERT_EQ(project_.Functions()->GetCount(), 1);
  EXPECT_EQ(project_.Functions()->GetFunction(0)->Name, "");
  // A function left at its initial state produces no source at all, not an empty function wrapper.
  EXPECT_EQ(project_.Functions()->GetFunction(0)->BuildSource(7), "");
  ASSERT_EQ(project_.Forms()->GetCount(), 1);
  const TMapForm* form = project_.Forms()->GetForm(0);
  // These are the values a form is created with, since nothing was read into it.
  EXPECT_EQ(form->Kind, 0);
  EXPECT_EQ(form->Width, 100);
  EXPECT_EQ(form->Height, 100);
}

TEST_F(ScriptDataFile, EqualAndEmptyNamesAreAllReadInOrder) {
  ProjectBlock p;
  // The bodies are numbered by position, so the loop below can check the order although the names
  // repeat.
  p.Functions.Functions = {{"", "", "1"}, {"Dup", "", "2"}, {"Dup", "", "3"}, {"", "", "4"}};
  p.Forms = {{.Name = "F", .Code = "a"}, {.Name = "F", .Code = "b"}, {.Code = "c"}};
  p.Menus = {{"M", {}}, {"M", {}}};
  ASSERT_EQ(Load(ProjectFile(p)), 0);
  ASSERT_EQ(project_.Functions()->GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(project_.Functions()->GetFunction(i)->Body, std::to_string(i + 1));
  ASSERT_EQ(project_.Forms()->GetCount(), 3);
  EXPECT_EQ(project_.Forms()->GetForm(1)->Code, "b");
  EXPECT_EQ(project_.Forms()->GetForm(2)->Name, "");
  EXPECT_EQ(project_.Menus()->GetCount(), 2);
}

// One stored text and what the reader must make of it. Tag selects the function version and,
// through it, the matching form version.
struct StoredCase {
  const char* What;
  uint32_t Tag;
  std::string Stored;
  std::string Text;
};

TEST_F(ScriptDataFile, StoredBodiesAndCode) {
  // Version 2 text is restored by subtracting each byte's index: 66 69 74 becomes 66, 69 - 1 = 68,
  // 74 - 2 = 72. Version 1 text is taken as stored. Subtraction wraps, so a stored 00 at index 1
  // turns into FF and does not end the text.
  const StoredCase cases[] = {
      {"scrambled", tags::kFunctionV2, "\x66\x69\x74", "\x66\x68\x72"},
      {"plain", tags::kFunctionV1, "\x66\x69\x74", "\x66\x69\x74"},
      {"cut at zero", tags::kFunctionV1, std::string("\x41\x42\x00\x43\x44", 5), "AB"},
      // Unscrambled first, then cut: a stored 01 at index 1 is the zero.
      {"zero after unscrambling", tags::kFunctionV2, std::string("\x41\x01\x43", 3), "A"},
      {"stored zero is no zero", tags::kFunctionV2, std::string("\x41\x00\x44", 3), "A\xFF\x42"},
      {"empty", tags::kFunctionV2, "", ""},
  };
  for (const auto& c : cases) {
    ContainerWriter w;
    w.Header(3).Begin(tags::kProjectV2);
    WriteMenuList(w, {});
    w.Begin(tags::kFunctionList).U32(0).U32(1);
    // Written field by field so that the stored bytes reach the file exactly as the case lists
    // them, without being scrambled on the way.
    w.Begin(c.Tag).String("f").String("").String(c.Stored).End();
    w.End();
    w.Begin(tags::kFormList).U32(1);
    // Forms follow the same rule for their code, so the case's function version is carried over to
    // the form. The numbers are kind, left, top, width and height.
    w.Begin(c.Tag == tags::kFunctionV2 ? tags::kFormV2 : tags::kFormV1).U32(2).I32(0).I32(0).I32(1).I32(1);
    w.String("form").String("").String(c.Stored).End();
    w.End().End();
    ASSERT_EQ(Load(w), 0) << c.What;
    ASSERT_EQ(project_.Functions()->GetCount(), 1) << c.What;
    EXPECT_EQ(project_.Functions()->GetFunction(0)->Body, c.Text) << c.What;
    ASSERT_EQ(project_.Forms()->GetCount(), 1) << c.What;
    EXPECT_EQ(project_.Forms()->GetForm(0)->Code, c.Text) << c.What;
  }
}

TEST_F(ScriptDataFile, NamesAndCaptionsAreCutAtZeroToo) {
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV2);
  w.Begin(tags::kMenuList).U32(1);
  // The explicit length of 5 keeps the zero and the letters after it, which a plain literal would
  // lose. The reader must still consume all five bytes, or the item count that follows would be
  // misread.
  w.Begin(tags::kMenu).String(std::string("Ma\0in", 5)).U32(1);
  w.Begin(tags::kMenuItem).U32(0).String(std::string("Cap\0x", 5)).String("").String("").String("").U8(0).U32(0);
  w.End().End().End();
  WriteFunctionList(w, {});
  WriteFormList(w, {});
  w.End();
  ASSERT_EQ(Load(w), 0);
  ASSERT_EQ(project_.Menus()->GetCount(), 1);
  EXPECT_EQ(project_.Menus()->GetMenu(0)->Name, "Ma");
  EXPECT_EQ(project_.Menus()->GetMenu(0)->GetItem(0)->Caption, "Cap");
}

TEST_F(ScriptDataFile, FlagsWithoutBitZeroCarryNoGlyph) {
  ContainerWriter w;
  w.Header(3).Begin(tags::kProjectV2);
  w.Begin(tags::kMenuList).U32(1).Begin(tags::kMenu).String("M").U32(1);
  // Flags of 2 are not zero, yet bit 0 is clear, so no pixels follow and the next number is the
  // child count. A reader that tested for any flag would swallow the child as glyph data. The
  // leading number can be anything; loading does not depend on it.
  w.Begin(tags::kMenuItem).U32(0xDEADBEEF).String("Parent").String("").String("").String("").U8(0x02).U32(1);
  WriteMenuItem(w, {"Child"});
  w.End().End().End();
  WriteFunctionList(w, {});
  WriteFormList(w, {});
  w.End();
  ASSERT_EQ(Load(w), 0);
  TMapMenuItem* parent = project_.Menus()->GetMenu(0)->GetItem(0);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->GetGlyph(), nullptr);
  ASSERT_EQ(parent->GetCount(), 1);
  EXPECT_EQ(parent->GetItem(0)->Caption, "Child");
}

TEST_F(ScriptDataFile, TrailingBytesInsideBlocksAreSkipped) {
  MenuItemBlock first{"First", "", "", "", TestGlyph(4), {{.Caption = "Inner", .Trailing = std::string(10, '\xEE')}}};
  // Both the outer and the nested item carry ten extra bytes after their known fields. Unless the
  // reader jumps to the end of each block, it would take these bytes for the start of "Second".
  first.Trailing = std::string(10, '\xFF');
  ProjectBlock p;
  p.Menus = {{"M", {first, {"Second"}}}};
  ContainerWriter w;
  w.Header(3);
  WriteProject(w, p);
  ASSERT_EQ(Load(w), 0);
  TMapMenu* menu = project_.Menus()->GetMenu(0);
  ASSERT_EQ(menu->GetCount(), 2);
  EXPECT_EQ(menu->GetItem(0)->GetItem(0)->Caption, "Inner");
  EXPECT_EQ(menu->GetItem(1)->Caption, "Second");
}

TEST(ScriptDataStream, ReadersAnswerTheBlockEnd) {
  ContainerWriter w;
  // Four bytes in front, so the project block starts at offset 4 and a reader that confused
  // absolute with relative positions would be caught.
  w.Raw("pad!");
  WriteProject(w, {.Menus = {{"M", {{"I"}}}}, .Functions = {1, {{"f"}}}, .Forms = {{.Name = "F"}}});
  w.Block(0x12345678, std::string(5, 'x'));
  vcl::TMemoryStream s;
  w.CopyTo(s);
  TMapScriptData project;
  int64_t end = project.LoadFromStream(s, 4);
  // The last block takes 13 bytes, 5 of payload and 8 of block header, so the project block ends
  // 13 bytes before the end of the data.
  EXPECT_EQ(end, static_cast<int64_t>(w.Size()) - 13);
  EXPECT_EQ(s.Position(), end);
  EXPECT_EQ(project.Functions()->GetCount(), 1);
  // A block of no accepted tag is skipped by its size, reading nothing.
  EXPECT_EQ(project.LoadFromStream(s, end), static_cast<int64_t>(w.Size()));
  EXPECT_EQ(project.Menus()->LoadFromStream(s, end), static_cast<int64_t>(w.Size()));
  // A list asked to read a block it does not accept ends up empty, while still answering the end
  // of that block.
  EXPECT_EQ(project.Menus()->GetCount(), 0);
  // The project reader, in contrast, changed nothing when it met the unaccepted tag, so the
  // function read earlier is still there.
  EXPECT_EQ(project.Functions()->GetCount(), 1);
}

// A byte at a given index, before and after scrambling.
struct ScrambleCase {
  size_t Index;
  uint8_t Plain;
  uint8_t Stored;
};

TEST(ScrambleText, MovesEachByteByItsPositionModulo256) {
  // Each byte is raised by its index, and the sum wraps at 256: at index 20, F0 + 14 = 104 is
  // stored as 04. At 256 the shift is back to 0, and at 300 it is 2C, turning 10 into 3C.
  const ScrambleCase cases[] = {{0, 0x41, 0x41}, {1, 0x69, 0x6A}, {20, 0xF0, 0x04}, {255, 0x01, 0x00},
                                {256, 0x7F, 0x7F}, {300, 0x10, 0x3C}, {511, 0x00, 0xFF}};
  for (const auto& c : cases) {
    // The buffer is just long enough for the tested byte to be its last one.
    std::vector<uint8_t> bytes(c.Index + 1, 0);
    bytes[c.Index] = c.Plain;
    ScrambleText(bytes.data(), bytes.size(), TScrambleDirection::Scramble);
    EXPECT_EQ(bytes[c.Index], c.Stored) << c.Index;
    // Works in place on the bytes scrambled above, so getting the plain value back shows that the
    // two directions cancel out.
    ScrambleText(bytes.data(), bytes.size(), TScrambleDirection::Unscramble);
    EXPECT_EQ(bytes[c.Index], c.Plain) << c.Index;
  }
  std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2 world";
  EXPECT_EQ(ScrambleForFile(text).size(), text.size());
  std::string stored = ScrambleForFile(text);
  // ScrambleForFile returns a new string and leaves its argument alone, so the original is still
  // there to compare with once the copy has been unscrambled.
  ScrambleText(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), TScrambleDirection::Unscramble);
  EXPECT_EQ(stored, text);
}
}  // namespace
