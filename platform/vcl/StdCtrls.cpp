/*
 * Paints the standard controls (labels, buttons, edits, lists and the like) on a TCanvas and turns
 * keys and mouse events into changes of their state. Input methods change the fields and call
 * Invalidate; Paint later draws from those fields, so the two stay apart. Text is measured,
 * wrapped and placed by a few shared helpers that work from a TFont. The edits keep a caret and an
 * anchor as offsets into EditText(), and the user's changes go through TCustomEdit::Replace, which
 * sets editing_ while it stores the new text so that the change notice does not move the caret.
 * Values set in code raise no click; the methods behind user input do.
 */
#include "platform/vcl/StdCtrls.h"

#include <algorithm>

#include "platform/gdi/FontEngine.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/Forms.h"

namespace vcl {
namespace {
// The walk starts at c itself, so a form answers itself; a control that stands on no form gives
// null.
TForm* ParentForm(TControl* c) {
  for (; c; c = c->Parent())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

// A fixed sample gives the same height for each line whatever it holds, an empty one included.
int LineHeight(TFont& font) { return MeasureText(font, "Wg").cy; }

// The two nested frames take two pixels on each side, so callers inset their content by at least
// that much. The brush is left solid in the fill colour; a caller that draws text next has to set
// bsClear first.
void SunkenField(TCanvas& cv, TRect r, TColor fill) {
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(fill);
  cv.FillRect(r);
  Frame3D(cv, r, clBtnShadow, clBtnHighlight);
  Frame3D(cv, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, cl3DDkShadow, cl3DLight);
}
}  // namespace

// Needs a font but no canvas, so layout and hit tests can run outside painting.
TSize MeasureText(TFont& font, const AnsiString& text) {
  gdi::TTextExtent e = gdi::FontEngine::Instance().TextExtent(font.Spec(), text);
  return {e.cx, e.cy};
}

// Empty text gives no lines at all, so callers that need a row for it must add one themselves. An
// empty paragraph between others does give an empty line.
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
    // pos may equal p.size() after a trailing space; substr is still legal there and gives an
    // empty last word, and the npos test then ends the loop.
    while (pos <= p.size()) {
      size_t space = p.find(' ', pos);
      AnsiString word = p.substr(pos, space == AnsiString::npos ? AnsiString::npos : space - pos);
      AnsiString candidate = line.empty() ? word : line + " " + word;
      // With 8 pixels a character and a width of 50, "aa bb cc" first holds "aa bb" (40); adding
      // "cc" makes 64, so "aa bb" is stored and "cc" starts the next line. A single word wider
      // than the width stays whole on its own line, as an empty line is never broken.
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

// Uses the canvas font and brush as they stand, so both must be set before the call. The lines are
// placed as one block vertically, but each is aligned on its own horizontally.
void DrawTextIn(TCanvas& cv, const TRect& r, const AnsiString& text, TAlignment alignment, TTextLayout layout,
                bool wordWrap) {
  std::vector<AnsiString> lines = WrapText(cv.Font(), text, r.Width(), wordWrap);
  int lh = LineHeight(cv.Font());
  int total = lh * static_cast<int>(lines.size());
  int y = r.Top;
  // In a rectangle 26 high, two lines of 10 start 3 below the top. A block taller than the
  // rectangle starts above r.Top.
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

// Right and Bottom lie just outside the frame, as LineTo stops short of its end point: {0, 0, 10,
// 10} marks pixels 0 to 9. That is why the last stroke runs to Left - 1. The second colour is
// drawn last and so wins the top-right and bottom-left corners.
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
// Turning it off leaves the current bounds, because AdjustBounds returns at once without
// autoSize_.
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
  // AdjustBounds may return without changing anything, so the repaint for the new text is asked
  // for separately.
  Invalidate();
}

// With word wrap the width is given and only the height follows the text; without it both follow.
// A label aligned to alClient keeps the bounds its alignment gives it.
void TLabel::AdjustBounds() {
  if (!autoSize_ || Align() == alClient) return;
  std::vector<AnsiString> lines = WrapText(Font(), Caption(), Width(), wordWrap_);
  // An empty caption has no lines but still keeps the height of one.
  int h = LineHeight(Font()) * std::max<int>(1, static_cast<int>(lines.size()));
  if (wordWrap_) {
    SetHeight(h);
    return;
  }
  int w = 0;
  for (const AnsiString& l : lines) w = std::max(w, MeasureText(Font(), l).cx);
  // A right-aligned label grows to the left, as its right edge is what was placed.
  int left = alignment_ == taRightJustify ? Left() + Width() - w : Left();
  // A right-aligned label at Left 100 with Width 65 and a text 40 wide moves to 125, so its right
  // edge stays at 165.
  SetBounds(left, Top(), w, h);
}

void TLabel::Paint() {
  TCanvas& cv = Canvas();
  if (!transparent_) {
    cv.Brush().SetColor(Color());
    cv.FillRect(ClientRect());
  }
  // The clear brush keeps the text from filling its own background, which would show on a
  // transparent label.
  cv.Brush().SetStyle(bsClear);
  if (!Enabled()) cv.Font().SetColor(clGrayText);
  DrawTextIn(cv, ClientRect(), Caption(), alignment_, layout_, wordWrap_);
}

// ----- TGroupBox -----

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

// The 15 pixels at the top hold the caption. The max calls keep a very small box from giving an
// inverted rectangle: at a width of 1 both Left and Right are 2.
TRect TGroupBox::ClientArea() const {
  int top = 15;
  return {2, top, std::max(2, Width() - 2), std::max(top, Height() - 2)};
}

void TGroupBox::PaintNonClient(TCanvas& cv) {
  cv.Brush().SetColor(Color());
  cv.FillRect({0, 0, Width(), Height()});
  int mid = 7;
  // Two one-colour frames set one pixel apart make the etched groove. It starts at 7 so that its
  // top line runs behind the caption.
  Frame3D(cv, {0, mid, Width() - 1, Height() - 1}, clBtnShadow, clBtnShadow);
  Frame3D(cv, {1, mid + 1, Width(), Height()}, clBtnHighlight, clBtnHighlight);
  if (Caption().empty()) return;
  TSize t = MeasureText(cv.Font(), Caption());
  // A solid brush in the box's own colour lets the caption erase the groove behind its letters.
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

// The modal result is set before the inherited click, so whatever that click runs sees it and can
// still change it.
void TButton::Click() {
  if (modalResult_ != 0)
    if (TForm* f = ParentForm(this)) f->SetModalResult(modalResult_);
  TCustomControl::Click();
}

// True tells the caller that the key is used up. A default button takes Enter without the focus
// and a focused one takes it without being the default; a hidden or disabled button lets the key
// pass.
bool TButton::DialogKey(uint16_t Key, TShiftState) {
  bool mine = (Key == VK_RETURN && (default_ || Focused())) || (Key == VK_ESCAPE && cancel_);
  if (!mine || !Showing() || !Enabled()) return false;
  Click();
  return true;
}

void TButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // The inherited handler gets Key by reference and runs first, so setting it to 0 there
  // suppresses the click.
  if (Key == VK_SPACE) Click();
}

// pressed_ changes the look here; neither this method nor MouseUp calls Click itself.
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
  // The black frame goes over the outermost pixel of the bevel, so it has to be drawn after it.
  if (default_ || Focused()) {
    cv.Brush().SetColor(clBlack);
    cv.FrameRect(r);
  }
  TRect inner{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  // The content moves one pixel right and down with the pressed look; its size stays the same.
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

// A grayed box counts as different from both values, so either call takes it out of that state. No
// click is raised.
void TButtonControl::SetChecked(bool on) {
  TCheckBoxState s = on ? cbChecked : cbUnchecked;
  if (s == state_) return;
  state_ = s;
  Invalidate();
}

// The state changes first, so a click handler reads the new one.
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

// With allowGrayed_ the cycle is unchecked, checked, grayed, unchecked; without it the grayed step
// is left out. A box that was set grayed in code still leaves that state at the next click.
void TCheckBox::Toggle() {
  switch (state_) {
    case cbUnchecked: state_ = cbChecked; break;
    case cbChecked: state_ = allowGrayed_ ? cbGrayed : cbUnchecked; break;
    case cbGrayed: state_ = cbUnchecked; break;
  }
  Invalidate();
}

namespace {
// side is where the caption stands, not the mark. The 17 pixels are the 13 of the mark box and a
// gap of 4.
void PaintCaptionBeside(TControl& c, TCanvas& cv, TAlignment side) {
  TRect r = c.ClientRect();
  TRect text = side == taRightJustify ? TRect{17, 0, r.Right, r.Bottom} : TRect{0, 0, r.Right - 17, r.Bottom};
  cv.Brush().SetStyle(bsClear);
  cv.Font().SetColor(c.Enabled() ? clWindowText : clGrayText);
  DrawTextIn(cv, text, c.Caption(), taLeftJustify, tlCenter, false);
}

// Centred vertically: in a control 17 high the box runs from 2 to 15. The mark goes on the side
// opposite the caption.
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
    // Three strokes, each one pixel lower, make a tick 3 pixels thick. They cover columns 3 to 9
    // and rows 3 to 9, inside the box's two-pixel frame.
    for (int d = 0; d < 3; ++d) {
      cv.MoveTo(box.Left + 3, box.Top + 5 + d);
      cv.LineTo(box.Left + 5, box.Top + 7 + d);
      cv.LineTo(box.Left + 10, box.Top + 2 + d);
    }
  }
  PaintCaptionBeside(*this, cv, alignment_);
}

// The radio buttons on one parent form a group, and checking one clears the others without raising
// their clicks. Unchecking one leaves the others alone, so a group can have none checked.
void TRadioButton::SetChecked(bool on) {
  TButtonControl::SetChecked(on);
  if (!on || !Parent()) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this) r->TButtonControl::SetChecked(false);
}

// A click on a button that is already checked leaves it checked; only a sibling or code clears it.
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
    // An inset of 4 in the 13-pixel circle leaves a dot 5 pixels wide.
    cv.Ellipse(box.Left + 4, box.Top + 4, box.Right - 4, box.Bottom - 4);
  }
  PaintCaptionBeside(*this, cv, alignment_);
}

