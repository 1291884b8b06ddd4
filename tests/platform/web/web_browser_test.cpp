// The WebBrowser control on its own: its automation object and events as a
// host uses them, addresses, scrolling, and pages that are hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ConnectionPoints.h"
#include "platform/com/SafeArray.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/web/WebBrowser.h"
#include "tests/support/Invoke.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
using testsupport::Describe;

// Records every BeforeNavigate2 and cancels those it is told to.
class NavigationSink final : public IDispatch {
 public:
  // Follows the COM rules: the out pointer is null on failure, and a reference is added on
  // success. The event interface is a dispatch interface, so asking for it yields the same pointer
  // as IDispatch.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != web::DIID_DWebBrowserEvents2) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    // Other events, and a call without the seven arguments of BeforeNavigate2, are accepted and
    // ignored, so the indexes used below are always present.
    if (id != web::DISPID_BEFORENAVIGATE2 || p->cArgs != 7) return S_OK;
    // Arguments of a dispatch call arrive in reverse order: of the seven, the address is the
    // second, so it is at index 5, and the cancel flag is the last, so it is at index 0. The
    // address may come as a reference to another variant, hence Deref.
    std::string url = text::BstrToAnsi(com::Deref(p->rgvarg[5]).bstrVal);
    seen.push_back(url);
    // The flag is passed by reference; writing through the pointer is how the sink answers the
    // browser. Any address containing "cancel" is refused, which lets a test choose the outcome by
    // the address alone.
    if (url.find("cancel") != std::string::npos) *p->rgvarg[0].pboolVal = VARIANT_TRUE;
    return S_OK;
  }
  ULONG refs = 0;
  std::vector<std::string> seen;
};

class WebBrowserTest : public ::testing::Test {
 protected:
  WebBrowserTest() {
    vcl::Screen()->SetSize(1024, 768);
    // The class has to be registered before the OLE control below is created from its CLSID.
    web::RegisterWebBrowser();
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, 240, 160);
    host = vcl::NewComponent<vcl::TOleControl>(form.get(), web::CLSID_WebBrowser);
    host->SetParent(form.get());
    host->SetAlign(vcl::alClient);
    form->Show();
    browser = host->OleObject();
    com::ComPtr<IConnectionPointContainer> container;
    browser->QueryInterface(IID_IConnectionPointContainer,
                            reinterpret_cast<void**>(container.ReleaseAndGetAddressOf()));
    container->FindConnectionPoint(web::DIID_DWebBrowserEvents2, point.ReleaseAndGetAddressOf());
    // From here on the browser reports to the sink. The cookie is what ends the connection in the
    // destructor.
    point->Advise(&sink, &cookie);
  }
  ~WebBrowserTest() override {
    // The connection is cut while the browser still exists, so nothing calls the sink during the
    // teardown. The messages left by closing the form are then run before the fixture's members
    // go.
    point->Unadvise(cookie);
    form.reset();
    driver.ProcessMessages();
  }
  // Gives null if the hosted control is not an HTML view.
  web::THtmlView* View() { return dynamic_cast<web::THtmlView*>(host->Control()); }
  // Writes a page the way a script does, through the automation object. The assertion ends only
  // this helper when it fails, not the test that called it.
  void Write(const std::string& page) {
    auto doc = testsupport::Get(browser, "Document");
    ASSERT_EQ(doc.Result->vt, VT_DISPATCH);
    testsupport::CallStatement(doc.Result->pdispVal, "clear");
    testsupport::CallStatement(doc.Result->pdispVal, "write", {page});
    testsupport::CallStatement(doc.Result->pdispVal, "close");
  }
  std::vector<gdi::TTextRecord> Texts() {
    gdi::TTextLog log;
    // The global pointer is cleared before the local log is handed back, so later paints are not
    // recorded into it.
    gdi::SetGlobalTextLog(&log);
    View()->Repaint();
    gdi::SetGlobalTextLog(nullptr);
    return log;
  }

  // Declared before the form, so it is destroyed after it; the destructor also needs it once the
  // form is gone. Problems the driver meets become test failures.
  testsupport::gui::GuiDriver driver{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<vcl::TForm> form;
  vcl::TOleControl* host = nullptr;
  IDispatch* browser = nullptr;
  com::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  NavigationSink sink;
};

