// The driver's view of the instrument connection: the I/O session with its formatted, string,
// number, list and block transfers, and the unbuffered message transport beneath it.
#pragma once

#include "base/DriverServices.h"
#include "base/IErrorReporter.h"
#include "fmtio/FormattedIo.h"
#include "fmtio/IIoBuffer.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv {

// Plain interface, no reference counting: the driver owns its session. Element-type codes of
// the SAFEARRAY list and block reads: 0 BYTE, 1 SHORT, 2 LONG, 4 float, 5 double, 6 BSTR (lists
// only). The operations and their order are listed in IoSessionOps.def.
class IIoSession {
public:
#define QV_IO_SESSION_OP(result, name, params) virtual result name params = 0;
#include "session/IoSessionOps.def"
#undef QV_IO_SESSION_OP

protected:
    ~IIoSession() = default;
};

// Plain interface: END and termination-character settings, and raw reads and writes that
// bypass the session's buffer. The plain forms poll the instrument status after success.
class ILowLevelIo {
public:
#define QV_LOW_LEVEL_IO_OP(result, name, params) virtual result name params = 0;
#include "session/IoSessionOps.def"
#undef QV_LOW_LEVEL_IO_OP

protected:
    ~ILowLevelIo() = default;
};

namespace io_session_detail {
#define QV_IO_SESSION_OP(result, name, params) +1
inline constexpr int kSessionOperationCount = 0
#include "session/IoSessionOps.def"
    ;
#undef QV_IO_SESSION_OP
#define QV_LOW_LEVEL_IO_OP(result, name, params) +1
inline constexpr int kLowLevelOperationCount = 0
#include "session/IoSessionOps.def"
    ;
#undef QV_LOW_LEVEL_IO_OP
} // namespace io_session_detail

static_assert(io_session_detail::kSessionOperationCount == 194);
static_assert(io_session_detail::kLowLevelOperationCount == 20);

} // namespace qv
