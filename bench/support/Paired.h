// Paired rounds. On a loaded machine two benchmarks run seconds apart see different loads. Each
// iteration of a paired case makes one plain and one driver transfer back to back (their order
// alternating) and times each; the counters give the median of each and the median of the
// per-pair ratios (speed_ratio = plain/driver: 1 is as fast as the plain client; time_ratio =
// driver/plain).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace qv::bench {

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// plain() and driver() make one transfer each and answer whether its result was right; the
// time of driver() excludes what `after` does (freeing a new array).
template <class Plain, class Driver, class After>
void Paired(benchmark::State& state, bool timeRatio, Plain plain, Driver driver, After after) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> plainUs, driverUs, ratios;
    bool driverFirst = false;
    for (auto _ : state) {
        double p = 0, d = 0;
        bool ok = true;
        for (int i = 0; i < 2; ++i) {
            const bool runDriver = (i == 0) == driverFirst;
            const Clock::time_point start = Clock::now();
            ok = (runDriver ? driver() : plain()) && ok;
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            (runDriver ? d : p) = us;
            if (runDriver)
                after();
        }
        driverFirst = !driverFirst;
        if (!ok) {
            state.SkipWithError("bad reply");
            break;
        }
        plainUs.push_back(p);
        driverUs.push_back(d);
        ratios.push_back(timeRatio ? d / p : p / d);
    }
    state.counters["plain_us"] = Median(plainUs);
    state.counters["driver_us"] = Median(driverUs);
    state.counters[timeRatio ? "time_ratio" : "speed_ratio"] = Median(ratios);
}

inline void Nothing() {}

} // namespace qv::bench
