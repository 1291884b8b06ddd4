/*
 * Drives real forms with simulated mouse and keyboard input and checks how controls lay out, take
 * focus, receive events, paint and die. A typical test makes a form through the fixture, puts
 * small box or spot controls on it, hangs handlers on them that write to a local log or counter,
 * and lets the driver act. The result is then read from that log, from the bounds of the controls
 * or from pixels of the window. Boxes are windowed and can take the focus; spots are plain and are
 * painted on their parent, a difference that hit testing and painting depend on.
 */
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "platform/vcl/Menus.h"
#include "platform/win/Hooks.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
using ControlsTest = GuiTest;

// One layout of a client area 200 wide and 100 high. Entries of children and expected match by
// index, in the order the controls are made.
struct AlignCase {
  const char* name;
  // The rectangle holds left, top, width and height here, whereas those in expected hold left,
  // top, right and bottom.
  std::vector<std::pair<TAlign, TRect>> children;  // align and starting bounds
  std::vector<TRect> expected;
};

TEST_F(ControlsTest, AlignedChildrenTakeTheirSidesInTheLibraryOrder) {
  // Sides are served in a fixed order: top, bottom, left, right, client. In the first case top
  // takes 0 to 10 and bottom 80 to 100, so left and right get the height between, and client keeps
  // 30 to 160 across. On one side the position decides: the top control starting at 0 goes before
  // the one at 50, though made later. In the last case left and right overlap (0 to 150, 120 to
  // 200), and client shrinks to no width at 150, never to a negative one.
  const AlignCase cases[] = {
      {"every side",
       {{alClient, {0, 0, 5, 5}}, {alRight, {0, 0, 40, 5}}, {alLeft, {0, 0, 30, 5}},
        {alBottom, {0, 0, 5, 20}}, {alTop, {0, 0, 5, 10}}},
       {{30, 10, 160, 80}, {160, 10, 200, 80}, {0, 10, 30, 80}, {0, 80, 200, 100}, {0, 0, 200, 10}}},
      {"tops by position",
       {{alTop, {0, 50, 5, 10}}, {alTop, {0, 0, 5, 15}}},
       {{0, 15, 200, 25}, {0, 0, 200, 15}}},
      {"bottoms lowest first",
       {{alBottom, {0, 90, 5, 10}}, {alBottom, {0, 10, 5, 5}}},
       {{0, 90, 200, 100}, {0, 85, 200, 90}}},
      {"rights rightmost first",
       {{alRight, {100, 0, 10, 5}}, {alRight, {190, 0, 10, 5}}},
       {{180, 0, 190, 100}, {190, 0, 200, 100}}},
      {"client takes the rest, even when too small",
       {{alLeft, {0, 0, 150, 5}}, {alRight, {0, 0, 80, 5}}, {alClient, {0, 0, 5, 5}}},
       {{0, 0, 150, 100}, {120, 0, 200, 100}, {150, 0, 150, 100}}},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm(0, 0, 200, 100, bsNone);
    std::vector<TControl*> made;
    // As when a form is loaded: every child in place before the layout runs.
    form->DisableAlign();
    for (auto& [align, r] : c.children) {
      auto* box = NewComponent<TBox>(form.get());
      box->SetBounds(r.Left, r.Top, r.Right, r.Bottom);  // left, top, width, height
      box->SetAlign(align);
      box->SetParent(form.get());
      made.push_back(box);
    }
    // The single layout runs here. Had each child been aligned on arrival, the starting positions
    // that rank controls on the same side would already have changed.
    form->EnableAlign();
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->BoundsRect(), c.expected[i]) << "child " << i;
  }
}

