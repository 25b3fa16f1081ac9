// The COM module of the library: its object map (the driver class, the only one with a class
// object, and the two channel classes, registered without one), its registry scripts and type
// library, the count that keeps the library loaded and the global interface table.
#pragma once

#include <span>
#include <string_view>

#include "base/ModuleLock.h"
#include "platform/atlmodule.h"

namespace qv {

class CQuorvelTessarionModule : public CAtlDllModuleT<CQuorvelTessarionModule>,
                                private IModuleLockCount {
public:
    // Counts the objects of the lower layers from now until the module ends.
    CQuorvelTessarionModule() noexcept;
    ~CQuorvelTessarionModule() override;

    LONG Lock() noexcept override { return CAtlDllModuleT::Lock(); }
    LONG Unlock() noexcept override { return CAtlDllModuleT::Unlock(); }
    // The replacement "APPID": the module's application identifier.
    HRESULT AddCommonRGSReplacements(CRegObject* registrar) noexcept override;

    static std::span<const ObjectMapEntry> GetObjectMap() noexcept;
    static std::string_view GetRegistryScript(UINT id) noexcept;
    static UINT GetAppIdScript() noexcept;
    static const TYPELIBATTRIBUTES& GetTypeLib() noexcept;
};

// The one module of the library, built when the library loads.
extern CQuorvelTessarionModule g_module;

// The creator behind the driver class's class object: a new driver object, queried for riid;
// inside an outer object, its non-delegating unknown (riid must be IID_IUnknown).
HRESULT CreateDriverObject(IUnknown* outer, REFIID riid, void** ppv);

// DllMain's answer for an event of the library's life: FALSE for the process attach of a
// module that failed to initialize. A library cannot refuse to load here, so the refusal is
// the module's failed state instead: while it lasts, DllGetClassObject, DllRegisterServer,
// DllUnregisterServer and DllInstall answer HRESULT_DLL_INIT_FAILED.
BOOL DllMain(void* instance, DWORD reason, void* reserved) noexcept;

} // namespace qv
