// The benchmark programs' main: Google Benchmark's own (its flags choose the reporter), except
// that the program exits with 1 when a case failed (support/Failures.h). Google Benchmark
// reports such a case and still exits with 0, so a run of the cases as a check of their results
// (the test run) would pass whatever they found.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/Failures.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int failed = qv::bench::Failures();
    if (failed == 0)
        return 0;
    std::fprintf(stderr, "%d benchmark run%s failed\n", failed, failed == 1 ? "" : "s");
    return 1;
}
