// Numbers of the write engine: printf forms (checked against the C library), the IEEE 488.2
// @-forms with the texts they must produce, and values a form cannot express.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fmtio/WriteTestUtil.h"

namespace qv {
namespace {

using writetest::PrintText;

// The C library's text with the exponent widened to three digits, as the engine writes it.
std::string Reference(const char* format, ...) {
    // 512 bytes covers the longest text these tests ask for. DBL_MAX under %f with precision 17
    // and a sign is 309 + 1 + 17 + 1 = 328 characters.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string s = buf;
    // Under %x a hex digit can be an 'e' (14 prints as "e"), so an exponent is taken only when a
    // sign follows it.
    std::size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 1 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-')) {
        std::size_t digits = s.find_first_not_of("0123456789", e + 2);
        if (digits == std::string::npos)
            digits = s.size();
        // For example, "1e+05" has 2 digits after the sign, so one '0' is inserted to give
        // "1e+005". Three or more digits are left alone.
        if (digits - (e + 2) < 3)
            s.insert(e + 2, 3 - (digits - (e + 2)), '0');
    }
    return s;
}

// The same for a real in a field: the width counts the widened exponent.
std::string RealReference(const std::string& flags, int width, const std::string& rest, double v) {
    // The body has no width, so the padding is worked out here against the widened text. printf
    // would have padded before the exponent grew by a digit.
    std::string body = Reference(("%" + flags + rest).c_str(), v);
    if (width < 0 || body.size() >= std::size_t(width))
        return body;
    std::size_t pad = std::size_t(width) - body.size();
    if (flags.find('-') != std::string::npos)
        return body + std::string(pad, ' ');
    // Zero fill goes in after any sign, and only for finite values. Infinity and NaN are padded
    // with blanks, as printf does.
    if (flags.find('0') != std::string::npos && std::isfinite(v)) {
        // The bool converts to 0 or 1, the number of leading characters ('-', '+' or ' ') that the
        // zeros must follow.
        std::size_t sign = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
        return body.insert(sign, pad, '0');
    }
    return std::string(pad, ' ') + body;
}

// Builds "%", the flags, then the width and "." plus the precision where these are not negative.
// For example, ("-0", 6, 4) gives "%-06.4".
std::string Spec(const char* flags, int width, int precision) {
    std::string s = "%";
    s += flags;
    if (width >= 0)
        s += std::to_string(width);
    if (precision >= 0)
        s += "." + std::to_string(precision);
    return s;
}

// The pairs check flag interplay: in "-0" left justification beats zero fill, and "-+" combines
// justification with a forced sign.
const char* const kFlags[] = {"", "-", "+", " ", "0", "-0", "+0", " 0", "-+"};
const int kWidths[] = {-1, 1, 6, 14};
// -1 leaves out the width or precision. Precision 17 asks for more digits than a double holds
// exactly.
const int kPrecisions[] = {-1, 0, 1, 4, 17};

// Every combination of flags, width, precision, conversion and value is compared with vsnprintf,
// for the plain, h and b sizes.
TEST(WriteNumbers, IntegersMatchPrintf) {
    const int values[] = {0, 1, -1, 7, 42, -42, 65535, 70000, INT_MAX, INT_MIN};
    for (const char* flags : kFlags)
        for (int width : kWidths)
            for (int precision : kPrecisions)
                for (char conv : {'d', 'i', 'o', 'u', 'x'})
                    for (int v : values) {
                        std::string spec = Spec(flags, width, precision);
                        std::string plain = spec + conv;
                        std::string shrt = spec + 'h' + conv;
                        // printf has no 'b'. For the unsigned conversions, hh gives the same text.
                        // For d and i, 'b' is unsigned, so the reference prints v & 0xFF with the
                        // plain conversion: -1 gives 255, not -1.
                        std::string byte = spec + 'b' + conv;
                        std::string reference = spec + "hh" + conv;
                        SCOPED_TRACE(plain + " " + std::to_string(v));
                        EXPECT_EQ(PrintText(nullptr, plain.c_str(), v).text,
                                  Reference(plain.c_str(), v));
                        EXPECT_EQ(PrintText(nullptr, shrt.c_str(), v).text,
                                  Reference(shrt.c_str(), v));
                        // 'b' is an unsigned byte: printf's unsigned char conversions.
                        if (conv != 'd' && conv != 'i')
                            EXPECT_EQ(PrintText(nullptr, byte.c_str(), v).text,
                                      Reference(reference.c_str(), v));
                        else
                            EXPECT_EQ(PrintText(nullptr, byte.c_str(), v).text,
                                      Reference(plain.c_str(), v & 0xFF));
                    }
}

// 'I' is the 64-bit size, and printf's ll is its reference. The precision is not varied here.
TEST(WriteNumbers, SixtyFourBitIntegersMatchPrintf) {
    const long long values[] = {0, -1, 1LL << 40, LLONG_MAX, LLONG_MIN};
    for (const char* flags : kFlags)
        for (int width : kWidths)
            for (char conv : {'d', 'o', 'u', 'x'})
                for (long long v : values) {
                    std::string spec = Spec(flags, width, -1);
                    std::string ours = spec + 'I' + conv;
                    std::string theirs = spec + "ll" + conv;
                    SCOPED_TRACE(ours);
                    EXPECT_EQ(PrintText(nullptr, ours.c_str(), v).text,
                              Reference(theirs.c_str(), v));
                }
}

// Every real is passed through varargs as a double, so the no-size, l and L forms must each give
// the same text.
TEST(WriteNumbers, RealsMatchPrintfWithThreeExponentDigits) {
    // The values include negative zero, the smallest subnormal, DBL_MAX, halves such as 9.5 that
    // test rounding, 999999.5 (which %g rounds past six digits) and the infinities and NaN.
    const double values[] = {0.0,
                             -0.0,
                             1e-9,
                             1.0,
                             -2.5,
                             123.456,
                             0.1,
                             1e20,
                             1e100,
                             -1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             9.5,
                             0.00015,
                             999999.5,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const char* flags : kFlags)
        for (int width : kWidths)
            for (int precision : kPrecisions)
                for (char conv : {'f', 'e', 'E', 'g', 'G'})
                    for (double v : values) {
                        // rest is the precision and conversion without the '%'. The flags and
                        // width are kept apart so that RealReference can do the padding itself.
                        std::string rest = Spec("", -1, precision).substr(1) + conv;
                        std::string expected = RealReference(flags, width, rest, v);
                        for (const char* size : {"", "l", "L"}) {
                            std::string spec = Spec(flags, width, precision) + size + conv;
                            SCOPED_TRACE(spec + " " + std::to_string(v));
                            EXPECT_EQ(PrintText(nullptr, spec.c_str(), v).text, expected);
                        }
                    }
}

struct IntCase {
    const char* format;
    int value;
    const char* text;
};

TEST(WriteNumbers, FormsOfIntegers) {
    const std::string ones32(32, '1');
    // @1 is an integer whose precision sets the minimum digits, @2 is fixed point, and @3 is an
    // exponent with 'E' and three digits. @H, @Q and @B write hex, octal and binary after "#H",
    // "#Q" and "#B". The width counts the prefix, '0' fills between the prefix and the digits, '+'
    // has no effect on the prefixed forms, and a width narrower than the text is ignored.
    const IntCase cases[] = {
        {"%@1d", 42, "42"},          {"%+@1d", 42, "+42"},         {"%@1.3d", 5, "005"},
        {"%@2d", 5, "5.000000"},     {"%@2.2d", 5, "5.00"},        {"%@3d", 5, "5.000000E+000"},
        {"%@Hd", 255, "#HFF"},       {"%@H8d", 255, "    #HFF"},   {"%0@H8d", 255, "#H0000FF"},
        {"%-@H8d", 255, "#HFF    "}, {"%@Hd", 0, "#H0"},           {"%0@H2d", 0, "#H0"},
        {"%@H2d", 255, "#HFF"},      {"%+@Hd", 255, "#HFF"},       {"%@H.4d", 255, "#H00FF"},
        {"%@H 6d", 255, "  #HFF"},   {"%@Hd", -1, "#HFFFFFFFF"},   {"%@Hhd", -1, "#HFFFFFFFF"},
        {"%@Hbd", -1, "#HFF"},       {"%@Qd", 8, "#Q10"},          {"%@Q6d", 8, "  #Q10"},
        {"%@Bd", 5, "#B101"},        {"%@Bd", 0, "#B0"},           {"%@B.8d", 5, "#B00000101"},
        {"%@B10d", 5, "     #B101"}, {"%0@B10d", 5, "#B00000101"}, {"%-@B10d", 5, "#B101     "},
        {"%+@Bd", 5, "#B101"},       {"%@Bhd", -1, nullptr}, // 32 ones, below
        {"%bd", 300, "44"},          {"%bd", -1, "255"},           {"%hd", 70000, "4464"},
        {"%ld", -7, "-7"},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.format);
        writetest::Written w = PrintText(nullptr, c.format, c.value);
        EXPECT_EQ(w.hr, S_OK);
        // A null text stands for "#B" and 32 ones. Under @H and @B the h size does not narrow -1,
        // which keeps 32 bits, while b gives 8. In the plain forms, %hd of 70000 gives 70000 -
        // 65536 = 4464 and %bd of 300 gives 300 - 256 = 44.
        EXPECT_EQ(w.text, c.text ? std::string(c.text) : "#B" + ones32);
    }
}

