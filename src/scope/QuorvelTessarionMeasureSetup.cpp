// The driver class's measurement set-up beyond one channel: the second source and the delay
// edges of two-source measurements, the digital inputs' activity, the reference levels and the
// parameters of the configurable measurements.
#include "scope/QuorvelTessarion.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/atlcomcli.h"
#include "scope/ArgumentChecks.h"
#include "scope/ServiceText.h"

namespace qv {

namespace {

// Passed as the reply limit to QueryFormattedText when reading the two activity counts.
constexpr int kActivityWordLimit = 64;

// The decimal number at the start of the text (after blanks), with an optional sign; 0 without
// digits.
LONG LeadingLong(std::string_view text) {
    // Only spaces and tabs are skipped before the sign. For example, " -42,7" gives -42, because
    // the comma stops the digits.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        // Stopping once the value passes INT32_MAX allows at most one more digit, so the long long
        // stays near 2.1e10 and cannot overflow. "-3000000000" ends at 3000000000, is negated, and
        // is clamped to INT32_MIN.
        if (c < '0' || c > '9' || value > INT32_MAX)
            break;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// ---- definitions kept on the instrument --------------------------------------------------------

HRESULT QuorvelTessarion::ReadDelayDefinition(LONG* slope1, LONG* slope2, LONG* occurrence1,
                                              LONG* occurrence2) {
    // The instrument keeps all four delay fields in one definition, so each read fetches the whole
    // reply. A reply ParseDelayDefinition cannot read is reported with the reply text, and no
    // output is touched.
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":MEAS:DEF? DELT", &reply, 256);
    if (FAILED(hr))
        return hr;
    const std::optional<DelayDefinition> d = ParseDelayDefinition(reply.view());
    if (!d)
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("ReadDelayDefinition", reply));
    // Each output is optional. The field accessors pass a single non-null pointer to read one
    // field out of the full definition.
    if (slope1)
        *slope1 = d->slope1;
    if (slope2)
        *slope2 = d->slope2;
    if (occurrence1)
        *occurrence1 = d->occurrence1;
    if (occurrence2)
        *occurrence2 = d->occurrence2;
    // On success, the query's own HRESULT is returned.
    return hr;
}

HRESULT QuorvelTessarion::WriteDelayDefinition(const LONG* slope1, const LONG* slope2,
                                               const LONG* occurrence1, const LONG* occurrence2) {
    DelayDefinition d;
    // This is a read-modify-write: the definition is read only when some field is not given, and
    // given fields override what was read. For example, put_DelayOccurence2(3) reads all four,
    // replaces occurrence2 with 3 and writes all four back. ConfigureDelay passes all four, so it
    // makes no read.
    if (!slope1 || !slope2 || !occurrence1 || !occurrence2) {
        const HRESULT hr =
            ReadDelayDefinition(&d.slope1, &d.slope2, &d.occurrence1, &d.occurrence2);
        if (FAILED(hr))
            return hr;
    }
    if (slope1)
        d.slope1 = *slope1;
    if (slope2)
        d.slope2 = *slope2;
    if (occurrence1)
        d.occurrence1 = *occurrence1;
    if (occurrence2)
        d.occurrence2 = *occurrence2;
    // The callers check the values they give; what was read parsed whole.
    const std::optional<std::string> command = FormatDelayDefinition(d);
    // When formatting refuses the definition, the fault is blamed on slope1 if it lies outside
    // 0..1, and otherwise on slope2.
    if (!command)
        return ReportInvalidLong("WriteDelayDefinition", "slope",
                                 d.slope1 < 0 || d.slope1 > 1 ? d.slope1 : d.slope2);
    // The command is passed as an argument, not as the format, so any percent sign in it is sent
    // literally.
    return Printf("%s", command->c_str());
}

HRESULT QuorvelTessarion::ReadReferenceLevels(LONG* mode, double* low, double* mid, double* high) {
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":MEAS:DEF? THR", &reply, 256);
    if (FAILED(hr))
        return hr;
    // Same shape as ReadDelayDefinition, for the reference-level reply.
    const std::optional<ReferenceLevels> levels = ParseReferenceLevels(reply.view());
    if (!levels)
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("ReadReferenceLevels", reply));
    if (mode)
        *mode = levels->mode;
    if (low)
        *low = levels->low;
    if (mid)
        *mid = levels->mid;
    if (high)
        *high = levels->high;
    return hr;
}

