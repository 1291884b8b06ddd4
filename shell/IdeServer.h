#pragma once
// What the script IDE's debug start needs beyond the class object itself.
#include "platform/text/Ansi.h"

// True when the container file holds a script project block: a file without
// one loads "successfully" but would run the previous project again.
bool HoldsScriptProject(const AnsiString& path);
