// The readers of many values in one directive: numeric arrays in text, IEEE 488.2 blocks, raw
// binary, and the string and enumeration lists; with the array-part parser they share.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "fmtio/ByteSwap.h"
#include "fmtio/FormattedIo.h"
#include "fmtio/ReadSupport.h"
#include "fmtio/ReplyReader.h"
#include "platform/oleauto.h"

namespace qv {

using namespace fmtio_read;

namespace {

// Maps each element type to its SAFEARRAY element type; any type not listed, double included, maps
// to VT_R8.
template <class T>
constexpr VARTYPE VarTypeOf() {
    if constexpr (std::is_same_v<T, BYTE>)
        return VT_UI1;
    else if constexpr (std::is_same_v<T, short>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, int>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, int64_t>)
        return VT_I8;
    else if constexpr (std::is_same_v<T, float>)
        return VT_R4;
    else
        return VT_R8;
}

// A new one-dimensional zero-based array holding the values.
template <class T>
[[nodiscard]] HRESULT MakeSafeArray(const T* values, std::size_t n, SAFEARRAY** out) {
    // The array creation takes a ULONG element count, so a larger count is refused as out of
    // memory rather than truncated.
    if (n > std::numeric_limits<ULONG>::max())
        return E_OUTOFMEMORY;
    SAFEARRAY* psa = SafeArrayCreateVectorForOverwrite(VarTypeOf<T>(), 0, static_cast<ULONG>(n));
    if (!psa)
        return E_OUTOFMEMORY;
    // An empty input creates an empty array and skips the copy, since data() of an empty vector
    // may be null.
    if (n)
        std::memcpy(psa->pvData, values, n * sizeof(T));
    *out = psa;
    return S_OK;
}

// Hands a new array to the caller's SAFEARRAY*, destroying the one it held.
[[nodiscard]] HRESULT ReplaceSafeArray(SAFEARRAY** target, SAFEARRAY* fresh) {
    // The old array is destroyed before the new one takes its place. If that fails, the new one is
    // destroyed instead and the caller keeps its old pointer, so the caller always ends up owning
    // exactly one array.
    if (*target) {
        HRESULT hr = SafeArrayDestroy(*target);
        if (FAILED(hr)) {
            SafeArrayDestroy(fresh);
            return hr;
        }
    }
    *target = fresh;
    return S_OK;
}

// A NUL never counts as a separator, so a character variable still holding its initial zero after
// a failed read ends the scan.
bool InSet(char c, const CStringA& set) {
    return c != '\0' && std::memchr(set.GetString(), c, set.GetLength()) != nullptr;
}

// The number in the first run of decimal digits of the directive, -1 without one; a count that
// does not fit in an int is refused.
[[nodiscard]] HRESULT FirstDigitRun(const CStringA& directive, int* count) {
    // Scans to the first digit and reads the run that starts there. For example, text containing
    // "12" gives 12; text with no digit gives -1 and S_OK.
    std::string_view d = directive.view();
    std::size_t i = 0;
    while (i < d.size() && !IsDigit(d[i]))
        ++i;
    *count = -1;
    if (i == d.size())
        return S_OK;
    int64_t value = 0;
    for (; i < d.size() && IsDigit(d[i]); ++i) {
        value = value * 10 + (d[i] - '0');
        // The value is checked after every digit, so the 64-bit accumulator cannot overflow;
        // "2147483648" is refused.
        if (value > std::numeric_limits<int>::max())
            return E_UNEXPECTED;
    }
    *count = static_cast<int>(value);
    return S_OK;
}

// An array directive with its prefix, array part and target argument taken out.
struct ArrayDirective : ScanDirective {
    using ScanDirective::ScanDirective;

    // Fills every field below from the directive and the argument list, and removes the parsed
    // parts from text; enumName receives the enumeration name for list reads.
    [[nodiscard]] HRESULT TakeArguments(VaList* args, CStringA* enumName = nullptr) {
        return CFormattedIo::ParseArrayArguments(&text, args, &suppress, &width, &count,
                                                 &countPointer, &callerArray, &target, &separators,
                                                 enumName);
    }

