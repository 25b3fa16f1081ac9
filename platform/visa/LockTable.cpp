/*
 * Keeps one process-wide table of per-resource lock records, guarded by a single mutex, which
 * sessions query and change through LockResource, UnlockResource, ReleaseResourceLocks,
 * ResourceLockedAgainst and ResourceLockState. A lock request waits on a condition variable until
 * its grant rule holds. Every release goes through Settle, which drops the shared key with the
 * last shared lock, erases an entry nobody holds and wakes all waiters so each checks its own rule
 * again. Records are keyed by whatever string callers pass as the resource.
 */
#include "platform/visa/LockTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/visacom.h"

namespace visa {
namespace {

// Lock state of one resource. An exclusiveOwner of 0 means no exclusive holder, since NewSessionId
// never issues 0.
struct ResourceLocks {
    SessionId exclusiveOwner = 0;
    // Per session the lock kinds taken, most recent last (true: exclusive).
    std::map<SessionId, std::vector<bool>> held;
    // The key every shared locker must present. The first shared grant sets it, and Settle clears
    // it once no shared lock remains.
    std::string sharedKey;

    int SharedCount(SessionId s) const {
        auto it = held.find(s);
        int n = 0;
        if (it != held.end())
            for (bool exclusive : it->second)
                n += exclusive ? 0 : 1;
        return n;
    }
    // A session whose kind list is empty counts as holding nothing here.
    bool OthersHoldAny(SessionId s) const {
        for (const auto& [owner, kinds] : held)
            if (owner != s && !kinds.empty())
                return true;
        return false;
    }
    bool AnyShared() const {
        for (const auto& [owner, kinds] : held)
            for (bool exclusive : kinds)
                if (!exclusive)
                    return true;
        return false;
    }
};

// Every member is read and written only under mutex. Waiters in LockResource sleep on changed.
struct Table {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, ResourceLocks> resources;
};

Table& GetTable() {
    static Table table;
    return table;
}

// Both counters start at 1, so session id 0 stays free to mean no owner.
std::atomic<SessionId> g_nextSession{1};
std::atomic<uint64_t> g_nextKey{1};

// The grant check in LockResource creates entries through operator[], so a request that times out
// would otherwise leave an empty entry behind.
void Forget(Table& t, const std::string& resource) {
    auto it = t.resources.find(resource);
    if (it != t.resources.end() && it->second.held.empty())
        t.resources.erase(it);
}

// After a session dropped locks: the shared key goes with the last shared lock, an entry that
// nobody holds goes, and waiting sessions look again.
void Settle(Table& t, const std::string& resource, ResourceLocks& r) {
    if (!r.AnyShared())
        r.sharedKey.clear();
    Forget(t, resource);
    t.changed.notify_all();
}

} // namespace

SessionId NewSessionId() {
    return g_nextSession++;
}

HRESULT LockResource(const std::string& resource, SessionId session, bool exclusive,
                     const std::string& requestedKey, LONG timeout, std::string* accessKey) {
    Table& t = GetTable();
    std::unique_lock lock(t.mutex);
    // Evaluated again under the mutex each time a waiter wakes. Exclusive: the owner nests again,
    // or nobody else holds anything, so a session holding only shared locks can take exclusive
    // when it is alone. Shared: if A holds shared with key K, then B asking with K joins, B asking
    // with an empty key waits, and A asking with an empty key nests.
    auto grantable = [&] {
        ResourceLocks& r = t.resources[resource];
        if (exclusive)
            return r.exclusiveOwner == session || !r.OthersHoldAny(session);
        if (r.exclusiveOwner != 0 && r.exclusiveOwner != session)
            return false;
        // Joining a shared lock takes its key; nesting one's own shared lock needs none.
        return !r.AnyShared() || requestedKey == r.sharedKey ||
               (requestedKey.empty() && r.SharedCount(session) > 0);
    };
    bool granted = true;
    if (timeout < 0)
        t.changed.wait(lock, grantable);
    else
        granted = t.changed.wait_for(lock, std::chrono::milliseconds(timeout), grantable);
    ResourceLocks& r = t.resources[resource];
    if (!granted) {
        // Removes the entry the predicate may have just created.
        Forget(t, resource);
        return VISA_E_TMO;
    }
    r.held[session].push_back(exclusive);
    if (exclusive) {
        r.exclusiveOwner = session;
        accessKey->clear();
    } else {
        // The first shared grant fixes the key: the requested one, or one generated from the key
        // counter.
        if (r.sharedKey.empty())
            r.sharedKey = !requestedKey.empty() ? requestedKey
                                                : "qv-visa-shared-" + std::to_string(g_nextKey++);
        *accessKey = r.sharedKey;
    }
    return S_OK;
}

HRESULT UnlockResource(const std::string& resource, SessionId session) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.resources.find(resource);
    if (it == t.resources.end())
        return VISA_E_SESN_NLOCKED;
    ResourceLocks& r = it->second;
    auto h = r.held.find(session);
    if (h == r.held.end() || h->second.empty())
        return VISA_E_SESN_NLOCKED;
    // Example: with held [exclusive, shared], the first unlock pops the shared one and ownership
    // stays; the second unlock clears exclusiveOwner.
    h->second.pop_back();
    bool stillExclusive = false;
    for (bool exclusive : h->second)
        stillExclusive |= exclusive;
    if (r.exclusiveOwner == session && !stillExclusive)
        r.exclusiveOwner = 0;
    if (h->second.empty())
        r.held.erase(h);
    Settle(t, resource, r);
    return S_OK;
}

void ReleaseResourceLocks(const std::string& resource, SessionId session) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.resources.find(resource);
    if (it == t.resources.end())
        return;
    ResourceLocks& r = it->second;
    // Drops the whole nesting at once, unlike UnlockResource, which pops one entry.
    r.held.erase(session);
    if (r.exclusiveOwner == session)
        r.exclusiveOwner = 0;
    Settle(t, resource, r);
}

bool ResourceLockedAgainst(const std::string& resource, SessionId session) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.resources.find(resource);
    if (it == t.resources.end())
        return false;
    const ResourceLocks& r = it->second;
    // An exclusive owner blocks every other session. Without one, shared locks block only the
    // sessions that hold none of them.
    if (r.exclusiveOwner != 0)
        return r.exclusiveOwner != session;
    if (!r.AnyShared())
        return false;
    auto h = r.held.find(session);
    return h == r.held.end() || h->second.empty();
}

LONG ResourceLockState(const std::string& resource, SessionId session) {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    auto it = t.resources.find(resource);
    if (it == t.resources.end())
        return NO_LOCK;
    // Exclusive wins when the session also holds shared locks beneath it.
    if (it->second.exclusiveOwner == session)
        return EXCLUSIVE_LOCK;
    return it->second.SharedCount(session) > 0 ? SHARED_LOCK : NO_LOCK;
}

} // namespace visa
