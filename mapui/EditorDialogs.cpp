#include "mapui/EditorDialogs.h"

namespace mapui {
TEditorDialogs& EditorDialogs() {
  static TEditorDialogs dialogs;
  return dialogs;
}
}  // namespace mapui
