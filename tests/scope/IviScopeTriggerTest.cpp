// The class-compliant trigger interfaces: the translation tables, and the COM entry points in
// simulation and against the bundled simulator over a loopback socket. A class member forwards
// to the instrument-specific member of the same name, so values set through either family read
// back through both, and a value the instrument cannot do is refused before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/IviScopeTriggerTables.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

using TriggerLog = std::vector<std::string>;

// ---- the tables ------------------------------------------------------------------------------

struct TableCase {
    const char* name;
    const ClassEnumTranslation& table;
    std::vector<int32_t> accepted; // the same number on both sides
    std::vector<std::pair<int32_t, const char*>> refused;
    std::vector<int32_t> outOfRange;
    std::vector<int32_t> driverOnly; // instrument values the class cannot express
};

TEST(ClassTriggerTables, EveryClassValueIsMappedRefusedOrOutOfRange) {
    using namespace class_trigger;
    const TableCase cases[] = {
        {"type", kType, {1, 2, 3, 4, 5, 6, 7}, {}, {0, 8, 1000, -1}, {1000, 1001}},
        {"coupling", kCoupling, {0, 1, 3, 4, 5}, {}, {2, 6, -1}, {2}},
        {"modifier", kModifier, {1, 2, 3}, {}, {0, 4}, {0}},
        {"slope", kSlope, {0, 1}, {}, {2, 5, -1}, {5}},
        {"glitch polarity",
         kGlitchPolarity,
         {1, 2},
         {{3, "IviScopeGlitchPolarityEither"}},
         {0, 4},
         {0, 3}},
        {"glitch condition", kGlitchCondition, {1, 2}, {}, {0, 3}, {0}},
        {"width polarity",
         kWidthPolarity,
         {1, 2},
         {{3, "IviScopeWidthPolarityEither"}},
         {0, 4},
         {3}},
        {"width condition",
         kWidthCondition,
         {1},
         {{2, "IviScopeWidthConditionOutside"}},
         {0, 7},
         {2}},
        {"TV signal format",
         kTvSignalFormat,
         {1, 2},
         {{3, "IviScopeTVSignalFormatSECAM"}},
         {0, 4},
         {3}},
        {"TV event of put_Event",
         kTvEventOfPut,
         {5},
         {{1, "Only LineNumber is suppported."},
          {4, "Only LineNumber is suppported."},
          {9, "Only LineNumber is suppported."}},
         {},
         {1}},
        {"TV event of Configure",
         kTvEventOfConfigure,
         {5},
         {{2, "Only EventLineNumber is supported."}, {0, "Only EventLineNumber is supported."}},
         {},
         {0}},
        {"TV polarity", kTvPolarity, {1, 2}, {}, {0, 3}, {3}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t v : c.accepted) {
            const ClassToDriver to = TranslateToDriver(c.table, v);
            EXPECT_EQ(to.kind, ClassToDriver::Mapped) << v;
            EXPECT_EQ(to.driverValue, v);
            EXPECT_EQ(TranslateToClass(c.table, v), std::optional<int32_t>(v));
        }
        for (const auto& [v, text] : c.refused) {
            const ClassToDriver to = TranslateToDriver(c.table, v);
            EXPECT_EQ(to.kind, ClassToDriver::Refused) << v;
            EXPECT_STREQ(to.refusal, text);
        }
        for (int32_t v : c.outOfRange)
            EXPECT_EQ(TranslateToDriver(c.table, v).kind, ClassToDriver::OutOfRange) << v;
        for (int32_t v : c.driverOnly)
            EXPECT_EQ(TranslateToClass(c.table, v), std::nullopt) << v;
    }
}

// The class trigger rows, from the row registry: none simulates or formats a command of its
// own (each answers through an instrument-specific row), and all but the six sub-interface
// getters check initialization.
TEST(ClassTriggerRows, ForwardWithoutSimulationOrCommandOfTheirOwn) {
    int rows = 0, unchecked = 0;
    for (const ep::RowInfo& row : ep::RowsOf(ep::Driver::kRows)) {
        if (!row.interfaceName.starts_with("IIviScopeTrigger"))
            continue;
        SCOPED_TRACE(std::string(row.interfaceName) + "::" + std::string(row.methodName));
        ++rows;
        EXPECT_EQ(row.sim, ep::SimKind::None);
        EXPECT_FALSE(row.hasCommand);
        if (!row.initCheck) {
            ++unchecked;
            EXPECT_EQ(row.interfaceName, "IIviScopeTrigger");
        }
    }
    // AC line 2, edge 3, glitch 7, runt 7, TV 9, width 9, the trigger 21.
    EXPECT_EQ(rows, 58);
    EXPECT_EQ(unchecked, 6);
}

// ---- the entry points ------------------------------------------------------------------------

// A model with every trigger feature: edge coupling modes, noise reject, the TV trigger.
constexpr const char* kClassTriggerModel = "QTZ00604";

// The driver's trigger interfaces, both families.
struct TriggerInterfaces {
    template <class Holder>
    void Take(Holder& scope) {
        trigger = Interface<IIviScopeTrigger>(*scope);
        edge = Interface<IIviScopeTriggerEdge>(*scope);
        acLine = Interface<IIviScopeTriggerAcLine>(*scope);
        glitch = Interface<IIviScopeTriggerGlitch>(*scope);
        runt = Interface<IIviScopeTriggerRunt>(*scope);
        tv = Interface<IIviScopeTriggerTv>(*scope);
        width = Interface<IIviScopeTriggerWidth>(*scope);
        qTrigger = Interface<IQuorvelTessarionTrigger>(*scope);
        qEdge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
        qGlitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
        qTv = Interface<IQuorvelTessarionTriggerTv>(*scope);
        qWidth = Interface<IQuorvelTessarionTriggerWidth>(*scope);
    }
    CComPtr<IIviScopeTrigger> trigger;
    CComPtr<IIviScopeTriggerEdge> edge;
    CComPtr<IIviScopeTriggerAcLine> acLine;
    CComPtr<IIviScopeTriggerGlitch> glitch;
    CComPtr<IIviScopeTriggerRunt> runt;
    CComPtr<IIviScopeTriggerTv> tv;
    CComPtr<IIviScopeTriggerWidth> width;
    CComPtr<IQuorvelTessarionTrigger> qTrigger;
    CComPtr<IQuorvelTessarionTriggerEdge> qEdge;
    CComPtr<IQuorvelTessarionTriggerGlitch> qGlitch;
    CComPtr<IQuorvelTessarionTriggerTv> qTv;
    CComPtr<IQuorvelTessarionTriggerWidth> qWidth;
};

// A simulated driver, optionally tracing to a file.
class SimulatedClassTrigger : public TriggerInterfaces {
public:
    explicit SimulatedClassTrigger(const std::string& driverSetup = "") {
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") +
                                    kClassTriggerModel + (driverSetup.empty() ? "" : ", ") +
                                    driverSetup;
        initialized =
            Initialize(*scope, "TCPIP0::127.0.0.1::1::SOCKET", false, false, options.c_str());
        Take(scope);
    }
    ScopeHolder<CQuorvelTessarionObject> scope;
    HRESULT initialized = E_FAIL;
};

