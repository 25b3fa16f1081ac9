// Source names and waveform transfer: the driver's source names as instrument keywords, the
// displayed-source checks, the waveform source, format and preamble, the raw block read and
// the scaling of its codes, the single acquisition and the pair of measurement sources.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atlcomcli.h"
#include "scope/QuorvelTessarion.h"
#include "scope/RaisedTimeout.h"
#include "trace/TraceFile.h"

namespace qv {

namespace {

constexpr const char* kAnalogClass = "QuorvelTessarionChannel";
constexpr const char* kDigitalClass = "QuorvelTessarionDigitalChannel";

// Owns a SAFEARRAY until it is handed out.
class CArrayOwner {
public:
    CArrayOwner() = default;
    ~CArrayOwner() {
        if (m_array)
            (void)SafeArrayDestroy(m_array);
    }
    CArrayOwner(const CArrayOwner&) = delete;
    CArrayOwner& operator=(const CArrayOwner&) = delete;
    SAFEARRAY** operator&() { return &m_array; }
    SAFEARRAY* Get() const { return m_array; }
    SAFEARRAY* Detach() { return std::exchange(m_array, nullptr); }

private:
    SAFEARRAY* m_array = nullptr;
};

CStringA Narrow(BSTR text) {
    return CStringA(BstrToUtf8(text));
}

// A token of ":MEAS:SOUR?" as a source keyword: upper case, without a 'W' in second place
// (the instrument's long forms of the waveform memories).
CStringA MeasurementSourceToken(CStringA token) {
    token.Trim();
    token.MakeUpper();
    if (token.Find('W') == 1)
        token.Delete(1);
    return token;
}

template <class Code>
void ScaleCodes(const Code* codes, double* out, std::size_t n, const WaveformInfo& info,
                bool* anyInvalid) {
    const double yinc = info.YIncrement;
    // (c - ref) * inc + origin as one multiply-add per code.
    const double base = info.YOrigin - static_cast<double>(info.YReference) * yinc;
    // Without branches, so that the loop vectorizes; invalid word codes (rare) become NaN in a
    // second pass.
    unsigned invalid = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(codes[i]) * yinc + base;
        if constexpr (sizeof(Code) == 2)
            invalid |= codes[i] == kInvalidWordCode;
    }
    if (!invalid)
        return;
    for (std::size_t i = 0; i < n; ++i)
        if (codes[i] == kInvalidWordCode)
            out[i] = std::numeric_limits<double>::quiet_NaN();
    if (anyInvalid)
        *anyInvalid = true;
}

// Scales a record's codes while its block arrives, so that the conversion overlaps the transfer
// instead of following it: into a new array, or into a caller's buffer (a destination) as far
// as it holds. The record is read when the first data arrives: by then the preamble that fills
// it has been read.
class CStreamingScaler final : public IBlockDataSink {
public:
    CStreamingScaler(const WaveformInfo& info, CWaveformDestination* into)
        : m_info(info), m_into(into) {}
    ~CStreamingScaler() {
        if (m_volts)
            (void)SafeArrayDestroy(m_volts);
    }
    CStreamingScaler(const CStreamingScaler&) = delete;
    CStreamingScaler& operator=(const CStreamingScaler&) = delete;

    void OnBlockData(const void* elements, VARTYPE type, std::size_t available,
                     std::size_t capacity) override {
        if (m_failed || available < m_done || available > capacity)
            return;
        double* values = type == VT_I2 || type == VT_UI1 ? Room(capacity) : nullptr;
        if (!values) {
            m_failed = true;
            return;
        }
        if (type == VT_I2)
            Take(static_cast<const SHORT*>(elements), values, available);
        else
            Take(static_cast<const BYTE*>(elements), values, available);
    }

