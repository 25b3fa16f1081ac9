#include "base/CallContextProvider.h"

namespace qv {

CCallContext::CCallContext(const IID& iid, const CStringA& interfaceName,
                           const CStringA& methodName)
    : m_iid(iid), m_interfaceName(interfaceName), m_methodName(methodName) {
    // "put_" is tested before "get_"; both are case-sensitive, and a shorter name stands whole.
    CStringA property = methodName;
    if (methodName.GetLength() >= 4) {
        CStringA prefix = methodName.Left(4);
        if (prefix == "put_" || prefix == "get_")
            property = methodName.Mid(4);
    }
    m_propertyKey = interfaceName;
    m_propertyKey += ".";
    m_propertyKey += property;
}

} // namespace qv
