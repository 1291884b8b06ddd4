// CTest resource lock: nuvo_blob_ports
// HTML forms on the real browser control: a page written by the script, an
// image served by the data module's blob server, links that call script
// procedures through about:blank and links to other pages that are cancelled.
#include <fstream>
#include <optional>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/OleCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/runtime/forms_ui/FormsUiFixture.h"
#include "tests/support/Invoke.h"
#include "tests/support/Screenshot.h"

namespace formsui {
namespace {

// A 24 x 16 picture: a red left half and a blue right half.
std::string PicturePng(const std::string& path) {
  vcl::TBitmap b;
  b.SetSize(24, 16);
  // TColor keeps red in its low byte, so 0x0000FF is red and 0xFF0000 is blue; the colour changes
  // at column 12 of 24.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) b.SetPixel(x, y, x < 12 ? vcl::TColor(0x0000FF) : vcl::TColor(0xFF0000));
  b.SaveToFile(path);
  return path;
}

// A script expression building the page around the picture's blob address.
const char* kPage =
    "\"<html><body style='font-family: Arial; font-size: 13px'>\" +"
    "\"<h3>Rows</h3>\" +"
    "\"<style>td, th { border: 1px solid #808080; padding: 1px 6px; } th { background: #E0E0E0; }</style>\" +"
    "\"<table cellspacing='0' style='border: 1px solid #000'>\" +"
    "\"<tr><th>Id</th><th>Name</th></tr>\" +"
    "\"<tr><td>1</td><td>One</td></tr><tr><td>2</td><td>Two</td></tr></table>\" +"
    "\"<p><img src='\" + pic + \"' width='24' height='16'></p>\" +"
    "\"<p><a href='about:blankNext(%27x%27)'>next</a> <a href='http://example.invalid/'>away</a></p>\" +"
    "\"</body></html>\"";

// ShowPage must come first: the other helpers follow Window("Page") without checking it. TextAt
// then turns a word drawn on the page into a point that the driver can click, so the tests need no
// fixed link positions.
class HtmlFormsTest : public FormsUiTest {
 protected:
  // The browser's host is the window's first component; this is the control inside it that paints
  // and takes clicks. It is looked up on every call because a rebuild replaces the window and
  // everything in it.
  vcl::TControl* View() {
    auto* host = dynamic_cast<vcl::TOleControl*>(Window("Page")->Components(0));
    return host ? host->Control() : nullptr;
  }
  // The same host seen from the script's side: the automation object, used to read the browser's
  // properties.
  IDispatch* Browser() {
    auto* host = dynamic_cast<vcl::TOleControl*>(Window("Page")->Components(0));
    return host ? host->OleObject() : nullptr;
  }
  // Where the page drew a text, in the view's client coordinates.
  std::optional<vcl::TPoint> TextAt(const std::string& text) {
    // Collects the texts drawn while it is set as the global log. It is a local that hides the
    // fixture's log, and it must be unset before returning or later drawing would write to a dead
    // object.
    gdi::TTextLog log;
    gdi::SetGlobalTextLog(&log);
    View()->Repaint();
    gdi::SetGlobalTextLog(nullptr);
    vcl::TForm* w = Window("Page");
    for (const auto& r : log)
      if (r.Text == text) return View()->ScreenToClient({w->Left() + r.X, w->Top() + r.Y});
    return std::nullopt;
  }
  // Main runs when the project is loaded. It sets pic without var, which makes it a global that
  // the script's ShowPage can put into the page as the picture's address.
  void ShowPage(std::vector<testsupport::FunctionBlock> more = {}) {
    std::string png = PicturePng(dir.File("pic.png"));
    std::vector<testsupport::FunctionBlock> fns = {
        Fn("Main", "", "var b = window.Blobs.Add(); pic = window.Blobs.Items(b).AddFromFile('" + png + "');"),
        Fn("Next", "a", "log.Add('next ' + a);"),
        Fn("ShowPage", "", std::string("var f = window.Forms.Form('Page'); f.Code = ") + kPage + "; f.Show(4);")};
    for (auto& f : more) fns.push_back(f);
    Run(fns, {}, true);
    // Zero would mean that the blob server got no port, and the picture could not be loaded.
    ASSERT_NE(data->HttpPort, 0);
    Exec("ShowPage()");
    ASSERT_NE(Window("Page"), nullptr);
    ASSERT_NE(View(), nullptr);
    // A fixed place and size keep the layout, and with it the screenshot, the same from run to
    // run.
    Window("Page")->SetBounds(0, 0, 320, 240);
    driver.ProcessMessages();
  }
  // Reads the property late bound, as a script would: name to id, then a property get without
  // arguments. Anything but a string gives an empty text.
  std::string Location() {
    com::Variant v;
    DISPPARAMS none{};
    DISPID id = testsupport::NameToId(Browser(), "LocationURL");
    Browser()->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, v.get(), nullptr, nullptr);
    return v->vt == VT_BSTR ? text::BstrToAnsi(v->bstrVal) : "";
  }
};

TEST_F(HtmlFormsTest, TheScriptsPageShowsWithTablesImagesAndLinks) {
  ShowPage();
  vcl::TForm* w = Window("Page");
  // The comparison returns an empty text when the pictures match and the reason when they do not.
  std::string why = testsupport::CompareScreenshot(w->Surface(), "runtime/forms_ui/screenshots/html_page.png");
  EXPECT_TRUE(why.empty()) << why;
}

TEST_F(HtmlFormsTest, ABlankPageLinkCallsItsProcedureAndOtherLinksAreCancelled) {
  ShowPage();
  auto next = TextAt("next");
  auto away = TextAt("away");
  ASSERT_TRUE(next && away);
  // The found point is the corner of the text; a few pixels right and down land inside the link.
  // Its address decodes to Next('x'), hence "next x".
  driver.Click(*View(), vcl::TPoint{next->X + 3, next->Y + 5});
  EXPECT_EQ(log, std::vector<std::string>{"next x"});
  driver.Click(*View(), vcl::TPoint{away->X + 3, away->Y + 5});
  // Cancelled: nothing called, nothing loaded, the page stays.
  EXPECT_EQ(log, std::vector<std::string>{"next x"});
  EXPECT_EQ(Location(), "about:blank");
  // Drawing the page again and finding the link proves that the document is still there, not just
  // its address.
  EXPECT_TRUE(TextAt("next"));
}

TEST_F(HtmlFormsTest, ALinkProcedureMayRebuildItsOwnForm) {
  ShowPage({Fn("Again", "", "window.Forms.Form('Page').Show(4); log.Add('again');")});
  // Replaces the page in the open window without a Show; the link is on screen straight away.
  Exec("window.Forms.Form('Page').Code = \"<a href='about:blankAgain()'>again</a>\"");
  auto again = TextAt("again");
  ASSERT_TRUE(again);
  // The procedure runs inside the browser's own click and rebuilds the window that holds this
  // browser, so the old control has to last until the click has returned.
  driver.Click(*View(), vcl::TPoint{again->X + 3, again->Y + 5});
  driver.ProcessMessages();
  EXPECT_EQ(log, std::vector<std::string>{"again"});
  // View() now finds the browser of the new window, which must show the same code.
  ASSERT_NE(View(), nullptr);
  EXPECT_TRUE(TextAt("again"));
}

}  // namespace
}  // namespace formsui

