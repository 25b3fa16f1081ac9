// The function exports: every export through tables (its null outputs refused before anything
// else, its answer in simulation, its commands against the simulator), the selectors of the
// channel functions, the arrays and texts copied into the caller's buffers at their edges, and
// direct I/O, also while another thread calls the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IviCTestSupport.h"
#include "ScopeSim.h"
#include "core/Driver.h"
#include "ivic/IviCSession.h"
#include "platform/atlcomcli.h"
#include "scope/ScopeTestSupport.h"

namespace qv::ivic {
namespace function_exports_test {

using qv::testing::kFenceQuery;
using qv::testing::SentBeforeFence;
using testing::Hex;
using testing::Session;
using testing::SessionError;

// These statuses are the exact values the assertions expect from the exports; each is used only in
// the cases where the tests below compare against it.
constexpr ViStatus kNull = static_cast<ViStatus>(0xBFFA0058u);
constexpr ViStatus kGeneric = static_cast<ViStatus>(0x80000000u);
constexpr ViStatus kBadSelector = static_cast<ViStatus>(0xBFFA0066u);
constexpr ViStatus kInvalid = static_cast<ViStatus>(0xBFFA0010u);
constexpr ViStatus kNotInitialized = static_cast<ViStatus>(0xBFFA001Du);
constexpr ViStatus kChannelNotEnabled = static_cast<ViStatus>(0xBFFA2001u);
constexpr ViStatus kInvalidAcquisitionType = static_cast<ViStatus>(0xBFFA2004u);
constexpr ViStatus kMethodNotSupported = static_cast<ViStatus>(0xBFFA0011u);
constexpr ViStatus kInvalidWaveformArray = static_cast<ViStatus>(0x3FFA2001u);
constexpr ViStatus kPropertyNotSupported = static_cast<ViStatus>(0xBFFA0012u);
// The status ConfigureChanCharacteristics gives on the simulated model of the simulator fixture,
// where that row expects it and nothing sent.
constexpr ViStatus kModelNotSupported = static_cast<ViStatus>(0xBFFA4216u);
// A handle no session has.
constexpr ViSession kNoSession = 0x7FFF0001u;

std::string SimResource(const sim::CScopeSim& sim) {
    return "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
}

// An exact match of a whole logged message, unlike SentTo further down, which matches a part of
// one.
bool Contains(const std::vector<std::string>& log, const std::string& message) {
    for (const std::string& m : log)
        if (m == message)
            return true;
    return false;
}

// Failure text only: each message is followed by " | ", so {"A", "B"} gives "A | B | " and an
// empty log gives "".
std::string Joined(const std::vector<std::string>& log) {
    std::string all;
    for (const std::string& m : log)
        all += m + " | ";
    return all;
}

// ---- null outputs ------------------------------------------------------------------------------

struct NullRow {
    // A label for SCOPED_TRACE; the call passes exactly one null output; text is the parameter
    // name the error message must carry.
    const char* what;
    std::function<ViStatus(ViSession)> call;
    const char* text;
};

// Every output pointer of every export, null in turn with the others given. The selector is
// badly formed: a null output is refused before the selector is looked at.
std::vector<NullRow> NullRows() {
    // Static so the outputs outlive the returned lambdas, and so the lambdas with an empty capture
    // list can still name them.
    static ViInt32 i32;
    static ViReal64 r64, wave[4], wave2[4];
    static ViChar bytes[4];
    // The missing closing bracket makes the selector malformed; if it were parsed first, the
    // status would be kBadSelector rather than kNull. The [=] lambdas copy only this pointer, and
    // the literal it points to has static storage.
    const char* bad = "[Channel1";
    // clang-format off
    return {
        {"IsInvalidWfmElement", [](ViSession vi) { return QvTessarion_IsInvalidWfmElement(vi, 0, nullptr); }, "IsInvalid"},
        {"ReadWaveform ActualPoints", [=](ViSession vi) { return QvTessarion_ReadWaveform(vi, bad, 4, 100, wave, nullptr, &r64, &r64); }, "ActualPoints"},
        {"ReadWaveform InitialX", [=](ViSession vi) { return QvTessarion_ReadWaveform(vi, bad, 4, 100, wave, &i32, nullptr, &r64); }, "InitialX"},
        {"ReadWaveform XIncrement", [=](ViSession vi) { return QvTessarion_ReadWaveform(vi, bad, 4, 100, wave, &i32, &r64, nullptr); }, "XIncrement"},
        {"ReadWaveformMeasurement", [=](ViSession vi) { return QvTessarion_ReadWaveformMeasurement(vi, bad, 2, 100, nullptr); }, "Measurement"},
        {"ReadMinMaxWaveform ActualPoints", [=](ViSession vi) { return QvTessarion_ReadMinMaxWaveform(vi, bad, 4, 100, wave, wave2, nullptr, &r64, &r64); }, "ActualPoints"},
        {"ReadMinMaxWaveform InitialX", [=](ViSession vi) { return QvTessarion_ReadMinMaxWaveform(vi, bad, 4, 100, wave, wave2, &i32, nullptr, &r64); }, "InitialX"},
        {"ReadMinMaxWaveform XIncrement", [=](ViSession vi) { return QvTessarion_ReadMinMaxWaveform(vi, bad, 4, 100, wave, wave2, &i32, &r64, nullptr); }, "XIncrement"},
        {"FetchWaveform ActualPoints", [=](ViSession vi) { return QvTessarion_FetchWaveform(vi, bad, 4, wave, nullptr, &r64, &r64); }, "ActualPoints"},
        {"FetchWaveform InitialX", [=](ViSession vi) { return QvTessarion_FetchWaveform(vi, bad, 4, wave, &i32, nullptr, &r64); }, "InitialX"},
        {"FetchWaveform XIncrement", [=](ViSession vi) { return QvTessarion_FetchWaveform(vi, bad, 4, wave, &i32, &r64, nullptr); }, "XIncrement"},
        {"FetchWaveformMeasurement", [=](ViSession vi) { return QvTessarion_FetchWaveformMeasurement(vi, bad, 2, nullptr); }, "Measurement"},
        {"FetchMinMaxWaveform ActualPoints", [=](ViSession vi) { return QvTessarion_FetchMinMaxWaveform(vi, bad, 4, wave, wave2, nullptr, &r64, &r64); }, "ActualPoints"},
        {"FetchMinMaxWaveform InitialX", [=](ViSession vi) { return QvTessarion_FetchMinMaxWaveform(vi, bad, 4, wave, wave2, &i32, nullptr, &r64); }, "InitialX"},
        {"FetchMinMaxWaveform XIncrement", [=](ViSession vi) { return QvTessarion_FetchMinMaxWaveform(vi, bad, 4, wave, wave2, &i32, &r64, nullptr); }, "XIncrement"},
        {"AcquisitionStatus", [](ViSession vi) { return QvTessarion_AcquisitionStatus(vi, nullptr); }, "Status"},
        {"ReadDigitalWaveform size", [=](ViSession vi) { return QvTessarion_DigitalChannelReadDigitalWaveform(vi, bad, 100, 4, bytes, nullptr, &r64, &r64); }, "pWaveformArrayActualSize"},
        {"ReadDigitalWaveform InitialX", [=](ViSession vi) { return QvTessarion_DigitalChannelReadDigitalWaveform(vi, bad, 100, 4, bytes, &i32, nullptr, &r64); }, "pInitialX"},
        {"ReadDigitalWaveform XIncrement", [=](ViSession vi) { return QvTessarion_DigitalChannelReadDigitalWaveform(vi, bad, 100, 4, bytes, &i32, &r64, nullptr); }, "pXIncrement"},
        {"FetchDigitalWaveform size", [=](ViSession vi) { return QvTessarion_DigitalChannelFetchDigitalWaveform(vi, bad, 4, bytes, nullptr, &r64, &r64); }, "pWaveformArrayActualSize"},
        {"FetchDigitalWaveform InitialX", [=](ViSession vi) { return QvTessarion_DigitalChannelFetchDigitalWaveform(vi, bad, 4, bytes, &i32, nullptr, &r64); }, "pInitialX"},
        {"FetchDigitalWaveform XIncrement", [=](ViSession vi) { return QvTessarion_DigitalChannelFetchDigitalWaveform(vi, bad, 4, bytes, &i32, &r64, nullptr); }, "pXIncrement"},
        {"ReadActivity edges", [](ViSession vi) { return QvTessarion_MultiWaveformMeasurementReadActivity(vi, nullptr, &i32); }, "pEdges"},
        {"ReadActivity levels", [](ViSession vi) { return QvTessarion_MultiWaveformMeasurementReadActivity(vi, &i32, nullptr); }, "pLevels"},
        {"StatusGetRegister", [](ViSession vi) { return QvTessarion_StatusGetRegister(vi, 0, 0, nullptr); }, "RetVal"},
        {"SystemGetState", [](ViSession vi) { return QvTessarion_SystemGetState(vi, 4, bytes, nullptr); }, "pDataActualSize"},
        {"SystemGetScreenBitmap", [](ViSession vi) { return QvTessarion_SystemGetScreenBitmap(vi, 4, bytes, nullptr); }, "pBitmapActualSize"},
        {"SystemRead", [](ViSession vi) { return QvTessarion_SystemRead(vi, 4, bytes, nullptr); }, "ActualSize"},
        {"SystemRead Value", [](ViSession vi) { return QvTessarion_SystemRead(vi, 4, nullptr, &i32); }, "Value"},
        // The attribute shortcuts: the attribute getter's own check.
        {"ActualRecordLength", [](ViSession vi) { return QvTessarion_ActualRecordLength(vi, nullptr); }, "AttributeValue"},
        {"SampleRate", [](ViSession vi) { return QvTessarion_SampleRate(vi, nullptr); }, "AttributeValue"},
        {"AutoProbeSenseValue", [](ViSession vi) { return QvTessarion_AutoProbeSenseValue(vi, "Channel1", nullptr); }, "AttributeValue"},
    };
    // clang-format on
}

// A simulated session on a GPIB resource string is enough, since each row must fail before
// reaching the instrument.
TEST(FunctionExports, ANullOutputIsRefusedFirstWithItsName) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS);
    for (const NullRow& row : NullRows()) {
        SCOPED_TRACE(row.what);
        (void)QvTessarion_ClearError(session.vi());
        EXPECT_EQ(Hex(row.call(session.vi())), Hex(kNull));
        const auto [code, text] = SessionError(session.vi());
        EXPECT_EQ(Hex(code), Hex(kNull));
        // For the row "ReadActivity edges" the expected text is "Parameter pEdges is VI_NULL.".
        EXPECT_EQ(text, std::string("Parameter ") + row.text + " is VI_NULL.");
        // Before the session is looked up, too (the shortcuts look the attribute up first).
        if (std::string(row.text) != "AttributeValue") {
            // Only the status is checked here, since there is no session to read a recorded error
            // from. The shortcut rows are left out because they look the attribute up before
            // checking the pointer.
            EXPECT_EQ(Hex(row.call(kNoSession)), Hex(kNull));
        }
    }
}

