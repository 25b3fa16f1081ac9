// The IVI inherent operations and attributes of the driver: reset, self test, error query, the
// identity strings and the inherent flags.
#include "core/Driver.h"
#include "core/ReplyParsers.h"
#include "session/IoSession.h"

namespace qv {
namespace {

// The appended *OPC? makes the instrument answer only once the reset has finished, so QueryLong
// waits for that answer under the caller's timeout. Disable sends the same command.
constexpr const char* kResetCommand = "*RST;*OPC?";
// The result of a value the driver does not support.
constexpr HRESULT kValueNotSupported = GetMessageEntry(MessageId::EnumValueNotSupported).hr;

// Returns E_POINTER when the node has no reporter, so a null out-pointer still fails without one.
[[nodiscard]] HRESULT ReportNull(CNode& node, const char* method, const char* parameter) {
    IErrorReporter* reporter = node.GetErrorReporter();
    return reporter ? reporter->ReportNullPointer(method, parameter) : E_POINTER;
}

// A new BSTR in an [out] string; the caller's previous value is not looked at.
[[nodiscard]] HRESULT NewString(CNode& node, BSTR* out, std::string_view value) {
    *out = SysAllocStringUtf8(value);
    // A null result is accepted when the text is empty, so an empty value may reach the caller as
    // a null BSTR. Only a null for non-empty text counts as out of memory.
    if (*out || value.empty())
        return S_OK;
    IErrorReporter* reporter = node.GetErrorReporter();
    return reporter ? reporter->ReportOutOfMemory() : E_OUTOFMEMORY;
}

// Every property getter names its out-parameter "val", so the null report always uses that name.
[[nodiscard]] HRESULT ReturnString(CNode& node, const char* method, BSTR* out,
                                   const CStringA& value) {
    if (!out)
        return ReportNull(node, method, "val");
    return NewString(node, out, value.view());
}

// Any true maps to VARIANT_TRUE (-1) and false to VARIANT_FALSE (0). The COM convention needs -1,
// not 1.
[[nodiscard]] HRESULT ReturnBool(CNode& node, const char* method, VARIANT_BOOL* out, bool value) {
    if (!out)
        return ReportNull(node, method, "val");
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

[[nodiscard]] HRESULT ReturnLong(CNode& node, const char* method, LONG* out, LONG value) {
    if (!out)
        return ReportNull(node, method, "val");
    *out = value;
    return S_OK;
}

// Suspends the status poll for a scope; the previous value comes back on every path.
class CStatusPollOff {
public:
    // Saves the current value and then clears it, so the poll stays off until the object leaves
    // scope.
    explicit CStatusPollOff(bool& flag) : m_flag(flag), m_saved(flag) { m_flag = false; }
    ~CStatusPollOff() { m_flag = m_saved; }
    // Copying is deleted so that two objects can never both restore the same flag.
    CStatusPollOff(const CStatusPollOff&) = delete;
    CStatusPollOff& operator=(const CStatusPollOff&) = delete;

private:
    // The flag is held by reference: the destructor writes the driver's own member, not a copy.
    bool& m_flag;
    // The value at construction, written back by the destructor even after an early return.
    bool m_saved;
};

} // namespace

// ---- utility operations ----------------------------------------------------------------------

HRESULT CDriver::get_Initialized(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_Initialized", val, m_bInitialized);
}

HRESULT CDriver::ResetInstrumentAndState() {
    HRESULT hr = S_OK;
    if (!m_bSimulate) {
        LONG complete = 0;
        // The number in complete is read only to wait for the reply and is not used. A failed
        // query still goes on to the invalidation below.
        hr = QueryLong(kResetCommand, &complete, m_settings.nResetTimeout);
    }
    // The instrument may have reset even when its answer went missing: forget what is known
    // of its state either way.
    InvalidateAttributeCacheTree();
    // Also marks each entry of the driver link's attribute-cache tree invalid. This step is
    // skipped when GetDriverLink returns null.
    if (CNode* root = GetDriverLink())
        root->InvalidateCacheEntriesTree();
    return hr;
}

HRESULT CDriver::Reset() {
    // Personalities are reset only after the instrument reset has succeeded. The loop stops at the
    // first failure, so later personalities keep their state. Null entries are skipped.
    HRESULT hr = ResetInstrumentAndState();
    for (auto it = m_mapPersonalities.begin(); it != m_mapPersonalities.end() && SUCCEEDED(hr);
         ++it)
        if (it->second)
            hr = it->second->Reset();
    return hr;
}

HRESULT CDriver::ResetWithDefaults() {
    HRESULT hr = ResetInstrumentAndState();
    // The inherent flags go back to the values Initialize accepted before any personality resets.
    // If restoring them fails, no personality is touched.
    if (SUCCEEDED(hr))
        hr = ApplyInitialInherentSettings();
    for (auto it = m_mapPersonalities.begin(); it != m_mapPersonalities.end() && SUCCEEDED(hr);
         ++it)
        if (it->second)
            hr = it->second->ResetWithDefaults();
    return hr;
}

HRESULT CDriver::Disable() {
    HRESULT hr = S_OK;
    if (!m_bSimulate) {
        LONG complete = 0;
        // Uses the reset command under its own timeout. The personalities are then disabled in map
        // order until one fails.
        hr = QueryLong(kResetCommand, &complete, m_settings.nDisableTimeout);
    }
    for (auto it = m_mapPersonalities.begin(); it != m_mapPersonalities.end() && SUCCEEDED(hr);
         ++it)
        if (it->second)
            hr = it->second->Disable();
    return hr;
}

HRESULT CDriver::SelfTest(LONG* testResult, BSTR* testMessage) {
    // Both outputs are defined before anything can fail.
    if (testMessage)
        *testMessage = nullptr;
    // Both outputs are cleared before the null checks, so a caller that passes one null pointer
    // still gets the other defined.
    if (testResult)
        *testResult = 0;
    if (!testResult)
        return ReportNull(*this, "SelfTest", "TestResult");
    if (!testMessage)
        return ReportNull(*this, "SelfTest", "TestMessage");
    // In simulation testResult stays 0, which the message below would also call a pass.
    if (m_bSimulate)
        return NewString(*this, testMessage, "Selftest passed");
    // A nonzero *TST? result is a failure. For example, a reply of 1 leaves testResult at 1 and
    // the message "Selftest failed".
    const HRESULT hr = QueryLong("*TST?", testResult, m_settings.nSelfTestTimeout);
    if (FAILED(hr)) {
        *testResult = 0;
        return hr;
    }
    const HRESULT made =
        NewString(*this, testMessage, *testResult != 0 ? "Selftest failed" : "Selftest passed");
    // A failure to build the message takes precedence over the query's success.
    return FAILED(made) ? made : hr;
}

HRESULT CDriver::ErrorQuery(LONG* errorCode, BSTR* errorMessage) {
    if (errorMessage)
        *errorMessage = nullptr;
    if (errorCode)
        *errorCode = 0;
    if (!errorCode)
        return ReportNull(*this, "ErrorQuery", "ErrorCode");
    if (!errorMessage)
        return ReportNull(*this, "ErrorQuery", "ErrorMessage");
    if (m_bSimulate)
        return NewString(*this, errorMessage, "No error.");

    IIoSession* io = GetIoSession();
    // A null session is reported as not initialized rather than as an I/O fault.
    if (!io)
        return GetErrorReporter()->ReportNotInitialized();
    // The error queue is what the poll would send the client to; polling here would report
    // the very errors being read.
    CStatusPollOff suspended(m_bQueryInstrStatus);
    CStringA text;
    // The reply is split into a numeric code and a text part by the session's format. The poll is
    // already off at this point.
    HRESULT hr = io->Queryf(":SYST:ERR?", "%d,%$Ct", errorCode, &text);
    if (FAILED(hr)) {
        *errorCode = 0;
        // Any query failure, whether timeout, I/O or parse, is turned into an unexpected-response
        // report, and the code is reset to 0.
        return GetErrorReporter()->ReportUnexpectedResponse();
    }
    const CStringA clean = CleanErrorText(text);
    const HRESULT made = NewString(*this, errorMessage, clean.view());
    return FAILED(made) ? made : hr;
}

HRESULT CDriver::LockObject() {
    return GetErrorReporter()->ReportMethodNotSupported("LockObject");
}

HRESULT CDriver::UnlockObject() {
    return GetErrorReporter()->ReportMethodNotSupported("UnlockObject");
}

// ---- identity ---------------------------------------------------------------------------------

HRESULT CDriver::get_Description(BSTR* val) {
    // A fixed suffix is always appended to the configured description.
    return ReturnString(*this, "get_Description", val,
                        m_settings.strDescription + " [Compiled for 64-bit.]");
}

HRESULT CDriver::get_Revision(BSTR* val) {
    return ReturnString(*this, "get_Revision", val, m_settings.strRevision);
}

HRESULT CDriver::get_Vendor(BSTR* val) {
    return ReturnString(*this, "get_Vendor", val, m_settings.strVendor);
}

HRESULT CDriver::get_GroupCapabilities(BSTR* val) {
    return ReturnString(*this, "get_GroupCapabilities", val, m_settings.strGroupCapabilities);
}

HRESULT CDriver::get_Identifier(BSTR* val) {
    return ReturnString(*this, "get_Identifier", val, m_settings.strIdentifier);
}

HRESULT CDriver::get_InstrumentFirmwareRevision(BSTR* val) {
    // In simulation the revision is the driver's own with "Sim" in front; for example, "1.2" gives
    // "Sim1.2".
    return ReturnString(*this, "get_InstrumentFirmwareRevision", val,
                        m_bSimulate ? "Sim" + m_settings.strRevision : m_strFirmwareRevision);
}

HRESULT CDriver::get_InstrumentManufacturer(BSTR* val) {
    return ReturnString(*this, "get_InstrumentManufacturer", val,
                        m_bSimulate ? m_settings.strVendor : m_strInstrumentManufacturer);
}

HRESULT CDriver::get_InstrumentModel(BSTR* val) {
    // QueryIdentity fills this field from *IDN? only when not simulating.
    return ReturnString(*this, "get_InstrumentModel", val, m_strInstrumentModel);
}

HRESULT CDriver::get_SpecificationMajorVersion(LONG* val) {
    return ReturnLong(*this, "get_SpecificationMajorVersion", val, m_settings.nSpecMajorVersion);
}

HRESULT CDriver::get_SpecificationMinorVersion(LONG* val) {
    return ReturnLong(*this, "get_SpecificationMinorVersion", val, m_settings.nSpecMinorVersion);
}

HRESULT CDriver::get_SupportedInstrumentModels(BSTR* val) {
    return ReturnString(*this, "get_SupportedInstrumentModels", val, m_settings.strSupportedModels);
}

// ---- operation attributes -----------------------------------------------------------------------

HRESULT CDriver::get_LogicalName(BSTR* val) {
    return ReturnString(*this, "get_LogicalName", val, m_strLogicalName);
}

HRESULT CDriver::get_IoResourceDescriptor(BSTR* val) {
    return ReturnString(*this, "get_IoResourceDescriptor", val, m_strResourceDescriptor);
}

HRESULT CDriver::get_DriverSetup(BSTR* val) {
    return ReturnString(*this, "get_DriverSetup", val, m_strDriverSetup);
}

HRESULT CDriver::get_Cache(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_Cache", val, m_bCache);
}

HRESULT CDriver::get_InterchangeCheck(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_InterchangeCheck", val, m_bInterchangeCheck);
}

HRESULT CDriver::get_QueryInstrumentStatus(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_QueryInstrumentStatus", val, m_bQueryInstrStatus);
}

HRESULT CDriver::get_RangeCheck(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_RangeCheck", val, m_bRangeCheck);
}

HRESULT CDriver::get_RecordCoercions(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_RecordCoercions", val, m_bRecordCoercions);
}

HRESULT CDriver::get_Simulate(VARIANT_BOOL* val) {
    return ReturnBool(*this, "get_Simulate", val, m_bSimulate);
}

HRESULT CDriver::put_Cache(VARIANT_BOOL val) {
    // Any nonzero VARIANT_BOOL counts as true. Turning caching off invalidates everything and
    // ignores that result. Turning it on leaves existing entries as they are.
    m_bCache = val != VARIANT_FALSE;
    if (!m_bCache)
        (void)InvalidateAllAttributes();
    return S_OK;
}

HRESULT CDriver::put_InterchangeCheck(VARIANT_BOOL val) {
    // False is always accepted. True is refused unless the settings declare support, and the flag
    // then keeps its value.
    if (val != VARIANT_FALSE && !m_settings.bInterchangeCheckSupported)
        return GetErrorReporter()->ReportEnumValueNotSupported("VARIANT_TRUE", "val",
                                                               "put_InterchangeCheck");
    m_bInterchangeCheck = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_QueryInstrumentStatus(VARIANT_BOOL val) {
    m_bQueryInstrStatus = val != VARIANT_FALSE;
    // Enabling the poll sends *CLS, which clears the instrument's status and error queue. The flag
    // stays set even if that write fails.
    if (m_bQueryInstrStatus && !m_bSimulate)
        return WriteString("*CLS", -2);
    return S_OK;
}

HRESULT CDriver::put_RangeCheck(VARIANT_BOOL val) {
    m_bRangeCheck = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_RecordCoercions(VARIANT_BOOL val) {
    m_bRecordCoercions = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::put_Simulate(VARIANT_BOOL val) {
    // Simulation can be turned off only when Initialize did not start in it. Turning it on is
    // always allowed.
    if (val == VARIANT_FALSE && m_bInitialSimulate)
        return GetErrorReporter()->ReportSimulationStateLocked();
    m_bSimulate = val != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDriver::InvalidateAllAttributes() {
    // First the root's cache entries are invalidated, then each personality in map order until the
    // first failure.
    if (CNode* root = GetDriverLink())
        root->InvalidateCacheEntriesTree();
    HRESULT hr = S_OK;
    for (auto it = m_mapPersonalities.begin(); it != m_mapPersonalities.end() && SUCCEEDED(hr);
         ++it)
        if (it->second)
            hr = it->second->InvalidateAllAttributes();
    return hr;
}

HRESULT CDriver::ClearInterchangeWarnings() {
    return GetErrorReporter()->ReportMethodNotSupported("ClearInterchangeWarnings");
}

HRESULT CDriver::ResetInterchangeCheck() {
    return GetErrorReporter()->ReportMethodNotSupported("ResetInterchangeCheck");
}

HRESULT CDriver::GetNextInterchangeWarning(BSTR* pbstrWarning) {
    // The output is cleared only after the null check, then the call reports that it is not
    // supported.
    if (!pbstrWarning)
        return ReportNull(*this, "GetNextInterchangeWarning", "pbstrWarning");
    *pbstrWarning = nullptr;
    return GetErrorReporter()->ReportMethodNotSupported("GetNextInterchangeWarning");
}

HRESULT CDriver::GetNextCoercionRecord(BSTR* val) {
    if (!val)
        return ReportNull(*this, "GetNextCoercionRecord", "val");
    *val = nullptr;
    CStringA record;
    // Records are taken oldest first, and only while recording is on. Otherwise an empty string is
    // returned with S_OK.
    if (m_bRecordCoercions && m_pCoercionRecords)
        record = m_pCoercionRecords->RemoveOldest();
    return NewString(*this, val, record.view());
}

HRESULT CDriver::AttachToExistingCSession(int) {
    return GetErrorReporter()->ReportMethodNotSupported("AttachToExistingCSession");
}

HRESULT CDriver::get_NativeCHandle(LONG* val) {
    // The handle is defined as 0 before the not-supported report.
    if (!val)
        return ReportNull(*this, "get_NativeCHandle", "val");
    *val = 0;
    return GetErrorReporter()->ReportPropertyNotSupported("get_NativeCHandle");
}

// Each flag goes back to its Initialize-time value through the put entry points, in table order,
// so each put's checks and side effects run. Simulate comes last. Its initial value is the one
// put_Simulate locks against, so writing it back is never refused.
HRESULT CDriver::ApplyInitialInherentSettings() {
    struct Setting {
        InherentFlag flag;
        bool CDriver::*initial;
    };
    static constexpr Setting kSettings[] = {
        {InherentFlag::Cache, &CDriver::m_bInitialCache},
        {InherentFlag::InterchangeCheck, &CDriver::m_bInitialInterchangeCheck},
        {InherentFlag::QueryInstrumentStatus, &CDriver::m_bInitialQueryInstrStatus},
        {InherentFlag::RangeCheck, &CDriver::m_bInitialRangeCheck},
        {InherentFlag::RecordCoercions, &CDriver::m_bInitialRecordCoercions},
        {InherentFlag::Simulate, &CDriver::m_bInitialSimulate},
    };
    HRESULT hr = S_OK;
    bool skipped = false;
    for (const Setting& setting : kSettings) {
        // Reads the bool member the table points at on this driver.
        hr = PutFlagThroughEntryPoint(setting.flag,
                                      this->*setting.initial ? VARIANT_TRUE : VARIANT_FALSE);
        // Initialize may accept a value that the put refuses (RecordCoercions on): that one
        // flag keeps its value, and the others are still restored.
        if (hr == kValueNotSupported) {
            skipped = true;
            hr = S_OK;
        }
        // Any failure other than the refused value stops the rest of the flags.
        if (FAILED(hr))
            return hr;
    }
    // The refusal's error information belongs to no failure of this call.
    if (skipped)
        (void)SetErrorInfo(0, nullptr);
    return hr;
}

} // namespace qv
