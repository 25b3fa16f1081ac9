// The channel measurement engine: automatic measurements and waveforms of one channel.
#include <cstring>
#include <utility>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/unicode.h"
#include "scope/ChannelMeasurement.h"
#include "scope/QuorvelTessarion.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/RaisedTimeout.h"
#include "vocabulary/KeywordTables.h"

namespace qv {

namespace {

// A vector of `count` doubles, all `value`; null when memory ran out.
SAFEARRAY* FilledVector(ULONG count, double value) {
    // Creates a zero-based VT_R8 vector and fills every element with the one value. If the data
    // cannot be locked, the new vector is destroyed before returning null, so nothing leaks. The
    // caller owns the returned array.
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, count);
    if (!array)
        return nullptr;
    double* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
        (void)SafeArrayDestroy(array);
        return nullptr;
    }
    for (ULONG i = 0; i < count; ++i)
        data[i] = value;
    (void)SafeArrayUnaccessData(array);
    return array;
}

// Counts as upper bound of dimension 1 plus one, which equals the element count only for
// zero-based vectors like the ones this file creates. For example, an upper bound of 4 gives 5 and
// an empty vector's -1 gives 0. A null array or a failed bound query also gives 0.
ULONG ElementCount(SAFEARRAY* array) {
    LONG upper = -1;
    if (!array || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return 0;
    // The +1 cannot overflow for a real bound, and -1 becomes 0 here.
    return static_cast<ULONG>(upper + 1);
}

// What a simulated fetch answers: x origin and increment 0.0, new arrays of three elements.
HRESULT SimulatedWaveform(SAFEARRAY** array, double fill, double* initialX, double* xIncrement) {
    // On allocation failure E_OUTOFMEMORY returns before any output is touched. Otherwise
    // ReplaceArray puts the new array in *array and both x outputs become 0.0.
    SAFEARRAY* values = FilledVector(3, fill);
    if (!values)
        return E_OUTOFMEMORY;
    ReplaceArray(array, values);
    *initialX = 0.0;
    *xIncrement = 0.0;
    return S_OK;
}

HRESULT SimulatedMinMax(SAFEARRAY** minArray, SAFEARRAY** maxArray, double* initialX,
                        double* xIncrement) {
    // The min array is filled with 0.0 and the max with 1.0. If the min allocation fails, the max
    // array and x outputs stay untouched. If only the max allocation fails, the min array has
    // already been replaced when E_OUTOFMEMORY is returned.
    HRESULT hr = SimulatedWaveform(minArray, 0.0, initialX, xIncrement);
    if (SUCCEEDED(hr))
        hr = SimulatedWaveform(maxArray, 1.0, initialX, xIncrement);
    return hr;
}

} // namespace

// The name comes from the channel index and the driver's source index ranges. A detached channel
// (no driver) is named against empty ranges.
CStringA QuorvelTessarionChannel::GetMeasurementSourceName() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return MeasurementSourceName(GetIndex(), driver ? driver->SourceRanges() : SourceIndexRanges{});
}

CStringA QuorvelTessarionChannel::GetWaveformSourceName() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return WaveformSourceName(GetIndex(), driver ? driver->SourceRanges() : SourceIndexRanges{});
}

// The converter is chosen by the property key of the current call context, or an empty key when
// there is no context. False means no converter matched that key or the model and enum value had
// no command keyword. On true, *keyword holds the keyword.
bool QuorvelTessarionChannel::MeasurementToCommand(LONG measFunction, CStringA* keyword) {
    const CCallContext* context = GetCurrentCallContext();
    const CStringA key = context ? context->GetPropertyKey() : CStringA();
    const auto* converter = GetMeasurementConverter(key);
    return converter &&
           converter->ConvertToCommand(
               GetModel(), static_cast<QuorvelTessarionMeasurementEnum>(measFunction), keyword);
}

