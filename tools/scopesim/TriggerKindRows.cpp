// The pattern, state and TV triggers' headers.
#include "PropertyTable.h"

#include <array>

namespace qv::sim {

namespace {

constexpr std::array kTriggerKindRows{
    rows::Txt("TRIG:ADV:PATT:COND", "ENT"),
    rows::Kw("TRIG:ADV:PATT:LOG", "DONT", "HIGH|LOW|DONT|RIS|FALL", kKeyed),
    rows::Kw("TRIG:ADV:STAT:CLOC", "CHAN1"),
    rows::Kw("TRIG:ADV:STAT:SLOP", "POS", "POS|NEG"),
    rows::Kw("TRIG:ADV:STAT:LOG", "DONT", "HIGH|LOW|DONT", kKeyed),
    rows::Kw("TRIG:ADV:STAT:LTYP", "AND", "AND|NAND"),
    rows::Kw("TRIG:ADV:TV:MODE", "L525", {}, kNeedsTv),
    rows::Kw("TRIG:ADV:TV:STV:SOUR", "CHAN1", {}, kNeedsTv | kTriggerSource),
    rows::Kw("TRIG:ADV:TV:STV:SPOL", "NEG", "POS|NEG", kNeedsTv),
    rows::Int("TRIG:ADV:TV:STV:FIEL", "1", 1, 2, kNeedsTv),
    rows::Int("TRIG:ADV:TV:STV:LINE", "1", 1, 1250, kNeedsTv),
};
static_assert(rows::Unique(kTriggerKindRows), "duplicate trigger header");

} // namespace

std::span<const PropertyRow> TriggerKindRows() {
    return kTriggerKindRows;
}

} // namespace qv::sim
