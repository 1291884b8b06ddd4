/*
 * Decides the answer to a message box without drawing one itself. MessageBox asks the newest live
 * responder queue, else the installed presenter, else takes the default button from the flags.
 * Boxes answered without a queue are also printed to stderr, and each answer then goes to the
 * journal if one is configured. One lock guards the current queue and the presenter, but not the
 * contents of a queue.
 */
#include "platform/win/MessageBoxes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <new>
#include <cstdlib>
#include <mutex>
#include <string>

namespace win {
namespace {
// Never destroyed: a component freed at exit may still show a box.
std::mutex& Lock() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* m = ::new (storage) std::mutex();
  return *m;
}

// Head of a list of live queues linked through previous_. Read or change it only while holding
// Lock().
TMessageBoxResponders*& ActiveQueue() {
  static TMessageBoxResponders* active = nullptr;
  return active;
}

TMessageBoxResponder& Presenter() {
  alignas(TMessageBoxResponder) static unsigned char storage[sizeof(TMessageBoxResponder)];
  static auto* p = ::new (storage) TMessageBoxResponder();
  return *p;
}

struct Buttons {
  int count;
  int ids[3];
};
// Indexed by the type bits of the flags, so the rows must stay in the order of the MB_ type
// values, from MB_OK (0) to MB_RETRYCANCEL (5).
constexpr Buttons kButtons[] = {
    {1, {IDOK}},         {2, {IDOK, IDCANCEL}}, {3, {IDABORT, IDRETRY, IDIGNORE}},
    {3, {IDYES, IDNO, IDCANCEL}}, {2, {IDYES, IDNO}}, {2, {IDRETRY, IDCANCEL}}};

void AppendJsonString(std::string& out, std::string_view ansi) {
  std::string utf8 = text::AnsiToUtf8(ansi);
  out += '"';
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative, pass this test and be escaped one by one.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void WriteJournal(const TMessageBoxRequest& box, int result) {
  const char* file = std::getenv("NUVO_MSGBOX_JOURNAL");
  if (!file || !*file) return;
  std::string line = "{\"caption\":";
  AppendJsonString(line, box.Caption);
  line += ",\"text\":";
  AppendJsonString(line, box.Text);
  line += ",\"flags\":" + std::to_string(box.Flags) + ",\"result\":" + std::to_string(result) + "}\n";
  // One write of the whole line with O_APPEND keeps lines whole across processes.
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A journal that cannot be opened is skipped silently, and the box keeps its answer.
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

void PrintBox(const TMessageBoxRequest& box, int result) {
  std::string line = "[message box] " + text::AnsiToUtf8(box.Caption) + ": " +
                     text::AnsiToUtf8(box.Text) + " -> " + std::to_string(result) + "\n";
  std::fputs(line.c_str(), stderr);
}
}  // namespace

void SetMessageBoxPresenter(TMessageBoxResponder presenter) {
  std::lock_guard lock(Lock());
  Presenter() = std::move(presenter);
}

int DefaultMessageBoxResult(UINT flags) {
  UINT type = flags & MB_TYPEMASK;
  if (type >= std::size(kButtons)) return IDOK;
  const Buttons& buttons = kButtons[type];
  // The default button number sits in bits 8 to 11. MB_YESNO | MB_DEFBUTTON2 gives 0x100 >> 8 = 1,
  // hence IDNO; a number beyond the row's count falls back to the first button.
  int index = static_cast<int>((flags & MB_DEFMASK) >> 8);
  return buttons.ids[index < buttons.count ? index : 0];
}

int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
  TMessageBoxRequest box{owner, AnsiString(text), AnsiString(caption), flags};
  TMessageBoxResponders* queue = nullptr;
  TMessageBoxResponder presenter;
  {
    // The lock covers only the choice. The responder or presenter runs after its release, because
    // the mutex is not recursive and either may show another box. The presenter is copied, so
    // replacing it meanwhile does not disturb this call.
    std::lock_guard lock(Lock());
    queue = ActiveQueue();
    if (!queue) presenter = Presenter();
  }
  int result = 0;
  if (queue) {
    result = queue->Respond(box);
  } else if (presenter) {
    result = presenter(box);
    PrintBox(box, result);
  } else {
    result = DefaultMessageBoxResult(flags);
    PrintBox(box, result);
  }
  WriteJournal(box, result);
  return result;
}

TMessageBoxResponders::TMessageBoxResponders(TUnexpected onUnexpected)
    : onUnexpected_(std::move(onUnexpected)) {
  std::lock_guard lock(Lock());
  previous_ = ActiveQueue();
  ActiveQueue() = this;
}

TMessageBoxResponders::~TMessageBoxResponders() {
  std::lock_guard lock(Lock());
  // Only the queue in use hands back to its predecessor, so nested queues must be destroyed newest
  // first.
  if (ActiveQueue() == this) ActiveQueue() = previous_;
}

void TMessageBoxResponders::Push(TMessageBoxResponder responder) {
  queue_.push_back(std::move(responder));
}

void TMessageBoxResponders::Answer(int result) {
  Push([result](const TMessageBoxRequest&) { return result; });
}

// Used responders keep their slots and next_ moves past them: three pushed and one used leaves 2.
size_t TMessageBoxResponders::Pending() const { return queue_.size() - next_; }

int TMessageBoxResponders::Respond(const TMessageBoxRequest& request) {
  // Recorded before the responder runs, so a box shown from inside it is listed after this one.
  shown_.push_back(request);
  if (next_ < queue_.size()) {
    // Moved out first: a responder may push further responders.
    TMessageBoxResponder responder = std::move(queue_[next_++]);
    return responder(request);
  }
  if (onUnexpected_) onUnexpected_(request);
  return DefaultMessageBoxResult(request.Flags);
}
}  // namespace win
