// The class-compliant trigger enumerations as the driver's own, both ways, as data: each
// IviScope value either stands for an instrument-specific value or is refused with a text that
// names what the instrument cannot do. The implementation methods of the IIviScopeTrigger
// interfaces (IviScopeTrigger.cpp) translate through these tables and report what they refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qv {

// One class value: the instrument value it stands for, or, when `refusal` is set, the text of
// the invalid-value report that refuses it.
struct ClassValueRow {
    int32_t classValue;
    int32_t driverValue;
    const char* refusal;
};

struct ClassEnumTranslation {
    // The class enumeration, named when an instrument value has no counterpart in it.
    const char* className;
    std::span<const ClassValueRow> rows;
    // When set, every value the rows do not list is refused with this text; otherwise such a
    // value is refused with its number.
    const char* otherRefusal = nullptr;
};

struct ClassToDriver {
    enum Kind { Mapped, Refused, OutOfRange } kind;
    int32_t driverValue;
    // The report's value text for Refused (null for OutOfRange: the number is the text).
    const char* refusal;
};

constexpr ClassToDriver TranslateToDriver(const ClassEnumTranslation& t, int32_t classValue) {
    for (const ClassValueRow& row : t.rows)
        if (row.classValue == classValue)
            return row.refusal ? ClassToDriver{ClassToDriver::Refused, 0, row.refusal}
                               : ClassToDriver{ClassToDriver::Mapped, row.driverValue, nullptr};
    if (t.otherRefusal)
        return {ClassToDriver::Refused, 0, t.otherRefusal};
    return {ClassToDriver::OutOfRange, 0, nullptr};
}

// The class value of an instrument value; none when the class has no counterpart.
constexpr std::optional<int32_t> TranslateToClass(const ClassEnumTranslation& t,
                                                  int32_t driverValue) {
    for (const ClassValueRow& row : t.rows)
        if (!row.refusal && row.driverValue == driverValue)
            return row.classValue;
    return std::nullopt;
}

// A class enumeration argument of a class Configure: its value, the table that translates it
// and the parameter a refusal names.
struct ClassArgument {
    constexpr ClassArgument(const ClassEnumTranslation& t, int32_t classValue, const char* name)
        : table(t), value(classValue), parameter(name) {}
    const ClassEnumTranslation& table;
    int32_t value;
    const char* parameter;
};

namespace class_trigger {

// Every value the class and the instrument share has the same number in both.
inline constexpr ClassValueRow kTypeRows[] = {{1, 1, nullptr}, {2, 2, nullptr}, {3, 3, nullptr},
                                              {4, 4, nullptr}, {5, 5, nullptr}, {6, 6, nullptr},
                                              {7, 7, nullptr}};
inline constexpr ClassValueRow kCouplingRows[] = {
    {0, 0, nullptr}, {1, 1, nullptr}, {3, 3, nullptr}, {4, 4, nullptr}, {5, 5, nullptr}};
inline constexpr ClassValueRow kModifierRows[] = {
    {1, 1, nullptr}, {2, 2, nullptr}, {3, 3, nullptr}};
inline constexpr ClassValueRow kSlopeRows[] = {{0, 0, nullptr}, {1, 1, nullptr}};
inline constexpr ClassValueRow kGlitchPolarityRows[] = {
    {1, 1, nullptr}, {2, 2, nullptr}, {3, 0, "IviScopeGlitchPolarityEither"}};
inline constexpr ClassValueRow kGlitchConditionRows[] = {{1, 1, nullptr}, {2, 2, nullptr}};
inline constexpr ClassValueRow kWidthPolarityRows[] = {
    {1, 1, nullptr}, {2, 2, nullptr}, {3, 0, "IviScopeWidthPolarityEither"}};
inline constexpr ClassValueRow kWidthConditionRows[] = {{1, 1, nullptr},
                                                        {2, 0, "IviScopeWidthConditionOutside"}};
inline constexpr ClassValueRow kTvSignalFormatRows[] = {
    {1, 1, nullptr}, {2, 2, nullptr}, {3, 0, "IviScopeTVSignalFormatSECAM"}};
inline constexpr ClassValueRow kTvEventRows[] = {{5, 5, nullptr}};
inline constexpr ClassValueRow kTvPolarityRows[] = {{1, 1, nullptr}, {2, 2, nullptr}};

inline constexpr ClassEnumTranslation kType{"IviScopeTriggerTypeEnum", kTypeRows};
inline constexpr ClassEnumTranslation kCoupling{"IviScopeTriggerCouplingEnum", kCouplingRows};
inline constexpr ClassEnumTranslation kModifier{"IviScopeTriggerModifierEnum", kModifierRows};
inline constexpr ClassEnumTranslation kSlope{"IviScopeTriggerSlopeEnum", kSlopeRows};
inline constexpr ClassEnumTranslation kGlitchPolarity{"IviScopeGlitchPolarityEnum",
                                                      kGlitchPolarityRows};
inline constexpr ClassEnumTranslation kGlitchCondition{"IviScopeGlitchConditionEnum",
                                                       kGlitchConditionRows};
inline constexpr ClassEnumTranslation kWidthPolarity{"IviScopeWidthPolarityEnum",
                                                     kWidthPolarityRows};
inline constexpr ClassEnumTranslation kWidthCondition{"IviScopeWidthConditionEnum",
                                                      kWidthConditionRows};
inline constexpr ClassEnumTranslation kTvSignalFormat{"IviScopeTVSignalFormatEnum",
                                                      kTvSignalFormatRows};
// The instrument triggers on a line number only; the two members that set the event refuse
// every other event with texts of their own.
inline constexpr ClassEnumTranslation kTvEventOfPut{"IviScopeTVTriggerEventEnum", kTvEventRows,
                                                    "Only LineNumber is suppported."};
inline constexpr ClassEnumTranslation kTvEventOfConfigure{
    "IviScopeTVTriggerEventEnum", kTvEventRows, "Only EventLineNumber is supported."};
inline constexpr ClassEnumTranslation kTvPolarity{"IviScopeTVTriggerPolarityEnum", kTvPolarityRows};

} // namespace class_trigger
} // namespace qv
