/*
 * Defines the library's one module object and the static data it hands out: the object map, the
 * type-library description and the APPID replacement for registry scripts. The module's
 * constructor makes it the receiver of the lower layers' lock counts and its destructor withdraws
 * it. DllMain and the creator behind the driver's class object only forward, to the module and to
 * CQuorvelTessarionObject.
 */
#include "com/Module.h"

#include "com/QuorvelTessarionObject.h"
#include "qvtessarion/Interfaces.h"
#include "resources/Guids.h"
#include "resources/RegistryScripts.h"

namespace qv {
namespace {

const ObjectMapEntry kObjectMap[] = {
    {.pclsid = &CLSID_QuorvelTessarion,
     .nRegistryScript = IDR_QUORVELTESSARION,
     .pfnCreateInstance = &CreateDriverObject},
    {.pclsid = &CLSID_QuorvelTessarionChannel, .nRegistryScript = IDR_QUORVELTESSARIONCHANNEL},
    {.pclsid = &CLSID_QuorvelTessarionDigitalChannel,
     .nRegistryScript = IDR_QUORVELTESSARIONDIGITALCHANNEL},
};

// The interfaces the driver's own type library describes (the IVI interfaces belong to the IVI
// Foundation's libraries).
#define QV_INTERFACE(name)                                                                         \
    { IID_##name, #name }
constexpr TYPELIBINTERFACE kTypeLibInterfaces[] = {
    QV_INTERFACE(IQuorvelTessarion),
    QV_INTERFACE(IQuorvelTessarionAcquisition),
    QV_INTERFACE(IQuorvelTessarionChannels),
    QV_INTERFACE(IQuorvelTessarionConfigurableMeasurement),
    QV_INTERFACE(IQuorvelTessarionCursors),
    QV_INTERFACE(IQuorvelTessarionDigitalChannels),
    QV_INTERFACE(IQuorvelTessarionDisplay),
    QV_INTERFACE(IQuorvelTessarionExternal),
    QV_INTERFACE(IQuorvelTessarionMeasurements),
    QV_INTERFACE(IQuorvelTessarionMultiWaveformMeasurement),
    QV_INTERFACE(IQuorvelTessarionReferenceLevel),
    QV_INTERFACE(IQuorvelTessarionSetupMemory),
    QV_INTERFACE(IQuorvelTessarionStatus),
    QV_INTERFACE(IQuorvelTessarionSystem),
    QV_INTERFACE(IQuorvelTessarionTrigger),
    QV_INTERFACE(IQuorvelTessarionTriggerAcLine),
    QV_INTERFACE(IQuorvelTessarionTriggerEdge),
    QV_INTERFACE(IQuorvelTessarionTriggerGlitch),
    QV_INTERFACE(IQuorvelTessarionTriggerPattern),
    QV_INTERFACE(IQuorvelTessarionTriggerRunt),
    QV_INTERFACE(IQuorvelTessarionTriggerState),
    QV_INTERFACE(IQuorvelTessarionTriggerTv),
    QV_INTERFACE(IQuorvelTessarionTriggerWidth),
    QV_INTERFACE(IQuorvelTessarionChannel),
    QV_INTERFACE(IQuorvelTessarionMeasurement),
    QV_INTERFACE(IQuorvelTessarionDigitalChannel),
};
#undef QV_INTERFACE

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
    return CQuorvelTessarionObject::CreateInstance(outer, riid, ppv);
}

BOOL DllMain(void*, DWORD reason, void* reserved) noexcept {
    return g_module.DllMain(reason, reserved);
}

} // namespace qv
