// CStringA: the driver's narrow string, with the operations and semantics of the ATL string
// class the driver is written against. Value semantics; may hold embedded NUL bytes (binary
// replies), which every operation keeps except those that take or give a C string.
#pragma once

#include <compare>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/cnumber.h"

// White space of the "C" locale, whatever locale the process runs in: the one test every reader
// and trimmer of instrument and option text uses.
constexpr bool IsSpaceC(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

class CStringA {
public:
    CStringA() noexcept = default;
    // A null pointer gives an empty string.
    CStringA(const char* s) : s_(s ? s : "") {}
    // len bytes, NULs included. A negative length throws _com_error(E_INVALIDARG).
    CStringA(const char* s, int len);
    explicit CStringA(std::string_view v) : s_(v) {}
    explicit CStringA(std::string&& s) noexcept : s_(std::move(s)) {}
    explicit CStringA(char ch, int repeat = 1) : s_(repeat > 0 ? std::size_t(repeat) : 0, ch) {}

    CStringA(const CStringA&) = default;
    CStringA(CStringA&&) noexcept = default;
    CStringA& operator=(const CStringA&) = default;
    CStringA& operator=(CStringA&&) noexcept = default;
    CStringA& operator=(const char* s) {
        s_.assign(s ? s : "");
        return *this;
    }

    int GetLength() const noexcept { return static_cast<int>(s_.size()); }
    bool IsEmpty() const noexcept { return s_.empty(); }
    void Empty() noexcept { s_.clear(); }
    const char* GetString() const noexcept { return s_.c_str(); }
    operator const char*() const noexcept { return s_.c_str(); }
    std::string_view view() const noexcept { return s_; }

    // Direct access to the characters. GetBuffer(n) makes room for at least n characters (the
    // content is then undefined until ReleaseBuffer); ReleaseBuffer(-1) takes the length up to
    // the first NUL, any other length is clamped to the buffer.
    char* GetBuffer();
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength);

    // Index 0 .. GetLength() (the terminating NUL) is valid for reading; anything else throws
    // _com_error(E_INVALIDARG), as does SetAt outside 0 .. GetLength() - 1.
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    // Any integer type, so that an unsigned index does not compete with the pointer conversion.
    template <std::integral I>
    char operator[](I index) const {
        return GetAt(ClampIndex(index));
    }

    CStringA& operator+=(const CStringA& s) {
        s_ += s.s_;
        return *this;
    }
    CStringA& operator+=(const char* s) {
        if (s)
            s_ += s;
        return *this;
    }
    CStringA& operator+=(char ch) {
        s_ += ch;
        return *this;
    }
    // Exactly len bytes, NULs included. A negative length throws _com_error(E_INVALIDARG).
    void Append(const char* s, int len);
    void Append(const CStringA& s) { s_ += s.s_; }
    void AppendChar(char ch) { s_ += ch; }

    friend CStringA operator+(CStringA a, const CStringA& b) { return std::move(a += b); }
    friend CStringA operator+(CStringA a, const char* b) { return std::move(a += b); }
    friend CStringA operator+(CStringA a, char b) { return std::move(a += b); }
    friend CStringA operator+(const char* a, const CStringA& b);
    friend CStringA operator+(char a, const CStringA& b);

    // Comparisons are byte-wise over the whole content (unsigned bytes, as strcmp); a null
    // const char* compares as an empty string.
    friend bool operator==(const CStringA& a, const CStringA& b) noexcept { return a.s_ == b.s_; }
    friend bool operator==(const CStringA& a, const char* b) noexcept { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CStringA& a, const CStringA& b) noexcept {
        return a.Compare(b) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CStringA& a, const char* b) noexcept {
        return a.Compare(b) <=> 0;
    }
    // -1, 0 or 1.
    int Compare(const CStringA& s) const noexcept;
    int Compare(const char* s) const noexcept;
    // The same with ASCII letters folded to lower case.
    int CompareNoCase(const CStringA& s) const noexcept;
    int CompareNoCase(const char* s) const noexcept;

    // Index of the first match at or after start, -1 when there is none or start is out of range.
    // An empty substring matches at start (0 .. GetLength()).
    int Find(char ch, int start = 0) const noexcept;
    int Find(const char* sub, int start = 0) const noexcept;
    int ReverseFind(char ch) const noexcept;
    int FindOneOf(const char* chars) const noexcept;

    // Out-of-range arguments are clamped: a negative start or count counts as 0, a count past
    // the end stops at the end.
    CStringA Mid(int first) const;
    CStringA Mid(int first, int count) const;
    CStringA Left(int count) const;
    CStringA Right(int count) const;
    // The leading run of characters in (or not in) chars.
    CStringA SpanIncluding(const char* chars) const;
    CStringA SpanExcluding(const char* chars) const;

    // Without an argument: white space as isspace() in the "C" locale.
    CStringA& Trim();
    CStringA& Trim(char ch);
    CStringA& Trim(const char* chars);
    CStringA& TrimLeft();
    CStringA& TrimLeft(char ch);
    CStringA& TrimLeft(const char* chars);
    CStringA& TrimRight();
    CStringA& TrimRight(char ch);
    CStringA& TrimRight(const char* chars);

    // ASCII only, whatever the process locale.
    CStringA& MakeUpper() noexcept;
    CStringA& MakeLower() noexcept;
    CStringA& MakeReverse() noexcept;

    // Return the number of replacements (or removals); replaced text is not scanned again.
    // Replacing a character by itself changes nothing and returns 0; an empty or null old
    // substring returns 0, a null new one removes the matches.
    int Replace(char oldCh, char newCh) noexcept;
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    // Return the new length. The index is clamped to 0 .. GetLength().
    int Insert(int index, char ch);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);

    // The next token after pos, skipping leading delimiters; pos moves past the token and its
    // delimiter. At the end it returns an empty string and sets pos to -1. With no delimiters
    // the rest of the string is one token.
    CStringA Tokenize(const char* delims, int& pos) const;

    // printf in the "C" locale; the format must be our own literal, never a caller's text.
    void Format(const char* fmt, ...) QV_PRINTF_FORMAT(2, 3);
    void AppendFormat(const char* fmt, ...) QV_PRINTF_FORMAT(2, 3);
    void FormatV(const char* fmt, va_list args) QV_PRINTF_FORMAT(2, 0);
    void AppendFormatV(const char* fmt, va_list args) QV_PRINTF_FORMAT(2, 0);

private:
    template <std::integral I>
    static int ClampIndex(I index) noexcept {
        // Anything outside int is out of range anyway; -1 makes GetAt reject it.
        if (std::cmp_less(index, 0) || std::cmp_greater(index, 0x7FFFFFFF))
            return -1;
        return static_cast<int>(index);
    }

    std::string s_;
};

// Containers move strings when they grow; that must not copy or throw.
static_assert(std::is_nothrow_move_constructible_v<CStringA> &&
              std::is_nothrow_move_assignable_v<CStringA>);

template <>
struct std::hash<CStringA> {
    std::size_t operator()(const CStringA& s) const noexcept {
        return std::hash<std::string_view>{}(s.view());
    }
};
