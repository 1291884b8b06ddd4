/*
 * Edits the parameters that need more than a line of text: a colour through the system dialog, a
 * picture through a modal window built here. ParamsEditButtonClick picks the editor by the type of
 * the selected row. RunPictureEditor lends its window, bitmap and size label to the button
 * handlers through pictureWindow_, picture_ and sizeLabel_, which are set only while that window
 * is open. Both editors run a message loop, so before storing they check again that the same
 * values are shown and that editing is allowed.
 */
#include "mapui/ParamEditors.h"

#include "mapui/MapObjEdit.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "runtime/objects/QORABitmap.h"

namespace {
AnsiString A(const char* utf8) { return text::Utf8ToAnsi(utf8); }
}  // namespace

AnsiString PictureSizeText(const vcl::TBitmap& picture) {
  return "Size: " + vcl::IntToStr(picture.Width()) + "x" + vcl::IntToStr(picture.Height());
}

void TMapObjEdit::ParamsEditButtonClick(vcl::TObject*) {
  TObjectParam* values = ShownValues();
  if (!values) return;
  int row = paramList_->Row();
  int32_t id = RowParamId(row);
  if (id < 0) return;
  uint32_t type = values->GetType(id);
  if (type == ptColor) {
    // A value that is no number is reported before any dialog opens.
    vcl::TColor colour = static_cast<vcl::TColor>(vcl::StrToInt(values->GetValue(id)));
    auto dialog = std::make_unique<vcl::TColorDialog>(nullptr);
    dialog->SetColor(colour);
    if (!dialog->Execute()) return;
#ifndef NUVO_MAPMODEL_READONLY
    // The dialog ran a loop: the item may have gone meanwhile.
    if (readOnly_ || ShownValues() != values) return;
    AnsiString text = vcl::IntToStr(static_cast<int32_t>(dialog->Color()));
    // Grid rows count from 1 and the lists from 0, so row 3 is entry 2. The shown row is changed
    // first, because paramRows_ takes its text from it.
    paramList_->Strings().SetStrings(row - 1, paramList_->Keys(row) + "=" + text);
    paramRows_[static_cast<size_t>(row - 1)].Text = paramList_->ValueOfRow(row);
    values->SetValue(id, text);
#endif
    return;
  }
  if (type == ptPicture) RunPictureEditor(*values, id);
}

void TMapObjEdit::SetSizeText() {
  // Does nothing unless the picture window is open.
  if (sizeLabel_ && picture_) sizeLabel_->SetCaption(PictureSizeText(*picture_));
}

void TMapObjEdit::RunPictureEditor(TObjectParam& values, int32_t id) {
  auto window = std::make_unique<vcl::TForm>(nullptr);
  vcl::TForm& w = *window;
  w.SetBorderStyle(vcl::bsDialog);
  w.SetBounds(0, 0, 325, 240);
  w.SetPosition(vcl::poScreenCenter);
  w.SetCaption(values.GetName(id));
  auto* bevel = vcl::NewComponent<vcl::TBevel>(&w);
  bevel->SetBounds(5, 5, 204, 204);
  bevel->SetParent(&w);
  auto* image = vcl::NewComponent<vcl::TImage>(&w);
  image->SetBounds(7, 7, 200, 200);
  image->SetStretch(true);
  image->SetProportional(true);
  image->SetCenter(true);
  image->SetParent(&w);
  struct TButtonSpec {
    const char* Caption;
    int Top;
    void (TMapObjEdit::*Handler)(vcl::TObject*);
  } buttons[] = {{"Загрузить", 5, &TMapObjEdit::BitmapLoadClick},
                 {"Очистить", 35, &TMapObjEdit::BitmapClearClick},
                 {"Ок", 180, &TMapObjEdit::BitmapOkClick}};
  for (const auto& spec : buttons) {
    auto* b = vcl::NewComponent<vcl::TButton>(&w);
    b->SetCaption(A(spec.Caption));
    b->SetBounds(215, spec.Top, 100, 25);
    b->SetParent(&w);
    // The handler is copied into the closure, as spec lasts only for one turn of the loop.
    b->OnClick = [this, h = spec.Handler](vcl::TObject* sender) { (this->*h)(sender); };
  }
  auto* label = vcl::NewComponent<vcl::TLabel>(&w);
  label->SetAutoSize(false);
  label->SetBounds(7, 187, 200, 15);
  label->Font().SetColor(0x0000FF);
  label->SetTransparent(true);
  label->SetAlignment(vcl::taCenter);
  label->SetParent(&w);

  pictureWindow_ = &w;
  // This is the bitmap the image itself shows, so loading and clearing act directly on what the
  // user sees and on what is stored at the end.
  picture_ = &image->Picture().Bitmap();
  sizeLabel_ = label;
  VARIANT v;
  VariantInit(&v);
  values.GetVariant(id, &v);
  if (v.vt == VT_DISPATCH)
    if (auto* bitmap = static_cast<TQORABitmap*>(OwnObjectOf(v.pdispVal, "TQORABitmap")))
      if (bitmap->Bitmap()) {
        picture_->Assign(*bitmap->Bitmap());
        SetSizeText();
      }
  // Cleared only after the bitmap has been copied, since the variant holds the object it came
  // from.
  ClearVariant(&v);
  image->PictureChanged();

  // Returns when the window closes; the button handlers run inside this call.
  w.ShowModal();

#ifndef NUVO_MAPMODEL_READONLY
  // Every close stores the picture, but never into an item that went while the window was open.
  if (!readOnly_ && ShownValues() == &values) {
    auto stored = com::MakeCom<TQORABitmap>(nullptr);
    if (vcl::TBitmap* own = stored->Bitmap()) own->Assign(*picture_);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    // The variant only borrows the pointer from stored, so it is not cleared here: that would
    // release a reference that is not its own.
    value.pdispVal = static_cast<IDispatch*>(stored.Get());
    values.SetVariant(id, value);
  }
#endif
  // All three point into the window that is destroyed on return, and the handlers test them for
  // null.
  picture_ = nullptr;
  sizeLabel_ = nullptr;
  pictureWindow_ = nullptr;
}

void TMapObjEdit::BitmapLoadClick(vcl::TObject*) {
  if (!picture_) return;
  auto dialog = std::make_unique<vcl::TOpenPictureDialog>(nullptr);
  dialog->SetFilter("Bitmaps (*.bmp)|*.bmp");
  if (!dialog->Execute()) return;
  // Into a bitmap of its own first: a file that does not load leaves the picture as it was.
  vcl::TBitmap loaded;
  try {
    loaded.LoadFromFile(dialog->FileName());
  } catch (const std::exception&) {
    return;
  }
  picture_->Assign(loaded);
  SetSizeText();
  if (pictureWindow_) pictureWindow_->Repaint();
}

void TMapObjEdit::BitmapClearClick(vcl::TObject*) {
  if (!picture_) return;
  // An empty bitmap shows as 0x0 in the label, and closing the window then stores it as the value.
  picture_->SetSize(0, 0);
  SetSizeText();
  if (pictureWindow_) pictureWindow_->Repaint();
}

void TMapObjEdit::BitmapOkClick(vcl::TObject*) {
  // Closing ends ShowModal, and RunPictureEditor does the storing after that.
  if (pictureWindow_) pictureWindow_->Close();
}