// A driver on the simulator over a socket, its log cleared after Initialize.
class ClassTriggerOverSocket : public TriggerInterfaces {
public:
    explicit ClassTriggerOverSocket(const std::string& options = "") {
        sim = StartScopeSim(kClassTriggerModel, false);
        initialized =
            Initialize(*scope, SocketResource(*sim).c_str(), true, false, options.c_str());
        Take(scope);
        sim->ClearLog();
    }
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    HRESULT initialized = E_FAIL;
};

std::string InvalidValueText(const char* value, const char* method, const char* parameter) {
    return std::string("QuorvelTessarion: Invalid value (") + value + ") for method " + method +
           ", parameter " + parameter + ".";
}

// What the class members refuse, whether simulating or not: each call, the report it makes.
struct Refusal {
    const char* call;
    std::function<HRESULT(TriggerInterfaces&)> run;
    HRESULT hr;
    std::string text;
};

std::vector<Refusal> ClassRefusals() {
    const CComBSTR ch1("Channel1");
    return {
        {"put_Coupling(2)",
         [](auto& t) { return t.trigger->put_Coupling(IviScopeTriggerCouplingEnum(2)); },
         kInvalidValue, InvalidValueText("2", "Trigger_put_Coupling", "val")},
        {"put_Modifier(0)",
         [](auto& t) { return t.trigger->put_Modifier(IviScopeTriggerModifierEnum(0)); },
         kInvalidValue, InvalidValueText("0", "Trigger_put_Modifier", "val")},
        {"put_Type(9)", [](auto& t) { return t.trigger->put_Type(IviScopeTriggerTypeEnum(9)); },
         kInvalidValue, InvalidValueText("9", "Trigger_put_Type", "val")},
        {"Configure(0, 1e-6)",
         [](auto& t) { return t.trigger->Configure(IviScopeTriggerTypeEnum(0), 1e-6); },
         kInvalidValue, InvalidValueText("0", "Trigger_Configure", "Type")},
        {"edge put_Slope(5)",
         [](auto& t) { return t.edge->put_Slope(IviScopeTriggerSlopeEnum(5)); }, kInvalidValue,
         InvalidValueText("5", "TriggerEdge_put_Slope", "val")},
        {"edge Configure slope 2",
         [ch1](auto& t) { return t.edge->Configure(ch1, 0.5, IviScopeTriggerSlopeEnum(2)); },
         kInvalidValue, InvalidValueText("2", "TriggerEdge_Configure", "Slope")},
        {"glitch put_polarity(Either)",
         [](auto& t) { return t.glitch->put_polarity(IviScopeGlitchPolarityEither); },
         kInvalidValue,
         InvalidValueText("IviScopeGlitchPolarityEither", "TriggerGlitch_put_polarity", "val")},
        {"glitch put_polarity(0)",
         [](auto& t) { return t.glitch->put_polarity(IviScopeGlitchPolarityEnum(0)); },
         kInvalidValue, InvalidValueText("0", "TriggerGlitch_put_polarity", "val")},
        {"glitch put_condition(3)",
         [](auto& t) { return t.glitch->put_condition(IviScopeGlitchConditionEnum(3)); },
         kInvalidValue, InvalidValueText("3", "TriggerGlitch_put_condition", "val")},
        {"glitch Configure Either",
         [ch1](auto& t) {
             return t.glitch->Configure(ch1, 0.5, 1e-6, IviScopeGlitchPolarityEither,
                                        IviScopeGlitchConditionLessThan);
         },
         kInvalidValue,
         InvalidValueText("IviScopeGlitchPolarityEither", "TriggerGlitch_Configure", "polarity")},
        {"glitch Configure condition 0",
         [ch1](auto& t) {
             return t.glitch->Configure(ch1, 0.5, 1e-6, IviScopeGlitchPolarityPositive,
                                        IviScopeGlitchConditionEnum(0));
         },
         kInvalidValue, InvalidValueText("0", "TriggerGlitch_Configure", "condition")},
        {"width put_condition(Outside)",
         [](auto& t) { return t.width->put_condition(IviScopeWidthConditionOutside); },
         kInvalidValue,
         InvalidValueText("IviScopeWidthConditionOutside", "Width_put_condition", "val")},
        {"width put_condition(7)",
         [](auto& t) { return t.width->put_condition(IviScopeWidthConditionEnum(7)); },
         kInvalidValue, InvalidValueText("7", "Width_put_condition", "val")},
        {"width put_polarity(Either)",
         [](auto& t) { return t.width->put_polarity(IviScopeWidthPolarityEither); }, kInvalidValue,
         InvalidValueText("IviScopeWidthPolarityEither", "Width_put_polarity", "val")},
        {"width put_polarity(0)",
         [](auto& t) { return t.width->put_polarity(IviScopeWidthPolarityEnum(0)); }, kInvalidValue,
         InvalidValueText("0", "Width_put_polarity", "val")},
        // The polarity is examined before the condition.
        {"width Configure Either and Outside",
         [ch1](auto& t) {
             return t.width->Configure(ch1, 0.5, 1e-6, 2e-6, IviScopeWidthPolarityEither,
                                       IviScopeWidthConditionOutside);
         },
         kInvalidValue,
         InvalidValueText("IviScopeWidthPolarityEither", "TriggerWidth_Configure", "polarity")},
        {"width Configure Outside",
         [ch1](auto& t) {
             return t.width->Configure(ch1, 0.5, 1e-6, 2e-6, IviScopeWidthPolarityPositive,
                                       IviScopeWidthConditionOutside);
         },
         kInvalidValue,
         InvalidValueText("IviScopeWidthConditionOutside", "TriggerWidth_Configure", "condition")},
        {"TV put_Event(1)", [](auto& t) { return t.tv->put_Event(IviScopeTVTriggerEventField1); },
         kInvalidValue,
         InvalidValueText("Only LineNumber is suppported.", "TriggerTv_put_Event", "val")},
        {"TV put_SignalFormat(SECAM)",
         [](auto& t) { return t.tv->put_SignalFormat(IviScopeTVSignalFormatSECAM); }, kInvalidValue,
         InvalidValueText("IviScopeTVSignalFormatSECAM", "TriggerTv_put_SignalFormat", "val")},
        {"TV put_polarity(0)",
         [](auto& t) { return t.tv->put_polarity(IviScopeTVTriggerPolarityEnum(0)); },
         kInvalidValue, InvalidValueText("0", "TriggerTv_put_polarity", "val")},
        // The signal format is examined before the event.
        {"TV Configure SECAM and field 1",
         [ch1](auto& t) {
             return t.tv->Configure(ch1, IviScopeTVSignalFormatSECAM, IviScopeTVTriggerEventField1,
                                    IviScopeTVTriggerPolarityPositive);
         },
         kInvalidValue,
         InvalidValueText("IviScopeTVSignalFormatSECAM", "TriggerTv_Configure", "SignalFormat")},
        {"TV Configure any line",
         [ch1](auto& t) {
             return t.tv->Configure(ch1, IviScopeTVSignalFormatNTSC, IviScopeTVTriggerEventAnyLine,
                                    IviScopeTVTriggerPolarityPositive);
         },
         kInvalidValue,
         InvalidValueText("Only EventLineNumber is supported.", "TriggerTv_Configure", "Event")},
        {"runt Configure",
         [ch1](auto& t) { return t.runt->Configure(ch1, 0.1, 0.9, IviScopeRuntPolarityPositive); },
         kMethodNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: method "
         "TriggerRunt_Configure."},
        {"runt put_ThresholdLow", [](auto& t) { return t.runt->put_ThresholdLow(0.1); },
         kPropertyNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: property "
         "TriggerRunt_put_ThresholdLow."},
        {"runt get_polarity",
         [](auto& t) {
             IviScopeRuntPolarityEnum p = IviScopeRuntPolarityEither;
             const HRESULT hr = t.runt->get_polarity(&p);
             return p == 0 ? hr : E_FAIL;
         },
         kPropertyNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: property "
         "TriggerRunt_get_polarity."},
        {"AC-line get_Slope",
         [](auto& t) {
             IviScopeACLineSlopeEnum s = IviScopeACLineSlopeEither;
             const HRESULT hr = t.acLine->get_Slope(&s);
             return s == 0 ? hr : E_FAIL;
         },
         kPropertyNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: property "
         "TriggerAcLine_get_Slope."},
        {"AC-line put_Slope",
         [](auto& t) { return t.acLine->put_Slope(IviScopeACLineSlopePositive); },
         kPropertyNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: property "
         "TriggerAcLine_put_Slope."},
    };
}

