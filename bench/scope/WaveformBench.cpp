// The driver's waveform path against a plain C++ socket client, side by side in one run, over a
// real loopback connection to a small SCPI server the program starts. The server answers
// ":WAV:DATA?" with a 2 MB definite-length block (bytes whose values include the line-feed
// code) and the source, type and preamble queries of a transfer with fixed replies.
//
//   BM_Plain_Block                 send ":WAV:DATA?", read the block into a reused buffer
//   BM_Driver_RawBytes             GetRawWaveform into a new byte array
//   BM_Driver_RawWordsSwapped      GetRawWaveform into a new int16 array, byte-swapped
//   BM_Driver_Waveform             GetWaveform: source, type, format, preamble, block
//   BM_Driver_ScaledWaveform       FetchScaledWaveform: GetWaveform and the volts
//
// Compare the BM_Driver_Raw* throughputs with BM_Plain_Block of the same run; the last two add
// the eight short exchanges of a whole transfer and the scaling. On a loaded machine read the
// BM_Paired_Stage cases, which time the plain block and one stage in the same rounds and check
// both results whole in every round.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "scope/WaveformTransfer.h"
#include "support/Failures.h"
#include "support/LoopbackServer.h"
#include "support/Paired.h"

namespace {

using namespace qv;

constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;

class WaveformServer {
public:
    WaveformServer() {
        m_data.resize(kBlockBytes);
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            m_data[i] = static_cast<char>(i * 7 + i / 1021);
        m_block = "#7" + std::to_string(kBlockBytes) + m_data + "\n";
    }
    uint16_t Port() const { return m_server.Port(); }
    std::string Resource() const { return m_server.Resource(); }
    const std::string& Data() const { return m_data; }

private:
    std::string_view Reply(std::string_view line) const {
        static const std::pair<std::string_view, std::string_view> kReplies[] = {
            {"*IDN?", "Quorvel Technologies,QTK04004,SN1,1.0\n"},
            {":CHAN1:DISP?", "1\n"},
            {":WAV:TYPE?", "RAW\n"},
            {":WAV:YINC?", "1.6e-4\n"},
            {":WAV:YOR?", "0\n"},
            {":WAV:YREF?", "0\n"},
            {":WAV:XINC?", "1e-9\n"},
            {":WAV:XOR?", "-5e-4\n"},
        };
        if (line == ":WAV:DATA?")
            return m_block;
        for (const auto& [query, reply] : kReplies)
            if (line == query)
                return reply;
        return line.ends_with('?') ? "0\n" : "";
    }

    std::string m_data;
    std::string m_block;
    bench::LoopbackServer m_server{[this](std::string_view line) { return Reply(line); }};
};

WaveformServer& Server() {
    static WaveformServer server;
    return server;
}

// A blocking socket: send the query, receive the block whole into a reused buffer.
struct PlainClient : bench::PlainClient {
    PlainClient() : bench::PlainClient(Server().Port()) {}
};

// The driver object, initialized on the server (no identity check, no reset). A failure is
// kept in `error` for the benchmark to report.
struct DriverClient {
    DriverClient() {
        if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver))) {
            error = "the driver object could not be made";
            return;
        }
        driver->AddRef();
        if (FAILED(driver->Initialize(CComBSTR(Server().Resource().c_str()), VARIANT_FALSE,
                                      VARIANT_FALSE, CComBSTR(""))))
            error = "Initialize: " + bench::ErrorDescription();
    }
    ~DriverClient() {
        if (!driver)
            return;
        if (driver->IsInitialized())
            (void)driver->Close();
        driver->Release();
    }
    // False, with the reason reported, when the driver could not be opened.
    bool Ready(benchmark::State& state) const {
        if (!error.empty())
            bench::Fail(state, error.c_str());
        return error.empty();
    }
    CComObject<CQuorvelTessarionObject>* driver = nullptr;
    std::string error;
};

// The block's words as the driver holds them: most significant byte first on the wire, in host
// order in the array.
bool SameWords(const SAFEARRAY* raw) {
    const std::string& sent = Server().Data();
    const auto* got = static_cast<const unsigned char*>(raw->pvData);
    for (std::size_t i = 0; i < kBlockBytes; ++i)
        if (got[i] != static_cast<unsigned char>(sent[i ^ 1]))
            return false;
    return true;
}

// The volts of the block's codes as the preamble the server gives scales them (yinc 1.6e-4,
// origin and reference 0); the invalid word code is NaN.
bool SameVolts(const SAFEARRAY* volts) {
    const std::string& sent = Server().Data();
    const auto* got = static_cast<const double*>(volts->pvData);
    const double yinc = 1.6e-4;
    const double base = 0.0 - 0.0 * yinc;
    for (std::size_t i = 0; i < kBlockBytes / 2; ++i) {
        const auto code = static_cast<int16_t>((static_cast<unsigned char>(sent[2 * i]) << 8) |
                                               static_cast<unsigned char>(sent[2 * i + 1]));
        if (code == kInvalidWordCode ? !std::isnan(got[i])
                                     : got[i] != static_cast<double>(code) * yinc + base)
            return false;
    }
    return true;
}

LONG Count(SAFEARRAY* array) {
    LONG upper = -1;
    return array && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) ? upper + 1 : 0;
}