// ----- TCustomEdit -----

namespace {
enum class ClipKey { None, Copy, Cut, Paste };

// Ctrl+C / Ctrl+Ins, Ctrl+X / Shift+Del, Ctrl+V / Shift+Ins.
ClipKey ClipboardKey(uint16_t key, TShiftState shift) {
  bool ctrl = shift.Contains(ssCtrl), sh = shift.Contains(ssShift);
  // Alt rules out all three shortcuts, so AltGr, which Windows reports as Ctrl with Alt, is not
  // taken for one.
  if (shift.Contains(ssAlt)) return ClipKey::None;
  if (ctrl && !sh && (key == 'C' || key == VK_INSERT)) return ClipKey::Copy;
  if ((ctrl && !sh && key == 'X') || (sh && !ctrl && key == VK_DELETE)) return ClipKey::Cut;
  if ((ctrl && !sh && key == 'V') || (sh && !ctrl && key == VK_INSERT)) return ClipKey::Paste;
  return ClipKey::None;
}

// Pasted text with its line breaks made CR LF (a single line keeps the first
// only); other control characters dropped.
AnsiString PastedText(const std::string& text, bool multiLine) {
  // "a\nb" becomes "a\r\nb" for a memo and "a" for a single line. Replace and the caret rules
  // count on breaks being whole CR LF pairs.
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!multiLine) break;
      // The LF of a pair is skipped here, otherwise one break would be pasted as two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (static_cast<unsigned char>(c) >= ' ' || c == '\t') {
      out += c;
    }
  }
  return out;
}

