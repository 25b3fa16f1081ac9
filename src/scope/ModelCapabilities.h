// What a model of the family can do, derived from its model number and platform family, and
// the source-index ranges that follow from it. The driver detects the block once per
// Initialize; implementation methods read it before they send a command the model may lack.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/wintypes.h"
#include "vocabulary/ModelTable.h"

namespace qv {

// The capability block. The defaults are those of a model no family row changes.
struct ModelCapabilities {
    bool SupportsGndCoupling = false;
    bool SupportsAcCoupling = true;
    bool SupportsAutoLevelModifier = false;
    bool Supports50OhmInput = true;
    bool Supports1MOhmInput = true;
    bool HasOverloadRegisters = true;
    bool SupportsClearProtection = true;
    bool SupportsProbeSkew = true;
    bool SupportsLabels = false;
    bool SupportsHiResAcquisition = true;
    bool SupportsPeakDetectAcquisition = true;
    bool HasExternalTriggerInput = false;
    bool SupportsTvTrigger = true;
    bool SupportsEdgeCouplingModes = true;
    bool SupportsNoiseReject = true;
    // Trigger-coupling hysteresis keywords: "NREJ"/"NORM" when true, "NORM"/"HSEN" when false.
    bool UsesNrejHysteresis = true;
    LONG AnalogChannelCount = 4;
    LONG DigitalChannelCount = 0;
    double MaxInputFrequency = 600e6;
    // -1: the model has no bandwidth-limit filter.
    double BandwidthLimitFrequency = -1.0;
};

// The flags of the block as bits, so that a family row names the flags it changes.
enum CapabilityFlag : std::uint32_t {
    kGndCoupling = 1u << 0,
    kAcCoupling = 1u << 1,
    kAutoLevelModifier = 1u << 2,
    k50OhmInput = 1u << 3,
    k1MOhmInput = 1u << 4,
    kOverloadRegisters = 1u << 5,
    kClearProtection = 1u << 6,
    kProbeSkew = 1u << 7,
    kLabels = 1u << 8,
    kHiResAcquisition = 1u << 9,
    kPeakDetectAcquisition = 1u << 10,
    kExternalTriggerInput = 1u << 11,
    kTvTrigger = 1u << 12,
    kEdgeCouplingModes = 1u << 13,
    kNoiseReject = 1u << 14,
    kNrejHysteresis = 1u << 15,
};
// The field of each bit, bit 0 first.
inline constexpr std::array<bool ModelCapabilities::*, 16> kCapabilityFlagFields = {
    &ModelCapabilities::SupportsGndCoupling,
    &ModelCapabilities::SupportsAcCoupling,
    &ModelCapabilities::SupportsAutoLevelModifier,
    &ModelCapabilities::Supports50OhmInput,
    &ModelCapabilities::Supports1MOhmInput,
    &ModelCapabilities::HasOverloadRegisters,
    &ModelCapabilities::SupportsClearProtection,
    &ModelCapabilities::SupportsProbeSkew,
    &ModelCapabilities::SupportsLabels,
    &ModelCapabilities::SupportsHiResAcquisition,
    &ModelCapabilities::SupportsPeakDetectAcquisition,
    &ModelCapabilities::HasExternalTriggerInput,
    &ModelCapabilities::SupportsTvTrigger,
    &ModelCapabilities::SupportsEdgeCouplingModes,
    &ModelCapabilities::SupportsNoiseReject,
    &ModelCapabilities::UsesNrejHysteresis,
};

// Inclusive ranges over the repeated-capability index of a channel object, which the channel
// classes read to choose the source keyword of a channel. An empty range is first 99, last -1.
struct SourceIndexRanges {
    LONG AnalogChannelIndexFirst = 0;
    LONG AnalogChannelIndexLast = 1;
    LONG DigitalChannelIndexFirst = 99;
    LONG DigitalChannelIndexLast = -1;
    LONG MathIndexFirst = 99;
    LONG MathIndexLast = -1;
    LONG OtherSourceIndexFirst = 99;
    LONG OtherSourceIndexLast = -1;

    // The ranges of a model with these capabilities.
    static SourceIndexRanges Of(const ModelCapabilities& capabilities);
};

// One platform-family row of the detection: what every model of the families gets, and the
// model-number tests that refine it. Rows are tried in order; the first whose family holds the
// model applies.
struct FamilyRow {
    // The families of the row; a row without any matches every model.
    std::array<std::string_view, 3> families{};
    std::uint32_t flagsOff = 0;
    std::uint32_t flagsOn = 0;
    std::optional<double> maxInputFrequency{};
    std::optional<double> bandwidthLimitFrequency{};
    std::optional<LONG> analogChannelCount{};
    std::optional<LONG> digitalChannelCount{};
    // Bandwidth tests: the first match wins, or with lastMatchWins every match overwrites the
    // one before; without any match, frequencyWithoutMatch (when given) or the row's value.
    std::span<const model_fragments::Bandwidth> frequencyTests{};
    bool lastMatchWins = false;
    std::optional<double> frequencyWithoutMatch{};
    // Any match: two analog channels and an external trigger input.
    std::span<const std::string_view> twoChannelTests{};
    // Any match: channel labels and sixteen digital channels.
    std::span<const std::string_view> mixedSignalTests{};
    // A match marks mixed-signal hardware sold without its digital channels: an instrument
    // (not a simulated one) has them only when "*OPT?" lists the digital-channel option.
    std::string_view withoutDigitalTest{};

    constexpr bool HasFamilies() const { return !families[0].empty(); }
};

// The family rows in detection order.
std::span<const FamilyRow> GetFamilyRows();

// The capabilities the row gives the model, before any option check.
ModelCapabilities ApplyFamilyRow(const FamilyRow& row, std::string_view model);

// True when the row marks the model as one whose digital channels come with an option.
bool NeedsDigitalOption(const FamilyRow& row, std::string_view model);

// True when an "*OPT?" reply lists the digital-channel option.
bool ListsDigitalOption(std::string_view optionReply);

} // namespace qv
