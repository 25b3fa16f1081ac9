// Number and list transfers of the generic session.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "fmtio/ReplyReader.h"
#include "platform/atlsafe.h"
#include "session/GenericIoSession.h"
#include "session/NumberText.h"
#include "session/TimeoutGuard.h"
#include "session/ValidateSafeArray.h"

namespace qv {

namespace {

// The character limit of one number (the reader's "%e" with this width).
constexpr int kNumberWidth = 100;

// The separator characters of a list read as a set (NUL never separates).
class SeparatorSet {
public:
    // The set is 256 bits in four 64-bit words. ',' (44) sets bit 44 of word 0. Any separator
    // text, including duplicates, is accepted.
    explicit SeparatorSet(const CStringA& separators) noexcept {
        for (char c : separators.view())
            if (c != '\0') {
                const auto u = static_cast<unsigned char>(c);
                m_bits[u >> 6] |= uint64_t{1} << (u & 63);
            }
    }
    bool Has(char c) const noexcept {
        const auto u = static_cast<unsigned char>(c);
        // The high two bits of the byte pick the word and the low six pick the bit.
        return (m_bits[u >> 6] >> (u & 63)) & 1u;
    }

private:
    uint64_t m_bits[4] = {};
};

// 4096 bytes' worth of elements for the first chunk of a SAFEARRAY list (a BSTR counts as 8);
// the array doubles from there.
template <class T>
constexpr int kChunkElements = 4096 / static_cast<int>(sizeof(T));

// The start of what is left of the reply the reader stopped in, for a message: up to 40
// characters of its line, anything that is not printable shown as '?'.
CStringA ReplyExcerpt(IIoBuffer* buffer) {
    // The excerpt is taken from what is already buffered. It stops at the first CR or LF, or after
    // 40 characters.
    const BufferedSpan run = buffer->PeekBuffered();
    CStringA text;
    for (int i = 0; i < run.size && i < 40; ++i) {
        const char c = run.data[i];
        if (c == '\n' || c == '\r')
            break;
        // Control and non-ASCII bytes show as '?', so the message stays one printable line.
        text.AppendChar(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

// The report of a reply that holds no number where one is expected.
[[nodiscard]] HRESULT ReportNotANumber(IErrorReporter* reporter, IIoBuffer* buffer) {
    CStringA detail;
    detail.Format("The reply holds no number where one is expected: '%s'.",
                  ReplyExcerpt(buffer).GetString());
    return reporter->ReportUnexpectedResponse(detail);
}

} // namespace

// ---- numbers ---------------------------------------------------------------------------------

template <class T>
HRESULT CIoSession::WriteNumberT(T value, bool sendEnd, int timeout) {
    // The text is not NUL-terminated; its length goes with it into the CStringA.
    char text[kNumberTextMax];
    const int length = FormatNumber(value, text);
    return WriteStringNoPoll(CStringA(text, length), sendEnd, timeout);
}

template <class T>
HRESULT CIoSession::ReadNumberT(T* value, bool flush, int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!value)
        return Reporter()->ReportNullArray("pValue");
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, true);
    double x = 0;
    {
        // The reader lives only in this block, so it is gone before the buffer is peeked at or
        // flushed below.
        CReplyReader in(m_buffer.get());
        // Every target type is read as a double first and narrowed only after the range check.
        hr = CFormattedIo::ReadDecimal(in, kNumberWidth, &x);
    }
    if (FAILED(hr)) {
        // E_UNEXPECTED means no number was found and gets a message with an excerpt of the reply;
        // other failures are returned as they are.
        if (hr == E_UNEXPECTED) {
            hr = ReportNotANumber(Reporter(), m_buffer.get());
            // A reply that is not a number must not stay behind for every later read to trip
            // over: when the caller asked for the rest of the reply to go, it goes on failure
            // too.
            if (flush)
                (void)m_buffer->FlushRead();
        }
        return ReadDone(call, hr);
    }
    // The flush comes before the range check, so a value that does not fit still takes its reply
    // with it.
    if (flush) {
        hr = m_buffer->FlushRead();
        if (FAILED(hr))
            return ReadDone(call, hr);
    }
    // 300 read into a BYTE fails the check and is reported; a double target takes any value.
    const std::optional<T> converted = ConvertInRange<T>(x);
    if (!converted)
        return ReadDone(call, Reporter()->ReportIoError(RangeMessage<T>(x)));
    *value = *converted;
    // On success the result is the flush's status, or without flush the reader's, so
    // S_IO_MORE_DATA can reach the caller.
    return hr;
}

// Defines each number type's query, write and read entry points; the polled forms wrap the NoPoll
// forms, which forward to the templates.
#define QV_NUMBER_BODIES(Suffix, T, ...)                                                           \
    HRESULT CIoSession::QueryNumber(const CStringA& command, T* value, bool flush, int timeout) {  \
        return Polled(QueryNumberNoPoll(command, value, flush, timeout), flush);                   \
    }                                                                                              \
    HRESULT CIoSession::QueryNumberNoPoll(const CStringA& command, T* value, bool flush,           \
                                          int timeout) {                                           \
        HRESULT hr = WriteStringNoPoll(command, true, timeout);                                    \
        return FAILED(hr) ? hr : ReadNumberNoPoll(value, flush, timeout);                          \
    }                                                                                              \
    HRESULT CIoSession::WriteCommandNumber(const CStringA& command, T value, bool sendEnd,         \
                                           int timeout) {                                          \
        HRESULT hr = WriteStringNoPoll(command, false, timeout);                                   \
        return FAILED(hr) ? hr : WriteNumber(value, sendEnd, timeout);                             \
    }                                                                                              \
    HRESULT CIoSession::WriteNumber(T value, bool sendEnd, int timeout) {                          \
        return Polled(WriteNumberNoPoll(value, sendEnd, timeout), sendEnd);                        \
    }                                                                                              \
    HRESULT CIoSession::WriteCommandNumberNoPoll(const CStringA& command, T value, bool sendEnd,   \
                                                 int timeout) {                                    \
        HRESULT hr = WriteStringNoPoll(command, false, timeout);                                   \
        return FAILED(hr) ? hr : WriteNumberNoPoll(value, sendEnd, timeout);                       \
    }                                                                                              \
    HRESULT CIoSession::WriteNumberNoPoll(T value, bool sendEnd, int timeout) {                    \
        return WriteNumberT(value, sendEnd, timeout);                                              \
    }                                                                                              \
    HRESULT CIoSession::ReadNumber(T* value, bool flush, int timeout) {                            \
        return Polled(ReadNumberNoPoll(value, flush, timeout), flush);                             \
    }                                                                                              \
    HRESULT CIoSession::ReadNumberNoPoll(T* value, bool flush, int timeout) {                      \
        return ReadNumberT(value, flush, timeout);                                                 \
    }
QV_IO_TYPES_NUMBER(QV_NUMBER_BODIES, )
#undef QV_NUMBER_BODIES

// ---- list writes -----------------------------------------------------------------------------

template <class T>
HRESULT CIoSession::WriteListT(const T* values, int count, const CStringA& separator, bool sendEnd,
                               int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!values && count > 0)
        return Reporter()->ReportNullArray("pValues");
    // One time-out change for the whole list rather than two per element.
    CTimeoutGuard guard(this, timeout);
    char text[kNumberTextMax];
    // The separator goes only between elements: {1, 2, 3} with ", " writes "1, 2, 3". Everything
    // is buffered without END.
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        hr = m_buffer->Write(text, FormatNumber(values[i], text), nullptr, false);
        if (SUCCEEDED(hr) && i + 1 < count)
            hr = m_buffer->Write(separator.GetString(), separator.GetLength(), nullptr, false);
    }
    // Without sendEnd the list stays buffered, so more text can follow in the same message.
    if (SUCCEEDED(hr) && sendEnd)
        hr = m_buffer->FlushWrite(true);
    return hr;
}