// A simulated class setter refuses what the driver refuses against the instrument, and the
// instrument-specific value it would have changed stays as it was.
TEST(ClassTriggerSimulated, RefusesWhatTheInstrumentCannotDo) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    for (const Refusal& r : ClassRefusals()) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(r.run(s), r.hr);
        EXPECT_EQ(ErrorText(), r.text);
    }
    // Nothing reached the instrument-specific settings: they read their defaults.
    QuorvelTessarionTriggerCouplingEnum coupling{};
    QuorvelTessarionGlitchPolarityEnum glitchPolarity{};
    QuorvelTessarionWidthConditionEnum widthCondition{};
    QuorvelTessarionTVSignalFormatEnum format{};
    QuorvelTessarionTVTriggerEventEnum event{};
    QuorvelTessarionTriggerTypeEnum type{};
    ASSERT_EQ(s.qTrigger->get_Coupling(&coupling), S_OK);
    ASSERT_EQ(s.qGlitch->get_polarity(&glitchPolarity), S_OK);
    ASSERT_EQ(s.qWidth->get_condition(&widthCondition), S_OK);
    ASSERT_EQ(s.qTv->get_SignalFormat(&format), S_OK);
    ASSERT_EQ(s.qTv->get_Event(&event), S_OK);
    ASSERT_EQ(s.qTrigger->get_Type(&type), S_OK);
    EXPECT_EQ(coupling, QuorvelTessarionTriggerCouplingDC);
    EXPECT_EQ(glitchPolarity, QuorvelTessarionGlitchPositive);
    EXPECT_EQ(widthCondition, QuorvelTessarionWidthConditionWithin);
    EXPECT_EQ(format, QuorvelTessarionTVSignalFormatNTSC);
    EXPECT_EQ(event, QuorvelTessarionTVTriggerEventLineNumber);
    EXPECT_EQ(type, QuorvelTessarionTriggerEdge);
}

// Against the instrument the same refusals come before any command.
TEST(ClassTriggerSocket, RefusesWhatTheInstrumentCannotDoWithoutSending) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    for (const Refusal& r : ClassRefusals()) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(r.run(s), r.hr);
        EXPECT_EQ(ErrorText(), r.text);
        EXPECT_EQ(SentBeforeFence(*s.sim, *s.scope), TriggerLog{});
    }
}

