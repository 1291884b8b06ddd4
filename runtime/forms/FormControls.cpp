/*
 * Gives the controls of script forms properties that are read and set by name. Each control has a
 * TZarnDesignLib holding the names it knows; GetProperty and SetProperty find a name there without
 * regard to case, then branch on its stored spelling and on the control's type. A class index
 * links the class names, their extra properties and the switch that creates the controls, so the
 * three must keep one order. ActiveX panels host an OLE control made from a GUID, and a grid is
 * paired with a cell store whose counts have to follow the grid's.
 */
#include "runtime/forms/FormControls.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/web/WebBrowser.h"
#include "platform/win/Registry.h"
#include "runtime/forms/GridCells.h"
#include "runtime/objects/VariantRoutines.h"

// The position is the alignment's number: AlignOf returns the index, which Set casts to
// vcl::TAlign, so "Left" gives 3. The order must stay that of the enumeration.
const std::vector<AnsiString> kAlignNames = {"None", "Top", "Bottom", "Left", "Right", "Client", "Custom"};
// The position is the class index: "TZDEdit" is 6, which picks row 6 of kClassExtras and case 6 of
// CreateZDControl.
const std::vector<AnsiString> kZDClassNames = {
    "TZDLabel", "TZDButton",  "TZDComboBox", "TZDGroupBox",    "TZDCheckBox", "TZDRadioButton", "TZDEdit",
    "TZDMemo",  "TZDListBox", "TZDActiveX",  "TZDSpeedButton", "TZDGrid",     "TZDImage"};
const std::vector<AnsiString> kCommonPropertyNames = {"Align", "Enabled", "Height", "Left",
                                                      "Name",  "Top",     "Visible", "Width"};