// The order of checks sets which error wins: no driver gives NotInitialized, an empty name gives
// ChannelNotEnabled, and a failed display query passes its own HRESULT through. A source that is
// not displayed gives ChannelNotEnabled.
HRESULT QuorvelTessarionChannel::CheckSourceDisplayed(const CStringA& source) {
    QuorvelTessarion* driver = GetDriverObject(this);
    if (!driver)
        return ReportError(MessageId::NotInitialized);
    // A source the instrument did not name cannot be asked about, nor measured.
    if (source.IsEmpty())
        return ReportError(MessageId::ChannelNotEnabled);
    bool displayed = false;
    const HRESULT hr = driver->IsSourceDisplayed(source, &displayed);
    if (FAILED(hr))
        return hr;
    return displayed ? S_OK : ReportError(MessageId::ChannelNotEnabled);
}

HRESULT QuorvelTessarionChannel::GetMeasurementFunctionName(LONG measFunction, BSTR* name) {
    if (!name)
        return ReportError(MessageId::NullPointer, "FunctionName", "pName");
    CStringA keyword;
    if (!MeasurementToCommand(measFunction, &keyword))
        return ReportError(MessageId::InvalidValue, "Unknown QuorvelTessarionMeasurementEnum",
                           "GetMeasurementFunctionName", "MeasFunction");
    // The new string is allocated before the old one is freed, so on any failure *name keeps what
    // it held. On success the caller's previous BSTR, which must be valid or null, is freed and
    // replaced.
    BSTR text = SysAllocStringUtf8(keyword.view());
    if (!text)
        return ReportError(MessageId::OutOfMemory);
    SysFreeString(*name);
    *name = text;
    return S_OK;
}

