// A channel's FetchWaveform through its entry point against a plain C++ socket client, side by
// side in one run, over a real loopback connection to a small SCPI server started by the
// program. The record is 1,048,576 points as 16-bit words (a 2 MB block); both sides end with
// the record as doubles in volts. The driver also selects the source and reads the preamble
// (nine short exchanges), as every fetch does. Every result is checked.
//
// Compare BM_FetchWaveform_EntryPoint with BM_FetchWaveform_Plain of the same run; on a loaded
// machine read BM_Paired_FetchWaveform, which times both in the same rounds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "scope/QuorvelTessarionChannel.h"
#include "support/Paired.h"
#include "support/WaveformServer.h"

namespace {

using namespace qv;
using namespace qv::bench;

// ---- the plain client: a blocking socket, the block into a reused buffer, then doubles --------

class PlainFetch {
public:
    // One fetch into Volts(); false when the block did not arrive.
    bool Fetch() {
        std::size_t offset = 0;
        const std::size_t bytes =
            m_client.QueryBlock(":WAV:DATA?\n", m_buffer.data(), m_buffer.size(), &offset);
        if (bytes == 0)
            return false;
        const unsigned char* data =
            reinterpret_cast<const unsigned char*>(m_buffer.data()) + offset;
        const std::size_t count = bytes / 2;
        m_volts.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto code = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            m_volts[i] = Volts(code);
        }
        benchmark::DoNotOptimize(m_volts.data());
        return true;
    }
    bool Right() const { return Matches(m_volts.data(), m_volts.size()); }

private:
    bench::PlainClient m_client{Server().Port()};
    std::vector<char> m_buffer = std::vector<char>(2 * kPoints + 32);
    std::vector<double> m_volts;
};

void BM_FetchWaveform_Plain(benchmark::State& state) {
    PlainFetch plain;
    for (auto _ : state)
        if (!plain.Fetch()) {
            state.SkipWithError("bad block");
            break;
        }
    if (!plain.Right())
        state.SkipWithError("wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

// ---- the driver: IQuorvelTessarionMeasurement::FetchWaveform of Channel1 ------------------------

class DriverFetch {
public:
    DriverFetch() {
        if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&m_scope)))
            std::abort();
        m_scope->AddRef();
        if (m_scope->Initialize(CComBSTR(Server().Resource().c_str()), VARIANT_TRUE, VARIANT_FALSE,
                                CComBSTR("")) != S_OK)
            std::abort();
        CNode* channel = (*m_scope->GetRepCapCollection("QuorvelTessarionChannel"))[0];
        if (FAILED(channel->QueryInterface(IQuorvelTessarionMeasurement::iid,
                                           reinterpret_cast<void**>(&m_measurement.p))))
            std::abort();
    }
    ~DriverFetch() {
        (void)SafeArrayDestroy(m_volts);
        m_measurement.Release();
        (void)m_scope->Close();
        m_scope->Release();
    }
    DriverFetch(const DriverFetch&) = delete;
    DriverFetch& operator=(const DriverFetch&) = delete;

    // One fetch. The array of the previous one is freed by the call that replaces it, as a
    // client's would be.
    bool Fetch() { return m_measurement->FetchWaveform(&m_volts, &m_x0, &m_dx) == S_OK; }
    bool Right() const {
        return m_volts && m_volts->rgsabound[0].cElements == kPoints &&
               Matches(static_cast<const double*>(m_volts->pvData), kPoints) && m_x0 == kXOrigin &&
               m_dx == kXIncrement;
    }

private:
    CComObject<CQuorvelTessarionObject>* m_scope = nullptr;
    CComPtr<IQuorvelTessarionMeasurement> m_measurement;
    SAFEARRAY* m_volts = nullptr;
    double m_x0 = 0;
    double m_dx = 0;
};

void BM_FetchWaveform_EntryPoint(benchmark::State& state) {
    DriverFetch driver;
    for (auto _ : state)
        if (!driver.Fetch()) {
            state.SkipWithError("fetch failed");
            break;
        }
    if (!driver.Right())
        state.SkipWithError("wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

// Both in the same rounds; speed_ratio is the median of plain/driver (the goal's form).
void BM_Paired_FetchWaveform(benchmark::State& state) {
    PlainFetch plain;
    DriverFetch driver;
    bench::Paired(
        state, false, [&] { return plain.Fetch(); }, [&] { return driver.Fetch(); },
        bench::Nothing);
    if (!plain.Right() || !driver.Right())
        state.SkipWithError("wrong values");
}

BENCHMARK(BM_FetchWaveform_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchWaveform_EntryPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_FetchWaveform)->Unit(benchmark::kMicrosecond);

} // namespace
