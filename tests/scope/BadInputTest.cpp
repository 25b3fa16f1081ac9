// Bad arguments through the COM entry points, against the simulator over a loopback socket: each
// is refused with the invalid-value message naming the method and the argument, and the
// instrument receives nothing (a fence query proves it). One table per interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// Every test builds a fresh driver session and feeds it out-of-range, non-finite or malformed
// arguments, one bad argument per call. The socket tests describe each call as a BadInput row, and
// the fixture's ExpectRefused runs the rows in order on one session. For each row it checks the
// returned code, the exact error text, and that nothing was sent before the fence. Two tests
// instead check what valid input sends. The simulated tests use no socket and read values back
// through getters, which shows a refused call left the cached state as it was.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used both as is and negated, so that "(inf)" and "(-inf)" are each checked.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One table row: a trace label, a call that passes exactly one bad argument, and the expected
// message tail. The lambda captures the test's interface pointers by reference, so a row may only
// run while those locals are alive, which ExpectRefused guarantees.
struct BadInput {
    // Shown by SCOPED_TRACE when a check fails, so a failing row can be found in a long table.
    const char* call;
    // Returns the entry point's HRESULT; ExpectRefused compares it to kInvalidValue.
    std::function<HRESULT()> run;
    // The text after "QuorvelTessarion: Invalid value ".
    const char* message;
};

// "(value) for method <method>, parameter <name>."
std::string InvalidValue(const char* message) {
    // Builds the whole expected error text, so the fixture compares ErrorText() with one string
    // instead of matching a substring.
    return std::string("QuorvelTessarion: Invalid value ") + message;
}

