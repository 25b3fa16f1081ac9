// The supported models and the platform families they belong to.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/atlstr.h"

namespace qv {

// One row of the model table: a model number exactly as the instrument reports it in the model
// field of "*IDN?", and its platform family (empty: supported, but in no family).
struct CModelFamilyPair {
    std::string_view model;
    std::string_view family;
};

// Model numbers read "QT" S BBBB C [V]:
//   S     series letter of the platform: P Pelsk, U Tumbo, K Oskrel, V Vorlan, R Dravik,
//         B Brask, M Merrow and OldMerrow, Q Quibe, Z Zandel, L Lintor;
//   BBBB  analog bandwidth in units of 10 MHz (0060 = 600 MHz, 0225 = 2.25 GHz, 3200 = 32 GHz);
//   C     number of analog channels (2 or 4);
//   V     optional variant: D mixed-signal (16 digital channels), N mixed-signal hardware sold
//         without its digital channels (they come with the DIG16 option), A or B a hardware
//         revision that changes no capability.
// Because a bandwidth code ends in 0 and is followed by a non-zero channel digit, a four-digit
// bandwidth code never matches anywhere else in a model number, which is what lets capability
// detection find it with a plain substring search (see the fragments below).
inline constexpr std::array<CModelFamilyPair, 71> kModelTable = {{
    // Pelsk: four-channel high-bandwidth line, first release and "A" revision.
    {"QTP06004", "Pelsk"},
    {"QTP08004", "Pelsk"},
    {"QTP10004", "Pelsk"},
    {"QTP12004", "Pelsk"},
    {"QTP13004", "Pelsk"},
    {"QTP16004", "Pelsk"},
    {"QTP30004", "Pelsk"},
    {"QTP32004", "Pelsk"},
    {"QTP08004A", "Pelsk"},
    {"QTP10004A", "Pelsk"},
    {"QTP12004A", "Pelsk"},
    {"QTP13004A", "Pelsk"},
    {"QTP16004A", "Pelsk"},
    {"QTP30004A", "Pelsk"},
    {"QTP32004A", "Pelsk"},
    // Tumbo: four-channel mid-range of the same platform generation.
    {"QTU02004", "Tumbo"},
    {"QTU03004", "Tumbo"},
    {"QTU04004", "Tumbo"},
    {"QTU06004", "Tumbo"},
    {"QTU08004", "Tumbo"},
    {"QTU10004", "Tumbo"},
    {"QTU02004A", "Tumbo"},
    {"QTU03004A", "Tumbo"},
    {"QTU04004A", "Tumbo"},
    {"QTU06004A", "Tumbo"},
    {"QTU08004A", "Tumbo"},
    {"QTU10004A", "Tumbo"},
    // Oskrel: four-channel line of the same generation.
    {"QTK02004", "Oskrel"},
    {"QTK03004", "Oskrel"},
    {"QTK04004", "Oskrel"},
    {"QTK06004", "Oskrel"},
    {"QTK08004", "Oskrel"},
    {"QTK10004", "Oskrel"},
    {"QTK12004", "Oskrel"},
    {"QTK13004", "Oskrel"},
    // Vorlan: mixed-signal line; the N models have the digital channels only with the option.
    {"QTV00604D", "Vorlan"},
    {"QTV01004D", "Vorlan"},
    {"QTV02504D", "Vorlan"},
    {"QTV04004D", "Vorlan"},
    {"QTV00604N", "Vorlan"},
    {"QTV01004N", "Vorlan"},
    {"QTV02504N", "Vorlan"},
    {"QTV04004N", "Vorlan"},
    // Dravik: the older general-purpose line, two or four channels, with or without logic.
    {"QTR00602", "Dravik"},
    {"QTR00604", "Dravik"},
    {"QTR01002", "Dravik"},
    {"QTR01004", "Dravik"},
    {"QTR00602D", "Dravik"},
    {"QTR00604D", "Dravik"},
    {"QTR01002D", "Dravik"},
    {"QTR01004D", "Dravik"},
    // Brask: four-channel high-bandwidth 50-ohm line.
    {"QTB08004", "Brask"},
    {"QTB10004", "Brask"},
    {"QTB12004", "Brask"},
    {"QTB13004", "Brask"},
    // Merrow: four-channel line.
    {"QTM01504", "Merrow"},
    {"QTM02254", "Merrow"},
    {"QTM01504A", "Merrow"},
    {"QTM02254A", "Merrow"},
    // Quibe: 500 MHz economy line in two revisions.
    {"QTQ00502A", "Quibe"},
    {"QTQ00504A", "Quibe"},
    {"QTQ00502B", "Quibe"},
    {"QTQ00504B", "Quibe"},
    // Zandel: four-channel line, with or without logic.
    {"QTZ00604", "Zandel"},
    {"QTZ01004", "Zandel"},
    {"QTZ00604D", "Zandel"},
    {"QTZ01004D", "Zandel"},
    // Lintor: four-channel 50-ohm line.
    {"QTL02504", "Lintor"},
    {"QTL04004", "Lintor"},
    {"QTL06004", "Lintor"},
    // OldMerrow: the predecessor of the Merrow line.
    {"QTM01004", "OldMerrow"},
}};

// The model-number fragments capability detection searches for (case-sensitive substrings),
// derived from the scheme above.
namespace model_fragments {

struct Bandwidth {
    std::string_view fragment;
    double hertz;
};

// Brask: the first match wins; none keeps the default.
inline constexpr Bandwidth kBrask[] = {
    {"0800", 8e9}, {"1000", 10e9}, {"1200", 12e9}, {"1300", 13e9}};
// Lintor: the first match wins; none gives 2 GHz.
inline constexpr Bandwidth kLintor[] = {{"0600", 6e9}, {"0400", 4e9}, {"0250", 2.5e9}};
// Merrow: 1.5 GHz on a match, else 2.25 GHz.
inline constexpr std::string_view kMerrow1500MHz = "0150";
// Quibe: the two-channel models.
inline constexpr std::string_view kQuibeTwoChannel[] = {"00502A", "00502B"};
// Zandel: 600 MHz models (else 1 GHz) and mixed-signal models.
inline constexpr std::string_view kZandel600MHz = "0060";
inline constexpr std::string_view kZandelMixedSignal = "4D";
// Oskrel, Pelsk and Tumbo: applied in order, the last match wins; none keeps 13 GHz.
inline constexpr Bandwidth kHighEnd[] = {
    {"3200", 32e9}, {"3000", 30e9}, {"1600", 16e9}, {"1200", 12e9}, {"1000", 10e9},
    {"0800", 8e9},  {"0600", 6e9},  {"0400", 4e9},  {"0300", 3e9},  {"0200", 2e9}};
// Vorlan: the models sold without digital channels, the "*OPT?" text of the digital-channel
// option, and the bandwidths (applied in order, the last match wins).
inline constexpr std::string_view kVorlanWithoutDigital = "4N";
inline constexpr std::string_view kMixedSignalOption = "DIG16";
inline constexpr Bandwidth kVorlan[] = {
    {"0400", 4e9}, {"0250", 2.5e9}, {"0100", 1e9}, {"0060", 600e6}};
// Models of no listed family (the older lines): 1 GHz models (else 600 MHz), two-channel
// models and mixed-signal models.
inline constexpr std::string_view kOlder1GHz[] = {"01002", "01004"};
inline constexpr std::string_view kOlderTwoChannel[] = {"00602", "01002"};
inline constexpr std::string_view kOlderMixedSignal[] = {"00602D", "00604D", "01002D", "01004D"};

} // namespace model_fragments

// The model table as hash maps: which models are supported, and which models make up a
// family. Keys are compared byte for byte, letter case significant; nothing is trimmed.
class CModelFamilyTable {
public:
    using ModelSet = std::unordered_set<CStringA>;

