/*
 * Lays out, paints and switches tabbed pages, and arranges the panels of status bars and the
 * children of tool bars. A sheet and its page control point at each other: SetPageControl on the
 * sheet makes and breaks the link through InsertPage and RemovePage, and each destructor undoes
 * its own side. Page changes made by code and by a click both go through SetActivePage, which sets
 * which sheet is visible. Painting and hit testing both take their tabs from TabRect, so what is
 * drawn is what can be clicked.
 */
#include "platform/vcl/ComCtrls.h"

#include <algorithm>

namespace vcl {
// ----- TTabSheet -----

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  // A sheet starts hidden and shows once a page control makes it the active page.
  TControl::SetVisible(false);
  SetAlign(alClient);
}

TTabSheet::~TTabSheet() {
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_) return;
  // The order matters. RemovePage asks for the page's index, which is looked up through the old
  // pageControl_, so that must still be set; InsertPage may activate the page, which SetActivePage
  // refuses unless pageControl_ is already the new control.
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = pc;
  if (pc) pc->InsertPage(this);
  SetParent(pc);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& p = pageControl_->pages_;
  return static_cast<int>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetTabVisible(bool on) {
  tabVisible_ = on;
  if (pageControl_) pageControl_->Invalidate();
}

void TTabSheet::TextChanged() {
  // A tab is as wide as its caption, so a new text also moves the tabs to its right and the whole
  // control is repainted.
  if (pageControl_) pageControl_->Invalidate();
}

// ----- TPageControl -----

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Sheets may outlive this object or be freed by its base destructor, after pages_ is gone. With
  // the pointer cleared, their destructors do not call back into RemovePage.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  if (!active_) SetActivePage(page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  // The index is taken before the erase, so the next page slides into it. With A, B, C and B
  // active at 1, C at 1 becomes active; when C at 2 goes, the index is cut to 1 and B takes over.
  // When no page is left, active_ stays null.
  int index = page->PageIndex();
  pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
  if (active_ == page) {
    active_ = nullptr;
    if (!pages_.empty()) SetActivePage(pages_[std::min<size_t>(static_cast<size_t>(std::max(0, index)), pages_.size() - 1)]);
  }
  Invalidate();
}

void TPageControl::ShowActive() {
  for (TTabSheet* p : pages_) p->TControl::SetVisible(p == active_);
  Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page of another control is ignored, but null is accepted and hides all pages.
  if (page && page->pageControl_ != this) return;
  active_ = page;
  ShowActive();
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int index) {
  // An index out of range, such as -1, leaves no page active, where Pages would raise an error.
  SetActivePage(index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr);
}

TRect TPageControl::TabRect(int index) const {
  if (index < 0 || index >= PageCount() || !pages_[static_cast<size_t>(index)]->TabVisible()) return {};
  // Tabs follow one another from x = 2, each 12 pixels wider than its caption, and hidden ones
  // take no room. Captions 30 and 40 wide give tabs from 2 to 44 and from 44 to 96.
  int x = 2;
  for (int i = 0; i < PageCount(); ++i) {
    TTabSheet* p = pages_[static_cast<size_t>(i)];
    if (!p->TabVisible()) continue;
    TFont& f = const_cast<TPageControl*>(this)->Font();
    int w = MeasureText(f, p->Caption()).cx + 12;
    if (i == index) return {x, 2, x + w, kTabHeight};
    x += w;
  }
  return {};
}

