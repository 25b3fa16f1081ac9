// Opening and closing sessions: in simulation, over a socket against the simulator, and the ways
// init and close fail.
#include <gtest/gtest.h>

#include <string>

#include "IviCTestSupport.h"
#include "ScopeSim.h"
#include "ivic/IviCInherent.h"
#include "ivic/IviCSession.h"

namespace qv::ivic {
namespace {

using testing::Session;
using testing::SessionError;
using testing::ThreadError;

// The Session's default options turn simulation on, so a GPIB resource name opens a session with
// no instrument behind it, and its instrument revision then starts with "Sim".
TEST(Lifecycle, InitInSimulationGivesASessionThatCloseEnds) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS) << ThreadError().second;
    const ViSession vi = session.vi();
    ASSERT_NE(vi, 0u);
    ViChar driverRev[256] = "";
    ViChar instrRev[256] = "";
    EXPECT_EQ(QvTessarion_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
    EXPECT_NE(std::string(driverRev), "");
    // rfind at position 0 returns 0 only when instrRev begins with "Sim", so this is a prefix
    // check.
    EXPECT_EQ(std::string(instrRev).rfind("Sim", 0), 0u) << instrRev;
    // Session::Close zeroes its own handle, so the destructor will not close it again; the copy in
    // vi is kept to try the stale handle below.
    EXPECT_EQ(session.Close(), VI_SUCCESS);
    // The handle is gone: every call with it fails in the registry.
    EXPECT_EQ(QvTessarion_revision_query(vi, driverRev, instrRev), VI_ERROR_INV_OBJECT);
    // A second close of the same handle fails like any other call instead of succeeding quietly.
    EXPECT_EQ(QvTessarion_close(vi), VI_ERROR_INV_OBJECT);
    IUnknown* driver = nullptr;
    // The failing lookup leaves the out pointer null, not the previous value.
    EXPECT_EQ(IviCGetDriver(vi, &driver), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(driver, nullptr);
}

TEST(Lifecycle, InitOverASocketAgainstTheSimulator) {
    sim::CScopeSim sim({.model = "QTK06004"});
    sim.Start();
    // Empty options leave simulation off, so the session does real I/O over the socket and reports
    // the simulator's own firmware as the instrument revision.
    Session session(testing::Resource(sim), "");
    ASSERT_EQ(session.status(), VI_SUCCESS) << ThreadError().second;
    ViChar driverRev[256] = "";
    ViChar instrRev[256] = "";
    EXPECT_EQ(QvTessarion_revision_query(session.vi(), driverRev, instrRev), VI_SUCCESS);
    EXPECT_EQ(std::string(instrRev), std::string(sim::kDefaultFirmware));
    EXPECT_EQ(session.Close(), VI_SUCCESS);
}

TEST(Lifecycle, InitWithoutOptionsOverASocket) {
    sim::CScopeSim sim;
    sim.Start();
    const std::string resource = testing::Resource(sim);
    ViSession vi = 0;
    // The plain init has no options argument; with the ID query on it still succeeds against the
    // simulator, and error_query then reports code 0.
    ASSERT_EQ(QvTessarion_init(const_cast<ViChar*>(resource.c_str()), VI_TRUE, VI_FALSE, &vi),
              VI_SUCCESS)
        << ThreadError().second;
    ViInt32 code = -1;
    ViChar message[256] = "";
    EXPECT_EQ(QvTessarion_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QvTessarion_close(vi), VI_SUCCESS);
}

TEST(Lifecycle, InitWithANullSessionPointerRecordsNothing) {
    (void)IviSession_SetError(0, 5, "before");
    EXPECT_EQ(QvTessarion_init(const_cast<ViChar*>("GPIB0::1::INSTR"), VI_TRUE, VI_FALSE, nullptr),
              static_cast<ViStatus>(0xBFFA0058u));
    EXPECT_EQ(QvTessarion_InitWithOptions(const_cast<ViChar*>("GPIB0::1::INSTR"), VI_TRUE, VI_FALSE,
                                          testing::kSimulate, nullptr),
              static_cast<ViStatus>(0xBFFA0058u));
    EXPECT_EQ(ThreadError(), std::make_pair(ViStatus{5}, std::string("before")));
}

TEST(Lifecycle, AFailingInitializeLeavesNoSessionAndItsDescriptionOnTheThread) {
    // vi starts nonzero so the check below proves a failing init writes 0 back.
    ViSession vi = 123;
    const ViStatus status = QvTessarion_InitWithOptions(const_cast<ViChar*>("GPIB0::1::INSTR"),
                                                        VI_TRUE, VI_FALSE, "Simulate=maybe", &vi);
    EXPECT_EQ(status, static_cast<ViStatus>(0xBFFA004Cu));
    EXPECT_EQ(vi, 0u);
    const auto [code, text] = ThreadError();
    EXPECT_EQ(code, status);
    // The thread's record holds the very status init returned, and its text carries the driver's
    // prefix.
    EXPECT_NE(text.find("QuorvelTessarion: "), std::string::npos) << text;
}

} // namespace
} // namespace qv::ivic
