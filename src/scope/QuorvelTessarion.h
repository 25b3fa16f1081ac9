// The driver class: the most derived node class of the driver object.
#pragma once

#include <memory>

#include "core/Driver.h"
#include "core/ErrorReporter.h"

namespace qv {

class QuorvelTessarion : public _Driver<QuorvelTessarion> {
public:
    QuorvelTessarion();
    ~QuorvelTessarion() override;

    // Writes the identity settings, creates the error reporter, then the framework's final
    // construction (which runs OnFinalConstruct and creates the coercion-record queue).
    HRESULT FinalConstruct() override;
    // The framework's final release, then the error reporter goes.
    void FinalRelease() override;
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    HRESULT OnInitialize() override { return S_OK; }
    HRESULT OnClose() override { return S_OK; }
    IIoSession* GetIoSession() override;
    IErrorReporter* GetErrorReporter() override { return m_pErrorReporter.get(); }
    const CStringA& GetClassName() override;
    RepCapFactory* const* GetRepCapFactories() override;

    // The operation time-outs in effect: self test 50000 ms, disable and reset 5000 ms.
    HRESULT OnFinalConstruct() override;
    void OnFinalRelease() override {}

private:
    std::unique_ptr<CQuorvelTessarionErrorReporter> m_pErrorReporter;
};

} // namespace qv
