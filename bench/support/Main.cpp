// The benchmark programs' main: Google Benchmark's own, except that the program exits with 1
// when a case failed (SkipWithError: a call that failed or a result that was wrong). Google
// Benchmark reports such a case and still exits with 0, so a run of the cases as a check of
// their results (scripts/test.sh) would pass whatever they found.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The display reporter of the format the flags ask for, which counts the failed runs it
// reports.
template <class Base>
class Counting : public Base {
public:
    explicit Counting(int* failed, auto... options) : Base(options...), m_failed(failed) {}
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
        for (const auto& run : runs)
            *m_failed += run.error_occurred ? 1 : 0;
        Base::ReportRuns(runs);
    }

private:
    int* m_failed;
};

// The value of the last --name=value (or bare --name: "") among the arguments; `fallback` when
// none. Read before benchmark::Initialize, which takes its flags out of argv.
std::string Flag(int argc, char** argv, std::string_view name, std::string fallback) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with("--") || !arg.substr(2).starts_with(name))
            continue;
        arg.remove_prefix(2 + name.size());
        if (arg.empty())
            fallback.clear();
        else if (arg.front() == '=')
            fallback = arg.substr(1);
    }
    return fallback;
}

bool Truthy(const std::string& value) {
    return value.empty() || value == "1" || value == "true" || value == "yes" || value == "on" ||
           value == "t" || value == "y";
}

// The default display reporter of Google Benchmark, as its flags choose it: --benchmark_format
// (console, json, csv), and for the console --benchmark_color (auto: when the output is a
// terminal) and --benchmark_counters_tabular.
std::unique_ptr<benchmark::BenchmarkReporter> Display(int argc, char** argv, int* failed) {
    const std::string format = Flag(argc, argv, "benchmark_format", "console");
    if (format == "json")
        return std::make_unique<Counting<benchmark::JSONReporter>>(failed);
    if (format == "csv") {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::make_unique<Counting<benchmark::CSVReporter>>(failed);
#pragma GCC diagnostic pop
    }
    const std::string color = Flag(argc, argv, "benchmark_color", "auto");
    int options = benchmark::ConsoleReporter::OO_None;
    if (color == "auto" ? isatty(STDOUT_FILENO) != 0 : Truthy(color))
        options |= benchmark::ConsoleReporter::OO_Color;
    if (Truthy(Flag(argc, argv, "benchmark_counters_tabular", "false")))
        options |= benchmark::ConsoleReporter::OO_Tabular;
    return std::make_unique<Counting<benchmark::ConsoleReporter>>(
        failed, static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

} // namespace

int main(int argc, char** argv) {
    int failed = 0;
    const std::unique_ptr<benchmark::BenchmarkReporter> display = Display(argc, argv, &failed);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(display.get());
    benchmark::Shutdown();
    if (failed == 0)
        return 0;
    std::fprintf(stderr, "%d benchmark run%s failed\n", failed, failed == 1 ? "" : "s");
    return 1;
}
