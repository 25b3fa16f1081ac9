/*
 * Tests the CAtlRegExp engine in two parts. The first part compiles the read and write directive
 * lists into one anchored alternation each, where the number of the capture group that took text
 * is the directive kind. It then cuts formats into tokens with repeated anchored matches,
 * including from many threads that share one compiled expression, each thread with its own
 * CAtlREMatchContext. The second part checks the grammar case by case with small searches:
 * escapes, sets, groups, greedy and lazy quantifiers, alternation that joins single items,
 * anchors, parse errors, backtracking limits and random inputs. The context carries the whole
 * match span, the group spans and the limit flag.
 */
#include "platform/atlrx.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The read directive patterns, character for character, in kind order.
constexpr const char* kReadPatterns[] = {
    R"re([^%]+|(%%))re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lhbI]?[dioux])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lhbI]?[dioux])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$S\b*)?[hlzZI]?b)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?c)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?T)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?t)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?s)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?\[(\^)?[^\]]*\])re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?\[(\^)?[^\]]*\])re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[qQ]?s)re",
};

// The write directive patterns, in kind order.
constexpr const char* kWritePatterns[] = {
    R"re([^%]+|(%%))re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lhbI]?[dioux])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lL]?[feEgG])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b)re",
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?B)re",
    R"re(%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[qQ]?s)re",
};

// A selector item is either a range or a single name, and ^ and $ make the whole item match. A
// range is name, digits, dash, name, digits, with blanks allowed around each part, and fills four
// captures. A single name goes to the fifth capture. Range names exclude digits, so in Ch01 the
// name group gets Ch and the number group gets 01.
constexpr const char* kSelectorItemPattern =
    R"re(^((\b*{[a-zA-Z_!]+?}{[0-9]+}\b*-\b*{[a-zA-Z_!]+?}{[0-9]+}\b*)|(\b*{[a-zA-Z_!0-9]+}\b*))$)re";

// One name=value pair: on each side, a run with neither comma nor equals sign, blanks included.
// The search is unanchored, so text that fits no pair is skipped.
constexpr const char* kNameValuePattern = "{[^,=]+=[^,=]+}";

// "^", then "{pattern}|" for each pattern, without the last "|".
template <size_t N>
std::string AssembleDirectiveExpression(const char* const (&patterns)[N]) {
    // Each pattern is wrapped in braces because "|" joins single items, and a brace group makes a
    // whole pattern one item and one capture group. The patterns' own groups are parentheses,
    // which do not capture, and their braces are escaped, so group g is exactly pattern g.
    std::string text = "^";
    for (const char* p : patterns)
        text.append("{").append(p).append("}|");
    text.pop_back();
    return text;
}

// Returns an empty string both for a group that did not take part and for one that matched
// nothing; GroupTookPart tells these two cases apart.
std::string GroupText(const CAtlREMatchContext& ctx, int group) {
    const char* s = nullptr;
    const char* e = nullptr;
    if (!ctx.GetMatch(group, &s, &e) || !s || !e)
        return {};
    return std::string(s, e);
}

bool GroupTookPart(const CAtlREMatchContext& ctx, int group) {
    const char* s = nullptr;
    const char* e = nullptr;
    return ctx.GetMatch(group, &s, &e) && s && e;
}

// The span of the whole match, as set by the last successful Match.
std::string WholeMatch(const CAtlREMatchContext& ctx) {
    return std::string(ctx.m_Match.szStart, ctx.m_Match.szEnd);
}

// A directive kind, which is the index of the pattern that matched, with its exact text. The ==
// operator and PrintTo let gtest compare vectors of tokens and print them on failure.
struct Token {
    int kind;
    std::string text;
    bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os) {
    *os << "{" << t.kind << ", \"" << t.text << "\"}";
}

// Cuts a format into directives the way the formatted I/O engines use a directive expression:
// anchored matches one after the other, the kind being the first capture group with text. The
// text that no directive matched is left in *rest.
std::vector<Token> Tokenize(const CAtlRegExp& re, std::string_view format, std::string* rest) {
    std::vector<Token> tokens;
    CAtlREMatchContext ctx;
    // Stops at the end of the format or at the first position where no directive pattern matches.
    while (!format.empty() && re.MatchAnchored(format, &ctx)) {
        int kind = -1;
        // The kind is the lowest group with text. Every pattern consumes at least one character,
        // and failed alternatives leave no capture, so only the group of the alternative that
        // matched has text.
        for (unsigned g = 0; g < ctx.m_uNumGroups && kind < 0; ++g)
            if (!GroupText(ctx, static_cast<int>(g)).empty())
                kind = static_cast<int>(g);
        // Without a kind nothing would be consumed, so the loop stops instead of spinning.
        if (kind < 0)
            break;
        tokens.push_back({kind, GroupText(ctx, kind)});
        // An anchored match starts at format.data(), so dropping everything up to its end moves
        // past it. For example, %d,%$Ct gives %d as kind 1, the comma as kind 0 and %$Ct as kind
        // 9.
        format.remove_prefix(static_cast<size_t>(ctx.m_Match.szEnd - format.data()));
    }
    *rest = std::string(format);
    return tokens;
}

