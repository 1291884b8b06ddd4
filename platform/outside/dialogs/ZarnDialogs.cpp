// The dialogs module: parameter dialogs drawn from a layout text, two-button
// message and input boxes, a version text and named settings. Its callers
// hand in bare buffers, so every write is capped by the size they are known
// to have (ZarnDialogsApi.h) and, inside a data buffer, by the next field.
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/outside/dialogs/LayoutText.h"
#include "platform/outside/dialogs/ZarnDialogsApi.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Registry.h"

// C linkage keeps the exported names unmangled for lookup by name, and default visibility keeps
// them exported when the module is built with hidden symbols.
#define ZARN_EXPORT extern "C" __attribute__((visibility("default")))

namespace zarndialogs {
namespace {
using namespace vcl;

// A null text from a caller counts as an empty one, since building a string from null is
// undefined.
AnsiString Text(const char* s) { return s ? AnsiString(s) : AnsiString(); }

// At most size - 1 bytes and a NUL.
void CopyOut(char* buffer, size_t size, const AnsiString& s) {
  if (!buffer || size == 0) return;
  // With a size of 5, "abcdef" is stored as "abcd" and a NUL.
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

// The text at the start of a field, read no further than the field.
AnsiString CopyIn(const char* buffer, size_t size) {
  if (!buffer || size == 0) return {};
  // Stopping at size - 1 bounds the read when no terminator is there, and leaves a text that fits
  // back into the same field with its NUL.
  return AnsiString(buffer, ::strnlen(buffer, size - 1));
}

// The picture beside a box's text: a warning triangle or a question mark.
class TDialogIcon : public TGraphicControl {
 public:
  TDialogIcon(TComponent* owner, AnsiString name) : TGraphicControl(owner), name_(std::move(name)) {}

 protected:
  // Any name but ICONWARNING is drawn as the question mark; Box creates the icon only after
  // HasIcon has accepted the name.
  void Paint() override {
    TCanvas& c = Canvas();
    bool warning = text::AnsiSameText(name_, "ICONWARNING");
    c.Pen().SetColor(clBlack);
    // TColor holds blue, green and red from the high byte down, so 0x00FFFF is yellow and 0xC08000
    // a blue.
    c.Brush().SetColor(warning ? TColor(0x00FFFF) : TColor(0xC08000));
    if (warning) {
      TPoint tri[] = {{16, 1}, {31, 30}, {1, 30}};
      c.Polygon(tri);
    } else {
      c.Ellipse(1, 1, 31, 31);
    }
    // A clear brush keeps the sign from painting a filled box over the shape behind it.
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(warning ? clBlack : clWhite);
    c.Font().SetSize(12);
    c.TextOut(12, 8, warning ? "!" : "?");
  }

 private:
  AnsiString name_;
};

bool HasIcon(const AnsiString& icon) {
  return text::AnsiSameText(icon, "ICONWARNING") || text::AnsiSameText(icon, "ICONQUESTION");
}

// The form has no owner, so the returned pointer alone decides its lifetime. Very small or
// negative sizes are raised to 60 by 40.
std::unique_ptr<TForm> NewDialog(const AnsiString& caption, int width, int height) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  form->SetFormStyle(fsStayOnTop);
  form->SetCaption(caption);
  form->SetBounds(0, 0, std::max(width, 60), std::max(height, 40));
  return form;
}

// Runs the dialog; a button's own result, else the form's (2 for its close box).
int32_t RunDialog(TForm& form, const int32_t* clicked) {
  TModalResult r = form.ShowModal();
  // INT32_MIN marks that no button was pressed, which lets buttons carry 0 or -1 as real results.
  return *clicked != INT32_MIN ? *clicked : r;
}

// The result travels through clicked, and mrOk serves only to end the modal loop: a result of 0
// used as the modal result would leave the form open. The pointer must stay valid until ShowModal
// returns, so both callers keep the variable on their stack across RunDialog.
TButton* AddButton(TForm& form, const AnsiString& caption, int32_t result, int32_t* clicked, TRect bounds) {
  auto* b = NewComponent<TButton>(&form);
  b->SetCaption(caption);
  b->SetBoundsRect(bounds);
  b->SetParent(&form);
  TForm* f = &form;
  b->OnClick = [f, result, clicked](TObject*) {
    *clicked = result;
    f->SetModalResult(mrOk);
  };
  return b;
}

// A zero size in the layout means "not given". The width then stays as it was, which is why
// callers set 120 first, and the height falls back to defaultHeight.
void SetGeometry(TControl& c, const TLayoutItem& item, int defaultHeight) {
  c.SetBounds(item.X, item.Y, item.Width ? item.Width : c.Width(), item.Height ? item.Height : defaultHeight);
}

// A layout that does not parse returns -1 before any window is made. Otherwise the fields are
// filled from data, the dialog runs, and the fields are stored back however it was closed, so only
// the return value tells the outcome. With null data the dialog still runs, but nothing is loaded
// or stored.
int32_t ParamDialog(const AnsiString& caption, const AnsiString& layout, char* data, int width, int height) {
  std::vector<TLayoutItem> items;
  if (!ParseLayout(layout, items)) return -1;
  auto form = NewDialog(caption, width, height);
  int32_t clicked = INT32_MIN;
  bool firstButton = true;
  // Pairs each input control with the index of its layout item, so the store step can find the
  // offset and span again.
  std::vector<std::pair<size_t, TControl*>> fields;
  for (size_t i = 0; i < items.size(); ++i) {
    const TLayoutItem& item = items[i];
    switch (item.Kind) {
      case TLayoutKind::OkButton: {
        TButton* b = AddButton(*form, item.Text, item.Result, &clicked,
                               {item.X, item.Y, item.X + item.Width, item.Y + item.Height});
        // The first button in layout order is the one that Enter presses.
        if (firstButton) b->SetDefault(true);
        firstButton = false;
        break;
      }
      case TLayoutKind::Label:
      case TLayoutKind::LabelEx: {
        auto* l = NewComponent<TLabel>(form.get());
        if (item.Kind == TLayoutKind::LabelEx) {
          if (!item.FontName.empty()) l->Font().SetName(item.FontName);
          if (item.FontSize > 0) l->Font().SetSize(item.FontSize);
        }
        l->SetCaption(item.Text);
        // The label sizes itself unless both dimensions are given; only then is the fixed
        // rectangle applied below.
        l->SetAutoSize(item.Width == 0 || item.Height == 0);
        l->SetLeft(item.X);
        l->SetTop(item.Y);
        if (!l->AutoSize()) l->SetBounds(item.X, item.Y, item.Width, item.Height);
        l->SetParent(form.get());
        break;
      }
      case TLayoutKind::Edit: {
        auto* e = NewComponent<TEdit>(form.get());
        // The span ends where the next field starts: edits at offsets 0 and 32 give the first one
        // 32 bytes, that is 31 characters and a NUL. The last edit gets 256.
        int span = FieldSpan(items, i);
        e->SetMaxLength(span - 1);
        e->SetWidth(120);
        SetGeometry(*e, item, 21);
        if (data) e->SetText(CopyIn(data + item.Offset, span));
        e->SetParent(form.get());
        fields.emplace_back(i, e);
        break;
      }
      case TLayoutKind::ComboBox: {
        auto* c = NewComponent<TComboBox>(form.get());
        c->SetStyle(csDropDownList);
        for (const auto& s : item.Items) c->Items().Add(s);
        c->SetWidth(120);
        SetGeometry(*c, item, 21);
        if (data) {
          int32_t index = 0;
          // Copied bytewise because the layout may place the index at an unaligned offset.
          std::memcpy(&index, data + item.Offset, sizeof index);
          // An index outside the list is not applied: with three items, a stored 7 selects
          // nothing.
          if (index >= 0 && index < c->Items().Count()) c->SetItemIndex(index);
        }
        c->SetParent(form.get());
        fields.emplace_back(i, c);
        break;
      }
    }
  }
  int32_t result = RunDialog(*form, &clicked);
  if (!data) return result;
  for (auto [i, control] : fields) {
    const TLayoutItem& item = items[i];
    if (item.Kind == TLayoutKind::Edit) {
      CopyOut(data + item.Offset, FieldSpan(items, i), control->Text());
      continue;
    }
    // The cast holds because only edits and combo boxes are added to fields, and edits were
    // handled above.
    int32_t index = static_cast<TComboBox*>(control)->ItemIndex();
    // No pick leaves the index that was there.
    if (index >= 0) std::memcpy(data + item.Offset, &index, sizeof index);
  }
  return result;
}

// The message box and the input box share one face; edit is set for the latter.
int32_t Box(const AnsiString& caption, const AnsiString& message, const AnsiString& button1,
            const AnsiString& button2, uint32_t textColor, uint32_t backColor, const AnsiString& icon,
            char* input) {
  const int width = 320;
  // The icon covers 12 to 44 across, so text beside it starts at 56; without an icon it starts at
  // the margin.
  int textLeft = HasIcon(icon) ? 56 : 12;
  auto form = NewDialog(caption, width, input ? 170 : 140);
  form->SetColor(static_cast<TColor>(backColor));
  if (HasIcon(icon)) {
    auto* i = NewComponent<TDialogIcon>(form.get(), icon);
    i->SetBounds(12, 12, 32, 32);
    i->SetParent(form.get());
  }
  auto* l = NewComponent<TLabel>(form.get());
  l->SetAutoSize(false);
  l->SetWordWrap(true);
  l->SetBounds(textLeft, 12, width - textLeft - 20, 44);
  l->Font().SetColor(static_cast<TColor>(textColor));
  l->SetCaption(message);
  l->SetParent(form.get());
  TEdit* edit = nullptr;
  int buttonsTop = 64;
  if (input) {
    edit = NewComponent<TEdit>(form.get());
    // One byte is left for the NUL. The caller's buffer must hold kInputSize bytes, as that much
    // may be written back.
    edit->SetMaxLength(kInputSize - 1);
    edit->SetBounds(12, 60, width - 36, 21);
    edit->SetText(CopyIn(input, kInputSize));
    edit->SetParent(form.get());
    buttonsTop = 94;
  }
  int32_t clicked = INT32_MIN;
  // At a width of 320 the buttons span 48 to 148 and 162 to 262, a near-centred pair.
  TButton* first = AddButton(*form, button1, 1, &clicked, {width / 2 - 112, buttonsTop, width / 2 - 12, buttonsTop + 25});
  first->SetDefault(true);
  TButton* second = AddButton(*form, button2, 2, &clicked, {width / 2 + 2, buttonsTop, width / 2 + 102, buttonsTop + 25});
  // Escape presses the second button and so returns 2, the same as the close box.
  second->SetCancel(true);
  // Typing goes straight into the edit, while Enter still reaches the default button.
  if (edit) form->SetActiveControl(edit);
  int32_t result = RunDialog(*form, &clicked);
  if (edit) CopyOut(input, kInputSize, edit->Text());
  return result;
}

// Settings live in the user's registry, one key per section.
AnsiString SettingKey(const AnsiString& section) { return "\\Software\\zarn\\zarndialogs\\" + section; }

// The failure value takes the callable's return type, so both paths give the caller the same type.
// As the function is noexcept, an exception that got past the handler would end the process.
template <class F>
auto Guarded(F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {  // nothing may unwind into a caller of the module
    return failure;
  }
}
}  // namespace
}  // namespace zarndialogs

