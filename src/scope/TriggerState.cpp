// The state trigger: an edge of a clock input while the other inputs hold a pattern. The
// analog logic goes through the state trigger's own commands, leaving the clock out; the
// digital logic through the pattern trigger's, with the clock edge on the clock channel.
#include "scope/QuorvelTessarion.h"

#include <algorithm>
#include <cctype>

#include "scope/TriggerLogic.h"

namespace qv {

namespace {

// The reply limits for the state logic and clock source queries, and for the slope query.
constexpr int kStateReplyLimit = 256;
constexpr int kSlopeReplyLimit = 32;

// Converts a kept BSTR to a narrow UTF-8 string for matching clock names and building commands.
CStringA KeptName(const CComBSTR& name) {
    return CStringA(BstrToUtf8(name).c_str());
}

// The analog row writes and queries through the state trigger's commands, leaving the clock out.
// The digital row below goes through the pattern trigger's commands, with the clock edge placed on
// the clock channel.
constexpr QuorvelTessarion::LogicWords kStateAnalogWords{&QuorvelTessarion::CheckAnalogMask,
                                                         &QuorvelTessarion::WriteStateAnalogPattern,
                                                         &QuorvelTessarion::QueryStateAnalogPattern,
                                                         &ShadowState::StateAnalogPattern,
                                                         &ShadowState::StateAnalogMask,
                                                         "put_AnalogMask"};
constexpr QuorvelTessarion::LogicWords kStateDigitalWords{
    &QuorvelTessarion::CheckDigitalMask,
    &QuorvelTessarion::WriteStateDigitalPattern,
    &QuorvelTessarion::QueryStateDigitalPattern,
    &ShadowState::StateDigitalPattern,
    &ShadowState::StateDigitalMask,
    "put_DigitalMask"};

} // namespace

// The source is sent before its level, and the level is not sent if the source fails.
HRESULT QuorvelTessarion::SendStateClock(const CStringA& source, double level) {
    const HRESULT hr = SendTriggerSetting(TriggerSetting::StateClockSource, source);
    if (FAILED(hr))
        return hr;
    return SetSourceLevel(level, source);
}

// SetKindSourceAndLevel receives SendStateClock along with the kept source and level members it
// works on.
HRESULT QuorvelTessarion::SetStateClockSourceAndLevel(BSTR source, double level) {
    return SetKindSourceAndLevel(source, level, &QuorvelTessarion::SendStateClock,
                                 &ShadowState::StateClockSource, &ShadowState::StateClockLevel);
}

HRESULT QuorvelTessarion::QueryStateClockSource() {
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":TRIG:ADV:STAT:CLOC?", &reply, kStateReplyLimit);
    if (FAILED(hr))
        return hr;
    const CStringA trimmed = CStringA(reply).Trim();
    // A model with fewer channels reports its external input as channel 4.
    const CStringA source =
        trimmed == "CHAN4" && m_capabilities.AnalogChannelCount < 4 ? CStringA("EXT") : trimmed;
    // The kept clock goes into later commands: only a source the driver knows is kept.
    if (DriverSourceOf(source).IsEmpty())
        return ReportTriggerReplyUnexpected(reply);
    // The source is kept only after DriverSourceOf recognizes it.
    m_shadow.StateClockSource = source.GetString();
    return hr;
}

// The clock position comes from the kept clock source. For example, four channels with the
// external input and a clock of "CHAN2", with pattern 0x01 and mask 0x11, send ":TRIG:ADV:STAT:LOG
// CHAN1,HIGH;LOG CHAN3,DONT;LOG CHAN4,DONT;LOG EXT,LOW".
HRESULT QuorvelTessarion::WriteStateAnalogPattern(LONG pattern, LONG mask) {
    const int channels = std::min<int>(m_capabilities.AnalogChannelCount, kExternalInputBit);
    const bool external = m_capabilities.HasExternalTriggerInput;
    const int clock =
        StateAnalogClockPosition(KeptName(m_shadow.StateClockSource).view(), channels, external);
    CStringA entries;
    for (int n = 1; n <= channels; ++n) {
        if (n - 1 == clock)
            continue;
        if (!entries.IsEmpty())
            entries += ";";
        entries += "LOG CHAN";
        // A single digit is enough here because channels is at most four.
        entries += static_cast<char>('0' + n);
        entries += ",";
        entries += LogicKeyword(pattern, mask, n - 1);
    }
    if (external && clock != channels) {
        if (!entries.IsEmpty())
            entries += ";";
        entries += "LOG EXT,";
        entries += LogicKeyword(pattern, mask, kExternalInputBit);
    }
    // Nothing is sent when every input is the clock, for example a one-channel model without the
    // external input clocked by CHAN1.
    if (entries.IsEmpty())
        return S_OK;
    return Printf(":TRIG:ADV:STAT:%s", entries.GetString());
}