int TPageControl::IndexOfTabAt(int X, int Y) const {
  for (int i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    // The right edge is excluded, so a point on the border of two tabs belongs to the second.
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

TRect TPageControl::ClientArea() const {
  // The lower bounds keep the area from turning inside out in a tiny control: at width 6 the right
  // side is 4, not 2, and the area is empty.
  return {4, kTabHeight + 4, std::max(4, Width() - 4), std::max(kTabHeight + 4, Height() - 4)};
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // Mouse coordinates are in the client area; tabs lie above it.
  TRect ca = ClientArea();
  // A click on a tab arrives with a negative Y: the area starts at 24, so -14 becomes 10, inside
  // the strip.
  int index = IndexOfTabAt(X + ca.Left, Y + ca.Top);
  if (index < 0 || pages_[static_cast<size_t>(index)] == active_) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  SetActivePageIndex(index);
  if (OnChange) OnChange(this);
}

void TPageControl::PaintNonClient(TCanvas& cv) {
  cv.Brush().SetColor(Color());
  cv.FillRect({0, 0, Width(), Height()});
  Frame3D(cv, {0, kTabHeight, Width(), Height()}, clBtnHighlight, cl3DDkShadow);
  for (int i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    if (r.Width() <= 0) continue;
    bool active = pages_[static_cast<size_t>(i)] == active_;
    // The active tab is drawn larger, and its extra row at the bottom fills over the page frame's
    // top line, so tab and page look joined.
    if (active) r = {r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1};
    cv.Brush().SetColor(clBtnFace);
    cv.FillRect(r);
    Frame3D(cv, {r.Left, r.Top, r.Right, r.Bottom + 1}, clBtnHighlight, cl3DDkShadow);
    cv.Brush().SetStyle(bsClear);
    DrawTextIn(cv, r, pages_[static_cast<size_t>(i)]->Caption(), taCenter, tlCenter, false);
    cv.Brush().SetStyle(bsSolid);
  }
}

// ----- TStatusBar -----

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

void TStatusBar::SetSimplePanel(bool on) {
  simplePanel_ = on;
  Invalidate();
}

void TStatusBar::SetSimpleText(const AnsiString& t) {
  simpleText_ = t;
  Invalidate();
}

TRect TStatusBar::PanelRect(int index) const {
  int x = 0;
  for (int i = 0; i < static_cast<int>(panels_.size()); ++i) {
    bool last = i + 1 == static_cast<int>(panels_.size());
    // The last panel's own Width is ignored. Widths 50 and 80 in a client area of 200 give 0 to 50
    // and 50 to 200; when the earlier panels use up the space, the last is empty.
    int w = last ? std::max(0, ClientWidth() - x) : panels_[static_cast<size_t>(i)].Width;
    if (i == index) return {x, 0, x + w, ClientHeight()};
    x += w;
  }
  return {};
}

void TStatusBar::Paint() {
  TCanvas& cv = Canvas();
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  auto cell = [&](TRect r, const AnsiString& text, TAlignment a) {
    Frame3D(cv, {r.Left, r.Top + 2, r.Right - 2, r.Bottom}, clBtnShadow, clBtnHighlight);
    cv.Brush().SetStyle(bsClear);
    DrawTextIn(cv, {r.Left + 2, r.Top + 2, r.Right - 4, r.Bottom}, text, a, tlCenter, false);
    cv.Brush().SetStyle(bsSolid);
  };
  if (simplePanel_) {
    cell(ClientRect(), simpleText_, taLeftJustify);
    return;
  }
  for (int i = 0; i < static_cast<int>(panels_.size()); ++i)
    cell(PanelRect(i), panels_[static_cast<size_t>(i)].Text, panels_[static_cast<size_t>(i)].Alignment);
}

// ----- TToolBar -----

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 200, 29);
  SetAlign(alTop);
}

void TToolBar::SetFlat(bool on) {
  flat_ = on;
  Invalidate();
}

void TToolBar::ChildrenChanged() {
  // Setting a child's bounds below may lead back here; the flag makes such a nested call return at
  // once.
  if (arranging_) return;
  arranging_ = true;
  int x = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Hidden children keep their bounds and take no room, so the next visible one closes the gap.
    if (!c->Visible()) continue;
    c->SetBounds(x, 2, c->Width(), c->Height());
    x += c->Width();
  }
  arranging_ = false;
}
}  // namespace vcl
