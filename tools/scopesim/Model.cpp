/*
 * Derives the simulated instrument's channel counts and features from its model number. ApplyModel
 * first checks that the number fits the QT scheme and looks up its series letter in kSeries. It
 * then takes the acquisition features from that row and the trigger features from
 * TriggerFeaturesOf. A number outside the scheme, or one with a letter missing from the table,
 * leaves every feature as the config already holds it, with four analog channels and no digital
 * ones. HasOption checks the installed option list and is also used to decide whether an N variant
 * gets its digital channels.
 */
#include "Model.h"

#include "TriggerTable.h"

#include <algorithm>

namespace qv::sim {

namespace {

// Features per series; the two-channel models of the series marked so also have an external
// trigger input.
struct Series {
    char letter;
    bool acCoupling;
    bool oneMegohm;
    bool peakDetect;
    bool highResolution;
    bool overload;
    bool externalOnTwoChannel;
};

// The letters are distinct, so the lookup loop finds at most one row; the two-channel rule only
// matters for rows whose last field is true.
constexpr Series kSeries[] = {
    // letter, AC, 1 MOhm, PDET, HRES, overload registers, external input on 2-channel models
    {'B', false, false, true, true, true, false},  // 50-ohm high-bandwidth line
    {'L', false, false, true, false, true, false}, // 50-ohm line
    {'K', false, false, true, true, true, false},  {'P', false, false, true, true, true, false},
    {'U', false, false, true, true, true, false},  {'M', true, true, false, false, true, false},
    {'Q', true, true, true, false, false, true},   {'Z', true, true, true, true, true, false},
    {'V', true, true, true, true, true, false},    {'R', true, true, true, true, true, true},
};

bool IsModelDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool HasOption(const InstrumentConfig& config, std::string_view option) {
    return std::find(config.options.begin(), config.options.end(), option) != config.options.end();
}

void ApplyModel(InstrumentConfig& config) {
    const std::string_view m = config.model;
    // This accepts 8 or 9 characters: "QT", then the series letter at index 2 (checked only
    // through the table), the bandwidth digits at 3 to 6 and the channel digit at 7, which must be
    // 2 or 4. For example, "QTR00502D" passes, with series R, 2 channels and variant D.
    const bool scheme = (m.size() == 8 || m.size() == 9) && m.substr(0, 2) == "QT" &&
                        std::all_of(m.begin() + 3, m.begin() + 8, IsModelDigit) &&
                        (m[7] == '2' || m[7] == '4');
    const Series* series = nullptr;
    if (scheme) {
        for (const Series& s : kSeries) {
            if (s.letter == m[2]) {
                series = &s;
            }
        }
    }
    // Only the channel counts are reset here; the feature flags keep whatever the config held
    // before the call.
    if (series == nullptr) {
        config.analogChannels = 4;
        config.digitalChannels = 0;
        return; // every feature, as initialised
    }
    // Variants other than D and N (such as A or B) give no digital channels.
    const char variant = m.size() == 9 ? m[8] : '\0';
    config.analogChannels = m[7] - '0';
    config.digitalChannels =
        (variant == 'D' || (variant == 'N' && HasOption(config, kDigitalOption))) ? 16 : 0;
    config.acCoupling = series->acCoupling;
    config.oneMegohmInput = series->oneMegohm;
    config.peakDetect = series->peakDetect;
    config.highResolution = series->highResolution;
    config.overloadRegisters = series->overload;
    // For "QTR00502D" this is true (R marks its two-channel models); the four-channel "QTR00504"
    // gets no external input.
    config.externalInput = series->externalOnTwoChannel && config.analogChannels == 2;
    const SeriesTriggerFeatures& trigger = TriggerFeaturesOf(series->letter);
    config.tvTrigger = trigger.tvTrigger;
    config.edgeCoupling = trigger.edgeCoupling;
    config.noiseReject = trigger.noiseReject;
    config.nrejHysteresis = trigger.nrejHysteresis;
}

} // namespace qv::sim