namespace {
// One row for each entry of kZDClassNames, in the same order. A name added here also needs a
// branch in GetProperty and in Set, spelled exactly alike; without one it reads as no value and
// ignores what is set.
const std::vector<std::vector<AnsiString>> kClassExtras = {
    {"Caption", "Font", "WordWrap"},
    {"Caption", "Font"},
    {"Font", "Items", "ItemIndex"},
    {"Caption"},
    {"Caption", "Checked", "Font"},
    {"Caption", "Checked", "Font"},
    {"Font", "Text", "PasswordChar"},
    {"Font", "Items"},
    {"Font", "Items", "ItemIndex"},
    {"GUID", "Interface"},
    {"AllowAllUp", "Flat", "GroupIndex", "Glyph", "Down", "Hint"},
    {"ColCount", "RowCount", "FixedCols", "FixedRows", "Cells", "Col", "Row"},
    {"AutoSize", "Center", "Hint", "Bitmap", "Proportional", "Stretch", "Transparent"},
};

// White space skipped, an optional sign, digits up to the first non-digit; 0
// without digits. Beyond 32 bits the value saturates.
int32_t LenientDecimal(const AnsiString& s) {
  // For " -12px" the space is skipped, the sign noted, 1 and 2 make 12, the "p" stops the loop and
  // the result is -12.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
  bool negative = false;
  // Either sign is stepped over; only the minus negates.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Capped after each digit, so the next multiplication by ten cannot overflow 64 bits however
    // long the text is. "9999999999" is held at 4294967296 here, and the clamp below turns it into
    // 2147483647.
    if (v > int64_t{1} << 32) v = int64_t{1} << 32;
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool IsText(const VARIANT& v) { return ScriptValue(v).vt == VT_BSTR; }

AnsiString TextOf(const VARIANT& v) { return VariantToText(ScriptValue(v)); }

// A text: false exactly for "false"; another value by its truth.
bool TruthOf(const VARIANT& v, bool& out) {
  if (IsText(v)) {
    // The comparison is exact, so "False", "0" and the empty text all count as true.
    out = TextOf(v) != "false";
    return true;
  }
  return VariantToBool(v, out);
}

bool IntOf(const VARIANT& v, int32_t& out) {
  if (IsText(v)) {
    // Text is accepted whatever it holds: "abc" sets 0 and does not leave the property as it was.
    out = LenientDecimal(TextOf(v));
    return true;
  }
  return VariantToInt(v, out);
}

// Text has to be one of the alignment names, in any case; the text "3" is refused although the
// number 3 is accepted.
bool AlignOf(const VARIANT& v, int& out) {
  if (IsText(v)) {
    AnsiString name = TextOf(v);
    for (size_t i = 0; i < kAlignNames.size(); ++i)
      if (text::AnsiSameText(name, kAlignNames[i])) {
        out = static_cast<int>(i);
        return true;
      }
    return false;
  }
  int32_t n = 0;
  // The range check keeps Set from casting a number that vcl::TAlign does not have.
  if (!VariantToInt(v, n) || n < vcl::alNone || n > vcl::alCustom) return false;
  out = n;
  return true;
}

com::Variant TextVariant(const AnsiString& s) {
  com::Variant v;
  SetVariantString(v.get(), s);
  return v;
}
com::Variant IntVariant(int32_t i) {
  com::Variant v;
  SetVariantInt(v.get(), i);
  return v;
}
com::Variant BoolVariant(bool b) {
  com::Variant v;
  SetVariantBool(v.get(), b);
  return v;
}

// The list stays the control's own. A memo has its lines offered as items; a control without a
// list gives null.
vcl::TStrings* ItemsOf(vcl::TControl* c) {
  if (auto* combo = dynamic_cast<vcl::TComboBox*>(c)) return &combo->Items();
  if (auto* list = dynamic_cast<vcl::TListBox*>(c)) return &list->Items();
  if (auto* memo = dynamic_cast<vcl::TMemo*>(c)) return &memo->Lines();
  return nullptr;
}
}  // namespace

TZarnDesignLib::TZarnDesignLib(vcl::TControl* control, int classIndex)
    : control_(control),
      classIndex_(classIndex),
      commonCount_(static_cast<int>(kCommonPropertyNames.size())),
      alive_(std::make_shared<TZarnDesignLib*>(this)) {
  // The order is common names, class extras, then "onClick". A TZDButton has the common names at 0
  // to 7, "Caption" and "Font" at 8 and 9, extrasEnd_ at 10 and "onClick" at 10. A class index
  // outside the table adds no extras.
  names_ = kCommonPropertyNames;
  if (classIndex_ >= 0 && classIndex_ < static_cast<int>(kClassExtras.size()))
    names_.insert(names_.end(), kClassExtras[classIndex_].begin(), kClassExtras[classIndex_].end());
  extrasEnd_ = static_cast<int>(names_.size());
  names_.push_back("onClick");
  // The tag carries this object's address, so other code that sets the control's tag breaks the
  // link.
  control_->SetTag(reinterpret_cast<intptr_t>(this));
}

TZarnDesignLib::~TZarnDesignLib() {
  alive_.reset();
  // Cleared only while it still points here; a tag that was set to something else since is left
  // alone.
  if (control_->Tag() == reinterpret_cast<intptr_t>(this)) control_->SetTag(0);
}

int TZarnDesignLib::IndexOfName(const AnsiString& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (text::AnsiSameText(name, names_[i])) return static_cast<int>(i);
  return -1;
}

AnsiString TZarnDesignLib::NameAt(int index) const {
  return index >= 0 && index < Count() ? names_[static_cast<size_t>(index)] : AnsiString();
}

// Unlike property names, class names must match in case: "tzdlabel" gives -1, for which
// CreateZDControl returns null.
int TZarnDesignLib::ClassIndexOf(const AnsiString& className) {
  auto it = std::find(kZDClassNames.begin(), kZDClassNames.end(), className);
  return it == kZDClassNames.end() ? -1 : static_cast<int>(it - kZDClassNames.begin());
}

// An unknown name, or one whose control is not of the expected type, returns the result as it was
// constructed. Plain properties come back as a value, the others as a kind and a pointer.
TDesignValue TZarnDesignLib::GetProperty(const AnsiString& name) {
  TDesignValue out;
  int index = IndexOfName(name);
  if (index < 0) return out;
  // The stored spelling replaces the caller's: "CAPTION" finds "Caption", which the exact
  // comparisons below rely on.
  const AnsiString& p = names_[static_cast<size_t>(index)];
  vcl::TControl* c = control_;
  // The pointer leads to an object that the control owns, so it must not be used after the control
  // is gone.
  auto object = [&](TDesignObject kind, void* pointer) {
    out.Object = kind;
    out.Pointer = pointer;
  };

  if (p == "Align") {
    out.IsAlignment = true;
    out.Alignment = c->Align();
    out.Value = IntVariant(c->Align());
  } else if (p == "Enabled") {
    out.Value = BoolVariant(c->Enabled());
  } else if (p == "Visible") {
    out.Value = BoolVariant(c->Visible());
  } else if (p == "Height") {
    out.Value = IntVariant(c->Height());
  } else if (p == "Left") {
    out.Value = IntVariant(c->Left());
  } else if (p == "Top") {
    out.Value = IntVariant(c->Top());
  } else if (p == "Width") {
    out.Value = IntVariant(c->Width());
  } else if (p == "Name") {
    out.Value = TextVariant(c->Name());
  } else if (p == "Caption" || p == "Text") {
    // Both names stand for the control's one text; the class's name list decides which of them a
    // script can use.
    out.Value = TextVariant(c->Caption());
  } else if (p == "Hint") {
    out.Value = TextVariant(c->Hint());
  } else if (p == "onClick") {
    out.Value = TextVariant(onClick_);
  } else if (p == "Font") {
    object(TDesignObject::Font, &c->Font());
  } else if (p == "Items") {
    if (vcl::TStrings* items = ItemsOf(c)) object(TDesignObject::Strings, items);
  } else if (p == "Glyph") {
    if (auto* b = dynamic_cast<vcl::TSpeedButton*>(c)) object(TDesignObject::Bitmap, &b->Glyph());
  } else if (p == "Bitmap") {
    if (auto* i = dynamic_cast<vcl::TImage*>(c)) object(TDesignObject::Bitmap, &i->Picture().Bitmap());
  } else if (p == "Cells") {
    if (auto* g = dynamic_cast<TZDGrid*>(c)) object(TDesignObject::Cells, &g->Cells());
  } else if (p == "WordWrap") {
    if (auto* l = dynamic_cast<vcl::TLabel*>(c)) out.Value = BoolVariant(l->WordWrap());
  } else if (p == "Checked") {
    if (auto* b = dynamic_cast<vcl::TButtonControl*>(c)) out.Value = BoolVariant(b->Checked());
  } else if (p == "ItemIndex") {
    if (auto* combo = dynamic_cast<vcl::TComboBox*>(c)) out.Value = IntVariant(combo->ItemIndex());
    if (auto* list = dynamic_cast<vcl::TListBox*>(c)) out.Value = IntVariant(list->ItemIndex());
  } else if (p == "PasswordChar") {
    if (auto* e = dynamic_cast<vcl::TEdit*>(c))
      out.Value = TextVariant(e->PasswordChar() ? AnsiString(1, e->PasswordChar()) : AnsiString());
  } else if (p == "GUID") {
    if (auto* ax = dynamic_cast<TZDActiveX*>(c)) out.Value = TextVariant(ax->GUIDText());
  } else if (p == "Interface") {
    if (auto* ax = dynamic_cast<TZDActiveX*>(c)) out.Value = ax->Interface();
  } else if (auto* s = dynamic_cast<vcl::TSpeedButton*>(c)) {
    // From here on the control's type selects the group and the name the property. A name the
    // class does not list was already turned away by the lookup.
    if (p == "AllowAllUp") out.Value = BoolVariant(s->AllowAllUp());
    if (p == "Flat") out.Value = BoolVariant(s->Flat());
    if (p == "GroupIndex") out.Value = IntVariant(s->GroupIndex());
    if (p == "Down") out.Value = BoolVariant(s->Down());
  } else if (auto* g = dynamic_cast<vcl::TDrawGrid*>(c)) {
    if (p == "ColCount") out.Value = IntVariant(g->ColCount());
    if (p == "RowCount") out.Value = IntVariant(g->RowCount());
    if (p == "FixedCols") out.Value = IntVariant(g->FixedCols());
    if (p == "FixedRows") out.Value = IntVariant(g->FixedRows());
    if (p == "Col") out.Value = IntVariant(g->Col());
    if (p == "Row") out.Value = IntVariant(g->Row());
  } else if (auto* i = dynamic_cast<vcl::TImage*>(c)) {
    if (p == "AutoSize") out.Value = BoolVariant(i->AutoSize());
    if (p == "Center") out.Value = BoolVariant(i->Center());
    if (p == "Proportional") out.Value = BoolVariant(i->Proportional());
    if (p == "Stretch") out.Value = BoolVariant(i->Stretch());
    if (p == "Transparent") out.Value = BoolVariant(i->Transparent());
  }
  return out;
}

void TZarnDesignLib::SetProperty(const AnsiString& name, const VARIANT& value) {
  int index = IndexOfName(name);
  // An unknown name is ignored, and the caller is not told.
  if (index < 0) return;
  try {
    Set(names_[static_cast<size_t>(index)], ScriptValue(value));
  } catch (const std::exception&) {
    // The property stays as far as it got; the control stays usable.
  }
}

// Expects p in the spelling stored in names_. Number, truth and alignment setters run only when
// the value converts, so an unsuitable value leaves the property as it was.
void TZarnDesignLib::Set(const AnsiString& p, const VARIANT& v) {
  vcl::TControl* c = control_;
  bool b = false;
  int32_t n = 0;
  int align = 0;

  if (p == "Align") {
    if (AlignOf(v, align)) c->SetAlign(static_cast<vcl::TAlign>(align));
  } else if (p == "Enabled") {
    if (TruthOf(v, b)) c->SetEnabled(b);
  } else if (p == "Visible") {
    if (TruthOf(v, b)) c->SetVisible(b);
  } else if (p == "Height") {
    if (IntOf(v, n)) c->SetHeight(n);
  } else if (p == "Left") {
    if (IntOf(v, n)) c->SetLeft(n);
  } else if (p == "Top") {
    if (IntOf(v, n)) c->SetTop(n);
  } else if (p == "Width") {
    if (IntOf(v, n)) c->SetWidth(n);
  } else if (p == "Name") {
    c->SetName(TextOf(v));
  } else if (p == "Caption" || p == "Text") {
    c->SetText(TextOf(v));
  } else if (p == "Hint") {
    AnsiString hint = TextOf(v);
    c->SetHint(hint);
    // An empty hint also switches the hint display off.
    c->SetShowHint(!hint.empty());
  } else if (p == "onClick") {
    onClick_ = TextOf(v);
  } else if (p == "WordWrap") {
    if (auto* l = dynamic_cast<vcl::TLabel*>(c); l && TruthOf(v, b)) l->SetWordWrap(b);
  } else if (p == "Checked") {
    if (auto* bc = dynamic_cast<vcl::TButtonControl*>(c); bc && TruthOf(v, b)) bc->SetChecked(b);
  } else if (p == "ItemIndex") {
    if (!IntOf(v, n)) return;
    if (auto* combo = dynamic_cast<vcl::TComboBox*>(c)) combo->SetItemIndex(n);
    if (auto* list = dynamic_cast<vcl::TListBox*>(c)) list->SetItemIndex(n);
  } else if (p == "PasswordChar") {
    AnsiString t = TextOf(v);
    // Only the first character counts: "ab" sets 'a'. Empty text sets the zero character, which
    // GetProperty returns as empty text again.
    if (auto* e = dynamic_cast<vcl::TEdit*>(c)) e->SetPasswordChar(t.empty() ? '\0' : t[0]);
  } else if (p == "GUID") {
    if (auto* ax = dynamic_cast<TZDActiveX*>(c); ax && IsText(v)) ax->SetGUID(TextOf(v));
  } else if (auto* s = dynamic_cast<vcl::TSpeedButton*>(c)) {
    // The group index is the one number among these properties, so it is taken out before the
    // value is read as a truth.
    if (p == "GroupIndex") {
      if (IntOf(v, n)) s->SetGroupIndex(n);
    } else if (TruthOf(v, b)) {
      if (p == "AllowAllUp") s->SetAllowAllUp(b);
      if (p == "Flat") s->SetFlat(b);
      if (p == "Down") s->SetDown(b);
    }
  } else if (auto* g = dynamic_cast<TZDGrid*>(c)) {
    if (!IntOf(v, n)) return;
    if (p == "ColCount" || p == "RowCount") {
      bool cols = p == "ColCount";
      // The limit concerns the whole grid, so the new count is multiplied by the other dimension,
      // in 64 bits: 100000 by 100000 is 10000000000, which 32 bits could not hold. The check comes
      // before either the grid or the cell store changes.
      int other = cols ? g->RowCount() : g->ColCount();
      // A form text must not make a grid that cannot be held.
      if (n > TZDGrid::kMaxCount || int64_t{n} * other > TZDGrid::kMaxCells)
        throw vcl::Exception("Too many grid cells");
      if (cols && n != g->ColCount()) {
        g->SetColCount(n);
        // The count is read back from the grid instead of reusing n, so the store has the number
        // of columns the grid settled on.
        g->Cells().SetColCount(g->ColCount());
      } else if (!cols && n != g->RowCount()) {
        g->SetRowCount(n);
        g->Cells().SetRowCount(g->RowCount());
      }
      // Painted with the next paint: a form text sets the counts of many
      // grids, and painting the whole window for each would be quadratic.
      g->Invalidate();
    }
    if (p == "FixedCols") g->SetFixedCols(n);
    if (p == "FixedRows") g->SetFixedRows(n);
    if (p == "Col") g->SetCol(n);
    if (p == "Row") g->SetRow(n);
  } else if (auto* i = dynamic_cast<vcl::TImage*>(c)) {
    if (!TruthOf(v, b)) return;
    if (p == "AutoSize") i->SetAutoSize(b);
    if (p == "Center") i->SetCenter(b);
    if (p == "Proportional") i->SetProportional(b);
    if (p == "Stretch") i->SetStretch(b);
    if (p == "Transparent") i->SetTransparent(b);
  }
  // Font, Items, Glyph, Bitmap, Cells and Interface are not set by value.
}

// Draws a filled 2 by 2 square in each corner, in the control's own coordinates: at 100 by 40 the
// lower right one spans 98,38 to 100,40.
void TZarnDesignLib::DesignHandles(vcl::TCanvas& canvas) {
  int w = control_->Width(), h = control_->Height();
  canvas.Pen().SetColor(vcl::clBlack);
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(vcl::clBlack);
  canvas.Rectangle(0, 0, 2, 2);
  canvas.Rectangle(w - 2, h - 2, w, h);
  canvas.Rectangle(w - 2, 0, w, 2);
  canvas.Rectangle(0, h - 2, 2, h);
}

// The cast goes across from the component to its TZDControl side; null or a component without that
// side gives null.
TZarnDesignLib* DesignLibOf(vcl::TComponent* component) {
  auto* zd = dynamic_cast<TZDControl*>(component);
  return zd ? &zd->DesignLib() : nullptr;
}

TZDLabel::TZDLabel(vcl::TComponent* AOwner) : TZDControlOf(AOwner) {
  SetTransparent(true);
  // With automatic sizing off, the label keeps the width and height the form gives it whatever its
  // caption.
  SetAutoSize(false);
}

void TZDLabel::Paint() {
  vcl::TLabel::Paint();
  // Drawn after the inherited painting, so the handles lie on top of the caption.
  if (DesignMode()) DesignLib().DesignHandles(Canvas());
}

TZDAX::TZDAX(vcl::TComponent* AOwner, const CLSID& clsid) : vcl::TOleControl(AOwner, clsid) {
  SetAlign(vcl::alClient);
}

TZDActiveX::TZDActiveX(vcl::TComponent* AOwner) : TZDControlOf(AOwner) {
  SetBevelOuter(vcl::bvNone);
  // The owner also becomes the parent when it can hold child windows.
  if (auto* parent = dynamic_cast<vcl::TWinControl*>(AOwner)) SetParent(parent);
}

TZDActiveX::~TZDActiveX() = default;

// A malformed GUID throws before anything changes. A class that cannot be created throws after the
// old control is gone: the panel is then empty, while clsid_ already holds the new class.
void TZDActiveX::SetGUID(const AnsiString& text) {
  auto clsid = com::ParseGuid(text);
  // The opening brace is required even if the text parses without it.
  if (!clsid || text.empty() || text.front() != '{') throw vcl::Exception("'" + text + "' is not a valid GUID");
  clsid_ = *clsid;
  progId_.clear();
  // The browser is a control class of the platform's own, there for every panel.
  web::RegisterWebBrowser();
  // The old control goes first, so nothing points at it while the new one is made.
  if (TZDAX* old = std::exchange(host_, nullptr)) old->Free();
  auto* host = vcl::NewComponent<TZDAX>(this, clsid_);
  host->SetParent(this);
  if (FAILED(host->CreateResult())) {
    // The result is read before Free destroys the object that holds it.
    HRESULT hr = host->CreateResult();
    host->Free();
    throw vcl::EOleSysError("Class not registered", hr);
  }
  // Kept only once creation has succeeded, so a failed host does not reach Interface or
  // ApplyDesignMode.
  host_ = host;
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  // The ProgID only labels the design-time placeholder, so a missing key or an unreadable value
  // leaves it empty and the control still works.
  if (reg.OpenKeyReadOnly("CLSID\\" + com::FormatGuid(clsid_) + "\\ProgID")) {
    try {
      progId_ = reg.ReadString("");
    } catch (const std::exception&) {
      progId_.clear();
    }
    reg.CloseKey();
  }
  // The new host has not seen the current mode yet, so it is applied again.
  ApplyDesignMode();
}

AnsiString TZDActiveX::GUIDText() const { return com::FormatGuid(clsid_); }

// Without a host or an automation object the variant stays empty. Otherwise a reference is added
// for the variant, apart from the host's own.
com::Variant TZDActiveX::Interface() const {
  com::Variant v;
  if (host_ && host_->OleObject()) {
    IDispatch* d = host_->OleObject();
    d->AddRef();
    SetVariantDispatch(v.get(), d);
  }
  return v;
}

void TZDActiveX::SetDesignMode(bool on) {
  TZDControl::SetDesignMode(on);
  ApplyDesignMode();
}

void TZDActiveX::ApplyDesignMode() {
  // The hosted control fills the panel, so it is hidden in design mode to let the placeholder
  // drawn by Paint show.
  if (host_) host_->SetVisible(!DesignMode());
}

void TZDActiveX::Paint() {
  vcl::TPanel::Paint();
  if (!DesignMode()) return;
  // Converted from the source's UTF-8 once, at the first paint in design mode.
  static const AnsiString placeholder = text::Utf8ToAnsi("ActiveX компонент");
  vcl::TCanvas& cv = Canvas();
  cv.Brush().SetStyle(vcl::bsSolid);
  cv.Brush().SetColor(0x7F7FFF);
  cv.Pen().SetColor(vcl::clBlack);
  cv.Rectangle(0, 0, Width(), Height());
  cv.TextOut(5, 5, placeholder);
  cv.TextOut(5, 20, progId_);
}

TZDGrid::TZDGrid(vcl::TComponent* AOwner) : TZDControlOf(AOwner), cells_(new TGridCells) {
  // The store takes over the grid's initial counts before anything can be drawn from it; later
  // changes go through Set, which updates both.
  cells_->SetRowCount(RowCount());
  cells_->SetColCount(ColCount());
  OnDrawCell = [this](vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    cells_->PaintCell(Canvas(), col, row, rect);
  };
}

TZDGrid::~TZDGrid() {
  // The drawing closure uses cells_ through this, so it is removed before the store is released.
  OnDrawCell = nullptr;
  // Released and not deleted, because the store is reference counted and others may hold it too.
  cells_->Release();
}

// The owner given here owns the new control. The index comes from the order of kZDClassNames; any
// other number, such as the -1 of an unknown class, gives null.
vcl::TControl* CreateZDControl(int classIndex, vcl::TComponent* owner) {
  switch (classIndex) {
    case 0: return vcl::NewComponent<TZDLabel>(owner);
    case 1: return vcl::NewComponent<TZDButton>(owner);
    case 2: return vcl::NewComponent<TZDComboBox>(owner);
    case 3: return vcl::NewComponent<TZDGroupBox>(owner);
    case 4: return vcl::NewComponent<TZDCheckBox>(owner);
    case 5: return vcl::NewComponent<TZDRadioButton>(owner);
    case 6: return vcl::NewComponent<TZDEdit>(owner);
    case 7: return vcl::NewComponent<TZDMemo>(owner);
    case 8: return vcl::NewComponent<TZDListBox>(owner);
    case 9: return vcl::NewComponent<TZDActiveX>(owner);
    case 10: return vcl::NewComponent<TZDSpeedButton>(owner);
    case 11: return vcl::NewComponent<TZDGrid>(owner);
    case 12: return vcl::NewComponent<TZDImage>(owner);
    default: return nullptr;
  }
}
