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
using namespace std::chrono_literals;

// ---- the tables ------------------------------------------------------------------------------

struct TableCase {
    // Label passed to SCOPED_TRACE, so a failing expectation names the table it came from.
    const char* name;
    // Held by reference, so each table must outlive the cases array; the class_trigger tables it
    // names are the ones the driver translates with.
    const ClassEnumTranslation& table;
    // Each value must come back from TranslateToDriver as Mapped with driverValue equal to it, and
    // TranslateToClass must give the same number back.
    std::vector<int32_t> accepted; // the same number on both sides
    // Class values that have a meaning but that the instrument cannot do, each paired with the
    // exact refusal text that TranslateToDriver must carry; it is compared character for
    // character.
    std::vector<std::pair<int32_t, const char*>> refused;
    // Class values outside the enumeration; TranslateToDriver must report OutOfRange, and no text
    // is checked for them. For the type table, 0 and 8 sit just outside the accepted 1 to 7.
    std::vector<int32_t> outOfRange;
    // TranslateToClass must give std::nullopt for each of these. The two directions are checked
    // separately, so one number may be refused as a class value and also lack a class counterpart
    // as an instrument value, as 3 does for glitch polarity.
    std::vector<int32_t> driverOnly; // instrument values the class cannot express
};

// Checks each table in both directions against explicit lists; values not listed in any row are
// not checked.
TEST(ClassTriggerTables, EveryClassValueIsMappedRefusedOrOutOfRange) {
    using namespace class_trigger;
    // The two TV event tables have no out-of-range lists: every class value tried there is refused
    // with a text. Of the two tables, the put_Event one accepts only 5 and the Configure one
    // accepts only 5 as well, yet their refusal texts differ.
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
            // The result carries a kind and, depending on it, either driverValue or refusal.
            const ClassToDriver to = TranslateToDriver(c.table, v);
            EXPECT_EQ(to.kind, ClassToDriver::Mapped) << v;
            EXPECT_EQ(to.driverValue, v);
            // Round trip: an accepted value must also be a valid instrument value that maps back
            // unchanged.
            EXPECT_EQ(TranslateToClass(c.table, v), std::optional<int32_t>(v));
        }
        for (const auto& [v, text] : c.refused) {
            const ClassToDriver to = TranslateToDriver(c.table, v);
            EXPECT_EQ(to.kind, ClassToDriver::Refused) << v;
            // EXPECT_STREQ compares the text itself, not the pointer, so the table may hold its
            // own copy of the string.
            EXPECT_STREQ(to.refusal, text);
        }
        // Only the kind is checked here; no refusal text is expected for out-of-range values.
        for (int32_t v : c.outOfRange)
            EXPECT_EQ(TranslateToDriver(c.table, v).kind, ClassToDriver::OutOfRange) << v;
        // These are instrument values, so they are handed to TranslateToClass, not
        // TranslateToDriver.
        for (int32_t v : c.driverOnly)
            EXPECT_EQ(TranslateToClass(c.table, v), std::nullopt) << v;
    }
}

// ---- the entry points ------------------------------------------------------------------------

constexpr const char* kClassTriggerModel = "QTK04004";

// The driver's trigger interfaces, both families.
struct TriggerInterfaces {
    // Templated on the holder so both derived classes can fill the pointers from their own scope
    // member; the holder is dereferenced to reach the driver object.
    template <class Holder>
    void Take(Holder& scope) {
        // The class-compliant family; each pointer is queried from the same driver object.
        trigger = Interface<IIviScopeTrigger>(*scope);
        edge = Interface<IIviScopeTriggerEdge>(*scope);
        acLine = Interface<IIviScopeTriggerAcLine>(*scope);
        glitch = Interface<IIviScopeTriggerGlitch>(*scope);
        runt = Interface<IIviScopeTriggerRunt>(*scope);
        tv = Interface<IIviScopeTriggerTv>(*scope);
        width = Interface<IIviScopeTriggerWidth>(*scope);
        // The instrument-specific family, used by the tests to read back what the class members
        // wrote and to set values the class members must then report.
        qTrigger = Interface<IQuorvelTessarionTrigger>(*scope);
        qEdge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
        qGlitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
        qTv = Interface<IQuorvelTessarionTriggerTv>(*scope);
        qWidth = Interface<IQuorvelTessarionTriggerWidth>(*scope);
    }
    // Shared by ClassRefusals, whose lambdas reach every interface through this base.
    CComPtr<IIviScopeTrigger> trigger;
    CComPtr<IIviScopeTriggerEdge> edge;
    CComPtr<IIviScopeTriggerAcLine> acLine;
    CComPtr<IIviScopeTriggerGlitch> glitch;
    CComPtr<IIviScopeTriggerRunt> runt;
    CComPtr<IIviScopeTriggerTv> tv;
    CComPtr<IIviScopeTriggerWidth> width;
    // The q-prefixed members mirror the class members above; the tests pair each class member with
    // the one of the same name here.
    CComPtr<IQuorvelTessarionTrigger> qTrigger;
    CComPtr<IQuorvelTessarionTriggerEdge> qEdge;
    CComPtr<IQuorvelTessarionTriggerGlitch> qGlitch;
    CComPtr<IQuorvelTessarionTriggerTv> qTv;
    CComPtr<IQuorvelTessarionTriggerWidth> qWidth;
};

