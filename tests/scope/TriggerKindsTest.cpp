// The edge, AC-line, glitch and runt triggers through their COM entry points, against the
// bundled simulator over a loopback socket (the simulator's message log checked) and in
// simulation: their properties and Configure, what selecting each type sends, and the client's
// settings surviving a change of type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "TriggerTable.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "scope/TriggerSimScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// The trigger kinds' interfaces of a driver on the simulator.
class KindsScope : public TriggerSimScope {
public:
    explicit KindsScope(const std::string& model = "QTK04004") : TriggerSimScope(model) {
        edge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
        acLine = Interface<IQuorvelTessarionTriggerAcLine>(*scope);
        glitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
        runt = Interface<IQuorvelTessarionTriggerRunt>(*scope);
    }

    CComPtr<IQuorvelTessarionTriggerEdge> edge;
    CComPtr<IQuorvelTessarionTriggerAcLine> acLine;
    CComPtr<IQuorvelTessarionTriggerGlitch> glitch;
    CComPtr<IQuorvelTessarionTriggerRunt> runt;
};

#define ASSERT_READY(s) ASSERT_EQ((s).initialized, S_OK) << ErrorText()

const Log kEdgeSelected = {":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0",
                           ":TRIG:EDGE:SLOP POS"};
const char* const kGlitchMode = ":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID";

// The slope is the instrument's whatever the type, and the edge type re-applies the last one
// set.
TEST(TriggerEdge, TheSlopeIsSentAndKept) {
    KindsScope s;
    ASSERT_READY(s);
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    (void)s.Sent();
    ASSERT_EQ(s.edge->put_Slope(QuorvelTessarionTriggerSlopeNegative), S_OK) << ErrorText();
    QuorvelTessarionTriggerSlopeEnum slope{};
    ASSERT_EQ(s.edge->get_Slope(&slope), S_OK) << ErrorText();
    EXPECT_EQ(slope, QuorvelTessarionTriggerSlopeNegative);
    EXPECT_EQ(s.Sent(), (Log{"TRIG:EDGE:SLOP NEG", "TRIG:EDGE:SLOP?"}));
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN1", ":TRIG:LEV CHAN1,0",
                             ":TRIG:EDGE:SLOP NEG"}));
    EXPECT_EQ(s.Value("TRIG:EDGE:SLOP"), "NEG");

    // A value outside the enumeration is refused by the entry point; a reply without a keyword
    // is an unexpected response naming the property.
    EXPECT_EQ(s.edge->put_Slope(static_cast<QuorvelTessarionTriggerSlopeEnum>(5)), kInvalidValue);
    EXPECT_EQ(ErrorText(),
              "QuorvelTessarion: Invalid value (5) for method put_Slope, parameter val.");
    EXPECT_EQ(s.Sent(), Log{});
    ASSERT_TRUE(s.sim->Preset("TRIG:EDGE:SLOP", "EITH"));
    EXPECT_EQ(s.edge->get_Slope(&slope), kUnexpectedResponse);
    EXPECT_NE(ErrorText().find("IQuorvelTessarionTriggerEdge.Slope"), std::string::npos)
        << ErrorText();
}

