/*
 * Keeps a project's menus as a tree of scriptable items, reads that tree from nested stream blocks
 * and builds live menus and tool bars from it. Loading starts at the menu list and passes each
 * nested block the bound of the one around it; script calls reach the same lists through the
 * member tables. A build replaces what its target held and copies captions and glyphs into new
 * controls, so menu changes show only after another build. Each built item or main button keeps
 * its source's address in its Tag and holds a reference to it. Menus taken off the list are
 * detached first and then answer scripts with null.
 */
#include "runtime/project/MapMenus.h"

#include "platform/vcl/Buttons.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "runtime/project/ScriptBlocks.h"

using scriptblocks::TBlockReader;

namespace {
constexpr int kGlyphSize = 16;

// Column by column: x outer, y inner. A glyph cut short by the end of its
// block is dropped, so that damaged blocks of a few bytes cannot each cost a
// whole bitmap.
std::unique_ptr<vcl::TBitmap> ReadGlyph(TBlockReader& block) {
  // 16 * 16 pixels of 4 bytes make 1024 bytes; a shorter read gives null before a bitmap is
  // created.
  uint8_t raw[kGlyphSize * kGlyphSize * 4] = {};
  if (block.ReadUpTo(raw, sizeof raw) != static_cast<int64_t>(sizeof raw)) return nullptr;
  auto glyph = std::make_unique<vcl::TBitmap>();
  glyph->SetSize(kGlyphSize, kGlyphSize);
  const uint8_t* p = raw;
  // The pointer advances once per pixel, so the loop order must match the stream: pixel (2, 3)
  // comes from byte (2 * 16 + 3) * 4 = 140.
  for (int x = 0; x < kGlyphSize; ++x)
    for (int y = 0; y < kGlyphSize; ++y, p += 4) {
      // Lowest byte first: 10 20 30 00 (hex) gives 0x00302010. The last byte is widened to
      // unsigned before the shift, because shifting an int by 24 could run into its sign bit.
      uint32_t colour = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
      glyph->SetPixel(x, y, static_cast<vcl::TColor>(colour));
    }
  return glyph;
}

// Plain ASCII ranges, whatever the locale: an accented letter of the ANSI code page is refused,
// while a digit is accepted even in first place.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// ----- built menus -----

constexpr vcl::TColor kItemFace = 0xFFFFFF;
// A TColor keeps blue in the highest of its three colour bytes, so this is a light blue and the
// frame below is pure blue, not red.
constexpr vcl::TColor kSelectedFace = 0xFF7070;
constexpr vcl::TColor kSelectedFrame = 0xFF0000;
constexpr vcl::TColor kGlyphBand = 0xFFE0E0;
// The band leaves 4 pixels beside a 16-pixel glyph, and text starting at 28 stays 8 pixels clear
// of the band. Change these widths together with kExtraWidth.
constexpr int kGlyphBandWidth = 20;
constexpr int kTextLeft = 28;
constexpr int kExtraWidth = 30;

// A menu item made from a TMapMenuItem. The Tag names the item; the reference
// held here keeps it valid however the project changes meanwhile.
class TScriptMenuItem final : public vcl::TMenuItem {
 public:
  // The Tag is a bare address without a reference. It stays valid because source_ lives exactly as
  // long as this item, even after the project's list has dropped the source.
  TScriptMenuItem(vcl::TComponent* owner, TMapMenuItem* source) : vcl::TMenuItem(owner), source_(source) {
    SetTag(reinterpret_cast<intptr_t>(source));
  }

