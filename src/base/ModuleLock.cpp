/*
 * Forwards module lock and unlock to the count set last; until one is set, or after null is set,
 * both do nothing.
 */
#include "base/ModuleLock.h"

#include <atomic>

namespace qv {
namespace {
// Atomic, so a count stored on one thread is seen by calls on another.
std::atomic<IModuleLockCount*> g_count{nullptr};
} // namespace

void SetModuleLockCount(IModuleLockCount* count) noexcept {
    g_count.store(count);
}

void LockModule() noexcept {
    if (IModuleLockCount* count = g_count.load())
        count->Lock();
}

void UnlockModule() noexcept {
    if (IModuleLockCount* count = g_count.load())
        count->Unlock();
}

} // namespace qv
