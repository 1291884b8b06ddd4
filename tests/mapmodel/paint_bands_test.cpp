// Painting a page in bands on several threads gives the pixels and drawn
// lists of the one-thread paint, and a pan that re-uses the previous content
// and paints only the exposed strips gives those of a full repaint.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/platform/gdi/RasterFixture.h"

using rastertest::Surface;

namespace {
// Both the view and the surfaces have this size, so one pixel of the view is one pixel of the
// bitmap.
constexpr int kW = 320, kH = 240;

// Pannable: everything whose pixels move with the map (no hatched selection,
// no marks laid along lines from where they enter the view); Plain: shapes and
// lines alone, whose extents are known at any scale.
enum class TKind { Shapes, Lines, Captions, Marks, Everything, Pannable, Plain };

// The scale is in percent: at 40 the view of 320 x 240 pixels spans 800 x 600 map units, at 250
// only 128 x 96.
struct TPageCase {
  const char* name;
  TKind kind;
  int32_t scale;
};

// Builds a document with one page whose contents follow from the kind alone, since the generator
// starts from a fixed seed. The page belongs to the document held here, so the builder must
// outlive every use of page().
class PageBuilder {
 public:
  explicit PageBuilder(TKind kind) : kind_(kind) {
    page_.SetView(nullptr, 0, 0, kW, kH);
    page_.GridStep = 50;
    page_.SelectionFrame = {40, 30, 300, 200};
    for (int l = 0; l < 3; ++l) page_.AddLayer();
    const bool all = kind == TKind::Everything, pan = kind == TKind::Pannable;
    const bool plain = kind == TKind::Plain;
    // Layers must exist before this point, as shapes go into layers 0 to 2. Lines come before
    // captions because AddCaptions puts its own lines on level 0 and makes that level only if
    // there is none yet.
    if (kind == TKind::Shapes || all || pan || plain) AddShapes(!pan && !plain);
    if (kind == TKind::Lines || all || pan || plain) AddLines();
    if (kind == TKind::Captions || all || pan) AddCaptions();
    if (kind == TKind::Marks || all || pan) AddMarks(!pan);
  }
  TMapPage& page() { return page_; }

 private:
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  TMapObject& New(int layer, int32_t type) {
    TMapObjects& l = *page_.GetLayer(layer);
    return *l.GetObject(l.Add(type));
  }

  // Filled and open shapes of every pen width, some far outside the view,
  // some selected, a cell area.
  void AddShapes(bool selected) {
    for (int i = 0; i < 300; ++i) {
      TMapObject& o = New(i % 3, otPolyline);
      const int cx = Rand(-200, 700), cy = Rand(-200, 500), r = Rand(3, 120);
      o.AddTop(cx - r, cy);
      // The third top's height is random within the radius, so the shapes are irregular, and every
      // fourth shape gets a fourth top. Centres reach from -200 to 700 across, so many shapes
      // cross the view's edges or miss it entirely.
      o.AddTop(cx, cy - r);
      o.AddTop(cx + r, cy + Rand(-r, r));
      if (i % 4 == 0) o.AddTop(cx, cy + r);
      if (i % 3 != 0) o.LineAttrs()[0] = uint8_t(Rand(1, 40));
      o.SetColor(Rand(0, 0xFFFFFF));
      o.Selected = selected && i % 17 == 0;
    }
    TMapObject& cells = New(1, otCells);
    cells.SetPosition(20, 150);
    cells.SetCellSize(12, 9);
    // The remainder scatters the filled cells: in the first row cells 0 and 3 are filled (0 and 21
    // % 5 = 1), cells 1 and 2 are not (2 and 4). An error of one row or column at a band's edge
    // would therefore show.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) cells.SetCell(x, y, (x * 7 + y * 3) % 5 < 2);
    cells.Width = 120;
    cells.Height = 90;
    cells.SetColor(0x3080F0);
  }

  void AddLines() {
    TMapCommLevels& levels = page_.GetLevels();
    for (int l = 0; l < 2; ++l) levels.GetLevel(levels.Add())->AutoLink = 0;
    for (int i = 0; i < 120; ++i) {
      TMapComms& level = *levels.GetLevel(i % 2);
      TMapComm& line = *level.GetComm(level.Add(0));
      line.Color = Rand(0, 0xFFFFFF);
      line.SetWidth(Rand(0, 30));
      const int x = Rand(-100, 600), y = Rand(-100, 400);
      line.AddNode(x, y);
      // The first stretch is nearly level, at most 10 units up or down, and so tends to run along
      // a band's edge; the second goes off in any direction. Widths up to 30 let a line reach into
      // a band that holds none of its nodes.
      line.AddNode(x + Rand(-150, 150), y + Rand(-10, 10));
      line.AddNode(x + Rand(-150, 150), y + Rand(-150, 150));
      line.Selected = i % 11 == 0;
    }
  }