 private:
  com::ComPtr<TMapMenuItem> source_;
};

// The style is set along with the colour because a brush left clear would fill nothing.
void UseColours(vcl::TCanvas& canvas, vcl::TColor brush, vcl::TColor pen) {
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(brush);
  canvas.Pen().SetColor(pen);
}

// Adds to the width already measured, since the text is drawn 28 pixels further right to pass the
// glyph band. The height is left alone.
void MeasureScriptItem(vcl::TObject*, vcl::TCanvas*, int& Width, int&) { Width += kExtraWidth; }

// Paints in layers, and the order matters: the row with its text first, then the glyph band over
// its left end, and last the separator line or the glyph. Drawing the band later would cover the
// glyph.
void DrawScriptItem(vcl::TObject* Sender, vcl::TCanvas* ACanvas, vcl::TRect ARect, bool Selected) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item || !ACanvas) return;
  vcl::TCanvas& cv = *ACanvas;
  AnsiString text = vcl::StripHotkey(item->Caption());
  bool line = text == "-";
  if (Selected)
    UseColours(cv, kSelectedFace, kSelectedFrame);
  else
    UseColours(cv, kItemFace, kItemFace);
  if (line) {
    // A separator has no text call to fill its background, so the whole row is painted here.
    cv.Rectangle(0, ARect.Top, ARect.Right, ARect.Bottom);
  } else {
    cv.Font().SetColor(vcl::clBlack);
    cv.TextRect(ARect, kTextLeft, ARect.Top, text);
  }
  // Brush and pen share one colour so that the band shows no frame. It covers the selection colour
  // too, so a highlight begins only at x = 20.
  UseColours(cv, kGlyphBand, kGlyphBand);
  cv.Rectangle(0, ARect.Top, kGlyphBandWidth, ARect.Bottom);
  if (line) {
    cv.Pen().SetColor(vcl::clBlack);
    // The rectangle is one pixel high, so only the black pen shows: with ARect.Top at 40 the line
    // lies on row 41, from x = 28 to just short of the right edge.
    cv.Rectangle(kTextLeft, ARect.Top + 1, ARect.Right - 5, ARect.Top + 2);
    return;
  }
  if (item->HasBitmap()) cv.Draw(0, ARect.Top, item->Bitmap());
}

// Copies the caption and the glyph's picture into the item; later changes to the source do not
// reach it. The measure and draw handlers take effect through the owner drawing that PrepareTarget
// switches on.
void Configure(vcl::TMenuItem& item, const TMapMenuItem& source, const TMenuClickEvent& onClick) {
  item.SetCaption(source.Caption);
  item.OnClick = onClick;
  if (const vcl::TBitmap* glyph = source.GetGlyph()) item.Bitmap().Assign(*glyph);
  item.OnMeasureItem = MeasureScriptItem;
  item.OnDrawItem = DrawScriptItem;
}

// Every built item is owned by the target menu, whatever its depth.
void AddBuiltItem(vcl::TMenu& target, vcl::TMenuItem& parent, TMapMenuItem* source,
                  const TMenuClickEvent& onClick) {
  // The target owns the item, while the parent only decides where it appears. Children are
  // attached before the item joins its parent. The recursion ends because TMapMenuItem::Insert
  // refuses cycles and loading stops at a fixed depth.
  auto* item = vcl::NewComponent<TScriptMenuItem>(&target, source);
  Configure(*item, *source, onClick);
  for (int i = 0; i < source->GetCount(); ++i) AddBuiltItem(target, *item, source->GetItem(i), onClick);
  parent.Add(item);
}

void PrepareTarget(vcl::TMenu& target) {
  // An item clicked right now is freed once its click has returned.
  target.Items()->Clear();
  // Without owner drawing the class library would paint the items itself and not use the handlers
  // set by Configure.
  target.SetOwnerDraw(true);
}

// ----- built tool bars -----

constexpr int kButtonWidth = 22;
constexpr int kArrowWidth = 10;
constexpr int kButtonHeight = 22;
constexpr int kArrowGlyphSize = 8;

// A tool-bar button made from a TMapMenuItem, holding it as TScriptMenuItem does.
class TScriptButton final : public vcl::TSpeedButton {
 public:
  // As with the menu item, source_ is what keeps the address in the Tag valid for the button's
  // lifetime.
  TScriptButton(vcl::TComponent* owner, TMapMenuItem* source) : vcl::TSpeedButton(owner), source_(source) {
    SetTag(reinterpret_cast<intptr_t>(source));
  }

