/*
 * Buffers one instrument stream over a low-level transport for formatted I/O, with a read side and
 * a write side that share only the transport and the reporter. On the read side, Fill pulls one
 * transport read into the read storage, records whether it ended the reply (END) and keeps a
 * trailing read terminator out of the available bytes. Read and Take then hand bytes out, and
 * Advance consumes the terminator together with the last data byte. Raw and block reads skip
 * terminator handling, read straight from the transport and switch its termination character off
 * with CTermCharOff. Reads made between BeginCall and EndCall share one time-out through
 * NextReadTimeout, which also bumps the activity counter the session compares. On the write side,
 * Append collects bytes and SendPending sends them, with END and the write terminator added only
 * on the final flush.
 */
#include "session/InstrBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "platform/unicode.h"
#include "session/ValidateSafeArray.h"

namespace qv {

namespace {

// Every transport call keeps the time-out the session set for the whole operation.
constexpr int kDrainChunk = 1000;

// How far past its time-out a call's reads may run (see NextReadTimeout).
constexpr long long kTimeoutSlackMs = 50;

// Sizes are taken as long long so that a capacity plus the terminator room above INT_MAX is
// refused rather than wrapped; zero or negative sizes and failed allocations give null, and the
// `()` zero-fills the storage.
std::unique_ptr<char[]> AllocateZeroed(long long size) {
    if (size <= 0 || size > INT_MAX)
        return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(size)]());
}

// `which` is "read" or "write"; the message is what SetBufferSize and SetWriteTerminator report
// when storage cannot be made.
CStringA CapacityText(const char* which, int size) {
    CStringA text;
    text.Format("Couldn't allocate formatted I/O %s buffer with a capacity of %d bytes.", which,
                size);
    return text;
}

} // namespace

// Disables the transport's termination character while it lives (when it was enabled) and
// raises the buffer's flag meanwhile, so that the reads made under it know an END is real.
class CInstrBuffer::CTermCharOff {
public:
    // `enabled`: the transport's setting when the guard was made.
    CTermCharOff(CInstrBuffer* owner, bool enabled) : m_owner(owner), m_enabled(enabled) {}
    // The guard undoes itself on every way out and ignores the result; callers that need the
    // result call Restore first, which leaves nothing for the destructor to do.
    ~CTermCharOff() { (void)Restore(); }
    CTermCharOff(const CTermCharOff&) = delete;
    CTermCharOff& operator=(const CTermCharOff&) = delete;

    // Repeated calls change nothing.
    [[nodiscard]] HRESULT Engage() {
        if (m_engaged)
            return S_OK;
        // The transport is only touched when it had the character enabled; m_disabled records that
        // this guard turned it off, so Restore turns it back on only in that case.
        if (m_enabled) {
            const HRESULT hr = m_owner->m_transport->SetTerminationCharacterEnabled(false);
            if (FAILED(hr))
                return hr;
            m_disabled = true;
        }
        m_engaged = true;
        // The flag is raised even when the transport already had the character off, so
        // NoteTransportRead marks every read under the guard as one that the termination character
        // cannot have ended.
        m_owner->m_termCharOff = true;
        return S_OK;
    }
    [[nodiscard]] HRESULT Restore() {
        if (!m_engaged)
            return S_OK;
        // Engaged is cleared before the transport call, so a failed re-enable is not tried again
        // by the destructor.
        m_engaged = false;
        m_owner->m_termCharOff = false;
        // The exchange resets m_disabled, so a second Restore never sets the transport again.
        if (!std::exchange(m_disabled, false))
            return S_OK;
        return m_owner->m_transport->SetTerminationCharacterEnabled(true);
    }

private:
    CInstrBuffer* m_owner;
    bool m_enabled;
    bool m_engaged = false;
    bool m_disabled = false;
};

CInstrBuffer::CInstrBuffer(ILowLevelIo* transport, IErrorReporter* reporter)
    : m_transport(transport), m_reporter(reporter) {}

