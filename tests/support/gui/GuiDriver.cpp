/*
 * Turns calls and text commands into input for the class library, and answers the windows that
 * this input opens. Mouse helpers map client points to screen points and feed the input functions
 * in the order a real device would. Modal forms, dialogs and message boxes each take the oldest
 * responder from their own queue, so an answer must be queued before the action that needs it.
 * RunCommand parses one line and calls the same public methods; CommandRunner feeds it lines from
 * a program's message loop, so that a nested modal loop can go on with the script.
 */
#include "tests/support/gui/GuiDriver.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/vcl/ImageCodecs.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"

namespace testsupport::gui {
using namespace vcl;

namespace {
void PrintFailure(const std::string& message) { std::fprintf(stderr, "[gui driver] %s\n", message.c_str()); }

// A trailing separator adds no empty part ("File|" gives just "File"), and an empty path gives no
// parts at all; FollowPath relies on the latter.
std::vector<std::string> SplitPath(const std::string& path, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// Asks the component's own FindComponent first; if that finds nothing, or something that is no
// control, it looks through the direct children by name. It goes one level down, so a path has to
// name each level in between.
TControl* ChildNamed(TComponent* in, const std::string& name) {
  if (TComponent* c = in->FindComponent(name))
    if (auto* control = dynamic_cast<TControl*>(c)) return control;
  auto* w = dynamic_cast<TWinControl*>(in);
  if (!w) return nullptr;
  for (int i = 0; i < w->ControlCount(); ++i)
    if (text::AnsiSameText(w->Controls(i)->Name(), name)) return w->Controls(i);
  return nullptr;
}

// Names match in any case; other text goes through atoi, so "8" gives 8 and an unknown word gives
// 0.
int ResultByName(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {{"ok", 1},    {"cancel", 2}, {"abort", 3}, {"retry", 4},
                                                       {"ignore", 5}, {"yes", 6},    {"no", 7}};
  for (auto [name, value] : kNames)
    if (text::AnsiSameText(s, name)) return value;
  return std::atoi(s.c_str());
}

// Walks one caption per level and stops at the first that is not found. An empty path would end on
// the root, which cannot be picked, so that gives nullptr too.
TMenuItem* FollowPath(TMenuItem* root, const AnsiString& path) {
  TMenuItem* item = root;
  for (const std::string& caption : SplitPath(path, '|')) {
    item = item ? item->Find(caption) : nullptr;
    if (!item) return nullptr;
  }
  return item == root ? nullptr : item;
}
}  // namespace

// The handlers installed here capture this, so the driver must stay in place while they are set.
// They replace the ones in force, which are kept for the destructor to put back.
GuiDriver::GuiDriver(TFailure onFailure, bool virtualClock)
    : onFailure_(onFailure ? std::move(onFailure) : TFailure(PrintFailure)),
      boxes_([this](const win::TMessageBoxRequest& box) {
        Fail("unexpected message box: " + text::AnsiToUtf8(box.Caption) + ": " + text::AnsiToUtf8(box.Text));
      }),
      virtualClock_(virtualClock) {
  if (virtualClock_) UseVirtualClock();
  previousModal_ = SetModalFormHandler([this](TForm& form) {
    if (modals_.empty()) {
      Fail("unexpected modal form: " + text::AnsiToUtf8(form.Caption()));
      return;
    }
    // The responder leaves the queue before it runs: if it opens another modal form, that form
    // gets the next responder and not this one again.
    auto responder = std::move(modals_.front());
    modals_.pop_front();
    responder(form);
  });
  previousDialog_ = SetDialogHandler([this](TCommonDialog& dialog) {
    if (dialogs_.empty()) {
      // With no responder queued, the dialog is reported and then answered with false, as
      // CancelDialog would.
      Fail("unexpected dialog: " + dialog.Kind());
      return false;
    }
    auto responder = std::move(dialogs_.front());
    dialogs_.pop_front();
    return responder(dialog);
  });
}

// Puts back the handlers found at construction, so drivers that overlap must be destroyed in
// reverse order. Unused responders are reported last, when the handlers are already restored.
GuiDriver::~GuiDriver() {
  SetModalFormHandler(std::move(previousModal_));
  SetDialogHandler(std::move(previousDialog_));
  ClosePopupMenu();
  if (PendingResponders() > 0) Fail(std::to_string(PendingResponders()) + " responder(s) never used");
}

void GuiDriver::Fail(const std::string& message) { onFailure_(message); }

// The default point is the centre of the client area, rounded down: 75 by 20 gives (37, 10).
TPoint GuiDriver::ScreenPoint(TControl& c, std::optional<TPoint> at) const {
  TPoint p = at ? *at : TPoint{c.ClientWidth() / 2, c.ClientHeight() / 2};
  return c.ClientToScreen(p);
}

void GuiDriver::MoveMouse(TControl& c, std::optional<TPoint> at, TShiftState shift) {
  InputMouseMove(ScreenPoint(c, at), shift);
}

// Moves to the point before pressing, so the control sees the mouse arrive; the move carries no
// shift state. MouseUp makes no move of its own, so a caller that drags by hand must call
// MoveMouse in between.
void GuiDriver::MouseDown(TControl& c, TMouseButton b, std::optional<TPoint> at, TShiftState shift) {
  TPoint p = ScreenPoint(c, at);
  InputMouseMove(p);
  InputMouseDown(b, p, shift);
}

void GuiDriver::MouseUp(TControl& c, TMouseButton b, std::optional<TPoint> at, TShiftState shift) {
  InputMouseUp(b, ScreenPoint(c, at), shift);
}

void GuiDriver::Click(TControl& c, std::optional<TPoint> at, TShiftState shift) {
  // The screen point is worked out once: if a handler moves the control during the click, the
  // release still lands where the press did.
  TPoint p = ScreenPoint(c, at);
  InputMouseMove(p);
  InputMouseDown(mbLeft, p, shift);
  InputMouseUp(mbLeft, p, shift);
}

void GuiDriver::DoubleClick(TControl& c, std::optional<TPoint> at) {
  TPoint p = ScreenPoint(c, at);
  InputMouseMove(p);
  InputMouseDown(mbLeft, p);
  InputMouseUp(mbLeft, p);
  // The last argument marks this press as the second of a double-click; the first pair is an
  // ordinary click.
  InputMouseDown(mbLeft, p, {}, true);
  InputMouseUp(mbLeft, p);
}

void GuiDriver::RightClick(TControl& c, std::optional<TPoint> at) {
  TPoint p = ScreenPoint(c, at);
  InputMouseMove(p);
  InputMouseDown(mbRight, p);
  InputMouseUp(mbRight, p);
}

void GuiDriver::ClickCloseBox(TForm& form) {
  TRect box = form.CloseBoxRect();
  if (box.Width() <= 0) {
    Fail("the form has no close box: " + text::AnsiToUtf8(form.Caption()));
    return;
  }
  TPoint o = form.ClientOrigin();
  TRect ca = form.ClientArea();
  // The box is measured from the window's corner, not the client area, so the corner is found
  // first as client origin minus client offset. With origin X 104, client left 4 and a box from
  // 180 to 196, X is 104 - 4 + 188 = 288.
  TPoint p{o.X - ca.Left + (box.Left + box.Right) / 2, o.Y - ca.Top + (box.Top + box.Bottom) / 2};
  InputMouseMove(p);
  InputMouseDown(mbLeft, p);
  InputMouseUp(mbLeft, p);
}

// Both ends become screen points before the press, so a control that follows the mouse does not
// bend the path.
void GuiDriver::Drag(TControl& c, TPoint from, TPoint to, int steps) {
  TPoint a = c.ClientToScreen(from), b = c.ClientToScreen(to);
  InputMouseMove(a);
  InputMouseDown(mbLeft, a);
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on b: from 0 to 10 in 4 steps
    // gives 2, 5, 7, 10.
    TPoint p{a.X + (b.X - a.X) * i / steps, a.Y + (b.Y - a.Y) * i / steps};
    InputMouseMove(p, TShiftState{ssLeft});
  }
  InputMouseUp(mbLeft, b);
}

void GuiDriver::KeyDown(uint16_t key, TShiftState shift) { InputKeyDown(key, shift); }
void GuiDriver::KeyUp(uint16_t key, TShiftState shift) { InputKeyUp(key, shift); }

// The low byte of the short-cut is the key and the flag bits are the modifiers; these are passed
// along with the key, and no separate key events are sent for them.
void GuiDriver::PressKey(TShortCut shortCut) {
  TShiftState shift;
  if (shortCut & scShift) shift.Include(ssShift);
  if (shortCut & scCtrl) shift.Include(ssCtrl);
  if (shortCut & scAlt) shift.Include(ssAlt);
  uint16_t key = shortCut & 0xFF;
  InputKeyDown(key, shift);
  // Keys that make characters give them as well, as the keyboard would.
  if (shift.Empty() || shift == TShiftState{ssShift}) {
    // Just these three keys get a character here. Letters and digits are sent as key down and up
    // alone, so text to be entered belongs in Type.
    if (key == VK_RETURN) InputKeyPress('\r');
    else if (key == VK_ESCAPE) InputKeyPress('\x1B');
    else if (key == VK_BACK) InputKeyPress('\b');
  }
  InputKeyUp(key, shift);
}

// Works byte by byte on ANSI text. Letters, digits, space and line ends have a key code, 'a' and
// 'A' sharing one and differing in Shift; other bytes, such as punctuation and Cyrillic, come as a
// key press without key down or up. A line feed arrives as a carriage return, so "\r\n" counts as
// two Enters.
void GuiDriver::Type(const AnsiString& s) {
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    uint16_t key = 0;
    TShiftState shift;
    if (u >= 'a' && u <= 'z') key = static_cast<uint16_t>(u - 'a' + 'A');
    else if (u >= 'A' && u <= 'Z') key = u, shift.Include(ssShift);
    else if (u >= '0' && u <= '9') key = u;
    else if (u == ' ') key = VK_SPACE;
    else if (u == '\r' || u == '\n') key = VK_RETURN;
    if (key) InputKeyDown(key, shift);
    InputKeyPress(ch == '\n' ? '\r' : ch);
    if (key) InputKeyUp(key, shift);
  }
}

