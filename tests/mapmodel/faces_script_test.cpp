// A JScript project reaches a map document through a harness object, opens
// it, walks its pages, layers, objects, lines, nodes and values, changes some
// and builds the network model; the test holds the same document and reads
// it back through the model.
#include <algorithm>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/runtime/datamodule/DataModuleFixture.h"
#include "tests/support/MapFixtures.h"

namespace {
using dmtest::Fn;

// harness.NewDocument() hands out a new document the test keeps too;
// harness.Path names the sample file.
class Harness final : public TStrictObject<Harness> {
 public:
  // The harness borrows the vector and copies the path, so the vector must outlive each script run
  // that can still call NewDocument.
  Harness(std::vector<TMapPtr<TMapDocument>>* made, std::string path)
      : TStrictObject(kMembers), made_(made), path_(std::move(path)) {}

 private:
  // With a private destructor outside code can neither delete a harness nor put one on the stack,
  // which leaves its lifetime to reference counting.
  ~Harness() override = default;
  // The document ends up with two owners, the test's vector and the script. The copy into the
  // vector has to come before Detach, which gives the local reference away. When the script
  // ignores the answer, Result is null and the local reference is simply dropped, while the vector
  // still holds the document.
  HRESULT NewDocument(TCallContext& call) {
    TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
    made_->push_back(doc);
    if (call.Result) SetVariantDispatch(call.Result, doc.Detach());
    return S_OK;
  }
  HRESULT Path(TCallContext& call) {
    SetVariantString(call.Result, path_);
    return S_OK;
  }
  static inline const Member kMembers[] = {
      {"NewDocument", DISPATCH_METHOD, 0, &Harness::NewDocument},
      {"Path", DISPATCH_PROPERTYGET, 0, &Harness::Path},
  };
  // Not owned: it points at the fixture's vector, through which the test finds the document after
  // the script has run.
  std::vector<TMapPtr<TMapDocument>>* made_;
  std::string path_;
};

// The body of Walk(doc). Its text has to match Expected character by character, spaces included,
// so a change to one needs the same change in the other. The literal 1000000 sits where Expected
// tests kGuidParam. The zeros passed to GetTopCoord and GetLink fill the places of the output
// arguments; the script reads the returned record instead.
const char* kWalk = R"(
  var out = [];
  var values = doc.Params;
  for (var i = 0; i < values.Count; i++) {
    var id = values.ID(i);
    if (id != 1000000) out.push('value ' + id + ' ' + values.Name(id) + '=' + values.Value(id));
  }
  var pages = doc.Pages;
  out.push('pages ' + pages.Count + ' current ' + pages.CurrentPage);
  for (var p = 0; p < pages.Count; p++) {
    var page = pages.Page(p);
    var map = page.Map;
    out.push('page ' + p + ' ' + page.Radius + ' ' + page.Discret + ' ' + page.Params.Value('PageKey') + ' layers ' + map.Count);
    for (var l = 0; l < map.Count; l++) {
      var layer = map.Layer(l);
      out.push(' layer ' + layer.Params.Value('LayerName') + ' ' + layer.Visible + ' ' + layer.Count);
      for (var o = 0; o < layer.Count; o++) {
        var obj = layer.MapObject(o);
        var s = '  object ' + obj.Type + ' ' + obj.X + ',' + obj.Y + ' ' + obj.Width + 'x' + obj.Height +
                ' color ' + obj.Color + ' tops ' + obj.TopsCount + ' caption ' + obj.Params.Value('Caption');
        if (obj.TopsCount > 0) {
          var t = obj.GetTopCoord(obj.TopsCount - 1, 0, 0);
          s += ' last ' + t.X + ',' + t.Y;
        }
        var pictures = obj.PictList;
        if (pictures != null) s += ' pictures ' + pictures.Count + ' figures ' + pictures.Items(0).FiguresCount;
        out.push(s);
      }
    }
    var levels = page.Communications;
    for (var v = 0; v < levels.Count; v++) {
      var level = levels.Layer(v);
      out.push(' level ' + level.Params.Value(1) + ' ' + level.Visible + ' ' + level.Count);
      for (var c = 0; c < level.Count; c++) {
        var line = level.CommObject(c);
        out.push('  line ' + line.TextID + ' nodes ' + line.NodesCount + ' mark ' + line.MarkIndex + ' fill ' +
                 line.FillMarkIndex + ' width ' + line.Width + ' states ' + line.State.Count + ' state ' +
                 line.State.CurrentState);
        for (var n = 0; n < line.NodesCount; n++) {
          var node = line.Node(n);
          var s = '   node ' + node.X + ',' + node.Y + ' links ' + node.LinksCount;
          for (var k = 0; k < node.LinksCount; k++) {
            var link = node.GetLink(k, 0, 0);
            s += link == null ? ' -> none' : ' -> ' + link.CommObject.TextID + ':' + link.NodeIndex;
          }
          if (node.MapObject != null) s += ' bound ' + node.MapObject.Type;
          out.push(s);
        }
      }
    }
  }
  return out;
)";

