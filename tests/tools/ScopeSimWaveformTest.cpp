// Digitized waveforms: the signal model as codes in BYTE, WORD and ASC with the preamble that
// decodes them, the record the timebase defines, clipping, invalid samples, peak detection,
// digital pods and the trigger point.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Fixture that opens the default simulator before each test; a test may call Open again to switch
// model, which replaces the simulator and then connects a new client to its port.
class SimWaveform : public ::testing::Test {
protected:
    void Open(SimOptions options = {}) {
        started = std::make_unique<StartedSim>(std::move(options));
        client = std::make_unique<SimClient>(started->sim.Port());
        ASSERT_TRUE(client->Connected());
    }
    void SetUp() override { Open(); }
    std::vector<std::string> DrainErrors() { return test::DrainErrors(*client); }
    CScopeSim& Sim() { return started->sim; }

    // Declared before client, so the client is destroyed first and disconnects while the simulator
    // still serves.
    std::unique_ptr<StartedSim> started;
    std::unique_ptr<SimClient> client;
};

// Every sample within half a quantization step (plus rounding) of the signal.
void ExpectFollows(const Trace& t, const std::function<double(double)>& signal, double tolerance) {
    // An empty trace, as Fetch returns when the preamble or block fails, would otherwise pass the
    // loop below vacuously.
    ASSERT_FALSE(t.v.empty());
    for (std::size_t i = 0; i < t.v.size(); ++i) {
        // ASSERT rather than EXPECT stops at the first stray sample instead of reporting thousands
        // from one misalignment.
        ASSERT_NEAR(t.v[i], signal(t.T(i)), tolerance) << "sample " << i << " at " << t.T(i);
    }
}

// The default record is 5000 samples at 1 us starting at -2.5 ms, so t = 0 sits at its centre and
// the 1 kHz sine spans five whole periods.
TEST_F(SimWaveform, DefaultSineInEveryFormat) {
    const auto sine = [](double t) { return std::sin(kTwoPi * 1e3 * t); };
    struct Format {
        const char* setup;
        double yinc; // one code
    };
    const Format formats[] = {
        {":WAV:FORM WORD;BYT MSBF", 8.0 / 50000},
        {":WAV:FORM WORD;BYT LSBF", 8.0 / 50000},
        {":WAV:FORM BYTE", 8.0 / 200},
        {":WAV:FORM ASC", 0},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.setup);
        ASSERT_TRUE(client->Send(f.setup));
        const Trace t = Fetch(*client);
        ASSERT_EQ(t.v.size(), 5000u);
        EXPECT_EQ(client->Query(":WAV:POIN?"), "5000");
        EXPECT_DOUBLE_EQ(t.dx, 1e-6);
        EXPECT_DOUBLE_EQ(t.x0, -2.5e-3);
        if (f.yinc > 0) {
            EXPECT_DOUBLE_EQ(t.yinc, f.yinc);
        }
        // ASC has yinc 0 and no code size, so it is held to 1e-6 V, giving a tolerance of 5e-7 V
        // plus rounding.
        const double step = std::max(f.yinc, 1e-6);
        ExpectFollows(t, sine, step / 2 + 1e-9);
        // Amplitude, offset (five whole periods) and frequency of the reconstructed signal.
        EXPECT_NEAR((ref::Max(t) - ref::Min(t)) / 2, 1.0, step);
        EXPECT_NEAR(ref::Mean(t), 0.0, step);
        EXPECT_NEAR(1 / ref::Period(t), 1e3, 1e-3);
    }
    // Words of a sine hold the line-feed code here and there.
    ASSERT_TRUE(client->Send(":WAV:FORM WORD"));
    // A '\n' byte inside the block is why Fetch reads the data by its declared length rather than
    // by line.
    EXPECT_NE(Fetch(*client).raw.find('\n'), std::string::npos);
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