// Each TEST_F gets its own simulator and initialized session, so a row left over from one test
// cannot affect another.
class BadInputOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator is owned by the fixture and outlives every call the test makes through
        // scope.
        sim = StartScopeSim("QTZ01004D", false); // four analog and sixteen digital channels
        // An ASSERT failure inside SetUp stops SetUp, and gtest then skips the test body, so no
        // table runs against a session that failed to open.
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        // Starts each test from an empty simulator log, so traffic from initialization is not
        // counted against the first row.
        sim->ClearLog();
    }
    template <class I>
    CComPtr<I> Get() {
        return Interface<I>(*scope);
    }
    template <class I>
    CComPtr<I> Channel(const char* name) {
        // Resolves a channel by name through the channels collection, then asks it for interface
        // I.
        CComPtr<IQuorvelTessarionChannel> channel;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void, and this one returns a pointer.
        EXPECT_EQ(Get<IQuorvelTessarionChannels>()->get_Item(CComBSTR(name), &channel), S_OK)
            << ErrorText();
        CComPtr<I> itf;
        // Left null if the lookup failed, so QueryInterface is only called on a real channel.
        if (channel)
            (void)channel->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p));
        // The caller owns the returned reference; the local channel pointer is released when the
        // function returns.
        return itf;
    }
    // Rows run one after another on the same session, so each row also shows the rows before it
    // left nothing pending for the instrument.
    void ExpectRefused(const std::vector<BadInput>& cases) {
        for (const BadInput& c : cases) {
            // Labels every failure in this iteration with the row's call, up to the end of the
            // loop body.
            SCOPED_TRACE(c.call);
            // The call runs here, once; the two checks after it read the state that this call left
            // behind.
            EXPECT_EQ(c.run(), kInvalidValue);
            // ErrorText must be read straight after the call, before any other entry point can
            // replace the error text.
            EXPECT_EQ(ErrorText(), InvalidValue(c.message));
            // SentBeforeFence sends a fence query and returns what the simulator received before
            // it; an empty result means the bad call sent no command.
            EXPECT_TRUE(SentBeforeFence(*sim, *scope).empty());
        }
    }

    // Started in SetUp and destroyed with the fixture after scope has been used.
    std::unique_ptr<sim::CScopeSim> sim;
    // The driver object under test, opened in SetUp over the simulator's socket resource.
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// Channel setters and Configure, through both the instrument-specific interface and the IviScope
// class interface.
TEST_F(BadInputOverSocket, Channel) {
    // Channel1 is reached through the instrument-specific interface and Channel2 through IviScope,
    // so both paths to the same checks are covered.
    auto ch = Channel<IQuorvelTessarionChannel>("Channel1");
    auto ivi = Channel<IIviScopeChannel>("Channel2");
    // A valid coupling shared by the Configure rows, so that each of those rows carries only one
    // bad argument.
    const auto ac = QuorvelTessarionVerticalCouplingAC;
    // In each Configure row every other argument is valid, so the message names only the bad one.
    // For example, Configure(1, kInf, ac, 1, VARIANT_TRUE) names Offset with "(inf)". Zero and
    // negative ranges are refused, and so are 0 probe attenuation and a 75 ohm impedance.
    ExpectRefused({
        {"put_Range NaN", [&] { return ch->put_Range(kNaN); },
         "(nan) for method put_Range, parameter val."},
        {"put_Range -1", [&] { return ch->put_Range(-1); },
         "(-1) for method put_Range, parameter val."},
        {"put_Range 0", [&] { return ch->put_Range(0); },
         "(0) for method put_Range, parameter val."},
        {"put_Offset -Inf", [&] { return ch->put_Offset(-kInf); },
         "(-inf) for method put_Offset, parameter val."},
        {"put_ProbeAttenuation NaN", [&] { return ch->put_ProbeAttenuation(kNaN); },
         "(nan) for method put_ProbeAttenuation, parameter val."},
        {"put_ProbeAttenuation 0", [&] { return ch->put_ProbeAttenuation(0); },
         "(0) for method put_ProbeAttenuation, parameter val."},
        {"put_ProbeSkew Inf", [&] { return ch->put_ProbeSkew(kInf); },
         "(inf) for method put_ProbeSkew, parameter val."},
        {"put_InputImpedance NaN", [&] { return ch->put_InputImpedance(kNaN); },
         "(nan) for method put_InputImpedance, parameter val."},
        {"put_InputFrequencyMax NaN", [&] { return ch->put_InputFrequencyMax(kNaN); },
         "(nan) for method put_InputFrequencyMax, parameter val."},
        {"put_Coupling 7",
         [&] { return ch->put_Coupling(static_cast<QuorvelTessarionVerticalCouplingEnum>(7)); },
         "(7) for method put_Coupling, parameter val."},
        {"put_Units 5",
         [&] { return ch->put_Units(static_cast<QuorvelTessarionChannelUnitsEnum>(5)); },
         "(5) for method put_Units, parameter val."},
        {"Configure NaN range", [&] { return ch->Configure(kNaN, 0, ac, 1, VARIANT_TRUE); },
         "(nan) for method Configure, parameter Range."},
        {"Configure negative range", [&] { return ch->Configure(-1, 0, ac, 1, VARIANT_TRUE); },
         "(-1) for method Configure, parameter Range."},
        {"Configure infinite offset", [&] { return ch->Configure(1, kInf, ac, 1, VARIANT_TRUE); },
         "(inf) for method Configure, parameter Offset."},
        {"Configure coupling 9",
         [&] {
             // Coupling 9 is cast past the enumeration; range, offset and probe are valid, so
             // Coupling is the parameter the message names.
             return ch->Configure(1, 0, static_cast<QuorvelTessarionVerticalCouplingEnum>(9), 1,
                                  VARIANT_TRUE);
         },
         "(9) for method Configure, parameter Coupling."},
        {"Configure probe 0", [&] { return ch->Configure(1, 0, ac, 0, VARIANT_TRUE); },
         "(0) for method Configure, parameter ProbeAttenuation."},
        {"ConfigureCharacteristics 75 ohm", [&] { return ch->ConfigureCharacteristics(75, 1e6); },
         "(75) for method ConfigureCharacteristics, parameter InputImpedance."},
        {"IviScope Configure NaN probe",
         [&] { return ivi->Configure(1, 0, IviScopeVerticalCouplingDC, kNaN, VARIANT_TRUE); },
         "(nan) for method Configure, parameter ProbeAttenuation."},
        {"IviScope Configure coupling 5",
         [&] {
             // The IviScope enumeration is checked on its own: 5 is outside it even though Range,
             // Offset and probe attenuation are valid.
             return ivi->Configure(1, 0, static_cast<IviScopeVerticalCouplingEnum>(5), 1,
                                   VARIANT_TRUE);
         },
         "(5) for method Configure, parameter Coupling."},
        {"IviScope put_Range -2", [&] { return ivi->put_Range(-2); },
         "(-2) for method put_Range, parameter val."},
    });
    // Digital channels are reached through their own collection, not through the analog Channels
    // collection used by the Channel helper.
    CComPtr<IQuorvelTessarionDigitalChannel> digital;
    // ASSERT here, so a failed lookup stops the test before the row below dereferences a null
    // digital pointer.
    ASSERT_EQ(Get<IQuorvelTessarionDigitalChannels>()->get_Item(CComBSTR("UserDigitalChannel0"),
                                                                &digital),
              S_OK)
        << ErrorText();
    // A second table for the digital channel, run on the same session after the analog rows.
    ExpectRefused({{"digital put_Threshold NaN", [&] { return digital->put_Threshold(kNaN); },
                    "(nan) for method put_Threshold, parameter val."}});
}