HRESULT QuorvelTessarion::QueryStateAnalogPattern(LONG* pattern, LONG* mask) {
    const int channels = std::min<int>(m_capabilities.AnalogChannelCount, kExternalInputBit);
    const bool external = m_capabilities.HasExternalTriggerInput;
    const int clock =
        StateAnalogClockPosition(KeptName(m_shadow.StateClockSource).view(), channels, external);
    // For example, two channels with the external input and the clock on EXT (position 2) expect 2
    // + 1 - 1 = 2 fields.
    const int expected = channels + (external ? 1 : 0) - (clock >= 0 ? 1 : 0);
    CStringA reply;
    const HRESULT hr = PrintfQueryString(BuildStateLogicQuery(channels, clock, external).c_str(),
                                         &reply, kStateReplyLimit);
    if (FAILED(hr))
        return hr;
    // The first take always counts, and later ones count only when non-empty, so "HIGH;LOW;" makes
    // three takes but counts 2.
    const ReplyFields fields = TakeFields(reply.view(), 5);
    int count = fields.takes > 0 ? 1 : 0;
    for (int i = 1; i < fields.takes; ++i)
        count += fields.field[static_cast<size_t>(i)].empty() ? 0 : 1;
    if (count != expected)
        return ReportTriggerReplyUnexpected(reply);
    LONG p = 0;
    LONG m = 0;
    size_t next = 0;
    const int inputs = channels + (external ? 1 : 0);
    // The clock position consumes no reply field. next therefore moves through the fields only for
    // the non-clock inputs, in query order.
    for (int position = 0; position < inputs; ++position) {
        const int bit = position < channels ? position : kExternalInputBit;
        if (position == clock) {
            m |= 1 << bit; // the clock takes part, with an edge rather than a level
            continue;
        }
        if (!ParseLogicLevel(fields.field[next++], &m, &p, bit))
            return ReportTriggerReplyUnexpected(reply);
    }
    *pattern = p;
    *mask = m;
    return hr;
}

// An analog clock gives -1 here, so no digital channel carries an edge. A positive kept slope
// gives RIS, and any other gives FALL.
HRESULT QuorvelTessarion::WriteStateDigitalPattern(LONG pattern, LONG mask) {
    const int clockBit = StateDigitalClockBit(KeptName(m_shadow.StateClockSource).view());
    return WriteDigitalPattern(pattern, mask, clockBit,
                               m_shadow.StateClockSlope == QuorvelTessarionTriggerSlopePositive
                                   ? kRisingClockEdge
                                   : kFallingClockEdge);
}

HRESULT QuorvelTessarion::QueryStateDigitalPattern(LONG* pattern, LONG* mask) {
    // The clock channel reads RIS or FALL: taking part, not high.
    return QueryDigitalPattern(pattern, mask);
}

// Besides the advanced mode, the command sets the state trigger's logic type to AND.
HRESULT QuorvelTessarion::SelectStateTrigger() {
    return SelectTriggerKind(":TRIG:MODE ADV;:TRIG:ADV:MODE STAT;STAT:LTYP AND",
                             QuorvelTessarionTriggerState, &QuorvelTessarion::ApplyStateSettings);
}

// The analog and digital writes read the kept clock source and slope, so the clock is sent first
// and the logic written last.
HRESULT QuorvelTessarion::ApplyStateSettings() {
    HRESULT hr = SendStateClock(KeptName(m_shadow.StateClockSource), m_shadow.StateClockLevel);
    if (SUCCEEDED(hr))
        hr = SendTriggerSetting(TriggerSetting::StateClockSlope, m_shadow.StateClockSlope);
    if (SUCCEEDED(hr))
        hr = WriteStateAnalogPattern(m_shadow.StateAnalogPattern, m_shadow.StateAnalogMask);
    if (SUCCEEDED(hr))
        hr = WriteStateDigitalPattern(m_shadow.StateDigitalPattern, m_shadow.StateDigitalMask);
    return hr;
}

// ---- IQuorvelTessarionTriggerState ------------------------------------------------------------