    // The values of every code of `raw`: those made while it arrived, or, when they could not
    // be made then (no memory at the time, nothing arrived), made now. *volts stays null when
    // they are in the destination's buffer.
    [[nodiscard]] HRESULT Finish(SAFEARRAY* raw, SAFEARRAY** volts, bool* anyInvalid) {
        const std::size_t count =
            raw && SafeArrayGetDim(raw) == 1 ? raw->rgsabound[0].cElements : 0;
        if (m_failed || m_done == 0 || m_done != count)
            return ScaleWaveform(raw, m_info, volts, anyInvalid);
        if (m_into) {
            m_into->MarkFilled(count);
        } else {
            if (m_volts->rgsabound[0].cElements != count) {
                SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
                if (FAILED(SafeArrayRedim(m_volts, &bound)))
                    return ScaleWaveform(raw, m_info, volts, anyInvalid);
            }
            *volts = std::exchange(m_volts, nullptr);
        }
        if (anyInvalid && m_anyInvalid)
            *anyInvalid = true;
        return S_OK;
    }

private:
    // The codes that arrived since the last piece, up to `available`: scaled while there is room
    // for them; past the destination's end only looked at, since an invalid sample there still
    // makes the fetch's warning.
    template <class Code>
    void Take(const Code* codes, double* values, std::size_t available) {
        const std::size_t room = m_into ? std::min(available, m_into->Size()) : available;
        if (m_done < room)
            ScaleCodes(codes + m_done, values + m_done, room - m_done, m_info, &m_anyInvalid);
        if constexpr (sizeof(Code) == 2) {
            const Code* from = codes + std::max(m_done, room);
            if (!m_anyInvalid &&
                std::find(from, codes + available, kInvalidWordCode) != codes + available)
                m_anyInvalid = true;
        }
        m_done = available;
    }

    // Where the values of a block of `capacity` codes go: the destination's buffer, else an
    // array of our own.
    double* Room(std::size_t capacity) {
        if (m_into)
            return m_into->Buffer();
        return Hold(capacity) ? static_cast<double*>(m_volts->pvData) : nullptr;
    }

    // Room for `capacity` values; the array grows with the block's.
    bool Hold(std::size_t capacity) {
        if (m_volts && m_volts->rgsabound[0].cElements >= capacity)
            return true;
        if (capacity > std::numeric_limits<ULONG>::max())
            return false;
        if (!m_volts) {
            m_volts = SafeArrayCreateVectorForOverwrite(VT_R8, 0, static_cast<ULONG>(capacity));
            return m_volts != nullptr;
        }
        SAFEARRAYBOUND bound{static_cast<ULONG>(capacity), 0};
        return SUCCEEDED(SafeArrayRedim(m_volts, &bound));
    }

    const WaveformInfo& m_info;
    CWaveformDestination* m_into;
    SAFEARRAY* m_volts = nullptr;
    std::size_t m_done = 0;
    bool m_anyInvalid = false;
    bool m_failed = false;
};

thread_local CWaveformDestination* t_waveformDestination = nullptr;

} // namespace

CWaveformDestination::CWaveformDestination(double* buffer, std::size_t size) noexcept
    : m_buffer(buffer), m_size(size), m_previous(std::exchange(t_waveformDestination, this)) {}

// Destinations nest as scopes do: whether or not this one was taken, the one before it is back.
CWaveformDestination::~CWaveformDestination() {
    t_waveformDestination = m_previous;
}

CWaveformDestination* CWaveformDestination::Take() noexcept {
    return std::exchange(t_waveformDestination, nullptr);
}

HRESULT ScaleWaveform(SAFEARRAY* raw, const WaveformInfo& info, SAFEARRAY** volts,
                      bool* anyInvalid) {
    if (!raw || !volts || SafeArrayGetDim(raw) != 1)
        return E_INVALIDARG;
    VARTYPE vt = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    HRESULT hr = SafeArrayGetVartype(raw, &vt);
    if (SUCCEEDED(hr))
        hr = SafeArrayGetLBound(raw, 1, &lower);
    if (SUCCEEDED(hr))
        hr = SafeArrayGetUBound(raw, 1, &upper);
    if (FAILED(hr))
        return hr;
    if (vt != VT_I2 && vt != VT_UI1)
        return E_INVALIDARG;
    const std::size_t n = upper >= lower ? static_cast<std::size_t>(upper - lower) + 1 : 0;
    SAFEARRAY* result = SafeArrayCreateVectorForOverwrite(VT_R8, 0, static_cast<ULONG>(n));
    if (!result)
        return E_OUTOFMEMORY;
    if (n > 0) {
        if (vt == VT_I2)
            ScaleCodes(static_cast<const SHORT*>(raw->pvData), static_cast<double*>(result->pvData),
                       n, info, anyInvalid);
        else
            ScaleCodes(static_cast<const BYTE*>(raw->pvData), static_cast<double*>(result->pvData),
                       n, info, anyInvalid);
    }
    *volts = result;
    return S_OK;
}

