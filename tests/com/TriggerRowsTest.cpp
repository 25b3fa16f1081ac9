// The trigger rows of the driver object as the registry holds them: initialization check,
// simulation, default, model command and reply format of every member of the instrument-
// specific trigger, edge, AC-line, glitch and runt interfaces.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "com/EntryTables.h"
#include "qvtessarion/Interfaces.h"

namespace qv::testing {
namespace {

// One registry row as the test expects it. number is the simulated default of a numeric property
// and text that of a string property. A null text, command or reply means the row has none, and
// Check compares that as "(none)".
struct ExpectedRow {
    std::string_view name;
    bool initCheck;
    ep::SimKind sim;
    double number;    // the simulation default of a number
    const char* text; // ... of a string
    const char* command;
    const char* reply;
};

// Pairs a method's registered name with its settings so that the actual array can be matched to
// the expected array index by index.
struct ActualRow {
    std::string_view name;
    ep::EntrySettings settings;
};

// Reads kMethodName and kSettings of the entry type specialised on the member pointer; both are
// read in a constexpr function, so each row is fixed when the program is compiled.
template <auto Method>
constexpr ActualRow Row() {
    using E = ep::Entry<Method>;
    return {E::kMethodName, E::kSettings};
}

using ep::SimKind;
// N, G and P stand for SimKind::None, CacheGet and CachePut, which keeps each expected row on one
// line.
constexpr SimKind N = SimKind::None;
constexpr SimKind G = SimKind::CacheGet;
constexpr SimKind P = SimKind::CachePut;

// Maps null to "(none)" so that EXPECT_EQ compares text rather than pointers, and a missing format
// prints readably in a failure message.
std::string Text(const char* text) {
    return text ? text : "(none)";
}

// Compares the rows pairwise by index, so count must not exceed either array; both callers pass
// the size of arrays that a static_assert has proved equal. SCOPED_TRACE tags each failure with
// the expected name, because several rows share a name.
void Check(const ActualRow* actual, const ExpectedRow* expected, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ActualRow& a = actual[i];
        const ExpectedRow& e = expected[i];
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.settings.initCheck, e.initCheck);
        EXPECT_EQ(a.settings.sim.kind, e.sim);
        EXPECT_EQ(a.settings.sim.number, e.number);
        EXPECT_EQ(Text(a.settings.sim.text), Text(e.text));
        // The command format counts only when hasCommand is set. The reply is read from command
        // but depends only on command.hasReply, not on hasCommand.
        EXPECT_EQ(Text(a.settings.hasCommand ? a.settings.command.format : nullptr),
                  Text(e.command));
        EXPECT_EQ(Text(a.settings.command.hasReply ? a.settings.command.reply : nullptr),
                  Text(e.reply));
    }
}

