// The channel measurement interfaces through their entry points: in simulation, and against the
// simulator over a socket, where every measurement read through the driver is compared with the
// same quantity computed from the waveform the driver fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScopeSim.h"
#include "core/CallContext.h"
#include "scope/ChannelMeasurement.h"
#include "scope/QuorvelTessarion.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"
#include "support/WaveformReference.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// Returned together with kNotMeasured when the instrument cannot perform a measurement, as in
// WhatCannotBeMeasuredIsNeverAValue.
constexpr HRESULT kMeasurementFailed = MakeHResult(0x80042002u);    // message 0x36
// Its severity bit is clear, so FAILED() is false: the fetch succeeds and still fills the array,
// with invalid samples set to NaN.
constexpr HRESULT kInvalidWaveformArray = MakeHResult(0x00042001u); // message 0x39, a warning

// Name of the repeated-capability collection that holds the analog channels, in channel order.
constexpr const char* kChannels = "QuorvelTessarionChannel";

// Copies upper bound plus one doubles from the start of the data, so an array with upper bound
// 4999 gives 5000 values. A null array, or a failing bound or access call, gives an empty vector.
std::vector<double> Values(SAFEARRAY* array) {
    std::vector<double> v;
    LONG upper = -1;
    double* data = nullptr;
    if (!array || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data))))
        return v;
    v.assign(data, data + upper + 1);
    (void)SafeArrayUnaccessData(array);
    return v;
}

// A caller's array variable: frees what the driver stored in it.
struct MeasuredArray {
    SAFEARRAY* p = nullptr;
    // Owns whatever array the driver left in p, including a replacement of an array the test
    // created itself, so every test path frees it.
    ~MeasuredArray() { (void)SafeArrayDestroy(p); }
    // Reads a copy of the values and leaves p owned by this object.
    std::vector<double> values() const { return Values(p); }
};

// ---- simulation -----------------------------------------------------------------------------

class SimulatedMeasurement : public ::testing::Test {
protected:
    // Simulation needs no resource name. Both interfaces are queried on the first analog channel's
    // node, so the two tests compare the same channel through its two interfaces.
    void SetUp() override {
        ASSERT_EQ(Initialize(*scope, "", false, false, "Simulate=true"), S_OK) << ErrorText();
        CNode* node = (*scope->GetRepCapCollection(kChannels))[0];
        channel = node;
        measurement = Interface<IQuorvelTessarionMeasurement>(*node);
        ivi = Interface<IIviScopeMeasurement>(*node);
        ASSERT_TRUE(measurement && ivi);
    }
    ScopeHolder<CQuorvelTessarionObject> scope;
    CNode* channel = nullptr;
    // Driver-specific interface, which takes the driver's own measurement and time-out
    // enumerations.
    CComPtr<IQuorvelTessarionMeasurement> measurement;
    // Class-compliant interface on the same node, which takes the IVI enumeration and plain
    // millisecond time-outs.
    CComPtr<IIviScopeMeasurement> ivi;
};

