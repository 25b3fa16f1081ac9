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
#include "support/LoopbackServer.h"
#include "support/Paired.h"

namespace {

using namespace qv;

constexpr std::size_t kPoints = 1u << 20;
constexpr double kYIncrement = 1.6e-4;
constexpr double kYOrigin = 0.25;
constexpr double kXIncrement = 1e-9;
constexpr double kXOrigin = -5e-4;

// The value of code c, as the driver computes it.
double Volts(int16_t code) {
    return static_cast<double>(code) * kYIncrement + kYOrigin;
}

// An instrument that answers what a fetch of channel 1 asks, and the identity Initialize asks
// for.
class ScopeServer {
public:
    ScopeServer() {
        m_codes.resize(kPoints);
        std::string data(2 * kPoints, '\0');
        for (std::size_t i = 0; i < kPoints; ++i) {
            const auto c = static_cast<int16_t>(std::lround(25000 * std::sin(i * 1e-3)));
            m_codes[i] = c;
            const auto u = static_cast<uint16_t>(c);
            data[2 * i] = static_cast<char>(u >> 8); // most significant byte first
            data[2 * i + 1] = static_cast<char>(u & 0xFF);
        }
        m_block = "#7" + std::to_string(data.size()) + data + "\n";
    }
    uint16_t Port() const { return m_server.Port(); }
    std::string Resource() const { return m_server.Resource(); }
    const std::vector<int16_t>& Codes() const { return m_codes; }

private:
    std::string_view Reply(std::string_view line) const {
        if (line == "*IDN?")
            return "Quorvel Technologies,QTK04004,QV00000001,1.00.0000\n";
        if (line == ":WAV:DATA?")
            return m_block;
        if (line == ":WAV:TYPE?")
            return "RAW\n";
        if (line.ends_with(":DISP?"))
            return "1\n";
        if (line == ":WAV:YINC?")
            return "1.6e-4\n";
        if (line == ":WAV:YOR?")
            return "0.25\n";
        if (line == ":WAV:XINC?")
            return "1e-9\n";
        if (line == ":WAV:XOR?")
            return "-5e-4\n";
        return line.ends_with("?") ? "0\n" : "";
    }

    std::vector<int16_t> m_codes;
    std::string m_block;
    bench::LoopbackServer m_server{[this](std::string_view line) { return Reply(line); }};
};

ScopeServer& Server() {
    static ScopeServer server;
    return server;
}

bool Matches(const double* volts, std::size_t count) {
    if (count != kPoints)
        return false;
    const std::vector<int16_t>& codes = Server().Codes();
    for (std::size_t i = 0; i < count; i += 997)
        if (volts[i] != Volts(codes[i]))
            return false;
    return volts[count - 1] == Volts(codes[count - 1]);
}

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
