// Keeps the thread's error information across calls whose own failures are not the caller's
// (clean-up, resynchronisation): what the caller will read is put back on every way out.
#pragma once

#include "platform/atlcomcli.h"
#include "platform/com.h"

namespace qv {

class CErrorInfoKeeper {
public:
    CErrorInfoKeeper() { (void)GetErrorInfo(0, &m_info); }
    ~CErrorInfoKeeper() { (void)SetErrorInfo(0, m_info); }
    CErrorInfoKeeper(const CErrorInfoKeeper&) = delete;
    CErrorInfoKeeper& operator=(const CErrorInfoKeeper&) = delete;

private:
    CComPtr<IErrorInfo> m_info;
};

} // namespace qv
