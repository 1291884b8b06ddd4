/*
 * Drives the mark editor through simulated mouse, button and dialog input and compares the figures
 * left in a live map document's mark. The fixture opens the editor modally and runs each test's
 * steps while it is up; the helpers send input in pixels of the drawing area, and the checks read
 * the mark in its own units. The two agree at 100% with no pan, so tests that zoom or pan convert
 * between them. State carries on from step to step within a test, which makes the order of the
 * steps matter.
 */
#include <gtest/gtest.h>

#include "mapmodel/MapDocument.h"
#include "mapui/UVMarkEdit.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
using mapuitest::A;

class MarkEditTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    mark_ = marks_->GetMark(marks_->Add());
    edit_ = NewComponent<TVMarkEdit>(ApplicationComponent());
  }
  // The editor goes first, while the base fixture it was created under is still up.
  void TearDown() override {
    edit_->Free();
    GuiTest::TearDown();
  }
  // The editor open on the mark while play runs.
  void Run(std::function<void()> play) {
    // The handler has to be in place before Edit opens the form. It plays the steps inside the
    // modal run, and its Close is what lets Edit return, so checks placed after Run see the mark
    // once editing has ended.
    driver_.OnModalForm([this, play](TForm& form) {
      EXPECT_EQ(&form, edit_);
      play();
      form.Close();
    });
    edit_->Edit(mark_);
  }
  // The clock moves on before the click so that repeated presses of one button count as separate
  // clicks, not as a double click.
  void Press(TSpeedButton* b) {
    driver_.Advance(1000);
    driver_.Click(*b);
  }
  // The point is in pixels of the area, not in units of the mark: at 200% a click at 20 lands on
  // unit 10.
  void ClickArea(int x, int y, TMouseButton b = mbLeft) {
    driver_.Advance(1000);
    driver_.MouseDown(edit_->Area(), b, TPoint{x, y});
    driver_.MouseUp(edit_->Area(), b, TPoint{x, y});
  }
  // Moves in four equal steps with the button held, in whole pixels; the last step lands exactly
  // on the end point. From 100 to 88 the mouse passes 97, 94, 91 and 88, and code that rounds per
  // move sees each of these steps.
  void DragArea(TPoint from, TPoint to, TMouseButton b) {
    driver_.Advance(1000);
    driver_.MouseDown(edit_->Area(), b, from);
    const TShiftState held{b == mbLeft ? ssLeft : ssRight};
    for (int i = 1; i <= 4; ++i)
      driver_.MoveMouse(edit_->Area(), TPoint{from.X + (to.X - from.X) * i / 4, from.Y + (to.Y - from.Y) * i / 4},
                        held);
    driver_.MouseUp(edit_->Area(), b, to);
  }
  // All four points in a fixed order, so an expected list also pins the points a figure type
  // leaves at zero.
  std::vector<int> Points(const TMapFigure& f) { return {f.X1, f.Y1, f.X2, f.Y2, f.X3, f.Y3, f.X4, f.Y4}; }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  // Initialised from doc_, so it must stay declared after it.
  TMapMarks* marks_ = &doc_->GetMarks();
  TMapMark* mark_ = nullptr;
  TVMarkEdit* edit_ = nullptr;
};

