#pragma once
// The editor's ways into the mark collection dialog and the line-state
// editor. Those dialogs live in units of their own; whoever links them sets
// these functions once (the plug-in or the host program). Unset, a step that
// would open one of them goes on as if the user had cancelled it.
#include <functional>

#include "platform/vcl/Components.h"

class TMapMarks;
class TMapComm;

namespace mapui {
// The three hooks every mark collection dialog of the editor is given.
struct TMarkHooks {
  std::function<void(void* marks, int index, bool* allow)> BeforeInsert;
  std::function<void(void* marks, int index, bool* allow)> BeforeDelete;
  std::function<void(void* marks, int from, int to, bool* allow)> BeforeMove;
};

// Runs the mark collection dialog (owner: the application) modally over
// marks with cell `selected` chosen; the chosen index, or -1 when cancelled.
using TRunMarksList = std::function<int(TMapMarks* marks, int selected, const TMarkHooks& hooks)>;
// Runs the line-state editor (owner: the editor) modally on line, with the
// level list's mark library and a mark collection dialog given the hooks.
using TRunCommEdit =
    std::function<void(vcl::TComponent* owner, TMapComm* line, TMapMarks* marks, const TMarkHooks& hooks)>;

struct TEditorDialogs {
  TRunMarksList RunMarksList;
  TRunCommEdit RunCommEdit;
};
// The process's one set; empty functions until someone connects the dialogs.
TEditorDialogs& EditorDialogs();
// Sets both to the dialogs of this library (TMarksList, TCommEdit).
void ConnectMarkDialogs();
}  // namespace mapui
