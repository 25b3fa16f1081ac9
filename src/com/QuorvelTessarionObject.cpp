/*
 * Implements the driver object's interface lookup and the hooks through which the driver calls its
 * own entry points. A reset and the six inherent-flag puts go through the object's interface
 * tables, so each runs in an entry-point frame of its own. Kept trigger settings are formatted by
 * the row of the setter that sets them. From the setter's first argument type, FormatSetting
 * chooses at compile time whether to reject a value of the wrong kind, cast a number to the
 * setter's enumeration, or pass the value through.
 */
#include "com/QuorvelTessarionObject.h"

#include <cstdint>
#include <iterator>
#include <type_traits>

namespace qv {

namespace {

// The setter's row formats the value: a number as the setter's enumeration or double, a
// string as its BSTR.
template <auto Setter, class V>
HRESULT FormatSetting(CQuorvelTessarionObject& object, V value, CStringA* command) {
    using P = typename ep::Entry<Setter>::template Arg<0>;
    // True when exactly one of the parameter and the value is a BSTR: V=double with P=BSTR gives
    // false != true, so E_INVALIDARG. This lets every switch case compile for both value kinds.
    if constexpr (std::is_same_v<P, BSTR> != std::is_same_v<V, BSTR>)
        return E_INVALIDARG;
    else if constexpr (std::is_enum_v<P>)
        return ep::CFrame<Setter>::FormatSetterCommand(
            object, static_cast<P>(static_cast<int32_t>(value)), command);
    else
        return ep::CFrame<Setter>::FormatSetterCommand(object, value, command);
}

// The switch is instantiated twice, once for double and once for BSTR, so every setter is checked
// against both kinds.
template <class V>
HRESULT FormatTriggerSettingOf(CQuorvelTessarionObject& object, TriggerSetting setting, V value,
                               CStringA* command) {
    switch (setting) {
    case TriggerSetting::Coupling:
        return FormatSetting<&IQuorvelTessarionTrigger::put_Coupling>(object, value, command);
    case TriggerSetting::EdgeSlope:
        return FormatSetting<&IQuorvelTessarionTriggerEdge::put_Slope>(object, value, command);
    case TriggerSetting::GlitchCondition:
        return FormatSetting<&IQuorvelTessarionTriggerGlitch::put_condition>(object, value,
                                                                             command);
    case TriggerSetting::GlitchPolarity:
        return FormatSetting<&IQuorvelTessarionTriggerGlitch::put_polarity>(object, value, command);
    case TriggerSetting::GlitchWidth:
        return FormatSetting<&IQuorvelTessarionTriggerGlitch::put_Width>(object, value, command);
    case TriggerSetting::PatternCondition:
        return FormatSetting<&IQuorvelTessarionTriggerPattern::put_condition>(object, value,
                                                                              command);
    case TriggerSetting::StateClockSlope:
        return FormatSetting<&IQuorvelTessarionTriggerState::put_ClockSlope>(object, value,
                                                                             command);
    case TriggerSetting::StateClockSource:
        return FormatSetting<&IQuorvelTessarionTriggerState::put_ClockSource>(object, value,
                                                                              command);
    }
    // Reached by a setting value that matches none of the enumerators.
    return E_INVALIDARG;
}

} // namespace

// The tables are given the object while it is still being built, before the constructor body runs.
CQuorvelTessarionObject::CQuorvelTessarionObject() : m_tables(*this) {}
CQuorvelTessarionObject::~CQuorvelTessarionObject() = default;

HRESULT CQuorvelTessarionObject::InternalQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    void* found = nullptr;
    // IUnknown gets the same pointer as ISupportErrorInfo, so the object always answers one fixed
    // IUnknown address.
    if (riid == IID_IUnknown || riid == IID_ISupportErrorInfo)
        found = static_cast<ISupportErrorInfo*>(this);
    else if (riid == IID_IProvideClassInfo)
        found = static_cast<IProvideClassInfo*>(this);
    else if (riid == IID_IProvideClassInfo2)
        found = static_cast<IProvideClassInfo2*>(this);
    else if (riid == IID_IPersonalityHost)
        found = static_cast<IPersonalityHost*>(this);
    else if (riid == IID_IDriverCallLock)
        found = static_cast<IDriverCallLock*>(this);
    else
        found = m_tables.Find(riid);
    *ppv = found;
    // On failure *ppv has already been set to null.
    if (!found)
        return E_NOINTERFACE;
    // The count goes up through the object's own AddRef, which for an aggregated object is the
    // outer object's.
    AddRef();
    return S_OK;
}

HRESULT CQuorvelTessarionObject::ResetThroughEntryPoint() {
    IIviDriverUtility& utility = m_tables.m_IIviDriverUtility;
    // Calling through the interface, not the driver's Reset, makes the reset a full entry-point
    // call with its own descriptor and checks.
    return utility.Reset();
}

HRESULT CQuorvelTessarionObject::PutFlagThroughEntryPoint(InherentFlag flag, VARIANT_BOOL value) {
    using Put = HRESULT (IIviDriverOperation::*)(VARIANT_BOOL);
    // In InherentFlag order.
    static constexpr Put kPuts[] = {
        &IIviDriverOperation::put_Cache,
        &IIviDriverOperation::put_InterchangeCheck,
        &IIviDriverOperation::put_QueryInstrumentStatus,
        &IIviDriverOperation::put_RangeCheck,
        &IIviDriverOperation::put_RecordCoercions,
        &IIviDriverOperation::put_Simulate,
    };
    // Ties the table's length to the last enumerator: a flag added after Simulate without a put
    // here fails to compile. The order is not checked.
    static_assert(std::size(kPuts) == static_cast<size_t>(InherentFlag::Simulate) + 1);
    IIviDriverOperation& operation = m_tables.m_IIviDriverOperation;
    // Indexes by the flag's value: with the order above, a flag of value 3 calls put_RangeCheck.
    return (operation.*kPuts[static_cast<int>(flag)])(value);
}

HRESULT CQuorvelTessarionObject::FormatTriggerSetting(TriggerSetting setting, double value,
                                                      CStringA* command) {
    // The double and BSTR overloads differ only in the V that FormatTriggerSettingOf is
    // instantiated with.
    return FormatTriggerSettingOf(*this, setting, value, command);
}

HRESULT CQuorvelTessarionObject::FormatTriggerSetting(TriggerSetting setting, BSTR value,
                                                      CStringA* command) {
    return FormatTriggerSettingOf(*this, setting, value, command);
}

} // namespace qv
