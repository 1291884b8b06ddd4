// The scheme-control stand-in: its ".vek" reader on hostile text, the loaded
// document's identity, and events whose out-parameters the control reads back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>

#include "platform/com/Variant.h"
#include "platform/outside/VekControl.h"
#include "platform/outside/VekScheme.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/HintWindow.h"
#include "platform/vcl/Forms.h"
#include "tests/support/Support.h"
#include "tests/support/VekFixtures.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
using outside::ParseVekScheme;
using outside::TVekLimits;
using outside::TVekReadStatus;
using outside::TVekScheme;

// One row of the parser table. The text is a std::string and not a C string, because one row
// carries zero bytes that must reach the parser.
struct ParseCase {
  const char* name;
  std::string text;
  TVekReadStatus status;
  size_t pages;
  // A sum only, so a row does not tell which page an object landed on.
  size_t objects;  // on all pages
};

size_t ObjectCount(const TVekScheme& s) {
  size_t n = 0;
  for (const auto& p : s.Pages) n += p.Objects.size();
  return n;
}

// The parser drops a line it cannot use and goes on. Only the header decides between UnknownFormat
// and Read, and a text that reads has at least one page even when it names none.
TEST(VekScheme, ReadsWhatItCanAndBoundsTheRest) {
  // Ten objects beyond the limit, with no PAGE line before them, so they all fall on the page the
  // parser supplies. The surplus must be dropped without changing the status.
  std::string many = "VEK 1\n";
  for (size_t i = 0; i < TVekLimits::kMaxObjectsPerPage + 10; ++i) many += "OBJECT 0;0;1;1;o;t\n";
  std::string pages = "VEK 1\n";
  for (size_t i = 0; i < TVekLimits::kMaxPages + 5; ++i) pages += "PAGE p\n";
  // The "zero bytes" row gives its length, 34, because a string built from the bare literal would
  // end at the first zero. The three lines take 6, 9 and 19 bytes, newlines included. Its object
  // still counts: a zero byte is an ordinary character in a text field.
  const ParseCase cases[] = {
      {"empty", "", TVekReadStatus::UnknownFormat, 0, 0},
      {"no header", "NAME x\n", TVekReadStatus::UnknownFormat, 0, 0},
      {"other version", "VEK 2\n", TVekReadStatus::UnknownFormat, 0, 0},
      {"header only", "VEK 1", TVekReadStatus::Read, 1, 0},
      {"bom and crlf", "\xEF\xBB\xBFVEK 1\r\nPAGE a\r\nOBJECT 1;2;3;4;n;t\r\n", TVekReadStatus::Read, 1, 1},
      {"object before a page", "VEK 1\nOBJECT 1;2;3;4;n;t\n", TVekReadStatus::Read, 1, 1},
      {"too few fields", "VEK 1\nOBJECT 1;2;3;4;n\nOBJECT\n", TVekReadStatus::Read, 1, 0},
      {"bad numbers", "VEK 1\nOBJECT a;2;3;4;n;t\nOBJECT 1.5;2;3;4;n;t\nOBJECT ;;;;;\n", TVekReadStatus::Read, 1, 0},
      {"unknown words", "VEK 1\nCOLOR red\n# comment\nPAGE a\n", TVekReadStatus::Read, 1, 0},
      {"objects bounded", many, TVekReadStatus::Read, 1, TVekLimits::kMaxObjectsPerPage},
      {"pages bounded", pages, TVekReadStatus::Read, TVekLimits::kMaxPages, 0},
      {"zero bytes", std::string("VEK 1\nNAME a\0b\nOBJECT 0;0;1;1;\0;\0\n", 34), TVekReadStatus::Read, 1, 1},
  };
  for (const ParseCase& c : cases) {
    // A fresh scheme for each row, so the counts come from this row's text alone.
    TVekScheme s;
    EXPECT_EQ(ParseVekScheme(c.text, s), c.status) << c.name;
    EXPECT_EQ(s.Pages.size(), c.pages) << c.name;
    EXPECT_EQ(ObjectCount(s), c.objects) << c.name;
  }
}

