// Many threads, each with its own driver object, initializing and closing over and over against
// the bundled simulator (every fourth cycle simulated, without an instrument), with a query in
// between: every call succeeds, and the sanitizers see no leak, overflow or race.
//
// QV_LOAD_CYCLES sets the number of cycles in all (default 1600, 200 per thread; the full load
// test is QV_LOAD_CYCLES=10000).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ScopeSim.h"
#include "VisaTestSupport.h"
#include "com/QuorvelTessarionObject.h"

namespace qv {
namespace {

constexpr int kThreads = 8;

int Cycles() {
    const char* text = std::getenv("QV_LOAD_CYCLES");
    const int cycles = text ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : kThreads * 200;
}

TEST(DriverLoad, ThreadsInitializeAndCloseTheirDriversOverAndOver) {
    const int perThread = (Cycles() + kThreads - 1) / kThreads;
    std::vector<std::unique_ptr<sim::CScopeSim>> sims;
    for (int t = 0; t < kThreads; ++t) {
        sims.push_back(std::make_unique<sim::CScopeSim>());
        sims.back()->Start();
    }
    std::atomic<int> failures{0};
    std::vector<std::string> firstFailure(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CComObject<CQuorvelTessarionObject>* driver = nullptr;
            if (FAILED(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver))) {
                ++failures;
                return;
            }
            driver->AddRef();
            const CComBSTR resource(
                ("TCPIP0::127.0.0.1::" + std::to_string(sims[t]->Port()) + "::SOCKET").c_str());
            auto fail = [&](const char* step, HRESULT hr) {
                if (failures++ == 0 || firstFailure[t].empty())
                    firstFailure[t] = std::string(step) + " " + std::to_string(hr) + ": " +
                                      visatest::ErrorDescription();
            };
            for (int i = 0; i < perThread; ++i) {
                const bool simulate = i % 4 == 3;
                HRESULT hr = driver->Initialize(resource, VARIANT_FALSE, VARIANT_FALSE,
                                                CComBSTR(simulate ? "Simulate=true" : ""));
                if (FAILED(hr)) {
                    fail("Initialize", hr);
                    continue;
                }
                CComBSTR model;
                if (FAILED(hr = driver->get_InstrumentModel(&model)) || model.Length() == 0)
                    fail("get_InstrumentModel", hr);
                if (!simulate) {
                    LONG code = -1;
                    BSTR message = nullptr;
                    if (FAILED(hr = driver->ErrorQuery(&code, &message)) || code != 0)
                        fail("ErrorQuery", hr);
                    SysFreeString(message);
                }
                if (FAILED(hr = driver->Close()))
                    fail("Close", hr);
            }
            driver->Release();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (auto& s : sims)
        s->Stop();
    EXPECT_EQ(failures.load(), 0);
    for (const std::string& text : firstFailure)
        EXPECT_TRUE(text.empty()) << text;
}

} // namespace
} // namespace qv
