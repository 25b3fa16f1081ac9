// How a case fails (a call that failed, a wrong result): Fail counts the failure, then skips the
// case with its reason. Google Benchmark shows a skipped case and still exits with 0; the
// program's main (support/Main.cpp) exits with 1 when the count is not 0. The count is the
// project's own so that it does not depend on which fields a release of the library gives the
// runs it reports.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>

namespace qv::bench {

// The runs that failed so far in this program. A case that runs in several threads has one
// State per thread, each of which may fail.
inline std::atomic<int>& Failures() {
    static std::atomic<int> failures{0};
    return failures;
}

// Every failure of a case goes through here rather than State::SkipWithError. A run is counted
// once, however often it fails (a failing call in a loop may fail every iteration).
inline void Fail(benchmark::State& state, const char* why) {
    if (!state.error_occurred())
        ++Failures();
    state.SkipWithError(why);
}

} // namespace qv::bench
