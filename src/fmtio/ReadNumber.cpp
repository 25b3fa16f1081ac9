// The number text reader: decimal numbers, the "#H", "#Q", "#B" forms and the integer
// directives, with the conversions and range checks of every target type.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "fmtio/FormattedIo.h"
#include "fmtio/NumberRange.h"
#include "fmtio/ReadSupport.h"
#include "fmtio/ReplyReader.h"
#include "platform/cnumber.h"

namespace qv {

using namespace fmtio_read;

namespace {

// Gives the value of a digit or letter in any radix up to 36, letters case-insensitive ('f' and
// 'F' both give 15), and 99 for every other character, so a `d >= radix` test stops on it whatever
// the radix.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Maps an "@" form letter to its radix. '1' to '3' all give 10 and are read with the decimal
// grammar, with no "#" prefix. Any other letter, including the '?' that ParseNumberSpec sets when
// "@" ends the directive, gives 0, which ReadFormNumber refuses.
int RadixOfLetter(char letter) {
    switch (letter) {
    case '1':
    case '2':
    case '3':
        return 10;
    case 'H':
        return 16;
    case 'Q':
        return 8;
    case 'B':
        return 2;
    default:
        return 0;
    }
}

// Decimal form: white space, sign, digits, point, exponent. Returns the status of the last read;
// the character that ended the number is pushed back.
[[nodiscard]] HRESULT ReadDecimalText(CReplyReader& in, int width, NumberText& text) {
    // Start skips blanks and moves to Mantissa on a sign or digit, or to Fraction on '.'. An 'e'
    // is allowed only after mantissa or fraction digits, and a sign only at Start or right after
    // the 'e'. For example " -1.5e+3x" collects "-1.5e+3" and stops on 'x'.
    enum { Start, Mantissa, Fraction, ExponentMark, Exponent } state = Start;
    HRESULT status = S_IO_MORE_DATA;
    int taken = 0;
    bool readAny = false;
    bool lastTaken = false;
    // A width of -1 never equals `taken`, so the read has no limit. With width 3, "12345" collects
    // "123". Skipped leading blanks do not count toward the width.
    while (status == S_IO_MORE_DATA && taken != width) {
        char c = 0;
        status = in.Get(&c);
        if (FAILED(status))
            return status;
        readAny = true;
        lastTaken = false;
        int next = -1; // -1 stop, -2 skip
        if (IsDigit(c)) {
            next = state == Start ? Mantissa : state == ExponentMark ? Exponent : state;
        } else if (c == '+' || c == '-') {
            next = state == Start ? Mantissa : state == ExponentMark ? Exponent : -1;
        } else if (c == '.') {
            next = (state == Start || state == Mantissa) ? Fraction : -1;
        } else if (c == 'e' || c == 'E') {
            next = (state == Mantissa || state == Fraction) ? ExponentMark : -1;
        } else if (IsSpaceC(c) && state == Start) {
            next = -2;
        }
        if (next == -2)
            continue;
        if (next == -1)
            break;
        text.Push(c);
        ++taken;
        lastTaken = true;
        state = static_cast<decltype(state)>(next);
    }
    // Pushes back the last character read only when it was not collected: the stop character, or a
    // blank skipped at the end of the reply. Nothing is pushed back when the width ran out on a
    // collected character.
    if (readAny && !lastTaken) {
        HRESULT hr = in.Unget();
        if (FAILED(hr))
            return hr;
    }
    return status;
}

// "#" and the form letter, after white space. A prefix that ends the reply leaves no digits to
// read: that is refused here rather than reading into the next reply.
[[nodiscard]] HRESULT ReadRadixPrefix(CReplyReader& in, char letter) {
    // Blanks are skipped first. The '#' must arrive with more data after it, and the next
    // character must be exactly the form letter. "#h" does not match 'H'.
    char c = 0;
    HRESULT status;
    do {
        status = in.Get(&c);
    } while (status == S_IO_MORE_DATA && IsSpaceC(c));
    if (FAILED(status))
        return status;
    if (c != '#' || status != S_IO_MORE_DATA)
        return E_UNEXPECTED;
    status = in.Get(&c);
    if (FAILED(status))
        return status;
    if (c != letter)
        return E_UNEXPECTED;
    return status;
}

// Collects every digit of the radix after the prefix. For example "#HFF," collects "FF" and pushes
// back ','. If no digit follows, the text stays empty and the conversion refuses it.
[[nodiscard]] HRESULT ReadRadixDigits(CReplyReader& in, char letter, int radix, NumberText& text) {
    HRESULT status = ReadRadixPrefix(in, letter);
    if (FAILED(status))
        return status;
    if (status != S_IO_MORE_DATA)
        return E_UNEXPECTED; // the reply ended after the prefix: no digits
    char c = 0;
    bool digit = false;
    do {
        status = in.Get(&c);
        // A failed Get counts as no digit, and the loop stops. If the reply ends on a digit, the
        // status is S_OK with `digit` true, so nothing is pushed back.
        digit = SUCCEEDED(status) && CFormattedIo::IsRadixDigit(c, radix);
        if (digit)
            text.Push(c);
    } while (status == S_IO_MORE_DATA && digit);
    if (FAILED(status))
        return status;
    if (!digit) {
        HRESULT hr = in.Unget();
        if (FAILED(hr))
            return hr;
    }
    return status;
}

template <class T>
[[nodiscard]] HRESULT Convert(const NumberText& text, T* value, int radix) {
    // Reals keep their own converters. Integers go through ConvertInteger against
    // IntegerRange<T>'s bounds, and the cast happens only after that check has passed.
    if constexpr (std::is_same_v<T, double>) {
        return ConvertDouble(text.Data(), text.Size(), value, radix);
    } else if constexpr (std::is_same_v<T, float>) {
        return ConvertFloat(text.Data(), text.Size(), value, radix);
    } else {
        int64_t v = 0;
        HRESULT hr = ConvertInteger(text.Data(), text.Size(), IntegerRange<T>::lo,
                                    IntegerRange<T>::hi, &v, radix);
        if (SUCCEEDED(hr))
            *value = static_cast<T>(v);
        return hr;
    }
}

// The "@" forms, and the decimal form when there is none (reals and "@1" to "@3" integers).
template <class T>
[[nodiscard]] HRESULT ReadFormNumber(CReplyReader& in, char form, int width, T* value) {
    // For a real with no form, ReadDecimalInPlace is tried first. When it returns true, its value
    // and status are used directly; a float is narrowed through FloatInRange and refused if it
    // does not fit. When it returns false, the text path below reads the number.
    if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        HRESULT status = S_OK;
        if (!form && in.ReadDecimalInPlace(width, &v, &status)) {
            if constexpr (std::is_same_v<T, double>) {
                *value = v;
            } else {
                const std::optional<float> narrowed = FloatInRange(v);
                if (!narrowed)
                    return E_UNEXPECTED;
                *value = *narrowed;
            }
            return status;
        }
    }
    // A missing form means radix 10. The decimal forms also give 10, so they use ReadDecimalText
    // rather than the "#" prefix reader.
    int radix = form ? RadixOfLetter(form) : 10;
    if (radix == 0)
        return E_UNEXPECTED;
    NumberText text;
    HRESULT status =
        radix == 10 ? ReadDecimalText(in, width, text) : ReadRadixDigits(in, form, radix, text);
    if (FAILED(status))
        return status;
    HRESULT hr = Convert(text, value, radix);
    // A conversion error wins. Otherwise the read status is passed on, so the caller can tell
    // whether the reply ended (S_OK) or more data follows (S_IO_MORE_DATA).
    return FAILED(hr) ? hr : status;
}

// The integer directives without an "@" form: white space, sign, "0x" in radix 16, digits.
template <class T>
[[nodiscard]] HRESULT ReadIntegerText(CReplyReader& in, int radix, int width, T* value) {
    // The first character after the blanks is always collected, even if it is not a digit;
    // ConvertInteger then refuses text with no leading digit. The width counts from that
    // character.
    NumberText text;
    char c = 0;
    HRESULT status;
    do {
        status = in.Get(&c);
    } while (status == S_IO_MORE_DATA && IsSpaceC(c));
    if (FAILED(status))
        return status;
    text.Push(c);
    int taken = 1;

    // A sign needs a digit after it. A width of 1 leaves no room for that digit, and a reply
    // ending at the sign has none, so both are refused.
    if (c == '+' || c == '-') {
        if (width == 1 || status != S_IO_MORE_DATA)
            return E_UNEXPECTED;
        status = in.Get(&c);
        if (FAILED(status))
            return status;
        if (!CFormattedIo::IsRadixDigit(c, radix))
            return E_UNEXPECTED;
        text.Push(c);
        ++taken;
    }
    // After a leading '0' in radix 16, one more character is read and collected. If it is 'x' or
    // 'X', a hex digit must follow. Anything else collected here stops ConvertInteger, so "0,"
    // converts to 0 and the ',' is pushed back below.
    if (radix == 16 && c == '0' && taken != width && status == S_IO_MORE_DATA) {
        status = in.Get(&c);
        if (FAILED(status))
            return status;
        text.Push(c);
        ++taken;
        if (c == 'x' || c == 'X') {
            if (taken == width || status != S_IO_MORE_DATA)
                return E_UNEXPECTED;
            status = in.Get(&c);
            if (FAILED(status))
                return status;
            if (!CFormattedIo::IsRadixDigit(c, 16))
                return E_UNEXPECTED;
            text.Push(c);
            ++taken;
        }
    }
    // The loop runs while the last character was a digit. It reads one more and collects it only
    // if it is a digit, so it reads nothing past the width.
    while (status == S_IO_MORE_DATA && taken != width && CFormattedIo::IsRadixDigit(c, radix)) {
        status = in.Get(&c);
        if (SUCCEEDED(status) && CFormattedIo::IsRadixDigit(c, radix)) {
            text.Push(c);
            ++taken;
        }
    }
    if (FAILED(status))
        return status;
    // A non-digit last character is the one that ended the number, and it is pushed back for the
    // next directive.
    if (!CFormattedIo::IsRadixDigit(c, radix)) {
        HRESULT hr = in.Unget();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = Convert(text, value, radix);
    return FAILED(hr) ? hr : status;
}

// An "@" form uses the form reader; otherwise the radix comes from the conversion letter.
template <class T>
[[nodiscard]] HRESULT ReadIntegerNumber(CReplyReader& in, const NumberSpec& spec, T* value) {
    if (spec.form)
        return ReadFormNumber(in, spec.form, spec.width, value);
    return ReadIntegerText(in, spec.radix, spec.width, value);
}

// Copies exactly n characters into a NUL-terminated string, so the C-style conversions cannot read
// past the collected text.
std::string Terminated(const char* text, std::size_t n) {
    return std::string(text, n);
}

} // namespace

namespace fmtio_read {

// Only an "@" after the first character sets a form. The "@" and its letter are cut out, so the
// last character is the conversion letter again. For example "%@Hd" gives form 'H', text "%d" and
// radix 10, while "%x" gives radix 16.
NumberSpec ParseNumberSpec(const CStringA& directive, int width) {
    NumberSpec spec;
    spec.width = width;
    std::string_view d = directive.view();
    std::size_t at = d.find('@');
    std::string shortened;
    if (at != std::string_view::npos && at > 0) {
        spec.form = at + 1 < d.size() ? d[at + 1] : '?';
        shortened.assign(d.substr(0, at));
        if (at + 2 < d.size())
            shortened.append(d.substr(at + 2));
        d = shortened;
    }
    char last = d.empty() ? '\0' : d.back();
    spec.radix = (last == 'x' || last == 'X') ? 16 : (last == 'o' || last == 'O') ? 8 : 10;
    return spec;
}

// Both real readers always use the form reader, so the radix from the conversion letter plays no
// part for reals.
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, double* value) {
    return ReadFormNumber(in, spec.form, spec.width, value);
}
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, float* value) {
    return ReadFormNumber(in, spec.form, spec.width, value);
}
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, BYTE* value) {
    return ReadIntegerNumber(in, spec, value);
}
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, short* value) {
    return ReadIntegerNumber(in, spec, value);
}
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, int* value) {
    return ReadIntegerNumber(in, spec, value);
}
[[nodiscard]] HRESULT ReadNumber(CReplyReader& in, const NumberSpec& spec, int64_t* value) {
    return ReadIntegerNumber(in, spec, value);
}

