// The HTML view: litehtml lays the page out, this document container paints
// it with our canvas and fetches its images and style sheets over HTTP.
#include <litehtml/litehtml.h>
// The element classes need the whole library declared first.
#include <litehtml/el_anchor.h>
#include <litehtml/el_body.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>
#include <litehtml/iterators.h>
// litehtml parses with gumbo; the page is measured with the same parser.
#include <gumbo.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <functional>
#include <thread>
#include <mutex>
#include <deque>
#include <condition_variable>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/web/WebBrowser.h"

namespace web {
namespace {

// The defaults every page starts from (the usual user-agent rules).
const char kUserAgentCss[] = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre { display: block; }
head, script, style, title, meta, link, base { display: none; }
body { margin: 8px; }
li { display: list-item; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
h4 { font-weight: bold; }
b, strong { font-weight: bold; }
i, cite, em, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
hr { border: 1px inset; margin: 0.5em auto; }
ol, ul, dir, menu, dd { margin-left: 40px; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
center { text-align: center; }
a:link, a:visited { color: #0000EE; text-decoration: underline; }
a { cursor: pointer; }
img { display: inline-block; }
input, select, textarea, button { display: inline-block; }
br { display: block; }
)css";

// TColor holds red in the lowest byte and blue in the third, so pure red is 0x0000FF. The alpha
// value is dropped.
vcl::TColor ColorOf(const litehtml::web_color& c) { return vcl::TColor(c.red | c.green << 8 | c.blue << 16); }

// Layout numbers come from the page, and a margin of two thousand million
// pixels is legal CSS (litehtml sums such numbers as it likes). What is drawn
// or placed is brought into a range where the sum of two still fits an int.
constexpr int64_t kFar = int64_t{1} << 28;
int Near(int64_t v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); }

vcl::TRect RectOf(const litehtml::position& p) {
  return {Near(p.x), Near(p.y), Near(int64_t{p.x} + p.width), Near(int64_t{p.y} + p.height)};
}

// A font together with the metrics measured for it. Its address is the font handle litehtml passes
// back in text_width, draw_text and delete_font.
struct TPageFont {
  vcl::TFont Font;
  int Ascent = 0;
  int Descent = 0;
  int Height = 0;
};

// One measuring surface for every page: text widths need a context, not a window.
vcl::TBitmap& Measure() {
  // Allocated once and never freed, so no destructor runs at program exit while something may
  // still measure text.
  static vcl::TBitmap* bitmap = [] {
    auto* b = new vcl::TBitmap;
    b->SetSize(1, 1);
    return b;
  }();
  return *bitmap;
}

// The default style sheet is parsed once and shared by all pages. Like the measuring bitmap, the
// context lives until the process ends.
litehtml::context& SharedContext() {
  static litehtml::context* context = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(kUserAgentCss);
    return c;
  }();
  return *context;
}

// rfind with position 0 tests only the start of the text, which makes it a prefix test. It is
// case-sensitive.
bool IsHttp(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// The body of an http(s) address, bounded; empty on any failure. A page's
// fetches share one budget of time, so that a page of a thousand pictures on
// a host that never answers cannot hold the window for hours.
std::string Fetch(const std::string& url, int64_t limit, std::chrono::steady_clock::time_point deadline) {
  if (!IsHttp(url)) return {};
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Once the budget is spent no connection is opened, so the remaining fetches of a page fail
  // immediately.
  if (left.count() <= 0) return {};
  try {
    net::TIdHTTP http;
    net::TIdSSLIOHandlerSocketOpenSSL tls;
    http.IOHandler = &tls;
    // Both timeouts shrink to what is left of the budget: with 3000 ms left, connecting and
    // reading each wait at most 3000 ms instead of 5000 and 15000.
    http.ConnectTimeout = static_cast<int>(std::min<int64_t>(5000, left.count()));
    http.ReadTimeout = static_cast<int>(std::min<int64_t>(15000, left.count()));
    http.MaxContentSize = limit;
    vcl::TMemoryStream body;
    http.Get(text::Utf8ToAnsi(url), body);
    const auto& bytes = body.Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (...) {
    return {};
  }
}

// PNG and BMP pictures; anything else is no picture.
std::unique_ptr<vcl::TBitmap> DecodeImage(const std::string& bytes) {
  // The signature tests below read up to four bytes.
  if (bytes.size() < 4) return nullptr;
  auto bitmap = std::make_unique<vcl::TBitmap>();
  vcl::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  try {
    // The type is taken from the leading bytes, not from the address or a header. The cast is
    // needed because 0x89 is negative in a signed char and would never match.
    if (static_cast<unsigned char>(bytes[0]) == 0x89 && bytes.compare(1, 3, "PNG") == 0)
      vcl::LoadPng(stream, *bitmap);
    else if (bytes.compare(0, 2, "BM") == 0)
      vcl::LoadBmp(stream, *bitmap);
    else
      return nullptr;
  } catch (...) {
    return nullptr;
  }
  if (bitmap->Empty()) return nullptr;
  return bitmap;
}

// --- nesting ---------------------------------------------------------------
// litehtml lays out a table in a cell by laying out the cell several times,
// so each table nested in another multiplies the work (sixteen deep take
// seconds, twenty hours), and deep nesting of any element costs the square of
// the depth. The page is written again with the elements past the bounds left
// out and their content kept in place, as browsers flatten what their parsers
// will not nest.
constexpr int kMaxNesting = 256;      // elements inside elements
constexpr int kMaxTableNesting = 8;   // tables inside tables

bool IsTablePart(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_TABLE: case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL:
    case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR:
    case GUMBO_TAG_TD: case GUMBO_TAG_TH:
      return true;
    default:
      return false;
  }
}

bool IsVoid(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME: case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK: case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Elements whose text the parser takes as it stands, without entities.
bool IsRawText(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

const GumboVector* ChildrenOf(const GumboNode* n) {
  if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) return &n->v.element.children;
  return nullptr;
}

void Escape(std::string_view text, bool attribute, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
}

bool PlainAttributeName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
  });
}

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  if (!piece.data || !piece.length) return {};
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return PlainAttributeName(name) ? name : std::string();
}

