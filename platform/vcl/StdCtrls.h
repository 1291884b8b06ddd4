#pragma once
// The standard controls: label, group box, button, check box, radio button,
// edit, memo, combo box and list box. A state set in code (Checked,
// ItemIndex) raises no click; the user's change does.
#include <algorithm>
#include <cstdlib>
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

// What edits and memos share: the caret, the selection (from the anchor to
// the caret), the keys that move and extend them, word selection by a double
// click and the clipboard. Positions count characters of the text, a line
// break of a memo as its two characters.
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  int SelStart() const { return std::min(anchor_, caret_); }
  // Takes the selection away and puts the caret there.
  void SetSelStart(int pos);
  int SelLength() const { return std::abs(caret_ - anchor_); }
  // From SelStart on; the caret goes to its end.
  void SetSelLength(int length);
  AnsiString SelText() const;
  // Replaces the selection (typing and a paste do the same), caret after it.
  void SetSelText(const AnsiString& text);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  // Where the caret is (it moves, the selection follows with Shift).
  int CaretPos() const { return caret_; }

  // Left, Right, Home, End (Ctrl: by words, to the ends), Delete, Ctrl+A and
  // the clipboard keys: Ctrl+C / Ctrl+Ins, Ctrl+X / Shift+Del, Ctrl+V / Shift+Ins.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void DblClick() override;

 protected:
  virtual AnsiString EditText() const = 0;
  // The user's change of the text.
  virtual void StoreEditText(const AnsiString& text) = 0;
  virtual bool MultiLine() const { return false; }
  virtual bool Secret() const { return false; }
  virtual int MaxTextLength() const { return 0; }
  // The text position nearest a client point.
  virtual int PositionAt(TPoint p) = 0;
  // The text was set in code: the caret goes to its end, where typing goes on.
  void TextSetInCode();
  // The selected part and the caret, drawn over the text at x, y of a line
  // that begins at text position from, inside clip (only with the focus).
  void PaintSelection(TCanvas& canvas, const TRect& clip, int x, int y, int from, const AnsiString& line,
                      const AnsiString& shown);

 private:
  void Replace(const AnsiString& text);
  void MoveCaret(int pos, bool extend);
  // The start of the line that holds pos, and its end.
  int LineStart(const AnsiString& t, int pos) const;
  int LineEnd(const AnsiString& t, int pos) const;
  void VerticalMove(const AnsiString& t, bool down, bool extend);

  bool readOnly_ = false;
  int caret_ = 0;
  int anchor_ = 0;
  bool editing_ = false;  // the text changes by the user's hand: the caret stays
  bool selecting_ = false;  // the left button is down over the text
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* AOwner);
  // Shown in place of every character; '\0' for none.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n) { maxLength_ = n; }
  // The user's typing and a text set in code both raise OnChange.
  TNotifyEvent OnChange;

 protected:
  void TextChanged() override;
  void Paint() override;
  virtual void Change();
  AnsiString EditText() const override { return Text(); }
  void StoreEditText(const AnsiString& text) override { SetText(text); }
  bool Secret() const override { return passwordChar_ != '\0'; }
  int MaxTextLength() const override { return maxLength_; }
  int PositionAt(TPoint p) override;

 private:
  char passwordChar_ = '\0';
  int maxLength_ = 0;
  int scroll_ = 0;  // pixels of the text scrolled out at the left
};

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* AOwner);
  TStringList& Lines() { return *lines_; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  TNotifyEvent OnChange;
  bool DialogKey(uint16_t Key, TShiftState Shift) override;

 protected:
  void Paint() override;
  AnsiString EditText() const override;
  void StoreEditText(const AnsiString& text) override;
  bool MultiLine() const override { return true; }
  int PositionAt(TPoint p) override;

 private:
  // A line as painted: where it starts in the text, what it shows.
  struct ShownLine {
    int From = 0;
    AnsiString Text;
  };
  std::vector<ShownLine> Layout();
  TRect TextArea() const;

  std::unique_ptr<TStringList> lines_;
  bool wordWrap_ = true;
  bool storing_ = false;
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
