// The width, pattern, state and TV triggers through their COM entry points: simulated, and
// against the simulator over a loopback socket with its message log checked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using KindsLog = std::vector<std::string>;

// Two analog channels, the external input and sixteen digital channels.
constexpr const char* kTwoChannelMixed = "QTR00602D";
// Four analog channels, no external input, sixteen digital channels.
constexpr const char* kFourChannelMixed = "QTZ01004D";
// Four analog channels only, and no TV trigger.
constexpr const char* kNoTvNoDigital = "QTB12004";

// Each test opens one driver object in one of two ways. Open runs it against a CScopeSim over a
// socket, and Simulate runs it alone. The helpers fetch the trigger interfaces from that object
// and compare what the simulator logged with what a test expects. gtest's ASSERT macros used
// inside a void helper return only from the helper, not from the test, so a test that calls Open
// goes on after a failed Initialize.
class TriggerKinds : public ::testing::Test {
protected:
    // The log is cleared after Initialize, so the commands sent while opening never show up in a
    // test's first Expect or Sent.
    void Open(const char* model) {
        sim = std::make_unique<sim::CScopeSim>(sim::SimOptions{.model = model});
        sim->Start();
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        sim->ClearLog();
    }
    // No simulator is started here, so sim stays null. Tests that open this way call only the
    // interface methods, never Sent, Expect, Value or Preset, all of which go through sim.
    void Simulate(const char* model) {
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") + model;
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()),
                  S_OK)
            << ErrorText();
    }
    // What reached the instrument since the log was last taken, fenced: all of it processed,
    // and a message still on its way when the call returned counted too.
    KindsLog Sent() { return SentBeforeFence(*sim, *scope); }
    // Sent takes the log as well as returning it. Successive Expect calls therefore compare
    // separate runs of commands, each starting where the previous Sent, Value or Preset left off.
    void Expect(const KindsLog& expected) { EXPECT_EQ(Sent(), expected); }
    void ExpectNothingSent() { EXPECT_EQ(Sent(), KindsLog{}); }
    // The call was refused with `code` and the message text after "QuorvelTessarion: ", and
    // nothing reached the instrument.
    void ExpectRefused(HRESULT hr, HRESULT code, const std::string& text) {
        // ExpectNothingSent runs last and drains the log too. A test can call Expect right after a
        // refusal and see only the commands of the next call.
        EXPECT_EQ(hr, code);
        EXPECT_EQ(ErrorText(), "QuorvelTessarion: " + text);
        ExpectNothingSent();
    }
    // The instrument's setting, or what a query answers, once every command sent is in.
    std::optional<std::string> Value(const char* header) {
        // Fencing first lets a command still on its way reach the simulator's state before it is
        // read, so the value is not the old setting. It also empties the log, so an Expect after
        // Value sees nothing sent before it.
        Sent();
        return sim->Value(header);
    }
    // Fencing before the preset stops a command still in flight from overwriting the preset reply
    // afterwards. Every caller asserts that the result is true.
    bool Preset(const char* header, const char* reply) {
        Sent();
        return sim->Preset(header, reply);
    }
    // The instrument's error queue is empty: every command was taken.
    void ExpectNoInstrumentError() { EXPECT_EQ(Value("SYST:ERR"), "0,\"No error\""); }
    // Each accessor runs a fresh QueryInterface on the same object. A temporary such as
    // Trigger()->put_Type(...) is released at the end of its full expression.
    CComPtr<IQuorvelTessarionTrigger> Trigger() {
        return Interface<IQuorvelTessarionTrigger>(*scope);
    }
    CComPtr<IQuorvelTessarionTriggerPattern> Pattern() {
        return Interface<IQuorvelTessarionTriggerPattern>(*scope);
    }
    CComPtr<IQuorvelTessarionTriggerState> State() {
        return Interface<IQuorvelTessarionTriggerState>(*scope);
    }
    CComPtr<IQuorvelTessarionTriggerTv> Tv() {
        return Interface<IQuorvelTessarionTriggerTv>(*scope);
    }
    CComPtr<IQuorvelTessarionTriggerWidth> Width() {
        return Interface<IQuorvelTessarionTriggerWidth>(*scope);
    }

    // Members are destroyed in reverse order of declaration, so scope, and the driver it holds,
    // goes before the simulator it talks to.
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// ---- simulation --------------------------------------------------------------------------------

