/*
 * Provides BSTR strings, VARIANT values and SAFEARRAYs on top of malloc and free. A BSTR points
 * just past a four-byte byte count, and an array descriptor sits just past a hidden header holding
 * its element type, so both are freed from a pointer stepped back by that prefix. Copies, clears
 * and element releases decide ownership from the type: BSTRs are duplicated, objects gain a
 * reference, arrays are copied deeply and BYREF values are borrowed. VariantClear calls
 * SafeArrayDestroy and array element copies call back into the VARIANT copier, so the two halves
 * depend on each other. Type changes go from a dereferenced source to a Number and then to the
 * target type.
 */
#include "platform/oleauto.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/unicode.h"

// ============================================================================================
// BSTR
// ============================================================================================

namespace {

// The byte count lives in the four bytes in front of the pointer handed out; BstrBytes and
// SysFreeString step back by this amount, so every BSTR given to them must come from
// AllocBstrBytes.
constexpr std::size_t kBstrPrefix = sizeof(uint32_t);

// Data is followed by zero bytes up to the next whole character plus one NUL character, so
// that odd byte lengths still end in a readable terminator.
BSTR AllocBstrBytes(const void* data, uint32_t cb) {
    // The byte count is rounded up to even before the terminator is added. Example: cb = 5 gives
    // rounded 6 and total 4 + 6 + 2 = 12; the memset below zeroes character bytes 5 to 7, so
    // character 3 is a NUL.
    std::size_t rounded = (static_cast<std::size_t>(cb) + 1) & ~std::size_t{1};
    std::size_t total = kBstrPrefix + rounded + sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block)
        return nullptr;
    std::memcpy(block, &cb, sizeof cb);
    unsigned char* chars = block + kBstrPrefix;
    // A null data pointer gives cb zero bytes, which is how SysAllocStringLen(nullptr, n) returns
    // a buffer for the caller to fill.
    if (data)
        std::memcpy(chars, data, cb);
    else
        std::memset(chars, 0, cb);
    std::memset(chars + cb, 0, total - kBstrPrefix - cb);
    return reinterpret_cast<BSTR>(chars);
}

// Caps the character count so that its byte count still fits in the 32-bit prefix.
constexpr UINT kMaxBstrChars = std::numeric_limits<uint32_t>::max() / sizeof(OLECHAR);

uint32_t BstrBytes(BSTR b) {
    uint32_t cb;
    std::memcpy(&cb, reinterpret_cast<const unsigned char*>(b) - kBstrPrefix, sizeof cb);
    return cb;
}

// Copies by the stored byte count, so embedded NULs and an odd byte length survive the copy.
BSTR CopyBstr(BSTR b) {
    return AllocBstrBytes(b, BstrBytes(b));
}

} // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    // The length stops at the first NUL; anything after it is not copied.
    std::size_t n = std::char_traits<char16_t>::length(psz);
    if (n > kMaxBstrChars)
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > kMaxBstrChars)
        return nullptr;
    return AllocBstrBytes(pch, cch * static_cast<uint32_t>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT cb) {
    return AllocBstrBytes(psz, cb);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* pch, UINT cch) {
    if (!pbstr)
        return FALSE;
    BSTR fresh;
    if (pch) {
        // The old string is freed only after the new one exists, so a pch inside it is read while
        // still valid and a failed allocation leaves *pbstr as it was.
        fresh = SysAllocStringLen(pch, cch); // pch may point into the old string
    } else {
        // Resize, keeping what fits of the old content.
        fresh = SysAllocStringLen(nullptr, cch);
        if (fresh && *pbstr)
            std::memcpy(fresh, *pbstr, std::min(cch, SysStringLen(*pbstr)) * sizeof(OLECHAR));
    }
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr)
        return FALSE;
    // A null source frees the old string and succeeds with *pbstr null.
    if (!psz) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    BSTR fresh = SysAllocString(psz);
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr)
        std::free(reinterpret_cast<unsigned char*>(bstr) - kBstrPrefix);
}

UINT SysStringLen(BSTR bstr) {
    // Characters are the byte count halved, so a string made with an odd byte count does not count
    // its last byte.
    return bstr ? BstrBytes(bstr) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr ? BstrBytes(bstr) : 0;
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
    // Measures the UTF-16 length first so the buffer is allocated once at its final size before
    // converting into it.
    std::size_t n = Utf16LengthOfUtf8(utf8.data(), utf8.size());
    if (n > kMaxBstrChars)
        return nullptr;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b)
        Utf8ToUtf16(utf8.data(), utf8.size(), b);
    return b;
}

std::string BstrToUtf8(BSTR bstr) {
    // Converts by the stored length rather than up to a NUL, so embedded NULs reach the result.
    return Utf16ToUtf8(bstr, SysStringLen(bstr));
}

// ============================================================================================
// Type tables
// ============================================================================================