// Simulated values set through one family read back through the other, both ways: the class
// members answer from the instrument-specific entries, defaults included.
TEST(ClassTriggerSimulated, ValuesReadBackThroughBothFamilies) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();

    // The defaults are the instrument-specific ones.
    IviScopeTriggerCouplingEnum coupling{};
    IviScopeTriggerSlopeEnum slope = IviScopeTriggerSlopePositive;
    double glitchWidth = 0, low = 0, high = 0;
    LONG line = 0;
    ASSERT_EQ(s.trigger->get_Coupling(&coupling), S_OK) << ErrorText();
    ASSERT_EQ(s.edge->get_Slope(&slope), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->get_Width(&glitchWidth), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->get_LineNumber(&line), S_OK) << ErrorText();
    ASSERT_EQ(s.width->get_ThresholdLow(&low), S_OK) << ErrorText();
    ASSERT_EQ(s.width->get_ThresholdHigh(&high), S_OK) << ErrorText();
    EXPECT_EQ(coupling, IviScopeTriggerCouplingDC);
    EXPECT_EQ(slope, IviScopeTriggerSlopeNegative);
    EXPECT_EQ(glitchWidth, 5e-6);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(low, 2e-6);
    EXPECT_EQ(high, 3e-6);

    // Class to instrument-specific.
    ASSERT_EQ(s.trigger->put_Coupling(IviScopeTriggerCouplingLFReject), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Level(0.25), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Holdoff(1e-6), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Modifier(IviScopeTriggerModifierAuto), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel2")), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_FALSE), S_OK) << ErrorText();
    ASSERT_EQ(s.edge->put_Slope(IviScopeTriggerSlopePositive), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_polarity(IviScopeGlitchPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_condition(IviScopeGlitchConditionGreaterThan), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_Width(2.5e-9), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_SignalFormat(IviScopeTVSignalFormatPAL), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_polarity(IviScopeTVTriggerPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_LineNumber(400), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_polarity(IviScopeWidthPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_ThresholdLow(4e-6), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_ThresholdHigh(6e-6), S_OK) << ErrorText();
    {
        QuorvelTessarionTriggerCouplingEnum c{};
        QuorvelTessarionTriggerModifierEnum m{};
        QuorvelTessarionTriggerSlopeEnum sl{};
        QuorvelTessarionGlitchPolarityEnum gp{};
        QuorvelTessarionGlitchConditionEnum gc{};
        QuorvelTessarionTVSignalFormatEnum f{};
        QuorvelTessarionTVTriggerPolarityEnum tp{};
        QuorvelTessarionWidthPolarityEnum wp{};
        double level = 0, holdoff = 0, w = 0, lo = 0, hi = 0;
        LONG n = 0;
        VARIANT_BOOL continuous = VARIANT_TRUE;
        CComBSTR source;
        ASSERT_EQ(s.qTrigger->get_Coupling(&c), S_OK);
        ASSERT_EQ(s.qTrigger->get_Modifier(&m), S_OK);
        ASSERT_EQ(s.qTrigger->get_Level(&level), S_OK);
        ASSERT_EQ(s.qTrigger->get_Holdoff(&holdoff), S_OK);
        ASSERT_EQ(s.qTrigger->get_Source(&source), S_OK);
        ASSERT_EQ(s.qTrigger->get_Continuous(&continuous), S_OK);
        ASSERT_EQ(s.qEdge->get_Slope(&sl), S_OK);
        ASSERT_EQ(s.qGlitch->get_polarity(&gp), S_OK);
        ASSERT_EQ(s.qGlitch->get_condition(&gc), S_OK);
        ASSERT_EQ(s.qGlitch->get_Width(&w), S_OK);
        ASSERT_EQ(s.qTv->get_SignalFormat(&f), S_OK);
        ASSERT_EQ(s.qTv->get_polarity(&tp), S_OK);
        ASSERT_EQ(s.qTv->get_LineNumber(&n), S_OK);
        ASSERT_EQ(s.qWidth->get_polarity(&wp), S_OK);
        ASSERT_EQ(s.qWidth->get_ThresholdLow(&lo), S_OK);
        ASSERT_EQ(s.qWidth->get_ThresholdHigh(&hi), S_OK);
        EXPECT_EQ(c, QuorvelTessarionTriggerCouplingLFReject);
        EXPECT_EQ(m, QuorvelTessarionTriggerModifierAuto);
        EXPECT_EQ(level, 0.25);
        EXPECT_EQ(holdoff, 1e-6);
        EXPECT_EQ(source.ToUtf8(), "Channel2");
        EXPECT_EQ(continuous, VARIANT_FALSE);
        EXPECT_EQ(sl, QuorvelTessarionTriggerSlopePositive);
        EXPECT_EQ(gp, QuorvelTessarionGlitchNegative);
        EXPECT_EQ(gc, QuorvelTessarionGlitchGreaterThan);
        EXPECT_EQ(w, 2.5e-9);
        EXPECT_EQ(f, QuorvelTessarionTVSignalFormatPAL);
        EXPECT_EQ(tp, QuorvelTessarionTVTriggerNegative);
        EXPECT_EQ(n, 400);
        EXPECT_EQ(wp, QuorvelTessarionWidthNegative);
        EXPECT_EQ(lo, 4e-6);
        EXPECT_EQ(hi, 6e-6);
    }

    // Instrument-specific to class.
    ASSERT_EQ(s.qTrigger->put_Coupling(QuorvelTessarionTriggerCouplingNoiseReject), S_OK);
    ASSERT_EQ(s.qTrigger->put_Modifier(QuorvelTessarionTriggerModifierAutoLevel), S_OK);
    ASSERT_EQ(s.qTrigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK);
    ASSERT_EQ(s.qTrigger->put_Level(-0.5), S_OK);
    ASSERT_EQ(s.qEdge->put_Slope(QuorvelTessarionTriggerSlopeNegative), S_OK);
    ASSERT_EQ(s.qGlitch->put_polarity(QuorvelTessarionGlitchPositive), S_OK);
    ASSERT_EQ(s.qTv->put_SignalFormat(QuorvelTessarionTVSignalFormatNTSC), S_OK);
    ASSERT_EQ(s.qWidth->put_ThresholdHigh(9e-6), S_OK);
    {
        IviScopeTriggerCouplingEnum c{};
        IviScopeTriggerModifierEnum m{};
        IviScopeTriggerTypeEnum t{};
        IviScopeTriggerSlopeEnum sl = IviScopeTriggerSlopePositive;
        IviScopeGlitchPolarityEnum gp{};
        IviScopeTVSignalFormatEnum f{};
        double level = 0, hi = 0;
        ASSERT_EQ(s.trigger->get_Coupling(&c), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->get_Modifier(&m), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->get_Type(&t), S_OK) << ErrorText();
        ASSERT_EQ(s.trigger->get_Level(&level), S_OK) << ErrorText();
        ASSERT_EQ(s.edge->get_Slope(&sl), S_OK) << ErrorText();
        ASSERT_EQ(s.glitch->get_polarity(&gp), S_OK) << ErrorText();
        ASSERT_EQ(s.tv->get_SignalFormat(&f), S_OK) << ErrorText();
        ASSERT_EQ(s.width->get_ThresholdHigh(&hi), S_OK) << ErrorText();
        EXPECT_EQ(c, IviScopeTriggerCouplingNoiseReject);
        EXPECT_EQ(m, IviScopeTriggerModifierAutoLevel);
        EXPECT_EQ(t, IviScopeTriggerTypeGlitch);
        EXPECT_EQ(level, -0.5);
        EXPECT_EQ(sl, IviScopeTriggerSlopeNegative);
        EXPECT_EQ(gp, IviScopeGlitchPolarityPositive);
        EXPECT_EQ(f, IviScopeTVSignalFormatNTSC);
        EXPECT_EQ(hi, 9e-6);
    }
}

// A simulated Configure takes the same path as against the instrument: the instrument-specific
// Configure, whose settings then read back through both families.
TEST(ClassTriggerSimulated, ConfigureSettingsReadBackThroughBothFamilies) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->Configure(IviScopeTriggerTypeEdge, 1e-6), S_OK) << ErrorText();
    ASSERT_EQ(s.edge->Configure(CComBSTR("Channel2"), 0.5, IviScopeTriggerSlopeNegative), S_OK)
        << ErrorText();
    CComBSTR source;
    double level = 0, holdoff = 0;
    IviScopeTriggerSlopeEnum slope = IviScopeTriggerSlopePositive;
    IviScopeTriggerTypeEnum type{};
    ASSERT_EQ(s.trigger->get_Source(&source), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->get_Level(&level), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->get_Holdoff(&holdoff), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->get_Type(&type), S_OK) << ErrorText();
    ASSERT_EQ(s.edge->get_Slope(&slope), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "Channel2");
    EXPECT_EQ(level, 0.5);
    EXPECT_EQ(holdoff, 1e-6);
    EXPECT_EQ(type, IviScopeTriggerTypeEdge);
    EXPECT_EQ(slope, IviScopeTriggerSlopeNegative);

    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeGlitch), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->Configure(CComBSTR("Channel3"), -0.25, 2.5e-9,
                                  IviScopeGlitchPolarityNegative,
                                  IviScopeGlitchConditionGreaterThan),
              S_OK)
        << ErrorText();
    QuorvelTessarionGlitchPolarityEnum polarity{};
    QuorvelTessarionGlitchConditionEnum condition{};
    double width = 0;
    source.Empty();
    ASSERT_EQ(s.qGlitch->get_polarity(&polarity), S_OK) << ErrorText();
    ASSERT_EQ(s.qGlitch->get_condition(&condition), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->get_Width(&width), S_OK) << ErrorText();
    ASSERT_EQ(s.qTrigger->get_Source(&source), S_OK) << ErrorText();
    ASSERT_EQ(s.qTrigger->get_Level(&level), S_OK) << ErrorText();
    EXPECT_EQ(polarity, QuorvelTessarionGlitchNegative);
    EXPECT_EQ(condition, QuorvelTessarionGlitchGreaterThan);
    EXPECT_EQ(width, 2.5e-9);
    EXPECT_EQ(source.ToUtf8(), "Channel3");
    EXPECT_EQ(level, -0.25);
}

