#pragma once
// The project's forms as data: names, texts, kind and bounds. A form becomes a
// window of the class library only when a script shows it.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"
#include "runtime/objects/ScriptObject.h"

namespace vcl {
class TComponent;
}  // namespace vcl

// What a form hands the data module: the control (or null for an HTML form),
// the form's name and the text to run.
using TFormEventHook =
    std::function<void(vcl::TComponent* control, const AnsiString& formName, const AnsiString& text)>;

class TMapForm final : public TStrictObject<TMapForm> {
 public:
  TMapForm();

  // Sets the field only; a shown window takes it at the next Show.
  void SetCaption(const AnsiString& caption) { Caption = caption; }
  void SetEventHook(TFormEventHook hook) { eventHook_ = std::move(hook); }
  const TFormEventHook& EventHook() const { return eventHook_; }
  void SetOwner(vcl::TComponent* host) { host_ = host; }
  vcl::TComponent* Host() const { return host_; }

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  AnsiString Name;
  AnsiString Caption;
  // The HTML page (kind 1), the form text (kind 2) or the label text.
  AnsiString Code;
  int32_t Width = 100;
  int32_t Height = 100;
  int32_t Left = 0;
  int32_t Top = 0;
  // 1 HTML, 2 form text, any other value plain text.
  int32_t Kind = 0;

 private:
  ~TMapForm() override = default;

  vcl::TComponent* host_ = nullptr;
  TFormEventHook eventHook_;
};

class TMapForms final : public TStrictObject<TMapForms> {
 public:
  TMapForms();

  // Index of the new form, -1 (nothing added) when the name exists.
  int Add(const AnsiString& name, int32_t kind);
  void Delete(int index);
  TMapForm* GetForm(int index) const;
  int GetCount() const { return static_cast<int>(forms_.size()); }
  int IndexOf(const AnsiString& name) const;
  TMapForm* FindByName(const AnsiString& name) const { return GetForm(IndexOf(name)); }
  // Both are kept here for forms added later and passed to every form.
  void SetEventHook(TFormEventHook hook);
  const TFormEventHook& EventHook() const { return eventHook_; }
  void SetOwner(vcl::TComponent* host);
  vcl::TComponent* Host() const { return host_; }
  void Clear() { forms_.clear(); }

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

 private:
  ~TMapForms() override = default;

  TMapForm& Append();

  std::vector<com::ComPtr<TMapForm>> forms_;
  TFormEventHook eventHook_;
  vcl::TComponent* host_ = nullptr;
};
