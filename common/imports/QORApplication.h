#pragma once
// The script IDE's interface of the program's automation object: the IDE
// starts a script project in debug mode through it.
#include "platform/com/Com.h"

inline constexpr IID IID_IQORApplication = {0xF50D2387, 0x27FB, 0x49E4, {0xAD, 0x63, 0x80, 0x9A, 0xD4, 0x65, 0xB9, 0x54}};

struct IQORApplication : IDispatch {
  // The second argument is the IDE's own; the program does not use it.
  virtual HRESULT DebugScript(BSTR Path, VARIANT Reserved) = 0;

 protected:
  ~IQORApplication() = default;
};