// *out is reset first, so on any failure the caller holds no buffer; a buffer whose storage could
// not be made is freed here.
HRESULT CInstrBuffer::Create(ILowLevelIo* transport, IErrorReporter* reporter,
                             std::string_view readTerminator, std::string_view writeTerminator,
                             std::unique_ptr<CInstrBuffer>* out) {
    out->reset();
    std::unique_ptr<CInstrBuffer> buffer(new (std::nothrow) CInstrBuffer(transport, reporter));
    if (!buffer)
        return E_OUTOFMEMORY;
    buffer->m_readTerm.assign(readTerminator);
    buffer->m_writeTerm.assign(writeTerminator);
    // The write storage gets this many bytes past its capacity so that SendPending can append the
    // terminator in place; with "\n" that is kDefaultCapacity + 1 bytes.
    buffer->m_writeRoom = static_cast<int>(writeTerminator.size());
    buffer->m_readStorage = AllocateZeroed(kDefaultCapacity);
    buffer->m_writeStorage =
        AllocateZeroed(static_cast<long long>(kDefaultCapacity) + buffer->m_writeRoom);
    if (!buffer->m_readStorage || !buffer->m_writeStorage)
        return E_OUTOFMEMORY;
    *out = std::move(buffer);
    return S_OK;
}

// ---- read side -------------------------------------------------------------------------------

HRESULT CInstrBuffer::Fill() {
    // Bytes held back at the end of an unfinished fill (the start of a read terminator that
    // may continue in the next one) move to the front and are examined again with it.
    int carry = 0;
    // Only an unfinished reply carries bytes; after END the unread remainder (a stripped
    // terminator) is dropped along with that reply.
    if (!m_endSeen && m_unread > 0) {
        std::memmove(m_readStorage.get(), m_readStorage.get() + m_readPos,
                     static_cast<size_t>(m_unread));
        carry = m_unread;
    }
    m_readPos = 0;
    m_termConsumed = 0;
    m_unread = carry;
    m_available = 0;
    // The reply limit counts each reply from its first fill.
    if (m_endSeen)
        m_replyBytes = 0; // this fill starts the next reply

    // NextReadTimeout counts the read as activity and fails once the call's time-out is used up,
    // in which case the transport is not read.
    int timeout = kKeepTimeout;
    HRESULT hr = NextReadTimeout(&timeout);
    int got = 0;
    if (SUCCEEDED(hr))
        hr = m_transport->LowLevelReadNoPoll(m_readStorage.get() + carry, m_readCapacity - carry,
                                             &got, timeout);
    if (FAILED(hr)) {
        m_available = 0; // a carried partial terminator stays held back
        m_readFailed = true;
        return hr;
    }
    // The clamp keeps a transport that reports a negative count or more bytes than there was room
    // for from corrupting the positions.
    got = std::clamp(got, 0, m_readCapacity - carry);
    NoteTransportRead(m_readStorage.get() + carry, got);
    m_unread = carry + got;
    m_replyBytes += got;
    // S_IO_MORE_DATA means the reply goes on; any other success is taken as END.
    m_endSeen = hr != S_IO_MORE_DATA;
    if (m_endSeen)
        m_readFailed = false;
    if (HRESULT limit = CheckReplyLimit(); FAILED(limit)) {
        // Nothing of an over-long reply is handed out; the session drops the rest of it.
        m_available = 0;
        // The mark stays only when the reply has not ended, so the session knows that the rest of
        // it is still to arrive.
        m_readFailed = !m_endSeen;
        return limit;
    }

    const int termLen = static_cast<int>(m_readTerm.size());
    const char* end = m_readStorage.get() + m_unread;
    m_available = m_unread;
    if (termLen == 0)
        return hr;
    // A whole terminator at the end of an ended reply stays in m_unread but not in m_available;
    // Advance drops it with the last data byte. For example, with "\r\n", "1.5\r\n" gives unread 5
    // and available 3.
    if (m_endSeen) {
        if (m_unread >= termLen && std::memcmp(end - termLen, m_readTerm.data(), termLen) == 0)
            m_available = m_unread - termLen;
    } else {
        // Hold back the longest tail that is a proper prefix of the terminator; a whole
        // terminator without END is data.
        const int maxHold = std::min({termLen - 1, m_unread, m_readCapacity - 1});
        for (int k = maxHold; k > 0; --k) {
            if (std::memcmp(end - k, m_readTerm.data(), static_cast<size_t>(k)) == 0) {
                m_available = m_unread - k;
                break;
            }
        }
    }
    return hr;
}

// n must not exceed m_unread; the bytes are copied from the read position before it moves.
void CInstrBuffer::Take(char* dst, int n, bool honourTerminator) {
    std::memcpy(dst, m_readStorage.get() + m_readPos, static_cast<size_t>(n));
    Advance(n, honourTerminator);
}

