/*
 * Exercises CStringA, an ATL-style byte string, with gtest cases that fix its contract. The cases
 * cover embedded NULs kept through copy, move, append, search and replace, and the clamping of
 * out-of-range indexes and counts. They also cover _com_error on negative lengths and
 * out-of-bounds access, Tokenize's position protocol, the GetBuffer/ReleaseBuffer length rules,
 * and Format writing a decimal point whatever the C locale. The tests share no mutable state
 * except the process locale, which FormatUsesPointInAnyLocale restores before its checks.
 */
#include "platform/atlstr.h"

#include <clocale>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "platform/comdef.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Eight bytes with NULs at indexes 2, 5 and 6; the sv literal keeps them, where a plain char
// pointer would end at index 2.
const std::string_view kBinary = "ab\0cd\0\0e"sv;

// Passing an explicit length makes the constructor copy all eight bytes instead of stopping at the
// first NUL.
CStringA Binary() {
    return CStringA(kBinary.data(), static_cast<int>(kBinary.size()));
}

TEST(CStringA, EmbeddedNulsSurviveCopyMoveAndAppend) {
    CStringA s = Binary();
    EXPECT_EQ(s.GetLength(), 8);
    CStringA copy = s;
    EXPECT_EQ(copy.view(), kBinary);
    CStringA moved = std::move(copy);
    EXPECT_EQ(moved.view(), kBinary);

    CStringA appended("x");
    appended += s;
    appended.Append("\0z", 2);
    // 1 byte of "x", 8 of s and 2 of "\0z" give 11 bytes; Append with a count keeps its leading
    // NUL.
    EXPECT_EQ(appended.view(), "xab\0cd\0\0e\0z"sv);
    EXPECT_EQ((s + s).GetLength(), 16);
    // A const char* on the left and a char on the right go through different operator+ overloads,
    // and both must keep the inner NULs.
    EXPECT_EQ(("<" + s + '>').view(), "<ab\0cd\0\0e>"sv);
    EXPECT_EQ(CStringA(kBinary).view(), kBinary);
}

TEST(CStringA, EmbeddedNulsSurviveMidReplaceAndCompare) {
    CStringA s = Binary();
    // Mid(1, 4) takes indexes 1 to 4: 'b', NUL, 'c', 'd'.
    EXPECT_EQ(s.Mid(1, 4).view(), "b\0cd"sv);
    EXPECT_EQ(s.Right(3).view(), "\0\0e"sv);
    // 'e' sits at index 7, after three NULs, so the search must run over the stored length rather
    // than stop at index 2.
    EXPECT_EQ(s.Find('e'), 7);
    EXPECT_EQ(s.Find("e"), 7);

    // Replacing 2 bytes with 3 grows the string from 8 to 9 bytes and returns the match count.
    EXPECT_EQ(s.Replace("cd", "XYZ"), 1);
    EXPECT_EQ(s.view(), "ab\0XYZ\0\0e"sv);
    // After the previous replace the NULs sit at indexes 2, 6 and 7; once they are replaced, the
    // result compares equal to a plain literal.
    EXPECT_EQ(s.Replace('\0', '.'), 3);
    EXPECT_EQ(s.view(), "ab.XYZ..e");

    // Content after a NUL takes part in equality and hashing.
    CStringA a("a\0b", 3), b("a\0c", 3);
    EXPECT_NE(a, b);
    // The strings are equal up to the shared NUL and differ at index 2, where 'b' < 'c'.
    EXPECT_LT(a, b);
    EXPECT_NE(std::hash<CStringA>{}(a), std::hash<CStringA>{}(b));
}

TEST(CStringA, ConstructionForms) {
    // A null pointer yields an empty string rather than being read.
    EXPECT_TRUE(CStringA(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CStringA('-', 3), "---");
    EXPECT_TRUE(CStringA('-', 0).IsEmpty());
    // A negative repeat count acts as zero, while a negative byte count below throws.
    EXPECT_TRUE(CStringA('-', -5).IsEmpty());
    EXPECT_EQ(CStringA("abcdef", 3), "abc");
    EXPECT_THROW(CStringA("abc", -1), _com_error);
    CStringA s = "abc";
    // Assigning nullptr empties the string the same way constructing from it does.
    s = nullptr;
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringA, ComparisonsAndOrder) {
    CStringA abc("abc");
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(abc < "abd");
    EXPECT_TRUE(abc < CStringA("abcd"));
    EXPECT_FALSE(abc < abc);
    // A null pointer compares equal to an empty string.
    EXPECT_TRUE(CStringA("") == static_cast<const char*>(nullptr));
    // Bytes compare unsigned, as strcmp does.
    EXPECT_LT(CStringA("a"), CStringA("\xe9"));
    // Compare must return exactly -1 or 1 here, not just a value of the right sign.
    EXPECT_EQ(abc.Compare("abd"), -1);
    EXPECT_EQ(abc.Compare("abb"), 1);
    EXPECT_EQ(CStringA("Model-A").CompareNoCase("mODEL-a"), 0);
    EXPECT_LT(CStringA("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CStringA("abcd").CompareNoCase("ABC"), 0);
    // '_' sits between upper and lower case letters: letters fold to lower case, as in ATL.
    EXPECT_LT(CStringA("_").CompareNoCase("A"), 0);
}

TEST(CStringA, KeysAnUnorderedMap) {
    std::unordered_map<CStringA, int> map;
    map[CStringA("trace")] = 1;
    map[CStringA("model")] = 2;
    EXPECT_EQ(map.at(CStringA("model")), 2);
    // Hashing and equality are case-sensitive, so "Model" is not found.
    EXPECT_EQ(map.count(CStringA("Model")), 0u);
}

TEST(CStringA, IndexingAndBounds) {
    CStringA s("abc");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[std::size_t{2}], 'c');
    EXPECT_EQ(s.GetAt(3), '\0'); // the terminator may be read
    // Index 4 is one past the terminator and throws.
    EXPECT_THROW(s.GetAt(4), _com_error);
    EXPECT_THROW(s.GetAt(-1), _com_error);
    // 2^40 has zero low 32 bits, so a plain narrowing to int would read index 0; the full size_t
    // value must be range-checked and throw.
    EXPECT_THROW(s[std::size_t{1} << 40], _com_error);
    s.SetAt(1, 'X');
    EXPECT_EQ(s, "aXc");
    // The terminator may be read through GetAt but not written through SetAt.
    EXPECT_THROW(s.SetAt(3, 'y'), _com_error);
    const char* p = s; // ATL's implicit conversion
    EXPECT_STREQ(p, "aXc");
}

TEST(CStringA, FindEdgeIndexes) {
    CStringA s("a,b,,c");
    struct Case {
        const char* sub;
        int start;
        int expected;
    };
    // Each case is a substring, a start index and the expected index. In "a,b,,c" (length 6),
    // start 6 still matches an empty substring and start 7 gives -1. A negative start gives -1
    // rather than clamping to 0.
    for (const Case& c : std::vector<Case>{{",", 0, 1},
                                           {",", 1, 1},
                                           {",", 2, 3},
                                           {",,", 0, 3},
                                           {"c", 5, 5},
                                           {"c", 6, -1},
                                           {"", 0, 0},
                                           {"", 6, 6},
                                           {"", 7, -1},
                                           {"x", 0, -1},
                                           {",", -1, -1},
                                           {"a,b,,c!", 0, -1}}) {
        EXPECT_EQ(s.Find(c.sub, c.start), c.expected) << c.sub << " from " << c.start;
    }
    // A null substring finds nothing, unlike an empty one, which matches at the start.
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.Find('c', 5), 5);
    EXPECT_EQ(s.Find('c', 6), -1);
    EXPECT_EQ(s.Find('a', -1), -1);
    EXPECT_EQ(CStringA().Find('a'), -1);
    // The last comma of "a,b,,c" is at index 4.
    EXPECT_EQ(s.ReverseFind(','), 4);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    // FindOneOf returns the first index holding any byte of the set: 'b' at 2 comes before 'c' at
    // 5.
    EXPECT_EQ(s.FindOneOf("cb"), 2);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    // An empty set matches nothing.
    EXPECT_EQ(s.FindOneOf(""), -1);
}

TEST(CStringA, MidLeftRightClamp) {
    CStringA s("hello");
    EXPECT_EQ(s.Mid(1, 3), "ell");
    EXPECT_EQ(s.Mid(3), "lo");
    // A negative first index clamps to 0 but the count is kept, so two bytes come back.
    EXPECT_EQ(s.Mid(-2, 2), "he");
    EXPECT_EQ(s.Mid(2, 100), "llo");
    EXPECT_EQ(s.Mid(2, 0x7FFFFFFF), "llo"); // first + count overflows int
    EXPECT_EQ(s.Mid(5), "");
    // A first index past the end yields an empty string.
    EXPECT_EQ(s.Mid(9, 2), "");
    EXPECT_EQ(s.Mid(1, -1), "");
    EXPECT_EQ(s.Left(2), "he");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(10), "hello");
    EXPECT_EQ(s.Right(2), "lo");
    EXPECT_EQ(s.Right(10), "hello");
    EXPECT_EQ(s.Right(-3), "");
    // SpanIncluding keeps the leading run of bytes that belong to the set and stops at the first
    // byte outside it, here 'a'.
    EXPECT_EQ(CStringA("123abc").SpanIncluding("0123456789"), "123");
    EXPECT_EQ(CStringA("abc").SpanIncluding("0123456789"), "");
    // SpanExcluding keeps bytes up to the first one in the set; with none present, the whole
    // string is returned.
    EXPECT_EQ(CStringA("key=value").SpanExcluding("=;"), "key");
    EXPECT_EQ(CStringA("key").SpanExcluding("=;"), "key");
}

TEST(CStringA, TrimVariants) {
    struct Case {
        const char* in;
        const char* both;
        const char* left;
        const char* right;
    };
    // Each row holds the input and its expected Trim, TrimLeft and TrimRight results; space, tab,
    // CR, LF, vertical tab and form feed all count as white space.
    for (const Case& c : std::vector<Case>{{" \t a b \r\n", "a b", "a b \r\n", " \t a b"},
                                           {"\v\f", "", "", ""},
                                           {"", "", "", ""},
                                           {"x", "x", "x", "x"}}) {
        EXPECT_EQ(CStringA(c.in).Trim(), c.both) << '"' << c.in << '"';
        EXPECT_EQ(CStringA(c.in).TrimLeft(), c.left) << '"' << c.in << '"';
        EXPECT_EQ(CStringA(c.in).TrimRight(), c.right) << '"' << c.in << '"';
    }
    EXPECT_EQ(CStringA("\"quoted\"").Trim('"'), "quoted");
    EXPECT_EQ(CStringA("xxaxx").TrimLeft('x'), "axx");
    EXPECT_EQ(CStringA("xxaxx").TrimRight('x'), "xxa");
    // A string argument is a set of bytes, each trimmed wherever it appears at either end, not a
    // sequence to match.
    EXPECT_EQ(CStringA("\"'val'\" ").Trim("\"' "), "val");
    EXPECT_EQ(CStringA("--a-").TrimLeft("-"), "a-");
    // An empty set trims nothing.
    EXPECT_EQ(CStringA("  a  ").Trim(""), "  a  ");
    // White space inside the string and NULs are not trimmed.
    EXPECT_EQ(CStringA(" a\0 ", 4).Trim().view(), "a\0"sv);
}

TEST(CStringA, CaseAndReverseIgnoreLocale) {
    // Bytes above 0x7F are left as they are by both MakeUpper and MakeLower; only the ASCII
    // letters change case.
    CStringA s("Abc-\xe9\xc9-Z");
    s.MakeUpper();
    EXPECT_EQ(s, "ABC-\xe9\xc9-Z");
    s.MakeLower();
    EXPECT_EQ(s, "abc-\xe9\xc9-z");
    // MakeReverse returns the string itself, so it chains, and reverses all three bytes including
    // the NUL.
    EXPECT_EQ(CStringA("a\0b", 3).MakeReverse().view(), "b\0a"sv);
}

