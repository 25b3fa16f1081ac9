// Identifiers of the driver: the public ones (classes, type library: qvtessarion/Classes.h; the
// interfaces carry theirs in their rows, qvtessarion/Interfaces.def) and the module's
// application identifier.
#pragma once

#include "platform/wintypes.h"
#include "qvtessarion/Classes.h"

namespace qv {

using ::CLSID_QuorvelTessarion;
using ::CLSID_QuorvelTessarionChannel;
using ::CLSID_QuorvelTessarionDigitalChannel;
using ::LIBID_QuorvelTessarionLib;

// The application identifier of the module.
inline constexpr GUID APPID_QuorvelTessarion = MakeGuid("5761E798-1C4E-4C07-9179-AB427B16CAF0");

} // namespace qv