// Configure takes effect: with the edge type it sets source, level and slope; with another type
// it selects the edge type first. Every argument is checked before the first command.
TEST(TriggerEdge, ConfigureTakesEffect) {
    KindsScope s;
    ASSERT_READY(s);
    ASSERT_EQ(s.edge->Configure(CComBSTR("Channel2"), 0.3, QuorvelTessarionTriggerSlopeNegative),
              S_OK)
        << ErrorText();
    EXPECT_EQ(s.Sent(),
              (Log{":TRIG:EDGE:SOUR CHAN2", ":TRIG:LEV CHAN2,0.3", "TRIG:EDGE:SLOP NEG"}));

    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    (void)s.Sent();
    struct Refusal {
        const char* source;
        double level;
        LONG slope;
        const char* text;
    } refusals[] = {
        {"Channel9", 0.1, 1, "VirtualToScope"},
        {"VAL_EXTERNAL", 0.1, 1, "(EXT) for method put_Source"},
        {"Channel3", std::nan(""), 1, "parameter Level"},
        {"Channel3", 0.1, 2, "parameter Slope"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(s.edge->Configure(CComBSTR(r.source), r.level,
                                    static_cast<QuorvelTessarionTriggerSlopeEnum>(r.slope)),
                  kInvalidValue);
        EXPECT_NE(ErrorText().find(r.text), std::string::npos) << ErrorText();
        EXPECT_EQ(s.Sent(), Log{});
        EXPECT_EQ(s.Type(), QuorvelTessarionTriggerGlitch);
    }
    ASSERT_EQ(s.edge->Configure(CComBSTR("Channel3"), -0.2, QuorvelTessarionTriggerSlopePositive),
              S_OK)
        << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN3", ":TRIG:LEV CHAN3,-0.2",
                             "TRIG:EDGE:SLOP POS"}));
    EXPECT_EQ(s.Type(), QuorvelTessarionTriggerEdge);
    EXPECT_EQ(s.Value("TRIG:MODE"), "EDGE");
    CComBSTR source;
    ASSERT_EQ(s.trigger->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "Channel3");
}

// The AC-line slope is not offered, simulating or not.
TEST(TriggerAcLine, TheSlopeIsNotSupported) {
    KindsScope s;
    ASSERT_READY(s);
    QuorvelTessarionACLineSlopeEnum slope = QuorvelTessarionACLineEither;
    EXPECT_EQ(s.acLine->get_Slope(&slope), kFeatureNotSupported);
    EXPECT_NE(ErrorText().find("AcLine_get_Slope"), std::string::npos) << ErrorText();
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(s.acLine->put_Slope(QuorvelTessarionACLinePositive), kFeatureNotSupported);
    EXPECT_NE(ErrorText().find("AcLine_put_Slope"), std::string::npos) << ErrorText();
    EXPECT_EQ(s.Sent(), Log{});

    ScopeHolder<CQuorvelTessarionObject> simulated;
    ASSERT_EQ(Initialize(*simulated, "TCPIP0::127.0.0.1::1::SOCKET", false, false, "Simulate=true"),
              S_OK);
    EXPECT_EQ(Interface<IQuorvelTessarionTriggerAcLine>(*simulated)->get_Slope(&slope),
              kFeatureNotSupported);
}

