#pragma once
// Page controls with tab sheets, status bars with panels and tool bars.
#include <functional>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

namespace vcl {
class TPageControl;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  // Joins the page control (as its last page) or leaves it with nullptr.
  void SetPageControl(TPageControl* pc);
  int PageIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool on);

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Only the active page shows. Changing it in code raises nothing; the user's
// click on a tab asks OnChanging and then raises OnChange.
class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  // The tab strip: the rectangle of a page's tab, empty when it shows none.
  TRect TabRect(int index) const;
  int IndexOfTabAt(int X, int Y) const;
  TRect ClientArea() const override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  static constexpr int kTabHeight = 20;

 protected:
  void PaintNonClient(TCanvas& canvas) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void ShowActive();

  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
};

struct TStatusPanel {
  AnsiString Text;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  std::vector<TStatusPanel>& Panels() { return panels_; }
  // Repaint after changing the panels in place.
  void PanelsChanged() { Invalidate(); }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool on);
  const AnsiString& SimpleText() const { return simpleText_; }
  void SetSimpleText(const AnsiString& t);
  // Where a panel lies; the last one takes what is left.
  TRect PanelRect(int index) const;

 protected:
  void Paint() override;

 private:
  std::vector<TStatusPanel> panels_;
  bool simplePanel_ = false;
  AnsiString simpleText_;
};

// Lines up its children from the left in the order they came, at the top.
class TToolBar : public TWinControl {
 public:
  explicit TToolBar(TComponent* AOwner);
  bool Flat() const { return flat_; }
  void SetFlat(bool on);

 protected:
  void ChildrenChanged() override;

 private:
  bool flat_ = true;
  bool arranging_ = false;
};
}  // namespace vcl
