// The buffered instrument stream: a read buffer that hands out the instrument's replies in any
// portions (holding back the read terminator at the end of a reply), and a write buffer that
// collects a message and sends it through the low-level transport.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/IErrorReporter.h"
#include "fmtio/IIoBuffer.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"
#include "session/IoSession.h"

namespace qv {

class CInstrBuffer final : public IIoBuffer {
public:
    static constexpr int kDefaultCapacity = 4096;

    // Allocates both buffers with the default capacity. Returns E_OUTOFMEMORY (without a
    // report: the session reports the failed creation) when they cannot be allocated.
    [[nodiscard]] static HRESULT Create(ILowLevelIo* transport, IErrorReporter* reporter,
                                        std::string_view readTerminator,
                                        std::string_view writeTerminator,
                                        std::unique_ptr<CInstrBuffer>* out);
    ~CInstrBuffer() override = default;
    CInstrBuffer(const CInstrBuffer&) = delete;
    CInstrBuffer& operator=(const CInstrBuffer&) = delete;

    // ---- IIoBuffer -----------------------------------------------------------------------
    [[nodiscard]] HRESULT ReadChar(char* c) override;
    [[nodiscard]] HRESULT Read(BSTR* out, int count, bool flush) override;
    [[nodiscard]] HRESULT Read(SAFEARRAY** out, int count, bool flush) override;
    [[nodiscard]] HRESULT Read(BYTE* buffer, int count, int* read, bool flush) override;
    [[nodiscard]] HRESULT Read(char* buffer, int count, int* read, bool flush) override;
    [[nodiscard]] HRESULT UnreadChar() override;
    // Bytes as they come, the termination character disabled for the call. An END that a
    // buffered read took at the read terminator's last byte with the termination character
    // enabled may be that byte inside binary data: the read goes on past it. S_OK: the reply
    // has ended; S_IO_MORE_DATA: it may go on.
    [[nodiscard]] HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) override;
    [[nodiscard]] HRESULT WriteChar(char c, bool flush) override;
    [[nodiscard]] HRESULT Write(BSTR text, int* written, bool flush) override;
    [[nodiscard]] HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) override;
    [[nodiscard]] HRESULT WriteString(const char* text, int* written, bool flush) override;
    [[nodiscard]] HRESULT Write(const char* data, int count, int* written, bool flush) override;
    [[nodiscard]] HRESULT FlushRead() override;
    [[nodiscard]] HRESULT FlushWrite(bool sendEnd) override;
    [[nodiscard]] HRESULT SetBufferSize(int which, int size) override;
    [[nodiscard]] HRESULT GetReadBufferSize(int* size) override;
    [[nodiscard]] HRESULT GetWriteBufferSize(int* size) override;
    bool GetSwapBytes() override { return m_swapBytes; }
    void SetSwapBytes(bool swap) override { m_swapBytes = swap; }
    BufferedSpan PeekBuffered() override {
        return {m_readStorage.get() + m_readPos, m_available, m_endSeen};
    }
    void ConsumeBuffered(int n) override { Advance(n, true); }

    // ---- for the session -----------------------------------------------------------------
    [[nodiscard]] HRESULT SetReadTerminator(std::string_view terminator);
    // Keeps the old terminator (and reports) when the write storage cannot grow to hold the
    // new one behind a full buffer.
    [[nodiscard]] HRESULT SetWriteTerminator(std::string_view terminator);
    // Appends binary data. A message whose last bytes came from here always gets the write
    // terminator at the flush with END, even when the data happens to end with it.
    [[nodiscard]] HRESULT WriteData(const char* data, int count, int* written, bool flush);
    // The data of a definite-length block: the bytes the buffer holds first (a read terminator
    // among them is data, also one the last buffered read took as the reply's end), then
    // straight from the transport into the caller's memory with the termination character
    // disabled. A null buffer drops the bytes instead. An END that an earlier read reported is
    // read past only when it may have been `termChar` inside the data: the transport's
    // termination character was enabled for that read and its last byte is `termChar`. After a
    // real END *read < count; after a stop at the termination character a block cut short ends
    // with the transport's time-out.
    [[nodiscard]] HRESULT ReadBlockBytes(char* buffer, int count, int* read, char termChar);
    // Drops the terminator behind a block's data (one byte with an empty read terminator). When
    // the bytes dropped are the read terminator, the reply has ended whatever the transport said
    // of them: on a stream only the termination character reports an end.
    [[nodiscard]] HRESULT DropReplyTerminator();
    // True when the current reply has been consumed to its end.
    bool AtEndOfReply() const noexcept { return m_endSeen && m_unread == 0; }
    // True when nothing more of the replies read so far is on its way: the last reply ended and
    // no transport read failed since.
    bool ReplyComplete() const noexcept { return m_endSeen && !m_readFailed; }
    // Forgets all input: what the buffer holds and where the current reply stands.
    void DiscardInput() noexcept;

    // The session whose time-out bounds a call's reads (see BeginCall); not owned.
    void SetSession(IIoSession* session) noexcept { m_session = session; }
    // Starts one call's reads: together they end within the session's time-out. The first
    // transport read is bounded by the transport itself; each later one gets what is left, and
    // when nothing is left the read fails with the time-out message. False (and no change) when
    // a call is already running: the outer call's bound holds.
    bool BeginCall() noexcept;
    void EndCall() noexcept { m_call.active = false; }
    // Counts every transport read and every byte taken or pushed back: a caller compares two
    // values to learn whether input was touched in between.
    unsigned long long Activity() const noexcept { return m_activity; }

    // The most bytes one reply may bring through the read buffer while a limited read runs
    // (below 1: no limit). Past it the read fails with a report; the rest of the reply stays
    // for the session to discard.
    void SetReplyLimit(long long bytes) noexcept { m_replyLimit = bytes; }
    long long GetReplyLimit() const noexcept { return m_replyLimit; }
    // Applies the limit while it lives, when `on` (reads into strings and lists, formatted
    // reads).
    class CLimitedRead {
    public:
        CLimitedRead(CInstrBuffer* buffer, bool on) noexcept
            : m_buffer(buffer), m_saved(buffer->m_limited) {
            buffer->m_limited = m_saved || on;
        }
        ~CLimitedRead() { m_buffer->m_limited = m_saved; }
        CLimitedRead(const CLimitedRead&) = delete;
        CLimitedRead& operator=(const CLimitedRead&) = delete;

    private:
        CInstrBuffer* m_buffer;
        bool m_saved;
    };