void GuiDriver::Type(TWinControl& c, const AnsiString& s) {
  DispatchEvent(&c, [&c] { c.SetFocus(); });
  Type(s);
}

// The qualified name is needed: inside the class, the plain one would find this member and hide
// the free function.
bool GuiDriver::PickMenuItem(TMenuItem& item) { return vcl::PickMenuItem(&item); }

namespace {
// Opens each level on the way as the user would, so that owner drawing runs,
// the item under the mouse drawn selected.
void OpenLevels(TMenu& menu, TMenuItem* item) {
  // Collected from the item upwards, then drawn in reverse. For File|Recent|A the root is drawn
  // with File selected, then File with Recent, then Recent with A. The root has no parent and ends
  // the walk.
  std::vector<TMenuItem*> chain;
  for (TMenuItem* i = item; i && i->Parent(); i = i->Parent()) chain.push_back(i);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) menu.Render((*it)->Parent(), *it);
}
}  // namespace

// The whole path is resolved before anything is drawn, so a wrong caption leaves the menu
// untouched.
bool GuiDriver::PickMenuPath(TMenu& menu, const AnsiString& path) {
  TMenuItem* item = FollowPath(menu.Items(), path);
  if (!item) return false;
  OpenLevels(menu, item);
  return vcl::PickMenuItem(item);
}