// Each glitch property is the instrument's whatever the type; what the setters set is what
// selecting the glitch type sends again, at the precision it was set with.
TEST(TriggerGlitch, PropertiesAreSentKeptAndReapplied) {
    KindsScope s;
    ASSERT_READY(s);
    constexpr double kWidth = 1.23456789012345e-7;
    ASSERT_EQ(s.glitch->put_condition(QuorvelTessarionGlitchGreaterThan), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_polarity(QuorvelTessarionGlitchNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_Width(kWidth), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{"TRIG:ADV:VIOL:PWID:DIR GTH", "TRIG:ADV:VIOL:PWID:POL NEG",
                             "TRIG:ADV:VIOL:PWID:WIDT 1.23456789012345e-007"}));
    EXPECT_EQ(s.Type(), QuorvelTessarionTriggerEdge);
    QuorvelTessarionGlitchConditionEnum condition{};
    QuorvelTessarionGlitchPolarityEnum polarity{};
    double width = 0;
    ASSERT_EQ(s.glitch->get_condition(&condition), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->get_polarity(&polarity), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->get_Width(&width), S_OK) << ErrorText();
    EXPECT_EQ(condition, QuorvelTessarionGlitchGreaterThan);
    EXPECT_EQ(polarity, QuorvelTessarionGlitchNegative);
    EXPECT_EQ(width, kWidth);
    (void)s.Sent();

    // Selecting the type sends the client's settings; they survive another type in between.
    const Log glitchSelected = {kGlitchMode,
                                ":TRIG:ADV:VIOL:PWID:SOUR CHAN1",
                                ":TRIG:LEV CHAN1,0",
                                ":TRIG:ADV:VIOL:PWID:DIR GTH",
                                ":TRIG:ADV:VIOL:PWID:POL NEG",
                                ":TRIG:ADV:VIOL:PWID:WIDT 1.23456789012345e-007"};
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), glitchSelected);
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), kEdgeSelected);
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    EXPECT_EQ(s.Sent(), glitchSelected);
    // The width reads back as it was set.
    ASSERT_EQ(s.glitch->get_Width(&width), S_OK) << ErrorText();
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(s.Sent(), Log{"TRIG:ADV:VIOL:PWID:WIDT?"});

    // Refused by the entry point before anything is sent: a value outside the enumeration, a
    // width that is no number or not above zero; the instrument's own limits are its errors.
    struct Refusal {
        std::function<HRESULT()> call;
        const char* text; // after "Invalid value "
    } refusals[] = {
        {[&] { return s.glitch->put_polarity(static_cast<QuorvelTessarionGlitchPolarityEnum>(3)); },
         "(3) for method put_polarity, parameter val."},
        {[&] {
             return s.glitch->put_condition(static_cast<QuorvelTessarionGlitchConditionEnum>(0));
         },
         "(0) for method put_condition, parameter val."},
        {[&] { return s.glitch->put_Width(std::nan("")); },
         "(nan) for method put_Width, parameter val."},
        {[&] { return s.glitch->put_Width(-1e-9); },
         "(-1e-09) for method put_Width, parameter val."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.call(), kInvalidValue);
        EXPECT_EQ(ErrorText(), std::string("QuorvelTessarion: Invalid value ") + r.text);
        EXPECT_EQ(s.Sent(), Log{});
    }
    EXPECT_EQ(s.glitch->put_Width(sim::kGlitchWidthMin / 2), kInstrumentError);
    // A refused width is not kept.
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    Log sent = s.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), glitchSelected.back());
}

