// Locks with the names the driver's objects use, and a one-time initialisation that can be
// retried after a failed attempt.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/wintypes.h"

// The per-object call lock. Re-entrant, because an entry point may call another entry point of
// the same object on the same thread. Init and Term exist for the callers that pair them with
// the object's lifetime; the lock is usable from construction on.
class CComCriticalSection {
public:
    CComCriticalSection() = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    HRESULT Init() noexcept { return S_OK; }
    HRESULT Term() noexcept { return S_OK; }
    HRESULT Lock() {
        mutex_.lock();
        return S_OK;
    }
    HRESULT Unlock() {
        mutex_.unlock();
        return S_OK;
    }

private:
    std::recursive_mutex mutex_;
};

// The same lock for members that need no explicit Init/Term.
class CComAutoCriticalSection {
public:
    CComAutoCriticalSection() = default;
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;

    HRESULT Lock() {
        mutex_.lock();
        return S_OK;
    }
    HRESULT Unlock() {
        mutex_.unlock();
        return S_OK;
    }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope; the destructor releases it on every exit path.
template <class T>
class CComCritSecLock {
public:
    explicit CComCritSecLock(T& section, bool initialLock = true) : section_(section) {
        if (initialLock)
            Lock();
    }
    ~CComCritSecLock() {
        if (locked_)
            section_.Unlock();
    }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

    HRESULT Lock() {
        if (locked_)
            return S_OK;
        HRESULT hr = section_.Lock();
        locked_ = SUCCEEDED(hr);
        return hr;
    }
    void Unlock() {
        if (locked_) {
            section_.Unlock();
            locked_ = false;
        }
    }

private:
    T& section_;
    bool locked_ = false;
};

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
