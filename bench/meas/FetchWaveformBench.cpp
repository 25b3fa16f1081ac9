// A channel's FetchWaveform through its entry point against a plain C++ socket client, side by
// side in one run, over a real loopback connection to a small SCPI server started by the
// program. The record is 1,048,576 points as 16-bit words (a 2 MB block); both sides end with
// the record as doubles in volts. The driver also selects the source and reads the preamble
// (nine short exchanges), as every fetch does. Every result is checked.
//
// Compare BM_FetchWaveform_EntryPoint with BM_FetchWaveform_Plain of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "scope/QuorvelTessarionChannel.h"
#include "support/LoopbackServer.h"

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

void BM_FetchWaveform_Plain(benchmark::State& state) {
    bench::PlainClient client(Server().Port());
    std::vector<char> buffer(2 * kPoints + 32);
    std::vector<double> volts;
    for (auto _ : state) {
        std::size_t offset = 0;
        const std::size_t bytes =
            client.QueryBlock(":WAV:DATA?\n", buffer.data(), buffer.size(), &offset);
        if (bytes == 0) {
            state.SkipWithError("bad block");
            break;
        }
        const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer.data()) + offset;
        const std::size_t count = bytes / 2;
        volts.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto code = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            volts[i] = Volts(code);
        }
        benchmark::DoNotOptimize(volts.data());
    }
    if (!Matches(volts.data(), volts.size()))
        state.SkipWithError("wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

// ---- the driver: IQuorvelTessarionMeasurement::FetchWaveform of Channel1 ------------------------

void BM_FetchWaveform_EntryPoint(benchmark::State& state) {
    CComObject<CQuorvelTessarionObject>* scope = nullptr;
    if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&scope)))
        std::abort();
    scope->AddRef();
    if (scope->Initialize(CComBSTR(Server().Resource().c_str()), VARIANT_TRUE, VARIANT_FALSE,
                          CComBSTR("")) != S_OK)
        std::abort();
    CNode* channel = (*scope->GetRepCapCollection("QuorvelTessarionChannel"))[0];
    CComPtr<IQuorvelTessarionMeasurement> measurement;
    if (FAILED(channel->QueryInterface(IQuorvelTessarionMeasurement::iid,
                                       reinterpret_cast<void**>(&measurement.p))))
        std::abort();
    SAFEARRAY* volts = nullptr;
    double x0 = 0;
    double dx = 0;
    for (auto _ : state) {
        // The array of the previous round is freed by the call that replaces it, as a client's
        // would be.
        if (measurement->FetchWaveform(&volts, &x0, &dx) != S_OK) {
            state.SkipWithError("fetch failed");
            break;
        }
    }
    if (!volts || volts->rgsabound[0].cElements != kPoints ||
        !Matches(static_cast<const double*>(volts->pvData), kPoints) || x0 != kXOrigin ||
        dx != kXIncrement)
        state.SkipWithError("wrong values");
    (void)SafeArrayDestroy(volts);
    measurement.Release();
    (void)scope->Close();
    scope->Release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

BENCHMARK(BM_FetchWaveform_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchWaveform_EntryPoint)->Unit(benchmark::kMicrosecond);

} // namespace
