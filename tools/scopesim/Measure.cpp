// Measurements, computed from the record a WORD transfer of the source would give.
//
// Levels: top and base are the most common values of the upper and lower half of the record
// (a histogram of 256 bins) when that value holds at least a tenth of the samples, else the
// maximum and minimum (so a sine's top is its peak). The thresholds of MEAS:DEF THR (standard:
// 90/50/10 percent of base..top) give the edges: a rising edge goes from at or below the lower
// threshold to at or above the upper one; its time is where it crosses the middle threshold.
// Times are relative to the trigger. What cannot be measured answers 9.99999E+37.
#include "ScpiEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace qv::sim {

namespace {

// Each time is absolute (record start plus a fractional sample index times xinc). A field is NaN
// when Crossing finds no crossing of that level within the edge's span, and reply() answers such a
// value as not measured.
struct Edge {
    bool rising;
    double lower;  // where it crosses the lower threshold
    double middle; // ... the middle threshold
    double upper;  // ... the upper threshold
};

// minAt and maxAt are sample indices; lower, middle and upper are threshold levels in the record's
// units; edges are kept in record order and alternate between rising and falling.
struct Analysis {
    double min = 0;
    double max = 0;
    std::size_t minAt = 0;
    std::size_t maxAt = 0;
    double top = 0;
    double base = 0;
    double lower = 0;
    double middle = 0;
    double upper = 0;
    std::vector<Edge> edges;
};

// The defaults are the standard 90/50/10 percent. With `absolute` set, the three values are levels
// in the record's units instead of percentages of base to top.
struct Thresholds {
    bool absolute = false;
    double upper = 90;
    double middle = 50;
    double lower = 10;
};

constexpr double kNotMeasured = CScpiEngine::kNotMeasured;

// Each item goes through NormalizeKeywordParam, so the comparisons below against short keywords
// such as "PERC" or "RIS" see one form.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> items;
    for (std::string_view p : SplitParams(text)) {
        items.push_back(NormalizeKeywordParam(p));
    }
    return items;
}

// t[0] (the THR keyword) is not checked. Anything but PERC or ABS followed by three numbers,
// including "STAN,ALL", keeps the default 90/50/10 percent.
Thresholds ParseThresholds(std::string_view definition) {
    // "THR,STAN,ALL", "THR,PERC,90,50,10" or "THR,ABS,2.5,1.5,0.5"
    const std::vector<std::string> t = Split(definition);
    Thresholds th;
    double h = 0;
    double m = 0;
    double l = 0;
    if (t.size() >= 5 && (t[1] == "PERC" || t[1] == "ABS") && ParseNumber(t[2], h) &&
        ParseNumber(t[3], m) && ParseNumber(t[4], l)) {
        th = {t[1] == "ABS", h, m, l};
    }
    return th;
}

// Where values cross `level` in [from, to], going up or down; -1 when they do not.
double Crossing(const std::vector<double>& v, std::size_t from, std::size_t to, double level,
                bool rising, double start, double xinc) {
    // The pairs (k, k+1) run from `from` up to (to-1, to). Requiring b strictly past a rules out
    // flat pairs, so the division below never divides by zero. Example: a=0.2, b=0.8, level 0.5,
    // k=10 gives start + 10.5 * xinc.
    for (std::size_t k = from; k < to && k + 1 < v.size(); ++k) {
        const double a = v[k];
        const double b = v[k + 1];
        const bool crosses =
            rising ? (a <= level && b >= level && b > a) : (a >= level && b <= level && b < a);
        if (crosses) {
            return start + (static_cast<double>(k) + (level - a) / (b - a)) * xinc;
        }
    }
    return std::nan("");
}

