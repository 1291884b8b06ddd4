/*
 * Shows the parameters and properties of one map object, line, level or page in two lists and
 * writes edited cells back. The SetMap... methods drop the old item, store the new one and fill
 * the lists, while paramRows_ and propRows_ record what each row showed. On Enter, WriteBack
 * compares the cells with these records and stores the changed rows after a trial conversion. The
 * map can change while the window is open, so MapObject, MapComm, MapLevel and MapPage test the
 * held item at each call and empty the window when it is gone. The inspector component at the end
 * wraps one such editor.
 */
#include "mapui/MapObjEdit.h"

#include "mapui/MapObjectEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mapmodel/MapDocument.h"
#include "platform/outside/dialogs/LayoutText.h"
#include "platform/outside/dialogs/ZarnDialogsApi.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinTypes.h"

namespace {
using vcl::TColor;

// Row keys are made through this conversion both when filled and when looked up, so RowOfKey
// compares texts in the same encoding.
AnsiString A(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// The dialogs module is looked for beside the binary this code is in.
const char kAnchor = 0;

// The cast makes a negative colour print as its 32 bits: -16776961 gives 0xFF0000FF. The number
// routines of WriteBack read this same form back.
AnsiString Hex(int32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(v));
  return buffer;
}

// In this list and the three below, an item's position is the stored value, not just its place on
// the screen. Reordering the items would change what a pick writes.
const std::vector<AnsiString>& NoYes() {
  static const std::vector<AnsiString> items{A("Нет"), A("Да")};
  return items;
}
// The position is the value of the two low bits of a line's Align: 0 centre, 1 left, 2 right.
const std::vector<AnsiString>& HorizontalAlign() {
  static const std::vector<AnsiString> items{A("По центру"), A("По левому краю"), A("По правому краю")};
  return items;
}
// The position is the value of the next two bits of Align: 0 centre, 1 up, 2 down.
const std::vector<AnsiString>& VerticalAlign() {
  static const std::vector<AnsiString> items{A("По центру"), A("Вверх"), A("Вниз")};
  return items;
}
const std::vector<AnsiString>& Conduction() {
  static const std::vector<AnsiString> items{A("Двусторонняя"), A("Односторонняя")};
  return items;
}

AnsiString ItemOr(const std::vector<AnsiString>& items, int index) {
  return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : AnsiString();
}

// A page that its document has let go of (a reload, a deleted page) is gone.
bool PageAlive(TMapPage* page) {
  // A page without a document counts as gone too. The search compares pointers and never reads
  // from the pages it passes.
  if (!page || !page->GetDocument()) return false;
  TMapPages& pages = page->GetDocument()->GetPages();
  for (int i = 0; i < pages.GetCount(); ++i)
    if (pages.GetPage(i) == page) return true;
  return false;
}

// Finds the layer that holds the object now, by searching the page, and gives null when none does.
// Callers use it both to reach the layer and as a test that the object is still on the map.
TMapObjects* LayerOf(TMapObject& object) {
  TMapPage* page = object.Page();
  if (!page) return nullptr;
  for (int i = 0; i < page->GetLayersCount(); ++i)
    if (page->GetLayer(i)->IndexOf(&object) >= 0) return page->GetLayer(i);
  return nullptr;
}

TMapComms* LevelOf(TMapComm& line) {
  TMapComms* level = line.Level();
  if (!level || !line.Page()) return nullptr;
  // The line may still name a level that no longer lists it. The index starts at -1 and must come
  // back as 0 or more before the level is accepted.
  int32_t levelIndex = -1, index = -1;
  level->GetCommPosition(&line, levelIndex, index);
  return index >= 0 ? level : nullptr;
}

std::vector<AnsiString> ObjectNames(const TMapObjects* layer) {
  std::vector<AnsiString> names;
  if (!layer) return names;
  // Unnamed objects add an empty string instead of being skipped, so that position i in the list
  // stays equal to the object's index, which is what MarkIndex holds.
  for (int i = 0; i < layer->GetCount(); ++i) names.push_back(layer->GetObject(i)->Values().GetValue(1));
  return names;
}

std::vector<AnsiString> MarkNames(const TMapMarks* marks) {
  std::vector<AnsiString> names;
  if (!marks) return names;
  for (int i = 0; i < marks->GetCount(); ++i) names.push_back(marks->GetMark(i)->Values().GetValue(1));
  return names;
}

int32_t CallParamDialog(const AnsiString& caption, const AnsiString& layout, void* data, int width, int height) {
  // The module object must live until the dialog returns, as the function pointer comes from it.
  // If the export is not found the answer is -1, and a caller that tests for 1 takes this as a
  // refusal.
  zarndialogs::TDialogsModule module(&kAnchor);
  auto dialog = module.Export<zarndialogs::TParamDialog>("_ParamDialog");
  return dialog ? dialog(caption.c_str(), layout.c_str(), data, width, height) : -1;
}

#ifndef NUVO_MAPMODEL_READONLY
int32_t CallDlgBox(const AnsiString& caption, const AnsiString& text, const AnsiString& b1, const AnsiString& b2,
                   TColor textColor, TColor backColor, const AnsiString& icon) {
  zarndialogs::TDialogsModule module(&kAnchor);
  auto box = module.Export<zarndialogs::TDlgBox>("_ZarnDlgBox1");
  return box ? box(caption.c_str(), text.c_str(), b1.c_str(), b2.c_str(), textColor, backColor, icon.c_str()) : -1;
}

// The row of a key, 0 when none.
int RowOfKey(vcl::TValueListEditor& list, const AnsiString& key) {
  // Rows count from 1, which leaves 0 free to mean "no such row"; the writers' changed() helpers
  // turn 0 down. With equal keys the first row wins.
  for (int row = 1; row <= list.Strings().Count(); ++row)
    if (list.Keys(row) == key) return row;
  return 0;
}
#endif
}  // namespace