 protected:
  // A flat button without a picture would be invisible: it shows as much of
  // its item's caption as its face holds.
  void Paint() override {
    // The inherited painting comes first because it draws the face on which the text is placed.
    vcl::TSpeedButton::Paint();
    if (!Glyph().Empty() || !source_) return;
    vcl::TCanvas& cv = Canvas();
    // A clear brush lets the button's face show between the letters.
    cv.Brush().SetStyle(vcl::bsClear);
    cv.Font().SetColor(Enabled() ? vcl::clBtnText : vcl::clGrayText);
    vcl::TRect r = ClientRect();
    r.Left += 1;
    r.Right -= 1;
    // The caption is read at each painting, so a script's change appears with the next repaint,
    // unlike the hint, which was copied at build time. A 22-pixel button leaves 20 pixels for the
    // text.
    vcl::DrawTextIn(cv, r, vcl::StripHotkey(source_->Caption), vcl::taCenter, vcl::tlCenter, false);
  }

 private:
  com::ComPtr<TMapMenuItem> source_;
};

// A black triangle pointing down on white; white is the transparent colour
// (the bottom-left pixel), so the button's face shows around it.
void DrawArrowGlyph(vcl::TBitmap& glyph) {
  glyph.SetSize(kArrowGlyphSize, kArrowGlyphSize);
  vcl::TCanvas& cv = glyph.Canvas();
  UseColours(cv, vcl::clWhite, vcl::clBlack);
  cv.FillRect({0, 0, kArrowGlyphSize, kArrowGlyphSize});
  // Each row is first x, end x and y. LineTo leaves out its end point, so the lines are 7, 5, 3
  // and 1 pixels long. Nothing is drawn below y = 6, which keeps the bottom-left pixel white.
  const int rows[][3] = {{0, 7, 3}, {1, 6, 4}, {2, 5, 5}, {3, 4, 6}};
  for (const auto& row : rows) {
    cv.MoveTo(row[0], row[2]);
    cv.LineTo(row[1], row[2]);
  }
  glyph.SetTransparentMode(vcl::TTransparentMode::tmAuto);
  glyph.SetTransparent(true);
}

// Opens the arrow's popup under the item's main button, just left of the arrow.
void ArrowClick(vcl::TObject* Sender) {
  auto* arrow = dynamic_cast<vcl::TSpeedButton*>(Sender);
  if (!arrow || !arrow->Parent()) return;
  // Here the Tag holds a popup menu, not a TMapMenuItem as on the main button. The arrow owns that
  // popup, so the address is good while the arrow exists.
  auto* popup = reinterpret_cast<vcl::TPopupMenu*>(arrow->Tag());
  if (!popup) return;
  // Converts the arrow's lower left corner to screen coordinates. AddToolButtons puts the arrow
  // kButtonWidth to the right of its main button, so subtracting that width lines the popup up
  // with the main button's left edge.
  vcl::TPoint p = arrow->Parent()->ClientToScreen({arrow->Left(), arrow->Top() + arrow->Height()});
  popup->Popup(p.X - kButtonWidth, p.Y);
}

void PlaceButton(vcl::TSpeedButton& button, vcl::TPanel& panel, int x, int width, const AnsiString& hint) {
  button.SetFlat(true);
  button.SetBounds(x, 0, width, kButtonHeight);
  button.SetHint(hint);
  button.SetParent(&panel);
}

// Answers the width taken.
int AddToolButtons(vcl::TPanel& panel, int x, TMapMenuItem* source, const TMenuClickEvent& onClick) {
  auto* button = vcl::NewComponent<TScriptButton>(&panel, source);
  vcl::NameIfFree(*button, source->Name);
  if (const vcl::TBitmap* glyph = source->GetGlyph()) button->Glyph().Assign(*glyph);
  button->SetShowHint(true);
  button->OnClick = onClick;
  PlaceButton(*button, panel, x, kButtonWidth, source->Caption);
  // An item without children needs no popup and takes 22 pixels.
  if (source->GetCount() == 0) return kButtonWidth;

  auto* arrow = vcl::NewComponent<vcl::TSpeedButton>(&panel);
  DrawArrowGlyph(arrow->Glyph());
  // Owned by the arrow, so emptying the panel frees the arrow and its popup with it.
  auto* popup = vcl::NewComponent<vcl::TPopupMenu>(arrow);
  PrepareTarget(*popup);
  // The item's children become the popup's top level; the item itself is reached by the main
  // button only.
  for (int i = 0; i < source->GetCount(); ++i) AddBuiltItem(*popup, *popup->Items(), source->GetItem(i), onClick);
  arrow->SetTag(reinterpret_cast<intptr_t>(popup));
  arrow->OnClick = ArrowClick;
  PlaceButton(*arrow, panel, x + kButtonWidth, kArrowWidth, source->Caption);
  return kButtonWidth + kArrowWidth;
}
// ----- script faces -----