// Before any put every property answers its default, without I/O.
TEST_F(TriggerKinds, SimulatedDefaults) {
    Simulate(kFourChannelMixed);
    LONG n = -1;
    // The loop calls the four pattern getters through pointers to member, one after another, on
    // the same interface type.
    for (auto get : {&IQuorvelTessarionTriggerPattern::get_AnalogMask,
                     &IQuorvelTessarionTriggerPattern::get_AnalogPattern,
                     &IQuorvelTessarionTriggerPattern::get_DigitalMask,
                     &IQuorvelTessarionTriggerPattern::get_DigitalPattern}) {
        // The ASSERT stops the test at the first getter that fails, before its value is compared.
        ASSERT_EQ((Pattern()->*get)(&n), S_OK);
        EXPECT_EQ(n, 0);
    }
    QuorvelTessarionPatternMatchingModeEnum mode{};
    EXPECT_EQ(Pattern()->get_condition(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    QuorvelTessarionTriggerSlopeEnum slope{};
    EXPECT_EQ(State()->get_ClockSlope(&slope), S_OK);
    // The value 1 is what StateClockReadBack maps the replies RIS and POS to, so the default clock
    // slope is the rising one.
    EXPECT_EQ(slope, 1);
    CComBSTR clock;
    EXPECT_EQ(State()->get_ClockSource(&clock), S_OK);
    EXPECT_EQ(clock.ToUtf8(), "Channel1");
    QuorvelTessarionTVTriggerEventEnum event{};
    EXPECT_EQ(Tv()->get_Event(&event), S_OK);
    EXPECT_EQ(event, 5);
    EXPECT_EQ(Tv()->get_LineNumber(&n), S_OK);
    EXPECT_EQ(n, 1);
    QuorvelTessarionTVSignalFormatEnum format{};
    EXPECT_EQ(Tv()->get_SignalFormat(&format), S_OK);
    EXPECT_EQ(format, 1);
    double high = 0;
    double low = 0;
    EXPECT_EQ(Width()->get_ThresholdHigh(&high), S_OK);
    EXPECT_EQ(Width()->get_ThresholdLow(&low), S_OK);
    // These defaults are the low 2e-6 and high 3e-6 that WidthSelectionAndRange sees sent as
    // RANG,2e-006,3e-006 when the width trigger is selected. The exact double comparison holds
    // only if the values are kept unchanged.
    EXPECT_EQ(high, 3e-6);
    EXPECT_EQ(low, 2e-6);
    QuorvelTessarionWidthConditionEnum condition{};
    EXPECT_EQ(Width()->get_condition(&condition), S_OK);
    EXPECT_EQ(condition, 1);
}

// Configure spreads its values over the properties, the source and level included.
TEST_F(TriggerKinds, SimulatedConfigureSpreadsItsValues) {
    Simulate(kFourChannelMixed);
    // The arguments are source, level, low threshold, high threshold, polarity and condition. The
    // level and the source are then read through the general trigger interface, which shows that
    // the width Configure writes the shared trigger settings.
    ASSERT_EQ(Width()->Configure(CComBSTR("Channel2"), 0.25, 1e-6, 5e-6,
                                 QuorvelTessarionWidthNegative,
                                 QuorvelTessarionWidthConditionWithin),
              S_OK)
        << ErrorText();
    double x = 0;
    EXPECT_EQ(Width()->get_ThresholdLow(&x), S_OK);
    EXPECT_EQ(x, 1e-6);
    EXPECT_EQ(Trigger()->get_Level(&x), S_OK);
    EXPECT_EQ(x, 0.25);
    CComBSTR source;
    EXPECT_EQ(Trigger()->get_Source(&source), S_OK);
    EXPECT_EQ(source.ToUtf8(), "Channel2");

    // The arguments are analog pattern, analog mask, digital pattern, digital mask and matching
    // mode. The digital mask 255 covers digital bits 0 to 7.
    ASSERT_EQ(Pattern()->Configure(5, 7, 15, 255, QuorvelTessarionPatternExit), S_OK);
    LONG n = 0;
    EXPECT_EQ(Pattern()->get_DigitalMask(&n), S_OK);
    EXPECT_EQ(n, 255);

    // After source, level and slope come analog pattern 3, analog mask 7, digital pattern 0 and
    // digital mask 0. Mask 7 enables channels 1 to 3 of this four-channel model.
    ASSERT_EQ(State()->Configure(CComBSTR("Channel2"), 0.5, QuorvelTessarionTriggerSlopeNegative, 3,
                                 7, 0, 0),
              S_OK)
        << ErrorText();
    EXPECT_EQ(State()->get_AnalogMask(&n), S_OK);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Trigger()->get_Level(&x), S_OK);
    EXPECT_EQ(x, 0.5);

    // Only the line-number event is accepted, as TvEventIsTheLineNumber shows, so Configure here
    // must pass that event to succeed.
    ASSERT_EQ(Tv()->Configure(CComBSTR("Channel2"), QuorvelTessarionTVSignalFormatPAL,
                              QuorvelTessarionTVTriggerEventLineNumber,
                              QuorvelTessarionTVTriggerNegative),
              S_OK)
        << ErrorText();
    QuorvelTessarionTVSignalFormatEnum format{};
    EXPECT_EQ(Tv()->get_SignalFormat(&format), S_OK);
    EXPECT_EQ(format, QuorvelTessarionTVSignalFormatPAL);
}

// A model without the TV trigger refuses it wherever the implementation is reached.
TEST_F(TriggerKinds, TvNeedsTheModel) {
    // The model without a TV trigger is simulated here. Configure is refused with
    // kModelNotSupported.
    Simulate(kNoTvNoDigital);
    EXPECT_EQ(Tv()->Configure(CComBSTR("Channel1"), QuorvelTessarionTVSignalFormatNTSC,
                              QuorvelTessarionTVTriggerEventLineNumber,
                              QuorvelTessarionTVTriggerPositive),
              kModelNotSupported);
    EXPECT_NE(ErrorText().find("TV triggering"), std::string::npos) << ErrorText();
    // put_polarity is expected to succeed in simulation. The refusal shows up only on calls that
    // reach the model check, as Configure does here.
    EXPECT_EQ(Tv()->put_polarity(QuorvelTessarionTVTriggerNegative), S_OK);
}

// Over the socket, the getter and both setters all give the same refusal and text, and
// ExpectRefused confirms that nothing reached the simulator.
TEST_F(TriggerKinds, TvNeedsTheModelOverTheSocket) {
    Open(kNoTvNoDigital);
    LONG line = 0;
    const char* const text = "Instrument model does not support this feature: TV triggering.";
    ExpectRefused(Tv()->get_LineNumber(&line), kModelNotSupported, text);
    ExpectRefused(Tv()->put_LineNumber(10), kModelNotSupported, text);
    ExpectRefused(Tv()->put_SignalFormat(QuorvelTessarionTVSignalFormatPAL), kModelNotSupported,
                  text);
}

// ---- pattern ------------------------------------------------------------------------------------

// Every input's bit comes back as written, high and low, through the pattern and the state
// trigger alike.
TEST_F(TriggerKinds, WordsRoundTripForEveryBit) {
    // The state trigger's clock is set to digital channel 15 first. Its bit, 0x8000, then reads
    // back in the state trigger's digital mask later in this test.
    Open(kTwoChannelMixed);
    ASSERT_EQ(State()->put_ClockSource(CComBSTR("UserDigitalChannel15")), S_OK) << ErrorText();
    // A Word groups the put and get member pointers of one pattern/mask pair with the bits this
    // model has for it. For the two-channel mixed model the analog bits 0, 1 and 4 are channel 1,
    // channel 2 and the external input.
    struct Word {
        HRESULT (IQuorvelTessarionTriggerPattern::*putPattern)(LONG);
        HRESULT (IQuorvelTessarionTriggerPattern::*putMask)(LONG);
        HRESULT (IQuorvelTessarionTriggerPattern::*getPattern)(LONG*);
        HRESULT (IQuorvelTessarionTriggerPattern::*getMask)(LONG*);
        std::vector<int> bits;
    };
    using P = IQuorvelTessarionTriggerPattern;
    const Word patternWords[] = {
        {&P::put_AnalogPattern,
         &P::put_AnalogMask,
         &P::get_AnalogPattern,
         &P::get_AnalogMask,
         {0, 1, 4}},
        {&P::put_DigitalPattern,
         &P::put_DigitalMask,
         &P::get_DigitalPattern,
         &P::get_DigitalMask,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    // Each bit is written once low and once high. For bit 4 high, the pattern written is 0x10 and
    // the mask 0x10, and both must read back unchanged; when low, the pattern is 0.
    for (const Word& w : patternWords)
        for (int bit : w.bits)
            for (LONG high : {0, 1}) {
                const LONG b = 1 << bit;
                ASSERT_EQ((Pattern()->*w.putPattern)(high ? b : 0), S_OK) << ErrorText();
                ASSERT_EQ((Pattern()->*w.putMask)(b), S_OK) << ErrorText();
                LONG pattern = -1;
                LONG mask = -1;
                ASSERT_EQ((Pattern()->*w.getPattern)(&pattern), S_OK) << ErrorText();
                ASSERT_EQ((Pattern()->*w.getMask)(&mask), S_OK) << ErrorText();
                EXPECT_EQ(pattern, high ? b : 0) << bit;
                EXPECT_EQ(mask, b) << bit;
            }
    // The state trigger, clocked by digital channel 15, which reads back taking part.
    for (int bit : {0, 1, 4}) {
        const LONG b = 1 << bit;
        ASSERT_EQ(State()->put_AnalogPattern(b), S_OK) << ErrorText();
        ASSERT_EQ(State()->put_AnalogMask(b), S_OK) << ErrorText();
        LONG pattern = -1;
        LONG mask = -1;
        ASSERT_EQ(State()->get_AnalogPattern(&pattern), S_OK) << ErrorText();
        ASSERT_EQ(State()->get_AnalogMask(&mask), S_OK) << ErrorText();
        EXPECT_EQ(pattern, b) << bit;
        EXPECT_EQ(mask, b) << bit;
    }
    // Bit 15 is left out because it is the clock. Every read mask carries it as well: bit 3 writes
    // 0x8 and reads back 0x8008.
    for (int bit = 0; bit < 15; ++bit) {
        const LONG b = 1 << bit;
        ASSERT_EQ(State()->put_DigitalPattern(0), S_OK) << ErrorText();
        ASSERT_EQ(State()->put_DigitalMask(b), S_OK) << ErrorText();
        LONG pattern = -1;
        LONG mask = -1;
        ASSERT_EQ(State()->get_DigitalPattern(&pattern), S_OK) << ErrorText();
        ASSERT_EQ(State()->get_DigitalMask(&mask), S_OK) << ErrorText();
        EXPECT_EQ(pattern, 0) << bit;
        EXPECT_EQ(mask, b | 0x8000) << bit;
    }
    ExpectNoInstrumentError();
}

// A mask bit for an input the model does not have is refused before anything is sent; pattern
// bits outside the model are ignored.
TEST_F(TriggerKinds, MaskBitsOfMissingInputsAreRefused) {
    // The four-channel model has no external input. Analog bit 4 (0x10) is refused, as is bit 5
    // (0x20) for the state trigger. Digital bit 16 (0x10000) lies past the sixteen digital
    // channels 0 to 15. The refusal text gives the value in decimal.
    Open(kFourChannelMixed);
    ExpectRefused(Pattern()->put_AnalogMask(0x10), kInvalidValue,
                  "Invalid value (16) for method put_AnalogMask, parameter val.");
    ExpectRefused(State()->put_AnalogMask(0x20), kInvalidValue,
                  "Invalid value (32) for method put_AnalogMask, parameter val.");
    ExpectRefused(Pattern()->put_DigitalMask(0x10000), kInvalidValue,
                  "Invalid value (65536) for method put_DigitalMask, parameter val.");
    ExpectRefused(Pattern()->Configure(0, 0x10, 0, 0, QuorvelTessarionPatternEnter), kInvalidValue,
                  "Invalid value (16) for method Configure, parameter AnalogMask.");
    // The pattern 0x30 names only inputs outside this model, so it is accepted. Because the mask
    // is still 0, the line sent marks every channel DONT.
    EXPECT_EQ(Pattern()->put_AnalogPattern(0x30), S_OK);
    Expect({":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT"});
    // Each put sends the whole logic line. The pattern put still meets mask 0, so everything is
    // DONT. Mask 5 then enables bits 0 and 2: channel 1 HIGH, because pattern bit 0 is set, and
    // channel 3 LOW.
    ASSERT_EQ(Pattern()->put_AnalogPattern(1), S_OK);
    ASSERT_EQ(Pattern()->put_AnalogMask(5), S_OK);
    Expect({":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT",
            ":TRIG:ADV:PATT:LOG CHAN1,HIGH;LOG CHAN2,DONT;LOG CHAN3,LOW;LOG CHAN4,DONT"});
    ExpectNoInstrumentError();
}

// With no digital channels, reading the digital pattern gives 0, and mask 0 is accepted because it
// enables nothing. Bit 0 already names a missing input, so mask 1 is refused.
TEST_F(TriggerKinds, NoDigitalChannelsNoDigitalLogic) {
    Open(kNoTvNoDigital);
    LONG n = -1;
    EXPECT_EQ(Pattern()->get_DigitalPattern(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Pattern()->put_DigitalMask(0), S_OK);
    ExpectRefused(Pattern()->put_DigitalMask(1), kInvalidValue,
                  "Invalid value (1) for method put_DigitalMask, parameter val.");
}

// The condition goes through the enumeration; selecting the type always enters the pattern.
TEST_F(TriggerKinds, PatternConditionAndSelection) {
    // The getter issues its own COND? query, as the expected log shows, so the read comes from the
    // instrument.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Pattern()->put_condition(QuorvelTessarionPatternExit), S_OK) << ErrorText();
    QuorvelTessarionPatternMatchingModeEnum mode{};
    ASSERT_EQ(Pattern()->get_condition(&mode), S_OK) << ErrorText();
    EXPECT_EQ(mode, QuorvelTessarionPatternExit);
    Expect({"TRIG:ADV:PATT:COND EXIT", "TRIG:ADV:PATT:COND?"});
    // The value 2 lies outside the enumeration and is refused before anything is sent.
    ExpectRefused(Pattern()->put_condition(static_cast<QuorvelTessarionPatternMatchingModeEnum>(2)),
                  kInvalidValue, "Invalid value (2) for method put_condition, parameter val.");
    // Selecting the pattern type sends five commands, and the first three are checked. The COND
    // ENT appears even though EXIT was just set. No mask has been written, so the logic line is
    // all DONT over channel 1, channel 2 and the external input.
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerPattern), S_OK) << ErrorText();
    const KindsLog log = Sent();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], ":TRIG:MODE ADV;:TRIG:ADV:MODE PATT");
    EXPECT_EQ(log[1], ":TRIG:ADV:PATT:COND ENT");
    EXPECT_EQ(log[2], ":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT");
    ExpectNoInstrumentError();
}

