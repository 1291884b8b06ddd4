/*
 * Builds a small file-choosing dialog in code and keeps a default script path in the current
 * user's registry. The two parts do not call each other: a choice in the dialog only changes the
 * caption of Label2, while the two free functions read and write the stored path and turn registry
 * exceptions into plain results.
 */
#include "runtime/settings/USettings.h"

#include <string>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Registry.h"

namespace {
// "Файл скрипта по умолчанию:", "Выбрать файл", "Файлы скриптов (*.zss)|*.zss"
constexpr char kTitle[] =
    "\xD4\xE0\xE9\xEB \xF1\xEA\xF0\xE8\xEF\xF2\xE0 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE:";
constexpr char kChoose[] = "\xC2\xFB\xE1\xF0\xE0\xF2\xFC \xF4\xE0\xE9\xEB";
// The part before the bar is what the dialog shows; the mask after it selects the files.
constexpr char kFilter[] = "\xD4\xE0\xE9\xEB\xFB \xF1\xEA\xF0\xE8\xEF\xF2\xEE\xE2 (*.zss)|*.zss";

// A second dialog of the same owner gets "Settings_1", as forms made from one
// resource do.
void NameForm(vcl::TForm& form) {
  AnsiString name = "Settings";
  vcl::TComponent* owner = form.Owner();
  // The form may already be registered with its owner, so finding the form itself does not count
  // as a clash. Without an owner the plain name stays.
  for (int i = 1; owner && owner->FindComponent(name) && owner->FindComponent(name) != &form; ++i)
    name = "Settings_" + std::to_string(i);
  form.SetName(name);
}

// The form is both owner, which frees the label, and parent, which displays it. Labels aligned to
// the top stack by their Top value, so 0 and 25 keep the first above the second.
vcl::TLabel* AddLabel(TSettings& form, const char* name, int top, int height) {
  auto* label = vcl::NewComponent<vcl::TLabel>(&form);
  label->SetName(name);
  label->SetAutoSize(false);
  label->SetBounds(0, top, form.ClientWidth(), height);
  label->SetParent(&form);
  label->SetAlign(vcl::alTop);
  return label;
}
}  // namespace

TSettings::TSettings(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  NameForm(*this);
  SetCaption("Settings");
  SetBorderStyle(vcl::bsDialog);
  SetClientWidth(314);
  SetClientHeight(111);
  // Passes the current width and height back, so this only moves the form and keeps the client
  // size set just above.
  SetBounds(212, 150, Width(), Height());
  Font().SetName("MS Sans Serif");
  Font().SetHeight(-11);

  Label1 = AddLabel(*this, "Label1", 0, 25);
  Label1->SetAlignment(vcl::taCenter);
  Label1->SetParentFont(false);
  Label1->Font().SetName("MS Sans Serif");
  Label1->Font().SetHeight(-13);
  Label1->Font().SetStyle({vcl::fsBold});
  Label1->SetCaption(kTitle);

  Label2 = AddLabel(*this, "Label2", 25, 13);

  SpeedButton1 = vcl::NewComponent<vcl::TSpeedButton>(this);
  SpeedButton1->SetName("SpeedButton1");
  SpeedButton1->SetBounds(112, 80, 89, 22);
  SpeedButton1->SetCaption(kChoose);
  SpeedButton1->SetParent(this);
  // Capturing this is sound because the form owns the button, which therefore does not outlive it.
  SpeedButton1->OnClick = [this](vcl::TObject* Sender) { SpeedButton1Click(Sender); };

  OpenDialog1 = vcl::NewComponent<vcl::TOpenDialog>(this);
  OpenDialog1->SetName("OpenDialog1");
  OpenDialog1->SetFilter(kFilter);
}

void TSettings::SpeedButton1Click(vcl::TObject*) {
  // Cancelling leaves the path shown before.
  if (!OpenDialog1->Execute()) return;
  Label2->SetCaption(OpenDialog1->FileName());
}

// An empty answer can also mean that the key did not open or the read failed; callers cannot tell
// these cases apart. The true argument creates a missing key, so even reading may add it.
AnsiString ReadDefaultScriptPath() {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  if (!reg.OpenKey(kDefaultScriptKey, true)) return {};
  try {
    return reg.ReadString("");
  } catch (const win::ERegistryException&) {
    return {};
  }
}

// True means the write raised no registry exception; other exception types pass through to the
// caller.
bool WriteDefaultScriptPath(const AnsiString& path) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  if (!reg.OpenKey(kDefaultScriptKey, true)) return false;
  try {
    reg.WriteString("", path);
  } catch (const win::ERegistryException&) {
    return false;
  }
  return true;
}