// Configure sets source and level through the glitch's own source, then width, polarity and
// condition, whatever the type, which it leaves; the first failure stops it.
TEST(TriggerGlitch, ConfigureLeavesTheType) {
    KindsScope s("QTQ00502A");
    ASSERT_READY(s);
    ASSERT_EQ(s.glitch->Configure(CComBSTR("VAL_EXTERNAL"), 0.4, 2e-8,
                                  QuorvelTessarionGlitchNegative,
                                  QuorvelTessarionGlitchGreaterThan),
              S_OK)
        << ErrorText();
    EXPECT_EQ(s.Sent(), (Log{":TRIG:ADV:VIOL:PWID:SOUR EXT", ":TRIG:LEV EXT,0.4",
                             "TRIG:ADV:VIOL:PWID:WIDT 2e-008", "TRIG:ADV:VIOL:PWID:POL NEG",
                             "TRIG:ADV:VIOL:PWID:DIR GTH"}));
    EXPECT_EQ(s.Type(), QuorvelTessarionTriggerEdge);
    EXPECT_EQ(s.Value("TRIG:MODE"), "EDGE");

    // With the glitch type, the instrument reports the two-channel model's external input as
    // channel 4.
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    (void)s.Sent();
    CComBSTR source;
    ASSERT_EQ(s.trigger->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "VAL_EXTERNAL");
    EXPECT_EQ(s.Sent(), Log{":TRIG:ADV:VIOL:PWID:SOUR?"});

    struct Refusal {
        const char* source;
        double level;
        double width;
        LONG polarity;
        LONG condition;
        const char* text;
    } refusals[] = {
        {"Channel3", 0, 1e-6, 1, 1, "VirtualToScope"},
        {"Channel1", INFINITY, 1e-6, 1, 1, "parameter Level"},
        {"Channel1", 0, std::nan(""), 1, 1, "parameter Width"},
        {"Channel1", 0, 1e-6, 3, 1, "parameter polarity"},
        {"Channel1", 0, 1e-6, 1, 0, "parameter condition"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(
            s.glitch->Configure(CComBSTR(r.source), r.level, r.width,
                                static_cast<QuorvelTessarionGlitchPolarityEnum>(r.polarity),
                                static_cast<QuorvelTessarionGlitchConditionEnum>(r.condition)),
            kInvalidValue);
        EXPECT_NE(ErrorText().find(r.text), std::string::npos) << ErrorText();
        EXPECT_EQ(s.Sent(), Log{});
    }
    // A width the instrument refuses: source and level stay applied, polarity and condition
    // are not sent.
    EXPECT_EQ(s.glitch->Configure(CComBSTR("Channel2"), 0.1, 2 * sim::kGlitchWidthMax,
                                  QuorvelTessarionGlitchPositive, QuorvelTessarionGlitchLessThan),
              kInstrumentError);
    EXPECT_EQ(s.Sent(), (Log{":TRIG:ADV:VIOL:PWID:SOUR CHAN2", ":TRIG:LEV CHAN2,0.1",
                             "TRIG:ADV:VIOL:PWID:WIDT 20"}));
    EXPECT_EQ(s.Value("TRIG:ADV:VIOL:PWID:SOUR"), "CHAN2");
}

// Every runt member reports that the runt trigger is not offered, simulating or not, sends
// nothing and leaves a getter's value cleared.
TEST(TriggerRunt, EveryMemberIsRefused) {
    KindsScope s;
    ASSERT_READY(s);
    ScopeHolder<CQuorvelTessarionObject> simulated;
    ASSERT_EQ(Initialize(*simulated, "TCPIP0::127.0.0.1::1::SOCKET", false, false, "Simulate=true"),
              S_OK);
    for (IQuorvelTessarionTriggerRunt* runt :
         {s.runt.p, Interface<IQuorvelTessarionTriggerRunt>(*simulated).p}) {
        QuorvelTessarionRuntPolarityEnum polarity = QuorvelTessarionRuntEither;
        double threshold = 7;
        // Each member with the insert of its own report.
        for (const char* insert :
             {"TriggerRunt_Configure", "TriggerRunt_get_polarity", "TriggerRunt_put_polarity",
              "TTriggerRunt_get_ThresholdHigh", "TriggerRunt_put_ThresholdHigh",
              "TriggerRunt_get_ThresholdLow", "TriggerRunt_put_ThresholdLow"}) {
            SCOPED_TRACE(insert);
            HRESULT hr = E_FAIL;
            const std::string name = insert;
            if (name == "TriggerRunt_Configure")
                hr = runt->Configure(CComBSTR("Channel1"), 0.2, 0.1, QuorvelTessarionRuntPositive);
            else if (name == "TriggerRunt_get_polarity")
                hr = runt->get_polarity(&polarity);
            else if (name == "TriggerRunt_put_polarity")
                hr = runt->put_polarity(QuorvelTessarionRuntNegative);
            else if (name == "TTriggerRunt_get_ThresholdHigh")
                hr = runt->get_ThresholdHigh(&threshold);
            else if (name == "TriggerRunt_put_ThresholdHigh")
                hr = runt->put_ThresholdHigh(1);
            else if (name == "TriggerRunt_get_ThresholdLow")
                hr = runt->get_ThresholdLow(&threshold);
            else
                hr = runt->put_ThresholdLow(1);
            EXPECT_EQ(hr, kFeatureNotSupported);
            EXPECT_EQ(ErrorText(), "QuorvelTessarion: This feature is not supported: " + name);
        }
        EXPECT_EQ(polarity, 0);
        EXPECT_EQ(threshold, 0.0);
    }
    EXPECT_EQ(s.Sent(), Log{});
}

// Simulating, Configure lands in the entry points' cache entries.
TEST(TriggerKindsSimulated, ConfigureStoresThroughTheSetters) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::127.0.0.1::1::SOCKET", false, false, "Simulate=true"),
              S_OK);
    auto trigger = Interface<IQuorvelTessarionTrigger>(*scope);
    auto edge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
    auto glitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
    ASSERT_EQ(edge->Configure(CComBSTR("Channel2"), 0.25, QuorvelTessarionTriggerSlopePositive),
              S_OK)
        << ErrorText();
    CComBSTR source;
    double level = 0;
    QuorvelTessarionTriggerSlopeEnum slope{};
    ASSERT_EQ(trigger->get_Source(&source), S_OK);
    ASSERT_EQ(trigger->get_Level(&level), S_OK);
    ASSERT_EQ(edge->get_Slope(&slope), S_OK);
    EXPECT_EQ(source.ToUtf8(), "Channel2");
    EXPECT_EQ(level, 0.25);
    EXPECT_EQ(slope, QuorvelTessarionTriggerSlopePositive);

    ASSERT_EQ(glitch->Configure(CComBSTR("Channel3"), -0.5, 3e-9, QuorvelTessarionGlitchNegative,
                                QuorvelTessarionGlitchGreaterThan),
              S_OK)
        << ErrorText();
    source.Empty();
    double width = 0;
    QuorvelTessarionGlitchPolarityEnum polarity{};
    QuorvelTessarionGlitchConditionEnum condition{};
    ASSERT_EQ(trigger->get_Source(&source), S_OK);
    ASSERT_EQ(trigger->get_Level(&level), S_OK);
    ASSERT_EQ(glitch->get_Width(&width), S_OK);
    ASSERT_EQ(glitch->get_polarity(&polarity), S_OK);
    ASSERT_EQ(glitch->get_condition(&condition), S_OK);
    EXPECT_EQ(source.ToUtf8(), "Channel3");
    EXPECT_EQ(level, -0.5);
    EXPECT_EQ(width, 3e-9);
    EXPECT_EQ(polarity, QuorvelTessarionGlitchNegative);
    EXPECT_EQ(condition, QuorvelTessarionGlitchGreaterThan);
}

