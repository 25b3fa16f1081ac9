// The VISA-COM substitute against instruments that misbehave, over TCP and over a pseudo-terminal:
// every call ends with its error within its time-out (plus a margin), memory stays bounded, and
// the session stays usable wherever the connection is not lost.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "VisaTestSupport.h"
#include "support/MisbehavingServer.h"

namespace {

using namespace qv::visatest;
using namespace qv::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Link = MisbehavingServer::Link;

// How late a failing call may end after its time-out on a loaded machine.
constexpr auto kMargin = 750ms;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::chrono::milliseconds CpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

class Misbehaving : public ::testing::TestWithParam<Link> {
protected:
    // Starts the server with the script and opens a session on it with the termination
    // character on and the given time-out.
    void Start(std::vector<ScriptStep> script, LONG timeout) {
        m_server = std::make_unique<MisbehavingServer>(GetParam(), std::move(script));
        ASSERT_TRUE(m_server->Ok());
        HRESULT hr = E_FAIL;
        m = OpenMessage(m_server->Resource(), &hr);
        ASSERT_EQ(hr, S_OK) << ErrorDescription();
        EnableTermChar(m);
        ASSERT_EQ(m->put_Timeout(timeout), S_OK);
        ASSERT_EQ(m.QueryInterface(&direct), S_OK);
    }
    std::string Query(const char* command, HRESULT* hr) {
        EXPECT_EQ(WriteText(m, std::string(command) + "\n"), S_OK);
        return ReadBytes(m, 4096, hr);
    }
    HRESULT ReadInto(std::vector<BYTE>& buffer, LONG* got) {
        return direct->ReadDirect(buffer.data(), static_cast<LONG>(buffer.size()), got);
    }
    void TearDown() override {
        if (m_server) {
            EXPECT_TRUE(m_server->Failures().empty()) << m_server->Failures().front();
        }
    }

