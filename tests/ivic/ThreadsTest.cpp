// Sessions from several threads, one session shared by several, the apartments of the calling
// threads, and the accessors of the session glue.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "IviCTestSupport.h"
#include "ScopeSim.h"
#include "ivic/IviCSession.h"
#include "platform/atlcomcli.h"

namespace qv::ivic {
namespace {

using testing::Session;
using testing::ThreadError;

TEST(Threads, SessionsOfTheirOwnOnSeveralThreads) {
    sim::CScopeSim sim;
    sim.Start();
    const std::string socket = testing::Resource(sim);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Half of the threads simulate, the other half share the simulator.
                Session session(t % 2 ? socket : "GPIB0::1::INSTR",
                                t % 2 ? "" : testing::kSimulate);
                ViChar driverRev[256], instrRev[256], message[256];
                ViInt32 code = -1;
                if (session.status() != VI_SUCCESS ||
                    QvTessarion_revision_query(session.vi(), driverRev, instrRev) != VI_SUCCESS ||
                    QvTessarion_error_query(session.vi(), &code, message) != VI_SUCCESS ||
                    code != 0 || session.Close() != VI_SUCCESS)
                    ++failures;
                // An error of this thread's stays this thread's.
                if (QvTessarion_self_test(0, nullptr, nullptr) == VI_SUCCESS ||
                    ThreadError().second != "Parameter TestResult is VI_NULL.")
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, OneSessionCalledFromSeveralThreads) {
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(session.status(), VI_SUCCESS);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ViBoolean has = VI_FALSE;
                ViChar driverRev[256], instrRev[256];
                if (QvTessarion_LockSession(session.vi(), &has) != VI_SUCCESS ||
                    QvTessarion_revision_query(session.vi(), driverRev, instrRev) != VI_SUCCESS ||
                    QvTessarion_reset(session.vi()) != VI_SUCCESS ||
                    QvTessarion_UnlockSession(session.vi(), &has) != VI_SUCCESS)
                    ++failures;
                if (QvTessarion_InvalidateAllAttributes(session.vi()) != VI_SUCCESS)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// A thread in a single-threaded apartment of its own keeps it; a thread whose application
// initialized the multithreaded apartment keeps exactly its count.
TEST(Threads, TheCallersApartmentIsLeftAsItWas) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            Session session("GPIB0::1::INSTR");
            EXPECT_EQ(session.status(), VI_SUCCESS);
        }
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE); // still one
        CoUninitialize();
        CoUninitialize();
    }).join();
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        for (int i = 0; i < 3; ++i) {
            Session session("GPIB0::1::INSTR");
            EXPECT_EQ(session.status(), VI_SUCCESS);
        }
        CoUninitialize();
        // The application's one initialization is gone: a new one is the first again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

TEST(Accessors, WithoutASessionAFreshDriverServesOneCall) {
    CComPtr<IIviDriverIdentity> identity;
    (void)IviSession_SetError(0, 3, "before");
    // A session is required: session 0 is no session, and nothing is recorded.
    EXPECT_EQ(GetIviDriverIdentityInterface(0, &identity.p, true), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(identity, nullptr);
    EXPECT_EQ(ThreadError(), std::make_pair(ViStatus{3}, std::string("before")));
    // Not required: an uninitialized driver of its own.
    ASSERT_EQ(GetIviDriverIdentityInterface(0, &identity.p, false), VI_SUCCESS);
    CComBSTR vendor;
    EXPECT_EQ(identity->get_Vendor(&vendor), S_OK);
    EXPECT_GT(vendor.Length(), 0u);
    CComBSTR model;
    EXPECT_EQ(identity->get_InstrumentModel(&model), MakeHResult(0x8004701Du));
    identity.Release();
    // With a session, the session's driver.
    Session session("GPIB0::1::INSTR");
    ASSERT_EQ(GetIviDriverIdentityInterface(session.vi(), &identity.p, false), VI_SUCCESS);
    EXPECT_EQ(identity->get_InstrumentModel(&model), S_OK);
    EXPECT_EQ(model.ToUtf8(), "QTK02004");
}

TEST(Accessors, EveryAccessorHandsOutItsInterface) {
    Session session("GPIB0::1::INSTR");
    int count = 0;
#define QV_CHECK_ACCESSOR(Name)                                                                    \
    {                                                                                              \
        CComPtr<I##Name> itf;                                                                      \
        EXPECT_EQ(Get##Name##Interface(session.vi(), &itf.p), VI_SUCCESS) << #Name;                \
        EXPECT_NE(itf, nullptr) << #Name;                                                          \
        ++count;                                                                                   \
    }
    QV_IVIC_ACCESSORS(QV_CHECK_ACCESSOR)
#undef QV_CHECK_ACCESSOR
    EXPECT_EQ(count, 25);
    // An interface the driver does not offer: the generic error.
    void* none = nullptr;
    EXPECT_EQ(IviCGetInterface(session.vi(), IID_IClassFactory, &none, true), kGenericError);
    EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace qv::ivic
