/*
 * Drives a folder list control with simulated mouse and keyboard input over a temporary directory
 * tree, and checks its rows, its current folder and what it launches. Each fixture test starts
 * with the tree built and an empty list on a shown form. UseDocs then gives the list its
 * extensions and root, and Open selects a row and activates it. Opening a file runs a small shell
 * script named by an environment variable; the script writes its arguments to a record file, which
 * WaitForRecord reads and removes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mapui/ZarnFileExplorer.h"
#include "platform/vcl/ComponentRegistry.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
namespace fs = std::filesystem;
using mapuitest::A;

// A tree with capitals, dots, Cyrillic and a name the code page cannot hold,
// links inside and out of the root, and an opener that records what it got.
class FileExplorerTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    root_ = base_.Path() / "Root";
    // "dir.zsm" is a folder whose name ends in a listed extension, so the list has to tell folders
    // from files by type, not by name.
    for (const char* d : {"Sub Folder", "v1.2", "Карты", "dir.zsm", "Sub Folder/Deep"}) fs::create_directories(root_ / d);
    // "notes.txt" has no listed extension and must stay out of the rows. "x.tar.zsm" and "y.v.bak"
    // hold two dots, and the last one decides the extension.
    for (const char* f : {"b.zsm", "x.tar.zsm", "Схема.ZSM", "文档.zsm", "A.zss", "notes.txt", "y.v.bak",
                          "Sub Folder/Inner.ZSS", "Sub Folder/Deep/d.zsm"})
      std::ofstream(root_ / f) << "doc";
    fs::create_directories(base_.Path() / "Outside");
    std::ofstream(base_.Path() / "secret.zsm") << "no";
    fs::create_directory_symlink(base_.Path() / "Outside", root_ / "link_out");
    fs::create_directory_symlink(root_ / "Sub Folder", root_ / "link_in");
    fs::create_symlink(base_.Path() / "secret.zsm", root_ / "file_out.zsm");
    opener_ = base_.File("opener.sh");
    // The script writes a temporary file and then renames it, so the record appears complete; a
    // poll could otherwise read half of it. printf puts each argument on its own line, so a path
    // split in two would give two lines.
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << Record() << ".tmp\"\nmv \"" << Record()
                           << ".tmp\" \"" << Record() << "\"\n";
    ::chmod(opener_.c_str(), 0755);
    ::setenv("NUVO_SHELL_OPEN", opener_.c_str(), 1);

    form_ = MakeForm(10, 10, 300, 400);
    list_ = NewComponent<TZarnFileExplorer>(form_.get());
    list_->SetBounds(0, 0, 300, 400);
    list_->SetParent(form_.get());
    form_->Show();
  }
  void TearDown() override {
    ::unsetenv("NUVO_SHELL_OPEN");
    GuiTest::TearDown();
  }

  std::string Record() const { return base_.File("record.txt"); }
  // Waits at most 500 times 10 ms, about five seconds. On a timeout the stream opens nothing and
  // the result is empty, so the comparison fails instead of hanging. Removing the record keeps the
  // next wait from reading an old one.
  std::vector<std::string> WaitForRecord() {
    for (int i = 0; i < 500 && !fs::exists(Record()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(Record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(Record());
    return lines;
  }
  std::vector<AnsiString> Shown() const {
    std::vector<AnsiString> out;
    for (int i = 0; i < list_->Items().Count(); ++i) out.push_back(list_->Items().Get(i));
    return out;
  }
  // The order of the Add calls matters: files are expected grouped as .zsm, .zss, .bak, and
  // pictures are matched to extensions by the same order.
  void UseDocs() {
    TStringList exts;
    exts.Add(".zsm");
    exts.Add(".zss");
    exts.Add(".bak");
    list_->SetExtList(exts);
    list_->SetRootDir(A(root_.c_str()));
  }
  int Row(const AnsiString& shown) const { return list_->Items().IndexOf(shown); }
  // Selects with one click, then activates with Enter or a double-click. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  void Open(const AnsiString& shown, bool byKey) {
    int row = Row(shown);
    ASSERT_GE(row, 0) << shown;
    TRect r = list_->ItemRect(row);
    driver_.Click(*list_, TPoint{r.Left + 30, r.Top + 3});
    ASSERT_EQ(list_->ItemIndex(), row);
    if (byKey) {
      driver_.PressKey(VK_RETURN);
    } else {
      driver_.DoubleClick(*list_, TPoint{r.Left + 30, r.Top + 3});
    }
  }

  // Declared before the form, so the folder is destroyed after the form and the list that shows
  // it.
  testsupport::TempDir base_;
  fs::path root_;
  std::string opener_;
  std::unique_ptr<TForm> form_;
  TZarnFileExplorer* list_ = nullptr;
};

TEST_F(FileExplorerTest, FoldersUpperCasedFirstThenFilesByExtensionOrder) {
  EXPECT_EQ(list_->Items().Count(), 0) << "empty until a root or an extension list is given";
  UseDocs();
  // Sub Folder comes before dir.zsm because the expected order follows the real names: 'S' (0x53)
  // sorts before 'd' (0x64), although the rows show upper case.
  std::vector<AnsiString> expected{"..",
                                   "SUB FOLDER",
                                   "DIR.ZSM",
                                   "LINK_IN",
                                   "V1.2",
                                   A("КАРТЫ"),
                                   "b.zsm",
                                   "x.tar.zsm",
                                   A("схема.zsm"),
                                   text::AnsiLowerCase(text::Utf8ToAnsi("文档.zsm")),
                                   "a.zss",
                                   "y.v.bak"};
  EXPECT_EQ(Shown(), expected) << "links out of the root are left out";
  EXPECT_EQ(list_->ItemIndex(), 0);
  EXPECT_EQ(list_->EntryName(Row(A("схема.zsm"))), "Схема.ZSM") << "the real name is kept";
  EXPECT_EQ(list_->EntryName(Row("a.zss")), "A.zss");

  list_->SetRootDir(A((base_.Path() / "missing").c_str()));
  // The current folder is compared in canonical form, with links resolved, while RootDir gives
  // back the text it was set with.
  EXPECT_EQ(list_->CurrentDir(), fs::canonical(root_).string());
  EXPECT_EQ(Shown(), expected) << "a root that does not exist changes nothing";
}

TEST_F(FileExplorerTest, WalksIntoFoldersAndNeverAboveTheRoot) {
  UseDocs();
  std::string root = fs::canonical(root_).string();
  struct Step {
    AnsiString open;
    bool byKey;
    std::string folder;
    // Empty stands for the root's listing, of which only the count of 12 rows is checked.
    std::vector<AnsiString> shown;
  } steps[] = {
      {"..", false, root, {}},  // at the root: nothing
      {"SUB FOLDER", false, root + "/Sub Folder", {"..", "DEEP", "inner.zss"}},
      {"DEEP", true, root + "/Sub Folder/Deep", {"..", "d.zsm"}},
      {"..", true, root + "/Sub Folder", {"..", "DEEP", "inner.zss"}},
      {"..", false, root, {}},
      {"..", false, root, {}},
      {"LINK_IN", false, root + "/Sub Folder", {"..", "DEEP", "inner.zss"}},
  };
  // The steps share one list, and each starts in the folder where the one before it ended, so
  // their order can't be changed freely. LINK_IN ends in the path of its target, not in
  // root/link_in.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.open + " -> " + s.folder);
    Open(s.open, s.byKey);
    EXPECT_EQ(list_->CurrentDir(), s.folder);
    if (!s.shown.empty()) EXPECT_EQ(Shown(), s.shown);
    else EXPECT_EQ(Shown().size(), 12u);
  }
  EXPECT_EQ(list_->RootDir(), A(root_.c_str()));
}

TEST_F(FileExplorerTest, TheSystemRootHasNoParentRow) {
  list_->SetRootDir("/");
  ASSERT_FALSE(Shown().empty());
  EXPECT_NE(Shown().front(), "..");
  EXPECT_EQ(list_->CurrentDir(), "/");
}

TEST_F(FileExplorerTest, FilesOpenWithTheShellAsOneArgument) {
  UseDocs();
  std::string root = fs::canonical(root_).string();
  struct Case {
    AnsiString shown;
    bool byKey;
    std::string file;
  } cases[] = {
      {A("схема.zsm"), false, root + "/Схема.ZSM"},
      {text::AnsiLowerCase(text::Utf8ToAnsi("文档.zsm")), true, root + "/文档.zsm"},
      {"a.zss", true, root + "/A.zss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Open(c.shown, c.byKey);
    // The row shows a lower-cased code page name, yet the script must get the real UTF-8 name with
    // its capitals. A vector of exactly one line proves that one argument was passed.
    EXPECT_EQ(WaitForRecord(), std::vector<std::string>{c.file});
  }
  EXPECT_EQ(list_->CurrentDir(), root);
}

TEST_F(FileExplorerTest, RowsDrawTheirPictureAndTheSelectionGreen) {
  TImageList* images = NewComponent<TImageList>(form_.get());
  const TColor colours[] = {clRed, clBlue, clYellow};
  for (TColor c : colours) {
    TBitmap b(16, 16);
    b.Canvas().Brush().SetColor(c);
    b.Canvas().FillRect({0, 0, 16, 16});
    images->Add(b);
  }
  list_->SetImages(images);
  list_->SetItemHeight(24);
  UseDocs();
  // Picture 0 belongs to folders and picture i + 1 to extension i: .zsm takes 1 (blue) and .zss
  // takes 2 (yellow). The third extension, .bak, would need picture 3, which is missing, so the
  // list's own colour shows.
  struct Case {
    AnsiString shown;
    TColor picture;  // at (L + 6, T + 6); the list's colour for none
  } cases[] = {
      {"SUB FOLDER", clRed}, {"b.zsm", clBlue}, {"a.zss", clYellow}, {"y.v.bak", ColorToRGB(list_->Color())}};
  list_->SetItemIndex(Row("b.zsm"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TRect r = list_->ItemRect(Row(c.shown));
    EXPECT_EQ(driver_.Pixel(*list_, r.Left + 6, r.Top + 6), c.picture);
    TColor back = c.shown == "b.zsm" ? TColor(0x007F00) : ColorToRGB(list_->Color());
    // Sampled near the bottom right corner, away from the picture and the text, where just the
    // row's background shows.
    EXPECT_EQ(driver_.Pixel(*list_, r.Right - 3, r.Bottom - 2), back);
  }
  images->Free();
  EXPECT_EQ(list_->Images(), nullptr) << "a freed image list is let go";
  // Painting after the free must work without the pictures, so the folder's picture spot falls
  // back to the list's colour.
  list_->Repaint();
  TRect r = list_->ItemRect(Row("SUB FOLDER"));
  EXPECT_EQ(driver_.Pixel(*list_, r.Left + 6, r.Top + 6), ColorToRGB(list_->Color()));
}

TEST(FileExplorerPalette, RegisteredOnTheMapPage) {
  ZarnFileExplorer::Register();
  bool listed = false;
  for (const auto& c : vcl::PaletteClasses("ZarnMelvan")) listed = listed || c.Name == "TZarnFileExplorer";
  EXPECT_TRUE(listed);
}
}  // namespace
