// The VISA-COM substitute against a plain socket client, side by side in one run, over a real
// loopback connection to a small SCPI server started by the benchmark: "*IDN?" round trips and
// a 2 MB definite-length block read into the caller's memory.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/visacom.h"

namespace {

constexpr std::string_view kIdn = "QUORVEL,QT2024,QT24000001,1.2.3\n";
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;

// Answers "*IDN?" and "CURV?" (a 2 MB block "#72097152<data>\n") on 127.0.0.1, one thread per
// client, for the life of the program.
class ScpiServer {
public:
    ScpiServer() {
        m_block = "#7" + std::to_string(kBlockBytes);
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            m_block += static_cast<char>(i * 31 + i / 4093);
        m_block += '\n';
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
    const std::string& Block() const { return m_block; }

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
    void Talk(int fd) {
        std::string pending;
        char buffer[4096];
        while (true) {
            std::size_t end = pending.find('\n');
            if (end == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            std::string_view line(pending.data(), end);
            std::string_view reply = line == "*IDN?"   ? kIdn
                                     : line == "CURV?" ? std::string_view(m_block)
                                                       : std::string_view("0\n");
            for (std::size_t sent = 0; sent < reply.size();) {
                ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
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
    std::string m_block;
};

ScpiServer& Server() {
    static ScpiServer server;
    return server;
}

// A plain client: a blocking socket, send, recv into a reused buffer.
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
    bool Send(std::string_view text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Receives until the buffer ends in a line feed; the reply's length.
    std::size_t ReadLine(char* buffer, std::size_t capacity) {
        std::size_t got = 0;
        do {
            ssize_t n = ::recv(m_fd, buffer + got, capacity - got, 0);
            if (n <= 0)
                return 0;
            got += static_cast<std::size_t>(n);
        } while (buffer[got - 1] != '\n');
        return got;
    }
    // Receives a definite-length block whole (header, data, line feed); its data length.
    std::size_t ReadBlock(char* buffer, std::size_t capacity) {
        std::size_t got = 0, total = 0;
        while (total == 0 || got < total) {
            ssize_t n = ::recv(m_fd, buffer + got, capacity - got, 0);
            if (n <= 0)
                return 0;
            got += static_cast<std::size_t>(n);
            if (total == 0 && got >= 2 && got >= 2u + static_cast<std::size_t>(buffer[1] - '0')) {
                std::size_t digits = static_cast<std::size_t>(buffer[1] - '0');
                total = 2 + digits + std::stoul(std::string(buffer + 2, digits)) + 1;
            }
        }
        return total - 3 - static_cast<std::size_t>(buffer[1] - '0');
    }

private:
    int m_fd = -1;
};

// The substitute's message session, through its interface for the caller's memory.
class VisaClient {
public:
    VisaClient() {
        CComPtr<IResourceManager> rm;
        CComPtr<IVisaSession> session;
        CComBSTR name("TCPIP0::127.0.0.1::" + std::to_string(Server().Port()) + "::SOCKET");
        if (FAILED(rm.CoCreateInstance(CLSID_ResourceManager)) ||
            FAILED(rm->Open(name, NO_LOCK, 2000, nullptr, &session)) ||
            FAILED(session.QueryInterface(&m_message)) || FAILED(session.QueryInterface(&m_direct)))
            std::abort();
        (void)m_message->put_TerminationCharacter('\n');
    }
    IMessage* Message() { return m_message; }
    bool Send(std::string_view text) {
        LONG written = 0;
        return SUCCEEDED(m_direct->WriteDirect(reinterpret_cast<const BYTE*>(text.data()),
                                               static_cast<LONG>(text.size()), &written));
    }
    void TermChar(bool on) {
        (void)m_message->put_TerminationCharacterEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
    }
    LONG Read(char* buffer, std::size_t count) {
        LONG got = 0;
        HRESULT hr =
            m_direct->ReadDirect(reinterpret_cast<BYTE*>(buffer), static_cast<LONG>(count), &got);
        return FAILED(hr) ? -1 : got;
    }
    // Header, data straight into the buffer, line feed: as a driver reads a block.
    std::size_t ReadBlock(char* buffer) {
        char header[16];
        if (Read(header, 2) != 2)
            return 0;
        std::size_t digits = static_cast<std::size_t>(header[1] - '0');
        if (Read(header + 2, digits) != static_cast<LONG>(digits))
            return 0;
        std::size_t length = std::stoul(std::string(header + 2, digits));
        char end = 0;
        if (Read(buffer, length) != static_cast<LONG>(length) || Read(&end, 1) != 1 || end != '\n')
            return 0;
        return length;
    }

private:
    CComPtr<IMessage> m_message;
    CComPtr<IMessageDirect> m_direct;
};

void BM_Idn_PlainSocket(benchmark::State& state) {
    PlainClient client;
    char buffer[4096];
    for (auto _ : state) {
        if (!client.Send("*IDN?\n") || client.ReadLine(buffer, sizeof buffer) != kIdn.size())
            state.SkipWithError("bad reply");
    }
}
BENCHMARK(BM_Idn_PlainSocket)->Unit(benchmark::kMicrosecond);

void BM_Idn_VisaDirect(benchmark::State& state) {
    VisaClient client;
    client.TermChar(true);
    char buffer[4096];
    for (auto _ : state) {
        if (!client.Send("*IDN?\n") ||
            client.Read(buffer, sizeof buffer) != static_cast<LONG>(kIdn.size()))
            state.SkipWithError("bad reply");
    }
}
BENCHMARK(BM_Idn_VisaDirect)->Unit(benchmark::kMicrosecond);

// The same through IMessage's COM methods (a BSTR out, a SAFEARRAY back).
void BM_Idn_VisaComMessage(benchmark::State& state) {
    VisaClient client;
    client.TermChar(true);
    CComBSTR query("*IDN?\n");
    for (auto _ : state) {
        LONG written = 0;
        SAFEARRAY* reply = nullptr;
        if (FAILED(client.Message()->WriteString(query, &written)) ||
            FAILED(client.Message()->Read(4096, &reply)) ||
            reply->rgsabound[0].cElements != kIdn.size())
            state.SkipWithError("bad reply");
        SafeArrayDestroy(reply);
    }
}
BENCHMARK(BM_Idn_VisaComMessage)->Unit(benchmark::kMicrosecond);

void BM_Block2MB_PlainSocket(benchmark::State& state) {
    PlainClient client;
    std::vector<char> buffer(Server().Block().size());
    for (auto _ : state) {
        if (!client.Send("CURV?\n") ||
            client.ReadBlock(buffer.data(), buffer.size()) != kBlockBytes)
            state.SkipWithError("bad block");
    }
    if (std::memcmp(buffer.data(), Server().Block().data(), buffer.size()) != 0)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Block2MB_PlainSocket)->Unit(benchmark::kMicrosecond);

void BM_Block2MB_VisaDirect(benchmark::State& state) {
    VisaClient client;
    client.TermChar(false); // block data holds line feeds
    std::vector<char> buffer(kBlockBytes);
    for (auto _ : state) {
        if (!client.Send("CURV?\n") || client.ReadBlock(buffer.data()) != kBlockBytes)
            state.SkipWithError("bad block");
    }
    if (std::memcmp(buffer.data(), Server().Block().data() + 9, kBlockBytes) != 0)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Block2MB_VisaDirect)->Unit(benchmark::kMicrosecond);

// The same block through IMessage::Read: a new SAFEARRAY for the data.
void BM_Block2MB_VisaComMessage(benchmark::State& state) {
    VisaClient client;
    client.TermChar(false);
    CComBSTR query("CURV?\n");
    for (auto _ : state) {
        LONG written = 0;
        SAFEARRAY* head = nullptr;
        SAFEARRAY* data = nullptr;
        SAFEARRAY* end = nullptr;
        if (FAILED(client.Message()->WriteString(query, &written)) ||
            FAILED(client.Message()->Read(9, &head)) ||
            FAILED(client.Message()->Read(static_cast<LONG>(kBlockBytes), &data)) ||
            FAILED(client.Message()->Read(1, &end)) || data->rgsabound[0].cElements != kBlockBytes)
            state.SkipWithError("bad block");
        SafeArrayDestroy(head);
        SafeArrayDestroy(data);
        SafeArrayDestroy(end);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Block2MB_VisaComMessage)->Unit(benchmark::kMicrosecond);

} // namespace
