// The hand-written directive matchers against the pattern texts themselves: both tables are
// compiled with the regular-expression engine and must find the same directive (kind and
// length) for a large set of generated directive-like texts.
#include <gtest/gtest.h>

#if __has_include("platform/atlrx.h")

#include <random>
#include <string>
#include <vector>

#include "fmtio/DirectivePatterns.h"
#include "fmtio/FormattedIo.h"
#include "platform/atlrx.h"

namespace qv {
namespace {
using testing::kReadDirectivePatterns;
using testing::kWriteDirectivePatterns;

// Wraps each pattern in a {} capture group and joins the groups with "|". For patterns "a" and "b"
// the text becomes "^{a}|{b}|", and pop_back drops the final "|". Since "|" binds tighter than
// concatenation, the "^" anchors every alternative.
std::string Assemble(const char* const* patterns, int count) {
    std::string text = "^";
    for (int i = 0; i < count; ++i)
        text += std::string("{") + patterns[i] + "}|";
    text.pop_back();
    return text;
}

// Kind and length by the pattern texts: the first capture group with a non-empty match.
bool MatchByPattern(const CAtlRegExp& re, const std::string& text, int* kind, int* length) {
    // Group indices follow Assemble's wrapping, so group g is pattern g. Groups are counted only
    // for {}, so the () groups inside the patterns do not shift them.
    CAtlREMatchContext ctx;
    if (!re.MatchAnchored(text, &ctx))
        return false;
    // The first group with a non-empty span is taken as the directive kind, and its span length as
    // the length the matcher must report.
    for (unsigned g = 0; g < ctx.m_uNumGroups; ++g) {
        const char* start = nullptr;
        const char* end = nullptr;
        if (ctx.GetMatch(static_cast<int>(g), &start, &end) && start && end > start) {
            *kind = static_cast<int>(g);
            *length = static_cast<int>(end - start);
            return true;
        }
    }
    return false;
}

// ASSERT_* needs a void function; a failing assertion returns from CrossCheck only, and the TEST
// then reports the failure.
void CrossCheck(const CFormattedIo::DirectiveExpression& table, const char* const* patterns,
                int count) {
    CAtlRegExp re;
    ASSERT_EQ(re.Parse(Assemble(patterns, count).c_str(), true), REPARSE_ERROR_OK);
    // Fragments of directive syntax and some noise. "%" appears three times, so it is drawn more
    // often and more texts hold further directives.
    static const char* const pieces[] = {
        "%",    "%",   "%",   " ",  "\t", "*",  "@H",  "@1",     "@h",      "5", "12", "#",  ",",
        "(;s)", "(,)", "(x)", "()", "$S", "$B", "$C",  "$",      "l",       "h", "b",  "I",  "L",
        "d",    "x",   "u",   "f",  "e",  "G",  "s",   "q",      "Q",       "c", "T",  "t",  "y",
        "!ol",  "!ob", "!o",  "[",  "]",  "^",  "a-z", "{Name}", "{ N_1 }", "{", "}",  "-",  "+",
        "0",    ".",   ".3",  ".*", "z",  "Z",  "B",   "0*",     "\n",      "D", "%%", "abc"};
    // A fixed seed makes every run generate the same texts, so a failing text can be reproduced
    // from the message.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> len(1, 7);
    int matched = 0;
    for (int i = 0; i < 200000; ++i) {
        // Each text starts with "%" and gets 1 to 7 random fragments, for example "%" + "@H" + "5"
        // + "d" = "%@H5d".
        std::string text = "%";
        for (int n = len(rng); n > 0; --n)
            text += pieces[pick(rng)];
        int kind = -1, length = 0;
        bool byPattern = MatchByPattern(re, text, &kind, &length);
        DirectiveToken token;
        const char* end = nullptr;
        bool byMatcher = CFormattedIo::NextDirective(table, text.c_str(), &end, &token);
        // Both must agree on whether anything matches; the text is printed on failure.
        ASSERT_EQ(byMatcher, byPattern) << "'" << text << "'";
        if (byPattern) {
            ++matched;
            ASSERT_EQ(token.kind, kind) << "'" << text << "'";
            ASSERT_EQ(token.length, length) << "'" << text << "'";
        }
    }
    // Guards against a check that passes only because almost nothing matched.
    EXPECT_GT(matched, 10000);
}

TEST(DirectivePatterns, ReadMatchersAcceptWhatThePatternsAccept) {
    CrossCheck(CFormattedIo::ReadDirectiveTable(), kReadDirectivePatterns,
               CFormattedIo::kReadDirectiveCount);
}

TEST(DirectivePatterns, WriteMatchersAcceptWhatThePatternsAccept) {
    CrossCheck(CFormattedIo::WriteDirectiveTable(), kWriteDirectivePatterns,
               CFormattedIo::kWriteDirectiveCount);
}

} // namespace
} // namespace qv

#endif
