// The rules of the channel measurement engine that need no instrument: source kinds and names
// of a channel index, the measurements each kind allows, signed occurrences, digital bits.
#include <gtest/gtest.h>

#include <vector>

#include "scope/ChannelMeasurement.h"

namespace qv::testing {
namespace {

// The ranges put analog channels at indices 0..3, sixteen digital bits at 4..19, math at 20 alone
// and other sources at 21..22, so each case below sits on or next to a boundary of one kind.
TEST(ChannelMeasurementRules, SourceKindsNamesAndAllowedMeasurements) {
    SourceIndexRanges r;
    r.AnalogChannelIndexLast = 3;
    r.DigitalChannelIndexFirst = 4;
    r.DigitalChannelIndexLast = 19;
    r.MathIndexFirst = 20;
    r.MathIndexLast = 20;
    r.OtherSourceIndexFirst = 21;
    r.OtherSourceIndexLast = 22;
    struct Case {
        LONG index;
        MeasurementSourceKind kind;
        const char* measurementSource;
        const char* waveformSource;
    } cases[] = {
        {0, MeasurementSourceKind::Analog, "CHAN1", "CHAN1"},
        {3, MeasurementSourceKind::Analog, "CHAN4", "CHAN4"},
        {4, MeasurementSourceKind::Digital, "DIG0", "POD1"},
        {11, MeasurementSourceKind::Digital, "DIG7", "POD1"},
        {12, MeasurementSourceKind::Digital, "DIG8", "POD2"},
        {20, MeasurementSourceKind::Math, "MATH", "MATH"},
        {21, MeasurementSourceKind::Other, "CHAN22", "CHAN22"},
    };
    // Each digital index becomes bit index minus DigitalChannelIndexFirst, and its waveform source
    // is the pod of eight bits holding it: index 12 gives bit 8, and 8 / 8 + 1 gives POD2. An
    // other-kind index is named by index plus one, so 21 gives CHAN22.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(SourceKindOf(c.index, r), c.kind);
        EXPECT_EQ(MeasurementSourceName(c.index, r).view(), c.measurementSource);
        EXPECT_EQ(WaveformSourceName(c.index, r).view(), c.waveformSource);
    }
    EXPECT_TRUE(MeasurementAllowed(MeasurementSourceKind::Digital, 13));
    EXPECT_TRUE(MeasurementAllowed(MeasurementSourceKind::Digital, 1007));
    EXPECT_FALSE(MeasurementAllowed(MeasurementSourceKind::Digital, 5));
    EXPECT_TRUE(MeasurementAllowed(MeasurementSourceKind::Other, 1001));
    EXPECT_FALSE(MeasurementAllowed(MeasurementSourceKind::Other, 2));
    EXPECT_TRUE(MeasurementAllowed(MeasurementSourceKind::Math, 1004));
    EXPECT_FALSE(MeasurementAllowed(MeasurementSourceKind::Analog, 20));
    // A slope of 1 negates the occurrence and 0 keeps it; this is the "-2" that appears in the
    // time-of-edge query when the occurrence is 2 and the slope 1.
    EXPECT_EQ(SignedOccurrence(2, 1), -2);
    EXPECT_EQ(SignedOccurrence(2, 0), 2);
}

// Each raw byte becomes 1 where the mask bit is set and 0 where it is clear: 0x04 and 0xFF have
// bit 2 set, while 0x00 and 0xFB (all bits but bit 2) do not, which gives 0, 1, 1, 0.
TEST(ChannelMeasurementRules, DigitalBitOfAPodByte) {
    const uint8_t raw[] = {0x00, 0x04, 0xFF, 0xFB};
    double out[4];
    ExtractDigitalBit(raw, 4, 0x04, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0, 1, 1, 0}));
}

} // namespace
} // namespace qv::testing