TEST_F(ControlsTest, LayoutFollowsResizeVisibilityAndAnchors) {
  auto form = MakeForm(0, 0, 200, 100, bsNone);
  auto* top = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 10, 20});
  top->SetAlign(alTop);
  auto* client = NewComponent<TBox>(form.get(), form.get());
  client->SetAlign(alClient);
  auto* right = NewComponent<TBox>(form.get(), form.get(), TRect{150, 10, 190, 30});
  // Anchored to the right but not to the left, it keeps its width and its gap of 10: 150 to 190 in
  // a width of 200 becomes 250 to 290 in 300.
  right->SetAnchors({akTop, akRight});
  auto* stretch = NewComponent<TBox>(form.get(), form.get(), TRect{10, 50, 190, 90});
  // Anchored to all four sides, it keeps its gaps and changes size: with 10 left below it, the
  // bottom moves from 90 to 140 as the height goes from 100 to 150.
  stretch->SetAnchors({akLeft, akTop, akRight, akBottom});
  // Keeps the default anchors, left and top, and so does not move when the form grows.
  auto* fixed = NewComponent<TBox>(form.get(), form.get(), TRect{5, 5, 15, 15});

  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 200, 100}));
  form->SetBounds(0, 0, 300, 150);
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 300, 20}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 300, 150}));
  EXPECT_EQ(right->BoundsRect(), (TRect{250, 10, 290, 30}));
  EXPECT_EQ(stretch->BoundsRect(), (TRect{10, 50, 290, 140}));
  EXPECT_EQ(fixed->BoundsRect(), (TRect{5, 5, 15, 15}));

  top->Hide();
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 300, 150})) << "a hidden control gives its side back";
  top->Show();
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 20, 300, 150}));

  // The last of the four limits caps the height. It takes effect at once: top shrinks from 20 to
  // 12, and the client control moves up to fill the gap.
  top->SetConstraints({0, 0, 0, 12});
  EXPECT_EQ(top->Height(), 12);
  EXPECT_EQ(client->Top(), 12);
}

TEST_F(ControlsTest, ParentLaysOutAndOwnerFrees) {
  auto owner = MakeForm(0, 0, 100, 100);
  auto host = MakeForm(200, 0, 100, 100);
  auto* panel = NewComponent<TBox>(host.get(), host.get(), TRect{0, 0, 50, 50});
  // Owned by one form and shown in a panel of another, so that the effects of owner and parent can
  // be told apart.
  auto* child = NewComponent<TBox>(owner.get(), panel, TRect{1, 1, 5, 5});
  EXPECT_EQ(child->Parent(), panel);
  EXPECT_EQ(child->Owner(), owner.get());
  EXPECT_EQ(panel->ControlCount(), 1);

  // Freeing the owner takes the control off its parent.
  child->Free();
  EXPECT_EQ(panel->ControlCount(), 0);

  // Freeing the parent frees the children, wherever they are owned.
  auto* again = NewComponent<TBox>(owner.get(), panel, TRect{1, 1, 5, 5});
  (void)again;
  // Counted after the second child is made, so the drop by one is that child, freed by its parent
  // although another form owns it.
  int before = owner->ComponentCount();
  panel->Free();
  EXPECT_EQ(owner->ComponentCount(), before - 1);
}

TEST_F(ControlsTest, ClickComesBeforeDoubleClickAndOnlyOnce) {
  auto form = MakeForm(10, 10, 100, 100);
  form->Show();
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{10, 10, 60, 60});
  std::string log;
  box->OnClick = [&](TObject*) { log += "click "; };
  box->OnDblClick = [&](TObject*) { log += "dbl "; };
  // Logs "down2" when the press carries ssDouble, and "L" when both the button and the shift state
  // name the left button. The coordinates are those of the control, not of the form.
  box->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int x, int y) {
    log += "down" + std::string(s.Contains(ssDouble) ? "2" : "") + "(" + std::to_string(x) + "," +
           std::to_string(y) + ")" + (b == mbLeft && s.Contains(ssLeft) ? "L " : "? ");
  };
  box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log += "up "; };
  driver_.DoubleClick(*box, TPoint{3, 4});
  // The first press gives down, click, up; the second gives dbl, down2, up, with no second click.
  // The click comes before the mouse-up handler.
  EXPECT_EQ(log, "down(3,4)L click up dbl down2(3,4)L up ");
}

TEST_F(ControlsTest, CapturedMouseStaysWithTheControl) {
  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* a = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  auto* b = NewComponent<TBox>(form.get(), form.get(), TRect{100, 0, 150, 50});
  std::vector<std::string> moves;
  int clicks = 0;
  a->OnMouseMove = [&](TObject*, TShiftState, int x, int y) { moves.push_back("a" + std::to_string(x) + "," + std::to_string(y)); };
  b->OnMouseMove = [&](TObject*, TShiftState, int, int) { moves.push_back("b"); };
  a->OnClick = [&](TObject*) { ++clicks; };
  // The drag ends at x = 110, outside a (50 wide) and over b (100 to 150). Since a holds the
  // capture, it still gets the move, in its own coordinates, and b hears nothing.
  driver_.Drag(*a, {10, 10}, {110, 10}, 1);
  EXPECT_EQ(moves, (std::vector<std::string>{"a10,10", "a110,10"}));
  EXPECT_EQ(clicks, 0) << "released outside: no click";
  // Releasing the button ends the capture, so the next move reaches b again.
  EXPECT_EQ(CaptureControl(), nullptr);
  driver_.MoveMouse(*b);
  EXPECT_EQ(moves.back(), "b");
}

