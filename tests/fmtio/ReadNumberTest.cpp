// Number readers: reals, integers of every size, the "@" forms, range checks, push-back and the
// end of the reply.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "ReadTestUtil.h"

namespace qv::test {
namespace {

// One directive against one reply (END after its last byte): result, value, what is left.
template <class T>
struct NumberCase {
    const char* reply;
    const char* format;
    HRESULT hr;
    T value;
    const char* rest;
};

// Each reply is followed by a second reply, "NEXT", so a reader that runs past the end of its own
// reply shows in ReadsPastEnd. The target starts at 77, so a failing read that still stores a
// value is caught.
template <class T>
void RunNumberCases(const std::vector<NumberCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- '" + c.reply + "'");
        CFakeBuffer buffer(c.reply);
        buffer.AddReply("NEXT");
        T value = T(77);
        HRESULT hr = ScanWith(buffer, nullptr, c.format, &value);
        EXPECT_EQ(hr, c.hr);
        if (SUCCEEDED(c.hr))
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, T(77)) << "nothing is stored on failure";
        EXPECT_EQ(buffer.Rest(), c.rest);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
    }
}

// The result expected when the text does not form a number or the number is out of range for its
// target.
constexpr HRESULT BAD = E_UNEXPECTED;

// MORE means characters are left after the number, but a trailing "\n" still gives S_OK ("1.5\n").
// A width does not count leading blanks ("   12" with width 2 gives 12). A dangling "e" is taken
// and ignored ("1e,x" gives 1). Overflow fails for both signs, while "1e-999" reads as 0.
TEST(ReadReal, Doubles) {
    // "%@H" reads a "#H" reply: 7FFFFFFE is taken and 7FFFFFFF is refused. "+-1" fails after
    // taking only the "+".
    RunNumberCases<double>({
        {"  -1.25e+3,x", "%lf", MORE, -1250.0, ",x"},
        {"1.5", "%lf", S_OK, 1.5, ""},
        {"1.5\n", "%lf", S_OK, 1.5, "\n"},
        {"12345", "%3lf", MORE, 123.0, "45"},
        {"   12", "%2lf", S_OK, 12.0, ""},
        {"1e,x", "%lf", MORE, 1.0, ",x"},
        {"+-1", "%lf", BAD, 0, "-1"},
        {"1e999", "%lf", BAD, 0, ""},
        {"-1e999", "%lf", BAD, 0, ""}, // out of range below too, not minus infinity
        {"1e-999", "%lf", S_OK, 0.0, ""},
        {".e5", "%lf", BAD, 0, ""},
        {"-.5;x", "%lg", MORE, -0.5, ";x"},
        {"+7", "%le", S_OK, 7.0, ""},
        {"   ", "%lf", BAD, 0, " "},
        {"abc", "%lf", BAD, 0, "abc"},
        {"#H7FFFFFFE", "%@Hlf", S_OK, 2147483646.0, ""},
        {"#H7FFFFFFF", "%@Hlf", BAD, 0, ""},
        {"#B101,x", "%@Blf", MORE, 5.0, ",x"},
        {"2.5", "%@2lf", S_OK, 2.5, ""},
    });
}

// For float targets, "1e39" and also "1e-40" are refused, while "1e-320" is taken as 0.
TEST(ReadReal, Floats) {
    RunNumberCases<float>({
        {"0.25", "%f", S_OK, 0.25f, ""},
        {"1e39", "%f", BAD, 0, ""},
        {"1e-40", "%f", BAD, 0, ""},
        {"1e-320", "%f", S_OK, 0.0f, ""},
        {"-3.5E2 x", "%e", MORE, -350.0f, " x"},
    });
}