// Builds the whole window once, hidden and with empty lists. A parent given here docks it without
// a border; this is the one place where that choice is made, so another parent needs a new editor.
TMapObjEdit::TMapObjEdit(vcl::TWinControl* AParent)
    : window_(std::make_unique<vcl::TForm>(nullptr)), paramList_(nullptr), propList_(nullptr), object_(nullptr),
      paramMenu_(nullptr), line_(nullptr), level_(nullptr), page_(nullptr), readOnly_(false),
      shownPage_(nullptr), picture_(nullptr), pictureWindow_(nullptr), sizeLabel_(nullptr), paramRows_(),
      propRows_() {
#ifdef NUVO_MAPMODEL_READONLY
  readOnly_ = true;  // the model of this build cannot be changed
#endif
  vcl::TForm& w = *window_;
  w.Hide();
  w.SetFormStyle(vcl::fsStayOnTop);
  w.SetBorderIcons({vcl::biSystemMenu});
  if (AParent) {
    w.SetBorderStyle(vcl::bsNone);
    w.SetParent(AParent);
  }
  w.SetCaption(A("Редактор свойств"));
  w.SetBounds(10, 50, 200, 300);
  w.OnShow = [this](vcl::TObject*) {
    if (OnVisibleChange) OnVisibleChange(nullptr);
  };
  w.OnHide = [this](vcl::TObject*) {
    if (OnVisibleChange) OnVisibleChange(nullptr);
  };

  auto* pages = vcl::NewComponent<vcl::TPageControl>(&w);
  pages->SetParent(&w);
  pages->SetAlign(vcl::alClient);
  // Both lists are made alike and share ApplyValue, so Enter in either one writes the changed rows
  // of both.
  auto makeTab = [&](const char* caption, const char* keyTitle) {
    auto* tab = vcl::NewComponent<vcl::TTabSheet>(&w);
    tab->SetPageControl(pages);
    tab->SetCaption(A(caption));
    auto* list = vcl::NewComponent<vcl::TValueListEditor>(&w);
    list->SetParent(tab);
    list->SetAlign(vcl::alClient);
    list->TitleCaptions().Clear();
    list->TitleCaptions().Add(A(keyTitle));
    list->TitleCaptions().Add(A("Значение"));
    list->SetDefaultColWidth(100);
    list->OnKeyPress = [this](vcl::TObject* sender, char& key) { ApplyValue(sender, key); };
    return list;
  };
  paramList_ = makeTab("Параметры", "Параметр");
  paramList_->OnEditButtonClick = [this](vcl::TObject* sender) { ParamsEditButtonClick(sender); };

  paramMenu_ = vcl::NewComponent<vcl::TPopupMenu>(&w);
  paramMenu_->SetOwnerDraw(true);
  struct TCommand {
    const char* Caption;
    void (TMapObjEdit::*Handler)(vcl::TObject*);
  } commands[] = {{"Добавить параметр", &TMapObjEdit::AddParamClick},
                  {"Удалить параметр", &TMapObjEdit::DeleteParamClick},
                  {"-", nullptr},
                  {"Свойства параметра", &TMapObjEdit::ParamPropertiesClick}};
  // A null handler marks a separator, which gets no OnClick. The closure copies the handler's
  // pointer because the command table is a local that ends with the constructor.
  for (const auto& c : commands) {
    auto item = std::make_unique<vcl::TMenuItem>(nullptr);
    item->SetCaption(A(c.Caption));
    if (c.Handler) item->OnClick = [this, h = c.Handler](vcl::TObject* sender) { (this->*h)(sender); };
    item->OnMeasureItem = MapMenuMeasureItem;
    item->OnDrawItem = MapMenuDrawItem;
    paramMenu_->Items()->Add(std::move(item));
  }
  w.SetPopupMenu(paramMenu_);

  propList_ = makeTab("Свойства", "Свойство");
  pages->SetActivePageIndex(0);
}

