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
// the eight short exchanges of a whole transfer and the scaling.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"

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
    const std::string& Data() const { return m_data; }

private:
    void Serve() {
        while (true) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::thread([this, fd] { Talk(fd); }).detach();
        }
    }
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
    std::string m_data;
    std::string m_block;
};

WaveformServer& Server() {
    static WaveformServer server;
    return server;
}

// A blocking socket: send the query, receive the block whole into a reused buffer.
class PlainClient {
public:
    PlainClient() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Server().Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            std::abort();
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~PlainClient() { ::close(m_fd); }
    // The data length of the block that answered the query; 0 on failure.
    std::size_t QueryBlock(std::string_view query, char* buffer, std::size_t capacity) {
        if (::send(m_fd, query.data(), query.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(query.size()))
            return 0;
        std::size_t got = 0, total = 0, digits = 0;
        while (total == 0 || got < total) {
            const ssize_t n = ::recv(m_fd, buffer + got, capacity - got, 0);
            if (n <= 0)
                return 0;
            got += static_cast<std::size_t>(n);
            if (total == 0 && got >= 2 && got >= 2 + static_cast<std::size_t>(buffer[1] - '0')) {
                digits = static_cast<std::size_t>(buffer[1] - '0');
                total = 2 + digits + std::stoul(std::string(buffer + 2, digits)) + 1;
            }
        }
        return total - 3 - digits;
    }

private:
    int m_fd = -1;
};

// The driver object, initialized on the server (no identity check, no reset).
struct DriverClient {
    DriverClient() {
        if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver)))
            std::abort();
        driver->AddRef();
        if (FAILED(driver->Initialize(CComBSTR(Server().Resource().c_str()), VARIANT_FALSE,
                                      VARIANT_FALSE, CComBSTR(""))))
            std::abort();
    }
    ~DriverClient() {
        (void)driver->Close();
        driver->Release();
    }
    CComObject<CQuorvelTessarionObject>* driver = nullptr;
};

LONG Count(SAFEARRAY* array) {
    LONG upper = -1;
    return array && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) ? upper + 1 : 0;
}

void BM_Plain_Block(benchmark::State& state) {
    PlainClient client;
    std::vector<char> buffer(kBlockBytes + 16);
    for (auto _ : state)
        if (client.QueryBlock(":WAV:DATA?\n", buffer.data(), buffer.size()) != kBlockBytes)
            state.SkipWithError("bad block");
    if (std::memcmp(buffer.data() + 9, Server().Data().data(), kBlockBytes) != 0)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void RawWaveform(benchmark::State& state, WaveformKind kind) {
    DriverClient client;
    const std::size_t elementSize = kind == WaveformKind::Digital ? 1 : 2;
    bool checked = false;
    for (auto _ : state) {
        SAFEARRAY* raw = nullptr;
        if (client.driver->GetRawWaveform(kind, &raw, -2) != S_OK ||
            static_cast<std::size_t>(Count(raw)) != kBlockBytes / elementSize)
            state.SkipWithError("bad block");
        if (!checked && raw) {
            // Words arrive most significant byte first and are swapped into host order.
            const auto* got = static_cast<const unsigned char*>(raw->pvData);
            const std::string& sent = Server().Data();
            for (std::size_t i = 0; i < 64; ++i) {
                const std::size_t j = elementSize == 2 ? i ^ 1 : i;
                if (got[i] != static_cast<unsigned char>(sent[j]))
                    state.SkipWithError("wrong bytes");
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
    for (auto _ : state) {
        SAFEARRAY* raw = nullptr;
        WaveformInfo info;
        if (client.driver->GetWaveform("CHAN1", &raw, &info, 5000, false) != S_OK ||
            static_cast<std::size_t>(Count(raw)) != kBlockBytes / 2)
            state.SkipWithError("bad waveform");
        (void)SafeArrayDestroy(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void BM_Driver_ScaledWaveform(benchmark::State& state) {
    DriverClient client;
    for (auto _ : state) {
        SAFEARRAY* volts = nullptr;
        double x0 = 0, dx = 0;
        bool invalid = false;
        if (client.driver->FetchScaledWaveform("CHAN1", 5000, false, &volts, &x0, &dx, &invalid) !=
                S_OK ||
            static_cast<std::size_t>(Count(volts)) != kBlockBytes / 2)
            state.SkipWithError("bad waveform");
        (void)SafeArrayDestroy(volts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

} // namespace

BENCHMARK(BM_Plain_Block)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_RawBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_RawWordsSwapped)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_Waveform)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driver_ScaledWaveform)->Unit(benchmark::kMicrosecond)->UseRealTime();
