// The pattern, state and TV trigger settings of the simulated instrument: what each command
// takes, what a query answers, and the error each refusal queues.
#include "AdvancedTrigger.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

using ErrorCodes = std::vector<std::string>;

struct AdvancedCase {
    const char* command;
    const char* query;
    const char* reply;
    ErrorCodes errors;
};

// A four-channel mixed-signal model, without an external input.
class SimAdvancedTrigger : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client.Connected()); }
    ErrorCodes Drain() { return DrainErrors(client); }
    // Sends `command`, then answers `query` and the error codes the command queued.
    std::pair<std::string, ErrorCodes> Exchange(const std::string& command,
                                                const std::string& query) {
        EXPECT_TRUE(client.Send(command));
        std::string reply = client.Query(query);
        ErrorCodes codes;
        for (const std::string& e : Drain())
            codes.push_back(e.substr(0, e.find(',')));
        return {reply, codes};
    }

    // Each command, then its query: the reply, and the errors the command queued.
    void Run(const std::vector<AdvancedCase>& cases) {
        for (const AdvancedCase& c : cases) {
            const auto [reply, errors] = Exchange(c.command, c.query);
            EXPECT_EQ(reply, c.reply) << c.command;
            EXPECT_EQ(errors, c.errors) << c.command;
        }
    }

    StartedSim started{SimOptions{.model = "QTZ01004D"}};
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

// The condition is entering, leaving, or lasting a range of times; a refused one keeps the last.
TEST_F(SimAdvancedTrigger, PatternConditionGrammar) {
    const std::vector<AdvancedCase> cases = {
        {":TRIG:ADV:PATT:COND EXIT", ":TRIG:ADV:PATT:COND?", "EXIT", {}},
        {":TRIG:ADV:PATT:COND enter", ":TRIG:ADV:PATT:COND?", "ENT", {}},
        {":TRIG:ADV:PATT:COND RANG,2e-06,3e-06", ":TRIG:ADV:PATT:COND?", "RANG,2e-06,3e-06", {}},
        {":TRIGGER:ADVANCED:PATTERN:CONDITION RANGE,1.5E-5,+2E-5",
         ":TRIG:ADV:PATT:COND?",
         "RANG,1.5e-05,2e-05",
         {}},
        {":TRIG:ADV:PATT:COND RANG,1e-6", ":TRIG:ADV:PATT:COND?", "RANG,1.5e-05,2e-05", {"-109"}},
        {":TRIG:ADV:PATT:COND RANG,1e-6,x", ":TRIG:ADV:PATT:COND?", "RANG,1.5e-05,2e-05", {"-104"}},
        {":TRIG:ADV:PATT:COND RANG,1e-6,20",
         ":TRIG:ADV:PATT:COND?",
         "RANG,1.5e-05,2e-05",
         {"-222"}},
        {":TRIG:ADV:PATT:COND RANG,3e-6,2e-6",
         ":TRIG:ADV:PATT:COND?",
         "RANG,1.5e-05,2e-05",
         {"-221"}},
        {":TRIG:ADV:PATT:COND ENT,1", ":TRIG:ADV:PATT:COND?", "RANG,1.5e-05,2e-05", {"-108"}},
        {":TRIG:ADV:PATT:COND GTH", ":TRIG:ADV:PATT:COND?", "RANG,1.5e-05,2e-05", {"-224"}},
        // A range whose ends are one time.
        {":TRIG:ADV:PATT:COND RANG,5e-6,5e-6", ":TRIG:ADV:PATT:COND?", "RANG,5e-06,5e-06", {}},
    };
    Run(cases);
}

