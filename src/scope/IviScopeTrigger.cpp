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
        break;
    }
    return ReportInvalidLong(method, parameter, classValue);
}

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

template <class I, class D, class C>
HRESULT QuorvelTessarion::PutClassEnum(HRESULT (I::*setter)(D), const ClassEnumTranslation& t,
                                       C value, const char* method, const char* parameter) {
    int32_t driver = 0;
    const HRESULT hr =
        TranslateClassValue(t, static_cast<int32_t>(value), method, parameter, &driver);
    return FAILED(hr) ? hr : CallOwnEntryPoint(setter, static_cast<D>(driver));
}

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

template <class I, class... P, class... A>
HRESULT QuorvelTessarion::ConfigureTranslated(HRESULT (I::*configure)(P...), const char* method,
                                              A... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument per parameter");
    HRESULT hr = S_OK;
    const auto pass = [&]<class Param, class Arg>(const Arg& arg) -> Param {
        if constexpr (std::is_same_v<Arg, ClassArgument>) {
            int32_t driver = 0;
            if (SUCCEEDED(hr))
                hr = TranslateClassValue(arg.table, arg.value, method, arg.parameter, &driver);
            return static_cast<Param>(driver);
        } else {
            return arg;
        }
    };
    // A braced list runs its elements in order: the arguments are checked left to right.
    std::tuple<P...> values{pass.template operator()<P, A>(args)...};
    if (FAILED(hr))
        return hr;
    return std::apply([&](P&... value) { return CallOwnEntryPoint(configure, value...); }, values);
}

// The class properties that pass straight on or translate one enumeration, as rows: each makes
// the getter and setter of the class interface call the instrument-specific entry point of the
// same name, the second kind through its translation table (a refusal reported for
// <Report>_put_<Name>, a value without a counterpart for <Report>_get_<Name>).
#define QV_CLASS_PROPERTY(Group, Name, Type, Itf)                                                  \
    HRESULT QuorvelTessarion::IviScope##Group##_get_##Name(Type* val) {                            \
        return CallOwnEntryPoint(&Itf::get_##Name, val);                                           \
    }                                                                                              \
    HRESULT QuorvelTessarion::IviScope##Group##_put_##Name(Type val) {                             \
        return CallOwnEntryPoint(&Itf::put_##Name, val);                                           \
    }
#define QV_CLASS_ENUM_PROPERTY(Group, Name, Type, Itf, Table, Report)                              \
    HRESULT QuorvelTessarion::IviScope##Group##_get_##Name(Type* val) {                            \
        return GetClassEnum(&Itf::get_##Name, class_trigger::Table, #Report "_get_" #Name, val);   \
    }                                                                                              \
    HRESULT QuorvelTessarion::IviScope##Group##_put_##Name(Type val) {                             \
        return PutClassEnum(&Itf::put_##Name, class_trigger::Table, val, #Report "_put_" #Name,    \
                            "val");                                                                \
    }
QV_CLASS_PROPERTY(Trigger, Continuous, VARIANT_BOOL, IQuorvelTessarionTrigger)
QV_CLASS_PROPERTY(Trigger, Level, double, IQuorvelTessarionTrigger)
QV_CLASS_PROPERTY(Trigger, Source, BSTR, IQuorvelTessarionTrigger)
QV_CLASS_PROPERTY(Trigger, Holdoff, double, IQuorvelTessarionTrigger)
QV_CLASS_PROPERTY(TriggerGlitch, Width, double, IQuorvelTessarionTriggerGlitch)
QV_CLASS_PROPERTY(TriggerTv, LineNumber, LONG, IQuorvelTessarionTriggerTv)
QV_CLASS_PROPERTY(TriggerWidth, ThresholdLow, double, IQuorvelTessarionTriggerWidth)
QV_CLASS_PROPERTY(TriggerWidth, ThresholdHigh, double, IQuorvelTessarionTriggerWidth)
QV_CLASS_ENUM_PROPERTY(Trigger, Coupling, IviScopeTriggerCouplingEnum, IQuorvelTessarionTrigger,
                       kCoupling, Trigger)
QV_CLASS_ENUM_PROPERTY(Trigger, Modifier, IviScopeTriggerModifierEnum, IQuorvelTessarionTrigger,
                       kModifier, Trigger)