// ---- buffers -----------------------------------------------------------------------------------

// A simulated read gives three points of 0 (minimum 0, maximum 1) at x origin and increment 0.
class SimulatedBuffers : public ::testing::Test {
protected:
    // The session is made by the member initializer before SetUp runs, so SetUp only checks that
    // it opened.
    void SetUp() override { ASSERT_EQ(m_session.status(), VI_SUCCESS); }
    ViSession vi() const { return m_session.vi(); }

private:
    Session m_session{"GPIB0::1::INSTR"};
};

TEST_F(SimulatedBuffers, AWaveformFillsTheBufferAndSaysHowManyPointsItHolds) {
    // Larger than the record, exact, one short, empty: what fits is written, the actual size is
    // the number of points written, and a cut is no warning.
    for (const ViInt32 size : {5, 3, 2, 0}) {
        // Each size in turn: 5 is more than the three simulated points, 3 is exact, 2 is one
        // short, and 0 is empty.
        SCOPED_TRACE(size);
        // Cells still holding 9 afterwards show that nothing was written past the points copied.
        ViReal64 wave[6] = {9, 9, 9, 9, 9, 9};
        // The sentinels -1 and 7 prove that the export overwrote every output, including the x
        // origin and increment.
        ViInt32 actual = -1;
        ViReal64 x0 = 7, dx = 7;
        (void)QvTessarion_ClearError(vi());
        EXPECT_EQ(
            Hex(QvTessarion_ReadWaveform(vi(), "Channel1", size, 1000, wave, &actual, &x0, &dx)),
            Hex(VI_SUCCESS));
        // The points expected in the buffer: size 5 gives 3, 3 gives 3, 2 gives 2 and 0 gives 0.
        const int written = std::min(size, 3);
        EXPECT_EQ(actual, written);
        // With size 2, for example, the buffer must read {0, 0, 9, 9, 9, 9}.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(wave[i], i < written ? 0.0 : 9.0) << i;
        EXPECT_EQ(x0, 0.0);
        EXPECT_EQ(dx, 0.0);
        // A record cut short by a small buffer records no error on the session.
        EXPECT_EQ(SessionError(vi()).first, VI_SUCCESS); // nothing recorded
    }
}

// The first call is a Read, which acquires; the second is a Fetch, which uses the record that is
// already there.
TEST_F(SimulatedBuffers, BothArraysOfAMinMaxWaveformFollowTheSameRule) {
    ViReal64 low[3] = {9, 9, 9}, high[3] = {9, 9, 9};
    ViInt32 actual = -1;
    ViReal64 x0 = 7, dx = 7;
    EXPECT_EQ(
        QvTessarion_ReadMinMaxWaveform(vi(), "Channel1", 3, 1000, low, high, &actual, &x0, &dx),
        VI_SUCCESS);
    EXPECT_EQ(actual, 3);
    // The simulated minimum is 0 and the maximum is 1, so the two arrays can be told apart.
    EXPECT_EQ(std::vector<double>(low, low + 3), std::vector<double>(3, 0.0));
    EXPECT_EQ(std::vector<double>(high, high + 3), std::vector<double>(3, 1.0));
    // One point short: both arrays hold the first two points and nothing past them.
    ViReal64 low2[3] = {9, 9, 9}, high2[3] = {9, 9, 9};
    EXPECT_EQ(
        Hex(QvTessarion_FetchMinMaxWaveform(vi(), "Channel1", 2, low2, high2, &actual, &x0, &dx)),
        Hex(VI_SUCCESS));
    EXPECT_EQ(actual, 2);
    // Index 2 keeps its 9 in both arrays, so neither array was written past the size of 2.
    EXPECT_EQ(std::vector<double>(low2, low2 + 3), (std::vector<double>{0.0, 0.0, 9.0}));
    EXPECT_EQ(std::vector<double>(high2, high2 + 3), (std::vector<double>{1.0, 1.0, 9.0}));
}

