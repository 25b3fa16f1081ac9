// The grammar of the advanced trigger modes the instrument takes: the pattern condition, the
// logic level of each input (pattern and state triggers), and the TV trigger's lines per
// standard and field. Pure functions; the engine (AdvancedTrigger.cpp) applies them to its
// store and queues their errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"

namespace qv::sim {

// Shortest and longest time a range condition takes, in seconds.
inline constexpr double kPatternRangeMin = 2e-9;
inline constexpr double kPatternRangeMax = 10;

// A pattern condition as sent ("ENT", "ENTER", "EXIT", "RANG,<low>,<high>", "RANGE,...") in
// the form a query answers ("ENT", "EXIT", "RANG,2e-06,3e-06"); 0 or the error code: -109 for a
// range without both times, -108 for parameters after ENT or EXIT, -104 for a time that is no
// number, -222 for a time outside the limits, -221 for a low time above the high one, -224 for
// any other keyword.
int NormalizePatternCondition(std::string_view text, std::string& normal);

// The inputs one logic key names: "CHAN<n>", "EXT", "DIG<n>", or a channel list of digital
// channels "(@<a>:<b>)" or "(@<a>,<b>,...)" (ranges and single channels mixed), each within the
// model; in the store's form ("CHAN2", "EXT", "DIG12"). 0 or -224 (no such input, or a digital
// input where only `analogOnly` ones are taken).
int ParseLogicInputs(std::string_view key, const InstrumentConfig& config, bool analogOnly,
                     std::vector<std::string>& inputs);

// A logic level for the inputs of one key: HIGH, LOW, DONT; RIS and FALL (a state clock's edge)
// only where `edges` allows them. In the short form; 0 or -224.
int NormalizeLogicLevel(std::string_view level, bool edges, std::string& normal);

// The lines of one field of a TV standard as the instrument numbers them: L525 field 1 lines 1
// to 263, field 2 lines 1 to 262; L625 field 1 lines 1 to 313, field 2 lines 314 to 625. None
// for another standard or field.
struct TvLineRange {
    int first;
    int last;
};
std::optional<TvLineRange> TvLines(std::string_view standard, int field);

} // namespace qv::sim
