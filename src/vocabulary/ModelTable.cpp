/*
 * Builds the process-wide lookup of supported models and their families from kModelTable, and
 * checks that table at compile time. The constructor fills both hash maps in one pass over the
 * rows. The finders return pointers into those maps, or null. GetModelFamilyTable builds the
 * single instance on its first call.
 */
#include "vocabulary/ModelTable.h"

namespace qv {

namespace {

constexpr std::size_t CountFamily(std::string_view family) {
    std::size_t n = 0;
    for (const auto& row : kModelTable)
        n += row.family == family ? 1 : 0;
    return n;
}

constexpr bool AllModelsDistinct() {
    for (std::size_t i = 0; i < kModelTable.size(); ++i)
        for (std::size_t j = i + 1; j < kModelTable.size(); ++j)
            if (kModelTable[i].model == kModelTable[j].model)
                return false;
    return true;
}

// Every model is listed only once, so insert_or_assign in the constructor never replaces an
// earlier row of kModelTable.
static_assert(AllModelsDistinct());
// The counts add up to 71, the array's size, so every row belongs to one of these families and
// none has an empty family.
static_assert(CountFamily("Pelsk") == 15 && CountFamily("Tumbo") == 12 &&
              CountFamily("Vorlan") == 8 && CountFamily("Oskrel") == 8 &&
              CountFamily("Dravik") == 8 && CountFamily("Brask") == 4 &&
              CountFamily("Merrow") == 4 && CountFamily("Quibe") == 4 &&
              CountFamily("Zandel") == 4 && CountFamily("Lintor") == 3 &&
              CountFamily("OldMerrow") == 1);

} // namespace

CModelFamilyTable::CModelFamilyTable(std::span<const CModelFamilyPair> pairs) {
    for (const auto& pair : pairs) {
        CStringA model(pair.model);
        CStringA family(pair.family);
        // The family key is used here before both strings are moved into m_models on the next
        // line; swapping the two lines would read family after it has been moved from.
        if (!family.IsEmpty())
            m_families[family].insert(model);
        m_models.insert_or_assign(std::move(model), std::move(family));
    }
}

const CStringA* CModelFamilyTable::FindModel(const CStringA& model) const {
    auto it = m_models.find(model);
    return it == m_models.end() ? nullptr : &it->second;
}

const CModelFamilyTable::ModelSet* CModelFamilyTable::FindFamily(const CStringA& family) const {
    auto it = m_families.find(family);
    return it == m_families.end() ? nullptr : &it->second;
}

bool CModelFamilyTable::IsModelInFamily(const CStringA& model, const CStringA& family) const {
    const ModelSet* set = FindFamily(family);
    // A null set means the name is not a family, and the check answers false without searching.
    return set && set->contains(model);
}

const CModelFamilyTable& GetModelFamilyTable() {
    // A function-local static: its construction is thread-safe, and one that throws leaves it
    // unbuilt so that the next call tries again.
    static const CModelFamilyTable table(kModelTable);
    return table;
}

} // namespace qv
