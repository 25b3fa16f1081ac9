/* The IVI-C interface of the QuorvelTessarion oscilloscope driver: the IVI-C types, the status
   codes, the attribute IDs and values, and every function the library exports. Plain C (C99)
   and C++. Build with `pkg-config --cflags --libs qvtessarion`, or link the CMake target
   QvTessarion::qvtessarion; no registration is needed.

       #include "QvTessarion.h"

       ViSession vi;
       ViStatus status = QvTessarion_InitWithOptions("TCPIP0::192.0.2.10::5025::SOCKET", VI_TRUE,
                                                     VI_FALSE, "", &vi);

   Every function returns a ViStatus: 0 for success, a positive warning (or, from a function that
   copies a string, the buffer size the whole string needs), a negative error. The error's
   description is kept with the session (session 0: the calling thread) for
   QvTessarion_GetError. Strings are UTF-8. A string goes into a buffer under the IVI-C rule:
   the whole string with its terminator when it fits, else what fits of it (whole characters),
   and the size the whole needs is returned; a size of 0 or a null buffer asks for the size.

   Where the rest of the API goes: the attribute IDs and values are generated from the
   attribute rows (src/ivic/Attributes.def) into QvTessarionAttributes.h, included below; the
   prototypes of the attribute access functions and of the class-compliant and
   instrument-specific functions go in their sections at the end. The library exports exactly
   the QvTessarion_ functions declared here (and its five Dll* entry points). */
#ifndef QVTESSARION_IVIC_H
#define QVTESSARION_IVIC_H

#include "platform/visatype.h"

#include "QvTessarionAttributes.h"

/* To C++ every function is noexcept: it returns its status and lets no exception out. */
#if defined(__cplusplus)
#define QVTESSARION_NOEXCEPT noexcept
#else
#define QVTESSARION_NOEXCEPT
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- Status codes -------------------------------------------------------------------------- */

#define IVI_STATUS_CODE_BASE ((ViStatus)0x3FFA0000L)
#define IVI_WARN_BASE IVI_STATUS_CODE_BASE
#define IVI_ERROR_BASE ((ViStatus)0xBFFA0000L)
#define IVI_CLASS_WARN_BASE (IVI_WARN_BASE + 0x2000L)
#define IVI_CLASS_ERROR_BASE (IVI_ERROR_BASE + 0x2000L)
#define IVI_SPECIFIC_WARN_BASE (IVI_WARN_BASE + 0x4000L)
#define IVI_SPECIFIC_ERROR_BASE (IVI_ERROR_BASE + 0x4000L)

/* Any failure of the driver that has no status of its own. */
#define QVTESSARION_ERROR_GENERIC ((ViStatus)0x80000000L)

