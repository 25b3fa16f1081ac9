/*
 * Parses repeated-capability selector text into selections, where each selection is a path with
 * one name per level. Parse splits the text on ':' into levels and on ',' into items, matches each
 * item against the item pattern, and expands ranges such as "ch1-ch3" into names. Expanding a
 * range asks the IRangeBound once, at most. AddSelections forms the cross product of each complete
 * path into m_selections, then CheckDuplicates rejects repeats. GetName reads the result, so it is
 * meaningful only after Parse has succeeded.
 */
#include "ivic/RepCapSelector.h"

#include <charconv>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/atlrx.h"

namespace qv::ivic {
namespace {

// A whole item: a range (prefix, number, "-", prefix, number) or a name, blanks allowed around
// either half. Groups: 0 first prefix, 1 first number, 2 second prefix, 3 second number, 4 name.
constexpr const char* kSelectorItemPattern =
    "^((\\b*{[a-zA-Z_!]+?}{[0-9]+}\\b*-\\b*{[a-zA-Z_!]+?}{[0-9]+}"
    "\\b*)|(\\b*{[a-zA-Z_!0-9]+}\\b*))$";

// The pattern is compiled once, on first use. If it fails to compile, every later call returns
// nullptr and ParseItem answers with the generic error.
const CAtlRegExp* SelectorItemRegex() {
    static const CAtlRegExp* const regex = [] {
        static CAtlRegExp compiled;
        return compiled.Parse(kSelectorItemPattern, true) == REPARSE_ERROR_OK ? &compiled : nullptr;
    }();
    return regex;
}

std::string_view SelectorTrimSpace(std::string_view s) {
    while (!s.empty() && IsSpaceC(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpaceC(s.back()))
        s.remove_suffix(1);
    return s;
}

// Strips only spaces and tabs, the blanks the pattern admits around a name.
std::string_view SelectorTrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The pieces between delimiters; delimiters in a row count as one, and leading or trailing ones
// give no piece.
std::vector<std::string_view> SelectorSplit(std::string_view s, char delimiter) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Ends once start passes the end of the text. For example, ",a,,b," split on ',' gives "a" and
    // "b", and "" gives no piece.
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find(delimiter, start), s.size());
        if (end > start)
            pieces.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal number of the item pattern; beyond the signed 32-bit range it is no number at all.
bool ParseSelectorNumber(std::string_view digits, std::int64_t& value) {
    // Parsed into 32 bits, so "2147483648" fails with an out-of-range error. Empty digits fail
    // too, and the range becomes invalid.
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return false;
    value = n;
    return true;
}

// Folds only ASCII letters, so the comparison does not depend on the locale.
bool SelectorCharsEqualNoCase(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// A group that took no part in the match yields an empty view.
std::string_view SelectorGroup(const CAtlREMatchContext& match, int index) {
    const char* start = nullptr;
    const char* end = nullptr;
    if (!match.GetMatch(index, &start, &end) || !start || !end)
        return {};
    return std::string_view(start, std::size_t(end - start));
}

} // namespace

// Returns nullptr for every other status, which tells ReportSelectorStatus to leave that status
// unrecorded.
const char* SelectorStatusText(std::int32_t status) {
    switch (status) {
    case kSelectorBadlyFormed:
        return "The repeated capability selector is badly-formed.";
    case kSelectorInvalidRange:
        return "Invalid range specified in repeated capability selector.";
    case kSelectorLevelMismatch:
        return "Invalid or inconsistent number of levels specified in repeated capability "
               "selector.";
    default:
        return nullptr;
    }
}

// The result is cached. A second call returns the first status, whatever allowRange and bound it
// is given.
std::int32_t CRepCapSelector::Parse(bool allowRange, IRangeBound& bound) {
    if (m_parsed)
        return m_status;
    m_parsed = true;
    // An empty selector is one selection with one empty name.
    if (m_text.IsEmpty()) {
        m_selections.assign(1, std::vector<CStringA>(1));
        return m_status = 0;
    }
    m_status = ParseLevels(allowRange, bound);
    if (m_status == 0)
        m_status = CheckDuplicates();
    // Text made only of delimiters, such as ":" or "[]", parses without error but selects nothing,
    // so it counts as badly formed.
    if (m_status == 0 && m_selections.empty())
        m_status = kSelectorBadlyFormed;
    // Clearing the selections on failure makes every GetName after a failed parse return the
    // badly-formed status.
    if (m_status != 0)
        m_selections.clear();
    return m_status;
}

// A selection out of range is badly formed; a level out of range is a level mismatch.
std::int32_t CRepCapSelector::GetName(std::size_t selection, std::size_t level,
                                      CStringA& name) const {
    if (selection >= m_selections.size())
        return kSelectorBadlyFormed;
    if (level >= m_selections[selection].size())
        return kSelectorLevelMismatch;
    name = m_selections[selection][level];
    return 0;
}

// Each ':' piece adds a level to the current path. For example, "[a,b]:c" gives the levels {a,b}
// and {c}, and so the selections a:c and b:c.
std::int32_t CRepCapSelector::ParseLevels(bool allowRange, IRangeBound& bound) {
    Levels levels;
    for (std::string_view piece : SelectorSplit(m_text.view(), ':')) {
        levels.emplace_back();
        piece = SelectorTrimSpace(piece);
        const bool bracketed = !piece.empty() && piece.front() == '[';
        if (bracketed) {
            // A lone "[" or an unclosed "[a" is badly formed.
            if (piece.size() < 2 || piece.back() != ']')
                return kSelectorBadlyFormed;
            piece = piece.substr(1, piece.size() - 2);
        }
        std::size_t index = 0;
        for (std::string_view item : SelectorSplit(piece, ',')) {
            if (const std::int32_t status =
                    ParseItem(item, bracketed, index++, levels, allowRange, bound))
                return status;
        }
    }
    return AddSelections(levels);
}

std::int32_t CRepCapSelector::ParseItem(std::string_view item, bool bracketed, std::size_t index,
                                        Levels& levels, bool allowRange, IRangeBound& bound) {
    // Outside brackets a comma separates whole paths: the path built so far is complete.
    if (!bracketed && index > 0) {
        // For example, "a:b,c:d" yields the path a:b, then restarts with one level holding c,
        // which the piece "d" then extends to c:d.
        if (const std::int32_t status = AddSelections(levels))
            return status;
        levels.assign(1, {});
    }
    const CAtlRegExp* regex = SelectorItemRegex();
    if (!regex)
        return kGenericError;
    CAtlREMatchContext match;
    if (!regex->Match(item, &match))
        return kSelectorBadlyFormed;
    std::vector<CStringA>& names = levels.back();

    // A plain name wins over the range groups; only its surrounding blanks are trimmed.
    if (const std::string_view name = SelectorGroup(match, 4); !name.empty()) {
        names.emplace_back(SelectorTrimBlanks(name));
        return 0;
    }
    const std::string_view firstPrefix = SelectorGroup(match, 0);
    const std::string_view secondPrefix = SelectorGroup(match, 2);
    // Getters resolve without ranges, so a range there is badly formed rather than invalid.
    if (!allowRange)
        return kSelectorBadlyFormed;
    // "Channel1-chan3" is a range: the second prefix may be the first one's start, in any case.
    if (secondPrefix.size() > firstPrefix.size() ||
        !std::equal(secondPrefix.begin(), secondPrefix.end(), firstPrefix.begin(),
                    SelectorCharsEqualNoCase))
        return kSelectorInvalidRange;
    std::int64_t first = 0;
    std::int64_t last = 0;
    // A reversed range such as "ch3-ch1" is invalid.
    if (!ParseSelectorNumber(SelectorGroup(match, 1), first) ||
        !ParseSelectorNumber(SelectorGroup(match, 3), last) || last < first)
        return kSelectorInvalidRange;
    // Bounded by what the driver has, counted in 64 bits, before a name is made.
    if (m_rangeBound < 0) {
        std::int64_t limit = 0;
        // A failing status from the bound is returned unchanged. A negative m_rangeBound means the
        // bound has not been fetched yet.
        if (const std::int32_t status = bound.GetRangeBound(limit))
            return status;
        // A negative count is clamped to 0, so every range then fails the check below.
        m_rangeBound = std::max<std::int64_t>(limit, 0);
    }
    // The bound limits how many names a range makes, not which numbers it uses. With a count of 4,
    // "ch1-ch5" (5 names) fails, while "ch10-ch11" (2 names) passes.
    if (last - first + 1 > m_rangeBound)
        return kSelectorInvalidRange;
    names.reserve(names.size() + std::size_t(last - first + 1));
    for (std::int64_t n = first; n <= last; ++n) {
        // Names take the first prefix as written, so "Ch1-ch2" gives Ch1 and Ch2.
        CStringA name(firstPrefix);
        name += CStringA(std::to_string(n));
        names.push_back(std::move(name));
    }
    return 0;
}

std::int32_t CRepCapSelector::AddSelections(const Levels& levels) {
    // Every path must have as many levels as the first selection already added; for example,
    // "a:b,c" fails here.
    if (!m_selections.empty() && m_selections.front().size() != levels.size())
        return kSelectorLevelMismatch;
    if (levels.empty())
        return 0;
    // The cross product, counted before anything is made; a level without names makes it empty.
    std::uint64_t product = 1;
    for (const auto& level : levels) {
        // The product is checked after each multiplication, so a runaway product stops at the
        // first level that pushes it past kMaxSelections.
        product *= level.size();
        if (product > kMaxSelections)
            return kSelectorBadlyFormed;
    }
    if (m_selections.size() + product > kMaxSelections)
        return kSelectorBadlyFormed;
    // The first level varies slowest.
    std::vector<std::size_t> at(levels.size(), 0);
    for (std::uint64_t k = 0; k < product; ++k) {
        std::vector<CStringA> path;
        path.reserve(levels.size());
        for (std::size_t level = 0; level < levels.size(); ++level)
            path.push_back(levels[level][at[level]]);
        m_selections.push_back(std::move(path));
        // Works like an odometer in which the last level turns fastest. For example, the levels
        // {a,b} and {x,y} give a:x, a:y, b:x, b:y.
        for (std::size_t level = levels.size(); level-- > 0;) {
            if (++at[level] < levels[level].size())
                break;
            at[level] = 0;
        }
    }
    return 0;
}

// Each path is joined with ':' after every name and compared exactly. "a,a" is badly formed, while
// names that differ in case count as distinct.
std::int32_t CRepCapSelector::CheckDuplicates() const {
    std::unordered_set<std::string> seen;
    seen.reserve(m_selections.size());
    for (const auto& selection : m_selections) {
        std::string path;
        for (const CStringA& name : selection) {
            path += name.view();
            path += ':';
        }
        if (!seen.insert(std::move(path)).second)
            return kSelectorBadlyFormed;
    }
    return 0;
}

} // namespace qv::ivic