// A glitch trigger on a signal with pulses of the set width fires: the single acquisition
// completes and the record ends a pulse at the trigger point.
TEST(TriggerGlitch, FiresOnPulsesOfTheWidth) {
    KindsScope s;
    ASSERT_READY(s);
    // 10 us pulses from -1 V to 1 V every millisecond.
    ASSERT_TRUE(s.sim->SetSignal(
        1, sim::SignalSpec{
               .shape = sim::Waveshape::Square, .frequency = 1e3, .amplitude = 1, .duty = 1}));
    ASSERT_EQ(Interface<IIviScopeAcquisition>(*s.scope)->ConfigureRecord(2e-3, 2000, -1e-3), S_OK)
        << ErrorText();
    ASSERT_EQ(s.trigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->Configure(CComBSTR("Channel1"), 0, 2e-5, QuorvelTessarionGlitchPositive,
                                  QuorvelTessarionGlitchLessThan),
              S_OK)
        << ErrorText();
    CComPtr<IIviScopeMeasurement> channel1;
    ASSERT_EQ(Interface<IIviScopeMeasurements>(*s.scope)->get_Item(CComBSTR("Channel1"), &channel1),
              S_OK);
    SAFEARRAY* waveform = nullptr;
    double x0 = 0, dx = 0;
    ASSERT_EQ(channel1->ReadWaveform(2000, &waveform, &x0, &dx), S_OK) << ErrorText();
    const double* v = static_cast<const double*>(waveform->pvData);
    const size_t at = static_cast<size_t>(std::lround(-x0 / dx));
    // High just before the trigger point, low just after it.
    EXPECT_GT(v[at - 3], 0.5);
    EXPECT_LT(v[at + 3], -0.5);
    (void)SafeArrayDestroy(waveform);
}

} // namespace
} // namespace qv::testing