HRESULT CIoSession::WriteListNoPoll(SAFEARRAY* values, const CStringA& separator, bool sendEnd,
                                    int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    hr = ValidateSafeArray(values, VT_NULL, Reporter());
    if (FAILED(hr))
        return hr;
    VARTYPE vt = VT_EMPTY;
    LONG upper = -1;
    void* data = nullptr;
    hr = SafeArrayGetVartype(values, &vt);
    if (SUCCEEDED(hr))
        hr = SafeArrayGetUBound(values, 1, &upper);
    if (FAILED(hr))
        return hr;
    hr = SafeArrayAccessData(values, &data);
    if (FAILED(hr))
        return hr;
    // The count is the upper bound plus one, counted from a lower bound of zero; an empty array
    // writes nothing.
    const int count = upper + 1;
    switch (vt) {
    case VT_UI1:
        hr = WriteListT(static_cast<const BYTE*>(data), count, separator, sendEnd, timeout);
        break;
    case VT_I2:
        hr = WriteListT(static_cast<const SHORT*>(data), count, separator, sendEnd, timeout);
        break;
    case VT_I4:
        hr = WriteListT(static_cast<const LONG*>(data), count, separator, sendEnd, timeout);
        break;
    case VT_R4:
        hr = WriteListT(static_cast<const float*>(data), count, separator, sendEnd, timeout);
        break;
    case VT_R8:
        hr = WriteListT(static_cast<const double*>(data), count, separator, sendEnd, timeout);
        break;
    default:
        hr = Reporter()->ReportInvalidValue("pszValues", "<Unknown Array Type>",
                                            "Unknown type of array passed to WriteList function.");
        break;
    }
    // The array is unlocked on every path once it was accessed; a write failure takes precedence.
    const HRESULT unlock = SafeArrayUnaccessData(values);
    return FAILED(hr) ? hr : unlock;
}

