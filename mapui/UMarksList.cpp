/*
 * Shows a mark library as a grid and carries out the menu's commands on the selected mark. A cell
 * stands for the index row * kColumns + column, and the commands check that index, since the grid
 * also has empty cells past the last mark. Insertions, deletions and moves first ask the owner's
 * hook, then change the library, and CountChanged fits the grid to it. Execute runs the form
 * modally and returns result_, which only the Ok button sets to a mark's index.
 */
#include "mapui/UMarksList.h"

#include <algorithm>
#include <memory>

#include "mapmodel/MapDocument.h"
#include "mapui/MapDialogs.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/MapTexts.h"
#include "mapui/MarkCell.h"
#include "mapui/Tzarndialogs.h"
#include "mapui/UVMarkEdit.h"
#include "platform/vcl/Application.h"

namespace {
// The value that InsertMark fills with a new GUID and GUID1Click shows.
constexpr int32_t kMarkGuidParam = 1000000;
// The two values that the properties dialog of N8Click edits.
constexpr int32_t kKeyParam = 0, kNameParam = 1;

enum class TGlyph { New, Duplicate, Delete };

// The menu's small pictures, drawn here: the system has no resource files.
void PaintGlyph(vcl::TBitmap& b, TGlyph kind) {
  b.SetSize(16, 16);
  vcl::TCanvas& c = b.Canvas();
  c.Brush().SetStyle(vcl::bsSolid);
  // A TColor keeps blue in its high byte and red in its low one: this ground is pale blue, and
  // 0x0000C0 below is red.
  c.Brush().SetColor(0xFFE0E0);
  c.FillRect({0, 0, 16, 16});
  c.Pen().SetWidth(1);
  switch (kind) {
    case TGlyph::New:
      c.Pen().SetColor(0x007F00);
      c.Brush().SetColor(0x00C000);
      c.Rectangle(7, 3, 10, 14);
      c.Rectangle(3, 7, 14, 10);
      break;
    case TGlyph::Duplicate:
      c.Pen().SetColor(0x7F0000);
      c.Brush().SetColor(vcl::clWhite);
      c.Rectangle(3, 3, 11, 11);
      // Filled and drawn second, so it covers a corner of the first sheet and looks laid on top.
      c.Rectangle(6, 6, 14, 14);
      break;
    case TGlyph::Delete:
      c.Pen().SetColor(0x0000C0);
      c.Pen().SetWidth(2);
      c.MoveTo(4, 4);
      c.LineTo(12, 12);
      c.MoveTo(12, 4);
      c.LineTo(4, 12);
      break;
  }
  b.SetTransparent(false);
}

// Runs the field back only when the user changed it: an untouched field holds
// the text cut to the dialog's size, which must not shorten the stored one.
void WriteBackField(TMapMark& mark, int32_t id, const AnsiString& before, const AnsiString& after) {
  TKeyNameBuffer shown;
  // The old text is cut by the same buffer as the one the dialog showed, so like is compared with
  // like. Comparing with before itself would take the cut of a long text for an edit. The first
  // slot serves for either field, as only the cut matters.
  shown.Put(before, AnsiString());
  if (after != shown.Key()) mark.Values().SetValue(id, after);
}
}  // namespace

void EditMapMark(TMapMark* mark) {
  if (!mark) return;
  auto* editor = vcl::NewComponent<TVMarkEdit>(vcl::ApplicationComponent());
  // Frees the editor on every way out, also when Edit throws.
  struct TFree {
    TVMarkEdit* e;
    ~TFree() { e->Free(); }
  } freeAfter{editor};
  editor->Edit(mark);
}

