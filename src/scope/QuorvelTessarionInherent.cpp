/*
 * Implements the driver's IVI inherent interfaces and the getters of its sub-interfaces, all on
 * one class. Most entries forward unchanged to the base-class operation of the same name, so their
 * checks and errors are the base's. The sub-interface getters return this same object, queried for
 * the requested interface through OwnInterface. Disable answers without work. ErrorQuery sends the
 * error query while the status poll is held off, then passes the reply to ParseErrorQueryReply,
 * which uses the two file-local readers TrimmedC and LeadingInteger.
 */
#include "scope/QuorvelTessarionInherent.h"

#include <cstdint>

#include "scope/StatusPollSuspended.h"

namespace qv {
namespace {

// Narrows the view from both ends past any characters IsSpaceC accepts, without copying. Empty or
// all-blank input gives an empty view.
std::string_view TrimmedC(std::string_view text) {
    while (!text.empty() && IsSpaceC(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpaceC(text.back()))
        text.remove_suffix(1);
    return text;
}

// The decimal number at the start of the text, with an optional sign; digits beyond the range
// of a LONG hold it at the end of the range.
LONG LeadingInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        // Reading stops at the first non-digit, so "-221 extra" gives -221, and text with no
        // digits after the sign gives 0.
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Capping the running value at INT32_MAX + 1 keeps the int64_t from overflowing however
        // many digits follow, and the one extra unit lets a negative reply reach INT32_MIN
        // exactly. "-99999999999" stops at 2147483648 and negates to -2147483648, while
        // "99999999999" is cut to 2147483647 at the return.
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
    }
    if (negative)
        value = -value;
    return value > INT32_MAX ? INT32_MAX : static_cast<LONG>(value);
}

} // namespace

void ParseErrorQueryReply(std::string_view reply, LONG* code, CStringA* message) {
    // Only the first comma splits, so commas inside the message stay in it: -222,"Data out of
    // range, max 5" gives code -222 and the whole quoted text. Without a comma, the entire reply
    // is code text and the message text is empty.
    const size_t comma = reply.find(',');
    const std::string_view codeText = TrimmedC(reply.substr(0, comma));
    std::string_view text =
        comma == std::string_view::npos ? std::string_view() : TrimmedC(reply.substr(comma + 1));
    *code = LeadingInteger(codeText);
    // The test is on the exact trimmed code text, so only "0" takes this branch. "+0" also reads
    // as code 0 but keeps whatever message text followed the comma.
    if (codeText == "0") {
        *message = "No error.";
        return;
    }
    // The message counts as quoted only when it has at least two characters and starts and ends
    // with a quote. Anything else, such as a lone quote or a missing closing one, is kept exactly
    // as sent.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        std::string unquoted;
        unquoted.reserve(text.size());
        // Each character is copied, and when a quote is directly followed by another, the second
        // is skipped. Bad ""X"" here becomes Bad "X" here, a quote with no partner stays, and ""
        // gives an empty message.
        for (size_t i = 0; i < text.size(); ++i) {
            unquoted += text[i];
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
        }
        *message = CStringA(std::move(unquoted));
        return;
    }
    *message = CStringA(text);
}

// ---- IIviDriver
// ----------------------------------------------------------------------------------