void CInstrBuffer::Advance(int n, bool honourTerminator) {
    // Every byte handed out counts as activity, which the session's CReadCall uses to tell whether
    // a call touched input.
    m_activity += static_cast<unsigned>(n);
    m_unread -= n;
    m_available = std::max(0, std::min(m_available - n, m_unread));
    m_readPos += n;
    // Only a terminator consumed by this very step is remembered for UnreadChar and
    // ReadBlockBytes.
    if (n > 0)
        m_termConsumed = 0;
    const int termLen = static_cast<int>(m_readTerm.size());
    // This matches only an ended reply whose data is exhausted and whose held bytes are exactly
    // the terminator; raw reads pass false and leave it held.
    if (honourTerminator && m_endSeen && termLen > 0 && m_available == 0 && m_unread == termLen &&
        std::memcmp(m_readStorage.get() + m_readPos, m_readTerm.data(), termLen) == 0) {
        // The reply's data is exhausted: its terminator goes with the last byte.
        m_unread = 0;
        m_readPos += termLen;
        m_termConsumed = termLen;
    }
}

HRESULT CInstrBuffer::ReadChar(char* c) {
    return Read(c, 1, nullptr, false);
}

HRESULT CInstrBuffer::Read(BYTE* buffer, int count, int* read, bool flush) {
    return Read(reinterpret_cast<char*>(buffer), count, read, flush);
}

// Delivers up to count bytes of the current reply, filling from the transport as needed; *read
// gets the bytes delivered even when a later fill fails.
HRESULT CInstrBuffer::Read(char* buffer, int count, int* read, bool flush) {
    if (!buffer)
        return m_reporter->ReportNullArray("pBuf");
    HRESULT hr = S_OK;
    int delivered = 0;
    // m_readPos > 0 tells a reply read in part from a fresh state; the loop then breaks at once on
    // END and reports S_OK with nothing delivered.
    if (count > 0 && m_available == 0 && m_endSeen && m_unread > 0 && m_readPos > 0) {
        // All that is left of a reply read in part (raw data taken before it) is its held-back
        // terminator: that is the reply's end, not a reason to wait for the next reply.
        m_readPos += m_unread;
        m_termConsumed = m_unread;
        m_unread = 0;
    } else if (count > 0 && m_available == 0) {
        hr = Fill();
    }
    while (SUCCEEDED(hr) && delivered < count) {
        if (m_available > 0) {
            const int n = std::min(count - delivered, m_available);
            Take(buffer + delivered, n, true);
            delivered += n;
        }
        if (delivered >= count || m_endSeen)
            break;
        const int unreadBefore = m_unread;
        // Each refill happens only after all available bytes were taken, and it runs only while
        // the reply has not ended.
        hr = Fill();
        // A transport that reports more data but delivers none would make this spin.
        if (SUCCEEDED(hr) && m_available == 0 && m_unread == unreadBefore && !m_endSeen)
            break;
    }
    if (read)
        *read = delivered;
    if (FAILED(hr))
        return hr;
    // With flush, the rest of the reply is discarded and the flush result is returned.
    if (flush)
        return FlushRead();
    // S_OK only when this reply's data is exhausted and END was seen; otherwise S_IO_MORE_DATA.
    if (m_available > 0)
        return S_IO_MORE_DATA;
    return m_endSeen ? S_OK : S_IO_MORE_DATA;
}

// A negative count reads nothing; the extra byte lets a count of 0 still allocate. The bytes go
// into the BSTR unconverted, and Read's success code is returned as it was.
HRESULT CInstrBuffer::Read(BSTR* out, int count, bool flush) {
    if (!out)
        return m_reporter->ReportNullArray("pbstrBuf");
    *out = nullptr;
    if (count < 0)
        count = 0;
    std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(count) + 1]);
    if (!block)
        return m_reporter->ReportOutOfMemory("Could not allocate BSTR memory for Read.");
    int got = 0;
    const HRESULT hr = Read(block.get(), count, &got, flush);
    if (FAILED(hr))
        return hr;
    BSTR text = SysAllocStringByteLen(block.get(), static_cast<UINT>(got));
    if (!text)
        return m_reporter->ReportOutOfMemory("Could not allocate BSTR memory for Read.");
    *out = text;
    return hr;
}

// The vector is made at the full count, and the number of bytes actually read goes along with it;
// a failed unlock only replaces a success.
HRESULT CInstrBuffer::Read(SAFEARRAY** out, int count, bool flush) {
    if (!out)
        return m_reporter->ReportNullArray("ppsaBuf");
    *out = nullptr;
    if (count < 0)
        count = 0;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (!psa)
        return m_reporter->ReportOutOfMemory("Could not allocate SAFEARRAY memory for Read.");
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(psa, &data);
    int got = 0;
    if (SUCCEEDED(hr)) {
        hr = Read(static_cast<char*>(data), count, &got, flush);
        const HRESULT unlock = SafeArrayUnaccessData(psa);
        if (SUCCEEDED(hr) && FAILED(unlock))
            hr = unlock;
    }
    return HandOutReadArray(psa, hr, static_cast<ULONG>(got), out);
}