// A number read in a radix other than 10 goes through StrToLong32. It is refused when nothing was
// parsed or when the result equals either int32_t bound.
[[nodiscard]] HRESULT ConvertDouble(const char* text, std::size_t n, double* value, int radix) {
    if (!value)
        return E_POINTER;
    if (radix != 10) {
        std::string s = Terminated(text, n);
        char* end = nullptr;
        int32_t v = StrToLong32(s.c_str(), &end, radix);
        if (end == s.c_str() || v == std::numeric_limits<int32_t>::max() ||
            v == std::numeric_limits<int32_t>::min())
            return E_UNEXPECTED;
        *value = v;
        return S_OK;
    }
    // Fast path for the texts the decimal grammar collects; anything else (white space,
    // "inf", hexadecimal) and out-of-range values take the strtod route.
    bool plain = n > 0;
    // The text counts as plain only if it is non-empty and made solely of digits, '.', 'e', 'E'
    // and signs.
    for (std::size_t i = 0; i < n && plain; ++i) {
        char c = text[i];
        plain = IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }
    if (plain) {
        const char* first = text;
        const char* last = text + n;
        // std::from_chars does not accept a leading '+', so the '+' is skipped here. A lone "+"
        // and a doubled sign such as "+-1" are refused.
        if (*first == '+') {
            ++first;
            if (first == last || *first == '+' || *first == '-')
                return E_UNEXPECTED;
        }
        double v = 0;
        // On success the value is used at once. An invalid text is refused. An out-of-range result
        // falls through to the strtod route below.
        auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
        if (ec == std::errc()) {
            *value = v;
            return S_OK;
        }
        if (ec == std::errc::invalid_argument)
            return E_UNEXPECTED;
    }
    // This path is refused when nothing was parsed or the result overflowed to ±HUGE_VAL.
    std::string s = Terminated(text, n);
    char* end = nullptr;
    double v = StrToDoubleC(s.c_str(), &end);
    if (end == s.c_str() || v == HUGE_VAL || v == -HUGE_VAL)
        return E_UNEXPECTED;
    *value = v;
    return S_OK;
}

