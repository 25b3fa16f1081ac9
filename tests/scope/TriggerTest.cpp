// The trigger core through its COM entry points, against the bundled simulator over a loopback
// socket (the simulator's message log checked): type selection, the source check per model
// family, levels, coupling with the family's hysteresis, modifier, holdoff, continuous
// acquisition, the shadow's reset, and an edge trigger that shapes the acquired record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "TriggerTable.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "scope/TriggerSimScope.h"
#include "support/ResultCodes.h"
#include "vocabulary/ModelTable.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// The trigger core of a driver on the simulator, with the edge and glitch interfaces.
class TriggerScope : public TriggerSimScope {
public:
    explicit TriggerScope(const std::string& model = "QTK04004",
                          std::vector<std::string> options = {})
        : TriggerSimScope(model, std::move(options)) {
        edge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
        glitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
    }
    std::string Source() {
        CComBSTR source;
        const HRESULT hr = trigger->get_Source(&source);
        return SUCCEEDED(hr) ? source.ToUtf8() : "failed " + ErrorText();
    }

    CComPtr<IQuorvelTessarionTriggerEdge> edge;
    CComPtr<IQuorvelTessarionTriggerGlitch> glitch;
};

#define ASSERT_READY(s) ASSERT_EQ((s).initialized, S_OK) << ErrorText()

// Each type sends its mode command and then the settings the driver keeps for it; the ones the
// driver does not offer are refused before anything is sent.
TEST(Trigger, SelectingATypeSendsItsModeAndItsSettings) {
    TriggerScope s;
    ASSERT_READY(s);
    struct Case {
        LONG type;
        HRESULT result;
        Log sent;
        LONG typeAfter;
        const char* mode; // TRIG:MODE on the instrument afterwards
    } cases[] = {
        {4,
         S_OK,
         {":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID",
          ":TRIG:ADV:VIOL:PWID:SOUR CHAN1", ":TRIG:LEV CHAN1,0", ":TRIG:ADV:VIOL:PWID:DIR LTH",
          ":TRIG:ADV:VIOL:PWID:POL POS", ":TRIG:ADV:VIOL:PWID:WIDT 5e-006"},
         4,
         "ADV"},
        {1,
         S_OK,
         {":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0", ":TRIG:EDGE:SLOP POS"},
         1,
         "EDGE"},
        {5, S_OK, {":TRIG:MODE ADV;:TRIG:ADV:MODE TV"}, 5, "ADV"},
        {7, S_OK, {":TRIG:MODE EDGE;:TRIG:EDGE:SOUR LINE"}, 7, "EDGE"},
        {3, kFeatureNotSupported, {}, 7, "EDGE"},
        {6, kFeatureNotSupported, {}, 7, "EDGE"},
        {8, kInvalidValue, {}, 7, "EDGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(s.trigger->put_Type(static_cast<QuorvelTessarionTriggerTypeEnum>(c.type)),
                  c.result)
            << ErrorText();
        EXPECT_EQ(s.Sent(), c.sent);
        EXPECT_EQ(s.Type(), c.typeAfter);
        EXPECT_EQ(s.Value("TRIG:MODE"), c.mode);
    }
    EXPECT_EQ(s.trigger->put_Type(static_cast<QuorvelTessarionTriggerTypeEnum>(3)),
              kFeatureNotSupported);
    EXPECT_NE(ErrorText().find("Trigger_put_Type: QuorvelTessarionTriggerRunt not supported"),
              std::string::npos)
        << ErrorText();
    EXPECT_EQ(s.trigger->put_Type(static_cast<QuorvelTessarionTriggerTypeEnum>(8)), kInvalidValue);
    EXPECT_NE(ErrorText().find("(8) for method put_Type, parameter Type"), std::string::npos)
        << ErrorText();

    // A family without a TV trigger refuses it with nothing sent.
    TriggerScope brask("QTB08004");
    ASSERT_READY(brask);
    EXPECT_EQ(brask.trigger->put_Type(QuorvelTessarionTriggerTV), kFeatureNotSupported);
    EXPECT_NE(ErrorText().find("QuorvelTessarionTriggerTV"), std::string::npos);
    EXPECT_EQ(brask.Sent(), Log{});
    EXPECT_EQ(brask.Type(), 1);
}

