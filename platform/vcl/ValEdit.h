#pragma once
// The value list editor: a two-column grid over "name=value" lines, a title
// row, and an editor in the value column. What the user types is written to
// the line before the key handler runs, so a handler of Enter reads it.
#include <map>
#include <memory>

#include "platform/vcl/Grids.h"
#include "platform/vcl/Lists.h"

namespace vcl {
enum TEditStyle { esSimple, esEllipsis, esPickList };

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

  TNotifyEvent OnEditButtonClick;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) override;

 private:
  void Sync();
  void SetRowValue(int row, const AnsiString& value);

  std::unique_ptr<TStringList> strings_;
  std::unique_ptr<TStringList> titles_;
  std::map<int, TEditStyle> styles_;
  bool readOnly_ = false;
  bool editing_ = false;
  bool syncing_ = false;
  int editRow_ = -1;
  AnsiString original_;
};
}  // namespace vcl
