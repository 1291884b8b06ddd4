/*
 * Passes message boxes, input boxes, parameter dialogs and settings on to exports of the dialogs
 * module. The calls with text arguments first copy their strings, then load the module through a
 * local TModuleCall, find the export by name and call it. The short forms of MsgBox and InputBox
 * add the component's own captions and colours and go through the long forms. When the module or
 * an export cannot be had, the caller gets a fallback: -1 from a dialog, an empty setting, or a
 * message in place of the version.
 */
#include "mapui/Tzarndialogs.h"

#include <cstring>
#include <string>

#include "platform/outside/dialogs/ZarnDialogsApi.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/win/Modules.h"

namespace {
// Lies in whichever file this code was linked into: the module is looked
// for beside that file first.
const char kAnchor = 0;

// The module of one call, freed when the call is done.
class TModuleCall : public zarndialogs::TDialogsModule {
 public:
  TModuleCall() : zarndialogs::TDialogsModule(&kAnchor) {}
};

// Every string reaches the module as a text, "" when empty, never null.
const char* Str(const AnsiString& s) { return s.c_str(); }
}  // namespace

TZarnDialogs::TZarnDialogs(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), Button1_("Ok"), Button2_("Cancel"), FonColor_(vcl::clBtnFace),
      TextColor_(vcl::clBlack) {}

TZarnDialogs::~TZarnDialogs() = default;

int TZarnDialogs::MsgBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Btn1,
                         const AnsiString& Btn2, vcl::TColor TextCol, vcl::TColor FonCol, const AnsiString& Icon) {
  // Own copies: a caller may pass this component's own captions and free it meanwhile.
  AnsiString caption = Caption, text = Text, b1 = Btn1, b2 = Btn2, icon = Icon;
  // Declared after the copies and so destroyed before them: the texts outlive the module that was
  // given pointers into them. The export's address is good only as long as this local lives.
  TModuleCall call;
  auto box = call.Export<zarndialogs::TDlgBox>("_ZarnDlgBox1");
  if (!box) return -1;
  return box(Str(caption), Str(text), Str(b1), Str(b2), TextCol, FonCol, Str(icon));
}

int TZarnDialogs::MsgBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Icon) {
  // The members go by reference; the long form copies them before the module runs.
  return MsgBox(Caption, Text, Button1_, Button2_, TextColor_, FonColor_, Icon);
}

int TZarnDialogs::InputBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Btn1,
                           const AnsiString& Btn2, vcl::TColor TextCol, vcl::TColor FonCol, const AnsiString& Icon,
                           char* Buffer) {
  AnsiString caption = Caption, text = Text, b1 = Btn1, b2 = Btn2, icon = Icon;
  TModuleCall call;
  auto box = call.Export<zarndialogs::TDlgInBox>("_ZarnDlgInBox1");
  if (!box) return -1;
  // The module gets a buffer of the size it writes into, ended whatever the caller left in it.
  char local[zarndialogs::kInputSize] = {};
  // At most the size less one is copied, so the last zero of the initializer still ends a text
  // that had to be cut. Without a Buffer the field starts empty.
  if (Buffer) std::strncpy(local, Buffer, sizeof local - 1);
  int result = box(Str(caption), Str(text), Str(b1), Str(b2), TextCol, FonCol, Str(icon), local);
  // strlen on the next line needs an end even if the module filled the whole buffer.
  local[sizeof local - 1] = '\0';
  // Only the text and its NUL go back, whatever the result: "abc" changes four bytes of Buffer and
  // leaves the rest.
  if (Buffer) std::memcpy(Buffer, local, std::strlen(local) + 1);
  return result;
}

int TZarnDialogs::InputBox(const AnsiString& Caption, const AnsiString& Text, const AnsiString& Icon,
                           char* Buffer) {
  return InputBox(Caption, Text, Button1_, Button2_, TextColor_, FonColor_, Icon, Buffer);
}

int TZarnDialogs::FreeDialog(const AnsiString& Caption, const AnsiString& Layout, void* Data, int Width,
                             int Height) {
  AnsiString caption = Caption, layout = Layout;
  TModuleCall call;
  auto dialog = call.Export<zarndialogs::TParamDialog>("_ParamDialog");
  if (!dialog) return -1;
  // Data is handed over uncopied, unlike InputBox's Buffer, so the module works directly in the
  // caller's memory.
  return dialog(Str(caption), Str(layout), Data, Width, Height);
}

void TZarnDialogs::SaveSettingToReg(const AnsiString& Section, const AnsiString& Name, const AnsiString& Value) {
  AnsiString section = Section, name = Name, value = Value;
  TModuleCall call;
  // With no module or export the setting is dropped, and the caller is not told.
  if (auto set = call.Export<zarndialogs::TSetSetting>("_SetSettingParamValue"))
    set(Str(section), Str(name), Str(value));
}

AnsiString TZarnDialogs::LoadSettingFromReg(const AnsiString& Section, const AnsiString& Name) {
  AnsiString section = Section, name = Name;
  TModuleCall call;
  auto get = call.Export<zarndialogs::TGetSetting>("_GetSettingParamValue");
  if (!get) return {};
  // Zeroed first, so an export that writes nothing gives an empty text.
  char buffer[zarndialogs::kSettingSize] = {};
  get(Str(section), Str(name), buffer);
  buffer[sizeof buffer - 1] = '\0';
  return AnsiString(buffer);
}

AnsiString TZarnDialogs::DllVersion() const {
  TModuleCall call;
  // Asked before the export is looked up, so that the text tells a missing module from a missing
  // function.
  if (!call.Loaded()) return "Library zarndialogs.dll inaccessible";
  auto info = call.Export<zarndialogs::TDllInfo>("_zarndialogsdllinfo");
  if (!info) return "Function zarndialogsdllinfo not found";
  char buffer[zarndialogs::kInfoSize] = {};
  info(buffer);
  buffer[sizeof buffer - 1] = '\0';
  return AnsiString(buffer);
}

namespace Tzarndialogs {
void Register() {
  vcl::RegisterComponents(
      "ZARN", {{"TZarnDialogs", [](vcl::TComponent* owner) -> vcl::TComponent* {
                  return vcl::NewComponent<TZarnDialogs>(owner);
                }}});
}
}  // namespace Tzarndialogs
