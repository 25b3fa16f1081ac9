/*
 * Tests the locale-independent number conversions from cnumber.h. StrToDoubleC is checked against
 * strtod in the default C locale for value, end pointer, errno and sign. StrToLong32 and
 * StrToULong32 are checked against tables of values, consumed lengths and ERANGE saturation, and
 * the formatting helpers against snprintf. CommaLocale switches the process to a decimal-comma
 * locale for the tests that prove parsing and output keep a point; those tests skip when no such
 * locale is installed. errno is reset before each call because every expectation reads it
 * afterwards.
 */
#include "platform/cnumber.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Switches to a locale with a decimal comma for the life of the object, if one is installed.
class CommaLocale {
public:
    // The current locale name is copied first, so the destructor can restore it after the loop
    // below switches.
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        // The first locale that setlocale accepts wins; if none is accepted, the locale stays as
        // it was and active_ stays false.
        for (const char* l : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, l)) {
                active_ = true;
                return;
            }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

// The test process runs in the "C" locale, so the C library is the reference for strtod.
TEST(StrToDoubleC, MatchesStrtodValueAndEnd) {
    // Cases cover leading white space and partial exponents where strtod backs up ("1e" consumes
    // only the 1). They also cover hex floats, inf and nan spellings, overflow and underflow,
    // subnormals, and "1,5" stopping at the comma.
    const char* cases[] = {"0",
                           "  1.5",
                           "\t\n-2.25e3xyz",
                           "+7",
                           "1e",
                           "1e+",
                           "1.e5",
                           ".5",
                           "-.5e-3",
                           ".",
                           "-",
                           "+-1",
                           "e5",
                           "",
                           "   ",
                           "inf",
                           "-INF",
                           "Infinity",
                           "infinit",
                           "nAn",
                           "nan(123)x",
                           "+nan",
                           "0x1.8p3",
                           "0X10",
                           "0x",
                           "0xg",
                           "-0x.8p1",
                           "1e400",
                           "-1e400",
                           "1e-400",
                           "0x1p-2000",
                           "0x1p-1074",
                           "1e-310",
                           "2.2250738585072014e-308",
                           "4.9e-324",
                           "1.7976931348623157e308",
                           "123456789012345678901234567890",
                           "0.1",
                           "1,5",
                           "12abc",
                           "00012.50",
                           "1e-5 ",
                           "-0"};
    for (const char* text : cases) {
        char* e1 = nullptr;
        char* e2 = nullptr;
        errno = 0;
        const double expected = std::strtod(text, &e1);
        // errno is captured at once, because the next assignment resets it for the call under
        // test.
        const int expectedErrno = errno;
        errno = 0;
        const double got = StrToDoubleC(text, &e2);
        // End positions are compared as offsets into the same text.
        EXPECT_EQ(e2 - text, e1 - text) << '"' << text << '"';
        EXPECT_EQ(errno, expectedErrno) << '"' << text << '"';
        // NaN never compares equal, so only its kind is checked.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << text << '"';
        } else {
            EXPECT_EQ(got, expected) << '"' << text << '"';
            // signbit separates -0 from 0, which == treats as equal, as in the "-0" case.
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << '"' << text << '"';
        }
    }
    // A null end pointer is accepted.
    EXPECT_EQ(StrToDoubleC("2.5", nullptr), 2.5);
}

TEST(StrToDoubleC, IgnoresTheProcessLocale) {
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // A comma-locale strtod would stop at '.' and give 1; StrToDoubleC must read 1.5 and stop at
    // the comma at offset 3.
    const char* text = "1.5,2";
    char* end = nullptr;
    EXPECT_EQ(StrToDoubleC(text, &end), 1.5);
    EXPECT_EQ(end, text + 3);
}

struct IntCase {
    const char* text;
    int base;
    int64_t value;
    int consumed; // -1: nothing converted, end == text
    // Whether errno must be ERANGE after the call.
    bool range;
};

TEST(StrToLong32, ValuesEndsAndSaturation) {
    // Out-of-range input saturates to INT32_MAX or INT32_MIN with ERANGE, while end still passes
    // every digit (23 for the long run). With base 0 the prefix picks the base: "017" is octal 15,
    // and "019" stops at the 9, giving 1 after 2 bytes.
    const std::vector<IntCase> cases = {
        {"0", 10, 0, 1, false},
        {"  -17xyz", 10, -17, 5, false},
        {"+42", 10, 42, 3, false},
        {"2147483647", 10, INT32_MAX, 10, false},
        {"2147483648", 10, INT32_MAX, 10, true},
        {"-2147483648", 10, INT32_MIN, 11, false},
        {"-2147483649", 10, INT32_MIN, 11, true},
        {"99999999999999999999999", 10, INT32_MAX, 23, true},
        {"-99999999999999999999999", 0, INT32_MIN, 24, true},
        {"0x7fffffff", 0, INT32_MAX, 10, false},
        {"0x80000000", 0, INT32_MAX, 10, true},
        {"0X1A", 16, 26, 4, false},
        {"1a", 16, 26, 2, false},
        {"0x", 16, 0, 1, false}, // the "0" is the number, "x" is left
        {"0xg", 0, 0, 1, false},
        {"017", 0, 15, 3, false},
        {"019", 0, 1, 2, false},
        {"017", 10, 17, 3, false},
        {"-0x10", 0, -16, 5, false},
        {"101", 2, 5, 3, false},
        {"zz", 36, 1295, 2, false},
        {"", 10, 0, -1, false},
        {"  ", 10, 0, -1, false},
        {"-", 10, 0, -1, false},
        {"+ 1", 10, 0, -1, false},
        {"x1", 10, 0, -1, false},
        {"1.5", 10, 1, 1, false},
    };
    for (const IntCase& c : cases) {
        char* end = nullptr;
        errno = 0;
        const int32_t got = StrToLong32(c.text, &end, c.base);
        EXPECT_EQ(got, c.value) << '"' << c.text << "\" base " << c.base;
        // A consumed value of -1 maps to offset 0, meaning end == text.
        EXPECT_EQ(end - c.text, c.consumed < 0 ? 0 : c.consumed) << '"' << c.text << '"';
        EXPECT_EQ(errno, c.range ? ERANGE : 0) << '"' << c.text << '"';
    }
}