// The location stays at about:blank in all six cases, by loading it, by the sink's refusal or
// because the scheme is not supported. What tells the cases apart is whether the sink was asked.
TEST_F(WebBrowserTest, EveryNavigationAsksTheSinkAndOnlyHttpAndTheBlankPageLoad) {
  struct {
    const char* url;
    const char* location;  // after the navigation
  } cases[] = {
      {"about:blank", "about:blank"},        {"about:blank?cancel", "about:blank"},
      {"file:///etc/passwd", "about:blank"}, {"javascript:alert(1)", "about:blank"},
      {"ftp://127.0.0.1/x", "about:blank"},  {"http://127.0.0.1:1/cancel", "about:blank"},
  };
  for (const auto& c : cases) {
    testsupport::CallStatement(browser, "Navigate", {c.url});
    EXPECT_EQ(Describe(*testsupport::Get(browser, "LocationURL").Result), std::string("'") + c.location + "'") << c.url;
  }
  // Six entries for six addresses: the sink is asked about unsupported schemes as well, before
  // they are turned down.
  ASSERT_EQ(sink.seen.size(), std::size(cases));
  EXPECT_EQ(sink.seen[3], "javascript:alert(1)");
  EXPECT_EQ(Describe(*testsupport::Get(browser, "Busy").Result), "false");
  // Comes after the count because it is no navigation: a number in place of an address is answered
  // with an error.
  EXPECT_EQ(testsupport::CallStatement(browser, "Navigate", {5}).Hr, DISP_E_TYPEMISMATCH);
}

TEST_F(WebBrowserTest, WritingReplacesThePage) {
  Write("<p>first</p>");
  auto doc = testsupport::Get(browser, "Document");
  IDispatch* d = doc.Result->pdispVal;
  testsupport::CallStatement(d, "clear");
  // The page is split in the middle of a word, so the pieces must be joined before parsing;
  // "second" has to come out as one text.
  testsupport::CallStatement(d, "write", {"<p>sec"});
  testsupport::CallStatement(d, "write", {"ond</p>"});
  testsupport::CallStatement(d, "close");
  std::vector<std::string> texts;
  for (const auto& t : Texts()) texts.push_back(t.Text);
  EXPECT_EQ(texts, std::vector<std::string>{"second"});
}

TEST_F(WebBrowserTest, ALinkNavigatesResolvedAgainstThePage) {
  Write("<a href='cancel/next.html'>go</a>");
  // Sets the same page again with an address of its own, which the relative link needs as its
  // base. The target contains "cancel", so the sink refuses it after noting it.
  View()->SetPage("<a href='cancel/next.html'>go</a>", "http://127.0.0.1:1/dir/page.html");
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Logged texts are placed relative to the form's window. Adding the form's position gives a
  // point on the screen, which is then turned into one inside the view; the click goes a little
  // into the letters.
  vcl::TPoint at = View()->ScreenToClient({form->Left() + texts[0].X, form->Top() + texts[0].Y});
  driver.Click(*View(), vcl::TPoint{at.X + 2, at.Y + 4});
  EXPECT_EQ(sink.seen.back(), "http://127.0.0.1:1/dir/cancel/next.html");
}

TEST_F(WebBrowserTest, AddressesResolveAsBrowsersDo) {
  // A relative address replaces what follows the last slash, query included; a leading slash keeps
  // only scheme, host and port; two slashes keep only the scheme. An address with a scheme of its
  // own comes back unchanged, letter case included.
  View()->SetPage("", "http://host:81/a/b/c.html?q");
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"d.html", "http://host:81/a/b/d.html"},
               {"/top.png", "http://host:81/top.png"},
               {"//other/x", "http://other/x"},
               {"about:blankGo()", "about:blankGo()"},
               {"HTTPS://x/y", "HTTPS://x/y"}};
  for (const auto& c : cases) EXPECT_EQ(View()->Resolve(c.in), c.out) << c.in;
}