// A null first array fails with kGeneric, yet the export still writes the x origin and increment
// and leaves the actual size alone.
TEST_F(SimulatedBuffers, ANullBufferIsAnErrorThatStillGivesTheXAxis) {
    ViInt32 actual = -1;
    ViReal64 x0 = 7, dx = 7;
    (void)QvTessarion_ClearError(vi());
    EXPECT_EQ(Hex(QvTessarion_FetchWaveform(vi(), "Channel1", 3, nullptr, &actual, &x0, &dx)),
              Hex(kGeneric));
    // The actual size is left untouched on this failure, unlike the direct-I/O read, which clears
    // it.
    EXPECT_EQ(actual, -1);
    EXPECT_EQ(x0, 0.0);
    EXPECT_EQ(dx, 0.0);
    // The error status is returned, but no error is recorded on the session.
    EXPECT_EQ(SessionError(vi()).first, VI_SUCCESS); // nothing recorded
    // The second array of a min-max form is copied also when the first one failed.
    ViReal64 high[3] = {9, 9, 9};
    // The first array is null and the second is given: the second is filled even though the first
    // copy failed.
    EXPECT_EQ(Hex(QvTessarion_ReadMinMaxWaveform(vi(), "Channel1", 3, 100, nullptr, high, &actual,
                                                 &x0, &dx)),
              Hex(kGeneric));
    // 1.0 is the simulated maximum, so the high array was really written.
    EXPECT_EQ(high[0], 1.0);
}

TEST_F(SimulatedBuffers, TextsFollowTheStringRule) {
    // "Channel1": 9 bytes with the terminator.
    struct Case {
        // The buffer size passed to GetChannelName.
        ViInt32 size;
        // When false, a null buffer is passed instead of name.
        bool buffer;
        // 0 means success; otherwise the return is the size the whole text needs, terminator
        // included (9 for "Channel1").
        ViStatus status;
        // The buffer's expected contents afterwards; not checked when no buffer is passed.
        std::string text;
    };
    // 20 and 9 both fit; 8 holds "Channel" plus its terminator and returns 9; 0 writes nothing and
    // returns 9; a null buffer also returns 9.
    for (const Case& c :
         {Case{20, true, 0, "Channel1"}, Case{9, true, 0, "Channel1"}, Case{8, true, 9, "Channel"},
          Case{0, true, 9, "untouched"}, Case{20, false, 9, ""}}) {
        SCOPED_TRACE(c.size);
        // "untouched" stays visible when a size of 0 writes nothing.
        ViChar name[20] = "untouched";
        EXPECT_EQ(QvTessarion_GetChannelName(vi(), 1, c.size, c.buffer ? name : nullptr), c.status);
        if (c.buffer) {
            EXPECT_EQ(std::string(name), c.text);
        }
    }
    ViChar name[64] = "";
    // A size of 0 with a null buffer returns the needed size; more than 1 means a name of at least
    // one character plus its terminator.
    EXPECT_EQ(QvTessarion_MeasurementFunctionName(vi(), "Channel1", 2, 0, nullptr) > 1, true);
    EXPECT_EQ(QvTessarion_MeasurementFunctionName(vi(), "Channel1", 2, sizeof name, name),
              VI_SUCCESS);
    EXPECT_NE(std::string(name), "");
}

TEST_F(SimulatedBuffers, ABooleanReadsAsOneAndAnyNonZeroBooleanIsTrue) {
    // 7 is neither VI_TRUE nor VI_FALSE, so the check below shows the export writes exactly
    // VI_TRUE, not just any non-zero value.
    ViBoolean invalid = 7;
    EXPECT_EQ(
        QvTessarion_IsInvalidWfmElement(vi(), std::numeric_limits<double>::quiet_NaN(), &invalid),
        VI_SUCCESS);
    EXPECT_EQ(invalid, VI_TRUE);
    // 1.5 is an ordinary value, so it is not an invalid element.
    EXPECT_EQ(QvTessarion_IsInvalidWfmElement(vi(), 1.5, &invalid), VI_SUCCESS);
    EXPECT_EQ(invalid, VI_FALSE);
}

// ---- direct I/O --------------------------------------------------------------------------------

TEST(FunctionExportsDirectIo, IsNotAvailableWhileSimulating) {
    // The same simulated resource as above; direct I/O must refuse it.
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS);
    ViChar text[16] = "untouched";
    ViInt32 actual = -1;
    const ViStatus status = QvTessarion_SystemRead(session.vi(), sizeof text, text, &actual);
    // Only the sign is checked: any error status will do, and the text below identifies which one.
    EXPECT_LT(status, 0);
    // The actual size is cleared even though the read is refused.
    EXPECT_EQ(actual, 0);
    // The text buffer keeps its contents, so nothing was written into it.
    EXPECT_EQ(std::string(text), "untouched");
    EXPECT_NE(SessionError(session.vi()).second.find("Direct I/O not available while Simulating"),
              std::string::npos);
    // The write is refused with the same status as the read.
    EXPECT_EQ(QvTessarion_SystemWrite(session.vi(), "*IDN?"), status);
}

TEST(FunctionExportsDirectIo, ActualSizeIsCheckedAndClearedBeforeAnythingElse) {
    ViChar text[16] = "untouched";
    ViInt32 actual = -1;
    // An unknown session: the registry's status, with the size already cleared.
    EXPECT_LT(QvTessarion_SystemRead(kNoSession, sizeof text, text, &actual), 0);
    // The registry's lookup fails, but the actual size was set to 0 before that lookup happened.
    EXPECT_EQ(actual, 0);
    // No room for one character besides the terminator: nothing can be read.
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS);
    // Size 1 holds only the terminator; 0 and -1 hold nothing. Each is refused with kInvalid
    // before any read.
    for (const ViInt32 size : {1, 0, -1}) {
        actual = -1;
        EXPECT_EQ(Hex(QvTessarion_SystemRead(session.vi(), size, text, &actual)), Hex(kInvalid));
        EXPECT_EQ(actual, 0);
        // For size -1 the text is "Invalid value (-1) for function QvTessarion_SystemRead,
        // parameter Size.".
        EXPECT_EQ(SessionError(session.vi()).second,
                  "Invalid value (" + std::to_string(size) +
                      ") for function QvTessarion_SystemRead, parameter Size.");
    }
    // None of the three refused sizes wrote into text.
    EXPECT_EQ(std::string(text), "untouched");
}

class FunctionExportsOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator starts before the session is built, because the resource string is made
        // from its port.
        m_sim.Start();
        m_session = std::make_unique<Session>(SimResource(m_sim), "");
        // When opening fails, the assertion prints the thread's recorded error text.
        ASSERT_EQ(m_session->status(), VI_SUCCESS) << testing::ThreadError().second;
        // Drops what the driver sent while opening, so each test sees only its own commands.
        m_sim.ClearLog();
    }
    ViSession vi() const { return m_session->vi(); }
    // The text recorded for the session's last error, used in assertion messages.
    std::string Error() const { return SessionError(vi()).second; }
    // What the driver sent since the last call: the fence is the query sent now through direct
    // I/O on the session's own connection, whose reply proves everything before it logged.
    std::vector<std::string> Sent() {
        return SentBeforeFence(m_sim, [this] {
            ViChar reply[256];
            ViInt32 actual = 0;
            // The && runs the read only if the write succeeded; the fence counts as answered only
            // when both calls succeed.
            const bool answered =
                QvTessarion_SystemWrite(vi(), (std::string(kFenceQuery) + "\n").c_str()) ==
                    VI_SUCCESS &&
                QvTessarion_SystemRead(vi(), sizeof reply, reply, &actual) == VI_SUCCESS;
            return answered ? S_OK : E_FAIL;
        });
    }

    // The simulated model used by every test of this fixture; each row of SocketRows relies on its
    // channels and features.
    sim::CScopeSim m_sim{{.model = "QTZ01004D"}};
    // Held by pointer so it can be created in SetUp, after the simulator has started.
    std::unique_ptr<Session> m_session;
};