HRESULT CIoSession::WriteList(SAFEARRAY* values, const CStringA& separator, bool sendEnd,
                              int timeout) {
    return Polled(WriteListNoPoll(values, separator, sendEnd, timeout), sendEnd);
}
HRESULT CIoSession::WriteCommandList(const CStringA& command, SAFEARRAY* values,
                                     const CStringA& separator, bool sendEnd, int timeout) {
    // The command goes without END, so it and the list form one message.
    HRESULT hr = WriteStringNoPoll(command, false, timeout);
    return FAILED(hr) ? hr : WriteList(values, separator, sendEnd, timeout);
}
HRESULT CIoSession::WriteCommandListNoPoll(const CStringA& command, SAFEARRAY* values,
                                           const CStringA& separator, bool sendEnd, int timeout) {
    HRESULT hr = WriteStringNoPoll(command, false, timeout);
    return FAILED(hr) ? hr : WriteListNoPoll(values, separator, sendEnd, timeout);
}

// ---- list reads ------------------------------------------------------------------------------

namespace {

// Where the list readers put their elements: a caller's array of fixed capacity ...
template <class T>
class FixedSink {
public:
    FixedSink(T* values, int capacity) : m_values(values), m_capacity(capacity) {}
    // HasRoom stops the reader at the caller's capacity; the rest of the reply is flushed
    // afterwards.
    bool HasRoom(int index) const { return index < m_capacity; }
    [[nodiscard]] HRESULT Slot(int index, T** slot) {
        *slot = m_values + index;
        return S_OK;
    }

private:
    T* m_values;
    int m_capacity;
};

// ... or a SAFEARRAY that grows by one chunk whenever it is full.
template <class T>
class GrowingSink {
public:
    GrowingSink() = default;
    ~GrowingSink() {
        (void)Unlock(); // the array is destroyed next: its lock state no longer matters
        // This cleans up after a failed read. After Finish, m_psa is null and nothing is
        // destroyed.
        if (m_psa)
            (void)SafeArrayDestroy(m_psa);
    }
    [[nodiscard]] HRESULT Create() {
        // A BSTR array is zero-filled, so ReadStringList can free each slot's previous string.
        // Number arrays are not initialised. The first chunk is 512 BSTRs or 512 doubles.
        m_psa = std::is_same_v<T, BSTR>
                    ? SafeArrayCreateVector(SafeArrayElementType<T>::vt, 0, kChunkElements<T>)
                    : SafeArrayCreateVectorForOverwrite(SafeArrayElementType<T>::vt, 0,
                                                        kChunkElements<T>);
        if (!m_psa)
            return E_OUTOFMEMORY;
        m_size = kChunkElements<T>;
        return Lock();
    }
    bool HasRoom(int) const { return true; }
    [[nodiscard]] HRESULT Slot(int index, T** slot) {
        // Each Slot call adds at most one element, so one doubling is enough: 1024 shorts, then
        // 2048, then 4096.
        if (index >= m_size) {
            HRESULT hr = Resize(m_size * 2);
            if (FAILED(hr))
                return hr;
        }
        *slot = m_data + index;
        return S_OK;
    }
    // Trims to the elements read and hands the array over.
    [[nodiscard]] HRESULT Finish(int count, SAFEARRAY** out) {
        // The array is trimmed to the elements read; a count of zero gives an empty array.
        HRESULT hr = Resize(count);
        if (FAILED(hr))
            return hr;
        hr = Unlock();
        if (FAILED(hr))
            return hr;
        *out = std::exchange(m_psa, nullptr);
        return S_OK;
    }

private:
    // The array stays locked while the sink is filled, so m_data points into it.
    [[nodiscard]] HRESULT Lock() {
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(m_psa, &data);
        if (SUCCEEDED(hr))
            m_data = static_cast<T*>(data);
        return hr;
    }
    [[nodiscard]] HRESULT Unlock() {
        // A null m_data means the array is not locked, so it is never unlocked twice.
        if (!m_data)
            return S_OK;
        m_data = nullptr;
        return SafeArrayUnaccessData(m_psa);
    }
    [[nodiscard]] HRESULT Resize(int size) {
        // SafeArrayRedim needs the array unlocked; it is locked again even after a failure, so
        // m_data is valid for later slots or the destructor.
        HRESULT hr = Unlock();
        SAFEARRAYBOUND bound{static_cast<ULONG>(size), 0};
        if (SUCCEEDED(hr))
            hr = SafeArrayRedim(m_psa, &bound);
        if (SUCCEEDED(hr))
            m_size = size;
        const HRESULT relock = Lock();
        return FAILED(hr) ? hr : relock;
    }

