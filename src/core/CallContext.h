// Who is calling: the per-driver stack of running entry points and the scope that pushes one.
#pragma once

#include <vector>

#include "base/CallContextProvider.h"

namespace qv {

// The driver's list of running entry points; the head (back) is the innermost call. It does not
// own the descriptors.
class CCallContextStack {
public:
    CCallContextStack() { m_items.reserve(16); }
    void Push(const CCallContext* ctx) { m_items.push_back(ctx); }
    void Pop() {
        if (!m_items.empty())
            m_items.pop_back();
    }
    const CCallContext* Head() const { return m_items.empty() ? nullptr : m_items.back(); }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCount() const { return m_items.size(); }

private:
    std::vector<const CCallContext*> m_items;
};

class CNode;

// Pushes a descriptor for the length of a scope; the destructor pops it on every exit path.
class CCallContextScope {
public:
    CCallContextScope(CCallContextStack& stack, const CCallContext* ctx) : m_stack(&stack) {
        m_stack->Push(ctx);
    }
    // Pushes on the call-context stack of the node's driver. A node without a driver (a
    // channel detached by Close) has no stack: nothing is pushed, and the call runs without a
    // current context.
    CCallContextScope(CNode* node, const CCallContext* ctx);
    ~CCallContextScope() {
        if (m_stack)
            m_stack->Pop();
    }
    CCallContextScope(const CCallContextScope&) = delete;
    CCallContextScope& operator=(const CCallContextScope&) = delete;

private:
    CCallContextStack* m_stack = nullptr;
};

} // namespace qv
