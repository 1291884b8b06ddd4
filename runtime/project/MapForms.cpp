#include "runtime/project/MapForms.h"

#include "runtime/project/ScriptBlocks.h"

using scriptblocks::TBlockReader;

TMapForm::TMapForm() : TStrictObject({}) {}

int64_t TMapForm::LoadFromStream(vcl::TStream& s, int64_t start) {
  return ReadBlock(s, start, scriptblocks::StreamEnd(s));
}

int64_t TMapForm::ReadBlock(vcl::TStream& s, int64_t start, int64_t limit) {
  TBlockReader block(s, start, limit);
  bool scrambled = block.Tag() == scriptblocks::kFormV2;
  if (block.Tag() != scriptblocks::kFormV1 && !scrambled) return block.Finish();
  uint32_t kind = static_cast<uint32_t>(Kind);
  if (block.U32(kind)) Kind = static_cast<int32_t>(kind);
  block.I32(Left);
  block.I32(Top);
  block.I32(Width);
  block.I32(Height);
  block.String(Name);
  block.String(Caption);
  std::string code;
  if (!block.StoredBytes(code)) return block.Finish();
  if (scrambled)
    ScrambleText(reinterpret_cast<uint8_t*>(code.data()), code.size(), TScrambleDirection::Unscramble);
  Code = TBlockReader::CutAtZero(std::move(code));
  return block.Finish();
}

TMapForms::TMapForms() : TStrictObject({}) {}

TMapForm& TMapForms::Append() {
  auto& form = forms_.emplace_back(com::MakeCom<TMapForm>());
  form->SetEventHook(eventHook_);
  form->SetOwner(host_);
  return *form;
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
  forms_.erase(forms_.begin() + index);
}

TMapForm* TMapForms::GetForm(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return forms_[static_cast<size_t>(index)].Get();
}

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
  Clear();
  TBlockReader block(s, start, limit);
  if (block.Tag() != scriptblocks::kFormList) return block.Finish();
  uint32_t count = 0;
  block.U32(count);
  for (uint32_t i = 0; i < count && block.RoomForBlock(); ++i) {
    TMapForm& form = Append();
    block.SetPosition(form.ReadBlock(s, block.Position(), block.Bound()));
  }
  return block.Finish();
}
