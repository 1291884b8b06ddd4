// The mark collection of a generated map document, with the mark editor a
// double click opens. When the collection closes with Ok, the chosen mark's
// block is written to the file named on the command line:
//   MarkEditorDemo <block file>
// Exit code 0 when the block was written, 1 when nothing was chosen, 2 on a
// fault.
#include <cstdio>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapui/UMarksList.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Classes.h"
#include "platform/win/Environment.h"

namespace {
// An empty mark first, for drawing; a framed square beside it.
void FillMarks(TMapMarks& marks) {
  for (int i = 0; i < 2; ++i) {
    TMapMark& m = *marks.GetMark(marks.Add());
    m.Values().SetValue(1, "Mark_" + std::to_string(i));
    m.Values().SetValue(1000000, NewGuidText());
  }
  marks.GetMark(1)->AddFigure(ftRectangle, 4, 4, 36, 36, 0, 0, 0, 0, 0x000000, 0x00C000, 2);
}

bool WriteBlock(const TMapMark& mark, const AnsiString& path) {
  vcl::TMemoryStream block;
  if (mark.SaveToStream(block, 0) <= 0) return false;
  block.SaveToFile(path);
  return true;
}
}  // namespace

int main() {
  if (win::ParamCount() < 1) {
    std::fprintf(stderr, "usage: MarkEditorDemo <block file>\n");
    return 2;
  }
  const AnsiString path = win::ParamStr(1);
  vcl::TApplication* app = vcl::Application();
  int code = 1;
  try {
    app->Initialize();
    app->SetTitle("MarkEditorDemo");
    auto doc = MakeMap<TMapDocument>();
    FillMarks(doc->GetMarks());
    auto* dialog = vcl::NewComponent<TMarksList>(vcl::ApplicationComponent());
    const int chosen = dialog->Execute(&doc->GetMarks(), 0);
    dialog->Free();
    if (const TMapMark* mark = doc->GetMarks().GetMark(chosen)) code = WriteBlock(*mark, path) ? 0 : 2;
  } catch (const vcl::Exception& e) {
    app->ShowException(e);
    code = 2;
  }
  return code;
}