HRESULT QuorvelTessarion::WriteReferenceLevels(const LONG* mode, const double* low,
                                               const double* mid, const double* high) {
    ReferenceLevels levels;
    // Configure and the Low, Mid and High accessors below never pass a mode. Every write they make
    // therefore reads the levels first and sends back the instrument's current mode unchanged.
    if (!mode || !low || !mid || !high) {
        const HRESULT hr =
            ReadReferenceLevels(&levels.mode, &levels.low, &levels.mid, &levels.high);
        if (FAILED(hr))
            return hr;
    }
    if (mode)
        levels.mode = *mode;
    if (low)
        levels.low = *low;
    if (mid)
        levels.mid = *mid;
    if (high)
        levels.high = *high;
    // The callers check the levels they give; what was read parsed whole.
    const std::optional<std::string> command = FormatReferenceLevels(levels);
    if (!command)
        return ReportInvalidLong("WriteReferenceLevels", "mode", levels.mode);
    return Printf("%s", command->c_str());
}

// ---- IQuorvelTessarionMultiWaveformMeasurement -------------------------------------------------

HRESULT QuorvelTessarion::MultiWaveformMeasurement_ResetActivity() {
    // Without at least one digital channel, both activity entries report the feature as
    // unsupported, even when simulating.
    if (m_capabilities.DigitalChannelCount < 1)
        return ReportError(MessageId::FeatureNotSupported,
                           "MultiWaveformMeasurement_ResetActivity");
    if (IsSimulating())
        return S_OK;
    return SendCommand();
}

HRESULT QuorvelTessarion::MultiWaveformMeasurement_ReadActivity(LONG* edges, LONG* levels) {
    if (m_capabilities.DigitalChannelCount < 1)
        return ReportError(MessageId::FeatureNotSupported, "MultiWaveformMeasurement_ReadActivity");
    // A simulated session reports no activity on either count and makes no I/O.
    if (IsSimulating()) {
        *edges = 0;
        *levels = 0;
        return S_OK;
    }
    CStringA reply;
    const HRESULT hr = QueryFormattedText("SERV:ACT?", &reply, kActivityWordLimit, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    const std::string_view text = reply.view();
    // The reply is read as "edges,levels": "17,3" gives 17 and 3, and a reply without a comma
    // gives its leading number as edges and 0 as levels.
    const size_t comma = text.find(',');
    *edges = LeadingLong(text.substr(0, comma));
    *levels = comma == std::string_view::npos ? 0 : LeadingLong(text.substr(comma + 1));
    return hr;
}

HRESULT QuorvelTessarion::MultiWaveformMeasurement_ConfigureDelay(
    BSTR source2, QuorvelTessarionMeasurementSlopeEnum slope1,
    QuorvelTessarionMeasurementSlopeEnum slope2, LONG occurrence1, LONG occurrence2) {
    using I = IQuorvelTessarionMultiWaveformMeasurement;
    // The second source is set last, yet checked before the delay definition is written (the
    // frame has checked the slopes and occurrences): it must be a channel.
    const CStringA source(source2 ? BstrToUtf8(source2).c_str() : "");
    // A null source becomes empty text before the check. The source must map through ScopeSourceOf
    // to an instrument keyword beginning with "CHAN", so non-channel sources are rejected before
    // anything is written.
    CStringA keyword;
    const bool channelSource =
        ScopeSourceOf(source, &keyword) && keyword.view().starts_with("CHAN");
    HRESULT hr = CArgumentChecks(*this, "ConfigureDelay")
                     .Require(channelSource, "Source2", source.GetString())
                     .Result();
    if (FAILED(hr))
        return hr;
    // When simulating, each value goes through the driver's own put entry points, so it is stored
    // the way a client's put would store it. The first failure stops the rest.
    if (IsSimulating()) {
        hr = CallOwnEntryPoint(&I::put_DelaySlope1, slope1);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_DelaySlope2, slope2);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_DelayOccurence1, occurrence1);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_DelayOccurence2, occurrence2);
    } else {
        // The enum arguments are copied into LONG variables because WriteDelayDefinition takes
        // LONG pointers. With all four given, the definition is written in one command without a
        // read.
        const LONG s1 = slope1, s2 = slope2;
        hr = WriteDelayDefinition(&s1, &s2, &occurrence1, &occurrence2);
    }
    if (FAILED(hr))
        return hr;
    // The second source is set only after the delay fields succeed. If this put fails, the delay
    // definition already written stays in place.
    return CallOwnEntryPoint(&I::put_Source2, source2);
}