TEST_F(WebBrowserTest, ATallPageScrollsByKeysAndItsBar) {
  std::string page;
  for (int i = 0; i < 60; ++i) page += "<p>line " + std::to_string(i) + "</p>";
  Write(page);
  View()->Repaint();
  ASSERT_TRUE(View()->Scrollable());
  EXPECT_EQ(View()->ScrollTop(), 0);
  View()->SetFocus();
  driver.KeyDown(vcl::VK_NEXT);
  int afterPage = View()->ScrollTop();
  EXPECT_GT(afterPage, 0);
  driver.KeyDown(vcl::VK_END);
  // The furthest scroll shows the last screenful, so it is the page's height less the height of
  // the view.
  EXPECT_EQ(View()->ScrollTop(), View()->PageHeight() - View()->ClientHeight());
  driver.KeyDown(vcl::VK_HOME);
  EXPECT_EQ(View()->ScrollTop(), 0);
  // A click on the bar below the thumb moves a page down.
  driver.Click(*View(), vcl::TPoint{View()->ClientWidth() - 4, View()->ClientHeight() - 4});
  EXPECT_EQ(View()->ScrollTop(), afterPage);
  // The text on top is the one scrolled to.
  auto texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.front().Text, "line 0");
  // The wheel: a notch down scrolls three lines, back up returns, and the top stops it.
  const vcl::TPoint inside = View()->ClientToScreen(vcl::TPoint{20, 20});
  const int before = View()->ScrollTop();
  // One wheel notch is 120, and a negative value turns it towards the user. The page moves by 60,
  // which is 20 pixels for each of the three lines.
  vcl::InputMouseWheel(-120, inside);
  EXPECT_EQ(View()->ScrollTop(), before + 60);
  vcl::InputMouseWheel(120, inside);
  EXPECT_EQ(View()->ScrollTop(), before);
  // A thousand notches at once ask for 60000 pixels upwards, far past the top, and must stop at 0.
  vcl::InputMouseWheel(120 * 1000, inside);
  EXPECT_EQ(View()->ScrollTop(), 0);
}

// CSS may ask for any length: what the layout sums from such lengths is
// brought into range before it is drawn or handed to the controls.
TEST_F(WebBrowserTest, LengthsNearTheLimitsOfAnIntPlaceAndPaintInRange) {
  // Only 47 below the largest 32-bit int, 2147483647, so adding two such lengths, or one and an
  // ordinary width, would overflow.
  const std::string big = "2147483600px";
  const std::string pages[] = {
      "<input style='margin-left:" + big + "'><select style='margin-left:" + big + "'><option>o</select>",
      "<textarea style='margin:" + big + "'>t</textarea><button style='padding:" + big + "'>b</button>",
      "<div style='margin-top:-" + big + "'><input></div><div style='margin-top:" + big + "'><input></div>",
      "<div style='margin-left:" + big + ";border-left:2000px solid red;width:" + big + ";padding:" + big +
          "'>x</div>",
      "<table style='border-spacing:" + big + "'><tr><td style='padding:" + big + "'>1<td><input></table>",
      "<p style='border:" + big + " solid;margin:-" + big + "'>w</p><ul style='margin-left:-" + big +
          "'><li>a<li style='padding-top:" + big + "'>b</ul>",
  };
  // 268435456, an eighth of the int range on either side of zero, so a few such coordinates can
  // still be added without overflowing.
  const int far = 1 << 28;
  for (const auto& p : pages) {
    View()->SetPage(p, "about:blank");
    View()->Repaint();
    // Asks for far more than an ordinary page has, and the second paint then runs at whatever
    // offset was granted, which is checked against the page's height below.
    View()->SetScrollTop(1 << 30);
    View()->Repaint();
    EXPECT_GE(View()->PageHeight(), 0) << p;
    EXPECT_GE(View()->ScrollTop(), 0) << p;
    EXPECT_LE(View()->ScrollTop(), View()->PageHeight()) << p;
    for (int i = 0; i < View()->ControlCount(); ++i) {
      vcl::TRect r = View()->Controls(i)->BoundsRect();
      // A sum that wrapped around would put the right edge left of the left one, or the bottom
      // above the top.
      EXPECT_LE(r.Left, r.Right) << p;
      EXPECT_LE(r.Top, r.Bottom) << p;
      EXPECT_LE(std::abs(r.Left), far) << p;
      EXPECT_LE(std::abs(r.Top), far) << p;
    }
    for (const auto& t : Texts()) {
      EXPECT_LE(std::abs(t.X), far) << p << ": " << t.Text;
      EXPECT_LE(std::abs(t.Y), far) << p << ": " << t.Text;
    }
  }
}