// The text is converted as a double first. The value is refused when FloatInRange finds no float
// for it.
[[nodiscard]] HRESULT ConvertFloat(const char* text, std::size_t n, float* value, int radix) {
    if (!value)
        return E_POINTER;
    double v = 0;
    HRESULT hr = ConvertDouble(text, n, &v, radix);
    if (FAILED(hr))
        return hr;
    const std::optional<float> narrowed = FloatInRange(v);
    if (!narrowed)
        return E_UNEXPECTED;
    *value = *narrowed;
    return S_OK;
}

// Skips leading blanks and one sign. In radix 16 it skips "0x" only when a hex digit follows it.
// Digits are then read up to the first character outside the radix, and any later text is ignored.
[[nodiscard]] HRESULT ConvertInteger(const char* text, std::size_t n, int64_t lo, int64_t hi,
                                     int64_t* value, int radix) {
    if (!value)
        return E_POINTER;
    if (radix < 2 || radix > 36)
        return E_UNEXPECTED;
    std::size_t i = 0;
    while (i < n && IsSpaceC(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (radix == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) < 16)
        i += 2;
    // Accumulate as a negative number, which has room for the most negative value.
    const int64_t min = std::numeric_limits<int64_t>::min();
    int64_t acc = 0;
    bool any = false;
    bool overflow = false;
    for (; i < n; ++i) {
        int d = DigitValue(text[i]);
        if (d >= radix)
            break;
        any = true;
        // `acc * radix - d >= min` holds exactly when `acc >= (min + d) / radix`, because division
        // truncates toward zero. For example, with acc = -922337203685477580, d = 8 and radix 10
        // the bound is equal, so acc becomes INT64_MIN. Once overflow is set, the remaining digits
        // are still consumed.
        if (acc < (min + d) / radix)
            overflow = true;
        else
            acc = acc * radix - d;
    }
    if (!any || overflow)
        return E_UNEXPECTED;
    // Without a '-', INT64_MIN has no positive counterpart, so it is refused.
    if (!negative && acc == min)
        return E_UNEXPECTED;
    int64_t v = negative ? acc : -acc;
    // A result at either int64_t bound is refused, whether or not the target range would allow it.
    if (v == std::numeric_limits<int64_t>::max() || v == min)
        return E_UNEXPECTED;
    if (v < lo || v > hi)
        return E_UNEXPECTED;
    *value = v;
    return S_OK;
}

} // namespace fmtio_read