namespace formsui {
namespace {
// The browser is an ActiveX control class like any other: a form text's
// ActiveX panel hosts it and hands its automation object to the script.
TEST_F(FormsUiTest, AnActiveXPanelHostsTheBrowser) {
  const char* text =
      "FORM F { TZDACTIVEX(Name=\"AX\" Width=\"300\" Height=\"200\" "
      "GUID=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\") }";
  // The blank page is loaded first so that the browser has a document to write into. Busy is
  // "false" at the end because the writing is finished once close returns.
  Run({Fn("Write", "",
          "var b = window.Forms.Form('Ax').Objects('AX').Interface; b.Navigate('about:blank');"
          "var d = b.Document; d.clear(); d.write('<b>hosted</b>'); d.close(); log.Add(b.LocationURL);"
          "log.Add(b.Busy);")},
      {{2, 0, 0, 320, 240, "Ax", "", text}});
  Exec("window.Forms.Form('Ax').Show(4)");
  Exec("Write()");
  EXPECT_EQ(log, (std::vector<std::string>{"about:blank", "false"}));
  // The text log shows that the written page is really painted through the panel, not merely
  // stored in the document.
  gdi::TTextLog texts;
  gdi::SetGlobalTextLog(&texts);
  Window("Ax")->Repaint();
  gdi::SetGlobalTextLog(nullptr);
  bool seen = false;
  for (const auto& t : texts) seen = seen || t.Text == "hosted";
  EXPECT_TRUE(seen);
}
}  // namespace
}  // namespace formsui