void SetObjectResult(VARIANT* result, IDispatch* object) {
  // Leaves before AddRef: with nowhere to store the object, nobody would release the extra
  // reference.
  if (!result) return;
  if (!object) {
    ClearVariant(result);
    return;
  }
  // SetVariantDispatch takes over a reference without adding one. Without this AddRef, the
  // script's release would use up the reference the list holds.
  object->AddRef();
  SetVariantDispatch(result, object);
}

// The answer of calls that return nothing, and also of requests quietly ignored, such as an index
// out of range.
HRESULT NullResult(TCallContext& call) {
  ClearVariant(call.Result);
  return S_OK;
}

// get with no argument, put with one string.
HRESULT TextField(TCallContext& call, AnsiString& field) {
  // The tables leave the argument count untested for these members because it depends on the
  // direction: one for a put, none for a get. A put takes strings only; a number is a type
  // mismatch and leaves the field unchanged.
  if (call.Flags & DISPATCH_PROPERTYPUT) {
    if (call.Count() != 1) return call.BadParamCount();
    if (!call.IsString(0)) return call.TypeMismatch();
    field = call.Text(0);
    return S_OK;
  }
  if (call.Count() != 0) return call.BadParamCount();
  SetVariantString(call.Result, field);
  return S_OK;
}

// Items (index or name) of a list: the integer first, then a string.
HRESULT ItemOf(TCallContext& call, const TMapMenuItemList& list) {
  // Whatever converts to an integer is taken as an index, and only the rest is tried as a name. A
  // miss is not an error: an unknown name becomes index -1, Get answers null and the script
  // receives VT_NULL.
  int32_t index = 0;
  if (call.Int(0, index)) {
    SetObjectResult(call.Result, list.Get(index));
    return S_OK;
  }
  if (!call.IsString(0)) return call.TypeMismatch();
  SetObjectResult(call.Result, list.Get(list.IndexOfName(call.Text(0))));
  return S_OK;
}

// Insert (index, Name, Caption, ShortCut, Function): at 0..Count only.
HRESULT InsertInto(TCallContext& call, int count, const std::function<void(int, TMapMenuItem*)>& insert) {
  // All five arguments are checked before an item is made, so a wrong type changes nothing. An
  // index equal to count appends; with 3 items, 0 to 3 insert, while -1 or 4 add nothing and still
  // return S_OK.
  int32_t index = 0;
  if (!call.Int(0, index)) return call.TypeMismatch();
  for (UINT i = 1; i < 5; ++i)
    if (!call.IsString(i)) return call.TypeMismatch();
  if (index >= 0 && index <= count) {
    // Script order puts Name before Caption, so the constructor takes argument 2 and the name is
    // argument 1.
    auto item = com::MakeCom<TMapMenuItem>(call.Text(2));
    item->Name = call.Text(1);
    item->ShortCut = call.Text(3);
    item->Function = call.Text(4);
    // The list makes its own reference from the raw pointer; the local one ends with this block.
    insert(index, item.Get());
  }
  return NullResult(call);
}

// The range test is left to the callback, which ignores an index outside its list. The script gets
// the same null answer either way.
HRESULT DeleteFrom(TCallContext& call, const std::function<void(int)>& remove) {
  int32_t index = 0;
  if (!call.Int(0, index)) return call.TypeMismatch();
  remove(index);
  return NullResult(call);
}

constexpr WORD kGetPut = DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT;
}  // namespace