// A logic level the driver does not know is an unexpected response, not LOW.
TEST_F(TriggerKinds, UnknownLogicLevelIsUnexpected) {
    // Each preset reply is not a known logic level. The getter fails with kUnexpectedResponse
    // rather than reading the input as LOW, and this holds for the analog, digital and state words
    // alike.
    Open(kTwoChannelMixed);
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG CHAN2", "HOLD"));
    LONG n = -1;
    EXPECT_EQ(Pattern()->get_AnalogMask(&n), kUnexpectedResponse);
    EXPECT_EQ(n, 0); // the return value, cleared by the entry point
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG DIG9", "MAYBE"));
    EXPECT_EQ(Pattern()->get_DigitalPattern(&n), kUnexpectedResponse);
    ASSERT_TRUE(Preset("TRIG:ADV:STAT:LOG EXT", "X"));
    EXPECT_EQ(State()->get_AnalogPattern(&n), kUnexpectedResponse);
}

// Configure keeps the words it wrote: the next change of one word sends it with the other.
TEST_F(TriggerKinds, PatternConfigureKeepsTheWords) {
    // With pattern 1 and mask 3 written by Configure, re-sending mask 3 gives channel 1 HIGH and
    // channel 2 LOW. That proves the pattern was kept.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Pattern()->Configure(1, 3, 0x100, 0x300, QuorvelTessarionPatternEnter), S_OK)
        << ErrorText();
    Sent();
    ASSERT_EQ(Pattern()->put_AnalogMask(3), S_OK) << ErrorText();
    Expect({":TRIG:ADV:PATT:LOG CHAN1,HIGH;LOG CHAN2,LOW;LOG EXT,DONT"});
    // The digital mask sends two commands. Only the second is checked: bit 8 is HIGH from the kept
    // pattern 0x100, bit 9 is LOW, and DIG10 to DIG15 are DONT.
    ASSERT_EQ(Pattern()->put_DigitalMask(0x300), S_OK) << ErrorText();
    const KindsLog digital = Sent();
    ASSERT_EQ(digital.size(), 2u);
    EXPECT_EQ(digital[1], ":TRIG:ADV:PATT:LOG DIG8,HIGH;LOG DIG9,LOW;LOG DIG10,DONT;LOG "
                          "DIG11,DONT;LOG DIG12,DONT;LOG DIG13,DONT;LOG DIG14,DONT;LOG DIG15,DONT");
    ExpectNoInstrumentError();
}

