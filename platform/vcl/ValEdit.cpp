#include "platform/vcl/ValEdit.h"

#include <algorithm>

#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

namespace vcl {
TValueListEditor::TValueListEditor(TComponent* AOwner)
    : TStringGrid(AOwner), strings_(std::make_unique<TStringList>()), titles_(std::make_unique<TStringList>()) {
  SetColCount(2);
  SetFixedCols(0);
  SetRowCount(2);
  SetFixedRows(1);
  SetDefaultColWidth(150);
  SetDefaultRowHeight(18);
  titles_->Add("Key");
  titles_->Add("Value");
  // Hooked up after the default titles are added, so the set-up ends in the one explicit Sync
  // below.
  strings_->OnChange = [this](TObject*) { Sync(); };
  titles_->OnChange = [this](TObject*) { Sync(); };
  Sync();
}

// Rewrites all cells from the two lists. syncing_ makes a nested call return at once.
void TValueListEditor::Sync() {
  if (syncing_) return;
  syncing_ = true;
  // At least two rows, so an empty list still has one blank row under the fixed title row.
  SetRowCount(std::max(2, strings_->Count() + 1));
  SetCells(0, 0, titles_->Count() > 0 ? (*titles_)[0] : AnsiString());
  SetCells(1, 0, titles_->Count() > 1 ? (*titles_)[1] : AnsiString());
  for (int r = 1; r < RowCount(); ++r) {
    SetCells(0, r, Keys(r));
    SetCells(1, r, ValueOfRow(r));
  }
  syncing_ = false;
}

AnsiString TValueListEditor::Keys(int row) const {
  return row >= 1 && row <= strings_->Count() ? strings_->Names(row - 1) : AnsiString();
}

AnsiString TValueListEditor::ValueOfRow(int row) const {
  return row >= 1 && row <= strings_->Count() ? strings_->ValueFromIndex(row - 1) : AnsiString();
}

void TValueListEditor::SetRowValue(int row, const AnsiString& value) {
  if (row < 1 || row > strings_->Count()) return;
  strings_->SetStrings(row - 1, Keys(row) + "=" + value);
}

// The row answered is the line's index plus one: the new Count after appending, 1 after inserting
// at the top.
int TValueListEditor::InsertRow(const AnsiString& key, const AnsiString& value, bool append) {
  if (append) {
    strings_->Add(key + "=" + value);
    return strings_->Count();
  }
  strings_->Insert(0, key + "=" + value);
  return 1;
}

void TValueListEditor::SetEditStyle(int row, TEditStyle style) {
  styles_[row] = style;
  Invalidate();
}

TEditStyle TValueListEditor::EditStyle(int row) const {
  auto it = styles_.find(row);
  return it == styles_.end() ? esSimple : it->second;
}

TRect TValueListEditor::EditButtonRect(int row) const {
  TRect cell = CellRect(1, row);
  if (cell.Width() <= 0) return {};
  // The button takes the right 16 pixels, or the whole cell when it is narrower.
  return {std::max(cell.Left, cell.Right - 16), cell.Top, cell.Right, cell.Bottom};
}

TItemProp& TValueListEditor::ItemProps(int row) { return props_[row]; }

const TItemProp* TValueListEditor::FindItemProps(int row) const {
  auto it = props_.find(row);
  return it == props_.end() ? nullptr : &it->second;
}

void TValueListEditor::ClearItemProps() {
  props_.clear();
  styles_.clear();
  Invalidate();
}

void TValueListEditor::PickValue(int row, int index) {
  auto it = props_.find(row);
  if (it == props_.end() || index < 0 || index >= static_cast<int>(it->second.PickList.size())) return;
  TItemProp* p = &it->second;
  p->PickedIndex = index;
  editing_ = false;
  SetRowValue(row, p->PickList[static_cast<size_t>(index)]);
}

void TValueListEditor::DropDown(int row) {
  const TItemProp* p = FindItemProps(row);
  if (!p || p->PickList.empty()) return;
  if (!pickMenu_) pickMenu_ = NewComponent<TPopupMenu>(this);
  pickMenu_->Items()->Clear();
  for (size_t i = 0; i < p->PickList.size(); ++i) {
    auto item = std::make_unique<TMenuItem>(nullptr);
    item->SetCaption(p->PickList[i]);
    item->SetChecked(p->PickList[i] == ValueOfRow(row));
    int index = static_cast<int>(i);
    item->OnClick = [this, row, index](TObject*) { PickValue(row, index); };
    pickMenu_->Items()->Add(std::move(item));
  }
  TRect cell = CellRect(1, row);
  TPoint at = ClientToScreen({cell.Left, cell.Bottom});
  pickMenu_->Popup(at.X, at.Y);
}

void TValueListEditor::KeyPress(char& Key) {
  int row = Row();
  const TItemProp* props = FindItemProps(row);
  bool editable = !readOnly_ && Col() == 1 && row >= 1 && row <= strings_->Count() && !(props && props->ReadOnly);
  if (editable && editRow_ != row) {
    editing_ = false;
    editRow_ = row;
  }
  if (editable) {
    // The edit reaches the line first, so the key handler sees it.
    if (Key == '\x1B' && editing_) {
      SetRowValue(row, original_);
      editing_ = false;
    } else if (Key == '\r') {
      editing_ = false;
    } else if (Key == '\b') {
      if (!editing_) original_ = ValueOfRow(row);
      AnsiString v = editing_ ? ValueOfRow(row) : AnsiString();
      if (!v.empty()) v.pop_back();
      editing_ = true;
      SetRowValue(row, v);
    } else if (static_cast<unsigned char>(Key) >= ' ') {
      if (!editing_) original_ = ValueOfRow(row);
      // Typing into a cell not yet edited replaces its text, as a selected text would be.
      SetRowValue(row, (editing_ ? ValueOfRow(row) : AnsiString()) + Key);
      editing_ = true;
    }
  }
  TStringGrid::KeyPress(Key);
}

void TValueListEditor::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  editing_ = false;
  int c = 0, r = 0;
  if (Button == mbLeft && MouseToCell(X, Y, c, r) && c == 1 && EditStyle(r) != esSimple) {
    TRect b = EditButtonRect(r);
    if (X >= b.Left && X < b.Right && Y >= b.Top && Y < b.Bottom) {
      UserSelect(c, r);
      // What the button opens (a modal editor, the list) takes the mouse from here on.
      SetMouseCapture(false);
      if (EditStyle(r) == esPickList) {
        if (!readOnly_) DropDown(r);
      } else if (OnEditButtonClick) {
        OnEditButtonClick(this);
      }
      return;
    }
  }
  TStringGrid::MouseDown(Button, Shift, X, Y);
}

void TValueListEditor::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
  TStringGrid::DrawCell(ACol, ARow, ARect, AState);
  if (ACol != 1 || EditStyle(ARow) == esSimple) return;
  TCanvas& cv = Canvas();
  TRect b = EditButtonRect(ARow);
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(clBtnFace);
  cv.FillRect(b);
  Frame3D(cv, b, clBtnHighlight, cl3DDkShadow);
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(clBtnText);
  DrawTextIn(cv, b, EditStyle(ARow) == esPickList ? "v" : "...", taCenter, tlCenter, false);
}
}  // namespace vcl
