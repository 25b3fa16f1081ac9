// The per-call frame: a simulated getter answered from the cache (tracing off), on the driver
// and on a channel (which also takes its driver's lock), an inherent getter that reaches its
// implementation, and an error query against the simulator over a loopback socket.
#include <benchmark/benchmark.h>

#include <string>

#include "ScopeSim.h"
#include "com/TestRows.h"
#include "support/Failures.h"

using namespace qv;
using namespace qv::testing;

namespace {

// A simulated driver of the test rows, initialized once per benchmark.
struct SimulatedScope {
    SimulatedScope() {
        if (FAILED(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, "Simulate=true")))
            std::abort();
    }
    ScopeHolder<CRowScope> scope;
};

void BM_SimulatedGetterOnTheDriver(benchmark::State& state) {
    SimulatedScope s;
    CComPtr<rows::IQuorvelTessarionAcquisition> acquisition =
        s.scope->Interface<rows::IQuorvelTessarionAcquisition>();
    QuorvelTessarionInterpolationEnum value{};
    for (auto _ : state) {
        if (acquisition->get_Interpolation(&value) != S_OK)
            bench::Fail(state, "get_Interpolation failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SimulatedGetterOnTheDriver);

void BM_SimulatedGetterOnAChannel(benchmark::State& state) {
    SimulatedScope s;
    CComPtr<rows::IQuorvelTessarionChannel> channel =
        s.scope->Channel(1)->Interface<rows::IQuorvelTessarionChannel>();
    if (channel->put_Offset(0.5) != S_OK)
        bench::Fail(state, "put_Offset failed");
    double offset = 0;
    for (auto _ : state) {
        if (channel->get_Offset(&offset) != S_OK)
            bench::Fail(state, "get_Offset failed");
        benchmark::DoNotOptimize(offset);
    }
}
BENCHMARK(BM_SimulatedGetterOnAChannel);

void BM_InherentGetter(benchmark::State& state) {
    SimulatedScope s;
    CComPtr<IIviDriverOperation> operation = s.scope->Interface<IIviDriverOperation>();
    VARIANT_BOOL simulate = 0;
    for (auto _ : state) {
        if (operation->get_Simulate(&simulate) != S_OK)
            bench::Fail(state, "get_Simulate failed");
        benchmark::DoNotOptimize(simulate);
    }
}
BENCHMARK(BM_InherentGetter);

// One query and its reply over TCP per call, the frame around it.
void BM_ErrorQueryOverSocket(benchmark::State& state) {
    sim::CScopeSim sim;
    sim.Start();
    ScopeHolder<CQuorvelTessarionObject> scope;
    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
    if (FAILED(Initialize(*scope, resource.c_str(), false, false, "")))
        bench::Fail(state, "Initialize failed");
    CComPtr<IIviDriverUtility> utility = Interface<IIviDriverUtility>(*scope);
    for (auto _ : state) {
        LONG code = 0;
        BSTR message = nullptr;
        if (utility->ErrorQuery(&code, &message) != S_OK)
            bench::Fail(state, "ErrorQuery failed");
        SysFreeString(message);
    }
    (void)scope->Close();
    sim.Stop();
}
BENCHMARK(BM_ErrorQueryOverSocket)->Unit(benchmark::kMicrosecond);

} // namespace
