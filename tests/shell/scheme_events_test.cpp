// CTest resource lock: nuvo_blob_ports
// Every document event of a scheme window reaches the script procedure of its
// name, with the window's document; answers written by the script come back.
#include <algorithm>

#include "tests/shell/ShellFixture.h"

namespace {
using shelltest::ShellTest;

// The fixture opens one scheme whose script procedures report by window.alert, except
// OnDocObjectShowHint, which answers through Rec.HintStr. Each test acts on the window and
// compares the collected box texts. TakeBoxes also empties the list, so a comparison sees just
// what happened since the previous call.
class SchemeEvents : public ShellTest {
 protected:
  SchemeEvents() {
    CreateApp();
    const std::string a = "window.alert(";
    // Rename at the end of the table is no event. A test runs it by name so that a change made by
    // the script itself raises OnDocObjectChangeParam.
    Run({
        {"OnDocClick", "Doc, Info", a + "'click ' + Doc.Name + ' ' + Info.X + ',' + Info.Y + ' ' + Info.Object.Name);", 1},
        {"OnDocRightClick", "Doc, Info", a + "'right ' + Info.Button);", 1},
        {"OnDocDblClick", "Doc, Info", a + "'dbl ' + Info.Object.Name);", 1},
        {"OnDocKeyPress", "Doc, Info", a + "'key ' + Info.Key);", 1},
        {"OnDocPopup", "Doc, Rec", a + "'popup'); return true;", 1},
        {"OnDocNavigate", "Doc, PageName, ViewIdent, Rec", a + "'navigate ' + Rec.FileName + '#' + PageName); Rec.Perform = false;", 1},
        {"OnDocObjectEnter", "Doc, Obj", a + "'enter ' + Obj.Name);", 1},
        {"OnDocObjectLeave", "Doc, Obj", a + "'leave ' + Obj.Name);", 1},
        {"OnDocObjectShowHint", "Doc, Obj, Rec", "Rec.HintStr = 'hint of ' + Obj.Name;", 1},
        {"OnDocSelectViews", "Doc", a + "'views ' + Doc.Name);", 1},
        {"OnDocObjectChangeParam", "Doc, Obj, Name, Index, Value", a + "'param ' + Obj.Name + ' ' + Name + '=' + Value);", 1},
        {"OnDocPageChange", "Doc, Page", a + "'page ' + Page.Name);", 1},
        {"OnDocActivate", "Doc", a + "'activate ' + Doc.Name);", 1},
        {"OnDocDeactivate", "Doc", a + "'deactivate ' + Doc.Name);", 1},
        {"Rename", "", "window.ActiveDocument.ObjectByName('B').Text = 'new';", 1},
    });
    // B starts at 120;10, so the point 130,20 used below lies in it, and its link other.vek#p is
    // what OnDocNavigate reports. A is not declared here and comes from the Scheme helper. Page
    // "second" gives the paging keys somewhere to go.
    form_ = app_->OpenScheme(Scheme("s.vek", "S",
                                    "OBJECT 120;10;200;60;B;b;other.vek#p\nPAGE second\nOBJECT 10;10;50;50;C;c\n"));
    EXPECT_NE(form_, nullptr);
    // Opening a scheme already raises events such as its activation; their boxes are dropped so
    // that each test starts with an empty list.
    TakeBoxes();
  }
  vcl::TControl& View() { return *form_->DocControl->Control(); }
  TVekForm* form_ = nullptr;
};

TEST_F(SchemeEvents, MouseEventsCarryTheDocumentAndTheObject) {
  driver_.MoveMouse(View(), vcl::TPoint{20, 20});
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"enter A"});
  EXPECT_EQ(form_->DocControl->Site()->ShownHint(), "hint of A") << "the script's hint is the one shown";
  // The pointer already rests on A from the move above, so the click brings no second "enter A".
  driver_.Click(View(), vcl::TPoint{20, 20});
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"click S 20,20 A"});
  driver_.MoveMouse(View(), vcl::TPoint{130, 20});
  // The order counts: the object left is reported before the one entered.
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"leave A", "enter B"}));
  driver_.RightClick(View(), vcl::TPoint{130, 20});
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"right 2", "popup"}));
  EXPECT_EQ(form_->DocControl->Site()->PopupsShown(), 1) << "the procedure answered true";
  driver_.DoubleClick(View(), vcl::TPoint{130, 20});
  // A double click on a linked object first raises the plain click, then the double click, then
  // the navigation. The script clears Rec.Perform in the last one, so the window must still show
  // s.vek.
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"click S 130,20 B", "dbl B", "navigate other.vek#p"}));
  EXPECT_EQ(form_->DocControl->FileName(), text::Utf8ToAnsi(dir_.File("s.vek"))) << "Perform false: no navigation";
}

TEST_F(SchemeEvents, KeysPagesViewsAndParameters) {
  driver_.Click(View(), vcl::TPoint{300, 150});
  TakeBoxes();
  driver_.Type("q");
  // 113 is the character code of a lower-case q; the virtual key code of that key would be 81.
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"key 113"});
  driver_.PressKey(vcl::VK_NEXT);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"page second"});
  driver_.PressKey(vcl::VK_F1 + 4);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"views S"});
  // Returns to the page that declares B before Rename changes its text; whatever the paging
  // reports is dropped.
  driver_.PressKey(vcl::VK_PRIOR);
  TakeBoxes();
  ASSERT_TRUE(app_->MDData->ScriptControl);
  ASSERT_EQ(app_->MDData->ScriptControl->Run(u"Rename", nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"param B Text=new"});
}

TEST_F(SchemeEvents, ActivationFollowsTheFrontWindow) {
  TVekForm* other = app_->OpenScheme(Scheme("t.vek", "T"));
  // Opening may bring other events too, so these checks search the list instead of comparing it
  // whole.
  auto boxes = TakeBoxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "activate T"), boxes.end());
  // The new window is made small and moved to 300,200, which leaves the corner of the first window
  // free for the click at 5,5.
  other->SetWindowState(vcl::wsNormal);
  other->SetBounds(300, 200, 200, 150);
  // A click into the window behind brings it forward.
  driver_.Click(View(), vcl::TPoint{5, 5});
  boxes = TakeBoxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "deactivate T"), boxes.end());
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "activate S"), boxes.end());
  // Pooling the front window raises no deactivation for it.
  app_->CloseScheme(app_->IndexOfScheme(form_));
  boxes = TakeBoxes();
  EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "deactivate S"), boxes.end());
}
}  // namespace