// Only radices 2, 8, 10 and 16 have digits here; every other radix returns false.
bool CFormattedIo::IsRadixDigit(char c, int radix) noexcept {
    switch (radix) {
    case 2:
        return c == '0' || c == '1';
    case 8:
        return c >= '0' && c <= '7';
    case 10:
        return IsDigit(c);
    case 16:
        return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
        return false;
    }
}

HRESULT CFormattedIo::ParseNumberText(const CStringA& text, double* value, int radix) {
    return ConvertDouble(text.GetString(), text.GetLength(), value, radix);
}
HRESULT CFormattedIo::ParseFloatText(const CStringA& text, float* value, int radix) {
    return ConvertFloat(text.GetString(), text.GetLength(), value, radix);
}

// Checks the caller's pointer first. The target is written only when the value is inside the range
// of T.
template <class T>
[[nodiscard]] static HRESULT ParseIntegerAs(const CStringA& text, T* value, int radix) {
    if (!value)
        return E_POINTER;
    int64_t v = 0;
    HRESULT hr = ConvertInteger(text.GetString(), text.GetLength(), IntegerRange<T>::lo,
                                IntegerRange<T>::hi, &v, radix);
    if (SUCCEEDED(hr))
        *value = static_cast<T>(v);
    return hr;
}
HRESULT CFormattedIo::ParseIntegerText(const CStringA& text, BYTE* value, int radix) {
    return ParseIntegerAs(text, value, radix);
}
HRESULT CFormattedIo::ParseIntegerText(const CStringA& text, short* value, int radix) {
    return ParseIntegerAs(text, value, radix);
}
HRESULT CFormattedIo::ParseIntegerText(const CStringA& text, int* value, int radix) {
    return ParseIntegerAs(text, value, radix);
}
HRESULT CFormattedIo::ParseIntegerText(const CStringA& text, int64_t* value, int radix) {
    return ParseIntegerAs(text, value, radix);
}