    // -1 when the directive gives no count.
    int count = -1;
    // When not suppressed, ParseArrayArguments sets exactly one of callerArray and target; when
    // suppressed, both stay null.
    void* callerArray = nullptr;  // without "$S"
    SAFEARRAY** target = nullptr; // with "$S"
    // The characters allowed between elements: those from a parenthesised list, or ',' alone.
    CStringA separators;
};

// ---- numeric arrays in text ----

template <class T>
[[nodiscard]] HRESULT ReadArray(CReplyReader& in, const CStringA& directive, VaList* args) {
    ArrayDirective d(directive);
    HRESULT hr = d.TakeArguments(args);
    if (FAILED(hr))
        return hr;
    // The number format comes from the directive text left after the prefix, separators, count and
    // "$S" are taken out.
    NumberSpec spec = ParseNumberSpec(d.text, d.width);
    T* array = static_cast<T*>(d.callerArray);
    std::vector<T> collected;

    // A count of -1 never equals n, which starts at 0 and only grows, so without a count the loop
    // runs until a separator is missing or the reply ends.
    HRESULT status = S_IO_MORE_DATA;
    int n = 0;
    while (status == S_IO_MORE_DATA && n != d.count) {
        T value{};
        status = ReadNumber(in, spec, &value);
        if (FAILED(status))
            break;
        // Suppressed values are still parsed and counted, so the reply is consumed the same way.
        if (!d.suppress) {
            if (d.target)
                collected.push_back(value);
            else
                array[n] = value;
        }
        ++n;
        // The number ended the reply, so there is no separator to look for.
        if (status != S_IO_MORE_DATA)
            break;
        char c = 0;
        // Whitespace after a number is skipped; the first other character must be one of the
        // separators, or the list ends.
        do {
            status = in.Get(&c);
        } while (status == S_IO_MORE_DATA && IsSpaceC(c));
        if (FAILED(status) || !InSet(c, d.separators))
            break;
    }
    // On failure or suppression, nothing is written to the caller's count or target.
    if (FAILED(status) || d.suppress)
        return status;
    // An empty result leaves the caller's SAFEARRAY as it was.
    if (d.target && !collected.empty()) {
        SAFEARRAY* fresh = nullptr;
        hr = MakeSafeArray(collected.data(), collected.size(), &fresh);
        if (SUCCEEDED(hr))
            hr = ReplaceSafeArray(d.target, fresh);
        if (FAILED(hr))
            return hr;
    }
    if (d.countPointer)
        *d.countPointer = n;
    return status;
}

// ---- binary payloads ----

// Where payload bytes go: a caller's array of fixed size, or a SAFEARRAY that grows as data
// arrives, so that a length announced by the instrument never becomes one large allocation
// before the data is there.
class PayloadSink {
public:
    // A virtual destructor, so a sink can be destroyed through the base pointer.
    virtual ~PayloadSink() = default;
    // Room for up to `want` more bytes; returns the pointer and sets *room (0: no room left).
    virtual char* Room(int64_t want, int64_t* room) = 0;
    // Records how many bytes the last read actually wrote at the pointer that Room returned; it
    // must follow that Room call.
    virtual void Commit(int64_t bytes) = 0;
};

// A sink of fixed capacity. Once it is full, Room reports 0 and ReadPayload sends the remaining
// bytes to its scratch buffer.
class ArraySink final : public PayloadSink {
public:
    ArraySink(char* data, int64_t capacity) : m_data(data), m_capacity(capacity) {}
    char* Room(int64_t want, int64_t* room) override {
        *room = std::min(want, m_capacity - m_used);
        return m_data + m_used;
    }
    void Commit(int64_t bytes) override { m_used += bytes; }
    // The bytes stored; callers divide by the element size to get whole elements.
    int64_t Used() const { return m_used; }

private:
    char* m_data;
    int64_t m_capacity;
    int64_t m_used = 0;
};

// Owns the SAFEARRAY until Finish hands it over; on an error path, the destructor destroys it.
template <class T>
class SafeArraySink final : public PayloadSink {
public:
    // `limit`: the most bytes kept (-1: no limit); `expected`: the bytes announced, if known.
    SafeArraySink(int64_t limit, int64_t expected) : m_limit(limit), m_expected(expected) {}
    ~SafeArraySink() override {
        if (m_psa)
            SafeArrayDestroy(m_psa);
    }
    // Set by a failed Grow. Room then returns null, and ReadPayload drops the rest of the payload
    // without reporting it, so callers must check this after reading.
    [[nodiscard]] HRESULT Error() const { return m_error; }

    // With a limit of 100 bytes and 96 used, a request for 65536 becomes 4. The array grows only
    // when it is full; otherwise the space left is offered, even if it is less than asked.
    char* Room(int64_t want, int64_t* room) override {
        *room = 0;
        if (m_limit >= 0)
            want = std::min(want, m_limit - m_used);
        if (want <= 0)
            return nullptr;
        if (m_used == m_capacity && !Grow(m_used + want))
            return nullptr;
        *room = std::min(want, m_capacity - m_used);
        return static_cast<char*>(m_psa->pvData) + m_used;
    }
    void Commit(int64_t bytes) override { m_used += bytes; }