// Record length, start time, averaging, interpolation and acquisition type, through both
// interfaces.
TEST_F(BadInputOverSocket, Acquisition) {
    // Instrument-specific and IviScope acquisition interfaces on the same session; the last three
    // rows use the IviScope one.
    auto acq = Get<IQuorvelTessarionAcquisition>();
    auto ivi = Get<IIviScopeAcquisition>();
    // The expected messages show how values are printed: -1e-3 appears as "-0.001", whereas -1e-6
    // elsewhere appears as "-1e-06". A change to the number formatting breaks these strings. A
    // zero point count and a non-positive time per record are both refused.
    ExpectRefused({
        {"ConfigureRecord NaN time", [&] { return acq->ConfigureRecord(kNaN, 1000, 0); },
         "(nan) for method ConfigureRecord, parameter TimePerRecord."},
        {"ConfigureRecord negative time", [&] { return acq->ConfigureRecord(-1e-3, 1000, 0); },
         "(-0.001) for method ConfigureRecord, parameter TimePerRecord."},
        {"ConfigureRecord no points", [&] { return acq->ConfigureRecord(1e-3, 0, 0); },
         "(0) for method ConfigureRecord, parameter NumberOfPointsMin."},
        {"ConfigureRecord infinite start", [&] { return acq->ConfigureRecord(1e-3, 1000, kInf); },
         "(inf) for method ConfigureRecord, parameter StartTime."},
        {"put_TimePerRecord -1", [&] { return acq->put_TimePerRecord(-1); },
         "(-1) for method put_TimePerRecord, parameter val."},
        {"put_TimePerRecord 0", [&] { return acq->put_TimePerRecord(0); },
         "(0) for method put_TimePerRecord, parameter val."},
        {"put_StartTime NaN", [&] { return acq->put_StartTime(kNaN); },
         "(nan) for method put_StartTime, parameter val."},
        {"put_NumberOfPointsMin 0", [&] { return acq->put_NumberOfPointsMin(0); },
         "(0) for method put_NumberOfPointsMin, parameter val."},
        {"put_NumberOfAverages -1", [&] { return acq->put_NumberOfAverages(-1); },
         "(-1) for method put_NumberOfAverages, parameter val."},
        {"put_Interpolation 7",
         [&] { return acq->put_Interpolation(static_cast<QuorvelTessarionInterpolationEnum>(7)); },
         "(7) for method put_Interpolation, parameter val."},
        {"put_Type 3",
         [&] { return acq->put_Type(static_cast<QuorvelTessarionAcquisitionTypeEnum>(3)); },
         "(3) for method put_Type, parameter val."},
        {"IviScope ConfigureRecord no points", [&] { return ivi->ConfigureRecord(1e-3, -5, 0); },
         "(-5) for method ConfigureRecord, parameter MinNumPts."},
        {"IviScope put_TimePerRecord Inf", [&] { return ivi->put_TimePerRecord(kInf); },
         "(inf) for method put_TimePerRecord, parameter val."},
        {"IviScope put_NumberOfAverages 0", [&] { return ivi->put_NumberOfAverages(0); },
         "(0) for method put_NumberOfAverages, parameter val."},
    });
}

// Measurement configuration, multi-waveform delay and reference levels.
TEST_F(BadInputOverSocket, Measurements) {
    // Four interfaces on one session; the IviScope reference level interface is checked beside the
    // instrument-specific one.
    auto conf = Get<IQuorvelTessarionConfigurableMeasurement>();
    auto multi = Get<IQuorvelTessarionMultiWaveformMeasurement>();
    auto levels = Get<IQuorvelTessarionReferenceLevel>();
    auto iviLevels = Get<IIviScopeReferenceLevel>();
    // A valid slope used to fill the ConfigureDelay arguments that are not under test.
    const auto rising = QuorvelTessarionMeasurementSlopePositive;
    // Casts any int to the slope enumeration, which gives access to values outside it, such as 3
    // or -1.
    const auto slope = [](int value) {
        return static_cast<QuorvelTessarionMeasurementSlopeEnum>(value);
    };
    // A null BSTR source is echoed as empty parentheses, "()". A digital source name is refused as
    // Source2 of ConfigureDelay. An occurrence of 0 is refused, as is a negative one.
    ExpectRefused({
        {"put_TimeAtEdgeSlope 3", [&] { return conf->put_TimeAtEdgeSlope(slope(3)); },
         "(3) for method put_TimeAtEdgeSlope, parameter val."},
        {"put_TimeAtValueSlope -1", [&] { return conf->put_TimeAtValueSlope(slope(-1)); },
         "(-1) for method put_TimeAtValueSlope, parameter val."},
        {"put_TimeAtEdgeOccurrence 0", [&] { return conf->put_TimeAtEdgeOccurrence(0); },
         "(0) for method put_TimeAtEdgeOccurrence, parameter val."},
        {"put_TimeAtValueOccurrence -2", [&] { return conf->put_TimeAtValueOccurrence(-2); },
         "(-2) for method put_TimeAtValueOccurrence, parameter val."},
        {"put_TimeAtValueValue NaN", [&] { return conf->put_TimeAtValueValue(kNaN); },
         "(nan) for method put_TimeAtValueValue, parameter val."},
        {"put_ValueAtTimeTime Inf", [&] { return conf->put_ValueAtTimeTime(kInf); },
         "(inf) for method put_ValueAtTimeTime, parameter val."},
        {"ConfigureDelay null source",
         [&] { return multi->ConfigureDelay(nullptr, rising, rising, 1, 1); },
         "() for method ConfigureDelay, parameter Source2."},
        {"ConfigureDelay digital source",
         [&] { return multi->ConfigureDelay(CComBSTR("DIG3"), rising, rising, 1, 1); },
         "(DIG3) for method ConfigureDelay, parameter Source2."},
        {"ConfigureDelay slope 2",
         [&] { return multi->ConfigureDelay(CComBSTR("Channel2"), slope(2), rising, 1, 1); },
         "(2) for method ConfigureDelay, parameter Slope1."},
        {"ConfigureDelay occurrence 0",
         [&] { return multi->ConfigureDelay(CComBSTR("Channel2"), rising, rising, 1, 0); },
         "(0) for method ConfigureDelay, parameter DelayOccurence2."},
        {"put_DelayOccurence1 0", [&] { return multi->put_DelayOccurence1(0); },
         "(0) for method put_DelayOccurence1, parameter val."},
        {"put_DelaySlope2 5", [&] { return multi->put_DelaySlope2(slope(5)); },
         "(5) for method put_DelaySlope2, parameter val."},
        {"reference Configure NaN mid", [&] { return levels->Configure(10, kNaN, 90); },
         "(nan) for method Configure, parameter Mid."},
        {"reference put_High Inf", [&] { return levels->put_High(kInf); },
         "(inf) for method put_High, parameter val."},
        {"IviScope reference put_Low NaN", [&] { return iviLevels->put_Low(kNaN); },
         "(nan) for method put_Low, parameter val."},
    });
}