// Reads of a small buffer take only what fits with the terminator, so no character is lost:
// the rest of the reply stays for the next read.
TEST_F(FunctionExportsOnSimulator, DirectIoReadsWhatFitsAndLosesNothing) {
    // The simulator's full identity reply, trailing newline included, built from its constants.
    const std::string idn = std::string(sim::kManufacturer) + "," + std::string("QTZ01004D") + "," +
                            std::string(sim::kDefaultSerial) + "," +
                            std::string(sim::kDefaultFirmware) + "\n";
    ASSERT_EQ(QvTessarion_SystemWrite(vi(), "*IDN?\n"), VI_SUCCESS) << Error();
    // Ten bytes hold nine characters plus the terminator.
    ViChar text[10];
    ViInt32 actual = -1;
    ASSERT_EQ(QvTessarion_SystemRead(vi(), sizeof text, text, &actual), VI_SUCCESS) << Error();
    // Nine characters were taken; the rest of the reply stays for the next read.
    EXPECT_EQ(actual, 9);
    EXPECT_EQ(std::string(text), idn.substr(0, 9));
    ViChar rest[128];
    ASSERT_EQ(QvTessarion_SystemRead(vi(), sizeof rest, rest, &actual), VI_SUCCESS) << Error();
    // Concatenating the two reads gives back the whole reply, so no character was dropped at the
    // cut.
    EXPECT_EQ(std::string(text) + rest, idn);
    EXPECT_EQ(actual, static_cast<ViInt32>(idn.size() - 9));
    // Only the query was sent: the second read took the held-back rest of the reply without
    // sending anything.
    EXPECT_EQ(m_sim.Log(), std::vector<std::string>{"*IDN?"});
}

// Direct I/O holds the driver's call lock, the one the driver's calls hold, while it reads: a call
// another thread makes meanwhile waits for the read to end, so that it never runs inside the
// transfer. A call that sends nothing shows it (a query would wait all the same, for the I/O
// session that the read holds); a query after it gets its own reply. The simulator holds its
// replies back; a message that reached it meanwhile would interrupt the held reply. The call
// starts once the read holds the lock: a read that does not take it fails here, whatever the
// timing.
TEST_F(FunctionExportsOnSimulator, ACallWaitsWhileDirectIoReads) {
    using Clock = std::chrono::steady_clock;
    // The reply delay is long enough that the read is certain to hold the lock while the main
    // thread polls it.
    constexpr auto kHeld = std::chrono::milliseconds(500);
    CComPtr<IUnknown> object;
    // Gets the driver object behind the session, then its call lock, which is the same recursive
    // mutex that direct I/O and the driver's calls take.
    ASSERT_EQ(IviCGetDriver(vi(), &object.p), VI_SUCCESS);
    CComPtr<IDriverCallLock> callLock;
    ASSERT_EQ(object.QueryInterface(&callLock), S_OK);
    std::recursive_mutex& lock = callLock->CallLock();

    // From here on, every reply is held back by kHeld.
    m_sim.SetFaults({.replyDelay = kHeld});
    std::mutex gate;
    std::condition_variable opened;
    bool go = false;
    // Atomic because the main thread polls it while the reader sets it.
    std::atomic<bool> readDone = false;
    ViChar reply[256] = "";
    ViInt32 actual = 0;
    // -1 stays if the reader never ran its read.
    ViStatus read = -1;
    std::thread reader([&] {
        {
            std::unique_lock hold(gate);
            // The reader waits for the gate, so it reads only after the query below has been
            // written.
            opened.wait(hold, [&] { return go; });
        }
        // Blocks for about kHeld waiting for the held reply; during that time it should hold the
        // call lock.
        read = QvTessarion_SystemRead(vi(), sizeof reply, reply, &actual);
        readDone = true;
    });
    // The reader waits at the gate, so that it reads straight after the query is written, long
    // before the held reply comes.
    const Clock::time_point written = Clock::now();
    const ViStatus write = QvTessarion_SystemWrite(vi(), "*IDN?\n");
    {
        std::lock_guard hold(gate);
        go = true;
    }
    opened.notify_one();
    bool held = false;
    // Polls until the reader holds the lock. try_lock from this thread fails only while another
    // thread owns the recursive mutex; when it succeeds, the lock is released at once so the
    // reader can take it. The loop also stops if the write failed or the read already ended.
    while (write == VI_SUCCESS && !held && !readDone) {
        if (lock.try_lock()) {
            lock.unlock();
            std::this_thread::yield();
        } else {
            held = true;
        }
    }
    // Starts as VI_TRUE, so the VI_FALSE expected later proves the call ran and answered.
    ViBoolean simulate = VI_TRUE;
    // An attribute read that sends nothing; it must wait for the reader to release the lock. If
    // the lock was never seen held, VI_ERROR_INV_OBJECT makes the later check of called fail.
    const ViStatus called =
        held ? QvTessarion_GetAttributeViBoolean(vi(), "", QVTESSARION_ATTR_SIMULATE, &simulate)
             : VI_ERROR_INV_OBJECT;
    // The reply is sent no earlier than its hold after the write, and the read ends after it.
    const bool waited = Clock::now() - written >= kHeld;
    // Clears the delay so the next query is answered at once.
    m_sim.SetFaults({}); // the query's own reply comes at once
    ViInt32 value = -1;
    // Sent only after the read ended, so its reply cannot be mixed with the held one.
    const ViStatus queried = QvTessarion_StatusGetRegister(vi(), 1, 2, &value); // "*ESE?"
    // Joined before any ASSERT, so an early return cannot leave the thread using this function's
    // locals.
    reader.join();
    ASSERT_EQ(write, VI_SUCCESS) << Error();
    ASSERT_TRUE(held) << "the direct read never held the driver's call lock";
    EXPECT_EQ(called, VI_SUCCESS) << Error();
    EXPECT_EQ(simulate, VI_FALSE);
    // If the attribute call had not waited for the lock, it would have returned before kHeld had
    // passed since the write.
    EXPECT_TRUE(waited) << "a call ran while the direct read held the driver's call lock";
    EXPECT_EQ(read, VI_SUCCESS);
    EXPECT_EQ(std::string(reply).rfind(std::string(sim::kManufacturer), 0), 0u) << reply;
    EXPECT_EQ(queried, VI_SUCCESS) << Error();
    EXPECT_EQ(value, 0);
    // Exactly two messages: the attribute call sent nothing, and nothing came in while the read
    // was held.
    EXPECT_EQ(m_sim.Log(), (std::vector<std::string>{"*IDN?", "*ESE?"}));
}

// ---- every export against the simulator, with the commands it sent ----------------------------

struct SocketRow {
    // A label for SCOPED_TRACE.
    const char* what;
    std::function<ViStatus(ViSession)> call;
    // The exact status the export must return on the simulated model.
    ViStatus status;
    std::vector<std::string> commands; // sent in this order (others may come between)
};

// The pattern logic of the simulated model (four analog channels and sixteen digital ones, no
// external input): every input don't care, and the digital channels in their two commands.
constexpr const char* kClearLogic =
    ":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT;LOG (@0:15),DONT";
// The eight digital don't-care terms are split into two commands; the second covers the next eight
// channels.
constexpr const char* kDigitalDontCare0 =
    ":TRIG:ADV:PATT:LOG DIG0,DONT;LOG DIG1,DONT;LOG DIG2,DONT;LOG DIG3,DONT;LOG DIG4,DONT;"
    "LOG DIG5,DONT;LOG DIG6,DONT;LOG DIG7,DONT";
constexpr const char* kDigitalDontCare8 =
    ":TRIG:ADV:PATT:LOG DIG8,DONT;LOG DIG9,DONT;LOG DIG10,DONT;LOG DIG11,DONT;LOG DIG12,DONT;"
    "LOG DIG13,DONT;LOG DIG14,DONT;LOG DIG15,DONT";