// The source check per family: channels up to the model's count, EXT only with an external
// input, digital inputs only with digital channels, AUX and LINE everywhere.
TEST(Trigger, TheSourceCheckFollowsTheModel) {
    struct Model {
        const char* model;
        std::vector<std::string> options;
    } models[] = {
        {"QTQ00502A", {}},        // two channels and an external input
        {"QTK04004", {}},         // four channels
        {"QTV02504D", {}},        // mixed-signal
        {"QTV02504N", {}},        // mixed-signal hardware without the digital option
        {"QTV02504N", {"DIG16"}}, // ... and with it
    };
    struct Case {
        const char* source;
        // Per model: the instrument's name, or the refusal's method name.
        const char* outcome[5];
    } cases[] = {
        {"Channel1", {"CHAN1", "CHAN1", "CHAN1", "CHAN1", "CHAN1"}},
        {"Channel3", {"VirtualToScope", "CHAN3", "CHAN3", "CHAN3", "CHAN3"}},
        {"UserChannel2", {"CHAN2", "CHAN2", "CHAN2", "CHAN2", "CHAN2"}},
        {"VAL_EXTERNAL", {"EXT", "put_Source", "put_Source", "put_Source", "put_Source"}},
        {"VAL_AUX", {"AUX", "AUX", "AUX", "AUX", "AUX"}},
        {"VAL_LINE", {"LINE", "LINE", "LINE", "LINE", "LINE"}},
        {"UserDigitalChannel3",
         {"VirtualToScope", "VirtualToScope", "DIG3", "VirtualToScope", "DIG3"}},
        {"Channel9",
         {"VirtualToScope", "VirtualToScope", "VirtualToScope", "VirtualToScope",
          "VirtualToScope"}},
    };
    for (size_t m = 0; m < std::size(models); ++m) {
        TriggerScope s(models[m].model, models[m].options);
        ASSERT_READY(s);
        for (const Case& c : cases) {
            const std::string outcome = c.outcome[m];
            SCOPED_TRACE(std::string(models[m].model) + " " + c.source);
            const HRESULT hr = s.trigger->put_Source(CComBSTR(c.source));
            if (outcome == "VirtualToScope" || outcome == "put_Source") {
                EXPECT_EQ(hr, kInvalidValue);
                EXPECT_NE(ErrorText().find("method " + outcome), std::string::npos) << ErrorText();
                EXPECT_EQ(s.Sent(), Log{});
                continue;
            }
            ASSERT_EQ(hr, S_OK) << ErrorText();
            // The level held for the previous source goes to the new one; LINE has none and a
            // digital input takes it as its threshold.
            Log expected{":TRIG:EDGE:SOUR " + outcome};
            if (outcome.starts_with("DIG"))
                expected.push_back(":" + outcome + ":THR 0");
            else if (outcome != "LINE")
                expected.push_back(":TRIG:LEV " + outcome + ",0");
            EXPECT_EQ(s.Sent(), expected);
            // Read back as the setter takes it; the instrument reports the external input of a
            // two-channel model as channel 4.
            const std::string back = s.Source();
            EXPECT_EQ(back, std::string(c.source) == "UserChannel2" ? "Channel2" : c.source);
            EXPECT_EQ(s.Sent(), Log{":TRIG:EDGE:SOUR?"});
        }
    }
}

// The source goes to the kind in use; AC line, pattern and state only keep it.
TEST(Trigger, TheSourceFollowsTheType) {
    TriggerScope s;
    ASSERT_READY(s);
    ASSERT_EQ(s.trigger->put_Level(0.25), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    (void)s.Sent();
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel2")), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:ADV:VIOL:PWID:SOUR CHAN2", ":TRIG:LEV CHAN2,0.25"}));
    EXPECT_EQ(s.Source(), "Channel2");
    EXPECT_EQ(s.Sent(), Log{":TRIG:ADV:VIOL:PWID:SOUR?"});

    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerACLine), S_OK) << ErrorText();
    (void)s.Sent();
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel3")), S_OK) << ErrorText();
    EXPECT_EQ(s.trigger->put_Source(CComBSTR("VAL_EXTERNAL")), kInvalidValue);
    EXPECT_EQ(s.Sent(), Log{});
    // The AC-line type answers the line without forgetting the kept source, which selecting
    // the edge type applies.
    EXPECT_EQ(s.Source(), "VAL_LINE");
    EXPECT_EQ(s.Sent(), Log{});
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN3", ":TRIG:LEV CHAN3,0.25",
                             ":TRIG:EDGE:SLOP POS"}));
    EXPECT_EQ(s.Value("TRIG:EDGE:SOUR"), "CHAN3");
}

