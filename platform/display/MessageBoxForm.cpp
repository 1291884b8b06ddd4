/*
 * Turns a message box request into a modal form built on the stack and returns the id of the
 * button that answered it. The type bits of the flags select a row of buttons, the icon bits
 * select a drawn picture, and the text is split into one label a line. Sizes are measured first,
 * because the form's client area, the centring of the text and the place of the button row all
 * depend on them. Each button carries its id as its modal result, so the value ShowModal returns
 * is already the answer, except for a close box or an empty result, which are translated at the
 * end.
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

// The order here is the order on screen, left to right, and also what the default-button index
// counts. The list is never empty: an unknown type gets the lone OK.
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

// The box's icon, drawn as the flags ask: a red disc with a cross (error), a
// blue disc with "?" (question) or "i" (information), a yellow triangle with
// "!" (warning).
class TBoxIcon : public TGraphicControl {
 public:
  TBoxIcon(TComponent* owner, UINT icon) : TGraphicControl(owner), icon_(icon) {
    SetName("Icon");
    SetBounds(0, 0, kSize, kSize);
  }
  static constexpr int kSize = 32;

 protected:
  void Paint() override {
    TCanvas& cv = Canvas();
    // Pen and brush are set afresh on each paint, since the cross leaves the pen 3 wide and Mark
    // leaves the brush clear.
    cv.Pen().SetWidth(1);
    cv.Pen().SetStyle(psSolid);
    cv.Brush().SetStyle(bsSolid);
    if (icon_ == MB_ICONWARNING) {
      const TPoint tri[] = {{kSize / 2, 1}, {kSize - 1, kSize - 2}, {0, kSize - 2}};
      cv.Pen().SetColor(clBlack);
      cv.Brush().SetColor(kYellow);
      cv.Polygon(tri);
      Mark("!", clBlack, 4);
      return;
    }
    cv.Pen().SetColor(icon_ == MB_ICONERROR ? kDarkRed : kDarkBlue);
    cv.Brush().SetColor(icon_ == MB_ICONERROR ? kRed : kBlue);
    cv.Ellipse(0, 0, kSize, kSize);
    if (icon_ == MB_ICONERROR) {
      cv.Pen().SetColor(clWhite);
      cv.Pen().SetWidth(3);
      cv.MoveTo(10, 10);
      cv.LineTo(kSize - 10, kSize - 10);
      cv.MoveTo(kSize - 10, 10);
      cv.LineTo(10, kSize - 10);
      return;
    }
    Mark(icon_ == MB_ICONQUESTION ? "?" : "i", clWhite, 0);
  }

 private:
  // Centres the text in the icon square, moved down by some pixels; the "!" uses 4 to sit in the
  // wide part of the triangle. The font is set before measuring, and the clear brush keeps the
  // text's background from covering the shape.
  void Mark(const char* text, TColor color, int down) {
    TCanvas& cv = Canvas();
    cv.Font().SetHeight(-20);
    cv.Font().SetStyle({fsBold});
    cv.Font().SetColor(color);
    cv.Brush().SetStyle(bsClear);
    TSize t = cv.TextExtent(text);
    cv.TextOut((kSize - t.cx) / 2, (kSize - t.cy) / 2 + down, text);
  }
  static constexpr TColor kRed = 0x002020D0, kDarkRed = 0x00101080, kBlue = 0x00D07020, kDarkBlue = 0x00804010,
                          kYellow = 0x0000D8F8;
  UINT icon_ = 0;
};

// The icon the flags name, or 0.
UINT IconOf(UINT flags) {
  // The icon bits hold one value, not separate flags: warning (0x30) contains the bits of error
  // (0x10) and question (0x20), so they are compared whole.
  UINT icon = flags & 0xF0;
  switch (icon) {
    case MB_ICONERROR:
    case MB_ICONQUESTION:
    case MB_ICONWARNING:
    case MB_ICONINFORMATION: return icon;
    default: return 0;
  }
}

// Splits at CR, LF or CR LF, the pair counting as one break: "a\r\n\r\nb" gives "a", "" and "b".
// Empty text still gives one empty line, so the caller has a line to lay out.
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
  UINT icon = IconOf(box.Flags);
  // The text stands right of the icon, its lines centred on it when fewer.
  int textLeft = kMargin + (icon ? TBoxIcon::kSize + 12 : 0);
  // No gap after the last button: three take 3 * 83 - 8 = 241 pixels.
  int buttonsW = static_cast<int>(kinds.size()) * (kButtonW + kGap) - kGap;
  // A short text with one button and no icon gets the minimum, 120 + 32 = 152 pixels.
  int clientW = std::min(std::max({textLeft - kMargin + textW, buttonsW, 120}) + 2 * kMargin,
                         std::max(200, Screen()->Width() - 40));
  int textH = std::min(static_cast<int>(lines.size()) * lineH, std::max(lineH, Screen()->Height() - 120));
  int bodyH = icon ? std::max(textH, static_cast<int>(TBoxIcon::kSize)) : textH;
  form.SetClientWidth(clientW);
  form.SetClientHeight(kMargin + bodyH + kMargin + kButtonH + kMargin);
  if (icon) {
    auto* picture = NewComponent<TBoxIcon>(&form, icon);
    picture->SetParent(&form);
    picture->SetLeft(kMargin);
    picture->SetTop(kMargin);
  }
  int y = kMargin + (bodyH - textH) / 2;
  for (const AnsiString& l : lines) {
    // Stops at the first line that would not fit whole in textH, so a long text cannot run into
    // the buttons.
    if (y + lineH > kMargin + (bodyH - textH) / 2 + textH) break;
    auto* label = NewComponent<TLabel>(&form);
    label->SetParent(&form);
    label->SetCaption(l);
    label->SetLeft(textLeft);
    label->SetTop(y);
    y += lineH;
  }

  // The default button's number sits in bits 8 and up, counted from 0: 0x100 is the second button.
  // A number past the row falls back to the first, so focus is always set by the loop.
  int index = static_cast<int>((box.Flags & MB_DEFMASK) >> 8);
  if (index >= static_cast<int>(kinds.size())) index = 0;
  int x = (clientW - buttonsW) / 2;
  TButton* focus = nullptr;
  bool hasCancel = false;
  for (size_t i = 0; i < kinds.size(); ++i) {
    auto* b = NewComponent<TButton>(&form);
    b->SetParent(&form);
    b->SetBounds(x, kMargin + bodyH + kMargin, kButtonW, kButtonH);
    b->SetCaption(text::Utf8ToAnsi(kinds[i].utf8));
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
  // Escape answers Cancel, or the only button there is.
  if (!hasCancel && kinds.size() == 1)
    if (auto* only = dynamic_cast<TButton*>(focus)) only->SetCancel(true);
  if (focus) form.SetActiveControl(focus);
  int result = form.ShowModal();
  // The close box of a box without a cancel button answers as the lone OK would.
  if (result == mrCancel && !hasCancel) return kinds.size() == 1 ? kinds[0].id : win::DefaultMessageBoxResult(box.Flags);
  return result == mrNone ? win::DefaultMessageBoxResult(box.Flags) : result;
}
}  // namespace display
