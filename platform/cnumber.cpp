#include "platform/cnumber.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <system_error>

namespace {

// One "C" locale object for the process; each formatting call installs it on its own thread
// for the duration of the call only.
locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

class ScopedCLocale {
public:
    ScopedCLocale() {
        if (locale_t c = CLocale())
            old_ = uselocale(c);
    }
    ~ScopedCLocale() {
        if (old_)
            uselocale(old_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t old_ = nullptr;
};

// isspace() in the "C" locale.
constexpr bool IsSpaceC(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr char LowerC(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

constexpr int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerC(c);
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return 99;
}

const char* SkipSpace(const char* p) {
    while (IsSpaceC(*p))
        ++p;
    return p;
}

void SetEnd(char** end, const char* p) {
    if (end)
        *end = const_cast<char*>(p);
}

struct ParsedInt {
    uint64_t magnitude; // saturated at 2^32 + 1 at most, enough to detect overflow of 32 bits
    bool negative;
    bool any;
};

// The shared body of the 32-bit strtol/strtoul: sign, base prefix and digits. p is past the
// leading white space; *stop receives the end of the digits.
ParsedInt ParseIntBody(const char* p, int base, const char** stop) {
    ParsedInt r{0, false, false};
    if (*p == '+' || *p == '-') {
        r.negative = *p == '-';
        ++p;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" alone is the number.
    if ((base == 0 || base == 16) && p[0] == '0' && LowerC(p[1]) == 'x' && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    constexpr uint64_t cap = uint64_t{1} << 33;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        r.any = true;
        if (r.magnitude < cap)
            r.magnitude = r.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *stop = p;
    return r;
}

bool ValidBase(int base) {
    return base == 0 || (base >= 2 && base <= 36);
}

// The printf texts of infinities and NaNs, which to_chars writes in lower case.
void Uppercase(char* first, char* last) {
    for (; first != last; ++first)
        if (*first >= 'a' && *first <= 'z')
            *first = static_cast<char>(*first - 32);
}

} // namespace

double StrToDoubleC(const char* s, char** end) {
    const char* p = SkipSpace(s);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* last = p + std::strlen(p);
    double value = 0;
    std::from_chars_result r;
    const bool hex = p[0] == '0' && LowerC(p[1]) == 'x' &&
                     (DigitValue(p[2]) < 16 || (p[2] == '.' && DigitValue(p[3]) < 16));
    if (hex) {
        r = std::from_chars(p + 2, last, value, std::chars_format::hex);
    } else {
        // from_chars would accept a '-' here; after our own sign a second one is not a number.
        if (*p == '-') {
            SetEnd(end, s);
            return 0;
        }
        r = std::from_chars(p, last, value, std::chars_format::general);
    }
    if (r.ec == std::errc::invalid_argument) {
        // "0x" with no hex digits after it was rejected above; "0" alone still is a number.
        SetEnd(end, s);
        return 0;
    }
    if (r.ec == std::errc::result_out_of_range || std::fpclassify(value) == FP_SUBNORMAL) {
        // Rare: the C library picks HUGE_VAL or the underflow result and decides on ERANGE.
        return strtod_l(s, end, CLocale());
    }
    SetEnd(end, r.ptr);
    return negative ? -value : value;
}

int32_t StrToLong32(const char* s, char** end, int base) {
    if (!ValidBase(base)) {
        errno = EINVAL;
        SetEnd(end, s);
        return 0;
    }
    const char* stop = nullptr;
    ParsedInt r = ParseIntBody(SkipSpace(s), base, &stop);
    if (!r.any) {
        SetEnd(end, s);
        return 0;
    }
    SetEnd(end, stop);
    constexpr uint64_t maxPositive = std::numeric_limits<int32_t>::max();
    if (r.negative) {
        if (r.magnitude > maxPositive + 1) {
            errno = ERANGE;
            return std::numeric_limits<int32_t>::min();
        }
        return static_cast<int32_t>(-static_cast<int64_t>(r.magnitude));
    }
    if (r.magnitude > maxPositive) {
        errno = ERANGE;
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(r.magnitude);
}

uint32_t StrToULong32(const char* s, char** end, int base) {
    if (!ValidBase(base)) {
        errno = EINVAL;
        SetEnd(end, s);
        return 0;
    }
    const char* stop = nullptr;
    ParsedInt r = ParseIntBody(SkipSpace(s), base, &stop);
    if (!r.any) {
        SetEnd(end, s);
        return 0;
    }
    SetEnd(end, stop);
    if (r.magnitude > std::numeric_limits<uint32_t>::max()) {
        errno = ERANGE;
        return std::numeric_limits<uint32_t>::max();
    }
    const auto v = static_cast<uint32_t>(r.magnitude);
    return r.negative ? static_cast<uint32_t>(0u - v) : v;
}

int FormatCV(char* buf, std::size_t n, const char* fmt, va_list args) {
    ScopedCLocale c;
    return std::vsnprintf(buf, n, fmt, args);
}

int FormatC(char* buf, std::size_t n, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = FormatCV(buf, n, fmt, args);
    va_end(args);
    return r;
}

void AppendFormatCV(std::string& out, const char* fmt, va_list args) {
    // Format completely before touching out, so arguments pointing into it stay valid.
    char small[256];
    va_list again;
    va_copy(again, args);
    int n = FormatCV(small, sizeof small, fmt, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n), '\0');
    FormatCV(big.data(), big.size() + 1, fmt, again);
    va_end(again);
    out += big;
}

void AppendFormatC(std::string& out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatCV(out, fmt, args);
    va_end(args);
}

std::string FormatCStringV(const char* fmt, va_list args) {
    std::string out;
    AppendFormatCV(out, fmt, args);
    return out;
}

std::string FormatCString(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = FormatCStringV(fmt, args);
    va_end(args);
    return out;
}

void AppendDouble(std::string& out, double value, int precision, char conv) {
    if (precision < 0)
        precision = 6;
    std::chars_format format = std::chars_format::general;
    switch (conv) {
    case 'e':
    case 'E':
        format = std::chars_format::scientific;
        break;
    case 'f':
    case 'F':
        format = std::chars_format::fixed;
        break;
    case 'G':
        break;
    default:
        conv = 'g';
        break;
    }
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
    if (r.ec != std::errc{}) {
        // Long fixed-point texts (huge values or precisions) do not fit: printf has no limit.
        const char spec[] = {'%', '.', '*', conv, '\0'};
        AppendFormatC(out, spec, precision, value);
        return;
    }
    if (conv >= 'A' && conv <= 'Z')
        Uppercase(buf, r.ptr);
    out.append(buf, r.ptr);
}