// Letters (Cyrillic ones of Windows-1251 too), digits and the underscore.
bool WordChar(char c) {
  // Plain char may be signed, which would make the Cyrillic codes negative and fail the range
  // tests below.
  auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0xC0 ||
         u == 0xA8 || u == 0xB8;
}

// Offsets are kept as int so that differences such as caret minus one can go below zero before
// they are clamped.
int Size(const AnsiString& t) { return static_cast<int>(t.size()); }

// Ctrl+Left: back to the start of this or the previous word.
int WordLeft(const AnsiString& t, int pos) {
  while (pos > 0 && !WordChar(t[static_cast<size_t>(pos - 1)])) --pos;
  while (pos > 0 && WordChar(t[static_cast<size_t>(pos - 1)])) --pos;
  // In "one two", position 4 first steps back over the space to 3, then over the word to 0.
  return pos;
}

// Ctrl+Right: on to the start of the next word.
int WordRight(const AnsiString& t, int pos) {
  // In "one two", position 0 goes past the word to 3 and over the space to 4.
  int n = Size(t);
  while (pos < n && WordChar(t[static_cast<size_t>(pos)])) ++pos;
  while (pos < n && !WordChar(t[static_cast<size_t>(pos)])) ++pos;
  return pos;
}

// An n outside the text is taken as its nearer end, so callers need not clamp it.
int PrefixWidth(TFont& font, const AnsiString& s, int n) {
  return n <= 0 ? 0 : MeasureText(font, s.substr(0, static_cast<size_t>(std::min(n, Size(s))))).cx;
}

// The character boundary of a shown line nearest x.
int NearestBoundary(TFont& font, const AnsiString& shown, int x) {
  // With characters 10 wide, x = 14 is 4 from boundary 1 and 6 from boundary 2, so it gives 1. At
  // x = 15 the two tie and the left one stays, as only a smaller distance replaces it.
  int best = 0, bestDist = std::abs(x);
  for (int i = 1; i <= Size(shown); ++i) {
    int d = std::abs(x - PrefixWidth(font, shown, i));
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}
}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetColor(clWindow);
  SetCursor(crIBeam);
}

