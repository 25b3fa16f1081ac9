// The simulated instrument's trigger system: the keyword set of every trigger command, the
// features of each family (TriggerTable.h), refusals that leave an error and change nothing,
// and a pulse-width trigger that fires on pulses of the set width only.
#include "SimTestSupport.h"
#include "TriggerTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qv::sim::test {
namespace {

// The first error's code, or 0 without one.
int FirstError(SimClient& client) {
    const std::vector<std::string> errors = DrainErrors(client);
    return errors.empty() ? 0 : std::stoi(errors[0].substr(0, errors[0].find(',')));
}

// Per family: what a trigger command leaves in the error queue, and what the setting reads
// afterwards (a refused command changes nothing).
TEST(SimTrigger, KeywordSetsFollowTheFamily) {
    struct Case {
        const char* model;
        const char* command;
        int error;
        const char* query;
        const char* reply;
    } cases[] = {
        {"QTZ00604", "TRIG:MODE ADV", 0, "TRIG:MODE?", "ADV"},
        {"QTZ00604", "TRIG:MODE GLITCH", -224, "TRIG:MODE?", "EDGE"},
        {"QTZ00604", "TRIG:SWE SING", 0, "TRIG:SWE?", "SING"},
        {"QTZ00604", "TRIG:SWE NORM", -224, "TRIG:SWE?", "TRIG"},
        {"QTZ00604", "TRIG:ADV:MODE VIOL", 0, "TRIG:ADV:MODE?", "VIOL"},
        {"QTZ00604", "TRIG:ADV:MODE TV", 0, "TRIG:ADV:MODE?", "TV"},
        {"QTZ00604", "TRIG:ADV:MODE RUNT", -224, "TRIG:ADV:MODE?", "PATT"},
        {"QTZ00604", "TRIG:ADV:VIOL:MODE SET", -224, "TRIG:ADV:VIOL:MODE?", "PWID"},
        {"QTZ00604", "TRIG:EDGE:COUP LFR", 0, "TRIG:EDGE:COUP?", "LFR"},
        {"QTZ00604", "TRIG:HYST NREJ", 0, "TRIG:HYST?", "NREJ"},
        {"QTZ00604", "TRIG:HYST HSEN", -224, "TRIG:HYST?", "NORM"},
        {"QTZ00604", "TRIG:EDGE:SOUR CHAN4", 0, "TRIG:EDGE:SOUR?", "CHAN4"},
        {"QTZ00604", "TRIG:EDGE:SOUR EXT", -224, "TRIG:EDGE:SOUR?", "CHAN1"},
        {"QTZ00604", "TRIG:EDGE:SOUR DIG1", -224, "TRIG:EDGE:SOUR?", "CHAN1"},
        {"QTZ00604", "TRIG:EDGE:SOUR AUX", 0, "TRIG:EDGE:SOUR?", "AUX"},
        {"QTZ00604", "TRIG:LEV CHAN2,0.5", 0, "TRIG:LEV? CHAN2", "0.5"},
        {"QTZ00604", "TRIG:LEV CHAN5,0.5", -224, "TRIG:LEV? CHAN1", "0"},
        {"QTZ00604", "TRIG:LEV EXT,0.5", -224, "TRIG:LEV? CHAN1", "0"},
        {"QTZ00604", "TRIG:HOLD 1", 0, "TRIG:HOLD?", "1"},
        {"QTZ00604", "TRIG:HOLD 1e-9", -222, "TRIG:HOLD?", "6e-08"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:WIDT 2e-6", 0, "TRIG:ADV:VIOL:PWID:WIDT?", "2e-06"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:WIDT 1e-10", -222, "TRIG:ADV:VIOL:PWID:WIDT?", "1e-08"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:DIR LTH", 0, "TRIG:ADV:VIOL:PWID:DIR?", "LTH"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:POL EITH", -224, "TRIG:ADV:VIOL:PWID:POL?", "POS"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:SOUR CHAN3", 0, "TRIG:ADV:VIOL:PWID:SOUR?", "CHAN3"},
        {"QTZ00604", "TRIG:ADV:VIOL:PWID:SOUR CHAN7", -224, "TRIG:ADV:VIOL:PWID:SOUR?", "CHAN1"},
        // Without edge coupling modes, with the other hysteresis keywords.
        {"QTK04004", "TRIG:EDGE:COUP AC", -113, "TRIG:HYST?", "HSEN"},
        {"QTK04004", "TRIG:HYST NREJ", -224, "TRIG:HYST?", "HSEN"},
        {"QTK04004", "TRIG:HYST NORM", 0, "TRIG:HYST?", "NORM"},
        // Without noise reject.
        {"QTM01504", "TRIG:HYST NREJ", -224, "TRIG:HYST?", "NORM"},
        // Without a TV trigger.
        {"QTB08004", "TRIG:ADV:MODE TV", -224, "TRIG:ADV:MODE?", "PATT"},
        {"QTB08004", "TRIG:ADV:TV:MODE L625", -113, "TRIG:ADV:MODE?", "PATT"},
        // Two channels and an external input, answered as channel 4.
        {"QTQ00502A", "TRIG:EDGE:SOUR EXT", 0, "TRIG:EDGE:SOUR?", "CHAN4"},
        {"QTQ00502A", "TRIG:ADV:VIOL:PWID:SOUR EXT", 0, "TRIG:ADV:VIOL:PWID:SOUR?", "CHAN4"},
        {"QTQ00502A", "TRIG:EDGE:SOUR CHAN3", -224, "TRIG:EDGE:SOUR?", "CHAN1"},
        {"QTQ00502A", "TRIG:LEV EXT,0.5", 0, "TRIG:LEV? EXT", "0.5"},
        // Digital inputs with digital channels.
        {"QTV02504D", "TRIG:EDGE:SOUR DIG15", 0, "TRIG:EDGE:SOUR?", "DIG15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.command);
        StartedSim started{SimOptions{.model = c.model}};
        SimClient client{started.sim.Port()};
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(std::string(":") + c.command));
        EXPECT_EQ(FirstError(client), c.error);
        EXPECT_EQ(client.Query(std::string(":") + c.query), c.reply);
    }
}

// A pulse-width trigger fires on a pulse of the polarity narrower (or wider) than the width,
// and not otherwise; the edge trigger fires on any periodic signal.
TEST(SimTrigger, APulseWidthTriggerFiresOnPulsesOfTheWidth) {
    StartedSim started{SimOptions{.model = "QTZ00604"}};
    // 10 us pulses every millisecond.
    ASSERT_TRUE(started.sim.SetSignal(
        1, SignalSpec{.shape = Waveshape::Square, .frequency = 1e3, .amplitude = 1, .duty = 1}));
    SimClient client{started.sim.Port()};
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID;"
                            ":TRIG:ADV:VIOL:PWID:SOUR CHAN1;:TRIG:LEV CHAN1,0"));
    struct Case {
        const char* polarity;
        const char* direction;
        const char* width;
        bool fires;
    } cases[] = {
        {"POS", "LTH", "2e-5", true},  {"POS", "LTH", "5e-6", false}, {"POS", "GTH", "5e-6", true},
        {"POS", "GTH", "2e-5", false}, {"NEG", "LTH", "2e-5", false}, {"NEG", "GTH", "2e-5", true},
        {"NEG", "LTH", "1e-3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.polarity) + " " + c.direction + " " + c.width);
        ASSERT_TRUE(client.Send(std::string(":TRIG:ADV:VIOL:PWID:POL ") + c.polarity + ";DIR " +
                                c.direction + ";WIDT " + c.width));
        (void)client.Query(":STOP;:TER?"); // an earlier trigger is forgotten
        EXPECT_EQ(client.Query(":SING;:TER?"), c.fires ? "1" : "0");
        EXPECT_EQ(DrainErrors(client), std::vector<std::string>{});
    }
}

} // namespace
} // namespace qv::sim::test
