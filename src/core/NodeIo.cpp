// The node's instrument I/O: each form is a short sequence of session operations with fixed
// arguments filled in, run by one helper that stops at the first failure.
#include <climits>
#include <cstdarg>
#include <utility>

#include "core/Node.h"
#include "session/IoSession.h"

namespace qv {
namespace {

// Delegates to the node's error reporter when the node has one; a node without a reporter gets
// E_UNEXPECTED.
[[nodiscard]] HRESULT ReportNoSession(CNode& node) {
    IErrorReporter* reporter = node.GetErrorReporter();
    return reporter ? reporter->ReportNotInitialized() : E_UNEXPECTED;
}

// Runs the steps on the node's session in order while they succeed; the result is that of the
// last step run. A node without a session (a channel detached by Close) runs none of them.
template <class... Steps>
[[nodiscard]] HRESULT OnSession(CNode& node, Steps&&... steps) {
    // The session is looked up on every call, so a node whose channel was detached after an
    // earlier call is caught here and no step runs.
    IIoSession* io = node.GetIoSession();
    if (!io)
        return ReportNoSession(node);
    HRESULT hr = S_OK;
    (void)((SUCCEEDED(hr = steps(*io))) && ...);
    return hr;
}

// The first step of every query of the current command: the command with END, no poll.
// The command is copied (a reference count): a nested call may push onto the node's stack.
auto WriteCommandStep(CStringA command) {
    // The copy is moved into the lambda's capture, so the command lives as long as the step. The
    // true argument appends END.
    return [command = std::move(command)](IIoSession& io) {
        return io.WriteStringNoPoll(command, true, kKeepTimeout);
    };
}

// A format with its arguments, completed with END; the steps after it read the reply.
template <class... Reads>
[[nodiscard]] HRESULT PrintfThen(CNode& node, const char* format, VaList& args, Reads&&... reads) {
    // The format is written without flushing, then a flush with END sends it, and only then do the
    // reads run. The argument list is taken by reference. The caller must have called va_start
    // before this call and must call va_end after it.
    return OnSession(
        node, [&](IIoSession& io) { return io.VPrintfNoFlush(format, args, kKeepTimeout); },
        [](IIoSession& io) { return io.FlushWrite(true, kKeepTimeout); },
        std::forward<Reads>(reads)...);
}

// The session's element-type code of a VARTYPE; -1 for a type the transfer does not take.
constexpr int ElementCode(VARTYPE vt, bool listRead) {
    // Only list reads accept VT_BSTR. For example, VT_BSTR with listRead false gives -1, which the
    // binary-block callers turn into E_INVALIDARG.
    switch (vt) {
    case VT_UI1:
        return kElementByte;
    case VT_I2:
        return kElementShort;
    case VT_I4:
        return kElementLong;
    case VT_R4:
        return kElementFloat;
    case VT_R8:
        return kElementDouble;
    case VT_BSTR:
        return listRead ? kElementBstr : -1;
    default:
        return -1;
    }
}

// The array a variant holds, through its reference under VT_BYREF; null when it holds none.
SAFEARRAY* ArrayOf(const VARIANT* v) {
    // A variant without the VT_ARRAY bit, or a VT_BYREF variant whose reference pointer is null,
    // yields null; callers treat null as E_INVALIDARG.
    if (!v || !(v->vt & VT_ARRAY))
        return nullptr;
    if (v->vt & VT_BYREF)
        return v->pparray ? *v->pparray : nullptr;
    return v->parray;
}

// Reads into a new array and hands it to an [out] variant, which is initialized, not cleared:
// it may hold anything on entry.
template <class Read>
[[nodiscard]] HRESULT ReadArrayIntoVariant(VARIANT* out, VARTYPE requested, Read&& read) {
    if (!out)
        return E_POINTER;
    SAFEARRAY* array = nullptr;
    // The array starts null, so a read that fails before creating one leaves nothing to destroy.
    // An array that a failed read did create is destroyed here rather than left behind.
    const HRESULT hr = read(&array);
    if (FAILED(hr)) {
        if (array)
            (void)SafeArrayDestroy(array);
        return hr;
    }
    // When the read produced an array, its own element type is looked up and used in the variant's
    // type. The requested type is the starting value, and it is the one used when no array came
    // back.
    VARTYPE elementType = requested;
    if (array)
        (void)SafeArrayGetVartype(array, &elementType);
    // VariantInit, not VariantClear, because the [out] variant may hold garbage that must not be
    // released. It runs only after a successful read, so a failure leaves the variant untouched.
    VariantInit(out);
    out->vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    out->parray = array;
    return hr;
}

} // namespace

// ---- the current command ----------------------------------------------------------------------

HRESULT CNode::PrintfCurrentCommand(int noPoll, ...) {
    // The current command serves as the format and the variadic arguments fill it. va_end below
    // runs on every path, including when there is no session.
    VaList args;
    va_start(args.ap, noPoll);
    // The command is held in a local copy, so the format stays valid while the steps run.
    const CStringA command = GetCurrentCommand();
    const HRESULT hr = OnSession(
        *this,
        [&](IIoSession& io) {
            // noPoll only chooses between VPrintfNoFlush and VPrintf. Either way, the flush with
            // END below sends the text.
            return noPoll ? io.VPrintfNoFlush(command.GetString(), args, kKeepTimeout)
                          : io.VPrintf(command.GetString(), args, kKeepTimeout);
        },
        [](IIoSession& io) { return io.FlushWrite(true, kKeepTimeout); });
    va_end(args.ap);
    return hr;
}

// This is the polling form: one WriteString of the current command with END.
HRESULT CNode::SendCommand() {
    const CStringA command = GetCurrentCommand();
    return OnSession(*this,
                     [&](IIoSession& io) { return io.WriteString(command, true, kKeepTimeout); });
}

// This is the no-poll form, the same first step every current-command query uses.
HRESULT CNode::SendCommandNoPoll() {
    return OnSession(*this, WriteCommandStep(GetCurrentCommand()));
}

// One argument list serves both the write of the current command and the scan of the reply in the
// current response format. The caller's timeout applies to all three steps instead of
// kKeepTimeout.
HRESULT CNode::QueryCommandFormatted(int timeout, ...) {
    VaList args;
    va_start(args.ap, timeout);
    const CStringA command = GetCurrentCommand();
    const CStringA format = GetCurrentResponseFormat();
    const HRESULT hr = OnSession(
        *this,
        [&](IIoSession& io) { return io.VPrintfNoFlush(command.GetString(), args, timeout); },
        [&](IIoSession& io) { return io.FlushWrite(true, timeout); },
        [&](IIoSession& io) { return io.VScanf(format.GetString(), args, timeout); });
    va_end(args.ap);
    return hr;
}

// The current command is written with END and no poll, then the reply is read into a BSTR with the
// caller's timeout.
HRESULT CNode::QueryCommandBstr(BSTR* reply, int timeout) {
    return OnSession(*this, WriteCommandStep(GetCurrentCommand()),
                     [&](IIoSession& io) { return io.ReadString(reply, timeout); });
}

// Same as QueryCommandBstr but reads into a CStringA; the unnamed int is not used.
HRESULT CNode::QueryCommandString(CStringA* reply, int, int timeout) {
    return OnSession(*this, WriteCommandStep(GetCurrentCommand()),
                     [&](IIoSession& io) { return io.ReadString(reply, timeout); });
}

// Defines QueryCommand<Suffix> for one numeric type. It writes the current command, then reads a
// number with true passed in the flush position, as ReadNumberVariant names that argument.
#define QV_NODE_FORM(Suffix, T, ...)                                                               \
    HRESULT CNode::QueryCommand##Suffix(T* value, int timeout) {                                   \
        return OnSession(*this, WriteCommandStep(GetCurrentCommand()),                             \
                         [&](IIoSession& io) { return io.ReadNumber(value, true, timeout); });     \
    }