// The tree written as HTML again within the bounds; iterative, for any depth.
std::string WriteBounded(const GumboNode* root) {
  struct Item {
    const GumboNode* Node;
    int Depth;       // elements written around it
    int Tables;      // tables written around it
    bool Dropped;    // inside a table that was left out: its parts go too
    bool Raw;        // inside an element whose text stands as it is
    const char* Close;  // set: write this end tag and nothing else
  };
  std::string out;
  // Without its doctype the page would be read in another mode.
  if (root->type == GUMBO_NODE_DOCUMENT && root->v.document.has_doctype && root->v.document.name &&
      PlainAttributeName(root->v.document.name))
    out += std::string("<!DOCTYPE ") + root->v.document.name + ">";
  std::vector<std::string> ends;
  std::vector<Item> stack{{root, 0, 0, false, false, nullptr}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (item.Close) {
      out += ends.back();
      ends.pop_back();
      continue;
    }
    const GumboNode* n = item.Node;
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      std::string_view text = n->v.text.text ? n->v.text.text : "";
      if (item.Raw)
        out += text;
      else
        Escape(text, false, out);
      continue;
    }
    const GumboVector* children = ChildrenOf(n);
    if (!children) continue;  // comments
    int depth = item.Depth, tables = item.Tables;
    bool dropped = item.Dropped, raw = item.Raw;
    if (n->type != GUMBO_NODE_DOCUMENT) {
      const GumboElement& e = n->v.element;
      std::string name = TagName(e);
      bool table = e.tag == GUMBO_TAG_TABLE;
      if (table && tables >= kMaxTableNesting) dropped = true;
      bool keep = !name.empty() && depth < kMaxNesting && !(dropped && IsTablePart(e.tag));
      if (keep) {
        out += '<' + name;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
          auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
          if (!a->name || !PlainAttributeName(a->name)) continue;
          out += ' ';
          out += a->name;
          out += "=\"";
          Escape(a->value ? a->value : "", true, out);
          out += '"';
        }
        out += '>';
        if (IsVoid(e.tag)) continue;
        // The parser drops one line break right after these start tags.
        if ((e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_LISTING || e.tag == GUMBO_TAG_TEXTAREA) &&
            children->length > 0) {
          auto* first = static_cast<const GumboNode*>(children->data[0]);
          if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text &&
              first->v.text.text[0] == '\n')
            out += '\n';
        }
        ++depth;
        tables += table;
        raw = raw || IsRawText(e.tag);
        ends.push_back("</" + name + ">");
        stack.push_back({nullptr, 0, 0, false, false, "end"});
      }
    }
    for (unsigned i = children->length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), depth, tables, dropped, raw, nullptr});
  }
  return out;
}

// The page as litehtml is to read it: parsed here once without a record of
// parse errors (the parser keeps a copy of the open elements with each one,
// the square of the depth for a deep page), and written again bounded, so
// that litehtml's own parse meets well-formed text.
std::string BoundedPage(const std::string& utf8) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* parsed = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
  if (!parsed) return {};
  std::string page = WriteBounded(parsed->document);
  gumbo_destroy_output(&options, parsed);
  return page;
}

// The shift by 20 turns the number into mebibytes: 32 for a picture, 4 for a style sheet.
constexpr int64_t kMaxImageBytes = int64_t(32) << 20;
constexpr int64_t kMaxStyleBytes = int64_t(4) << 20;
constexpr size_t kMaxImages = 4096;
}  // namespace

// Declared early because the form element keeps a pointer to its page, while the page's class in
// turn uses the element's.
class THtmlPage;

// What one layout of a page may spend: litehtml lays out a cell again for
// each pass of its table, so tables in cells (in tags or by CSS display)
// multiply the work. Every element counts its layouts by its size; past
// the budget an element takes no room and its content stays where it was, so
// the layout ends in bounded time and the page stays responsive.
class TLayoutBudget {
 public:
  void Reset() { spent_ = 0; }
  // A layout of an element costs about its children and its depth.
  bool Spend(size_t work) {
    spent_ += static_cast<int64_t>(work);
    return spent_ <= kMaxLayoutWork;
  }
  static constexpr int64_t kMaxLayoutWork = 1000000;

 private:
  int64_t spent_ = 0;
};

namespace {
// --- table grids ------------------------------------------------------------
// litehtml makes each table a grid of its rows times its widest row (cells,
// their spans and the places spanned from rows above), and places every cell
// by looking through the rows above it: a few kilobytes of wide spans, or of
// rows under one wide row, ask for gigabytes and minutes. Before the grids are
// made, the page's tables are measured as litehtml will make them, outer ones
// first, against one budget for the page. A table past what is left has its
// spans cut to one; one still past it is laid out as blocks, its content kept.
// The tables of ordinary pages stay far inside the budget and are untouched.
constexpr int64_t kMaxGridCells = int64_t{1} << 18;
// Rows looked through: a report of 10,000 rows of three cells is about 1.5e8
// and stays a table (about a second to lay out).
constexpr int64_t kMaxGridWork = int64_t{1} << 30;

struct TGridCost {
  int64_t Cells = 0;
  int64_t Work = 0;
};

// A span as litehtml reads it.
int64_t SpanOf(const litehtml::element::ptr& cell, const char* name) {
  return static_cast<int>(std::strtol(cell->get_attr(name, "1"), nullptr, 10));
}

// What the grid of table costs, found with litehtml's own walk over rows and
// cells; false as soon as it is past left.
bool MeasureGrid(const litehtml::element::ptr& table, bool singleSpans, const TGridCost& left, TGridCost& cost) {
  litehtml::go_inside_table inside;
  litehtml::table_rows_selector rows;
  litehtml::table_cells_selector cells;
  litehtml::elements_iterator rowAt(table, &inside, &rows);
  std::vector<int64_t> spannedTo;  // by column: the last row a cell above reaches
  int64_t r = 0, width = 0, work = 0;
  for (auto row = rowAt.next(false); row; row = rowAt.next(false), ++r) {
    litehtml::elements_iterator cellAt(row, &inside, &cells);
    int64_t column = 0;
    for (auto cell = cellAt.next(); cell; cell = cellAt.next(false)) {
      work += r;
      for (; column < static_cast<int64_t>(spannedTo.size()) && spannedTo[column] >= r; ++column) work += r;
      int64_t colspan = singleSpans ? 1 : std::max<int64_t>(1, SpanOf(cell, "colspan"));
      int64_t rowspan = singleSpans ? 1 : SpanOf(cell, "rowspan");
      if (rowspan > 1) {
        if (static_cast<int64_t>(spannedTo.size()) <= column) spannedTo.resize(column + 1, -1);
        spannedTo[column] = std::max(spannedTo[column], r + rowspan - 1);
      }
      column += colspan;
      if (column > left.Cells || work > left.Work) return false;
    }
    width = std::max(width, column);
    if ((r + 1) * width > left.Cells) return false;
  }
  cost = {r * width, work};
  return true;
}

void CutSpans(const litehtml::element::ptr& table) {
  litehtml::go_inside_table inside;
  litehtml::table_rows_selector rows;
  litehtml::table_cells_selector cells;
  litehtml::elements_iterator rowAt(table, &inside, &rows);
  for (auto row = rowAt.next(false); row; row = rowAt.next(false)) {
    litehtml::elements_iterator cellAt(row, &inside, &cells);
    for (auto cell = cellAt.next(); cell; cell = cellAt.next(false)) {
      cell->set_attr("colspan", "1");
      cell->set_attr("rowspan", "1");
    }
  }
}

// litehtml keeps an element's display to itself once its style is read.
struct TDisplayOf : litehtml::html_tag {
  static litehtml::style_display litehtml::html_tag::*Member() { return &TDisplayOf::m_display; }
};

bool IsTable(litehtml::style_display d) {
  return d == litehtml::display_table || d == litehtml::display_inline_table;
}

// The table and its parts as blocks; tables inside keep their own layout.
void LayOutAsBlocks(const litehtml::element::ptr& table) {
  std::vector<litehtml::element::ptr> parts{table};
  while (!parts.empty()) {
    litehtml::element::ptr e = std::move(parts.back());
    parts.pop_back();
    auto* tag = dynamic_cast<litehtml::html_tag*>(e.get());
    if (!tag) continue;
    tag->*TDisplayOf::Member() = litehtml::display_block;
    for (size_t i = 0; i < e->get_children_count(); ++i) {
      litehtml::element::ptr child = e->get_child(static_cast<int>(i));
      switch (child->get_display()) {
        case litehtml::display_table_row_group: case litehtml::display_table_header_group:
        case litehtml::display_table_footer_group: case litehtml::display_table_row:
        case litehtml::display_table_cell: case litehtml::display_table_caption:
        case litehtml::display_table_column: case litehtml::display_table_column_group:
          parts.push_back(std::move(child));
          break;
        default:
          break;
      }
    }
  }
}

void BoundTableGrids(const litehtml::element::ptr& root) {
  TGridCost left{kMaxGridCells, kMaxGridWork};
  std::vector<litehtml::element::ptr> pending{root};
  while (!pending.empty()) {
    litehtml::element::ptr e = std::move(pending.back());
    pending.pop_back();
    if (IsTable(e->get_display()) && dynamic_cast<litehtml::html_tag*>(e.get())) {
      TGridCost cost;
      if (MeasureGrid(e, false, left, cost)) {
      } else if (MeasureGrid(e, true, left, cost)) {
        CutSpans(e);
      } else {
        LayOutAsBlocks(e);
        cost = {};
      }
      left.Cells -= cost.Cells;
      left.Work -= cost.Work;
    }
    for (size_t i = e->get_children_count(); i-- > 0;) pending.push_back(e->get_child(static_cast<int>(i)));
  }
}
}  // namespace

