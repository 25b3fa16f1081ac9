// The IVI-C session registry of the runtime: handles, data values, the re-entrant lock with its
// caller-has-lock form, and the errors of sessions and of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "platform/ivisession.h"

namespace {

using namespace std::chrono_literals;

// A registry session that ends with the test.
struct RegistrySession {
    // The constructor uses EXPECT rather than ASSERT because a constructor cannot return from the
    // test; if IviSession_New fails, vi stays 0.
    RegistrySession() { EXPECT_EQ(IviSession_New(&vi), VI_SUCCESS); }
    // The result of IviSession_Dispose is discarded, so tearing the session down never adds a
    // failure of its own.
    ~RegistrySession() { (void)IviSession_Dispose(vi); }
    ViSession vi = 0;
};

// Two live sessions must get non-zero, different handles. A data pointer set on one session is
// read back from that session only, and a session that never had one set reports null.
TEST(SessionRegistry, HandlesAreNonZeroAndDistinctAndKeepTheirData) {
    RegistrySession a, b;
    EXPECT_NE(a.vi, 0u);
    EXPECT_NE(a.vi, b.vi);
    int x = 0;
    EXPECT_EQ(IviSession_SetDataPtr(a.vi, &x), VI_SUCCESS);
    ViAddr data = nullptr;
    EXPECT_EQ(IviSession_GetDataPtr(a.vi, &data), VI_SUCCESS);
    EXPECT_EQ(data, &x);
    EXPECT_EQ(IviSession_GetDataPtr(b.vi, &data), VI_SUCCESS);
    EXPECT_EQ(data, nullptr);
}

// There are three kinds of handle that name no open session: 0, a handle already disposed, and a
// large arbitrary value. Every registry call must refuse each of them with VI_ERROR_INV_OBJECT.
TEST(SessionRegistry, AHandleThatIsNoOpenSessionIsRefusedEverywhere) {
    ViSession disposed = 0;
    ASSERT_EQ(IviSession_New(&disposed), VI_SUCCESS);
    ASSERT_EQ(IviSession_Dispose(disposed), VI_SUCCESS);
    for (ViSession vi : {ViSession{0}, disposed, ViSession{0xFFFFFFF0u}}) {
        // This tags any failure inside the loop with the handle being tried.
        SCOPED_TRACE(vi);
        ViAddr data = nullptr;
        ViBoolean has = VI_FALSE;
        ViStatus code = 0;
        EXPECT_EQ(IviSession_GetDataPtr(vi, &data), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(IviSession_SetDataPtr(vi, nullptr), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(IviSession_Lock(vi, &has), VI_ERROR_INV_OBJECT);
        // A refused Lock leaves the caller-has-lock flag at VI_FALSE rather than claiming a hold.
        EXPECT_EQ(has, VI_FALSE);
        EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_ERROR_INV_OBJECT);
        EXPECT_EQ(IviSession_Dispose(vi), VI_ERROR_INV_OBJECT);
        // The error calls are skipped for 0 only, because 0 addresses the calling thread's error
        // and would succeed.
        if (vi != 0) { // session 0 is the thread's error
            EXPECT_EQ(IviSession_SetError(vi, 1, "x"), VI_ERROR_INV_OBJECT);
            EXPECT_EQ(IviSession_GetError(vi, 0, &code, nullptr), VI_ERROR_INV_OBJECT);
            EXPECT_EQ(IviSession_ClearError(vi), VI_ERROR_INV_OBJECT);
        }
    }
}

// This traces the hold count. The two plain locks make 2 holds. The lock through has makes 3 and
// sets has to VI_TRUE. The second lock through has adds none because has is already true. The
// unlock through has drops to 2 and clears has. The next unlock through has does nothing, and the
// plain unlock leaves 1.
TEST(SessionRegistry, LockIsReentrantAndCallerHasLockTracksOneHold) {
    RegistrySession s;
    EXPECT_EQ(IviSession_Lock(s.vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(IviSession_Lock(s.vi, nullptr), VI_SUCCESS);
    ViBoolean has = VI_FALSE;
    EXPECT_EQ(IviSession_Lock(s.vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_TRUE);
    EXPECT_EQ(IviSession_Lock(s.vi, &has), VI_SUCCESS); // already held through has: no new hold
    EXPECT_EQ(IviSession_Unlock(s.vi, &has), VI_SUCCESS);
    EXPECT_EQ(has, VI_FALSE);
    EXPECT_EQ(IviSession_Unlock(s.vi, &has), VI_SUCCESS); // not held through has: nothing
    EXPECT_EQ(IviSession_Unlock(s.vi, nullptr), VI_SUCCESS);
    // One hold left: another thread still waits.
    auto other = std::async(std::launch::async, [&] {
        // The other thread blocks here until the main thread releases its last hold. It then takes
        // and releases a hold of its own.
        const ViStatus locked = IviSession_Lock(s.vi, nullptr);
        (void)IviSession_Unlock(s.vi, nullptr);
        return locked;
    });
    // The 50ms timeout stands in for proof that the other thread is still waiting on the remaining
    // hold.
    EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(IviSession_Unlock(s.vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(other.get(), VI_SUCCESS);
    // By now the main thread holds nothing and the other thread has released its own hold, so one
    // more unlock is refused.
    EXPECT_EQ(IviSession_Unlock(s.vi, nullptr), VI_ERROR_SESN_NLOCKED);
}

// While the main thread holds the lock, an unlock from another thread is refused with
// VI_ERROR_SESN_NLOCKED. The hold survives, so the holder's own unlock still succeeds.
TEST(SessionRegistry, OnlyTheHolderUnlocks) {
    RegistrySession s;
    ASSERT_EQ(IviSession_Lock(s.vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(
        std::async(std::launch::async, [&] { return IviSession_Unlock(s.vi, nullptr); }).get(),
        VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(IviSession_Unlock(s.vi, nullptr), VI_SUCCESS);
}

TEST(SessionRegistry, DisposeWaitsForAnotherThreadsHoldAndEndsItsWaiters) {
    ViSession vi = 0;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    // The lambda captures vi by reference. That is sound here because vi is not reassigned until
    // after disposer.get() returns.
    auto disposer = std::async(std::launch::async, [&] { return IviSession_Dispose(vi); });
    // Dispose from another thread must block while this thread holds the session.
    EXPECT_EQ(disposer.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(disposer.get(), VI_SUCCESS);
    // Once disposed, the handle is refused like any other that names no open session.
    EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_ERROR_INV_OBJECT);
    // The holder may end the session it holds.
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    // A thread disposing a session it still holds must not wait on itself.
    EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
}

// Errors live in two places: each session has its own, and session 0 stands for the calling
// thread's error. This test checks that reading, truncating and clearing keep them apart.
TEST(SessionRegistry, ErrorsOfSessionsAndOfThreads) {
    RegistrySession a, b;
    EXPECT_EQ(IviSession_SetError(a.vi, -5, "on a"), VI_SUCCESS);
    EXPECT_EQ(IviSession_SetError(0, -6, "on the thread"), VI_SUCCESS);
    ViStatus code = 0;
    ViChar text[32] = "";
    // The buffer holds 32 bytes, enough for "on a" plus its terminator.
    EXPECT_EQ(IviSession_GetError(a.vi, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, -5);
    EXPECT_STREQ(text, "on a");
    // Reading does not clear; another session has its own error, none yet.
    EXPECT_EQ(IviSession_GetError(a.vi, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, -5);
    EXPECT_EQ(IviSession_GetError(b.vi, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "");
    // The string rule: the size the whole needs when it does not fit.
    EXPECT_EQ(IviSession_GetError(0, 4, &code, text), 14);
    EXPECT_STREQ(text, "on ");
    EXPECT_EQ(code, -6);
    // Another thread's session-0 error is its own.
    std::thread([] {
        ViStatus other = 1;
        // A fresh thread has no error yet. Its code is written as 0, and the size asked for with a
        // null buffer is 1, which is just the terminator of an empty text.
        EXPECT_EQ(IviSession_GetError(0, 0, &other, nullptr), 1);
        EXPECT_EQ(other, 0);
    }).join();
    EXPECT_EQ(IviSession_ClearError(a.vi), VI_SUCCESS);
    EXPECT_EQ(IviSession_GetError(a.vi, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(IviSession_ClearError(0), VI_SUCCESS);
    EXPECT_EQ(IviSession_GetError(0, sizeof text, &code, text), VI_SUCCESS);
    EXPECT_EQ(code, 0);
}

// 8 threads each run 200 rounds, making 1600 sessions in all. Every handle goes into one shared
// set before it is disposed, so a handle handed out twice during the run counts as a failure even
// after its first session has ended.
TEST(SessionRegistry, ManyThreadsMakeAndEndSessions) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    std::mutex seenMutex;
    std::set<ViSession> seen;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ViSession vi = 0;
                // Lock, SetDataPtr and Unlock return a non-zero status on failure, which || treats
                // as true.
                if (IviSession_New(&vi) != VI_SUCCESS || IviSession_Lock(vi, nullptr) ||
                    IviSession_SetDataPtr(vi, &vi) || IviSession_Unlock(vi, nullptr))
                    ++failures;
                {
                    std::lock_guard<std::mutex> hold(seenMutex);
                    // insert reports false in .second when the handle is already in the set.
                    if (!seen.insert(vi).second)
                        ++failures;
                }
                if (IviSession_Dispose(vi) != VI_SUCCESS)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
