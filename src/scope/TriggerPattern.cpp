// The pattern trigger: the logic level of every input, written and read as bit words, and the
// condition on entering or leaving the pattern.
#include "scope/QuorvelTessarion.h"

#include <algorithm>

#include "core/EnumReply.h"
#include "scope/TriggerLogic.h"

namespace qv {

namespace {

// Longest logic reply read: sixteen keywords and their separators fit many times.
constexpr int kLogicReplyLimit = 256;
// How long a configuration waits for the instrument between its steps.
constexpr LONG kPatternStepWaitMs = 1000;

// A format's "%s" directives filled with `words` in order.
CStringA FillLogicFormat(const char* format, const char* const* words) {
    // Each "%s" takes the next entry of words, so words must hold at least as many entries as the
    // format has "%s" directives. Every other character, including any other '%', is copied as it
    // is.
    CStringA text;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += *words++;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// The generic Get, Put and Write helpers reach the checks, instrument calls and kept words only
// through these rows, so the analog and digital pattern properties share one path. putMask names
// the method when a mask is rejected.
constexpr QuorvelTessarion::LogicWords kPatternAnalogWords{
    &QuorvelTessarion::CheckAnalogMask,    &QuorvelTessarion::WriteAnalogPattern,
    &QuorvelTessarion::QueryAnalogPattern, &ShadowState::PatternAnalogPattern,
    &ShadowState::PatternAnalogMask,       "put_AnalogMask"};
constexpr QuorvelTessarion::LogicWords kPatternDigitalWords{
    &QuorvelTessarion::CheckDigitalMask,    &QuorvelTessarion::WriteDigitalPattern,
    &QuorvelTessarion::QueryDigitalPattern, &ShadowState::PatternDigitalPattern,
    &ShadowState::PatternDigitalMask,       "put_DigitalMask"};

} // namespace

// When no property key is current, the reply is reported with an empty key.
HRESULT QuorvelTessarion::ReportTriggerReplyUnexpected(const CStringA& reply) {
    const CStringA* key = enum_reply::CurrentPropertyKey(*this);
    return GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply(key ? *key : CStringA(), reply));
}

// Only the mask is checked, never the pattern. For example, a two-channel model without the
// external input has inputs 0x3, so a mask of 0x4 is reported as invalid.
HRESULT QuorvelTessarion::CheckAnalogMask(const char* method, const char* parameter, LONG mask) {
    const LONG inputs =
        AnalogInputBits(m_capabilities.AnalogChannelCount, m_capabilities.HasExternalTriggerInput);
    return (mask & ~inputs) ? ReportInvalidLong(method, parameter, mask) : S_OK;
}

// For example, eight digital channels give inputs 0xFF, so a mask of 0x100 is rejected.
HRESULT QuorvelTessarion::CheckDigitalMask(const char* method, const char* parameter, LONG mask) {
    const LONG inputs = DigitalInputBits(m_capabilities.DigitalChannelCount);
    return (mask & ~inputs) ? ReportInvalidLong(method, parameter, mask) : S_OK;
}

// The keywords are built in the order of the format's "%s": channels first, then the external
// input. For example, two channels with the external input, pattern 0x01 and mask 0x11 fill in
// HIGH, DONT and LOW.
HRESULT QuorvelTessarion::WriteAnalogPattern(LONG pattern, LONG mask) {
    const int channels = std::min<int>(m_capabilities.AnalogChannelCount, kExternalInputBit);
    const char* words[kExternalInputBit + 1] = {};
    int n = 0;
    for (int bit = 0; bit < channels; ++bit)
        words[n++] = LogicKeyword(pattern, mask, bit);
    if (m_capabilities.HasExternalTriggerInput)
        words[n++] = LogicKeyword(pattern, mask, kExternalInputBit);
    const AnalogLogicCommands& row =
        AnalogLogicCommandsFor(channels, m_capabilities.HasExternalTriggerInput);
    // The filled text is passed as the argument of "%s" so that it is never read as a format
    // itself.
    return Printf("%s", FillLogicFormat(row.write, words).GetString());
}

HRESULT QuorvelTessarion::QueryAnalogPattern(LONG* pattern, LONG* mask) {
    const int channels = std::min<int>(m_capabilities.AnalogChannelCount, kExternalInputBit);
    const bool external = m_capabilities.HasExternalTriggerInput;
    const AnalogLogicCommands& row = AnalogLogicCommandsFor(channels, external);
    CStringA reply;
    const HRESULT hr = PrintfQueryString(row.query, &reply, kLogicReplyLimit);
    if (FAILED(hr))
        return hr;
    // Only spaces and tabs are cut from the whole reply here; TakeFields trims each field
    // separately.
    std::string_view text = reply.view();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // The first two takes always count, and later ones count only when they are non-empty. This
    // lets a trailing ';' pass: "HIGH;LOW;DONT;" makes four takes but counts 3, which matches the
    // three-field row.
    const ReplyFields fields = TakeFields(text, 5);
    int count = std::min(fields.takes, 2);
    for (int i = 2; i < fields.takes; ++i)
        count += fields.field[static_cast<size_t>(i)].empty() ? 0 : 1;
    if (count != row.fields)
        return ReportTriggerReplyUnexpected(reply);
    LONG p = 0;
    LONG m = 0;
    for (int i = 0; i < row.fields; ++i) {
        // Field i goes to channel bit i, and the field after the channels goes to bit 4.
        const int bit = i < channels ? i : kExternalInputBit;
        if (!ParseLogicLevel(fields.field[static_cast<size_t>(i)], &m, &p, bit))
            return ReportTriggerReplyUnexpected(reply);
    }
    *pattern = p;
    *mask = m;
    // The outputs are written only after every field has parsed, so a rejected reply leaves them
    // untouched.
    return hr;
}

// A model without digital channels is sent nothing. Otherwise both groups of eight are always
// written, and the clock bit gets the edge keyword in place of its level. A failed first group
// stops before the second; a clockBit of -1 matches no channel.
HRESULT QuorvelTessarion::WriteDigitalPattern(LONG pattern, LONG mask, int clockBit,
                                              const char* clockEdge) {
    if (m_capabilities.DigitalChannelCount < 1)
        return S_OK;
    for (int group = 0; group < 2; ++group) {
        const char* words[8];
        for (int i = 0; i < 8; ++i) {
            const int bit = group * 8 + i;
            words[i] = bit == clockBit ? clockEdge : LogicKeyword(pattern, mask, bit);
        }
        const HRESULT hr =
            Printf("%s", FillLogicFormat(DigitalLogicWrite(group), words).GetString());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT QuorvelTessarion::WriteDigitalPattern(LONG pattern, LONG mask) {
    return WriteDigitalPattern(pattern, mask, -1, nullptr);
}

// The bits of both groups accumulate into the same words. Takes are capped at eight, so a reply
// with fewer than eight fields is rejected and any extra field is never examined.
HRESULT QuorvelTessarion::QueryDigitalPattern(LONG* pattern, LONG* mask) {
    if (m_capabilities.DigitalChannelCount < 1) {
        *pattern = 0;
        *mask = 0;
        return S_OK;
    }
    LONG p = 0;
    LONG m = 0;
    for (int group = 0; group < 2; ++group) {
        CStringA reply;
        const HRESULT hr = PrintfQueryString(DigitalLogicQuery(group), &reply, kLogicReplyLimit);
        if (FAILED(hr))
            return hr;
        const ReplyFields fields = TakeFields(reply.view(), 8);
        if (fields.takes < 8)
            return ReportTriggerReplyUnexpected(reply);
        for (int i = 0; i < 8; ++i)
            if (!ParseLogicLevel(fields.field[static_cast<size_t>(i)], &m, &p, group * 8 + i))
                return ReportTriggerReplyUnexpected(reply);
    }
    *pattern = p;
    *mask = m;
    return S_OK;
}

// The kept words change only after the instrument accepts the write, so after a failure they still
// match what was last sent.
HRESULT QuorvelTessarion::WriteLogicWords(const LogicWords& words, LONG pattern, LONG mask) {
    const HRESULT hr = (this->*words.write)(pattern, mask);
    if (SUCCEEDED(hr)) {
        m_shadow.*words.pattern = pattern;
        m_shadow.*words.mask = mask;
    }
    return hr;
}

// Both words are queried, but only the mask is refreshed in the kept state.
HRESULT QuorvelTessarion::GetLogicMask(const LogicWords& words, LONG* val) {
    LONG pattern = 0;
    LONG mask = 0;
    const HRESULT hr = (this->*words.query)(&pattern, &mask);
    if (SUCCEEDED(hr))
        *val = m_shadow.*words.mask = mask;
    return hr;
}

// The new mask is written together with the kept pattern, so a pattern set earlier survives a mask
// change.
HRESULT QuorvelTessarion::PutLogicMask(const LogicWords& words, LONG val) {
    const HRESULT hr = (this->*words.check)(words.putMask, "val", val);
    if (FAILED(hr))
        return hr;
    return WriteLogicWords(words, m_shadow.*words.pattern, val);
}

HRESULT QuorvelTessarion::GetLogicPattern(const LogicWords& words, LONG* val) {
    LONG pattern = 0;
    LONG mask = 0;
    const HRESULT hr = (this->*words.query)(&pattern, &mask);
    if (SUCCEEDED(hr))
        *val = m_shadow.*words.pattern = pattern;
    return hr;
}

// Unlike the mask, the pattern is not range-checked; it is paired with the kept mask.
HRESULT QuorvelTessarion::PutLogicPattern(const LogicWords& words, LONG val) {
    return WriteLogicWords(words, val, m_shadow.*words.mask);
}

// SelectTriggerKind receives the mode command, the trigger kind and ApplyPatternSettings, which
// writes the kept settings.
HRESULT QuorvelTessarion::SelectPatternTrigger() {
    return SelectTriggerKind(kPatternModeCommand, QuorvelTessarionTriggerPattern,
                             &QuorvelTessarion::ApplyPatternSettings);
}

// The kept condition, analog words and digital words are sent in that order, stopping at the first
// failure.
HRESULT QuorvelTessarion::ApplyPatternSettings() {
    HRESULT hr = SendTriggerSetting(TriggerSetting::PatternCondition, m_shadow.PatternCondition);
    if (SUCCEEDED(hr))
        hr = WriteAnalogPattern(m_shadow.PatternAnalogPattern, m_shadow.PatternAnalogMask);
    if (SUCCEEDED(hr))
        hr = WriteDigitalPattern(m_shadow.PatternDigitalPattern, m_shadow.PatternDigitalMask);
    return hr;
}

// ---- IQuorvelTessarionTriggerPattern ----------------------------------------------------------

HRESULT QuorvelTessarion::TriggerPattern_Configure(LONG analogPattern, LONG analogMask,
                                                   LONG digitalPattern, LONG digitalMask,
                                                   QuorvelTessarionPatternMatchingModeEnum mode) {
    using I = IQuorvelTessarionTriggerPattern;
    // When simulating, each property's own put entry point is called in order, stopping at the
    // first failure.
    if (IsSimulating()) {
        HRESULT hr = CallOwnEntryPoint(&I::put_condition, mode);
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
    // Both masks are checked before anything is sent, so a bad mask leaves the instrument
    // unchanged.
    HRESULT hr = CheckAnalogMask("Configure", "AnalogMask", analogMask);
    if (SUCCEEDED(hr))
        hr = CheckDigitalMask("Configure", "DigitalMask", digitalMask);
    // The condition is checked by its entry point before it sends anything.
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&I::put_condition, mode);
    // The wait after the condition and after the analog write uses kPatternStepWaitMs, 1000 ms
    // each.
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&IQuorvelTessarionSystem::WaitForOperationComplete,
                               kPatternStepWaitMs);
    if (SUCCEEDED(hr))
        hr = WriteAnalogPattern(analogPattern, analogMask);
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&IQuorvelTessarionSystem::WaitForOperationComplete,
                               kPatternStepWaitMs);
    if (FAILED(hr))
        return hr;
    // The analog words are kept only once the write and its wait have succeeded. The digital words
    // are then kept by WriteLogicWords, and only on success.
    m_shadow.PatternAnalogPattern = analogPattern;
    m_shadow.PatternAnalogMask = analogMask;
    return WriteLogicWords(kPatternDigitalWords, digitalPattern, digitalMask);
}

HRESULT QuorvelTessarion::TriggerPattern_get_AnalogMask(LONG* val) {
    return GetLogicMask(kPatternAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_put_AnalogMask(LONG val) {
    return PutLogicMask(kPatternAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_get_AnalogPattern(LONG* val) {
    return GetLogicPattern(kPatternAnalogWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_put_AnalogPattern(LONG val) {
    return PutLogicPattern(kPatternAnalogWords, val);
}

HRESULT
QuorvelTessarion::TriggerPattern_get_condition(QuorvelTessarionPatternMatchingModeEnum* val) {
    return QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::TriggerPattern_put_condition(QuorvelTessarionPatternMatchingModeEnum) {
    return SendCommand();
}

// The digital properties go through the same helpers as the analog ones; only the LogicWords row
// differs.
HRESULT QuorvelTessarion::TriggerPattern_get_DigitalMask(LONG* val) {
    return GetLogicMask(kPatternDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_put_DigitalMask(LONG val) {
    return PutLogicMask(kPatternDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_get_DigitalPattern(LONG* val) {
    return GetLogicPattern(kPatternDigitalWords, val);
}

HRESULT QuorvelTessarion::TriggerPattern_put_DigitalPattern(LONG val) {
    return PutLogicPattern(kPatternDigitalWords, val);
}

} // namespace qv
