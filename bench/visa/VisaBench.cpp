// The VISA-COM substitute against a plain socket client, side by side in one run, over a real
// loopback connection to a small SCPI server started by the benchmark: "*IDN?" round trips and
// a 2 MB definite-length block read into the caller's memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/visacom.h"
#include "support/Failures.h"
#include "support/LoopbackServer.h"

namespace {

// Compared by length only in the round trips below, so its size is what a reply must match.
constexpr std::string_view kIdn = "QUORVEL,QT2024,QT24000001,1.2.3\n";
// 2,097,152 bytes, which has 7 digits, so the block's header "#7" plus those digits is 9 bytes and
// the whole block is kBlockBytes + 10 with its line feed.
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;

// Answers "*IDN?", "CURV?" (a 2 MB block "#72097152<data>\n") and any other line with "0".
class ScpiServer {
public:
    ScpiServer() {
        // With 7 digits the header is exactly 9 bytes, the offset that the driver cases below skip
        // or read separately.
        m_block = "#7" + std::to_string(kBlockBytes);
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            m_block += static_cast<char>(i * 31 + i / 4093);
        m_block += '\n';
    }
    uint16_t Port() const { return m_server.Port(); }
    const std::string& Block() const { return m_block; }

private:
    std::string_view Reply(std::string_view line) const {
        return line == "*IDN?"   ? kIdn
               : line == "CURV?" ? std::string_view(m_block)
                                 : std::string_view("0\n");
    }

    std::string m_block;
    // Declared after m_block, so it is constructed after it and destroyed before it; the lambda
    // keeps `this`, so the server cannot be copied or moved.
    qv::bench::LoopbackServer m_server{[this](std::string_view line) { return Reply(line); }};
};

ScpiServer& Server() {
    // A function-local static: built on the first call, once, and shared by every benchmark for
    // the life of the program.
    static ScpiServer server;
    return server;
}

// A plain client: a blocking socket, send, recv into a reused buffer.
struct PlainClient : qv::bench::PlainClient {
    PlainClient() : qv::bench::PlainClient(Server().Port()) {}
};

// The substitute's message session, through its interface for the caller's memory.
class VisaClient {
public:
    VisaClient() {
        CComPtr<IResourceManager> rm;
        CComPtr<IVisaSession> session;
        // Points the session at the same loopback port the plain client uses, so both sides talk
        // to one server.
        CComBSTR name("TCPIP0::127.0.0.1::" + std::to_string(Server().Port()) + "::SOCKET");
        // Any failed step aborts the program, since no benchmark can run without both interfaces.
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
    // Returns -1 on a failed call, so callers can tell a failure from a short read by comparing
    // with the count they asked for.
    LONG Read(char* buffer, std::size_t count) {
        LONG got = 0;
        HRESULT hr =
            m_direct->ReadDirect(reinterpret_cast<BYTE*>(buffer), static_cast<LONG>(count), &got);
        return FAILED(hr) ? -1 : got;
    }
    // Header, data straight into the buffer, line feed: as a driver reads a block.
    std::size_t ReadBlock(char* buffer) {
        // Room for "#", the digit count and at most 9 length digits.
        char header[16];
        if (Read(header, 2) != 2)
            return 0;
        // For "#72097152" the second byte '7' gives 7 digits; those are read and std::stoul turns
        // "2097152" into the length. The data then goes straight into buffer, which must hold that
        // many bytes, and a final byte other than a line feed returns 0.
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
        // Only the length of the reply is compared with kIdn.
        if (!client.Send("*IDN?\n") || client.ReadLine(buffer, sizeof buffer) != kIdn.size())
            qv::bench::Fail(state, "bad reply");
    }
}
BENCHMARK(BM_Idn_PlainSocket)->Unit(benchmark::kMicrosecond);

void BM_Idn_VisaDirect(benchmark::State& state) {
    VisaClient client;
    // With the termination character on, Read returns at the reply's line feed instead of waiting
    // to fill the 4096-byte buffer.
    client.TermChar(true);
    char buffer[4096];
    for (auto _ : state) {
        if (!client.Send("*IDN?\n") ||
            client.Read(buffer, sizeof buffer) != static_cast<LONG>(kIdn.size()))
            qv::bench::Fail(state, "bad reply");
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
        // The || chain stops at the first failure, so reply is dereferenced only after Read
        // succeeded; cElements is the reply's byte count.
        if (FAILED(client.Message()->WriteString(query, &written)) ||
            FAILED(client.Message()->Read(4096, &reply)) ||
            reply->rgsabound[0].cElements != kIdn.size())
            qv::bench::Fail(state, "bad reply");
        SafeArrayDestroy(reply);
    }
}
BENCHMARK(BM_Idn_VisaComMessage)->Unit(benchmark::kMicrosecond);

void BM_Block2MB_PlainSocket(benchmark::State& state) {
    PlainClient client;
    // Sized to the whole block, header and line feed included, because the plain ReadBlock puts
    // all of it in the buffer.
    std::vector<char> buffer(Server().Block().size());
    for (auto _ : state) {
        if (!client.Send("CURV?\n") ||
            client.ReadBlock(buffer.data(), buffer.size()) != kBlockBytes)
            qv::bench::Fail(state, "bad block");
    }
    // Checked once after the loop, so the last round's bytes are the ones compared with the served
    // block.
    if (std::memcmp(buffer.data(), Server().Block().data(), buffer.size()) != 0)
        qv::bench::Fail(state, "wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Block2MB_PlainSocket)->Unit(benchmark::kMicrosecond);

void BM_Block2MB_VisaDirect(benchmark::State& state) {
    VisaClient client;
    client.TermChar(false); // block data holds line feeds
    std::vector<char> buffer(kBlockBytes);
    for (auto _ : state) {
        if (!client.Send("CURV?\n") || client.ReadBlock(buffer.data()) != kBlockBytes)
            qv::bench::Fail(state, "bad block");
    }
    // The 9-byte header is skipped, because this buffer holds only the data.
    if (std::memcmp(buffer.data(), Server().Block().data() + 9, kBlockBytes) != 0)
        qv::bench::Fail(state, "wrong bytes");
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
            qv::bench::Fail(state, "bad block");
        // All three arrays are destroyed every round, so each round allocates its own.
        SafeArrayDestroy(head);
        SafeArrayDestroy(data);
        SafeArrayDestroy(end);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_Block2MB_VisaComMessage)->Unit(benchmark::kMicrosecond);

} // namespace
