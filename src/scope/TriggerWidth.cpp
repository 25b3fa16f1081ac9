// The width trigger. The instrument has no width mode: the pattern trigger stands in, with
// every input at don't care but the source, which must be HIGH (a positive pulse) or LOW (a
// negative one), and a range condition, so that the trigger fires when that one-input pattern
// lasts between the two thresholds.
#include "scope/QuorvelTessarion.h"

#include "scope/ArgumentChecks.h"
#include "scope/TriggerLogic.h"

namespace qv {

namespace {

// Length limit passed to PrintfQueryString for the reply to the pattern condition query.
constexpr int kRangeReplyLimit = 128;

CStringA KeptSourceName(const CComBSTR& name) {
    // The kept source is stored as a BSTR, but commands need it as a narrow UTF-8 keyword.
    return CStringA(BstrToUtf8(name).c_str());
}

} // namespace

HRESULT QuorvelTessarion::SelectWidthTrigger() {
    // Pattern mode is the instrument mode used for width, and ApplyWidthSettings is handed to
    // SelectTriggerKind as the step that writes the width setup.
    return SelectTriggerKind(kPatternModeCommand, QuorvelTessarionTriggerWidth,
                             &QuorvelTessarion::ApplyWidthSettings);
}

HRESULT QuorvelTessarion::ApplyWidthSettings() {
    // The thresholds are copied so that SendWidthRange gets two non-null pointers and sends the
    // kept range without reading it back first.
    const double high = m_shadow.WidthThresholdHigh;
    const double low = m_shadow.WidthThresholdLow;
    const CStringA source = KeptSourceName(m_shadow.TriggerSource);
    // The range, then the one-input pattern, then the source's level are written, each only if the
    // step before it succeeded.
    HRESULT hr = SendWidthRange(&high, &low);
    if (SUCCEEDED(hr))
        hr = WriteWidthPattern(source, m_shadow.WidthPolarity);
    if (SUCCEEDED(hr))
        hr = SetSourceLevel(m_shadow.TriggerLevel, source);
    return hr;
}

HRESULT QuorvelTessarion::SendWidthRange(const double* high, const double* low) {
    // A null pointer means that threshold keeps its value; the range is read back first so the
    // kept value matches the instrument, but this happens only while width is the trigger type.
    if (!high || !low) {
        const HRESULT hr = ReadWidthRange();
        if (FAILED(hr))
            return hr;
    }
    const double h = high ? *high : m_shadow.WidthThresholdHigh;
    // For example, put_ThresholdHigh(2e-6) with a kept low of 1e-6 sends RANG,1e-06,2e-06, because
    // low comes first and %.15g gives these forms.
    const double l = low ? *low : m_shadow.WidthThresholdLow;
    // Sent twice: the instrument may take the first while it is still leaving another mode.
    HRESULT hr = Printf(":TRIG:ADV:PATT:COND RANG,%.15g,%.15g", l, h);
    if (SUCCEEDED(hr))
        hr = Printf(":TRIG:ADV:PATT:COND RANG,%.15g,%.15g", l, h);
    return hr;
}

HRESULT QuorvelTessarion::ReadWidthRange() {
    // When width is not the current trigger, the instrument's pattern condition belongs to another
    // mode, so the shadow values are left as they are.
    if (m_shadow.TriggerType != QuorvelTessarionTriggerWidth)
        return S_OK;
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":TRIG:ADV:PATT:COND?", &reply, kRangeReplyLimit);
    if (FAILED(hr))
        return hr;
    double low = 0;
    double high = 0;
    // Anything but a range (ENT, EXIT, fields that are no numbers) is no width setting: taking
    // it as thresholds of 0 would send them with the next change.
    if (!ParseWidthRange(reply.view(), &low, &high))
        return ReportTriggerReplyUnexpected(reply);
    // The condition is set to Within whenever a range was parsed, because that is the only
    // condition the pattern range can give.
    m_shadow.WidthCondition = QuorvelTessarionWidthConditionWithin;
    m_shadow.WidthThresholdLow = low;
    m_shadow.WidthThresholdHigh = high;
    return hr;
}