Analysis Analyse(const std::vector<double>& v, bool digital, const Thresholds& th, double start,
                 double xinc) {
    Analysis a;
    if (v.empty()) {
        return a;
    }
    // min_element and max_element both return the first of equal values, so XMAX and XMIN report
    // the earliest extreme.
    const auto lo = std::min_element(v.begin(), v.end()); // the first of equal ones
    const auto hi = std::max_element(v.begin(), v.end());
    a.min = *lo;
    a.max = *hi;
    a.minAt = static_cast<std::size_t>(lo - v.begin());
    a.maxAt = static_cast<std::size_t>(hi - v.begin());
    // Digital records have fixed levels, so the thresholds are percentages of 0..1.
    if (digital) {
        a.top = 1;
        a.base = 0;
    } else if (a.max > a.min) {
        constexpr int kBins = 256;
        std::array<std::size_t, kBins> count{};
        std::array<double, kBins> sum{};
        const double width = (a.max - a.min) / kBins;
        for (double x : v) {
            // With width = range / 256, x == max would index bin 256; the clamp puts it into bin
            // 255.
            const int b = std::min(kBins - 1, static_cast<int>((x - a.min) / width));
            ++count[static_cast<std::size_t>(b)];
            sum[static_cast<std::size_t>(b)] += x;
        }
        // Finds the fullest bin in [from, to), with ties going to the lowest index, and answers
        // the mean of the samples in it. This holds only if that bin has at least a tenth of all
        // samples (100 of 1000), else the fallback is used. A pure sine spreads too thinly, so its
        // top is its peak.
        auto mode = [&](std::size_t from, std::size_t to, double fallback) {
            std::size_t best = from;
            for (std::size_t b = from; b < to; ++b) {
                if (count[b] > count[best]) {
                    best = b;
                }
            }
            return count[best] * 10 >= v.size() ? sum[best] / static_cast<double>(count[best])
                                                : fallback;
        };
        a.top = mode(kBins / 2, kBins, a.max);
        a.base = mode(0, kBins / 2, a.min);
    } else {
        // A flat record gives amp 0 and equal thresholds, so the check below finds no edges.
        a.top = a.base = a.max;
    }
    // Absolute levels make no sense for a 0/1 digital record, which therefore falls back to the
    // standard percentages.
    if (th.absolute && !digital) {
        a.upper = th.upper;
        a.middle = th.middle;
        a.lower = th.lower;
    } else {
        // Example: base 0, top 2 and standard percentages give upper 1.8, middle 1.0 and lower
        // 0.2.
        const Thresholds p = th.absolute ? Thresholds{} : th;
        const double amp = a.top - a.base;
        a.upper = a.base + amp * p.upper / 100;
        a.middle = a.base + amp * p.middle / 100;
        a.lower = a.base + amp * p.lower / 100;
    }
    if (!(a.upper > a.lower)) {
        return a; // no edges without a band between the thresholds
    }
    // Hysteresis: only a passage from at or below `lower` to at or above `upper` (or back) is an
    // edge; samples inside the band change nothing, and the first threshold reached only sets the
    // state. Example: v = 0,0,1,2,2 with lower 0.2 and upper 1.8 gives one rising edge at i=3,
    // searched from last=1. Its crossings are at 1.2, 2.0 and 2.8 samples for lower, middle and
    // upper.
    enum { Unknown, Low, High } state = Unknown;
    std::size_t last = 0; // last sample at or beyond the threshold of the present state
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] <= a.lower) {
            if (state == High) {
                a.edges.push_back({false, Crossing(v, last, i, a.lower, false, start, xinc),
                                   Crossing(v, last, i, a.middle, false, start, xinc),
                                   Crossing(v, last, i, a.upper, false, start, xinc)});
            }
            state = Low;
            last = i;
        } else if (v[i] >= a.upper) {
            if (state == Low) {
                a.edges.push_back({true, Crossing(v, last, i, a.lower, true, start, xinc),
                                   Crossing(v, last, i, a.middle, true, start, xinc),
                                   Crossing(v, last, i, a.upper, true, start, xinc)});
            }
            state = High;
            last = i;
        }
    }
    return a;
}

// The n-th (1-based) edge of a direction.
// The count of an occurrence given as a number of either sign; a count beyond any record's
// points stays within the integer's range.
long long OccurrenceCount(double n) {
    return static_cast<long long>(std::min(std::fabs(std::round(n)), 1e15));
}

// n counts down on each edge of the wanted direction. A count of 0 or less never reaches zero on
// decrement, so it yields null.
const Edge* NthEdge(const Analysis& a, bool rising, long long n) {
    for (const Edge& e : a.edges) {
        if (e.rising == rising && --n == 0) {
            return &e;
        }
    }
    return nullptr;
}