// Cursor positions, display persistence time and external input settings.
TEST_F(BadInputOverSocket, DisplayCursorsExternal) {
    auto cursors = Get<IQuorvelTessarionCursors>();
    auto display = Get<IQuorvelTessarionDisplay>();
    auto external = Get<IQuorvelTessarionExternal>();
    // Only non-finite cursor positions are refused here; the display and external rows also use
    // zero or out-of-range enumeration values.
    ExpectRefused({
        {"put_X1Position NaN", [&] { return cursors->put_X1Position(kNaN); },
         "(nan) for method put_X1Position, parameter val."},
        {"put_Y2Position -Inf", [&] { return cursors->put_Y2Position(-kInf); },
         "(-inf) for method put_Y2Position, parameter val."},
        {"put_PersistTime NaN", [&] { return display->put_PersistTime(kNaN); },
         "(nan) for method put_PersistTime, parameter val."},
        {"display Configure Inf", [&] { return display->Configure(kInf); },
         "(inf) for method Configure, parameter PersistTime."},
        {"external put_ProbeAttenuation 0", [&] { return external->put_ProbeAttenuation(0); },
         "(0) for method put_ProbeAttenuation, parameter val."},
        {"external put_Units 3",
         [&] { return external->put_Units(static_cast<QuorvelTessarionExternalUnitsEnum>(3)); },
         "(3) for method put_Units, parameter val."},
    });
}

// Service request, status registers, saved states, the date and setup download.
TEST_F(BadInputOverSocket, StatusSystemSetupMemory) {
    auto status = Get<IQuorvelTessarionStatus>();
    auto system = Get<IQuorvelTessarionSystem>();
    auto setup = Get<IQuorvelTessarionSetupMemory>();
    // A valid sub-register value, so the first put_Register row fails only on Register.
    const auto enable = QuorvelTessarionStatusSubRegisterEnable;
    // The text rows expect the argument echoed verbatim in the message, including a semicolon or
    // an embedded newline, as in "(a\nb)". A null identifier comes back as "()".
    ExpectRefused({
        {"ConfigureServiceRequest 0",
         [&] {
             // A reason of 0 is cast into the enumeration and refused as Reason.
             return status->ConfigureServiceRequest(static_cast<QuorvelTessarionSRQReasonEnum>(0));
         },
         "(0) for method ConfigureServiceRequest, parameter Reason."},
        {"put_Register 9",
         [&] {
             // Register 9 is out of range, while the sub-register and value are valid.
             return status->put_Register(static_cast<QuorvelTessarionStatusRegisterEnum>(9), enable,
                                         1);
         },
         "(9) for method put_Register, parameter Register."},
        {"put_Register sub-register 7",
         [&] {
             // The register is valid, so only the sub-register 7 is reported.
             return status->put_Register(QuorvelTessarionStatusRegisterStandardEvent,
                                         static_cast<QuorvelTessarionStatusSubRegisterEnum>(7), 1);
         },
         "(7) for method put_Register, parameter SubRegister."},
        {"SaveState text", [&] { return system->SaveState(CComBSTR("A;*RST")); },
         "(A;*RST) for method SaveState, parameter Identifier."},
        {"RecallState null", [&] { return system->RecallState(nullptr); },
         "() for method RecallState, parameter Identifier."},
        {"put_Date text", [&] { return system->put_Date(CComBSTR("2026,1;*RST")); },
         "(2026,1;*RST) for method put_Date, parameter val."},
        {"Download two lines", [&] { return setup->Download(CComBSTR("a\nb")); },
         "(a\nb) for method Download, parameter SetupFile."},
    });
}