    SAFEARRAY* m_psa = nullptr;
    T* m_data = nullptr;
    int m_size = 0;
};

} // namespace

template <class Sink>
HRESULT CIoSession::ReadNumberList(Sink& sink, const CStringA& separators, int timeout) {
    using T = typename Sink::Element;
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, true);
    const SeparatorSet separator(separators);
    HRESULT status = S_IO_MORE_DATA;
    int stored = 0;
    {
        CReplyReader in(m_buffer.get());
        // Reading goes on while there is room and the reply continues; S_IO_MORE_DATA means more
        // of the reply follows.
        while (sink.HasRoom(stored) && status == S_IO_MORE_DATA) {
            double x = 0;
            // ReadDecimalInPlace is tried first; when it returns false, ReadDecimal parses the
            // number instead and sets status.
            if (!in.ReadDecimalInPlace(kNumberWidth, &x, &status))
                status = CFormattedIo::ReadDecimal(in, kNumberWidth, &x);
            if (FAILED(status))
                break;
            // One value that does not fit its type fails the whole list; the values already stored
            // are not reported through read.
            const std::optional<T> converted = ConvertInRange<T>(x);
            if (!converted) {
                status = Reporter()->ReportIoError(RangeMessage<T>(x));
                break;
            }
            T* slot = nullptr;
            HRESULT hr = sink.Slot(stored, &slot);
            if (FAILED(hr)) {
                status = hr;
                break;
            }
            *slot = *converted;
            ++stored;
            // A number that ended the reply ends the list.
            if (status != S_IO_MORE_DATA)
                break;
            char c = 0;
            // Blanks that are not separators are skipped, so "1 , 2" with "," reads on to the
            // comma.
            do {
                status = in.Get(&c);
            } while (status == S_IO_MORE_DATA && IsSpaceC(c) && !separator.Has(c));
            // Any character that is not a separator ends the list, and it is not put back: "1,2;3"
            // with "," stores 1 and 2.
            if (FAILED(status) || !separator.Has(c))
                break;
        }
    }
    // E_UNEXPECTED means no number where one was expected; it is reported with an excerpt of the
    // reply.
    if (status == E_UNEXPECTED)
        status = ReportNotANumber(Reporter(), m_buffer.get());
    if (FAILED(status))
        return ReadDone(call, status);
    // The count is set only on success, so callers leave *read alone on failure.
    sink.count = stored;
    // The rest of the reply is flushed after every successful list, including what lies past a
    // full fixed array.
    return ReadDone(call, m_buffer->FlushRead());
}

