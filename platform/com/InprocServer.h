#pragma once
// In-process servers: a class whose InprocServer32 key names a library is
// served by that library's DllGetClassObject. Each library is loaded once and
// stays until CoFreeUnusedLibraries finds its DllCanUnloadNow answering S_OK.
#include <functional>
#include <optional>
#include <string>

#include "platform/com/Unknown.h"

// Unloads every in-process library that agrees to go.
void CoFreeUnusedLibraries();

namespace com {
// The library file (native path) that serves clsid in-process, or nullopt when
// the class names none; installed by the registry layer.
using InprocServerResolver = std::function<std::optional<std::string>(const CLSID& clsid)>;
void SetInprocServerResolver(InprocServerResolver resolver);

namespace inproc {
// The library's class object for clsid: REGDB_E_CLASSNOTREG when the class
// names no library, CO_E_DLLNOTFOUND when it does not load, CO_E_ERRORINDLL
// when it lacks DllGetClassObject, else what that answers.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// Whether the library (as the registry names it) is loaded now.
bool IsLoaded(const std::string& file);
}  // namespace inproc
}  // namespace com
