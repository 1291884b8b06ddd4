/*
 * Runs the common dialogs by passing each one to a single process-wide handler that plays the
 * user. Execute calls OnShow, the handler and OnClose in that order, then brings the file list and
 * file name of a confirmed open dialog into agreement.
 */
#include "platform/vcl/Dialogs.h"

#include <cstdio>
#include <new>

#include "platform/vcl/Application.h"

namespace vcl {
namespace {
TDialogHandler& TheHandler() {
  alignas(TDialogHandler) static unsigned char storage[sizeof(TDialogHandler)];
  static auto* h = ::new (storage) TDialogHandler();
  return *h;
}
}  // namespace

TDialogHandler SetDialogHandler(TDialogHandler handler) {
  TDialogHandler old = std::move(TheHandler());
  TheHandler() = std::move(handler);
  return old;
}

bool TCommonDialog::Execute() {
  if (OnShow) OnShow(this);
  bool answer = false;
  // Drops the files of an earlier run, so they cannot pass for this answer; FileName keeps its
  // value for the handler to read.
  if (auto* open = dynamic_cast<TOpenDialog*>(this)) open->Files().clear();
  // Called through a copy, so a handler may replace itself with SetDialogHandler while it runs.
  if (TDialogHandler handler = TheHandler()) {
    answer = handler(*this);
  } else {
    // No display to show the dialog on: the user could not have confirmed.
    std::fprintf(stderr, "[dialog] %s -> cancelled (no display)\n", Kind().c_str());
  }
  if (OnClose) OnClose(this);
  if (auto* open = dynamic_cast<TOpenDialog*>(this); open && answer) {
    // A handler that sets only FileName "a.bmp" yields Files {"a.bmp"}; one that fills Files with
    // "b.png" and "c.png" yields FileName "b.png".
    if (open->Files().empty() && !open->FileName().empty()) open->Files().push_back(open->FileName());
    if (!open->Files().empty()) open->SetFileName(open->Files().front());
  }
  return answer;
}

void TOpenDialog::SetOption(TOpenOption o, bool on) {
  if (on) options_ |= 1u << o; else options_ &= ~(1u << o);
}

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  SetFilter("All (*.bmp;*.png)|*.bmp;*.png|Bitmaps (*.bmp)|*.bmp|PNG images (*.png)|*.png");
}
}  // namespace vcl