// A simulated driver, optionally tracing to a file.
class SimulatedClassTrigger : public TriggerInterfaces {
public:
    // Builds the option string: with driverSetup "Trace=true, TraceName=f" it becomes
    // "Simulate=true, DriverSetup=Model=QTK04004, Trace=true, TraceName=f"; with an empty
    // driverSetup no trailing ", " is added.
    explicit SimulatedClassTrigger(const std::string& driverSetup = "") {
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") +
                                    kClassTriggerModel + (driverSetup.empty() ? "" : ", ") +
                                    driverSetup;
        // The result is kept, not asserted, so each test can check it with ASSERT_EQ and print
        // ErrorText on failure.
        initialized =
            Initialize(*scope, "TCPIP0::127.0.0.1::1::SOCKET", false, false, options.c_str());
        // Called after Initialize, so the pointers are taken from an initialized driver.
        Take(scope);
    }
    // Declared after the base, so it is built after the interface pointers (still empty at that
    // point) and destroyed before them.
    ScopeHolder<CQuorvelTessarionObject> scope;
    // Replaced by the constructor; E_FAIL only remains if the constructor body is never reached.
    HRESULT initialized = E_FAIL;
};

// A driver on the simulator over a socket, its log cleared after Initialize.
class ClassTriggerOverSocket : public TriggerInterfaces {
public:
    // The simulator is started first so the socket resource exists when Initialize connects to it.
    ClassTriggerOverSocket() {
        sim = StartScopeSim(kClassTriggerModel, false);
        initialized = Initialize(*scope, SocketResource(*sim).c_str(), true, false, "");
        Take(scope);
        // Cleared last, so whatever Initialize and the interface queries sent is not counted by
        // Messages.
        sim->ClearLog();
    }
    // The messages received since the last call, once `expected` of them are in.
    TriggerLog Messages(size_t expected = 0) {
        // With the default of 0, TakeLog waits for one message but gives up after 20ms, enough for
        // the refusal test to find the log empty; with expected 3 it waits up to 2000ms for three
        // messages.
        return TakeLog(*sim, std::max<size_t>(expected, 1), expected ? 2000ms : 20ms);
    }
    // Declared before scope, so members are destroyed in reverse order: the driver in scope goes
    // first, while the simulator is still running.
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    HRESULT initialized = E_FAIL;
};

// InvalidValueText("2", "Trigger_put_Coupling", "val") yields the driver prefix followed by
// "Invalid value (2) for method Trigger_put_Coupling, parameter val."
std::string InvalidValueText(const char* value, const char* method, const char* parameter) {
    return std::string("QuorvelTessarion: Invalid value (") + value + ") for method " + method +
           ", parameter " + parameter + ".";
}

// What the class members refuse, whether simulating or not: each call, the report it makes.
struct Refusal {
    // Label for SCOPED_TRACE.
    const char* call;
    // Takes the base, so the same list runs against the simulated driver and the socket one.
    std::function<HRESULT(TriggerInterfaces&)> run;
    // The HRESULT the call must return.
    HRESULT hr;
    // The full text ErrorText must report afterwards; compared as a whole string.
    std::string text;
};

