#include "platform/ivisession.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

// A recorded error's status and where its text is: staticText, of static storage, when it is
// not null, else a text the record owns, kept beside it. Recording a static text copies nothing,
// so that running out of memory can be recorded.
struct RecordedError {
    ViStatus code = VI_SUCCESS;
    const char* staticText = nullptr;
};

std::string_view RecordedText(const RecordedError& error, const std::string& ownedText) {
    return error.staticText ? std::string_view(error.staticText) : std::string_view(ownedText);
}

struct IviSessionState {
    // The lock: the thread that holds it and how often.
    std::mutex lockMutex;
    std::condition_variable lockFree;
    std::thread::id owner;
    unsigned holds = 0;
    bool disposed = false;
    // Data and error are read and written while other threads run calls on the session.
    std::mutex stateMutex;
    ViAddr data = nullptr;
    RecordedError error;
    std::string errorText;
};

class CIviSessionTable {
public:
    ViStatus Add(ViSession* vi) {
        std::shared_ptr<IviSessionState> state;
        try {
            state = std::make_shared<IviSessionState>();
            std::lock_guard<std::mutex> hold(m_mutex);
            // Handles count up and are not soon used again, so a stale handle finds nothing.
            do {
                ++m_next;
            } while (m_next == 0 || m_sessions.count(m_next));
            m_sessions.emplace(m_next, std::move(state));
            *vi = m_next;
        } catch (const std::bad_alloc&) {
            return IVI_ERROR_OUT_OF_MEMORY;
        }
        return VI_SUCCESS;
    }
    std::shared_ptr<IviSessionState> Find(ViSession vi) {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_sessions.find(vi);
        return it == m_sessions.end() ? nullptr : it->second;
    }
    void Remove(ViSession vi) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_sessions.erase(vi);
    }

private:
    std::mutex m_mutex;
    ViSession m_next = 0;
    std::unordered_map<ViSession, std::shared_ptr<IviSessionState>> m_sessions;
};

CIviSessionTable& Sessions() {
    // Never destroyed: a session may be used by threads that outlive static destruction.
    static CIviSessionTable* table = new CIviSessionTable;
    return *table;
}

// The error of session 0, in two parts: a thread's first use of a variable with a destructor
// registers the destructor for the thread's end, which allocates, and recording a static text
// uses only the part without one.
thread_local RecordedError t_threadError;
thread_local std::string t_threadErrorText;

// Waits for the lock of state; false when the session ended meanwhile.
bool AcquireSessionLock(IviSessionState& state) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(state.lockMutex);
    state.lockFree.wait(hold,
                        [&] { return state.disposed || state.holds == 0 || state.owner == me; });
    if (state.disposed)
        return false;
    state.owner = me;
    ++state.holds;
    return true;
}

} // namespace

ViInt32 IviCopyStringToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept {
    constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<ViInt32>::max());
    const ViInt32 needed = static_cast<ViInt32>(std::min(text.size(), kMax - 1) + 1);
    if (!buffer || bufferSize == 0)
        return needed;
    if (bufferSize < 0 || static_cast<size_t>(bufferSize) > text.size()) {
        if (!text.empty())
            std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return 0;
    }
    // Cut before the character that does not fit whole: never before a UTF-8 continuation byte.
    size_t cut = static_cast<size_t>(bufferSize) - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    if (cut > 0)
        std::memcpy(buffer, text.data(), cut);
    buffer[cut] = '\0';
    return needed;
}

extern "C" {

ViStatus IviSession_New(ViSession* vi) {
    if (!vi)
        return VI_ERROR_INV_OBJECT;
    *vi = 0;
    return Sessions().Add(vi);
}

ViStatus IviSession_Dispose(ViSession vi) {
    const auto state = Sessions().Find(vi);
    if (!state || !AcquireSessionLock(*state))
        return VI_ERROR_INV_OBJECT;
    Sessions().Remove(vi);
    {
        std::lock_guard<std::mutex> hold(state->lockMutex);
        state->disposed = true;
        state->holds = 0;
        state->owner = {};
    }
    state->lockFree.notify_all();
    return VI_SUCCESS;
}

ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr data) {
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> hold(state->stateMutex);
    state->data = data;
    return VI_SUCCESS;
}

ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* data) {
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> hold(state->stateMutex);
    if (data)
        *data = state->data;
    return VI_SUCCESS;
}

ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    if (callerHasLock && *callerHasLock)
        return VI_SUCCESS;
    if (!AcquireSessionLock(*state))
        return VI_ERROR_INV_OBJECT;
    if (callerHasLock)
        *callerHasLock = VI_TRUE;
    return VI_SUCCESS;
}

ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock) {
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    if (callerHasLock && !*callerHasLock)
        return VI_SUCCESS;
    {
        std::lock_guard<std::mutex> hold(state->lockMutex);
        if (state->holds == 0 || state->owner != std::this_thread::get_id())
            return VI_ERROR_SESN_NLOCKED;
        if (--state->holds == 0)
            state->owner = {};
    }
    state->lockFree.notify_all();
    if (callerHasLock)
        *callerHasLock = VI_FALSE;
    return VI_SUCCESS;
}

ViStatus IviSession_SetError(ViSession vi, ViStatus status, ViConstString description) {
    try {
        std::string text = description ? description : "";
        if (vi == 0) {
            t_threadError = {status, nullptr};
            t_threadErrorText = std::move(text);
            return VI_SUCCESS;
        }
        const auto state = Sessions().Find(vi);
        if (!state)
            return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> hold(state->stateMutex);
        state->error = {status, nullptr};
        state->errorText = std::move(text);
    } catch (const std::bad_alloc&) {
        return IVI_ERROR_OUT_OF_MEMORY;
    }
    return VI_SUCCESS;
}

ViStatus IviSession_SetStaticError(ViSession vi, ViStatus status, ViConstString description) {
    const RecordedError error{status, description ? description : ""};
    if (vi == 0) {
        t_threadError = error;
        return VI_SUCCESS;
    }
    // Finding the session copies a shared pointer: no allocation.
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> hold(state->stateMutex);
    state->error = error;
    return VI_SUCCESS;
}

ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* errorCode,
                             ViChar description[]) {
    if (vi == 0) {
        if (errorCode)
            *errorCode = t_threadError.code;
        return IviCopyStringToBuffer(RecordedText(t_threadError, t_threadErrorText), description,
                                     bufferSize);
    }
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> hold(state->stateMutex);
    if (errorCode)
        *errorCode = state->error.code;
    return IviCopyStringToBuffer(RecordedText(state->error, state->errorText), description,
                                 bufferSize);
}

ViStatus IviSession_ClearError(ViSession vi) {
    if (vi == 0) {
        t_threadError = {};
        t_threadErrorText.clear();
        return VI_SUCCESS;
    }
    const auto state = Sessions().Find(vi);
    if (!state)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> hold(state->stateMutex);
    state->error = {};
    state->errorText.clear();
    return VI_SUCCESS;
}

} // extern "C"
