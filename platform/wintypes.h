// Basic Windows-style types, result codes and GUIDs used across the driver.
// Widths are fixed for the whole project: LONG is 32 bits, VARIANT_BOOL 16 bits,
// OLECHAR is a 16-bit code unit.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using CHAR = char;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using BOOL = int32_t;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;
using SCODE = int32_t;
using HRESULT = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;

#ifndef TRUE
// Defined only when no earlier header has defined TRUE; the guard tests TRUE alone, so FALSE is
// assumed to come with it.
#define TRUE 1
#define FALSE 0
#endif

// VARIANT_TRUE is -1, all 16 bits set, not 1, so a VARIANT_BOOL holding 1 is nonzero but does not
// compare equal to VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Result codes carry their real numeric values so that clients comparing against
// documented codes see what they expect.
constexpr HRESULT MakeHResult(uint32_t v) {
    // The cast turns the unsigned pattern into a signed 32-bit value, so a code with the top bit
    // set, such as 0x80004005, becomes negative and FAILED reports it as a failure.
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
// S_FALSE is nonnegative, so SUCCEEDED is true for it; code that needs exactly S_OK must compare
// against S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802Bu);

// A system error code in the Win32 facility (codes 1 to 0xFFFF; 0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
    // The code is masked to 16 bits and put in the Win32 facility with the failure bit. For
    // example, 5 gives 0x80070005, which is E_ACCESSDENIED. 0x10005 gives the same result, because
    // bits above the low 16 are dropped.
    return code == 0 ? S_OK : MakeHResult((code & 0xFFFFu) | 0x80070000u);
}

// Only the sign bit decides: every nonnegative value succeeds.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// The 13 bits above the code. For example, 0x80070057 gives 7, the facility that
// HRESULT_FROM_WIN32 produces.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) {
    return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu;
}
// The low 16 bits. For example, E_INVALIDARG gives 0x57.
constexpr uint32_t HRESULT_CODE(HRESULT hr) {
    return static_cast<uint32_t>(hr) & 0xFFFFu;
}

// Data1 to Data3 hold numbers in host order and Data4 holds the last eight bytes in text order;
// ParseGuid fills them that way.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    // Compares field by field rather than as raw memory, so the result ignores padding and stays
    // usable in constant expressions.
    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

// Value-initialised, so every field is zero.
inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

namespace platform::detail {
// Returns the value of a hex digit in either case, or -1 for any other character. The terminator
// also gives -1, so ParseGuid rejects the text there instead of reading on as if it were a digit.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace platform::detail

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces.
// Returns false on any malformed text. Usable in constant expressions.
constexpr bool ParseGuid(const char* text, std::size_t len, GUID* out) {
    using platform::detail::HexDigit;
    // A 38-character input must be the braced form. Stepping past the opening brace and setting
    // the length to 36 leaves the closing brace outside the checked range.
    if (len == 38) {
        if (text[0] != '{' || text[37] != '}')
            return false;
        ++text;
        len = 36;
    }
    if (len != 36)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint8_t bytes[16]{};
    int b = 0;
    // Hyphens are skipped wherever they occur; any other character is read with the next one as
    // the high and low nibble of one byte. For example, "3F" gives 3*16+15 = 63.
    for (std::size_t i = 0; i < 36;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    GUID g{};
    // Data1 is built big-endian from the text, so "01234567" becomes 0x01234567 on any host; Data2
    // and Data3 come from bytes 4-5 and 6-7 the same way.
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
              bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}

// Compile-time GUID from its registry text; a malformed literal fails to compile.
consteval GUID MakeGuid(const char* text) {
    // Counts characters up to the terminator, so the literal must be null-terminated.
    std::size_t len = 0;
    while (text[len])
        ++len;
    GUID g{};
    // The throw inside a consteval function is not a constant expression, so a malformed literal
    // stops compilation instead of throwing at run time.
    if (!ParseGuid(text, len, &g))
        throw "malformed GUID literal";
    return g;
}