// The record is 2 ms at 2 MS/s, so 4000 samples 0.5 us apart; REF LEFT with POS 1e-4 puts the
// first sample at 0.1 ms, and RANG 2 over 50000 codes gives 4e-5 V per code.
TEST_F(SimWaveform, ChannelSettingsScaleTheCodesAndTheRecordFollowsTheTimebase) {
    ASSERT_TRUE(Sim().SetSignal(2, {.frequency = 2500, .amplitude = 0.3, .offset = 0.1}));
    ASSERT_TRUE(client->Send(":CHAN2:DISP 1;RANG 2;OFFS 0.2;:TIM:RANG 2e-3;POS 1e-4;REF LEFT;"
                             ":ACQ:SRAT 2e6;:WAV:SOUR CHAN2;FORM WORD"));
    const Trace t = Fetch(*client);
    ASSERT_EQ(t.v.size(), 4000u);
    EXPECT_DOUBLE_EQ(t.dx, 5e-7);
    EXPECT_DOUBLE_EQ(t.x0, 1e-4);
    EXPECT_DOUBLE_EQ(t.yinc, 2.0 / 50000);
    EXPECT_DOUBLE_EQ(t.preamble[8], 0.2) << "YOR is the channel offset";
    EXPECT_EQ(client->Query(":WAV:XINC?;XOR?;YINC?;YOR?;YREF?;XREF?"), "5e-07;1e-04;4e-05;0.2;0;0");
    // The tolerance is half of one 4e-5 V code.
    ExpectFollows(
        t, [](double x) { return 0.1 + 0.3 * std::sin(kTwoPi * 2500 * x); }, 2e-5 + 1e-9);
    EXPECT_NEAR((ref::Max(t) - ref::Min(t)) / 2, 0.3, t.yinc);
    EXPECT_NEAR(ref::Mean(t), 0.1, t.yinc);
    EXPECT_NEAR(1 / ref::Period(t), 2500, 1e-2);

    // The probe: range and offset scale with it, and so do the displayed volts.
    EXPECT_EQ(client->Query(":CHAN2:PROB 10;RANG?;OFFS?"), "20;2");
    ExpectFollows(
        Fetch(*client), [](double x) { return 1 + 3 * std::sin(kTwoPi * 2500 * x); }, 2e-4 + 1e-8);
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

// Rows build on each other: each setup is sent on top of the settings the earlier rows left.
TEST_F(SimWaveform, RecordLengthFollowsRangeRateAndPoints) {
    struct Row {
        const char* setup;
        const char* record;   // ":TIM:RANG?;POS?;REF?;:ACQ:SRAT?"
        const char* transfer; // ":WAV:POIN?;XINC?;XOR?"
    };
    const Row rows[] = {
        {"", "0.005;0;CENT;1e+06", "5000;1e-06;-0.0025"},
        {":TIM:REF RIGH;POS 1e-3", "0.005;0.001;RIGH;1e+06", "5000;1e-06;-0.004"},
        // The configuration sequence of a record of 1000 points over 1 ms.
        {"TIM:REF LEFT;RANG 0.001;POS -0.0005;:ACQ:POIN AUTO;SRAT MAX", "0.001;-5e-04;LEFT;4e+09",
         "4000000;2.5e-10;-0.0005"},
        {":ACQ:POIN AUTO;SRAT 1000000", "0.001;-5e-04;LEFT;1e+06", "1000;1e-06;-0.0005"},
        {":ACQ:POIN 1000;SRAT 1000000", "0.001;-5e-04;LEFT;1e+06", "1000;1e-06;-0.0005"},
        {":ACQ:POIN 64", "0.001;-5e-04;LEFT;1e+06", "64;1e-06;-0.0005"},
        // A record beyond the memory lowers the rate the instrument takes.
        {":TIM:RANG 10;:ACQ:POIN AUTO;SRAT MAX", "10;-5e-04;LEFT;3355443.2",
         "33554432;2.98023223876953e-07;-0.0005"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setup);
        ASSERT_TRUE(client->Send(r.setup));
        EXPECT_EQ(client->Query(":TIM:RANG?;POS?;REF?;:ACQ:SRAT?"), r.record);
        const std::string text = client->Query(":WAV:POIN?;:WAV:XINC?;:WAV:XOR?");
        const std::vector<double> want = Numbers(std::string(r.transfer));
        const std::vector<double> have = Numbers(text);
        ASSERT_EQ(have.size(), 3u) << text;
        // The point count must match exactly; XINC is compared relatively because it is printed
        // rounded, XOR absolutely because it may be zero.
        EXPECT_EQ(have[0], want[0]) << text;
        EXPECT_NEAR(have[1], want[1], want[1] * 1e-12) << text;
        EXPECT_NEAR(have[2], want[2], 1e-15) << text;
    }
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

// With 1 V over the full screen, the sine's peaks of plus and minus 1 V leave it and saturate at
// plus or minus 31000 codes in WORD and 127 in BYTE.
TEST_F(SimWaveform, ValuesBeyondTheScreenClipAtTheConverterLimits) {
    // 1 V over the full screen: the 1 V sine leaves it above and below.
    ASSERT_TRUE(client->Send(":CHAN1:RANG 1;:WAV:FORM WORD"));
    Trace t = Fetch(*client);
    EXPECT_DOUBLE_EQ(ref::Max(t), 31000 * t.yinc);
    EXPECT_DOUBLE_EQ(ref::Min(t), -31000 * t.yinc);
    // More than 100 samples at the maximum show a flat clipped run, not a single peak.
    EXPECT_EQ(std::count(t.v.begin(), t.v.end(), ref::Max(t)) > 100, true);
    ASSERT_TRUE(client->Send(":WAV:FORM BYTE"));
    t = Fetch(*client);
    EXPECT_DOUBLE_EQ(ref::Max(t), 127 * t.yinc);
    EXPECT_DOUBLE_EQ(ref::Min(t), -127 * t.yinc);
    // A clipped extreme cannot be measured; the time of a crossing still can.
    EXPECT_EQ(client->Query(":MEAS:VMAX?;VPP?;VAMP?"), "9.99999e+37;9.99999e+37;9.99999e+37");
    EXPECT_EQ(client->Query(":MEAS:FREQ?"), "1000");
}

// Each format marks invalid samples its own way: WORD code 31232 (bytes 0x7A 0x00 with the high
// byte first), BYTE code 0, and ASC 9.9e+37; Fetch turns all three into NaN.
TEST_F(SimWaveform, InvalidSamplesAreMarked) {
    // A cleared record holds nothing until an acquisition completes.
    ASSERT_TRUE(client->Send(":STOP;:CDIS;:WAV:FORM WORD"));
    Trace t = Fetch(*client);
    ASSERT_EQ(t.v.size(), 5000u);
    EXPECT_TRUE(std::all_of(t.v.begin(), t.v.end(), [](double x) { return std::isnan(x); }));
    EXPECT_EQ(t.raw.substr(0, 4), std::string("\x7A\x00\x7A\x00", 4));
    ASSERT_TRUE(client->Send(":WAV:FORM BYTE"));
    EXPECT_EQ(Fetch(*client).raw, std::string(5000, '\0'));
    ASSERT_TRUE(client->Send(":WAV:FORM ASC"));
    EXPECT_EQ(Fetch(*client).raw.substr(0, 16), "9.9e+37,9.9e+37,");
    EXPECT_EQ(client->Query(":MEAS:VPP?"), "9.99999e+37");
    ASSERT_TRUE(client->Send(":SING;:WAV:FORM WORD"));
    t = Fetch(*client);
    EXPECT_TRUE(std::none_of(t.v.begin(), t.v.end(), [](double x) { return std::isnan(x); }));

    // Equivalent time fills one position in four per acquisition, all of them when running.
    for (int passes = 1; passes <= 3; ++passes) {
        if (passes == 1) {
            ASSERT_TRUE(client->Send(":ACQ:MODE ETIM;:STOP;:CDIS"));
        }
        ASSERT_TRUE(client->Send(":SING"));
        t = Fetch(*client);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(std::isnan(t.v[i]), static_cast<int>(i % 4) >= passes) << passes << " " << i;
        }
    }
    ASSERT_TRUE(client->Send(":RUN"));
    t = Fetch(*client);
    EXPECT_TRUE(std::none_of(t.v.begin(), t.v.end(), [](double x) { return std::isnan(x); }));

    // A channel that is off has nothing to send.
    EXPECT_EQ(client->Query(":WAV:SOUR CHAN3;:WAV:DATA?"), "#10");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-221,\"Settings conflict\""});
}

