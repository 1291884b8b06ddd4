/*
 * Gives scripts a project's forms and the list that holds them, and loads both from tagged blocks
 * in a stream. The list keeps one reference to each form and passes its hooks and owner to the
 * forms. A form that leaves the list is detached, and from then on answers a script's calls with
 * null even if the script still holds it. Loading runs from the list block down to one nested
 * block for each form.
 */
#include "runtime/project/MapForms.h"

#include "runtime/forms/FormControls.h"
#include "runtime/forms/FormObject.h"
#include "runtime/project/ScriptBlocks.h"

using scriptblocks::TBlockReader;

namespace {
// An existing object as a result, with the reference the caller owns; null without one.
void SetObjectResult(VARIANT* result, IDispatch* object) {
  // Without a result to fill, no reference may be added, as nobody would release it.
  if (!result) return;
  if (!object) {
    ClearVariant(result);
    return;
  }
  object->AddRef();
  SetVariantDispatch(result, object);
}

// An argument given as an index or as a name: the integer first, then a string.
struct TIndexOrName {
  bool IsIndex = false;
  int32_t Index = -1;
  AnsiString Name;
};

// A number counts as an index even with a fraction, so 1.9 means 1, while the string "1" is a
// name. Anything that is neither makes the caller report a type mismatch.
bool ReadIndexOrName(const TCallContext& call, UINT i, TIndexOrName& out) {
  if (call.Int(i, out.Index)) {
    out.IsIndex = true;
    return true;
  }
  if (!call.IsString(i)) return false;
  out.Name = call.Text(i);
  return true;
}
}  // namespace

// --- TMapForm face ----------------------------------------------------------

const TMapForm::Member TMapForm::kMembers[] = {
    {"Caption", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, -1, &TMapForm::CaptionMember},
    {"Code", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, -1, &TMapForm::CodeMember},
    {"Name", DISPATCH_PROPERTYGET, 0, &TMapForm::NameMember},
    {"Objects", DISPATCH_PROPERTYGET, 1, &TMapForm::ObjectsMember},
    {"Type", DISPATCH_PROPERTYGET, 0, &TMapForm::TypeMember},
    {"Visible", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, -1, &TMapForm::VisibleMember},
    {"Hide", DISPATCH_METHOD, 0, &TMapForm::HideMember},
    {"SetBounds", DISPATCH_METHOD, 4, &TMapForm::SetBoundsMember},
    {"Show", DISPATCH_METHOD, -1, &TMapForm::ShowMember},
    {"ShowContext", DISPATCH_METHOD, -1, &TMapForm::ShowContextMember},
};

// A member's DISPID is its place in the table, counted from 1: Caption is 1, Hide 7 and
// ShowContext 10. Moving a row changes the numbers.
TMapForm::TMapForm() : TStrictObject(kMembers) {}

