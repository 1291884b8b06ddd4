/*
 * Lists a folder's sub-folders and matching files in an owner-drawn list box and opens the chosen
 * row. Each change of root, extensions or folder goes through CreateDocList, which fills entries_
 * and the visible items in step, so a row number indexes both. Paths are compared in canonical
 * form, with links resolved, and InsideRoot decides both what is listed and what may be opened.
 */
#include "mapui/ZarnFileExplorer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/text/Ansi.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/win/Paths.h"
#include "platform/win/Shell.h"

namespace {
constexpr vcl::TColor kSelectedColor = 0x007F00;

// Resolves links and ".." to an absolute path. A path that does not exist gives an empty string,
// which InsideRoot turns down. The buffer comes from malloc, hence the free.
std::string Canonical(const std::string& native) {
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  // An empty suffix would match each name, so a blank extension lists nothing.
  if (suffix.empty() || name.size() < suffix.size()) return false;
  return text::AnsiSameText(name.substr(name.size() - suffix.size()), suffix);
}

// Every entry of a folder but ".", by name.
std::vector<std::string> ReadFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // ".." is left out here as well; CreateDocList adds that row itself.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TZarnFileExplorer::TZarnFileExplorer(vcl::TComponent* AOwner)
    : vcl::TListBox(AOwner), RootDir_("/"), root_("/"), current_("/"),
      ExtList_(std::make_unique<vcl::TStringList>()), Images_(nullptr), entries_() {
  SetStyle(vcl::lbOwnerDrawFixed);
  OnDrawItem = [this](vcl::TWinControl* c, int i, vcl::TRect r, vcl::TOwnerDrawState s) { DrawItem(c, i, r, s); };
  OnDblClick = [this](vcl::TObject*) { OpenSelected(); };
  OnKeyPress = [this](vcl::TObject* sender, char& key) { KeyPressed(sender, key); };
}

TZarnFileExplorer::~TZarnFileExplorer() {
  if (Images_) Images_->RemoveFreeNotification(this);
}

// RootDir_ keeps the caller's spelling, while root_ takes the canonical form for comparing. The
// listing starts again at the new root.
void TZarnFileExplorer::SetRootDir(const AnsiString& path) {
  std::string canonical = Canonical(win::ToNativePath(path));
  if (canonical.empty() || !IsFolder(canonical)) return;
  RootDir_ = path;
  root_ = canonical;
  current_ = canonical;
  CreateDocList();
}

void TZarnFileExplorer::SetExtList(const vcl::TStrings& list) {
  ExtList_->Assign(list);
  CreateDocList();
}

void TZarnFileExplorer::SetImages(vcl::TImageList* images) {
  if (Images_ == images) return;
  if (Images_) Images_->RemoveFreeNotification(this);
  Images_ = images;
  if (Images_) Images_->FreeNotification(this);
  Invalidate();
}

void TZarnFileExplorer::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TListBox::Notification(AComponent, Operation);
  // The image list belongs to someone else; without this the next draw would use a destroyed one.
  if (Operation == vcl::TOperation::opRemove && AComponent == Images_) Images_ = nullptr;
}

// The slash after the prefix matters: under root /data/maps, /data/maps/a is inside and
// /data/maps2 is not. Root "/" is handled first, since it already ends in that slash.
bool TZarnFileExplorer::InsideRoot(const std::string& canonical) const {
  if (canonical.empty()) return false;
  if (root_ == "/" || canonical == root_) return true;
  return canonical.size() > root_.size() && canonical.compare(0, root_.size(), root_) == 0 &&
         canonical[root_.size()] == '/';
}

int TZarnFileExplorer::ExtIndex(const std::string& name) const {
  AnsiString ext = win::ExtractFileExt(text::Utf8ToAnsi(name));
  if (ext.empty()) return -1;
  for (int k = 0; k < ExtList_->Count(); ++k)
    if (text::AnsiSameText(ExtList_->Get(k), ext)) return k;
  return -1;
}

