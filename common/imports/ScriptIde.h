#pragma once
// The script IDE's callback object, through which the runtime reports script
// errors of a run the IDE started.
#include "platform/com/Com.h"

// The callback's class and its interface share this identifier.
inline constexpr IID IID_IScriptDebugSink = {0x29886C69, 0xE35E, 0x4BF6, {0xBB, 0x9F, 0xA7, 0xC2, 0xE0, 0x7D, 0x1B, 0x6A}};

struct IScriptDebugSink : IDispatch {
  // Context names the function being added or run.
  virtual HRESULT ReportError(BSTR Source, BSTR Description, BSTR Text, LONG Line, LONG Column,
                              BSTR Context) = 0;

 protected:
  ~IScriptDebugSink() = default;
};
