// Enumerations of the driver's type library and of the IviScope class, with the values clients
// see: public, beside the interfaces whose methods take them. Unscoped with a fixed 32-bit
// underlying type, as type-library enumerations are, so that any value a client passes is
// representable.
#pragma once

#include <cstdint>

// ---- Instrument-specific enumerations ----

enum QuorvelTessarionInterpolationEnum : int32_t {
    // Numbering starts at 1, so zero is not a member. Each value equals its counterpart in
    // IviScopeInterpolationEnum below.
    QuorvelTessarionInterpolationNone = 1,
    QuorvelTessarionInterpolationSineX = 2,
    QuorvelTessarionInterpolationLinear = 3,
};

enum QuorvelTessarionSampleModeEnum : int32_t {
    // These values equal those of IviScopeSampleModeEnum: real time is 0 and equivalent time is 1.
    QuorvelTessarionSampleModeRealTime = 0,
    QuorvelTessarionSampleModeEquivalentTime = 1,
};

enum QuorvelTessarionAcquisitionTypeEnum : int32_t {
    // The values match IviScopeAcquisitionTypeEnum except that 3 is missing. IviScope's Envelope =
    // 3 has no counterpart here, so a value of 3 is not a member of this enumeration.
    QuorvelTessarionAcquisitionTypeNormal = 0,
    QuorvelTessarionAcquisitionTypePeakDetect = 1,
    QuorvelTessarionAcquisitionTypeHiRes = 2,
    // Average stays at 4, IviScope's number, rather than closing the gap at 3.
    QuorvelTessarionAcquisitionTypeAverage = 4,
};

enum QuorvelTessarionAcquisitionStatusEnum : int32_t {
    // The names differ from IviScopeAcquisitionStatusEnum, but the numbers are the same: -1, 0 and
    // 1.
    QuorvelTessarionAcqStatusUnknown = -1,
    QuorvelTessarionAcqInProgress = 0,
    QuorvelTessarionAcqComplete = 1,
};

enum QuorvelTessarionVerticalCouplingEnum : int32_t {
    // These values are the same as in IviScopeVerticalCouplingEnum, including Gnd = 2.
    QuorvelTessarionVerticalCouplingAC = 0,
    QuorvelTessarionVerticalCouplingDC = 1,
    QuorvelTessarionVerticalCouplingGnd = 2,
};

enum QuorvelTessarionChannelUnitsEnum : int32_t {
    QuorvelTessarionVolts = 0,
    QuorvelTessarionAmps = 1,
    // Watts and Unknown jump to 1000 and 1001, leaving 2 through 999 unassigned. The same four
    // numbers recur in QuorvelTessarionExternalUnitsEnum.
    QuorvelTessarionWatts = 1000,
    QuorvelTessarionUnknown = 1001,
};

enum QuorvelTessarionChannelProtectionEnum : int32_t {
    // There are two states: 0 means not tripped and 1 means tripped.
    QuorvelTessarionChannelProtectionOK = 0,
    QuorvelTessarionChannelProtectionTripped = 1,
};

enum QuorvelTessarionExternalUnitsEnum : int32_t {
    // The numbers are identical to those of QuorvelTessarionChannelUnitsEnum, but this is a
    // separate type, so a value of one needs a cast to be passed as the other.
    QuorvelTessarionUnitsVolts = 0,
    QuorvelTessarionUnitsAmps = 1,
    QuorvelTessarionUnitsWatts = 1000,
    QuorvelTessarionUnitsUnknown = 1001,
};

enum QuorvelTessarionMeasurementSlopeEnum : int32_t {
    // Positive is 0 here, the reverse of QuorvelTessarionTriggerSlopeEnum, where Negative is 0.
    // Copying a raw number between the two slope enumerations swaps the slope.
    QuorvelTessarionMeasurementSlopePositive = 0,
    QuorvelTessarionMeasurementSlopeNegative = 1,
};

enum QuorvelTessarionMeasurementReferenceModeEnum : int32_t {
    // Percent is 0 and absolute is 1.
    QuorvelTessarionMeasurementReferencePercent = 0,
    QuorvelTessarionMeasurementReferenceAbsolute = 1,
};

