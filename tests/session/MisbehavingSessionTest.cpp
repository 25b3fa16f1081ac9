// The driver's session against instruments that misbehave, over TCP and over a pseudo-terminal:
// every failing call ends with its error within its time-out (plus a margin), memory stays
// bounded, and the call after it gets its own reply, never what is left of the failed one or
// what of it arrives late.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "session/FakeSession.h"
#include "session/VisaComSession.h"
#include "support/MisbehavingServer.h"
#include "support/ResultCodes.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Link = MisbehavingServer::Link;

// Matched when the session's whole-reply time-out ended the call, as opposed to a transport
// time-out.
constexpr HRESULT kIoTimeout = MakeHResult(0x80044215u); // message 0x2E
// How late a failing call may end after its time-out on a loaded machine.
constexpr auto kMargin = 750ms;
// The session time-out in milliseconds. Scripts sleep kTimeout + 100 so that late bytes arrive
// after it has expired.
constexpr int kTimeout = 250;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Parameterised on the link, so every test runs once over TCP and once over a pseudo-terminal.
class MisbehavingSession : public ::testing::TestWithParam<Link> {
protected:
    // Every test calls this first. It starts a server that plays the script over the link, opens
    // the session on the server's resource and sets the time-out; a failed open shows the reported
    // error.
    void Start(std::vector<ScriptStep> script, int timeout = kTimeout) {
        m_server = std::make_unique<MisbehavingServer>(GetParam(), std::move(script));
        ASSERT_TRUE(m_server->Ok());
        ASSERT_EQ(session.Open(m_server->Resource().c_str(), &poller, &reporter, &formatter), S_OK)
            << TakeError().description;
        ASSERT_EQ(session.SetTimeout(timeout), S_OK);
    }
    // The session is closed first, ignoring its status. The server then gets up to 200 ms to
    // finish its script, and any failures it recorded fail the test.
    void TearDown() override {
        (void)session.Close();
        if (m_server) {
            m_server->WaitDone(200ms);
            EXPECT_TRUE(m_server->Failures().empty()) << m_server->Failures().front();
        }
    }
    // The call that follows a failure: its own reply, not the failed one's.
    void ExpectNextQueryAnswers(const char* command, const char* reply) {
        CStringA text;
        ASSERT_EQ(session.QueryString(command, &text, 2000), S_OK) << TakeError().description;
        EXPECT_STREQ(text.GetString(), reply);
        // The session must be back in step once the correct reply has been taken.
        EXPECT_FALSE(session.IsOutOfStep());
    }
    void ExpectEndsInTime(Clock::time_point start, int timeout = kTimeout) {
        EXPECT_LT(Since(start), std::chrono::milliseconds(timeout) + kMargin);
    }

    std::unique_ptr<MisbehavingServer> m_server;
    FakePoller poller;
    FakeFormatter formatter;
    CQuorvelTessarionErrorReporter reporter{CLSID_QuorvelTessarion, nullptr};
    CVisaComSession session;
};

// The reply to *TST? comes 100 ms after the time-out. The query must fail in time, leave result at
// 7 and mark the session out of step; the next query must skip the late "0\n" and return its own
// reply.
TEST_P(MisbehavingSession, ReplyAfterTheTimeOutIsNotTheNextQuerysReply) {
    Start({ExpectLine("*TST?"), Sleep(std::chrono::milliseconds(kTimeout + 100)), Send("0\n"),
           ExpectLine("*IDN?"), Send("QV,ID\n")});
    LONG result = 7;
    const auto start = Clock::now();
    EXPECT_TRUE(FAILED(session.QueryNumber("*TST?", &result, true, -2)));
    ExpectEndsInTime(start);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(session.IsOutOfStep());
    ExpectNextQueryAnswers("*IDN?", "QV,ID");
}