// The fetch validates the enum value, makes sure this channel is displayed and is the first
// measurement source, raises the I/O timeout, sends one ":MEAS:<keyword>?" query in the form its
// query kind needs, and then restores the timeout. The timeout is raised only after all source
// work, so the source commands run under the normal timeout.
HRESULT QuorvelTessarionChannel::FetchWaveformMeasurement(LONG measFunction, double* measurement,
                                                          int timeoutMs) {
    if (!measurement)
        return ReportError(MessageId::NullPointer, "FetchWaveformMeasurement", "pMeasurement");
    *measurement = 0.0;
    QuorvelTessarion* driver = GetDriverObject(this);
    if (!driver)
        return ReportError(MessageId::NotInitialized);

    CStringA keyword;
    // The query kind picks the argument form of the command in the switch below. An empty optional
    // means the value has no query and is refused.
    const std::optional<MeasurementQuery> query = QueryOf(measFunction);
    CStringA valueText;
    // The refused value is reported as its decimal number, for example 7 gives "7".
    valueText.Format("%ld", static_cast<long>(measFunction));
    // Three things must hold: the enum value has a command keyword for this model, it has a query
    // kind, and it is allowed for this channel's kind of source (from its index and the driver's
    // ranges).
    if (!MeasurementToCommand(measFunction, &keyword) || !query ||
        !MeasurementAllowed(SourceKindOf(GetIndex(), driver->SourceRanges()), measFunction))
        return ReportError(MessageId::InvalidValue, valueText, "FetchWaveformMeasurement",
                           "MeasFunction");

    // The display check comes before the instrument's measurement sources are read or changed, so
    // a hidden channel changes nothing.
    const CStringA source = GetMeasurementSourceName();
    HRESULT hr = CheckSourceDisplayed(source);
    if (FAILED(hr))
        return hr;

    // Only a measurement between two sources checks the second one: any other sends it back as
    // the instrument reported it, whatever it names, in the command's two-source form.
    const bool twoSources = *query == MeasurementQuery::SecondSource;
    CComBSTR first;
    CComBSTR second;
    // Both current sources are read. The second may be empty when the instrument reported only
    // one.
    hr = driver->GetScopeMeasurementSources(&first, &second);
    if (FAILED(hr))
        return hr;
    // Nothing is sent when this channel is already the first source. Otherwise the first is
    // replaced and the second kept: for a channel CHAN1 with sources CHAN2,CHAN3 and a one-source
    // measurement, ":MEAS:SOUR CHAN1,CHAN3" is sent. With no second source, ":MEAS:SOUR CHAN1" is
    // sent.
    if (CStringA(first.ToUtf8()) != source) {
        CComBSTR wanted(source.GetString());
        const std::string kept = second.ToUtf8();
        if (twoSources)
            hr = driver->PutScopeMeasurementSources(&wanted.m_str, &second.m_str);
        else if (kept.empty()) // an instrument that reported one source gets one back
            hr = driver->Printf(":MEAS:SOUR %s", source.GetString());
        else
            hr = driver->Printf(":MEAS:SOUR %s,%s", source.GetString(), kept.c_str());
        if (FAILED(hr))
            return hr;
    }

    // The raised timeout covers only the measurement query. Restore is called explicitly below so
    // its result can be returned. A failure of the query outranks a failure to restore.
    CRaisedTimeout timeout(*this);
    hr = timeout.Raise(timeoutMs);
    if (FAILED(hr))
        return hr;

    const char* k = keyword.GetString();
    const ShadowState& shadow = driver->Shadow();
    double result = 0.0;
    // Every case except NotSupported sends the keyword with a "?" and the arguments its kind
    // needs, reading one double into result.
    switch (*query) {
    case MeasurementQuery::NotSupported:
        // Values that have a keyword but no measurement on the instrument are refused here, after
        // the sources were set and the timeout raised; the restore below still runs.
        hr = GetErrorReporter()->ReportEnumValueNotSupported(MeasurementValueName(measFunction),
                                                             "val", "FetchWaveformMeasurement");
        break;
    case MeasurementQuery::SecondSource:
        // The second source must be displayed as well; otherwise nothing is queried.
        hr = CheckSourceDisplayed(CStringA(second.ToUtf8()));
        if (SUCCEEDED(hr))
            hr = driver->PrintfQueryDouble(":MEAS:%s?", &result, k);
        break;
    case MeasurementQuery::Plain:
    // Complement is queried as Plain, and its value is turned around after the reply.
    case MeasurementQuery::Complement:
        hr = driver->PrintfQueryDouble(":MEAS:%s?", &result, k);
        break;
    case MeasurementQuery::DisplayDc:
        hr = driver->PrintfQueryDouble(":MEAS:%s? DISP,DC", &result, k);
        break;
    case MeasurementQuery::Display:
        hr = driver->PrintfQueryDouble(":MEAS:%s? DISP", &result, k);
        break;
    case MeasurementQuery::CycleDc:
        hr = driver->PrintfQueryDouble(":MEAS:%s? CYCL,DC", &result, k);
        break;
    case MeasurementQuery::Cycle:
        hr = driver->PrintfQueryDouble(":MEAS:%s? CYCLe", &result, k);
        break;
    case MeasurementQuery::ValueAtTime:
        // The time from the driver's shadow state goes out with 15 significant digits, for example
        // 1e-6 as "1e-06".
        hr = driver->PrintfQueryDouble(":MEAS:%s? %.15g", &result, k, shadow.ValueAtTimeTime);
        break;
    case MeasurementQuery::TimeAtValue:
        // The level from the shadow state is followed by one signed integer that SignedOccurrence
        // forms from the stored occurrence and slope.
        hr = driver->PrintfQueryDouble(":MEAS:%s? %.15g,%i", &result, k, shadow.TimeAtValueValue,
                                       static_cast<int>(SignedOccurrence(
                                           shadow.TimeAtValueOccurrence, shadow.TimeAtValueSlope)));
        break;
    case MeasurementQuery::TimeOfEdge:
        // The edge time is taken at the middle threshold ("MIDD"), with the signed occurrence
        // formed as for TimeAtValue.
        hr = driver->PrintfQueryDouble(":MEAS:%s? MIDD,%i", &result, k,
                                       static_cast<int>(SignedOccurrence(
                                           shadow.TimeAtEdgeOccurrence, shadow.TimeAtEdgeSlope)));
        break;
    }
    if (SUCCEEDED(hr)) {
        // The instrument's "cannot measure" is tested before any rework of the value, so that
        // it never passes for a measurement.
        if (result == kNotMeasured) {
            *measurement = result;
            hr = ReportError(MessageId::MeasurementFailed);
        } else {
            *measurement = *query == MeasurementQuery::Complement ? 100.0 - result : result;
        }
    }
    const HRESULT restored = timeout.Restore();
    return FAILED(hr) ? hr : restored;
}