// Text set from outside puts the caret at its end and drops the selection. During Replace this
// does nothing, because the caret has already been placed.
void TCustomEdit::TextSetInCode() {
  if (editing_) return;
  caret_ = anchor_ = Size(EditText());
}

// The anchor is the fixed end of the selection and the caret the moving one; with extend only the
// caret moves. Any pos is accepted and clamped to the text.
void TCustomEdit::MoveCaret(int pos, bool extend) {
  int n = Size(EditText());
  pos = std::clamp(pos, 0, n);
  // A memo's caret never stands inside a line break.
  AnsiString t = EditText();
  // The step goes on in the direction of travel. In "a\r\nb", going right from 1 asks for 2 and
  // lands on 3; going left from 3 asks for 2 and lands on 1.
  if (pos > 0 && pos < n && t[static_cast<size_t>(pos - 1)] == '\r' && t[static_cast<size_t>(pos)] == '\n')
    pos += pos > caret_ ? 1 : -1;
  caret_ = pos;
  if (!extend) anchor_ = pos;
  Invalidate();
}

void TCustomEdit::SetSelStart(int pos) { MoveCaret(pos, false); }

void TCustomEdit::SetSelLength(int length) {
  // The start is read before either end is changed. A negative length counts as 0.
  int start = SelStart();
  anchor_ = start;
  caret_ = std::clamp(start + std::max(0, length), 0, Size(EditText()));
  Invalidate();
}

AnsiString TCustomEdit::SelText() const {
  AnsiString t = EditText();
  // The bounds are cut to the text because substr throws when its start lies past the end.
  int start = std::min(SelStart(), Size(t));
  return t.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(SelLength(), Size(t) - start)));
}

// Puts text in place of the selection, or at the caret when nothing is selected; an empty text
// deletes. readOnly_ is not looked at here: the key and clipboard methods check it before they
// call, while SetSelText lets code change a read-only edit.
void TCustomEdit::Replace(const AnsiString& text) {
  AnsiString t = EditText();
  int start = std::min(SelStart(), Size(t)), end = std::min(start + SelLength(), Size(t));
  AnsiString in = text;
  if (int max = MaxTextLength(); max > 0) {
    // The selected characters free their room first: with a limit of 10, a text of 9 and 3
    // selected, 10 - (9 - 3) = 4 characters may come in. A limit of 0 or less means none.
    int room = std::max(0, max - (Size(t) - (end - start)));
    if (Size(in) > room) in.resize(static_cast<size_t>(room));
  }
  AnsiString changed = t.substr(0, static_cast<size_t>(start)) + in + t.substr(static_cast<size_t>(end));
  // Set before the text is stored, since storing may run change handlers that read the caret.
  caret_ = anchor_ = start + Size(in);
  // When the result equals the old text nothing is stored, so no change is reported, but the
  // selection still collapses.
  if (changed == t) {
    Invalidate();
    return;
  }
  editing_ = true;
  try {
    StoreEditText(changed);
  } catch (...) {
    editing_ = false;
    throw;
  }
  editing_ = false;
  Invalidate();
}

void TCustomEdit::SetSelText(const AnsiString& text) { Replace(text); }

void TCustomEdit::SelectAll() {
  anchor_ = 0;
  caret_ = Size(EditText());
  Invalidate();
}

// With nothing selected, the clipboard keeps what it holds.
void TCustomEdit::CopyToClipboard() {
  if (Secret() || SelLength() == 0) return;
  SetClipboardText(SelText());
}

// A read-only edit refuses the whole cut and does not fall back to copying. The text is copied
// before Replace removes it.
void TCustomEdit::CutToClipboard() {
  if (Secret() || readOnly_ || SelLength() == 0) return;
  SetClipboardText(SelText());
  Replace("");
}

void TCustomEdit::PasteFromClipboard() {
  if (readOnly_) return;
  Replace(PastedText(ClipboardText(), MultiLine()));
}

// The search starts at pos - 1 so that a caret just after a break belongs to the line it begins:
// in "ab\r\ncd", 4 gives 4 and 2 gives 0. Position 0 is kept apart because pos - 1 would wrap
// round as a size_t.
int TCustomEdit::LineStart(const AnsiString& t, int pos) const {
  if (!MultiLine()) return 0;
  size_t at = pos <= 0 ? AnsiString::npos : t.rfind('\n', static_cast<size_t>(pos - 1));
  return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}

