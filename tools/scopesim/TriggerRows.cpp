// The trigger system's headers: the mode and sweep, holdoff, levels and hysteresis, the edge
// trigger and the glitch (pulse-width violation) trigger. Limits and keyword sets that no
// document of the driver gives come from TriggerTable.h.
#include "PropertyTable.h"
#include "TriggerTable.h"

#include <array>

namespace qv::sim {

namespace {

constexpr std::uint16_t kTriggerKeyed = kKeyed;

// Values after "*RST": an edge trigger on the rising edge of channel 1 at 0 V, the triggered
// sweep, a pulse-width trigger on pulses wider than 10 ns prepared.
constexpr std::array kTriggerRows{
    rows::Kw("TRIG:MODE", "EDGE", "EDGE|ADV"),
    rows::Kw("TRIG:SWE", "TRIG", "AUTO|TRIG|SING"),
    rows::Num("TRIG:HOLD", "6e-08", kHoldoffMin, kHoldoffMax),
    rows::Num("TRIG:LEV", "0", -kTriggerLevelLimit, kTriggerLevelLimit, {}, kTriggerKeyed,
              Hook::TriggerLevel),
    rows::Kw("TRIG:HYST", "NORM", "NORM|HSEN|NREJ", 0, Hook::Hysteresis),
    rows::Kw("TRIG:ADV:MODE", "PATT", kAdvancedModes, 0, Hook::AdvancedMode),
    // Edge trigger
    rows::Src("TRIG:EDGE:SOUR", "CHAN1", kTriggerSourceKinds, kTriggerSource),
    rows::Kw("TRIG:EDGE:SLOP", "POS", "POS|NEG|EITH"),
    rows::Kw("TRIG:EDGE:COUP", "DC", "AC|DC|LFR|HFR", kNeedsEdgeCoupling),
    // Glitch trigger: the violation trigger's pulse-width mode
    rows::Kw("TRIG:ADV:VIOL:MODE", "PWID", kViolationModes),
    rows::Src("TRIG:ADV:VIOL:PWID:SOUR", "CHAN1", kTriggerSourceKinds, kTriggerSource),
    rows::Kw("TRIG:ADV:VIOL:PWID:POL", "POS", "POS|NEG"),
    rows::Kw("TRIG:ADV:VIOL:PWID:DIR", "GTH", "GTH|LTH"),
    rows::Num("TRIG:ADV:VIOL:PWID:WIDT", "1e-08", kGlitchWidthMin, kGlitchWidthMax),
};
static_assert(rows::Unique(kTriggerRows), "duplicate trigger header");

} // namespace

std::span<const PropertyRow> TriggerRows() {
    return kTriggerRows;
}

} // namespace qv::sim