// Null outputs are refused in order. Analog sources go through the driver's scaled fetch. Digital
// sources fetch the raw pod bytes and extract this channel's bit as 0.0 or 1.0 per sample. The
// outputs are written only after the fetch succeeds.
HRESULT QuorvelTessarionChannel::DoFetchWaveform(SAFEARRAY** array, double* initialX,
                                                 double* xIncrement, int timeoutMs, bool minMax) {
    if (!array)
        return ReportError(MessageId::NullPointer, "DoFetchWaveform", "pWaveformArray");
    if (!initialX)
        return ReportError(MessageId::NullPointer, "DoFetchWaveform", "pInitialX");
    if (!xIncrement)
        return ReportError(MessageId::NullPointer, "DoFetchWaveform", "pXIncrement");
    QuorvelTessarion* driver = GetDriverObject(this);
    if (!driver)
        return ReportError(MessageId::NotInitialized);

    const CStringA source = GetWaveformSourceName();
    SAFEARRAY* values = nullptr;
    bool anyInvalid = false;
    HRESULT hr = S_OK;
    // A source whose name contains neither "DIG" nor "POD" is treated as analog.
    if (source.Find("DIG") < 0 && source.Find("POD") < 0) {
        double x0 = 0;
        double dx = 0;
        // The scaled fetch may succeed yet flag samples it could not convert, through anyInvalid.
        hr = driver->FetchScaledWaveform(source, timeoutMs, minMax, &values, &x0, &dx, &anyInvalid);
        if (FAILED(hr))
            return hr;
        *initialX = x0;
        *xIncrement = dx;
    } else {
        // The raw array is destroyed on every exit by the guard below, because only the converted
        // copy goes to the caller.
        SAFEARRAY* raw = nullptr;
        WaveformInfo info;
        hr = driver->GetWaveform(source, &raw, &info, timeoutMs, minMax);
        if (FAILED(hr))
            return hr;
        struct RawGuard {
            SAFEARRAY* array;
            ~RawGuard() { (void)SafeArrayDestroy(array); }
        } rawGuard{raw};
        // Each raw element is one byte holding eight digital inputs, so the output has as many
        // samples as the raw array has bytes.
        const ULONG count = ElementCount(raw);
        // The bit is the channel's offset from the first digital index, modulo 8. For example, a
        // first digital index of 4 and a channel index of 13 give 9 % 8 = 1, so the mask is 0x02.
        const auto mask = static_cast<uint8_t>(
            1u << ((GetIndex() - driver->SourceRanges().DigitalChannelIndexFirst) % 8));
        // The vector is created for overwrite because ExtractDigitalBit writes every one of its
        // count elements.
        values = SafeArrayCreateVectorForOverwrite(VT_R8, 0, count);
        if (!values)
            return ReportError(MessageId::OutOfMemory);
        void* in = nullptr;
        void* out = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(raw, &in))) {
            if (SUCCEEDED(SafeArrayAccessData(values, &out))) {
                ExtractDigitalBit(static_cast<const uint8_t*>(in), count, mask,
                                  static_cast<double*>(out));
                (void)SafeArrayUnaccessData(values);
            }
            (void)SafeArrayUnaccessData(raw);
        }
        *initialX = info.XOrigin;
        *xIncrement = info.XIncrement;
    }
    // From here the caller owns values.
    ReplaceArray(array, values);
    // The caller keeps the waveform and is told that some of it is missing.
    return anyInvalid ? ReportError(MessageId::InvalidWaveformArray) : hr;
}

