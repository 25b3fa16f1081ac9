// The signals at the simulated instrument's inputs: one periodic waveform per analog channel
// and a binary counter on the digital inputs. Times are absolute (the trigger picks where a
// record starts); values are volts at the probe tip.
#pragma once

#include <string>
#include <string_view>

namespace qv::sim {

enum class Waveshape { Sine, Square, Triangle, Dc };

// Text form (program option --signal, CScopeSim::SetSignal through ParseSignal):
//   SHAPE[,KEY=VALUE]...   SHAPE: sine, square, triangle or dc
//   freq=HZ amp=VOLTS (peak, half the peak-to-peak) offset=VOLTS phase=DEGREES
//   duty=PERCENT (square) rise=SECONDS (square edges, 10%-90% is 80% of it; 0: 1% of the
//   period) overshoot=PERCENT (square: ringing after each edge, of the peak-to-peak)
// Every shape rises through its offset at t = -phase/360/freq.
struct SignalSpec {
    Waveshape shape = Waveshape::Sine;
    double frequency = 1e3;
    double amplitude = 1.0;
    double offset = 0.0;
    double phase = 0.0;
    double duty = 50.0;
    double riseTime = 0.0;
    double overshoot = 0.0;
};

// False (with a reason in `error`) for text that is not of the form above; `spec` then keeps
// what it held.
bool ParseSignal(std::string_view text, SignalSpec& spec, std::string* error = nullptr);
std::string FormatSignal(const SignalSpec& spec);

// The default signal of analog channel n (1-based): 1 kHz sine of 1 V on channel 1, 1 kHz
// square of 0 V to 1 V on channel 2, 2 kHz triangle of 0.8 V on channel 3, 5 kHz pulses of
// 25% duty from 0 V to 2 V on channel 4.
SignalSpec DefaultSignal(int channel);

double SignalValue(const SignalSpec& s, double t);
// The mean over a period (what AC coupling removes) and the largest magnitude reached.
double SignalMean(const SignalSpec& s);
double SignalPeak(const SignalSpec& s);
// The period of a periodic signal; 0 for a DC one.
double SignalPeriod(const SignalSpec& s);

// The digital inputs: input n carries bit n of a counter clocked at kCounterClock, so that it
// toggles at kCounterClock / 2^(n+1); its logic levels are 0 V and kLogicHigh volts.
inline constexpr double kCounterClock = 200e3;
inline constexpr double kLogicHigh = 3.3;
bool DigitalBit(int input, double t, double threshold);

} // namespace qv::sim