TEST_F(MarkEditTest, TwoClicksMakeAFigureOfTheTool) {
  // The points list what two clicks must produce. A quadrilateral takes them as opposite corners
  // and fills in the other two. A triangle takes the apex, then one base corner, and mirrors that
  // corner about the apex: 10 - (14 - 10) = 6.
  struct Case {
    const char* tool;
    TSpeedButton* TVMarkEdit::*button;
    TPoint first, second;
    int type;
    std::vector<int> points;
  } cases[] = {
      {"line", &TVMarkEdit::TBLine, {3, 4}, {30, 40}, ftLine, {3, 4, 30, 40, 0, 0, 0, 0}},
      {"rectangle", &TVMarkEdit::TBRect, {3, 4}, {30, 40}, ftRectangle, {3, 4, 30, 40, 0, 0, 0, 0}},
      {"ellipse", &TVMarkEdit::TBEllipse, {3, 4}, {30, 40}, ftEllipse, {3, 4, 30, 40, 0, 0, 0, 0}},
      {"quadrilateral", &TVMarkEdit::TBRect1, {3, 4}, {30, 40}, ftQuad, {3, 4, 30, 4, 30, 40, 3, 40}},
      {"triangle", &TVMarkEdit::TBTriangle, {10, 5}, {14, 20}, ftTriangle, {10, 5, 14, 20, 6, 20, 0, 0}},
      {"arc", &TVMarkEdit::TBArc, {20, 20}, {10, 30}, ftArc, {20, 20, 10, 30, 25, 25, 25, 25}},
  };
  Run([&] {
    EXPECT_TRUE(edit_->TBSelect->Down());
    EXPECT_EQ(edit_->PenColor(), 0);
    EXPECT_EQ(edit_->FillColor(), -1) << "a hollow start, not white";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tool);
      mark_->DeleteAllFigures();
      Press(edit_->*c.button);
      EXPECT_TRUE((edit_->*c.button)->Down());
      ClickArea(c.first.X, c.first.Y);
      // The first click just sets the pending point; the second one adds the figure.
      EXPECT_EQ(mark_->GetFiguresCount(), 0);
      ClickArea(c.second.X, c.second.Y);
      ASSERT_EQ(mark_->GetFiguresCount(), 1);
      const TMapFigure& f = *mark_->GetFigure(0);
      EXPECT_EQ(f.Type, c.type);
      EXPECT_EQ(Points(f), c.points);
      EXPECT_EQ((std::vector<int>{f.PenColor, f.FillColor, f.PenWidth}), (std::vector<int>{0, -1, 1}));
      EXPECT_TRUE(edit_->TBSelect->Down()) << "the select tool is put down";
    }
    // A tool chosen again forgets the pending point.
    mark_->DeleteAllFigures();
    // The line's point (5, 5) is dropped when the rectangle tool is pressed, so (50, 60) becomes a
    // first point and adds nothing yet.
    Press(edit_->TBLine);
    ClickArea(5, 5);
    Press(edit_->TBRect);
    ClickArea(50, 60);
    EXPECT_EQ(mark_->GetFiguresCount(), 0);
    ClickArea(70, 80);
    ASSERT_EQ(mark_->GetFiguresCount(), 1);
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{50, 60, 70, 80, 0, 0, 0, 0}));
  });
}

TEST_F(MarkEditTest, ZoomRunsFrom100To400PercentAndScalesTheClicks) {
  Run([&] {
    EXPECT_EQ(edit_->Caption(), A("Редактор значка"));
    // Zooming out at 100% leaves the zoom at 1 but still writes the percentage into the caption.
    Press(edit_->SpeedButton5);
    EXPECT_EQ(edit_->Zoom(), 1);
    EXPECT_EQ(edit_->Caption(), A("Редактор значка (100%)"));
    // Zoom goes 2, 3, 4 and then stays, so the last two presses change nothing.
    for (int i = 0; i < 5; ++i) Press(edit_->SpeedButton6);
    EXPECT_EQ(edit_->Zoom(), 4);
    EXPECT_EQ(edit_->Caption(), A("Редактор значка (400%)"));
    Press(edit_->SpeedButton5);
    Press(edit_->SpeedButton5);
    EXPECT_EQ(edit_->Caption(), A("Редактор значка (200%)"));
    Press(edit_->TBRect);
    ClickArea(20, 10);
    ClickArea(61, 41);
    ASSERT_EQ(mark_->GetFiguresCount(), 1);
    // Pixels are divided by the zoom of 2 and cut to whole units: 61 gives 30 and 41 gives 20.
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{10, 5, 30, 20, 0, 0, 0, 0}));
    driver_.MoveMouse(edit_->Area(), TPoint{61, 41});
    EXPECT_EQ(edit_->StatusBar1->Panels()[0].Text, "   X= 30   Y= 20");
  });
}