HRESULT CInstrBuffer::UnreadChar() {
    // The refusal happens when nothing was handed out since the last fill, direct read or discard.
    if (m_readPos == 0)
        return m_reporter->ReportOutOfMemory(
            "Can't push character back into read buffer.  Buffer has not been read from.");
    // The byte to push back is the last one handed out; a terminator consumed with it is
    // restored behind it and held back again.
    ++m_activity;
    // Example with "\n": a read that took "7" also consumed the "\n", so the position moved 2; the
    // step is 2, "7" becomes available again and "\n" is held back behind it. When the terminator
    // was consumed without a data byte before it, the step is 1.
    const int step = (m_termConsumed > 0 && m_readPos > m_termConsumed) ? 1 + m_termConsumed : 1;
    m_readPos -= step;
    m_unread += step;
    m_available += 1;
    m_termConsumed = 0;
    return S_OK;
}

// -1 stands for a read that delivered nothing; the termination-character state is kept for
// EndMayBeTermChar.
void CInstrBuffer::NoteTransportRead(const char* bytes, int count) {
    m_lastByte = count > 0 ? static_cast<unsigned char>(bytes[count - 1]) : -1;
    m_lastReadTermCharOff = m_termCharOff;
}

// Callers reach this only after Take emptied the held input, so m_unread is already 0; m_readPos
// reset makes a later UnreadChar refuse.
HRESULT CInstrBuffer::ReadDirect(char* dst, int count, int* got) {
    // Large reads go from the transport straight into the caller's memory; the read buffer
    // holds nothing afterwards, so there is nothing left to push back either.
    *got = 0;
    HRESULT hr = S_OK;
    m_readPos = 0;
    m_termConsumed = 0;
    while (*got < count) {
        int n = 0;
        int timeout = kKeepTimeout;
        hr = NextReadTimeout(&timeout);
        if (SUCCEEDED(hr))
            hr = m_transport->LowLevelReadNoPoll(dst + *got, count - *got, &n, timeout);
        if (FAILED(hr)) {
            m_readFailed = true;
            break;
        }
        n = std::clamp(n, 0, count - *got);
        NoteTransportRead(dst + *got, n);
        *got += n;
        m_endSeen = hr != S_IO_MORE_DATA;
        if (m_endSeen)
            m_readFailed = false;
        // A read of zero bytes stops the loop, which would otherwise spin on a transport that
        // keeps reporting more data.
        if (m_endSeen || n <= 0)
            break;
    }
    return hr;
}

// The held bytes go out without terminator handling; the transport is read only for a shortfall in
// a reply that has not ended. A count of 0 or less only reports whether the reply has ended.
HRESULT CInstrBuffer::ReadRawInReply(char* buffer, int count, int* read) {
    *read = 0;
    if (count <= 0)
        return AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
    const int taken = std::min(count, m_unread);
    Take(buffer, taken, false);
    *read = taken;
    HRESULT hr = S_OK;
    if (taken < count && !m_endSeen) {
        int got = 0;
        hr = ReadDirect(buffer + taken, count - taken, &got);
        *read += got;
    }
    if (FAILED(hr))
        return hr;
    return AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
}

// Takes exactly count bytes (fewer at END), ignoring the read terminator, with the transport's
// termination character off throughout.
HRESULT CInstrBuffer::ReadRaw(char* buffer, int count, int* read, bool flush) {
    if (!buffer)
        return m_reporter->ReportNullArray("pBuf");
    bool termCharEnabled = false;
    HRESULT hr = m_transport->GetTerminationCharacterEnabled(&termCharEnabled);
    if (FAILED(hr))
        return hr;
    CTermCharOff termCharOff(this, termCharEnabled);
    hr = termCharOff.Engage();
    if (FAILED(hr))
        return hr;
    int total = 0;
    // When the previous reply is fully consumed, clearing END lets ReadPastTermChar go to the
    // transport instead of stopping at once.
    const bool startsNextReply = count > 0 && AtEndOfReply();
    if (startsNextReply)
        m_endSeen = false; // nothing of the last reply is left: this read takes the next one
    // The transport's termination character is taken to be the read terminator's last byte.
    const int termChar =
        termCharEnabled && !m_readTerm.empty() ? static_cast<unsigned char>(m_readTerm.back()) : -1;
    hr = ReadPastTermChar(buffer, count, &total, termChar, &termCharOff);
    // A read that failed before getting anything restores END, so the previous reply still counts
    // as ended.
    if (FAILED(hr) && startsNextReply && total == 0)
        m_endSeen = true;
    if (SUCCEEDED(hr) && flush)
        hr = FlushRead();
    const HRESULT restore = termCharOff.Restore();
    if (SUCCEEDED(hr) && FAILED(restore))
        hr = restore;
    if (read)
        *read = total;
    // *read is set before this even on failure; with flush, the flush result stands.
    if (FAILED(hr) || flush)
        return hr;
    return AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
}

