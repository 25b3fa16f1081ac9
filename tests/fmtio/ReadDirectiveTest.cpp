// The directive tables: which kind each directive text is, how long it is, and which texts no
// pattern accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/FormattedIo.h"

namespace qv {
namespace {

// One row of a table check: the text given to NextDirective, the kind its first directive must
// have, and that directive's length in characters. A length of 0 stands for the whole text, so
// most rows need not count characters.
struct DirectiveCase {
    const char* text;
    int kind;   // -1: no pattern matches at the start
    int length; // of the directive found (0: the whole text)
};

// Runs NextDirective once on each case from the start of its text and checks the token and end
// pointer. Only the first directive is checked, so text past it stays unread; for example "%d%d"
// must give length 2 with end at the second "%".
void CheckTable(const CFormattedIo::DirectiveExpression& table,
                const std::vector<DirectiveCase>& cases) {
    for (const DirectiveCase& c : cases) {
        // Labels any failure with the case text, so a bad row in a long table can be found.
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        DirectiveToken token;
        bool found = CFormattedIo::NextDirective(table, c.text, &end, &token);
        // For a row that must not match, only the boolean is checked; token and end are not looked
        // at.
        if (c.kind < 0) {
            EXPECT_FALSE(found);
            continue;
        }
        // ASSERT_TRUE returns from CheckTable when it fails, so the remaining rows of that table
        // are skipped as well.
        ASSERT_TRUE(found);
        // Worked case: {"%ld", 1, 0} expects 3, the whole text, while {"a b%d", 0, 3} keeps its 3
        // so that only "a b" forms the literal token.
        int length = c.length ? c.length : static_cast<int>(std::string(c.text).size());
        EXPECT_EQ(token.kind, c.kind);
        EXPECT_EQ(token.length, length);
        EXPECT_EQ(token.text, c.text);
        // end must sit just past the directive, where a following call would start: for "%lg,rest"
        // with length 3 it points at ",rest".
        EXPECT_EQ(end, c.text + length);
    }
}

// The read table gives plain text and "%%" kind 0 and cuts them off before the next lone
// directive. Blanks and tabs may stand between "%" and the conversion, but a newline may not
// ("%\nd" fails). The "@" form letter is case-sensitive ("%@Hd" passes, "%@hd" fails), and "%D",
// "%q", a bare "%" and "%5" are refused.
TEST(ReadDirectiveTable, KindsAndLengths) {
    // Parentheses must enclose a separator and "s": "%(;s)3d" and "%(,s)#$Slf" pass, but "%(x)d"
    // and "%()d" fail. A set ends at its first "]", so "%[^]]" is 4 long and "%[abc" fails. A name
    // in braces must be non-empty and contain no "-".
    CheckTable(CFormattedIo::ReadDirectiveTable(), {
                                                       {"abc", 0, 0},
                                                       {"a b%d", 0, 3},
                                                       {"%%", 0, 0},
                                                       {"%%d", 0, 2},
                                                       {"%d", 1, 0},
                                                       {"% \td", 1, 0},
                                                       {"%\nd", -1, 0},
                                                       {"%ld", 1, 0},
                                                       {"%bd", 1, 0},
                                                       {"%*5d", 1, 0},
                                                       {"%#d", 1, 0},
                                                       {"%@Hd", 1, 0},
                                                       {"%@H 3 Ix", 1, 0},
                                                       {"%@hd", -1, 0},
                                                       {"%Id", 1, 0},
                                                       {"%D", -1, 0},
                                                       {"%,d", 2, 0},
                                                       {"%,3d", 2, 0},
                                                       {"%,#d", 2, 0},
                                                       {"%(;s)3d", 2, 0},
                                                       {"%(,s)#$Slf", 4, 0},
                                                       {"%(x)d", -1, 0},
                                                       {"%()d", -1, 0},
                                                       {"%,5$Sd", 2, 0},
                                                       {"%*,5d", 2, 0},
                                                       {"%10,3d", 2, 0},
                                                       {"%lf", 3, 0},
                                                       {"%Lg", 3, 0},
                                                       {"%e", 3, 0},
                                                       {"%@2lf", 3, 0},
                                                       {"%,lf", 4, 0},
                                                       {"%b", 5, 0},
                                                       {"%hb", 5, 0},
                                                       {"%#hb", 5, 0},
                                                       {"%$SZb", 5, 0},
                                                       {"%#Zb", 5, 0},
                                                       {"%y", 6, 0},
                                                       {"%!oly", 6, 0},
                                                       {"%!olly", 6, 0},
                                                       {"%100!olhy", 6, 0},
                                                       {"%$Shy", 6, 0},
                                                       {"%*y", 6, 0},
                                                       {"%c", 7, 0},
                                                       {"%#c", 7, 0},
                                                       {"%3c", 7, 0},
                                                       {"%T", 8, 0},
                                                       {"%t", 9, 0},
                                                       {"%$Ct", 9, 0},
                                                       {"%s", 10, 0},
                                                       {"%$Bs", 10, 0},
                                                       {"%#$Cs", 10, 0},
                                                       {"%*s", 10, 0},
                                                       {"%[^,]", 11, 0},
                                                       {"%5[0-9]", 11, 0},
                                                       {"%#[^,]", 11, 0},
                                                       {"%[#,]", 11, 0},
                                                       {"%[^]]", 11, 4},
                                                       {"%[abc", -1, 0},
                                                       {"%,s", 12, 0},
                                                       {"%,3$Cs", 12, 0},
                                                       {"%(,s)$S$Bs", 12, 0},
                                                       {"%,$S$BQs", 12, 0},
                                                       {"%10,3s", 12, 0},
                                                       {"%*,#$Cs", 12, 0},
                                                       {"%{VARIANT_BOOL}s", 13, 0},
                                                       {"%{ Name }*s", 13, 0},
                                                       {"%{Name}#s", 13, 0},
                                                       {"%{Name}10s", 13, 0},
                                                       {"%{Name}Qs", 13, 0},
                                                       {"%{Name}[A-Z]", 14, 0},
                                                       {"%{Name},s", 15, 0},
                                                       {"%{Name},$Ss", 15, 0},
                                                       {"%{Name},3s", 15, 0},
                                                       {"%{}s", -1, 0},
                                                       {"%{a-b}s", -1, 0},
                                                       {"%q", -1, 0},
                                                       {"%", -1, 0},
                                                       {"%5", -1, 0},
                                                       {"%d%d", 1, 2},
                                                       {"%lg,rest", 3, 3},
                                                   });
}

// The write table numbers its kinds differently from the read table: "%c" is 8 here but 7 there,
// and "%s" is 9 here but 10 there. It accepts the flags, precision and "*" widths of "%-+0 5.3ld"
// and "%*.*f". It takes "%(;)*$Sd" but refuses "%(;s)d", the opposite of the read rows. "100%"
// gives a 3-character literal that stops before the lone "%".
TEST(WriteDirectiveTable, KindsAndLengths) {
    CheckTable(CFormattedIo::WriteDirectiveTable(),
               {
                   {"CHAN", 0, 0},
                   {"%%", 0, 0},
                   {"%d", 1, 0},
                   {"%bd", 1, 0},
                   {"%-+0 5.3ld", 1, 0},
                   {"%0*d", 1, 0},
                   {"%*.*f", 3, 0},
                   {"%.15lg", 3, 0},
                   {"%@3e", 3, 0},
                   {"%D", -1, 0},
                   {"%,d", 2, 0},
                   {"%(;)*$Sd", 2, 0},
                   {"%(;s)d", -1, 0},
                   {"%,lf", 4, 0},
                   {"%b", 5, 0},
                   {"%*hb", 5, 0},
                   {"%$SZB", 6, 0},
                   {"%!oly", 7, 0},
                   {"%c", 8, 0},
                   {"%-5.2c", 8, 0},
                   {"%s", 9, 0},
                   {"%$Bs", 9, 0},
                   {"%-*.*Qs", 9, 0},
                   {"%,s", 10, 0},
                   {"%{QuorvelTessarionTriggerCouplingEnum}s", 11, 0},
                   {"%{Name}-10qs", 11, 0},
                   {"%{Name},$Ss", 12, 0},
                   {"100%", 0, 3},
                   {"%", -1, 0},
               });
}

// TokenizeFormat cuts a whole format into tokens in order. "%d,%$Ct" gives a directive, the
// literal "," and a directive, whose kinds 1, 0 and 9 match the read-table rows.
TEST(DirectiveTokenizer, WholeFormats) {
    const auto& table = CFormattedIo::ReadDirectiveTable();
    std::vector<DirectiveToken> tokens;
    ASSERT_EQ(CFormattedIo::TokenizeFormat(table, "%d,%$Ct", &tokens), S_OK);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].kind, 1);
    EXPECT_EQ(tokens[1].kind, 0);
    EXPECT_EQ(tokens[2].kind, 9);