// The min/max fetch returns one interleaved array of min,max pairs, which is split into two
// arrays. For example, [a0,b0,a1,b1,a2] gives half 2, mins [a0,a1] and maxs [b0,b1]; an odd last
// element is dropped.
HRESULT QuorvelTessarionChannel::FetchWaveformMinMax(SAFEARRAY** minArray, SAFEARRAY** maxArray,
                                                     double* initialX, double* xIncrement,
                                                     int timeoutMs) {
    if (!minArray)
        return ReportError(MessageId::NullPointer, "FetchWaveformMinMax", "pMinWaveform");
    if (!maxArray)
        return ReportError(MessageId::NullPointer, "FetchWaveformMinMax", "pMaxWaveform");
    if (!initialX)
        return ReportError(MessageId::NullPointer, "FetchWaveformMinMax", "pInitialX");
    if (!xIncrement)
        return ReportError(MessageId::NullPointer, "FetchWaveformMinMax", "pXIncrement");
    *initialX = 0.0;
    *xIncrement = 0.0;
    SAFEARRAY* pairs = nullptr;
    const HRESULT hr = DoFetchWaveform(&pairs, initialX, xIncrement, timeoutMs, true);
    if (FAILED(hr))
        return hr;
    // The interleaved array is always destroyed, because the caller receives only the two split
    // arrays.
    struct PairsGuard {
        SAFEARRAY* array;
        ~PairsGuard() { (void)SafeArrayDestroy(array); }
    } pairsGuard{pairs};

    const ULONG half = ElementCount(pairs) / 2;
    SAFEARRAY* mins = SafeArrayCreateVectorForOverwrite(VT_R8, 0, half);
    SAFEARRAY* maxs = SafeArrayCreateVectorForOverwrite(VT_R8, 0, half);
    double* in = nullptr;
    double* lo = nullptr;
    double* hi = nullptr;
    // The pairs are locked only when both new arrays exist. If either step fails, both arrays are
    // released and out-of-memory is reported, with the caller's arrays left as they were.
    const bool ready =
        mins && maxs && SUCCEEDED(SafeArrayAccessData(pairs, reinterpret_cast<void**>(&in)));
    if (!ready) {
        (void)SafeArrayDestroy(mins);
        (void)SafeArrayDestroy(maxs);
        return ReportError(MessageId::OutOfMemory);
    }
    (void)SafeArrayAccessData(mins, reinterpret_cast<void**>(&lo));
    (void)SafeArrayAccessData(maxs, reinterpret_cast<void**>(&hi));
    // Even positions are minima and odd positions are maxima.
    for (ULONG k = 0; k < half; ++k) {
        lo[k] = in[2 * k];
        hi[k] = in[2 * k + 1];
    }
    (void)SafeArrayUnaccessData(maxs);
    (void)SafeArrayUnaccessData(mins);
    (void)SafeArrayUnaccessData(pairs);
    // The arrays are handed over only after both are filled, so the caller never receives one
    // without the other.
    ReplaceArray(minArray, mins);
    ReplaceArray(maxArray, maxs);
    // A warning of the fetch (invalid samples) reaches the caller with the arrays.
    return hr;
}

// Acquisition starts, then the code waits up to maxTime for the instrument to report completion. A
// failed Digitize skips the wait.
HRESULT QuorvelTessarionChannel::AcquireForRead(LONG maxTime) {
    QuorvelTessarion* driver = GetDriverObject(this);
    if (!driver)
        return ReportError(MessageId::NotInitialized);
    const HRESULT hr = driver->Digitize();
    if (FAILED(hr))
        return hr;
    // An incomplete acquisition is never fetched: the wait's failure is the Read's.
    return driver->WaitForOperationComplete(maxTime);
}

