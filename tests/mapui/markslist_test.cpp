/*
 * Drives the mark collection dialog through the GUI test driver and checks what it draws, what it
 * answers and what it does to a document's mark library. Execute is modal, so a test hands its
 * user actions to Run, which plays them inside the modal callback and then returns the dialog's
 * answer. The dialog edits the fixture's library in place, so results are read straight from
 * marks_. Two later groups use the properties form, which needs an installed module, and the mapui
 * connection, which opens a separate dialog with the caller's hooks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mapmodel/MapDocument.h"
#include "mapui/EditorDialogs.h"
#include "mapui/UMarksList.h"
#include "mapui/UVMarkEdit.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
using mapuitest::A;
using mapuitest::ControlsOf;

// Id of the mark value that holds the GUID text. Value 1 holds the name and value 0 the key shown
// by the properties form.
constexpr int32_t kGuid = 1000000;

// The document's mark library with n marks: mark k a rectangle k + 4 wide,
// named "m<k>", with a GUID of its own.
class MarksListTest : public guitest::GuiTest {
 protected:
  void SetUp() override { dialog_ = NewComponent<TMarksList>(ApplicationComponent()); }
  void TearDown() override {
    dialog_->Free();
    GuiTest::TearDown();
  }
  // Appends without clearing, so tests that loop over cases and refill must call marks_.Clear()
  // first.
  void Fill(int n) {
    for (int k = 0; k < n; ++k) {
      TMapMark& m = *marks_.GetMark(marks_.Add());
      // The right edge moves with k while the height stays the same. Colours are in BGR order, so
      // 0x0000FF is the red fill that the drawing test looks for.
      m.AddFigure(ftRectangle, 2, 2, 6 + k, 20, 0, 0, 0, 0, 0x000000, 0x0000FF, 1);
      m.Values().SetValue(1, "m" + std::to_string(k));
      m.Values().SetValue(kGuid, NewGuidText());
    }
  }
  // Centre of a cell in the seven-column grid, counted row by row: index 8 is column 1, row 1. The
  // index may lie past the last mark, which is how tests reach an empty cell.
  TPoint Cell(int index) {
    TRect r = dialog_->List->CellRect(index % 7, index / 7);
    return {r.Left + r.Width() / 2, r.Top + r.Height() / 2};
  }
  void Select(int index) {
    // Moves the clock on so that this click can't pair with an earlier one into a double click,
    // which would open the editor.
    driver_.Advance(1000);
    driver_.Click(*dialog_->List, Cell(index));
  }
  // On the selected cell: the popup and one of its items.
  void Command(const char* item) {
    driver_.Advance(1000);
    // The right click lands on the cell already selected, so a command acts on whatever the last
    // Select or the dialog's start left selected. A missing item ends only this helper; the test
    // itself runs on with the failure recorded.
    driver_.RightClick(*dialog_->List, Cell(dialog_->SelectedIndex()));
    ASSERT_TRUE(driver_.PickPopupItem(A(item))) << item;
  }
  // Runs the dialog with the user's part played by play.
  int Run(int index, std::function<void()> play) {
    // Registered before Execute, because Execute doesn't return until the form has closed.
    driver_.OnModalForm([this, play](TForm& form) {
      EXPECT_EQ(&form, dialog_);
      play();
      // A play that closes the dialog has already set ModalResult. For the others Cancel is
      // pressed here, as the modal loop would otherwise never end; Run then gives -1.
      if (!form.ModalResult()) driver_.Click(*dialog_->CancelButton);
    });
    return dialog_->Execute(&marks_, index);
  }
  // The name values in library order, which makes an insert, delete or move visible as a changed
  // list.
  std::vector<AnsiString> Names() {
    std::vector<AnsiString> out;
    for (int i = 0; i < marks_.GetCount(); ++i) out.push_back(marks_.GetMark(i)->Values().GetValue(1));
    return out;
  }
  // Call this before the action that opens the editor: the action itself runs the modal form. The
  // handler writes through seen, so the pointer must outlive that action.
  void ExpectEditorOn(TMapMark** seen) {
    driver_.OnModalForm([seen](TForm& form) {
      auto* editor = dynamic_cast<TVMarkEdit*>(&form);
      ASSERT_NE(editor, nullptr);
      *seen = editor->Mark();
      // Closing the editor hands control back to the command that opened it, still inside the
      // collection's own modal run.
      form.Close();
    });
  }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  // A reference into doc_, so doc_ has to be declared above it to be built first and destroyed
  // last.
  TMapMarks& marks_ = doc_->GetMarks();
  TMarksList* dialog_ = nullptr;
};

TEST_F(MarksListTest, TheFormAndItsMenuAsTheUserSeesThem) {
  Fill(3);
  Run(0, [&] {
    EXPECT_EQ(dialog_->Caption(), A("Коллекция векторных значков"));
    EXPECT_EQ(dialog_->ClientWidth(), 365);
    EXPECT_EQ(dialog_->ClientHeight(), 217);
    EXPECT_EQ(dialog_->BorderStyle(), bsSingle);
    EXPECT_EQ(dialog_->OkButton->BoundsRect(), (TRect{112, 184, 187, 209}));
    EXPECT_EQ(dialog_->CancelButton->BoundsRect(), (TRect{192, 184, 267, 209}));
    driver_.RightClick(*dialog_->List, Cell(0));
    ASSERT_FALSE(driver_.Popups().empty());
    EXPECT_EQ(driver_.Popups().back().Menu, dialog_->PopupMenu1);
    driver_.ProcessMessages();
  });
  // The separator counts as an item, which puts the hidden GUID entry at index 8. That entry is
  // the exception below: not visible and without a draw handler. Bitmaps belong to 0, 1 and 5:
  // new, duplicate and delete.
  const char* order[] = {"Новый", "Дублировать", "Сдвинуть вправо", "Сдвинуть влево", "Повернуть",
                         "Удалить",  "-",           "Свойства",        "GUID"};
  TMenuItem& items = *dialog_->PopupMenu1->Items();
  ASSERT_EQ(items.Count(), 9);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(items.Items(i)->Caption(), A(order[i]));
    EXPECT_EQ(items.Items(i)->Visible(), i != 8);
    EXPECT_EQ(bool(items.Items(i)->OnDrawItem), i != 8);
    EXPECT_EQ(items.Items(i)->HasBitmap(), i == 0 || i == 1 || i == 5);
  }
}

// Ok answers the selected index, or -1 when the selected cell holds no mark; Cancel and the close
// box answer -1 whatever is selected. A start index of -1 or one past the end falls back to cell
// 0, so with three marks an index of 5 gives 0.
TEST_F(MarksListTest, ExecuteAnswersTheChosenMarkOrMinusOne) {
  struct Case {
    const char* name;
    int marks, index, click;  // click: a cell, -1 none
    int button;               // 0 Ok, 1 Cancel, 2 the close box
    int result, row, col;     // the selection shown at start
  } cases[] = {
      {"no picture yet", 3, -1, -1, 0, 0, 0, 0},
      {"the index given", 9, 8, -1, 0, 8, 1, 1},
      {"an index past the end", 3, 5, -1, 0, 0, 0, 0},
      {"a mark clicked", 9, 0, 4, 0, 4, 0, 0},
      {"an empty cell", 3, 0, 5, 0, -1, 0, 0},
      {"cancel", 3, 1, 2, 1, -1, 0, 1},
      {"the close box", 3, 1, -1, 2, -1, 0, 1},
      {"an empty library", 0, 0, -1, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    marks_.Clear();
    Fill(c.marks);
    int result = Run(c.index, [&] {
      // There is always at least one empty cell after the last mark: 3 marks give one row, 7 give
      // two, and an empty library still has one.
      EXPECT_EQ(dialog_->List->RowCount(), c.marks / 7 + 1);
      EXPECT_EQ(dialog_->List->Row(), c.row);
      // Index 8 of nine marks starts at 8 / 7 = row 1 and 8 % 7 = column 1.
      EXPECT_EQ(dialog_->List->Col(), c.col);
      if (c.click >= 0) Select(c.click);
      if (c.button == 0) driver_.Click(*dialog_->OkButton);
      if (c.button == 1) driver_.Click(*dialog_->CancelButton);
      if (c.button == 2) driver_.ClickCloseBox(*dialog_);
    });
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(MarksListTest, CellsShowTheMarksOnTheirBackgrounds) {
  Fill(3);
  Run(1, [&] {
    TRect sel = dialog_->List->CellRect(1, 0), other = dialog_->List->CellRect(0, 0);
    // One pixel inside the corner is clear of the centred picture, so it shows the bare
    // background: pale green for the selected cell, white for the rest.
    EXPECT_EQ(driver_.Pixel(*dialog_->List, sel.Left + 1, sel.Top + 1), TColor(0xCFFFCF));
    EXPECT_EQ(driver_.Pixel(*dialog_->List, other.Left + 1, other.Top + 1), clWhite);
    // The 5 x 18 rectangle of mark 0 (extent 8 x 22 + 2) fits: at its own size, centred.
    const int left = other.Left + 4 + (other.Width() - 8 - 10) / 2, top = other.Top + 4 + (other.Height() - 8 - 24) / 2;
    // The rectangle starts at x = 2 of the picture, so 4 pixels in hits its red fill, while 1
    // pixel in is still background.
    EXPECT_EQ(driver_.Pixel(*dialog_->List, left + 4, top + 10), clRed);
    EXPECT_EQ(driver_.Pixel(*dialog_->List, left + 1, top + 10), clWhite);
  });
}

// The new mark takes the selected index when a mark is there and goes to the end otherwise. The
// editor opens on it at once, which is why its handler is set before each command.
TEST_F(MarksListTest, NewInsertsAMarkWithAGuidAndEditsIt) {
  Fill(7);
  TMapMark* edited = nullptr;
  Run(0, [&] {
    EXPECT_EQ(dialog_->List->RowCount(), 2) << "seven marks: a second, empty row";
    Select(7);
    ExpectEditorOn(&edited);
    Command("Новый");
    ASSERT_EQ(marks_.GetCount(), 8) << "an empty cell appends";
    EXPECT_EQ(edited, marks_.GetMark(7));
    Select(2);
    ExpectEditorOn(&edited);
    Command("Новый");
    ASSERT_EQ(marks_.GetCount(), 9) << "a mark's cell inserts before it";
    EXPECT_EQ(edited, marks_.GetMark(2));
    EXPECT_EQ(marks_.GetMark(3)->Values().GetValue(1), "m2");
    EXPECT_EQ(dialog_->List->RowCount(), 2);
  });
  // The mark first appended at 7 was pushed to 8 by the later insert at 2, so these two are the
  // new ones.
  for (int i : {2, 8}) {
    const AnsiString guid = marks_.GetMark(i)->Values().GetValue(kGuid);
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_EQ(marks_.GetMark(i)->GetFiguresCount(), 0);
  }
  EXPECT_NE(marks_.GetMark(2)->Values().GetValue(kGuid), marks_.GetMark(8)->Values().GetValue(kGuid));
  EXPECT_EQ(marks_.GetMark(2)->SelectedFigure, -1);
}

// Each hook is told the indexes before the change and can stop it through the bool. All of them
// share the allow variable, so one assignment inside the play turns refusal into consent.
TEST_F(MarksListTest, HooksSeeEveryChangeAndMayRefuseIt) {
  Fill(3);
  std::vector<std::string> calls;
  bool allow = false;
  dialog_->BeforeInsert = [&](TMapMarks* m, int i, bool* a) {
    EXPECT_EQ(m, &marks_);
    calls.push_back("insert " + std::to_string(i));
    *a = allow;
  };
  dialog_->BeforeDelete = [&](TMapMarks*, int i, bool* a) {
    calls.push_back("delete " + std::to_string(i));
    *a = allow;
  };
  dialog_->BeforeMove = [&](TMapMarks*, int from, int to, bool* a) {
    calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
    *a = allow;
  };
  Run(0, [&] {
    Select(1);
    // Refusals leave the library and the selection alone, so all five commands act on mark 1.
    for (const char* c : {"Новый", "Дублировать", "Сдвинуть вправо", "Сдвинуть влево", "Удалить"}) Command(c);
    EXPECT_EQ(Names(), (std::vector<AnsiString>{"m0", "m1", "m2"})) << "every hook refused";
    allow = true;
    Command("Удалить");
    EXPECT_EQ(Names(), (std::vector<AnsiString>{"m0", "m2"}));
  });
  // Duplicate asks to insert at 2, just after the selected mark, while a new mark asks for 1, the
  // selected place itself. The two last entries are the refused delete and the allowed one.
  EXPECT_EQ(calls, (std::vector<std::string>{"insert 1", "insert 2", "move 1 2", "move 1 0", "delete 1", "delete 1"}));
}

TEST_F(MarksListTest, DuplicateCopiesTheFiguresOnlyUnderANewGuid) {
  Fill(3);
  // A second figure of another type, so that copying just the first one would be noticed.
  marks_.GetMark(2)->AddFigure(ftLine, 1, 1, 9, 9, 0, 0, 0, 0, 0x00FF00, -1, 2);
  Run(0, [&] {
    Select(2);
    Command("Дублировать");
  });
  ASSERT_EQ(marks_.GetCount(), 4);
  const TMapMark &from = *marks_.GetMark(2), &copy = *marks_.GetMark(3);
  ASSERT_EQ(copy.GetFiguresCount(), 2);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(*copy.GetFigure(f), *from.GetFigure(f));
  // The name isn't carried over: of the source's values the copy gets neither its name nor its
  // GUID.
  EXPECT_EQ(copy.Values().GetValue(1), "");
  EXPECT_NE(copy.Values().GetValue(kGuid), from.Values().GetValue(kGuid));
  EXPECT_EQ(copy.Values().GetValue(kGuid).size(), 38u);
}

// A shift swaps the mark with its neighbour. At either end, or on an empty cell, the command can
// still be picked but changes nothing.
TEST_F(MarksListTest, ShiftsStopAtTheEndsRotateTurnsTheMark) {
  struct Case {
    int cell;
    const char* command;
    std::vector<AnsiString> names;
  } cases[] = {
      {0, "Сдвинуть вправо", {"m1", "m0", "m2"}}, {1, "Сдвинуть влево", {"m1", "m0", "m2"}},
      {2, "Сдвинуть вправо", {"m0", "m1", "m2"}}, {0, "Сдвинуть влево", {"m0", "m1", "m2"}},
      {5, "Сдвинуть влево", {"m0", "m1", "m2"}},  {5, "Удалить", {"m0", "m1", "m2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell) + " " + c.command);
    marks_.Clear();
    Fill(3);
    int moves = 0;
    dialog_->BeforeMove = [&](TMapMarks*, int, int, bool*) { ++moves; };
    Run(0, [&] {
      Select(c.cell);
      Command(c.command);
    });
    EXPECT_EQ(Names(), c.names);
    // A list beginning with "m1" marks the two cases where a swap is expected, so those want one
    // hook call and the other four none.
    EXPECT_EQ(moves, c.names[0] == "m1" ? 1 : 0) << "no hook call at the ends";
  }
  marks_.Clear();
  Fill(2);
  Run(0, [&] {
    Select(1);
    Command("Повернуть");
  });
  // Extent (9, 22): (x, y) becomes (y, 9 - x), corners reordered.
  const TMapFigure& f = *marks_.GetMark(1)->GetFigure(0);
  // Mark 1 spans (2, 2) to (7, 20). Its corners turn into (2, 7) and (20, 2), which are stored
  // again as top left (2, 2) and bottom right (20, 7).
  EXPECT_EQ((std::vector<int>{f.X1, f.Y1, f.X2, f.Y2}), (std::vector<int>{2, 2, 20, 7}));
}

TEST_F(MarksListTest, ADoubleClickEditsTheMarkUnderIt) {
  Fill(3);
  TMapMark* edited = nullptr;
  Run(0, [&] {
    ExpectEditorOn(&edited);
    // Keeps the double click apart from earlier clicks, so its two halves pair with each other.
    driver_.Advance(1000);
    driver_.DoubleClick(*dialog_->List, Cell(2));
    EXPECT_EQ(edited, marks_.GetMark(2));
    driver_.Advance(1000);
    driver_.DoubleClick(*dialog_->List, Cell(4));  // empty: no editor
  });
}

TEST_F(MarksListTest, TheGuidItemShowsTheMarksGuid) {
  Fill(2);
  Run(1, [&] {
    // The answer is set first because the box is modal and opens inside OnClick.
    driver_.AnswerMessageBox(IDOK);
    // Hidden from the user: only code reaches it.
    EXPECT_FALSE(dialog_->GUID1->Visible());
    dialog_->GUID1->OnClick(dialog_->GUID1);
  });
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver_.MessageBoxes()[0].Text, marks_.GetMark(1)->Values().GetValue(kGuid));
}

// "Свойства" through the dialogs module: the two texts come back only on Ok,
// and an untouched long text stays whole.
class MarkPropertiesTest : public MarksListTest {
 protected:
  // Folder the dialogs module is installed into and removed from, so one test can cover both
  // states.
  mapuitest::TModuleFolder modules_;
};

TEST_F(MarkPropertiesTest, KeyAndNameAreWrittenBackOnlyOnOk) {
  modules_.InstallBuilt();
  Fill(2);
  // Longer than the 255 characters the edit field holds, so a careless write back would cut it.
  const AnsiString longKey(300, 'k');
  marks_.GetMark(1)->Values().SetValue(0, longKey);
  struct Case {
    const char* name;
    int answer;  // 0 Ok, 1 the close box
    const char* newName;
    AnsiString shownName, key, markName;
  } cases[] = {
      {"cancelled", 1, "changed", "m1", longKey, "m1"},
      {"ok, the name changed", 0, "changed", "m1", longKey, "changed"},
      {"ok, untouched", 0, nullptr, "changed", longKey, "changed"},
  };
  // The library is filled once and the cases build on each other: the third sees the name
  // "changed" that the second stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(1, [&] {
      driver_.OnModalForm([&](TForm& form) {
        EXPECT_EQ(form.Caption(), A("Параметры нового значка"));
        EXPECT_EQ(form.Width(), 300);
        EXPECT_EQ(form.Height(), 120);
        auto edits = ControlsOf<TEdit>(form);
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_EQ(edits[0]->Text(), AnsiString(255, 'k')) << "the field holds what fits";
        EXPECT_EQ(edits[1]->Text(), c.shownName);
        EXPECT_EQ(edits[1]->Top(), 30);
        if (c.newName) edits[1]->SetText(c.newName);
        if (c.answer == 0)
          driver_.Click(*ControlsOf<TButton>(form)[0]);
        else
          driver_.ClickCloseBox(form);
      });
      Command("Свойства");
    });
    // Still all 300 characters after Ok, although the field showed 255: an unedited text isn't
    // written back.
    EXPECT_EQ(marks_.GetMark(1)->Values().GetValue(0), c.key);
    EXPECT_EQ(marks_.GetMark(1)->Values().GetValue(1), c.markName);
  }
  // With the module gone the command returns without a form, so no modal handler is set for it.
  modules_.Remove();
  Run(1, [&] { Command("Свойства"); });
  EXPECT_EQ(marks_.GetMark(1)->Values().GetValue(0), longKey) << "no module: nothing changes";
}
}  // namespace

namespace {
// The editor's way into the dialog: a dialog of its own for each use, given
// the editor's hooks, answering the chosen mark.
TEST_F(MarksListTest, TheEditorsConnectionRunsADialogWithItsHooks) {
  // Fills the global table of dialog functions that the editor calls through.
  mapui::ConnectMarkDialogs();
  ASSERT_TRUE(mapui::EditorDialogs().RunMarksList);
  ASSERT_TRUE(mapui::EditorDialogs().RunCommEdit);
  Fill(3);
  std::vector<int> refused;
  mapui::TMarkHooks hooks;
  // These hooks get the library as an untyped pointer; the test checks that it is the same object
  // handed to RunMarksList.
  hooks.BeforeDelete = [&](void* marks, int index, bool* allow) {
    EXPECT_EQ(marks, &marks_);
    refused.push_back(index);
    *allow = false;
  };
  driver_.OnModalForm([&](TForm& form) {
    auto* list = dynamic_cast<TMarksList*>(&form);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list, dialog_) << "a dialog of its own";
    driver_.Advance(1000);
    // Select and Command work on the fixture's dialog_, so the cell centre is worked out here for
    // the other dialog.
    TRect r = list->List->CellRect(2, 0);
    driver_.Click(*list->List, TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2});
    driver_.Advance(1000);
    driver_.RightClick(*list->List, TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2});
    ASSERT_TRUE(driver_.PickPopupItem(A("Удалить")));
    driver_.Click(*list->OkButton);
  });
  // The refused delete leaves mark 2 in place and selected, so Ok still answers 2 although the run
  // began at 0.
  EXPECT_EQ(mapui::EditorDialogs().RunMarksList(&marks_, 0, hooks), 2);
  EXPECT_EQ(refused, std::vector<int>{2});
  EXPECT_EQ(marks_.GetCount(), 3) << "the editor refused the delete";
  // The table outlives the test, so it is emptied for those that follow.
  mapui::EditorDialogs() = {};
}
}  // namespace
