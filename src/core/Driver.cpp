/*
 * Implements the driver's answers to the queries its child nodes forward: configuration values,
 * initial settings converted to the requested type, and virtual and physical name translation. It
 * also provides framework services. The instrument status poll runs over the I/O session. Enums
 * are formatted and parsed through a per-property converter, or else through the installed
 * personalities, and personalities can be activated. Name lookups lowercase the requested name,
 * matching tables whose keys were lowercased when loaded. The typed initial-setting accessors all
 * go through GetInitialSetting's copy, followed by a VARIANT type change where one is needed.
 */
#include "core/Driver.h"

#include <string>

#include "platform/cnumber.h"
#include "platform/comdef.h"
#include "platform/unicode.h"
#include "platform/visacom.h"
#include "resources/MessageTable.h"
#include "session/IoSession.h"
#include "trace/TraceFile.h"
#include "vocabulary/Vocabulary.h"

namespace qv {
namespace {

CStringA LowerName(const CStringA& text) {
    CStringA lower = text;
    lower.MakeLower();
    return lower;
}

template <class Map>
CStringA LookUpLower(const Map& map, const CStringA& name) {
    // Keys are lowercase, so any case of the name finds the entry; a miss gives an empty string.
    auto it = map.find(LowerName(name));
    return it == map.end() ? CStringA() : it->second;
}

// The IEEE 488.2 standard event status bits that mean an instrument error: query error,
// device-dependent error, execution error and command error.
constexpr LONG kEsrErrorBits = 0x04 | 0x08 | 0x10 | 0x20;

} // namespace

CStringA CCoercionRecordQueue::RemoveOldest() {
    // An empty queue gives an empty string, which looks the same as a stored empty record.
    if (m_records.empty())
        return CStringA();
    CStringA oldest = std::move(m_records.front());
    m_records.pop_front();
    return oldest;
}

CDriver::CDriver() : m_pTraceFile(std::make_unique<CTraceFile>()) {}

CDriver::~CDriver() = default;

HRESULT CDriver::FinalConstruct() {
    HRESULT hr = OnFinalConstruct();
    // Created after OnFinalConstruct, even when hr is a failure, with nCoercionRecordLimit as it
    // stands at that point.
    m_pCoercionRecords = std::make_unique<CCoercionRecordQueue>(m_settings.nCoercionRecordLimit);
    return hr;
}

void CDriver::FinalRelease() {
    OnFinalRelease();
    CNode::FinalRelease();
}

CStringA CDriver::GetModel() {
    // Empty while m_bInitialized is false, even though LoadConfiguration has already filled the
    // model.
    return m_bInitialized ? m_strInstrumentModel : CStringA();
}

CStringA CDriver::GetInitOption(const CStringA& name) {
    return LookUpLower(m_mapInitOptions, name);
}

CStringA CDriver::GetDriverSetupOption(const CStringA& key) {
    return LookUpLower(m_mapDriverSetup, key);
}

bool CDriver::GetInitialSetting(const CStringA& name, VARIANT* value) {
    auto it = m_mapInitialSettings.find(LowerName(name));
    if (it == m_mapInitialSettings.end() || !value)
        return false;
    // VariantCopy clears *value first, so the caller's VARIANT must already be valid.
    return SUCCEEDED(VariantCopy(value, &it->second));
}

bool CDriver::GetInitialSettingBool(const CStringA& name, bool* value) {
    CComVariant setting;
    // The conversion happens in place; for example, an integer 0 gives false and any other integer
    // gives true.
    if (!value || !GetInitialSetting(name, &setting) ||
        FAILED(VariantChangeType(&setting, &setting, 0, VT_BOOL)))
        return false;
    *value = setting.boolVal != VARIANT_FALSE;
    return true;
}

bool CDriver::GetInitialSettingDouble(const CStringA& name, double* value) {
    CComVariant setting;
    // A failed conversion returns false and leaves *value untouched.
    if (!value || !GetInitialSetting(name, &setting) ||
        FAILED(VariantChangeType(&setting, &setting, 0, VT_R8)))
        return false;
    *value = setting.dblVal;
    return true;
}

bool CDriver::GetInitialSettingInt(const CStringA& name, int* value) {
    CComVariant setting;
    // A real setting is rounded to an integer rather than refused.
    if (!value || !GetInitialSetting(name, &setting) ||
        FAILED(VariantChangeType(&setting, &setting, 0, VT_I4)))
        return false;
    *value = setting.lVal;
    return true;
}

bool CDriver::GetInitialSettingString(const CStringA& name, CStringA* value) {
    CComVariant setting;
    // No conversion here: only a setting stored as a string is returned.
    if (!value || !GetInitialSetting(name, &setting) || setting.vt != VT_BSTR)
        return false;
    *value = CStringA(BstrToUtf8(setting.bstrVal));
    return true;
}

CStringA CDriver::GetPhysicalName(const CStringA& name) {
    // Example: with "ch1" mapped to "Out!!A", "CH1" gives "A". An unmapped "Out!!B" is stripped to
    // "B".
    auto it = m_mapVirtualToPhysical.find(LowerName(name));
    CStringA physical = it == m_mapVirtualToPhysical.end() ? name : it->second;
    const int qualifier = physical.Find("!!");
    return qualifier < 0 ? physical : physical.Mid(qualifier + 2);
}

CStringA CDriver::GetVirtualName(const CStringA& name) {
    auto it = m_mapPhysicalToVirtual.find(LowerName(name));
    // Unmapped names come back unchanged.
    return it == m_mapPhysicalToVirtual.end() ? name : it->second;
}

CStringA CDriver::GetQualifiedPhysicalName(const CStringA& repCapName,
                                           const CStringA& physicalName) {
    // Example: repcap "Channel" and physical "1" give "Channel!!1" if exactly that string was
    // loaded from the store, else "1".
    CStringA qualified = repCapName + "!!" + physicalName;
    return m_mapQualifiedPhysicalNames.contains(qualified) ? qualified : physicalName;
}

// ---- services to the framework ------------------------------------------------------------

HRESULT CDriver::PollInstrumentStatus() {
    // With the flag off, no I/O is done at all.
    if (!IsQueryInstrumentStatusEnabled())
        return S_OK;
    IIoSession* io = GetIoSession();
    if (!io)
        return GetErrorReporter()->ReportInstrumentStatus();
    // Only operations without a status poll, so the poll cannot recurse.
    HRESULT hr = io->WriteStringNoPoll(CStringA("*ESR?"), true, -2);
    CStringA reply;
    if (SUCCEEDED(hr))
        hr = io->ReadStringNoPoll(&reply, -2);
    if (FAILED(hr)) {
        // The poll's own I/O failure (a lost connection, a time-out) is what the client must
        // learn: the instrument's queue could not even be read. The clear must not replace it.
        CComPtr<IErrorInfo> info;
        (void)GetErrorInfo(0, &info);
        (void)io->Clear();
        (void)SetErrorInfo(0, info);
        // Already the driver's own report (the read's time-out): as it stands. A transport's
        // failure becomes the I/O error message, quoting the transport.
        if (hr == GetMessageEntry(MessageId::IoTimeout).hr ||
            hr == GetMessageEntry(MessageId::IoError).hr)
            return hr;
        // A VISA time-out becomes the driver's time-out report; any other transport failure
        // becomes the I/O error report.
        return hr == VISA_E_TMO ? ReportIoTimeout() : ReportIoError();
    }
    // Example: a reply of "32" has bit 0x20 set and is reported; "1" or "128" pass.
    if (StrToLong32(reply.GetString(), nullptr, 10) & kEsrErrorBits)
        return GetErrorReporter()->ReportInstrumentStatus();
    return S_OK;
}

const CCallContext* CDriver::GetCurrentCallContext() {
    // Throws rather than returning null when no call is in progress. The enum methods below use
    // CurrentCallContextOrNull instead.
    if (const CCallContext* ctx = m_callContextStack.Head())
        return ctx;
    throw _com_error(E_FAIL);
}

HRESULT CDriver::FormatEnum(const CStringA& typeName, int value, CStringA* keyword) {
    if (!keyword)
        return E_POINTER;
    // A converter chosen by type name and the current property's key takes precedence; outside a
    // call the key is empty.
    const CCallContext* ctx = CurrentCallContextOrNull();
    if (IEnumCommandConverter* converter =
            GetEnumConverter(typeName, ctx ? ctx->GetPropertyKey() : CStringA())) {
        // The model is passed in, so the keyword for a value can depend on it.
        if (converter->ToCommand(GetModel(), value, keyword))
            return S_OK;
        IErrorReporter* reporter = GetErrorReporter();
        return reporter ? reporter->ReportInvalidIntString("nVal", value, "%d") : E_UNEXPECTED;
    }
    // Without a converter, each personality's formatter is tried in map order, and the first
    // success wins.
    for (auto& [name, personality] : m_mapPersonalities) {
        IEnumFormatter* formatter = personality ? personality->GetEnumFormatter() : nullptr;
        if (formatter && SUCCEEDED(formatter->FormatEnum(typeName, value, keyword)))
            return S_OK;
    }
    CStringA detail;
    detail.Format("Unrecognized enum name '%s'.", typeName.GetString());
    return GetErrorReporter()->ReportUnrecoverableFailure(detail);
}

HRESULT CDriver::ParseEnum(const CStringA& typeName, const CStringA& text, int* value) {
    if (!value)
        return E_POINTER;
    const CCallContext* ctx = CurrentCallContextOrNull();
    if (IEnumCommandConverter* converter =
            GetEnumConverter(typeName, ctx ? ctx->GetPropertyKey() : CStringA())) {
        if (converter->FromCommand(GetModel(), text, value))
            return S_OK;
        CStringA detail;
        detail.Format("Unexpected value '%s' for enum '%s'.", text.GetString(),
                      typeName.GetString());
        // The converter knew the type but not the reply, which is reported as an unexpected
        // response.
        return GetErrorReporter()->ReportUnexpectedResponse(detail);
    }
    for (auto& [name, personality] : m_mapPersonalities) {
        IEnumFormatter* formatter = personality ? personality->GetEnumFormatter() : nullptr;
        if (formatter && SUCCEEDED(formatter->ParseEnum(typeName, text, value)))
            return S_OK;
    }
    CStringA detail;
    detail.Format("Unrecognized enum name '%s'.", typeName.GetString());
    return GetErrorReporter()->ReportUnrecoverableFailure(detail);
}

int CDriver::GetMaxEnumLength(const CStringA& typeName) {
    const CCallContext* ctx = CurrentCallContextOrNull();
    if (IEnumCommandConverter* converter =
            GetEnumConverter(typeName, ctx ? ctx->GetPropertyKey() : CStringA()))
        return converter->GetMaxCommandLength();
    // The longest length over all personalities, or 0 if none of them has a formatter.
    int longest = 0;
    for (auto& [name, personality] : m_mapPersonalities) {
        IEnumFormatter* formatter = personality ? personality->GetEnumFormatter() : nullptr;
        if (formatter)
            longest = std::max(longest, formatter->GetMaxEnumLength(typeName));
    }
    return longest;
}

HRESULT CDriver::ActivatePersonality(BSTR name) {
    const CStringA key = LowerName(CStringA(BstrToUtf8(name)));
    auto personality = m_mapPersonalities.find(key);
    // The name must be a personality id in the settings and also an installed, non-null
    // personality.
    if (!m_settings.mapPersonalityIds.contains(key) || personality == m_mapPersonalities.end() ||
        !personality->second) {
        IErrorReporter* reporter = GetErrorReporter();
        return reporter ? reporter->ReportPersonalityNotInstalled() : E_UNEXPECTED;
    }
    return SwitchPersonality(personality->second);
}

HRESULT CDriver::SwitchPersonality(IDriverPersonality* personality) {
    // The chosen personality is activated first, then every other one is deactivated. The loop
    // stops at the first failure, leaving the rest as they were.
    HRESULT hr = personality->Activate();
    for (auto it = m_mapPersonalities.begin(); it != m_mapPersonalities.end() && SUCCEEDED(hr);
         ++it)
        if (it->second && it->second.p != personality)
            hr = it->second->Deactivate();
    return hr;
}

// ---- the driver's own operations ----------------------------------------------------------

HRESULT CDriver::StartTrace() {
    return m_pTraceFile->StartTrace(m_settings.strIdentifier);
}

HRESULT CDriver::SetTraceEnabled(VARIANT_BOOL enable) {
    return m_pTraceFile->SetTraceEnabled(enable != VARIANT_FALSE);
}

bool CDriver::SetQueryInstrumentStatusFlag(bool enabled) {
    // No I/O happens here; the next PollInstrumentStatus sees the new value.
    m_bQueryInstrStatus = enabled;
    return m_bQueryInstrStatus;
}

} // namespace qv