TEST(StrToULong32, ValuesEndsAndSaturation) {
    // "-1" wraps to UINT32_MAX without error, while "-4294967296" overflows before negation and
    // sets ERANGE.
    const std::vector<IntCase> cases = {
        {"4294967295", 10, UINT32_MAX, 10, false},
        {"4294967296", 10, UINT32_MAX, 10, true},
        {"0xFFFFFFFF", 0, UINT32_MAX, 10, false},
        {"0x100000000", 0, UINT32_MAX, 11, true},
        {"-1", 10, UINT32_MAX, 2, false}, // negated modulo 2^32, as strtoul
        {"-4294967296", 10, UINT32_MAX, 11, true},
        {" 0777", 0, 511, 5, false},
        {"junk", 10, 0, -1, false},
    };
    for (const IntCase& c : cases) {
        char* end = nullptr;
        errno = 0;
        const uint32_t got = StrToULong32(c.text, &end, c.base);
        // Table values are stored as int64_t and narrowed for the comparison.
        EXPECT_EQ(got, static_cast<uint32_t>(c.value)) << '"' << c.text << '"';
        EXPECT_EQ(end - c.text, c.consumed < 0 ? 0 : c.consumed) << '"' << c.text << '"';
        EXPECT_EQ(errno, c.range ? ERANGE : 0) << '"' << c.text << '"';
    }
}

// Bases 1 and 37 fall outside 2 to 36 and return 0 with EINVAL, leaving end at text.
TEST(StrToLong32, RejectsBadBase) {
    const char* text = "12";
    char* end = nullptr;
    errno = 0;
    EXPECT_EQ(StrToLong32(text, &end, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(end, text);
    errno = 0;
    EXPECT_EQ(StrToULong32(text, &end, 37), 0u);
    EXPECT_EQ(errno, EINVAL);
}

TEST(FormatC, BufferFormTruncatesAndReportsFullLength) {
    char buf[8];
    // Like snprintf, the return is the untruncated length: "abcdef-12345" is 12 bytes, while the
    // 8-byte buffer keeps 7 of them plus a NUL.
    EXPECT_EQ(FormatC(buf, sizeof buf, "%s-%d", "abcdef", 12345), 12);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(FormatC(buf, sizeof buf, "%.2f", 1.005), 4);
    EXPECT_EQ(FormatCString("%d:%s", 7, "x"), "7:x");
    // 5000 bytes is longer than any fixed local buffer, so the string form must grow to fit.
    EXPECT_EQ(FormatCString("%s", std::string(5000, 'z').c_str()).size(), 5000u);
    std::string out = "ab";
    // Both arguments alias the destination, so "ab" becomes "ab" + "ab" + "ab".
    AppendFormatC(out, "%s%s", out.c_str(), out.c_str());
    EXPECT_EQ(out, "ababab");
}

TEST(FormatC, DecimalPointInAnyLocale) {
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    char buf[32];
    FormatC(buf, sizeof buf, "%.3f|%g", 1.5, 2.25);
    EXPECT_STREQ(buf, "1.500|2.25");
    std::string s;
    // Arguments are destination, value, precision and conversion letter, matching "%.3f".
    AppendDouble(s, 0.5, 3, 'f');
    EXPECT_EQ(s, "0.500");
}

// AppendDouble promises printf's text exactly; printf in the "C" locale is the reference.
TEST(AppendDouble, MatchesPrintf) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.5,
                             0.1,
                             1e20,
                             1e-20,
                             123456789.0,
                             1e15,
                             1e16,
                             0.0001,
                             0.00001,
                             2.5,
                             0.125,
                             1e100,
                             5e-324,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan(""),
                             3.141592653589793,
                             999999.5,
                             9.9999996e-5};
    // A precision of -1 passed through '*' tells printf to use its default precision.
    const int precisions[] = {-1, 0, 1, 3, 6, 15, 17};
    const char convs[] = {'g', 'e', 'f', 'G', 'E', 'F'};
    for (double v : values)
        for (int p : precisions)
            for (char conv : convs) {
                // Builds "%.*g", "%.*e" and the rest, so snprintf takes the precision from the
                // argument list.
                const char spec[] = {'%', '.', '*', conv, '\0'};
                char expected[512];
                std::snprintf(expected, sizeof expected, spec, p, v);
                // The leading "<" checks that AppendDouble appends rather than overwrites.
                std::string got = "<";
                AppendDouble(got, v, p, conv);
                EXPECT_EQ(got, std::string("<") + expected) << spec << " p=" << p << " v=" << v;
            }
    std::string big;
    // 1e300 with "%.2f" prints 301 integer digits plus ".00".
    AppendDouble(big, 1e300, 2, 'f'); // longer than the fast path's buffer
    EXPECT_EQ(big, FormatCString("%.2f", 1e300));
}

} // namespace