    std::unique_ptr<MisbehavingServer> m_server;
    CComPtr<IMessage> m;
    CComPtr<IMessageDirect> direct;
};

TEST_P(Misbehaving, LateAnswerTimesOutThenArrivesInOrder) {
    Start({ExpectLine("*IDN?"), Sleep(400ms), Send("late\n"), ExpectLine("*IDN?"), Send("ok\n")},
          150);
    HRESULT hr = S_OK;
    auto start = Clock::now();
    EXPECT_EQ(Query("*IDN?", &hr), "");
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_GE(Since(start), 140ms);
    EXPECT_LT(Since(start), 150ms + kMargin);
    // The late reply is neither lost nor doubled, and the next exchange works.
    ASSERT_EQ(m->put_Timeout(2000), S_OK);
    EXPECT_EQ(ReadBytes(m, 4096, &hr), "late\n");
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
    EXPECT_EQ(Query("*IDN?", &hr), "ok\n");
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
}

TEST_P(Misbehaving, ReplyThatStopsMidwayTimesOutAndClearDropsIt) {
    Start({ExpectLine("*IDN?"), Send("QV,TES"), ExpectLine("*OPC?"), Send("1\n")}, 200);
    for (bool intoCallerMemory : {false, true}) {
        SCOPED_TRACE(intoCallerMemory);
        HRESULT hr = S_OK;
        if (!intoCallerMemory) {
            ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
        }
        auto start = Clock::now();
        std::vector<BYTE> buffer(65536);
        LONG got = -1;
        hr = intoCallerMemory ? ReadInto(buffer, &got) : (ReadBytes(m, 65536, &hr), hr);
        EXPECT_EQ(hr, VISA_E_TMO);
        EXPECT_LT(Since(start), 200ms + kMargin);
        if (intoCallerMemory) {
            EXPECT_EQ(got, 0);
        }
    }
    EXPECT_EQ(m->Clear(), S_OK);
    HRESULT hr = S_OK;
    EXPECT_EQ(Query("*OPC?", &hr), "1\n");
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
}

TEST_P(Misbehaving, HangUpWhileAReadWaitsIsALostConnectionAtOnce) {
    Start({ExpectLine("*IDN?"), Send("QV"), Sleep(150ms), Hangup(), Accept(), ExpectLine("*OPC?"),
           Send("1\n")},
          5000);
    HRESULT hr = S_OK;
    auto start = Clock::now();
    auto cpu = CpuTime();
    EXPECT_EQ(Query("*IDN?", &hr), "");
    EXPECT_EQ(hr, VISA_E_CONN_LOST);
    EXPECT_LT(Since(start), 150ms + kMargin); // long before the 5 s time-out
    EXPECT_LT(CpuTime() - cpu, 100ms);        // waited, did not spin
    EXPECT_NE(ErrorDescription().find("has been lost"), std::string::npos) << ErrorDescription();
    // Every later transfer fails the same way, at once.
    start = Clock::now();
    EXPECT_EQ(WriteText(m, "*OPC?\n"), VISA_E_CONN_LOST);
    (void)ReadBytes(m, 10, &hr);
    EXPECT_EQ(hr, VISA_E_CONN_LOST);
    std::vector<BYTE> buffer(10);
    LONG got = -1;
    EXPECT_EQ(ReadInto(buffer, &got), VISA_E_CONN_LOST);
    EXPECT_LT(Since(start), kMargin);
    EXPECT_EQ(m->Close(), S_OK);
    if (GetParam() == Link::Tcp) { // a new session reaches the instrument again
        m = OpenMessage(m_server->Resource(), &hr);
        ASSERT_EQ(hr, S_OK);
        EnableTermChar(m);
        EXPECT_EQ(Query("*OPC?", &hr), "1\n");
    }
}

TEST_P(Misbehaving, EndlessStreamEndsEachReadAtItsCountInBoundedMemory) {
    Start({ExpectLine("*IDN?"), Stream("0123456789abcdef")}, 2000);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = S_OK;
    std::string head = ReadBytes(m, 1000, &hr);
    EXPECT_EQ(hr, VISA_S_MAX_CNT);
    EXPECT_EQ(head.substr(0, 16), "0123456789abcdef");
    // Reads into a reused buffer keep the process's memory flat however much streams in.
    std::vector<BYTE> buffer(256 * 1024);
    const std::size_t before = ResidentBytes();
    const std::size_t total = GetParam() == Link::Tcp ? 64u << 20 : 4u << 20;
    auto start = Clock::now();
    for (std::size_t read = 0; read < total;) {
        LONG got = 0;
        ASSERT_EQ(ReadInto(buffer, &got), VISA_S_MAX_CNT);
        ASSERT_EQ(got, static_cast<LONG>(buffer.size()));
        read += static_cast<std::size_t>(got);
    }
    EXPECT_LT(ResidentBytes(), before + (16u << 20));
    EXPECT_LT(Since(start), 20s);
    // A device clear drops what is pending and returns although the stream goes on.
    start = Clock::now();
    EXPECT_EQ(m->Clear(), S_OK);
    EXPECT_LT(Since(start), kMargin);
}

TEST_P(Misbehaving, TrickleWithoutLineEndTimesOutWithTheWholeCall) {
    // 8 KiB/s for ever, never a line feed: each transfer gets bytes at once, but the read as a
    // whole must end at its time-out.
    const LONG timeout = GetParam() == Link::Tcp ? 2000 : 600;
    Start({ExpectLine("*IDN?"), Stream("x", 8192)}, timeout);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    for (bool intoCallerMemory : {false, true}) {
        SCOPED_TRACE(intoCallerMemory);
        HRESULT hr = S_OK;
        auto start = Clock::now();
        std::vector<BYTE> buffer(1 << 20);
        LONG got = -1;
        hr = intoCallerMemory ? ReadInto(buffer, &got) : (ReadBytes(m, 1 << 20, &hr), hr);
        EXPECT_EQ(hr, VISA_E_TMO);
        EXPECT_GE(Since(start), std::chrono::milliseconds(timeout - 10));
        EXPECT_LT(Since(start), std::chrono::milliseconds(timeout) + kMargin);
    }
}

TEST_P(Misbehaving, BlockHeaderThatLiesAllocatesOnlyWhatArrives) {
    // "#9999999999" promises about 10 GB; 100 bytes come.
    Start({ExpectLine("CURV?"), Send("#9999999999" + std::string(100, 'd'))}, 300);
    ASSERT_EQ(WriteText(m, "CURV?\n"), S_OK);
    ASSERT_EQ(m->put_TerminationCharacterEnabled(VARIANT_FALSE), S_OK);
    HRESULT hr = S_OK;
    EXPECT_EQ(ReadBytes(m, 11, &hr), "#9999999999");
    EXPECT_EQ(hr, VISA_S_MAX_CNT);
    const std::size_t before = ResidentBytes();
    EXPECT_EQ(ReadBytes(m, 0x7FFFFFFF, &hr), "");
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_LT(ResidentBytes(), before + (16u << 20));
    // The 100 bytes that did come are still there.
    EXPECT_EQ(ReadBytes(m, 100, &hr), std::string(100, 'd'));
    EXPECT_EQ(hr, VISA_S_MAX_CNT);
}

TEST_P(Misbehaving, ZeroTimeOutTakesWhatIsThereAndNeverWaits) {
    Start({ExpectLine("*IDN?"), Send("QV,"), Sleep(100ms), Send("T1\n")}, 0);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = S_OK;
    auto start = Clock::now();
    EXPECT_EQ(ReadBytes(m, 100, &hr), "");
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_LT(Since(start), kMargin);
    std::this_thread::sleep_for(200ms); // the whole reply is there now
    std::vector<BYTE> buffer(65536);
    LONG got = 0;
    EXPECT_EQ(ReadInto(buffer, &got), VISA_S_TERM_CHAR);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), "QV,T1\n");
    start = Clock::now();
    EXPECT_EQ(ReadInto(buffer, &got), VISA_E_TMO);
    EXPECT_LT(Since(start), kMargin);
}

INSTANTIATE_TEST_SUITE_P(Links, Misbehaving, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) {
                             return info.param == Link::Tcp ? std::string("Tcp")
                                                            : std::string("Pty");
                         });

} // namespace