// A failed wait between the steps of Configure ends it: nothing more is written.
TEST_F(TriggerKinds, PatternConfigureReturnsTheFailedWait) {
    // Under noReply the first command goes out, and the *OPC? wait that follows gets no answer.
    // Configure returns kMaxTimeExceeded and writes no logic line.
    Open(kTwoChannelMixed);
    sim->SetFaults({.noReply = true});
    EXPECT_EQ(Pattern()->Configure(1, 1, 0, 0, QuorvelTessarionPatternEnter), kMaxTimeExceeded);
    sim->SetFaults({});
    Expect({"TRIG:ADV:PATT:COND ENT", "*OPC?"});
    LONG n = -1;
    // With faults cleared, the analog mask reads back as 0, which confirms that the failed
    // Configure never set it.
    EXPECT_EQ(Pattern()->get_AnalogMask(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 0);
}

// A Configure method checks every argument before its first command: a refused one leaves the
// instrument as it was.
TEST_F(TriggerKinds, ConfigureChecksEveryArgumentFirst) {
    // Each refused Configure is checked with ExpectRefused, which also confirms an empty log.
    // Analog mask 0x8 is bit 3, which this two-channel model lacks. Channel3 is refused by the
    // source lookup named in the message, VirtualToScope.
    Open(kTwoChannelMixed);
    const auto slope = static_cast<QuorvelTessarionTriggerSlopeEnum>(2);
    const auto rising = QuorvelTessarionTriggerSlopePositive;
    ExpectRefused(State()->Configure(CComBSTR("Channel2"), 0.5, slope, 0, 0, 0, 0), kInvalidValue,
                  "Invalid value (2) for method Configure, parameter ClockSlope.");
    ExpectRefused(State()->Configure(CComBSTR("Channel2"), 0.5, rising, 0, 0x8, 0, 0),
                  kInvalidValue, "Invalid value (8) for method Configure, parameter AnalogMask.");
    ExpectRefused(State()->Configure(CComBSTR("Channel3"), 0.5, rising, 0, 0, 0, 0), kInvalidValue,
                  "Invalid value (Channel3) for method VirtualToScope, parameter VirtualSource.");
    ExpectRefused(Tv()->Configure(
                      CComBSTR("Channel1"), static_cast<QuorvelTessarionTVSignalFormatEnum>(3),
                      QuorvelTessarionTVTriggerEventLineNumber, QuorvelTessarionTVTriggerPositive),
                  kInvalidValue, "Invalid value (3) for method Configure, parameter SignalFormat.");
    ExpectRefused(Width()->Configure(CComBSTR("Channel1"), 0, 1e-6, 2e-6,
                                     QuorvelTessarionWidthPositive,
                                     static_cast<QuorvelTessarionWidthConditionEnum>(2)),
                  kInvalidValue, "Invalid value (2) for method Configure, parameter condition.");
    ExpectRefused(
        Pattern()->Configure(0, 0, 0, 0, static_cast<QuorvelTessarionPatternMatchingModeEnum>(2)),
        kInvalidValue, "Invalid value (2) for method Configure, parameter MatchingMode.");
}

// ---- width --------------------------------------------------------------------------------------

TEST_F(TriggerKinds, WidthSelectionAndRange) {
    // The width trigger is built on pattern mode. Selecting it sends the default range, low then
    // high, twice. It then clears every input, the digital range (@0:15) included, sets the source
    // channel 1 HIGH for positive polarity, and sets level 0.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerWidth), S_OK) << ErrorText();
    Expect({":TRIG:MODE ADV;:TRIG:ADV:MODE PATT", ":TRIG:ADV:PATT:COND RANG,2e-006,3e-006",
            ":TRIG:ADV:PATT:COND RANG,2e-006,3e-006",
            ":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT;LOG (@0:15),DONT",
            ":TRIG:ADV:PATT:LOG CHAN1,HIGH", ":TRIG:LEV CHAN1,0"});
    // Changing one end first queries COND? for the other end. The range with the kept low of 2e-6
    // is then sent twice.
    ASSERT_EQ(Width()->put_ThresholdHigh(1e-5), S_OK) << ErrorText();
    Expect({":TRIG:ADV:PATT:COND?", ":TRIG:ADV:PATT:COND RANG,2e-006,1e-005",
            ":TRIG:ADV:PATT:COND RANG,2e-006,1e-005"});
    double x = 0;
    ASSERT_EQ(Width()->get_ThresholdHigh(&x), S_OK) << ErrorText();
    EXPECT_EQ(x, 1e-5);
    // The command is sent with three-digit exponents, while the simulator stores and returns them
    // as 2e-06 and 1e-05.
    EXPECT_EQ(Value("TRIG:ADV:PATT:COND"), "RANG,2e-06,1e-05");
    // The polarity is the source's level in the pattern, read back with the source.
    ASSERT_EQ(Width()->put_polarity(QuorvelTessarionWidthNegative), S_OK) << ErrorText();
    EXPECT_EQ(Value("TRIG:ADV:PATT:LOG CHAN1"), "LOW");
    // The instrument now reports channel 1 DONT and the external input HIGH. Polarity and source
    // are both taken from that pattern, giving positive and the external input.
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG CHAN1", "DONT"));
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG EXT", "HIGH"));
    QuorvelTessarionWidthPolarityEnum polarity{};
    ASSERT_EQ(Width()->get_polarity(&polarity), S_OK) << ErrorText();
    EXPECT_EQ(polarity, QuorvelTessarionWidthPositive);
    CComBSTR source;
    ASSERT_EQ(Trigger()->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "VAL_EXTERNAL");
    // With no input HIGH or LOW left in the pattern, the polarity cannot be derived.
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG EXT", "DONT"));
    EXPECT_EQ(Width()->get_polarity(&polarity), kUnexpectedResponse);
    // Only within: another condition is refused before anything is read or sent.
    Sent();
    ExpectRefused(Width()->put_condition(static_cast<QuorvelTessarionWidthConditionEnum>(2)),
                  kInvalidValue, "Invalid value (2) for method put_condition, parameter val.");
    ExpectNoInstrumentError();
}

// A condition that is no range leaves the thresholds as they were, and the next change sends
// them, not zeros.
TEST_F(TriggerKinds, WidthReadBackWithoutARangeKeepsTheThresholds) {
    // The three replies are, in order: no range at all, ends that do not parse, and a single end.
    // Both get and put of the low threshold fail, because the put has to read the other end first.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerWidth), S_OK) << ErrorText();
    for (const char* reply : {"ENT", "RANG,x,y", "RANG,1e-6"}) {
        ASSERT_TRUE(Preset("TRIG:ADV:PATT:COND", reply));
        double x = -1;
        EXPECT_EQ(Width()->get_ThresholdLow(&x), kUnexpectedResponse) << reply;
        EXPECT_EQ(Width()->put_ThresholdLow(1e-6), kUnexpectedResponse) << reply;
    }
    // After the edge type is selected, the high threshold sends the range with the default low
    // 2e-6, not a zero from the failed parses. The log shows no COND? query before it.
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerEdge), S_OK) << ErrorText();
    Sent();
    ASSERT_EQ(Width()->put_ThresholdHigh(5e-6), S_OK) << ErrorText();
    Expect({":TRIG:ADV:PATT:COND RANG,2e-006,5e-006", ":TRIG:ADV:PATT:COND RANG,2e-006,5e-006"});
}

