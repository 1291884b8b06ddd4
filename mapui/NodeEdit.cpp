/*
 * Draws one node as a diagram of fixed pixel areas and edits it through clicks on those same
 * areas. Show stores the node and places the window; Paint draws from the node's current fields,
 * and MouseDown changes those fields and repaints, so the window keeps no copy of them. The
 * coordinates in MouseDown must therefore match those in Paint, PaintKind and PaintMergePanel. The
 * handlers begin with Alive, since the node may go while the window exists. The network model is
 * rebuilt only when the window is left, in Deactivated.
 */
#include "mapui/NodeEdit.h"

#include <algorithm>

#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

namespace {
using vcl::TCanvas;
using vcl::TColor;
using vcl::TRect;

// Colours hold red in the lowest byte and blue in the third, so 0x0000FF is red.
constexpr TColor kGrey = 0x7F7F7F, kGreen = 0x00FF00, kRed = 0x0000FF, kBlue = 0xFF0000, kDarkGrey = 0x3F3F3F;

AnsiString A(const char* utf8) { return text::Utf8ToAnsi(utf8); }

// Bounds exclusive on every side.
bool Inside(int x, int y, int left, int top, int right, int bottom) {
  return x > left && x < right && y > top && y < bottom;
}

void Line(TCanvas& c, int x1, int y1, int x2, int y2) {
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

// The tip is at toY and both barbs end at y = 45, so 50 to 40 points up (a source) and 40 to 50
// points down (a bound node).
void Arrow(TCanvas& c, TColor colour, int fromY, int toY) {
  c.Pen().SetColor(colour);
  c.Pen().SetWidth(3);
  Line(c, 65, fromY, 65, toY);
  Line(c, 65, toY, 70, 45);
  Line(c, 65, toY, 60, 45);
}

// The top byte of a source's colour is a mask of eight bits; the cast to unsigned keeps the shift
// from spreading the sign bit.
uint32_t Mask(int32_t colour) { return static_cast<uint32_t>(colour) >> 24; }
}  // namespace

TNodeEdit::TNodeEdit(vcl::TWinControl* AParent)
    : window_(std::make_unique<vcl::TForm>(nullptr)), node_(nullptr), lockedBox_(nullptr), conditionMenu_(nullptr),
      editedLink_(-1), inDialog_(false) {
  vcl::TForm& w = *window_;
  w.Hide();
  w.SetFormStyle(vcl::fsStayOnTop);
  w.SetBorderIcons({});
  if (AParent) {
    w.SetBorderStyle(vcl::bsNone);
    w.SetParent(AParent);
  } else {
    w.SetBorderStyle(vcl::bsSingle);
  }
  w.SetCaption(A("Свойства узла"));
  w.SetBounds(10, 50, 320, 170);
  w.OnPaint = [this](vcl::TObject*) { Paint(); };
  w.OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int X, int Y) { MouseDown(X, Y); };
  w.OnDeactivate = [this](vcl::TObject*) { Deactivated(); };

  lockedBox_ = vcl::NewComponent<vcl::TCheckBox>(&w);
  lockedBox_->SetCaption(A("Заблокирован"));
  lockedBox_->SetBounds(10, w.ClientHeight() - 20, 105, 17);
  lockedBox_->SetParent(&w);
  // Only the lock bit changes; the other flags keep their values.
  lockedBox_->OnClick = [this](vcl::TObject*) {
    if (!Alive()) return;
    uint8_t& flags = node_->Flags();
    flags = lockedBox_->Checked() ? (flags | kLocked) : (flags & ~kLocked);
    window_->Repaint();
  };

