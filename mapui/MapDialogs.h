#pragma once
// How the map tool windows reach the dialogs module: the host hands over its
// two entry points (the module's own exports, or the dialogs component's).
// With none set the module counts as missing and every call answers -1,
// which the callers take as Cancel.
#include <cstdint>

#include "platform/text/Ansi.h"

struct TMapDialogsModule {
  // A modal dialog laid out by the layout text over a data buffer (null: none).
  int (*ParamDialog)(const char* caption, const char* layout, void* data, int width, int height) = nullptr;
  // A message box with two buttons; 1 for the first.
  int (*ZarnDlgBox1)(const char* caption, const char* text, const char* button1, const char* button2,
                     int32_t textColor, int32_t backColor, const char* icon) = nullptr;
};

// The module the tool windows call from now on; null: none.
void SetMapDialogsModule(const TMapDialogsModule* module);
const TMapDialogsModule* MapDialogsModule();

int MapParamDialog(const AnsiString& caption, const AnsiString& layout, void* data, int width, int height);
int MapDlgBox(const AnsiString& caption, const AnsiString& text, const AnsiString& button1,
              const AnsiString& button2, int32_t textColor, int32_t backColor, const AnsiString& icon);

// The two-field buffer of the key and name dialogs: 256 bytes each. A text
// longer than 255 bytes is cut there, and the field always ends in a zero.
constexpr int kDialogFieldSize = 256;
struct TKeyNameBuffer {
  char Data[2 * kDialogFieldSize] = {};
  void Put(const AnsiString& key, const AnsiString& name);
  AnsiString Key();
  AnsiString Name();
};