namespace {

// Size of one value of a base type as stored in a VARIANT or a SAFEARRAY element; 0 for types
// that cannot be stored.
constexpr std::size_t ValueSize(VARTYPE base) {
    switch (base) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

constexpr bool IsArrayElementType(VARTYPE base) {
    return ValueSize(base) != 0;
}

// Types a VARIANT may hold directly.
constexpr bool IsScalarType(VARTYPE base) {
    // VT_VARIANT has a size but is accepted only as an array element or a BYREF target, never held
    // directly.
    return base == VT_EMPTY || base == VT_NULL || (base != VT_VARIANT && ValueSize(base) != 0);
}

constexpr bool IsValidVariantType(VARTYPE vt) {
    // Any bit outside the base type, VT_ARRAY and VT_BYREF makes the type invalid.
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    VARTYPE base = vt & VT_TYPEMASK;
    // VT_ARRAY is checked before VT_BYREF, so a reference to an array is valid whenever the
    // element type is.
    if (vt & VT_ARRAY)
        return IsArrayElementType(base);
    if (vt & VT_BYREF)
        return base == VT_VARIANT || (base != VT_EMPTY && base != VT_NULL && IsScalarType(base));
    return IsScalarType(base);
}

// Deep copy of a non-BYREF value into raw (uninitialised) storage; dst is VT_EMPTY on failure.
HRESULT CopyValue(VARIANT& dst, const VARIANT& src) {
    // The bitwise copy brings across the type, the reserved words and any plain value; only owned
    // resources are duplicated below.
    dst = src;
    // A BYREF copy shares the storage it points at; nothing is duplicated or referenced.
    if (src.vt & VT_BYREF)
        return S_OK;
    if (src.vt & VT_ARRAY) {
        HRESULT hr = SafeArrayCopy(src.parray, &dst.parray);
        // Resets dst so that a failed copy never leaves it sharing the source's array pointer.
        if (FAILED(hr))
            VariantInit(&dst);
        return hr;
    }
    switch (src.vt) {
    case VT_BSTR:
        if (src.bstrVal) {
            dst.bstrVal = CopyBstr(src.bstrVal);
            if (!dst.bstrVal) {
                VariantInit(&dst);
                return E_OUTOFMEMORY;
            }
        }
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // Objects are shared by adding a reference rather than copied.
        if (src.punkVal)
            src.punkVal->AddRef();
        break;
    default:
        break;
    }
    return S_OK;
}

// A non-owning view of the value a BYREF variant points at (src itself when not BYREF).
HRESULT Deref(const VARIANT& src, VARIANT& view) {
    if (!(src.vt & VT_BYREF)) {
        view = src;
        return S_OK;
    }
    if (!src.byref)
        return E_INVALIDARG;
    VARTYPE target = src.vt & ~VT_BYREF;
    if (target == VT_VARIANT) {
        const VARIANT& inner = *src.pvarVal;
        // One level only: a reference to a reference to a VARIANT is refused.
        if (!IsValidVariantType(inner.vt) || inner.vt == (VT_BYREF | VT_VARIANT))
            return E_INVALIDARG;
        return Deref(inner, view);
    }
    // The pointed-at value is copied by bytes into the union through llVal; view borrows any BSTR,
    // array or object pointer without owning it, so callers must copy it and never clear it.
    VariantInit(&view);
    view.vt = target;
    std::memcpy(&view.llVal, src.byref,
                (target & VT_ARRAY) ? sizeof(SAFEARRAY*) : ValueSize(target));
    return S_OK;
}

} // namespace

// ============================================================================================
// VARIANT
// ============================================================================================

void VariantInit(VARIANT* pvarg) {
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    // llVal spans the whole value area, so every pointer member reads null afterwards.
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANT* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    // A variant of unknown type is left untouched, since what it owns cannot be known.
    if (!IsValidVariantType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    // A BYREF variant does not own its target, so it is only reset.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr; // a locked array stays with the variant
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

namespace {

// Replaces *dest (cleared first) with value, which the caller owns until success.
HRESULT StoreResult(VARIANT* dest, VARIANT& value) {
    // If dest cannot be cleared it keeps its old content and value is released, so the new
    // resources are not leaked.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        (void)VariantClear(&value);
        return hr;
    }
    *dest = value;
    return S_OK;
}

} // namespace

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (!IsValidVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // Copying onto itself returns at once; clearing dest first would free the source's resources.
    if (pvargDest == pvargSrc)
        return S_OK;
    VARIANT copy;
    // The copy is made before dest is cleared, so a failed copy leaves dest unchanged.
    HRESULT hr = CopyValue(copy, *pvargSrc);
    if (FAILED(hr))
        return hr;
    return StoreResult(pvargDest, copy);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc) {
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    if (!IsValidVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    if (!(pvargSrc->vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    VARIANT view;
    // view only borrows; CopyValue then duplicates what the reference points at, so the
    // destination owns its own value.
    HRESULT hr = Deref(*pvargSrc, view);
    if (FAILED(hr))
        return hr;
    VARIANT copy;
    hr = CopyValue(copy, view);
    if (FAILED(hr))
        return hr;
    return StoreResult(pvarDest, copy);
}

// --------------------------------------------------------------------------------------------
// VariantChangeType: the source is reduced to one of a few number kinds, then written as the
// target type. Text goes through std::from_chars/std::to_chars, so the process locale never
// matters.
// --------------------------------------------------------------------------------------------

namespace {

// The common form between source and target: kind says which one of the three value fields is
// meaningful.
struct Number {
    enum Kind { Int, UInt, Real, Cy } kind = Int;
    int64_t i = 0;  // Int, and Cy (scaled by 10000)
    uint64_t u = 0; // UInt: values above INT64_MAX
    double d = 0;   // Real
};

// 2 to the 63rd, exact as a double; the exclusive upper bound for a 64-bit signed result.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr int64_t kCyScale = 10000;

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 because floor is -3,
// which is odd.
double RoundHalfEven(double x) {
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Integer division of a scaled value with the remainder rounded half to even.
int64_t DivRoundHalfEven(int64_t v, int64_t scale) {
    // Division truncates toward zero, and twice holds twice the remainder's magnitude. Example:
    // 25000 / 10000 gives q 2, twice 10000, q even so 2; -35000 gives q -3, twice 10000, q odd so
    // -4.
    int64_t q = v / scale, r = v % scale;
    int64_t twice = r < 0 ? -2 * r : 2 * r;
    if (twice > scale || (twice == scale && (q & 1)))
        q += v < 0 ? -1 : 1;
    return q;
}

bool IsSpace(char16_t c) {
    // The space character plus tab through carriage return, codes 9 to 13.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool EqualsNoCase(std::u16string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        // Only ASCII capitals are folded, so word must be given in lowercase ASCII.
        char16_t c = text[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char16_t>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[k]))
            return false;
    }
    return true;
}

std::u16string_view Trimmed(BSTR b) {
    // A null BSTR reads as empty, since SysStringLen gives 0 for it.
    std::u16string_view s(b ? b : u"", SysStringLen(b));
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Decimal text: an optional sign, digits with an optional fraction and exponent.
HRESULT ParseNumber(BSTR b, Number& out) {
    std::u16string_view s = Trimmed(b);
    // The limit keeps the copy inside buf; longer text is a type mismatch rather than a number.
    if (s.empty() || s.size() > 400)
        return DISP_E_TYPEMISMATCH;
    char buf[401];
    std::size_t n = 0;
    for (char16_t c : s) {
        // Non-ASCII characters are refused, so narrowing each one to char keeps its value.
        if (c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        buf[n++] = static_cast<char>(c);
    }
    const char* p = buf;
    const char* end = buf + n;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars would also take "inf", "nan" and a second sign; none of them is a number here.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.'))
        return DISP_E_TYPEMISMATCH;
    // from_chars takes a leading '-' but not '+', so the parse starts at the minus sign for
    // negatives and after any plus sign otherwise.
    const char* digits = negative ? p - 1 : p;

    int64_t iv;
    // Tried in order: int64, then uint64 for positives above INT64_MAX, then double. "12" is Int,
    // "18446744073709551615" is UInt, "1.5e3" is Real; the whole text must be consumed each time.
    auto ri = std::from_chars(digits, end, iv);
    if (ri.ec == std::errc{} && ri.ptr == end) {
        out = {Number::Int, iv, 0, 0};
        return S_OK;
    }
    if (!negative) {
        uint64_t uv;
        auto ru = std::from_chars(digits, end, uv);
        if (ru.ec == std::errc{} && ru.ptr == end) {
            out = {Number::UInt, 0, uv, 0};
            return S_OK;
        }
    }
    double dv;
    auto rd = std::from_chars(digits, end, dv);
    // Text left over, as in "1.2.3", means a mismatch even when a prefix parsed.
    if (rd.ptr != end)
        return DISP_E_TYPEMISMATCH;
    // Any result out of range, including one too small such as 1e-400, is reported as overflow.
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (rd.ec != std::errc{})
        return DISP_E_TYPEMISMATCH;
    out = {Number::Real, 0, 0, dv};
    return S_OK;
}

// Reads a numeric, boolean, currency, date or empty value (never BSTR, objects, errors).
Number ReadNumber(const VARIANT& v) {
    // Unsigned types up to 32 bits fit in int64 and read as Int; VT_BOOL reads its stored value,
    // -1 for VARIANT_TRUE; VT_DATE reads as its day count.
    switch (v.vt) {
    case VT_I1:
        return {Number::Int, static_cast<signed char>(v.cVal)};
    case VT_I2:
        return {Number::Int, v.iVal};
    case VT_BOOL:
        return {Number::Int, v.boolVal};
    case VT_I4:
        return {Number::Int, v.lVal};
    case VT_INT:
        return {Number::Int, v.intVal};
    case VT_I8:
        return {Number::Int, v.llVal};
    case VT_UI1:
        return {Number::Int, v.bVal};
    case VT_UI2:
        return {Number::Int, v.uiVal};
    case VT_UI4:
        return {Number::Int, v.ulVal};
    case VT_UINT:
        return {Number::Int, v.uintVal};
    case VT_UI8:
        // Only values above INT64_MAX become UInt, which keeps the rule that a UInt is never
        // representable as Int.
        if (v.ullVal > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return {Number::UInt, 0, v.ullVal};
        return {Number::Int, static_cast<int64_t>(v.ullVal)};
    case VT_R4:
        return {Number::Real, 0, 0, v.fltVal};
    case VT_R8:
    case VT_DATE:
        return {Number::Real, 0, 0, v.dblVal};
    case VT_CY:
        return {Number::Cy, v.cyVal.int64};
    default:
        return {}; // VT_EMPTY reads as 0
    }
}

template <class T>
HRESULT ToInteger(const Number& n, T& out) {
    switch (n.kind) {
    case Number::Int:
        // std::in_range compares across signedness without conversion, so -1 into an unsigned type
        // reports overflow.
        if (!std::in_range<T>(n.i))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.i);
        return S_OK;
    case Number::UInt:
        if (!std::in_range<T>(n.u))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.u);
        return S_OK;
    case Number::Cy: {
        // Currency is rounded half to even to whole units: 25000 (2.5) gives 2.
        int64_t q = DivRoundHalfEven(n.i, kCyScale);
        if (!std::in_range<T>(q))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(q);
        return S_OK;
    }
    case Number::Real:
        break;
    }
    if (std::isnan(n.d))
        return DISP_E_OVERFLOW;
    double r = RoundHalfEven(n.d);
    // Exact powers of two bound the range: [-2^digits, 2^digits) or [0, 2^digits).
    constexpr double limit =
        2.0 * static_cast<double>(uint64_t{1} << (std::numeric_limits<T>::digits - 1));
    constexpr double low = std::numeric_limits<T>::is_signed ? -limit : 0.0;
    if (!(r >= low && r < limit))
        return DISP_E_OVERFLOW;
    // r is already a whole number inside the range, so the cast through the 64-bit type is exact.
    if constexpr (std::numeric_limits<T>::is_signed)
        out = static_cast<T>(static_cast<int64_t>(r));
    else
        out = static_cast<T>(static_cast<uint64_t>(r));
    return S_OK;
}

double ToDouble(const Number& n) {
    switch (n.kind) {
    case Number::Int:
        return static_cast<double>(n.i);
    case Number::UInt:
        return static_cast<double>(n.u);
    case Number::Cy:
        // Example: 12345 gives 1.2345, as near as a double holds it.
        return static_cast<double>(n.i) / kCyScale;
    case Number::Real:
        break;
    }
    return n.d;
}

HRESULT ToCurrency(const Number& n, int64_t& out) {
    // maxUnits is 922337203685477; whole numbers beyond it in either direction overflow when
    // scaled by 10000.
    constexpr int64_t maxUnits = std::numeric_limits<int64_t>::max() / kCyScale;
    switch (n.kind) {
    case Number::Cy:
        out = n.i;
        return S_OK;
    case Number::Int:
        if (n.i > maxUnits || n.i < -maxUnits)
            return DISP_E_OVERFLOW;
        out = n.i * kCyScale;
        return S_OK;
    case Number::UInt:
        return DISP_E_OVERFLOW; // above INT64_MAX, far beyond the currency range
    case Number::Real:
        break;
    }
    // The value is scaled to ten-thousandths before rounding half to even, then bounded by the
    // int64 range.
    double r = RoundHalfEven(n.d * kCyScale);
    if (!(r >= -kTwoPow63 && r < kTwoPow63))
        return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(r);
    return S_OK;
}

BSTR AsciiToBstr(const char* s, std::size_t n) {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b)
        for (std::size_t k = 0; k < n; ++k)
            b[k] = static_cast<unsigned char>(s[k]);
    return b;
}

// Up to 15 significant digits for doubles, 7 for floats, exponent form as "1E+20".
std::size_t FormatReal(double d, int precision, char* buf, std::size_t size) {
    // -0.0 compares equal to 0, so the assignment turns it into +0.
    if (d == 0)
        d = 0; // no "-0"
    // General format drops trailing zeros as printf %g does: 0.1 gives "0.1", 1e20 gives "1e+20",
    // which the loop turns into "1E+20".
    auto r = std::to_chars(buf, buf + size, d, std::chars_format::general, precision);
    for (char* p = buf; p != r.ptr; ++p)
        if (*p == 'e')
            *p = 'E';
    return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t FormatCurrency(int64_t v, char* buf, std::size_t size) {
    // The magnitude is taken by unsigned negation, so INT64_MIN converts without overflow.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char* p = buf;
    if (v < 0)
        *p++ = '-';
    p = std::to_chars(p, buf + size, mag / kCyScale).ptr;
    unsigned frac = static_cast<unsigned>(mag % kCyScale);
    if (frac) {
        *p++ = '.';
        // Digits are written from thousandths down and stop once the rest is zero: 15000 gives
        // "1.5", 5 gives "0.0005".
        for (unsigned div = 1000; frac; div /= 10) {
            *p++ = static_cast<char>('0' + frac / div);
            frac %= div;
        }
    }
    return static_cast<std::size_t>(p - buf);
}

HRESULT ToBstr(const VARIANT& src, unsigned short flags, BSTR& out) {
    char buf[64];
    std::size_t n = 0;
    switch (src.vt) {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
            const char* word = src.boolVal ? "True" : "False";
            n = std::strlen(word);
            std::memcpy(buf, word, n);
        } else {
            // Without the word flags, true prints as "-1" and false as "0".
            n = std::to_chars(buf, buf + sizeof buf, src.boolVal ? -1 : 0).ptr - buf;
        }
        break;
    case VT_R4:
        n = FormatReal(src.fltVal, 7, buf, sizeof buf);
        break;
    case VT_R8:
        n = FormatReal(src.dblVal, 15, buf, sizeof buf);
        break;
    case VT_CY:
        n = FormatCurrency(src.cyVal.int64, buf, sizeof buf);
        break;
    case VT_DATE:
        return DISP_E_TYPEMISMATCH; // calendar text is not supported
    default: {
        // Only integer types reach here, since Convert refuses null, error and object sources
        // before calling; 64 bytes hold any of them.
        Number v = ReadNumber(src);
        auto r = v.kind == Number::UInt ? std::to_chars(buf, buf + sizeof buf, v.u)
                                        : std::to_chars(buf, buf + sizeof buf, v.i);
        n = r.ptr - buf;
    }
    }
    out = AsciiToBstr(buf, n);
    return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TextToBool(BSTR b, VARIANT_BOOL& out) {
    std::u16string_view s = Trimmed(b);
    // Words are matched case-insensitively after trimming; other text is read as a number, so "0"
    // is false and "2.5" or "-1" is true.
    if (EqualsNoCase(s, "true") || EqualsNoCase(s, "#true#")) {
        out = VARIANT_TRUE;
        return S_OK;
    }
    if (EqualsNoCase(s, "false") || EqualsNoCase(s, "#false#")) {
        out = VARIANT_FALSE;
        return S_OK;
    }
    Number n;
    HRESULT hr = ParseNumber(b, n);
    if (FAILED(hr))
        return hr;
    out =
        (n.kind == Number::Real ? n.d != 0 : (n.i != 0 || n.u != 0)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ConvertObject(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    if (vt != VT_UNKNOWN && vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH; // no default-property evaluation
    VariantInit(&out);
    out.vt = vt;
    // A null object converts to a null of the target type.
    if (!src.punkVal)
        return S_OK;
    void* p = nullptr;
    // QueryInterface hands back a new reference, which out then owns.
    HRESULT hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
    if (FAILED(hr)) {
        VariantInit(&out);
        return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    }
    out.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
}

// src is a valid non-BYREF value; out receives an owned result.
HRESULT Convert(const VARIANT& src, VARTYPE vt, unsigned short flags, VARIANT& out) {
    VariantInit(&out);
    // A same-type conversion is a deep copy, which is also the only way an array converts.
    if (src.vt == vt)
        return CopyValue(out, src);
    if ((src.vt | vt) & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    // Anything that is not an array converts to VT_EMPTY, leaving out empty.
    if (vt == VT_EMPTY)
        return S_OK;
    if (vt == VT_NULL) {
        if (src.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    }
    // Objects go to ConvertObject, which refuses any target other than an object type.
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH)
        return ConvertObject(src, vt, out);
    if (src.vt == VT_NULL || src.vt == VT_ERROR || vt == VT_ERROR || vt == VT_UNKNOWN ||
        vt == VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;

    if (vt == VT_BSTR) {
        BSTR b = nullptr;
        HRESULT hr = ToBstr(src, flags, b);
        if (SUCCEEDED(hr)) {
            out.vt = VT_BSTR;
            out.bstrVal = b;
        }
        return hr;
    }

    Number n;
    // Text is parsed into a Number; the true and false words are accepted only when the target is
    // VT_BOOL.
    if (src.vt == VT_BSTR) {
        if (vt == VT_BOOL) {
            HRESULT hr = TextToBool(src.bstrVal, out.boolVal);
            if (SUCCEEDED(hr))
                out.vt = VT_BOOL;
            return hr;
        }
        if (vt == VT_DATE)
            return DISP_E_TYPEMISMATCH; // calendar text is not supported
        HRESULT hr = ParseNumber(src.bstrVal, n);
        if (FAILED(hr))
            return hr;
    } else {
        n = ReadNumber(src);
    }

    HRESULT hr = S_OK;
    switch (vt) {
    case VT_I1: {
        // A fixed int8_t is converted into first because CHAR's signedness is not fixed.
        int8_t v = 0;
        hr = ToInteger(n, v);
        out.cVal = static_cast<CHAR>(v);
        break;
    }
    case VT_UI1:
        hr = ToInteger(n, out.bVal);
        break;
    case VT_I2:
        hr = ToInteger(n, out.iVal);
        break;
    case VT_UI2:
        hr = ToInteger(n, out.uiVal);
        break;
    case VT_I4:
        hr = ToInteger(n, out.lVal);
        break;
    case VT_UI4:
        hr = ToInteger(n, out.ulVal);
        break;
    case VT_INT:
        hr = ToInteger(n, out.intVal);
        break;
    case VT_UINT:
        hr = ToInteger(n, out.uintVal);
        break;
    case VT_I8:
        hr = ToInteger(n, out.llVal);
        break;
    case VT_UI8:
        hr = ToInteger(n, out.ullVal);
        break;
    case VT_R4: {
        double d = ToDouble(n);
        out.fltVal = static_cast<float>(d);
        // A finite double too large for float becomes infinity and is overflow, e.g. 1e39; an
        // infinite source stays infinite and succeeds.
        if (std::isinf(out.fltVal) && !std::isinf(d))
            hr = DISP_E_OVERFLOW;
        break;
    }
    case VT_R8:
        out.dblVal = ToDouble(n);
        break;
    case VT_DATE:
        // The automation date range: years 100 to 9999.
        out.date = ToDouble(n);
        if (!(out.date >= -657434.0 && out.date < 2958466.0))
            hr = DISP_E_OVERFLOW;
        break;
    case VT_BOOL:
        out.boolVal = (n.kind == Number::Real ? n.d != 0 : (n.i != 0 || n.u != 0)) ? VARIANT_TRUE
                                                                                   : VARIANT_FALSE;
        break;
    case VT_CY:
        hr = ToCurrency(n, out.cyVal.int64);
        break;
    default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
    // out is reset so a failed conversion leaves no partly written value.
    if (FAILED(hr)) {
        VariantInit(&out);
        return hr;
    }
    out.vt = vt;
    return S_OK;
}

} // namespace

HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID /*lcid*/,
                            unsigned short wFlags, VARTYPE vt) {
    // The locale argument is ignored, so every locale converts the same way.
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    if (!IsValidVariantType(pvarSrc->vt) || !IsValidVariantType(vt))
        return DISP_E_BADVARTYPE;
    // The result must be a value, not a reference.
    if (vt & VT_BYREF)
        return DISP_E_TYPEMISMATCH;
    VARIANT view;
    HRESULT hr = Deref(*pvarSrc, view);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    hr = Convert(view, vt, wFlags, result);
    if (FAILED(hr))
        return hr;
    // The result is built before dest is cleared, so dest may be the source itself.
    return StoreResult(pvargDest, result);
}

HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, unsigned short wFlags,
                          VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

// ============================================================================================
// SAFEARRAY
// ============================================================================================

namespace {

// The element type lives in a hidden header just before the descriptor; the header keeps the
// descriptor maximally aligned.
struct alignas(std::max_align_t) ArrayHeader {
    // Read only when the descriptor has FADF_HAVEVARTYPE; the alignment keeps the descriptor after
    // it maximally aligned.
    VARTYPE vt;
};

constexpr std::size_t kMaxArrayBytes = std::numeric_limits<ULONG>::max();
// With any of these flags the descriptor or data was not allocated here, so the destroy functions
// do not free that memory and Redim refuses to resize it.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Bounds are stored reversed: index 0 holds the last dimension the caller gave, and dimension 1
// sits at index cDims - 1.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return psa->rgsabound;
}
const SAFEARRAYBOUND* Bounds(const SAFEARRAY* psa) {
    return psa->rgsabound;
}

// Valid only for descriptors from AllocDescriptor, which reserves the header in front.
ArrayHeader* HeaderOf(SAFEARRAY* psa) {
    return reinterpret_cast<ArrayHeader*>(reinterpret_cast<unsigned char*>(psa) -
                                          sizeof(ArrayHeader));
}

USHORT FeaturesFor(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

enum class ElementKind { Plain, Bstr, Object, Variant };

// Ownership follows the feature flags, not the header's type.
ElementKind KindOf(const SAFEARRAY* psa) {
    if (psa->fFeatures & FADF_BSTR)
        return ElementKind::Bstr;
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH))
        return ElementKind::Object;
    if (psa->fFeatures & FADF_VARIANT)
        return ElementKind::Variant;
    return ElementKind::Plain;
}

// Element count of all dimensions except the ones skipped from the front of the stored
// bounds; false when it does not fit.
bool CountElements(const SAFEARRAY* psa, UINT skip, std::size_t& count) {
    // Example: counts 3 and 4 give 12; a zero count gives 0. Redim skips the first stored bound to
    // get the count of the other dimensions.
    std::size_t c = 1;
    for (UINT k = skip; k < psa->cDims; ++k)
        if (__builtin_mul_overflow(c, static_cast<std::size_t>(Bounds(psa)[k].cElements), &c))
            return false;
    count = c;
    return true;
}

// The product must fit both size_t and a ULONG.
bool ByteSize(std::size_t count, ULONG cbElements, std::size_t& bytes) {
    return !__builtin_mul_overflow(count, static_cast<std::size_t>(cbElements), &bytes) &&
           bytes <= kMaxArrayBytes;
}

void ReleaseElements(SAFEARRAY* psa, std::size_t first, std::size_t count) {
    if (!psa->pvData || count == 0)
        return;
    // first and count are element indexes, converted here to a byte offset.
    auto* base = static_cast<unsigned char*>(psa->pvData) + first * psa->cbElements;
    switch (KindOf(psa)) {
    case ElementKind::Bstr:
        for (std::size_t k = 0; k < count; ++k)
            SysFreeString(reinterpret_cast<BSTR*>(base)[k]);
        break;
    case ElementKind::Object:
        for (std::size_t k = 0; k < count; ++k)
            if (IUnknown* p = reinterpret_cast<IUnknown**>(base)[k])
                p->Release();
        break;
    case ElementKind::Variant:
        // An element that cannot be cleared (a locked array inside) is dropped as it is.
        for (std::size_t k = 0; k < count; ++k)
            (void)VariantClear(reinterpret_cast<VARIANT*>(base) + k);
        break;
    case ElementKind::Plain:
        return;
    }
    // The released slots are zeroed so a later release or copy sees null pointers and VT_EMPTY
    // rather than freed ones.
    std::memset(base, 0, count * psa->cbElements);
}

// Copies count elements into raw storage; on failure the elements copied so far stay in
// place for the caller to release (the rest must be zero for that).
HRESULT CopyElements(const SAFEARRAY* from, void* to, std::size_t count) {
    auto* src = static_cast<const unsigned char*>(from->pvData);
    switch (KindOf(from)) {
    case ElementKind::Plain:
        std::memcpy(to, src, count * from->cbElements);
        return S_OK;
    case ElementKind::Bstr:
        for (std::size_t k = 0; k < count; ++k) {
            BSTR b = reinterpret_cast<const BSTR*>(src)[k];
            // A null source stays null; only a failed copy of a non-null string stops the loop.
            if (!(static_cast<BSTR*>(to)[k] = b ? CopyBstr(b) : nullptr) && b)
                return E_OUTOFMEMORY;
        }
        return S_OK;
    case ElementKind::Object:
        for (std::size_t k = 0; k < count; ++k) {
            IUnknown* p = reinterpret_cast<IUnknown* const*>(src)[k];
            if (p)
                p->AddRef();
            static_cast<IUnknown**>(to)[k] = p;
        }
        return S_OK;
    case ElementKind::Variant:
        for (std::size_t k = 0; k < count; ++k) {
            const VARIANT& v = reinterpret_cast<const VARIANT*>(src)[k];
            // An element of invalid type stops the copy; earlier elements keep their copies.
            if (!IsValidVariantType(v.vt))
                return DISP_E_BADVARTYPE;
            HRESULT hr = CopyValue(static_cast<VARIANT*>(to)[k], v);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    return S_OK;
}

// Holds a lock on an array for the duration of an element access.
class ArrayLock {
public:
    // The lock is taken on construction and released by the destructor only if taking it
    // succeeded.
    explicit ArrayLock(SAFEARRAY* psa) : m_psa(psa), m_hr(SafeArrayLock(psa)) {}
    ~ArrayLock() {
        if (SUCCEEDED(m_hr))
            (void)SafeArrayUnlock(m_psa);
    }
    ArrayLock(const ArrayLock&) = delete;
    ArrayLock& operator=(const ArrayLock&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    SAFEARRAY* m_psa;
    HRESULT m_hr;
};

HRESULT AllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    // cDims must fit the descriptor's USHORT field, so 1 to 65535.
    if (cDims == 0 || cDims > std::numeric_limits<USHORT>::max())
        return E_INVALIDARG;
    std::size_t size =
        sizeof(ArrayHeader) + offsetof(SAFEARRAY, rgsabound) + cDims * sizeof(SAFEARRAYBOUND);
    // calloc zeroes the header type, features, lock count, data pointer and bounds.
    auto* block = static_cast<unsigned char*>(std::calloc(1, size));
    if (!block)
        return E_OUTOFMEMORY;
    // Callers get the descriptor, not the block; HeaderOf and free step back by the header size.
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(ArrayHeader));
    psa->cDims = static_cast<USHORT>(cDims);
    *ppsaOut = psa;
    return S_OK;
}

} // namespace

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    // No element type, size or features are set; the caller fills them.
    return AllocDescriptor(cDims, ppsaOut);
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    // *ppsaOut is nulled before vt is checked, so a refused type still leaves null.
    if (ppsaOut)
        *ppsaOut = nullptr;
    if (!IsArrayElementType(vt))
        return E_INVALIDARG;
    HRESULT hr = AllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* psa = *ppsaOut;
    HeaderOf(psa)->vt = vt;
    // The features tell the release and copy code which element kind the array owns.
    psa->fFeatures = FADF_HAVEVARTYPE | FeaturesFor(vt);
    psa->cbElements = static_cast<ULONG>(ValueSize(vt));
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    // Data is allocated only once; a descriptor that has data is refused.
    if (!psa || psa->pvData)
        return E_INVALIDARG;
    std::size_t count, bytes;
    // A count or byte size that does not fit is reported as out of memory.
    if (!CountElements(psa, 0, count) || !ByteSize(count, psa->cbElements, bytes))
        return E_OUTOFMEMORY;
    // Never null, so that an empty array still gives a data pointer.
    psa->pvData = std::calloc(bytes ? bytes : 1, 1);
    return psa->pvData ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // A locked descriptor is refused and left as it is; its data is never released here.
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    if (!(psa->fFeatures & kForeignData))
        std::free(HeaderOf(psa));
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    if (!rgsabound)
        return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa)))
        return nullptr;
    // Example: bounds {3,0} then {4,1} are stored as {4,1}, {3,0}; dimension 1 then reports lower
    // bound 0 and dimension 2 reports 1.
    for (UINT k = 0; k < cDims; ++k)
        Bounds(psa)[cDims - 1 - k] = rgsabound[k];
    // If data cannot be allocated, the descriptor is freed and null returned.
    if (FAILED(SafeArrayAllocData(psa))) {
        (void)SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

SAFEARRAY* SafeArrayCreateVectorForOverwrite(VARTYPE vt, LONG lLbound, ULONG cElements) {
    // The data is not zeroed, so owning element kinds are refused: their stale bytes would be
    // released later as pointers.
    if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT)
        return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, 1, &psa)))
        return nullptr;
    Bounds(psa)[0] = SAFEARRAYBOUND{cElements, lLbound};
    std::size_t bytes = 0;
    if (!ByteSize(cElements, psa->cbElements, bytes) ||
        !(psa->pvData = std::malloc(bytes ? bytes : 1))) {
        (void)SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // A locked array is refused with nothing released.
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    std::size_t count;
    if (psa->pvData && CountElements(psa, 0, count))
        ReleaseElements(psa, 0, count);
    // Elements of foreign data are still released, but the memory and pointer stay with their
    // owner.
    if (!(psa->fFeatures & kForeignData)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // Data first: a locked array fails here before its descriptor is touched.
    HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr))
        return hr;
    return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // atomic_ref on the plain field lets threads lock and unlock concurrently without losing
    // counts.
    std::atomic_ref<ULONG> locks(psa->cLocks);
    // fetch_add returns the count before the increment; a count already at 65535 is undone and
    // refused.
    if (locks.fetch_add(1) >= 0xFFFF) {
        locks.fetch_sub(1);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    // The compare-exchange loop never takes the count below zero; on failure it reloads n and
    // checks again.
    ULONG n = locks.load();
    do {
        if (n == 0)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Each successful access holds a lock, which must be given back with SafeArrayUnaccessData.
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    // Dimensions are numbered from 1 in the caller's order, the reverse of storage.
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - nDim];
    // An empty dimension reports lbound - 1; the sum is taken modulo 2^32.
    *plUbound = static_cast<LONG>(static_cast<uint32_t>(b.lLbound) + b.cElements - 1u);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    // Without FADF_HAVEVARTYPE the type is read from the kind flags in table order; a plain array
    // without it has no known type.
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        *pvt = HeaderOf(psa)->vt;
        return S_OK;
    }
    static constexpr struct {
        USHORT flag;
        VARTYPE vt;
    } kByFlag[] = {{FADF_BSTR, VT_BSTR},
                   {FADF_UNKNOWN, VT_UNKNOWN},
                   {FADF_DISPATCH, VT_DISPATCH},
                   {FADF_VARIANT, VT_VARIANT}};
    for (const auto& row : kByFlag)
        if (psa->fFeatures & row.flag) {
            *pvt = row.vt;
            return S_OK;
        }
    return E_INVALIDARG;
}

// Only stored bound 0 changes, the last dimension and the slowest-varying one in
// SafeArrayPtrOfIndex, so elements keep their offsets and the block only loses or gains its tail.
// Example: 3 by 4 with 4 cut to 2 gives others 3, old count 12, new 6; elements 6 to 11 are
// released.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew || psa->cDims == 0)
        return E_INVALIDARG;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // Foreign data and fixed-size arrays cannot be resized.
    if (psa->fFeatures & (kForeignData | FADF_FIXEDSIZE))
        return E_INVALIDARG;
    std::size_t others, oldCount, newCount, newBytes;
    if (!CountElements(psa, 1, others) ||
        __builtin_mul_overflow(others, std::size_t{Bounds(psa)[0].cElements}, &oldCount) ||
        __builtin_mul_overflow(others, std::size_t{psaboundNew->cElements}, &newCount) ||
        !ByteSize(newCount, psa->cbElements, newBytes))
        return E_OUTOFMEMORY;
    if (newCount < oldCount) {
        // Elements cut off are released before the block shrinks, so what they own is not lost.
        ReleaseElements(psa, newCount, oldCount - newCount);
        // A failed shrink keeps the larger block, which is still valid.
        if (void* p = std::realloc(psa->pvData, newBytes ? newBytes : 1))
            psa->pvData = p;
    } else if (newCount > oldCount || !psa->pvData) {
        void* p = std::realloc(psa->pvData, newBytes ? newBytes : 1);
        if (!p)
            return E_OUTOFMEMORY;
        psa->pvData = p;
        std::size_t oldBytes = oldCount * psa->cbElements;
        // The new tail is zeroed so owning elements start null.
        std::memset(static_cast<unsigned char*>(p) + oldBytes, 0, newBytes - oldBytes);
    }
    Bounds(psa)[0] = *psaboundNew;
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    // Does not lock: SafeArrayGetElement and SafeArrayPutElement hold a lock around this call.
    if (!psa->pvData)
        return E_INVALIDARG;
    std::size_t offset = 0, stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        // rgIndices[0] is dimension 1 and varies fastest. Example: dimension 1 {3,0}, dimension 2
        // {4,1}, indices {2,3}: 2 * 1 + 2 * 3 = element 8.
        const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - 1 - d];
        // The subtraction is done in 64 bits so LONG bounds cannot overflow it.
        int64_t rel = int64_t{rgIndices[d]} - b.lLbound;
        if (rel < 0 || rel >= int64_t{b.cElements})
            return DISP_E_BADINDEX;
        offset += static_cast<std::size_t>(rel) * stride;
        stride *= b.cElements;
    }
    *ppvData = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    ArrayLock lock(psa);
    if (FAILED(lock.Result()))
        return lock.Result();
    void* p;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
    if (FAILED(hr))
        return hr;
    // The copied descriptor points at the one element, so pv receives an owned copy: a new BSTR,
    // an added reference or a deep VARIANT copy.
    SAFEARRAY one = *psa; // CopyElements needs only the kind, size and data of one element
    one.pvData = p;
    return CopyElements(&one, pv, 1);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    ElementKind kind = KindOf(psa);
    // A null pv stores a null BSTR or object; plain and VARIANT elements need a source.
    if (!pv && (kind == ElementKind::Plain || kind == ElementKind::Variant))
        return E_INVALIDARG;
    ArrayLock lock(psa);
    if (FAILED(lock.Result()))
        return lock.Result();
    void* p;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
    if (FAILED(hr))
        return hr;
    switch (kind) {
    case ElementKind::Plain:
        std::memcpy(p, pv, psa->cbElements);
        return S_OK;
    case ElementKind::Bstr: {
        BSTR fresh = nullptr;
        // The copy is made before the old string is freed, so pv may be the element's own string.
        if (pv && !(fresh = CopyBstr(static_cast<BSTR>(pv))))
            return E_OUTOFMEMORY;
        SysFreeString(std::exchange(*static_cast<BSTR*>(p), fresh));
        return S_OK;
    }
    case ElementKind::Object: {
        auto* fresh = static_cast<IUnknown*>(pv);
        // The new reference is added before the old one is released, so storing the same object
        // again keeps it alive.
        if (fresh)
            fresh->AddRef();
        if (IUnknown* old = std::exchange(*static_cast<IUnknown**>(p), fresh))
            old->Release();
        return S_OK;
    }
    case ElementKind::Variant:
        // VariantCopy clears the old element before storing the copy.
        return VariantCopy(static_cast<VARIANT*>(p), static_cast<const VARIANT*>(pv));
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    // A null source succeeds with a null copy.
    if (!psa)
        return S_OK;
    SAFEARRAY* copy;
    HRESULT hr = AllocDescriptor(psa->cDims, &copy);
    if (FAILED(hr))
        return hr;
    HeaderOf(copy)->vt =
        (psa->fFeatures & FADF_HAVEVARTYPE) ? HeaderOf(psa)->vt : VARTYPE{VT_EMPTY};
    // The copy owns its descriptor and data, so foreign and fixed-size flags are dropped and it
    // can be freed and resized.
    copy->fFeatures = psa->fFeatures & ~(kForeignData | FADF_FIXEDSIZE);
    copy->cbElements = psa->cbElements;
    std::memcpy(Bounds(copy), Bounds(psa), psa->cDims * sizeof(SAFEARRAYBOUND));
    // A source without data gives a copy without data.
    if (psa->pvData) {
        std::size_t count = 0;
        hr = SafeArrayAllocData(copy);
        // AllocData zero-fills, so after a partial CopyElements failure the rest are null and
        // SafeArrayDestroy can release what was copied.
        if (SUCCEEDED(hr) && CountElements(psa, 0, count))
            hr = CopyElements(psa, copy->pvData, count);
        if (FAILED(hr)) {
            (void)SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}