// Answers the place of the CR, or the text's end on the last line: in "ab\r\ncd", 0 gives 2 and 4
// gives 6.
int TCustomEdit::LineEnd(const AnsiString& t, int pos) const {
  if (!MultiLine()) return Size(t);
  size_t at = t.find('\r', static_cast<size_t>(std::clamp(pos, 0, Size(t))));
  return at == AnsiString::npos ? Size(t) : static_cast<int>(at);
}

// Moves between the lines of the text, not between wrapped rows, and keeps the column as a count
// of characters. From the last line down goes to the text's end; from the first, up goes to its
// start.
void TCustomEdit::VerticalMove(const AnsiString& t, bool down, bool extend) {
  int start = LineStart(t, caret_), column = caret_ - start;
  int target = 0;
  if (down) {
    int end = LineEnd(t, caret_);
    if (end >= Size(t)) return MoveCaret(Size(t), extend);
    // end is at the CR, so the next line starts two further on. In "abcd\r\nx" from 3, target is 6
    // and 6 + 3 is cut to the line's end at 7.
    target = end + 2;
  } else {
    if (start == 0) return MoveCaret(0, extend);
    // start - 2 is the CR that ends the line above, a position which LineStart counts to that
    // line.
    target = LineStart(t, start - 2);
  }
  MoveCaret(std::min(target + column, LineEnd(t, target)), extend);
}

void TCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Clipboard keys come first, so Shift+Del cuts and never gets to the Delete case below.
  switch (ClipboardKey(Key, Shift)) {
    case ClipKey::Copy: CopyToClipboard(); return;
    case ClipKey::Cut: CutToClipboard(); return;
    case ClipKey::Paste: PasteFromClipboard(); return;
    case ClipKey::None: break;
  }
  bool extend = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
  AnsiString t = EditText();
  switch (Key) {
    case 'A':
      if (ctrl && !extend && !Shift.Contains(ssAlt)) SelectAll();
      return;
    case VK_LEFT:
      // An arrow without Shift first collapses the selection to the edge on its side and moves no
      // further.
      if (!extend && SelLength() > 0) return MoveCaret(SelStart(), false);
      return MoveCaret(ctrl ? WordLeft(t, caret_) : caret_ - 1, extend);
    case VK_RIGHT:
      if (!extend && SelLength() > 0) return MoveCaret(SelStart() + SelLength(), false);
      return MoveCaret(ctrl ? WordRight(t, caret_) : caret_ + 1, extend);
    case VK_HOME: return MoveCaret(ctrl ? 0 : LineStart(t, caret_), extend);
    case VK_END: return MoveCaret(ctrl ? Size(t) : LineEnd(t, caret_), extend);
    case VK_UP:
    case VK_DOWN:
      if (MultiLine()) VerticalMove(t, Key == VK_DOWN, extend);
      return;
    case VK_DELETE:
      if (readOnly_ || extend) return;
      if (SelLength() == 0) {
        if (caret_ >= Size(t)) return;
        // A line break is deleted as a pair, so no lone CR or LF is left behind. Near the text's
        // end compare sees fewer than two characters and simply differs.
        int next = t.compare(static_cast<size_t>(caret_), 2, "\r\n") == 0 ? caret_ + 2 : caret_ + 1;
        // The character to delete is made the selection, and Replace then removes it like any
        // other.
        anchor_ = caret_;
        caret_ = next;
      }
      Replace("");
      return;
    default: return;
  }
}

