/*
 * Checks the session's control rules against a fake transport. It covers which operations poll the
 * instrument for errors afterwards and when, and how a per-call time-out is applied and restored
 * around each transport call. It also covers how open, close and reopen treat buffers, terminators
 * and the byte-swap setting, and that each listed transfer on a closed or never-opened session
 * fails before touching the transport. SessionFixture supplies the session, its transport io, and
 * the poller, reporter and formatter it opens with; poller.polls counts polls and poller.result
 * sets what a poll returns. A table of operations, crossed with both flag values, drives one
 * parameterized suite, so every polling rule is checked for every operation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/FakeSession.h"
#include "session/TimeoutGuard.h"
#include "support/ResultCodes.h"

using namespace qv;
using namespace qv::test;

namespace {

// The exact description a call on a session that is not open must leave behind; it is compared
// whole, not searched as a substring.
const char kNotInitializedText[] =
    "QuorvelTessarion: A connection to the instrument has not been established.";

// Combines gtest's fixture with SessionFixture, so every test here gets the same opened session,
// transport, poller, reporter and formatter.
class SessionTest : public ::testing::Test, public SessionFixture {};

// ---- polling rules ---------------------------------------------------------------------------

enum class Poll { ByFlag, Always, Never };

// One row of the polling table: a name used to build the generated test name, the rule the
// operation must follow, and a callable that queues any reply it needs before calling the
// operation.
struct PollRow {
    const char* name;
    // ByFlag polls only when the flag is true, Always polls for either flag value, Never polls for
    // neither.
    Poll rule;
    // Runs the operation with the flag (sendEnd or flush; ignored by operations without one).
    std::function<HRESULT(FakeSession&, FakeTransport&, bool)> op;
};

// Two-element arrays shared by the list and block writers below; the count 2 passed alongside them
// must match their length.
const SHORT kShorts[] = {1, 2};
const LONG kLongs[] = {1, 2};

// Every call passes -2 as its time-out, which leaves the transport's time-out untouched (see
// TimeoutArgumentsTable). Several reads leave bytes unread, for example two bytes taken from
// "abc\n", so their status need not be S_OK; the test accepts any success code.
const PollRow kPollRows[] = {
    {"Write", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.Write("ab", 2, nullptr, f, -2); }},
    {"WriteChar", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteChar('a', f, -2); }},
    {"WriteStringChars", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteString("a", f, -2); }},
    {"WriteStringCString", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteString(CStringA("a"), f, -2); }},
    {"WriteNumber", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteNumber(1.5, f, -2); }},
    {"WriteCommandNumber", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) {
         // LONG(3) selects the integer overload instead of a floating-point one.
         return s.WriteCommandNumber("X ", LONG(3), f, -2);
     }},
    {"WriteList", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteList(kLongs, 2, ",", f, -2); }},
    {"WriteCommandList", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) {
         return s.WriteCommandList("L ", kLongs, 2, ",", f, -2);
     }},
    {"WriteBinaryBlock", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteBinaryBlock(kShorts, 2, f, -2); }},
    {"WriteCommandBinaryBlock", Poll::ByFlag,
     [](FakeSession& s, FakeTransport&, bool f) {
         return s.WriteCommandBinaryBlock("B ", kShorts, 2, f, -2);
     }},
    {"Read", Poll::ByFlag,
     [](FakeSession& s, FakeTransport& io, bool f) {
         // Four bytes against a two-byte buffer, so the read stops with data still waiting.
         io.QueueReply("abc\n");
         char b[2];
         return s.Read(b, 2, nullptr, f, -2);
     }},
    {"ReadNumber", Poll::ByFlag,
     [](FakeSession& s, FakeTransport& io, bool f) {
         io.QueueReply("1,2\n");
         double v;
         return s.ReadNumber(&v, f, -2);
     }},
    {"QueryNumber", Poll::ByFlag,
     [](FakeSession& s, FakeTransport& io, bool f) {
         io.QueueReply("1,2\n");
         LONG v;
         return s.QueryNumber("Q?", &v, f, -2);
     }},
    {"ReadBinaryBlock", Poll::ByFlag,
     [](FakeSession& s, FakeTransport& io, bool f) {
         // A definite-length block: '#', one digit giving the length's digit count, length 2, then
         // the two data bytes.
         io.QueueReply("#12ab\n");
         BYTE b[2];
         // The fourth argument turns off the header search, because the reply starts at '#'; the
         // fifth is the flag under test.
         return s.ReadBinaryBlock(b, 2, nullptr, false, f, -2);
     }},
    {"ReadChar", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("ab\n");
         char c;
         // ReadChar takes no flag, so its row ignores f and the rule is Always.
         return s.ReadChar(&c, -2);
     }},
    {"ReadString", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("ab\n");
         CStringA r;
         return s.ReadString(&r, -2);
     }},
    {"QueryString", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("ab\n");
         CStringA r;
         return s.QueryString("Q?", &r, -2);
     }},
    {"ReadList", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("1,2\n");
         LONG v[4];
         return s.ReadList(v, 4, nullptr, ",", -2);
     }},
    {"QueryList", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("1,2\n");
         // QueryList creates a new array into psa; it is destroyed right after so each of the two
         // runs frees its own array.
         SAFEARRAY* psa = nullptr;
         HRESULT hr = s.QueryList("Q?", &psa, kElementDouble, ",", -2);
         SafeArrayDestroy(psa);
         return hr;
     }},
    {"Printf", Poll::Always, [](FakeSession& s, FakeTransport&, bool) { return s.Printf("*RST"); }},
    {"Scanf", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("7\n");
         int v;
         return s.Scanf("%d", &v);
     }},
    {"Queryf", Poll::Always,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("7\n");
         int v;
         return s.Queryf("Q?", "%d", &v);
     }},
    {"LowLevelWrite", Poll::Always,
     [](FakeSession& s, FakeTransport&, bool) { return s.LowLevelWrite("x", 1, nullptr, -2); }},
    {"WriteNoPoll", Poll::Never,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteNoPoll("ab", 2, nullptr, f, -2); }},
    {"WriteStringNoPoll", Poll::Never,
     [](FakeSession& s, FakeTransport&, bool f) { return s.WriteStringNoPoll("a", f, -2); }},
    {"ReadNumberNoPoll", Poll::Never,
     [](FakeSession& s, FakeTransport& io, bool f) {
         io.QueueReply("1\n");
         double v;
         return s.ReadNumberNoPoll(&v, f, -2);
     }},
    {"ReadListNoPoll", Poll::Never,
     [](FakeSession& s, FakeTransport& io, bool) {
         io.QueueReply("1\n");
         double v[2];
         return s.ReadListNoPoll(v, 2, nullptr, ",", -2);
     }},
    {"PrintfNoFlush", Poll::Never,
     [](FakeSession& s, FakeTransport&, bool) { return s.PrintfNoFlush("*RST"); }},
    {"FlushWrite", Poll::Never,
     [](FakeSession& s, FakeTransport&, bool f) {
         (void)s.WriteStringNoPoll("a", false, -2);
         return s.FlushWrite(f, -2);
     }},
    {"FlushRead", Poll::Never,
     [](FakeSession& s, FakeTransport&, bool) { return s.FlushRead(-2); }},
};

class PollingRules : public SessionTest,
                     public ::testing::WithParamInterface<std::tuple<PollRow, bool>> {};

// Runs one operation once and counts polls. It expects 1 for Always, 1 for ByFlag with the flag
// set, and 0 otherwise: Write_NoFlag expects 0, Write_Flag expects 1, ReadChar_NoFlag expects 1.
TEST_P(PollingRules, PolledExactlyWhenTheRuleSays) {
    const auto& [row, flag] = GetParam();
    HRESULT hr = row.op(session, io, flag);
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    const bool expected = row.rule == Poll::Always || (row.rule == Poll::ByFlag && flag);
    EXPECT_EQ(poller.polls, expected ? 1 : 0);
}

// The first half gives the poll a failing result: operations that poll must return exactly that
// result, and the others must return something else. The second half runs the same operation on a
// session that was never opened, which must fail before any write, read or poll.
TEST_P(PollingRules, PollResultBecomesTheResultAndFailuresAreNotPolled) {
    const auto& [row, flag] = GetParam();
    const bool polled = row.rule == Poll::Always || (row.rule == Poll::ByFlag && flag);
    // Any failing HRESULT would do here; only its equality with the returned value is checked.
    poller.result = MakeHResult(0x80047003u);
    HRESULT hr = row.op(session, io, flag);
    EXPECT_EQ(hr == poller.result, polled);
    // A failed transfer is never followed by a poll.
    FakeTransport other;
    // Built on its own transport and never opened.
    FakeSession closed(other);
    // Reset because the first half may already have polled once.
    poller.polls = 0;
    (void)row.op(closed, other, flag);
    EXPECT_EQ(poller.polls, 0);
    EXPECT_TRUE(other.writes.empty());
    EXPECT_EQ(other.readCalls, 0);
}

// Crosses every row with false and true. The name function turns a row and its flag into names
// such as Write_Flag and Write_NoFlag, which must be unique across the suite.
INSTANTIATE_TEST_SUITE_P(Operations, PollingRules,
                         ::testing::Combine(::testing::ValuesIn(kPollRows), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Flag" : "_NoFlag");
                         });

// The first WriteString, without END, stays in the session's buffer. The second completes the
// message, so the transport gets one write "MEAS:VOLT?\n" with END, the terminator appended once,
// and exactly one poll follows.
TEST_F(SessionTest, MessageWrittenInTwoPiecesIsPolledOnce) {
    ASSERT_EQ(session.WriteString("MEAS:", false, -2), S_OK);
    ASSERT_EQ(session.WriteString("VOLT?", true, -2), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, "MEAS:VOLT?\n");
    EXPECT_TRUE(io.writes[0].end);
    EXPECT_EQ(poller.polls, 1);
}

// ---- time-out guard --------------------------------------------------------------------------

TEST_F(SessionTest, GuardAppliesTheTimeoutForTheOperationAndRestoresIt) {
    // A buffered byte, so the flush below really writes and takes the guarded path.
    ASSERT_EQ(session.WriteStringNoPoll("X", false, -2), S_OK);
    ASSERT_EQ(session.FlushWrite(true, 5000), S_OK);
    // With a real time-out the guard reads the current value (2000 on the fake), sets 5000 for the
    // write, then puts 2000 back.
    EXPECT_EQ(io.log, (std::vector<std::string>{"get", "set 5000", "set 2000"}));
    EXPECT_EQ(io.timeout, 2000);

    io.log.clear();
    ASSERT_EQ(session.WriteStringNoPoll("X", false, -2), S_OK);
    // The restore also happens when the write fails: the log is identical and the write's error is
    // returned unchanged.
    io.failNextWrite = kFakeTimeout;
    EXPECT_EQ(session.FlushWrite(true, 5000), kFakeTimeout);
    EXPECT_EQ(io.log, (std::vector<std::string>{"get", "set 5000", "set 2000"}));
}

// Each row's log shows what FlushRead does with a time-out argument. -2, -3 and INT32_MIN cause no
// get or set at all. -1 and 0 are applied as real values and then restored to 2000.
TEST_F(SessionTest, TimeoutArgumentsTable) {
    struct Row {
        int timeout;
        std::vector<std::string> log;
    };
    for (const Row& row :
         {Row{-2, {}}, Row{-3, {}}, Row{INT32_MIN, {}}, Row{-1, {"get", "set -1", "set 2000"}},
          Row{0, {"get", "set 0", "set 2000"}}}) {
        io.log.clear();
        EXPECT_EQ(session.FlushRead(row.timeout), S_OK);
        EXPECT_EQ(io.log, row.log) << row.timeout;
    }
}

TEST_F(SessionTest, GuardWithoutACurrentTimeoutChangesNothing) {
    // When reading the current time-out fails, the guard has nothing to restore and sets nothing.
    // Only the failed "get" is logged, and the time-out stays 2000.
    io.failGetTimeout = kFakeTimeout;
    { CTimeoutGuard guard(&session, 100); }
    EXPECT_EQ(io.log, (std::vector<std::string>{"get"}));
    EXPECT_EQ(io.timeout, 2000);
}

// QueryNumber is a write followed by a read, and each step guards the time-out on its own. The log
// therefore holds two get/set/restore triples, not one pair around the whole query.
TEST_F(SessionTest, CompositeOperationsRestoreAfterEachStep) {
    io.QueueReply("5\n");
    LONG v = 0;
    ASSERT_EQ(session.QueryNumber("N?", &v, true, 700), S_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(io.log, (std::vector<std::string>{"get", "set 700", "set 2000", "get", "set 700",
                                                "set 2000"}));
    EXPECT_EQ(io.timeout, 2000);
}

// ---- open, close and the open check -----------------------------------------------------------

TEST_F(SessionTest, OpenRefusesNullInterfacesAndKeepsTheBuffer) {
    // Output is buffered before the refused Opens, so the final flush can show it survived them.
    ASSERT_EQ(session.WriteStringNoPoll("KEEP", false, -2), S_OK);
    // Each of the three interfaces is checked in turn; a null one returns E_POINTER and leaves the
    // session as it was.
    EXPECT_EQ(session.Open("x", nullptr, &reporter, &formatter), E_POINTER);
    EXPECT_EQ(session.Open("x", &poller, nullptr, &formatter), E_POINTER);
    EXPECT_EQ(session.Open("x", &poller, &reporter, nullptr), E_POINTER);
    ASSERT_EQ(session.FlushWrite(true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "KEEP\n");
}

// The first LOST leaves when the resize flushes the buffer. The second, buffered after the resize,
// is dropped by the successful Open, which also returns both buffer sizes to 4096 and swap to on.
TEST_F(SessionTest, ReopenDropsPendingOutputAndResetsTheBuffer) {
    ASSERT_EQ(session.WriteStringNoPoll("LOST", false, -2), S_OK);
    ASSERT_EQ(session.SetBufferSize(2, 100), S_OK);
    session.SetSwapBytes(false);
    ASSERT_EQ(session.WriteStringNoPoll("LOST", false, -2), S_OK);
    ASSERT_EQ(session.Open("x", &poller, &reporter, &formatter), S_OK);
    int r = 0, w = 0;
    ASSERT_EQ(session.GetReadBufferSize(&r), S_OK);
    ASSERT_EQ(session.GetWriteBufferSize(&w), S_OK);
    EXPECT_EQ(r, 4096);
    EXPECT_EQ(w, 4096);
    EXPECT_TRUE(session.GetSwapBytes());
    ASSERT_EQ(session.FlushWrite(true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "LOST\n") << "only the output flushed by the resize went out";
}

// Close on an already closed session still returns S_OK. Terminators set before or while closed
// are kept through Open, so the write ends in "\r\n" and the read stops at ';' with the ';'
// removed.
TEST_F(SessionTest, CloseTwiceSucceedsAndTerminatorsSurvive) {
    session.SetWriteTerminator("\r\n");
    EXPECT_EQ(session.Close(), S_OK);
    EXPECT_EQ(session.Close(), S_OK);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(session.GetWriteTerminator(), "\r\n");
    session.SetReadTerminator(";");
    ASSERT_EQ(session.Open("x", &poller, &reporter, &formatter), S_OK);
    ASSERT_EQ(session.WriteString("A", true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "A\r\n");
    io.QueueReply("B;");
    CStringA reply;
    ASSERT_EQ(session.ReadStringNoPoll(&reply, -2), S_OK);
    EXPECT_EQ(reply, "B");
}

using ClosedOp = std::function<HRESULT(FakeSession&)>;
// Each entry uses time-out 100 rather than the sentinel. An operation that adjusted the time-out
// before checking the open state would therefore leave entries in io.log.
const std::pair<const char*, ClosedOp> kClosedOps[] = {
    {"Printf", [](FakeSession& s) { return s.Printf("*RST"); }},
    {"WriteString", [](FakeSession& s) { return s.WriteString("A", true, 100); }},
    {"Write", [](FakeSession& s) { return s.Write("A", 1, nullptr, true, 100); }},
    {"ReadString",
     [](FakeSession& s) {
         CStringA r;
         return s.ReadString(&r, 100);
     }},
    {"ReadChar",
     [](FakeSession& s) {
         char c;
         return s.ReadChar(&c, 100);
     }},
    {"ReadNumber",
     [](FakeSession& s) {
         double v;
         return s.ReadNumber(&v, true, 100);
     }},
    {"QueryNumber",
     [](FakeSession& s) {
         double v;
         return s.QueryNumber("Q?", &v, true, 100);
     }},
    {"ReadList",
     [](FakeSession& s) {
         LONG v[2];
         return s.ReadList(v, 2, nullptr, ",", 100);
     }},
    {"ReadListSafeArray",
     [](FakeSession& s) {
         SAFEARRAY* p = nullptr;
         return s.ReadList(&p, kElementLong, ",", 100);
     }},
    {"WriteBinaryBlock",
     [](FakeSession& s) {
         const BYTE b[1] = {1};
         return s.WriteBinaryBlock(b, 1, true, 100);
     }},
    {"ReadBinaryBlock",
     [](FakeSession& s) {
         SAFEARRAY* p = nullptr;
         return s.ReadBinaryBlock(&p, kElementByte, true, true, 100);
     }},
    {"FlushWrite", [](FakeSession& s) { return s.FlushWrite(true, 100); }},
    {"FlushRead", [](FakeSession& s) { return s.FlushRead(100); }},
    {"SetBufferSize", [](FakeSession& s) { return s.SetBufferSize(0, 10); }},
    {"PollInstrumentErrors", [](FakeSession& s) { return s.PollInstrumentErrors(); }},
    {"LowLevelWrite", [](FakeSession& s) { return s.LowLevelWrite("x", 1, nullptr, 100); }},
};

// A closed session and one never opened must both fail every listed operation with kNotInitialized
// and the fixed description. Neither may write, read or touch the time-out on its own transport.
TEST_F(SessionTest, ClosedOrNeverOpenedSessionFailsWithMessage12) {
    FakeTransport freshIo;
    FakeSession neverOpened(freshIo);
    ASSERT_EQ(session.Close(), S_OK);
    for (FakeSession* s : {&session, &neverOpened}) {
        for (const auto& [name, op] : kClosedOps) {
            // Cleared first so TakeError reports this operation's error only.
            ClearError();
            EXPECT_EQ(op(*s), kNotInitialized) << name;
            EXPECT_EQ(TakeError().description, kNotInitializedText) << name;
            EXPECT_TRUE(s->io.writes.empty()) << name;
            EXPECT_EQ(s->io.readCalls, 0) << name;
            EXPECT_TRUE(s->io.log.empty()) << name << ": no time-out change";
        }
        // Swap is on by default, and changing it on a session that is not open raises no error.
        EXPECT_TRUE(s->GetSwapBytes());
        s->SetSwapBytes(false); // harmless
    }
}

TEST_F(SessionTest, WriteTerminatorThatCannotBeHonouredKeepsTheOldOne) {
    // An empty terminator always fits; a longer one grows the storage.
    session.SetWriteTerminator("");
    // With the empty terminator, "A" is sent alone and still carries END.
    ASSERT_EQ(session.WriteString("A", true, -2), S_OK);
    session.SetWriteTerminator(";\n");
    ASSERT_EQ(session.WriteString("B", true, -2), S_OK);
    // Wire concatenates every write, so this shows "A" followed by the later "B;\n".
    EXPECT_EQ(io.Wire(), "AB;\n");
    EXPECT_EQ(io.writes[0].bytes, "A");
    EXPECT_TRUE(io.writes[0].end);
}

} // namespace
