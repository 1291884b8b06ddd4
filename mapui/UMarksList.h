#pragma once
// The mark collection dialog "Коллекция векторных значков": the marks of a
// library as a grid of pictures, seven to a row; one is picked, and the
// popup menu adds, duplicates, shifts, rotates, deletes and names marks. The
// owner may refuse any insertion, deletion or move through the hooks.
#include <functional>

#include "mapmodel/MapMarks.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Menus.h"

// Hooks: allow starts true; the command is carried out only if it stays so.
using TMarkInsertEvent = std::function<void(TMapMarks* marks, int index, bool* allow)>;
using TMarkMoveEvent = std::function<void(TMapMarks* marks, int from, int to, bool* allow)>;

class TMarksList : public vcl::TForm {
 public:
  static constexpr int kColumns = 7;
  static constexpr vcl::TColor kSelectedColor = 0xCFFFCF;

  explicit TMarksList(vcl::TComponent* AOwner);
  ~TMarksList() override;

  // Shows the collection modally with the mark of index selected (the first
  // cell for an index outside it); the chosen index, or -1.
  int Execute(TMapMarks* marks, int index);

  TMarkInsertEvent BeforeInsert;
  TMarkInsertEvent BeforeDelete;
  TMarkMoveEvent BeforeMove;

  // The form's parts.
  vcl::TDrawGrid* List;
  vcl::TBitBtn* OkButton;
  vcl::TBitBtn* CancelButton;
  vcl::TPopupMenu* PopupMenu1;
  vcl::TMenuItem* N1;
  vcl::TMenuItem* N3;
  vcl::TMenuItem* N4;
  vcl::TMenuItem* N5;
  vcl::TMenuItem* N6;
  vcl::TMenuItem* N2;
  vcl::TMenuItem* N7;
  vcl::TMenuItem* N8;
  vcl::TMenuItem* GUID1;

  TMapMarks* Marks() const { return marks_.Get(); }
  // The mark index of the selected cell.
  int SelectedIndex() const;

  void OkButtonClick(vcl::TObject* Sender);
  void CancelButtonClick(vcl::TObject* Sender);
  void ListDblClick(vcl::TObject* Sender);
  void N1Click(vcl::TObject* Sender);
  void N3Click(vcl::TObject* Sender);
  void N4Click(vcl::TObject* Sender);
  void N5Click(vcl::TObject* Sender);
  void N6Click(vcl::TObject* Sender);
  void N2Click(vcl::TObject* Sender);
  void N8Click(vcl::TObject* Sender);
  void GUID1Click(vcl::TObject* Sender);

 private:
  void ListDrawCell(int ACol, int ARow, vcl::TRect Rect);
  vcl::TMenuItem* AddItem(const char* caption, vcl::TNotifyEvent onClick, bool ownerDrawn = true);
  int Count() const { return marks_ ? marks_->GetCount() : 0; }
  // Rows follow the count; the grid shows the change.
  void CountChanged();
  bool Allowed(const TMarkInsertEvent& hook, int index);
  // A new mark at index with a GUID of its own; null when the library refuses.
  TMapMark* InsertMark(int index);
  void EditMark(TMapMark* mark);

  TMapPtr<TMapMarks> marks_;
  int result_;
};

// The mark editor for one edit, owned by the application and freed after it.
void EditMapMark(TMapMark* mark);