// Rising edges are preferred and falling ones are the fallback. The period is the mean spacing of
// the middle crossings: at 1, 3 and 5 µs it is (5 - 1) / 2 = 2 µs. lastMid is written whenever
// firstMid is non-null, so a caller passes both or neither.
double Period(const Analysis& a, double* firstMid = nullptr, double* lastMid = nullptr) {
    for (bool rising : {true, false}) {
        std::vector<double> t;
        for (const Edge& e : a.edges) {
            if (e.rising == rising) {
                t.push_back(e.middle);
            }
        }
        if (t.size() >= 2) {
            if (firstMid != nullptr) {
                *firstMid = t.front();
                *lastMid = t.back();
            }
            return (t.back() - t.front()) / static_cast<double>(t.size() - 1);
        }
    }
    return kNotMeasured;
}

// A positive width runs from a rising edge's middle crossing to the following falling one; a
// negative width runs the other way. The first such pair in the record is used.
double Width(const Analysis& a, bool positive) {
    for (std::size_t i = 0; i + 1 < a.edges.size(); ++i) {
        if (a.edges[i].rising == positive && a.edges[i + 1].rising != positive) {
            return a.edges[i + 1].middle - a.edges[i].middle;
        }
    }
    return kNotMeasured;
}

// Mean and RMS over the record or over whole cycles.
double Average(const std::vector<double>& v, const Analysis& a, bool cycles, double start,
               double xinc, bool rms, bool acOnly) {
    std::size_t from = 0;
    std::size_t to = v.size();
    if (cycles) {
        double first = 0;
        double last = 0;
        if (Period(a, &first, &last) == kNotMeasured) {
            return kNotMeasured;
        }
        from = static_cast<std::size_t>(std::ceil((first - start) / xinc));
        to = std::min(v.size(), static_cast<std::size_t>(std::ceil((last - start) / xinc)));
    }
    if (to <= from) {
        return kNotMeasured;
    }
    // n is positive here, because `to <= from` has already returned.
    const double n = static_cast<double>(to - from);
    const double mean = std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from),
                                        v.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
                        n;
    if (!rms) {
        return mean;
    }
    double sq = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double d = acOnly ? v[i] - mean : v[i];
        sq += d * d;
    }
    return std::sqrt(sq / n);
}

bool IsOneOf(std::string_view s, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

} // namespace

