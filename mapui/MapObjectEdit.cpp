/*
 * Runs a tool window with two tabbed lists, one of a map page's layers and one of its line levels,
 * and draws the popup menus that edit them. SetPage fills both lists from the model in model
 * order, so a row number doubles as the layer or level index in the handlers and draw methods.
 * Clicks and menu commands change the model through page_ and levelList_; commands that change
 * what a list holds then call SetPage again. Hosts hear of tab, selection and visibility changes
 * through the events raised by Notify.
 */
#include "mapui/MapObjectEdit.h"

#include <string>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "mapui/MapDialogs.h"
#include "mapui/MapTexts.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Application.h"

namespace {
const AnsiString& Ru(const char* utf8) { return MapText(utf8); }

// TColor keeps red in the lowest byte and blue in the third, so this is pure red, and 0xFF0000
// further down is blue.
constexpr vcl::TColor kMarkRed = 0x0000FF;
constexpr const char* kKeyNameLayout =
    "{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Идентификатор: ) EDIT(0,100,10,170,0,0,0)LABEL(10,30,0,0,0,"
    "Имя: ) EDIT(256,100,30,170,0,0,0) }";

// Stays inside the 40 pixels left of the row text: with Left 0 the frame spans 3 to 18. The frame
// follows the row height, 3 to 17 in a row of 20, while the arrow and ellipse sit at fixed offsets
// from the top.
void DrawVisibleMark(vcl::TCanvas& c, const vcl::TRect& r) {
  const int L = r.Left, T = r.Top, H = r.Height();
  c.Pen().SetColor(kMarkRed);
  c.Rectangle(L + 3, T + 3, L + 18, T + H - 3);
  c.MoveTo(L + 15, T + 5);
  c.LineTo(L + 5, T + 10);
  c.LineTo(L + 15, T + 15);
  c.Ellipse(L + 11, T + 7, L + 15, T + 13);
}

// A long ellipse above a short one, shaped like an exclamation mark. In a row of 20 they cover 2
// to 13 and 14 to 18, so a gap of one pixel parts them.
void DrawHiddenMark(vcl::TCanvas& c, const vcl::TRect& r) {
  const int L = r.Left, T = r.Top, H = r.Height();
  c.Pen().SetColor(kMarkRed);
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(kMarkRed);
  c.Ellipse(L + 10, T + 2, L + 13, T + H - 7);
  c.Ellipse(L + 10, T + H - 6, L + 13, T + H - 2);
}

// Clears the selection on both sides of the page, objects in layers and lines in levels, whether
// or not these are visible. It paints nothing; the caller repaints the page afterwards.
void DeselectAll(TMapPage& page) {
  for (int l = 0; l < page.GetLayersCount(); ++l) {
    TMapObjects* layer = page.GetLayer(l);
    for (int i = 0; i < layer->GetCount(); ++i) layer->GetObject(i)->Selected = 0;
  }
  TMapCommLevels& levels = page.GetLevels();
  for (int l = 0; l < levels.GetCount(); ++l) {
    TMapComms* level = levels.GetLevel(l);
    for (int i = 0; i < level->GetCount(); ++i) level->GetComm(i)->Selected = 0;
  }
}
}  // namespace

