/*
 * Implements the COM object for one digital channel. It creates the object, gives its fixed class
 * and repeated-capability names, and limits error-info support to its own interface. The session,
 * error reporter and VISA-COM session are looked up through the driver the channel is linked to,
 * with a fallback when the channel is detached.
 */
#include "scope/QuorvelTessarionDigitalChannel.h"

#include "resources/Guids.h"
#include "scope/QuorvelTessarion.h"
#include "scope/QuorvelTessarionChannel.h"

namespace qv {

CNode* QuorvelTessarionDigitalChannel::Create() {
    CComObject<QuorvelTessarionDigitalChannel>* channel = nullptr;
    if (FAILED(CComObject<QuorvelTessarionDigitalChannel>::CreateInstance(&channel)))
        return nullptr;
    return channel;
}

const CStringA& QuorvelTessarionDigitalChannel::GetRepCapName() {
    static const CStringA name = "DigitalChannel";
    return name;
}

HRESULT QuorvelTessarionDigitalChannel::InternalQueryInterface(REFIID riid, void** ppv) {
    // Only ISupportErrorInfo is listed here, beside whatever the base list supplies.
    return QueryInterfaceList<ISupportErrorInfo>(this, riid, ppv);
}

HRESULT QuorvelTessarionDigitalChannel::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IQuorvelTessarionDigitalChannel ? S_OK : S_FALSE;
}

IIoSession* QuorvelTessarionDigitalChannel::GetIoSession() {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetIoSession() : nullptr;
}

IErrorReporter* QuorvelTessarionDigitalChannel::GetErrorReporter() {
    QuorvelTessarion* driver = GetDriverObject(this);
    // Falls back to the context-free reporter so errors can still be reported after the driver
    // link is gone.
    return driver ? driver->GetErrorReporter() : GetContextFreeReporter();
}

CVisaComSession* QuorvelTessarionDigitalChannel::GetVisaComSession() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return driver ? driver->GetVisaComSession() : nullptr;
}

const CStringA& QuorvelTessarionDigitalChannel::GetClassName() {
    static const CStringA name = "QuorvelTessarionDigitalChannel";
    return name;
}

RepCapFactory* const* QuorvelTessarionDigitalChannel::GetRepCapFactories() {
    // A null-terminated list with no entries: a digital channel has no nested repeated
    // capabilities.
    static RepCapFactory* const none[] = {nullptr};
    return none;
}

} // namespace qv