// The header is expected to be "MEAS:<name>"; substr(5) throws std::out_of_range on a shorter one.
CScpiEngine::Answer CScpiEngine::Measurement(const Target& t, const Params& params) {
    const std::string name = t.header.substr(5); // after "MEAS:"
    // Parameters that name sources choose them; the others are the measurement's own.
    std::vector<std::string> sources;
    std::vector<std::string> options;
    for (std::string_view p : params) {
        std::string k = NormalizeKeywordParam(p);
        if (ValidSource("CHAN|DIG", k)) {
            sources.push_back(std::move(k));
        } else {
            options.push_back(std::move(k));
        }
    }
    // More than two sources is -108; any parameter that is not a valid CHAN or DIG source counts
    // as an option.
    if (sources.size() > 2) {
        return {{}, -108};
    }
    if (!options.empty() && !IsOneOf(name, {"VAV", "VRMS", "VTIM", "TVOL", "TEDG", "TDDG"})) {
        return {{}, -224}; // neither a source nor anything this measurement takes
    }
    // Sources given with the query override the MEAS:SOUR setting. A missing first or second
    // source falls back to CHAN1.
    const std::vector<std::string> pair = Split(Setting("MEAS:SOUR"));
    const std::string first = !sources.empty() ? sources[0] : pair.empty() ? "CHAN1" : pair[0];
    const std::string second = sources.size() > 1 ? sources[1]
                               : pair.size() > 1  ? pair[1]
                                                  : std::string("CHAN1");

    const Thresholds th = ParseThresholds(Setting("MEAS:DEF? THR"));
    const MeasureRecord rec = Measured(ParseSource(first));
    const Analysis a = Analyse(rec.values, rec.digital, th, rec.start, rec.xinc);
    auto reply = [](double x) {
        return Answer{ReplyPart{std::isfinite(x) ? FormatValue(x) : FormatValue(kNotMeasured)}};
    };
    auto option = [&](std::size_t i) -> std::string_view {
        return i < options.size() ? std::string_view(options[i]) : std::string_view();
    };
    // Digital sources answer only these timing measurements; level measurements of a 0/1 record
    // answer not measured.
    const bool timing =
        IsOneOf(name, {"FREQ", "PER", "NWID", "PWID", "DUTY", "TEDG", "TDDG", "DEL", "PHAS", "PHS",
                       "RIS", "FALL", "TVOL", "XMAX", "TMAX", "XMIN", "TMIN"});
    if (!rec.valid || rec.values.empty() || (rec.digital && !timing)) {
        return reply(kNotMeasured);
    }
    const bool clipped = rec.clippedLow || rec.clippedHigh;
    const double amp = a.top - a.base;
    const double t0 = rec.start;
    const double dt = rec.xinc;

    // VMAX fails only on top clipping and VMIN only on bottom clipping; the level measurements
    // below fail on either.
    if (name == "VMAX") {
        return reply(rec.clippedHigh ? kNotMeasured : a.max);
    }
    if (name == "VMIN") {
        return reply(rec.clippedLow ? kNotMeasured : a.min);
    }
    // The time of the first extreme sample itself, without interpolation.
    if (name == "XMAX" || name == "TMAX") {
        return reply(t0 + static_cast<double>(a.maxAt) * dt);
    }
    if (name == "XMIN" || name == "TMIN") {
        return reply(t0 + static_cast<double>(a.minAt) * dt);
    }
    if (IsOneOf(name,
                {"VPP", "VUPP", "VLOW", "VAMP", "AMPL", "VMID", "VAV", "VRMS", "OVER", "PRES"}) &&
        clipped) {
        return reply(kNotMeasured);
    }
    if (name == "VPP") {
        return reply(a.max - a.min);
    }
    if (name == "VUPP") {
        return reply(a.top);
    }
    if (name == "VLOW") {
        return reply(a.base);
    }
    if (name == "VAMP" || name == "AMPL") {
        return reply(amp);
    }
    if (name == "VMID") {
        return reply(a.middle);
    }
    // Both are percentages of the amplitude: with top 1, base 0 and max 1.1, OVER is 10.
    if (name == "OVER" || name == "PRES") {
        if (!(amp > 0)) {
            return reply(kNotMeasured);
        }
        return reply(100 * (name == "OVER" ? a.max - a.top : a.base - a.min) / amp);
    }
    // For example, "CYCL,AC" with VRMS gives the AC RMS over whole cycles. VAV takes only the
    // interval, since a coupling would change nothing for a mean.
    if (name == "VAV" || name == "VRMS") {
        // [DISP|CYCL][,AC|DC]
        const std::string_view interval = option(0);
        const std::string_view coupling = option(1);
        if (options.size() > 2 || !IsOneOf(interval, {"", "DISP", "CYCL"}) ||
            !IsOneOf(coupling, {"", "AC", "DC"}) || (name == "VAV" && !coupling.empty())) {
            return {{}, -224};
        }
        return reply(
            Average(rec.values, a, interval == "CYCL", t0, dt, name == "VRMS", coupling == "AC"));
    }
    // x is a fractional sample index. Example: t0 = -1 µs, dt = 10 ns and when = 0 give x = 100,
    // which answers v[100]. The value is interpolated linearly between neighbours; at x == size-1,
    // `next` is the same sample.
    if (name == "VTIM") {
        double when = 0;
        if (options.size() != 1 || !ParseNumber(options[0], when)) {
            return {{}, options.empty() ? -109 : -224};
        }
        const double x = (when - t0) / dt;
        if (x < 0 || x > static_cast<double>(rec.values.size() - 1) || clipped) {
            return reply(kNotMeasured);
        }
        const auto k = std::min(static_cast<std::size_t>(x), rec.values.size() - 1);
        const double next = k + 1 < rec.values.size() ? rec.values[k + 1] : rec.values[k];
        return reply(rec.values[k] + (next - rec.values[k]) * (x - static_cast<double>(k)));
    }
    if (name == "PER" || name == "FREQ") {
        const double p = Period(a);
        return reply(p == kNotMeasured || !(p > 0) ? kNotMeasured : name == "PER" ? p : 1 / p);
    }
    if (name == "PWID" || name == "NWID") {
        return reply(Width(a, name == "PWID"));
    }
    // Width of the first positive pulse over the mean period, as a percentage.
    if (name == "DUTY") {
        const double p = Period(a);
        const double w = Width(a, true);
        return reply(p == kNotMeasured || w == kNotMeasured ? kNotMeasured : 100 * w / p);
    }
    // Both answer a positive time: RIS from the lower to the upper crossing of the first rising
    // edge, FALL from the upper to the lower crossing of the first falling edge.
    if (name == "RIS" || name == "FALL") {
        const Edge* e = NthEdge(a, name == "RIS", 1);
        return reply(e == nullptr    ? kNotMeasured
                     : name == "RIS" ? e->upper - e->lower
                                     : e->lower - e->upper);
    }
    // One option is the occurrence, with the level MIDD; two options are level and occurrence. For
    // example, "UPP,-2" answers the upper crossing of the second falling edge. A fractional
    // occurrence is rounded.
    if (name == "TEDG" || name == "TDDG") {
        // [UPP|MIDD|LOW,]occurrence: positive counts rising edges, negative falling ones.
        const std::string_view level = options.size() == 2 ? option(0) : "MIDD";
        double n = 0;
        if (options.empty() || options.size() > 2 || !ParseNumber(options.back(), n) || n == 0 ||
            !IsOneOf(level, {"UPP", "MIDD", "LOW"})) {
            return {{}, options.empty() ? -109 : -224};
        }
        const Edge* e = NthEdge(a, n > 0, OccurrenceCount(n));
        if (e == nullptr) {
            return reply(kNotMeasured);
        }
        return reply(level == "UPP" ? e->upper : level == "LOW" ? e->lower : e->middle);
    }
    // Unlike the edges, these crossings use no hysteresis. The strict comparison on v[k] means a
    // sample sitting on the level does not start a second crossing, and it guarantees v[k+1] !=
    // v[k] in the interpolation.
    if (name == "TVOL") {
        // value[,occurrence]: the occurrence-th crossing of the value, negative for falling.
        double level = 0;
        double n = 1;
        if (options.empty() || options.size() > 2 || !ParseNumber(options[0], level) ||
            (options.size() == 2 && !ParseNumber(options[1], n)) || n == 0) {
            return {{}, options.empty() ? -109 : -224};
        }
        long long left = OccurrenceCount(n);
        const std::vector<double>& v = rec.values;
        for (std::size_t k = 0; k + 1 < v.size(); ++k) {
            const bool crosses =
                n > 0 ? (v[k] < level && v[k + 1] >= level) : (v[k] > level && v[k + 1] <= level);
            if (crosses && --left == 0) {
                return reply(t0 +
                             (static_cast<double>(k) + (level - v[k]) / (v[k + 1] - v[k])) * dt);
            }
        }
        return reply(kNotMeasured);
    }
    // Two sources: the first and second measurement source.
    const MeasureRecord rec2 = Measured(ParseSource(second));
    const Analysis b = Analyse(rec2.values, rec2.digital, th, rec2.start, rec2.xinc);
    if (!rec2.valid) {
        return reply(kNotMeasured);
    }
    // Uses the first source's period and the first rising edge of each source. With p = 1 ms, a
    // difference of 0.25 ms gives 90 and one of 0.75 ms gives 270, which folds to -90. fmod keeps
    // the sign of the difference, so the result lies in (-180, 180].
    if (name == "PHAS" || name == "PHS") {
        const double p = Period(a);
        const Edge* e1 = NthEdge(a, true, 1);
        const Edge* e2 = NthEdge(b, true, 1);
        if (p == kNotMeasured || e1 == nullptr || e2 == nullptr) {
            return reply(kNotMeasured);
        }
        double phase = std::fmod(360 * (e2->middle - e1->middle) / p, 360.0);
        if (phase > 180) {
            phase -= 360;
        } else if (phase <= -180) {
            phase += 360;
        }
        return reply(phase);
    }
    // d[1] to d[3] are slope, occurrence and level for the first source; d[4] to d[6] are the same
    // for the second. The answer is the second edge's time minus the first's.
    if (name == "DEL") {
        // MEAS:DEF DELT: slope, occurrence and threshold of an edge of each source.
        const std::vector<std::string> d = Split(Setting("MEAS:DEF? DELT"));
        if (d.size() < 7) {
            return reply(kNotMeasured);
        }
        auto edgeTime = [](const Analysis& x, const std::string& slope, const std::string& occ,
                           const std::string& level) {
            // An unparsable occurrence stays 1. A missing edge gives NaN, which makes the
            // difference NaN and reply() answers not measured.
            double n = 1;
            ParseNumber(occ, n);
            const Edge* e = NthEdge(x, slope == "RIS", std::llround(n));
            if (e == nullptr) {
                return std::nan("");
            }
            return level == "UPP" ? e->upper : level == "LOW" ? e->lower : e->middle;
        };
        return reply(edgeTime(b, d[4], d[5], d[6]) - edgeTime(a, d[1], d[2], d[3]));
    }
    return reply(kNotMeasured);
}

