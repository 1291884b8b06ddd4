#include "mapmodel/MapPicture.h"

namespace mappicture {
// The script bitmap object is not part of the runtime yet: no picture travels
// to or from a script until it is.
IDispatch* ToScript(const std::vector<uint8_t>&) { return nullptr; }

bool FromScript(IDispatch*, std::vector<uint8_t>&) { return false; }
}  // namespace mappicture
