// Measurements computed from a waveform as a client holds it (values, x origin, x increment),
// independently of the instrument: what a test compares the instrument's own measurements with.
// Levels follow the usual oscilloscope definitions: top and base are the most common values of
// the upper and lower half (for a two-level signal), thresholds lie at 10/50/90 percent of
// base..top, an edge crosses from one outer threshold to the other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <vector>

namespace qv::testing::ref {

struct Waveform {
    std::vector<double> v;
    double x0 = 0;
    double dx = 0;
    double T(double i) const { return x0 + i * dx; }
};

inline double Max(const Waveform& w) {
    return *std::max_element(w.v.begin(), w.v.end());
}
inline double Min(const Waveform& w) {
    return *std::min_element(w.v.begin(), w.v.end());
}
inline double Mean(const Waveform& w, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, w.v.size());
    return std::accumulate(w.v.begin() + static_cast<std::ptrdiff_t>(from),
                           w.v.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
           static_cast<double>(to - from);
}
inline double Rms(const Waveform& w, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, w.v.size());
    double sq = 0;
    for (std::size_t i = from; i < to; ++i)
        sq += w.v[i] * w.v[i];
    return std::sqrt(sq / static_cast<double>(to - from));
}
inline std::size_t ArgMax(const Waveform& w) {
    return static_cast<std::size_t>(std::max_element(w.v.begin(), w.v.end()) - w.v.begin());
}

// The median of the samples above (or below) the middle of the range.
inline double Level(const Waveform& w, bool upper) {
    const double mid = (Max(w) + Min(w)) / 2;
    std::vector<double> half;
    for (double x : w.v)
        if ((x > mid) == upper)
            half.push_back(x);
    std::nth_element(half.begin(), half.begin() + static_cast<std::ptrdiff_t>(half.size() / 2),
                     half.end());
    return half[half.size() / 2];
}

// Times where the waveform crosses `level` upwards (or downwards), interpolated; a crossing
// counts once the waveform has been `band` beyond the level on the other side.
inline std::vector<double> Crossings(const Waveform& w, double level, bool rising,
                                     double band = 0) {
    std::vector<double> r;
    bool armed = false;
    for (std::size_t i = 0; i + 1 < w.v.size(); ++i) {
        const double a = rising ? w.v[i] : -w.v[i];
        const double b = rising ? w.v[i + 1] : -w.v[i + 1];
        const double l = rising ? level : -level;
        armed = armed || a <= l - band;
        if (armed && a < l && b >= l) {
            r.push_back(w.T(static_cast<double>(i) + (l - a) / (b - a)));
            armed = false;
        }
    }
    return r;
}

// Edges between the 10 % and 90 % thresholds of base..top.
struct Levels {
    double top, base, low, mid, high;
};
inline Levels LevelsOf(const Waveform& w, bool twoLevel) {
    const double top = twoLevel ? Level(w, true) : Max(w);
    const double base = twoLevel ? Level(w, false) : Min(w);
    const double amp = top - base;
    return {top, base, base + 0.1 * amp, base + 0.5 * amp, base + 0.9 * amp};
}

inline double Period(const Waveform& w, const Levels& l) {
    const std::vector<double> c = Crossings(w, l.mid, true, l.mid - l.low);
    return c.size() < 2 ? std::nan("") : (c.back() - c.front()) / static_cast<double>(c.size() - 1);
}

// The first rising (falling) edge's 10-90 % time.
inline double EdgeTime(const Waveform& w, const Levels& l, bool rising) {
    const std::vector<double> low = Crossings(w, l.low, rising);
    const std::vector<double> high = Crossings(w, l.high, rising);
    if (low.empty() || high.empty())
        return std::nan("");
    if (rising) {
        const auto after =
            std::find_if(high.begin(), high.end(), [&](double t) { return t > low.front(); });
        return after == high.end() ? std::nan("") : *after - low.front();
    }
    const auto after =
        std::find_if(low.begin(), low.end(), [&](double t) { return t > high.front(); });
    return after == low.end() ? std::nan("") : *after - high.front();
}

// The first positive (negative) pulse's width at the middle threshold.
inline double Width(const Waveform& w, const Levels& l, bool positive) {
    const std::vector<double> start = Crossings(w, l.mid, positive, l.mid - l.low);
    const std::vector<double> end = Crossings(w, l.mid, !positive, l.mid - l.low);
    for (double s : start)
        for (double e : end)
            if (e > s)
                return e - s;
    return std::nan("");
}

// The value at time t, interpolated between the neighbouring samples.
inline double ValueAt(const Waveform& w, double t) {
    const double x = (t - w.x0) / w.dx;
    const auto k = static_cast<std::size_t>(x);
    if (x < 0 || k + 1 >= w.v.size())
        return std::nan("");
    return w.v[k] + (w.v[k + 1] - w.v[k]) * (x - static_cast<double>(k));
}

} // namespace qv::testing::ref