// A time limit in milliseconds; the two named values are the special ones.
enum QuorvelTessarionTimeOutEnum : int32_t {
    // Because the underlying type is int32_t, the longest finite limit is 2147483647 ms, about
    // 24.8 days. Negative values other than -1 have no name.
    QuorvelTessarionTimeOutInfinite = -1,
    QuorvelTessarionTimeOutImmediate = 0,
};

enum QuorvelTessarionMeasurementEnum : int32_t {
    // Values 0 through 19 equal those of IviScopeMeasurementEnum, one for one.
    QuorvelTessarionMeasurementRiseTime = 0,
    QuorvelTessarionMeasurementFallTime = 1,
    QuorvelTessarionMeasurementFrequency = 2,
    QuorvelTessarionMeasurementPeriod = 3,
    QuorvelTessarionMeasurementVoltageRMS = 4,
    QuorvelTessarionMeasurementVoltagePeakToPeak = 5,
    QuorvelTessarionMeasurementVoltageMax = 6,
    QuorvelTessarionMeasurementVoltageMin = 7,
    QuorvelTessarionMeasurementVoltageHigh = 8,
    QuorvelTessarionMeasurementVoltageLow = 9,
    QuorvelTessarionMeasurementVoltageAverage = 10,
    QuorvelTessarionMeasurementWidthNeg = 11,
    QuorvelTessarionMeasurementWidthPos = 12,
    QuorvelTessarionMeasurementDutyCycleNeg = 13,
    QuorvelTessarionMeasurementDutyCyclePos = 14,
    QuorvelTessarionMeasurementAmplitude = 15,
    QuorvelTessarionMeasurementVoltageCycleRMS = 16,
    QuorvelTessarionMeasurementVoltageCycleAverage = 17,
    // The name is spelled OverShoot here and Overshoot in the IviScope enumeration, with the same
    // value 18.
    QuorvelTessarionMeasurementOverShoot = 18,
    QuorvelTessarionMeasurementPreshoot = 19,
    // From 1001 to 1007 the measurements are specific to this instrument and have no
    // IviScopeMeasurementEnum counterpart. Values 20 through 1000 are unassigned.
    QuorvelTessarionMeasurementTimeAtMax = 1001,
    QuorvelTessarionMeasurementTimeAtMin = 1002,
    QuorvelTessarionMeasurementDelay = 1003,
    QuorvelTessarionMeasurementPhase = 1004,
    QuorvelTessarionMeasurementValueAtTime = 1005,
    QuorvelTessarionMeasurementTimeAtValue = 1006,
    QuorvelTessarionMeasurementTimeOfEdge = 1007,
};

enum QuorvelTessarionTriggerTypeEnum : int32_t {
    // Types 1 through 7 match IviScopeTriggerTypeEnum.
    QuorvelTessarionTriggerEdge = 1,
    QuorvelTessarionTriggerWidth = 2,
    QuorvelTessarionTriggerRunt = 3,
    QuorvelTessarionTriggerGlitch = 4,
    QuorvelTessarionTriggerTV = 5,
    QuorvelTessarionTriggerImmediate = 6,
    QuorvelTessarionTriggerACLine = 7,
    // Pattern and State begin at 1000 and exist only in this enumeration.
    QuorvelTessarionTriggerPattern = 1000,
    QuorvelTessarionTriggerState = 1001,
};

enum QuorvelTessarionTriggerSlopeEnum : int32_t {
    // Negative is 0 and Positive is 1, the opposite order to the measurement slope above.
    QuorvelTessarionTriggerSlopeNegative = 0,
    QuorvelTessarionTriggerSlopePositive = 1,
};

enum QuorvelTessarionACLineSlopeEnum : int32_t {
    // These match IviScopeACLineSlopeEnum, with Either = 3.
    QuorvelTessarionACLinePositive = 1,
    QuorvelTessarionACLineNegative = 2,
    QuorvelTessarionACLineEither = 3,
};

enum QuorvelTessarionGlitchConditionEnum : int32_t {
    // Numbering starts at 1, as in IviScopeGlitchConditionEnum.
    QuorvelTessarionGlitchLessThan = 1,
    QuorvelTessarionGlitchGreaterThan = 2,
};