// Expands the form once for each type in the numeric type list.
QV_IO_TYPES_NUMBER(QV_NODE_FORM, )
#undef QV_NODE_FORM

// ---- other formatted forms ----------------------------------------------------------------------

HRESULT CNode::Printf(const char* format, ...) {
    // This is the polling write of a caller's format; a flush with END follows, and the first
    // failure stops the sequence.
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = OnSession(
        *this, [&](IIoSession& io) { return io.VPrintf(format, args, kKeepTimeout); },
        [](IIoSession& io) { return io.FlushWrite(true, kKeepTimeout); });
    va_end(args.ap);
    return hr;
}

// Runs PrintfThen with no reads: the write without flush, then the flush with END.
HRESULT CNode::PrintfNoPoll(const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = PrintfThen(*this, format, args);
    va_end(args.ap);
    return hr;
}

HRESULT CNode::QueryFormattedText(const CStringA& command, CStringA* reply, int maxLength,
                                  int timeout) {
    // A null reply is refused before the session is looked up.
    if (!reply)
        return E_POINTER;
    // "%s" keeps a '%' in the command from being read as a directive that would take the
    // read's arguments. The directive's width counts the string's terminating NUL, so a
    // maximum of n characters is the width n + 1; 0 and below leave the word unbounded.
    int width = maxLength > 0 && maxLength < INT_MAX ? maxLength + 1 : maxLength;
    // The write and the read happen in one session call with the caller's timeout. The read
    // directive takes its width through &width and stores the word into reply.
    return OnSession(*this, [&](IIoSession& io) {
        return io.QueryfWithTimeout("%s", "%#$Cs", timeout, command.GetString(), &width, reply);
    });
}