// What the instrument reports is named as the source setters take it; a report that names no
// source is an unexpected response, and nothing of it is kept.
TEST(Trigger, ReportedSourcesAreNamedAsTheSettersTakeThem) {
    TriggerScope s("QTV02504D");
    ASSERT_READY(s);
    struct Case {
        const char* reported;
        const char* name;
    } cases[] = {
        {"CHAN2", "Channel2"},
        {"DIG12", "UserDigitalChannel12"},
        {"AUX", "VAL_AUX"},
        {"LINE", "VAL_LINE"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(s.sim->Preset("TRIG:EDGE:SOUR", c.reported));
        EXPECT_EQ(s.Source(), c.name) << c.reported;
        // The name goes back in as it came out.
        ASSERT_EQ(s.trigger->put_Source(CComBSTR(c.name)), S_OK) << ErrorText();
    }
    ASSERT_TRUE(s.sim->Preset("TRIG:EDGE:SOUR", "CHAN1;*RST"));
    CComBSTR source;
    EXPECT_EQ(s.trigger->get_Source(&source), kUnexpectedResponse);
    EXPECT_NE(ErrorText().find("'CHAN1;*RST'"), std::string::npos) << ErrorText();
    EXPECT_EQ(source.m_str, nullptr);
    (void)s.Sent();
    // The kept source is still the last good one.
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    Log sent = s.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], ":TRIG:EDGE:SOUR LINE");
}

// A two-channel model with an external input reports it as channel 4.
TEST(Trigger, TheExternalInputOfATwoChannelModel) {
    TriggerScope s("QTQ00502A");
    ASSERT_READY(s);
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("VAL_EXTERNAL")), S_OK) << ErrorText();
    EXPECT_EQ(s.Value("TRIG:EDGE:SOUR"), "CHAN4");
    (void)s.Sent();
    EXPECT_EQ(s.Source(), "VAL_EXTERNAL");
    // Kept as EXT: the level addresses the input by its name.
    ASSERT_EQ(s.trigger->put_Level(0.5), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:EDGE:SOUR?", ":TRIG:LEV EXT,0.5"}));
}

