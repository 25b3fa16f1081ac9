/*
 * Checks and converts the text that goes to and comes from the instrument: quoting file names,
 * accepting state identifiers and date and time texts, and reading and writing the delay and
 * threshold measurement definitions. The parsers split a trimmed reply with Fields and read each
 * field with ParseLong, ParseReplyNumber or KeywordIndex, returning nullopt on the first field
 * that does not fit. The keyword arrays serve both ways, since a parsed index is later used to
 * pick the keyword when formatting, so their order is part of the data. ShortestDouble writes the
 * numbers that FormatReferenceLevels puts into commands.
 */
#include "scope/ServiceText.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "scope/ScpiText.h"

namespace qv {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips spaces, tabs, carriage returns and line feeds at both ends; all-blank text becomes empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Empty text is not all digits, so an empty field fails every check built on this.
bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Splits at commas into trimmed fields; with skipEmpty, empty fields are left out.
std::vector<std::string_view> Fields(std::string_view text, bool skipEmpty) {
    // Example: " a, ,b," without skipEmpty gives "a", "", "b", ""; with skipEmpty only "a" and
    // "b".
    std::vector<std::string_view> fields;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view field = Trimmed(text.substr(0, comma));
        if (!(skipEmpty && field.empty()))
            fields.push_back(field);
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

// Three comma-separated fields, blanks allowed only after a comma; the last may carry a
// fraction when lastMayHaveFraction.
bool IsThreeNumbers(std::string_view text, bool lastMayHaveFraction) {
    // Text over 32 characters is refused; spaces are stripped only at the start of the second and
    // third fields, so any blank elsewhere fails AllDigits.
    if (text.empty() || text.size() > 32)
        return false;
    int field = 0;
    while (true) {
        const size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        if (field > 0)
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
        // A point with no fraction, as in "2.", passes; one with no whole part, as in ".5", fails.
        if (field == 2 && lastMayHaveFraction) {
            const size_t point = part.find('.');
            if (point != std::string_view::npos &&
                (!AllDigits(part.substr(0, point)) ||
                 (point + 1 < part.size() && !AllDigits(part.substr(point + 1)))))
                return false;
            if (point == std::string_view::npos && !AllDigits(part))
                return false;
        } else if (!AllDigits(part)) {
            return false;
        }
        ++field;
        if (comma == std::string_view::npos)
            return field == 3;
        // A fourth field is refused.
        if (field == 3)
            return false;
        text.remove_prefix(comma + 1);
    }
}

bool ParseLong(std::string_view text, LONG* value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // A leading '+' is dropped, from_chars takes a leading '-', and a value beyond LONG's range
    // fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

constexpr std::string_view kSlopeKeywords[] = {"RIS", "FALL"};
constexpr std::string_view kModeKeywords[] = {"PERC", "ABS"};

// The index is the keyword's position: RIS 0 and FALL 1, PERC 0 and ABS 1.
template <size_t N>
bool KeywordIndex(const std::string_view (&keywords)[N], std::string_view text, LONG* index) {
    for (size_t i = 0; i < N; ++i)
        if (keywords[i] == text) {
            *index = static_cast<LONG>(i);
            return true;
        }
    return false;
}

} // namespace

std::optional<std::string> QuoteScpiStringChecked(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        // Unlike QuoteScpiString, a control character anywhere makes the result empty.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

bool IsStateRegister(std::string_view text) {
    return text.size() <= 3 && AllDigits(text);
}

bool IsDateText(std::string_view text) {
    return IsThreeNumbers(text, false);
}

bool IsTimeText(std::string_view text) {
    return IsThreeNumbers(text, true);
}

std::optional<DelayDefinition> ParseDelayDefinition(std::string_view reply) {
    const std::vector<std::string_view> f = Fields(Trimmed(reply), false);
    DelayDefinition d;
    // Example: "DELT,RIS,1,MIDD,FALL,2,MIDD" gives slopes 0 and 1, occurrences 1 and 2; the fields
    // at index 3 and 6 are accepted whatever they hold.
    if (f.size() != 7 || f[0] != "DELT" || !KeywordIndex(kSlopeKeywords, f[1], &d.slope1) ||
        !ParseLong(f[2], &d.occurrence1) || !KeywordIndex(kSlopeKeywords, f[4], &d.slope2) ||
        !ParseLong(f[5], &d.occurrence2))
        return std::nullopt;
    return d;
}

std::optional<std::string> FormatDelayDefinition(const DelayDefinition& d) {
    // Slopes other than 0 or 1 give nullopt; slopes 0 and 1 with occurrences 1 and 2 give
    // ":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD".
    if (d.slope1 < 0 || d.slope1 > 1 || d.slope2 < 0 || d.slope2 > 1)
        return std::nullopt;
    std::string command(":MEAS:DEF DELT,");
    command += kSlopeKeywords[d.slope1];
    command += ',' + std::to_string(d.occurrence1) + ",MIDD,";
    command += kSlopeKeywords[d.slope2];
    command += ',' + std::to_string(d.occurrence2) + ",MIDD";
    return command;
}

std::optional<ReferenceLevels> ParseReferenceLevels(std::string_view reply) {
    reply = Trimmed(reply);
    // This exact reply returns default-constructed levels before any field is split.
    if (reply == "THR,STAN,ALL")
        return ReferenceLevels{};
    const std::vector<std::string_view> f = Fields(reply, true);
    ReferenceLevels levels;
    // Example: "THR,PERC,90,50,10" gives mode 0 and levels 90, 50 and 10; empty fields were
    // skipped, so "THR,PERC,,90,50,10" reads the same.
    if (f.size() != 5 || f[0] != "THR" || !KeywordIndex(kModeKeywords, f[1], &levels.mode) ||
        !ParseReplyNumber(f[2], &levels.high) || !ParseReplyNumber(f[3], &levels.mid) ||
        !ParseReplyNumber(f[4], &levels.low))
        return std::nullopt;
    return levels;
}

std::optional<std::string> FormatReferenceLevels(const ReferenceLevels& levels) {
    // An infinite or NaN level, or a mode other than 0 or 1, gives nullopt rather than a command.
    if (levels.mode < 0 || levels.mode > 1 || !std::isfinite(levels.high) ||
        !std::isfinite(levels.mid) || !std::isfinite(levels.low))
        return std::nullopt;
    std::string command(":MEAS:DEF THR,");
    command += kModeKeywords[levels.mode];
    for (double level : {levels.high, levels.mid, levels.low})
        command += ',' + ShortestDouble(level);
    return command;
}

std::string ShortestDouble(double value) {
    char text[32];
    // The shortest text that reads back to the same value: 90.0 gives "90", 0.1 gives "0.1".
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace qv