// A row's position fixes its DISPID, counted from 1: Caption is 1 and Insert is 8. Moving a row
// renumbers those after it. Rows with -1 have their arguments counted in TextField.
const TMapMenuItem::Member TMapMenuItem::kMembers[] = {
    {"Caption", kGetPut, -1, &TMapMenuItem::CaptionMember},
    {"Count", DISPATCH_PROPERTYGET, 0, &TMapMenuItem::CountMember},
    {"Function", kGetPut, -1, &TMapMenuItem::FunctionMember},
    {"Name", kGetPut, -1, &TMapMenuItem::NameMember},
    {"ShortCut", kGetPut, -1, &TMapMenuItem::ShortCutMember},
    {"Items", DISPATCH_PROPERTYGET, 1, &TMapMenuItem::ItemsMember},
    {"Delete", DISPATCH_METHOD, 1, &TMapMenuItem::DeleteMember},
    {"Insert", DISPATCH_METHOD, 5, &TMapMenuItem::InsertMember},
};

HRESULT TMapMenuItem::CaptionMember(TCallContext& call) { return TextField(call, Caption); }
HRESULT TMapMenuItem::FunctionMember(TCallContext& call) { return TextField(call, Function); }
HRESULT TMapMenuItem::NameMember(TCallContext& call) { return TextField(call, Name); }
HRESULT TMapMenuItem::ShortCutMember(TCallContext& call) { return TextField(call, ShortCut); }
HRESULT TMapMenuItem::CountMember(TCallContext& call) {
  SetVariantInt(call.Result, GetCount());
  return S_OK;
}
HRESULT TMapMenuItem::ItemsMember(TCallContext& call) { return ItemOf(call, children_); }
HRESULT TMapMenuItem::DeleteMember(TCallContext& call) {
  return DeleteFrom(call, [this](int i) { Delete(i); });
}
HRESULT TMapMenuItem::InsertMember(TCallContext& call) {
  return InsertInto(call, GetCount(), [this](int i, TMapMenuItem* item) { Insert(i, item); });
}

// Name can only be read here, unlike an item's: a put fails the kind test before NameMember runs.
// Scripts find menus by name, and AddMember checks a name only when the menu is created.
const TMapMenu::Member TMapMenu::kMembers[] = {
    {"Count", DISPATCH_PROPERTYGET, 0, &TMapMenu::CountMember},
    {"Items", DISPATCH_PROPERTYGET, 1, &TMapMenu::ItemsMember},
    {"Name", DISPATCH_PROPERTYGET, 0, &TMapMenu::NameMember},
    {"Insert", DISPATCH_METHOD, 5, &TMapMenu::InsertMember},
    {"Delete", DISPATCH_METHOD, 1, &TMapMenu::DeleteMember},
};

// Tested ahead of the member table, so a detached menu answers null with S_OK even to a wrong
// argument count or an unknown DISPID.
HRESULT TMapMenu::DoInvoke(TCallContext& call) {
  // A menu deleted from its list is gone for the scripts that still hold it.
  if (detached_) return NullResult(call);
  return TStrictObject::DoInvoke(call);
}
HRESULT TMapMenu::CountMember(TCallContext& call) {
  SetVariantInt(call.Result, GetCount());
  return S_OK;
}
HRESULT TMapMenu::ItemsMember(TCallContext& call) { return ItemOf(call, items_); }
HRESULT TMapMenu::NameMember(TCallContext& call) {
  SetVariantString(call.Result, Name);
  return S_OK;
}
HRESULT TMapMenu::InsertMember(TCallContext& call) {
  return InsertInto(call, GetCount(), [this](int i, TMapMenuItem* item) { Insert(i, item); });
}
HRESULT TMapMenu::DeleteMember(TCallContext& call) {
  return DeleteFrom(call, [this](int i) { Delete(i); });
}

