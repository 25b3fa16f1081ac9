#pragma once

#include "platform/wintypes.h"

namespace qv {

// The class identifier of the creatable driver coclass; the error reporter names its ProgID as
// the source of every error.
void GetDriverClsid(CLSID* clsid);

} // namespace qv