  conditionMenu_ = vcl::NewComponent<vcl::TPopupMenu>(&w);
  const char* conditions[] = {"NOP", "AND", "OR"};
  for (int tag = 0; tag < 3; ++tag) {
    auto item = std::make_unique<vcl::TMenuItem>(nullptr);
    item->SetCaption(conditions[tag]);
    item->SetTag(tag);
    item->SetRadioItem(true);
    item->SetGroupIndex(1);
    // The menu takes the item over below, so the handler keeps a plain pointer to it.
    vcl::TMenuItem* raw = item.get();
    item->OnClick = [this, raw](vcl::TObject*) {
      raw->SetChecked(true);
      if (!Alive()) return;
      // editedLink_ was set by MouseDown when it opened this menu; Show resets it to -1 for a new
      // node.
      if (TMapCommLink* link = node_->GetLink(editedLink_)) link->Condition = static_cast<int32_t>(raw->Tag());
      window_->Repaint();
    };
    conditionMenu_->Items()->Add(std::move(item));
  }
}

// The window goes first, while node_ and the other members its handlers use still exist. Left to
// the default order it would go last, as window_ is declared first.
TNodeEdit::~TNodeEdit() { window_.reset(); }

// A node can be edited only while it exists and still belongs to a line and to a set of levels.
bool TNodeEdit::Alive() const { return node_ && node_->Line() && node_->Levels(); }

// The link must resolve before its level and line numbers are used to find the line.
TMapComm* TNodeEdit::LinkedLine(const TMapCommLink& link) const {
  TMapCommLevels* levels = node_ ? node_->Levels() : nullptr;
  if (!levels || !levels->Resolve(link)) return nullptr;
  TMapComms* level = levels->GetLevel(link.Level);
  return level ? level->GetComm(link.Line) : nullptr;
}

// Counts just the links that lead to a line. The result decides the window's width in Show, the
// colour of the dot, and whether the merge panel is drawn and takes clicks.
int TNodeEdit::ResolvedLinks() const {
  if (!Alive()) return 0;
  int n = 0;
  for (int i = 0; i < node_->GetLinksCount(); ++i)
    if (LinkedLine(*node_->GetLink(i))) ++n;
  return n;
}

void TNodeEdit::Show(TMapCommNode* node, int x, int y) {
  node_ = node;
  editedLink_ = -1;
  if (!node) return;
  vcl::TForm& w = *window_;
  int index = node->Line() ? node->Line()->IndexOfNode(node) : -1;
  w.SetCaption(A("Свойства узла ") + vcl::IntToStr(index));
  // The merge panel begins at x = 140, so a node without resolved links gets a window that ends
  // before it.
  int width = ResolvedLinks() > 0 ? 320 : 140;
  int height = w.Height();
  // A window that would pass the right or bottom edge of the screen opens on the other side of the
  // point.
  int left = x > vcl::Screen()->Width() - width ? x - width : x;
  int top = y > vcl::Screen()->Height() - height ? y - height : y;
  w.SetBounds(left, top, width, height);
  // node_ is already the new node here, so if setting the box raises OnClick, the handler writes
  // the same bit back to the right node.
  lockedBox_->SetChecked((node->Flags() & kLocked) != 0);
  w.Show();
  w.Repaint();
}

void TNodeEdit::Deactivated() {
  // While the colour dialog is open the window must stay, and one already hidden needs no second
  // rebuild.
  if (inDialog_ || !window_->Visible()) return;
  window_->Hide();
  if (Alive()) node_->Levels()->BuildModel();
}

bool TNodeEdit::PickColour(int32_t& colour) {
  auto dialog = std::make_unique<vcl::TColorDialog>(nullptr);
  dialog->SetColor(static_cast<TColor>(colour & 0xFFFFFF));
  inDialog_ = true;
  bool ok = false;
  try {
    ok = dialog->Execute();
  } catch (...) {
    // Left set after an exception, the flag would keep Deactivated from ever hiding the window or
    // rebuilding the model.
    inDialog_ = false;
    throw;
  }
  inDialog_ = false;
  if (!ok) return false;
  // The dialog supplies only the low 24 bits; the mask in the top byte is kept. With 0x810000FF
  // and a choice of 0x00FF00 the result is 0x8100FF00.
  colour = static_cast<int32_t>((static_cast<uint32_t>(colour) & 0xFF000000u) |
                                (static_cast<uint32_t>(dialog->Color()) & 0xFFFFFF));
  return true;
}