// Paints back to front: row background and text, shortcut, left strip, picture, check mark. The
// order matters, as the strip covers the highlight in the first 20 pixels and would also cover a
// picture or mark drawn before it. A sender that is not a menu item, or a null canvas, draws
// nothing.
void MapMenuDrawItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, bool Selected) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item || !ACanvas) return;
  vcl::TCanvas& c = *ACanvas;
  const AnsiString text = vcl::StripHotkey(item->Caption());
  // A caption of a single dash is the VCL convention for a separator line.
  const bool separator = text == "-";
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(Selected ? 0xFF7070 : 0xFFFFFF);
  c.Pen().SetColor(Selected ? 0xFF0000 : 0xFFFFFF);
  c.Pen().SetWidth(1);
  const vcl::TColor fontColor = item->Enabled() ? vcl::clBlack : 0x9F9F9F;
  if (!separator) {
    c.Font().SetColor(fontColor);
    c.TextRect(ARect, 28, ARect.Top, text);
  } else {
    // TextRect fills the row with the brush as it writes; a separator has no text, so its
    // background is laid here.
    c.Rectangle(0, ARect.Top, ARect.Right, ARect.Bottom);
  }
  const AnsiString shortcut = vcl::ShortCutToText(item->ShortCut());
  c.Font().SetColor(fontColor);
  // Right-aligned with a margin of 5: in a row ending at 200, a shortcut 40 wide starts at 155.
  if (!shortcut.empty()) c.TextOut(ARect.Right - 5 - c.TextWidth(shortcut), ARect.Top, shortcut);
  c.Brush().SetColor(0xFFE0E0);
  c.Pen().SetColor(0xFFE0E0);
  c.Rectangle(0, ARect.Top, 20, ARect.Bottom);
  if (!separator) {
    if (item->HasBitmap()) c.Draw(0, ARect.Top, item->Bitmap());
  } else {
    c.Pen().SetColor(vcl::clBlack);
    // One pixel high, drawn as a rectangle from Top + 1 to Top + 2, and starting at 28 to line up
    // with the captions.
    c.Rectangle(28, ARect.Top + 1, ARect.Right - 5, ARect.Top + 2);
  }
  if (item->Checked()) {
    c.Pen().SetColor(vcl::clBlack);
    c.Pen().SetWidth(2);
    c.Brush().SetColor(vcl::clBlack);
    const int L = ARect.Left, T = ARect.Top;
    if (item->RadioItem()) {
      c.Ellipse(L + 3, T + 3, L + 12, T + 12);
    } else {
      c.MoveTo(L + 4, T + 7);
      c.LineTo(L + 6, T + 13);
      c.LineTo(L + 10, T + 2);
    }
    // The canvas is handed in by the caller, so the wide pen of the check mark is not left on it.
    c.Pen().SetWidth(1);
  }
}

// Widens the item by the 20 pixels of the left strip that MapMenuDrawItem paints; the height stays
// as it came in.
void MapMenuMeasureItem(vcl::TObject*, vcl::TCanvas*, int& Width, int&) { Width += 20; }