    tokens.clear();
    // A format that fails leaves the vector empty, even though its leading "abc" alone would form
    // a valid literal token.
    EXPECT_EQ(CFormattedIo::TokenizeFormat(table, "abc%", &tokens), E_UNEXPECTED);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(CFormattedIo::TokenizeFormat(table, "%q", &tokens), E_UNEXPECTED);
    // An empty format is no error and gives no tokens.
    EXPECT_EQ(CFormattedIo::TokenizeFormat(table, "", &tokens), S_OK);
    EXPECT_TRUE(tokens.empty());
    // An empty, default-built table fails with E_FAIL, a different code from the E_UNEXPECTED of a
    // format that the table refuses.
    EXPECT_EQ(CFormattedIo::TokenizeFormat(CFormattedIo::DirectiveExpression{}, "%d", &tokens),
              E_FAIL);
}

// ParseEnumName removes a "{name}" right after "%" from the directive in place and returns the
// name with its blanks trimmed. "%s" and "%}{s" are left as they are, and the name is not written,
// which the "untouched" value shows.
TEST(DirectiveTokenizer, ParseEnumName) {
    struct Case {
        const char* in;
        const char* directive;
        const char* name;
    } cases[] = {
        {"%{ Name }s", "%s", "Name"},
        {"%{VARIANT_BOOL},3s", "%,3s", "VARIANT_BOOL"},
        {"%s", "%s", "untouched"},
        {"%}{s", "%}{s", "untouched"},
    };
    for (const Case& c : cases) {
        // The name is preset to "untouched", so a case can tell whether ParseEnumName wrote to it.
        CStringA d(c.in), name("untouched");
        ASSERT_EQ(CFormattedIo::ParseEnumName(d, &name), S_OK);
        EXPECT_STREQ(d, c.directive);
        EXPECT_STREQ(name, c.name);
    }
    CStringA d("%{x}s");
    // A null name pointer is refused even though the directive holds a name to take.
    EXPECT_EQ(CFormattedIo::ParseEnumName(d, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace qv
