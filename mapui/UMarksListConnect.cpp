// The map editor's ways into the mark collection dialog and the line-state
// editor, for the programs that carry both (the plug-in, the editor program).
#include "mapui/EditorDialogs.h"
#include "mapui/UCommEdit.h"
#include "mapui/UMarksList.h"
#include "platform/vcl/Application.h"

namespace mapui {
namespace {
// A dialog made for one modal use and freed after it, whatever happens in it.
template <class T>
struct TOneUse {
  T* dialog;
  ~TOneUse() { dialog->Free(); }
};

void GiveHooks(TMarksList& list, const TMarkHooks& hooks) {
  if (hooks.BeforeInsert)
    list.BeforeInsert = [h = hooks.BeforeInsert](TMapMarks* m, int i, bool* allow) { h(m, i, allow); };
  if (hooks.BeforeDelete)
    list.BeforeDelete = [h = hooks.BeforeDelete](TMapMarks* m, int i, bool* allow) { h(m, i, allow); };
  if (hooks.BeforeMove)
    list.BeforeMove = [h = hooks.BeforeMove](TMapMarks* m, int from, int to, bool* allow) { h(m, from, to, allow); };
}
}  // namespace

void ConnectMarkDialogs() {
  EditorDialogs().RunMarksList = [](TMapMarks* marks, int selected, const TMarkHooks& hooks) {
    TOneUse<TMarksList> list{vcl::NewComponent<TMarksList>(vcl::ApplicationComponent())};
    GiveHooks(*list.dialog, hooks);
    return list.dialog->Execute(marks, selected);
  };
  EditorDialogs().RunCommEdit = [](vcl::TComponent* owner, TMapComm* line, TMapMarks* marks, const TMarkHooks& hooks) {
    TOneUse<TCommEdit> editor{vcl::NewComponent<TCommEdit>(owner ? owner : vcl::ApplicationComponent())};
    TOneUse<TMarksList> list{vcl::NewComponent<TMarksList>(vcl::ApplicationComponent())};
    GiveHooks(*list.dialog, hooks);
    editor.dialog->Execute(line, marks, list.dialog);
  };
}
}  // namespace mapui
