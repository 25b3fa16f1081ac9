// The byte stream the formatted engines read and write: the buffered instrument stream, or a
// string writer for commands formatted into text.
#pragma once

#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv {

// Success: the read stopped before the end of the instrument's reply; more of it follows.
// S_OK from a read means the reply ended.
inline constexpr HRESULT S_IO_MORE_DATA = MakeHResult(0x00040102u);

// A run of the current reply that a buffer holds in memory: the bytes a reader may take without
// a transport read, and whether the reply ends with the last of them.
struct BufferedSpan {
    const char* data = nullptr;
    int size = 0;
    bool endsReply = false;
};

// Plain interface, no reference counting; the owner deletes the implementation.
// A read with `flush` discards the rest of the reply afterwards; a write with `flush` sends the
// buffered message with END afterwards.
class IIoBuffer {
public:
    [[nodiscard]] virtual HRESULT ReadChar(char* c) = 0;
    [[nodiscard]] virtual HRESULT Read(BSTR* out, int count, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Read(SAFEARRAY** out, int count, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Read(BYTE* buffer, int count, int* read, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Read(char* buffer, int count, int* read, bool flush) = 0;
    // Pushes the last character read back; fails when there is nothing to push back.
    [[nodiscard]] virtual HRESULT UnreadChar() = 0;
    [[nodiscard]] virtual HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) = 0;
    [[nodiscard]] virtual HRESULT WriteChar(char c, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Write(BSTR text, int* written, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) = 0;
    [[nodiscard]] virtual HRESULT WriteString(const char* text, int* written, bool flush) = 0;
    [[nodiscard]] virtual HRESULT Write(const char* data, int count, int* written, bool flush) = 0;
    [[nodiscard]] virtual HRESULT FlushRead() = 0;
    [[nodiscard]] virtual HRESULT FlushWrite(bool sendEnd) = 0;
    [[nodiscard]] virtual HRESULT SetBufferSize(int which, int size) = 0;
    [[nodiscard]] virtual HRESULT GetReadBufferSize(int* size) = 0;
    [[nodiscard]] virtual HRESULT GetWriteBufferSize(int* size) = 0;
    virtual bool GetSwapBytes() = 0;
    virtual void SetSwapBytes(bool swap) = 0;

    // The bytes ReadChar would hand out next without reading from the transport, for readers
    // that scan runs of them in place (CReplyReader); empty when there are none, or when the
    // buffer offers no such view (the readers then go through ReadChar).
    virtual BufferedSpan PeekBuffered() { return {}; }
    // Takes n bytes (0 < n <= the span's size) of the span PeekBuffered gave, leaving the buffer
    // as n calls of ReadChar would have.
    virtual void ConsumeBuffered(int n) { (void)n; }

    virtual ~IIoBuffer() = default;
};

} // namespace qv
