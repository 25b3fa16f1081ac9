// The repeated-capability selector of the C API: any caller text, with or without ranges and with
// any number of items to expand a range over. A parse that succeeds gives at most the cap of
// selections, all of one depth, each path once, of names a selector can carry; written back as a
// selector (each path's names joined by ":", the paths by ","), they parse again, without
// ranges, to the same selections. A parse that fails gives one of the selector's statuses and
// no selection.
//
// Input: byte 0 says whether ranges are allowed (bit 0), byte 1 how many items a range may expand
// to (times 8: a driver's channel count and then some), the rest is the selector (up to its first
// NUL).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ivic/RepCapSelector.h"

namespace {

using qv::ivic::CFixedRangeBound;
using qv::ivic::CRepCapSelector;

using Selections = std::vector<std::vector<CStringA>>;

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '!';
}

std::string Path(const std::vector<CStringA>& selection) {
    std::string path;
    for (std::size_t level = 0; level < selection.size(); ++level)
        path += (level ? ":" : "") + std::string(selection[level].view());
    return path;
}

// Every selection as a whole path, the paths one after another: the selector that names exactly
// these selections.
std::string SelectorOf(const Selections& selections) {
    std::string text;
    for (std::size_t i = 0; i < selections.size(); ++i)
        text += (i ? "," : "") + Path(selections[i]);
    return text;
}

void CheckSelections(const CRepCapSelector& selector, bool emptyText) {
    const Selections& selections = selector.GetSelections();
    if (selections.empty() || selections.size() > CRepCapSelector::kMaxSelections)
        __builtin_trap(); // success names something, and never more than the cap
    if (selector.GetCount() != selections.size())
        __builtin_trap();
    std::set<std::string> paths;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        const std::vector<CStringA>& selection = selections[i];
        if (selection.empty() || selection.size() != selections.front().size())
            __builtin_trap(); // one depth for all
        for (std::size_t level = 0; level < selection.size(); ++level) {
            const std::string_view name = selection[level].view();
            // Only the empty selector has an empty name (its one selection).
            if (name.empty() != emptyText)
                __builtin_trap();
            for (const char c : name)
                if (!IsNameChar(c))
                    __builtin_trap();
            CStringA got;
            if (selector.GetName(i, level, got) != 0 || got != selection[level])
                __builtin_trap();
        }
        CStringA unused;
        if (selector.GetName(i, selection.size(), unused) != qv::ivic::kSelectorLevelMismatch)
            __builtin_trap();
        if (!paths.insert(Path(selection)).second)
            __builtin_trap(); // each path once
    }
    CStringA unused;
    if (selector.GetName(selections.size(), 0, unused) != qv::ivic::kSelectorBadlyFormed)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool allowRange = data[0] & 1;
    const std::int64_t bound = std::int64_t(data[1]) * 8;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    CRepCapSelector selector(text.c_str());
    CFixedRangeBound rangeBound(bound);
    const std::int32_t status = selector.Parse(allowRange, rangeBound);
    if (selector.Parse(!allowRange, rangeBound) != status)
        __builtin_trap(); // parsed once: a second parse gives the first one's status
    if (status != 0) {
        if (!qv::ivic::SelectorStatusText(status) || selector.GetCount() != 0)
            __builtin_trap(); // a selector status, and nothing selected
        return 0;
    }
    CheckSelections(selector, text.c_str()[0] == '\0');

    // Written back, the selections read the same, also where ranges are not allowed.
    const std::string again = SelectorOf(selector.GetSelections());
    CRepCapSelector reparsed(again.c_str());
    CFixedRangeBound noRange(0);
    if (reparsed.Parse(false, noRange) != 0 || reparsed.GetSelections() != selector.GetSelections())
        __builtin_trap();
    return 0;
}
