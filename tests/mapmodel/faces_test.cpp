// Script faces of the map model, called as the script engines call them:
// names and DISPIDs, call forms, refused arguments, answers, results written
// into argument slots, and elements that outlive their containers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/win/MessageBoxes.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

using namespace testsupport;

namespace {
// Turns an answer into text so that tables can compare numbers, strings, objects and nulls alike.
// A failed call gives "hr " and the signed code, for example "hr -2147352571" for
// DISP_E_TYPEMISMATCH, which can't be mistaken for a value.
std::string Read(IDispatch* t, const Member& m, const std::vector<ScriptArg>& args = {}) {
  const InvokeOutcome r = args.empty() ? Get(t, m) : Call(t, m, args);
  if (r.Hr != S_OK) return "hr " + std::to_string(r.Hr);
  return Describe(*r.Result);
}

// A method without arguments whose answer is used: METHOD alone, as the engines call it.
std::string Do(IDispatch* t, const Member& m) {
  const InvokeOutcome r = InvokeRaw(t, m, DISPATCH_METHOD, {}, true);
  if (r.Hr != S_OK) return "hr " + std::to_string(r.Hr);
  return Describe(*r.Result);
}

// The object a member answers, with a reference of the test's own.
com::ComPtr<IDispatch> Child(IDispatch* t, const Member& m, const std::vector<ScriptArg>& args = {}) {
  // An answer that is no object, such as the null for an index outside a list, gives an empty
  // pointer. The pointer returned holds its own reference, so it stays valid after the outcome r
  // releases its result.
  const InvokeOutcome r = args.empty() ? Get(t, m) : Call(t, m, args);
  if (r.Hr != S_OK || r.Result->vt != VT_DISPATCH) return nullptr;
  return com::ComPtr<IDispatch>(r.Result->pdispVal);
}

// A method call whose argument array the test keeps: args in script order,
// read back after the call in the same order.
HRESULT CallKeepingSlots(IDispatch* t, const std::string& name, std::vector<VARIANT>& args, VARIANT* result) {
  // COM passes arguments last first, so GetTopCoord(1, x, y) travels as y, x, 1. The variants are
  // copied as plain bytes without VariantCopy, so strings and objects are not duplicated; until
  // the copy back below, rg holds the current state and args is stale.
  std::vector<VARIANT> rg(args.rbegin(), args.rend());
  DISPPARAMS p;
  p.rgvarg = rg.empty() ? nullptr : rg.data();
  p.cArgs = static_cast<UINT>(rg.size());
  // Both flags are set, the form for a call whose answer may be used. The result may be null,
  // which lets a test look at the slots alone.
  const HRESULT hr = t->Invoke(NameToId(t, name), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &p, result,
                               nullptr, nullptr);
  // Brings back what the call left in each slot, together with its ownership. The caller must
  // clear those slots that own a string or a reference.
  std::copy(rg.rbegin(), rg.rend(), args.begin());
  return hr;
}

std::vector<VARIANT> EmptySlots(size_t n) {
  std::vector<VARIANT> v(n);
  // A slot must have a valid type before the call, because the faces look at it to decide whether
  // they may write there.
  for (VARIANT& x : v) VariantInit(&x);
  return v;
}

// A vector of raw VARIANTs frees nothing by itself, so strings and references the call wrote have
// to be released here. Don't use it on slots that merely borrow an object, since it would release
// a reference the test doesn't own.
void ClearSlots(std::vector<VARIANT>& v) {
  for (VARIANT& x : v) VariantClear(&x);
}

// Reads a member of a record returned by a call. An answer that is no record is described as it
// is, so a failed expectation shows what came instead.
std::string Field(const VARIANT& record, const char* name) {
  if (record.vt != VT_DISPATCH || !record.pdispVal) return Describe(record);
  return Read(record.pdispVal, name);
}

struct Faces : ::testing::Test {
  Faces() {
    TMapPages& pages = doc->GetPages();
    page = pages.GetPage(pages.Add());
    layer = page->GetLayer(page->AddLayer());
    area = layer->GetObject(layer->Add(otCells));
    polyline = layer->GetObject(layer->Add(otPolyline));
    polyline->AddTop(10, 20);
    polyline->AddTop(40, 60);
    TMapCommLevels& levels = page->GetLevels();
    level = levels.GetLevel(levels.Add());
    for (int i = 0; i < 4; ++i) level->Add(0);
    line = level->GetComm(0);
    line->AddNode(100, 100);
    line->AddNode(200, 100);
    TMapComm* other = level->GetComm(1);
    other->AddNode(200, 100);
    other->AddNode(200, 300);
    for (int i = 0; i < 3; ++i) doc->GetMarks().Add();
  }

  // Initialized before the constructor body runs, so the body can fill it.
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  // This and the pointers below are borrowed from the containers. A test that deletes an element
  // or drops the document must hold its own reference before it uses the pointer again.
  TMapPage* page = nullptr;
  TMapObjects* layer = nullptr;
  TMapObject* area = nullptr;
  TMapObject* polyline = nullptr;
  TMapComms* level = nullptr;
  TMapComm* line = nullptr;
};
}  // namespace