// Each delay property is one field of the definition: read whole, or read, changed and written
// back whole.
#define QV_DELAY_FIELD(Name, Type, Check, Slot1, Slot2, Slot3, Slot4)                              \
    HRESULT QuorvelTessarion::MultiWaveformMeasurement_get_##Name(Type* val) {                     \
        LONG value = 0;                                                                            \
        const HRESULT hr = ReadDelayDefinition(Slot1, Slot2, Slot3, Slot4);                        \
        if (SUCCEEDED(hr))                                                                         \
            *val = static_cast<Type>(value);                                                       \
        return hr;                                                                                 \
    }                                                                                              \
    HRESULT QuorvelTessarion::MultiWaveformMeasurement_put_##Name(Type val) {                      \
        const LONG value = val;                                                                    \
        if (Check && (value < 0 || value > 1))                                                     \
            return ReportInvalidLong("put_" #Name, "val", value);                                  \
        return WriteDelayDefinition(Slot1, Slot2, Slot3, Slot4);                                   \
    }
// Each expansion passes &value in exactly one slot, which picks that field for both the read and
// the write. Only the slopes are range-checked here, to 0 or 1; occurrences go through unchecked.
QV_DELAY_FIELD(DelaySlope1, QuorvelTessarionMeasurementSlopeEnum, true, &value, nullptr, nullptr,
               nullptr)
QV_DELAY_FIELD(DelaySlope2, QuorvelTessarionMeasurementSlopeEnum, true, nullptr, &value, nullptr,
               nullptr)
QV_DELAY_FIELD(DelayOccurence1, LONG, false, nullptr, nullptr, &value, nullptr)
QV_DELAY_FIELD(DelayOccurence2, LONG, false, nullptr, nullptr, nullptr, &value)
#undef QV_DELAY_FIELD

HRESULT QuorvelTessarion::MultiWaveformMeasurement_get_Source2(BSTR* val) {
    // Both measurement sources are fetched but only the second is kept. Its instrument keyword is
    // turned back into the driver's source name.
    CComBSTR second;
    const HRESULT hr = GetScopeMeasurementSources(nullptr, &second);
    if (FAILED(hr))
        return hr;
    return DriverSourceName(CStringA(BstrToUtf8(second)), val);
}

HRESULT QuorvelTessarion::MultiWaveformMeasurement_put_Source2(BSTR val) {
    CComBSTR keyword;
    // VirtualToScopeSource yields the instrument keyword for the requested name. A failure there
    // returns before any instrument read.
    HRESULT hr = VirtualToScopeSource(&val, &keyword);
    if (FAILED(hr))
        return hr;
    CComBSTR first;
    CComBSTR second;
    // Both sources are read because PutScopeMeasurementSources takes the pair. The first is passed
    // back as read, so only the second changes.
    hr = GetScopeMeasurementSources(&first, &second);
    if (FAILED(hr))
        return hr;
    // Already the second source: nothing to send.
    if (BstrToUtf8(second) == BstrToUtf8(keyword))
        return S_OK;
    return PutScopeMeasurementSources(&first.m_str, &keyword.m_str);
}

// ---- IQuorvelTessarionReferenceLevel ---------------------------------------------------------

