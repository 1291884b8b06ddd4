#pragma once
// The value list editor: a two-column grid over "name=value" lines, a title
// row, and an editor in the value column. What the user types is written to
// the line before the key handler runs, so a handler of Enter reads it.
#include <map>
#include <memory>
#include <vector>

#include "platform/vcl/Grids.h"
#include "platform/vcl/Lists.h"

namespace vcl {
class TPopupMenu;

enum TEditStyle { esSimple, esEllipsis, esPickList };

// What a row's value cell offers beyond typing: a pick list (shown by the
// cell's button with the esPickList style) and a cell that takes no typing.
struct TItemProp {
  std::vector<AnsiString> PickList;
  bool ReadOnly = false;
  // The item last picked from the list (-1 for none): lists may hold one text twice.
  int PickedIndex = -1;
};

class TValueListEditor : public TStringGrid {
 public:
  explicit TValueListEditor(TComponent* AOwner);
  // The lines; the grid follows every change of them.
  TStringList& Strings() { return *strings_; }
  // Two lines: the captions of the key and the value column.
  TStringList& TitleCaptions() { return *titles_; }
  // Row 1 is the first line.
  AnsiString Keys(int row) const;
  AnsiString ValueOfRow(int row) const;
  // Appends a line (or inserts it at the top); answers its row.
  int InsertRow(const AnsiString& key, const AnsiString& value, bool append);
  // A value cell with an ellipsis button raises OnEditButtonClick when the button is clicked.
  void SetEditStyle(int row, TEditStyle style);
  TEditStyle EditStyle(int row) const;
  // The button's place in a row, in client coordinates.
  TRect EditButtonRect(int row) const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool Editing() const { return editing_; }
  // Made on first use. Rows keep their props and styles until ClearItemProps.
  TItemProp& ItemProps(int row);
  const TItemProp* FindItemProps(int row) const;
  void ClearItemProps();
  // The user's pick from a row's list (as the drop-down gives it): the cell takes the item's text.
  void PickValue(int row, int index);
  // The drop-down of the pick lists, made when first opened; nullptr before.
  TPopupMenu* PickMenu() const { return pickMenu_; }

  TNotifyEvent OnEditButtonClick;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;

 private:
  void Sync();
  void SetRowValue(int row, const AnsiString& value);
  void DropDown(int row);

  std::unique_ptr<TStringList> strings_;
  std::unique_ptr<TStringList> titles_;
  std::map<int, TEditStyle> styles_;
  std::map<int, TItemProp> props_;
  TPopupMenu* pickMenu_ = nullptr;
  bool readOnly_ = false;
  bool editing_ = false;
  bool syncing_ = false;
  int editRow_ = -1;
  AnsiString original_;
};
}  // namespace vcl
