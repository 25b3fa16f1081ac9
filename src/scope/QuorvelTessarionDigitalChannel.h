// The digital channel class: one instance per digital channel of a mixed-signal model,
// created by the driver during Initialize.
#pragma once

#include "base/ErrorReporter.h"
#include "core/ChildNode.h"
#include "scope/Implementations.h"
#include "session/VisaComSession.h"

namespace qv {

class QuorvelTessarionDigitalChannel : public QuorvelTessarionDigitalChannelImplBase,
                                       public ISupportErrorInfo {
public:
    // The object's one identity, which the COM object class supplies for every base.
    using CNode::AddRef;
    using CNode::QueryInterface;
    using CNode::Release;

    // A new digital-channel object, reference count 0; null when creation fails.
    static CNode* Create();
    // The name the driver pairs with an instance name in the configuration's name map.
    static const CStringA& GetRepCapName();

    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // S_OK for the digital channel's own interface only.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    [[nodiscard]] HRESULT OnInitialize() override { return S_OK; }
    [[nodiscard]] HRESULT OnClose() override { return S_OK; }
    // As for the analog channel: the driver's, or the detached reporter after Close.
    IIoSession* GetIoSession() override;
    IErrorReporter* GetErrorReporter() override;
    // The driver's VISA-COM session; null when detached.
    CVisaComSession* GetVisaComSession();
    const CStringA& GetClassName() override;
    RepCapFactory* const* GetRepCapFactories() override;

    // ---- IQuorvelTessarionDigitalChannel (DigitalChannelSettings.cpp) ------------------------
    // Digital channel n is the instrument's DIGn, bit n of the digital patterns and bit n % 8
    // of pod n / 8 + 1: "UserDigitalChannel0" is DIG0.
    int GetChannelNumber() const { return GetIndex(); }
    int GetPodNumber() const { return GetIndex() / 8 + 1; }

    // A single acquisition (":DIG"), the wait for it to complete within MaxTime (its failure is
    // returned and nothing is fetched), then the fetch under MaxTime.
    [[nodiscard]] HRESULT DigitalChannel_ReadDigitalWaveform(QuorvelTessarionTimeOutEnum MaxTime,
                                                             SAFEARRAY** pWaveformArray,
                                                             double* pInitialX,
                                                             double* pXIncrement) override;
    // The fetch under 20 s.
    [[nodiscard]] HRESULT DigitalChannel_FetchDigitalWaveform(SAFEARRAY** pWaveformArray,
                                                              double* pInitialX,
                                                              double* pXIncrement) override;
    [[nodiscard]] HRESULT DigitalChannel_get_Enabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT DigitalChannel_put_Enabled(VARIANT_BOOL val) override;
    // The label without its quotes; on failure the output stays as it was.
    [[nodiscard]] HRESULT DigitalChannel_get_Label(BSTR* val) override;
    // The label as one SCPI string; control characters are refused.
    [[nodiscard]] HRESULT DigitalChannel_put_Label(BSTR val) override;
    [[nodiscard]] HRESULT DigitalChannel_get_Threshold(double* val) override;
    [[nodiscard]] HRESULT DigitalChannel_put_Threshold(double val) override;

    // The samples of the channel's pod, one byte of eight inputs each (the channel in bit
    // n % 8), with the time of the first and between samples; simulating, three zero bytes at
    // 0 s and 0 s apart. The new array replaces the caller's, which is freed; on failure the
    // three outputs stay as they were.
    [[nodiscard]] HRESULT FetchDigitalWaveform(SAFEARRAY** array, double* pInitialX,
                                               double* pXIncrement, int timeoutMs);
};

} // namespace qv
