// Tables in the web view: litehtml keeps each one as a grid of rows times
// columns, so a few kilobytes of spans or ragged rows could ask for gigabytes.
// Such tables are cut down before the grids are made; ordinary ones keep
// their layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/web/WebBrowser.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

class WebTables : public ::testing::Test {
 protected:
  WebTables() {
    vcl::Screen()->SetSize(1024, 768);
    form_->SetBounds(0, 0, 320, 200);
    view_ = vcl::NewComponent<web::THtmlView>(form_.get());
    view_->SetParent(form_.get());
    view_->SetAlign(vcl::alClient);
  }
  ~WebTables() override {
    form_.reset();
    driver_.ProcessMessages();
  }
  // The page as the view paints it on white, and where its texts went.
  void Show(const std::string& page) {
    view_->SetPage(page, "about:blank");
    view_->Layout(view_->ClientWidth());
    shot_.SetSize(view_->ClientWidth(), view_->ClientHeight());
    shot_.Canvas().Brush().SetColor(0xFFFFFF);
    shot_.Canvas().FillRect({0, 0, shot_.Width(), shot_.Height()});
    texts_.clear();
    gdi::SetGlobalTextLog(&texts_);
    view_->PaintPage(shot_.Canvas());
    gdi::SetGlobalTextLog(nullptr);
  }
  // The right-most column holding a red pixel, -1 for none.
  int RedUpTo() const {
    int right = -1;
    for (int y = 0; y < shot_.Height(); ++y)
      for (int x = 0; x < shot_.Width(); ++x)
        if (shot_.Pixel(x, y) == 0x0000FF) right = std::max(right, x);
    return right;
  }
  const gdi::TTextRecord* Text(const std::string& t) const {
    for (const auto& r : texts_)
      if (r.Text == t) return &r;
    return nullptr;
  }

  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<vcl::TForm> form_ = std::make_unique<vcl::TForm>(nullptr);
  web::THtmlView* view_ = nullptr;
  vcl::TBitmap shot_;
  gdi::TTextLog texts_;
};

TEST_F(WebTables, OrdinarySpansKeepTheirPlaces) {
  Show("<table><tr><td colspan=2 bgcolor='#ff0000'>wide<td rowspan=2>tall"
       "<tr><td>aaaa<td>bbbb</table>");
  const gdi::TTextRecord* b = Text("bbbb");
  const gdi::TTextRecord* tall = Text("tall");
  ASSERT_TRUE(b && tall);
  EXPECT_GT(RedUpTo(), b->X) << "the first row's cell spans both columns below it";
  EXPECT_GT(tall->X, b->X) << "the spanned column comes after them";
  // Nested tables with spans, well inside what a page may have, stay as written.
  Show("<table><tr><td><table><tr><td colspan=3 bgcolor='#ff0000'>in<tr><td>x<td>y<td>zzzz</table></table>");
  const gdi::TTextRecord* z = Text("zzzz");
  ASSERT_TRUE(z);
  EXPECT_GT(RedUpTo(), z->X);
}

// A report of ten thousand rows, as a script may build from a query, is
// still laid out as a table.
TEST_F(WebTables, ALongReportStaysATable) {
  std::string page = "<table>";
  for (int i = 0; i < 10000; ++i)
    page += "<tr><td>a" + std::to_string(i) + "<td>b" + std::to_string(i) + "<td>c" + std::to_string(i);
  Show(page + "</table>");
  const gdi::TTextRecord* a = Text("a0");
  const gdi::TTextRecord* b = Text("b0");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Y, b->Y) << "the first row's cells stand side by side";
  EXPECT_GT(b->X, a->X);
}

// Each page asks for a grid far past what a page may have: wide spans over
// many rows, one wide row over many rows (of td or of CSS cells, which no
// bound on td reaches), and cells spanning many rows down. Spans are cut
// first; a grid still too large is laid out as blocks, its content kept.
TEST_F(WebTables, GridsPastTheBoundAreCutDownAndKeepTheirContent) {
  const std::string wideRows =
      "<table><tr><td colspan=1000 bgcolor='#ff0000'>r<td>after" + Repeat("<tr><td colspan=1000 bgcolor='#ff0000'>r", 800) +
      "</table>";
  std::string ragged = "<table><tr>";
  for (int i = 0; i < 1500; ++i) ragged += "<td>c" + std::to_string(i);
  ragged += Repeat("<tr>", 1500) + "</table>";
  std::string cssRagged = "<div style='display:table'><div style='display:table-row'>";
  for (int i = 0; i < 1500; ++i) cssRagged += "<div style='display:table-cell'>c" + std::to_string(i) + "</div>";
  cssRagged += "</div>" + Repeat("<div style='display:table-row'></div>", 1500) + "</div>";
  std::string rowspans = "<table><tr>";
  for (int i = 0; i < 300; ++i) rowspans += "<td rowspan=1000>c" + std::to_string(i);
  rowspans += Repeat("<tr><td>t", 1000) + "</table>";

  const struct {
    const char* name;
    std::string page;
    bool blocks;  // laid out as blocks rather than with its spans cut
  } cases[] = {
      {"wide spans over rows", wideRows, false},
      {"a wide row over rows", ragged, true},
      {"a wide row of CSS cells over rows", cssRagged, true},
      {"cells spanning rows down", rowspans, true},
  };
  for (const auto& c : cases) {
    Show(c.page);
    if (!c.blocks) {
      EXPECT_GE(RedUpTo(), 0) << c.name << ": the cells are drawn";
      EXPECT_LT(RedUpTo(), 60) << c.name << ": their spans are cut to one column";
      const gdi::TTextRecord* after = Text("after");
      EXPECT_TRUE(after) << c.name << ": the cell after a span stands next to it";
      if (after) EXPECT_LT(after->X, 100) << c.name;
      continue;
    }
    // The cells of the first row stand one under another.
    const gdi::TTextRecord* first = Text("c0");
    const gdi::TTextRecord* second = Text("c1");
    EXPECT_TRUE(first && second) << c.name;
    if (!first || !second) continue;
    EXPECT_EQ(first->X, second->X) << c.name;
    EXPECT_GT(second->Y, first->Y) << c.name;
  }
  // The content of a table laid out as blocks is all there.
  Show(ragged);
  view_->SetScrollTop(view_->PageHeight());
  texts_.clear();
  gdi::SetGlobalTextLog(&texts_);
  view_->PaintPage(shot_.Canvas());
  gdi::SetGlobalTextLog(nullptr);
  EXPECT_TRUE(Text("c1499")) << "the last cell shows at the page's end";
}
}  // namespace