TEST(ClassTriggerSimulated, TvAndWidthConfigureSettingsReadBackThroughBothFamilies) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeWidth), S_OK) << ErrorText();
    ASSERT_EQ(s.width->Configure(CComBSTR("Channel1"), 0.125, 1e-8, 3e-8,
                                 IviScopeWidthPolarityNegative, IviScopeWidthConditionWithin),
              S_OK)
        << ErrorText();
    IviScopeWidthPolarityEnum widthPolarity{};
    double low = 0, high = 0;
    ASSERT_EQ(s.width->get_polarity(&widthPolarity), S_OK) << ErrorText();
    ASSERT_EQ(s.qWidth->get_ThresholdLow(&low), S_OK) << ErrorText();
    ASSERT_EQ(s.qWidth->get_ThresholdHigh(&high), S_OK) << ErrorText();
    EXPECT_EQ(widthPolarity, IviScopeWidthPolarityNegative);
    EXPECT_EQ(low, 1e-8);
    EXPECT_EQ(high, 3e-8);

    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeTV), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->Configure(CComBSTR("Channel1"), IviScopeTVSignalFormatPAL,
                              IviScopeTVTriggerEventLineNumber, IviScopeTVTriggerPolarityNegative),
              S_OK)
        << ErrorText();
    IviScopeTVSignalFormatEnum format{};
    IviScopeTVTriggerPolarityEnum tvPolarity{};
    ASSERT_EQ(s.tv->get_SignalFormat(&format), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->get_polarity(&tvPolarity), S_OK) << ErrorText();
    EXPECT_EQ(format, IviScopeTVSignalFormatPAL);
    EXPECT_EQ(tvPolarity, IviScopeTVTriggerPolarityNegative);
}

// An instrument-specific value the class cannot express is a failed getter that says so, not a
// success with 0.
TEST(ClassTriggerSimulated, InstrumentValuesWithoutClassCounterpartAreErrors) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    for (QuorvelTessarionTriggerTypeEnum type :
         {QuorvelTessarionTriggerPattern, QuorvelTessarionTriggerState}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(s.qTrigger->put_Type(type), S_OK) << ErrorText();
        IviScopeTriggerTypeEnum t = IviScopeTriggerTypeEdge;
        EXPECT_EQ(s.trigger->get_Type(&t), kPropertyNotSupported);
        EXPECT_EQ(t, 0);
        EXPECT_EQ(ErrorText(),
                  "QuorvelTessarion: Does not support this class-compliant feature: property "
                  "Trigger_get_Type.\r\nThe instrument-specific value " +
                      std::to_string(type) + " has no IviScopeTriggerTypeEnum counterpart.");
    }
}