template <class Sink>
HRESULT CIoSession::ReadStringList(Sink& sink, const CStringA& separators, int timeout) {
    CTimeoutGuard guard(this, timeout);
    CReadCall call(this, true);
    // With no separators, ReadField is given no stop characters.
    const char* stops = separators.IsEmpty() ? nullptr : separators.GetString();
    const SeparatorSet separator(separators);
    HRESULT status = S_IO_MORE_DATA;
    int stored = 0;
    {
        CReplyReader in(m_buffer.get());
        while (sink.HasRoom(stored) && status == S_IO_MORE_DATA) {
            CStringA field;
            char stop = 0;
            status = CFormattedIo::ReadField(in, -1, nullptr, stops, nullptr,
                                             CFormattedIo::FIELD_DROP_STOP, &field, &stop);
            if (FAILED(status))
                break;
            // Empty fields are skipped, so "A,,B" with "," gives two elements.
            if (!field.IsEmpty()) {
                // The read terminator is stripped only from the last element, which is either the
                // last of the reply or the last that fits: "B\n" with terminator "\n" becomes "B".
                const bool last = !sink.HasRoom(stored + 1) || status != S_IO_MORE_DATA;
                if (last && !m_readTerminator.IsEmpty() &&
                    field.view().ends_with(m_readTerminator.view()))
                    field = field.Left(field.GetLength() - m_readTerminator.GetLength());
                BSTR* slot = nullptr;
                HRESULT hr = sink.Slot(stored, &slot);
                if (SUCCEEDED(hr)) {
                    // The field is converted from UTF-8. The slot's previous string is freed, so
                    // each slot of a caller's array must hold a BSTR or null.
                    BSTR text = SysAllocStringUtf8(field.view());
                    if (!text) {
                        hr = E_OUTOFMEMORY;
                    } else {
                        SysFreeString(*slot);
                        *slot = text;
                    }
                }
                if (FAILED(hr)) {
                    status = hr;
                    break;
                }
                ++stored;
            }
            // A field that ended without a separator, at the end of the reply or at another stop,
            // ends the list.
            if (stop == 0 || !separator.Has(stop))
                break;
            if (IsSpaceC(stop) && status == S_IO_MORE_DATA) {
                // A blank separator may be padded with more blanks, and may stand next to
                // another separator ("A , B" with ", "); whatever comes next starts the next
                // element.
                char c = 0;
                do {
                    status = in.Get(&c);
                } while (status == S_IO_MORE_DATA && IsSpaceC(c));
                if (FAILED(status))
                    break;
                // A character that is not blank and not a separator is put back to start the next
                // field. status is reset because Get may have reported something other than more
                // data.
                if (!IsSpaceC(c) && !separator.Has(c)) {
                    HRESULT hr = in.Unget();
                    if (FAILED(hr)) {
                        status = hr;
                        break;
                    }
                    status = S_IO_MORE_DATA;
                }
            }
        }
    }
    if (FAILED(status))
        return ReadDone(call, status);
    sink.count = stored;
    return ReadDone(call, m_buffer->FlushRead());
}

namespace {
// Counted adds the element type and the stored count that the readers write on success.
template <class Base, class T>
struct Counted : Base {
    using Base::Base;
    using Element = T;
    int count = 0;
};
} // namespace

// Defines the query and polled read forms for each list element type, BSTR included.
#define QV_LIST_READ_BODIES(Suffix, T, ...)                                                        \
    HRESULT CIoSession::QueryList(const CStringA& command, T* values, int count, int* read,        \
                                  const CStringA& separators, int timeout) {                       \
        return Polled(QueryListNoPoll(command, values, count, read, separators, timeout));         \
    }                                                                                              \
    HRESULT CIoSession::QueryListNoPoll(const CStringA& command, T* values, int count, int* read,  \
                                        const CStringA& separators, int timeout) {                 \
        HRESULT hr = WriteStringNoPoll(command, true, timeout);                                    \
        return FAILED(hr) ? hr : ReadListNoPoll(values, count, read, separators, timeout);         \
    }                                                                                              \
    HRESULT CIoSession::ReadList(T* values, int count, int* read, const CStringA& separators,      \
                                 int timeout) {                                                    \
        return Polled(ReadListNoPoll(values, count, read, separators, timeout));                   \
    }
QV_IO_TYPES_LIST(QV_LIST_READ_BODIES, )
#undef QV_LIST_READ_BODIES