TMapObjEdit::~TMapObjEdit() {
  // The window's events must not reach the closures of an owner that is going.
  OnVisibleChange = nullptr;
  OnPropertyChange = nullptr;
  window_.reset();
}

void TMapObjEdit::Show() { window_->Show(); }
void TMapObjEdit::Hide() { window_->Hide(); }
bool TMapObjEdit::GetVisible() const { return window_->Visible(); }
void TMapObjEdit::SetVisible(bool visible) { window_->SetVisible(visible); }
void TMapObjEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  window_->SetBounds(ALeft, ATop, AWidth, AHeight);
}

// The menu goes with objects and lines alone, since levels and pages have no commands for adding
// or deleting parameters. Asking MapObject and MapComm here also empties the window if the shown
// item has gone. In a build with a read-only model, a request for false is overruled.
void TMapObjEdit::SetReadOnly(bool readOnly) {
#ifdef NUVO_MAPMODEL_READONLY
  readOnly = true;
#endif
  readOnly_ = readOnly;
  bool menuWanted = !readOnly_ && (MapObject() || MapComm());
  paramList_->SetPopupMenu(menuWanted ? paramMenu_ : nullptr);
}

int32_t TMapObjEdit::RowParamId(int row) const {
  // Grid rows start at 1 and the vector at 0, so row 3 reads entry 2. A row outside the records,
  // such as the title, gives -1.
  if (row < 1 || row > static_cast<int>(paramRows_.size())) return -1;
  return paramRows_[static_cast<size_t>(row - 1)].ParamId;
}

// ---- what is shown

void TMapObjEdit::ClearItem() {
  // At most one of the four item pointers is set at a time. The setters keep this rule by clearing
  // them all before they store one.
  object_ = nullptr;
  line_ = nullptr;
  level_ = nullptr;
  page_ = nullptr;
  shownPage_ = nullptr;
}

void TMapObjEdit::EmptyLists() {
  paramList_->Strings().Clear();
  paramList_->ClearItemProps();
  propList_->Strings().Clear();
  propList_->ClearItemProps();
  // The row records must be emptied with the lists: record n - 1 describes row n, and a leftover
  // would attach an old parameter id to a new row.
  paramRows_.clear();
  propRows_.clear();
  paramList_->SetPopupMenu(nullptr);
}

// Gives the shown object, or null after emptying the window if it has lost its schema, moved to
// another page, or its page or layer is gone. An object shown without a page skips the page and
// layer tests. Because a call can clear the lists, take row numbers after it, not before.
TMapObject* TMapObjEdit::MapObject() {
  if (object_ && (!object_->Schema() || object_->Page() != shownPage_.Get() ||
                  (shownPage_ && (!PageAlive(shownPage_.Get()) || !LayerOf(*object_))))) {
    ClearItem();
    EmptyLists();
  }
  return object_.Get();
}

TMapComm* TMapObjEdit::MapComm() {
  // The same test for a line, with its level in the place of the layer: the line must still be
  // listed there if it has a page.
  if (line_ && (line_->Page() != shownPage_.Get() || (shownPage_ && !PageAlive(shownPage_.Get())) ||
                (line_->Page() && !LevelOf(*line_)))) {
    ClearItem();
    EmptyLists();
  }
  return line_.Get();
}

TMapComms* TMapObjEdit::MapLevel() {
  // A level that belongs to a set of levels must still be found in it; one without a set is kept.
  if (level_ && (level_->Page() != shownPage_.Get() || (shownPage_ && !PageAlive(shownPage_.Get())) ||
                 (level_->Levels() && level_->Levels()->IndexOf(level_.Get()) < 0))) {
    ClearItem();
    EmptyLists();
  }
  return level_.Get();
}