HRESULT QuorvelTessarion::TriggerState_Configure(BSTR clockSource, double clockLevel,
                                                 QuorvelTessarionTriggerSlopeEnum clockSlope,
                                                 LONG analogPattern, LONG analogMask,
                                                 LONG digitalPattern, LONG digitalMask) {
    using I = IQuorvelTessarionTriggerState;
    // When simulating, each own put entry point is called in order, stopping at the first failure.
    if (IsSimulating()) {
        HRESULT hr = CallOwnEntryPoint(&I::put_ClockSource, clockSource);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Level, clockLevel);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_ClockSlope, clockSlope);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_AnalogPattern, analogPattern);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_AnalogMask, analogMask);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_DigitalPattern, digitalPattern);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_DigitalMask, digitalMask);
        return hr;
    }
    // Every argument is checked before the clock is sent (the entry point checked the slope).
    CStringA clock;
    // The source is converted and both masks are checked before the clock is sent, so a bad
    // argument sends nothing.
    HRESULT hr = TriggerSourceOf(clockSource, &clock);
    if (SUCCEEDED(hr))
        hr = CheckAnalogMask("Configure", "AnalogMask", analogMask);
    if (SUCCEEDED(hr))
        hr = CheckDigitalMask("Configure", "DigitalMask", digitalMask);
    if (SUCCEEDED(hr))
        hr = SendStateClock(clock, clockLevel);
    if (FAILED(hr))
        return hr;
    // The clock source must be kept before the logic writes, which read it to decide which input
    // to leave out. Without this, the previous clock would be skipped. For the same reason the
    // slope is put before the digital write, which takes its edge from the kept slope.
    m_shadow.StateClockSource = clock.GetString();
    m_shadow.StateClockLevel = clockLevel;
    hr = CallOwnEntryPoint(&I::put_ClockSlope, clockSlope);
    if (SUCCEEDED(hr))
        hr = WriteLogicWords(kStateAnalogWords, analogPattern, analogMask);
    if (SUCCEEDED(hr))
        hr = WriteLogicWords(kStateDigitalWords, digitalPattern, digitalMask);
    return hr;
}

HRESULT QuorvelTessarion::TriggerState_get_AnalogMask(LONG* val) {
    return GetLogicMask(kStateAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerState_put_AnalogMask(LONG val) {
    return PutLogicMask(kStateAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerState_get_AnalogPattern(LONG* val) {
    return GetLogicPattern(kStateAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerState_put_AnalogPattern(LONG val) {
    return PutLogicPattern(kStateAnalogWords, val);
}

// The reply is upper-cased first, so "ris" reads as positive. The slope is kept only when it is
// recognized.
HRESULT QuorvelTessarion::TriggerState_get_ClockSlope(QuorvelTessarionTriggerSlopeEnum* val) {
    CStringA reply;
    const HRESULT hr =
        QueryFormattedText(GetCurrentCommand(), &reply, kSlopeReplyLimit, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    CStringA word = CStringA(reply).Trim();
    std::string upper(word.view());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A digital clock answers with its edge.
    QuorvelTessarionTriggerSlopeEnum slope{};
    if (upper == kFallingClockEdge)
        slope = QuorvelTessarionTriggerSlopeNegative;
    else if (upper == kRisingClockEdge)
        slope = QuorvelTessarionTriggerSlopePositive;
    else if (!ConvertEnumReply(CStringA(upper.c_str()), &slope))
        return ReportTriggerReplyUnexpected(reply);
    m_shadow.StateClockSlope = slope;
    *val = slope;
    return hr;
}

// The slope is kept only on success; the digital state write takes its clock edge from it.
HRESULT QuorvelTessarion::TriggerState_put_ClockSlope(QuorvelTessarionTriggerSlopeEnum val) {
    const HRESULT hr = SendCommand();
    if (SUCCEEDED(hr))
        m_shadow.StateClockSlope = val;
    return hr;
}

// The kept source is first refreshed from the instrument, then returned under its driver name.
HRESULT QuorvelTessarion::TriggerState_get_ClockSource(BSTR* val) {
    const HRESULT hr = QueryStateClockSource();
    if (FAILED(hr))
        return hr;
    return DriverSourceName(KeptName(m_shadow.StateClockSource), val);
}

// A new clock source is sent with the kept level.
HRESULT QuorvelTessarion::TriggerState_put_ClockSource(BSTR val) {
    return SetStateClockSourceAndLevel(val, m_shadow.StateClockLevel);
}

HRESULT QuorvelTessarion::TriggerState_get_DigitalMask(LONG* val) {
    return GetLogicMask(kStateDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerState_put_DigitalMask(LONG val) {
    return PutLogicMask(kStateDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerState_get_DigitalPattern(LONG* val) {
    return GetLogicPattern(kStateDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerState_put_DigitalPattern(LONG val) {
    return PutLogicPattern(kStateDigitalWords, val);
}

} // namespace qv