struct RealCase {
    const char* format;
    double value;
    const char* text;
};

TEST(WriteNumbers, FormsOfReals) {
    // @1 rounds halves upward: 2.5 gives 3 and -2.5 gives -2. For 0.49999999999999994, adding 0.5
    // already rounds to 1.0 in double arithmetic, so the expected 0 rules out computing floor(x +
    // 0.5). Prefixed forms round too: 254.5 gives #HFF.
    const RealCase cases[] = {
        {"%@1f", 2.5, "3"},
        {"%@1f", -2.5, "-2"},
        {"%@1f", -2.7, "-3"},
        {"%@1f", 0.49999999999999994, "0"},
        {"%@1lf", 2147483647.4, "2147483647"},
        {"%@1f", -2147483648.0, "-2147483648"},
        {"%@2f", 1.5, "1.500000"},
        {"%@3.2f", 1234.5, "1.23E+003"},
        {"%@3e", 1e-300, "1.000000E-300"},
        {"%@Hf", -1.0, "#HFFFFFFFF"},
        {"%@Hf", 254.5, "#HFF"},
        {"%@Qf", 8.0, "#Q10"},
        {"%@Bf", 5.2, "#B101"},
        {"%.15lg", 1e-9, "1e-009"},
        {"%.15lg", 1e20, "1e+020"},
        {"%.15lg", 1.0, "1"},
        {"%.15lg", 0.1, "0.1"},
        {"%E", 12345.678, "1.234568E+004"},
        {"%g", 1e-5, "1e-005"},
    };
    // Each case must succeed and write exactly its text, including the three-digit exponents of
    // the plain %g and %E forms.
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.format);
        writetest::Written w = PrintText(nullptr, c.format, c.value);
        EXPECT_EQ(w.hr, S_OK);
        EXPECT_EQ(w.text, c.text);
    }
}

