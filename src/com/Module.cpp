#include "com/Module.h"

#include "com/QuorvelTessarionObject.h"
#include "resources/Guids.h"
#include "resources/RegistryScripts.h"

namespace qv {
namespace {

const ObjectMapEntry kObjectMap[] = {
    {&CLSID_QuorvelTessarion, IDR_QUORVELTESSARION, &CreateDriverObject, nullptr, {}},
    {&CLSID_QuorvelTessarionChannel, IDR_QUORVELTESSARIONCHANNEL, nullptr, nullptr, {}},
    {&CLSID_QuorvelTessarionDigitalChannel,
     IDR_QUORVELTESSARIONDIGITALCHANNEL,
     nullptr,
     nullptr,
     {}},
};

// The interfaces the driver's own type library describes.
constexpr TYPELIBINTERFACE kTypeLibInterfaces[] = {
    {IID_IQuorvelTessarionChannel, "IQuorvelTessarionChannel"},
    {IID_IQuorvelTessarionMeasurement, "IQuorvelTessarionMeasurement"},
    {IID_IQuorvelTessarionDigitalChannel, "IQuorvelTessarionDigitalChannel"},
};

const TYPELIBATTRIBUTES kTypeLib{
    LIBID_QuorvelTessarionLib, 1, 2, 0, "IVI QuorvelTessarion 1.2 Type Library",
    kTypeLibInterfaces};

} // namespace

CQuorvelTessarionModule g_module;

CQuorvelTessarionModule::CQuorvelTessarionModule() noexcept {
    SetModuleLockCount(this);
}

CQuorvelTessarionModule::~CQuorvelTessarionModule() {
    SetModuleLockCount(nullptr);
}

HRESULT CQuorvelTessarionModule::AddCommonRGSReplacements(CRegObject* registrar) noexcept {
    if (!registrar)
        return E_POINTER;
    try {
        return registrar->AddReplacement("APPID", GuidToString(APPID_QuorvelTessarion));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::span<const ObjectMapEntry> CQuorvelTessarionModule::GetObjectMap() noexcept {
    return kObjectMap;
}

std::string_view CQuorvelTessarionModule::GetRegistryScript(UINT id) noexcept {
    return FindRegistryScript(id);
}

UINT CQuorvelTessarionModule::GetAppIdScript() noexcept {
    return IDR_QUORVELTESSARIONLIB;
}

const TYPELIBATTRIBUTES& CQuorvelTessarionModule::GetTypeLib() noexcept {
    return kTypeLib;
}

HRESULT CreateDriverObject(IUnknown* outer, REFIID riid, void** ppv) {
    // The driver object cannot be aggregated yet.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CreateComObject<CQuorvelTessarionObject>(riid, ppv);
}

BOOL DllMain(void*, DWORD reason, void* reserved) noexcept {
    return g_module.DllMain(reason, reserved);
}

} // namespace qv