std::vector<SocketRow> SocketRows() {
    // Static for the same reason as in NullRows: the lambdas with an empty capture list need
    // outputs that outlive them.
    static ViInt32 i32;
    static ViReal64 r64, wave[8], wave2[8];
    static ViChar bytes[64], text[64];
    static ViBoolean b;
    // clang-format off
    return {
        {"AutoSetup", [](ViSession vi) { return QvTessarion_AutoSetup(vi); }, 0, {"AUT", "*OPC?"}},
        {"ConfigureAcquisitionRecord", [](ViSession vi) { return QvTessarion_ConfigureAcquisitionRecord(vi, 1e-3, 1000, -1e-4); }, 0, {"TIM:REF LEFT;RANG 0.001;POS -0.0001", ":ACQ:POIN 1000;SRAT 1000000"}},
        {"ConfigureTrigger", [](ViSession vi) { return QvTessarion_ConfigureTrigger(vi, 1, 1e-6); }, 0, {":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0", ":TRIG:EDGE:SLOP POS", "TRIG:HOLD 1e-006"}},
        {"ConfigureEdgeTriggerSource", [](ViSession vi) { return QvTessarion_ConfigureEdgeTriggerSource(vi, "Channel2", 0.25, 0); }, 0, {":TRIG:EDGE:SOUR CHAN2", ":TRIG:LEV CHAN2,0.25", "TRIG:EDGE:SLOP NEG"}},
        {"ConfigureGlitchTriggerSource", [](ViSession vi) { return QvTessarion_ConfigureGlitchTriggerSource(vi, "Channel1", 0.1, 1e-6, 1, 1); }, 0, {":TRIG:ADV:VIOL:PWID:SOUR CHAN1", ":TRIG:LEV CHAN1,0.1", "TRIG:ADV:VIOL:PWID:WIDT 1e-006", "TRIG:ADV:VIOL:PWID:POL POS", "TRIG:ADV:VIOL:PWID:DIR LTH"}},
        {"ConfigureRuntTriggerSource", [](ViSession vi) { return QvTessarion_ConfigureRuntTriggerSource(vi, "Channel1", 0.1, 0.5, 1); }, kMethodNotSupported, {}},
        {"ConfigureTVTriggerSource", [](ViSession vi) { return QvTessarion_ConfigureTVTriggerSource(vi, "Channel1", 1, 5, 1); }, 0, {":TRIG:ADV:TV:STV:SOUR CHAN1", ":TRIG:LEV CHAN1,0.1", "TRIG:ADV:TV:STV:SPOL POS", "TRIG:ADV:TV:MODE L525"}},
        {"ConfigureTVTriggerSource refuses an event", [](ViSession vi) { return QvTessarion_ConfigureTVTriggerSource(vi, "Channel1", 1, 1, 1); }, kInvalid, {}},
        {"ConfigureWidthTriggerSource", [](ViSession vi) { return QvTessarion_ConfigureWidthTriggerSource(vi, "Channel1", 0.1, 1e-6, 2e-6, 1, 1); }, 0, {":TRIG:LEV CHAN1,0.1", kClearLogic, ":TRIG:ADV:PATT:LOG CHAN1,HIGH", ":TRIG:ADV:PATT:COND RANG,1e-006,2e-006", ":TRIG:ADV:PATT:COND RANG,1e-006,2e-006", kClearLogic, ":TRIG:ADV:PATT:LOG CHAN1,HIGH"}},
        {"GetChannelName", [](ViSession vi) { return QvTessarion_GetChannelName(vi, 2, sizeof text, text); }, 0, {}},
        {"ConfigureChannel", [](ViSession vi) { return QvTessarion_ConfigureChannel(vi, "Channel2", 4.0, 0.5, 1, 10.0, 2); }, 0, {"CHAN2:PROB 10", "CHAN2:RANG 4", "CHAN2:OFFS 0.5", "CHAN2:INP DC", "CHAN2:DISP 1"}},
        {"ConfigureChanCharacteristics", [](ViSession vi) { return QvTessarion_ConfigureChanCharacteristics(vi, "Channel2", 50.0, 20e6); }, kModelNotSupported, {}},
        {"ConfigureRefLevels", [](ViSession vi) { return QvTessarion_ConfigureRefLevels(vi, 10, 50, 90); }, 0, {":MEAS:DEF THR,PERC,90,50,10"}},
        {"ReadWaveform", [](ViSession vi) { return QvTessarion_ReadWaveform(vi, "Channel1", 8, 2000, wave, &i32, &r64, &r64); }, 0, {":DIG", "*OPC?", ":WAV:SOUR CHAN1", ":WAV:DATA?"}},
        {"ReadWaveformMeasurement", [](ViSession vi) { return QvTessarion_ReadWaveformMeasurement(vi, "Channel1", 5, 2000, &r64); }, 0, {":DIG", "*OPC?", ":MEAS:VPP?"}},
        {"ReadMinMaxWaveform", [](ViSession vi) { return QvTessarion_ReadMinMaxWaveform(vi, "Channel1", 8, 2000, wave, wave2, &i32, &r64, &r64); }, kInvalidAcquisitionType, {":DIG", "*OPC?", ":WAV:SOUR CHAN1", ":WAV:TYPE?"}},
        {"FetchWaveform", [](ViSession vi) { return QvTessarion_FetchWaveform(vi, "Channel1", 8, wave, &i32, &r64, &r64); }, 0, {":WAV:SOUR CHAN1", ":WAV:DATA?"}},
        {"FetchWaveformMeasurement", [](ViSession vi) { return QvTessarion_FetchWaveformMeasurement(vi, "Channel1", 5, &r64); }, 0, {":MEAS:VPP?"}},
        {"FetchMinMaxWaveform", [](ViSession vi) { return QvTessarion_FetchMinMaxWaveform(vi, "Channel1", 8, wave, wave2, &i32, &r64, &r64); }, kInvalidAcquisitionType, {":WAV:SOUR CHAN1", ":WAV:TYPE?"}},
        {"Abort", [](ViSession vi) { return QvTessarion_Abort(vi); }, 0, {"STOP"}},
        {"InitiateAcquisition", [](ViSession vi) { return QvTessarion_InitiateAcquisition(vi); }, 0, {":TRIG:SWE SING", ":RUN"}},
        {"AcquisitionStatus", [](ViSession vi) { return QvTessarion_AcquisitionStatus(vi, &i32); }, 0, {":TER?"}},
        {"IsInvalidWfmElement", [](ViSession vi) { return QvTessarion_IsInvalidWfmElement(vi, 1.0, &b); }, 0, {}},
        {"GetDigitalChannelName", [](ViSession vi) { return QvTessarion_GetDigitalChannelName(vi, 1, sizeof text, text); }, 0, {}},
        {"GetMeasurementName", [](ViSession vi) { return QvTessarion_GetMeasurementName(vi, 1, sizeof text, text); }, 0, {}},
        {"ChannelClearProtection", [](ViSession vi) { return QvTessarion_ChannelClearProtection(vi, "Channel1"); }, 0, {"CHAN1:PROT:CLE"}},
        {"TriggerStateConfigure", [](ViSession vi) { return QvTessarion_TriggerStateConfigure(vi, "Channel1", 0.5, 0, 1, 3, 0, 0); }, 0, {":TRIG:ADV:STAT:CLOC CHAN1", ":TRIG:LEV CHAN1,0.5", "TRIG:ADV:STAT:SLOP NEG", ":TRIG:ADV:STAT:LOG CHAN2,LOW;LOG CHAN3,DONT;LOG CHAN4,DONT", kDigitalDontCare0, kDigitalDontCare8}},
        {"TriggerPatternConfigure", [](ViSession vi) { return QvTessarion_TriggerPatternConfigure(vi, 1, 3, 0, 0, 0); }, 0, {"TRIG:ADV:PATT:COND ENT", "*OPC?", ":TRIG:ADV:PATT:LOG CHAN1,HIGH;LOG CHAN2,LOW;LOG CHAN3,DONT;LOG CHAN4,DONT", "*OPC?", kDigitalDontCare0, kDigitalDontCare8}},
        {"MeasurementFunctionName", [](ViSession vi) { return QvTessarion_MeasurementFunctionName(vi, "Channel1", 2, sizeof text, text); }, 0, {}},
        {"ReadDigitalWaveform", [](ViSession vi) { return QvTessarion_DigitalChannelReadDigitalWaveform(vi, "UserDigitalChannel0", 2000, sizeof bytes, bytes, &i32, &r64, &r64); }, kChannelNotEnabled, {":DIG", "*OPC?", ":POD1:DISP?"}},
        {"FetchDigitalWaveform", [](ViSession vi) { return QvTessarion_DigitalChannelFetchDigitalWaveform(vi, "UserDigitalChannel0", sizeof bytes, bytes, &i32, &r64, &r64); }, kChannelNotEnabled, {":POD1:DISP?"}},
        {"DisplayErase", [](ViSession vi) { return QvTessarion_DisplayErase(vi); }, 0, {"CDIS"}},
        {"DisplayConfigure", [](ViSession vi) { return QvTessarion_DisplayConfigure(vi, 0.5); }, 0, {"DISP:PERS 0.5"}},
        {"MultiWaveformMeasurementResetActivity", [](ViSession vi) { return QvTessarion_MultiWaveformMeasurementResetActivity(vi); }, 0, {"SERV:ACT"}},
        {"MultiWaveformMeasurementReadActivity", [](ViSession vi) { return QvTessarion_MultiWaveformMeasurementReadActivity(vi, &i32, &i32); }, 0, {"SERV:ACT?"}},
        {"MultiWaveformMeasurementConfigureDelay", [](ViSession vi) { return QvTessarion_MultiWaveformMeasurementConfigureDelay(vi, "Channel2", 0, 1, 1, 2); }, 0, {":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD"}},
        {"StatusPreset", [](ViSession vi) { return QvTessarion_StatusPreset(vi); }, 0, {"*CLS;:OPEE 31", ":OVLE 0"}},
        {"StatusConfigureServiceRequest", [](ViSession vi) { return QvTessarion_StatusConfigureServiceRequest(vi, 1); }, 0, {"*CLS; *SRE 16; *ESE 0; :OPEE 0; :OVLE 0"}},
        {"StatusClear", [](ViSession vi) { return QvTessarion_StatusClear(vi); }, 0, {"*CLS"}},
        {"StatusGetRegister", [](ViSession vi) { return QvTessarion_StatusGetRegister(vi, 1, 2, &i32); }, 0, {"*ESE?"}},
        {"StatusSetRegister", [](ViSession vi) { return QvTessarion_StatusSetRegister(vi, 1, 2, 36); }, 0, {"*ESE 36"}},
        {"SystemWaitForOperationComplete", [](ViSession vi) { return QvTessarion_SystemWaitForOperationComplete(vi, 1000); }, 0, {"*OPC?"}},
        {"SystemSaveState", [](ViSession vi) { return QvTessarion_SystemSaveState(vi, "3"); }, 0, {"*SAV 3"}},
        {"SystemRecallState", [](ViSession vi) { return QvTessarion_SystemRecallState(vi, "3"); }, 0, {"*RCL 3"}},
        {"SystemGetState", [](ViSession vi) { return QvTessarion_SystemGetState(vi, sizeof bytes, bytes, &i32); }, 0, {"*LRN?"}},
        {"SystemPutState", [](ViSession vi) { return QvTessarion_SystemPutState(vi, 4, bytes); }, 0, {":SYS"}},
        {"SystemGetScreenBitmap", [](ViSession vi) { return QvTessarion_SystemGetScreenBitmap(vi, sizeof bytes, bytes, &i32); }, 0, {"DISP:DATA? BMP,SCR,ON,NORM"}},
        {"SystemEnableLocalControls", [](ViSession vi) { return QvTessarion_SystemEnableLocalControls(vi); }, 0, {}},
        {"ConfigureAcquisitionType", [](ViSession vi) { return QvTessarion_ConfigureAcquisitionType(vi, 1); }, 0, {"ACQ:MODE PDET"}},
        {"ConfigureInterpolation", [](ViSession vi) { return QvTessarion_ConfigureInterpolation(vi, 2); }, 0, {"ACQ:INT ON"}},
        {"ConfigureInitiateContinuous", [](ViSession vi) { return QvTessarion_ConfigureInitiateContinuous(vi, 2); }, 0, {"TRIG:SWE TRIG", ":RUN"}},
        {"ConfigureNumAverages", [](ViSession vi) { return QvTessarion_ConfigureNumAverages(vi, 16); }, 0, {"ACQ:COUN 16"}},
        {"ConfigureNumEnvelopes", [](ViSession vi) { return QvTessarion_ConfigureNumEnvelopes(vi, 4); }, kPropertyNotSupported, {}},
        {"ConfigureTriggerCoupling", [](ViSession vi) { return QvTessarion_ConfigureTriggerCoupling(vi, 1); }, 0, {":TRIG:EDGE:COUP DC;:TRIG:HYST NORM"}},
        {"ConfigureTVTriggerLineNumber", [](ViSession vi) { return QvTessarion_ConfigureTVTriggerLineNumber(vi, 10); }, 0, {":TRIG:ADV:TV:STV:FIEL 1;:TRIG:ADV:TV:STV:LINE 10"}},
        {"ConfigureAcLineTriggerSlope", [](ViSession vi) { return QvTessarion_ConfigureAcLineTriggerSlope(vi, 1); }, kPropertyNotSupported, {}},
        {"ConfigureTriggerModifier", [](ViSession vi) { return QvTessarion_ConfigureTriggerModifier(vi, 2); }, 0, {"TRIG:SWE AUTO"}},
        {"ActualRecordLength", [](ViSession vi) { return QvTessarion_ActualRecordLength(vi, &i32); }, 0, {"WAV:POIN?"}},
        {"SampleRate", [](ViSession vi) { return QvTessarion_SampleRate(vi, &r64); }, 0, {"WAV:XINC?"}},
        {"AutoProbeSenseValue", [](ViSession vi) { return QvTessarion_AutoProbeSenseValue(vi, "Channel1", &r64); }, 0, {"CHAN1:PROB?"}},
    };
    // clang-format on
}

