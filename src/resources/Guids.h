// Class and interface identifiers of the driver. They are the driver's public identity: never
// change them once released.
#pragma once

#include "platform/wintypes.h"

namespace qv {

inline constexpr CLSID CLSID_QuorvelTessarion = MakeGuid("F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98");
// Registered, but without a class object: the driver creates its channels itself.
inline constexpr CLSID CLSID_QuorvelTessarionChannel =
    MakeGuid("F5C27AFC-EDF9-4B5B-B7C4-9011146B1365");
inline constexpr CLSID CLSID_QuorvelTessarionDigitalChannel =
    MakeGuid("EA828F94-7BFB-424F-B768-88DC53DF89A6");

// Interfaces of the channel objects.
inline constexpr IID IID_IQuorvelTessarionChannel =
    MakeGuid("D690BA4F-0C61-4589-8EF2-353C657C6206");
inline constexpr IID IID_IQuorvelTessarionMeasurement =
    MakeGuid("CC7C9FD9-E91A-4E7E-97FB-717511ABC429");
inline constexpr IID IID_IQuorvelTessarionDigitalChannel =
    MakeGuid("6CD61B06-DEBD-4789-A65D-FFCBBDC8047F");
inline constexpr IID IID_IIviScopeChannel = MakeGuid("47ED524F-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeMeasurement = MakeGuid("47ED5252-A398-11D4-BA58-000064657374");

// Interfaces of the driver object: the IVI inherent and IviScope class interfaces carry the IVI
// Foundation's published identifiers, the instrument-specific ones the driver's own.
inline constexpr IID IID_IIviDriver = MakeGuid("47ED5184-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviComponentIdentity = MakeGuid("47ED5185-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverIdentity = MakeGuid("47ED5186-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverOperation = MakeGuid("47ED5188-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverUtility = MakeGuid("47ED5189-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScope = MakeGuid("47ED524C-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeAcquisition = MakeGuid("47ED524D-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeChannels = MakeGuid("47ED524E-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeReferenceLevel = MakeGuid("47ED5250-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeMeasurements = MakeGuid("47ED5251-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTrigger = MakeGuid("47ED5253-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerAcLine = MakeGuid("47ED5254-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerEdge = MakeGuid("47ED5255-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerGlitch = MakeGuid("47ED5256-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerRunt = MakeGuid("47ED5257-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerTv = MakeGuid("47ED5258-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviScopeTriggerWidth = MakeGuid("47ED5259-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IQuorvelTessarion = MakeGuid("C9288559-599F-495A-AAAD-7135AC061FBC");
inline constexpr IID IID_IQuorvelTessarionChannels =
    MakeGuid("E1404255-BFB8-44AF-96AF-F43C7C2A6B30");
inline constexpr IID IID_IQuorvelTessarionMeasurements =
    MakeGuid("E2A64BC0-0889-4D85-8006-730B96D8A63C");
inline constexpr IID IID_IQuorvelTessarionAcquisition =
    MakeGuid("25F8521D-2F4A-4953-B803-19B86C3A7182");
inline constexpr IID IID_IQuorvelTessarionConfigurableMeasurement =
    MakeGuid("3754D71E-AECF-4CAF-A357-2963D36F8B9C");
inline constexpr IID IID_IQuorvelTessarionCursors =
    MakeGuid("754E2F42-9B0C-455F-B05B-1FE7E7AB65CE");
inline constexpr IID IID_IQuorvelTessarionDigitalChannels =
    MakeGuid("CF2F9970-A4FF-4121-AD50-EF45BBA04155");
inline constexpr IID IID_IQuorvelTessarionDisplay =
    MakeGuid("E7FF4C01-2E3C-492A-97E1-E2CDE5AB746E");
inline constexpr IID IID_IQuorvelTessarionExternal =
    MakeGuid("8F506547-4C80-42EF-881C-AC8665DC1BAD");
inline constexpr IID IID_IQuorvelTessarionMultiWaveformMeasurement =
    MakeGuid("36DF8C18-37F7-491D-B367-D0F7BF553DEE");
inline constexpr IID IID_IQuorvelTessarionReferenceLevel =
    MakeGuid("21E35675-B4DE-49EC-8481-94A501915595");
inline constexpr IID IID_IQuorvelTessarionSetupMemory =
    MakeGuid("AEEC1DF4-3DE1-4DF4-A237-7E4C290A1854");
inline constexpr IID IID_IQuorvelTessarionStatus = MakeGuid("F860115E-7B2E-4B41-871A-E6D3B0B40E62");
inline constexpr IID IID_IQuorvelTessarionSystem = MakeGuid("C45C45FE-E17C-498C-964E-962F7F8354A9");
inline constexpr IID IID_IQuorvelTessarionTrigger =
    MakeGuid("1A98A977-A8FF-46EF-9034-9123D6552748");
inline constexpr IID IID_IQuorvelTessarionTriggerAcLine =
    MakeGuid("DA434BB8-ADC9-440A-A4FA-BC8A17BCD386");
inline constexpr IID IID_IQuorvelTessarionTriggerEdge =
    MakeGuid("8DEAAD02-A324-4234-AB8E-4D2C6E69A5CA");
inline constexpr IID IID_IQuorvelTessarionTriggerGlitch =
    MakeGuid("AE63382B-015C-4E92-83EC-633F5B54D7C8");
inline constexpr IID IID_IQuorvelTessarionTriggerPattern =
    MakeGuid("C9E2418D-A67E-4D0B-980A-CF58113F7F83");
inline constexpr IID IID_IQuorvelTessarionTriggerRunt =
    MakeGuid("76FB9DF8-D708-4C3A-8490-14480BD6FB8D");
inline constexpr IID IID_IQuorvelTessarionTriggerState =
    MakeGuid("C103AEB7-759D-4C77-9B4B-BBB6FB82E9F8");
inline constexpr IID IID_IQuorvelTessarionTriggerTv =
    MakeGuid("5ACB859E-27C9-4972-9770-7A81F21066C6");
inline constexpr IID IID_IQuorvelTessarionTriggerWidth =
    MakeGuid("0CABAC97-74AF-4519-891E-AC2DAD5BA093");

} // namespace qv