// Scripts find members by DISPID, so inserting a table row in the middle would shift the numbers
// after it and fail here. Matching is case-sensitive: Count is found, count is not. An unknown
// name gives DISPID_UNKNOWN, yet the call itself still succeeds.
TEST_F(Faces, NamesAreExactAndNumberedInTableOrder) {
  struct Case {
    IDispatch* target;
    const char* name;
    DISPID id;
  };
  TMapMark* mark = doc->GetMarks().GetMark(0);
  const Case cases[] = {
      {doc.Get(), "CommMarks", 1},
      {doc.Get(), "Open", 5},
      {&doc->GetPages(), "Count", 1},
      {&doc->GetPages(), "count", DISPID_UNKNOWN},
      {&doc->GetPages(), "Delete", 5},
      {page, "GetLongitude", 16},
      {&doc->Values(), "Value", 4},
      {mark, "DeleteFigure", 5},
      {&doc->GetMarks(), "Insert", 5},
      {layer, "FindObject", 8},
      {area, "ConstSize", 23},
      {area, "Top", DISPID_UNKNOWN},
      {&page->GetLevels(), "Insert", 6},
      {level, "Insert", 8},
      {line, "TextID", 15},
      {&line->States(), "MarkIndex", 3},
      {line->GetNode(0), "GetLink", 7},
      {&doc->Schema(), "Count", DISPID_UNKNOWN},
      {doc->Schema().GetParam(0), "Name", DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a failure so that a lookup which doesn't set the code is noticed.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(NameToId(c.target, c.name, &hr), c.id);
    EXPECT_EQ(hr, S_OK);
  }
}

TEST_F(Faces, OnlyDispatchIsHandedOut) {
  for (IDispatch* face : std::initializer_list<IDispatch*>{doc.Get(), page, area, line, &doc->Schema()}) {
    // Starts non-null to prove that a refused query clears the pointer, as COM requires.
    void* out = face;
    EXPECT_EQ(face->QueryInterface(IID_IQORAClassInfo, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Any value but 0 would do; it shows that the face writes the count and doesn't just return
    // S_OK.
    UINT count = 7;
    EXPECT_EQ(face->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(Faces, UnknownDispidsAnswerZeroButTheDocumentNull) {
  // Despite its name this is the page's Map, the view of its layers. Each request makes a new
  // view, so the test has to hold it while the table uses the raw pointer.
  com::ComPtr<IDispatch> levels = Child(page, "Map");
  struct Case {
    IDispatch* target;
    DISPID id;
    const char* answer;
  };
  // Several ids lie just past the last member: the document's Open is 5, so 6 is tried; the area's
  // ConstSize is 23, so 24; the node's GetLink is 7, so 8. A new member at the end of a table
  // makes the id here valid and needs a new number.
  const Case cases[] = {
      {doc.Get(), DISPID_UNKNOWN, "<null>"},
      {doc.Get(), 6, "<null>"},
      {&doc->GetPages(), DISPID_UNKNOWN, "0"},
      {&doc->GetPages(), 0, "0"},
      {page, 17, "0"},
      {levels.Get(), 6, "0"},
      {layer, 9, "0"},
      {area, 24, "0"},
      {line, -1, "0"},
      {line->GetNode(0), 8, "0"},
      {&doc->Schema(), 1, "0"},
      {doc->Schema().GetParam(0), 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A result that held a string: the string is freed, not leaked.
    const InvokeOutcome r = InvokeRaw(c.target, c.id, DISPATCH_PROPERTYPUT, {"x", 5}, true);
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(Describe(*r.Result), c.answer);
  }
}

TEST_F(Faces, CallFormsThatFitNoRowAreRefused) {
  TMapMark* mark = doc->GetMarks().GetMark(0);
  struct Case {
    IDispatch* target;
    const char* name;
    Shape shape;
    std::vector<ScriptArg> args;
    UINT argErr;
  };
  // AddFigure takes twelve arguments, as MarksAndFigures passes them, so eleven is one too few.
  std::vector<ScriptArg> eleven(11, ScriptArg(1));
  // Writing a read-only property is refused in the same way as a wrong number of arguments. The
  // error index equals the number of arguments sent: 1 for a plain put, 3 for GetSize called with
  // three instead of four.
  const Case cases[] = {
      {&doc->GetPages(), "Count", Shape::JsPut, {3}, 1},
      {area, "X", Shape::JsPut, {5}, 1},
      {area, "TopsCount", Shape::JsPut, {5}, 1},
      {level, "Clone", Shape::JsCall, {1, 2, 3}, 3},
      {mark, "AddFigure", Shape::JsCall, eleven, 11},
      {&doc->Values(), "Value", Shape::JsCall, {1, 2}, 2},
      {&doc->Values(), "Value", Shape::JsPut, {"x"}, 1},
      {&doc->GetPages(), "Add", Shape::JsGet, {}, 0},
      {page, "GetSize", Shape::JsCall, {1, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InvokeOutcome r = InvokeAs(c.target, c.shape, c.name, c.args);
    EXPECT_EQ(r.Hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(r.ArgErr, c.argErr);
  }
  // The refused Add must not have made a page before it failed.
  EXPECT_EQ(doc->GetPages().GetCount(), 1);
}

TEST_F(Faces, RefusedArgumentsAreTypeMismatchesEvenWithoutAResult) {
  struct Case {
    IDispatch* target;
    const char* name;
    WORD flags;
    std::vector<ScriptArg> args;
  };
  // Indices and coordinates are not converted from text, so "1" is refused where 1 would do. A
  // parameter key may be a string, which is why Value is tried with true and Name with an empty
  // argument.
  const Case cases[] = {
      {&doc->GetPages(), "Page", DISPATCH_PROPERTYGET, {"1"}},
      {&doc->GetPages(), "Delete", DISPATCH_METHOD, {"0"}},
      {layer, "MapObject", DISPATCH_PROPERTYGET, {nullptr}},
      {layer, "FindObject", DISPATCH_METHOD, {1, "2"}},
      {area, "GetTopCoord", DISPATCH_METHOD, {"0", 0, 0}},
      {page, "GeoToLinearCoord", DISPATCH_METHOD, {"0", 0, 0, 0}},
      {&doc->Values(), "Name", DISPATCH_METHOD, {ScriptArg::Empty()}},
      {&doc->Values(), "Value", DISPATCH_PROPERTYGET, {true}},
      {line->GetNode(0), "GetLink", DISPATCH_METHOD, {"0", 0, 0}},
      {&doc->GetMarks(), "Items", DISPATCH_PROPERTYGET, {"1"}},
  };
  for (const Case& c : cases) {
    for (bool withResult : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withResult ? " with a result" : " without a result"));
      const InvokeOutcome r = InvokeRaw(c.target, c.name, c.flags, c.args, withResult);
      EXPECT_EQ(r.Hr, DISP_E_TYPEMISMATCH);
      // The error index is the argument count, not the place of the bad argument: FindObject(1,
      // "2") reports 2 and GetTopCoord("0", 0, 0) reports 3.
      EXPECT_EQ(r.ArgErr, c.args.size());
    }
  }
  // The Delete with "0" must not have removed page 0.
  EXPECT_EQ(doc->GetPages().GetCount(), 1);
}

TEST_F(Faces, RefusedPutsChangeNothingAndAnswerTheValueHeld) {
  // Gives the Color row a value to keep: 0x123456 is 1193046 in decimal.
  area->SetColor(0x123456);
  struct Case {
    IDispatch* target;
    const char* name;
    ScriptArg value;
    const char* after;
  };
  const Case cases[] = {
      {&doc->GetPages(), "CurrentPage", "abc", "0"},
      {area, "Color", "red", "1193046"},
      {area, "CaptionSize", nullptr, "16"},
      {layer, "Visible", "no", "true"},
      {line, "Width", ScriptArg::Empty(), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike a bad index, a bad value on a put is no error. The script runs on, and the answer is
    // the value still held, which the separate read below confirms.
    const InvokeOutcome r = InvokeRaw(c.target, c.name, DISPATCH_PROPERTYPUT, {c.value}, true, true);
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(Describe(*r.Result), c.after);
    EXPECT_EQ(Read(c.target, c.name), c.after);
  }
}

TEST_F(Faces, PutsStoreWhatTheFieldsHold) {
  struct Case {
    IDispatch* target;
    const char* name;
    ScriptArg value;
    const char* after;
  };
  // Widths keep their low byte: 300 & 0xFF is 44 and 257 & 0xFF is 1. Caption sizes are held
  // within 0 to 4096. The three marks have indices 0 to 2, so 2 is stored, while 3 and 7 become
  // -1. The rows run in order on one document, so a later row replaces what an earlier one stored.
  const Case cases[] = {
      {area, "LineWidth", 300, "44"},
      {area, "CaptionSize", 20, "20"},
      // Clamped to what the raster can draw.
      {area, "CaptionSize", 100000, "4096"},
      {area, "CaptionSize", -3, "0"},
      {area, "ColorA", -1, "-1"},
      {area, "ConstSize", 3, "true"},
      {layer, "Visible", 2, "true"},
      {layer, "Visible", 0, "false"},
      {line, "Width", 257, "1"},
      {line, "Color", 0x00FF00, "65280"},
      {line, "MarkIndex", 2, "2"},
      {line, "MarkIndex", 3, "-1"},
      {line, "FillMarkIndex", 1, "1"},
      {line, "FillMarkIndex", 7, "-1"},
      {level, "Visible", false, "false"},
      {line->GetNode(0), "ActiveColor", 0x01000000, "16777216"},
      {page, "Scale", 0, "100"},
      {page, "BGColor", 5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + Describe(c.value.Value()));
    const InvokeOutcome r = Put(c.target, c.name, c.value);
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(Read(c.target, c.name), c.after);
  }
  // Read from the model itself, so that a getter which adjusts the value can't hide what was
  // stored. The last CaptionSize row put -3, which leaves 0.
  EXPECT_EQ(area->CaptionSize, 0);
  EXPECT_EQ(line->GetWidth(), 1);
}

TEST_F(Faces, PageListAddsPagesAndFallsBackOnBadRadii) {
  IDispatch* pages = &doc->GetPages();
  // Add answers the index of the new page and makes it the current one: the fixture's page is 0,
  // so this is 1.
  EXPECT_EQ(Read(pages, "Add", {6300000, 100}), "1");
  EXPECT_EQ(Read(pages, "CurrentPage"), "1");
  // A radius of zero or less doesn't refuse the page; it is added with kFallbackRadius.
  EXPECT_EQ(Read(pages, "Add", {0, 7}), "2");
  EXPECT_EQ(doc->GetPages().GetPage(2)->Radius(), kFallbackRadius);
  EXPECT_EQ(Read(pages, "Add", {-5, 7}), "3");
  EXPECT_EQ(doc->GetPages().GetPage(3)->Radius(), kFallbackRadius);
  EXPECT_EQ(Read(pages, "Page", {4}), "<null>");
  EXPECT_EQ(Read(pages, "Page", {-1}), "<null>");
  EXPECT_EQ(Read(pages, "Page", {0}), "<dispatch>");
  EXPECT_EQ(Read(pages, "Count"), "4");
  // An index outside the list is ignored without an error, so the count has to show that nothing
  // was deleted.
  EXPECT_EQ(CallStatement(pages, "Delete", {9}).Hr, S_OK);
  EXPECT_EQ(Read(pages, "Count"), "4");
  // Delete gives no value, but a caller that asks for a result gets null. The fixture's page
  // pointer must not be used after this, since page 0 is gone from the list.
  const InvokeOutcome del = Call(pages, "Delete", {0});
  EXPECT_EQ(Describe(*del.Result), "<null>");
  EXPECT_EQ(Read(pages, "Count"), "3");
}

TEST_F(Faces, DocumentOpenTakesOnlyStrings) {
  IDispatch* d = doc.Get();
  // An argument that is no string is neither an error nor an attempt to open: the call succeeds
  // without touching the result.
  const InvokeOutcome five = InvokeRaw(d, "Open", DISPATCH_METHOD, {5}, true);
  EXPECT_EQ(five.Hr, S_OK);
  EXPECT_EQ(Describe(*five.Result), "<empty>");  // left as the caller gave it

  // Takes the place of real message boxes, which would wait for a user, and records them so that
  // the failed open can be seen to report exactly once.
  win::TMessageBoxResponders boxes([](const win::TMessageBoxRequest&) {});
  TempDir dir;
  EXPECT_EQ(Read(d, "Open", {dir.File("missing.zmp")}), "1");
  EXPECT_EQ(boxes.Shown().size(), 1u);
  // The document is unchanged by a failed open.
  EXPECT_EQ(Read(Child(d, "Pages").Get(), "Count"), "1");
  EXPECT_EQ(Read(d, "Pages"), "<dispatch>");
  EXPECT_EQ(Read(d, "MapMarks"), "<dispatch>");
}

TEST_F(Faces, PageStructuresGoToTheResultAndTheSlots) {
  // The empty area sits at (0, 0), the polyline from (10, 20) and the lines reach (200, 300).
  std::vector<VARIANT> slots = EmptySlots(4);
  com::Variant result;
  ASSERT_EQ(CallKeepingSlots(page, "GetSize", slots, result.get()), S_OK);
  // Moving the area off the origin makes the polyline's first top the upper left corner. The box
  // is then 200 - 10 = 190 wide and 300 - 20 = 280 high. The second call also shows that slots
  // filled by the first are overwritten.
  area->Move(50, 40);
  ASSERT_EQ(CallKeepingSlots(page, "GetSize", slots, result.get()), S_OK);
  EXPECT_EQ(Field(*result, "X"), "10");
  // Members of a returned record are found in any letter case, unlike the names of the faces.
  EXPECT_EQ(Field(*result, "y"), "20");
  EXPECT_EQ(Field(*result, "Width"), "190");
  EXPECT_EQ(Field(*result, "HEIGHT"), "280");
  EXPECT_EQ(Describe(slots[0]) + " " + Describe(slots[1]) + " " + Describe(slots[2]) + " " + Describe(slots[3]),
            "10 20 190 280");
  ClearSlots(slots);

  page->SetViewCoord(-70, 80);
  slots = EmptySlots(2);
  // No result is passed, so the slots alone must carry the coordinates.
  ASSERT_EQ(CallKeepingSlots(page, "GetViewCoord", slots, nullptr), S_OK);
  EXPECT_EQ(Describe(slots[0]) + " " + Describe(slots[1]), "-70 80");

  // Latitude first for the script, longitude first for the projection.
  const double lat = 55.75, lon = 37.62;
  int32_t x = 0, y = 0;
  page->GeoToLinear(lon, lat, x, y);
  // With equal coordinates a swap of X and Y, or of latitude and longitude, could go unnoticed
  // below.
  ASSERT_NE(x, y);
  std::vector<VARIANT> geo = EmptySlots(4);
  geo[0].vt = VT_R8, geo[0].dblVal = lat;
  geo[1].vt = VT_R8, geo[1].dblVal = lon;
  com::Variant linear;
  ASSERT_EQ(CallKeepingSlots(page, "GeoToLinearCoord", geo, linear.get()), S_OK);
  EXPECT_EQ(Field(*linear, "X"), std::to_string(x));
  EXPECT_EQ(Field(*linear, "Y"), std::to_string(y));
  EXPECT_EQ(Describe(geo[2]) + " " + Describe(geo[3]), std::to_string(x) + " " + std::to_string(y));
  EXPECT_EQ(Read(page, "GetXCoord", {lat, lon}), std::to_string(x));
  EXPECT_EQ(Read(page, "GetYCoord", {lat, lon}), std::to_string(y));

  double backLon = 0, backLat = 0;
  page->LinearToGeo(x, y, 1.0, 1.0, backLon, backLat);
  std::vector<VARIANT> back = EmptySlots(4);
  back[0].vt = VT_I4, back[0].lVal = x;
  back[1].vt = VT_I4, back[1].lVal = y;
  com::Variant geoResult;
  ASSERT_EQ(CallKeepingSlots(page, "LinearToGeoCoord", back, geoResult.get()), S_OK);
  // The expected double goes through a Variant too, so both sides are turned into text by the same
  // formatting.
  EXPECT_EQ(Field(*geoResult, "Lat"), Describe(*com::Variant([&] {
              VARIANT v;
              v.vt = VT_R8, v.dblVal = backLat;
              return v;
            }())));
  // The type must be certain before dblVal is read, since the members of a VARIANT share storage.
  ASSERT_EQ(back[2].vt, VT_R8);
  ASSERT_EQ(back[3].vt, VT_R8);
  EXPECT_DOUBLE_EQ(back[2].dblVal, backLat);
  EXPECT_DOUBLE_EQ(back[3].dblVal, backLon);
  // The way back is not exact because x and y are whole numbers and the fraction was lost, hence
  // the tolerance. The two checks above compare one calculation with itself and can be strict.
  EXPECT_NEAR(backLat, lat, 1e-3);
  EXPECT_NEAR(backLon, lon, 1e-3);
  EXPECT_EQ(Read(page, "GetLatitude", {x, y}), Describe(back[2]));
  EXPECT_EQ(Read(page, "GetLongitude", {x, y}), Describe(back[3]));
}

TEST_F(Faces, EmptyPageAndNewPageOrigin) {
  TMapPage* fresh = doc->GetPages().GetPage(doc->GetPages().Add());
  std::vector<VARIANT> slots = EmptySlots(4);
  com::Variant result;
  ASSERT_EQ(CallKeepingSlots(fresh, "GetSize", slots, result.get()), S_OK);
  // A page without objects or lines answers a box of zeros rather than leaving the slots empty.
  for (const VARIANT& s : slots) EXPECT_EQ(Describe(s), "0");
  std::vector<VARIANT> geo = EmptySlots(4);
  // Integers are accepted where the projection works with doubles.
  for (int i = 0; i < 2; ++i) geo[i].vt = VT_I4, geo[i].lVal = 0;
  com::Variant linear;
  ASSERT_EQ(CallKeepingSlots(fresh, "GeoToLinearCoord", geo, linear.get()), S_OK);
  EXPECT_EQ(Field(*linear, "X") + " " + Field(*linear, "Y"), "0 0");
  com::Variant back;
  // The same slots serve again: the first two still hold 0, now read as X and Y, and the last two
  // are overwritten with latitude and longitude.
  ASSERT_EQ(CallKeepingSlots(fresh, "LinearToGeoCoord", geo, back.get()), S_OK);
  EXPECT_EQ(Field(*back, "Lat") + " " + Field(*back, "Lon"), "0 0");
}

// These members have no output slots, so without a result there is nothing to compute and even the
// bad strings go unchecked. With a result the same strings are refused.
TEST_F(Faces, QueriesWithoutAResultDoNothing) {
  for (const char* name : {"GetXCoord", "GetYCoord", "GetLatitude", "GetLongitude"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CallStatement(page, name, {"a", "b"}).Hr, S_OK);
    EXPECT_EQ(Call(page, name, {"a", "b"}).Hr, DISP_E_TYPEMISMATCH);
  }
}

TEST_F(Faces, SlotsOfTheCallersOwnAreLeftAlone) {
  // Counts references, so an AddRef without its Release, or the reverse, shows up as a number
  // other than 0.
  CountingProbe probe;
  std::vector<VARIANT> slots = EmptySlots(4);
  // One slot of each kind: a string and an object, which must be left as they are, and a number
  // and an empty slot, which may be written. The object is stored without adding a reference.
  slots[0].vt = VT_BSTR;
  slots[0].bstrVal = text::AnsiToBstr("keep");
  slots[1].vt = VT_DISPATCH;
  slots[1].pdispVal = &probe;
  slots[2].vt = VT_R8;
  slots[2].dblVal = 2.5;
  area->Move(50, 40);
  com::Variant result;
  ASSERT_EQ(CallKeepingSlots(page, "GetSize", slots, result.get()), S_OK);
  EXPECT_EQ(Describe(slots[0]), "'keep'");
  EXPECT_EQ(slots[1].pdispVal, &probe);
  EXPECT_EQ(probe.Outstanding(), 0);
  EXPECT_EQ(Describe(slots[2]), "190");
  EXPECT_EQ(Describe(slots[3]), "280");
  // The string is the one thing the test owns here. Clearing the probe's slot would release a
  // reference that was never taken.
  VariantClear(&slots[0]);
}

TEST_F(Faces, TopCoordinates) {
  IDispatch* p = polyline;
  std::vector<VARIANT> slots = EmptySlots(3);
  slots[0].vt = VT_I4, slots[0].lVal = 1;
  com::Variant result;
  ASSERT_EQ(CallKeepingSlots(p, "GetTopCoord", slots, result.get()), S_OK);
  EXPECT_EQ(Field(*result, "X") + " " + Field(*result, "Y"), "40 60");
  EXPECT_EQ(Describe(slots[1]) + " " + Describe(slots[2]), "40 60");
  // No such top: no coordinates.
  std::vector<VARIANT> none = EmptySlots(3);
  // Two tops have indices 0 and 1, so 2 is the first index outside.
  none[0].vt = VT_I4, none[0].lVal = 2;
  com::Variant noResult;
  ASSERT_EQ(CallKeepingSlots(p, "GetTopCoord", none, noResult.get()), S_OK);
  EXPECT_EQ(Describe(*noResult), "<null>");

  EXPECT_EQ(Read(p, "AddTop", {70, 5}), "2");
  EXPECT_EQ(Read(p, "TopsCount"), "3");
  // The top added at (70, 5) is now the highest, so Y falls from 20 to 5. Position and size follow
  // the tops and are not stored apart from them.
  EXPECT_EQ(Read(p, "Y"), "5");
  // The index 0 is valid and puts the new top in front, which moves X to -10. The two calls with
  // index 9 are ignored although they succeed, so the count ends at 4.
  EXPECT_EQ(CallStatement(p, "InsertTop", {0, -10, 0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(p, "InsertTop", {9, 0, 0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(p, "SetTopCoord", {9, 0, 0}).Hr, S_OK);
  EXPECT_EQ(Read(p, "TopsCount"), "4");
  EXPECT_EQ(Read(p, "X"), "-10");
  EXPECT_EQ(CallStatement(p, "Move", {5, 0}).Hr, S_OK);
  EXPECT_EQ(Read(p, "X"), "-5");
  // Not a polyline: no tops.
  EXPECT_EQ(Read(area, "AddTop", {1, 1}), "-1");
  EXPECT_EQ(Read(area, "TopsCount"), "0");
}

TEST_F(Faces, LayerAddsFindsAndRefusesOutsideIndices) {
  IDispatch* l = layer;
  // The 0 doesn't mean that an object was added at index 0: type 7 is refused, and the unchanged
  // count shows it.
  EXPECT_EQ(Read(l, "Add", {7}), "0");
  EXPECT_EQ(Read(l, "Count"), "2");
  // The first argument is the index and the second the type. Here index 5 is past the end, and in
  // the next call type 9 is unknown; both are ignored.
  EXPECT_EQ(CallStatement(l, "Insert", {5, 0}).Hr, S_OK);
  EXPECT_EQ(CallStatement(l, "Insert", {0, 9}).Hr, S_OK);
  EXPECT_EQ(Read(l, "Count"), "2");
  EXPECT_EQ(Read(l, "MapObject", {2}), "<null>");
  // Two symbols over each other: the later one answers.
  TMapObject* a = layer->GetObject(layer->Add(otPolyline));
  a->AddTop(500, 500);
  a->AddTop(600, 600);
  TMapObject* b = layer->GetObject(layer->Add(otPolyline));
  b->AddTop(500, 500);
  b->AddTop(600, 600);
  com::ComPtr<IDispatch> found = Child(l, "FindObject", {550, 550});
  // Compares the interface pointers themselves, so the script gets the model's own object and not
  // a copy.
  EXPECT_EQ(found.Get(), static_cast<IDispatch*>(b));
  EXPECT_EQ(Read(l, "FindObject", {-9000, -9000}), "<null>");
  EXPECT_EQ(Read(area, "PictList"), "<null>");
  EXPECT_EQ(Read(polyline, "PictList"), "<null>");
  TMapObject* pictures = layer->GetObject(layer->Add(otPictures));
  EXPECT_EQ(Read(Child(pictures, "PictList").Get(), "Count"), "0");
  EXPECT_EQ(Read(pictures, "Type"), "3");
}

TEST_F(Faces, TheObjectTypeLayerHasNoDocumentOrPage) {
  com::ComPtr<IDispatch> types = Child(doc.Get(), "MapMarks");
  // Objects here have no page behind them, yet adding, inserting at the front, changing a mark
  // index and deleting must work as in a page's layer.
  EXPECT_EQ(Read(types.Get(), "Add", {2}), "0");
  EXPECT_EQ(CallStatement(types.Get(), "Insert", {0, 3}).Hr, S_OK);
  EXPECT_EQ(CallStatement(types.Get(), "Insert", {0, 2}).Hr, S_OK);
  EXPECT_EQ(Read(types.Get(), "Count"), "3");
  com::ComPtr<IDispatch> symbol = Child(types.Get(), "MapObject", {0});
  EXPECT_EQ(Put(symbol.Get(), "MarkIndex", 1).Hr, S_OK);
  EXPECT_EQ(Read(symbol.Get(), "MarkIndex"), "1");
  EXPECT_EQ(CallStatement(types.Get(), "Delete", {0}).Hr, S_OK);
  EXPECT_EQ(Read(types.Get(), "Count"), "2");
}

TEST_F(Faces, ParameterValues) {
  IDispatch* v = &doc->Values();
  // A key is either an id or an exact name. The name in another case finds nothing and gives a
  // null string, as an unknown id does.
  EXPECT_EQ(Read(v, "Value", {"Map name"}), "'New map'");
  EXPECT_EQ(Read(v, "Value", {1}), "'New map'");
  EXPECT_EQ(Read(v, "Value", {"map name"}), "<null bstr>");
  EXPECT_EQ(Read(v, "Name", {1}), "'Map name'");
  EXPECT_EQ(Read(v, "Name", {424242}), "<null bstr>");
  EXPECT_EQ(Read(v, "ID", {0}), std::to_string(doc->Values().GetID(0)));
  EXPECT_EQ(Read(v, "ID", {1000}), "-1");
  EXPECT_EQ(Read(v, "ID", {-1}), "-1");

  struct Case {
    ScriptArg key;
    ScriptArg value;
    const char* after;
  };
  // The rows run in order, and id 3 and Scale are the same parameter: it takes 7, then keeps it
  // when 2.5 and a word are refused. Text parameters store true and null as those words. Writing
  // to an unknown id succeeds but creates no parameter.
  const Case cases[] = {
      {3, 7, "'7'"},
      // Not an integer: the value stays.
      {3, 2.5, "'7'"},
      {"Scale", "many", "'7'"},
      {1, true, "'true'"},
      {"Autor", nullptr, "'null'"},
      {424242, "x", "<null bstr>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.key.Value()) + " = " + Describe(c.value.Value()));
    const InvokeOutcome r = InvokeAs(v, Shape::JsCallPut, "Value", {c.key, c.value});
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(Read(v, "Value", {c.key}), c.after);
  }

  TMapObject* o = area;
  // A parameter added to the layer also appears in the values of an object that was already there,
  // which is how the area gets Photo. Scripts see a fixed word instead of the picture and can't
  // overwrite it.
  layer->AddParam(100000, "Photo", ptPicture);
  com::ComPtr<IDispatch> values = Child(o, "Params");
  EXPECT_EQ(Read(values.Get(), "Value", {"Photo"}), "'[BITMAP]'");
  EXPECT_EQ(InvokeAs(values.Get(), Shape::JsCallPut, "Value", {"Photo", "x"}).Hr, S_OK);
  EXPECT_EQ(Read(values.Get(), "Value", {100000}), "'[BITMAP]'");
}

TEST_F(Faces, MarksAndFigures) {
  IDispatch* marks = &doc->GetMarks();
  com::ComPtr<IDispatch> mark = Child(marks, "Items", {0});
  ASSERT_TRUE(mark);
  // All twelve arguments of a figure; the changed copy below differs in one place only.
  std::vector<ScriptArg> figure = {1, 0, 0, 10, 10, 0, 0, 0, 0, 0xFF, -1, 1};
  EXPECT_EQ(Read(mark.Get(), "AddFigure", figure), "0");
  figure[4] = "x";
  // Bad figure values are reported by the answer -1 and not by an error code, unlike a bad index
  // elsewhere, and no figure is added.
  const InvokeOutcome refused = Call(mark.Get(), "AddFigure", figure);
  EXPECT_EQ(refused.Hr, S_OK);
  EXPECT_EQ(Describe(*refused.Result), "-1");
  EXPECT_EQ(Read(mark.Get(), "FiguresCount"), "1");
  EXPECT_EQ(Read(mark.Get(), "Figures", {0}), "<null dispatch>");
  EXPECT_EQ(CallStatement(mark.Get(), "DeleteFigure", {3}).Hr, S_OK);
  EXPECT_EQ(Read(mark.Get(), "FiguresCount"), "1");
  EXPECT_EQ(Read(Child(mark.Get(), "Params").Get(), "Name", {1}), "'MarkName'");

  EXPECT_EQ(Read(marks, "Items", {3}), "<null>");
  EXPECT_EQ(Do(marks, "Add"), "3");
  // After Add there are four marks, so index 4 equals the count and appends a fifth. Index 6 then
  // lies beyond the end and is ignored.
  EXPECT_EQ(CallStatement(marks, "Insert", {4}).Hr, S_OK);
  EXPECT_EQ(CallStatement(marks, "Insert", {6}).Hr, S_OK);
  EXPECT_EQ(Read(marks, "Count"), "5");
}

TEST_F(Faces, LibraryMarksKeepTheLinesThatShowThem) {
  // Line 0 shows mark 1 and fills with mark 2; line 2 shows mark 0 in a state.
  line->SetMarkIndex(1);
  line->SetFillMarkIndex(2);
  TMapComm* stated = level->GetComm(2);
  stated->AddNode(0, 0);
  stated->SetMarkIndex(0);
  // The state keeps the mark the line had at this moment, 0. The SetMarkIndex that follows changes
  // the line's own mark and leaves the state's, so this line uses two marks at once.
  stated->AddState();
  stated->SetMarkIndex(2);
  ASSERT_EQ(stated->States().GetMarkIndex(0), 0);
  // The document's line types lie outside its pages but refer to the same marks, so they must be
  // renumbered too.
  TMapComms* typeLevel = doc->GetLineTypes().GetLevel(doc->GetLineTypes().Add());
  TMapComm* type = typeLevel->GetComm(typeLevel->Add(0));
  type->AddNode(0, 0);
  type->SetMarkIndex(2);
  IDispatch* marks = &doc->GetMarks();

  // Marks from index 1 up move by one, and each reference must follow: 1 becomes 2 and 2 becomes
  // 3, while the state's 0 stays.
  EXPECT_EQ(CallStatement(marks, "Insert", {1}).Hr, S_OK);
  EXPECT_EQ(doc->GetMarks().GetCount(), 4);
  EXPECT_EQ(line->MarkIndex, 2);
  EXPECT_EQ(line->FillMarkIndex, 3);
  EXPECT_EQ(stated->States().GetMarkIndex(0), 0);
  EXPECT_EQ(stated->MarkIndex, 3);
  EXPECT_EQ(type->MarkIndex, 3);

  // Marks in use stay; the unused new one goes and the indices come back.
  for (int used : {0, 2, 3}) {
    EXPECT_EQ(CallStatement(marks, "Delete", {used}).Hr, S_OK);
    EXPECT_EQ(doc->GetMarks().GetCount(), 4);
  }
  // Nothing refers to the mark inserted above, so it can go, and the references after it step
  // back: 2 to 1 and 3 to 2.
  EXPECT_EQ(CallStatement(marks, "Delete", {1}).Hr, S_OK);
  EXPECT_EQ(doc->GetMarks().GetCount(), 3);
  EXPECT_EQ(line->MarkIndex, 1);
  EXPECT_EQ(line->FillMarkIndex, 2);
  EXPECT_EQ(stated->MarkIndex, 2);
  EXPECT_EQ(type->MarkIndex, 2);

  // A picture list belongs to no document: nothing to renumber.
  TMapObject* pictures = layer->GetObject(layer->Add(otPictures));
  pictures->Pictures()->Add();
  EXPECT_EQ(CallStatement(pictures->Pictures(), "Delete", {0}).Hr, S_OK);
  EXPECT_EQ(pictures->Pictures()->GetCount(), 0);
  EXPECT_EQ(line->MarkIndex, 1);
}

TEST_F(Faces, LevelsLinesStatesAndNodes) {
  IDispatch* levels = &page->GetLevels();
  IDispatch* l = level;
  EXPECT_EQ(Read(levels, "Count"), "1");
  EXPECT_EQ(Read(levels, "Layer", {1}), "<null>");
  EXPECT_EQ(Read(l, "Count"), "4");
  // Clone answers null for these arguments and must not leave a half-made line behind, which the
  // count confirms.
  EXPECT_EQ(Read(l, "Clone", {1, 2, 3, 4}), "<null>");
  EXPECT_EQ(Read(l, "Count"), "4");
  EXPECT_EQ(Read(l, "CommObject", {4}), "<null>");
  EXPECT_EQ(Do(l, "Add"), "4");
  EXPECT_EQ(CallStatement(l, "Insert", {9}).Hr, S_OK);
  EXPECT_EQ(Read(l, "Count"), "5");

  com::ComPtr<IDispatch> fourth = Child(l, "CommObject", {3});
  // The id is the level's index, a slash and the line's index, worked out from the present
  // position.
  EXPECT_EQ(Read(fourth.Get(), "TextID"), "'0/3'");
  EXPECT_EQ(Read(fourth.Get(), "AddNode", {10, 20}), "<null>");
  EXPECT_EQ(Read(fourth.Get(), "NodesCount"), "1");
  EXPECT_EQ(Read(fourth.Get(), "Node", {1}), "<null>");
  com::ComPtr<IDispatch> state = Child(fourth.Get(), "State");
  // A line without states still answers a state object, with a count of 0 and -1 for the current
  // state and its mark.
  EXPECT_EQ(Read(state.Get(), "Count"), "0");
  EXPECT_EQ(Read(state.Get(), "CurrentState"), "-1");
  EXPECT_EQ(Read(state.Get(), "MarkIndex"), "-1");

  // The extent of the nodes: 200 - 100 = 100 across and 100 - 100 = 0 down.
  EXPECT_EQ(Read(line, "HSize"), "100");
  EXPECT_EQ(Read(line, "VSize"), "0");
  com::ComPtr<IDispatch> node = Child(line, "Node", {1});
  EXPECT_EQ(Read(node.Get(), "X") + " " + Read(node.Get(), "Y"), "200 100");
  EXPECT_EQ(Read(node.Get(), "MapObject"), "<null>");

  // Insert and delete of a level before renumber what lines report.
  EXPECT_EQ(Do(levels, "Add"), "1");
  // The new level takes index 0 and pushes the fixture's level to 1, so the held line reports 1/3
  // until the deletion below brings it back to 0/3.
  EXPECT_EQ(CallStatement(levels, "Insert", {0}).Hr, S_OK);
  EXPECT_EQ(Read(fourth.Get(), "TextID"), "'1/3'");
  EXPECT_EQ(CallStatement(levels, "Insert", {7}).Hr, S_OK);
  EXPECT_EQ(CallStatement(levels, "Delete", {0}).Hr, S_OK);
  EXPECT_EQ(Read(fourth.Get(), "TextID"), "'0/3'");
  EXPECT_EQ(Read(levels, "Count"), "2");
  EXPECT_EQ(CallStatement(levels, "BuildModel").Hr, S_OK);
}

TEST_F(Faces, NodeLinksAnswerTheLineAndIndex) {
  TMapCommNode* shared = line->GetNode(1);
  ASSERT_GE(shared->GetLinksCount(), 1);
  // A copy, so the numbers expected below don't depend on the link staying where it is.
  const TMapCommLink target = *shared->GetLink(0);
  TMapComm* other = level->GetComm(target.Line);
  // Taken before the call, so the references handed out can be counted exactly.
  const LONG before = other->RefCount();

  std::vector<VARIANT> slots = EmptySlots(3);
  slots[0].vt = VT_I4, slots[0].lVal = 0;
  com::Variant result;
  ASSERT_EQ(CallKeepingSlots(shared, "GetLink", slots, result.get()), S_OK);
  ASSERT_EQ(slots[1].vt, VT_DISPATCH);
  EXPECT_EQ(slots[1].pdispVal, static_cast<IDispatch*>(other));
  EXPECT_EQ(Describe(slots[2]), std::to_string(target.Node));
  EXPECT_EQ(Field(*result, "NodeIndex"), std::to_string(target.Node));
  EXPECT_EQ(Field(*result, "CommObject"), "<dispatch>");
  // One reference for the slot, one for the record's field.
  EXPECT_EQ(other->RefCount(), before + 2);
  // Gives back the slot's reference; emptying the result next releases the record and the one it
  // holds. Back at the starting count, nothing has leaked or been released twice.
  ClearSlots(slots);
  result = com::Variant();
  EXPECT_EQ(other->RefCount(), before);
  EXPECT_EQ(level->GetComm(target.Line), other);

  // No link at the index: null and -1, with or without a result.
  for (bool withResult : {true, false}) {
    std::vector<VARIANT> none = EmptySlots(3);
    none[0].vt = VT_I4, none[0].lVal = shared->GetLinksCount();
    // Filled beforehand, so a call that left the slot alone would be seen.
    none[1].vt = VT_I4, none[1].lVal = 5;
    com::Variant r;
    ASSERT_EQ(CallKeepingSlots(shared, "GetLink", none, withResult ? r.get() : nullptr), S_OK);
    EXPECT_EQ(Describe(none[1]), "<null>");
    EXPECT_EQ(Describe(none[2]), "-1");
    EXPECT_EQ(Describe(*r), withResult ? "<null>" : "<empty>");
  }
}

TEST_F(Faces, TwoViewsOfMapShareTheirPage) {
  // Keeps the raw page pointer usable for the count taken after the document has let go.
  TMapPtr<TMapPage> keep(page);
  com::ComPtr<IDispatch> first = Child(page, "Map");
  com::ComPtr<IDispatch> second = Child(page, "Map");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(Do(first.Get(), "Add"), "1");
  EXPECT_EQ(Read(second.Get(), "Count"), "2");
  // The page has two layers at this point, so inserting at 5 is ignored. The deletion through the
  // second view must then show in the first.
  EXPECT_EQ(CallStatement(second.Get(), "Insert", {5}).Hr, S_OK);
  EXPECT_EQ(CallStatement(second.Get(), "Delete", {1}).Hr, S_OK);
  EXPECT_EQ(Read(first.Get(), "Count"), "1");
  EXPECT_EQ(Child(first.Get(), "Layer", {0}).Get(), static_cast<IDispatch*>(layer));

  // The page leaves its document and the test lets go: the views keep it.
  const LONG held = page->RefCount();
  doc->GetPages().Delete(0);
  keep = nullptr;
  // The two references gone are the document's and the test's. The views still hold the page, so
  // calling it through the raw pointer remains valid.
  EXPECT_EQ(page->RefCount(), held - 2);
  EXPECT_EQ(Read(first.Get(), "Count"), "1");
  first = nullptr;
  EXPECT_EQ(Do(second.Get(), "Add"), "1");
  // Layer 1 was added after the first view had gone, so the second view alone keeps a page that
  // can still grow. The first object in that layer gets index 0.
  EXPECT_EQ(Read(Child(second.Get(), "Layer", {1}).Get(), "Add", {1}), "0");
  second = nullptr;
}

TEST_F(Faces, ElementsHeldByAScriptOutliveTheirContainers) {
  // References are taken before anything is deleted; the raw fixture pointers alone would not keep
  // the elements alive.
  com::ComPtr<IDispatch> object(static_cast<IDispatch*>(polyline));
  com::ComPtr<IDispatch> heldLine(static_cast<IDispatch*>(line));
  com::ComPtr<IDispatch> node = Child(line, "Node", {0});
  com::ComPtr<IDispatch> heldLayer(static_cast<IDispatch*>(layer));
  com::ComPtr<IDispatch> marks = Child(doc.Get(), "CommMarks");
  com::ComPtr<IDispatch> pages = Child(doc.Get(), "Pages");
  layer->Delete(1);
  EXPECT_EQ(CallStatement(object.Get(), "Move", {1, 1}).Hr, S_OK);
  // The polyline began at X 10 and moved by 1, so it works without its layer.
  EXPECT_EQ(Read(object.Get(), "X"), "11");
  EXPECT_EQ(Put(object.Get(), "MarkIndex", 0).Hr, S_OK);
  EXPECT_EQ(Read(Child(object.Get(), "Params").Get(), "Count"), "4");

  level->Delete(0);
  // A line outside any level has no position to report, hence -1 for both parts.
  EXPECT_EQ(Read(heldLine.Get(), "TextID"), "'-1/-1'");
  EXPECT_EQ(CallStatement(heldLine.Get(), "AddNode", {1, 2}).Hr, S_OK);
  EXPECT_EQ(Put(heldLine.Get(), "MarkIndex", 1).Hr, S_OK);
  // With no document there are no marks to choose from, so index 1 becomes -1 although the put
  // succeeds.
  EXPECT_EQ(Read(heldLine.Get(), "MarkIndex"), "-1");
  EXPECT_EQ(Read(heldLine.Get(), "NodesCount"), "3");
  std::vector<VARIANT> slots = EmptySlots(3);
  slots[0].vt = VT_I4, slots[0].lVal = 0;
  com::Variant r;
  // The held node belongs to the removed line and has no link to follow, so the index comes back
  // as -1.
  ASSERT_EQ(CallKeepingSlots(node.Get(), "GetLink", slots, r.get()), S_OK);
  EXPECT_EQ(Describe(slots[2]), "-1");

  // The whole document goes.
  doc = nullptr;
  // The layer had lost its polyline, so it held one object, and the new one gets index 1.
  EXPECT_EQ(Read(heldLayer.Get(), "Add", {1}), "1");
  EXPECT_EQ(Read(heldLayer.Get(), "Count"), "2");
  EXPECT_EQ(Do(marks.Get(), "Add"), "3");
  // The library had grown to four marks, and without the document no line can hold one back, so
  // mark 0 goes and three remain.
  EXPECT_EQ(CallStatement(marks.Get(), "Delete", {0}).Hr, S_OK);
  EXPECT_EQ(Read(marks.Get(), "Count"), "3");
  EXPECT_EQ(Read(pages.Get(), "Count"), "1");
  EXPECT_EQ(Read(pages.Get(), "Add", {100, 100}), "1");
  // The chain goes from the held page list to its first page and that page's layers, all of which
  // must still work. The temporary pointers live until the end of the statement.
  EXPECT_EQ(Do(Child(Child(pages.Get(), "Page", {0}).Get(), "Map").Get(), "Add"), "1");
}
