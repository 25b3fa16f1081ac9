// The driver class's glitch trigger: the instrument's pulse-width violation trigger, selected
// with the settings the driver keeps for it.
#include "scope/QuorvelTessarion.h"

#include "scope/DefaultBodies.h"

namespace qv {

// Three commands in one message: advanced mode, the violation submode and its pulse-width form.
HRESULT QuorvelTessarion::SelectGlitchTrigger() {
    return SelectTriggerKind(":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID",
                             QuorvelTessarionTriggerGlitch, &QuorvelTessarion::ApplyGlitchSettings);
}

// The kept source with its level, then the condition, polarity and width as their setters
// send them (the width with the precision it was set with, so that it reads back as set).
HRESULT QuorvelTessarion::ApplyGlitchSettings() {
    // Edge and glitch share TriggerSource and TriggerLevel, so a source set while the edge type
    // was selected is applied here. The first failure stops the chain, and the later settings are
    // not sent.
    HRESULT hr =
        SendGlitchSource(CStringA(BstrToUtf8(m_shadow.TriggerSource)), m_shadow.TriggerLevel);
    if (SUCCEEDED(hr))
        hr = SendTriggerSetting(TriggerSetting::GlitchCondition, m_shadow.GlitchCondition);
    if (SUCCEEDED(hr))
        hr = SendTriggerSetting(TriggerSetting::GlitchPolarity, m_shadow.GlitchPolarity);
    if (SUCCEEDED(hr))
        hr = SendTriggerSetting(TriggerSetting::GlitchWidth, m_shadow.GlitchWidth);
    return hr;
}

// Unlike SendEdgeSource, this sends whatever type is recorded. LINE gets the source command but no
// level.
HRESULT QuorvelTessarion::SendGlitchSource(const CStringA& source, double level) {
    const HRESULT hr = Printf(":TRIG:ADV:VIOL:PWID:SOUR %s", source.GetString());
    if (FAILED(hr))
        return hr;
    return SetSourceLevel(level, source);
}

HRESULT QuorvelTessarion::QueryGlitchSource() {
    // Called from get_Source only when the recorded type is glitch.
    return QueryReportedTriggerSource(":TRIG:ADV:VIOL:PWID:SOUR?");
}

HRESULT QuorvelTessarion::SetGlitchSource(BSTR source) {
    // A new source keeps the current shared level.
    return SetGlitchSourceAndLevel(source, m_shadow.TriggerLevel);
}

HRESULT QuorvelTessarion::SetGlitchSourceAndLevel(BSTR source, double level) {
    return SetKindSourceAndLevel(source, level, &QuorvelTessarion::SendGlitchSource,
                                 &ShadowState::TriggerSource, &ShadowState::TriggerLevel);
}

// ---- IQuorvelTessarionTriggerGlitch -------------------------------------------------------------

HRESULT QuorvelTessarion::TriggerGlitch_Configure(BSTR source, double level, double width,
                                                  QuorvelTessarionGlitchPolarityEnum polarity,
                                                  QuorvelTessarionGlitchConditionEnum condition) {
    using Trigger = IQuorvelTessarionTrigger;
    using Glitch = IQuorvelTessarionTriggerGlitch;
    HRESULT hr = S_OK;
    // When simulating, the generic entry points dispatch on the recorded type, so the source goes
    // to that type's setter.
    if (IsSimulating()) {
        hr = CallOwnEntryPoint(&Trigger::put_Source, source);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&Trigger::put_Level, level);
    } else {
        // The source is checked before the first command (the entry point checked the others).
        CStringA keyword;
        // Validated first so that a bad source sends nothing. The glitch type is not selected
        // here: the source and level go to the glitch commands whatever type is recorded.
        hr = TriggerSourceOf(source, &keyword);
        if (FAILED(hr))
            return hr;
        hr = SetGlitchSourceAndLevel(source, level);
    }
    // Width, polarity and condition go through their own setters, which keep each value on
    // success; a failure stops the ones after it.
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&Glitch::put_Width, width);
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&Glitch::put_polarity, polarity);
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&Glitch::put_condition, condition);
    return hr;
}

HRESULT QuorvelTessarion::TriggerGlitch_get_condition(QuorvelTessarionGlitchConditionEnum* val) {
    // Read from the instrument, not from the shadow.
    return QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::TriggerGlitch_put_condition(QuorvelTessarionGlitchConditionEnum val) {
    // Kept only after the instrument accepted it, so that selecting the glitch type sends it
    // again.
    const HRESULT hr = DefaultSetter(*this, val);
    if (SUCCEEDED(hr))
        m_shadow.GlitchCondition = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerGlitch_get_polarity(QuorvelTessarionGlitchPolarityEnum* val) {
    return QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::TriggerGlitch_put_polarity(QuorvelTessarionGlitchPolarityEnum val) {
    // Kept only on success, so that re-selection applies the polarity the instrument last
    // accepted.
    const HRESULT hr = DefaultSetter(*this, val);
    if (SUCCEEDED(hr))
        m_shadow.GlitchPolarity = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerGlitch_get_Width(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarion::TriggerGlitch_put_Width(double val) {
    // Kept for ApplyGlitchSettings, which sends it again when the glitch type is selected.
    const HRESULT hr = DefaultSetter(*this, val);
    if (SUCCEEDED(hr))
        m_shadow.GlitchWidth = val;
    return hr;
}

} // namespace qv