// A fresh list on each call. ch1 is a local, so lambdas capture it by value, copying the BSTR and
// keeping it valid after return. The texts follow the tables: a refused value is named by its
// enumerator, an out-of-range one by its number, and a TV event by the table's refusal text.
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
             // The polarity is refused while the condition is valid, so the report can only come
             // from the polarity check.
             return t.glitch->Configure(ch1, 0.5, 1e-6, IviScopeGlitchPolarityEither,
                                        IviScopeGlitchConditionLessThan);
         },
         kInvalidValue,
         InvalidValueText("IviScopeGlitchPolarityEither", "TriggerGlitch_Configure", "polarity")},
        {"glitch Configure condition 0",
         [ch1](auto& t) {
             // A valid polarity with an out-of-range condition, so the number 0 appears in the
             // text.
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
             // Both arguments are refused; the text naming the polarity shows which check runs
             // first.
             return t.width->Configure(ch1, 0.5, 1e-6, 2e-6, IviScopeWidthPolarityEither,
                                       IviScopeWidthConditionOutside);
         },
         kInvalidValue,
         InvalidValueText("IviScopeWidthPolarityEither", "TriggerWidth_Configure", "polarity")},
        {"width Configure Outside",
         [ch1](auto& t) {
             // With a valid polarity the condition check is reached and reports Outside by name.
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
             // SECAM and Field1 are both refused; the SignalFormat parameter in the text shows the
             // format check runs first.
             return t.tv->Configure(ch1, IviScopeTVSignalFormatSECAM, IviScopeTVTriggerEventField1,
                                    IviScopeTVTriggerPolarityPositive);
         },
         kInvalidValue,
         InvalidValueText("IviScopeTVSignalFormatSECAM", "TriggerTv_Configure", "SignalFormat")},
        {"TV Configure any line",
         [ch1](auto& t) {
             // AnyLine is a valid enumerator but is refused with the Configure table's text, not a
             // number.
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
             // Starts at Either so the lambda can tell whether the failing getter still wrote its
             // output: it passes hr through only when p was set to 0, otherwise returns E_FAIL to
             // make the expectation fail.
             IviScopeRuntPolarityEnum p = IviScopeRuntPolarityEither;
             const HRESULT hr = t.runt->get_polarity(&p);
             return p == 0 ? hr : E_FAIL;
         },
         kPropertyNotSupported,
         "QuorvelTessarion: Does not support this class-compliant feature: property "
         "TriggerRunt_get_polarity."},
        {"AC-line get_Slope",
         [](auto& t) {
             // Same check as the runt getter: an unsupported property must leave its output at 0.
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
    // Simulated, so any refusal here comes from the driver itself.
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    for (const Refusal& r : ClassRefusals()) {
        SCOPED_TRACE(r.call);
        // s converts to its TriggerInterfaces base for the lambda.
        EXPECT_EQ(r.run(s), r.hr);
        // ErrorText reports the last error, so each refusal must replace the one before it.
        EXPECT_EQ(ErrorText(), r.text);
    }
    // Nothing reached the instrument-specific settings: they read their defaults.
    QuorvelTessarionTriggerCouplingEnum coupling{};
    // Each variable here pairs with a setting that one of the refused calls would have changed.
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
    // Default coupling, unchanged by put_Coupling(2).
    EXPECT_EQ(coupling, QuorvelTessarionTriggerCouplingDC);
    // Unchanged by the refused polarities Either and 0.
    EXPECT_EQ(glitchPolarity, QuorvelTessarionGlitchPositive);
    // Unchanged by the refused condition Outside.
    EXPECT_EQ(widthCondition, QuorvelTessarionWidthConditionWithin);
    // Unchanged by SECAM, in both the setter and Configure.
    EXPECT_EQ(format, QuorvelTessarionTVSignalFormatNTSC);
    // Unchanged by the refused Field1 and AnyLine.
    EXPECT_EQ(event, QuorvelTessarionTVTriggerEventLineNumber);
    // Unchanged by put_Type(9) and Configure(0, ...).
    EXPECT_EQ(type, QuorvelTessarionTriggerEdge);
}

// Against the instrument the same refusals come before any command.
TEST(ClassTriggerSocket, RefusesWhatTheInstrumentCannotDoWithoutSending) {
    // Against the simulator over a socket; the log starts empty after the constructor.
    ClassTriggerOverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    for (const Refusal& r : ClassRefusals()) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(r.run(s), r.hr);
        EXPECT_EQ(ErrorText(), r.text);
        // With no count, Messages waits 20ms; an empty log means the refusal was made before any
        // command went out.
        EXPECT_EQ(s.Messages(), TriggerLog{});
    }
}