TEST_F(SimulatedMeasurement, FixedAnswersWithoutTheInstrument) {
    MeasuredArray min;
    MeasuredArray max;
    double x0 = 5;
    double dx = 5;
    // A caller's earlier arrays are replaced and freed.
    min.p = SafeArrayCreateVector(VT_R8, 0, 7);
    // In simulation the min/max read returns three-sample arrays and zeroes x0 and dx, which the
    // test set to 5 so that the overwrite can be seen.
    ASSERT_EQ(
        measurement->ReadWaveformMinMax(QuorvelTessarionTimeOutImmediate, &min.p, &max.p, &x0, &dx),
        S_OK);
    EXPECT_EQ(min.values(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(max.values(), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(x0, 0.0);
    EXPECT_EQ(dx, 0.0);

    MeasuredArray w;
    // The 100 ms time-out is irrelevant in simulation; the same three zeros come back.
    ASSERT_EQ(ivi->ReadWaveform(100, &w.p, &x0, &dx), S_OK);
    EXPECT_EQ(w.values(), (std::vector<double>{0, 0, 0}));
    double value = 7;
    // The value starts at 7, so a result of 0.0 shows that the driver wrote its fixed answer.
    ASSERT_EQ(ivi->FetchWaveformMeasurement(IviScopeMeasurementAmplitude, &value), S_OK);
    EXPECT_EQ(value, 0.0);
}

TEST_F(SimulatedMeasurement, FunctionNamesFromTheirOwnTable) {
    // Each enumeration value maps to the mnemonic the instrument uses for that measurement; the
    // pairs are checked through FunctionName alone, with nothing sent.
    const std::pair<QuorvelTessarionMeasurementEnum, const char*> cases[] = {
        {QuorvelTessarionMeasurementVoltageAverage, "VMID"},
        {QuorvelTessarionMeasurementAmplitude, "AMPL"},
        {QuorvelTessarionMeasurementPhase, "PHS"},
        {QuorvelTessarionMeasurementTimeOfEdge, "TDDG"},
        {QuorvelTessarionMeasurementRiseTime, "RIS"},
    };
    for (const auto& [value, name] : cases) {
        CComBSTR text;
        ASSERT_EQ(measurement->FunctionName(value, &text), S_OK) << ErrorText();
        EXPECT_EQ(text.ToUtf8(), name);
    }
}

TEST_F(SimulatedMeasurement, ValuesOutsideTheEnumerationNeverReachTheImplementation) {
    // The command-stack size taken before the calls is compared after them, so any rejected call
    // that reached the implementation would show as extra commands.
    const size_t commands = CommandStacks::Commands(*channel).size();
    double value = 3;
    CComBSTR text;
    // Two integers that are not members of the driver's measurement enumeration; every entry point
    // must fail on them before doing any work.
    for (int bad : {20, 1000}) {
        const auto m = static_cast<QuorvelTessarionMeasurementEnum>(bad);
        EXPECT_TRUE(FAILED(measurement->FunctionName(m, &text)));
        EXPECT_TRUE(FAILED(measurement->FetchWaveformMeasurement(m, &value)));
        EXPECT_TRUE(FAILED(
            measurement->ReadWaveformMeasurement(m, QuorvelTessarionTimeOutInfinite, &value)));
    }
    // The output stays at 3.0 because no rejected call writes to it.
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(CommandStacks::Commands(*channel).size(), commands);
    // The class-compliant interface refuses a value outside its enumeration instead of
    // measuring rise time.
    EXPECT_EQ(ivi->FetchWaveformMeasurement(static_cast<IviScopeMeasurementEnum>(25), &value),
              kInvalidValue);
    // A negative value is refused the same way as one above the range.
    EXPECT_EQ(ivi->ReadWaveformMeasurement(static_cast<IviScopeMeasurementEnum>(-1), 100, &value),
              kInvalidValue);
    // The error text names the offending parameter.
    EXPECT_NE(ErrorText().find("MeasFunction"), std::string::npos) << ErrorText();
}

// ---- against the simulator --------------------------------------------------------------------

class MeasurementOverSocket : public ::testing::Test {
protected:
    // Starts a fresh simulator with the given options, initializes the driver against its socket
    // and displays all four channels, because a measurement on a channel that is not displayed is
    // refused with kChannelNotEnabled. The interfaces are collected in collection order, so index
    // n - 1 is channel n.
    void Start(sim::SimOptions options = {}) {
        sim = std::make_unique<sim::CScopeSim>(std::move(options));
        sim->Start();
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        Command(":CHAN1:DISP 1;:CHAN2:DISP 1;:CHAN3:DISP 1;:CHAN4:DISP 1");
        for (CNode* node : *scope->GetRepCapCollection(kChannels)) {
            channels.push_back(Interface<IQuorvelTessarionMeasurement>(*node));
            ivi.push_back(Interface<IIviScopeMeasurement>(*node));
            ASSERT_TRUE(channels.back() && ivi.back());
        }
    }
    void SetUp() override { Start(); }

    // Fetches channel n (1-based) without a new acquisition, and returns the samples with their x0
    // and dx as the reference for computing expected values.
    ref::Waveform Fetch(int n) {
        MeasuredArray a;
        ref::Waveform w;
        EXPECT_EQ(channels[n - 1]->FetchWaveform(&a.p, &w.x0, &w.dx), S_OK) << ErrorText();
        w.v = a.values();
        return w;
    }
    // The value starts at -1 and is returned whatever the call's result, so callers can check both
    // the result and what was stored.
    double Measure(int n, QuorvelTessarionMeasurementEnum m, HRESULT expected = S_OK) {
        double value = -1;
        EXPECT_EQ(channels[n - 1]->FetchWaveformMeasurement(m, &value), expected) << ErrorText();
        return value;
    }
    // Sends a command and waits until the instrument has it.
    void Command(const char* text) {
        // Sent() is called only to make the instrument confirm receipt; its log is thrown away.
        ASSERT_EQ(scope->Printf("%s", text), S_OK);
        (void)Sent();
    }
    // The messages sent, without status polls; a query first makes sure the instrument has
    // every message before it.
    Log Sent() {
        // The *ESR? round trip makes sure the simulator has logged every earlier message before
        // the log is read.
        LONG status = 0;
        EXPECT_EQ(scope->QueryLong(CStringA("*ESR?"), &status, 5000), S_OK);
        Log log;
        for (std::string& m : sim->Log())
            if (m != "*ESR?")
                log.push_back(std::move(m));
        // Clearing the log means each call returns only the traffic since the previous Sent() or
        // ClearLog().
        sim->ClearLog();
        return log;
    }

    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    std::vector<CComPtr<IQuorvelTessarionMeasurement>> channels;
    std::vector<CComPtr<IIviScopeMeasurement>> ivi;
};

TEST_F(MeasurementOverSocket, EveryMeasurementAgreesWithTheFetchedWaveform) {
    const ref::Waveform sine = Fetch(1);   // 1 kHz, 1 V
    const ref::Waveform square = Fetch(2); // 1 kHz, 0 V to 1 V, 10 us edges
    const ref::Waveform pulse = Fetch(4);  // 5 kHz, 25 % duty, 0 V to 2 V
    // 5000 samples is the record length that the later size checks also expect.
    ASSERT_EQ(sine.v.size(), 5000u);
    const ref::Levels sineLevels = ref::LevelsOf(sine, false);
    const ref::Levels squareLevels = ref::LevelsOf(square, true);
    const ref::Levels pulseLevels = ref::LevelsOf(pulse, true);
    // One vertical code step; the tolerances below are expressed as multiples of it.
    const double yinc = 8.0 / 50000; // one code
    const double period = ref::Period(sine, sineLevels);
    // Mean over whole cycles, between the first and last rising middle crossings.
    auto cycles = [](const ref::Waveform& w, const ref::Levels& l, bool rms) {
        const std::vector<double> c = ref::Crossings(w, l.mid, true, l.mid - l.low);
        const auto from = static_cast<size_t>(std::ceil((c.front() - w.x0) / w.dx));
        const auto to = static_cast<size_t>(std::ceil((c.back() - w.x0) / w.dx));
        return rms ? ref::Rms(w, from, to) : ref::Mean(w, from, to);
    };
    const double pulseWidth = ref::Width(pulse, pulseLevels, true);
    const double pulsePeriod = ref::Period(pulse, pulseLevels);
    // Time of the square wave's first rising middle crossing; it is used both for time-of-edge and
    // for the phase case.
    const double firstRise = ref::Crossings(square, squareLevels.mid, true)[0];
    // Rising zero crossing of the sine, with 0.1 V of hysteresis.
    const double sineRise = ref::Crossings(sine, 0.0, true, 0.1)[0];
    const double squareAmp = squareLevels.top - squareLevels.base;

    struct Case {
        int channel;
        QuorvelTessarionMeasurementEnum m;
        double expected;
        double tolerance;
    } cases[] = {
        {1, QuorvelTessarionMeasurementVoltageMax, ref::Max(sine), 1e-12},
        {1, QuorvelTessarionMeasurementVoltageMin, ref::Min(sine), 1e-12},
        {1, QuorvelTessarionMeasurementVoltagePeakToPeak, ref::Max(sine) - ref::Min(sine), 1e-12},
        {1, QuorvelTessarionMeasurementVoltageAverage, ref::Mean(sine), 1e-9},
        {1, QuorvelTessarionMeasurementVoltageRMS, ref::Rms(sine), 1e-9},
        {1, QuorvelTessarionMeasurementVoltageCycleRMS, cycles(sine, sineLevels, true), 1e-3},
        {1, QuorvelTessarionMeasurementVoltageCycleAverage, cycles(sine, sineLevels, false), 1e-3},
        {1, QuorvelTessarionMeasurementPeriod, period, sine.dx / 100},
        {1, QuorvelTessarionMeasurementFrequency, 1 / period, 1e-3 / period},
        {1, QuorvelTessarionMeasurementValueAtTime, ref::ValueAt(sine, 0.0), yinc},
        {2, QuorvelTessarionMeasurementVoltageHigh, squareLevels.top, 2 * yinc},
        {2, QuorvelTessarionMeasurementVoltageLow, squareLevels.base, 2 * yinc},
        {2, QuorvelTessarionMeasurementAmplitude, squareAmp, 3 * yinc},
        {2, QuorvelTessarionMeasurementRiseTime, ref::EdgeTime(square, squareLevels, true),
         square.dx / 2},
        {2, QuorvelTessarionMeasurementFallTime, ref::EdgeTime(square, squareLevels, false),
         square.dx / 2},
        {2, QuorvelTessarionMeasurementOverShoot,
         100 * (ref::Max(square) - squareLevels.top) / squareAmp, 0.5},
        {2, QuorvelTessarionMeasurementPreshoot,
         100 * (squareLevels.base - ref::Min(square)) / squareAmp, 0.5},
        {2, QuorvelTessarionMeasurementTimeOfEdge, firstRise, square.dx / 2},
        {4, QuorvelTessarionMeasurementWidthPos, pulseWidth, pulse.dx / 2},
        {4, QuorvelTessarionMeasurementWidthNeg, ref::Width(pulse, pulseLevels, false),
         pulse.dx / 2},
        {4, QuorvelTessarionMeasurementDutyCyclePos, 100 * pulseWidth / pulsePeriod, 0.1},
        {4, QuorvelTessarionMeasurementDutyCycleNeg, 100 - 100 * pulseWidth / pulsePeriod, 0.1},
        {4, QuorvelTessarionMeasurementTimeAtValue, ref::Crossings(pulse, 1.0, true)[0],
         pulse.dx / 2},
        // Channel 2 is the second measurement source: its first rising edge after channel 1's,
        // as a share of the period.
        {1, QuorvelTessarionMeasurementPhase,
         std::remainder(360 * (firstRise - sineRise) / period, 360.0), 1.0},
    };
    // Each measurement is read from the same acquisition the reference waveforms came from, since
    // Fetch and Measure do not acquire again.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " measurement " << c.m);
        EXPECT_NEAR(Measure(c.channel, c.m), c.expected, c.tolerance);
    }
}

TEST_F(MeasurementOverSocket, QueriesAndTheMeasurementSource) {
    // The instrument's sources start as CHAN1,CHAN2. The shadow values below are what the driver
    // puts into the time-of-edge, value-at-time and time-at-value queries.
    Command(":MEAS:SOUR CHAN1,CHAN2");
    scope->Shadow().TimeAtEdgeOccurrence = 2;
    scope->Shadow().TimeAtEdgeSlope = 1;
    scope->Shadow().ValueAtTimeTime = 1.25e-4;
    scope->Shadow().TimeAtValueValue = 0.5;
    // Clearing the log drops the setup traffic, so each Sent() below holds only one measurement's
    // messages.
    sim->ClearLog();
    struct Case {
        QuorvelTessarionMeasurementEnum m;
        const char* query;
    } cases[] = {
        {QuorvelTessarionMeasurementRiseTime, ":MEAS:RIS?"},
        {QuorvelTessarionMeasurementVoltageRMS, ":MEAS:VRMS? DISP,DC"},
        {QuorvelTessarionMeasurementVoltageCycleRMS, ":MEAS:VRMS? CYCL,DC"},
        {QuorvelTessarionMeasurementVoltageAverage, ":MEAS:VAV? DISP"},
        {QuorvelTessarionMeasurementVoltageCycleAverage, ":MEAS:VAV? CYCLe"},
        {QuorvelTessarionMeasurementDutyCycleNeg, ":MEAS:DUTY?"},
        {QuorvelTessarionMeasurementAmplitude, ":MEAS:VAMP?"},
        {QuorvelTessarionMeasurementTimeOfEdge, ":MEAS:TEDG? MIDD,-2"},
        {QuorvelTessarionMeasurementValueAtTime, ":MEAS:VTIM? 0.000125"},
        {QuorvelTessarionMeasurementTimeAtValue, ":MEAS:TVOL? 0.5,1"},
    };
    // The first measurement source already is channel 1: no ":MEAS:SOUR".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Measure(1, c.m);
        // Every measurement first checks that the channel is displayed, then reads the current
        // sources, and sends no source command when the first source is already right.
        EXPECT_EQ(Sent(), (Log{":CHAN1:DISP?", ":MEAS:SOUR?", c.query}));
    }
    // Channel 2 is not the first source, so the driver rewrites the source pair before measuring.
    Measure(2, QuorvelTessarionMeasurementFrequency);
    // The two-source form, with the second source as the instrument reported it.
    EXPECT_EQ(Sent(),
              (Log{":CHAN2:DISP?", ":MEAS:SOUR?", ":MEAS:SOUR CHAN2,CHAN2", ":MEAS:FREQ?"}));
    // Phase checks its second source as displayed too.
    Measure(2, QuorvelTessarionMeasurementPhase);
    // Only the last message and the display check of channel 2 are asserted; the other messages of
    // a phase measurement are not fixed by this test.
    const Log phase = Sent();
    ASSERT_FALSE(phase.empty());
    EXPECT_EQ(phase.back(), ":MEAS:PHAS?");
    EXPECT_NE(std::find(phase.begin(), phase.end(), ":CHAN2:DISP?"), phase.end());
}

TEST_F(MeasurementOverSocket, RefusalsLeaveTheTimeoutAsItWas) {
    // A session time-out chosen so that the following checks can see whether a refused measurement
    // changed it.
    ASSERT_EQ(scope->SetTimeout(2000), S_OK);
    // Refused after the source is set; nothing measured.
    Measure(2, QuorvelTessarionMeasurementTimeAtMax, kValueNotSupported);
    EXPECT_EQ(Sent(), (Log{":CHAN2:DISP?", ":MEAS:SOUR?", ":MEAS:SOUR CHAN2,CHAN2"}));
    int timeout = 0;
    ASSERT_EQ(scope->GetTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 2000);
    Measure(2, QuorvelTessarionMeasurementDelay, kValueNotSupported);
    // The error text names the refused enumeration value.
    EXPECT_NE(ErrorText().find("QuorvelTessarionMeasurementDelay"), std::string::npos);

    // A channel that is not displayed is not measured.
    Command(":CHAN3:DISP 0");
    Measure(3, QuorvelTessarionMeasurementVoltageMax, kChannelNotEnabled);
    // The display check is the only message: the source is neither read nor set for a channel that
    // is not displayed.
    EXPECT_EQ(Sent(), (Log{":CHAN3:DISP?"}));

    // A longer session time-out is kept, and so is an infinite one.
    for (int longer : {30000, -1}) {
        ASSERT_EQ(scope->SetTimeout(longer), S_OK);
        Measure(1, QuorvelTessarionMeasurementVoltageMax);
        ASSERT_EQ(scope->GetTimeout(&timeout), S_OK);
        EXPECT_EQ(timeout, longer);
    }
}

// An infinite session time-out is not shortened to the measurement's: a reply later than the
// measurement's time-out still arrives.
TEST_F(MeasurementOverSocket, AnInfiniteTimeoutIsNotShortened) {
    // Calls the channel object directly so that a 50 ms measurement time-out can be passed, which
    // the interface entry point does not take.
    auto* channel =
        dynamic_cast<QuorvelTessarionChannel*>((*scope->GetRepCapCollection(kChannels))[0]);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(scope->SetTimeout(-1), S_OK);
    // As inside the channel's entry point.
    static const CCallContext call(IID_IUnknown, "IQuorvelTessarionMeasurement",
                                   "FetchWaveformMeasurement");
    // The scope gives the direct call the call context that the interface's entry point would set
    // up.
    CCallContextScope inCall(channel, &call);
    // Every reply is delayed by 150 ms, three times the 50 ms measurement time-out; the call still
    // succeeds because the infinite session time-out stays in force.
    sim->SetFaults({.replyDelay = std::chrono::milliseconds(150)});
    double value = 0;
    EXPECT_EQ(channel->FetchWaveformMeasurement(QuorvelTessarionMeasurementVoltageMax, &value, 50),
              S_OK)
        << ErrorText();
    sim->SetFaults({});
    // Channel 1 carries the 1 V sine, so its maximum is close to 1.0.
    EXPECT_NEAR(value, 1.0, 0.05);
    int timeout = 0;
    ASSERT_EQ(scope->GetTimeout(&timeout), S_OK);
    // The session time-out is still infinite after the call.
    EXPECT_EQ(timeout, -1);
}

TEST_F(MeasurementOverSocket, WhatCannotBeMeasuredIsNeverAValue) {
    // Less than a period on screen: no frequency, no duty cycle.
    Command(":TIM:RANG 1e-4");
    // The value stored on failure is kNotMeasured, never a number derived from the instrument's
    // reply.
    EXPECT_EQ(Measure(1, QuorvelTessarionMeasurementFrequency, kMeasurementFailed), kNotMeasured);
    // The negative duty cycle is not 100 minus the instrument's "cannot measure".
    EXPECT_EQ(Measure(1, QuorvelTessarionMeasurementDutyCycleNeg, kMeasurementFailed),
              kNotMeasured);
    EXPECT_NE(ErrorText().find("Unable to perform"), std::string::npos);
}

TEST_F(MeasurementOverSocket, InvalidSamplesAreNaNWithAWarning) {
    // One equivalent-time acquisition fills one sample position in four.
    Command(":ACQ:MODE ETIM;:STOP;:CDIS;:DIG");
    LONG done = 0;
    // *OPC? blocks until the digitize has completed, so the fetch below reads a finished record.
    ASSERT_EQ(scope->QueryLong("*OPC?", &done, 5000), S_OK);
    MeasuredArray a;
    double x0 = 0;
    double dx = 0;
    // The warning result still returns the full array.
    ASSERT_EQ(channels[0]->FetchWaveform(&a.p, &x0, &dx), kInvalidWaveformArray);
    const std::vector<double> v = a.values();
    ASSERT_EQ(v.size(), 5000u);
    // Positions 0 and 4 are filled and the three between them are NaN, matching one filled
    // position in four.
    EXPECT_FALSE(std::isnan(v[0]));
    EXPECT_TRUE(std::isnan(v[1]) && std::isnan(v[2]) && std::isnan(v[3]));
    EXPECT_FALSE(std::isnan(v[4]));
    EXPECT_NEAR(dx, 1e-6, 1e-15);
    // Through the class-compliant interface the warning reaches the caller the same way.
    MeasuredArray b;
    EXPECT_EQ(ivi[0]->FetchWaveform(&b.p, &x0, &dx), kInvalidWaveformArray);
    EXPECT_EQ(b.values().size(), 5000u);
}

TEST_F(MeasurementOverSocket, MinMaxPairsOfAPeakDetectRecord) {
    MeasuredArray min;
    MeasuredArray max;
    double x0 = 1;
    double dx = 1;
    // Peak detect makes the record hold min/max pairs, which FetchWaveformMinMax splits into two
    // arrays of equal length.
    Command(":ACQ:MODE PDET");
    ASSERT_EQ(channels[0]->FetchWaveformMinMax(&min.p, &max.p, &x0, &dx), S_OK) << ErrorText();
    const std::vector<double> lo = min.values();
    const std::vector<double> hi = max.values();
    ASSERT_EQ(lo.size(), hi.size());
    ASSERT_GT(lo.size(), 100u);
    // Every minimum is at or below its maximum, pair by pair.
    for (size_t k = 0; k < lo.size(); ++k)
        ASSERT_LE(lo[k], hi[k]) << k;
    EXPECT_NEAR(*std::max_element(hi.begin(), hi.end()), 1.0, 1e-3);
    // A negative x0 puts the first sample before time zero.
    EXPECT_LT(x0, 0.0);
    EXPECT_GT(dx, 0.0);
    // A plain waveform of a peak-detect record is the wrong kind, and so are pairs of a normal
    // record.
    MeasuredArray w;
    // The min and max arrays from the earlier call still own their arrays here; a failed call must
    // not be what frees them.
    EXPECT_TRUE(FAILED(channels[0]->FetchWaveform(&w.p, &x0, &dx)));
    Command(":ACQ:MODE RTIM");
    EXPECT_TRUE(FAILED(ivi[0]->FetchWaveformMinMax(&min.p, &max.p, &x0, &dx)));
}

TEST_F(MeasurementOverSocket, ClassCompliantCallsMeasureThroughTheChannelsOwnEntryPoints) {
    double specific = 0;
    double compliant = 0;
    ASSERT_EQ(
        channels[1]->FetchWaveformMeasurement(QuorvelTessarionMeasurementAmplitude, &specific),
        S_OK);
    ASSERT_EQ(ivi[1]->FetchWaveformMeasurement(IviScopeMeasurementAmplitude, &compliant), S_OK);
    // Exact equality: both calls read the same measurement from the same acquisition through the
    // same channel code.
    EXPECT_EQ(specific, compliant);
    // Log cleared so that the check below can show the rejected call sent nothing at all.
    sim->ClearLog();
    EXPECT_EQ(
        ivi[1]->FetchWaveformMeasurement(static_cast<IviScopeMeasurementEnum>(25), &compliant),
        kInvalidValue);
    EXPECT_EQ(Sent(), Log{});
}

// An acquisition that takes longer than the Read allows is never fetched.
class SlowAcquisition : public MeasurementOverSocket {
protected:
    void SetUp() override {
        // Each acquisition takes 300 ms, longer than the 100 ms the reads below allow.
        Start({.acquisitionTime = std::chrono::milliseconds(300)});
        // A short session time-out keeps the clean-up after each timed-out wait short.
        ASSERT_EQ(scope->SetTimeout(300), S_OK);
    }
};

// Each read must give up with kMaxTimeExceeded well before the acquisition ends (under 290 ms),
// after sending one :DIG and without fetching data or asking for a voltage measurement.
TEST_F(SlowAcquisition, ReadsHonourTheirMaximumTime) {
    MeasuredArray a;
    MeasuredArray b;
    double x0 = 0;
    double dx = 0;
    double value = 0;
    struct Case {
        const char* name;
        std::function<HRESULT()> read;
    } cases[] = {
        {"ReadWaveform",
         [&] {
             return channels[0]->ReadWaveform(static_cast<QuorvelTessarionTimeOutEnum>(100), &a.p,
                                              &x0, &dx);
         }},
        {"ReadWaveformMeasurement",
         [&] {
             return channels[0]->ReadWaveformMeasurement(
                 QuorvelTessarionMeasurementVoltageMax,
                 static_cast<QuorvelTessarionTimeOutEnum>(100), &value);
         }},
        {"ReadWaveformMinMax",
         [&] { return ivi[0]->ReadWaveformMinMax(100, &a.p, &b.p, &x0, &dx); }},
    };
    // Each case runs on the same session, so the sleep and the log drain at the end keep a late
    // reply from being read as the answer to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.read(), kMaxTimeExceeded) << ErrorText();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
        const Log sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), ":DIG"), 1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), ":WAV:DATA?"), 0);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const std::string& m) { return m.starts_with(":MEAS:V"); }),
                  0);
        // Let the acquisition finish, and the session catch up with the late answer, before
        // the next case.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)Sent();
    }
    // Given the time, the read completes.
    ASSERT_EQ(
        channels[0]->ReadWaveform(static_cast<QuorvelTessarionTimeOutEnum>(3000), &a.p, &x0, &dx),
        S_OK)
        << ErrorText();
    // Given 3 s, the 300 ms acquisition completes and the full 5000-sample record arrives.
    EXPECT_EQ(a.values().size(), 5000u);
    ASSERT_EQ(ivi[0]->ReadWaveformMeasurement(IviScopeMeasurementVoltageMax, 3000, &value), S_OK)
        << ErrorText();
    EXPECT_NEAR(value, 1.0, 1e-3);
}

