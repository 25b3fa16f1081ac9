// The class-compliant trigger interfaces (IIviScopeTrigger and its edge, AC-line, glitch, runt,
// TV and width interfaces). They hold no trigger logic: each member translates its IviScope
// values through the tables of IviScopeTriggerTables.h and calls the instrument-specific entry
// point of the same name on this object, as a nested call (its own frame, call context and trace
// record). They do so while simulating too, so that a value set through either family reads
// back through both and the instrument-specific layer's simulation answers for both.
//
// A class value the instrument cannot do (Either, Outside, SECAM, an event other than the line
// number) and a value outside the class enumeration are invalid values, reported before
// anything is called; an instrument value the class cannot express (the pattern and state
// trigger types, say) is a failed getter, never a success with a value the class does not have.
#include "scope/IviScopeTriggerTables.h"
#include "scope/QuorvelTessarion.h"

#include <tuple>
#include <type_traits>

namespace qv {

// Turns a class value into its instrument value through the table. A listed row without refusal
// text writes driverValue and succeeds. A listed row with refusal text, or an unlisted value when
// the table has otherRefusal, is reported as an invalid value with that text, and any other
// unlisted value is reported with its number. driverValue is written only on success. Example:
// kGlitchPolarity refuses 3 with its row's text, while 7 matches no row and, with no otherRefusal,
// is reported as 7.
HRESULT QuorvelTessarion::TranslateClassValue(const ClassEnumTranslation& t, int32_t classValue,
                                              const char* method, const char* parameter,
                                              int32_t* driverValue) {
    const ClassToDriver to = TranslateToDriver(t, classValue);
    switch (to.kind) {
    case ClassToDriver::Mapped:
        *driverValue = to.driverValue;
        return S_OK;
    case ClassToDriver::Refused:
        return ReportInvalidValue(method, parameter, to.refusal);
    case ClassToDriver::OutOfRange:
        // OutOfRange leaves the switch, so the numeric report after it answers that kind.
        break;
    }
    return ReportInvalidLong(method, parameter, classValue);
}

// Finds the first row that is not refused and whose instrument value matches. With none, the class
// cannot express what the instrument holds: the report is PropertyNotSupported with a text naming
// the number and the class enumeration, and classValue is not written. Refused rows are skipped,
// so kGlitchPolarity's refused row, whose instrument value is 0, never turns an instrument 0 into
// class 3; an instrument 0 fails instead.
HRESULT QuorvelTessarion::TranslateDriverValue(const ClassEnumTranslation& t, int32_t driverValue,
                                               const char* property, int32_t* classValue) {
    if (const std::optional<int32_t> value = TranslateToClass(t, driverValue)) {
        *classValue = *value;
        return S_OK;
    }
    CStringA detail;
    detail.Format("The instrument-specific value %d has no %s counterpart.",
                  static_cast<int>(driverValue), t.className);
    return ReportErrorWithText(MessageId::PropertyNotSupported, detail, property);
}

// The class value is translated first and the setter is reached only on success, so a refused or
// out-of-range value never reaches the instrument-specific layer. The instrument value is cast to
// the setter's parameter type D.
template <class I, class D, class C>
HRESULT QuorvelTessarion::PutClassEnum(HRESULT (I::*setter)(D), const ClassEnumTranslation& t,
                                       C value, const char* method, const char* parameter) {
    int32_t driver = 0;
    const HRESULT hr =
        TranslateClassValue(t, static_cast<int32_t>(value), method, parameter, &driver);
    return FAILED(hr) ? hr : CallOwnEntryPoint(setter, static_cast<D>(driver));
}

// Works in the reverse order of the setter: the instrument-specific getter runs first, then its
// value is translated. A failing getter returns its own HRESULT, and a value with no class
// counterpart returns the translation's report and leaves val unwritten. On success the getter's
// HRESULT is returned rather than S_OK, so a success code of its own passes through.
template <class I, class D, class C>
HRESULT QuorvelTessarion::GetClassEnum(HRESULT (I::*getter)(D*), const ClassEnumTranslation& t,
                                       const char* property, C* val) {
    D driver{};
    HRESULT hr = CallOwnEntryPoint(getter, &driver);
    if (FAILED(hr))
        return hr;
    int32_t value = 0;
    const HRESULT translated =
        TranslateDriverValue(t, static_cast<int32_t>(driver), property, &value);
    if (FAILED(translated))
        return translated;
    *val = static_cast<C>(value);
    return hr;
}

// Each ClassArgument is translated through its own table and cast to the parameter type; every
// other argument passes unchanged. Once one translation fails, hr stays failed, later class
// arguments are not translated and the Configure is never called, so the report names the first
// refused argument.
template <class I, class... P, class... A>
HRESULT QuorvelTessarion::ConfigureTranslated(HRESULT (I::*configure)(P...), const char* method,
                                              A... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument per parameter");
    HRESULT hr = S_OK;
    // Param is given explicitly because it cannot be deduced from the argument; hr is shared by
    // reference across all arguments.
    const auto pass = [&]<class Param, class Arg>(const Arg& arg) -> Param {
        if constexpr (std::is_same_v<Arg, ClassArgument>) {
            int32_t driver = 0;
            if (SUCCEEDED(hr))
                hr = TranslateClassValue(arg.table, arg.value, method, arg.parameter, &driver);
            // After a failure this 0 only fills the tuple and is never sent.
            return static_cast<Param>(driver);
        } else {
            return arg;
        }
    };
    // A braced list runs its elements in order: the arguments are checked left to right.
    std::tuple<P...> values{pass.template operator()<P, A>(args)...};
    if (FAILED(hr))
        return hr;
    // std::apply spreads the tuple into the call in parameter order.
    return std::apply([&](P&... value) { return CallOwnEntryPoint(configure, value...); }, values);
}

// ---- IIviScopeTrigger --------------------------------------------------------------------------

HRESULT QuorvelTessarion::IviScopeTrigger_Configure(IviScopeTriggerTypeEnum Type, double Holdoff) {
    // Only Type is a class enumeration; Holdoff goes through unchanged.
    return ConfigureTranslated(&IQuorvelTessarionTrigger::Configure, "Trigger_Configure",
                               ClassArgument(class_trigger::kType, Type, "Type"), Holdoff);
}

// Members whose type is the same in both families, such as this boolean, the doubles, the source
// strings and the line number, are forwarded as nested calls with no translation.
HRESULT QuorvelTessarion::IviScopeTrigger_get_Continuous(VARIANT_BOOL* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Continuous, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_put_Continuous(VARIANT_BOOL val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Continuous, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Coupling(IviScopeTriggerCouplingEnum* val) {
    // Instrument coupling values 0, 1, 3, 4 and 5 have class counterparts; any other makes this
    // getter fail.
    return GetClassEnum(&IQuorvelTessarionTrigger::get_Coupling, class_trigger::kCoupling,
                        "Trigger_get_Coupling", val);
}

// Class coupling 2 is not listed and the table has no otherRefusal, so it is reported with its
// number.
HRESULT QuorvelTessarion::IviScopeTrigger_put_Coupling(IviScopeTriggerCouplingEnum val) {
    return PutClassEnum(&IQuorvelTessarionTrigger::put_Coupling, class_trigger::kCoupling, val,
                        "Trigger_put_Coupling", "val");
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Level(double* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Level, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_put_Level(double val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Level, val);
}

// Only modifiers 1 to 3 are listed, in either direction.
HRESULT QuorvelTessarion::IviScopeTrigger_get_Modifier(IviScopeTriggerModifierEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTrigger::get_Modifier, class_trigger::kModifier,
                        "Trigger_get_Modifier", val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_put_Modifier(IviScopeTriggerModifierEnum val) {
    return PutClassEnum(&IQuorvelTessarionTrigger::put_Modifier, class_trigger::kModifier, val,
                        "Trigger_put_Modifier", "val");
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Source(BSTR* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Source, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_put_Source(BSTR val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Source, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Holdoff(double* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Holdoff, val);
}

HRESULT QuorvelTessarion::IviScopeTrigger_put_Holdoff(double val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Holdoff, val);
}

// Instrument types outside 1 to 7 have no row, so they fail here with PropertyNotSupported.
HRESULT QuorvelTessarion::IviScopeTrigger_get_Type(IviScopeTriggerTypeEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTrigger::get_Type, class_trigger::kType,
                        "Trigger_get_Type", val);
}

// Runt and immediate pass on: the instrument-specific layer refuses them with its own message.
HRESULT QuorvelTessarion::IviScopeTrigger_put_Type(IviScopeTriggerTypeEnum val) {
    // Every class type from 1 to 7 maps to the same number; values outside that range are reported
    // here with their number.
    return PutClassEnum(&IQuorvelTessarionTrigger::put_Type, class_trigger::kType, val,
                        "Trigger_put_Type", "val");
}

// Each sub-interface getter nulls the out pointer first, so a failed query leaves it null. It then
// asks this object for the interface by its IID rather than creating a separate object.
HRESULT QuorvelTessarion::IviScopeTrigger_get_AcLine(IIviScopeTriggerAcLine** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerAcLine::iid, reinterpret_cast<void**>(val));
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Edge(IIviScopeTriggerEdge** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerEdge::iid, reinterpret_cast<void**>(val));
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Glitch(IIviScopeTriggerGlitch** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerGlitch::iid, reinterpret_cast<void**>(val));
}

// Served although every member of the runt interface refuses: the class defines it.
HRESULT QuorvelTessarion::IviScopeTrigger_get_Runt(IIviScopeTriggerRunt** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerRunt::iid, reinterpret_cast<void**>(val));
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_TV(IIviScopeTriggerTv** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerTv::iid, reinterpret_cast<void**>(val));
}

HRESULT QuorvelTessarion::IviScopeTrigger_get_Width(IIviScopeTriggerWidth** val) {
    *val = nullptr;
    return QueryOwnInterface(IIviScopeTriggerWidth::iid, reinterpret_cast<void**>(val));
}

// ---- IIviScopeTriggerEdge and IIviScopeTriggerAcLine -------------------------------------------

HRESULT QuorvelTessarion::IviScopeTriggerEdge_Configure(BSTR Source, double Level,
                                                        IviScopeTriggerSlopeEnum Slope) {
    // Source and Level pass through; only Slope is translated, so a bad slope stops the call
    // before anything is configured.
    return ConfigureTranslated(&IQuorvelTessarionTriggerEdge::Configure, "TriggerEdge_Configure",
                               Source, Level, ClassArgument(class_trigger::kSlope, Slope, "Slope"));
}

HRESULT QuorvelTessarion::IviScopeTriggerEdge_get_Slope(IviScopeTriggerSlopeEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerEdge::get_Slope, class_trigger::kSlope,
                        "TriggerEdge_get_Slope", val);
}

HRESULT QuorvelTessarion::IviScopeTriggerEdge_put_Slope(IviScopeTriggerSlopeEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerEdge::put_Slope, class_trigger::kSlope, val,
                        "TriggerEdge_put_Slope", "val");
}

// The AC-line slope is refused in both directions without any nested call, and the argument is
// ignored, so val is left as the caller passed it.
HRESULT QuorvelTessarion::IviScopeTriggerAcLine_get_Slope(IviScopeACLineSlopeEnum* /*val*/) {
    return ReportError(MessageId::PropertyNotSupported, "TriggerAcLine_get_Slope");
}

HRESULT QuorvelTessarion::IviScopeTriggerAcLine_put_Slope(IviScopeACLineSlopeEnum /*val*/) {
    return ReportError(MessageId::PropertyNotSupported, "TriggerAcLine_put_Slope");
}

// ---- IIviScopeTriggerGlitch and IIviScopeTriggerRunt -------------------------------------------

HRESULT QuorvelTessarion::IviScopeTriggerGlitch_Configure(BSTR Source, double Level, double Width,
                                                          IviScopeGlitchPolarityEnum polarity,
                                                          IviScopeGlitchConditionEnum condition) {
    // Source, Level and Width pass through. Polarity is translated before condition, so an Either
    // polarity combined with an out-of-range condition is reported for polarity alone.
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerGlitch::Configure, "TriggerGlitch_Configure", Source, Level, Width,
        ClassArgument(class_trigger::kGlitchPolarity, polarity, "polarity"),
        ClassArgument(class_trigger::kGlitchCondition, condition, "condition"));
}