// Each table nested in a cell multiplies the layout's work, and deep nesting
// of any element costs the square of the depth: a page nested past what
// browsers show is flattened there, its content kept, and a layout that
// still multiplies its work (tables made by CSS) stops at its budget.
TEST_F(WebBrowserTest, PagesNestedBeyondTheBoundsAreFlattenedWithTheirContent) {
  // The opened tags are never closed, so the closing "after" also lies inside the nesting, and the
  // parser has to end all the elements itself.
  auto nested = [](const std::string& open, int times, const std::string& inner) {
    std::string page = "<p>before</p>";
    for (int i = 0; i < times; ++i) page += open;
    return page + inner + "<p>after</p>";
  };
  // Shown holds the words that have to be painted. Rows that list all three are flattened and keep
  // their content; rows that list only "before" may stop at the budget, and just what precedes the
  // nesting is required.
  const struct {
    std::string Page;
    std::vector<std::string> Shown;
  } cases[] = {
      {nested("<table><tr><td>", 30, "innermost"), {"before", "innermost", "after"}},
      {nested("<ul style='margin:0;padding:0'><li>", 1500, "innermost"), {"before", "innermost", "after"}},
      {nested("<b>", 5000, "innermost"), {"before", "innermost", "after"}},
      {nested("<div><table><tr><td><span>", 400, "innermost"), {"before", "innermost", "after"}},
      {"<style>div { display: table-cell }</style>" + nested("<div>", 60, "innermost"), {"before"}},
      {nested("<span style='display:table'><i style='display:table-cell'>", 40, "innermost"), {"before"}},
      // Every layout of a deep element asks its ancestors: depth counts against the budget too.
      {"<style>b { display: table } i { display: table-cell }</style>" +
           nested("<b><i>", 100, std::string(200, 'w') + " <input value='x'> word word word"),
       {"before"}},
  };
  for (const auto& c : cases) {
    View()->SetPage(c.Page, "about:blank");
    std::string shown;
    // The texts are joined before the search, so a word is found wherever it stands within a
    // painted piece.
    for (const auto& t : Texts()) shown += t.Text + " ";
    for (const std::string& word : c.Shown)
      EXPECT_NE(shown.find(word), std::string::npos) << c.Page.substr(0, 60) << ": " << word << " in " << shown;
  }
  // A page written again keeps its styles, entities and attributes.
  std::string deep;
  // 300 open elements take the page into the flattening, so the styled paragraph in front of them
  // has to come through it unharmed.
  for (int i = 0; i < 300; ++i) deep += "<div>";
  View()->SetPage("<style>p > i { color: #ff0000 }</style><p title='a\"b'><i>red</i> &lt;x&gt; &amp;</p>" + deep,
                  "about:blank");
  bool red = false;
  std::string shown;
  for (const auto& t : Texts()) {
    shown += t.Text + " ";
    // The page says #ff0000, but a colour value here keeps red in its lowest byte, so red is
    // 0x0000FF.
    if (t.Text == "red") red = t.Color == 0x0000FF;
  }
  EXPECT_TRUE(red) << shown;
  EXPECT_NE(shown.find("<x>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&"), std::string::npos) << shown;
  // Every page is written again before layout: text areas and values keep their text.
  View()->SetPage("<textarea>a&lt;b &amp; \"c\"</textarea><input value='q&quot;r'>", "about:blank");
  View()->Repaint();
  // Collects the contents of the controls the page created: the first line of a text area, the
  // whole text of an input. Entities must arrive decoded exactly once, so &lt; is a plain < in the
  // field.
  std::vector<std::string> fields;
  for (int i = 0; i < View()->ControlCount(); ++i) {
    if (auto* memo = dynamic_cast<vcl::TMemo*>(View()->Controls(i))) fields.push_back(memo->Lines().Strings(0));
    if (auto* edit = dynamic_cast<vcl::TEdit*>(View()->Controls(i))) fields.push_back(edit->Text());
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"a<b & \"c\"", "q\"r"}));
}

TEST_F(WebBrowserTest, HostilePagesNeverCrash) {
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "<input name='f" + std::to_string(i) + "'>";
  // The last entry gives its length of 6 explicitly because it begins with a zero byte; without
  // the length the string would end there and be empty.
  const std::string pages[] = {
      deep + "x",
      many,
      // Spans beyond what browsers allow are cut down, so this lays out at once.
      "<table><tr><td colspan='99999999' rowspan='-5'>x</td><th rowspan='99999999'>y</th></tr></table>",
      "<img src='data:image/png;base64,AAAA'><img src='http://127.0.0.1:1/none.png' width='-3' height='999999'>",
      "<textarea rows='99999999' cols='-1'>t</textarea><select><option>",
      "<style>@import url(file:///etc/passwd); p { font-size: 99999px }</style><p>x</p>",
      std::string("\0\xFF\xFE<p>", 6),
  };
  // No result is compared: each page only has to get through layout, painting and a scroll far
  // past its end.
  for (const auto& p : pages) {
    View()->SetPage(p, "about:blank");
    View()->Repaint();
    View()->SetScrollTop(1 << 30);
  }
  SUCCEED();
}
}  // namespace
