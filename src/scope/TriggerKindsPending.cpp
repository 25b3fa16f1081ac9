// The width, pattern, state and TV triggers as the trigger core reaches them, until they are
// built: each answers E_NOTIMPL with error information naming itself.
#include "scope/Implementations.h"
#include "scope/QuorvelTessarion.h"

namespace qv {

HRESULT QuorvelTessarion::SelectWidthTrigger() {
    return ReportNotImplementedYet(*this, "SelectWidthTrigger");
}

HRESULT QuorvelTessarion::SetWidthSource(BSTR) {
    return ReportNotImplementedYet(*this, "SetWidthSource");
}

HRESULT QuorvelTessarion::SelectPatternTrigger() {
    return ReportNotImplementedYet(*this, "SelectPatternTrigger");
}

HRESULT QuorvelTessarion::SelectStateTrigger() {
    return ReportNotImplementedYet(*this, "SelectStateTrigger");
}

HRESULT QuorvelTessarion::SetTvSource(BSTR) {
    return ReportNotImplementedYet(*this, "SetTvSource");
}

} // namespace qv
