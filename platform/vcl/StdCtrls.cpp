#include "platform/vcl/StdCtrls.h"

#include <algorithm>

#include "platform/gdi/FontEngine.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/Forms.h"

namespace vcl {
namespace {
TForm* ParentForm(TControl* c) {
  for (; c; c = c->Parent())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

int LineHeight(TFont& font) { return MeasureText(font, "Wg").cy; }

void SunkenField(TCanvas& cv, TRect r, TColor fill) {
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(fill);
  cv.FillRect(r);
  Frame3D(cv, r, clBtnShadow, clBtnHighlight);
  Frame3D(cv, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, cl3DDkShadow, cl3DLight);
}
}  // namespace

TSize MeasureText(TFont& font, const AnsiString& text) {
  gdi::TTextExtent e = gdi::FontEngine::Instance().TextExtent(font.Spec(), text);
  return {e.cx, e.cy};
}

std::vector<AnsiString> WrapText(TFont& font, const AnsiString& text, int width, bool wordWrap) {
  std::vector<AnsiString> lines;
  TStringList paragraphs;
  paragraphs.SetText(text);
  if (paragraphs.Count() == 0) return lines;
  for (int i = 0; i < paragraphs.Count(); ++i) {
    AnsiString p = paragraphs[i];
    if (!wordWrap) {
      lines.push_back(p);
      continue;
    }
    AnsiString line;
    size_t pos = 0;
    while (pos <= p.size()) {
      size_t space = p.find(' ', pos);
      AnsiString word = p.substr(pos, space == AnsiString::npos ? AnsiString::npos : space - pos);
      AnsiString candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && MeasureText(font, candidate).cx > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      if (space == AnsiString::npos) break;
      pos = space + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

void DrawTextIn(TCanvas& cv, const TRect& r, const AnsiString& text, TAlignment alignment, TTextLayout layout,
                bool wordWrap) {
  std::vector<AnsiString> lines = WrapText(cv.Font(), text, r.Width(), wordWrap);
  int lh = LineHeight(cv.Font());
  int total = lh * static_cast<int>(lines.size());
  int y = r.Top;
  if (layout == tlCenter) y = r.Top + (r.Height() - total) / 2;
  if (layout == tlBottom) y = r.Bottom - total;
  for (const AnsiString& line : lines) {
    int w = MeasureText(cv.Font(), line).cx;
    int x = r.Left;
    if (alignment == taCenter) x = r.Left + (r.Width() - w) / 2;
    if (alignment == taRightJustify) x = r.Right - w;
    cv.TextRect(r, x, y, line);
    y += lh;
  }
}

void Frame3D(TCanvas& cv, TRect r, TColor topLeft, TColor bottomRight) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  cv.Pen().SetStyle(psSolid);
  cv.Pen().SetWidth(1);
  cv.Pen().SetColor(topLeft);
  cv.MoveTo(r.Left, r.Bottom - 1);
  cv.LineTo(r.Left, r.Top);
  cv.LineTo(r.Right - 1, r.Top);
  cv.Pen().SetColor(bottomRight);
  cv.LineTo(r.Right - 1, r.Bottom - 1);
  cv.LineTo(r.Left - 1, r.Bottom - 1);
}

// ----- TLabel -----

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

void TLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}
void TLabel::SetLayout(TTextLayout l) {
  layout_ = l;
  Invalidate();
}
void TLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  AdjustBounds();
}
void TLabel::SetWordWrap(bool on) {
  wordWrap_ = on;
  AdjustBounds();
  Invalidate();
}
void TLabel::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

void TLabel::AdjustBounds() {
  if (!autoSize_ || Align() == alClient) return;
  std::vector<AnsiString> lines = WrapText(Font(), Caption(), Width(), wordWrap_);
  int h = LineHeight(Font()) * std::max<int>(1, static_cast<int>(lines.size()));
  if (wordWrap_) {
    SetHeight(h);
    return;
  }
  int w = 0;
  for (const AnsiString& l : lines) w = std::max(w, MeasureText(Font(), l).cx);
  // A right-aligned label grows to the left, as its right edge is what was placed.
  int left = alignment_ == taRightJustify ? Left() + Width() - w : Left();
  SetBounds(left, Top(), w, h);
}

void TLabel::Paint() {
  TCanvas& cv = Canvas();
  if (!transparent_) {
    cv.Brush().SetColor(Color());
    cv.FillRect(ClientRect());
  }
  cv.Brush().SetStyle(bsClear);
  if (!Enabled()) cv.Font().SetColor(clGrayText);
  DrawTextIn(cv, ClientRect(), Caption(), alignment_, layout_, wordWrap_);
}

// ----- TGroupBox -----

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

TRect TGroupBox::ClientArea() const {
  int top = 15;
  return {2, top, std::max(2, Width() - 2), std::max(top, Height() - 2)};
}

void TGroupBox::PaintNonClient(TCanvas& cv) {
  cv.Brush().SetColor(Color());
  cv.FillRect({0, 0, Width(), Height()});
  int mid = 7;
  Frame3D(cv, {0, mid, Width() - 1, Height() - 1}, clBtnShadow, clBtnShadow);
  Frame3D(cv, {1, mid + 1, Width(), Height()}, clBtnHighlight, clBtnHighlight);
  if (Caption().empty()) return;
  TSize t = MeasureText(cv.Font(), Caption());
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(Color());
  cv.TextOut(8, 0, Caption());
  (void)t;
}

void TGroupBox::Paint() {
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(ClientRect());
}

// ----- TButton -----

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
  if (modalResult_ != 0)
    if (TForm* f = ParentForm(this)) f->SetModalResult(modalResult_);
  TCustomControl::Click();
}

bool TButton::DialogKey(uint16_t Key, TShiftState) {
  bool mine = (Key == VK_RETURN && (default_ || Focused())) || (Key == VK_ESCAPE && cancel_);
  if (!mine || !Showing() || !Enabled()) return false;
  Click();
  return true;
}

void TButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE) Click();
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    pressed_ = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    pressed_ = false;
    Invalidate();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButton::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  cv.Brush().SetColor(clBtnFace);
  cv.FillRect(r);
  if (pressed_) {
    Frame3D(cv, r, cl3DDkShadow, clBtnHighlight);
  } else {
    Frame3D(cv, r, clBtnHighlight, cl3DDkShadow);
    Frame3D(cv, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, cl3DLight, clBtnShadow);
  }
  if (default_ || Focused()) {
    cv.Brush().SetColor(clBlack);
    cv.FrameRect(r);
  }
  TRect inner{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  if (pressed_) inner = {inner.Left + 1, inner.Top + 1, inner.Right + 1, inner.Bottom + 1};
  PaintContent(cv, inner);
}

