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

// Element-type codes of the SAFEARRAY list and block reads.
enum SessionElementType : int {
    kElementByte = 0,
    kElementShort = 1,
    kElementLong = 2,
    kElementFloat = 4,
    kElementDouble = 5,
    kElementBstr = 6, // lists only
};

// The typed overloads of the number, list and block families, in interface order.
#define QV_SESSION_NUMBER_TYPES(X) X(BYTE) X(SHORT) X(LONG) X(float) X(double)

class CIoSession : public virtual IIoSession, public virtual ILowLevelIo {
public:
    CIoSession() = default;
    virtual ~CIoSession();
    CIoSession(const CIoSession&) = delete;
    CIoSession& operator=(const CIoSession&) = delete;

    // Called by the concrete session's Open once its transport is open.
    virtual HRESULT ConfigureSession() { return S_OK; }

    bool IsOpen() const noexcept { return m_buffer != nullptr; }

    // ---- control ---------------------------------------------------------------------------
    HRESULT Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                 IErrorReporter* reporter, IEnumFormatter* formatter) override;
    HRESULT Close() override;
    CStringA GetReadTerminator() override { return m_readTerminator; }
    void SetReadTerminator(const CStringA& terminator) override;
    CStringA GetWriteTerminator() override { return m_writeTerminator; }
    void SetWriteTerminator(const CStringA& terminator) override;
    bool GetSwapBytes() override;
    void SetSwapBytes(bool swap) override;
    HRESULT SetBufferSize(int which, int size) override;
    HRESULT GetReadBufferSize(int* size) override;
    HRESULT GetWriteBufferSize(int* size) override;
    HRESULT FlushWrite(bool sendEnd, int timeout) override;
    HRESULT FlushRead(int timeout) override;
    HRESULT PollInstrumentErrors() override;

    // ---- formatted -------------------------------------------------------------------------
    HRESULT Printf(const char* format, ...) override;
    HRESULT PrintfNoFlush(const char* format, ...) override;
    HRESULT VPrintf(const char* format, VaList& args, int timeout) override;
    HRESULT VPrintfNoFlush(const char* format, VaList& args, int timeout) override;
    HRESULT Scanf(const char* format, ...) override;
    HRESULT ScanfNoFlush(const char* format, ...) override;
    HRESULT ScanfWithTimeout(const char* format, int timeout, ...) override;
    HRESULT ScanfWithTimeoutNoFlush(const char* format, int timeout, ...) override;
    HRESULT VScanf(const char* format, VaList& args, int timeout) override;
    HRESULT VScanfNoFlush(const char* format, VaList& args, int timeout) override;
    HRESULT Queryf(const char* writeFormat, const char* readFormat, ...) override;
    HRESULT QueryfNoPoll(const char* writeFormat, const char* readFormat, ...) override;
    HRESULT QueryfWithTimeout(const char* writeFormat, const char* readFormat, int timeout,
                              ...) override;
    HRESULT QueryfWithTimeoutNoPoll(const char* writeFormat, const char* readFormat, int timeout,
                                    ...) override;
    HRESULT VQueryf(const char* writeFormat, const char* readFormat, VaList& args,
                    int timeout) override;
    HRESULT VQueryfNoPoll(const char* writeFormat, const char* readFormat, VaList& args,
                          int timeout) override;

    // ---- strings and raw bytes -------------------------------------------------------------
    HRESULT QueryString(const CStringA& command, BSTR* reply, int timeout) override;
    HRESULT QueryString(const CStringA& command, CStringA* reply, int timeout) override;
    HRESULT QueryStringNoPoll(const CStringA& command, BSTR* reply, int timeout) override;
    HRESULT QueryStringNoPoll(const CStringA& command, CStringA* reply, int timeout) override;

    HRESULT Write(SAFEARRAY* data, int count, int* written, bool sendEnd, int timeout) override;
    HRESULT Write(const char* data, int count, int* written, bool sendEnd, int timeout) override;
    HRESULT WriteChar(char c, bool sendEnd, int timeout) override;
    HRESULT WriteNoPoll(SAFEARRAY* data, int count, int* written, bool sendEnd,
                        int timeout) override;
    HRESULT WriteNoPoll(const char* data, int count, int* written, bool sendEnd,
                        int timeout) override;
    HRESULT WriteCharNoPoll(char c, bool sendEnd, int timeout) override;
    HRESULT WriteString(const char* text, bool sendEnd, int timeout) override;
    HRESULT WriteString(BSTR text, bool sendEnd, int timeout) override;
    HRESULT WriteString(const CStringA& text, bool sendEnd, int timeout) override;
    HRESULT WriteStringNoPoll(const char* text, bool sendEnd, int timeout) override;
    HRESULT WriteStringNoPoll(BSTR text, bool sendEnd, int timeout) override;
    HRESULT WriteStringNoPoll(const CStringA& text, bool sendEnd, int timeout) override;

    HRESULT Read(SAFEARRAY** data, int count, bool flush, int timeout) override;
    HRESULT Read(char* buffer, int count, int* read, bool flush, int timeout) override;
    HRESULT ReadChar(char* c, int timeout) override;
    HRESULT ReadNoPoll(SAFEARRAY** data, int count, bool flush, int timeout) override;
    HRESULT ReadNoPoll(char* buffer, int count, int* read, bool flush, int timeout) override;
    HRESULT ReadCharNoPoll(char* c, int timeout) override;
    HRESULT ReadString(BSTR* reply, int timeout) override;
    HRESULT ReadString(CStringA* reply, int timeout) override;
    HRESULT ReadStringNoPoll(BSTR* reply, int timeout) override;
    HRESULT ReadStringNoPoll(CStringA* reply, int timeout) override;

    // ---- numbers, lists and blocks: one row of overloads per element type ---------------------