void TCustomEdit::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  // The inherited call may have set Key to 0 to swallow the character.
  if (Key == 0 || readOnly_) return;
  if (Key == '\b') {
    if (SelLength() == 0) {
      if (caret_ == 0) return;
      AnsiString t = EditText();
      // Backspace takes a CR LF whole: at 3 in "a\r\nb" it goes back 2, to 1.
      int back = caret_ >= 2 && t.compare(static_cast<size_t>(caret_ - 2), 2, "\r\n") == 0 ? 2 : 1;
      anchor_ = caret_;
      caret_ -= back;
    }
    Replace("");
    return;
  }
  if (Key == '\r') {
    if (MultiLine()) Replace("\r\n");
    return;
  }
  // The control characters that Ctrl with a letter produces end here; KeyDown has already acted on
  // those keys.
  if (static_cast<unsigned char>(Key) < ' ') return;
  Replace(AnsiString(1, Key));
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The second press of a double click is left out, as moving the caret would undo the word
  // selected by DblClick.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) {
    MoveCaret(PositionAt({X, Y}), Shift.Contains(ssShift));
    selecting_ = true;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, int X, int Y) {
  // There is no handler for the button's release here; losing the mouse capture is what ends the
  // drag.
  if (selecting_ && MouseCapture()) MoveCaret(PositionAt({X, Y}), true);
  else selecting_ = false;
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::DblClick() {
  selecting_ = false;
  AnsiString t = EditText();
  // Starts from the caret that the first click of the pair has placed.
  int pos = std::clamp(caret_, 0, Size(t));
  int from = pos, to = pos;
  // The word under the caret (or just before it at a word's end).
  if (from < Size(t) && WordChar(t[static_cast<size_t>(from)])) {
    while (from > 0 && WordChar(t[static_cast<size_t>(from - 1)])) --from;
    while (to < Size(t) && WordChar(t[static_cast<size_t>(to)])) ++to;
  } else if (from > 0 && WordChar(t[static_cast<size_t>(from - 1)])) {
    while (from > 0 && WordChar(t[static_cast<size_t>(from - 1)])) --from;
  }
  // In "one two" both 1 and 3 select 0 to 3. Between two non-word characters from and to stay
  // equal, which clears the selection.
  anchor_ = from;
  caret_ = to;
  Invalidate();
  TCustomControl::DblClick();
}

// Called once for each shown line, after its text is drawn. from is the line's offset in the whole
// text; shown is what stands on screen and must be as long as line, since the same indices are
// used in both.
void TCustomEdit::PaintSelection(TCanvas& cv, const TRect& clip, int x, int y, int from, const AnsiString& line,
                                 const AnsiString& shown) {
  int len = Size(line);
  // Cuts the selection to this line: with from 10, length 5 and a selection from 8 to 12, s is 0
  // and e is 2. A line outside the selection gets s equal to e and no band.
  int s = std::clamp(SelStart() - from, 0, len), e = std::clamp(SelStart() + SelLength() - from, 0, len);
  int lh = LineHeight(cv.Font());
  if (e > s && Focused()) {
    int x1 = x + PrefixWidth(cv.Font(), shown, s), x2 = x + PrefixWidth(cv.Font(), shown, e);
    // The band is cut to the field, while its text still starts at x1, so the highlighted letters
    // fall on those already drawn.
    TRect band{std::max(x1, clip.Left), std::max(y, clip.Top), std::min(x2, clip.Right), std::min(y + lh, clip.Bottom)};
    if (band.Width() > 0 && band.Height() > 0) {
      cv.Brush().SetStyle(bsSolid);
      cv.Brush().SetColor(clHighlight);
      cv.Font().SetColor(clHighlightText);
      cv.TextRect(band, x1, y, shown.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
      cv.Font().SetColor(clWindowText);
      // A memo draws its next line on the same canvas right after this, and needs the clear brush
      // again.
      cv.Brush().SetStyle(bsClear);
    }
  }
  if (Focused() && caret_ >= from && caret_ <= from + len) {
    int cx = x + PrefixWidth(cv.Font(), shown, caret_ - from);
    if (cx < clip.Left || cx >= clip.Right) return;
    cv.Pen().SetStyle(psSolid);
    cv.Pen().SetColor(clWindowText);
    cv.MoveTo(cx, std::max(y, clip.Top));
    cv.LineTo(cx, std::min(y + lh, clip.Bottom));
  }
}

// ----- TEdit -----

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetBounds(0, 0, 121, 21); }

void TEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  Invalidate();
}

void TEdit::TextChanged() {
  // The caret is placed before Change, so a handler finds it valid for the new text.
  TextSetInCode();
  Invalidate();
  Change();
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

namespace {
constexpr int kEditLeft = 3;
}

// Undoes the offsets of Paint, so both must use the same margin, scroll and masked text. With
// scroll_ at 10, a click at X = 23 is 30 pixels into the text.
int TEdit::PositionAt(TPoint p) {
  AnsiString shown = passwordChar_ ? AnsiString(Text().size(), passwordChar_) : Text();
  return NearestBoundary(Font(), shown, p.X - kEditLeft + scroll_);
}

void TEdit::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  // One mask character for each real one keeps caret and selection offsets valid in the masked
  // text.
  AnsiString shown = passwordChar_ ? AnsiString(Text().size(), passwordChar_) : Text();
  cv.Brush().SetStyle(bsClear);
  TRect inner{r.Left + kEditLeft, r.Top + 2, r.Right - 3, r.Bottom - 2};
  // A text wider than the box scrolls so that the caret stays in sight.
  int room = std::max(1, inner.Width() - 1);
  int caretX = PrefixWidth(cv.Font(), shown, CaretPos()), textW = MeasureText(cv.Font(), shown).cx;
  // With room 100 and the caret at 130, scroll_ goes from 0 to 30; a caret then moved to 20 brings
  // it to 20. The final clamp takes back the scroll that a shortened text no longer needs.
  // PositionAt relies on the value left here.
  if (caretX - scroll_ > room) scroll_ = caretX - room;
  if (caretX < scroll_) scroll_ = caretX;
  scroll_ = std::clamp(scroll_, 0, std::max(0, textW - room));
  int y = inner.Top + (inner.Height() - LineHeight(cv.Font())) / 2;
  cv.TextRect(inner, inner.Left - scroll_, y, shown);
  PaintSelection(cv, inner, inner.Left - scroll_, y, 0, Text(), shown);
}

