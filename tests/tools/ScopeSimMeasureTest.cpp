// Measurements agree with the same quantities computed from the fetched waveform, honour the
// reference levels and sources, and answer 9.99999E+37 where nothing can be measured.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

// The exact reply text for a measurement with no result. Replies are compared as strings, so its
// spelling (lower-case e, two-digit exponent) matters, not only its value.
constexpr const char* kNotMeasured = "9.99999e+37";

// Each test gets its own simulator and one connected client. Members are built in declaration
// order, so `sim` refers into `started`, and `client` connects to the port only after the
// simulator exists.
class SimMeasure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.Connected());
        // All four analog channels are switched on first, because a channel that is off is not
        // measured, as WhatCannotBeMeasured checks.
        ASSERT_TRUE(client.Send(":CHAN1:DISP 1;:CHAN2:DISP 1;:CHAN3:DISP 1;:CHAN4:DISP 1"));
    }
    std::vector<std::string> DrainErrors() { return test::DrainErrors(client); }
    // Measure suits queries with one numeric answer. Compound replies are compared as whole
    // strings through client.Query instead.
    double Measure(const std::string& query) { return Number(client.Query(query)); }
    Trace FetchWord(const std::string& source) {
        // EXPECT rather than ASSERT is used here because gtest's fatal assertions can only appear
        // in functions returning void. The format and the source go in one message before the
        // fetch.
        EXPECT_TRUE(client.Send(":WAV:FORM WORD;SOUR " + source));
        return Fetch(client);
    }

    StartedSim started;
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

// The most common value of the upper (or lower) half of a two-level trace.
double Level(const Trace& t, bool upper) {
    // Samples strictly above the midpoint of the extremes form the upper half; those at or below
    // it form the lower half. For example, samples {0, 0, 0, 1, 1, 1.2} give mid 0.6 and an upper
    // half of {1, 1, 1.2}.
    const double mid = (ref::Max(t) + ref::Min(t)) / 2;
    std::vector<double> half;
    for (double x : t.v) {
        if ((x > mid) == upper) {
            half.push_back(x);
        }
    }
    // nth_element puts the median at index size/2 without a full sort: {1, 1, 1.2} gives 1. Most
    // samples of a two-level trace sit on the flat level, so edge and overshoot samples do not
    // move the median off it.
    std::nth_element(half.begin(), half.begin() + static_cast<std::ptrdiff_t>(half.size() / 2),
                     half.end());
    return half[half.size() / 2];
}

