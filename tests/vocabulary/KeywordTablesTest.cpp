/*
 * Checks the enum keyword converters returned by GetEnumConverter and the typed getters against a
 * separate list of every row: the keyword each value writes, what that keyword reads back as,
 * which values each property key holds, and the longest keyword per key. AllRows flattens the
 * general rows and the three-column measurement rows into one shape. EveryRowInBothDirections runs
 * each row through ToCommand and FromCommand for several model strings, valid and invalid, because
 * each table is the default for all models. The remaining tests fix how type names and property
 * keys select a converter: keys match without case, the empty key picks a set table, some names
 * fall back, and unknown names give null.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vocabulary/KeywordTables.h"
#include "vocabulary/Vocabulary.h"

namespace qv {
namespace {

// INT_MAX marks a row with no keyword; such rows skip the read-back check, so this value is never
// compared with a converter's output.
constexpr int kNone = 0x7fffffff; // "no keyword" / "reads back as nothing"

// Every row of every keyword table: the type name a format directive gives, the property key,
// the value, the keyword it writes (nullptr: none) and what that keyword reads back as.
struct Row {
    // Any of the four name forms tested below would do; the list uses the full form, or
    // VARIANT_BOOL.
    const char* type;
    const char* key;
    // The value passed to ToCommand; rows with nullptr still expect ToCommand to succeed and write
    // the empty string.
    int value;
    // nullptr means ToCommand succeeds but writes the empty string.
    const char* keyword;
    // May differ from value when two values share a keyword; for example VARIANT_BOOL 1 and -1
    // both write "1", which reads back as -1.
    int readsBackAs;
};

// The measurement type has three tables, one per key; MeasurementRow keeps their columns in this
// order: Fetch, FunctionName, Read.
constexpr const char* kFetch = "IQuorvelTessarionMeasurement.FetchWaveformMeasurement";
constexpr const char* kFunction = "IQuorvelTessarionMeasurement.FunctionName";
constexpr const char* kRead = "IQuorvelTessarionMeasurement.ReadWaveformMeasurement";
constexpr const char* kMeas = "QuorvelTessarionMeasurementEnum";

// clang-format off
const Row kRows[] = {
    {"QuorvelTessarionInterpolationEnum", "IQuorvelTessarionAcquisition.Interpolation", 1, "OFF", 1},
    {"QuorvelTessarionInterpolationEnum", "IQuorvelTessarionAcquisition.Interpolation", 2, "ON", 2},
    {"QuorvelTessarionInterpolationEnum", "IQuorvelTessarionAcquisition.Interpolation", 3, nullptr, kNone},
    {"QuorvelTessarionSampleModeEnum", "IQuorvelTessarionAcquisition.SampleMode", 0, "RTIM", 0},
    {"QuorvelTessarionSampleModeEnum", "IQuorvelTessarionAcquisition.SampleMode", 1, "ETIM", 1},
    {"QuorvelTessarionAcquisitionTypeEnum", "IQuorvelTessarionAcquisition.Type", 0, "RTIM", 0},
    {"QuorvelTessarionAcquisitionTypeEnum", "IQuorvelTessarionAcquisition.Type", 1, "PDET", 1},
    {"QuorvelTessarionAcquisitionTypeEnum", "IQuorvelTessarionAcquisition.Type", 2, "HRES", 2},
    {"QuorvelTessarionAcquisitionTypeEnum", "IQuorvelTessarionAcquisition.Type", 4, "AVER", 4},
    {"QuorvelTessarionVerticalCouplingEnum", "IQuorvelTessarionChannel.Coupling", 0, "AC", 0},
    {"QuorvelTessarionVerticalCouplingEnum", "IQuorvelTessarionChannel.Coupling", 1, "DC", 1},
    {"QuorvelTessarionVerticalCouplingEnum", "IQuorvelTessarionChannel.Coupling", 2, "GND", 2},
    {"QuorvelTessarionChannelUnitsEnum", "IQuorvelTessarionChannel.Units", 0, "VOLT", 0},
    {"QuorvelTessarionChannelUnitsEnum", "IQuorvelTessarionChannel.Units", 1, "AMP", 1},
    {"QuorvelTessarionChannelUnitsEnum", "IQuorvelTessarionChannel.Units", 1000, "WATT", 1000},
    {"QuorvelTessarionChannelUnitsEnum", "IQuorvelTessarionChannel.Units", 1001, "UNKN", 1001},
    {"QuorvelTessarionExternalUnitsEnum", "IQuorvelTessarionExternal.Units", 0, "VOLT", 0},
    {"QuorvelTessarionExternalUnitsEnum", "IQuorvelTessarionExternal.Units", 1, "AMP", 1},
    {"QuorvelTessarionExternalUnitsEnum", "IQuorvelTessarionExternal.Units", 1000, "WATT", 1000},
    {"QuorvelTessarionExternalUnitsEnum", "IQuorvelTessarionExternal.Units", 1001, "UNKN", 1001},
    {"QuorvelTessarionMeasurementSlopeEnum", "IQuorvelTessarionMultiWaveformMeasurement.ConfigureDelay", 0, "POS", 0},
    {"QuorvelTessarionMeasurementSlopeEnum", "IQuorvelTessarionMultiWaveformMeasurement.ConfigureDelay", 1, "NEG", 1},
    {"QuorvelTessarionTriggerSlopeEnum", "IQuorvelTessarionTriggerEdge.Slope", 0, "NEG", 0},
    {"QuorvelTessarionTriggerSlopeEnum", "IQuorvelTessarionTriggerEdge.Slope", 1, "POS", 1},
    {"QuorvelTessarionTriggerSlopeEnum", "IQuorvelTessarionTriggerState.ClockSlope", 0, "NEG", 0},
    {"QuorvelTessarionTriggerSlopeEnum", "IQuorvelTessarionTriggerState.ClockSlope", 1, "POS", 1},
    {"QuorvelTessarionGlitchConditionEnum", "IQuorvelTessarionTriggerGlitch.condition", 1, "LTH", 1},
    {"QuorvelTessarionGlitchConditionEnum", "IQuorvelTessarionTriggerGlitch.condition", 2, "GTH", 2},
    {"QuorvelTessarionGlitchPolarityEnum", "IQuorvelTessarionTriggerGlitch.polarity", 1, "POS", 1},
    {"QuorvelTessarionGlitchPolarityEnum", "IQuorvelTessarionTriggerGlitch.polarity", 2, "NEG", 2},
    {"QuorvelTessarionTVSignalFormatEnum", "IQuorvelTessarionTriggerTv.SignalFormat", 1, "L525", 1},
    {"QuorvelTessarionTVSignalFormatEnum", "IQuorvelTessarionTriggerTv.SignalFormat", 2, "L625", 2},
    {"QuorvelTessarionTVTriggerPolarityEnum", "IQuorvelTessarionTriggerTv.polarity", 1, "POS", 1},
    {"QuorvelTessarionTVTriggerPolarityEnum", "IQuorvelTessarionTriggerTv.polarity", 2, "NEG", 2},
    {"QuorvelTessarionPatternMatchingModeEnum", "IQuorvelTessarionTriggerPattern.condition", 0, "ENT", 0},
    {"QuorvelTessarionPatternMatchingModeEnum", "IQuorvelTessarionTriggerPattern.condition", 1, "EXIT", 1},
    {"QuorvelTessarionTriggerCouplingEnum", "IQuorvelTessarionTrigger.Coupling", 0, "AC", 0},
    {"QuorvelTessarionTriggerCouplingEnum", "IQuorvelTessarionTrigger.Coupling", 1, "DC", 1},
    {"QuorvelTessarionTriggerCouplingEnum", "IQuorvelTessarionTrigger.Coupling", 3, "HFR", 3},
    {"QuorvelTessarionTriggerCouplingEnum", "IQuorvelTessarionTrigger.Coupling", 4, "LFR", 4},
    {"QuorvelTessarionTriggerCouplingEnum", "IQuorvelTessarionTrigger.Coupling", 5, "1", 5},
    {"QuorvelTessarionTriggerModifierEnum", "IQuorvelTessarionTrigger.Modifier", 1, "TRIG", 1},
    {"QuorvelTessarionTriggerModifierEnum", "IQuorvelTessarionTrigger.Modifier", 2, "AUTO", 2},
    {"QuorvelTessarionTriggerModifierEnum", "IQuorvelTessarionTrigger.Modifier", 3, nullptr, kNone},
    {"VARIANT_BOOL", "IQuorvelTessarionChannel.Enabled", 1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionChannel.Enabled", -1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionChannel.Enabled", 0, "0", 0},
    {"VARIANT_BOOL", "IQuorvelTessarionDigitalChannel.Enabled", 1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionDigitalChannel.Enabled", -1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionDigitalChannel.Enabled", 0, "0", 0},
    {"VARIANT_BOOL", "IQuorvelTessarionDisplay.LabelEnabled", 1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionDisplay.LabelEnabled", -1, "1", -1},
    {"VARIANT_BOOL", "IQuorvelTessarionDisplay.LabelEnabled", 0, "0", 0},
    {"VARIANT_BOOL", "IIviScopeChannel.Enabled", 1, "1", -1},
    {"VARIANT_BOOL", "IIviScopeChannel.Enabled", -1, "1", -1},
    {"VARIANT_BOOL", "IIviScopeChannel.Enabled", 0, "0", 0},
};

// The measurement tables: value, then keyword and read-back value under the Fetch, FunctionName
// and Read keys.
struct MeasurementRow {
    // Written under all three keys.
    int value;
    // Index 0 is the Fetch key, 1 FunctionName and 2 Read, matching the keys array in AllRows.
    const char* keyword[3];
    // Same indexing as keyword.
    int readsBackAs[3];
};

// Keys can differ per column: value 10 writes VAV under Fetch and Read, reading back 17, but VMID
// under FunctionName, reading back 10. A keyword shared by two values reads back as one of them,
// for example VRMS for 4 and 16 gives 16.
const MeasurementRow kMeasurementRows[] = {
    {0, {"RIS", "RIS", "RIS"}, {0, 0, 0}},
    {1, {"FALL", "FALL", "FALL"}, {1, 1, 1}},
    {2, {"FREQ", "FREQ", "FREQ"}, {2, 2, 2}},
    {3, {"PER", "PER", "PER"}, {3, 3, 3}},
    {4, {"VRMS", "VRMS", "VRMS"}, {16, 16, 16}},
    {5, {"VPP", "VPP", "VPP"}, {5, 5, 5}},
    {6, {"VMAX", "VMAX", "VMAX"}, {6, 6, 6}},
    {7, {"VMIN", "VMIN", "VMIN"}, {7, 7, 7}},
    {8, {"VUPP", "VUPP", "VUPP"}, {8, 8, 8}},
    {9, {"VLOW", "VLOW", "VLOW"}, {9, 9, 9}},
    {10, {"VAV", "VMID", "VAV"}, {17, 10, 17}},
    {11, {"NWID", "NWID", "NWID"}, {11, 11, 11}},
    {12, {"PWID", "PWID", "PWID"}, {12, 12, 12}},
    {13, {"DUTY", "DUTY", "DUTY"}, {14, 14, 14}},
    {14, {"DUTY", "DUTY", "DUTY"}, {14, 14, 14}},
    {15, {"VAMP", "AMPL", "VAMP"}, {15, 15, 15}},
    {16, {"VRMS", "VRMS", "VRMS"}, {16, 16, 16}},
    {17, {"VAV", "VAV", "VAV"}, {17, 17, 17}},
    {18, {"OVER", "OVER", "OVER"}, {18, 18, 18}},
    {19, {"PRES", "PRES", "PRES"}, {19, 19, 19}},
    {1001, {"XMAX", "TMAX", "TMAX"}, {1001, 1001, 1001}},
    {1002, {"XMIN", "TMIN", "TMIN"}, {1002, 1002, 1002}},
    {1003, {"DEL", "DEL", "DEL"}, {1003, 1003, 1003}},
    {1004, {"PHAS", "PHS", "PHAS"}, {1004, 1004, 1004}},
    {1005, {"VTIM", "VTIM", "VTIM"}, {1005, 1005, 1005}},
    {1006, {"TVOL", "TVOL", "TVOL"}, {1006, 1006, 1006}},
    {1007, {"TEDG", "TDDG", "TEDG"}, {1007, 1007, 1007}},
};
// clang-format on

// Both lists as rows of one shape.
std::vector<Row> AllRows() {
    // The general rows are copied as they stand; each of the 27 measurement rows then adds three
    // rows, 81 in all.
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    // Same order as the columns of MeasurementRow.
    const char* const keys[3] = {kFetch, kFunction, kRead};
    for (const MeasurementRow& m : kMeasurementRows)
        for (int i = 0; i < 3; ++i)
            rows.push_back({kMeas, keys[i], m.value, m.keyword[i], m.readsBackAs[i]});
    return rows;
}

// Longest keyword per property key; the time-out table has no rows at all.
const std::map<std::string, int> kLongest = {
    {"IQuorvelTessarionAcquisition.Interpolation", 3},
    {"IQuorvelTessarionAcquisition.SampleMode", 4},
    {"IQuorvelTessarionAcquisition.Type", 4},
    {"IQuorvelTessarionChannel.Coupling", 3},
    {"IQuorvelTessarionChannel.Units", 4},
    {"IQuorvelTessarionMultiWaveformMeasurement.ConfigureDelay", 3},
    {"IQuorvelTessarionExternal.Units", 4},
    {kFetch, 4},
    {kFunction, 4},
    {kRead, 4},
    {"IQuorvelTessarionTriggerEdge.Slope", 3},
    {"IQuorvelTessarionTriggerState.ClockSlope", 3},
    {"IQuorvelTessarionTriggerGlitch.condition", 3},
    {"IQuorvelTessarionTriggerGlitch.polarity", 3},
    {"IQuorvelTessarionTriggerTv.SignalFormat", 4},
    {"IQuorvelTessarionTriggerTv.polarity", 3},
    {"IQuorvelTessarionTriggerPattern.condition", 4},
    {"IQuorvelTessarionTrigger.Coupling", 3},
    {"IQuorvelTessarionTrigger.Modifier", 4},
    {"IQuorvelTessarionChannel.Enabled", 1},
    {"IQuorvelTessarionDigitalChannel.Enabled", 1},
    {"IQuorvelTessarionDisplay.LabelEnabled", 1},
    {"IIviScopeChannel.Enabled", 1},
};

// Every table is the default for all models.
const char* const kModels[] = {"", "QTP32004", "QTV01004N", "not a model"};

// The result only counts as a race if no earlier test in the process has already built the
// converter.
TEST(KeywordTables, FirstSelectionIsThreadSafe) {
    // First in this file, so that the threads race to build the converter.
    constexpr int kThreads = 8;
    // One slot per thread, so the threads never write to a shared slot.
    std::vector<IEnumCommandConverter*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = GetEnumConverter("QuorvelTessarionTVSignalFormatEnum",
                                       "IQuorvelTessarionTriggerTv.SignalFormat");
        });
    for (auto& t : threads)
        t.join();
    // One non-null pointer shared by all eight threads shows the converter was built once and
    // given to every caller.
    ASSERT_NE(seen[0], nullptr);
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
}

// Also builds a map from each type and key to the values listed for it, which the second half uses
// to reject extra values.
TEST(KeywordTables, EveryRowInBothDirections) {
    std::map<std::pair<std::string, std::string>, std::set<int>> valuesOf;
    for (const Row& row : AllRows()) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        // Row.type uses the full name form, so the returned pointer is the same for every row of a
        // key.
        IEnumCommandConverter* c = GetEnumConverter(row.type, row.key);
        ASSERT_NE(c, nullptr);
        valuesOf[{row.type, row.key}].insert(row.value);
        for (const char* model : kModels) {
            CStringA keyword = "untouched";
            // Must succeed even for rows whose keyword is nullptr; those write the empty string.
            ASSERT_TRUE(c->ToCommand(model, row.value, &keyword));
            EXPECT_EQ(keyword, row.keyword ? row.keyword : "");
            if (row.keyword) {
                int value = kNone;
                // Reading the keyword back must succeed for every model string; only the resulting
                // value can differ from row.value.
                ASSERT_TRUE(c->FromCommand(model, row.keyword, &value));
                EXPECT_EQ(value, row.readsBackAs);
            }
        }
    }
    // No table holds a value the list above does not.
    for (const auto& [typeAndKey, values] : valuesOf) {
        IEnumCommandConverter* c =
            GetEnumConverter(typeAndKey.first.c_str(), typeAndKey.second.c_str());
        // The probe range -2 to 1010 covers every listed value: -1 for VARIANT_BOOL, 0 to 19,
        // 1000, 1001 and 1001 to 1007. ToCommand must succeed exactly for listed values; values
        // outside the range are not probed.
        for (int probe = -2; probe <= 1010; ++probe) {
            CStringA keyword;
            EXPECT_EQ(c->ToCommand("", probe, &keyword), values.contains(probe))
                << typeAndKey.second << " " << probe;
        }
        // For example SampleMode has RTIM and ETIM, so 4; Interpolation has OFF and ON, so 3.
        EXPECT_EQ(c->GetMaxCommandLength(), kLongest.at(typeAndKey.second)) << typeAndKey.second;
    }
    // With at() above finding each key, equal sizes show each property key appears under one type
    // only and no key in kLongest lacks rows.
    EXPECT_EQ(valuesOf.size(), kLongest.size());
}

// Matching ignores case but not a trailing blank; a key that belongs to another type gives null
// instead of a fallback.
TEST(KeywordTables, KeysAreMatchedWithoutCase) {
    auto* coupling = GetTriggerCouplingConverter("IQuorvelTessarionTrigger.Coupling");
    ASSERT_NE(coupling, nullptr);
    EXPECT_EQ(GetTriggerCouplingConverter("iquorveltessariontrigger.coupling"), coupling);
    EXPECT_EQ(GetTriggerCouplingConverter("IQUORVELTESSARIONTRIGGER.COUPLING"), coupling);
    EXPECT_EQ(GetTriggerCouplingConverter("IQuorvelTessarionChannel.Coupling"), nullptr);
    EXPECT_EQ(GetTriggerCouplingConverter("IQuorvelTessarionTrigger.Coupling "), nullptr);
    // The empty key does not give null here; it selects the coupling converter.
    EXPECT_EQ(GetTriggerCouplingConverter(""), coupling);
}

TEST(KeywordTables, EmptyKeySelectsTheFirstTable) {
    EXPECT_EQ(GetMeasurementConverter(""), GetMeasurementConverter(kFetch));
    EXPECT_EQ(GetTriggerSlopeConverter(""),
              GetTriggerSlopeConverter("IQuorvelTessarionTriggerEdge.Slope"));
    EXPECT_EQ(GetVariantBoolConverter(""),
              GetVariantBoolConverter("IQuorvelTessarionChannel.Enabled"));
    EXPECT_EQ(GetTimeOutConverter(""), GetTimeOutConverter(kRead));
}

// Keys of one type get separate converters even when their rows are identical, as with the two
// trigger-slope keys.
TEST(KeywordTables, EveryKeyHasItsOwnConverter) {
    EXPECT_NE(GetTriggerSlopeConverter("IQuorvelTessarionTriggerEdge.Slope"),
              GetTriggerSlopeConverter("IQuorvelTessarionTriggerState.ClockSlope"));
    EXPECT_NE(GetMeasurementConverter(kFetch), GetMeasurementConverter(kRead));
    auto* other = GetVariantBoolConverter("IIviScopeChannel.Enabled");
    ASSERT_NE(other, nullptr);
    // For VARIANT_BOOL, an unknown key falls back to the IIviScopeChannel.Enabled converter,
    // unlike the trigger-coupling getter, which returns null for a key it does not know.
    EXPECT_EQ(GetVariantBoolConverter("anything at all"), other);
    EXPECT_NE(other, GetVariantBoolConverter("IQuorvelTessarionDisplay.LabelEnabled"));
    EXPECT_NE(other, GetVariantBoolConverter("IQuorvelTessarionChannel.Enabled"));
    EXPECT_NE(other, GetVariantBoolConverter("IQuorvelTessarionDigitalChannel.Enabled"));
}

// Each failing FromCommand must leave value at 42, checked once after all four calls.
TEST(KeywordTables, KeywordsOfOneKeyDoNotReadUnderAnother) {
    int value = 42;
    // XMAX is written only under the Fetch key, so the Read converter rejects it; "Measurement" is
    // the short name form.
    EXPECT_FALSE(GetEnumConverter("Measurement", kRead)->FromCommand("", "XMAX", &value));
    EXPECT_FALSE(GetEnumConverter("GlitchCondition", "IQuorvelTessarionTriggerGlitch.condition")
                     ->FromCommand("", "POS", &value));
    // The empty key selects the Channel.Enabled converter, whose only keywords are "1" and "0".
    EXPECT_FALSE(GetEnumConverter("VARIANT_BOOL", "")->FromCommand("", "ON", &value));
    EXPECT_FALSE(GetEnumConverter("VARIANT_BOOL", "")->FromCommand("", " ", &value));
    EXPECT_EQ(value, 42);
    CStringA keyword = "untouched";
    // 2 is neither 0, 1 nor -1, so no keyword exists and the output keeps its text.
    EXPECT_FALSE(GetEnumConverter("VARIANT_BOOL", "")->ToCommand("", 2, &keyword));
    EXPECT_EQ(keyword, "untouched");
    // The time-out table converts nothing.
    IEnumCommandConverter* timeOut = GetEnumConverter("Timeout", kRead);
    ASSERT_NE(timeOut, nullptr);
    EXPECT_EQ(timeOut->GetMaxCommandLength(), 0);
    EXPECT_FALSE(timeOut->ToCommand("", 0, &keyword));
    EXPECT_FALSE(timeOut->ToCommand("", -1, &keyword));
}

// The accepted forms are shown by example: TVSignalFormat also answers to
// QuorvelTessarionTVSignalFormatEnum, QuorvelTessarionTVSignalFormat, TVSignalFormatEnum and
// quorveltessariontvsignalformatenum.
TEST(GetEnumConverter, AcceptsTheFourNameFormsInAnyCase) {
    const char* const shortNames[] = {
        "Interpolation",    "SampleMode",        "AcquisitionType",
        "VerticalCoupling", "ChannelUnits",      "MeasurementSlope",
        "TimeOut",          "ExternalUnits",     "Measurement",
        "TriggerSlope",     "GlitchCondition",   "GlitchPolarity",
        "TVSignalFormat",   "TVTriggerPolarity", "PatternMatchingMode",
        "TriggerCoupling",  "TriggerModifier"};
    for (const char* n : shortNames) {
        const std::string name(n);
        // The empty key selects each name's default table, so every form is compared with the same
        // pointer.
        IEnumCommandConverter* first = GetEnumConverter(name.c_str(), "");
        ASSERT_NE(first, nullptr) << name;
        // Mixed case is built first and then lowered in full, giving the fully lower-case form.
        std::string lower = "quorveltessarion" + name + "ENUM";
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& form : {"QuorvelTessarion" + name + "Enum",
                                        "QuorvelTessarion" + name, name + "Enum", lower}) {
            EXPECT_EQ(GetEnumConverter(form.c_str(), ""), first) << form;
        }
        // Not a form of the name.
        EXPECT_EQ(GetEnumConverter(("IviScope" + name + "Enum").c_str(), ""), nullptr) << name;
        EXPECT_EQ(GetEnumConverter(("IviScope" + name).c_str(), ""), nullptr) << name;
        EXPECT_EQ(GetEnumConverter((name + "EnumEnum").c_str(), ""), nullptr) << name;
    }
    // The lower-case short name with a key reaches the same converter as the typed getter for that
    // key.
    EXPECT_EQ(GetEnumConverter("triggercouplingenum", "IQuorvelTessarionTrigger.Coupling"),
              GetTriggerCouplingConverter("IQuorvelTessarionTrigger.Coupling"));
    EXPECT_EQ(GetEnumConverter("variant_bool", "IQuorvelTessarionDisplay.LabelEnabled"),
              GetVariantBoolConverter("IQuorvelTessarionDisplay.LabelEnabled"));
}

// Null comes back for the bare prefix or suffix, for types not in the tables, for the VARIANT_BOOL
// name with Enum added, for BOOL and for a name with a trailing blank.
TEST(GetEnumConverter, UnknownNamesAndForeignKeysGiveNull) {
    for (const char* name :
         {"", "Enum", "QuorvelTessarion", "QuorvelTessarionEnum", "TriggerType",
          "QuorvelTessarionTriggerTypeEnum", "ChannelProtection", "WidthPolarityEnum",
          "IviScopeTriggerCouplingEnum", "VARIANT_BOOLEnum", "BOOL", "TriggerCoupling "}) {
        EXPECT_EQ(GetEnumConverter(name, "IQuorvelTessarionTrigger.Coupling"), nullptr) << name;
    }
    // A known type with a key from another type's table gives null, not that type's default table.
    EXPECT_EQ(GetEnumConverter("TriggerCoupling", "IQuorvelTessarionChannel.Coupling"), nullptr);
}

} // namespace
} // namespace qv
