#pragma once
// Message boxes never block. In a test a queue of responders answers them (a
// box nobody expected is reported as a failure); in a program the box is
// printed and answered with its default button. Every box is also appended to
// the journal file named by NUVO_MSGBOX_JOURNAL, one JSON object a line
// (UTF-8): {"caption":..., "text":..., "flags":..., "result":...}.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/win/WinTypes.h"

namespace win {
struct TMessageBoxRequest {
  HWND Owner = nullptr;
  AnsiString Text;
  AnsiString Caption;
  UINT Flags = 0;
};

// The answer a user gets by pressing Enter: the default button of the flags.
int DefaultMessageBoxResult(UINT flags);

// Shows the box; answers IDOK, IDYES, ...
int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags);

using TMessageBoxResponder = std::function<int(const TMessageBoxRequest&)>;

// With no responder queue in use, a presenter (a display's real box) answers
// the box instead of its default button; an empty one restores that.
void SetMessageBoxPresenter(TMessageBoxResponder presenter);

// While one of these lives, boxes are answered by its responders in the order
// they were pushed. With none left, onUnexpected hears of the box, which then
// gets its default answer. The newest live queue is the one in use.
class TMessageBoxResponders {
 public:
  using TUnexpected = std::function<void(const TMessageBoxRequest&)>;
  explicit TMessageBoxResponders(TUnexpected onUnexpected);
  ~TMessageBoxResponders();
  TMessageBoxResponders(const TMessageBoxResponders&) = delete;
  TMessageBoxResponders& operator=(const TMessageBoxResponders&) = delete;

  void Push(TMessageBoxResponder responder);
  // A responder that answers result whatever the box says.
  void Answer(int result);
  // Responders not used yet.
  size_t Pending() const;
  // Every box shown while this queue was in use, expected or not.
  const std::vector<TMessageBoxRequest>& Shown() const { return shown_; }

 private:
  friend int MessageBox(HWND, std::string_view, std::string_view, UINT);
  int Respond(const TMessageBoxRequest& request);

  TUnexpected onUnexpected_;
  std::vector<TMessageBoxResponder> queue_;
  size_t next_ = 0;
  std::vector<TMessageBoxRequest> shown_;
  TMessageBoxResponders* previous_ = nullptr;
};
}  // namespace win