HRESULT TMapForm::UnknownMember(TCallContext& call) {
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TMapForm::DoInvoke(TCallContext& call) {
  // A form deleted from its list is gone for the scripts that still hold it.
  if (detached_) return UnknownMember(call);
  return TStrictObject::DoInvoke(call);
}

namespace {
// get with no argument, put with one string; writes through set.
template <class Set>
HRESULT TextProperty(TCallContext& call, const AnsiString& value, Set set) {
  // The table leaves the count to this function because it differs by call kind: one argument for
  // a put, none for a get.
  if (call.Flags & DISPATCH_PROPERTYPUT) {
    if (call.Count() != 1) return call.BadParamCount();
    if (!call.IsString(0)) return call.TypeMismatch();
    set(call.Text(0));
    return S_OK;
  }
  if (call.Count() != 0) return call.BadParamCount();
  SetVariantString(call.Result, value);
  return S_OK;
}
}  // namespace

HRESULT TMapForm::CaptionMember(TCallContext& call) {
  return TextProperty(call, Caption, [this](const AnsiString& t) { SetCaption(t); });
}

HRESULT TMapForm::CodeMember(TCallContext& call) {
  return TextProperty(call, Code, [this](const AnsiString& t) { SetCode(t); });
}

HRESULT TMapForm::NameMember(TCallContext& call) {
  SetVariantString(call.Result, Name);
  return S_OK;
}

HRESULT TMapForm::ObjectsMember(TCallContext& call) {
  TIndexOrName which;
  if (!ReadIndexOrName(call, 0, which)) return call.TypeMismatch();
  // A name or index without an object and a component without a design library end alike: VT_NULL
  // and S_OK.
  vcl::TComponent* found = which.IsIndex ? GetObject(which.Index) : FindObject(which.Name);
  TZarnDesignLib* lib = found ? DesignLibOf(found) : nullptr;
  if (!lib) {
    ClearVariant(call.Result);
    return S_OK;
  }
  // Each call makes a new wrapper around the same design library, so two results for one object
  // are different IDispatch pointers. Detach hands the wrapper's reference to the result.
  if (call.Result) SetVariantDispatch(call.Result, com::MakeCom<TFormObject>(lib).Detach());
  return S_OK;
}

HRESULT TMapForm::TypeMember(TCallContext& call) {
  SetVariantInt(call.Result, Kind);
  return S_OK;
}

HRESULT TMapForm::VisibleMember(TCallContext& call) {
  if (call.Flags & DISPATCH_PROPERTYPUT) {
    if (call.Count() != 1) return call.BadParamCount();
    // Only a truth value itself: an integer is refused.
    if (ScriptValue(call.Arg(0)).vt != VT_BOOL) return call.TypeMismatch();
    SetVisible(ScriptValue(call.Arg(0)).boolVal != 0);
    return S_OK;
  }
  if (call.Count() != 0) return call.BadParamCount();
  SetVariantBool(call.Result, GetVisible());
  return S_OK;
}

HRESULT TMapForm::HideMember(TCallContext& call) {
  Hide();
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TMapForm::SetBoundsMember(TCallContext& call) {
  int32_t v[4] = {};
  // All four numbers are read before the form is touched, so a bad one leaves the old bounds.
  for (UINT i = 0; i < 4; ++i)
    if (!call.Int(i, v[i])) return call.TypeMismatch();
  SetBounds(v[0], v[1], v[2], v[3]);
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TMapForm::ShowMember(TCallContext& call) {
  if (call.Count() < 1 || call.Count() > 2) return call.BadParamCount();
  int32_t mode = 0;
  bool rebuild = true;
  if (!call.Int(0, mode)) return call.TypeMismatch();
  // The second argument may be left out and then counts as true.
  if (call.Count() == 2 && !call.Bool(1, rebuild)) return call.TypeMismatch();
  ClearVariant(call.Result);
  com::ComPtr<TMapForm> self(this);  // a modal form's events may delete it
  Show(mode, rebuild);
  return S_OK;
}

HRESULT TMapForm::ShowContextMember(TCallContext& call) {
  if (call.Count() > 1) return call.BadParamCount();
  bool rebuild = true;
  if (call.Count() == 1 && !call.Bool(0, rebuild)) return call.TypeMismatch();
  ClearVariant(call.Result);
  com::ComPtr<TMapForm> self(this);
  // The same as Show with the mode fixed at 5, which leaves rebuild as the only argument.
  Show(5, rebuild);
  return S_OK;
}

// A form read by itself may use the stream up to its end; one inside a list is held to the list's
// block.
int64_t TMapForm::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

// Reads the fields in stored order, so the calls below must keep their sequence. Returns the
// position where the caller goes on. A block with neither form tag changes nothing in the form.
int64_t TMapForm::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  TBlockReader block(s, start, limit);
  bool scrambled = block.Tag() == scriptblocks::kFormV2;
  if (block.Tag() != scriptblocks::kFormV1 && !scrambled) return block.Finish();
  uint32_t kind = static_cast<uint32_t>(Kind);
  // Kind is replaced only when the number could be read.
  if (block.U32(kind)) Kind = static_cast<int32_t>(kind);
  block.I32(Left);
  block.I32(Top);
  block.I32(Width);
  block.I32(Height);
  block.String(Name);
  block.String(Caption);
  std::string code;
  // Without the code bytes, Code keeps its old text, but the fields read before it stay changed.
  if (!block.StoredBytes(code)) return block.Finish();
  if (scrambled)
    ScrambleText(reinterpret_cast<uint8_t*>(code.data()), code.size(), TScrambleDirection::Unscramble);
  // The cut at the first zero comes after unscrambling, because a zero among scrambled bytes says
  // nothing about where the text ends.
  Code = TBlockReader::CutAtZero(std::move(code));
  return block.Finish();
}

// --- TMapForms ---------------------------------------------------------------

const TMapForms::Member TMapForms::kMembers[] = {
    {"Count", 0, 0, &TMapForms::CountMember},
    {"Add", 0, 2, &TMapForms::AddMember},
    {"Delete", DISPATCH_METHOD, 1, &TMapForms::DeleteMember},
    {"Form", DISPATCH_PROPERTYGET, 1, &TMapForms::FormMember},
};

TMapForms::TMapForms() : TStrictObject(kMembers) {}

// Scripts may hold forms longer than the list lives, so these are detached and not just released.
TMapForms::~TMapForms() { Clear(); }

// Every new form, added or loaded, comes through here and so gets the current hooks and owner. The
// caller fills in the name and kind.
TMapForm& TMapForms::Append() {
  auto& form = forms_.emplace_back(com::MakeCom<TMapForm>());
  form->SetEventHook(eventHook_);
  form->SetErrorHook(errorHook_);
  form->SetOwner(host_);
  return *form;
}

void TMapForms::Clear() {
  std::vector<com::ComPtr<TMapForm>> gone;
  // The swap empties the list before a form is detached, so code that runs during Detach cannot
  // meet a half-cleared list.
  gone.swap(forms_);
  for (auto& form : gone) form->Detach();
}

void TMapForms::SetErrorHook(TFormErrorHook hook) {
  errorHook_ = std::move(hook);
  // The stored hook serves forms appended later; this loop reaches those already in the list.
  for (auto& form : forms_) form->SetErrorHook(errorHook_);
}

HRESULT TMapForms::CountMember(TCallContext& call) {
  SetVariantInt(call.Result, GetCount());
  return S_OK;
}

HRESULT TMapForms::AddMember(TCallContext& call) {
  int32_t kind = 0;
  if (!call.IsString(0) || !call.Int(1, kind)) return call.TypeMismatch();
  // The script gets the new form's index, or -1 when the name is taken.
  SetVariantInt(call.Result, Add(call.Text(0), kind));
  return S_OK;
}

HRESULT TMapForms::DeleteMember(TCallContext& call) {
  int32_t index = 0;
  if (!call.Int(0, index)) return call.TypeMismatch();
  // An index out of range is ignored, and the script cannot tell it from a deletion.
  Delete(index);
  ClearVariant(call.Result);
  return S_OK;
}

HRESULT TMapForms::FormMember(TCallContext& call) {
  TIndexOrName which;
  if (!ReadIndexOrName(call, 0, which)) return call.TypeMismatch();
  // The list keeps its own reference, so the result needs another; a form that is not found gives
  // VT_NULL.
  SetObjectResult(call.Result, which.IsIndex ? GetForm(which.Index) : FindByName(which.Name));
  return S_OK;
}

int TMapForms::Add(const AnsiString& name, int32_t kind) {
  if (IndexOf(name) >= 0) return -1;
  TMapForm& form = Append();
  form.Name = name;
  form.Kind = kind;
  return GetCount() - 1;
}

void TMapForms::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  // This reference keeps the form alive between leaving the list and being detached. Later forms
  // move down: after deleting 1 of 0, 1 and 2, the old 2 is 1.
  com::ComPtr<TMapForm> gone = forms_[static_cast<size_t>(index)];
  forms_.erase(forms_.begin() + index);
  gone->Detach();
}

// The pointer comes without a reference, so a caller that keeps it must add one.
TMapForm* TMapForms::GetForm(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return forms_[static_cast<size_t>(index)].Get();
}

// The first match wins. Add refuses a name already in the list, but ReadBlock does not compare
// names.
int TMapForms::IndexOf(const AnsiString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (forms_[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

void TMapForms::SetEventHook(TFormEventHook hook) {
  eventHook_ = std::move(hook);
  for (auto& form : forms_) form->SetEventHook(eventHook_);
}

void TMapForms::SetOwner(vcl::TComponent* host) {
  host_ = host;
  for (auto& form : forms_) form->SetOwner(host_);
}

int64_t TMapForms::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapForms::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  // Clearing comes before the tag test, so a block that is not a form list leaves the list empty.
  Clear();
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kFormList) return block.Finish();
  uint32_t count = 0;
  block.U32(count);
  // The count comes from the stream and is not relied on alone: the loop also ends when the block
  // has no room for another form.
  for (uint32_t i = 0; i < count && block.RoomForBlock(); ++i) {
    TMapForm& form = Append();
    // The form reads within this block's bound, and the position it returns is where the next form
    // starts. A form whose tag is unknown still keeps its place in the list, with its initial
    // values.
    block.SetPosition(form.ReadBlock(s, block.Position(), block.Bound()));
  }
  return block.Finish();
}
