// The driver's instrument I/O path against a plain C++ socket client, side by side in one run,
// over a real loopback connection to a small SCPI server started by the program: "*IDN?" round
// trips (the session's query, the driver object's PrintfQueryString and QueryFormattedText), a
// 2 MB definite-length block (into the caller's memory, into a new byte array, into a new int16
// array with byte swapping) and a list of 100,000 reals in ASCII (into a new array and into the
// caller's memory). Every reply is checked.
//
// Compare each driver figure with the plain client's of the same kind in the same run (the
// machine's load moves both):
//   BM_Idn_Session, BM_Idn_PrintfQueryString, BM_Idn_QueryFormattedText / BM_Idn_Plain
//   BM_Block_* / BM_Block_Plain            BM_List_* / BM_List_Plain
// On a loaded machine read the BM_Paired_* cases instead: they time both clients in the same
// rounds and report the median per-round ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "session/VisaComSession.h"
#include "support/Failures.h"
#include "support/LoopbackServer.h"
#include "support/Paired.h"

namespace {

using namespace qv;

// The reply with its line feed is 32 bytes; the plain client's ReadLine count is checked against
// all 32, the driver's CStringA replies in the unpaired cases against 31.
constexpr std::string_view kIdn = "QUORVEL,QT2024,QT24000001,1.2.3\n";
// 2,097,152 has seven digits, so the block header is "#7" followed by "2097152": 9 bytes in front
// of the payload.
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;
constexpr int kListValues = 100000;

// Answers "*IDN?", "CURV?" (a 2 MB block "#72097152<data>\n"), "LIST?" (100,000 reals joined
// by commas) and any other query with "0".
class ScpiServer {
public:
    ScpiServer() {
        m_block = "#7" + std::to_string(kBlockBytes);
        m_data.resize(kBlockBytes);
        for (std::size_t i = 0; i < kBlockBytes; ++i)
            m_data[i] = static_cast<char>(i * 31 + i / 4093);
        m_block += m_data;
        m_block += '\n';
        for (int i = 0; i < kListValues; ++i) {
            // For example i = 0 gives -1.2345, and i = 1000 gives 0 + 1000e-7 = 1e-4.
            m_values.push_back((i % 2000 - 1000) * 1.2345e-3 + i * 1e-7);
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%.6e", m_values.back());
            m_list.append(text, static_cast<std::size_t>(n));
            // Commas between values and one line feed after the last, so a reader of one line gets
            // the whole list.
            m_list += i + 1 < kListValues ? ',' : '\n';
            // Without this the comparisons would fail: for i = 1 the value is -1.2332654, but the
            // text "-1.233265e+00" reads back as -1.233265, and both clients parse the text.
            m_values.back() = std::strtod(text, nullptr); // the value the text reads back as
        }
    }
    uint16_t Port() const { return m_server.Port(); }
    std::string Resource() const { return m_server.Resource(); }
    const std::string& Data() const { return m_data; }
    const std::vector<double>& Values() const { return m_values; }

private:
    // Each reply is a view into kIdn or into this object's strings, which live as long as the
    // static server, so the views stay valid after the call returns.
    std::string_view Reply(std::string_view line) const {
        return line == "*IDN?"       ? kIdn
               : line == "CURV?"     ? std::string_view(m_block)
               : line == "LIST?"     ? std::string_view(m_list)
               : line.ends_with("?") ? std::string_view("0\n")
                                     : std::string_view();
    }