  // Object captions at all angles, some kept at 100%; line captions.
  void AddCaptions() {
    for (int i = 0; i < 60; ++i) {
      TMapObject& o = New(i % 3, otPolyline);
      const int x = Rand(-50, 400), y = Rand(-50, 300);
      o.AddTop(x, y);
      o.AddTop(x + 30, y + 20);
      // Every fifth caption also carries bytes above 0x7F, so text outside ASCII is painted too.
      o.Values().SetValue(2, "Caption " + std::to_string(i) + (i % 5 == 0 ? " \xCF\xF0\xE8\xEC\xE5\xF0" : ""));
      // Eight steps of 450 make 3600, a full turn in tenths of a degree, so captions run level,
      // upright, slanted and upside down, and cross band edges at every one of those slants.
      o.CaptionAngle = (i % 8) * 450;
      o.CaptionX = Rand(-20, 40);
      o.CaptionY = Rand(-20, 40);
      o.CaptionSize = Rand(8, 30);
      o.ConstSize = i % 4 == 0;
      o.SetCaptionColor(Rand(0, 0xFFFFFF));
    }
    TMapObject& bare = New(0, otSymbol);  // a symbol instance without its symbol: its caption alone
    bare.SetPosition(150, 100);
    bare.Values().SetValue(2, "no symbol");
    TMapCommLevels& levels = page_.GetLevels();
    if (levels.GetCount() == 0) levels.GetLevel(levels.Add())->AutoLink = 0;
    TMapComms& level = *levels.GetLevel(0);
    for (int i = 0; i < 10; ++i) {
      TMapComm& line = *level.GetComm(level.Add(0));
      const int x = Rand(0, 250), y = Rand(0, 200);
      line.AddNode(x, y);
      line.AddNode(x + 80, y + Rand(-40, 40));
      line.Values().SetValue(2, "line " + std::to_string(i));
      // Ten lines take the Align values 0 to 9.
      line.TextAttrs().Align = uint8_t(i % 16);
      line.TextAttrs().Size = 14;
    }
  }

  // Pictures of the page's own marks and marks laid along polylines.
  void AddMarks(bool along) {
    TMapDocument& doc = *page_.GetDocument();
    TMapObjects& types = doc.GetObjectTypes();
    TMapObject& symbol = *types.GetObject(types.Add(otPictures));
    TMapMarks& alongPictures = *symbol.Pictures();
    TMapMark& m = *alongPictures.GetMark(alongPictures.Add());
    m.AddFigure(ftRectangle, 0, 0, 8, 6, 0, 0, 0, 0, 0x0000FF, 0x00FF00, 1);
    m.AddFigure(ftEllipse, 2, -4, 12, 4, 0, 0, 0, 0, 0xFF0000, -1, 1);
    // With along false the loop makes nothing and draws no random numbers, so the pictures below
    // also land elsewhere than on a page that has these polylines.
    for (int i = 0; along && i < 20; ++i) {
      TMapObject& o = New(i % 3, otPolyline);
      const int x = Rand(-50, 330), y = Rand(-50, 250);
      o.AddTop(x, y);
      o.AddTop(x + Rand(-100, 100), y + Rand(-100, 100));
      o.LineAttrs()[0] = 3;
      // Index 0 is the symbol added above, the first in the new document's list of types.
      o.SetMarkIndex(0);
    }
    for (int i = 0; i < 15; ++i) {
      TMapObject& o = New(i % 3, otPictures);
      TMapMarks& pics = *o.Pictures();
      TMapMark& p = *pics.GetMark(pics.Add());
      p.AddFigure(ftTriangle, 0, 0, 20, 0, 10, 16, 0, 0, 0x000000, Rand(0, 0xFFFFFF), 1);
      p.AddFigure(ftArc, 0, 0, 20, 20, 20, 10, 0, 10, 0x804020, -1, 2);
      o.PictIndex = 0;
      // The extent is written straight into the object's size. The figures span 0 to 20 both ways,
      // so each picture is 20 x 20.
      p.GetExtent(o.Width, o.Height);
      o.SetPosition(Rand(-20, 300), Rand(-20, 220));
      o.ConstSize = i % 3 == 0;
    }
  }

