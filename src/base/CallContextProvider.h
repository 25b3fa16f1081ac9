// Who is calling: the descriptor of the running entry point, and the interface through which the
// error reporter and the enumeration lookup read the innermost one.
#pragma once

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