// Fills made while the transport's termination character was on may have stopped at that byte
// without a real END; in that case, and only then, the END is doubted.
bool CInstrBuffer::EndMayBeTermChar(int termChar) const noexcept {
    return m_endSeen && termChar >= 0 && !m_lastReadTermCharOff && m_lastByte == termChar;
}

// A null buffer discards count bytes through the stack sink in pieces of kDrainChunk: 2500 bytes
// go as 1000, 1000 and 500.
HRESULT CInstrBuffer::ReadPastTermChar(char* buffer, int count, int* read, int termChar,
                                       CTermCharOff* termCharOff) {
    char sink[kDrainChunk];
    HRESULT hr = S_OK;
    while (*read < count) {
        char* to = buffer ? buffer + *read : sink;
        const int want = buffer ? count - *read : std::min(count - *read, kDrainChunk);
        int n = std::min(want, m_unread);
        Take(to, n, false);
        // Once the held bytes are exhausted, an END that may have come from the termination
        // character is dropped, so the read continues from the transport.
        if (m_unread == 0 && EndMayBeTermChar(termChar))
            m_endSeen = false; // the byte that ended the transport's read was data
        if (n < want && !m_endSeen) {
            // The character is switched off lazily, only when the transport must be read.
            hr = termCharOff->Engage();
            if (FAILED(hr))
                break;
            int got = 0;
            hr = ReadDirect(to + n, want - n, &got);
            n += got;
        }
        *read += n;
        // A shortfall means END or failure, and ends the read.
        if (FAILED(hr) || n < want)
            break;
    }
    return hr;
}

HRESULT CInstrBuffer::ReadBlockBytes(char* buffer, int count, int* read, char termChar) {
    *read = 0;
    if (count <= 0)
        return AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
    bool termCharEnabled = false;
    HRESULT hr = m_transport->GetTerminationCharacterEnabled(&termCharEnabled);
    if (FAILED(hr))
        return hr;
    // Advance may have consumed bytes equal to the terminator as the reply's end; they are put
    // back so the block gets them.
    if (m_termConsumed > 0) {
        // The header's last byte came with what looked like the reply's terminator: inside a
        // block it is data.
        m_readPos -= m_termConsumed;
        m_unread += m_termConsumed;
        m_termConsumed = 0;
    }
    CTermCharOff termCharOff(this, termCharEnabled);
    hr =
        ReadPastTermChar(buffer, count, read,
                         termCharEnabled ? static_cast<unsigned char>(termChar) : -1, &termCharOff);
    const HRESULT restore = termCharOff.Restore();
    if (SUCCEEDED(hr) && FAILED(restore))
        hr = restore;
    if (FAILED(hr))
        return hr;
    return AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
}

// Reads as many bytes as the terminator has (at least 1 without one) through the raw path, in
// 16-byte pieces, comparing each against the matching part of the terminator. For "\r\n" that is 2
// bytes.
HRESULT CInstrBuffer::DropReplyTerminator() {
    const int termLen = static_cast<int>(m_readTerm.size());
    const int want = std::max(1, termLen);
    bool isTerminator = termLen > 0;
    int dropped = 0;
    HRESULT hr = S_OK;
    while (dropped < want) {
        char piece[16];
        const int n = std::min(want - dropped, static_cast<int>(sizeof piece));
        int got = 0;
        hr = ReadRawInReply(piece, n, &got);
        if (FAILED(hr))
            return hr;
        if (termLen > 0 && std::memcmp(piece, m_readTerm.data() + dropped, got) != 0)
            isTerminator = false;
        dropped += got;
        if (got < n)
            break;
    }
    // Forgetting the last byte keeps EndMayBeTermChar from reopening the reply; any other outcome
    // returns the raw read's result.
    if (isTerminator && dropped == termLen && m_unread == 0) {
        m_endSeen = true;
        m_lastByte = -1;
        return S_OK;
    }
    return hr;
}

