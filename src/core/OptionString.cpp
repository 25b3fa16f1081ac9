// The driver's processing of the option string and of DriverSetup texts.
#include "core/OptionString.h"

#include "core/Driver.h"
#include "platform/cnumber.h"
#include "trace/TraceFile.h"

namespace qv {

HRESULT CDriver::ProcessOptionString(const CStringA& options) {
    // The map is cleared even for empty input, so options from an earlier call never survive.
    m_mapInitOptions.clear();
    if (options.IsEmpty())
        return S_OK;
    // DriverSetup is processed before the plain options. The first failure returns, leaving any
    // earlier settings applied.
    const OptionStringParts parts = SplitOptionString(options);
    if (parts.hasDriverSetup) {
        HRESULT hr = ProcessDriverSetup(parts.driverSetup);
        if (FAILED(hr))
            return hr;
    }
    for (const auto& [name, value] : ParseNameValuePairs(parts.options)) {
        HRESULT hr = ProcessInitOption(name, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CDriver::ProcessInitOption(const CStringA& nameIn, const CStringA& valueIn) {
    CStringA name = nameIn;
    CStringA value = valueIn;
    name.Trim();
    value.Trim();
    // Both empty checks run after trimming, so a name or value of only blanks is reported as
    // invalid.
    if (name.IsEmpty())
        return ReportInvalidLong("ProcessInitOption", "strNameIn", 0);
    if (value.IsEmpty())
        return ReportInvalidLong("ProcessInitOption", "strValueIn", 0);
    // Lowercasing makes "Simulate" match the table and keeps the map's keys lowercase.
    name.MakeLower();

    static constexpr struct {
        const char* name;
        bool CDriver::*flag;
    } kFlags[] = {
        {"cache", &CDriver::m_bCache},
        {"interchangecheck", &CDriver::m_bInterchangeCheck},
        {"queryinstrstatus", &CDriver::m_bQueryInstrStatus},
        {"rangecheck", &CDriver::m_bRangeCheck},
        {"recordcoercions", &CDriver::m_bRecordCoercions},
        {"simulate", &CDriver::m_bSimulate},
    };
    // Only a row whose name matches parses the value. An unreadable word is reported and returned
    // before the option reaches the map.
    for (const auto& row : kFlags) {
        if (name != row.name)
            continue;
        const std::optional<bool> word = ParseBooleanWord(value);
        if (!word)
            return GetErrorReporter()->ReportBadOptionValue(value);
        // Sets the flag through the row's pointer to member.
        this->*row.flag = *word;
        break;
    }
    // Unknown names are kept too: the driver class may read options of its own.
    m_mapInitOptions[name] = value;
    return S_OK;
}

HRESULT CDriver::ProcessDriverSetup(const CStringA& text) {
    m_mapDriverSetup.clear();
    // The raw text is kept unchanged, before normalization.
    m_strDriverSetup = text;
    CStringA normalized = text;
    // The replacement is case-sensitive. For example, "Model:X, NumPhases:3" yields only the pair
    // NumPhases=3; "Model:X" has no '=' and is skipped.
    normalized.Replace("NumPhases:", "NumPhases=");
    // The first failing entry stops the loop; earlier entries stay applied.
    for (const auto& [key, value] : ParseNameValuePairs(normalized)) {
        HRESULT hr = ProcessDriverSetupOption(key, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CDriver::ProcessDriverSetupOption(const CStringA& keyIn, const CStringA& value) {
    CStringA key = keyIn;
    key.Trim();
    // Keys are matched in lowercase, and the lowercase key is what is stored.
    key.MakeLower();
    CTraceFile* trace = m_pTraceFile.get();
    HRESULT hr = S_OK;
    if (key == "model") {
        m_strInstrumentModel = value;
    } else if (key == "trace") {
        const std::optional<bool> word = ParseBooleanWord(value);
        if (!word) {
            hr = GetErrorReporter()->ReportBadOptionValue(value);
        } else if (*word) {
            // A true word only sets the enabled flag; no recording state is changed here.
            trace->SetEnabledFlag(true);
        } else if (trace->IsEnabled()) {
            // A trace that records is paused first; one that was never started (the store's
            // DriverSetup enabled it, the option string's switches it off) just stays off.
            if (trace->GetState() == CTraceFile::kRecording)
                (void)trace->SetState(CTraceFile::kNotRecording);
            trace->SetEnabledFlag(false);
        }
    } else if (key == "tracename") {
        trace->SetTraceName(value);
    } else if (key == "tracesizemax") {
        // For example, "500kB" gives 500 and "abc" gives 0, with no report in either case.
        trace->SetTraceSizeMax(ParseLeadingInt(value));
    } else if (key == "tracearray") {
        const std::optional<bool> word = ParseBooleanWord(value);
        if (!word)
            hr = GetErrorReporter()->ReportBadOptionValue(value);
        else
            trace->SetTraceArray(*word);
    } else if (key == "tracearraysizemax") {
        trace->SetTraceArraySizeMax(ParseLeadingInt(value));
    } else if (key == "tracesaveinterval") {
        trace->SetTraceSaveInterval(ParseLeadingInt(value));
    } else if (key == "tracetransform") {
        trace->SetTransform(value);
    } else if (key == "replysizemax") {
        // Bytes; a positive whole number, nothing else.
        const int bytes = ParseLeadingInt(value);
        CStringA digits = value;
        digits.Trim();
        // For example, " 4096 " is accepted as 4096, while "4096B", "+12" and "0" are each
        // reported. A reported value leaves m_nReplySizeMax as it was.
        if (bytes <= 0 || digits.SpanIncluding("0123456789") != digits)
            hr = GetErrorReporter()->ReportBadOptionValue(value);
        else
            m_nReplySizeMax = bytes;
    }
    // Every entry is kept, also after a report, for the driver class to read.
    m_mapDriverSetup[key] = value;
    // A report's result is returned after the entry is stored, so ProcessDriverSetup stops at this
    // entry.
    return hr;
}

} // namespace qv