TEST(CStringA, ReplaceRemoveInsertDelete) {
    CStringA s("aaaa");
    // "aaaa" matches at 0 and 2, and scanning resumes after each match, so the count is 2 and the
    // result is "aa".
    EXPECT_EQ(s.Replace("aa", "a"), 2); // no re-scan of replaced text
    EXPECT_EQ(s, "aa");
    s = "a.b.c";
    EXPECT_EQ(s.Replace(".", ".."), 2);
    EXPECT_EQ(s, "a..b..c");
    // An empty search text replaces nothing and returns 0.
    EXPECT_EQ(s.Replace("", "x"), 0);
    // A null replacement deletes every match: "a..b..c" loses both ".." runs.
    EXPECT_EQ(s.Replace("..", nullptr), 2);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.Replace('z', 'y'), 0);
    // Replacing a byte with itself reports 0, even though 'b' occurs once.
    EXPECT_EQ(s.Replace('b', 'b'), 0);
    // The replacement may be a view into the string itself.
    s = "xyx";
    // The replacement points at "yx" inside s, and each 'x' in "xyx" becomes "yx", giving "yxyyx";
    // the replacement text must be read as it was before the string changed.
    EXPECT_EQ(s.Replace("x", s.GetString() + 1), 2);
    EXPECT_EQ(s, "yxyyx");

    s = "a-b-c-";
    // Remove returns the number of bytes removed.
    EXPECT_EQ(s.Remove('-'), 3);
    EXPECT_EQ(s, "abc");
    // Insert returns the new length.
    EXPECT_EQ(s.Insert(1, '+'), 4);
    // An index past the end appends: "a+bc" (4) plus "!!" gives 6.
    EXPECT_EQ(s.Insert(100, "!!"), 6);
    // A negative index inserts at the front.
    EXPECT_EQ(s.Insert(-3, "<"), 7);
    EXPECT_EQ(s, "<a+bc!!");
    // Inserting the string's own text at 1 doubles the length from 7 to 14, with the inserted copy
    // taken from before the insert.
    EXPECT_EQ(s.Insert(1, s.GetString()), 14);
    EXPECT_EQ(s, "<<a+bc!!a+bc!!");

    s = "abcdef";
    // Delete with only an index removes one byte and returns the new length.
    EXPECT_EQ(s.Delete(1), 5);
    EXPECT_EQ(s, "acdef");
    // A count past the end is clamped, keeping "acd".
    EXPECT_EQ(s.Delete(3, 100), 3);
    EXPECT_EQ(s, "acd");
    // An index past the end or a negative count leaves the string unchanged.
    EXPECT_EQ(s.Delete(5, 1), 3);
    EXPECT_EQ(s.Delete(1, -1), 3);
    // A negative index clamps to 0 and keeps the count of 2, so "acd" becomes "d".
    EXPECT_EQ(s.Delete(-1, 2), 1);
    EXPECT_EQ(s, "d");
}

// Uses the ATL loop shape: the token returned together with pos == -1 marks the end and is not
// collected.
std::vector<std::string> TokensOf(const CStringA& s, const char* delims) {
    std::vector<std::string> out;
    int pos = 0;
    for (CStringA t = s.Tokenize(delims, pos); pos != -1; t = s.Tokenize(delims, pos)) {
        out.emplace_back(t.view());
        if (out.size() > 20)
            break; // a broken position would loop forever
    }
    return out;
}