TMapPage* TMapObjEdit::MapPage() {
  // Only a page that has a document is tested. A page without one stays shown, although PageAlive
  // would call it gone.
  if (page_ && page_->GetDocument() && !PageAlive(page_.Get())) {
    ClearItem();
    EmptyLists();
  }
  return page_.Get();
}

TObjectParam* TMapObjEdit::ShownValues() {
  // The order of the questions does not matter for the result, since at most one item is held.
  // Each accessor drops a vanished item, so null means that there is nothing to write to.
  if (TMapObject* o = MapObject()) return &o->Values();
  if (TMapComm* l = MapComm()) return &l->Values();
  if (TMapComms* v = MapLevel()) return &v->LevelValues();
  if (TMapPage* p = MapPage()) return &p->Values();
  return nullptr;
}

void TMapObjEdit::FillParams(TObjectParam& values) {
  paramList_->Strings().Clear();
  paramList_->ClearItemProps();
  paramRows_.clear();
  for (int i = 0; i < values.GetCount(); ++i) {
    int32_t id = values.GetID(i);
    // Skipped values make row numbers differ from value indexes: if the second of three is
    // skipped, row 2 shows the third. That is why each row records its parameter id.
    if (id >= kGuidParam) continue;
    AnsiString text = values.GetValue(id);
    int row = paramList_->InsertRow(values.GetName(id), text, true);
    uint32_t type = values.GetType(id);
    if (type == ptColor || type == ptPicture) paramList_->SetEditStyle(row, vcl::esEllipsis);
    // The text is read back from the list instead of taken from the value, so any change the
    // control makes to it on entry does not count later as an edit.
    paramRows_.push_back({paramList_->ValueOfRow(row), id, -1});
  }
}

void TMapObjEdit::AddPropRow(const AnsiString& key, const AnsiString& value) {
  // The calls' order decides the row numbers, and the write methods address some rows by number. A
  // new row put among those would shift them and send values to the wrong property.
  int row = propList_->InsertRow(key, value, true);
  propRows_.push_back({propList_->ValueOfRow(row), -1, -1});
}

// An index that names no item shows an empty cell.
void TMapObjEdit::AddPickRow(const AnsiString& key, const std::vector<AnsiString>& pickList, int32_t index,
                             bool readOnlyCell) {
  int row = propList_->InsertRow(key, ItemOr(pickList, index), true);
  propList_->SetEditStyle(row, vcl::esPickList);
  vcl::TItemProp& props = propList_->ItemProps(row);
  props.PickList = pickList;
  props.ReadOnly = readOnlyCell;
  // The index is recorded beside the text because two items may have the same name, and the text
  // alone could not tell which of them was shown.
  propRows_.push_back({propList_->ValueOfRow(row), -1, index});
}

// The first four rows are the same for each type and are written back by number, 1 to 4. The rows
// after them depend on the type and are found again by key, so their keys must match those in
// WriteObjectProps.
void TMapObjEdit::FillObjectProps(TMapObject& o) {
  AddPropRow(A("Цвет"), Hex(o.GetColor()));
  AddPropRow(A("Цвет подписи"), Hex(o.GetCaptionColor()));
  // The angle is stored in tenths of the shown unit: 450 is shown as 45, and so is 455. The
  // dropped tenths stay in the object as long as this row is not edited.
  AddPropRow(A("Ориентация подписи"), vcl::IntToStr(o.CaptionAngle / 10));
  AddPropRow(A("Размер подписи"), vcl::IntToStr(o.CaptionSize));
  int type = o.Type();
  if (type == otSymbol || type == otPictures) AddPickRow(A("Постоянный размер"), NoYes(), o.ConstSize ? 1 : 0, false);
  // The same index has another key by type, as symbol or as fill. Its choices are the names in the
  // object's type layer; with no such layer the list is empty and so is the cell.
  if (type == otSymbol || type == otPolyline)
    AddPickRow(type == otSymbol ? A("Значок") : A("Заливка"), ObjectNames(o.TypeLayer()), o.MarkIndex, false);
  if (type == otPolyline) {
    AddPropRow(A("Цвет символов"), Hex(o.ColorA));
    AddPropRow(A("Толщина линии"), vcl::IntToStr(o.LineWidth()));
  }
}

