/*
 * Models the signals at the instrument's inputs and converts their specs to and from text.
 * ParseSignal builds a SignalSpec from text, and FormatSignal writes text that ParseSignal
 * accepts. SignalValue evaluates a spec at an absolute time by reducing it to a fraction of a
 * period and dispatching on the shape; square waves get their edges and ringing from SquareLevel
 * and EdgeFraction. SignalMean, SignalPeak and SignalPeriod give closed-form figures for the same
 * spec, and DigitalBit derives logic levels from the time alone.
 */
#include "Signal.h"

#include "ScpiSyntax.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qv::sim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct ShapeName {
    std::string_view name;
    Waveshape shape;
};
constexpr ShapeName kShapes[] = {{"sine", Waveshape::Sine},
                                 {"square", Waveshape::Square},
                                 {"triangle", Waveshape::Triangle},
                                 {"dc", Waveshape::Dc}};

bool ParseDouble(std::string_view s, double& x) {
    // from_chars rejects a leading '+', so it is dropped here; a lone "+" becomes empty and fails.
    // The whole text must be consumed and the number finite, so "1e3x" or "inf" fail.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

// to_chars without a precision gives the shortest text that reads back as the same double, so
// FormatSignal output parses back to identical values.
std::string Number(double x) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

double Frac(double x) {
    // The result lies in [0, 1) for negative x too: -0.25 gives 0.75, so times before zero land in
    // the same phase.
    return x - std::floor(x);
}

// Edge width as a fraction of the period.
double EdgeFraction(const SignalSpec& s) {
    // The rise time is converted to periods: 1e-5 s at 1 kHz is 0.01. The cap of half the shorter
    // of the high and low parts keeps the two edges from overlapping; a duty of 25 allows at most
    // 0.125.
    const double rise = s.riseTime > 0 ? s.riseTime * s.frequency : 0.01;
    return std::min(rise, 0.5 * std::min(s.duty, 100 - s.duty) / 100);
}

// -1 .. +1 for a square wave with linear edges centred on u = 0 (rising) and u = duty
// (falling), plus ringing after each edge.
double SquareLevel(const SignalSpec& s, double u) {
    const double d = s.duty / 100;
    const double w = EdgeFraction(s);
    const double h = w / 2;
    double level;
    double sinceEdge; // in periods, from the end of the last edge
    double sign;      // direction of that edge
    // Each edge spans its centre ± h. The rising edge centred on 0 wraps, so its first half is the
    // last h of the period, where the final branch goes from -1 to 0. A sinceEdge of -1 marks a
    // point on an edge, where no ringing is added.
    if (u < h) {
        level = u / h;
        sinceEdge = -1;
        sign = 1;
    } else if (u < d - h) {
        level = 1;
        sinceEdge = u - h;
        sign = 1;
    } else if (u < d + h) {
        level = (d - u) / h;
        sinceEdge = -1;
        sign = -1;
    } else if (u < 1 - h) {
        level = -1;
        sinceEdge = u - (d + h);
        sign = -1;
    } else {
        level = (u - 1) / h;
        sinceEdge = -1;
        sign = 1;
    }
    if (s.overshoot != 0 && sinceEdge >= 0 && w > 0) {
        // Damped ringing that starts at the edge's end with the overshoot's full height.
        const double x = sinceEdge / w;
        // x counts edge widths since the edge ended. The cosine starts at 1, so the first
        // excursion is 2*overshoot/100 in units where peak-to-peak is 2: an overshoot of 10 lifts
        // 1 to 1.2. The ringing repeats every 4 edge widths and shrinks by a factor of e every 3.
        level += sign * 2 * (s.overshoot / 100) * std::exp(-x / 3) * std::cos(kTwoPi * x / 4);
    }
    return level;
}

double TriangleLevel(double u) {
    // Starts at 0 and rises, reaches 1 at u = 0.25 and -1 at 0.75, and returns to 0 at 1, so it
    // rises through the offset at phase zero as the sine does.
    if (u < 0.25) {
        return 4 * u;
    }
    if (u < 0.75) {
        return 2 - 4 * u;
    }
    return 4 * u - 4;
}

} // namespace

