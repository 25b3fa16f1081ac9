/*
 * Derives a model's capabilities from its model string through a table of family rows. Each row
 * lists the capability flags to clear or set, fixed frequencies and channel counts, and substring
 * tests that pick the maximum input frequency or mark two-channel and mixed-signal models.
 * ApplyFamilyRow builds default ModelCapabilities and applies one row to one model; picking the
 * row is left to callers of GetFamilyRows, whose last row names no family and fits any model.
 * SourceIndexRanges::Of lays channel counts out as source index ranges, and the two option helpers
 * test a model or an option reply for a fragment.
 */
#include "scope/ModelCapabilities.h"

#include <algorithm>

namespace qv {
namespace {

namespace mf = model_fragments;
using Bandwidth = mf::Bandwidth;

// Case-sensitive substring test; an empty fragment matches every string.
bool Contains(std::string_view model, std::string_view fragment) {
    return model.find(fragment) != std::string_view::npos;
}

// False for an empty list, so a row without such tests changes nothing.
bool ContainsAny(std::string_view model, std::span<const std::string_view> fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return Contains(model, f); });
}

// Rows whose model tests are single fragments, as bandwidth tests.
constexpr Bandwidth kMerrowTests[] = {{mf::kMerrow1500MHz, 1.5e9}};
constexpr Bandwidth kZandelTests[] = {{mf::kZandel600MHz, 600e6}};
constexpr Bandwidth kOlderTests[] = {{mf::kOlder1GHz[0], 1e9}, {mf::kOlder1GHz[1], 1e9}};
// An array so that the one fragment fits the span the row expects.
constexpr std::string_view kZandelMixedSignal[] = {mf::kZandelMixedSignal};

// Members a row leaves out take FamilyRow's own defaults; in ApplyFamilyRow an unset optional
// keeps the ModelCapabilities default.
constexpr FamilyRow kFamilyRows[] = {
    {
        .families = {"Brask"},
        .flagsOff = kAcCoupling | k1MOhmInput | kClearProtection | kTvTrigger | kEdgeCouplingModes |
                    kNrejHysteresis,
        .frequencyTests = mf::kBrask,
    },
    {
        .families = {"Lintor"},
        .flagsOff = kAcCoupling | k1MOhmInput | kClearProtection | kHiResAcquisition | kTvTrigger |
                    kEdgeCouplingModes | kNrejHysteresis,
        .frequencyTests = mf::kLintor,
        .frequencyWithoutMatch = 2e9,
    },
    {
        .families = {"Merrow"},
        .flagsOff = kPeakDetectAcquisition | kHiResAcquisition | kNoiseReject,
        .frequencyTests = kMerrowTests,
        .frequencyWithoutMatch = 2.25e9,
    },
    {
        .families = {"OldMerrow"},
        .flagsOff = kPeakDetectAcquisition | kHiResAcquisition | kNoiseReject,
        .maxInputFrequency = 1e9,
    },
    {
        .families = {"Quibe"},
        .flagsOff = kOverloadRegisters | kClearProtection | kHiResAcquisition,
        .maxInputFrequency = 500e6,
        .bandwidthLimitFrequency = 30e6,
        .twoChannelTests = mf::kQuibeTwoChannel,
    },
    {
        .families = {"Zandel"},
        .maxInputFrequency = 1e9,
        .bandwidthLimitFrequency = 20e6,
        .analogChannelCount = 4,
        .frequencyTests = kZandelTests,
        .mixedSignalTests = kZandelMixedSignal,
    },
    {
        .families = {"Oskrel", "Pelsk", "Tumbo"},
        .flagsOff =
            kAcCoupling | k1MOhmInput | kClearProtection | kEdgeCouplingModes | kNrejHysteresis,
        .maxInputFrequency = 13e9,
        .analogChannelCount = 4,
        .frequencyTests = mf::kHighEnd,
        .lastMatchWins = true,
    },
    {
        .families = {"Vorlan"},
        .flagsOff = kClearProtection | kEdgeCouplingModes,
        .flagsOn = kLabels,
        .digitalChannelCount = 16,
        .frequencyTests = mf::kVorlan,
        .lastMatchWins = true,
        .withoutDigitalTest = mf::kVorlanWithoutDigital,
    },
    {
        // The older models, of no family above.
        .bandwidthLimitFrequency = 20e6,
        .frequencyTests = kOlderTests,
        .frequencyWithoutMatch = 600e6,
        .twoChannelTests = mf::kOlderTwoChannel,
        .mixedSignalTests = mf::kOlderMixedSignal,
    },
};

