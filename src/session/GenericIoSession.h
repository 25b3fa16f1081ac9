// CIoSession: the generic I/O session. It implements every transfer of IIoSession over one
// buffered instrument stream and leaves the transport (time-out, termination character, END,
// locking and the raw byte moves) to a derived session.
#pragma once

#include <chrono>
#include <memory>

#include "base/DriverServices.h"
#include "base/IErrorReporter.h"
#include "fmtio/FormattedIo.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "session/InstrBuffer.h"
#include "session/IoSession.h"
#include "session/ListScratch.h"

namespace qv {

class CIoSession : public virtual IIoSession, public virtual ILowLevelIo {
public:
    CIoSession() = default;
    virtual ~CIoSession();
    CIoSession(const CIoSession&) = delete;
    CIoSession& operator=(const CIoSession&) = delete;

    // Called by the concrete session's Open once its transport is open.
    [[nodiscard]] virtual HRESULT ConfigureSession() { return S_OK; }

    bool IsOpen() const noexcept { return m_buffer != nullptr; }

    // The most bytes one reply read into a string or a list (or through a formatted read) may
    // have; past it the read fails and the rest of the reply is discarded. Below 1: no limit.
    static constexpr long long kDefaultReplyLimit = 128ll << 20;
    void SetReplyLimit(long long bytes) noexcept;
    long long GetReplyLimit() const noexcept { return m_replyLimit; }

    // After a read that failed, the session is out of step with the instrument: what is left of
    // that reply, and what of it arrives late, must not be taken for the next reply. The next
    // operation therefore first drops the input the session holds and clears the transport
    // (Clear: a device clear, or a drain of what has arrived). When the failed reply had not
    // ended (a time-out, a transport failure, a reply cut off by the limit) it also waits for
    // the rest: input that arrives is dropped until none has come for kQuietMs and one time-out
    // (at most kMaxLateWaitMs) has passed since the failure. An instrument that still sends
    // after a further time-out fails that operation, and the session stays out of step.
    static constexpr int kQuietMs = 50;
    static constexpr int kMaxLateWaitMs = 10000;
    bool IsOutOfStep() const noexcept { return m_outOfStep; }

    // ---- the operations of the GENERIC rows of IoSessionOps.def -----------------------------
    // The TRANSPORT rows (time-out, termination character, END, locking and the raw byte
    // moves) belong to the concrete session.
#define QV_IO_OP(owner, result, name, params)                                                      \
    QV_IO_IF_##owner##_IS_GENERIC(QV_IO_NODISCARD_##result result name params override;)
#define QV_LOW_LEVEL_IO_OP(owner, result, name, params)                                            \
    QV_IO_IF_##owner##_IS_GENERIC(QV_IO_NODISCARD_##result result name params override;)
#include "session/IoSessionOps.def"
#undef QV_IO_OP
#undef QV_LOW_LEVEL_IO_OP

protected:
    // S_OK when open and in step with the instrument (see IsOutOfStep); otherwise reports
    // NotInitialized, or the failure to get back in step, and returns its result.
    [[nodiscard]] HRESULT CheckOpen();
    // One read operation of the session: its transport reads together end within the time-out,
    // and (when `limited`) the reply limit applies. ReadDone takes the operation's result: a
    // failure after input was read or waited for leaves the session out of step.
    class CReadCall;
    [[nodiscard]] HRESULT ReadDone(const CReadCall& call, HRESULT hr);
    // The reporter for the session's own refusals: the one given to the last Open, or, for a
    // session that was never opened, a reporter of the driver's messages without call context.
    IErrorReporter* Reporter();
    // The status poll after a successful transfer (and only when `when`).
    [[nodiscard]] HRESULT Polled(HRESULT hr, bool when = true) {
        return SUCCEEDED(hr) && when ? PollInstrumentErrors() : hr;
    }

    IInstrErrorPoller* m_poller = nullptr;
    IErrorReporter* m_reporter = nullptr;
    IEnumFormatter* m_formatter = nullptr;
    std::unique_ptr<CInstrBuffer> m_buffer;
    CStringA m_readTerminator{"\n"};
    CStringA m_writeTerminator{"\n"};
    long long m_replyLimit = kDefaultReplyLimit;
    bool m_outOfStep = false;
    bool m_lateInput = false; // the failed reply had not ended
    std::chrono::steady_clock::time_point m_outOfStepSince{};
    CListScratch m_listScratch; // numbers of a list read into a new array

private:
    template <class T>
    [[nodiscard]] HRESULT WriteNumberT(T value, bool sendEnd, int timeout);
    template <class T>
    [[nodiscard]] HRESULT ReadNumberT(T* value, bool flush, int timeout);
    template <class T>
    [[nodiscard]] HRESULT WriteListT(const T* values, int count, const CStringA& separator,
                                     bool sendEnd, int timeout);
    template <class Sink>
    [[nodiscard]] HRESULT ReadNumberList(Sink& sink, const CStringA& separators, int timeout);
    template <class Sink>
    [[nodiscard]] HRESULT ReadStringList(Sink& sink, const CStringA& separators, int timeout);
    template <class T>
    [[nodiscard]] HRESULT WriteBlockT(const T* data, int count, bool sendEnd, int timeout);
    template <class T>
    [[nodiscard]] HRESULT ReadBlockT(T* data, int count, int* read, bool seekHeader, bool flush,
                                     int timeout);
    [[nodiscard]] HRESULT ReadBlockHeader(bool seekHeader, int* length);
    [[nodiscard]] HRESULT ReadStringInto(CStringA* reply, int timeout);
    [[nodiscard]] HRESULT Resync();
    // Resync's clean-up: the transport's clear, then (when `late`) input dropped until it is
    // quiet. True when input still arrives after a further time-out; *timeout is that time-out.
    bool DrainLateInput(bool late, std::chrono::steady_clock::time_point since, int* timeout);
    [[nodiscard]] HRESULT ReadBlockData(char* dst, long long capacityBytes, int length,
                                        int elementSize, int* bytesRead, bool flush);
    // After the data a block read wanted: a shortfall is reported; with flush the rest of the
    // block and the reply's terminator go.
    [[nodiscard]] HRESULT FinishBlockData(int bytesRead, int wanted, int length, bool flush,
                                          char termChar);
};

class CIoSession::CReadCall {
public:
    CReadCall(CIoSession* session, bool limited)
        : m_buffer(session->m_buffer.get()), m_owner(m_buffer->BeginCall()),
          m_activity(m_buffer->Activity()), m_limited(m_buffer, limited) {}
    ~CReadCall() {
        if (m_owner)
            m_buffer->EndCall();
    }
    CReadCall(const CReadCall&) = delete;
    CReadCall& operator=(const CReadCall&) = delete;
    // Whether the call read or waited for input.
    bool Touched() const noexcept { return m_buffer->Activity() != m_activity; }

private:
    CInstrBuffer* m_buffer;
    bool m_owner;
    unsigned long long m_activity;
    CInstrBuffer::CLimitedRead m_limited;
};

} // namespace qv
