// The driver class's glitch trigger: the instrument's pulse-width violation trigger, selected
// with the settings the driver keeps for it.
#include "scope/QuorvelTessarion.h"

namespace qv {

namespace {

constexpr LONG kGlitchType = 4;
constexpr int kGlitchReplyLimit = 127;

} // namespace

HRESULT QuorvelTessarion::SelectGlitchTrigger() {
    const HRESULT hr = Printf(":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID");
    if (FAILED(hr))
        return hr;
    m_shadow.TriggerType = kGlitchType;
    return ApplyGlitchSettings();
}

HRESULT QuorvelTessarion::ApplyGlitchSettings() {
    HRESULT hr =
        SendGlitchSource(CStringA(BstrToUtf8(m_shadow.TriggerSource)), m_shadow.TriggerLevel);
    if (SUCCEEDED(hr))
        hr = SendGlitchCondition(m_shadow.GlitchCondition);
    if (SUCCEEDED(hr))
        hr = SendGlitchPolarity(m_shadow.GlitchPolarity);
    if (SUCCEEDED(hr))
        hr = SendGlitchWidth(m_shadow.GlitchWidth);
    return hr;
}

HRESULT QuorvelTessarion::SendGlitchSource(const CStringA& source, double level) {
    const HRESULT hr = Printf(":TRIG:ADV:VIOL:PWID:SOUR %s", source.GetString());
    if (FAILED(hr))
        return hr;
    return SetSourceLevel(level, source);
}

HRESULT QuorvelTessarion::SendGlitchCondition(LONG condition) {
    if (condition == 1)
        return Printf(":TRIG:ADV:VIOL:PWID:DIR LTH");
    if (condition == 2)
        return Printf(":TRIG:ADV:VIOL:PWID:DIR GTH");
    return ReportInvalidLong("put_condition", "Val", condition);
}

HRESULT QuorvelTessarion::SendGlitchPolarity(LONG polarity) {
    if (polarity == 1)
        return Printf(":TRIG:ADV:VIOL:PWID:POL POS");
    if (polarity == 2)
        return Printf(":TRIG:ADV:VIOL:PWID:POL NEG");
    return ReportInvalidLong("put_polarity", "val", polarity);
}

HRESULT QuorvelTessarion::SendGlitchWidth(double width) {
    // The precision of the width setter, so that the width reads back as it was set.
    return Printf(":TRIG:ADV:VIOL:PWID:WIDT %.15lg", width);
}

HRESULT QuorvelTessarion::QueryGlitchSource() {
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":TRIG:ADV:VIOL:PWID:SOUR?", &reply, kGlitchReplyLimit);
    if (FAILED(hr))
        return hr;
    return KeepReportedTriggerSource(reply.Trim());
}

HRESULT QuorvelTessarion::SetGlitchSource(BSTR source) {
    return SetGlitchSourceAndLevel(source, m_shadow.TriggerLevel);
}

HRESULT QuorvelTessarion::SetGlitchSourceAndLevel(BSTR source, double level) {
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        hr = SendGlitchSource(keyword, level);
    if (FAILED(hr))
        return hr;
    m_shadow.TriggerSource = keyword.GetString();
    m_shadow.TriggerLevel = level;
    return hr;
}

} // namespace qv