// A row appended after the catch-all row stops compilation.
static_assert(!std::end(kFamilyRows)[-1].HasFamilies(), "the last row takes every model");

} // namespace

// Analog sources end at 3 when there are more than two analog channels, and at 1 otherwise;
// digital sources, when there are any, follow directly. Example: 4 analog and 16 digital channels
// give analog sources up to 3 and digital sources 4 to 19.
SourceIndexRanges SourceIndexRanges::Of(const ModelCapabilities& capabilities) {
    SourceIndexRanges ranges;
    ranges.AnalogChannelIndexLast = capabilities.AnalogChannelCount > 2 ? 3 : 1;
    if (capabilities.DigitalChannelCount > 0) {
        ranges.DigitalChannelIndexFirst = ranges.AnalogChannelIndexLast + 1;
        ranges.DigitalChannelIndexLast =
            ranges.AnalogChannelIndexLast + capabilities.DigitalChannelCount;
    }
    return ranges;
}

std::span<const FamilyRow> GetFamilyRows() {
    return kFamilyRows;
}

ModelCapabilities ApplyFamilyRow(const FamilyRow& row, std::string_view model) {
    ModelCapabilities c;
    // Bit n of a mask stands for kCapabilityFlagFields[n]. flagsOn is applied after flagsOff, so a
    // bit set in both ends true.
    for (std::size_t bit = 0; bit < kCapabilityFlagFields.size(); ++bit) {
        const std::uint32_t mask = 1u << bit;
        if (row.flagsOff & mask)
            c.*kCapabilityFlagFields[bit] = false;
        if (row.flagsOn & mask)
            c.*kCapabilityFlagFields[bit] = true;
    }
    c.MaxInputFrequency = row.maxInputFrequency.value_or(c.MaxInputFrequency);
    c.BandwidthLimitFrequency = row.bandwidthLimitFrequency.value_or(c.BandwidthLimitFrequency);
    c.AnalogChannelCount = row.analogChannelCount.value_or(c.AnalogChannelCount);
    c.DigitalChannelCount = row.digitalChannelCount.value_or(c.DigitalChannelCount);

    bool matched = false;
    // Tests run in row order: the first match fixes the frequency, unless lastMatchWins is set, in
    // which case each later match overwrites it.
    for (const Bandwidth& test : row.frequencyTests) {
        if (!Contains(model, test.fragment))
            continue;
        c.MaxInputFrequency = test.hertz;
        matched = true;
        if (!row.lastMatchWins)
            break;
    }
    // Applies only when no test matched, and replaces the fixed or default frequency.
    if (!matched && row.frequencyWithoutMatch)
        c.MaxInputFrequency = *row.frequencyWithoutMatch;

    // Runs after the fixed counts, so a two-channel match overrides the row's analog count.
    if (ContainsAny(model, row.twoChannelTests)) {
        c.AnalogChannelCount = 2;
        c.HasExternalTriggerInput = true;
    }
    if (ContainsAny(model, row.mixedSignalTests)) {
        c.SupportsLabels = true;
        c.DigitalChannelCount = 16;
    }
    return c;
}

// An empty fragment means no option is needed, and it also keeps Contains from matching every
// model.
bool NeedsDigitalOption(const FamilyRow& row, std::string_view model) {
    return !row.withoutDigitalTest.empty() && Contains(model, row.withoutDigitalTest);
}

bool ListsDigitalOption(std::string_view optionReply) {
    return Contains(optionReply, mf::kMixedSignalOption);
}

} // namespace qv