private:
    CInstrBuffer(ILowLevelIo* transport, IErrorReporter* reporter);

    [[nodiscard]] HRESULT Fill();
    void Take(char* dst, int n, bool honourTerminator);
    void Advance(int n, bool honourTerminator);
    // The time-out argument of the next transport read of a call (kKeepTimeout, or what is left
    // of the call's time); a failure, reported, when nothing is left.
    [[nodiscard]] HRESULT NextReadTimeout(int* timeout);
    // Counts the bytes a fill brought against the reply limit.
    [[nodiscard]] HRESULT CheckReplyLimit();
    [[nodiscard]] HRESULT ReadDirect(char* dst, int count, int* got);
    // Raw read confined to the current reply: buffered bytes first, then straight from the
    // transport while the reply goes on. *read < count means the reply ended first.
    [[nodiscard]] HRESULT ReadRawInReply(char* buffer, int count, int* read);
    class CTermCharOff;
    // Raw bytes of the reply (a null buffer drops them): buffered bytes first, then straight
    // from the transport with the termination character disabled through `termCharOff`. An END
    // the buffer saw is read past when it may have been `termChar` inside the data (-1: the
    // transport's termination character is off, every END is real).
    [[nodiscard]] HRESULT ReadPastTermChar(char* buffer, int count, int* read, int termChar,
                                           CTermCharOff* termCharOff);
    void NoteTransportRead(const char* bytes, int count);
    // The reply's END may be `termChar` (-1: none) stopping a read inside binary data.
    bool EndMayBeTermChar(int termChar) const noexcept;
    [[nodiscard]] HRESULT Append(const char* data, int count, int* written, bool flush,
                                 bool isData);
    [[nodiscard]] HRESULT SendPending(bool sendEnd);
    bool PendingEndsWithTerminator() const noexcept;

    ILowLevelIo* m_transport;   // not owned
    IErrorReporter* m_reporter; // not owned

    std::unique_ptr<char[]> m_readStorage;
    std::unique_ptr<char[]> m_writeStorage; // write capacity + room for the terminator
    int m_readCapacity = kDefaultCapacity;
    int m_writeCapacity = kDefaultCapacity;
    int m_writeRoom = 0; // terminator room allocated behind the write capacity

    int m_unread = 0;       // bytes of the fill not consumed, held-back bytes included
    int m_available = 0;    // bytes the reader may take
    int m_readPos = 0;      // offset of the next byte; how far push-back may go
    int m_termConsumed = 0; // length of a held-back terminator consumed by the last take
    bool m_endSeen = true;
    // The last transport read: its last byte (-1: none, or the reply's end is certain) and whether
    // the buffer had the termination character disabled for it (then an END it reported is real).
    int m_lastByte = -1;
    bool m_lastReadTermCharOff = false;
    bool m_termCharOff = false; // the buffer has disabled the termination character

    int m_pending = 0;
    bool m_dataTail = false; // the pending message ends with binary data

    std::string m_readTerm;
    std::string m_writeTerm;
    bool m_swapBytes = true;

    bool m_readFailed = false; // a transport read failed since the last reply ended
    unsigned long long m_activity = 0;

    IIoSession* m_session = nullptr;
    struct CallClock {
        bool active = false;
        int reads = 0;
        int timeout = 0; // the session's time-out, asked for at the second read (-3: not yet)
        std::chrono::steady_clock::time_point start{};
    } m_call;

    long long m_replyLimit = 0;
    long long m_replyBytes = 0; // bytes of the current reply that went through fills
    bool m_limited = false;
};

} // namespace qv
