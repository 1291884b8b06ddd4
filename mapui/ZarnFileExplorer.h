#pragma once
// The document browser list: the sub-folders of the current folder, then the
// files of the listed extensions, under a root folder the user cannot leave;
// a file is opened with the shell. Names are shown upper-cased (folders) or
// lower-cased (files); each row keeps the entry's real name, since Linux file
// names are case-sensitive.
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"

class TZarnFileExplorer : public vcl::TListBox {
 public:
  explicit TZarnFileExplorer(vcl::TComponent* AOwner);
  ~TZarnFileExplorer() override;

  const AnsiString& RootDir() const { return RootDir_; }
  // A path that names no existing folder changes nothing.
  void SetRootDir(const AnsiString& path);
  vcl::TStringList& ExtList() { return *ExtList_; }
  void SetExtList(const vcl::TStrings& list);
  vcl::TImageList* Images() const { return Images_; }
  void SetImages(vcl::TImageList* images);

  void CreateDocList();
  // The folder listed (native path).
  const std::string& CurrentDir() const { return current_; }
  // The real (file system) name behind a row, "" outside the list.
  std::string EntryName(int index) const;

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  struct TEntry {
    std::string Name;  // native, UTF-8
    bool Folder = false;
  };
  void DrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
  void OpenSelected();
  void KeyPressed(vcl::TObject* Sender, char& Key);
  bool InsideRoot(const std::string& canonical) const;
  int ExtIndex(const std::string& name) const;

  AnsiString RootDir_;
  std::string root_;     // canonical native form of RootDir_
  std::string current_;  // canonical, root_ or below it
  std::unique_ptr<vcl::TStringList> ExtList_;
  vcl::TImageList* Images_;
  std::vector<TEntry> entries_;
};

namespace ZarnFileExplorer {
void Register();
}  // namespace ZarnFileExplorer