HRESULT CInstrBuffer::FlushRead() {
    HRESULT hr = S_OK;
    // The drain repeats until a transport read stops reporting more data, so END or a failure ends
    // it; each read takes its time-out from the call.
    if (!m_endSeen) {
        char sink[kDrainChunk];
        do {
            int got = 0;
            int timeout = kKeepTimeout;
            hr = NextReadTimeout(&timeout);
            if (SUCCEEDED(hr))
                hr = m_transport->LowLevelReadNoPoll(sink, kDrainChunk, &got, timeout);
        } while (hr == S_IO_MORE_DATA);
    }
    DiscardInput();
    // A drain that failed leaves the rest of the reply unread.
    m_readFailed = FAILED(hr);
    return hr;
}

void CInstrBuffer::DiscardInput() noexcept {
    // This is the state after a complete reply: nothing held, END seen and a read position of 0,
    // so UnreadChar refuses.
    m_unread = m_available = m_readPos = m_termConsumed = 0;
    m_endSeen = true;
    m_lastByte = -1;
    m_readFailed = false;
    m_replyBytes = 0;
}

bool CInstrBuffer::BeginCall() noexcept {
    // A nested call returns false, so only the outermost CReadCall ends the call and the time-out
    // runs from its start.
    if (m_call.active)
        return false;
    m_call.active = true;
    m_call.reads = 0;
    // -3 marks that the session's time-out has not been asked yet; it is fetched lazily at the
    // call's second read.
    m_call.timeout = -3;
    m_call.start = std::chrono::steady_clock::now();
    return true;
}

HRESULT CInstrBuffer::NextReadTimeout(int* timeout) {
    ++m_activity;
    *timeout = kKeepTimeout;
    // Reads outside a call, and the first read of each call, keep the transport's time-out.
    if (!m_call.active || m_call.reads++ == 0)
        return S_OK;
    if (m_call.timeout == -3) {
        int current = -1;
        // Without a session, or when GetTimeout fails, -1 leaves the reads unbounded.
        m_call.timeout = m_session && SUCCEEDED(m_session->GetTimeout(&current)) ? current : -1;
    }
    if (m_call.timeout <= 0)
        return S_OK; // infinite, or 0: no read ever waits
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_call.start)
                             .count();
    const long long left = m_call.timeout - elapsed;
    // Early in a call the transport's own time-out is close enough to what is left, and keeping
    // it spares the transport two settings per read: the bound then is the time-out plus at
    // most kTimeoutSlackMs.
    if (elapsed < std::min<long long>(kTimeoutSlackMs, m_call.timeout / 4))
        return S_OK;
    if (left > 0) {
        *timeout = static_cast<int>(left);
        return S_OK;
    }
    CStringA text;
    text.Format("The instrument's reply did not end within the time-out of %d ms", m_call.timeout);
    // The time-out message quotes the thread's error description: this one.
    (void)m_reporter->ReportHResult(E_FAIL, text);
    return m_reporter->ReportIoTimeout();
}

HRESULT CInstrBuffer::CheckReplyLimit() {
    // The check applies only to limited reads, with a positive limit, once the reply has passed
    // it.
    if (!m_limited || m_replyLimit <= 0 || m_replyBytes <= m_replyLimit)
        return S_OK;
    // The read terminator is no part of the reply: a reply of exactly the limit is taken with
    // it, also while the terminator is still arriving (a later fill checks again).
    const auto termLen = static_cast<long long>(m_readTerm.size());
    // Example: with limit 100 and "\n", 101 bytes ending in "\n" with END pass, as do 101 bytes
    // without END yet; 102 bytes fail.
    if (m_replyBytes <= m_replyLimit + termLen) {
        const char* end = m_readStorage.get() + m_unread;
        if (!m_endSeen || (m_unread >= termLen &&
                           std::memcmp(end - termLen, m_readTerm.data(), m_readTerm.size()) == 0))
            return S_OK;
    }
    CStringA text;
    text.Format("The reply is longer than the %lld bytes allowed for one reply (DriverSetup "
                "ReplySizeMax); the rest of it is discarded.",
                m_replyLimit);
    return m_reporter->ReportUnexpectedResponse(text);
}

// ---- write side ------------------------------------------------------------------------------