template <class Base>
class TBudgeted : public Base {
 public:
  TBudgeted(const std::shared_ptr<litehtml::document>& doc, TLayoutBudget& budget) : Base(doc), budget_(budget) {}
  // The root's initialisation makes the tables' grids, below it.
  void init() override {
    if (!this->parent()) BoundTableGrids(this->shared_from_this());
    Base::init();
  }
  int render(int x, int y, int max_width, bool second_pass = false) override {
    // litehtml asks the ancestors for inherited styles and floats: the depth counts too.
    size_t depth = 0;
    for (auto p = this->parent(); p && depth < kMaxNesting; p = p->parent()) ++depth;
    size_t work = 1 + this->get_children_count() + depth;
    // A table's layout goes over every place of its grid, spanned ones too.
    if (IsTable(this->get_display()) && this->m_grid)
      work += static_cast<size_t>(this->m_grid->rows_count()) * static_cast<size_t>(this->m_grid->cols_count());
    if (budget_.Spend(work)) return Base::render(x, y, max_width, second_pass);
    this->m_pos.x = x;
    this->m_pos.y = y;
    this->m_pos.width = 0;
    this->m_pos.height = 0;
    return 0;
  }

 private:
  TLayoutBudget& budget_;
};

// A table cell whose spans stay within what browsers allow: a page that asks
// for millions of columns would otherwise hold the layout for minutes.
class TBoundedCell final : public TBudgeted<litehtml::el_td> {
 public:
  using TBudgeted::TBudgeted;
  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
    if (name && val && (!strcasecmp(name, "colspan") || !strcasecmp(name, "rowspan"))) {
      // Text without a number reads as 0 and becomes 1; "5000" becomes 1000. A number too large
      // for long is returned as the largest long and is clamped as well.
      long n = std::strtol(val, nullptr, 10);
      std::string bounded = std::to_string(std::clamp<long>(n, 1, kMaxSpan));
      el_td::set_attr(name, bounded.c_str());
      return;
    }
    el_td::set_attr(name, val);
  }
  static constexpr long kMaxSpan = 1000;
};

// An input, select, text area or button: a control of the class library
// placed where the layout puts this element.
class TFormElement final : public litehtml::html_tag {
 public:
  TFormElement(const std::shared_ptr<litehtml::document>& doc, THtmlPage* page) : html_tag(doc), page_(page) {}

  // Tells the layout that this is a box of a given size, like an image, not a container of text.
  bool is_replaced() const override { return true; }
  int render(int x, int y, int max_width, bool second_pass = false) override;
  // Draws nothing, since the control is a child of the view and paints itself.
  void draw(litehtml::uint_ptr, int, int, const litehtml::position*) override {}

  // Null until the first layout, and for good in a hidden field. The view is the control's owner;
  // the page frees it early through DropControls.
  vcl::TControl* Control = nullptr;
  int Width = 0;
  int Height = 0;
  // Set on the first attempt even when no control results, so repeated layouts do not try again.
  bool Made = false;

 private:
  THtmlPage* page_;
};

// A radio button of a page: its group is its form and name, not its parent
// (every field of a page has the same parent).
class THtmlRadio final : public vcl::TRadioButton {
 public:
  THtmlRadio(vcl::TComponent* AOwner, THtmlPage& page, const TFormElement& element)
      : vcl::TRadioButton(AOwner), page_(page), element_(element) {}
  void SetChecked(bool on) override;
  void Uncheck() { vcl::TButtonControl::SetChecked(false); }

 private:
  THtmlPage& page_;
  const TFormElement& element_;
};

// Pictures of one page fetched on a thread of their own, one after another,
// so that a slow server never holds the window; each arrives on the GUI
// thread through its message queue. The page lets go of it when it loads
// another page or goes: what is still under way is then dropped.
class TPictureFetcher {
 public:
  using TArrived = std::function<void(const std::string& address, std::string bytes)>;
  TPictureFetcher(std::chrono::steady_clock::time_point deadline, TArrived arrived)
      : state_(std::make_shared<State>()) {
    state_->deadline = deadline;
    state_->arrived = std::move(arrived);
  }
  ~TPictureFetcher() {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->cancelled = true;
      state_->queue.clear();
    }
    state_->wake.notify_all();
    // A fetch under way ends within its own time-outs; nobody waits for it.
    if (worker_.joinable()) worker_.detach();
  }
  void Fetch(const std::string& address) {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->queue.push_back(address);
    }
    state_->wake.notify_all();
    if (!worker_.joinable()) worker_ = std::thread([state = state_] { Run(state); });
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> queue;
    bool cancelled = false;
    std::chrono::steady_clock::time_point deadline;
    TArrived arrived;
  };
  static void Run(std::shared_ptr<State> state) {
    for (;;) {
      std::string address;
      {
        std::unique_lock<std::mutex> hold(state->lock);
        state->wake.wait_for(hold, std::chrono::seconds(5),
                             [&] { return state->cancelled || !state->queue.empty(); });
        if (state->cancelled || state->queue.empty()) return;
        address = std::move(state->queue.front());
        state->queue.pop_front();
      }
      std::string bytes = web::Fetch(address, kMaxImageBytes, state->deadline);
      vcl::PostMessageProc([state, address, bytes = std::move(bytes)]() mutable {
        // Read on the GUI thread, where the page is cancelled: no race with it.
        bool cancelled;
        {
          std::lock_guard<std::mutex> hold(state->lock);
          cancelled = state->cancelled;
        }
        if (!cancelled) state->arrived(address, std::move(bytes));
      });
    }
  }
  std::shared_ptr<State> state_;
  std::thread worker_;
};