// The level of the current source: a channel's trigger level, a digital input's threshold,
// nothing for the line; a value that is no number is refused before anything is sent.
TEST(Trigger, TheLevelIsTheCurrentSources) {
    TriggerScope s("QTV02504D");
    ASSERT_READY(s);
    struct Case {
        const char* source;
        double level;
        Log put;
        Log get;
        double read;
    } cases[] = {
        {"Channel2", 0.25, {":TRIG:LEV CHAN2,0.25"}, {":TRIG:LEV? CHAN2"}, 0.25},
        {"UserDigitalChannel5", 1.75, {":DIG5:THR 1.75"}, {":DIG5:THR?"}, 1.75},
        {"VAL_LINE", 3, {}, {":TRIG:LEV? LINE"}, 0},
        {"VAL_AUX", -0.125, {":TRIG:LEV AUX,-0.125"}, {":TRIG:LEV? AUX"}, -0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(s.trigger->put_Source(CComBSTR(c.source)), S_OK) << ErrorText();
        (void)s.Sent();
        ASSERT_EQ(s.trigger->put_Level(c.level), S_OK) << ErrorText();
        EXPECT_EQ(s.Sent(), c.put);
        double level = -99;
        ASSERT_EQ(s.trigger->get_Level(&level), S_OK) << ErrorText();
        EXPECT_EQ(level, c.read);
        EXPECT_EQ(s.Sent(), c.get);
    }
    for (double bad : {std::nan(""), double{INFINITY}}) {
        EXPECT_EQ(s.trigger->put_Level(bad), kInvalidValue);
        EXPECT_EQ(ErrorText(), std::string("QuorvelTessarion: Invalid value (") +
                                   (std::isnan(bad) ? "nan" : "inf") +
                                   ") for method put_Level, parameter val.");
        EXPECT_EQ(s.Sent(), Log{});
    }
    // The instrument's limits are its own: a level beyond them is the instrument's error.
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel1")), S_OK) << ErrorText();
    EXPECT_EQ(s.trigger->put_Level(2 * sim::kTriggerLevelLimit), kInstrumentError);
}

// Under the state type the level is the clock's: set and read on the clock source and kept
// for it, while the edge level stays for the edge type, whatever the instrument holds.
TEST(Trigger, TheLevelUnderStateIsTheClocks) {
    TriggerScope s;
    ASSERT_READY(s);
    auto state = Interface<IQuorvelTessarionTriggerState>(*s.scope);
    ASSERT_EQ(s.trigger->put_Level(0.25), S_OK) << ErrorText();
    ASSERT_EQ(state->put_ClockSource(CComBSTR("Channel2")), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerState), S_OK) << ErrorText();
    (void)s.Sent();
    ASSERT_EQ(s.trigger->put_Level(0.5), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), Log{":TRIG:LEV CHAN2,0.5"});
    // The instrument's clock level differs from every level the driver set.
    ASSERT_TRUE(s.sim->Preset("TRIG:LEV CHAN2", "0.75"));
    double level = 0;
    ASSERT_EQ(s.trigger->get_Level(&level), S_OK) << ErrorText();
    EXPECT_EQ(level, 0.75);
    EXPECT_EQ(s.Sent(), Log{":TRIG:LEV? CHAN2"});
    // The clock keeps the level read; the edge type gets its own back.
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0.25",
                             ":TRIG:EDGE:SLOP POS"}));
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerState), S_OK) << ErrorText();
    const Log selected = s.Sent();
    ASSERT_GE(selected.size(), 3u);
    EXPECT_EQ(selected[1], ":TRIG:ADV:STAT:CLOC CHAN2");
    EXPECT_EQ(selected[2], ":TRIG:LEV CHAN2,0.75");
}

