// The session time-out raised for the length of a scope and put back on every way out.
#pragma once

#include "core/Node.h"

namespace qv {

// Whether `current` is shorter than `wanted`; -1 is an infinite time-out.
inline bool TimeoutBelow(int current, int wanted) {
    if (wanted == -1)
        return current != -1;
    return current != -1 && current < wanted;
}

// Raises the session time-out to at least a given time, never lowers it, and puts the previous
// one back on every way out; Restore reports what putting it back gave.
class CRaisedTimeout {
public:
    explicit CRaisedTimeout(CNode& node) : m_node(node) {}
    ~CRaisedTimeout() { (void)Restore(); }
    CRaisedTimeout(const CRaisedTimeout&) = delete;
    CRaisedTimeout& operator=(const CRaisedTimeout&) = delete;

    [[nodiscard]] HRESULT Raise(int timeout) {
        int current = 0;
        HRESULT hr = m_node.GetTimeout(&current);
        if (FAILED(hr) || !TimeoutBelow(current, timeout))
            return hr;
        m_saved = current;
        m_raised = true;
        return m_node.SetTimeout(timeout);
    }
    [[nodiscard]] HRESULT Restore() {
        if (!m_raised)
            return S_OK;
        m_raised = false;
        return m_node.SetTimeout(m_saved);
    }

private:
    CNode& m_node;
    int m_saved = 0;
    bool m_raised = false;
};

} // namespace qv