// A picture; one that did not load shows its alt text in its frame, as
// browsers draw it (a box the size of the text when the page gives none).
class TAltImage final : public litehtml::el_image {
 public:
  TAltImage(const std::shared_ptr<litehtml::document>& doc, THtmlPage* page) : el_image(doc), page_(page) {}
  int render(int x, int y, int max_width, bool second_pass = false) override;
  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

 private:
  // The alt text of a picture that is not there, or "".
  std::string MissingAlt() const;
  static void UseAltFont(vcl::TCanvas& cv) {
    cv.Font().SetName("Arial");
    cv.Font().SetHeight(-13);
    cv.Font().SetColor(vcl::TColor(0x404040));
  }
  THtmlPage* page_;
};

// The document container of one page.
class THtmlPage final : public litehtml::document_container {
 public:
  friend class TAltImage;
  explicit THtmlPage(THtmlView& view) : view_(view) {}

  ~THtmlPage() {
    fetcher_.reset();
    DropControls();
  }

  void Load(const std::string& utf8) {
    deadline_ = std::chrono::steady_clock::now() + kFetchBudget;
    waitUntil_ = std::chrono::steady_clock::now() + kWaitForPictures;
    fetcher_.reset();
    images_.clear();
    DropControls();
    document_.reset();
    document_ = litehtml::document::createFromString(BoundedPage(utf8).c_str(), this, &SharedContext());
  }
  litehtml::document* Document() const { return document_.get(); }
  void Draw(vcl::TCanvas& canvas, int x, int y, const litehtml::position& clip) {
    if (!document_) return;
    canvas_ = &canvas;
    document_->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), x, y, &clip);
    canvas_ = nullptr;
  }

  // --- fonts and text ---
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    auto font = std::make_unique<TPageFont>();
    std::string face = faceName ? faceName : "";
    // The first family of a list, unquoted; the generic ones map to our faces.
    face = face.substr(0, face.find(','));
    // Quotes are removed before the blanks are trimmed, so blanks inside the quotes go too. The
    // list 'Courier New', monospace ends as Courier New.
    face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
    face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
    while (!face.empty() && face.front() == ' ') face.erase(face.begin());
    while (!face.empty() && face.back() == ' ') face.pop_back();
    if (face == "monospace")
      face = "Courier New";
    else if (face.empty() || face == "sans-serif" || face == "serif")
      face = "Arial";
    font->Font.SetName(text::Utf8ToAnsi(face));
    // A negative height asks for the character height without internal leading, which is how a CSS
    // font size is meant. The clamp keeps absurd sizes from the page away from the font system.
    font->Font.SetHeight(-std::clamp(size, 1, 400));
    vcl::TFontStyles style;
    // CSS weights run from 100 to 900; from 600 on the bold face is used, below that the regular
    // one.
    if (weight >= 600) style.Include(vcl::fsBold);
    if (italic == litehtml::fontStyleItalic) style.Include(vcl::fsItalic);
    if (decoration & litehtml::font_decoration_underline) style.Include(vcl::fsUnderline);
    if (decoration & litehtml::font_decoration_linethrough) style.Include(vcl::fsStrikeOut);
    font->Font.SetStyle(style);
    vcl::TCanvas& cv = Measure().Canvas();
    cv.Font().Assign(font->Font);
    gdi::TFontMetrics m;
    cv.TextHeight("x");
    if (gdi::GetTextMetrics(cv.Handle(), &m)) {
      font->Ascent = m.Ascent;
      font->Descent = m.Descent;
      font->Height = m.Height;
    } else {
      font->Height = cv.TextHeight("Hg");
      // Without metrics the ascent is estimated at four fifths: a height of 20 gives 16 above the
      // baseline and 4 below. Taking the descent as the rest keeps the sum exact.
      font->Ascent = font->Height * 4 / 5;
      font->Descent = font->Height - font->Ascent;
    }
    if (fm) {
      fm->ascent = font->Ascent;
      fm->descent = font->Descent;
      fm->height = font->Height;
      // Half the ascent stands in for the height of a lowercase x, and is never 0.
      fm->x_height = std::max(1, font->Ascent / 2);
      // Spaces are usually skipped when drawing. In underlined text they must be drawn, or the
      // line would break between words.
      fm->draw_spaces = (decoration & litehtml::font_decoration_underline) != 0;
    }
    // Ownership passes to litehtml here and ends in delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(font.release());
  }

  void delete_font(litehtml::uint_ptr hFont) override { delete reinterpret_cast<TPageFont*>(hFont); }

  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override {
    auto* font = reinterpret_cast<TPageFont*>(hFont);
    if (!font || !text) return 0;
    vcl::TCanvas& cv = Measure().Canvas();
    // Measures with the same font object and the same converted text that draw_text uses. If the
    // two differed, words would overlap or drift apart.
    cv.Font().Assign(font->Font);
    return cv.TextWidth(text::Utf8ToAnsi(text));
  }

  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override {
    auto* font = reinterpret_cast<TPageFont*>(hFont);
    auto* cv = reinterpret_cast<vcl::TCanvas*>(hdc);
    if (!font || !cv || !text) return;
    cv->Font().Assign(font->Font);
    cv->Font().SetColor(ColorOf(color));
    cv->Brush().SetStyle(vcl::bsClear);
    cv->TextOut(Near(pos.x), Near(pos.y), text::Utf8ToAnsi(text));
  }

  // At 96 pixels to the inch a point is 4/3 of a pixel: 12 pt gives 16.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Arial"; }

  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    auto* cv = reinterpret_cast<vcl::TCanvas*>(hdc);
    if (!cv) return;
    vcl::TRect r = RectOf(marker.pos);
    cv->Brush().SetStyle(vcl::bsSolid);
    cv->Brush().SetColor(ColorOf(marker.color));
    cv->Pen().SetColor(ColorOf(marker.color));
    switch (marker.marker_type) {
      case litehtml::list_style_type_circle:
        // Only the outline is drawn for a circle; the default case keeps the solid brush and gives
        // a filled disc.
        cv->Brush().SetStyle(vcl::bsClear);
        cv->Ellipse(r);
        break;
      case litehtml::list_style_type_square:
        cv->FillRect(r);
        break;
      default:
        cv->Ellipse(r);
        break;
    }
  }

  // --- images ---
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
    // Called for its side effect: the picture lands in the cache, where get_image_size and
    // draw_background find it.
    Image(src, baseurl);
  }

  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
    vcl::TBitmap* image = Image(src, baseurl);
    // A picture that could not be loaded counts as 0 by 0, so only sizes given by the page can
    // reserve room for it.
    sz.width = image ? image->Width() : 0;
    sz.height = image ? image->Height() : 0;
  }

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    auto* cv = reinterpret_cast<vcl::TCanvas*>(hdc);
    if (!cv) return;
    if (bg.color.alpha > 0) {
      cv->Brush().SetStyle(vcl::bsSolid);
      cv->Brush().SetColor(ColorOf(bg.color));
      cv->FillRect(RectOf(bg.clip_box));
    }
    if (bg.image.empty()) return;
    vcl::TBitmap* image = Image(bg.image.c_str(), bg.baseurl.c_str());
    if (!image) {
      // A picture that did not load: its box, as browsers draw it.
      cv->Brush().SetStyle(vcl::bsSolid);
      cv->Brush().SetColor(vcl::TColor(0xC0C0C0));
      cv->FrameRect(RectOf(bg.border_box));
      return;
    }
    vcl::TRect dest{Near(bg.position_x), Near(bg.position_y), Near(int64_t{bg.position_x} + bg.image_size.width),
                    Near(int64_t{bg.position_y} + bg.image_size.height)};
    if (dest.Width() == image->Width() && dest.Height() == image->Height())
      cv->Draw(dest.Left, dest.Top, *image);
    else if (dest.Width() > 0 && dest.Height() > 0)
      cv->StretchDraw(dest, *image);
  }

  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
    auto* cv = reinterpret_cast<vcl::TCanvas*>(hdc);
    if (!cv) return;
    cv->Brush().SetStyle(vcl::bsSolid);
    auto side = [&](const litehtml::border& border, vcl::TRect r) {
      if (border.width <= 0 || border.style == litehtml::border_style_none ||
          border.style == litehtml::border_style_hidden)
        return;
      cv->Brush().SetColor(ColorOf(border.color));
      cv->FillRect(r);
    };
    vcl::TRect box = RectOf(p);
    int l = box.Left, t = box.Top, r = box.Right, bo = box.Bottom;
    side(b.top, {l, t, r, Near(int64_t{t} + b.top.width)});
    side(b.bottom, {l, Near(int64_t{bo} - b.bottom.width), r, bo});
    side(b.left, {l, t, Near(int64_t{l} + b.left.width), bo});
    side(b.right, {Near(int64_t{r} - b.right.width), t, r, bo});
  }

  // --- the page's surroundings ---
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t* base_url) override {
    if (base_url) view_.baseUrl_ = view_.Resolve(base_url);
  }
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
    if (url && view_.OnLink) clickedLinks_.push_back(view_.Resolve(url));
  }
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_uppercase)
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_lowercase)
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    std::string address = view_.Resolve(url);
    text = Fetch(address, kMaxStyleBytes, deadline_);
    baseurl = address;
  }
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, view_.ClientWidth(), view_.ClientHeight());
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>& doc) override {
    std::string name = tag ? tag : "";
    if (name == "td" || name == "th") return std::make_shared<TBoundedCell>(doc, budget_);
    if (name == "img") return std::make_shared<TAltImage>(doc, this);
    if (name != "input" && name != "select" && name != "textarea" && name != "button") return BudgetedElement(name, doc);
    if (fields_.size() >= kMaxFields) return nullptr;
    auto element = std::make_shared<TFormElement>(doc, this);
    fields_.push_back(element);
    return element;
  }

  // Every element of the kinds litehtml makes counts against the budget;
  // those of its own kinds that cannot be derived from (list items, pictures,
  // line breaks, the head's elements) are left to it.
  std::shared_ptr<litehtml::element> BudgetedElement(const std::string& name,
                                                     const std::shared_ptr<litehtml::document>& doc) {
    if (name == "a") return std::make_shared<TBudgeted<litehtml::el_anchor>>(doc, budget_);
    if (name == "body") return std::make_shared<TBudgeted<litehtml::el_body>>(doc, budget_);
    if (name == "div") return std::make_shared<TBudgeted<litehtml::el_div>>(doc, budget_);
    if (name == "font") return std::make_shared<TBudgeted<litehtml::el_font>>(doc, budget_);
    if (name == "p") return std::make_shared<TBudgeted<litehtml::el_para>>(doc, budget_);
    if (name == "table") return std::make_shared<TBudgeted<litehtml::el_table>>(doc, budget_);
    if (name == "tr") return std::make_shared<TBudgeted<litehtml::el_tr>>(doc, budget_);
    for (const char* own : {"li", "img", "br", "base", "link", "script", "style", "title"})
      if (name == own) return nullptr;
    return std::make_shared<TBudgeted<litehtml::html_tag>>(doc, budget_);
  }
  TLayoutBudget& Budget() { return budget_; }

  // Makes the element's control at its first layout, when its attributes and children are there.
  void MakeControl(TFormElement& e);
  // The fields of the button's form back to what the page wrote.
  void Reset(TFormElement& button);
  // Radio buttons make one choice per form and name, wherever they stand.
  void UncheckOtherRadios(const TFormElement& chosen);
  // Moves every control to where the layout put its element.
  void PlaceControls();
  // A GET submission of the form that holds the button: action?name=value&...
  void Submit(TFormElement& button);
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = view_.ClientWidth();
    media.height = view_.ClientHeight();
    media.device_width = vcl::Screen()->Width();
    media.device_height = vcl::Screen()->Height();
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "ru";
    culture = "";
  }

  // Links clicked since the last call, in order.
  std::vector<std::string> TakeLinks() { return std::exchange(clickedLinks_, {}); }

 private:
  vcl::TBitmap* Image(const char* src, const char* base) {
    if (!src || !*src) return nullptr;
    std::string address = base && *base ? view_.Resolve(src) : view_.Resolve(src);
    auto it = images_.find(address);
    if (it != images_.end()) return it->second.get();
    if (images_.size() >= kMaxImages) return nullptr;
    // Pictures that come at once are waited for; the rest, and any that did
    // not come in that time, arrive later.
    if (IsHttp(address) && std::chrono::steady_clock::now() < waitUntil_) {
      std::string bytes = Fetch(address, kMaxImageBytes, std::min(deadline_, waitUntil_));
      if (!bytes.empty()) {
        auto image = DecodeImage(bytes);
        vcl::TBitmap* raw = image.get();
        images_.emplace(address, std::move(image));
        return raw;
      }
    }
    if (IsHttp(address)) {
      if (!fetcher_)
        fetcher_ = std::make_unique<TPictureFetcher>(
            deadline_, [this](const std::string& a, std::string bytes) { PictureArrived(a, bytes); });
      images_.emplace(address, nullptr);  // under way
      fetcher_->Fetch(address);
      return nullptr;
    }
    auto image = DecodeImage(Fetch(address, kMaxImageBytes, deadline_));
    vcl::TBitmap* raw = image.get();
    images_.emplace(address, std::move(image));
    return raw;
  }

  void DropControls() {
    for (auto& f : fields_)
      if (f->Control) {
        // A control clicked right now goes once its click has returned.
        f->Control->Free();
        f->Control = nullptr;
      }
    fields_.clear();
  }

  // A picture that came: the page is laid out again around it.
  void PictureArrived(const std::string& address, const std::string& bytes) {
    auto it = images_.find(address);
    if (it == images_.end() || it->second) return;
    it->second = DecodeImage(bytes);
    if (!it->second) return;
    view_.laidOutWidth_ = -1;
    view_.Invalidate();
  }

  static constexpr size_t kMaxFields = 2048;
  // How long a page load waits for its pictures before it shows without them.
  static constexpr std::chrono::milliseconds kWaitForPictures{250};
  TLayoutBudget budget_;
  static constexpr std::chrono::seconds kFetchBudget{20};
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point waitUntil_;
  std::unique_ptr<TPictureFetcher> fetcher_;
  THtmlView& view_;
  std::vector<std::shared_ptr<TFormElement>> fields_;
  std::shared_ptr<litehtml::document> document_;
  std::map<std::string, std::unique_ptr<vcl::TBitmap>> images_;
  std::vector<std::string> clickedLinks_;
  vcl::TCanvas* canvas_ = nullptr;
};