// Works on the popup open at the moment of the call, so the right-click that opens it must come
// first; with none open the answer is false.
bool GuiDriver::PickPopupItem(const AnsiString& path) {
  TPopupMenu* open = OpenPopupMenu();
  if (!open) return false;
  TMenuItem* item = FollowPath(open->Items(), path);
  if (!item) return false;
  HighlightPopupItem(item);
  return vcl::PickMenuItem(item);
}

void GuiDriver::AnswerMessageBox(int result) { boxes_.Answer(result); }
void GuiDriver::OnMessageBox(win::TMessageBoxResponder responder) { boxes_.Push(std::move(responder)); }

void GuiDriver::OnModalForm(std::function<void(TForm&)> responder) { modals_.push_back(std::move(responder)); }

void GuiDriver::AnswerModalForm(TModalResult result) {
  OnModalForm([result](TForm& form) { form.SetModalResult(result); });
}

void GuiDriver::OnDialog(std::function<bool(TCommonDialog&)> responder) {
  dialogs_.push_back(std::move(responder));
}

void GuiDriver::AnswerOpenDialog(const AnsiString& fileName) {
  // The file name is copied into the responder, which runs later, when a dialog opens. A dialog of
  // another kind still uses up the responder, is reported and counts as cancelled.
  OnDialog([this, fileName](TCommonDialog& d) {
    auto* open = dynamic_cast<TOpenDialog*>(&d);
    if (!open) {
      Fail("a file was meant for a file dialog, not for: " + d.Kind());
      return false;
    }
    open->SetFileName(fileName);
    return true;
  });
}