// Instrument conditions 1 and 2 read back; any other makes the getter fail.
HRESULT QuorvelTessarion::IviScopeTriggerGlitch_get_condition(IviScopeGlitchConditionEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerGlitch::get_condition,
                        class_trigger::kGlitchCondition, "TriggerGlitch_get_condition", val);
}

HRESULT QuorvelTessarion::IviScopeTriggerGlitch_put_condition(IviScopeGlitchConditionEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerGlitch::put_condition,
                        class_trigger::kGlitchCondition, val, "TriggerGlitch_put_condition", "val");
}

// Instrument polarity 0 appears only in the refused row, so it has no class counterpart and the
// getter fails if the instrument reports it.
HRESULT QuorvelTessarion::IviScopeTriggerGlitch_get_polarity(IviScopeGlitchPolarityEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerGlitch::get_polarity,
                        class_trigger::kGlitchPolarity, "TriggerGlitch_get_polarity", val);
}

// Class 3 is refused with its row's text; values outside 1 to 3 are refused with their number.
HRESULT QuorvelTessarion::IviScopeTriggerGlitch_put_polarity(IviScopeGlitchPolarityEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerGlitch::put_polarity,
                        class_trigger::kGlitchPolarity, val, "TriggerGlitch_put_polarity", "val");
}

