// Number text of the write engine: printf-equivalent formatting of integers and reals (exponents
// with at least three digits) and the IEEE 488.2 @-forms.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fmtio/WriteFields.h"

namespace qv::fmtwrite {

namespace {

// Appends n copies of c; an n of zero appends nothing.
void AppendFill(std::string& out, char c, std::size_t n) {
    out.append(n, c);
}

// sign + body in the field of spec; zeroFill puts '0' characters between sign and body.
void AppendPadded(std::string& out, const PrintfSpec& spec, std::string_view sign,
                  std::string_view body, bool zeroFill) {
    // The width only ever adds characters; a sign and body longer than the width are never cut.
    // Example: width 8, sign "-" and body "42" give len 3 and pad 5.
    std::size_t len = sign.size() + body.size();
    std::size_t pad = spec.width > 0 && std::size_t(spec.width) > len ? spec.width - len : 0;
    // With that pad, the minus flag gives "-42     ", zero fill gives "-0000042" and the default
    // gives "     -42". The minus flag is checked before zero fill, so it wins.
    if (pad == 0) {
        out.append(sign);
        out.append(body);
    } else if (spec.minus) {
        out.append(sign);
        out.append(body);
        AppendFill(out, ' ', pad);
    } else if (zeroFill) {
        out.append(sign);
        AppendFill(out, '0', pad);
        out.append(body);
    } else {
        AppendFill(out, ' ', pad);
        out.append(sign);
        out.append(body);
    }
}

// The digits of an integer with the printf precision (minimum number of digits; precision 0
// and value 0 give no digits).
void AppendIntegerBody(std::string& out, const PrintfSpec& spec, std::string_view sign,
                       uint64_t magnitude, int base, bool upper) {
    std::array<char, 64> buf;
    std::size_t n = 0;
    if (!(spec.precision == 0 && magnitude == 0)) {
        // to_chars writes lowercase letters in base 16; the loop below raises them for 'X'.
        auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, base);
        (void)ec; // 64 characters hold any 64-bit value in base 8 or above
        n = std::size_t(p - buf.data());
        if (upper)
            for (std::size_t i = 0; i < n; ++i)
                if (buf[i] >= 'a' && buf[i] <= 'f')
                    buf[i] = char(buf[i] - 'a' + 'A');
    }
    std::string_view digits(buf.data(), n);
    // A precision pads with zeros up to that many digits: precision 5 and 42 give "00042". The
    // zero flag is then ignored, and any width is filled with spaces.
    if (spec.precision > 0 && std::size_t(spec.precision) > n) {
        std::string body(std::size_t(spec.precision) - n, '0');
        body.append(digits);
        AppendPadded(out, spec, sign, body, false);
        return;
    }
    // Zero fill needs the zero flag, no minus flag and no precision given (a negative precision).
    AppendPadded(out, spec, sign, digits, spec.zero && !spec.minus && spec.precision < 0);
}

// Minus wins over plus, and plus wins over space. A nonnegative value with none of these flags
// gets no sign.
std::string_view SignOf(const PrintfSpec& spec, bool negative) {
    if (negative)
        return "-";
    if (spec.plus)
        return "+";
    if (spec.space)
        return " ";
    return {};
}

// At least three exponent digits, as the instrument-side convention wants ("1e-009").
std::size_t WidenExponent(char* text, std::size_t n, std::size_t capacity) {
    // Finds the first 'e' or 'E'. If there is none, or nothing follows it, the text stays as it
    // is.
    char* e = std::find_if(text, text + n, [](char c) { return c == 'e' || c == 'E'; });
    if (e == text + n || e + 1 >= text + n)
        return n;
    char* digits = e + 2; // after the exponent sign, which to_chars always writes
    std::size_t count = std::size_t(text + n - digits);
    // An exponent of three or more digits, or a buffer without room, leaves the text unchanged.
    // Example: "1e-09" (n 5) has count 2, so add is 1; the two digits move right one place and a
    // '0' fills the gap, giving "1e-009" with n 6.
    if (count >= 3 || n + (3 - count) > capacity)
        return n;
    std::size_t add = 3 - count;
    std::memmove(digits + add, digits, count);
    std::fill(digits, digits + add, '0');
    return n + add;
}

} // namespace

void AppendSigned(std::string& out, const PrintfSpec& spec, int64_t value) {
    bool negative = value < 0;
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 9223372036854775808
    // does not fit in int64_t.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    AppendIntegerBody(out, spec, SignOf(spec, negative), magnitude, 10, false);
}