void TButton::PaintContent(TCanvas& cv, TRect r) {
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(Enabled() ? clBtnText : clGrayText);
  DrawTextIn(cv, r, Caption(), taCenter, tlCenter, false);
}

// ----- check box and radio button -----

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
  SetParentColor(true);
}

void TButtonControl::SetChecked(bool on) {
  TCheckBoxState s = on ? cbChecked : cbUnchecked;
  if (s == state_) return;
  state_ = s;
  Invalidate();
}

void TButtonControl::Click() {
  Toggle();
  TCustomControl::Click();
}

void TButtonControl::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == ' ') Click();
}

void TCheckBox::SetState(TCheckBoxState s) {
  if (s == state_) return;
  state_ = s;
  Invalidate();
}

void TCheckBox::Toggle() {
  switch (state_) {
    case cbUnchecked: state_ = cbChecked; break;
    case cbChecked: state_ = allowGrayed_ ? cbGrayed : cbUnchecked; break;
    case cbGrayed: state_ = cbUnchecked; break;
  }
  Invalidate();
}

namespace {
void PaintCaptionBeside(TControl& c, TCanvas& cv, TAlignment side) {
  TRect r = c.ClientRect();
  TRect text = side == taRightJustify ? TRect{17, 0, r.Right, r.Bottom} : TRect{0, 0, r.Right - 17, r.Bottom};
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(c.Enabled() ? clWindowText : clGrayText);
  DrawTextIn(cv, text, c.Caption(), taLeftJustify, tlCenter, false);
}

TRect MarkBox(TControl& c, TAlignment side) {
  int top = (c.ClientHeight() - 13) / 2;
  int left = side == taRightJustify ? 0 : c.ClientWidth() - 13;
  return {left, top, left + 13, top + 13};
}
}  // namespace

