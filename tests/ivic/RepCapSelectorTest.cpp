// The selector parser on its own: every form with the paths it gives or the status it fails with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivic/RepCapSelector.h"

namespace qv::ivic {
namespace {

// Short names for the three selector statuses the tables expect.
constexpr std::int32_t kBad = kSelectorBadlyFormed;
constexpr std::int32_t kRange = kSelectorInvalidRange;
constexpr std::int32_t kLevels = kSelectorLevelMismatch;

// One row of the table: the text (null allowed), whether ranges are allowed, the status Parse must
// return, and the paths; a failing row expects no paths at all.
struct SelectorCase {
    const char* text;
    bool allowRange;
    std::int32_t status;
    std::vector<std::string> paths; // each selection's names joined by ":"
};

// Flattens each selection into one string, its level names joined by ":", so "[a,b]:c" gives "a:c"
// and "b:c".
std::vector<std::string> PathsOf(const CRepCapSelector& selector) {
    std::vector<std::string> paths;
    for (const auto& selection : selector.GetSelections()) {
        std::string path;
        for (std::size_t level = 0; level < selection.size(); ++level)
            path += (level ? ":" : "") + std::string(selection[level].view());
        paths.push_back(path);
    }
    return paths;
}

class SelectorTable : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(SelectorTable, ParsesToPathsOrFails) {
    const SelectorCase& c = GetParam();
    CRepCapSelector selector(c.text);
    // The same bound of 4 holds for every row, which is what makes "Channel1-Channel5" an invalid
    // range below.
    CFixedRangeBound bound(4);
    EXPECT_EQ(selector.Parse(c.allowRange, bound), c.status) << (c.text ? c.text : "(null)");
    // Paths are checked on failure too, so a failed parse must leave no selections behind.
    EXPECT_EQ(PathsOf(selector), c.paths) << (c.text ? c.text : "(null)");
}

// An empty or null text is one empty path; a range is refused as badly formed when ranges are not
// allowed; blanks and empty list items are dropped; a duplicate name fails, while names differing
// only in case are distinct; and levels must agree across the list.
INSTANTIATE_TEST_SUITE_P(
    Forms, SelectorTable,
    ::testing::Values(
        SelectorCase{"", false, 0, {""}}, SelectorCase{nullptr, true, 0, {""}},
        SelectorCase{"Channel1", false, 0, {"Channel1"}},
        SelectorCase{"Channel1,Channel3", false, 0, {"Channel1", "Channel3"}},
        SelectorCase{"Channel1-Channel3", true, 0, {"Channel1", "Channel2", "Channel3"}},
        SelectorCase{"Channel1-Channel3", false, kBad, {}},
        SelectorCase{"Channel1 ,  Channel2", false, 0, {"Channel1", "Channel2"}},
        SelectorCase{"Channel1,,Channel2,", false, 0, {"Channel1", "Channel2"}},
        SelectorCase{" \tChannel1\n", false, 0, {"Channel1"}},
        SelectorCase{"Ch01-Ch03", true, 0, {"Ch1", "Ch2", "Ch3"}},
        SelectorCase{"Channel1 - chan3", true, 0, {"Channel1", "Channel2", "Channel3"}},
        SelectorCase{"Chan1-Channel3", true, kRange, {}},
        SelectorCase{"Channel1-Math3", true, kRange, {}},
        SelectorCase{"Channel3-Channel1", true, kRange, {}},
        SelectorCase{"Channel2-Channel2", true, 0, {"Channel2"}},
        SelectorCase{"Channel1,Channel1", false, kBad, {}},
        SelectorCase{"Channel1-Channel3,Channel2", true, kBad, {}},
        SelectorCase{"Channel1,CHANNEL1", false, 0, {"Channel1", "CHANNEL1"}},
        SelectorCase{"[a,b]:[c,d]", false, 0, {"a:c", "a:d", "b:c", "b:d"}},
        SelectorCase{"[a,b]:c", false, 0, {"a:c", "b:c"}},
        SelectorCase{"[ a , b ]", false, 0, {"a", "b"}}, SelectorCase{"a:b,c", false, kLevels, {}},
        SelectorCase{"a,b:c", false, kLevels, {}},
        SelectorCase{"a:b,c:d", false, 0, {"a:b", "c:d"}}, SelectorCase{"[a,b", false, kBad, {}},
        SelectorCase{"[[a]]", false, kBad, {}}, SelectorCase{"a b", false, kBad, {}},
        SelectorCase{"Channel-1", true, kBad, {}},
        SelectorCase{"Channel1:x", false, 0, {"Channel1:x"}},
        SelectorCase{"Ch!_1", false, 0, {"Ch!_1"}},
        // An empty selection is refused, not an empty success.
        SelectorCase{"[]", true, kBad, {}}, SelectorCase{"   ", true, kBad, {}},
        SelectorCase{":", true, kBad, {}}, SelectorCase{"::", true, kBad, {}},
        SelectorCase{"Channel1:[]", true, kBad, {}}, SelectorCase{"[ ]", true, kBad, {}},
        // Ranges are bounded by what the driver has (4 here), counted without overflow.
        SelectorCase{
            "Channel1-Channel4", true, 0, {"Channel1", "Channel2", "Channel3", "Channel4"}},
        SelectorCase{"Channel1-Channel5", true, kRange, {}},
        SelectorCase{"Channel0-Channel2147483647", true, kRange, {}},
        SelectorCase{"Channel2147483646-Channel2147483647",
                     true,
                     0,
                     {"Channel2147483646", "Channel2147483647"}},
        SelectorCase{"Channel2147483647-Channel2147483647", true, 0, {"Channel2147483647"}},
        SelectorCase{"Channel1-Channel2147483648", true, kRange, {}},
        SelectorCase{"Channel1-Channel99999999999999999999", true, kRange, {}}));

// The first result is kept: a second call with ranges allowed still returns the first call's kBad
// and does not parse again.
TEST(RepCapSelector, ParsesOnceAndTheFirstCallGoverns) {
    CRepCapSelector selector("Channel1-Channel2");
    CFixedRangeBound bound(4);
    EXPECT_EQ(selector.Parse(false, bound), kBad);
    EXPECT_EQ(selector.Parse(true, bound), kBad);
}

// GetName takes a selection index and a level: index 1 is "b:c", so level 0 is "b" and level 1 is
// "c"; index 2 is past the two selections (kBad), level 2 past the two levels (kLevels).
TEST(RepCapSelector, NamesByIndexAndLevel) {
    CRepCapSelector selector("[a,b]:c");
    CFixedRangeBound bound(4);
    ASSERT_EQ(selector.Parse(false, bound), 0);
    CStringA name;
    EXPECT_EQ(selector.GetName(1, 0, name), 0);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(selector.GetName(1, 1, name), 0);
    EXPECT_EQ(name, "c");
    EXPECT_EQ(selector.GetName(2, 0, name), kBad);
    EXPECT_EQ(selector.GetName(0, 2, name), kLevels);
}

// The bound is asked only for a range, and its failure ends the parse as it is.
class CountingBound final : public IRangeBound {
public:
    // Reports a bound of 4 every time and returns whatever status the test sets, counting each
    // call.
    std::int32_t GetRangeBound(std::int64_t& bound) override {
        ++calls;
        bound = 4;
        return status;
    }
    int calls = 0;
    std::int32_t status = 0;
};

TEST(RepCapSelector, AsksTheBoundOnlyForARange) {
    CountingBound bound;
    CRepCapSelector names("Channel1,Channel2");
    EXPECT_EQ(names.Parse(true, bound), 0);
    EXPECT_EQ(bound.calls, 0);
    CRepCapSelector ranges("Channel1-Channel2,Ch3-Ch4");
    // Two ranges in one selector ask the bound once, so the bound is fetched at most once per
    // parse.
    EXPECT_EQ(ranges.Parse(true, bound), 0);
    EXPECT_EQ(bound.calls, 1);
    bound.status = std::int32_t(0xBFFA1234);
    CRepCapSelector failing("Channel1-Channel2");
    // The bound's failure status comes back unchanged, not mapped to a selector status, and no
    // selections are kept.
    EXPECT_EQ(failing.Parse(true, bound), std::int32_t(0xBFFA1234));
    EXPECT_EQ(failing.GetCount(), 0u);
}

// Forty levels of two names each would be 2^40 paths; the refusal with a count of 0 shows the cap
// is checked before the product is built.
TEST(RepCapSelector, CrossProductIsBoundedBeforeItIsMade) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "[a,b]:";
    CRepCapSelector selector(text.c_str());
    CFixedRangeBound bound(4);
    EXPECT_EQ(selector.Parse(false, bound), kBad);
    EXPECT_EQ(selector.GetCount(), 0u);
}

// "<prefix>1,<prefix>2,...,<prefix><count>".
std::string NumberedList(const char* prefix, int count) {
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += (n > 1 ? "," : "") + std::string(prefix) + std::to_string(n);
    return text;
}

// The cap counts every path, however the selector makes them: a list, a range, a cross product
// or paths added to one another. Exactly the cap is taken, one more is refused as badly formed.
TEST(RepCapSelector, TakesExactlyTheCapOfPaths) {
    // The case counts below are written for a cap of 1024.
    static_assert(CRepCapSelector::kMaxSelections == 1024);
    // 32 names by 32 names gives exactly 1024 paths.
    const std::string grid32 = "[" + NumberedList("a", 32) + "]:[" + NumberedList("b", 32) + "]";
    // Worked counts: a range of 1023 plus x and y is 1025, refused, while 1022 plus two is 1024;
    // 41 by 25 is 1025; grid32 with the level x stays at 1024, and "y:z:w" adds one to 1025, while
    // 31 by 33 is 1023 and the extra path brings it to 1024.
    const struct {
        std::string text;
        bool allowRange;
        std::size_t paths; // 0: refused
    } cases[] = {
        {NumberedList("Channel", 1024), false, 1024},
        {NumberedList("Channel", 1025), false, 0},
        {"Channel1-Channel1024", true, 1024},
        {"Channel1-Channel1025", true, 0},
        {"Channel1-Channel1023,x,y", true, 0},
        {"Channel1-Channel1022,x,y", true, 1024},
        {grid32, false, 1024},
        {"[" + NumberedList("a", 41) + "]:[" + NumberedList("b", 25) + "]", false, 0},
        // A product, then one path more (the comma of the last level closes the product).
        {grid32 + ":x,y:z:w", false, 0},
        {"[" + NumberedList("a", 31) + "]:[" + NumberedList("b", 33) + "]:x,y:z:w", false, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + "... " + std::to_string(c.text.size()) + " bytes");
        CRepCapSelector selector(c.text.c_str());
        // A bound of 2000 keeps the driver bound out of the way, so "Channel1-Channel1025" fails
        // on the cap as badly formed rather than as an invalid range.
        CFixedRangeBound bound(2000);
        EXPECT_EQ(selector.Parse(c.allowRange, bound), c.paths ? 0 : kBad);
        // A refused selector holds no paths, not the first 1024.
        EXPECT_EQ(selector.GetCount(), c.paths);
    }
}

// Each of the three selector statuses has a fixed text.
TEST(RepCapSelector, StatusTexts) {
    EXPECT_STREQ(SelectorStatusText(kBad), "The repeated capability selector is badly-formed.");
    EXPECT_STREQ(SelectorStatusText(kRange),
                 "Invalid range specified in repeated capability selector.");
    EXPECT_STREQ(SelectorStatusText(kLevels), "Invalid or inconsistent number of levels "
                                              "specified in repeated capability selector.");
    // Success has no text: SelectorStatusText returns null for 0.
    EXPECT_EQ(SelectorStatusText(0), nullptr);
}

} // namespace
} // namespace qv::ivic
