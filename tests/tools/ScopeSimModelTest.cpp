// Identity, options, channel counts and features follow the simulated model.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

struct ModelCase {
    // `model` is the model name given to the simulator and expected in *IDN?. `options` are the
    // options given to the simulator.
    const char* model;
    std::vector<std::string> options;
    // `analog` and `digital` are the channel counts expected in the simulator's configuration, and
    // they decide which channel headers are accepted.
    int analog;
    int digital;
    bool external;      // EXT:... and EXT as a source
    bool overload;      // OVLR, OVLE
    bool acInput;       // CHAN<n>:INP AC
    // False marks a 50-ohm-only input: DC is refused there, and the input starts in DC50.
    bool oneMegohm;     // CHAN<n>:INP DC
    bool peakDetect;    // ACQ:MODE PDET
    bool highRes;       // ACQ:MODE HRES
    const char* option; // what *OPT? answers
};

// The model appears twice so that adding the DIG16 option can be seen giving 16 digital channels
// to a model that has none.
const ModelCase kModels[] = {
    {"QTK04004", {}, 4, 0, false, true, false, false, true, true, "0"},
    {"QTP32004A", {}, 4, 0, false, true, false, false, true, true, "0"},
    {"QTU02004", {}, 4, 0, false, true, false, false, true, true, "0"},
    {"QTB08004", {}, 4, 0, false, true, false, false, true, true, "0"},
    {"QTL04004", {}, 4, 0, false, true, false, false, true, false, "0"},
    {"QTM02254A", {}, 4, 0, false, true, true, true, false, false, "0"},
    {"QTM01004", {}, 4, 0, false, true, true, true, false, false, "0"},
    {"QTQ00502A", {}, 2, 0, true, false, true, true, true, false, "0"},
    {"QTQ00504B", {}, 4, 0, false, false, true, true, true, false, "0"},
    {"QTZ01004D", {}, 4, 16, false, true, true, true, true, true, "0"},
    {"QTZ00604", {}, 4, 0, false, true, true, true, true, true, "0"},
    {"QTV04004D", {}, 4, 16, false, true, true, true, true, true, "0"},
    {"QTV02504N", {}, 4, 0, false, true, true, true, true, true, "0"},
    {"QTV02504N", {"DIG16"}, 4, 16, false, true, true, true, true, true, "DIG16"},
    {"QTR00602", {}, 2, 0, true, true, true, true, true, true, "0"},
    {"QTR01002D", {"DIG16", "MEM"}, 2, 16, true, true, true, true, true, true, "DIG16,MEM"},
    {"QTR00604D", {}, 4, 16, false, true, true, true, true, true, "0"},
    // Outside the model scheme: four channels and every feature.
    {"XYZ-1", {}, 4, 0, true, true, true, true, true, true, "0"},
};

// Whether a message is taken without an error. A query's reply, if any, comes before the
// identity that the appended "*IDN?" adds.
bool Accepted(SimClient& c, const std::string& message) {
    (void)c.Query(message + ";*IDN?"); // one line, whether the message answered or not
    // Acceptance is judged only by whether any error was queued. Reading the errors back leaves
    // the queue empty for the next probe.
    return DrainErrors(c).empty();
}

TEST(SimModel, IdentityOptionsChannelsAndFeaturesFollowTheModel) {
    for (const ModelCase& m : kModels) {
        SCOPED_TRACE(m.model);
        // Each model gets a fresh simulator, so settings from one probe never leak into another
        // model's case.
        StartedSim started(SimOptions{.model = m.model, .options = m.options});
        SimClient c(started.sim.Port());
        const InstrumentConfig& config = started.sim.Config();
        EXPECT_EQ(config.analogChannels, m.analog);
        EXPECT_EQ(config.digitalChannels, m.digital);

        EXPECT_EQ(c.Query("*IDN?"), "Quorvel Technologies," + std::string(m.model) + "," +
                                        std::string(kDefaultSerial) + "," +
                                        std::string(kDefaultFirmware));
        EXPECT_EQ(c.Query("*OPT?"), m.option);

        // The highest-numbered analog channel must exist, channel 3 only on models with at least
        // three, and the channel one past the last must be refused.
        const std::string last = "CHAN" + std::to_string(m.analog);
        EXPECT_TRUE(Accepted(c, last + ":DISP 1;:" + last + ":DISP?"));
        EXPECT_EQ(Accepted(c, "CHAN3:DISP?"), m.analog >= 3);
        EXPECT_FALSE(Accepted(c, "CHAN" + std::to_string(m.analog + 1) + ":RANG?"));
        // DIG15 and POD2 exist only with 16 digital channels. With 8 channels, POD1 is accepted
        // and POD2 refused, as the override test checks.
        EXPECT_EQ(Accepted(c, "DIG15:DISP?"), m.digital == 16);
        EXPECT_EQ(Accepted(c, "POD2:DISP 1"), m.digital == 16);
        // SERV:ACT? and WAV:SOUR POD1 are accepted on any model with digital channels, however
        // many there are.
        EXPECT_EQ(Accepted(c, "SERV:ACT?"), m.digital > 0);
        EXPECT_EQ(Accepted(c, "WAV:SOUR POD1"), m.digital > 0);
        EXPECT_EQ(Accepted(c, "EXT:PROB?"), m.external);
        EXPECT_EQ(Accepted(c, "TRIG:EDGE:SOUR EXT"), m.external);
        EXPECT_EQ(Accepted(c, "OVLR?"), m.overload);
        EXPECT_EQ(Accepted(c, "OVLE 3"), m.overload);
        EXPECT_EQ(Accepted(c, "CHAN1:INP AC"), m.acInput);
        EXPECT_EQ(Accepted(c, "CHAN1:INP DC"), m.oneMegohm);
        // DC50 coupling is accepted on every model in the table.
        EXPECT_TRUE(Accepted(c, "CHAN1:INP DC50"));
        EXPECT_EQ(Accepted(c, "ACQ:MODE PDET"), m.peakDetect);
        EXPECT_EQ(Accepted(c, "ACQ:MODE HRES"), m.highRes);
        // A 50-ohm-only input starts in DC50 after *RST.
        EXPECT_EQ(c.Query("*RST;:CHAN1:INP?"), m.oneMegohm ? "DC" : "DC50");
    }
}

TEST(SimModel, ChannelCountsCanBeOverridden) {
    // Channel counts are given directly, without naming a model.
    StartedSim started(SimOptions{.analogChannels = 2, .digitalChannels = 8});
    SimClient c(started.sim.Port());
    // All three headers are probed in one message, so a single error-free answer shows they all
    // exist.
    EXPECT_TRUE(Accepted(c, "CHAN2:RANG?;:DIG7:DISP?;:POD1:DISP?"));
    EXPECT_FALSE(Accepted(c, "CHAN3:RANG?"));
    EXPECT_FALSE(Accepted(c, "DIG8:DISP?"));
    EXPECT_FALSE(Accepted(c, "POD2:DISP?"));
}

} // namespace
} // namespace qv::sim::test