namespace {
// The default applies only when the attribute is absent; one that is present but empty stays
// empty.
std::string AttrOf(const litehtml::element& e, const char* name, const char* def = "") {
  const char* v = e.get_attr(name);
  return v ? v : def;
}

std::string TextOfElement(litehtml::element& e) {
  litehtml::tstring text;
  e.get_text(text);
  return text;
}

// The bytes of a Windows-1251 text as a query takes them: unreserved characters
// stand, every other byte is %XX.
std::string QueryEscape(const AnsiString& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The limit of 128 keeps isalnum from accepting national letters in some locale. A space gives
    // %20, and the byte 0xE0 gives %E0.
    if ((c < 128 && std::isalnum(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::shared_ptr<litehtml::element> FormOf(litehtml::element& e) {
  // Walks up to the nearest enclosing form, so the field may sit in tables or other elements
  // inside it.
  for (auto p = e.parent(); p; p = p->parent())
    if (p->get_tagName() && std::string(p->get_tagName()) == "form") return p;
  return nullptr;
}

int AttrInt(const litehtml::element& e, const char* name, int def, int lo, int hi) {
  std::string v = AttrOf(e, name);
  // Text that does not start with a digit, such as "-5" or "wide", falls back to the default.
  if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0]))) return def;
  // Six characters at most are read, which keeps atoi within int: a longer number is cut to
  // something still large and then clamped to hi.
  return std::clamp(std::atoi(v.substr(0, 6).c_str()), lo, hi);
}
}  // namespace