    // Later rows win where a model is listed twice (in the model map; the model stays in the
    // set of every family that listed it). An empty family enters only the model map.
    explicit CModelFamilyTable(std::span<const CModelFamilyPair> pairs);
    CModelFamilyTable(std::initializer_list<CModelFamilyPair> pairs)
        : CModelFamilyTable(std::span<const CModelFamilyPair>(pairs.begin(), pairs.size())) {}
    CModelFamilyTable(const CModelFamilyTable&) = delete;
    CModelFamilyTable& operator=(const CModelFamilyTable&) = delete;

    // True when name is a supported model.
    bool IsModelName(const CStringA& name) const { return m_models.contains(name); }
    // The family of a supported model (possibly empty), or null for an unknown model.
    const CStringA* FindModel(const CStringA& model) const;
    // The models of a family, or null when family is no family name.
    const ModelSet* FindFamily(const CStringA& family) const;
    // True when family is a family name and model one of its models.
    bool IsModelInFamily(const CStringA& model, const CStringA& family) const;

    std::size_t GetModelCount() const { return m_models.size(); }
    std::size_t GetFamilyCount() const { return m_families.size(); }

private:
    std::unordered_map<CStringA, ModelSet> m_families;
    std::unordered_map<CStringA, CStringA> m_models;
};

// The process-wide table of the driver's models, built on first use (thread-safe; a build that
// ran out of memory is tried again by the next call) and kept until the library unloads.
const CModelFamilyTable& GetModelFamilyTable();

} // namespace qv