TEST_F(ControlsTest, HitTestingFindsTheTopmostEnabledControl) {
  auto form = MakeForm(0, 0, 200, 100, bsNone);
  form->Show();
  auto* spot = NewComponent<TSpot>(form.get(), form.get(), TRect{0, 0, 100, 100});
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{50, 0, 100, 50});
  auto* spotOnTop = NewComponent<TSpot>(form.get(), form.get(), TRect{60, 0, 70, 100});
  // The point (65, 10) lies in all three children: box wins although spotOnTop was made later. At
  // (65, 70) the box has ended, and the two plain controls are ranked by age.
  struct Case {
    TPoint at;
    TControl* expected;
  } cases[] = {
      {{10, 10}, spot},      // a plain control
      {{65, 10}, box},       // windowed controls lie above plain ones, whatever the order
      {{65, 70}, spotOnTop}, // the later plain control above the earlier
      {{150, 50}, form.get()},
  };
  TControl* who = nullptr;
  for (TControl* x : {static_cast<TControl*>(spot), static_cast<TControl*>(box),
                      static_cast<TControl*>(spotOnTop), static_cast<TControl*>(form.get())})
    x->OnMouseDown = [&who](TObject* s, TMouseButton, TShiftState, int, int) { who = static_cast<TControl*>(s); };
  for (const Case& c : cases) {
    // Cleared before each click, so that a click that reaches nobody cannot pass on the answer of
    // the one before.
    who = nullptr;
    driver_.Click(*form, c.at);
    EXPECT_EQ(who, c.expected) << c.at.X << "," << c.at.Y;
    EXPECT_EQ(Screen()->ControlUnderMouse(), c.expected);
  }
  spot->SetEnabled(false);
  int formDowns = 0;
  // Takes the place of the recorder set above; from here the form's presses are counted.
  form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++formDowns; };
  driver_.Click(*form, TPoint{10, 10});
  EXPECT_EQ(formDowns, 1) << "a disabled plain control lets its parent have the click";
}

TEST_F(ControlsTest, KeysGoToTheFocusedControlAfterTheFormPreview) {
  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  std::string log;
  box->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { log += "down" + std::to_string(k) + " "; };
  box->OnKeyPress = [&](TObject*, char& k) { log += std::string("press") + k + " "; };
  box->OnKeyUp = [&](TObject*, uint16_t& k, TShiftState) { log += "up" + std::to_string(k) + " "; };
  driver_.Click(*box);
  EXPECT_TRUE(box->Focused());
  EXPECT_EQ(form->ActiveControl(), box);
  driver_.Type("a");
  // Key down and up carry the key code, 65 for the A key, while the press between them carries the
  // character typed.
  EXPECT_EQ(log, "down65 pressa up65 ");

  log.clear();
  form->SetKeyPreview(true);
  // The form sees the character first and can change it through the reference. Setting it to 0
  // swallows it: x logs "form" but no "press", while its down and up still arrive as 88. The b
  // passes through and is logged by both.
  form->OnKeyPress = [&](TObject*, char& k) {
    log += "form ";
    if (k == 'x') k = 0;
  };
  driver_.Type("xb");
  EXPECT_EQ(log, "down88 form up88 down66 form pressb up66 ");
}

TEST_F(ControlsTest, TabMovesTheFocusThroughTheControlsThatTakeIt) {
  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* a = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 10, 10});
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{20, 0, 80, 50});
  // Without a tab stop the panel is skipped itself, but b inside it is still reached.
  panel->SetTabStop(false);
  auto* b = NewComponent<TBox>(form.get(), panel, TRect{0, 0, 10, 10});
  // Has no OnEnter, yet a Tab that stopped here would be seen: it would use up a key press and
  // shift the letters that follow.
  auto* hidden = NewComponent<TBox>(form.get(), form.get(), TRect{90, 0, 100, 10});
  hidden->Hide();
  auto* c = NewComponent<TBox>(form.get(), form.get(), TRect{110, 0, 120, 10});
  std::string order;
  for (auto [box, name] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}})
    box->OnEnter = [&order, n = std::string(name)](TObject*) { order += n; };
  for (int i = 0; i < 4; ++i) driver_.PressKey(VK_TAB);
  driver_.PressKey(static_cast<TShortCut>(VK_TAB | scShift));
  // Nothing has the focus at first, so the first Tab enters a. Then come b and c, the fourth Tab
  // wraps round to a, and Shift+Tab goes back over the start to c.
  EXPECT_EQ(order, "abcac");
}

