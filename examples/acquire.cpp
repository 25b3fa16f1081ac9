// acquire: creates the driver by its ProgID, initializes it on a resource (with a reset),
// configures a 5 ms record of at least 5000 points starting 2.5 ms before the trigger and an
// edge trigger on the rising edge of channel 1 at 0.5 V with single acquisitions, prints the
// trigger settings read back, acquires channel 1 once, prints where the record crosses the
// trigger point, and prints the waveform's minimum, maximum, mean and estimated
// frequency, then a few measurements the instrument makes on the same acquisition next to the
// same values computed here; writes the waveform to a CSV file (time in seconds, value in
// volts).
//
//   acquire RESOURCE [OPTION_STRING]
//   acquire TCPIP0::127.0.0.1::5025::SOCKET
//
// The file is acquire.csv in the current folder, or the one the environment variable
// QV_ACQUIRE_CSV names. A client as any other: public headers, the runtime, the registry.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvtessarion/QvTessarion.h"

namespace {

// The driver's description of the last failure.
std::string LastError(HRESULT hr) {
    std::string text;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        CComBSTR description;
        if (SUCCEEDED(info->GetDescription(&description)))
            text = description.ToUtf8();
    }
    for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr))
        text.erase(cr, 1);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
        text = code;
    }
    return text;
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "acquire: %s: %s\n", what, LastError(hr).c_str());
    return 1;
}

// The frequency of a periodic waveform from the rising crossings of its mid level,
// interpolated between samples; 0 with fewer than two crossings.
double EstimateFrequency(const std::vector<double>& v, double mid, double xIncrement) {
    double first = 0, last = 0;
    int crossings = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < mid && v[i] >= mid) {
            const double at = static_cast<double>(i - 1) + (mid - v[i - 1]) / (v[i] - v[i - 1]);
            if (crossings++ == 0)
                first = at;
            last = at;
        }
    return crossings >= 2 && last > first ? (crossings - 1) / ((last - first) * xIncrement) : 0.0;
}

// The time from the 10 % to the 90 % level of the first rising edge that crosses both, between
// the levels `lo` and `hi`, interpolated between samples; 0 without such an edge.
double EstimateRiseTime(const std::vector<double>& v, double lo, double hi, double xIncrement) {
    const double low = lo + 0.1 * (hi - lo), high = lo + 0.9 * (hi - lo);
    auto crossing = [&](size_t i, double level) {
        return static_cast<double>(i - 1) + (level - v[i - 1]) / (v[i] - v[i - 1]);
    };
    double start = -1;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i] < low)
            start = -1; // fell back: the edge starts again
        else if (v[i - 1] < low && v[i] >= low)
            start = crossing(i, low);
        if (start >= 0 && v[i - 1] < high && v[i] >= high)
            return (crossing(i, high) - start) * xIncrement;
    }
    return 0.0;
}

int WriteCsv(const std::vector<double>& v, double x0, double dx) {
    const char* path = std::getenv("QV_ACQUIRE_CSV");
    path = path && *path ? path : "acquire.csv";
    FILE* csv = std::fopen(path, "w");
    bool ok = csv != nullptr;
    if (ok) {
        ok = std::fprintf(csv, "time_s,channel1_V\n") > 0;
        for (size_t i = 0; ok && i < v.size(); ++i)
            ok = std::fprintf(csv, "%.9g,%.9g\n", x0 + static_cast<double>(i) * dx, v[i]) > 0;
        ok = std::fclose(csv) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "acquire: cannot write %s\n", path);
        return 1;
    }
    std::printf("Wrote %zu points to %s\n", v.size(), path);
    return 0;
}

// An edge trigger on the rising edge of channel 1 at `level` volts, acquisitions started one at a
// time; prints the settings as the driver reads them back.
int ConfigureTrigger(IIviDriver* driver, double level) {
    CComPtr<IQuorvelTessarion> root;
    CComPtr<IQuorvelTessarionTrigger> trigger;
    CComPtr<IQuorvelTessarionTriggerEdge> edge;
    HRESULT hr = driver->QueryInterface(IQuorvelTessarion::iid, reinterpret_cast<void**>(&root.p));
    if (SUCCEEDED(hr))
        hr = root->get_Trigger(&trigger);
    if (SUCCEEDED(hr))
        hr = trigger->put_Type(QuorvelTessarionTriggerEdge);
    if (SUCCEEDED(hr))
        hr = trigger->get_Edge(&edge);
    if (SUCCEEDED(hr))
        hr = edge->Configure(CComBSTR("Channel1"), level, QuorvelTessarionTriggerSlopePositive);
    if (SUCCEEDED(hr))
        hr = trigger->put_Continuous(VARIANT_FALSE);
    if (FAILED(hr))
        return Fail("configure the trigger", hr);

    QuorvelTessarionTriggerTypeEnum type{};
    CComBSTR source;
    double readLevel = 0;
    QuorvelTessarionTriggerSlopeEnum slope{};
    VARIANT_BOOL continuous = VARIANT_TRUE;
    if (FAILED(hr = trigger->get_Type(&type)) || FAILED(hr = trigger->get_Source(&source)) ||
        FAILED(hr = trigger->get_Level(&readLevel)) || FAILED(hr = edge->get_Slope(&slope)) ||
        FAILED(hr = trigger->get_Continuous(&continuous)))
        return Fail("read the trigger", hr);
    std::printf("Trigger: %s on %s at %g V, %s slope, %s acquisition\n",
                type == QuorvelTessarionTriggerEdge ? "edge" : "other", source.ToUtf8().c_str(),
                readLevel, slope == QuorvelTessarionTriggerSlopePositive ? "rising" : "falling",
                continuous ? "continuous" : "single");
    return 0;
}