// Trigger values no instrument takes: a negative holdoff, a glitch width or width threshold
// that is not above zero, a width range whose low end is above its high end, and any value
// outside its enumeration. The class-compliant interfaces meet the same checks through the
// instrument-specific entry points they call.
TEST_F(BadInputOverSocket, Triggers) {
    // Instrument-specific trigger interfaces first, then the IviScope ones that the last rows use.
    auto trigger = Get<IQuorvelTessarionTrigger>();
    auto edge = Get<IQuorvelTessarionTriggerEdge>();
    auto glitch = Get<IQuorvelTessarionTriggerGlitch>();
    auto width = Get<IQuorvelTessarionTriggerWidth>();
    auto pattern = Get<IQuorvelTessarionTriggerPattern>();
    auto state = Get<IQuorvelTessarionTriggerState>();
    auto tv = Get<IQuorvelTessarionTriggerTv>();
    auto ivi = Get<IIviScopeTrigger>();
    auto iviGlitch = Get<IIviScopeTriggerGlitch>();
    auto iviWidth = Get<IIviScopeTriggerWidth>();
    const CComBSTR ch1("Channel1");
    // Valid enumeration values kept as locals, so each Configure row below changes exactly one
    // argument.
    const auto glitchPositive = QuorvelTessarionGlitchPositive;
    const auto lessThan = QuorvelTessarionGlitchLessThan;
    const auto widthPositive = QuorvelTessarionWidthPositive;
    const auto within = QuorvelTessarionWidthConditionWithin;
    const auto ntsc = QuorvelTessarionTVSignalFormatNTSC;
    const auto line = QuorvelTessarionTVTriggerEventLineNumber;
    const auto tvPositive = QuorvelTessarionTVTriggerPositive;
    // The width rows show the order of the checks. Low 0 is reported as ThresholdLow. Low 2e-6
    // with high -3e-6 is reported as ThresholdHigh. Low 3e-6 with high 2e-6, both positive, is
    // reported as ThresholdLow with "(3e-06)".
    ExpectRefused({
        {"put_Holdoff -1e-3", [&] { return trigger->put_Holdoff(-1e-3); },
         "(-0.001) for method put_Holdoff, parameter val."},
        {"put_Holdoff NaN", [&] { return trigger->put_Holdoff(kNaN); },
         "(nan) for method put_Holdoff, parameter val."},
        {"Configure negative holdoff",
         [&] { return trigger->Configure(QuorvelTessarionTriggerEdge, -1e-6); },
         "(-1e-06) for method Configure, parameter Holdoff."},
        {"put_Coupling 2",
         [&] { return trigger->put_Coupling(static_cast<QuorvelTessarionTriggerCouplingEnum>(2)); },
         "(2) for method put_Coupling, parameter val."},
        {"put_Modifier 0",
         [&] { return trigger->put_Modifier(static_cast<QuorvelTessarionTriggerModifierEnum>(0)); },
         "(0) for method put_Modifier, parameter val."},
        {"put_Level Inf", [&] { return trigger->put_Level(kInf); },
         "(inf) for method put_Level, parameter val."},
        {"edge put_Slope 2",
         [&] { return edge->put_Slope(static_cast<QuorvelTessarionTriggerSlopeEnum>(2)); },
         "(2) for method put_Slope, parameter val."},
        {"edge Configure slope -1",
         [&] { return edge->Configure(ch1, 0, static_cast<QuorvelTessarionTriggerSlopeEnum>(-1)); },
         "(-1) for method Configure, parameter Slope."},
        {"glitch put_Width -1e-6", [&] { return glitch->put_Width(-1e-6); },
         "(-1e-06) for method put_Width, parameter val."},
        {"glitch put_Width 0", [&] { return glitch->put_Width(0); },
         "(0) for method put_Width, parameter val."},
        {"glitch put_polarity 3",
         [&] { return glitch->put_polarity(static_cast<QuorvelTessarionGlitchPolarityEnum>(3)); },
         "(3) for method put_polarity, parameter val."},
        {"glitch put_condition 0",
         [&] { return glitch->put_condition(static_cast<QuorvelTessarionGlitchConditionEnum>(0)); },
         "(0) for method put_condition, parameter val."},
        {"glitch Configure width 0",
         [&] { return glitch->Configure(ch1, 0, 0, glitchPositive, lessThan); },
         "(0) for method Configure, parameter Width."},
        {"glitch Configure polarity 0",
         [&] {
             // Width 1e-6 is valid here, so the polarity of 0 is what is refused.
             return glitch->Configure(ch1, 0, 1e-6,
                                      static_cast<QuorvelTessarionGlitchPolarityEnum>(0), lessThan);
         },
         "(0) for method Configure, parameter polarity."},
        {"glitch Configure condition 3",
         [&] {
             // Polarity is valid; condition 3 is the only bad argument.
             return glitch->Configure(ch1, 0, 1e-6, glitchPositive,
                                      static_cast<QuorvelTessarionGlitchConditionEnum>(3));
         },
         "(3) for method Configure, parameter condition."},
        {"width put_ThresholdLow -1e-6", [&] { return width->put_ThresholdLow(-1e-6); },
         "(-1e-06) for method put_ThresholdLow, parameter val."},
        {"width put_ThresholdHigh 0", [&] { return width->put_ThresholdHigh(0); },
         "(0) for method put_ThresholdHigh, parameter val."},
        {"width put_polarity 3",
         [&] { return width->put_polarity(static_cast<QuorvelTessarionWidthPolarityEnum>(3)); },
         "(3) for method put_polarity, parameter val."},
        {"width put_condition 2",
         [&] { return width->put_condition(static_cast<QuorvelTessarionWidthConditionEnum>(2)); },
         "(2) for method put_condition, parameter val."},
        {"width Configure low 0",
         [&] { return width->Configure(ch1, 0, 0, 3e-6, widthPositive, within); },
         "(0) for method Configure, parameter ThresholdLow."},
        {"width Configure high -3e-6",
         [&] { return width->Configure(ch1, 0, 2e-6, -3e-6, widthPositive, within); },
         "(-3e-06) for method Configure, parameter ThresholdHigh."},
        {"width Configure low above high",
         [&] { return width->Configure(ch1, 0, 3e-6, 2e-6, widthPositive, within); },
         "(3e-06) for method Configure, parameter ThresholdLow."},
        {"width Configure polarity 0",
         [&] {
             // Low 2e-6 is below high 3e-6, so only the polarity of 0 is reported.
             return width->Configure(ch1, 0, 2e-6, 3e-6,
                                     static_cast<QuorvelTessarionWidthPolarityEnum>(0), within);
         },
         "(0) for method Configure, parameter polarity."},
        {"width Configure condition 2",
         [&] {
             // Same valid thresholds; condition 2 is the bad argument.
             return width->Configure(ch1, 0, 2e-6, 3e-6, widthPositive,
                                     static_cast<QuorvelTessarionWidthConditionEnum>(2));
         },
         "(2) for method Configure, parameter condition."},
        {"pattern put_condition 2",
         [&] {
             // Matching mode 2 is cast past the enumeration for the property setter.
             return pattern->put_condition(static_cast<QuorvelTessarionPatternMatchingModeEnum>(2));
         },
         "(2) for method put_condition, parameter val."},
        {"pattern Configure mode -1",
         [&] {
             // The same enumeration through Configure, using -1 as the out-of-range value.
             return pattern->Configure(1, 1, 0, 0,
                                       static_cast<QuorvelTessarionPatternMatchingModeEnum>(-1));
         },
         "(-1) for method Configure, parameter MatchingMode."},
        {"state put_ClockSlope 2",
         [&] { return state->put_ClockSlope(static_cast<QuorvelTessarionTriggerSlopeEnum>(2)); },
         "(2) for method put_ClockSlope, parameter val."},
        {"state Configure slope 5",
         [&] {
             // Clock slope 5 is the bad argument; the zeros in the remaining arguments pass.
             return state->Configure(ch1, 0, static_cast<QuorvelTessarionTriggerSlopeEnum>(5), 0, 0,
                                     0, 0);
         },
         "(5) for method Configure, parameter ClockSlope."},
        {"tv put_polarity 0",
         [&] { return tv->put_polarity(static_cast<QuorvelTessarionTVTriggerPolarityEnum>(0)); },
         "(0) for method put_polarity, parameter val."},
        {"tv put_SignalFormat 3",
         [&] { return tv->put_SignalFormat(static_cast<QuorvelTessarionTVSignalFormatEnum>(3)); },
         "(3) for method put_SignalFormat, parameter val."},
        {"tv Configure format 0",
         [&] {
             // Format 0 is refused, while line and tvPositive are valid.
             return tv->Configure(ch1, static_cast<QuorvelTessarionTVSignalFormatEnum>(0), line,
                                  tvPositive);
         },
         "(0) for method Configure, parameter SignalFormat."},
        {"tv Configure polarity 3",
         [&] {
             // NTSC and the line event are valid; polarity 3 is refused.
             return tv->Configure(ch1, ntsc, line,
                                  static_cast<QuorvelTessarionTVTriggerPolarityEnum>(3));
         },
         "(3) for method Configure, parameter polarity."},
        {"IviScope put_Holdoff -1", [&] { return ivi->put_Holdoff(-1); },
         "(-1) for method put_Holdoff, parameter val."},
        {"IviScope Configure negative holdoff",
         [&] { return ivi->Configure(IviScopeTriggerTypeEdge, -2e-3); },
         "(-0.002) for method Configure, parameter Holdoff."},
        {"IviScope glitch put_Width -1e-6", [&] { return iviGlitch->put_Width(-1e-6); },
         "(-1e-06) for method put_Width, parameter val."},
        {"IviScope glitch Configure width 0",
         [&] {
             // The IviScope glitch Configure with width 0 gives the same message as the
             // instrument-specific one above.
             return iviGlitch->Configure(ch1, 0, 0, IviScopeGlitchPolarityPositive,
                                         IviScopeGlitchConditionLessThan);
         },
         "(0) for method Configure, parameter Width."},
        {"IviScope width put_ThresholdLow 0", [&] { return iviWidth->put_ThresholdLow(0); },
         "(0) for method put_ThresholdLow, parameter val."},
        {"IviScope width Configure low above high",
         [&] {
             // An IviScope width range with low 5e-6 above high 1e-6 is reported as ThresholdLow
             // "(5e-06)".
             return iviWidth->Configure(ch1, 0, 5e-6, 1e-6, IviScopeWidthPolarityPositive,
                                        IviScopeWidthConditionWithin);
         },
         "(5e-06) for method Configure, parameter ThresholdLow."},
    });
}