#define IVI_ERROR_CANNOT_RECOVER (IVI_ERROR_BASE + 0x00L)
#define IVI_ERROR_INSTRUMENT_STATUS (IVI_ERROR_BASE + 0x01L)
#define IVI_ERROR_CANNOT_OPEN_FILE (IVI_ERROR_BASE + 0x02L)
#define IVI_ERROR_READING_FILE (IVI_ERROR_BASE + 0x03L)
#define IVI_ERROR_WRITING_FILE (IVI_ERROR_BASE + 0x04L)
#define IVI_ERROR_INVALID_PATHNAME (IVI_ERROR_BASE + 0x0BL)
#define IVI_ERROR_INVALID_ATTRIBUTE (IVI_ERROR_BASE + 0x0CL)
#define IVI_ERROR_ATTR_NOT_WRITABLE (IVI_ERROR_BASE + 0x0DL)
#define IVI_ERROR_ATTR_NOT_READABLE (IVI_ERROR_BASE + 0x0EL)
#define IVI_ERROR_INVALID_VALUE (IVI_ERROR_BASE + 0x10L)
#define IVI_ERROR_FUNCTION_NOT_SUPPORTED (IVI_ERROR_BASE + 0x11L)
#define IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED (IVI_ERROR_BASE + 0x12L)
#define IVI_ERROR_VALUE_NOT_SUPPORTED (IVI_ERROR_BASE + 0x13L)
#define IVI_ERROR_TYPES_DO_NOT_MATCH (IVI_ERROR_BASE + 0x15L)
#define IVI_ERROR_NOT_INITIALIZED (IVI_ERROR_BASE + 0x1DL)
#define IVI_ERROR_UNKNOWN_CHANNEL_NAME (IVI_ERROR_BASE + 0x20L)
#define IVI_ERROR_TOO_MANY_OPEN_FILES (IVI_ERROR_BASE + 0x23L)
#define IVI_ERROR_CHANNEL_NAME_REQUIRED (IVI_ERROR_BASE + 0x44L)
#define IVI_ERROR_MISSING_OPTION_NAME (IVI_ERROR_BASE + 0x49L)
#define IVI_ERROR_MISSING_OPTION_VALUE (IVI_ERROR_BASE + 0x4AL)
#define IVI_ERROR_BAD_OPTION_NAME (IVI_ERROR_BASE + 0x4BL)
#define IVI_ERROR_BAD_OPTION_VALUE (IVI_ERROR_BASE + 0x4CL)
/* IVI_ERROR_OUT_OF_MEMORY (IVI_ERROR_BASE + 0x56) comes with the types. */
#define IVI_ERROR_OPERATION_PENDING (IVI_ERROR_BASE + 0x57L)
#define IVI_ERROR_NULL_POINTER (IVI_ERROR_BASE + 0x58L)
#define IVI_ERROR_UNEXPECTED_RESPONSE (IVI_ERROR_BASE + 0x59L)
#define IVI_ERROR_FILE_NOT_FOUND (IVI_ERROR_BASE + 0x5BL)
#define IVI_ERROR_INVALID_FILE_FORMAT (IVI_ERROR_BASE + 0x5CL)
#define IVI_ERROR_STATUS_NOT_AVAILABLE (IVI_ERROR_BASE + 0x5DL)
#define IVI_ERROR_ID_QUERY_FAILED (IVI_ERROR_BASE + 0x5EL)
#define IVI_ERROR_RESET_FAILED (IVI_ERROR_BASE + 0x5FL)
#define IVI_ERROR_RESOURCE_UNKNOWN (IVI_ERROR_BASE + 0x60L)
#define IVI_ERROR_ALREADY_INITIALIZED (IVI_ERROR_BASE + 0x61L)
#define IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE (IVI_ERROR_BASE + 0x62L)
#define IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR (IVI_ERROR_BASE + 0x63L)
#define IVI_ERROR_INVALID_RANGE_IN_SELECTOR (IVI_ERROR_BASE + 0x64L)
#define IVI_ERROR_UNKNOWN_NAME_IN_SELECTOR (IVI_ERROR_BASE + 0x65L)
#define IVI_ERROR_BADLY_FORMED_SELECTOR (IVI_ERROR_BASE + 0x66L)
#define IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER (IVI_ERROR_BASE + 0x67L)

#define IVI_WARN_NSUP_ID_QUERY (IVI_WARN_BASE + 0x65L)
#define IVI_WARN_NSUP_RESET (IVI_WARN_BASE + 0x66L)
#define IVI_WARN_NSUP_SELF_TEST (IVI_WARN_BASE + 0x67L)
#define IVI_WARN_NSUP_ERROR_QUERY (IVI_WARN_BASE + 0x68L)
#define IVI_WARN_NSUP_REV_QUERY (IVI_WARN_BASE + 0x69L)

#define IVISCOPE_ERROR_CHANNEL_NOT_ENABLED (IVI_CLASS_ERROR_BASE + 0x01L)
#define IVISCOPE_ERROR_UNABLE_TO_PERFORM_MEASUREMENT (IVI_CLASS_ERROR_BASE + 0x02L)
#define IVISCOPE_ERROR_MAX_TIME_EXCEEDED (IVI_CLASS_ERROR_BASE + 0x03L)
#define IVISCOPE_ERROR_INVALID_ACQ_TYPE (IVI_CLASS_ERROR_BASE + 0x04L)
#define IVISCOPE_WARN_INVALID_WFM_ELEMENT (IVI_CLASS_WARN_BASE + 0x01L)