namespace mapui {
// Key and name go in as the starting text and come back as edited. The flag only picks the
// caption. The dialog works on buffer.Data, and its result is not used, so both strings are taken
// from the buffer however it was closed.
void EditKeyAndName(bool layer, AnsiString& key, AnsiString& name) {
  const AnsiString& caption = layer ? Ru("Параметры нового слоя") : Ru("Параметры нового уровня");
  TKeyNameBuffer buffer;
  buffer.Put(key, name);
  MapParamDialog(caption, Ru(kKeyNameLayout), buffer.Data, 300, 120);
  key = buffer.Key();
  name = buffer.Name();
}

TMapLayersEdit::TMapLayersEdit(vcl::TWinControl* parent) {
  // The window is this object's own, freed with it whatever the application
  // frees first at the end.
  ownWindow_ = std::make_unique<vcl::TForm>(nullptr);
  window_ = ownWindow_.get();
  window_->SetVisible(false);
  window_->SetFormStyle(vcl::fsStayOnTop);
  window_->SetBorderIcons({vcl::biSystemMenu});
  window_->SetCaption(Ru("Слои"));
  window_->SetBounds(10, 50, 200, 300);
  // Also picks the border style, so it must follow the creation of window_.
  SetParent(parent);

  // Made with window_ as owner, like the sheets, lists and menus below: the window frees them, and
  // the raw pointers are valid only while it lives.
  tabs_ = vcl::NewComponent<vcl::TPageControl>(window_);
  tabs_->SetParent(window_);
  tabs_->SetAlign(vcl::alClient);
  // This handler and those below capture this, so the editor has to stay at its address for as
  // long as the window can raise events.
  tabs_->OnChange = [this](vcl::TObject* s) { PageControlChange(s); };

  auto* layerSheet = vcl::NewComponent<vcl::TTabSheet>(window_);
  layerSheet->SetPageControl(tabs_);
  layerSheet->SetCaption(Ru("Слои"));
  layers_ = MakeList(layerSheet);
  layers_->OnDrawItem = [this](vcl::TWinControl* c, int i, vcl::TRect r, vcl::TOwnerDrawState s) {
    LayersDrawItem(c, i, r, s);
  };
  layers_->OnClick = [this](vcl::TObject* s) { LayersClick(s); };
  // VCL raises OnClick before OnDblClick, so LayersClick has already made the row current when the
  // visibility is toggled.
  layers_->OnDblClick = [this](vcl::TObject* s) { LayersVisibleClick(s); };

  layerMenu_ = vcl::NewComponent<vcl::TPopupMenu>(window_);
  // Without owner drawing the measure and draw handlers that AddItem sets on the items would not
  // be called.
  layerMenu_->SetOwnerDraw(true);
  AddItem(layerMenu_, Ru("Новый слой"), [this](vcl::TObject* s) { NewLayerClick(s); });
  AddItem(layerMenu_, Ru("Удалить слой"), [this](vcl::TObject* s) { DeleteLayerClick(s); });
  AddItem(layerMenu_, Ru("Свойства"), [this](vcl::TObject* s) { LayerPropertiesClick(s); });
  AddItem(layerMenu_, Ru("Вверх"), [this](vcl::TObject* s) { LayerUpClick(s); });
  AddItem(layerMenu_, Ru("Вниз"), [this](vcl::TObject* s) { LayerDownClick(s); });

  auto* levelSheet = vcl::NewComponent<vcl::TTabSheet>(window_);
  levelSheet->SetPageControl(tabs_);
  levelSheet->SetCaption(Ru("Коммуникации"));
  levels_ = MakeList(levelSheet);
  levels_->OnDrawItem = [this](vcl::TWinControl* c, int i, vcl::TRect r, vcl::TOwnerDrawState s) {
    LevelsDrawItem(c, i, r, s);
  };
  levels_->OnClick = [this](vcl::TObject* s) { LevelsClick(s); };
  levels_->OnDblClick = [this](vcl::TObject* s) { LevelsVisibleClick(s); };

  levelMenu_ = vcl::NewComponent<vcl::TPopupMenu>(window_);
  levelMenu_->SetOwnerDraw(true);
  AddItem(levelMenu_, Ru("Новый уровень"), [this](vcl::TObject* s) { NewLevelClick(s); });
  AddItem(levelMenu_, Ru("Удалить уровень"), [this](vcl::TObject* s) { DeleteLevelClick(s); });
  AddItem(levelMenu_, Ru("Скрытый/Доступный"), [this](vcl::TObject* s) { LevelHiddenClick(s); });
  AddItem(levelMenu_, Ru("Свойства"), [this](vcl::TObject* s) { LevelPropertiesClick(s); });

  tabs_->SetActivePageIndex(0);
  // Attaches the popup menus, so it has to come after both lists and both menus exist.
  SetReadOnly(false);
}

TMapLayersEdit::~TMapLayersEdit() {
  // The model must not call back into a window that is gone.
  if (page_ && page_->LayersEditor() == this) page_->SetLayersEditor(nullptr);
  // When ownWindow_ does not hold the window, it is freed here only if its destruction has not
  // begun already; otherwise it would be destroyed twice.
  if (ownWindow_)
    ownWindow_.reset();
  else if (window_ && !window_->Destroying())
    window_->Free();
  window_ = nullptr;
}

vcl::TListBox* TMapLayersEdit::MakeList(vcl::TTabSheet* sheet) {
  auto* list = vcl::NewComponent<vcl::TListBox>(window_);
  list->SetParent(sheet);
  list->SetAlign(vcl::alClient);
  list->SetColor(vcl::clBtnFace);
  // This style makes the list ask for row heights through OnMeasureItem and leave the painting to
  // OnDrawItem, which the constructor sets for each list.
  list->SetStyle(vcl::lbOwnerDrawVariable);
  list->OnMeasureItem = [](vcl::TWinControl*, int, int& height) { height = 20; };
  return list;
}

// The menu takes ownership of the item; the returned pointer is only borrowed. All items share the
// same measure and draw functions, which tell them apart by Sender.
vcl::TMenuItem* TMapLayersEdit::AddItem(vcl::TPopupMenu* menu, const AnsiString& caption,
                                        vcl::TNotifyEvent onClick) {
  auto* item = menu->Items()->Add(std::make_unique<vcl::TMenuItem>(nullptr));
  item->SetCaption(caption);
  item->OnClick = std::move(onClick);
  item->OnMeasureItem = MapMenuMeasureItem;
  item->OnDrawItem = MapMenuDrawItem;
  return item;
}

void TMapLayersEdit::Notify(const vcl::TNotifyEvent& event, vcl::TObject* sender) {
  if (event) event(sender);
}

void TMapLayersEdit::SetVisible(bool visible) { window_->SetVisible(visible); }
bool TMapLayersEdit::GetVisible() const { return window_->Visible(); }

// Moves the window only; its width and height stay as they are.
void TMapLayersEdit::SetBounds(int left, int top) {
  window_->SetTop(top);
  window_->SetLeft(left);
}

int TMapLayersEdit::GetActiveTab() const { return tabs_->ActivePageIndex(); }

// Read-only takes away the popup menus and with them adding, deleting, moving, hiding and
// renaming. Picking a row and toggling visibility by double click do not depend on it.
void TMapLayersEdit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  layers_->SetPopupMenu(readOnly ? nullptr : layerMenu_);
  levels_->SetPopupMenu(readOnly ? nullptr : levelMenu_);
}