// Every export once, on a mixed-signal model with every feature the rows need: its status and
// the commands it sent, in order (the driver's queries between them are not listed). A row that
// lists no command sends nothing, its refusals included.
TEST_F(FunctionExportsOnSimulator, EveryExportSendsItsCommands) {
    for (const SocketRow& row : SocketRows()) {
        SCOPED_TRACE(row.what);
        const ViStatus status = row.call(vi());
        // Status 0 needs no text. Otherwise the text is read right after the call, before Sent
        // makes further calls on the session.
        const std::string error = status ? Error() : "";
        const std::vector<std::string> log = Sent();
        EXPECT_EQ(Hex(status), Hex(row.status)) << error;
        // A row with no commands must leave the log empty, so its refusal sent nothing.
        if (row.commands.empty()) {
            EXPECT_EQ(log, std::vector<std::string>{}) << Joined(log);
            continue;
        }
        // Each command is searched for from where the previous one was found, so the order is
        // checked while other messages may sit between. Once one is missing, the search is at the
        // end and every later command is reported as well.
        auto next = log.begin();
        for (const std::string& command : row.commands) {
            next = std::find(next, log.end(), command);
            EXPECT_NE(next, log.end()) << command << " not sent in order: " << Joined(log);
        }
    }
}

// A byte result at its edges: with room to spare, with no room, and one byte short. What fits
// is written, the actual size is the number of bytes written, and a cut is no warning.
TEST_F(FunctionExportsOnSimulator, AByteResultFillsTheBufferAndSaysHowManyBytesItHolds) {
    // Each byte-returning export, paired with the first bytes its whole result must start with.
    const struct {
        const char* what;
        ViStatus (*get)(ViSession, ViInt32, ViChar[], ViInt32*);
        std::string start; // of the whole
    } results[] = {{"screen image", QvTessarion_SystemGetScreenBitmap, "BM"},
                   {"state", QvTessarion_SystemGetState, ":"}};
    for (const auto& r : results) {
        SCOPED_TRACE(r.what);
        // 4 MiB (1 << 22 bytes) of 'x' is taken to hold the whole result; the byte right after it
        // must still be 'x'.
        std::vector<ViChar> roomy(1 << 22, 'x');
        ViInt32 whole = -1;
        ASSERT_EQ(Hex(r.get(vi(), static_cast<ViInt32>(roomy.size()), roomy.data(), &whole)),
                  Hex(VI_SUCCESS))
            << Error();
        // More than two bytes, so both the prefix check and the one-short case below have
        // something to compare.
        ASSERT_GT(whole, 2);
        ASSERT_LT(static_cast<std::size_t>(whole), roomy.size());
        EXPECT_EQ(std::string(roomy.data(), r.start.size()), r.start);
        // Nothing was written past the reported size.
        EXPECT_EQ(roomy[static_cast<std::size_t>(whole)], 'x');

        ViChar none[1] = {'x'};
        ViInt32 actual = -1;
        // A size of 0 succeeds, reports 0 bytes, and leaves the one-byte buffer untouched.
        EXPECT_EQ(Hex(r.get(vi(), 0, none, &actual)), Hex(VI_SUCCESS));
        EXPECT_EQ(actual, 0);
        EXPECT_EQ(none[0], 'x');

        (void)QvTessarion_ClearError(vi());
        // The vector holds whole bytes but whole - 1 is passed: with whole = 1000, 999 bytes are
        // written and the last byte stays 'x'.
        std::vector<ViChar> shorter(static_cast<std::size_t>(whole), 'x');
        EXPECT_EQ(Hex(r.get(vi(), whole - 1, shorter.data(), &actual)), Hex(VI_SUCCESS));
        EXPECT_EQ(actual, whole - 1);
        // The shortened copy must equal the start of the first result, so this assumes the
        // instrument answers the same both times.
        EXPECT_TRUE(std::equal(shorter.begin(), shorter.end() - 1, roomy.begin()));
        EXPECT_EQ(shorter.back(), 'x');
        EXPECT_EQ(SessionError(vi()).first, VI_SUCCESS); // nothing recorded
    }
}

