// The analog channel class: one instance per analog channel, created by the driver during
// Initialize.
#pragma once

#include "base/ErrorReporter.h"
#include "core/ChildNode.h"
#include "scope/Implementations.h"
#include "session/VisaComSession.h"

namespace qv {

class QuorvelTessarionChannel : public QuorvelTessarionChannelImplBase, public ISupportErrorInfo {
public:
    // The object's one identity, which the COM object class supplies for every base.
    using CNode::AddRef;
    using CNode::QueryInterface;
    using CNode::Release;

    // A new channel object, reference count 0; null when creation fails.
    static CNode* Create();
    // The name the driver pairs with an instance name in the configuration's name map.
    static const CStringA& GetRepCapName();

    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // S_OK for the channel's own interfaces and the class-compliant ones it serves.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    [[nodiscard]] HRESULT OnInitialize() override { return S_OK; }
    [[nodiscard]] HRESULT OnClose() override { return S_OK; }
    // The driver's session and reporter; a channel detached by Close has no session, and
    // reports through a reporter of its own.
    IIoSession* GetIoSession() override;
    IErrorReporter* GetErrorReporter() override;
    // The driver's VISA-COM session; null when detached.
    CVisaComSession* GetVisaComSession();
    const CStringA& GetClassName() override;
    // Channels have no repeated capabilities of their own.
    RepCapFactory* const* GetRepCapFactories() override;
};

} // namespace qv
