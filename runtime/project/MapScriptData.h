#pragma once
// The script project: menus, functions and forms, read from the script block
// of a container file.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Classes.h"
#include "runtime/project/MapForms.h"
#include "runtime/project/MapFunctions.h"
#include "runtime/project/MapMenus.h"

class TMapScriptData {
 public:
  // Status codes of LoadProjectFile.
  static constexpr int kLoaded = 0;
  static constexpr int kCannotOpen = 1;
  static constexpr int kUnknownFormat = 2;
  static constexpr int kUnsupportedVersion = 3;

  TMapScriptData();
  ~TMapScriptData();
  TMapScriptData(const TMapScriptData&) = delete;
  TMapScriptData& operator=(const TMapScriptData&) = delete;

  // Reads the first script block of the file. A failure, or a file without a
  // script block, leaves the project as it was.
  int LoadProjectFile(const AnsiString& path);
  // Reads the project block at start; answers start + 8 + its payload size.
  int64_t LoadFromStream(vcl::TStream& s, int64_t start);

  TMapMenus* Menus() const { return menus_.Get(); }
  TMapFunctions* Functions() const { return functions_.get(); }
  TMapForms* Forms() const { return forms_.Get(); }

 private:
  int Fail(int status) const;
  int64_t ReadBlock(vcl::TStream& s, int64_t start, int64_t limit);

  com::ComPtr<TMapMenus> menus_;
  std::unique_ptr<TMapFunctions> functions_;
  com::ComPtr<TMapForms> forms_;
};

// The loader's process-wide diagnostic switch, off at start: while on, a
// failing LoadProjectFile also shows its message before answering.
void SetScriptDataDiagnostics(bool on);
bool ScriptDataDiagnostics();
// Where the diagnostic messages go (Windows-1251 text): the class library's
// ShowMessage unless a hook is installed; a null hook restores it.
using TScriptDataMessageHook = std::function<void(const AnsiString& text)>;
void SetScriptDataMessageHook(TScriptDataMessageHook hook);
