// CIoSession: the generic I/O session. It implements every transfer of IIoSession over one
// buffered instrument stream and leaves the transport (time-out, termination character, END,
// locking and the raw byte moves) to a derived session.
#pragma once

#include <memory>

#include "base/DriverServices.h"
#include "base/IErrorReporter.h"
#include "fmtio/FormattedIo.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "session/InstrBuffer.h"
#include "session/IoSession.h"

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
    // S_OK when open; otherwise reports NotInitialized and returns its result.
    [[nodiscard]] HRESULT CheckOpen();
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

private:
    template <class T>
    [[nodiscard]] HRESULT WriteNumberT(T value, bool sendEnd, int timeout);
    template <class T>
    [[nodiscard]] HRESULT ReadNumberT(T* value, bool flush, int timeout);
    template <class T>
    [[nodiscard]] HRESULT WriteListT(const T* values, int count, const CStringA& separator, bool sendEnd,
                       int timeout);
    template <class Sink>
    [[nodiscard]] HRESULT ReadNumberList(Sink& sink, const CStringA& separators, int timeout);
    template <class Sink>
    [[nodiscard]] HRESULT ReadStringList(Sink& sink, const CStringA& separators, int timeout);
    template <class T>
    [[nodiscard]] HRESULT WriteBlockT(const T* data, int count, bool sendEnd, int timeout);
    template <class T>
    [[nodiscard]] HRESULT ReadBlockT(T* data, int count, int* read, bool seekHeader, bool flush, int timeout);
    [[nodiscard]] HRESULT ReadBlockHeader(bool seekHeader, int* length);
    [[nodiscard]] HRESULT ReadBlockData(char* dst, long long capacityBytes, int length, int elementSize,
                          int* bytesRead, bool flush);
};

} // namespace qv
