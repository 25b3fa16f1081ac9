// The write engine's hot paths: a property command formatted into a string, as every entry
// point does, and a long list of reals.
#include <benchmark/benchmark.h>

#include <vector>

#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"
#include "support/Failures.h"

namespace qv {
namespace {

// Each round changes both values: channel steps 1, 2, 3, 4 and back to 1 (4 % 4 is 0, plus 1), and
// range grows by 0.01 percent, so no round formats the same pair as the one before it.
void BM_FormatCommand(benchmark::State& state) {
    int channel = 1;
    double range = 0.5;
    for (auto _ : state) {
        CStringA command;
        HRESULT hr =
            CFormattedIo::FormatCommand(&command, nullptr, "CHAN%d:RANG %.15lg", channel, range);
        if (hr != S_OK)
            bench::Fail(state, "formatting failed");
        benchmark::DoNotOptimize(command);
        channel = channel % 4 + 1;
        range *= 1.0001;
    }
}
BENCHMARK(BM_FormatCommand);

void BM_WriteRealList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[std::size_t(i)] = i * 0.001 - 250.0;
    std::size_t length = 0;
    for (auto _ : state) {
        CStringA command;
        // The `*` takes the count n, passed ahead of the array pointer, so all one million values
        // go into one command.
        HRESULT hr = CFormattedIo::FormatCommand(&command, nullptr, "DATA %,*lg", n, values.data());
        if (hr != S_OK)
            bench::Fail(state, "formatting failed");
        // Every round formats the same values, so the last round's length serves as the bytes per
        // iteration reported below.
        length = std::size_t(command.GetLength());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(length));
}
BENCHMARK(BM_WriteRealList)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WriteRealListToBuffer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> values(static_cast<std::size_t>(n), 1.0 / 3.0);
    for (auto _ : state) {
        // A new buffer per round, so each write starts empty and the buffer's construction is part
        // of the timed work.
        test::CFakeBuffer buffer;
        VaList args;
        // Print takes its arguments as a VaList pointer, so this variadic lambda fills the
        // captured args with va_start from its own parameters and ends it before returning.
        auto print = [&](const char* format, ...) {
            va_start(args.ap, format);
            HRESULT hr = CFormattedIo::Print(&buffer, nullptr, format, &args);
            va_end(args.ap);
            return hr;
        };
        if (print("%,*lf", n, values.data()) != S_OK)
            bench::Fail(state, "formatting failed");
    }
}
BENCHMARK(BM_WriteRealListToBuffer)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv
