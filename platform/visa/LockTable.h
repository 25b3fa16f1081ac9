// Resource locks among the sessions of this process, keyed by the resource's canonical name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace visa {

using SessionId = uint64_t;

// Exclusive: granted when no other session holds a lock on the resource. Shared: granted when
// no other session holds an exclusive lock and the key matches the resource's shared key (an
// empty requested key takes the current key, or a new one). Locks nest per session. A negative
// time-out waits indefinitely. VISA_E_TMO when the lock is not granted in time.
[[nodiscard]] HRESULT LockResource(const std::string& resource, SessionId session, bool exclusive,
                                   const std::string& requestedKey, LONG timeout,
                                   std::string* accessKey);
// Releases the session's most recent lock; VISA_E_SESN_NLOCKED when it holds none.
[[nodiscard]] HRESULT UnlockResource(const std::string& resource, SessionId session);
// Every lock the session holds (its Close).
void ReleaseResourceLocks(const std::string& resource, SessionId session);
// Whether a lock of another session keeps this one from the resource.
bool ResourceLockedAgainst(const std::string& resource, SessionId session);
// 0 unlocked, 1 exclusive, 2 shared: the lock this session holds.
LONG ResourceLockState(const std::string& resource, SessionId session);

SessionId NewSessionId();

} // namespace visa
