// The pattern, state and TV triggers' headers.
#include "PropertyTable.h"

#include <array>

namespace qv::sim {

namespace {

// Values after "*RST": the pattern trigger entering a pattern of don't cares, the state trigger
// clocked by the rising edge of channel 1, the TV trigger on line 1 of field 1 of a 525-line
// signal. What each setting takes is in AdvancedTrigger.h.
constexpr std::array kTriggerKindRows{
    rows::Txt("TRIG:ADV:PATT:COND", "ENT", 0, Hook::PatternCondition),
    rows::Kw("TRIG:ADV:PATT:LOG", "DONT", "HIGH|LOW|DONT|RIS|FALL", kKeyed, Hook::PatternLogic),
    rows::Src("TRIG:ADV:STAT:CLOC", "CHAN1", "CHAN|DIG|EXT", kTriggerSource),
    rows::Kw("TRIG:ADV:STAT:SLOP", "POS", "POS|NEG"),
    rows::Kw("TRIG:ADV:STAT:LOG", "DONT", "HIGH|LOW|DONT", kKeyed, Hook::StateLogic),
    rows::Kw("TRIG:ADV:STAT:LTYP", "AND", "AND|NAND"),
    rows::Kw("TRIG:ADV:TV:MODE", "L525", "L525|L625", kNeedsTv, Hook::TvField),
    rows::Src("TRIG:ADV:TV:STV:SOUR", "CHAN1", "CHAN|EXT", kNeedsTv | kTriggerSource),
    rows::Kw("TRIG:ADV:TV:STV:SPOL", "NEG", "POS|NEG", kNeedsTv),
    rows::Int("TRIG:ADV:TV:STV:FIEL", "1", 1, 2, kNeedsTv, Hook::TvField),
    rows::Int("TRIG:ADV:TV:STV:LINE", "1", 1, 625, kNeedsTv, Hook::TvLine),
};
static_assert(rows::Unique(kTriggerKindRows), "duplicate trigger header");

} // namespace

std::span<const PropertyRow> TriggerKindRows() {
    return kTriggerKindRows;
}

} // namespace qv::sim