using namespace zarndialogs;

ZARN_EXPORT int32_t _ParamDialog(const char* caption, const char* layout, void* data, int32_t width,
                                 int32_t height) {
  return Guarded([&] { return ParamDialog(Text(caption), Text(layout), static_cast<char*>(data), width, height); },
                 -1);
}

ZARN_EXPORT int32_t _ZarnDlgBox1(const char* caption, const char* text, const char* button1, const char* button2,
                                 uint32_t textColor, uint32_t backColor, const char* icon) {
  return Guarded(
      [&] {
        return Box(Text(caption), Text(text), Text(button1), Text(button2), textColor, backColor, Text(icon),
                   nullptr);
      },
      -1);
}

ZARN_EXPORT int32_t _ZarnDlgInBox1(const char* caption, const char* text, const char* button1,
                                   const char* button2, uint32_t textColor, uint32_t backColor, const char* icon,
                                   char* buffer) {
  char scratch[kInputSize] = {};
  // Box shows the input line only for a non-null pointer, so a null buffer is replaced by scratch
  // space and the typed text is dropped.
  if (!buffer) buffer = scratch;
  return Guarded(
      [&] {
        return Box(Text(caption), Text(text), Text(button1), Text(button2), textColor, backColor, Text(icon),
                   buffer);
      },
      -1);
}