TEST(VekScheme, FieldsCoordinatesAndTexts) {
  TVekScheme s;
  // The corners come as 30;40 and 10;20, so Left is the smaller of 30 and 10, and Top the smaller
  // of 40 and 20. After Q1 and the caption, the rest of the line is the link: its own ';' stays in
  // and the blank before it goes. The second object is dropped whole for its first number, which
  // does not fit 64 bits.
  ASSERT_EQ(ParseVekScheme("VEK 1\nNAME Схема\nPAGE Лист\n"
                           "OBJECT 30;40;10;20;Q1;Выключатель; с точкой;file.vek#p\n"
                           "OBJECT 99999999999999999999;-99999999999;5;5;big;t\n",
                           s),
            TVekReadStatus::Read);
  // The scheme text is UTF-8, while the parsed fields are held in the ANSI code page, so the
  // expected values are converted too.
  EXPECT_EQ(s.Name, text::Utf8ToAnsi("Схема"));
  ASSERT_EQ(s.Pages.size(), 1u);
  ASSERT_EQ(s.Pages[0].Objects.size(), 1u) << "a number beyond 64 bits is no number";
  const auto& o = s.Pages[0].Objects[0];
  EXPECT_EQ(o.Left, 10);
  EXPECT_EQ(o.Right, 30) << "corners are ordered";
  EXPECT_EQ(o.Top, 20);
  EXPECT_EQ(o.Text, text::Utf8ToAnsi("Выключатель"));
  EXPECT_EQ(o.Link, text::Utf8ToAnsi("с точкой;file.vek#p")) << "the last field keeps its ';'";

  // Both numbers are the very ends of the 64-bit range, so they still parse and are then clamped
  // to the coordinate limit with their signs kept. The scheme from the first parse is passed in
  // again, and index 0 must now be this object: a parse replaces what was there.
  ASSERT_EQ(ParseVekScheme("VEK 1\nOBJECT 9223372036854775807;-9223372036854775808;0;0;n;t\n", s),
            TVekReadStatus::Read);
  EXPECT_EQ(s.Pages[0].Objects[0].Right, TVekLimits::kMaxCoord);
  EXPECT_EQ(s.Pages[0].Objects[0].Top, -TVekLimits::kMaxCoord);
}

TEST(VekScheme, LongLinesAndLargeFiles) {
  testsupport::TempDir dir;
  std::string longName(TVekLimits::kMaxLineBytes * 3, 'N');
  TVekScheme s;
  ASSERT_EQ(ParseVekScheme("VEK 1\nNAME " + longName + "\n", s), TVekReadStatus::Read);
  // Only the upper bound is fixed here, not where exactly the line is cut. An overlong line does
  // not fail the read.
  EXPECT_LE(s.Name.size(), TVekLimits::kMaxLineBytes);

  std::string path = dir.File("big.vek");
  {
    // The inner block closes the stream, so the whole file is on disk before the reader opens it.
    // With its six-byte header line the file is six bytes over the limit.
    std::ofstream out(path, std::ios::binary);
    out << "VEK 1\n" << std::string(TVekLimits::kMaxFileBytes, '#');
  }
  EXPECT_EQ(outside::ReadVekScheme(text::Utf8ToAnsi(path), s), TVekReadStatus::TooLarge);
  EXPECT_EQ(outside::ReadVekScheme(text::Utf8ToAnsi(dir.File("missing.vek")), s), TVekReadStatus::CannotOpen);
  // Which failure a folder gives is left open; it must only not be Read.
  EXPECT_NE(outside::ReadVekScheme(text::Utf8ToAnsi(dir.Path().string()), s), TVekReadStatus::Read)
      << "a folder is no scheme";
}