  TKind kind_;
  std::mt19937 rng_{20240101};
  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  // Declared after doc_ on purpose: members are initialised in this order, and the page is made
  // inside the document.
  TMapPage& page_ = *doc_->GetPages().GetPage(doc_->GetPages().Add());
};

using rastertest::Pixels;
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return rastertest::FirstDifference(a, b, kW);
}

// The lists are copied, so a later paint that refills them does not alter what was saved. They
// hold addresses, so they can be compared only between paints of the same page, and the order of
// the objects counts as well.
std::vector<std::vector<TMapObject*>> DrawnLists(TMapPage& page) {
  std::vector<std::vector<TMapObject*>> out;
  for (int l = 0; l < page.GetLayersCount(); ++l) out.push_back(page.GetLayer(l)->DrawnObjects());
  return out;
}

struct TPaint {
  std::vector<uint32_t> pixels;
  std::vector<std::vector<TMapObject*>> drawn;
};

// Each call paints on a fresh surface, so nothing left by an earlier paint can hide a gap. The
// drawn lists are read right after the paint because the next one replaces them.
TPaint PaintWith(TMapPage& page, int bands) {
  Surface s(kW, kH);
  page.SetPaintBands(bands);
  page.PaintInto(s.dc());
  return {Pixels(s.bitmap()), DrawnLists(page)};
}

const TPageCase kPages[] = {
    {"shapes, whole view", TKind::Shapes, 40},   {"shapes, zoomed in", TKind::Shapes, 250},
    {"lines", TKind::Lines, 100},                {"captions", TKind::Captions, 100},
    {"captions, zoomed in", TKind::Captions, 300}, {"marks", TKind::Marks, 100},
    {"marks, zoomed in", TKind::Marks, 400},     {"everything", TKind::Everything, 100},
    {"everything, far out", TKind::Everything, 7},
};
}  // namespace

TEST(PaintBands, EveryBandCountPaintsWhatOneThreadPaints) {
  for (const TPageCase& c : kPages) {
    PageBuilder b(c.kind);
    TMapPage& page = b.page();
    page.SetScale(c.scale);
    const TPaint one = PaintWith(page, 1);
    // The 240 rows split evenly into 2, 3 or 16 bands but not into 7, which leaves bands of
    // unequal height. The page is the same throughout, so state left over from one paint would
    // also show up in the next.
    for (int bands : {2, 3, 7, 16, 0}) {
      const TPaint many = PaintWith(page, bands);
      EXPECT_EQ(FirstDifference(one.pixels, many.pixels), "") << c.name << ", " << bands << " bands";
      EXPECT_EQ(one.drawn, many.drawn) << c.name << ", " << bands << " bands";
    }
  }
}

TEST(PaintBands, ABackgroundImageIsCopiedIntoEveryBand) {
  PageBuilder b(TKind::Shapes);
  TMapPage& page = b.page();
  TBMP& image = page.BackgroundImage();
  image.SetWidth(60);
  image.SetHeight(50);
  // Red is x * 4 and green y * 5, at most 236 and 245, so neither overflows its byte and no two
  // pixels share a colour. A band that copies the image one row or column off is then caught.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) image.Bitmap().SetPixel(x, y, vcl::TColor((x * 4) | (y * 5) << 8));
  image.Scale = 30;
  page.SetScale(100);
  const TPaint one = PaintWith(page, 1);
  EXPECT_EQ(FirstDifference(one.pixels, PaintWith(page, 5).pixels), "");
}

