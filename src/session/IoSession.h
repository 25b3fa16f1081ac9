// The driver's view of the instrument connection: the I/O session with its formatted, string,
// number, list and block transfers, and the unbuffered message transport beneath it.
#pragma once
#include <cstddef>

#include "base/DriverServices.h"
#include "base/IErrorReporter.h"
#include "fmtio/FormattedIo.h"
#include "fmtio/IIoBuffer.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"

// ---- the rows' vocabulary (IoSessionOps.def) ----------------------------------------------------

// Element types of the typed families, X(suffix of the node's form, type, extra...), in slot
// order. NUMBER and LIST are the session's families; SCALAR, BLOCK_WRITE and LIST_READ the
// subsets the node's forms take.
#define QV_IO_TYPES_NUMBER(X, ...)                                                                 \
    X(Byte, BYTE, __VA_ARGS__)                                                                     \
    X(Short, SHORT, __VA_ARGS__)                                                                   \
    X(Long, LONG, __VA_ARGS__)                                                                     \
    X(Float, float, __VA_ARGS__)                                                                   \
    X(Double, double, __VA_ARGS__)
#define QV_IO_TYPES_LIST(X, ...) X(Bstr, BSTR, __VA_ARGS__) QV_IO_TYPES_NUMBER(X, __VA_ARGS__)
#define QV_IO_TYPES_SCALAR(X, ...)                                                                 \
    X(Byte, BYTE, __VA_ARGS__) X(Long, LONG, __VA_ARGS__) X(Double, double, __VA_ARGS__)
#define QV_IO_TYPES_BLOCK_WRITE(X, ...)                                                            \
    X(Byte, BYTE, __VA_ARGS__)                                                                     \
    X(Short, SHORT, __VA_ARGS__) X(Long, LONG, __VA_ARGS__) X(Double, double, __VA_ARGS__)
#define QV_IO_TYPES_LIST_READ(X, ...)                                                              \
    X(Bstr, BSTR, __VA_ARGS__)                                                                     \
    X(Byte, BYTE, __VA_ARGS__) X(Long, LONG, __VA_ARGS__) X(Double, double, __VA_ARGS__)
#define QV_IO_TYPES_NONE(X, ...)

// The shapes of the typed families: the parameter list for element type T, then the names.
#define QV_IO_SHAPE_QUERY_NUMBER(T)                                                                \
    (const CStringA& command, T* value, bool flush, int timeout), (command, value, flush, timeout)
#define QV_IO_SHAPE_QUERY_LIST(T)                                                                  \
    (const CStringA& command, T* values, int count, int* read, const CStringA& separators,         \
     int timeout),                                                                                 \
        (command, values, count, read, separators, timeout)
#define QV_IO_SHAPE_WRITE_COMMAND_NUMBER(T)                                                        \
    (const CStringA& command, T value, bool sendEnd, int timeout),                                 \
        (command, value, sendEnd, timeout)
#define QV_IO_SHAPE_WRITE_NUMBER(T) (T value, bool sendEnd, int timeout), (value, sendEnd, timeout)
#define QV_IO_SHAPE_WRITE_COMMAND_LIST(T)                                                          \
    (const CStringA& command, const T* values, int count, const CStringA& separator, bool sendEnd, \
     int timeout),                                                                                 \
        (command, values, count, separator, sendEnd, timeout)
#define QV_IO_SHAPE_WRITE_LIST(T)                                                                  \
    (const T* values, int count, const CStringA& separator, bool sendEnd, int timeout),            \
        (values, count, separator, sendEnd, timeout)
#define QV_IO_SHAPE_WRITE_COMMAND_BLOCK(T)                                                         \
    (const CStringA& command, const T* data, int count, bool sendEnd, int timeout),                \
        (command, data, count, sendEnd, timeout)
#define QV_IO_SHAPE_WRITE_BLOCK(T)                                                                 \
    (const T* data, int count, bool sendEnd, int timeout), (data, count, sendEnd, timeout)
#define QV_IO_SHAPE_READ_NUMBER(T) (T * value, bool flush, int timeout), (value, flush, timeout)
#define QV_IO_SHAPE_READ_LIST(T)                                                                   \
    (T * values, int count, int* read, const CStringA& separators, int timeout),                   \
        (values, count, read, separators, timeout)
