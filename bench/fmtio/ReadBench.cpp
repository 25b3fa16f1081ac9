// The read engine's hot paths: a long list of reals into a SAFEARRAY, and a large definite
// block copied into a SAFEARRAY.
#include <benchmark/benchmark.h>

#include <string>

#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"
#include "platform/oleauto.h"
#include "support/Failures.h"

namespace qv {
namespace {

HRESULT ScanInto(IIoBuffer& buffer, const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    HRESULT hr = CFormattedIo::Scan(&buffer, nullptr, format, &args);
    va_end(args.ap);
    return hr;
}

void BM_ReadRealList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string reply;
    reply.reserve(static_cast<std::size_t>(n) * 14);
    for (int i = 0; i < n; ++i) {
        if (i)
            reply += ',';
        reply += std::to_string(i * 0.001 - 250.0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        test::CFakeBuffer buffer(reply);
        SAFEARRAY* psa = nullptr;
        state.ResumeTiming();
        HRESULT hr = ScanInto(buffer, "%,$Slf", &psa);
        state.PauseTiming();
        const bool ok = hr == S_OK && psa && psa->rgsabound[0].cElements == static_cast<ULONG>(n);
        SafeArrayDestroy(psa);
        state.ResumeTiming();
        // Reported with the clock running: a skipped benchmark may not resume it.
        if (!ok) {
            bench::Fail(state, "wrong result");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ReadRealList)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReadDefiniteBlock(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    std::string digits = std::to_string(bytes);
    std::string reply = "#" + std::to_string(digits.size()) + digits + std::string(bytes, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        test::CFakeBuffer buffer(reply);
        SAFEARRAY* psa = nullptr;
        state.ResumeTiming();
        HRESULT hr = ScanInto(buffer, "%$Shb", &psa);
        state.PauseTiming();
        // Two raw reads: the last digit of the header (so that a terminator byte behind it stays
        // unread), then the whole payload straight into the array.
        const bool ok = hr == S_OK && psa && buffer.RawReadCalls() == 2;
        SafeArrayDestroy(psa);
        state.ResumeTiming();
        if (!ok) {
            bench::Fail(state, "wrong result or more than one copy of the payload");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_ReadDefiniteBlock)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qv