// Runt and immediate pass on: the instrument-specific layer refuses them with its own message.
QV_CLASS_ENUM_PROPERTY(Trigger, Type, IviScopeTriggerTypeEnum, IQuorvelTessarionTrigger, kType,
                       Trigger)
QV_CLASS_ENUM_PROPERTY(TriggerEdge, Slope, IviScopeTriggerSlopeEnum, IQuorvelTessarionTriggerEdge,
                       kSlope, TriggerEdge)
QV_CLASS_ENUM_PROPERTY(TriggerGlitch, condition, IviScopeGlitchConditionEnum,
                       IQuorvelTessarionTriggerGlitch, kGlitchCondition, TriggerGlitch)
QV_CLASS_ENUM_PROPERTY(TriggerGlitch, polarity, IviScopeGlitchPolarityEnum,
                       IQuorvelTessarionTriggerGlitch, kGlitchPolarity, TriggerGlitch)
QV_CLASS_ENUM_PROPERTY(TriggerTv, Event, IviScopeTVTriggerEventEnum, IQuorvelTessarionTriggerTv,
                       kTvEventOfPut, TriggerTv)
QV_CLASS_ENUM_PROPERTY(TriggerTv, polarity, IviScopeTVTriggerPolarityEnum,
                       IQuorvelTessarionTriggerTv, kTvPolarity, TriggerTv)
QV_CLASS_ENUM_PROPERTY(TriggerTv, SignalFormat, IviScopeTVSignalFormatEnum,
                       IQuorvelTessarionTriggerTv, kTvSignalFormat, TriggerTv)
QV_CLASS_ENUM_PROPERTY(TriggerWidth, condition, IviScopeWidthConditionEnum,
                       IQuorvelTessarionTriggerWidth, kWidthCondition, Width)
QV_CLASS_ENUM_PROPERTY(TriggerWidth, polarity, IviScopeWidthPolarityEnum,
                       IQuorvelTessarionTriggerWidth, kWidthPolarity, Width)
#undef QV_CLASS_ENUM_PROPERTY
#undef QV_CLASS_PROPERTY

// ---- IIviScopeTrigger --------------------------------------------------------------------------

HRESULT QuorvelTessarion::IviScopeTrigger_Configure(IviScopeTriggerTypeEnum Type, double Holdoff) {
    return ConfigureTranslated(&IQuorvelTessarionTrigger::Configure, "Trigger_Configure",
                               ClassArgument(class_trigger::kType, Type, "Type"), Holdoff);
}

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
    return ConfigureTranslated(&IQuorvelTessarionTriggerEdge::Configure, "TriggerEdge_Configure",
                               Source, Level, ClassArgument(class_trigger::kSlope, Slope, "Slope"));
}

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
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerGlitch::Configure, "TriggerGlitch_Configure", Source, Level, Width,
        ClassArgument(class_trigger::kGlitchPolarity, polarity, "polarity"),
        ClassArgument(class_trigger::kGlitchCondition, condition, "condition"));
}

HRESULT QuorvelTessarion::IviScopeTriggerRunt_Configure(BSTR /*Source*/, double /*ThresholdLow*/,
                                                        double /*ThresholdHigh*/,
                                                        IviScopeRuntPolarityEnum /*polarity*/) {
    return ReportError(MessageId::MethodNotSupported, "TriggerRunt_Configure");
}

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
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerTv::Configure, "TriggerTv_Configure", Source,
        ClassArgument(class_trigger::kTvSignalFormat, SignalFormat, "SignalFormat"),
        ClassArgument(class_trigger::kTvEventOfConfigure, Event, "Event"),
        ClassArgument(class_trigger::kTvPolarity, polarity, "polarity"));
}

// ---- IIviScopeTriggerWidth
// -----------------------------------------------------------------------

// The polarity is checked before the condition.
HRESULT QuorvelTessarion::IviScopeTriggerWidth_Configure(BSTR Source, double Level,
                                                         double ThresholdLow, double ThresholdHigh,
                                                         IviScopeWidthPolarityEnum polarity,
                                                         IviScopeWidthConditionEnum condition) {
    return ConfigureTranslated(
        &IQuorvelTessarionTriggerWidth::Configure, "TriggerWidth_Configure", Source, Level,
        ThresholdLow, ThresholdHigh,
        ClassArgument(class_trigger::kWidthPolarity, polarity, "polarity"),
        ClassArgument(class_trigger::kWidthCondition, condition, "condition"));
}

} // namespace qv