// The same for every translated getter: a simulated instrument-specific setter keeps what it is
// given, and whatever the class cannot name reads back as an error, never as 0 with success.
// (Where the instrument-specific row refuses the value itself, it never gets in.)
TEST(ClassTriggerSimulated, EveryTranslatedGetterRefusesWhatTheClassCannotName) {
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    const struct {
        const char* property;
        std::function<HRESULT(TriggerInterfaces&)> put;
        std::function<HRESULT(TriggerInterfaces&, int*)> get;
    } cases[] = {
        {"Trigger_get_Coupling",
         [](auto& t) { return t.qTrigger->put_Coupling(QuorvelTessarionTriggerCouplingEnum(2)); },
         [](auto& t, int* v) {
             IviScopeTriggerCouplingEnum c = IviScopeTriggerCouplingDC;
             const HRESULT hr = t.trigger->get_Coupling(&c);
             *v = c;
             return hr;
         }},
        {"Trigger_get_Modifier",
         [](auto& t) { return t.qTrigger->put_Modifier(QuorvelTessarionTriggerModifierEnum(0)); },
         [](auto& t, int* v) {
             IviScopeTriggerModifierEnum m = IviScopeTriggerModifierAuto;
             const HRESULT hr = t.trigger->get_Modifier(&m);
             *v = m;
             return hr;
         }},
        {"TriggerEdge_get_Slope",
         [](auto& t) { return t.qEdge->put_Slope(QuorvelTessarionTriggerSlopeEnum(2)); },
         [](auto& t, int* v) {
             IviScopeTriggerSlopeEnum e = IviScopeTriggerSlopePositive;
             const HRESULT hr = t.edge->get_Slope(&e);
             *v = e;
             return hr;
         }},
        {"TriggerGlitch_get_polarity",
         [](auto& t) { return t.qGlitch->put_polarity(QuorvelTessarionGlitchPolarityEnum(3)); },
         [](auto& t, int* v) {
             IviScopeGlitchPolarityEnum p = IviScopeGlitchPolarityPositive;
             const HRESULT hr = t.glitch->get_polarity(&p);
             *v = p;
             return hr;
         }},
        {"TriggerGlitch_get_condition",
         [](auto& t) { return t.qGlitch->put_condition(QuorvelTessarionGlitchConditionEnum(0)); },
         [](auto& t, int* v) {
             IviScopeGlitchConditionEnum c = IviScopeGlitchConditionLessThan;
             const HRESULT hr = t.glitch->get_condition(&c);
             *v = c;
             return hr;
         }},
        {"TriggerTv_get_Event",
         [](auto& t) { return t.qTv->put_Event(QuorvelTessarionTVTriggerEventEnum(1)); },
         [](auto& t, int* v) {
             IviScopeTVTriggerEventEnum e = IviScopeTVTriggerEventLineNumber;
             const HRESULT hr = t.tv->get_Event(&e);
             *v = e;
             return hr;
         }},
        {"TriggerTv_get_SignalFormat",
         [](auto& t) { return t.qTv->put_SignalFormat(QuorvelTessarionTVSignalFormatEnum(3)); },
         [](auto& t, int* v) {
             IviScopeTVSignalFormatEnum f = IviScopeTVSignalFormatNTSC;
             const HRESULT hr = t.tv->get_SignalFormat(&f);
             *v = f;
             return hr;
         }},
        {"TriggerTv_get_polarity",
         [](auto& t) { return t.qTv->put_polarity(QuorvelTessarionTVTriggerPolarityEnum(0)); },
         [](auto& t, int* v) {
             IviScopeTVTriggerPolarityEnum p = IviScopeTVTriggerPolarityPositive;
             const HRESULT hr = t.tv->get_polarity(&p);
             *v = p;
             return hr;
         }},
        {"Width_get_polarity",
         [](auto& t) { return t.qWidth->put_polarity(QuorvelTessarionWidthPolarityEnum(3)); },
         [](auto& t, int* v) {
             IviScopeWidthPolarityEnum p = IviScopeWidthPolarityPositive;
             const HRESULT hr = t.width->get_polarity(&p);
             *v = p;
             return hr;
         }},
        {"Width_get_condition",
         [](auto& t) { return t.qWidth->put_condition(QuorvelTessarionWidthConditionEnum(2)); },
         [](auto& t, int* v) {
             IviScopeWidthConditionEnum c = IviScopeWidthConditionWithin;
             const HRESULT hr = t.width->get_condition(&c);
             *v = c;
             return hr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        if (FAILED(c.put(s)))
            continue;
        int value = -1;
        EXPECT_EQ(c.get(s, &value), kPropertyNotSupported);
        EXPECT_EQ(value, 0);
        EXPECT_NE(ErrorText().find(std::string("property ") + c.property + "."), std::string::npos)
            << ErrorText();
    }
}

TEST(ClassTriggerSimulated, SubInterfacesBeforeInitialize) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto trigger = Interface<IIviScopeTrigger>(*scope);
    ASSERT_TRUE(trigger);
    CComPtr<IIviScopeTriggerRunt> runt;
    CComPtr<IIviScopeTriggerEdge> edge;
    CComPtr<IIviScopeTriggerTv> tv;
    ASSERT_EQ(trigger->get_Runt(&runt), S_OK);
    ASSERT_EQ(trigger->get_Edge(&edge), S_OK);
    ASSERT_EQ(trigger->get_TV(&tv), S_OK);
    EXPECT_TRUE(runt && edge && tv);
    IviScopeTriggerSlopeEnum slope{};
    EXPECT_EQ(edge->get_Slope(&slope), kNotInitialized);
    EXPECT_EQ(runt->put_ThresholdLow(0.1), kNotInitialized);
}

// ---- against the instrument ------------------------------------------------------------------

// A class call and the instrument-specific call it stands for send the same commands.
struct SameCommands {
    const char* call;
    std::function<HRESULT(TriggerInterfaces&)> classCall;
    std::function<HRESULT(TriggerInterfaces&)> driverCall;
};

// The same commands, or the same refusal by the instrument-specific layer (an AutoLevel
// modifier on a model without it, say) with nothing sent. Some settings send what they send
// after the state they find, so the instrument-specific call runs once first to leave the state
// both compared calls then find.
void ExpectSameCommands(ClassTriggerOverSocket& s, const std::vector<SameCommands>& cases) {
    for (const SameCommands& c : cases) {
        SCOPED_TRACE(c.call);
        (void)c.driverCall(s);
        (void)SentBeforeFence(*s.sim, *s.scope);
        const HRESULT driverResult = c.driverCall(s);
        const std::string driverError = ErrorText();
        const TriggerLog driverLog = SentBeforeFence(*s.sim, *s.scope);
        EXPECT_EQ(c.classCall(s), driverResult) << ErrorText();
        EXPECT_EQ(ErrorText(), driverError);
        const TriggerLog classLog = SentBeforeFence(*s.sim, *s.scope);
        EXPECT_EQ(classLog, driverLog);
        if (FAILED(driverResult)) {
            EXPECT_TRUE(classLog.empty()) << driverError;
        }
    }
}

TEST(ClassTriggerSocket, TriggerValuesSendTheInstrumentCommands) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    const CComBSTR ch2("Channel2");
    std::vector<SameCommands> cases;
    for (int c : {0, 1, 3, 4, 5})
        cases.push_back(
            {"coupling",
             [c](auto& t) { return t.trigger->put_Coupling(IviScopeTriggerCouplingEnum(c)); },
             [c](auto& t) {
                 return t.qTrigger->put_Coupling(QuorvelTessarionTriggerCouplingEnum(c));
             }});
    for (int m : {1, 2, 3})
        cases.push_back(
            {"modifier",
             [m](auto& t) { return t.trigger->put_Modifier(IviScopeTriggerModifierEnum(m)); },
             [m](auto& t) {
                 return t.qTrigger->put_Modifier(QuorvelTessarionTriggerModifierEnum(m));
             }});
    for (int type : {4, 7, 3, 6, 1})
        cases.push_back(
            {"type", [type](auto& t) { return t.trigger->put_Type(IviScopeTriggerTypeEnum(type)); },
             [type](auto& t) {
                 return t.qTrigger->put_Type(QuorvelTessarionTriggerTypeEnum(type));
             }});
    cases.push_back(
        {"Configure(glitch, 1e-6)",
         [](auto& t) { return t.trigger->Configure(IviScopeTriggerTypeGlitch, 1e-6); },
         [](auto& t) { return t.qTrigger->Configure(QuorvelTessarionTriggerGlitch, 1e-6); }});
    cases.push_back(
        {"Configure(edge, 2e-6)",
         [](auto& t) { return t.trigger->Configure(IviScopeTriggerTypeEdge, 2e-6); },
         [](auto& t) { return t.qTrigger->Configure(QuorvelTessarionTriggerEdge, 2e-6); }});
    cases.push_back({"level", [](auto& t) { return t.trigger->put_Level(0.25); },
                     [](auto& t) { return t.qTrigger->put_Level(0.25); }});
    cases.push_back({"holdoff", [](auto& t) { return t.trigger->put_Holdoff(1e-6); },
                     [](auto& t) { return t.qTrigger->put_Holdoff(1e-6); }});
    cases.push_back({"source", [ch2](auto& t) { return t.trigger->put_Source(ch2); },
                     [ch2](auto& t) { return t.qTrigger->put_Source(ch2); }});
    for (int slope : {0, 1})
        cases.push_back(
            {"edge slope",
             [slope](auto& t) { return t.edge->put_Slope(IviScopeTriggerSlopeEnum(slope)); },
             [slope](auto& t) {
                 return t.qEdge->put_Slope(QuorvelTessarionTriggerSlopeEnum(slope));
             }});
    cases.push_back(
        {"edge Configure",
         [ch2](auto& t) { return t.edge->Configure(ch2, 0.5, IviScopeTriggerSlopeNegative); },
         [ch2](auto& t) {
             return t.qEdge->Configure(ch2, 0.5, QuorvelTessarionTriggerSlopeNegative);
         }});
    ExpectSameCommands(s, cases);
}

TEST(ClassTriggerSocket, GlitchValuesSendTheInstrumentCommands) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeGlitch), S_OK) << ErrorText();
    (void)SentBeforeFence(*s.sim, *s.scope);
    const CComBSTR ch3("Channel3");
    std::vector<SameCommands> cases;
    for (int p : {1, 2})
        cases.push_back(
            {"polarity",
             [p](auto& t) { return t.glitch->put_polarity(IviScopeGlitchPolarityEnum(p)); },
             [p](auto& t) {
                 return t.qGlitch->put_polarity(QuorvelTessarionGlitchPolarityEnum(p));
             }});
    for (int c : {1, 2})
        cases.push_back(
            {"condition",
             [c](auto& t) { return t.glitch->put_condition(IviScopeGlitchConditionEnum(c)); },
             [c](auto& t) {
                 return t.qGlitch->put_condition(QuorvelTessarionGlitchConditionEnum(c));
             }});
    cases.push_back({"width", [](auto& t) { return t.glitch->put_Width(2.5e-8); },
                     [](auto& t) { return t.qGlitch->put_Width(2.5e-8); }});
    cases.push_back({"Configure",
                     [ch3](auto& t) {
                         return t.glitch->Configure(ch3, -0.5, 4e-8, IviScopeGlitchPolarityNegative,
                                                    IviScopeGlitchConditionGreaterThan);
                     },
                     [ch3](auto& t) {
                         return t.qGlitch->Configure(ch3, -0.5, 4e-8,
                                                     QuorvelTessarionGlitchNegative,
                                                     QuorvelTessarionGlitchGreaterThan);
                     }});
    ExpectSameCommands(s, cases);
}

