// Component categories: which classes implement a category, asked through the standard
// categories manager (CoCreateInstance of CLSID_StdComponentCategoriesMgr for ICatInformation).
// They are kept in the registry, as HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}
// keys; a class is entered with RegisterClassImplCategories (what a class's self-registration
// does), in the hive that holds the class's key (the user's when the class is registered per
// user, else the machine's), and removed again with UnRegisterClassImplCategories.
#pragma once

#include "platform/unknwn.h"
#include "platform/wintypes.h"

using CATID = GUID;
using REFCATID = const GUID&;

struct IEnumGUID : IUnknown {
    QV_DECLARE_IID("0002E000-0000-0000-C000-000000000046");
    // Up to celt identifiers into rgelt; S_OK when celt were delivered, S_FALSE when fewer.
    virtual HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumGUID** ppenum) = 0;

protected:
    ~IEnumGUID() = default;
};

struct ICatInformation : IUnknown {
    QV_DECLARE_IID("0002E013-0000-0000-C000-000000000046");
    // The classes that implement at least one of the given categories, in the registry's order
    // (the user's classes first, each hive's in the order the class keys were created).
    // Required categories are not recorded, so a class never requires one and rgcatidReq is
    // not consulted.
    virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* rgcatidImpl,
                                            ULONG cRequired, const CATID* rgcatidReq,
                                            IEnumGUID** ppenumClsid) = 0;

protected:
    ~ICatInformation() = default;
};

inline constexpr IID IID_IEnumGUID = IEnumGUID::iid;
inline constexpr IID IID_ICatInformation = ICatInformation::iid;
inline constexpr CLSID CLSID_StdComponentCategoriesMgr =
    MakeGuid("0002E005-0000-0000-C000-000000000046");

// Marks a class as implementing the categories; registering twice changes nothing.
HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG cCategories, const CATID* rgcatid);
HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG cCategories, const CATID* rgcatid);
