// The count that keeps the server library loaded: every live driver and channel object counts
// once while it lives. The COM module supplies the count when the library loads; lower layers
// count their objects through it without knowing the module.
#pragma once

#include "platform/wintypes.h"

namespace qv {

// Plain interface, no reference counting.
class IModuleLockCount {
public:
    virtual LONG Lock() noexcept = 0;
    virtual LONG Unlock() noexcept = 0;

protected:
    ~IModuleLockCount() = default;
};

// The module's count from now on; null: nothing is counted (the module has ended).
void SetModuleLockCount(IModuleLockCount* count) noexcept;
void LockModule() noexcept;
void UnlockModule() noexcept;

// Counts its owner in the module's lock count for the owner's life.
class CModuleLockHold {
public:
    CModuleLockHold() noexcept { LockModule(); }
    ~CModuleLockHold() { UnlockModule(); }
    CModuleLockHold(const CModuleLockHold&) = delete;
    CModuleLockHold& operator=(const CModuleLockHold&) = delete;
};

} // namespace qv