// ---- IQuorvelTessarionMeasurement ---------------------------------------------------------------

HRESULT QuorvelTessarionChannel::Measurement_FetchWaveform(SAFEARRAY** pWaveformArray,
                                                           double* pInitialX, double* pXIncrement) {
    // Simulating sends nothing to the instrument.
    if (IsSimulating())
        return SimulatedWaveform(pWaveformArray, 0.0, pInitialX, pXIncrement);
    // A plain fetch uses the fixed fetch timeout. Only the Read forms pass their caller's MaxTime.
    return DoFetchWaveform(pWaveformArray, pInitialX, pXIncrement, kFetchTimeoutMs, false);
}

HRESULT QuorvelTessarionChannel::Measurement_FetchWaveformMeasurement(
    QuorvelTessarionMeasurementEnum MeasFunction, double* pMeasurement) {
    // Simulating answers 0.0 with no instrument traffic.
    if (IsSimulating()) {
        *pMeasurement = 0.0;
        return S_OK;
    }
    return FetchWaveformMeasurement(MeasFunction, pMeasurement, kFetchTimeoutMs);
}

HRESULT QuorvelTessarionChannel::Measurement_FetchWaveformMinMax(SAFEARRAY** pMinWaveform,
                                                                 SAFEARRAY** pMaxWaveform,
                                                                 double* pInitialX,
                                                                 double* pXIncrement) {
    if (IsSimulating())
        return SimulatedMinMax(pMinWaveform, pMaxWaveform, pInitialX, pXIncrement);
    return FetchWaveformMinMax(pMinWaveform, pMaxWaveform, pInitialX, pXIncrement, kFetchTimeoutMs);
}

HRESULT
QuorvelTessarionChannel::Measurement_FunctionName(QuorvelTessarionMeasurementEnum MeasFunction,
                                                  BSTR* Name) {
    return GetMeasurementFunctionName(MeasFunction, Name);
}

HRESULT QuorvelTessarionChannel::Measurement_ReadWaveform(QuorvelTessarionTimeOutEnum MaxTime,
                                                          SAFEARRAY** pWaveformArray,
                                                          double* pInitialX, double* pXIncrement) {
    if (IsSimulating())
        return SimulatedWaveform(pWaveformArray, 0.0, pInitialX, pXIncrement);
    // Read is acquire-then-fetch, and MaxTime bounds both the wait and the fetch.
    const HRESULT hr = AcquireForRead(MaxTime);
    if (FAILED(hr))
        return hr;
    // The timeout enum is passed as its number of milliseconds.
    return DoFetchWaveform(pWaveformArray, pInitialX, pXIncrement, static_cast<int>(MaxTime),
                           false);
}

HRESULT QuorvelTessarionChannel::Measurement_ReadWaveformMeasurement(
    QuorvelTessarionMeasurementEnum MeasFunction, QuorvelTessarionTimeOutEnum MaxTime,
    double* pMeasurement) {
    if (IsSimulating()) {
        *pMeasurement = 0.0;
        return S_OK;
    }
    const HRESULT hr = AcquireForRead(MaxTime);
    if (FAILED(hr))
        return hr;
    return FetchWaveformMeasurement(MeasFunction, pMeasurement, static_cast<int>(MaxTime));
}

HRESULT QuorvelTessarionChannel::Measurement_ReadWaveformMinMax(QuorvelTessarionTimeOutEnum MaxTime,
                                                                SAFEARRAY** pMinWaveform,
                                                                SAFEARRAY** pMaxWaveform,
                                                                double* pInitialX,
                                                                double* pXIncrement) {
    if (IsSimulating())
        return SimulatedMinMax(pMinWaveform, pMaxWaveform, pInitialX, pXIncrement);
    const HRESULT hr = AcquireForRead(MaxTime);
    if (FAILED(hr))
        return hr;
    return FetchWaveformMinMax(pMinWaveform, pMaxWaveform, pInitialX, pXIncrement,
                               static_cast<int>(MaxTime));
}