// A link may name any path: a pipe or a device is no scheme, and is never
// waited on.
TEST(VekScheme, OnlyAPlainFileIsRead) {
  testsupport::TempDir dir;
  std::string pipe = dir.File("pipe.vek");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer comes, so the read runs on its own
  // thread, where the test can give up on it.
  auto reading = std::async(std::launch::async, [&] {
    TVekScheme s;
    return outside::ReadVekScheme(text::Utf8ToAnsi(pipe), s);
  });
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Lets the reader go before the test fails.
    int fd = open(pipe.c_str(), O_WRONLY);
    // Opening the write end releases a reader blocked in its open, and closing it gives that
    // reader the end of the file. Without this the failing test would hang, because the future of
    // std::async waits for its task when it is destroyed.
    if (fd >= 0) close(fd);
    FAIL() << "the reader waits for a writer of the pipe";
  }
  EXPECT_EQ(reading.get(), TVekReadStatus::CannotOpen);
  TVekScheme s;
  // This device opens at once and never ends, so it must be refused for its kind and not for a
  // delay or an error.
  EXPECT_EQ(outside::ReadVekScheme("/dev/zero", s), TVekReadStatus::CannotOpen) << "a device is no scheme";
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the next line reads it. This is the counterpart that must still be accepted.
  std::ofstream(dir.File("plain.vek")) << "VEK 1\nPAGE p\n";
  EXPECT_EQ(outside::ReadVekScheme(text::Utf8ToAnsi(dir.File("plain.vek")), s), TVekReadStatus::Read);
}

TEST(VekScheme, RandomBytesNeverCrashTheReader) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937 rng(20261226);
  const std::string alphabet = "VEK 1\nPAGEOBJECTNAME;#0123456789-\r\xFF\xD0\x9F";
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds start with a valid header and so get past the format check; even ones have to
    // produce it by chance. Rounds divisible by three add raw bytes, the others draw from the
    // alphabet, which favours the letters of the keywords. Round 3, for example, is a valid header
    // followed by raw bytes.
    std::string text = round % 2 ? "VEK 1\n" : "";
    size_t n = rng() % 400;
    for (size_t i = 0; i < n; ++i)
      text += round % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    TVekScheme s;
    // The status is ignored, since either outcome is right for random text. The test is that the
    // call returns and the page limit holds.
    ParseVekScheme(text, s);
    EXPECT_LE(s.Pages.size(), TVekLimits::kMaxPages);
  }
}

// The page drawn whole, object after object, every caption in full and cut
// by its rectangle alone: what the control must show pixel for pixel,
// however much of a caption it leaves out as unseen.
void DrawWhole(const TVekScheme& scheme, vcl::TCanvas& canvas, int width, int height) {
  // Needs a scheme with at least one page, as only the first is drawn. Later objects paint over
  // earlier ones, so their order in the page matters.
  canvas.Brush().SetColor(0xFFFFFF);
  canvas.FillRect({0, 0, width, height});
  canvas.Font().SetColor(0x606060);
  canvas.TextOut(4, 2, scheme.Pages[0].Name);
  for (const auto& d : scheme.Pages[0].Objects) {
    canvas.Pen().SetColor(0x000000);
    canvas.Brush().SetColor(0xF4F4F4);
    canvas.Rectangle(d.Left, d.Top, d.Right, d.Bottom);
    canvas.Font().SetColor(d.Link.empty() ? 0x000000 : 0xC00000);
    // The clip rectangle lies one pixel inside the box, so a caption never overwrites the outline.
    // The text starts at 4,3 from the corner: in a box 6 wide and 5 high the clip ends at Left + 5
    // and Top + 4, and hardly anything of the caption can show.
    canvas.TextRect({d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1}, d.Left + 4, d.Top + 3, d.Text);
  }
}