TEST_F(MarkEditTest, TheRightButtonPansButNeverPastTheOrigin) {
  Run([&] {
    DragArea({50, 50}, {90, 70}, mbRight);
    EXPECT_EQ(edit_->OffsetX(), 0);
    EXPECT_EQ(edit_->OffsetY(), 0);
    DragArea({90, 90}, {60, 70}, mbRight);
    EXPECT_EQ(edit_->OffsetX(), -30);
    EXPECT_EQ(edit_->OffsetY(), -20);
    // The status bar counts the pan in: the mouse stopped at (60, 70) with offsets -30 and -20,
    // which is unit (90, 90).
    EXPECT_EQ(edit_->StatusBar1->Panels()[0].Text, "   X= 90   Y= 90");
    DragArea({10, 10}, {100, 15}, mbRight);
    EXPECT_EQ(edit_->OffsetX(), 0) << "stops at 0";
    // The axes are limited separately: X would pass 0 and is held there, while Y goes from -20 up
    // by 5.
    EXPECT_EQ(edit_->OffsetY(), -15);
    // At 200 % each step of 3 pixels moves one unit: the odd pixel is lost.
    Press(edit_->SpeedButton6);
    DragArea({100, 100}, {88, 100}, mbRight);
    // Four steps of 3 / 2 = 1 unit make -4; a single move of 12 pixels would have made -6.
    EXPECT_EQ(edit_->OffsetX(), -4);
  });
}

TEST_F(MarkEditTest, HandlesMoveOnePointAPressElsewhereOnlySelects) {
  mark_->AddFigure(ftRectangle, 10, 10, 40, 30, 0, 0, 0, 0, 0x00FF00, 0x0000FF, 3);
  mark_->AddFigure(ftTriangle, 60, 60, 80, 90, 40, 90, 0, 0, 0x000000, -1, 1);
  Run([&] {
    ClickArea(20, 20);
    EXPECT_EQ(mark_->SelectedFigure, 0);
    EXPECT_EQ(edit_->Color1->Color(), TColor(0x00FF00));
    EXPECT_EQ(edit_->Color2->Color(), TColor(0x0000FF));
    EXPECT_EQ(edit_->CSpinEdit1->Value(), 3);
    // The press is one unit off the corner (40, 30), yet the corner ends exactly where the mouse
    // does, without keeping that distance.
    DragArea({41, 29}, {50, 45}, mbLeft);
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{10, 10, 50, 45, 0, 0, 0, 0}));
    DragArea({25, 20}, {35, 28}, mbLeft);
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{10, 10, 50, 45, 0, 0, 0, 0})) << "no point moved";
    EXPECT_EQ(mark_->SelectedFigure, 0);
    // The triangle's third point is a handle too.
    ClickArea(70, 85);
    EXPECT_EQ(mark_->SelectedFigure, 1);
    EXPECT_EQ(edit_->FillColor(), -1);
    DragArea({41, 89}, {30, 100}, mbLeft);
    EXPECT_EQ(Points(*mark_->GetFigure(1)), (std::vector<int>{60, 60, 80, 90, 30, 100, 0, 0}));
    // Off every figure: nothing stays selected.
    ClickArea(140, 5);
    EXPECT_EQ(mark_->SelectedFigure, -1);
  });
  EXPECT_EQ(mark_->GetFiguresCount(), 2);
}

TEST_F(MarkEditTest, OnlyAFiguresOwnPointsAreDragged) {
  // Three units off the corner (4, 4) is no longer on it; the unused third
  // point of a rectangle, (0, 0), is no handle either.
  mark_->AddFigure(ftRectangle, 4, 4, 30, 30, 0, 0, 0, 0, 0, 0x0000FF, 1);
  Run([&] {
    ClickArea(15, 15);
    ASSERT_EQ(mark_->SelectedFigure, 0);
    DragArea({1, 1}, {12, 2}, mbLeft);
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{4, 4, 30, 30, 0, 0, 0, 0}));
    // Two units off the corner still grabs it, which together with the drag above puts the limit
    // between two and three units.
    DragArea({6, 6}, {12, 2}, mbLeft);
    EXPECT_EQ(Points(*mark_->GetFigure(0)), (std::vector<int>{12, 2, 30, 30, 0, 0, 0, 0}));
  });
}