#define QVTESSARION_ERROR_FEATURE_NOT_SUPPORTED (IVI_SPECIFIC_ERROR_BASE + 0x001L)
#define QVTESSARION_ERROR_MEASUREMENT_CONFIGURATION (IVI_SPECIFIC_ERROR_BASE + 0x002L)
#define QVTESSARION_ERROR_INVALID_WAVEFORM_ELEMENT (IVI_SPECIFIC_ERROR_BASE + 0x003L)
/* A read or wait that ran out of time. */
#define QVTESSARION_ERROR_MAX_TIME_EXCEEDED (IVI_SPECIFIC_ERROR_BASE + 0x004L)
#define QVTESSARION_ERROR_PERSONALITY_NOT_ACTIVE (IVI_SPECIFIC_ERROR_BASE + 0x211L)
#define QVTESSARION_ERROR_PERSONALITY_NOT_INSTALLED (IVI_SPECIFIC_ERROR_BASE + 0x212L)
#define QVTESSARION_ERROR_PERSONALITY_NOT_LICENSED (IVI_SPECIFIC_ERROR_BASE + 0x213L)
#define QVTESSARION_ERROR_IO (IVI_SPECIFIC_ERROR_BASE + 0x214L)
#define QVTESSARION_ERROR_IO_TIMEOUT (IVI_SPECIFIC_ERROR_BASE + 0x215L)
#define QVTESSARION_ERROR_MODEL_NOT_SUPPORTED (IVI_SPECIFIC_ERROR_BASE + 0x216L)
#define QVTESSARION_ERROR_WRAPPED_DRIVER (IVI_SPECIFIC_ERROR_BASE + 0x218L)

/* ---- Session lifecycle and inherent functions ---------------------------------------------- */

/* Opens a session: QvTessarion_InitWithOptions with the option string "". */
ViStatus _VI_FUNC QvTessarion_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                   ViSession* Vi) QVTESSARION_NOEXCEPT;
/* Opens a session on the instrument ResourceName names (a VISA resource descriptor or a logical
   name), with the options "Simulate=true, DriverSetup=Model=QTK02004" and the like. *Vi is the
   session, or 0 when none was opened (its error is then the calling thread's: session 0). */
ViStatus _VI_FUNC QvTessarion_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery,
                                              ViBoolean Reset, ViConstString OptionString,
                                              ViSession* Vi) QVTESSARION_NOEXCEPT;
/* Closes the driver and ends the session, also when closing fails (its error then goes to the
   calling thread's, session 0). */
ViStatus _VI_FUNC QvTessarion_close(ViSession Vi) QVTESSARION_NOEXCEPT;

/* The driver's and the instrument's firmware revision, each into a buffer of 256 bytes. */
ViStatus _VI_FUNC QvTessarion_revision_query(ViSession Vi, ViChar DriverRev[],
                                             ViChar InstrRev[]) QVTESSARION_NOEXCEPT;
/* The short text of a status (with its %1 markers), into a buffer of 256 bytes; the empty
   string for a status without one. */
ViStatus _VI_FUNC QvTessarion_error_message(ViSession Vi, ViStatus ErrorCode,
                                            ViChar ErrorMessage[]) QVTESSARION_NOEXCEPT;