TEST_F(ControlsTest, TabFollowsTheTabOrderNotTheStacking) {
  struct Case {
    const char* name;
    std::function<void(std::vector<TBox*>&)> arrange;  // of boxes a b c d, made in that order
    const char* order;  // entered by Tab from a, four times, then Shift+Tab once
  };
  // The tab order starts as a b c d. Giving d the place 1 makes it a d b c, so from a the Tabs
  // enter d, b, c, a and Shift+Tab returns to c: "dbcac". The place 99 puts b last, a c d b, which
  // gives "cdbab".
  const Case cases[] = {
      {"the order they came in", [](auto&) {}, "bcdad"},
      {"stacking does not count", [](auto& b) { b[0]->BringToFront(); b[3]->SendToBack(); }, "bcdad"},
      {"an order set moves the others", [](auto& b) { b[3]->SetTabOrder(1); }, "dbcac"},
      {"an order past the end is the last", [](auto& b) { b[1]->SetTabOrder(99); }, "cdbab"},
      {"first in the order", [](auto& b) { b[2]->SetTabOrder(0); }, "bdcac"},
      {"no tab stop is passed by", [](auto& b) { b[1]->SetTabStop(false); }, "cdaca"},
      {"a disabled one too", [](auto& b) { b[2]->SetEnabled(false); }, "bdaba"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm(0, 0, 200, 100);
    form->Show();
    std::vector<TBox*> boxes;
    std::string order;
    for (int i = 0; i < 4; ++i) {
      boxes.push_back(NewComponent<TBox>(form.get(), form.get(), TRect{i * 20, 0, i * 20 + 10, 10}));
      // The index is captured by value, since the handler runs after the loop has ended; order
      // outlives the key presses and is shared by the four boxes.
      boxes.back()->OnEnter = [&order, i](TObject*) { order += static_cast<char>('a' + i); };
    }
    c.arrange(boxes);
    // Fixes the starting point at a. The entry this logs is cleared, so that the log holds just
    // the five key presses.
    driver_.Click(*boxes[0]);
    order.clear();
    for (int i = 0; i < 4; ++i) driver_.PressKey(VK_TAB);
    driver_.PressKey(static_cast<TShortCut>(VK_TAB | scShift));
    EXPECT_EQ(order, c.order);
    // The tab orders must stay a permutation of 0 to 3 whatever was arranged. Four characters in
    // which each of the four digits occurs leave no room for a gap or a duplicate; with d moved to
    // 1 they read "0231".
    std::string places;
    for (TBox* b : boxes) places += std::to_string(b->TabOrder());
    EXPECT_EQ(places.size(), 4u);
    for (char d = '0'; d < '4'; ++d) EXPECT_NE(places.find(d), std::string::npos) << places;
  }
}

TEST_F(ControlsTest, TabStaysInsideTheMdiChildThatHasTheFocus) {
  auto main = MakeForm(0, 0, 400, 300);
  main->SetFormStyle(fsMDIForm);
  main->Show();
  // A tab stop on the main form: an "o" in the log would show that Tab had left the child.
  auto* outside = NewComponent<TBox>(main.get(), main.get(), TRect{0, 0, 10, 10});
  auto child = std::make_unique<TForm>(nullptr);
  child->SetFormStyle(fsMDIChild);
  child->Show();
  std::string order;
  auto* x = NewComponent<TBox>(child.get(), child.get(), TRect{0, 0, 10, 10});
  auto* y = NewComponent<TBox>(child.get(), child.get(), TRect{20, 0, 30, 10});
  outside->OnEnter = [&](TObject*) { order += "o"; };
  x->OnEnter = [&](TObject*) { order += "x"; };
  y->OnEnter = [&](TObject*) { order += "y"; };
  driver_.Click(*x);
  for (int i = 0; i < 3; ++i) driver_.PressKey(VK_TAB);
  // The click enters x, then three Tabs go to y, back to x and to y again.
  EXPECT_EQ(order, "xyxy");
  child.reset();
}

TEST_F(ControlsTest, AnExceptionInAHandlerGoesToTheExceptionBox) {
  auto form = MakeForm(0, 0, 100, 100);
  form->Show();
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  bool after = false;
  box->OnClick = [](TObject*) { throw Exception("Broken handler"); };
  box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { after = true; };
  // Queued before the click, because the message box opens and waits for its answer while the
  // click is still being handled.
  driver_.AnswerMessageBox(IDOK);
  driver_.Click(*box);
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
  // The box ends the exception's text with a full stop that the thrown message does not have.
  EXPECT_EQ(driver_.MessageBoxes()[0].Text, "Broken handler.");
  EXPECT_EQ(driver_.MessageBoxes()[0].Flags, MB_OK | MB_ICONSTOP);
  // The click handler runs before the mouse-up handler, so an exception in the click keeps
  // OnMouseUp from being called.
  EXPECT_FALSE(after) << "the rest of that event is abandoned";
}

// Counts its own end.
class TMortal : public TBox {
 public:
  TMortal(TComponent* owner, TWinControl* parent, int* deaths) : TBox(owner, parent, {0, 0, 50, 50}), deaths_(deaths) {}
  ~TMortal() override { ++*deaths_; }

 private:
  // Borrowed from the test; the counter must still exist when the control is destroyed.
  int* deaths_;
};

// Free called from the control's own handler has to wait: the event still has to call OnMouseUp on
// the same object. Both handlers must find it alive, and it must be gone when the driver's click
// returns.
TEST_F(ControlsTest, AControlFreedInItsOwnClickGoesAfterTheHandler) {
  auto form = MakeForm(0, 0, 100, 100);
  form->Show();
  int deaths = 0;
  auto* box = NewComponent<TMortal>(form.get(), form.get(), &deaths);
  bool aliveInHandler = false;
  box->OnClick = [&](TObject* sender) {
    static_cast<TMortal*>(sender)->Free();
    aliveInHandler = deaths == 0;
  };
  // Joined with the earlier result, so that a death seen in the click handler is not covered up
  // here.
  box->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { aliveInHandler = aliveInHandler && deaths == 0; };
  driver_.Click(*box);
  EXPECT_TRUE(aliveInHandler);
  EXPECT_EQ(deaths, 1);
  // The control has left both lists of the form, the one it keeps as parent and the one it keeps
  // as owner.
  EXPECT_EQ(form->ControlCount(), 0);
  EXPECT_EQ(form->ComponentCount(), 0);
}

TEST_F(ControlsTest, ChildrenPaintInOrderClippedToTheirParent) {
  auto form = MakeForm(0, 0, 100, 80, bsNone);
  form->SetColor(clWhite);
  form->Show();
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{10, 10, 60, 40});
  panel->SetColor(clRed);
  // Larger than its parent: cut at the panel's edge.
  auto* inner = NewComponent<TBox>(form.get(), panel, TRect{20, 5, 200, 15});
  inner->SetColor(clBlue);
  auto* spot = NewComponent<TSpot>(form.get(), panel, TRect{0, 0, 5, 5});
  spot->SetColor(clLime);
  auto* painted = NewComponent<TSpot>(form.get(), form.get(), TRect{70, 10, 90, 30});
  painted->OnPaint = [&](TObject*) {
    painted->Canvas().Brush().SetColor(clYellow);
    painted->Canvas().FillRect({0, 0, 2, 2});
  };
  // Points are in form coordinates. The inner box starts at 10 + 20 = 30 across and 10 + 5 = 15
  // down, so (35, 20) is blue. It would reach far past the panel, but 59 is the last column inside
  // the panel and 60 already shows the form. At (71, 11) the 2 by 2 yellow fill is hit; (73, 13)
  // is in the same spot but beyond the fill.
  struct Case {
    int x, y;
    TColor colour;
  } cases[] = {{5, 5, clWhite}, {10, 10, clLime}, {15, 15, clRed}, {35, 20, clBlue},
               {59, 20, clBlue}, {60, 20, clWhite}, {71, 11, clYellow}, {73, 13, ColorToRGB(clBtnFace)}};
  for (const Case& c : cases)
    EXPECT_EQ(driver_.WindowPixel(*form, c.x, c.y), c.colour) << c.x << "," << c.y;
  // Pixel counts from the control's own corner, WindowPixel from the form's.
  EXPECT_EQ(driver_.Pixel(*inner, 0, 0), clBlue);

  // A new colour just marks the form as needing paint; it shows by the time the driver reads the
  // pixel.
  panel->SetColor(clGreen);
  EXPECT_TRUE(form->NeedsPaint());
  EXPECT_EQ(driver_.WindowPixel(*form, 15, 15), clGreen);
}