// Every size of every array export, negative: refused before the session's driver is reached
// (an unknown session gives the same refusal), nothing sent, no output written, and the text
// names the export and the parameter.
TEST_F(FunctionExportsOnSimulator, ANegativeArraySizeIsRefusedBeforeAnythingIsSent) {
    // The name and parameter that must appear in the error text, a negative size, and a call that
    // forwards the size and the actual-size pointer.
    struct Row {
        const char* function;
        const char* parameter;
        ViInt32 size;
        std::function<ViStatus(ViSession, ViInt32, ViInt32*)> call;
    };
    static ViReal64 r64, wave[4], wave2[4];
    static ViChar bytes[4];
    // clang-format off
    const Row rows[] = {
        {"QvTessarion_ReadWaveform", "WaveformSize", -100, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_ReadWaveform(vi, "Channel1", n, 2000, wave, actual, &r64, &r64); }},
        {"QvTessarion_FetchWaveform", "WaveformSize", -1, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_FetchWaveform(vi, "Channel1", n, wave, actual, &r64, &r64); }},
        {"QvTessarion_ReadMinMaxWaveform", "WaveformSize", -2, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_ReadMinMaxWaveform(vi, "Channel1", n, 2000, wave, wave2, actual, &r64, &r64); }},
        {"QvTessarion_FetchMinMaxWaveform", "WaveformSize", -3, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_FetchMinMaxWaveform(vi, "Channel1", n, wave, wave2, actual, &r64, &r64); }},
        {"QvTessarion_DigitalChannelReadDigitalWaveform", "WaveformArraySize", -4, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_DigitalChannelReadDigitalWaveform(vi, "UserDigitalChannel0", 2000, n, bytes, actual, &r64, &r64); }},
        {"QvTessarion_DigitalChannelFetchDigitalWaveform", "WaveformArraySize", -5, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_DigitalChannelFetchDigitalWaveform(vi, "UserDigitalChannel0", n, bytes, actual, &r64, &r64); }},
        {"QvTessarion_SystemGetState", "DataSize", -1, [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_SystemGetState(vi, n, bytes, actual); }},
        {"QvTessarion_SystemGetScreenBitmap", "BitmapSize", std::numeric_limits<ViInt32>::min(), [](ViSession vi, ViInt32 n, ViInt32* actual) { return QvTessarion_SystemGetScreenBitmap(vi, n, bytes, actual); }},
        {"QvTessarion_SystemPutState", "DataSize", -6, [](ViSession vi, ViInt32 n, ViInt32*) { return QvTessarion_SystemPutState(vi, n, bytes); }},
    };
    // clang-format on
    (void)Sent();
    // Sent() before this loop drains the log, so each Sent() inside it holds only what that row
    // sent.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        // -7 must survive: a refused size leaves the actual-size output unwritten.
        ViInt32 actual = -7;
        EXPECT_EQ(Hex(row.call(vi(), row.size, &actual)), Hex(kInvalid));
        EXPECT_EQ(actual, -7);
        EXPECT_EQ(Sent(), std::vector<std::string>{});
        // For ReadWaveform with -100 this is "Invalid value (-100) for function
        // QvTessarion_ReadWaveform, parameter WaveformSize."; the bitmap row's most negative
        // ViInt32 prints as -2147483648.
        const std::string text = "Invalid value (" + std::to_string(row.size) + ") for function " +
                                 row.function + ", parameter " + row.parameter + ".";
        EXPECT_EQ(SessionError(vi()), std::make_pair(kInvalid, text));
        // An unknown session gives the same refusal, because the size is checked before the
        // session is looked up.
        EXPECT_EQ(Hex(row.call(kNoSession, row.size, &actual)), Hex(kInvalid));
    }
}

// ---- selectors --------------------------------------------------------------------------------

bool SentTo(const std::vector<std::string>& log, const std::string& channel) {
    // A match on any part of a message, so "CHAN2" is found in "CHAN2:RANG 4".
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& m) { return m.find(channel) != std::string::npos; });
}

TEST_F(FunctionExportsOnSimulator, ConfigureGoesToEveryChannelInOrderAndStopsAtAFailure) {
    // A range selector configures both channels.
    ASSERT_EQ(QvTessarion_ConfigureChannel(vi(), "Channel1-Channel2", 2.0, 0, 1, 1, VI_TRUE),
              VI_SUCCESS)
        << Error();
    std::vector<std::string> log = Sent();
    // Each channel's last configure command; the first channel's must come before the second's.
    const auto first = std::find(log.begin(), log.end(), "CHAN1:DISP 1");
    const auto second = std::find(log.begin(), log.end(), "CHAN2:DISP 1");
    EXPECT_TRUE(first != log.end() && second != log.end() && first < second) << Joined(log);
    // A coupling the first channel refuses: the second keeps its settings.
    EXPECT_LT(QvTessarion_ConfigureChannel(vi(), "Channel1,Channel2", 2.0, 0, 99, 1, VI_TRUE), 0);
    log = Sent();
    // No command mentions CHAN2, so the second channel's settings were never sent.
    EXPECT_FALSE(SentTo(log, "CHAN2")) << Joined(log);
    EXPECT_EQ(QvTessarion_ChannelClearProtection(vi(), "Channel2-Channel3"), VI_SUCCESS);
    // A range over a command-only export gives exactly one command per channel, in order.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"CHAN2:PROT:CLE", "CHAN3:PROT:CLE"}));
}

