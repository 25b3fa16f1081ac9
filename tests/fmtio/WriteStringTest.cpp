// Characters, strings and enumeration keywords of the write engine.
#include <gtest/gtest.h>

#include <string>

#include "fmtio/WriteTestUtil.h"
#include "platform/atlcomcli.h"

namespace qv {
namespace {

using writetest::CWriteEnumFormatter;
using writetest::PrintText;

struct TextCase {
    const char* format;
    const char* value;
    const char* text;
};

// q wraps the text in single quotes and Q in double quotes. The width counts the marks, and the
// precision cuts the quoted text, so "%.3qs" loses its closing mark. A quote inside the text is
// written as it is, and the ' ' flag has no effect on strings.
TEST(WriteStrings, QuotingWidthAndPrecision) {
    const TextCase cases[] = {
        {"%s", "abc", "abc"},        {"%s", "", ""},
        {"%qs", "abc", "'abc'"},     {"%Qs", "abc", "\"abc\""},
        {"%-7qs", "abc", "'abc'  "}, {"%7Qs", "abc", "  \"abc\""},
        {"%.3qs", "abc", "'ab"}, // the marks count
        {"%qs", "it's", "'it's'"},   {"%.2s", "abc", "ab"},
        {"%5s", "abc", "  abc"},     {"%-5s|", "abc", "abc  |"},
        {"% 5s", "abc", "  abc"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.format);
        writetest::Written w = PrintText(nullptr, c.format, c.value);
        EXPECT_EQ(w.hr, S_OK);
        EXPECT_EQ(w.text, c.text);
    }
    EXPECT_EQ(PrintText(nullptr, "%*s", 5, "abc").text, "  abc");
    // The star width -5 left-justifies, and the star precision 1 keeps only "a".
    EXPECT_EQ(PrintText(nullptr, "%*.*s", -5, 1, "abc").text, "a    ");
}

TEST(WriteStrings, BstrAndCStringForms) {
    // $B takes the BSTR itself as the argument, and the quoted form wraps the converted text.
    CComBSTR bstr(u"Gr\u00fc\u00dfe");
    EXPECT_EQ(PrintText(nullptr, "%$Bs", static_cast<BSTR>(bstr)).text, "Gr\xc3\xbc\xc3\x9f"
                                                                        "e");
    EXPECT_EQ(PrintText(nullptr, "%$B qs", static_cast<BSTR>(bstr)).text, "'Gr\xc3\xbc\xc3\x9f"
                                                                          "e'");
    // Up to the first NUL character.
    BSTR embedded = SysAllocStringLen(u"ab\0cd", 5);
    // The BSTR is allocated with length 5, but writing stops at the first NUL character.
    EXPECT_EQ(PrintText(nullptr, "%$Bs", embedded).text, "ab");
    SysFreeString(embedded);

    // A CStringA travels as a pointer to it.
    CStringA s("xyz");
    // Width -5 adds nothing, because "\"xyz\"" is already 5 characters with its quotes.
    EXPECT_EQ(PrintText(nullptr, "%-5$CQs|", &s).text, "\"xyz\"|");
    CStringA nul("a\0b", 3);
    // nul holds three characters, but only the one before its NUL is written.
    EXPECT_EQ(PrintText(nullptr, "%$Cs", &nul).text, "a");
}

TEST(WriteStrings, NullArgumentsAreRefused) {
    // A null string is refused after "A" has already been written. Each call below prints afresh,
    // and this one checks that text.
    EXPECT_EQ(PrintText(nullptr, "A%s", static_cast<const char*>(nullptr)).hr, E_INVALIDARG);
    EXPECT_EQ(PrintText(nullptr, "A%s", static_cast<const char*>(nullptr)).text, "A");
    EXPECT_EQ(PrintText(nullptr, "%$Bs", static_cast<BSTR>(nullptr)).hr, E_INVALIDARG);
    EXPECT_EQ(PrintText(nullptr, "%$Cs", static_cast<CStringA*>(nullptr)).hr, E_INVALIDARG);
}

TEST(WriteStrings, Characters) {
    // %c takes an int and writes its low 8 bits. 0x141 keeps 0x41, 'A', and the precision is
    // ignored.
    EXPECT_EQ(PrintText(nullptr, "%c", 65).text, "A");
    EXPECT_EQ(PrintText(nullptr, "%-3c|", 65).text, "A  |");
    EXPECT_EQ(PrintText(nullptr, "%3.1c", 0x141).text, "  A"); // low 8 bits; no precision
    // A zero character cannot be written: the fill before it is, then E_UNEXPECTED.
    writetest::Written w = PrintText(nullptr, "%3c", 0);
    EXPECT_EQ(w.hr, E_UNEXPECTED);
    EXPECT_EQ(w.text, "  ");
}

// The name in braces is the type name passed to FormatEnum, and the keyword it returns is then
// treated like a string argument.
TEST(WriteEnums, KeywordsThroughTheFormatter) {
    CWriteEnumFormatter f;
    f.Add("Coupling", 1, "AC");
    f.Add("Coupling", 2, "DC");
    f.Add("VARIANT_BOOL", -1, "ON");
    f.Add("variant_bool", -1, "on");
    EXPECT_EQ(writetest::PrintText(&f, "CHAN1:COUP %{Coupling}s", 2).text, "CHAN1:COUP DC");
    // Blanks inside the braces are trimmed, so "{ Coupling }" still finds the Coupling keywords.
    EXPECT_EQ(writetest::PrintText(&f, "%{ Coupling }qs", 1).text, "'AC'");
    EXPECT_EQ(writetest::PrintText(&f, "%{Coupling}-4s|", 1).text, "AC  |");
    // The two stars come before the value: width 4 and precision 1 turn the keyword "AC" into "
    // A".
    EXPECT_EQ(writetest::PrintText(&f, "%{Coupling}*.*s|", 4, 1, 1).text, "   A|");
    // VARIANT_BOOL takes a 16-bit value whatever the case of the name: 0x1FFFF is -1.
    EXPECT_EQ(writetest::PrintText(&f, "%{VARIANT_BOOL}s", 0x1FFFF).text, "ON");
    EXPECT_EQ(writetest::PrintText(&f, "%{variant_bool}s", 0x1FFFF).text, "on");
    // The formatter receives the type name as written in the format, and the value narrowed to -1.
    EXPECT_EQ(f.Requests().back(), std::make_pair(std::string("variant_bool"), -1));
    EXPECT_EQ(writetest::PrintText(&f, "%{Coupling}s", 0x1FFFF).hr, CWriteEnumFormatter::kUnknown);
    // For any other type, the whole int reaches the formatter without narrowing.
    EXPECT_EQ(f.Requests().back().second, 0x1FFFF);

    // The formatter's failure passes through; the text before stays.
    writetest::Written w = writetest::PrintText(&f, "A%{Coupling}sB", 9);
    EXPECT_EQ(w.hr, CWriteEnumFormatter::kUnknown);
    EXPECT_EQ(w.text, "A");
    // Without a formatter, an enumeration directive is refused with E_INVALIDARG.
    EXPECT_EQ(writetest::PrintText(nullptr, "%{Coupling}s", 1).hr, E_INVALIDARG);
}

} // namespace
} // namespace qv
