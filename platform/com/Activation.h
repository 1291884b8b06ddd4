#pragma once
// The process class table: class objects registered by the program or its
// modules, ProgIDs, and object creation from them.
#include <functional>
#include <optional>
#include <string_view>

#include "platform/com/InprocServer.h"
#include "platform/com/Unknown.h"

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
};

// classObject must answer IClassFactory. dwClsContext says how the class is
// served: CLSCTX_LOCAL_SERVER for a program's own objects, CLSCTX_INPROC_SERVER
// for a module's. The table holds one reference until revoked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD dwClsContext,
                              DWORD flags, DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD dwClsContext, void* reserved, REFIID riid,
                         void** ppv);
// Only classes served in one of the contexts asked for are created: a class
// registered in-process only is refused to a caller asking for a local server.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD dwClsContext, REFIID riid,
                         void** ppv);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

namespace com {
// ProgIDs are matched without regard to ASCII case.
void RegisterProgID(std::u16string_view progId, const CLSID& clsid);
void UnregisterProgID(std::u16string_view progId);

// Consulted for a ProgID the table does not know (the registry, once present).
using ProgIdResolver = std::function<std::optional<CLSID>(std::u16string_view progId)>;
void SetProgIdResolver(ProgIdResolver resolver);

// Consulted for a class no class object is registered for (modules that
// serve classes in-process, once present). Answers a class factory
// reference the caller owns, or null, and the context the class is served in.
using ClassResolver = std::function<IClassFactory*(const CLSID& clsid, DWORD& servedIn)>;
void SetClassResolver(ClassResolver resolver);
}  // namespace com