#define QV_SESSION_TYPED_OPS(T)                                                                    \
    HRESULT QueryNumber(const CStringA& command, T* value, bool flush, int timeout) override;      \
    HRESULT QueryNumberNoPoll(const CStringA& command, T* value, bool flush, int timeout)          \
        override;                                                                                  \
    HRESULT WriteCommandNumber(const CStringA& command, T value, bool sendEnd, int timeout)        \
        override;                                                                                  \
    HRESULT WriteNumber(T value, bool sendEnd, int timeout) override;                              \
    HRESULT WriteCommandNumberNoPoll(const CStringA& command, T value, bool sendEnd, int timeout)  \
        override;                                                                                  \
    HRESULT WriteNumberNoPoll(T value, bool sendEnd, int timeout) override;                        \
    HRESULT ReadNumber(T* value, bool flush, int timeout) override;                                \
    HRESULT ReadNumberNoPoll(T* value, bool flush, int timeout) override;                          \
    HRESULT QueryList(const CStringA& command, T* values, int count, int* read,                    \
                      const CStringA& separators, int timeout) override;                           \
    HRESULT QueryListNoPoll(const CStringA& command, T* values, int count, int* read,              \
                            const CStringA& separators, int timeout) override;                     \
    HRESULT ReadList(T* values, int count, int* read, const CStringA& separators, int timeout)     \
        override;                                                                                  \
    HRESULT ReadListNoPoll(T* values, int count, int* read, const CStringA& separators,            \
                           int timeout) override;                                                  \
    HRESULT WriteCommandList(const CStringA& command, const T* values, int count,                  \
                             const CStringA& separator, bool sendEnd, int timeout) override;       \
    HRESULT WriteList(const T* values, int count, const CStringA& separator, bool sendEnd,         \
                      int timeout) override;                                                       \
    HRESULT WriteCommandListNoPoll(const CStringA& command, const T* values, int count,            \
                                   const CStringA& separator, bool sendEnd, int timeout) override; \
    HRESULT WriteListNoPoll(const T* values, int count, const CStringA& separator, bool sendEnd,   \
                            int timeout) override;                                                 \
    HRESULT WriteCommandBinaryBlock(const CStringA& command, const T* data, int count,             \
                                    bool sendEnd, int timeout) override;                           \
    HRESULT WriteBinaryBlock(const T* data, int count, bool sendEnd, int timeout) override;        \
    HRESULT WriteCommandBinaryBlockNoPoll(const CStringA& command, const T* data, int count,       \
                                          bool sendEnd, int timeout) override;                     \
    HRESULT WriteBinaryBlockNoPoll(const T* data, int count, bool sendEnd, int timeout) override;  \
    HRESULT ReadBinaryBlock(T* data, int count, int* read, bool seekHeader, bool flush,            \
                            int timeout) override;                                                 \
    HRESULT ReadBinaryBlockNoPoll(T* data, int count, int* read, bool seekHeader, bool flush,      \
                                  int timeout) override;
    QV_SESSION_NUMBER_TYPES(QV_SESSION_TYPED_OPS)
