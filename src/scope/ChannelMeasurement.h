// What the channel measurement engine decides without talking to the instrument: the kind of
// source a channel index stands for, which measurements it allows, its instrument names, the
// query of each measurement, and the bit of a digital input in its pod's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "qvtessarion/Enums.h"
#include "scope/ModelCapabilities.h"

namespace qv {

// What a Fetch allows the instrument to answer.
inline constexpr int kFetchTimeoutMs = 20000;

// Stores a new array where the caller's array variable points, freeing what it held.
inline void ReplaceArray(SAFEARRAY** target, SAFEARRAY* array) {
    if (*target && *target != array)
        (void)SafeArrayDestroy(*target);
    *target = array;
}

// The instrument's answer when it cannot measure.
inline constexpr double kNotMeasured = 9.99999e37;

// Checked in this order: digital, other, then math; a channel in no range is analog.
enum class MeasurementSourceKind { Analog, Digital, Math, Other };
MeasurementSourceKind SourceKindOf(LONG index, const SourceIndexRanges& ranges);

// Whether a source of the kind can be measured with the function.
bool MeasurementAllowed(MeasurementSourceKind kind, LONG measurement);

// "CHANn", "DIGn" (n counted from 0 within the digital range) or "MATH".
CStringA MeasurementSourceName(LONG index, const SourceIndexRanges& ranges);
// As the measurement source, except that a digital input is read through its pod ("PODn",
// eight inputs each, counted from 1).
CStringA WaveformSourceName(LONG index, const SourceIndexRanges& ranges);

// How a measurement is asked for.
enum class MeasurementQuery {
    Plain,        // ":MEAS:%s?"
    DisplayDc,    // ":MEAS:%s? DISP,DC"
    Display,      // ":MEAS:%s? DISP"
    CycleDc,      // ":MEAS:%s? CYCL,DC"
    Cycle,        // ":MEAS:%s? CYCLe"
    Complement,   // ":MEAS:%s?", the result r becomes 100 - r
    SecondSource, // ":MEAS:%s?" on the first and second measurement source
    ValueAtTime,  // ":MEAS:%s? %.15g" with the configured time
    TimeAtValue,  // ":MEAS:%s? %.15g,%i" with the configured value and signed occurrence
    TimeOfEdge,   // ":MEAS:%s? MIDD,%i" with the signed occurrence
    NotSupported, // refused: the instrument has no single-source form the driver can read
};
// The query of a measurement function; nothing for a value outside the enumeration.
std::optional<MeasurementQuery> QueryOf(LONG measurement);
// The enumeration value's name, for the refusal of a NotSupported measurement.
const char* MeasurementValueName(LONG measurement);

// An occurrence counted with its slope: negative for slope 1 (falling).
inline LONG SignedOccurrence(LONG occurrence, LONG slope) {
    return slope == 1 ? -occurrence : occurrence;
}

// out[i] = 1.0 where raw[i] has the bit of `mask` set, else 0.0.
void ExtractDigitalBit(const uint8_t* raw, std::size_t count, uint8_t mask, double* out);

} // namespace qv
