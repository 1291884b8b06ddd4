#pragma once
// The trace calls woven into a function's generated source for a run the
// script IDE started: after each line that can end a statement, a call that
// tells the "debug" object which function is running. Lines keep their
// numbers: the trace carries the number of the line before it.
#include <cstdint>

#include "platform/text/Ansi.h"

// language: 0 JScript, 1 VBScript; any other language gets no traces.
AnsiString InstrumentSource(const AnsiString& source, const AnsiString& functionName, int32_t language);