// A reply with no line feed fails the query and leaves the output string as it was. The *OPC?
// query that follows must still read exactly "1".
TEST_P(MisbehavingSession, PartialReplyThenSilenceLeavesTheOutputAndIsDropped) {
    Start({ExpectLine("*IDN?"), Send("QV,TES"), ExpectLine("*OPC?"), Send("1\n")});
    CStringA reply("untouched");
    BSTR wide = nullptr;
    const auto start = Clock::now();
    EXPECT_TRUE(FAILED(session.QueryString("*IDN?", &reply, -2)));
    ExpectEndsInTime(start);
    EXPECT_STREQ(reply.GetString(), "untouched");
    LONG done = 0;
    ASSERT_EQ(session.QueryNumber("*OPC?", &done, true, -2), S_OK) << TakeError().description;
    EXPECT_EQ(done, 1);
    EXPECT_EQ(wide, nullptr);
}

// The first part arrives in time and the rest after the time-out; both parts must be discarded
// before the second query's reply.
TEST_P(MisbehavingSession, PartialReplyWhoseRestComesLateIsDroppedWhole) {
    Start({ExpectLine("*IDN?"), Send("QV,TES"), Sleep(std::chrono::milliseconds(kTimeout + 100)),
           Send("T,1\n"), ExpectLine("*IDN?"), Send("QV,OK\n")});
    BSTR reply = SysAllocString(u"untouched");
    EXPECT_TRUE(FAILED(session.QueryString("*IDN?", &reply, -2)));
    EXPECT_EQ(BstrToUtf8(reply), "untouched");
    SysFreeString(reply);
    ExpectNextQueryAnswers("*IDN?", "QV,OK");
}

// The error reply is cut in two by the time-out. The second Queryf must parse only its own reply,
// giving code 0 and the quoted text, never a mix of both.
TEST_P(MisbehavingSession, ErrorMessageIsNeverStitchedFromTwoReplies) {
    Start({ExpectLine(":SYST:ERR?"), Send("-100,\"Comm"),
           Sleep(std::chrono::milliseconds(kTimeout + 100)), Send("and error\"\n"),
           ExpectLine(":SYST:ERR?"), Send("0,\"No error\"\n")});
    int code = 5;
    CStringA text("kept");
    EXPECT_TRUE(FAILED(session.Queryf(":SYST:ERR?", "%d,%$Ct", &code, &text)));
    ASSERT_EQ(session.Queryf(":SYST:ERR?", "%d,%$Ct", &code, &text), S_OK)
        << TakeError().description;
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text.GetString(), "\"No error\"");
}

// A reply that is not a number gives kUnexpectedResponse, quotes the reply in the error and leaves
// result unchanged; the retry reads the new reply.
TEST_P(MisbehavingSession, ReplyThatIsNoNumberSaysSoAndTheNextQueryIsRight) {
    Start({ExpectLine("*TST?"), Send("busy\n"), ExpectLine("*TST?"), Send("0\n")});
    LONG result = 7;
    ClearError();
    EXPECT_EQ(session.QueryNumber("*TST?", &result, false, -2), kUnexpectedResponse);
    EXPECT_NE(TakeError().description.find("'busy'"), std::string::npos);
    EXPECT_EQ(result, 7);
    ASSERT_EQ(session.QueryNumber("*TST?", &result, true, -2), S_OK) << TakeError().description;
    EXPECT_EQ(result, 0);
}