// One number of the target type for the public readers: the buffer is checked first, the
// result pointer only once a number has been read.
template <class T>
[[nodiscard]] static HRESULT ReadNumberAs(CReplyReader& in, const CStringA& directive, int width,
                                          T* value) {
    // The number is read into a local, so the caller's target stays unchanged when the read or
    // conversion fails.
    T v = 0;
    HRESULT hr = ReadNumber(in, ParseNumberSpec(directive, width), &v);
    if (SUCCEEDED(hr)) {
        if (!value)
            return E_POINTER;
        *value = v;
    }
    return hr;
}
template <class T>
[[nodiscard]] static HRESULT ReadNumberAs(IIoBuffer* buffer, const CStringA& directive, int width,
                                          T* value) {
    if (!buffer)
        return E_INVALIDARG;
    // Each public read wraps the buffer in a fresh CReplyReader for this one number.
    CReplyReader in(buffer);
    return ReadNumberAs(in, directive, width, value);
}
// Reads the decimal form with no "@" letter; a float target takes the ReadDecimalInPlace path
// first.
HRESULT CFormattedIo::ReadDecimal(CReplyReader& in, int width, double* value) {
    return ReadFormNumber(in, 0, width, value);
}
HRESULT CFormattedIo::ReadReal(IIoBuffer* buffer, const CStringA& directive, int width,
                               double* value) {
    return ReadNumberAs(buffer, directive, width, value);
}
HRESULT CFormattedIo::ReadReal(IIoBuffer* buffer, const CStringA& directive, int width,
                               float* value) {
    return ReadNumberAs(buffer, directive, width, value);
}
HRESULT CFormattedIo::ReadInteger(IIoBuffer* buffer, const CStringA& directive, int width,
                                  BYTE* value) {
    return ReadNumberAs(buffer, directive, width, value);
}
HRESULT CFormattedIo::ReadInteger(IIoBuffer* buffer, const CStringA& directive, int width,
                                  short* value) {
    return ReadNumberAs(buffer, directive, width, value);
}
HRESULT CFormattedIo::ReadInteger(IIoBuffer* buffer, const CStringA& directive, int width,
                                  int* value) {
    return ReadNumberAs(buffer, directive, width, value);
}
HRESULT CFormattedIo::ReadInteger(IIoBuffer* buffer, const CStringA& directive, int width,
                                  int64_t* value) {
    return ReadNumberAs(buffer, directive, width, value);
}