void AppendUnsigned(std::string& out, const PrintfSpec& spec, uint64_t value, char conv) {
    // 'o' is octal, 'x' and 'X' are hex, and any other conversion is decimal. Unsigned values
    // never get a sign, so the plus and space flags do nothing here.
    int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    AppendIntegerBody(out, spec, {}, value, base, conv == 'X');
}

void AppendReal(std::string& out, const PrintfSpec& spec, double value, char conv) {
    bool upper = conv == 'E' || conv == 'G';
    // Uses signbit rather than value < 0, so -0.0 prints as "-0.000000" and a NaN with its sign
    // bit set keeps the minus.
    bool negative = std::signbit(value);
    std::string_view sign = SignOf(spec, negative);
    if (!std::isfinite(value)) {
        std::string_view body =
            std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        AppendPadded(out, spec, sign, body, false);
        return;
    }
    // 'g', 'G' and any conversion other than 'f', 'e' and 'E' use the general form.
    std::chars_format format = (conv == 'f')                  ? std::chars_format::fixed
                               : (conv == 'e' || conv == 'E') ? std::chars_format::scientific
                                                              : std::chars_format::general;
    // With no precision given, 6 digits are used, as in printf.
    int precision = spec.precision < 0 ? 6 : spec.precision;
    double magnitude = std::fabs(value);

    std::array<char, 128> small;
    std::vector<char> large;
    char* buf = small.data();
    std::size_t capacity = small.size();
    // The magnitude is formatted without its sign. The last two bytes of the buffer stay free, so
    // WidenExponent has room to insert exponent zeros.
    auto result = std::to_chars(buf, buf + capacity - 2, magnitude, format, precision);
    if (result.ec != std::errc()) {
        // A fixed form of a large value or a long precision: 309 integer digits at most.
        large.resize(std::size_t(precision) + 330);
        buf = large.data();
        capacity = large.size();
        result = std::to_chars(buf, buf + capacity - 2, magnitude, format, precision);
        if (result.ec != std::errc())
            return; // cannot happen with that room
    }
    std::size_t n = std::size_t(result.ptr - buf);
    // The fixed form has no exponent. The scientific and general forms get three-digit exponents
    // before the case change.
    if (format != std::chars_format::fixed)
        n = WidenExponent(buf, n, capacity);
    if (upper)
        std::replace(buf, buf + n, 'e', 'E');
    // Zero fill for reals needs only the zero flag without minus; unlike integers, a precision
    // does not turn it off. Infinity and NaN above never get zero fill.
    AppendPadded(out, spec, sign, std::string_view(buf, n), spec.zero && !spec.minus);
}

void AppendText(std::string& out, const PrintfSpec& spec, std::string_view text) {
    // A precision cuts the text to that many characters; it never makes the text longer.
    if (spec.precision >= 0 && std::size_t(spec.precision) < text.size())
        text = text.substr(0, std::size_t(spec.precision));
    AppendPadded(out, spec, {}, text, false);
}

template <class T>
bool NearestInteger(T value, int64_t* out) {
    if constexpr (std::is_floating_point_v<T>) {
        double v = value;
        if (!std::isfinite(v))
            return false;
        double r = std::floor(v);
        // Halves round up toward positive infinity: 2.5 gives 3, and -2.5 gives -2 (floor -3,
        // difference 0.5).
        if (v - r >= 0.5)
            r += 1.0;
        // Floating values must round into the 32-bit signed range, or the conversion fails.
        if (r < -2147483648.0 || r > 2147483647.0)
            return false;
        *out = int64_t(r);
    } else {
        *out = int64_t(value);
    }
    return true;
}

