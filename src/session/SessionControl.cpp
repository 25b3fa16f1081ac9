// Open and Close, terminators, buffer sizes, the two flushes, the status poll, and getting back
// in step with the instrument after a failed read.
#include <algorithm>

#include "base/ErrorReporter.h"
#include "platform/com.h"
#include "session/ErrorInfoKeeper.h"
#include "session/GenericIoSession.h"
#include "session/TimeoutGuard.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Rounding up turns 0.3 ms left into 1. The clamp keeps the result between 1 and INT_MAX, so a
// read is never given a zero or negative time-out.
int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

} // namespace

CIoSession::~CIoSession() = default;

// Reporter() falls back to the context-free reporter when no reporter is set, so errors are still
// reported before Open or after Close.
IErrorReporter* CIoSession::Reporter() {
    if (m_reporter)
        return m_reporter;
    // A session that was never opened (or was closed) still owes its caller a clear message.
    return GetContextFreeReporter();
}

// Every checked operation first gets an out-of-step session back in step, so a stale reply is not
// mistaken for the answer to the next command.
HRESULT CIoSession::CheckOpen() {
    if (!m_buffer)
        return Reporter()->ReportNotInitialized();
    return m_outOfStep ? Resync() : S_OK;
}

HRESULT CIoSession::ReadDone(const CReadCall& call, HRESULT hr) {
    // Only a failed read that had taken input marks the session; m_lateInput stays true until
    // Resync once an incomplete reply has been seen.
    if (FAILED(hr) && m_buffer && call.Touched()) {
        m_lateInput = m_lateInput || !m_buffer->ReplyComplete();
        m_outOfStep = true;
        m_outOfStepSince = Clock::now();
    }
    return hr;
}

HRESULT CIoSession::Resync() {
    // The flags are read, then cleared; they are set again only when the drain finds the
    // instrument still sending.
    const bool late = m_lateInput;
    const Clock::time_point since = m_outOfStepSince;
    m_outOfStep = m_lateInput = false;
    // Buffered input is dropped before the transport is drained.
    m_buffer->DiscardInput();
    int timeout = -1;
    if (!DrainLateInput(late, since, &timeout))
        return S_OK;
    m_outOfStep = m_lateInput = true;
    m_outOfStepSince = Clock::now();
    CStringA text;
    text.Format("The instrument went on sending after a failed read; what it sent in %d ms was "
                "discarded.",
                timeout);
    return Reporter()->ReportIoError(text);
}

bool CIoSession::DrainLateInput(bool late, Clock::time_point since, int* timeout) {
    // The clean-up's own failures and time-outs are not the caller's business; a transport
    // that is really gone fails the operation that follows.
    CErrorInfoKeeper keep;
    (void)Clear();
    // Without late input the session is back in step after the Clear alone.
    if (!late)
        return false;
    // The wait is bounded by kMaxLateWaitMs; that bound also applies when the time-out cannot be
    // read or is negative.
    if (FAILED(GetTimeout(timeout)) || *timeout < 0 || *timeout > kMaxLateWaitMs)
        *timeout = kMaxLateWaitMs;
    const auto quiet = std::chrono::milliseconds(kQuietMs);
    const Clock::time_point start = Clock::now();
    // The drain lasts until one time-out after the failure, but at least one quiet period from
    // now. If the failure was 5 s ago and the time-out is 2 s, the drain waits one quiet period.
    Clock::time_point until = std::max(since + std::chrono::milliseconds(*timeout), start + quiet);
    // This is an absolute cap of a time-out plus one quiet period from the start, however long
    // bytes keep coming.
    const Clock::time_point giveUp = start + std::chrono::milliseconds(*timeout) + quiet;
    for (;;) {
        if (Clock::now() >= until)
            return false;
        char byte = 0;
        int got = 0;
        (void)LowLevelReadNoPoll(&byte, 1, &got, MillisecondsUntil(until));
        if (got <= 0)
            return false; // quiet for the rest of the wait, or the link is gone
        (void)Clear();    // and whatever came with it
        const Clock::time_point now = Clock::now();
        // Bytes still arriving at the cap mean the instrument is still sending; true leads Resync
        // to report and mark the session out of step again.
        if (now >= giveUp)
            return true;
        // Each byte that arrives extends the wait to one quiet period after it.
        until = std::max(until, now + quiet);
    }
}

void CIoSession::SetReplyLimit(long long bytes) noexcept {
    // The limit is kept on the session so each later Open applies it to the new buffer.
    m_replyLimit = bytes;
    if (m_buffer)
        m_buffer->SetReplyLimit(bytes);
}

HRESULT CIoSession::Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                         IErrorReporter* reporter, IEnumFormatter* formatter) {
    (void)resourceDescriptor; // the concrete session opens the resource
    if (!poller || !reporter || !formatter)
        return E_POINTER;
    // The old buffer goes first. If Create fails, the session has no buffer, and CheckOpen reports
    // it as not initialised.
    m_buffer.reset(); // pending output of an earlier Open is dropped
    std::unique_ptr<CInstrBuffer> buffer;
    if (FAILED(CInstrBuffer::Create(static_cast<ILowLevelIo*>(this), reporter,
                                    m_readTerminator.view(), m_writeTerminator.view(), &buffer)))
        return reporter->ReportOutOfMemory(
            "Failed to create the formatted I/O read and write buffers.");
    m_buffer = std::move(buffer);
    m_buffer->SetSession(static_cast<IIoSession*>(this));
    m_buffer->SetReplyLimit(m_replyLimit);
    // A freshly opened session starts in step.
    m_outOfStep = m_lateInput = false;
    m_poller = poller;
    m_reporter = reporter;
    m_formatter = formatter;
    return S_OK;
}

HRESULT CIoSession::Close() {
    m_buffer.reset();
    m_outOfStep = m_lateInput = false;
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
    // The session's copy changes whatever the buffer answers.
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
    // Without a buffer this reports true, and SetSwapBytes has no effect, so a setting made before
    // Open is not kept.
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
    CReadCall call(this, false);
    // A read flush counts as a read: a failure after input was taken marks the session out of
    // step.
    return ReadDone(call, m_buffer->FlushRead());
}

HRESULT CIoSession::PollInstrumentErrors() {
    HRESULT hr = CheckOpen();
    // The status poll is made only on an open session, after any resync.
    return FAILED(hr) ? hr : m_poller->PollInstrumentStatus();
}

// ---- ILowLevelIo polling forms: straight to the transport, bypassing the buffer ---------------

HRESULT CIoSession::LowLevelRead(SAFEARRAY** data, int count, int timeout) {
    // The low-level forms check the session too, so a pending resync happens before raw transport
    // I/O.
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
