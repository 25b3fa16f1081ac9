// UTF-8 <-> UTF-16 conversions for every string that crosses the API (OLECHAR is char16_t).
// Invalid UTF-8 widens to U+FFFD (one per maximal ill-formed subsequence); an unpaired
// surrogate narrows to '?', the layer's rule for characters that cannot be mapped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Buffer forms: `out` must hold the exact length below, which never exceeds `n` code units
// (UTF-8 -> UTF-16) or 3 * `n` bytes (UTF-16 -> UTF-8). They return the number of units
// written and write no terminator.
std::size_t Utf8ToUtf16(const char* s, std::size_t n, char16_t* out) noexcept;
std::size_t Utf16ToUtf8(const char16_t* s, std::size_t n, char* out) noexcept;

// Exact output lengths, for callers that allocate once (a BSTR, for instance).
std::size_t Utf16LengthOfUtf8(const char* s, std::size_t n) noexcept;
std::size_t Utf8LengthOfUtf16(const char16_t* s, std::size_t n) noexcept;

std::u16string Utf8ToUtf16(const char* s, std::size_t n);
std::string Utf16ToUtf8(const char16_t* s, std::size_t n);

inline std::u16string Utf8ToUtf16(std::string_view s) {
    return Utf8ToUtf16(s.data(), s.size());
}
inline std::string Utf16ToUtf8(std::u16string_view s) {
    return Utf16ToUtf8(s.data(), s.size());
}
