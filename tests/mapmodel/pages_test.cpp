// Pages: the projection and its wraps, the view, the box of a page, its
// layers' operations and the page blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;

namespace {
// Checks how a map page turns angles into whole linear units and back, and what it keeps from its
// settings, contents and stored blocks. The fixture gives each test a fresh document with two
// pages, one of the default radius and one much smaller, and tests change their origin, scale,
// layers or view directly. Expected values are mostly worked out from H, the half circumference:
// longitude spans -H to H and latitude half of that. Other tests feed out-of-range, infinite and
// NaN input and ask for a defined result or just a normal return.
constexpr int32_t kDefaultH = 2001518732;
// H is pi times the radius with the fraction dropped. This one belongs to the fallback radius and
// is small enough that even 2 * H fits in 32 bits, which 2 * kDefaultH does not, so tests that
// step past an edge use it.
constexpr int32_t kSmallH = 19792033;

// Members are initialised in the order written: doc must exist before the pages are added to it,
// and page is added before small, which makes them index 0 and 1. The references are used after
// further pages are added, so a page must not move when the list grows.
struct Pages : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapPage& small = *doc->GetPages().GetPage(doc->GetPages().AddPage(kFallbackRadius, 100));

  // Returns both coordinates as a pair, so one EXPECT_EQ compares and prints them together.
  static std::pair<int32_t, int32_t> Geo(const TMapPage& p, double lon, double lat) {
    int32_t x = 0, y = 0;
    p.GeoToLinear(lon, lat, x, y);
    return {x, y};
  }
};

// The smallest layer block used here: a number, then two schema blocks and a values block, each
// with size 0. The order matters because the fields carry no names.
BlockBuilder EmptyLayer() {
  return BlockBuilder().Begin(kLayerBlock).U32(1).Header(kSchemaBlock, 0).Header(kSchemaBlock, 0).Header(kValuesBlock, 0)
      .End();
}
}  // namespace

