// The pattern, state and TV trigger settings: what the instrument takes of them, and how one
// command reaches several inputs (a channel list) or keeps the TV line within its field.
#include "AdvancedTrigger.h"

#include "ScpiEngine.h"

#include <algorithm>
#include <charconv>

namespace qv::sim {

namespace {

// A whole decimal number without sign ("12"); false for anything else.
bool ParseIndex(std::string_view text, int& n) {
    // The whole trimmed text must parse. from_chars takes no plus sign, and n ≥ 0 rejects a minus
    // sign.
    text = Trim(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && n >= 0;
}

// "(@0:3,7)" as digital channel numbers; false for a list that is not one.
bool ParseChannelList(std::string_view key, int channels, std::vector<int>& numbers) {
    // "(@n)" is the shortest list, at four characters.
    if (key.size() < 4 || key.substr(0, 2) != "(@" || key.back() != ')') {
        return false;
    }
    std::string_view items = key.substr(2, key.size() - 3);
    while (true) {
        const std::size_t comma = items.find(',');
        const std::string_view item = items.substr(0, comma);
        const std::size_t colon = item.find(':');
        int first = 0;
        int last = 0;
        // An item without a colon is a single channel, with first equal to last. Example:
        // "(@0:3,7)" gives 0,1,2,3,7 when there are at least 8 channels. An empty item fails, and
        // repeated numbers are kept.
        if (!ParseIndex(item.substr(0, colon), first) ||
            !ParseIndex(colon == std::string_view::npos ? item : item.substr(colon + 1), last) ||
            first > last || last >= channels) {
            return false;
        }
        for (int n = first; n <= last; ++n) {
            numbers.push_back(n);
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        items = items.substr(comma + 1);
    }
}

} // namespace

int NormalizePatternCondition(std::string_view text, std::string& normal) {
    const std::vector<std::string_view> params = SplitParams(text);
    // An empty text returns -109, a keyword other than ENT, EXIT or RANG returns -224, and more
    // parameters than the keyword takes returns -108.
    if (params.empty()) {
        return -109;
    }
    const std::string keyword = NormalizeKeywordParam(params[0]);
    if (keyword == "ENT" || keyword == "EXIT") {
        if (params.size() > 1) {
            return -108;
        }
        normal = keyword;
        return 0;
    }
    if (keyword != "RANG") {
        return -224;
    }
    if (params.size() < 3) {
        return -109;
    }
    if (params.size() > 3) {
        return -108;
    }
    double low = 0;
    double high = 0;
    if (!ParseNumber(params[1], low) || !ParseNumber(params[2], high)) {
        return -104;
    }
    // Both bounds are checked against the allowed range before their order, so out of range (-222)
    // wins over low above high (-221).
    if (low < kPatternRangeMin || high > kPatternRangeMax || high < kPatternRangeMin ||
        low > kPatternRangeMax) {
        return -222;
    }
    if (low > high) {
        return -221;
    }
    // The range is stored normalized, as "RANG,low,high".
    normal = "RANG," + FormatNumber(low) + "," + FormatNumber(high);
    return 0;
}

int ParseLogicInputs(std::string_view key, const InstrumentConfig& config, bool analogOnly,
                     std::vector<std::string>& inputs) {
    inputs.clear();
    // A list expands to DIGn inputs. It is refused where only analog inputs are allowed.
    if (key.starts_with("(@")) {
        std::vector<int> numbers;
        if (analogOnly || !ParseChannelList(key, config.digitalChannels, numbers)) {
            return -224;
        }
        for (int n : numbers) {
            inputs.push_back("DIG" + std::to_string(n));
        }
        return 0;
    }
    const auto [prefix, n] = SplitSuffix(key);
    // EXT is accepted only when SplitSuffix gives a negative number and the instrument has an
    // external input.
    const bool valid = (prefix == "CHAN" && n >= 1 && n <= config.analogChannels) ||
                       (prefix == "EXT" && n < 0 && config.externalInput) ||
                       (prefix == "DIG" && !analogOnly && n >= 0 && n < config.digitalChannels);
    if (!valid) {
        return -224;
    }
    inputs.emplace_back(key);
    return 0;
}

int NormalizeLogicLevel(std::string_view level, bool edges, std::string& normal) {
    const std::string keyword = NormalizeKeywordParam(level);
    if (keyword == "HIGH" || keyword == "LOW" || keyword == "DONT" ||
        (edges && (keyword == "RIS" || keyword == "FALL"))) {
        normal = keyword;
        return 0;
    }
    return -224;
}

std::optional<TvLineRange> TvLines(std::string_view standard, int field) {
    if (standard == "L525" && (field == 1 || field == 2)) {
        return field == 1 ? TvLineRange{1, 263} : TvLineRange{1, 262};
    }
    if (standard == "L625" && (field == 1 || field == 2)) {
        return field == 1 ? TvLineRange{1, 313} : TvLineRange{314, 625};
    }
    return std::nullopt;
}

// ---- the engine's side ----------------------------------------------------------------------

int CScpiEngine::CheckPatternCondition(std::string& value) const {
    std::string normal;
    if (const int err = NormalizePatternCondition(value, normal); err != 0) {
        return err;
    }
    value = std::move(normal);
    return 0;
}

int CScpiEngine::CheckLogicInputs(const Target& t, std::vector<std::string>& inputs) const {
    if (t.key.empty()) {
        return -109;
    }
    // The state trigger's inputs go through the analog-only check.
    const bool state = t.row->hook == Hook::StateLogic;
    if (const int err = ParseLogicInputs(t.key, m_config, state, inputs); err != 0) {
        return err;
    }
    // The state trigger's clock takes an edge, not a level.
    if (state && inputs.front() == Setting("TRIG:ADV:STAT:CLOC")) {
        return -221;
    }
    return 0;
}

int CScpiEngine::CheckLogicQuery(const Target& t) const {
    std::vector<std::string> inputs;
    // A settings conflict is ignored here, so the clock input's own level can still be queried.
    if (const int err = CheckLogicInputs(t, inputs); err != 0 && err != -221) {
        return err;
    }
    // A list fails even for one channel, because "(@3)" is not the same text as "DIG3".
    return inputs.size() == 1 && t.key == inputs.front() ? 0 : -224; // one input per query
}

int CScpiEngine::CheckLogicLevel(const Target& t, std::string& value) const {
    std::vector<std::string> inputs;
    if (const int err = CheckLogicInputs(t, inputs); err != 0) {
        return err;
    }
    const bool digital = inputs.front().starts_with("DIG");
    // Edges are allowed only for digital inputs of the pattern trigger, judged by the first input.
    return NormalizeLogicLevel(value, digital && t.row->hook == Hook::PatternLogic, value);
}

void CScpiEngine::SpreadLogicLevel(const Target& t, const std::string& value) {
    if (!t.key.starts_with("(@")) {
        return;
    }
    std::vector<std::string> inputs;
    (void)ParseLogicInputs(t.key, m_config, false, inputs);
    m_store.erase(t.slot);
    for (const std::string& input : inputs) {
        m_store[t.header + " " + input] = value;
    }
}

int CScpiEngine::CheckTvLine(std::string& value) const {
    const auto lines = TvLines(Setting("TRIG:ADV:TV:MODE"),
                               static_cast<int>(SettingNumber("TRIG:ADV:TV:STV:FIEL")));
    double line = 0;
    // The value is left as written; it is only checked against the field of the stored standard.
    if (!lines || !ParseNumber(value, line) || line < lines->first || line > lines->last) {
        return -222;
    }
    return 0;
}

void CScpiEngine::KeepTvLineInField() {
    const auto lines = TvLines(Setting("TRIG:ADV:TV:MODE"),
                               static_cast<int>(SettingNumber("TRIG:ADV:TV:STV:FIEL")));
    if (!lines) {
        return;
    }
    const double line = SettingNumber("TRIG:ADV:TV:STV:LINE", lines->first);
    const double kept = std::clamp<double>(line, lines->first, lines->last);
    if (kept != line) {
        Put("TRIG:ADV:TV:STV:LINE", FormatInteger(static_cast<long long>(kept)));
    }
}

} // namespace qv::sim
