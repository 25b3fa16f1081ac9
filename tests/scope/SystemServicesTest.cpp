// The driver class's system services against the bundled simulator over a loopback socket,
// with the simulator's message log checked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SystemServices : public ::testing::Test {
protected:
    void SetUp() override {
        sim = StartScopeSim("QTK04004", false);
        sim->SetAcquisitionTime(kAcquisition);
        ASSERT_EQ(
            Initialize(*scope, SocketResource(*sim).c_str(), true, false, "QueryInstrStatus=true"),
            S_OK)
            << ErrorText();
        sim->ClearLog();
    }
    // Starts one acquisition, which the instrument completes after kAcquisition.
    void Digitize() {
        ASSERT_EQ(scope->Printf(":DIG"), S_OK) << ErrorText();
        sim->ClearLog();
    }
    static long long Since(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    static constexpr std::chrono::milliseconds kAcquisition = 600ms;
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// -1 waits as long as the instrument takes; a wait shorter than the pending operation gives up
// after its time (never less than 100 ms) and names itself.
TEST_F(SystemServices, WaitForOperationCompleteBoundsItsWait) {
    Digitize();
    auto start = Clock::now();
    EXPECT_EQ(scope->WaitForOperationComplete(-1), S_OK) << ErrorText();
    EXPECT_GE(Since(start), 400);
    EXPECT_EQ(scope->WaitForOperationComplete(0), S_OK) << ErrorText();

    Digitize();
    start = Clock::now();
    EXPECT_EQ(scope->WaitForOperationComplete(50), kMaxTimeExceeded);
    EXPECT_GE(Since(start), 100);
    EXPECT_LT(Since(start), 500);
    EXPECT_NE(ErrorText().find("WaitForOperationComplete"), std::string::npos) << ErrorText();
}

// "*OPC?" is not followed by the status poll, even with errors queued, and the poll is on again
// afterwards.
TEST_F(SystemServices, WaitForOperationCompleteSkipsTheStatusPoll) {
    sim->PushError(-113);
    ASSERT_EQ(scope->WaitForOperationComplete(1000), S_OK) << ErrorText();
    EXPECT_EQ(sim->Log(), (Log{"*OPC?"}));
    EXPECT_TRUE(scope->IsQueryInstrumentStatusEnabled());
}

TEST(SystemServicesSimulated, WaitForOperationCompleteSucceedsWithoutIo) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::127.0.0.1::1::SOCKET", false, false, "Simulate=true"),
              S_OK)
        << ErrorText();
    EXPECT_EQ(scope->WaitForOperationComplete(1000), S_OK);
    EXPECT_EQ(scope->WaitForOperationComplete(-1), S_OK);
}

} // namespace
} // namespace qv::testing
