/*
 * Draws one form that holds each of the thirteen control classes and compares it with a stored
 * picture. The form is described by form text, with fonts, item lists and images built as hex by
 * the fixture's helpers. The grid cells are filled in code after parsing and before the form is
 * shown. A change in parsing, layout or painting of a control shows up as a difference in the
 * picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/forms/FormObject.h"
#include "tests/runtime/forms/FormsFixture.h"
#include "tests/support/Screenshot.h"

using namespace formstest;

namespace {
// A 24-bit BMP of 16 x 16: a blue square with a yellow diagonal.
std::string Glyph() {
  std::string pixels;
  // A row takes 16 * 3 = 48 bytes, already a multiple of four, so no padding is needed. Both
  // diagonals are drawn, which makes the image the same upside down, and the bottom-up row order
  // of a BMP has no effect.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pixels += x == y || x == 15 - y ? std::string("\x00\xFF\xFF", 3) : std::string("\xC0\x40\x00", 3);
  std::string info = U32(40) + U32(16) + U32(16) + std::string("\x01\x00\x18\x00", 4) + U32(0) +
                     U32(static_cast<uint32_t>(pixels.size())) + U32(0) + U32(0) + U32(0) + U32(0);
  // The file size is 54 header bytes plus 768 of pixels, 822 in all.
  return "BM" + U32(static_cast<uint32_t>(54 + pixels.size())) + U32(0) + U32(54) + info + pixels;
}

class FormScreenshot : public FormsTest {};

TEST_F(FormScreenshot, OneFormTextWithEveryControlClass) {
  form_->SetBorderStyle(vcl::bsSingle);
  form_->SetCaption("Form text");
  // The client area is set, not the outer size, so the coordinates below fit 420 by 300 whatever
  // the frame takes.
  form_->SetClientWidth(420);
  form_->SetClientHeight(300);
  std::string glyph = Hex(Glyph());
  // The check box, radio button and edit are children of the group box, so their positions count
  // from its corner. GroupIndex stands before Down because a speed button stays down only as part
  // of a group.
  std::string code =
      "FORM {\r\n"
      "  TZDLABEL(Name=\"Title\" Left=\"8\" Top=\"8\" Width=\"200\" Height=\"16\" Caption=\"Every control\" Font=\"" +
      Hex(FontRecord("DejaVu Sans", 0x800000, 10, 8)) +
      "\")\r\n"
      "  TZDBUTTON(Left=\"8\" Top=\"30\" Width=\"90\" Height=\"26\" Caption=\"Button\")\r\n"
      "  TZDCOMBOBOX(Left=\"108\" Top=\"32\" Width=\"110\" Height=\"22\" Items=\"" + Hex("first\r\nsecond") +
      "\" ItemIndex=\"1\")\r\n"
      "  TZDGROUPBOX(Left=\"8\" Top=\"64\" Width=\"210\" Height=\"84\" Caption=\"Group\") {\r\n"
      "    TZDCHECKBOX(Left=\"10\" Top=\"20\" Width=\"90\" Height=\"18\" Caption=\"Check\" Checked=\"true\")\r\n"
      "    TZDRADIOBUTTON(Left=\"10\" Top=\"40\" Width=\"90\" Height=\"18\" Caption=\"Radio\" Checked=\"true\")\r\n"
      "    TZDEDIT(Left=\"110\" Top=\"20\" Width=\"90\" Height=\"22\" Text=\"secret\" PasswordChar=\"*\")\r\n"
      "  }\r\n"
      "  TZDMEMO(Left=\"8\" Top=\"156\" Width=\"100\" Height=\"60\" Items=\"" + Hex("line one\r\nline two") +
      "\")\r\n"
      "  TZDLISTBOX(Left=\"118\" Top=\"156\" Width=\"100\" Height=\"60\" Items=\"" + Hex("alpha\r\nbeta\r\ngamma") +
      "\" ItemIndex=\"1\")\r\n"
      "  TZDACTIVEX(Left=\"48\" Top=\"224\" Width=\"170\" Height=\"60\")\r\n"
      "  TZDSPEEDBUTTON(Left=\"8\" Top=\"224\" Width=\"30\" Height=\"30\" Glyph=\"" + glyph +
      "\" GroupIndex=\"1\" Down=\"true\")\r\n"
      "  TZDGRID(Name=\"G\" Left=\"228\" Top=\"8\" Width=\"184\" Height=\"126\" ColCount=\"3\" RowCount=\"4\")\r\n"
      "  TZDIMAGE(Left=\"228\" Top=\"142\" Width=\"64\" Height=\"64\" Stretch=\"true\" Bitmap=\"" + glyph +
      "\")\r\n"
      "}";
  ASSERT_EQ(Parse(code), "");
  // The cells exist once parsing has set the 3 by 4 grid, so they can be filled only now.
  TGridCells& cells = Find<TZDGrid>("G")->Cells();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) cells.Cell(c, r)->Text = std::to_string(c) + "," + std::to_string(r);
  // Cell takes the column first. One cell changes its background and another its text colour and
  // style, so both kinds of override appear in the picture.
  cells.Cell(1, 1)->FonColor = 0x80FF80;
  cells.Cell(2, 2)->FontColor = 0x0000FF;
  cells.Cell(2, 2)->FontStyle = 1;
  form_->Show();
  // The comparison returns a reason for a mismatch, or an empty string when the pictures agree.
  std::string why = testsupport::CompareScreenshot(form_->Surface(), "runtime/forms/screenshots/every_control.png");
  EXPECT_EQ(why, "");
}
}  // namespace