// A polarity outside the enumeration is refused and changes nothing.
TEST_F(TriggerKinds, WidthPolarityOutsideTheEnumerationIsRefused) {
    // The values 0, 3 and -1 are each refused for put_polarity. Selecting the width type
    // afterwards still sets channel 1 HIGH, the default positive polarity.
    Open(kTwoChannelMixed);
    for (LONG p : {0, 3, -1})
        ExpectRefused(
            Width()->put_polarity(static_cast<QuorvelTessarionWidthPolarityEnum>(p)), kInvalidValue,
            "Invalid value (" + std::to_string(p) + ") for method put_polarity, parameter val.");
    ExpectRefused(Width()->Configure(CComBSTR("Channel1"), 0, 1e-6, 2e-6,
                                     static_cast<QuorvelTessarionWidthPolarityEnum>(3),
                                     QuorvelTessarionWidthConditionWithin),
                  kInvalidValue, "Invalid value (3) for method Configure, parameter polarity.");
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerWidth), S_OK) << ErrorText();
    EXPECT_EQ(Value("TRIG:ADV:PATT:LOG CHAN1"), "HIGH");
}

TEST_F(TriggerKinds, WidthConfigure) {
    // Configure sends seven commands after the type is selected. The checks are the level first,
    // the range at index 3 and the source LOW last. Moving the source to channel 2 leaves channel
    // 1 at DONT.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerWidth), S_OK) << ErrorText();
    Sent();
    ASSERT_EQ(Width()->Configure(CComBSTR("Channel2"), 0.5, 1e-6, 4e-6,
                                 QuorvelTessarionWidthNegative,
                                 QuorvelTessarionWidthConditionWithin),
              S_OK)
        << ErrorText();
    const KindsLog log = Sent();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], ":TRIG:LEV CHAN2,0.5");
    EXPECT_EQ(log[3], ":TRIG:ADV:PATT:COND RANG,1e-006,4e-006");
    EXPECT_EQ(log[6], ":TRIG:ADV:PATT:LOG CHAN2,LOW");
    EXPECT_EQ(Value("TRIG:ADV:PATT:LOG CHAN1"), "DONT");
    // A range whose ends are one time is a range.
    ASSERT_EQ(Width()->Configure(CComBSTR("Channel2"), 0.5, 3e-6, 3e-6,
                                 QuorvelTessarionWidthNegative,
                                 QuorvelTessarionWidthConditionWithin),
              S_OK)
        << ErrorText();
    EXPECT_EQ(Value("TRIG:ADV:PATT:COND"), "RANG,3e-06,3e-06");
    ExpectNoInstrumentError();
}