#define QV_IO_SHAPE_READ_BLOCK(T)                                                                  \
    (T * data, int count, int* read, bool seekHeader, bool flush, int timeout),                    \
        (data, count, read, seekHeader, flush, timeout)

// The parameter list and the argument names of a shape for element type T.
#define QV_IO_PARAMS(shape, T) QV_IO_FIRST_(shape(T))
#define QV_IO_ARGS(shape, T) QV_IO_SECOND_(shape(T))
#define QV_IO_FIRST_(...) QV_IO_FIRST(__VA_ARGS__)
#define QV_IO_FIRST(params, args) params
#define QV_IO_SECOND_(...) QV_IO_SECOND(__VA_ARGS__)
#define QV_IO_SECOND(params, args) args

// [[nodiscard]] for the operations whose result is an HRESULT.
#define QV_IO_NODISCARD_HRESULT [[nodiscard]]
#define QV_IO_NODISCARD_CStringA
#define QV_IO_NODISCARD_bool
#define QV_IO_NODISCARD_void

// What an owner column selects: QV_IO_IF_<owner>_IS_<GENERIC|TRANSPORT>(code) keeps the code
// for rows of that owner only.
#define QV_IO_IF_GENERIC_IS_GENERIC(...) __VA_ARGS__
#define QV_IO_IF_TRANSPORT_IS_GENERIC(...)
#define QV_IO_IF_SHARED_IS_GENERIC(...)
#define QV_IO_IF_GENERIC_IS_TRANSPORT(...)
#define QV_IO_IF_TRANSPORT_IS_TRANSPORT(...) __VA_ARGS__
#define QV_IO_IF_SHARED_IS_TRANSPORT(...)

namespace qv {

// The time-out argument that leaves the session's current time-out in place.
inline constexpr int kKeepTimeout = -2;

// Element-type codes of the SAFEARRAY list and block reads.
enum SessionElementType : int {
    kElementByte = 0,
    kElementShort = 1,
    kElementLong = 2,
    kElementFloat = 4,
    kElementDouble = 5,
    kElementBstr = 6, // lists only
};

// Sees the elements of a block read into a new array while they arrive, so that work on them can
// overlap the transfer. Called on the reading thread after each piece: the first `available`
// elements (host order) of the `capacity` the array holds so far. The pointer is valid only
// during the call (the array may move as it grows).
class IBlockDataSink {
public:
    virtual void OnBlockData(const void* elements, VARTYPE type, std::size_t available,
                             std::size_t capacity) = 0;

protected:
    ~IBlockDataSink() = default;
};

// The typed overloads of the number, list and block families, in interface order.
#define QV_SESSION_NUMBER_TYPES(X) X(BYTE) X(SHORT) X(LONG) X(float) X(double)

// Plain interface, no reference counting: the driver owns its session. Element-type codes of
// the SAFEARRAY list and block reads: SessionElementType. The operations and their order are
// the rows of IoSessionOps.def.
class IIoSession {
public:
#define QV_IO_OP(owner, result, name, params)                                                      \
    QV_IO_NODISCARD_##result virtual result name params = 0;
#include "session/IoSessionOps.def"
#undef QV_IO_OP

protected:
    ~IIoSession() = default;
};

// Plain interface: END and termination-character settings, and raw reads and writes that
// bypass the session's buffer. The plain forms poll the instrument status after success.
class ILowLevelIo {
public:
#define QV_LOW_LEVEL_IO_OP(owner, result, name, params)                                            \
    QV_IO_NODISCARD_##result virtual result name params = 0;
#include "session/IoSessionOps.def"
#undef QV_LOW_LEVEL_IO_OP

protected:
    ~ILowLevelIo() = default;
};

namespace io_session_detail {
#define QV_IO_OP(owner, result, name, params) +1
inline constexpr int kSessionOperationCount = 0
#include "session/IoSessionOps.def"
    ;
#undef QV_IO_OP
#define QV_LOW_LEVEL_IO_OP(owner, result, name, params) +1
inline constexpr int kLowLevelOperationCount = 0
#include "session/IoSessionOps.def"
    ;
#undef QV_LOW_LEVEL_IO_OP
} // namespace io_session_detail

static_assert(io_session_detail::kSessionOperationCount == 194);
static_assert(io_session_detail::kLowLevelOperationCount == 20);

} // namespace qv