HRESULT CInstrBuffer::Append(const char* data, int count, int* written, bool flush, bool isData) {
    // A negative count is refused. *written gets the full count, and only on success.
    if (!data)
        return m_reporter->ReportNullArray("pBuf");
    if (count < 0)
        return m_reporter->ReportOutOfMemory(
            "Failed copying data from user buffer to formatted I/O write buffer.");
    int done = 0;
    while (done < count) {
        // Sent only when more bytes must go in, so the message's last bytes stay pending for
        // the flush that completes it.
        if (m_pending == m_writeCapacity) {
            const HRESULT hr = SendPending(false);
            if (FAILED(hr))
                return hr;
        }
        const int n = std::min(m_writeCapacity - m_pending, count - done);
        std::memcpy(m_writeStorage.get() + m_pending, data + done, static_cast<size_t>(n));
        m_pending += n;
        done += n;
    }
    // Binary data at the tail makes SendPending add the terminator even when the data happens to
    // end with its bytes.
    if (count > 0)
        m_dataTail = isData;
    HRESULT hr = S_OK;
    if (flush)
        hr = FlushWrite(true);
    if (SUCCEEDED(hr) && written)
        *written = count;
    return hr;
}

// An empty terminator always matches, since zero bytes are compared.
bool CInstrBuffer::PendingEndsWithTerminator() const noexcept {
    const int termLen = static_cast<int>(m_writeTerm.size());
    return m_pending >= termLen && std::memcmp(m_writeStorage.get() + m_pending - termLen,
                                               m_writeTerm.data(), termLen) == 0;
}

HRESULT CInstrBuffer::SendPending(bool sendEnd) {
    if (m_pending == 0)
        return S_OK;
    bool endDisabled = false;
    // Intermediate sends switch END off on the transport just for this write, so that the
    // instrument does not take part of a message as complete.
    if (!sendEnd) {
        bool endEnabled = false;
        HRESULT hr = m_transport->GetSendEndEnabled(&endEnabled);
        if (FAILED(hr))
            return hr;
        if (endEnabled) {
            hr = m_transport->SetSendEndEnabled(false);
            if (FAILED(hr))
                return hr;
            endDisabled = true;
        }
    }
    int toSend = m_pending;
    const int termLen = static_cast<int>(m_writeTerm.size());
    // Example with "\n": text "*RST\n" is sent as it is, while a binary block ending in 0x0A still
    // gets a "\n" added. The room past the capacity holds the appended terminator.
    if (sendEnd && termLen > 0 && (m_dataTail || !PendingEndsWithTerminator())) {
        std::memcpy(m_writeStorage.get() + m_pending, m_writeTerm.data(), termLen);
        toSend += termLen;
    }
    int sent = 0;
    HRESULT hr =
        m_transport->LowLevelWriteNoPoll(m_writeStorage.get(), toSend, &sent, kKeepTimeout);
    if (SUCCEEDED(hr)) {
        // Once the transport call succeeds the pending bytes are gone even if only part was sent;
        // the shortfall is reported as an I/O error. On a failed call they stay pending.
        if (sent < toSend) {
            CStringA text;
            text.Format("Flush of formatted I/O write buffer only successfully sent %d of %d "
                        "bytes to the device.",
                        sent, toSend);
            hr = m_reporter->ReportIoError(text);
        }
        m_pending = 0;
        m_dataTail = false;
    }
    if (endDisabled) {
        // A failure to turn END back on only replaces a success.
        const HRESULT restore = m_transport->SetSendEndEnabled(true);
        if (SUCCEEDED(hr) && FAILED(restore))
            hr = restore;
    }
    return hr;
}

HRESULT CInstrBuffer::FlushWrite(bool sendEnd) {
    // With nothing pending nothing is sent, so a terminator never goes out alone.
    return SendPending(sendEnd);
}

HRESULT CInstrBuffer::WriteChar(char c, bool flush) {
    return Append(&c, 1, nullptr, flush, false);
}

HRESULT CInstrBuffer::Write(BSTR text, int* written, bool flush) {
    // The text is converted to UTF-8 and cut at its first NUL, then appended as text.
    std::string narrow = BstrToUtf8(text);
    const size_t nul = narrow.find('\0');
    if (nul != std::string::npos)
        narrow.resize(nul);
    return Append(narrow.data(), static_cast<int>(narrow.size()), written, flush, false);
}

