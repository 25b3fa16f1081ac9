// The regular-expression engine: the first line is the pattern (its first byte chooses case
// sensitivity), the rest the text. Parsing never fails badly, matching stays within its budget
// and every match lies inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/atlrx.h"

namespace {

void CheckInside(const CAtlREMatchContext& ctx, std::string_view text) {
    auto inside = [&](const char* p) { return p >= text.data() && p <= text.data() + text.size(); };
    if (!inside(ctx.m_Match.szStart) || !inside(ctx.m_Match.szEnd) ||
        ctx.m_Match.szStart > ctx.m_Match.szEnd)
        std::abort();
    for (unsigned g = 0; g < ctx.m_uNumGroups; ++g) {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!ctx.GetMatch(static_cast<int>(g), &start, &end))
            std::abort();
        if ((start == nullptr) != (end == nullptr))
            std::abort();
        if (start && (!inside(start) || !inside(end) || start > end))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool caseSensitive = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = input.find('\n');
    const std::string pattern(input.substr(0, newline)); // Parse reads up to a NUL
    const std::string text(newline == std::string_view::npos ? std::string_view()
                                                             : input.substr(newline + 1));
    CAtlRegExp re;
    if (re.Parse(pattern.c_str(), caseSensitive) != REPARSE_ERROR_OK) {
        if (re.IsCompiled())
            std::abort(); // a failed parse matches nothing
        return 0;
    }
    CAtlREMatchContext ctx;
    if (re.Match(std::string_view(text), &ctx))
        CheckInside(ctx, text);
    if (re.MatchAnchored(text, &ctx)) {
        CheckInside(ctx, text);
        if (ctx.m_Match.szStart != text.data())
            std::abort();
    }
    const char* end = nullptr;
    if (re.Match(text.c_str(), &ctx, &end)) {
        const std::string_view untilNul(text.c_str());
        CheckInside(ctx, untilNul);
        if (end != ctx.m_Match.szEnd)
            std::abort();
    }
    return 0;
}