void TCheckBox::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  TRect box = MarkBox(*this, alignment_);
  SunkenField(cv, box, state_ == cbGrayed ? clBtnFace : clWindow);
  if (state_ != cbUnchecked) {
    cv.Pen().SetColor(state_ == cbGrayed ? clBtnShadow : clWindowText);
    for (int d = 0; d < 3; ++d) {
      cv.MoveTo(box.Left + 3, box.Top + 5 + d);
      cv.LineTo(box.Left + 5, box.Top + 7 + d);
      cv.LineTo(box.Left + 10, box.Top + 2 + d);
    }
  }
  PaintCaptionBeside(*this, cv, alignment_);
}

void TRadioButton::SetChecked(bool on) {
  TButtonControl::SetChecked(on);
  if (!on || !Parent()) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this) r->TButtonControl::SetChecked(false);
}

void TRadioButton::Toggle() { SetChecked(true); }

void TRadioButton::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  TRect box = MarkBox(*this, alignment_);
  cv.Pen().SetColor(clBtnShadow);
  cv.Brush().SetColor(clWindow);
  cv.Ellipse(box);
  if (Checked()) {
    cv.Brush().SetColor(clWindowText);
    cv.Pen().SetColor(clWindowText);
    cv.Ellipse(box.Left + 4, box.Top + 4, box.Right - 4, box.Bottom - 4);
  }
  PaintCaptionBeside(*this, cv, alignment_);
}

// ----- TEdit -----

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
}

void TEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  Invalidate();
}

void TEdit::SelectAll() {
  allSelected_ = !Text().empty();
  Invalidate();
}

void TEdit::TextChanged() {
  allSelected_ = false;
  Invalidate();
  Change();
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

void TEdit::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || readOnly_) return;
  AnsiString t = Text();
  if (allSelected_ && (Key == '\b' || static_cast<unsigned char>(Key) >= ' ')) {
    t.clear();
    if (Key == '\b') {
      SetText(t);
      return;
    }
  }
  if (Key == '\b') {
    if (t.empty()) return;
    t.pop_back();
  } else if (static_cast<unsigned char>(Key) >= ' ') {
    if (maxLength_ > 0 && static_cast<int>(t.size()) >= maxLength_) return;
    t += Key;
  } else {
    return;
  }
  SetText(t);
}

namespace {
enum class ClipKey { None, Copy, Cut, Paste };

// Ctrl+C / Ctrl+Ins, Ctrl+X / Shift+Del, Ctrl+V / Shift+Ins.
ClipKey ClipboardKey(uint16_t key, TShiftState shift) {
  bool ctrl = shift.Contains(ssCtrl), sh = shift.Contains(ssShift);
  if (shift.Contains(ssAlt)) return ClipKey::None;
  if (ctrl && !sh && (key == 'C' || key == VK_INSERT)) return ClipKey::Copy;
  if ((ctrl && !sh && key == 'X') || (sh && !ctrl && key == VK_DELETE)) return ClipKey::Cut;
  if ((ctrl && !sh && key == 'V') || (sh && !ctrl && key == VK_INSERT)) return ClipKey::Paste;
  return ClipKey::None;
}

// Pasted text split into lines at CR LF, LF or CR; other control characters dropped.
std::vector<AnsiString> PastedLines(const std::string& text) {
  std::vector<AnsiString> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (static_cast<unsigned char>(c) >= ' ' || c == '\t') {
      lines.back() += c;
    }
  }
  return lines;
}
}  // namespace

void TEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // The selection is the whole text or nothing: the whole text is copied or cut, a paste goes at the end.
  switch (ClipboardKey(Key, Shift)) {
    case ClipKey::None:
      if (allSelected_ && Key == VK_DELETE && !readOnly_) {
        SetText("");
      } else if (allSelected_ && (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_HOME || Key == VK_END)) {
        allSelected_ = false;
        Invalidate();
      }
      return;
    case ClipKey::Copy:
      if (!passwordChar_) SetClipboardText(Text());
      return;
    case ClipKey::Cut:
      if (passwordChar_ || readOnly_) return;
      SetClipboardText(Text());
      SetText("");
      return;
    case ClipKey::Paste: {
      if (readOnly_) return;
      AnsiString t = (allSelected_ ? AnsiString() : Text()) + PastedLines(ClipboardText()).front();
      if (maxLength_ > 0 && static_cast<int>(t.size()) > maxLength_) t.resize(static_cast<size_t>(maxLength_));
      SetText(t);
      return;
    }
  }
}