// With a parent the window sits inside it without a border; with null it floats and can be
// resized.
void TMapLayersEdit::SetParent(vcl::TWinControl* parent) {
  window_->SetParent(parent);
  window_->SetBorderStyle(parent ? vcl::bsNone : vcl::bsSizeable);
}

// Doubles as the refresh after a change to the model: both lists are emptied and refilled, and the
// selected rows are restored from CurrentLayer and CurrentLevel. Callers therefore set those
// before the call, or select the row themselves after it. Null leaves both lists empty.
void TMapLayersEdit::SetPage(TMapPage* page) {
  page_ = page;
  layers_->Items().Clear();
  levels_->Items().Clear();
  levelList_ = nullptr;
  if (page) {
    for (int i = 0; i < page->GetLayersCount(); ++i) layers_->Items().Add(page->GetLayer(i)->LayerValues().GetValue(1));
    // An index out of range selects nothing: with 3 layers, 0 to 2 are kept, while 3 or -1 gives
    // -1.
    layers_->SetItemIndex(page->CurrentLayer >= 0 && page->CurrentLayer < page->GetLayersCount() ? page->CurrentLayer
                                                                                                 : -1);
    // Points into the page, so it is valid only as long as that page and is reset together with
    // page_.
    levelList_ = &page->GetLevels();
    if (levelList_->GetCount() > 0) {
      for (int i = 0; i < levelList_->GetCount(); ++i)
        levels_->Items().Add(levelList_->GetLevel(i)->LevelValues().GetValue(1));
      const int current = levelList_->CurrentLevel;
      levels_->SetItemIndex(current >= 0 && current < levelList_->GetCount() ? current : -1);
    }
  }
  levels_->Repaint();
  layers_->Repaint();
}

void TMapLayersEdit::LayersDrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState) {
  // The cast is unchecked and relies on the handler being attached only to a list box from
  // MakeList.
  auto* list = static_cast<vcl::TListBox*>(Control);
  vcl::TCanvas& c = list->Canvas();
  c.FillRect(Rect);
  c.TextOut(Rect.Left + 40, Rect.Top + 2, list->Items().Get(Index));
  TMapObjects* layer = page_ ? page_->GetLayer(Index) : nullptr;
  if (layer && layer->Visible) DrawVisibleMark(c, Rect);
}

void TMapLayersEdit::LevelsDrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState) {
  auto* list = static_cast<vcl::TListBox*>(Control);
  vcl::TCanvas& c = list->Canvas();
  c.FillRect(Rect);
  c.TextOut(Rect.Left + 40, Rect.Top + 2, list->Items().Get(Index));
  TMapComms* level = levelList_ ? levelList_->GetLevel(Index) : nullptr;
  if (!level) return;
  // Hidden outranks Visible: a level with both set gets the hidden mark, and one with neither gets
  // no mark.
  if (level->Visible && !level->Hidden)
    DrawVisibleMark(c, Rect);
  else if (level->Hidden)
    DrawHiddenMark(c, Rect);
}