TEST(PaintBands, ContextsThatCannotBeSplitStillPaintTheSame) {
  PageBuilder b(TKind::Everything);
  TMapPage& page = b.page();
  page.SetScale(100);
  const TPaint one = PaintWith(page, 1);
  // A context with a clip of its own paints on the calling thread.
  Surface s(kW, kH);
  gdi::HRGN clip = gdi::CreateRectRgn(10, 10, 200, 150);
  gdi::SelectClipRgn(s.dc(), clip);
  // SelectClipRgn takes a copy of the region, so the handle can be deleted at once.
  gdi::DeleteObject(clip);
  page.SetPaintBands(4);
  page.PaintInto(s.dc());
  Surface ref(kW, kH);
  clip = gdi::CreateRectRgn(10, 10, 200, 150);
  gdi::SelectClipRgn(ref.dc(), clip);
  gdi::DeleteObject(clip);
  page.SetPaintBands(1);
  page.PaintInto(ref.dc());
  EXPECT_EQ(FirstDifference(Pixels(ref.bitmap()), Pixels(s.bitmap())), "");
  // A symbol instance lends its symbol its own fields while it draws: such a page paints on one thread.
  TMapObjects& types = page.GetDocument()->GetObjectTypes();
  TMapObject& sym = *types.GetObject(types.Add(otPictures));
  TMapMarks& pics = *sym.Pictures();
  pics.GetMark(pics.Add())->AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0, 0, 0, -1, 0x0000FF, 0);
  TMapObject& o = *page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otSymbol));
  // The page already has a symbol for its polylines at index 0, so the new one's index is looked
  // up instead of assumed.
  o.SetMarkIndex(int32_t(types.IndexOf(&sym)));
  o.SetPosition(50, 50);
  const TPaint single = PaintWith(page, 1);
  const TPaint banded = PaintWith(page, 6);
  EXPECT_EQ(FirstDifference(single.pixels, banded.pixels), "");
  EXPECT_EQ(single.drawn, banded.drawn);
}

// Moves build on one another: each pan starts from the content and view the last one left, so an
// error in the stored content carries on into later moves. A move of 319 leaves a single column to
// re-use at scale 100, 400,400 leaves none, and 0,0 exposes nothing. Kinds whose pixels do not
// simply shift with the map are included and must match as well.
TEST(PaintBands, APanPaintsOnlyTheExposedStripsAndMatchesAFullRepaint) {
  struct TMove {
    int32_t dx, dy;
  };
  const TMove moves[] = {{10, 0}, {-10, 0}, {0, 10}, {0, -7}, {13, -9}, {-25, 31}, {319, 0}, {0, 0}, {400, 400}};
  for (int32_t scale : {25, 40, 100, 125, 200, 400}) {
    for (auto [kind, bands] :
         {std::pair{TKind::Pannable, 1}, {TKind::Pannable, 4}, {TKind::Plain, 5}, {TKind::Everything, 3}}) {
      PageBuilder b(kind);
      TMapPage& page = b.page();
      page.SetScale(scale);
      page.SetPaintBands(bands);
      Surface content(kW, kH), shown(kW, kH);
      page.PaintContent(content.dc());
      for (const TMove& m : moves) {
        // Moves are given in pixels at 100% and cut towards zero at other scales: 13 becomes 5 at
        // scale 40, which is 12.5 map units, so pans by a broken number of units occur here too.
        page.PaintPanned(shown.dc(), content.dc(), m.dx * scale / 100, m.dy * scale / 100);
        // Saved before the full paint below, which fills the page's lists anew.
        const auto drawn = DrawnLists(page);
        Surface full(kW, kH);
        page.PaintInto(full.dc());
        const std::string where = "scale " + std::to_string(scale) + ", " + std::to_string(bands) + " bands, move " +
                                  std::to_string(m.dx) + "," + std::to_string(m.dy);
        EXPECT_EQ(FirstDifference(Pixels(full.bitmap()), Pixels(shown.bitmap())), "") << where;
        EXPECT_EQ(drawn, DrawnLists(page)) << where;
      }
    }
  }
}

TEST(PaintBands, APanByPartOfAMapUnitRepaintsTheWholeView) {
  PageBuilder b(TKind::Shapes);
  TMapPage& page = b.page();
  page.SetScale(300);  // a pixel is a third of a map unit
  Surface content(kW, kH), shown(kW, kH);
  page.PaintContent(content.dc());
  const int32_t x = page.ViewX;
  // Four pixels at three to the unit make one and a third units. ViewX holds whole units, so it
  // moves by 1, and pixels shifted by 4 would not line up with a view shifted by 3.
  page.PaintPanned(shown.dc(), content.dc(), 4, 0);
  EXPECT_EQ(page.ViewX, x + 1);  // the whole unit in the move
  Surface full(kW, kH);
  page.PaintInto(full.dc());
  EXPECT_EQ(FirstDifference(Pixels(full.bitmap()), Pixels(shown.bitmap())), "");
  page.PaintPanned(shown.dc(), content.dc(), 6, 0);
  // Six pixels are exactly two units, added to the one from before.
  EXPECT_EQ(page.ViewX, x + 3);
}
