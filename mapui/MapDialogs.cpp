#include "mapui/MapDialogs.h"

#include <algorithm>
#include <cstring>

namespace {
TMapDialogsModule g_module;
bool g_moduleSet = false;

void PutField(char* field, const AnsiString& text) {
  std::memset(field, 0, kDialogFieldSize);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kDialogFieldSize - 1));
}

AnsiString GetField(char* field) {
  // Whatever the dialog wrote, the field ends inside its own 256 bytes.
  field[kDialogFieldSize - 1] = '\0';
  return AnsiString(field, strnlen(field, kDialogFieldSize));
}
}  // namespace

void SetMapDialogsModule(const TMapDialogsModule* module) {
  g_moduleSet = module != nullptr;
  g_module = module ? *module : TMapDialogsModule{};
}

const TMapDialogsModule* MapDialogsModule() { return g_moduleSet ? &g_module : nullptr; }

int MapParamDialog(const AnsiString& caption, const AnsiString& layout, void* data, int width, int height) {
  const TMapDialogsModule* m = MapDialogsModule();
  if (!m || !m->ParamDialog) return -1;
  return m->ParamDialog(caption.c_str(), layout.c_str(), data, width, height);
}

int MapDlgBox(const AnsiString& caption, const AnsiString& text, const AnsiString& button1,
              const AnsiString& button2, int32_t textColor, int32_t backColor, const AnsiString& icon) {
  const TMapDialogsModule* m = MapDialogsModule();
  if (!m || !m->ZarnDlgBox1) return -1;
  return m->ZarnDlgBox1(caption.c_str(), text.c_str(), button1.c_str(), button2.c_str(), textColor, backColor,
                        icon.c_str());
}

void TKeyNameBuffer::Put(const AnsiString& key, const AnsiString& name) {
  PutField(Data, key);
  PutField(Data + kDialogFieldSize, name);
}

AnsiString TKeyNameBuffer::Key() { return GetField(Data); }
AnsiString TKeyNameBuffer::Name() { return GetField(Data + kDialogFieldSize); }