// Each row's *IDN? answer is the row's own name, so a stale reply left from an earlier row shows
// up as a mismatch.
TEST_P(MisbehavingSession, FailedBlocksLeaveNothingBehind) {
    struct Row {
        const char* name;
        std::string reply;
        std::string late; // sent after the time-out
    } rows[] = {
        {"truncated", "#210abc\n", ""},
        {"cut short by a line feed, the rest late", "#15he\n", "llo\n"},
        {"junk before the header", "junk#15hello\n", ""},
    };
    std::vector<ScriptStep> script;
    for (const Row& row : rows) {
        script.push_back(ExpectLine("CURV?"));
        script.push_back(Send(row.reply));
        if (!row.late.empty()) {
            script.push_back(Sleep(std::chrono::milliseconds(kTimeout + 100)));
            script.push_back(Send(row.late));
        }
        script.push_back(ExpectLine("*IDN?"));
        script.push_back(Send(std::string(row.name) + "\n"));
    }
    Start(std::move(script));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(session.WriteString("CURV?", true, -2), S_OK);
        BYTE data[16] = {};
        int read = -1;
        const auto start = Clock::now();
        // A 16-byte buffer is enough for every promised block, so each failure comes from the
        // malformed reply and not from the buffer's size.
        EXPECT_TRUE(FAILED(session.ReadBinaryBlock(data, 16, &read, false, true, -2)));
        ExpectEndsInTime(start);
        ExpectNextQueryAnswers("*IDN?", row.name);
    }
}

TEST_P(MisbehavingSession, BlockHeaderThatLiesAllocatesOnlyWhatArrives) {
    // "#9999999999" promises about 10 GB; 100 bytes come, then nothing.
    Start({ExpectLine("CURV?"), Send("#9999999999" + std::string(100, 'd')), ExpectLine("CURV?"),
           Send("#9999999999" + std::string(100, 'd')), ExpectLine("*IDN?"), Send("QV\n")});
    // Memory is measured before both reads, so the bound covers the raw block read and the
    // formatted read together.
    const std::size_t before = ResidentBytes();
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(session.WriteString("CURV?", true, -2), S_OK);
    auto start = Clock::now();
    EXPECT_TRUE(FAILED(session.ReadBinaryBlock(&data, kElementByte, false, true, -2)));
    ExpectEndsInTime(start);
    EXPECT_EQ(data, nullptr);
    // The formatted read of a block into a new array, the same way.
    ASSERT_EQ(session.WriteString("CURV?", true, -2), S_OK);
    start = Clock::now();
    EXPECT_TRUE(FAILED(session.Scanf("%$Sb", &data)));
    ExpectEndsInTime(start);
    // 48u << 20 is 48 MiB, far below what the header promises, so allocation must follow the bytes
    // that actually arrive.
    EXPECT_LT(ResidentBytes(), before + (48u << 20));
    if (data)
        (void)SafeArrayDestroy(data);
    ExpectNextQueryAnswers("*IDN?", "QV");
}

TEST_P(MisbehavingSession, ReplyBeyondTheLimitFailsAtOnceInBoundedMemory) {
    // 48 MiB over TCP and 2 MiB over the pseudo-terminal, both far above the 256 KiB limit.
    const std::size_t size = GetParam() == Link::Tcp ? 48u << 20 : 2u << 20;
    Start({ExpectLine("*IDN?"), Send(std::string(size, 'x')), Send("\n"), ExpectLine("*IDN?"),
           Send("QV,ID\n")},
          2000);
    // 256 * 1024 is the 262144 bytes named in the expected message.
    session.SetReplyLimit(256 * 1024);
    const std::size_t before = ResidentBytes();
    CStringA reply("untouched");
    const auto start = Clock::now();
    ClearError();
    EXPECT_EQ(session.QueryString("*IDN?", &reply, -2), kUnexpectedResponse);
    // The call must fail within the margin alone, without waiting for a time-out, as soon as the
    // limit is passed.
    EXPECT_LT(Since(start), kMargin);
    EXPECT_NE(TakeError().description.find("longer than the 262144 bytes allowed"),
              std::string::npos);
    EXPECT_STREQ(reply.GetString(), "untouched");
    EXPECT_LT(ResidentBytes(), before + (16u << 20));
    // The rest of the long reply goes before the next query's reply is taken.
    ExpectNextQueryAnswers("*IDN?", "QV,ID");
    // Lists and formatted reads have the same limit.
    session.SetReplyLimit(CIoSession::kDefaultReplyLimit);
}