// The sixteenth digital channel is a width trigger's source like any other: set, and found
// again in the pattern the instrument reports.
TEST_F(TriggerKinds, WidthOnTheLastDigitalChannel) {
    // Setting a digital source sends its threshold at the kept level of 0. It then clears every
    // input and marks DIG15 HIGH for the positive polarity.
    Open(kTwoChannelMixed);
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerWidth), S_OK) << ErrorText();
    Sent();
    ASSERT_EQ(Trigger()->put_Source(CComBSTR("UserDigitalChannel15")), S_OK) << ErrorText();
    Expect({":DIG15:THR 0",
            ":TRIG:ADV:PATT:LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT;LOG (@0:15),DONT",
            ":TRIG:ADV:PATT:LOG DIG15,HIGH"});
    // The instrument's pattern, not the kept source, names the source read back.
    ASSERT_EQ(Trigger()->put_Source(CComBSTR("Channel1")), S_OK) << ErrorText();
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG CHAN1", "DONT"));
    ASSERT_TRUE(Preset("TRIG:ADV:PATT:LOG DIG15", "LOW"));
    QuorvelTessarionWidthPolarityEnum polarity{};
    ASSERT_EQ(Width()->get_polarity(&polarity), S_OK) << ErrorText();
    EXPECT_EQ(polarity, QuorvelTessarionWidthNegative);
    CComBSTR source;
    ASSERT_EQ(Trigger()->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "UserDigitalChannel15");
    ExpectNoInstrumentError();
}

// ---- state --------------------------------------------------------------------------------------

TEST_F(TriggerKinds, StateConfigureLeavesTheClockOut) {
    // The arguments after the slope are analog pattern 1, analog mask 0x13, digital pattern 0 and
    // digital mask 0x20. Mask 0x13 covers bits 0, 1 and 4: channel 1, channel 2 and the external
    // input. Channel 2 is the clock, so the analog line has only channel 1 HIGH and the external
    // input LOW. Mask 0x20 gives DIG5 LOW.
    Open(kTwoChannelMixed);
    ASSERT_EQ(State()->Configure(CComBSTR("Channel2"), 0.5, QuorvelTessarionTriggerSlopePositive, 1,
                                 0x13, 0, 0x20),
              S_OK)
        << ErrorText();
    const KindsLog log = Sent();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], ":TRIG:ADV:STAT:CLOC CHAN2");
    EXPECT_EQ(log[1], ":TRIG:LEV CHAN2,0.5");
    EXPECT_EQ(log[2], "TRIG:ADV:STAT:SLOP POS");
    EXPECT_EQ(log[3], ":TRIG:ADV:STAT:LOG CHAN1,HIGH;LOG EXT,LOW");
    EXPECT_NE(log[4].find("LOG DIG5,LOW"), std::string::npos) << log[4];
    // The read queries only channel 1 and the external input, yet it returns 0x13 with the clock's
    // bit included.
    LONG mask = 0;
    ASSERT_EQ(State()->get_AnalogMask(&mask), S_OK) << ErrorText();
    EXPECT_EQ(mask, 0x13);
    Expect({":TRIG:ADV:STAT:LOG? CHAN1;LOG? EXT"});
    // Selecting the state type sends seven commands. The first chooses state mode with AND logic,
    // and the analog line is sent again at index 4.
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerState), S_OK) << ErrorText();
    const KindsLog selected = Sent();
    ASSERT_EQ(selected.size(), 7u);
    EXPECT_EQ(selected[0], ":TRIG:MODE ADV;:TRIG:ADV:MODE STAT;STAT:LTYP AND");
    EXPECT_EQ(selected[4], ":TRIG:ADV:STAT:LOG CHAN1,HIGH;LOG EXT,LOW");
    ExpectNoInstrumentError();
}

