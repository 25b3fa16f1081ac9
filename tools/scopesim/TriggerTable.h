// What the simulated instrument's trigger system is, where no document of the driver says: the
// trigger features of each series, the limits of the trigger settings and the name under which
// a model with fewer than four channels reports its external input. The simulator's rows and
// model features are made from it, and tests of the simulator and of the driver read it.
#pragma once

#include <span>
#include <string_view>

namespace qv::sim {

// The trigger features of the models of one series letter (see Model.h).
struct SeriesTriggerFeatures {
    char letter;
    bool tvTrigger;      // TRIG:ADV:MODE TV and the TV trigger's headers
    bool edgeCoupling;   // TRIG:EDGE:COUP (AC, DC, HF and LF reject)
    bool noiseReject;    // the noise-reject hysteresis
    bool nrejHysteresis; // TRIG:HYST NORM and NREJ; without it HSEN and NORM
};

inline constexpr SeriesTriggerFeatures kSeriesTriggerFeatures[] = {
    // letter, TV, edge coupling, noise reject, NREJ hysteresis
    {'B', false, false, true, false}, // 50-ohm high-bandwidth line
    {'L', false, false, true, false}, // 50-ohm line
    {'K', true, false, true, false},  {'P', true, false, true, false},
    {'U', true, false, true, false},  {'M', true, true, false, true},
    {'Q', true, true, true, true},    {'Z', true, true, true, true},
    {'V', true, false, true, true},   {'R', true, true, true, true},
};

// The features of a model outside the model-number scheme: every one.
inline constexpr SeriesTriggerFeatures kAllTriggerFeatures = {'\0', true, true, true, true};

// The features of a series letter; every feature for an unknown letter.
constexpr const SeriesTriggerFeatures& TriggerFeaturesOf(char letter) {
    for (const SeriesTriggerFeatures& f : kSeriesTriggerFeatures) {
        if (f.letter == letter) {
            return f;
        }
    }
    return kAllTriggerFeatures;
}

// The hysteresis keywords a model takes: normal, then noise reject (none without it).
struct HysteresisKeywords {
    std::string_view normal;
    std::string_view noiseReject;
};
constexpr HysteresisKeywords HysteresisOf(const SeriesTriggerFeatures& f) {
    return f.nrejHysteresis ? HysteresisKeywords{"NORM", f.noiseReject ? "NREJ" : ""}
                            : HysteresisKeywords{"HSEN", f.noiseReject ? "NORM" : ""};
}

// A model with fewer than four analog channels answers a trigger source query with this name
// when the source is its external input (which it takes as EXT).
inline constexpr std::string_view kExternalInputOnFewerChannels = "CHAN4";

// The sources a trigger takes, as the kinds of a source row ("CHAN|DIG|EXT|AUX|LINE"); the
// level of a source ("TRIG:LEV <source>,<volts>") is kept for the analog ones and the inputs.
inline constexpr std::string_view kTriggerSourceKinds = "CHAN|DIG|EXT|AUX|LINE";
inline constexpr std::string_view kTriggerLevelKinds = "CHAN|EXT|AUX|LINE";

// Limits of the trigger settings.
inline constexpr double kHoldoffMin = 6e-8;
inline constexpr double kHoldoffMax = 10;
inline constexpr double kTriggerLevelLimit = 1000; // volts, either sign
inline constexpr double kGlitchWidthMin = 1.5e-9;
inline constexpr double kGlitchWidthMax = 10;

// The advanced trigger modes and the violation modes the instrument has.
inline constexpr std::string_view kAdvancedModes = "PATT|STAT|TV|VIOL";
inline constexpr std::string_view kViolationModes = "PWID";

} // namespace qv::sim