// The walk is logged before anything is changed, so the first part of the log can be compared with
// a freshly loaded document. BuildModel runs after the new line has its nodes, and GetSize comes
// after the last change, so the box logged is that of the final page.
const char* kMain = R"(
  var doc = harness.NewDocument();
  log.Add('open ' + doc.Open(harness.Path));
  var lines = Walk(doc);
  for (var i = 0; i < lines.length; i++) log.Add(lines[i]);

  var page = doc.Pages.Page(0);
  var road = page.Map.Layer(0).MapObject(1);
  road.Color = 255;
  road.Params.Value('Caption') = 'Street';
  road.Move(1, 2);
  doc.Params.Value(100000) = 43;
  var levels = page.Communications;
  var level = levels.Layer(0);
  level.CommObject(0).Width = 9;
  var added = level.CommObject(level.Add());
  added.AddNode(1000, 1000);
  added.AddNode(1000, 1100);
  levels.BuildModel();
  var box = page.GetSize(0, 0, 0, 0);
  log.Add('box ' + box.X + ' ' + box.Y + ' ' + box.Width + ' ' + box.Height);
  log.Add('lines ' + level.Count + ' ' + added.TextID);
)";

// The same walk through the model itself.
std::vector<std::string> Expected(TMapDocument& doc) {
  std::vector<std::string> out;
  // Decimal text from to_string agrees with what JScript prints for whole numbers. Booleans need
  // the separate helper below, since to_string(true) would give 1 where the script writes true.
  auto str = [](auto v) { return std::to_string(v); };
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  TObjectParam& values = doc.Values();
  for (int i = 0; i < values.GetCount(); ++i) {
    const int32_t id = values.GetID(i);
    if (id != kGuidParam) out.push_back("value " + str(id) + " " + values.GetName(id) + "=" + values.GetValue(id));
  }
  TMapPages& pages = doc.GetPages();
  out.push_back("pages " + str(pages.GetCount()) + " current " + str(pages.GetCurrentPage()));
  for (int p = 0; p < pages.GetCount(); ++p) {
    TMapPage& page = *pages.GetPage(p);
    out.push_back("page " + str(p) + " " + str(page.Radius()) + " " + str(page.Discret()) + " " +
                  page.Values().GetValueByName("PageKey") + " layers " + str(page.GetLayersCount()));
    for (int l = 0; l < page.GetLayersCount(); ++l) {
      TMapObjects& layer = *page.GetLayer(l);
      out.push_back(" layer " + layer.LayerValues().GetValueByName("LayerName") + " " + flag(layer.Visible) + " " +
                    str(layer.GetCount()));
      for (int o = 0; o < layer.GetCount(); ++o) {
        TMapObject& obj = *layer.GetObject(o);
        std::string s = "  object " + str(obj.Type()) + " " + str(obj.X) + "," + str(obj.Y) + " " + str(obj.Width) +
                        "x" + str(obj.Height) + " color " + str(obj.GetColor()) + " tops " +
                        str(obj.GetTopsCount()) + " caption " + obj.Values().GetValueByName("Caption");
        int32_t x = 0, y = 0;
        // An object without tops asks for index -1 here and relies on GetTopCoord answering false.
        // The script reaches the same text by testing TopsCount first.
        if (obj.GetTopCoord(obj.GetTopsCount() - 1, x, y)) s += " last " + str(x) + "," + str(y);
        // Mark 0 is dereferenced without a check, as the script does with Items(0), so a picture
        // list in the sample needs at least one picture.
        if (obj.Pictures())
          s += " pictures " + str(obj.Pictures()->GetCount()) + " figures " +
               str(obj.Pictures()->GetMark(0)->GetFiguresCount());
        out.push_back(s);
      }
    }
    TMapCommLevels& levels = page.GetLevels();
    for (int v = 0; v < levels.GetCount(); ++v) {
      TMapComms& level = *levels.GetLevel(v);
      out.push_back(" level " + level.LevelValues().GetValue(1) + " " + flag(level.Visible) + " " +
                    str(level.GetCount()));
      for (int c = 0; c < level.GetCount(); ++c) {
        TMapComm& line = *level.GetComm(c);
        out.push_back("  line " + line.GetTextID() + " nodes " + str(line.GetNodesCount()) + " mark " +
                      str(line.MarkIndex) + " fill " + str(line.FillMarkIndex) + " width " + str(line.GetWidth()) +
                      " states " + str(line.States().GetCount()) + " state " +
                      str(line.States().GetCurrentState()));
        for (int n = 0; n < line.GetNodesCount(); ++n) {
          TMapCommNode& node = *line.GetNode(n);
          std::string s = "   node " + str(node.X) + "," + str(node.Y) + " links " + str(node.GetLinksCount());
          for (int k = 0; k < node.GetLinksCount(); ++k) {
            // The model's link holds numbers for level, line and node, where the script's record
            // carries the line object itself. The numbers are resolved here step by step, and a
            // level or line that can't be found gives the script's "-> none".
            const TMapCommLink& link = *node.GetLink(k);
            TMapComms* to = levels.GetLevel(link.Level);
            TMapComm* toLine = to ? to->GetComm(link.Line) : nullptr;
            s += toLine ? " -> " + toLine->GetTextID() + ":" + str(link.Node) : " -> none";
          }
          if (node.GetMapObject()) s += " bound " + str(node.GetMapObject()->Type());
          out.push_back(s);
        }
      }
    }
  }
  return out;
}