HRESULT QuorvelTessarion::WriteWidthPattern(const CStringA& source, LONG polarity) {
    // Every input is first set to don't care, across the analog, external and digital inputs the
    // model has, so no input left over from an earlier pattern takes part.
    const HRESULT hr =
        Printf(":TRIG:ADV:PATT:%s", ClearAllLogic(m_capabilities.AnalogChannelCount,
                                                  m_capabilities.HasExternalTriggerInput,
                                                  m_capabilities.DigitalChannelCount));
    if (FAILED(hr))
        return hr;
    // Any polarity other than positive writes LOW.
    return Printf(":TRIG:ADV:PATT:LOG %s,%s", source.GetString(),
                  polarity == QuorvelTessarionWidthPositive ? "HIGH" : "LOW");
}

HRESULT QuorvelTessarion::ReadWidthSourceAndPolarity() {
    // As with the range, the shadow is returned unread when width is not the trigger type.
    if (m_shadow.TriggerType != QuorvelTessarionTriggerWidth)
        return S_OK;
    LONG pattern = 0;
    LONG mask = 0;
    HRESULT hr = QueryAnalogPattern(&pattern, &mask);
    if (FAILED(hr))
        return hr;
    // The lambda returns S_OK so that each match can return straight from the search.
    auto keep = [&](const CStringA& source, int bit) {
        m_shadow.TriggerSource = source.GetString();
        m_shadow.WidthPolarity =
            (pattern & (1 << bit)) ? QuorvelTessarionWidthPositive : QuorvelTessarionWidthNegative;
        return S_OK;
    };
    // The first analog input whose mask bit is set is the source. For example, mask 0b100 with
    // pattern 0b100 gives CHAN3, positive. Stopping at kExternalInputBit keeps channel bits below
    // the external input's bit.
    for (int k = 1; k <= m_capabilities.AnalogChannelCount && k <= kExternalInputBit; ++k)
        if (mask & (1 << (k - 1))) {
            CStringA source;
            source.Format("CHAN%d", k);
            return keep(source, k - 1);
        }
    if (mask & (1 << kExternalInputBit))
        return keep("EXT", kExternalInputBit);
    // The digital pattern is queried only when no analog or external input is in the mask, and it
    // reuses pattern and mask.
    hr = QueryDigitalPattern(&pattern, &mask);
    if (FAILED(hr))
        return hr;
    for (int k = 0; k < m_capabilities.DigitalChannelCount && k < kDigitalInputCount; ++k)
        if (mask & (1 << k)) {
            CStringA source;
            // Digital inputs are numbered from 0, so bit k is DIGk.
            source.Format("DIG%d", k);
            return keep(source, k);
        }
    // A mask with no input set leaves the kept source and polarity unchanged.
    return GetErrorReporter()->ReportUnexpectedResponse(
        "No input takes part in the pattern of the width trigger.");
}

HRESULT QuorvelTessarion::SetWidthSource(BSTR source) {
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    // The level is set for the new source before the pattern moves to it; the shadow source
    // changes only after both succeed.
    if (SUCCEEDED(hr))
        hr = SetSourceLevel(m_shadow.TriggerLevel, keyword);
    if (SUCCEEDED(hr))
        hr = WriteWidthPattern(keyword, m_shadow.WidthPolarity);
    if (SUCCEEDED(hr))
        m_shadow.TriggerSource = keyword.GetString();
    return hr;
}

HRESULT QuorvelTessarion::SetWidthSourceAndLevel(BSTR source, double level) {
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        hr = SetSourceLevel(level, keyword);
    if (FAILED(hr))
        return hr;
    // Source and level are kept once the level is set, before the pattern is written, so they stay
    // kept even if the pattern write then fails.
    m_shadow.TriggerSource = keyword.GetString();
    m_shadow.TriggerLevel = level;
    return WriteWidthPattern(keyword, m_shadow.WidthPolarity);
}

// ---- IQuorvelTessarionTriggerWidth ------------------------------------------------------------

