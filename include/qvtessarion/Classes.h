// The driver's classes as clients name them: class identifiers, ProgIDs and the identifier of
// the driver's type library. They are the driver's public identity: never change them once
// released. Only QuorvelTessarion is creatable; the channel classes are registered, but the
// driver creates its channels itself.
#pragma once

#include "platform/wintypes.h"

inline constexpr CLSID CLSID_QuorvelTessarion = MakeGuid("F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98");
inline constexpr CLSID CLSID_QuorvelTessarionChannel =
    MakeGuid("F5C27AFC-EDF9-4B5B-B7C4-9011146B1365");
inline constexpr CLSID CLSID_QuorvelTessarionDigitalChannel =
    MakeGuid("EA828F94-7BFB-424F-B768-88DC53DF89A6");

// The type library "IVI QuorvelTessarion 1.2 Type Library".
inline constexpr GUID LIBID_QuorvelTessarionLib = MakeGuid("CD74FCC6-0D18-4A76-BD4B-C0152400A3ED");

// ProgIDs, for CLSIDFromProgID: the version-independent one follows the current version.
inline constexpr OLECHAR PROGID_QuorvelTessarion[] = u"QuorvelTessarion.QuorvelTessarion";
inline constexpr OLECHAR PROGID_QuorvelTessarion_1[] = u"QuorvelTessarion.QuorvelTessarion.1";
inline constexpr OLECHAR PROGID_QuorvelTessarionChannel[] =
    u"QuorvelTessarion.QuorvelTessarionChan";
inline constexpr OLECHAR PROGID_QuorvelTessarionChannel_1[] =
    u"QuorvelTessarion.QuorvelTessarionChan.1";
inline constexpr OLECHAR PROGID_QuorvelTessarionDigitalChannel[] =
    u"QuorvelTessarion.QvTessarionDigChan";
inline constexpr OLECHAR PROGID_QuorvelTessarionDigitalChannel_1[] =
    u"QuorvelTessarion.QvTessarionDigChan.1";
