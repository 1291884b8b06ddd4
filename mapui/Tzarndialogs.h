#pragma once
// The dialogs component: every export of the dialogs module behind methods
// and properties. The module is loaded by name for each call and freed right
// after it, so a module replaced between calls is picked up by the next one.
#include <cstdint>

#include "platform/text/Ansi.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"

class TZarnDialogs : public vcl::TComponent {
 public:
  explicit TZarnDialogs(vcl::TComponent* AOwner);
  ~TZarnDialogs() override;

  const AnsiString& Button1() const { return Button1_; }
  void SetButton1(const AnsiString& s) { Button1_ = s; }
  const AnsiString& Button2() const { return Button2_; }
  void SetButton2(const AnsiString& s) { Button2_ = s; }
  // Read through the module; writing it does nothing.
  AnsiString DllVersion() const;
  void SetDllVersion(const AnsiString&) {}
  vcl::TColor FonColor() const { return FonColor_; }
  void SetFonColor(vcl::TColor c) { FonColor_ = c; }
  vcl::TColor TextColor() const { return TextColor_; }
  void SetTextColor(vcl::TColor c) { TextColor_ = c; }

  // -1 when the module or its export is missing.
  int MsgBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Btn1, const AnsiString& Btn2,
             vcl::TColor TextCol, vcl::TColor FonCol, const AnsiString& Icon);
  int MsgBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Icon);
  // Buffer: at least 256 bytes; the module writes at most 255 and a NUL.
  int InputBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Btn1, const AnsiString& Btn2,
               vcl::TColor TextCol, vcl::TColor FonCol, const AnsiString& Icon, char* Buffer);
  int InputBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Icon, char* Buffer);
  // Data: a buffer laid out as the layout's fields say (256-byte texts, 4-byte indexes).
  int FreeDialog(const AnsiString& Caption, const AnsiString& Layout, void* Data, int Width, int Height);
  void SaveSettingToReg(const AnsiString& Section, const AnsiString& Name, const AnsiString& Value);
  AnsiString LoadSettingFromReg(const AnsiString& Section, const AnsiString& Name);

 private:
  AnsiString Button1_;
  AnsiString Button2_;
  vcl::TColor FonColor_;
  vcl::TColor TextColor_;
};

namespace Tzarndialogs {
// Puts the component on its palette page.
void Register();
}  // namespace Tzarndialogs