TEST(VekControlDrawing, ShowsWhatTheWholePageWouldShow) {
  using testsupport::VekSchemeShape;
  struct Case {
    const char* name;
    VekSchemeShape shape;
  };
  // Eight integers taken by position, so the compiler will not notice two of them swapped. The
  // seed is not among them; the loop below sets it.
  auto shape = [](int objects, int text, int columns, int pitchX, int pitchY, int width, int height, int jitter) {
    VekSchemeShape s;
    s.ObjectsPerPage = objects;
    s.TextLength = text;
    s.Columns = columns;
    s.PitchX = pitchX;
    s.PitchY = pitchY;
    s.Width = width;
    s.Height = height;
    s.Jitter = jitter;
    return s;
  };
  // The shapes strain whatever the control may skip: captions far longer than their boxes, boxes
  // across the window's edges, and boxes wholly outside its 400 by 300.
  const Case cases[] = {
      {"ordinary", shape(24, 14, 4, 96, 40, 80, 30, 0)},
      {"captions longer than their boxes", shape(40, 400, 5, 80, 24, 70, 20, 0)},
      {"boxes across every edge", shape(60, 300, 6, 90, 60, 150, 40, 120)},
      {"wider than the window", shape(12, 4000, 1, 10, 26, 2000, 22, 400)},
      {"most far outside", shape(512, 400, 32, 130, 40, 120, 30, 0)},
      {"tiny boxes", shape(80, 50, 10, 12, 9, 6, 5, 3)},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u}) {
      VekSchemeShape s = c.shape;
      s.Seed = seed;
      const std::string text = testsupport::VekSchemeText(s);
      // The reference picture is drawn from this parse, while the control reads the same bytes
      // from a file. A difference in pixels therefore comes from the drawing, as both sides share
      // the parser's result.
      TVekScheme scheme;
      ASSERT_EQ(ParseVekScheme(text, scheme), TVekReadStatus::Read) << c.name;
      testsupport::TempDir dir;
      std::ofstream(dir.File("s.vek"), std::ios::binary) << text;

      auto form = std::make_unique<vcl::TForm>(nullptr);
      form->SetBounds(0, 0, 400, 300);
      // The form owns the control, so the raw pointer is good only while the form lives.
      auto* control = vcl::NewComponent<outside::THTVEKForm2>(form.get());
      control->SetParent(form.get());
      control->SetFileName(text::Utf8ToAnsi(dir.File("s.vek")));
      ASSERT_TRUE(control->Document()) << c.name;
      vcl::TBitmap drawn, whole;
      drawn.SetSize(400, 300);
      whole.SetSize(400, 300);
      control->Site()->Draw(drawn.Canvas(), 400, 300);
      DrawWhole(scheme, whole.Canvas(), 400, 300);
      int differ = 0, inked = 0;
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
          differ += drawn.Pixel(x, y) != whole.Pixel(x, y);
          // Counts black and link-coloured pixels, from outlines or captions, in the reference.
          // Two blank pictures would also compare equal, and this count rules that out.
          inked += whole.Pixel(x, y) == 0x000000 || whole.Pixel(x, y) == 0xC00000;
        }
      EXPECT_EQ(differ, 0) << c.name << ", seed " << seed;
      EXPECT_GT(inked, 0) << c.name << ": the page shows something";
    }
  }
}

// A handler of the control's events records them and answers through the
// out-parameters.
class VekControl : public ::testing::Test {
 protected:
  // The form has no border and the control fills it, so a point given to the driver means the same
  // place in the form and in the control.
  VekControl() {
    vcl::Screen()->SetSize(800, 600);
    form_->SetBorderStyle(vcl::bsNone);
    form_->SetBounds(0, 0, 400, 300);
    control_ = vcl::NewComponent<outside::THTVEKForm2>(form_.get());
    control_->SetParent(form_.get());
    control_->SetAlign(vcl::alClient);
    form_->Show();
    // Object A covers 10,10 to 100,50, which holds the points 20,20, 25,25 and 30,30 used below,
    // while 300,200 is off it. Its link "#two" leads to the second page, the one with index 1.
    std::ofstream(dir_.File("a.vek")) << "VEK 1\nNAME Док\nPAGE one\nOBJECT 10;10;100;50;A;Текст A;#two\n"
                                         "PAGE two\nOBJECT 10;10;100;50;B;Текст B\n";
    std::ofstream(dir_.File("bad.vek")) << "not a scheme";
  }
  // Runs the messages still queued while the control is alive. The members are destroyed only
  // after this body, the form before the driver.
  ~VekControl() override { driver_.ProcessMessages(); }
  AnsiString File(const char* name) const { return text::Utf8ToAnsi(dir_.File(name)); }

