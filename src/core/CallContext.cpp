#include "core/CallContext.h"

#include "core/Driver.h"

namespace qv {

CCallContextScope::CCallContextScope(CNode* node, const CCallContext* ctx) {
    // The driver link of every node leads to the driver object, a CDriver.
    auto* driver = static_cast<CDriver*>(node ? node->GetDriver() : nullptr);
    if (!driver)
        return;
    driver->GetCallContextStack().Push(ctx);
    m_stack = &driver->GetCallContextStack();
}

} // namespace qv