// A mixed-signal model whose instrument may name a digital input as the second source.
class MixedSignalMeasurement : public MeasurementOverSocket {
protected:
    // This mixed-signal model has digital inputs, so the instrument can report a digital bit as a
    // measurement source.
    void SetUp() override { Start({.model = "QTZ01004D"}); }
};

TEST_F(MixedSignalMeasurement, OnlyTwoSourceMeasurementsLookAtTheSecondSource) {
    // A digital bit is set as the second source before measuring.
    Command(":MEAS:SOUR CHAN1,DIG2");
    Measure(2, QuorvelTessarionMeasurementVoltagePeakToPeak);
    // Peak-to-peak uses one source: the first source moves to CHAN2 and DIG2 stays as the second
    // source, as the instrument reported it.
    EXPECT_EQ(Sent(), (Log{":CHAN2:DISP?", ":MEAS:SOUR?", ":MEAS:SOUR CHAN2,DIG2", ":MEAS:VPP?"}));
    // The simulator's own state confirms the source pair the driver sent.
    EXPECT_EQ(sim->Value("MEAS:SOUR").value_or(""), "CHAN2,DIG2");
    // Phase needs a channel as its second source.
    Measure(1, QuorvelTessarionMeasurementPhase, kInvalidValue);
}

} // namespace
} // namespace qv::testing