// The format and its arguments are written, flushed with END, and the reply is read as a string
// with kKeepTimeout.
HRESULT CNode::PrintfQueryString(const char* format, CStringA* reply, int maxLength, ...) {
    VaList args;
    va_start(args.ap, maxLength);
    const HRESULT hr = PrintfThen(
        *this, format, args, [&](IIoSession& io) { return io.ReadString(reply, kKeepTimeout); });
    va_end(args.ap);
    return hr;
}

// Defines two forms per numeric type. Query<Suffix> sends a fixed command and reads the number in
// one session call. PrintfQuery<Suffix> formats, flushes with END and then reads the number.
#define QV_NODE_FORM(Suffix, T, ...)                                                               \
    HRESULT CNode::Query##Suffix(const CStringA& command, T* value, int timeout) {                 \
        return OnSession(                                                                          \
            *this, [&](IIoSession& io) { return io.QueryNumber(command, value, true, timeout); }); \
    }                                                                                              \
    HRESULT CNode::PrintfQuery##Suffix(const char* format, T* value, ...) {                        \
        VaList args;                                                                               \
        va_start(args.ap, value);                                                                  \
        const HRESULT hr = PrintfThen(*this, format, args, [&](IIoSession& io) {                   \
            return io.ReadNumber(value, true, kKeepTimeout);                                       \
        });                                                                                        \
        va_end(args.ap);                                                                           \
        return hr;                                                                                 \
    }
// Expands both forms once for each type in the numeric type list.
QV_IO_TYPES_NUMBER(QV_NODE_FORM, )
#undef QV_NODE_FORM

// ---- raw and string transfers
// --------------------------------------------------------------------

HRESULT CNode::ReadByteArray(SAFEARRAY** data, int count, int timeout) {
    // Reads count bytes into a SAFEARRAY through one session Read.
    return OnSession(*this, [&](IIoSession& io) { return io.Read(data, count, true, timeout); });
}

