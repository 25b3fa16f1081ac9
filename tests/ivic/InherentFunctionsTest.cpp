// The inherent functions of the C API: each in simulation and against the simulator, with its
// null pointers, closed sessions, string buffers and the session lock; init's arguments; and
// the faults mended on the way (the self-test result saturated, failures of close and of the
// session registration kept where GetError finds them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "IviCTestSupport.h"
#include "ScopeSim.h"
#include "ivic/IviCInherent.h"
#include "ivic/IviCSession.h"
#include "support/MisbehavingServer.h"

namespace qv::ivic {
namespace {

using namespace std::chrono_literals;
using testing::Session;
using testing::SessionError;
using testing::ThreadError;

constexpr ViStatus kNull = static_cast<ViStatus>(0xBFFA0058u);

// The driver checks no interchangeability and records no coercions: those functions answer that
// the feature is not supported, with the driver's text.
constexpr ViStatus kNotSupported = static_cast<ViStatus>(0xBFFA0011u);

// The functions that take only the session, with what each answers and the command each sends
// to an instrument (none for those that only change the driver's state).
struct PlainFunction {
    const char* name;
    ViStatus (*call)(ViSession);
    ViStatus status;
    const char* command;
};
const PlainFunction kPlainFunctions[] = {
    {"InvalidateAllAttributes", QvTessarion_InvalidateAllAttributes, VI_SUCCESS, nullptr},
    {"ClearInterchangeWarnings", QvTessarion_ClearInterchangeWarnings, kNotSupported, nullptr},
    {"ResetInterchangeCheck", QvTessarion_ResetInterchangeCheck, kNotSupported, nullptr},
    {"reset", QvTessarion_reset, VI_SUCCESS, "*RST;*OPC?"},
    {"ResetWithDefaults", QvTessarion_ResetWithDefaults, VI_SUCCESS, "*RST;*OPC?"},
    {"Disable", QvTessarion_Disable, VI_SUCCESS, nullptr},
};

struct StringFunction {
    const char* name;
    ViStatus (*call)(ViSession, ViInt32, ViChar*);
};
const StringFunction kStringFunctions[] = {
    {"GetNextInterchangeWarning", QvTessarion_GetNextInterchangeWarning},
    {"GetNextCoercionRecord", QvTessarion_GetNextCoercionRecord},
};

// A function that answers a status other than success left the driver's description.
void ExpectDescribed(ViSession vi, ViStatus status, const char* name) {
    if (status == VI_SUCCESS)
        return;
    const auto [code, text] = SessionError(vi);
    EXPECT_EQ(code, status);
    EXPECT_NE(text.find(name), std::string::npos) << text;
}

ViSession ClosedHandle() {
    Session session("GPIB0::1::INSTR");
    const ViSession vi = session.vi();
    EXPECT_EQ(session.Close(), VI_SUCCESS);
    return vi;
}

TEST(InherentFunctions, EachInSimulationAndOnAClosedSession) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS) << ThreadError().second;
    const ViSession closed = ClosedHandle();
    for (const PlainFunction& f : kPlainFunctions) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.call(session.vi()), f.status) << SessionError(session.vi()).second;
        ExpectDescribed(session.vi(), f.status, f.name);
        EXPECT_EQ(f.call(closed), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(f.call(0), VI_ERROR_INV_OBJECT);
    }
    for (const StringFunction& f : kStringFunctions) {
        SCOPED_TRACE(f.name);
        ViChar text[8] = "x";
        // A failure writes nothing, whatever the size.
        EXPECT_EQ(f.call(session.vi(), sizeof text, text), kNotSupported);
        ExpectDescribed(session.vi(), kNotSupported, f.name);
        EXPECT_STREQ(text, "x");
        EXPECT_EQ(f.call(session.vi(), 0, nullptr), kNotSupported);
        EXPECT_EQ(f.call(closed, sizeof text, text), VI_ERROR_INV_OBJECT);
    }
    ViChar driverRev[256], instrRev[256], message[256];
    ViInt32 code = 7;
    ViInt16 result = 7;
    EXPECT_EQ(QvTessarion_revision_query(closed, driverRev, instrRev), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(QvTessarion_error_query(closed, &code, message), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(QvTessarion_self_test(closed, &result, message), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(result, 7);

    EXPECT_EQ(QvTessarion_error_query(session.vi(), &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(message, "No error.");
    EXPECT_EQ(QvTessarion_self_test(session.vi(), &result, message), VI_SUCCESS);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(message, "Selftest passed");
}

// Each function sends exactly its commands; those that only change the driver's state, and the
// refusals, send nothing (seen with the fence, so a command still on its way counts).
TEST(InherentFunctions, EachAgainstTheSimulator) {
    using Log = std::vector<std::string>;
    sim::CScopeSim sim;
    sim.Start();
    Session session(testing::Resource(sim), "");
    ASSERT_EQ(session.status(), VI_SUCCESS) << ThreadError().second;
    (void)testing::SentBeforeFence(sim, session.vi());
    for (const PlainFunction& f : kPlainFunctions) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.call(session.vi()), f.status) << SessionError(session.vi()).second;
        ExpectDescribed(session.vi(), f.status, f.name);
        EXPECT_EQ(testing::SentBeforeFence(sim, session.vi()), f.command ? Log{f.command} : Log{});
    }
    for (const StringFunction& f : kStringFunctions) {
        SCOPED_TRACE(f.name);
        ViChar text[8] = "x";
        EXPECT_EQ(f.call(session.vi(), sizeof text, text), kNotSupported);
        ExpectDescribed(session.vi(), kNotSupported, f.name);
        EXPECT_EQ(testing::SentBeforeFence(sim, session.vi()), Log{});
    }
    ViInt32 code = 7;
    ViChar message[256] = "";
    EXPECT_EQ(QvTessarion_error_query(session.vi(), &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testing::SentBeforeFence(sim, session.vi()), Log{"SYST:ERR? STR"});
    ViInt16 result = 7;
    EXPECT_EQ(QvTessarion_self_test(session.vi(), &result, message), VI_SUCCESS);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(message, "Selftest passed");
    EXPECT_EQ(testing::SentBeforeFence(sim, session.vi()), Log{"*TST?"});
    EXPECT_EQ(session.Close(), VI_SUCCESS);
}

TEST(InherentFunctions, NullNumberPointersAreRefusedWithTheirText) {
    Session session("GPIB0::1::INSTR");
    ViChar message[256] = "untouched";
    EXPECT_EQ(QvTessarion_error_query(session.vi(), nullptr, message), kNull);
    EXPECT_EQ(SessionError(session.vi()),
              std::make_pair(kNull, std::string("Parameter ErrorCode is VI_NULL.")));
    EXPECT_EQ(QvTessarion_self_test(session.vi(), nullptr, message), kNull);
    EXPECT_EQ(SessionError(session.vi()),
              std::make_pair(kNull, std::string("Parameter TestResult is VI_NULL.")));
    EXPECT_EQ(QvTessarion_GetError(0, nullptr, 0, nullptr), kNull);
    EXPECT_EQ(ThreadError(), std::make_pair(kNull, std::string("Parameter ErrorCode is VI_NULL.")));
    EXPECT_STREQ(message, "untouched");
    // A null message buffer is not refused: the number is delivered and the size returned.
    ViInt32 code = 7;
    EXPECT_EQ(QvTessarion_error_query(session.vi(), &code, nullptr), 10); // "No error."
    EXPECT_EQ(code, 0);
}

TEST(InherentFunctions, GetErrorAndClearError) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(QvTessarion_error_query(session.vi(), nullptr, nullptr), kNull);
    ViStatus recorded = 0;
    ViChar text[8] = "";
    // The description's buffer follows the string rule.
    EXPECT_EQ(QvTessarion_GetError(session.vi(), &recorded, sizeof text, text), 32);
    EXPECT_EQ(recorded, kNull);
    EXPECT_STREQ(text, "Paramet");
    EXPECT_EQ(QvTessarion_ClearError(session.vi()), VI_SUCCESS);
    EXPECT_EQ(SessionError(session.vi()), std::make_pair(ViStatus{0}, std::string()));
    EXPECT_EQ(QvTessarion_ClearError(ClosedHandle()), VI_ERROR_INV_OBJECT);
}

TEST(InherentFunctions, AFailingCallRecordsTheDriversDescription) {
    sim::CScopeSim sim;
    sim.Start();
    Session session(testing::Resource(sim), "");
    ASSERT_EQ(session.status(), VI_SUCCESS);
    sim.Stop(); // the instrument goes away: the next query fails
    // Not 0: the driver sets its result to 0 when it fails.
    ViInt16 result = 7;
    ViChar message[256] = "untouched";
    const ViStatus status = QvTessarion_self_test(session.vi(), &result, message);
    EXPECT_LT(status, 0);
    EXPECT_EQ(result, 7);
    EXPECT_STREQ(message, "untouched");
    const auto [code, text] = SessionError(session.vi());
    EXPECT_EQ(code, status);
    EXPECT_NE(text.find("connection"), std::string::npos) << text;
}

// A driver whose self-test and error query write their number and then fail.
class CFailingUtilityDriver final : public testing::CTestDriver<IIviDriverUtility> {
public:
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT ResetWithDefaults() override { return E_NOTIMPL; }
    HRESULT Disable() override { return E_NOTIMPL; }
    HRESULT SelfTest(LONG* result, BSTR*) override {
        *result = 1;
        return E_FAIL;
    }
    HRESULT ErrorQuery(LONG* code, BSTR*) override {
        *code = 1;
        return E_FAIL;
    }
    HRESULT LockObject() override { return E_NOTIMPL; }
    HRESULT UnlockObject() override { return E_NOTIMPL; }
};
using FailingUtility = testing::DriverSessionTest<CFailingUtilityDriver>;

// Whatever a failing driver left in the number, the caller's keeps what it held.
TEST_F(FailingUtility, TheCallersNumberIsKept) {
    ViInt32 code = 7;
    ViInt16 result = 7;
    ViChar message[256] = "untouched";
    EXPECT_LT(QvTessarion_error_query(vi, &code, message), 0);
    EXPECT_LT(QvTessarion_self_test(vi, &result, message), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(result, 7);
    EXPECT_STREQ(message, "untouched");
}

TEST(InherentFunctions, ErrorMessageOfAnyStatusWithSessionZero) {
    ViChar message[256] = "";
    EXPECT_EQ(QvTessarion_error_message(0, kNull, message), VI_SUCCESS);
    EXPECT_STREQ(message, "Null pointer passed for method %1, parameter %2.");
    EXPECT_EQ(QvTessarion_error_message(12345, static_cast<ViStatus>(0xBFFA000Cu), message),
              VI_SUCCESS);
    EXPECT_STREQ(message, "");
}

// The instrument's self-test result is 32 bits; the C API's is 16: beyond its range a result
// reads as the nearest end, never as another number (65536 must not read as passed).
TEST(InherentFunctions, SelfTestResultsBeyondSixteenBitsSaturate) {
    const struct {
        const char* reply;
        ViInt16 result;
    } cases[] = {{"65536", 32767}, {"40000", 32767}, {"-70000", -32768}, {"-5", -5}, {"1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        test::MisbehavingServer server(
            test::MisbehavingServer::Link::Tcp,
            {test::Answer({{"*IDN?", "Quorvel Technologies,QTK04004,SN1,1.0\n"},
                           {"*TST?", std::string(c.reply) + "\n"}},
                          "never sent")});
        ASSERT_TRUE(server.Ok());
        Session session(server.Resource(), "");
        ASSERT_EQ(session.status(), VI_SUCCESS) << ThreadError().second;
        ViInt16 result = 0;
        ViChar message[256] = "";
        EXPECT_EQ(QvTessarion_self_test(session.vi(), &result, message), VI_SUCCESS);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(message, "Selftest failed");
    }
}

// IdQuery and Reset reach the driver as true for any non-zero value.
TEST(InherentFunctions, AnyNonZeroBooleanIsTrue) {
    sim::CScopeSim sim({.model = "XYZ123"});
    sim.Start();
    for (ViBoolean idQuery : {ViBoolean{1}, ViBoolean{2}, ViBoolean{0x8000}}) {
        Session session(testing::Resource(sim), "", idQuery);
        EXPECT_LT(session.status(), 0) << idQuery;
        EXPECT_EQ(session.vi(), 0u);
    }
    Session unchecked(testing::Resource(sim), "", VI_FALSE);
    EXPECT_EQ(unchecked.status(), VI_SUCCESS) << ThreadError().second;
    unchecked.Close();
    sim.ClearLog();
    Session reset(testing::Resource(sim), "", VI_FALSE, 2);
    EXPECT_EQ(reset.status(), VI_SUCCESS) << ThreadError().second;
    const std::vector<std::string> sent = testing::SentBeforeFence(sim, reset.vi());
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [](const std::string& m) { return m.rfind("*RST", 0) == 0; }));
}

TEST(InherentFunctions, LockSessionHoldsOtherThreadsBackButNotTheHolder) {
    Session session("GPIB0::1::INSTR");
    ViBoolean has = VI_FALSE;
    ASSERT_EQ(QvTessarion_LockSession(session.vi(), &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    ViChar driverRev[256], instrRev[256];
    // The holder's own calls take the lock again.
    EXPECT_EQ(QvTessarion_revision_query(session.vi(), driverRev, instrRev), VI_SUCCESS);
    auto other = std::async(std::launch::async, [&] {
        return QvTessarion_revision_query(session.vi(), driverRev, instrRev);
    });
    EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(QvTessarion_UnlockSession(session.vi(), &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_FALSE);
    EXPECT_EQ(other.get(), VI_SUCCESS);
    EXPECT_EQ(QvTessarion_UnlockSession(session.vi(), nullptr), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(QvTessarion_LockSession(ClosedHandle(), nullptr), VI_ERROR_INV_OBJECT);
}

// close used to record its failure on the handle it then ended, where nobody could read it.
TEST(InherentFunctions, AFailingCloseEndsTheSessionAndLeavesItsErrorOnTheThread) {
    Session session("GPIB0::1::INSTR");
    const ViSession vi = session.vi();
    {
        CComPtr<IUnknown> object;
        ASSERT_EQ(IviCGetDriver(vi, &object.p), VI_SUCCESS);
        CComQIPtr<IIviDriver> driver(object.p);
        ASSERT_EQ(driver->Close(), S_OK); // the driver closed behind the session's back
    }
    (void)IviSession_ClearError(0);
    const ViStatus status = session.Close();
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA001Du));
    const auto [code, text] = ThreadError();
    EXPECT_EQ(code, status);
    EXPECT_NE(text.find("A connection to the instrument has not been established."),
              std::string::npos)
        << text;
    EXPECT_EQ(QvTessarion_ClearError(vi), VI_ERROR_INV_OBJECT); // the handle is gone all the same
}

// A registration that fails after Initialize used to leave its handle behind and release an
// initialized driver without closing it.
TEST(InherentFunctions, AFailingRegistrationClosesTheDriverAndLeavesNoHandle) {
    static CComPtr<IIviDriver> s_driver;
    static ViSession s_issued = 0;
    const SessionCreator failing = [](IIviDriver* driver, ViSession* vi) -> ViStatus {
        s_driver = driver;
        EXPECT_EQ(IviSession_New(vi), VI_SUCCESS);
        s_issued = *vi;
        return IviCReportError(*vi, static_cast<ViStatus>(0xBFFA0000u),
                               "Could not register IVI-COM driver pointer in global interface "
                               "table.");
    };
    ViSession vi = 99;
    EXPECT_EQ(
        IviCInitWithOptions("GPIB0::1::INSTR", VI_TRUE, VI_FALSE, testing::kSimulate, &vi, failing),
        static_cast<ViStatus>(0xBFFA0000u));
    EXPECT_EQ(vi, 0u);
    EXPECT_EQ(ThreadError(),
              std::make_pair(static_cast<ViStatus>(0xBFFA0000u),
                             std::string("Could not register IVI-COM driver pointer in global "
                                         "interface table.")));
    EXPECT_EQ(IviSession_GetDataPtr(s_issued, nullptr), VI_ERROR_INV_OBJECT);
    ASSERT_TRUE(s_driver);
    VARIANT_BOOL initialized = VARIANT_TRUE;
    EXPECT_EQ(s_driver->get_Initialized(&initialized), S_OK);
    EXPECT_EQ(initialized, VARIANT_FALSE);
    s_driver.Release();
}

} // namespace
} // namespace qv::ivic