enum QuorvelTessarionGlitchPolarityEnum : int32_t {
    // Only two polarities are present. IviScopeGlitchPolarityEnum also has Either = 3, which is
    // not a member here.
    QuorvelTessarionGlitchPositive = 1,
    QuorvelTessarionGlitchNegative = 2,
};

enum QuorvelTessarionRuntPolarityEnum : int32_t {
    // Unlike glitch polarity, runt polarity keeps Either = 3.
    QuorvelTessarionRuntPositive = 1,
    QuorvelTessarionRuntNegative = 2,
    QuorvelTessarionRuntEither = 3,
};

enum QuorvelTessarionWidthConditionEnum : int32_t {
    // Within is the only member. IviScope's Outside = 2 has no counterpart here.
    QuorvelTessarionWidthConditionWithin = 1,
};

enum QuorvelTessarionWidthPolarityEnum : int32_t {
    // Either = 3, present in IviScopeWidthPolarityEnum, is absent here.
    QuorvelTessarionWidthPositive = 1,
    QuorvelTessarionWidthNegative = 2,
};

enum QuorvelTessarionTVSignalFormatEnum : int32_t {
    // NTSC and PAL keep IviScope's values. SECAM = 3 is not a member.
    QuorvelTessarionTVSignalFormatNTSC = 1,
    QuorvelTessarionTVSignalFormatPAL = 2,
};

enum QuorvelTessarionTVTriggerEventEnum : int32_t {
    // LineNumber keeps IviScope's value 5, so 1 through 4, IviScope's field and any-line events,
    // are not members.
    QuorvelTessarionTVTriggerEventLineNumber = 5,
};

enum QuorvelTessarionTVTriggerPolarityEnum : int32_t {
    // These values are the same as in IviScopeTVTriggerPolarityEnum.
    QuorvelTessarionTVTriggerPositive = 1,
    QuorvelTessarionTVTriggerNegative = 2,
};

enum QuorvelTessarionPatternMatchingModeEnum : int32_t {
    // Enter is 0 and exit is 1.
    QuorvelTessarionPatternEnter = 0,
    QuorvelTessarionPatternExit = 1,
};

enum QuorvelTessarionTriggerCouplingEnum : int32_t {
    // The value 2 is skipped here, exactly as in IviScopeTriggerCouplingEnum, so HFReject is 3.
    QuorvelTessarionTriggerCouplingAC = 0,
    QuorvelTessarionTriggerCouplingDC = 1,
    QuorvelTessarionTriggerCouplingHFReject = 3,
    QuorvelTessarionTriggerCouplingLFReject = 4,
    QuorvelTessarionTriggerCouplingNoiseReject = 5,
};

enum QuorvelTessarionTriggerModifierEnum : int32_t {
    // Numbering starts at 1, matching IviScopeTriggerModifierEnum.
    QuorvelTessarionTriggerModifierNone = 1,
    QuorvelTessarionTriggerModifierAuto = 2,
    QuorvelTessarionTriggerModifierAutoLevel = 3,
};

// Bits of a service-request reason; a reason is a sum of them.
enum QuorvelTessarionSRQReasonEnum : int32_t {
    // Each member is a distinct power of two. Test one with a bitwise AND, for example (reason &
    // 64) for a command error. A reason of 65 means MAV (1) plus CommandError (64). All members
    // together sum to 1043967, which is well inside int32_t.
    QuorvelTessarionSRQReasonStbMAV = 1,
    QuorvelTessarionSRQReasonStbMSG = 2,
    QuorvelTessarionSRQReasonEsrOPC = 4,
    QuorvelTessarionSRQReasonEsrQueryError = 8,
    QuorvelTessarionSRQReasonEsrDeviceError = 16,
    QuorvelTessarionSRQReasonEsrExecutionError = 32,
    QuorvelTessarionSRQReasonEsrCommandError = 64,
    QuorvelTessarionSRQReasonEsrUserRequest = 128,
    QuorvelTessarionSRQReasonEsrPowerOn = 256,
    // The bits for 512 and 4096 have no name.
    QuorvelTessarionSRQReasonStbUSR = 1024,
    QuorvelTessarionSRQReasonStbTRG = 2048,
    QuorvelTessarionSRQReasonOperRunning = 8192,
    QuorvelTessarionSRQReasonOperWaitTrig = 16384,
    // Bits 32768 through 262144 name channels 1 through 4 in order, and 524288 names the external
    // input.
    QuorvelTessarionSRQReasonOverloadChan1 = 32768,
    QuorvelTessarionSRQReasonOverloadChan2 = 65536,
    QuorvelTessarionSRQReasonOverloadChan3 = 131072,
    QuorvelTessarionSRQReasonOverloadChan4 = 262144,
    QuorvelTessarionSRQReasonOverloadExternal = 524288,
};

