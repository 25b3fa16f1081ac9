// A channel's waveform fetched through the C API into the caller's buffer, against the same
// fetch through the COM entry point (IIviScopeMeasurement::FetchWaveform of Channel1), side by
// side in one run, over a real loopback connection to a small SCPI server started by the
// program. The record is 1,048,576 points as 16-bit words (a 2 MB block); both sides end with
// the record as doubles in volts, the C side in a buffer it reuses, the COM side in a new array
// that it frees. Every result is checked.
//
// Compare BM_FetchWaveform_CExport with BM_FetchWaveform_EntryPoint of the same run (the goal:
// at least 0.9 of its throughput); on a loaded machine run with --benchmark_repetitions and
// compare the medians. Both sides use one session, hence one connection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ivic/IviCSession.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "qvtessarion-c/QvTessarion.h"
#include "support/Failures.h"
#include "support/Rounds.h"
#include "support/WaveformServer.h"

namespace {

using namespace qv;
using namespace qv::bench;

// ---- both sides on one session of the driver ---------------------------------------------------

// A C session on the instrument; the COM side calls the same driver object, through the channel's
// IIviScopeMeasurement, so that both share one connection.
class Session {
public:
    Session() {
        std::string resource = Server().Resource();
        if (QvTessarion_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE, "", &m_vi) !=
            VI_SUCCESS)
            std::abort();
    }
    ~Session() { (void)QvTessarion_close(m_vi); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ViSession Vi() const { return m_vi; }

private:
    ViSession m_vi = 0;
};

class ComFetch {
public:
    explicit ComFetch(const Session& session) {
        CComPtr<IUnknown> driver;
        CComPtr<IIviScopeMeasurements> measurements;
        if (ivic::IviCGetDriver(session.Vi(), &driver.p) != VI_SUCCESS ||
            FAILED(driver->QueryInterface(IIviScopeMeasurements::iid,
                                          reinterpret_cast<void**>(&measurements.p))) ||
            FAILED(measurements->get_Item(CComBSTR("Channel1"), &m_measurement)))
            std::abort();
    }
    ~ComFetch() { (void)SafeArrayDestroy(m_volts); }
    ComFetch(const ComFetch&) = delete;
    ComFetch& operator=(const ComFetch&) = delete;

    // One fetch into a new array, which a client frees once it has used it.
    bool Fetch() {
        (void)SafeArrayDestroy(m_volts);
        m_volts = nullptr;
        return m_measurement->FetchWaveform(&m_volts, &m_x0, &m_dx) == S_OK;
    }
    bool Right() const {
        return m_volts && m_volts->rgsabound[0].cElements == kPoints &&
               Matches(static_cast<const double*>(m_volts->pvData), kPoints) && m_x0 == kXOrigin &&
               m_dx == kXIncrement;
    }

private:
    CComPtr<IIviScopeMeasurement> m_measurement;
    SAFEARRAY* m_volts = nullptr;
    double m_x0 = 0;
    double m_dx = 0;
};

// The C export into a buffer the caller reuses.
class CFetch {
public:
    explicit CFetch(const Session& session) : m_vi(session.Vi()) {}

    bool Fetch() {
        return QvTessarion_FetchWaveform(m_vi, "Channel1", static_cast<ViInt32>(m_volts.size()),
                                         m_volts.data(), &m_actual, &m_x0, &m_dx) == VI_SUCCESS;
    }
    bool Right() const {
        return m_actual == static_cast<ViInt32>(kPoints) && Matches(m_volts.data(), kPoints) &&
               m_x0 == kXOrigin && m_dx == kXIncrement;
    }

private:
    ViSession m_vi;
    std::vector<ViReal64> m_volts = std::vector<ViReal64>(kPoints);
    ViInt32 m_actual = 0;
    ViReal64 m_x0 = 0;
    ViReal64 m_dx = 0;
};

template <class Side>
void Alone(benchmark::State& state) {
    Session session;
    Side side(session);
    for (auto _ : state) {
        if (!side.Fetch()) {
            bench::Fail(state, "fetch failed");
            break;
        }
        // Every round's values, untimed.
        state.PauseTiming();
        const bool right = side.Right();
        state.ResumeTiming();
        if (!right) {
            bench::Fail(state, "wrong values");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

void BM_FetchWaveform_EntryPoint(benchmark::State& state) {
    Alone<ComFetch>(state);
}
void BM_FetchWaveform_CExport(benchmark::State& state) {
    Alone<CFetch>(state);
}

BENCHMARK(BM_FetchWaveform_EntryPoint)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);
BENCHMARK(BM_FetchWaveform_CExport)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);

} // namespace