// Reading stops at the first character that cannot continue the number: "12.5" gives 12 and leaves
// ".5", and "%o" stops at the 8 in "0778x" (63). "%x" accepts a sign and an optional 0x or 0X. A
// width counts the prefix, so "0x1" with width 2 fails after "0x". A wrong form letter is taken
// before the read fails ("#q17" leaves "17"). Widths do not limit the "#H" digits: "#H1234" with
// "%@H2d" gives 4660.
TEST(ReadInteger, Ints) {
    RunNumberCases<int>({
        {" -42,x", "%d", MORE, -42, ",x"},
        {"12.5", "%d", MORE, 12, ".5"},
        {"12345", "%3d", MORE, 123, "45"},
        {"-5", "%1d", BAD, 0, "5"},
        {"0x1F", "%x", S_OK, 31, ""},
        {"0X1F", "%x", S_OK, 31, ""},
        {"1f", "%x", S_OK, 31, ""},
        {"-0x10", "%x", S_OK, -16, ""},
        {"0", "%x", S_OK, 0, ""},
        {"0FF", "%1x", MORE, 0, "FF"},
        {"0x1", "%2x", BAD, 0, "1"},
        {"0x", "%x", BAD, 0, ""},
        {"0xG", "%x", BAD, 0, ""},
        {"0778x", "%o", MORE, 63, "8x"},
        {"abc", "%d", BAD, 0, "abc"},
        {"4294967295", "%u", BAD, 0, ""},
        {"2147483647", "%d", S_OK, 2147483647, ""},
        {"-2147483648", "%i", S_OK, -2147483648, ""},
        {"-", "%d", BAD, 0, ""},
        {"+", "%d", BAD, 0, ""},
        {"- 1", "%d", BAD, 0, "1"},
        {"#H1F", "%@Hd", S_OK, 31, ""},
        {"#B1012x", "%@Bd", MORE, 5, "2x"},
        {"#q17", "%@Qd", BAD, 0, "17"},
        {"#H1234", "%@H2d", S_OK, 4660, ""},
        {"2.75", "%@2d", S_OK, 2, ""},
        {"1e3", "%@3d", S_OK, 1, ""},
        {"  #Q17 x", "%@Qd", MORE, 15, " x"},
        {"99999999999999999999", "%d", BAD, 0, ""},
    });
}

// Range checks follow the target type, with no wrapping: 256 and -1 fail for BYTE, and "#HFFFF"
// fails for short instead of becoming -1. For int64_t these rows expect both the largest and the
// smallest 64-bit value to be refused, while each neighbour one step inward is taken.
TEST(ReadInteger, SizedTargets) {
    RunNumberCases<BYTE>({
        {"255", "%bd", S_OK, 255, ""},
        {"256", "%bd", BAD, 0, ""},
        {"-1", "%bd", BAD, 0, ""},
        {"#HFF", "%@Hbd", S_OK, 255, ""},
        {"#H100", "%@Hbd", BAD, 0, ""},
    });
    RunNumberCases<short>({
        {"32767", "%hd", S_OK, 32767, ""},
        {"32768", "%hd", BAD, 0, ""},
        {"#HFFFF", "%@Hhd", BAD, 0, ""},
    });
    RunNumberCases<int64_t>({
        {"9223372036854775807", "%Id", BAD, 0, ""},
        {"9223372036854775806", "%Id", S_OK, 9223372036854775806LL, ""},
        {"-9223372036854775808", "%Id", BAD, 0, ""},
        {"-9223372036854775807", "%Id", S_OK, -9223372036854775807LL, ""},
    });
}

// "#" takes the width from an int argument that comes before the target. For numbers the width is
// only read: it stays 3 after three digits are taken.
TEST(ReadInteger, WidthFromArgumentIsOnlyRead) {
    CFakeBuffer buffer("12345");
    int width = 3, value = 0;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%#d", &width, &value), MORE);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(buffer.Rest(), "45");
}

// "*" reads and drops the first number without taking an argument, so &value receives the second
// one.
TEST(ReadInteger, SuppressedTakesNoArgument) {
    CFakeBuffer buffer("5,7");
    int value = 0;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%*d,%d", &value), S_OK);
    EXPECT_EQ(value, 7);
}