void TZarnFileExplorer::CreateDocList() {
  Items().Clear();
  entries_.clear();
  std::vector<std::string> names = ReadFolder(current_);
  // Entries that lead out of the root (through a link) are not shown.
  auto inside = [&](const std::string& name) { return InsideRoot(Canonical(Join(current_, name))); };
  if (current_ != "/") {
    entries_.push_back({"..", true});
    Items().Add("..");
  }
  for (const auto& name : names) {
    if (!IsFolder(Join(current_, name)) || !inside(name)) continue;
    entries_.push_back({name, true});
    Items().Add(text::AnsiUpperCase(text::Utf8ToAnsi(name)));
  }
  // The outer loop runs over the extensions, so files are grouped in the order of ExtList_ and
  // sorted by name within each group.
  for (int k = 0; k < ExtList_->Count(); ++k) {
    std::string ext = text::AnsiToUtf8(ExtList_->Get(k));
    for (const auto& name : names) {
      if (!EndsWithNoCase(name, ext) || IsFolder(Join(current_, name)) || !inside(name)) continue;
      entries_.push_back({name, false});
      Items().Add(text::AnsiLowerCase(text::Utf8ToAnsi(name)));
    }
  }
  SetItemIndex(Items().Count() > 0 ? 0 : -1);
}

std::string TZarnFileExplorer::EntryName(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
  return entries_[index].Name;
}

// The background is filled before the index test, so a row without an entry comes out blank. Image
// 0 is the folder; a file of extension k takes image k + 1.
void TZarnFileExplorer::DrawItem(vcl::TWinControl*, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State) {
  vcl::TCanvas& canvas = Canvas();
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(State.Contains(vcl::odSelected) ? kSelectedColor : Color());
  canvas.FillRect(Rect);
  if (Index < 0 || Index >= static_cast<int>(entries_.size())) return;
  const TEntry& e = entries_[Index];
  int image = 0;
  if (!e.Folder) {
    int k = ExtIndex(e.Name);
    if (k < 0) return;
    image = k + 1;
  }
  if (Images_ && image < Images_->Count()) Images_->Draw(canvas, Rect.Left + 4, Rect.Top + 4, image);
  canvas.Brush().SetStyle(vcl::bsClear);
  canvas.TextOut(Rect.Left + 24, Rect.Top, Items().Get(Index));
}

void TZarnFileExplorer::KeyPressed(vcl::TObject*, char& Key) {
  if (Key == 13) OpenSelected();
}

void TZarnFileExplorer::OpenSelected() {
  int index = ItemIndex();
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  // This refers into entries_, which CreateDocList clears, so the new folder is worked out before
  // the list is rebuilt.
  const TEntry& e = entries_[index];
  if (e.Name == "..") {
    if (current_ == root_) return;
    size_t slash = current_.rfind('/');
    // "/data/maps" goes up to "/data"; "/data" has its slash at 0 and goes up to "/".
    std::string up = slash == 0 ? "/" : current_.substr(0, slash);
    // The folder may have moved meanwhile; never step above the root.
    if (!InsideRoot(up)) return;
    current_ = up;
    CreateDocList();
    return;
  }
  // Resolved again at opening time: since the listing a link may point elsewhere, or the entry may
  // be gone and give an empty path.
  std::string path = Canonical(Join(current_, e.Name));
  if (!InsideRoot(path)) return;
  if (IsFolder(path)) {
    current_ = path;
    CreateDocList();
    return;
  }
  win::ShellOpenNative(Handle(), path);
}

namespace ZarnFileExplorer {
void Register() {
  vcl::RegisterComponents(
      "ZarnMelvan", {{"TZarnFileExplorer", [](vcl::TComponent* owner) -> vcl::TComponent* {
                        return vcl::NewComponent<TZarnFileExplorer>(owner);
                      }}});
}
}  // namespace ZarnFileExplorer