const TMapMenus::Member TMapMenus::kMembers[] = {
    {"Count", DISPATCH_PROPERTYGET, 0, &TMapMenus::CountMember},
    {"Menu", DISPATCH_PROPERTYGET, 1, &TMapMenus::MenuMember},
    {"Add", DISPATCH_METHOD, 1, &TMapMenus::AddMember},
    {"Delete", DISPATCH_METHOD, 1, &TMapMenus::DeleteMember},
    {"SetMainMenu", DISPATCH_METHOD, 1, &TMapMenus::SetMainMenuMember},
    {"SetPopUpMenu", DISPATCH_METHOD, 1, &TMapMenus::SetPopUpMenuMember},
    {"PopUp", DISPATCH_METHOD, 2, &TMapMenus::PopUpMember},
    {"SetToolBar", DISPATCH_METHOD, 2, &TMapMenus::SetToolBarMember},
    {"ClearToolBar", DISPATCH_METHOD, 0, &TMapMenus::ClearToolBarMember},
};

HRESULT TMapMenus::CountMember(TCallContext& call) {
  SetVariantInt(call.Result, GetCount());
  return S_OK;
}

HRESULT TMapMenus::MenuMember(TCallContext& call) {
  int32_t index = 0;
  if (call.Int(0, index)) {
    SetObjectResult(call.Result, GetMenu(index));
    return S_OK;
  }
  if (!call.IsString(0)) return call.TypeMismatch();
  SetObjectResult(call.Result, GetMenu(IndexOf(call.Text(0))));
  return S_OK;
}

HRESULT TMapMenus::AddMember(TCallContext& call) {
  if (!call.IsString(0)) return call.TypeMismatch();
  AnsiString name = call.Text(0);
  // Stays -1, and goes to the script as the result, when the name is empty, has a character
  // outside letters, digits and underscore, or is already in use.
  int index = -1;
  if (IsValidName(name)) {
    index = Add();
    GetMenu(index)->Name = name;
  }
  SetVariantInt(call.Result, index);
  return S_OK;
}

HRESULT TMapMenus::DeleteMember(TCallContext& call) {
  return DeleteFrom(call, [this](int i) { Delete(i); });
}

// Expects a string as argument 0, which its callers check. True means that a menu of that name was
// found; with a null target Build does nothing and the answer is still true.
bool TMapMenus::BuildInto(TCallContext& call, vcl::TPopupMenu* target) {
  TMapMenu* menu = GetMenu(IndexOf(call.Text(0)));
  if (!menu) return false;
  // The menu may be rebuilt from one of its own items' clicks: held meanwhile.
  com::ComPtr<TMapMenu> hold(menu);
  menu->Build(target, clickHandler_);
  return true;
}

HRESULT TMapMenus::SetMainMenuMember(TCallContext& call) {
  if (!call.IsString(0)) return call.TypeMismatch();
  SetVariantBool(call.Result, BuildInto(call, mainMenu_));
  return S_OK;
}

HRESULT TMapMenus::SetPopUpMenuMember(TCallContext& call) {
  if (!call.IsString(0)) return call.TypeMismatch();
  SetVariantBool(call.Result, BuildInto(call, popupMenu_));
  return S_OK;
}

HRESULT TMapMenus::PopUpMember(TCallContext& call) {
  int32_t x = 0, y = 0;
  if (!call.Int(0, x) || !call.Int(1, y)) return call.TypeMismatch();
  ClearVariant(call.Result);
  if (!popupMenu_) return S_OK;
  // Only a point with x from 0 and y from 1 is used as given: (0, 1) is, while (0, 0) or (-1, 50)
  // opens the menu at the mouse cursor.
  if (x >= 0 && y > 0) {
    popupMenu_->Popup(x, y);
  } else {
    vcl::TPoint p = vcl::Screen()->CursorPos();
    popupMenu_->Popup(p.X, p.Y);
  }
  return S_OK;
}

HRESULT TMapMenus::SetToolBarMember(TCallContext& call) {
  int32_t panelIndex = 0;
  if (!call.IsString(0) || !call.Int(1, panelIndex)) return call.TypeMismatch();
  TMapMenu* menu = GetMenu(IndexOf(call.Text(0)));
  if (!menu || !toolBarHost_) {
    SetVariantBool(call.Result, false);
    return S_OK;
  }
  vcl::TPanel* panel = nullptr;
  // The index counts all components of the host, not just its panels. One outside the range, such
  // as -1, leaves panel null, and BuildToolBar then makes a new one.
  if (panelIndex >= 0 && panelIndex < toolBarHost_->ComponentCount()) {
    panel = dynamic_cast<vcl::TPanel*>(toolBarHost_->Components(panelIndex));
    // Some other part of the host: not ours to empty.
    if (!panel) {
      SetVariantBool(call.Result, false);
      return S_OK;
    }
  }
  // Keeps the menu alive through the rebuild even if the list drops it meanwhile.
  com::ComPtr<TMapMenu> hold(menu);
  menu->BuildToolBar(toolBarHost_, panel, clickHandler_);
  SetVariantBool(call.Result, true);
  return S_OK;
}

