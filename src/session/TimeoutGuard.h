// Applies an operation's time-out to the session for the operation's whole scope and restores
// the previous one on every exit path.
#pragma once

#include "session/IoSession.h"

namespace qv {

// Time-outs: -1 infinite, kKeepTimeout and anything below -1 keep the session's current one (and
// make no transport call at all).
class CTimeoutGuard {
public:
    CTimeoutGuard(IIoSession* session, int timeout) : m_session(session) {
        if (timeout < -1)
            return;
        int current = 0;
        if (SUCCEEDED(m_session->GetTimeout(&current))) {
            m_saved = current;
            (void)m_session->SetTimeout(timeout);
        }
    }
    ~CTimeoutGuard() {
        if (m_saved != kKeepTimeout)
            (void)m_session->SetTimeout(m_saved);
    }
    CTimeoutGuard(const CTimeoutGuard&) = delete;
    CTimeoutGuard& operator=(const CTimeoutGuard&) = delete;

private:
    int m_saved = kKeepTimeout;
    IIoSession* m_session;
};

} // namespace qv
