#include "trace/TraceFile.h"

namespace qv {

HRESULT CTraceFile::SetState(int state) {
    if (!m_bEnabled || m_nState == kNotRecording)
        return E_UNEXPECTED;
    m_nState = state;
    return S_OK;
}

} // namespace qv
