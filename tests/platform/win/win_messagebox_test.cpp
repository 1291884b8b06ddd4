/*
 * Checks how message boxes get their answers without a user. While a TMessageBoxResponders object
 * lives, each box takes the next queued answer; with none left, the box goes to the object's
 * callback and returns its default button. Such objects nest, and the newest one answers. The
 * default button rules and the journal file are tested separately.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/win/MessageBoxes.h"
#include "tests/support/Support.h"

namespace {
using win::TMessageBoxRequest;
using win::TMessageBoxResponders;

// For tests in which each box should find a queued answer: any other box fails the test.
auto FailOnUnexpected() {
  return [](const TMessageBoxRequest& box) { ADD_FAILURE() << "unexpected message box: " << box.Text; };
}

TEST(MessageBoxResponders, AnswerInTheOrderPushed) {
  TMessageBoxResponders responders(FailOnUnexpected());
  responders.Answer(IDNO);
  // A pushed function sees the whole request and picks the button, while Answer queues a fixed
  // result.
  responders.Push([](const TMessageBoxRequest& box) {
    EXPECT_EQ(box.Caption, "HRCHECK: ");
    EXPECT_EQ(box.Flags, MB_YESNO | MB_ICONSTOP);
    return IDYES;
  });
  EXPECT_EQ(responders.Pending(), 2u);
  // An arbitrary handle that is only compared, never used as a window.
  auto owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(win::MessageBox(owner, "first", "Nuvo", MB_YESNO), IDNO);
  EXPECT_EQ(win::MessageBox(nullptr, "second", "HRCHECK: ", MB_YESNO | MB_ICONSTOP), IDYES);
  EXPECT_EQ(responders.Pending(), 0u);
  ASSERT_EQ(responders.Shown().size(), 2u);
  EXPECT_EQ(responders.Shown()[0].Owner, owner);
  EXPECT_EQ(responders.Shown()[0].Text, "first");
}

TEST(MessageBoxResponders, AnUnexpectedBoxIsReportedAndGetsItsDefault) {
  std::vector<AnsiString> unexpected;
  TMessageBoxResponders responders([&](const TMessageBoxRequest& box) { unexpected.push_back(box.Text); });
  // The second button of a Yes/No box is No, so the flag decides the result here.
  EXPECT_EQ(win::MessageBox(nullptr, "surprise", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(unexpected, std::vector<AnsiString>{"surprise"});
}

TEST(MessageBoxResponders, TheNewestQueueAnswers) {
  TMessageBoxResponders outer(FailOnUnexpected());
  outer.Answer(IDCANCEL);
  {
    TMessageBoxResponders inner(FailOnUnexpected());
    inner.Answer(IDRETRY);
    EXPECT_EQ(win::MessageBox(nullptr, "inner", "", MB_RETRYCANCEL), IDRETRY);
  }
  // The outer queue was left untouched by the inner box and answers again once the inner object is
  // gone.
  EXPECT_EQ(win::MessageBox(nullptr, "outer", "", MB_OKCANCEL), IDCANCEL);
}

TEST(MessageBoxDefaults, TheDefaultButtonOfEachKind) {
  // The result depends on the button set and the default position, not on the icon: the third
  // button of Yes/No/Cancel is Cancel. A set that is not known, such as 0x0F, counts as a plain OK
  // box.
  const std::pair<UINT, int> cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONINFORMATION, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
      {MB_RETRYCANCEL, IDRETRY},
      {0x0F, IDOK},
  };
  for (const auto& [flags, result] : cases) EXPECT_EQ(win::DefaultMessageBoxResult(flags), result) << flags;
}

TEST(MessageBoxJournal, RecordsEveryBoxAsAJsonLine) {
  testsupport::TempDir dir;
  std::string journal = dir.File("boxes.jsonl");
  ::setenv("NUVO_MSGBOX_JOURNAL", journal.c_str(), 1);
  {
    // Scoped so that no responder is left when the second box is shown.
    TMessageBoxResponders responders(FailOnUnexpected());
    responders.Answer(IDOK);
    win::MessageBox(nullptr,
                    text::Utf8ToAnsi("Во время выполнения скрипта обнаружена ошибка:\r\n\"x\" \\ y"),
                    text::Utf8ToAnsi("Ошибка выполнения скрипта"), MB_ICONINFORMATION);
  }
  // No responders: a program prints the box and presses its default button.
  EXPECT_EQ(win::MessageBox(nullptr, "tab\there", "Nuvo", MB_YESNO), IDYES);
  ::unsetenv("NUVO_MSGBOX_JOURNAL");

  std::ifstream in(journal);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // The texts go in as ANSI and are written as UTF-8, with line ends, quotes and backslashes
  // escaped. Flags 64 is the information icon and result 1 is IDOK.
  EXPECT_EQ(lines[0],
            "{\"caption\":\"Ошибка выполнения скрипта\",\"text\":\"Во время выполнения скрипта "
            "обнаружена ошибка:\\r\\n\\\"x\\\" \\\\ y\",\"flags\":64,\"result\":1}");
  // Flags 4 is MB_YESNO, and result 6 is IDYES, its first button.
  EXPECT_EQ(lines[1], "{\"caption\":\"Nuvo\",\"text\":\"tab\\there\",\"flags\":4,\"result\":6}");
}
}  // namespace