HRESULT QuorvelTessarion::IviScopeTriggerGlitch_get_Width(double* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerGlitch::get_Width, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerGlitch_put_Width(double val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerGlitch::put_Width, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerRunt_Configure(BSTR /*Source*/, double /*ThresholdLow*/,
                                                        double /*ThresholdHigh*/,
                                                        IviScopeRuntPolarityEnum /*polarity*/) {
    // Refused as a method, with MethodNotSupported, before any argument is looked at.
    return ReportError(MessageId::MethodNotSupported, "TriggerRunt_Configure");
}

// Each expansion defines the getter and the setter of one runt property. Each refuses with its own
// member name and makes no nested call.
#define QV_RUNT_PROPERTY(Name, Type)                                                               \
    HRESULT QuorvelTessarion::IviScopeTriggerRunt_get_##Name(Type* /*val*/) {                      \
        return ReportError(MessageId::PropertyNotSupported, "TriggerRunt_get_" #Name);             \
    }                                                                                              \
    HRESULT QuorvelTessarion::IviScopeTriggerRunt_put_##Name(Type /*val*/) {                       \
        return ReportError(MessageId::PropertyNotSupported, "TriggerRunt_put_" #Name);             \
    }
QV_RUNT_PROPERTY(polarity, IviScopeRuntPolarityEnum)
QV_RUNT_PROPERTY(ThresholdHigh, double)
QV_RUNT_PROPERTY(ThresholdLow, double)
#undef QV_RUNT_PROPERTY

// ---- IIviScopeTriggerTv
// --------------------------------------------------------------------------

// The signal format is checked first, then the event, then the polarity.
HRESULT QuorvelTessarion::IviScopeTriggerTv_Configure(BSTR Source,
                                                      IviScopeTVSignalFormatEnum SignalFormat,
                                                      IviScopeTVTriggerEventEnum Event,
                                                      IviScopeTVTriggerPolarityEnum polarity) {
    // The event table is kTvEventOfConfigure, whose refusal text differs from the one put_Event
    // uses. It lists only class value 5, so every other event is refused with that text rather
    // than with its number.
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerTv::Configure, "TriggerTv_Configure", Source,
        ClassArgument(class_trigger::kTvSignalFormat, SignalFormat, "SignalFormat"),
        ClassArgument(class_trigger::kTvEventOfConfigure, Event, "Event"),
        ClassArgument(class_trigger::kTvPolarity, polarity, "polarity"));
}

// The line number is forwarded without any check in this layer.
HRESULT QuorvelTessarion::IviScopeTriggerTv_get_LineNumber(LONG* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerTv::get_LineNumber, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerTv_put_LineNumber(LONG val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerTv::put_LineNumber, val);
}

// Only instrument event 5 maps back; any other event makes the getter fail.
HRESULT QuorvelTessarion::IviScopeTriggerTv_get_Event(IviScopeTVTriggerEventEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerTv::get_Event, class_trigger::kTvEventOfPut,
                        "TriggerTv_get_Event", val);
}

