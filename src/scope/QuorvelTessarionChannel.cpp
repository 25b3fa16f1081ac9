/*
 * Supplies the channel's node plumbing: creation through ATL's COM object class, the names used
 * for the configuration map and for class identity, error-info support, and the lookups it
 * forwards to the owning driver. Without a driver, session lookups give null, while errors still
 * go to a context-free reporter.
 */
#include "scope/QuorvelTessarionChannel.h"

#include "resources/Guids.h"
#include "scope/QuorvelTessarion.h"

namespace qv {

CNode* QuorvelTessarionChannel::Create() {
    CComObject<QuorvelTessarionChannel>* channel = nullptr;
    // ATL's CreateInstance returns the object with a reference count of 0, so the caller takes the
    // first reference.
    if (FAILED(CComObject<QuorvelTessarionChannel>::CreateInstance(&channel)))
        return nullptr;
    return channel;
}

const CStringA& QuorvelTessarionChannel::GetRepCapName() {
    static const CStringA name = "Channel";
    return name;
}

HRESULT QuorvelTessarionChannel::InternalQueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceList<ISupportErrorInfo>(this, riid, ppv);
}

HRESULT QuorvelTessarionChannel::InterfaceSupportsErrorInfo(REFIID riid) {
    static constexpr const IID* kInterfaces[] = {
        &IID_IQuorvelTessarionChannel, &IID_IIviScopeChannel, &IID_IQuorvelTessarionMeasurement,
        &IID_IIviScopeMeasurement};
    // Any other IID answers S_FALSE, which is a success code that still declines error info.
    for (const IID* iid : kInterfaces)
        if (*iid == riid)
            return S_OK;
    return S_FALSE;
}

IIoSession* QuorvelTessarionChannel::GetIoSession() {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetIoSession() : nullptr;
}

IErrorReporter* QuorvelTessarionChannel::GetErrorReporter() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return driver ? driver->GetErrorReporter() : GetContextFreeReporter();
}

CVisaComSession* QuorvelTessarionChannel::GetVisaComSession() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return driver ? driver->GetVisaComSession() : nullptr;
}

const CStringA& QuorvelTessarionChannel::GetClassName() {
    static const CStringA name = "QuorvelTessarionChannel";
    return name;
}

RepCapFactory* const* QuorvelTessarionChannel::GetRepCapFactories() {
    // A one-element array holding null; a caller that stops at the first null sees no factories.
    static RepCapFactory* const none[] = {nullptr};
    return none;
}

} // namespace qv
