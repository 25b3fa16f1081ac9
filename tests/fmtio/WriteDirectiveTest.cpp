// The write directive table: which texts are directives of which kind, and how a whole format
// is cut before anything is written.
#include <gtest/gtest.h>

#include <string>

#include "fmtio/WriteTestUtil.h"

namespace qv {
namespace {

using writetest::PrintText;

struct TableCase {
    const char* text;
    int kind;   // -1: no directive at the start of the text
    int length; // 0: the whole text
};

// Each row goes through NextDirective alone. Kind 0 is a run of literal text: "abc%d" stops after
// 3 characters, before the '%', and "%%d" stops after 2, so the 'd' is left for the next token.
// Going by the rows, the other kinds are: 1 integer, 2 integer list, 3 real, 4 real list, 5 'b', 6
// 'B', 7 'y', 8 character, 9 string, 10 string list, 11 enumeration keyword and 12 its list.
TEST(WriteTable, KindsAndLengths) {
    const TableCase cases[] = {
        {"CHAN", 0, 0},
        {"abc%d", 0, 3},
        {"%%", 0, 0},
        {"%%d", 0, 2},
        {"%d", 1, 0},
        {"% \t-+0 5.3ld", 1, 0},
        {"%bd", 1, 0}, // an 8-bit integer, never a block followed by 'd'
        {"%Id", 1, 0},
        {"%@H8d", 1, 0},
        {"%0@H8d", 1, 0},
        {"%@B 10.4hx", 1, 0},
        {"%0*d", 1, 0},
        {"%@H0*d", 1, 0}, // zero fill with the width from an argument after an @-form
        {"%00*.*d", 1, 0},
        {"%0\td", 1, 0}, // the '0' is the width, the tab the blanks after it
        {"%0 \td", 1, 0},
        {"%5 .2 d", 1, 0},
        {"%.15lg", 3, 0},
        {"%*.*f", 3, 0},
        {"%Lf", 3, 0},
        {"%@3e", 3, 0},
        {"%,d", 2, 0},
        {"%5,3d", 2, 0},
        {"%*,*d", 2, 0},
        {"%(;) 3 $S hd", 2, 0},
        {"%@H,2d", 2, 0},
        {"%,lf", 4, 0},
        {"%(n)*$Sf", 4, 0},
        {"%b", 5, 0},
        {"%3hb", 5, 0},
        {"%*$S Zb", 5, 0},
        {"%b,", 5, 2},
        {"%3B", 6, 0},
        {"%$SIB", 6, 0},
        {"%y", 7, 0},
        {"%!oly", 7, 0},
        {"%2!ol hy", 7, 0},
        {"%!olly", 7, 0},
        {"%c", 8, 0},
        {"% - 5.2c", 8, 0},
        {"%s", 9, 0},
        {"%-*.*Qs", 9, 0},
        {"%$Cs", 9, 0},
        {"%$B qs", 9, 0},
        {"%,s", 10, 0},
        {"%-5(t)*$S$Bqs", 10, 0},
        {"%{Name}s", 11, 0},
        {"% { VARIANT_BOOL } -10.3qs", 11, 0},
        {"%{Name},$Ss", 12, 0},
        {"%{Name}(s)2Qs", 12, 0},
        // Refused.
        {"%", -1, 0},
        {"%D", -1, 0},
        {"%X", -1, 0},
        {"%I64d", -1, 0},
        {"%lld", -1, 0},
        {"%hhd", -1, 0},
        {"%#x", -1, 0},
        {"%+5s", -1, 0},
        {"%05c", 8, 0}, // digits are a width: "05"
        {"%0-5s", -1, 0},
        {"%.d", -1, 0},
        {"%5*d", -1, 0},
        {"%(;s)d", -1, 0}, // one separator only
        {"%(x)d", -1, 0},
        {"%,$Sb", -1, 0},
        {"%\nd", -1, 0},
        {"%{}s", -1, 0},
        {"%{a-b}s", -1, 0},
        {"%{Name}c", -1, 0},
        {"%zy", -1, 0},
        {"%!ox y", -1, 0},
        {"%@4d", -1, 0},
        {"%q", -1, 0},
    };
    // The table is fetched once and shared by every row. The ASSERT ends the test before a null
    // table could be dereferenced.
    const CFormattedIo::DirectiveExpression* table = nullptr;
    ASSERT_EQ(CFormattedIo::GetWriteExpression(&table), S_OK);
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        DirectiveToken token;
        // Matching starts only at the beginning of c.text. end receives the point where matching
        // stopped, and found is false when nothing the table knows begins there.
        bool found = CFormattedIo::NextDirective(*table, c.text, &end, &token);
        if (c.kind < 0) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        // A row with a length uses it. For example, "%b," expects 2, so the comma after the 'b' is
        // not read as a list separator.
        int length = c.length ? c.length : int(std::string(c.text).size());
        EXPECT_EQ(token.kind, c.kind);
        EXPECT_EQ(token.length, length);
        // end must lie exactly past the token, at text + length, so that a caller can resume
        // scanning from it.
        EXPECT_EQ(end, c.text + length);
    }
}

// The format is checked as a whole before output starts, so an error late in the format still
// means nothing is written.
TEST(WriteTable, WholeFormatIsCutBeforeAnythingIsWritten) {
    // A bad directive anywhere: nothing is written and no argument is taken.
    for (const char* format : {"100%", "CHAN%d:%D", "%d%", "%5*d", "%s%+5s"}) {
        SCOPED_TRACE(format);
        writetest::Written w = PrintText(nullptr, format, 1, 2, 3);
        EXPECT_EQ(w.hr, E_UNEXPECTED);
        EXPECT_EQ(w.text, "");
    }
    std::vector<DirectiveToken> tokens;
    // A newline and an escaped percent each become a kind 0 token of their own. They do not join
    // the literal text beside them.
    ASSERT_EQ(CFormattedIo::TokenizeWriteFormat("CHAN%d:RANG %.15lg\n%%", &tokens), S_OK);
    ASSERT_EQ(tokens.size(), 6u);
    const int kinds[] = {0, 1, 0, 3, 0, 0};
    const char* texts[] = {"CHAN", "%d", ":RANG ", "%.15lg", "\n", "%%"};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].kind, kinds[i]);
        // Exactly length characters are taken from text, so nothing past the token's end takes
        // part in the comparison.
        EXPECT_EQ(std::string(tokens[i].text, std::size_t(tokens[i].length)), texts[i]);
    }
}

