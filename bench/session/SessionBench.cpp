// Waveform-sized transfers through the session over the scripted transport: what the stream
// costs on top of the transport's own copying.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "session/FakeSession.h"
#include "support/Failures.h"

using namespace qv;
using namespace qv::test;

namespace {

std::string BlockReply(int bytes) {
    std::string data(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>(i * 31);
    return "#7" + std::to_string(bytes) + data + "\n";
}

// A 2 MB definite-length block read into a new SAFEARRAY (header search and flush on, as the
// driver reads waveforms), served in transport reads of at most `chunk` bytes.
void BM_ReadBlock2MB(benchmark::State& state) {
    const int bytes = 2 * 1024 * 1024;
    const int chunk = static_cast<int>(state.range(0));
    const int code = static_cast<int>(state.range(1));
    const std::string reply = BlockReply(bytes);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < reply.size(); at += static_cast<size_t>(chunk))
        chunks.push_back(reply.substr(at, static_cast<size_t>(chunk)));
    SessionFixture f;
    for (auto _ : state) {
        state.PauseTiming();
        f.io.QueueChunks(chunks);
        state.ResumeTiming();
        SAFEARRAY* psa = nullptr;
        if (f.session.ReadBinaryBlock(&psa, code, true, true, -2) != S_OK)
            bench::Fail(state, "read failed");
        benchmark::DoNotOptimize(psa);
        SafeArrayDestroy(psa);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_ReadBlock2MB)
    ->ArgNames({"chunk", "eType"})
    ->Args({1 << 30, kElementByte})
    ->Args({65536, kElementByte})
    ->Args({1 << 30, kElementShort})
    ->Unit(benchmark::kMicrosecond);

// The same block written from shorts, swapped (the default) and not.
void BM_WriteBlock2MB(benchmark::State& state) {
    std::vector<SHORT> values(1024 * 1024);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<SHORT>(i);
    SessionFixture f;
    f.session.SetSwapBytes(state.range(0) != 0);
    for (auto _ : state) {
        if (f.session.WriteBinaryBlock(values.data(), static_cast<int>(values.size()), true, -2) !=
            S_OK)
            bench::Fail(state, "write failed");
        state.PauseTiming();
        f.io.writes.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 1024 * 1024);
}
BENCHMARK(BM_WriteBlock2MB)->ArgName("swap")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A comma-separated list of 10000 reals into a SAFEARRAY.
void BM_ReadList10k(benchmark::State& state) {
    std::string reply;
    for (int i = 0; i < 10000; ++i)
        reply += std::to_string(i * 0.001) + (i + 1 < 10000 ? "," : "\n");
    SessionFixture f;
    for (auto _ : state) {
        state.PauseTiming();
        f.io.QueueReply(reply);
        state.ResumeTiming();
        SAFEARRAY* psa = nullptr;
        if (f.session.ReadList(&psa, kElementDouble, ",", -2) != S_OK)
            bench::Fail(state, "read failed");
        SafeArrayDestroy(psa);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_ReadList10k)->Unit(benchmark::kMicrosecond);

} // namespace