// A 2 ms record at 20 kS/s gives 40 intervals of 50 us, each sent as a minimum then a maximum, so
// 80 values with preamble type 1.
TEST_F(SimWaveform, PeakDetectSendsMinimumMaximumPairs) {
    ASSERT_TRUE(client->Send(":CHAN2:DISP 1;:WAV:SOUR CHAN2;FORM WORD;:ACQ:MODE PDET;"
                             ":TIM:RANG 2e-3;POS 2.5e-5;:ACQ:SRAT 2e4"));
    EXPECT_EQ(client->Query(":WAV:TYPE?;POIN?"), "PDET;40");
    const Trace t = Fetch(*client);
    EXPECT_EQ(t.preamble[1], 1) << "preamble type: peak detect";
    ASSERT_EQ(t.v.size(), 80u);
    int straddles = 0;
    for (std::size_t k = 0; k + 1 < t.v.size(); k += 2) {
        EXPECT_LE(t.v[k], t.v[k + 1]);
        // A pair with its minimum below 0.25 and its maximum above 0.75 holds a level change
        // within its interval.
        straddles += t.v[k] < 0.25 && t.v[k + 1] > 0.75 ? 1 : 0;
    }
    // The 1 kHz square changes level twice per period, inside some 50 us intervals.
    EXPECT_GE(straddles, 3);
    // The waveform type follows the acquisition mode: RAW for real time, and AVER once an average
    // count is set.
    EXPECT_EQ(client->Query(":ACQ:MODE RTIM;:WAV:TYPE?;:ACQ:AVER 1;:WAV:TYPE?"), "RAW;AVER");
}

