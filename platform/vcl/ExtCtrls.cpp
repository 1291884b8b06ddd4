/*
 * Paints bevelled panels, decorative lines and pictures, and works out the space they take.
 * Setters store a value and invalidate; those that change the thickness of a panel's edge also
 * realign its children. Edge sums that thickness for the client area and auto size, and
 * PaintNonClient draws the same layers. For images, DestRect turns the size flags into a rectangle
 * and Paint draws the bitmap there.
 */
#include "platform/vcl/ExtCtrls.h"

#include <algorithm>

namespace vcl {
namespace {
// Shrinks the caller's r while drawing, so the next layer starts inside this one: {0, 0, 185, 41}
// with width 1 becomes {1, 1, 184, 40}. bvSpace draws nothing but still takes its width; bvNone
// leaves r as it is.
void Bevel(TCanvas& cv, TRect& r, TBevelCut cut, int width) {
  if (cut == bvNone) return;
  TColor tl = cut == bvLowered ? clBtnShadow : clBtnHighlight;
  TColor br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
  for (int i = 0; i < width; ++i) {
    if (cut != bvSpace) Frame3D(cv, r, tl, br);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
}
}  // namespace

// ----- TPanel -----

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

// Has to count the same layers that PaintNonClient draws, or children would cover the bevels. With
// the defaults only the raised outer bevel counts, which gives 1.
int TPanel::Edge() const {
  int e = borderWidth_;
  if (bevelOuter_ != bvNone) e += bevelWidth_;
  if (bevelInner_ != bvNone) e += bevelWidth_;
  return e;
}

TRect TPanel::ClientArea() const {
  int e = Edge();
  // Right and Bottom stop at e, so a panel smaller than its edges gets an empty client area, not
  // an inverted one.
  return {e, e, std::max(e, Width() - e), std::max(e, Height() - e)};
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Realign();
  Invalidate();
}
void TPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Realign();
  Invalidate();
}
void TPanel::SetBevelWidth(int w) {
  bevelWidth_ = std::max(1, w);
  Realign();
  Invalidate();
}
void TPanel::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Realign();
  Invalidate();
}
void TPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void TPanel::SetAutoSize(bool on) {
  autoSize_ = on;
  ChildrenChanged();
}

// A single child at 10, 10 sized 75 x 25 and an edge of 1 give a panel of 87 x 37. Hidden children
// do not count; without children the panel keeps its size.
void TPanel::ChildrenChanged() {
  if (!autoSize_ || sizing_ || ControlCount() == 0) return;
  int right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  // A call that comes back here while the bounds change returns at once.
  sizing_ = true;
  int e = Edge();
  SetBounds(Left(), Top(), right + 2 * e, bottom + 2 * e);
  sizing_ = false;
}

void TPanel::PaintNonClient(TCanvas& cv) {
  TRect r{0, 0, Width(), Height()};
  cv.Brush().SetColor(Color());
  cv.FillRect(r);
  Bevel(cv, r, bevelOuter_, bevelWidth_);
  r = {r.Left + borderWidth_, r.Top + borderWidth_, r.Right - borderWidth_, r.Bottom - borderWidth_};
  Bevel(cv, r, bevelInner_, bevelWidth_);
}

void TPanel::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  if (Caption().empty()) return;
  cv.Brush().SetStyle(bsClear);
  DrawTextIn(cv, ClientRect(), Caption(), alignment_, tlCenter, false);
}

// ----- TBevel -----

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape s) {
  shape_ = s;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle s) {
  style_ = s;
  Invalidate();
}

// Colour a goes on the upper or left line and b one pixel further on; the dark and light pair
// reads as a groove or a ridge.
void TBevel::Paint() {
  TCanvas& cv = Canvas();
  TColor a = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor b = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  int w = Width(), h = Height();
  auto line = [&](int x1, int y1, int x2, int y2, TColor c) {
    cv.Pen().SetColor(c);
    cv.MoveTo(x1, y1);
    cv.LineTo(x2, y2);
  };
  switch (shape_) {
    case bsBox: Frame3D(cv, {0, 0, w, h}, a, b); break;
    case bsFrame:
      Frame3D(cv, {0, 0, w - 1, h - 1}, a, a);
      Frame3D(cv, {1, 1, w, h}, b, b);
      break;
    case bsTopLine: line(0, 0, w, 0, a); line(0, 1, w, 1, b); break;
    case bsBottomLine: line(0, h - 2, w, h - 2, a); line(0, h - 1, w, h - 1, b); break;
    case bsLeftLine: line(0, 0, 0, h, a); line(1, 0, 1, h, b); break;
    case bsRightLine: line(w - 2, 0, w - 2, h, a); line(w - 1, 0, w - 1, h, b); break;
    case bsSpacer: break;
  }
}

// ----- TImage -----

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

void TImage::SetAutoSize(bool on) {
  autoSize_ = on;
  PictureChanged();
}
void TImage::SetCenter(bool on) {
  center_ = on;
  Invalidate();
}
void TImage::SetStretch(bool on) {
  stretch_ = on;
  Invalidate();
}
void TImage::SetProportional(bool on) {
  proportional_ = on;
  Invalidate();
}
void TImage::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TImage::PictureChanged() {
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

// Proportional alone only shrinks a picture that is too large; with stretch it also enlarges. A
// 200 x 100 picture in 105 x 105: 10500 < 21000, so the width decides and the result is 105 x 52.
// The 64-bit products keep large sizes from overflowing.
TRect TImage::DestRect() const {
  int pw = picture_.Width(), ph = picture_.Height(), cw = ClientWidth(), ch = ClientHeight();
  int w = pw, h = ph;
  if (stretch_ || (proportional_ && (pw > cw || ph > ch))) {
    if (proportional_ && pw > 0 && ph > 0) {
      // The larger scale that still fits both sides.
      if (static_cast<int64_t>(cw) * ph < static_cast<int64_t>(ch) * pw) {
        w = cw;
        h = static_cast<int>(static_cast<int64_t>(ph) * cw / pw);
      } else {
        h = ch;
        w = static_cast<int>(static_cast<int64_t>(pw) * ch / ph);
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  // The offset goes negative when a centered picture is larger than the control, which crops it on
  // both sides.
  int x = center_ ? (cw - w) / 2 : 0, y = center_ ? (ch - h) / 2 : 0;
  return {x, y, x + w, y + h};
}

void TImage::Paint() {
  if (picture_.Empty()) return;
  TBitmap& bmp = picture_.Bitmap();
  bool wasTransparent = bmp.Transparent();
  // Transparency is a property of the bitmap itself, so it is set for this drawing only and put
  // back afterwards.
  bmp.SetTransparent(transparent_);
  TRect d = DestRect();
  if (d.Width() == bmp.Width() && d.Height() == bmp.Height()) Canvas().Draw(d.Left, d.Top, bmp);
  else Canvas().StretchDraw(d, bmp);
  bmp.SetTransparent(wasTransparent);
}
}  // namespace vcl
