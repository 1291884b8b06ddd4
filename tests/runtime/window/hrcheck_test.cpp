// Failing calls on outside interfaces: the box, and what each answer does.
#include <gtest/gtest.h>

#include "platform/vcl/Application.h"
#include "platform/win/MessageBoxes.h"
#include "runtime/window/HRCheck.h"

namespace {

// S_FALSE is a success code as well, so a check against S_OK alone would wrongly raise the box
// here.
TEST(HRCheck, ASucceededCallShowsNothing) {
  win::TMessageBoxResponders responders([](const win::TMessageBoxRequest& box) {
    ADD_FAILURE() << "unexpected message box: " << box.Text;
  });
  EXPECT_TRUE(HRCheck(S_OK, "get_Name", nullptr));
  EXPECT_TRUE(HRCheck(S_FALSE, "get_Name", nullptr));
}

// Answers are used up in the order they were queued: IDNO makes the first failing call return
// false, IDYES makes the second throw.
TEST(HRCheck, NoGoesOnAndYesEndsTheOperation) {
  win::TMessageBoxResponders responders([](const win::TMessageBoxRequest& box) {
    ADD_FAILURE() << "unexpected message box: " << box.Text;
  });
  responders.Answer(IDNO);
  responders.Answer(IDYES);
  EXPECT_FALSE(HRCheck(E_NOINTERFACE, "get_Documents", nullptr));
  try {
    HRCheck(E_ACCESSDENIED, "Add", nullptr);
    // Reached only when HRCheck returns; ADD_FAILURE records without throwing, so the catch below
    // cannot hide it.
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, E_ACCESSDENIED);
    EXPECT_EQ(e.Message(), "Add\r\nAccess is denied");
  }
  // Stops the test here on a wrong count, since the indexing below would run past the list.
  ASSERT_EQ(responders.Shown().size(), 2u);
  EXPECT_EQ(responders.Shown()[0].Caption, "HRCHECK: ");
  EXPECT_EQ(responders.Shown()[0].Text, "get_Documents\r\nNo such interface supported");
  EXPECT_EQ(responders.Shown()[0].Flags, MB_YESNO | MB_ICONSTOP);
  // The box belongs to the application's window.
  EXPECT_EQ(responders.Shown()[0].Owner, vcl::Application()->Handle());
}

// A code without a system text falls back to its number in hexadecimal, as the last line shows.
TEST(HRCheck, EveryFailureHasASystemMessage) {
  EXPECT_EQ(SysErrorMessage(E_FAIL), "Unspecified error");
  EXPECT_EQ(SysErrorMessage(DISP_E_EXCEPTION), "Exception occurred");
  EXPECT_EQ(SysErrorMessage(static_cast<HRESULT>(0x80041234u)), "Error 0x80041234");
}

}  // namespace
