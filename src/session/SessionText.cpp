// Formatted, string and raw transfers of the generic session.
#include <memory>
#include <new>

#include "session/GenericIoSession.h"
#include "session/TimeoutGuard.h"

namespace qv {

// ---- formatted -------------------------------------------------------------------------------

// The variadic forms pack their arguments and run the argument-list form; those with a time-out
// of their own hold it for the whole transfer, the status poll included.

HRESULT CIoSession::Printf(const char* format, ...) {
    // kKeepTimeout leaves the session's current time-out in force. VPrintf formats into the
    // buffer, flushes it with true and then runs the status poll.
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = VPrintf(format, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

// This packs the arguments the same way, but the formatted text stays in the write buffer: there
// is no flush and no status poll.
HRESULT CIoSession::PrintfNoFlush(const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = VPrintfNoFlush(format, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::VPrintf(const char* format, VaList& args, int timeout) {
    // The flush runs only after formatting succeeded. Polled receives either the formatting error
    // or the flush result, so a failure still goes through the poll.
    HRESULT hr = VPrintfNoFlush(format, args, timeout);
    if (SUCCEEDED(hr))
        hr = FlushWrite(true, timeout);
    return Polled(hr);
}

HRESULT CIoSession::VPrintfNoFlush(const char* format, VaList& args, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The guard holds the time-out until return, so it covers the formatting and any transfer that
    // formatting sets off.
    CTimeoutGuard guard(this, timeout);
    return CFormattedIo::Print(m_buffer.get(), m_formatter, format, &args);
}

HRESULT CIoSession::Scanf(const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = VScanf(format, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::ScanfNoFlush(const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = VScanfNoFlush(format, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::ScanfWithTimeout(const char* format, int timeout, ...) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The guard is set before VScanf, which is then given kKeepTimeout. This one time-out
    // therefore covers the scan, the discard of the rest of the reply and the poll inside VScanf.
    CTimeoutGuard guard(this, timeout);
    VaList args;
    va_start(args.ap, timeout);
    hr = VScanf(format, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::ScanfWithTimeoutNoFlush(const char* format, int timeout, ...) {
    VaList args;
    va_start(args.ap, timeout);
    // The time-out goes straight to VScanfNoFlush, whose own guard sets it for the scan alone.
    // Nothing is discarded and no poll follows.
    const HRESULT hr = VScanfNoFlush(format, args, timeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::VScanf(const char* format, VaList& args, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The read and the discarding of the rest of the reply end within one time-out.
    CReadCall call(this, true);
    hr = VScanfNoFlush(format, args, timeout);
    // FlushRead runs only after a successful scan, so a failed scan leaves any unread reply bytes
    // in the buffer. Either result then goes through ReadDone with the outer call before the poll.
    if (SUCCEEDED(hr))
        hr = FlushRead(timeout);
    return Polled(ReadDone(call, hr));
}

HRESULT CIoSession::VScanfNoFlush(const char* format, VaList& args, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The guard covers both the scan and the ReadDone that reports its result.
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, true);
    return ReadDone(call, CFormattedIo::Scan(m_buffer.get(), m_formatter, format, &args));
}

HRESULT CIoSession::Queryf(const char* writeFormat, const char* readFormat, ...) {
    VaList args;
    va_start(args.ap, readFormat);
    const HRESULT hr = VQueryf(writeFormat, readFormat, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::QueryfNoPoll(const char* writeFormat, const char* readFormat, ...) {
    VaList args;
    va_start(args.ap, readFormat);
    const HRESULT hr = VQueryfNoPoll(writeFormat, readFormat, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::QueryfWithTimeout(const char* writeFormat, const char* readFormat, int timeout,
                                      ...) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    VaList args;
    va_start(args.ap, timeout);
    hr = VQueryf(writeFormat, readFormat, args, kKeepTimeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::QueryfWithTimeoutNoPoll(const char* writeFormat, const char* readFormat,
                                            int timeout, ...) {
    VaList args;
    va_start(args.ap, timeout);
    const HRESULT hr = VQueryfNoPoll(writeFormat, readFormat, args, timeout);
    va_end(args.ap);
    return hr;
}

HRESULT CIoSession::VQueryf(const char* writeFormat, const char* readFormat, VaList& args,
                            int timeout) {
    // One poll follows the whole query, so a failed write or a failed read is polled in the same
    // way.
    return Polled(VQueryfNoPoll(writeFormat, readFormat, args, timeout));
}

HRESULT CIoSession::VQueryfNoPoll(const char* writeFormat, const char* readFormat, VaList& args,
                                  int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    hr = FlushRead(kKeepTimeout); // leftovers of earlier replies must not answer this query
    if (SUCCEEDED(hr))
        hr = CFormattedIo::Print(m_buffer.get(), m_formatter, writeFormat, &args);
    if (SUCCEEDED(hr))
        hr = FlushWrite(true, kKeepTimeout);
    // A failure in the discard, the formatting or the flush returns here without ReadDone, because
    // no read call has begun yet.
    if (FAILED(hr))
        return hr;
    CReadCall call(this, true);
    return ReadDone(call, CFormattedIo::Scan(m_buffer.get(), m_formatter, readFormat, &args));
}

// ---- string queries --------------------------------------------------------------------------

HRESULT CIoSession::QueryString(const CStringA& command, BSTR* reply, int timeout) {
    // Each query sends the command with its terminator and without a poll of its own. A write
    // failure skips the read, and only the read overload chosen decides whether status is polled.
    HRESULT hr = WriteStringNoPoll(command, true, timeout);
    return FAILED(hr) ? hr : ReadString(reply, timeout);
}
HRESULT CIoSession::QueryString(const CStringA& command, CStringA* reply, int timeout) {
    HRESULT hr = WriteStringNoPoll(command, true, timeout);
    return FAILED(hr) ? hr : ReadString(reply, timeout);
}
HRESULT CIoSession::QueryStringNoPoll(const CStringA& command, BSTR* reply, int timeout) {
    // This is the same sequence, but the read is the no-poll form, so no status poll runs at any
    // point.
    HRESULT hr = WriteStringNoPoll(command, true, timeout);
    return FAILED(hr) ? hr : ReadStringNoPoll(reply, timeout);
}
HRESULT CIoSession::QueryStringNoPoll(const CStringA& command, CStringA* reply, int timeout) {
    HRESULT hr = WriteStringNoPoll(command, true, timeout);
    return FAILED(hr) ? hr : ReadStringNoPoll(reply, timeout);
}

// ---- writes ----------------------------------------------------------------------------------

HRESULT CIoSession::Write(SAFEARRAY* data, int count, int* written, bool sendEnd, int timeout) {
    return Polled(WriteNoPoll(data, count, written, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::Write(const char* data, int count, int* written, bool sendEnd, int timeout) {
    return Polled(WriteNoPoll(data, count, written, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::WriteChar(char c, bool sendEnd, int timeout) {
    return Polled(WriteCharNoPoll(c, sendEnd, timeout), sendEnd);
}

HRESULT CIoSession::WriteNoPoll(SAFEARRAY* data, int count, int* written, bool sendEnd,
                                int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    // The written count, if the caller asked for one, is filled in by the buffer. The guard covers
    // only this single buffer call.
    return m_buffer->Write(data, count, written, sendEnd);
}

HRESULT CIoSession::WriteNoPoll(const char* data, int count, int* written, bool sendEnd,
                                int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    // Raw bytes: the message gets its terminator even when the data ends with that byte.
    return m_buffer->WriteData(data, count, written, sendEnd);
}

HRESULT CIoSession::WriteCharNoPoll(char c, bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    return m_buffer->WriteChar(c, sendEnd);
}

HRESULT CIoSession::WriteString(const char* text, bool sendEnd, int timeout) {
    return Polled(WriteStringNoPoll(text, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::WriteString(BSTR text, bool sendEnd, int timeout) {
    return Polled(WriteStringNoPoll(text, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::WriteString(const CStringA& text, bool sendEnd, int timeout) {
    return Polled(WriteStringNoPoll(text, sendEnd, timeout), sendEnd);
}

HRESULT CIoSession::WriteStringNoPoll(const char* text, bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    // A plain C string goes through the buffer's string path instead of the counted one, and no
    // written count is returned.
    return m_buffer->WriteString(text, nullptr, sendEnd);
}

HRESULT CIoSession::WriteStringNoPoll(BSTR text, bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    return m_buffer->Write(text, nullptr, sendEnd);
}

HRESULT CIoSession::WriteStringNoPoll(const CStringA& text, bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    // The length comes from the CStringA itself, so bytes after an embedded NUL are written too.
    return m_buffer->Write(text.GetString(), text.GetLength(), nullptr, sendEnd);
}

// ---- reads -----------------------------------------------------------------------------------

HRESULT CIoSession::Read(SAFEARRAY** data, int count, bool flush, int timeout) {
    return Polled(ReadNoPoll(data, count, flush, timeout), flush);
}
HRESULT CIoSession::Read(char* buffer, int count, int* read, bool flush, int timeout) {
    return Polled(ReadNoPoll(buffer, count, read, flush, timeout), flush);
}
HRESULT CIoSession::ReadChar(char* c, int timeout) {
    return Polled(ReadCharNoPoll(c, timeout));
}

HRESULT CIoSession::ReadNoPoll(SAFEARRAY** data, int count, bool flush, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, false);
    // Raw reads register their call with false, while string and formatted reads pass true. The
    // buffer's result is returned only after passing through ReadDone.
    return ReadDone(call, m_buffer->Read(data, count, flush));
}

HRESULT CIoSession::ReadNoPoll(char* buffer, int count, int* read, bool flush, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, false);
    return ReadDone(call, m_buffer->Read(buffer, count, read, flush));
}

HRESULT CIoSession::ReadCharNoPoll(char* c, int timeout) {
    // This reads exactly one byte with no count out. Flush is false, so the rest of the reply
    // stays buffered for the next read.
    return ReadNoPoll(c, 1, nullptr, false, timeout);
}

HRESULT CIoSession::ReadString(BSTR* reply, int timeout) {
    return Polled(ReadStringNoPoll(reply, timeout));
}
HRESULT CIoSession::ReadString(CStringA* reply, int timeout) {
    return Polled(ReadStringNoPoll(reply, timeout));
}

// The reply to its end, in the buffer's runs; the caller's string is left alone on failure.
HRESULT CIoSession::ReadStringInto(CStringA* reply, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, true);
    CStringA text;
    // Each pass either takes the whole buffered run or reads one byte to refill the buffer. The
    // loop goes on only while the step reports S_IO_MORE_DATA, so both S_OK and any failure stop
    // it.
    do {
        const BufferedSpan run = m_buffer->PeekBuffered();
        if (run.size > 0) {
            text.Append(run.data, run.size);
            m_buffer->ConsumeBuffered(run.size);
            hr = run.endsReply ? S_OK : S_IO_MORE_DATA;
            // continue jumps to the while test, so a run that does not end the reply loops again
            // with hr set to S_IO_MORE_DATA.
            continue;
        }
        // Nothing buffered: a read of one byte fills the buffer (or ends the reply).
        char first = 0;
        int got = 0;
        // Take a reply ABC with nothing buffered: this read takes A. If it returns S_IO_MORE_DATA,
        // the next pass peeks BC, appends it, and stops with S_OK when that run ends the reply.
        hr = m_buffer->Read(&first, 1, &got, false);
        if (got > 0)
            text.AppendChar(first);
    } while (hr == S_IO_MORE_DATA);
    // ReadDone sees the last step's code, and its result decides whether the collected text
    // reaches the caller.
    hr = ReadDone(call, hr);
    if (SUCCEEDED(hr))
        *reply = std::move(text);
    return hr;
}

HRESULT CIoSession::ReadStringNoPoll(CStringA* reply, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The null check comes after CheckOpen, so a closed session reports its own error before a
    // null pointer is reported.
    if (!reply)
        return Reporter()->ReportNullArray("pstrResult");
    return ReadStringInto(reply, timeout);
}

HRESULT CIoSession::ReadStringNoPoll(BSTR* reply, int timeout) {
    // The BSTR form checks its pointer before anything else, so a null pointer is reported even
    // when the session is closed. The open check happens inside the CStringA overload.
    if (!reply)
        return Reporter()->ReportNullArray("pbstrResult");
    CStringA text;
    HRESULT hr = ReadStringNoPoll(&text, timeout);
    if (FAILED(hr))
        return hr;
    std::string_view view = text.view();
    // The text is cut at its first NUL, so AB\0CD becomes AB. When there is no NUL, find returns
    // npos and substr keeps the whole text.
    view = view.substr(0, view.find('\0'));
    // The UTF-8 bytes of the reply are turned into a newly allocated BSTR.
    BSTR fresh = SysAllocStringUtf8(view);
    // On allocation failure *reply is left unwritten, even though the read itself succeeded and
    // its bytes have already been consumed.
    if (!fresh)
        return E_OUTOFMEMORY;
    *reply = fresh;
    // The read's hr is returned instead of S_OK, so a success code other than S_OK still reaches
    // the caller.
    return hr;
}

} // namespace qv