// Switching tabs drops the selection of objects and lines alike, so nothing picked under one tab
// stays selected under the other. The event is raised even when no page is set.
void TMapLayersEdit::PageControlChange(vcl::TObject*) {
  if (page_) {
    DeselectAll(*page_);
    page_->Paint();
  }
  Notify(OnEditChange, tabs_);
}

void TMapLayersEdit::LayersClick(vcl::TObject*) {
  // ItemIndex is -1 when no row is selected; SetPage reads that value back as no selection.
  if (page_) page_->CurrentLayer = layers_->ItemIndex();
  Notify(OnEditChange, tabs_);
}

void TMapLayersEdit::LayersVisibleClick(vcl::TObject*) {
  if (!page_) return;
  TMapObjects* layer = page_->GetLayer(layers_->ItemIndex());
  if (!layer) return;
  layer->Visible = layer->Visible ? 0 : 1;
  layers_->Repaint();
  Notify(OnMapVisibleChange, layers_);
}

void TMapLayersEdit::LevelsClick(vcl::TObject*) {
  if (!levelList_) return;
  levelList_->CurrentLevel = levels_->ItemIndex();
  Notify(OnEditChange, tabs_);
}

void TMapLayersEdit::LevelsVisibleClick(vcl::TObject*) {
  if (!levelList_) return;
  TMapComms* level = levelList_->GetLevel(levels_->ItemIndex());
  // A hidden level ignores the double click; its Hidden flag has to be cleared from the menu
  // first.
  if (!level || level->Hidden) return;
  level->Visible = level->Visible ? 0 : 1;
  levels_->Repaint();
  Notify(OnCommsVisibleChange, levels_);
}

void TMapLayersEdit::NewLayerClick(vcl::TObject*) {
  if (!page_) return;
  TMapPage* page = page_;
  // The suggested name counts from one: a page with 3 layers offers "Layer4".
  AnsiString key = "ID_NEW_LAYER", name = "Layer" + std::to_string(page->GetLayersCount() + 1);
  EditKeyAndName(true, key, name);
  const int i = layers_->ItemIndex();
  // Inserts below the selected row: row 1 asks for index 2, and no selection (-1) asks for index
  // 0. The returned index is the one used from here on.
  const int at = page->InsertLayer(i + 1);
  TMapObjects* layer = page->GetLayer(at);
  if (!layer) return;
  layer->LayerValues().SetValue(0, key);
  layer->LayerValues().SetValue(1, name);
  SetPage(page);
  // Comes after SetPage, which refills the list and would select the old current layer again.
  layers_->SetItemIndex(at);
  page->CurrentLayer = at;
}

void TMapLayersEdit::DeleteLayerClick(vcl::TObject* Sender) {
  if (!page_) return;
  // The row count stands for the page's layer count, as SetPage adds one row per layer.
  if (layers_->Items().Count() <= 1) {
    MapDlgBox(Ru("Удаление слоя"), Ru("Невозможно удалить единственный слой!"), "OK", Ru("Отмена"), 0xFF,
              vcl::clBtnFace, "ICONWARNING");
    return;
  }
  const int i = layers_->ItemIndex();
  TMapObjects* layer = page_->GetLayer(i);
  if (!layer) return;
  // An empty layer goes without a question; for one with objects, any answer other than 1 keeps
  // it.
  if (layer->GetCount() > 0 &&
      MapDlgBox(Ru("Удаление слоя"), Ru("Удаляется слой, содержащий объекты! Продолжить?"), Ru("Да"), Ru("Нет"),
                0xFF, vcl::clBtnFace, "ICONQUESTION") != 1)
    return;
  TMapPage* page = page_;
  page->DeleteLayer(i);
  // At least two layers existed, so index 0 is still valid after the deletion, and SetPage selects
  // that row.
  page->CurrentLayer = 0;
  SetPage(page);
  Notify(OnMapVisibleChange, Sender);
}

