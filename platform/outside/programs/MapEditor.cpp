// A small editor of map documents: the map editor on the main window. File >
// Open (or a file named on the command line) loads a document, File > Save
// writes it back; the Edit menu switches the command modes, each with a key.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapStream.h"
#include "mapui/GoogleLink.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/EditorDialogs.h"
#include "mapui/ZarnMelvanED.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#ifdef NUVO_WITH_GUI_DRIVER
#include "tests/support/gui/GuiDriver.h"
#endif

namespace {
// ---- the document writer: the map blocks in reading order

void WriteLayer(vcl::TStream& s, TMapObjects& layer) {
  // The start position is kept because EndBlock gets the same value once the contents are out; the
  // pair must match or the nesting breaks. The order of the parts is the file format: schemas
  // stand ahead of the values and objects they describe.
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kLayerBlock);
  mapio::WriteU32(s, layer.Visible);
  layer.ObjectSchema().SaveToStream(s, s.Position());
  layer.LayerSchema().SaveToStream(s, s.Position());
  layer.LayerValues().SaveToStream(s, s.Position());
  for (int i = 0; i < layer.GetCount(); ++i) layer.GetObject(i)->SaveToStream(s, s.Position());
  mapio::EndBlock(s, pos);
}

// Blocks nest two deep here, so the outer and inner starts live in separate variables, and a level
// is ended before the next begins. No count of levels is written.
void WriteLevels(vcl::TStream& s, TMapCommLevels& levels) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kLevelsBlock);
  for (int l = 0; l < levels.GetCount(); ++l) {
    TMapComms& level = *levels.GetLevel(l);
    const int64_t at = s.Position();
    mapio::BeginBlock(s, at, kLevelBlock);
    // Two independent bits: a level that is both Visible and Hidden is written as 3, a plain
    // visible one as 1.
    mapio::WriteU32(s, (level.Visible ? 1u : 0u) | (level.Hidden ? 2u : 0u));
    level.LevelSchema().SaveToStream(s, s.Position());
    level.LevelValues().SaveToStream(s, s.Position());
    level.LineSchema().SaveToStream(s, s.Position());
    for (int i = 0; i < level.GetCount(); ++i) level.GetComm(i)->SaveToStream(s, s.Position());
    mapio::EndBlock(s, at);
  }
  mapio::EndBlock(s, pos);
}

// Layers are preceded by their count, unlike levels, so the number written must equal the number
// of WriteLayer calls that follow it.
void WritePage(vcl::TStream& s, TMapPage& page) {
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kPageBlock);
  mapio::WriteI32(s, page.Radius());
  mapio::WriteI32(s, page.Discret());
  mapio::WriteF32(s, page.Lat0);
  mapio::WriteF32(s, page.Lon0);
  page.Schema().SaveToStream(s, s.Position());
  page.Values().SaveToStream(s, s.Position());
  mapio::WriteU32(s, static_cast<uint32_t>(page.GetLayersCount()));
  for (int i = 0; i < page.GetLayersCount(); ++i) WriteLayer(s, *page.GetLayer(i));
  WriteLevels(s, page.GetLevels());
  mapio::EndBlock(s, pos);
}

// The blocks of the old file that are not the map's (the script project and
// whatever else a later version put there), kept as they were.
std::vector<uint8_t> ForeignBlocks(const std::string& nativePath, uint32_t& version) {
  // A file that cannot be opened yields no bytes, so the size test below returns an empty result
  // and leaves version as the caller set it. That is the path a first save takes.
  std::vector<uint8_t> out;
  std::ifstream in(nativePath, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Builds a little-endian word whatever the machine's own byte order. It does no range check:
  // callers must know that at + 3 lies inside bytes.
  auto u32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  // The file header is three words, 12 bytes, and blocks start right behind it.
  if (bytes.size() < 12 || u32(0) != kMapFileMagic) return out;
  version = u32(4);
  size_t at = 12;
  // A block header is 8 bytes: the kind in the upper half of the first word, then the size of the
  // contents without the header. A first word of 0x00150001 gives kind 0x15; a block at 12 with
  // size 20 puts the next one at 12 + 8 + 20 = 40.
  while (at + 8 <= bytes.size()) {
    const uint32_t kind = u32(at) >> 16;
    const uint64_t size = u32(at + 4);
    // Compared by subtraction, which the loop condition keeps from going below zero. A size
    // running past the end stops the walk with what was gathered so far.
    if (size > bytes.size() - at - 8) break;
    // Copied with its header, so SaveDocument can append the bytes as complete blocks.
    if (kind >= 0x15) out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + 8 + size));
    at += 8 + size;
  }
  return out;
}

