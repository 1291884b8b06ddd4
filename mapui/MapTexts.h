#pragma once
// The Russian texts of the map components, written here in UTF-8 and handed
// out as the system's Windows-1251, each converted once.
#include "platform/text/Ansi.h"

const AnsiString& MapText(const char* utf8);