  testsupport::TempDir dir_;
  // Declared before the form and so destroyed after it. What the driver reports becomes a failure
  // of the running test.
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<vcl::TForm> form_ = std::make_unique<vcl::TForm>(nullptr);
  // Owned by form_ and never deleted here.
  outside::THTVEKForm2* control_ = nullptr;
  std::vector<std::string> events_;
};

TEST_F(VekControl, LoadsFromFileNameAndKeepsOneDocument) {
  EXPECT_FALSE(control_->Document()) << "nothing before FileName";
  EXPECT_TRUE(control_->ToolbarVisible());
  control_->SetToolbarVisible(false);
  EXPECT_FALSE(control_->ToolbarVisible());
  control_->SetFileName(File("a.vek"));
  // This reference is kept through the failed load below, where it must hold the old document
  // alive.
  com::ComPtr<IVEKDocument> doc = control_->Document();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc.Get(), control_->Document().Get()) << "a stable identity";
  BSTR name = nullptr;
  ASSERT_EQ(doc->get_Name(&name), S_OK);
  EXPECT_EQ(text::BstrToAnsi(name), text::Utf8ToAnsi("Док"));
  // The getter hands the string over to its caller, who must free it.
  SysFreeString(name);
  EXPECT_EQ(control_->FileName(), File("a.vek"));

  // The answer is set before the load, because the message box opens inside SetFileName and would
  // otherwise find none.
  driver_.AnswerMessageBox(IDOK);
  control_->SetFileName(File("bad.vek"));
  EXPECT_FALSE(control_->Document()) << "a file that does not read leaves no document";
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u) << "and the control says why";
  // The message names the file without its folder.
  EXPECT_EQ(text::AnsiToUtf8(driver_.MessageBoxes()[0].Text), "Не удалось открыть схему \"bad.vek\": это не схема");
  EXPECT_EQ(driver_.MessageBoxes()[0].Flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
  BSTR after = nullptr;
  EXPECT_EQ(doc->get_Name(&after), S_OK) << "a document held by a script outlives its load";
  SysFreeString(after);
}

// The hint of the object under the mouse, as the host's handler left it,
// shows in a hint window after the pause; over no object none shows.
TEST_F(VekControl, ObjectHintsShowWhatTheHandlerLeft) {
  control_->SetFileName(File("a.vek"));
  // The handler owns the string it is handed: it copies the text, frees the old BSTR and leaves a
  // new one in its place. It does not touch the last parameter, so the hint shows by default.
  control_->OnDocObjectShowHint = [](vcl::TObject*, IDispatch*, IDispatch*, BSTR* hint, VARIANT_BOOL*) {
    std::string was = text::BstrToAnsi(*hint);
    SysFreeString(*hint);
    *hint = text::AnsiToBstr("[" + was + "]");
  };
  // The mouse goes to the control's first child here, not to the control itself.
  auto* view = control_->Controls(0);
  driver_.MoveMouse(*view, vcl::TPoint{20, 20});
  // Ten beyond the pause, so the hint's timer has certainly run out.
  driver_.Advance(vcl::HintSettings().HintPause + 10);
  ASSERT_NE(vcl::ShownHintWindow(), nullptr);
  EXPECT_EQ(text::AnsiToUtf8(vcl::ShownHintWindow()->Caption()), "[Текст A]");
  driver_.MoveMouse(*view, vcl::TPoint{300, 200});
  driver_.Advance(vcl::HintSettings().HintPause + 10);
  EXPECT_EQ(vcl::ShownHintWindow(), nullptr);
  // The hint window is reached through free functions and not through the form, so it is cleared
  // here before the next test.
  vcl::CancelHint();
}

