// A one-time initialisation that can be retried after a failed attempt.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

// A flag for CallOnceRetryable. Unlike std::once_flag it is set only by an attempt that
// returns normally, so a table whose build threw (out of memory, say) is built again by the
// next caller.
class RetryableOnceFlag {
public:
    RetryableOnceFlag() = default;
    RetryableOnceFlag(const RetryableOnceFlag&) = delete;
    RetryableOnceFlag& operator=(const RetryableOnceFlag&) = delete;

    bool IsDone() const noexcept { return done_.load(std::memory_order_acquire); }

private:
    template <class F>
    friend void CallOnceRetryable(RetryableOnceFlag& flag, F&& fn);

    std::atomic<bool> done_{false};
    std::mutex mutex_;
};

// Runs fn unless an earlier call with this flag already completed. Concurrent first callers
// wait for the one running fn; if fn throws, the exception reaches that caller, the flag stays
// clear and the next caller (or a waiting one) tries again. fn must not use the same flag.
template <class F>
void CallOnceRetryable(RetryableOnceFlag& flag, F&& fn) {
    if (flag.done_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(flag.mutex_);
    if (flag.done_.load(std::memory_order_relaxed))
        return;
    std::invoke(std::forward<F>(fn));
    flag.done_.store(true, std::memory_order_release);
}