// The unnamed int is not used. When keepTerminator is true, the read runs with the session's
// current terminator.
HRESULT CNode::ReadStringWithTerminator(CStringA* reply, int, int timeout, bool keepTerminator) {
    return OnSession(*this, [&](IIoSession& io) {
        if (keepTerminator)
            return io.ReadString(reply, timeout);
        // Put back on every path, so that a failed read leaves the session as it was.
        struct Restore {
            IIoSession& io;
            CStringA saved;
            ~Restore() { io.SetReadTerminator(saved); }
        } restore{io, io.GetReadTerminator()};
        // An empty terminator is in force for this one read only.
        io.SetReadTerminator(CStringA());
        return io.ReadString(reply, timeout);
    });
}

// Reads up to count bytes into the caller's buffer; the number actually read comes back through
// read.
HRESULT CNode::ReadBytes(char* buffer, int count, int* read, int timeout) {
    return OnSession(*this,
                     [&](IIoSession& io) { return io.Read(buffer, count, read, true, timeout); });
}

// nullptr is passed where WriteRawBytes passes written, so the count written is not reported.
HRESULT CNode::WriteRawArray(SAFEARRAY* data, int count, int timeout) {
    return OnSession(*this,
                     [&](IIoSession& io) { return io.Write(data, count, nullptr, true, timeout); });
}

HRESULT CNode::WriteString(const CStringA& text, int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.WriteString(text, true, timeout); });
}

// The polling raw write; the bytes written come back through written.
HRESULT CNode::WriteRawBytes(const char* data, int count, int* written, int timeout) {
    return OnSession(*this,
                     [&](IIoSession& io) { return io.Write(data, count, written, true, timeout); });
}

// The no-poll counterpart of WriteRawArray, likewise without a written count.
HRESULT CNode::WriteRawArrayNoPoll(SAFEARRAY* data, int count, int timeout) {
    return OnSession(
        *this, [&](IIoSession& io) { return io.WriteNoPoll(data, count, nullptr, true, timeout); });
}

// The no-poll counterpart of WriteString, always with END.
HRESULT CNode::WriteStringNoPoll(const CStringA& text, int timeout) {
    return OnSession(*this,
                     [&](IIoSession& io) { return io.WriteStringNoPoll(text, true, timeout); });
}

// The no-poll counterpart of WriteRawBytes.
HRESULT CNode::WriteRawBytesNoPoll(const char* data, int count, int* written, int timeout) {
    return OnSession(
        *this, [&](IIoSession& io) { return io.WriteNoPoll(data, count, written, true, timeout); });
}

// Unlike WriteString, the caller decides whether END follows the text.
HRESULT CNode::WriteStringEnd(const CStringA& text, bool sendEnd, int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.WriteString(text, sendEnd, timeout); });
}

// A plain read into a BSTR, with no write before it.
HRESULT CNode::ReadBstr(BSTR* reply, int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.ReadString(reply, timeout); });
}

// A plain read into a CStringA, with no write before it.
HRESULT CNode::ReadString(CStringA* reply, int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.ReadString(reply, timeout); });
}

// ---- numbers
// ----------------------------------------------------------------------------------------

HRESULT CNode::WriteNumberVariant(const VARIANT* value, int, bool sendEnd, int timeout) {
    // A null variant gives E_INVALIDARG here, not E_POINTER. The unnamed int is not used.
    if (!value)
        return E_INVALIDARG;
    // A generic lambda, instantiated once per member type, so the session's WriteNumber overload
    // for that type is chosen. For example, VT_I2 passes iVal, a short.
    auto write = [&](auto number) {
        return OnSession(*this,
                         [&](IIoSession& io) { return io.WriteNumber(number, sendEnd, timeout); });
    };
    // Only the five by-value numeric types are written. Any other vt, including VT_BYREF forms,
    // gives E_INVALIDARG before the session is looked up.
    switch (value->vt) {
    case VT_UI1:
        return write(value->bVal);
    case VT_I2:
        return write(value->iVal);
    case VT_I4:
        return write(value->lVal);
    case VT_R4:
        return write(value->fltVal);
    case VT_R8:
        return write(value->dblVal);
    default:
        return E_INVALIDARG;
    }
}

