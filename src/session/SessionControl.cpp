// Open and Close, terminators, buffer sizes, the two flushes and the status poll.
#include "base/ErrorReporter.h"
#include "session/GenericIoSession.h"
#include "session/TimeoutGuard.h"

namespace qv {

CIoSession::~CIoSession() = default;

IErrorReporter* CIoSession::Reporter() {
    if (m_reporter)
        return m_reporter;
    // A session that was never opened (or was closed) still owes its caller a clear message.
    return GetContextFreeReporter();
}

HRESULT CIoSession::CheckOpen() {
    if (m_buffer)
        return S_OK;
    return Reporter()->ReportNotInitialized();
}

HRESULT CIoSession::Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                         IErrorReporter* reporter, IEnumFormatter* formatter) {
    (void)resourceDescriptor; // the concrete session opens the resource
    if (!poller || !reporter || !formatter)
        return E_POINTER;
    m_buffer.reset(); // pending output of an earlier Open is dropped
    std::unique_ptr<CInstrBuffer> buffer;
    if (FAILED(CInstrBuffer::Create(static_cast<ILowLevelIo*>(this), reporter,
                                    m_readTerminator.view(), m_writeTerminator.view(), &buffer)))
        return reporter->ReportOutOfMemory(
            "Failed to create the formatted I/O read and write buffers.");
    m_buffer = std::move(buffer);
    m_poller = poller;
    m_reporter = reporter;
    m_formatter = formatter;
    return S_OK;
}

HRESULT CIoSession::Close() {
    m_buffer.reset();
    m_poller = nullptr;
    m_reporter = nullptr;
    m_formatter = nullptr;
    return S_OK;
}

CStringA CIoSession::GetReadTerminator() {
    return m_readTerminator;
}

CStringA CIoSession::GetWriteTerminator() {
    return m_writeTerminator;
}

void CIoSession::SetReadTerminator(const CStringA& terminator) {
    m_readTerminator = terminator;
    if (m_buffer)
        (void)m_buffer->SetReadTerminator(terminator.view());
}

void CIoSession::SetWriteTerminator(const CStringA& terminator) {
    // The session and its buffer keep one terminator: a change the buffer cannot take (it has
    // been reported) leaves both with the old one.
    if (m_buffer && FAILED(m_buffer->SetWriteTerminator(terminator.view())))
        return;
    m_writeTerminator = terminator;
}

bool CIoSession::GetSwapBytes() {
    return m_buffer ? m_buffer->GetSwapBytes() : true;
}

void CIoSession::SetSwapBytes(bool swap) {
    if (m_buffer)
        m_buffer->SetSwapBytes(swap);
}

HRESULT CIoSession::SetBufferSize(int which, int size) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : m_buffer->SetBufferSize(which, size);
}

HRESULT CIoSession::GetReadBufferSize(int* size) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : m_buffer->GetReadBufferSize(size);
}

HRESULT CIoSession::GetWriteBufferSize(int* size) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : m_buffer->GetWriteBufferSize(size);
}

HRESULT CIoSession::FlushWrite(bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    return m_buffer->FlushWrite(sendEnd);
}

HRESULT CIoSession::FlushRead(int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    return m_buffer->FlushRead();
}

HRESULT CIoSession::PollInstrumentErrors() {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : m_poller->PollInstrumentStatus();
}

// ---- ILowLevelIo polling forms: straight to the transport, bypassing the buffer ---------------

HRESULT CIoSession::LowLevelRead(SAFEARRAY** data, int count, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelReadNoPoll(data, count, timeout));
}
HRESULT CIoSession::LowLevelRead(char* buffer, int count, int* read, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelReadNoPoll(buffer, count, read, timeout));
}
HRESULT CIoSession::LowLevelReadString(BSTR* text, int count, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelReadStringNoPoll(text, count, timeout));
}
HRESULT CIoSession::LowLevelReadString(CStringA* text, int count, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelReadStringNoPoll(text, count, timeout));
}
HRESULT CIoSession::LowLevelWrite(SAFEARRAY* data, int count, int* written, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelWriteNoPoll(data, count, written, timeout));
}
HRESULT CIoSession::LowLevelWrite(const char* data, int count, int* written, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelWriteNoPoll(data, count, written, timeout));
}
HRESULT CIoSession::LowLevelWriteString(BSTR text, int* written, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelWriteStringNoPoll(text, written, timeout));
}
HRESULT CIoSession::LowLevelWriteString(const CStringA& text, int* written, int timeout) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : Polled(LowLevelWriteStringNoPoll(text, written, timeout));
}

} // namespace qv