// Accepts one or two CHAN or DIG sources and stores both. A single source keeps the present second
// one, or CHAN2 when there is none: "CHAN3" with a setting of "CHAN1,CHAN4" becomes "CHAN3,CHAN4".
int CScpiEngine::CheckMeasureSources(std::string& value) const {
    const std::vector<std::string> items = Split(value);
    if (items.empty()) {
        return -109;
    }
    if (items.size() > 2) {
        return -108;
    }
    for (const std::string& s : items) {
        if (!ValidSource("CHAN|DIG", s)) {
            return -224;
        }
    }
    const std::vector<std::string> now = Split(Setting("MEAS:SOUR"));
    const std::string second = items.size() > 1 ? items[1] : now.size() > 1 ? now[1] : "CHAN2";
    value = items[0] + "," + second;
    return 0;
}

// Validates and normalises MEAS:DEF. THR takes STAN (optionally followed by ALL) or PERC or ABS
// with three numbers ordered high >= middle >= low. PERC values must lie within 0..100 and ABS
// values within ±1e6, so "PERC,80,50,20" passes and "PERC,20,50,80" is -222.
int CScpiEngine::CheckMeasureDefinition(const Target& t, std::string& value) const {
    const std::vector<std::string> v = Split(value);
    if (t.key.empty() || v.empty()) {
        return -109;
    }
    if (t.key == "THR") {
        if (v[0] == "STAN") {
            if (v.size() > 2 || (v.size() == 2 && v[1] != "ALL")) {
                return -108;
            }
            value = "STAN,ALL";
            return 0;
        }
        if (v[0] != "PERC" && v[0] != "ABS") {
            return -224;
        }
        if (v.size() != 4) {
            return v.size() < 4 ? -109 : -108;
        }
        double h = 0;
        double m = 0;
        double l = 0;
        if (!ParseNumber(v[1], h) || !ParseNumber(v[2], m) || !ParseNumber(v[3], l)) {
            return -104;
        }
        const double limit = v[0] == "PERC" ? 100 : 1e6;
        if (!(l <= m && m <= h) || h > limit || l < (v[0] == "PERC" ? 0 : -limit)) {
            return -222;
        }
        value = v[0] + "," + FormatNumber(h) + "," + FormatNumber(m) + "," + FormatNumber(l);
        return 0;
    }
    // Four items are two slope and occurrence pairs with level MIDD; six items add a level to
    // each, so `step` is 2 or 3. Example: "RIS,1,FALL,2" is stored as "RIS,1,MIDD,FALL,2,MIDD".
    // Occurrences must be whole numbers from 1 to 1000.
    if (t.key == "DELT") {
        // slope,occurrence[,threshold],slope,occurrence[,threshold]
        if (v.size() != 4 && v.size() != 6) {
            return v.size() < 4 ? -109 : -108;
        }
        const std::size_t step = v.size() / 2;
        std::string out;
        for (std::size_t e = 0; e < 2; ++e) {
            const std::string& slope = v[e * step];
            const std::string level = step == 3 ? v[e * step + 2] : "MIDD";
            double n = 0;
            if (!IsOneOf(slope, {"RIS", "FALL"}) || !IsOneOf(level, {"UPP", "MIDD", "LOW"})) {
                return -224;
            }
            if (!ParseNumber(v[e * step + 1], n) || n != std::floor(n)) {
                return -104;
            }
            if (n < 1 || n > 1000) {
                return -222;
            }
            out += (e == 0 ? "" : ",") + slope + "," + FormatInteger(std::llround(n)) + "," + level;
        }
        value = out;
        return 0;
    }
    return -224;
}

} // namespace qv::sim
