// What the simulated instrument is: identity, installed options, channel counts and the
// features its model has. Derived from the model number, so that every model of the family
// behaves as that model would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::sim {

struct InstrumentConfig {
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string firmware;
    std::vector<std::string> options; // installed options, as "*OPT?" lists them
    int analogChannels = 4;
    int digitalChannels = 0;       // DIG0 to DIG<n-1>; pod p holds DIG8(p-1) to DIG8(p-1)+7
    bool acCoupling = true;        // CHAN<n>:INP AC
    bool oneMegohmInput = true;    // CHAN<n>:INP DC and AC
    bool peakDetect = true;        // ACQ:MODE PDET
    bool highResolution = true;    // ACQ:MODE HRES
    bool overloadRegisters = true; // OVLR, OVLE
    bool externalInput = true;     // EXT:..., EXT as a source
    // Trigger features (TriggerTable.h).
    bool tvTrigger = true;
    bool edgeCoupling = true;
    bool noiseReject = true;
    bool nrejHysteresis = true;
};

// The option that gives mixed-signal hardware sold without digital channels its sixteen
// digital channels.
inline constexpr std::string_view kDigitalOption = "DIG16";

// Fills channel counts and features from config.model and config.options. Model numbers read
// "QT" S BBBB C [V]: series letter S, bandwidth BBBB in units of 10 MHz, C analog channels (2
// or 4), optional variant V (D: 16 digital channels; N: 16 digital channels with the DIG16
// option; A, B: revisions). A model outside this scheme gets four analog channels, no digital
// channels and every feature.
void ApplyModel(InstrumentConfig& config);

bool HasOption(const InstrumentConfig& config, std::string_view option);

} // namespace qv::sim