// The table has otherRefusal set, so an event other than 5, even one outside the class
// enumeration, is refused with that text and never with its number.
HRESULT QuorvelTessarion::IviScopeTriggerTv_put_Event(IviScopeTVTriggerEventEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerTv::put_Event, class_trigger::kTvEventOfPut, val,
                        "TriggerTv_put_Event", "val");
}

// Polarities 1 and 2 map both ways, and there is no refused row.
HRESULT QuorvelTessarion::IviScopeTriggerTv_get_polarity(IviScopeTVTriggerPolarityEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerTv::get_polarity, class_trigger::kTvPolarity,
                        "TriggerTv_get_polarity", val);
}

HRESULT QuorvelTessarion::IviScopeTriggerTv_put_polarity(IviScopeTVTriggerPolarityEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerTv::put_polarity, class_trigger::kTvPolarity, val,
                        "TriggerTv_put_polarity", "val");
}

// Instrument signal format 0 sits only in the refused SECAM row, so reading it fails.
HRESULT QuorvelTessarion::IviScopeTriggerTv_get_SignalFormat(IviScopeTVSignalFormatEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerTv::get_SignalFormat,
                        class_trigger::kTvSignalFormat, "TriggerTv_get_SignalFormat", val);
}

// Class 3 is refused with its row's text; formats outside 1 to 3 are refused with their number.
HRESULT QuorvelTessarion::IviScopeTriggerTv_put_SignalFormat(IviScopeTVSignalFormatEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerTv::put_SignalFormat,
                        class_trigger::kTvSignalFormat, val, "TriggerTv_put_SignalFormat", "val");
}