TEST_F(VekControl, ObjectCaptionsStayInsideTheirRectangles) {
  // Forty wide letters cannot fit a box 50 pixels across, so the caption has to be cut.
  std::ofstream(dir_.File("long.vek")) << "VEK 1\nPAGE p\nOBJECT 10;20;60;50;A;"
                                       << std::string(40, 'W') << "\n";
  control_->SetFileName(File("long.vek"));
  ASSERT_TRUE(control_->Document());
  int inside = 0, beyond = 0;
  // The rows and columns stay clear of the outline, so inside the box a pixel unlike the fill
  // colour is caption, and right of it a pixel unlike white is a caption that spilled out.
  for (int y = 21; y < 49; ++y) {
    for (int x = 11; x < 59; ++x) inside += driver_.Pixel(*control_, x, y) != 0xF4F4F4;
    for (int x = 61; x < 300; ++x) beyond += driver_.Pixel(*control_, x, y) != 0xFFFFFF;
  }
  EXPECT_GT(inside, 20) << "the caption is drawn";
  EXPECT_EQ(beyond, 0) << "and cut at the rectangle";
}

TEST_F(VekControl, EventsCarryTheDocumentAndReadBackTheirAnswers) {
  control_->SetFileName(File("a.vek"));
  com::ComPtr<IVEKDocument> doc = control_->Document();
  // Only compared as an address, never called through, so it needs no reference.
  IDispatch* seen = nullptr;
  com::ComPtr<IDispatch> clicked;
  control_->OnDocClick = [&](vcl::TObject* s, IDispatch* d, IDispatch* info) {
    EXPECT_EQ(s, control_);
    seen = d;
    com::Variant obj;
    DISPID id = 5;  // Object
    DISPPARAMS none;
    info->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, obj.get(), nullptr, nullptr);
    // The ComPtr keeps the object after obj is gone. That matters for the comparison below: had
    // the object been freed, a new one could get the same address and pass for it.
    if (obj->vt == VT_DISPATCH) clicked = obj->pdispVal;
    events_.push_back("click");
  };
  control_->OnDocPopup = [&](vcl::TObject*, IDispatch*, VARIANT_BOOL* popup) {
    events_.push_back("popup");
    *popup = VARIANT_FALSE;
  };
  control_->OnDocObjectShowHint = [&](vcl::TObject*, IDispatch*, IDispatch*, BSTR* hint, VARIANT_BOOL* canShow) {
    EXPECT_EQ(text::BstrToAnsi(*hint), text::Utf8ToAnsi("Текст A"));
    SysFreeString(*hint);
    *hint = text::AnsiToBstr("changed");
    *canShow = VARIANT_TRUE;
  };
  control_->OnDocNavigate = [&](vcl::TObject*, IDispatch*, BSTR*, BSTR page, BSTR, VARIANT_BOOL* perform) {
    events_.push_back("navigate " + text::BstrToAnsi(page));
    *perform = VARIANT_FALSE;
  };
  control_->OnDocPageChange = [&](vcl::TObject*, IDispatch*, IDispatch*) { events_.push_back("page"); };

  driver_.MoveMouse(*control_, vcl::TPoint{20, 20});
  // The site has the handler's text as soon as the mouse moves, without the pause that the hint
  // window waits for.
  EXPECT_EQ(control_->Site()->ShownHint(), "changed");
  driver_.Click(*control_, vcl::TPoint{20, 20});
  EXPECT_EQ(seen, static_cast<IDispatch*>(doc.Get()));
  ASSERT_TRUE(clicked);
  com::ComPtr<IDispatch> again;
  // Replaces the first click handler, so from here on clicks no longer add to events_.
  control_->OnDocClick = [&](vcl::TObject*, IDispatch*, IDispatch* info) {
    com::Variant obj;
    DISPPARAMS none;
    info->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, obj.get(), nullptr, nullptr);
    if (obj->vt == VT_DISPATCH) again = obj->pdispVal;
  };
  driver_.Click(*control_, vcl::TPoint{30, 30});
  EXPECT_EQ(clicked.Get(), again.Get()) << "the same object each time";

  driver_.RightClick(*control_, vcl::TPoint{20, 20});
  EXPECT_EQ(control_->Site()->PopupsShown(), 0) << "the handler said no";
  // With no handler the menu shows by default, so the count goes from 0 to 1.
  control_->OnDocPopup = nullptr;
  driver_.RightClick(*control_, vcl::TPoint{20, 20});
  EXPECT_EQ(control_->Site()->PopupsShown(), 1);

  driver_.DoubleClick(*control_, vcl::TPoint{20, 20});
  EXPECT_EQ(control_->Site()->ActivePageIndex(), 0) << "Perform false: the link is not followed";
  control_->OnDocNavigate = nullptr;
  driver_.DoubleClick(*control_, vcl::TPoint{20, 20});
  EXPECT_EQ(control_->Site()->ActivePageIndex(), 1);
  // The click, popup and navigate handlers no longer record by now, and the entry before this was
  // a navigation. The last "page" can only come from the double click that followed the link.
  EXPECT_EQ(events_.back(), "page");
}

