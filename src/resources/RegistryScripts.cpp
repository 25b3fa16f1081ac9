/*
 * Holds the four registrar scripts as raw string literals and returns one by resource number. Each
 * script is kept as the registrar reads it, with %MODULE% and %APPID% left in place for
 * substitution. Each class script registers a versioned ProgID and a version-independent ProgID
 * whose CurVer points at it. It also registers the CLSID key with the in-process server, the
 * threading model, the type library and the AppID value.
 */
#include "resources/RegistryScripts.h"

namespace qv {
namespace {

// Registers the AppID key under its identifier and a key named for the library file whose AppID
// value points back to it. NoRemove keeps the shared AppID parent key when the module unregisters.
constexpr std::string_view kAppId = R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'QuorvelTessarionLib'
        'QvTessarion.dll'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// ForceRemove deletes the class key and everything under it before writing it again, so values
// left from a previous registration do not remain; NoRemove keeps the shared CLSID key. The CLSID
// text appears three times and the type library once, and all copies must stay identical.
constexpr std::string_view kDriver = R"(HKCR
{
    QuorvelTessarion.QuorvelTessarion.1 = s 'QuorvelTessarion Class'
    {
        CLSID = s '{F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98}'
    }
    QuorvelTessarion.QuorvelTessarion = s 'QuorvelTessarion Class'
    {
        CLSID = s '{F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98}'
        CurVer = s 'QuorvelTessarion.QuorvelTessarion.1'
    }
    NoRemove CLSID
    {
        ForceRemove {F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98} = s 'QuorvelTessarion Class'
        {
            ProgID = s 'QuorvelTessarion.QuorvelTessarion.1'
            VersionIndependentProgID = s 'QuorvelTessarion.QuorvelTessarion'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            TypeLib = s '{CD74FCC6-0D18-4A76-BD4B-C0152400A3ED}'
            val AppID = s '%APPID%'
        }
    }
}
)";

// Same layout as kDriver, for the analog channel class. ThreadingModel Both lets the class be
// created in either apartment type.
constexpr std::string_view kChannel = R"(HKCR
{
    QuorvelTessarion.QuorvelTessarionChan.1 = s 'QuorvelTessarionChannel Class'
    {
        CLSID = s '{F5C27AFC-EDF9-4B5B-B7C4-9011146B1365}'
    }
    QuorvelTessarion.QuorvelTessarionChan = s 'QuorvelTessarionChannel Class'
    {
        CLSID = s '{F5C27AFC-EDF9-4B5B-B7C4-9011146B1365}'
        CurVer = s 'QuorvelTessarion.QuorvelTessarionChan.1'
    }
    NoRemove CLSID
    {
        ForceRemove {F5C27AFC-EDF9-4B5B-B7C4-9011146B1365} = s 'QuorvelTessarionChannel Class'
        {
            ProgID = s 'QuorvelTessarion.QuorvelTessarionChan.1'
            VersionIndependentProgID = s 'QuorvelTessarion.QuorvelTessarionChan'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            TypeLib = s '{CD74FCC6-0D18-4A76-BD4B-C0152400A3ED}'
            val AppID = s '%APPID%'
        }
    }
}
)";

constexpr std::string_view kDigitalChannel = R"(HKCR
{
    QuorvelTessarion.QvTessarionDigChan.1 = s 'QuorvelTessarionDigitalChannel Class'
    {
        CLSID = s '{EA828F94-7BFB-424F-B768-88DC53DF89A6}'
    }
    QuorvelTessarion.QvTessarionDigChan = s 'QuorvelTessarionDigitalChannel Class'
    {
        CLSID = s '{EA828F94-7BFB-424F-B768-88DC53DF89A6}'
        CurVer = s 'QuorvelTessarion.QvTessarionDigChan.1'
    }
    NoRemove CLSID
    {
        ForceRemove {EA828F94-7BFB-424F-B768-88DC53DF89A6} = s 'QuorvelTessarionDigitalChannel Class'
        {
            ProgID = s 'QuorvelTessarion.QvTessarionDigChan.1'
            VersionIndependentProgID = s 'QuorvelTessarion.QvTessarionDigChan'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            TypeLib = s '{CD74FCC6-0D18-4A76-BD4B-C0152400A3ED}'
            val AppID = s '%APPID%'
        }
    }
}
)";

} // namespace

// An unknown number yields an empty view, which a caller detects with empty(). Every view returned
// points to static storage.
std::string_view FindRegistryScript(UINT id) noexcept {
    switch (id) {
    case IDR_QUORVELTESSARIONLIB:
        return kAppId;
    case IDR_QUORVELTESSARION:
        return kDriver;
    case IDR_QUORVELTESSARIONCHANNEL:
        return kChannel;
    case IDR_QUORVELTESSARIONDIGITALCHANNEL:
        return kDigitalChannel;
    default:
        return {};
    }
}

} // namespace qv
