#pragma once
// The property window "Редактор свойств": the parameters of one map object,
// line, line level or page, and the built-in properties of an object or a
// line, edited in place; Enter writes back the rows the user changed. A plain
// class that builds its window in code; the model items it shows belong to
// the document, and one that has left its document is let go before any use.
#include <cstdint>
#include <memory>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ValEdit.h"

class TMapObjEdit {
 public:
  // A null parent: a floating tool window; else docked into it without border.
  explicit TMapObjEdit(vcl::TWinControl* AParent);
  ~TMapObjEdit();
  TMapObjEdit(const TMapObjEdit&) = delete;
  TMapObjEdit& operator=(const TMapObjEdit&) = delete;

  void Show();
  void Hide();
  bool GetVisible() const;
  void SetVisible(bool visible);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  void SetMapObject(TMapObject* object);
  void SetMapComm(TMapComm* line);
  void SetMapLevel(TMapComms* level);
  void SetMapPage(TMapPage* page);
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }

  // What is shown; an item that has left its document reads as none.
  TMapObject* MapObject();
  TMapComm* MapComm();
  TMapComms* MapLevel();
  TMapPage* MapPage();

  vcl::TForm* Window() const { return window_.get(); }
  vcl::TValueListEditor* ParamList() const { return paramList_; }
  vcl::TValueListEditor* PropList() const { return propList_; }
  vcl::TPopupMenu* ParamMenu() const { return paramMenu_; }
  // The parameter id behind a row of the parameter list, -1 for none.
  int32_t RowParamId(int row) const;

  // Handlers, public for the components and the tests that raise them.
  void ApplyValue(vcl::TObject* Sender, char& Key);
  void ParamsEditButtonClick(vcl::TObject* Sender);
  void AddParamClick(vcl::TObject* Sender);
  void DeleteParamClick(vcl::TObject* Sender);
  void ParamPropertiesClick(vcl::TObject* Sender);
  void BitmapLoadClick(vcl::TObject* Sender);
  void BitmapClearClick(vcl::TObject* Sender);
  void BitmapOkClick(vcl::TObject* Sender);
  static AnsiString ParamTypeName(uint32_t type);

  // The picture editor's fields while it is open (else null).
  vcl::TBitmap* Picture() const { return picture_; }
  vcl::TForm* PictureWindow() const { return pictureWindow_; }
  vcl::TLabel* SizeLabel() const { return sizeLabel_; }

  vcl::TNotifyEvent OnPropertyChange;
  vcl::TNotifyEvent OnVisibleChange;

 private:
  // A shown row as it was filled: its text, and for pick lists the index picked.
  struct TShownRow {
    AnsiString Text;
    int32_t ParamId = -1;
    int32_t Index = -1;  // the pick list item shown
  };
  void ClearItem();
  void EmptyLists();
  TObjectParam* ShownValues();
  void FillParams(TObjectParam& values);
  void AddPropRow(const AnsiString& key, const AnsiString& value);
  void AddPickRow(const AnsiString& key, const std::vector<AnsiString>& pickList, int32_t index, bool readOnlyCell);
  void FillObjectProps(TMapObject& object);
  void FillLineProps(TMapComm& line);
  void ShowAgain();
#ifndef NUVO_MAPMODEL_READONLY
  bool Changed(const vcl::TValueListEditor& list, const std::vector<TShownRow>& shown, int row) const;
  int32_t PickedIndex(const vcl::TValueListEditor& list, int row) const;
  void WriteBack();
  void WriteObjectProps(TMapObject& object, bool write);
  void WriteLineProps(TMapComm& line, bool write);
#endif
  void SetSizeText();
  void RunPictureEditor(TObjectParam& values, int32_t id);

  std::unique_ptr<vcl::TForm> window_;
  vcl::TValueListEditor* paramList_;
  vcl::TValueListEditor* propList_;
  TMapPtr<TMapObject> object_;
  vcl::TPopupMenu* paramMenu_;
  TMapPtr<TMapComm> line_;
  TMapPtr<TMapComms> level_;
  TMapPtr<TMapPage> page_;
  bool readOnly_;
  // The page of the object, line or level shown, held so that it can be asked whether it still belongs to its document.
  TMapPtr<TMapPage> shownPage_;
  vcl::TBitmap* picture_;
  vcl::TForm* pictureWindow_;
  vcl::TLabel* sizeLabel_;
  std::vector<TShownRow> paramRows_;
  std::vector<TShownRow> propRows_;
};

// The property window as a component a host places on its forms: it owns one
// TMapObjEdit and forwards its settings and events. A new Parent replaces the
// window; settings given to the old one are not carried over, so a host sets
// Parent first. Registered with the layer inspector of the map components.
class TMapPropertyInspector : public vcl::TComponent {
 public:
  explicit TMapPropertyInspector(vcl::TComponent* AOwner);
  ~TMapPropertyInspector() override;

  bool Visible() const { return edit_->GetVisible(); }
  void SetVisible(bool visible) { edit_->SetVisible(visible); }
  const vcl::TNotifyEvent& OnVisibleChange() const { return edit_->OnVisibleChange; }
  void SetOnVisibleChange(vcl::TNotifyEvent event) { edit_->OnVisibleChange = std::move(event); }
  const vcl::TNotifyEvent& OnPropertyChange() const { return edit_->OnPropertyChange; }
  void SetOnPropertyChange(vcl::TNotifyEvent event) { edit_->OnPropertyChange = std::move(event); }

  bool ReadOnly() const { return edit_->ReadOnly(); }
  void SetReadOnly(bool readOnly) { edit_->SetReadOnly(readOnly); }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) { edit_->SetBounds(ALeft, ATop, AWidth, AHeight); }
  void Show() { edit_->Show(); }
  void Hide() { edit_->Hide(); }
  void SetMapObject(TMapObject* object) { edit_->SetMapObject(object); }
  void SetMapComm(TMapComm* line) { edit_->SetMapComm(line); }
  void SetParent(vcl::TWinControl* AParent);

  TMapObjEdit& Editor() const { return *edit_; }

 private:
  std::unique_ptr<TMapObjEdit> edit_;
};