// Coupling with the hysteresis the family has: noise reject is DC coupling with the family's
// noise-reject hysteresis; a family without coupling modes has DC and noise reject only.
TEST(Trigger, CouplingFollowsTheFamily) {
    struct Case {
        const char* model;
        QuorvelTessarionTriggerCouplingEnum coupling;
        HRESULT result;
        Log put;
        Log get; // empty: not read back
    } cases[] = {
        {"QTZ00604",
         QuorvelTessarionTriggerCouplingAC,
         S_OK,
         {":TRIG:EDGE:COUP AC;:TRIG:HYST NORM"},
         {"TRIG:EDGE:COUP?"}},
        {"QTZ00604",
         QuorvelTessarionTriggerCouplingHFReject,
         S_OK,
         {":TRIG:EDGE:COUP HFR;:TRIG:HYST NORM"},
         {"TRIG:EDGE:COUP?"}},
        {"QTZ00604",
         QuorvelTessarionTriggerCouplingLFReject,
         S_OK,
         {":TRIG:EDGE:COUP LFR;:TRIG:HYST NORM"},
         {"TRIG:EDGE:COUP?"}},
        {"QTZ00604",
         QuorvelTessarionTriggerCouplingDC,
         S_OK,
         {":TRIG:EDGE:COUP DC;:TRIG:HYST NORM"},
         {"TRIG:EDGE:COUP?", ":TRIG:HYST?"}},
        {"QTZ00604",
         QuorvelTessarionTriggerCouplingNoiseReject,
         S_OK,
         {":TRIG:EDGE:COUP DC;:TRIG:HYST NREJ"},
         {"TRIG:EDGE:COUP?", ":TRIG:HYST?"}},
        {"QTK04004", QuorvelTessarionTriggerCouplingDC, S_OK, {":TRIG:HYST HSEN"}, {":TRIG:HYST?"}},
        {"QTK04004",
         QuorvelTessarionTriggerCouplingNoiseReject,
         S_OK,
         {":TRIG:HYST NORM"},
         {":TRIG:HYST?"}},
        {"QTK04004", QuorvelTessarionTriggerCouplingAC, kFeatureNotSupported, {}, {}},
        {"QTK04004", QuorvelTessarionTriggerCouplingLFReject, kFeatureNotSupported, {}, {}},
        {"QTM01504", QuorvelTessarionTriggerCouplingNoiseReject, kFeatureNotSupported, {}, {}},
        {"QTM01504",
         QuorvelTessarionTriggerCouplingDC,
         S_OK,
         {":TRIG:EDGE:COUP DC;:TRIG:HYST NORM"},
         {"TRIG:EDGE:COUP?", ":TRIG:HYST?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.coupling));
        TriggerScope s(c.model);
        ASSERT_READY(s);
        EXPECT_EQ(s.trigger->put_Coupling(c.coupling), c.result) << ErrorText();
        EXPECT_EQ(s.Sent(), c.put);
        if (c.get.empty())
            continue;
        QuorvelTessarionTriggerCouplingEnum coupling{};
        ASSERT_EQ(s.trigger->get_Coupling(&coupling), S_OK) << ErrorText();
        EXPECT_EQ(coupling, c.coupling);
        EXPECT_EQ(s.Sent(), c.get);
    }
    // A value outside the enumeration is refused by the entry point: nothing is sent.
    TriggerScope s;
    ASSERT_READY(s);
    EXPECT_EQ(s.trigger->put_Coupling(static_cast<QuorvelTessarionTriggerCouplingEnum>(2)),
              kInvalidValue);
    EXPECT_EQ(ErrorText(),
              "QuorvelTessarion: Invalid value (2) for method put_Coupling, parameter val.");
    EXPECT_EQ(s.Sent(), Log{});
}

// Holdoff and the modifier are the instrument's settings; Configure selects the type and then
// sends the holdoff.
TEST(Trigger, HoldoffModifierAndConfigure) {
    TriggerScope s;
    ASSERT_READY(s);
    ASSERT_EQ(s.trigger->put_Holdoff(1e-6), S_OK) << ErrorText();
    double holdoff = 0;
    ASSERT_EQ(s.trigger->get_Holdoff(&holdoff), S_OK) << ErrorText();
    EXPECT_EQ(holdoff, 1e-6);
    EXPECT_EQ(s.Sent(), (Log{"TRIG:HOLD 1e-006", "TRIG:HOLD?"}));
    EXPECT_EQ(s.trigger->put_Holdoff(2 * sim::kHoldoffMax), kInstrumentError);
    EXPECT_EQ(s.Sent(), Log{"TRIG:HOLD " + std::to_string(int(2 * sim::kHoldoffMax))});
    EXPECT_EQ(s.trigger->put_Holdoff(std::nan("")), kInvalidValue);
    EXPECT_EQ(ErrorText(),
              "QuorvelTessarion: Invalid value (nan) for method put_Holdoff, parameter val.");
    EXPECT_EQ(s.Sent(), Log{});

    ASSERT_EQ(s.trigger->Configure(QuorvelTessarionTriggerACLine, 2e-6), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE;:TRIG:EDGE:SOUR LINE", "TRIG:HOLD 2e-006"}));
    EXPECT_EQ(s.trigger->Configure(QuorvelTessarionTriggerRunt, 3e-6), kFeatureNotSupported);
    EXPECT_EQ(s.Sent(), Log{});

    ASSERT_EQ(s.trigger->put_Modifier(QuorvelTessarionTriggerModifierAuto), S_OK) << ErrorText();
    QuorvelTessarionTriggerModifierEnum modifier{};
    ASSERT_EQ(s.trigger->get_Modifier(&modifier), S_OK) << ErrorText();
    EXPECT_EQ(modifier, QuorvelTessarionTriggerModifierAuto);
    EXPECT_EQ(s.Sent(), (Log{"TRIG:SWE AUTO", "TRIG:SWE?"}));
    // No family has the auto-level modifier.
    EXPECT_EQ(s.trigger->put_Modifier(QuorvelTessarionTriggerModifierAutoLevel), kInvalidValue);
    EXPECT_NE(ErrorText().find("QuorvelTessarionTriggerModifierAutoLevel not supported"),
              std::string::npos);
    EXPECT_EQ(s.Sent(), Log{});

    // The sub-interfaces are the object's own; the runt trigger is not offered.
    CComPtr<IQuorvelTessarionTriggerEdge> edge;
    ASSERT_EQ(s.trigger->get_Edge(&edge), S_OK);
    EXPECT_EQ(edge.p, s.edge.p);
    IQuorvelTessarionTriggerRunt* runt = nullptr;
    EXPECT_EQ(s.trigger->get_Runt(&runt), kFeatureNotSupported);
    EXPECT_EQ(runt, nullptr);
    EXPECT_NE(ErrorText().find("Trigger_get_Runt"), std::string::npos);
}

// Any true value runs the acquisition continuously (1 as well as -1); a single acquisition's
// sweep reads as None, so running again after one restores the triggered sweep.
TEST(Trigger, ContinuousAcquisitionAndTheSingleSweep) {
    TriggerScope s;
    ASSERT_READY(s);
    VARIANT_BOOL continuous = 0;
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_FALSE), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), Log{":STOP"});
    ASSERT_EQ(s.trigger->get_Continuous(&continuous), S_OK);
    EXPECT_EQ(continuous, VARIANT_FALSE);
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_BOOL{1}), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{"TRIG:SWE?", "TRIG:SWE TRIG", ":RUN"}));
    ASSERT_EQ(s.trigger->get_Continuous(&continuous), S_OK);
    EXPECT_EQ(continuous, VARIANT_TRUE);

    // Initiate leaves the instrument in the single sweep.
    auto measurements = Interface<IQuorvelTessarionMeasurements>(*s.scope);
    ASSERT_EQ(measurements->Initiate(), S_OK) << ErrorText();
    EXPECT_EQ(s.Value("TRIG:SWE"), "SING");
    (void)s.Sent();
    QuorvelTessarionTriggerModifierEnum modifier{};
    ASSERT_EQ(s.trigger->get_Modifier(&modifier), S_OK) << ErrorText();
    EXPECT_EQ(modifier, QuorvelTessarionTriggerModifierNone);
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_TRUE), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{"TRIG:SWE?", "TRIG:SWE?", "TRIG:SWE TRIG", ":RUN"}));
    EXPECT_EQ(s.Value("TRIG:SWE"), "TRIG");
    // The auto sweep is left as it is.
    ASSERT_EQ(s.trigger->put_Modifier(QuorvelTessarionTriggerModifierAuto), S_OK);
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_TRUE), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{"TRIG:SWE AUTO", "TRIG:SWE?", ":RUN"}));
    // A reply that is no sweep is an unexpected response.
    ASSERT_TRUE(s.sim->Preset("TRIG:SWE", "NORMAL"));
    EXPECT_EQ(s.trigger->get_Modifier(&modifier), kUnexpectedResponse);
    EXPECT_NE(ErrorText().find("IQuorvelTessarionTrigger.Modifier"), std::string::npos);
}