void TNodeEdit::MouseDown(int X, int Y) {
  if (!Alive()) return;
  TMapCommNode& n = *node_;
  uint8_t& flags = n.Flags();
  int ch = window_->ClientHeight();
  if (Inside(X, Y, 50, 10, 80, 40)) flags ^= kConducting;
  if (Inside(X, Y, 60, 40, 70, 55)) {
    // Each click moves the node one step round: source, bound to an object, neither, and source
    // again.
    if (flags & kSource) flags = static_cast<uint8_t>((flags & ~kSource) | kBound);
    else if (flags & kBound) flags = static_cast<uint8_t>(flags & ~kBound);
    else flags = static_cast<uint8_t>(flags | kSource);
  }
  if ((flags & kBound) && Inside(X, Y, 35, 53, 95, 113)) {
    // A click on the object area binds a node that has no layer in its link, and otherwise resets
    // the link to its default.
    if (n.ObjectLink().Layer == -1) n.BindToObject();
    else n.ObjectLink() = TObjectLink{};
  }
  if (flags & kSource) {
    if (Inside(X, Y, 90, 65, 130, 85)) PickColour(n.ActiveColor);
    if (Inside(X, Y, 90, 90, 130, 110)) PickColour(n.PassiveColor);
    if (!Alive()) return;  // the dialog ran a loop
    auto toggle = [&](int32_t& colour) {
      // The eight boxes are 10 pixels wide with bit 7 on the left. X = 27 gives box 2, mask bit 5
      // and so bit 29 of the colour. Inside admits X from 6 to 84, which keeps the box number
      // within 0 to 7.
      int bit = 7 - (X - 5) / 10;
      colour = static_cast<int32_t>(static_cast<uint32_t>(colour) ^ (1u << (24 + bit)));
    };
    if (Inside(X, Y, 5, 65, 85, 85)) toggle(n.ActiveColor);
    if (Inside(X, Y, 5, 90, 85, 110)) toggle(n.PassiveColor);
  }
  if (ResolvedLinks() > 0 && Inside(X, Y, 140, 25, 300, ch - 10)) {
    // Turns the click into map coordinates with the same offset PaintMergePanel draws by, one map
    // unit to a pixel. The node itself lies at x = 220, at the middle of the panel's marker.
    // Changing one of the two places alone would make clicks miss the drawn lines.
    int32_t mx = X + n.X - 220, my = Y + n.Y - 5 - (ch - 10) / 2;
    for (int i = 0; i < n.GetLinksCount(); ++i) {
      TMapCommLink& link = *n.GetLink(i);
      TMapComm* line = LinkedLine(link);
      if (!line || !line->HitTest(mx, my)) continue;
      // The menu's handlers find the link by this index, so it is set before the menu opens. The
      // first line hit wins.
      editedLink_ = i;
      for (int k = 0; k < conditionMenu_->Items()->Count(); ++k) {
        vcl::TMenuItem* item = conditionMenu_->Items()->Items(k);
        if (item->Tag() == link.Condition) item->SetChecked(true);
      }
      vcl::TPoint at = window_->ClientToScreen({X, Y});
      conditionMenu_->Popup(at.X, at.Y);
      break;
    }
  }
  window_->Repaint();
}

// ---- painting

