// A channel's FetchWaveform through its entry point against plain C++ socket clients, side by
// side in one run, over a real loopback connection to a small SCPI server started by the
// program. The record is 1,048,576 points as 16-bit words (a 2 MB block); every side ends with
// the record as doubles in volts.
//
//   BM_Paired_FetchWaveform_SameBytes   the fair pair: a plain client that sends the bytes the
//                                       driver sends (source check and selection, type, format,
//                                       the five preamble queries, the block), one query at a
//                                       time, and scales with the preamble it read; the server
//                                       checks in every round that both sent the same lines
//   BM_Paired_FetchWaveform             the block alone against the whole fetch (information:
//                                       the driver makes the exchanges a fetch must make)
//
// Both paired cases time the two sides in the same rounds and check every round's volts whole;
// speed_ratio is the median of plain/driver.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/WaveformTransfer.h"
#include "support/Failures.h"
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

// ---- the plain client of the same exchanges: what the driver sends, one query at a time ------

// The lines a fetch of channel 1 sends, in order.
constexpr std::string_view kFetchLines[] = {
    ":CHAN1:DISP?", ":WAV:SOUR CHAN1", ":WAV:TYPE?", ":WAV:VIEW ALL;:WAV:FORM WORD;:WAV:BYT MSBF",
    ":WAV:YINC?",   ":WAV:YOR?",       ":WAV:YREF?", ":WAV:XINC?",
    ":WAV:XOR?",    ":WAV:DATA?"};

class PlainSequenceFetch {
public:
    // One fetch into Volts(); false when an exchange failed.
    bool Fetch() {
        double yinc = 0, yor = 0, yref = 0;
        for (std::string_view line : kFetchLines) {
            m_line.assign(line);
            m_line += '\n';
            if (!m_client.Send(m_line))
                return false;
            if (line == ":WAV:DATA?")
                break;
            if (!line.ends_with('?'))
                continue;
            const std::size_t n = m_client.ReadLine(m_reply, sizeof m_reply);
            if (n == 0)
                return false;
            // The display state must be on, the type is read as the driver reads it (a text);
            // the preamble's numbers are parsed.
            if (line == ":CHAN1:DISP?") {
                if (m_reply[0] != '1')
                    return false;
                continue;
            }
            if (line == ":WAV:TYPE?")
                continue;
            double value = 0;
            if (std::from_chars(m_reply, m_reply + n - 1, value).ec != std::errc())
                return false;
            if (line == ":WAV:YINC?")
                yinc = value;
            else if (line == ":WAV:YOR?")
                yor = value;
            else if (line == ":WAV:YREF?")
                yref = value;
            else if (line == ":WAV:XINC?")
                m_dx = value;
            else if (line == ":WAV:XOR?")
                m_x0 = value;
        }
        std::size_t offset = 0;
        const std::size_t bytes = m_client.ReadBlock(m_buffer.data(), m_buffer.size(), &offset);
        if (bytes == 0)
            return false;
        // The driver's scaling: (code - reference) * increment + origin as one multiply-add,
        // the invalid word code as NaN.
        const unsigned char* data =
            reinterpret_cast<const unsigned char*>(m_buffer.data()) + offset;
        const std::size_t count = bytes / 2;
        const double base = yor - yref * yinc;
        m_volts.resize(count);
        unsigned invalid = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto code = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            m_volts[i] = static_cast<double>(code) * yinc + base;
            invalid |= code == kInvalidWordCode;
        }
        if (invalid)
            for (std::size_t i = 0; i < count; ++i)
                if (static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]) == kInvalidWordCode)
                    m_volts[i] = std::numeric_limits<double>::quiet_NaN();
        benchmark::DoNotOptimize(m_volts.data());
        return true;
    }
    bool Right() const {
        return Matches(m_volts.data(), m_volts.size()) && m_x0 == kXOrigin && m_dx == kXIncrement;
    }

private:
    bench::PlainClient m_client{Server().Port()};
    std::string m_line;
    char m_reply[256];
    std::vector<char> m_buffer = std::vector<char>(2 * kPoints + 32);
    std::vector<double> m_volts;
    double m_x0 = 0;
    double m_dx = 0;
};

