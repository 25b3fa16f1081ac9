// The digital channel's settings: the implementation methods of IQuorvelTessarionDigitalChannel.
#include "scope/ChannelMeasurement.h"
#include "scope/DefaultBodies.h"
#include "scope/QuorvelTessarion.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "scope/ScpiText.h"

namespace qv {
namespace {

// Reply buffer length for the digital label query.
constexpr int kLabelReplyLength = 128;

} // namespace

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Enabled(VARIANT_BOOL* val) {
    // The reply to the pushed query is read as the enable flag under the session's current
    // time-out.
    return QueryCommandEnum(val, kKeepTimeout);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Enabled(VARIANT_BOOL val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Label(BSTR* val) {
    CStringA reply;
    const HRESULT hr =
        PrintfQueryString("DIG%d:LAB?", &reply, kLabelReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    BSTR label = SysAllocStringUtf8(UnquoteScpiReply(reply.view()).view());
    // A null BSTR is reported as out of memory, and *val is left untouched.
    if (!label)
        return ReportError(MessageId::OutOfMemory);
    *val = label;
    return hr;
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Label(BSTR val) {
    // A null BSTR becomes an empty label. Control characters are refused before sending, and the
    // label is sent quoted as one SCPI string.
    const std::string label = val ? BstrToUtf8(val) : std::string();
    if (HasControlCharacter(label))
        return ReportInvalidValue("put_Label", "val", "a label with a control character");
    return Printf("DIG%d:LAB %s", GetChannelNumber(), QuoteScpiString(label).GetString());
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Threshold(double* val) {
    // Reads the one number replied to the pushed threshold query.
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Threshold(double val) {
    return DefaultSetter(*this, val);
}

// ---- digital waveforms ------------------------------------------------------------------------

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_ReadDigitalWaveform(
    QuorvelTessarionTimeOutEnum MaxTime, SAFEARRAY** pWaveformArray, double* pInitialX,
    double* pXIncrement) {
    // In simulation no acquisition runs, and the fetch supplies its simulated array directly.
    if (!IsSimulating()) {
        QuorvelTessarion* driver = GetDriverObject(this);
        if (!driver)
            return ReportError(MessageId::NotInitialized);
        // The acquisition is started, and the wait with MaxTime must succeed before anything is
        // fetched.
        HRESULT hr = driver->Digitize();
        if (FAILED(hr))
            return hr;
        // An incomplete acquisition is never fetched: the wait's failure is the Read's.
        hr = driver->WaitForOperationComplete(MaxTime);
        if (FAILED(hr))
            return hr;
    }
    // The same MaxTime given to the wait also bounds the fetch.
    return FetchDigitalWaveform(pWaveformArray, pInitialX, pXIncrement, MaxTime);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_FetchDigitalWaveform(
    SAFEARRAY** pWaveformArray, double* pInitialX, double* pXIncrement) {
    // A plain fetch allows the instrument 20000 ms to answer.
    return FetchDigitalWaveform(pWaveformArray, pInitialX, pXIncrement, kFetchTimeoutMs);
}

HRESULT QuorvelTessarionDigitalChannel::FetchDigitalWaveform(SAFEARRAY** array, double* pInitialX,
                                                             double* pXIncrement, int timeoutMs) {
    // Every out-pointer is checked before anything is sent or allocated.
    if (!array)
        return ReportError(MessageId::NullPointer, "FetchDigitalWaveform", "pWaveformArray");
    if (!pInitialX)
        return ReportError(MessageId::NullPointer, "FetchDigitalWaveform", "pInitialX");
    if (!pXIncrement)
        return ReportError(MessageId::NullPointer, "FetchDigitalWaveform", "pXIncrement");
    if (!IsSimulating()) {
        QuorvelTessarion* driver = GetDriverObject(this);
        if (!driver)
            return ReportError(MessageId::NotInitialized);
        CStringA pod;
        // The input is read through its pod, so the caller receives the pod's bytes, which
        // ExtractDigitalBit can split into single inputs.
        pod.Format("POD%d", GetPodNumber());
        SAFEARRAY* raw = nullptr;
        WaveformInfo info;
        HRESULT hr = driver->GetWaveform(pod, &raw, &info, timeoutMs, false);
        if (FAILED(hr))
            return hr;
        // The pod's bytes as the instrument sent them, handed over without a copy; a pod that
        // came as words is no digital waveform.
        VARTYPE vt = VT_EMPTY;
        // The array is destroyed here because it is not handed to the caller. A failed vartype
        // query counts as a wrong type.
        if (FAILED(SafeArrayGetVartype(raw, &vt)) || vt != VT_UI1) {
            (void)SafeArrayDestroy(raw);
            return ReportError(MessageId::InvalidAcquisitionType);
        }
        // ReplaceArray frees the caller's previous array unless it is the same one.
        ReplaceArray(array, raw);
        *pInitialX = info.XOrigin;
        *pXIncrement = info.XIncrement;
        return hr;
    }
    // Simulation returns a three-element byte vector, with the x origin and increment both 0.
    SAFEARRAY* zeros = SafeArrayCreateVector(VT_UI1, 0, 3);
    if (!zeros)
        return ReportError(MessageId::OutOfMemory);
    ReplaceArray(array, zeros);
    *pInitialX = 0.0;
    *pXIncrement = 0.0;
    return S_OK;
}

} // namespace qv