bool QuorvelTessarion::ScopeSourceOf(const CStringA& name, CStringA* keyword) {
    const CStringA alias = MapUserChannelAlias(name);
    // A virtual name of the configuration store stands for its physical name.
    const CStringA physical = GetPhysicalName(alias);
    auto positionOf = [&](const char* className) {
        if (const std::vector<CNode*>* instances = GetRepCapCollection(className))
            for (size_t i = 0; i < instances->size(); ++i) {
                const auto* repCap = dynamic_cast<const CRepCap*>((*instances)[i]);
                if (repCap &&
                    (repCap->GetInstanceName() == alias || repCap->GetInstanceName() == physical))
                    return static_cast<int>(i);
            }
        return -1;
    };
    if (const int analog = positionOf(kAnalogClass); analog >= 0)
        keyword->Format("CHAN%d", analog + 1);
    // Digital channel n is the instrument's DIGn.
    else if (const int digital = positionOf(kDigitalClass); digital >= 0)
        keyword->Format("DIG%d", digital);
    else if (alias == "VAL_EXTERNAL")
        *keyword = "EXT";
    else if (alias == "VAL_AUX")
        *keyword = "AUX";
    else if (alias == "VAL_LINE")
        *keyword = "LINE";
    else
        return false;
    return true;
}

HRESULT QuorvelTessarion::VirtualToScopeSource(BSTR* source, BSTR* scopeSource) {
    if (!scopeSource)
        return ReportError(MessageId::NullPointer, "VirtualToScopeSource", "pBstrScopeSource");
    const CStringA given = source ? Narrow(*source) : CStringA();
    CStringA keyword;
    if (!ScopeSourceOf(given, &keyword))
        return ReportError(MessageId::InvalidValue, given, "VirtualToScope", "VirtualSource");
    *scopeSource = SysAllocStringUtf8(keyword.view());
    return *scopeSource ? S_OK : GetErrorReporter()->ReportOutOfMemory();
}

