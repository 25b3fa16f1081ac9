// Helpers shared by the read engine's source files (not part of the engine's interface).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "fmtio/FormattedIo.h"
#include "fmtio/ReplyReader.h"

namespace qv::fmtio_read {

inline bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The next pointer argument; null without an argument list.
template <class T>
T* TakePointer(VaList* args) {
    if (!args)
        return nullptr;
    return va_arg(args->ap, T*);
}

// Stores a value through the next argument, a pointer to the target type.
template <class T>
[[nodiscard]] HRESULT StoreArgument(T value, VaList* args) {
    T* target = TakePointer<T>(args);
    if (!target)
        return E_INVALIDARG;
    *target = value;
    return S_OK;
}

// A reader's own copy of its directive; TakePrefix takes "*", the "#" arguments, the width and
// (when asked) the "{name}" out of it.
struct ScanDirective {
    explicit ScanDirective(const CStringA& directive) : text(directive) {}
    explicit ScanDirective(const DirectiveToken& token) : text(token.text, token.length) {}

    [[nodiscard]] HRESULT TakePrefix(VaList* args, CStringA* enumName = nullptr) {
        return CFormattedIo::ParsePrefix(text, args, &suppress, &width, &countPointer, enumName);
    }
    // The letter before the conversion letter (a size or quote letter), '\0' if there is none.
    char LetterBeforeLast() const {
        int len = text.GetLength();
        return len >= 2 ? text[len - 2] : '\0';
    }

    CStringA text;
    bool suppress = false;
    int width = -1;
    int* countPointer = nullptr; // the int* of the last "#", if any
};

// The field reader flags of a quote letter: "q" keeps quoted text together, "Q" also strips the
// quotation marks; 0 for any other letter.
inline unsigned QuoteFlags(char letter) noexcept {
    if (letter == 'Q')
        return CFormattedIo::FIELD_QUOTES | CFormattedIo::FIELD_STRIP_QUOTES;
    if (letter == 'q')
        return CFormattedIo::FIELD_QUOTES;
    return 0;
}

// The text of one number: short texts stay on the stack, long ones spill to the heap.
class NumberText {
public:
    void Push(char c) {
        if (m_size < kInline) {
            m_inline[m_size++] = c;
            return;
        }
        if (m_size == kInline)
            m_heap.assign(m_inline, kInline);
        m_heap.push_back(c);
        ++m_size;
    }
    std::size_t Size() const noexcept { return m_size; }
    const char* Data() const noexcept { return m_size <= kInline ? m_inline : m_heap.data(); }
    void Clear() noexcept {
        m_size = 0;
        m_heap.clear();
    }

private:
    static constexpr std::size_t kInline = 96;
    char m_inline[kInline];
    std::size_t m_size = 0;
    std::string m_heap;
};

// Conversions of collected number text (strtod / strtoll rules, "C" locale).
[[nodiscard]] HRESULT ConvertDouble(const char* text, std::size_t n, double* value, int radix);
[[nodiscard]] HRESULT ConvertFloat(const char* text, std::size_t n, float* value, int radix);
[[nodiscard]] HRESULT ConvertInteger(const char* text, std::size_t n, int64_t lo, int64_t hi,
                                     int64_t* value, int radix);

// Number readers on an element directive that has been parsed once: `form` is 0 for the decimal
// form or the letter of an "@" form; `radix` is that of the integer conversion letter.
struct NumberSpec {
    char form = 0;
    int radix = 10;
    int width = -1;
};
NumberSpec ParseNumberSpec(const CStringA& directive, int width);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, double* value);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, float* value);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, BYTE* value);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, short* value);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, int* value);
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, int64_t* value);

// The stop characters of a field as a set, built once per field list: a byte is a stop byte
// when `stopChars` holds it (NUL always stops), or when it is outside `setTest`.
struct StopSet {
    StopSet(const char* stopChars, const CFormattedIo::CharSetTest* setTest) noexcept {
        if (stopChars) {
            Add('\0');
            for (const char* p = stopChars; *p; ++p)
                Add(*p);
        } else if (setTest) {
            for (int u = 1; u < 256; ++u)
                if (!setTest->Contains(static_cast<char>(u)))
                    Add(static_cast<char>(u));
        }
    }
    bool Has(char c) const noexcept {
        const auto u = static_cast<unsigned char>(c);
        return (bits[u >> 6] >> (u & 63)) & 1u;
    }
    void Add(char c) noexcept {
        const auto u = static_cast<unsigned char>(c);
        bits[u >> 6] |= uint64_t{1} << (u & 63);
    }
    uint64_t bits[4] = {};
};

} // namespace qv::fmtio_read