#define QV_LIST_WRITE_BODIES(Suffix, T, ...)                                                       \
    HRESULT CIoSession::WriteCommandList(const CStringA& command, const T* values, int count,      \
                                         const CStringA& separator, bool sendEnd, int timeout) {   \
        HRESULT hr = WriteStringNoPoll(command, false, timeout);                                   \
        return FAILED(hr) ? hr : WriteList(values, count, separator, sendEnd, timeout);            \
    }                                                                                              \
    HRESULT CIoSession::WriteList(const T* values, int count, const CStringA& separator,           \
                                  bool sendEnd, int timeout) {                                     \
        return Polled(WriteListNoPoll(values, count, separator, sendEnd, timeout), sendEnd);       \
    }                                                                                              \
    HRESULT CIoSession::WriteCommandListNoPoll(const CStringA& command, const T* values,           \
                                               int count, const CStringA& separator, bool sendEnd, \
                                               int timeout) {                                      \
        HRESULT hr = WriteStringNoPoll(command, false, timeout);                                   \
        return FAILED(hr) ? hr : WriteListNoPoll(values, count, separator, sendEnd, timeout);      \
    }
QV_IO_TYPES_NUMBER(QV_LIST_WRITE_BODIES, )
#undef QV_LIST_WRITE_BODIES

#define QV_LIST_TYPED_BODIES(Suffix, T, ...)                                                       \
    HRESULT CIoSession::WriteListNoPoll(const T* values, int count, const CStringA& separator,     \
                                        bool sendEnd, int timeout) {                               \
        return WriteListT(values, count, separator, sendEnd, timeout);                             \
    }                                                                                              \
    HRESULT CIoSession::ReadListNoPoll(T* values, int count, int* read,                            \
                                       const CStringA& separators, int timeout) {                  \
        HRESULT hr = CheckOpen();                                                                  \
        if (FAILED(hr))                                                                            \
            return hr;                                                                             \
        if (!values && count > 0)                                                                  \
            return Reporter()->ReportNullArray("pValues");                                         \
        Counted<FixedSink<T>, T> sink(values, count);                                              \
        hr = ReadNumberList(sink, separators, timeout);                                            \
        if (SUCCEEDED(hr) && read)                                                                 \
            *read = sink.count;                                                                    \
        return hr;                                                                                 \
    }
QV_IO_TYPES_NUMBER(QV_LIST_TYPED_BODIES, )
#undef QV_LIST_TYPED_BODIES

HRESULT CIoSession::ReadListNoPoll(BSTR* values, int count, int* read, const CStringA& separators,
                                   int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!values && count > 0)
        return Reporter()->ReportNullArray("pValues");
    // The caller's BSTR slots are filled in place; the slots that receive a string have their old
    // strings freed.
    Counted<FixedSink<BSTR>, BSTR> sink(values, count);
    hr = ReadStringList(sink, separators, timeout);
    if (SUCCEEDED(hr) && read)
        *read = sink.count;
    return hr;
}

namespace {
template <class T, class Reader>
[[nodiscard]] HRESULT ReadIntoSafeArray(IErrorReporter* reporter, SAFEARRAY** out, Reader&& read) {
    // The growing sink owns the array until Finish, so a failed read destroys it and leaves *out
    // untouched.
    Counted<GrowingSink<T>, T> sink;
    if (FAILED(sink.Create()))
        return reporter->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
    HRESULT hr = read(sink);
    if (FAILED(hr))
        return hr;
    // A successful Finish passes on the read's status, which is the result of the flush.
    const HRESULT finish = sink.Finish(sink.count, out);
    return FAILED(finish) ? finish : hr;
}
} // namespace