// A digital clock takes its edge, whatever the words say of it.
TEST_F(TriggerKinds, StateDigitalClockTakesTheEdge) {
    // Digital mask 0x21 enables bits 0 and 5. Bit 5 is the clock, so it is sent as FALL from the
    // negative slope instead of a level. Bit 0 goes LOW, since the digital pattern is 0.
    Open(kFourChannelMixed);
    ASSERT_EQ(State()->put_ClockSource(CComBSTR("UserDigitalChannel5")), S_OK) << ErrorText();
    ASSERT_EQ(State()->put_ClockSlope(QuorvelTessarionTriggerSlopeNegative), S_OK);
    ASSERT_EQ(State()->put_DigitalMask(0x21), S_OK) << ErrorText();
    EXPECT_EQ(Value("TRIG:ADV:PATT:LOG DIG5"), "FALL");
    EXPECT_EQ(Value("TRIG:ADV:PATT:LOG DIG0"), "LOW");
    CComBSTR clock;
    ASSERT_EQ(State()->get_ClockSource(&clock), S_OK) << ErrorText();
    EXPECT_EQ(clock.ToUtf8(), "UserDigitalChannel5");
    ExpectNoInstrumentError();
}

TEST_F(TriggerKinds, StateClockReadBack) {
    // RIS and POS read back as 1, FALL and NEG as 0, and EITH is an unexpected response. The slope
    // starts at -1 and is compared only on success.
    Open(kTwoChannelMixed);
    struct Case {
        const char* reply;
        HRESULT result;
        LONG slope;
    };
    for (const Case& c : {Case{"RIS", S_OK, 1}, Case{"FALL", S_OK, 0}, Case{"NEG", S_OK, 0},
                          Case{"POS", S_OK, 1}, Case{"EITH", kUnexpectedResponse, -1}}) {
        ASSERT_TRUE(Preset("TRIG:ADV:STAT:SLOP", c.reply));
        QuorvelTessarionTriggerSlopeEnum slope = static_cast<QuorvelTessarionTriggerSlopeEnum>(-1);
        EXPECT_EQ(State()->get_ClockSlope(&slope), c.result) << c.reply;
        if (c.result == S_OK) {
            EXPECT_EQ(slope, c.slope) << c.reply;
        }
    }
    // A two-channel model reports its external input as channel 4; a name the driver does not
    // know is not kept.
    ASSERT_TRUE(Preset("TRIG:ADV:STAT:CLOC", "CHAN4"));
    CComBSTR clock;
    ASSERT_EQ(State()->get_ClockSource(&clock), S_OK) << ErrorText();
    EXPECT_EQ(clock.ToUtf8(), "VAL_EXTERNAL");
    ASSERT_TRUE(Preset("TRIG:ADV:STAT:CLOC", "CHAN1;*RST"));
    clock.Empty();
    EXPECT_EQ(State()->get_ClockSource(&clock), kUnexpectedResponse);
    // The external input kept as the clock is left out of the analog logic.
    Sent();
    ASSERT_EQ(State()->put_AnalogMask(0x3), S_OK) << ErrorText();
    EXPECT_EQ(Sent(), KindsLog{":TRIG:ADV:STAT:LOG CHAN1,LOW;LOG CHAN2,LOW"});
}

// ---- TV -----------------------------------------------------------------------------------------

// Lines at the edges of each field, numbered by the signal format in force.
TEST_F(TriggerKinds, TvLinesAtTheEdgesOfEachField) {
    Open(kFourChannelMixed);
    struct Case {
        QuorvelTessarionTVSignalFormatEnum format;
        LONG line;
        const char* sent; // null: refused
    };
    const Case cases[] = {
        {QuorvelTessarionTVSignalFormatNTSC, 1, ":TRIG:ADV:TV:STV:FIEL 1;:TRIG:ADV:TV:STV:LINE 1"},
        {QuorvelTessarionTVSignalFormatNTSC, 263,
         ":TRIG:ADV:TV:STV:FIEL 1;:TRIG:ADV:TV:STV:LINE 263"},
        {QuorvelTessarionTVSignalFormatNTSC, 264,
         ":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 1"},
        {QuorvelTessarionTVSignalFormatNTSC, 525,
         ":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 262"},
        {QuorvelTessarionTVSignalFormatNTSC, 0, nullptr},
        {QuorvelTessarionTVSignalFormatNTSC, 526, nullptr},
        {QuorvelTessarionTVSignalFormatPAL, 313,
         ":TRIG:ADV:TV:STV:FIEL 1;:TRIG:ADV:TV:STV:LINE 313"},
        {QuorvelTessarionTVSignalFormatPAL, 314,
         ":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 314"},
        {QuorvelTessarionTVSignalFormatPAL, 400,
         ":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 400"},
        {QuorvelTessarionTVSignalFormatPAL, 625,
         ":TRIG:ADV:TV:STV:FIEL 2;:TRIG:ADV:TV:STV:LINE 625"},
        {QuorvelTessarionTVSignalFormatPAL, 626, nullptr},
    };
    for (const Case& c : cases) {
        // The format is written first and its command drained, so Expect compares only the line
        // command.
        ASSERT_EQ(Tv()->put_SignalFormat(c.format), S_OK) << ErrorText();
        Sent();
        if (!c.sent) {
            ExpectRefused(Tv()->put_LineNumber(c.line), kInvalidValue,
                          "Invalid value (" + std::to_string(c.line) +
                              ") for method put_LineNumber, parameter LineNumber.");
            continue;
        }
        EXPECT_EQ(Tv()->put_LineNumber(c.line), S_OK) << c.line << " " << ErrorText();
        Expect({c.sent});
        LONG line = 0;
        ASSERT_EQ(Tv()->get_LineNumber(&line), S_OK) << ErrorText();
        EXPECT_EQ(line, c.line);
        // This drains the read's queries, so the next case's Expect starts empty.
        Sent();
    }
    ExpectNoInstrumentError();
}

