// Who is calling: the descriptor of the running entry point, the per-driver stack of them, and the
// interface through which the error reporter and the enumeration lookup read the innermost one.
#pragma once

#include <vector>

#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

// The descriptor of one entry point: built once (a function-local static), never changed.
class CCallContext {
public:
    CCallContext(const IID& iid, const CStringA& interfaceName, const CStringA& methodName);

    const IID& GetIid() const { return m_iid; }
    const CStringA& GetInterfaceName() const { return m_interfaceName; }
    const CStringA& GetMethodName() const { return m_methodName; }
    // "<interface>.<method without a leading get_/put_>": keys cache entries, simulated values
    // and the enumeration keyword tables.
    const CStringA& GetPropertyKey() const { return m_propertyKey; }

private:
    IID m_iid;
    CStringA m_interfaceName;
    CStringA m_methodName;
    CStringA m_propertyKey;
};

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

// Plain interface, no reference counting.
class ICallContextProvider {
public:
    // The innermost running call. Asking while no call runs is the caller's error: it throws a
    // _com_error carrying E_FAIL.
    virtual const CCallContext* GetCurrentCallContext() = 0;

protected:
    ~ICallContextProvider() = default;
};

} // namespace qv
