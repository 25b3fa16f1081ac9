// The driver class's system services: waiting for the instrument to complete its operations.
#include "scope/QuorvelTessarion.h"

#include <algorithm>

#include "scope/StatusPollSuspended.h"

namespace qv {

namespace {

// The shortest wait the instrument is given; -1 stands for no time-out at all.
constexpr LONG kMinimumWaitMs = 100;

} // namespace

HRESULT QuorvelTessarion::WaitForOperationComplete(LONG maxTimeMilliseconds) {
    return WaitForOperationCompleteBody(maxTimeMilliseconds);
}

HRESULT QuorvelTessarion::WaitForOperationCompleteBody(LONG maxTimeMilliseconds) {
    if (IsSimulating())
        return S_OK;
    const int timeout =
        maxTimeMilliseconds == -1 ? -1 : std::max<LONG>(maxTimeMilliseconds, kMinimumWaitMs);
    LONG complete = -1;
    HRESULT hr;
    {
        CStatusPollSuspended suspended(*this);
        hr = QueryLong(CStringA("*OPC?"), &complete, timeout);
    }
    if (complete == -1)
        return ReportError(MessageId::MaxTimeExceeded, "WaitForOperationComplete");
    return hr;
}

} // namespace qv
