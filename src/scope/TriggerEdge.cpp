// The driver class's edge and AC-line triggers: selecting them, the edge source with its level,
// and the slope kept for the edge type.
#include "scope/QuorvelTessarion.h"

#include "scope/DefaultBodies.h"

namespace qv {

namespace {

constexpr const char* kEdgeModeCommand = ":TRIG:MODE EDGE";
constexpr const char* kEdgeSourceCommand = ":TRIG:EDGE:SOUR "; // and the instrument's name

} // namespace

HRESULT QuorvelTessarion::SelectEdgeTrigger() {
    return SelectTriggerKind(kEdgeModeCommand, QuorvelTessarionTriggerEdge,
                             &QuorvelTessarion::ApplyEdgeSettings);
}

HRESULT QuorvelTessarion::ApplyEdgeSettings() {
    const HRESULT hr =
        SendEdgeSource(CStringA(BstrToUtf8(m_shadow.TriggerSource)), m_shadow.TriggerLevel);
    if (FAILED(hr))
        return hr;
    return SendTriggerSetting(TriggerSetting::EdgeSlope, m_shadow.EdgeSlope);
}

HRESULT QuorvelTessarion::SendEdgeSource(const CStringA& source, double level) {
    if (m_shadow.TriggerType != QuorvelTessarionTriggerEdge)
        return S_OK;
    const HRESULT hr = Printf("%s%s", kEdgeSourceCommand, source.GetString());
    if (FAILED(hr))
        return hr;
    return SetSourceLevel(level, source);
}

HRESULT QuorvelTessarion::QueryEdgeSource() {
    if (m_shadow.TriggerType != QuorvelTessarionTriggerEdge)
        return S_OK;
    return QueryReportedTriggerSource(":TRIG:EDGE:SOUR?");
}

HRESULT QuorvelTessarion::SetEdgeSource(BSTR source) {
    return SetEdgeSourceAndLevel(source, m_shadow.TriggerLevel);
}

HRESULT QuorvelTessarion::SetEdgeSourceAndLevel(BSTR source, double level) {
    return SetKindSourceAndLevel(source, level, &QuorvelTessarion::SendEdgeSource,
                                 &ShadowState::TriggerSource, &ShadowState::TriggerLevel);
}

// The edge trigger on the power line, in one message. No setting is applied, and the kept
// source stays for the edge type.
HRESULT QuorvelTessarion::SelectAcLineTrigger() {
    const CStringA mode = CStringA(kEdgeModeCommand) + ";" + kEdgeSourceCommand + "LINE";
    return SelectTriggerKind(mode.GetString(), QuorvelTessarionTriggerACLine);
}

// ---- IQuorvelTessarionTriggerEdge and IQuorvelTessarionTriggerAcLine ----------------------------

HRESULT QuorvelTessarion::TriggerEdge_Configure(BSTR source, double level,
                                                QuorvelTessarionTriggerSlopeEnum slope) {
    using Trigger = IQuorvelTessarionTrigger;
    if (IsSimulating()) {
        HRESULT hr = CallOwnEntryPoint(&Trigger::put_Source, source);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&Trigger::put_Level, level);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&IQuorvelTessarionTriggerEdge::put_Slope, slope);
        return hr;
    }
    // The source is checked before the first command (the entry point checked the others).
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    if (FAILED(hr))
        return hr;
    // A call that succeeds has taken effect: the edge type is selected first when another is
    // (without applying the kept settings, which the arguments replace).
    if (m_shadow.TriggerType != QuorvelTessarionTriggerEdge) {
        hr = SelectTriggerKind(kEdgeModeCommand, QuorvelTessarionTriggerEdge);
        if (FAILED(hr))
            return hr;
    }
    hr = SetEdgeSourceAndLevel(source, level);
    if (FAILED(hr))
        return hr;
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerEdge::put_Slope, slope);
}

HRESULT QuorvelTessarion::TriggerEdge_get_Slope(QuorvelTessarionTriggerSlopeEnum* val) {
    return QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::TriggerEdge_put_Slope(QuorvelTessarionTriggerSlopeEnum val) {
    const HRESULT hr = DefaultSetter(*this, val);
    if (SUCCEEDED(hr))
        m_shadow.EdgeSlope = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerAcLine_get_Slope(QuorvelTessarionACLineSlopeEnum*) {
    return ReportError(MessageId::FeatureNotSupported, "AcLine_get_Slope");
}

HRESULT QuorvelTessarion::TriggerAcLine_put_Slope(QuorvelTessarionACLineSlopeEnum) {
    return ReportError(MessageId::FeatureNotSupported, "AcLine_put_Slope");
}

} // namespace qv