HRESULT QuorvelTessarion::TriggerWidth_Configure(BSTR source, double level, double thresholdLow,
                                                 double thresholdHigh,
                                                 QuorvelTessarionWidthPolarityEnum polarity,
                                                 QuorvelTessarionWidthConditionEnum condition) {
    using I = IQuorvelTessarionTriggerWidth;
    // The entry point checked each argument on its own; the range is checked whole before
    // anything is kept or sent.
    HRESULT hr = CArgumentChecks(*this, "Configure")
                     .Require(thresholdLow <= thresholdHigh, "ThresholdLow", thresholdLow)
                     .Result();
    if (FAILED(hr))
        return hr;
    if (IsSimulating()) {
        hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Source, source);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Level, level);
        // hr is assigned inside the condition, so each shadow field changes only when its own
        // entry point succeeded.
        if (SUCCEEDED(hr) && SUCCEEDED(hr = CallOwnEntryPoint(&I::put_condition, condition)))
            m_shadow.WidthCondition = condition;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = CallOwnEntryPoint(&I::put_ThresholdLow, thresholdLow)))
            m_shadow.WidthThresholdLow = thresholdLow;
        if (SUCCEEDED(hr) &&
            SUCCEEDED(hr = CallOwnEntryPoint(&I::put_ThresholdHigh, thresholdHigh)))
            m_shadow.WidthThresholdHigh = thresholdHigh;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = CallOwnEntryPoint(&I::put_polarity, polarity)))
            m_shadow.WidthPolarity = polarity;
        return hr;
    }
    // The source too is checked before the first command.
    CStringA keyword;
    // This result is used only to stop early; SetWidthSourceAndLevel converts the source again.
    hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        hr = SetWidthSourceAndLevel(source, level);
    // Both thresholds are given, so the range is sent without first being read from the
    // instrument.
    if (SUCCEEDED(hr))
        hr = SendWidthRange(&thresholdHigh, &thresholdLow);
    if (FAILED(hr))
        return hr;
    // The range is kept only after both copies of the command succeeded.
    m_shadow.WidthCondition = condition;
    m_shadow.WidthThresholdHigh = thresholdHigh;
    m_shadow.WidthThresholdLow = thresholdLow;
    // The pattern is written with the source that SetWidthSourceAndLevel just kept, and with the
    // new polarity.
    hr = WriteWidthPattern(KeptSourceName(m_shadow.TriggerSource), polarity);
    if (SUCCEEDED(hr))
        m_shadow.WidthPolarity = polarity;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_get_condition(QuorvelTessarionWidthConditionEnum* val) {
    // The read fails on a reply that is not a range, which is the only way this getter can report
    // something other than Within.
    const HRESULT hr = ReadWidthRange();
    if (SUCCEEDED(hr))
        *val = QuorvelTessarionWidthConditionWithin;
    return hr;
}

// Within is the only condition (the entry point refuses any other): the range is sent again.
HRESULT QuorvelTessarion::TriggerWidth_put_condition(QuorvelTessarionWidthConditionEnum val) {
    // With both pointers null, the kept range is first refreshed from the instrument (when width
    // is active) and then sent again unchanged.
    const HRESULT hr = SendWidthRange(nullptr, nullptr);
    if (SUCCEEDED(hr))
        m_shadow.WidthCondition = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_get_polarity(QuorvelTessarionWidthPolarityEnum* val) {
    // While width is active, the source and polarity are taken from the pattern's masks, which
    // also updates m_shadow.TriggerSource.
    const HRESULT hr = ReadWidthSourceAndPolarity();
    if (SUCCEEDED(hr))
        *val = static_cast<QuorvelTessarionWidthPolarityEnum>(m_shadow.WidthPolarity);
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_put_polarity(QuorvelTessarionWidthPolarityEnum val) {
    // The whole pattern is rewritten, with every other input cleared, around the kept source.
    const HRESULT hr = WriteWidthPattern(KeptSourceName(m_shadow.TriggerSource), val);
    if (SUCCEEDED(hr))
        m_shadow.WidthPolarity = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_get_ThresholdHigh(double* val) {
    // The range is refreshed from the instrument only while width is the trigger type; otherwise
    // the kept value is returned.
    const HRESULT hr = ReadWidthRange();
    if (SUCCEEDED(hr))
        *val = m_shadow.WidthThresholdHigh;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_put_ThresholdHigh(double val) {
    // The low threshold is taken from the instrument's range, or from the shadow when width is not
    // active.
    const HRESULT hr = SendWidthRange(&val, nullptr);
    if (SUCCEEDED(hr))
        m_shadow.WidthThresholdHigh = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_get_ThresholdLow(double* val) {
    const HRESULT hr = ReadWidthRange();
    if (SUCCEEDED(hr))
        *val = m_shadow.WidthThresholdLow;
    return hr;
}

HRESULT QuorvelTessarion::TriggerWidth_put_ThresholdLow(double val) {
    // The high threshold comes from the read-back range, as in put_ThresholdHigh.
    const HRESULT hr = SendWidthRange(nullptr, &val);
    if (SUCCEEDED(hr))
        m_shadow.WidthThresholdLow = val;
    return hr;
}

} // namespace qv