// ----- TMemo -----

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 185, 89);
  // Changes to the lines from code and from StoreEditText both arrive here; storing_ tells them
  // apart, and only the former send the caret to the end.
  lines_->OnChange = [this](TObject*) {
    if (!storing_) TextSetInCode();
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

// The breaks stand between lines, not after the last, so lines "a" and "" give "a\r\n". Caret,
// anchor and ShownLine offsets index this joined string.
AnsiString TMemo::EditText() const {
  AnsiString out;
  for (int i = 0; i < lines_->Count(); ++i) {
    if (i > 0) out += "\r\n";
    out += (*lines_)[i];
  }
  return out;
}

void TMemo::StoreEditText(const AnsiString& text) {
  // Split at CR LF only, keeping an empty last line (the one Enter just began).
  std::vector<AnsiString> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += text[i];
    }
  }
  // An empty text gives no lines, not one empty line.
  if (text.empty()) lines.clear();
  storing_ = true;
  lines_->BeginUpdate();
  lines_->Clear();
  for (const AnsiString& l : lines) lines_->Add(l);
  lines_->EndUpdate();
  // Cleared only after EndUpdate, as that is where the held-back OnChange is raised.
  storing_ = false;
}

TRect TMemo::TextArea() const {
  TRect r = ClientRect();
  return {r.Left + 3, r.Top + 2, r.Right - 3, r.Bottom - 2};
}

// Run anew for both painting and hit tests, so the two agree on the rows. Each piece carries its
// offset in EditText(), which ties screen rows to caret positions.
std::vector<TMemo::ShownLine> TMemo::Layout() {
  std::vector<ShownLine> out;
  int from = 0;
  for (int i = 0; i < lines_->Count(); ++i) {
    const AnsiString& p = (*lines_)[i];
    std::vector<AnsiString> wrapped = WrapText(Font(), p, TextArea().Width(), wordWrap_);
    // WrapText gives nothing for an empty line, which still needs a row for the caret.
    if (wrapped.empty()) wrapped.emplace_back();
    size_t off = 0;
    for (const AnsiString& w : wrapped) {
      // Each piece found again in its line: wrapping drops the spaces it breaks at.
      size_t at = w.empty() ? off : p.find(w, off);
      if (at == AnsiString::npos) at = off;
      // For "aa bb cc" wrapped as "aa bb" and "cc", the first is found at 0 and leaves off at 5;
      // the second is found at 6, past the dropped space.
      out.push_back({from + static_cast<int>(at), w});
      off = at + w.size();
    }
    // The 2 is the CR LF that EditText puts between lines.
    from += Size(p) + 2;
  }
  return out;
}

int TMemo::PositionAt(TPoint p) {
  std::vector<ShownLine> lines = Layout();
  if (lines.empty()) return 0;
  TRect area = TextArea();
  // A click above the first row or below the last counts for that row. The max keeps a zero line
  // height from dividing.
  int row = std::clamp((p.Y - area.Top) / std::max(1, LineHeight(Font())), 0, static_cast<int>(lines.size()) - 1);
  const ShownLine& l = lines[static_cast<size_t>(row)];
  return l.From + NearestBoundary(Font(), l.Text, p.X - area.Left);
}

void TMemo::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  cv.Brush().SetStyle(bsClear);
  TRect inner = TextArea();
  int lh = LineHeight(cv.Font()), y = inner.Top;
  std::vector<ShownLine> lines = Layout();
  for (const ShownLine& l : lines) {
    cv.TextRect(inner, inner.Left, y, l.Text);
    PaintSelection(cv, inner, inner.Left, y, l.From, l.Text, l.Text);
    y += lh;
  }
  // An empty memo has no rows, so this call draws its caret.
  if (lines.empty()) PaintSelection(cv, inner, inner.Left, y, 0, "", "");
}

// ----- TComboBox -----

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner), items_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

void TComboBox::ItemsChanged() {
  // The text is left as it is; only an index past the end is dropped.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Invalidate();
}

// An index out of range counts as -1 and empties the text. No event is raised here; SelectByUser
// adds those for the user's choices.
void TComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= items_->Count()) index = -1;
  itemIndex_ = index;
  TControl::SetText(index >= 0 ? (*items_)[index] : AnsiString());
  Invalidate();
}