void BM_Plain_Block(benchmark::State& state) {
    PlainClient client;
    std::vector<char> buffer(kBlockBytes + 16);
    for (auto _ : state)
        if (client.QueryBlock(":WAV:DATA?\n", buffer.data(), buffer.size()) != kBlockBytes)
            bench::Fail(state, "bad block");
    if (std::memcmp(buffer.data() + 9, Server().Data().data(), kBlockBytes) != 0)
        bench::Fail(state, "wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void RawWaveform(benchmark::State& state, WaveformKind kind) {
    DriverClient client;
    if (!client.Ready(state))
        return;
    const std::size_t elementSize = kind == WaveformKind::Digital ? 1 : 2;
    bool checked = false;
    for (auto _ : state) {
        SAFEARRAY* raw = nullptr;
        if (client.driver->GetRawWaveform(kind, &raw, -2) != S_OK ||
            static_cast<std::size_t>(Count(raw)) != kBlockBytes / elementSize)
            bench::Fail(state, "bad block");
        if (!checked && raw) {
            // Words arrive most significant byte first and are swapped into host order.
            const auto* got = static_cast<const unsigned char*>(raw->pvData);
            const std::string& sent = Server().Data();
            for (std::size_t i = 0; i < 64; ++i) {
                const std::size_t j = elementSize == 2 ? i ^ 1 : i;
                if (got[i] != static_cast<unsigned char>(sent[j]))
                    bench::Fail(state, "wrong bytes");
            }
            checked = true;
        }
        (void)SafeArrayDestroy(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
void BM_Driver_RawBytes(benchmark::State& state) {
    RawWaveform(state, WaveformKind::Digital);
}
void BM_Driver_RawWordsSwapped(benchmark::State& state) {
    RawWaveform(state, WaveformKind::Normal);
}

void BM_Driver_Waveform(benchmark::State& state) {
    DriverClient client;
    if (!client.Ready(state))
        return;
    for (auto _ : state) {
        SAFEARRAY* raw = nullptr;
        WaveformInfo info;
        if (client.driver->GetWaveform("CHAN1", &raw, &info, 5000, false) != S_OK ||
            static_cast<std::size_t>(Count(raw)) != kBlockBytes / 2)
            bench::Fail(state, "bad waveform");
        (void)SafeArrayDestroy(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void BM_Driver_ScaledWaveform(benchmark::State& state) {
    DriverClient client;
    if (!client.Ready(state))
        return;
    for (auto _ : state) {
        SAFEARRAY* volts = nullptr;
        double x0 = 0, dx = 0;
        bool invalid = false;
        if (client.driver->FetchScaledWaveform("CHAN1", 5000, false, &volts, &x0, &dx, &invalid) !=
                S_OK ||
            static_cast<std::size_t>(Count(volts)) != kBlockBytes / 2)
            bench::Fail(state, "bad waveform");
        (void)SafeArrayDestroy(volts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

// Paired rounds (the only stable figures on a loaded machine): the plain block against each
// stage of the driver's path. form 0: GetRawWaveform, int16 swapped; 1: GetWaveform;
// 2: FetchScaledWaveform.
void BM_Paired_Stage(benchmark::State& state, int form) {
    PlainClient plain;
    DriverClient client;
    if (!client.Ready(state))
        return;
    std::vector<char> buffer(kBlockBytes + 16);
    std::size_t offset = 0;
    SAFEARRAY* array = nullptr;
    std::string failure;
    bench::Paired(
        state, false,
        [&] {
            return plain.QueryBlock(":WAV:DATA?\n", buffer.data(), buffer.size(), &offset) ==
                   kBlockBytes;
        },
        [&] {
            HRESULT hr = E_FAIL;
            if (form == 0) {
                hr = client.driver->GetRawWaveform(WaveformKind::Normal, &array, -2);
            } else if (form == 1) {
                WaveformInfo info;
                hr = client.driver->GetWaveform("CHAN1", &array, &info, 5000, false);
            } else {
                double x0 = 0, dx = 0;
                bool invalid = false;
                hr = client.driver->FetchScaledWaveform("CHAN1", 5000, false, &array, &x0, &dx,
                                                        &invalid);
            }
            if (FAILED(hr))
                failure = bench::ErrorDescription();
            return hr == S_OK;
        },
        [&] {
            if (std::memcmp(buffer.data() + offset, Server().Data().data(), kBlockBytes) != 0)
                return std::string("wrong plain bytes");
            if (static_cast<std::size_t>(Count(array)) != kBlockBytes / 2)
                return std::string("wrong driver count");
            if (form == 2 ? !SameVolts(array) : !SameWords(array))
                return std::string(form == 2 ? "wrong driver volts" : "wrong driver words");
            return std::string();
        },
        [&] {
            (void)SafeArrayDestroy(array);
            array = nullptr;
        },
        &failure);
}
BENCHMARK_CAPTURE(BM_Paired_Stage, RawWordsSwapped, 0)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Stage, Waveform, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Stage, ScaledWaveform, 2)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);

} // namespace

BENCHMARK(BM_Plain_Block)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_RawBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_RawWordsSwapped)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_Waveform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_ScaledWaveform)->Unit(benchmark::kMicrosecond)->UseRealTime();