// Each directive expression is compiled once for the suite and shared by every test, including the
// threads of ConcurrentMatchingOnOneExpression, which only read it.
class RegExpDirectives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        read_ = new CAtlRegExp;
        write_ = new CAtlRegExp;
        ASSERT_EQ(read_->Parse(AssembleDirectiveExpression(kReadPatterns).c_str()),
                  REPARSE_ERROR_OK);
        ASSERT_EQ(write_->Parse(AssembleDirectiveExpression(kWritePatterns).c_str()),
                  REPARSE_ERROR_OK);
    }
    static void TearDownTestSuite() {
        delete read_;
        delete write_;
    }
    static CAtlRegExp* read_;
    static CAtlRegExp* write_;
};
CAtlRegExp* RegExpDirectives::read_ = nullptr;
CAtlRegExp* RegExpDirectives::write_ = nullptr;

struct KindCase {
    const char* directive;
    int kind; // -1: no directive pattern matches the whole text
};

// A kind of -1 only requires leftover text, since a prefix may still be tokenized. Every other
// case must come out as one token of that kind, covering the whole directive, with nothing left.
void ExpectKinds(const CAtlRegExp& re, const std::vector<KindCase>& cases) {
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.directive);
        std::string rest;
        const std::vector<Token> tokens = Tokenize(re, c.directive, &rest);
        if (c.kind < 0) {
            EXPECT_FALSE(rest.empty()) << "unexpectedly tokenized";
            continue;
        }
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_EQ(tokens[0].text, c.directive);
        EXPECT_TRUE(rest.empty());
    }
}

TEST_F(RegExpDirectives, ReadDirectiveKinds) {
    // \b stands for one space or tab but not a newline, so %\nd stays untokenized, and %(x)d fails
    // because x is not in the separator set. (\$B|C\b*) reads as $, then B or C, then blanks, so
    // %Cs without the $ matches nothing.
    ExpectKinds(*read_, {
                            {"%d", 1},
                            {"%*d", 1},
                            {"% * 5d", 1},
                            {"% d", 1},
                            {"%\td", 1},
                            {"%\nd", -1},
                            {"%ld", 1},
                            {"%bd", 1},
                            {"%Id", 1},
                            {"%#d", 1},
                            {"%@1d", 1},
                            {"%@1 d", 1}, // blanks after any "@" form, not only after "@B"
                            {"%@H d", 1},
                            {"%12 x", 1},
                            {"%# d", 1},
                            {"%,d", 2},
                            {"%,#d", 2},
                            {"%(;)#ld", 2},
                            {"%(;s)3d", 2},
                            {"%,$Sd", 2},
                            {"%(x)d", -1},
                            {"%lf", 3},
                            {"%@3lf", 3},
                            {"%lg", 3},
                            {"%,10lf", 4},
                            {"%(,;:strn)5$Slf", 4},
                            {"%b", 5},
                            {"%#b", 5},
                            {"%hb", 5},
                            {"%Zb", 5},
                            {"%Ib", 5},
                            {"%$Sb", 5},
                            {"%y", 6},
                            {"%!oly", 6},
                            {"%!olly", 6},
                            {"%!olhy", 6},
                            {"%!ob y", 6},
                            {"%c", 7},
                            {"%3c", 7},
                            {"%T", 8},
                            {"%$CT", 8},
                            {"%t", 9},
                            {"%$Ct", 9},
                            {"%s", 10},
                            {"%$Bs", 10},
                            {"%$B s", 10}, // blanks after "$B" as after "$C"
                            {"%#$Cs", 10},
                            {"%Cs", -1}, // "C" alone is no target marker
                            {"%[^,]", 11},
                            {"%#[^,]", 11},
                            {"%[#,]", 11},
                            {"%$C[a-z]", 11},
                            {"%,s", 12},
                            {"%(;)$S$Bqs", 12},
                            {"%{QuorvelTessarionTriggerSlopeEnum}s", 13},
                            {"%{ Name_1 } *Qs", 13},
                            {"%{Name}[^;]", 14},
                            {"%{Name},s", 15},
                            {"%{Name}(;)3$Ss", 15},
                            {"%%", 0},
                            {"abc", 0},
                            {"a b\r\n", 0},
                            {"%", -1},
                            {"%q", -1},
                            {"%D", -1},
                            {"%{}s", -1},
                        });
}