namespace {

template <class T>
constexpr bool kIs64 = std::is_same_v<T, int64_t>;

// The bit pattern an integer form shows: 64 bits for the 64-bit type, else the 32-bit two's
// complement.
template <class T>
uint64_t FormBits(int64_t n) {
    // Example: -1 from a 32-bit type shows as 32 ones in binary, or FFFFFFFF in hex; from int64_t
    // it shows as 64 ones.
    if constexpr (kIs64<T>)
        return uint64_t(n);
    else
        return uint32_t(int32_t(n));
}

// "#H" or "#Q" fitted into the field of the printf text: it takes up to two fill characters.
void FitPrefix(std::string& out, const PrintfSpec& spec, std::string_view prefix,
               std::string_view text) {
    // The printf text was made without the prefix, so the prefix takes the place of up to two
    // padding characters. A field with enough room keeps its width.
    auto dropUpTo2 = [](std::size_t n) { return std::min<std::size_t>(n, 2); };
    // Left-aligned: "1F   " (width 5) has blank 2 and trailing 3, so the output is "#H1F" plus one
    // space, five characters in all.
    if (spec.minus) {
        std::size_t blank = std::min(text.find(' '), text.size());
        std::size_t trailing = text.size() - blank;
        out.append(prefix);
        out.append(text.substr(0, blank));
        AppendFill(out, ' ', trailing - dropUpTo2(trailing));
    } else if (!text.empty() && text[0] == ' ') {
        // Right-aligned with spaces: "   1F" has lead 3, giving one space and then "#H1F".
        // Trailing spaces and tabs of the rest are dropped.
        std::size_t lead = text.find_first_not_of(' ');
        if (lead == std::string_view::npos)
            lead = text.size();
        AppendFill(out, ' ', lead - dropUpTo2(lead));
        out.append(prefix);
        std::string_view rest = text.substr(lead);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        out.append(rest);
    } else if (!text.empty() && text[0] == '0' && spec.precision < 0) {
        // Zero-filled without a precision: "0001F" drops two zeros and gives "#H01F". An all-zero
        // text keeps at least one zero: "00000" gives "#H000".
        std::size_t zeros = std::min(text.find_first_not_of('0'), text.size());
        std::size_t drop = dropUpTo2(zeros == text.size() ? zeros - 1 : zeros);
        out.append(prefix);
        out.append(text.substr(drop));
    } else if (!text.empty() && text[0] == '0') {
        std::size_t drop = 0;
        // With a precision, a leading zero is dropped only while more than precision characters
        // remain, so the precision's digit count survives.
        while (drop < 2 && text.size() - drop > std::size_t(spec.precision))
            ++drop;
        out.append(prefix);
        out.append(text.substr(drop));
    } else {
        // There is no padding to take from, so the prefix simply makes the field longer.
        out.append(prefix);
        out.append(text);
    }
}

template <class T>
[[nodiscard]] HRESULT FormatBinaryForm(const WriteFields& f, T value, std::string& out) {
    int64_t n = 0;
    // A non-finite or out-of-range floating value gives E_INVALIDARG and appends nothing.
    if (!NearestInteger(value, &n))
        return E_INVALIDARG;
    uint64_t bits = FormBits<T>(n);
    std::array<char, 64> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), bits, 2);
    (void)ec;
    std::size_t count = std::size_t(end - digits.data());
    std::size_t precision = f.spec.precision > 0 ? std::size_t(f.spec.precision) : 0;
    std::size_t zeros = precision > count ? precision - count : 0;
    // The field holds "#B", the precision's extra zeros and the binary digits. Example: 5 with
    // width 8 gives digits "101", len 5 and fill 3, so the result is "   #B101", or "#B000101"
    // with the zero flag, or "#B101   " with minus. Precision 5 adds two more zeros.
    std::size_t len = 2 + zeros + count;
    std::size_t width = f.spec.width > 0 ? std::size_t(f.spec.width) : 0;
    std::size_t fill = width > len ? width - len : 0;
    bool zeroFill = !f.spec.minus && f.spec.zero && f.spec.precision < 0;
    if (!f.spec.minus && !zeroFill)
        AppendFill(out, ' ', fill);
    out.append("#B");
    if (zeroFill)
        AppendFill(out, '0', fill);
    AppendFill(out, '0', zeros);
    out.append(digits.data(), count);
    if (f.spec.minus)
        AppendFill(out, ' ', fill);
    return S_OK;
}