// WriteLineProps addresses the first eight rows by number and finds the ninth, the fill, by key.
void TMapObjEdit::FillLineProps(TMapComm& l) {
  const TMapComm::TTextAttrs& t = l.TextAttrs();
  AddPropRow(A("Цвет линии"), Hex(l.Color));
  AddPropRow(A("Толщина линии"), vcl::IntToStr(l.GetWidth()));
  AddPropRow(A("Цвет подписи"), Hex(t.Color));
  AddPropRow(A("Размер подписи"), vcl::IntToStr(t.Size));
  AddPropRow(A("Номер узла подписи"), vcl::IntToStr(t.Node));
  // Align packs two choices of two bits each. With Align = 9, 9 & 3 = 1 shows left and (9 >> 2) &
  // 3 = 2 shows down.
  AddPickRow(A("Выравнивание горизонтальное"), HorizontalAlign(), t.Align & 3, true);
  AddPickRow(A("Выравнивание вертикальное"), VerticalAlign(), (t.Align >> 2) & 3, true);
  AddPickRow(A("Проводимость"), Conduction(), l.GetOneWay() ? 1 : 0, true);
  AddPickRow(A("Заливка"), MarkNames(l.Levels() ? l.Levels()->GetMarks() : nullptr), l.FillMarkIndex, false);
}

void TMapObjEdit::SetMapObject(TMapObject* object) {
  ClearItem();
  EmptyLists();
  if (!object) return;
  object_ = object;
  // Remembers the page the object was on when shown; MapObject later compares it with the object's
  // present page to notice a move.
  shownPage_ = object->Page();
  FillParams(object->Values());
  FillObjectProps(*object);
  if (!readOnly_) paramList_->SetPopupMenu(paramMenu_);
}

void TMapObjEdit::SetMapComm(TMapComm* line) {
  ClearItem();
  EmptyLists();
  if (!line) return;
  line_ = line;
  shownPage_ = line->Page();
  FillParams(line->Values());
  FillLineProps(*line);
  if (!readOnly_) paramList_->SetPopupMenu(paramMenu_);
}

// A level has parameters only: the property list stays empty and the parameter menu stays off.
void TMapObjEdit::SetMapLevel(TMapComms* level) {
  ClearItem();
  EmptyLists();
  if (!level) return;
  level_ = level;
  shownPage_ = level->Page();
  FillParams(level->LevelValues());
}

void TMapObjEdit::SetMapPage(TMapPage* page) {
  ClearItem();
  EmptyLists();
  if (!page) return;
  // shownPage_ is left null here because MapPage tests the held page itself.
  page_ = page;
  FillParams(page->Values());
}

void TMapObjEdit::ShowAgain() {
  // Rebuilds the lists after the set of parameters has changed, so edits not yet written are lost.
  // Levels and pages are left out, as the menu commands do not work on them.
  if (TMapObject* o = MapObject()) SetMapObject(o);
  else if (TMapComm* l = MapComm()) SetMapComm(l);
}

// ---- writing back

void TMapObjEdit::ApplyValue(vcl::TObject*, char& Key) {
  if (Key != '\r' || readOnly_) return;
#ifndef NUVO_MAPMODEL_READONLY
  WriteBack();
#endif
}

#ifndef NUVO_MAPMODEL_READONLY
bool TMapObjEdit::Changed(const vcl::TValueListEditor& list, const std::vector<TShownRow>& shown, int row) const {
  // A row without a record is never reported as changed, so the callers may pass a row that does
  // not exist.
  if (row < 1 || row > static_cast<int>(shown.size())) return false;
  const TShownRow& was = shown[static_cast<size_t>(row - 1)];
  if (list.ValueOfRow(row) != was.Text) return true;
  // A pick of another item of the same text is a change too.
  const vcl::TItemProp* props = list.FindItemProps(row);
  // If items 1 and 4 are both called "pipe" and 1 was shown, picking 4 leaves the text alone but
  // gives PickedIndex 4 against the recorded 1. A negative PickedIndex means that nothing was
  // picked.
  return props && props->PickedIndex >= 0 && props->PickedIndex != was.Index;
}

// The item the cell names: the one picked when the text is still that item's, else the first of that text.
int32_t TMapObjEdit::PickedIndex(const vcl::TValueListEditor& list, int row) const {
  const vcl::TItemProp* props = list.FindItemProps(row);
  if (!props) return -1;
  AnsiString text = list.ValueOfRow(row);
  const auto& items = props->PickList;
  // The picked index counts only while the cell still has that item's text: after a pick of item 4
  // and then typing the name of item 2, the search below answers 2. A text that names no item
  // gives -1.
  if (props->PickedIndex >= 0 && props->PickedIndex < static_cast<int>(items.size()) &&
      items[static_cast<size_t>(props->PickedIndex)] == text)
    return props->PickedIndex;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int32_t>(i);
  return -1;
}

