// Forms freed with every nesting of form controls: a control nested in one
// without a window of its own is owned by it but sits on the window below,
// so freeing the form meets children that go with their owner first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/forms/FormsFixture.h"

using namespace formstest;

namespace {
// The index into this table is a control's kind. Some tests use bare indices, such as 0 for a
// label, 3 for a group box and 12 for an image, so a new order here silently changes what they
// cover.
const char* const kKeywords[] = {"TZDLABEL",       "TZDBUTTON", "TZDCOMBOBOX", "TZDGROUPBOX",    "TZDCHECKBOX",
                                 "TZDRADIOBUTTON", "TZDEDIT",   "TZDMEMO",     "TZDLISTBOX",     "TZDACTIVEX",
                                 "TZDSPEEDBUTTON", "TZDGRID",   "TZDIMAGE"};
// Has to match the length of kKeywords by hand: a larger value reads past the table, a smaller one
// leaves the last kinds untested.
constexpr int kKinds = 13;

// Children go in braces after the parameter list, and with none the braces are left out. Nested
// calls therefore build a text from the inside out: Control(0, "A", Control(1, "B")) is a label A
// holding a button B.
std::string Control(int kind, const std::string& name, const std::string& children = "") {
  std::string s = std::string(kKeywords[kind]) + "(Name=\"" + name + "\" Left=\"4\" Top=\"4\" Width=\"60\" Height=\"40\")";
  if (!children.empty()) s += "{ " + children + " }";
  return s;
}

class FormFree : public FormsTest {
 protected:
  // Parses the text onto a new form, paints it, and frees it.
  void BuildPaintFree(const std::string& text, const std::string& what) {
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetBounds(10, 10, 400, 300);
    ASSERT_EQ(Parse(text), "") << what;
    form_->Show();
    // Called for the painting it does, so that the form is freed after its controls have been
    // drawn.
    form_->Surface();
    form_.reset();
    // Runs after the form is gone, so that messages still queued for it are handled without it.
    driver_.ProcessMessages();
  }
};

TEST_F(FormFree, EveryThreeDeepNestingWithSiblings) {
  for (int a = 0; a < kKinds; ++a)
    for (int b = 0; b < kKinds; ++b)
      for (int c = 0; c < kKinds; ++c) {
        // C and D are siblings two levels down, and E stands beside A on the form. With 13 kinds
        // for each of a, b and c this makes 2197 forms.
        std::string inner = Control(c, "C") + " " + Control(a, "D");
        std::string text = "FORM { " + Control(a, "A", Control(b, "B", inner)) + " " + Control(b, "E") + " }";
        BuildPaintFree(text, text);
        // A failed ASSERT in BuildPaintFree returns from that helper only, so the loops have to
        // look for the failure themselves.
        if (HasFatalFailure()) return;
      }
}

TEST_F(FormFree, DeepChainsOfEachKindAndMixedChains) {
  for (int k = 0; k < kKinds; ++k) {
    std::string chain;
    // Counts down because the innermost control is written first: N6 gets an empty child text, and
    // N1 ends up outermost.
    for (int depth = 6; depth > 0; --depth) chain = Control(k, "N" + std::to_string(depth), chain);
    BuildPaintFree("FORM { " + chain + " }", kKeywords[k]);
  }
  // Windowed and plain controls taking turns down one chain, both ways round.
  for (int start = 0; start < 2; ++start) {
    std::string chain;
    for (int depth = 8; depth > 0; --depth) {
      // With start 0 the even depths are labels, so the outermost M1 is a group box. With start 1
      // it is a label.
      int kind = (depth + start) % 2 == 0 ? 0 /*label*/ : 3 /*group box*/;
      chain = Control(kind, "M" + std::to_string(depth), chain + " " + Control(12, "I" + std::to_string(depth)));
    }
    BuildPaintFree("FORM { " + chain + " }", "mixed chain " + std::to_string(start));
  }
}

TEST_F(FormFree, AControlFreedAloneTakesWhatItOwnsAndLeavesTheRest) {
  for (int a = 0; a < kKinds; ++a)
    for (int b = 0; b < kKinds; ++b) {
      form_ = std::make_unique<vcl::TForm>(nullptr);
      std::string text =
          "FORM { " + Control(a, "A", Control(b, "B", Control(0, "C"))) + " " + Control(b, "S") + " }";
      ASSERT_EQ(Parse(text), "") << text;
      form_->Show();
      // B owns C, so both go here, while A above them and S beside A have to stay findable.
      Find("B")->Free();
      EXPECT_EQ(Find("C"), nullptr) << text;
      ASSERT_NE(Find("A"), nullptr) << text;
      ASSERT_NE(Find("S"), nullptr) << text;
      // Painting between the two frees would run into B or C if the window they sat on still
      // listed them.
      form_->Surface();
      Find("A")->Free();
      EXPECT_EQ(Find("S")->Parent(), form_.get()) << text;
      form_->Surface();
      form_.reset();
    }
}

TEST_F(FormFree, AFormFreedByTheClickOfANestedControlFreesItAfterTheClick) {
  for (int kind : {1, 4, 5, 10}) {  // button, check box, radio button, speed button
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetBounds(10, 10, 400, 300);
    // C lies outside B's 60 by 40 box whether it sits on B or on the form, so the click on B
    // cannot land on it.
    std::string text = "FORM { TZDLABEL(Name=\"A\" Left=\"4\" Top=\"4\"){ " + std::string(kKeywords[kind]) +
                       "(Name=\"B\" Left=\"100\" Top=\"100\" Width=\"60\" Height=\"40\")"
                       "{ TZDLABEL(Name=\"C\" Left=\"300\" Top=\"200\") } } }";
    ASSERT_EQ(Parse(text), "") << text;
    form_->Show();
    auto* b = Find("B");
    ASSERT_NE(b, nullptr);
    bool clicked = false;
    b->OnClick = [&](vcl::TObject*) {
      clicked = true;
      // Runs while B's own click is still on the call stack, so B has to outlast this reset. The
      // test does not touch b again after Click returns.
      form_.reset();
    };
    driver_.Click(*b);
    driver_.ProcessMessages();
    EXPECT_TRUE(clicked) << text;
    EXPECT_EQ(form_, nullptr);
  }
}

TEST_F(FormFree, FormsOwnedByAnotherFormGoWithIt) {
  auto owner = std::make_unique<vcl::TForm>(nullptr);
  for (int k = 0; k < kKinds; ++k) {
    // The owner frees these forms, so the raw pointer is never deleted here.
    auto* form = vcl::NewComponent<vcl::TForm>(owner.get());
    std::string text = "FORM { " + Control(0, "A", Control(k, "B", Control(0, "C", Control(k, "D")))) + " }";
    ASSERT_EQ(ParseFormText(text, form, false, {}), "") << text;
    form->Show();
  }
  owner->Show();
  owner.reset();
  driver_.ProcessMessages();
}
}  // namespace