// Simulated values set through one family read back through the other, both ways: the class
// members answer from the instrument-specific entries, defaults included.
TEST(ClassTriggerSimulated, ValuesReadBackThroughBothFamilies) {
    // Fresh driver, so the first reads see only defaults.
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();

    // The defaults are the instrument-specific ones.
    IviScopeTriggerCouplingEnum coupling{};
    // Preset to Positive so that reading Negative proves the getter wrote the value.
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
    // The class default mirrors the instrument-specific default slope.
    EXPECT_EQ(slope, IviScopeTriggerSlopeNegative);
    EXPECT_EQ(glitchWidth, 5e-6);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(low, 2e-6);
    // Low 2e-6 and high 3e-6 are the instrument-specific width defaults, reported unchanged by the
    // class getters.
    EXPECT_EQ(high, 3e-6);

    // Class to instrument-specific.
    ASSERT_EQ(s.trigger->put_Coupling(IviScopeTriggerCouplingLFReject), S_OK) << ErrorText();
    // Each class setter from here on must land in the instrument-specific entry of the same name.
    ASSERT_EQ(s.trigger->put_Level(0.25), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Holdoff(1e-6), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Modifier(IviScopeTriggerModifierAuto), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Source(CComBSTR("Channel2")), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->put_Continuous(VARIANT_FALSE), S_OK) << ErrorText();
    // Slope is set back from the default Negative, so the change is visible.
    ASSERT_EQ(s.edge->put_Slope(IviScopeTriggerSlopePositive), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_polarity(IviScopeGlitchPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_condition(IviScopeGlitchConditionGreaterThan), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_Width(2.5e-9), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_SignalFormat(IviScopeTVSignalFormatPAL), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_polarity(IviScopeTVTriggerPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.tv->put_LineNumber(400), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_polarity(IviScopeWidthPolarityNegative), S_OK) << ErrorText();
    ASSERT_EQ(s.width->put_ThresholdLow(4e-6), S_OK) << ErrorText();
    // High is set after low, keeping the values ordered low below high.
    ASSERT_EQ(s.width->put_ThresholdHigh(6e-6), S_OK) << ErrorText();
    {
        // Locals zero-initialized; the values expected below are not zero, so a getter that does
        // not write would fail.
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
        // Preset to TRUE so that the FALSE read back comes from the getter.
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
        // The class source name reads back unchanged through the instrument-specific getter.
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
    // Instrument-specific values are now set, and the class getters must report their class
    // counterparts.
    ASSERT_EQ(s.qTrigger->put_Modifier(QuorvelTessarionTriggerModifierAutoLevel), S_OK);
    // Glitch has a class counterpart, unlike Pattern and State in the next test.
    ASSERT_EQ(s.qTrigger->put_Type(QuorvelTessarionTriggerGlitch), S_OK);
    ASSERT_EQ(s.qTrigger->put_Level(-0.5), S_OK);
    ASSERT_EQ(s.qEdge->put_Slope(QuorvelTessarionTriggerSlopeNegative), S_OK);
    ASSERT_EQ(s.qGlitch->put_polarity(QuorvelTessarionGlitchPositive), S_OK);
    ASSERT_EQ(s.qTv->put_SignalFormat(QuorvelTessarionTVSignalFormatNTSC), S_OK);
    // Only the high threshold changes; the low one stays at 4e-6.
    ASSERT_EQ(s.qWidth->put_ThresholdHigh(9e-6), S_OK);
    {
        IviScopeTriggerCouplingEnum c{};
        IviScopeTriggerModifierEnum m{};
        IviScopeTriggerTypeEnum t{};
        // Preset Positive so that Negative proves the class getter wrote the value.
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
        // Each check below needs the class table to translate the instrument value back.
        EXPECT_EQ(c, IviScopeTriggerCouplingNoiseReject);
        EXPECT_EQ(m, IviScopeTriggerModifierAutoLevel);
        EXPECT_EQ(t, IviScopeTriggerTypeGlitch);
        EXPECT_EQ(level, -0.5);
        EXPECT_EQ(sl, IviScopeTriggerSlopeNegative);
        EXPECT_EQ(gp, IviScopeGlitchPolarityPositive);
        EXPECT_EQ(f, IviScopeTVSignalFormatNTSC);
        // The high threshold passes straight through from the instrument-specific setter.
        EXPECT_EQ(hi, 9e-6);
    }
}

// An instrument-specific value the class cannot express is a failed getter that says so, not a
// success with 0.
TEST(ClassTriggerSimulated, InstrumentValuesWithoutClassCounterpartAreErrors) {
    // Each loop pass sets a type on the same driver; the error of the pass before is replaced by
    // the next one.
    SimulatedClassTrigger s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    // Two instrument types the test treats as having no class counterpart.
    for (QuorvelTessarionTriggerTypeEnum type :
         {QuorvelTessarionTriggerPattern, QuorvelTessarionTriggerState}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(s.qTrigger->put_Type(type), S_OK) << ErrorText();
        // Preset to Edge so that 0 afterwards proves the getter cleared its output instead of
        // leaving it.
        IviScopeTriggerTypeEnum t = IviScopeTriggerTypeEdge;
        EXPECT_EQ(s.trigger->get_Type(&t), kPropertyNotSupported);
        EXPECT_EQ(t, 0);
        // The text adds, after a CRLF, the instrument value as a number, e.g. "The
        // instrument-specific value " followed by std::to_string(type).
        EXPECT_EQ(ErrorText(),
                  "QuorvelTessarion: Does not support this class-compliant feature: property "
                  "Trigger_get_Type.\r\nThe instrument-specific value " +
                      std::to_string(type) + " has no IviScopeTriggerTypeEnum counterpart.");
    }
}

// Before Initialize, the sub-interface getters succeed and hand out objects, but calls on those
// objects fail with kNotInitialized.
TEST(ClassTriggerSimulated, SubInterfacesBeforeInitialize) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto trigger = Interface<IIviScopeTrigger>(*scope);
    ASSERT_TRUE(trigger);
    CComPtr<IIviScopeTriggerRunt> runt;
    CComPtr<IIviScopeTriggerEdge> edge;
    CComPtr<IIviScopeTriggerTv> tv;
    // Runt is handed out even though its members are unsupported.
    ASSERT_EQ(trigger->get_Runt(&runt), S_OK);
    ASSERT_EQ(trigger->get_Edge(&edge), S_OK);
    ASSERT_EQ(trigger->get_TV(&tv), S_OK);
    EXPECT_TRUE(runt && edge && tv);
    IviScopeTriggerSlopeEnum slope{};
    EXPECT_EQ(edge->get_Slope(&slope), kNotInitialized);
    // Reports kNotInitialized rather than kPropertyNotSupported, so the initialization check comes
    // before the support check.
    EXPECT_EQ(runt->put_ThresholdLow(0.1), kNotInitialized);
}

// A class member records the instrument-specific member it calls inside its own trace record,
// in simulation as against the instrument.
TEST(ClassTriggerSimulated, ForwardedCallsNestInTheTrace) {
    test::ScratchFolder folder;
    const test::fs::path file = folder.path / "class-trigger.xml";
    // Tracing goes to a file in a scratch folder.
    SimulatedClassTrigger s("Trace=true, TraceName=" + file.string());
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    IviScopeTriggerCouplingEnum coupling{};
    ASSERT_EQ(s.trigger->put_Level(0.5), S_OK) << ErrorText();
    ASSERT_EQ(s.trigger->get_Coupling(&coupling), S_OK) << ErrorText();
    ASSERT_EQ(s.glitch->put_polarity(IviScopeGlitchPolarityNegative), S_OK) << ErrorText();
    // A refused call, still traced but with nothing nested, as the last expected record shows.
    EXPECT_EQ(s.glitch->put_polarity(IviScopeGlitchPolarityEither), kInvalidValue);
    // The trace file is closed before it is parsed.
    ASSERT_EQ(s.scope->GetTraceFile()->Close(), S_OK);

    const pugi::xml_document doc = test::Parse(file);
    // Names a record "Interface.Name", e.g. "IIviScopeTrigger.put_Level".
    auto nameOf = [](pugi::xml_node m) {
        return std::string(m.attribute("Interface").value()) + "." + m.attribute("Name").value();
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> records;
    // Only top-level Method records; their direct Method children are the nested calls.
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        std::vector<std::string> nested;
        for (pugi::xml_node n : m.children("Method"))
            nested.push_back(nameOf(n));
        // rfind with position 0 is a prefix test; it keeps class trigger records,
        // IIviScopeTriggerGlitch included, and drops instrument-specific and other top-level
        // records.
        if (nameOf(m).rfind("IIviScopeTrigger", 0) == 0)
            records.emplace_back(nameOf(m), nested);
    }
    // Each forwarded call nests exactly one instrument-specific record of the same member; the
    // refused put_polarity nests none because it is refused before forwarding.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"IIviScopeTrigger.put_Level", {"IQuorvelTessarionTrigger.put_Level"}},
        {"IIviScopeTrigger.get_Coupling", {"IQuorvelTessarionTrigger.get_Coupling"}},
        {"IIviScopeTriggerGlitch.put_polarity", {"IQuorvelTessarionTriggerGlitch.put_polarity"}},
        {"IIviScopeTriggerGlitch.put_polarity", {}},
    };
    // Compared in order, so the trace must also keep the order of the calls.
    EXPECT_EQ(records, expected);
}

} // namespace
} // namespace qv::testing