// An empty format succeeds and writes nothing. Each "%%" becomes one percent sign, and a letter
// after it stays plain text.
TEST(WriteEngine, LiteralsAndEmptyFormat) {
    EXPECT_EQ(PrintText(nullptr, "").hr, S_OK);
    EXPECT_EQ(PrintText(nullptr, "*RST").text, "*RST");
    EXPECT_EQ(PrintText(nullptr, "%%").text, "%");
    EXPECT_EQ(PrintText(nullptr, "%%%%").text, "%%");
    EXPECT_EQ(PrintText(nullptr, "%%d").text, "%d");
    VaList args;
    // A null writer gets E_INVALIDARG, even though the format is only a literal.
    EXPECT_EQ(CFormattedIo::Print(nullptr, nullptr, "x", &args), E_INVALIDARG);
}

// Everything written reaches Output. Each piece ending in a newline is also handed on as a
// message, so the trailing "B 2", which has no newline, is not a message.
TEST(WriteEngine, NewlineFlushesThroughTheBuffer) {
    test::CFakeBuffer buffer;
    ASSERT_EQ(writetest::PrintTo(&buffer, nullptr, "A %d\nB %d", 1, 2), S_OK);
    EXPECT_EQ(buffer.Output(), "A 1\nB 2");
    ASSERT_EQ(buffer.Messages().size(), 1u);
    EXPECT_EQ(buffer.Messages()[0], "A 1\n");
}

TEST(WriteEngine, FailureLeavesEarlierDirectivesWritten) {
    // Arguments are checked while writing, unlike format errors. The null string stops the second
    // directive after "A1B", so "C" and the value 3 are never reached.
    writetest::Written w = PrintText(nullptr, "A%dB%sC%d", 1, static_cast<const char*>(nullptr), 3);
    EXPECT_EQ(w.hr, E_INVALIDARG);
    EXPECT_EQ(w.text, "A1B");
}

// Star values are taken from the arguments before the value itself, width first and then
// precision. A negative star width means left-justify: -8 puts the padding after "3.14".
TEST(WriteEngine, StarsTakeArgumentsInOrder) {
    EXPECT_EQ(PrintText(nullptr, "[%*.*f]", 8, 2, 3.14159).text, "[    3.14]");
    EXPECT_EQ(PrintText(nullptr, "[%*.*f]", -8, 2, 3.14159).text, "[3.14    ]");
    EXPECT_EQ(PrintText(nullptr, "[%0*d]", 5, 42).text, "[00042]");
    // With a negative star width the '0' flag gives way to left justification, so the padding is
    // blanks: "42   ".
    EXPECT_EQ(PrintText(nullptr, "[%0*d]", -5, 42).text, "[42   ]");
    // The width counts the "#H" prefix: 6 - 2 = 4 digit places, so 255 becomes "#H00FF".
    EXPECT_EQ(PrintText(nullptr, "[%@H0*d]", 6, 255).text, "[#H00FF]");
    // A negative precision counts as none.
    EXPECT_EQ(PrintText(nullptr, "[%.*f]", -1, 1.5).text, "[1.500000]");
}

} // namespace
} // namespace qv