// Reset and ResetWithDefaults give the shadow its reset values: an edge trigger on channel 1
// at 0 V, and the kept glitch and edge settings as after Initialize.
TEST(Trigger, ResetForgetsTheKeptSettings) {
    TriggerScope s;
    ASSERT_READY(s);
    auto utility = Interface<IIviDriverUtility>(*s.scope);
    for (bool withDefaults : {false, true}) {
        SCOPED_TRACE(withDefaults);
        ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel2")), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->put_Level(0.5), S_OK) << ErrorText();
        ASSERT_EQ(s.edge->put_Slope(QuorvelTessarionTriggerSlopeNegative), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->put_Continuous(VARIANT_FALSE), S_OK) << ErrorText();
        ASSERT_EQ(withDefaults ? utility->ResetWithDefaults() : utility->Reset(), S_OK)
            << ErrorText();
        EXPECT_EQ(s.Type(), 1);
        VARIANT_BOOL continuous = 0;
        ASSERT_EQ(s.trigger->get_Continuous(&continuous), S_OK);
        EXPECT_EQ(continuous, VARIANT_TRUE);
        (void)s.Sent();
        ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
        EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0",
                                 ":TRIG:EDGE:SLOP POS"}));
    }
}

// A type is kept only once its mode command succeeded.
TEST(Trigger, AFailedModeCommandKeepsTheType) {
    TriggerScope s;
    ASSERT_READY(s);
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    for (auto type : {QuorvelTessarionTriggerACLine, QuorvelTessarionTriggerEdge}) {
        SCOPED_TRACE(type);
        // The status poll after the mode command finds the instrument's error.
        s.sim->PushError(-113);
        EXPECT_EQ(s.trigger->put_Type(type), kInstrumentError);
        EXPECT_EQ(s.Type(), QuorvelTessarionTriggerGlitch);
    }
}

