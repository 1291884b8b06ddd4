/*
 * Drives the property editor's parameter menu the way a user would, with right clicks, popup picks
 * and scripted answers to the modal dialogs. Each test shows an object, line, level or page in the
 * editor, and those that need a dialog queue its answer before picking the command, because the
 * dialog runs inside that pick. The results are then read both from the rows of the list and from
 * the model behind them. The fixture base supplies the document, the editor and the input driver.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/mapui/MapObjEditFixture.h"

namespace {
using namespace vcl;
using namespace mapuitest;

class MapObjEditMenuTest : public MapObjEditTest {
 protected:
  void SetUp() override {
    MapObjEditTest::SetUp();
    modules_.InstallBuilt();
  }
  // The right click on the parameter list opens the menu; the item is picked from it.
  bool Command(const char* caption) {
    // The click lands on the current row, so a row chosen with SelectRow stays the one the command
    // works on. The 3 pixel offset keeps the point inside the cell and off its border.
    TRect r = Params().CellRect(0, Params().Row());
    driver_.RightClick(Params(), TPoint{r.Left + 3, r.Top + 3});
    return driver_.PickPopupItem(A(caption));
  }
  void SelectRow(const AnsiString& key) {
    int row = RowOf(Params(), key);
    // RowOf gives 0 for a key that is not listed, so real rows start at 1. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    ASSERT_GT(row, 0) << key;
    TRect r = Params().CellRect(0, row);
    driver_.Click(Params(), TPoint{r.Left + 3, r.Top + 3});
    ASSERT_EQ(Params().Row(), row);
  }
  // Plays the user of the add dialog: the type's place in the list and the name.
  void AnswerAdd(int typeIndex, const AnsiString& name) {
    // The answer runs later, when Command opens the dialog, so the index and name are captured by
    // value; references to the arguments would dangle by then.
    driver_.OnModalForm([=, this](TForm& form) {
      EXPECT_EQ(form.Caption(), A("Добавление нового параметра"));
      ControlsOf<TComboBox>(form)[0]->SelectByUser(typeIndex);
      ControlsOf<TEdit>(form)[0]->SetText(name);
      driver_.Click(*ControlsOf<TButton>(form)[0]);
    });
  }
  TModuleFolder modules_;
};

TEST_F(MapObjEditMenuTest, AddAParameterToTheLayerOrLevel) {
  struct Case {
    const char* what;
    bool line;
    int typeIndex;
    AnsiString name;
    uint32_t type;
  } cases[] = {{"a colour to the layer", false, 3, A("Цвет рамки"), ptColor},
               {"a picture to the level's lines", true, 4, A("Схема (вид, 2)"), ptPicture}};
  // Both cases run on one fixture, the first on the layer through an object and the second on the
  // level through a line. The type is picked by its place in the combo box: 3 must store ptColor
  // and 4 ptPicture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.line) edit_->SetMapComm(line_);
    else edit_->SetMapObject(objects_[otSymbol]);
    AnswerAdd(c.typeIndex, c.name);
    ASSERT_TRUE(Command("Добавить параметр"));
    int row = RowOf(Params(), c.name);
    ASSERT_GT(row, 0) << "shown again with the new row";
    EXPECT_EQ(Params().EditStyle(row), esEllipsis);
    if (c.line) {
      EXPECT_EQ(line_->Values().GetType(edit_->RowParamId(row)), c.type);
    } else {
      // The parameter belongs to the layer, so adding it through one object must give its type to
      // the others as well.
      for (TMapObject* o : objects_) EXPECT_EQ(o->Values().GetType(edit_->RowParamId(row)), c.type);
    }
  }
  EXPECT_EQ(changes_, 0) << "menu commands raise no event";
}

TEST_F(MapObjEditMenuTest, ANameTakenOrRefusedIsReported) {
  edit_->SetMapObject(objects_[otCells]);
  for (AnsiString name : {A("Высота"), AnsiString()}) {
    AnswerAdd(0, name);
    // Two answers are waiting before the command starts: one fills in the add dialog, the other
    // closes the warning that follows it.
    driver_.AnswerMessageBox(1);
    ASSERT_TRUE(Command("Добавить параметр"));
    ASSERT_FALSE(driver_.MessageBoxes().empty());
    EXPECT_EQ(driver_.MessageBoxes().back().Text, A("Параметр с таким именем существует или это имя зарезервировано!"));
    EXPECT_EQ(driver_.MessageBoxes().back().Caption, A("Предупреждение"));
  }
  // Closed without the button: nothing added, nothing said.
  size_t boxes = driver_.MessageBoxes().size();
  driver_.OnModalForm([](TForm& form) { form.Close(); });
  ASSERT_TRUE(Command("Добавить параметр"));
  EXPECT_EQ(driver_.MessageBoxes().size(), boxes);
}

TEST_F(MapObjEditMenuTest, DeleteAsksAndTakesTheParameterFromEveryObject) {
  edit_->SetMapObject(objects_[otCells]);
  SelectRow(A("Высота"));
  driver_.OnModalForm([&](TForm& form) {
    EXPECT_EQ(form.Caption(), A("Удаление параметра"));
    EXPECT_EQ(ControlsOf<TLabel>(form)[0]->Caption(), A("Выбранный параметр будет удален у всех объектов слоя"));
    // TColor keeps red in its lowest byte, so 0xFF is pure red.
    EXPECT_EQ(ControlsOf<TLabel>(form)[0]->Font().Color(), TColor(0xFF));
    auto buttons = ControlsOf<TButton>(form);
    EXPECT_EQ(buttons[0]->Caption(), A("Удалить"));
    EXPECT_EQ(buttons[1]->Caption(), A("Не удалять"));
    driver_.Click(*buttons[1]);
  });
  ASSERT_TRUE(Command("Удалить параметр"));
  EXPECT_GT(RowOf(Params(), A("Высота")), 0) << "kept";

  SelectRow(A("Высота"));
  driver_.OnModalForm([&](TForm& form) { driver_.Click(*ControlsOf<TButton>(form)[0]); });
  ASSERT_TRUE(Command("Удалить параметр"));
  EXPECT_EQ(RowOf(Params(), A("Высота")), 0);
  // The command was given with one object shown, yet the values of the whole layer are checked,
  // since the parameter is shared.
  for (TMapObject* o : objects_) EXPECT_EQ(o->Values().GetValue(kFirstUserParam), "") << "gone from every object";

  // A built-in parameter stays; the rows are shown again.
  SelectRow("Caption");
  driver_.OnModalForm([&](TForm& form) { driver_.Click(*ControlsOf<TButton>(form)[0]); });
  ASSERT_TRUE(Command("Удалить параметр"));
  EXPECT_GT(RowOf(Params(), "Caption"), 0);
}

TEST_F(MapObjEditMenuTest, PropertiesShowTheSplicedNameWhole) {
  // The comma and bracket in the name would show up any cutting of the text at such characters.
  // Высота to Доля already take four user IDs, so this fifth parameter is expected as 100004.
  layer_->AddUserParam("a, b) c", ptString);
  edit_->SetMapObject(objects_[otCells]);
  SelectRow("a, b) c");
  driver_.OnModalForm([&](TForm& form) {
    EXPECT_EQ(form.Caption(), A("Свойства параметра"));
    EXPECT_EQ(form.Height(), 140);
    std::vector<AnsiString> texts;
    for (TLabel* l : ControlsOf<TLabel>(form)) texts.push_back(l->Caption());
    EXPECT_EQ(texts, (std::vector<AnsiString>{A("Имя параметра: "), "a, b) c", A("ID параметра: "), "100004",
                                              A("Тип параметра: "), A("Строка")}));
    EXPECT_EQ(ControlsOf<TLabel>(form)[0]->Font().Name(), "Arial Black");
    driver_.Click(*ControlsOf<TButton>(form)[0]);
  });
  ASSERT_TRUE(Command("Свойства параметра"));
}

TEST_F(MapObjEditMenuTest, WithoutTheModuleNothingIsAddedOrDeleted) {
  modules_.Remove();
  edit_->SetMapObject(objects_[otCells]);
  int rows = Params().Strings().Count();
  // Command still returns true because the menu item itself can be picked; what must not happen is
  // any change to the rows or values. No dialog answer is queued here.
  ASSERT_TRUE(Command("Добавить параметр"));
  SelectRow(A("Высота"));
  ASSERT_TRUE(Command("Удалить параметр"));
  ASSERT_TRUE(Command("Свойства параметра"));
  EXPECT_EQ(Params().Strings().Count(), rows);
  EXPECT_EQ(objects_[otCells]->Values().GetValue(kFirstUserParam), "7");
  EXPECT_TRUE(driver_.MessageBoxes().empty());
}

TEST_F(MapObjEditMenuTest, LevelsAndPagesHaveNoMenuOnTheList) {
  edit_->SetMapLevel(level_);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  // The window keeps the menu as its own: its commands do nothing without an object or a line.
  ASSERT_TRUE(Command("Добавить параметр"));
  ASSERT_TRUE(Command("Свойства параметра"));
  edit_->SetMapPage(page_);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  ASSERT_TRUE(Command("Удалить параметр"));
  EXPECT_EQ(driver_.PendingResponders(), 0u);
}
}  // namespace