// The null target is found only after the number has been read, so "42" is gone and " x" is left.
TEST(ReadInteger, NullTargetAfterTheNumber) {
    CFakeBuffer buffer("42 x");
    EXPECT_EQ(ScanWith(buffer, nullptr, "%d", static_cast<int*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(buffer.Rest(), " x");
}

// The non-decimal prefix at the very end of a reply has no digits after it; the reader must
// fail there rather than take the next reply's first character.
TEST(ReadRadix, PrefixAtEndOfReplyDoesNotReadTheNextReply) {
    // The replies end after "#H", after "#", and after blanks then "#". PendingReplies of 1 shows
    // that the "1F" reply is still queued, untouched.
    for (const char* reply : {"#H", "#", "  #"}) {
        SCOPED_TRACE(reply);
        CFakeBuffer buffer(reply);
        buffer.AddReply("1F");
        int value = 0;
        EXPECT_EQ(ScanWith(buffer, nullptr, "%@Hd", &value), BAD);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
        EXPECT_EQ(buffer.PendingReplies(), 1u);
    }
    // A lone minus sign at the end of a reply must fail in the same way, without reading "1" from
    // the next reply.
    CFakeBuffer buffer("-");
    buffer.AddReply("1");
    int value = 0;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%d", &value), BAD);
    EXPECT_EQ(buffer.ReadsPastEnd(), 0);
}

// Here the wrong, lower-case form letter is in the directive, not in the reply. ReadReal, called
// directly with width -1, refuses it before reading anything, so the reply stays whole.
TEST(ReadRadix, BadFormLetterReadsNothing) {
    CFakeBuffer buffer("#h1F");
    double value = 0;
    EXPECT_EQ(CFormattedIo::ReadReal(&buffer, "%@hlf", -1, &value), BAD);
    EXPECT_EQ(buffer.Rest(), "#h1F");
}

TEST(ReadNumber, FailuresOfTheBufferPassThrough) {
    CFakeBuffer buffer("123");
    // The buffer fails after handing over one character. Its own error code comes back, and the
    // target keeps 0.
    buffer.FailAfter(1, CFakeBuffer::kTimeout);
    double value = 0;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%lf", &value), CFakeBuffer::kTimeout);
    EXPECT_EQ(value, 0);

    // A refused push-back of the character that ends the number fails the read.
    CFakeBuffer refuse("12,3");
    refuse.RefusePushBack(true);
    int n = 0;
    EXPECT_EQ(ScanWith(refuse, nullptr, "%d", &n), CFakeBuffer::kPushBackRefused);
    EXPECT_EQ(n, 0);
}

// The number "1.5" must read as 1.5 even under a locale whose decimal separator is a comma. The
// test is skipped when that locale is missing.
TEST(ReadNumber, IgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale's result may be overwritten by the next setlocale call, so the old name is copied
    // before the locale is changed.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale";
    CFakeBuffer buffer("1.5");
    double value = 0;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%lf", &value), S_OK);
    EXPECT_EQ(value, 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// ParseNumberText skips leading blanks and ignores trailing text ("  2.5xyz" gives 2.5). In radix
// 16, "-7FFFFFFF" gives -2147483647. Unlike the "%x" reader, ParseIntegerText accepts "0xg" and
// gives 0.
TEST(ReadNumber, Conversions) {
    double d = 0;
    EXPECT_EQ(CFormattedIo::ParseNumberText("  2.5xyz", &d, 10), S_OK);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(CFormattedIo::ParseNumberText("", &d, 10), BAD);
    EXPECT_EQ(CFormattedIo::ParseNumberText("1", nullptr, 10), E_POINTER);
    EXPECT_EQ(CFormattedIo::ParseNumberText("-7FFFFFFF", &d, 16), S_OK);
    EXPECT_EQ(d, -2147483647.0);
    int i = 0;
    EXPECT_EQ(CFormattedIo::ParseIntegerText("0x7fffffff", &i, 16), S_OK);
    EXPECT_EQ(i, 2147483647);
    EXPECT_EQ(CFormattedIo::ParseIntegerText("0xg", &i, 16), S_OK);
    EXPECT_EQ(i, 0);
    // IsRadixDigit accepts only digits below the radix, in either letter case. Radix 7 answers
    // false even for '1'.
    EXPECT_TRUE(CFormattedIo::IsRadixDigit('1', 2));
    EXPECT_FALSE(CFormattedIo::IsRadixDigit('2', 2));
    EXPECT_FALSE(CFormattedIo::IsRadixDigit('8', 8));
    EXPECT_TRUE(CFormattedIo::IsRadixDigit('f', 16));
    EXPECT_FALSE(CFormattedIo::IsRadixDigit('1', 7));
}

} // namespace
} // namespace qv::test