// The number is always read as a double and stored as VT_R8, whatever the instrument sent. The
// unnamed int is not used.
HRESULT CNode::ReadNumberVariant(int, VARIANT* value, bool flush, int timeout) {
    if (!value)
        return E_POINTER;
    double number = 0;
    HRESULT hr =
        OnSession(*this, [&](IIoSession& io) { return io.ReadNumber(&number, flush, timeout); });
    // A failed read returns before the variant is touched.
    if (FAILED(hr))
        return hr;
    // Unlike the array reads, the variant is cleared here, so it must hold a valid or initialized
    // variant on entry. Its old contents are released only after a successful read.
    const HRESULT cleared = VariantClear(value);
    if (FAILED(cleared))
        return cleared;
    value->vt = VT_R8;
    value->dblVal = number;
    return hr;
}

// ---- lists
// ------------------------------------------------------------------------------------------

HRESULT CNode::WriteListVariant(const VARIANT* values, int unused, const CStringA& separator,
                                bool sendEnd, int timeout) {
    // Accepts an array held directly or through VT_BYREF; anything else gives E_INVALIDARG.
    SAFEARRAY* array = ArrayOf(values);
    if (!array)
        return E_INVALIDARG;
    // The unused int is passed through unchanged.
    return WriteList(array, unused, separator, sendEnd, timeout);
}

HRESULT CNode::WriteList(SAFEARRAY* values, int, const CStringA& separator, bool sendEnd,
                         int timeout) {
    // The session formats the array's elements with the given separator, adding END if sendEnd is
    // set.
    return OnSession(
        *this, [&](IIoSession& io) { return io.WriteList(values, separator, sendEnd, timeout); });
}

HRESULT CNode::ReadListArray(VARTYPE elementType, const CStringA& separators, SAFEARRAY** values,
                             int timeout) {
    // listRead is true, so VT_BSTR lists are accepted here.
    const int code = ElementCode(elementType, true);
    if (code < 0)
        return E_INVALIDARG;
    return OnSession(
        *this, [&](IIoSession& io) { return io.ReadList(values, code, separators, timeout); });
}

HRESULT CNode::ReadListVariant(VARTYPE elementType, const CStringA& separators, VARIANT* values,
                               int timeout) {
    // The type check comes before ReadArrayIntoVariant, so an unsupported type gives E_INVALIDARG
    // even when values is null.
    if (ElementCode(elementType, true) < 0)
        return E_INVALIDARG;
    // The variant's final type comes from the array the read built, as ReadArrayIntoVariant looks
    // it up.
    return ReadArrayIntoVariant(values, elementType, [&](SAFEARRAY** array) {
        return ReadListArray(elementType, separators, array, timeout);
    });
}

// ---- binary blocks
// ------------------------------------------------------------------------------------

HRESULT CNode::WriteCommandAndBlock(const CStringA& command, SAFEARRAY* data, bool sendEnd,
                                    int timeout) {
    // The command and the block go out in one session call.
    return OnSession(*this, [&](IIoSession& io) {
        return io.WriteCommandBinaryBlock(command, data, sendEnd, timeout);
    });
}

HRESULT CNode::WriteCommandAndBlockVariant(const CStringA& command, const VARIANT* data,
                                           bool sendEnd, int timeout) {
    // The same array extraction as WriteListVariant, with the same E_INVALIDARG for a non-array.
    SAFEARRAY* array = ArrayOf(data);
    if (!array)
        return E_INVALIDARG;
    return WriteCommandAndBlock(command, array, sendEnd, timeout);
}