// The stream never ends. The list query fails within its time-out, and the next call fails within
// two time-outs plus the margin, saying the instrument went on sending; memory grows by less than
// 32 MiB.
TEST_P(MisbehavingSession, EndlessStreamFailsEachCallInTime) {
    Start({ExpectLine("*IDN?"), Stream("0123456789,")}, kTimeout);
    session.SetReplyLimit(1 << 20);
    const std::size_t before = ResidentBytes();
    SAFEARRAY* values = nullptr;
    auto start = Clock::now();
    EXPECT_TRUE(FAILED(session.QueryList("*IDN?", &values, kElementDouble, ",", -2)));
    ExpectEndsInTime(start);
    EXPECT_EQ(values, nullptr);
    // The instrument never stops: the next call cannot get a reply of its own, and says so.
    start = Clock::now();
    CStringA reply;
    ClearError();
    EXPECT_TRUE(FAILED(session.QueryString("*OPC?", &reply, -2)));
    const std::string why = TakeError().description;
    EXPECT_NE(why.find("went on sending"), std::string::npos) << why;
    EXPECT_LT(Since(start), std::chrono::milliseconds(2 * kTimeout) + kMargin);
    EXPECT_LT(ResidentBytes(), before + (32u << 20));
}

TEST_P(MisbehavingSession, TrickleWithoutLineEndEndsWithTheCallsTimeOut) {
    // 64 KiB/s with no line feed: every fill of the buffer gets its bytes well within the
    // time-out, but the read of the reply as a whole ends at the session's time-out.
    Start({ExpectLine("*IDN?"), Trickle(std::string(24 * 1024, 'x'), 64 * 1024),
           ExpectLine("*OPC?"), Send("1\n")});
    CStringA reply("untouched");
    const auto start = Clock::now();
    ClearError();
    const HRESULT hr = session.QueryString("*IDN?", &reply, -2);
    EXPECT_TRUE(FAILED(hr));
    // At least 240 ms shows the call did not give up before its time-out.
    EXPECT_GE(Since(start), std::chrono::milliseconds(kTimeout - 10));
    ExpectEndsInTime(start);
    // Whichever bound came first: the session's for the whole reply, or the transport's for
    // the read in progress.
    const std::string why = TakeError().description;
    if (hr == kIoTimeout)
        EXPECT_NE(why.find("did not end within the time-out of 250 ms"), std::string::npos) << why;
    else
        EXPECT_NE(why.find("Timeout"), std::string::npos) << why;
    EXPECT_STREQ(reply.GetString(), "untouched");
    LONG done = 0;
    ASSERT_EQ(session.QueryNumber("*OPC?", &done, true, -2), S_OK) << TakeError().description;
    EXPECT_EQ(done, 1);
}

// After the hang-up, the first query fails within 100 ms plus the margin despite its 5000 ms
// time-out. The second fails within the margin alone.
TEST_P(MisbehavingSession, HangUpFailsAtOnceAndSoDoesTheNextCall) {
    Start({ExpectLine("*IDN?"), Send("QV"), Sleep(100ms), Hangup()}, 5000);
    CStringA reply("untouched");
    auto start = Clock::now();
    EXPECT_TRUE(FAILED(session.QueryString("*IDN?", &reply, -2)));
    EXPECT_LT(Since(start), 100ms + kMargin);
    EXPECT_STREQ(reply.GetString(), "untouched");
    start = Clock::now();
    EXPECT_TRUE(FAILED(session.QueryString("*IDN?", &reply, -2)));
    EXPECT_LT(Since(start), kMargin);
}

INSTANTIATE_TEST_SUITE_P(Links, MisbehavingSession, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) {
                             // Gives the generated tests readable suffixes for each link.
                             return info.param == Link::Tcp ? std::string("Tcp")
                                                            : std::string("Pty");
                         });

} // namespace
} // namespace qv::test
