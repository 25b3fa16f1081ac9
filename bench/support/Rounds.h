// The number of rounds of a case, from the environment: QV_BENCH_ROUNDS=n makes every case
// registered with ->Apply(Rounds) run exactly n rounds (iterations), once. That makes the
// run a check of the cases' results in bounded time, as the test script makes it, rather than a
// timing.
#pragma once

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv::bench {

inline void Rounds(benchmark::internal::Benchmark* benchmark) {
    const char* text = std::getenv("QV_BENCH_ROUNDS");
    if (!text || !*text)
        return;
    long rounds = 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, rounds).ptr != end || rounds < 1) {
        std::fprintf(stderr, "QV_BENCH_ROUNDS: a number of rounds (1 or more), not \"%s\"\n", text);
        std::exit(2);
    }
    benchmark->Iterations(rounds);
}

} // namespace qv::bench
