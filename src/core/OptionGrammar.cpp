// The grammar shared by the Initialize option string and DriverSetup texts.
#include <algorithm>

#include "core/OptionString.h"
#include "platform/atlrx.h"
#include "platform/cnumber.h"

namespace qv {

namespace {

// Compiled once for the process; matching only reads it, so threads may share it.
const CAtlRegExp& PairExpression() {
    // A function-local static is initialized once, and that initialization is thread-safe by the
    // language's rules.
    static const CAtlRegExp expression = [] {
        CAtlRegExp re;
        (void)re.Parse("{[^,=]+=[^,=]+}");
        return re;
    }();
    return expression;
}

} // namespace

NameValueList ParseNameValuePairs(const CStringA& text) {
    NameValueList pairs;
    const CAtlRegExp& re = PairExpression();
    // A pattern that failed to compile yields an empty list instead of an error.
    if (!re.IsCompiled())
        return pairs;
    std::string_view rest = text.view();
    CAtlREMatchContext ctx;
    // Each iteration matches in what is left of the text, then drops everything up to the end of
    // the match.
    while (!rest.empty() && re.Match(rest, &ctx)) {
        const char* start = nullptr;
        const char* end = nullptr;
        if (!ctx.GetMatch(0, &start, &end) || start == nullptr)
            break;
        std::string_view pair(start, static_cast<size_t>(end - start));
        // The pattern requires one '=', so eq is always found within the pair.
        const size_t eq = pair.find('=');
        CStringA name(pair.substr(0, eq));
        CStringA value(pair.substr(eq + 1));
        name.Trim();
        value.Trim();
        // Names are compared exactly, case included. For example, "a=1, b=2, a=3" gives
        // (a,3),(b,2), while "A=3" would be added as a separate entry.
        auto found = std::find_if(pairs.begin(), pairs.end(),
                                  [&](const auto& p) { return p.first == name; });
        if (found != pairs.end())
            found->second = std::move(value);
        else
            pairs.emplace_back(std::move(name), std::move(value));
        // The match end points into the same buffer as rest, so this prefix length is the distance
        // consumed.
        rest.remove_prefix(static_cast<size_t>(ctx.m_Match.szEnd - rest.data()));
    }
    return pairs;
}

std::optional<bool> ParseBooleanWord(const CStringA& value) {
    // The comparisons ignore case, so "TRUE" and "vi_false" both count; "yes" gives nullopt.
    for (const char* word : {"true", "VI_TRUE", "1"})
        if (value.CompareNoCase(word) == 0)
            return true;
    for (const char* word : {"false", "VI_FALSE", "0"})
        if (value.CompareNoCase(word) == 0)
            return false;
    return std::nullopt;
}

int ParseLeadingInt(const CStringA& text) {
    // Uses base 10 only.
    return StrToLong32(text.GetString(), nullptr, 10);
}

OptionStringParts SplitOptionString(const CStringA& text) {
    static constexpr char kMarker[] = "DRIVERSETUP";
    static constexpr int kMarkerLength = sizeof kMarker - 1;
    OptionStringParts parts;
    // The search runs on an uppercased copy so any case of the marker matches. MakeUpper keeps the
    // length, so positions found in the copy index the original text.
    CStringA upper = text;
    upper.MakeUpper();

    int afterEquals = -1; // where the DriverSetup text starts
    // For example, in "Simulate=1, DriverSetup=Model:X" the marker starts at 12, the DriverSetup
    // text starts at 12 + 11 + 1 = 24, and it is "Model:X".
    int markerStart = upper.Find("DRIVERSETUP=");
    if (markerStart >= 0) {
        afterEquals = markerStart + kMarkerLength + 1;
    } else {
        // Handles blanks between the marker and its '='. If anything other than '=' follows the
        // blanks, afterEquals stays -1 and the whole text is treated as options.
        markerStart = upper.Find("DRIVERSETUP ");
        if (markerStart >= 0) {
            int i = markerStart + kMarkerLength + 1;
            while (i < upper.GetLength() && IsSpaceC(upper[i]))
                ++i;
            if (i == upper.GetLength())
                afterEquals = i; // the marker runs to the end: an empty DriverSetup
            else if (upper[i] == '=')
                afterEquals = i + 1;
        }
    }
    if (afterEquals < 0) {
        parts.options = text;
        return parts;
    }
    parts.hasDriverSetup = true;
    // The options keep any trailing ", "; the pair parser skips whatever lies between pairs.
    parts.options = text.Left(markerStart);
    parts.driverSetup = text.Mid(afterEquals);
    return parts;
}

} // namespace qv
