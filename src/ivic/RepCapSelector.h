// A repeated-capability selector of the C API ("Channel1", "Channel1,Channel3",
// "Channel1-Channel4",
// "[a,b]:c", a virtual name), parsed into an ordered list of selections, each a path of names
// with one name per level. The parser knows no session and no driver: the resolvers
// (RepCapResolvers.h) record its failures on the session and look the names up in the driver's
// channel collections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ivic/IviCStatus.h"
#include "platform/atlstr.h"

namespace qv::ivic {

// The text recorded with a selector status, or null for another status.
const char* SelectorStatusText(std::int32_t status);

// How many names a range may expand to: the number of items the driver has. Asked only when the
// selector holds a range, so a selector without one needs no driver; a non-zero result is a
// failure status that ends the parse as it is.
class IRangeBound {
public:
    [[nodiscard]] virtual std::int32_t GetRangeBound(std::int64_t& bound) = 0;

protected:
    ~IRangeBound() = default;
};

// A fixed bound, for callers that know it.
class CFixedRangeBound final : public IRangeBound {
public:
    explicit CFixedRangeBound(std::int64_t bound) : m_bound(bound) {}
    [[nodiscard]] std::int32_t GetRangeBound(std::int64_t& bound) override {
        bound = m_bound;
        return 0;
    }

private:
    std::int64_t m_bound;
};

class CRepCapSelector {
public:
    // No selector names more paths than this: the cross product of bracketed levels grows fast,
    // and no selector of this driver means more than a few dozen channels.
    static constexpr std::size_t kMaxSelections = 1024;

    // A null selector is the empty one.
    explicit CRepCapSelector(const char* text) : m_text(text) {}

    // Fills the selections once; a second call returns the first one's status. allowRange false
    // refuses ranges (a getter reads one item). A selection list that comes out empty ("[]",
    // blanks, only ":") is badly formed: a caller never gets "nothing selected" as success.
    [[nodiscard]] std::int32_t Parse(bool allowRange, IRangeBound& bound);

    std::size_t GetCount() const { return m_selections.size(); }
    const std::vector<std::vector<CStringA>>& GetSelections() const { return m_selections; }
    // The name at a level of a selection: badly formed for a selection beyond the list, a level
    // mismatch for a level beyond the selection's.
    [[nodiscard]] std::int32_t GetName(std::size_t selection, std::size_t level,
                                       CStringA& name) const;

private:
    using Levels = std::vector<std::vector<CStringA>>;

    [[nodiscard]] std::int32_t ParseLevels(bool allowRange, IRangeBound& bound);
    [[nodiscard]] std::int32_t ParseItem(std::string_view item, bool bracketed, std::size_t index,
                                         Levels& levels, bool allowRange, IRangeBound& bound);
    [[nodiscard]] std::int32_t AddSelections(const Levels& levels);
    [[nodiscard]] std::int32_t CheckDuplicates() const;

    CStringA m_text;
    bool m_parsed = false;
    std::int32_t m_status = 0;
    std::int64_t m_rangeBound = -1; // not asked yet
    std::vector<std::vector<CStringA>> m_selections;
};

} // namespace qv::ivic
