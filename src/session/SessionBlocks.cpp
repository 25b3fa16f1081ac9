// IEEE 488.2 definite-length binary block transfers of the generic session.
#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fmtio/ByteSwap.h"
#include "platform/atlsafe.h"
#include "session/GenericIoSession.h"
#include "session/TimeoutGuard.h"
#include "session/ValidateSafeArray.h"

namespace qv {

namespace {

// WriteBlockT reverses elements in a stack buffer of this many bytes, one chunk at a time: 512
// doubles, 1024 floats or longs, or 2048 shorts per chunk.
constexpr int kSwapChunkBytes = 4096;

// The one message for every way a block header can be malformed or cut short: no '#', a bad digit
// count, too few length digits, or a length that does not parse.
const char kHeaderNotFound[] = "Binary block header not found.";

// Reverses the bytes of each element in place.
template <class T>
void ReverseElements(T* elements, int count) {
    // A negative count is treated as zero, so nothing is touched; SwapBytes is given a count of
    // elements, not of bytes.
    SwapBytes(elements, static_cast<std::size_t>(std::max(count, 0)));
}

// The bytes a block read into a new array allocates before data arrives: a length the
// instrument announces is believed only as far as the data that comes.
constexpr long long kFirstBlockAllocation = 16ll << 20;

// The bytes of a block read into a new array before they are swapped and shown to a sink.
constexpr long long kBlockPieceBytes = 256 << 10;

// Reverses the bytes of each of `count` elements of `size` bytes in place.
void SwapElements(void* elements, int size, std::size_t count) {
    // The block reader calls this only with swapping on, and swapping is off for 1-byte elements,
    // so only 2, 4 and 8 reach the cases; any other size leaves the bytes as they are.
    switch (size) {
    case 2:
        SwapElementBytes<2>(elements, count);
        break;
    case 4:
        SwapElementBytes<4>(elements, count);
        break;
    case 8:
        SwapElementBytes<8>(elements, count);
        break;
    default:
        break;
    }
}

// Both figures are data bytes and exclude the header; `sent` is what the transport took before the
// write came up short.
CStringA ShortWriteText(long long sent, long long total) {
    CStringA text;
    text.Format("Binary block write only successfully sent %lld of %lld data bytes to the device.",
                sent, total);
    return text;
}

} // namespace

// ---- writes ----------------------------------------------------------------------------------

template <class T>
HRESULT CIoSession::WriteBlockT(const T* data, int count, bool sendEnd, int timeout) {
    // CheckOpen fails when there is no buffer, and first brings an out-of-step session back in
    // step, so a block never goes out while stale input is still waiting.
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    // The product is formed in 64 bits so a large count cannot overflow int. The header has a
    // single digit for the length's digit count, so a length has at most nine digits, which gives
    // the 999999999-byte limit; 200000000 doubles (1.6e9 bytes) are refused.
    const long long length = static_cast<long long>(count) * static_cast<long long>(sizeof(T));
    if (count < 0 || length > 999999999)
        return Reporter()->ReportInvalidIntString("count", count, "%d");
    // A null array is accepted only with a count of zero, which writes an empty block.
    if (!data && count > 0)
        return Reporter()->ReportNullArray("pValues");
    CTimeoutGuard guard(this, timeout);

    // The definite-length header is '#', one digit giving how many length digits follow, then the
    // length in decimal. 1024 doubles give a length of 8192 and the header "#48192"; the '0' at
    // index 1 is a placeholder.
    char header[16] = {'#', '0'};
    char* end = std::to_chars(header + 2, header + sizeof header, length).ptr;
    // The digit count is 1 to 9 because length is at most 999999999. A length of 0 formats as "0",
    // so an empty block's header is "#10".
    header[1] = static_cast<char>('0' + (end - header - 2));
    // The header is buffered without END, so it reaches the instrument in the same message as the
    // data that follows.
    hr = m_buffer->Write(header, static_cast<int>(end - header), nullptr, false);
    if (FAILED(hr))
        return hr;
    // An empty block is just its header; with sendEnd the buffered header is flushed with END,
    // otherwise it stays buffered.
    if (length == 0)
        return sendEnd ? m_buffer->FlushWrite(true) : hr;

    const char* bytes = reinterpret_cast<const char*>(data);
    // With no byte swap, or with single-byte elements, the caller's memory is written in one call
    // with no copy.
    if (!m_buffer->GetSwapBytes() || sizeof(T) == 1) {
        int written = 0;
        hr = m_buffer->WriteData(bytes, static_cast<int>(length), &written, sendEnd);
        // A write that succeeds but takes fewer bytes than the whole block is still reported as an
        // I/O error.
        if (SUCCEEDED(hr) && written < length)
            hr = Reporter()->ReportIoError(ShortWriteText(written, length));
        return hr;
    }
    // Reversed copies of the elements, a chunk at a time; the caller's array is never touched.
    T chunk[kSwapChunkBytes / sizeof(T)];
    // The element count per chunk matches the stack buffer's size, so a chunk never overruns it.
    constexpr int perChunk = kSwapChunkBytes / sizeof(T);
    // The loop stops at the first failure; later chunks are not sent after a failed or short
    // write.
    for (int first = 0; first < count && SUCCEEDED(hr); first += perChunk) {
        const int n = std::min(perChunk, count - first);
        std::memcpy(chunk, data + first, n * sizeof(T));
        ReverseElements(chunk, n);
        const int size = static_cast<int>(n * sizeof(T));
        int written = 0;
        // END goes only with the last chunk, so the chunks arrive as one message.
        const bool last = first + n == count;
        hr = m_buffer->WriteData(reinterpret_cast<const char*>(chunk), size, &written,
                                 last && sendEnd);
        // The byte count in the message adds the earlier full chunks to this chunk's partial
        // write: with doubles, a second chunk that took 100 bytes reports 4096 + 100 = 4196 sent.
        if (SUCCEEDED(hr) && written < size)
            hr = Reporter()->ReportIoError(
                ShortWriteText(static_cast<long long>(first) * sizeof(T) + written, length));
    }
    return hr;
}

HRESULT CIoSession::WriteBinaryBlockNoPoll(SAFEARRAY* data, bool sendEnd, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    hr = ValidateSafeArray(data, VT_NULL, Reporter());
    if (FAILED(hr))
        return hr;
    VARTYPE vt = VT_EMPTY;
    LONG upper = -1;
    void* elements = nullptr;
    hr = SafeArrayGetVartype(data, &vt);
    if (SUCCEEDED(hr))
        hr = SafeArrayGetUBound(data, 1, &upper);
    if (FAILED(hr))
        return hr;
    hr = SafeArrayAccessData(data, &elements);
    if (FAILED(hr))
        return hr;
    // The count is the upper bound plus one, counted from a lower bound of zero; an empty vector
    // with upper bound -1 writes an empty block.
    const int count = upper + 1;
    // Each supported VARTYPE picks the WriteBlockT of the matching element type; any other type is
    // reported and nothing is written.
    switch (vt) {
    case VT_UI1:
        hr = WriteBlockT(static_cast<const BYTE*>(elements), count, sendEnd, timeout);
        break;
    case VT_I2:
        hr = WriteBlockT(static_cast<const SHORT*>(elements), count, sendEnd, timeout);
        break;
    case VT_I4:
        hr = WriteBlockT(static_cast<const LONG*>(elements), count, sendEnd, timeout);
        break;
    case VT_R4:
        hr = WriteBlockT(static_cast<const float*>(elements), count, sendEnd, timeout);
        break;
    case VT_R8:
        hr = WriteBlockT(static_cast<const double*>(elements), count, sendEnd, timeout);
        break;
    default:
        hr = Reporter()->ReportInvalidValue(
            "pszValues", "<Unknown Array Type>",
            "Unknown type of array passed to WriteBinaryBlock function.");
        break;
    }
    // The array is unlocked on every path once it was accessed. A write failure takes precedence
    // over an unlock failure.
    const HRESULT unlock = SafeArrayUnaccessData(data);
    return FAILED(hr) ? hr : unlock;
}

HRESULT CIoSession::WriteBinaryBlock(SAFEARRAY* data, bool sendEnd, int timeout) {
    // The NoPoll form does the work; Polled receives its result together with whether END was
    // sent.
    return Polled(WriteBinaryBlockNoPoll(data, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::WriteCommandBinaryBlockNoPoll(const CStringA& command, SAFEARRAY* data,
                                                  bool sendEnd, int timeout) {
    // The command goes out without END, so the command and the block that follows form one
    // message; if the command fails, no block is written.
    HRESULT hr = WriteStringNoPoll(command, false, timeout);
    return FAILED(hr) ? hr : WriteBinaryBlockNoPoll(data, sendEnd, timeout);
}
HRESULT CIoSession::WriteCommandBinaryBlock(const CStringA& command, SAFEARRAY* data, bool sendEnd,
                                            int timeout) {
    return Polled(WriteCommandBinaryBlockNoPoll(command, data, sendEnd, timeout), sendEnd);
}

// ---- reads -----------------------------------------------------------------------------------

HRESULT CIoSession::ReadBlockHeader(bool seekHeader, int* length) {
    IErrorReporter* reporter = Reporter();
    char c = 0;
    // Each character of the header must have more of the reply behind it: a reply that ends
    // inside the header has no block, and reading on would wait for the next reply.
    HRESULT hr = m_buffer->ReadChar(&c);
    // With seekHeader, anything before the first '#' is skipped, so "CURV #3512..." still finds
    // the block. Without it, the first character must be '#'. The scan also stops when the reply
    // ends.
    while (seekHeader && hr == S_IO_MORE_DATA && c != '#')
        hr = m_buffer->ReadChar(&c);
    if (FAILED(hr))
        return hr;
    // hr != S_IO_MORE_DATA means the character just read was the last of the reply, so no digit
    // count can follow.
    if (c != '#' || hr != S_IO_MORE_DATA)
        return reporter->ReportUnexpectedResponse(kHeaderNotFound);
    hr = m_buffer->ReadChar(&c);
    if (FAILED(hr))
        return hr;
    // This character is the number of length digits; "#0" fails here.
    if (c < '1' || c > '9' || hr != S_IO_MORE_DATA) // "#0" (indefinite length) is refused
        return reporter->ReportUnexpectedResponse(kHeaderNotFound);
    const int digits = c - '0';
    // Ten zeroed bytes hold up to nine digits plus a terminating NUL, which is where strtol stops.
    char text[10] = {};
    int got = 0;
    // Reads exactly `digits` characters: for "#3512", digits is 3 and text becomes "512". The
    // length is parsed once all of them have arrived.
    hr = m_buffer->Read(text, digits, &got, false);
    if (FAILED(hr))
        return hr;
    if (got < digits)
        return reporter->ReportUnexpectedResponse(kHeaderNotFound);
    char* parsed = nullptr;
    const long value = std::strtol(text, &parsed, 10);
    // parsed == text means no digits were found, as in "#2AB". A negative value is refused, and
    // INT_MAX caps what the int length can hold.
    if (parsed == text || value < 0 || value > INT_MAX)
        return reporter->ReportUnexpectedResponse(kHeaderNotFound);
    *length = static_cast<int>(value);
    // hr is the status of the digit read, normally S_IO_MORE_DATA because data follows the header.
    return hr;
}

HRESULT CIoSession::ReadBlockData(char* dst, long long capacityBytes, int length, int elementSize,
                                  int* bytesRead, bool flush) {
    (void)elementSize;
    // Only as many bytes as the caller can hold are read into its memory. With capacity 400 and
    // length 1000, wanted is 400 and the other 600 are left to FinishBlockData.
    const int wanted = static_cast<int>(std::min<long long>(capacityBytes, length));
    // On a stream the termination character ends a transport read just as END does; the
    // buffer must know it to tell a line feed inside the data from the end of the reply.
    char termChar = '\n';
    // If the termination character cannot be obtained, nothing of the data is read.
    HRESULT hr = GetTerminationCharacter(&termChar);
    if (FAILED(hr))
        return hr;
    // One raw read straight into the caller's memory.
    hr = m_buffer->ReadBlockBytes(dst, wanted, bytesRead, termChar);
    if (FAILED(hr))
        return hr;
    // FinishBlockData decides between an early end, more data to come and the flush of the rest.
    return FinishBlockData(*bytesRead, wanted, length, flush, termChar);
}

HRESULT CIoSession::FinishBlockData(int bytesRead, int wanted, int length, bool flush,
                                    char termChar) {
    // Reports how many of the announced data bytes arrived before the reply ended.
    auto endedEarly = [&](int got) {
        CStringA text;
        text.Format("Binary block ended after %d of %d data bytes.", got, length);
        return Reporter()->ReportUnexpectedResponse(text);
    };
    // Fewer bytes than wanted means the reply ended inside the block.
    if (bytesRead < wanted)
        return endedEarly(bytesRead);
    // Without flush, S_IO_MORE_DATA tells the caller the reply goes on past the bytes read.
    HRESULT hr = m_buffer->AtEndOfReply() ? S_OK : S_IO_MORE_DATA;
    // Without flush, any surplus data and the terminator stay in the buffer for the next read.
    if (!flush)
        return hr;
    // The data beyond the caller's capacity, then the reply's terminator; a reply that really
    // ended leaves the next reply untouched.
    if (const int surplus = length - bytesRead; surplus > 0) {
        int dropped = 0;
        hr = m_buffer->ReadBlockBytes(nullptr, surplus, &dropped, termChar);
        if (FAILED(hr))
            return hr;
        if (dropped < surplus)
            return endedEarly(bytesRead + dropped);
    }
    // The terminator after the block is dropped only when the reply has not already ended with the
    // data.
    if (!m_buffer->AtEndOfReply())
        hr = m_buffer->DropReplyTerminator();
    return hr;
}

template <class T>
HRESULT CIoSession::ReadBlockT(T* data, int count, int* read, bool seekHeader, bool flush,
                               int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!data && count > 0)
        return Reporter()->ReportNullArray("pValues");
    CTimeoutGuard guard(this, timeout);
    // The call record lets ReadDone mark the session out of step when a failed read had already
    // taken input.
    CReadCall call(this, false);
    int length = 0;
    hr = ReadBlockHeader(seekHeader, &length);
    if (FAILED(hr))
        return ReadDone(call, hr);
    int bytes = 0;
    // The capacity is given in bytes in 64 bits; a negative count becomes zero, so no data goes
    // into the caller's array.
    hr = ReadBlockData(reinterpret_cast<char*>(data),
                       static_cast<long long>(std::max(count, 0)) * sizeof(T), length, sizeof(T),
                       &bytes, flush);
    // A trailing partial element is not counted: 7 bytes read into LONGs give 1 element.
    const int elements = bytes / static_cast<int>(sizeof(T));
    // The whole elements received are swapped even when the read failed, so a partial result comes
    // back in host order.
    if (m_buffer->GetSwapBytes())
        ReverseElements(data, elements);
    if (read)
        *read = elements;
    return ReadDone(call, hr);
}

// Defines each element type's public block entry points. Every polled form wraps its NoPoll form,
// and the NoPoll forms forward to the templates above.
#define QV_BLOCK_BODIES(Suffix, T, ...)                                                            \
    HRESULT CIoSession::WriteCommandBinaryBlock(const CStringA& command, const T* data, int count, \
                                                bool sendEnd, int timeout) {                       \
        return Polled(WriteCommandBinaryBlockNoPoll(command, data, count, sendEnd, timeout),       \
                      sendEnd);                                                                    \
    }                                                                                              \
    HRESULT CIoSession::WriteBinaryBlock(const T* data, int count, bool sendEnd, int timeout) {    \
        return Polled(WriteBinaryBlockNoPoll(data, count, sendEnd, timeout), sendEnd);             \
    }                                                                                              \
    HRESULT CIoSession::WriteCommandBinaryBlockNoPoll(const CStringA& command, const T* data,      \
                                                      int count, bool sendEnd, int timeout) {      \
        HRESULT hr = WriteStringNoPoll(command, false, timeout);                                   \
        return FAILED(hr) ? hr : WriteBinaryBlockNoPoll(data, count, sendEnd, timeout);            \
    }                                                                                              \
    HRESULT CIoSession::WriteBinaryBlockNoPoll(const T* data, int count, bool sendEnd,             \
                                               int timeout) {                                      \
        return WriteBlockT(data, count, sendEnd, timeout);                                         \
    }                                                                                              \
    HRESULT CIoSession::ReadBinaryBlock(T* data, int count, int* read, bool seekHeader,            \
                                        bool flush, int timeout) {                                 \
        return Polled(ReadBinaryBlockNoPoll(data, count, read, seekHeader, flush, timeout),        \
                      flush);                                                                      \
    }                                                                                              \
    HRESULT CIoSession::ReadBinaryBlockNoPoll(T* data, int count, int* read, bool seekHeader,      \
                                              bool flush, int timeout) {                           \
        return ReadBlockT(data, count, read, seekHeader, flush, timeout);                          \
    }
// Expands the bodies once for each number type in QV_IO_TYPES_NUMBER.
QV_IO_TYPES_NUMBER(QV_BLOCK_BODIES, )
#undef QV_BLOCK_BODIES

HRESULT CIoSession::ReadBinaryBlockNoPoll(SAFEARRAY** data, int elementType, bool seekHeader,
                                          bool flush, int timeout, IBlockDataSink* sink) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!data)
        return Reporter()->ReportNullArray("ppsaData");
    // An array already in *data is destroyed first; if SafeArrayDestroy fails, *data is left as it
    // was.
    if (*data) {
        hr = SafeArrayDestroy(*data);
        if (FAILED(hr))
            return hr;
        *data = nullptr;
    }
    int size = 0;
    VARTYPE vt = VT_EMPTY;
    // The element code selects the element size and VARTYPE; an unknown code is reported before
    // anything is read.
    switch (elementType) {
    case kElementByte:
        size = 1, vt = VT_UI1;
        break;
    case kElementShort:
        size = 2, vt = VT_I2;
        break;
    case kElementLong:
        size = 4, vt = VT_I4;
        break;
    case kElementFloat:
        size = 4, vt = VT_R4;
        break;
    case kElementDouble:
        size = 8, vt = VT_R8;
        break;
    default: {
        CStringA code;
        code.Format("%d", elementType);
        return Reporter()->ReportInvalidStringString("eType", code);
    }
    }
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, false);
    int length = 0;
    hr = ReadBlockHeader(seekHeader, &length);
    if (FAILED(hr))
        return ReadDone(call, hr);
    // The whole elements of the block, in an array that grows with the data that arrives.
    const long long wanted = static_cast<long long>(length / size) * size;
    // The first allocation is at most 16 MiB, rounded down to whole elements. A 100 MB announced
    // length of doubles allocates 16 MiB until the data proves it is coming.
    long long capacity = std::min(wanted, kFirstBlockAllocation / size * size);
    // The array's memory is not initialised; only the bytes read (got) are ever counted as data.
    SAFEARRAY* psa = SafeArrayCreateVectorForOverwrite(vt, 0, static_cast<ULONG>(capacity / size));
    if (!psa)
        return Reporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
    char termChar = '\n';
    // If this fails, the loop is skipped and the empty array is handed out with the failure.
    hr = GetTerminationCharacter(&termChar);
    // Single bytes need no swap even when the buffer swaps.
    const bool swap = m_buffer->GetSwapBytes() && size > 1;
    long long got = 0;
    std::size_t ready = 0; // whole elements swapped and shown to the sink
    while (SUCCEEDED(hr) && got < wanted) {
        // When the array is full, its capacity doubles but never passes wanted: 16 MiB, 32 MiB, 64
        // MiB, then the exact size of the block.
        if (got == capacity) {
            capacity = std::min(wanted, capacity * 2);
            SAFEARRAYBOUND bound{static_cast<ULONG>(capacity / size), 0};
            hr = SafeArrayRedim(psa, &bound);
            if (FAILED(hr)) {
                hr = Reporter()->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
                break;
            }
        }
        // With work to do on the data, pieces small enough that each is swapped and handed on
        // while still in the cache.
        const int piece = static_cast<int>(swap || sink ? std::min(capacity - got, kBlockPieceBytes)
                                                        : capacity - got);
        int n = 0;
        hr = m_buffer->ReadBlockBytes(static_cast<char*>(psa->pvData) + got, piece, &n, termChar);
        got += n;
        // Only whole elements are swapped or shown. With size 4, got 6 gives 1 whole element; the
        // 2 extra bytes wait for the next piece.
        const auto whole = static_cast<std::size_t>(got / size);
        if (whole > ready) {
            if (swap)
                SwapElements(static_cast<char*>(psa->pvData) + ready * size, size, whole - ready);
            ready = whole;
            if (sink)
                sink->OnBlockData(psa->pvData, vt, ready,
                                  static_cast<std::size_t>(capacity / size));
        }
        // A short piece means the reply or the data stopped, so the loop ends; FinishBlockData
        // reports whether that was early.
        if (n < piece)
            break;
    }
    // The casts to int cannot overflow, because got and wanted never exceed length, which is an
    // int.
    if (SUCCEEDED(hr))
        hr = FinishBlockData(static_cast<int>(got), static_cast<int>(wanted), length, flush,
                             termChar);
    // The array is passed on with the status and the count of whole elements received, even after
    // a failure.
    return ReadDone(call, HandOutReadArray(psa, hr, static_cast<ULONG>(got / size), data));
}

HRESULT CIoSession::ReadBinaryBlock(SAFEARRAY** data, int elementType, bool seekHeader, bool flush,
                                    int timeout, IBlockDataSink* sink) {
    return Polled(ReadBinaryBlockNoPoll(data, elementType, seekHeader, flush, timeout, sink),
                  flush);
}

} // namespace qv