void BM_FetchWaveform_Plain(benchmark::State& state) {
    PlainFetch plain;
    for (auto _ : state)
        if (!plain.Fetch()) {
            bench::Fail(state, "bad block");
            break;
        }
    if (!plain.Right())
        bench::Fail(state, "wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

// ---- the driver: IQuorvelTessarionMeasurement::FetchWaveform of Channel1 ------------------------

class DriverFetch {
public:
    DriverFetch() {
        if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&m_scope))) {
            m_error = "the driver object could not be made";
            return;
        }
        m_scope->AddRef();
        if (m_scope->Initialize(CComBSTR(Server().Resource().c_str()), VARIANT_TRUE, VARIANT_FALSE,
                                CComBSTR("")) != S_OK) {
            m_error = "Initialize: " + bench::ErrorDescription();
            return;
        }
        CNode* channel = (*m_scope->GetRepCapCollection("QuorvelTessarionChannel"))[0];
        if (FAILED(channel->QueryInterface(IQuorvelTessarionMeasurement::iid,
                                           reinterpret_cast<void**>(&m_measurement.p))))
            m_error = "the channel has no measurement interface";
    }
    ~DriverFetch() {
        (void)SafeArrayDestroy(m_volts);
        m_measurement.Release();
        if (!m_scope)
            return;
        if (m_scope->IsInitialized())
            (void)m_scope->Close();
        m_scope->Release();
    }
    DriverFetch(const DriverFetch&) = delete;
    DriverFetch& operator=(const DriverFetch&) = delete;

    // False, with the reason reported, when the driver could not be opened.
    bool Ready(benchmark::State& state) const {
        if (!m_error.empty())
            bench::Fail(state, m_error.c_str());
        return m_error.empty();
    }
    // One fetch. The array of the previous one is freed by the call that replaces it, as a
    // client's would be. A failure leaves its description in Failure().
    bool Fetch() {
        const HRESULT hr = m_measurement->FetchWaveform(&m_volts, &m_x0, &m_dx);
        if (hr != S_OK)
            m_failure = bench::ErrorDescription();
        return hr == S_OK;
    }
    bool Right() const {
        return m_volts && m_volts->rgsabound[0].cElements == kPoints &&
               Matches(static_cast<const double*>(m_volts->pvData), kPoints) && m_x0 == kXOrigin &&
               m_dx == kXIncrement;
    }
    const std::string* Failure() const { return &m_failure; }

private:
    CComObject<CQuorvelTessarionObject>* m_scope = nullptr;
    CComPtr<IQuorvelTessarionMeasurement> m_measurement;
    SAFEARRAY* m_volts = nullptr;
    double m_x0 = 0;
    double m_dx = 0;
    std::string m_error;
    std::string m_failure;
};

void BM_FetchWaveform_EntryPoint(benchmark::State& state) {
    DriverFetch driver;
    if (!driver.Ready(state))
        return;
    for (auto _ : state)
        if (!driver.Fetch()) {
            bench::Fail(state, driver.Failure()->c_str());
            break;
        }
    if (!driver.Right())
        bench::Fail(state, "wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kPoints));
}

// The lines two clients sent in the round just made: "" when they are the same.
std::string SameLines() {
    const std::vector<std::vector<std::string>> sent = Server().TakeSent();
    if (sent.size() != 2)
        return "expected two clients' lines, got " + std::to_string(sent.size());
    if (sent[0] == sent[1])
        return {};
    std::string text = "the clients sent different lines:";
    for (const auto& lines : sent) {
        text += "\n ";
        for (const std::string& line : lines)
            text += " [" + line + "]";
    }
    return text;
}

// The fair pair: the same exchanges on both sides, checked in every round.
void BM_Paired_FetchWaveform_SameBytes(benchmark::State& state) {
    PlainSequenceFetch plain;
    DriverFetch driver;
    if (!driver.Ready(state))
        return;
    Server().Record(true); // from here: Initialize's queries are not a fetch's
    bench::Paired(
        state, false, [&] { return plain.Fetch(); }, [&] { return driver.Fetch(); },
        [&] {
            if (std::string lines = SameLines(); !lines.empty())
                return lines;
            if (!plain.Right())
                return std::string("wrong plain values");
            if (!driver.Right())
                return std::string("wrong driver values");
            return std::string();
        },
        bench::Nothing, driver.Failure());
    Server().Record(false);
}

// The block alone against the whole fetch, in the same rounds, every round's volts checked.
void BM_Paired_FetchWaveform(benchmark::State& state) {
    PlainFetch plain;
    DriverFetch driver;
    if (!driver.Ready(state))
        return;
    bench::Paired(
        state, false, [&] { return plain.Fetch(); }, [&] { return driver.Fetch(); },
        [&] {
            if (!plain.Right())
                return std::string("wrong plain values");
            if (!driver.Right())
                return std::string("wrong driver values");
            return std::string();
        },
        bench::Nothing, driver.Failure());
}

BENCHMARK(BM_FetchWaveform_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchWaveform_EntryPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_FetchWaveform_SameBytes)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);
BENCHMARK(BM_Paired_FetchWaveform)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);

} // namespace