TEST_F(ControlsTest, DrawingOutsidePaintShowsAtOnceAndStaysUntilItsPartIsPainted) {
  auto form = MakeForm(0, 0, 200, 100, bsNone);
  form->SetColor(clWhite);
  form->Show();
  auto* map = NewComponent<TBox>(form.get(), form.get(), TRect{10, 10, 110, 90});
  map->SetColor(clWhite);
  auto* status = NewComponent<TBox>(form.get(), form.get(), TRect{120, 10, 190, 30});
  status->SetColor(clGray);
  // Lets the first painting finish, since a paint still pending would wipe the band drawn below.
  driver_.ProcessMessages();
  // A rubber band drawn with an inverting pen, as a mouse move handler does.
  auto band = [&] {
    TCanvas& cv = map->Canvas();
    // White combined by xor inverts what is there: white turns black, and the same stroke drawn
    // again turns it back to white. That is how the band is removed without a repaint.
    cv.Pen().SetMode(pmXor);
    cv.Pen().SetColor(clWhite);
    cv.MoveTo(0, 5);
    cv.LineTo(50, 5);
    cv.MoveTo(200, 5);
    cv.LineTo(250, 5);  // beyond the control: cut off
  };
  band();
  EXPECT_EQ(driver_.Pixel(*map, 20, 5), clBlack);
  EXPECT_EQ(driver_.WindowPixel(*form, 150, 15), clGray) << "nothing drawn outside the control";
  status->SetColor(clSilver);
  driver_.ProcessMessages();
  EXPECT_EQ(driver_.Pixel(*map, 20, 5), clBlack) << "another control's repaint leaves it";
  EXPECT_EQ(driver_.WindowPixel(*form, 150, 15), clSilver);
  band();
  EXPECT_EQ(driver_.Pixel(*map, 20, 5), clWhite) << "the second stroke takes it away";
  // Black once more, so that the white found afterwards can come only from the map's own repaint.
  band();
  map->Invalidate();
  driver_.ProcessMessages();
  EXPECT_EQ(driver_.Pixel(*map, 20, 5), clWhite) << "its own repaint wipes it";
}