HRESULT CInstrBuffer::Write(SAFEARRAY* data, int count, int* written, bool flush) {
    // Only VT_UI1 arrays pass; count may be at most upper bound + 1, and the bytes are appended as
    // binary data.
    HRESULT hr = ValidateSafeArray(data, VT_UI1, m_reporter);
    if (FAILED(hr))
        return hr;
    LONG upper = -1;
    hr = SafeArrayGetUBound(data, 1, &upper);
    if (FAILED(hr))
        return hr;
    // More bytes than the array holds would read past its data.
    if (count < 0 || static_cast<long long>(count) > static_cast<long long>(upper) + 1)
        return m_reporter->ReportInvalidIntString("count", count, "%d");
    void* bytes = nullptr;
    hr = SafeArrayAccessData(data, &bytes);
    if (FAILED(hr))
        return hr;
    hr = Append(static_cast<const char*>(bytes), count, written, flush, true);
    const HRESULT unlock = SafeArrayUnaccessData(data);
    return SUCCEEDED(hr) && FAILED(unlock) ? unlock : hr;
}

HRESULT CInstrBuffer::WriteString(const char* text, int* written, bool flush) {
    if (!text)
        return m_reporter->ReportNullArray("pBuf");
    // Appended as text up to its NUL.
    return Append(text, static_cast<int>(std::strlen(text)), written, flush, false);
}

HRESULT CInstrBuffer::Write(const char* data, int count, int* written, bool flush) {
    // Text and WriteData differ only in how the tail is treated for the terminator.
    return Append(data, count, written, flush, false);
}

HRESULT CInstrBuffer::WriteData(const char* data, int count, int* written, bool flush) {
    return Append(data, count, written, flush, true);
}

// ---- sizes and terminators -------------------------------------------------------------------

HRESULT CInstrBuffer::SetBufferSize(int which, int size) {
    // `which` is 0 for read, 1 for write and 2 for both; other values change nothing. The read
    // side discards the rest of the reply first, and the write side sends what is pending with END
    // first. A failed allocation keeps the old storage, and with 2 a read-side failure leaves the
    // write side unchanged.
    if (which < 0 || which > 2)
        return S_OK;
    if (which == 0 || which == 2) {
        HRESULT hr = FlushRead();
        if (FAILED(hr))
            return hr;
        std::unique_ptr<char[]> storage = AllocateZeroed(size);
        if (!storage)
            return m_reporter->ReportOutOfMemory(CapacityText("read", size));
        m_readStorage = std::move(storage);
        m_readCapacity = size;
    }
    if (which == 1 || which == 2) {
        HRESULT hr = FlushWrite(true);
        if (FAILED(hr))
            return hr;
        std::unique_ptr<char[]> storage;
        // Sizes of 0 or less make no storage and are reported as out of memory.
        if (size > 0)
            storage = AllocateZeroed(static_cast<long long>(size) + m_writeRoom);
        if (!storage)
            return m_reporter->ReportOutOfMemory(CapacityText("write", size));
        m_writeStorage = std::move(storage);
        m_writeCapacity = size;
        m_pending = 0;
        m_dataTail = false;
    }
    return S_OK;
}

HRESULT CInstrBuffer::GetReadBufferSize(int* size) {
    // A null pointer gives E_POINTER without a report.
    if (!size)
        return E_POINTER;
    *size = m_readCapacity;
    return S_OK;
}

HRESULT CInstrBuffer::GetWriteBufferSize(int* size) {
    if (!size)
        return E_POINTER;
    *size = m_writeCapacity;
    return S_OK;
}

HRESULT CInstrBuffer::SetReadTerminator(std::string_view terminator) {
    // This takes effect from the next fill; the bytes already available were split using the old
    // terminator.
    m_readTerm.assign(terminator);
    return S_OK;
}

HRESULT CInstrBuffer::SetWriteTerminator(std::string_view terminator) {
    const int length = static_cast<int>(terminator.size());
    // The storage only grows, when the new terminator is longer than the room, and the pending
    // bytes move with it. With room 1 and "\r\n", the new storage is capacity + 2 bytes.
    if (length > m_writeRoom) {
        std::unique_ptr<char[]> storage =
            AllocateZeroed(static_cast<long long>(m_writeCapacity) + length);
        if (!storage)
            return m_reporter->ReportOutOfMemory(CapacityText("write", m_writeCapacity));
        std::memcpy(storage.get(), m_writeStorage.get(), static_cast<size_t>(m_pending));
        m_writeStorage = std::move(storage);
        m_writeRoom = length;
    }
    m_writeTerm.assign(terminator);
    return S_OK;
}

} // namespace qv