std::string TAltImage::MissingAlt() const {
  const char* alt = get_attr("alt");
  if (!alt || !*alt || page_->Image(get_attr("src"), nullptr)) return {};
  return alt;
}

int TAltImage::render(int x, int y, int max_width, bool second_pass) {
  int width = el_image::render(x, y, max_width, second_pass);
  std::string alt = MissingAlt();
  if (alt.empty() || (m_pos.width > 0 && m_pos.height > 0)) return width;
  vcl::TCanvas& cv = Measure().Canvas();
  UseAltFont(cv);
  AnsiString text = text::Utf8ToAnsi(alt);
  m_pos.width = std::min(cv.TextWidth(text) + 8, std::max(8, max_width));
  m_pos.height = cv.TextHeight(text) + 6;
  return m_pos.width + content_margins_left() + content_margins_right();
}

void TAltImage::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
  el_image::draw(hdc, x, y, clip);
  auto* cv = reinterpret_cast<vcl::TCanvas*>(hdc);
  std::string alt = MissingAlt();
  if (!cv || alt.empty()) return;
  vcl::TRect box{m_pos.x + x, m_pos.y + y, m_pos.x + x + m_pos.width, m_pos.y + y + m_pos.height};
  cv->Brush().SetStyle(vcl::bsSolid);
  cv->Brush().SetColor(vcl::TColor(0xC0C0C0));
  cv->FrameRect(box);
  cv->Brush().SetStyle(vcl::bsClear);
  UseAltFont(*cv);
  cv->TextRect({box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1}, box.Left + 4, box.Top + 3,
               text::Utf8ToAnsi(alt));
}

void THtmlRadio::SetChecked(bool on) {
  vcl::TButtonControl::SetChecked(on);
  if (on) page_.UncheckOtherRadios(element_);
}

int TFormElement::render(int x, int y, int max_width, bool) {
  calc_outlines(max_width);
  m_pos.move_to(x, y);
  if (!Made) page_->MakeControl(*this);
  m_pos.width = Width;
  m_pos.height = Height;
  return Near(int64_t{m_pos.width} + m_margins.left + m_padding.left + m_borders.left + m_margins.right +
              m_padding.right + m_borders.right);
}

void THtmlPage::MakeControl(TFormElement& e) {
  e.Made = true;
  std::string tag = e.get_tagName() ? e.get_tagName() : "";
  std::string type = AttrOf(e, "type", tag == "button" ? "submit" : "text");
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  AnsiString value = text::Utf8ToAnsi(AttrOf(e, "value"));
  if (tag == "input" && type == "hidden") return;
  if (tag == "select") {
    auto* box = vcl::NewComponent<vcl::TComboBox>(&view_);
    box->SetStyle(vcl::csDropDownList);
    int selected = 0;
    for (size_t i = 0; i < e.get_children_count(); ++i) {
      auto child = e.get_child(static_cast<int>(i));
      if (!child || !child->get_tagName() || std::string(child->get_tagName()) != "option") continue;
      if (child->get_attr("selected")) selected = box->Items().Count();
      box->Items().Add(text::Utf8ToAnsi(TextOfElement(*child)));
    }
    if (box->Items().Count() > 0) box->SetItemIndex(selected);
    e.Control = box;
    e.Width = 150;
    e.Height = 21;
  } else if (tag == "textarea") {
    auto* memo = vcl::NewComponent<vcl::TMemo>(&view_);
    memo->Lines().SetText(text::Utf8ToAnsi(TextOfElement(e)));
    e.Control = memo;
    e.Width = AttrInt(e, "cols", 20, 1, 500) * 8 + 8;
    e.Height = AttrInt(e, "rows", 2, 1, 200) * 16 + 8;
  } else if (type == "submit" || type == "button" || type == "reset") {
    auto* button = vcl::NewComponent<vcl::TButton>(&view_);
    AnsiString caption = tag == "button" ? text::Utf8ToAnsi(TextOfElement(e)) : value;
    if (caption.empty()) caption = "Submit";
    button->SetCaption(caption);
    vcl::TCanvas& cv = Measure().Canvas();
    cv.Font().Assign(button->Font());
    e.Width = std::max(75, cv.TextWidth(caption) + 16);
    e.Height = 25;
    if (type == "submit") button->OnClick = [this, &e](vcl::TObject*) { Submit(e); };
    if (type == "reset") button->OnClick = [this, &e](vcl::TObject*) { Reset(e); };
    e.Control = button;
  } else if (type == "image") {
    // A picture that submits: shown as a button captioned with its alt text.
    auto* button = vcl::NewComponent<vcl::TButton>(&view_);
    AnsiString caption = text::Utf8ToAnsi(AttrOf(e, "alt", "Submit"));
    button->SetCaption(caption);
    vcl::TCanvas& cv = Measure().Canvas();
    cv.Font().Assign(button->Font());
    e.Width = AttrInt(e, "width", std::max(75, cv.TextWidth(caption) + 16), 1, 2000);
    e.Height = AttrInt(e, "height", 25, 1, 2000);
    button->OnClick = [this, &e](vcl::TObject*) { Submit(e); };
    e.Control = button;
  } else if (type == "radio") {
    auto* radio = vcl::NewComponent<THtmlRadio>(&view_, *this, e);
    radio->SetChecked(e.get_attr("checked") != nullptr);
    e.Control = radio;
    e.Width = 16;
    e.Height = 16;
  } else if (type == "checkbox") {
    auto* box = vcl::NewComponent<vcl::TCheckBox>(&view_);
    box->SetChecked(e.get_attr("checked") != nullptr);
    e.Control = box;
    e.Width = 16;
    e.Height = 16;
  } else {
    auto* edit = vcl::NewComponent<vcl::TEdit>(&view_);
    edit->SetText(value);
    if (type == "password") edit->SetPasswordChar('*');
    e.Control = edit;
    e.Width = AttrInt(e, "size", 20, 1, 500) * 7 + 8;
    e.Height = 21;
  }
  e.Control->SetParent(&view_);
  e.Control->SetBounds(-e.Width - 10, 0, e.Width, e.Height);
}