TEST_F(MarkEditTest, ColoursWidthAndDeleteGoToTheSelectedFigure) {
  mark_->AddFigure(ftRectangle, 10, 10, 40, 30, 0, 0, 0, 0, 0x00FF00, 0x0000FF, 3);
  Run([&] {
    ClickArea(20, 20);
    ASSERT_EQ(mark_->SelectedFigure, 0);
    // Sets the colour even when the dialog is to be cancelled, so the cancelled case proves that
    // the editor ignores a colour left in the dialog. It must be called before the click that
    // opens the dialog.
    auto answer = [&](TColor c, bool ok) {
      driver_.OnDialog([c, ok](TCommonDialog& d) {
        dynamic_cast<TColorDialog&>(d).SetColor(c);
        return ok;
      });
    };
    answer(clWhite, true);
    driver_.Click(*edit_->Color1);
    EXPECT_EQ(mark_->GetFigure(0)->PenColor, -1) << "white is no outline";
    answer(0x123456, true);
    driver_.Click(*edit_->Color2);
    EXPECT_EQ(mark_->GetFigure(0)->FillColor, 0x123456);
    EXPECT_EQ(mark_->GetFigure(0)->PenColor, -1);
    EXPECT_EQ(edit_->Color2->Color(), TColor(0x123456));
    answer(clRed, false);
    driver_.Click(*edit_->Color2);
    EXPECT_EQ(mark_->GetFigure(0)->FillColor, 0x123456) << "cancelled";
    answer(clWhite, true);
    driver_.Click(*edit_->Color2);
    EXPECT_EQ(mark_->GetFigure(0)->FillColor, -1) << "white is hollow";

    edit_->CSpinEdit1->SetText("7");
    EXPECT_EQ(mark_->GetFigure(0)->PenWidth, 7);
    // An empty width falls back to 1, in the edit and in the selected figure alike.
    edit_->CSpinEdit1->SetText("");
    EXPECT_EQ(edit_->CSpinEdit1->Text(), "1");
    EXPECT_EQ(mark_->GetFigure(0)->PenWidth, 1);

    // A new figure takes the colours as they stand: no outline, hollow.
    Press(edit_->TBLine);
    ClickArea(100, 100);
    ClickArea(120, 110);
    ASSERT_EQ(mark_->GetFiguresCount(), 2);
    EXPECT_EQ(mark_->GetFigure(1)->PenColor, -1);
    EXPECT_EQ(mark_->GetFigure(1)->FillColor, -1);

    // The rectangle now has neither outline nor fill, and a click inside still finds it.
    ClickArea(20, 20);
    ASSERT_EQ(mark_->SelectedFigure, 0);
    Press(edit_->TBClear);
    ASSERT_EQ(mark_->GetFiguresCount(), 1);
    EXPECT_EQ(mark_->GetFigure(0)->Type, ftLine);
    Press(edit_->TBClear);
    EXPECT_EQ(mark_->GetFiguresCount(), 1) << "nothing selected: nothing deleted";
    // With the rectangle gone the line has moved down to index 0.
    ClickArea(100, 100);
    EXPECT_EQ(mark_->SelectedFigure, 0);
    Press(edit_->SpeedButton1);
    EXPECT_EQ(mark_->GetFiguresCount(), 0) << "the mark cleared";
  });
  EXPECT_EQ(mark_->SelectedFigure, -1) << "no figure stays selected after the edit";
}

TEST_F(MarkEditTest, TheAreaShowsTheMarkAtTheZoom) {
  mark_->AddFigure(ftRectangle, 10, 10, 20, 20, 0, 0, 0, 0, -1, 0x0000FF, 1);
  Run([&] {
    EXPECT_EQ(edit_->Area().BoundsRect(), (TRect{10, 37, 160, 187}));
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 5, 5), TColor(0x7F7F7F));
    // TColor keeps red in its low byte, so the fill 0x0000FF shows as clRed.
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 15, 15), clRed);
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 25, 25), TColor(0x7F7F7F));
    Press(edit_->SpeedButton6);
    // At 200% the square covers pixels 20 to 40, so 25 now falls inside it and 45 outside.
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 25, 25), clRed);
    EXPECT_EQ(driver_.Pixel(edit_->Area(), 45, 45), TColor(0x7F7F7F));
  });
}
}  // namespace