template <class T>
[[nodiscard]] HRESULT FormatNumberForm(const WriteFields& f, T value, std::string& out) {
    int64_t n = 0;
    // The form chooses the text: 'B' binary, '1' a rounded decimal integer, '2' a fixed real, '3'
    // an uppercase exponent real, and 'H' and 'Q' hex and octal with a prefix. Any other form
    // gives E_UNEXPECTED.
    switch (f.form) {
    case 'B':
        return FormatBinaryForm(f, value, out);
    case '1':
        if (!NearestInteger(value, &n))
            return E_INVALIDARG;
        AppendSigned(out, f.spec, n);
        return S_OK;
    case '2':
    case '3':
        // Non-finite reals are refused here, so these forms never print inf or nan.
        if (!std::isfinite(double(value)))
            return E_INVALIDARG;
        AppendReal(out, f.spec, double(value), f.form == '2' ? 'f' : 'E');
        return S_OK;
    case 'H':
    case 'Q': {
        if (!NearestInteger(value, &n))
            return E_INVALIDARG;
        // The text is built in its own string first, so FitPrefix can see its padding.
        std::string text;
        AppendUnsigned(text, f.spec, FormBits<T>(n), f.form == 'H' ? 'X' : 'o');
        FitPrefix(out, f.spec, f.form == 'H' ? "#H" : "#Q", text);
        return S_OK;
    }
    default:
        return E_UNEXPECTED;
    }
}

} // namespace

template <class T>
[[nodiscard]] HRESULT FormatNumber(const WriteFields& f, T value, std::string& out) {
    // A form, when set, overrides the printf conversion.
    if (f.form)
        return FormatNumberForm(f, value, out);
    if constexpr (std::is_floating_point_v<T>) {
        AppendReal(out, f.spec, double(value), f.conv);
    } else if (f.conv == 'd' || f.conv == 'i') {
        // Signed conversions widen the value to 64 bits first, so a uint8_t of 200 prints as 200.
        AppendSigned(out, f.spec, int64_t(value));
    } else {
        // Unsigned conversions show the bits of the printf argument type: 64 bits for 'I',
        // 16 for 'h', else the 32-bit int the value was promoted to.
        uint64_t bits = kIs64<T>        ? uint64_t(value)
                        : f.size == 'h' ? uint64_t(uint16_t(value))
                                        : uint64_t(uint32_t(int32_t(value)));
        // Example: an int16_t of -1 gives 65535 with 'h', and 4294967295 otherwise.
        AppendUnsigned(out, f.spec, bits, f.conv);
    }
    return S_OK;
}

template <class T>
[[nodiscard]] HRESULT WriteNumber(IIoBuffer* buffer, const WriteFields& fields, T value,
                                  std::string& scratch) {
    // scratch is reused across calls. It is cleared and filled, and it is sent only when
    // formatting succeeded.
    scratch.clear();
    HRESULT hr = FormatNumber(fields, value, scratch);
    if (FAILED(hr))
        return hr;
    return WriteText(buffer, scratch, false);
}

// Explicit instantiations: only these six value types are built here, for callers in other
// translation units to link against.
#define QV_INSTANTIATE(T)                                                                          \
    template bool NearestInteger<T>(T, int64_t*);                                                  \
    template HRESULT FormatNumber<T>(const WriteFields&, T, std::string&);                         \
    template HRESULT WriteNumber<T>(IIoBuffer*, const WriteFields&, T, std::string&);
QV_INSTANTIATE(uint8_t)
QV_INSTANTIATE(int16_t)
QV_INSTANTIATE(int32_t)
QV_INSTANTIATE(int64_t)
QV_INSTANTIATE(float)
QV_INSTANTIATE(double)
#undef QV_INSTANTIATE

} // namespace qv::fmtwrite

namespace qv {

using namespace fmtwrite;

HRESULT CFormattedIo::WriteInteger(IIoBuffer* buffer, const DirectiveToken& token, VaList* args) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    std::string scratch;
    // Narrower values arrive promoted to int and are cut to their width.
    switch (f.size) {
    case 'b':
        // 'b' keeps the low byte as unsigned: an int of -1 becomes 255.
        return WriteNumber<uint8_t>(buffer, f, uint8_t(va_arg(args->ap, int)), scratch);
    case 'I':
        return WriteNumber<int64_t>(buffer, f, int64_t(va_arg(args->ap, long long)), scratch);
    case 'h':
        // 'h' keeps 16 bits as signed: an int of 65535 becomes -1.
        return WriteNumber<int16_t>(buffer, f, int16_t(va_arg(args->ap, int)), scratch);
    default:
        // Any other size, including none, reads a 32-bit int.
        return WriteNumber<int32_t>(buffer, f, int32_t(va_arg(args->ap, int)), scratch);
    }
}

HRESULT CFormattedIo::WriteReal(IIoBuffer* buffer, const DirectiveToken& token, VaList* args) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    std::string scratch;
    // 'l' and 'L' change nothing: a float argument arrives as a double.
    return WriteNumber<double>(buffer, f, va_arg(args->ap, double), scratch);
}

} // namespace qv