// A handler that loads another file drops the document the event came with.
TEST_F(VekControl, AHandlerThatReplacesTheDocument) {
  control_->SetFileName(File("a.vek"));
  int navigations = 0;
  // The document is dropped while the control is still handling the double click. It has to look
  // again after the handler returns, or it would follow the link "#two" of the old document.
  control_->OnDocDblClick = [&](vcl::TObject*, IDispatch*, IDispatch*) { control_->SetFileName(File("bad.vek")); };
  control_->OnDocNavigate = [&](vcl::TObject*, IDispatch*, BSTR*, BSTR, BSTR, VARIANT_BOOL*) { ++navigations; };
  driver_.AnswerMessageBox(IDOK);  // the control's word on the file it could not read
  driver_.DoubleClick(*control_, vcl::TPoint{20, 20});
  EXPECT_FALSE(control_->Document());
  EXPECT_EQ(navigations, 0) << "the link of a document no longer shown is not followed";
  // With no document there is nothing to hit. These calls need only return, though they land where
  // object A used to be.
  driver_.Click(*control_, vcl::TPoint{20, 20});
  driver_.MoveMouse(*control_, vcl::TPoint{25, 25});
}
}  // namespace

namespace {
// Any host of ActiveX controls finds the control by its CLSID.
TEST(VekControlClass, IsHostedByTheClassLibrarysHost) {
  // Has to come before the host is made, since the host knows the control only by its class
  // identifier.
  outside::RegisterHTVEKForm2();
  auto form = std::make_unique<vcl::TForm>(nullptr);
  auto* host = vcl::NewComponent<vcl::TOleControl>(form.get(), outside::CLSID_HTVEKForm2);
  ASSERT_EQ(host->CreateResult(), S_OK);
  ASSERT_NE(host->OleObject(), nullptr);
  ASSERT_NE(host->Control(), nullptr);
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(u"FileName");
  ASSERT_EQ(host->OleObject()->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, outside::kDispFileName);
  name = const_cast<LPOLESTR>(u"filename");
  // The call's result is not checked; id is. It still holds the number found for "FileName", so
  // DISPID_UNKNOWN must have been written by this call. Names are matched with their case.
  host->OleObject()->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}
}  // namespace