TEST(ClassTriggerSocket, TvAndWidthValuesSendTheInstrumentCommands) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    const CComBSTR ch2("Channel2");
    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeTV), S_OK) << ErrorText();
    (void)SentBeforeFence(*s.sim, *s.scope);
    std::vector<SameCommands> tv;
    for (int f : {2, 1})
        tv.push_back(
            {"signal format",
             [f](auto& t) { return t.tv->put_SignalFormat(IviScopeTVSignalFormatEnum(f)); },
             [f](auto& t) {
                 return t.qTv->put_SignalFormat(QuorvelTessarionTVSignalFormatEnum(f));
             }});
    for (int p : {2, 1})
        tv.push_back({"polarity",
                      [p](auto& t) { return t.tv->put_polarity(IviScopeTVTriggerPolarityEnum(p)); },
                      [p](auto& t) {
                          return t.qTv->put_polarity(QuorvelTessarionTVTriggerPolarityEnum(p));
                      }});
    tv.push_back(
        {"event", [](auto& t) { return t.tv->put_Event(IviScopeTVTriggerEventLineNumber); },
         [](auto& t) { return t.qTv->put_Event(QuorvelTessarionTVTriggerEventLineNumber); }});
    tv.push_back({"line", [](auto& t) { return t.tv->put_LineNumber(20); },
                  [](auto& t) { return t.qTv->put_LineNumber(20); }});
    tv.push_back({"Configure",
                  [ch2](auto& t) {
                      return t.tv->Configure(ch2, IviScopeTVSignalFormatPAL,
                                             IviScopeTVTriggerEventLineNumber,
                                             IviScopeTVTriggerPolarityNegative);
                  },
                  [ch2](auto& t) {
                      return t.qTv->Configure(ch2, QuorvelTessarionTVSignalFormatPAL,
                                              QuorvelTessarionTVTriggerEventLineNumber,
                                              QuorvelTessarionTVTriggerNegative);
                  }});
    ExpectSameCommands(s, tv);

    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeWidth), S_OK) << ErrorText();
    (void)SentBeforeFence(*s.sim, *s.scope);
    std::vector<SameCommands> width;
    for (int p : {2, 1})
        width.push_back(
            {"polarity",
             [p](auto& t) { return t.width->put_polarity(IviScopeWidthPolarityEnum(p)); },
             [p](auto& t) {
                 return t.qWidth->put_polarity(QuorvelTessarionWidthPolarityEnum(p));
             }});
    width.push_back(
        {"condition", [](auto& t) { return t.width->put_condition(IviScopeWidthConditionWithin); },
         [](auto& t) { return t.qWidth->put_condition(QuorvelTessarionWidthConditionWithin); }});
    width.push_back({"low", [](auto& t) { return t.width->put_ThresholdLow(1e-8); },
                     [](auto& t) { return t.qWidth->put_ThresholdLow(1e-8); }});
    width.push_back({"high", [](auto& t) { return t.width->put_ThresholdHigh(4e-8); },
                     [](auto& t) { return t.qWidth->put_ThresholdHigh(4e-8); }});
    width.push_back(
        {"Configure",
         [ch2](auto& t) {
             return t.width->Configure(ch2, 0.5, 2e-8, 6e-8, IviScopeWidthPolarityNegative,
                                       IviScopeWidthConditionWithin);
         },
         [ch2](auto& t) {
             return t.qWidth->Configure(ch2, 0.5, 2e-8, 6e-8, QuorvelTessarionWidthNegative,
                                        QuorvelTessarionWidthConditionWithin);
         }});
    ExpectSameCommands(s, width);
}

