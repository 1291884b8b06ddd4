#pragma once
// The project's forms as data: names, texts, kind and bounds. A form becomes a
// window of the class library only when a script shows it.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"
#include "runtime/objects/ScriptObject.h"

namespace vcl {
class TComponent;
class TForm;
class TLabel;
class TObject;
class TOleControl;
}  // namespace vcl

// What a form hands the data module: the control (or null for an HTML form),
// the form's name and the text to run.
using TFormEventHook =
    std::function<void(vcl::TComponent* control, const AnsiString& formName, const AnsiString& text)>;
// Where a form reports what went wrong while it was built (a form text the
// parser stopped in): the form's name and the parser's text.
using TFormErrorHook = std::function<void(const AnsiString& formName, const AnsiString& text)>;

class TMapForm final : public TStrictObject<TMapForm> {
 public:
  TMapForm();

  // Sets the field only; a shown window takes it at the next Show.
  void SetCaption(const AnsiString& caption) { Caption = caption; }
  void SetEventHook(TFormEventHook hook) { eventHook_ = std::move(hook); }
  const TFormEventHook& EventHook() const { return eventHook_; }
  void SetErrorHook(TFormErrorHook hook) { errorHook_ = std::move(hook); }
  void SetOwner(vcl::TComponent* host) { host_ = host; }
  vcl::TComponent* Host() const { return host_; }

  // The window of the class library, built from the texts.
  void CreateForm();
  // Keeps the window's bounds in the fields and frees it (once the event
  // being handled has returned, when one of its controls raised it).
  void FreeForm();
  // Modes 1 to 9 (see the face); any other builds and sets up only.
  void Show(int mode, bool rebuild);
  void Hide();
  // Negative width or height keeps it; both left and top negative centre
  // the form on the screen.
  void SetBounds(int left, int top, int width, int height);
  void SetCode(const AnsiString& text);
  bool GetVisible() const;
  void SetVisible(bool visible);
  // Form-text forms only; both build the window first when there is none.
  vcl::TComponent* GetObject(int index);
  vcl::TComponent* FindObject(const AnsiString& name);
  vcl::TForm* Window() const { return window_; }

  // The browser's BeforeNavigate2: answers whether to cancel. Only the blank
  // page itself loads; an address that starts with "about:blank" calls the
  // script with what follows.
  bool BeforeNavigate(const AnsiString& url);
  // A control of a form-text form was clicked.
  void ControlClick(vcl::TObject* Sender);

  // Out of its list: every member of the face answers null from now on.
  bool Detached() const { return detached_; }
  void Detach();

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
  ~TMapForm() override;
  static const Member kMembers[];

  void Resized();
  void ConnectBrowser();
  void DisconnectBrowser();
  void WriteBrowserPage();
  HRESULT CaptionMember(TCallContext& call);
  HRESULT CodeMember(TCallContext& call);
  HRESULT NameMember(TCallContext& call);
  HRESULT ObjectsMember(TCallContext& call);
  HRESULT TypeMember(TCallContext& call);
  HRESULT VisibleMember(TCallContext& call);
  HRESULT HideMember(TCallContext& call);
  HRESULT SetBoundsMember(TCallContext& call);
  HRESULT ShowMember(TCallContext& call);
  HRESULT ShowContextMember(TCallContext& call);
  HRESULT UnknownMember(TCallContext& call) override;
  HRESULT DoInvoke(TCallContext& call) override;

  vcl::TComponent* host_ = nullptr;
  TFormEventHook eventHook_;
  TFormErrorHook errorHook_;
  vcl::TForm* window_ = nullptr;
  vcl::TOleControl* browser_ = nullptr;
  // Hears the browser's BeforeNavigate2; advised while the window lives.
  com::ComPtr<IDispatch> browserSink_;
  com::ComPtr<IConnectionPoint> browserEvents_;
  DWORD browserCookie_ = 0;
  vcl::TLabel* label_ = nullptr;
  // Windows freed while their modal loop ran; each goes when its ShowModal returns.
  std::vector<vcl::TForm*> modalOrphans_;
  // The script or the user placed the form: a new window keeps that place.
  bool placed_ = false;
  bool detached_ = false;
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
  void SetErrorHook(TFormErrorHook hook);
  void Clear();

  int64_t LoadFromStream(vcl::TStream& s, int64_t start);
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

 private:
  ~TMapForms() override;
  static const Member kMembers[];

  TMapForm& Append();
  HRESULT CountMember(TCallContext& call);
  HRESULT AddMember(TCallContext& call);
  HRESULT DeleteMember(TCallContext& call);
  HRESULT FormMember(TCallContext& call);

  std::vector<com::ComPtr<TMapForm>> forms_;
  TFormEventHook eventHook_;
  TFormErrorHook errorHook_;
  vcl::TComponent* host_ = nullptr;
};