void TEdit::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  AnsiString shown = passwordChar_ ? AnsiString(Text().size(), passwordChar_) : Text();
  cv.Brush().SetStyle(bsClear);
  TRect inner{r.Left + 3, r.Top + 2, r.Right - 3, r.Bottom - 2};
  TColor textColor = cv.Font().Color();
  if (allSelected_ && Focused() && !shown.empty()) {
    int w = std::min(MeasureText(cv.Font(), shown).cx, inner.Width());
    int h = MeasureText(cv.Font(), "Wg").cy;
    int top = inner.Top + (inner.Height() - h) / 2;
    cv.Brush().SetStyle(bsSolid);
    cv.Brush().SetColor(clHighlight);
    cv.FillRect(TRect{inner.Left, top, inner.Left + w, top + h});
    cv.Brush().SetStyle(bsClear);
    cv.Font().SetColor(clHighlightText);
  }
  DrawTextIn(cv, inner, shown, taLeftJustify, tlCenter, false);
  cv.Font().SetColor(textColor);
}

// ----- TMemo -----

TMemo::TMemo(TComponent* AOwner) : TCustomControl(AOwner), lines_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
  lines_->OnChange = [this](TObject*) {
    Invalidate();
    if (OnChange) OnChange(this);
  };
}

void TMemo::SetWordWrap(bool on) {
  wordWrap_ = on;
  Invalidate();
}

bool TMemo::DialogKey(uint16_t Key, TShiftState) {
  // The memo keeps Enter for a new line; Escape still reaches a cancel button.
  return Key == VK_RETURN && Focused();
}

void TMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  TStringList& l = *lines_;
  switch (ClipboardKey(Key, Shift)) {
    case ClipKey::None: return;
    case ClipKey::Copy: SetClipboardText(l.Text()); return;
    case ClipKey::Cut:
      if (readOnly_) return;
      SetClipboardText(l.Text());
      l.Clear();
      return;
    case ClipKey::Paste: {
      if (readOnly_) return;
      // Typing goes on at the end: so does a paste.
      std::vector<AnsiString> pasted = PastedLines(ClipboardText());
      l.BeginUpdate();
      if (l.Count() == 0) l.Add("");
      l.SetStrings(l.Count() - 1, l[l.Count() - 1] + pasted.front());
      for (size_t i = 1; i < pasted.size(); ++i) l.Add(pasted[i]);
      l.EndUpdate();
      return;
    }
  }
}

void TMemo::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || readOnly_) return;
  TStringList& l = *lines_;
  if (Key == '\r') {
    l.Add("");
    return;
  }
  if (l.Count() == 0) l.Add("");
  AnsiString last = l[l.Count() - 1];
  if (Key == '\b') {
    if (!last.empty()) {
      last.pop_back();
      l.SetStrings(l.Count() - 1, last);
    } else if (l.Count() > 0) {
      l.Delete(l.Count() - 1);
    }
    return;
  }
  if (static_cast<unsigned char>(Key) < ' ') return;
  l.SetStrings(l.Count() - 1, last + Key);
}

void TMemo::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  cv.Brush().SetStyle(bsClear);
  TRect inner{r.Left + 3, r.Top + 2, r.Right - 3, r.Bottom - 2};
  DrawTextIn(cv, inner, lines_->Text(), taLeftJustify, tlTop, wordWrap_);
}

// ----- TComboBox -----

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner), items_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

void TComboBox::ItemsChanged() {
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Invalidate();
}

void TComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  TControl::SetText(index >= 0 ? (*items_)[index] : AnsiString());
  Invalidate();
}

void TComboBox::SetDroppedDown(bool on) {
  if (on == droppedDown_) return;
  droppedDown_ = on;
  if (on && OnDropDown) OnDropDown(this);
  Invalidate();
}

void TComboBox::SelectByUser(int index) {
  if (index < 0 || index >= items_->Count()) return;
  droppedDown_ = false;
  bool changed = index != itemIndex_;
  SetItemIndex(index);
  TCustomControl::Click();
  if (changed && OnChange) OnChange(this);
}

void TComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_DOWN && itemIndex_ + 1 < items_->Count()) SelectByUser(itemIndex_ + 1);
  if (Key == VK_UP && itemIndex_ > 0) SelectByUser(itemIndex_ - 1);
}

void TComboBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || style_ == csDropDownList) return;
  AnsiString t = Text();
  if (Key == '\b') {
    if (!t.empty()) t.pop_back();
  } else if (static_cast<unsigned char>(Key) >= ' ') {
    t += Key;
  } else {
    return;
  }
  itemIndex_ = items_->IndexOf(t);
  TControl::SetText(t);
  if (OnChange) OnChange(this);
}

void TComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) SetDroppedDown(!droppedDown_);
}

void TComboBox::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  TRect arrow{r.Right - 18, r.Top + 2, r.Right - 2, r.Bottom - 2};
  cv.Brush().SetColor(clBtnFace);
  cv.FillRect(arrow);
  Frame3D(cv, arrow, clBtnHighlight, cl3DDkShadow);
  cv.Pen().SetColor(clBtnText);
  int cx = (arrow.Left + arrow.Right) / 2, cy = (arrow.Top + arrow.Bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    cv.MoveTo(cx - 3 + i, cy - 2 + i);
    cv.LineTo(cx + 4 - i, cy - 2 + i);
  }
  cv.Brush().SetStyle(bsClear);
  DrawTextIn(cv, {r.Left + 3, r.Top + 2, arrow.Left - 1, r.Bottom - 2}, Text(), taLeftJustify, tlCenter, false);
}

// ----- TListBox -----

TListBox::TListBox(TComponent* AOwner) : TCustomControl(AOwner), items_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
  items_->OnChange = [this](TObject*) {
    if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
    Invalidate();
  };
}

void TListBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  Invalidate();
}

void TListBox::SetItemHeight(int h) {
  itemHeight_ = std::max(1, h);
  Invalidate();
}

void TListBox::SetStyle(TListBoxStyle s) {
  style_ = s;
  Invalidate();
}

void TListBox::SetTopIndex(int i) {
  topIndex_ = std::clamp(i, 0, std::max(0, items_->Count() - 1));
  Invalidate();
}

int TListBox::HeightOf(int index) const {
  int h = itemHeight_;
  if (style_ == lbOwnerDrawVariable && OnMeasureItem)
    OnMeasureItem(const_cast<TListBox*>(this), index, h);
  return std::max(1, h);
}

TRect TListBox::ItemRect(int index) const {
  if (index < topIndex_ || index >= std::max(items_->Count(), topIndex_ + 1)) return {};
  int top = 2;
  for (int i = topIndex_; i < index && top < Height(); ++i) top += HeightOf(i);
  return {2, top, std::max(2, Width() - 2), top + HeightOf(index)};
}

int TListBox::ItemAtPos(TPoint p) const {
  if (p.X < 2 || p.X >= Width() - 2 || p.Y < 2) return -1;
  int top = 2;
  for (int i = topIndex_; i < items_->Count() && top < Height(); ++i) {
    int h = HeightOf(i);
    if (p.Y >= top && p.Y < top + h) return i;
    top += h;
  }
  return -1;
}

void TListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  int index = ItemAtPos({X, Y});
  if (index < 0) return;
  SetItemIndex(index);
  TCustomControl::Click();
}

void TListBox::Click() {
  // The list raises its click when the user selects, on the button's way down.
}

void TListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int next = itemIndex_;
  if (Key == VK_DOWN) next = std::min(items_->Count() - 1, itemIndex_ + 1);
  if (Key == VK_UP) next = std::max(0, itemIndex_ - 1);
  if (next == itemIndex_ || next < 0) return;
  SetItemIndex(next);
  TCustomControl::Click();
}

void TListBox::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  gdi::SaveDC(cv.Handle());
  gdi::IntersectClipRect(cv.Handle(), 2, 2, r.Right - 2, r.Bottom - 2);
  for (int i = topIndex_; i < items_->Count(); ++i) {
    TRect ir = ItemRect(i);
    if (ir.Top >= r.Bottom) break;
    bool selected = i == itemIndex_;
    cv.Brush().SetStyle(bsSolid);
    cv.Brush().SetColor(selected ? clHighlight : Color());
    cv.Font().Assign(Font());
    cv.Font().SetColor(selected ? clHighlightText : Font().Color());
    if (style_ != lbStandard && OnDrawItem) {
      TOwnerDrawState state;
      if (selected) state.Include(odSelected);
      if (selected && Focused()) state.Include(odFocused);
      OnDrawItem(this, i, ir, state);
      continue;
    }
    cv.FillRect(ir);
    cv.Brush().SetStyle(bsClear);
    cv.TextOut(ir.Left + 2, ir.Top, (*items_)[i]);
  }
  gdi::RestoreDC(cv.Handle(), -1);
}
}  // namespace vcl