ZARN_EXPORT void _zarndialogsdllinfo(char* buffer) {
  CopyOut(buffer, kInfoSize, "zarndialogs 1.0 (Nuvo, Linux)");
}

ZARN_EXPORT void _SetSettingParamValue(const char* section, const char* name, const char* value) {
  Guarded(
      [&] {
        win::TRegistry reg(win::HKEY_CURRENT_USER);
        // Passing true creates a missing section key. If the key cannot be opened, nothing is
        // written and the caller is not told.
        if (reg.OpenKey(SettingKey(Text(section)), true)) reg.WriteString(Text(name), Text(value));
        // Guarded needs a value to return; this one is ignored.
        return 0;
      },
      0);
}

ZARN_EXPORT void _GetSettingParamValue(const char* section, const char* name, char* buffer) {
  AnsiString value = Guarded(
      [&] {
        win::TRegistry reg(win::HKEY_CURRENT_USER);
        // Opening read-only means that looking up a setting does not create its section.
        if (!reg.OpenKeyReadOnly(SettingKey(Text(section)))) return AnsiString();
        return reg.ReadString(Text(name));
      },
      AnsiString());
  // Done after the guarded part, so a non-null buffer ends up terminated even when the lookup
  // fails. A missing section or an exception reads as an empty text.
  CopyOut(buffer, kSettingSize, value);
}