// ---- IIviScopeMeasurement: each runs the instrument-specific entry point, nested -------------

namespace {

// A class-compliant measurement function outside the class's enumeration is refused, never
// measured as something else.
bool IsClassMeasurement(IviScopeMeasurementEnum value) {
    // Inclusive range from RiseTime to Preshoot, which relies on those values being contiguous.
    // The accepted number is then cast unchanged to the instrument's enum.
    return value >= IviScopeMeasurementRiseTime && value <= IviScopeMeasurementPreshoot;
}

} // namespace

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_FetchWaveform(SAFEARRAY** WaveformArray,
                                                                   double* InitialX,
                                                                   double* XIncrement) {
    // The class interface forwards to the instrument-specific interface, so simulation and the
    // instrument path behave the same. E_NOINTERFACE is returned when no entry point is available.
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner ? inner->FetchWaveform(WaveformArray, InitialX, XIncrement) : E_NOINTERFACE;
}

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_FetchWaveformMeasurement(
    IviScopeMeasurementEnum MeasFunction, double* Measurement) {
    // An out-of-range value is reported as invalid before anything is forwarded.
    if (!IsClassMeasurement(MeasFunction))
        return ReportInvalidLong("FetchWaveformMeasurement", "MeasFunction", MeasFunction);
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner ? inner->FetchWaveformMeasurement(
                       static_cast<QuorvelTessarionMeasurementEnum>(MeasFunction), Measurement)
                 : E_NOINTERFACE;
}

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_FetchWaveformMinMax(SAFEARRAY** MinWaveform,
                                                                         SAFEARRAY** MaxWaveform,
                                                                         double* InitialX,
                                                                         double* XIncrement) {
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner ? inner->FetchWaveformMinMax(MinWaveform, MaxWaveform, InitialX, XIncrement)
                 : E_NOINTERFACE;
}

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_ReadWaveform(LONG MaxTimeMilliseconds,
                                                                  SAFEARRAY** WaveformArray,
                                                                  double* InitialX,
                                                                  double* XIncrement) {
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner
               ? inner->ReadWaveform(static_cast<QuorvelTessarionTimeOutEnum>(MaxTimeMilliseconds),
                                     WaveformArray, InitialX, XIncrement)
               : E_NOINTERFACE;
}

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_ReadWaveformMeasurement(
    IviScopeMeasurementEnum MeasFunction, LONG MaxTimeMilliseconds, double* Measurement) {
    if (!IsClassMeasurement(MeasFunction))
        return ReportInvalidLong("ReadWaveformMeasurement", "MeasFunction", MeasFunction);
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner ? inner->ReadWaveformMeasurement(
                       static_cast<QuorvelTessarionMeasurementEnum>(MeasFunction),
                       static_cast<QuorvelTessarionTimeOutEnum>(MaxTimeMilliseconds), Measurement)
                 : E_NOINTERFACE;
}

HRESULT QuorvelTessarionChannel::IviScopeMeasurement_ReadWaveformMinMax(LONG MaxTimeMilliseconds,
                                                                        SAFEARRAY** MinWaveform,
                                                                        SAFEARRAY** MaxWaveform,
                                                                        double* InitialX,
                                                                        double* XIncrement) {
    IQuorvelTessarionMeasurement* inner = MeasurementEntryPoints();
    return inner ? inner->ReadWaveformMinMax(
                       static_cast<QuorvelTessarionTimeOutEnum>(MaxTimeMilliseconds), MinWaveform,
                       MaxWaveform, InitialX, XIncrement)
                 : E_NOINTERFACE;
}

} // namespace qv
