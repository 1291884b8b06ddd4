#pragma once
// Everything a data module plugs in for a real run: the loopback port probe,
// the blob server over the module's collection, and the named objects
// "window", "Documents", "IO" and, in debug runs, "debug".
#include "runtime/datamodule/UMDData.h"

TMDServices FullMDServices();
