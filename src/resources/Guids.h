// Class and interface identifiers of the driver. They are the driver's public identity: never
// change them once released.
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

// Interfaces of the channel objects.
inline constexpr IID IID_IQuorvelTessarionChannel =
    MakeGuid("D690BA4F-0C61-4589-8EF2-353C657C6206");
inline constexpr IID IID_IQuorvelTessarionMeasurement =
    MakeGuid("CC7C9FD9-E91A-4E7E-97FB-717511ABC429");
inline constexpr IID IID_IQuorvelTessarionDigitalChannel =
    MakeGuid("6CD61B06-DEBD-4789-A65D-FFCBBDC8047F");
inline constexpr IID IID_IIviScopeChannel = MakeGuid("47ED524F-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeMeasurement = MakeGuid("47ED5252-A398-11D4-BA58-000064657374");

} // namespace qv