enum QuorvelTessarionStatusRegisterEnum : int32_t {
    // The six registers are numbered 0 through 5 with no gaps.
    QuorvelTessarionStatusRegisterStatusByte = 0,
    QuorvelTessarionStatusRegisterStandardEvent = 1,
    QuorvelTessarionStatusRegisterOperation = 2,
    QuorvelTessarionStatusRegisterOverloadEvent = 3,
    QuorvelTessarionStatusRegisterTriggerEvent = 4,
    QuorvelTessarionStatusRegisterArmEvent = 5,
};

enum QuorvelTessarionStatusSubRegisterEnum : int32_t {
    // Condition, event and enable are numbered 0 through 2.
    QuorvelTessarionStatusSubRegisterCondition = 0,
    QuorvelTessarionStatusSubRegisterEvent = 1,
    QuorvelTessarionStatusSubRegisterEnable = 2,
};

// ---- IviScope class enumerations ----

enum IviScopeInterpolationEnum : int32_t {
    // Where an instrument-specific enumeration above has the same member, the IviScope enumeration
    // uses the same number.
    IviScopeInterpolationNone = 1,
    IviScopeInterpolationSineX = 2,
    IviScopeInterpolationLinear = 3,
};

enum IviScopeSampleModeEnum : int32_t {
    IviScopeSampleModeRealTime = 0,
    IviScopeSampleModeEquivalentTime = 1,
};

enum IviScopeAcquisitionTypeEnum : int32_t {
    IviScopeAcquisitionTypeNormal = 0,
    IviScopeAcquisitionTypePeakDetect = 1,
    IviScopeAcquisitionTypeHighResolution = 2,
    // Envelope = 3 is the value that QuorvelTessarionAcquisitionTypeEnum lacks.
    IviScopeAcquisitionTypeEnvelope = 3,
    IviScopeAcquisitionTypeAverage = 4,
};

enum IviScopeAcquisitionStatusEnum : int32_t {
    // These are numerically equal to QuorvelTessarionAcquisitionStatusEnum.
    IviScopeAcquisitionStatusResultUnknown = -1,
    IviScopeAcquisitionStatusInProgress = 0,
    IviScopeAcquisitionStatusComplete = 1,
};

enum IviScopeVerticalCouplingEnum : int32_t {
    IviScopeVerticalCouplingAC = 0,
    IviScopeVerticalCouplingDC = 1,
    IviScopeVerticalCouplingGnd = 2,
};

enum IviScopeMeasurementEnum : int32_t {
    IviScopeMeasurementRiseTime = 0,
    IviScopeMeasurementFallTime = 1,
    IviScopeMeasurementFrequency = 2,
    IviScopeMeasurementPeriod = 3,
    IviScopeMeasurementVoltageRMS = 4,
    IviScopeMeasurementVoltagePeakToPeak = 5,
    IviScopeMeasurementVoltageMax = 6,
    IviScopeMeasurementVoltageMin = 7,
    IviScopeMeasurementVoltageHigh = 8,
    IviScopeMeasurementVoltageLow = 9,
    IviScopeMeasurementVoltageAverage = 10,
    IviScopeMeasurementWidthNeg = 11,
    IviScopeMeasurementWidthPos = 12,
    IviScopeMeasurementDutyCycleNeg = 13,
    IviScopeMeasurementDutyCyclePos = 14,
    IviScopeMeasurementAmplitude = 15,
    IviScopeMeasurementVoltageCycleRMS = 16,
    IviScopeMeasurementVoltageCycleAverage = 17,
    // This has the same value, 18, as QuorvelTessarionMeasurementOverShoot.
    IviScopeMeasurementOvershoot = 18,
    IviScopeMeasurementPreshoot = 19,
};