// The export scales the record straight into the caller's buffer, as much of it as the buffer
// holds. The values are those of the COM fetch, bit for bit, NaN for the samples the
// instrument did not acquire (one equivalent-time pass fills one in four), and the status is
// the COM fetch's: its warning for such samples stays, also when they are all past the buffer.
TEST_F(FunctionExportsOnSimulator, AWaveformInTheCallersBufferIsTheComFetchBitForBit) {
    ViChar reply[64];
    ViInt32 got = 0;
    // Sets equivalent-time acquisition, stops, clears the display and digitizes. The read of the
    // *OPC? reply waits until the record exists before the COM side fetches it.
    ASSERT_EQ(QvTessarion_SystemWrite(vi(), ":ACQ:MODE ETIM;:STOP;:CDIS;:DIG;*OPC?\n"), VI_SUCCESS);
    ASSERT_EQ(QvTessarion_SystemRead(vi(), sizeof reply, reply, &got), VI_SUCCESS);

    CComPtr<IUnknown> driver;
    CComPtr<IIviScopeMeasurements> measurements;
    CComPtr<IIviScopeMeasurement> channel;
    // The COM path to the same record: the measurement collection of the driver object behind the
    // session, then its Channel1 item.
    ASSERT_EQ(IviCGetDriver(vi(), &driver.p), VI_SUCCESS);
    ASSERT_EQ(driver->QueryInterface(IIviScopeMeasurements::iid,
                                     reinterpret_cast<void**>(&measurements.p)),
              S_OK);
    ASSERT_EQ(measurements->get_Item(CComBSTR("Channel1"), &channel.p), S_OK);
    SAFEARRAY* array = nullptr;
    double comX0 = 0, comDx = 0;
    // The exact status the COM fetch returns for this record, which has samples that were not
    // acquired.
    ASSERT_EQ(channel->FetchWaveform(&array, &comX0, &comDx), 0x00042001);
    ASSERT_NE(array, nullptr);
    // Copied out before the SAFEARRAY is destroyed.
    const std::vector<double> com(static_cast<const double*>(array->pvData),
                                  static_cast<const double*>(array->pvData) +
                                      array->rgsabound[0].cElements);
    (void)SafeArrayDestroy(std::exchange(array, nullptr));
    const auto points = static_cast<ViInt32>(com.size());
    ASSERT_GT(points, 4);
    // One pass fills one sample in four, so sample 0 was acquired and sample 1 is NaN.
    ASSERT_TRUE(std::isnan(com[1]) && !std::isnan(com[0]));

    // The bytes of the COM record. Comparing bytes makes NaN samples match, which a comparison of
    // doubles never would.
    const std::vector<char> expected(reinterpret_cast<const char*>(com.data()),
                                     reinterpret_cast<const char*>(com.data() + com.size()));
    // Half, one short, exact, twice, and only the first point (which was acquired).
    for (const ViInt32 size : {points / 2, points - 1, points, 2 * points, 1}) {
        SCOPED_TRACE(size);
        const double marker = -12345.0;
        // One cell longer than size and filled with a marker, so the cell just after what was
        // filled can be checked.
        std::vector<ViReal64> wave(static_cast<std::size_t>(size) + 1, marker);
        ViInt32 actual = -1;
        ViReal64 x0 = 0, dx = 0;
        const ViStatus status =
            QvTessarion_FetchWaveform(vi(), "Channel1", size, wave.data(), &actual, &x0, &dx);
        // The warning stays even when every NaN sample falls past the buffer, as with size 1.
        EXPECT_EQ(Hex(status), Hex(kInvalidWaveformArray));
        // A buffer twice the record reports only the record's point count.
        EXPECT_EQ(actual, std::min(size, points));
        EXPECT_EQ(x0, comX0);
        EXPECT_EQ(dx, comDx);
        // Only the cells actually filled are compared; the marker right after them must be
        // unchanged.
        const std::size_t filled = static_cast<std::size_t>(std::min(size, points));
        EXPECT_EQ(std::memcmp(wave.data(), expected.data(), filled * sizeof(double)), 0);
        EXPECT_EQ(wave[filled], marker);
    }
    // A Read's new record in the buffer is the one the COM fetch then finds.
    std::vector<ViReal64> read(static_cast<std::size_t>(points));
    ViInt32 actual = -1;
    ViReal64 x0 = 0, dx = 0;
    // GE, because the read's status may be a non-negative warning rather than exactly VI_SUCCESS.
    EXPECT_GE(
        QvTessarion_ReadWaveform(vi(), "Channel1", points, 5000, read.data(), &actual, &x0, &dx),
        VI_SUCCESS);
    EXPECT_EQ(actual, points);
    // After the export's read, the COM fetch must return the same record, bit for bit.
    ASSERT_GE(channel->FetchWaveform(&array, &comX0, &comDx), S_OK);
    ASSERT_EQ(array->rgsabound[0].cElements, read.size());
    EXPECT_EQ(std::memcmp(read.data(), array->pvData, read.size() * sizeof(double)), 0);
    (void)SafeArrayDestroy(array);
}

TEST_F(FunctionExportsOnSimulator, AReadActsOnTheFirstChannelNamedAndTakesNoRange) {
    ViReal64 wave[4];
    ViInt32 actual = 0;
    ViReal64 x0 = 0, dx = 0;
    ASSERT_EQ(QvTessarion_ConfigureChannel(vi(), "Channel2", 2.0, 0, 1, 1, VI_TRUE), VI_SUCCESS);
    (void)Sent();
    // A list selector: only its first channel, Channel2, is fetched from.
    EXPECT_EQ(QvTessarion_FetchWaveform(vi(), "Channel2,Channel1", 4, wave, &actual, &x0, &dx),
              VI_SUCCESS);
    EXPECT_EQ(actual, 4);
    std::vector<std::string> log = Sent();
    EXPECT_TRUE(Contains(log, ":WAV:SOUR CHAN2")) << Joined(log);
    // No fetch from Channel1 shows that the second name was ignored.
    EXPECT_FALSE(Contains(log, ":WAV:SOUR CHAN1")) << Joined(log);
    // A range, empty brackets, blanks, an unclosed bracket after an empty entry, and an unknown
    // name: every one fails, leaves the actual size at -1 and sends nothing.
    for (const char* selector : {"Channel1-Channel2", "[]", "  ", "Channel1,,[", "Bogus"}) {
        SCOPED_TRACE(selector);
        actual = -1;
        const ViStatus status =
            QvTessarion_ReadWaveform(vi(), selector, 4, 100, wave, &actual, &x0, &dx);
        EXPECT_LT(status, 0);
        // "Bogus" is well-formed but names no channel, so only its failure is checked, not its
        // status or text.
        if (std::string(selector) != "Bogus") {
            EXPECT_EQ(Hex(status), Hex(kBadSelector));
            EXPECT_EQ(Error(), "The repeated capability selector is badly-formed.");
        }
        EXPECT_EQ(actual, -1);
        EXPECT_EQ(Sent(), std::vector<std::string>{});
    }
    // Configure functions refuse a selector that names nothing too.
    EXPECT_EQ(Hex(QvTessarion_ConfigureChannel(vi(), "[]", 2.0, 0, 1, 1, VI_TRUE)),
              Hex(kBadSelector));
    // The refused configure sent nothing either.
    EXPECT_EQ(Sent(), std::vector<std::string>{});
}

} // namespace function_exports_test
} // namespace qv::ivic
