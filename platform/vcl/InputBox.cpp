#include "platform/vcl/InputBox.h"

#include <algorithm>
#include <cstdio>

#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace vcl {

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, const TInputBoxPlace& place) {
  if (!HasModalFormHandler() && !DisplayBackend()) {
    // Nobody to type: the default button takes the default text.
    std::fprintf(stderr, "[inputbox] %s: %s -> OK \"%s\" (no display)\n", caption.c_str(), prompt.c_str(),
                 value.c_str());
    return true;
  }
  constexpr int kMargin = 8, kButtonW = 75, kButtonH = 23, kPromptW = 260, kClientW = 360;
  TForm form(nullptr);
  form.SetName(kInputBoxForm);
  form.SetBorderStyle(bsDialog);
  form.SetBorderIcons({biSystemMenu});
  form.SetFormStyle(fsStayOnTop);
  form.SetCaption(caption);

  auto* label = NewComponent<TLabel>(&form);
  label->SetName(kInputBoxPrompt);
  label->SetParent(&form);
  label->SetWordWrap(true);
  label->SetBounds(kMargin, kMargin, kPromptW, 13);
  label->SetCaption(prompt);
  label->SetWidth(kPromptW);

  auto* ok = NewComponent<TButton>(&form);
  ok->SetName(kInputBoxOK);
  ok->SetParent(&form);
  ok->SetBounds(kClientW - kMargin - kButtonW, kMargin, kButtonW, kButtonH);
  ok->SetCaption(text::Utf8ToAnsi("ОК"));
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);

  auto* cancel = NewComponent<TButton>(&form);
  cancel->SetName(kInputBoxCancel);
  cancel->SetParent(&form);
  cancel->SetBounds(kClientW - kMargin - kButtonW, kMargin + kButtonH + 6, kButtonW, kButtonH);
  cancel->SetCaption(text::Utf8ToAnsi("Отмена"));
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);

  auto* edit = NewComponent<TEdit>(&form);
  edit->SetName(kInputBoxEdit);
  edit->SetParent(&form);
  int editTop = std::max(label->Top() + label->Height(), cancel->Top() + kButtonH) + 2 * kMargin;
  edit->SetBounds(kMargin, editTop, kClientW - 2 * kMargin, 21);
  edit->SetText(value);
  edit->SelectAll();

  form.SetClientWidth(kClientW);
  form.SetClientHeight(editTop + 21 + 2 * kMargin);
  form.SetPosition(poDesigned);
  int left = place.Left ? *place.Left : (Screen()->Width() - form.Width()) / 2;
  int top = place.Top ? *place.Top : (Screen()->Height() - form.Height()) / 3;
  form.SetLeft(std::max(0, left));
  form.SetTop(std::max(0, top));
  form.SetActiveControl(edit);

  if (form.ShowModal() != mrOk) return false;
  value = edit->Text();
  return true;
}

AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue) {
  AnsiString value = defaultValue;
  return InputQuery(caption, prompt, value) ? value : defaultValue;
}

}  // namespace vcl
