/*
 * Opens the colour and picture editors from the buttons in the parameter table and checks what
 * reaches the map object's values. A click on a row's edit button runs the dialog to its end, so
 * the handler that plays the user is set beforehand. The colour is kept as decimal text and the
 * picture as bytes, which the tests decode again to learn its size. Read-only mode still opens
 * both editors but stores nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "mapmodel/MapPicture.h"
#include "mapui/ParamEditors.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/mapui/MapObjEditFixture.h"

namespace {
using namespace vcl;
using namespace mapuitest;

constexpr int32_t kColourId = kFirstUserParam + 1;
constexpr int32_t kPictureId = kFirstUserParam + 2;

class ParamEditorsTest : public MapObjEditTest {
 protected:
  void SetUp() override {
    MapObjEditTest::SetUp();
    object_ = objects_[otCells];
    object_->Values().SetValue(kColourId, "255");
    edit_->SetBounds(10, 50, 300, 300);  // the value column's buttons in sight
    edit_->SetMapObject(object_);
  }
  // A click on the edit button of the parameter's row.
  void ClickEditButton(const char* key) {
    // Rows are found by their caption, and a result of 0 or less is taken as no such row.
    int row = RowOf(Params(), A(key));
    ASSERT_GT(row, 0);
    TRect b = Params().EditButtonRect(row);
    driver_.Advance(1000);  // never taken for the second half of a double click
    driver_.Click(Params(), TPoint{b.Left + 2, b.Top + 2});
  }
  TButton* ButtonOf(TForm& form, const char* caption) {
    for (TButton* b : ControlsOf<TButton>(form))
      if (b->Caption() == A(caption)) return b;
    ADD_FAILURE() << caption;
    return nullptr;
  }
  // The stored picture's size, or -1 x -1 when none reads back.
  std::pair<int, int> StoredSize() {
    // Goes to the raw record, because GetValue answers "[BITMAP]" for any picture, even an empty
    // one. The three results tell apart no readable record, an empty picture and a real one.
    const TParamValue* rec = nullptr;
    for (int i = 0; i < object_->Values().GetCount(); ++i)
      if (object_->Values().GetID(i) == kPictureId) rec = object_->Values().GetRecord(i);
    if (rec && rec->Data.empty()) return {0, 0};  // an empty picture is stored as no bytes
    TBitmap b;
    if (!rec || !mappicture::Decode(rec->Data, b)) return {-1, -1};
    return {b.Width(), b.Height()};
  }
  // The file is named by its width alone, so a second picture of equal width would overwrite the
  // first.
  std::string WriteBmp(int w, int h) {
    TBitmap b(w, h);
    std::string path = dir_.File("p" + std::to_string(w) + ".bmp");
    b.SaveToFile(path);
    return path;
  }
  testsupport::TempDir dir_;
  TMapObject* object_ = nullptr;
};

TEST_F(ParamEditorsTest, TheColourDialogTakesAndGivesTheStoredColour) {
  struct Case {
    bool confirm;
    bool readOnly;
    AnsiString stored;
  } cases[] = {{false, false, "255"}, {true, false, "1193046"}, {true, true, "255"}};
  // 1193046 is 0x123456 in decimal, the colour set in the dialog. In the last case the user
  // confirms too, but read-only mode keeps 255.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.confirm << c.readOnly);
    object_->Values().SetValue(kColourId, "255");
    edit_->SetReadOnly(c.readOnly);
    // Set again so that the table shows the restored value, not the one the previous case left.
    edit_->SetMapObject(object_);
    driver_.OnDialog([&](TCommonDialog& d) {
      auto* colour = dynamic_cast<TColorDialog*>(&d);
      EXPECT_NE(colour, nullptr);
      if (!colour) return false;
      EXPECT_EQ(colour->Color(), TColor(255));
      colour->SetColor(0x123456);
      return c.confirm;
    });
    ClickEditButton("Фон");
    EXPECT_EQ(object_->Values().GetValue(kColourId), c.stored);
    EXPECT_EQ(Params().ValueOfRow(RowOf(Params(), A("Фон"))), c.stored);
  }
  EXPECT_EQ(changes_, 0) << "the editors raise no event";
}

TEST_F(ParamEditorsTest, ThePictureWindowLoadsClearsAndStoresOnEveryClose) {
  std::string eight = WriteBmp(8, 6);
  std::string broken = dir_.File("broken.bmp");
  std::ofstream(broken) << "not a picture";
  // The steps share one object, so each starts from the picture the last one stored. That is why
  // the file that fails to load still ends at 8x6.
  struct Step {
    const char* what;
    std::function<void(TForm&)> play;
    AnsiString sizeText;
    std::pair<int, int> stored;
  } steps[] = {
      {"open and close with Ок: an empty picture",
       [&](TForm& f) {
         EXPECT_EQ(edit_->SizeLabel()->Caption(), "");
         driver_.Click(*ButtonOf(f, "Ок"));
       },
       "", {0, 0}},
      {"load a file",
       [&](TForm& f) {
         driver_.AnswerOpenDialog(A(eight.c_str()));
         driver_.Click(*ButtonOf(f, "Загрузить"));
         driver_.Click(*ButtonOf(f, "Ок"));
       },
       "Size: 8x6", {8, 6}},
      {"a file that does not load changes nothing",
       [&](TForm& f) {
         EXPECT_EQ(edit_->SizeLabel()->Caption(), "Size: 8x6") << "the stored picture is shown";
         driver_.OnDialog([&](TCommonDialog& d) {
           auto& open = dynamic_cast<TOpenDialog&>(d);
           EXPECT_EQ(open.Filter(), "Bitmaps (*.bmp)|*.bmp");
           open.SetFileName(A(broken.c_str()));
           return true;
         });
         driver_.Click(*ButtonOf(f, "Загрузить"));
         driver_.ClickCloseBox(f);
       },
       "Size: 8x6", {8, 6}},
      {"clear, then the close box",
       [&](TForm& f) {
         driver_.Click(*ButtonOf(f, "Очистить"));
         EXPECT_EQ(edit_->SizeLabel()->Caption(), "Size: 0x0");
         driver_.ClickCloseBox(f);
       },
       "Size: 0x0", {0, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    AnsiString sizeText;
    driver_.OnModalForm([&](TForm& f) {
      EXPECT_EQ(f.Caption(), A("Фото"));
      EXPECT_EQ(f.Width(), 325);
      EXPECT_EQ(f.Height(), 240);
      EXPECT_EQ(edit_->PictureWindow(), &f);
      s.play(f);
      // Read while the form is still open; after it closes PictureWindow is null again.
      sizeText = edit_->SizeLabel()->Caption();
    });
    ClickEditButton("Фото");
    EXPECT_EQ(sizeText, s.sizeText);
    // Checked after each way of closing: the close box stores the picture just as the button does.
    EXPECT_EQ(StoredSize(), s.stored);
    EXPECT_EQ(edit_->PictureWindow(), nullptr);
    EXPECT_EQ(object_->Values().GetValue(kPictureId), "[BITMAP]");
  }
}

TEST_F(ParamEditorsTest, InReadOnlyModeThePictureIsNotStored) {
  std::string eight = WriteBmp(8, 6);
  edit_->SetReadOnly(true);
  driver_.OnModalForm([&](TForm& f) {
    driver_.AnswerOpenDialog(A(eight.c_str()));
    driver_.Click(*ButtonOf(f, "Загрузить"));
    driver_.Click(*ButtonOf(f, "Ок"));
  });
  ClickEditButton("Фото");
  // Loading works in the window, but closing it doesn't write. 0 x 0 means the record exists with
  // no bytes; a missing one would give -1 x -1.
  EXPECT_EQ(StoredSize(), (std::pair<int, int>{0, 0})) << "the record stays as it was: no picture";
}

TEST(PictureSize, Text) {
  EXPECT_EQ(PictureSizeText(TBitmap(12, 3)), "Size: 12x3");
  // A bitmap without content still gets a text, with both sides zero.
  EXPECT_EQ(PictureSizeText(TBitmap()), "Size: 0x0");
}
}  // namespace