    // Shrinks the array to the whole elements received and hands it over.
    [[nodiscard]] HRESULT Finish(bool swap, SAFEARRAY** out, int64_t* elements) {
        // Only whole elements count: 10 bytes received for an int target give 2 elements, and the
        // 2 trailing bytes are dropped by the resize.
        int64_t n = m_used / static_cast<int64_t>(sizeof(T));
        // When no data arrived, an array is still created, so the caller gets an array of zero
        // length rather than null.
        if (!m_psa && !Grow(1))
            return m_error;
        SAFEARRAYBOUND bound{static_cast<ULONG>(n), 0};
        HRESULT hr = SafeArrayRedim(m_psa, &bound);
        if (FAILED(hr))
            return hr;
        if (swap)
            SwapBytes(static_cast<T*>(m_psa->pvData), n);
        *out = m_psa;
        // Cleared so the destructor does not destroy the array now owned by the caller.
        m_psa = nullptr;
        *elements = n;
        return S_OK;
    }

private:
    // 16 MiB.
    static constexpr int64_t kFirstAllocation = int64_t{16} << 20;

    // Grows geometrically from a first allocation of at most kFirstAllocation bytes (less when
    // fewer are expected), so that memory follows the data that arrives, whatever a length the
    // reply announced; `needed` only asks for some room beyond what is used.
    bool Grow(int64_t needed) {
        // The first size is the announced length capped at 16 MiB, or 64 KiB when nothing is
        // announced; after that the capacity doubles. An announced length of 1 GB therefore starts
        // at 16 MiB, then grows to 32 MiB, and so on, only as bytes arrive.
        int64_t target = m_capacity
                             ? m_capacity * 2
                             : std::min(m_expected > 0 ? m_expected : 65536, kFirstAllocation);
        // needed adds at most m_used + 1 bytes, which guarantees room for one more byte without
        // letting a large request override the doubling.
        target = std::max(target, std::min(needed, m_used + 1));
        // The limit caps growth but never below m_used + 1; Finish relies on this to create an
        // array even when the limit is 0.
        if (m_limit >= 0)
            target = std::min(target, std::max(m_limit, m_used + 1));
        // Rounded up to whole elements: 10 bytes for double give 2 elements, a capacity of 16
        // bytes.
        int64_t elements = (target + static_cast<int64_t>(sizeof(T)) - 1) / sizeof(T);
        // Element counts above the LONG maximum are refused before any allocation is made.
        if (elements > std::numeric_limits<LONG>::max()) {
            m_error = E_OUTOFMEMORY;
            return false;
        }
        if (!m_psa) {
            m_psa =
                SafeArrayCreateVectorForOverwrite(VarTypeOf<T>(), 0, static_cast<ULONG>(elements));
            if (!m_psa) {
                m_error = E_OUTOFMEMORY;
                return false;
            }
        } else {
            SAFEARRAYBOUND bound{static_cast<ULONG>(elements), 0};
            HRESULT hr = SafeArrayRedim(m_psa, &bound);
            if (FAILED(hr)) {
                m_error = hr;
                return false;
            }
        }
        m_capacity = elements * static_cast<int64_t>(sizeof(T));
        return true;
    }