void THtmlPage::PlaceControls() {
  for (auto& f : fields_) {
    if (!f->Control) continue;
    litehtml::position p = f->get_placement();
    int left = Near(p.x), top = Near(int64_t{p.y} - view_.ScrollTop());
    vcl::TRect want{left, top, left + f->Width, top + f->Height};
    if (f->Control->BoundsRect() != want) f->Control->SetBoundsRect(want);
  }
}

void THtmlPage::Submit(TFormElement& button) {
  auto form = FormOf(button);
  if (!form) return;
  std::string query;
  auto add = [&](const std::string& name, const AnsiString& value) {
    if (name.empty()) return;
    if (!query.empty()) query += '&';
    query += QueryEscape(text::Utf8ToAnsi(name)) + "=" + QueryEscape(value);
  };
  for (auto& f : fields_) {
    if (FormOf(*f) != form) continue;
    std::string name = AttrOf(*f, "name");
    AnsiString attrValue = text::Utf8ToAnsi(AttrOf(*f, "value"));
    if (!f->Control) {
      add(name, attrValue);  // a hidden field
    } else if (auto* edit = dynamic_cast<vcl::TEdit*>(f->Control)) {
      add(name, edit->Text());
    } else if (auto* memo = dynamic_cast<vcl::TMemo*>(f->Control)) {
      // The lines joined as a browser sends them, without a break after the last.
      AnsiString lines = memo->Lines().Text();
      while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
      add(name, lines);
    } else if (auto* box = dynamic_cast<vcl::TComboBox*>(f->Control)) {
      int i = box->ItemIndex();
      if (i >= 0 && i < box->Items().Count()) add(name, box->Items().Strings(i));
    } else if (auto* check = dynamic_cast<vcl::TCheckBox*>(f->Control)) {
      if (check->Checked()) add(name, attrValue.empty() ? AnsiString("on") : attrValue);
    } else if (auto* radio = dynamic_cast<vcl::TRadioButton*>(f->Control)) {
      if (radio->Checked()) add(name, attrValue.empty() ? AnsiString("on") : attrValue);
    } else if (f.get() == &button) {
      add(name, attrValue);  // only the button that submitted
    }
  }
  std::string action = view_.Resolve(AttrOf(*form, "action"));
  std::string method = AttrOf(*form, "method", "get");
  for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (method == "post") {
    if (view_.OnPost) view_.OnPost(action, query);
    return;
  }
  // A GET submission replaces the action's own query.
  action = action.substr(0, action.find('?'));
  if (view_.OnLink) view_.OnLink(action + "?" + query);
}

void THtmlPage::Reset(TFormElement& button) {
  auto form = FormOf(button);
  if (!form) return;
  for (auto& f : fields_) {
    if (FormOf(*f) != form || !f->Control) continue;
    AnsiString value = text::Utf8ToAnsi(AttrOf(*f, "value"));
    if (auto* edit = dynamic_cast<vcl::TEdit*>(f->Control)) {
      edit->SetText(value);
    } else if (auto* memo = dynamic_cast<vcl::TMemo*>(f->Control)) {
      memo->Lines().SetText(text::Utf8ToAnsi(TextOfElement(*f)));
    } else if (auto* check = dynamic_cast<vcl::TButtonControl*>(f->Control);
               check && (dynamic_cast<vcl::TCheckBox*>(check) || dynamic_cast<vcl::TRadioButton*>(check))) {
      check->SetChecked(f->get_attr("checked") != nullptr);
    } else if (auto* box = dynamic_cast<vcl::TComboBox*>(f->Control)) {
      int selected = 0, at = 0;
      for (size_t i = 0; i < f->get_children_count(); ++i) {
        auto child = f->get_child(static_cast<int>(i));
        if (!child || !child->get_tagName() || std::string(child->get_tagName()) != "option") continue;
        if (child->get_attr("selected")) selected = at;
        ++at;
      }
      if (box->Items().Count() > 0) box->SetItemIndex(selected);
    }
  }
}

void THtmlPage::UncheckOtherRadios(const TFormElement& chosen) {
  auto form = FormOf(const_cast<TFormElement&>(chosen));
  std::string name = AttrOf(chosen, "name");
  for (auto& f : fields_) {
    if (f.get() == &chosen || FormOf(*f) != form || AttrOf(*f, "name") != name) continue;
    if (auto* radio = dynamic_cast<THtmlRadio*>(f->Control)) radio->Uncheck();
  }
}

THtmlView::THtmlView(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner), page_(std::make_unique<THtmlPage>(*this)) {
  SetColor(vcl::clWhite);
}

// Defined here, where THtmlPage is complete, as the unique_ptr needs for deleting it.
THtmlView::~THtmlView() = default;

void THtmlView::SetPage(const std::string& utf8, const std::string& baseUrl) {
  // Set before Load, because addresses met during parsing are resolved against it.
  baseUrl_ = baseUrl;
  scrollTop_ = 0;
  // No real width is -1, so the next paint is sure to lay out the new page.
  laidOutWidth_ = -1;
  page_->Load(utf8);
  Invalidate();
}

int THtmlView::Layout(int width) {
  litehtml::document* doc = page_->Document();
  if (!doc) return 0;
  laidOutWidth_ = width;
  page_->Budget().Reset();
  doc->render(std::max(1, width));
  page_->PlaceControls();
  return PageHeight();
}

int THtmlView::PageHeight() const {
  litehtml::document* doc = page_->Document();
  return doc ? static_cast<int>(std::clamp<int64_t>(doc->height(), 0, kFar)) : 0;
}

void THtmlView::SetScrollTop(int y) {
  // With a page of 1000 pixels in a view of 300 the range is 0..700. A page shorter than the view
  // allows only 0.
  int most = std::max(0, PageHeight() - ClientHeight());
  y = std::clamp(y, 0, most);
  if (y == scrollTop_) return;
  scrollTop_ = y;
  page_->PlaceControls();
  Invalidate();
}

void THtmlView::PaintPage(vcl::TCanvas& canvas) {
  // Layout is put off until painting and repeated only when the width has changed.
  if (laidOutWidth_ != ClientWidth()) Layout(ClientWidth());
  litehtml::position clip(0, 0, ClientWidth(), ClientHeight());
  // The page is shifted up by the scroll offset, while the clip stays in view coordinates so that
  // parts out of sight can be skipped.
  page_->Draw(canvas, 0, -scrollTop_, clip);
}

void THtmlView::Paint() {
  vcl::TCanvas& cv = Canvas();
  cv.Brush().SetStyle(vcl::bsSolid);
  cv.Brush().SetColor(Color());
  cv.FillRect(ClientRect());
  // Painted between the background and the scroll bar, so the bar covers page content reaching
  // under it.
  PaintPage(cv);
  if (!Scrollable()) return;
  int x = ClientWidth() - kScrollBarWidth;
  cv.Brush().SetStyle(vcl::bsSolid);
  cv.Brush().SetColor(vcl::TColor(0xE8E8E8));
  cv.FillRect({x, 0, ClientWidth(), ClientHeight()});
  cv.Brush().SetColor(vcl::TColor(0xA0A0A0));
  cv.FillRect(ScrollThumb());
}