// Any non-zero VARIANT_BOOL is on, as everywhere in the driver; the instrument gets its "1".
TEST_F(BadInputOverSocket, AnyNonZeroBooleanIsOn) {
    // Channel3 was not touched by SetUp's cleared log, so the expected log below starts with this
    // test's own commands.
    auto ch = Channel<IQuorvelTessarionChannel>("Channel3");
    // 5 is not VARIANT_TRUE, which is -1, yet it is accepted and sent as "DISP 1".
    ASSERT_EQ(ch->put_Enabled(5), S_OK) << ErrorText();
    // The enabled argument is 2, which gives the final "CHAN3:DISP 1". The expected log has no
    // command for the probe attenuation of -1. The INP? query comes before the coupling is set.
    ASSERT_EQ(ch->Configure(1, 0, QuorvelTessarionVerticalCouplingDC, -1, 2), S_OK) << ErrorText();
    EXPECT_EQ(SentBeforeFence(*sim, *scope), (Log{"CHAN3:DISP 1", "CHAN3:RANG 1", "CHAN3:OFFS 0",
                                                  "CHAN3:INP?", "CHAN3:INP DC", "CHAN3:DISP 1"}));
    // 0x100 has a zero low byte, so a check that looked only at the low byte would read it as off;
    // the expected log shows it as on.
    ASSERT_EQ(Get<IQuorvelTessarionDisplay>()->put_Persistence(VARIANT_BOOL(0x100)), S_OK);
    // Each SentBeforeFence call covers only what was sent since the previous one, so this log
    // holds only the persistence command.
    EXPECT_EQ(SentBeforeFence(*sim, *scope), (Log{":DISP:PERS INF"}));
}

