/*
 * Tests a once-flag whose work can be retried after it throws, and the COM error type with its
 * raise and check helpers. The once-flag tests cover a throwing first attempt and eight threads
 * racing on one flag; the error test checks the code, description and what() text of a raised
 * error and a plain one.
 */
#include "platform/sync.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/comdef.h"

namespace {

TEST(CallOnceRetryable, RetriesAfterAThrowingAttempt) {
    RetryableOnceFlag flag;
    int attempts = 0;
    auto build = [&] {
        // Only the first attempt throws, so the second call completes the flag and the third must
        // not run the lambda, leaving attempts at 2.
        if (++attempts == 1)
            throw std::bad_alloc();
    };
    EXPECT_THROW(CallOnceRetryable(flag, build), std::bad_alloc);
    EXPECT_FALSE(flag.IsDone());
    CallOnceRetryable(flag, build);
    EXPECT_TRUE(flag.IsDone());
    CallOnceRetryable(flag, build);
    EXPECT_EQ(attempts, 2);
}

TEST(CallOnceRetryable, ConcurrentCallersRunItOnce) {
    RetryableOnceFlag flag;
    std::atomic<int> runs{0};
    std::atomic<int> seenDone{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            CallOnceRetryable(flag, [&] {
                // The sleep keeps the work running while the other threads arrive, so they must
                // wait on the flag and not find it already done.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++runs;
            });
            // Every caller returns only after the work is complete.
            if (runs.load() == 1)
                ++seenDone;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
    // Eight means no caller returned before the single run had incremented runs.
    EXPECT_EQ(seenDone.load(), 8);
}

TEST(ComError, CarriesCodeAndDescription) {
    try {
        _com_raise_error(E_INVALIDARG, "bad option");
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_INVALIDARG);
        EXPECT_EQ(e.Description(), "bad option");
        EXPECT_STREQ(e.what(), "bad option");
    }
    _com_error plain(E_OUTOFMEMORY);
    EXPECT_TRUE(plain.Description().empty());
    // Without a description, what() falls back to text built from the code.
    EXPECT_STREQ(plain.what(), "COM error 0x8007000E");
    // S_FALSE is a success code, so ThrowIfFailed does not throw for it.
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE));
}

} // namespace