bool ParseSignal(std::string_view text, SignalSpec& spec, std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    // Parsing fills a fresh default spec, so keys not given take the struct defaults rather than
    // the values already in spec, and spec is untouched on failure.
    SignalSpec s;
    std::size_t item = 0;
    // The item == 0 term processes the first item even for empty text, which then fails as an
    // unknown shape. A trailing comma leaves the text empty and ends the loop, while an empty item
    // in the middle fails as not KEY=NUMBER.
    while (!text.empty() || item == 0) {
        const std::size_t comma = text.find(',');
        const std::string_view part = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item++ == 0) {
            bool known = false;
            for (const ShapeName& n : kShapes) {
                // Shapes and keys match regardless of case; a key given twice keeps its last
                // value.
                if (ToUpper(part) == ToUpper(n.name)) {
                    s.shape = n.shape;
                    known = true;
                }
            }
            if (!known) {
                return fail("unknown shape '" + std::string(part) + "'");
            }
            continue;
        }
        const std::size_t eq = part.find('=');
        const std::string key = ToUpper(Trim(part.substr(0, eq)));
        double value = 0;
        if (eq == std::string_view::npos || !ParseDouble(Trim(part.substr(eq + 1)), value)) {
            return fail("'" + std::string(part) + "' is not KEY=NUMBER");
        }
        if (key == "FREQ") {
            if (value <= 0 || value > 1e12) {
                return fail("freq must be in (0, 1e12]");
            }
            s.frequency = value;
        } else if (key == "AMP") {
            s.amplitude = value;
        } else if (key == "OFFSET") {
            s.offset = value;
        } else if (key == "PHASE") {
            s.phase = value;
        } else if (key == "DUTY") {
            if (value <= 0 || value >= 100) {
                return fail("duty must be in (0, 100)");
            }
            s.duty = value;
        } else if (key == "RISE") {
            if (value < 0) {
                return fail("rise must not be negative");
            }
            s.riseTime = value;
        } else if (key == "OVERSHOOT") {
            if (value < 0 || value > 100) {
                return fail("overshoot must be in [0, 100]");
            }
            s.overshoot = value;
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    // The amplitude may be negative, so only magnitudes are bounded, once all keys are read.
    if (std::abs(s.amplitude) > 1e6 || std::abs(s.offset) > 1e6) {
        return fail("amp and offset must stay within 1e6 V");
    }
    spec = s;
    return true;
}

std::string FormatSignal(const SignalSpec& s) {
    std::string r;
    for (const ShapeName& n : kShapes) {
        if (n.shape == s.shape) {
            r = n.name;
        }
    }
    r += ",freq=" + Number(s.frequency) + ",amp=" + Number(s.amplitude) +
         ",offset=" + Number(s.offset) + ",phase=" + Number(s.phase);
    // Only square waves use duty, rise and overshoot, so the other shapes leave them out.
    if (s.shape == Waveshape::Square) {
        r += ",duty=" + Number(s.duty) + ",rise=" + Number(s.riseTime) +
             ",overshoot=" + Number(s.overshoot);
    }
    return r;
}

SignalSpec DefaultSignal(int channel) {
    switch (channel) {
    case 1:
        return {};
    case 2:
        // Unnamed fields keep the struct defaults, so channel 2 runs at 1 kHz with a 50% duty. Any
        // channel other than 1 to 3 gets the channel-4 pulse.
        return {.shape = Waveshape::Square, .amplitude = 0.5, .offset = 0.5, .riseTime = 1e-5};
    case 3:
        return {.shape = Waveshape::Triangle, .frequency = 2e3, .amplitude = 0.8};
    default:
        return {.shape = Waveshape::Square,
                .frequency = 5e3,
                .amplitude = 1,
                .offset = 1,
                .duty = 25,
                .riseTime = 2e-6};
    }
}

double SignalValue(const SignalSpec& s, double t) {
    // The phase in degrees adds to the cycle count: a phase of 90 on a sine at t = 0 gives cycles
    // of 0.25 and the value offset + amplitude.
    const double cycles = t * s.frequency + s.phase / 360;
    switch (s.shape) {
    case Waveshape::Sine:
        return s.offset + s.amplitude * std::sin(kTwoPi * Frac(cycles));
    case Waveshape::Square:
        return s.offset + s.amplitude * SquareLevel(s, Frac(cycles));
    case Waveshape::Triangle:
        return s.offset + s.amplitude * TriangleLevel(Frac(cycles));
    case Waveshape::Dc:
        break;
    }
    return s.offset;
}

double SignalMean(const SignalSpec& s) {
    if (s.shape == Waveshape::Square) {
        // The linear edges are symmetric, so the level averages d·1 + (1−d)·(−1) = 2d − 1, with
        // ringing ignored. Channel 4's 25% pulse of amplitude 1 and offset 1 gives 1 − 0.5 = 0.5
        // V.
        return s.offset + s.amplitude * (2 * s.duty / 100 - 1);
    }
    return s.offset;
}

double SignalPeak(const SignalSpec& s) {
    if (s.shape == Waveshape::Dc) {
        return std::abs(s.offset);
    }
    // Levels reach ±1. For a square wave, ringing adds up to 2*overshoot/100 beyond that on the
    // side the edge moved to. The extreme whose sign matches the offset then gives |offset| +
    // |amplitude|·(1 + ring).
    const double ring = s.shape == Waveshape::Square ? 2 * s.overshoot / 100 : 0;
    return std::abs(s.offset) + std::abs(s.amplitude) * (1 + ring);
}

double SignalPeriod(const SignalSpec& s) {
    // A zero amplitude is a flat line, so it reports no period, as DC does.
    return s.shape == Waveshape::Dc || s.amplitude == 0 ? 0 : 1 / s.frequency;
}

bool DigitalBit(int input, double t, double threshold) {
    // The bound keeps t*kCounterClock at or below 2e14, far under 2^52, so the sum below stays an
    // exact integer.
    if (!std::isfinite(t) || std::abs(t) > 1e9) {
        return false;
    }
    // An offset keeps the counter positive for the negative times before the trigger; a
    // sample meant to fall on a tick counts it despite rounding.
    const double ticks = std::floor(t * kCounterClock + 1e-6) + 4503599627370496.0; // 2^52
    const auto count = static_cast<std::uint64_t>(ticks);
    const bool high = ((count >> input) & 1u) != 0;
    // A negative threshold reads every sample as 1, and a threshold of 3.3 V or more reads every
    // sample as 0.
    return (high ? kLogicHigh : 0.0) > threshold;
}

} // namespace qv::sim