void TMapObjEdit::WriteBack() {
  // Asked first because it also drops an item that has gone; object_ and line_ are used directly
  // further down on the strength of this check.
  TObjectParam* values = ShownValues();
  if (!values) return;
  // Every changed row is converted before any is written: a bad one leaves the item as it was.
  for (int pass = 0; pass < 2; ++pass) {
    bool write = pass == 1;
    for (int row = 1; row <= static_cast<int>(paramRows_.size()); ++row) {
      if (!Changed(*paramList_, paramRows_, row)) continue;
      int32_t id = RowParamId(row);
      AnsiString text = paramList_->ValueOfRow(row);
      uint32_t type = values->GetType(id);
      if (type == ptPicture) continue;  // pictures change only through their editor
      if (!write) {
        // The results are thrown away: the conversion is called for the exception it raises on a
        // bad number, which leaves the method before the second pass. An empty text is allowed and
        // is stored as empty.
        if ((type == ptInteger || type == ptColor) && !text.empty()) vcl::StrToInt(text);
        if (type == ptDecimal && !text.empty()) vcl::StrToFloat(text);
        continue;
      }
      values->SetValue(id, text);
    }
    // The property rows take part in both passes too, so a bad number in either list stops the
    // writing of both.
    if (object_) WriteObjectProps(*object_, write);
    if (line_) WriteLineProps(*line_, write);
  }
  // What is written is now what is shown.
  for (int row = 1; row <= static_cast<int>(paramRows_.size()); ++row)
    paramRows_[static_cast<size_t>(row - 1)].Text = paramList_->ValueOfRow(row);
  for (int row = 1; row <= static_cast<int>(propRows_.size()); ++row) {
    TShownRow& shown = propRows_[static_cast<size_t>(row - 1)];
    // Read from the cell after the writing, since WriteLineProps may have corrected a node number
    // there.
    shown.Text = propList_->ValueOfRow(row);
    // The index is renewed with the text. Otherwise a pick already written would differ from its
    // record and count as changed at each later Enter.
    if (propList_->FindItemProps(row)) shown.Index = PickedIndex(*propList_, row);
  }
  // Raised once for each completed write, even when no row had changed, and not after a failed
  // conversion.
  if (OnPropertyChange) OnPropertyChange(nullptr);
}

// With write false it only converts the changed numeric cells, to raise the error early; with true
// it stores them. A numeric row added to the second part must be added to the trial list as well,
// or its error would come after other rows were written.
void TMapObjEdit::WriteObjectProps(TMapObject& o, bool write) {
  auto changed = [&](int row) { return row > 0 && Changed(*propList_, propRows_, row); };
  auto number = [&](int row) { return vcl::StrToInt(propList_->ValueOfRow(row)); };
  int type = o.Type();
  int fillRow = RowOfKey(*propList_, type == otSymbol ? A("Значок") : A("Заливка"));
  int symbolsRow = RowOfKey(*propList_, A("Цвет символов"));
  int widthRow = RowOfKey(*propList_, A("Толщина линии"));
  // A 0 stands for a row that this type does not have; changed() answers false for it.
  int numeric[] = {1, 2, 3, 4, type == otPolyline ? symbolsRow : 0, type == otPolyline ? widthRow : 0};
  if (!write) {
    for (int row : numeric)
      if (changed(row)) number(row);
    return;
  }
  if (changed(1)) {
    // The top byte of the stored colour belongs to the picture index and is not taken from the
    // cell. Typing 0x12FF0000 with PictIndex 3 keeps 0xFF0000 of the text and stores 0x03FF0000.
    uint32_t rgb = static_cast<uint32_t>(number(1)) & 0xFFFFFF;
    o.SetColor(static_cast<int32_t>(rgb | static_cast<uint32_t>(o.PictIndex) << 24));
  }
  if (changed(2)) o.SetCaptionColor(number(2));
  // Back to tenths: 45 is stored as 450. The product is made in 64 bits so that a very large entry
  // does not overflow signed arithmetic before the cast.
  if (changed(3)) o.CaptionAngle = static_cast<int32_t>(static_cast<int64_t>(number(3)) * 10);
  // Only the low 16 bits are kept: 70000 is stored as 4464.
  if (changed(4)) o.CaptionSize = number(4) & 0xFFFF;
  if (type == otSymbol || type == otPictures) {
    int row = RowOfKey(*propList_, A("Постоянный размер"));
    if (changed(row)) o.ConstSize = propList_->ValueOfRow(row) == A("Да") ? 1 : 0;
  }
  if ((type == otSymbol || type == otPolyline) && changed(fillRow)) o.SetMarkIndex(PickedIndex(*propList_, fillRow));
  if (type == otPolyline) {
    if (changed(symbolsRow)) o.ColorA = number(symbolsRow);
    // The width takes one byte, so 300 is stored as 44.
    if (changed(widthRow)) o.LineAttrs()[0] = static_cast<uint8_t>(number(widthRow) & 0xFF);
  }
}