// ---- IIviScopeTriggerWidth
// -----------------------------------------------------------------------

// The polarity is checked before the condition.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_Configure(BSTR Source, double Level,
                                                         double ThresholdLow, double ThresholdHigh,
                                                         IviScopeWidthPolarityEnum polarity,
                                                         IviScopeWidthConditionEnum condition) {
    // Source, Level and both thresholds pass through; if either enumeration is refused, no
    // threshold is sent either.
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerWidth::Configure, "TriggerWidth_Configure", Source, Level,
        ThresholdLow, ThresholdHigh,
        ClassArgument(class_trigger::kWidthPolarity, polarity, "polarity"),
        ClassArgument(class_trigger::kWidthCondition, condition, "condition"));
}

// Instrument condition 0 sits only in the refused Outside row, so reading it fails.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_get_condition(IviScopeWidthConditionEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerWidth::get_condition,
                        class_trigger::kWidthCondition, "Width_get_condition", val);
}

// Class 2 is refused with its row's text; values other than 1 and 2 are refused with their number.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_put_condition(IviScopeWidthConditionEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerWidth::put_condition,
                        class_trigger::kWidthCondition, val, "Width_put_condition", "val");
}

// As for the glitch polarity, instrument value 0 has no class counterpart, so reading it fails.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_get_polarity(IviScopeWidthPolarityEnum* val) {
    return GetClassEnum(&IQuorvelTessarionTriggerWidth::get_polarity, class_trigger::kWidthPolarity,
                        "Width_get_polarity", val);
}

// Class 3 is refused with its row's text; values outside 1 to 3 are refused with their number.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_put_polarity(IviScopeWidthPolarityEnum val) {
    return PutClassEnum(&IQuorvelTessarionTriggerWidth::put_polarity, class_trigger::kWidthPolarity,
                        val, "Width_put_polarity", "val");
}

// Thresholds are forwarded as doubles with no check in this layer.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_get_ThresholdLow(double* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerWidth::get_ThresholdLow, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerWidth_put_ThresholdLow(double val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerWidth::put_ThresholdLow, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerWidth_get_ThresholdHigh(double* val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerWidth::get_ThresholdHigh, val);
}

HRESULT QuorvelTessarion::IviScopeTriggerWidth_put_ThresholdHigh(double val) {
    return CallOwnEntryPoint(&IQuorvelTessarionTriggerWidth::put_ThresholdHigh, val);
}

} // namespace qv