void TNodeEdit::Paint() {
  if (!Alive()) return;
  TCanvas& c = window_->Canvas();
  TMapCommNode& n = *node_;
  PaintKind(c);
  c.Brush().SetStyle(vcl::bsClear);
  c.Pen().SetColor(kBlue);
  c.Pen().SetWidth(3);
  c.Ellipse(50, 10, 80, 40);
  Line(c, 50, 25, 40, 25);
  Line(c, 80, 25, 90, 25);
  // A bar along the line stands for a conducting node, a bar across it for one that is not.
  if (n.Flags() & kConducting) Line(c, 55, 25, 75, 25);
  else Line(c, 65, 15, 65, 35);
  int index = n.Line()->IndexOfNode(&n);
  // Only inner nodes get the chevron: of five nodes, those with index 1 to 3.
  if (index > 0 && index < n.Line()->GetNodesCount() - 1) {
    vcl::TPoint chevron[] = {{30, 10}, {40, 25}, {30, 40}};
    c.Polyline(chevron);
  }
  bool linked = ResolvedLinks() > 0;
  c.Pen().SetColor(vcl::clBlack);
  c.Pen().SetWidth(2);
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(linked ? kGreen : kRed);
  c.Ellipse(90, 20, 100, 30);
  c.Pen().SetWidth(1);
  if (linked) PaintMergePanel(c);
}

void TNodeEdit::PaintKind(TCanvas& c) {
  TMapCommNode& n = *node_;
  uint8_t flags = n.Flags();
  if (flags & kSource) {
    c.Pen().SetColor(vcl::clBlack);
    c.Pen().SetWidth(1);
    c.Brush().SetStyle(vcl::bsSolid);
    c.Brush().SetColor(kGrey);
    c.Rectangle(5, 65, 85, 85);
    c.Rectangle(5, 90, 85, 110);
    // Box k shows bit 7 - k, the order MouseDown uses. A set bit fills the upper half of its box
    // and a clear bit the lower half, green for the active mask and red for the passive one.
    for (int k = 0; k < 8; ++k) {
      int bit = 7 - k;
      bool active = (Mask(n.ActiveColor) >> bit) & 1, passive = (Mask(n.PassiveColor) >> bit) & 1;
      c.Brush().SetColor(kGreen);
      c.FillRect(active ? TRect{6 + 10 * k, 67, 14 + 10 * k, 73} : TRect{6 + 10 * k, 77, 14 + 10 * k, 83});
      c.Brush().SetColor(kRed);
      c.FillRect(passive ? TRect{6 + 10 * k, 92, 14 + 10 * k, 98} : TRect{6 + 10 * k, 102, 14 + 10 * k, 108});
    }
    c.Brush().SetColor(static_cast<TColor>(n.ActiveColor & 0xFFFFFF));
    c.FillRect({90, 65, 130, 85});
    c.Brush().SetColor(static_cast<TColor>(n.PassiveColor & 0xFFFFFF));
    c.FillRect({90, 90, 130, 110});
    Arrow(c, kRed, 50, 40);
  } else if (flags & kBound) {
    c.Pen().SetColor(kGrey);
    c.Pen().SetWidth(1);
    c.Brush().SetStyle(vcl::bsClear);
    c.RoundRect(33, 53, 97, 117, 10, 10);
    if (n.ObjectLink().Layer == -1 || n.ObjectLink().Object == -1) {
      c.Font().SetColor(vcl::clBlack);
      int y = 60;
      for (const char* s : {"Нет", "связи c", "картой"}) {
        AnsiString text = A(s);
        c.TextOut(65 - c.TextWidth(text) / 2, y, text);
        y += c.TextHeight(text);
      }
    } else {
      PaintBoundObject(c);
    }
    Arrow(c, kGreen, 40, 50);
  } else {
    c.Pen().SetColor(kGrey);
    c.Pen().SetWidth(3);
    Line(c, 60, 45, 70, 55);
    Line(c, 70, 45, 60, 55);
  }
}