#undef QV_SESSION_TYPED_OPS

    // SAFEARRAY and BSTR forms of the list and block families.
    HRESULT QueryList(const CStringA& command, SAFEARRAY** values, int elementType,
                      const CStringA& separators, int timeout) override;
    HRESULT QueryList(const CStringA& command, BSTR* values, int count, int* read,
                      const CStringA& separators, int timeout) override;
    HRESULT QueryListNoPoll(const CStringA& command, SAFEARRAY** values, int elementType,
                            const CStringA& separators, int timeout) override;
    HRESULT QueryListNoPoll(const CStringA& command, BSTR* values, int count, int* read,
                            const CStringA& separators, int timeout) override;
    HRESULT ReadList(SAFEARRAY** values, int elementType, const CStringA& separators,
                     int timeout) override;
    HRESULT ReadList(BSTR* values, int count, int* read, const CStringA& separators,
                     int timeout) override;
    HRESULT ReadListNoPoll(SAFEARRAY** values, int elementType, const CStringA& separators,
                           int timeout) override;
    HRESULT ReadListNoPoll(BSTR* values, int count, int* read, const CStringA& separators,
                           int timeout) override;
    HRESULT WriteCommandList(const CStringA& command, SAFEARRAY* values, const CStringA& separator,
                             bool sendEnd, int timeout) override;
    HRESULT WriteList(SAFEARRAY* values, const CStringA& separator, bool sendEnd,
                      int timeout) override;
    HRESULT WriteCommandListNoPoll(const CStringA& command, SAFEARRAY* values,
                                   const CStringA& separator, bool sendEnd, int timeout) override;
    HRESULT WriteListNoPoll(SAFEARRAY* values, const CStringA& separator, bool sendEnd,
                            int timeout) override;
    HRESULT WriteCommandBinaryBlock(const CStringA& command, SAFEARRAY* data, bool sendEnd,
                                    int timeout) override;
    HRESULT WriteBinaryBlock(SAFEARRAY* data, bool sendEnd, int timeout) override;
    HRESULT WriteCommandBinaryBlockNoPoll(const CStringA& command, SAFEARRAY* data, bool sendEnd,
                                          int timeout) override;
    HRESULT WriteBinaryBlockNoPoll(SAFEARRAY* data, bool sendEnd, int timeout) override;
    HRESULT ReadBinaryBlock(SAFEARRAY** data, int elementType, bool seekHeader, bool flush,
                            int timeout) override;
    HRESULT ReadBinaryBlockNoPoll(SAFEARRAY** data, int elementType, bool seekHeader, bool flush,
                                  int timeout) override;

    // ---- ILowLevelIo: the polling forms (the rest belongs to the transport) ------------------
    HRESULT LowLevelRead(SAFEARRAY** data, int count, int timeout) override;
    HRESULT LowLevelRead(char* buffer, int count, int* read, int timeout) override;
    HRESULT LowLevelReadString(BSTR* text, int count, int timeout) override;
    HRESULT LowLevelReadString(CStringA* text, int count, int timeout) override;
    HRESULT LowLevelWrite(SAFEARRAY* data, int count, int* written, int timeout) override;
    HRESULT LowLevelWrite(const char* data, int count, int* written, int timeout) override;
    HRESULT LowLevelWriteString(BSTR text, int* written, int timeout) override;
    HRESULT LowLevelWriteString(const CStringA& text, int* written, int timeout) override;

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
    HRESULT WriteNumberT(T value, bool sendEnd, int timeout);
    template <class T>
    HRESULT ReadNumberT(T* value, bool flush, int timeout);
    template <class T>
    HRESULT WriteListT(const T* values, int count, const CStringA& separator, bool sendEnd,
                       int timeout);
    template <class Sink>
    HRESULT ReadNumberList(Sink& sink, const CStringA& separators, int timeout);
    template <class Sink>
    HRESULT ReadStringList(Sink& sink, const CStringA& separators, int timeout);
    template <class T>
    HRESULT WriteBlockT(const T* data, int count, bool sendEnd, int timeout);
    template <class T>
    HRESULT ReadBlockT(T* data, int count, int* read, bool seekHeader, bool flush, int timeout);
    HRESULT ReadBlockHeader(bool seekHeader, int* length);
    HRESULT ReadBlockData(char* dst, long long capacityBytes, int length, int elementSize,
                          int* bytesRead, bool flush);
};

} // namespace qv