void TMapLayersEdit::LayerPropertiesClick(vcl::TObject*) {
  if (!page_) return;
  TMapObjects* layer = page_->GetLayer(layers_->ItemIndex());
  if (!layer) return;
  AnsiString key = layer->LayerValues().GetValue(0), name = layer->LayerValues().GetValue(1);
  EditKeyAndName(true, key, name);
  layer->LayerValues().SetValue(0, key);
  layer->LayerValues().SetValue(1, name);
  SetPage(page_);
}

void TMapLayersEdit::LayerUpClick(vcl::TObject* Sender) {
  const int i = layers_->ItemIndex();
  if (!page_ || !page_->GetLayer(i)) return;
  TMapPage* page = page_;
  // The index returned by the move is stored before the refresh, so that SetPage selects it.
  page->CurrentLayer = page->MoveLayerUp(i);
  SetPage(page);
  Notify(OnMapVisibleChange, Sender);
}

void TMapLayersEdit::LayerDownClick(vcl::TObject* Sender) {
  const int i = layers_->ItemIndex();
  if (!page_ || !page_->GetLayer(i)) return;
  TMapPage* page = page_;
  page->CurrentLayer = page->MoveLayerDown(i);
  SetPage(page);
  Notify(OnMapVisibleChange, Sender);
}

void TMapLayersEdit::NewLevelClick(vcl::TObject*) {
  if (!levelList_) return;
  TMapCommLevels* levels = levelList_;
  AnsiString key = "ID_NEW_LEVEL", name = "Level" + std::to_string(levels->GetCount() + 1);
  EditKeyAndName(false, key, name);
  const int i = levels_->ItemIndex();
  // In an empty list ItemIndex is -1, so the first level is inserted at 0.
  const int at = levels->Insert(i + 1);
  TMapComms* level = levels->GetLevel(at);
  if (!level) return;
  level->LevelValues().SetValue(0, key);
  level->LevelValues().SetValue(1, name);
  SetPage(page_);
  levels_->SetItemIndex(at);
  levels->CurrentLevel = at;
}

// Unlike layers, the last remaining level may be deleted.
void TMapLayersEdit::DeleteLevelClick(vcl::TObject* Sender) {
  if (!page_ || !levelList_ || levels_->Items().Count() == 0) return;
  const int i = levels_->ItemIndex();
  TMapComms* level = levelList_->GetLevel(i);
  if (!level) return;
  if (level->GetCount() > 0 &&
      MapDlgBox(Ru("Удаление уровня коммуникаций"), Ru("Удаляется уровень, содержащий объекты! Продолжить?"),
                Ru("Да"), Ru("Нет"), 0xFF, vcl::clBtnFace, "ICONQUESTION") != 1)
    return;
  TMapPage* page = page_;
  TMapCommLevels* levels = levelList_;
  levels->Delete(i);
  // The last level becomes current: 3 levels leave 2 and index 1. Deleting the only one gives -1,
  // which stands for none.
  levels->CurrentLevel = levels->GetCount() - 1;
  SetPage(page);
  Notify(OnCommsVisibleChange, Sender);
}

void TMapLayersEdit::LevelHiddenClick(vcl::TObject*) {
  if (!levelList_) return;
  TMapComms* level = levelList_->GetLevel(levels_->ItemIndex());
  if (!level) return;
  // Visible is left untouched, so a level shown before it was hidden is shown again once the flag
  // is cleared.
  level->Hidden = level->Hidden ? 0 : 1;
  SetPage(page_);
}

void TMapLayersEdit::LevelPropertiesClick(vcl::TObject*) {
  if (!levelList_) return;
  TMapComms* level = levelList_->GetLevel(levels_->ItemIndex());
  if (!level) return;
  AnsiString key = level->LevelValues().GetValue(0), name = level->LevelValues().GetValue(1);
  EditKeyAndName(false, key, name);
  // Value 0 holds the key and value 1 the name, as for layers; the list shows only the name, which
  // SetPage reloads.
  level->LevelValues().SetValue(0, key);
  level->LevelValues().SetValue(1, name);
  SetPage(page_);
}
}  // namespace mapui