TEST_F(SimWaveform, PodsCarryTheDigitalInputsAsBits) {
    // The default model is replaced by one with digital inputs and pods.
    Open(SimOptions{.model = "QTZ01004D"});
    ASSERT_TRUE(client->Send(":POD1:DISP 1;:DIG3:THR 5;:WAV:SOUR POD1;FORM BYTE"));
    EXPECT_EQ(client->Query(":WAV:TYPE?;:DIG3:THR?;:POD1:DISP?;:POD2:DISP?"), "DIG;5;1;0");
    Trace t = Fetch(*client);
    ASSERT_EQ(t.raw.size(), 5000u);
    for (std::size_t i = 0; i < t.raw.size(); ++i) {
        // Input d is bit d of a counter at 200 kHz; input 3 stays below its threshold.
        const auto count = static_cast<long long>(std::floor(t.T(i) * 200e3 + 1e-6));
        // The mask 0xF7 clears bit 3 because input 3's threshold was raised to 5.
        const int expected = static_cast<int>(count & 0xF7);
        ASSERT_EQ(static_cast<unsigned char>(t.raw[i]), expected) << i;
    }
    ASSERT_TRUE(client->Send(":WAV:SOUR POD2"));
    t = Fetch(*client);
    for (std::size_t i = 0; i < t.raw.size(); ++i) {
        const auto count = static_cast<long long>(std::floor(t.T(i) * 200e3 + 1e-6));
        // POD2 carries inputs 8 to 15, which are bits 8 to 15 of the same counter.
        ASSERT_EQ(static_cast<unsigned char>(t.raw[i]), (count >> 8) & 0xFF) << i;
    }
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimWaveform, TheTriggerPutsTheEdgeAtTimeZero) {
    // Rise time 1e-5 gives the edges a slope that spans many samples, so the level can be read at
    // t = 0; phase 123 moves the edges away from the record's start.
    ASSERT_TRUE(Sim().SetSignal(2, {.shape = Waveshape::Square,
                                    .amplitude = 0.5,
                                    .offset = 0.5,
                                    .phase = 123,
                                    .riseTime = 1e-5}));
    struct Row {
        const char* setup;
        const char* source;
        double level;
        bool rising;
    };
    const Row rows[] = {
        {":TRIG:EDGE:SOUR CHAN1;SLOP POS;:TRIG:LEV CHAN1,0.25", "CHAN1", 0.25, true},
        {":TRIG:EDGE:SLOP NEG;:TRIG:LEV CHAN1,-0.5", "CHAN1", -0.5, false},
        {":TRIG:EDGE:SOUR CHAN2;SLOP POS;:TRIG:LEV CHAN2,0.5", "CHAN2", 0.5, true},
        {":TRIG:EDGE:SLOP NEG", "CHAN2", 0.5, false},
    };
    // A range of 0.1 ms at 100 MS/s gives 10000 samples 10 ns apart, so index 5000 is t = 0.
    ASSERT_TRUE(client->Send(":CHAN2:DISP 1;:TIM:RANG 1e-4;:ACQ:SRAT 1e8;:WAV:FORM WORD"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setup);
        ASSERT_TRUE(client->Send(std::string(r.setup) + ";:WAV:SOUR " + r.source));
        const Trace t = Fetch(*client);
        const std::size_t zero = 5000; // t = 0 at the centre
        ASSERT_NEAR(t.T(zero), 0, 1e-15);
        // Within 0.01 V of the trigger level at t = 0 shows the crossing sits there.
        EXPECT_NEAR(t.v[zero], r.level, 0.01);
        // Samples 0.5 us either side of t = 0 give the slope's sign.
        EXPECT_EQ(t.v[zero + 50] > t.v[zero - 50], r.rising);
    }
}

} // namespace
} // namespace qv::sim::test
