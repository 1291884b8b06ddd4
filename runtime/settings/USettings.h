#pragma once
// The settings dialog: shows the default script's path and lets the user pick
// another file. The shells put the path into Label2 before showing it and take
// it back afterwards; the path itself lives in the registry.
#include "platform/text/Ansi.h"
#include "platform/vcl/Forms.h"

namespace vcl {
class TLabel;
class TOpenDialog;
class TSpeedButton;
}  // namespace vcl

class TSettings : public vcl::TForm {
 public:
  explicit TSettings(vcl::TComponent* AOwner);

  vcl::TLabel* Label1 = nullptr;
  vcl::TLabel* Label2 = nullptr;
  vcl::TSpeedButton* SpeedButton1 = nullptr;
  vcl::TOpenDialog* OpenDialog1 = nullptr;

  // Shows the chosen file in Label2; a cancelled dialog changes nothing.
  void SpeedButton1Click(vcl::TObject* Sender);
};

// Both deliverables keep the default script's path as the default value of
// this key under HKEY_CURRENT_USER, opened with creation each time.
inline constexpr char kDefaultScriptKey[] = "Software\\zarn\\PalixScript\\DefaultScript";
// "" when the key cannot be opened or its value is missing or no text.
AnsiString ReadDefaultScriptPath();
// False when the key cannot be opened or the value not written.
bool WriteDefaultScriptPath(const AnsiString& path);