// A scalar number directive: the number is read and, unless suppressed, stored through the next
// argument.
template <class T>
[[nodiscard]] static HRESULT ScanNumber(CReplyReader& in, const ScanDirective& d, VaList* args) {
    // The number is read even when the directive is suppressed. Only an unsuppressed directive
    // takes a pointer from the arguments, so a "*" directive uses no argument.
    T value = 0;
    HRESULT hr = ReadNumberAs(in, d.text, d.width, &value);
    if (SUCCEEDED(hr) && !d.suppress) {
        HRESULT store = StoreArgument(value, args);
        if (FAILED(store))
            hr = store;
    }
    return hr;
}

// The prefix is parsed first, so the "#" arguments are taken before the pointer that receives the
// value. The letter before the conversion letter then picks the type: 'b' BYTE, 'h' short, 'I'
// int64_t, anything else int. For example "%hd" stores a short.
HRESULT CFormattedIo::ScanInteger(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    ScanDirective d(token);
    HRESULT hr = d.TakePrefix(args);
    if (FAILED(hr))
        return hr;
    switch (d.LetterBeforeLast()) {
    case 'b':
        return ScanNumber<BYTE>(in, d, args);
    case 'h':
        return ScanNumber<short>(in, d, args);
    case 'I':
        return ScanNumber<int64_t>(in, d, args);
    default:
        return ScanNumber<int>(in, d, args);
    }
}

// An 'l' or 'L' before the conversion letter stores a double ("%lf"); any other letter stores a
// float.
HRESULT CFormattedIo::ScanReal(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    ScanDirective d(token);
    HRESULT hr = d.TakePrefix(args);
    if (FAILED(hr))
        return hr;
    char size = d.LetterBeforeLast();
    if (size == 'l' || size == 'L')
        return ScanNumber<double>(in, d, args);
    return ScanNumber<float>(in, d, args);
}

} // namespace qv
