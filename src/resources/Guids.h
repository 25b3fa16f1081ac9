// Class identifiers of the driver (the interfaces carry theirs in their rows,
// qvtessarion/Interfaces.def). They are the driver's public identity: never change them once
// released.
#pragma once

#include "platform/wintypes.h"

namespace qv {

inline constexpr CLSID CLSID_QuorvelTessarion = MakeGuid("F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98");
// Registered, but without a class object: the driver creates its channels itself.
inline constexpr CLSID CLSID_QuorvelTessarionChannel =
    MakeGuid("F5C27AFC-EDF9-4B5B-B7C4-9011146B1365");
inline constexpr CLSID CLSID_QuorvelTessarionDigitalChannel =
    MakeGuid("EA828F94-7BFB-424F-B768-88DC53DF89A6");

// The driver's type library ("IVI QuorvelTessarion 1.2 Type Library") and the application
// identifier of the module.
inline constexpr GUID LIBID_QuorvelTessarionLib = MakeGuid("CD74FCC6-0D18-4A76-BD4B-C0152400A3ED");
inline constexpr GUID APPID_QuorvelTessarion = MakeGuid("5761E798-1C4E-4C07-9179-AB427B16CAF0");

} // namespace qv
