#pragma once
// The WebBrowser control: an HTML view laid out by litehtml and painted with
// our canvas, its automation object (Navigate, Document with clear, write and
// close, LocationURL, Busy) and its events (BeforeNavigate2 for every
// navigation, with a cancel flag). Images and style sheets load over HTTP;
// no script runs inside pages.
#include <functional>
#include <memory>
#include <string>

#include "platform/com/Com.h"
#include "platform/vcl/Controls.h"

namespace web {
extern const CLSID CLSID_WebBrowser;
extern const IID DIID_DWebBrowserEvents2;
constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;

class THtmlPage;

// Lays out and paints one page; what the control shows, and what benchmarks time.
class THtmlView : public vcl::TCustomControl {
 public:
  explicit THtmlView(vcl::TComponent* AOwner);
  ~THtmlView() override;

  // A page in UTF-8; relative addresses resolve against baseUrl.
  void SetPage(const std::string& utf8, const std::string& baseUrl);
  const std::string& BaseUrl() const { return baseUrl_; }
  // The page laid out at this width; its height.
  int Layout(int width);
  int PageHeight() const;
  // Paints the page scrolled by the current offset onto canvas (client coordinates).
  void PaintPage(vcl::TCanvas& canvas);
  int ScrollTop() const { return scrollTop_; }
  void SetScrollTop(int y);
  // A page taller than the view shows a scroll bar this wide at its right.
  static constexpr int kScrollBarWidth = 16;
  bool Scrollable() const { return PageHeight() > ClientHeight(); }
  vcl::TRect ScrollThumb() const;

  // A link was clicked: its address resolved against the page's.
  std::function<void(const std::string& url)> OnLink;
  // A form of method "post" was submitted: its action resolved, and its
  // fields as application/x-www-form-urlencoded bytes.
  std::function<void(const std::string& url, const std::string& body)> OnPost;

  // What an address resolves to against the page's base.
  std::string Resolve(const std::string& url) const;

 protected:
  void Paint() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override;
  // Three lines a notch; a page that fits leaves the wheel to the parent.
  bool DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos) override;
  void Resize() override;

 private:
  friend class THtmlPage;
  std::unique_ptr<THtmlPage> page_;
  std::string baseUrl_;
  int laidOutWidth_ = -1;
  int scrollTop_ = 0;
  // While the thumb is dragged: where the drag started and the offset then.
  int dragFrom_ = -1;
  int dragTop_ = 0;
};

// Registers the control class under CLSID_WebBrowser once per process.
void RegisterWebBrowser();
}  // namespace web