HRESULT QuorvelTessarion::ReferenceLevel_Configure(double low, double mid, double high) {
    // When simulating, the three levels go through the driver's own put entry points in order, low
    // first, and stop at the first failure. Live, they are sent as one write after a read of the
    // mode.
    if (IsSimulating()) {
        using I = IQuorvelTessarionReferenceLevel;
        HRESULT hr = CallOwnEntryPoint(&I::put_Low, low);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_Mid, mid);
        if (SUCCEEDED(hr))
            hr = CallOwnEntryPoint(&I::put_High, high);
        return hr;
    }
    return WriteReferenceLevels(nullptr, &low, &mid, &high);
}

#define QV_REFERENCE_LEVEL(Name, Slot1, Slot2, Slot3)                                              \
    HRESULT QuorvelTessarion::ReferenceLevel_get_##Name(double* val) {                             \
        double value = 0;                                                                          \
        const HRESULT hr = ReadReferenceLevels(nullptr, Slot1, Slot2, Slot3);                      \
        if (SUCCEEDED(hr))                                                                         \
            *val = value;                                                                          \
        return hr;                                                                                 \
    }                                                                                              \
    HRESULT QuorvelTessarion::ReferenceLevel_put_##Name(double val) {                              \
        const double value = val;                                                                  \
        return WriteReferenceLevels(nullptr, Slot1, Slot2, Slot3);                                 \
    }
// Each expansion passes &value for one level only. For example, put_Mid(50) reads all four values,
// sets mid to 50 keeping mode, low and high, and writes the whole set back.
QV_REFERENCE_LEVEL(Low, &value, nullptr, nullptr)
QV_REFERENCE_LEVEL(Mid, nullptr, &value, nullptr)
QV_REFERENCE_LEVEL(High, nullptr, nullptr, &value)
#undef QV_REFERENCE_LEVEL

// ---- IIviScopeReferenceLevel: the instrument-specific interface's entry points
// -------------------

HRESULT QuorvelTessarion::IviScopeReferenceLevel_Configure(double low, double mid, double high) {
    // The class-compliant reference-level entries take the same path as calls made on
    // IQuorvelTessarionReferenceLevel, so the two interfaces cannot drift apart in behaviour.
    return CallOwnEntryPoint(&IQuorvelTessarionReferenceLevel::Configure, low, mid, high);
}

#define QV_IVI_REFERENCE_LEVEL(Name)                                                               \
    HRESULT QuorvelTessarion::IviScopeReferenceLevel_get_##Name(double* val) {                     \
        return CallOwnEntryPoint(&IQuorvelTessarionReferenceLevel::get_##Name, val);               \
    }                                                                                              \
    HRESULT QuorvelTessarion::IviScopeReferenceLevel_put_##Name(double val) {                      \
        return CallOwnEntryPoint(&IQuorvelTessarionReferenceLevel::put_##Name, val);               \
    }
QV_IVI_REFERENCE_LEVEL(High)
QV_IVI_REFERENCE_LEVEL(Low)
QV_IVI_REFERENCE_LEVEL(Mid)
#undef QV_IVI_REFERENCE_LEVEL

// ---- IQuorvelTessarionConfigurableMeasurement -------------------------------------------------
// One store, the shadow fields the channel measurements read, whether simulating or not.

#define QV_CONFIGURABLE(Name, Type)                                                                \
    HRESULT QuorvelTessarion::ConfigurableMeasurement_get_##Name(Type* val) {                      \
        return ShadowGet<&ShadowState::Name>(val);                                                 \
    }                                                                                              \
    HRESULT QuorvelTessarion::ConfigurableMeasurement_put_##Name(Type val) {                       \
        return ShadowPut<&ShadowState::Name>(val);                                                 \
    }
QV_CONFIGURABLE(TimeAtEdgeOccurrence, LONG)
QV_CONFIGURABLE(TimeAtEdgeSlope, QuorvelTessarionMeasurementSlopeEnum)
QV_CONFIGURABLE(TimeAtValueOccurrence, LONG)
QV_CONFIGURABLE(TimeAtValueSlope, QuorvelTessarionMeasurementSlopeEnum)
QV_CONFIGURABLE(TimeAtValueValue, double)
QV_CONFIGURABLE(ValueAtTimeTime, double)
#undef QV_CONFIGURABLE

} // namespace qv