// One level per input of the model, a channel list for the digital channels; the clock edges
// only on digital inputs.
TEST_F(SimAdvancedTrigger, PatternLogicPerInput) {
    const std::vector<AdvancedCase> cases = {
        {":TRIG:ADV:PATT:LOG CHAN1,HIGH;LOG CHAN4,LOW",
         ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN4",
         "HIGH;LOW",
         {}},
        {":TRIG:ADV:PATT:LOG EXT,HIGH", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:PATT:LOG channel2,dontcare", ":TRIG:ADV:PATT:LOG? CHAN2", "DONT", {}},
        {":TRIG:ADV:PATT:LOG DIG15,RIS;LOG DIG0,FALLING",
         ":TRIG:ADV:PATT:LOG? DIG15;LOG? DIG0",
         "RIS;FALL",
         {}},
        {":TRIG:ADV:PATT:LOG (@0:15),DONT",
         ":TRIG:ADV:PATT:LOG? DIG0;LOG? DIG9;LOG? DIG15",
         "DONT;DONT;DONT",
         {}},
        {":TRIG:ADV:PATT:LOG (@2:3,7),HIGH",
         ":TRIG:ADV:PATT:LOG? DIG2;LOG? DIG3;LOG? DIG4;LOG? DIG7",
         "HIGH;HIGH;DONT;HIGH",
         {}},
        {":TRIG:ADV:PATT:LOG CHAN5,HIGH", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:PATT:LOG DIG16,HIGH", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:PATT:LOG (@0:16),HIGH", ":TRIG:ADV:PATT:LOG? DIG0", "DONT", {"-224"}},
        {":TRIG:ADV:PATT:LOG (@3:1),HIGH", ":TRIG:ADV:PATT:LOG? DIG1", "DONT", {"-224"}},
        {":TRIG:ADV:PATT:LOG CHAN1,RIS", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:PATT:LOG CHAN1,MAYBE", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:PATT:LOG HIGH", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-109"}},
        {":TRIG:ADV:PATT:LOG LINE,HIGH", ":TRIG:ADV:PATT:LOG? CHAN1", "HIGH", {"-224"}},
    };
    Run(cases);
}

// A query names one input of the model; otherwise there is no reply, only the error.
TEST_F(SimAdvancedTrigger, PatternLogicQueryNamesOneInput) {
    for (const char* query : {":TRIG:ADV:PATT:LOG? (@0:15)", ":TRIG:ADV:PATT:LOG? DIG16",
                              ":TRIG:ADV:PATT:LOG?", ":TRIG:ADV:STAT:LOG? DIG1"}) {
        EXPECT_EQ(client.Query(std::string(query) + ";:TRIG:ADV:PATT:LOG? CHAN2"), "DONT") << query;
        EXPECT_EQ(Drain().size(), 1u) << query;
    }
}

// The state trigger: the clock is an analog, digital or external input with a slope; the other
// analog inputs and the external input take a level, the clock none.
TEST_F(SimAdvancedTrigger, StateClockSlopeAndLogic) {
    const std::vector<AdvancedCase> cases = {
        {":TRIG:MODE ADV;:TRIG:ADV:MODE STAT;STAT:LTYP AND", ":TRIG:ADV:STAT:LTYP?", "AND", {}},
        {":TRIG:ADV:STAT:CLOC CHAN2", ":TRIG:ADV:STAT:CLOC?", "CHAN2", {}},
        {":TRIG:ADV:STAT:CLOC DIG5", ":TRIG:ADV:STAT:CLOC?", "DIG5", {}},
        {":TRIG:ADV:STAT:CLOC external", ":TRIG:ADV:STAT:CLOC?", "DIG5", {"-224"}},
        {":TRIG:ADV:STAT:CLOC CHAN2", ":TRIG:ADV:STAT:CLOC?", "CHAN2", {}},
        {":TRIG:ADV:STAT:CLOC LINE", ":TRIG:ADV:STAT:CLOC?", "CHAN2", {"-224"}},
        {":TRIG:ADV:STAT:CLOC DIG16", ":TRIG:ADV:STAT:CLOC?", "CHAN2", {"-224"}},
        {":TRIG:ADV:STAT:SLOP NEG", ":TRIG:ADV:STAT:SLOP?", "NEG", {}},
        {":TRIG:ADV:STAT:SLOP EITH", ":TRIG:ADV:STAT:SLOP?", "NEG", {"-224"}},
        {":TRIG:ADV:STAT:LOG CHAN1,HIGH;LOG CHAN3,LOW;LOG CHAN4,LOW",
         ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN3;LOG? CHAN4",
         "HIGH;LOW;LOW",
         {}},
        {":TRIG:ADV:STAT:LOG CHAN2,HIGH", ":TRIG:ADV:STAT:LOG? CHAN2", "DONT", {"-221"}},
        {":TRIG:ADV:STAT:LOG DIG1,HIGH", ":TRIG:ADV:STAT:LOG? CHAN1", "HIGH", {"-224"}},
        {":TRIG:ADV:STAT:LOG CHAN1,RIS", ":TRIG:ADV:STAT:LOG? CHAN1", "HIGH", {"-224"}},
    };
    Run(cases);
}

// Lines are numbered per field of the standard; changing the field or the standard keeps the
// line within the field, and a line outside it is refused.
TEST_F(SimAdvancedTrigger, TvLinesPerStandardAndField) {
    const char* q = ":TRIG:ADV:TV:MODE?;STV:FIEL?;LINE?";
    const std::vector<AdvancedCase> cases = {
        {":TRIG:ADV:TV:STV:FIEL 1;:TRIG:ADV:TV:STV:LINE 263", q, "L525;1;263", {}},
        {":TRIG:ADV:TV:STV:LINE 264", q, "L525;1;263", {"-222"}},
        {":TRIG:ADV:TV:STV:FIEL 2", q, "L525;2;262", {}},
        {":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 1", q, "L525;2;1", {}},
        {":TRIG:ADV:TV:STV:LINE 263", q, "L525;2;1", {"-222"}},
        {":TRIG:ADV:TV:MODE L625", q, "L625;2;314", {}},
        {":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 625", q, "L625;2;625", {}},
        {":TRIG:ADV:TV:STV:LINE 313", q, "L625;2;625", {"-222"}},
        {":TRIG:ADV:TV:STV:FIEL 1", q, "L625;1;313", {}},
        {":TRIG:ADV:TV:STV:LINE 1", q, "L625;1;1", {}},
        {":TRIG:ADV:TV:STV:LINE 314", q, "L625;1;1", {"-222"}},
        {":TRIG:ADV:TV:STV:LINE 0", q, "L625;1;1", {"-222"}},
        {":TRIG:ADV:TV:STV:FIEL 3", q, "L625;1;1", {"-222"}},
        {":TRIG:ADV:TV:MODE NTSC", q, "L625;1;1", {"-224"}},
        {":TRIG:ADV:TV:MODE L525", q, "L525;1;1", {}},
        {":TRIG:ADV:TV:STV:SOUR CHAN3;SPOL POS", ":TRIG:ADV:TV:STV:SOUR?;SPOL?", "CHAN3;POS", {}},
        {":TRIG:ADV:TV:STV:SOUR EXT", ":TRIG:ADV:TV:STV:SOUR?", "CHAN3", {"-224"}},
        {":TRIG:ADV:TV:STV:SOUR DIG1", ":TRIG:ADV:TV:STV:SOUR?", "CHAN3", {"-224"}},
        {":TRIG:ADV:TV:STV:SPOL EITH", ":TRIG:ADV:TV:STV:SPOL?", "POS", {"-224"}},
    };
    Run(cases);
}

// The external input of a two-channel model takes a level, is a clock and a TV source (which
// such a model reports as channel 4).
TEST(SimAdvancedTriggerModels, ExternalInputOfATwoChannelModel) {
    StartedSim started{SimOptions{.model = "QTR00602D"}};
    SimClient client{started.sim.Port()};
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(started.sim.Config().externalInput);
    EXPECT_EQ(
        client.Query(":TRIG:ADV:PATT:LOG EXT,HIGH;LOG? EXT;:TRIG:ADV:STAT:LOG EXT,LOW;"
                     "LOG? EXT;:TRIG:ADV:STAT:CLOC EXT;CLOC?;:TRIG:ADV:TV:STV:SOUR EXT;SOUR?"),
        "HIGH;LOW;CHAN4;CHAN4");
    EXPECT_EQ(client.Query(":TRIG:ADV:STAT:LOG EXT,HIGH;LOG? EXT;:TRIG:ADV:PATT:LOG CHAN3,HIGH"),
              "LOW");
    EXPECT_EQ(DrainErrors(client).size(), 2u);
}

// A two-channel model without digital channels has no such inputs to name.
TEST(SimAdvancedTriggerModels, InputsFollowTheModel) {
    StartedSim started{SimOptions{.model = "QTK01002", .digitalChannels = 0}};
    SimClient client{started.sim.Port()};
    ASSERT_TRUE(client.Connected());
    const InstrumentConfig& config = started.sim.Config();
    std::vector<std::string> inputs;
    EXPECT_EQ(ParseLogicInputs("CHAN2", config, false, inputs), 0);
    EXPECT_EQ(ParseLogicInputs("CHAN3", config, false, inputs), -224);
    EXPECT_EQ(ParseLogicInputs("DIG0", config, false, inputs), -224);
    EXPECT_EQ(ParseLogicInputs("(@0:1)", config, false, inputs), -224);
    EXPECT_EQ(ParseLogicInputs("EXT", config, false, inputs), config.externalInput ? 0 : -224);
    EXPECT_EQ(client.Query(":TRIG:ADV:PATT:LOG DIG0,HIGH;:TRIG:ADV:PATT:LOG? CHAN1"), "DONT");
    EXPECT_EQ(DrainErrors(client).size(), 1u);
}

} // namespace
} // namespace qv::sim::test