namespace formsui {
namespace {
TEST_F(HtmlFormsTest, TabGoesThroughThePagesFieldsInDocumentOrder) {
  ShowPage();
  // The check box floats to the right: where the layout puts a field does not count.
  Exec(
      "window.Forms.Form('Page').Code = \"<form action='about:blankSave'>"
      "<input name='first'> <select name='s'><option>one</option></select>"
      "<div style='float: right'><input type='checkbox' name='c'></div>"
      "<textarea name='t'></textarea> <input name='last'>"
      "<input type='submit' name='go' value='Go'></form>\"");
  View()->Repaint();
  auto* view = dynamic_cast<vcl::TWinControl*>(View());
  ASSERT_NE(view, nullptr);
  std::string order, kinds;
  std::vector<vcl::TWinControl*> fields;
  // The page's fields are child controls of the view, created in document order. The letters
  // record that order: edit, select, check box, text area, edit, button. A control of any other
  // class would add "?" and fail the check below.
  for (int i = 0; i < view->ComponentCount(); ++i) {
    auto* c = dynamic_cast<vcl::TWinControl*>(view->Components(i));
    if (!c) continue;
    char kind = dynamic_cast<vcl::TEdit*>(c) ? 'e' : dynamic_cast<vcl::TComboBox*>(c) ? 's'
              : dynamic_cast<vcl::TCheckBox*>(c) ? 'c' : dynamic_cast<vcl::TMemo*>(c) ? 't'
              : dynamic_cast<vcl::TButton*>(c) ? 'b' : '?';
    kinds += kind;
    fields.push_back(c);
    c->OnEnter = [&order, kind](vcl::TObject*) { order += kind; };
  }
  ASSERT_EQ(kinds, "escteb");
  driver.Click(*fields[0]);
  // The click enters the first edit, five tabs reach the button and the sixth wraps to the first
  // edit. Shift+Tab then goes back to the button, which gives "e", "scteb", "e", "b".
  for (int i = 0; i < 6; ++i) driver.PressKey(vcl::VK_TAB);
  driver.PressKey(static_cast<vcl::TShortCut>(vcl::VK_TAB | vcl::scShift));
  EXPECT_EQ(order, "esctebeb");
}

// The action names the procedure Save, and the fields arrive as its one argument, joined as
// name=value in document order. The hidden field is included, the select sends its selected
// option's text, the check box without a value sends "on", and the clicked button adds its own
// pair.
TEST_F(HtmlFormsTest, ASubmittedFormReachesTheScriptWithItsFields) {
  ShowPage({Fn("Save", "q", "log.Add(q);")});
  Exec(
      "window.Forms.Form('Page').Code = \"<form action='about:blankSave'>"
      "<input name='a' value='1'> <input type='hidden' name='h' value='x y'>"
      "<select name='s'><option>one</option><option selected>two</option></select>"
      "<input type='checkbox' name='c' checked> <textarea name='t'>memo</textarea>"
      "<input type='submit' name='go' value='Go'></form>\"");
  View()->Repaint();
  vcl::TEdit* edit = nullptr;
  vcl::TButton* go = nullptr;
  auto* view = dynamic_cast<vcl::TWinControl*>(View());
  // The page has one text input and one button, so a simple search by class finds them.
  for (int i = 0; i < view->ComponentCount(); ++i) {
    if (auto* e = dynamic_cast<vcl::TEdit*>(view->Components(i))) edit = e;
    if (auto* b = dynamic_cast<vcl::TButton*>(view->Components(i))) go = b;
  }
  ASSERT_TRUE(edit && go);
  EXPECT_GE(edit->Left(), 0);  // placed where the layout put it
  EXPECT_EQ(edit->Text(), "1");
  // Typing adds to what the field holds, so the "1" from the page is cleared first.
  edit->SetText("");
  driver.Type(*edit, text::Utf8ToAnsi("Да & 'нет'"));
  driver.Click(*go);
  driver.ProcessMessages();
  // Quotes in a field cannot become script: that call is refused whole.
  EXPECT_TRUE(log.empty());
  // The refused call left the page in place, so the same edit and button can be used again. The
  // value without quotes goes through.
  edit->SetText("");
  driver.Type(*edit, text::Utf8ToAnsi("Да"));
  driver.Click(*go);
  driver.ProcessMessages();
  EXPECT_EQ(log, std::vector<std::string>{text::Utf8ToAnsi("a=Да&h=x y&s=two&c=on&t=memo&go=Go")});
}
}  // namespace
}  // namespace formsui

namespace formsui {
namespace {
// A navigation nobody cancels loads an http page: here one the blob server serves.
TEST_F(FormsUiTest, AnUncancelledHttpNavigationLoadsThePage) {
  // The unnamed stream is destroyed at the end of this statement, which writes and closes the file
  // before the server reads it.
  std::ofstream(dir.File("page.html"), std::ios::binary) << "<p>served page</p>";
  const char* text =
      "FORM F { TZDACTIVEX(Name=\"AX\" Width=\"300\" Height=\"200\" "
      "GUID=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\") }";
  // As page is set without var it is global, so Go can navigate to the address that Main got from
  // the blob server.
  Run({Fn("Main", "", "var b = window.Blobs.Add(); page = window.Blobs.Items(b).AddFromFile('" +
                          dir.File("page.html") + "');"),
       Fn("Go", "",
          "var b = window.Forms.Form('Ax').Objects('AX').Interface; b.Navigate(page);"
          "log.Add(b.LocationURL == page);")},
      {{2, 0, 0, 320, 240, "Ax", "", text}}, true);
  ASSERT_NE(data->HttpPort, 0);
  Exec("window.Forms.Form('Ax').Show(4)");
  // Go compares the location right after Navigate, so the new address must already be in place
  // when that call returns.
  Exec("Go()");
  EXPECT_EQ(log, std::vector<std::string>{"true"});
  gdi::TTextLog texts;
  gdi::SetGlobalTextLog(&texts);
  Window("Ax")->Repaint();
  gdi::SetGlobalTextLog(nullptr);
  std::string all;
  // The words of a sentence may be drawn as separate pieces, so they are joined before the search.
  for (const auto& t : texts) all += t.Text + " ";
  EXPECT_NE(all.find("served"), std::string::npos) << all;
}
}  // namespace
}  // namespace formsui
