/*
 * Checks ExpandMessage, which replaces numbered inserts such as %1 or %12 in message text, turns
 * %% into %, accepts the !s! and !hs! string forms, and copies other % sequences unchanged. It
 * returns no value, rather than text, when the message names an insert that is not there or uses a
 * non-string format.
 */
#include "platform/message.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Lets each case give its inserts as a braced list; ExpandMessage is also called directly with a
// std::array further down.
std::optional<std::string> Expand(std::string_view text, std::vector<const char*> inserts) {
    return ExpandMessage(text, inserts);
}

TEST(ExpandMessage, FillsInsertsAndEscapes) {
    struct Case {
        const char* text;
        std::vector<const char*> inserts;
        const char* expected;
    };
    // Sequences that select no insert (%x, %0, %. and a lone trailing %) are copied as written,
    // and a null insert expands to nothing.
    const std::vector<Case> cases = {
        {"Invalid value (%1) for method %2, parameter %3.\r\n",
         {"5", "put_Range", "val"},
         "Invalid value (5) for method put_Range, parameter val.\r\n"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"100%% sure, %1%%", {"x"}, "100% sure, x%"},
        {"%1!s! and %2!hs!", {"a", "b"}, "a and b"},
        {"no inserts", {}, "no inserts"},
        {"unused inserts are fine", {"a", "b"}, "unused inserts are fine"},
        {"%1%1", {"ab"}, "abab"},
        {"trailing %", {}, "trailing %"},
        {"%x %0 %.", {}, "%x %0 %."},
        {"null: [%1]", {nullptr}, "null: []"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        auto got = Expand(c.text, c.inserts);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.expected) << c.text;
    }
}

TEST(ExpandMessage, InsertedTextIsNotScannedAgain) {
    // Insert text is copied literally, so the %2, %% and %1 inside the first insert come out
    // unchanged.
    auto got = Expand("[%1] [%2]", {"%2 %% %1", "b"});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "[%2 %% %1] [b]");
}

TEST(ExpandMessage, TwoDigitInsertNumbers) {
    std::array<const char*, 12> inserts{"1", "2", "3", "4",  "5",  "6",
                                        "7", "8", "9", "10", "11", "12"};
    // The digits after % form one number, so %12 selects the twelfth insert and not insert 1
    // followed by '2'. With twelve inserts, %13 has no match and the expansion fails.
    auto got = ExpandMessage("%12 %10 %1", inserts);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "12 10 1");
    EXPECT_FALSE(ExpandMessage("%13", inserts));
}

TEST(ExpandMessage, FailsWithoutReadingPastTheInserts) {
    EXPECT_FALSE(Expand("%1", {}));
    EXPECT_FALSE(Expand("%1 %2 %4", {"a", "b", "c"}));
    // Non-string printf forms would read the insert as something else.
    EXPECT_FALSE(Expand("%1!d!", {"5"}));
    // An unterminated !s form fails too, rather than being copied as text.
    EXPECT_FALSE(Expand("%1!s", {"5"}));
}

TEST(ExpandMessage, TextMayHoldNuls) {
    using namespace std::string_view_literals;
    // The sv literal keeps the embedded NUL, which a plain character pointer would end at.
    auto got = Expand("a\0%1"sv, {"b"});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "a\0b"sv);
}

} // namespace