enum IviScopeTriggerTypeEnum : int32_t {
    // This enumeration stops at 7; 1000 and 1001 occur only in the instrument's trigger types.
    IviScopeTriggerTypeEdge = 1,
    IviScopeTriggerTypeWidth = 2,
    IviScopeTriggerTypeRunt = 3,
    IviScopeTriggerTypeGlitch = 4,
    IviScopeTriggerTypeTV = 5,
    IviScopeTriggerTypeImmediate = 6,
    IviScopeTriggerTypeACLine = 7,
};

enum IviScopeTriggerCouplingEnum : int32_t {
    IviScopeTriggerCouplingAC = 0,
    IviScopeTriggerCouplingDC = 1,
    // The value 2 is skipped here too.
    IviScopeTriggerCouplingHFReject = 3,
    IviScopeTriggerCouplingLFReject = 4,
    IviScopeTriggerCouplingNoiseReject = 5,
};

enum IviScopeTriggerModifierEnum : int32_t {
    IviScopeTriggerModifierNone = 1,
    IviScopeTriggerModifierAuto = 2,
    IviScopeTriggerModifierAutoLevel = 3,
};

enum IviScopeTriggerSlopeEnum : int32_t {
    // Negative is 0, matching QuorvelTessarionTriggerSlopeEnum.
    IviScopeTriggerSlopeNegative = 0,
    IviScopeTriggerSlopePositive = 1,
};

enum IviScopeACLineSlopeEnum : int32_t {
    IviScopeACLineSlopePositive = 1,
    IviScopeACLineSlopeNegative = 2,
    IviScopeACLineSlopeEither = 3,
};

enum IviScopeGlitchConditionEnum : int32_t {
    IviScopeGlitchConditionLessThan = 1,
    IviScopeGlitchConditionGreaterThan = 2,
};

enum IviScopeGlitchPolarityEnum : int32_t {
    IviScopeGlitchPolarityPositive = 1,
    IviScopeGlitchPolarityNegative = 2,
    // Either = 3 has no counterpart in QuorvelTessarionGlitchPolarityEnum.
    IviScopeGlitchPolarityEither = 3,
};

enum IviScopeRuntPolarityEnum : int32_t {
    IviScopeRuntPolarityPositive = 1,
    IviScopeRuntPolarityNegative = 2,
    IviScopeRuntPolarityEither = 3,
};

enum IviScopeTVSignalFormatEnum : int32_t {
    IviScopeTVSignalFormatNTSC = 1,
    IviScopeTVSignalFormatPAL = 2,
    // SECAM = 3 is not a member of QuorvelTessarionTVSignalFormatEnum.
    IviScopeTVSignalFormatSECAM = 3,
};

enum IviScopeTVTriggerEventEnum : int32_t {
    // Only LineNumber = 5 exists in the instrument enumeration.
    IviScopeTVTriggerEventField1 = 1,
    IviScopeTVTriggerEventField2 = 2,
    IviScopeTVTriggerEventAnyField = 3,
    IviScopeTVTriggerEventAnyLine = 4,
    IviScopeTVTriggerEventLineNumber = 5,
};

enum IviScopeTVTriggerPolarityEnum : int32_t {
    IviScopeTVTriggerPolarityPositive = 1,
    IviScopeTVTriggerPolarityNegative = 2,
};

enum IviScopeWidthConditionEnum : int32_t {
    IviScopeWidthConditionWithin = 1,
    // Outside = 2 is missing from QuorvelTessarionWidthConditionEnum.
    IviScopeWidthConditionOutside = 2,
};

enum IviScopeWidthPolarityEnum : int32_t {
    IviScopeWidthPolarityPositive = 1,
    IviScopeWidthPolarityNegative = 2,
    // Either = 3 is missing from QuorvelTessarionWidthPolarityEnum.
    IviScopeWidthPolarityEither = 3,
};