    std::string m_data;
    std::string m_block;
    std::string m_list;
    std::vector<double> m_values;
    // Declared last, it is destroyed first, before the strings its replies point into.
    bench::LoopbackServer m_server{[this](std::string_view line) { return Reply(line); }};
};

// Built once, on first use, and shared by every benchmark in the run; the first case to call it
// also pays for building the 2 MB block and the list.
ScpiServer& Server() {
    static ScpiServer server;
    return server;
}

// ---- the plain client: a blocking socket, send, recv into a reused buffer ----------------------

struct PlainClient : bench::PlainClient {
    // Each plain client opens its own connection to the shared server's port.
    PlainClient() : bench::PlainClient(Server().Port()) {}
};

// ---- the driver's session, opened as the driver opens it ---------------------------------------

class NullPoller final : public IInstrErrorPoller {
public:
    HRESULT PollInstrumentStatus() override { return S_OK; }
};
class NullFormatter final : public IEnumFormatter {
public:
    // Both enum hooks refuse with E_NOTIMPL; only the session's formatter slot needs filling here.
    HRESULT FormatEnum(const CStringA&, int, CStringA*) override { return E_NOTIMPL; }
    HRESULT ParseEnum(const CStringA&, const CStringA&, int*) override { return E_NOTIMPL; }
    int GetMaxEnumLength(const CStringA&) override { return 0; }
};

struct SessionClient {
    // Aborting rather than failing the case: without an open session no measurement in the program
    // would mean anything.
    SessionClient() {
        if (FAILED(session.Open(Server().Resource().c_str(), &poller, GetContextFreeReporter(),
                                &formatter)))
            std::abort();
    }
    ~SessionClient() { (void)session.Close(); }
    // Declared before session, so they exist when Open takes their addresses and are destroyed
    // only after the session is.
    NullPoller poller;
    NullFormatter formatter;
    CVisaComSession session;
};

// The driver object, initialized on the server (no identity check, no reset).
struct DriverClient {
    DriverClient() {
        // CreateInstance leaves the object with a reference count of zero; the AddRef below holds
        // it until the Release in the destructor.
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

// ---- "*IDN?" -----------------------------------------------------------------------------------

void BM_Idn_Plain(benchmark::State& state) {
    PlainClient client;
    char buffer[4096];
    for (auto _ : state) {
        // A failed Send short-circuits, so the read is skipped and the round is reported as a bad
        // reply.
        if (!client.Send("*IDN?\n") || client.ReadLine(buffer, sizeof buffer) != kIdn.size())
            bench::Fail(state, "bad reply");
    }
}

void BM_Idn_Session(benchmark::State& state) {
    SessionClient client;
    CStringA reply;
    for (auto _ : state) {
        if (client.session.QueryString("*IDN?", &reply, -2) != S_OK ||
            reply.GetLength() != static_cast<int>(kIdn.size()) - 1)
            bench::Fail(state, "bad reply");
    }
}

void BM_Idn_PrintfQueryString(benchmark::State& state) {
    DriverClient client;
    CStringA reply;
    for (auto _ : state) {
        if (client.driver->PrintfQueryString("*IDN?", &reply, 256) != S_OK ||
            reply.GetLength() != static_cast<int>(kIdn.size()) - 1)
            bench::Fail(state, "bad reply");
    }
}

void BM_Idn_QueryFormattedText(benchmark::State& state) {
    DriverClient client;
    CStringA reply;
    for (auto _ : state) {
        // Unlike the two cases above, any success code passes here, not only S_OK.
        if (FAILED(client.driver->QueryFormattedText("*IDN?", &reply, 256, -2)) ||
            reply.GetLength() != static_cast<int>(kIdn.size()) - 1)
            bench::Fail(state, "bad reply");
    }
}

// ---- a 2 MB block ------------------------------------------------------------------------------

void BM_Block_Plain(benchmark::State& state) {
    PlainClient client;
    // 16 bytes of room over the payload: the reply is 9 + 2,097,152 + 1 (line feed) = 2,097,162
    // bytes.
    std::vector<char> buffer(kBlockBytes + 16);
    for (auto _ : state) {
        if (!client.Send("CURV?\n") ||
            client.ReadBlock(buffer.data(), buffer.size()) != kBlockBytes)
            bench::Fail(state, "bad block");
    }
    // Checked once after the loop, on the last round's bytes, starting past the 9-byte header;
    // checking every round would add a 2 MB compare to the timing.
    if (std::memcmp(buffer.data() + 9, Server().Data().data(), kBlockBytes) != 0)
        bench::Fail(state, "wrong bytes");
    // Only the payload counts as processed, not the header or line feed, the same for all block
    // cases.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void BM_Block_SessionCallerMemory(benchmark::State& state) {
    SessionClient client;
    // Exactly the payload size: the check after the loop compares from the first byte, so the
    // session's reply into this buffer holds no header.
    std::vector<BYTE> buffer(kBlockBytes);
    for (auto _ : state) {
        int read = 0;
        if (client.session.WriteString("CURV?", true, -2) != S_OK ||
            client.session.ReadBinaryBlock(buffer.data(), static_cast<int>(kBlockBytes), &read,
                                           false, true, -2) != S_OK ||
            read != static_cast<int>(kBlockBytes))
            bench::Fail(state, "bad block");
    }
    if (std::memcmp(buffer.data(), Server().Data().data(), kBlockBytes) != 0)
        bench::Fail(state, "wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

// elementSize is the element width in bytes; the element count times it must equal the payload,
// e.g. 1,048,576 int16 elements for 2 MB.
void BlockIntoNewArray(benchmark::State& state, int elementType, std::size_t elementSize) {
    SessionClient client;
    std::vector<char> last;
    for (auto _ : state) {
        SAFEARRAY* data = nullptr;
        if (client.session.WriteString("CURV?", true, -2) != S_OK ||
            client.session.ReadBinaryBlock(&data, elementType, false, true, -2) != S_OK ||
            data->rgsabound[0].cElements * elementSize != kBlockBytes)
            bench::Fail(state, "bad block");
        // The copy and the destroy run with the clock stopped, so each round times only the query
        // and the read into a new array.
        state.PauseTiming();
        if (data) {
            last.assign(static_cast<char*>(data->pvData),
                        static_cast<char*>(data->pvData) + kBlockBytes);
            (void)SafeArrayDestroy(data);
        }
        state.ResumeTiming();
    }
    // Swapped back, the elements hold the server's bytes.
    for (std::size_t i = 0; i + elementSize <= last.size(); i += elementSize)
        std::reverse(last.begin() + static_cast<std::ptrdiff_t>(i),
                     last.begin() + static_cast<std::ptrdiff_t>(i + elementSize));
    if (std::string(last.begin(), last.end()) != Server().Data())
        bench::Fail(state, "wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

void BM_Block_SessionNewByteArray(benchmark::State& state) {
    BlockIntoNewArray(state, kElementByte, 1);
}
void BM_Block_SessionNewInt16ArraySwapped(benchmark::State& state) {
    BlockIntoNewArray(state, kElementShort, 2);
}

// ---- 100,000 reals in ASCII --------------------------------------------------------------------

void BM_List_Plain(benchmark::State& state) {
    PlainClient client;
    // 4 MB leaves room for the list, whose values take about 14 characters each with their commas,
    // some 1.4 MB in all.
    std::vector<char> buffer(4 << 20);
    std::vector<double> values;
    for (auto _ : state) {
        values.clear();
        const std::size_t n =
            client.Send("LIST?\n") ? client.ReadLine(buffer.data(), buffer.size()) : 0;
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            double v = 0;
            auto [next, ec] = std::from_chars(p, end, v);
            // A parse error ends the loop early; the shorter list then fails the count check.
            if (ec != std::errc())
                break;
            values.push_back(v);
            // Skips the one separator after each value: a comma, or the final line feed, which
            // puts p at end.
            p = next + 1;
        }
        if (values.size() != static_cast<std::size_t>(kListValues))
            bench::Fail(state, "bad list");
    }
    // Exact equality holds because the server's values were read back from the same text the
    // client parses.
    if (values != Server().Values())
        bench::Fail(state, "wrong values");
}

void BM_List_SessionNewArray(benchmark::State& state) {
    SessionClient client;
    std::vector<double> last;
    for (auto _ : state) {
        SAFEARRAY* values = nullptr;
        if (client.session.QueryList("LIST?", &values, kElementDouble, ",", -2) != S_OK ||
            values->rgsabound[0].cElements != static_cast<ULONG>(kListValues))
            bench::Fail(state, "bad list");
        // As with the block, copying the values out and freeing the array are left out of the
        // timing.
        state.PauseTiming();
        if (values) {
            last.assign(static_cast<double*>(values->pvData),
                        static_cast<double*>(values->pvData) + values->rgsabound[0].cElements);
            (void)SafeArrayDestroy(values);
        }
        state.ResumeTiming();
    }
    if (last != Server().Values())
        bench::Fail(state, "wrong values");
}

void BM_List_SessionCallerMemory(benchmark::State& state) {
    SessionClient client;
    std::vector<double> values(kListValues);
    for (auto _ : state) {
        int read = 0;
        // The caller's buffer holds exactly kListValues doubles, and read must report all of them.
        if (client.session.QueryList("LIST?", values.data(), kListValues, &read, ",", -2) != S_OK ||
            read != kListValues)
            bench::Fail(state, "bad list");
    }
    if (values != Server().Values())
        bench::Fail(state, "wrong values");
}

// ---- paired rounds (the only stable figures on a loaded machine) ------------------------------

using bench::Nothing;
using bench::Paired;

// form picks the driver call: 0 the session's QueryString, 1 PrintfQueryString, 2
// QueryFormattedText. The plain and driver lambdas each do one query per round; the third returns
// an empty string when both replies are right, or a message otherwise.
void BM_Paired_Idn(benchmark::State& state, int form) {
    PlainClient plain;
    SessionClient session;
    DriverClient driver;
    char buffer[4096];
    std::size_t plainLength = 0;
    CStringA reply;
    // Filled by the driver lambda when a call fails; its address goes to Paired with the lambdas.
    std::string failure;
    Paired(
        state, false,
        [&] {
            plainLength = plain.Send("*IDN?\n") ? plain.ReadLine(buffer, sizeof buffer) : 0;
            return plainLength != 0;
        },
        [&] {
            // Cleared first, so a failed query cannot leave the last round's text in place to pass
            // the check.
            reply.Empty();
            HRESULT hr = E_FAIL;
            if (form == 0)
                hr = session.session.QueryString("*IDN?", &reply, -2);
            else if (form == 1)
                hr = driver.driver->PrintfQueryString("*IDN?", &reply, 256);
            else
                hr = driver.driver->QueryFormattedText("*IDN?", &reply, 256, -2);
            if (FAILED(hr))
                failure = bench::ErrorDescription();
            return SUCCEEDED(hr);
        },
        [&] {
            // The session's query keeps the line feed, the driver's forms take the text.
            const std::string_view got = reply.view();
            // For form 0 both the 32-byte reply and the 31-byte one without the line feed pass;
            // for forms 1 and 2 only the 31-byte one does.
            const std::string_view want = form == 0 ? kIdn : kIdn.substr(0, kIdn.size() - 1);
            if (std::string_view(buffer, plainLength) != kIdn)
                return std::string("wrong plain reply");
            if (got != want && got != kIdn.substr(0, kIdn.size() - 1))
                return "wrong driver reply: " + std::string(got);
            return std::string();
        },
        Nothing, &failure);
}
BENCHMARK_CAPTURE(BM_Paired_Idn, Session, 0)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Idn, PrintfQueryString, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Idn, QueryFormattedText, 2)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);

// The block's bytes as the elements of `size` bytes the session made of them hold them in host
// order (each element swapped back), compared with the server's.
bool SameBlock(const void* data, std::size_t size) {
    // For size 2, received bytes 0 and 1 must equal the server's bytes 1 and 0, then bytes 2 and 3
    // its 3 and 2, and so on.
    const std::string& want = Server().Data();
    const auto* bytes = static_cast<const char*>(data);
    if (size == 1)
        return std::memcmp(bytes, want.data(), kBlockBytes) == 0;
    // Steps by size to the end of the block; 2,097,152 is a multiple of 2, so the last pair is
    // whole.
    for (std::size_t i = 0; i < kBlockBytes; i += size)
        for (std::size_t b = 0; b < size; ++b)
            if (bytes[i + b] != want[i + size - 1 - b])
                return false;
    return true;
}

// form 0: the caller's memory; 1: a new byte array; 2: a new int16 array, swapped.
void BM_Paired_Block(benchmark::State& state, int form) {
    PlainClient plain;
    SessionClient session;
    std::vector<char> plainBuffer(kBlockBytes + 16);
    // Receives where the payload starts in plainBuffer; the check compares from that offset.
    std::size_t plainOffset = 0;
    std::vector<BYTE> buffer(kBlockBytes);
    SAFEARRAY* data = nullptr;
    std::string failure;
    Paired(
        state, false,
        [&] {
            return plain.QueryBlock("CURV?\n", plainBuffer.data(), plainBuffer.size(),
                                    &plainOffset) == kBlockBytes;
        },
        [&] {
            HRESULT hr = session.session.WriteString("CURV?", true, -2);
            // Form 0 reads into the reused buffer; forms 1 and 2 have the session allocate a new
            // array, freed by the last lambda.
            if (SUCCEEDED(hr) && form == 0) {
                int read = 0;
                hr = session.session.ReadBinaryBlock(buffer.data(), static_cast<int>(kBlockBytes),
                                                     &read, false, true, -2);
                // A short read is turned into a failure so that the round is reported rather than
                // checked against stale bytes.
                if (SUCCEEDED(hr) && read != static_cast<int>(kBlockBytes))
                    hr = E_FAIL;
            } else if (SUCCEEDED(hr)) {
                hr = session.session.ReadBinaryBlock(
                    &data, form == 1 ? kElementByte : kElementShort, false, true, -2);
            }
            if (FAILED(hr))
                failure = bench::ErrorDescription();
            return SUCCEEDED(hr);
        },
        [&] {
            if (std::memcmp(plainBuffer.data() + plainOffset, Server().Data().data(),
                            kBlockBytes) != 0)
                return std::string("wrong plain bytes");
            const std::size_t size = form == 2 ? 2 : 1;
            const void* got = form == 0 ? static_cast<const void*>(buffer.data())
                                        : (data ? data->pvData : nullptr);
            // The element count is checked before any bytes are read, so SameBlock never reads
            // past a shorter array.
            if (form != 0 && (!data || data->rgsabound[0].cElements * size != kBlockBytes))
                return std::string("wrong driver block size");
            if (!SameBlock(got, size))
                return std::string("wrong driver bytes");
            return std::string();
        },
        [&] {
            // Freed and nulled after each round, so the next ReadBinaryBlock starts from a null
            // array and no round's array is left behind.
            if (data)
                (void)SafeArrayDestroy(data);
            data = nullptr;
        },
        &failure);
}
BENCHMARK_CAPTURE(BM_Paired_Block, CallerMemory, 0)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Block, NewByteArray, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_Block, NewInt16ArraySwapped, 2)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);

// form 0: a new array; 1: the caller's memory.
void BM_Paired_List(benchmark::State& state, int form) {
    PlainClient plain;
    SessionClient session;
    std::vector<char> buffer(4 << 20);
    // values is sized for the caller-memory form, which fills it in place each round.
    std::vector<double> plainValues, values(kListValues);
    SAFEARRAY* array = nullptr;
    std::string failure;
    Paired(
        state, true,
        [&] {
            plainValues.clear();
            const std::size_t n =
                plain.Send("LIST?\n") ? plain.ReadLine(buffer.data(), buffer.size()) : 0;
            const char* p = buffer.data();
            const char* end = p + n;
            while (p < end) {
                double v = 0;
                auto [next, ec] = std::from_chars(p, end, v);
                if (ec != std::errc())
                    break;
                plainValues.push_back(v);
                p = next + 1;
            }
            // Only whether anything arrived; the values themselves are judged by the check lambda.
            return n != 0;
        },
        [&] {
            HRESULT hr;
            if (form == 0) {
                hr = session.session.QueryList("LIST?", &array, kElementDouble, ",", -2);
            } else {
                int read = 0;
                // Zeroed first, so values left from the round before cannot pass the check if the
                // read fills fewer of them.
                std::fill(values.begin(), values.end(), 0.0);
                hr = session.session.QueryList("LIST?", values.data(), kListValues, &read, ",", -2);
                if (SUCCEEDED(hr) && read != kListValues)
                    hr = E_FAIL;
            }
            if (FAILED(hr))
                failure = bench::ErrorDescription();
            return SUCCEEDED(hr);
        },
        [&] {
            if (plainValues != Server().Values())
                return std::string("wrong plain values");
            // Form 1 reads from the caller's buffer; form 0 switches to the new array once its
            // count is confirmed.
            const double* got = values.data();
            if (form == 0) {
                if (!array || array->rgsabound[0].cElements != static_cast<ULONG>(kListValues))
                    return std::string("wrong driver count");
                got = static_cast<const double*>(array->pvData);
            }
            // Compared exactly, as in the unpaired cases, since the server's values are the ones
            // its text reads back as.
            if (!std::equal(got, got + kListValues, Server().Values().begin()))
                return std::string("wrong driver values");
            return std::string();
        },
        [&] {
            // Frees the round's array, as in the block case, so the next QueryList starts from a
            // null pointer.
            if (array)
                (void)SafeArrayDestroy(array);
            array = nullptr;
        },
        &failure);
}
BENCHMARK_CAPTURE(BM_Paired_List, NewArray, 0)->Unit(benchmark::kMicrosecond)->Apply(bench::Rounds);
BENCHMARK_CAPTURE(BM_Paired_List, CallerMemory, 1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Rounds);

// Interleaved: each driver case right after the plain case it is compared with.
BENCHMARK(BM_Idn_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idn_Session)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idn_PrintfQueryString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idn_QueryFormattedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_SessionCallerMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_SessionNewByteArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block_SessionNewInt16ArraySwapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_SessionNewArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_SessionCallerMemory)->Unit(benchmark::kMicrosecond);

} // namespace