TEST(CStringA, TokenizeSequences) {
    using V = std::vector<std::string>;
    // The literals convert implicitly to the const CStringA& parameter.
    EXPECT_EQ(TokensOf("Quorvel,QT4054,SN123,1.02", ","),
              (V{"Quorvel", "QT4054", "SN123", "1.02"}));
    // Leading, trailing and repeated delimiters produce no empty tokens.
    EXPECT_EQ(TokensOf(",,a,,,b,", ","), (V{"a", "b"}));
    EXPECT_EQ(TokensOf("a; b;c", "; "), (V{"a", "b", "c"}));
    EXPECT_EQ(TokensOf("", ","), V{});
    EXPECT_EQ(TokensOf(",,,", ","), V{});
    EXPECT_EQ(TokensOf("abc", ","), V{"abc"});
    // An empty or null delimiter set returns the whole string as one token.
    EXPECT_EQ(TokensOf("abc", ""), V{"abc"});
    EXPECT_EQ(TokensOf("bc", nullptr), V{"bc"});

    CStringA s("x,y");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(",", pos), "x");
    // pos moves past the delimiter that ended the token: "x" is at 0, ',' at 1, so the next search
    // starts at 2.
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(s.Tokenize(",", pos), "y");
    // With no token left, an empty string comes back and pos becomes -1.
    EXPECT_EQ(s.Tokenize(",", pos), "");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(s.Tokenize(",", pos), ""); // stays at the end
    EXPECT_EQ(pos, -1);
    // A start position past the length is treated as the end.
    pos = 100;
    EXPECT_EQ(s.Tokenize(",", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CStringA, BufferAccess) {
    CStringA s("abc");
    // GetBuffer(10) must leave room for 10 bytes plus a terminator, which the snprintf size of 11
    // relies on.
    char* p = s.GetBuffer(10);
    std::snprintf(p, 11, "%s", "0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "0123456789");

    p = s.GetBuffer();
    p[3] = '\0';
    s.ReleaseBuffer(); // up to the first NUL
    EXPECT_EQ(s, "012");

    // GetBufferSetLength fixes the length at 4, and ReleaseBufferSetLength keeps the embedded NUL
    // that a plain ReleaseBuffer would cut at.
    p = s.GetBufferSetLength(4);
    std::memcpy(p, "a\0bc", 4);
    s.ReleaseBufferSetLength(4);
    EXPECT_EQ(s.view(), "a\0bc"sv);
    // Asking for 2 bytes while the string holds 4 leaves room for 4, so ReleaseBuffer(100) clamps
    // to 4.
    s.GetBuffer(2);
    s.ReleaseBuffer(100); // clamped to the buffer
    EXPECT_EQ(s.GetLength(), 4);
    s.ReleaseBufferSetLength(2);
    EXPECT_EQ(s.view(), "a\0"sv);
}

TEST(CStringA, FormatAndAppendFormat) {
    CStringA s;
    s.Format("%d|%s|%.15lg|%c", -42, "txt", 0.1, 'x');
    EXPECT_EQ(s, "-42|txt|0.1|x");
    // Width 5, zero-padded with one decimal, turns 3.14159 into "003.1".
    s.AppendFormat("%05.1f", 3.14159);
    EXPECT_EQ(s, "-42|txt|0.1|x003.1");
    // Longer than any internal stack buffer.
    s.Format("%s", std::string(1000, 'q').c_str());
    EXPECT_EQ(s.GetLength(), 1000);
    // An argument may be the string being formatted.
    s = "abc";
    // The argument points into the string being overwritten and must be read before the result
    // replaces it.
    s.Format("[%s]", s.GetString());
    EXPECT_EQ(s, "[abc]");
    s.AppendFormat("%s", s.GetString());
    EXPECT_EQ(s, "[abc][abc]");
    // A formatted NUL still counts, so the length must come from the formatter's result, not from
    // strlen.
    s.Format("%c", '\0');
    EXPECT_EQ(s.view(), "\0"sv);
}

TEST(CStringA, FormatUsesPointInAnyLocale) {
    // Both common spellings of the locale names are tried, since installations differ.
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"};
    // setlocale's returned text may be overwritten by the next call, so it is copied before
    // switching.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool set = false;
    for (const char* l : locales)
        if (std::setlocale(LC_ALL, l)) {
            set = true;
            break;
        }
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    char probe[16];
    // Formatting in the active locale proves the comma is really in force.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    CStringA s;
    s.Format("%.15lg;%.3f", 1.25, 2.5);
    // The saved locale is restored before the checks, so later tests run under it whatever the
    // outcome.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(probe, "1,5"); // the locale really is in force
    EXPECT_EQ(s, "1.25;2.500");
}

} // namespace
