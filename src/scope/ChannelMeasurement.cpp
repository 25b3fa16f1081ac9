/*
 * Maps measurement-source indexes and measurement values to what the instrument queries need. That
 * covers the kind of source an index falls in, the source names sent for measurements and
 * waveforms, and each measurement's query form and name. SourceKindOf decides the kind from the
 * index ranges, and MeasurementAllowed, MeasurementSourceName and WaveformSourceName build on it.
 * QueryOf and MeasurementValueName read the same table through RowOf. ExtractDigitalBit turns raw
 * digital bytes into 0 or 1 samples for one bit.
 */
#include "scope/ChannelMeasurement.h"

namespace qv {

namespace {

// Both bounds are inclusive; a range whose first is above its last matches nothing.
bool InRange(LONG index, LONG first, LONG last) {
    return first <= index && index <= last;
}

// One row per measurement value: the query form used to read it and the name returned for it.
struct MeasurementRow {
    LONG value;
    MeasurementQuery query;
    const char* name;
};

// The NotSupported rows are still found by RowOf, so MeasurementAllowed accepts them for analog
// and math sources; their names carry the full enumeration name.
constexpr MeasurementRow kMeasurements[] = {
    {QuorvelTessarionMeasurementRiseTime, MeasurementQuery::Plain, "RiseTime"},
    {QuorvelTessarionMeasurementFallTime, MeasurementQuery::Plain, "FallTime"},
    {QuorvelTessarionMeasurementFrequency, MeasurementQuery::Plain, "Frequency"},
    {QuorvelTessarionMeasurementPeriod, MeasurementQuery::Plain, "Period"},
    {QuorvelTessarionMeasurementVoltageRMS, MeasurementQuery::DisplayDc, "VoltageRMS"},
    {QuorvelTessarionMeasurementVoltagePeakToPeak, MeasurementQuery::Plain, "VoltagePeakToPeak"},
    {QuorvelTessarionMeasurementVoltageMax, MeasurementQuery::Plain, "VoltageMax"},
    {QuorvelTessarionMeasurementVoltageMin, MeasurementQuery::Plain, "VoltageMin"},
    {QuorvelTessarionMeasurementVoltageHigh, MeasurementQuery::Plain, "VoltageHigh"},
    {QuorvelTessarionMeasurementVoltageLow, MeasurementQuery::Plain, "VoltageLow"},
    {QuorvelTessarionMeasurementVoltageAverage, MeasurementQuery::Display, "VoltageAverage"},
    {QuorvelTessarionMeasurementWidthNeg, MeasurementQuery::Plain, "WidthNeg"},
    {QuorvelTessarionMeasurementWidthPos, MeasurementQuery::Plain, "WidthPos"},
    {QuorvelTessarionMeasurementDutyCycleNeg, MeasurementQuery::Complement, "DutyCycleNeg"},
    {QuorvelTessarionMeasurementDutyCyclePos, MeasurementQuery::Plain, "DutyCyclePos"},
    {QuorvelTessarionMeasurementAmplitude, MeasurementQuery::Plain, "Amplitude"},
    {QuorvelTessarionMeasurementVoltageCycleRMS, MeasurementQuery::CycleDc, "VoltageCycleRMS"},
    {QuorvelTessarionMeasurementVoltageCycleAverage, MeasurementQuery::Cycle,
     "VoltageCycleAverage"},
    {QuorvelTessarionMeasurementOverShoot, MeasurementQuery::Plain, "OverShoot"},
    {QuorvelTessarionMeasurementPreshoot, MeasurementQuery::Plain, "Preshoot"},
    {QuorvelTessarionMeasurementTimeAtMax, MeasurementQuery::NotSupported,
     "QuorvelTessarionMeasurementTimeAtMax"},
    {QuorvelTessarionMeasurementTimeAtMin, MeasurementQuery::NotSupported,
     "QuorvelTessarionMeasurementTimeAtMin"},
    {QuorvelTessarionMeasurementDelay, MeasurementQuery::NotSupported,
     "QuorvelTessarionMeasurementDelay"},
    {QuorvelTessarionMeasurementPhase, MeasurementQuery::SecondSource, "Phase"},
    {QuorvelTessarionMeasurementValueAtTime, MeasurementQuery::ValueAtTime, "ValueAtTime"},
    {QuorvelTessarionMeasurementTimeAtValue, MeasurementQuery::TimeAtValue, "TimeAtValue"},
    {QuorvelTessarionMeasurementTimeOfEdge, MeasurementQuery::TimeOfEdge, "TimeOfEdge"},
};
// Fails to compile if a row is added or removed without changing this count; it does not check
// that the values are distinct.
static_assert(std::size(kMeasurements) == 27, "every value of the enumeration has a row");

// Linear search in table order; a value with no row gives null.
const MeasurementRow* RowOf(LONG measurement) {
    for (const MeasurementRow& row : kMeasurements)
        if (row.value == measurement)
            return &row;
    return nullptr;
}

} // namespace

// Ranges are tested in the order digital, other, math, so an index in two ranges takes the first.
// An index in none of them is analog.
MeasurementSourceKind SourceKindOf(LONG index, const SourceIndexRanges& r) {
    if (InRange(index, r.DigitalChannelIndexFirst, r.DigitalChannelIndexLast))
        return MeasurementSourceKind::Digital;
    if (InRange(index, r.OtherSourceIndexFirst, r.OtherSourceIndexLast))
        return MeasurementSourceKind::Other;
    if (InRange(index, r.MathIndexFirst, r.MathIndexLast))
        return MeasurementSourceKind::Math;
    return MeasurementSourceKind::Analog;
}

// Digital and other sources accept only the listed values; for example, Phase on a digital source
// is refused. Math and analog sources accept any value with a table row.
bool MeasurementAllowed(MeasurementSourceKind kind, LONG m) {
    switch (kind) {
    case MeasurementSourceKind::Digital:
        return m == QuorvelTessarionMeasurementFrequency ||
               m == QuorvelTessarionMeasurementPeriod || m == QuorvelTessarionMeasurementWidthNeg ||
               m == QuorvelTessarionMeasurementWidthPos ||
               m == QuorvelTessarionMeasurementDutyCycleNeg ||
               m == QuorvelTessarionMeasurementDutyCyclePos ||
               m == QuorvelTessarionMeasurementTimeOfEdge;
    case MeasurementSourceKind::Other:
        return m == QuorvelTessarionMeasurementVoltagePeakToPeak ||
               m == QuorvelTessarionMeasurementVoltageMax ||
               m == QuorvelTessarionMeasurementVoltageMin ||
               m == QuorvelTessarionMeasurementVoltageAverage ||
               m == QuorvelTessarionMeasurementTimeAtMax ||
               m == QuorvelTessarionMeasurementTimeAtMin;
    case MeasurementSourceKind::Math:
    case MeasurementSourceKind::Analog:
        break;
    }
    return RowOf(m) != nullptr;
}

// Digital names count from 0 at the first digital index, so first+3 gives DIG3. Analog and other
// names count from 1 at AnalogChannelIndexFirst, so first+1 gives CHAN2. Every math index gives
// MATH.
CStringA MeasurementSourceName(LONG index, const SourceIndexRanges& r) {
    CStringA name;
    switch (SourceKindOf(index, r)) {
    case MeasurementSourceKind::Digital:
        name.Format("DIG%ld", static_cast<long>(index - r.DigitalChannelIndexFirst));
        break;
    case MeasurementSourceKind::Math:
        name = "MATH";
        break;
    case MeasurementSourceKind::Other:
    case MeasurementSourceKind::Analog:
        name.Format("CHAN%ld", static_cast<long>(index - r.AnalogChannelIndexFirst + 1));
        break;
    }
    return name;
}

CStringA WaveformSourceName(LONG index, const SourceIndexRanges& r) {
    if (SourceKindOf(index, r) != MeasurementSourceKind::Digital)
        return MeasurementSourceName(index, r);
    CStringA name;
    // Eight digital bits per pod, counting from 1: offsets 0 to 7 give POD1, and offset 10 gives
    // POD2.
    name.Format("POD%ld", static_cast<long>((index - r.DigitalChannelIndexFirst) / 8 + 1));
    return name;
}

std::optional<MeasurementQuery> QueryOf(LONG measurement) {
    if (const MeasurementRow* row = RowOf(measurement))
        return row->query;
    return std::nullopt;
}

// Unknown values give an empty string, never null.
const char* MeasurementValueName(LONG measurement) {
    const MeasurementRow* row = RowOf(measurement);
    return row ? row->name : "";
}

// Writes count doubles: 1.0 where the byte shares any bit with mask, else 0.0. With mask 0x04,
// byte 0x05 gives 1.0 and 0x03 gives 0.0. Both raw and out must hold count elements.
void ExtractDigitalBit(const uint8_t* raw, std::size_t count, uint8_t mask, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = (raw[i] & mask) != 0 ? 1.0 : 0.0;
}

} // namespace qv
