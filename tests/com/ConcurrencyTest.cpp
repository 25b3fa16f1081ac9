// Calls on one driver and its channels from several threads at once: every call runs alone
// on the driver (a channel's entry point holds its driver's lock too), nested calls between the
// driver and its channels run both ways without a deadlock, and a Close on another thread
// leaves the channels answering message 12. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com/TestRows.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

namespace rows = qv::testing::rows;

constexpr int kRounds = 200;

TEST(Concurrency, CallsOnADriverAndItsChannelsRunOneAtATime) {
    test::ScratchFolder folder;
    ScopeHolder<CRowScope> scope;
    const std::string options =
        "DriverSetup=Trace=true, TraceName=" + (folder.path / "threads.xml").string();
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", false, false, options.c_str()), S_OK)
        << ErrorText();
    scope->recorder.calls.clear();

    CComPtr<rows::IQuorvelTessarionStatus> status =
        scope->Interface<rows::IQuorvelTessarionStatus>();
    CComPtr<rows::IQuorvelTessarionAcquisition> acquisition =
        scope->Interface<rows::IQuorvelTessarionAcquisition>();
    CComPtr<IIviDriverOperation> operation = scope->Interface<IIviDriverOperation>();
    CComPtr<rows::IQuorvelTessarionChannel> channels[] = {
        scope->Channel(0)->Interface<rows::IQuorvelTessarionChannel>(),
        scope->Channel(1)->Interface<rows::IQuorvelTessarionChannel>()};
    CComPtr<rows::IQuorvelTessarionMeasurement> measurement =
        scope->Channel(1)->Interface<rows::IQuorvelTessarionMeasurement>();
    ASSERT_TRUE(status && acquisition && operation && channels[0] && channels[1] && measurement);

    // Nested both ways: the driver's Preset calls a channel, a channel's put_Offset the driver.
    scope->recorder.actions["TestStatus_Preset"] = [&](CNode&, void* const*) {
        return channels[1]->ClearProtection();
    };
    scope->recorder.actions["TestChannel_put_Offset"] = [&](CNode&, void* const*) {
        VARIANT_BOOL cache = 0;
        return operation->get_Cache(&cache);
    };

    std::atomic<int> failures{0};
    auto check = [&](HRESULT hr) {
        if (hr != S_OK)
            ++failures;
    };
    std::vector<std::function<void()>> work = {
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                check(status->Preset());
                QuorvelTessarionInterpolationEnum value{};
                check(acquisition->get_Interpolation(&value));
                VARIANT_BOOL flag = 0;
                check(operation->get_Simulate(&flag));
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                check(channels[0]->put_Offset(0.5 * i));
                double offset = 0;
                check(channels[0]->get_Offset(&offset));
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                check(channels[0]->put_Label(CComBSTR("same channel, other thread")));
                check(channels[0]->ClearProtection());
            }
        },
        [&] {
            for (int i = 0; i < kRounds; ++i) {
                check(channels[1]->put_Coupling(QuorvelTessarionVerticalCouplingDC));
                double value = 0;
                check(measurement->FetchWaveformMeasurement(QuorvelTessarionMeasurementFrequency,
                                                            &value));
            }
        },
    };
    std::vector<std::thread> threads;
    for (auto& w : work)
        threads.emplace_back(w);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(scope->recorder.exclusive.Violations(), 0);
    // Each implementation saw its own call's context and command, never another thread's.
    const std::map<std::string, std::string> commands = {
        {"TestStatus_Preset", "*CLS;:OPEE 31"},
        {"TestAcquisition_get_Interpolation", "ACQ:INT?"},
        {"TestChannel_ClearProtection", "CHAN"},
        {"TestChannel_put_Offset", "CHAN1:OFFS "},
        {"TestChannel_get_Offset", "CHAN1:OFFS?"},
        {"TestChannel_put_Label", "CHAN1:LAB \"same channel, other thread\""},
        {"TestChannel_put_Coupling", "CHAN2:INP DC"},
        {"TestMeasurement_FetchWaveformMeasurement", "FREQ"},
    };
    size_t count = 0;
    for (const ImplCall& call : scope->recorder.calls) {
        auto it = commands.find(call.impl);
        ASSERT_NE(it, commands.end()) << call.impl;
        EXPECT_EQ(call.command.rfind(it->second, 0), 0u) << call.impl << ": " << call.command;
        EXPECT_EQ(call.impl.substr(call.impl.find('_') + 1), call.contextMethod);
        ++count;
    }
    // Preset's nested ClearProtection is one more call each round.
    EXPECT_EQ(count, size_t(kRounds) * 9);
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
}

// A Close on one thread while other threads call the channels: each call either runs or is
// refused with message 12, and nothing touches the driver the channel lost.
TEST(Concurrency, ChannelsCalledWhileTheDriverCloses) {
    CComObject<CRowScope>* driver = nullptr;
    ASSERT_EQ(CComObject<CRowScope>::CreateInstance(&driver), S_OK);
    driver->AddRef();
    ASSERT_EQ(Initialize(*driver, "TCPIP0::192.0.2.7::INSTR", false, false, "Simulate=true"), S_OK);
    CComPtr<rows::IQuorvelTessarionChannel> channels[] = {
        driver->Channel(0)->Interface<rows::IQuorvelTessarionChannel>(),
        driver->Channel(1)->Interface<rows::IQuorvelTessarionChannel>()};
    CComPtr<IIviDriver> ivi = driver->Interface<IIviDriver>();

    std::atomic<bool> closed{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (auto& channel : channels)
        threads.emplace_back([&, c = channel] {
            // Until a call that starts after the Close has returned, which must be refused.
            for (int i = 0;; ++i) {
                const bool after = closed.load();
                double offset = 0;
                const HRESULT hr = i % 2 ? c->put_Offset(1.0) : c->get_Offset(&offset);
                if (hr == kNotInitialized)
                    ++refused;
                else if (hr != S_OK || after)
                    ++unexpected;
                if (after)
                    break;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ivi->Close(), S_OK);
    ivi.Release();
    // The client lets the driver go while the channels are still in use.
    driver->Release();
    closed = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GE(refused.load(), 2);
    double offset = 0;
    EXPECT_EQ(channels[0]->get_Offset(&offset), kNotInitialized);
}

} // namespace
} // namespace qv::testing