void GuiDriver::CancelDialog() {
  OnDialog([](TCommonDialog&) { return false; });
}

size_t GuiDriver::PendingResponders() const { return boxes_.Pending() + modals_.size() + dialogs_.size(); }

void GuiDriver::Advance(uint64_t ms) {
  // Asks the loop, not virtualClock_: a driver built for real time still moves the virtual clock
  // if something else has switched it on.
  if (IsVirtualClock()) {
    AdvanceClock(ms);
    return;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    // The short sleep when no message was handled keeps the wait from spinning on the processor.
    if (!Application()->HandleMessage(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void GuiDriver::ProcessMessages() { Application()->ProcessMessages(); }

TColor GuiDriver::WindowPixel(TWinControl& window, int x, int y) { return window.Surface().Pixel(x, y); }

// Goes through screen coordinates, because the surface belongs to the top-level window and starts
// at that window's corner. The control must therefore sit in a window.
TColor GuiDriver::Pixel(TControl& c, int x, int y) {
  TWinControl* top = c.TopLevel();
  TPoint s = c.ClientToScreen({x, y});
  TPoint o{top->Left(), top->Top()};
  return top->Surface().Pixel(s.X - o.X, s.Y - o.Y);
}

void GuiDriver::SaveWindowPng(TWinControl& window, const AnsiString& path) {
  vcl::SavePngFile(window.Surface(), path);
}

namespace {
// Path segments: a name, or a caption in double quotes (UTF-8) that matches a
// window's or control's caption, or a button's hint, anywhere below.
std::vector<std::string> PathSegments(const std::string& path) {
  // Dots inside quotes do not split, and the quotes stay in the segment so that IsCaption can
  // recognise it: Main."a.b".Who gives Main, "a.b" and Who. The result has at least one part, an
  // empty one for an empty path.
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') quoted = !quoted;
    if (c == '.' && !quoted) {
      parts.push_back(part);
      part.clear();
      continue;
    }
    part += c;
  }
  parts.push_back(part);
  return parts;
}

bool IsCaption(const std::string& segment) {
  return segment.size() >= 2 && segment.front() == '"' && segment.back() == '"';
}

bool ShowsCaption(TControl* c, const AnsiString& caption) {
  return text::AnsiSameText(c->Caption(), caption) || text::AnsiSameText(c->Hint(), caption);
}

// Tests all direct children before going into any of them, so a near match wins over a deeper one
// under an earlier sibling. The starting control itself is not tested.
TControl* DescendantCaptioned(TControl* in, const AnsiString& caption) {
  auto* w = dynamic_cast<TWinControl*>(in);
  if (!w) return nullptr;
  for (int i = 0; i < w->ControlCount(); ++i)
    if (ShowsCaption(w->Controls(i), caption)) return w->Controls(i);
  for (int i = 0; i < w->ControlCount(); ++i)
    if (TControl* found = DescendantCaptioned(w->Controls(i), caption)) return found;
  return nullptr;
}
}  // namespace

// The first segment picks the first matching form in Screen order; each later one searches below
// the control found so far. One miss makes the result nullptr.
TControl* GuiDriver::FindControlByPath(const std::string& path) {
  std::vector<std::string> parts = PathSegments(path);
  if (parts.empty() || parts[0].empty()) return nullptr;
  TControl* current = nullptr;
  auto captionOf = [](const std::string& segment) { return text::Utf8ToAnsi(segment.substr(1, segment.size() - 2)); };
  for (int i = 0; i < Screen()->FormCount() && !current; ++i) {
    TForm* form = Screen()->Forms(i);
    if (IsCaption(parts[0]) ? text::AnsiSameText(form->Caption(), captionOf(parts[0]))
                            : text::AnsiSameText(form->Name(), parts[0]))
      current = form;
  }
  for (size_t i = 1; current && i < parts.size(); ++i)
    current = IsCaption(parts[i]) ? DescendantCaptioned(current, captionOf(parts[i])) : ChildNamed(current, parts[i]);
  return current;
}

// Blank and comment lines count too, so the number in the error is the line's place in the input.
// Lines after a failing one are not run.
bool GuiDriver::RunCommands(std::istream& in, std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string why;
    if (RunCommand(line, &why)) continue;
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

// Blank lines and comments succeed without doing anything. The small readers below share one
// stream, so each takes up where the last one stopped, and they must be called in the order of the
// command's arguments.
bool GuiDriver::RunCommand(const std::string& rawLine, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string line = rawLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream in(line);
  std::string verb;
  if (!(in >> verb) || verb[0] == '#') return true;
  // A path is one word; quoted captions inside it may hold blanks.
  auto control = [&](std::string& path) -> TControl* {
    path.clear();
    in >> std::ws;
    bool quoted = false;
    for (int c = in.peek(); c != EOF && (quoted || !std::isspace(c)); c = in.peek()) {
      if (c == '"') quoted = !quoted;
      // The path is handed back to the caller as well, so that a failure can name what was looked
      // for.
      path += static_cast<char>(in.get());
    }
    return FindControlByPath(path);
  };
  auto point = [&]() -> std::optional<TPoint> {
    int x = 0, y = 0;
    // Both numbers are needed; with one or none the command falls back to the control's centre.
    if (in >> x >> y) return TPoint{x, y};
    return std::nullopt;
  };
  auto rest = [&] {
    std::string r;
    std::getline(in, r);
    // Drops just the blank that separates the verb from its text; further blanks belong to the
    // text, so "type" followed by two blanks and x types a blank and x.
    if (!r.empty() && r[0] == ' ') r.erase(0, 1);
    return text::Utf8ToAnsi(r);
  };
  std::string path;
  if (verb == "click" || verb == "dblclick" || verb == "rclick" || verb == "move") {
    TControl* c = control(path);
    if (!c) return fail("no control " + path);
    std::optional<TPoint> at = point();
    if (verb == "click") Click(*c, at);
    else if (verb == "dblclick") DoubleClick(*c, at);
    else if (verb == "rclick") RightClick(*c, at);
    else MoveMouse(*c, at);
    return true;
  }
  if (verb == "drag") {
    TControl* c = control(path);
    if (!c) return fail("no control " + path);
    int x1, y1, x2, y2;
    if (!(in >> x1 >> y1 >> x2 >> y2)) return fail("drag needs two points");
    Drag(*c, {x1, y1}, {x2, y2});
    return true;
  }
  if (verb == "type") {
    Type(rest());
    return true;
  }
  if (verb == "key") {
    std::string name;
    in >> name;
    TShortCut s = TextToShortCut(name);
    if (!s) return fail("no key " + name);
    PressKey(s);
    return true;
  }
  if (verb == "menu") {
    // The path has to lead to the form itself; a control inside it fails the cast and is reported
    // in the same way as a path that finds nothing.
    auto* form = dynamic_cast<TForm*>(control(path));
    if (!form || !form->Menu()) return fail("no form with a menu " + path);
    AnsiString items = rest();
    if (!PickMenuPath(*form->Menu(), items)) return fail("cannot pick " + items);
    return true;
  }
  if (verb == "popup") {
    AnsiString items = rest();
    if (!PickPopupItem(items)) return fail("cannot pick " + items + " in the open popup");
    return true;
  }
  if (verb == "answer-box" || verb == "answer-modal") {
    std::string r;
    in >> r;
    // Queues the answer and returns at once, so this line has to stand before the one that opens
    // the box.
    if (verb == "answer-box") AnswerMessageBox(ResultByName(r)); else AnswerModalForm(ResultByName(r));
    return true;
  }
  if (verb == "answer-dialog") {
    AnswerOpenDialog(rest());
    return true;
  }
  if (verb == "cancel-dialog") {
    CancelDialog();
    return true;
  }
  if (verb == "wait") {
    uint64_t ms = 0;
    in >> ms;
    Advance(ms);
    return true;
  }
  if (verb == "save" || verb == "close" || verb == "closebox") {
    auto* form = dynamic_cast<TForm*>(control(path));
    if (!form) return fail("no form " + path);
    if (verb == "closebox") {
      ClickCloseBox(*form);
      return true;
    }
    if (verb == "close") {
      // Calls Close directly, with no mouse input, whereas closebox goes through the click that
      // mouse hooks can see.
      DispatchEvent(form, [form] { form->Close(); });
      return true;
    }
    SaveWindowPng(*form, rest());
    return true;
  }
  if (verb == "quit") {
    Application()->Terminate();
    return true;
  }
  return fail("unknown command " + verb);
}

namespace {
// Runs a command file on the loop of a program: one command per turn.
class CommandRunner {
 public:
  // The driver keeps the real clock, since a running program's timers need it. Its constructor
  // installs a modal handler, so the handler can be cleared only in this body, after driver_ is
  // built.
  explicit CommandRunner(std::vector<std::string> lines)
      : lines_(std::move(lines)), driver_(PrintFailure, false) {
    // In a program the commands themselves answer a modal form: its loop runs them.
    SetModalFormHandler(nullptr);
  }
  void Post() {
    PostMessageProc([this] { Step(); });
  }

 private:
  void Step() {
    // Nothing more is posted at the end of the list, and so the chain of turns stops.
    if (next_ >= lines_.size()) return;
    const std::string& line = lines_[next_++];
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // Handled here and not by RunCommand, whose Advance would hold this turn in a loop of its own.
    // The timer lets the turn end, and the next command is posted when it fires.
    if (verb == "wait") {
      uint64_t ms = 0;
      in >> ms;
      timer_ = std::make_unique<TTimer>(nullptr);
      // A wait of 0 becomes 1 ms, as an interval of 0 switches a VCL timer off.
      timer_->SetInterval(static_cast<uint32_t>(std::max<uint64_t>(ms, 1)));
      timer_->OnTimer = [this](TObject*) {
        // Made to fire once. The next step is posted, not called, because a following wait
        // replaces timer_, which must not happen while its own event is running.
        timer_->SetEnabled(false);
        Post();
      };
      return;
    }
    // The next command is queued first: this one may open a modal form whose
    // loop must run the commands that follow.
    size_t number = next_;
    Post();
    std::string error;
    // The line number was copied earlier because a modal loop inside this call may already have
    // moved next_ on. A failure is printed and the script continues, unlike in RunCommands.
    if (!driver_.RunCommand(line, &error)) PrintFailure("line " + std::to_string(number) + ": " + error);
  }

  std::vector<std::string> lines_;
  size_t next_ = 0;
  GuiDriver driver_;
  std::unique_ptr<TTimer> timer_;
};
}  // namespace

bool StartDriverFromEnvironment() {
  const char* file = std::getenv("NUVO_GUI_DRIVER");
  if (!file || !*file) return false;
  std::ifstream in(file);
  if (!in) {
    PrintFailure(std::string("cannot read ") + file);
    return false;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Lives as long as the program: commands keep running until the loop ends.
  static CommandRunner* runner = nullptr;
  // A later call starts no second runner, which would repeat the commands alongside the first.
  if (runner) return true;
  // Ownership is given up on purpose: queued steps hold a bare pointer to the runner, so it must
  // not be destroyed while the loop can still call them.
  runner = std::make_unique<CommandRunner>(std::move(lines)).release();
  // Only queues the first step; the commands begin once the program handles messages.
  runner->Post();
  return true;
}
}  // namespace testsupport::gui