// A setter's number reaches the instrument with every significant digit it has, not six.
TEST_F(BadInputOverSocket, NumbersAreSentInFullPrecision) {
    // Covers both a fixed-point value and one in exponent form.
    auto ch = Channel<IQuorvelTessarionChannel>("Channel1");
    // A value with fifteen significant digits, which six-digit formatting would cut off.
    ASSERT_EQ(ch->put_Offset(0.123456789012345), S_OK) << ErrorText();
    ASSERT_EQ(Get<IQuorvelTessarionCursors>()->put_X1Position(-1.00000000000001e-6), S_OK);
    // The expected text keeps every digit and writes the exponent with three digits, as "e-006".
    EXPECT_EQ(SentBeforeFence(*sim, *scope),
              (Log{"CHAN1:OFFS 0.123456789012345", "MARK:X1P -1.00000000000001e-006"}));
    double offset = 0;
    ASSERT_EQ(ch->get_Offset(&offset), S_OK);
    // Exact equality: the cached offset is the same double that was set, not one parsed back from
    // shortened text.
    EXPECT_EQ(offset, 0.123456789012345);
}

// Simulating, a bad value is refused the same way instead of being kept for a later command.
TEST(BadInputSimulated, RefusedBeforeTheCache) {
    // Each simulated test builds its own session, and no simulator is started.
    ScopeHolder<CQuorvelTessarionObject> scope;
    // Simulate=true with a model in DriverSetup, so all values come from the driver's cache.
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTZ01004D"),
              S_OK);
    auto acq = Interface<IQuorvelTessarionAcquisition>(*scope);
    auto conf = Interface<IQuorvelTessarionConfigurableMeasurement>(*scope);
    EXPECT_EQ(acq->put_TimePerRecord(-1), kInvalidValue);
    EXPECT_EQ(acq->put_NumberOfPointsMin(0), kInvalidValue);
    // The time and point count here are valid, so it is the NaN start time alone that must stop
    // the whole call.
    EXPECT_EQ(acq->ConfigureRecord(1e-3, 1000, kNaN), kInvalidValue);
    double t = 0;
    ASSERT_EQ(acq->get_TimePerRecord(&t), S_OK);
    // 1e-6 is the value before any of the calls. A value of 1e-3 would mean ConfigureRecord stored
    // its valid time before refusing the start time.
    EXPECT_EQ(t, 1e-6) << "nothing was kept";
    EXPECT_EQ(conf->put_TimeAtEdgeSlope(static_cast<QuorvelTessarionMeasurementSlopeEnum>(3)),
              kInvalidValue);
    EXPECT_EQ(conf->put_ValueAtTimeTime(kNaN), kInvalidValue);
    // Seeded with Negative, so reading back Positive proves the getter wrote the value and the
    // refused 3 was not kept.
    QuorvelTessarionMeasurementSlopeEnum slope = QuorvelTessarionMeasurementSlopeNegative;
    ASSERT_EQ(conf->get_TimeAtEdgeSlope(&slope), S_OK);
    EXPECT_EQ(slope, QuorvelTessarionMeasurementSlopePositive);
    // Any non-zero boolean is kept as VARIANT_TRUE.
    CComPtr<IQuorvelTessarionCursors> cursors = Interface<IQuorvelTessarionCursors>(*scope);
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE.
    ASSERT_EQ(cursors->put_Enabled(7), S_OK);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ASSERT_EQ(cursors->get_Enabled(&enabled), S_OK);
    // Reads back exactly VARIANT_TRUE, not 7.
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

