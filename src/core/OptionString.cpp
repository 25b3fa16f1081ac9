// The option-string and DriverSetup grammar, and the driver's processing of both.
#include "core/OptionString.h"

#include "core/Driver.h"
#include "trace/TraceFile.h"

#include <algorithm>

#include "platform/atlrx.h"
#include "platform/cnumber.h"

namespace qv {

namespace {

// Compiled once for the process; matching only reads it, so threads may share it.
const CAtlRegExp& PairExpression() {
    static const CAtlRegExp expression = [] {
        CAtlRegExp re;
        (void)re.Parse("{[^,=]+=[^,=]+}");
        return re;
    }();
    return expression;
}

} // namespace

NameValueList ParseNameValuePairs(const CStringA& text) {
    NameValueList pairs;
    const CAtlRegExp& re = PairExpression();
    if (!re.IsCompiled())
        return pairs;
    std::string_view rest = text.view();
    CAtlREMatchContext ctx;
    while (!rest.empty() && re.Match(rest, &ctx)) {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!ctx.GetMatch(0, &start, &end) || start == nullptr)
            break;
        std::string_view pair(start, static_cast<size_t>(end - start));
        const size_t eq = pair.find('=');
        CStringA name(pair.substr(0, eq));
        CStringA value(pair.substr(eq + 1));
        name.Trim();
        value.Trim();
        auto found = std::find_if(pairs.begin(), pairs.end(),
                                  [&](const auto& p) { return p.first == name; });
        if (found != pairs.end())
            found->second = std::move(value);
        else
            pairs.emplace_back(std::move(name), std::move(value));
        rest.remove_prefix(static_cast<size_t>(ctx.m_Match.szEnd - rest.data()));
    }
    return pairs;
}

std::optional<bool> ParseBooleanWord(const CStringA& value) {
    for (const char* word : {"true", "VI_TRUE", "1"})
        if (value.CompareNoCase(word) == 0)
            return true;
    for (const char* word : {"false", "VI_FALSE", "0"})
        if (value.CompareNoCase(word) == 0)
            return false;
    return std::nullopt;
}

int ParseLeadingInt(const CStringA& text) {
    return StrToLong32(text.GetString(), nullptr, 10);
}

OptionStringParts SplitOptionString(const CStringA& text) {
    static constexpr char kMarker[] = "DRIVERSETUP";
    static constexpr int kMarkerLength = sizeof kMarker - 1;
    OptionStringParts parts;
    CStringA upper = text;
    upper.MakeUpper();

    int afterEquals = -1; // where the DriverSetup text starts
    int markerStart = upper.Find("DRIVERSETUP=");
    if (markerStart >= 0) {
        afterEquals = markerStart + kMarkerLength + 1;
    } else {
        markerStart = upper.Find("DRIVERSETUP ");
        if (markerStart >= 0) {
            int i = markerStart + kMarkerLength + 1;
            while (i < upper.GetLength() && IsSpaceC(upper[i]))
                ++i;
            if (i == upper.GetLength())
                afterEquals = i; // the marker runs to the end: an empty DriverSetup
            else if (upper[i] == '=')
                afterEquals = i + 1;
        }
    }
    if (afterEquals < 0) {
        parts.options = text;
        return parts;
    }
    parts.hasDriverSetup = true;
    parts.options = text.Left(markerStart);
    parts.driverSetup = text.Mid(afterEquals);
    return parts;
}

// ---- the driver's processing ------------------------------------------------------------------

HRESULT CDriver::ProcessOptionString(const CStringA& options) {
    m_mapInitOptions.clear();
    if (options.IsEmpty())
        return S_OK;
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
    if (name.IsEmpty())
        return ReportInvalidLong("ProcessInitOption", "strNameIn", 0);
    if (value.IsEmpty())
        return ReportInvalidLong("ProcessInitOption", "strValueIn", 0);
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
    for (const auto& row : kFlags) {
        if (name != row.name)
            continue;
        const std::optional<bool> word = ParseBooleanWord(value);
        if (!word)
            return GetErrorReporter()->ReportBadOptionValue(value);
        this->*row.flag = *word;
        break;
    }
    // Unknown names are kept too: the driver class may read options of its own.
    m_mapInitOptions[name] = value;
    return S_OK;
}

HRESULT CDriver::ProcessDriverSetup(const CStringA& text) {
    m_mapDriverSetup.clear();
    m_strDriverSetup = text;
    CStringA normalized = text;
    normalized.Replace("NumPhases:", "NumPhases=");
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
        if (bytes <= 0 || digits.SpanIncluding("0123456789") != digits)
            hr = GetErrorReporter()->ReportBadOptionValue(value);
        else
            m_nReplySizeMax = bytes;
    }
    // Every entry is kept, also after a report, for the driver class to read.
    m_mapDriverSetup[key] = value;
    return hr;
}

} // namespace qv