// The two outcomes differ in type: False without a host, null after the panels are gone.
HRESULT TMapMenus::ClearToolBarMember(TCallContext& call) {
  if (!toolBarHost_) {
    SetVariantBool(call.Result, false);
    return S_OK;
  }
  // The panels of the script, as a new run frees them; a button clicked right
  // now goes once its click has returned.
  toolBarHost_->DestroyComponents();
  return NullResult(call);
}

int TMapMenuItemList::Add(const AnsiString& caption) {
  items_.push_back(com::MakeCom<TMapMenuItem>(caption));
  return Count() - 1;
}

// The range test also serves lookups by name, which pass on the -1 of IndexOfName unchecked.
TMapMenuItem* TMapMenuItemList::Get(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].Get();
}

// Exact comparison, first match wins. Nothing keeps item names unique, so a later duplicate is
// reachable by index only.
int TMapMenuItemList::IndexOfName(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

// An index equal to Count() appends. The new ComPtr adds the list's own reference, so the caller
// keeps its own.
void TMapMenuItemList::Insert(int index, TMapMenuItem* item) {
  if (!item || index < 0 || index > Count()) return;
  items_.insert(items_.begin() + index, com::ComPtr<TMapMenuItem>(item));
}

// Drops the list's reference only: an item that a script or a built menu still holds lives on.
void TMapMenuItemList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

// The count comes from the stream, so the loop also stops when the block has no room for another
// one; a huge count in a short block cannot fill memory. Each item reads within this block's
// bound, and the position it returns is where the next one starts.
void TMapMenuItemList::ReadItems(vcl::TStream& s, TBlockReader& block, uint32_t count, int depth) {
  for (uint32_t i = 0; i < count && block.RoomForBlock(); ++i) {
    // The reference into the vector stays valid during the read, because nested items go into the
    // new item's own list.
    auto& item = items_.emplace_back(com::MakeCom<TMapMenuItem>());
    block.SetPosition(item->ReadBlock(s, block.Position(), block.Bound(), depth));
  }
}

TMapMenuItem::TMapMenuItem(const AnsiString& caption) : TStrictObject(kMembers), Caption(caption) {}

// Refuses an item that is this one or has it somewhere below: if A holds B, inserting A into B
// does nothing. A cycle would make building and Contains recurse without end and keep its items
// alive through each other.
void TMapMenuItem::Insert(int index, TMapMenuItem* item) {
  if (item && item->Contains(this)) return;
  children_.Insert(index, item);
}

// An item counts as containing itself, which is how Insert also catches an item put into itself.
bool TMapMenuItem::Contains(const TMapMenuItem* item) const {
  if (item == this) return true;
  for (int i = 0; i < GetCount(); ++i)
    if (GetItem(i)->Contains(item)) return true;
  return false;
}

int64_t TMapMenuItem::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s), 1);
}

int64_t TMapMenuItem::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit, int depth) {
  // The reads below follow the stream's layout and must keep their order, since each starts where
  // the one before ended. A block with another tag leaves the fields as they were.
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kMenuItem) return block.Finish();
  uint32_t reserved = 0;
  // Read only to step over it; the value is not used.
  block.U32(reserved);
  block.String(Caption);
  block.String(ShortCut);
  block.String(Function);
  block.String(Name);
  uint8_t flags = 0;
  block.U8(flags);
  // Picture data is present only when bit 0 is set, so reading it otherwise would eat into the
  // item count that follows.
  if (flags & 1) glyph_ = ReadGlyph(block);
  uint32_t count = 0;
  block.U32(count);
  // The limit bounds the recursion on deeply nested data. Items below it are left out, and the
  // caller goes on from the position Finish returns.
  if (depth < scriptblocks::kMaxMenuDepth) children_.ReadItems(s, block, count, depth + 1);
  return block.Finish();
}

