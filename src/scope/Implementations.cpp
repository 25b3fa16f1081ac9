/*
 * Attaches error information to E_NOTIMPL, using the running call's interface when there is one
 * and IID_NULL otherwise; any exception while building it falls back to a bare E_NOTIMPL, so
 * nothing is thrown.
 */
#include "scope/Implementations.h"

#include <string>

namespace qv {

HRESULT ReportNotImplementedYet(CNode& node, const char* implementation) noexcept {
    const IID* iid = &IID_NULL;
    try {
        if (const CCallContext* context = node.GetCurrentCallContext())
            iid = &context->GetIid();
    } catch (...) {
        // Outside any entry point: no interface to name.
    }
    try {
        const std::string text =
            std::string("QuorvelTessarion: ") + implementation + " is not implemented yet.";
        return SetErrorDescription(E_NOTIMPL, *iid, "QuorvelTessarion", text);
    } catch (...) {
        return E_NOTIMPL;
    }
}

} // namespace qv
