// Identifiers of the interfaces the driver object serves: the IVI inherent and IviScope class
// interfaces carry the IVI Foundation's published identifiers, the instrument-specific ones the
// driver's own. They are the driver's public identity: never change them once released.
#pragma once

#include "platform/wintypes.h"

namespace qv {

// Each identifier is an inline constexpr variable, so every file that includes this header shares
// one definition that can be used in constant expressions; MakeGuid must turn the text form into
// the GUID value while compiling, because a constexpr variable needs a constant initializer.
inline constexpr IID IID_IIviDriver = MakeGuid("47ED5184-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviComponentIdentity = MakeGuid("47ED5185-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverIdentity = MakeGuid("47ED5186-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverOperation = MakeGuid("47ED5188-A398-11D4-BA58-000064657374");
inline constexpr IID IID_IIviDriverUtility = MakeGuid("47ED5189-A398-11D4-BA58-000064657374");
// The class-compliant IviScope interfaces begin here. In src/scope/Acquisition.cpp the
// IIviScopeAcquisition members forward to IQuorvelTessarionAcquisition on the same object, so one
// driver object serves both a class interface and its instrument-specific counterpart.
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
// From here on the identifiers belong to the instrument-specific interfaces. Several have a
// class-compliant counterpart above (channels, measurements, acquisition, reference level, the
// trigger and its kinds), while others such as cursors, display, setup memory and the pattern and
// state triggers appear only in this group.
inline constexpr IID IID_IQuorvelTessarion = MakeGuid("519EDBE5-0DC4-4FC7-B9B4-59D4BF38CA9F");
inline constexpr IID IID_IQuorvelTessarionChannels =
    MakeGuid("39B5EE90-4074-4ABE-8F45-151C6B6D073D");
inline constexpr IID IID_IQuorvelTessarionMeasurements =
    MakeGuid("950C3C8D-5088-40F5-AFFE-6510903F4C88");
inline constexpr IID IID_IQuorvelTessarionAcquisition =
    MakeGuid("A202C0D5-F4B0-4B3C-9F86-8754F48AAB59");
inline constexpr IID IID_IQuorvelTessarionConfigurableMeasurement =
    MakeGuid("89A9B146-3A73-4FEF-8C78-944FF7A45446");
inline constexpr IID IID_IQuorvelTessarionCursors =
    MakeGuid("A923CEF0-FC49-4C22-8935-607FD426512A");
inline constexpr IID IID_IQuorvelTessarionDigitalChannels =
    MakeGuid("08D20B21-7894-48C1-8C7F-8B0FC26005AE");
inline constexpr IID IID_IQuorvelTessarionDisplay =
    MakeGuid("87D7B370-C775-4954-B539-855604385653");
inline constexpr IID IID_IQuorvelTessarionExternal =
    MakeGuid("11171F4D-0F56-4921-A570-BDE6FDFA482C");
inline constexpr IID IID_IQuorvelTessarionMultiWaveformMeasurement =
    MakeGuid("1F41712C-772B-458B-AFB7-DF9F0A64A77B");
inline constexpr IID IID_IQuorvelTessarionReferenceLevel =
    MakeGuid("2FE885DF-54FA-449B-B8B4-15477B2792BD");
inline constexpr IID IID_IQuorvelTessarionSetupMemory =
    MakeGuid("E0B264B6-47D0-420A-A0AD-06FC9659A26C");
inline constexpr IID IID_IQuorvelTessarionStatus = MakeGuid("58ACB188-9969-4DD6-A583-EE64118926E9");
inline constexpr IID IID_IQuorvelTessarionSystem = MakeGuid("F8E7FA5F-63D2-470C-82EC-2B9F311E28E3");
inline constexpr IID IID_IQuorvelTessarionTrigger =
    MakeGuid("7438B4BD-D9CF-4959-A284-C659E0D9214C");
inline constexpr IID IID_IQuorvelTessarionTriggerAcLine =
    MakeGuid("97327C46-E483-46D3-8E64-8A139069157A");
inline constexpr IID IID_IQuorvelTessarionTriggerEdge =
    MakeGuid("2232A0AE-4B56-4478-8B57-254478BD3525");
inline constexpr IID IID_IQuorvelTessarionTriggerGlitch =
    MakeGuid("A0105220-74A7-4763-8111-867C7D64A31B");
inline constexpr IID IID_IQuorvelTessarionTriggerPattern =
    MakeGuid("EAC5A760-B60B-45A9-9CB7-4C663BFEBFCD");
inline constexpr IID IID_IQuorvelTessarionTriggerRunt =
    MakeGuid("BD4CA8C0-2539-41E6-8207-6A1892263218");
inline constexpr IID IID_IQuorvelTessarionTriggerState =
    MakeGuid("2E488185-B237-4F21-92D2-B2DAABDD05D1");
inline constexpr IID IID_IQuorvelTessarionTriggerTv =
    MakeGuid("28B6644E-E65B-4EAB-B269-39879DC0E7E2");
// A new interface the object serves needs its own row here with a value used by no other row, so
// that a query for one identifier picks out exactly one interface.
inline constexpr IID IID_IQuorvelTessarionTriggerWidth =
    MakeGuid("C27B620F-7A82-4EF0-AFB7-00DBF417D946");

} // namespace qv
