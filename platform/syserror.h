// The system's error numbers as HRESULTs: where code takes "the last error" of a failed file
// operation, errno is mapped to the nearest system error code of the Win32 facility, so that
// callers see the codes they know (0x80070002 for a missing file, 0x80070005 for access denied).
#pragma once

#include <cerrno>

#include "platform/wintypes.h"

constexpr HRESULT HResultFromErrno(int err) {
    switch (err) {
    case 0:
        return E_FAIL; // a failure without a reason still fails
    case ENOENT:
        return HRESULT_FROM_WIN32(2); // file not found
    case ENOTDIR:
        return HRESULT_FROM_WIN32(3); // path not found
    case EMFILE:
    case ENFILE:
        return HRESULT_FROM_WIN32(4); // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return HRESULT_FROM_WIN32(5); // access denied
    case EBADF:
        return HRESULT_FROM_WIN32(6); // invalid handle
    case ENOMEM:
        return HRESULT_FROM_WIN32(14); // out of memory
    case EEXIST:
        return HRESULT_FROM_WIN32(80); // file exists
    case EINVAL:
        return HRESULT_FROM_WIN32(87); // invalid parameter
    case ENOSPC:
    case EDQUOT:
        return HRESULT_FROM_WIN32(112); // disk full
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(206); // file name too long
    case EIO:
        return HRESULT_FROM_WIN32(1117); // I/O device error
    default:
        return HRESULT_FROM_WIN32(31); // device not functioning
    }
}