namespace {
// Geometry at the ends of an int: held where it enters the class library, so
// that painting, alignment and hit tests add positions and sizes safely.
TEST_F(FormFree, ExtremeGeometryIsClampedAndPaintsAlignsAndFrees) {
  // Both ends of a 32-bit int, 2^24 + 1 with either sign, and a number that no 32-bit int can
  // hold.
  const char* values[] = {"2147483647", "-2147483648", "16777217", "-16777217", "99999999999"};
  for (int kind : {0, 3, 11, 12}) {
    for (const char* v : values) {
      std::string s = std::string("\"") + v + "\"";
      std::string one = std::string(kKeywords[kind]) + "(Name=\"X\" Left=" + s + " Top=" + s + " Width=" + s +
                        " Height=" + s + ")";
      std::string text = "FORM { " + Control(3, "G", one + " " + Control(0, "L")) + " }";
      form_ = std::make_unique<vcl::TForm>(nullptr);
      ASSERT_EQ(Parse(text), "") << text;
      auto* x = Find("X");
      ASSERT_NE(x, nullptr);
      // A position may be negative and is held on both sides. A size has zero as its floor, even
      // for a Width of -2147483648.
      for (int got : {x->Left(), x->Top()}) {
        EXPECT_LE(got, vcl::kMaxCoordinate) << text;
        EXPECT_GE(got, -vcl::kMaxCoordinate) << text;
      }
      for (int got : {x->Width(), x->Height()}) {
        EXPECT_LE(got, vcl::kMaxCoordinate) << text;
        EXPECT_GE(got, 0) << text;
      }
      form_->Show();
      form_->Surface();
      driver_.Click(*form_, vcl::TPoint{5, 5});
      // This size comes by a direct call, not from a form text, so the limit has to hold on that
      // way in as well.
      Find("G")->SetBounds(0, 0, 2147483647, 2147483647);
      form_->Surface();
      form_.reset();
    }
  }
  // Small values stay as they were.
  form_ = std::make_unique<vcl::TForm>(nullptr);
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"X\" Left=\"-5\" Top=\"7\" Width=\"30\" Height=\"40\") }"), "");
  // The rectangle holds edges, not sizes: right is -5 + 30 = 25 and bottom is 7 + 40 = 47.
  EXPECT_EQ(Find("X")->BoundsRect(), (vcl::TRect{-5, 7, 25, 47}));
}

TEST_F(FormFree, ManyAlignedControlsOfTheLargestSizeStackWithoutOverflow) {
  for (const char* align : {"Top", "Bottom", "Left", "Right"}) {
    std::string text = "FORM { ";
    // Two of these sizes added up already pass the end of an int, and here 200 of them queue along
    // one edge.
    for (int k = 0; k < 200; ++k)
      text += std::string("TZDGROUPBOX(Align=\"") + align + "\" Width=\"2147483647\" Height=\"2147483647\") ";
    text += "TZDEDIT(Align=\"Client\") }";
    form_ = std::make_unique<vcl::TForm>(nullptr);
    form_->SetBounds(10, 10, 400, 300);
    ASSERT_EQ(Parse(text), "") << align;
    form_->Show();
    form_->SetBounds(0, 0, 2147483647, 2147483647);
    form_->SetClientWidth(2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    form_->SetClientHeight(-2147483647 - 1);
    form_->Surface();
    form_.reset();
  }
}
}  // namespace
