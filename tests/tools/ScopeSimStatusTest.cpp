// The IEEE 488.2 status model and the acquisition states behind it.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qv::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

class SimStatus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client.Connected()); }
    std::vector<std::string> DrainErrors() { return test::DrainErrors(client); }
    int Int(const std::string& query) { return static_cast<int>(Number(client.Query(query))); }

    StartedSim started;
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

TEST_F(SimStatus, EnableRegistersAreEachTheirOwnAndSurviveClearAndReset) {
    ASSERT_TRUE(client.Send("*ESE 36;*SRE 48;:OPEE 4104;:OVLE 5"));
    const char* const reads = "*ESE?;*SRE?;:OPEE?;:OVLE?";
    EXPECT_EQ(client.Query(reads), "36;48;4104;5");
    EXPECT_EQ(client.Query(std::string("*CLS;*RST;") + reads), "36;48;4104;5");
    EXPECT_EQ(client.Query("*ESE 0;*ESE?;*SRE?;:OVLE 255;OVLE?"), "0;48;255");

    struct Refusal {
        const char* message;
        const char* error;
    };
    const Refusal refusals[] = {
        {"*ESE 256", "-222,\"Data out of range\""},    {"*SRE", "-109,\"Missing parameter\""},
        {":OPEE 65536", "-222,\"Data out of range\""}, {":OVLE 256", "-222,\"Data out of range\""},
        {":OVLE two", "-104,\"Data type error\""},     {":OPER 1", "-113,\"Undefined header\""},
        {":TER 0", "-113,\"Undefined header\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        ASSERT_TRUE(client.Send(r.message));
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{r.error});
    }
    EXPECT_EQ(client.Query(reads), "0;48;4104;255");
}

TEST_F(SimStatus, StatusByteSummarisesQueueEventsMessagesAndOperation) {
    EXPECT_EQ(client.Query(":STOP;*CLS;*STB?"), "0");
    // A reply waiting in the output queue: message available.
    EXPECT_EQ(client.Query("*IDN?;*STB?").substr(client.Query("*IDN?").size() + 1), "16");
    // An error: the queue bit, the event summary once enabled, the request once enabled.
    ASSERT_TRUE(client.Send("NOSUCH"));
    EXPECT_EQ(Int("*STB?"), 0x04);
    EXPECT_EQ(Int("*ESE 32;*STB?"), 0x04 | 0x20);
    EXPECT_EQ(Int("*SRE 32;*STB?"), 0x04 | 0x20 | 0x40);
    EXPECT_EQ(Int("*ESR?"), 0x20);
    EXPECT_EQ(Int("*STB?"), 0x04 | 0x00) << "*ESR? cleared the event register";
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-113,\"Undefined header\""});
    EXPECT_EQ(Int("*STB?"), 0);

    // The operation register: running shows in its condition, and through OPEE in bit 7.
    EXPECT_EQ(Int(":TRIG:SWE AUTO;:RUN;:OPER?"), 0x08);
    EXPECT_EQ(Int(":OPEE 8;*CLS;*STB?") & 0x80, 0x80);
    EXPECT_EQ(Int("*SRE 128;*STB?") & 0xC0, 0xC0);
    EXPECT_EQ(Int(":STOP;*CLS;:OPER?;*STB?"), 0);
}

TEST_F(SimStatus, TriggerAndArmEventsLatchUntilRead) {
    EXPECT_EQ(client.Query(":STOP;*CLS;*STB?;:TER?;:AER?"), "0;0;0");
    EXPECT_EQ(client.Query(":SING;*STB?;:OPER?"), "1;0") << "done at once: stopped, triggered";
    EXPECT_EQ(client.Query(":TER?;:TER?;:AER?;:AER?"), "1;0;1;0");
    EXPECT_EQ(client.Query("*STB?"), "0");
    // Running: the trigger comes again and again; *CLS clears what came so far.
    EXPECT_EQ(client.Query(":RUN;:TER?;:TER?;:OPER?"), "1;1;8");
    EXPECT_EQ(client.Query(":STOP;*CLS;:TER?"), "0");
}