class FacesScript : public dmtest::DataModuleTest {
 protected:
  // Holds a reference to each document the harness makes, so the tests can read a document after
  // the script's own variables are gone.
  std::vector<TMapPtr<TMapDocument>> made;
};
}  // namespace

// One sample file is loaded twice: by the script into a document it changes, and by the test into
// a reference it leaves alone until the walk has been compared. The log is then split at the
// length of the expected walk: the front is checked against the reference, the rest against the
// changed document.
TEST_F(FacesScript, AProjectWalksAndChangesADocument) {
  TMapPtr<TMapDocument> sample = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*sample);
  const std::string mapPath = dir.File("sample.zmp");
  {
    // The block ends the stream's life, and with it closes the file, before the reference and the
    // script open it.
    const std::vector<uint8_t> bytes = testsupport::WriteDocument(*sample);
    vcl::TFileStream f(mapPath, vcl::fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  TMapPtr<TMapDocument> reference = MakeMap<TMapDocument>();
  ASSERT_EQ(reference->LoadFromFile(mapPath), lsLoaded);

  // The lambdas capture by reference, so mapPath and made must stay alive while the project runs.
  // Both do: one is a local of this test, the other a fixture member.
  Create(TMDProfile::Plugin(), [&](TMDServices& s) {
    s.NamedObjects.push_back({"harness", [&](TMDData&) -> com::ComPtr<IDispatch> {
                                return com::MakeCom<Harness>(&made, mapPath);
                              }});
  });
  const std::string project = Write("walk.zsm", {Fn("Walk", "doc", kWalk), Fn("Main", "", kMain)});
  ASSERT_EQ(data->LoadAndRun(project), 0);
  // A script error would surface as a message box; its text is printed, which explains a failure
  // better than the missing log lines would.
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].Text);
  ASSERT_EQ(made.size(), 1u);
  TMapDocument& doc = *made[0];

  // Open answers 0 for a file that loads. The remaining lines come from the reference, taken
  // before BuildModel is called on it further down.
  std::vector<std::string> expected = {"open 0"};
  for (const std::string& line : Expected(*reference)) expected.push_back(line);
  // Stops the test before the iterator arithmetic below, which would run past the end of a log
  // that is too short.
  ASSERT_GE(log.size(), expected.size());
  const std::vector<std::string> walked(log.begin(), log.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(walked, expected);
  // The walk saw every kind of element.
  auto seen = [&](const std::string& what) {
    return std::any_of(walked.begin(), walked.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
  };
  // Equality alone would also hold if both walks met an empty sample. These fragments prove that
  // pictures, bound nodes, links, tops, document values and line states were really there.
  for (const char* what : {"pictures 1", "bound 2", "-> 0/1:1", "last 300,50", "value 100000 Owner=42", "state 0"})
    EXPECT_TRUE(seen(what)) << what;

  // The changes reached the document the test holds.
  TMapPage& page = *doc.GetPages().GetPage(0);
  TMapObject& road = *page.GetLayer(0)->GetObject(1);
  EXPECT_EQ(road.GetColor(), 255);
  // The script wrote this value by the name Caption; reading it by id 2 shows that both keys reach
  // the same parameter.
  EXPECT_EQ(road.Values().GetValue(2), "Street");
  EXPECT_EQ(road.X, 1);
  EXPECT_EQ(road.Y, 2);
  // The script stored the number 43, and the model gives parameter values back as text.
  EXPECT_EQ(doc.Values().GetValue(100000), "43");
  TMapComms& level = *page.GetLevels().GetLevel(0);
  EXPECT_EQ(level.GetComm(0)->GetWidth(), 9);
  ASSERT_EQ(level.GetCount(), 3);
  EXPECT_EQ(level.GetComm(2)->GetNodesCount(), 2);

  // The network model is the one the model builds itself.
  TMapPage& refPage = *reference->GetPages().GetPage(0);
  refPage.GetLevels().BuildModel();
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < level.GetComm(c)->GetNodesCount(); ++n) {
      SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(n));
      EXPECT_EQ(level.GetComm(c)->GetNode(n)->Flags(), refPage.GetLevels().GetLevel(0)->GetComm(c)->GetNode(n)->Flags());
    }
  // Two models with no flags set would also compare equal; this shows that the build did mark a
  // node active.
  EXPECT_NE(level.GetComm(0)->GetNode(1)->Flags() & nfActive, 0);
  EXPECT_EQ(page.GetLayer(0)->GetObject(2)->GetColor(), refPage.GetLayer(0)->GetObject(2)->GetColor());

  int32_t x = 0, y = 0, w = 0, h = 0;
  // The box is computed again from the document the script left, so the numbers it logged are
  // checked without fixing them in the test.
  page.GetSize(x, y, w, h);
  const std::vector<std::string> tail(log.begin() + static_cast<long>(expected.size()), log.end());
  EXPECT_EQ(tail, std::vector<std::string>({"box " + std::to_string(x) + " " + std::to_string(y) + " " +
                                                std::to_string(w) + " " + std::to_string(h),
                                            "lines 3 0/2"}));
}

