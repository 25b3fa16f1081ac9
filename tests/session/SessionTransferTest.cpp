/*
 * Checks the session's data transfers against the fake transport. It covers formatted and string
 * I/O, number text and range-checked parsing, and lists into caller buffers and SAFEARRAYs. It
 * also covers definite-length binary blocks: byte swapping, header search, surplus and terminator
 * handling, line feeds inside data, and progress reports to a sink. Each test queues replies on
 * io, calls the session, then inspects the writes, the poll count, the thread's error text and
 * what is left queued. Many tests queue a NEXT reply after the one under test, to prove the
 * operation consumed exactly its own reply and none of the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/atlsafe.h"
#include "session/FakeSession.h"
#include "support/ResultCodes.h"

using namespace qv;
using namespace qv::test;

namespace {

class TransferTest : public ::testing::Test, public SessionFixture {
protected:
    // Takes the thread's error information and checks that it holds every text.
    void ErrorMentions(std::initializer_list<std::string> texts) {
        ErrorText e = TakeError();
        for (const std::string& text : texts)
            EXPECT_NE(e.description.find(text), std::string::npos)
                << "missing \"" << text << "\" in: " << e.description;
    }
    // Single-text form so a call site can pass one string without braces.
    void ErrorMentions(const std::string& text) { ErrorMentions({text}); }
};

// ---- formatted and string transfers ---------------------------------------------------------

TEST_F(TransferTest, PrintfSendsTheMessageWithEndThenPolls) {
    // Printf appends the terminator, sends one write with END and then polls once.
    ASSERT_EQ(session.Printf("*RST"), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, "*RST\n");
    EXPECT_TRUE(io.writes[0].end);
    EXPECT_EQ(poller.polls, 1);
}

// Two PrintfNoFlush calls build one message in the buffer. Nothing is written until FlushWrite,
// which sends it whole and does not poll.
TEST_F(TransferTest, PrintfNoFlushPiecesMakeOneMessage) {
    ASSERT_EQ(session.PrintfNoFlush(":CHAN%d", 2), S_OK);
    ASSERT_EQ(session.PrintfNoFlush(":SCAL %s", "0.5"), S_OK);
    EXPECT_TRUE(io.writes.empty());
    ASSERT_EQ(session.FlushWrite(true, -2), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, ":CHAN2:SCAL 0.5\n");
    EXPECT_EQ(poller.polls, 0);
}

// Packs the trailing arguments into a va_list for VQueryf. The one list serves both formats in
// order: 42 is consumed by "DBL? %d", then &reply by "%d".
HRESULT CallVQueryf(FakeSession& s, const char* w, const char* r, ...) {
    VaList args;
    va_start(args.ap, r);
    HRESULT hr = s.VQueryf(w, r, args, -2);
    va_end(args.ap);
    return hr;
}

// The earlier reply is read only one character in and left unfinished. VQueryf must discard that
// leftover input before sending, so its read gets "84" and not the old bytes.
TEST_F(TransferTest, VQueryfSharesOneArgumentListAndDiscardsOldInput) {
    io.QueueChunks({"stale"}, false); // an unfinished reply from before
    io.QueueReply("tail\n");
    char c;
    ASSERT_EQ(session.ReadCharNoPoll(&c, -2), S_IO_MORE_DATA);
    io.QueueReply("84\n");
    int reply = 0;
    ASSERT_TRUE(SUCCEEDED(CallVQueryf(session, "DBL? %d", "%d", 42, &reply)));
    EXPECT_EQ(reply, 84);
    EXPECT_EQ(io.Wire(), "DBL? 42\n");
    EXPECT_EQ(poller.polls, 1);
}

// ScanfNoFlush reads 1 and leaves ";2\n", reporting more data. The next Scanf starts at ';',
// matches it literally, reads 2 and polls once; the NoFlush call did not poll.
TEST_F(TransferTest, ScanfNoFlushLeavesTheRestForTheNextScanf) {
    io.QueueReply("1;2\n");
    int a = 0, b = 0;
    ASSERT_EQ(session.ScanfNoFlush("%d", &a), S_IO_MORE_DATA);
    ASSERT_EQ(session.Scanf(";%d", &b), S_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(poller.polls, 1);
}

// A 10000-byte reply arriving in chunks of 3000, 5000 and 2000 bytes plus the terminator comes
// back whole, without the terminator. The BSTR overload returns the same kind of text, which the
// caller frees with SysFreeString.
TEST_F(TransferTest, QueryStringReturnsAWholeLongReplyWithoutTerminator) {
    std::string big(10000, 'q');
    io.QueueChunks({big.substr(0, 3000), big.substr(3000, 5000), big.substr(8000) + "\n"});
    CStringA reply;
    ASSERT_EQ(session.QueryString("BIG?", &reply, -2), S_OK);
    EXPECT_EQ(reply.view(), big);
    EXPECT_EQ(io.Wire(), "BIG?\n");
    EXPECT_EQ(poller.polls, 1);

    io.QueueReply("ID,1\n");
    BSTR b = nullptr;
    ASSERT_EQ(session.QueryStringNoPoll("*IDN?", &b, -2), S_OK);
    EXPECT_EQ(BstrToUtf8(b), "ID,1");
    SysFreeString(b);
}

TEST_F(TransferTest, ZeroTimeOutReadsALongReplyThatIsAlreadyThere) {
    // A time-out of 0 never waits; it does not cut a reply whose bytes are all there.
    std::string big(10000, 'z');
    io.QueueChunks({big.substr(0, 5000), big.substr(5000) + "\n"});
    CStringA reply;
    // On failure the error description is printed alongside.
    ASSERT_EQ(session.QueryString("BIG?", &reply, 0), S_OK) << TakeError().description;
    EXPECT_EQ(reply.view(), big);
}

// The first read takes 'a' and reports more data. The second takes 'b' and returns S_OK, with only
// the terminator left. ReadChar then returns the poll's result in place of either status.
TEST_F(TransferTest, ReadCharStatusesAndThePollReplacingThem) {
    io.QueueReply("ab\n");
    char c = 0;
    EXPECT_EQ(session.ReadCharNoPoll(&c, -2), S_IO_MORE_DATA);
    EXPECT_EQ(session.ReadCharNoPoll(&c, -2), S_OK);
    EXPECT_EQ(c, 'b');
    io.QueueReply("xy\n");
    EXPECT_EQ(session.ReadChar(&c, -2), S_OK) << "the poll's result, never S_IO_MORE_DATA";
}

// "ABC\r" and "\n" arrive as separate chunks, yet the two-byte terminator is still found across
// them and stripped. The empty write terminator sends "X" alone with END.
TEST_F(TransferTest, CrLfReadTerminatorAndEmptyWriteTerminator) {
    session.SetReadTerminator("\r\n");
    session.SetWriteTerminator("");
    io.QueueChunks({"ABC\r", "\n"});
    CStringA reply;
    ASSERT_EQ(session.ReadStringNoPoll(&reply, -2), S_OK);
    EXPECT_EQ(reply, "ABC");
    ASSERT_EQ(session.WriteString("X", true, -2), S_OK);
    EXPECT_EQ(io.writes.back().bytes, "X");
    EXPECT_TRUE(io.writes.back().end);
}

// Raw Write appends the terminator for END even when its data already ends in that byte, so
// "raw\n" goes out as "raw\n\n". WriteString does not add a second terminator to text that already
// ends in one.
TEST_F(TransferTest, RawWriteEndingInTheTerminatorByteStillEndsItsMessage) {
    ASSERT_EQ(session.Write("raw\n", 4, nullptr, true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "raw\n\n");
    io.writes.clear();
    ASSERT_EQ(session.WriteString("text\n", true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "text\n") << "text keeps the rule: no second terminator";
}

// Seven bytes through a four-byte buffer: the first call returns "abcd" with more data. The second
// returns "ef" with S_OK, and n does not count the terminator.
TEST_F(TransferTest, ReadInPiecesSeesMoreDataUntilTheEnd) {
    io.QueueReply("abcdef\n");
    char b[4];
    int n = 0;
    EXPECT_EQ(session.ReadNoPoll(b, 4, &n, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(session.ReadNoPoll(b, 4, &n, false, -2), S_OK);
    EXPECT_EQ(std::string(b, n), "ef");
}

// ---- numbers ---------------------------------------------------------------------------------

TEST_F(TransferTest, NumbersAreWrittenSoTheyReadBackExactly) {
    // Each writer buffers one number, and FlushWrite(false) sends it without END, so the write
    // holds the number text alone.
    struct Row {
        std::function<HRESULT()> write;
        const char* text;
    };
    // 0.1f must come out as "0.1", not as the longer decimal expansion of the float widened to
    // double; small values use an exponent such as "1e-07".
    const Row rows[] = {
        {[&] { return session.WriteNumberNoPoll(BYTE(255), false, -2); }, "255"},
        {[&] { return session.WriteNumberNoPoll(SHORT(-32768), false, -2); }, "-32768"},
        {[&] { return session.WriteNumberNoPoll(LONG(100000), false, -2); }, "100000"},
        {[&] { return session.WriteNumberNoPoll(0.5f, false, -2); }, "0.5"},
        {[&] { return session.WriteNumberNoPoll(0.1f, false, -2); }, "0.1"},
        {[&] { return session.WriteNumberNoPoll(1e-7, false, -2); }, "1e-07"},
        {[&] { return session.WriteNumberNoPoll(0.25, false, -2); }, "0.25"},
        {[&] { return session.WriteNumberNoPoll(-1234567.125, false, -2); }, "-1234567.125"},
    };
    for (const Row& row : rows) {
        io.writes.clear();
        ASSERT_EQ(row.write(), S_OK);
        ASSERT_EQ(session.FlushWrite(false, -2), S_OK);
        ASSERT_EQ(io.writes.size(), 1u);
        EXPECT_EQ(io.writes[0].bytes, row.text);
        EXPECT_FALSE(io.writes[0].end);
    }
    // Round trip: subnormals (4.9e-324, -2.5e-310), the largest finite double, 0.1+0.2 and 1e22
    // are each written with END, fed back as the reply and read. The value read must compare
    // equal, so the written text must carry enough digits.
    for (double value : {1e-7, 4.9e-324, 1.7976931348623157e308, 0.1 + 0.2, -2.5e-310, 1e22}) {
        io.writes.clear();
        ASSERT_EQ(session.WriteNumberNoPoll(value, true, -2), S_OK);
        // Writes were cleared just before, so Wire holds exactly this number and its terminator.
        io.QueueReply(io.Wire());
        double back = 0;
        ASSERT_EQ(session.ReadNumberNoPoll(&back, true, -2), S_OK);
        EXPECT_EQ(back, value) << io.Wire();
    }
}

// Command and number leave as one write with END, followed by one poll. The later WriteNumber
// without END stays buffered: the write count stays 1 and no poll happens.
TEST_F(TransferTest, WriteCommandNumberCompletesTheMessageAndPolls) {
    ASSERT_EQ(session.WriteCommandNumber("TRIG:HOLD ", 0.25, true, -2), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, "TRIG:HOLD 0.25\n");
    EXPECT_TRUE(io.writes[0].end);
    EXPECT_EQ(poller.polls, 1);
    ASSERT_EQ(session.WriteNumber(3.0, false, -2), S_OK);
    EXPECT_EQ(io.writes.size(), 1u) << "without END the number waits in the buffer";
    EXPECT_EQ(poller.polls, 1);
}

// Each row: reply, target type, expected value or the range message's type name.
struct ReadRow {
    const char* reply;
    char type; // b, s, l, f, d
    double expected;
    const char* rejectedAs; // null when accepted
};

class NumberReads : public TransferTest, public ::testing::WithParamInterface<ReadRow> {};

// Each variable starts at 77 so a rejected read can be seen to leave it unchanged. Accepted rows
// return S_OK and poll once. Rejected rows return kIoError without polling, and their message
// prints the parsed value in %e form with the type's name.
TEST_P(NumberReads, RangeChecks) {
    const ReadRow& r = GetParam();
    io.QueueReply(std::string(r.reply) + "\n");
    double got = -99;
    HRESULT hr = E_FAIL;
    // The type letter selects which ReadNumber overload is exercised.
    switch (r.type) {
    case 'b': {
        BYTE v = 77;
        hr = session.ReadNumber(&v, true, -2);
        got = v;
        break;
    }
    case 's': {
        SHORT v = 77;
        hr = session.ReadNumber(&v, true, -2);
        got = v;
        break;
    }
    case 'l': {
        LONG v = 77;
        hr = session.ReadNumber(&v, true, -2);
        got = v;
        break;
    }
    case 'f': {
        float v = 77;
        hr = session.ReadNumber(&v, true, -2);
        got = v;
        break;
    }
    default: {
        double v = 77;
        hr = session.ReadNumber(&v, true, -2);
        got = v;
        break;
    }
    }
    if (r.rejectedAs) {
        EXPECT_EQ(hr, kIoError);
        EXPECT_EQ(got, 77) << "the variable keeps its value";
        EXPECT_EQ(poller.polls, 0);
        CStringA message;
        // Builds the expected text the same way the session must: "255.5" parses to 255.5 and
        // prints as "2.555000e+02".
        message.Format("Overflow or underflow reading value of '%e' into %s.",
                       std::strtod(r.reply, nullptr), r.rejectedAs);
        ErrorMentions({message.GetString(), "QuorvelTessarion: IO error:"});
    } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(poller.polls, 1);
    }
}

// The rows pin the ranges. 255.0 fits a BYTE while 255.5 and -0.2 do not. -32767.9 is accepted and
// truncated toward zero to -32767, while -32768.5 and 32768 are out of range for a short.
// -2147483648 fits a long and 2147483648 does not. 1E-39 and 1e39 are rejected for a float while
// 1E-320 reads as 0, and leading blanks are skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberReads,
    ::testing::Values(ReadRow{"+1.5E+3", 'l', 1500, nullptr},
                      ReadRow{"2147483648", 'l', 0, "a long"},
                      ReadRow{"-2147483648", 'l', -2147483648.0, nullptr},
                      ReadRow{"-0.2", 'b', 0, "a BYTE"}, ReadRow{"255.0", 'b', 255, nullptr},
                      ReadRow{"255.5", 'b', 0, "a BYTE"}, ReadRow{"-32767.9", 's', -32767, nullptr},
                      ReadRow{"-32768.5", 's', 0, "a short"}, ReadRow{"32768", 's', 0, "a short"},
                      ReadRow{"1E-39", 'f', 0, "a single-precision float"},
                      ReadRow{"1E-320", 'f', 0, nullptr},
                      ReadRow{"9.91E37", 'f', static_cast<double>(9.91E37f), nullptr},
                      ReadRow{"1e39", 'f', 0, "a single-precision float"},
                      ReadRow{"   42", 'd', 42, nullptr}, ReadRow{"0", 'f', 0, nullptr}));

// A reply with no number returns kUnexpectedResponse, keeps v at 5, does not poll, and quotes the
// text. "1E400" is quoted as empty and "busy" is quoted whole. For the third row the leading
// blanks and the trailing CR are not part of the quote.
TEST_F(TransferTest, UnconvertibleNumberIsAnUnexpectedResponseWithItsText) {
    struct Row {
        const char* reply;
        const char* quoted;
    } rows[] = {{"1E400\n", "''"}, {"busy\n", "'busy'"}, {"  \"x\"\r\n", "'\"x\"'"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        io.QueueReply(row.reply);
        double v = 5;
        ClearError();
        EXPECT_EQ(session.ReadNumber(&v, true, -2), kUnexpectedResponse);
        EXPECT_EQ(v, 5);
        ErrorMentions(
            {"Unexpected response from the instrument.",
             std::string("The reply holds no number where one is expected: ") + row.quoted + "."});
        EXPECT_EQ(poller.polls, 0);
    }
}

TEST_F(TransferTest, UnconvertibleReplyIsDiscardedWhenFlushIsAsked) {
    io.QueueReply("busy\n");
    io.QueueReply("7\n");
    double v = 5;
    // The failed query's "busy" reply is thrown away because flush was asked.
    EXPECT_EQ(session.QueryNumber("*TST?", &v, true, -2), kUnexpectedResponse);
    EXPECT_EQ(v, 5);
    // The next query reads its own reply, not the leftover text of the failed one.
    EXPECT_EQ(session.QueryNumber("*TST?", &v, true, -2), S_OK);
    EXPECT_EQ(v, 7);
}

// Without flush, ReadNumber reads 1, stops at ',' and reports more data without polling. The comma
// is then the next character, and the flushed read of 2 polls once.
TEST_F(TransferTest, ReadNumberWithoutFlushLeavesTheRest) {
    io.QueueReply("1,2\n");
    LONG v = 0;
    EXPECT_EQ(session.ReadNumber(&v, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(poller.polls, 0);
    char c;
    EXPECT_EQ(session.ReadCharNoPoll(&c, -2), S_IO_MORE_DATA);
    EXPECT_EQ(c, ',');
    EXPECT_EQ(session.ReadNumber(&v, true, -2), S_OK);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(poller.polls, 1);
}

// When the command write fails, QueryNumber returns that error without reading or polling. A
// second session on its own transport shows the same query succeeding, with the command sent whole
// and with END.
TEST_F(TransferTest, QueryNumberReadsNothingWhenTheCommandFails) {
    io.QueueReply("3\n");
    io.failNextWrite = kFakeTimeout;
    double v = 0;
    EXPECT_EQ(session.QueryNumber(":WAV:XINC?", &v, true, -2), kFakeTimeout);
    EXPECT_EQ(io.readCalls, 0);
    EXPECT_EQ(poller.polls, 0);
    FakeTransport io2;
    FakeSession s2(io2);
    ASSERT_EQ(s2.Open("x", &poller, &reporter, &formatter), S_OK);
    io2.QueueReply("3\n");
    EXPECT_EQ(s2.QueryNumber(":WAV:XINC?", &v, true, -2), S_OK);
    EXPECT_EQ(io2.Wire(), ":WAV:XINC?\n");
    EXPECT_TRUE(io2.writes[0].end);
    EXPECT_EQ(v, 3);
}

// ---- lists -----------------------------------------------------------------------------------

TEST_F(TransferTest, WriteListJoinsWithTheSeparator) {
    const SHORT values[] = {1, -2};
    // The separator is used exactly as given, blank included.
    ASSERT_EQ(session.WriteList(values, 2, ", ", true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "1, -2\n");
    EXPECT_TRUE(io.writes.back().end);
    EXPECT_EQ(poller.polls, 1);

    io.writes.clear();
    const double reals[] = {0.5, 2, 1e-9};
    ASSERT_EQ(session.WriteCommandList("DATA ", reals, 3, ",", true, -2), S_OK);
    // Doubles in a list get the same shortest text as WriteNumber: 2 prints as "2" and 1e-9 as
    // "1e-09".
    EXPECT_EQ(io.Wire(), "DATA 0.5,2,1e-09\n");
}

TEST_F(TransferTest, EmptyListCompletesPendingOutputOnly) {
    // With count 0 and a null array nothing is written. WriteCommandList still sends the command
    // with its terminator and END.
    ASSERT_EQ(session.WriteList(static_cast<const LONG*>(nullptr), 0, ",", true, -2), S_OK);
    EXPECT_TRUE(io.writes.empty());
    ASSERT_EQ(session.WriteCommandList("CMD", static_cast<const LONG*>(nullptr), 0, ",", true, -2),
              S_OK);
    EXPECT_EQ(io.Wire(), "CMD\n");
}

// The SAFEARRAY overload rejects, each with its own message, an element type it cannot write, more
// than one dimension, a lower bound other than 0, and a null array. A zero-based one-dimensional
// LONG array is written joined by the separator, followed by one poll.
TEST_F(TransferTest, SafeArrayListWriterChecksItsArray) {
    ClearError();
    CComSafeArray<BSTR> strings(2);
    EXPECT_EQ(session.WriteList(strings.m_psa, ",", true, -2), kInvalidValue);
    ErrorMentions("Invalid value (Unknown type of array passed to WriteList function.) for method "
                  "pszValues, parameter <Unknown Array Type>.");

    // Each SAFEARRAYBOUND is {element count, lower bound}, so this makes a 2x2 array starting at
    // 0.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoD = SafeArrayCreate(VT_I4, 2, bounds);
    EXPECT_EQ(session.WriteList(twoD, ",", true, -2), kInvalidValue);
    ErrorMentions("SAFEARRAY is not one-dimensional.");
    SafeArrayDestroy(twoD);

    // Arguments are element type, lower bound, count: two elements starting at index 1.
    SAFEARRAY* oneBased = SafeArrayCreateVector(VT_I4, 1, 2);
    EXPECT_EQ(session.WriteList(oneBased, ",", true, -2), kInvalidValue);
    ErrorMentions("SAFEARRAY is not zero-based.");
    SafeArrayDestroy(oneBased);

    EXPECT_FAILED(session.WriteList(static_cast<SAFEARRAY*>(nullptr), ",", true, -2));
    ErrorMentions("SAFEARRAY is NULL.");

    CComSafeArray<LONG> longs(3);
    // Writes 0, 10 and 20 straight into the array's data.
    for (LONG i = 0; i < 3; ++i)
        static_cast<LONG*>(longs.m_psa->pvData)[i] = i * 10;
    EXPECT_EQ(session.WriteList(longs.m_psa, ";", true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "0;10;20\n");
    EXPECT_EQ(poller.polls, 1);
}

// One list-read case: its name for the generated test name, the reply, the separator characters,
// the buffer's capacity, the expected result, and the expected values (only the first is checked
// on failure).
struct ListRow {
    const char* name;
    const char* reply;
    const char* separator;
    int capacity;
    HRESULT result;
    std::vector<LONG> values;
};

class NumberLists : public TransferTest, public ::testing::WithParamInterface<ListRow> {};

// The buffer starts at -1 and the read count at -7, so untouched values show. On success the count
// matches, one poll follows, and the rest of the reply is discarded so NEXT is read whole. On
// failure the count stays -7 and nothing polls, but values converted before the failure stay in
// the buffer.
TEST_P(NumberLists, Read) {
    const ListRow& r = GetParam();
    io.QueueReply(r.reply);
    io.QueueReply("NEXT\n");
    std::vector<LONG> values(static_cast<size_t>(r.capacity), -1);
    int read = -7;
    EXPECT_EQ(session.ReadList(values.data(), r.capacity, &read, r.separator, -2), r.result);
    if (SUCCEEDED(r.result)) {
        ASSERT_EQ(read, static_cast<int>(r.values.size()));
        values.resize(static_cast<size_t>(read));
        EXPECT_EQ(values, r.values);
        EXPECT_EQ(poller.polls, 1);
        CStringA next;
        ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
        EXPECT_EQ(next, "NEXT") << "the rest of the reply was discarded, the next one kept";
    } else {
        EXPECT_EQ(read, -7) << "read count untouched after a failure";
        EXPECT_EQ(values[0], r.values.empty() ? -1 : r.values[0]);
        EXPECT_EQ(poller.polls, 0);
    }
}

// A capacity of 2 keeps two values and drops the third. Blanks around a separator are skipped, but
// a blank alone is no separator, so "1 2" gives only 1. An empty separator also yields only the
// first value. Each character of ",;" separates. Two separators in a row fail, and 3000000000
// overflows a LONG.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberLists,
    ::testing::Values(ListRow{"Three", "1,2,3\n", ",", 10, S_OK, {1, 2, 3}},
                      ListRow{"Capacity", "1,2,3\n", ",", 2, S_OK, {1, 2}},
                      ListRow{"BlanksAroundSeparator", "1 , 2\n", ",", 10, S_OK, {1, 2}},
                      ListRow{"BlankIsNoSeparator", "1 2\n", ",", 10, S_OK, {1}},
                      ListRow{"EmptySeparator", "1,2\n", "", 10, S_OK, {1}},
                      ListRow{"SeparatorSet", "1;2,3\n", ",;", 10, S_OK, {1, 2, 3}},
                      ListRow{"Chunked", "10,20,30,40,50\n", ",", 10, S_OK, {10, 20, 30, 40, 50}},
                      ListRow{"DoubleSeparator", "1,,2\n", ",", 10, kUnexpectedResponse, {1}},
                      ListRow{"OutOfRange", "1,3000000000\n", ",", 10, kIoError, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The BYTE overflow reuses the single-number message: 300 is printed as 3.000000e+02.
TEST_F(TransferTest, ByteListOutOfRangeNamesTheByte) {
    io.QueueReply("300\n");
    BYTE v[2];
    int read = -1;
    EXPECT_EQ(session.ReadList(v, 2, &read, ",", -2), kIoError);
    ErrorMentions("Overflow or underflow reading value of '3.000000e+02' into a BYTE.");
    EXPECT_EQ(read, -1);
}

// String lists differ from number lists. A blank after the separator stays in the field (" B"),
// and an empty field between two separators is skipped rather than rejected. With ", " each of the
// two characters separates. Quotes get no special treatment.
TEST_F(TransferTest, StringListsKeepBlanksAndSkipEmptyFields) {
    struct Row {
        const char* reply;
        const char* separator;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"A, B\n", ",", {"A", " B"}},           {"1,,2\n", ",", {"1", "2"}},
        {"A B  C\n", " ", {"A", "B", "C"}},     {"A, B\n", ", ", {"A", "B"}},
        {"\"x y\";z\n", ";", {"\"x y\"", "z"}},
    };
    for (const Row& row : rows) {
        io.QueueReply(row.reply);
        BSTR values[4] = {};
        int read = 0;
        ASSERT_EQ(session.ReadListNoPoll(values, 4, &read, row.separator, -2), S_OK) << row.reply;
        std::vector<std::string> got;
        for (int i = 0; i < read; ++i)
            got.push_back(BstrToUtf8(values[i]));
        EXPECT_EQ(got, row.expected) << row.reply;
        // The array started zeroed, so slots never filled are null, which SysFreeString ignores.
        for (BSTR& b : values)
            SysFreeString(b);
    }
}

TEST_F(TransferTest, SafeArrayListGrowsInChunksAndIsTrimmed) {
    std::string reply;
    for (int i = 0; i < 1000; ++i)
        reply += std::to_string(i) + (i + 1 < 1000 ? "," : "\n");
    io.QueueChunks({reply.substr(0, 2500), reply.substr(2500)});
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(session.ReadList(&psa, kElementDouble, ",", -2), S_OK);
    ASSERT_NE(psa, nullptr);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_R8);
    LONG ub = 0;
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(ub, 999);
    EXPECT_EQ(static_cast<double*>(psa->pvData)[999], 999.0);
    // An array passed in is replaced.
    io.QueueReply("a;b\n");
    ASSERT_EQ(session.ReadList(&psa, kElementBstr, ";", -2), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(ub, 1);
    EXPECT_EQ(BstrToUtf8(static_cast<BSTR*>(psa->pvData)[1]), "b");
    SafeArrayDestroy(psa);
}

// Lists into new arrays share the session's scratch: each array has its own list's exact size
// and values, whatever a longer list or another element type left there before.
TEST_F(TransferTest, SafeArrayListsTakeExactlyTheirOwnValues) {
    // Reads element i as a double, whatever the array's element type.
    auto at = [](SAFEARRAY* psa, LONG i) {
        VARTYPE vt = 0;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        switch (vt) {
        case VT_UI1:
            return double(static_cast<BYTE*>(psa->pvData)[i]);
        case VT_I2:
            return double(static_cast<SHORT*>(psa->pvData)[i]);
        case VT_I4:
            return double(static_cast<LONG*>(psa->pvData)[i]);
        case VT_R4:
            return double(static_cast<float*>(psa->pvData)[i]);
        default:
            return static_cast<double*>(psa->pvData)[i];
        }
    };
    // First fills the shared scratch with a 20000-value list. Each later three-value list must
    // then come out with upper bound 2 and its own values, not leftovers.
    std::string longReply;
    for (int i = 0; i < 20000; ++i)
        longReply += std::to_string(i % 1000) + (i + 1 < 20000 ? "," : "\n");
    io.QueueReply(longReply);
    SAFEARRAY* psa = nullptr;
    LONG ub = 0;
    ASSERT_EQ(session.ReadList(&psa, kElementDouble, ",", -2), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(ub, 19999);
    EXPECT_EQ(at(psa, 19999), 999.0);

    // Each element code paired with the VARTYPE the resulting array must carry.
    const struct {
        int code;
        VARTYPE vt;
    } types[] = {{kElementByte, VT_UI1},
                 {kElementShort, VT_I2},
                 {kElementLong, VT_I4},
                 {kElementFloat, VT_R4},
                 {kElementDouble, VT_R8}};
    for (const auto& type : types) {
        SCOPED_TRACE(type.code);
        io.QueueReply("7,8,9\n");
        ASSERT_EQ(session.ReadList(&psa, type.code, ",", -2), S_OK);
        VARTYPE vt = 0;
        ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, type.vt);
        ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
        EXPECT_EQ(ub, 2);
        EXPECT_EQ(at(psa, 0), 7.0);
        EXPECT_EQ(at(psa, 2), 9.0);
    }
    SafeArrayDestroy(psa);

    // A list that fails hands out no array.
    psa = nullptr;
    // Conversion fails at 'x', and psa stays null.
    io.QueueReply("1,2,x\n");
    EXPECT_FAILED(session.ReadList(&psa, kElementLong, ",", -2));
    EXPECT_EQ(psa, nullptr);
}

TEST_F(TransferTest, SafeArrayReadersRefuseUnknownCodesAndNullTargets) {
    // None of these codes is accepted as an element type. The message names the code and the eType
    // parameter.
    for (int code : {3, 7, -1}) {
        SAFEARRAY* psa = nullptr;
        ClearError();
        EXPECT_EQ(session.ReadList(&psa, code, ",", -2), kInvalidValue);
        ErrorMentions({"Invalid value (" + std::to_string(code) + ")", "eType"});
    }
    SAFEARRAY* psa = nullptr;
    // A BSTR element code is refused for binary blocks.
    EXPECT_EQ(session.ReadBinaryBlock(&psa, kElementBstr, true, true, -2), kInvalidValue);
    // A null output pointer fails and names ppsaData. None of the refused calls reads from the
    // transport.
    EXPECT_FAILED(session.ReadList(static_cast<SAFEARRAY**>(nullptr), kElementLong, ",", -2));
    ErrorMentions("ppsaData");
    EXPECT_EQ(io.readCalls, 0);
}

// ---- binary blocks ---------------------------------------------------------------------------

std::string Bytes(std::initializer_list<int> b) {
    // Builds a byte string from ints, so blocks can hold zeros and any byte value.
    std::string s;
    for (int v : b)
        s += static_cast<char>(v);
    return s;
}

// With swap on (the default), SHORTs 1, 2, 3 go out high byte first after "#16" (one length digit,
// six bytes), and the caller's array is left as it was. With swap off the test expects the
// little-endian host order 01 00 02 00 03 00.
TEST_F(TransferTest, BlockWritesSwapCopiesAndEndTheMessage) {
    const SHORT values[] = {1, 2, 3};
    ASSERT_EQ(session.WriteBinaryBlock(values, 3, true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "#16" + Bytes({0, 1, 0, 2, 0, 3}) + "\n");
    EXPECT_TRUE(io.writes.back().end);
    EXPECT_EQ(poller.polls, 1);
    EXPECT_EQ(values[0], 1) << "the caller's array is not reversed";

    io.writes.clear();
    session.SetSwapBytes(false);
    ASSERT_EQ(session.WriteBinaryBlock(values, 3, true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "#16" + Bytes({1, 0, 2, 0, 3, 0}) + "\n");
}

// Ten doubles are 80 bytes, hence "#280"; zero elements give "#10". WriteCommandBinaryBlock
// without END keeps command and block buffered until the flush. The flush then writes ":WAV:DATA
// #18", eight zero bytes and the terminator.
TEST_F(TransferTest, BlockHeaders) {
    const double ten[10] = {};
    ASSERT_EQ(session.WriteBinaryBlockNoPoll(ten, 10, true, -2), S_OK);
    EXPECT_EQ(io.Wire().substr(0, 4), "#280");
    io.writes.clear();
    ASSERT_EQ(session.WriteBinaryBlockNoPoll(ten, 0, true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "#10\n");
    io.writes.clear();
    ASSERT_EQ(session.WriteCommandBinaryBlock(":WAV:DATA ", ten, 1, false, -2), S_OK);
    EXPECT_TRUE(io.writes.empty()) << "without END the block waits in the buffer";
    EXPECT_EQ(poller.polls, 0);
    ASSERT_EQ(session.FlushWrite(true, -2), S_OK);
    EXPECT_EQ(io.Wire(), ":WAV:DATA #18" + std::string(8, '\0') + "\n");
}

// As with raw Write, block data ending in the terminator byte still gets its own terminator.
TEST_F(TransferTest, BlockDataEndingInTheTerminatorByteGetsItsTerminator) {
    const BYTE data[] = {'a', '\n'};
    ASSERT_EQ(session.WriteBinaryBlock(data, 2, true, -2), S_OK);
    EXPECT_EQ(io.Wire(), "#12a\n\n");
}

// 5000 LONGs (a "#520000" block) written swapped and read back swapped give the original values;
// i*65537 makes each value's bytes differ.
TEST_F(TransferTest, LargeSwappedBlockWriteRoundTrips) {
    std::vector<LONG> values(5000);
    for (int i = 0; i < 5000; ++i)
        values[i] = i * 65537;
    ASSERT_EQ(session.WriteBinaryBlock(values.data(), 5000, true, -2), S_OK);
    io.QueueReply(io.Wire());
    std::vector<LONG> back(5000);
    int read = 0;
    ASSERT_EQ(session.ReadBinaryBlock(back.data(), 5000, &read, false, true, -2), S_OK);
    EXPECT_EQ(read, 5000);
    EXPECT_EQ(back, values);
}

// Header search skips ":WAV:DATA " up to '#'. Bytes 12 34 read as 0x1234 with swap on and as
// 0x3412 with swap off on the little-endian host the test expects. Each pass polls once and leaves
// nothing queued.
TEST_F(TransferTest, SafeArrayBlockBlockReadWithHeaderSearch) {
    for (bool swap : {true, false}) {
        session.SetSwapBytes(swap);
        io.QueueReply(":WAV:DATA #14" + Bytes({0x12, 0x34, 0x56, 0x78}) + "\n");
        SAFEARRAY* psa = nullptr;
        poller.polls = 0;
        ASSERT_EQ(session.ReadBinaryBlock(&psa, kElementShort, true, true, -2), S_OK);
        ASSERT_NE(psa, nullptr);
        const SHORT* v = static_cast<SHORT*>(psa->pvData);
        EXPECT_EQ(v[0], swap ? 0x1234 : 0x3412);
        EXPECT_EQ(v[1], swap ? 0x5678 : 0x7856);
        EXPECT_EQ(poller.polls, 1);
        SafeArrayDestroy(psa);
        EXPECT_EQ(io.PendingReplies(), 0);
    }
}

TEST_F(TransferTest, BlockHeaderFailures) {
    // Without search, a prefix before '#' fails, as does "#0", a non-digit after '#', nine length
    // digits with only three present, no '#' at all, and a lone '#'. Only the nine-digit case has
    // its own message.
    const char* replies[] = {":WAV:DATA #14abcd\n", "#0abcd\n", "#x\n", "#9123\n", "abc\n", "#"};
    for (bool seek : {false, true}) {
        for (const char* reply : replies) {
            // With search the ":WAV" prefix is skipped and the block parses, so that reply is no
            // failure case there.
            if (seek && std::string(reply).starts_with(":WAV"))
                continue;
            io.QueueReply(reply);
            io.QueueReply("NEXT\n");
            SAFEARRAY* psa = nullptr;
            ClearError();
            EXPECT_EQ(session.ReadBinaryBlock(&psa, kElementByte, seek, true, -2),
                      kUnexpectedResponse)
                << reply;
            EXPECT_EQ(psa, nullptr);
            ErrorMentions(std::string(reply).starts_with("#9") ? "Binary block"
                                                               : "Binary block header not found.");
            EXPECT_EQ(poller.polls, 0);
            // FlushRead drops what is left of the bad reply, and NEXT must still be intact after
            // it.
            ASSERT_EQ(session.FlushRead(-2), S_OK);
            CStringA next;
            ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
            EXPECT_EQ(next, "NEXT") << reply << ": the next reply was not touched";
        }
    }
}

// An 8-byte block into room for two SHORTs: two values are kept. The other four bytes and the
// terminator are dropped by the flush, and NEXT stays whole.
TEST_F(TransferTest, TypedBlockReadDropsSurplusAndTerminatorOnly) {
    io.QueueReply("#18" + Bytes({0, 1, 0, 2, 0, 3, 0, 4}) + "\n");
    io.QueueReply("NEXT\n");
    SHORT v[2] = {};
    int read = 0;
    ASSERT_EQ(session.ReadBinaryBlock(v, 2, &read, false, true, -2), S_OK);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    CStringA next;
    ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
    EXPECT_EQ(next, "NEXT");
}

// Seven bytes into SHORTs give three whole elements (upper bound 2), with the odd byte dropped by
// the flush. In the second read without flush, the seventh byte is stored unswapped in the fourth
// element's first byte. The read count stays 3, and the terminator is left for ReadCharNoPoll.
TEST_F(TransferTest, OddLengthBlocks) {
    const std::string reply = "#17" + Bytes({0, 1, 0, 2, 0, 3, 9}) + "\n";
    io.QueueReply(reply);
    io.QueueReply("NEXT\n");
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(session.ReadBinaryBlock(&psa, kElementShort, false, true, -2), S_OK);
    LONG ub = 0;
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(ub, 2);
    SafeArrayDestroy(psa);
    CStringA next;
    ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
    EXPECT_EQ(next, "NEXT");

    io.QueueReply(reply);
    SHORT v[4] = {0, 0, 0, 0x7777};
    int read = 0;
    EXPECT_EQ(session.ReadBinaryBlockNoPoll(v, 4, &read, false, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(v)[6], 9) << "the seventh byte arrived, unswapped";
    char c = 0;
    EXPECT_EQ(session.ReadCharNoPoll(&c, -2), S_OK) << "the terminator is left unread";
}

// For each element size, a one-element block read without flush reports more data and leaves only
// the terminator. The next string read is then empty and ends that reply.
TEST_F(TransferTest, BlockReadWithoutFlushLeavesTheTerminatorForEveryType) {
    const int sizes[] = {1, 2, 4, 4, 8};
    const int codes[] = {kElementByte, kElementShort, kElementLong, kElementFloat, kElementDouble};
    for (int i = 0; i < 5; ++i) {
        io.QueueReply("#1" + std::to_string(sizes[i]) + std::string(sizes[i], '\1') + "\n");
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(session.ReadBinaryBlockNoPoll(&psa, codes[i], false, false, -2), S_IO_MORE_DATA);
        SafeArrayDestroy(psa);
        CStringA rest;
        ASSERT_EQ(session.ReadStringNoPoll(&rest, -2), S_OK);
        EXPECT_EQ(rest, "") << "only the held-back terminator was left";
        EXPECT_EQ(io.PendingReplies(), 0);
    }
    EXPECT_EQ(poller.polls, 0);
}

// With "\r\n" as read terminator and the block spread over three chunks, the surplus "ef" and the
// split terminator are discarded without touching NEXT. A reply with no terminator ends at the
// reply's end, and the discard stops there too.
TEST_F(TransferTest, BlockDiscardHonoursAMultiByteTerminatorAndTheReplyEnd) {
    session.SetReadTerminator("\r\n");
    io.QueueChunks({"#16abc", "def\r", "\n"});
    io.QueueReply("NEXT\r\n");
    BYTE v[4];
    int read = 0;
    ASSERT_EQ(session.ReadBinaryBlock(v, 4, &read, false, true, -2), S_OK);
    EXPECT_EQ(read, 4);
    CStringA next;
    ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
    EXPECT_EQ(next, "NEXT");

    session.SetReadTerminator("\n");
    io.QueueReply("#13abc"); // no terminator at all
    io.QueueReply("NEXT\n");
    ASSERT_EQ(session.ReadBinaryBlock(v, 4, &read, false, true, -2), S_OK);
    EXPECT_EQ(read, 3);
    ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
    EXPECT_EQ(next, "NEXT");
}

// A real END (the termination character off, or a read that did not end with it) ends the
// block: the block fails and the next reply is never read.
TEST_F(TransferTest, TruncatedBlockFailsInsteadOfWaitingForTheNextReply) {
    struct Row {
        bool termChar;
        const char* reply;
        int capacity;
        const char* text;
    };
    // With the termination character off, "\n" is data, so "ab\n" is 3 of 5 bytes. In the last row
    // a line feed inside the block is read past with the character on, so the count reaches 3
    // before the real END.
    const Row rows[] = {
        {false, "#15ab\n", 5, "Binary block ended after 3 of 5 data bytes."},
        {true, "#15ab", 5, "Binary block ended after 2 of 5 data bytes."},
        {false, "#15abc", 2, "Binary block ended after 3 of 5 data bytes."}, // in the surplus
        {true, "#15a\nb", 2, "Binary block ended after 3 of 5 data bytes."}, // past a line feed
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reply);
        io.termCharEnabled = r.termChar;
        io.QueueReply(r.reply);
        io.QueueReply("NEXT\n");
        BYTE v[5];
        int read = -1;
        EXPECT_EQ(session.ReadBinaryBlock(v, r.capacity, &read, false, true, -2),
                  kUnexpectedResponse);
        ErrorMentions(r.text);
        // NEXT is still queued, because the failed block never read into it, and the termination
        // character setting is as before.
        EXPECT_EQ(io.PendingReplies(), 1);
        EXPECT_EQ(io.termCharEnabled, r.termChar);
        ASSERT_EQ(session.FlushRead(-2), S_OK);
        CStringA next;
        ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
        EXPECT_EQ(next, "NEXT");
    }
}

// With the termination character enabled a transport read stops at a line feed inside the
// data and reports it as the end of the reply (on a stream nothing tells the two apart). The
// block goes on past it with the termination character disabled; the flush drops the surplus
// and the reply's own terminator, and the reply has then ended: a discard of old input does
// not touch the next reply.
TEST_F(TransferTest, BlockDataCarriesTheTerminationCharacter) {
    std::string ramp;
    // The byte values cycle through every value, so the 10000-byte block (header "#510000") holds
    // many line feeds.
    for (int i = 0; i < 10000; ++i)
        ramp += static_cast<char>(i);
    struct Row {
        const char* name;
        std::string block; // the reply without its terminator
        int capacity;
        std::string data;
        bool direct; // data read from the transport, with the termination character off
    };
    // direct is false where the transport read already ended on the block's last data byte, so the
    // whole block came from the first read and no toggle is logged.
    const Row rows[] = {
        {"inside", "#16ab\ncde", 6, "ab\ncde", true},
        {"last data byte", "#13ab\n", 3, "ab\n", false},
        {"first data byte", "#13\nab", 3, "\nab", true},
        {"alone", "#11\n", 1, "\n", false},
        {"in the surplus", "#18ab\nc\nd\ne", 2, "ab", true},
        {"across several fills", "#510000" + ramp, 10000, ramp, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        io.termCharEnabled = true;
        io.log.clear();
        io.QueueReply(r.block + "\n");
        io.QueueReply("NEXT\n");
        std::vector<BYTE> v(static_cast<size_t>(r.capacity));
        int read = -1;
        ASSERT_EQ(session.ReadBinaryBlock(v.data(), r.capacity, &read, false, true, -2), S_OK)
            << TakeError().description;
        EXPECT_EQ(std::string(v.begin(), v.begin() + read), r.data);
        EXPECT_TRUE(io.termCharEnabled);
        const std::vector<std::string> toggles =
            r.direct ? std::vector<std::string>{"termchar off", "termchar on"}
                     : std::vector<std::string>{};
        // Keeps only the termination-character toggles from the log.
        std::vector<std::string> termCharCalls;
        for (const std::string& entry : io.log)
            if (entry.starts_with("termchar"))
                termCharCalls.push_back(entry);
        EXPECT_EQ(termCharCalls, toggles);
        EXPECT_EQ(io.PendingReplies(), 1);
        ASSERT_EQ(session.FlushRead(-2), S_OK);
        CStringA next;
        ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
        EXPECT_EQ(next, "NEXT");
    }

    // Without flush the terminator stays for the next read.
    io.QueueReply("#13ab\n\n");
    BYTE v[3];
    int read = -1;
    EXPECT_EQ(session.ReadBinaryBlockNoPoll(v, 3, &read, false, false, -2), S_IO_MORE_DATA);
    EXPECT_EQ(std::string(v, v + read), "ab\n");
    CStringA rest;
    ASSERT_EQ(session.ReadStringNoPoll(&rest, -2), S_OK);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(io.PendingReplies(), 0);
}

// A stream has no END: a block cut short after a line feed ends with the transport's time-out,
// and the termination character is enabled again.
TEST_F(TransferTest, BlockCutShortAfterALineFeedTimesOut) {
    io.termCharEnabled = true;
    io.QueueReply("#15a\n");
    BYTE v[5];
    int read = -1;
    // The block gets 'a' and the line feed (read 2), then the transport's time-out error, which is
    // returned as is.
    EXPECT_EQ(session.ReadBinaryBlock(v, 5, &read, false, true, -2), kFakeTimeout);
    EXPECT_EQ(read, 2);
    EXPECT_TRUE(io.termCharEnabled);
    EXPECT_EQ(io.log.back(), "termchar on");
}

// The formatted reader's blocks and raw binary over a stream: a line feed inside the data is
// data, however the transport reads fall; the reply's own terminator is dropped by the flush
// and the next reply is read whole.
TEST_F(TransferTest, ScanfBlockDataCarriesTheTerminationCharacter) {
    struct Row {
        const char* name;
        std::string reply; // without its terminator
        const char* format;
        std::string data;
    };
    // "%#b" reads a definite-length block, and "H:%#y" reads raw binary after the literal "H:".
    // count is passed in holding the expected size and read back as the byte count.
    const Row rows[] = {
        {"first data byte", "#13\nab", "%#b", "\nab"},
        {"inside", "#16ab\ncde", "%#b", "ab\ncde"},
        {"last data byte", "#13ab\n", "%#b", "ab\n"},
        {"alone", "#11\n", "%#b", "\n"},
        {"in the dropped rest", "#18ab\nc\nd\ne", "%#b", "ab"},
        {"raw binary after a literal", "H:ab\ncd", "H:%#y", "ab\ncd"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        io.termCharEnabled = true;
        io.QueueReply(r.reply + "\n");
        io.QueueReply("NEXT\n");
        BYTE v[8] = {};
        int count = static_cast<int>(r.data.size());
        ASSERT_EQ(session.Scanf(r.format, &count, v), S_OK) << TakeError().description;
        EXPECT_EQ(std::string(v, v + count), r.data);
        EXPECT_TRUE(io.termCharEnabled);
        EXPECT_EQ(io.PendingReplies(), 1);
        CStringA next;
        ASSERT_EQ(session.ReadStringNoPoll(&next, -2), S_OK);
        EXPECT_EQ(next, "NEXT");
    }
}

// A 2 MiB block in chunks, with the termination character off and on. The bytes i*13 include line
// feeds. At most five transport reads are allowed, since after the header's refill the data is
// read straight into the array rather than through the session's buffer.
TEST_F(TransferTest, LargeBlockGoesStraightIntoTheArray) {
    const int size = 2 * 1024 * 1024;
    std::string data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 13);
    for (bool termChar : {false, true}) {
        SCOPED_TRACE(termChar ? "termination character on" : "off");
        io.termCharEnabled = termChar;
        io.readCalls = 0;
        io.QueueChunks(
            {"#7" + std::to_string(size) + data.substr(0, 100000), data.substr(100000), "\n"});
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(session.ReadBinaryBlock(&psa, kElementByte, true, true, -2), S_OK);
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(std::memcmp(psa->pvData, data.data(), size), 0);
        SafeArrayDestroy(psa);
        EXPECT_LE(io.readCalls, 5) << "a refill for the header, then straight into the array";
        EXPECT_EQ(io.PendingReplies(), 0);
    }
}

// What a sink saw of a block read into a new array: each call's elements, copied.
struct RecordingSink final : IBlockDataSink {
    std::vector<std::vector<SHORT>> seen;
    std::vector<std::size_t> capacities;
    // Each call gets the array's start, the count of elements ready and the array's capacity;
    // copying keeps each prefix as it was at that moment.
    void OnBlockData(const void* elements, VARTYPE type, std::size_t available,
                     std::size_t capacity) override {
        EXPECT_EQ(type, VT_I2);
        const auto* v = static_cast<const SHORT*>(elements);
        seen.emplace_back(v, v + available);
        capacities.push_back(capacity);
    }
};

// A sink sees the words in host order while they arrive, in growing prefixes of the array,
// whether the session swaps them or not; a block cut short shows it only what came.
TEST_F(TransferTest, SinkSeesTheElementsWhileTheyArrive) {
    const int count = 300000; // over a megabyte: several pieces
    std::vector<SHORT> values(count);
    std::string wire(2 * count, '\0');
    // Wire bytes are built high byte first. With swap on the array must hold the values
    // themselves; with swap off each SHORT has its two bytes exchanged.
    for (int i = 0; i < count; ++i) {
        values[i] = static_cast<SHORT>(i * 7 - 1000);
        const auto u = static_cast<uint16_t>(values[i]);
        wire[2 * i] = static_cast<char>(u >> 8);
        wire[2 * i + 1] = static_cast<char>(u & 0xFF);
    }
    const std::string header = "#6" + std::to_string(2 * count);
    for (bool swap : {true, false}) {
        SCOPED_TRACE(swap ? "swapped" : "as sent");
        session.SetSwapBytes(swap);
        std::vector<SHORT> expected = values;
        if (!swap)
            for (SHORT& v : expected)
                v = static_cast<SHORT>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v)
                                                                           << 8);
        // Chunks that split words.
        io.QueueChunks({header + wire.substr(0, 99999), wire.substr(99999, 400001),
                        wire.substr(500000) + "\n"});
        RecordingSink sink;
        SAFEARRAY* psa = nullptr;
        ASSERT_EQ(session.ReadBinaryBlock(&psa, kElementShort, true, true, -2, &sink), S_OK);
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(std::memcmp(psa->pvData, expected.data(), 2 * count), 0);
        SafeArrayDestroy(psa);
        // More than two calls are expected. Each prefix is longer than the last and matches the
        // expected values from the start, capacity never falls below what is shown, and the last
        // call covers all 300000 words.
        ASSERT_GT(sink.seen.size(), 2u);
        for (std::size_t k = 0; k < sink.seen.size(); ++k) {
            const std::vector<SHORT>& prefix = sink.seen[k];
            if (k > 0) {
                EXPECT_GT(prefix.size(), sink.seen[k - 1].size());
            }
            EXPECT_GE(sink.capacities[k], prefix.size());
            EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), expected.begin())) << k;
        }
        EXPECT_EQ(sink.seen.back().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(io.PendingReplies(), 0);
    }

    // Cut short: the read fails, the sink saw only whole words that came.
    session.SetSwapBytes(true);
    // 5001 data bytes are 2500 whole words plus one odd byte. The read fails, no array is handed
    // out, and the sink's last view holds exactly the 2500 whole words.
    io.QueueChunks({header + wire.substr(0, 5001)});
    RecordingSink sink;
    SAFEARRAY* psa = nullptr;
    EXPECT_TRUE(FAILED(session.ReadBinaryBlock(&psa, kElementShort, true, true, -2, &sink)));
    EXPECT_EQ(psa, nullptr);
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(sink.seen.back().size(), 2500u);
    EXPECT_TRUE(std::equal(sink.seen.back().begin(), sink.seen.back().end(), values.begin()));
}

} // namespace