TMarksList::TMarksList(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner),
      List(nullptr),
      OkButton(nullptr),
      CancelButton(nullptr),
      PopupMenu1(nullptr),
      N1(nullptr),
      N3(nullptr),
      N4(nullptr),
      N5(nullptr),
      N6(nullptr),
      N2(nullptr),
      N7(nullptr),
      N8(nullptr),
      GUID1(nullptr),
      marks_(nullptr),
      result_(-1) {
  SetCaption(MapText("Коллекция векторных значков"));
  SetBorderStyle(vcl::bsSingle);
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poScreenCenter);
  SetClientWidth(365);
  SetClientHeight(217);

  PopupMenu1 = vcl::NewComponent<vcl::TPopupMenu>(this);
  PopupMenu1->SetOwnerDraw(true);
  N1 = AddItem("Новый", [this](vcl::TObject* s) { N1Click(s); });
  PaintGlyph(N1->Bitmap(), TGlyph::New);
  N3 = AddItem("Дублировать", [this](vcl::TObject* s) { N3Click(s); });
  PaintGlyph(N3->Bitmap(), TGlyph::Duplicate);
  N4 = AddItem("Сдвинуть вправо", [this](vcl::TObject* s) { N4Click(s); });
  N5 = AddItem("Сдвинуть влево", [this](vcl::TObject* s) { N5Click(s); });
  N6 = AddItem("Повернуть", [this](vcl::TObject* s) { N6Click(s); });
  N2 = AddItem("Удалить", [this](vcl::TObject* s) { N2Click(s); });
  PaintGlyph(N2->Bitmap(), TGlyph::Delete);
  // A caption of "-" makes a separator line, which needs no click handler.
  N7 = AddItem("-", nullptr);
  N8 = AddItem("Свойства", [this](vcl::TObject* s) { N8Click(s); });
  GUID1 = AddItem("GUID", [this](vcl::TObject* s) { GUID1Click(s); }, false);
  // Starts hidden; the member is public, so the form's user can show it.
  GUID1->SetVisible(false);

  List = vcl::NewComponent<vcl::TDrawGrid>(this);
  List->SetParent(this);
  List->SetBounds(0, 0, 365, 169);
  List->SetAlign(vcl::alTop);
  // Seven columns of 48 take 336 of the 365 pixels and leave room for the vertical scroll bar.
  List->SetColCount(kColumns);
  List->SetRowCount(1);
  List->SetFixedCols(0);
  List->SetFixedRows(0);
  List->SetDefaultColWidth(48);
  List->SetDefaultRowHeight(48);
  List->SetScrollBars(vcl::ssVertical);
  List->SetPopupMenu(PopupMenu1);
  List->OnDrawCell = [this](vcl::TObject*, int c, int r, vcl::TRect rect, vcl::TGridDrawState) {
    ListDrawCell(c, r, rect);
  };
  List->OnDblClick = [this](vcl::TObject* s) { ListDblClick(s); };

  OkButton = vcl::NewComponent<vcl::TBitBtn>(this);
  OkButton->SetParent(this);
  OkButton->SetCaption("Ok");
  OkButton->SetBounds(112, 184, 75, 25);
  OkButton->OnClick = [this](vcl::TObject* s) { OkButtonClick(s); };
  CancelButton = vcl::NewComponent<vcl::TBitBtn>(this);
  CancelButton->SetParent(this);
  CancelButton->SetCaption("Cancel");
  CancelButton->SetBounds(192, 184, 75, 25);
  CancelButton->OnClick = [this](vcl::TObject* s) { CancelButtonClick(s); };
}

TMarksList::~TMarksList() = default;

vcl::TMenuItem* TMarksList::AddItem(const char* caption, vcl::TNotifyEvent onClick, bool ownerDrawn) {
  auto* item = PopupMenu1->Items()->Add(std::make_unique<vcl::TMenuItem>(nullptr));
  item->SetCaption(MapText(caption));
  item->OnClick = std::move(onClick);
  if (ownerDrawn) {
    item->OnMeasureItem = MapMenuMeasureItem;
    item->OnDrawItem = MapMenuDrawItem;
  }
  return item;
}

int TMarksList::Execute(TMapMarks* marks, int index) {
  marks_ = marks;
  // The extra row leaves at least one empty cell after the last mark, where a new one can be
  // added: 14 marks give 3 rows, 6 marks give one. Set before the selection, which needs its row
  // to exist.
  List->SetRowCount(Count() / kColumns + 1);
  if (index < 0 || index >= Count()) index = 0;
  List->SetRow(index / kColumns);
  List->SetCol(index % kColumns);
  // Cancel and the close box do not touch result_, so without this they would return the choice of
  // an earlier run.
  result_ = -1;
  ShowModal();
  return result_;
}

// Row 2, column 3 gives 2 * 7 + 3 = 17. The result may be Count() or more when an empty cell is
// selected, so callers must check it.
int TMarksList::SelectedIndex() const { return List->Row() * kColumns + List->Col(); }

void TMarksList::CountChanged() {
  List->SetRowCount(Count() / kColumns + 1);
  List->Repaint();
}

void TMarksList::OkButtonClick(vcl::TObject*) {
  const int i = SelectedIndex();
  // Ok on an empty cell returns -1, just as a cancelled dialog does.
  result_ = i < Count() ? i : -1;
  SetModalResult(vcl::mrOk);
}

void TMarksList::CancelButtonClick(vcl::TObject*) { SetModalResult(vcl::mrCancel); }

void TMarksList::ListDrawCell(int ACol, int ARow, vcl::TRect Rect) {
  const int index = ARow * kColumns + ACol;
  if (!marks_ || index >= Count()) return;
  const bool selected = ACol == List->Col() && ARow == List->Row();
  DrawMarkCell(List->Canvas(), Rect, marks_->GetMark(index), selected ? kSelectedColor : vcl::clWhite);
}

void TMarksList::EditMark(TMapMark* mark) {
  EditMapMark(mark);
  List->Repaint();
}

void TMarksList::ListDblClick(vcl::TObject*) {
  if (!marks_) return;
  if (TMapMark* mark = marks_->GetMark(SelectedIndex())) EditMark(mark);
}