HRESULT QuorvelTessarionInherent::IviDriver_get_DriverOperation(IIviDriverOperation** val) {
    // Every getter in this style hands back this object under the requested interface.
    // OwnInterface nulls *val before the query, so a failing query leaves the caller a null
    // pointer rather than what it passed in.
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviDriver_get_Identity(IIviDriverIdentity** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviDriver_get_Utility(IIviDriverUtility** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery,
                                                       VARIANT_BOOL reset, BSTR optionString) {
    // The IviDriver and IviDriverOperation entries add nothing to the base operations they call;
    // arguments, results and errors pass through untouched.
    return Initialize(resourceName, idQuery, reset, optionString);
}

HRESULT QuorvelTessarionInherent::IviDriver_get_Initialized(VARIANT_BOOL* val) {
    return get_Initialized(val);
}

HRESULT QuorvelTessarionInherent::IviDriver_Close() {
    return Close();
}

// ---- IIviDriverOperation
// ---------------------------------------------------------------------------

HRESULT QuorvelTessarionInherent::IviDriverOperation_InvalidateAllAttributes() {
    return InvalidateAllAttributes();
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_ClearInterchangeWarnings() {
    return ClearInterchangeWarnings();
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_GetNextInterchangeWarning(BSTR* val) {
    return GetNextInterchangeWarning(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_ResetInterchangeCheck() {
    return ResetInterchangeCheck();
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_GetNextCoercionRecord(BSTR* val) {
    return GetNextCoercionRecord(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_LogicalName(BSTR* val) {
    return get_LogicalName(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_IoResourceDescriptor(BSTR* val) {
    return get_IoResourceDescriptor(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_Cache(VARIANT_BOOL* val) {
    return get_Cache(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_Cache(VARIANT_BOOL val) {
    return put_Cache(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_InterchangeCheck(VARIANT_BOOL* val) {
    return get_InterchangeCheck(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_InterchangeCheck(VARIANT_BOOL val) {
    return put_InterchangeCheck(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_QueryInstrumentStatus(VARIANT_BOOL* val) {
    return get_QueryInstrumentStatus(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val) {
    return put_QueryInstrumentStatus(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_RangeCheck(VARIANT_BOOL* val) {
    return get_RangeCheck(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_RangeCheck(VARIANT_BOOL val) {
    return put_RangeCheck(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_RecordCoercions(VARIANT_BOOL* val) {
    return get_RecordCoercions(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_RecordCoercions(VARIANT_BOOL val) {
    return put_RecordCoercions(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_Simulate(VARIANT_BOOL* val) {
    return get_Simulate(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_put_Simulate(VARIANT_BOOL val) {
    return put_Simulate(val);
}

HRESULT QuorvelTessarionInherent::IviDriverOperation_get_DriverSetup(BSTR* val) {
    return get_DriverSetup(val);
}

// ---- identity
// ------------------------------------------------------------------------------------

HRESULT QuorvelTessarionInherent::IviComponentIdentity_get_Description(BSTR* val) {
    return get_Description(val);
}

HRESULT QuorvelTessarionInherent::IviComponentIdentity_get_Revision(BSTR* val) {
    return get_Revision(val);
}

HRESULT QuorvelTessarionInherent::IviComponentIdentity_get_Vendor(BSTR* val) {
    return get_Vendor(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_InstrumentManufacturer(BSTR* val) {
    return get_InstrumentManufacturer(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_InstrumentModel(BSTR* val) {
    return get_InstrumentModel(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val) {
    return get_InstrumentFirmwareRevision(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_Identifier(BSTR* val) {
    return get_Identifier(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_SupportedInstrumentModels(BSTR* val) {
    return get_SupportedInstrumentModels(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_SpecificationMajorVersion(LONG* val) {
    return get_SpecificationMajorVersion(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_SpecificationMinorVersion(LONG* val) {
    return get_SpecificationMinorVersion(val);
}

HRESULT QuorvelTessarionInherent::IviDriverIdentity_get_GroupCapabilities(BSTR* val) {
    return get_GroupCapabilities(val);
}

// ---- IIviDriverUtility
// -----------------------------------------------------------------------------

HRESULT QuorvelTessarionInherent::IviDriverUtility_Reset() {
    return Reset();
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_ResetWithDefaults() {
    return ResetWithDefaults();
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_Disable() {
    return S_OK;
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_SelfTest(LONG* testResult, BSTR* testMessage) {
    return SelfTest(testResult, testMessage);
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_ErrorQuery(LONG* errorCode, BSTR* errorMessage) {
    LONG code = 0;
    CStringA message("No error.");
    if (!IsSimulating()) {
        CStringA reply;
        HRESULT hr;
        {
            // The inner block bounds the guard, so it ends at the closing brace, before the result
            // is checked or the reply parsed. The failure return below therefore runs after the
            // guard has already gone.
            CStatusPollSuspended suspended(*this);
            hr = PrintfQueryString("SYST:ERR? STR", &reply, -1);
        }
        if (FAILED(hr))
            return hr;
        // This is reached only for a live session with a successful query; otherwise the starting
        // values above stand.
        ParseErrorQueryReply(reply.view(), &code, &message);
    }
    // The BSTR is built before either output is written, so a failure here changes neither. A null
    // result counts as out of memory only when the message had text, because an empty message may
    // legitimately give a null BSTR, which COM treats as empty.
    BSTR text = SysAllocStringUtf8(message.view());
    if (!text && !message.IsEmpty())
        return GetErrorReporter()->ReportOutOfMemory();
    *errorCode = code;
    *errorMessage = text;
    return S_OK;
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_LockObject() {
    return LockObject();
}

HRESULT QuorvelTessarionInherent::IviDriverUtility_UnlockObject() {
    return UnlockObject();
}

// ---- the object's own interfaces -------------------------------------------------------------

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_Channels(IQuorvelTessarionChannels** val) {
    // These root getters, like the IviDriver ones, return one and the same object, so a setting
    // made through any sub-interface is seen through all of them.
    return OwnInterface(val);
}

HRESULT
QuorvelTessarionInherent::QuorvelTessarion_get_Measurements(IQuorvelTessarionMeasurements** val) {
    return OwnInterface(val);
}

HRESULT
QuorvelTessarionInherent::QuorvelTessarion_get_Acquisition(IQuorvelTessarionAcquisition** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_ConfigurableMeasurement(
    IQuorvelTessarionConfigurableMeasurement** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_Cursors(IQuorvelTessarionCursors** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_DigitalChannels(
    IQuorvelTessarionDigitalChannels** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_Display(IQuorvelTessarionDisplay** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_External(IQuorvelTessarionExternal** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_MultiWaveformMeasurement(
    IQuorvelTessarionMultiWaveformMeasurement** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_ReferenceLevel(
    IQuorvelTessarionReferenceLevel** val) {
    return OwnInterface(val);
}

HRESULT
QuorvelTessarionInherent::QuorvelTessarion_get_SetupMemory(IQuorvelTessarionSetupMemory** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_Status(IQuorvelTessarionStatus** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_System(IQuorvelTessarionSystem** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_Trigger(IQuorvelTessarionTrigger** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::QuorvelTessarion_get_IviScope(IIviScope** val) {
    return OwnInterface(val);
}

// The class-compliant IviScope sub-interfaces are also this object, reached through the same
// OwnInterface query as the instrument-specific ones.
HRESULT QuorvelTessarionInherent::IviScope_get_Acquisition(IIviScopeAcquisition** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviScope_get_Channels(IIviScopeChannels** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviScope_get_Measurements(IIviScopeMeasurements** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviScope_get_ReferenceLevel(IIviScopeReferenceLevel** val) {
    return OwnInterface(val);
}

HRESULT QuorvelTessarionInherent::IviScope_get_Trigger(IIviScopeTrigger** val) {
    return OwnInterface(val);
}

} // namespace qv