// Simulating, a refused trigger value is not kept: every getter still answers what it did.
TEST(BadInputSimulated, TriggerValuesAreNotKept) {
    // A fresh simulated session, so every expected value in the table is the value from before any
    // change.
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTZ01004D"),
              S_OK);
    auto trigger = Interface<IQuorvelTessarionTrigger>(*scope);
    auto edge = Interface<IQuorvelTessarionTriggerEdge>(*scope);
    auto glitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
    auto width = Interface<IQuorvelTessarionTriggerWidth>(*scope);
    auto tv = Interface<IQuorvelTessarionTriggerTv>(*scope);
    auto ivi = Interface<IIviScopeTrigger>(*scope);
    auto iviWidth = Interface<IIviScopeTriggerWidth>(*scope);
    const CComBSTR ch2("Channel2");
    // Formats with %.15g, so 5e-6 becomes "5e-06" and an enumeration becomes its integer text. A
    // failed getter returns "failed " with the error text, so the test reports that error instead
    // of a stale number.
    const auto number = [](HRESULT hr, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value);
        return SUCCEEDED(hr) ? std::string(text) : "failed " + ErrorText();
    };
    // Reads the trigger source, which Configure calls would change. It is used to show that a
    // refused Configure did not apply its valid source argument either.
    const auto source = [&] {
        CComBSTR name;
        const HRESULT hr = trigger->get_Source(&name);
        return SUCCEEDED(hr) ? name.ToUtf8() : "failed " + ErrorText();
    };
    // The -1 starting value only shows if the getter succeeded without writing.
    const auto holdoff = [&] {
        double x = -1;
        const HRESULT hr = trigger->get_Holdoff(&x);
        return number(hr, x);
    };
    // A row pairs a call that must be refused with a reader that formats what the getter returns
    // afterwards, and the text expected from it.
    struct Case {
        const char* call;
        std::function<HRESULT()> refused;
        std::function<std::string()> kept;
        const char* value;
    } cases[] = {
        {"put_Holdoff -1", [&] { return trigger->put_Holdoff(-1); }, holdoff, "0"},
        {"Configure negative holdoff",
         [&] { return trigger->Configure(QuorvelTessarionTriggerGlitch, -1e-6); },
         [&] {
             // A value-initialized enumeration; number() converts it to double for formatting.
             QuorvelTessarionTriggerTypeEnum type{};
             const HRESULT hr = trigger->get_Type(&type);
             // The refused Configure passed a different trigger type; reading back "1" shows the
             // type was not applied before the holdoff was refused.
             return number(hr, type);
         },
         "1"},
        {"put_Coupling 2",
         [&] { return trigger->put_Coupling(static_cast<QuorvelTessarionTriggerCouplingEnum>(2)); },
         [&] {
             QuorvelTessarionTriggerCouplingEnum coupling{};
             const HRESULT hr = trigger->get_Coupling(&coupling);
             return number(hr, coupling);
         },
         "1"},
        {"edge put_Slope 2",
         [&] { return edge->put_Slope(static_cast<QuorvelTessarionTriggerSlopeEnum>(2)); },
         [&] {
             QuorvelTessarionTriggerSlopeEnum slope{};
             const HRESULT hr = edge->get_Slope(&slope);
             return number(hr, slope);
         },
         "0"},
        {"glitch put_Width 0", [&] { return glitch->put_Width(0); },
         [&] {
             double x = -1;
             const HRESULT hr = glitch->get_Width(&x);
             return number(hr, x);
         },
         "5e-06"},
        {"glitch put_polarity 3",
         [&] { return glitch->put_polarity(static_cast<QuorvelTessarionGlitchPolarityEnum>(3)); },
         [&] {
             QuorvelTessarionGlitchPolarityEnum polarity{};
             const HRESULT hr = glitch->get_polarity(&polarity);
             return number(hr, polarity);
         },
         "1"},
        {"glitch Configure width -1e-6",
         [&] {
             // Source Channel2 and level 0.5 are valid, but the row expects the source to stay
             // "Channel1", so nothing from the call is kept.
             return glitch->Configure(ch2, 0.5, -1e-6, QuorvelTessarionGlitchPositive,
                                      QuorvelTessarionGlitchLessThan);
         },
         source, "Channel1"},
        {"width put_ThresholdHigh -1", [&] { return width->put_ThresholdHigh(-1); },
         [&] {
             double x = -1;
             const HRESULT hr = width->get_ThresholdHigh(&x);
             return number(hr, x);
         },
         "3e-06"},
        {"width Configure low above high",
         [&] {
             return width->Configure(ch2, 0.5, 3e-6, 2e-6, QuorvelTessarionWidthPositive,
                                     QuorvelTessarionWidthConditionWithin);
         },
         [&] {
             double x = -1;
             const HRESULT hr = width->get_ThresholdLow(&x);
             // Both the low threshold and the source are read back, so a partial apply of either
             // one changes the joined text "2e-06 Channel1".
             return number(hr, x) + " " + source();
         },
         "2e-06 Channel1"},
        {"tv put_SignalFormat 3",
         [&] { return tv->put_SignalFormat(static_cast<QuorvelTessarionTVSignalFormatEnum>(3)); },
         [&] {
             QuorvelTessarionTVSignalFormatEnum format{};
             const HRESULT hr = tv->get_SignalFormat(&format);
             return number(hr, format);
         },
         "1"},
        {"IviScope put_Holdoff -1", [&] { return ivi->put_Holdoff(-1); },
         [&] {
             double x = -1;
             const HRESULT hr = ivi->get_Holdoff(&x);
             return number(hr, x);
         },
         "0"},
        {"IviScope width Configure low above high",
         [&] {
             // The IviScope width Configure goes through the same checks and leaves the same state
             // as the instrument-specific row above it.
             return iviWidth->Configure(ch2, 0.5, 5e-6, 1e-6, IviScopeWidthPolarityPositive,
                                        IviScopeWidthConditionWithin);
         },
         [&] {
             double x = -1;
             const HRESULT hr = iviWidth->get_ThresholdLow(&x);
             return number(hr, x) + " " + source();
         },
         "2e-06 Channel1"},
    };
    // Rows run in order on one session, so each expected value also shows that no earlier refused
    // row changed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.refused(), kInvalidValue);
        // kept() runs after refused(), so it reads the state the refused call left.
        EXPECT_EQ(c.kept(), c.value);
    }
}

} // namespace
} // namespace qv::testing