// The counterpart of FillLineProps, with the same trial and write passes as for objects. The
// literal row numbers below depend on the order in which that method adds its rows.
void TMapObjEdit::WriteLineProps(TMapComm& l, bool write) {
  auto changed = [&](int row) { return row > 0 && Changed(*propList_, propRows_, row); };
  auto number = [&](int row) { return vcl::StrToInt(propList_->ValueOfRow(row)); };
  if (!write) {
    // Only the first five rows hold numbers. The others are pick lists, whose value is an index
    // and needs no conversion.
    for (int row : {1, 2, 3, 4, 5})
      if (changed(row)) number(row);
    return;
  }
  TMapComm::TTextAttrs& t = l.TextAttrs();
  if (changed(1)) l.Color = number(1);
  if (changed(2)) l.SetWidth(number(2));
  if (changed(3)) t.Color = number(3);
  if (changed(4)) t.Size = static_cast<uint8_t>(number(4) & 0xFF);
  if (changed(5)) {
    // The caption sits on a segment: from the first node to the one before the last.
    int32_t n = number(5);
    // With 5 nodes the last allowed number is 3, so an entry of 9 becomes 3. With fewer than two
    // nodes max keeps the upper bound at 0, as clamp needs a range that is not reversed.
    int32_t last = std::max(0, l.GetNodesCount() - 2);
    int32_t clamped = std::clamp(n, 0, last);
    // The strings count from 0 and the rows from 1, so row 5 is string 4, and the whole
    // "key=value" line has to be replaced. The user then sees the number that was stored.
    if (clamped != n) propList_->Strings().SetStrings(4, propList_->Keys(5) + "=" + vcl::IntToStr(clamped));
    t.Node = static_cast<uint16_t>(clamped & 0xFFFF);
  }
  // Each choice replaces its own two bits and keeps the rest. From Align = 9, picking right (2)
  // gives 8 | 2 = 10; picking up (1) in the next row instead gives 1 | 4 = 5.
  if (changed(6)) t.Align = static_cast<uint8_t>((t.Align & ~3) | (PickedIndex(*propList_, 6) & 3));
  if (changed(7)) t.Align = static_cast<uint8_t>((t.Align & ~12) | ((PickedIndex(*propList_, 7) & 3) << 2));
  if (changed(8)) l.SetOneWay(PickedIndex(*propList_, 8) != 0);
  int fill = RowOfKey(*propList_, A("Заливка"));
  if (changed(fill)) l.SetFillMarkIndex(PickedIndex(*propList_, fill));
}
#endif

// ---- the parameter menu

void TMapObjEdit::AddParamClick(vcl::TObject*) {
#ifndef NUVO_MAPMODEL_READONLY
  if (readOnly_) return;
  TMapObject* o = MapObject();
  // The line is looked at only when no object is shown, so at most one of the two pointers is set
  // from here on.
  TMapComm* l = o ? nullptr : MapComm();
  if (!o && !l) return;
  // The layout text below refers to this buffer by offset: the combo box puts its index at 0 and
  // the edit field its text at 4. Moving a field means changing both the offset and the reads
  // after the dialog.
  char data[4 + zarndialogs::kFieldSize] = {};
  int32_t result = CallParamDialog(
      A("Добавление нового параметра"),
      A("{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Тип параметра: ) COMBOBOX(0,100,10,170,0,0,0,Целое "
        "число,Десятичное число,Строка,Цвет,Картинка)LABEL(10,30,0,0,0,Имя параметра: ) EDIT(4,100,30,170,0,0,0) }"),
      data, 300, 120);
  // 1 is the number of the OK button in the layout; another answer, including -1 for a missing
  // module, ends without a change.
  if (result != 1) return;
  int32_t index = 0;
  // Copied because a char array need not be aligned for an integer. The last byte is then set to
  // zero so that reading the name stops inside the buffer.
  std::memcpy(&index, data, sizeof index);
  data[sizeof data - 1] = '\0';
  AnsiString name(data + 4);
  // The order of the combo entries must follow the type codes from 1 up: the third entry, string,
  // has index 2 and gives type 3.
  uint32_t type = static_cast<uint32_t>(index + 1);
  bool added = false;
  if (o) {
    // Parameters are added to the layer, not to the single object. The layer is looked up after
    // the dialog, so an object that left it in the meantime ends the command.
    TMapObjects* layer = LayerOf(*o);
    if (!layer) return;
    added = layer->AddUserParam(name, type);
  } else {
    TMapComms* level = LevelOf(*l);
    if (!level) return;
    added = level->AddUserParam(name, type);
  }
  if (added) {
    ShowAgain();
    return;
  }
  vcl::Application()->MessageBox(A("Параметр с таким именем существует или это имя зарезервировано!"),
                                 A("Предупреждение"), MB_OK);
#endif
}