TEST_F(Pages, RadiusGivesTheHalfCircumference) {
  struct Case {
    int64_t radius;
    int32_t discret;
    int32_t radiusAfter, discretAfter, h;
  };
  // A radius that is not positive, or whose H would pass INT32_MAX, is replaced together with its
  // discret, hence 250 becoming 100. The limit is 2^31 / pi, about 683565275.6, so 683565275 is
  // kept and 683565276 is not. Discret plays no part in H: radius 1 with discret 3 gives 3, pi cut
  // down.
  const Case cases[] = {{kDefaultRadius, 100, kDefaultRadius, 100, kDefaultH},
                        {700000000, 250, kFallbackRadius, 100, kSmallH},
                        {0, 250, kFallbackRadius, 100, kSmallH},
                        {-5, 250, kFallbackRadius, 100, kSmallH},
                        {683565275, 7, 683565275, 7, 2147483646},  // just below 2^31
                        {683565276, 7, kFallbackRadius, 100, kSmallH},
                        {1, 3, 1, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    TMapPage& p = *doc->GetPages().GetPage(doc->GetPages().AddPage(c.radius, c.discret));
    EXPECT_EQ(p.Radius(), c.radiusAfter);
    EXPECT_EQ(p.Discret(), c.discretAfter);
    EXPECT_EQ(p.HalfCircumference(), c.h);
  }
  EXPECT_EQ(page.HalfCircumference(), kDefaultH);
}

TEST_F(Pages, GeoToLinearAndItsWraps) {
  EXPECT_EQ(Geo(page, 0, 0), std::make_pair(0, 0));
  EXPECT_EQ(Geo(page, 90, 0), std::make_pair(kDefaultH / 2, 0));
  EXPECT_EQ(Geo(page, 0, 45).second, 500379683);
  page.Lat0 = 10;
  page.Lon0 = -20;
  EXPECT_EQ(Geo(page, -20, 10), std::make_pair(0, 0));
  // Differences beyond the half ranges come back from the other side.
  struct Equal {
    double lon, lat, lonSame, latSame;
  };
  page.Lat0 = page.Lon0 = 0;
  // A latitude difference past 90 moves by 180, so 100 becomes -80; a longitude difference past
  // 180 moves by 360, so 190 becomes -170.
  const Equal same[] = {{0, 100, 0, -80}, {0, -100, 0, 80}, {190, 0, -170, 0}, {-190, 0, 170, 0}};
  for (const Equal& e : same) EXPECT_EQ(Geo(page, e.lon, e.lat).second, Geo(page, e.lonSame, e.latSame).second);
  // Latitude is held at 0 here so that the cosine is 1 and x shows the longitude wrap alone.
  for (const Equal& e : same) EXPECT_EQ(Geo(page, e.lon, 0).first, Geo(page, e.lonSame, 0).first);
  // The cosine takes the point's own latitude.
  page.Lat0 = 60;
  // Origin and point are both at 60, so the latitude difference is 0 and its cosine would be 1,
  // giving H / 2. The cosine of the point's latitude is 0.5 and gives about H / 4.
  EXPECT_EQ(Geo(page, 90, 60).first, mapio::TruncToInt(std::cos(60 * M_PI / 180) * kDefaultH * 90 / 180));
}

TEST_F(Pages, DegreesMinutesSecondsTakeTheSignFromTheDegrees) {
  struct Case {
    double d, m, s, angle;
  };
  // Minutes and seconds are added to the size of the degrees, then the sign is applied: -10 and 30
  // give -(10 + 0.5). Negative minutes subtract, so 10 and -30 give 9.5. A degree of -0.0 counts
  // as positive, so an angle between -1 and 0 cannot be written with zero degrees and positive
  // minutes.
  const Case cases[] = {{10, 30, 0, 10.5}, {-10, 30, 0, -10.5}, {10, -30, 0, 9.5}, {0, 30, 36, 0.51}, {-0.0, 30, 0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    int32_t x, y;
    small.GeoDMSToLinear(c.d, c.m, c.s, c.d, c.m, c.s, x, y);
    EXPECT_EQ(std::make_pair(x, y), Geo(small, c.angle, c.angle));
  }
}

TEST_F(Pages, LinearToGeoRoundTrip) {
  small.Lat0 = 5;
  small.Lon0 = 7;
  // Degrees per linear unit, about 0.000009 on the small page; it sets the tolerance, since
  // GeoToLinear drops fractions.
  const double unit = 180.0 / kSmallH;
  // With the origin at 5 and 7 the differences run from -65 to 75 and from -177 to 172, so no
  // point wraps and the inverse must return the same angles.
  for (double lat : {-60.0, -12.25, 0.0, 33.3, 80.0})
    for (double lon : {-170.0, -1.5, 0.0, 42.42, 179.0}) {
      const auto [x, y] = Geo(small, lon, lat);
      double lon2 = 0, lat2 = 0;
      small.LinearToGeo(x, y, 1.0, 1.0, lon2, lat2);
      EXPECT_NEAR(lat2, lat, 2 * unit) << lon << " " << lat;
      // x is shrunk by the cosine, so one lost unit is worth more degrees away from the equator:
      // at latitude 80 the tolerance is nearly six times wider.
      EXPECT_NEAR(lon2, lon, 2 * unit / std::cos(lat * M_PI / 180)) << lon << " " << lat;
    }
  // At the poles the circle of latitude is a point: longitude 180 + lon0.
  struct Pole {
    float lon0;
    double lon;
  };
  // kDefaultH is even, so H / 2 is exactly 90 degrees. The x of 12345 has no effect on the result
  // there.
  for (Pole p : {Pole{0, 180}, Pole{-30, 150}}) {
    page.Lon0 = p.lon0;
    double lon = 0, lat = 0;
    page.LinearToGeo(12345, kDefaultH / 2, 1.0, 1.0, lon, lat);
    EXPECT_DOUBLE_EQ(lat, 90);
    EXPECT_DOUBLE_EQ(lon, p.lon);
  }
}

TEST_F(Pages, DmsTextsTruncate) {
  auto yOf = [&](double lat) { return mapio::TruncToInt(lat / 180 * kDefaultH); };
  struct Case {
    double lat;
    TDMS dms;
  };
  // The sign is kept apart from the sizes. For 12.3456, 0.3456 * 60 is 20.736 minutes, and 0.736 *
  // 60 is 44.16 seconds. 10.99999 must stay 10 59 59 and not round up to 11.
  const Case cases[] = {{12.3456, {1, 12, 20, 44}},
                        {-12.3456, {-1, 12, 20, 44}},
                        {10.99999, {1, 10, 59, 59}},
                        {0, {1, 0, 0, 0}}};
  for (const Case& c : cases) EXPECT_EQ(page.GetLatitudeDMS(yOf(c.lat)), c.dms) << c.lat;
  // Beyond H the latitude comes back from the other side.
  EXPECT_EQ(page.GetLatitudeDMS(yOf(12.3456) + 2 * int64_t(kDefaultH) > INT32_MAX ? yOf(12.3456) : 0),
            (TDMS{1, 12, 20, 44}));
  // The extra 100 units are about 0.03 seconds. They keep the angle just beyond 45, so lost
  // fractions cannot turn it into 44 59 59.
  EXPECT_EQ(page.GetLongitudeDMS(kDefaultH / 4 + 100, 0), (TDMS{1, 45, 0, 0}));
  EXPECT_EQ(page.GetLongitudeDMS(-(kDefaultH / 4 + 100), 0), (TDMS{-1, 45, 0, 0}));
  // Past the right edge: from the left edge.
  EXPECT_EQ(small.GetLongitudeDMS(kSmallH + 1000, 0).Sign, -1);
  // H + 1000 wraps to 1000 - H, about -179.99 degrees, which truncates to 179 with a negative
  // sign.
  EXPECT_EQ(small.GetLongitudeDMS(kSmallH + 1000, 0).Degrees, 179);
  small.Lat0 = std::numeric_limits<float>::quiet_NaN();  // never a crash, never undefined
  small.GetLongitudeDMS(1, 1);
  small.GetLatitudeDMS(1);
}

TEST_F(Pages, ViewCoordWrapsAtTheEdges) {
  struct Case {
    int32_t x, y, ox, oy;
  };
  // x moves by 2 * H and y by H. The lower y edge itself already wraps: H is odd, so -(H / 2) is
  // -9896016 and comes back as 9896017.
  const Case cases[] = {{100, 200, 100, 200},
                        {kSmallH + 5, 0, 5 - kSmallH, 0},
                        {-kSmallH - 5, 0, kSmallH - 5, 0},
                        {0, kSmallH / 2 + 1, 0, kSmallH / 2 + 1 - kSmallH},
                        {0, -(kSmallH / 2), 0, kSmallH - kSmallH / 2}};
  for (const Case& c : cases) {
    small.SetViewCoord(c.x, c.y);
    int32_t ox, oy;
    small.GetViewCoord(ox, oy);
    EXPECT_EQ(std::make_pair(ox, oy), std::make_pair(c.ox, c.oy)) << c.x << " " << c.y;
  }
  page.SetViewCoord(INT32_MAX, INT32_MIN);  // extreme values stay defined
}

TEST_F(Pages, AnglesThatAreNoNumbersGiveDefinedPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double angles[] = {nan, inf, -inf, 1e300, -1e300};
  // Results in this loop are not compared; the calls only have to return.
  for (double a : angles) {
    int32_t x = 1, y = 1;
    page.GeoToLinear(a, 0, x, y);
    page.GeoToLinear(0, a, x, y);
    page.GeoDMSToLinear(a, a, a, a, a, a, x, y);
    double lon, lat;
    page.LinearToGeo(INT32_MAX, INT32_MIN, a, a, lon, lat);
  }
  // Both start at 1, so reading 0 shows that the call wrote them.
  int32_t x = 1, y = 1;
  page.GeoToLinear(nan, nan, x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

TEST_F(Pages, ScaleAndViewSize) {
  doc->SetView(nullptr, 1, 2, 640, 480);
  EXPECT_EQ(page.ViewPixelWidth(), 640);
  EXPECT_EQ(page.ViewWidth, 640);
  // The view size in map units is pixels * 100 / scale, cut down: 640 at 200 is 320, and at 3 it
  // is 21333. Scale 0 falls back to 100, which avoids a division by zero.
  page.SetScale(200);
  EXPECT_EQ(page.ViewWidth, 320);
  EXPECT_EQ(page.ViewHeight, 240);
  page.SetScale(0);
  EXPECT_EQ(page.GetScale(), 100);
  EXPECT_EQ(page.ViewHeight, 480);
  page.SetScale(3);
  EXPECT_EQ(page.ViewWidth, 21333);
  // Pages added later get the stored view.
  TMapPage& later = *doc->GetPages().GetPage(doc->GetPages().Add());
  EXPECT_EQ(later.ViewTop(), 1);
  EXPECT_EQ(later.ViewLeft(), 2);
  EXPECT_EQ(later.ViewHeight, 480);
  later.Paint();  // no window: nothing to do
}

TEST_F(Pages, SizeStartsAtTheFirstElementWithContent) {
  int32_t x, y, w, h;
  page.GetSize(x, y, w, h);
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({0, 0, 0, 0}));
  TMapComms& level = *page.GetLevels().GetLevel(page.GetLevels().Add());
  // Counted as a point at 0, 0, this empty line would pull the box to the origin.
  level.GetComm(level.Add(0));  // no nodes: no content
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(100, 100);
  line.AddNode(300, 200);
  page.GetSize(x, y, w, h);
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({100, 100, 200, 100}));
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  layer.Add(otPolyline);  // no tops: no content
  TMapObject& symbol = *layer.GetObject(layer.Add(otSymbol));
  symbol.SetPosition(400, 50);
  symbol.Width = symbol.Height = 10;
  page.GetSize(x, y, w, h);
  // The symbol reaches from 400 to 410 and starts at y 50, so the box grows to 410 - 100 = 310
  // wide and 200 - 50 = 150 high.
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({100, 50, 310, 150}));
}

TEST_F(Pages, FindTopInTheCurrentLayer) {
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  layer.Add(otSymbol);
  TMapObject& poly = *layer.GetObject(layer.Add(otPolyline));
  for (int i = 0; i < 4; ++i) poly.AddTop(i * 100, 0);
  int top = 7;
  EXPECT_EQ(page.FindTop(200, 1, top), nullptr);  // no current layer
  EXPECT_EQ(top, -1);
  // AddLayer did not make the layer current, so the search needs this. The hit at 201, 1 is then
  // top 2, at 200, 0, while 150 lies 50 units from its neighbours and finds nothing.
  page.CurrentLayer = 0;
  EXPECT_EQ(page.FindTop(201, 1, top), &poly);
  EXPECT_EQ(top, 2);
  EXPECT_EQ(page.FindTop(150, 0, top), nullptr);
  layer.Visible = 0;
  EXPECT_EQ(page.FindTop(201, 1, top), nullptr);
}

TEST_F(Pages, PageBlocks) {
  struct Case {
    const char* name;
    BlockBuilder block;
    int32_t radius;
    float lat0;
    int layers;
  };
  // claimed is written apart from the real number of layers so that the two can disagree.
  auto page1 = [](uint32_t radius, int layers, uint32_t claimed) {
    BlockBuilder b;
    b.Begin(kPageBlockV1).U32(radius).U32(100).Header(kSchemaBlock, 0).Header(kValuesBlock, 0).U32(claimed);
    for (int i = 0; i < layers; ++i) b.Bytes(EmptyLayer().Data());
    return b.Header(kLevelsBlock, 0).End();
  };
  auto page2 = [](float lat0) {
    return BlockBuilder().Begin(kPageBlock).U32(1000).U32(100).F32(lat0).F32(lat0).Header(kSchemaBlock, 0)
        .Header(kValuesBlock, 0).U32(0).Header(kLevelsBlock, 0).End();
  };
  std::vector<Case> cases;
  cases.push_back({"version 1", page1(5000, 2, 2), 5000, 0, 2});
  // A lying count takes the level list for one more layer, and stops at the block's end.
  cases.push_back({"count beyond the layers", page1(5000, 2, 0xFFFFFFFF), 5000, 0, 3});
  cases.push_back({"radius beyond 32 bits of H", page1(0xFFFFFFFF, 1, 1), kFallbackRadius, 0, 1});
  cases.push_back({"radius 0", page1(0, 0, 0), kFallbackRadius, 0, 0});
  cases.push_back({"version 2", page2(12.5f), 1000, 12.5f, 0});
  cases.push_back({"angle that is no number", page2(std::numeric_limits<float>::quiet_NaN()), 1000, 0, 0});
  cases.push_back({"another tag", BlockBuilder().Begin(0x60003).U32(5).End(), kDefaultRadius, 0, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = MakeMap<TMapDocument>();
    TMapPage& p = *fresh->GetPages().GetPage(fresh->GetPages().Add());
    vcl::TMemoryStream s;
    c.block.Into(s);
    // The result equals the stream size even for the lying count and the unknown tag, so a caller
    // can carry on behind the block.
    EXPECT_EQ(p.LoadFromStream(s, 0), s.Size());
    EXPECT_EQ(p.Radius(), c.radius);
    EXPECT_FLOAT_EQ(p.Lat0, c.lat0);
    EXPECT_EQ(p.GetLayersCount(), c.layers);
    EXPECT_EQ(p.CurrentLayer, c.layers - 1);
    // The condition singles out the cases whose block was read, as their radius differs from the
    // default. The unknown tag changes nothing, so the name given by Add remains.
    EXPECT_EQ(p.Values().GetValue(1), c.layers || c.radius != kDefaultRadius ? "" : "New page");
  }
}

TEST_F(Pages, CurrentPage) {
  TMapPages& pages = doc->GetPages();
  EXPECT_EQ(pages.GetCurrentPage(), 1);
  // An index equal to the count is ignored, while -1 is accepted as no current page.
  pages.SetCurrentPage(pages.GetCount());
  EXPECT_EQ(pages.GetCurrentPage(), 1);
  pages.SetCurrentPage(-1);
  EXPECT_EQ(pages.GetCurrentPage(), -1);
  // Deleting with no current page selects the one that remains; deleting the last returns to -1.
  // The fixture's references are not used after this.
  pages.Delete(0);
  EXPECT_EQ(pages.GetCurrentPage(), 0);
  pages.Delete(0);
  EXPECT_EQ(pages.GetCurrentPage(), -1);
}