// The format read from the instrument is the numbering from then on; a line that no field of
// it holds is an unexpected response.
TEST_F(TriggerKinds, TvFormatReadIsKept) {
    Open(kFourChannelMixed);
    ASSERT_TRUE(Preset("TRIG:ADV:TV:MODE", "L625"));
    QuorvelTessarionTVSignalFormatEnum format{};
    ASSERT_EQ(Tv()->get_SignalFormat(&format), S_OK) << ErrorText();
    EXPECT_EQ(format, QuorvelTessarionTVSignalFormatPAL);
    EXPECT_EQ(Tv()->put_LineNumber(600), S_OK) << ErrorText();
    ASSERT_TRUE(Preset("TRIG:ADV:TV:STV:LINE", "10"));
    LONG line = 0;
    EXPECT_EQ(Tv()->get_LineNumber(&line), kUnexpectedResponse);
    ASSERT_TRUE(Preset("TRIG:ADV:TV:MODE", "L525"));
    ASSERT_EQ(Tv()->get_SignalFormat(&format), S_OK) << ErrorText();
    ASSERT_EQ(Tv()->get_LineNumber(&line), S_OK) << ErrorText();
    EXPECT_EQ(line, 273);
}

// The 625-line standard's fields read back at their edges: line 313 is the last of field 1,
// 314 the first of field 2 and 625 its last; a field does not hold the other's lines.
TEST_F(TriggerKinds, TvField2Of625LinesAtItsEdges) {
    Open(kFourChannelMixed);
    ASSERT_EQ(Tv()->put_SignalFormat(QuorvelTessarionTVSignalFormatPAL), S_OK) << ErrorText();
    struct Case {
        const char* field;
        const char* line;
        LONG read; // 0: an unexpected response
    };
    const Case cases[] = {{"1", "313", 313}, {"1", "314", 0},   {"2", "313", 0},
                          {"2", "314", 314}, {"2", "625", 625}, {"2", "626", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("field ") + c.field + " line " + c.line);
        ASSERT_TRUE(Preset("TRIG:ADV:TV:STV:FIEL", c.field));
        ASSERT_TRUE(Preset("TRIG:ADV:TV:STV:LINE", c.line));
        LONG line = -1;
        EXPECT_EQ(Tv()->get_LineNumber(&line), c.read ? S_OK : kUnexpectedResponse);
        EXPECT_EQ(line, c.read);
    }
}

// The instrument triggers on a line number only: another event is refused and nothing sent.
TEST_F(TriggerKinds, TvEventIsTheLineNumber) {
    // Configure with event 1 fails with put_Event's own message, and nothing is sent. The event is
    // checked before Configure's first command.
    Open(kFourChannelMixed);
    ExpectRefused(Tv()->put_Event(static_cast<QuorvelTessarionTVTriggerEventEnum>(3)),
                  kFeatureNotSupported,
                  "This feature is not supported: TriggerTv_put_Event: TV trigger event 3");
    ExpectRefused(Tv()->Configure(CComBSTR("Channel2"), QuorvelTessarionTVSignalFormatPAL,
                                  static_cast<QuorvelTessarionTVTriggerEventEnum>(1),
                                  QuorvelTessarionTVTriggerNegative),
                  kFeatureNotSupported,
                  "This feature is not supported: TriggerTv_put_Event: TV trigger event 1");
    EXPECT_EQ(Tv()->put_Event(QuorvelTessarionTVTriggerEventLineNumber), S_OK);
    QuorvelTessarionTVTriggerEventEnum event{};
    EXPECT_EQ(Tv()->get_Event(&event), S_OK);
    EXPECT_EQ(event, QuorvelTessarionTVTriggerEventLineNumber);
    // Configure sends the source, the level (0 here), the sync polarity and the line mode; the
    // 625-line format is L625.
    ASSERT_EQ(Tv()->Configure(CComBSTR("Channel2"), QuorvelTessarionTVSignalFormatPAL,
                              QuorvelTessarionTVTriggerEventLineNumber,
                              QuorvelTessarionTVTriggerNegative),
              S_OK)
        << ErrorText();
    Expect({":TRIG:ADV:TV:STV:SOUR CHAN2", ":TRIG:LEV CHAN2,0", "TRIG:ADV:TV:STV:SPOL NEG",
            "TRIG:ADV:TV:MODE L625"});
    // After the TV type is selected, the source reads back as the channel Configure gave.
    ASSERT_EQ(Trigger()->put_Type(QuorvelTessarionTriggerTV), S_OK) << ErrorText();
    CComBSTR source;
    ASSERT_EQ(Trigger()->get_Source(&source), S_OK) << ErrorText();
    EXPECT_EQ(source.ToUtf8(), "Channel2");
    ExpectNoInstrumentError();
}

} // namespace
} // namespace qv::testing