// An unset hook allows the command; a set one refuses it by writing false through the pointer.
bool TMarksList::Allowed(const TMarkInsertEvent& hook, int index) {
  bool allow = true;
  if (hook) hook(marks_.Get(), index, &allow);
  return allow;
}

// The caller must have checked marks_. A refusal by the hook also gives null, so the result has to
// be tested before use.
TMapMark* TMarksList::InsertMark(int index) {
  if (!Allowed(BeforeInsert, index)) return nullptr;
  TMapMark* mark = marks_->GetMark(marks_->Insert(index));
  if (mark) mark->Values().SetValue(kMarkGuidParam, NewGuidText());
  return mark;
}

void TMarksList::N1Click(vcl::TObject*) {
  if (!marks_) return;
  // An empty cell further on means the end of the library: with 10 marks and cell 13 selected the
  // new mark gets index 10.
  const int i = std::min(SelectedIndex(), Count());
  TMapMark* mark = InsertMark(i);
  // Comes before the editor opens, so the grid behind it already has the new mark.
  CountChanged();
  if (mark) EditMark(mark);
}

void TMarksList::N3Click(vcl::TObject*) {
  const int i = SelectedIndex();
  if (!marks_ || i >= Count()) return;
  TMapMarks* marks = marks_.Get();
  if (TMapMark* copy = InsertMark(i + 1)) {
    // The copy went in after the original, so i still names the original. Only its figures are
    // copied: the copy keeps the GUID that InsertMark gave it, and the key and name are not taken
    // over.
    const TMapMark* from = marks->GetMark(i);
    for (int f = 0; f < from->GetFiguresCount(); ++f) copy->AddFigureCopy(*from->GetFigure(f));
  }
  CountChanged();
}

void TMarksList::N4Click(vcl::TObject*) {
  const int i = SelectedIndex();
  // The last mark has nowhere to go; the same test turns away empty cells and an empty library.
  // With 5 marks, index 4 is refused.
  if (!marks_ || i >= Count() - 1) return;
  bool allow = true;
  if (BeforeMove) BeforeMove(marks_.Get(), i, i + 1, &allow);
  if (allow) marks_->MoveDown(i);
  // The selection stays on its cell, which now shows the neighbour that changed places with the
  // mark.
  CountChanged();
}

void TMarksList::N5Click(vcl::TObject*) {
  const int i = SelectedIndex();
  if (!marks_ || i <= 0 || i >= Count()) return;
  bool allow = true;
  if (BeforeMove) BeforeMove(marks_.Get(), i, i - 1, &allow);
  if (allow) marks_->MoveUp(i);
  CountChanged();
}

void TMarksList::N6Click(vcl::TObject*) {
  if (!marks_) return;
  // Turned in place, without asking a hook; an empty cell gives no mark and only the repaint
  // happens.
  if (TMapMark* mark = marks_->GetMark(SelectedIndex())) mark->Rotate90();
  List->Repaint();
}

void TMarksList::N2Click(vcl::TObject*) {
  const int i = SelectedIndex();
  if (!marks_ || i >= Count()) return;
  if (Allowed(BeforeDelete, i)) marks_->Delete(i);
  CountChanged();
}

void TMarksList::N8Click(vcl::TObject*) {
  TMapMark* mark = marks_ ? marks_->GetMark(SelectedIndex()) : nullptr;
  if (!mark) return;
  TMapPtr<TMapMark> held(mark);
  // Read before the dialog opens: WriteBackField needs the old texts to tell an edit from an
  // untouched field.
  const AnsiString key = mark->Values().GetValue(kKeyParam), name = mark->Values().GetValue(kNameParam);
  TKeyNameBuffer buffer;
  buffer.Put(key, name);
  // Owned by the form but freed right after the answer, so that repeated use does not pile up
  // components until the form goes.
  auto* dialogs = vcl::NewComponent<TZarnDialogs>(this);
  const int answer = dialogs->FreeDialog(
      MapText("Параметры нового значка"),
      MapText("{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Идентификатор: ) EDIT(0,100,10,170,0,0,0)"
              "LABEL(10,30,0,0,0,Имя: ) EDIT(256,100,30,170,0,0,0) }"),
      buffer.Data, 300, 120);
  dialogs->Free();
  // Cancel, the close box or a missing module keep both texts whole.
  if (answer != 1) return;
  // Each field is judged by itself, so changing the name does not rewrite a long key in its cut
  // form.
  WriteBackField(*mark, kKeyParam, key, buffer.Key());
  WriteBackField(*mark, kNameParam, name, buffer.Name());
  List->Repaint();
}

void TMarksList::GUID1Click(vcl::TObject*) {
  TMapMark* mark = marks_ ? marks_->GetMark(SelectedIndex()) : nullptr;
  if (mark) vcl::ShowMessage(mark->Values().GetValue(kMarkGuidParam));
}