TEST_F(ControlsTest, ScreenAndClientPointsConvertThroughFramesAndParents) {
  auto form = MakeForm(100, 50, 200, 100, bsSizeable);
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{10, 20, 110, 80});
  auto* spot = NewComponent<TSpot>(form.get(), panel, TRect{5, 6, 15, 16});
  // Adds up the form's position, its frame of 4, the caption (downwards only), the panel and the
  // spot: across, 100 + 4 + 10 + 5 = 119.
  TPoint origin{100 + 4 + 10 + 5, 50 + 4 + TForm::kCaptionHeight + 20 + 6};
  EXPECT_EQ(spot->ClientToScreen({1, 2}), (TPoint{origin.X + 1, origin.Y + 2}));
  EXPECT_EQ(spot->ScreenToClient(origin), (TPoint{0, 0}));
  EXPECT_EQ(form->ClientOrigin(), (TPoint{104, 50 + 4 + TForm::kCaptionHeight}));
}

TEST_F(ControlsTest, CursorsByNameAndTheShapeUnderTheMouse) {
  HCURSOR a = LoadCursor(nullptr, "ZOOM_IN");
  // Compares the handles, so a name in another case must give the very same cursor object, which
  // keeps the spelling it was first loaded with.
  EXPECT_EQ(a, LoadCursor(nullptr, "zoom_in")) << "one shape per name";
  EXPECT_EQ(a->Name, "ZOOM_IN");
  EXPECT_EQ(LoadCursor(nullptr, ""), nullptr);
  Screen()->SetCursors(5, a);
  EXPECT_EQ(Screen()->Cursors(5), a);
  EXPECT_EQ(Screen()->Cursors(77), Screen()->Cursors(crDefault)) << "an unknown index shows the default";
  EXPECT_EQ(Screen()->Cursors(crArrow)->Name, "IDC_ARROW");

  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 100, 100});
  panel->SetCursor(crHandPoint);
  panel->SetHint("Panel hint");
  auto* spot = NewComponent<TSpot>(form.get(), panel, TRect{0, 0, 10, 10});
  // With no point given the mouse goes to the middle of the control, (5, 5) in this 10 by 10 spot,
  // as the last check confirms.
  driver_.MoveMouse(*spot);
  EXPECT_EQ(Screen()->CurrentCursor(), crHandPoint) << "a default cursor shows the parent's";
  EXPECT_EQ(Screen()->CurrentHint(), "") << "hints off";
  panel->SetShowHint(true);
  // The mouse has not moved since the hint was empty: the hint follows the panel's setting when
  // asked for. The spot, having no hint itself, shows its parent's.
  EXPECT_EQ(Screen()->CurrentHint(), "Panel hint");
  // A cursor set on the screen overrides those of the controls until crDefault gives them their
  // say again.
  Screen()->SetCursor(crHourGlass);
  EXPECT_EQ(Screen()->CurrentCursor(), crHourGlass);
  Screen()->SetCursor(crDefault);
  EXPECT_EQ(Screen()->CursorPos(), spot->ClientToScreen({5, 5}));
}