void TComboBox::SetDroppedDown(bool on) {
  if (on == droppedDown_) return;
  droppedDown_ = on;
  // Raised only on opening, with droppedDown_ already set, and before the repaint is asked for.
  if (on && OnDropDown) OnDropDown(this);
  Invalidate();
}

// The list is closed and the new item in place before any event, so handlers see the final state.
// Choosing the current item again raises the click but not OnChange.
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
  // With nothing selected the index is -1, so Down picks item 0, while Up does nothing.
  if (Key == VK_DOWN && itemIndex_ + 1 < items_->Count()) SelectByUser(itemIndex_ + 1);
  if (Key == VK_UP && itemIndex_ > 0) SelectByUser(itemIndex_ - 1);
}

void TComboBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  // A csDropDownList takes no typing. In the other styles characters are added to and removed from
  // the end of the text.
  if (Key == 0 || style_ == csDropDownList) return;
  AnsiString t = Text();
  if (Key == '\b') {
    if (!t.empty()) t.pop_back();
  } else if (static_cast<unsigned char>(Key) >= ' ') {
    t += Key;
  } else {
    return;
  }
  // The index follows the typed text and becomes -1 when no item matches.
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
  // Four rows of 7, 5, 3 and 1 pixels make the arrow, as LineTo leaves out its end point.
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
  // Rows of at least one pixel keep the walks over the items moving down.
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

// The handler gets itemHeight_ as the starting value and may change it. It is asked again on each
// paint, hit test and ItemRect call, so it should answer the same each time.
int TListBox::HeightOf(int index) const {
  int h = itemHeight_;
  if (style_ == lbOwnerDrawVariable && OnMeasureItem)
    OnMeasureItem(const_cast<TListBox*>(this), index, h);
  return std::max(1, h);
}

TRect TListBox::ItemRect(int index) const {
  // The top index gets a rectangle even in an empty list; other indices past the items, and those
  // scrolled off above, get an empty one.
  if (index < topIndex_ || index >= std::max(items_->Count(), topIndex_ + 1)) return {};
  int top = 2;
  // The sum stops at the control's bottom, so an item further down gets a rectangle that starts at
  // or below it, not its true place. Paint needs only that much to stop.
  for (int i = topIndex_; i < index && top < Height(); ++i) top += HeightOf(i);
  return {2, top, std::max(2, Width() - 2), top + HeightOf(index)};
}

int TListBox::ItemAtPos(TPoint p) const {
  if (p.X < 2 || p.X >= Width() - 2 || p.Y < 2) return -1;
  int top = 2;
  for (int i = topIndex_; i < items_->Count() && top < Height(); ++i) {
    int h = HeightOf(i);
    // The lower edge belongs to the next row, so no point falls in two items.
    if (p.Y >= top && p.Y < top + h) return i;
    top += h;
  }
  return -1;
}

void TListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  int index = ItemAtPos({X, Y});
  // A click on the empty space below the items keeps the selection and raises no click.
  if (index < 0) return;
  SetItemIndex(index);
  // The inherited Click is named outright, because this class's own Click is empty.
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
  // At either end of the list next equals the current index, so holding an arrow there raises no
  // more clicks. Down in an empty list gives -1 and stops here too.
  if (next == itemIndex_ || next < 0) return;
  SetItemIndex(next);
  TCustomControl::Click();
}

void TListBox::Paint() {
  TCanvas& cv = Canvas();
  TRect r = ClientRect();
  SunkenField(cv, r, Enabled() ? Color() : clBtnFace);
  // Paired with RestoreDC at the end, so the clip that protects the border does not outlive this
  // paint. The loop must therefore be left by break or continue, not by return.
  gdi::SaveDC(cv.Handle());
  gdi::IntersectClipRect(cv.Handle(), 2, 2, r.Right - 2, r.Bottom - 2);
  for (int i = topIndex_; i < items_->Count(); ++i) {
    TRect ir = ItemRect(i);
    if (ir.Top >= r.Bottom) break;
    bool selected = i == itemIndex_;
    cv.Brush().SetStyle(bsSolid);
    cv.Brush().SetColor(selected ? clHighlight : Color());
    // Assigned afresh for each row, since a drawing handler may have changed the canvas font for
    // the row before.
    cv.Font().Assign(Font());
    cv.Font().SetColor(selected ? clHighlightText : Font().Color());
    // The handler finds brush and font already in the row's colours, but the background is not
    // filled for it. Without a handler an owner-drawn style falls back to plain text rows.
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
  // -1 undoes the latest SaveDC, so a handler that saves the DC has to restore it itself.
  gdi::RestoreDC(cv.Handle(), -1);
}
}  // namespace vcl