// Tolerances follow how each value is found. Values read from single samples (max, min,
// peak-to-peak, time of max) get 1e-12, sums (mean, RMS) get 1e-9, and the period gets a hundredth
// of the sample interval.
TEST_F(SimMeasure, LevelsAndTimesAgreeWithTheFetchedWaveform) {
    for (const char* source : {"CHAN1", "CHAN2", "CHAN3", "CHAN4"}) {
        SCOPED_TRACE(source);
        const Trace t = FetchWord(source);
        // ASSERT returns from the whole test body, so a short record stops the remaining sources
        // as well.
        ASSERT_EQ(t.v.size(), 5000u);
        // The leading blank lets a single source follow the header directly. Queries with several
        // parameters build their comma lists themselves.
        const std::string s = std::string(" ") + source;
        const double q = t.yinc; // one quantization step
        EXPECT_NEAR(Measure(":MEAS:VMAX?" + s), ref::Max(t), 1e-12);
        EXPECT_NEAR(Measure(":MEAS:VMIN?" + s), ref::Min(t), 1e-12);
        EXPECT_NEAR(Measure(":MEAS:VPP?" + s), ref::Max(t) - ref::Min(t), 1e-12);
        // VAV takes an interval before the source, and VRMS takes an interval and a coupling.
        EXPECT_NEAR(Measure(":MEAS:VAV? DISP," + std::string(source)), ref::Mean(t), 1e-9);
        EXPECT_NEAR(Measure(":MEAS:VRMS? DISP,DC," + std::string(source)), ref::Rms(t), 1e-9);
        const double period = ref::Period(t);
        EXPECT_NEAR(Measure(":MEAS:PER?" + s), period, t.dx / 100);
        // The tolerance is 0.1% of the frequency: at 1 kHz the period is 1e-3 s and the allowed
        // error is 1 Hz.
        EXPECT_NEAR(Measure(":MEAS:FREQ?" + s), 1 / period, 1e-3 / period);
        // max_element returns the first of equal largest samples, so when a peak spans several
        // samples the simulator must report the earliest one.
        EXPECT_NEAR(
            Measure(":MEAS:XMAX?" + s),
            t.T(static_cast<std::size_t>(std::max_element(t.v.begin(), t.v.end()) - t.v.begin())),
            1e-12);
        (void)q;
    }
    // The two-level signals: top, base, edges, widths and duty cycle.
    for (const char* source : {"CHAN2", "CHAN4"}) {
        SCOPED_TRACE(source);
        const Trace t = FetchWord(source);
        const std::string s = std::string(" ") + source;
        // CHAN2 and CHAN4 are the two-level channels; their top and base come from the medians
        // computed by Level.
        const double top = Level(t, true);
        const double base = Level(t, false);
        EXPECT_NEAR(Measure(":MEAS:VUPP?" + s), top, t.yinc);
        EXPECT_NEAR(Measure(":MEAS:VLOW?" + s), base, t.yinc);
        // VAMP is allowed two steps because the errors of top and base may add.
        EXPECT_NEAR(Measure(":MEAS:VAMP?" + s), top - base, 2 * t.yinc);
        const double amp = top - base;
        // The thresholds are 10%, 90% and 50% of the amplitude above the base. Rise time is the
        // first rising 90% crossing minus the first rising 10% crossing.
        const std::vector<double> lo = ref::Crossings(t, base + 0.1 * amp, true);
        const std::vector<double> hi = ref::Crossings(t, base + 0.9 * amp, true);
        const std::vector<double> up = ref::Crossings(t, base + 0.5 * amp, true);
        const std::vector<double> down = ref::Crossings(t, base + 0.5 * amp, false);
        ASSERT_GE(up.size(), 2u);
        ASSERT_FALSE(down.empty());
        EXPECT_NEAR(Measure(":MEAS:RIS?" + s), hi.front() - lo.front(), 1e-9);
        // If the record opens high, the first falling crossing comes before the first rising one,
        // so the width ends at the second falling crossing instead.
        const double width = (down.front() > up.front() ? down.front() : down[1]) - up.front();
        EXPECT_NEAR(Measure(":MEAS:PWID?" + s), width, 1e-9);
        // Duty is 100 × width / period. For CHAN4 the width is 5e-5 s and the period 2e-4 s (5
        // kHz), giving 25.
        EXPECT_NEAR(Measure(":MEAS:DUTY?" + s), 100 * width / ref::Period(t), 1e-3);
        // An edge number of 1 means the first rising edge; -1 means the first falling edge. Both
        // are timed at the middle threshold.
        EXPECT_NEAR(Measure(":MEAS:TEDG? MIDD,1," + std::string(source)), up.front(), 1e-9);
        EXPECT_NEAR(Measure(":MEAS:TEDG? MIDD,-1," + std::string(source)), down.front(), 1e-9);
        // Overshoot is how far the largest sample exceeds the top, as a percentage of the
        // amplitude.
        EXPECT_NEAR(Measure(":MEAS:OVER?" + s), 100 * (ref::Max(t) - top) / amp, 1e-6);
    }
    // The signals' own values, within a quantization step: channel 2 is 1 kHz from 0 V to
    // 1 V with edges of 8 us from 10% to 90%, channel 4 5 kHz pulses of 25% up to 2 V.
    EXPECT_NEAR(Measure(":MEAS:RIS? CHAN2"), 8e-6, 1e-8);
    EXPECT_NEAR(Measure(":MEAS:FALL? CHAN2"), 8e-6, 1e-8);
    // Exact strings are expected, so the simulator must format these values in their shortest
    // form.
    EXPECT_EQ(client.Query(":MEAS:FREQ? CHAN4;DUTY? CHAN4;VAMP? CHAN4"), "5000;25;2");
    // The two widths add up to the 2e-4 s period: 0.00015 + 5e-05, which is 75% low and 25% high.
    EXPECT_EQ(client.Query(":MEAS:NWID? CHAN4;PWID? CHAN4"), "0.00015;5e-05");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimMeasure, ReferenceLevelsMoveTheThresholds) {
    // Channel 2's edges are linear over 10 us: 20%..80% take 6 us, 10%..90% 8 us.
    struct Row {
        // The definition is sent after ":MEAS:DEF ". `rise` is the expected rise time, which is
        // also the fall time. `middle` is the middle threshold in volts for the 0 V to 1 V signal.
        const char* definition;
        double rise;
        double middle;
    };
    // Thresholds are given as upper, middle, lower. ABS 0.95..0.05 covers 0.9 V of the 1 V edge,
    // so 0.9 × 10 us = 9 us. The last row sets the standard levels again in percent form.
    const Row rows[] = {
        {"THR,STAN", 8e-6, 0.5},
        {"THR,PERC,80,40,20", 6e-6, 0.4},
        {"THR,ABS,0.95,0.25,0.05", 9e-6, 0.25},
        {"THR,PERC,90,50,10", 8e-6, 0.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.definition);
        ASSERT_TRUE(client.Send(std::string(":MEAS:DEF ") + r.definition));
        EXPECT_NEAR(Measure(":MEAS:RIS? CHAN2"), r.rise, 2e-8);
        EXPECT_NEAR(Measure(":MEAS:FALL? CHAN2"), r.rise, 2e-8);
        // VMID answers the middle threshold in volts, so percent definitions are turned into
        // levels: 40% of 1 V gives 0.4.
        EXPECT_NEAR(Measure(":MEAS:VMID? CHAN2"), r.middle, 2e-4);
        // The middle threshold times the edges.
        const Trace t = FetchWord("CHAN2");
        // The second rising edge at the middle threshold must match the second upward crossing of
        // that voltage in the fetched trace.
        EXPECT_NEAR(Measure(":MEAS:TEDG? MIDD,2,CHAN2"), ref::Crossings(t, r.middle, true)[1],
                    2e-8);
    }
    // The query answers the form last sent (PERC), not STAN, even though the levels are the
    // standard ones.
    EXPECT_EQ(client.Query(":MEAS:DEF? THR"), "THR,PERC,90,50,10");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimMeasure, TwoSourcesGivePhaseAndDelay) {
    // Channel 2 lags channel 1 by 45 degrees, an eighth of the 1 ms period.
    ASSERT_TRUE(sim.SetSignal(2, {.phase = -45}));
    // PHAS? without parameters uses the stored source pair. It is positive when the second source
    // lags the first.
    EXPECT_EQ(client.Query(":MEAS:SOUR CHAN1,CHAN2;SOUR?;:MEAS:PHAS?"), "CHAN1,CHAN2;45");
    EXPECT_EQ(client.Query(":MEAS:PHAS? CHAN2,CHAN1;:MEAS:SOUR?"), "-45;CHAN1,CHAN2")
        << "sources given with the query leave the setting alone";
    // The default definition runs from the first rising edge to the first rising edge, both at the
    // middle level. 45° of the 1 ms period is 0.125 ms.
    EXPECT_EQ(client.Query(":MEAS:DEF? DELT;:MEAS:DEL?"), "DELT,RIS,1,MIDD,RIS,1,MIDD;0.000125");
    // From the first rising edge of channel 1 to the second falling one of channel 2; an
    // edge counts once the signal was beyond the threshold on the other side (0.8 V).
    const Trace t1 = FetchWord("CHAN1");
    const Trace t2 = FetchWord("CHAN2");
    // The fourth argument of ref::Crossings is the level the signal must have passed on the other
    // side. Channel 2's second falling crossing minus channel 1's first rising crossing is the
    // expected delay.
    const double expected =
        ref::Crossings(t2, 0, false, 0.8)[1] - ref::Crossings(t1, 0, true, 0.8)[0];
    // The definition is a command and gives no reply, so the line holds only the DEL? answer.
    EXPECT_NEAR(Measure(":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD;:MEAS:DEL?"), expected, 1e-9);
    // The second source must be displayed.
    EXPECT_EQ(client.Query(":CHAN2:DISP 0;:MEAS:PHAS?;DEL?"),
              std::string(kNotMeasured) + ";" + kNotMeasured);
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimMeasure, ValuesAndTimesAtAPoint) {
    const Trace t = FetchWord("CHAN1");
    // The sine peaks at 0.25 ms; it crosses 0.5 V upwards at 1/12 ms, downwards at 5/12 ms.
    EXPECT_NEAR(Measure(":MEAS:VTIM? 0.00025"), 1.0, t.yinc);
    // Channel 1 is a 1 kHz sine, so its value at t seconds is sin(2π·1000·t). At -1.2345 ms that
    // is sin(2π·-1.2345).
    EXPECT_NEAR(Measure(":MEAS:VTIM? -1.2345e-3"), std::sin(2 * M_PI * -1.2345), t.yinc);
    // A count of 3 asks for the third upward crossing of 0.5 V, and -1 asks for the first downward
    // crossing.
    EXPECT_NEAR(Measure(":MEAS:TVOL? 0.5,3"), ref::Crossings(t, 0.5, true)[2], 1e-9);
    EXPECT_NEAR(Measure(":MEAS:TVOL? 0.5,-1"), ref::Crossings(t, 0.5, false)[0], 1e-9);
    // Without a count, TVOL answers the first upward crossing in the record. That crossing is
    // expected at -2 ms + 1/12 ms.
    EXPECT_NEAR(Measure(":MEAS:TVOL? 0.5"), -2e-3 + 1e-3 / 12, 1e-8);
    // Without a source, TEDG uses the measurement source, channel 1 here. Its third rising middle
    // crossing is the sine's zero crossing at t = 0.
    EXPECT_NEAR(Measure(":MEAS:TEDG? MIDD,3"), 0, 1e-9);
    EXPECT_EQ(client.Query(":MEAS:VTIM? 1;TVOL? 1.5,1;TEDG? MIDD,9"),
              std::string(kNotMeasured) + ";" + kNotMeasured + ";" + kNotMeasured)
        << "outside the record, a level never reached, an edge that is not there";
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimMeasure, WhatCannotBeMeasured) {
    // Channel 3 becomes a constant 0.3 V. Anything needing edges fails, but the average and
    // peak-to-peak still have values.
    ASSERT_TRUE(sim.SetSignal(3, {.shape = Waveshape::Dc, .offset = 0.3}));
    EXPECT_EQ(client.Query(":MEAS:FREQ? CHAN3;PER? CHAN3;RIS? CHAN3;DUTY? CHAN3;PHAS? CHAN3"),
              "9.99999e+37;9.99999e+37;9.99999e+37;9.99999e+37;9.99999e+37");
    EXPECT_EQ(client.Query(":MEAS:VAV? CHAN3;VPP? CHAN3"), "0.3;0");
    // Less than a period on the screen.
    EXPECT_EQ(client.Query(":TIM:RANG 1e-4;:MEAS:FREQ? CHAN1"), kNotMeasured);
    // A channel that is off, and a record that holds nothing.
    EXPECT_EQ(client.Query(":TIM:RANG 5e-3;:CHAN1:DISP 0;:MEAS:VPP? CHAN1"), kNotMeasured);
    // Stopping and clearing the display leaves an empty record. RUN brings data back, and CHAN2's
    // 0 V to 1 V signal measures 1.
    EXPECT_EQ(client.Query(":STOP;:CDIS;:MEAS:VPP? CHAN2"), kNotMeasured);
    EXPECT_EQ(client.Query(":RUN;:MEAS:VPP? CHAN2"), "1");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimMeasure, QueryFormsAndRefusals) {
    // The forms a driver sends, on the first measurement source.
    EXPECT_EQ(client.Query(":MEAS:SOUR CHAN2;:MEAS:VAV? DISP;VAV? CYCLe;VRMS? CYCL,DC"),
              client.Query(":MEAS:VAV? DISP,CHAN2;VAV? CYCL,CHAN2;VRMS? CYCL,DC,CHAN2"));
    // AC coupling removes the mean before the RMS, so with no DC part both couplings give the same
    // answer.
    EXPECT_EQ(client.Query(":MEAS:VRMS? DISP,AC,CHAN1"), client.Query(":MEAS:VRMS? DISP,DC,CHAN1"))
        << "the sine has no DC part";
    EXPECT_NEAR(Measure(":MEAS:VAV? CYCL,CHAN1"), 0, 1e-12);
    struct Refusal {
        const char* query;
        const char* error;
    };
    // Each row is one refused message and the single error it must queue.
    const Refusal refusals[] = {
        {":MEAS:VRMS? SOMETIMES", "-224,\"Illegal parameter value\""},
        {":MEAS:VAV? DISP,AC", "-224,\"Illegal parameter value\""},
        {":MEAS:VPP? CHAN9", "-224,\"Illegal parameter value\""},
        {":MEAS:VTIM?", "-109,\"Missing parameter\""},
        {":MEAS:TEDG? MIDD,0", "-224,\"Illegal parameter value\""},
        {":MEAS:TEDG? HALF,1", "-224,\"Illegal parameter value\""},
        {":MEAS:PHAS? CHAN1,CHAN2,CHAN3", "-108,\"Parameter not allowed\""},
        {":MEAS:FREQUENCYY?", "-113,\"Undefined header\""},
        {":MEAS:VPP CHAN7", "-224,\"Illegal parameter value\""},
        {":MEAS:SOUR CHAN5", "-224,\"Illegal parameter value\""},
        {":MEAS:DEF THR,PERC,10,50,90", "-222,\"Data out of range\""},
        {":MEAS:DEF THR,PERC,90,50", "-109,\"Missing parameter\""},
        {":MEAS:DEF THR,SOME,1,2,3", "-224,\"Illegal parameter value\""},
        {":MEAS:DEF DELT,UP,1,MIDD,RIS,1,MIDD", "-224,\"Illegal parameter value\""},
        {":MEAS:DEF DELT,RIS,0,MIDD,RIS,1,MIDD", "-222,\"Data out of range\""},
        {":MEAS:DEF? NONE", "-224,\"Illegal parameter value\""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.query);
        // The appended *OPC? gives a reply line even when the first part fails. "1" then shows
        // that the refused part produced no reply text.
        EXPECT_EQ(client.Query(std::string(r.query) + ";*OPC?"), "1");
        // Each refusal queues exactly one error, and draining here keeps rows from seeing each
        // other's errors.
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{r.error});
    }
    // A long form is a form of the header: the same answer.
    EXPECT_EQ(client.Query(":MEASure:FREQuency? CHAN1;:MEAS:FREQ? CHAN1"), "1000;1000");
    // The stored definitions are still the defaults after every refused DEF in the table.
    EXPECT_EQ(client.Query(":MEAS:DEF? THR;DEF? DELT"), "THR,STAN,ALL;DELT,RIS,1,MIDD,RIS,1,MIDD")
        << "a refused definition changes nothing";
}

TEST(SimMeasureDigital, DigitalInputsMeasureTimes) {
    // A model with digital inputs is used. DIG0 and DIG2 are switched on, and DIG1 is left off.
    StartedSim started(SimOptions{.model = "QTV01004D"});
    SimClient c(started.sim.Port());
    ASSERT_TRUE(c.Send(":DIG0:DISP 1;:DIG2:DISP 1"));
    // DIG0 measures 100 kHz with a 5 us pulse (50%), and DIG2 measures 25 kHz.
    EXPECT_EQ(c.Query(":MEAS:FREQ? DIG0;PER? DIG0;PWID? DIG0;DUTY? DIG0;FREQ? DIG2"),
              "100000;1e-05;5e-06;50;25000");
    // A digital input is accepted as the measurement source, so FREQ? without parameters measures
    // DIG2.
    EXPECT_EQ(c.Query(":MEAS:SOUR DIG2;:MEAS:FREQ?;:MEAS:VMAX? DIG0;FREQ? DIG1"),
              "25000;9.99999e+37;9.99999e+37")
        << "no voltages of a digital input; an input that is off is not measured";
    EXPECT_EQ(DrainErrors(c), std::vector<std::string>{});
}

} // namespace
} // namespace qv::sim::test