CStringA QuorvelTessarion::DriverSourceOf(const CStringA& keyword) const {
    const std::string_view k = keyword.view();
    // The number after a prefix, as the channel's physical name; nothing without one.
    auto numbered = [k](std::string_view prefix, const char* name) {
        const std::string_view digits = k.substr(prefix.size());
        if (digits.empty() || digits.size() > 2 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return CStringA();
        return CStringA(name) + CStringA(std::string(digits).c_str());
    };
    if (k == "EXT")
        return "VAL_EXTERNAL";
    // A model with fewer channels names its external input CHAN4.
    if (k == "CHAN4" && m_capabilities.AnalogChannelCount < 4)
        return "VAL_EXTERNAL";
    if (k.starts_with("CHAN"))
        return numbered("CHAN", "Channel");
    if (k.starts_with("DIG"))
        return numbered("DIG", "UserDigitalChannel");
    if (k == "AUX")
        return "VAL_AUX";
    if (k == "LINE")
        return "VAL_LINE";
    return CStringA();
}

HRESULT QuorvelTessarion::DriverSourceName(const CStringA& keyword, BSTR* val) {
    const CStringA physical = DriverSourceOf(keyword);
    const CStringA name = physical.IsEmpty() ? physical : GetVirtualName(physical);
    BSTR text = SysAllocStringUtf8(name.view());
    if (!text)
        return GetErrorReporter()->ReportOutOfMemory();
    *val = text;
    return S_OK;
}

HRESULT QuorvelTessarion::IsSourceDisplayed(const CStringA& keyword, bool* displayed) {
    LONG state = 0;
    const HRESULT hr = PrintfQueryLong(":%s:DISP?", &state, keyword.GetString());
    if (SUCCEEDED(hr) && displayed)
        *displayed = state == 1;
    return hr;
}

HRESULT QuorvelTessarion::IsCurrentWaveformSourceDisplayed(bool* displayed) {
    CStringA source;
    HRESULT hr = PrintfQueryString(":WAV:SOUR?", &source, 0);
    if (FAILED(hr))
        return hr;
    return IsSourceDisplayed(source.Trim(), displayed);
}

HRESULT QuorvelTessarion::SelectWaveformSource(const CStringA& keyword) {
    bool displayed = false;
    const HRESULT hr = IsSourceDisplayed(keyword, &displayed);
    if (FAILED(hr))
        return hr;
    if (!displayed)
        return ReportError(MessageId::ChannelNotEnabled);
    return Printf(":WAV:SOUR %s", keyword.GetString());
}

HRESULT QuorvelTessarion::SelectDisplayedWaveformSource() {
    bool displayed = false;
    HRESULT hr = IsCurrentWaveformSourceDisplayed(&displayed);
    if (FAILED(hr) || displayed)
        return hr;
    std::vector<CStringA> candidates;
    for (LONG n = 1; n <= m_capabilities.AnalogChannelCount; ++n) {
        CStringA& c = candidates.emplace_back();
        c.Format("CHAN%d", static_cast<int>(n));
    }
    // Each pod is asked once per digital channel it holds.
    for (LONG i = 0; i < m_capabilities.DigitalChannelCount; ++i) {
        CStringA& c = candidates.emplace_back();
        c.Format("POD%d", static_cast<int>(i / 8 + 1));
    }
    candidates.emplace_back("MATH");
    for (const CStringA& candidate : candidates) {
        hr = IsSourceDisplayed(candidate, &displayed);
        if (FAILED(hr))
            return hr;
        if (displayed)
            return Printf(":WAV:SOUR %s", candidate.GetString());
    }
    return ReportError(MessageId::ChannelNotEnabled);
}

HRESULT QuorvelTessarion::SetWaveformFormat(WaveformKind kind) {
    return Printf(kind == WaveformKind::Digital ? ":WAV:VIEW ALL;:WAV:FORM BYTE"
                                                : ":WAV:VIEW ALL;:WAV:FORM WORD;:WAV:BYT MSBF");
}

HRESULT QuorvelTessarion::GetWaveformInfo(WaveformInfo* info) {
    if (!info)
        return ReportError(MessageId::NullPointer, "GetWaveformInfo", "pWaveformInfo");
    HRESULT hr = PrintfQueryDouble(":WAV:YINC?", &info->YIncrement);
    if (SUCCEEDED(hr))
        hr = PrintfQueryDouble(":WAV:YOR?", &info->YOrigin);
    if (SUCCEEDED(hr))
        hr = PrintfQueryLong(":WAV:YREF?", &info->YReference);
    if (SUCCEEDED(hr))
        hr = PrintfQueryDouble(":WAV:XINC?", &info->XIncrement);
    if (SUCCEEDED(hr))
        hr = PrintfQueryDouble(":WAV:XOR?", &info->XOrigin);
    return hr;
}

HRESULT QuorvelTessarion::QueryWaveformType(WaveformKind* kind) {
    CStringA type;
    const HRESULT hr = PrintfQueryString(":WAV:TYPE?", &type, 0);
    type.Trim();
    if (SUCCEEDED(hr) && kind)
        *kind = type == "PDET"                   ? WaveformKind::PeakDetect
                : type.view().starts_with("DIG") ? WaveformKind::Digital
                                                 : WaveformKind::Normal;
    return hr;
}

HRESULT QuorvelTessarion::GetRawWaveform(WaveformKind kind, SAFEARRAY** raw, int timeoutMs,
                                         IBlockDataSink* sink) {
    if (!raw)
        return ReportError(MessageId::NullPointer, "GetRawWaveform", "ppsaRawWaveData");
    HRESULT hr = WriteStringNoPoll(":WAV:DATA?", kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // Straight from the stream into the new array. The session reads the block's data with
    // the termination character off, so line-feed bytes in it are data, and puts it back
    // whatever happens; words arrive most significant byte first and the session's byte swap
    // puts them in host order in place.
    CArrayOwner block;
    hr = ReadBinaryBlock(kind == WaveformKind::Digital ? VT_UI1 : VT_I2, &block, true, true,
                         timeoutMs, sink);
    if (SUCCEEDED(hr))
        *raw = block.Detach();
    return hr;
}

HRESULT QuorvelTessarion::GetWaveform(const CStringA& keyword, SAFEARRAY** raw, WaveformInfo* info,
                                      int maxTimeMs, bool minMax, IBlockDataSink* sink) {
    if (!raw)
        return ReportError(MessageId::NullPointer, "GetWaveform", "ppsaRawWaveData");
    if (!info)
        return ReportError(MessageId::NullPointer, "GetWaveform", "pWaveformInfo");
    HRESULT hr = SelectWaveformSource(keyword);
    if (FAILED(hr))
        return hr;
    CRaisedTimeout timeout(*this);
    hr = timeout.Raise(maxTimeMs);
    if (FAILED(hr))
        return hr;
    WaveformKind kind = WaveformKind::Normal;
    hr = QueryWaveformType(&kind);
    if (SUCCEEDED(hr) && minMax != (kind == WaveformKind::PeakDetect))
        hr = ReportError(MessageId::InvalidAcquisitionType);
    if (SUCCEEDED(hr))
        hr = SetWaveformFormat(kind);
    if (SUCCEEDED(hr))
        hr = GetWaveformInfo(info);
    // The block is read under the session's time-out, now at least the maximum time.
    if (SUCCEEDED(hr))
        hr = GetRawWaveform(kind, raw, kKeepTimeout, sink);
    const HRESULT restored = timeout.Restore();
    return FAILED(hr) ? hr : restored;
}

HRESULT QuorvelTessarion::FetchScaledWaveform(const CStringA& keyword, int maxTimeMs, bool minMax,
                                              SAFEARRAY** volts, double* initialX,
                                              double* xIncrement, bool* anyInvalid) {
    if (!volts || !initialX || !xIncrement)
        return ReportError(MessageId::NullPointer, "FetchScaledWaveform",
                           !volts      ? "volts"
                           : !initialX ? "initialX"
                                       : "xIncrement");
    // A caller's buffer takes a normal record of an untraced call (a traced one shows the array).
    CWaveformDestination* into = CWaveformDestination::Take();
    if (minMax || CTraceFile::IsRecording(GetTraceFile()))
        into = nullptr;
    CArrayOwner raw;
    WaveformInfo info;
    CStreamingScaler scaler(info, into);
    HRESULT hr = GetWaveform(keyword, &raw, &info, maxTimeMs, minMax, &scaler);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* result = nullptr;
    hr = scaler.Finish(raw.Get(), &result, anyInvalid);
    if (hr == E_OUTOFMEMORY)
        return GetErrorReporter()->ReportOutOfMemory();
    if (FAILED(hr))
        return hr;
    *volts = result;
    *initialX = info.XOrigin;
    *xIncrement = info.XIncrement;
    return S_OK;
}

HRESULT QuorvelTessarion::Digitize() {
    const HRESULT hr = WriteStringNoPoll(":DIG", kKeepTimeout);
    m_shadow.ContinuousAcquisition = false;
    m_shadow.AcquisitionStatus = 0;
    return hr;
}

HRESULT QuorvelTessarion::GetScopeMeasurementSources(BSTR* first, BSTR* second) {
    CStringA reply;
    const HRESULT hr = PrintfQueryString(":MEAS:SOUR?", &reply, 0);
    if (FAILED(hr))
        return hr;
    const int comma = reply.Find(',');
    const CStringA tokens[] = {comma < 0 ? reply : reply.Left(comma),
                               comma < 0 ? CStringA() : reply.Mid(comma + 1)};
    BSTR* outs[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (!outs[i])
            continue;
        *outs[i] = SysAllocStringUtf8(MeasurementSourceToken(tokens[i]).view());
        if (!*outs[i])
            return GetErrorReporter()->ReportOutOfMemory();
    }
    return hr;
}

HRESULT QuorvelTessarion::PutScopeMeasurementSources(BSTR* first, BSTR* second) {
    CComBSTR current[2];
    if (!first || !second) {
        const HRESULT hr = GetScopeMeasurementSources(&current[0], &current[1]);
        if (FAILED(hr))
            return hr;
    }
    const CStringA firstSource = Narrow(first ? *first : current[0].m_str);
    const CStringA secondSource = Narrow(second ? *second : current[1].m_str);
    if (second && secondSource.Find("CHAN") < 0)
        return ReportError(MessageId::InvalidValue, secondSource, "PutScopeMeasurementSources",
                           "*pBstrScopeSrc2");
    return Printf(":MEAS:SOUR %s,%s", firstSource.GetString(), secondSource.GetString());
}

} // namespace qv