vcl::TRect THtmlView::ScrollThumb() const {
  int page = std::max(1, PageHeight());
  int track = ClientHeight();
  // The thumb's share of the track equals the visible share of the page: 300 of 1000 pixels give a
  // thumb of 90. The product is taken in 64 bits, and 12 pixels is the least that can still be
  // grabbed.
  int length = std::max(12, static_cast<int>(int64_t(track) * track / page));
  int room = std::max(0, page - track);
  // Maps the scroll range to the free part of the track. In that example, scrolled by 350 of 700,
  // the thumb starts at 350 * 210 / 700 = 105.
  int top = room > 0 ? static_cast<int>(int64_t(scrollTop_) * (track - length) / room) : 0;
  return {ClientWidth() - kScrollBarWidth + 2, top, ClientWidth() - 2, top + length};
}

bool THtmlView::DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos) {
  // The inherited handling comes first and can consume the wheel.
  if (vcl::TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!Scrollable()) return false;
  // 120 is one notch; finer wheels scroll in proportion.
  constexpr int kNotch = 120, kLinesPerNotch = 3, kLine = 20;
  // One notch moves three lines of 20 pixels, so 120 gives 60. A positive delta scrolls up, hence
  // the minus; 64 bits protect the product.
  SetScrollTop(scrollTop_ - static_cast<int>(static_cast<int64_t>(WheelDelta) * kLinesPerNotch * kLine / kNotch));
  return true;
}

void THtmlView::KeyDown(uint16_t& Key, vcl::TShiftState Shift) {
  vcl::TCustomControl::KeyDown(Key, Shift);
  // A page step leaves 20 pixels of the old view visible, and is at least one line in a very low
  // window.
  int line = 20, pageStep = std::max(line, ClientHeight() - line);
  switch (Key) {
    case vcl::VK_UP:
      SetScrollTop(scrollTop_ - line);
      break;
    case vcl::VK_DOWN:
      SetScrollTop(scrollTop_ + line);
      break;
    case vcl::VK_PRIOR:
      SetScrollTop(scrollTop_ - pageStep);
      break;
    case vcl::VK_NEXT:
    case vcl::VK_SPACE:
      SetScrollTop(scrollTop_ + pageStep);
      break;
    case vcl::VK_HOME:
      SetScrollTop(0);
      break;
    case vcl::VK_END:
      // Beyond the last valid offset on purpose; SetScrollTop clamps it to the end.
      SetScrollTop(PageHeight());
      break;
    default:
      return;
  }
  // A zero key marks it as used. Keys not handled here leave through the default case unchanged.
  Key = 0;
}

void THtmlView::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseMove(Shift, X, Y);
  // A negative dragFrom_ means that no drag is going on.
  if (dragFrom_ < 0) return;
  int track = ClientHeight();
  vcl::TRect thumb = ScrollThumb();
  int free = std::max(1, track - thumb.Height());
  int room = std::max(0, PageHeight() - track);
  // The inverse of the mapping in ScrollThumb: with a track of 300, a page of 1000 and a thumb of
  // 90, moving 21 pixels scrolls 21 * 700 / 210 = 70. The distance is counted from the press, so
  // rounding errors do not add up.
  SetScrollTop(dragTop_ + static_cast<int>(int64_t(Y - dragFrom_) * room / free));
}

void THtmlView::Resize() {
  vcl::TCustomControl::Resize();
  laidOutWidth_ = -1;
  // Looks idle but clamps again: a taller view lowers the largest offset allowed.
  SetScrollTop(scrollTop_);
  Invalidate();
}

void THtmlView::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseDown(Button, Shift, X, Y);
  if (CanFocus()) SetFocus();
  litehtml::document* doc = page_->Document();
  if (!doc || Button != vcl::mbLeft) return;
  // A press on the bar is handled entirely here and never reaches the page below it.
  if (Scrollable() && X >= ClientWidth() - kScrollBarWidth) {
    vcl::TRect thumb = ScrollThumb();
    int pageStep = std::max(20, ClientHeight() - 20);
    if (Y < thumb.Top) {
      SetScrollTop(scrollTop_ - pageStep);
    } else if (Y >= thumb.Bottom) {
      SetScrollTop(scrollTop_ + pageStep);
    } else {
      // Both the pointer and the offset at the press are kept, as MouseMove computes from this
      // fixed pair. The capture lets the drag go on outside the view.
      dragFrom_ = Y;
      dragTop_ = scrollTop_;
      SetMouseCapture(true);
    }
    return;
  }
  litehtml::position::vector redraw;
  // litehtml wants the point twice: in page coordinates, with the scroll offset added, and in the
  // view's own.
  doc->on_lbutton_down(X, Y + scrollTop_, X, Y, redraw);
}

void THtmlView::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseUp(Button, Shift, X, Y);
  // The release that ends a drag is not passed on, or it could act as a click on the page.
  if (dragFrom_ >= 0) {
    dragFrom_ = -1;
    SetMouseCapture(false);
    return;
  }
  litehtml::document* doc = page_->Document();
  if (!doc || Button != vcl::mbLeft) return;
  // A release over the bar belongs to no element, even if the press was on the page.
  if (Scrollable() && X >= ClientWidth() - kScrollBarWidth) return;
  litehtml::position::vector redraw;
  doc->on_lbutton_up(X, Y + scrollTop_, X, Y, redraw);
  // Followed once the page is done with the click: following may replace it.
  for (const std::string& url : page_->TakeLinks())
    if (OnLink) OnLink(url);
}

std::string THtmlView::Resolve(const std::string& url) const {
  // An empty address means the page itself, which is also what a form without an action submits
  // to.
  if (url.empty()) return baseUrl_;
  // An address with a scheme stands as it is (about:blank calls included).
  size_t colon = url.find(':');
  if (colon != std::string::npos && colon > 0 &&
      std::all_of(url.begin(), url.begin() + static_cast<long>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      }))
    return url;
  // Without an http base there is nothing to join to, so a relative address is returned as it is.
  if (!IsHttp(baseUrl_)) return url;
  // Searches past the two slashes after the scheme, so the slash found is the one that ends the
  // host.
  size_t hostEnd = baseUrl_.find('/', baseUrl_.find("//") + 2);
  std::string origin = hostEnd == std::string::npos ? baseUrl_ : baseUrl_.substr(0, hostEnd);
  // Tested before the single slash, which would match as well. Such an address names its own host
  // and takes only the scheme from the base.
  if (url.rfind("//", 0) == 0) return baseUrl_.substr(0, baseUrl_.find(':') + 1) + url;
  if (url.front() == '/') return origin + url;
  // Relative to the page's directory: c.png on a page at /a/b.html becomes /a/c.png.
  std::string dir = baseUrl_.substr(0, baseUrl_.rfind('/') + 1);
  // A base that is only a host has no slash after it, so the last slash found is the scheme's. The
  // directory is then the host's root.
  if (dir.size() <= origin.size()) dir = origin + "/";
  return dir + url;
}
}  // namespace web
