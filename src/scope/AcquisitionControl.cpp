// Single acquisitions: start, stop, automatic set-up and completion, on the driver's shadow of
// the acquisition state (continuous or single, and the status of the single one).
#include <cmath>

#include "scope/QuorvelTessarion.h"

namespace qv {
namespace {

// Upper bound in milliseconds that Measurements_AutoSetup passes to WaitForOperationComplete once
// the set-up command has gone out.
constexpr LONG kAutoSetupWaitMs = 6000;

// One of the driver object's own interfaces, for a nested call through its entry point.
template <class I>
HRESULT EntryPointsOf(QuorvelTessarion& driver, CComPtr<I>& itf) {
    // The query fills itf.p directly. On failure its own HRESULT is dropped and the reported
    // UnrecoverableFailure error is returned instead, so callers never see the raw code.
    const HRESULT hr = driver.QueryOwnInterface(I::iid, reinterpret_cast<void**>(&itf.p));
    return FAILED(hr) ? driver.ReportError(MessageId::UnrecoverableFailure) : hr;
}

// Reads the type through the driver's own acquisition interface, so Initiate and Status get it
// from the same get_Type a client calls.
HRESULT AcquisitionType(QuorvelTessarion& driver, QuorvelTessarionAcquisitionTypeEnum* type) {
    CComPtr<IQuorvelTessarionAcquisition> acquisition;
    const HRESULT hr = EntryPointsOf(driver, acquisition);
    return FAILED(hr) ? hr : acquisition->get_Type(type);
}

} // namespace

// In simulation only the shadow changes. Otherwise it stops the instrument, picks the sweep mode
// from the acquisition type, clears, then runs. Each step runs only if every step before it
// succeeded. The shadow is marked single and in progress only when all commands went through, so a
// failure part-way leaves the earlier shadow state in place.
HRESULT QuorvelTessarion::Measurements_Initiate() {
    if (IsSimulating()) {
        m_shadow.ContinuousAcquisition = false;
        m_shadow.AcquisitionStatus = QuorvelTessarionAcqInProgress;
        return S_OK;
    }
    // The instrument stays stopped while the sweep mode changes and the event register is cleared,
    // and is restarted only by the :RUN at the end.
    HRESULT hr = Printf(":STOP");
    QuorvelTessarionAcquisitionTypeEnum type = QuorvelTessarionAcquisitionTypeNormal;
    if (SUCCEEDED(hr))
        hr = AcquisitionType(*this, &type);
    // Average acquisitions get the TRIG sweep, so the instrument keeps acquiring until Status has
    // counted enough and sends its own :STOP. Every other type gets SING.
    if (SUCCEEDED(hr))
        hr = Printf(type == QuorvelTessarionAcquisitionTypeAverage ? ":TRIG:SWE TRIG"
                                                                   : ":TRIG:SWE SING");
    // Clears the display and the trigger event register; the value read does not matter.
    LONG triggered = 0;
    if (SUCCEEDED(hr))
        hr = QueryLong(":CDIS;:TER?", &triggered, kKeepTimeout);
    if (SUCCEEDED(hr))
        hr = Printf(":RUN");
    if (SUCCEEDED(hr)) {
        m_shadow.ContinuousAcquisition = false;
        m_shadow.AcquisitionStatus = QuorvelTessarionAcqInProgress;
    }
    return hr;
}

// Only a single acquisition that the shadow records as in progress is stopped. In continuous mode,
// or with none pending, nothing is sent and S_OK is returned.
HRESULT QuorvelTessarion::Measurements_Abort() {
    if (IsSimulating()) {
        m_shadow.AcquisitionStatus = QuorvelTessarionAcqComplete;
        return S_OK;
    }
    if (m_shadow.ContinuousAcquisition ||
        m_shadow.AcquisitionStatus != QuorvelTessarionAcqInProgress)
        return S_OK;
    const HRESULT hr = SendCommand();
    // Set even when the command failed, so a later Status does not poll the instrument for this
    // acquisition again.
    m_shadow.AcquisitionStatus = QuorvelTessarionAcqComplete;
    return hr;
}

HRESULT QuorvelTessarion::Measurements_AutoSetup() {
    if (IsSimulating())
        return S_OK;
    // Completion is not polled here; it is awaited below for up to kAutoSetupWaitMs, and that
    // wait's failure is the result.
    const HRESULT hr = SendCommandNoPoll();
    // An automatic set-up that did not finish in time failed.
    return FAILED(hr) ? hr : WaitForOperationComplete(kAutoSetupWaitMs);
}

// Only NaN counts as invalid; infinities and every finite value are valid elements.
HRESULT QuorvelTessarion::Measurements_IsWaveformElementInvalid(double Element, VARIANT_BOOL* val) {
    *val = std::isnan(Element) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Polls the instrument only while a single acquisition is in progress; otherwise it returns the
// shadow status unchanged. Simulation always answers complete.
HRESULT QuorvelTessarion::Measurements_Status(QuorvelTessarionAcquisitionStatusEnum* val) {
    if (IsSimulating()) {
        *val = QuorvelTessarionAcqComplete;
        return S_OK;
    }
    if (!m_shadow.ContinuousAcquisition &&
        m_shadow.AcquisitionStatus == QuorvelTessarionAcqInProgress) {
        QuorvelTessarionAcquisitionTypeEnum type = QuorvelTessarionAcquisitionTypeNormal;
        HRESULT hr = AcquisitionType(*this, &type);
        if (FAILED(hr))
            return hr;
        // Example: with NumberOfAverages 16, a count of 12 leaves the status in progress. A count
        // of 16 sends :STOP, and the status becomes complete only if that :STOP succeeded.
        if (type == QuorvelTessarionAcquisitionTypeAverage) {
            // Complete once the instrument has averaged as many acquisitions as asked.
            CComPtr<IQuorvelTessarionAcquisition> acquisition;
            LONG averages = 0;
            LONG count = 0;
            hr = EntryPointsOf(*this, acquisition);
            if (SUCCEEDED(hr))
                hr = acquisition->get_NumberOfAverages(&averages);
            if (SUCCEEDED(hr))
                hr = PrintfQueryLong(":WAV:COUN?", &count);
            if (SUCCEEDED(hr) && count >= averages) {
                hr = Printf(":STOP");
                if (SUCCEEDED(hr))
                    m_shadow.AcquisitionStatus = QuorvelTessarionAcqComplete;
            }
        } else {
            LONG triggered = 0;
            // The register Initiate cleared reads 1 once a trigger has occurred; any other value
            // leaves the status in progress.
            hr = QueryLong(":TER?", &triggered, kKeepTimeout);
            if (SUCCEEDED(hr) && triggered == 1)
                m_shadow.AcquisitionStatus = QuorvelTessarionAcqComplete;
        }
        // On any failed query *val is left unwritten.
        if (FAILED(hr))
            return hr;
    }
    *val = static_cast<QuorvelTessarionAcquisitionStatusEnum>(m_shadow.AcquisitionStatus);
    return S_OK;
}

// ---- IIviScopeMeasurements: the instrument-specific entry points of the same names ----------

namespace {

// The IviScope entry points below forward through this interface to the instrument-specific
// methods above, so both interfaces share one implementation and one shadow state.
HRESULT Measurements(QuorvelTessarion& driver, CComPtr<IQuorvelTessarionMeasurements>& itf) {
    return EntryPointsOf(driver, itf);
}

} // namespace

HRESULT QuorvelTessarion::IviScopeMeasurements_Initiate() {
    CComPtr<IQuorvelTessarionMeasurements> measurements;
    const HRESULT hr = Measurements(*this, measurements);
    return FAILED(hr) ? hr : measurements->Initiate();
}

HRESULT QuorvelTessarion::IviScopeMeasurements_Abort() {
    CComPtr<IQuorvelTessarionMeasurements> measurements;
    const HRESULT hr = Measurements(*this, measurements);
    return FAILED(hr) ? hr : measurements->Abort();
}

HRESULT QuorvelTessarion::IviScopeMeasurements_AutoSetup() {
    CComPtr<IQuorvelTessarionMeasurements> measurements;
    const HRESULT hr = Measurements(*this, measurements);
    return FAILED(hr) ? hr : measurements->AutoSetup();
}

HRESULT QuorvelTessarion::IviScopeMeasurements_Status(IviScopeAcquisitionStatusEnum* val) {
    CComPtr<IQuorvelTessarionMeasurements> measurements;
    HRESULT hr = Measurements(*this, measurements);
    QuorvelTessarionAcquisitionStatusEnum status = QuorvelTessarionAcqStatusUnknown;
    if (SUCCEEDED(hr))
        hr = measurements->Status(&status);
    if (FAILED(hr))
        return hr;
    // Maps the three instrument-specific values one for one onto the IviScope enumeration.
    switch (status) {
    case QuorvelTessarionAcqStatusUnknown:
        *val = IviScopeAcquisitionStatusResultUnknown;
        break;
    case QuorvelTessarionAcqInProgress:
        *val = IviScopeAcquisitionStatusInProgress;
        break;
    case QuorvelTessarionAcqComplete:
        *val = IviScopeAcquisitionStatusComplete;
        break;
    }
    return hr;
}

HRESULT QuorvelTessarion::IviScopeMeasurements_IsWaveformElementInvalid(double Element,
                                                                        VARIANT_BOOL* val) {
    CComPtr<IQuorvelTessarionMeasurements> measurements;
    const HRESULT hr = Measurements(*this, measurements);
    return FAILED(hr) ? hr : measurements->IsWaveformElementInvalid(Element, val);
}

} // namespace qv
