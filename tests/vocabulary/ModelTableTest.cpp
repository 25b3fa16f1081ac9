/*
 * Checks the model-to-family table and the model-number scheme that the capability fragments
 * depend on. The first tests fix the table's contents and its exact, case-sensitive lookups, show
 * how a CModelFamilyTable built from rows handles repeated models and empty families, and check
 * that GetModelFamilyTable returns one instance across threads. Decode reads bandwidth, analog
 * channel count and digital channel count straight from a model number. Detect derives the same
 * figures from the model_fragments lists, family by family, the way capability detection does. The
 * scheme tests require Decode and Detect to agree on every kModelTable row, and require every
 * fragment to occur in some model of its families.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vocabulary/ModelTable.h"

namespace qv {
namespace {

TEST(ModelTable, HoldsEveryRowOnceWithTheFamilySizes) {
    const CModelFamilyTable& table = GetModelFamilyTable();
    // The family sizes below add up to 71, and the loop at the end puts each model in exactly one
    // family.
    EXPECT_EQ(table.GetModelCount(), 71u);
    EXPECT_EQ(table.GetFamilyCount(), 11u);
    const std::map<std::string, std::size_t> sizes = {
        {"Pelsk", 15}, {"Tumbo", 12}, {"Vorlan", 8}, {"Oskrel", 8}, {"Dravik", 8},   {"Brask", 4},
        {"Merrow", 4}, {"Quibe", 4},  {"Zandel", 4}, {"Lintor", 3}, {"OldMerrow", 1}};
    for (const auto& [family, size] : sizes) {
        const auto* set = table.FindFamily(CStringA(family.c_str()));
        ASSERT_NE(set, nullptr) << family;
        EXPECT_EQ(set->size(), size) << family;
    }
    for (const auto& row : kModelTable) {
        const CStringA model(row.model);
        SCOPED_TRACE(model.GetString());
        // Each row must be findable under its exact name and must map back to its own family.
        EXPECT_TRUE(table.IsModelName(model));
        ASSERT_NE(table.FindModel(model), nullptr);
        EXPECT_EQ(*table.FindModel(model), CStringA(row.family));
        // Only the row's own family may claim it; every other family must not.
        for (const auto& [family, size] : sizes)
            EXPECT_EQ(table.IsModelInFamily(model, CStringA(family.c_str())), family == row.family);
    }
}

TEST(ModelTable, LookupsAreExact) {
    const CModelFamilyTable& table = GetModelFamilyTable();
    struct Case {
        const char* model;
        const char* family;
    };
    // Near misses of a real row: other case, blanks, a prefix, a longer string.
    const Case misses[] = {{"qtp32004", "Pelsk"},  {"QTP32004 ", "Pelsk"},   {" QTP32004", "Pelsk"},
                           {"QTP3200", "Pelsk"},   {"QTP32004AB", "Pelsk"},  {"", "Pelsk"},
                           {"QTM01004", "Merrow"}, {"QTM01504", "OldMerrow"}};
    for (const Case& c : misses) {
        SCOPED_TRACE(c.model);
        EXPECT_FALSE(table.IsModelInFamily(c.model, c.family));
    }
    for (const char* model : {"qtp32004", "QTP32004 ", " QTP32004", "QTP3200", ""}) {
        EXPECT_FALSE(table.IsModelName(model)) << '"' << model << '"';
        EXPECT_EQ(table.FindModel(model), nullptr);
    }
    // Family names also match exactly and without trimming, and a model name is not a family.
    for (const char* family : {"pelsk", "PELSK", "Pelsk ", "", "QTP32004", "Old Merrow"})
        EXPECT_EQ(table.FindFamily(family), nullptr) << '"' << family << '"';
    // A supported model and a family that is not its own.
    EXPECT_TRUE(table.IsModelInFamily("QTP32004", "Pelsk"));
    EXPECT_FALSE(table.IsModelInFamily("QTP32004", "Tumbo"));
    EXPECT_FALSE(table.IsModelInFamily("QTP32004", "NoSuchFamily"));
}

TEST(ModelTable, OldMerrowAndMerrowAreSeparate) {
    const CModelFamilyTable& table = GetModelFamilyTable();
    const auto* merrow = table.FindFamily("Merrow");
    const auto* old = table.FindFamily("OldMerrow");
    // Both must exist before their sets are walked.
    ASSERT_TRUE(merrow && old);
    // The two sets are disjoint; the test checks both directions.
    for (const CStringA& model : *old)
        EXPECT_FALSE(merrow->contains(model)) << model.GetString();
    for (const CStringA& model : *merrow)
        EXPECT_FALSE(old->contains(model)) << model.GetString();
}

TEST(ModelTable, LaterRowsWinAndEmptyFamiliesOnlySupport) {
    // A1 is listed twice, so the table holds three models. The empty family of B1 is not counted,
    // so there are two families.
    CModelFamilyTable table{{"A1", "Fam1"}, {"B1", ""}, {"A1", "Fam2"}, {"C1", "Fam1"}};
    EXPECT_EQ(table.GetModelCount(), 3u);
    EXPECT_EQ(table.GetFamilyCount(), 2u);
    ASSERT_NE(table.FindModel("A1"), nullptr);
    // FindModel reports the later row's family.
    EXPECT_EQ(*table.FindModel("A1"), "Fam2");
    // The model stays in the set of every family that listed it.
    EXPECT_TRUE(table.IsModelInFamily("A1", "Fam1"));
    EXPECT_TRUE(table.IsModelInFamily("A1", "Fam2"));
    // A model whose family is empty still counts as a model, but no family "" is created.
    EXPECT_TRUE(table.IsModelName("B1"));
    EXPECT_EQ(*table.FindModel("B1"), "");
    EXPECT_EQ(table.FindFamily(""), nullptr);
}

// Each thread stores the address it sees; all eight addresses must equal the one seen on the main
// thread.
TEST(ModelTable, IsBuiltOnceAcrossThreads) {
    std::vector<const CModelFamilyTable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &GetModelFamilyTable(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, &GetModelFamilyTable());
}

// ---- The numbering scheme and the fragments capability detection searches for ----

struct Decoded {
    // Read from characters 3 to 6 of the model number, scaled by 10e6, that is 1e7.
    double hertz;
    // Read from character 7.
    int analogChannels;
    int digitalChannels; // 16 for mixed-signal models, with or without the option fitted
};

// Reads a model number the way the scheme describes it.
Decoded Decode(std::string_view model) {
    EXPECT_EQ(model.substr(0, 2), "QT");
    const int code = std::stoi(std::string(model.substr(3, 4)));
    const int channels = model[7] - '0';
    const std::string_view variant = model.substr(8);
    const bool mixed = variant == "D" || variant == "N";
    EXPECT_TRUE(variant.empty() || mixed || variant == "A" || variant == "B") << model;
    return {code * 10e6, channels, mixed ? 16 : 0};
}

// The fragment may appear anywhere in the model, not only as a prefix.
bool Has(std::string_view model, std::string_view fragment) {
    return model.find(fragment) != std::string_view::npos;
}

template <class List>
bool HasAny(std::string_view model, const List& fragments) {
    return std::any_of(std::begin(fragments), std::end(fragments),
                       [&](std::string_view f) { return Has(model, f); });
}

// What the detection rows derive from a model of a family with the fragments; the channel
// count of a mixed-signal model sold without its digital channels is taken as fitted.
Decoded Detect(std::string_view model, std::string_view family) {
    namespace f = model_fragments;
    // These defaults stand for any field a family's branch does not set.
    Decoded d{600e6, 4, 0};
    // The first matching fragment in list order wins; otherwise the family's default applies.
    auto firstMatch = [&](const auto& list, double otherwise) {
        for (const auto& b : list)
            if (Has(model, b.fragment))
                return b.hertz;
        return otherwise;
    };
    // Each later match overwrites the earlier ones, so the last matching fragment in the list
    // wins. For these families, reordering the fragment lists changes the result.
    auto lastMatch = [&](const auto& list, double otherwise) {
        for (const auto& b : list)
            if (Has(model, b.fragment))
                otherwise = b.hertz;
        return otherwise;
    };
    if (family == "Brask") {
        d.hertz = firstMatch(f::kBrask, 600e6);
    } else if (family == "Lintor") {
        d.hertz = firstMatch(f::kLintor, 2e9);
    } else if (family == "Merrow") {
        d.hertz = Has(model, f::kMerrow1500MHz) ? 1.5e9 : 2.25e9;
    } else if (family == "OldMerrow") {
        d.hertz = 1e9;
    } else if (family == "Quibe") {
        d.hertz = 500e6;
        if (HasAny(model, f::kQuibeTwoChannel))
            d.analogChannels = 2;
    } else if (family == "Zandel") {
        d.hertz = Has(model, f::kZandel600MHz) ? 600e6 : 1e9;
        if (Has(model, f::kZandelMixedSignal))
            d.digitalChannels = 16;
    } else if (family == "Oskrel" || family == "Pelsk" || family == "Tumbo") {
        // The three high-end families share one fragment list and fall back to 13 GHz.
        d.hertz = lastMatch(f::kHighEnd, 13e9);
    } else if (family == "Vorlan") {
        // Set for every Vorlan model, including those ending in 'N', which matches Decode counting
        // 'N' as mixed-signal.
        d.digitalChannels = 16;
        d.hertz = lastMatch(f::kVorlan, 600e6);
    } else {
        // Any family not named above, such as Dravik, uses the older fragment lists.
        d.hertz = HasAny(model, f::kOlder1GHz) ? 1e9 : 600e6;
        if (HasAny(model, f::kOlderTwoChannel))
            d.analogChannels = 2;
        if (HasAny(model, f::kOlderMixedSignal))
            d.digitalChannels = 16;
    }
    return d;
}

// Decode is the reference, so any wrong fragment or branch in Detect shows up on some row.
TEST(ModelScheme, FragmentsGiveWhatTheModelNumberSays) {
    for (const auto& row : kModelTable) {
        SCOPED_TRACE(std::string(row.model));
        const Decoded want = Decode(row.model);
        const Decoded got = Detect(row.model, row.family);
        EXPECT_DOUBLE_EQ(got.hertz, want.hertz);
        EXPECT_EQ(got.analogChannels, want.analogChannels);
        EXPECT_EQ(got.digitalChannels, want.digitalChannels);
    }
}

TEST(ModelScheme, EveryFragmentMatchesAModelOfItsFamilies) {
    namespace f = model_fragments;
    // True when at least one model of the given families contains the fragment.
    auto matches = [](std::string_view fragment, std::set<std::string_view> families) {
        return std::any_of(kModelTable.begin(), kModelTable.end(), [&](const auto& row) {
            return families.contains(row.family) && Has(row.model, fragment);
        });
    };
    // Every fragment must occur in some model of its families, so that none of them is dead.
    for (const auto& b : f::kBrask)
        EXPECT_TRUE(matches(b.fragment, {"Brask"})) << b.fragment;
    for (const auto& b : f::kLintor)
        EXPECT_TRUE(matches(b.fragment, {"Lintor"})) << b.fragment;
    EXPECT_TRUE(matches(f::kMerrow1500MHz, {"Merrow"}));
    for (auto s : f::kQuibeTwoChannel)
        EXPECT_TRUE(matches(s, {"Quibe"})) << s;
    EXPECT_TRUE(matches(f::kZandel600MHz, {"Zandel"}));
    EXPECT_TRUE(matches(f::kZandelMixedSignal, {"Zandel"}));
    for (const auto& b : f::kHighEnd)
        EXPECT_TRUE(matches(b.fragment, {"Oskrel", "Pelsk", "Tumbo"})) << b.fragment;
    EXPECT_TRUE(matches(f::kVorlanWithoutDigital, {"Vorlan"}));
    for (const auto& b : f::kVorlan)
        EXPECT_TRUE(matches(b.fragment, {"Vorlan"})) << b.fragment;
    for (auto s : f::kOlder1GHz)
        EXPECT_TRUE(matches(s, {"Dravik"})) << s;
    for (auto s : f::kOlderTwoChannel)
        EXPECT_TRUE(matches(s, {"Dravik"})) << s;
    for (auto s : f::kOlderMixedSignal)
        EXPECT_TRUE(matches(s, {"Dravik"})) << s;
    // The marker of the models sold without digital channels is on those models only.
    for (const auto& row : kModelTable)
        EXPECT_EQ(Has(row.model, f::kVorlanWithoutDigital), row.model.ends_with('N')) << row.model;
}

} // namespace
} // namespace qv