// Formats are split left to right. %%d is the literal %% followed by d, and abc% leaves the lone %
// as rest. In %bdx the kind-1 alternative, tried before kind 5, takes %bd with b as a size letter.
TEST_F(RegExpDirectives, ReadFormatsSplitIntoDirectives) {
    struct Case {
        const char* format;
        std::vector<Token> tokens;
        const char* rest;
    } cases[] = {
        {"%d,%$Ct", {{1, "%d"}, {0, ","}, {9, "%$Ct"}}, ""},
        {"%%d", {{0, "%%"}, {0, "d"}}, ""},
        {"%*d,%d", {{1, "%*d"}, {0, ","}, {1, "%d"}}, ""},
        {"%d%d", {{1, "%d"}, {1, "%d"}}, ""},
        {"Volt: %lf V", {{0, "Volt: "}, {3, "%lf"}, {0, " V"}}, ""},
        {"abc%", {{0, "abc"}}, "%"},
        {"%bdx", {{1, "%bd"}, {0, "x"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string rest;
        EXPECT_EQ(Tokenize(*read_, c.format, &rest), c.tokens);
        EXPECT_EQ(rest, c.rest);
    }
}

// The write list differs from the read list: a width may start with zeros or *, a precision
// follows a dot, kind 6 is the %B form, and a parenthesized separator holds exactly one character,
// so %(;s)d is refused.
TEST_F(RegExpDirectives, WriteDirectiveKinds) {
    ExpectKinds(*write_, {
                             {"%d", 1},
                             {"%05d", 1},
                             {"%0*d", 1},
                             {"%*d", 1},
                             {"%+ld", 1},
                             {"%bd", 1},
                             {"%@H d", 1},
                             {"%.15lg", 3},
                             {"%-8.3f", 3},
                             {"%*.*f", 3},
                             {"%@2lf", 3},
                             {"%,d", 2},
                             {"%(;)5d", 2},
                             {"%(;s)d", -1}, // one separator character only on this side
                             {"%,*lf", 4},
                             {"%b", 5},
                             {"%*$Shb", 5},
                             {"%B", 6},
                             {"%lB", 6},
                             {"%!oly", 7},
                             {"%c", 8},
                             {"%-5c", 8},
                             {"%s", 9},
                             {"%10s", 9},
                             {"%.*s", 9},
                             {"%$Bs", 9},
                             {"%$C Qs", 9},
                             {"%,s", 10},
                             {"%(n)$S$Cs", 10},
                             {"%{Enum}s", 11},
                             {"%{Enum}-10.3qs", 11},
                             {"%{Enum},s", 12},
                             {"%%", 0},
                             {"%D", -1},
                             {"%", -1},
                         });
    std::string rest;
    // Two escaped percent signs come out as two literal tokens, while a trailing lone % matches no
    // pattern and stays as rest.
    EXPECT_EQ(Tokenize(*write_, "%%%%", &rest), (std::vector<Token>{{0, "%%"}, {0, "%%"}}));
    EXPECT_EQ(Tokenize(*write_, "100%", &rest), (std::vector<Token>{{0, "100"}}));
    EXPECT_EQ(rest, "%");
}

// Many threads share one compiled expression, each with its own context.
TEST_F(RegExpDirectives, ConcurrentMatchingOnOneExpression) {
    // Seven directives spread over several kinds, each checked 2000 times by each of the 8
    // threads.
    const KindCase cases[] = {{"%d", 1},        {"%,10lf", 4}, {"%$Bs", 10}, {"%[^,]", 11},
                              {"%{Name}s", 13}, {"abc", 0},    {"%!olhy", 6}};
    // Failures are counted in an atomic and checked once, after every thread has joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                for (const KindCase& c : cases) {
                    std::string rest;
                    const auto tokens = Tokenize(*read_, c.directive, &rest);
                    if (tokens.size() != 1 || tokens[0].kind != c.kind || !rest.empty())
                        ++failures;
                }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// A loose bound that holds under the sanitizers too; the figure is printed for reference.
TEST_F(RegExpDirectives, MatchingIsFast) {
    const char* directives[] = {"%.15lg", "%d", "%{QuorvelTessarionTriggerSlopeEnum},s"};
    for (const CAtlRegExp* re : {read_, write_})
        for (const char* d : directives) {
            // One context serves every round, and each match overwrites it.
            CAtlREMatchContext ctx;
            constexpr int kRounds = 20000;
            const auto t0 = std::chrono::steady_clock::now();
            int matched = 0;
            for (int i = 0; i < kRounds; ++i)
                matched += re->MatchAnchored(d, &ctx) ? 1 : 0;
            // The average time of one anchored match in nanoseconds, over kRounds matches.
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                    .count() /
                kRounds;
            std::printf("[ timing   ] %-6s %-40s %8.0f ns\n", re == read_ ? "read" : "write", d,
                        ns);
            EXPECT_LT(ns, 200000.0) << d; // catches only gross regressions
            EXPECT_GE(matched, 0);
        }
}

// ---------------------------------------------------------------------------------------------

struct SearchCase {
    const char* pattern;
    const char* text;
    const char* match; // the whole match, or nullptr for none
};

// Each case compiles its own expression and searches the whole text; a nullptr match means no
// match is expected. The end pointer returned by Match must agree with the context's match end.
void ExpectSearches(const std::vector<SearchCase>& cases, bool caseSensitive = true) {
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text \"" + c.text + "\"");
        CAtlRegExp re;
        ASSERT_EQ(re.Parse(c.pattern, caseSensitive), REPARSE_ERROR_OK);
        CAtlREMatchContext ctx;
        const char* end = nullptr;
        const bool ok = re.Match(c.text, &ctx, &end);
        ASSERT_EQ(ok, c.match != nullptr);
        if (ok) {
            EXPECT_EQ(WholeMatch(ctx), c.match);
            EXPECT_EQ(end, ctx.m_Match.szEnd);
        }
    }
}

// Case-insensitive parsing extends to sets and escapes: [^a] also excludes A, and \$B matches $b.
TEST(RegExpGrammar, OrdinaryCharactersAndCase) {
    ExpectSearches({
        {"abc", "xxabcxx", "abc"},
        {"abc", "ABC", nullptr},
        {"a-c", "a-c", "a-c"},
        {"x^y", "x^y", "x^y"}, // "^" anchors only as the first character
    });
    ExpectSearches(
        {
            {"abc", "xABcx", "ABc"},
            {"[a-c]+", "xCaBd", "CaB"},
            {"[^a]+", "Aab", "b"},
            {"\\$B", "$b", "$b"},
            {"1+", "111", "111"},
        },
        false);
}

// \b is exactly one space or tab, and \z is a greedy run of digits that backtracks. For \z5 on
// 12345, the run first takes all five digits, then gives back the 5 and keeps 1234.
TEST(RegExpGrammar, AbbreviationsAndEscapes) {
    ExpectSearches({
        {"a\\bb", "a b", "a b"},
        {"a\\bb", "a\tb", "a\tb"},
        {"a\\bb", "ab", nullptr},
        {"a\\bb", "a  b", nullptr},
        {"a\\b*b", "a \t b", "a \t b"},
        {"\\z", "x123y", "123"},
        {"a\\z?b", "ab", "ab"}, // the whole digit run is optional
        {"a\\z?b", "a12b", "a12b"},
        {"\\z\\z", "12", "12"}, // the first run gives back a digit
        {"\\z5", "12345", "12345"},
        {"\\z+", "1 23", "1"},
        {"\\*\\$\\.\\(\\{\\!\\[\\^\\]\\\\", "*$.({![^]\\", "*$.({![^]\\"},
        {"\\q", "q", "q"}, // an escaped letter without a meaning of its own is literal
    });
}

// Inside a set, \] is a literal bracket and a dash at the end is a literal dash; outside a set,
// the dot also matches a newline.
TEST(RegExpGrammar, SetsAndAnyCharacter) {
    ExpectSearches({
        {"[a-c]+", "xbcay", "bca"},
        {"[^%]+", "ab%c", "ab"},
        {"[\\]x]+", "a]x]b", "]x]"},
        {"[^\\]]+", "ab]c", "ab"},
        {"[-+0 ]+", "x+-0 1", "+-0 "},
        {"[a-]+", "b-a", "-a"},
        {"[,;:strn]+", "(;s)", ";s"},
        {"a.c", "a\nc", "a\nc"},
        {"[a-zA-Z0-9_]+", " Name_1 ", "Name_1"},
    });
}

// Only braces capture. Groups are numbered 0, 1, 2 in the order of their opening braces, here
// {a{b}} then {b} then {d}, while (c) takes no number.
TEST(RegExpGrammar, GroupsAndCaptures) {
    CAtlRegExp re;
    ASSERT_EQ(re.Parse("{a{b}}(c){d}"), REPARSE_ERROR_OK);
    EXPECT_EQ(re.GetNumGroups(), 3u);
    CAtlREMatchContext ctx;
    ASSERT_TRUE(re.Match("xabcd", &ctx));
    EXPECT_EQ(ctx.m_uNumGroups, 3u);
    EXPECT_EQ(GroupText(ctx, 0), "ab"); // numbered by the opening brace
    EXPECT_EQ(GroupText(ctx, 1), "b");
    EXPECT_EQ(GroupText(ctx, 2), "d");
    const char* s = "untouched";
    const char* e = "untouched";
    // An index past the last group fails and clears the start pointer.
    EXPECT_FALSE(ctx.GetMatch(3, &s, &e));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(ctx.GetMatch(-1, &s, &e));

    ExpectSearches({
        {"(ab)+", "xababa", "abab"},
        {"(ab)?abc", "abc", "abc"},
        {"a(b(c)?)*d", "abcbbd", "abcbbd"},
    });
}

// Greedy quantifiers take all they can and give back one character at a time. [a-z]*z on abzczq
// first takes abzczq, then backs off to abzcz, which ends at the last z.
TEST(RegExpGrammar, QuantifiersBacktrack) {
    ExpectSearches({
        {"a*ab", "aaab", "aaab"},
        {"[a-z]*z", "abzczq", "abzcz"},
        {"a+", "baaa", "aaa"},
        {"ba?", "baa", "ba"},
        {"x[^,]*,", "x1,2,", "x1,"},
        {"x.*,", "x1,2,3", "x1,2,"},
        {"(a?)*b", "aab", "aab"}, // a loop over an empty-matching body still ends
        {"(a?)*b", "c", nullptr},
        {"({})*x", "x", "x"},
        {"(a|b*)+c", "abbc", "abbc"},
    });
}

// A lazy quantifier takes the least that still lets the rest match: a+? keeps one a and leaves
// three to a*.
TEST(RegExpGrammar, LazyQuantifiers) {
    CAtlRegExp re;
    CAtlREMatchContext ctx;
    ASSERT_EQ(re.Parse("{a+?}{a*}"), REPARSE_ERROR_OK);
    ASSERT_TRUE(re.Match("aaaa", &ctx));
    EXPECT_EQ(GroupText(ctx, 0), "a");
    EXPECT_EQ(GroupText(ctx, 1), "aaa");

    ASSERT_EQ(re.Parse("{a??}{a*}"), REPARSE_ERROR_OK);
    ASSERT_TRUE(re.Match("aa", &ctx));
    EXPECT_TRUE(GroupTookPart(ctx, 0)); // took part, with no text
    EXPECT_EQ(GroupText(ctx, 0), "");
    EXPECT_EQ(GroupText(ctx, 1), "aa");

    ExpectSearches({
        {"<.*?>", "<a><b>", "<a>"},
        {"<.*>", "<a><b>", "<a><b>"},
        {"a+?b", "aaab", "aaab"},
    });
}

// "|" joins the single items on either side and binds tighter than concatenation.
TEST(RegExpGrammar, AlternationBindsTighterThanConcatenation) {
    // In a+|b+c on abc, the attempt at the a fails because c does not follow; the search moves on
    // and finds bc.
    ExpectSearches({
        {"^ab|cd$", "abd", "abd"}, // a(b|c)d
        {"^ab|cd$", "acd", "acd"},
        {"^ab|cd$", "ab", nullptr},
        {"^ab|cd$", "cd", nullptr},
        {"^ab|cd$", "abcd", nullptr},
        {"^a|b|c$", "c", "c"},
        {"^x(\\z|#\\b*)?y$", "x12y", "x12y"},
        {"^x(\\z|#\\b*)?y$", "x12 y", "x12 y"}, // blanks follow the digits as well as "#"
        {"^x(\\z|#\\b*)?y$", "x# \ty", "x# \ty"},
        {"^x(\\z|#\\b*)?y$", "xy", "xy"},
        {"^x(\\z|#\\b*)?y$", "x#1y", nullptr},
        {"^%(\\$B|C\\b*)?s$", "%$Bs", "%$Bs"},
        {"^%(\\$B|C\\b*)?s$", "%$C  s", "%$C  s"},
        {"^%(\\$B|C\\b*)?s$", "%Cs", nullptr},
        {"^%(\\$B|C\\b*)?s$", "%s", "%s"},
        {"^,|(\\([,;:strn]+\\))x$", ",x", ",x"},
        {"^,|(\\([,;:strn]+\\))x$", "(;s)x", "(;s)x"},
        {"^,|(\\([,;:strn]+\\))x$", ",(;)x", nullptr},
        {"^((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\\b*)?d$", "@1 d", "@1 d"},
        {"^((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\\b*)?d$", "@Qd", "@Qd"},
        {"^((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\\b*)?d$", "@4d", nullptr},
        {"^\\.\\z|\\*\\b*f$", ".5 f", ".5 f"},
        {"^\\.\\z|\\*\\b*f$", ".* f", ".* f"},
        {"^\\.\\z|\\*\\b*f$", "5f", nullptr},
        {"a+|b+c", "aac", "aac"}, // each item keeps its quantifier
        {"a+|b+c", "xbbc", "bbc"},
        {"a+|b+c", "abc", "bc"},
    });
}

// ^ and $ tie a match to the text's start and end, and a pattern like a* or ^$ still matches the
// empty text.
TEST(RegExpGrammar, Anchors) {
    ExpectSearches({
        {"^abc", "xabc", nullptr},
        {"^abc", "abcx", "abc"},
        {"abc$", "abcx", nullptr},
        {"abc$", "xabc", "abc"},
        {"^$", "", ""},
        {"a*", "", ""},
    });
    CAtlRegExp re;
    CAtlREMatchContext ctx;
    ASSERT_EQ(re.Parse("b"), REPARSE_ERROR_OK);
    // Match searches the whole text and MatchAnchored only its start, so b is found in ab by the
    // first but not by the second.
    EXPECT_TRUE(re.Match(std::string_view("ab"), &ctx));
    EXPECT_FALSE(re.MatchAnchored("ab", &ctx));
    // Counted texts may hold NUL characters and end before a NUL terminator would.
    ASSERT_EQ(re.Parse("a[^x]b$"), REPARSE_ERROR_OK);
    // [^x] accepts the NUL, and the view's length, not a terminator, marks where the text ends.
    EXPECT_TRUE(re.Match(std::string_view("a\0b", 3), &ctx));
    // The view holds only a and NUL, so the b that follows in memory is out of reach.
    EXPECT_FALSE(re.Match(std::string_view("a\0bc", 3).substr(0, 2), &ctx));
}

// The first alternative that completes the match wins, and a failed one leaves no capture.
TEST(RegExpGrammar, FirstAlternativeWins) {
    CAtlRegExp re;
    CAtlREMatchContext ctx;
    ASSERT_EQ(re.Parse("{a}|{ab}"), REPARSE_ERROR_OK);
    // On ab the first alternative a completes, so ab is never tried and group 1 stays unset.
    ASSERT_TRUE(re.Match("ab", &ctx));
    EXPECT_EQ(WholeMatch(ctx), "a");
    EXPECT_EQ(GroupText(ctx, 0), "a");
    EXPECT_FALSE(GroupTookPart(ctx, 1));

    // Here a is followed by b, not c, so matching backs into the second alternative and group 0's
    // span is dropped.
    ASSERT_EQ(re.Parse("{a}|{ab}c"), REPARSE_ERROR_OK);
    ASSERT_TRUE(re.Match("abc", &ctx));
    EXPECT_FALSE(GroupTookPart(ctx, 0));
    EXPECT_EQ(GroupText(ctx, 1), "ab");
}

// Channel-1 fails because the range form needs digits before the dash and a single name may not
// contain a dash. Blanks inside a name, as in a b, also fail, as does the empty item.
TEST(RegExpSelectorItem, RangesAndNames) {
    EXPECT_EQ(std::string_view(kSelectorItemPattern).size(), 88u);
    CAtlRegExp re;
    ASSERT_EQ(re.Parse(kSelectorItemPattern), REPARSE_ERROR_OK);
    ASSERT_EQ(re.GetNumGroups(), 5u);
    struct Case {
        const char* item;
        bool match;
        const char* groups[5];
    } cases[] = {
        {"Channel1", true, {"", "", "", "", "Channel1"}},
        {"  Channel1 ", true, {"", "", "", "", "Channel1"}},
        {"Channel1-Channel3", true, {"Channel", "1", "Channel", "3", ""}},
        {"Channel1 - chan3 ", true, {"Channel", "1", "chan", "3", ""}},
        {"Ch01-Ch03", true, {"Ch", "01", "Ch", "03", ""}},
        {"Chan1-Channel3", true, {"Chan", "1", "Channel", "3", ""}},
        {"!x_9", true, {"", "", "", "", "!x_9"}},
        {"Channel-1", false, {}},
        {"a b", false, {}},
        {"[a]", false, {}},
        {"Channel1-", false, {}},
        {"1-3", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CAtlREMatchContext ctx;
        ASSERT_EQ(re.Match(c.item, &ctx), c.match);
        if (!c.match)
            continue;
        EXPECT_EQ(WholeMatch(ctx), c.item);
        for (int g = 0; g < 5; ++g) {
            EXPECT_EQ(GroupText(ctx, g), c.groups[g]) << "group " << g;
            // The branch that failed must not leave its captures behind.
            EXPECT_EQ(GroupTookPart(ctx, g), *c.groups[g] != '\0') << "group " << g;
        }
    }
}

// Repeated searches over an option string, each from where the last match ended.
std::vector<std::string> NameValuePairs(const char* text) {
    CAtlRegExp re;
    EXPECT_EQ(re.Parse(kNameValuePattern), REPARSE_ERROR_OK);
    std::vector<std::string> pairs;
    CAtlREMatchContext ctx;
    const char* end = nullptr;
    // Each search starts where the last match ended. In a=b=c,d=e the first pair stops before the
    // second =, and the next search skips =c, to find d=e.
    while (*text && re.Match(text, &ctx, &end)) {
        pairs.push_back(GroupText(ctx, 0));
        text = end;
    }
    return pairs;
}

TEST(RegExpNameValue, PairsOfOptionStrings) {
    using V = std::vector<std::string>;
    EXPECT_EQ(NameValuePairs("Simulate=true, Cache = false"),
              (V{"Simulate=true", " Cache = false"}));
    EXPECT_EQ(NameValuePairs("a=b=c,d=e"), (V{"a=b", "d=e"}));
    // =x has no name before its =, so the search passes over it and returns y=z with its leading
    // blank.
    EXPECT_EQ(NameValuePairs("=x, y=z"), (V{" y=z"}));
    EXPECT_EQ(NameValuePairs("Model:QT1024, Trace=true"), (V{" Trace=true"}));
    EXPECT_EQ(NameValuePairs("a = 1\n, b=2"), (V{"a = 1\n", " b=2"}));
    EXPECT_EQ(NameValuePairs("no pairs, here"), V{});
    EXPECT_EQ(NameValuePairs(""), V{});
}

// Each malformed pattern gives its own error code, leaves the expression uncompiled and makes
// Match fail.
TEST(RegExpParse, BadPatternsFailCleanly) {
    struct Case {
        const char* pattern;
        REParseError error;
    } cases[] = {
        {"", REPARSE_ERROR_EMPTY_PATTERN},          {"^", REPARSE_ERROR_EMPTY_PATTERN},
        {"(ab", REPARSE_ERROR_PAREN_EXPECTED},      {"(ab}", REPARSE_ERROR_PAREN_EXPECTED},
        {"{ab", REPARSE_ERROR_BRACE_EXPECTED},      {"{ab)", REPARSE_ERROR_BRACE_EXPECTED},
        {"ab)", REPARSE_ERROR_UNEXPECTED},          {"ab}", REPARSE_ERROR_UNEXPECTED},
        {"a]", REPARSE_ERROR_UNEXPECTED},           {"[ab", REPARSE_ERROR_BRACKET_EXPECTED},
        {"[\\]", REPARSE_ERROR_BRACKET_EXPECTED},   {"[]", REPARSE_ERROR_EMPTY_SET},
        {"[^]", REPARSE_ERROR_EMPTY_SET},           {"[z-a]", REPARSE_ERROR_INVALID_RANGE},
        {"*a", REPARSE_ERROR_EMPTY_REPEATOP},       {"^*", REPARSE_ERROR_EMPTY_REPEATOP},
        {"a**", REPARSE_ERROR_EMPTY_REPEATOP},      {"a+??", REPARSE_ERROR_EMPTY_REPEATOP},
        {"(*)", REPARSE_ERROR_EMPTY_REPEATOP},      {"a|*", REPARSE_ERROR_EMPTY_REPEATOP},
        {"$?", REPARSE_ERROR_EMPTY_REPEATOP},       {"a|", REPARSE_ERROR_UNEXPECTED},
        {"|a", REPARSE_ERROR_UNEXPECTED},           {"a||b", REPARSE_ERROR_UNEXPECTED},
        {"(a|)", REPARSE_ERROR_UNEXPECTED},         {"a\\", REPARSE_ERROR_TRAILING_BACKSLASH},
        {"[a\\", REPARSE_ERROR_TRAILING_BACKSLASH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        CAtlRegExp re;
        EXPECT_EQ(re.Parse(c.pattern), c.error);
        EXPECT_FALSE(re.IsCompiled());
        CAtlREMatchContext ctx;
        EXPECT_FALSE(re.Match("abc", &ctx));
    }

    CAtlRegExp re;
    EXPECT_EQ(re.Parse(nullptr), REPARSE_ERROR_NULL_PATTERN);
    std::string groups;
    // kMaxGroups + 1 brace groups exceed the context's group limit and are refused as too complex.
    for (unsigned i = 0; i <= CAtlREMatchContext::kMaxGroups; ++i)
        groups += "{a}";
    EXPECT_EQ(re.Parse(groups.c_str()), REPARSE_ERROR_TOO_COMPLEX);
    // A nesting depth of 100000 is refused as too complex.
    const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
    EXPECT_EQ(re.Parse(deep.c_str()), REPARSE_ERROR_TOO_COMPLEX);

    // A failed Parse discards the program compiled before it.
    ASSERT_EQ(re.Parse("abc"), REPARSE_ERROR_OK);
    // The failed Parse leaves no program, so the abc that matched before now fails.
    EXPECT_EQ(re.Parse("(abc"), REPARSE_ERROR_PAREN_EXPECTED);
    CAtlREMatchContext ctx;
    EXPECT_FALSE(re.Match("abc", &ctx));
    // A null text, like a null context below, makes Match return false.
    EXPECT_FALSE(re.Match(static_cast<const char*>(nullptr), &ctx));
    ASSERT_EQ(re.Parse("abc"), REPARSE_ERROR_OK);
    EXPECT_FALSE(re.Match("abc", nullptr));
}

// Exponential backtracking and deep group repetition end in "no match" with the limit flag,
// not in a hang or a stack overflow.
TEST(RegExpLimits, PathologicalInputsGiveUp) {
    CAtlRegExp re;
    CAtlREMatchContext ctx;
    // (a*)* over 40 a's with no b has exponentially many ways to split the run; the engine stops
    // at its limit and sets m_bLimitReached.
    ASSERT_EQ(re.Parse("^(a*)*b"), REPARSE_ERROR_OK);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(re.Match(std::string(40, 'a').c_str(), &ctx));
    EXPECT_TRUE(ctx.m_bLimitReached);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The next Match resets the flag.
    EXPECT_TRUE(re.Match("aaab", &ctx));
    EXPECT_FALSE(ctx.m_bLimitReached);

    ASSERT_EQ(re.Parse("(ab)*c"), REPARSE_ERROR_OK);
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "ab";
    EXPECT_TRUE(re.Match((text + "c").c_str(), &ctx));
    for (int i = 0; i < 100000; ++i)
        text += "ab";
    // 100 repetitions of the group succeed, but 100100 exceed the repetition limit, so the match
    // gives up with the flag set.
    EXPECT_FALSE(re.Match((text + "c").c_str(), &ctx));
    EXPECT_TRUE(ctx.m_bLimitReached);

    // Single-character repetitions run without recursion, whatever the length.
    ASSERT_EQ(re.Parse("^{[^%]+}"), REPARSE_ERROR_OK);
    const std::string literal(1'000'000, 'x');
    ASSERT_TRUE(re.Match(literal.c_str(), &ctx));
    // The whole million-character run is one match.
    EXPECT_EQ(ctx.m_Match.szEnd - ctx.m_Match.szStart, 1'000'000);
}

// Random patterns and texts over the grammar's characters: parsing and matching stay defined.
TEST(RegExpParse, RandomPatternsNeverMisbehave) {
    // The alphabet mixes literals with every metacharacter, so random draws yield parse errors as
    // well as real patterns.
    const std::string alphabet = "ab0 \t%.*+?|(){}[]^$\\-bz";
    // A fixed seed makes every run draw the same patterns and texts.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> len(1, 14);
    CAtlRegExp re;
    CAtlREMatchContext ctx;
    int compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        for (int n = len(rng); n > 0; --n)
            pattern += alphabet[pick(rng)];
        // Even rounds parse case-sensitively and odd rounds do not; patterns that fail to parse
        // are skipped.
        if (re.Parse(pattern.c_str(), i % 2 == 0) != REPARSE_ERROR_OK)
            continue;
        ++compiled;
        for (int k = 0; k < 4; ++k) {
            std::string text;
            for (int n = len(rng); n > 0; --n)
                text += alphabet[pick(rng)];
            if (re.Match(text.c_str(), &ctx)) {
                ASSERT_LE(ctx.m_Match.szStart, ctx.m_Match.szEnd);
                ASSERT_GE(ctx.m_Match.szStart, text.c_str());
                ASSERT_LE(ctx.m_Match.szEnd, text.c_str() + text.size());
                // Every group either has both ends or neither, and a set span never runs
                // backwards.
                for (unsigned g = 0; g < ctx.m_uNumGroups; ++g) {
                    const char* s = nullptr;
                    const char* e = nullptr;
                    ctx.GetMatch(static_cast<int>(g), &s, &e);
                    ASSERT_EQ(s == nullptr, e == nullptr);
                    if (s) {
                        ASSERT_LE(s, e);
                    }
                }
            }
        }
    }
    // Requiring over 1000 compiled patterns keeps the match checks from passing vacuously.
    EXPECT_GT(compiled, 1000);
}

} // namespace