// Writes beside the file and renames: a failed write leaves the old file.
bool SaveDocument(TMapDocument& doc, const AnsiString& fileName) {
  const std::string path = win::ToNativePath(fileName);
  // A new file gets version 3. ForeignBlocks replaces this with the old file's version, and it has
  // to run before the rename below puts the new file in place of the old one.
  uint32_t version = 3;
  const std::vector<uint8_t> kept = ForeignBlocks(path, version);
  // The whole document is built in memory first, so the disk is not touched until the map has been
  // serialised.
  vcl::TMemoryStream s;
  mapio::WriteU32(s, kMapFileMagic);
  // Versions 0 and 1 are raised to 3, while 2 and above are kept.
  mapio::WriteU32(s, version < 2 ? 3 : version);
  mapio::WriteU32(s, 0);
  doc.Schema().SaveToStream(s, s.Position());
  doc.Values().SaveToStream(s, s.Position());
  WriteLayer(s, doc.GetObjectTypes());
  doc.GetMarks().SaveToStream(s, s.Position());
  WriteLevels(s, doc.GetLineTypes());
  const int64_t pos = s.Position();
  mapio::BeginBlock(s, pos, kPagesBlock);
  for (int i = 0; i < doc.GetPages().GetCount(); ++i) WritePage(s, *doc.GetPages().GetPage(i));
  mapio::EndBlock(s, pos);
  // Foreign blocks go behind the pages block, wherever they stood in the old file, in their old
  // order among themselves.
  if (!kept.empty()) s.WriteBuffer(kept.data(), int64_t(kept.size()));
  const std::string temp = path + ".saving";
  {
    // The scope ends the stream's life, and so closes the file, before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.Memory()), std::streamsize(s.Size()));
    if (!out.good()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// One row of the Edit menu. The mode is the number handed to the editor's SetMode and has nothing
// to do with the row's place in the table.
struct TCommand {
  const char* caption;
  int mode;
  uint16_t key;  // F-key code, 0 for none
  int tab;       // the layers window's tab the mode edits, -1 to leave it
};

// Row order is menu order. Function key codes are consecutive, so VK_F1 + 3 is F4; F2 to F6 are
// taken here and F9 by the snap command in BuildMenu, so a new row needs another key.
const TCommand kCommands[] = {
    {"Select &objects", 9, vcl::VK_F1 + 3, 0},  {"Select &lines", 10, vcl::VK_F1 + 4, 1},
    {"Add &object", 1, vcl::VK_F1 + 1, 0},      {"Add &symbol", 4, 0, 0},
    {"Add &picture", 7, 0, 0},                  {"Add object from &bitmap...", 2, 0, 0},
    {"Add line", 25, vcl::VK_F1 + 2, 1},        {"Add line &state", 5, 0, 1},
    {"&Copy line", 6, 0, 1},                    {"&Polyline", 16, vcl::VK_F1 + 5, 0},
    {"&Orthogonal polyline", 17, 0, 0},         {"Pe&rpendicular polyline", 18, 0, 0},
    {"&Rectangle", 19, 0, 0},                   {"Para&llelogram", 20, 0, 0},
    {"Side rectan&gle", 21, 0, 0},              {"&Divide", 22, 0, 0},
    {"Paint &cells", 15, 0, 0},                 {"&Fill", 23, 0, 0},
    {"Fill cli&pped", 24, 0, 0},                {"Move &captions", 14, 0, -1},
    {"Move objects", 13, 0, -1},                {"Background &bitmap...", 3, 0, -1},
    {"O&nline background", 8, 0, -1},
};

class TMapEditorForm : public vcl::TForm {
 public:
  explicit TMapEditorForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetName("MapEditor");
    SetCaption("MapEditor");
    SetBounds(40, 40, 800, 600);
    status_ = vcl::NewComponent<vcl::TStatusBar>(this);
    status_->SetName("Status");
    status_->SetParent(this);
    status_->SetAlign(vcl::alBottom);
    status_->SetSimplePanel(true);
    editor_ = vcl::NewComponent<TZarnMelvanED>(this);
    editor_->SetName("Editor");
    editor_->SetParent(this);
    editor_->SetAlign(vcl::alClient);
    // Passes the wheel on to the editor itself and marks it as handled, which ends further
    // processing of the message.
    editor_->OnMouseWheel = [this](vcl::TObject*, vcl::TShiftState, int delta, vcl::TPoint, bool& handled) {
      editor_->MouseWheel(delta);
      handled = true;
    };
    editor_->OnEditorEvent = [this](vcl::TObject*, int event) { Status("Event " + std::to_string(event)); };
    BuildMenu();
  }

  void Open(const AnsiString& fileName) {
    editor_->set_FileName(fileName);
    // The editor's own form of the name wins; the given one is the fallback when the editor
    // reports none. Save writes to whatever is stored here.
    fileName_ = editor_->FileName().empty() ? fileName : editor_->FileName();
    Status("Opened " + fileName_);
  }

 private:
  // The parent takes ownership of the item through the unique_ptr, so the returned pointer is
  // borrowed and must not be freed. A key of 0 means no shortcut.
  vcl::TMenuItem* Add(vcl::TMenuItem* parent, const char* caption, vcl::TNotifyEvent click = {},
                      vcl::TShortCut key = 0) {
    auto* item = parent->Add(std::make_unique<vcl::TMenuItem>(nullptr));
    item->SetCaption(caption);
    item->SetShortCut(key);
    item->OnClick = std::move(click);
    return item;
  }

  void BuildMenu() {
    auto* menu = vcl::NewComponent<vcl::TMainMenu>(this);
    vcl::TMenuItem* file = Add(menu->Items(), "&File");
    Add(file, "&Open...", [this](vcl::TObject*) { OpenClick(); }, vcl::ShortCut('O', vcl::TShiftState{vcl::ssCtrl}));
    Add(file, "&Save", [this](vcl::TObject*) { Save(); }, vcl::ShortCut('S', vcl::TShiftState{vcl::ssCtrl}));
    Add(file, "-");
    Add(file, "E&xit", [this](vcl::TObject*) { Close(); });
    vcl::TMenuItem* edit = Add(menu->Items(), "&Edit");
    for (const TCommand& c : kCommands)
      Add(edit, c.caption, [this, c](vcl::TObject*) { Command(c); }, c.key ? vcl::ShortCut(c.key, {}) : 0);
    Add(edit, "-");
    // The editor's flag is flipped first and the check mark then copied from it, so the mark shows
    // the editor's state after a click.
    Add(edit, "Snap to &grid", [this](vcl::TObject* s) {
      editor_->SnapToGrid = !editor_->SnapToGrid;
      static_cast<vcl::TMenuItem*>(s)->SetChecked(editor_->SnapToGrid);
    }, vcl::ShortCut(vcl::VK_F1 + 8, {}));
    Add(edit, "&Attract tops", [this](vcl::TObject* s) {
      editor_->AttractTops = !editor_->AttractTops;
      static_cast<vcl::TMenuItem*>(s)->SetChecked(editor_->AttractTops);
    });
    vcl::TMenuItem* view = Add(menu->Items(), "&View");
    // get_LayersEdit is used as a flag to toggle, while Get_LayersEdit in Command gives the object
    // that holds the tabs. The names differ only in case.
    Add(view, "&Layers", [this](vcl::TObject*) { editor_->set_LayersEdit(!editor_->get_LayersEdit()); });
    Add(view, "&Search", [this](vcl::TObject*) { editor_->ShowFindDialog(); });
    SetMenu(menu);
  }

  void Command(const TCommand& c) {
    if (c.tab >= 0) editor_->Get_LayersEdit()->Tabs().SetActivePageIndex(c.tab);
    // The line modes draw into the current level: a page read from a file has none yet.
    TMapPage* page = editor_->CurrentPage();
    // Applies to the line rows alone (tab 1). A level already chosen is kept, and a page without
    // levels stays without a current one.
    if (c.tab == 1 && page && page->GetLevels().CurrentLevel < 0 && page->GetLevels().GetCount() > 0)
      page->GetLevels().CurrentLevel = 0;
    editor_->SetMode(c.mode);
    Status(AnsiString("Mode ") + std::to_string(c.mode));
  }

  void OpenClick() {
    vcl::TOpenDialog dialog(this);
    dialog.SetFilter("Map documents|*.zsm;*.zmp|All files|*.*");
    if (dialog.Execute()) Open(dialog.FileName());
  }

  void Save() {
    if (fileName_.empty()) {
      vcl::TSaveDialog dialog(this);
      dialog.SetFilter("Map documents|*.zsm|All files|*.*");
      // Cancelling leaves fileName_ empty, so the next Save asks again.
      if (!dialog.Execute()) return;
      fileName_ = dialog.FileName();
    }
    if (SaveDocument(*editor_->Document(), fileName_))
      Status("Saved " + fileName_);
    else
      vcl::ShowMessage("Cannot write " + fileName_);
  }

  void Status(const AnsiString& text) { status_->SetSimpleText(text); }

  vcl::TStatusBar* status_ = nullptr;
  TZarnMelvanED* editor_ = nullptr;
  // Save's target; empty until a document is opened or a name is chosen in the save dialog.
  AnsiString fileName_;
};
}  // namespace

int main() {
  vcl::TApplication* app = vcl::Application();
  // Catches the library's own exceptions from start-up, the first document and the message loop;
  // the exit code is 0 in that case too.
  try {
    app->Initialize();
    app->SetTitle("MapEditor");
    ZarnMelvanED::Register();
    GoogleLink::Register();
    // The mark collection and the line-state editor open from the editor's steps.
    mapui::ConnectMarkDialogs();
    auto* form = vcl::CreateForm<TMapEditorForm>();
    form->Show();
    if (win::ParamCount() >= 1) form->Open(win::ParamStr(1));
#ifdef NUVO_WITH_GUI_DRIVER
    testsupport::gui::StartDriverFromEnvironment();
#endif
    app->Run();
    form->Free();
  } catch (const vcl::Exception& e) {
    app->ShowException(e);
  }
  return 0;
}