// Kept at namespace scope because the hook is a plain function that can capture nothing, yet needs
// the handle to pass messages on.
HHOOK theHook = nullptr;
LRESULT SwallowDowns(int code, WPARAM message, LPARAM lParam) {
  // A result other than zero stops the message here. Everything else, the button-up included, goes
  // on to the next hook.
  if (message == WM_LBUTTONDOWN) return 1;
  return win::CallNextHookEx(theHook, code, message, lParam);
}

TEST_F(ControlsTest, AMouseHookCanSwallowInput) {
  auto form = MakeForm(0, 0, 100, 100);
  form->Show();
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  int downs = 0, clicks = 0;
  box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
  box->OnClick = [&](TObject*) { ++clicks; };
  theHook = win::SetWindowsHookEx(win::WH_MOUSE, SwallowDowns, nullptr, 0);
  driver_.Click(*box);
  // Removed before the second click, which must count; left in place, the hook would go on
  // swallowing presses in later tests.
  win::UnhookWindowsHookEx(theHook);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(clicks, 0) << "an up without its down is no click";
  driver_.Click(*box);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, RightClickOpensThePopupOfTheNearestParentThatHasOne) {
  auto form = MakeForm(0, 0, 200, 100);
  form->Show();
  auto* popup = NewComponent<TPopupMenu>(form.get());
  auto* item = NewComponent<TMenuItem>(form.get());
  item->SetCaption("&Delete");
  std::string picked;
  item->OnClick = [&](TObject*) { picked = "delete"; };
  popup->Items()->Add(item);
  // The popup is set on the panel, while the click lands on a spot that has none, so the search
  // has to go up through the parents.
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 100, 100});
  panel->SetPopupMenu(popup);
  auto* spot = NewComponent<TSpot>(form.get(), panel, TRect{10, 10, 20, 20});
  // Empties the record of popups, so that the count of one below is this click's alone.
  ClearPopupHistory();
  driver_.RightClick(*spot, TPoint{2, 3});
  ASSERT_EQ(driver_.Popups().size(), 1u);
  TPoint screen = spot->ClientToScreen({2, 3});
  EXPECT_EQ(driver_.Popups()[0].Menu, popup);
  EXPECT_EQ(driver_.Popups()[0].X, screen.X);
  EXPECT_EQ(driver_.Popups()[0].Y, screen.Y);
  // Names the control whose menu was opened, the panel, and not the spot that was clicked.
  EXPECT_EQ(popup->PopupComponent(), panel);
  EXPECT_EQ(OpenPopupMenu(), popup);
  // The item is found by its caption without the ampersand and regardless of case: "delete" picks
  // "&Delete". Picking runs its OnClick and closes the menu, which had stayed open after the right
  // click.
  EXPECT_TRUE(driver_.PickPopupItem("delete"));
  EXPECT_EQ(picked, "delete");
  EXPECT_EQ(OpenPopupMenu(), nullptr);

  // The panel must drop its reference when the popup dies, or a later right click would reach a
  // freed menu.
  popup->Free();
  EXPECT_EQ(panel->PopupMenu(), nullptr) << "a freed popup is forgotten";
}
}  // namespace
}  // namespace guitest
