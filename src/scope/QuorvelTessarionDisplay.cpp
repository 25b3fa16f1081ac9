// The driver class's display, external trigger input and cursors.
#include "scope/QuorvelTessarion.h"

#include <cctype>
#include <cmath>
#include <string>

#include "scope/DefaultBodies.h"
#include "scope/ScpiText.h"

namespace qv {

namespace {

// SCPI's number for infinity: the instrument's infinite persistence.
constexpr double kInfinitePersistence = 9.9e37;
// The longest reply accepted from plain keyword queries.
constexpr int kWordLimit = 64;
// The longer limit is used for marker mode and source replies.
constexpr int kSourceWordLimit = 127;

} // namespace

// ---- display ---------------------------------------------------------------------------------

HRESULT QuorvelTessarion::Display_Erase() {
    if (IsSimulating())
        return S_OK;
    return SendCommand();
}

HRESULT QuorvelTessarion::Display_Configure(double persistTime) {
    // Routes through the object's own put_PersistTime entry point so its NaN check and range
    // handling apply.
    return CallOwnEntryPoint(&IQuorvelTessarionDisplay::put_PersistTime, persistTime);
}

HRESULT QuorvelTessarion::Display_get_LabelEnabled(VARIANT_BOOL* val) {
    // The label capability is checked before any I/O, so unsupported models never send the
    // command.
    if (!m_capabilities.SupportsLabels)
        return ReportError(MessageId::FeatureNotSupported, "Display_get_LabelEnabled");
    return QueryCommandEnum(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::Display_put_LabelEnabled(VARIANT_BOOL) {
    if (!m_capabilities.SupportsLabels)
        return ReportError(MessageId::FeatureNotSupported, "Display_put_LabelEnabled");
    return SendCommand();
}

HRESULT QuorvelTessarion::Display_get_Persistence(VARIANT_BOOL* val) {
    CStringA reply;
    const HRESULT hr = QueryFormattedText(":DISP:PERS?", &reply, kWordLimit, kKeepTimeout);
    if (SUCCEEDED(hr))
        *val = reply == "MIN" ? VARIANT_FALSE : VARIANT_TRUE;
    return hr;
}

HRESULT QuorvelTessarion::Display_put_Persistence(VARIANT_BOOL val) {
    return Printf(val != VARIANT_FALSE ? ":DISP:PERS INF" : ":DISP:PERS MIN");
}

HRESULT QuorvelTessarion::Display_get_PersistTime(double* val) {
    CStringA reply;
    const HRESULT hr = QueryFormattedText("DISP:PERS?", &reply, kWordLimit, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    double time = 0;
    // "MIN" gives 0, "INF" gives 9.9e37, and anything else must parse as a number. An unparsable
    // reply is reported and *val keeps its value.
    if (reply == "MIN")
        time = 0.0;
    else if (reply == "INF")
        time = kInfinitePersistence;
    else if (!ParseReplyNumber(reply.view(), &time))
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("IQuorvelTessarionDisplay.PersistTime", reply));
    *val = time;
    return hr;
}

// No persistence at or below 0, infinite persistence from SCPI's infinity up, any time between
// as given (the pushed command holds it).
HRESULT QuorvelTessarion::Display_put_PersistTime(double val) {
    // NaN is refused first because every comparison with it is false, so it would otherwise fall
    // through to the timed command. For example, -1 gives MIN, 1e38 gives INF, and 2.5 goes to the
    // timed command.
    if (std::isnan(val))
        return ReportInvalidDouble("put_PersistTime", "val", val);
    if (val <= 0)
        return Printf(":DISP:PERS MIN");
    if (val >= kInfinitePersistence)
        return Printf(":DISP:PERS INF");
    return SendCommand();
}

// ---- external trigger input ------------------------------------------------------------------

HRESULT QuorvelTessarion::External_get_ProbeAttenuation(double* val) {
    if (!m_capabilities.HasExternalTriggerInput)
        return ReportError(MessageId::ModelNotSupported, "External triggering");
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarion::External_put_ProbeAttenuation(double val) {
    if (!m_capabilities.HasExternalTriggerInput)
        return ReportError(MessageId::ModelNotSupported, "External triggering");
    // -1.0 returns S_OK without touching the instrument.
    if (val == -1.0)
        return S_OK;
    CStringA id;
    // The whole reply, blanks included ("NO PROBE").
    const HRESULT hr = PrintfQueryString(":EXT:PROB:ID?", &id, kWordLimit);
    if (FAILED(hr))
        return hr;
    // The reply is upper-cased so the comparison ignores case, for example "No Probe" becomes "NO
    // PROBE".
    std::string upper(id.view());
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only these four replies allow a manual attenuation. Any other probe identity is refused as
    // autosense.
    if (upper == "NONE" || upper == "NO PROBE" || upper == "UNKNOWN" ||
        upper == "USER DEFINED PROBE")
        return SendCommand();
    return ReportError(MessageId::FeatureNotSupported,
                       "External_put_ProbeAttenuation - Probe is autosense only.");
}

HRESULT QuorvelTessarion::External_get_ProbeSense(double* val) {
    // Probe sense reads the same value as the attenuation getter.
    return External_get_ProbeAttenuation(val);
}

HRESULT QuorvelTessarion::External_get_Units(QuorvelTessarionExternalUnitsEnum* val) {
    if (!m_capabilities.HasExternalTriggerInput)
        return ReportError(MessageId::ModelNotSupported, "External triggering");
    return QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::External_put_Units(QuorvelTessarionExternalUnitsEnum) {
    if (!m_capabilities.HasExternalTriggerInput)
        return ReportError(MessageId::ModelNotSupported, "External triggering");
    return SendCommand();
}

// ---- cursors ---------------------------------------------------------------------------------

HRESULT QuorvelTessarion::Cursors_get_Enabled(VARIANT_BOOL* val) {
    CStringA mode;
    const HRESULT hr = QueryFormattedText(":MARK:MODE?", &mode, kSourceWordLimit, kKeepTimeout);
    if (SUCCEEDED(hr))
        *val = mode == "MAN" ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT QuorvelTessarion::Cursors_put_Enabled(VARIANT_BOOL val) {
    return Printf(val != VARIANT_FALSE ? ":MARK:MODE MAN" : ":MARK:MODE OFF");
}

// Expands to a getter and a setter per cursor position, both using the default bodies.
#define QV_CURSOR_POSITION(Name)                                                                   \
    HRESULT QuorvelTessarion::Cursors_get_##Name(double* val) {                                    \
        return DefaultDoubleGetter(*this, val);                                                    \
    }                                                                                              \
    HRESULT QuorvelTessarion::Cursors_put_##Name(double val) {                                     \
        return DefaultSetter(*this, val);                                                          \
    }
QV_CURSOR_POSITION(X1Position)
QV_CURSOR_POSITION(X2Position)
QV_CURSOR_POSITION(Y1Position)
QV_CURSOR_POSITION(Y2Position)
#undef QV_CURSOR_POSITION

HRESULT QuorvelTessarion::GetCursorSource(const char* query, BSTR* val) {
    CStringA reply;
    const HRESULT hr = QueryFormattedText(query, &reply, kSourceWordLimit, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // The raw reply is converted to the driver's source name.
    return DriverSourceName(reply, val);
}

HRESULT QuorvelTessarion::PutCursorSource(const char* command, const char* method, BSTR val) {
    // The markers measure analog channels, named as everywhere else (virtual names included).
    CStringA keyword;
    // A null BSTR is treated as an empty string. Only a name that maps to a keyword starting with
    // "CHAN" is sent, for example "MARK:X1Y1 CHAN2". Anything else is reported as invalid, with an
    // empty text standing in for null.
    if (ScopeSourceOf(CStringA(val ? BstrToUtf8(val) : std::string()), &keyword) &&
        keyword.view().starts_with("CHAN"))
        return Printf("%s %s", command, keyword.GetString());
    return ReportInvalidString(method, "val", val ? val : u"");
}

HRESULT QuorvelTessarion::Cursors_get_X1Y1Source(BSTR* val) {
    return GetCursorSource(":MARK:X1Y1?", val);
}

HRESULT QuorvelTessarion::Cursors_put_X1Y1Source(BSTR val) {
    return PutCursorSource("MARK:X1Y1", "put_X1Y1Source", val);
}

HRESULT QuorvelTessarion::Cursors_get_X2Y2Source(BSTR* val) {
    return GetCursorSource(":MARK:X2Y2?", val);
}

HRESULT QuorvelTessarion::Cursors_put_X2Y2Source(BSTR val) {
    return PutCursorSource("MARK:X2Y2", "put_X2Y2Source", val);
}

} // namespace qv
