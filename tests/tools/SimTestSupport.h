// Helpers of the simulator tests: a started simulator, the error queue, block replies and
// waveforms decoded with their preamble, and plain reference measurements of a fetched trace.
#pragma once

#include "ScopeSim.h"
#include "SimClient.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sim::test {

// A simulator that is serving by the time the members after it are built.
struct StartedSim {
    explicit StartedSim(SimOptions options = {}) : sim(std::move(options)) { sim.Start(); }
    CScopeSim sim;
};

// Empties the error queue, returning its entries in order.
inline std::vector<std::string> DrainErrors(SimClient& c) {
    std::vector<std::string> errors;
    for (int i = 0; i < 40; ++i) {
        std::string e = c.Query("SYST:ERR?");
        if (e == "0,\"No error\"") {
            break;
        }
        errors.push_back(std::move(e));
    }
    return errors;
}

// Numbers separated by commas or semicolons; NaN for an item that is none.
inline std::vector<double> Numbers(std::string_view csv) {
    std::vector<double> r;
    while (true) {
        const std::size_t comma = csv.find_first_of(",;");
        const std::string_view item = csv.substr(0, comma);
        double x = std::numeric_limits<double>::quiet_NaN();
        const char* b = item.data() + (!item.empty() && item.front() == '+' ? 1 : 0);
        std::from_chars(b, item.data() + item.size(), x);
        r.push_back(x);
        if (comma == std::string_view::npos) {
            return r;
        }
        csv.remove_prefix(comma + 1);
    }
}

inline double Number(const std::string& s) {
    return Numbers(s).front();
}

// The data of one definite-length block reply, its terminator consumed; none when what
// arrives is not such a block.
inline std::optional<std::string> ReadBlock(SimClient& c) {
    const std::string head = c.ReadBytes(2);
    if (head.size() != 2 || head[0] != '#' || head[1] < '1' || head[1] > '9') {
        return std::nullopt;
    }
    const std::string digits = c.ReadBytes(static_cast<std::size_t>(head[1] - '0'));
    std::size_t length = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), length).ec != std::errc()) {
        return std::nullopt;
    }
    std::string data = c.ReadBytes(length);
    if (data.size() != length || c.ReadBytes(1) != "\n") {
        return std::nullopt;
    }
    return data;
}

// The learn string: ":SYST:SET " and a block, as "*LRN?" answers it; empty when malformed.
inline std::string Learn(SimClient& c) {
    if (!c.Send("*LRN?")) {
        return {};
    }
    const std::string prefix = c.ReadBytes(10);
    const std::optional<std::string> data = ReadBlock(c);
    if (prefix != ":SYST:SET " || !data) {
        return {};
    }
    const std::string length = std::to_string(data->size());
    return prefix + "#" + std::to_string(length.size()) + length + *data;
}

// A fetched waveform: values in volts (NaN for invalid samples) at x0 + i * dx.
struct Trace {
    std::vector<double> v;
    double x0 = 0;
    double dx = 0;
    double yinc = 0;
    std::string raw; // the block's data as sent
    std::vector<double> preamble;
    double T(std::size_t i) const { return x0 + static_cast<double>(i) * dx; }
};

// Reads the preamble and the data of the current source in the current format and decodes
// the block: WORD codes are signed 16 bits in the byte order of WAV:BYT, 31232 invalid; BYTE
// codes unsigned, 0 invalid; ASC values in volts.
inline Trace Fetch(SimClient& c) {
    Trace t;
    t.preamble = Numbers(c.Query(":WAV:PRE?"));
    const std::string order = c.Query(":WAV:BYT?");
    if (t.preamble.size() != 10 || !c.Send(":WAV:DATA?")) {
        return t;
    }
    const int format = static_cast<int>(t.preamble[0]);
    t.dx = t.preamble[4];
    t.x0 = t.preamble[5];
    t.yinc = t.preamble[7];
    const double yor = t.preamble[8];
    const double yref = t.preamble[9];
    std::optional<std::string> data = ReadBlock(c);
    if (!data) {
        return t;
    }
    t.raw = *data;
    const auto* b = reinterpret_cast<const unsigned char*>(t.raw.data());
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (format == 1) {
        for (std::size_t i = 0; i + 1 < t.raw.size(); i += 2) {
            const unsigned hi = order == "LSBF" ? b[i + 1] : b[i];
            const unsigned lo = order == "LSBF" ? b[i] : b[i + 1];
            const auto code = static_cast<std::int16_t>(static_cast<std::uint16_t>(hi << 8 | lo));
            t.v.push_back(code == 31232 ? kNaN : (code - yref) * t.yinc + yor);
        }
    } else if (format == 0) {
        for (std::size_t i = 0; i < t.raw.size(); ++i) {
            t.v.push_back(b[i] == 0 ? kNaN : (b[i] - yref) * t.yinc + yor);
        }
    } else {
        t.v = Numbers(t.raw);
        for (double& x : t.v) {
            x = x > 1e37 ? kNaN : x;
        }
    }
    return t;
}

// Plain reference measurements of a trace, written apart from the simulator's.
namespace ref {

inline double Max(const Trace& t) {
    return *std::max_element(t.v.begin(), t.v.end());
}
inline double Min(const Trace& t) {
    return *std::min_element(t.v.begin(), t.v.end());
}
inline double Mean(const Trace& t, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, t.v.size());
    return std::accumulate(t.v.begin() + static_cast<std::ptrdiff_t>(from),
                           t.v.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
           static_cast<double>(to - from);
}
inline double Rms(const Trace& t) {
    double sq = 0;
    for (double x : t.v) {
        sq += x * x;
    }
    return std::sqrt(sq / static_cast<double>(t.v.size()));
}

// Times where the trace crosses `level` upwards (or downwards), interpolated, counting a
// crossing only once the trace has been `band` beyond the level on the other side.
inline std::vector<double> Crossings(const Trace& t, double level, bool rising, double band = 0) {
    std::vector<double> r;
    bool armed = false;
    for (std::size_t i = 0; i + 1 < t.v.size(); ++i) {
        const double a = rising ? t.v[i] : -t.v[i];
        const double b = rising ? t.v[i + 1] : -t.v[i + 1];
        const double l = rising ? level : -level;
        armed = armed || a <= l - band;
        if (armed && a < l && b >= l) {
            r.push_back(t.T(i) + (l - a) / (b - a) * t.dx);
            armed = false;
        }
    }
    return r;
}

inline double Period(const Trace& t) {
    const double mid = (Max(t) + Min(t)) / 2;
    const std::vector<double> c = Crossings(t, mid, true, (Max(t) - Min(t)) / 10);
    return c.size() < 2 ? std::nan("") : (c.back() - c.front()) / static_cast<double>(c.size() - 1);
}

} // namespace ref

} // namespace qv::sim::test
