// A channel's FetchWaveform through its entry point against a plain C++ socket client, side by
// side in one run, over a real loopback connection to a small SCPI server started by the
// program. The record is 1,048,576 points as 16-bit words (a 2 MB block); both sides end with
// the record as doubles in volts. The driver also selects the source and reads the preamble
// (nine short exchanges), as every fetch does. Every result is checked.
//
// Compare BM_FetchWaveform_EntryPoint with BM_FetchWaveform_Plain of the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "scope/QuorvelTessarionChannel.h"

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
// for, on 127.0.0.1; one thread per client, for the life of the program.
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
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        m_port = ntohs(addr.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    uint16_t Port() const { return m_port; }
    std::string Resource() const {
        return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
    }
    const std::vector<int16_t>& Codes() const { return m_codes; }

private:
    void Serve() {
        while (true) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::thread([this, fd] { Talk(fd); }).detach();
        }
    }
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
    void Talk(int fd) {
        std::string pending;
        char buffer[4096];
        while (true) {
            const std::size_t end = pending.find('\n');
            if (end == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            const std::string_view reply = Reply(std::string_view(pending.data(), end));
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n =
                    ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            pending.erase(0, end + 1);
        }
        ::close(fd);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<int16_t> m_codes;
    std::string m_block;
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Server().Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        std::abort();
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<char> buffer(2 * kPoints + 32);
    std::vector<double> volts;
    for (auto _ : state) {
        constexpr std::string_view query = ":WAV:DATA?\n";
        if (::send(fd, query.data(), query.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(query.size())) {
            state.SkipWithError("send failed");
            break;
        }
        std::size_t got = 0;
        std::size_t total = 0;
        while (total == 0 || got < total) {
            const ssize_t n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
            if (n <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            got += static_cast<std::size_t>(n);
            const auto digits = static_cast<std::size_t>(buffer[1] - '0');
            if (total == 0 && got >= 2 + digits)
                total = 2 + digits + std::stoul(std::string(buffer.data() + 2, digits)) + 1;
        }
        const auto digits = static_cast<std::size_t>(buffer[1] - '0');
        const unsigned char* data =
            reinterpret_cast<const unsigned char*>(buffer.data()) + 2 + digits;
        const std::size_t count = (total - 3 - digits) / 2;
        volts.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto code = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            volts[i] = Volts(code);
        }
        benchmark::DoNotOptimize(volts.data());
    }
    ::close(fd);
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