    SAFEARRAY* m_psa = nullptr;
    // -1 means no limit.
    int64_t m_limit;
    // The announced byte count; 0 or less means unknown.
    int64_t m_expected;
    int64_t m_capacity = 0;
    int64_t m_used = 0;
    HRESULT m_error = S_OK;
};

// Reads `total` bytes of payload (-1: up to the end of the reply) with raw reads; the sink
// takes what it has room for and the rest is dropped piece by piece. A definite payload that
// the reply cuts short is an error. *status holds the status before the call and receives that
// of the last read.
[[nodiscard]] HRESULT ReadPayload(IIoBuffer* buffer, int64_t total, bool definite,
                                  PayloadSink* sink, HRESULT* status, int64_t* bytesRead) {
    // Pieces of at most 1 GiB keep the room passed to ReadRaw within int range.
    constexpr int64_t kMaxPiece = int64_t{1} << 30;
    // Receives the bytes that no sink stores, 16 KiB at a time.
    char scratch[16384];
    int64_t done = 0;
    *bytesRead = 0;
    // The loop starts only if the caller's status still says more data; afterwards each read's own
    // status decides.
    while (*status == S_IO_MORE_DATA && (total < 0 || done < total)) {
        // A payload of unknown length is read in 64 KiB pieces until a short read.
        int64_t want = total < 0 ? int64_t{65536} : std::min(total - done, kMaxPiece);
        int64_t room = 0;
        // A null sink, as used for suppression, sends every byte to scratch.
        char* dst = sink ? sink->Room(want, &room) : nullptr;
        bool storing = dst && room > 0;
        if (!storing) {
            dst = scratch;
            room = std::min<int64_t>(want, sizeof scratch);
        }
        int got = 0;
        // A status other than S_IO_MORE_DATA from this read means the reply ended; it is passed
        // back through *status.
        HRESULT hr = buffer->ReadRaw(dst, static_cast<int>(room), &got, false);
        if (FAILED(hr))
            return hr;
        *status = hr;
        // Only bytes written into the sink's memory are committed; bytes read into scratch are
        // discarded.
        if (storing)
            sink->Commit(got);
        done += got;
        // A short read means the reply has no more bytes, even if total is not reached.
        if (got < room)
            break; // the reply ended
    }
    *bytesRead = done;
    // Only an announced block length must be met; a count-based total may come up short without
    // error.
    if (definite && done < total)
        return E_UNEXPECTED;
    return S_OK;
}

// The payload after the header (blocks) or at once (raw): length > 0 is the byte count the
// block announced, 0 an indefinite block, -1 raw binary.
template <class T>
[[nodiscard]] HRESULT ReadBinary(IIoBuffer* buffer, VaList* args, bool suppress, int count,
                                 int* countPointer, int64_t length, bool swap, bool toSafeArray,
                                 HRESULT status) {
    const int64_t size = sizeof(T);
    const bool definite = length > 0;
    // Bytes to read: the announced length, else the elements asked for, else up to END.
    int64_t total = definite ? length : count >= 0 ? count * size : -1;

    // When suppressed, nothing is stored, and the count reports the whole elements skipped; an
    // unbounded skip reports 0.
    if (suppress) {
        int64_t read = 0;
        if (total < 0) {
            // No length and no count: the rest of the reply goes.
            if (status == S_IO_MORE_DATA) {
                HRESULT hr = buffer->FlushRead();
                if (FAILED(hr))
                    return hr;
                // The flush's status becomes the status returned for the directive.
                status = hr;
            }
        } else {
            HRESULT hr = ReadPayload(buffer, total, definite, nullptr, &status, &read);
            if (FAILED(hr))
                return hr;
        }
        if (countPointer)
            *countPointer = static_cast<int>(read / size);
        return status;
    }

    if (!toSafeArray) {
        // A caller's array has no size of its own, so a count is required.
        if (count < 0)
            return E_UNEXPECTED;
        T* array = TakePointer<T>(args);
        if (!array)
            return E_INVALIDARG;
        // The capacity is count elements; announced bytes beyond it are read and dropped.
        ArraySink sink(reinterpret_cast<char*>(array), count * size);
        int64_t read = 0;
        HRESULT hr = ReadPayload(buffer, total, definite, &sink, &status, &read);
        if (FAILED(hr))
            return hr;
        // A partial trailing element is neither counted nor swapped.
        int64_t stored = sink.Used() / size;
        if (swap)
            SwapBytes(array, stored);
        if (countPointer)
            *countPointer = static_cast<int>(stored);
        return status;
    }

    SAFEARRAY** target = TakePointer<SAFEARRAY*>(args);
    if (!target)
        return E_INVALIDARG;
    // An indefinite block needs a count to say how much of it is wanted.
    if (length == 0 && count < 0)
        return E_INVALIDARG;
    // A count caps what is kept: a 1000-byte block read with a count of 10 shorts keeps 20 bytes.
    // Without a count, the block length or the raw total (-1: no limit) applies.
    int64_t limit = count > 0 ? count * size : definite ? length : total;
    SafeArraySink<T> sink(limit, total);
    int64_t read = 0;
    HRESULT hr = ReadPayload(buffer, total, definite, &sink, &status, &read);
    if (FAILED(hr))
        return hr;
    // A failed growth still lets the read finish, so its error is reported here.
    if (FAILED(sink.Error()))
        return sink.Error();
    SAFEARRAY* fresh = nullptr;
    int64_t elements = 0;
    hr = sink.Finish(swap, &fresh, &elements);
    if (SUCCEEDED(hr))
        hr = ReplaceSafeArray(target, fresh);
    if (FAILED(hr))
        return hr;
    if (countPointer)
        *countPointer = static_cast<int>(elements);
    return status;
}

// "#", one digit n, n length digits. Stops at the end of the reply instead of reading on.
[[nodiscard]] HRESULT ReadBlockHeader(IIoBuffer* buffer, int64_t* length, HRESULT* status) {
    char c = 0;
    HRESULT hr = buffer->ReadChar(&c);
    if (FAILED(hr))
        return hr;
    // The '#' must be followed by more of the reply.
    if (c != '#' || hr != S_IO_MORE_DATA)
        return E_UNEXPECTED;
    hr = buffer->ReadChar(&c);
    if (FAILED(hr))
        return hr;
    if (!IsDigit(c))
        return E_UNEXPECTED;
    // Digit 0 means an indefinite block: the length stays 0 and the status is the one after that
    // digit.
    int digits = c - '0';
    *length = 0;
    *status = hr;
    if (digits == 0)
        return S_OK;
    // A header announcing length digits needs the reply to continue.
    if (hr != S_IO_MORE_DATA)
        return E_UNEXPECTED;
    // Holds up to 9 length digits, the most that a single count digit can announce.
    char text[9];
    // The length digits before the last honour the read terminator: one among them cuts the
    // header short. The last is read raw, so that a terminator byte behind it stays unread: on
    // a stream the transport ends a read at the termination character also when that is the
    // block's first data byte.
    if (digits > 1) {
        int read = 0;
        hr = buffer->Read(text, digits - 1, &read, false);
        if (FAILED(hr))
            return hr;
        if (read < digits - 1 || hr != S_IO_MORE_DATA)
            return E_UNEXPECTED;
    }
    int last = 0;
    hr = buffer->ReadRaw(text + digits - 1, 1, &last, false);
    if (FAILED(hr))
        return hr;
    if (last < 1)
        return E_UNEXPECTED;
    int64_t value = 0;
    // Each length digit is checked, including the one read raw: "#3100" gives digits 3 and length
    // 100.
    for (int i = 0; i < digits; ++i) {
        if (!IsDigit(text[i]))
            return E_UNEXPECTED;
        value = value * 10 + (text[i] - '0');
    }
    *length = value;
    *status = hr;
    // A positive length must leave the reply open; "#10" (length 0) may end it.
    if (value > 0 && hr != S_IO_MORE_DATA)
        return E_UNEXPECTED; // the data the header announced is missing
    return S_OK;
}

enum class Framing { Block, Raw };

// A block ("#" header, then the payload it announces) or raw binary (the payload as it comes,
// byte-swapped unless "!ol" says it is little-endian).
template <class T>
[[nodiscard]] HRESULT ReadBinaryDirectiveOn(IIoBuffer* buffer, const DirectiveToken& token,
                                            VaList* args, Framing framing) {
    // Takes the prefix; the first digit run left in the text then gives the element count.
    ScanDirective d(token);
    HRESULT hr = d.TakePrefix(args);
    if (FAILED(hr))
        return hr;
    int count = -1;
    hr = FirstDigitRun(d.text, &count);
    if (FAILED(hr))
        return hr;
    int64_t length = -1;
    HRESULT status = S_IO_MORE_DATA;
    bool swap = false;
    if (framing == Framing::Block) {
        hr = ReadBlockHeader(buffer, &length, &status);
        if (FAILED(hr))
            return hr;
        // In a block, byte order follows the buffer's setting; single bytes are never swapped.
        swap = sizeof(T) > 1 && buffer->GetSwapBytes();
    } else {
        // Raw data is swapped unless the directive says "!ol".
        swap = sizeof(T) > 1 && d.text.Find("!ol") < 0;
    }
    return ReadBinary<T>(buffer, args, d.suppress, count, d.countPointer, length, swap,
                         d.text.Find("$S", 1) >= 0, status);
}

// The binary readers work on the buffer itself: its raw reads bypass the reply reader.
template <class T>
[[nodiscard]] HRESULT ReadBinaryDirective(CReplyReader& in, const DirectiveToken& token,
                                          VaList* args, Framing framing) {
    // Refresh runs whatever the outcome, because the buffer was read directly and the reply reader
    // did not take part in those reads.
    const HRESULT hr = ReadBinaryDirectiveOn<T>(in.Buffer(), token, args, framing);
    in.Refresh();
    return hr;
}

// ---- string and enumeration lists ----

enum class ListKind { Bstr, CString, Chars, VariantBool, Enum };

// Trims the six C whitespace characters from both ends and returns s, so calls can be chained.
CStringA& TrimWhite(CStringA& s) {
    return s.Trim(" \t\n\v\f\r");
}

template <ListKind kind>
[[nodiscard]] HRESULT ReadList(CReplyReader& in, IEnumFormatter* formatter,
                               const CStringA& directive, VaList* args, unsigned flags) {
    using F = CFormattedIo;
    ArrayDirective d(directive);
    CStringA name;
    HRESULT hr = d.TakeArguments(args, &name);
    if (FAILED(hr))
        return hr;
    // A list needs a width, "$B", "$C" or an enumeration name. This means the character-buffer
    // form always has the width that bounds each copy.
    if (d.width < 0 && d.text.Find("$B") < 0 && d.text.Find("$C") < 0 && name.IsEmpty())
        return E_UNEXPECTED;
    flags |= QuoteFlags(d.LetterBeforeLast());
    // A space among the separators also makes leading space inside a field skipped.
    if (d.separators.Find(' ') >= 0)
        flags |= F::FIELD_SKIP_LEADING_SPACE;
    // False when suppressed, so fields are read and counted but not converted or stored.
    const bool hasTarget = !d.suppress && (d.callerArray || d.target);

    std::vector<BSTR> bstrs;
    std::vector<short> shorts;
    std::vector<int> ints;
    // Frees the strings not yet handed to an array; entries already moved are null, and
    // SysFreeString does nothing on null.
    auto releaseBstrs = [&] {
        for (BSTR b : bstrs)
            SysFreeString(b);
        bstrs.clear();
    };

    HRESULT status = S_IO_MORE_DATA;
    int n = 0;
    while (n != d.count && status == S_IO_MORE_DATA) {
        CStringA element;
        char stop = 0;
        // The field ends at a separator or the width; stop receives the character that ended it,
        // which FIELD_DROP_STOP consumes.
        status = F::ReadField(in, d.width, nullptr, d.separators.GetString(), nullptr,
                              flags | F::FIELD_DROP_STOP, &element, &stop);
        if (SUCCEEDED(status)) {
            // n counts every field read, whether or not it is stored; index is its position in the
            // caller's array.
            int index = n++;
            if (hasTarget) {
                if (flags & F::FIELD_SKIP_LEADING_SPACE)
                    TrimWhite(element);
                // Strips only a matching pair of quotes at both ends: "'abc'" becomes "abc",
                // trimmed again, while "'abc\"" is kept as it is.
                if ((flags & F::FIELD_STRIP_QUOTES) && element.GetLength() >= 2) {
                    char first = element[0];
                    if ((first == '"' || first == '\'') &&
                        element[element.GetLength() - 1] == first) {
                        element = element.Mid(1, element.GetLength() - 2);
                        TrimWhite(element);
                    }
                }
                if constexpr (kind == ListKind::Bstr) {
                    BSTR b = SysAllocStringUtf8(element.view());
                    if (!b) {
                        status = E_OUTOFMEMORY;
                    } else if (d.target) {
                        bstrs.push_back(b);
                    } else {
                        // The caller's array takes ownership of each string as it is stored.
                        static_cast<BSTR*>(d.callerArray)[index] = b;
                    }
                } else if constexpr (kind == ListKind::CString || kind == ListKind::Chars) {
                    // The CStringA and char-buffer forms have no "$S" result and fail with it.
                    if (d.target) {
                        status = E_UNEXPECTED;
                    } else if constexpr (kind == ListKind::CString) {
                        static_cast<CStringA*>(d.callerArray)[index] = element;
                    } else {
                        // Each slot must hold width + 1 bytes: with width 4, "hello" is stored as
                        // "hell" plus the terminator.
                        char* slot = static_cast<char**>(d.callerArray)[index];
                        if (!slot) {
                            status = E_INVALIDARG;
                        } else {
                            int copy = std::min(element.GetLength(), d.width);
                            std::memcpy(slot, element.GetString(), copy);
                            slot[copy] = '\0';
                        }
                    }
                } else {
                    int value = 0;
                    // An element that the formatter cannot map ends the list with the formatter's
                    // error.
                    HRESULT conv = formatter->ParseEnum(name, element, &value);
                    if (FAILED(conv)) {
                        status = conv;
                    } else if constexpr (kind == ListKind::VariantBool) {
                        // VARIANT_BOOL values are kept as shorts, the element type of their
                        // SAFEARRAY.
                        if (d.target)
                            shorts.push_back(static_cast<short>(value));
                        else
                            static_cast<VARIANT_BOOL*>(d.callerArray)[index] =
                                static_cast<VARIANT_BOOL>(value);
                    } else {
                        if (d.target)
                            ints.push_back(value);
                        else
                            static_cast<int*>(d.callerArray)[index] = value;
                    }
                }
            }
        }
        // A field that did not end at a separator ends the list.
        if (stop == '\0' || !InSet(stop, d.separators))
            break;
        // After a whitespace stop, further whitespace is skipped, and the next character must be a
        // separator for the list to go on.
        if (IsSpaceC(stop) && status == S_IO_MORE_DATA) {
            char c = 0;
            do {
                status = in.Get(&c);
            } while (status == S_IO_MORE_DATA && IsSpaceC(c));
            if (SUCCEEDED(status) && !InSet(c, d.separators))
                break;
        }
    }
    // On failure, collected strings are freed; values already written to a caller's array stay
    // there.
    if (FAILED(status)) {
        releaseBstrs();
        return status;
    }
    // Only these kinds collect values for "$S"; the others fail earlier when a target is given.
    if (d.target && !d.suppress &&
        (kind == ListKind::Bstr || kind == ListKind::VariantBool || kind == ListKind::Enum)) {
        SAFEARRAY* fresh = nullptr;
        if constexpr (kind == ListKind::Bstr)
            hr = F::ListToSafeArray(bstrs, &fresh);
        else if constexpr (kind == ListKind::VariantBool)
            hr = F::ListToSafeArray(shorts, &fresh);
        else
            hr = F::ListToSafeArray(ints, &fresh);
        // Runs after the move, freeing only the strings left when ListToSafeArray failed.
        releaseBstrs();
        if (SUCCEEDED(hr))
            hr = ReplaceSafeArray(d.target, fresh);
        if (FAILED(hr))
            return hr;
    }
    if (d.countPointer)
        *d.countPointer = n;
    return status;
}

} // namespace

// "x(;s)5y" gives separators ";" plus a space, count 5, and leaves "xy". Without parentheses, the
// first comma is the separator.
HRESULT CFormattedIo::ParseArraySeparators(CStringA* directive, int* count, CStringA* separators) {
    if (!count || !directive || !separators)
        return E_POINTER;
    *count = -1;
    separators->Empty();
    int start;
    // The search starts at the second character.
    int open = directive->Find('(', 1);
    if (open >= 0) {
        int close = directive->Find(')', open);
        if (close < 0)
            return E_INVALIDARG;
        for (int i = open + 1; i < close; ++i) {
            switch (char c = (*directive)[i]) {
            case ',':
            case ';':
            case ':':
                separators->AppendChar(c);
                break;
            case 's':
                separators->AppendChar(' ');
                break;
            case 't':
                separators->AppendChar('\t');
                break;
            case 'r':
                separators->AppendChar('\r');
                break;
            case 'n':
                separators->AppendChar('\n');
                break;
            // Any other character in the list makes the directive invalid.
            default:
                return E_INVALIDARG;
            }
        }
        directive->Delete(open, close - open + 1);
        start = open;
    } else {
        int comma = directive->Find(',');
        if (comma < 0)
            return E_UNEXPECTED;
        separators->AppendChar(',');
        directive->Delete(comma);
        start = comma;
    }
    // The first digit run after the separators' position is the count, and it is removed from the
    // directive.
    std::string_view d = directive->view();
    std::size_t i = static_cast<std::size_t>(start);
    while (i < d.size() && !IsDigit(d[i]))
        ++i;
    if (i < d.size()) {
        std::size_t first = i;
        int64_t value = 0;
        for (; i < d.size() && IsDigit(d[i]); ++i) {
            value = value * 10 + (d[i] - '0');
            if (value > std::numeric_limits<int>::max())
                return E_UNEXPECTED;
        }
        *count = static_cast<int>(value);
        directive->Delete(static_cast<int>(first), static_cast<int>(i - first));
    }
    return S_OK;
}

// Fills suppress, width, count, separators and one of the two result pointers; enumName receives
// the enumeration name when given.
HRESULT CFormattedIo::ParseArrayArguments(CStringA* directive, VaList* args, bool* suppress,
                                          int* width, int* count, int** countPointer,
                                          void** callerArray, SAFEARRAY*** target,
                                          CStringA* separators, CStringA* enumName) {
    if (!callerArray || !target || !directive || !suppress || !width || !count || !countPointer)
        return E_POINTER;
    *callerArray = nullptr;
    *target = nullptr;
    HRESULT hr = ParsePrefix(*directive, args, suppress, width, countPointer, enumName);
    if (FAILED(hr))
        return hr;
    hr = ParseArraySeparators(directive, count, separators);
    // A suppressed directive takes no result pointer from the arguments.
    if (FAILED(hr) || *suppress)
        return hr;
    int dollarS = directive->Find("$S", 1);
    if (dollarS < 0) {
        // A caller's array cannot be bounded without a count.
        if (*count == -1)
            return E_UNEXPECTED;
        *callerArray = TakePointer<void>(args);
        if (!*callerArray)
            return E_INVALIDARG;
        return hr;
    }
    *target = TakePointer<SAFEARRAY*>(args);
    if (!*target)
        return E_INVALIDARG;
    // "$S" is removed so the later number or field parsing does not see it.
    directive->Delete(dollarS, 2);
    return hr;
}

HRESULT CFormattedIo::ListToSafeArray(std::vector<BSTR>& list, SAFEARRAY** out) {
    if (!out)
        return E_POINTER;
    // On failure the list is untouched, so the caller still frees its strings.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(list.size()));
    if (!psa)
        return E_OUTOFMEMORY;
    auto* slots = static_cast<BSTR*>(psa->pvData);
    // Ownership moves into the array; the nulled entries make a later free of the list harmless.
    for (std::size_t i = 0; i < list.size(); ++i) {
        slots[i] = list[i];
        list[i] = nullptr;
    }
    *out = psa;
    return S_OK;
}
HRESULT CFormattedIo::ListToSafeArray(const std::vector<short>& list, SAFEARRAY** out) {
    if (!out)
        return E_POINTER;
    return MakeSafeArray(list.data(), list.size(), out);
}
HRESULT CFormattedIo::ListToSafeArray(const std::vector<int>& list, SAFEARRAY** out) {
    if (!out)
        return E_POINTER;
    return MakeSafeArray(list.data(), list.size(), out);
}

// Letters after the first character choose the type, checked in this order: 'b' for bytes, 'h' for
// shorts, 'I' for 64-bit integers, otherwise int. If both 'b' and 'h' appear, bytes win.
HRESULT CFormattedIo::ScanIntegerArray(CReplyReader& in, const DirectiveToken& token,
                                       VaList* args) {
    CStringA d(token.text, token.length);
    std::string_view rest = d.view().substr(1);
    if (rest.find('b') != std::string_view::npos)
        return ReadArray<BYTE>(in, d, args);
    if (rest.find('h') != std::string_view::npos)
        return ReadArray<short>(in, d, args);
    if (rest.find('I') != std::string_view::npos)
        return ReadArray<int64_t>(in, d, args);
    return ReadArray<int>(in, d, args);
}

// 'l' or 'L' selects double, otherwise float.
HRESULT CFormattedIo::ScanRealArray(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    CStringA d(token.text, token.length);
    std::string_view rest = d.view().substr(1);
    if (rest.find_first_of("lL") != std::string_view::npos)
        return ReadArray<double>(in, d, args);
    return ReadArray<float>(in, d, args);
}

// The size letter is the second-to-last character of the directive; any other letter reads bytes.
HRESULT CFormattedIo::ScanBlock(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    char size = token.length >= 2 ? token.text[token.length - 2] : '\0';
    switch (size) {
    case 'h':
        return ReadBinaryDirective<short>(in, token, args, Framing::Block);
    case 'l':
        return ReadBinaryDirective<int>(in, token, args, Framing::Block);
    case 'I':
        return ReadBinaryDirective<int64_t>(in, token, args, Framing::Block);
    case 'z':
        return ReadBinaryDirective<float>(in, token, args, Framing::Block);
    case 'Z':
        return ReadBinaryDirective<double>(in, token, args, Framing::Block);
    default:
        return ReadBinaryDirective<BYTE>(in, token, args, Framing::Block);
    }
}

HRESULT CFormattedIo::ScanRawBinary(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    int len = token.length;
    char size = len >= 2 ? token.text[len - 2] : '\0';
    char before = len >= 3 ? token.text[len - 3] : '\0';
    switch (size) {
    case 'h':
        return ReadBinaryDirective<short>(in, token, args, Framing::Raw);
    case 'l':
        // An 'l' preceded by 'o' belongs to "!ol" and is not a size letter, so the data is read as
        // bytes.
        return before == 'o' ? ReadBinaryDirective<BYTE>(in, token, args, Framing::Raw)
                             : ReadBinaryDirective<int>(in, token, args, Framing::Raw);
    case 'I':
        return ReadBinaryDirective<int64_t>(in, token, args, Framing::Raw);
    default:
        return ReadBinaryDirective<BYTE>(in, token, args, Framing::Raw);
    }
}

HRESULT CFormattedIo::ScanStringList(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    CStringA d(token.text, token.length);
    // "$B" selects BSTRs, "$C" CStringA elements, otherwise fixed character buffers.
    if (d.Find("$B", 1) >= 0)
        return ReadList<ListKind::Bstr>(in, nullptr, d, args, 0);
    if (d.Find("$C", 1) >= 0)
        return ReadList<ListKind::CString>(in, nullptr, d, args, 0);
    return ReadList<ListKind::Chars>(in, nullptr, d, args, 0);
}

HRESULT CFormattedIo::ScanEnumStringList(CReplyReader& in, IEnumFormatter* formatter,
                                         const DirectiveToken& token, VaList* args) {
    // Enumeration lists need a formatter to convert each element.
    if (!formatter)
        return E_INVALIDARG;
    CStringA d(token.text, token.length);
    // The name is parsed on a copy, so d keeps it for ReadList to take again.
    CStringA probe(d), name;
    HRESULT hr = ParseEnumName(probe, &name);
    if (FAILED(hr))
        return hr;
    unsigned flags = FIELD_SKIP_LEADING_SPACE | FIELD_TERMINATE | FIELD_STRIP_QUOTES;
    // The name is compared without case; VARIANT_BOOL values go to a short array, all other
    // enumerations to int.
    if (name.CompareNoCase("VARIANT_BOOL") == 0)
        return ReadList<ListKind::VariantBool>(in, formatter, d, args, flags);
    return ReadList<ListKind::Enum>(in, formatter, d, args, flags);
}

} // namespace qv
