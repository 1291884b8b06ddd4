/*
 * Builds one map in SetUp and opens a TMapObjEdit on it, so that a test can act on the parameter
 * and property lists as a user would. Put writes the text of a row, Enter hands the list to
 * ApplyValue, and Pick chooses an entry of a row's list. RowsOf and RowOf read the lists back for
 * comparison. Edits that the window reports through OnPropertyChange are counted in changes_.
 */
#pragma once
// A document with one page, a layer holding an object of every type, object
// types with names (one twice, one empty), marks, a level with a line of five
// nodes, and a property window on the desktop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mapmodel/MapDocument.h"
#include "mapui/MapObjEdit.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace mapuitest {
using TRows = std::vector<std::pair<AnsiString, AnsiString>>;

// Rows count from 1 while the strings behind them count from 0, so the loop runs up to and
// including Count().
inline TRows RowsOf(vcl::TValueListEditor& list) {
  TRows rows;
  for (int r = 1; r <= list.Strings().Count(); ++r) rows.emplace_back(list.Keys(r), list.ValueOfRow(r));
  return rows;
}

// Returns the first row with that key. 0 means not found, which cannot be mistaken for a data row
// because those start at 1.
inline int RowOf(vcl::TValueListEditor& list, const AnsiString& key) {
  for (int r = 1; r <= list.Strings().Count(); ++r)
    if (list.Keys(r) == key) return r;
  return 0;
}

class MapObjEditTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    TMapMarks& marks = doc_->GetMarks();
    for (const char* name : {"Штрих", "Точки"}) marks.GetMark(marks.Add())->Values().SetValue(1, A(name));
    TMapObjects& types = doc_->GetObjectTypes();
    for (const char* name : {"Дом", "Дерево", "Дом", ""}) types.GetObject(types.Add(otSymbol))->Values().SetValue(1, A(name));
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    layer_ = page_->GetLayer(page_->AddLayer());
    // A value of the GUID before the user's: the rows pass over it.
    layer_->AddParam(kGuidParam, "GUID", ptString);
    layer_->AddUserParam(A("Высота"), ptInteger);
    layer_->AddUserParam(A("Фон"), ptColor);
    layer_->AddUserParam(A("Фото"), ptPicture);
    layer_->AddUserParam(A("Доля"), ptDecimal);
    // One object for each type in rising order, so objects_ can be indexed by the type itself.
    // This holds only while otCells is 0 and the types up to otPictures have no gaps.
    for (int type = otCells; type <= otPictures; ++type) {
      TMapObject* o = layer_->GetObject(layer_->Add(type));
      o->SetCaptionColor(0x00123456);
      o->CaptionAngle = 455;
      o->CaptionSize = 12;
      o->Values().SetValue(1, "obj" + std::to_string(type));
      o->Values().SetValue(kGuidParam, "{guid}");
      o->Values().SetValue(kFirstUserParam, "7");
      objects_.push_back(o);
    }
    objects_[otCells]->SetColor(0x00AABBCC);
    objects_[otPolyline]->ColorA = 0x00010203;
    objects_[otPolyline]->LineAttrs()[0] = 3;
    objects_[otPolyline]->MarkIndex = 1;
    objects_[otSymbol]->MarkIndex = 2;  // the second "Дом"
    objects_[otSymbol]->ConstSize = 1;
    objects_[otPictures]->PictIndex = 2;

    TMapCommLevels& levels = page_->GetLevels();
    level_ = levels.GetLevel(levels.Add());
    level_->AddUserParam(A("Напряжение"), ptInteger);
    line_ = level_->GetComm(level_->Add(0));
    // Nodes at x 0, 10, 20, 30 and 40, all on y 0.
    for (int i = 0; i < 5; ++i) line_->AddNode(i * 10, 0);
    line_->Color = 0x00FF0000;
    line_->SetWidth(2);
    line_->TextAttrs() = {0x000000FF, 1, 0x06, 10};  // right, top
    line_->SetOneWay(true);
    line_->FillMarkIndex = 1;

    edit_ = std::make_unique<TMapObjEdit>(nullptr);
    edit_->OnPropertyChange = [this](vcl::TObject* sender) {
      EXPECT_EQ(sender, nullptr);
      ++changes_;
    };
    edit_->Show();
  }
  void TearDown() override {
    // The window goes before the base class tears down and before doc_, whose objects it may have
    // been shown for, is released with the fixture.
    edit_.reset();
    GuiTest::TearDown();
  }

  vcl::TValueListEditor& Params() { return *edit_->ParamList(); }
  vcl::TValueListEditor& Props() { return *edit_->PropList(); }
  // As the user's typing leaves it, before Enter.
  static void Put(vcl::TValueListEditor& list, const AnsiString& key, const AnsiString& value) {
    int row = RowOf(list, key);
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_GT(row, 0) << key;
    // List row r is string r - 1. The whole "key=value" text is replaced, so the key has to be
    // written again with the value.
    list.Strings().SetStrings(row - 1, key + "=" + value);
  }
  static void Pick(vcl::TValueListEditor& list, const AnsiString& key, int index) {
    int row = RowOf(list, key);
    ASSERT_GT(row, 0) << key;
    list.PickValue(row, index);
  }
  void Enter(vcl::TValueListEditor& list) {
    char key = '\r';
    edit_->ApplyValue(&list, key);
  }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapObjects* layer_ = nullptr;
  TMapComms* level_ = nullptr;
  TMapComm* line_ = nullptr;
  std::vector<TMapObject*> objects_;
  std::unique_ptr<TMapObjEdit> edit_;
  int changes_ = 0;
};
}  // namespace mapuitest
