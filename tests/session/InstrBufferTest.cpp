/*
 * Tests the buffered formatted-I/O layer against a fake transport. On the read side it checks how
 * reply terminators are framed and stripped, push-back, raw reads and flushing an unfinished
 * reply. On the write side it checks when the terminator is appended, how full buffers are sent
 * and how resizing behaves. Each test gets a buffer from the fixture's Make, bound to the
 * fixture's FakeTransport and error reporter. Queued replies and chunks feed the reads, and the
 * transport's recorded writes and toggle log are compared afterwards. Reads return S_IO_MORE_DATA
 * while a reply goes on and S_OK at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/ErrorReporter.h"
#include "resources/Guids.h"
#include "session/FakeTransport.h"
#include "session/InstrBuffer.h"
#include "support/ResultCodes.h"

using namespace qv;
using namespace qv::test;

namespace {

// Returned for failed push-back and failed buffer allocation; the tests match it together with the
// text "Could not allocate necessary memory."
constexpr HRESULT kOutOfMemory = MakeHResult(0x80047056u); // message 0x14

class InstrBufferTest : public ::testing::Test {
protected:
    // Every test starts with a line feed as both read and write terminator; a test that needs
    // other terminators calls Make again, which creates a new buffer into buf.
    void SetUp() override { Make("\n", "\n"); }
    void Make(std::string_view readTerm, std::string_view writeTerm) {
        ASSERT_EQ(CInstrBuffer::Create(&io, &reporter, readTerm, writeTerm, &buf), S_OK);
    }
    // Reads one byte at a time until the reply ends; the bytes and the status of each read.
    std::string ReadAll(std::vector<HRESULT>* statuses = nullptr) {
        std::string s;
        // The guard bounds the loop, so a buffer that never reports S_OK ends the test instead of
        // hanging it.
        for (int guard = 0; guard < 100000; ++guard) {
            char c = 0;
            int got = 0;
            HRESULT hr = buf->Read(&c, 1, &got, false);
            // A failed read stops the loop before its status is recorded, so statuses only ever
            // holds successes.
            if (FAILED(hr))
                break;
            // A read can return S_OK with nothing delivered when only the terminator is left, so a
            // character is appended only when one arrived.
            if (got == 1)
                s += c;
            if (statuses)
                statuses->push_back(hr);
            // S_OK marks the end of the reply; S_IO_MORE_DATA keeps the loop going.
            if (hr == S_OK)
                break;
        }
        return s;
    }

    FakeTransport io;
    CQuorvelTessarionErrorReporter reporter{CLSID_QuorvelTessarion, nullptr};
    std::unique_ptr<CInstrBuffer> buf;
};

// For "1.5\n" read one byte at a time, '1' and '.' give S_IO_MORE_DATA, and '5' comes back with
// S_OK because the held-back line feed is consumed with it. No extra empty read is needed, and a
// single transport read served the whole reply.
TEST_F(InstrBufferTest, TerminatorIsHeldBackAndConsumedWithTheLastByte) {
    io.QueueReply("1.5\n");
    std::vector<HRESULT> st;
    EXPECT_EQ(ReadAll(&st), "1.5");
    EXPECT_EQ(st, (std::vector<HRESULT>{S_IO_MORE_DATA, S_IO_MORE_DATA, S_OK}));
    EXPECT_TRUE(buf->AtEndOfReply());
    EXPECT_EQ(io.readCalls, 1);
}

// Each row: terminator, chunks, END flag, what the reader sees.
struct FramingCase {
    // Names the generated test through the instantiation's name lambda.
    const char* name;
    std::string term;
    // Each string is served by one transport read, so terminators can be split across fills.
    std::vector<std::string> chunks;
    bool end;
    std::string expected;
};

class FramingTest : public InstrBufferTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ReaderSeesOnlyTheData) {
    const FramingCase& c = GetParam();
    // Only the read terminator varies here; the write terminator is irrelevant to reads.
    Make(c.term, "\n");
    io.QueueChunks(c.chunks, c.end);
    if (!c.end)
        io.QueueReply(""); // lets the last read of an unended reply return
    std::string got;
    char block[64];
    for (int i = 0; i < 20; ++i) {
        int n = 0;
        // Five-byte reads from a larger block make chunk, read and terminator boundaries fall in
        // different places.
        HRESULT hr = buf->Read(block, 5, &n, false);
        ASSERT_TRUE(SUCCEEDED(hr));
        got.append(block, n);
        if (hr == S_OK)
            break;
    }
    EXPECT_EQ(got, c.expected);
}

// A terminator is stripped only when END comes with it. A two-byte terminator split across fills
// is still removed, a held carriage return turns back into data when the next fill has no line
// feed, and an empty read terminator strips nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, FramingTest,
    ::testing::Values(
        FramingCase{"EndWithoutTerminator", "\n", {"abc"}, true, "abc"},
        FramingCase{"NewlineWithoutEndIsData", "\n", {"ab\n"}, false, "ab\n"},
        FramingCase{"CrLf", "\r\n", {"ABC\r\n"}, true, "ABC"},
        FramingCase{"CrLfStraddlesFills", "\r\n", {"ABC\r", "\n"}, true, "ABC"},
        FramingCase{
            "CrLfStraddlesAtCapacityChunk", "\r\n", {"0123", "456\r", "\n"}, true, "0123456"},
        FramingCase{"HeldCrBecomesDataWhenNoLf", "\r\n", {"AB\r", "X"}, true, "AB\rX"},
        FramingCase{"LongReplyInChunks", "\n", {"hello ", "wor", "ld\n"}, true, "hello world"},
        FramingCase{"EmptyReadTerminator", "", {"x\n"}, true, "x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply made only of the terminator ends with zero bytes. The line feed stays buffered, so a
// following ReadRaw delivers it as data; n starts at -1 to prove Read writes it.
TEST_F(InstrBufferTest, TerminatorAloneDeliversNothingAndStaysForRawRead) {
    io.QueueReply("\n");
    char c = 0;
    int n = -1;
    EXPECT_EQ(buf->Read(&c, 1, &n, false), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buf->ReadRaw(&c, 1, &n, false), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(c, '\n');
}

// Selector 0 resizes the read buffer, here to 4 bytes, so "0123" fills it and the next one-byte
// read refills with '4'. One push-back returns '4'. A second one would need '3' from the previous
// fill and fails with the error text. ReadAll then starts again from the pushed-back '4'.
TEST_F(InstrBufferTest, LongReplyStreamsThroughSmallBuffer) {
    ASSERT_EQ(buf->SetBufferSize(0, 4), S_OK);
    io.QueueReply("0123456789\n");
    char block[4];
    int n = 0;
    EXPECT_EQ(buf->Read(block, 4, &n, false), S_IO_MORE_DATA);
    EXPECT_EQ(std::string(block, n), "0123");
    EXPECT_EQ(buf->Read(block, 1, &n, false), S_IO_MORE_DATA); // refill
    EXPECT_EQ(block[0], '4');
    EXPECT_EQ(buf->UnreadChar(), S_OK);
    EXPECT_EQ(buf->UnreadChar(), kOutOfMemory) << "push-back cannot cross a refill";
    EXPECT_NE(TakeError().description.find(
                  "Can't push character back into read buffer.  Buffer has not been read from."),
              std::string::npos);
    EXPECT_EQ(ReadAll(), "456789");
}

// Before any read there is nothing to push back; the description joins the generic memory message
// with the reason.
TEST_F(InstrBufferTest, UnreadBeforeAnyReadFails) {
    ClearError();
    EXPECT_EQ(buf->UnreadChar(), kOutOfMemory);
    ErrorText e = TakeError();
    EXPECT_NE(e.description.find("Could not allocate necessary memory."), std::string::npos);
    EXPECT_NE(e.description.find("Buffer has not been read from."), std::string::npos);
}

// For both terminators, the second ReadChar returns '2' with S_OK. UnreadChar pushes back that
// '2', not the terminator, so reading again gives '2' and S_OK once more. Two further push-backs
// step over '2' and '4', and the whole reply reads again.
TEST_F(InstrBufferTest, PushBackReturnsTheCharacterReadEvenAfterTheTerminator) {
    for (const char* term : {"\n", "\r\n"}) {
        Make(term, "\n");
        io.QueueReply(std::string("42") + term);
        char c = 0;
        EXPECT_EQ(buf->ReadChar(&c), S_IO_MORE_DATA);
        EXPECT_EQ(buf->ReadChar(&c), S_OK);
        EXPECT_EQ(c, '2');
        ASSERT_EQ(buf->UnreadChar(), S_OK);
        c = 0;
        EXPECT_EQ(buf->ReadChar(&c), S_OK) << term;
        EXPECT_EQ(c, '2') << term;
        EXPECT_TRUE(buf->AtEndOfReply());
        ASSERT_EQ(buf->UnreadChar(), S_OK);
        ASSERT_EQ(buf->UnreadChar(), S_OK);
        EXPECT_EQ(ReadAll(), "42");
    }
}

// A zero count returns at once with n set to 0; n starts at -1 to show it is written.
TEST_F(InstrBufferTest, ZeroCountReadDoesNotTouchTheTransport) {
    char c;
    int n = -1;
    EXPECT_EQ(buf->Read(&c, 0, &n, false), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(io.readCalls, 0);
}

// Each null output buffer fails, and the error names the parameter; the size getters answer a null
// pointer with E_POINTER.
TEST_F(InstrBufferTest, NullBuffersAreReported) {
    int n;
    EXPECT_EQ(buf->Read(static_cast<char*>(nullptr), 1, &n, false),
              MakeHResult(0x80047058u)); // message 0x16
    EXPECT_NE(TakeError().description.find("pBuf"), std::string::npos);
    EXPECT_FAILED(buf->Read(static_cast<BSTR*>(nullptr), 1, false));
    EXPECT_NE(TakeError().description.find("pbstrBuf"), std::string::npos);
    EXPECT_FAILED(buf->Read(static_cast<SAFEARRAY**>(nullptr), 1, false));
    EXPECT_NE(TakeError().description.find("ppsaBuf"), std::string::npos);
    EXPECT_EQ(buf->GetReadBufferSize(nullptr), E_POINTER);
    EXPECT_EQ(buf->GetWriteBufferSize(nullptr), E_POINTER);
}

// The first ReadChar takes only 'a' of an unfinished reply, and FlushRead consumes "def" and
// "ghi\n" up to its END. Only "next\n" stays queued, and a second FlushRead on a finished reply
// reads nothing.
TEST_F(InstrBufferTest, FlushReadDrainsOnlyAnUnfinishedReply) {
    io.QueueChunks({"abc", "def", "ghi\n"});
    io.QueueReply("next\n");
    char c;
    EXPECT_EQ(buf->ReadChar(&c), S_IO_MORE_DATA);
    EXPECT_EQ(buf->FlushRead(), S_OK);
    EXPECT_EQ(io.PendingReplies(), 1);
    EXPECT_EQ(buf->FlushRead(), S_OK); // complete: nothing is read again
    EXPECT_EQ(io.PendingReplies(), 1);
    EXPECT_EQ(ReadAll(), "next");
}

// Ten bytes are asked for with a count of 100, and the array's upper bound of 9 shows it holds
// exactly those ten. In the BSTR the embedded NUL survives, the byte length is 3 and the line feed
// is stripped.
TEST_F(InstrBufferTest, SafeArrayAndBstrReadsHoldExactlyTheBytesRead) {
    io.QueueReply("0123456789");
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(buf->Read(&psa, 100, false), S_OK);
    ASSERT_NE(psa, nullptr);
    LONG ub = -5;
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(ub, 9);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    io.QueueReply(std::string("a\0b", 3) + "\n");
    BSTR b = nullptr;
    EXPECT_EQ(buf->Read(&b, 10, false), S_OK);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(std::memcmp(b, "a\0b", 3), 0);
    SysFreeString(b);
}

// The transport's failure status is passed through unchanged, and the next call reads the new
// reply normally.
TEST_F(InstrBufferTest, FailedTransportReadKeepsTheStreamUsable) {
    io.failNextRead = kFakeTimeout;
    char c;
    EXPECT_EQ(buf->ReadChar(&c), kFakeTimeout);
    io.QueueReply("7\n");
    EXPECT_EQ(buf->ReadChar(&c), S_OK);
    EXPECT_EQ(c, '7');
}

// The raw read switches the termination character off before reading and back on afterwards, and
// keeps the line feed as data.
TEST_F(InstrBufferTest, RawReadDisablesTheTerminationCharacterForItsDuration) {
    io.termCharEnabled = true;
    io.QueueReply("ab\ncd");
    char block[8];
    int n = 0;
    EXPECT_EQ(buf->ReadRaw(block, 5, &n, false), S_OK);
    EXPECT_EQ(std::string(block, n), "ab\ncd");
    EXPECT_EQ(io.log, (std::vector<std::string>{"termchar off", "termchar on"}));
    EXPECT_TRUE(io.termCharEnabled);
}

// Raw reads keep the terminator. Two bytes leave more data; the next read gets the remaining five,
// "cdef\n", with S_OK although eight were asked for.
TEST_F(InstrBufferTest, RawReadReportsMoreDataWhileTheReplyGoesOn) {
    io.QueueReply("abcdef\n");
    char block[8];
    int n = 0;
    EXPECT_EQ(buf->ReadRaw(block, 2, &n, false), S_IO_MORE_DATA);
    EXPECT_EQ(buf->ReadRaw(block, 8, &n, false), S_OK) << "stops at the end of the reply";
    EXPECT_EQ(std::string(block, n), "cdef\n");
}

// 2 MiB of varying bytes arrive in two chunks. At most three transport reads shows the bulk was
// not copied through the 4096-byte buffer fill by fill, which would take hundreds of reads.
TEST_F(InstrBufferTest, LargeRawReadGoesStraightIntoTheCallersMemory) {
    const int size = 2 * 1024 * 1024;
    std::string data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 7);
    io.QueueChunks({data.substr(0, 1000), data.substr(1000)});
    std::string out(size, '\0');
    int n = 0;
    EXPECT_EQ(buf->ReadRaw(out.data(), size, &n, false), S_OK);
    EXPECT_EQ(n, size);
    EXPECT_EQ(out, data);
    EXPECT_LE(io.readCalls, 3);
}

// With the termination character enabled a fill stops at every line feed and the transport
// reports it as END; a raw read takes such a line feed as data and goes on past it with the
// character disabled. The reply's own terminator is then still to come: the raw read reports
// more data and the flush reads it, so the next reply is read whole. An END that cannot be the
// termination character stops the raw read without touching the next reply.
TEST_F(InstrBufferTest, RawReadGoesOnPastATerminationCharacterInsideTheData) {
    // Byte values cycle through 0 to 255, so the ramp holds a line feed every 256 bytes.
    std::string ramp;
    for (int i = 0; i < 10000; ++i)
        ramp += static_cast<char>(i);
    struct Row {
        const char* name;
        bool termChar;
        std::vector<std::string> chunks; // the reply, as the transport serves it
        int chars;                       // read with ReadChar first (a block's "#" and digit)
        std::vector<int> pieces;         // then raw reads of these sizes
        std::string raw;                 // what the raw reads deliver
        HRESULT last;                    // the status of the last raw read
    };
    // In the first row, two ReadChar calls take "#1", a one-byte raw read gets "3" and a
    // three-byte one "\nab". That leaves the final "\n", so the status is S_IO_MORE_DATA.
    const Row rows[] = {
        {"first data byte", true, {"#13\nab\n"}, 2, {1, 3}, "3\nab", S_IO_MORE_DATA},
        {"inside", true, {"#15ab\ncd\n"}, 2, {1, 5}, "5ab\ncd", S_IO_MORE_DATA},
        {"last data byte", true, {"#13ab\n\n"}, 2, {1, 3}, "3ab\n", S_IO_MORE_DATA},
        {"alone", true, {"#11\n\n"}, 2, {1, 1}, "1\n", S_IO_MORE_DATA},
        {"a short transport read inside the data",
         true,
         {"#15ab", "\ncd\n"},
         2,
         {1, 5},
         "5ab\ncd",
         S_IO_MORE_DATA},
        {"a piece ends at a fill's line feed",
         true,
         {"#510000" + ramp + "\n"},
         2,
         {5, 11, 100, 9889},
         "10000" + ramp,
         S_IO_MORE_DATA},
        // Real ends: nothing is read from the next reply.
        {"END with the termination character off", false, {"#15ab\n"}, 2, {1, 5}, "5ab\n", S_OK},
        {"END at another byte", true, {"#15ab"}, 2, {1, 5}, "5ab", S_OK},
        {"END of a read made with the character off",
         true,
         {"#15", "a\nb"},
         2,
         {1, 5},
         "5a\nb",
         S_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh buffer per row, and cleared replies and log, keep one row's leftovers out of the
        // next.
        Make("\n", "\n");
        io.replies.clear();
        io.termCharEnabled = r.termChar;
        io.log.clear();
        io.QueueChunks(r.chunks);
        // The following reply, which no raw read may consume.
        io.QueueReply("NEXT\n");
        char c = 0;
        for (int i = 0; i < r.chars; ++i)
            EXPECT_EQ(buf->ReadChar(&c), S_IO_MORE_DATA);
        std::string raw;
        HRESULT hr = E_FAIL;
        for (size_t i = 0; i < r.pieces.size(); ++i) {
            std::string part(static_cast<size_t>(r.pieces[i]), '\0');
            int n = -1;
            hr = buf->ReadRaw(part.data(), r.pieces[i], &n, false);
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            // A failed read may leave n negative; clamping keeps the append in range.
            n = std::max(n, 0);
            if (i + 1 < r.pieces.size()) {
                EXPECT_EQ(hr, S_IO_MORE_DATA) << "piece " << i;
            }
            raw.append(part, 0, static_cast<size_t>(n));
        }
        EXPECT_EQ(raw, r.raw);
        EXPECT_EQ(hr, r.last);
        EXPECT_EQ(io.termCharEnabled, r.termChar);
        // Only the reply's terminator is left of it, and the next reply is untouched.
        EXPECT_EQ(io.PendingReplies(), hr == S_OK ? 1 : 2);
        // Each raw read logs an off and an on toggle when the character starts enabled, so four
        // pieces make eight entries; none are logged when it starts disabled.
        const size_t toggles = r.pieces.size() * (r.termChar ? 2 : 0);
        EXPECT_EQ(io.log.size(), toggles);
        EXPECT_EQ(buf->FlushRead(), S_OK) << "the reply's terminator comes at once";
        EXPECT_EQ(ReadAll(), "NEXT");
    }
}

// ---- writes ----------------------------------------------------------------------------------

TEST_F(InstrBufferTest, FullWriteBufferGoesOutWithoutEnd) {
    // The 5000 bytes overflow the 4096-byte buffer, so 4096 go out at once without END and
    // send-END is restored. The remaining 904 wait for FlushWrite, which sends them with the line
    // feed and END.
    std::string big(5000, 'x');
    int written = 0;
    EXPECT_EQ(buf->Write(big.data(), 5000, &written, false), S_OK);
    EXPECT_EQ(written, 5000);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes.size(), 4096u);
    EXPECT_FALSE(io.writes[0].end);
    EXPECT_TRUE(io.sendEnd) << "send-END restored";
    EXPECT_EQ(buf->FlushWrite(true), S_OK);
    ASSERT_EQ(io.writes.size(), 2u);
    EXPECT_EQ(io.writes[1].bytes, std::string(904, 'x') + "\n");
    EXPECT_TRUE(io.writes[1].end);
}

// A write that fills the buffer exactly with its last flag set goes out as one transport write of
// the 4096 bytes plus the terminator, with END.
TEST_F(InstrBufferTest, ExactlyFullBufferStillEndsItsMessage) {
    std::string full(4096, 'y');
    ASSERT_EQ(buf->Write(full.data(), 4096, nullptr, true), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, full + "\n");
    EXPECT_TRUE(io.writes[0].end);
}

// Each row: write terminator, what is written and how, what goes on the wire at the flush.
struct FlushCase {
    const char* name;
    std::string term;
    std::string text;
    // Chooses WriteData instead of Write for the text.
    bool data;
    std::string wire;
};

class FlushTest : public InstrBufferTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FlushTest, TerminatorRule) {
    const FlushCase& c = GetParam();
    Make("\n", c.term);
    HRESULT hr = c.data ? buf->WriteData(c.text.data(), (int)c.text.size(), nullptr, false)
                        : buf->Write(c.text.data(), (int)c.text.size(), nullptr, false);
    ASSERT_EQ(hr, S_OK);
    // Nothing reaches the transport before the flush.
    EXPECT_TRUE(io.writes.empty());
    ASSERT_EQ(buf->FlushWrite(true), S_OK);
    EXPECT_EQ(io.Wire(), c.wire);
    // An empty flush sends nothing, so there is no END to check.
    if (!c.wire.empty()) {
        EXPECT_TRUE(io.writes.back().end);
    }
}

// Text gets the terminator only if it does not already end with it. Data always gets it, even when
// the data's last byte matches, and an empty terminator sends the text as written.
INSTANTIATE_TEST_SUITE_P(
    Messages, FlushTest,
    ::testing::Values(FlushCase{"Appended", "\n", "*RST", false, "*RST\n"},
                      FlushCase{"AlreadyPresent", "\n", "*RST\n", false, "*RST\n"},
                      FlushCase{"NothingPending", "\n", "", false, ""},
                      FlushCase{"EmptyTerminator", "", "*CLS", false, "*CLS"},
                      FlushCase{"DataEndingInTerminatorByte", "\n", "#12a\n", true, "#12a\n\n"},
                      FlushCase{"MultiByte", "\r\n", "X\r\n", false, "X\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last write is text ending in the terminator, so nothing is appended after it.
TEST_F(InstrBufferTest, TextAfterDataFollowsTheTextRule) {
    ASSERT_EQ(buf->WriteData("ab\n", 3, nullptr, false), S_OK);
    ASSERT_EQ(buf->WriteString(";X\n", nullptr, true), S_OK);
    EXPECT_EQ(io.Wire(), "ab\n;X\n");
}

// Six bytes plus the line feed make 7; the transport takes only 3, so the flush fails with
// kIoError and both counts in the message.
TEST_F(InstrBufferTest, ShortSendIsReported) {
    io.shortWriteLimit = 3;
    ClearError();
    EXPECT_EQ(buf->WriteString("ABCDEF", nullptr, true), kIoError);
    EXPECT_NE(TakeError().description.find(
                  "Flush of formatted I/O write buffer only successfully sent 3 of 7 bytes to "
                  "the device."),
              std::string::npos);
}

// The failed send returns the transport's status and keeps "ABC" pending, so the next flush sends
// it exactly once.
TEST_F(InstrBufferTest, FailedSendKeepsThePendingBytes) {
    io.failNextWrite = kFakeTimeout;
    EXPECT_EQ(buf->WriteString("ABC", nullptr, true), kFakeTimeout);
    EXPECT_EQ(buf->FlushWrite(true), S_OK);
    EXPECT_EQ(io.Wire(), "ABC\n");
}

// Selector 1 is the write buffer; resizing it first sends the pending "CMD" with terminator and
// END. An unknown selector returns S_OK and changes nothing.
TEST_F(InstrBufferTest, WriteBufferResizeSendsPendingOutputFirst) {
    ASSERT_EQ(buf->WriteString("CMD", nullptr, false), S_OK);
    ASSERT_EQ(buf->SetBufferSize(1, 16), S_OK);
    ASSERT_EQ(io.writes.size(), 1u);
    EXPECT_EQ(io.writes[0].bytes, "CMD\n");
    EXPECT_TRUE(io.writes[0].end);
    int size = 0;
    EXPECT_EQ(buf->GetWriteBufferSize(&size), S_OK);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(buf->SetBufferSize(7, 1), S_OK) << "unknown selector changes nothing";
}

// Both sizes that cannot be allocated fail with the capacity named in the error. The read size
// stays 4096, and reads and writes still work afterwards.
TEST_F(InstrBufferTest, UnallocatableSizeKeepsTheOldStorage) {
    io.QueueReply("hello\n");
    char c;
    ASSERT_EQ(buf->ReadChar(&c), S_IO_MORE_DATA);
    EXPECT_EQ(buf->SetBufferSize(0, -1), kOutOfMemory);
    EXPECT_NE(TakeError().description.find(
                  "Couldn't allocate formatted I/O read buffer with a capacity of -1 bytes."),
              std::string::npos);
    EXPECT_EQ(buf->SetBufferSize(1, 0), kOutOfMemory);
    EXPECT_NE(TakeError().description.find(
                  "Couldn't allocate formatted I/O write buffer with a capacity of 0 bytes."),
              std::string::npos);
    int size = 0;
    ASSERT_EQ(buf->GetReadBufferSize(&size), S_OK);
    EXPECT_EQ(size, 4096);
    io.QueueReply("ok\n");
    EXPECT_EQ(ReadAll(), "ok");
    EXPECT_EQ(buf->WriteString("W", nullptr, true), S_OK);
    EXPECT_EQ(io.Wire(), "W\n");
}

// After a full buffer of 4096 bytes, a switch to a four-byte terminator still sends every pending
// byte followed by the whole new terminator.
TEST_F(InstrBufferTest, LongerWriteTerminatorKeepsPendingBytesAndFits) {
    std::string full(4096, 'z');
    ASSERT_EQ(buf->Write(full.data(), 4096, nullptr, false), S_OK);
    ASSERT_EQ(buf->SetWriteTerminator("\r\n;;"), S_OK);
    ASSERT_EQ(buf->FlushWrite(true), S_OK);
    EXPECT_EQ(io.Wire(), full + "\r\n;;");
}

// A count of 4 exceeds the three-byte array and is rejected with the value in the message, while 3
// sends "xyz" and the terminator. An array of two-byte integers is rejected for its type.
TEST_F(InstrBufferTest, SafeArrayWriteIsCheckedAndCountIsBounded) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 3);
    void* p = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &p), S_OK);
    std::memcpy(p, "xyz", 3);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_FAILED(buf->Write(psa, 4, nullptr, false));
    EXPECT_NE(TakeError().description.find("Invalid value (4)"), std::string::npos);
    int written = 0;
    EXPECT_EQ(buf->Write(psa, 3, &written, true), S_OK);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(io.Wire(), "xyz\n");
    SafeArrayDestroy(psa);

    SAFEARRAY* shorts = SafeArrayCreateVector(VT_I2, 0, 3);
    EXPECT_FAILED(buf->Write(shorts, 1, nullptr, false));
    EXPECT_NE(TakeError().description.find("SAFEARRAY was not of the expected type."),
              std::string::npos);
    SafeArrayDestroy(shorts);
}

// Only the bytes before the first NUL are written, so written is 2 and the wire holds "ab\n".
TEST_F(InstrBufferTest, BstrWriteStopsAtTheFirstNul) {
    BSTR b = SysAllocStringUtf8(std::string("ab\0cd", 5));
    int written = 0;
    EXPECT_EQ(buf->Write(b, &written, true), S_OK);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(io.Wire(), "ab\n");
    SysFreeString(b);
}

} // namespace