// The same faces are called with VBScript's conventions: Set for objects, parameters assigned
// through an indexed property, and variables passed where the faces have output arguments.
TEST_F(FacesScript, AVBScriptProjectReachesTheSameFaces) {
  TMapPtr<TMapDocument> sample = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*sample);
  const std::string mapPath = dir.File("sample.zmp");
  {
    const std::vector<uint8_t> bytes = testsupport::WriteDocument(*sample);
    vcl::TFileStream f(mapPath, vcl::fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  Create(TMDProfile::Plugin(), [&](TMDServices& s) {
    s.NamedObjects.push_back({"harness", [&](TMDData&) -> com::ComPtr<IDispatch> {
                                return com::MakeCom<Harness>(&made, mapPath);
                              }});
  });
  const char* lines[] = {
      "Dim doc, page, box, x, y, w, h, obj, link",
      "Set doc = harness.NewDocument()",
      "log.Add \"open \" & doc.Open(harness.Path)",
      "Set page = doc.Pages.Page(0)",
      "x = 5 : y = 5 : w = 5 : h = 5",
      "Set box = page.GetSize(x, y, w, h)",
      // Variables go by reference: the values written into the slots stay in the call.
      "log.Add \"box \" & box.X & \" \" & box.Width & \" vars \" & x & \" \" & w",
      "Set obj = page.Map.Layer(0).MapObject(1)",
      "obj.Params.Value(\"Caption\") = \"Lane\"",
      "obj.LineWidth = 300",
      "log.Add \"caption \" & obj.Params.Value(\"Caption\") & \" width \" & obj.LineWidth",
      "Set link = page.Communications.Layer(0).CommObject(0).Node(2).GetLink(0, x, y)",
      "log.Add \"link \" & link.CommObject.TextID & \":\" & link.NodeIndex",
  };
  std::string body;
  // VBScript ends a statement at the line break, so each entry needs its own.
  for (const char* l : lines) body += std::string(l) + "\r\n";
  const std::string project = Write("walk.zsm", {Fn("Main", "", body)}, {}, {}, 1);
  ASSERT_EQ(data->LoadAndRun(project), 0);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].Text);
  int32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(made.size(), 1u);
  made[0]->GetPages().GetPage(0)->GetSize(x, y, w, h);
  // The script's x and w were 5 before GetSize and must still be 5 after it, while the returned
  // record carries the real box.
  EXPECT_EQ(log, std::vector<std::string>({"open 0", "box " + std::to_string(x) + " " + std::to_string(w) + " vars 5 5",
                                           "caption Lane width 44", "link 0/1:1"}));
}