// The TV and width settings read back through the class members, set through either family;
// the pattern and state types, which the class cannot name, fail the class type getter.
TEST(ClassTriggerSocket, TvWidthAndTypesReadBackAsClassValues) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ASSERT_EQ(s.qTrigger->put_Type(QuorvelTessarionTriggerTV), S_OK) << ErrorText();
    ASSERT_EQ(s.qTv->put_SignalFormat(QuorvelTessarionTVSignalFormatPAL), S_OK) << ErrorText();
    ASSERT_EQ(s.qTv->put_polarity(QuorvelTessarionTVTriggerNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_LineNumber(400), S_OK) << ErrorText();
    IviScopeTVSignalFormatEnum format{};
    IviScopeTVTriggerPolarityEnum polarity{};
    IviScopeTVTriggerEventEnum event{};
    IviScopeTriggerTypeEnum type{};
    LONG line = 0;
    ASSERT_EQ(s.tv->get_SignalFormat(&format), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->get_polarity(&polarity), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->get_Event(&event), S_OK) << ErrorText();
    ASSERT_EQ(s.qTv->get_LineNumber(&line), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->get_Type(&type), S_OK) << ErrorText();
    EXPECT_EQ(format, IviScopeTVSignalFormatPAL);
    EXPECT_EQ(polarity, IviScopeTVTriggerPolarityNegative);
    EXPECT_EQ(event, IviScopeTVTriggerEventLineNumber);
    EXPECT_EQ(line, 400);
    EXPECT_EQ(type, IviScopeTriggerTypeTV);

    ASSERT_EQ(s.trigger->put_Type(IviScopeTriggerTypeWidth), S_OK) << ErrorText();
    ASSERT_EQ(s.qWidth->put_polarity(QuorvelTessarionWidthNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_ThresholdLow(2e-8), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_ThresholdHigh(5e-8), S_OK) << ErrorText();
    IviScopeWidthPolarityEnum widthPolarity{};
    IviScopeWidthConditionEnum condition{};
    double low = 0, high = 0;
    ASSERT_EQ(s.width->get_polarity(&widthPolarity), S_OK) << ErrorText();
    ASSERT_EQ(s.width->get_condition(&condition), S_OK) << ErrorText();
    ASSERT_EQ(s.qWidth->get_ThresholdLow(&low), S_OK) << ErrorText();
    ASSERT_EQ(s.qWidth->get_ThresholdHigh(&high), S_OK) << ErrorText();
    EXPECT_EQ(widthPolarity, IviScopeWidthPolarityNegative);
    EXPECT_EQ(condition, IviScopeWidthConditionWithin);
    EXPECT_EQ(low, 2e-8);
    EXPECT_EQ(high, 5e-8);

    for (QuorvelTessarionTriggerTypeEnum other :
         {QuorvelTessarionTriggerPattern, QuorvelTessarionTriggerState}) {
        SCOPED_TRACE(other);
        ASSERT_EQ(s.qTrigger->put_Type(other), S_OK) << ErrorText();
        (void)SentBeforeFence(*s.sim, *s.scope);
        type = IviScopeTriggerTypeEdge;
        EXPECT_EQ(s.trigger->get_Type(&type), kPropertyNotSupported);
        EXPECT_EQ(type, 0);
        EXPECT_NE(ErrorText().find("has no IviScopeTriggerTypeEnum counterpart"), std::string::npos)
            << ErrorText();
    }
}

// What the instrument holds reads back through the class members as the class values: an
// instrument keyword as the value it stands for, a setting through either family.
TEST(ClassTriggerSocket, InstrumentSettingsReadBackAsClassValues) {
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto send = [&](const char* command) {
        ASSERT_EQ(s.scope->Printf(command), S_OK) << command;
        (void)SentBeforeFence(*s.sim, *s.scope);
    };
    auto coupling = [&] {
        IviScopeTriggerCouplingEnum v{};
        EXPECT_EQ(s.trigger->get_Coupling(&v), S_OK) << ErrorText();
        return static_cast<int>(v);
    };
    auto modifier = [&] {
        IviScopeTriggerModifierEnum v{};
        EXPECT_EQ(s.trigger->get_Modifier(&v), S_OK) << ErrorText();
        return static_cast<int>(v);
    };
    auto slope = [&] {
        IviScopeTriggerSlopeEnum v = IviScopeTriggerSlopeEnum(7);
        EXPECT_EQ(s.edge->get_Slope(&v), S_OK) << ErrorText();
        return static_cast<int>(v);
    };
    auto glitchPolarity = [&] {
        IviScopeGlitchPolarityEnum v{};
        EXPECT_EQ(s.glitch->get_polarity(&v), S_OK) << ErrorText();
        return static_cast<int>(v);
    };
    auto glitchCondition = [&] {
        IviScopeGlitchConditionEnum v{};
        EXPECT_EQ(s.glitch->get_condition(&v), S_OK) << ErrorText();
        return static_cast<int>(v);
    };
    const struct {
        const char* command;
        std::function<int()> read;
        int classValue;
    } cases[] = {
        {":TRIG:EDGE:COUP LFR", coupling, IviScopeTriggerCouplingLFReject},
        {":TRIG:EDGE:COUP HFR", coupling, IviScopeTriggerCouplingHFReject},
        {":TRIG:EDGE:COUP AC", coupling, IviScopeTriggerCouplingAC},
        {":TRIG:SWE AUTO", modifier, IviScopeTriggerModifierAuto},
        {":TRIG:SWE TRIG", modifier, IviScopeTriggerModifierNone},
        {":TRIG:EDGE:SLOP NEG", slope, IviScopeTriggerSlopeNegative},
        {":TRIG:EDGE:SLOP POS", slope, IviScopeTriggerSlopePositive},
        {":TRIG:ADV:VIOL:PWID:POL NEG", glitchPolarity, IviScopeGlitchPolarityNegative},
        {":TRIG:ADV:VIOL:PWID:POL POS", glitchPolarity, IviScopeGlitchPolarityPositive},
        {":TRIG:ADV:VIOL:PWID:DIR GTH", glitchCondition, IviScopeGlitchConditionGreaterThan},
        {":TRIG:ADV:VIOL:PWID:DIR LTH", glitchCondition, IviScopeGlitchConditionLessThan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        send(c.command);
        EXPECT_EQ(c.read(), c.classValue);
    }

    // An instrument setting the class cannot name fails; the value stays cleared.
    send(":TRIG:EDGE:SLOP EITH");
    IviScopeTriggerSlopeEnum either = IviScopeTriggerSlopePositive;
    EXPECT_EQ(s.edge->get_Slope(&either), kUnexpectedResponse);
    EXPECT_EQ(either, 0);

    // Set through one family, read through the other.
    ASSERT_EQ(s.trigger->put_Level(0.75), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Holdoff(2e-6), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel2")), S_OK) << ErrorText();
    double level = 0, holdoff = 0;
    CComBSTR source;
    ASSERT_EQ(s.qTrigger->get_Level(&level), S_OK) << ErrorText();
    ASSERT_EQ(s.qTrigger->get_Holdoff(&holdoff), S_OK) << ErrorText();
    ASSERT_EQ(s.qTrigger->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(level, 0.75);
    EXPECT_EQ(holdoff, 2e-6);
    EXPECT_EQ(source.ToUtf8(), "Channel2");
    ASSERT_EQ(s.qTrigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK) << ErrorText();
    ASSERT_EQ(s.qGlitch->put_Width(3e-8), S_OK) << ErrorText();
    IviScopeTriggerTypeEnum type{};
    double width = 0;
    ASSERT_EQ(s.trigger->get_Type(&type), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->get_Width(&width), S_OK) << ErrorText();
    EXPECT_EQ(type, IviScopeTriggerTypeGlitch);
    EXPECT_EQ(width, 3e-8);
}

// A class member records the instrument-specific member it calls inside its own trace record,
// in simulation as against the instrument; a refused value calls nothing.
void ExpectForwardedCallsNested(TriggerInterfaces& t, CQuorvelTessarionObject& scope,
                                const test::fs::path& file) {
    IviScopeTriggerCouplingEnum coupling{};
    ASSERT_EQ(t.trigger->put_Level(0.5), S_OK) << ErrorText();
    ASSERT_EQ(t.trigger->get_Coupling(&coupling), S_OK) << ErrorText();
    ASSERT_EQ(t.edge->put_Slope(IviScopeTriggerSlopeNegative), S_OK) << ErrorText();
    EXPECT_EQ(t.glitch->put_polarity(IviScopeGlitchPolarityEither), kInvalidValue);
    ASSERT_EQ(scope.GetTraceFile()->Close(), S_OK);

    const pugi::xml_document doc = test::Parse(file);
    auto nameOf = [](pugi::xml_node m) {
        return std::string(m.attribute("Interface").value()) + "." + m.attribute("Name").value();
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> records;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        std::vector<std::string> nested;
        for (pugi::xml_node n : m.children("Method"))
            nested.push_back(nameOf(n));
        if (nameOf(m).rfind("IIviScopeTrigger", 0) == 0)
            records.emplace_back(nameOf(m), nested);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"IIviScopeTrigger.put_Level", {"IQuorvelTessarionTrigger.put_Level"}},
        {"IIviScopeTrigger.get_Coupling", {"IQuorvelTessarionTrigger.get_Coupling"}},
        {"IIviScopeTriggerEdge.put_Slope", {"IQuorvelTessarionTriggerEdge.put_Slope"}},
        {"IIviScopeTriggerGlitch.put_polarity", {}},
    };
    EXPECT_EQ(records, expected);
}

TEST(ClassTriggerSimulated, ForwardedCallsNestInTheTrace) {
    test::ScratchFolder folder;
    const test::fs::path file = folder.path / "class-trigger.xml";
    SimulatedClassTrigger s("Trace=true, TraceName=" + file.string());
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ExpectForwardedCallsNested(s, *s.scope, file);
}

TEST(ClassTriggerSocket, ForwardedCallsNestInTheTrace) {
    test::ScratchFolder folder;
    const test::fs::path file = folder.path / "class-trigger.xml";
    ClassTriggerOverSocket s("DriverSetup=Trace=true, TraceName=" + file.string());
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    ExpectForwardedCallsNested(s, *s.scope, file);
}

} // namespace
} // namespace qv::testing