int Acquire(IIviDriver* driver) {
    CComPtr<IIviScope> scope;
    HRESULT hr = driver->QueryInterface(IIviScope::iid, reinterpret_cast<void**>(&scope.p));
    if (FAILED(hr))
        return Fail("IviScope interface", hr);

    CComPtr<IIviScopeAcquisition> acquisition;
    hr = scope->get_Acquisition(&acquisition);
    if (SUCCEEDED(hr))
        hr = acquisition->ConfigureRecord(5e-3, 5000, -2.5e-3);
    if (FAILED(hr))
        return Fail("configure record", hr);
    double timePerRecord = 0, sampleRate = 0;
    LONG points = 0;
    if (FAILED(hr = acquisition->get_TimePerRecord(&timePerRecord)) ||
        FAILED(hr = acquisition->get_SampleRate(&sampleRate)) ||
        FAILED(hr = acquisition->get_RecordLength(&points)))
        return Fail("read the record", hr);
    std::printf("Record: %g s, %d points at %g Sa/s\n", timePerRecord, static_cast<int>(points),
                sampleRate);
    constexpr double kTriggerLevel = 0.5;
    if (const int status = ConfigureTrigger(driver, kTriggerLevel); status != 0)
        return status;

    // One acquisition, then the waveform of channel 1 in volts.
    CComPtr<IIviScopeMeasurements> measurements;
    CComPtr<IIviScopeMeasurement> channel1;
    hr = scope->get_Measurements(&measurements);
    if (SUCCEEDED(hr))
        hr = measurements->get_Item(CComBSTR("Channel1"), &channel1);
    if (FAILED(hr))
        return Fail("channel 1", hr);
    SAFEARRAY* waveform = nullptr;
    double x0 = 0, dx = 0;
    hr = channel1->ReadWaveform(10000, &waveform, &x0, &dx);
    if (FAILED(hr))
        return Fail("read waveform", hr);
    LONG upper = -1;
    std::vector<double> v;
    const double* data = nullptr;
    if (SUCCEEDED(SafeArrayGetUBound(waveform, 1, &upper)) &&
        SUCCEEDED(
            SafeArrayAccessData(waveform, reinterpret_cast<void**>(const_cast<double**>(&data))))) {
        v.assign(data, data + upper + 1);
        (void)SafeArrayUnaccessData(waveform);
    }
    (void)SafeArrayDestroy(waveform);
    if (v.empty())
        return Fail("read waveform", E_UNEXPECTED);

    double lo = v[0], hi = v[0], sum = 0;
    for (double x : v) {
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
        sum += x;
    }
    const double mean = sum / static_cast<double>(v.size());
    const double frequency = EstimateFrequency(v, (lo + hi) / 2, dx);
    std::printf("Channel1: %zu points from %g s every %g s\n", v.size(), x0, dx);
    // The trigger point is time zero: the record crosses the level there, rising.
    const long at = std::lround(-x0 / dx);
    if (dx > 0 && at > 0 && static_cast<size_t>(at) + 1 < v.size())
        std::printf("  at the trigger point (0 s): %.3g V, %s\n", v[static_cast<size_t>(at)],
                    v[static_cast<size_t>(at) + 1] > v[static_cast<size_t>(at) - 1] ? "rising"
                                                                                    : "falling");
    std::printf("  min %.6g V, max %.6g V, mean %.6g V, frequency %.6g Hz\n", lo, hi, mean,
                frequency);

    // The instrument's own measurements of the same acquisition, next to ours. The instrument
    // answers 9.99999e+37 for what it cannot measure.
    const struct {
        IviScopeMeasurementEnum function;
        const char* name;
        const char* unit;
        double own;
    } rows[] = {
        {IviScopeMeasurementFrequency, "frequency", "Hz", frequency},
        {IviScopeMeasurementVoltagePeakToPeak, "peak to peak", "V", hi - lo},
        {IviScopeMeasurementVoltageAverage, "average", "V", mean},
        {IviScopeMeasurementRiseTime, "rise time", "s", EstimateRiseTime(v, lo, hi, dx)},
    };
    std::printf("  %-14s %15s %15s\n", "measurement", "instrument", "computed");
    for (const auto& row : rows) {
        double measured = 0;
        hr = channel1->FetchWaveformMeasurement(row.function, &measured);
        if (FAILED(hr))
            return Fail(row.name, hr);
        std::printf("  %-14s %12.6g %-2s %12.6g %s\n", row.name, measured, row.unit, row.own,
                    row.unit);
    }
    return WriteCsv(v, x0, dx);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: acquire RESOURCE [OPTION_STRING]\n");
        return 2;
    }
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(PROGID_QuorvelTessarion, &clsid);
    if (FAILED(hr))
        return Fail("the driver is not registered (qvregsvr -i:user libqvtessarion.so)", hr);
    CComPtr<IIviDriver> driver;
    hr = driver.CoCreateInstance(clsid);
    if (FAILED(hr))
        return Fail("create driver", hr);
    hr = driver->Initialize(CComBSTR(argv[1]), VARIANT_FALSE, VARIANT_TRUE,
                            CComBSTR(argc > 2 ? argv[2] : ""));
    int status = FAILED(hr) ? Fail("initialize", hr) : Acquire(driver);
    if (SUCCEEDED(hr)) {
        hr = driver->Close();
        if (FAILED(hr) && status == 0)
            status = Fail("close", hr);
    }
    std::fflush(stdout);
    driver.Release();
    CoFreeUnusedLibraries();
    return status;
}