TEST_F(SimStatus, OverloadTripsTheFiftyOhmInputUntilCleared) {
    // The default model has 50-ohm inputs only; more than 5 V trips the protection.
    ASSERT_EQ(client.Query("CHAN2:INP?"), "DC50");
    EXPECT_EQ(client.Query(":OVLR?;:CHAN2:PROT?"), "0;NORM");
    ASSERT_TRUE(sim.SetSignal(2, {.amplitude = 6}));
    EXPECT_EQ(client.Query(":CHAN2:PROT?;:OVLR?;:OVLR?"), "TRIP;2;0")
        << "channel n sets bit n-1; reading clears the register";
    EXPECT_EQ(client.Query(":CHAN2:DISP 1;:MEAS:VPP? CHAN2"), "0") << "a tripped input reads 0 V";

    // Through OVLE into the operation condition, through OPEE into the status byte.
    ASSERT_TRUE(sim.SetSignal(3, {.amplitude = 7}));
    EXPECT_EQ(Int(":OPER?") & 0x800, 0) << "OVLE is 0";
    EXPECT_EQ(Int(":OVLE 4;:OPER?") & 0x800, 0x800);
    EXPECT_EQ(Int(":OPEE 2048;*STB?") & 0x80, 0x80);
    EXPECT_EQ(Int(":OVLR?"), 4);
    EXPECT_EQ(Int(":OPER?") & 0x800, 0) << "the summary follows the event register";

    // Clearing while the overload lasts trips again; once it is gone, it stays clear.
    EXPECT_EQ(client.Query(":CHAN2:PROT:CLE;:CHAN2:PROT?;:OVLR?"), "TRIP;2");
    ASSERT_TRUE(sim.SetSignal(2, {.amplitude = 1}));
    EXPECT_EQ(client.Query(":CHAN2:PROT:CLE;:CHAN2:PROT?;:OVLR?"), "NORM;0");
    EXPECT_EQ(Number(client.Query(":MEAS:VPP? CHAN2")), 2);
    // A 1 MOhm input never trips.
    StartedSim other(SimOptions{.model = "QTR01004"});
    SimClient c(other.sim.Port());
    ASSERT_TRUE(other.sim.SetSignal(1, {.amplitude = 20}));
    EXPECT_EQ(c.Query("CHAN1:INP?;PROT?;:OVLR?"), "DC;NORM;0");
    EXPECT_EQ(c.Query("CHAN1:INP DC50;PROT?;:OVLR?"), "TRIP;1");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimStatus, OperationCompleteWaitsForTheAcquisition) {
    sim.SetAcquisitionTime(250ms);
    auto start = Clock::now();
    EXPECT_EQ(client.Query(":DIG;*OPC?"), "1");
    EXPECT_GE(Clock::now() - start, 240ms);

    // *OPC sets the event bit when the acquisition completes; *WAI holds the replies.
    EXPECT_EQ(client.Query("*CLS;:DIG;*OPC;*ESR?"), "0");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client.Query("*ESR?"), "1");
    start = Clock::now();
    EXPECT_EQ(client.Query(":DIG;*WAI;:TER?"), "1");
    EXPECT_GE(Clock::now() - start, 240ms);
    // Without a pending operation *OPC? answers at once.
    start = Clock::now();
    EXPECT_EQ(client.Query(":RUN;*OPC?"), "1");
    EXPECT_LT(Clock::now() - start, 200ms);

    // Averaging: each acquisition adds to the count until the record is complete.
    sim.SetAcquisitionTime(100ms);
    EXPECT_LT(Int(":ACQ:AVER ON;COUN 3;:TRIG:SWE TRIG;:RUN;:WAV:COUN?"), 3);
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(Int(":WAV:COUN?"), 3);
    EXPECT_EQ(Int(":ACQ:AVER OFF;:WAV:COUN?"), 1);
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimStatus, ATriggerThatCannotComeKeepsTheAcquisitionWaiting) {
    // Channel 1 swings 1 V; a trigger level of 5 V is never crossed.
    ASSERT_TRUE(client.Send(":STOP;*CLS;:TRIG:SWE TRIG;:TRIG:LEV CHAN1,5;:DIG;*OPC?"));
    EXPECT_EQ(client.ReadAvailable(300ms), "");
    // The next message abandons the held reply, as a new message does to any reply.
    EXPECT_EQ(client.Query(":OPER?;:TER?"), "40;0") << "running and waiting for a trigger";
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-410,\"Query INTERRUPTED\""});
    // *TRG supplies the trigger.
    EXPECT_EQ(client.Query("*TRG;:OPER?;:TER?"), "0;1");

    // Under the auto sweep the acquisition completes untriggered.
    EXPECT_EQ(client.Query(":TRIG:SWE AUTO;:DIG;*OPC?;:TER?;:OPER?"), "1;0;0");
    // A reachable level triggers again.
    EXPECT_EQ(client.Query(":TRIG:SWE TRIG;:TRIG:LEV CHAN1,0.5;:DIG;*OPC?;:TER?"), "1;1");
}

} // namespace
} // namespace qv::sim::test
