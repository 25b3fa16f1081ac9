// The driver class: the most derived node class of the driver object. The COM object class
// (com/QuorvelTessarionObject.h) adds the interface entry points on top of it.
#pragma once

#include <memory>

#include "base/ErrorReporter.h"
#include "core/Driver.h"
#include "session/VisaComSession.h"

namespace qv {

class QuorvelTessarion : public _Driver<QuorvelTessarion> {
public:
    QuorvelTessarion();
    ~QuorvelTessarion() override;

    // Writes the identity settings, creates the error reporter, then the framework's final
    // construction (which runs OnFinalConstruct and creates the coercion-record queue).
    [[nodiscard]] HRESULT FinalConstruct() override;
    // The framework's final release, then the error reporter goes.
    void FinalRelease() override;
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    [[nodiscard]] HRESULT OnInitialize() override { return S_OK; }
    [[nodiscard]] HRESULT OnClose() override { return S_OK; }
    // The driver's own VISA-COM session, built and destroyed with the object; never null.
    IIoSession* GetIoSession() override;
    IVisaComSession* GetVisaComSession() { return &m_session; }
    IErrorReporter* GetErrorReporter() override { return m_pErrorReporter.get(); }
    const CStringA& GetClassName() override;
    RepCapFactory* const* GetRepCapFactories() override;

    // The operation time-outs in effect: self test 50000 ms, disable and reset 5000 ms.
    [[nodiscard]] HRESULT OnFinalConstruct() override;
    void OnFinalRelease() override {}

    // ---- the driver class's inherent operations ---------------------------------------------
    // Closes the formatted-I/O object's resource first, then the framework's Close.
    [[nodiscard]] HRESULT Close() override;
    // Reset through the object's own IIviDriverUtility entry point (ResetThroughEntryPoint),
    // then the initial flags.
    [[nodiscard]] HRESULT ResetWithDefaults() override;
    // Nothing to do: the instrument has no output to switch off.
    [[nodiscard]] HRESULT Disable() override { return S_OK; }
    // Coercions are never recorded: true is refused (EnumValueNotSupported), false is stored.
    [[nodiscard]] HRESULT put_RecordCoercions(VARIANT_BOOL val) override;
    // Not supported (MethodNotSupported); the out string is null.
    [[nodiscard]] HRESULT GetNextCoercionRecord(BSTR* val) override;

private:
    CVisaComSession m_session;
    std::unique_ptr<CQuorvelTessarionErrorReporter> m_pErrorReporter;
};

} // namespace qv