HRESULT CNode::ReadBinaryBlock(VARTYPE elementType, SAFEARRAY** data, bool seekHeader, bool flush,
                               int timeout, IBlockDataSink* sink) {
    // listRead is false, so VT_BSTR is refused for binary blocks.
    const int code = ElementCode(elementType, false);
    if (code < 0)
        return E_INVALIDARG;
    return OnSession(*this, [&](IIoSession& io) {
        return io.ReadBinaryBlock(data, code, seekHeader, flush, timeout, sink);
    });
}

HRESULT CNode::ReadBinaryBlockVariant(VARTYPE elementType, VARIANT* data, bool seekHeader,
                                      bool flush, int timeout) {
    // Checked here as well so that an unsupported type fails before the output variant is
    // examined.
    if (ElementCode(elementType, false) < 0)
        return E_INVALIDARG;
    return ReadArrayIntoVariant(data, elementType, [&](SAFEARRAY** array) {
        return ReadBinaryBlock(elementType, array, seekHeader, flush, timeout);
    });
}

// ---- the typed forms that pass their arguments to the session unchanged ------------------------

#define QV_IO_FAMILY(owner, types, result, name, shape, nodeForm, nodeTypes)                       \
    QV_IO_TYPES_##nodeTypes(QV_NODE_FORWARD, name, nodeForm, shape)
// Every family entry in the included table expands, through QV_IO_FAMILY, into one node method per
// type. The method's parameters come from QV_IO_PARAMS and are handed on unchanged, through
// QV_IO_ARGS, to the session operation of the same family.
#define QV_NODE_FORWARD(Suffix, T, name, nodeForm, shape)                                          \
    HRESULT CNode::nodeForm##Suffix QV_IO_PARAMS(shape, T) {                                       \
        return OnSession(*this, [&](IIoSession& io) { return io.name QV_IO_ARGS(shape, T); });     \
    }
#include "session/IoSessionOps.def"
#undef QV_IO_FAMILY
#undef QV_NODE_FORWARD

// ---- session control
// ------------------------------------------------------------------------------------

HRESULT CNode::ClearDevice() {
    // Clears the device through the session, with no arguments.
    return OnSession(*this, [](IIoSession& io) { return io.Clear(); });
}

// A null output is refused before the session is looked up.
HRESULT CNode::ReadStatusByte(LONG* status) {
    if (!status)
        return E_POINTER;
    // The session reports a SHORT, which is sign-extended into the caller's LONG.
    SHORT statusByte = 0;
    const HRESULT hr =
        OnSession(*this, [&](IIoSession& io) { return io.ReadStatusByte(&statusByte); });
    // The output is written only on success.
    if (SUCCEEDED(hr))
        *status = statusByte;
    return hr;
}

// Sets the session's timeout to the given value.
HRESULT CNode::SetTimeout(int milliseconds) {
    return OnSession(*this, [&](IIoSession& io) { return io.SetTimeout(milliseconds); });
}

// Reads the session's timeout into the caller's variable.
HRESULT CNode::GetTimeout(int* milliseconds) {
    return OnSession(*this, [&](IIoSession& io) { return io.GetTimeout(milliseconds); });
}

// sendEnd chooses whether END follows the flushed output.
HRESULT CNode::Flush(bool sendEnd, int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.FlushWrite(sendEnd, timeout); });
}

// Discards input through the session's FlushRead.
HRESULT CNode::DiscardInput(int timeout) {
    return OnSession(*this, [&](IIoSession& io) { return io.FlushRead(timeout); });
}

// Only 16, 32 and 48 (the two other values together) are accepted, mapped to 0, 1 and 2. Any other
// mask, including 0, gives E_INVALIDARG before the session is looked up.
HRESULT CNode::SetBufferSize(int mask, int size) {
    int which = 0;
    switch (mask) {
    case 16:
        which = 0;
        break;
    case 32:
        which = 1;
        break;
    case 48:
        which = 2;
        break;
    default:
        return E_INVALIDARG;
    }
    return OnSession(*this, [&](IIoSession& io) { return io.SetBufferSize(which, size); });
}

} // namespace qv
