// The driver's shadow of instrument state that no single command reads or writes: the
// parameters of the configurable measurements, the trigger of each kind as the driver last set
// it (re-applied when the trigger type changes) and the acquisition state machine.
#pragma once

#include "platform/atlcomcli.h"
#include "platform/wintypes.h"
#include "qvtessarion/Enums.h"

namespace qv {

// Default-constructed, the two source strings are null; Reset gives every field its reset
// value. The strings are owned here: an assignment frees the previous one.
struct ShadowState {
    // ---- configurable measurement ------------------------------------------------------------
    LONG TimeAtEdgeOccurrence = 1;
    LONG TimeAtEdgeSlope = 0; // 0 positive, 1 negative
    LONG TimeAtValueOccurrence = 1;
    LONG TimeAtValueSlope = 0;
    double TimeAtValueValue = 1.0;
    double ValueAtTimeTime = 0.0;

    // ---- trigger and acquisition ---------------------------------------------------------------
    // The kind selected last: a QuorvelTessarionTriggerTypeEnum member other than Runt and
    // Immediate.
    LONG TriggerType = QuorvelTessarionTriggerEdge;
    // The instrument's keyword of the trigger source ("CHAN1", "DIG3", "EXT", ...).
    CComBSTR TriggerSource;
    bool ContinuousAcquisition = true;
    double TriggerLevel = 0.0;
    // -1 unknown, 0 acquisition in progress, 1 complete.
    LONG AcquisitionStatus = -1;
    LONG EdgeSlope = 1;
    LONG PatternAnalogMask = 0;
    LONG PatternAnalogPattern = 0;
    LONG PatternDigitalMask = 0;
    LONG PatternDigitalPattern = 0;
    LONG PatternCondition = 0;
    LONG StateAnalogMask = 0;
    LONG StateAnalogPattern = 0;
    LONG StateClockSlope = 1;
    CComBSTR StateClockSource;
    double StateClockLevel = 0.0;
    LONG StateDigitalMask = 0;
    LONG StateDigitalPattern = 0;
    double WidthThresholdLow = 2e-6;
    double WidthThresholdHigh = 3e-6;
    LONG WidthPolarity = 1;  // 1 positive pulse, 2 negative
    LONG WidthCondition = 1; // 1 within
    double GlitchWidth = 5e-6;
    LONG GlitchPolarity = 1;  // 1 positive, 2 negative
    LONG GlitchCondition = 1; // 1 less than, 2 greater than
    LONG TvLineStandard = 1;  // 1: 525 lines, 2: 625 lines
    LONG TvLineNumber = 1;

    // ---- channels ------------------------------------------------------------------------------
    // Overload events read from the instrument (channel n in bit n - 1) that their channel has
    // not answered yet: reading the event register clears every channel's bit at once.
    LONG OverloadEvents = 0;

    // Every field to its reset value; both sources become new copies of "CHAN1" (null only
    // when memory ran out). Never fails.
    void Reset() noexcept;
};

inline void ShadowState::Reset() noexcept {
    *this = ShadowState{};
    TriggerSource.Attach(SysAllocString(u"CHAN1"));
    StateClockSource.Attach(SysAllocString(u"CHAN1"));
}

} // namespace qv