namespace {

// Reads a list's numbers into the scratch, then into a new array of their exact size.
template <class T>
class ScratchSink {
public:
    using Element = T;
    explicit ScratchSink(CListScratch& scratch) : m_scratch(scratch) {}
    ScratchSink(const ScratchSink&) = delete;
    ScratchSink& operator=(const ScratchSink&) = delete;
    bool HasRoom(int) const { return true; }
    [[nodiscard]] HRESULT Slot(int index, T** slot) {
        // The scratch must hold index + 1 elements. For a LONG list, index 0 needs 4 bytes, and
        // the scratch grows to at least 64 KiB, so Reserve is rarely called with effect.
        const std::size_t needed = (static_cast<std::size_t>(index) + 1) * sizeof(T);
        if (!m_scratch.Reserve(needed))
            return E_OUTOFMEMORY;
        *slot = static_cast<T*>(m_scratch.Data()) + index;
        return S_OK;
    }
    // The scratch is trimmed after every read, whether it succeeded or failed; a scratch over 4
    // MiB is freed.
    ~ScratchSink() { m_scratch.Trim(); }
    // The array is created at the exact count; a count of zero gives an empty array and nothing is
    // copied.
    [[nodiscard]] SAFEARRAY* Finish() const {
        SAFEARRAY* psa = SafeArrayCreateVectorForOverwrite(SafeArrayElementType<T>::vt, 0,
                                                           static_cast<ULONG>(count));
        if (psa && count > 0)
            std::memcpy(psa->pvData, m_scratch.Data(), static_cast<std::size_t>(count) * sizeof(T));
        return psa;
    }
    int count = 0;

private:
    CListScratch& m_scratch;
};

template <class T, class Read>
[[nodiscard]] HRESULT ReadNumbersIntoSafeArray(IErrorReporter* reporter, CListScratch& scratch,
                                               SAFEARRAY** out, Read&& read) {
    ScratchSink<T> sink(scratch);
    HRESULT hr = read(sink);
    if (FAILED(hr))
        return hr;
    // Only a read that succeeded is copied out; after a failure, *out stays null.
    SAFEARRAY* psa = sink.Finish();
    if (!psa)
        return reporter->ReportOutOfMemory("Could not allocate SAFEARRAY memory.");
    *out = psa;
    return hr;
}

} // namespace

HRESULT CIoSession::ReadListNoPoll(SAFEARRAY** values, int elementType, const CStringA& separators,
                                   int timeout) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr))
        return hr;
    if (!values)
        return Reporter()->ReportNullArray("ppsaData");
    // An array already in *values is destroyed first; if that fails, *values is left as it was.
    if (*values) {
        hr = SafeArrayDestroy(*values);
        if (FAILED(hr))
            return hr;
        *values = nullptr;
    }
    CStringA code;
    code.Format("%d", elementType);
    // One generic lambda serves every number type's scratch sink.
    auto numbers = [&](auto& sink) { return ReadNumberList(sink, separators, timeout); };
    switch (elementType) {
    case kElementByte:
        return ReadNumbersIntoSafeArray<BYTE>(Reporter(), m_listScratch, values, numbers);
    case kElementShort:
        return ReadNumbersIntoSafeArray<SHORT>(Reporter(), m_listScratch, values, numbers);
    case kElementLong:
        return ReadNumbersIntoSafeArray<LONG>(Reporter(), m_listScratch, values, numbers);
    case kElementFloat:
        return ReadNumbersIntoSafeArray<float>(Reporter(), m_listScratch, values, numbers);
    case kElementDouble:
        return ReadNumbersIntoSafeArray<double>(Reporter(), m_listScratch, values, numbers);
    // Strings go into a growing SAFEARRAY of BSTRs instead of the scratch.
    case kElementBstr:
        return ReadIntoSafeArray<BSTR>(Reporter(), values, [&](auto& sink) {
            return ReadStringList(sink, separators, timeout);
        });
    default:
        return Reporter()->ReportInvalidStringString("eType", code);
    }
}

HRESULT CIoSession::ReadList(SAFEARRAY** values, int elementType, const CStringA& separators,
                             int timeout) {
    return Polled(ReadListNoPoll(values, elementType, separators, timeout));
}
HRESULT CIoSession::QueryList(const CStringA& command, SAFEARRAY** values, int elementType,
                              const CStringA& separators, int timeout) {
    return Polled(QueryListNoPoll(command, values, elementType, separators, timeout));
}
HRESULT CIoSession::QueryListNoPoll(const CStringA& command, SAFEARRAY** values, int elementType,
                                    const CStringA& separators, int timeout) {
    // The command is sent with END before the reply is read.
    HRESULT hr = WriteStringNoPoll(command, true, timeout);
    return FAILED(hr) ? hr : ReadListNoPoll(values, elementType, separators, timeout);
}

} // namespace qv
