// Paired rounds. On a loaded machine two benchmarks run seconds apart see different loads. Each
// iteration of a paired case makes one plain and one driver transfer back to back (their order
// alternating) and times each; the counters give the median of each and the median of the
// per-pair ratios (speed_ratio = plain/driver: 1 is as fast as the plain client; time_ratio =
// driver/plain). Every round's results are checked, so a figure is only ever one of right
// transfers. The paired cases register with ->Apply(Rounds) (support/Rounds.h), so that the test
// script runs each for a few rounds as a check of their results.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "support/Failures.h"
#include "support/Rounds.h"

namespace qv::bench {

// The description of the thread's error information: why a driver call failed.
inline std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "no error information";
    CComBSTR text;
    if (FAILED(info->GetDescription(&text)))
        return "no description";
    return text.ToUtf8();
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// plain() and driver() make one transfer each and answer whether it succeeded (a driver call
// that failed leaves its error in *failure when the lambda sets it); check() then looks at the
// content of both results, untimed, and answers what is wrong ("" when both are right), before
// after() frees what the round made. A failed transfer or a wrong result in any round fails the
// benchmark with its reason instead of yielding a figure.
template <class Plain, class Driver, class Check, class After>
void Paired(benchmark::State& state, bool timeRatio, Plain plain, Driver driver, Check check,
            After after, const std::string* failure = nullptr) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> plainUs, driverUs, ratios;
    bool driverFirst = false;
    for (auto _ : state) {
        double p = 0, d = 0;
        bool plainOk = false, driverOk = false;
        for (int i = 0; i < 2; ++i) {
            const bool runDriver = (i == 0) == driverFirst;
            const Clock::time_point start = Clock::now();
            (runDriver ? driverOk : plainOk) = runDriver ? driver() : plain();
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            (runDriver ? d : p) = us;
        }
        driverFirst = !driverFirst;
        std::string wrong;
        if (!plainOk)
            wrong = "the plain transfer failed";
        else if (!driverOk)
            wrong = "the driver's call failed" +
                    (failure && !failure->empty() ? ": " + *failure : std::string());
        else
            wrong = check();
        after();
        if (!wrong.empty()) {
            Fail(state, wrong.c_str());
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
