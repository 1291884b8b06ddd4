#pragma once
// The standard controls: label, group box, button, check box, radio button,
// edit, memo, combo box and list box. A state set in code (Checked,
// ItemIndex) raises no click; the user's change does.
#include <functional>
#include <memory>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Lists.h"

namespace vcl {
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Text drawing shared by the controls: lines broken at line ends and, with
// wordWrap, between words so that they fit the width.
std::vector<AnsiString> WrapText(TFont& font, const AnsiString& text, int width, bool wordWrap);
void DrawTextIn(TCanvas& canvas, const TRect& r, const AnsiString& text, TAlignment alignment,
                TTextLayout layout, bool wordWrap);
TSize MeasureText(TFont& font, const AnsiString& text);
// A raised or lowered frame one pixel wide.
void Frame3D(TCanvas& canvas, TRect r, TColor topLeft, TColor bottomRight);

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  // On: the label takes the size of its text (with word wrap only the height).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  // On: only the text is drawn, what lies below shows through.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);

 protected:
  void Paint() override;
  void TextChanged() override;
  void AdjustBounds();

 private:
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
};

class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  TRect ClientArea() const override;

 protected:
  void Paint() override;
  void PaintNonClient(TCanvas& canvas) override;
};

class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner);
  // Enter clicks the default button, Escape the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool on) { default_ = on; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  // Given to the form when the button is clicked.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int r) { modalResult_ = r; }

  void Click() override;
  bool DialogKey(uint16_t Key, TShiftState Shift) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool Pressed() const { return pressed_; }

 protected:
  void Paint() override;
  // Draws the face's content (caption; a glyph for bit buttons).
  virtual void PaintContent(TCanvas& canvas, TRect r);

 private:
  bool default_ = false;
  bool cancel_ = false;
  int modalResult_ = 0;
  bool pressed_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// Check boxes and radio buttons: a box or circle with the caption beside it.
class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* AOwner);
  bool Checked() const { return state_ == cbChecked; }
  // In code: no click.
  virtual void SetChecked(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  void KeyPress(char& Key) override;

 protected:
  void Click() override;
  // The user's toggle; the click follows it.
  virtual void Toggle() = 0;
  TCheckBoxState state_ = cbUnchecked;
  TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TButtonControl {
 public:
  using TButtonControl::TButtonControl;
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool on) { allowGrayed_ = on; }

 protected:
  void Paint() override;
  void Toggle() override;

 private:
  bool allowGrayed_ = false;
};

// Checking one unchecks the radio buttons of the same parent.
class TRadioButton : public TButtonControl {
 public:
  using TButtonControl::TButtonControl;
  void SetChecked(bool on) override;

 protected:
  void Paint() override;
  void Toggle() override;
};

class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* AOwner);
  // Shown in place of every character; '\0' for none.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n) { maxLength_ = n; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  // The selection is all of the text or none of it: typing replaces a
  // selected text, a caret key drops the selection.
  void SelectAll();
  int SelLength() const { return allSelected_ ? static_cast<int>(Text().size()) : 0; }
  AnsiString SelText() const { return allSelected_ ? Text() : AnsiString(); }
  // The user's typing and a text set in code both raise OnChange.
  TNotifyEvent OnChange;
  void KeyPress(char& Key) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 protected:
  void TextChanged() override;
  void Paint() override;
  virtual void Change();

 private:
  char passwordChar_ = '\0';
  int maxLength_ = 0;
  bool readOnly_ = false;
  bool allSelected_ = false;
};

class TMemo : public TCustomControl {
 public:
  explicit TMemo(TComponent* AOwner);
  TStringList& Lines() { return *lines_; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  TNotifyEvent OnChange;
  // Typing goes on at the end of the last line; Enter starts a new one.
  void KeyPress(char& Key) override;
  // The clipboard keys: the whole text is copied or cut, a paste goes at the end.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool DialogKey(uint16_t Key, TShiftState Shift) override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TStringList> lines_;
  bool wordWrap_ = true;
  bool readOnly_ = false;
  bool typing_ = false;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  TStringList& Items() { return *items_; }
  int ItemIndex() const { return itemIndex_; }
  // In code: the text follows, no event.
  void SetItemIndex(int index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s) { style_ = s; }
  bool DroppedDown() const { return droppedDown_; }
  void SetDroppedDown(bool on);
  // The user picks an item from the list: OnClick, then OnChange.
  void SelectByUser(int index);
  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint() override;

 private:
  void ItemsChanged();
  std::unique_ptr<TStringList> items_;
  int itemIndex_ = -1;
  TComboBoxStyle style_ = csDropDown;
  bool droppedDown_ = false;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

class TListBox : public TCustomControl {
 public:
  explicit TListBox(TComponent* AOwner);
  TStringList& Items() { return *items_; }
  int ItemIndex() const { return itemIndex_; }
  // In code: no click.
  void SetItemIndex(int index);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int i);
  // The item at a client point, or -1.
  int ItemAtPos(TPoint p) const;
  TRect ItemRect(int index) const;
  // Owner drawing: the canvas has the list's font and brush, highlighted for a selected item.
  std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)> OnDrawItem;
  // lbOwnerDrawVariable: the height of each item, ItemHeight to start with.
  std::function<void(TWinControl* Control, int Index, int& Height)> OnMeasureItem;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 protected:
  void Paint() override;
  void Click() override;

 private:
  int HeightOf(int index) const;
  std::unique_ptr<TStringList> items_;
  int itemIndex_ = -1;
  int itemHeight_ = 13;
  int topIndex_ = 0;
  TListBoxStyle style_ = lbStandard;
};
}  // namespace vcl