// The default name contains a space, which IsValidName refuses, so a script cannot add a menu
// under this name.
TMapMenu::TMapMenu() : TStrictObject(kMembers), Name("New menu") {}

void TMapMenu::Build(vcl::TMenu* target, const TMenuClickEvent& onClick) const {
  if (!target) return;
  PrepareTarget(*target);
  // The target is passed twice: as owner of every item and, through its root, as parent of the top
  // level.
  for (int i = 0; i < GetCount(); ++i) AddBuiltItem(*target, *target->Items(), GetItem(i), onClick);
}

vcl::TPanel* TMapMenu::BuildToolBar(vcl::TWinControl* host, vcl::TPanel* panel,
                                    const TMenuClickEvent& onClick) const {
  if (!panel && !host) return nullptr;
  if (panel)
    panel->DestroyComponents();  // a button clicked right now goes once its click has returned
  else
    panel = vcl::NewComponent<vcl::TPanel>(host);
  if (host) panel->SetParent(host);
  // A reused panel keeps the name it already has, even when another menu is built into it.
  if (panel->Name().empty()) vcl::NameIfFree(*panel, Name);
  panel->SetBevelOuter(vcl::bvNone);
  // Cleared after the naming, because the class library may take a new name over as the caption.
  panel->SetCaption("");
  int x = 0;
  // Each call answers the width it used. With three items of which the second has children, the
  // buttons start at 0, 22 and 54, and x ends at 76.
  for (int i = 0; i < GetCount(); ++i) x += AddToolButtons(*panel, x, GetItem(i), onClick);
  panel->SetAutoSize(true);
  return panel;
}

int64_t TMapMenu::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapMenu::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  // Emptied before the tag is checked, so a block of another kind leaves a menu without items but
  // with its old name.
  items_.Clear();
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kMenu) return block.Finish();
  block.String(Name);
  uint32_t count = 0;
  block.U32(count);
  items_.ReadItems(s, block, count, 1);
  return block.Finish();
}

TMapMenus::TMapMenus() : TStrictObject(kMembers) {}

// Detaches the menus as well as releasing them, since scripts may hold some of them longer than
// this list.
TMapMenus::~TMapMenus() { Clear(); }

void TMapMenus::Clear() {
  std::vector<com::ComPtr<TMapMenu>> gone;
  // The list is empty before the first menu is detached or released, so code reached from there
  // cannot meet a half-cleared list.
  gone.swap(menus_);
  for (auto& menu : gone) menu->Detach();
}

int TMapMenus::Add() {
  menus_.push_back(com::MakeCom<TMapMenu>());
  return GetCount() - 1;
}

void TMapMenus::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  // Must come before the erase, which may release the last reference and free the menu.
  menus_[static_cast<size_t>(index)]->Detach();
  menus_.erase(menus_.begin() + index);
}

TMapMenu* TMapMenus::GetMenu(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return menus_[static_cast<size_t>(index)].Get();
}

// Case-sensitive, first match. Loading does not check names, so menus read from a stream can share
// one, and only the first is then found.
int TMapMenus::IndexOf(const AnsiString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (menus_[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

bool TMapMenus::IsValidName(const AnsiString& name) const {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!IsNameChar(c)) return false;
  return IndexOf(name) < 0;
}

int64_t TMapMenus::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapMenus::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  // Replaces rather than adds: the previous menus are detached even when the block turns out to
  // have another tag.
  Clear();
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kMenuList) return block.Finish();
  uint32_t count = 0;
  block.U32(count);
  // Bounded as in ReadItems, by the count and by the room left in the block.
  for (uint32_t i = 0; i < count && block.RoomForBlock(); ++i) {
    auto& menu = menus_.emplace_back(com::MakeCom<TMapMenu>());
    block.SetPosition(menu->ReadBlock(s, block.Position(), block.Bound()));
  }
  return block.Finish();
}