/* The error recorded on the session (session 0: the calling thread's) and its description. */
ViStatus _VI_FUNC QvTessarion_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize,
                                       ViChar Description[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ClearError(ViSession Vi) QVTESSARION_NOEXCEPT;
/* The session's lock, held across several calls; re-entrant for the thread that holds it.
   CallerHasLock (may be VI_NULL) tracks one caller's hold: see the registry's rules. */
ViStatus _VI_FUNC QvTessarion_LockSession(ViSession Vi,
                                          ViBoolean* CallerHasLock) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_UnlockSession(ViSession Vi,
                                            ViBoolean* CallerHasLock) QVTESSARION_NOEXCEPT;

ViStatus _VI_FUNC QvTessarion_InvalidateAllAttributes(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ClearInterchangeWarnings(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ResetInterchangeCheck(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetNextInterchangeWarning(
    ViSession Vi, ViInt32 BufferSize, ViChar InterchangeWarning[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize,
                                                    ViChar CoercionRecord[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_reset(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ResetWithDefaults(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_Disable(ViSession Vi) QVTESSARION_NOEXCEPT;
/* The instrument's next error, its message into a buffer of 256 bytes. */
ViStatus _VI_FUNC QvTessarion_error_query(ViSession Vi, ViInt32* ErrorCode,
                                          ViChar ErrorMessage[]) QVTESSARION_NOEXCEPT;
/* The instrument's self test, its message into a buffer of 256 bytes; a result beyond the
   range of ViInt16 reads as its nearest end. */
ViStatus _VI_FUNC QvTessarion_self_test(ViSession Vi, ViInt16* TestResult,
                                        ViChar TestMessage[]) QVTESSARION_NOEXCEPT;

/* ---- Attribute access ---------------------------------------------------------------------- */

/* Any attribute by its ID (QVTESSARION_ATTR_...) through the function of its type. The
   RepCapIdentifier of a channel attribute selects channels: "Channel1", a list
   "Channel1,Channel3", a range "Channel1-Channel3" (setters only: a getter reads one channel,
   the first it names) or a virtual name; attributes without channels ignore it. A setter
   writes the channels in order and stops at the first that fails. An ID the driver does not
   have, a function of another type than the attribute's, and a write of a read-only attribute
   are refused before anything is reached. ViInt64 and ViSession: no attribute has these
   types. */
ViStatus _VI_FUNC QvTessarion_GetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier,
                                                  ViAttr AttributeID,
                                                  ViInt32* AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetAttributeViInt64(ViSession Vi, ViConstString RepCapIdentifier,
                                                  ViAttr AttributeID,
                                                  ViInt64* AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier,
                                                   ViAttr AttributeID,
                                                   ViReal64* AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier,
                                                    ViAttr AttributeID,
                                                    ViBoolean* AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier,
                                                    ViAttr AttributeID,
                                                    ViSession* AttributeValue) QVTESSARION_NOEXCEPT;
/* The value into a buffer of BufferSize bytes under the string rule above. */
ViStatus _VI_FUNC QvTessarion_GetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier,
                                                   ViAttr AttributeID, ViInt32 BufferSize,
                                                   ViChar AttributeValue[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier,
                                                  ViAttr AttributeID,
                                                  ViInt32 AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViInt64(ViSession Vi, ViConstString RepCapIdentifier,
                                                  ViAttr AttributeID,
                                                  ViInt64 AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier,
                                                   ViAttr AttributeID,
                                                   ViReal64 AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier,
                                                    ViAttr AttributeID,
                                                    ViBoolean AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier,
                                                    ViAttr AttributeID,
                                                    ViSession AttributeValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier,
                                                   ViAttr AttributeID, ViConstString AttributeValue)
    QVTESSARION_NOEXCEPT;

/* ---- Class-compliant and instrument-specific functions ------------------------------------- */

/* The IviScope class functions. A function on channels takes a selector: "Channel1", a list
   ("Channel1,Channel3"), and for the Configure functions a range ("Channel1-Channel4"), which
   configures the channels in order and stops at the first that does not answer 0. A Read or
   Fetch function acts on the first channel named. A waveform goes into the caller's array of
   WaveformSize elements: the points that fit, ActualPoints the number written (the rest of a
   longer waveform is dropped, without a warning); a negative size is refused. Note the orders:
   the Read functions take WaveformSize before MaxTimeMilliseconds. */
/* MeasFunction of the IviScope measurement functions. */
#define QVTESSARION_VAL_RISE_TIME 0
#define QVTESSARION_VAL_FALL_TIME 1
#define QVTESSARION_VAL_FREQUENCY 2
#define QVTESSARION_VAL_PERIOD 3
#define QVTESSARION_VAL_VOLTAGE_RMS 4
#define QVTESSARION_VAL_VOLTAGE_PEAK_TO_PEAK 5
#define QVTESSARION_VAL_VOLTAGE_MAX 6
#define QVTESSARION_VAL_VOLTAGE_MIN 7
#define QVTESSARION_VAL_VOLTAGE_HIGH 8
#define QVTESSARION_VAL_VOLTAGE_LOW 9
#define QVTESSARION_VAL_VOLTAGE_AVERAGE 10
#define QVTESSARION_VAL_WIDTH_NEG 11
#define QVTESSARION_VAL_WIDTH_POS 12
#define QVTESSARION_VAL_DUTY_CYCLE_NEG 13
#define QVTESSARION_VAL_DUTY_CYCLE_POS 14
#define QVTESSARION_VAL_AMPLITUDE 15
#define QVTESSARION_VAL_VOLTAGE_CYCLE_RMS 16
#define QVTESSARION_VAL_VOLTAGE_CYCLE_AVERAGE 17
#define QVTESSARION_VAL_OVERSHOOT 18
#define QVTESSARION_VAL_PRESHOOT 19
/* Status of QvTessarion_AcquisitionStatus. */
#define QVTESSARION_VAL_ACQ_STATUS_RESULT_UNKNOWN (-1)
#define QVTESSARION_VAL_ACQ_IN_PROGRESS 0
#define QVTESSARION_VAL_ACQ_COMPLETE 1

ViStatus _VI_FUNC QvTessarion_ActualRecordLength(ViSession Vi,
                                                 ViInt32* ActualRecordLength) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SampleRate(ViSession Vi, ViReal64* SampleRate) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_AutoProbeSenseValue(
    ViSession Vi, ViConstString Channel, ViReal64* AutoProbeSenseValue) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureAcquisitionType(ViSession Vi, ViInt32 AcquisitionType)
    QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureInterpolation(ViSession Vi,
                                                     ViInt32 Interpolation) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureInitiateContinuous(
    ViSession Vi, ViBoolean ContinuousAcquisition) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureNumAverages(ViSession Vi,
                                                   ViInt32 NumberOfAverages) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureNumEnvelopes(ViSession Vi,
                                                    ViInt32 NumberOfEnvelopes) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureTriggerCoupling(ViSession Vi,
                                                       ViInt32 Coupling) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureTVTriggerLineNumber(ViSession Vi,
                                                           ViInt32 LineNumber) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureAcLineTriggerSlope(ViSession Vi,
                                                          ViInt32 Slope) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureTriggerModifier(ViSession Vi,
                                                       ViInt32 Modifier) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_IsInvalidWfmElement(ViSession Vi, ViReal64 Element,
                                                  ViBoolean* IsInvalid) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_AutoSetup(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC
QvTessarion_ConfigureAcquisitionRecord(ViSession Vi, ViReal64 TimePerRecord, ViInt32 MinNumPts,
                                       ViReal64 AcquisitionStartTime) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureTrigger(ViSession Vi, ViInt32 Type,
                                               ViReal64 Holdoff) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureEdgeTriggerSource(ViSession Vi, ViConstString Source,
                                                         ViReal64 Level,
                                                         ViInt32 Slope) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureGlitchTriggerSource(ViSession Vi, ViConstString Source,
                                                           ViReal64 Level, ViReal64 Width,
                                                           ViInt32 Polarity,
                                                           ViInt32 Condition) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureRuntTriggerSource(ViSession Vi, ViConstString Source,
                                                         ViReal64 ThresholdLow,
                                                         ViReal64 ThresholdHigh,
                                                         ViInt32 Polarity) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureTVTriggerSource(ViSession Vi, ViConstString Source,
                                                       ViInt32 SignalFormat, ViInt32 Event,
                                                       ViInt32 Polarity) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureWidthTriggerSource(ViSession Vi, ViConstString Source,
                                                          ViReal64 Level, ViReal64 ThresholdLow,
                                                          ViReal64 ThresholdHigh, ViInt32 Polarity,
                                                          ViInt32 Condition) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize,
                                             ViChar Name[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureChannel(ViSession Vi, ViConstString Channel, ViReal64 Range,
                                               ViReal64 Offset, ViInt32 Coupling,
                                               ViReal64 ProbeAttenuation,
                                               ViBoolean Enabled) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureChanCharacteristics(
    ViSession Vi, ViConstString Channel, ViReal64 InputImpedance,
    ViReal64 InputFrequencyMax) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ConfigureRefLevels(ViSession Vi, ViReal64 Low, ViReal64 Mid,
                                                 ViReal64 High) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ReadWaveform(ViSession Vi, ViConstString Channel,
                                           ViInt32 WaveformSize, ViInt32 MaxTimeMilliseconds,
                                           ViReal64 WaveformArray[], ViInt32* ActualPoints,
                                           ViReal64* InitialX,
                                           ViReal64* XIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ReadWaveformMeasurement(ViSession Vi, ViConstString Channel,
                                                      ViInt32 MeasFunction,
                                                      ViInt32 MaxTimeMilliseconds,
                                                      ViReal64* Measurement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ReadMinMaxWaveform(ViSession Vi, ViConstString Channel,
                                                 ViInt32 WaveformSize, ViInt32 MaxTimeMilliseconds,
                                                 ViReal64 MinWaveform[], ViReal64 MaxWaveform[],
                                                 ViInt32* ActualPoints, ViReal64* InitialX,
                                                 ViReal64* XIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_FetchWaveform(ViSession Vi, ViConstString Channel,
                                            ViInt32 WaveformSize, ViReal64 WaveformArray[],
                                            ViInt32* ActualPoints, ViReal64* InitialX,
                                            ViReal64* XIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_FetchWaveformMeasurement(ViSession Vi, ViConstString Channel,
                                                       ViInt32 MeasFunction,
                                                       ViReal64* Measurement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_FetchMinMaxWaveform(ViSession Vi, ViConstString Channel,
                                                  ViInt32 WaveformSize, ViReal64 MinWaveform[],
                                                  ViReal64 MaxWaveform[], ViInt32* ActualPoints,
                                                  ViReal64* InitialX,
                                                  ViReal64* XIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_Abort(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_InitiateAcquisition(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_AcquisitionStatus(ViSession Vi, ViInt32* Status) QVTESSARION_NOEXCEPT;

/* The instrument's own functions. Direct I/O: QvTessarion_SystemWrite sends the text as it
   stands (end a command with "\n"); QvTessarion_SystemRead reads at most Size - 1 characters,
   so that what it reads fits with its terminator, and ActualSize says how many it read. Neither
   is available while simulating. The digital-waveform Read function takes MaxTime before
   WaveformArraySize. The state, the screen image and a digital waveform go into the caller's
   byte array as a waveform does. */
ViStatus _VI_FUNC QvTessarion_SystemRead(ViSession Vi, ViInt32 Size, ViChar Value[],
                                         ViInt32* ActualSize) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemWrite(ViSession Vi,
                                          ViConstString WriteBuffer) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetDigitalChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize,
                                                    ViChar Name[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_GetMeasurementName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize,
                                                 ViChar Name[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_ChannelClearProtection(ViSession Vi,
                                                     ViConstString Channel) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_TriggerStateConfigure(ViSession Vi, ViConstString ClockSource,
                                                    ViReal64 ClockLevel, ViInt32 ClockSlope,
                                                    ViInt32 AnalogPattern, ViInt32 AnalogMask,
                                                    ViInt32 DigitalPattern,
                                                    ViInt32 DigitalMask) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_TriggerPatternConfigure(ViSession Vi, ViInt32 AnalogPattern,
                                                      ViInt32 AnalogMask, ViInt32 DigitalPattern,
                                                      ViInt32 DigitalMask,
                                                      ViInt32 MatchingMode) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_MeasurementFunctionName(ViSession Vi, ViConstString Channel,
                                                      ViInt32 MeasFunction, ViInt32 BufferSize,
                                                      ViChar Name[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_DigitalChannelReadDigitalWaveform(
    ViSession Vi, ViConstString DigitalChannel, ViInt32 MaxTime, ViInt32 WaveformArraySize,
    ViChar WaveformArray[], ViInt32* pWaveformArrayActualSize, ViReal64* pInitialX,
    ViReal64* pXIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_DigitalChannelFetchDigitalWaveform(
    ViSession Vi, ViConstString DigitalChannel, ViInt32 WaveformArraySize, ViChar WaveformArray[],
    ViInt32* pWaveformArrayActualSize, ViReal64* pInitialX,
    ViReal64* pXIncrement) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_DisplayErase(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_DisplayConfigure(ViSession Vi,
                                               ViReal64 PersistTime) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_MultiWaveformMeasurementResetActivity(ViSession Vi)
    QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_MultiWaveformMeasurementReadActivity(
    ViSession Vi, ViInt32* pEdges, ViInt32* pLevels) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_MultiWaveformMeasurementConfigureDelay(
    ViSession Vi, ViConstString Source2, ViInt32 Slope1, ViInt32 Slope2, ViInt32 DelayOccurence1,
    ViInt32 DelayOccurence2) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_StatusPreset(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_StatusConfigureServiceRequest(ViSession Vi,
                                                            ViInt32 Reason) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_StatusClear(ViSession Vi) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_StatusGetRegister(ViSession Vi, ViInt32 Register, ViInt32 SubRegister,
                                                ViInt32* RetVal) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_StatusSetRegister(ViSession Vi, ViInt32 Register, ViInt32 SubRegister,
                                                ViInt32 Value) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemWaitForOperationComplete(
    ViSession Vi, ViInt32 MaxTimeMilliseconds) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemSaveState(ViSession Vi,
                                              ViConstString Identifier) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemRecallState(ViSession Vi,
                                                ViConstString Identifier) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemPutState(ViSession Vi, ViInt32 DataSize,
                                             ViChar Data[]) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemGetState(ViSession Vi, ViInt32 DataSize, ViChar Data[],
                                             ViInt32* pDataActualSize) QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemGetScreenBitmap(ViSession Vi, ViInt32 BitmapSize,
                                                    ViChar Bitmap[], ViInt32* pBitmapActualSize)
    QVTESSARION_NOEXCEPT;
ViStatus _VI_FUNC QvTessarion_SystemEnableLocalControls(ViSession Vi) QVTESSARION_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* QVTESSARION_IVIC_H */