// The simulator's families are the driver's: every model of the model table has the trigger
// features, channels and external input that the driver detects for it.
TEST(Trigger, TheSimulatorsFamiliesAreTheDriversFamilies) {
    const auto rows = GetFamilyRows();
    for (const CModelFamilyPair& pair : kModelTable) {
        SCOPED_TRACE(std::string(pair.model));
        const auto row = std::find_if(rows.begin(), rows.end() - 1, [&](const FamilyRow& r) {
            return std::find(r.families.begin(), r.families.end(), pair.family) != r.families.end();
        });
        const ModelCapabilities driver = ApplyFamilyRow(*row, pair.model);
        sim::InstrumentConfig config;
        config.model = std::string(pair.model);
        sim::ApplyModel(config);
        EXPECT_EQ(config.tvTrigger, driver.SupportsTvTrigger);
        EXPECT_EQ(config.edgeCoupling, driver.SupportsEdgeCouplingModes);
        EXPECT_EQ(config.noiseReject, driver.SupportsNoiseReject);
        EXPECT_EQ(config.nrejHysteresis, driver.UsesNrejHysteresis);
        EXPECT_EQ(config.externalInput, driver.HasExternalTriggerInput);
        EXPECT_EQ(config.analogChannels, driver.AnalogChannelCount);
    }
}

// A record acquired after an edge trigger was set crosses the trigger level with the slope at
// the trigger point (time zero).
TEST(Trigger, TheRecordCrossesTheLevelAtTheTriggerPoint) {
    TriggerScope s;
    ASSERT_READY(s);
    auto acquisition = Interface<IIviScopeAcquisition>(*s.scope);
    ASSERT_EQ(acquisition->ConfigureRecord(2e-3, 2000, -1e-3), S_OK) << ErrorText();
    CComPtr<IIviScopeMeasurement> channel1;
    ASSERT_EQ(Interface<IIviScopeMeasurements>(*s.scope)->get_Item(CComBSTR("Channel1"), &channel1),
              S_OK)
        << ErrorText();
    struct Case {
        double level;
        QuorvelTessarionTriggerSlopeEnum slope;
    } cases[] = {{0.5, QuorvelTessarionTriggerSlopePositive},
                 {0.5, QuorvelTessarionTriggerSlopeNegative},
                 {-0.25, QuorvelTessarionTriggerSlopePositive}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.slope ? " rising" : " falling"));
        ASSERT_EQ(s.trigger->put_Level(c.level), S_OK) << ErrorText();
        ASSERT_EQ(s.edge->put_Slope(c.slope), S_OK) << ErrorText();
        SAFEARRAY* waveform = nullptr;
        double x0 = 0, dx = 0;
        ASSERT_EQ(channel1->ReadWaveform(5000, &waveform, &x0, &dx), S_OK) << ErrorText();
        const double* v = static_cast<const double*>(waveform->pvData);
        const size_t n = waveform->rgsabound[0].cElements;
        const size_t at = static_cast<size_t>(std::lround(-x0 / dx));
        ASSERT_GT(at, 2u);
        ASSERT_LT(at + 2, n);
        // One volt over 8 V full scale: a code is a quarter of a millivolt.
        EXPECT_NEAR(v[at], c.level, 0.01);
        if (c.slope == QuorvelTessarionTriggerSlopePositive)
            EXPECT_LT(v[at - 2], v[at + 2]);
        else
            EXPECT_GT(v[at - 2], v[at + 2]);
        (void)SafeArrayDestroy(waveform);
    }
}

} // namespace
} // namespace qv::testing