void TNodeEdit::PaintBoundObject(TCanvas& c) {
  TMapObject* object = node_->GetMapObject();
  if (!object) return;
  // Fitted in floating point: a large object is scaled down to the 60-pixel area.
  double w = double(object->Width) + 2, h = double(object->Height) + 2;
  double scale = 100;
  double ox = object->X - (60 - w) / 2 - 1, oy = object->Y - (60 - h) / 2 - 1;
  // An object of 238 x 118 gives w = 240 and h = 120, so the scale is 25 and the area spans 240
  // map units. The wider side starts at X - 1, and the other is centred by starting at Y - 61.
  if (w > 60 || h > 60) {
    scale = 60.0 / std::max(w, h) * 100;
    double units = 60 * 100 / scale;  // map units across the area
    ox = w >= h ? object->X - 1 : object->X - (units - w) / 2 - 1;
    oy = h > w ? object->Y - 1 : object->Y - (units - h) / 2 - 1;
  }
  vcl::TBitmap area(60, 60);
  area.Canvas().Brush().SetColor(window_->Color());
  area.Canvas().FillRect({0, 0, 60, 60});
  object->Draw(area.Canvas().Handle(), static_cast<int32_t>(ox), static_cast<int32_t>(oy), 60, 60,
               static_cast<float>(scale));
  // The region rounds the corners of the picture. It is taken out of the canvas before it is
  // deleted, so later drawing is not clipped.
  gdi::HRGN clip = gdi::CreateRoundRectRgn(35, 55, 95, 115, 10, 10);
  gdi::SelectClipRgn(c.Handle(), clip);
  c.Draw(35, 55, area);
  gdi::SelectClipRgn(c.Handle(), nullptr);
  gdi::DeleteObject(clip);
}

void TNodeEdit::PaintMergePanel(TCanvas& c) {
  TMapCommNode& n = *node_;
  int cw = window_->ClientWidth(), ch = window_->ClientHeight();
  AnsiString title = A("Объединение узлов");
  c.Font().SetStyle({vcl::fsBold});
  c.Font().SetColor(vcl::clBlack);
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(window_->Color());
  c.TextOut(140 + (160 - c.TextWidth(title)) / 2, 5, title);
  // The bold style is set back at once, as the canvas font also serves the other texts.
  c.Font().SetStyle({});
  c.Pen().SetColor(vcl::clBlack);
  c.Pen().SetWidth(1);
  c.Brush().SetColor(kGrey);
  c.RoundRect(140, 25, 300, ch - 5, 10, 10);
  c.Pen().SetColor(kGrey);
  vcl::TPoint wedge[] = {{100, 25}, {140, 35}, {140, 45}};
  c.Polygon(wedge);
  // Drawn in grey over the panel's black border, so that the wedge from the dot opens into the
  // panel.
  Line(c, 140, 35, 140, 45);

  int c0 = (ch - 10) / 2;
  // The bitmap is at least 1 x 1 even when the client area is empty.
  vcl::TBitmap lines(std::max(cw, 1), std::max(ch, 1));
  lines.Canvas().Brush().SetColor(kGrey);
  lines.Canvas().FillRect({0, 0, lines.Width(), lines.Height()});
  int32_t ox = n.X - 220, oy = n.Y - 5 - c0;
  for (int i = 0; i < n.GetLinksCount(); ++i)
    if (TMapComm* line = LinkedLine(*n.GetLink(i))) line->Draw(lines.Canvas().Handle(), ox, oy, cw, ch, 100);
  // Starting one pixel inside the panel keeps its left and top border from being covered by the
  // lines.
  gdi::HRGN clip = gdi::CreateRoundRectRgn(141, 26, 300, ch - 5, 10, 10);
  gdi::SelectClipRgn(c.Handle(), clip);
  c.Draw(0, 0, lines);
  gdi::SelectClipRgn(c.Handle(), nullptr);
  gdi::DeleteObject(clip);
  c.Pen().SetColor(vcl::clBlack);
  c.Brush().SetColor(kDarkGrey);
  c.Ellipse(215, c0, 225, c0 + 10);
}
