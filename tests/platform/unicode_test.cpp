/*
 * Tests UTF-8 and UTF-16 conversion in both directions, and the functions that count a
 * conversion's output units without producing it. Valid text must round-trip exactly, including
 * embedded NULs and the highest code point. Invalid UTF-8 must turn into U+FFFD replacements.
 * Unpaired UTF-16 surrogates must narrow to '?'.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One valid text in both encodings, so each direction can be checked against the other.
struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Unicode, RoundTripsValidText) {
    const RoundTrip cases[] = {
        {"empty", "", u""},
        {"ascii", "Hello", u"Hello"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC 5", u"\u20AC 5"},
        {"four-byte", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"max code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // Non-ASCII right after and inside the eight-byte ASCII blocks.
        {"long mixed", "abcdefgh\xC3\xA9ijklmnopq\xF0\x9F\x98\x80rstuvwxyz",
         u"abcdefgh\u00E9ijklmnopq\xD83D\xDE00rstuvwxyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
        // Each length function must give exactly the size of the converted string.
        EXPECT_EQ(Utf16LengthOfUtf8(c.utf8.data(), c.utf8.size()), c.utf16.size());
        EXPECT_EQ(Utf8LengthOfUtf16(c.utf16.data(), c.utf16.size()), c.utf8.size());
    }
}

// A byte that cannot begin or continue a valid sequence gives one U+FFFD, but a valid prefix cut
// short gives just one. For example, E2 82 at the end gives one replacement, while the three bytes
// ED A0 80, which encode a surrogate, give three.
TEST(Unicode, InvalidUtf8BecomesReplacementCharacters) {
    const struct {
        const char* name;
        std::string in;
        std::u16string out;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong lead C0", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated at end", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated before ASCII",
         "\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"truncated four-byte", "\xF0\x9F\x98", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid byte FF", "x\xFFy", u"x\uFFFDy"},
        {"inside ASCII block", "abcdefg\x80hijklmnop", u"abcdefg\uFFFDhijklmnop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
        // The count must agree with the replacements too, not only with valid input.
        EXPECT_EQ(Utf16LengthOfUtf8(c.in.data(), c.in.size()), c.out.size());
    }
}

// Each unpaired surrogate becomes one '?' byte. A high surrogate followed by another high one is
// unpaired, and the second can still pair with the low surrogate that follows it.
TEST(Unicode, UnpairedSurrogatesNarrowToQuestionMark) {
    const struct {
        const char* name;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"lone high",
         u"a\xD800"
         u"b",
         "a?b"},
        {"lone low", u"\xDC00", "?"},
        {"high at end", u"x\xD83D", "x?"},
        {"reversed pair", u"\xDE00\xD83D", "??"},
        {"high then high then low", u"\xD83D\xD83D\xDE00", "?\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
        EXPECT_EQ(Utf8LengthOfUtf16(c.in.data(), c.in.size()), c.out.size());
    }
}

} // namespace