// The 64-bit size widens the prefixed patterns to 16 hex digits or 64 binary digits. In "%Id,%d"
// the 64-bit argument is consumed whole, so the following int still reads 7.
TEST(WriteNumbers, SixtyFourBitForms) {
    EXPECT_EQ(PrintText(nullptr, "%@HId", -1LL).text, "#H" + std::string(16, 'F'));
    EXPECT_EQ(PrintText(nullptr, "%@BId", -1LL).text, "#B" + std::string(64, '1'));
    EXPECT_EQ(PrintText(nullptr, "%@1Id", 1LL << 40).text, "1099511627776");
    EXPECT_EQ(PrintText(nullptr, "%Id,%d", 1LL << 40, 7).text, "1099511627776,7");
}

// A form that has no text for the value refuses it instead of writing something undefined.
TEST(WriteNumbers, ValuesOutsideTheirFormAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // @1 refuses NaN, the infinities and values that round outside int32: 2147483647.5 rounds up
    // to 2147483648. @H, @Q and @B refuse values beyond 32 bits, and @2 and @3 refuse what is not
    // finite.
    const RealCase cases[] = {
        {"%@1f", nan, nullptr},          {"%@1f", inf, nullptr},           {"%@1f", -inf, nullptr},
        {"%@1f", 2147483647.5, nullptr}, {"%@1f", -2147483649.0, nullptr}, {"%@Hf", 1e10, nullptr},
        {"%@Qf", -1e10, nullptr},        {"%@Bf", nan, nullptr},           {"%@2f", inf, nullptr},
        {"%@3f", nan, nullptr},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.format);
        writetest::Written w = PrintText(nullptr, c.format, c.value);
        // A refused value writes nothing at all, not even the padding or prefix.
        EXPECT_EQ(w.hr, E_INVALIDARG);
        EXPECT_EQ(w.text, "");
    }
    // The plain printf forms keep printf's texts.
    EXPECT_EQ(PrintText(nullptr, "%f|%E|%g", nan, -inf, inf).text, "nan|-INF|inf");
    // In a list the element before the bad one stays written.
    const float values[] = {1.0f, std::numeric_limits<float>::quiet_NaN()};
    // The first element writes "1" and its separator before the NaN is checked and refused.
    writetest::Written w = PrintText(nullptr, "%@1,2f", values);
    EXPECT_EQ(w.hr, E_INVALIDARG);
    EXPECT_EQ(w.text, "1,");
}

} // namespace
} // namespace qv
