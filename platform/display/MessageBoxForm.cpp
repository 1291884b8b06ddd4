/*
 * Builds a dialog form for one request, runs it modally and turns its modal result into the id of
 * a button. The flags choose the buttons and the text is split into lines; both are measured
 * first, because the size of the client area decides where the labels and buttons go. The form
 * lives only for the duration of the call.
 */
#include "platform/display/MessageBoxForm.h"

#include <algorithm>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace display {
using namespace vcl;

namespace {
struct ButtonKind {
  int id;
  const char* utf8;
};

// The order is the order on screen from left to right, and the default button's index counts in
// it. An unknown type gets a lone OK, so the list is never empty.
std::vector<ButtonKind> ButtonsOf(UINT flags) {
  const ButtonKind ok{IDOK, "ОК"}, cancel{IDCANCEL, "Отмена"}, abort{IDABORT, "Прервать"},
      retry{IDRETRY, "Повторить"}, ignore{IDIGNORE, "Пропустить"}, yes{IDYES, "Да"}, no{IDNO, "Нет"};
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
  }
}

// Breaks at CR, LF or the pair CR LF, which counts once. Empty lines are kept: "a\r\n\r\nb" gives
// "a", "" and "b", and an empty text gives one empty line.
std::vector<AnsiString> Lines(const AnsiString& text) {
  std::vector<AnsiString> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.emplace_back();
    } else {
      out.back() += text[i];
    }
  }
  return out;
}
}  // namespace

int ShowMessageBoxForm(const win::TMessageBoxRequest& box) {
  constexpr int kMargin = 16, kButtonW = 75, kButtonH = 23, kGap = 8;
  std::vector<ButtonKind> kinds = ButtonsOf(box.Flags);
  TForm form(nullptr);
  form.SetBorderStyle(bsDialog);
  form.SetBorderIcons({biSystemMenu});
  form.SetPosition(poScreenCenter);
  form.SetFormStyle(fsStayOnTop);
  form.SetCaption(box.Caption);

  // The text, a line a label, sized to what it holds (never wider than the screen).
  std::vector<AnsiString> lines = Lines(box.Text);
  int textW = 0, lineH = MeasureText(form.Font(), "Wg").cy;
  for (const AnsiString& l : lines) textW = std::max(textW, MeasureText(form.Font(), l).cx);
  // No gap follows the last button: three take 3 * 83 - 8 = 241 pixels.
  int buttonsW = static_cast<int>(kinds.size()) * (kButtonW + kGap) - kGap;
  int clientW = std::min(std::max({textW, buttonsW, 120}) + 2 * kMargin, std::max(200, Screen()->Width() - 40));
  // However low the screen, room for one line remains.
  int textH = std::min(static_cast<int>(lines.size()) * lineH, std::max(lineH, Screen()->Height() - 120));
  form.SetClientWidth(clientW);
  form.SetClientHeight(kMargin + textH + kMargin + kButtonH + kMargin);
  int y = kMargin;
  for (const AnsiString& l : lines) {
    // Only lines that fit whole into the capped height get a label, so the text never runs into
    // the buttons.
    if (y + lineH > kMargin + textH) break;
    auto* label = NewComponent<TLabel>(&form);
    label->SetParent(&form);
    label->SetCaption(l);
    label->SetLeft(kMargin);
    label->SetTop(y);
    y += lineH;
  }

  // The default button's number sits in bits 8 to 11: MB_DEFBUTTON2 is 0x100 and gives index 1. An
  // index beyond the last button falls back to the first.
  int index = static_cast<int>((box.Flags & MB_DEFMASK) >> 8);
  if (index >= static_cast<int>(kinds.size())) index = 0;
  int x = (clientW - buttonsW) / 2;
  TButton* focus = nullptr;
  bool hasCancel = false;
  for (size_t i = 0; i < kinds.size(); ++i) {
    auto* b = NewComponent<TButton>(&form);
    b->SetParent(&form);
    b->SetBounds(x, kMargin + textH + kMargin, kButtonW, kButtonH);
    b->SetCaption(text::Utf8ToAnsi(kinds[i].utf8));
    // The modal result is the button's own id, so the answer of ShowModal can be returned without
    // a lookup.
    b->SetModalResult(kinds[i].id);
    if (kinds[i].id == IDCANCEL) {
      b->SetCancel(true);
      hasCancel = true;
    }
    if (static_cast<int>(i) == index) {
      b->SetDefault(true);
      focus = b;
    }
    x += kButtonW + kGap;
  }
  if (focus) form.SetActiveControl(focus);
  int result = form.ShowModal();
  // The close box of a box without a cancel button answers as the lone OK would.
  if (result == mrCancel && !hasCancel) return kinds.size() == 1 ? kinds[0].id : win::DefaultMessageBoxResult(box.Flags);
  return result == mrNone ? win::DefaultMessageBoxResult(box.Flags) : result;
}
}  // namespace display
