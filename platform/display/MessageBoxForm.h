#pragma once
// A message box as a real modal form: the caption, the text and the buttons
// of the flags (the default one focused), answered by a click, Enter or Escape.
#include "platform/win/MessageBoxes.h"

namespace display {
int ShowMessageBoxForm(const win::TMessageBoxRequest& box);
}  // namespace display
