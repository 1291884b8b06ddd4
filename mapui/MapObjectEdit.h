#pragma once
// The layers window of the map components and the one look of the owner-drawn
// popup menus of the map tool windows.
#include <memory>

#include "mapmodel/MapLayersEdit.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

// Paints and measures an item of an owner-drawn popup menu of the map tool
// windows (the property, layers, mark and line-state windows share them).
void MapMenuDrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, bool Selected);
void MapMenuMeasureItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, int& Width, int& Height);

namespace mapui {
// The model knows the window by its page (::TMapLayersEdit); owners use the rest.
class TMapLayersEdit : public ::TMapLayersEdit {
 public:
  // Null parent: a floating tool window; else docked into the parent.
  explicit TMapLayersEdit(vcl::TWinControl* parent);
  ~TMapLayersEdit();
  TMapLayersEdit(const TMapLayersEdit&) = delete;
  TMapLayersEdit& operator=(const TMapLayersEdit&) = delete;

  void SetVisible(bool visible);
  bool GetVisible() const;
  void SetBounds(int left, int top);
  int GetActiveTab() const;
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }
  void SetPage(TMapPage* page) override;
  TMapPage* GetPage() const override { return page_; }
  void SetParent(vcl::TWinControl* parent);

  vcl::TNotifyEvent OnMapVisibleChange;
  vcl::TNotifyEvent OnCommsVisibleChange;
  vcl::TNotifyEvent OnEditChange;

  // The window's parts, for its owners and for tests.
  vcl::TForm& Window() { return *window_; }
  vcl::TListBox& LayerList() { return *layers_; }
  vcl::TListBox& LevelList() { return *levels_; }
  vcl::TPopupMenu& LayerMenu() { return *layerMenu_; }
  vcl::TPopupMenu& LevelMenu() { return *levelMenu_; }
  vcl::TPageControl& Tabs() { return *tabs_; }

  void PageControlChange(vcl::TObject* Sender);
  void LayersClick(vcl::TObject* Sender);
  void LayersVisibleClick(vcl::TObject* Sender);
  void LevelsClick(vcl::TObject* Sender);
  void LevelsVisibleClick(vcl::TObject* Sender);
  void NewLayerClick(vcl::TObject* Sender);
  void DeleteLayerClick(vcl::TObject* Sender);
  void LayerPropertiesClick(vcl::TObject* Sender);
  void LayerUpClick(vcl::TObject* Sender);
  void LayerDownClick(vcl::TObject* Sender);
  void NewLevelClick(vcl::TObject* Sender);
  void DeleteLevelClick(vcl::TObject* Sender);
  void LevelHiddenClick(vcl::TObject* Sender);
  void LevelPropertiesClick(vcl::TObject* Sender);

 private:
  void LayersDrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
  void LevelsDrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
  vcl::TListBox* MakeList(vcl::TTabSheet* sheet);
  vcl::TMenuItem* AddItem(vcl::TPopupMenu* menu, const AnsiString& caption, vcl::TNotifyEvent onClick);
  void Notify(const vcl::TNotifyEvent& event, vcl::TObject* sender);

  std::unique_ptr<vcl::TForm> ownWindow_;
  vcl::TForm* window_ = nullptr;
  vcl::TListBox* layers_ = nullptr;
  vcl::TListBox* levels_ = nullptr;
  vcl::TPopupMenu* layerMenu_ = nullptr;
  vcl::TPopupMenu* levelMenu_ = nullptr;
  TMapPage* page_ = nullptr;
  vcl::TPageControl* tabs_ = nullptr;
  TMapCommLevels* levelList_ = nullptr;
  bool readOnly_ = false;
};

// The key and name dialog of a layer ("layer") or a level: both texts go in
// and come back whatever the answer.
void EditKeyAndName(bool layer, AnsiString& key, AnsiString& name);
}  // namespace mapui