// Collects the registry rows of the trigger interface's members in a fixed order. The expected
// table must keep that same order, since Check pairs rows by position.
TEST(TriggerRows, TheTriggerInterface) {
    using I = IQuorvelTessarionTrigger;
    const ActualRow actual[] = {
        Row<&I::Configure>(),      Row<&I::get_AcLine>(),     Row<&I::get_Edge>(),
        Row<&I::get_Glitch>(),     Row<&I::get_Runt>(),       Row<&I::get_TV>(),
        Row<&I::get_State>(),      Row<&I::get_Pattern>(),    Row<&I::get_Width>(),
        Row<&I::get_Continuous>(), Row<&I::put_Continuous>(), Row<&I::get_Coupling>(),
        Row<&I::put_Coupling>(),   Row<&I::get_Holdoff>(),    Row<&I::put_Holdoff>(),
        Row<&I::get_Level>(),      Row<&I::put_Level>(),      Row<&I::get_Modifier>(),
        Row<&I::put_Modifier>(),   Row<&I::get_Source>(),     Row<&I::put_Source>(),
        Row<&I::get_Type>(),       Row<&I::put_Type>(),
    };
    // get_AcLine through get_Width are the only rows without an initialization check, and like
    // Configure they have no simulation or command. get_Continuous simulates the number -1 and
    // get_Source the text "Channel1". Only Coupling, Holdoff, Level and Modifier map to instrument
    // commands; the numeric setters write with %.15lg, and the getters parse with %lg or an enum
    // placeholder.
    const ExpectedRow expected[] = {
        {"Configure", true, N, 0, nullptr, nullptr, nullptr},
        {"get_AcLine", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Edge", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Glitch", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Runt", false, N, 0, nullptr, nullptr, nullptr},
        {"get_TV", false, N, 0, nullptr, nullptr, nullptr},
        {"get_State", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Pattern", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Width", false, N, 0, nullptr, nullptr, nullptr},
        {"get_Continuous", true, G, -1, nullptr, nullptr, nullptr},
        {"put_Continuous", true, P, 0, nullptr, nullptr, nullptr},
        {"get_Coupling", true, G, 1, nullptr, "TRIG:EDGE:COUP?",
         "%{QuorvelTessarionTriggerCouplingEnum}s"},
        {"put_Coupling", true, P, 0, nullptr,
         "TRIG:EDGE:COUP %{QuorvelTessarionTriggerCouplingEnum}s", nullptr},
        {"get_Holdoff", true, G, 0, nullptr, "TRIG:HOLD?", "%lg"},
        {"put_Holdoff", true, P, 0, nullptr, "TRIG:HOLD %.15lg", nullptr},
        {"get_Level", true, G, 0, nullptr, "TRIG:LEV?", "%lg"},
        {"put_Level", true, P, 0, nullptr, "TRIG:LEV %.15lg", nullptr},
        {"get_Modifier", true, G, 1, nullptr, "TRIG:SWE?",
         "%{QuorvelTessarionTriggerModifierEnum}s"},
        {"put_Modifier", true, P, 0, nullptr, "TRIG:SWE %{QuorvelTessarionTriggerModifierEnum}s",
         nullptr},
        {"get_Source", true, G, 0, "Channel1", nullptr, nullptr},
        {"put_Source", true, P, 0, nullptr, nullptr, nullptr},
        {"get_Type", true, G, 1, nullptr, nullptr, nullptr},
        {"put_Type", true, P, 0, nullptr, nullptr, nullptr},
    };
    // Stops the build when a row is added to one table but not the other, before Check could read
    // past the end of the shorter array.
    static_assert(std::size(actual) == std::size(expected));
    Check(actual, expected, std::size(actual));
}

// Configure appears three times and get_Slope, put_Slope, get_polarity and put_polarity twice
// each, so only the position in the list tells the interfaces apart.
TEST(TriggerRows, TheEdgeAcLineGlitchAndRuntInterfaces) {
    using A = IQuorvelTessarionTriggerAcLine;
    using E = IQuorvelTessarionTriggerEdge;
    using G1 = IQuorvelTessarionTriggerGlitch;
    using R = IQuorvelTessarionTriggerRunt;
    const ActualRow actual[] = {
        Row<&A::get_Slope>(),         Row<&A::put_Slope>(),         Row<&E::Configure>(),
        Row<&E::get_Slope>(),         Row<&E::put_Slope>(),         Row<&G1::Configure>(),
        Row<&G1::get_condition>(),    Row<&G1::put_condition>(),    Row<&G1::get_polarity>(),
        Row<&G1::put_polarity>(),     Row<&G1::get_Width>(),        Row<&G1::put_Width>(),
        Row<&R::Configure>(),         Row<&R::get_polarity>(),      Row<&R::put_polarity>(),
        Row<&R::get_ThresholdHigh>(), Row<&R::put_ThresholdHigh>(), Row<&R::get_ThresholdLow>(),
        Row<&R::put_ThresholdLow>(),
    };
    // The AC-line slope and all runt members are checked but neither simulated nor mapped to a
    // command; only the edge slope and the glitch members send commands. Among the simulated
    // getters, the glitch condition and polarity default to 1, the edge slope to 0, and the glitch
    // width to 5e-6.
    const ExpectedRow expected[] = {
        {"get_Slope", true, N, 0, nullptr, nullptr, nullptr},
        {"put_Slope", true, N, 0, nullptr, nullptr, nullptr},
        {"Configure", true, N, 0, nullptr, nullptr, nullptr},
        {"get_Slope", true, G, 0, nullptr, "TRIG:EDGE:SLOP?",
         "%{QuorvelTessarionTriggerSlopeEnum}s"},
        {"put_Slope", true, P, 0, nullptr, "TRIG:EDGE:SLOP %{QuorvelTessarionTriggerSlopeEnum}s",
         nullptr},
        {"Configure", true, N, 0, nullptr, nullptr, nullptr},
        {"get_condition", true, G, 1, nullptr, "TRIG:ADV:VIOL:PWID:DIR?",
         "%{QuorvelTessarionGlitchConditionEnum}s"},
        {"put_condition", true, P, 0, nullptr,
         "TRIG:ADV:VIOL:PWID:DIR %{QuorvelTessarionGlitchConditionEnum}s", nullptr},
        {"get_polarity", true, G, 1, nullptr, "TRIG:ADV:VIOL:PWID:POL?",
         "%{QuorvelTessarionGlitchPolarityEnum}s"},
        {"put_polarity", true, P, 0, nullptr,
         "TRIG:ADV:VIOL:PWID:POL %{QuorvelTessarionGlitchPolarityEnum}s", nullptr},
        {"get_Width", true, G, 5e-6, nullptr, "TRIG:ADV:VIOL:PWID:WIDT?", "%lg"},
        {"put_Width", true, P, 0, nullptr, "TRIG:ADV:VIOL:PWID:WIDT %.15lg", nullptr},
        {"Configure", true, N, 0, nullptr, nullptr, nullptr},
        {"get_polarity", true, N, 0, nullptr, nullptr, nullptr},
        {"put_polarity", true, N, 0, nullptr, nullptr, nullptr},
        {"get_ThresholdHigh", true, N, 0, nullptr, nullptr, nullptr},
        {"put_ThresholdHigh", true, N, 0, nullptr, nullptr, nullptr},
        {"get_ThresholdLow", true, N, 0, nullptr, nullptr, nullptr},
        {"put_ThresholdLow", true, N, 0, nullptr, nullptr, nullptr},
    };
    // The same size guard as in the trigger test.
    static_assert(std::size(actual) == std::size(expected));
    Check(actual, expected, std::size(actual));
}

} // namespace
} // namespace qv::testing
