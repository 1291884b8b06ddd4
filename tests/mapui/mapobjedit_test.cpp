/*
 * Checks the property editor against the document model in both directions: what rows it shows for
 * an object, line, level or page, and what Enter writes back from them. Tests show an item, change
 * cells through the fixture's helpers or the simulated keyboard, confirm, and compare the stored
 * fields. The changes_ counter shows whether a change event was raised, which must happen once per
 * successful Enter and not at all when nothing may be written. The remaining tests cover read-only
 * mode, items deleted while shown, the window's visibility and the look of the menu.
 */
#include <gtest/gtest.h>

#include "mapui/MapObjectEdit.h"

#include <cstring>
#include <functional>

#include "platform/vcl/Menus.h"
#include "tests/mapui/MapObjEditFixture.h"

namespace {
using namespace vcl;
using namespace mapuitest;

// Expected parameter rows of one object: four built-in ones, then the layer's four user
// parameters. Counting from 1, Высота is therefore row 5, which the row checks below rely on.
TRows ObjectParams(const char* name) {
  return {{"ObjectKey", ""},  {"ObjectName", name}, {"Caption", ""}, {"Owner", ""}, {A("Высота"), "7"},
          {A("Фон"), "0"},    {A("Фото"), "[BITMAP]"},      {A("Доля"), "0"}};
}

TEST_F(MapObjEditTest, RowsOfEveryObjectType) {
  TRows common{{A("Цвет"), ""}, {A("Цвет подписи"), "0x00123456"}, {A("Ориентация подписи"), "45"},
               {A("Размер подписи"), "12"}};
  struct Case {
    int type;
    const char* name;
    AnsiString colour;
    TRows more;
  } cases[] = {
      {otCells, "obj0", "0x00AABBCC", {}},
      {otPolyline,
       "obj1",
       "0xFFFFFFFF",
       {{A("Заливка"), A("Дерево")}, {A("Цвет символов"), "0x00010203"}, {A("Толщина линии"), "3"}}},
      {otSymbol, "obj2", "0xFFFFFFFF", {{A("Постоянный размер"), A("Да")}, {A("Значок"), A("Дом")}}},
      {otPictures, "obj3", "0x02000000", {{A("Постоянный размер"), A("Нет")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    edit_->SetMapObject(objects_[c.type]);
    TRows expected = common;
    // The first common row carries only a placeholder, because the colour differs by object type;
    // the caption rows after it are the same for all four.
    expected[0].second = c.colour;
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(RowsOf(Props()), expected);
    EXPECT_EQ(RowsOf(Params()), ObjectParams(c.name)) << "the GUID is passed over";
    // The hidden GUID row means a row number cannot serve as a parameter ID, so the editor has to
    // keep its own mapping from row to ID.
    EXPECT_EQ(edit_->RowParamId(5), kFirstUserParam);
    EXPECT_EQ(Params().EditStyle(6), esEllipsis) << "colour";
    EXPECT_EQ(Params().EditStyle(7), esEllipsis) << "picture";
    EXPECT_EQ(Params().EditStyle(5), esSimple);
    EXPECT_EQ(Params().PopupMenu(), edit_->ParamMenu());
  }
  // The pick list below has four entries, places 0 to 3, so 9 points past its end.
  objects_[otSymbol]->MarkIndex = 9;
  edit_->SetMapObject(objects_[otSymbol]);
  EXPECT_EQ(Props().ValueOfRow(RowOf(Props(), A("Значок"))), "") << "an index naming no mark";
  const TItemProp* pick = Props().FindItemProps(RowOf(Props(), A("Значок")));
  ASSERT_NE(pick, nullptr);
  // Дом stands at both place 0 and place 2. The list keeps the duplicate so that an entry's place
  // still equals the mark index.
  EXPECT_EQ(pick->PickList, (std::vector<AnsiString>{A("Дом"), A("Дерево"), A("Дом"), ""}));
}

TEST_F(MapObjEditTest, RowsOfALineALevelAndAPage) {
  edit_->SetMapComm(line_);
  EXPECT_EQ(RowsOf(Props()), (TRows{{A("Цвет линии"), "0x00FF0000"},
                                    {A("Толщина линии"), "2"},
                                    {A("Цвет подписи"), "0x000000FF"},
                                    {A("Размер подписи"), "10"},
                                    {A("Номер узла подписи"), "1"},
                                    {A("Выравнивание горизонтальное"), A("По правому краю")},
                                    {A("Выравнивание вертикальное"), A("Вверх")},
                                    {A("Проводимость"), A("Односторонняя")},
                                    {A("Заливка"), A("Точки")}}));
  EXPECT_TRUE(Props().FindItemProps(6)->ReadOnly);
  EXPECT_FALSE(Props().FindItemProps(9)->ReadOnly);
  ASSERT_GT(RowOf(Params(), A("Напряжение")), 0);
  EXPECT_EQ(Params().PopupMenu(), edit_->ParamMenu());

  // Align packs two choices: the horizontal one in bits 0 and 1, the vertical one in bits 2 and 3.
  // 0x0F sets both to 3, while the pick lists name only 0 to 2.
  line_->TextAttrs().Align = 0x0F;
  edit_->SetMapComm(line_);
  EXPECT_EQ(Props().ValueOfRow(6), "") << "alignment 3 names no item";
  EXPECT_EQ(Props().ValueOfRow(7), "");

  level_->LevelValues().SetValue(1, A("Сеть"));
  edit_->SetMapLevel(level_);
  EXPECT_EQ(RowsOf(Params()), (TRows{{"LevelKey", ""}, {"LevelName", A("Сеть")}}));
  EXPECT_EQ(Props().Strings().Count(), 0);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  // The editor shows one item at a time: showing a level lets go of the line, and showing a page
  // below lets go of the level.
  EXPECT_EQ(edit_->MapComm(), nullptr);
  EXPECT_EQ(edit_->MapLevel(), level_);

  page_->Values().SetValue(0, "P-1");
  edit_->SetMapPage(page_);
  EXPECT_GT(Params().Strings().Count(), 0);
  EXPECT_EQ(Props().Strings().Count(), 0);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  EXPECT_EQ(edit_->MapLevel(), nullptr);
}

// Each case shows an item, edits cells and checks the model after Enter. The cases share one
// fixture, so their order matters: the angle must still be 455 before the case that sets it to
// 900, and the mark must still be 2 before the case that picks 0.
TEST_F(MapObjEditTest, EnterWritesTheChangedRowsOnly) {
  struct Case {
    const char* what;
    std::function<void()> show;
    std::function<void()> edit;
    std::function<void()> check;
  } cases[] = {
      {"typed colour keeps the picture index", [&] { edit_->SetMapObject(objects_[otPictures]); },
       [&] { Put(Props(), A("Цвет"), "0xFFFFFFFF"); },
       [&] { EXPECT_EQ(static_cast<uint32_t>(objects_[otPictures]->StoredColor()), 0x02FFFFFFu); }},
      {"an unchanged angle stays as stored", [&] { edit_->SetMapObject(objects_[otCells]); },
       [&] { Put(Props(), A("Размер подписи"), "20"); },
       [&] {
         // The angle is stored in tenths of a degree but shown in whole degrees, so 455 reads as
         // 45. Writing the untouched row back would turn it into 450.
         EXPECT_EQ(objects_[otCells]->CaptionAngle, 455);
         EXPECT_EQ(objects_[otCells]->CaptionSize, 20);
       }},
      {"a changed angle in degrees", [&] { edit_->SetMapObject(objects_[otCells]); },
       [&] { Put(Props(), A("Ориентация подписи"), "90"); },
       [&] { EXPECT_EQ(objects_[otCells]->CaptionAngle, 900); }},
      {"the second of two marks of one name stays", [&] { edit_->SetMapObject(objects_[otSymbol]); },
       [&] { Put(Props(), A("Цвет подписи"), "0x10"); },
       [&] {
         // Marks 0 and 2 have the same name. Looking the shown text up again would find 0, so an
         // unchanged row must not be written.
         EXPECT_EQ(objects_[otSymbol]->MarkIndex, 2);
         EXPECT_EQ(objects_[otSymbol]->GetCaptionColor(), 16);
       }},
      {"picked marks by their place", [&] { edit_->SetMapObject(objects_[otSymbol]); },
       [&] {
         Pick(Props(), A("Значок"), 0);
         Pick(Props(), A("Постоянный размер"), 0);
       },
       [&] {
         // Place 0 reads the same as the mark shown before, yet the index must move from 2 to 0:
         // the choice is taken by place, not by text.
         EXPECT_EQ(objects_[otSymbol]->MarkIndex, 0);
         EXPECT_EQ(objects_[otSymbol]->ConstSize, 0);
       }},
      {"an empty mark cell picks nothing",
       [&] {
         objects_[otPolyline]->MarkIndex = -1;
         edit_->SetMapObject(objects_[otPolyline]);
       },
       [&] {
         Put(Props(), A("Толщина линии"), "300");
         Put(Props(), A("Цвет символов"), "255");
       },
       [&] {
         EXPECT_EQ(objects_[otPolyline]->MarkIndex, -1);
         // The width keeps only its low byte: 300 is 0x12C, which leaves 0x2C, or 44.
         EXPECT_EQ(objects_[otPolyline]->LineWidth(), 300 & 0xFF);
         EXPECT_EQ(objects_[otPolyline]->ColorA, 255);
       }},
      {"parameters by their own id", [&] { edit_->SetMapObject(objects_[otCells]); },
       [&] {
         Put(Params(), A("Высота"), "12");
         Put(Params(), A("Доля"), "2.5");
         Put(Params(), "Caption", A("Подпись"));
       },
       [&] {
         TObjectParam& v = objects_[otCells]->Values();
         EXPECT_EQ(v.GetValue(kFirstUserParam), "12");
         // User IDs follow the order of the rows: Высота is the first, and Доля, three rows
         // further down, is the first plus 3.
         EXPECT_EQ(v.GetValue(kFirstUserParam + 3), "2.5");
         EXPECT_EQ(v.GetValue(2), A("Подпись"));
         // The GUID has no row, so Enter must leave it as it was.
         EXPECT_EQ(v.GetValue(kGuidParam), "{guid}");
       }},
      {"caption node past the last segment", [&] { edit_->SetMapComm(line_); },
       [&] { Put(Props(), A("Номер узла подписи"), "10"); },
       [&] {
         // A node number beyond the end is pulled back to the last one allowed, 10 to 3, and a
         // negative one to 0. The cell is filled again after Enter, so it shows the stored 3 and
         // not the typed 10.
         EXPECT_EQ(line_->TextAttrs().Node, 3);
         EXPECT_EQ(Props().ValueOfRow(5), "3");
       }},
      {"caption node below the first", [&] { edit_->SetMapComm(line_); },
       [&] { Put(Props(), A("Номер узла подписи"), "-4"); },
       [&] { EXPECT_EQ(line_->TextAttrs().Node, 0); }},
      {"line alignment, conduction and fill", [&] { edit_->SetMapComm(line_); },
       [&] {
         Pick(Props(), A("Выравнивание горизонтальное"), 1);
         Pick(Props(), A("Выравнивание вертикальное"), 2);
         Pick(Props(), A("Проводимость"), 0);
         Pick(Props(), A("Заливка"), 0);
         Put(Props(), A("Толщина линии"), "5");
       },
       [&] {
         // Horizontal choice 1 and vertical choice 2 combine as 1 + (2 << 2) = 9.
         EXPECT_EQ(line_->TextAttrs().Align, 0x09);
         EXPECT_FALSE(line_->GetOneWay());
         EXPECT_EQ(line_->FillMarkIndex, 0);
         EXPECT_EQ(line_->GetWidth(), 5);
         EXPECT_EQ(line_->Color, 0x00FF0000) << "unchanged";
         EXPECT_EQ(line_->TextAttrs().Size, 10);
       }},
      {"a level's parameters", [&] { edit_->SetMapLevel(level_); },
       [&] { Put(Params(), "LevelName", A("Сеть 10 кВ")); },
       [&] { EXPECT_EQ(level_->LevelValues().GetValue(1), A("Сеть 10 кВ")); }},
      {"a line's parameters", [&] { edit_->SetMapComm(line_); },
       [&] { Put(Params(), A("Напряжение"), "220"); },
       [&] { EXPECT_EQ(line_->Values().GetValue(kFirstUserParam), "220"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.show();
    c.edit();
    int before = changes_;
    // Enter always goes to the property list, even when the case edited the parameter list: one
    // Enter commits both lists and raises a single event.
    Enter(Props());
    EXPECT_EQ(changes_, before + 1);
    c.check();
  }
}

// Enter is all or nothing. The values of both lists must be converted before the first one is
// stored, or a bad number would leave the object half changed.
TEST_F(MapObjEditTest, ABadNumberWritesNothing) {
  edit_->SetMapObject(objects_[otCells]);
  Put(Props(), A("Цвет подписи"), "0x10");
  Put(Props(), A("Размер подписи"), "abc");
  Put(Params(), A("Высота"), "99");
  EXPECT_THROW(Enter(Props()), EConvertError);
  EXPECT_EQ(objects_[otCells]->GetCaptionColor(), 0x00123456) << "rows before the bad one are not written";
  EXPECT_EQ(objects_[otCells]->Values().GetValue(kFirstUserParam), "7");
  EXPECT_EQ(changes_, 0);

  // Through the keyboard the error goes to the application's box.
  Put(Props(), A("Размер подписи"), "14");
  // The good size sits in one list and the bad number in the other. The size must stay 12, so an
  // error in the parameters also holds back the properties.
  Put(Params(), A("Доля"), "x");
  // Queued before the key press, because the message box opens while the key is being handled.
  driver_.AnswerMessageBox(1);
  driver_.Click(Params(), TPoint{120, Params().CellRect(1, 1).Top + 3});
  driver_.PressKey(VK_RETURN);
  EXPECT_EQ(driver_.MessageBoxes().size(), 1u);
  EXPECT_EQ(objects_[otCells]->CaptionSize, 12);
  EXPECT_EQ(changes_, 0);
}

TEST_F(MapObjEditTest, TypingAndEnterThroughTheKeyboard) {
  edit_->SetMapObject(objects_[otCells]);
  int row = RowOf(Params(), A("Высота"));
  TRect cell = Params().CellRect(1, row);
  driver_.Click(Params(), TPoint{cell.Left + 3, cell.Top + 3});
  // Typing replaces the 7 already in the cell rather than adding to it, and the carriage return
  // acts as Enter.
  driver_.Type("42\r");
  EXPECT_EQ(objects_[otCells]->Values().GetValue(kFirstUserParam), "42");
  EXPECT_EQ(changes_, 1);
}

TEST_F(MapObjEditTest, ReadOnlyWritesNothingAndHasNoMenu) {
  edit_->SetReadOnly(true);
  edit_->SetMapObject(objects_[otCells]);
  EXPECT_EQ(Params().PopupMenu(), nullptr);
  Put(Props(), A("Размер подписи"), "30");
  Enter(Props());
  EXPECT_EQ(objects_[otCells]->CaptionSize, 12);
  EXPECT_EQ(changes_, 0);
  // The handlers are called directly, as hiding the menu alone would not stop them. No dialog
  // answer is queued for either.
  edit_->AddParamClick(nullptr);
  edit_->DeleteParamClick(nullptr);
  edit_->SetReadOnly(false);
  // The menu comes back as soon as read-only mode ends, without showing the object again.
  EXPECT_EQ(Params().PopupMenu(), edit_->ParamMenu());
}

TEST_F(MapObjEditTest, AnItemThatLeftItsDocumentIsLetGo) {
  edit_->SetMapObject(objects_[otSymbol]);
  Put(Props(), A("Размер подписи"), "30");
  // This reference keeps the object alive after the layer drops it, so its fields can still be
  // read below.
  TMapPtr<TMapObject> held = objects_[otSymbol];
  layer_->Delete(otSymbol);
  // Enter has to notice that the object no longer belongs to its document. It then forgets the
  // object, empties the rows and raises no event.
  Enter(Props());
  EXPECT_EQ(held->CaptionSize, 12) << "nothing written into a deleted object";
  EXPECT_EQ(edit_->MapObject(), nullptr);
  EXPECT_EQ(Props().Strings().Count(), 0);
  EXPECT_EQ(changes_, 0);

  edit_->SetMapComm(line_);
  TMapPtr<TMapPage> page = page_;
  // Here the line itself is not deleted but the page above it is, so the editor must check the
  // whole chain up to the document.
  doc_->GetPages().Delete(0);  // as a reload does
  Put(Props(), A("Толщина линии"), "9");
  Enter(Props());
  EXPECT_EQ(edit_->MapComm(), nullptr);
  EXPECT_EQ(changes_, 0);
}

TEST_F(MapObjEditTest, ShowAndHideRaiseTheVisibilityEvent) {
  int events = 0;
  // The event comes once for hiding and once for showing, and its sender is null, so a handler
  // cannot use it to find the editor.
  edit_->OnVisibleChange = [&](TObject* sender) {
    EXPECT_EQ(sender, nullptr);
    ++events;
  };
  edit_->Hide();
  EXPECT_FALSE(edit_->GetVisible());
  edit_->SetVisible(true);
  EXPECT_TRUE(edit_->GetVisible());
  EXPECT_EQ(events, 2);
  EXPECT_EQ(edit_->Window()->Caption(), A("Редактор свойств"));
  EXPECT_EQ(edit_->Window()->FormStyle(), fsStayOnTop);
  edit_->SetBounds(30, 40, 250, 320);
  // SetBounds takes a width and height, while TRect holds right and bottom edges: 30 + 250 = 280
  // and 40 + 320 = 360.
  EXPECT_EQ(edit_->Window()->BoundsRect(), (TRect{30, 40, 280, 360}));
}

TEST_F(MapObjEditTest, TheMenuInOrderAndPaintedAsTheLayersMenu) {
  TPopupMenu* menu = edit_->ParamMenu();
  ASSERT_EQ(menu->Items()->Count(), 4);
  const char* captions[] = {"Добавить параметр", "Удалить параметр", "-", "Свойства параметра"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(menu->Items()->Items(i)->Caption(), A(captions[i]));
  EXPECT_TRUE(menu->OwnerDraw());
  EXPECT_EQ(edit_->Window()->PopupMenu(), menu);

  // Rendered with the second item as the selected one, so a single bitmap holds a plain entry, a
  // highlighted entry and the separator.
  TMenuSurface surface = menu->Render(nullptr, menu->Items()->Items(1));
  const TMenuSurface::Entry* first = surface.Find(menu->Items()->Items(0));
  const TMenuSurface::Entry* selected = surface.Find(menu->Items()->Items(1));
  const TMenuSurface::Entry* line = surface.Find(menu->Items()->Items(2));
  ASSERT_TRUE(first && selected && line);
  auto pixel = [&](int x, int y) { return surface.Bitmap.Canvas().Pixel(x, y); };
  // TColor is ordered blue, green, red, so 0xFFE0E0 is a pale blue and the 0xFF7070 of the
  // selected entry a stronger one.
  EXPECT_EQ(pixel(10, first->Rect.Top + 3), TColor(0xFFE0E0)) << "the left strip";
  // Sampled 8 pixels from the right edge, beyond the left strip, to read the background.
  EXPECT_EQ(pixel(first->Rect.Right - 8, first->Rect.Top + 3), TColor(0xFFFFFF));
  EXPECT_EQ(pixel(selected->Rect.Right - 8, selected->Rect.Top + 3), TColor(0xFF7070));
  EXPECT_EQ(pixel(40, line->Rect.Top + 1), clBlack) << "the separator's line";
  int width = 0, height = 0;
  MapMenuMeasureItem(nullptr, nullptr, width, height);
  EXPECT_EQ(width, 20);
}

TEST_F(MapObjEditTest, TypeNames) {
  const char* names[] = {"", "Целое число", "Десятичное число", "Строка", "Цвет", "Картинка", ""};
  // The named types run from 1 to 5; the loop goes one step further at each end to cover numbers
  // that are no type.
  for (uint32_t t = 0; t <= 6; ++t) EXPECT_EQ(TMapObjEdit::ParamTypeName(t), A(names[t])) << t;
}
}  // namespace