void TMapObjEdit::DeleteParamClick(vcl::TObject*) {
#ifndef NUVO_MAPMODEL_READONLY
  if (readOnly_) return;
  TMapObject* o = MapObject();
  TMapComm* l = o ? nullptr : MapComm();
  if (!o && !l) return;
  int32_t id = RowParamId(paramList_->Row());
  if (id < 0) return;
  // The name is taken before the question is asked, because the lists may be rebuilt while the box
  // is open. The deletion then goes by name and no longer depends on the row.
  AnsiString name = (o ? o->Values() : l->Values()).GetName(id);
  int32_t answer = CallDlgBox(A("Удаление параметра"), A("Выбранный параметр будет удален у всех объектов слоя"),
                              A("Удалить"), A("Не удалять"), 0xFF, vcl::clBtnFace, "ICONWARNING");
  // The second button and the -1 of a missing module both leave the parameter in place.
  if (answer != 1) return;
  // The dialog ran a loop: look again whether the item is still there.
  if (o && MapObject() == o) {
    if (TMapObjects* layer = LayerOf(*o)) layer->DeleteUserParam(name);
  } else if (l && MapComm() == l) {
    if (TMapComms* level = LevelOf(*l)) level->DeleteUserParam(name);
  }
  ShowAgain();
#endif
}

void TMapObjEdit::ParamPropertiesClick(vcl::TObject*) {
  // There is no read-only test, as this command only displays. The layout holds labels and a
  // button, so the dialog needs no data buffer.
  TMapObject* o = MapObject();
  TMapComm* l = o ? nullptr : MapComm();
  if (!o && !l) return;
  int32_t id = RowParamId(paramList_->Row());
  if (id < 0) return;
  // The name and the type text are escaped before they go into the layout: a bracket or comma in a
  // name would otherwise be read as layout syntax.
  const TObjectParam& values = o ? o->Values() : l->Values();
  AnsiString layout = A("{OKBUTTON(1,115,80,70,20,0,Ok) LABELEX(10,10,0,0,Arial Black,0,8,,Имя параметра: ) "
                        "LABEL(110,10,170,0,0,") +
                      zarndialogs::LayoutEscape(values.GetName(id)) +
                      A(")LABELEX(10,30,0,0,Arial Black,0,8,,ID параметра: ) LABEL(110,30,170,0,0,") +
                      vcl::IntToStr(id) +
                      A(")LABELEX(10,50,0,0,Arial Black,0,8,,Тип параметра: ) LABEL(110,50,170,0,0,") +
                      zarndialogs::LayoutEscape(ParamTypeName(values.GetType(id))) + ")}";
  CallParamDialog(A("Свойства параметра"), layout, nullptr, 300, 140);
}

AnsiString TMapObjEdit::ParamTypeName(uint32_t type) {
  switch (type) {
    case ptInteger: return A("Целое число");
    case ptDecimal: return A("Десятичное число");
    case ptString: return A("Строка");
    case ptColor: return A("Цвет");
    case ptPicture: return A("Картинка");
    // An unknown type gives an empty text, so the dialog still opens with a blank type.
    default: return {};
  }
}


// ---- the component

TMapPropertyInspector::TMapPropertyInspector(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), edit_(std::make_unique<TMapObjEdit>(nullptr)) {}

TMapPropertyInspector::~TMapPropertyInspector() = default;

void TMapPropertyInspector::SetParent(vcl::TWinControl* AParent) {
  // The old editor goes first and a new one is built for the parent, since docking is settled in
  // its constructor. The shown item, the read-only setting and the window's place are not carried
  // over, so a host must set them again after this call, and references to the old editor are no
  // longer valid.
  edit_.reset();
  edit_ = std::make_unique<TMapObjEdit>(AParent);
}
